// Public shadow RAM, EEPROM and flash operations beyond the common shape:
// their debug lines and the generic fallbacks used when a family leaves the
// slot empty.
#include <cstring>

#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalflash.h"

namespace {

constexpr NAL_DEBUG_MASK kNvmMask = 0x00040000;
constexpr NAL_DEBUG_MASK kFlashMask = 0x00080000;

const char* Text(NAL_STATUS Status) {
  return NalGetStatusCodeDescription(Status);
}

// The flash-id status: 0xC86A200D for the ids that mean no flash is fitted.
NAL_STATUS FlashIdStatus(u16 FlashId) {
  return NalGetFlashSizeFromId(FlashId, nullptr);
}

}  // namespace

// ---- Shadow RAM and EEPROM ----

NAL_STATUS NalReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Value == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadShadowRam16;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle, Offset, Value) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "Read 0x%04x from word 0x%04x\n", *Value, Offset);
  } else {
    NalDebugPrint(kNvmMask, "Read from word %d failed code %08x %s\n", static_cast<int>(Offset),
                  Status, Text(Status));
  }
  return Status;
}

NAL_STATUS NalReadShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count, u16* Buffer) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Buffer == nullptr || Count == 0) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadShadowRamBuffer16;
  const NAL_STATUS Status =
      Slot != nullptr ? Slot(Handle, Offset, Count, Buffer) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "Read %04d words from offset 0x%04x\n", static_cast<int>(Count),
                  Offset);
  } else {
    NalDebugPrint(kNvmMask, "Read from offset 0x%04x failed code %08x %s", Offset, Status,
                  Text(Status));
  }
  return Status;
}

NAL_STATUS NalWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).WriteShadowRam16;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle, Offset, Value) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "Wrote 0x%04x to word %d\n", Value, static_cast<int>(Offset));
  } else {
    NalDebugPrint(kNvmMask, "Write to word %d failed code %08x %s\n", static_cast<int>(Offset),
                  Status, Text(Status));
  }
  return Status;
}

NAL_STATUS NalWriteShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                     u16* Buffer) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Buffer == nullptr || Count == 0) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).WriteShadowRamBuffer16;
  const NAL_STATUS Status =
      Slot != nullptr ? Slot(Handle, Offset, Count, Buffer) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "Writen buffer of %04d words from offset 0x%04x\n",
                  static_cast<int>(Count), Offset);
  } else {
    NalDebugPrint(kNvmMask, "Write buffer from offset 0x%04x failed code %08x %s", Offset, Status,
                  Text(Status));
  }
  return Status;
}

NAL_STATUS NalEraseEeprom(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).EraseEeprom;
  if (Slot != nullptr) {
    return Slot(Handle);
  }
  u32 SizeInWords = 0;
  NalGetShadowRamSize(Handle, &SizeInWords);
  NalDebugPrint(kNvmMask, "Erasing EEPROM generically\n");
  NAL_STATUS Status = NAL_NOT_IMPLEMENTED;
  for (u32 Offset = 0; Offset < SizeInWords; Offset++) {
    Status = NalWriteShadowRam16(Handle, Offset, 0xFFFF);
  }
  return Status;
}

NAL_STATUS NalReadPbaNumber(NAL_ADAPTER_HANDLE Handle, u32* PbaNumber) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (PbaNumber == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadPbaNumber;
  if (Slot != nullptr) {
    return Slot(Handle, PbaNumber);
  }
  u16 High = 0;
  u16 Low = 0;
  NAL_STATUS Status = NalReadShadowRam16(Handle, 0x08, &High);
  const NAL_STATUS LowStatus = NalReadShadowRam16(Handle, 0x09, &Low);
  if (Status == NAL_SUCCESS) {
    Status = LowStatus;
  }
  *PbaNumber = static_cast<u32>(High) << 16 | Low;
  return Status;
}

NAL_STATUS NalReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* ETrackId) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (ETrackId == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadETrackId;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle, ETrackId) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "Read ETrackId: 0x%08x\n", *ETrackId);
  } else {
    NalDebugPrint(kNvmMask, "Read ETrackId failed code %08x %s\n", Status, Text(Status));
  }
  return Status;
}

NAL_STATUS NalWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 ETrackId) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).WriteETrackId;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle, ETrackId) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "Wrote ETrackId 0x%08X\n", ETrackId);
  } else {
    NalDebugPrint(kNvmMask, "Write ETrackId failed code %08X %s\n", Status, Text(Status));
  }
  return Status;
}

