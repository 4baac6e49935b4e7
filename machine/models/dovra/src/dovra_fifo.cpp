// The Dovra model's fan alarm: the fan board's failure pin (ESDP bit 1 on
// nalids::dovra::kDeviceAFan, mac.fan_failed). The FIFO test items are the
// statistics part's (dovra_stats.h).
#include "sim/models/dovra.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint32_t kEsdpFanFailed = 1u << 1;

}  // namespace

uint32_t Port::FanPins(uint32_t esdp) const {
  if (device_.device_id() != nalids::dovra::kDeviceAFan) return esdp;
  return fan_failed_.load() ? esdp | kEsdpFanFailed : esdp & ~kEsdpFanFailed;
}

}  // namespace sim
