// The receive-filter registers of the Ambri model (see ambri_rxfilter.h).
#include "sim/models/ambri_rxfilter.h"

namespace sim::ambri {
namespace {

constexpr uint32_t kAll = 0xFFFFFFFF;

constexpr RegisterSpec kRows[] = {
    {.offset = kTupleControl, .name = "TUPLE_CTL", .writable = kAll, .count = kTupleFilters},
    {.offset = kTuplePort, .name = "TUPLE_PORT", .writable = kAll, .count = kTupleFilters},
    {.offset = kTupleExtension, .name = "TUPLE_EXT", .writable = kAll, .count = kTupleFilters},
    {.offset = kEtherTypeFilter,
     .name = "ETYPE_FILTER",
     .writable = kAll,
     .count = kEtherTypeFilters},
    {.offset = kRssTable, .name = "RSS_TABLE", .writable = kAll, .count = kRssTableDwords},
    {.offset = kRssKey, .name = "RSS_KEY", .writable = kAll, .count = kRssKeyDwords},
    {.offset = kBcnControl, .name = "BCN_CTL", .writable = kAll},
    {.offset = kBcnEtherType, .name = "BCN_ETYPE", .writable = kAll},
    {.offset = kWakeUpFilterControl, .name = "WAKE_FILTER_CTL", .writable = kAll},
    {.offset = kWakeUpStatus, .name = "WAKE_STATUS", .w1c = kAll},
};

}  // namespace

void RxFilterPart::AddRows(std::vector<RegisterSpec>& rows) const {
  // A register another part declares stays theirs.
  auto end_of = [](const RegisterSpec& r) {
    return r.offset + (r.count - 1) * (r.stride != 0 ? r.stride : r.width) + r.width;
  };
  auto taken = [&](const RegisterSpec& m) {
    for (const RegisterSpec& r : rows) {
      if (m.offset < end_of(r) && r.offset < end_of(m)) return true;
    }
    return false;
  };
  for (const RegisterSpec& m : kRows) {
    if (!taken(m)) rows.push_back(m);
  }
}

}  // namespace sim::ambri
