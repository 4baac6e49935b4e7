// The Fenra loopback tests: the loopback core that runs the library's
// lock-step in attempts of 5000 frames and restarts after a lost frame, the
// per-mode entries over it, and the preconfigured MAC, PHY and TSO runs.
#include "fenra_d.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

// Runs the loopback tests and keeps a lost frame from ending them at once: the core repeats the
// lock-step and restarts the adapter after a loss, until enough frames were sent or the retry
// budget is spent. The per-mode entries pass the core and a mode to a shared runner. The
// preconfigured runs call the library's MAC, PHY or TSO test with settings of their own, then
// reset the link and stop the adapter.
constexpr u32 kAttemptFrames = 5000;
constexpr u32 kMinimumRetries = 3;

bool Stopped(ZARO_EVENT* Stop) { return Stop != nullptr && ZaroStopRequested(Stop); }

}  // namespace

ZARO_STATUS _ZaroFenraLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                               NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                               ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return ZARO_FENRA_INVALID_PARAMETER;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  // Has to be worked out before PacketsToSend is overwritten below: 50000 frames give 10 retries,
  // while 12000 give 2, which is raised to 3.
  u32 budget = static_cast<u32>(Params->PacketsToSend) / kAttemptFrames;
  if (budget < kMinimumRetries) budget = kMinimumRetries;

  NalDebugPrint(ZARO_FENRA_DEBUG_ENTRY, "Entering %s\n", "_ZaroFenraLoopback");
  NalReadAdapterMacAddress(handle, Node->MacAddress);
  Params->AcceptBroadcastPackets = TRUE;
  Params->PacketsToSend = kAttemptFrames;
  // The lock-step has to stop at a lost frame, because its status is what leads to the restart
  // below.
  Params->ContinueOnMissingPacket = FALSE;
  if (LinkSettings != nullptr && LinkSettings->LoopbackMode == ZARO_FENRA_LOOPBACK_SWITCH)
    Params->IgnoreLinkStatus = TRUE;
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, TRUE);

  ZARO_HARDWARE_STATS& stats = Node->HardwareStats;
  ZARO_STATUS status = NAL_SUCCESS;
  u32 retries = 0;
  // The condition at the bottom is evaluated only after a loss and a restart; success, or an error
  // other than a missing packet, leaves through the first break.
  do {
    const u64 before = stats.PacketsTransmitted;
    status = _ZaroGenericTestTransmitAndReceiveLockStep(Node, Params, Node->MacAddress, DataLength,
                                                        Data, Stop);
    if (status != ZARO_FENRA_PACKET_NOT_RECEIVED || Stopped(Stop)) break;
    // Counted from the start of this attempt: if the lost frame was the only one sent, the run
    // ends with the missing-packet status instead of restarting.
    if (stats.PacketsTransmitted - before < 2) break;
    if (Params->StopOnHwStatError == TRUE) {
      const u32 errors = NalGetHwStatFailures(handle);
      NalDebugPrint(ZARO_FENRA_DEBUG, "Errors: %d\n", errors);
      if (errors > Params->HwStatErrorThreshold) {
        NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                      "  Returning error due to HW errors (CRC or Alignment errors)\n");
        break;
      }
    }
    // With a budget of 3 the adapter is restarted three times, and the fourth loss ends the run.
    if (++retries > budget) {
      NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                    "  Too many times a packet was expected and not received.\n");
      break;
    }
    NalDebugPrint(ZARO_FENRA_DEBUG, "  Resetting and continuing. Packets Sent: %d\n",
                  static_cast<u32>(stats.PacketsTransmitted));
    _ZaroStartAdapterForTest(Node, Params, LinkSettings, TRUE);
    NAL_LINK_STATE state = {};
    state.Size = sizeof(state);
    NalGetLinkState(handle, &state);
    // Takes the lost frame back out of the count before the loop condition compares it: 1201 sent
    // and 1200 received become 1200 on either path. The test for 0 keeps the unsigned count from
    // wrapping.
    if (Params->BytesPerTransmit != 0)
      stats.PacketsTransmitted = stats.PacketsReceived;
    else if (stats.PacketsTransmitted > 0)
      --stats.PacketsTransmitted;  // the frame that was lost
  } while (stats.PacketsTransmitted < Params->PacketsToSend);

  NalSetTransmitUnit(handle, FALSE);
  NalSetReceiveUnit(handle, FALSE);
  // Success without a single frame counted becomes an error of its own; other statuses pass
  // through.
  if (status == NAL_SUCCESS && stats.PacketsTransmitted == 0) {
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "  Zero packets sent\n");
    return ZARO_FENRA_NO_PACKET_SENT;
  }
  return status;
}

