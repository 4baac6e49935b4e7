// Fenra combined flash images: a module's place inside an image, the whole
// image written byte by byte when the firmware does not own the flash, the
// firmware-assisted writes (flat, structured, the layout transitions and
// the bank switch), the validation of an image against the adapter with
// its security revisions, the verification of an NVM against an image,
// and the blank-flash edits of the shadow RAM (MAC addresses, immediate
// fields, the checksum). Every read of an image stays inside it.
#include <cstring>
#include <initializer_list>
#include <new>

#include "fenra_flash.h"
#include "fenra_i_aq.h"
#include "fenra_nvm.h"
#include "fenra_nvm_cmd.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kFlashMask = NAL_DEBUG_FLASH;
constexpr u32 kBankBytes = 0x10000;
constexpr u32 kSignatureHeader = 660;
constexpr NAL_FLASH_MODULES kModuleBank = 14;
constexpr NAL_FLASH_MODULES kModuleEmp = 20;
constexpr NAL_FLASH_MODULES kModuleMetadata = 12;
constexpr NAL_FLASH_MODULES kModuleEmpArea = 29;
constexpr u32 kSharedImageMinimum = 0x400000;

bool BankValid(u16 Word) {
  return (Word & 0xC0) == 0x40;
}

// The little-endian word at a byte offset of an image; false outside it.
bool ImageWord(const u8* Image, u32 Bytes, u64 Offset, u16* Value) {
  if (Image == nullptr || Offset + 2 > Bytes) return false;
  *Value = static_cast<u16>(Image[Offset] | Image[Offset + 1] << 8);
  return true;
}

u32 Le32(const u8* Bytes) {
  return u32{Bytes[0]} | u32{Bytes[1]} << 8 | u32{Bytes[2]} << 16 | u32{Bytes[3]} << 24;
}

// The valid bank of an image: 0 or 0x10000; false when neither is valid
// or the bank does not fit the image.
bool ImageBank(const u8* Image, u32 Bytes, u32* Bank) {
  u16 word = 0;
  if (ImageWord(Image, Bytes, 0, &word) && BankValid(word)) {
    *Bank = 0;
  } else if (ImageWord(Image, Bytes, kBankBytes, &word) && BankValid(word)) {
    *Bank = kBankBytes;
  } else {
    return false;
  }
  return u64{*Bank} + kBankBytes <= Bytes;
}

void Report(NAL_FLASH_PROGRESS_CALLBACK Progress, u32 Percent) {
  if (Progress != nullptr) Progress(Percent);
}

}  // namespace

// ---- Modules of a combined image ----

NAL_STATUS _NalFenraGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                            u8* Image, u32 ImageBytes, u8** Start, u32* Size) {
  if (Image == nullptr || Start == nullptr || Size == nullptr) return NAL_INVALID_PARAMETER;
  if (!NalIsFlashModuleSupported(Handle, Module)) return NAL_INVALID_PARAMETER;
  if (Module == NAL_FLASH_MODULE_EXTRA) {
    NalDebugPrint(kFlashMask, "Error: Read of RO Update Module from combo image not supported\n");
    return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  u32 bank = 0;
  if (!ImageBank(Image, ImageBytes, &bank)) {
    NalDebugPrint(kFlashMask, "Error: Both SR basic banks are invalid. Status: %x\n",
                  NAL_FLASH_BAD_IMAGE);
    return NAL_FLASH_BAD_IMAGE;
  }
  u32 size = 0;
  NAL_STATUS status = NalGetFlashModuleSize(Handle, Module, &size);
  if (status != NAL_SUCCESS) return status;
  if (Module == NAL_FLASH_MODULE_SHADOW_RAM) {
    *Start = Image + bank;
    *Size = size;
    return NAL_SUCCESS;
  }
  u8 word_index = 0;
  status = NalGetFlashModulePointerOffset(Handle, Module, &word_index);
  if (status != NAL_SUCCESS) return status;
  u16 pointer = 0;
  u16 control = 0;
  u16 word5 = 0;
  (void)ImageWord(Image, ImageBytes, bank, &control);
  (void)ImageWord(Image, ImageBytes, bank + 2 * 0x05, &word5);
  (void)ImageWord(Image, ImageBytes, bank + 2u * word_index, &pointer);
  if (pointer == 0xFFFF || pointer == 0x7FFF) {
    NalDebugPrint(kFlashMask, "Error: Invalid module pointer. Status: %x\n", NAL_FLASH_BAD_INDEX);
    return NAL_FLASH_BAD_INDEX;
  }
  const bool flat = NalGetMacType(Handle) == NAL_FENRAB && (control & 0x1000) != 0;
  const bool second = (Module == kModuleBank && (control & 0x20) != 0) ||
                      (Module == NAL_FLASH_MODULE_OPTION_ROM && flat && word5 != pointer);
  const u64 offset = (pointer & 0x8000) ? u64{pointer & 0x7FFFu} << 12 : u64{bank} + 2u * pointer;
  if (offset > ImageBytes) {
    NalDebugPrint(kFlashMask, "Error: Module offset exceeds buffer size. Status: %x\n", 1);
    return NAL_INVALID_PARAMETER;
  }
  const u64 begin = offset + (second ? size : 0);
  // The whole module (its second copy included) must lie inside the image.
  if (begin + size > ImageBytes) {
    NalDebugPrint(kFlashMask, "Error: Module exceeds buffer size. Status: %x\n",
                  NAL_FLASH_BAD_IMAGE);
    return NAL_FLASH_BAD_IMAGE;
  }
  *Start = Image + begin;
  *Size = size;
  return NAL_SUCCESS;
}

// ---- Direct image write (FenraA, the firmware away) ----

NAL_STATUS _NalFenraWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                    void (*Progress)(u32 Percent)) {
  return _NalFenraWriteFlashImageEx(Handle, Image, Size, 0, Progress);
}

NAL_STATUS _NalFenraWriteFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Flags,
                                      void (*Progress)(u32 Percent)) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  u8 all = 0xFF;
  for (u32 i = 0; i < 10; i++) {
    u8 value = 0xFF;
    (void)NalReadFlash8(Handle, i, &value);
    all &= value;
  }
  const bool preserve = all < 0xFF && !(Flags & NAL_FENRA_IMAGE_NO_DEVICE_FIELDS);
  NAL_STATUS status = NAL_SUCCESS;
  if (preserve) {
    u8* start = nullptr;
    u32 bytes = 0;
    status = NalGetModuleFromComboImage(Handle, 0, Image, Size, &start, &bytes);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Problem geting SR module pointer\n");
      return status;
    }
    status = _NalFenraWriteMacAddressToImage(Handle, reinterpret_cast<u16*>(start), bytes / 2);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Can not update image to write");
      return status;
    }
  }
  if (NalGetMacType(Handle) == NAL_FENRAA) _NalFenraUnprotectFlash(Handle);
  if (!(Flags & NAL_FENRA_IMAGE_NO_ERASE)) {
    status = NAL_FLASH_ERASE_FAILED;
    for (u32 attempt = 0; attempt < 10 && status != NAL_SUCCESS; attempt++) {
      status = NalEraseFlashImage(Handle);
    }
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Flash erase failed\n");
      return status;
    }
    NalDelayMicroseconds(100);
  }
  u8 first = 0;
  (void)NalReadFlash8(Handle, 0, &first);
  (void)NalFlashWriteEnable(Handle);
  for (u32 offset = 0; offset < Size; offset++) {
    const bool mark = offset % 10000 == 0;
    if (mark) Report(Progress, static_cast<u32>(u64{offset} * 100 / Size));
    if (Image[offset] != 0xFF) {
      status = _NalFenraEmpWriteFlash8(Handle, offset, Image[offset]);
      if (status != NAL_SUCCESS) {
        status = NAL_FLASH_WRITE_FAILED;
        break;
      }
    }
    if (mark) Report(Progress, static_cast<u32>(u64{offset} * 100 / Size));
  }
  (void)NalFlashWriteDisable(Handle);
  if (status == NAL_SUCCESS && preserve) {
    // The image's checksum no longer matches the preserved addresses: a
    // failed refresh is the write's failure.
    status = _NalFenraBlankFlashUpdateChecksum(Handle);
    if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "ERROR: Failed to update checksum\n");
  }
  return status;
}

