// The Fenra lock-step transmit and receive: batches of eight frames sent on
// one queue and awaited on the same queue number; a batch that does not
// match is received again (the frames may have come from outside the test)
// before it counts as a validation error.
#include <cstring>

#include "fenra_d.h"
#include "naldebug.h"
#include "nalos.h"
#include "zaropacket.h"

namespace {

// Sends frames in batches of eight and deals with the replies to one batch before sending the
// next. The entry point waits for the link, builds the frames, picks a queue and sends;
// ReceiveBatch collects from the same queue number and compares. Two results travel through the
// loop: batch_status for the latest batch and status for the value to return. The receive side
// counts frames in Node->HardwareStats, including those that turn out to be strangers.
constexpr u32 kBatch = 8;
constexpr u32 kReceiveAttempts = 500;
constexpr u32 kReceiveWaitMs = 200;
constexpr u32 kTestStateTransmit = 7;
// Differs from NAL_SUCCESS, so a run that never got to a batch is not turned into a pass at the
// end.
constexpr ZARO_STATUS kBatchNotStarted = 1;
constexpr const char* kName = "_ZaroFenraTestTransmitAndReceiveLockStep";

// Owns the sixteen frame buffers of a run and frees them when it goes out of scope. It is handed
// on by reference, since the destructor of a copy would free the same pointers again.
struct Buffers {
  u8* Tx[kBatch] = {};
  u8* Rx[kBatch] = {};
  bool Allocate() {
    for (u32 b = 0; b < kBatch; ++b) {
      Tx[b] = ZaroAllocateBuffer();
      Rx[b] = ZaroAllocateBuffer();
    }
    for (u32 b = 0; b < kBatch; ++b)
      if (Tx[b] == nullptr || Rx[b] == nullptr) return false;
    return true;
  }
  ~Buffers() {
    for (u32 b = 0; b < kBatch; ++b) {
      ZaroFreeBuffer(Tx[b]);
      ZaroFreeBuffer(Rx[b]);
    }
  }
};

void PrintNotOurs(ADAPTER_NODE* Node, ZARO_STATUS BatchStatus) {
  NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                "Corrupted packet #%d or it wasnt ours we sent, MyPacket = %d\n",
                ZaroLow32(Node->HardwareStats.PacketsReceived),
                ZaroLow32(Node->HardwareStats.PacketsReceived));
  NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "The packet may have arrived from an external source.\n");
  NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                "We'll attempt to receive again to see if other packets are pending.\n");
  NalDebugPrint(ZARO_FENRA_DEBUG, "Status = %x.\n", BatchStatus);
}

// The receive side of one batch sent on Queue: 0 when all eight frames
// came back matching, 0xC86B7014 when frames went missing, 0x486B701A when
// they kept not matching, or the status of a failed receive.
ZARO_STATUS ReceiveBatch(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, Buffers& B, u32 Queue,
                         u16 Length) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_HARDWARE_STATS& stats = Node->HardwareStats;
  for (u32 b = 0; b < kBatch; ++b) memset(B.Rx[b], 0, ZARO_PACKET_BUFFER_SIZE);
  // Frames are compared by position, so one stray frame ahead of ours spoils the batch: with nine
  // frames waiting, attempt 0 takes eight and finds a mismatch, attempt 1 takes the ninth, times
  // out on the next and reports a validation failure. A retry can succeed when the strangers ahead
  // fill whole batches of eight.
  for (u32 attempt = 0; attempt < kReceiveAttempts; ++attempt) {
    bool missing = false;
    for (u32 b = 0; b < kBatch; ++b) {
      // A timeout ends the whole call, so a silent queue costs one wait and not 500 of them.
      if (_ZaroWaitForReceivedPackets(Node, Queue, kReceiveWaitMs) == 0) {
        missing = true;
        break;
      }
      u32 size = ZARO_PACKET_BUFFER_SIZE;
      u32 rx_status = 0;
      const ZARO_STATUS status = NalReceiveDataOnQueue(handle, Queue, B.Rx[b], &size, &rx_status);
      if (status != NAL_SUCCESS) return status;
      ++stats.PacketsReceived;
    }
    if (missing) {
      NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "RxResources = 0, timed out retry %d of %d\n", attempt,
                    kReceiveAttempts);
      // On attempt 0 no batch has mismatched yet, so this is a plain loss, even if some of the
      // eight frames did arrive.
      if (attempt == 0) {
        NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                      "Expected packet is not received. No data corruption occurred, but packet "
                      "is missing\n");
        return ZARO_FENRA_PACKET_NOT_RECEIVED;
      }
      // Frames came before, none of them ours: now it is a validation error.
      NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "Incrementing packet validation error count\n");
      ++stats.PacketsFailedValidation;
      return ZARO_FENRA_PACKET_FAILED_VALIDATION;
    }
    bool mismatch = false;
    // Without verification the first eight frames to arrive pass, whoever sent them.
    if (Params->VerifyReceiveData == TRUE) {
      for (u32 b = 0; b < kBatch; ++b) {
        if (!_ZaroComparePacketData(Node, B.Rx[b], ZARO_PACKET_BUFFER_SIZE, B.Tx[b], Length,
                                    Params->PacketVerifyPercentage)) {
          --stats.PacketsFailedValidation;  // not counted until no further frame comes
          mismatch = true;
        }
      }
    }
    if (!mismatch) return NAL_SUCCESS;
    PrintNotOurs(Node, NAL_SUCCESS);
  }
  ++stats.PacketsFailedValidation;
  return ZARO_FENRA_PACKET_FAILED_VALIDATION;
}

}  // namespace

