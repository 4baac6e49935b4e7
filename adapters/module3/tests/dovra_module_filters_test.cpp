// The Dovra module's receive classifiers and receive-side operations
// against the model: five-tuple filters, Streamsort records, RSS, BCN,
// FCoE, the receive-address test per queue, the PF mailbox, the supported
// VF count, receive addresses, VLAN filtering, pools and promiscuous modes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dovra_i_filters.h"
#include "dovra_module_fixture.h"
#include "nalapi_feat.h"
#include "nalos.h"
#include "sim/clock.h"

namespace {

using dovramodule::DovraModuleTest;

constexpr u16 kDovraA = nalids::dovra::kACopper;
constexpr u16 kDovraB = nalids::dovra::kBBackplane[0];
constexpr u16 kDovraD = nalids::dovra::kDBackplane;

class FilterTest : public DovraModuleTest {
 protected:
  u32 Peek(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  void Poke(u32 offset, u32 value) { regs().Poke(offset, value); }
  // A write through the bus, with the model's side effects.
  void BusWrite(u32 offset, u32 value) { regs().Write(offset, 4, value); }
  u32 Memory(u32 offset) {
    u32 value = 0;
    regs().ReadMemory(offset, &value, 4);
    return value;
  }
  // Opened and reset (the reset sizes the receive-address table).
  void Bring(const nlohmann::json& params) {
    StartAndOpen(params);
    ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
    // The entry count is the link area's slot; a stand-in while it is not
    // linked in.
    if (adapter()->NalInterface.GetReceiveAddressCount == nullptr) {
      adapter()->NalInterface.GetReceiveAddressCount = [](NAL_ADAPTER_HANDLE h) -> u32 {
        return dovra_get_num_rar_entries(_NalDovraGetHw(h));
      };
    }
  }
  void Bring(u16 device_id) { Bring(nlohmann::json{{"device_id", device_id}}); }
};

// ---- Five-tuple filters ----

TEST_F(FilterTest, TupleFiltersAreProgrammedSkippedAndRemoved) {
  StartAndOpen(kDovraB, NAL_DOVRA_INIT_TXRX);
  NAL_TUPLE_FILTER_CONFIG& config = adapter()->TupleFilterConfig;
  ASSERT_NE(config.Filters, nullptr) << "the default set is installed at open";
  std::memset(config.Filters, 0, 128 * sizeof(NAL_TUPLE_FILTER));
  config.Enable = 0;
  NAL_TUPLE_FILTER& f = config.Filters[3];
  f.SourceAddress = 0x0100000A;  // 10.0.0.1 in network order
  f.DestinationAddress = 0x0200000A;
  f.SourcePort = 0x1234;
  f.DestinationPort = 0x5678;
  f.Protocol = 5;  // two bits of protocol code: 1
  f.Queue = 0x45;
  f.QueueQualifier = 0x1F;
  f.Flags[0] = 6;  // priority
  f.Flags[1] = 1;
  // Filter 4: source address 0 and not removed: left as it was.
  Poke(0xE010, 0xDEAD);
  Poke(0xE810, 0x00100001);
  // Filter 5: removed.
  config.Filters[5].Flags[2] = 1;
  Poke(0xE014, 0x1111);
  Poke(0xE214, 0x2222);
  Poke(0xE414, 0x3333);
  Poke(0xE614, 0x80000000);
  Poke(0xE814, 0x0FE00001);
  Poke(0xE80C, 0xFFFFFFFF);  // an older queue in bits 21-27
  // The last filter is programmed like the others.
  config.Filters[127] = f;
  config.Filters[127].Queue = 0x7F;

  ASSERT_EQ(_NalDovraSetupTupleFilters(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0xE00C), 0x0A000001u);
  EXPECT_EQ(Peek(0xE20C), 0x0A000002u);
  EXPECT_EQ(Peek(0xE40C), 0x3412u | 0x7856u << 16);
  EXPECT_EQ(Peek(0xE60C), 1u | 6u << 2 | 0x1Fu << 25 | 1u << 30 | 1u << 31);
  EXPECT_EQ(Peek(0xE80C), 0xF01FFFFFu | 0x45u << 21) << "only the queue field is replaced";
  EXPECT_EQ(Peek(0xE010), 0xDEADu);
  EXPECT_EQ(Peek(0xE810), 0x00100001u);
  EXPECT_EQ(Peek(0xE014), 0u);
  EXPECT_EQ(Peek(0xE214), 0u);
  EXPECT_EQ(Peek(0xE414), 0u);
  EXPECT_EQ(Peek(0xE614), 0u);
  EXPECT_EQ(Peek(0xE814), 1u);
  EXPECT_EQ(Peek(0xE000 + 4 * 127), 0x0A000001u);
  EXPECT_EQ(Peek(0xE800 + 4 * 127) & 0x0FE00000, 0x7Fu << 21);

  // The clear-all flag first clears every filter, also one left as it was.
  config.Enable = 1;
  ASSERT_EQ(_NalDovraSetupTupleFilters(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0xE010), 0u);
  EXPECT_EQ(Peek(0xE00C), 0x0A000001u) << "the set's own filter is programmed after the clear";
  config.Enable = 0;

  // Disable clears every filter.
  ASSERT_EQ(_NalDovraSetupTupleFilters(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0xE00C), 0u);
  EXPECT_EQ(Peek(0xE60C), 0u);
  EXPECT_EQ(Peek(0xE80C), 0xF01FFFFFu);
  EXPECT_EQ(Peek(0xE010), 0u);
  EXPECT_EQ(Peek(0xE000 + 4 * 127), 0u);
  EXPECT_EQ(Peek(0xE600 + 4 * 127), 0u);

  // The default set clears filter 0 (its one entry is flagged for removal).
  Poke(0xE000, 0x77);
  Poke(0xE01C, 0x77);  // filter 7: cleared with all the others first
  ASSERT_EQ(_NalDovraSetDefaultTupleFilters(handle()), NAL_SUCCESS);
  ASSERT_EQ(_NalDovraSetupTupleFilters(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0xE000), 0u);
  EXPECT_EQ(Peek(0xE01C), 0u);
  EXPECT_EQ(adapter()->TupleFilterConfig.Filters[0].SourceAddress, 20u);

  // No entries: refused.
  NAL_TUPLE_FILTER* kept = config.Filters;
  config.Filters = nullptr;
  EXPECT_EQ(_NalDovraSetupTupleFilters(handle(), TRUE), NAL_INITIALIZATION_FAILED);
  config.Filters = kept;
}

// ---- Streamsort ----

class StreamsortTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    StartAndOpen(kDovraB);
    entries_.assign(8191, NAL_STREAMSORT_FILTER{});
    for (NAL_STREAMSORT_FILTER& e : entries_) e.Action = 0xFF;  // neither add nor remove
  }
  void Install(u8 perfect) {
    NAL_STREAMSORT_FILTER_CONFIG config = {};
    config.Filters = entries_.data();
    config.PerfectMatch = perfect;
    config.Reinitialize = 1;
    ASSERT_EQ(NalSetStreamsortFilters(handle(), &config, TRUE), NAL_SUCCESS);
  }
  std::vector<NAL_STREAMSORT_FILTER> entries_;
};

