// The extended lock-step (bursts of copies of one frame) and the threaded
// lock-step: one worker per queue, each with its own per-queue record.
#include <cstring>

#include "nalapi.h"
#include "nalapi_gen.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaropacket.h"

namespace {

constexpr u32 kConfirmPolls = 500;
constexpr u32 kReceiveWaitMs = 200;
constexpr u32 kDefaultPacingUs = 2;
constexpr u32 kThreadPollMs = 50;
constexpr u32 kDebugVlan = 0x20;
constexpr u32 kVlanTagShift = 16;

ZARO_VF_MAC_RECORD* Records(ADAPTER_NODE* Node) {
  return static_cast<ZARO_VF_MAC_RECORD*>(Node->VfMacRecords);
}

bool NeedsBuild(bool Built, const ZARO_TXRX_PARAMETERS* Params) {
  return !Built || Params->GenerateRandomPacketData == 1 || Params->GenerateRandomPacketSize == 1 ||
         Params->GenerateRandomPayloadData == 1;
}

}  // namespace

ZARO_STATUS _ZaroGenericTestTransmitAndReceiveLockStepEx(ADAPTER_NODE* Node,
                                                         ZARO_TXRX_PARAMETERS* Params,
                                                         u8* DestinationAddress, u16 DataLength,
                                                         u8* Data, ZARO_EVENT* StopFlag) {
  if (Params == nullptr || StopFlag == nullptr) return 1;
  ZARO_STATUS result = ZARO_PACKET_NOT_RECEIVED;
  _ZaroPrintLockStepIntro(Params, "_ZaroGenericTestTransmitAndReceiveLockStepEx");
  if (Node == nullptr) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Invalid adapter node so test cannot be run\n");
    return 1;
  }
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_HARDWARE_STATS& stats = Node->HardwareStats;
  ZARO_STATUS status = ZARO_PACKET_NOT_RECEIVED;
  u8* tx = nullptr;
  u8* rx = nullptr;

  if (!_ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus)) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Quitting because no valid link or loopback state.\n");
    result = NAL_NO_LINK;
  } else {
    bool rx_done = _ZaroHasNoPacketTarget(Params->PacketsToReceive);
    tx = ZaroAllocateBuffer();
    rx = ZaroAllocateBuffer();
    _ZaroDetermineAndRunTxRxCallback(Node);
    Node->TestRunning = ZARO_RUNNING_TXRX;
    bool built = false;
    u16 length = 0;
    const s64 burst_bytes = Params->BytesPerTransmit;

    while (!ZaroStopRequested(StopFlag) && tx != nullptr && rx != nullptr) {
      if (NeedsBuild(built, Params)) {
        length = _ZaroBuildTestPacket(Node, Params, DestinationAddress, DataLength, Data, tx);
        built = true;
      }
      _ZaroSelectTestQueue(Node, Params, 1);
      if (length == 0) {
        // A frame of no bytes would never use up the burst.
        status = result = ZARO_TRANSMIT_FAILURE;
        break;
      }

      u32 options = ZARO_TX_OPTION_DEFAULT | ZARO_TX_OPTION_MORE_COPIES;
      s64 left = burst_bytes;
      do {
        if (left <= length) options &= ~ZARO_TX_OPTION_MORE_COPIES;  // the last copy
        if (Params->ConfirmEveryTransmit == 1) {
          status = NalTransmitDataAndConfirm(handle, tx, length, kConfirmPolls, &options);
        } else {
          status = NalTransmitData(handle, tx, length, &options);
        }
        if (status != NAL_SUCCESS) break;
        _ZaroCountTransmittedPacket(Node, Params);
        left -= length;
      } while (left > 0);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "NalTransmitDataAndConfirm failed code %08x, %s\n",
                      status, NalGetStatusCodeDescription(status));
        result = status;
        break;
      }

      memset(rx, 0, ZARO_PACKET_BUFFER_SIZE);
      if (Params->TxPacketPacingDisabled != 1) {
        const u32 pacing = Params->PacketPacingMicrosecondValue;
        NalDelayMicroseconds(pacing != 0 ? pacing : kDefaultPacingUs);
      }
      for (u32 i = 0; i < ZARO_LOCKSTEP_RECEIVE_ATTEMPTS && (i == 0 || status == NAL_SUCCESS);
           i++) {
        if (_ZaroWaitForReceivedPackets(Node, 0, kReceiveWaitMs) == 0) {
          status = result = _ZaroLockStepTimedOut(Node,
                                                  "_ZaroGenericTestTransmitAndReceiveLockStepEx - "
                                                  "RxResources = 0, timed out retry %d of %d\n",
                                                  i);
          break;
        }
        bool matched = true;
        s64 expected_left = burst_bytes;
        do {
          u32 size = ZARO_PACKET_BUFFER_SIZE;
          BOOLEAN accepted = FALSE;
          const ZARO_STATUS received = NalReceiveData(handle, rx, &size, nullptr);
          if (received != NAL_SUCCESS) {
            NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "NalReceiveData failed with %x - %s\n", received,
                          NalGetStatusCodeDescription(received));
            matched = false;
          } else if (!(accepted = _ZaroIsPacketForThisAdapterDefaultQueue(Node, rx, Params))) {
            NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                          "Packet is not destined for me or header is corrupted\n");
            matched = false;
          } else if (Params->VerifyReceiveData == 1 &&
                     !_ZaroComparePacketData(Node, rx, size, tx, length,
                                             Params->PacketVerifyPercentage)) {
            stats.PacketsFailedValidation--;
            matched = false;
          }
          if (matched) {
            stats.PacketsReceived++;
          } else {
            _ZaroPrintNotOurs(ZaroLow32(stats.PacketsReceived), accepted, status, false);
          }
          expected_left -= length;
        } while (matched && expected_left >= 1);
        if (matched) break;
      }

      if (status == ZARO_PACKET_NOT_RECEIVED) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                      "Expected packet not received, total rx packets so far: %d\n",
                      ZaroLow32(stats.PacketsReceived));
        if (Params->ContinueAfterVerifyError != 1) break;
      } else if (status == ZARO_PACKET_FAILED_VALIDATION) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Breaking due to corrupted packet\n");
        if (Params->ContinueAfterVerifyError != 1) break;
      }
      if (_ZaroLockStepDone(Node, Params, 0, &rx_done)) break;
    }
    if (status == NAL_SUCCESS) result = NAL_SUCCESS;
  }

  if (tx != nullptr) NalFreeMemory(tx, __FILE__, __LINE__);
  if (rx != nullptr) NalFreeMemory(rx, __FILE__, __LINE__);
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "_ZaroGenericTransmitAndReceiveLockStepEx Finish stats:\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "   PacketsSent = %d\n",
                ZaroLow32(stats.PacketsTransmitted));
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "   PacketsToSend: %d\n", ZaroLow32(Params->PacketsToSend));
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "   PacketsReceived: %d\n",
                ZaroLow32(stats.PacketsReceived));
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "   Verification Errors: %d\n",
                ZaroLow32(stats.PacketsFailedValidation));
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "   Returning code 0x%08x - %s\n", result,
                NalGetStatusCodeDescription(result));
  return result;
}

