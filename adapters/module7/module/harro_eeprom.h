// The Harro NVM as the adapter module reaches it: the flash programming
// mode, the flash ownership bracket, raw flash reads through the admin
// queue, the valid shadow-RAM bank, shadow-RAM words and buffers, the
// software checksum and its commit, the activation command, the small
// informational reads, and (harro_eeprom_mac.cpp) the preserved-field
// area, the MAC addresses it holds, the whole-image write and the
// immediate fields.
#pragma once

#include "harro_i.h"
#include "naladapter.h"
#include "naltypes.h"

// ---- Shadow-RAM words with a fixed meaning ----

inline constexpr u32 NAL_HARRO_SR_CONTROL_WORD = 0x00;
inline constexpr u32 NAL_HARRO_SR_PCIE_SERIAL_POINTER = 0x07;
inline constexpr u32 NAL_HARRO_SR_NVM_VERSION = 0x18;
inline constexpr u32 NAL_HARRO_SR_MAP_VERSION = 0x29;
inline constexpr u32 NAL_HARRO_SR_ETRACK_LOW = 0x2D;
inline constexpr u32 NAL_HARRO_SR_ETRACK_HIGH = 0x2E;
inline constexpr u32 NAL_HARRO_SR_PFA_POINTER = 0x40;
inline constexpr u32 NAL_HARRO_SR_IMMEDIATE_FIELDS_POINTER = 0x4E;

// The two banks of the shadow RAM in flash; a control word with bits 6-7
// equal to 01 marks its bank valid.
inline constexpr u32 NAL_HARRO_BANK_BYTES = 0x10000;
inline constexpr bool NalHarroIsBankValid(u16 Control) {
  return (Control & 0xC0) == 0x40;
}

// A module pointer: bit 15 counts 4 KB units, else words. The byte offset.
inline constexpr u32 NalHarroPointerToByteOffset(u16 Pointer) {
  return (Pointer & 0x8000) != 0 ? u32{Pointer & 0x7FFFu} * 4096u : u32{Pointer} * 2u;
}

// NAL activation flags of NalWriteActivate and the update operations.
inline constexpr u32 NAL_HARRO_ACTIVATE_NO_SR_DUMP = 0x200;
inline constexpr u32 NAL_HARRO_ACTIVATE_KEEP_CURRENT = 0x80;
inline constexpr u32 NAL_HARRO_ACTIVATE_FACTORY = 0x400;
inline constexpr u32 NAL_HARRO_ACTIVATE_NVM = 0x1000;
inline constexpr u32 NAL_HARRO_ACTIVATE_OROM = 0x2000;
inline constexpr u32 NAL_HARRO_ACTIVATE_NETLIST = 0x4000;
inline constexpr u32 NAL_HARRO_ACTIVATE_SKIP = 0x8000;
inline constexpr u32 NAL_HARRO_ACTIVATE_ROLLBACK = 0x10000;
// The command byte of AQ 0x0707 the flags give.
u8 _NalHarroActivationCommandByte(u32 Flags);

// PFA submodule types.
inline constexpr u16 NAL_HARRO_PFA_LAN_MAC = 0x10F;
inline constexpr u16 NAL_HARRO_PFA_MNG_MAC = 0x110;
inline constexpr u16 NAL_HARRO_PFA_HLP_MAC = 0x11E;
inline constexpr u16 NAL_HARRO_PFA_PCIE_SERIAL_MAC = 0x133;
inline constexpr u16 NAL_HARRO_PFA_LEGACY_MAC_1 = 0x28;
inline constexpr u16 NAL_HARRO_PFA_LEGACY_MAC_8 = 0x39;