// The set-up's mask record is shared by its entries: a zero address A in
// the first entry leaves address A out for the second as well; a zero
// address B compares no address at input byte 4.
TEST_F(StreamsortTest, ZeroFieldsLeaveTheMaskForTheRestOfTheSet) {
  NAL_STREAMSORT_FILTER& first = entries_[0];
  first.Action = 0;
  first.DestinationAddress[3] = 0x0200000A;
  first.FlowType = 1;
  first.Queue = 3;
  NAL_STREAMSORT_FILTER& second = entries_[1];
  second.Action = 0;
  second.SourceAddress[3] = 0x0100000A;
  second.DestinationAddress[3] = 0x0400000A;
  second.FlowType = 1;
  second.Queue = 4;
  NAL_STREAMSORT_FILTER& third = entries_[2];  // address B zero
  third.Action = 0;
  third.SourceAddress[3] = 0x0300000A;
  third.FlowType = 0;
  third.Queue = 5;
  Install(1);
  ASSERT_EQ(_NalDovraSetupStreamsortFilters(handle(), TRUE), NAL_SUCCESS);

  const auto filters = port().streamsort_filters();
  ASSERT_EQ(filters.size(), 3u);
  for (const auto& f : filters) {
    ASSERT_TRUE(f.perfect);
    const u32 soft = f.hash >> 16;
    const u32 queue = (f.command >> 16) & 0x7F;
    // value[0]: address A (0xEE18); value[1]: address B (0xEE1C).
    EXPECT_EQ(f.value[0], 0u) << "address A left out of the mask, filter " << soft;
    if (soft == 0) {
      EXPECT_EQ(queue, 3u);
      EXPECT_EQ(f.value[1], 0x0A000002u);
    } else if (soft == 1) {
      EXPECT_EQ(queue, 4u);
      EXPECT_EQ(f.value[1], 0x0A000004u);
    } else {
      EXPECT_EQ(soft, 2u);
      EXPECT_EQ(queue, 5u);
      EXPECT_EQ(f.value[1], 0u) << "no address compared at input byte 4";
      EXPECT_EQ((f.command >> 5) & 0xF, 2u) << "flow kind 0 is flow type 2";
    }
  }

  // A re-initialising set-up whose second entry is a removal adds the
  // other two only.
  entries_[1].Action = 1;
  Install(1);
  ASSERT_EQ(_NalDovraSetupStreamsortFilters(handle(), TRUE), NAL_SUCCESS);
  NalDelayMicroseconds(10);
  (void)NalReadMacRegister32Value(handle(), 0xEE2C);
  EXPECT_EQ(port().streamsort_filters().size(), 2u);

  // Enabled without entries: refused. Disable re-initialises the table.
  NAL_STREAMSORT_FILTER* kept = adapter()->StreamSortFilterConfig.Filters;
  adapter()->StreamSortFilterConfig.Filters = nullptr;
  EXPECT_EQ(_NalDovraSetupStreamsortFilters(handle(), TRUE), NAL_INITIALIZATION_FAILED);
  adapter()->StreamSortFilterConfig.Filters = kept;
  EXPECT_EQ(_NalDovraSetupStreamsortFilters(handle(), FALSE), NAL_SUCCESS);
  EXPECT_TRUE(port().streamsort_filters().empty());
}

// A first entry in tunnel mode makes a cloud table: the inner MAC's first
// byte and the TNI (network order) go to the cloud words.
TEST_F(StreamsortTest, ATunnelledSetProgramsTheCloudFields) {
  NAL_STREAMSORT_FILTER& e = entries_[0];
  e.Action = 0;
  e.FilterMode = 0x400000;
  e.TunnelType = 0x5A;
  e.TunnelId[1] = 0x00123456;
  e.FlowType = 1;
  e.Queue = 2;
  Install(1);
  ASSERT_EQ(_NalDovraSetupStreamsortFilters(handle(), TRUE), NAL_SUCCESS);
  const auto filters = port().streamsort_filters();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_NE(filters[0].control & 0x400000, 0u);
  EXPECT_EQ(filters[0].cloud[0] & 0xFF, 0x5Au);
  EXPECT_EQ(filters[0].cloud[2], 0x56341200u);
}

