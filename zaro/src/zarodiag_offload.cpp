// The lock-step with transmit offloads and the manageability-tolerant
// lock-step, and the per-frame helpers of the feature tests: offload check,
// link reset, VLAN tag of the next frame and its check, IPsec SA choice.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zaroengine.h"
#include "zaropacket.h"
#include "zaropacket_internal.h"

namespace {

constexpr u32 kOffloadIpSec = 0x8000;
constexpr u32 kIpSecFrameFormat = 0xFF210000;
constexpr u32 kVlanIds = 4096;
constexpr u32 kVlanTagShift = 16;
constexpr u32 kForcedSpeedForLoopback = 0x8000;
constexpr u32 kSegmentBufferSize = 18252;
constexpr u32 kMaxSegments = 32;
constexpr u32 kMaxMissingWithContinue = 11;
constexpr u32 kReceiveWaitMs = 200;
constexpr u32 kDebugVlan = 0x100020;

u32 NextVlanId(u32 Id) {
  return Id >= kVlanIds - 1 ? 0 : Id + 1;
}

// Gives the expected frame the checksums the hardware is to insert.
void ComputeExpectedChecksums(ADAPTER_NODE* Node, u8* Expected, u32* Length) {
  ZARO_PACKET_HEADER_AREA* area = Node->PacketHeaders;
  if (area == nullptr) return;
  u32 count = 0;
  while (count < ZARO_MAX_PACKET_HEADERS && area->Slots[count].Type != ZARO_HEADER_NONE) {
    if (area->Slots[count].Type == ZARO_HEADER_TCP) area->Slots[count].ChecksumMode = 0;
    count++;
  }
  _ZaroConvertHeadersToNetworkOrder(Node, count, Expected);  // swaps to host order
  _ZaroComputePacketChecksums(Node, 0, count, Expected, Length);
  _ZaroConvertHeadersToHostOrder(Node, count, Expected);
}

}  // namespace

BOOLEAN _ZaroIsTxOffloadVerifyNeeded(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params) {
  if (Node == nullptr || Params == nullptr || Params->VerifyReceiveData != 1) return FALSE;
  const u32 mode = NalGetOffloadMode(Node->AdapterHandle);
  return (mode & (ZARO_OFFLOAD_IPV4_CHECKSUM | ZARO_OFFLOAD_TCP_CHECKSUM | ZARO_OFFLOAD_TSO)) != 0
             ? TRUE
             : FALSE;
}

ZARO_STATUS _ZaroResetLinkForTest(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings) {
  if (Node == nullptr) return 1;
  ZARO_STATUS status;
  if (Settings != nullptr) {
    status = NalResetLink(Node->AdapterHandle, Settings, nullptr);
  } else if (Node->LoopbackMode != 0) {
    NAL_LINK_SETTINGS loopback;
    memset(&loopback, 0, sizeof(loopback));
    loopback.ForcedSpeedDuplex = kForcedSpeedForLoopback;
    loopback.LoopbackMode = Node->LoopbackMode;
    status = NalResetLink(Node->AdapterHandle, &loopback, nullptr);
  } else {
    return NAL_NOT_IMPLEMENTED;
  }
  return status == NAL_NO_LINK ? NAL_SUCCESS : status;
}

