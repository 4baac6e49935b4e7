// Harro image validation against the device's signed modules (the header
// fields the caller selects and the security revision against the stored
// minimum or the device's own), the opt-in decision, and raising the stored
// minimum security revisions (PFA submodule 0x130). Every field read from an
// image is bounded by the image and by its module.
#include <cstdio>
#include <cstring>

#include "harro_nvm.h"
#include "harro_i.h"
#include "harro_i_aq.h"
#include "harro_update.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"

namespace {

constexpr NAL_DEBUG_MASK kMask = NAL_DEBUG_FLASH;
constexpr u16 kMinSecRevSubmodule = 0x130;
constexpr u16 kMinSecRevWords = 5;
constexpr u32 kOromHeaderFromEnd = 660;
constexpr u32 kSecRevOffset = 40;
constexpr NAL_FLASH_MODULES kModuleOrom = 7, kModuleNvm = 14;

bool InRecovery(NAL_ADAPTER_HANDLE Handle, const harro_hw* hw) {
  (void)hw;
  return _NalHarroIsInRecoveryMode(Handle) != FALSE;
}

// The device capabilities refreshed under the Tools queue.
NAL_STATUS RefreshCapabilities(NAL_ADAPTER_HANDLE Handle, harro_hw* hw) {
  (void)hw;
  return _NalHarroRefreshCapabilities(Handle);
}

// PFA submodule 0x130 read into a new buffer of its length.
NAL_STATUS ReadMinSecRev(NAL_ADAPTER_HANDLE Handle, u16** Words, u16* Length, u32* Offset) {
  NAL_STATUS status = NalFindPfaSubmoduleOffset(Handle, kMinSecRevSubmodule, nullptr, 0, Offset);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR 0x%X: Could not read TLV offset for ID 0x%X \n", status,
                  kMinSecRevSubmodule);
    return status;
  }
  status = NalGetPfaSubmoduleLength(Handle, kMinSecRevSubmodule, nullptr, 0, Length);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR 0x%X: Could not read TLV size for ID 0x%X \n", status,
                  kMinSecRevSubmodule);
    return status;
  }
  if (*Length < kMinSecRevWords) {
    NalDebugPrint(kMask, "ERROR: Incorrect TlvSize for ID 0x%X\n", kMinSecRevSubmodule);
    return NAL_MIN_SEC_REV_NOT_UPDATED;
  }
  *Words = _NalAllocateZeroed<u16>(*Length);
  if (*Words == nullptr) {
    NalDebugPrint(kMask, "ERROR: Could not allocate memory for TLV ID 0x%X \n",
                  kMinSecRevSubmodule);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  status = NalReadShadowRamBuffer16(Handle, *Offset, *Length, *Words);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR 0x%X: Could not read TLV value for ID 0x%X \n", status,
                  kMinSecRevSubmodule);
  }
  return status;
}

struct Field {
  u8 flag;
  u32 offset;
  u32 width;
  const char* name;        // in "Searching for ... beyond the buffer size"
  const char* read_error;  // null: the security revision
  const char* mismatch;
};
constexpr Field kFields[] = {
    {0x04, 60, 4, "LAD ModuleID", "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
     "ERROR 0x%X: LAD ModuleID for module %d do not match\n"},
    {0x08, 24, 4, "Module Size", "ERROR 0x%X: Could not read Module Size for module %d\n",
     "ERROR 0x%X: Module Size for module %d do not match\n"},
    {0x01, kSecRevOffset, 4, "Security Revision", nullptr, nullptr},
    {0x10, 644, 2, "Device ID", "ERROR 0x%X: Could not read DeviceID for module %d\n",
     "ERROR 0x%X: Device ID for module %d do not match\n"},
    {0x20, 128, 260, "Signing Key", "ERROR 0x%X: Could not read module %d RSA Private Key\n",
     "ERROR 0x%X: RSA Private Key for module %d do not match\n"},
};

}  // namespace

BOOLEAN _NalHarroIsOptInSupported(NAL_ADAPTER_HANDLE Handle) {
  char* text = _NalAllocateZeroed<char>(64);
  bool result = false;
  if (text == nullptr) {
    NalDebugPrint(kMask, "Could not allocate memory for the buffer.");
  } else if (NalGetFirmwareVersionString(Handle, text) != NAL_SUCCESS) {
    NalPrintMessage("Could not get FW version.");
  } else {
    text[63] = '\0';
    unsigned major = 0, minor = 0;
    if (std::sscanf(text, "FW:%u.%u", &major, &minor) == 2) {
      result = major > 2 || (major == 2 && minor >= 1);
    }
  }
  _NalFreeAndClear(text);
  NalDebugPrint(0x880000, "%s return %s \n", __func__, result ? "TRUE" : "FALSE");
  return result ? TRUE : FALSE;
}