// ---- Firmware-assisted image writes ----

NAL_STATUS _NalFenraWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                            u32 Flags, void (*Progress)(u32 Percent)) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr || Size < kSharedImageMinimum) {
    NalDebugPrint(kFlashMask, "Incorrect image size (image to small).\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  NAL_STATUS status = _NalFenraAcquireToolsAq(Handle, 1);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Can't acquire tool AQ.\n");
    return status;
  }
  u32 saved = 0;
  (void)NalReadMacRegister32(Handle, NAL_FENRA_RESET_DELAY_REGISTER, &saved);
  (void)_NalWriteMacRegister32ViaAq(Handle, NAL_FENRA_RESET_DELAY_REGISTER, 31);
  u32 type = 0;
  u32 recovery = 0;
  status = _NalFenraGetRequiredUpdateType(Handle, &type, Image, Size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Can't retrieve required update type.\n");
  } else {
    status = NalGetFirmwareRecoveryMode(Handle, &recovery);
    if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "Can't get reocovery mode type.\n");
  }
  if (status == NAL_SUCCESS && recovery != 0) {
    Flags |= 0x8000004A;
    NalDebugPrint(kFlashMask,
                  "Recovery mode detected, skipping preservation, preserved fields could be "
                  "corrupted.\n");
  }
  if (status == NAL_SUCCESS) {
    switch (type) {
      case NAL_FENRA_UPDATE_FLAT: {
        record->TransitionFlag = 0;
        u8* start = nullptr;
        u32 bytes = 0;
        status = NalGetModuleFromComboImage(Handle, 0, Image, Size, &start, &bytes);
        if (status != NAL_SUCCESS) {
          NalDebugPrint(kFlashMask, "Error: Both SR basic banks are invalid.\n");
          break;
        }
        u16 marker = 0;
        (void)ImageWord(start, bytes, 2 * 0x10, &marker);
        if (marker & 0x8000) {
          status = _NalFenraSwitchNvmBank(Handle);
          if (status != NAL_SUCCESS) {
            NalDebugPrint(kFlashMask,
                          "Error: can't switch NVM banks for transition to structured.\n");
            break;
          }
          Report(Progress, 5);
        }
        status = _NalFenraWriteFlatFlashImage(Handle, Image, Size, Flags, Progress);
        break;
      }
      case NAL_FENRA_UPDATE_STRUCTURED:
        record->TransitionFlag = 0;
        status = _NalFenraWriteStructuredFlashImage(Handle, Image, Size, Flags, Progress);
        break;
      case NAL_FENRA_UPDATE_TO_FLAT:
        record->TransitionFlag = 1;
        status = _NalFenraTransitionToFlatNvm(Handle, Image, Size, Flags, Progress);
        break;
      case NAL_FENRA_UPDATE_TO_STRUCTURED:
        record->TransitionFlag = 1;
        status = _NalFenraTransitionToStructuredNvm(Handle, Image, Size, Flags, Progress);
        break;
      default:
        NalDebugPrint(kFlashMask, "Not supported update type.\n");
        status = NAL_NOT_IMPLEMENTED;
        break;
    }
  }
  record->TransitionFlag = 0;
  (void)_NalWriteMacRegister32ViaAq(Handle, NAL_FENRA_RESET_DELAY_REGISTER, saved);
  (void)_NalFenraReleaseToolsAq(Handle);
  return status;
}

NAL_STATUS _NalFenraWriteFlatFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Flags,
                                        NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS status = _NalFenraAcquireToolsAq(Handle, 1);
  if (status != NAL_SUCCESS) return status;
  NAL_FLASH_MODULES order[2] = {NAL_FLASH_MODULE_OPTION_ROM, kModuleBank};
  if (record->TransitionFlag != 0) {
    order[0] = kModuleBank;
    order[1] = NAL_FLASH_MODULE_OPTION_ROM;
    record->TransitionFlag = 0;
  }
  const u32 none = NAL_FENRA_IMAGE_NO_PRESERVATION | NAL_FENRA_IMAGE_NO_FEATURE_CONFIG |
                   NAL_FENRA_IMAGE_NO_DEVICE_FIELDS;
  u32 level;
  if ((Flags & none) == 0) {
    NalDebugPrint(kFlashMask, "Full preservation selected\n");
    level = 2;
  } else if ((Flags & none) == none) {
    NalDebugPrint(kFlashMask, "No preservation selected.\n");
    level = 0;
  } else {
    NalDebugPrint(kFlashMask, "Partial preservation selected.\n");
    level = 1;
  }
  const bool base_driver = _NalFenraIsBaseDriverMode(_NalHandleToStructurePtr(Handle));
  for (u32 n = 0; n < 2 && status == NAL_SUCCESS; n++) {
    const NAL_FLASH_MODULES module = order[n];
    NalDebugPrint(kFlashMask, "Updating module 0x%X.\n", module);
    u8* start = nullptr;
    u32 bytes = 0;
    status = NalGetModuleFromComboImage(Handle, module, Image, Size, &start, &bytes);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR 0x%X: Cannot get module %d from image\n", status, module);
      break;
    }
    if (!(module == NAL_FLASH_MODULE_OPTION_ROM && (Flags & NAL_FENRA_IMAGE_SKIP_MODULE7))) {
      status = base_driver
                   ? _NalFenraBaseDriverUpdateFlashModuleEx(Handle, module, level, 0, start, bytes)
                   : _NalFenraUpdateFlashModuleEx(Handle, module, level, 0, start, bytes);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "ERROR 0x%X: Failed updating module %d\n", status, module);
        break;
      }
    }
    Report(Progress, (n + 1) * 100 / 2);
  }
  if (status == NAL_SUCCESS) {
    if (record->UpdateResultState == 1) status = NAL_POWER_CYCLE_NEEDED;
    if (record->UpdateResultState == 2) status = NAL_REBOOT_NEEDED;
  }
  (void)_NalFenraReleaseToolsAq(Handle);
  return status;
}

// ---- Validation and security revision ----

namespace {

struct SignedField {
  u32 check;
  u32 offset;
  u32 width;
  const char* read_error;
  const char* mismatch;
};

}  // namespace

NAL_STATUS _NalFenraGetMinimalSecurityRevision(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                               u32* Revision) {
  u32 low_word = 0;
  switch (Module) {
    case 1: low_word = 0x60; break;
    case 2: low_word = 0x62; break;
    case 7: low_word = 0x64; break;
    case 20: low_word = 0x66; break;
    default: break;
  }
  if (Revision == nullptr || low_word == 0 || !NalIsFlashModuleSupported(Handle, Module) ||
      !NalIsFlashModuleSigned(Handle, Module)) {
    NalDebugPrint(0x40000, "ERROR: Failed to get minimal valid revision, wrong module.\n");
    NalDebugPrint(0x40000, "ERROR: Failed to get minimal rollback version \n");
    return NAL_EEPROM_READ_FAILED;
  }
  u16 low = 0;
  u16 high = 0;
  if (NalReadShadowRam16(Handle, low_word, &low) != NAL_SUCCESS ||
      NalReadShadowRam16(Handle, low_word + 1, &high) != NAL_SUCCESS) {
    NalDebugPrint(0x40000, "ERROR: Failed to get minimal rollback version \n");
    return NAL_EEPROM_READ_FAILED;
  }
  *Revision = u32{low} | u32{high} << 16;
  return NAL_SUCCESS;
}