// MAC address types of the NAL MAC-address operations.
inline constexpr u32 NAL_HARRO_MAC_TYPE_LAN = 0;
inline constexpr u32 NAL_HARRO_MAC_TYPE_LEGACY = 1;
inline constexpr u32 NAL_HARRO_MAC_TYPE_MNG = 2;
inline constexpr u32 NAL_HARRO_MAC_TYPE_PORT = 3;
inline constexpr u32 NAL_HARRO_MAC_TYPE_PF = 4;
inline constexpr u32 NAL_HARRO_MAC_TYPE_PCIE_SERIAL = 5;
inline constexpr u32 NAL_HARRO_MAC_TYPE_ALTRAM = 6;
inline constexpr u32 NAL_HARRO_MAC_TYPE_MNG2 = 7;
inline constexpr u32 NAL_HARRO_MAC_TYPE_LEGACY_8 = 8;
inline constexpr u32 NAL_HARRO_MAC_TYPE_HLP = 9;

// The admin-queue MAC read: one 8-byte entry per port record.
inline constexpr u32 NAL_HARRO_MAC_READ_ENTRY = 8;

// ---- The bracket of every admin-queue NVM access ----

// Takes the Tools queue, then the flash ownership (write or read access)
// unless it is held already; *TookOwnership tells the leave whether to give
// it back. On failure nothing is left taken.
NAL_STATUS _NalHarroEnterNvm(NAL_ADAPTER_HANDLE Handle, BOOLEAN Write, bool* TookOwnership);
void _NalHarroLeaveNvm(NAL_ADAPTER_HANDLE Handle, bool TookOwnership);
// The Tools queue alone (success when the module has none).
NAL_STATUS _NalHarroTakeToolsQueue(NAL_ADAPTER_HANDLE Handle);
void _NalHarroGiveToolsQueue(NAL_ADAPTER_HANDLE Handle);
// The low 8 bits of the last admin-queue return code (the CSR window's when
// the Tools queue runs through it).
u32 _NalHarroLastAqReturnCode(NAL_ADAPTER_HANDLE Handle);

// ---- Shadow RAM, flash and checksum (harro_eeprom.cpp) ----

NAL_FLASH_MODE _NalHarroGetFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroAcquireFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN WriteAccess);
NAL_STATUS _NalHarroReleaseFlashOwnership(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalHarroReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalHarroReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalHarroGetShadowRamSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInWords);
NAL_STATUS _NalHarroReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalHarroReadShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                          u16* Buffer);
NAL_STATUS _NalHarroWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalHarroCalculateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum);
NAL_STATUS _NalHarroVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroUpdateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroWriteActivate(NAL_ADAPTER_HANDLE Handle, u32 Flags);
NAL_STATUS _NalHarroGetNvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer);
NAL_STATUS _NalHarroGetNvmVersionStringFromImage(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                 u32 ImageSize, char* Buffer);
NAL_STATUS _NalHarroReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* ETrackId);
NAL_STATUS _NalHarroWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 ETrackId);
// The part-number text (the ReadPbaString slot).
NAL_STATUS _NalHarroReadPartNumberString(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* BufferSize);
BOOLEAN _NalHarroIsShadowRamPointerWord(NAL_ADAPTER_HANDLE Handle, u32 Word);

NAL_STATUS _NalHarroGetShadowRamValidBankOffset(NAL_ADAPTER_HANDLE Handle, u32* Offset);
NAL_STATUS _NalHarroGetShadowRamValidBankOffsetFromImage(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                                         u32 ImageBytes, u32* Offset);
// A word of the image when one is given, else of the device's NVM.
NAL_STATUS _NalHarroReadNvmWord(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value, u16* Image,
                                u32 ImageWords);
NAL_STATUS _NalHarroWaitForNvmUpdateCompletion(NAL_ADAPTER_HANDLE Handle, u8 ModuleId, u32 Offset,
                                               u16 Length, u32* ResetType);
NAL_STATUS _NalHarroWaitForEventCompletion(NAL_ADAPTER_HANDLE Handle, u16 Opcode);
NAL_STATUS _NalHarroDumpShadowRam(NAL_ADAPTER_HANDLE Handle);

