// Energy Efficient Ethernet: in PHY loopback the link rests in low power
// idle before traffic, leaves it while frames flow (a progress callback
// watches and ends the traffic then) and returns to it afterwards. And the
// flash security test: the adapter's flash programming mode.
#include <cstring>

#include "nalapi.h"
#include "nalapi_feat.h"
#include "naldebug.h"
#include "zaroentries.h"
#include "zarofeatures.h"

namespace {

constexpr u32 kDebugTest = 0x100000;
constexpr u32 kDebugError = 0x900000;
// EEE counts as enabled at the start only if all three of these settings are nonzero.
constexpr u32 kSettingEnabled[3] = {1, 2, 3};
constexpr u32 kSettingForcedAutoneg = 5;
constexpr u32 kSettingLowPowerIdle = 7;
constexpr u32 kCallbackPeriodMs = 250;
constexpr u64 kTrafficLimitMs = 30000;
constexpr u32 kPhyLoopback = 2;
constexpr u32 kExternalLoopback = 4;

#define EEE "ZaroGenericTestEee: "

// The LPI state: TRUE in low power idle; *Status gets the read's status.
bool InLowPowerIdle(NAL_ADAPTER_HANDLE Handle, NAL_STATUS* Status) {
  // Zero is the starting value, so a failed read that leaves it alone counts as not idle and fails
  // the test. The callback starts from 1 instead, so there a failed read doesn't end the traffic.
  u32 value = 0;
  *Status = NalGetEeeSetting(Handle, kSettingLowPowerIdle, &value);
  return value != 0;
}

}  // namespace

// Watches the traffic that ZaroGenericTestEee starts and ends it through the stop flag, either
// when the link leaves low power idle or when the time limit passes. Status and Stopped are stored
// before the event is raised, so that the test finds them set once the traffic ends.
void ZaroEeeTestCallback(void* Context) {
  auto* c = static_cast<ZARO_EEE_CALLBACK_CONTEXT*>(Context);
  if (c == nullptr || c->Node == nullptr) return;
  NalDebugPrint(kDebugTest, "ZaroEeeTestCallback: Running the EEE test callback.\n");
  // Time is counted in callback periods, not read from a clock. At 250 ms, 120 calls make exactly
  // 30000, which is still allowed; the 121st call goes over the limit.
  c->Elapsed += c->Node->TxRxCallback.PeriodMs;
  if (c->Elapsed > kTrafficLimitMs) {
    NalDebugPrint(kDebugError, "ZaroEeeTestCallback: Error, test took too much time.\n");
    __atomic_store_n(c->Status, ZARO_NO_LOW_POWER_IDLE, __ATOMIC_RELEASE);
    __atomic_store_n(&c->Stopped, 1, __ATOMIC_RELEASE);
    ZaroSetEvent(c->StopFlag, ZARO_STOP_REQUESTED);
  }
  // A failed read counts as being in low power idle.
  u32 value = 1;
  if (NalGetEeeSetting(c->Node->AdapterHandle, kSettingLowPowerIdle, &value) != NAL_SUCCESS)
    value = 1;
  // This is the good outcome, so Status is left alone and keeps what the test stored before the
  // traffic.
  if (value == 0) {
    // The link left low power idle for the traffic.
    __atomic_store_n(&c->Stopped, 1, __ATOMIC_RELEASE);
    ZaroSetEvent(c->StopFlag, ZARO_STOP_REQUESTED);
  }
}