BOOLEAN _NalFenraIsOptInSupported(NAL_ADAPTER_HANDLE Handle) {
  const struct fenra_hw* hw = _NalFenraGetHw(Handle);
  bool result = false;
  if (hw != nullptr && NalGetMacType(Handle) == NAL_FENRAA) {
    const u32 api = u32{hw->aq.api_maj_ver} << 16 | hw->aq.api_min_ver;
    result = api >= 0x1000A;
  }
  NalDebugPrint(0x880000, "%s return %s \n", __func__, result ? "TRUE" : "FALSE");
  return result ? TRUE : FALSE;
}

NAL_STATUS _NalFenraValidateImageForUpdate(NAL_ADAPTER_HANDLE Handle, u32 Checks, u8* Image,
                                           u32 ImageBytes) {
  NAL_DEBUGFUNC();
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  if (Checks & 0x02) {
    u8* start = nullptr;
    u32 bytes = 0;
    status = NalGetModuleFromComboImage(Handle, 0, Image, ImageBytes, &start, &bytes);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR 0x%X: Cannot get module %d from image\n", status, 0);
      return status;
    }
    for (const NAL_FLASH_MODULES module : {29u, 30u, 33u}) {
      if (!NalIsFlashModuleSupported(Handle, module)) continue;
      u8 pointer = 0;
      status = NalGetFlashModulePointerOffset(Handle, module, &pointer);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "ERROR 0x%X: Cannot get FPA module %d pointer offset\n", status,
                      module);
        return status;
      }
      u16 device = 0;
      status = NalReadShadowRam16(Handle, pointer + 1u, &device);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "ERROR 0x%X: Cannot get FPA module %d size\n", status, module);
        return status;
      }
      u16 image = 0;
      (void)ImageWord(start, bytes, 2u * (pointer + 1u), &image);
      if (device != image) {
        NalDebugPrint(kFlashMask, "ERROR 0x%X: FPA Module %d size mismatch\n", NAL_FLASH_BAD_IMAGE,
                      module);
        return NAL_FLASH_BAD_IMAGE;
      }
    }
  }
  static const SignedField kFields[] = {
      {0x04, 60, 4, "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
       "ERROR 0x%X: LAD ModuleID for module %d do not match\n"},
      {0x08, 24, 4, "ERROR 0x%X: Could not read Module Size for module %d\n",
       "ERROR 0x%X: Module Size for module %d do not match\n"},
      {0x01, 40, 4, nullptr, nullptr},
      {0x10, 644, 2, "ERROR 0x%X: Could not read DeviceID for module %d\n",
       "ERROR 0x%X: Device ID for module %d do not match\n"},
      {0x20, 128, 260, "ERROR 0x%X: Could not read module %d RSA Private Key\n",
       "ERROR 0x%X: RSA Private Key for module %d do not match\n"},
  };
  for (NAL_FLASH_MODULES module = 0; module <= 26; module++) {
    if (!NalIsFlashModuleSupported(Handle, module) || !NalIsFlashModuleSigned(Handle, module)) {
      continue;
    }
    u8* start = nullptr;
    u32 bytes = 0;
    status = NalGetModuleFromComboImage(Handle, module, Image, ImageBytes, &start, &bytes);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR 0x%X: Cannot get module %d from image\n", status, module);
      return status;
    }
    if (bytes < kSignatureHeader) {
      NalDebugPrint(kFlashMask, "ERROR 0x%X: Cannot get module %d from image\n",
                    NAL_FLASH_BAD_IMAGE, module);
      return NAL_FLASH_BAD_IMAGE;
    }
    const u32 header = module == kModuleEmp ? 0 : bytes - kSignatureHeader;
    const u8* image_header = start + header;
    for (const SignedField& field : kFields) {
      if (!(Checks & field.check)) continue;
      u8 device[260] = {};
      if (field.check == 0x01) {
        u32 reference = 0;
        if (_NalFenraIsOptInSupported(Handle)) {
          status = _NalFenraGetMinimalSecurityRevision(Handle, module, &reference);
          if (status != NAL_SUCCESS) {
            NalDebugPrint(kFlashMask,
                          "ERROR 0x%X: Could not read module %d Minimal Security Revision\n",
                          status, module);
            return status;
          }
        } else {
          status = NalReadFlashModule(Handle, module, header + field.offset, device, 4);
          if (status != NAL_SUCCESS) {
            NalDebugPrint(kFlashMask, "ERROR 0x%X: Could not read module %d Security Revision\n",
                          status, module);
            return status;
          }
          reference = Le32(device);
        }
        status = _NalFenraDiscoverCapabilities(Handle, 1);
        if (status != NAL_SUCCESS) return status;
        const u32 value = Le32(image_header + field.offset);
        if (value < reference && hw->dev_caps.sec_rev_disabled != 1) {
          NalDebugPrint(kFlashMask,
                        "ERROR 0x%X: Module %d has Security Revision lower than one in running "
                        "NVM\n",
                        NAL_LOWER_SECURITY_REVISION, module);
          return NAL_LOWER_SECURITY_REVISION;
        }
        if (value < reference) {
          NalDebugPrint(kFlashMask, "NvmImageFieleValue<NvmValue\n, %d, %d", value, reference);
        }
        NalDebugPrint(kFlashMask, hw->dev_caps.sec_rev_disabled != 1 ? "FW enables sec_rev check\n"
                                                                     : "FW disables sec_rev check\n");
        continue;
      }
      status = NalReadFlashModule(Handle, module, header + field.offset, device, field.width);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, field.read_error, status, module);
        return status;
      }
      if (std::memcmp(device, image_header + field.offset, field.width) != 0) {
        NalDebugPrint(kFlashMask, field.mismatch, NAL_FLASH_BAD_IMAGE, module);
        return NAL_FLASH_BAD_IMAGE;
      }
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraUpdateMinimalSecurityRevision(NAL_ADAPTER_HANDLE Handle, u32 ModulesLow,
                                                  u32 ModulesHigh) {
  NAL_DEBUGFUNC();
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  constexpr u32 kAll = 0x00100086;
  NAL_STATUS status = NAL_SUCCESS;
  if (ModulesHigh != 0 || (ModulesLow & ~kAll) != 0) {
    NalDebugPrint(kFlashMask, "Modules passed to function as an argument are not supported \n");
    status = NAL_INVALID_PARAMETER;
  } else if (ModulesLow != kAll) {
    NalDebugPrint(kFlashMask,
                  "No all supported Modules are selected. Single module update not implemented.\n");
    status = NAL_NOT_IMPLEMENTED;
  }
  bool took = false;
  if (status == NAL_SUCCESS) {
    status = NalAcquireFlashOwnership(Handle, TRUE);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Failed to acquire flash ownership\n");
    } else {
      took = true;
    }
  }
  if (status == NAL_SUCCESS) {
    const fenra_status ret = fenra_aq_update_minimal_security_revision(hw, 0, 0, 0, nullptr);
    if (ret != FENRA_SUCCESS) {
      NalDebugPrintSupport(kFlashMask, __func__, __LINE__, "Admin Queue command failed: %s (0x%x)\n",
                           _NalFenraStatusToString(ret), hw->aq.asq_last_status);
      status = NAL_AQ_COMMAND_FAILED;
    }
  }
  if (status == NAL_SUCCESS) {
    status = NalUpdateShadowRamSwChecksum(Handle);
    if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "ERROR: Failed to update checksum \n");
  }
  if (took) (void)NalReleaseFlashOwnership(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x800000, "%s return error: %s \n", __func__, NalGetStatusCodeDescription(status));
  }
  return status;
}

