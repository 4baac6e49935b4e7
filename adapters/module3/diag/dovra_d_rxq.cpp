// The Dovra receive-queue and filter tests: frames spread by traffic class
// and pool (DovraA), by traffic class alone (the DCE arbiter, DovraB on), by
// pool and RSS hash (Quepart with RSS), and the two filter set-ups the
// library's five-tuple and cloud-traffic tests call through their slots.
#include <cstring>

#include "dovra_d.h"
#include "dovra_i_stats.h"
#include "dovra_txrx.h"
#include "nalapi_feat.h"
#include "naldebug.h"
#include "nalos.h"
#include "zaropacket.h"

namespace {

constexpr u32 kVlanFormat = 0xFF190001;
constexpr u32 kRssFormat = 0xFF030001;
constexpr u32 kOffloadRss = 0x1000000;
constexpr u32 kOffloadStreamsort = 0x2000000;
constexpr u16 kPriorityMask = 0xE000;  // bits 13 to 15 of the tag control word
constexpr u32 kPriorityShift = 13;

constexpr u32 kPoolsA = 8;
constexpr u32 kFramesPerClassA = 100;
constexpr u32 kDcePasses = 500;
constexpr u32 kRssPasses = 256;
constexpr u32 kRssEntries = 2;

// Streamsort: the flow kind of the cloud filter, the cloud layout word and
// the entry actions.
constexpr u8 kCloudFlowKind = 13;
constexpr u32 kCloudLayout = 0x400000;
constexpr u8 kStreamsortAdd = 0;
constexpr u8 kStreamsortRemove = 1;

// The two frame buffers of a traffic test.
struct Buffers {
  u8* tx = nullptr;
  u8* rx = nullptr;
  bool Allocate() {
    tx = static_cast<u8*>(NalAllocateMemory(ZARO_PACKET_BUFFER_SIZE, __FILE__, __LINE__));
    rx = static_cast<u8*>(NalAllocateMemory(ZARO_PACKET_BUFFER_SIZE, __FILE__, __LINE__));
    return tx != nullptr && rx != nullptr;
  }
  ~Buffers() {
    if (tx != nullptr) NalFreeMemory(tx, __FILE__, __LINE__);
    if (rx != nullptr) NalFreeMemory(rx, __FILE__, __LINE__);
  }
};

void SetUnits(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NalSetTransmitUnit(Handle, Enable);
  NalSetReceiveUnit(Handle, Enable);
}

// A tagged frame (header 25) to Destination whose tag carries traffic
// class Class in its priority bits.
u16 BuildClassFrame(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, const u8* Destination,
                    u32 Class, u8* Buffer) {
  _ZaroClearPacketHeaders(Node);
  ZARO_PACKET_HEADER* slot = _ZaroAddPacketHeader(Node, ZARO_HEADER_VLAN);
  if (slot != nullptr) {
    ZARO_VLAN_HEADER& vlan = slot->Header.Vlan;
    vlan.TagControl = static_cast<u16>((vlan.TagControl & ~kPriorityMask) |
                                       ((Class << kPriorityShift) & kPriorityMask));
    memcpy(vlan.Destination, Destination, 6);
  }
  const u16 length = _ZaroBuildPacket(Node, Params, nullptr, 0, Buffer);
  _ZaroClearPacketHeaders(Node);
  return length;
}

// The link reset and waited for, and the node's MAC address read.
void PrepareLink(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, NAL_LINK_SETTINGS* LinkSettings,
                 ZARO_EVENT* Stop) {
  _ZaroResetLinkForTest(Node, LinkSettings);
  _ZaroWaitForLink(Node, Stop, 0, Params->IgnoreLinkStatus);
  NalReadAdapterMacAddress(Node->AdapterHandle, Node->MacAddress);
}

// The adapter started with its offload mode (0: left as it is), its link
// prepared and its units on.
void StartTraffic(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, NAL_LINK_SETTINGS* LinkSettings,
                  ZARO_EVENT* Stop, u32 OffloadMode) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalStartAdapter(handle);
  if (OffloadMode != 0) NalSetOffloadMode(handle, OffloadMode);
  PrepareLink(Node, Params, LinkSettings, Stop);
  SetUnits(handle, TRUE);
}

// Polls Queue for the next frame meant for this node.
ZARO_STATUS Poll(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Queue, u8* Buffer,
                 ZARO_EVENT* Stop) {
  memset(Buffer, 0, ZARO_PACKET_BUFFER_SIZE);
  u32 size = ZARO_PACKET_BUFFER_SIZE;
  u32 descriptor = 0;
  return _ZaroPollForAndReceivePacket(Node, Params, Queue, Buffer, &size, Stop, &descriptor);
}

