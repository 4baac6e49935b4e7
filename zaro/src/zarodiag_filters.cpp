// How the adapter sorts what it receives: the station-address filters and
// the promiscuous modes, the five-tuple filters and the Streamsort filters
// with the receive queues they steer frames to.
#include <cstring>

#include "nalapi.h"
#include "nalapi_feat.h"
#include "naldebug.h"
#include "zaroentries.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace {

constexpr u32 kDebugTest = 0x100000;
constexpr u32 kDebugError = 0x900000;
constexpr u32 kAddressFrameSize = 1008;
constexpr u32 kAddressEntries = 6;
constexpr u32 kAddressFrames = 7;
constexpr u32 kSettleMs = 1;
constexpr u32 kPromiscuousSettleMs = 500;
constexpr u8 kAllFieldsMasked = 15;

#define RXF "_ZaroGenericTestRxFilters: "

// The receive-address test's state: entries 0 to 5 hold its addresses and
// a promiscuous mode may be on until this puts the station address back.
void RestoreAddressFilters(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalSetPromiscuousMode(handle, 0);
  NalSetAdapterMacAddress(handle, 0, Node->MacAddress);
  u8 none[6] = {};
  for (u32 k = 1; k < kAddressEntries; k++) NalSetAdapterMacAddress(handle, k, none);
}

// One pass of the receive-address test: unicast (0) or multicast (1).
ZARO_STATUS AddressPass(ADAPTER_NODE* Node, u32 Pass, u8* Frame) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(kDebugTest, Pass == 0 ? RXF "Starting Unicast RX Filter Test\n"
                                      : RXF "Starting Multicast RX Filter Test\n");
  u8 address[6];
  memcpy(address, Node->MacAddress, 6);
  address[0] = static_cast<u8>(Pass);
  for (u32 k = 0; k < kAddressEntries; k++) {
    address[5] = static_cast<u8>(k);
    NalSetAdapterMacAddress(handle, k, address);
  }
  NalSetTransmitUnit(handle, TRUE);
  NalSetReceiveUnit(handle, TRUE);
  NalSetPromiscuousMode(handle, 0);
  for (u32 k = 0; k < kAddressFrames; k++) {
    address[5] = static_cast<u8>(k);
    ZaroCreateTestPacket(Node, address, ZARO_FORMAT_8023_LENGTH, 0, kAddressFrameSize, nullptr, 0,
                         Frame);
    const NAL_STATUS sent = NalTransmitDataAndConfirm(handle, Frame, kAddressFrameSize, 0, nullptr);
    if (sent != NAL_SUCCESS) {
      NalDebugPrint(kDebugError, RXF "Unable to transmit packets - %s\n",
                    NalGetStatusCodeDescription(sent));
      return sent;
    }
    NalDebugPrint(kDebugTest, RXF "Sent packet %d to %02x-%02x-%02x-%02x-%02x-%02x\n", k,
                  address[0], address[1], address[2], address[3], address[4], address[5]);
  }
  NalDelayMilliseconds(kSettleMs);
  NalDebugPrint(kDebugTest, RXF "Checking that Promiscuous mode enabled receives all packets\n");
  NalSetPromiscuousMode(handle, Pass + 1);
  NalTransmitData(handle, Frame, kAddressFrameSize, nullptr);
  NalDelayMilliseconds(kPromiscuousSettleMs);

  u32 received = 0;
  NalGetReceiveResourceCount(handle, &received);
  NalDebugPrint(kDebugTest, RXF "Debug: Sent %d packets received %d packets\n", kAddressFrames,
                received);
  ZARO_STATUS result = NAL_SUCCESS;
  if (received == kAddressFrames) {
    NalDebugPrint(kDebugTest, RXF "All expected packets received\n");
    NalDebugPrint(kDebugTest, RXF "All expected dropped packets dropped.\n");
  } else if (received > kAddressFrames) {
    NalDebugPrint(kDebugError, RXF "Error: Received unexpected packets. Negative test failure\n");
    result = ZARO_UNEXPECTED_PACKETS;
  } else {
    NalDebugPrint(kDebugError, RXF "Error: Sent %d packets but only received %d packets\n",
                  kAddressFrames, received);
    result = ZARO_PACKET_NOT_RECEIVED;
  }
  NalDebugPrint(kDebugTest, RXF "Getting packets from Rx buffers\n");
  u8 drain[kAddressFrameSize];
  for (u32 k = 0; k < received; k++) {
    u32 size = sizeof(drain);
    NalReceiveData(handle, drain, &size, nullptr);
  }
  return result;
}