// ---- Verification ----

NAL_STATUS _NalFenraIsAdaptiveNvmEnabled(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageBytes,
                                         u8* InImage, u8* InFlash) {
  NAL_DEBUGFUNC();
  if (InImage == nullptr || InFlash == nullptr) return NAL_INVALID_PARAMETER;
  *InImage = 0;
  *InFlash = 0;
  u16 image_words[3] = {0xFFFF, 0xFFFF, 0xFFFF};
  u16 device_words[3] = {0xFFFF, 0xFFFF, 0xFFFF};
  constexpr u16 kWords[3] = {0x4D, 0x49, 0x4E};
  u8* start = nullptr;
  u32 bytes = 0;
  NAL_STATUS status = NalGetModuleFromComboImage(Handle, 0, Image, ImageBytes, &start, &bytes);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR 0x%X: Cannot get ShadowRAM module from image\n", status);
    return status;
  }
  u16 w29 = 0, w21 = 0, w22 = 0;
  (void)ImageWord(start, bytes, 2 * 0x29, &w29);
  (void)ImageWord(start, bytes, 2 * 0x21, &w21);
  (void)ImageWord(start, bytes, 2 * 0x22, &w22);
  const u32 image_map = w29 == 0xFAFA ? u32{w22} << 12 | (w21 & 0xFF) : w29;
  if (image_map > 0x2023) {
    for (u32 i = 0; i < 3; i++) (void)ImageWord(start, bytes, 2u * kWords[i], &image_words[i]);
  }
  u32 device_map = 0;
  status = _NalFenraGetNvmMapVersion(Handle, &device_map, nullptr, nullptr, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR 0x%X: Failed to get NVM map version\n", status);
    return status;
  }
  if (device_map > 0x2023) {
    for (u32 i = 0; i < 3; i++) {
      status = NalReadShadowRam16(Handle, kWords[i], &device_words[i]);
      if (status != NAL_SUCCESS) return status;
    }
  }
  auto in_use = [](const u16 (&Words)[3]) {
    for (const u16 word : Words) {
      if ((word & 0x7FFF) == 0x7FFF) return false;
    }
    return true;
  };
  *InImage = in_use(image_words) ? 1 : 0;
  *InFlash = in_use(device_words) ? 1 : 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageBytes,
                              u32* FailedModule, u32* Detail, void (*Progress)(u32 Percent)) {
  NAL_STATUS status = _NalFenraAcquireToolsAq(Handle, 1);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "%s: Error: Unable to acquire admin queue \n", __func__);
    return status;
  }
  u32 map = 0;
  status = _NalFenraGetNvmMapVersion(Handle, &map, nullptr, nullptr, 0);
  if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "ERROR: Failed to get NVM map version\n");
  NAL_FLASH_MODULES listed[26] = {};
  u32 count = 0;
  if (status == NAL_SUCCESS) {
    const bool skip_5_6 = map < 0x2011 && map != 0x1016;
    for (NAL_FLASH_MODULES module = 1; module <= 26; module++) {
      if ((module == 5 || module == 6) && skip_5_6) continue;
      if (NalIsFlashModuleSupported(Handle, module)) listed[count++] = module;
    }
  }
  for (u32 i = 0; i < count && status == NAL_SUCCESS; i++) {
    const NAL_FLASH_MODULES module = listed[i];
    bool compare = true;
    if (module == kModuleMetadata) {
      u8 in_image = 0;
      u8 in_flash = 0;
      status = _NalFenraIsAdaptiveNvmEnabled(Handle, Image, ImageBytes, &in_image, &in_flash);
      if (status != NAL_SUCCESS) break;
      if (in_image == 0 && in_flash == 0) compare = false;
      if (in_image != in_flash) {
        status = NAL_FLASH_BAD_IMAGE;
        NalDebugPrint(kFlashMask,
                      "%s: Error 0x%X - Adaptive NVM is not supported in both Image and Flash\n",
                      __func__, status);
        break;
      }
    }
    if (compare) {
      status = _NalGenericVerifyNvmModule(Handle, Image, ImageBytes, module, Detail, nullptr);
      if (status != NAL_SUCCESS) {
        if (FailedModule != nullptr) *FailedModule = module;
        NalDebugPrint(kFlashMask, "%s: Error 0x%X - module %d verification failed\n", __func__,
                      status, module);
        break;
      }
    }
    Report(Progress, (i + 1) * 100 / count);
  }
  (void)_NalFenraReleaseToolsAq(Handle);
  return status;
}

// ---- Structured write ----

NAL_STATUS _NalFenraPreUpdateEmpImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageBytes) {
  NAL_DEBUGFUNC();
  u8* start = nullptr;
  u32 bytes = 0;
  NAL_STATUS status =
      NalGetModuleFromComboImage(Handle, kModuleEmpArea, Image, ImageBytes, &start, &bytes);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR 0x%X: Cannot get ShadowRAM module from image\n", status);
    return status;
  }
  // The candidate is read as an EMP image header: it must hold its fields.
  if (bytes < 972) return NAL_SUCCESS;
  const u16 device = static_cast<u16>(start[644] | start[645] << 8);
  if (device != nalids::fenra::kDoubleUpdate) {
    NalDebugPrint(kFlashMask, "Double Update not applicable - DID not equal to %X\n",
                  nalids::fenra::kDoubleUpdate);
    return NAL_SUCCESS;
  }
  if ((Le32(start + 60) & 0x3FFFFFFF) != 1) {
    NalDebugPrint(kFlashMask, "Double Update not applicable - LAN Module ID not equal to 0x1\n");
    return NAL_SUCCESS;
  }
  const u32 stored = Le32(start + 968);
  const u32 version = stored >> 16 | stored << 16;
  u32 running = 0;
  status = _NalFenraGetFirmwareVersionFromFlash(Handle, &running);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR 0x%X: Could not read FW Version for module EMP Image\n",
                  status);
    return status;
  }
  if (version != running) {
    NalDebugPrint(kFlashMask, "WARNING: transition FW version do not match running FW version.\n");
    return NAL_SUCCESS;
  }
  NalDebugPrint(kFlashMask,
                "Upgrading from NVM Image without Adaptive NVM support to one with this support "
                "enabled.\n");
  status = NalGetModuleFromComboImage(Handle, kModuleEmpArea, Image, ImageBytes, &start, &bytes);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR 0x%X: Cannot get module %d from image\n", status,
                  kModuleEmpArea);
    return status;
  }
  u32 emp_size = 0;
  status = NalGetFlashModuleSize(Handle, kModuleEmp, &emp_size);
  if (status == NAL_SUCCESS) {
    status = NalUpdateFlashModule(Handle, kModuleEmp, start, bytes < emp_size ? bytes : emp_size);
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR 0x%X: Cannot pre-update (DCR185) EMP Image.\n", status);
  }
  return status;
}

