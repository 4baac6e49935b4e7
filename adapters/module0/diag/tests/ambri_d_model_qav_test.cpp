// The QAV tests against the model's transmit scheduler: the shaped queues
// get their idle-slope share of the link, strict priority serves only the
// highest busy queue and the fetch timer paces frames by their launch
// times, so the four tests pass on a healthy adapter and fail with their
// own statuses when a queue gets no share or the byte counters stand still.
#include "ambri_d_fixture.h"
#include "sim/clock.h"
#include "sim/models/ambri_qav.h"

namespace ambridiag {
namespace {

constexpr Group kQavGroups[] = {{"AmbriAD", ambr_AmbriAD, 68}, {"AmbriAF", ambr_AmbriAF, 70}};

struct QavCase {
  const char* name;
  u32 test_id;
  ZARO_STATUS failure;
};
constexpr QavCase kQavCases[] = {{"Sr1", 51, ZARO_AMBRI_QAV_SR1_FAILED},
                                 {"Sr2", 52, ZARO_AMBRI_QAV_SR2_FAILED},
                                 {"Priority", 53, ZARO_AMBRI_QAV_PRIORITY_FAILED},
                                 {"Fetch", 54, ZARO_AMBRI_QAV_FETCH_FAILED}};

// A fault and the tests it breaks.
struct QavFault {
  const char* name;
  int starved_queue;
  bool counter_stuck;
  bool breaks[4];  // tests 51 to 54
};
constexpr QavFault kQavFaults[] = {
    {"QueueZeroStarved", 0, false, {true, true, true, true}},
    {"QueueOneStarved", 1, false, {false, true, false, false}},
    {"CounterStuck", -1, true, {true, true, false, true}},
};

class QavModelTest : public AmbriDiagTest,
                     public testing::WithParamInterface<std::tuple<Group, QavCase>> {
 protected:
  void SetUp() override {
    AmbriDiagTest::SetUp();
    OpenNode(std::get<0>(GetParam()).type, ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC);
    ASSERT_EQ(NalGetMacType(handle()), std::get<0>(GetParam()).nal);
  }
  // The engine feeds the queues as the scheduler drains them. Time moves by
  // the engine's own waits only, so the queues drain only while it waits,
  // however slowly its thread runs on a loaded host.
  ZARO_STATUS Run() {
    ZARO_EVENT stop = 0;
    sim::WaitsOnlyScope waits_only;
    return _ZaroAmbriADQavTestsEngine(node(), std::get<1>(GetParam()).test_id, 0, &stop);
  }
};

class QavHealthyTest : public QavModelTest {};

TEST_P(QavHealthyTest, PassesOnAHealthyScheduler) {
  EXPECT_EQ(Run(), NAL_SUCCESS);
  // The scheduler's registers are back as they were.
  EXPECT_EQ(regs().Peek(sim::ambri::kQavControl) & 0x1, 0u);
}

TEST_P(QavModelTest, FailsWithItsStatusUnderAFault) {
  const QavCase& c = std::get<1>(GetParam());
  for (const QavFault& f : kQavFaults) {
    if (!f.breaks[c.test_id - 51]) continue;
    SCOPED_TRACE(f.name);
    for (uint32_t q = 0; q < sim::ambri::kQavQueues; ++q) {
      model().faults().Set("qav.queue" + std::to_string(q) + "_starved",
                           static_cast<int>(q) == f.starved_queue);
    }
    model().faults().Set("qav.counter_stuck", f.counter_stuck);
    EXPECT_EQ(Run(), c.failure);
  }
}

auto CaseName = [](const auto& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
};
INSTANTIATE_TEST_SUITE_P(Groups, QavHealthyTest,
                         testing::Combine(testing::ValuesIn(kQavGroups),
                                          testing::ValuesIn(kQavCases)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Groups, QavModelTest,
                         testing::Combine(testing::ValuesIn(kQavGroups),
                                          testing::ValuesIn(kQavCases)),
                         CaseName);

}  // namespace
}  // namespace ambridiag