ZARO_STATUS ZaroGenericTestEee(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                               ZARO_EVENT* StopFlag) {
  if (Node == nullptr || StopFlag == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(kDebugTest, EEE "Running the EEE Test\n");
  bool initially_enabled = true;
  for (u32 index : kSettingEnabled) {
    u32 value = 0;
    // An adapter without EEE settings has no EEE to test.
    if (NalGetEeeSetting(handle, index, &value) == NAL_NOT_IMPLEMENTED) {
      NalDebugPrint(kDebugError, EEE "Error, the adapter has no EEE settings.\n");
      return NAL_NOT_IMPLEMENTED;
    }
    // Settings of 1, 1 and 0 give false, and EEE is then switched off at the end. The values are
    // read before the reset below, so they show the state the adapter was found in.
    initially_enabled = initially_enabled && value != 0;
  }
  NalResetAdapter(handle);
  NAL_LINK_SETTINGS local = {};
  NAL_LINK_SETTINGS* settings = LinkSettings;
  // Without settings from the caller, the current ones are read and switched to PHY loopback. The
  // copy is declared at function level because settings points to it until the end.
  if (settings == nullptr) {
    local.Size = NAL_LINK_RECORD_SIZE;
    NalGetLinkSettings(handle, &local);
    NalDebugPrint(kDebugTest, EEE "Setting the PHY loopback.\n");
    local.LoopbackMode = kPhyLoopback;
    settings = &local;
  }
  // EEE autonegotiation is forced only in these two loopback modes, and the same flag decides
  // whether it is undone after the traffic.
  const bool force = settings->LoopbackMode == kPhyLoopback ||
                     settings->LoopbackMode == kExternalLoopback;
  NalDebugPrint(kDebugTest, EEE "Setting the default values in the EEE Setup register.\n");
  NalSetEeeDefaults(handle);
  NalDebugPrint(kDebugTest, EEE "Enabling the EEE support.\n");
  NalEnableEee(handle, TRUE);

  ZARO_TXRX_PARAMETERS start = {};
  ZARO_STATUS result = _ZaroStartAdapterForTest(Node, &start, settings, 1);
  if (result != NAL_SUCCESS) {
    NalDebugPrint(kDebugError, EEE "Error, adapter did not start. Status code %d.\n", result);
  } else {
    if (force) {
      NalDebugPrint(kDebugTest, EEE "Forcing the EEE autoneg.\n");
      NalSetEeeSetting(handle, kSettingForcedAutoneg, 1);
    }
    // Gives the link time to settle into low power idle before the first check.
    NalDelayMilliseconds(1000);
    NalDelayMicroseconds(100);
    NAL_STATUS read = NAL_SUCCESS;
    // A failure here doesn't end the test. The traffic still runs, and the error is carried on
    // through shared.
    if (!InLowPowerIdle(handle, &read)) {
      result = ZARO_NO_LOW_POWER_IDLE;
      NalDebugPrint(kDebugError, EEE "Error, no LPI state before transmit.\n");
    }
    ZARO_STATUS shared = result;
    // The callback works on these two locals through pointers, so it must be unregistered before
    // this block ends.
    ZARO_EEE_CALLBACK_CONTEXT context = {Node, StopFlag, &shared, 0, 0, 0};
    _ZaroRegisterTxRxCallback(Node, ZaroEeeTestCallback, kCallbackPeriodMs, &context);
    ZARO_TXRX_PARAMETERS traffic = {};
    // There is no packet count to end the traffic, so the test relies on the callback to raise the
    // stop flag. DontResetAdapter keeps the EEE setup made above from being lost to a reset.
    traffic.PacketsToSend = ZARO_UNLIMITED_PACKETS;
    traffic.PacketFormat = 0xFF020000;
    traffic.DontResetAdapter = 1;
    ZaroTestTransmitAndReceive(Node, traffic, settings, nullptr, 0, nullptr, StopFlag);
    // The stop flag the callback raised is not the caller's.
    if (__atomic_load_n(&context.Stopped, __ATOMIC_ACQUIRE) == 1) ZaroSetEvent(StopFlag, 0);
    result = __atomic_load_n(&shared, __ATOMIC_ACQUIRE);
    // Allows a short time for the link to go idle again once the frames have stopped.
    NalDelayMicroseconds(500);
    if (!InLowPowerIdle(handle, &read)) {
      result = ZARO_NO_LOW_POWER_IDLE;
      NalDebugPrint(kDebugError, EEE "Error, no LPI state after transmit.\n");
    }
    _ZaroUnregisterTxRxCallback(Node);
    if (force) {
      NalDebugPrint(kDebugTest, EEE "Disabling the EEE autoneg.\n");
      NalSetEeeSetting(handle, kSettingForcedAutoneg, 0);
    }
    NalStopAdapter(handle);
  }
  NalDebugPrint(kDebugTest, EEE "Restoring initial state of EEE support.\n");
  // Also reached when the adapter didn't start, since EEE was enabled before that.
  NalEnableEee(handle, initially_enabled ? TRUE : FALSE);
  return result;
}

#undef EEE

// Passes only when the programming mode is 0. An adapter that doesn't report its mode gives "not
// supported" rather than a failure, and each remaining mode fails the test.
ZARO_STATUS ZaroGenericTestFlashSecurity(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  NalDebugPrint(kDebugTest, "ZaroGenericTestFlashSecurity: Running FLASH security Test\n");
  const NAL_FLASH_MODE mode = NalGetFlashProgrammingMode(Node->AdapterHandle);
  if (mode == 0) return NAL_SUCCESS;  // the flash is write-protected
  if (mode == NAL_FLASH_MODE_NOT_REPORTED) return ZARO_FEATURE_NOT_SUPPORTED;
  return ZARO_FLASH_SECURITY_FAILED;
}