// The queue the next frame is expected on, E, replaces the previous one, P:
// E gets a small ring (the library's smallest; one frame is in flight at a
// time) and P is given up. Queue 0 is never switched.
void SwitchExpectedQueue(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Expected,
                         u32 Previous) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (Expected != 0 && Expected != Previous) {
    NalAllocateReceiveResourcesPerQueue(handle, Expected, Previous);
    NalDisableRxQueue(handle, Previous);
  }
  Params->RxQueueNumber = Expected;
  NalSetCurrentRxQueue(handle, Expected);
}

// One queue-steering step: E replaces P, the frame stacked for it is built,
// sent and polled on E. *Sent tells whether the send succeeded; the poll's
// status is returned.
ZARO_STATUS SteerOneFrame(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Expected,
                          u32 Previous, u8* Tx, u8* Rx, ZARO_EVENT* StopFlag, bool* Sent) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  SwitchExpectedQueue(Node, Params, Expected, Previous);
  const u16 length = _ZaroBuildPacket(Node, Params, nullptr, 0, Tx);
  u32 options = ZARO_TX_OPTION_DEFAULT;
  *Sent = _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), Tx, length, &options) ==
          NAL_SUCCESS;
  if (!*Sent) return NAL_SUCCESS;
  memset(Rx, 0, ZARO_PACKET_BUFFER_SIZE);
  u32 size = ZARO_PACKET_BUFFER_SIZE;
  u32 descriptor = 0;
  return _ZaroPollForAndReceivePacket(Node, Params, Expected, Rx, &size, StopFlag, &descriptor);
}

// The queue left in use at the end: E, or P when E is 0.
void ReleaseLastQueue(NAL_ADAPTER_HANDLE Handle, u32 Expected, u32 Previous) {
  const u32 queue = Expected != 0 ? Expected : Previous;
  NalFreeReceiveResourcesPerQueue(Handle, queue);
  NalDisableRxQueue(Handle, queue);
}

// The start of a queue-steering pass: descriptors advanced, the adapter
// started with its link, receive queues 0 and 1 ready.
void StartSteering(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                   NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
  _ZaroResetLinkForTest(Node, LinkSettings);
  _ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus);
  NalReadAdapterMacAddress(handle, Node->MacAddress);
}

void SelectFirstQueues(NAL_ADAPTER_HANDLE Handle) {
  NalSetCurrentRxQueue(Handle, 0);
  NalSetCurrentRxQueue(Handle, 1);
}

void SetDescriptorsAdvanced(NAL_ADAPTER_HANDLE Handle) {
  NalSetTxDescriptorType(Handle, 1);
  NalSetRxDescriptorType(Handle, 1);
}

}  // namespace

ZARO_STATUS _ZaroGenericTestRxFilters(ADAPTER_NODE* Node, ZARO_EVENT* /*StopFlag*/) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalResetAdapter(handle);
  NalSetTxDescriptorType(handle, 0);
  NalSetRxDescriptorType(handle, 0);
  NalDebugPrint(kDebugTest, RXF "Starting RX Filter Test\n");
  _ZaroResetLinkForTest(Node, nullptr);
  Node->TestRunning = ZARO_RUNNING_LINK;
  ZARO_STATUS result = NAL_SUCCESS;
  if (ZaroWaitForLink(Node, nullptr, 0) != TRUE) {
    NalDebugPrint(kDebugError, RXF "Error, no link!\n");
    result = NAL_NO_LINK;
  } else {
    u8* frame = ZaroAllocateBuffer(kAddressFrameSize);
    if (frame == nullptr) {
      result = NAL_NOT_ENOUGH_SPACE;
    } else {
      Node->TestRunning = ZARO_RUNNING_TRANSMIT;
      for (u32 pass = 0; pass < 2 && result == NAL_SUCCESS; pass++) {
        result = AddressPass(Node, pass, frame);
      }
      // Every later test of the node needs its station address and no
      // promiscuous mode.
      RestoreAddressFilters(Node);
      ZaroFreeBuffer(frame);
    }
  }
  NalStopAdapter(handle);
  return result;
}

#undef RXF

