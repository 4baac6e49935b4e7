// DovraD and later: the minimal security revision the NVM keeps for each
// signed module, the firmware's minimal-revision opt-in and update
// commands, and the module's host-interface command pass-through.
#include "dovra_i_secrev.h"

#include "dovra_eeprom.h"
#include "dovra_hic.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalprivate.h"

namespace {

constexpr u32 kEntryMask = 0x10000;
constexpr u32 kErrorMask = 0x80000;
constexpr u32 kHicTimeoutMs = 500;
constexpr u8 kCmdUpdateMinimalRevision = 0x3B;
constexpr u8 kCmdOptIn = 0x3C;
constexpr u8 kFwStatusOk = 1;

// The low and high NVM word of a signed module's minimal revision.
struct RevisionWords {
  u32 module;
  u16 low;
  u16 high;
};
constexpr RevisionWords kRevisionWords[] = {
    {NAL_DOVRA_MODULE_OPTION_ROM, 0x48, 0x49},
    {NAL_DOVRA_MODULE_PHY_FIRMWARE, 0x46, 0x47},
    {NAL_DOVRA_MODULE_FIRMWARE, 0x4A, 0x4B},
};

// A firmware command sent with its reply read back into the buffer: the
// reply must echo the command byte (0) and carry status 1 (byte 2). False
// after the failure is printed for Caller.
bool FirmwareCommand(NAL_ADAPTER_HANDLE Handle, const char* Caller, u8* Buffer, u32 Length) {
  const u8 command = Buffer[0];
  const s32 result = dovra_host_interface_command(
      _NalDovraGetHw(Handle), reinterpret_cast<u32*>(Buffer), Length, kHicTimeoutMs, TRUE);
  if (result != 0) {
    NalDebugPrint(kErrorMask, "%s command sending failure: 0x%x \n", Caller,
                  static_cast<u32>(result));
    return false;
  }
  if (Buffer[0] != command) {
    NalDebugPrint(kErrorMask, "%s FW returned bad command: 0x%x \n", Caller, Buffer[0]);
    return false;
  }
  if (Buffer[2] != kFwStatusOk) {
    NalDebugPrint(kErrorMask, "%s FW return status: 0x%x \n", Caller, Buffer[2]);
    return false;
  }
  return true;
}

}  // namespace

NAL_STATUS _NalDovraDGetMinimalSecurityRevision(NAL_ADAPTER_HANDLE Handle,
                                                NAL_FLASH_MODULES Module, u32 /*Unused*/,
                                                u32* Revision) {
  if (Revision == nullptr) return NAL_INVALID_PARAMETER;
  const RevisionWords* words = nullptr;
  if (NalIsFlashModuleSupported(Handle, Module) && NalIsFlashModuleSigned(Handle, Module)) {
    for (const RevisionWords& w : kRevisionWords)
      if (w.module == static_cast<u32>(Module)) words = &w;
  } else {
    NalDebugPrint(kErrorMask, "ERROR: Failed to get minimal valid revision, wrong module.\n");
  }
  u16 low = 0;
  u16 high = 0;
  if (words == nullptr || NalReadShadowRam16(Handle, words->low, &low) != NAL_SUCCESS ||
      NalReadShadowRam16(Handle, words->high, &high) != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, "ERROR: Failed to get minimal rollback version \n");
    return NAL_EEPROM_READ_FAILED;
  }
  *Revision = static_cast<u32>(high) << 16 | low;
  return NAL_SUCCESS;
}

BOOLEAN _NalDovraDIsOptInSupported(NAL_ADAPTER_HANDLE Handle) {
  static constexpr const char* kName = "_NalDovraDIsOptInSupported";
  NalDebugPrint(kEntryMask, "Entering %s\n", kName);
  alignas(4) u8 buffer[8] = {kCmdOptIn, 0x00, 0x00, 0xFF, 0, 0, 0, 0};
  const BOOLEAN supported =
      FirmwareCommand(Handle, kName, buffer, sizeof(buffer)) && (buffer[4] & 0x1) ? TRUE : FALSE;
  NalDebugPrint(kEntryMask, "%s return %s \n", kName, supported ? "TRUE" : "FALSE");
  return supported;
}