ZARO_TXRX_THREAD_CONTEXT* _ZaroAllocateThreadContexts(ADAPTER_NODE* Node, NAL_SPIN_LOCK* Lock,
                                                      u32 Count) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_ENTRY, "Allocating %d thread contexts\n", Count);
  ZARO_TXRX_THREAD_CONTEXT* contexts = nullptr;
  bool complete = false;
  if (Node != nullptr && Count != 0) {
    const u32 context_bytes = Count * static_cast<u32>(sizeof(ZARO_TXRX_THREAD_CONTEXT));
    const u32 record_bytes = Count * static_cast<u32>(sizeof(ZARO_VF_MAC_RECORD));
    contexts = static_cast<ZARO_TXRX_THREAD_CONTEXT*>(
        NalAllocateMemory(context_bytes, __FILE__, __LINE__));
    auto* records = static_cast<ZARO_VF_MAC_RECORD*>(
        contexts != nullptr ? NalAllocateMemory(record_bytes, __FILE__, __LINE__) : nullptr);
    if (records != nullptr) {
      memset(contexts, 0, context_bytes);
      memset(records, 0, record_bytes);
      Node->VfMacRecords = records;
      complete = true;
      for (u32 i = 0; i < Count && complete; i++) {
        records[i].TransmitBuffer = ZaroAllocateBuffer();
        records[i].ReceiveBuffer = ZaroAllocateBuffer();
        complete = records[i].TransmitBuffer != nullptr && records[i].ReceiveBuffer != nullptr;
      }
    }
    if (!complete) {
      _ZaroFreeThreadContexts(Node, contexts, Count);
      contexts = nullptr;
    }
  }
  if (Lock != nullptr) NalInitializeSpinLock(Lock);
  return contexts;
}

