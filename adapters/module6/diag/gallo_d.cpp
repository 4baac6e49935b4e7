// The Gallo test-set installer and its small slots: media class,
// statistics buffer, link settings, packet and byte counts, the supported
// tests and the hardware statistics.
#include "gallo_d.h"

#include <cstring>

#include "gallo_i.h"
#include "naldebug.h"
#include "nalos.h"

namespace gallo_d {
namespace {

// The module's private area, read directly for the queue counters.
NAL_GALLO_ADAPTER* Private(ADAPTER_NODE* Node) {
  return Node != nullptr && Node->AdapterHandle != nullptr
             ? static_cast<NAL_GALLO_ADAPTER*>(NalGetHwStructurePtr(Node->AdapterHandle))
             : nullptr;
}

const gallo_hw_stats_q* CurrentTxRecord(NAL_GALLO_ADAPTER* Data) {
  if (Data == nullptr || Data->CurrentTxQueue >= GALLO_MAX_QUEUES) return nullptr;
  return &Data->Stats.q[Data->CurrentTxQueue];
}

ZARO_STATUS CustomBlastTransmit(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                u8* DestinationAddress, ZARO_EVENT* Stop) {
  return _ZaroCustomBlastTransmit(Node, Params, DestinationAddress, Stop);
}

}  // namespace
}  // namespace gallo_d

using namespace gallo_d;