ZARO_STATUS _ZaroGetNextTxVlanTag(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  u32* TransmitOptions, u32* VlanId) {
  if (Node == nullptr || Params == nullptr || TransmitOptions == nullptr || VlanId == nullptr)
    return 1;
  if (Params->VlanFilteringEnabled != 0) {
    u32 id = *VlanId;
    bool found = false;
    for (u32 i = 0; i < kVlanIds && !found; i++) {
      id = NextVlanId(id);
      found = NalIsVlanIdEnabled(Node->AdapterHandle, id);
    }
    *VlanId = found ? id : 0;
  } else if (Params->VlanStrippingEnabled == 1) {
    *VlanId = NextVlanId(*VlanId);
  } else {
    return NAL_SUCCESS;
  }
  *TransmitOptions |= ZARO_TX_OPTION_INSERT_VLAN;
  *TransmitOptions &= 0xFFFF;
  *TransmitOptions += *VlanId << kVlanTagShift;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroCheckRxVlanTag(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                u32 TransmitOptions, u32 DescriptorStatus, u32 VlanId, u32 Status) {
  if (Node == nullptr || Params == nullptr) return Status;
  ZARO_STATUS result = Status;
  bool enabled = true;
  if (Params->VlanFilteringEnabled != 0) {
    enabled = NalIsVlanIdEnabled(Node->AdapterHandle, VlanId);
    if (!enabled && Status == ZARO_PACKET_NOT_RECEIVED)
      return NAL_SUCCESS;  // dropped, as it should be
    if (!enabled && Status == NAL_SUCCESS) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Received VLAN packet with disabled VLAN ID\n");
      return ZARO_VLAN_VALIDATION_FAILED;
    }
  }
  if (Params->VlanStrippingEnabled == 1 && enabled) {
    const u32 expected = TransmitOptions >> kVlanTagShift;
    const u32 received = DescriptorStatus >> kVlanTagShift;
    if (expected != received) {
      NalDebugPrint(
          ZARO_ENGINE_DEBUG_ERROR,
          "Error in expected VLAN tag in received packet.  Expected = 0x%04X, Received = 0x%04X\n",
          expected, received);
      result = ZARO_VLAN_VALIDATION_FAILED;
    } else {
      NalDebugPrint(kDebugVlan, "Received packet and stripped VLAN tag: 0x%04X\n", received);
    }
  }
  return result;
}

