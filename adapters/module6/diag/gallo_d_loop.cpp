// The Gallo switch-loopback engine, the preconfigured and push-mode
// loopback tests and the IPv4 receive-checksum check.
#include <cstring>

#include "gallo_d.h"
#include "naldebug.h"
#include "nalos.h"

namespace gallo_d_loop {
namespace {

// Sends frames through the switch loopback and checks what comes back. The engine,
// _ZaroGalloLoopback, puts the link into the requested loopback mode and runs lock-step
// send-and-receive rounds until enough packets have gone out, restarting the adapter within a
// budget when one is lost. The preconfigured test gets there through ZaroTestLoopback, while the
// push-mode test calls the engine directly; both start from one parameter set and afterwards take
// the link out of loopback and stop the adapter. The checksum check stands apart: it takes one
// received frame and reads the verdict from its descriptor.
constexpr u32 kPacketBufferSize = 16384;
constexpr u32 kReceiveWaitMs = 200;
constexpr u32 kPushMode = 1;

// A null Stop means the caller offers no way to stop, so it counts as not requested.
bool Stopped(ZARO_EVENT* Stop) {
  return Stop != nullptr && *Stop == ZARO_STOP_REQUESTED;
}

}  // namespace
}  // namespace gallo_d_loop

using namespace gallo_d_loop;