// One perfect filter at a time: the entry's fields reach the filter
// registers, and the flow kind selects the command's flow type.
TEST_F(StreamsortTest, EntryFieldsReachThePerfectFilterRegisters) {
  NAL_STREAMSORT_FILTER& e = entries_[0];
  e.Action = 0;
  e.SourceAddress[3] = 0x0100000A;       // A: 10.0.0.1
  e.DestinationAddress[3] = 0x0200000A;  // B: 10.0.0.2
  e.SourcePort = 0x1234;
  e.DestinationPort = 0x5678;
  e.FlexBytes = 0x9ABC;
  e.FlowType = 1;
  e.Queue = 6;
  Install(1);
  ASSERT_EQ(_NalDovraSetupStreamsortFilters(handle(), TRUE), NAL_SUCCESS);
  auto filters = port().streamsort_filters();
  ASSERT_EQ(filters.size(), 1u);
  const auto& f = filters[0];
  EXPECT_EQ(f.value[0], 0x0A000001u);
  EXPECT_EQ(f.value[1], 0x0A000002u);
  EXPECT_EQ(f.value[2], 0x5678u << 16 | 0x1234u) << "ports B and A";
  EXPECT_EQ(f.value[3] >> 16, 0xBC9Au) << "the flexible bytes";
  EXPECT_EQ(f.masks[0], 0u) << "address B compared";
  EXPECT_EQ(f.masks[1], 0u) << "address A compared";
  EXPECT_EQ(f.field_mask & 0x10, 0u) << "flexible bytes compared";
  EXPECT_EQ((f.command >> 5) & 0xF, 1u);
  EXPECT_EQ((f.command >> 16) & 0x7F, 6u);
  EXPECT_EQ(f.hash >> 16, 0u) << "soft index 0";
  EXPECT_EQ(f.control & 3, 3u) << "the packet-buffer allocation";
  EXPECT_EQ(f.field_mask & 7, 7u) << "VLAN ID, priority and pool not compared";

  // Zero flexible bytes are not compared; the last entry of the set is
  // programmed like the first.
  const NAL_STREAMSORT_FILTER base = e;
  entries_[0].Action = 0xFF;
  NAL_STREAMSORT_FILTER& last = entries_.back();
  last = base;
  last.FlexBytes = 0;
  Install(1);
  ASSERT_EQ(_NalDovraSetupStreamsortFilters(handle(), TRUE), NAL_SUCCESS);
  filters = port().streamsort_filters();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].hash >> 16, 8190u);
  EXPECT_NE(filters[0].field_mask & 0x10, 0u);

  struct Kind {
    u8 kind;
    u32 flow_type;  // command bits 8:5
    bool tunnel;    // command bit 23
  };
  const Kind kinds[] = {{0, 2, false},  {1, 1, false},  {2, 3, false}, {10, 2, true},
                        {11, 1, true},  {12, 3, true},  {13, 0, true}};
  for (const Kind& k : kinds) {
    for (NAL_STREAMSORT_FILTER& x : entries_) x.Action = 0xFF;
    entries_[0] = base;
    entries_[0].FlowType = k.kind;
    entries_[0].SourcePort = 0;  // some kinds carry no ports
    entries_[0].DestinationPort = 0;
    Install(1);
    ASSERT_EQ(_NalDovraSetupStreamsortFilters(handle(), TRUE), NAL_SUCCESS);
    filters = port().streamsort_filters();
    ASSERT_EQ(filters.size(), 1u) << int{k.kind};
    EXPECT_EQ((filters[0].command >> 5) & 0xF, k.flow_type) << int{k.kind};
    EXPECT_EQ((filters[0].command & 0x800000) != 0, k.tunnel) << int{k.kind};
  }
}

// The signature of a hash filter is taken over the input record the entry
// makes (layout of the hardware code's record) and its removal names the
// same signature.
TEST_F(StreamsortTest, SignatureCoversTheWholeInputRecord) {
  NAL_STREAMSORT_FILTER& e = entries_[0];
  e.Action = 0;
  e.SourceAddress[3] = 0x0100000A;
  e.DestinationAddress[3] = 0x0200000A;
  e.SourcePort = 0x1234;
  e.DestinationPort = 0x5678;
  e.FlexBytes = 0x9ABC;
  e.FlowType = 2;
  e.TunnelType = 0x5A;
  e.TunnelId[0] = 0x00650000;  // tunnel type at bytes 50-51
  e.TunnelId[1] = 0x00123456;
  e.Queue = 9;
  Install(0);
  ASSERT_EQ(_NalDovraSetupStreamsortFilters(handle(), TRUE), NAL_SUCCESS);
  NalDelayMicroseconds(10);
  (void)NalReadMacRegister32Value(handle(), 0xEE2C);

  u8 record[56] = {};
  record[1] = 3;  // flow kind 2
  const u32 b = 0x0A000002, a = 0x0A000001;
  std::memcpy(&record[4], &b, 4);
  std::memcpy(&record[20], &a, 4);
  record[36] = 0x5A;
  const u16 tunnel = 0x6500, port_a = 0x3412, port_b = 0x7856, flex = 0xBC9A;
  const u32 tni = 0x56341200;
  std::memcpy(&record[42], &tunnel, 2);
  std::memcpy(&record[44], &tni, 4);
  std::memcpy(&record[48], &port_a, 2);
  std::memcpy(&record[50], &port_b, 2);
  std::memcpy(&record[52], &flex, 2);
  u32 words[14];
  std::memcpy(words, record, sizeof(words));
  u32 common = 0;
  for (u32 i = 1; i < 14; i++) common ^= words[i];
  const auto filters = port().streamsort_filters();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_FALSE(filters[0].perfect);
  EXPECT_EQ(filters[0].control & 3, 3u) << "the packet-buffer allocation";
  EXPECT_EQ(filters[0].hash, dovra_ssort_compute_signature_hash_DovraB(words[0], common) & 0x7FFF7FFF);
  EXPECT_EQ((filters[0].command >> 16) & 0x7F, 9u);

  // The same fields in a removal after the add: the filter goes.
  entries_[1] = entries_[0];
  entries_[1].Action = 1;
  Install(0);
  ASSERT_EQ(_NalDovraSetupStreamsortFilters(handle(), TRUE), NAL_SUCCESS);
  NalDelayMicroseconds(10);
  (void)NalReadMacRegister32Value(handle(), 0xEE2C);
  EXPECT_TRUE(port().streamsort_filters().empty());
}