NAL_STATUS _NalHarroValidateImageForUpdate(NAL_ADAPTER_HANDLE Handle, u8 Flags, u8* Image,
                                           u32 ImageSize) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr) return NAL_INVALID_PARAMETER;
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  HarroUpdateOwnership own{Handle, hw};
  u16* minimums = nullptr;
  u16 length = 0;
  const NAL_STATUS status = [&]() -> NAL_STATUS {
    const bool opt_in = NalIsOptInSupported(Handle) != FALSE;
    if (!opt_in) {
      NalDebugPrint(kMask, "OPT-IN is not supported\n");
    } else {
      NAL_STATUS step = own.Take();
      if (step != NAL_SUCCESS) return step;
      u32 offset = 0;
      step = ReadMinSecRev(Handle, &minimums, &length, &offset);
      if (step != NAL_SUCCESS) return step;
    }
    for (NAL_FLASH_MODULES module = 0; module <= 26; module++) {
      if (!NalIsFlashModuleSupported(Handle, module) || !NalIsFlashModuleSigned(Handle, module)) {
        continue;
      }
      u8* start = nullptr;
      u32 size = 0;
      NAL_STATUS step = NalGetModuleFromComboImage(Handle, module, Image, ImageSize, &start, &size);
      if (step != NAL_SUCCESS) {
        NalDebugPrint(kMask, "ERROR 0x%X: Cannot get module %d from image\n", step,
                      static_cast<int>(module));
        return step;
      }
      if (module == kModuleOrom && !(Flags & 0x40)) continue;
      // The option ROM's header lies 660 bytes before its end; a module
      // smaller than that has none.
      if (module == kModuleOrom && size < kOromHeaderFromEnd) {
        NalDebugPrint(kMask, "ERROR 0x%X: Cannot get module %d from image\n", NAL_FLASH_BAD_IMAGE,
                      static_cast<int>(module));
        return NAL_FLASH_BAD_IMAGE;
      }
      const u32 header = module == kModuleOrom ? size - kOromHeaderFromEnd : 0;
      const u64 header_in_image = static_cast<u64>(start - Image) + header;
      for (const Field& field : kFields) {
        if (!(Flags & field.flag)) continue;
        // The whole field lies inside the image and inside its module.
        if (header_in_image + field.offset + field.width > ImageSize ||
            u64{header} + field.offset + field.width > size) {
          NalDebugPrint(kMask, "ERROR: Searching for %s beyond the buffer size\n", field.name);
          return NAL_FLASH_BAD_IMAGE;
        }
        const u8* image_field = Image + header_in_image + field.offset;
        u8 device[260] = {};
        if (field.flag != 0x01) {
          step = NalReadFlashModule(Handle, module, header + field.offset, device, field.width);
          if (step != NAL_SUCCESS) {
            NalDebugPrint(kMask, field.read_error, step, static_cast<int>(module));
            return step;
          }
          if (std::memcmp(device, image_field, field.width) != 0) {
            NalDebugPrint(kMask, field.mismatch, NAL_FLASH_BAD_IMAGE, static_cast<int>(module));
            return NAL_FLASH_BAD_IMAGE;
          }
          continue;
        }
        // The security revision against its reference.
        u32 reference = 0;
        const u16 valid_bit = module == kModuleNvm ? 1 : 2;
        const u32 word = module == kModuleNvm ? 1 : 3;
        if (minimums != nullptr && (minimums[0] & valid_bit)) {
          NalDebugPrint(kMask,
                        "Image Security Revision will be compared with MinSecRev as it's valid\n");
          reference = u32{minimums[word]} | u32{minimums[word + 1]} << 16;
        } else {
          step = NalReadFlashModule(Handle, module, header + kSecRevOffset, device, 4);
          if (step != NAL_SUCCESS) {
            NalDebugPrint(kMask, "ERROR 0x%X: Could not read module %d Security Revision\n", step,
                          static_cast<int>(module));
            return step;
          }
          NalDebugPrint(kMask,
                        "Image Security Revision will be compared with Security Revision from "
                        "CSS header\n");
          reference = _NalHarroUpdateLe32(device);
        }
        const u32 revision = _NalHarroUpdateLe32(image_field);
        if (InRecovery(Handle, hw)) {
          // A lower revision is a failed security check in recovery mode too.
          if (revision < reference) {
            NalDebugPrint(kMask,
                          "Image Security Revision - %d is lower than Security Revision on "
                          "device - %d \n",
                          static_cast<int>(revision), static_cast<int>(reference));
            NalDebugPrint(kMask,
                          "ERROR 0x%X: Module %d has Security Revision lower than on device\n",
                          NAL_LOWER_SECURITY_REVISION, static_cast<int>(module));
            return NAL_LOWER_SECURITY_REVISION;
          }
          continue;
        }
        own.Give();
        step = RefreshCapabilities(Handle, hw);
        if (step != NAL_SUCCESS) return step;
        step = own.Take();
        if (step != NAL_SUCCESS) {
          NalDebugPrint(kMask, "ERROR: Failed to acquire flash ownership\n");
          return step;
        }
        const bool disabled = hw->dev_caps.common_cap.sec_rev_disabled != 0;
        if (!disabled && revision < reference) {
          NalDebugPrint(kMask, "ERROR 0x%X: Module %d has Security Revision lower than on device\n",
                        NAL_LOWER_SECURITY_REVISION, static_cast<int>(module));
          return NAL_LOWER_SECURITY_REVISION;
        }
        NalDebugPrint(kMask,
                      disabled ? "FW disables sec_rev check\n" : "FW enables sec_rev check\n");
      }
    }
    return NAL_SUCCESS;
  }();
  own.Give();
  _NalFreeAndClear(minimums);
  return status;
}