// The completion waits end once this count is reached (100 per step).
inline constexpr u32 NAL_HARRO_NVM_COMPLETION_LIMIT = 80000000;

// ---- Preserved fields, MAC addresses, images (harro_eeprom_mac.cpp) ----

NAL_STATUS _NalHarroFindPfaSubmoduleOffsetInBuffer(NAL_ADAPTER_HANDLE Handle, u16 Type, u16* Pfa,
                                                   u16 PfaWords, u16* DataOffset);
// The slot's form (a u32 offset).
NAL_STATUS _NalHarroFindPfaSubmoduleOffsetInBuffer(NAL_ADAPTER_HANDLE Handle, u16 Type, u16* Pfa,
                                                   u16 PfaWords, u32* DataOffset);
NAL_STATUS _NalHarroFindPfaSubmoduleInBuffer(NAL_ADAPTER_HANDLE Handle, u16 Type, u16* Pfa,
                                             u16 PfaWords, u16** Data, u16* Length);
NAL_STATUS _NalHarroFindPfaSubmoduleOffset(NAL_ADAPTER_HANDLE Handle, u16 Type, u16* Image,
                                           u32 ImageWords, u32* Offset);
NAL_STATUS _NalHarroGetPfaSubmoduleLength(NAL_ADAPTER_HANDLE Handle, u16 Type, u16* Image,
                                          u32 ImageWords, u16* Length);
NAL_STATUS _NalHarroGetPfaSubmoduleList(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                        u32* Count, u32* Types);
NAL_STATUS _NalHarroReadPfaModule(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                  u16* PfaWords, u16* Buffer);
NAL_STATUS _NalHarroReadMacAddressFromEeprom(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address);
NAL_STATUS _NalHarroWriteMacAddressToEeprom(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address);
NAL_STATUS _NalHarroReadMacAddressByIndex(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address,
                                          u32 Index);
NAL_STATUS _NalHarroWriteMacAddressByIndex(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address,
                                           u32 Index);
NAL_STATUS _NalHarroReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Address);
NAL_STATUS _NalHarroSetAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u32 Ignored, u8* Address);
NAL_STATUS _NalHarroReadAdapterMacAddressAq(NAL_ADAPTER_HANDLE Handle, u8* Address);
NAL_STATUS _NalHarroSetAdapterMacAddressAq(NAL_ADAPTER_HANDLE Handle, u32 Ignored, u8* Address);
NAL_STATUS _NalHarroWriteShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                        BOOLEAN KeepImageMac, u16* PreviousImage);
NAL_STATUS _NalHarroWriteSharedShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                              BOOLEAN KeepImageMac, BOOLEAN Ignored,
                                              u16* PreviousImage);

NAL_STATUS _NalHarroGetMacAddressOffset(NAL_ADAPTER_HANDLE Handle, u32 Type, u32 Index,
                                        u32* WordOffset, u32* ThirdWordOffset, u16* Image,
                                        u32 ImageWords);
NAL_STATUS _NalHarroWriteMacAddressToImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords);
NAL_STATUS _NalHarroWriteMacAddressToImageByIndex(NAL_ADAPTER_HANDLE Handle, u32 Type, u32 Index,
                                                  u16* Image, u32 ImageWords);
NAL_STATUS _NalHarroWriteImmediateField(NAL_ADAPTER_HANDLE Handle, u16 Id, u16 Value, u16* Image,
                                        u32 ImageWords);
NAL_STATUS _NalHarroGetMacAddressWordOffset(NAL_ADAPTER_HANDLE Handle, u32 Type, u16* Word);
NAL_STATUS _NalHarroGetPfPortNumber(NAL_ADAPTER_HANDLE Handle, u32 Pf, u32* Port, u16* Image,
                                    u32 ImageWords);

// The whole-image write's chunk, in words.
inline constexpr u32 NAL_HARRO_IMAGE_CHUNK_WORDS = 2048;
