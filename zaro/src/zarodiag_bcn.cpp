// Congestion notification: on receive, frames of EtherType 0x8886 steered by
// an EtherType filter to each receive queue; on transmit, the CM tag that the
// adapter inserts behind the VLAN tag of every frame.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "zaroentries.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace {

constexpr u32 kDebugTest = 0x100000;
constexpr u32 kDebugError = 0x900000;
constexpr u16 kBcnEtherType = ZARO_ETHERTYPE_CONGESTION;
constexpr u32 kSettleMs = 2;
constexpr u32 kTxFramesPerQueue = 10;
constexpr u32 kTagOffset = 16;
constexpr u32 kTagLength = 4;
// The EtherType filter that matched a received frame: receive flag bits 20-22.
constexpr u32 kFilterIndexShift = 20;
constexpr u32 kFilterIndexMask = 0x7;

}  // namespace

ZARO_STATUS _ZaroGenericTestBcnRx(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  u32 FilterIndex, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 queues = NalGetRxQueueCount(handle);
  NalDebugPrint(kDebugTest, "BCN Rx Test Info: Test Started.\n");
  ZARO_STATUS result = NAL_SUCCESS;
  u8* tx = nullptr;
  u8* rx = nullptr;
  u32 last = 0;
  if (ZaroWaitForLink(Node, StopFlag, 0) != TRUE) {
    NalDebugPrint(kDebugError, "BCN Rx test failed: No valid link could be established.\n");
    result = NAL_NO_LINK;
  } else {
    NalDebugPrint(kDebugTest, "BCN Rx Test Info: Number of Rx Queues: %d\n", queues);
    NalSetRxDescriptorType(handle, 1);
    NalReadAdapterMacAddress(handle, Node->MacAddress);
    tx = ZaroAllocateBuffer();
    rx = ZaroAllocateBuffer();
    if (tx == nullptr || rx == nullptr) result = NAL_NOT_ENOUGH_SPACE;
  }
  if (result == NAL_SUCCESS) {
    for (u32 q = 0; q < queues; q++) {
      last = q;
      Params->TxQueueNumber = 0;
      Params->RxQueueNumber = q;
      NalSetCurrentRxQueue(handle, q);
      NalSetCurrentTxQueue(handle, 0);
      result = NalConfigureBcn(handle, static_cast<u8>(q), static_cast<u8>(FilterIndex),
                               kBcnEtherType, TRUE);
      if (result != NAL_SUCCESS) break;
      u8 destination[6] = {};
      NalDeriveMacAddress(Node->MacAddress, 0, destination);
      const u16 length =
          _ZaroBuildFlowControlFrame(Node, destination, ZARO_FLOW_CONTROL_CONGESTION, nullptr, tx);
      _ZaroSendOnePacket(Node, Params, 0, tx, length, nullptr);
      NalDelayMilliseconds(kSettleMs);
      memset(rx, 0, ZARO_PACKET_BUFFER_SIZE);
      u32 size = ZARO_PACKET_BUFFER_SIZE;
      u32 descriptor = 0;
      const ZARO_STATUS polled =
          _ZaroPollForAndReceivePacket(Node, Params, q, rx, &size, StopFlag, &descriptor);
      if (polled == ZARO_PACKET_NOT_RECEIVED) {
        result = ZARO_PACKET_FAILED_VALIDATION;
        NalDebugPrint(kDebugError,
                      "BCN Rx Test Failed: Packet %d was not received on expected queue %d.\n", q,
                      q);
        NalConfigureBcn(handle, static_cast<u8>(q), static_cast<u8>(FilterIndex), 0, FALSE);
        break;
      }
      // Only the index field counts: the VLAN tag and the RSS type share the word.
      if (((descriptor >> kFilterIndexShift) & kFilterIndexMask) != FilterIndex) {
        result = ZARO_PACKET_FAILED_VALIDATION;
        NalDebugPrint(
            kDebugError,
            "BCN Rx Test Failed: Packet %d was filtered through incorrect ethertype filter.\n", q);
        NalConfigureBcn(handle, static_cast<u8>(q), static_cast<u8>(FilterIndex), 0, FALSE);
        break;
      }
      if (!_ZaroComparePacketData(Node, tx, length, rx, size, 100)) {
        result = ZARO_PACKET_FAILED_VALIDATION;
        NalDebugPrint(kDebugError, "Packet doesn't match\n");
        break;
      }
      result = polled;
      if (result == NAL_SUCCESS) {
        NalDebugPrint(kDebugTest, "BCN Test Rx Passed: Packet %d was received on expected queue. %d\n",
                      q, q);
      }
    }
    NalConfigureBcn(handle, static_cast<u8>(last), static_cast<u8>(FilterIndex), 0, FALSE);
  }
  if (result == NAL_SUCCESS)
    NalDebugPrint(kDebugTest, "BCN Rx test passed: Packets filtered correctly.\n");
  NalFreeReceiveResources(handle);
  NalSetCurrentTxQueue(handle, 0);
  NalSetCurrentRxQueue(handle, 0);
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  return result;
}