NAL_EEPROM_INFO* NalGetEepromInfoPointer(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return nullptr;
  }
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  if (Adapter->EepromInfo.SizeInWords == 0) {
    u32 SizeInWords = 0;
    NalGetShadowRamSize(Handle, &SizeInWords);
  }
  return &Adapter->EepromInfo;
}

// ---- Flash identity ----

NAL_STATUS NalGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInBytes) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (SizeInBytes == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  const auto Slot = Adapter->NalInterface.GetFlashSize;
  if (Slot != nullptr) {
    return Slot(Handle, SizeInBytes);
  }
  *SizeInBytes = Adapter->FlashInfo.FlashSize;
  return FlashIdStatus(Adapter->FlashInfo.FlashId);
}

NAL_STATUS NalGetFlashChipSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInBytes) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_SUCCESS;  // kept as callers expect; nothing is written
  }
  if (SizeInBytes == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  *SizeInBytes = Adapter->FlashInfo.FlashChipSize;
  return FlashIdStatus(Adapter->FlashInfo.FlashId);
}

NAL_STATUS NalGetFlashId(NAL_ADAPTER_HANDLE Handle, u16* FlashId) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (FlashId == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  const auto Slot = Adapter->NalInterface.GetFlashId;
  if (Slot != nullptr) {
    return Slot(Handle, FlashId);
  }
  *FlashId = Adapter->FlashInfo.FlashId;
  return FlashIdStatus(*FlashId);
}

NAL_STATUS NalGetFlashInfo(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_INFO* FlashInfo) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (FlashInfo == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  const auto Slot = Adapter->NalInterface.GetFlashInfo;
  if (Slot != nullptr) {
    return Slot(Handle, FlashInfo);
  }
  if (FlashIdStatus(Adapter->FlashInfo.FlashId) == NAL_FLASH_DOES_NOT_EXIST) {
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  *FlashInfo = Adapter->FlashInfo;
  return NAL_SUCCESS;
}

NAL_STATUS NalUpdateFlashImageChecksum(NAL_ADAPTER_HANDLE Handle, u8* Block) {
  // The table entry is read from the adapter the handle names, so the
  // handle is checked like that of every other operation.
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).UpdateFlashImageChecksum;
  return Slot != nullptr ? Slot(Block) : NAL_NOT_IMPLEMENTED;
}

// ---- Flash modules ----

NAL_STATUS NalReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                              u32 OffsetInModule, u8* Buffer, u32 BufferSize) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (!NalIsFlashModuleSupported(Handle, Module)) {
    NalDebugPrint(kFlashMask, "Error: FLASH Module %d is not supported by this device.\n",
                  static_cast<int>(Module));
    return NAL_WRONG_MODULE_FOR_DEVICE;
  }
  if (Buffer == nullptr || BufferSize == 0) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadFlashModule;
  return Slot != nullptr ? Slot(Handle, Module, OffsetInModule, Buffer, BufferSize)
                         : NAL_NOT_IMPLEMENTED;
}

namespace {

// The checks of the module updates, in order: the flash part, the buffer,
// the module id.
NAL_STATUS CheckModuleUpdate(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u8* Buffer,
                             u32 BufferSize) {
  NAL_FLASH_INFO FlashInfo = {};
  const NAL_STATUS Status = NalGetFlashInfo(Handle, &FlashInfo);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  if (FlashInfo.FlashId == NAL_FLASH_ID_LARGE_UNIFORM) {
    return NAL_FLASH_CHIP_NOT_SUPPORTED;
  }
  if (Buffer == nullptr || BufferSize == 0 || !NalIsFlashModuleIdValid(Module)) {
    return NAL_INVALID_PARAMETER;
  }
  return NAL_SUCCESS;
}

}  // namespace

NAL_STATUS NalUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u8* Buffer,
                                u32 BufferSize) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const NAL_STATUS Status = CheckModuleUpdate(Handle, Module, Buffer, BufferSize);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  const auto Slot = NalSlots(Handle).UpdateFlashModule;
  return Slot != nullptr ? Slot(Handle, Module, 0, Buffer, BufferSize) : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalUpdateFlashModuleEx(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u8* Buffer,
                                  u32 BufferSize, u32 Flags) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const NAL_STATUS Status = CheckModuleUpdate(Handle, Module, Buffer, BufferSize);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  const auto Slot = NalSlots(Handle).UpdateFlashModuleEx;
  return Slot != nullptr ? Slot(Handle, Module, 0, Buffer, BufferSize, Flags) : NAL_NOT_IMPLEMENTED;
}