// Selects receive queue Queue and polls it for a traffic-class frame; a
// missing frame is reported and given as 0x486B701A with *Missing set.
ZARO_STATUS PollClassQueue(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 Queue, u8* Buffer,
                           ZARO_EVENT* Stop, bool* Missing) {
  NalSetCurrentRxQueue(Node->AdapterHandle, Queue);
  const ZARO_STATUS status = Poll(Node, Params, Queue, Buffer, Stop);
  *Missing = status == ZARO_DOVRA_PACKET_NOT_RECEIVED;
  if (!*Missing) return status;
  NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                "Packet was not received on expected queue in DCE arbiter test.\n");
  return ZARO_DOVRA_PACKET_FAILED_VALIDATION;
}

// The DCE arbiter's transmit queue of traffic class t: the first queue of
// the class's packet buffer for the first eight classes.
u32 DceTransmitQueue(u32 Class, u32 Current) {
  return Class < 8 ? _NalDovraPacketBufferTxQueue(Class) : Current;
}

// The five-tuple compare mask of each priority (1 to 7).
constexpr u8 kTupleMaskByPriority[8] = {0, 0x10, 0x0F, 0x0D, 0x0E, 0x0C, 0x04, 0x00};
constexpr u32 kTuplePriorities = 7;
constexpr u32 kProtocolOnlyPriority = 2;
constexpr u16 kTupleProtocols = 7;  // every protocol code allowed

}  // namespace

ZARO_STATUS _ZaroDovraTestMultipleRxQueuesA(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                            NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (Params->DontResetAdapter != 1) NalResetAdapter(handle);
  Params->PacketFormat = kVlanFormat;
  Params->TxQueueNumber = ZARO_ROTATE_QUEUES;
  u32 classes = 0;
  ZARO_STATUS status = NalEnableMultiplePacketBuffers(handle, TRUE, &classes);
  _ZaroSetupQuepartPools(Node, nullptr, kPoolsA, 1);
  if (status != NAL_SUCCESS) {
    NalEnableMultiplePacketBuffers(handle, FALSE, &classes);
    _ZaroSetupQuepartPools(Node, nullptr, kPoolsA, 0);
    return status;
  }
  NalDebugPrint(ZARO_DOVRA_DEBUG, "Running Multiple RX queue test\n");
  StartTraffic(Node, Params, LinkSettings, Stop, 0);
  {
    Buffers buffers;
    if (!buffers.Allocate()) {
      status = ZARO_DOVRA_NOT_ENOUGH_SPACE;
    } else {
      bool ended = false;
      for (u32 pool = 0; pool < kPoolsA && !ended; pool++) {
        u8 destination[6];
        NalDeriveMacAddress(Node->MacAddress, pool, destination);
        for (u32 t = 0; t < classes && !ended; t++) {
          const u32 queue = pool + 8 * t;
          for (u32 n = 0; n < kFramesPerClassA; n++) {
            const u16 length = BuildClassFrame(Node, Params, destination, t, buffers.tx);
            _ZaroSelectTestQueue(Node, Params, 1);
            _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), buffers.tx, length,
                               nullptr);
            bool missing = false;
            status = PollClassQueue(Node, Params, queue, buffers.rx, Stop, &missing);
            if (missing) {
              ended = true;
              break;
            }
          }
          if (status != NAL_SUCCESS) ended = true;
        }
        // This pool's queues are done; the next pool's are set up.
        for (u32 j = 0; j < 8; j++) _NalDovraFreeReceiveResourcesPerQueue(handle, pool + 8 * j);
        if (pool + 1 < kPoolsA && !ended) {
          for (u32 j = 0; j < 8; j++) NalSetCurrentRxQueue(handle, pool + 8 * j + 1);
        }
      }
    }
  }
  NalStopAdapter(handle);
  NalEnableMultiplePacketBuffers(handle, FALSE, &classes);
  _ZaroSetupQuepartPools(Node, nullptr, kPoolsA, 0);
  return status;
}