NAL_STATUS _NalFenraRunOemPostUpdate(NAL_ADAPTER_HANDLE Handle) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_STATUS status = _NalFenraAcquireToolsAq(Handle, 1);
  if (status != NAL_SUCCESS) return status;
  const fenra_status ret = fenra_aq_oem_post_update(hw, nullptr, 0, nullptr);
  (void)_NalFenraReleaseToolsAq(Handle);
  return ret == FENRA_SUCCESS || ret == FENRA_NOT_IMPLEMENTED ? NAL_SUCCESS : NAL_AQ_COMMAND_FAILED;
}

NAL_STATUS _NalFenraWriteStructuredFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageBytes,
                                              u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NAL_DEBUGFUNC();
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS status = NAL_SUCCESS;
  if (record->TransitionFlag != 0) {
    record->TransitionFlag = 0;
  } else if (!(Flags & NAL_FENRA_IMAGE_NO_VALIDATION)) {
    status = _NalFenraValidateImageForUpdate(Handle, 0xFFFFFFFF, Image, ImageBytes);
    if (status != NAL_SUCCESS) return status;
  }
  status = _NalFenraPreUpdateEmpImage(Handle, Image, ImageBytes);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask,
                  "ERROR 0x%X: Cannot pre-update EMP Image to enable support for Adaptive NVM.\n",
                  status);
    return status;
  }
  NAL_FLASH_MODULES listed[27] = {};
  u32 count = 0;
  for (NAL_FLASH_MODULES module = 0; module <= 26; module++) {
    if (NalIsFlashModuleSupported(Handle, module)) listed[count++] = module;
  }
  record->TransitionFlag = 0;
  u16* words = nullptr;
  u16* reference = nullptr;
  for (u32 i = 0; i < count && status == NAL_SUCCESS; i++) {
    const NAL_FLASH_MODULES module = listed[i];
    NalDebugPrint(kFlashMask, "Updating module 0x%X.\n", module);
    u8* start = nullptr;
    u32 bytes = 0;
    status = NalGetModuleFromComboImage(Handle, module, Image, ImageBytes, &start, &bytes);
    if (status != NAL_SUCCESS) {
      if (module == kModuleMetadata) {
        NalDebugPrint(kFlashMask, "WARNING: None-ANVM image skipping Metadata module update.\n");
        status = NAL_SUCCESS;
        continue;
      }
      NalDebugPrint(kFlashMask, "ERROR 0x%X: Cannot get module %d from image\n", status, module);
      break;  // the buffers are freed below
    }
    if (module == NAL_FLASH_MODULE_SHADOW_RAM) {
      Report(Progress, 5);
      const u32 count_words = bytes / 2;
      words = new (std::nothrow) u16[count_words];
      reference = new (std::nothrow) u16[count_words];
      if (words == nullptr || reference == nullptr) {
        status = NAL_RESOURCE_ALLOCATION_FAILED;
      } else {
        for (u32 w = 0; w < count_words; w++) {
          words[w] = static_cast<u16>(start[2 * w] | start[2 * w + 1] << 8);
        }
        if (!(Flags & NAL_FENRA_IMAGE_NO_PRESERVATION)) {
          status = _NalFenraPreservePfAllocations(Handle, words, count_words);
          if (status != NAL_SUCCESS) NalDebugPrint(0x40000, "ERROR: Can not update image to write");
        }
        if (status == NAL_SUCCESS && !(Flags & NAL_FENRA_IMAGE_NO_FEATURE_CONFIG)) {
          status = _NalFenraPreserveFeatureConfiguration(Handle, words, count_words);
          if (status == NAL_FEATURE_NOT_ENABLED_IN_HW) status = NAL_SUCCESS;
          if (status != NAL_SUCCESS) {
            NalDebugPrint(0x40000,
                          "ERROR: Can not update image to write (preserve Feature Configuration)");
          }
        }
        if (status == NAL_SUCCESS) status = NalReadShadowRamBuffer16(Handle, 0, count_words, reference);
        if (status == NAL_SUCCESS) {
          status = NalWriteShadowRamImage(Handle, words, count_words,
                                          (Flags & NAL_FENRA_IMAGE_NO_DEVICE_FIELDS) ? TRUE : FALSE,
                                          reference);
        }
      }
    } else if (module == NAL_FLASH_MODULE_OPTION_ROM && (Flags & NAL_FENRA_IMAGE_SKIP_MODULE7)) {
      // Left alone at the caller's request.
    } else {
      status = NalUpdateFlashModule(Handle, module, start, bytes);
    }
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR 0x%X: Failed updating module %d\n", status, module);
      status = NAL_FENRA_MODULE_UPDATE_FAILED | (module & 0xFF);
      break;
    }
    Report(Progress, (i + 1) * 100 / count);
  }
  if (status == NAL_SUCCESS && NalGetMacType(Handle) != NAL_FENRAB) {
    const NAL_STATUS post = NalRunOemPostUpdate(Handle);
    if (post != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Can't run OEM post update flow\n");
      if (post == NAL_NOT_IMPLEMENTED) {
        NalDebugPrint(kFlashMask, "OEM post update is not implemented.\n");
      } else {
        status = post;
      }
    }
  }
  delete[] words;
  delete[] reference;
  return status;
}

// ---- Layout transitions and the bank switch ----

NAL_STATUS _NalFenraGetRequiredUpdateType(NAL_ADAPTER_HANDLE Handle, u32* Type, u8* Image,
                                          u32 ImageBytes) {
  if (Type == nullptr) return NAL_INVALID_PARAMETER;
  if (NalGetMacType(Handle) == NAL_FENRAA) {
    *Type = NAL_FENRA_UPDATE_STRUCTURED;
    NalDebugPrint(kFlashMask, "Structured NVM detected. Transition is not required.\n");
    return NAL_SUCCESS;
  }
  *Type = 0;
  u8 image_flat = 0;
  u8 device_flat = 0;
  NAL_STATUS status =
      _NalFenraIsNvmFlat(Handle, &image_flat, reinterpret_cast<u16*>(Image), ImageBytes);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Can't read NVM structure version from image.\n");
    return status;
  }
  status = _NalFenraIsNvmFlat(Handle, &device_flat, nullptr, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Can't read NVM structure version from device.\n");
    return status;
  }
  const bool running = _NalFenraIsTransitionFwAvailable(Handle);
  u8* start = nullptr;
  u32 bytes = 0;
  status = NalGetModuleFromComboImage(Handle, 0, Image, ImageBytes, &start, &bytes);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Error: Both SR basic banks are invalid.\n");
    return status;
  }
  u16 word10 = 0;
  (void)ImageWord(start, bytes, 2 * 0x10, &word10);
  const bool marker = (word10 & 0x8000) != 0;
  if (image_flat && !device_flat) {
    *Type = NAL_FENRA_UPDATE_TO_FLAT;
    NalDebugPrint(kFlashMask, "Transition from structured to flat is required.\n");
  } else if (!image_flat && device_flat) {
    *Type = NAL_FENRA_UPDATE_TO_STRUCTURED;
    NalDebugPrint(kFlashMask, "Transition from flat to structured is required.\n");
  } else if (!image_flat) {
    if (running) {
      *Type = NAL_FENRA_UPDATE_TO_STRUCTURED;
      NalDebugPrint(kFlashMask,
                    "Transition from flat to structured is required - continure breaked update.\n");
    } else {
      *Type = NAL_FENRA_UPDATE_STRUCTURED;
      NalDebugPrint(kFlashMask, "Structured NVM detected. Transition is not required.\n");
    }
  } else if (running && marker) {
    NalDebugPrint(kFlashMask,
                  "TFW to structured NVM is running, can't perform regular flat update.\n");
    return NAL_FLASH_BAD_IMAGE;
  } else if (running) {
    *Type = NAL_FENRA_UPDATE_TO_FLAT;
    NalDebugPrint(kFlashMask,
                  "Transition from structured to flat is required - continure breaked update.\n");
  } else {
    *Type = NAL_FENRA_UPDATE_FLAT;
  }
  return NAL_SUCCESS;
}

