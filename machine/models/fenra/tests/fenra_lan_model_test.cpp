// The Fenra model's LAN side at the register level: the HMC resolving the
// queue contexts the test packs into simulated memory (direct and paged
// SDs), the queue enable handshake, frames sent on a transmit queue coming
// back on a receive queue with their write-back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fenra_lan_rig.h"
#include "sim/models/fenra_lan.h"

namespace fenra_lan_model_test {
namespace {

using namespace fenra_lan_rig;

constexpr uint64_t kEop = 1ull << 4, kRs = 1ull << 5, kIcrc = 1ull << 6;
constexpr std::array<uint8_t, 6> kPeer = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

struct Board {
  const char* name;
  uint16_t device_id;
  uint32_t mac_loopback_reg, mac_loopback_bit;
};
const Board kBoards[] = {
    {"FenraA", kFenraA, 0x1E2000, 0x8000},
    {"FenraB", kFenraB, 0x1E3050, 0x1},
};

class FenraLanModel : public testing::TestWithParam<Board> {
 protected:
  void SetUp() override { rig_ = std::make_unique<LanRig>(GetParam().device_id); }
  LanRig& rig() { return *rig_; }
  void MacLoopback(bool on = true) {
    rig().Write(GetParam().mac_loopback_reg, on ? GetParam().mac_loopback_bit : 0);
  }
  // Queue 0 of each direction set up and enabled, MAC loopback on and the
  // main VSI promiscuous.
  void Loop(bool paged = false, const TxQueueSpec& tx = {}, const RxQueueSpec& rx = {}) {
    rig().SetUpHmc(8, paged);
    rig().SetUpTx(0, tx);
    rig().SetUpRx(0, rx);
    ASSERT_TRUE(rig().Enable(kTxEnable, 0));
    ASSERT_TRUE(rig().Enable(kRxEnable, 0));
    MacLoopback();
    rig().Promiscuous(0x7);
  }
  std::unique_ptr<LanRig> rig_;
};

TEST_P(FenraLanModel, AFrameSentComesBackInMacLoopbackWithItsWriteBack) {
  for (bool paged : {false, true}) {
    SCOPED_TRACE(paged ? "paged SD" : "direct SD");
    rig_ = std::make_unique<LanRig>(GetParam().device_id);
    Loop(paged);
    const std::vector<uint8_t> frame = MakeFrame(kPeer, 60);
    rig().PutData(0, frame, kEop | kRs | kIcrc);
    // The transmit descriptor is done, the head moved.
    EXPECT_EQ(rig().TxWord(0, 0, 1) & 0xF, 0xFu);
    EXPECT_EQ(rig().Read(kTxHead), 1u);
    const LanRig::Received r = rig().Take(0);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.data, frame);
    const uint64_t w1 = r.words[1];
    EXPECT_EQ(w1 & 0x3, 0x3u) << "done and end of packet";
    EXPECT_EQ((w1 >> 38) & 0x3FFF, 60u) << "length";
    EXPECT_EQ((w1 >> 19) & 0xFF, 0u) << "no errors";
    EXPECT_EQ((w1 >> 30) & 0xFF, 1u) << "an L2 packet type";
    EXPECT_TRUE(sim::fenra::LanOf(rig().model()).TakeErrors().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, FenraLanModel, testing::ValuesIn(kBoards),
                         [](const testing::TestParamInfo<Board>& i) { return i.param.name; });

}  // namespace
}  // namespace fenra_lan_model_test