ZARO_STATUS _ZaroFenraTestTransmitAndReceiveLockStep(ADAPTER_NODE* Node,
                                                     ZARO_TXRX_PARAMETERS* Params,
                                                     u8* DestinationAddress, u16 DataLength,
                                                     u8* Data, ZARO_EVENT* Stop) {
  // Params is checked ahead of Node because the intro below is given Params even when Node is
  // null.
  if (Params == nullptr) return ZARO_FENRA_INVALID_PARAMETER;
  if (Node != nullptr && _ZaroIsTxOffloadVerifyNeeded(Node, Params) == TRUE)
    return _ZaroGenericTestTransmitAndReceiveLockStepWithTxOffload(Node, Params, DestinationAddress,
                                                                   DataLength, Data, Stop);
  _ZaroPrintLockStepIntro(Params, kName);
  if (Node == nullptr) {
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "Invalid adapter node so test cannot be run\n");
    return ZARO_FENRA_INVALID_PARAMETER;
  }
  // A local event that stays 0 takes the place of a null Stop, so the loop can test Stop without a
  // null check.
  ZARO_EVENT never = 0;
  if (Stop == nullptr) Stop = &never;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  // What the caller gets if the loop body never runs, because a buffer was missing or Stop was
  // already set.
  ZARO_STATUS status = ZARO_FENRA_PACKET_NOT_RECEIVED;
  ZARO_STATUS batch_status = kBatchNotStarted;

  if (!_ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus)) {
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "Quitting because no valid link or loopback state.\n");
    _ZaroPrintLockStepFinish(kName, Node, Params, ZARO_FENRA_NO_LINK);
    return ZARO_FENRA_NO_LINK;
  }
  _ZaroDetermineAndRunTxRxCallback(Node);
  Node->TestRunning = kTestStateTransmit;
  bool rx_done = _ZaroHasNoPacketTarget(Params->PacketsToReceive) == TRUE;
  Buffers buffers;
  const bool allocated = buffers.Allocate();
  _ZaroDetermineAndRunTxRxCallback(Node);
  Node->TestRunning = kTestStateTransmit;

  u32 flags = 1;
  u32 vlan = 0;
  u32 ipsec_number = 0, tuple_number = 0;
  bool built = false;
  u16 length = 0;
  while (allocated && !ZaroStopRequested(Stop)) {
    _ZaroDetermineAndRunTxRxCallback(Node);
    // Fixed content is built once and sent again in later batches; random data or size, or enabled
    // offloads, call for new frames.
    const bool rebuild = !built || Params->GenerateRandomPacketData == TRUE ||
                         Params->GenerateRandomPacketSize == TRUE ||
                         Params->GenerateRandomPayloadData == TRUE || Params->EnableOffloads != 0;
    if (rebuild) {
      for (u32 b = 0; b < kBatch; ++b) {
        // Both counters run on across batches: the first build uses 0 to 7, the next one 8 to 15.
        _ZaroSetIpSec(Node, Params, ipsec_number++);
        _ZaroApplyTupleFilterToPacket(Node, Params, tuple_number++);
        length = _ZaroBuildTestPacket(Node, Params, DestinationAddress, DataLength, Data,
                                      buffers.Tx[b]);
      }
      built = true;
    }
    _ZaroGetNextTxVlanTag(Node, Params, &flags, &vlan);
    _ZaroSelectTestQueue(Node, Params, 1);
    // Read after the selection above, and used for the sends and for ReceiveBatch, which must look
    // at the same queue number.
    const u32 queue = NalGetCurrentTxQueue(handle);

    bool sent = true;
    for (u32 b = 0; b < kBatch && sent; ++b) {
      const ZARO_STATUS send = _ZaroSendOnePacket(Node, Params, queue, buffers.Tx[b], length, &flags);
      if (send != NAL_SUCCESS) {
        NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                      "NalTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue, send,
                      NalGetStatusCodeDescription(send));
        // Both are set, so the last step before the return cannot replace the send error with
        // success.
        batch_status = status = send;
        sent = false;
      }
    }
    if (!sent) break;

    batch_status = ReceiveBatch(Node, Params, buffers, queue, length);
    if (batch_status == ZARO_FENRA_PACKET_NOT_RECEIVED) {
      status = batch_status;
      NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                    "Expected packet not received, total rx packets so far: %d\n",
                    ZaroLow32(Node->HardwareStats.PacketsReceived));
      if (Params->ContinueOnMissingPacket != TRUE) break;
    } else if (batch_status == ZARO_FENRA_PACKET_FAILED_VALIDATION ||
               batch_status == ZARO_FENRA_WRONG_VLAN_TAG) {
      NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "Breaking due to corrupted packet\n");
      if (Params->ContinueAfterVerifyError != TRUE) {
        status = batch_status;
        break;
      }
    } else if (batch_status != NAL_SUCCESS) {
      status = batch_status;
      break;
    }
    if (_ZaroLockStepDone(Node, Params, 0, &rx_done) == TRUE) break;
  }
  // The last batch decides: if batch 3 is lost, the run is told to continue and batch 4 matches
  // before the end, the result is success.
  if (batch_status == NAL_SUCCESS) status = NAL_SUCCESS;

  _ZaroPrintLockStepFinish(kName, Node, Params, status);
  return status;
}