// Returns the status of the last round, except that success with nothing sent becomes
// ZARO_GALLO_NO_PACKET_SENT. Progress lives in Node->HardwareStats, so counts still there from
// earlier traffic also count towards PacketsToSend. The link is left in loopback, and the caller
// has to undo that.
ZARO_STATUS _ZaroGalloLoopback(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                               NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                               ZARO_EVENT* Stop) {
  NalDebugPrint(ZARO_GALLO_DEBUG_ENTRY, "Entering %s\n", __func__);
  if (Node == nullptr || Params == nullptr || LinkSettings == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  // One reset is allowed per 5,000 packets, but at least 3: 14,999 packets give 2, raised to 3,
  // and 50,000 give 10.
  u64 budget = Params->PacketsToSend / 5000;
  if (budget < 3) budget = 3;
  if (Params->GenerateRandomPacketData == TRUE || Params->GenerateRandomPayloadData == TRUE) {
    _ZaroInitializeRandomDataTable(Node, FALSE);
  }
  NalReadAdapterMacAddress(handle, Node->MacAddress);
  NAL_LINK_STATE state = {};
  state.Size = sizeof(state);
  NalResetLink(handle, LinkSettings, &state);
  if (Params->ClearStatsCounts == TRUE) ZaroClearAdapterStatistics(Node);
  // NalResetLink reports in state the mode the link really took. A mismatch ends the run before
  // the transmit and receive units are switched on.
  if (state.LoopbackMode != LinkSettings->LoopbackMode) {
    NalDebugPrint(ZARO_GALLO_DEBUG_ERROR,
                  "Failing loopbackmode because loopback state could not be established\n");
    return ZARO_GALLO_LOOPBACK_NOT_ESTABLISHED;
  }
  NalSetTransmitUnit(handle, TRUE);
  NalSetReceiveUnit(handle, TRUE);

  ZARO_STATUS status = NAL_SUCCESS;
  u64 resets = 0;
  do {
    // The counter runs on across rounds, so the difference from this snapshot is what one round
    // sent.
    const u64 sent_before = Node->HardwareStats.PacketsTransmitted;
    status = _ZaroGenericTestTransmitAndReceiveLockStep(Node, Params, Node->MacAddress, DataLength,
                                                        Data, Stop);
    const u64 sent = Node->HardwareStats.PacketsTransmitted - sent_before;
    if (status == ZARO_GALLO_PACKET_NOT_RECEIVED) {
      // A loss in a round that sent fewer than two packets is not retried, nor is one after a stop
      // request; the status stays "not received".
      if (Stopped(Stop) || sent < 2) break;
      if (Params->ContinueOnMissingPacket != TRUE && resets > budget) break;
      if (Params->StopOnHwStatError == TRUE) {
        const u32 errors = NalGetHwStatFailures(handle);
        NalDebugPrint(ZARO_GALLO_DEBUG, "Errors: %d\n", errors);
        // The threshold is the number of errors tolerated: with 1, a single error still leads to a
        // restart and two end the run.
        if (errors > Params->HwStatErrorThreshold) {
          NalDebugPrint(ZARO_GALLO_DEBUG_ERROR,
                        "%s returning error due to HW errors (CRC or Alignment errors)\n",
                        __func__);
          break;
        }
      }
      NalDebugPrint(ZARO_GALLO_DEBUG, "%s resetting and continuing. Packets Sent: %d\n", __func__,
                    static_cast<u32>(Node->HardwareStats.PacketsTransmitted));
      _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
      // Takes the lost packets out of the count so that they are sent again: after 700 sent and
      // 699 received, counting resumes at 699. Without this the loop could reach PacketsToSend
      // with frames missing.
      Node->HardwareStats.PacketsTransmitted = Node->HardwareStats.PacketsReceived;
      // The restart has already happened when it is counted, so a budget of 3 sees four restarts
      // and the fourth ends the run. This limit holds whatever ContinueOnMissingPacket says.
      if (++resets > budget) {
        NalDebugPrint(ZARO_GALLO_DEBUG_ERROR,
                      "%s - too many times a packet was expected and not received.\n", __func__);
        break;
      }
      // In a do-while this jumps to the condition at the bottom, which tests the count just
      // lowered.
      continue;
    }
    if (status != NAL_SUCCESS) break;
    // A round that sent nothing cannot bring the count closer.
    if (sent == 0) break;
  } while (Node->HardwareStats.PacketsTransmitted < Params->PacketsToSend);

  NalDelayMilliseconds(5);
  NalSetTransmitUnit(handle, FALSE);
  NalSetReceiveUnit(handle, FALSE);
  // Read after both units are off, so that the test's own traffic no longer moves the counters.
  if (Node->AdapterStatisticsBuffer != nullptr) {
    NalGetAdapterStatistics(handle, static_cast<u8*>(Node->AdapterStatisticsBuffer),
                            ZARO_GALLO_STATISTICS_SIZE);
  }
  if (status == NAL_SUCCESS && Node->HardwareStats.PacketsTransmitted == 0) {
    NalDebugPrint(ZARO_GALLO_DEBUG_ERROR, "%s: Zero packets sent\n", __func__);
    return ZARO_GALLO_NO_PACKET_SENT;
  }
  return status;
}

void _ZaroGalloBuildPreconfiguredParameters(ZARO_TXRX_PARAMETERS* Params) {
  // Fields not set below stay zero, among them ContinueOnMissingPacket, which the push-mode test
  // turns on.
  std::memset(Params, 0, sizeof(*Params));
  Params->PacketsToSend = 50000;
  Params->DiagTestMaxMissingPackets = 10;
  Params->PacketSize = 1008;
  Params->MinRandomPacketSize = 64;
  Params->MaxRandomPacketSize = 4096;
  Params->PacketFormat = 0xFF020001;
  Params->PacketVerifyPercentage = 100;
  Params->HwStatErrorThreshold = 1;
  Params->ClearStatsCounts = TRUE;
  Params->StopOnDescWbError = TRUE;
  Params->ConfirmEveryTransmit = TRUE;
  Params->GenerateRandomPacketData = TRUE;
  Params->GenerateRandomPayloadData = TRUE;
  Params->GenerateRandomPacketSize = TRUE;
  Params->StopOnHwStatError = TRUE;
  Params->VerifyReceiveData = TRUE;
}

ZARO_STATUS _ZaroGalloPerformPreconfiguredLoopbackTest(ADAPTER_NODE* Node, u8 Mode, u8 Extended,
                                                       ZARO_EVENT* Stop) {
  (void)Mode;
  (void)Extended;
  NalDebugPrint(ZARO_GALLO_DEBUG, "Entering %s\n", __func__);
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  // Read before the test, so that the link reset at the end uses the earlier settings with only
  // the loopback mode forced to 0.
  NalGetLinkSettings(handle, &settings);
  ZARO_TXRX_PARAMETERS params;
  _ZaroGalloBuildPreconfiguredParameters(&params);
  const ZARO_STATUS status = ZaroTestLoopback(Node, params, nullptr, 0, nullptr, Stop);
  NalDebugPrint(ZARO_GALLO_DEBUG, "Loopback function returned %08x\n", status);
  NalSetResetDelay(handle, 0);
  settings.LoopbackMode = 0;
  NAL_LINK_STATE state = {};
  state.Size = sizeof(state);
  NalResetLink(handle, &settings, &state);
  NalStopAdapter(handle);
  return status;
}

// Returns 1 with nothing touched for a null node, a null Stop or a stop already requested. After
// that there is no early exit: loopback, transmit mode and TestRunning are put back even when the
// engine fails.
ZARO_STATUS _ZaroGalloTestPushMode(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  if (Node == nullptr || Stop == nullptr || *Stop == ZARO_STOP_REQUESTED) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_GALLO_DEBUG, "Using generic preconfigured Switch loopback\n");
  ZARO_TXRX_PARAMETERS params;
  _ZaroGalloBuildPreconfiguredParameters(&params);
  params.MinRandomPacketSize = 100;
  params.MaxRandomPacketSize = 1024;
  params.ContinueOnMissingPacket = TRUE;
  params.DiagTestMaxMissingPackets = 0;
  NalDebugPrint(ZARO_GALLO_DEBUG, "\nPush Mode Switch Loopback Test Beginning\n");
  *Stop = 0;

  NalResetAdapter(handle);
  NalSetCurrentTxQueue(handle, 0);
  NalSetCurrentRxQueue(handle, 0);
  Node->TestRunning = 1;
  ZaroClearAdapterStatistics(Node);
  NalDebugPrint(ZARO_GALLO_DEBUG, "Entering %s\n", __func__);
  NalClearAdapterStatistics(handle);

  // Taken after the reset and before push mode is set; this is the value given back at the end.
  const u32 saved_mode = NalGetTxMode(handle);
  NalSetTxMode(handle, kPushMode);
  // The reset leaves the adapter started, and a start of a started adapter
  // changes nothing: stop it first, so that the start puts the transmit
  // queues into push mode.
  NalStopAdapter(handle);
  NalStartAdapter(handle);
  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  NalGetLinkSettings(handle, &settings);
  settings.LoopbackMode = ZARO_LOOPBACK_SWITCH;

  ZARO_STATUS status = _ZaroGalloLoopback(Node, &params, &settings, 0, nullptr, Stop);

  settings.LoopbackMode = 0;
  NAL_LINK_STATE state = {};
  state.Size = sizeof(state);
  NalResetLink(handle, &settings, &state);
  NalStopAdapter(handle);
  // Restored once the adapter is stopped, because the transmit queues take up the mode at a start;
  // the next start then uses the saved one.
  NalSetTxMode(handle, saved_mode);
  // Only a successful run can turn into a validation failure, so an engine error keeps its own
  // code.
  if (status == NAL_SUCCESS && params.VerifyReceiveData == TRUE &&
      Node->HardwareStats.PacketsFailedVerification != 0) {
    status = ZARO_GALLO_PACKET_FAILED_VALIDATION;
  }
  Node->TestRunning = 0;
  NalDebugPrint(ZARO_GALLO_DEBUG, "Push Mode Switch Loopback Test ending returning %08x - %s\n",
                status, NalGetStatusCodeDescription(status));
  return status;
}