// The cloud fields of a tunnelled set: tunnel type at entry bytes 50-51,
// and a zero field is not compared from its entry on.
TEST_F(StreamsortTest, ZeroCloudFieldsStayUncomparedForTheRestOfTheSet) {
  for (u32 i = 0; i < 3; i++) {
    NAL_STREAMSORT_FILTER& e = entries_[i];
    e.Action = 0;
    e.FlowType = 1;
    e.Queue = static_cast<u8>(2 + i);
    if (i == 1) continue;  // cloud fields zero
    e.TunnelType = 0x5A;
    e.TunnelId[0] = 0x00650000;
    e.TunnelId[1] = 0x00123456;
  }
  entries_[0].FilterMode = 0x400000;
  Install(1);
  ASSERT_EQ(_NalDovraSetupStreamsortFilters(handle(), TRUE), NAL_SUCCESS);
  const auto filters = port().streamsort_filters();
  ASSERT_EQ(filters.size(), 3u);
  constexpr u32 kNotCompared = 0x3F0 | 0x800 | 0xF000;  // inner MAC, tunnel type, TNI
  for (const auto& f : filters) {
    const u32 soft = f.hash >> 16;
    if (soft == 0) {
      EXPECT_EQ(f.ip6_mask & kNotCompared, 0u);
      EXPECT_EQ(f.cloud[0] & 0xFF, 0x5Au);
      EXPECT_NE(f.cloud[1] & 0x80000000, 0u) << "a tunnel type";
      EXPECT_EQ(f.cloud[2], 0x56341200u);
    } else {
      EXPECT_EQ(f.ip6_mask & kNotCompared, kNotCompared) << soft;
      EXPECT_EQ(f.cloud[1] & 0x80000000, 0u) << soft;
      EXPECT_EQ(f.cloud[2], 0u) << soft;
    }
  }
}

// A perfect-filter removal names its soft index and the bucket hash of a
// zeroed mask, then gives the remove command.
TEST_F(StreamsortTest, APerfectRemovalNamesItsSoftIndex) {
  entries_[5].Action = 1;
  entries_[5].SourceAddress[3] = 0x0100000A;
  entries_[5].FlowType = 1;
  Install(1);
  dovra_ssort_input zero = {}, zero_mask = {};
  dovra_ssort_compute_bucket_hash_DovraB(&zero, &zero_mask);
  model().function().SetTracing(true);
  ASSERT_EQ(_NalDovraSetupStreamsortFilters(handle(), TRUE), NAL_SUCCESS);
  std::vector<std::pair<u32, u32>> writes;
  for (const sim::AccessRecord& r : Trace()) {
    if (r.kind == sim::AccessKind::kMmioWrite && (r.offset == 0xEE28 || r.offset == 0xEE2C))
      writes.emplace_back(static_cast<u32>(r.offset), static_cast<u32>(r.value));
  }
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[writes.size() - 2], (std::pair<u32, u32>{0xEE28, 5u << 16 | zero.bkt_hash}));
  EXPECT_EQ(writes.back(), (std::pair<u32, u32>{0xEE2C, 2u}));
}

TEST_F(StreamsortTest, SignatureFiltersAndTheRemoveCommand) {
  entries_[0].Action = 0;
  entries_[0].SourceAddress[3] = 0x0100000A;
  entries_[0].FlowType = 0;
  entries_[0].Queue = 7;
  entries_[1].Action = 1;
  entries_[1].SourceAddress[3] = 0x0100000A;
  Install(0);
  ASSERT_EQ(_NalDovraSetupStreamsortFilters(handle(), TRUE), NAL_SUCCESS);
  NalDelayMicroseconds(10);
  (void)NalReadMacRegister32Value(handle(), 0xEE2C);  // the last command completes
  // The second entry folds into the same input: its removal names the
  // signature the add used.
  EXPECT_TRUE(port().streamsort_filters().empty());
  EXPECT_EQ(Peek(0xEE2C) & 3, 0u);
}

// ---- RSS ----

TEST_F(FilterTest, RssTableKeyAndEnables) {
  StartAndOpen(kDovraB);
  u32 queues = 0, size = 0;
  EXPECT_EQ(NalGetRssHwSpecs(handle(), &queues, &size), NAL_SUCCESS);
  EXPECT_EQ(queues, 16u);
  EXPECT_EQ(size, 128u);

  Poke(0x5818, 0x40000);
  ASSERT_EQ(NalSetupRss(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x5818), 0x40000u | 0x338000 | 1);
  EXPECT_EQ(Peek(0x5000) & 0x2000, 0x2000u);
  EXPECT_EQ(Peek(0x5C00 + 4 * 5), 0x07060504u);
  EXPECT_EQ(Peek(0x5C00 + 4 * 31), 0x0F0E0D0Cu) << "the last register below 0xEE00";
  EXPECT_EQ(Peek(0x5C80), 0xDA565A6Du);
  EXPECT_EQ(Peek(0x5CA4), 0xFA01ACBEu);
  EXPECT_EQ(NalGetRssRedirectionTableEntry(handle(), 22), 6u);
  Poke(0x5C64, 0xFB3A2918);  // entries 100 to 103, high nibbles set
  for (u32 j = 0; j < 4; j++) EXPECT_EQ(NalGetRssRedirectionTableEntry(handle(), 100 + j), 8 + j);

  // Pools with RSS: 4 queues per pool.
  adapter()->RssQueueSettings.PoolMode = 1;
  adapter()->RssQueueSettings.QueuesPerPool = 4;
  ASSERT_EQ(NalSetupRss(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x5C00 + 4 * 5), 0x03020100u);
  // Pool mode without a queue count: the default 16 queues.
  adapter()->RssQueueSettings.QueuesPerPool = 0;
  EXPECT_EQ(NalGetRssHwSpecs(handle(), &queues, &size), NAL_SUCCESS);
  EXPECT_EQ(queues, 16u);
  // A count neither 2 nor 4: status 1, and every entry names queue 0.
  adapter()->RssQueueSettings.QueuesPerPool = 3;
  EXPECT_EQ(NalGetRssHwSpecs(handle(), &queues, &size), 1u);
  EXPECT_EQ(queues, 0u);
  ASSERT_EQ(NalSetupRss(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x5C00 + 4 * 5), 0u);

  EXPECT_EQ(_NalDovraGetRssHwSpecs(handle(), nullptr, &size), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraGetRssHwSpecs(handle(), &queues, nullptr), NAL_INVALID_PARAMETER);

  // Low 16 bits 10 or 11: the enable bit is left as it is.
  ASSERT_EQ(NalSetupRss(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x5818) & 1, 0u);
  EXPECT_EQ(Peek(0x5000) & 0x2000, 0u);
  Poke(0x5818, 10);
  ASSERT_EQ(NalSetupRss(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x5818), 10u | 0x338000);
  // The table settles 100 ms before the enables are written.
  model().function().SetTracing(true);
  ASSERT_EQ(NalSetupRss(handle(), TRUE), NAL_SUCCESS);
  u64 last_table = 0, mrqc = 0;
  for (const sim::AccessRecord& r : Trace()) {
    if (r.kind != sim::AccessKind::kMmioWrite) continue;
    if (r.offset >= 0x5C00 && r.offset < 0x5C80) last_table = r.time_ns;
    if (r.offset == 0x5818) mrqc = r.time_ns;
  }
  EXPECT_GE(mrqc, last_table + 100'000'000u);
}

