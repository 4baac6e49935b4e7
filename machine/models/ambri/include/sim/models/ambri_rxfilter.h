// The receive-filter registers of the Ambri server models that the module's
// filter, RSS, congestion-notification and wake-up routines program: a part
// of AmbriDevice. Rows another part already holds are left to it.
//
// Behaviour (every register reads back what was written unless noted):
//   0x59E0 + 4n, n < 8  five-tuple filter control (bits 0-7 protocol, bit 8
//             enable, bits 16-18 queue, bit 28 protocol bypass)
//   0x5A80 + 4n  port filter (bits 0-15 destination port in network byte
//             order, bit 17 port bypass, bits 29-31 priority)
//   0x5AA0 + 4n  port filter extension (bits 0-11 size threshold, bit 12,
//             bit 19)
//   0x5CB0 + 4n  EtherType filter (bits 0-15 EtherType, bits 16-18 queue,
//             bits 26-31 control)
//   0x5C00    RSS redirection table, 32 dwords of four 8-bit entries
//   0x5C80    RSS key, 10 dwords
//   0x35A4, 0xB200  congestion-notification control and EtherType
//   0x5808    wake-up filter control
//   0x5810    wake-up status: bits written 1 clear (the test raises them
//             with Poke)
// A device reset brings every one back to 0 with the rest of the file.
#pragma once

#include <vector>

#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kTupleControl = 0x59E0;
inline constexpr uint32_t kTuplePort = 0x5A80;
inline constexpr uint32_t kTupleExtension = 0x5AA0;
inline constexpr uint32_t kTupleFilters = 8;
inline constexpr uint32_t kEtherTypeFilter = 0x5CB0;
inline constexpr uint32_t kEtherTypeFilters = 8;
inline constexpr uint32_t kRssTable = 0x5C00;
inline constexpr uint32_t kRssTableDwords = 32;
inline constexpr uint32_t kRssKey = 0x5C80;
inline constexpr uint32_t kRssKeyDwords = 10;
inline constexpr uint32_t kBcnControl = 0x35A4;
inline constexpr uint32_t kBcnEtherType = 0xB200;
inline constexpr uint32_t kWakeUpFilterControl = 0x5808;
inline constexpr uint32_t kWakeUpStatus = 0x5810;

class RxFilterPart {
 public:
  void AddRows(std::vector<RegisterSpec>& rows) const;
};

}  // namespace sim::ambri
