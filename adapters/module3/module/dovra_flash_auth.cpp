// DovraD and later: the check of a combined image's signed modules against
// the running ones before the image is written, and the firmware's side of
// a module update (authentication of the module written into the
// provisioning area, firmware activation, the update-behaviour query).
#include <cstring>

#include "dovra_flash.h"
#include "dovra_hic.h"
#include "dovra_i_secrev.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kEntryMask = 0x10000;
constexpr u32 kErrorMask = 0x80000;

// Fields of a signed module's header (little-endian).
constexpr u32 kHeaderBytes = 0x294;
constexpr u32 kModuleSizeField = 0x18;
constexpr u32 kSecurityRevisionField = 0x28;
constexpr u32 kLadIdField = 0x3C;
constexpr u32 kKeyField = 0x80;
constexpr u32 kKeyBytes = 0x104;
constexpr u32 kDeviceIdField = 0x284;

constexpr NAL_FLASH_MODULES kBank = 0;
constexpr NAL_FLASH_MODULES kFirstModule = 1;
constexpr NAL_FLASH_MODULES kLastModule = 26;
constexpr NAL_FLASH_MODULES kModule21 = 21;
constexpr NAL_FLASH_MODULES kProvisioningArea = 29;

constexpr u8 kCmdAuthenticate = 0x34, kCmdActivate = 0x38, kCmdUpdateBehavior = 0x39;
constexpr u32 kAuthTimeoutMs = 5000;
constexpr u8 kFwStatusOk = 1;
constexpr u8 kBehaviorAllowsOlder = 3;
constexpr u32 kUpdateCounter = 0x15F40;
constexpr u32 kCounterPolls = 200;

u32 Le32(const u8* Bytes) {
  u32 value = 0;
  std::memcpy(&value, Bytes, sizeof(value));
  return value;
}

// The provisioning area's size word in the device against the same word
// of the image's bank A.
NAL_STATUS CheckProvisioningSize(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes) {
  u8* bank = nullptr;
  u32 bank_bytes = 0;
  NAL_STATUS status = NalGetModuleFromComboImage(Handle, kBank, Image, Bytes, &bank, &bank_bytes);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, "ERROR 0x%X: Cannot get module %d from image\n", status, kBank);
    return status;
  }
  u8 pointer = 0;
  status = NalGetFlashModulePointerOffset(Handle, kProvisioningArea, &pointer);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, "ERROR 0x%X: Cannot get FPA module %d pointer offset\n", status,
                  kProvisioningArea);
    return status;
  }
  const u32 word = pointer + 1u;
  u16 device_size = 0;
  status = NalReadShadowRam16(Handle, word, &device_size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, "ERROR 0x%X: Cannot get FPA module %d size\n", status,
                  kProvisioningArea);
    return status;
  }
  if (2 * word + 2 > Bytes ||
      static_cast<u16>(Image[2 * word] | Image[2 * word + 1] << 8) != device_size) {
    NalDebugPrint(kErrorMask, "ERROR 0x%X: FPA Module %d size mismatch\n", NAL_FLASH_BAD_IMAGE,
                  kProvisioningArea);
    return NAL_FLASH_BAD_IMAGE;
  }
  return NAL_SUCCESS;
}

// One header field of the image's module against the device's.
NAL_STATUS CompareField(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, const u8* Field,
                        u32 Offset, u32 Width, const char* ReadError, const char* Mismatch) {
  u8 device[kKeyBytes] = {};
  const NAL_STATUS status = NalReadFlashModule(Handle, Module, Offset, device, Width);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, ReadError, status, Module);
    return status;
  }
  if (std::memcmp(device, Field, Width) != 0) {
    NalDebugPrint(kErrorMask, Mismatch, NAL_FLASH_BAD_IMAGE, Module);
    return NAL_FLASH_BAD_IMAGE;
  }
  return NAL_SUCCESS;
}

// The image's revision against the running one: the NVM's minimal revision
// when the firmware has opted in, else the running module's header.
NAL_STATUS CheckSecurityRevision(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                 const u8* Header, u32 HeaderOffset) {
  u32 running = 0;
  if (NalIsOptInSupported(Handle)) {
    const NAL_STATUS status = _NalDovraDGetMinimalSecurityRevision(Handle, Module, 0, &running);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kErrorMask, "ERROR 0x%X: Could not read module %d Minimal Security Revision\n",
                    status, Module);
      return status;
    }
  } else {
    u8 bytes[4] = {};
    const NAL_STATUS status =
        NalReadFlashModule(Handle, Module, HeaderOffset + kSecurityRevisionField, bytes, 4);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kErrorMask, "ERROR 0x%X: Could not read module %d Security Revision\n", status,
                    Module);
      return status;
    }
    running = Le32(bytes);
  }
  const u8 behavior = _NalDovraDReadUpdateBehavior(Handle);
  if (Le32(Header + kSecurityRevisionField) < running && behavior != kBehaviorAllowsOlder) {
    NalDebugPrint(kErrorMask,
                  "ERROR 0x%X: Module %d has Security Revision lower than one in running NVM\n",
                  NAL_LOWER_SECURITY_REVISION, Module);
    return NAL_LOWER_SECURITY_REVISION;
  }
  return NAL_SUCCESS;
}

}  // namespace