ZARO_STATUS _ZaroSetIpSec(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 FrameNumber) {
  if (Node == nullptr || Params == nullptr) return NAL_SUCCESS;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if ((NalGetOffloadMode(handle) & kOffloadIpSec) == 0) return NAL_SUCCESS;
  const u32 used = NalGetUsedIpSecSaCount(handle);
  if (used != 0) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "UsedSaCount in _ZaroSetIpSec = %d\n", used);
    const u32 index = FrameNumber % used;
    NAL_IPSEC_SA sa;
    memset(&sa, 0, sizeof(sa));
    NalSetCurrentIpSecSa(handle, static_cast<u8>(index), &sa);
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Current SA index in _ZaroSetIpSec = %d\n", index);
  }
  if ((Params->EnableOffloads & kOffloadIpSec) != 0) {
    Params->PacketFormat = (Params->PacketFormat & 0xFFFF) | kIpSecFrameFormat;
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroGenericTestTransmitAndReceiveLockStepWithTxOffload(ADAPTER_NODE* Node,
                                                                    ZARO_TXRX_PARAMETERS* Params,
                                                                    u8* DestinationAddress,
                                                                    u16 DataLength, u8* Data,
                                                                    ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr || StopFlag == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_HARDWARE_STATS& stats = Node->HardwareStats;
  const u32 offload = NalGetOffloadMode(handle);
  const bool tso = (offload & ZARO_OFFLOAD_TSO) != 0;
  ZARO_STATUS result = ZARO_PACKET_NOT_RECEIVED;
  ZARO_STATUS status = ZARO_PACKET_NOT_RECEIVED;
  _ZaroPrintLockStepIntro(Params, "_ZaroGenericTestTransmitAndReceiveLockStepWithTxOffload");
  u8* tx = nullptr;
  u8* expected = nullptr;
  u8* rx = nullptr;
  u8* segments = nullptr;
  u32* segment_lengths = nullptr;

  if (!_ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus)) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Quitting because no valid link or loopback state.\n");
    result = NAL_NO_LINK;
  } else {
    bool rx_done = _ZaroHasNoPacketTarget(Params->PacketsToReceive);
    tx = ZaroAllocateBuffer(ZARO_PACKET_BUFFER_SIZE);
    expected = ZaroAllocateBuffer(ZARO_PACKET_BUFFER_SIZE);
    rx = ZaroAllocateBuffer(ZARO_PACKET_BUFFER_SIZE);
    if (tso) {
      segments = ZaroAllocateBuffer(kSegmentBufferSize);
      segment_lengths = reinterpret_cast<u32*>(ZaroAllocateBuffer(kMaxSegments * sizeof(u32)));
    }
    const bool allocated = tx != nullptr && expected != nullptr && rx != nullptr &&
                           (!tso || (segments != nullptr && segment_lengths != nullptr));
    if (!allocated) {
      result = NAL_NOT_ENOUGH_SPACE;
    } else {
      _ZaroDetermineAndRunTxRxCallback(Node);
      Node->TestRunning = ZARO_RUNNING_TXRX;
    }
    u32 ipsec_pass = 0;
    bool built = false;
    u32 length = 0;
    u32 segment_count = 0;
    u32 missing = 0;

    while (allocated && !ZaroStopRequested(StopFlag)) {
      _ZaroDetermineAndRunTxRxCallback(Node);
      if (!built || Params->GenerateRandomPacketData == 1 ||
          Params->GenerateRandomPacketSize == 1 || Params->GenerateRandomPayloadData == 1) {
        _ZaroSetIpSec(Node, Params, ipsec_pass++);
        length =
            _ZaroBuildOffloadTestPacket(Node, Params, DestinationAddress, DataLength, Data, tx);
        memcpy(expected, tx, ZARO_PACKET_BUFFER_SIZE);
        ComputeExpectedChecksums(Node, expected, &length);
        built = true;
        segment_count = 0;
        if (tso) _ZaroSegmentTcpPacket(Node, tx, length, segments, segment_lengths, &segment_count);
        if (segment_count > kMaxSegments) segment_count = kMaxSegments;
      }
      u32 remaining = segment_count;

      NalFlushReceiveQueue(handle, NalGetCurrentRxQueue(handle));
      u32 options = ZARO_TX_OPTION_DEFAULT;
      status = _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), tx, length, &options);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "NalTransmitDataAndConfirm failed code %08x, %s\n",
                      status, NalGetStatusCodeDescription(status));
        result = status;
        break;
      }

      memset(rx, 0, ZARO_PACKET_BUFFER_SIZE);
      for (u32 i = 0; i < ZARO_LOCKSTEP_RECEIVE_ATTEMPTS && (i == 0 || status == NAL_SUCCESS);
           i++) {
        const u32 queue = NalGetCurrentRxQueue(handle);
        if (_ZaroWaitForReceivedPackets(Node, queue, kReceiveWaitMs) == 0) {
          status = result =
              _ZaroLockStepTimedOut(Node,
                                    "_ZaroGenericTestTransmitAndReceiveLockStepWithTxOffload - "
                                    "RxResources = 0, timed out retry %d or %d\n",
                                    i);
          break;
        }
        u32 size = ZARO_PACKET_BUFFER_SIZE;
        u32 descriptor = 0;
        bool matching = false;
        BOOLEAN accepted = FALSE;
        const ZARO_STATUS received = NalReceiveDataOnQueue(handle, queue, rx, &size, &descriptor);
        if (received != NAL_SUCCESS) {
          NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "NalReceiveData failed with %x - %s\n", received,
                        NalGetStatusCodeDescription(received));
        } else if (!(accepted = _ZaroIsPacketForThisAdapterDefaultQueue(Node, rx, Params))) {
          NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                        "Packet is not destined for me or header is corrupted\n");
        } else if (Params->StopOnDescWbError == 1 && (descriptor & ZARO_RX_STATUS_CRC_ERROR) != 0) {
          NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                        "Descriptor write-back shows a CRC error! Stopping the loop\n");
        } else {
          matching = true;
          if (Params->VerifyReceiveData == 1) {
            BOOLEAN same;
            if (tso && segment_count > 0) {
              const u32 k = segment_count - remaining;
              u32 offset = 0;
              for (u32 j = 0; j < k; j++) offset += segment_lengths[j];
              same = _ZaroComparePacketDataFromStart(Node, rx, size, segments + offset,
                                                     segment_lengths[k],
                                                     Params->PacketVerifyPercentage);
            } else {
              same = _ZaroComparePacketData(Node, rx, size, expected, length,
                                            Params->PacketVerifyPercentage);
            }
            if (!same) {
              stats.PacketsFailedValidation--;
              matching = false;
            }
          }
        }
        if (matching) {
          stats.PacketsReceived++;
          if (remaining < 2) break;  // the frame is complete
          remaining--;
          continue;
        }
        _ZaroPrintNotOurs(ZaroLow32(stats.PacketsReceived), accepted, status, false);
      }

      if (status == ZARO_PACKET_NOT_RECEIVED) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                      "Expected packet not received, total rx packets so far: %d\n",
                      ZaroLow32(stats.PacketsReceived));
        if (Params->ContinueOnMissingPacket != 1 || ++missing >= kMaxMissingWithContinue) break;
      } else if (status == ZARO_PACKET_FAILED_VALIDATION) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "   Returning code 0x%08x - %s\n", result,
                      NalGetStatusCodeDescription(result));
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Breaking due to corrupted packet\n");
        if (Params->ContinueAfterVerifyError != 1) break;
      }
      if (_ZaroLockStepDone(Node, Params, 0, &rx_done)) break;
    }
    if (status == NAL_SUCCESS) result = NAL_SUCCESS;
  }

  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(expected);
  ZaroFreeBuffer(rx);
  ZaroFreeBuffer(segments);
  ZaroFreeBuffer(segment_lengths);
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                "_ZaroGenericTestTransmitAndReceiveLockStepWithTxOffload Finish stats:\n");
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