ZARO_STATUS _ZaroFenraTestLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                   NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                   ZARO_EVENT* Stop, u32 LoopbackMode) {
  NalDebugPrint(ZARO_FENRA_DEBUG_ENTRY, "Entering %s\n", "_ZaroFenraTestLoopback");
  return _ZaroRunFamilyLoopbackInMode(Node, _ZaroFenraLoopback, Params, LinkSettings, DataLength,
                                      Data, Stop, LoopbackMode);
}

// The generated entries differ in the mode alone. The transceiver entry is given the PHY mode, so
// it runs the same test as the PHY entry.
#define ZARO_FENRA_LOOPBACK_ENTRY(Name, Mode)                                                  \
  ZARO_STATUS Name(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,                          \
                   NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data, ZARO_EVENT* Stop) { \
    return _ZaroFenraTestLoopback(Node, Params, LinkSettings, DataLength, Data, Stop, Mode);    \
  }
ZARO_FENRA_LOOPBACK_ENTRY(_ZaroFenraTestSwitchLoopback, ZARO_FENRA_LOOPBACK_SWITCH)
ZARO_FENRA_LOOPBACK_ENTRY(_ZaroFenraTestMacLoopback, ZARO_FENRA_LOOPBACK_MAC)
ZARO_FENRA_LOOPBACK_ENTRY(_ZaroFenraTestPhyLoopback, ZARO_FENRA_LOOPBACK_PHY)
ZARO_FENRA_LOOPBACK_ENTRY(_ZaroFenraTestPcsPhyLoopback, ZARO_FENRA_LOOPBACK_PCS_PHY)
ZARO_FENRA_LOOPBACK_ENTRY(_ZaroFenraTestTransceiverLoopback, ZARO_FENRA_LOOPBACK_PHY)
#undef ZARO_FENRA_LOOPBACK_ENTRY

ZARO_STATUS _ZaroFenraPerformPreconfiguredLoopbackTest(ADAPTER_NODE* Node, u8 Phy, u8 Tso,
                                                       ZARO_EVENT* Stop) {
  if (Node == nullptr) return ZARO_FENRA_INVALID_PARAMETER;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_TXRX_PARAMETERS params = _ZaroPreconfiguredLoopbackParameters(50000, 64, 4096);

  NalDebugPrint(ZARO_FENRA_DEBUG_ENTRY, "Entering %s\n",
                "_ZaroFenraPerformPreconfiguredLoopbackTest");
  NAL_LINK_SETTINGS saved = {};
  saved.Size = sizeof(saved);
  NalGetLinkSettings(handle, &saved);

  ZARO_STATUS status;
  // Tso is looked at first, so Phy has no effect on a TSO run; without TSO, a Phy other than 1
  // means MAC.
  if (Tso == 1) {
    status = ZaroPreconfiguredTsoTest(Node, Stop);
    NalDebugPrint(ZARO_FENRA_DEBUG, "TSO test function returned %08x\n", status);
  } else {
    if (Phy == 1) {
      NalDebugPrint(ZARO_FENRA_DEBUG, "Running PHY loopback\n");
      status = ZaroTestPhyLoopback(Node, params, nullptr, 0, nullptr, Stop);
    } else {
      NalDebugPrint(ZARO_FENRA_DEBUG, "Running MAC loopback\n");
      status = ZaroTestMacLoopback(Node, params, nullptr, 0, nullptr, Stop);
    }
    NalDebugPrint(ZARO_FENRA_DEBUG, "Loopback function returned %08x\n", status);
  }

  NalSetResetDelay(handle, 0);
  // The settings read at the start go back with the loopback mode forced to 0, whatever it was
  // then. The results of these closing steps are not looked at, so the caller sees the test's own
  // status.
  saved.LoopbackMode = 0;
  NalResetLink(handle, &saved, nullptr);
  NalStopAdapter(handle);
  return status;
}

ZARO_STATUS _ZaroFenraPreconfiguredLoopbackTest(ADAPTER_NODE* Node, u8 Phy, ZARO_EVENT* Stop) {
  return _ZaroFenraPerformPreconfiguredLoopbackTest(Node, Phy, 0, Stop);
}

ZARO_STATUS _ZaroFenraPreconfiguredLoopbackTsoTest(ADAPTER_NODE* Node, u8 Phy, ZARO_EVENT* Stop) {
  return _ZaroFenraPerformPreconfiguredLoopbackTest(Node, Phy, 1, Stop);
}
