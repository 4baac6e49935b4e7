// The Cirra module's link operations: reset with flow control or loopback,
// link state and settings, capabilities, the change check and the pause
// time.
#include <cstring>

#include "cirra_txrx.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"

namespace {

constexpr u32 kDebugLink = 0x1000;
constexpr u32 kDebugLinkState = 0x2000;
constexpr u32 kDebugHwCode = 0x44;
constexpr u32 kSpeed10G = 0x80;
constexpr u32 kModeNone = 0xFF;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

u32 LoopbackFromControl(struct cirr_hw* hw) {
  return (cirr_read_reg(hw, CIRR_CTRL) & CIRR_CTRL_MAC_LOOPBACK) ? CIRR_LBM_MAC : CIRR_LBM_NONE;
}

// Runs a hardware-code call with its messages switched on while link
// messages are.
template <typename Call>
BOOLEAN WithHwMessages(Call call) {
  u32 depth = 0;
  const bool pushed = NalPushDebugPrintMask(kDebugLink, kDebugHwCode, &depth, TRUE) == NAL_SUCCESS;
  const BOOLEAN result = call();
  if (pushed) NalPopDebugPrintMask(kDebugLink, depth);
  return result;
}

}  // namespace

NAL_STATUS NalCirraResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                             NAL_LINK_STATE* State) {
  NalDebugPrint(0x11000, "Entering NalCirraResetLink ....\n");
  NAL_STATUS status = NAL_INVALID_ADAPTER_HANDLE;
  if (!_NalIsHandleValid(Handle)) return status;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  struct cirr_hw* hw = NalCirraHw(Handle);
  u32 mode = kModeNone;
  if (Settings != nullptr) {
    hw->fc = Settings->AutoNegAdvertisedFlowControl;
    mode = Settings->LoopbackMode;
    std::memcpy(&adapter->LinkSettings, Settings, sizeof(NAL_LINK_SETTINGS));
  }
  if (mode == CIRR_LBM_NONE) {
    WithHwMessages([&] { return cirr_set_loopback_mode(hw, CIRR_LBM_NONE); });
    mode = kModeNone;
  }
  if (mode == kModeNone) {
    if (Settings == nullptr || WithHwMessages([&] { return cirr_setup_fc(hw); })) {
      status = NAL_SUCCESS;
    }
  } else if (WithHwMessages([&] { return cirr_set_loopback_mode(hw, mode); })) {
    status = NAL_SUCCESS;
  }
  NAL_LINK_STATE local{};
  NAL_LINK_STATE* state = State != nullptr ? State : &local;
  state->Size = NAL_LINK_RECORD_SIZE;
  NalCirraGetLinkState(Handle, state);
  if (!state->LinkEstablished) status = NAL_NO_LINK;
  NalDebugPrint(kDebugLink, "               Cached Settings    Current Settings:\n");
  NalDebugPrint(kDebugLink, "---------------------------------------------------\n");
  NalDebugPrint(kDebugLink, "AutoNeg FC     0x%08X             0x%08X\n",
                adapter->LinkSettings.AutoNegAdvertisedFlowControl, hw->fc);
  NalDebugPrint(kDebugLink, "LoopbackMode   0x%08X             0x%08X\n",
                adapter->LinkSettings.LoopbackMode, state->LoopbackMode);
  return status;
}

NAL_STATUS NalCirraGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (State == nullptr) return NAL_INVALID_PARAMETER;
  struct cirr_hw* hw = NalCirraHw(Handle);
  cirr_check_for_link(hw);
  const bool up = (cirr_read_reg(hw, CIRR_STATUS) & CIRR_STATUS_LINK_UP) != 0;
  State->LinkEstablished = up ? TRUE : FALSE;
  State->LinkSpeedDuplex = up ? kSpeed10G : 0xFFFF;
  State->MediaPresent = State->LinkEstablished;
  State->LinkFlowControl = hw->fc;
  State->MediaType = 1;
  State->LoopbackMode = LoopbackFromControl(hw);
  NalDebugPrint(kDebugLinkState, "NalCirraGetLinkState: returning(%08X)\n", NAL_SUCCESS);
  NalDebugPrint(kDebugLinkState, " LinkEstablished = %d\n", State->LinkEstablished);
  NalDebugPrint(kDebugLinkState, " LinkFlowControl = 0x%x\n", State->LinkFlowControl);
  NalDebugPrint(kDebugLinkState, " MediaPresent    = %d\n", State->MediaPresent);
  NalDebugPrint(kDebugLinkState, " LoopbackMode    = 0x%x\n", State->LoopbackMode);
  return NAL_SUCCESS;
}

NAL_STATUS NalCirraGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  struct cirr_hw* hw = NalCirraHw(Handle);
  const NAL_LINK_SETTINGS& cached = adapter->LinkSettings;
  // The words the hardware does not give come from the cached settings, so
  // that a caller's record never carries what happened to be in it.
  NAL_LINK_SETTINGS current = cached;
  current.Size = NAL_LINK_RECORD_SIZE;
  current.AutoNegAdvertisedFlowControl = hw->fc;
  current.LoopbackMode = LoopbackFromControl(hw);
  if (std::memcmp(&current, &cached, sizeof(current)) != 0) {
    NalDebugPrint(kDebugLinkState,
                  "NalCirraGetLinkSettings: Current link settings do no match shared code.\n");
    NalDebugPrint(kDebugLinkState, "              Cached Settings    Current Settings:\n");
    NalDebugPrint(kDebugLinkState, "---------------------------------------------------\n");
    NalDebugPrint(kDebugLinkState, "Size           0x%08X             0x%08X\n", cached.Size,
                  current.Size);
    NalDebugPrint(kDebugLinkState, "AutoNeg FC     0x%08X             0x%08X\n",
                  cached.AutoNegAdvertisedFlowControl, current.AutoNegAdvertisedFlowControl);
    NalDebugPrint(kDebugLinkState, "LoopbackMode   0x%08X             0x%08X\n",
                  cached.LoopbackMode, current.LoopbackMode);
  }
  current.AutoNegAdvertisedSpeedDuplex = kSpeed10G;
  current.AutoNegEnabled = TRUE;
  *Settings = current;
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities) {
  (void)Handle;
  if (Capabilities != nullptr) *Capabilities = kSpeed10G;
  return NAL_SUCCESS;
}

BOOLEAN _NalCirraHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return FALSE;
  return (cirr_read_reg(NalCirraHw(Handle), CIRR_ICR) & 0x4) ? TRUE : FALSE;
}

NAL_STATUS _NalCirraGetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32* Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  *Value = cirr_read_reg(NalCirraHw(Handle), CIRR_PAUSE_TIME);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraSetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32 Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NalCirraHw(Handle)->fc_pause_time = static_cast<u16>(Value);
  return NAL_SUCCESS;
}
