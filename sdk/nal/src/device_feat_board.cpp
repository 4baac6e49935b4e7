// Board services whose slots are typed by their own group: the bypass
// controller's six operations, the silicon identification record and the
// MSI-X cause mask.
#include <cstring>

#include "device_ops_i.h"
#include "nalapi_feat.h"

namespace {

template <typename Func, typename... Args>
NAL_STATUS CallSlot(NAL_ADAPTER_HANDLE Handle, NAL_ANY_FUNC NAL_ADAPTER_INTERFACE::*Member,
                    Args... args) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = reinterpret_cast<Func>(NalSlots(Handle).*Member);
  return Slot != nullptr ? Slot(Handle, args...) : NAL_NOT_IMPLEMENTED;
}

}  // namespace

NAL_STATUS NalSetBypassEventAction(NAL_ADAPTER_HANDLE Handle, u32 Event, u32 Action) {
  return CallSlot<NAL_STATUS (*)(NAL_ADAPTER_HANDLE, u32, u32)>(
      Handle, &NAL_ADAPTER_INTERFACE::DovraBypass341, Event, Action);
}

NAL_STATUS NalSetBypassWatchdogTimeout(NAL_ADAPTER_HANDLE Handle, u32 Code) {
  return CallSlot<NAL_STATUS (*)(NAL_ADAPTER_HANDLE, u32)>(
      Handle, &NAL_ADAPTER_INTERFACE::DovraBypass342, Code);
}

NAL_STATUS NalEnableBypassWatchdog(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return CallSlot<NAL_STATUS (*)(NAL_ADAPTER_HANDLE, BOOLEAN)>(
      Handle, &NAL_ADAPTER_INTERFACE::DovraBypass343, Enable);
}

NAL_STATUS NalGetBypassEventAction(NAL_ADAPTER_HANDLE Handle, u32 Event, u32* Action) {
  if (Action == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  return CallSlot<NAL_STATUS (*)(NAL_ADAPTER_HANDLE, u32, u32*)>(
      Handle, &NAL_ADAPTER_INTERFACE::DovraBypass344, Event, Action);
}

NAL_STATUS NalGetBypassWatchdog(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Enabled, u32* Timeout) {
  if (Enabled == nullptr || Timeout == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  return CallSlot<NAL_STATUS (*)(NAL_ADAPTER_HANDLE, BOOLEAN*, u32*)>(
      Handle, &NAL_ADAPTER_INTERFACE::DovraBypass345, Enabled, Timeout);
}

NAL_STATUS NalClearBypassLog(NAL_ADAPTER_HANDLE Handle) {
  return CallSlot<NAL_STATUS (*)(NAL_ADAPTER_HANDLE)>(Handle,
                                                      &NAL_ADAPTER_INTERFACE::DovraBypass346);
}

NAL_STATUS NalGetSiliconInfo(NAL_ADAPTER_HANDLE Handle, NAL_SILICON_INFO* Info) {
  if (Info == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  std::memset(Info, 0, sizeof(*Info));
  return CallSlot<NAL_STATUS (*)(NAL_ADAPTER_HANDLE, NAL_SILICON_INFO*)>(
      Handle, &NAL_ADAPTER_INTERFACE::GetSiliconInfo, Info);
}

u32 NalGetMsixCauseMask(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return 0;
  }
  const auto Slot = reinterpret_cast<u32 (*)(NAL_ADAPTER_HANDLE)>(NalSlots(Handle).GetMsixCauseMask);
  return Slot != nullptr ? Slot(Handle) : 0;
}