ZARO_STATUS _ZaroGalloSetMediaClass(ADAPTER_NODE* Node, u32 InitFlags) {
  (void)InitFlags;
  if (Node == nullptr) return 1;
  Node->LoopbackMode = ZARO_GALLO_MEDIA_CLASS;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroGalloAllocateStatisticsBuffer(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  Node->AdapterStatisticsBuffer = NalAllocateMemory(ZARO_GALLO_STATISTICS_SIZE, __FILE__, __LINE__);
  if (Node->AdapterStatisticsBuffer == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  std::memset(Node->AdapterStatisticsBuffer, 0, ZARO_GALLO_STATISTICS_SIZE);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroGalloGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings) {
  if (Node == nullptr || Settings == nullptr) return 1;
  NalGetLinkSettings(Node->AdapterHandle, Settings);
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroGalloCountTransmittedPackets(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params) {
  (void)Params;
  if (Node == nullptr) return 1;
  NalUpdatePacketCounters(Node->AdapterHandle, TRUE, FALSE);
  const gallo_hw_stats_q* record = CurrentTxRecord(Private(Node));
  if (record != nullptr) Node->HardwareStats.PacketsTransmitted = record->tx_packets.count;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroGalloGetTransmitByteCount(ADAPTER_NODE* Node, u64* Count) {
  if (Node == nullptr || Count == nullptr) return 1;
  NalUpdatePacketCounters(Node->AdapterHandle, TRUE, FALSE);
  const gallo_hw_stats_q* record = CurrentTxRecord(Private(Node));
  *Count = record != nullptr ? record->tx_bytes.count : 0;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroGalloGetReceiveByteCount(ADAPTER_NODE* Node, u64* Count) {
  if (Node == nullptr || Count == nullptr) return 1;
  NalUpdatePacketCounters(Node->AdapterHandle, FALSE, TRUE);
  const gallo_hw_stats_q* record = CurrentTxRecord(Private(Node));
  *Count = record != nullptr ? record->rx_bytes.count : 0;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroGalloGetSupportedTests(ADAPTER_NODE* Node, u32* Count, u32* TestIds) {
  if (Node == nullptr || Count == nullptr || (TestIds == nullptr && *Count != 0)) return 1;
  ZARO_TEST_ID_LIST list{TestIds, *Count, 0};
  list.Add({3u, 20u, 21u, 19u, 17u, 56u, 44u, 41u, 22u, 61u, 11u});
  NAL_GALLO_ADAPTER* data = Private(Node);
  if (data != nullptr && data->Bar4Access) list.Add(63u);
  return list.Finish(Count);
}

// Record: drops, the fifth global counter, three unused, received and
// transmitted packets, summed over the block's queue records.
ZARO_STATUS _ZaroGalloGetHardwareStatistics(ADAPTER_NODE* Node, void* Record) {
  if (Node == nullptr || Record == nullptr) return 1;
  u64* out = static_cast<u64*>(Record);
  std::memset(out, 0, 7 * sizeof(u64));
  if (Node->AdapterStatisticsBuffer == nullptr) return ZARO_GALLO_STATISTICS_UNAVAILABLE;
  const NAL_STATUS status =
      NalGetAdapterStatistics(Node->AdapterHandle, static_cast<u8*>(Node->AdapterStatisticsBuffer),
                              ZARO_GALLO_STATISTICS_SIZE);
  if (status != NAL_SUCCESS) return ZARO_GALLO_STATISTICS_UNAVAILABLE;
  const auto* block = static_cast<const u8*>(Node->AdapterStatisticsBuffer);
  gallo_hw_stat globals[8];
  std::memcpy(globals, block, sizeof(globals));
  for (u32 q = 0; q < ZARO_GALLO_STATISTICS_QUEUES; ++q) {
    gallo_hw_stats_q record;
    std::memcpy(&record, block + sizeof(globals) + q * sizeof(record), sizeof(record));
    out[0] += record.rx_drops.count;
    out[5] += record.rx_packets.count;
    out[6] += record.tx_packets.count;
  }
  out[1] = globals[4].count;
  return NAL_SUCCESS;
}

static_assert(sizeof(gallo_hw_stat) * 8 + sizeof(gallo_hw_stats_q) * ZARO_GALLO_STATISTICS_QUEUES ==
              ZARO_GALLO_STATISTICS_SIZE);

ZARO_STATUS _ZaroGalloInstallTests(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  ZARO_FAMILY_TESTS& t = Node->FamilyTests;
  // The frame engine, link, throughput, checksum offloads and receive
  // filters, with VLAN and RSS.
  _ZaroInstallGenericTests(Node, ZARO_GENERIC_VLAN | ZARO_GENERIC_RSS);

  t.ZaroFuncLoopback = _ZaroFamilyLoopbackSlot<_ZaroGalloLoopback>;
  t.ZaroFuncCustomBlastTransmit = CustomBlastTransmit;
  t.ZaroFuncCountTransmittedPacket = _ZaroGalloCountTransmittedPackets;
  t.ZaroFuncAllocateStatisticsBuffer = _ZaroGalloAllocateStatisticsBuffer;
  t.ZaroFuncGetDefaultLinkSettings = _ZaroGalloGetDefaultLinkSettings;
  t.ZaroFuncCheckRxChecksumDescriptor = _ZaroGalloTestIpv4RxChecksum;
  t.ZaroFuncOpenHook = _ZaroGalloSetMediaClass;
  t.ZaroFuncTestLoopback = _ZaroFamilyLoopbackWithMode<_ZaroGalloLoopback>;
  t.ZaroFuncTestSwitchLoopback =
      _ZaroFamilyLoopbackInMode<_ZaroGalloLoopback, ZARO_LOOPBACK_SWITCH>;
  t.ZaroFuncTestAdapterRegisters = _ZaroGalloTestAdapterRegisters;
  t.ZaroFuncGetTransmittedByteCount = _ZaroGalloGetTransmitByteCount;
  t.ZaroFuncGetReceivedByteCount = _ZaroGalloGetReceiveByteCount;
  t.ZaroFuncGetSupportedTests = _ZaroGalloGetSupportedTests;
  t.ZaroFuncPreconfiguredLoopbackTest =
      _ZaroFamilyPreconfiguredLoopback<_ZaroGalloPerformPreconfiguredLoopbackTest, 0>;
  t.ZaroFuncTestMsixInterrupts = _ZaroGalloTestMsiXInterrupts;
  t.ZaroFuncTestPushMode = _ZaroGalloTestPushMode;
  t.ZaroFuncTestFlash = _ZaroGalloTestFlash;
  t.ZaroFuncGetStatisticsSummary = _ZaroGalloGetHardwareStatistics;
  return NAL_SUCCESS;
}
