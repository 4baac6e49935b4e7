// Receive-side coalescing: three TCP frames of three flows are cut into
// segments in software and sent interleaved; the adapter must hand back a
// coalesced frame equal to one of them.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "zaroentries.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace {

constexpr u32 kDebugTest = 0x100000;
constexpr u32 kDebugError = 0x900000;
constexpr u32 kFlows = 3;
constexpr u32 kSegmentBufferSize = 18252;
constexpr u32 kMaxSegments = 32;
constexpr u32 kSourceByte = 29;  // the last byte of the IPv4 source address
constexpr u32 kThrottleInterval = 5;
constexpr u32 kSettleMs = 1000;
constexpr u32 kReceiveCapacity = 12272;
constexpr u32 kCoalescedCount = 0x1E0000;  // first descriptor word, bits 17-20
constexpr u32 kComparedFrom = 55;

struct Flow {
  u8* Frame = nullptr;
  u8* Segments = nullptr;
  u32* Lengths = nullptr;
  u32 FrameLength = 0;
  u32 Count = 0;
  u32 Offset = 0;
};

void FreeFlow(Flow& F) {
  ZaroFreeBuffer(F.Frame);
  ZaroFreeBuffer(F.Segments);
  ZaroFreeBuffer(F.Lengths);
  F = Flow{};
}

// Builds flow Index's frame and cuts it; its segments must fit the flow's
// records.
ZARO_STATUS PrepareFlow(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Index, Flow& F) {
  // The builders write frame buffers of the library's size.
  F.Frame = ZaroAllocateBuffer();
  F.Segments = ZaroAllocateBuffer(kSegmentBufferSize);
  F.Lengths = reinterpret_cast<u32*>(ZaroAllocateBuffer(kMaxSegments * sizeof(u32)));
  if (F.Frame == nullptr || F.Segments == nullptr || F.Lengths == nullptr) {
    FreeFlow(F);
    return NAL_NOT_ENOUGH_SPACE;
  }
  F.FrameLength = _ZaroBuildOffloadTestPacket(Node, Params, Node->MacAddress, 0, nullptr, F.Frame);
  F.Frame[kSourceByte] = static_cast<u8>(Index + 2);
  u32 count = 0;
  u32 bytes = 0;
  ZARO_STATUS status = _ZaroGetTcpSegmentLayout(Node, F.FrameLength, &count, &bytes);
  if (status != NAL_SUCCESS) return status;
  if (count > kMaxSegments || bytes > kSegmentBufferSize) {
    NalDebugPrint(kDebugError,
                  "RSC Offload: %d segments of %d bytes do not fit the flow's segment buffer.\n",
                  count, bytes);
    return 1;
  }
  return _ZaroSegmentTcpPacket(Node, F.Frame, F.FrameLength, F.Segments, F.Lengths, &F.Count);
}

// Sends the segments of the flows interleaved: segment 0 of every flow,
// then segment 1, and so on.
ZARO_STATUS SendSegments(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, Flow* Flows) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  for (u32 s = 0; s < Flows[0].Count; s++) {
    Node->TestRunning = ZARO_RUNNING_TRANSMIT;
    for (u32 f = 0; f < kFlows; f++) {
      Flow& flow = Flows[f];
      if (s >= flow.Count) continue;
      if (s > 0) flow.Offset += flow.Lengths[s - 1];
      const ZARO_STATUS status = _ZaroSendOnePacket(
          Node, Params, NalGetCurrentTxQueue(handle), flow.Segments + flow.Offset, flow.Lengths[s],
          nullptr);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kDebugTest, "RSC Offload: Transmit failed, exiting.\n");
        return status;
      }
    }
  }
  return NAL_SUCCESS;
}