ZARO_STATUS _ZaroDovraTestDceArbiter(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, TRUE);
  Params->PacketFormat = kVlanFormat;
  Params->ConfirmEveryTransmit = TRUE;
  u32 classes = 0;
  ZARO_STATUS status = NalEnableMultiplePacketBuffers(handle, TRUE, &classes);
  if (status != NAL_SUCCESS) {
    NalEnableMultiplePacketBuffers(handle, FALSE, &classes);
    return status;
  }
  NalDebugPrint(ZARO_DOVRA_DEBUG, "Running DCE Arbiter test\n");
  PrepareLink(Node, Params, LinkSettings, Stop);
  {
    Buffers buffers;
    const bool allocated = buffers.Allocate();
    for (u32 pass = 0; pass < kDcePasses; pass++) {
      if (!allocated) {
        status = ZARO_DOVRA_NOT_ENOUGH_SPACE;
        break;
      }
      bool missing = false;
      for (u32 t = 0; t < classes; t++) {
        const u16 length = BuildClassFrame(Node, Params, Node->MacAddress, t, buffers.tx);
        const u32 tx_queue = DceTransmitQueue(t, NalGetCurrentTxQueue(handle));
        NalSetCurrentTxQueue(handle, tx_queue);
        const ZARO_STATUS sent =
            _ZaroSendOnePacket(Node, Params, tx_queue, buffers.tx, length, nullptr);
        if (sent != NAL_SUCCESS)
          NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "Unable to transmit error 0x%d.\n", sent);
        status = PollClassQueue(Node, Params, 16 * t, buffers.rx, Stop, &missing);
        if (missing) break;
        NalDebugPrint(ZARO_DOVRA_DEBUG,
                      "Packet WAS received on expected queue in DCE arbiter test.\n");
      }
      // A failed poll of the pass's last class ends the test after the pass.
      if (missing || status != NAL_SUCCESS) break;
    }
  }
  SetUnits(handle, FALSE);
  NalStopAdapter(handle);
  NalEnableMultiplePacketBuffers(handle, FALSE, &classes);
  return status;
}

ZARO_STATUS _ZaroDovraTestMultipleRxQueues(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                           NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  Params->EnableOffloads = kOffloadRss;
  NAL_RSS_QUEUE_SETTINGS settings = {};
  settings.PoolMode = 1;
  settings.QueuesPerPool = 2;
  NalSetRssQueueSettings(handle, &settings);
  if (Params->DontResetAdapter != 1) NalResetAdapter(handle);

  const u32 count = NalGetReceiveAddressCount(handle);
  u32 pools = 0;
  u32 per_pool = 1;
  BOOLEAN by_division = FALSE;
  NalGetQuepartCapabilities(handle, &pools, &per_pool, &by_division);
  if (count == 0 || pools == 0) return ZARO_DOVRA_TXRX_INIT_FAILED;

  ZARO_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < pools; i++)
    status = NalSetCurrentRxQueue(handle, ((i % count) % pools) * per_pool + 1);
  _ZaroSetupQuepartPools(Node, nullptr, count, 1);
  Params->PacketFormat = kRssFormat;
  if (status != NAL_SUCCESS) {
    _ZaroSetupQuepartPools(Node, nullptr, count, 0);
    return status;
  }

  NalDebugPrint(ZARO_DOVRA_DEBUG, "Running Multiple RX queue support test using Quepart and RSS\n");
  StartTraffic(Node, Params, LinkSettings, Stop, kOffloadRss);
  {
    Buffers buffers;
    if (!buffers.Allocate()) {
      status = ZARO_DOVRA_NOT_ENOUGH_SPACE;
    } else {
      auto* vectors = const_cast<ZARO_RSS_TEST_VECTOR*>(kZaroRssTestVectors);
      for (u32 i = 0; i < kRssPasses && status == NAL_SUCCESS; i++) {
        const u32 pool = i % count;
        u8 destination[6];
        NalDeriveMacAddress(Node->MacAddress, pool, destination);
        const u32 base = by_division ? (pool % pools) * per_pool : pool % pools;
        for (u32 k = 0; k < kRssEntries; k++) {
          const u16 length = _ZaroBuildRssTestPacket(Node, Params, vectors, k, destination,
                                                     buffers.tx);
          _ZaroSendOnePacket(Node, Params, 0, buffers.tx, length, nullptr);
          const u32 queue =
              base + NalGetRssRedirectionTableEntry(handle, vectors[k].ExpectedHash);
          if (Poll(Node, Params, queue, buffers.rx, Stop) == NAL_SUCCESS) continue;
          NalDebugPrint(
              ZARO_DOVRA_DEBUG_ERROR,
              "Packet was not received or bad packet on expected queue in Quepart test.\n");
          // A frame on the queue below counts as found there even when the
          // poll refuses it as another pool's.
          if (queue != 0 &&
              Poll(Node, Params, queue - 1, buffers.rx, Stop) != ZARO_DOVRA_PACKET_NOT_RECEIVED) {
            NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "Packet erroneously received in queue %d in MRQ test\n",
                          queue - 1);
          }
          status = ZARO_DOVRA_PACKET_FAILED_VALIDATION;
          break;
        }
      }
      if (status == NAL_SUCCESS) {
        NalDebugPrint(ZARO_DOVRA_DEBUG,
                      "Mutiple receive queue test passed. - All queues tested using Quepart and "
                      "RSS\n");
      }
    }
  }
  SetUnits(handle, FALSE);
  NalStopAdapter(handle);
  _ZaroSetupQuepartPools(Node, nullptr, count, 0);
  return status;
}

