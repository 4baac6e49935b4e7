// The Fenra NVM as the adapter module sees it: the shadow RAM layout and
// module map, word access to the shadow RAM (through the firmware, directly
// in blank mode, or through the OS base driver), its software checksum, the
// MAC addresses it stores, and the image writes that carry the adapter's
// own fields into a new shadow RAM image.
#pragma once

#include "fenra_i.h"
#include "naladapter.h"
#include "naltypes.h"

// ---- Shadow RAM words with a fixed meaning ----

inline constexpr u32 NAL_FENRA_SR_CONTROL_WORD = 0x00;
inline constexpr u32 NAL_FENRA_SR_AUTOGEN_POINTERS = 0x07;
inline constexpr u32 NAL_FENRA_SR_TRANSITION_WORD = 0x10;
inline constexpr u32 NAL_FENRA_SR_NVM_VERSION = 0x18;
inline constexpr u32 NAL_FENRA_SR_MAP_MINOR = 0x21;
inline constexpr u32 NAL_FENRA_SR_MAP_MAJOR = 0x22;
inline constexpr u32 NAL_FENRA_SR_SAN_MAC_BASE = 0x28;
inline constexpr u32 NAL_FENRA_SR_MAP_VERSION = 0x29;
inline constexpr u32 NAL_FENRA_SR_LAYOUT_VERSION = 0x2B;
inline constexpr u32 NAL_FENRA_SR_ETRACK_LOW = 0x2D;
inline constexpr u32 NAL_FENRA_SR_ETRACK_HIGH = 0x2E;
inline constexpr u32 NAL_FENRA_SR_VPD_POINTER = 0x2F;
inline constexpr u32 NAL_FENRA_SR_PXE_VERSION = 0x32;
inline constexpr u32 NAL_FENRA_SR_ZUK_CAPABILITIES = 0x33;
inline constexpr u32 NAL_FENRA_SR_OLD_PORT_MAC_BASE = 0x3B;
inline constexpr u32 NAL_FENRA_SR_PCIE_ALT_POINTER = 0x3E;
inline constexpr u32 NAL_FENRA_SR_CHECKSUM = 0x3F;
inline constexpr u32 NAL_FENRA_SR_PFA_POINTER = 0x40;
inline constexpr u32 NAL_FENRA_SR_PF_MAC_BASE = 0x48;
inline constexpr u32 NAL_FENRA_SR_FEATURE_CONFIG_POINTER = 0x49;
inline constexpr u32 NAL_FENRA_SR_METADATA_POINTER = 0x4D;
inline constexpr u32 NAL_FENRA_SR_IMMEDIATE_FIELDS_POINTER = 0x4E;
inline constexpr u16 NAL_FENRA_MAP_VERSION_EXTENDED = 0xFAFA;
inline constexpr u16 NAL_FENRA_CONTROL_FLAT = 0x1000;

// Banks of the shadow RAM in flash.
inline constexpr u32 NAL_FENRA_BANK_BYTES = 0x10000;
inline constexpr u32 NAL_FENRA_BANK_OFFSET[2] = {0x0, 0x10000};
inline constexpr bool NalFenraIsBankValid(u16 Control) { return (Control & 0xC0) == 0x40; }

// The flash byte offset of a pointer word: the sector form (bit 15 set) or
// a word offset inside the bank at BankOffset.
inline constexpr u32 NalFenraPointerToOffset(u16 Pointer, u32 BankOffset) {
  return (Pointer & 0x8000) != 0 ? u32{Pointer & 0x7FFFu} << 12 : BankOffset + 2u * Pointer;
}
inline constexpr bool NalFenraIsPointerAbsent(u16 Pointer) {
  return Pointer == 0xFFFF || Pointer == 0x7FFF;
}

// PFA section types.
inline constexpr u16 NAL_FENRA_PFA_FEATURE_CONFIG = 0;
inline constexpr u16 NAL_FENRA_PFA_IMMEDIATE_FIELDS = 1;
inline constexpr u16 NAL_FENRA_PFA_PF_MAC = 15;
inline constexpr u16 NAL_FENRA_PFA_BMC_MAC = 16;
inline constexpr u16 NAL_FENRA_PFA_SAN_MAC = 17;