// NAL_SUCCESS means that the endpoint checked the frame's checksums, not that they were right.
// That verdict goes to ChecksumGood, which is left unwritten on any other result, so the caller
// must look at the status first.
ZARO_STATUS _ZaroGalloTestIpv4RxChecksum(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         ZARO_EVENT* Stop, u8* ChecksumGood) {
  (void)Stop;
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 queue = NalGetCurrentRxQueue(handle);
  auto* buffer = static_cast<u8*>(NalAllocateMemory(kPacketBufferSize, __FILE__, __LINE__));
  if (buffer == nullptr) return ZARO_GALLO_PACKET_NOT_RECEIVED;
  std::memset(buffer, 0, kPacketBufferSize);
  ZARO_STATUS status = ZARO_GALLO_PACKET_NOT_RECEIVED;
  // A non-zero count does not prove that a frame is waiting. The receive below can still fail, and
  // its own status is then the result.
  if (_ZaroWaitForReceivedPackets(Node, queue, kReceiveWaitMs) != 0) {
    u8 descriptor[32] = {};
    u32 size = kPacketBufferSize;
    u32 rx_status = 0;
    status = NalReceiveDataAndDescriptorOnQueue(handle, queue, buffer, &size, &rx_status,
                                                descriptor);
    if (status == NAL_SUCCESS) {
      if (_ZaroIsPacketForThisAdapter(Node, buffer, Params, queue) != TRUE) {
        status = ZARO_GALLO_PACKET_NOT_RECEIVED;
      } else {
        // Bytes 8 and 9 form a little-endian status word. Bits 3 and 4 show that checksums were
        // checked, bit 15 marks a bad IPv4 checksum and bit 14 a bad TCP/UDP one. Bytes 0x18 and
        // 0x80 give 0x8018: checked, but bad, so ChecksumGood becomes 0 and the status is success.
        const u32 word = static_cast<u32>(descriptor[8]) | static_cast<u32>(descriptor[9]) << 8;
        if ((word & 0x18) == 0) {
          NalDebugPrint(ZARO_GALLO_DEBUG_ERROR,
                        "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
          status = ZARO_GALLO_PACKET_FAILED_VALIDATION;
        } else {
          if (ChecksumGood != nullptr) *ChecksumGood = (word & 0xC000) == 0 ? 1 : 0;
          status = NAL_SUCCESS;
        }
      }
    }
  }
  NalFreeMemory(buffer, __FILE__, __LINE__);
  return status;
}
