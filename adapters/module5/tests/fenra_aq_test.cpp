// Placeholder until the admin-queue tests over the simulated adapter land.
#include <gtest/gtest.h>

#include <cstring>

#include "fenra_hw.h"

namespace {
namespace fenra_aq_test {

TEST(FenraDescriptor, DefaultDirectCommand) {
  fenra_aq_desc desc;
  std::memset(&desc, 0xA5, sizeof(desc));
  fenra_fill_default_direct_cmd_desc(&desc, 0x0701);
  EXPECT_EQ(desc.opcode, 0x0701);
  EXPECT_EQ(desc.flags, 0x2000);
  EXPECT_EQ(desc.addr_low, 0u);
}

}  // namespace fenra_aq_test
}  // namespace