// Immediate-field bases and ids.
inline constexpr u16 NAL_FENRA_FIELD_PORT_MAC = 0x3C;
inline constexpr u16 NAL_FENRA_FIELD_SERIAL_MAC = 0x46;
inline constexpr u16 NAL_FENRA_FIELD_PXE_VERSION = 0x4846;
inline constexpr u16 NAL_FENRA_FIELD_ZUK_CAPABILITIES = 0x5246;
inline constexpr u16 NAL_FENRA_FIELD_MFP = 0x2C00;
// The NVM configuration and PFA id of word Word (0-2) of a port or serial
// address of index Index.
inline constexpr u16 NalFenraMacFieldId(u16 Base, u32 Index, u32 Word) {
  return static_cast<u16>(((Index * 10 + 2 - Word) << 8) | Base);
}

// MAC address types.
inline constexpr u32 NAL_FENRA_MAC_LAN = 0;
inline constexpr u32 NAL_FENRA_MAC_SAN = 1;
inline constexpr u32 NAL_FENRA_MAC_BMC = 2;
inline constexpr u32 NAL_FENRA_MAC_PORT = 3;
inline constexpr u32 NAL_FENRA_MAC_LAN_PF = 4;
inline constexpr u32 NAL_FENRA_MAC_SERIAL = 5;

// Preservation flags of the update callers.
inline constexpr u32 NAL_FENRA_KEEP_IMAGE_MACS = 0x2;
inline constexpr u32 NAL_FENRA_NO_FEATURE_PRESERVATION = 0x8;
inline constexpr u32 NAL_FENRA_PRESERVE_PXE_ZUK = 0x40;


// Update types (decided by the transition code).
inline constexpr u32 NAL_FENRA_UPDATE_FLAT = 1;
inline constexpr u32 NAL_FENRA_UPDATE_STRUCTURED = 2;
inline constexpr u32 NAL_FENRA_UPDATE_TO_FLAT = 3;
inline constexpr u32 NAL_FENRA_UPDATE_TO_STRUCTURED = 4;

// The PFA of a transition to flat sits here in the shadow RAM.
inline constexpr u32 NAL_FENRA_TRANSITION_PFA_WORD = 0x6800;

// ---- NVM ownership ----

// NVM ownership for the span of one routine. The core gives up a read hold
// when write ownership is asked (and the reverse), so a routine called
// inside another that already holds what it needs takes nothing and gives
// nothing back; one that needs write ownership under a caller's read hold
// takes it and hands the read hold back at its end.
class NalFenraNvmOwnership {
 public:
  NalFenraNvmOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN Write);
  ~NalFenraNvmOwnership() { Release(); }
  NalFenraNvmOwnership(const NalFenraNvmOwnership&) = delete;
  NalFenraNvmOwnership& operator=(const NalFenraNvmOwnership&) = delete;
  // The acquire's result (success when the hold was already there).
  NAL_STATUS status() const { return status_; }
  // Gives back what was taken here; the release's result (success when
  // nothing was taken).
  NAL_STATUS Release();

 private:
  NAL_ADAPTER_HANDLE handle_;
  NAL_STATUS status_ = NAL_SUCCESS;
  bool taken_ = false;
  bool restore_read_ = false;
};

// ---- Layout and module map ----

NAL_STATUS _NalFenraGetNvmMapVersion(NAL_ADAPTER_HANDLE Handle, u32* MapVersion,
                                     u16* LayoutVersion, u16* Image, u32 ImageWords);
BOOLEAN _NalFenraIsShadowRamWordListed(NAL_ADAPTER_HANDLE Handle, u32 Word);
NAL_STATUS _NalFenraIsNvmFlat(NAL_ADAPTER_HANDLE Handle, u8* Flat, u16* Image, u32 ImageBytes);
NAL_STATUS _NalFenraBlankFlashGetShadowRamBank(NAL_ADAPTER_HANDLE Handle, u32* BankOffset);
NAL_STATUS _NalFenraBlankFlashGetSectionPointer(NAL_ADAPTER_HANDLE Handle, u32 Section,
                                                u32* FlashOffset);
NAL_STATUS _NalFenraBlankFlashIsSectionInShadowRam(NAL_ADAPTER_HANDLE Handle, u16 Pointer,
                                                   u32* Sector);
