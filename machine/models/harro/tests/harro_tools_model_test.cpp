// The Tools send queue as another owner leaves it: what the host reads
// while the fault is on, on every PF, and the registers given back after.
#include "harro_rig.h"

namespace harro_tools_model_test {
namespace {

namespace h = sim::harro;
using harro_rig::HarroModelTest;

TEST_F(HarroModelTest, ToolsForeignOwnerShowsAnotherRingEnabled) {
  Start({{"functions", 2}});
  const sim::aq::QueueLayout& tools = h::kQueueLayouts[h::kSetTools];
  for (unsigned fn = 0; fn < 2; fn++) EXPECT_EQ(Read(fn, tools.asq_length), 0u);
  model_->faults().Set("tools.foreign_owner");
  for (unsigned fn = 0; fn < 2; fn++) {
    EXPECT_EQ(Read(fn, tools.asq_base_low), h::kForeignBaseLow);
    EXPECT_EQ(Read(fn, tools.asq_base_high), h::kForeignBaseHigh);
    const uint32_t length = Read(fn, tools.asq_length);
    EXPECT_NE(length & 0x80000000u, 0u) << "enabled";
    EXPECT_EQ(length & 0x3FF, 32u);
  }
  model_->faults().Clear("tools.foreign_owner");
  for (unsigned fn = 0; fn < 2; fn++) {
    EXPECT_EQ(Read(fn, tools.asq_length), 0u);
    EXPECT_EQ(Read(fn, tools.asq_base_low), 0u);
  }
}

}  // namespace
}  // namespace harro_tools_model_test
