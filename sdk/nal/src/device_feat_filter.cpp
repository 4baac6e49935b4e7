// The five-tuple and Streamsort filter set-ups kept in the adapter
// structure: the adapter owns their entry arrays, makes ten default filters
// that do not collide with the caller's entries, and copies both back out.
// The modules program the hardware from the stored set-up; the default
// five-tuple set the modules install at open.
#include <cstring>

#include "device_ops_i.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalos.h"

namespace {

constexpr u16 kPrimes[] = {1, 7, 11, 13, 17, 19, 23, 29};
constexpr u32 kPrimeCount = sizeof(kPrimes) / sizeof(kPrimes[0]);

// How one kind of set-up is read and written.
struct TupleKind {
  using Config = NAL_TUPLE_FILTER_CONFIG;
  using Filter = NAL_TUPLE_FILTER;
  static constexpr u32 kFilterKind = NAL_FILTER_KIND_TUPLE;
  static constexpr u32 kCandidateLimit = 2000;
  static Config& Stored(NAL_ADAPTER_STRUCTURE* Adapter) { return Adapter->TupleFilterConfig; }
  static u32 Source(const Filter& F) { return F.SourceAddress; }
  static u32 Destination(const Filter& F) { return F.DestinationAddress; }
  static void MakeDefault(NAL_ADAPTER_HANDLE Handle, Filter& F, u16 A, u16 B, u32 Number) {
    F.SourceAddress = A;
    F.DestinationAddress = B;
    F.SourcePort = A;
    F.DestinationPort = B;
    F.Protocol = NalGetMacType(Handle) >= 0x40 ? 0 : static_cast<u8>(Number % 3);
  }
};

struct StreamsortKind {
  using Config = NAL_STREAMSORT_FILTER_CONFIG;
  using Filter = NAL_STREAMSORT_FILTER;
  static constexpr u32 kFilterKind = NAL_FILTER_KIND_STREAMSORT;
  static constexpr u32 kCandidateLimit = 8000;
  static Config& Stored(NAL_ADAPTER_STRUCTURE* Adapter) { return Adapter->StreamSortFilterConfig; }
  static u32 Source(const Filter& F) { return F.SourceAddress[NAL_STREAMSORT_IPV4_WORD]; }
  static u32 Destination(const Filter& F) { return F.DestinationAddress[NAL_STREAMSORT_IPV4_WORD]; }
  static void MakeDefault(NAL_ADAPTER_HANDLE, Filter& F, u16 A, u16 B, u32 Number) {
    F.EntryFlag = 1;
    F.SourceAddress[NAL_STREAMSORT_IPV4_WORD] = A;
    F.DestinationAddress[NAL_STREAMSORT_IPV4_WORD] = B;
    F.SourcePort = A;
    F.DestinationPort = B;
    F.FlexBytes = 0x0800;
    F.FlowType = static_cast<u8>(Number % 3);
  }
};

// Candidate k is a = (k + 1) * 30 + P[k mod 8], b = (k + 1) * 30 + P[(k + 1)
// mod 8]; it collides when a or b equals an address or port of an entry.
template <typename Kind>
void MakeDefaultFilters(NAL_ADAPTER_HANDLE Handle, typename Kind::Config& Config, u32 Count) {
  u32 Made = 0;
  for (u32 k = 0; Made < NAL_DEFAULT_FILTER_COUNT && k < Kind::kCandidateLimit; k++) {
    const u16 A = static_cast<u16>((k + 1) * 30 + kPrimes[k % kPrimeCount]);
    const u16 B = static_cast<u16>((k + 1) * 30 + kPrimes[(k + 1) % kPrimeCount]);
    bool Collides = false;
    for (u32 i = 0; i < Count && !Collides; i++) {
      const typename Kind::Filter& Entry = Config.Filters[i];
      Collides = A == Kind::Source(Entry) || B == Kind::Destination(Entry) ||
                 A == Entry.SourcePort || B == Entry.DestinationPort;
    }
    if (!Collides) {
      Kind::MakeDefault(Handle, Config.DefaultFilters[Made], A, B, Made);
      Made++;
    }
  }
}

template <typename Kind>
NAL_STATUS SetFilters(NAL_ADAPTER_HANDLE Handle, typename Kind::Config* Config,
                      BOOLEAN TakeEntries) {
  using Filter = typename Kind::Filter;
  const u32 Count = NalGetMaxFilterCount(Handle, Kind::kFilterKind);
  if (!NAL_HANDLE_VALID(Handle) || Config == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  typename Kind::Config& Stored = Kind::Stored(_NalHandleToStructurePtr(Handle));
  Filter* Filters = Stored.Filters;
  if (Filters == nullptr && TakeEntries) {
    // At least one entry, so that a family without filters still gets an
    // array to hang the set-up on.
    const u32 Entries = Count != 0 ? Count : 1;
    Filters = static_cast<Filter*>(NalAllocateMemory(Entries * sizeof(Filter), __FILE__, __LINE__));
  }
  if (Filters == nullptr) {
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  Filter* const CallerFilters = Config->Filters;
  Stored = *Config;
  Stored.Filters = Filters;
  if (!TakeEntries) {
    return NAL_SUCCESS;
  }
  if (CallerFilters == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  std::memcpy(Filters, CallerFilters, Count * sizeof(Filter));
  MakeDefaultFilters<Kind>(Handle, Stored, Count);
  return NAL_SUCCESS;
}

template <typename Kind>
NAL_STATUS GetFilters(NAL_ADAPTER_HANDLE Handle, typename Kind::Config* Config) {
  using Filter = typename Kind::Filter;
  const u32 Count = NalGetMaxFilterCount(Handle, Kind::kFilterKind);
  if (!NAL_HANDLE_VALID(Handle) || Config == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const typename Kind::Config& Stored = Kind::Stored(_NalHandleToStructurePtr(Handle));
  Filter* const CallerFilters = Config->Filters;
  *Config = Stored;
  if (CallerFilters != nullptr && Stored.Filters != nullptr) {
    std::memcpy(CallerFilters, Stored.Filters, Count * sizeof(Filter));
  }
  Config->Filters = CallerFilters;
  return NAL_SUCCESS;
}

}  // namespace

NAL_STATUS NalSetTupleFilters(NAL_ADAPTER_HANDLE Handle, NAL_TUPLE_FILTER_CONFIG* Config,
                              BOOLEAN TakeEntries) {
  return SetFilters<TupleKind>(Handle, Config, TakeEntries);
}

NAL_STATUS NalGetTupleFilters(NAL_ADAPTER_HANDLE Handle, NAL_TUPLE_FILTER_CONFIG* Config) {
  return GetFilters<TupleKind>(Handle, Config);
}

NAL_STATUS NalSetStreamsortFilters(NAL_ADAPTER_HANDLE Handle, NAL_STREAMSORT_FILTER_CONFIG* Config,
                                   BOOLEAN TakeEntries) {
  return SetFilters<StreamsortKind>(Handle, Config, TakeEntries);
}

NAL_STATUS NalGetStreamsortFilters(NAL_ADAPTER_HANDLE Handle,
                                   NAL_STREAMSORT_FILTER_CONFIG* Config) {
  return GetFilters<StreamsortKind>(Handle, Config);
}

void _NalSetDefaultTupleFilterSet(NAL_ADAPTER_HANDLE Handle) {
  const u32 Count = NalGetMaxFilterCount(Handle, NAL_FILTER_KIND_TUPLE);
  const u32 Size = Count * static_cast<u32>(sizeof(NAL_TUPLE_FILTER));
  if (Size == 0) {
    return;
  }
  auto* Filters = static_cast<NAL_TUPLE_FILTER*>(NalAllocateMemory(Size, __FILE__, __LINE__));
  if (Filters == nullptr) {
    return;
  }
  std::memset(Filters, 0, Size);
  NAL_TUPLE_FILTER& First = Filters[0];
  First.SourceAddress = 20;
  First.DestinationAddress = 21;
  First.SourcePort = 20;
  First.DestinationPort = 21;
  First.Protocol = 0;
  First.Queue = 1;
  First.QueueQualifier = 0;  // the compare mask
  First.Flags[0] = 1;        // priority
  First.Flags[1] = 1;        // enabled
  First.Flags[2] = 1;        // remove
  NAL_TUPLE_FILTER_CONFIG Config = {};
  Config.Filters = Filters;
  Config.Enable = 1;  // clear every filter first
  NalSetTupleFilters(Handle, &Config, TRUE);
  NalFreeMemory(Filters, __FILE__, __LINE__);
}