// The blank-flash section map (fenra_flash.cpp).
NAL_STATUS _NalFenraBlankFlashGetSectionWord(NAL_ADAPTER_HANDLE Handle, u32 Section, u8* Word);
NAL_STATUS _NalFenraFindPfaSection(NAL_ADAPTER_HANDLE Handle, u16 Type, u16* Pfa, u16 PfaWords,
                                   u16** Section, u16* SectionWords);
// The new layout (FenraA; FenraB from map version 0x1035 on revision 0,
// 0x1025 on revision 1); a failed map-version read counts as 0.
bool _NalFenraIsNewNvmLayout(NAL_ADAPTER_HANDLE Handle);
// A valid bank of an image of ImageBytes bytes: its byte offset (0 or
// 0x10000), 1 when neither bank is valid or the image is too short.
NAL_STATUS _NalFenraGetImageValidBank(const u16* Image, u32 ImageBytes, u32* BankOffset);

// ---- Shadow RAM access ----

NAL_STATUS _NalFenraWaitForNvmUpdateCompletion(NAL_ADAPTER_HANDLE Handle, u32 Module,
                                               u8 ModulePointer, u32 ByteOffset,
                                               u16 ByteLength);
NAL_STATUS _NalFenraReadWordFromImageOrDevice(NAL_ADAPTER_HANDLE Handle, u32 WordOffset,
                                              u16* Value, u16* Image, u32 ImageWords);
// Drains the events waiting on the admin receive queue.
void _NalFenraDrainAdminEvents(NAL_ADAPTER_HANDLE Handle);

// ---- MAC addresses ----

NAL_STATUS _NalFenraGetMacAddressOffset(NAL_ADAPTER_HANDLE Handle, u32 Type, u32 Index,
                                        u32* Location, u32* SecondLocation, u16* Image,
                                        u32 ImageWords);
NAL_STATUS _NalFenraGetPfPortNumber(NAL_ADAPTER_HANDLE Handle, u32 Pf, u32* Port, u16* Image,
                                    u32 ImageWords);
NAL_STATUS _NalFenraGetPortMacAddressCount(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalFenraWritePortMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Address, u32 Index,
                                        u16* Image, u32 ImageWords);
NAL_STATUS _NalFenraWriteImmediateField(NAL_ADAPTER_HANDLE Handle, u16 Id, u16 Value, u16* Image,
                                        u32 ImageWords);
u16 _NalFenraGetImmediateFieldBase(u32 Type);
NAL_STATUS _NalFenraWriteMacAddressToImmediateField(NAL_ADAPTER_HANDLE Handle, u32 Type,
                                                    u8* Address, u32 Index, u16* Image,
                                                    u32 ImageWords);
NAL_STATUS _NalFenraWriteMacAddressToImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords);
NAL_STATUS _NalFenraWriteMacAddressToImageByIndex(NAL_ADAPTER_HANDLE Handle, u32 Type, u32 Index,
                                                  u16* Image, u32 ImageWords);
NAL_STATUS _NalFenraPreserve40GbMacAddresses(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                             u32 ImageWords);
NAL_STATUS _NalFenraPreserve40GbMacField(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                         u32 Table, u16* Copy, u32 CopyWords);
// Blank-mode copy of one 40Gb MAC table (fenra_flash_image.cpp).
NAL_STATUS _NalFenraBlankFlashPreserve40GbMacField(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                   u32 ImageWords, u32 Table, u16* Copy,
                                                   u32 CopyWords);
// Whether the transition firmware runs (fenra_flash_image.cpp).
BOOLEAN _NalFenraIsTransitionFwAvailable(NAL_ADAPTER_HANDLE Handle);

// ---- Image writes and field preservation ----

NAL_STATUS _NalFenraWritePointersToImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords);
NAL_STATUS _NalFenraPreservePfAllocations(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords);
NAL_STATUS _NalFenraPreserveFieldsInTransitionToFlat(NAL_ADAPTER_HANDLE Handle, u32 Flags,
                                                     u16* Image, u32 ImageWords);
NAL_STATUS _NalFenraPreserveFieldsInTransitionToStructured(NAL_ADAPTER_HANDLE Handle, u32 Flags,
                                                           u16* Image, u32 ImageWords);