ZARO_STATUS _ZaroGenericTestTupleFilters(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 filters = NalGetMaxFilterCount(handle, NAL_FILTER_KIND_TUPLE);
  // An adapter without five-tuple filters has nothing to test.
  if (filters == 0) return NAL_NOT_IMPLEMENTED;
  Params->AcceptBroadcastPackets = 1;
  NAL_TUPLE_FILTER_CONFIG config = {};
  config.Filters = static_cast<NAL_TUPLE_FILTER*>(
      NalAllocateMemory(filters * sizeof(NAL_TUPLE_FILTER), __FILE__, __LINE__));
  NAL_TUPLE_FILTER* entries = config.Filters;
  ZARO_STATUS result = NAL_NOT_ENOUGH_SPACE;
  if (entries != nullptr) {
    memset(entries, 0, filters * sizeof(NAL_TUPLE_FILTER));
    const auto setup = Node->FamilyTests.ZaroFuncSetupTupleFilters;
    result = setup != nullptr ? setup(Node, &config) : NAL_NOT_IMPLEMENTED;
  }
  u8* tx = nullptr;
  u8* rx = nullptr;
  u32 expected = 0;
  u32 previous = 1;
  if (result == NAL_SUCCESS) {
    SetDescriptorsAdvanced(handle);
    StartSteering(Node, Params, LinkSettings, StopFlag);
    NalSetCurrentTxQueue(handle, 0);
    tx = ZaroAllocateBuffer();
    rx = ZaroAllocateBuffer();
    if (tx == nullptr || rx == nullptr) result = NAL_NOT_ENOUGH_SPACE;
  }
  if (result == NAL_SUCCESS) {
    SelectFirstQueues(handle);
    NalDebugPrint(kDebugTest, "Starting 5 Tuple Filter Support in HW test\n");
    NalGetTupleFilters(handle, &config);
    for (u32 step = 0; step < 2 * filters; step++) {
      const u32 i = step >> 1;
      const u32 mode = step & 1;
      config.TupleSource = mode;
      NalSetTupleFilters(handle, &config, FALSE);
      _ZaroApplyTupleFilterToPacket(Node, Params, i);
      if (expected != 0) previous = expected;
      const NAL_TUPLE_FILTER& entry = entries[i];
      if (mode == 1) {
        const u32 kind = config.DefaultFilters[i % NAL_DEFAULT_FILTER_COUNT].Protocol;
        expected = kind < 3 ? config.ProtocolQueue[kind] : 0;
      } else if (entry.QueueQualifier != kAllFieldsMasked) {
        expected = entry.Queue;
      } else {
        expected = entry.Protocol < 3 ? config.ProtocolQueue[entry.Protocol] : 0;
      }
      bool sent = false;
      result = SteerOneFrame(Node, Params, expected, previous, tx, rx, StopFlag, &sent);
      if (!sent) {
        result = ZARO_TRANSMIT_FAILURE;
        break;
      }
      if (result == NAL_SUCCESS) {
        NalDebugPrint(kDebugTest, "Packet received in queue %d\n", expected);
      } else if (result == ZARO_PACKET_NOT_RECEIVED) {
        NalDebugPrint(kDebugError, "No packet received in 5 Tuple offload test.\n");
        break;
      }
    }
  }
  // The clean-up of every path, a failed set-up's too.
  NalSetOffloadMode(handle, 0);
  Params->EnableOffloads = 0;
  ReleaseLastQueue(handle, expected, previous);
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  if (entries != nullptr) NalFreeMemory(entries, __FILE__, __LINE__);
  NalSetCurrentTxQueue(handle, 0);
  NalSetCurrentRxQueue(handle, 0);
  NalStopAdapter(handle);
  NalDebugPrint(kDebugTest, "Exiting 5 tuple Offload test with status %d.\n", result);
  return result;
}