// Looks at the frames waiting; the result is that of the last one looked
// at, unless a coalesced frame matched no flow.
ZARO_STATUS CheckReceived(ADAPTER_NODE* Node, Flow* Flows) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 queue = NalGetCurrentRxQueue(handle);
  u32 waiting = 0;
  NalGetReceiveResourceCountOnQueue(handle, queue, &waiting);
  u8* rx = ZaroAllocateBuffer();
  ZARO_STATUS result = NAL_SUCCESS;
  if (waiting == 0 || rx == nullptr) {
    NalDebugPrint(kDebugTest,
                  "RSC Offload: No Packets Received or memory not allocated for receive buffer.\n");
    ZaroFreeBuffer(rx);
    return ZARO_PACKET_NOT_RECEIVED;
  }
  NalDebugPrint(kDebugTest, "RSC Offload: Transmit complete, receiving packets.\n");
  Node->TestRunning = ZARO_RUNNING_RECEIVE;
  for (u32 n = 0; n < waiting && result != ZARO_PACKET_FAILED_VALIDATION; n++) {
    u32 descriptor[4] = {};
    u32 size = kReceiveCapacity;
    result = NalReceiveDataAndDescriptorOnQueue(handle, queue, rx, &size, nullptr,
                                                reinterpret_cast<u8*>(descriptor));
    NalDebugPrint(kDebugTest, "Descriptor value: %08X'%08X\n", descriptor[1], descriptor[0]);
    if (result != NAL_SUCCESS) continue;
    if ((descriptor[0] & kCoalescedCount) == 0) {
      NalDebugPrint(kDebugError, "RSC Offload: Packet received was not an RSC packet.\n");
      result = ZARO_NOT_COALESCED;
      continue;
    }
    result = ZARO_PACKET_FAILED_VALIDATION;
    for (u32 f = 0; f < kFlows; f++) {
      if (_ZaroComparePacketDataFromOffset(Node, rx, size, Flows[f].Frame, Flows[f].FrameLength,
                                           kComparedFrom)) {
        NalDebugPrint(kDebugTest,
                      "RSC Offload: Received RSC packet validated against source. PASS!\n");
        result = NAL_SUCCESS;
        break;
      }
    }
    if (result != NAL_SUCCESS) {
      NalDebugPrint(kDebugError,
                    "RSC Offload: Received RSC packet did not match source packet as expected.\n");
    }
  }
  ZaroFreeBuffer(rx);
  return result;
}

}  // namespace

ZARO_STATUS _ZaroGenericTestRsc(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* /*StopFlag*/) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(kDebugTest, "Starting RSC Offload Test.\n");
  Node->TestRunning = 1;
  NalReadAdapterMacAddress(handle, Node->MacAddress);
  NalSetTxDescriptorType(handle, 0);
  NalSetRxDescriptorType(handle, 1);
  Flow flows[kFlows];
  ZARO_STATUS result = _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
  if (result == NAL_SUCCESS) {
    u32 total = 0;
    for (u32 f = 0; f < kFlows && result == NAL_SUCCESS; f++) {
      result = PrepareFlow(Node, Params, f, flows[f]);
      total += flows[f].Count;
    }
    if (result == NAL_SUCCESS) {
      NalDebugPrint(kDebugTest, "RSC Offload: Sending packet segments. %d Segments created\n",
                    total);
      result = SendSegments(Node, Params, flows);
      if (result == NAL_SUCCESS) {
        NalSetInterruptThrottling(handle, 0, kThrottleInterval);
        NalDelayMilliseconds(kSettleMs);
        result = CheckReceived(Node, flows);
      } else {
        NalDebugPrint(kDebugError, "RSC Offload: Unable to transmit.\n");
      }
    }
  }
  for (Flow& flow : flows) FreeFlow(flow);
  NalSetOffloadMode(handle, 0);
  NalSetInterruptThrottling(handle, 0, 0);
  NalStopAdapter(handle);
  NalDebugPrint(kDebugTest, "Exiting RSC Offload test with status %d.\n", result);
  return result;
}