NAL_STATUS _NalDovraDValidateImageForUpdate(NAL_ADAPTER_HANDLE Handle, u32 Checks, u8* Image,
                                            u32 Bytes) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalDovraDValidateImageForUpdate");
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  if (Checks & NAL_DOVRA_CHECK_PROVISIONING_SIZE) {
    status = CheckProvisioningSize(Handle, Image, Bytes);
    if (status != NAL_SUCCESS) return status;
  }
  for (NAL_FLASH_MODULES module = kFirstModule; module <= kLastModule; module++) {
    if (!NalIsFlashModuleSupported(Handle, module) || !NalIsFlashModuleSigned(Handle, module))
      continue;
    u8* start = nullptr;
    u32 size = 0;
    status = NalGetModuleFromComboImage(Handle, module, Image, Bytes, &start, &size);
    if (status == NAL_FLASH_REGION_EMPTY) continue;
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kErrorMask, "ERROR 0x%X: Cannot get module %d from image\n", status, module);
      return status;
    }
    if (module == kModule21) continue;
    // The option ROM carries its header at its end.
    if (size < kHeaderBytes) {
      NalDebugPrint(kErrorMask, "ERROR 0x%X: Cannot get module %d from image\n",
                    NAL_FLASH_BAD_IMAGE, module);
      return NAL_FLASH_BAD_IMAGE;
    }
    const u32 h = module == NAL_DOVRA_MODULE_OPTION_ROM ? size - kHeaderBytes : 0;
    const u8* header = start + h;
    if (Checks & NAL_DOVRA_CHECK_LAD_ID) {
      status = CompareField(Handle, module, header + kLadIdField, h + kLadIdField, 4,
                            "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
                            "ERROR 0x%X: LAD ModuleID for module %d do not match\n");
      if (status != NAL_SUCCESS) return status;
    }
    if (Checks & NAL_DOVRA_CHECK_MODULE_SIZE) {
      status = CompareField(Handle, module, header + kModuleSizeField, h + kModuleSizeField, 4,
                            "ERROR 0x%X: Could not read Module Size for module %d\n",
                            "ERROR 0x%X: Module Size for module %d do not match\n");
      if (status != NAL_SUCCESS) return status;
    }
    if (Checks & NAL_DOVRA_CHECK_SECURITY_REVISION) {
      status = CheckSecurityRevision(Handle, module, header, h);
      if (status != NAL_SUCCESS) return status;
    }
    if (Checks & NAL_DOVRA_CHECK_DEVICE_ID) {
      status = CompareField(Handle, module, header + kDeviceIdField, h + kDeviceIdField, 2,
                            "ERROR 0x%X: Could not read DeviceID for module %d\n",
                            "ERROR 0x%X: Device ID for module %d do not match\n");
      if (status != NAL_SUCCESS) return status;
    }
    if (Checks & NAL_DOVRA_CHECK_KEY) {
      status = CompareField(Handle, module, header + kKeyField, h + kKeyField, kKeyBytes,
                            "ERROR 0x%X: Could not read module %d RSA Private Key\n",
                            "ERROR 0x%X: RSA Private Key for module %d do not match\n");
      if (status != NAL_SUCCESS) return status;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraDAuthenticateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  NAL_STATUS status = NalAcquireFlashOwnership(Handle, TRUE);
  if (status != NAL_SUCCESS) return status;
  const u8 id = _NalDovraGetFlashModuleHostInterfaceId(Module);
  alignas(4) u8 request[8] = {kCmdAuthenticate, 0x00, 0x01, 0xFF, id, 0, 0, 0};
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  const s32 sent = dovra_host_interface_command(hw, reinterpret_cast<u32*>(request),
                                                sizeof(request), kAuthTimeoutMs, TRUE);
  NalReleaseFlashOwnership(Handle);
  if (sent != 0 || request[2] != kFwStatusOk) {
    NalDebugPrint(kErrorMask, "Error authenticating module 0x%02x\n", id);
    return NAL_FLASH_AUTHENTICATION_FAILED;
  }
  if (Module != NAL_DOVRA_MODULE_FIRMWARE) return NAL_SUCCESS;

  // The firmware counts the firmware modules it has taken; a change of the
  // count (not a greater value, the counter wraps) says the new one runs.
  const u32 before = NalReadMacRegister32Value(Handle, kUpdateCounter);
  alignas(4) u8 activate[4] = {kCmdActivate, 0x00, 0x00, 0xFF};
  if (dovra_host_interface_command(hw, reinterpret_cast<u32*>(activate), sizeof(activate), 0,
                                   FALSE) != 0)
    return NAL_FLASH_AUTHENTICATION_FAILED;
  for (u32 poll = 0; poll < kCounterPolls; poll++) {
    NalDelayMilliseconds(1);
    if (NalReadMacRegister32Value(Handle, kUpdateCounter) != before) {
      NalDebugPrint(kErrorMask, "Succesfully applied FW update\n");
      NalDelayMilliseconds(1000);
      return NAL_SUCCESS;
    }
  }
  return NAL_FIRMWARE_AUTHENTICATION_TIMEOUT;
}

u8 _NalDovraDReadUpdateBehavior(NAL_ADAPTER_HANDLE Handle) {
  alignas(4) u8 request[8] = {kCmdUpdateBehavior, 0x00, 0x00, 0xFF, 0, 0, 0, 0};
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  u8 status = 0;
  if (dovra_host_interface_command(hw, reinterpret_cast<u32*>(request), sizeof(request),
                                   kAuthTimeoutMs, TRUE) != 0 ||
      dovra_get_hi_status(hw, &status) != 0) {
    NalDebugPrint(kErrorMask, "Unable to read Update Behavior 0x%02x\n", status);
    return 1;
  }
  return request[4];
}