ZARO_STATUS _ZaroSetupStreamsortFilters(ADAPTER_NODE* Node, NAL_STREAMSORT_FILTER_CONFIG* Config) {
  if (Node == nullptr || Config == nullptr || Config->Filters == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 filters = NalGetMaxFilterCount(handle, NAL_FILTER_KIND_STREAMSORT);
  u32 queues = NalGetRxQueueCount(handle);
  if (queues == 0) queues = 1;
  Config->FlowTypeMask = 7;
  for (u32 i = 0; i < filters; i++) {
    NAL_STREAMSORT_FILTER& f = Config->Filters[i];
    memset(&f, 0, sizeof(f));
    f.EntryFlag = static_cast<u16>((i + 1) % 4095);
    f.SourceAddress[NAL_STREAMSORT_IPV4_WORD] = i + 1;
    f.DestinationAddress[NAL_STREAMSORT_IPV4_WORD] = i + 257;
    // One source port for all: with both addresses and both ports a step
    // apart from the neighbouring entry's, the steps cancel in the
    // signature hash and entries 2k and 2k + 1 share one signature.
    f.SourcePort = 257;
    f.DestinationPort = static_cast<u16>(i + 1);
    f.FlexBytes = ZARO_ETHERTYPE_IPV4;
    f.FlowType = static_cast<u8>(i & 1);
    f.Queue = static_cast<u8>((i + 1) % queues);
    f.Action = 0;  // add: the module's action byte, 1 would remove it
  }
  Config->Reinitialize = 1;
  Config->DefaultQueue = 0;
  return NalSetStreamsortFilters(handle, Config, TRUE);
}

ZARO_STATUS _ZaroGenericTestStreamsort(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                       NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 filters = NalGetMaxFilterCount(handle, NAL_FILTER_KIND_STREAMSORT);
  NAL_STREAMSORT_FILTER_CONFIG config = {};
  const u32 bytes = (filters != 0 ? filters : 1) * sizeof(NAL_STREAMSORT_FILTER);
  config.Filters = static_cast<NAL_STREAMSORT_FILTER*>(NalAllocateMemory(bytes, __FILE__, __LINE__));
  NAL_STREAMSORT_FILTER* entries = config.Filters;
  u8* tx = ZaroAllocateBuffer();
  u8* rx = ZaroAllocateBuffer();
  ZARO_STATUS result = NAL_SUCCESS;
  if (entries == nullptr || tx == nullptr || rx == nullptr) {
    result = NAL_NOT_ENOUGH_SPACE;
  } else {
    memset(entries, 0, bytes);
    result = _ZaroSetupStreamsortFilters(Node, &config);
  }
  const bool set_up = result == NAL_SUCCESS;
  u32 missed = 0;
  for (u32 pass = 0; pass < 2 && result == NAL_SUCCESS; pass++) {
    SetDescriptorsAdvanced(handle);
    NalSetCurrentTxQueue(handle, 0);
    NalSetCurrentRxQueue(handle, 0);
    NalGetStreamsortFilters(handle, &config);
    if (pass == 1) {
      config.PerfectMatch = 1;  // the fixed flows are sent too
      NalSetStreamsortFilters(handle, &config, FALSE);
    }
    StartSteering(Node, Params, LinkSettings, StopFlag);
    SelectFirstQueues(handle);
    u32 expected = 0;
    u32 previous = 1;
    NalDebugPrint(kDebugTest, "Starting Streamsort Filter Support in HW test\n");
    for (u32 step = 0; step < 2 * filters; step++) {
      const u32 i = step >> 1;
      const u32 mode = step & 1;
      if (mode == 1 && config.PerfectMatch == 0) continue;
      config.TupleSource = mode;
      NalSetStreamsortFilters(handle, &config, FALSE);
      _ZaroApplyFlowFilterToPacket(Node, Params, i);
      if (expected != 0) previous = expected;
      expected = mode == 0 ? entries[i].Queue : config.DefaultQueue;
      bool sent = false;
      result = SteerOneFrame(Node, Params, expected, previous, tx, rx, StopFlag, &sent);
      if (!sent) {
        result = NAL_NOT_ENOUGH_SPACE;
        break;
      }
      if (result == NAL_SUCCESS) {
        NalDebugPrint(kDebugTest, "Packet received in queue %d\n", expected);
        continue;
      }
      if (result == ZARO_PACKET_NOT_RECEIVED) {
        NalDebugPrint(kDebugError, "No packet received in Streamsort offload test.\n");
        NalDebugPrint(kDebugError, "Missed count %d, Packet count %d \n", ++missed, step);
        u32 size = ZARO_PACKET_BUFFER_SIZE;
        u32 descriptor = 0;
        memset(rx, 0, ZARO_PACKET_BUFFER_SIZE);
        result = _ZaroPollForAndReceivePacket(Node, Params, 0, rx, &size, StopFlag, &descriptor);
        if (result == NAL_SUCCESS) {
          NalDebugPrint(kDebugError, "Received in default queue instead \n");
          result = ZARO_PACKET_NOT_RECEIVED;
        }
      }
      break;
    }
    NalSetOffloadMode(handle, 0);
    ReleaseLastQueue(handle, expected, previous);
  }
  if (set_up) NalStopAdapter(handle);
  NalDebugPrint(kDebugTest, "Exiting Streamsort Offload test with status %d.\n", result);
  NalSetCurrentTxQueue(handle, 0);
  NalSetCurrentRxQueue(handle, 0);
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  if (entries != nullptr) NalFreeMemory(entries, __FILE__, __LINE__);
  return result;
}