NAL_STATUS _NalDovraDUpdateMinimalSecurityRevision(NAL_ADAPTER_HANDLE Handle, u32 FirstModules,
                                                   u32 SecondModules) {
  static constexpr const char* kName = "_NalDovraDUpdateMinimalSecurityRevision";
  NalDebugPrint(kEntryMask, "Entering %s\n", kName);
  const u64 mask = static_cast<u64>(SecondModules) << 32 | FirstModules;
  NAL_STATUS status = NAL_SUCCESS;
  if ((mask & ~NAL_DOVRA_SECURITY_REVISION_MODULES) != 0) {
    NalDebugPrint(kErrorMask, "Modules passed to function as an argument are not supported \n");
    status = NAL_INVALID_PARAMETER;
  } else if (mask != NAL_DOVRA_SECURITY_REVISION_MODULES) {
    NalDebugPrint(kErrorMask, "No all supported Modules are selected \n");
    status = NAL_NOT_IMPLEMENTED;
  } else {
    alignas(4) u8 buffer[12] = {kCmdUpdateMinimalRevision, 0x08, 0x00, 0xFF};
    if (!FirmwareCommand(Handle, kName, buffer, sizeof(buffer))) {
      status = NAL_HOST_IF_SEND_FAILED;
    } else if (const s32 result = dovra_update_eeprom_checksum(_NalDovraGetHw(Handle));
               result != 0) {
      NalDebugPrint(kErrorMask, "%s Failed to update checksum: 0x%x \n", kName,
                    static_cast<u32>(result));
      status = NAL_EEPROM_WRITE_FAILED;
    }
  }
  if (status != NAL_SUCCESS)
    NalDebugPrint(kErrorMask, "%s return error: %s \n", kName, NalGetStatusCodeDescription(status));
  return status;
}

NAL_STATUS _NalDovraSendHostInterfaceCmd(NAL_ADAPTER_HANDLE Handle, u32* Buffer, u32 Length) {
  const s32 result =
      dovra_host_interface_command(_NalDovraGetHw(Handle), Buffer, Length, kHicTimeoutMs, FALSE);
  NAL_STATUS status = NAL_SUCCESS;
  if (result == DOVRA_ERR_INVALID_ARGUMENT) {
    status = NAL_INVALID_PARAMETER;
  } else if (result != 0) {
    status = NAL_HOST_IF_SEND_FAILED;
  }
  if (status != NAL_SUCCESS)
    NalDebugPrint(kErrorMask, "Host Interface command sending failure: %s\n",
                  NalGetStatusCodeDescription(status));
  return status;
}

NAL_DOVRA_INSTALLER(_NalDovraInstallSecurityRevisionOperations) {
  (void)InitFlags;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  Ops.WriteMacAddressToImage = _NalDovraGetMacAddressByKind;
  Ops.IsNvmModuleIdSupported = _NalDovraIsNvmModuleIdSupported;
  Ops.GetNvmImageType = _NalDovraGetNvmImageType;
  Ops.MapAndIdFlash = _NalDovraForceAccessToFlashByRegisters;
  if (mac < NAL_DOVRAD || mac == NAL_DOVRA_VF) return;
  Ops.SendHostInterfaceCmd = _NalDovraSendHostInterfaceCmd;
  Ops.IsOptInSupported = _NalDovraDIsOptInSupported;
  Ops.UpdateMinimalSecurityRevision = _NalDovraDUpdateMinimalSecurityRevision;
  if (mac != NAL_DOVRAF) return;
  Ops.WriteNvmConfiguration = _NalDovraWriteNvmConfigurationPlain;
  Ops.WriteNvmConfigurationEx = _NalDovraWriteNvmConfigurationEx;
  _NalSetPrivateSlot(Adapter, NAL_PRIV_PRESERVE_FEATURE_CONFIG, _NalDovraPreserveFeatureConfig);
}
