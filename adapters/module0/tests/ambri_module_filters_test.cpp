// The Ambri module's receive filters, RSS, congestion notification, wake-up
// filters, station addresses and transmit-context record, against the
// receive-filter registers of the Ambri device model.
#include <cstring>

#include "ambri_module_fixture.h"
#include "ambri_txrx.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "sim/models/ambri_rxfilter.h"

namespace ambrimodule {
namespace {

namespace model = sim::ambri;

constexpr u32 kModeTuple = 0x4000000;
constexpr u32 kModeBcn = 0x80000;
constexpr u32 kModeRss = 0x1000000;

class FiltersTest : public AmbriModuleTest {
 protected:
  u32 Reg(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  // An open as for traffic sets the supported offload modes.
  void OpenWithOffloads(ambr_mac_type type) {
    StartAndOpen(DeviceIdOf(type));
    ASSERT_EQ(_NalAmbriInitOffloadCapabilities(handle()), NAL_SUCCESS);
  }
};

// ---- Transmit context ----

TEST_F(FiltersTest, TransmitContextIsKeptWholeAndMarksRealChanges) {
  enum Field { kFlags, kPayload, kIpChecksumOffset, kMacHeader, kSegmentSize };
  struct Case {
    NAL_MAC_TYPE mac;
    Field field;
    u8 changed;  // the adapter's changed flag afterwards
  };
  const Case cases[] = {
      {NAL_AMBRIN, kFlags, 0},
      {NAL_AMBRIN, kPayload, 1},
      {NAL_AMBRIN, kIpChecksumOffset, 1},
      {NAL_AMBRIN, kMacHeader, 1},
      {NAL_AMBRIY, kFlags, 0},
      {NAL_AMBRIY, kPayload, 0},
      {NAL_AMBRIY, kIpChecksumOffset, 0},
      {NAL_AMBRIY, kMacHeader, 1},
      {NAL_AMBRIAA, kPayload, 0},
      {NAL_AMBRIAA, kSegmentSize, 1},
  };
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  NAL_TRANSMIT_CONTEXT base = {};
  base.Flags = 0x11;
  base.MacHeaderLength = 14;
  base.IpHeaderLength = 20;
  base.PayloadLength = 100;
  base.IpChecksumOffset = 10;
  base.SegmentSize = 536;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mac " << c.mac << " field " << c.field);
    adapter()->MacType = c.mac;
    ASSERT_EQ(NalSetTransmitContext(handle(), &base), NAL_SUCCESS);
    NAL_TRANSMIT_CONTEXT next = base;
    switch (c.field) {
      case kFlags:
        next.Flags = 0x21;
        break;
      case kPayload:
        next.PayloadLength = 200;
        break;
      case kIpChecksumOffset:
        next.IpChecksumOffset = 12;
        break;
      case kMacHeader:
        next.MacHeaderLength = 18;
        break;
      case kSegmentSize:
        next.SegmentSize = 1460;
        break;
    }
    ASSERT_EQ(NalSetTransmitContext(handle(), &next), NAL_SUCCESS);
    NAL_TRANSMIT_CONTEXT stored = {};
    ASSERT_EQ(NalGetTransmitContext(handle(), &stored), NAL_SUCCESS);
    EXPECT_EQ(stored.Changed, c.changed);
    stored.Changed = next.Changed;
    EXPECT_EQ(std::memcmp(&stored, &next, sizeof(next)), 0) << "the new context is kept whole";
  }
  // The caller's own changed flag stands when nothing else differs.
  NAL_TRANSMIT_CONTEXT marked = base;
  marked.Changed = 1;
  ASSERT_EQ(NalSetTransmitContext(handle(), &base), NAL_SUCCESS);
  ASSERT_EQ(NalSetTransmitContext(handle(), &marked), NAL_SUCCESS);
  EXPECT_EQ(adapter()->TransmitContext.Changed, 1);
  EXPECT_EQ(NalSetTransmitContext(handle(), nullptr), NAL_INVALID_PARAMETER);
}

// ---- Filter counts and station addresses ----

struct CountCase {
  Group group;
  u32 ethertype_filters;  // kind 0
  u32 tuple_filters;      // kind 1
};
class FilterCountTest : public FiltersTest, public testing::WithParamInterface<CountCase> {};

TEST_P(FilterCountTest, FilterCountsFollowTheModel) {
  StartAndOpen(DeviceIdOf(GetParam().group.type));
  ASSERT_EQ(adapter()->MacType, GetParam().group.nal);
  EXPECT_EQ(NalGetMaxFilterCount(handle(), 0), GetParam().ethertype_filters);
  EXPECT_EQ(NalGetMaxFilterCount(handle(), NAL_FILTER_KIND_TUPLE), GetParam().tuple_filters);
  EXPECT_EQ(NalGetMaxFilterCount(handle(), NAL_FILTER_KIND_STREAMSORT), 0u);
}

INSTANTIATE_TEST_SUITE_P(Groups, FilterCountTest,
                         testing::Values(CountCase{{"AmbriY", ambr_AmbriY, 61}, 0, 0},
                                         CountCase{{"AmbriZ", ambr_AmbriZ, 62}, 8, 0},
                                         CountCase{{"AmbriAA", ambr_AmbriAA, 64}, 8, 8},
                                         CountCase{{"AmbriAD", ambr_AmbriAD, 68}, 8, 8}),
                         [](const testing::TestParamInfo<CountCase>& info) {
                           return std::string(info.param.group.name);
                         });

TEST_F(FiltersTest, StationAddressesStopAtTheModelsEntryCount) {
  struct Case {
    NAL_MAC_TYPE mac;
    u32 entries;
  };
  const Case cases[] = {{NAL_AMBRIN, 8}, {NAL_AMBRIY, 8}, {NAL_AMBRIZ, 24}, {NAL_AMBRIAF, 24}};
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  u8 address[6] = {0x02, 0x7E, 0x57, 0x10, 0x20, 0x00};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    adapter()->MacType = c.mac;
    address[5] = static_cast<u8>(c.entries - 1);
    ASSERT_EQ(NalSetAdapterMacAddress(handle(), c.entries - 1, address), NAL_SUCCESS);
    EXPECT_EQ(Reg(AMBR_RAL(c.entries - 1)), 0x10577E02u);
    EXPECT_EQ(Reg(AMBR_RAH(c.entries - 1)), AMBR_RAH_AV | (c.entries - 1) << 8 | 0x20);
    EXPECT_EQ(NalSetAdapterMacAddress(handle(), c.entries, address), NAL_INVALID_PARAMETER);
  }
  EXPECT_EQ(NalSetAdapterMacAddress(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
  hw()->mac.rar_entry_count = 17;
  EXPECT_EQ(NalGetReceiveAddressCount(handle()), 17u);
}

// A receive-address table served through the adapter's slots.
struct FakeEntry {
  u8 address[6];
  u64 pool;
  BOOLEAN valid;
};
std::vector<FakeEntry> g_entries;
u32 g_queues_per_pool = 0;

NAL_STATUS FakeGetReceiveAddress(NAL_ADAPTER_HANDLE, u32 Index, u8* Address, u64* Pool,
                                 BOOLEAN* Valid) {
  if (Index >= g_entries.size()) return NAL_INVALID_PARAMETER;
  std::memcpy(Address, g_entries[Index].address, 6);
  *Pool = g_entries[Index].pool;
  *Valid = g_entries[Index].valid;
  return NAL_SUCCESS;
}
NAL_STATUS FakeGetQuepartCapabilities(NAL_ADAPTER_HANDLE, u32* Pools, u32* QueuesPerPool,
                                      BOOLEAN* Scaled) {
  if (Pools != nullptr) *Pools = 8;
  if (QueuesPerPool != nullptr) *QueuesPerPool = g_queues_per_pool;
  if (Scaled != nullptr) *Scaled = FALSE;
  return NAL_SUCCESS;
}

TEST_F(FiltersTest, ReceiveAddressIsPresentForItsPoolOrThePoolModuloTheQueues) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  const u8 a[6] = {2, 0, 0, 0, 0, 0xA};
  const u8 b[6] = {2, 0, 0, 0, 0, 0xB};
  g_entries = {{{2, 0, 0, 0, 0, 0xA}, 1, TRUE}, {{2, 0, 0, 0, 0, 0xB}, 3, FALSE}};
  adapter()->NalInterface.GetReceiveAddress = FakeGetReceiveAddress;
  adapter()->NalInterface.GetQuepartCapabilities = FakeGetQuepartCapabilities;
  hw()->mac.rar_entry_count = 2;
  struct Case {
    const u8* address;
    u32 pool;
    u32 queues_per_pool;
    BOOLEAN present;
  };
  const Case cases[] = {
      {a, 1, 4, TRUE},   // its own pool
      {a, 5, 4, TRUE},   // 5 mod 4
      {a, 2, 4, FALSE},  // another pool
      {a, 5, 0, FALSE},  // no pool queues: only the pool itself
      {a, 1, 0, TRUE},   //
      {b, 3, 4, FALSE},  // the entry is not valid
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pool " << c.pool << " queues " << c.queues_per_pool);
    g_queues_per_pool = c.queues_per_pool;
    EXPECT_EQ(NalIsReceiveAddressPresent(handle(), const_cast<u8*>(c.address), c.pool), c.present);
  }
  hw()->mac.rar_entry_count = 1;  // entries past the count are not looked at
  g_entries[1].valid = TRUE;
  EXPECT_FALSE(NalIsReceiveAddressPresent(handle(), const_cast<u8*>(b), 3));
  EXPECT_FALSE(NalIsReceiveAddressPresent(handle(), nullptr, 1));
}

// ---- RSS ----

TEST_F(FiltersTest, RssQueueCountFollowsTheModelUnlessPoolsTakeTheQueues) {
  struct Case {
    NAL_MAC_TYPE mac;
    u32 queues;
  };
  const Case cases[] = {
      {NAL_AMBRIAA, 8}, {NAL_AMBRIAC, 8}, {NAL_AMBRIAD, 4}, {NAL_AMBRIAE, 2}, {NAL_AMBRIAF, 4}};
  StartAndOpen(DeviceIdOf(ambr_AmbriAA));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    adapter()->MacType = c.mac;
    u32 queues = 99, table = 0;
    ASSERT_EQ(NalGetRssHwSpecs(handle(), &queues, &table), NAL_SUCCESS);
    EXPECT_EQ(queues, c.queues);
    EXPECT_EQ(table, 128u);
  }
  adapter()->RssQueueSettings.PoolMode = 1;
  u32 queues = 99, table = 7;
  ASSERT_EQ(NalGetRssHwSpecs(handle(), &queues, &table), NAL_SUCCESS);
  EXPECT_EQ(queues, 0u);
  EXPECT_EQ(table, 7u) << "nothing else is given";
}

TEST_F(FiltersTest, RssOffloadFillsTheTableAndKeyAndSwitchesHashing) {
  OpenWithOffloads(ambr_AmbriAD);  // 4 RSS queues
  regs().Poke(NAL_AMBRI_MRQC, 0x00330000);
  ASSERT_EQ(NalSetOffloadMode(handle(), kModeRss), NAL_SUCCESS);
  for (u32 k = 0; k < 128; k++) {
    ASSERT_EQ((Reg(model::kRssTable + 4 * (k / 4)) >> (8 * (k % 4))) & 0xFF, k % 4) << k;
    EXPECT_EQ(NalGetRssRedirectionTableEntry(handle(), k), k % 4);
  }
  // The key's first bytes 6D 5A 56 DA in the lowest bits first; its last
  // register ends it with 01 FA.
  EXPECT_EQ(Reg(model::kRssKey), 0xDA565A6Du);
  EXPECT_EQ(Reg(model::kRssKey + 36), 0xFA01ACBEu);
  EXPECT_EQ(Reg(NAL_AMBRI_MRQC) & 0x00330002, 0x00330002u);
  EXPECT_TRUE(Reg(NAL_AMBRI_RXCSUM) & 0x2000);

  ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
  EXPECT_EQ(Reg(NAL_AMBRI_MRQC), 0x00330000u) << "only the enable goes";
  EXPECT_FALSE(Reg(NAL_AMBRI_RXCSUM) & 0x2000);
}

TEST_F(FiltersTest, RedirectionEntryReadsItsNibbleAndWrapsAt128) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAA));
  regs().Poke(model::kRssTable, 0x0F030201);
  regs().Poke(model::kRssTable + 4, 0x00000A00);
  EXPECT_EQ(NalGetRssRedirectionTableEntry(handle(), 2), 3u);
  EXPECT_EQ(NalGetRssRedirectionTableEntry(handle(), 130), 3u);
  EXPECT_EQ(NalGetRssRedirectionTableEntry(handle(), 3), 0xFu);
  EXPECT_EQ(NalGetRssRedirectionTableEntry(handle(), 5), 0xAu);
}