ZARO_STATUS _ZaroGenericTestBcnTx(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(kDebugTest, "BCN Tx Test Info: Test Started.\n");
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
  NalSetTxDescriptorType(handle, 1);
  NalSetRxDescriptorType(handle, 1);
  ZARO_STATUS result = _ZaroResetLinkForTest(Node, LinkSettings);
  u8* tx = nullptr;
  u8* rx = nullptr;
  if (result != NAL_SUCCESS) {
    NalDebugPrint(kDebugTest, " _ZaroGenericTestBcnTx: Could not setup link 0x%08x - %s\n", result,
                  NalGetStatusCodeDescription(result));
  } else {
    _ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus);
    NalReadAdapterMacAddress(handle, Node->MacAddress);
    tx = ZaroAllocateBuffer();
    rx = ZaroAllocateBuffer();
    if (tx == nullptr || rx == nullptr) {
      NalDebugPrint(kDebugTest, " _ZaroGenericTestBcnTx: Memory allocation error \n");
      result = NAL_NOT_ENOUGH_SPACE;
    }
  }
  if (result == NAL_SUCCESS) {
    Params->TxQueueNumber = 0;
    Params->RxQueueNumber = 0;
    Params->PacketFormat = 0xFF190001;
    NalSetCurrentRxQueue(handle, 0);
    NalSetCurrentTxQueue(handle, 0);
    u32 queues = NalGetTxQueueCount(handle);
    if (queues > 2) queues = 2;
    for (u32 q = 0; q < queues && result == NAL_SUCCESS; q++) {
      Params->TxQueueNumber = q;
      NalSetCurrentTxQueue(handle, q);
      const u8 expected[kTagLength] = {0x88, 0x86, 0x00, static_cast<u8>(~q)};
      for (u32 n = 0; n < kTxFramesPerQueue && result == NAL_SUCCESS; n++) {
        const u16 length = _ZaroBuildTestPacket(Node, Params, Node->MacAddress, 0, nullptr, tx);
        _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), tx, length, nullptr);
        NalDelayMilliseconds(kSettleMs);
        memset(rx, 0, ZARO_PACKET_BUFFER_SIZE);
        u32 size = ZARO_PACKET_BUFFER_SIZE;
        u32 descriptor = 0;
        if (_ZaroPollForAndReceivePacket(Node, Params, 0, rx, &size, StopFlag, &descriptor) ==
            ZARO_PACKET_NOT_RECEIVED) {
          result = ZARO_PACKET_FAILED_VALIDATION;
          NalDebugPrint(kDebugError,
                        "BCN Tx Test Failed: Packet %d was not received on expected queue %d.\n", q,
                        0);
          break;
        }
        if (memcmp(rx + kTagOffset, expected, kTagLength) != 0) {
          result = ZARO_PACKET_FAILED_VALIDATION;
          const u8* got = rx + kTagOffset;
          NalDebugPrint(kDebugTest, "BCN tag not inserted correctly.\n");
          NalDebugPrint(kDebugTest, "  BCN tag Received: %X %X %X %X  Expected: %X %X %X %X \n",
                        got[0], got[1], got[2], got[3], expected[0], expected[1], expected[2],
                        expected[3]);
          break;
        }
        if (size != static_cast<u32>(length) + kTagLength) {
          result = ZARO_PACKET_FAILED_VALIDATION;
          NalDebugPrint(kDebugTest, "BCN tag not inserted correctly. \n");
          NalDebugPrint(kDebugTest, "Expected packet size %X, Received packet size %X \n",
                        length + kTagLength, size);
        }
      }
    }
  }
  if (result == NAL_SUCCESS)
    NalDebugPrint(kDebugTest, "BCN Tx test passed: CM tag inserted correctly.\n");
  NalSetOffloadMode(handle, 0);
  NalStopAdapter(handle);
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  return result;
}