ZARO_STATUS _ZaroDovraSetupTupleFilters(ADAPTER_NODE* Node, NAL_TUPLE_FILTER_CONFIG* Config) {
  if (Node == nullptr || Config == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 count = NalGetMaxFilterCount(handle, NAL_FILTER_KIND_TUPLE);
  const u32 queues = NalGetRxQueueCount(handle);
  bool protocol_seen[3] = {};
  for (u32 i = 0; i < count && Config->Filters != nullptr; i++) {
    NAL_TUPLE_FILTER& f = Config->Filters[i];
    memset(&f, 0, sizeof(f));
    const u32 priority = i % kTuplePriorities + 1;
    f.Flags[0] = static_cast<u8>(priority);
    f.QueueQualifier = kTupleMaskByPriority[priority];
    f.SourceAddress = i + 1;
    f.DestinationAddress = i + 0x101;
    f.DestinationPort = static_cast<u16>(i + 1);
    f.SourcePort = static_cast<u16>(i + 0x101);
    if (priority == kProtocolOnlyPriority) {
      f.Protocol = static_cast<u8>(i % 2 + 1);
    } else if (priority == 1) {
      f.Protocol = 0;
    } else {
      f.Protocol = static_cast<u8>(i % 3);
    }
    if (queues != 0) {
      f.Queue = static_cast<u8>(i % queues);
      f.Flags[1] = 1;  // enabled
    }
    // Frames matched on the protocol alone go to the queue of the first
    // protocol-only entry of their protocol.
    if (priority == kProtocolOnlyPriority && !protocol_seen[f.Protocol]) {
      protocol_seen[f.Protocol] = true;
      Config->ProtocolQueue[f.Protocol] = f.Queue;
    }
  }
  Config->Enable = 1;  // clear every filter first
  Config->ProtocolMask = kTupleProtocols;
  return NalSetTupleFilters(handle, Config, 1);
}

ZARO_STATUS _ZaroDovraSetupCloudFilter(ADAPTER_NODE* Node, u32 Argument, void* Filters) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 count = NalGetMaxFilterCount(handle, NAL_FILTER_KIND_STREAMSORT);
  if (count == 0) return 1;
  // The slot's pointer is the caller's test parameters.
  auto* params = static_cast<ZARO_TXRX_PARAMETERS*>(Filters);
  if (params != nullptr) params->EnableOffloads = kOffloadStreamsort;
  const u32 bytes = count * static_cast<u32>(sizeof(NAL_STREAMSORT_FILTER));
  auto* entries =
      static_cast<NAL_STREAMSORT_FILTER*>(NalAllocateMemory(bytes, __FILE__, __LINE__));
  if (entries == nullptr) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "Failed to allocate memory for Streamsort filters.\n");
    return ZARO_DOVRA_NOT_ENOUGH_SPACE;
  }
  memset(entries, 0, bytes);
  // The first entry steers the tunnelled flows to the queue asked for; the
  // inner MAC, tunnel type and TNI/VNI stay 0, so they are not compared.
  NAL_STREAMSORT_FILTER& first = entries[0];
  first.FlowType = kCloudFlowKind;
  first.Queue = static_cast<u8>(Argument);
  first.Action = kStreamsortAdd;
  first.FilterMode = kCloudLayout;
  for (u32 i = 1; i < count; i++) entries[i].Action = kStreamsortRemove;
  NAL_STREAMSORT_FILTER_CONFIG config = {};
  config.Filters = entries;
  config.PerfectMatch = 1;
  config.Reinitialize = 1;
  const NAL_STATUS status = NalSetStreamsortFilters(handle, &config, 1);
  NalFreeMemory(entries, __FILE__, __LINE__);
  return status != NAL_SUCCESS ? 1 : NAL_SUCCESS;
}
