// The tuple and Streamsort filter set-ups: the adapter's own entry array,
// the record copies in both directions and the ten default filters that
// avoid the caller's entries.
#include <cstring>

#include "feat_support.h"

namespace {

u32 g_filter_count = 4;

class FilterTest : public feattest::FeatTest {
 protected:
  void SetUp() override {
    FeatTest::SetUp();
    g_filter_count = 4;
    slots().GetMaxFilterCount = [](NAL_ADAPTER_HANDLE, u32 kind) {
      return kind == NAL_FILTER_KIND_TUPLE || kind == NAL_FILTER_KIND_STREAMSORT ? g_filter_count
                                                                                 : 0u;
    };
  }
  void TearDown() override {
    NalFreeMemory(adapter_->TupleFilterConfig.Filters, __FILE__, __LINE__);
    NalFreeMemory(adapter_->StreamSortFilterConfig.Filters, __FILE__, __LINE__);
    FeatTest::TearDown();
  }
};

// The (a, b) pair of default k: a = (k + 1) * 30 + P[k mod 8], b the same
// with the next prime.
std::pair<u16, u16> Candidate(u32 k) {
  static const u16 primes[] = {1, 7, 11, 13, 17, 19, 23, 29};
  return {static_cast<u16>((k + 1) * 30 + primes[k % 8]),
          static_cast<u16>((k + 1) * 30 + primes[(k + 1) % 8])};
}

TEST_F(FilterTest, FirstSetWithoutEntriesHasNoArray) {
  NAL_TUPLE_FILTER_CONFIG config = {};
  config.Enable = 1;
  EXPECT_EQ(NalSetTupleFilters(h(), &config, FALSE), NAL_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(adapter_->TupleFilterConfig.Enable, 0);  // untouched
  NAL_STREAMSORT_FILTER_CONFIG streamsort = {};
  EXPECT_EQ(NalSetStreamsortFilters(h(), &streamsort, FALSE), NAL_RESOURCE_ALLOCATION_FAILED);
}

TEST_F(FilterTest, TupleEntriesAreCopiedAndDefaultsAvoidThem) {
  NAL_TUPLE_FILTER entries[4] = {};
  // Each of the four compared fields knocks out one candidate.
  entries[2].SourceAddress = 31;                        // k = 0
  entries[3].DestinationPort = Candidate(2).second;     // k = 2
  entries[1].SourcePort = Candidate(5).first;           // k = 5
  entries[0].DestinationAddress = Candidate(7).second;  // k = 7
  NAL_TUPLE_FILTER_CONFIG config = {};
  config.Filters = entries;
  config.Enable = 1;
  config.TupleSource = NAL_FILTER_SOURCE_DEFAULTS;
  config.ProtocolMask = 0x3;
  config.Reserved3[0] = 0x5A;
  ASSERT_EQ(NalSetTupleFilters(h(), &config, TRUE), NAL_SUCCESS);

  const NAL_TUPLE_FILTER_CONFIG& stored = adapter_->TupleFilterConfig;
  ASSERT_NE(stored.Filters, nullptr);
  EXPECT_NE(stored.Filters, entries);  // the caller's array is never kept
  EXPECT_EQ(std::memcmp(stored.Filters, entries, sizeof(entries)), 0);
  EXPECT_EQ(stored.Enable, 1);
  EXPECT_EQ(stored.TupleSource, NAL_FILTER_SOURCE_DEFAULTS);
  EXPECT_EQ(stored.ProtocolMask, 0x3);
  EXPECT_EQ(stored.Reserved3[0], 0x5A);

  const u32 expected_k[] = {1, 3, 4, 6, 8, 9, 10, 11, 12, 13};
  for (u32 i = 0; i < NAL_DEFAULT_FILTER_COUNT; i++) {
    SCOPED_TRACE(i);
    const auto [a, b] = Candidate(expected_k[i]);
    const NAL_TUPLE_FILTER& d = stored.DefaultFilters[i];
    EXPECT_EQ(d.SourceAddress, a);
    EXPECT_EQ(d.DestinationAddress, b);
    EXPECT_EQ(d.SourcePort, a);
    EXPECT_EQ(d.DestinationPort, b);
    EXPECT_EQ(d.Protocol, i % 3);
  }
  EXPECT_EQ(stored.DefaultFilters[0].SourceAddress, 67u);
  EXPECT_EQ(stored.DefaultFilters[0].DestinationAddress, 71u);
}

TEST_F(FilterTest, WithoutEntriesTheDefaultsAreTheFirstTenCandidates) {
  g_filter_count = 0;
  adapter_->MacType = 0x40;  // from here on every tuple default is TCP
  NAL_TUPLE_FILTER none[1] = {};
  NAL_TUPLE_FILTER_CONFIG config = {};
  config.Filters = none;
  ASSERT_EQ(NalSetTupleFilters(h(), &config, TRUE), NAL_SUCCESS);
  for (u32 k = 0; k < NAL_DEFAULT_FILTER_COUNT; k++) {
    EXPECT_EQ(adapter_->TupleFilterConfig.DefaultFilters[k].SourceAddress, Candidate(k).first);
    EXPECT_EQ(adapter_->TupleFilterConfig.DefaultFilters[k].Protocol, 0);
  }
}

TEST_F(FilterTest, TakingEntriesFromANullArrayIsRefusedButTheRecordStays) {
  NAL_TUPLE_FILTER_CONFIG config = {};
  config.Enable = 1;
  EXPECT_EQ(NalSetTupleFilters(h(), &config, TRUE), NAL_INVALID_PARAMETER);
  EXPECT_EQ(adapter_->TupleFilterConfig.Enable, 1);
  EXPECT_NE(adapter_->TupleFilterConfig.Filters, nullptr);
  EXPECT_EQ(adapter_->TupleFilterConfig.DefaultFilters[0].SourceAddress, 0u);
  // The array once made is reused: a later set without entries succeeds.
  NAL_TUPLE_FILTER* const array = adapter_->TupleFilterConfig.Filters;
  config.Enable = 0;
  EXPECT_EQ(NalSetTupleFilters(h(), &config, FALSE), NAL_SUCCESS);
  EXPECT_EQ(adapter_->TupleFilterConfig.Filters, array);
  EXPECT_EQ(adapter_->TupleFilterConfig.Enable, 0);
}

TEST_F(FilterTest, GetCopiesTheRecordAndEntriesIntoTheCallersArray) {
  NAL_TUPLE_FILTER entries[4] = {};
  entries[1].Queue = 9;
  NAL_TUPLE_FILTER_CONFIG config = {};
  config.Filters = entries;
  config.CurrentFilter = 3;
  ASSERT_EQ(NalSetTupleFilters(h(), &config, TRUE), NAL_SUCCESS);

  NAL_TUPLE_FILTER out_entries[4] = {};
  NAL_TUPLE_FILTER_CONFIG out = {};
  out.Filters = out_entries;
  EXPECT_EQ(NalGetTupleFilters(h(), &out), NAL_SUCCESS);
  EXPECT_EQ(out.Filters, out_entries);
  EXPECT_EQ(out.CurrentFilter, 3);
  EXPECT_EQ(out_entries[1].Queue, 9);
  EXPECT_EQ(out.DefaultFilters[0].SourceAddress, 31u);

  NAL_TUPLE_FILTER_CONFIG record_only = {};
  EXPECT_EQ(NalGetTupleFilters(h(), &record_only), NAL_SUCCESS);
  EXPECT_EQ(record_only.Filters, nullptr);
  EXPECT_EQ(record_only.CurrentFilter, 3);
}

TEST_F(FilterTest, StreamsortDefaultsUseTheIpv4WordAndFlowTypes) {
  NAL_STREAMSORT_FILTER entries[4] = {};
  entries[0].SourceAddress[NAL_STREAMSORT_IPV4_WORD] = 31;  // k = 0 collides
  entries[0].SourceAddress[0] = Candidate(1).first;         // other words do not count
  NAL_STREAMSORT_FILTER_CONFIG config = {};
  config.Filters = entries;
  config.PerfectMatch = 1;
  config.DefaultFilters[0].Queue = 6;  // fields the defaults do not set are kept
  ASSERT_EQ(NalSetStreamsortFilters(h(), &config, TRUE), NAL_SUCCESS);
  const NAL_STREAMSORT_FILTER_CONFIG& stored = adapter_->StreamSortFilterConfig;
  EXPECT_EQ(stored.PerfectMatch, 1);
  for (u32 i = 0; i < NAL_DEFAULT_FILTER_COUNT; i++) {
    SCOPED_TRACE(i);
    const auto [a, b] = Candidate(i + 1);
    const NAL_STREAMSORT_FILTER& d = stored.DefaultFilters[i];
    EXPECT_EQ(d.EntryFlag, 1);
    EXPECT_EQ(d.SourceAddress[NAL_STREAMSORT_IPV4_WORD], a);
    EXPECT_EQ(d.DestinationAddress[NAL_STREAMSORT_IPV4_WORD], b);
    EXPECT_EQ(d.SourcePort, a);
    EXPECT_EQ(d.DestinationPort, b);
    EXPECT_EQ(d.FlexBytes, 0x0800);
    EXPECT_EQ(d.FlowType, i % 3);
  }
  EXPECT_EQ(stored.DefaultFilters[0].Queue, 6);

  NAL_STREAMSORT_FILTER out_entries[4] = {};
  NAL_STREAMSORT_FILTER_CONFIG out = {};
  out.Filters = out_entries;
  EXPECT_EQ(NalGetStreamsortFilters(h(), &out), NAL_SUCCESS);
  EXPECT_EQ(out_entries[0].SourceAddress[NAL_STREAMSORT_IPV4_WORD], 31u);
  EXPECT_EQ(out.Filters, out_entries);
}

TEST_F(FilterTest, BadHandleOrNullRecord) {
  NAL_TUPLE_FILTER_CONFIG tuple = {};
  NAL_STREAMSORT_FILTER_CONFIG streamsort = {};
  const NAL_ADAPTER_HANDLE stale = Stale();
  EXPECT_EQ(NalSetTupleFilters(stale, &tuple, TRUE), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetTupleFilters(stale, &tuple), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetStreamsortFilters(stale, &streamsort, TRUE), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetStreamsortFilters(stale, &streamsort), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetTupleFilters(h(), nullptr, TRUE), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetTupleFilters(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetStreamsortFilters(h(), nullptr, TRUE), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetStreamsortFilters(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(adapter_->TupleFilterConfig.Filters, nullptr);
}

}  // namespace