void _ZaroFreeThreadContexts(ADAPTER_NODE* Node, ZARO_TXRX_THREAD_CONTEXT* Contexts, u32 Count) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_ENTRY, "Freeing thread contexts\n");
  if (Node != nullptr && Node->VfMacRecords != nullptr) {
    ZARO_VF_MAC_RECORD* records = Records(Node);
    for (u32 i = 0; i < Count; i++) {
      if (records[i].TransmitBuffer != nullptr)
        NalFreeMemory(records[i].TransmitBuffer, __FILE__, __LINE__);
      if (records[i].ReceiveBuffer != nullptr)
        NalFreeMemory(records[i].ReceiveBuffer, __FILE__, __LINE__);
    }
    NalFreeMemory(records, __FILE__, __LINE__);
    Node->VfMacRecords = nullptr;
  }
  if (Contexts != nullptr) NalFreeMemory(Contexts, __FILE__, __LINE__);
}

ZARO_STATUS _ZaroCreateTxRxThreads(NAL_THREAD_FUNC StartRoutine, ZARO_TXRX_THREAD_CONTEXT* Contexts,
                                   u32 Count) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_ENTRY, "Creating %d threads\n", Count);
  if (StartRoutine == nullptr || Contexts == nullptr) return 1;
  for (u32 i = 0; i < Count; i++) NalCreateThread(StartRoutine, &Contexts[i], &Contexts[i].Thread);
  for (u32 i = 0; i < Count; i++) {
    while (NalIsThreadRunning(&Contexts[i].Thread)) {
      NalDelayMilliseconds(kThreadPollMs);
      if (i >= 2) _ZaroSumThreadCounters(Contexts[0].Node, Count);
    }
  }
  _ZaroSumThreadCounters(Contexts[0].Node, Count);
  return NAL_SUCCESS;
}

void _ZaroSumThreadCounters(ADAPTER_NODE* Node, u32 Count) {
  if (Node == nullptr) return;
  ZARO_HARDWARE_STATS& stats = Node->HardwareStats;
  stats.PacketsTransmitted = 0;
  stats.PacketsReceived = 0;
  stats.PacketsFailedValidation = 0;
  ZARO_VF_MAC_RECORD* records = Records(Node);
  if (records == nullptr) return;
  for (u32 i = 0; i < Count; i++) {
    stats.PacketsTransmitted += records[i].PacketsTransmitted;
    stats.PacketsReceived += records[i].PacketsReceived;
  }
}