TEST_F(FilterTest, RssTableSizesByModel) {
  StartAndOpen(kDovraD);
  ASSERT_EQ(NalSetupRss(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0xEE00 + 4 * 32), 0x03020100u) << "registers 32-127 above 0xEE80";
  EXPECT_EQ(Peek(0xEE00 + 4 * 127), 0x0F0E0D0Cu);
  CloseMachine();
  StartAndOpen(kDovraA);
  u32 queues = 7, size = 0xAB;
  EXPECT_EQ(NalGetRssHwSpecs(handle(), &queues, &size), NAL_SUCCESS);
  EXPECT_EQ(queues, 0u);
  EXPECT_EQ(size, 0xABu) << "DovraA leaves the size unwritten";
  ASSERT_EQ(NalSetupRss(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x5C00 + 4 * 5), 0u) << "no RSS queues: queue 0";
}

// ---- BCN and FCoE ----

TEST_F(FilterTest, BcnFilterAndTheBcnOffloadBit) {
  StartAndOpen(kDovraB);
  Poke(0x4A90, 0x800000AA);
  ASSERT_EQ(NalConfigureBcn(handle(), 1, 10, 0x8886, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x8B00), 0x88860000u);
  EXPECT_EQ(Peek(0x4A90), 0xFFu);
  EXPECT_EQ(Peek(0x5128 + 4 * 2), 0x90008886u) << "filter 10 mod 8";
  EXPECT_EQ(Peek(0xEC00 + 4 * 2), 0x80000000u | (1u % NalGetRxQueueCount(handle())) << 16);
  // Queue and filter taken modulo their counts.
  const u32 rx_queues = NalGetRxQueueCount(handle());
  ASSERT_GT(rx_queues, 2u);
  ASSERT_LT(rx_queues + 2, 256u);
  Poke(0xEC00 + 4 * 5, 0x007F0000);  // an older queue
  ASSERT_EQ(NalConfigureBcn(handle(), static_cast<u8>(rx_queues + 2), 13, 0x1234, TRUE),
            NAL_SUCCESS);
  EXPECT_EQ(Peek(0x5128 + 4 * 5), 0x80008886u);
  EXPECT_EQ(Peek(0xEC00 + 4 * 5), 0x80000000u | 2u << 16);
  // No receive queues: refused.
  const u32 kept_queues = data()->RxQueueCount;
  data()->RxQueueCount = 0;
  EXPECT_EQ(NalConfigureBcn(handle(), 0, 0, 0x8886, TRUE), NAL_NOT_IMPLEMENTED);
  data()->RxQueueCount = kept_queues;
  ASSERT_EQ(NalConfigureBcn(handle(), 0, 2, 0x8886, FALSE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x8B00), 0u);
  EXPECT_EQ(Peek(0x4A90), 0u);
  EXPECT_EQ(Peek(0x5128 + 4 * 2), 0u);

  Poke(0x4A90, 0x80001200);
  Poke(0x8B00, 0x1234);
  ASSERT_EQ(_NalDovraSetupBcnFilter(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x4A90), 0x000012FFu);
  EXPECT_EQ(Peek(0x8B00), 0x88861234u);
  Poke(0x4A90, 0x800012FF);
  ASSERT_EQ(_NalDovraSetupBcnFilter(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x4A90), 0x00001200u);
  // The filter counts by kind.
  const u32 counts[] = {8, 128, 8191, 0};
  for (u32 kind = 0; kind < 4; kind++) EXPECT_EQ(NalGetMaxFilterCount(handle(), kind), counts[kind]);
  CloseMachine();

  StartAndOpen(kDovraA);
  EXPECT_EQ(NalConfigureBcn(handle(), 0, 0, 0x8886, TRUE), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalDovraSetupBcnFilter(handle(), TRUE), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(NalGetMaxFilterCount(handle(), 1), 0u);
}

TEST_F(FilterTest, FcoeFilteringPerModel) {
  struct Case {
    u16 device;
    u32 entries;
  };
  for (const Case c : {Case{kDovraB, 8}, Case{kDovraD, 64}}) {
    StartAndOpen(c.device);
    Poke(0xEC08, 0xFFFFFFFF);
    ASSERT_EQ(NalEnableRxFcoeFiltering(handle(), TRUE), NAL_SUCCESS);
    for (u32 i = 0; i < 8; i++) EXPECT_EQ(Peek(0xED10 + 4 * i), i) << i;
    if (c.entries > 8) {
      EXPECT_EQ(Peek(0xED10 + 4 * 59), 3u);
    }
    EXPECT_EQ(Peek(0x5130), 0x88008906u);
    EXPECT_EQ(Peek(0xEC08), 0x7BFFFFFFu);
    EXPECT_EQ(Peek(0xED00), 1u);
    ASSERT_EQ(NalEnableRxFcoeFiltering(handle(), FALSE), NAL_SUCCESS);
    EXPECT_EQ(Peek(0xED10 + 4 * 7), 0u);
    EXPECT_EQ(Peek(0x5130), 0x88008906u & 0x77FF76F9);
    EXPECT_EQ(Peek(0xED00), 0u);
    ASSERT_EQ(NalSetFcoeLegacyMode(handle(), TRUE), NAL_SUCCESS);
    EXPECT_EQ(Peek(0xED00), 3u);
    ASSERT_EQ(NalSetFcoeLegacyMode(handle(), FALSE), NAL_SUCCESS);
    EXPECT_EQ(Peek(0xED00), 1u);
    CloseMachine();
  }
  EXPECT_EQ(NalDovraEnableRxFcoeFiltering(nullptr, TRUE), 1u);
}

// ---- Receive address per queue ----

TEST_F(FilterTest, ReceiveAddressPresentJudgesEachEntryByItsOwnPools) {
  Bring(kDovraB);
  u8 x[6] = {0x02, 0, 0, 0, 0, 0x11};
  ASSERT_EQ(NalSetReceiveAddress(handle(), x, 1), NAL_SUCCESS);
  Poke(0xA600 + 8 * 1, 1u << 3);  // pool 3
  Poke(0xA604 + 8 * 1, 0);
  // Two queues per pool, pools by division: queues 6 and 7 are pool 3.
  EXPECT_TRUE(NalIsReceiveAddressPresent(handle(), x, 6));
  EXPECT_TRUE(NalIsReceiveAddressPresent(handle(), x, 7));
  EXPECT_FALSE(NalIsReceiveAddressPresent(handle(), x, 2)) << "present only in another pool";
  u8 near[6] = {0x02, 0, 0, 0, 0, 0x12};  // differs in the last byte only
  EXPECT_FALSE(NalIsReceiveAddressPresent(handle(), near, 6));
  EXPECT_FALSE(_NalDovraIsReceiveAddressPresent(handle(), nullptr, 6));
  // An entry without its valid bit holds no address.
  const u32 high = Peek(0x5400 + 8 * 1 + 4);
  Poke(0x5400 + 8 * 1 + 4, high & 0x7FFFFFFF);
  EXPECT_FALSE(NalIsReceiveAddressPresent(handle(), x, 6));
  Poke(0x5400 + 8 * 1 + 4, high);
  // No queues in a pool: no entry belongs to a queue.
  auto* const capabilities = adapter()->NalInterface.GetQuepartCapabilities;
  adapter()->NalInterface.GetQuepartCapabilities = [](NAL_ADAPTER_HANDLE, u32* Pools, u32* Queues,
                                                      BOOLEAN* ByDivision) -> NAL_STATUS {
    if (Pools != nullptr) *Pools = 0;
    if (Queues != nullptr) *Queues = 0;
    if (ByDivision != nullptr) *ByDivision = TRUE;
    return NAL_SUCCESS;
  };
  EXPECT_FALSE(NalIsReceiveAddressPresent(handle(), x, 6));
  adapter()->NalInterface.GetQuepartCapabilities = capabilities;
  // Pool 40 in the high word: queue 80.
  Poke(0xA600 + 8 * 1, 0);
  Poke(0xA604 + 8 * 1, 1u << 8);
  EXPECT_TRUE(NalIsReceiveAddressPresent(handle(), x, 80));
  EXPECT_FALSE(NalIsReceiveAddressPresent(handle(), x, 6));
  CloseMachine();

  // DovraA: the entry's pool number, or the queue within its pool.
  Bring(kDovraA);
  ASSERT_EQ(NalSetReceiveAddress(handle(), x, 2), NAL_SUCCESS);
  Poke(0x5414, Peek(0x5414) | 5u << 18);
  EXPECT_TRUE(NalIsReceiveAddressPresent(handle(), x, 5));
  EXPECT_TRUE(NalIsReceiveAddressPresent(handle(), x, 13)) << "13 mod 8";
  EXPECT_FALSE(NalIsReceiveAddressPresent(handle(), x, 4));
  // Pool 13 holds queue 13 itself (13 mod 8 is 5).
  Poke(0x5414, (Peek(0x5414) & ~(0xFu << 18)) | 13u << 18);
  EXPECT_TRUE(NalIsReceiveAddressPresent(handle(), x, 13));
  EXPECT_FALSE(NalIsReceiveAddressPresent(handle(), x, 5));
}

// ---- PF mailbox and VFs ----

TEST_F(FilterTest, MailboxTravelsToAndFromTheVfs) {
  StartAndOpen(kDovraB);
  for (u32 vf : {3u, 20u, 40u}) {
    // The VF posts a message: buffer words, then its request.
    BusWrite(0x4C00 + 4 * vf, 0x04);  // VF lock
    for (u32 i = 0; i < 3; i++) BusWrite(0x13000 + 64 * vf + 4 * i, 0xA0 + i + vf);
    BusWrite(0x4C00 + 4 * vf, 0x01);
    NAL_MAILBOX_MESSAGE got = {};
    got.MailboxId = static_cast<u16>(vf);
    got.Size = 3;
    ASSERT_EQ(NalReceiveMessageFromVirtualDevice(handle(), &got), NAL_SUCCESS) << vf;
    EXPECT_EQ(got.Data[0], 0xA0 + vf);
    EXPECT_EQ(got.Data[2], 0xA2 + vf);

    NAL_MAILBOX_MESSAGE sent = {};
    sent.MailboxId = static_cast<u16>(vf);
    sent.Size = 2;
    sent.Data[0] = 0x1234;
    sent.Data[1] = 0x5678;
    ASSERT_EQ(NalSendMessageToVirtualDevice(handle(), &sent), NAL_SUCCESS);
    EXPECT_EQ(Memory(0x13000 + 64 * vf), 0x1234u);
    EXPECT_EQ(Memory(0x13000 + 64 * vf + 4), 0x5678u);
  }
  // No request from VF 41 (whose neighbour VF 40's bit was raised): no wait
  // ends with another VF's message.
  BusWrite(0x4C00 + 4 * 40, 0x01);
  NAL_MAILBOX_MESSAGE none = {};
  none.MailboxId = 41;
  none.Size = 1;
  {
    // The wait: 1000 polls 5 ms apart.
    sim::WaitsOnlyScope waits_only;
    const u64 start = sim::Clock::Get().NowNs();
    EXPECT_EQ(NalReceiveMessageFromVirtualDevice(handle(), &none), NAL_TIMEOUT_ERROR);
    const u64 waited = sim::Clock::Get().NowNs() - start;
    EXPECT_GE(waited, 5'000'000'000u);
    EXPECT_LT(waited, 5'500'000'000u);
  }
  EXPECT_EQ(_NalDovraReceiveMailboxMessage(handle(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraSendMailboxMessage(handle(), nullptr), NAL_INVALID_PARAMETER);
  none.MailboxId = 9;
  none.Size = 17;
  EXPECT_EQ(NalSendMessageToVirtualDevice(handle(), &none), NAL_TIMEOUT_ERROR)
      << "larger than the mailbox";
}

TEST_F(FilterTest, SupportedVfCount) {
  StartAndOpen(kDovraB);
  EXPECT_EQ(NalGetNumOfSupportedVfs(handle()), 64u);
  CloseMachine();
  StartAndOpen(nlohmann::json{{"device_id", kDovraD}, {"total_vfs", 32u}});
  function().config().Set(0x16C, 2, 8);  // initial VFs below the total
  EXPECT_EQ(NalGetNumOfSupportedVfs(handle()), 32u);
  EXPECT_EQ(_NalDovraGetNumOfSupportedVfs(handle()), 32u);
  CloseMachine();
  StartAndOpen(kDovraA);
  EXPECT_EQ(_NalDovraGetNumOfSupportedVfs(handle()), 0u);
  EXPECT_EQ(NalGetNumOfSupportedVfs(handle()), 0u) << "the slot is empty on DovraA";
  NAL_MAILBOX_MESSAGE message = {};
  message.Size = 1;
  EXPECT_EQ(NalSendMessageToVirtualDevice(handle(), &message), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalReceiveMessageFromVirtualDevice(handle(), &message), NAL_NOT_IMPLEMENTED);
}

// ---- Receive addresses, VLAN filtering, pools, promiscuous modes ----

TEST_F(FilterTest, ReceiveAddressesReadBackWithPoolsAndValidity) {
  Bring(kDovraB);
  u8 a[6] = {0x00, 0x1B, 0x21, 0x33, 0x44, 0x55};
  for (u32 entry : {5u, 15u, 20u}) {  // 15: the last entry of the first bank
    ASSERT_EQ(NalSetReceiveAddress(handle(), a, entry), NAL_SUCCESS);
    u8 got[6] = {};
    u64 pools = 0;
    BOOLEAN valid = FALSE;
    EXPECT_EQ(NalGetReceiveAddress(handle(), entry, got, &pools, &valid), NAL_SUCCESS) << entry;
    EXPECT_EQ(std::memcmp(got, a, 6), 0);
    EXPECT_TRUE(valid);
    EXPECT_EQ(pools & 1, 1u) << "pool 0";
  }
  Poke(0xA200 + 8 * 20, 0x44332211);  // a bank-2 entry read from its own registers
  u8 got[6] = {};
  u64 pools = 0;
  BOOLEAN valid = FALSE;
  ASSERT_EQ(NalGetReceiveAddress(handle(), 20, got, &pools, &valid), NAL_SUCCESS);
  EXPECT_EQ(got[0], 0x11);
  EXPECT_EQ(got[3], 0x44);
  // Out of range: outputs untouched.
  got[0] = 0xEE;
  EXPECT_NE(NalGetReceiveAddress(handle(), NalGetReceiveAddressCount(handle()), got, &pools,
                                 &valid),
            NAL_SUCCESS);
  EXPECT_EQ(got[0], 0xEE);
}

TEST_F(FilterTest, VlanFilteringOnAndOff) {
  struct Case {
    u16 device;
    u32 on;  // the control register after switching on
  };
  for (const Case c : {Case{kDovraA, 0xC0008100}, Case{kDovraB, 0x40008100}}) {
    Bring(c.device);
    Poke(0x5088, 0x20001234);
    ASSERT_EQ(NalEnableVlanFiltering(handle(), TRUE), NAL_SUCCESS);
    EXPECT_EQ(Peek(0x5088), c.on);
    EXPECT_TRUE(NalIsVlanIdEnabled(handle(), 1));
    EXPECT_FALSE(NalIsVlanIdEnabled(handle(), 33));
    EXPECT_TRUE(NalIsVlanIdEnabled(handle(), 4065));
    EXPECT_FALSE(NalIsVlanIdEnabled(handle(), 4064));
    const u32 last = NalGetRxQueueCount(handle()) - 1;
    const u32 last_control = last < 64 ? 0x1028 + 0x40 * last : 0xD028 + 0x40 * (last - 64);
    if (c.device != kDovraA) {
      EXPECT_EQ(Peek(0x1028) & 0x40000000, 0x40000000u) << "tag removal on queue 0";
      EXPECT_EQ(Peek(last_control) & 0x40000000, 0x40000000u) << "and on queue " << last;
    }
    ASSERT_EQ(NalEnableVlanFiltering(handle(), FALSE), NAL_SUCCESS);
    EXPECT_EQ(Peek(0x5088), 0x8100u);
    EXPECT_FALSE(NalIsVlanIdEnabled(handle(), 1));
    if (c.device != kDovraA) {
      EXPECT_EQ(Peek(0x1028) & 0x40000000, 0u);
      EXPECT_EQ(Peek(last_control) & 0x40000000, 0u);
    }
    CloseMachine();
  }
}

TEST_F(FilterTest, QuepartPlacesEveryEntryInAPool) {
  Bring(kDovraB);
  u32 pools = 0, queues = 0;
  BOOLEAN by_division = FALSE;
  ASSERT_EQ(NalGetQuepartCapabilities(handle(), &pools, &queues, &by_division), NAL_SUCCESS);
  EXPECT_EQ(pools, 64u);
  EXPECT_EQ(queues, 2u);
  EXPECT_TRUE(by_division);
  ASSERT_GE(NalGetReceiveAddressCount(handle()), 71u);

  adapter()->RssQueueSettings.PoolMode = 1;
  adapter()->RssQueueSettings.QueuesPerPool = 2;
  Poke(0x5818, 0);
  ASSERT_EQ(NalSetQuepartMode(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x5818), 0xBu);
  EXPECT_EQ(Peek(0x51B0), 1u);
  EXPECT_EQ(Peek(0x51E0), 0xFFFFFFFFu);
  EXPECT_EQ(Peek(0x51E4), 0xFFFFFFFFu);
  EXPECT_EQ(Peek(0xA600 + 8 * 70), 1u << 6);
  EXPECT_EQ(Peek(0xA604 + 8 * 70), 0u);
  EXPECT_EQ(Peek(0xA600 + 8 * 40), 0u);
  EXPECT_EQ(Peek(0xA604 + 8 * 40), 1u << 8);
  EXPECT_EQ(Peek(0x5480), 2u << 29);
  EXPECT_EQ(Peek(0x5480 + 4 * 15), 2u << 29) << "pool 15 in the first bank";
  EXPECT_EQ(Peek(0xEA00 + 4 * 15), 0u);
  EXPECT_EQ(Peek(0xEA00 + 4 * 63), 2u << 29);
  ASSERT_EQ(NalSetQuepartMode(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x5818), 0x3u);
  EXPECT_EQ(Peek(0x51B0), 0u);
  EXPECT_EQ(Peek(0x51E0), 0u);
  EXPECT_EQ(Peek(0x51E4), 0u);
  // The pool bits of the multiple-queue control by the RSS settings: 4
  // queues per pool, RSS off, and a count it has no mode for.
  struct Rss {
    u32 pool_mode, queues, mrqc;
  };
  for (const Rss r : {Rss{1, 4, 0xA}, Rss{0, 2, 0x8}, Rss{1, 8, 0x0}}) {
    adapter()->RssQueueSettings.PoolMode = r.pool_mode;
    adapter()->RssQueueSettings.QueuesPerPool = r.queues;
    Poke(0x5818, 0);
    ASSERT_EQ(NalSetQuepartMode(handle(), TRUE), NAL_SUCCESS);
    EXPECT_EQ(Peek(0x5818), r.mrqc) << r.pool_mode << " " << r.queues;
  }
  // A VF answers one pool of one queue.
  const NAL_MAC_TYPE mac = adapter()->MacType;
  adapter()->MacType = NAL_DOVRA_VF;
  ASSERT_EQ(NalGetQuepartCapabilities(handle(), &pools, &queues, &by_division), NAL_SUCCESS);
  EXPECT_EQ(pools, 1u);
  EXPECT_EQ(queues, 1u);
  EXPECT_TRUE(by_division);
  adapter()->MacType = mac;
  CloseMachine();

  // DovraA: the pool field is replaced each time.
  Bring(nlohmann::json{{"device_id", kDovraA}, {"revision", 1u}});
  ASSERT_EQ(NalGetQuepartCapabilities(handle(), &pools, &queues, &by_division), NAL_SUCCESS);
  EXPECT_EQ(pools, 16u);
  EXPECT_EQ(queues, 8u);
  EXPECT_FALSE(by_division);
  Poke(0x5404 + 8 * 3, 0x80000000 | 0xFu << 18 | 0x1234);
  ASSERT_EQ(NalSetQuepartMode(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x5404 + 8 * 3), 0x80000000u | 3u << 18 | 0x1234);
  EXPECT_EQ(Peek(0x581C) & 3, 1u);
  EXPECT_EQ(Peek(0x2F00) & 0x20, 0x20u);
  ASSERT_EQ(NalSetQuepartMode(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x581C) & 1, 0u);
  EXPECT_EQ(Peek(0x2F00) & 0x20, 0u);
}

TEST_F(FilterTest, PromiscuousBadPacketsAndQueueControlFlags) {
  StartAndOpen(kDovraB);
  struct Case {
    u32 mode, bits;
  };
  for (const Case c : {Case{7, 0x700}, Case{4, 0x400}, Case{2, 0x100}, Case{1, 0x200}, Case{0, 0}}) {
    Poke(0x5080, 0x7 | 0x700);
    ASSERT_EQ(NalSetPromiscuousMode(handle(), c.mode), NAL_SUCCESS);
    EXPECT_EQ(Peek(0x5080), 0x7u | c.bits) << c.mode;
  }
  Poke(0x5080, 0);
  ASSERT_EQ(NalSetStoreBadPacket(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x5080), 0x2u);
  ASSERT_EQ(NalSetStoreBadPacket(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x5080), 0u);

  Poke(0x4900, 0x3);
  Poke(0xCD00, 0x21);
  data()->TxPacketBufferMode = 0;
  ASSERT_EQ(NalClearQueueControlFlags(handle()), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x4900), 0x2u);
  EXPECT_EQ(Peek(0xCD00), 0x21u) << "one packet buffer: bit 5 kept";
  data()->TxPacketBufferMode = 1;
  ASSERT_EQ(NalClearQueueControlFlags(handle()), NAL_SUCCESS);
  EXPECT_EQ(Peek(0xCD00), 0x01u);
  CloseMachine();

  // DovraA keeps its flag at 0x7F40.
  StartAndOpen(kDovraA);
  Poke(0x7F40, 0x3);
  Poke(0x4900, 0x3);
  ASSERT_EQ(NalClearQueueControlFlags(handle()), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x7F40), 0x2u);
  EXPECT_EQ(Peek(0x4900), 0x3u);
}

}  // namespace