BOOLEAN _NalFenraIsTransitionFwAvailable(NAL_ADAPTER_HANDLE Handle) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return FALSE;
  if (_NalFenraAcquireToolsAq(Handle, 1) != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Error: Can not acquire Tools AQ.\n");
    return FALSE;
  }
  u8 progress = 0;
  const bool available = fenra_aq_nvm_progress(hw, &progress, nullptr) == FENRA_SUCCESS;
  NalDebugPrint(kFlashMask, available ? "Transition FW is availavle.\n"
                                      : "Transition FW is not availavle.\n");
  (void)_NalFenraReleaseToolsAq(Handle);
  return available ? TRUE : FALSE;
}

NAL_STATUS _NalFenraRearrangeFlash(NAL_ADAPTER_HANDLE Handle, u8 Flags) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  constexpr u64 kBudgetMs = 180000;
  u64 spent = 0;
  NAL_STATUS result = NAL_SUCCESS;
  for (u32 attempt = 0; attempt < 3; attempt++) {
    NAL_STATUS status = _NalFenraAcquireFlashOwnership(Handle, TRUE);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Can't acquire flash ownership for write.\n");
      return status;
    }
    if (fenra_aq_rearrange_nvm(hw, Flags, nullptr) != FENRA_SUCCESS) {
      NalDebugPrint(kFlashMask, "Error during execution of rearrangement command.\n");
      (void)_NalFenraReleaseFlashOwnership(Handle);
      return NAL_FLASH_WRITE_FAILED;
    }
    for (;;) {
      bool ended = false;
      if (NalIsDriverlessMode()) {
        status = _NalFenraBaseDriverGetFlashState(Handle);
        if (status != NAL_FLASH_BUSY) {
          ended = true;
        } else {
          NalDelayMilliseconds(100);
          status = NAL_TIMEOUT_ERROR;
          spent += 100;
        }
      } else {
        NalDelayMilliseconds(2);
        status = _NalFenraWaitForAqEvent(Handle, 0x0703, 0, nullptr, 0);
        if (status != NAL_NO_RECEIVE_PENDING) {
          ended = true;
        } else {
          NalDelayMilliseconds(100);
          spent += 100;
        }
      }
      if (ended) break;
      u8 progress = 0;
      if (fenra_aq_nvm_progress(hw, &progress, nullptr) == FENRA_SUCCESS) {
        NalDebugPrint(kFlashMask, "Flash rearrangemet progress: %d%%.\n", progress);
      } else {
        NalDebugPrint(0x800000, "Can't read rearrangemet progress.\n");
      }
      if (spent >= kBudgetMs) break;
    }
    if (status == NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Flash rearrangement finished successfully.\n");
      (void)_NalFenraReleaseFlashOwnership(Handle);
      return NAL_SUCCESS;
    }
    result = status;
    NalDebugPrint(kFlashMask, "Flash rearrangement failed, %d attempts left.\n", 2 - attempt);
    (void)_NalFenraReleaseFlashOwnership(Handle);
    if (attempt < 2) NalDelayMilliseconds(2000);
  }
  return result;
}

NAL_STATUS _NalFenraSwitchNvmBank(NAL_ADAPTER_HANDLE Handle) {
  NAL_DEBUGFUNC();
  u16 control = 0;
  NAL_STATUS status = NalReadShadowRam16(Handle, 0, &control);
  u8* bank = nullptr;
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Can't read NVM control word from device.\n");
  } else if (!(control & 0x20)) {
    NalDebugPrint(kFlashMask, "Correct NVM bank, we can procede with transition.\n");
  } else {
    NalDebugPrint(kFlashMask, "Switching NVM banks.\n");
    u32 size = 0;
    status = NalGetFlashModuleSize(Handle, kModuleBank, &size);
    if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "Can't read NVM bank size.\n");
    if (status == NAL_SUCCESS) {
      bank = new (std::nothrow) u8[size];
      if (bank == nullptr) {
        NalDebugPrint(kFlashMask, "Can't allocate memory for NVM bank.\n");
        status = NAL_RESOURCE_ALLOCATION_FAILED;
      }
    }
    if (status == NAL_SUCCESS) {
      status = NalReadFlashModule(Handle, kModuleBank, 0, bank, size);
      if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "Can't read NVM bank.\n");
    }
    if (status == NAL_SUCCESS) {
      status = NalUpdateFlashModule(Handle, kModuleBank, bank, size);
      if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "NVM bank update failed.\n");
    }
    if (status == NAL_SUCCESS) {
      status = NalReadShadowRam16(Handle, 0, &control);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "Can't read NVM control word from device.\n");
      } else if (control & 0x20) {
        NalDebugPrint(kFlashMask, "NVM bank, is still incorrect, can't continue transition.\n");
        status = NAL_FLASH_WRITE_FAILED;
      } else {
        NalDebugPrint(kFlashMask, "Correct NVM bank, switching bank succeeded.\n");
      }
    }
  }
  delete[] bank;
  NalDebugPrint(0x10000, "Exiting %s - status 0x%08X\n", __func__, status);
  return status;
}

NAL_STATUS _NalFenraTransitionToFlatNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageBytes,
                                        u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NAL_DEBUGFUNC();
  NAL_STATUS status = NAL_SUCCESS;
  if (_NalFenraIsTransitionFwAvailable(Handle)) {
    NalDebugPrint(kFlashMask, "Transition to flat FW is already loaded.\n");
  } else {
    u32 bank_size = 0;
    status = NalGetFlashModuleSizeFromBuffer(Handle, kModuleBank, Image, ImageBytes, &bank_size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Can't read NVM bank module size from image.\n");
      return status;
    }
    u8 word_index = 0;
    status = NalGetFlashModulePointerOffset(Handle, kModuleBank, &word_index);
    if (status != NAL_SUCCESS) return status;
    u16 pointer = 0;
    if (!ImageWord(Image, ImageBytes, 2u * word_index, &pointer)) {
      NalDebugPrint(kFlashMask, "NVM bank 2 is beyond NVM size.\n");
      return NAL_FLASH_BAD_IMAGE;
    }
    const u64 base = (pointer & 0x8000) ? u64{pointer & 0x7FFFu} << 12 : u64{pointer};
    const u64 offset = base + bank_size;
    if (ImageBytes < offset) {
      NalDebugPrint(kFlashMask, "NVM bank 2 is beyond NVM size.\n");
      return NAL_FLASH_BAD_IMAGE;
    }
    u32 emp_size = 0;
    status = NalGetFlashModuleSize(Handle, kModuleEmp, &emp_size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Can't read EMP image module size.\n");
      return status;
    }
    if (ImageBytes < offset + emp_size) {
      NalDebugPrint(kFlashMask, "NVM bank 2 is beyond NVM size.\n");
      return NAL_FLASH_BAD_IMAGE;
    }
    status = NalUpdateFlashModule(Handle, kModuleEmp, Image + offset, emp_size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Can't write transition FW during transition to flat NVM.\n");
      return status;
    }
  }
  Report(Progress, 5);
  u8 flat = 0;
  status = _NalFenraIsNvmFlat(Handle, &flat, nullptr, 0);
  if (status != NAL_SUCCESS) return status;
  if (flat == 0) {
    status = _NalFenraRearrangeFlash(Handle, 0x20);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Flash rearrangement failed.\n");
      return status;
    }
  }
  Report(Progress, 10);
  status = NalAcquireFlashOwnership(Handle, TRUE);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Can't acquire flash ownership for write.\n");
    return status;
  }
  status = _NalFenraPreserveFieldsInTransitionToFlat(Handle, Flags,
                                                           reinterpret_cast<u16*>(Image),
                                                           ImageBytes / 2);
  if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "Can't create PFA during transition to flat.\n");
  if (status == NAL_SUCCESS) {
    Report(Progress, 15);
    status = _NalFenraWriteFlatFlashImage(Handle, Image, ImageBytes, Flags, Progress);
    if (status != NAL_SUCCESS && status != NAL_POWER_CYCLE_NEEDED && status != NAL_REBOOT_NEEDED) {
      NalDebugPrint(kFlashMask, "Can't write flat NVM during transition to flat.\n");
    } else {
      u32 device_id = 0;
      const NAL_STATUS read = NalReadETrackId(Handle, &device_id);
      if (read != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "Can't read ETrack ID from device.\n");
        status = read;
      } else {
        u16 low = 0;
        u16 high = 0;
        (void)ImageWord(Image, ImageBytes, 90, &low);
        (void)ImageWord(Image, ImageBytes, 92, &high);
        const u32 image_id = u32{high} << 16 | low;
        NalDebugPrint(kFlashMask, "Device Etrack ID %#X, Image Etrack ID %#X.\n", device_id,
                      image_id);
        if (device_id != image_id) {
          NalDebugPrint(kFlashMask,
                        "Device Etrack Id doesn't mach with image ETrack Id - update failed.\n");
          status = NAL_FLASH_WRITE_FAILED;
        }
      }
    }
  }
  (void)NalReleaseFlashOwnership(Handle);
  return status;
}

