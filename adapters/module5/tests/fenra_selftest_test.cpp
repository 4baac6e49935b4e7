// Fenra self-tests against the model: the register test (healthy, a stuck
// bit, the rows sized by the function's capabilities), the EEPROM test and
// the loopback mode mapping.
#include <gtest/gtest.h>

#include "fenra_diag.h"
#include "fenra_family.h"
#include "fenra_nvm.h"
#include "sim/models/fenra_nvm.h"

namespace fenra_selftest_test {
namespace {

using fenrafamily::Board;
using fenrafamily::FenraTest;

class FenraSelfTest : public FenraTest, public testing::WithParamInterface<Board> {
 protected:
  void SetUp() override {
    FenraTest::SetUp();
    StartMachine(GetParam());
    ASSERT_EQ(fenra_init_shared_code(hw()), FENRA_SUCCESS);
    ASSERT_EQ(fenra_init_adminq(hw()), FENRA_SUCCESS);
  }
  void Stick(u32 offset, u32 bits) { regs().InjectFault(offset, {.stuck_at_0 = bits}); }
};
INSTANTIATE_TEST_SUITE_P(Boards, FenraSelfTest, testing::ValuesIn(fenrafamily::kBoards),
                         fenrafamily::BoardName);

TEST_P(FenraSelfTest, RegisterTestPassesAndRestores) {
  hw()->func_caps.num_tx_qp = 64;
  hw()->func_caps.num_msix_vectors = 65;
  regs().Poke(0x38500, 0x0123);
  regs().Poke(0x104000 + 4 * 63, 0x0042);
  EXPECT_EQ(fenra_diag_reg_test(hw()), FENRA_SUCCESS);
  EXPECT_EQ(regs().Peek(0x38500), 0x0123u);
  EXPECT_EQ(regs().Peek(0x104000 + 4 * 63), 0x0042u);
}

// A stuck bit fails the test with -62 and the register gets its value back.
TEST_P(FenraSelfTest, RegisterTestStuckBit) {
  regs().Poke(0x3C000, 0x42);
  Stick(0x3C000, 0x1);
  EXPECT_EQ(fenra_diag_reg_test(hw()), FENRA_ERR_DIAG_TEST_FAILED);
  EXPECT_EQ(regs().Peek(0x3C000), 0x42u);
  // A stuck bit outside the row's mask is not tested.
  regs().InjectFault(0x3C000, {});
  Stick(0x38400, 0x1);
  EXPECT_EQ(fenra_diag_reg_test(hw()), FENRA_SUCCESS);
}

// A register that does not take its saved value back fails the test: a
// status bit beside the tested ones that a write of 1 clears.
TEST_P(FenraSelfTest, RegisterTestRestoreCheck) {
  model().faults().Set("regtest.write_clears", u64{0x38400} << 32 | 0x1);
  regs().Poke(0x38400, 0x1);
  EXPECT_EQ(fenra_diag_reg_pattern_test(hw(), 0x38400, 0xC), FENRA_ERR_DIAG_TEST_FAILED);
  regs().Poke(0x38400, 0x1);
  EXPECT_EQ(fenra_diag_reg_test(hw()), FENRA_ERR_DIAG_TEST_FAILED);
  regs().Poke(0x38400, 0x0);
  EXPECT_EQ(fenra_diag_reg_test(hw()), FENRA_SUCCESS) << "the bit clear, the value comes back";
}

// Each row tests the whole of its mask: its top bit stuck in the first
// element fails the test.
TEST_P(FenraSelfTest, RegisterTestCoversEachRowsMask) {
  const u32 rows[][2] = {{0x104000, 0x8000},   {0x38000, 0x800}, {0x38100, 0x800},
                         {0x30000, 0x800},     {0x30800, 0x800}, {0x31000, 0x800},
                         {0x38400, 0x8},       {0x38500, 0x1000}, {0x35000, 0x400},
                         {0x3C000, 0x80},      {0x3A000, 0x80},  {0x38800, 0x80000000}};
  for (const auto& [offset, bit] : rows) {
    Stick(offset, bit);
    EXPECT_EQ(fenra_diag_reg_test(hw()), FENRA_ERR_DIAG_TEST_FAILED) << std::hex << offset;
    regs().InjectFault(offset, {});
  }
}

// The rows that follow the capabilities test as many elements as this
// function has, counted per run; the table keeps its counts.
TEST_P(FenraSelfTest, RegisterTestRowsFollowTheCapabilities) {
  struct Case {
    u32 offset;
    u32 element;  // stuck
    u32 tx_qp, msix;
    fenra_status status;
  };
  const Case cases[] = {
      {0x30000, 62, 0, 64, FENRA_ERR_DIAG_TEST_FAILED},  // 63 elements
      {0x30000, 63, 0, 64, FENRA_SUCCESS},
      {0x31000, 62, 0, 64, FENRA_ERR_DIAG_TEST_FAILED},
      {0x3A000, 62, 0, 64, FENRA_ERR_DIAG_TEST_FAILED},
      {0x3C000, 63, 0, 64, FENRA_SUCCESS},
      {0x30000, 62, 0, 0, FENRA_SUCCESS},  // no vector count: the table's 1
      {0x104000, 99, 100, 0, FENRA_ERR_DIAG_TEST_FAILED},
      {0x104000, 100, 100, 0, FENRA_SUCCESS},
      {0x104000, 1, 0, 0, FENRA_SUCCESS},
  };
  for (const Case& c : cases) {
    const u32 at = c.offset + 4 * c.element;
    Stick(at, 0x4);
    hw()->func_caps.num_tx_qp = c.tx_qp;
    hw()->func_caps.num_msix_vectors = c.msix;
    EXPECT_EQ(fenra_diag_reg_test(hw()), c.status) << std::hex << at;
    regs().InjectFault(at, {});
  }
  EXPECT_EQ(fenra_reg_list[0].elements, 1u);
  EXPECT_EQ(fenra_reg_list[2].elements, 1u);
  EXPECT_EQ(fenra_reg_list[8].elements, 1u);
}

TEST_P(FenraSelfTest, EepromTest) {
  EXPECT_EQ(fenra_diag_eeprom_test(hw()), FENRA_SUCCESS);
  sim::fenra::Nvm& nvm = model().shared().nvm;
  struct Case {
    const char* fault;
    u16 word0;
    fenra_status status;
  };
  const Case cases[] = {
      {nullptr, 0x0040, FENRA_SUCCESS},
      {nullptr, 0x00C0, FENRA_ERR_DIAG_TEST_FAILED},
      {nullptr, 0x0000, FENRA_ERR_DIAG_TEST_FAILED},
      {"nvm.bad_signature", 0x0040, FENRA_ERR_DIAG_TEST_FAILED},
      {"nvm.bad_checksum", 0x0040, FENRA_ERR_NVM_CHECKSUM},
  };
  for (const Case& c : cases) {
    nvm.SetWord(0, c.word0);
    nvm.FixChecksum();
    if (c.fault != nullptr) model().faults().Set(c.fault);
    EXPECT_EQ(fenra_diag_eeprom_test(hw()), c.status) << std::hex << c.word0;
    if (c.fault != nullptr) model().faults().Clear(c.fault);
  }
  // A word 0 that cannot be read fails the test.
  nvm.SetWord(0, 0x0040);
  nvm.FixChecksum();
  if (model().is_fenra_b()) {
    firmware().AnswerWith(FENRA_AQC_OPC_NVM_READ, 5, 1);
  } else {
    model().faults().Set("nvm.srctl_never_done");
  }
  EXPECT_EQ(fenra_diag_eeprom_test(hw()), FENRA_ERR_DIAG_TEST_FAILED);
  model().faults().Clear("nvm.srctl_never_done");

  // The signature fails before any checksum work.
  nvm.SetWord(0, 0x00C0);
  TakeLog();
  EXPECT_EQ(fenra_diag_eeprom_test(hw()), FENRA_ERR_DIAG_TEST_FAILED);
  EXPECT_LE(TakeLog().size(), 1u);
}

TEST_P(FenraSelfTest, LoopbackModes) {
  struct Case {
    u32 mode;
    u8 lb_mode, level;
  };
  const Case cases[] = {{1, 3, 0}, {2, 3, 1}, {4, 1, 0}, {3, 0, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    TakeLog();
    ASSERT_EQ(fenra_diag_set_loopback(hw(), c.mode), FENRA_SUCCESS) << c.mode;
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].desc.opcode(), 0x0618);
    EXPECT_EQ(log[0].desc.Get8(16), c.lb_mode) << c.mode;
    EXPECT_EQ(log[0].desc.Get8(17), c.level) << c.mode;
    EXPECT_EQ(log[0].desc.Get8(18), 2) << "type 2";
  }
  firmware().AnswerWith(0x0618, 1, 1);
  EXPECT_EQ(fenra_diag_set_loopback(hw(), 1), FENRA_ERR_DIAG_TEST_FAILED);
}

}  // namespace
}  // namespace fenra_selftest_test
