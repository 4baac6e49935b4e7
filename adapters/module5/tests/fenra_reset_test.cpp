// Fenra PF reset and register set-up against the model: the PF reset with
// its waits, the quiesce, the transmit queue pre-configuration, the
// post-autoload set-up, the PBA string and the bus information.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fenra_family.h"
#include "fenra_reset.h"
#include "sim/models/fenra_nvm.h"

namespace fenra_reset_test {
namespace {

using fenrafamily::FenraTest;

constexpr u32 kAsqLength = 0x80200;

class FenraReset : public FenraTest {
 protected:
  void Start(u16 device_id = nalids::FenraDeviceId(1, 0), unsigned functions = 1) {
    StartMachine(nlohmann::json{{"device_id", device_id}, {"functions", functions}});
    ASSERT_EQ(fenra_init_shared_code(hw()), FENRA_SUCCESS);
    ASSERT_EQ(fenra_init_adminq(hw()), FENRA_SUCCESS);
  }
  u32 Peek(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  void SetDelay(u32 delay) { regs().Poke(FENRA_GLGEN_RSTCTL, delay); }
  u64 NowMs() { return sim::Clock::Get().NowNs() / 1000000; }
};

TEST_F(FenraReset, PfResetResetsTheQueues) {
  Start();
  ASSERT_NE(Peek(kAsqLength), 0u);
  const u64 start = NowMs();
  EXPECT_EQ(fenra_pf_reset(hw()), FENRA_SUCCESS);
  EXPECT_LT(NowMs() - start, 100u) << "done once the reset bit cleared";
  EXPECT_EQ(Peek(kAsqLength), 0u) << "the PF reset ran";
  EXPECT_EQ(Peek(FENRA_PFGEN_CTRL) & 1, 0u);
}

// With a global reset in progress at the start the PF reset is skipped;
// the poll runs min(delay x 20, 160) times 100 ms apart; with a delay of 0
// there is no poll and the PF reset runs.
TEST_F(FenraReset, GlobalResetInProgress) {
  struct Case {
    u32 delay;
    u64 reset_ms;
    fenra_status status;
    bool pf_reset;
    u64 min_ms, max_ms;
  };
  const Case cases[] = {
      {8, 300, FENRA_SUCCESS, false, 300, 600},
      {10, 30000, FENRA_ERR_RESET_FAILED, false, 16000, 16500},
      {1, 5000, FENRA_ERR_RESET_FAILED, false, 2000, 2500},
      {0, 0, FENRA_SUCCESS, true, 0, 100},
  };
  for (const Case& c : cases) {
    Start();
    SetDelay(c.delay);
    if (c.reset_ms != 0) model().faults().Set("reset.global", c.reset_ms);
    const u64 start = NowMs();
    EXPECT_EQ(fenra_pf_reset(hw()), c.status) << c.delay;
    EXPECT_GE(NowMs() - start, c.min_ms) << c.delay;
    EXPECT_LE(NowMs() - start, c.max_ms) << c.delay;
    EXPECT_EQ(Peek(kAsqLength) == 0, c.pf_reset) << c.delay;
    model().faults().Set("reset.global", 0);
    TearDown();
  }
}

// A global reset that begins during the PF reset is waited out with the
// same poll limit (delay x 20 polls of 100 ms).
TEST_F(FenraReset, GlobalResetBeginsDuringThePfReset) {
  struct Case {
    u32 delay;
    u64 reset_ms;
    bool pf_stuck;
    fenra_status status;
    u64 min_ms, max_ms;
  };
  // With the PF reset bit held through the global reset, the wait for the
  // bit stops at the global reset's first sign.
  const Case cases[] = {
      {8, 300, false, FENRA_SUCCESS, 300, 500},
      {1, 5000, false, FENRA_ERR_RESET_FAILED, 2000, 2100},
      {1, 5000, true, FENRA_ERR_RESET_FAILED, 2000, 2100},
  };
  for (const Case& c : cases) {
    Start();
    SetDelay(c.delay);
    model().faults().Set("reset.global_on_pf_reset", c.reset_ms);
    if (c.pf_stuck) model().faults().Set("reset.pf_stuck");
    const u64 start = NowMs();
    EXPECT_EQ(fenra_pf_reset(hw()), c.status) << c.reset_ms;
    EXPECT_GE(NowMs() - start, c.min_ms) << c.reset_ms;
    EXPECT_LE(NowMs() - start, c.max_ms) << c.reset_ms;
    model().faults().Set("reset.global_on_pf_reset", 0);
    model().faults().Set("reset.global", 0);
    model().faults().Clear("reset.pf_stuck");
    TearDown();
  }
}

TEST_F(FenraReset, ReadinessAndStuckResetBit) {
  struct Case {
    const char* fault;
    u64 value;
    fenra_status status;
    u64 min_ms;
  };
  // Both readiness bits are waited for (200 polls 10 ms apart), but only
  // neither fails the reset.
  const Case cases[] = {
      {"reset.uld_stuck", 0x18, FENRA_ERR_RESET_FAILED, 2000},
      {"reset.uld_stuck", 0x10, FENRA_SUCCESS, 2000},
      {"reset.pf_stuck", 1, FENRA_ERR_RESET_FAILED, 200},
  };
  for (const Case& c : cases) {
    Start();
    model().faults().Set(c.fault, c.value);
    const u64 start = NowMs();
    EXPECT_EQ(fenra_pf_reset(hw()), c.status) << c.fault << " " << c.value;
    EXPECT_GE(NowMs() - start, c.min_ms) << c.fault << " " << c.value;
    model().faults().Set(c.fault, 0);
    TearDown();
  }
}

TEST_F(FenraReset, EmulationPlatformWaits) {
  Start(nalids::fenra::kEmulation[0]);
  ASSERT_EQ(hw()->emulation_platform, 1);
  SetDelay(0);
  const u64 start = NowMs();
  EXPECT_EQ(fenra_pf_reset(hw()), FENRA_SUCCESS);
  EXPECT_GE(NowMs() - start, 2000u + 500u) << "a 500 ms pause before the reset bit's second poll";
  EXPECT_EQ(Peek(FENRA_GLGEN_EMULATION) & 2, 2u);
  EXPECT_EQ(Peek(FENRA_GLGEN_RSTCTL) & 0x3F, 8u) << "the delay set to 8 first";
}

TEST_F(FenraReset, QuiesceWritesThePfsQueues) {
  Start(nalids::FenraDeviceId(1, 0), 4);
  OpenFunction(2);
  ASSERT_EQ(fenra_init_shared_code(hw(2)), FENRA_SUCCESS);
  // Function 2's queues are 128 to 191: the second pre-configuration block.
  const u32 first = 2 * 64;
  const u32 kQueueRegs[] = {0x3C000, 0x100000, 0x3A000, 0x120000};
  for (u32 base : kQueueRegs) {
    for (u32 q = 0; q < 200; q++) regs(2).Poke(base + 4 * q, 0x11);
  }
  regs(2).Poke(0x38800, 0xF0000000);
  fenra_clear_hw(hw(2));
  EXPECT_EQ(Peek(0x38800) & 0xF7F20000, 0u) << "function 0 untouched";
  EXPECT_EQ(regs(2).Peek(0x38800), 0u);
  EXPECT_EQ(regs(2).Peek(0x34800), 0x18u);
  EXPECT_EQ(regs(2).Peek(0x34800 + 4 * 127), 0x18u) << "count A - 2 registers";
  EXPECT_EQ(regs(2).Peek(0x35000), 0x7FFu);
  EXPECT_EQ(regs(2).Peek(0x38500), 0x7FFu);
  EXPECT_EQ(regs(2).Peek(0x2A800 + 4 * 7), 0x7FFu);
  EXPECT_EQ(regs(2).Peek(0x25000 + 4 * 127), 0x7FFu);
  const u32 block = static_cast<u32>(regs(2).Peek(FENRA_GLLAN_TXPRE_QDIS + 4));
  EXPECT_EQ(block & 0x7FF, (first + 63) % 128) << "the last queue's number in its block";
  EXPECT_TRUE(block & FENRA_GLLAN_TXPRE_QDIS_SET_QDIS);
  EXPECT_EQ(regs(2).Peek(FENRA_GLLAN_TXPRE_QDIS), 0u) << "block 0 holds no queue of this PF";
  for (u32 base : kQueueRegs) {
    for (u32 q = 0; q < 64; q++) ASSERT_EQ(regs(2).Peek(base + 4 * q), 0u) << std::hex << base << " " << q;
    EXPECT_EQ(regs(2).Peek(base + 4 * 64), 0x11u) << std::hex << base;
  }

  // A queue register without its valid bit: no queue register is touched.
  regs(2).Poke(FENRA_PFLAN_QALLOC, 0x00FF0000);
  regs(2).Poke(FENRA_GLLAN_TXPRE_QDIS + 4, 0);
  regs(2).Poke(0x3C000, 0x11);
  fenra_clear_hw(hw(2));
  EXPECT_EQ(regs(2).Peek(FENRA_GLLAN_TXPRE_QDIS + 4), 0u);
  EXPECT_EQ(regs(2).Peek(0x3C000), 0x11u);
}

TEST_F(FenraReset, TransmitQueuePreConfiguration) {
  Start();
  hw()->func_caps.base_queue = 100;
  fenra_tx_queue_predisable(hw(), 30, true);  // queue 130: block 1, number 2
  EXPECT_EQ(Peek(FENRA_GLLAN_TXPRE_QDIS + 4), FENRA_GLLAN_TXPRE_QDIS_CLEAR_QDIS | 2);
  fenra_tx_queue_predisable(hw(), 5, false);  // queue 105: block 0
  EXPECT_EQ(Peek(FENRA_GLLAN_TXPRE_QDIS), FENRA_GLLAN_TXPRE_QDIS_SET_QDIS | 105);
}

TEST_F(FenraReset, PostAutoloadSetUp) {
  Start(nalids::FenraDeviceId(1, 0), 2);
  OpenFunction(1);
  ASSERT_EQ(fenra_init_shared_code(hw(1)), FENRA_SUCCESS);
  ASSERT_EQ(fenra_init_adminq(hw(1)), FENRA_SUCCESS);
  ASSERT_EQ(hw(1)->pf_id, 1);
  regs(1).Poke(0x442F0, 0xFFFFFFF6);
  regs(1).Poke(FENRA_GLGEN_RSTCTL, 3);
  TakeLog();
  EXPECT_EQ(fenra_configure_hw(hw(1)), FENRA_SUCCESS);
  EXPECT_EQ(regs(1).Peek(FENRA_GLGEN_RSTCTL), 8u);
  bool rx_ctl = false;
  for (const auto& c : TakeLog()) {
    rx_ctl |= c.desc.opcode() == 0x0207 && c.desc.Get32(20) == 0x246280 && c.desc.Get32(28) == 2;
  }
  EXPECT_TRUE(rx_ctl) << "receive-control 0x246280 = 2 through the firmware";
  EXPECT_EQ(regs(1).Peek(0xC0800 + 4), 0x10001u);
  EXPECT_EQ(regs(1).Peek(0xC0C00 + 4), 1u);
  EXPECT_EQ(regs(1).Peek(0xC0B00 + 4), 0x80000000u);
  EXPECT_EQ(regs(1).Peek(0x442F0), 0xFFFFFFF1u);
  EXPECT_EQ(regs(1).Peek(0xAE080) & 0xF, 1u);

  for (u64 bits : {0x1u, 0x2000000u}) {
    model().faults().Set("nvm.autoload_incomplete", bits);
    EXPECT_EQ(fenra_configure_hw(hw(1)), FENRA_ERR_NVM) << bits;
  }
  model().faults().Clear("nvm.autoload_incomplete");
}

TEST_F(FenraReset, PostAutoloadSetUpOnFenraBSkipsTheAutoloadCheck) {
  Start(nalids::FenraDeviceId(3, 0));
  model().faults().Set("nvm.autoload_incomplete", 0x2000001);
  EXPECT_EQ(fenra_configure_hw(hw()), FENRA_SUCCESS);
}

TEST_F(FenraReset, PbaString) {
  Start();
  u8 text[32];
  ASSERT_EQ(fenra_read_pba_string(hw(), text, sizeof(text)), FENRA_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(text), sim::fenra::kNvmPartNumber);
  // Size 6: five data words, ten characters and the terminator.
  EXPECT_EQ(fenra_read_pba_string(hw(), text, 10), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_read_pba_string(hw(), text, 11), FENRA_SUCCESS);

  sim::fenra::Nvm& nvm = model().shared().nvm;
  nvm.SetWord(sim::fenra::kNvmPbaBlock, 0);
  std::memset(text, 'x', sizeof(text));
  EXPECT_EQ(fenra_read_pba_string(hw(), text, sizeof(text)), FENRA_ERR_CONFIG);
  EXPECT_EQ(text[0], 0);
  // A block pointer past the shadow RAM: the size read's failure.
  const u16 pointer = nvm.Word(sim::fenra::kNvmPbaPointerWord);
  nvm.SetWord(sim::fenra::kNvmPbaPointerWord, 0xFFF0);
  EXPECT_EQ(fenra_read_pba_string(hw(), text, sizeof(text)), FENRA_ERR_PARAM);
  nvm.SetWord(sim::fenra::kNvmPbaPointerWord, pointer);
  nvm.SetWord(sim::fenra::kNvmPbaFlagWord, 0x1234);
  std::memset(text, 'x', sizeof(text));
  EXPECT_EQ(fenra_read_pba_string(hw(), text, sizeof(text)), FENRA_ERR_NVM);
  EXPECT_EQ(text[0], 0) << "no PBA block: a failure and an empty string";
}

// Each failed word read of the PBA string (flag, pointer, size, a data
// word) ends it with the read's status.
TEST_F(FenraReset, PbaStringReadFailures) {
  Start(nalids::FenraDeviceId(3, 0));
  u8 text[32];
  for (u64 n : {1u, 2u, 3u, 4u, 8u}) {
    model().faults().Set("nvm.read_fails_at", n);
    EXPECT_EQ(fenra_read_pba_string(hw(), text, sizeof(text)), FENRA_ERR_ADMIN_QUEUE_ERROR) << n;
  }
  model().faults().Clear("nvm.read_fails_at");
  EXPECT_EQ(fenra_read_pba_string(hw(), text, sizeof(text)), FENRA_SUCCESS);
}

TEST_F(FenraReset, BusInformationFromLinkStatus) {
  Start();
  struct Case {
    u16 status;
    u32 width, speed;
  };
  const Case cases[] = {{0x0043, 4, 8000}, {0x0103, 0, 8000}, {0x0843, 4, 8000}, {0x0011, 1, 2500},
                        {0x0022, 2, 5000}, {0x0084, 8, 0},    {0x0030, 3 * 0, 0}};
  for (const Case& c : cases) {
    hw()->bus = {};
    fenra_set_bus_info_from_link_status(hw(), c.status);
    EXPECT_EQ(hw()->bus.type, 3u);
    EXPECT_EQ(hw()->bus.width, c.width) << std::hex << c.status;
    EXPECT_EQ(hw()->bus.speed, c.speed) << std::hex << c.status;
  }
}

}  // namespace
}  // namespace fenra_reset_test
