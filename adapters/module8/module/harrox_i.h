// The Harrox adapter module (module 8): the device check, the open, the
// operations table and the operations of register, admin-queue, reset and
// shadow-RAM access.
#pragma once

#include "naladapter.h"
#include "naldevice.h"
#include "naltypes.h"

// Only pointers to this type cross this header, so a forward declaration is enough; code that
// reads its members, as the tests do with aq, also needs harrox_hw.h.
struct harrox_hw;

inline constexpr NAL_MAC_TYPE NAL_HARROX_MAC_TYPE = 0x80001;
// The module's entry macro in module8.cpp is given a literal 8 rather than this constant, so a
// change here does not carry over to it.
inline constexpr u32 NAL_HARROX_MODULE_NUMBER = 8;
inline constexpr u32 NAL_HARROX_REGISTER_WINDOW = 0x800000;
// One ring entry always stays empty, so 32 entries take at most 31 outstanding commands; the next
// send fails with HARROX_ERR_AQ_FULL.
inline constexpr u16 NAL_HARROX_AQ_ENTRIES = 32;
// In bytes. A command buffer of 4097 bytes is refused with HARROX_ERR_INVALID_SIZE.
inline constexpr u16 NAL_HARROX_AQ_BUFFER_SIZE = 4096;

// InitFlags bits the module reads.
inline constexpr u32 NAL_HARROX_INIT_REFUSED = 0x2 | 0x4;
inline constexpr u32 NAL_HARROX_INIT_ENABLE_PCI = 0x8000000;
// A mask of the top four bits, not one flag: the EEPROM and TXRX bits below lie inside it, so a
// test against it is nonzero when either one is set.
inline constexpr u32 NAL_HARROX_INIT_HARDWARE = 0xF0000000;
inline constexpr u32 NAL_HARROX_INIT_EEPROM = 0x20000000;
inline constexpr u32 NAL_HARROX_INIT_TXRX = 0x80000000;

// Reset kinds of NalResetAdapterEx.
inline constexpr u32 NAL_HARROX_RESET_EMP = 4;
// The kinds are consecutive values, not bits: 5 & 4 is nonzero, so a kind has to be compared for
// equality.
inline constexpr u32 NAL_HARROX_RESET_GLOBAL = 5;
inline constexpr u32 NAL_HARROX_RESET_CORE = 6;
inline constexpr u32 NAL_HARROX_RESET_PF = 7;

// The family record of an opened adapter (null when none).
struct harrox_hw* _NalHarroxGetHw(NAL_ADAPTER_HANDLE Handle);

// The family record in module8.cpp points to this function and the next two, so their signatures
// must match its fields.
BOOLEAN _NalHarroxIsAdapterSupported(PCI_DEVICE* PciDevice);
NAL_MAC_TYPE _NalHarroxGetMacTypeFromPci(PCI_DEVICE* PciDevice);
NAL_STATUS _NalHarroxInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                       NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);
void _NalHarroxInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);

NAL_STATUS _NalHarroxReleaseAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroxStartAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroxStopAdapter(NAL_ADAPTER_HANDLE Handle);
u32 _NalHarroxGetModuleNumber(NAL_ADAPTER_HANDLE Handle);
uintptr_t _NalHarroxGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress);
NAL_STATUS _NalHarroxReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalHarroxWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalHarroxResetAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroxResetAdapterEx(NAL_ADAPTER_HANDLE Handle, u32 ResetKind);
NAL_FLASH_MODE _NalHarroxGetFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle);

// A bring-up that fails returns NAL_AQ_INIT_FAILED with both queue length registers at 0.
NAL_STATUS _NalHarroxInitializeAdminQ(NAL_ADAPTER_HANDLE Handle, u32 Entries);
// Afterwards a send returns NAL_FEATURE_NOT_ENABLED_IN_HW.
NAL_STATUS _NalHarroxShutdownAdminQ(NAL_ADAPTER_HANDLE Handle);
// DescriptorSize must be the full 32 bytes; 16 is refused. The firmware's answer overwrites the
// descriptor, so it has to be filled again before the next send.
NAL_STATUS _NalHarroxSendAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor, u32 DescriptorSize,
                                   void* Buffer, u32 BufferSize, u8 Indirect);
// Takes one event, oldest first, and sets Pending to the number still waiting. With none waiting
// it zeroes the descriptor and returns NAL_NO_RECEIVE_PENDING.
NAL_STATUS _NalHarroxReceiveAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor,
                                      u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                      u32* Pending);

// Shadow RAM (harrox_eeprom.cpp), installed with EEPROM access.
void _NalHarroxInstallEepromOperations(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalHarroxAcquireFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN WriteAccess);
NAL_STATUS _NalHarroxReleaseFlashOwnership(NAL_ADAPTER_HANDLE Handle);
// The size counts 16-bit words, so a byte count is twice as large: 4096 words are 8192 bytes.
NAL_STATUS _NalHarroxGetShadowRamSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInWords);
NAL_STATUS _NalHarroxReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalHarroxReadShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                           u16* Buffer);
NAL_STATUS _NalHarroxWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalHarroxUpdateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroxCalculateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum);
NAL_STATUS _NalHarroxVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroxWriteShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 SizeInWords,
                                         BOOLEAN WriteMacAddress, u16* CurrentImage);
NAL_STATUS _NalHarroxWriteSharedShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                               u32 SizeInWords, BOOLEAN WriteMacAddress,
                                               BOOLEAN KeepSharedWords, u16* SharedImage);
NAL_STATUS _NalHarroxReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* ETrackId);
NAL_STATUS _NalHarroxWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 ETrackId);
NAL_STATUS _NalHarroxReadPartNumberString(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size);
NAL_STATUS _NalHarroxGetNvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer);
BOOLEAN _NalHarroxIsShadowRamPointerWord(NAL_ADAPTER_HANDLE Handle, u32 Word);
// The firmware's report of a finished NVM update (an admin-queue event).
NAL_STATUS _NalHarroxConfirmNvmCommand(NAL_ADAPTER_HANDLE Handle, u8 Module, u32 Offset,
                                       u16 Length);
