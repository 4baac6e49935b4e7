// NVM operations beyond the common shape: the MAC address in the NVM with
// its generic fallback, the image checksums, the PHY ID NVM (usable only
// outside firmware recovery), and the NVM verification with its generic
// fallbacks.
#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"

namespace {

constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kNvmErrorMask = 0xC0000;
constexpr NAL_DEBUG_MASK kPhyIdNvmMask = 0x80000;

// The primary MAC address occupies NVM words 0 to 2, the earlier byte of
// each pair in the low half.
constexpr u32 kMacAddressWords = 3;

}  // namespace

// ---- MAC addresses in the NVM ----

// Without the family's operation the primary address is read from words 0
// to 2; the first failing read ends the fallback with its status.
NAL_STATUS NalReadMacAddressFromEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Address == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadMacAddressFromEeprom;
  NAL_STATUS Status = Slot != nullptr ? Slot(Handle, Kind, Address) : NAL_NOT_IMPLEMENTED;
  if (Status != NAL_NOT_IMPLEMENTED) {
    return Status;
  }
  if (Kind == NAL_MAC_ADDRESS_KIND_ALTERNATE) {
    return NAL_FEATURE_NOT_SUPPORTED;
  }
  if (Kind != NAL_MAC_ADDRESS_KIND_PRIMARY) {
    return Status;
  }
  u8 Bytes[2 * kMacAddressWords];
  for (u32 Word = 0; Word < kMacAddressWords; Word++) {
    u16 Value = 0;
    Status = NalReadShadowRam16(Handle, Word, &Value);
    if (Status != NAL_SUCCESS) {
      return Status;
    }
    Bytes[2 * Word] = static_cast<u8>(Value);
    Bytes[2 * Word + 1] = static_cast<u8>(Value >> 8);
  }
  for (u32 i = 0; i < sizeof(Bytes); i++) {
    Address[i] = Bytes[i];
  }
  return NAL_SUCCESS;
}

// Without the family's operation the primary address is written to words 0
// to 2; the first failing write ends the fallback with its status.
NAL_STATUS NalWriteMacAddressToEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Address == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).WriteMacAddressToEeprom;
  NAL_STATUS Status = Slot != nullptr ? Slot(Handle, Kind, Address) : NAL_NOT_IMPLEMENTED;
  if (Status != NAL_NOT_IMPLEMENTED || Kind != NAL_MAC_ADDRESS_KIND_PRIMARY) {
    return Status;
  }
  for (u32 Word = 0; Word < kMacAddressWords; Word++) {
    const u16 Value = static_cast<u16>(Address[2 * Word] | Address[2 * Word + 1] << 8);
    Status = NalWriteShadowRam16(Handle, Word, Value);
    if (Status != NAL_SUCCESS) {
      return Status;
    }
  }
  return NAL_SUCCESS;
}

// ---- Image checksums ----

namespace {

NAL_STATUS ImageChecksum(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSize, BOOLEAN Update) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).UpdateEepromImageChecksum;
  return Slot != nullptr ? Slot(Handle, Image, ImageSize, Update) : NAL_NOT_IMPLEMENTED;
}

}  // namespace

NAL_STATUS NalUpdateEepromImageChecksum(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSize) {
  return ImageChecksum(Handle, Image, ImageSize, TRUE);
}

NAL_STATUS NalVerifyEepromImageChecksum(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSize) {
  return ImageChecksum(Handle, Image, ImageSize, FALSE);
}

// The section checksums of the NVM itself, then its software checksum,
// whatever the first gave.
NAL_STATUS NalUpdateEepromChecksums(NAL_ADAPTER_HANDLE Handle) {
  NalUpdateEepromImageChecksum(Handle, nullptr, 0);
  return NalUpdateShadowRamSwChecksum(Handle);
}

// ---- PHY ID NVM ----

BOOLEAN NalIsPhyIdNvmSupported(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) {
    NalDebugPrint(kPhyIdNvmMask,
                  "Invalid adapter handle passed to NalIsPhyIdNvmSupported function.\n");
    return FALSE;
  }
  u32 RecoveryMode = 0;
  if (NalGetFirmwareRecoveryMode(Handle, &RecoveryMode) != NAL_SUCCESS) {
    NalDebugPrint(kPhyIdNvmMask, "Can't get reocovery mode type.\n");
    return FALSE;
  }
  if (RecoveryMode != 0) {
    return FALSE;
  }
  const auto Slot = NalSlots(Handle).IsPhyIdNvmSupported;
  return Slot != nullptr ? Slot(Handle) : FALSE;
}

namespace {

// The handle check, then the PHY ID NVM availability, then the slot.
template <typename Call>
NAL_STATUS PhyIdNvmOperation(NAL_ADAPTER_HANDLE Handle, Call CallSlot) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (!NalIsPhyIdNvmSupported(Handle)) {
    return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  return CallSlot(NalSlots(Handle));
}

}  // namespace