TEST_F(FiltersTest, RssWithoutQueuesPointsEveryEntryAtQueueZero) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAA));
  for (u32 i = 0; i < model::kRssTableDwords; i++) regs().Poke(model::kRssTable + 4 * i, ~0u);
  adapter()->RssQueueSettings.PoolMode = 1;
  ASSERT_EQ(_NalAmbriEnableRss(handle(), TRUE), NAL_SUCCESS);
  for (u32 i = 0; i < model::kRssTableDwords; i++) EXPECT_EQ(Reg(model::kRssTable + 4 * i), 0u);
}

// ---- Congestion notification ----

TEST_F(FiltersTest, BcnOffloadSwitchesTheControlsOnAmbriZOnly) {
  OpenWithOffloads(ambr_AmbriZ);
  regs().Poke(model::kBcnControl, 0x80000005);
  ASSERT_EQ(NalSetOffloadMode(handle(), kModeBcn), NAL_SUCCESS);
  EXPECT_TRUE(Reg(AMBR_CTRL_EXT) & 0x20000000);
  EXPECT_EQ(Reg(model::kBcnControl), 0x00000007u);
  EXPECT_EQ(Reg(model::kBcnEtherType) & 0xFFFF0000, 0x88860000u);
  ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
  EXPECT_FALSE(Reg(AMBR_CTRL_EXT) & 0x20000000);
  EXPECT_EQ(Reg(model::kBcnControl), 0x00000004u);

  adapter()->MacType = NAL_AMBRIAA;
  EXPECT_EQ(_NalAmbriEnableBcn(handle(), TRUE), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(_NalAmbriEnableBcn(handle(), FALSE), NAL_SUCCESS);
}

TEST_F(FiltersTest, ConfigureBcnProgramsTheEtherTypeFilterModuloTheCounts) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  const u32 queues = NalGetRxQueueCount(handle());
  ASSERT_GT(queues, 0u);
  const u8 queue = static_cast<u8>(queues + 1);  // wraps to queue 1
  ASSERT_EQ(NalConfigureBcn(handle(), queue, 9, 0x8886, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Reg(model::kEtherTypeFilter + 4), (1u + 0xB400) << 16 | 0x8886);
  EXPECT_EQ(Reg(model::kBcnEtherType), 0x88860001u);
  EXPECT_EQ(Reg(model::kBcnControl), 3u);

  ASSERT_EQ(NalConfigureBcn(handle(), 0, 2, 0x88F7, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Reg(model::kEtherTypeFilter + 8), 0xA400u << 16 | 0x88F7);

  ASSERT_EQ(NalConfigureBcn(handle(), queue, 9, 0, FALSE), NAL_SUCCESS);
  EXPECT_EQ(Reg(model::kEtherTypeFilter + 4), 0u);
  EXPECT_EQ(Reg(model::kBcnEtherType), 0u);
  EXPECT_EQ(Reg(model::kBcnControl), 0u);
  EXPECT_EQ(Reg(model::kEtherTypeFilter + 8), 0xA400u << 16 | 0x88F7) << "other filters stay";

  adapter()->MacType = NAL_AMBRIAA;
  EXPECT_EQ(NalConfigureBcn(handle(), 0, 0, 0x8886, TRUE), NAL_NOT_IMPLEMENTED);
}

// ---- Five-tuple filters ----

NAL_TUPLE_FILTER Entry(u16 port, u8 protocol, u8 queue, u8 flags, u8 priority, u8 enable,
                       u8 action) {
  NAL_TUPLE_FILTER f = {};
  f.DestinationPort = port;
  f.Protocol = protocol;
  f.Queue = queue;
  f.QueueQualifier = flags;
  f.Flags[0] = priority;
  f.Flags[1] = enable;
  f.Flags[2] = action;
  return f;
}

class TupleTest : public FiltersTest {
 protected:
  void SetUp() override {
    FiltersTest::SetUp();
    OpenWithOffloads(ambr_AmbriAA);
    // Every filter starts with stale contents.
    for (u32 n = 0; n < model::kTupleFilters; n++) {
      regs().Poke(model::kTupleControl + 4 * n, 0x10000011);
      regs().Poke(model::kTuplePort + 4 * n, 0xFFFFFFFF);
      regs().Poke(model::kTupleExtension + 4 * n, 0xFFF00000);
    }
  }
  void Install(const std::vector<NAL_TUPLE_FILTER>& entries, u8 clear_all) {
    std::vector<NAL_TUPLE_FILTER> all(model::kTupleFilters);
    std::copy(entries.begin(), entries.end(), all.begin());
    NAL_TUPLE_FILTER_CONFIG config = {};
    config.Filters = all.data();
    config.Enable = clear_all;
    ASSERT_EQ(NalSetTupleFilters(handle(), &config, TRUE), NAL_SUCCESS);
  }
  u32 Control(u32 n) { return Reg(model::kTupleControl + 4 * n); }
  u32 Port(u32 n) { return Reg(model::kTuplePort + 4 * n); }
  u32 Extension(u32 n) { return Reg(model::kTupleExtension + 4 * n); }
};

TEST_F(TupleTest, EntriesAreProgrammedClearedOrLeftByTheirAction) {
  Install({Entry(0x1234, 0, 3, 0x18, 5, 1, 0),  // TCP, both bypasses
           Entry(0, 1, 2, 0, 1, 1, 0),          // no port: untouched
           Entry(80, 1, 2, 0, 1, 1, 1),         // cleared
           Entry(80, 2, 2, 0, 1, 1, 2),         // other action: untouched
           Entry(0x0102, 2, 1, 0, 2, 0, 0)},    // SCTP, not enabled
          0);
  ASSERT_EQ(NalSetOffloadMode(handle(), kModeTuple), NAL_SUCCESS);

  EXPECT_EQ(Control(0), 0x10000011u | 6 | 0x10000000 | 0x100 | 3u << 16);
  EXPECT_EQ(Port(0), 0x0FFC0000u | 0x3412 | 5u << 29 | 0x20000);
  EXPECT_EQ(Extension(0), 0xFFF00000u | 0x1FFF | 0x80000);
  EXPECT_EQ(Control(1), 0x10000011u);
  EXPECT_EQ(Port(1), 0xFFFFFFFFu);
  EXPECT_EQ(Control(2), 0u);
  EXPECT_EQ(Port(2), 0x0FFE0000u);
  EXPECT_EQ(Extension(2), 0xFFF00000u & ~0x7FFFFu);
  EXPECT_EQ(Control(3), 0x10000011u);
  EXPECT_EQ(Control(4), 0x00000011u | 132 | 1u << 16) << "bypass cleared, no enable bit";
  EXPECT_EQ(Port(4), 0x0FFC0000u | 0x0201 | 2u << 29);

  // Switching the offload off clears every filter.
  ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
  for (u32 n = 0; n < model::kTupleFilters; n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Control(n), 0u);
    EXPECT_EQ(Port(n) & ~0x0FFE0000u, 0u);
    EXPECT_EQ(Extension(n) & 0x7FFFFu, 0u);
  }
}

TEST_F(TupleTest, ClearAllFlagClearsEveryFilterBeforeProgramming) {
  Install({Entry(0, 0, 0, 0, 0, 0, 0), Entry(7, 1, 0, 0, 0, 1, 0)}, 1);
  ASSERT_EQ(_NalAmbriSetupTupleFilters(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Control(0), 0u) << "an entry without a port is still cleared by the flag";
  EXPECT_EQ(Control(1), 17u | 0x100);
  EXPECT_EQ(Port(1), 0x0FFC0000u | 0x0700);
  EXPECT_EQ(Control(7), 0u);
}

TEST_F(TupleTest, DefaultConfigurationProgramsNoFilter) {
  _NalAmbriSetDefaultTupleFilters(handle());
  NAL_TUPLE_FILTER entries[model::kTupleFilters] = {};
  NAL_TUPLE_FILTER_CONFIG config = {};
  config.Filters = entries;
  ASSERT_EQ(NalGetTupleFilters(handle(), &config), NAL_SUCCESS);
  EXPECT_EQ(config.Enable, 1);
  EXPECT_EQ(entries[0].DestinationPort, 21);
  EXPECT_EQ(entries[0].Queue, 1);
  EXPECT_EQ(entries[0].Flags[2], 1) << "entry 0 is marked for clearing";
  ASSERT_EQ(NalSetOffloadMode(handle(), kModeTuple), NAL_SUCCESS);
  for (u32 n = 0; n < model::kTupleFilters; n++) EXPECT_EQ(Control(n), 0u) << n;
}

TEST_F(TupleTest, EnablingWithoutEntriesFails) {
  ASSERT_EQ(adapter()->TupleFilterConfig.Filters, nullptr);
  EXPECT_EQ(_NalAmbriSetupTupleFilters(handle(), TRUE), NAL_INITIALIZATION_FAILED);
  EXPECT_EQ(Control(0), 0x10000011u) << "nothing was touched";
  Install({}, 0);
  EXPECT_EQ(_NalAmbriSetupTupleFilters(handle(), 2), NAL_INITIALIZATION_FAILED);
}

// ---- Wake-up filters ----

TEST_F(FiltersTest, WakeUpFiltersAndTheirWriteOneToClearStatus) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAA));
  ASSERT_EQ(NalSetWakeUpFilters(handle(), 0x1E), NAL_SUCCESS);
  EXPECT_EQ(Reg(model::kWakeUpFilterControl), 0x1Eu);
  regs().Poke(model::kWakeUpStatus, 0x12);  // a magic packet and a broadcast woke the port
  u32 status = 0;
  ASSERT_EQ(NalGetWakeUpStatus(handle(), &status), NAL_SUCCESS);
  EXPECT_EQ(status, 0x12u);
  ASSERT_EQ(NalClearWakeUpStatus(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalGetWakeUpStatus(handle(), &status), NAL_SUCCESS);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(NalGetWakeUpStatus(handle(), nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(FiltersTest, WakeUpAndRssOperationsStartAtAmbriAA) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  u32 value = 0;
  EXPECT_EQ(NalSetWakeUpFilters(handle(), 1), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalGetWakeUpStatus(handle(), &value), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalGetRssHwSpecs(handle(), &value, &value), NAL_NOT_IMPLEMENTED);
}

}  // namespace
}  // namespace ambrimodule
