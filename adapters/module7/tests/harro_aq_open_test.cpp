// The control queues, statistics and VSI through the module's own open and
// the public operations: the regular admin queue, the admin queue's Tools
// set (revision 0) and the CSR Tools queue (revision 1).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "harro_family.h"
#include "harro_i_aq.h"
#include "harro_stats.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "sim/models/harro_switch.h"

namespace harro_aq_open_test {
namespace {

namespace h = sim::harro;

constexpr u32 kTxRx = 0x80000000u;
constexpr u32 kNvm = 0x20000000u;

class HarroAqOpen : public naltest::FamilyAdapterTest<harrofamily::Traits> {
 protected:
  harro_hw* rec() { return _NalHarroGetHw(handle()); }
  sim::harro::SwitchControl& sw() {
    return *dynamic_cast<sim::harro::SwitchControl*>(model().FindPart("switch"));
  }
  // A get-version command through the public raw send.
  NAL_STATUS SendGetVersion(harro_aq_desc* desc) {
    harro_fill_default_descriptor(desc, harro_aqc_opc_get_ver);
    return NalSendAdminQCmd(handle(), desc, sizeof(*desc), nullptr, 0, 0);
  }
};

// Transmit/receive on the regular admin queue: raw send, statistics, and
// the VSI that start sets up and stop takes down.
TEST_F(HarroAqOpen, RegularQueueStatisticsAndVsiThroughStartAndStop) {
  StartAndOpen(nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}}, kTxRx);
  ASSERT_NE(rec(), nullptr);
  EXPECT_EQ(rec()->tools_aq_mode, 0);
  harro_aq_desc desc;
  ASSERT_EQ(SendGetVersion(&desc), NAL_SUCCESS);
  EXPECT_EQ(harro_desc_get8(&desc, 29), model().Version().api_major);

  std::vector<u64> stats(HARRO_HW_STATS_COUNT);
  EXPECT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(stats.data()),
                                    HARRO_HW_STATS_SIZE - 8),
            NAL_NOT_ENOUGH_SPACE);
  ASSERT_EQ(NalClearAdapterStatistics(handle()), NAL_SUCCESS);
  ASSERT_EQ(
      NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(stats.data()), HARRO_HW_STATS_SIZE),
      NAL_SUCCESS);
  EXPECT_EQ(stats[0], 0u);

  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  const u16 vsi = sw().DefaultVsi(0);
  EXPECT_EQ(rec()->vsi_num, vsi);
  ASSERT_TRUE(sw().Vsi(vsi).has_value());
  EXPECT_EQ(sw().Vsi(vsi)->props[3], 0xE0);
  ASSERT_EQ(NalSetPromiscuousMode(handle(), 1), NAL_SUCCESS);
  ASSERT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  for (const sim::harro::SwitchRule& r : sw().Rules()) {
    const std::vector<u16> to = sw().Targets(r.index);
    EXPECT_TRUE(std::find(to.begin(), to.end(), vsi) == to.end()) << "rule " << r.index;
  }
}

// The NVM flags switch to the Tools queue: on revision 0 the admin queue's
// Tools set, on revision 1 (the platform's revision register) the CSR
// window. A raw send takes and gives back the ownership either way.
TEST_F(HarroAqOpen, ToolsQueueOwnershipAroundARawSend) {
  for (int revision : {0, 1}) {
    SCOPED_TRACE(revision);
    StartAndOpen(
        nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}, {"revision_register", revision}},
        kNvm);
    ASSERT_NE(rec(), nullptr);
    ASSERT_EQ(rec()->tools_aq_mode, 1);
    EXPECT_EQ(rec()->tools_aq_in_csr, revision);
    harro_aq_desc desc;
    ASSERT_EQ(SendGetVersion(&desc), NAL_SUCCESS);
    EXPECT_EQ(rec()->tools_aq_count, 0u);
    if (revision == 1) {
      EXPECT_EQ(model().registers(0).Peek(h::kCsrDesc), 0xFFFFFFFFu) << "mailbox free";
    } else {
      EXPECT_EQ(model().registers(0).Peek(h::kQueueLayouts[h::kSetTools].asq_length), 0u)
          << "the Tools ring given back";
    }
    // A 16-byte descriptor is refused and still gives the queue back.
    EXPECT_EQ(NalSendAdminQCmd(handle(), &desc, 16, nullptr, 0, 0), 1u);
    EXPECT_EQ(rec()->tools_aq_count, 0u);
    CloseMachine();
  }
}

}  // namespace
}  // namespace harro_aq_open_test
