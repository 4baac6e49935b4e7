// The statistics registers of the Ambri adapter model: a part of
// AmbriDevice. Clear-on-read counters 0x4000-0x40FC and 0x4128-0x4138 (after
// the server and chipset groups' STATISTICS_2 at 0x4100); the DMA engine
// counts frames into them.
#pragma once

#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

class StatisticsPart : public ModelPart {
 public:
  std::string_view Name() const override { return "statistics"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
};

}  // namespace sim::ambri