u32 _ZaroGenericTransmitReceiveThread(void* ContextPointer) {
  auto* context = static_cast<ZARO_TXRX_THREAD_CONTEXT*>(ContextPointer);
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Starting Thread.  Context ptr => %p\n", ContextPointer);
  ADAPTER_NODE* node = context->Node;
  ZARO_TXRX_PARAMETERS* params = context->Params;
  ZARO_EVENT* stop = context->StopFlag;
  ZARO_VF_MAC_RECORD* records = Records(node);
  const u32 queue_index = context->QueueIndex;
  ZARO_VF_MAC_RECORD* record = records != nullptr ? &records[queue_index] : nullptr;
  NAL_ADAPTER_HANDLE handle = node->AdapterHandle;
  ZARO_STATUS result = ZARO_PACKET_NOT_RECEIVED;
  ZARO_STATUS status = 1;
  bool rx_done = _ZaroHasNoPacketTarget(params->PacketsToReceive);
  bool tx_done = false;

  // In a loopback the frames go to the queue's own address; otherwise they
  // go to the destination and carry the queue's address as their source.
  const u32 loopback = node->LinkState.LoopbackMode;
  const bool looped = loopback >= 1 && loopback <= 4;
  u8 frame_destination[6] = {};
  if (record != nullptr) {
    NalDeriveMacAddress(looped ? context->DestinationAddress : node->MacAddress, queue_index,
                        record->MacAddress);
    if (looped) memcpy(frame_destination, record->MacAddress, 6);
  }
  u8* destination = looped ? frame_destination : context->DestinationAddress;

  u32 ipsec_pass = 0;
  bool built = false;
  u16 length = 0;
  u32 options = ZARO_TX_OPTION_DEFAULT;
  u32 vlan_id = 0;
  while (!ZaroStopRequested(stop) && record != nullptr && record->TransmitBuffer != nullptr &&
         record->ReceiveBuffer != nullptr) {
    u8* tx = record->TransmitBuffer;
    u8* rx = record->ReceiveBuffer;
    if (queue_index == 0) _ZaroDetermineAndRunTxRxCallback(node);
    if (NeedsBuild(built, params)) {
      _ZaroSetIpSec(node, params, ipsec_pass++);
      length = _ZaroBuildTestPacket(node, params, destination,
                                    static_cast<u16>(context->DataLength), context->Data, tx);
      if (!looped) memcpy(tx + 6, record->MacAddress, 6);
      built = true;
    }
    _ZaroGetNextTxVlanTag(node, params, &options, &vlan_id);
    u32 queue = queue_index;
    if (node->VfMacRecords == nullptr) queue = NalGetCurrentTxQueue(handle);
    status = _ZaroSendOnePacket(node, params, queue, tx, length, &options);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "NalTransmitDataAndConfirm failed code %08x, %s\n",
                    status, NalGetStatusCodeDescription(status));
      result = status;
      break;
    }

    const bool vlan_checked =
        params->VlanFilteringEnabled == 1 && params->VlanStrippingEnabled == 1;
    for (u32 i = 0; i < ZARO_LOCKSTEP_RECEIVE_ATTEMPTS && (i == 0 || status == NAL_SUCCESS); i++) {
      u32 size = ZARO_PACKET_BUFFER_SIZE;
      u32 descriptor = 0;
      status =
          _ZaroPollForAndReceivePacket(node, params, queue_index, rx, &size, stop, &descriptor);
      if (vlan_checked) {
        const bool enabled = NalIsVlanIdEnabled(handle, vlan_id);
        if (!enabled && status == ZARO_PACKET_NOT_RECEIVED) {
          status = NAL_SUCCESS;  // dropped by the filter, as it should be
        } else if (!enabled && status == NAL_SUCCESS) {
          NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Received VLAN packet with disabled VLAN ID\n");
          status = result = ZARO_VLAN_VALIDATION_FAILED;
          break;
        } else if (status == NAL_SUCCESS) {
          const u32 sent_tag = options >> kVlanTagShift;
          const u32 received_tag = descriptor >> kVlanTagShift;
          if (sent_tag != received_tag) {
            NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                          "Error in expected VLAN tag in received packet.  Expected = 0x%04X, "
                          "Received = 0x%04X\n",
                          sent_tag, received_tag);
            status = result = ZARO_VLAN_VALIDATION_FAILED;
            break;
          }
          NalDebugPrint(kDebugVlan, "Received packet and stripped VLAN tag: 0x%04X\n",
                        received_tag);
        }
      }
      if (status == NAL_SUCCESS) result = status;
      if (status == ZARO_PACKET_NOT_RECEIVED) {
        status = result = _ZaroLockStepTimedOut(
            node, "_ZaroGenericTransmitReceiveThread - RxResources = 0, timed out retry %d of %d\n",
            i);
        break;
      }
      bool matching = true;
      if (params->StopOnDescWbError == 1 && (descriptor & ZARO_RX_STATUS_CRC_ERROR) != 0) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                      "Descriptor write-back shows a CRC error! Stopping the loop\n");
        matching = false;
      }
      if (matching && params->VerifyReceiveData == 1 &&
          !_ZaroComparePacketData(node, rx, size, tx, length, params->PacketVerifyPercentage)) {
        node->HardwareStats.PacketsFailedValidation--;
        matching = false;
        if (status == ZARO_PACKET_FAILED_VALIDATION && i < ZARO_LOCKSTEP_RECEIVE_ATTEMPTS - 1)
          status = NAL_SUCCESS;
      }
      if (matching) break;
      _ZaroPrintNotOurs(ZaroLow32(records[0].PacketsReceived), 1, status, true);
    }

    if (status == ZARO_PACKET_NOT_RECEIVED) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                    "Expected packet not received, total rx packets so far: %d\n",
                    ZaroLow32(records[0].PacketsReceived));
      if (params->ContinueOnMissingPacket != 1) break;
    } else if (status == ZARO_PACKET_FAILED_VALIDATION || status == ZARO_VLAN_VALIDATION_FAILED) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Breaking due to corrupted packet\n");
      if (params->ContinueAfterVerifyError != 1) {
        result = status;
        break;
      }
    }
    if (!rx_done && records[0].PacketsReceived >= params->PacketsToReceive) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "RxDone - PacketsSent = %d/%d\n",
                    ZaroLow32(records[0].PacketsReceived), ZaroLow32(params->PacketsToReceive));
      rx_done = true;
    }
    if (!_ZaroHasNoPacketTarget(params->PacketsToSend) &&
        records[0].PacketsTransmitted >= params->PacketsToSend)
      tx_done = true;
    if (rx_done && tx_done) break;
  }
  if (status == NAL_SUCCESS) result = NAL_SUCCESS;
  context->Result = result;
  return 0;
}