NAL_STATUS _NalFenraTransitionToStructuredNvm(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                              u32 ImageBytes, u32 Flags,
                                              NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NAL_DEBUGFUNC();
  if (!_NalFenraIsTransitionFwAvailable(Handle)) {
    NalDebugPrint(kFlashMask, "Error. TFW is not loaded, transition can't be completed.\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  u8 flat = 0;
  NAL_STATUS status = _NalFenraIsNvmFlat(Handle, &flat, nullptr, 0);
  if (status != NAL_SUCCESS) return status;
  if (flat == 1) {
    status = _NalFenraRearrangeFlash(Handle, 0x40);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Flash rearrangement failed in transition to structured NVM.\n");
      return status;
    }
  }
  status = _NalFenraPreserveFieldsInTransitionToStructured(
                     Handle, Flags, reinterpret_cast<u16*>(Image), ImageBytes / 2);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Preservation faild in transition to structured NVM.\n");
    return status;
  }
  status = _NalFenraWriteStructuredFlashImage(Handle, Image, ImageBytes, Flags | 0x8000000A,
                                              Progress);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask,
                  "Structured to structured update failed during transition to structured NVM.\n");
  }
  return status;
}

BOOLEAN _NalFenraIsFlashModulePointer(NAL_ADAPTER_HANDLE Handle, u32 FirmwareVersion, u32 Word) {
  NalDebugPrint(0x50000, "Entering %s.\n", __func__);
  static constexpr u8 kFenraB[] = {0x04, 0x05, 0x09, 0x0B, 0x0C, 0x0E, 0x0F,
                                   0x3D, 0x40, 0x42, 0x44, 0x46, 0x4D};
  static constexpr u8 kOthers[] = {0x03, 0x04, 0x05, 0x09, 0x0B, 0x0C, 0x0E,
                                   0x0F, 0x3D, 0x40, 0x42, 0x44, 0x46, 0x4D};
  const bool fenra_b = NalGetMacType(Handle) == NAL_FENRAB;
  if (!fenra_b && (Word == 0x4D || Word == 0x44)) return FirmwareVersion > 0x40016 ? TRUE : FALSE;
  const u8* list = fenra_b ? kFenraB : kOthers;
  const u32 count = fenra_b ? sizeof(kFenraB) : sizeof(kOthers);
  for (u32 i = 0; i < count; i++) {
    if (list[i] == Word) return TRUE;
  }
  return FALSE;
}

// ---- Blank flash ----

namespace {

// One 4 KB flash sector held in memory while bytes of it change.
struct SectorBuffer {
  u8 bytes[NAL_FENRA_FLASH_SECTOR];
  u32 sector = 0xFFFFFFFF;
};

NAL_STATUS WriteSectorBack(NAL_ADAPTER_HANDLE Handle, SectorBuffer* Buffer) {
  if (NalGetMacType(Handle) == NAL_FENRAA) {
    return _NalFenraWriteFlashSector(Handle, Buffer->sector, Buffer->bytes, sizeof(Buffer->bytes));
  }
  return _NalTnhWriteFlashSector(Handle, Buffer->sector, Buffer->bytes, sizeof(Buffer->bytes));
}

NAL_STATUS LoadSector(NAL_ADAPTER_HANDLE Handle, u32 Sector, SectorBuffer* Buffer) {
  u32 size = sizeof(Buffer->bytes);
  const NAL_STATUS status = _NalFenraReadFlashSector(Handle, Sector, Buffer->bytes, &size);
  if (status == NAL_SUCCESS) Buffer->sector = Sector;
  return status;
}

}  // namespace

NAL_STATUS _NalFenraBlankFlashWriteMacAddressByIndex(NAL_ADAPTER_HANDLE Handle, u32 Type,
                                                     u8* Address, u32 Index) {
  NalDebugPrint(0x10000, "Entering %s (MAC Address type: %d)\n", __func__, Type);
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status;
  if (Type == 3 || Type == 5) {
    // The immediate-field ids of the layout: low byte the address kind,
    // high byte index x 10 + (2 - word number).
    const u32 base = Type == 3 ? 0x3C : 0x46;
    for (u32 i = 0; i < 3; i++) {
      const u16 word = static_cast<u16>(Address[2 * i] | Address[2 * i + 1] << 8);
      const u16 id = static_cast<u16>(((Index * 10 + 2 - i) & 0xFF) << 8 | base);
      status = _NalFenraBlankFlashWriteImmediateField(Handle, id, word);
      if (status != NAL_SUCCESS && status != NAL_FEATURE_NOT_SUPPORTED_IN_MODE) return status;
    }
  }
  u32 bank = 0;
  status = _NalFenraBlankFlashGetShadowRamBank(Handle, &bank);
  if (status != NAL_SUCCESS) return status;
  u32 location = 0;
  u32 second = 0;
  status = _NalFenraGetMacAddressOffset(Handle, Type, Index, &location,
                                              Type == 3 ? &second : nullptr, nullptr, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to get MAC address offset\n");
    return status;
  }
  SectorBuffer buffer;
  for (u32 i = 0; i < 6; i++) {
    const u32 offset = (Type == 3 && i >= 4) ? bank + 2 * second + (i - 4)
                                             : bank + 2 * location + i;
    const u32 sector = offset / NAL_FENRA_FLASH_SECTOR;
    if (sector != buffer.sector) {
      if (buffer.sector != 0xFFFFFFFF) {
        status = WriteSectorBack(Handle, &buffer);
        if (status != NAL_SUCCESS) {
          NalDebugPrint(kFlashMask, "ERROR: Failed to replace Flash sector\n");
          return status;
        }
      }
      status = LoadSector(Handle, sector, &buffer);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "ERROR: Failed to read Flash sector\n");
        return status;
      }
    }
    buffer.bytes[offset % NAL_FENRA_FLASH_SECTOR] = Address[i];
  }
  status = WriteSectorBack(Handle, &buffer);
  if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "ERROR: Failed to replace Flash sector\n");
  return status;
}

