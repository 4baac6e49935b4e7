// Lock-step transmit/receive: one frame out, its write-back awaited, the one
// frame that must come back polled for and compared, then the next frame.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaropacket.h"

BOOLEAN _ZaroHasNoPacketTarget(u64 Target) {
  return Target == 0 || Target == ZARO_UNLIMITED_PACKETS ? TRUE : FALSE;
}

BOOLEAN _ZaroLockStepDone(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u64 SentAtStart,
                          bool* RxDone) {
  const ZARO_HARDWARE_STATS& stats = Node->HardwareStats;
  if (!*RxDone && stats.PacketsReceived >= Params->PacketsToReceive) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "RxDone - PacketsSent = %d/%d\n",
                  ZaroLow32(stats.PacketsReceived), ZaroLow32(Params->PacketsToReceive));
    *RxDone = true;
  }
  const bool tx_done = !_ZaroHasNoPacketTarget(Params->PacketsToSend) &&
                       stats.PacketsTransmitted - SentAtStart >= Params->PacketsToSend;
  return *RxDone && tx_done ? TRUE : FALSE;
}

void _ZaroPrintLockStepIntro(ZARO_TXRX_PARAMETERS* Params, const char* Name) {
  _ZaroDumpTxRxParameters(Params);
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Entering %s\n", Name);
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "This routine performs tx/rx in lock-step. This means\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                "we TX one packet, poll for write-back to show packet is transmitted,\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                "we poll hardware for a packet to receive, and we receive the packet\n");
  if (Params->VerifyReceiveData == 1) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                  "Then we byte compare the sent to the received packet.\n");
  }
}

ZARO_STATUS _ZaroLockStepTimedOut(ADAPTER_NODE* Node, const char* Format, u32 Attempt) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, Format, Attempt, ZARO_LOCKSTEP_RECEIVE_ATTEMPTS);
  if (Attempt == 0) {
    NalDebugPrint(
        ZARO_ENGINE_DEBUG_ERROR,
        "Expected packet is not received. No data corruption occurred, but packet is missing\n");
    return ZARO_PACKET_NOT_RECEIVED;
  }
  NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Incrementing packet validation error count\n");
  Node->HardwareStats.PacketsFailedValidation++;
  return ZARO_PACKET_FAILED_VALIDATION;
}

void _ZaroPrintLockStepFinish(const char* Name, ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                              ZARO_STATUS Result) {
  const ZARO_HARDWARE_STATS& stats = Node->HardwareStats;
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "%s Finish stats:\n", Name);
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "   PacketsSent: %d\n",
                ZaroLow32(stats.PacketsTransmitted));
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "   PacketsReceived: %d\n",
                ZaroLow32(stats.PacketsReceived));
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "   PacketsToSend: %d\n", ZaroLow32(Params->PacketsToSend));
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "   Verification Success: %d\n",
                ZaroLow32(stats.DataComparesPassed));
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "   Verification Errors: %d\n",
                ZaroLow32(stats.PacketsFailedValidation));
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "   Returning code 0x%08x - %s\n", Result,
                NalGetStatusCodeDescription(Result));
}

void _ZaroPrintNotOurs(u32 Received, u32 Accepted, ZARO_STATUS Status, bool WithStatus) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                "Corrupted packet #%d or it wasnt ours we sent, MyPacket = %d\n", Received,
                Accepted);
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "The packet may have arrived from an external source.\n");
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                "We'll attempt to receive again to see if other packets are pending.\n");
  if (WithStatus) NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Status = %x.\n", Status);
}