NAL_STATUS NalWritePhyIdNvmByte(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Value) {
  return PhyIdNvmOperation(Handle, [=](NAL_ADAPTER_INTERFACE& Slots) {
    return Slots.WritePhyIdNvmByte != nullptr ? Slots.WritePhyIdNvmByte(Handle, Offset, Value)
                                              : NAL_NOT_IMPLEMENTED;
  });
}

NAL_STATUS NalReadPhyIdNvmByte(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8* Value) {
  return PhyIdNvmOperation(Handle, [=](NAL_ADAPTER_INTERFACE& Slots) {
    return Slots.ReadPhyIdNvmByte != nullptr ? Slots.ReadPhyIdNvmByte(Handle, Offset, Value)
                                             : NAL_NOT_IMPLEMENTED;
  });
}

NAL_STATUS NalWritePhyIdNvm(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                            NAL_FLASH_PROGRESS_CALLBACK Progress) {
  return PhyIdNvmOperation(Handle, [=](NAL_ADAPTER_INTERFACE& Slots) {
    return Slots.WritePhyIdNvm != nullptr ? Slots.WritePhyIdNvm(Handle, Buffer, Size, Progress)
                                          : NAL_NOT_IMPLEMENTED;
  });
}

NAL_STATUS NalReadPhyIdNvm(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                           NAL_FLASH_PROGRESS_CALLBACK Progress) {
  return PhyIdNvmOperation(Handle, [=](NAL_ADAPTER_INTERFACE& Slots) {
    return Slots.ReadPhyIdNvm != nullptr ? Slots.ReadPhyIdNvm(Handle, Buffer, Size, Progress)
                                         : NAL_NOT_IMPLEMENTED;
  });
}

// ---- Verification ----

NAL_STATUS NalVerifyFlash(NAL_ADAPTER_HANDLE Handle, u32 StartOffset, u8* Image, u32 ImageSize,
                          u32* FailOffset, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(kEntryMask, "Entering %s function\n", "NalVerifyFlash");
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Image == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).VerifyFlash;
  return Slot != nullptr ? Slot(Handle, StartOffset, Image, ImageSize, FailOffset, Progress)
                         : NAL_NOT_IMPLEMENTED;
}

// Without the family's NVM compare the whole flash is compared with the
// image; a difference is then reported against the whole-flash module id.
NAL_STATUS NalVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize, u32* FailModule,
                        u32* FailOffset, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(kEntryMask, "Entering %s function\n", "NalVerifyNvm");
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Image == nullptr) {
    NalDebugPrint(kNvmErrorMask, "%s error: invalid input parameter.\n", "NalVerifyNvm");
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).VerifyNvm;
  NAL_STATUS Status = Slot != nullptr
                          ? Slot(Handle, Image, ImageSize, FailModule, FailOffset, Progress)
                          : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_NOT_IMPLEMENTED) {
    Status = NalVerifyFlash(Handle, 0, Image, ImageSize, FailOffset, Progress);
    if (Status != NAL_SUCCESS && Status != NAL_NOT_IMPLEMENTED && FailModule != nullptr) {
      *FailModule = NAL_VERIFY_NVM_WHOLE_FLASH_MODULE;
    }
  }
  return Status;
}

// Without the family's module compare (or when it answers "not
// implemented") the generic compare of the module inside the image runs.
NAL_STATUS NalVerifyNvmModule(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                              NAL_FLASH_MODULES Module, u32* FailOffset,
                              NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).VerifyNvmModule;
  const NAL_STATUS Status = Slot != nullptr
                                ? Slot(Handle, Image, ImageSize, Module, FailOffset, Progress)
                                : NAL_NOT_IMPLEMENTED;
  if (Status != NAL_NOT_IMPLEMENTED) {
    return Status;
  }
  return _NalGenericVerifyNvmModule(Handle, Image, ImageSize, Module, FailOffset, Progress);
}

u32 NalGetEepromFlashSize(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kEntryMask, "Entering %s function\n", "NalGetEepromFlashSize");
  if (!NAL_HANDLE_VALID(Handle)) {
    return 0;
  }
  const auto Slot = NalSlots(Handle).GetEepromFlashSize;
  return Slot != nullptr ? Slot(Handle) : 0;
}

NAL_STATUS NalUpdateMinimalSecurityRevision(NAL_ADAPTER_HANDLE Handle, u32 FirstModules,
                                            u32 SecondModules) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (FirstModules == 0 && SecondModules == 0) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).UpdateMinimalSecurityRevision;
  return Slot != nullptr ? Slot(Handle, FirstModules, SecondModules) : NAL_NOT_IMPLEMENTED;
}