NAL_STATUS _NalFenraBlankFlashCalculateChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum) {
  if (Checksum == nullptr) return NAL_INVALID_PARAMETER;
  u32 bank = 0;
  u32 vpd = 0;
  u32 alt = 0;
  NAL_STATUS status = _NalFenraBlankFlashGetShadowRamBank(Handle, &bank);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Failed to get Shadow RAM pointer\n");
    return status;
  }
  status = _NalFenraBlankFlashGetSectionPointer(Handle, 9, &vpd);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Failed to get VPD pointer\n");
    return status;
  }
  status = _NalFenraBlankFlashGetSectionPointer(Handle, 18, &alt);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Failed to get PCIe ALT Auto-Load pointer\n");
    return status;
  }
  u16 sum = 0;
  const u32 end = bank + kBankBytes;
  for (u32 o = bank; o < end; o += 2) {
    if (o == bank + 2 * FENRA_SR_SW_CHECKSUM_WORD) continue;
    if (o == vpd || o == alt) {
      o += 1024 - 2;
      continue;
    }
    u16 word = 0;
    status = NalReadFlash16(Handle, o, &word);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Failed to read flash at offset: %x\n", o);
      break;
    }
    sum = static_cast<u16>(sum + word);
  }
  *Checksum = static_cast<u16>(FENRA_SR_SW_CHECKSUM_BASE - sum);
  return status;
}

NAL_STATUS _NalFenraBlankFlashUpdateChecksum(NAL_ADAPTER_HANDLE Handle) {
  u32 bank = 0;
  NAL_STATUS status = _NalFenraBlankFlashGetShadowRamBank(Handle, &bank);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to get ShadowRam pointer\n");
    return status;
  }
  u16 checksum = 0;
  status = _NalFenraBlankFlashCalculateChecksum(Handle, &checksum);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed calculate checksum\n");
    return status;
  }
  const u32 offset = bank + 2 * FENRA_SR_SW_CHECKSUM_WORD;
  SectorBuffer buffer;
  status = LoadSector(Handle, offset / NAL_FENRA_FLASH_SECTOR, &buffer);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to read flash sector\n");
    return status;
  }
  buffer.bytes[offset % NAL_FENRA_FLASH_SECTOR] = static_cast<u8>(checksum);
  buffer.bytes[offset % NAL_FENRA_FLASH_SECTOR + 1] = static_cast<u8>(checksum >> 8);
  status = WriteSectorBack(Handle, &buffer);
  if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "ERROR: Failed to write new checksum\n");
  return status;
}

NAL_STATUS _NalFenraBlankFlashPreserve40GbMacField(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                   u32 ImageWords, u32 Table, u16* Copy,
                                                   u32 CopyWords) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  u32 bank = 0;
  NAL_STATUS status = _NalFenraBlankFlashGetShadowRamBank(Handle, &bank);
  if (status != NAL_SUCCESS) return status;
  auto flash_word = [&](u32 Word, u16* Value) {
    return NalReadFlash16(Handle, bank + 2 * Word, Value);
  };
  // The device side as the shadow RAM routine reads it: base word 0x07,
  // two words per entry.
  u16 base = 0, p = 0, l = 0, count_word = 0;
  status = flash_word(0x07, &base);
  if (status == NAL_SUCCESS) status = flash_word(base + Table, &p);
  if (status == NAL_SUCCESS) status = flash_word(base + Table + 1, &l);
  const u32 device_start = u32{p} + l;
  if (status == NAL_SUCCESS) {
    if (device_start == 0) return NAL_EEPROM_BAD_IMAGE;
    status = flash_word(device_start - 1, &count_word);
  }
  if (status != NAL_SUCCESS) return status;
  const u32 device_count = count_word >> 5;
  const u32 a = 0x07;
  if (a >= ImageWords || u64{Image[a]} + Table + 1 >= ImageWords) return NAL_EEPROM_BAD_IMAGE;
  const u32 image_base = Image[a];
  const u32 image_start = u32{Image[image_base + Table]} + Image[image_base + Table + 1];
  if (image_start == 0 || image_start - 1 >= ImageWords) return NAL_EEPROM_BAD_IMAGE;
  const u32 image_count = Image[image_start - 1] >> 5;
  const u32 n = device_count < image_count ? device_count : image_count;
  const u32 words = 2 * n;
  if (u64{image_start} + words > ImageWords) return NAL_EEPROM_BAD_IMAGE;
  for (u32 i = 0; i < words; i++) {
    u16 value = 0;
    status = flash_word(device_start + i, &value);
    if (status != NAL_SUCCESS) return status;
    Image[image_start + i] = value;
  }
  if (Copy != nullptr && CopyWords >= words) {
    std::memcpy(Copy, Image + image_start, words * sizeof(u16));
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBlankFlashWriteImmediateField(NAL_ADAPTER_HANDLE Handle, u16 Id, u16 Value) {
  NAL_DEBUGFUNC();
  u32 map = 0;
  u16 layout = 0;
  NAL_STATUS status = _NalFenraGetNvmMapVersion(Handle, &map, &layout, nullptr, 0);
  if (status != NAL_SUCCESS) return status;
  if (layout < 0x4000 || NalGetMacType(Handle) != NAL_FENRAB) {
    return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  // The pointer word 0x4E of the valid bank, not always of bank 1.
  u32 bank = 0;
  status = _NalFenraBlankFlashGetShadowRamBank(Handle, &bank);
  u16 pointer = 0;
  if (status == NAL_SUCCESS) status = NalReadFlash16(Handle, bank + 2 * 0x4E, &pointer);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to get Immediate Fiels module offset\n");
    return status;
  }
  if (pointer == 0xFFFF || pointer == 0x7FFF) {
    NalDebugPrint(0x40000, "ERROR: Invalid Immediate Field module pointer\n");
    return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  const u32 module = (pointer & 0x8000) ? u32{pointer & 0x7FFFu} << 12 : bank + 2u * pointer;
  u16 length = 0;
  status = NalReadFlash16(Handle, module, &length);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to get Immediate Fiels module size\n");
    return status;
  }
  const u32 data = module + 2;
  SectorBuffer buffer;
  for (u32 w = 0; w + 1 < length; w += 2) {
    const u32 at = data + 2 * w;
    const u32 sector = at / NAL_FENRA_FLASH_SECTOR;
    if (sector != buffer.sector) {
      status = LoadSector(Handle, sector, &buffer);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "ERROR: Failed to read Flash sector\n");
        return status;
      }
    }
    const u32 in = at % NAL_FENRA_FLASH_SECTOR;
    const u16 id = static_cast<u16>(buffer.bytes[in] | buffer.bytes[in + 1] << 8);
    if (id != Id) continue;
    const u32 value_at = at + 2;
    if (value_at / NAL_FENRA_FLASH_SECTOR != buffer.sector) {
      status = LoadSector(Handle, value_at / NAL_FENRA_FLASH_SECTOR, &buffer);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "ERROR: Failed to read Flash sector\n");
        return status;
      }
    }
    buffer.bytes[value_at % NAL_FENRA_FLASH_SECTOR] = static_cast<u8>(Value);
    buffer.bytes[value_at % NAL_FENRA_FLASH_SECTOR + 1] = static_cast<u8>(Value >> 8);
    status = WriteSectorBack(Handle, &buffer);
    if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "ERROR: Failed to replace Flash sector\n");
    return status;
  }
  return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
}