ZARO_STATUS _ZaroGenericTestTransmitAndReceiveLockStepWithMngTolerance(ADAPTER_NODE* Node,
                                                                       ZARO_TXRX_PARAMETERS* Params,
                                                                       u8* DestinationAddress,
                                                                       u16 DataLength, u8* Data,
                                                                       ZARO_EVENT* StopFlag) {
  if (Params == nullptr || StopFlag == nullptr) return 1;
  ZARO_STATUS result = ZARO_PACKET_NOT_RECEIVED;
  _ZaroPrintLockStepIntro(Params, "_ZaroGenericTestTransmitAndReceiveLockStepWithMngTolerance");
  if (Node == nullptr) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Invalid adapter node so test cannot be run\n");
    return 1;
  }
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_HARDWARE_STATS& stats = Node->HardwareStats;
  if (!_ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus)) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Quitting because no valid link or loopback state.\n");
    return NAL_NO_LINK;
  }
  _ZaroDetermineAndRunTxRxCallback(Node);
  Node->TestRunning = ZARO_RUNNING_TXRX;
  bool rx_done = _ZaroHasNoPacketTarget(Params->PacketsToReceive);
  u8* tx = ZaroAllocateBuffer(ZARO_PACKET_BUFFER_SIZE);
  u8* rx = ZaroAllocateBuffer(ZARO_PACKET_BUFFER_SIZE);
  ZARO_STATUS status = ZARO_PACKET_NOT_RECEIVED;
  bool built = false;
  u16 length = 0;

  while (tx != nullptr && rx != nullptr && !ZaroStopRequested(StopFlag)) {
    _ZaroDetermineAndRunTxRxCallback(Node);
    if (!built || Params->GenerateRandomPacketData == 1 || Params->GenerateRandomPacketSize == 1 ||
        Params->GenerateRandomPayloadData == 1 || Params->EnableOffloads != 0) {
      length = _ZaroBuildTestPacket(Node, Params, DestinationAddress, DataLength, Data, tx);
      built = true;
    }
    _ZaroSelectTestQueue(Node, Params, 1);
    const u32 queue = NalGetCurrentTxQueue(handle);
    u32 options = ZARO_TX_OPTION_DEFAULT;
    status = _ZaroSendOnePacket(Node, Params, queue, tx, length, &options);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                    "NalTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue, status,
                    NalGetStatusCodeDescription(status));
      result = status;
      break;
    }
    u32 size = ZARO_PACKET_BUFFER_SIZE;
    status = _ZaroPollForAndReceivePacket(Node, Params, NalGetCurrentRxQueue(handle), rx, &size,
                                          StopFlag, nullptr);
    if (status == ZARO_PACKET_NOT_RECEIVED) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                    "Expected packet is not received. No data corruption occurred, but packet is "
                    "missing\n");
      result = ZARO_PACKET_NOT_RECEIVED;
      if (Params->ContinueOnMissingPacket != 1) break;
    } else if (status == ZARO_PACKET_FAILED_VALIDATION) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                    "Unexpected packet detected, possibly MNG packet. Ignoring\n");
      status = NAL_SUCCESS;
    } else if (status == NAL_SUCCESS && Params->VerifyReceiveData == 1 &&
               !_ZaroComparePacketData(Node, rx, size, tx, length,
                                       Params->PacketVerifyPercentage)) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Corrupted packet #%d detected\n",
                    ZaroLow32(stats.PacketsReceived));
      status = result = ZARO_PACKET_FAILED_VALIDATION;
      if (Params->ContinueAfterVerifyError != 1) break;
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Breaking due to corrupted packet\n");
    }
    if (_ZaroLockStepDone(Node, Params, 0, &rx_done)) break;
  }
  if (status == NAL_SUCCESS) result = NAL_SUCCESS;

  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  _ZaroPrintLockStepFinish("_ZaroGenericTestTransmitAndReceiveLockStepWithMngTolerance", Node,
                           Params, result);
  return result;
}