NAL_STATUS _NalFenraKeepConfigInTransitionToFlat(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                 u32 ImageWords, u16* Current, u32 Flags);
NAL_STATUS _NalFenraWriteMacAddressToPfaBuffer(NAL_ADAPTER_HANDLE Handle, u32 Type, u32 Index,
                                               u16* Pfa, u16 PfaWords);
NAL_STATUS _NalFenraCopyMacTableFromDeviceToPfaBuffer(NAL_ADAPTER_HANDLE Handle, u32 Type,
                                                      u16* Pfa, u16 PfaWords);
NAL_STATUS _NalFenraCopyFeatureConfigFromDeviceToPfaBuffer(NAL_ADAPTER_HANDLE Handle, u16* Pfa,
                                                           u16 PfaWords);
NAL_STATUS _NalFenraCopyMfpConfigFromDeviceToPfaBuffer(NAL_ADAPTER_HANDLE Handle, u16* Pfa,
                                                       u16 PfaWords);
NAL_STATUS _NalFenraWritePfaImmediateField(NAL_ADAPTER_HANDLE Handle, u16* Pfa, u16 PfaWords,
                                           u16 Id, u16 Value);
// The update type an image asks for (fenra_flash_image.cpp).
NAL_STATUS _NalFenraGetRequiredUpdateType(NAL_ADAPTER_HANDLE Handle, u32* Type, u8* Image,
                                          u32 ImageBytes);

// ---- NVM configuration fields and the feature-configuration list ----

NAL_STATUS _NalFenraReadNvmConfigUnderToolsAq(NAL_ADAPTER_HANDLE Handle, u32 FieldId,
                                              void* Buffer, u16 Size, u16* Count, u8 Default);
NAL_STATUS _NalFenraWriteNvmConfigUnderToolsAq(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size,
                                               u16 Count, u8 Default);
NAL_STATUS _NalFenraReadNvmConfigUnderNvmLock(NAL_ADAPTER_HANDLE Handle, u32 FieldId,
                                              void* Buffer, u16 Size, u16* Count, u8 Default);
NAL_STATUS _NalFenraWriteNvmConfigUnderNvmLock(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size,
                                               u16 Count, u8 Default);
NAL_STATUS _NalFenraReadNvmConfig(NAL_ADAPTER_HANDLE Handle, u32 FieldId, void* Buffer, u16 Size,
                                  u16* Count);
NAL_STATUS _NalFenraWriteNvmConfig(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size, u16 Count);
NAL_STATUS _NalFenraReadNvmDefaultConfig(NAL_ADAPTER_HANDLE Handle, u32 FieldId, void* Buffer,
                                         u16 Size, u16* Count);
NAL_STATUS _NalFenraWriteNvmDefaultConfig(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size,
                                          u16 Count);
NAL_STATUS _NalFenraReadNvmConfigBaseDriverMode(NAL_ADAPTER_HANDLE Handle, u32 FieldId,
                                                void* Buffer, u16 Size, u16* Count);
NAL_STATUS _NalFenraWriteNvmConfigBaseDriverMode(NAL_ADAPTER_HANDLE Handle, void* Buffer,
                                                 u16 Size, u16 Count);
NAL_STATUS _NalFenraReadNvmDefaultConfigBaseDriverMode(NAL_ADAPTER_HANDLE Handle, u32 FieldId,
                                                       void* Buffer, u16 Size, u16* Count);
NAL_STATUS _NalFenraWriteNvmDefaultConfigBaseDriverMode(NAL_ADAPTER_HANDLE Handle, void* Buffer,
                                                        u16 Size, u16 Count);
NAL_STATUS _NalFenraReadFeatureConfigFromDevice(NAL_ADAPTER_HANDLE Handle, u8* Entries,
                                                u32* Count);
NAL_STATUS _NalFenraReadFeatureConfigFromImage(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                               u32 ImageWords, u8* Entries, u32* Count);
NAL_STATUS _NalFenraWriteFeatureConfigToImage(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                              u32 ImageWords, u8* Entries, u32 Count);

// ---- Base-driver NVM path ----

// The checksum commit through the base driver: word 0x3F, then the commit.
NAL_STATUS _NalFenraBaseDriverUpdateSRChecksum(NAL_ADAPTER_HANDLE Handle);