NAL_STATUS _NalHarroValidateImageForUpdate(NAL_ADAPTER_HANDLE Handle, u32 Flags, u8* Image,
                                           u32 ImageSize) {
  return _NalHarroValidateImageForUpdate(Handle, static_cast<u8>(Flags), Image, ImageSize);
}

NAL_STATUS _NalHarroUpdateMinimalSecurityRevision(NAL_ADAPTER_HANDLE Handle, u32 MaskLow,
                                                  u32 MaskHigh) {
  harro_hw* hw = _NalHarroUpdateHw(Handle);
  if (hw == nullptr) return NAL_INVALID_PARAMETER;
  constexpr u32 kSupported = 1u << kModuleOrom | 1u << kModuleNvm;
  if (MaskHigh != 0 || (MaskLow & ~kSupported) != 0) {
    NalDebugPrint(kMask, "Modules passed to function as an argument are not supported \n");
    return NAL_INVALID_PARAMETER;
  }
  if (MaskLow == 0) {
    NalDebugPrint(kMask, "Any of supported modules weren't passed to function as an argument\n");
    return NAL_INVALID_PARAMETER;
  }
  NAL_STATUS status = _NalHarroUpdateTakeToolsAq(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR: Could not acquire Tools Q \n");
    return status;
  }
  HarroUpdateOwnership own{Handle, hw};
  u16* words = nullptr;
  status = [&]() -> NAL_STATUS {
    NAL_STATUS step = own.Take();
    if (step != NAL_SUCCESS) return step;
    u16 length = 0;
    u32 offset = 0;
    step = ReadMinSecRev(Handle, &words, &length, &offset);
    if (step != NAL_SUCCESS) return step;
    bool changed = false;
    auto Raise = [&](NAL_FLASH_MODULES module, u32 header, u16 bit, u32 word) -> NAL_STATUS {
      u8 raw[4] = {};
      const NAL_STATUS read = NalReadFlashModule(Handle, module, header + kSecRevOffset, raw, 4);
      if (read != NAL_SUCCESS) {
        NalDebugPrint(kMask, "ERROR 0x%X: Could not read module %d Security Revision\n", read,
                      static_cast<int>(module));
        return read;
      }
      const u32 revision = _NalHarroUpdateLe32(raw);
      const u32 minimum = u32{words[word]} | u32{words[word + 1]} << 16;
      if (revision >= minimum) {
        NalDebugPrint(kMask, "MinSecRev will be updated for module %d\n", static_cast<int>(module));
        words[0] = static_cast<u16>(words[0] | bit);
        words[word] = static_cast<u16>(revision);
        words[word + 1] = static_cast<u16>(revision >> 16);
        changed = true;
      }
      return NAL_SUCCESS;
    };
    if (MaskLow & (1u << kModuleNvm)) {
      step = Raise(kModuleNvm, 0, 1, 1);
      if (step != NAL_SUCCESS) return step;
    }
    if (MaskLow & (1u << kModuleOrom)) {
      u32 size = 0;
      step = NalGetFlashModuleSize(Handle, kModuleOrom, &size);
      if (step == NAL_SUCCESS && size < kOromHeaderFromEnd) step = NAL_FLASH_BAD_IMAGE;
      if (step != NAL_SUCCESS) {
        NalDebugPrint(kMask, "ERROR 0x%X: Could not read module %d size\n", step, 7);
        return step;
      }
      step = Raise(kModuleOrom, size - kOromHeaderFromEnd, 2, 3);
      if (step != NAL_SUCCESS) return step;
    }
    if (!changed) {
      NalDebugPrint(kMask, "Sec Rev won't be updated for any module\n");
      return NAL_MIN_SEC_REV_NOT_UPDATED;
    }
    const harro_status written =
        harro_aq_update_nvm(hw, kMinSecRevSubmodule, 2, static_cast<u16>(2 * u32{length}), words,
                            false, true, 0, nullptr);
    if (written != HARRO_SUCCESS) {
      NalDebugPrint(
          kMask, "Admin Queue command failed: %s (%s)\n",
          harro_status_text(written),
          harro_aq_error_text(hw->adminq.sq_last_status));
      return NAL_AQ_COMMAND_FAILED;
    }
    step = NalUpdateShadowRamSwChecksum(Handle);
    if (step != NAL_SUCCESS) NalDebugPrint(kMask, "ERROR: Failed to update checksum \n");
    return step;
  }();
  _NalFreeAndClear(words);
  own.Give();
  _NalHarroUpdateGiveToolsAq(Handle);
  NalDebugPrint(kMask, "Releasing Tools Q\n");
  return status;
}