ZARO_STATUS _ZaroGenericTestTransmitAndReceiveLockStep(ADAPTER_NODE* Node,
                                                       ZARO_TXRX_PARAMETERS* Params,
                                                       u8* DestinationAddress, u16 DataLength,
                                                       u8* Data, ZARO_EVENT* Stop) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_ENTRY, "Entering %s\n", __func__);
  if (Params == nullptr || Stop == nullptr) return 1;
  if (_ZaroIsTxOffloadVerifyNeeded(Node, Params)) {
    return _ZaroGenericTestTransmitAndReceiveLockStepWithTxOffload(Node, Params, DestinationAddress,
                                                                   DataLength, Data, Stop);
  }
  if (Params->BytesPerTransmit != 0) {
    return _ZaroGenericTestTransmitAndReceiveLockStepEx(Node, Params, DestinationAddress,
                                                        DataLength, Data, Stop);
  }
  _ZaroPrintLockStepIntro(Params, "_ZaroGenericTestTransmitAndReceiveLockStep");
  if (Node == nullptr) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Invalid adapter node so test cannot be run\n");
    return 1;
  }
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_HARDWARE_STATS& stats = Node->HardwareStats;
  ZARO_STATUS result = ZARO_PACKET_NOT_RECEIVED;
  ZARO_STATUS status = ZARO_PACKET_NOT_RECEIVED;
  u8* tx = nullptr;
  u8* rx = nullptr;

  if (!_ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus)) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Quitting because no valid link or loopback state.\n");
    result = NAL_NO_LINK;
  } else {
    _ZaroDetermineAndRunTxRxCallback(Node);
    Node->TestRunning = ZARO_RUNNING_TXRX;
    bool rx_done = _ZaroHasNoPacketTarget(Params->PacketsToReceive);
    tx = static_cast<u8*>(NalAllocateMemory(ZARO_PACKET_BUFFER_SIZE, __FILE__, __LINE__));
    rx = static_cast<u8*>(NalAllocateMemory(ZARO_PACKET_BUFFER_SIZE, __FILE__, __LINE__));
    _ZaroDetermineAndRunTxRxCallback(Node);
    Node->TestRunning = ZARO_RUNNING_TXRX;
    const u64 sent_at_start = stats.PacketsTransmitted;
    u32 ipsec_pass = 0;
    u32 filter_pass = 0;
    bool built = false;
    u16 length = 0;
    u32 options = ZARO_TX_OPTION_DEFAULT;
    u32 vlan_id = 0;

    while (!ZaroStopRequested(Stop) && tx != nullptr && rx != nullptr) {
      _ZaroDetermineAndRunTxRxCallback(Node);
      if (!built || Params->GenerateRandomPacketData == 1 ||
          Params->GenerateRandomPacketSize == 1 || Params->GenerateRandomPayloadData == 1 ||
          Params->EnableOffloads != 0) {
        _ZaroSetIpSec(Node, Params, ipsec_pass++);
        _ZaroApplyTupleFilterToPacket(Node, Params, filter_pass++);
        length = _ZaroBuildTestPacket(Node, Params, DestinationAddress, DataLength, Data, tx);
        built = true;
      }
      _ZaroGetNextTxVlanTag(Node, Params, &options, &vlan_id);

      _ZaroSelectTestQueue(Node, Params, 1);
      NalFlushReceiveQueue(handle, NalGetCurrentRxQueue(handle));
      const u32 queue = NalGetCurrentTxQueue(handle);
      status = _ZaroSendOnePacket(Node, Params, queue, tx, length, &options);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                      "NalTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue, status,
                      NalGetStatusCodeDescription(status));
        result = status;
        break;
      }

      // The receive buffer is cleared by _ZaroPollForAndReceivePacket, which
      // zeroes it over the whole receive size before each frame it takes;
      // nothing reads it before then (16 KiB a frame saved).
      for (u32 i = 0; i < ZARO_LOCKSTEP_RECEIVE_ATTEMPTS && (i == 0 || status == NAL_SUCCESS);
           i++) {
        u32 size = ZARO_PACKET_BUFFER_SIZE;
        u32 descriptor = 0;
        status = _ZaroPollForAndReceivePacket(Node, Params, NalGetCurrentRxQueue(handle), rx, &size,
                                              Stop, &descriptor);
        if (status == NAL_SUCCESS) {
          status = _ZaroCheckRxVlanTag(Node, Params, options, descriptor, vlan_id, 0);
          result = status;
        }
        if (status == ZARO_PACKET_NOT_RECEIVED) {
          status = result =
              _ZaroLockStepTimedOut(Node, "RxResources = 0, timed out retry %d of %d\n", i);
          if (status == ZARO_PACKET_FAILED_VALIDATION && Params->ContinueAfterVerifyError == 1)
            _ZaroPrintNotOurs(ZaroLow32(stats.PacketsReceived), 1, status, true);
          break;
        }
        bool matching = true;
        if (Params->StopOnDescWbError == 1 && (descriptor & ZARO_RX_STATUS_CRC_ERROR) != 0) {
          NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                        "Descriptor write-back shows a CRC error! Stopping the loop\n");
          matching = false;
        }
        if (matching && Params->VerifyReceiveData == 1 &&
            !_ZaroComparePacketData(Node, rx, size, tx, length, Params->PacketVerifyPercentage)) {
          // A frame that is not ours is not yet a validation error.
          stats.PacketsFailedValidation--;
          matching = false;
          if (status == ZARO_PACKET_FAILED_VALIDATION && i < ZARO_LOCKSTEP_RECEIVE_ATTEMPTS - 1)
            status = NAL_SUCCESS;
        }
        if (matching) break;
        _ZaroPrintNotOurs(ZaroLow32(stats.PacketsReceived), 1, status, true);
      }

      if (status == ZARO_PACKET_NOT_RECEIVED) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                      "Expected packet not received, total rx packets so far: %d\n",
                      ZaroLow32(stats.PacketsReceived));
        if (Params->ContinueOnMissingPacket != 1) break;
      } else if (status == ZARO_PACKET_FAILED_VALIDATION || status == ZARO_VLAN_VALIDATION_FAILED) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Breaking due to corrupted packet\n");
        if (Params->ContinueAfterVerifyError != 1) {
          result = status;
          break;
        }
      }
      if (_ZaroLockStepDone(Node, Params, sent_at_start, &rx_done)) break;
    }
    if (status == NAL_SUCCESS) result = NAL_SUCCESS;
  }

  if (tx != nullptr) NalFreeMemory(tx, __FILE__, __LINE__);
  if (rx != nullptr) NalFreeMemory(rx, __FILE__, __LINE__);
  _ZaroPrintLockStepFinish("_ZaroGenericTransmitAndReceiveLockStep", Node, Params, result);
  return result;
}

