// The Fenra test set's protocol-engine tests on the Fenra model: the basic
// bring-up and the iWARP loopback pass on FenraB, end at the bring-up on
// FenraA, and give back everything they made whichever step failed.
#include <gtest/gtest.h>

#include "fenra_d_fd3_fixture.h"
#include "fenra_iwarp.h"
#include "sim/models/fenra_pe.h"

namespace fenradiag3 {
namespace {

constexpr ZARO_STATUS kInitFailed = 0xC86B6009;
constexpr ZARO_STATUS kInvalidHandle = 0xC86A2001;
constexpr u64 kAllocStag = 0x09;

using Test = ZARO_STATUS (*)(ADAPTER_NODE*);
struct PeTest {
  const char* name;
  Test run;
};
const PeTest kTests[] = {{"Basic", _ZaroFenraPreconfiguredPeBasicTest},
                         {"Iwarp", _ZaroFenraPreconfiguredIwarpLoopbackTest}};

class FenraPeTest : public FenraDiagTest, public testing::WithParamInterface<PeTest> {
 protected:
  sim::DmaArena& dma() { return model().machine()->dma(); }
  // No queue pair, completion queue or CQP left in the engine.
  void ExpectEngineEmpty() {
    sim::fenra::PeOf(model()).Inspect(0, [](const sim::fenra::PeFunction& f) {
      EXPECT_FALSE(f.cqp_up);
      EXPECT_TRUE(f.qps.empty());
      EXPECT_TRUE(f.cqs.empty());
    });
  }
};

TEST_P(FenraPeTest, PassesOnFenraBAndLeavesNothingBehind) {
  Open(kFenraB);
  const size_t blocks = dma().BlocksInUse();
  EXPECT_EQ(GetParam().run(node()), 0u);
  ExpectEngineEmpty();
  EXPECT_EQ(dma().BlocksInUse(), blocks);
  // A second run finds the engine as the first did.
  EXPECT_EQ(GetParam().run(node()), 0u);
}

TEST_P(FenraPeTest, EndsAtTheBringUpWithoutAnEngine) {
  for (const auto& [device, params] :
       {std::pair{kFenraA, nlohmann::json::object()},
        std::pair{kFenraB, nlohmann::json{{"pe_enabled", false}}}}) {
    Open(device, params);
    std::string texts;
    EXPECT_EQ(Printing(0x2000200, &texts, [&] { return GetParam().run(node()); }), kInitFailed);
    EXPECT_NE(texts.find("Failed to initialize PE: Protocol Engine is disabled\n"),
              std::string::npos)
        << texts;
    CloseMachine();
  }
}

TEST_P(FenraPeTest, ANodeWithoutAdapterIsRefused) {
  ADAPTER_NODE empty{};
  EXPECT_EQ(GetParam().run(&empty), kInvalidHandle);
  EXPECT_EQ(GetParam().run(nullptr), kInvalidHandle);
}

INSTANTIATE_TEST_SUITE_P(Tests, FenraPeTest, testing::ValuesIn(kTests),
                         [](const auto& info) { return std::string(info.param.name); });

// A step that fails once the engine and both queue pairs are up: the STags
// made before it, the queue pairs, the engine and the staging buffers go.
TEST_F(FenraPeTest, AFailedStagRegistrationGivesEverythingBack) {
  Open(kFenraB);
  const size_t blocks = dma().BlocksInUse();
  Fault("pe.op_fails", kAllocStag << 32 | u64{1} << 16 | 1);
  std::string texts;
  EXPECT_EQ(Printing(0x2000200, &texts,
                     [&] { return _ZaroFenraPreconfiguredIwarpLoopbackTest(node()); }),
            kInitFailed);
  EXPECT_NE(texts.find("Failed to allocate STag resources for queue #1\n"), std::string::npos)
      << texts;
  ExpectEngineEmpty();
  EXPECT_EQ(dma().BlocksInUse(), blocks);
  Fault("pe.op_fails", 0);
  EXPECT_EQ(_ZaroFenraPreconfiguredIwarpLoopbackTest(node()), 0u);
}

}  // namespace
}  // namespace fenradiag3
