// PHY control and firmware operations beyond the common shape: entry lines,
// the outcome lines of the firmware-information reads, the host-interface
// command checks, and the I/O-window test made while an adapter opens.
#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"

namespace {

constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kFailureMask = 0x810000;

// The status of a firmware-information read, with its outcome line.
NAL_STATUS LogFirmwareRead(NAL_STATUS Status, const char* Success, const char* What) {
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kEntryMask, "%s", Success);
  } else {
    NalDebugPrint(kFailureMask, "%s read failed with status code %d: %s\n", What,
                  static_cast<int>(Status), NalGetStatusCodeDescription(Status));
  }
  return Status;
}

// The handle check, the NULL check of the output and the slot call of a
// firmware-information read, then its outcome line.
template <typename Out, typename Slot>
NAL_STATUS FirmwareRead(NAL_ADAPTER_HANDLE Handle, Out* Output, Slot NAL_ADAPTER_INTERFACE::*Member,
                        const char* Success, const char* What) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Output == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const Slot Function = NalSlots(Handle).*Member;
  return LogFirmwareRead(Function != nullptr ? Function(Handle, Output) : NAL_NOT_IMPLEMENTED,
                         Success, What);
}

// The mPHY operations print one entry line before their handle check.
template <typename Slot>
NAL_STATUS MphyOperation(NAL_ADAPTER_HANDLE Handle, Slot NAL_ADAPTER_INTERFACE::*Member) {
  NalDebugPrint(kEntryMask, "Enter NalSetMphyGbeMode function\n");
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_PARAMETER;
  }
  const Slot Function = NalSlots(Handle).*Member;
  return Function != nullptr ? Function(Handle) : NAL_NOT_IMPLEMENTED;
}

}  // namespace

// ---- PHY control ----

NAL_STATUS NalReadThermalData(NAL_ADAPTER_HANDLE Handle, NAL_THERMAL_SENSOR_DATA* Data) {
  NalDebugPrint(kEntryMask, "Enter NalReadThermalData function\n");
  if (!NAL_HANDLE_VALID(Handle) || Data == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).ReadThermalData;
  return Slot != nullptr ? Slot(Handle, Data) : NAL_NOT_IMPLEMENTED;
}

BOOLEAN NalIsPciIoCsrAccessAllowed(NAL_ADAPTER_HANDLE Handle) {
  if (Handle == nullptr) {
    return FALSE;
  }
  const auto Slot = NalSlots(Handle).IsPciIoCsrAccessAllowed;
  return Slot != nullptr ? Slot(Handle) : FALSE;
}

NAL_STATUS NalApplyMphyNvmSettings(NAL_ADAPTER_HANDLE Handle) {
  return MphyOperation(Handle, &NAL_ADAPTER_INTERFACE::ApplyMphyNvmSettings);
}

NAL_STATUS NalApplyMphyGbeSettings(NAL_ADAPTER_HANDLE Handle) {
  return MphyOperation(Handle, &NAL_ADAPTER_INTERFACE::ApplyMphyGbeSettings);
}

NAL_STATUS NalSetMphyGbeMode(NAL_ADAPTER_HANDLE Handle) {
  return MphyOperation(Handle, &NAL_ADAPTER_INTERFACE::SetMphyGbeMode);
}

// ---- Firmware information ----

NAL_STATUS NalGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer) {
  return FirmwareRead(Handle, Buffer, &NAL_ADAPTER_INTERFACE::GetFirmwareVersionString,
                      "Firmware version read successfully\n", "Firmware version");
}

NAL_STATUS NalGetFirmwareStatus(NAL_ADAPTER_HANDLE Handle, u32* Status) {
  return FirmwareRead(Handle, Status, &NAL_ADAPTER_INTERFACE::GetFirmwareStatus,
                      "Firmware status read successfully.\n", "Firmware status");
}

NAL_STATUS NalGetFirmwareRecoveryMode(NAL_ADAPTER_HANDLE Handle, u32* Mode) {
  return FirmwareRead(Handle, Mode, &NAL_ADAPTER_INTERFACE::GetFirmwareRecoveryMode,
                      "Firmware recovery mode read successfully.\n", "Firmware recovery mode");
}

NAL_STATUS NalGetFirmwareLockdownSupport(NAL_ADAPTER_HANDLE Handle, u8* Supported) {
  return FirmwareRead(Handle, Supported, &NAL_ADAPTER_INTERFACE::GetFirmwareLockdownSupport,
                      "Firmware lockdown support read successfully.\n",
                      "Firmware lockdown support");
}

NAL_STATUS NalGetFirmwareLockdownStatus(NAL_ADAPTER_HANDLE Handle, u8* Status) {
  return FirmwareRead(Handle, Status, &NAL_ADAPTER_INTERFACE::GetFirmwareLockdownStatus,
                      "Firmware lockdown status read successfully.\n", "Firmware lockdown status");
}

// ---- Host-interface command ----

NAL_STATUS NalSendHostInterfaceCmd(NAL_ADAPTER_HANDLE Handle, u32* Buffer, u32 Length) {
  NalDebugPrint(kEntryMask, "Enter NalSendHostInterfaceCmd function\n");
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Buffer == nullptr || Length == 0 || Length % sizeof(u32) != 0) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).SendHostInterfaceCmd;
  return Slot != nullptr ? Slot(Handle, Buffer, Length) : NAL_NOT_IMPLEMENTED;
}