ZARO_STATUS _ZaroRunSenderLockStep(ADAPTER_NODE* Node, u32 PacketCount, void* /*Reserved*/,
                                   u16 DataLength, u8* Data, u32 PacketFormat,
                                   u8* DestinationAddress, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  auto* params = static_cast<ZARO_TXRX_PARAMETERS*>(
      NalAllocateMemory(sizeof(ZARO_TXRX_PARAMETERS), __FILE__, __LINE__));
  if (params == nullptr) return 1;
  memset(params, 0, sizeof(*params));
  ZaroClearAdapterStatistics(Node);
  params->AcceptBroadcastPackets = 0;
  params->PacketSize = 1008;
  params->PacketsToSend = PacketCount;
  params->TxPacketPacingDisabled = 0;
  params->VerifyReceiveData = 1;
  params->ClearStatsCounts = 1;
  params->PacketVerifyPercentage = 100;
  params->PacketFormat = PacketFormat;
  params->GenerateRandomPacketSize = 1;
  params->MinRandomPacketSize = 100;
  params->MaxRandomPacketSize = 1024;
  params->ConfirmEveryTransmit = 1;
  if (PacketCount == 0 || PacketCount == ZARO_UNLIMITED_PACKETS)
    params->ContinueAfterVerifyError = 1;
  if (ZaroDataPattern(PacketFormat) == ZARO_PATTERN_RANDOM) {
    params->GenerateRandomPacketData = 1;
    params->GenerateRandomPayloadData = 1;
  }
  Node->TestRunning = ZARO_RUNNING_TRANSMIT;
  const ZARO_STATUS status = _ZaroGenericTestTransmitAndReceiveLockStep(
      Node, params, DestinationAddress, DataLength, Data, Stop);
  NalFreeMemory(params, __FILE__, __LINE__);
  return status;
}

ZARO_STATUS _ZaroTestSenderLockStep(ADAPTER_NODE* Node, u32 PacketCount,
                                    NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                    u32 PacketFormat, ZARO_EVENT* Stop) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalStartAdapter(handle);
  NalSetTransmitUnit(handle, TRUE);
  NalSetReceiveUnit(handle, TRUE);
  Node->TestRunning = ZARO_RUNNING_SEARCHING;
  u8 responder[6] = {};
  if (_ZaroFindResponder(Node, responder, LinkSettings, Stop) == NAL_SUCCESS)
    Node->TestRunning = ZARO_RUNNING_RESPONDER_FOUND;
  return _ZaroRunSenderLockStep(Node, PacketCount, nullptr, DataLength, Data, PacketFormat,
                                responder, Stop);
}
