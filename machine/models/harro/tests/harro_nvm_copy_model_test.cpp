// The Harro model's shadow-RAM working copy at register level: updates that
// shadow-RAM reads return at once while the raw flash keeps the old words,
// the two commits (write activate without module bits, an update with the
// last-command flag), the activation's completion event, and busy answers
// to reads as the CSR window shows them.
#include <vector>

#include "harro_rig.h"
#include "sim/models/harro_nvm.h"

namespace harro_nvm_copy_model_test {
namespace {

using harro_rig::Command;
using harro_rig::Descriptor;
namespace h = sim::harro;

class HarroNvmCopy : public harro_rig::HarroModelTest {
 protected:
  h::Nvm& nvm() { return h::NvmOf(*model_); }
  static Descriptor Nvm(uint16_t opcode, uint16_t module, uint32_t offset, uint16_t length,
                        uint8_t flags) {
    Descriptor d = Command(opcode);
    d.Set16(16, static_cast<uint16_t>(offset));
    d.Set8(18, static_cast<uint8_t>(offset >> 16));
    d.Set8(19, flags);
    d.Set16(20, module);
    d.Set16(22, length);
    return d;
  }
  uint16_t ShadowWord(uint32_t word) {
    const auto a = Send(0, Nvm(0x0701, 0, 2 * word, 2, 0x01), {}, 2);
    return static_cast<uint16_t>(a.buffer[0] | a.buffer[1] << 8);
  }
  uint16_t FlashWord(uint32_t word) {
    const auto a = Send(0, Nvm(0x0701, 0, 2 * word, 2, 0x81), {}, 2);
    return static_cast<uint16_t>(a.buffer[0] | a.buffer[1] << 8);
  }
};

// Write activate commits only without module bits (3-5); each activation
// over the admin queue posts its completion event 0x0707.
TEST_F(HarroNvmCopy, ActivationWithoutModuleBitsCommits) {
  struct Case {
    uint8_t flags;
    bool commits;
  };
  for (const Case c : {Case{0x06, true}, Case{0x00, true}, Case{0x0E, false}, Case{0x20, false}}) {
    SCOPED_TRACE(c.flags);
    Start();
    const uint16_t old = FlashWord(0x200);
    ASSERT_EQ(Send(0, Nvm(0x0703, 0, 0x400, 2, 0), {0x34, 0x12}).desc.retval(), 0);
    EXPECT_EQ(ShadowWord(0x200), 0x1234) << "the working copy reads at once";
    EXPECT_EQ(FlashWord(0x200), old) << "the flash not yet";
    EXPECT_EQ(nvm().PendingShadowRamWords(), 1u);
    const size_t events = model_->firmware().PendingEvents(0, h::kSetAdmin);
    Descriptor d = Command(0x0707);
    d.Set8(19, c.flags);
    ASSERT_EQ(Send(0, d).desc.retval(), 0);
    EXPECT_EQ(model_->firmware().PendingEvents(0, h::kSetAdmin), events + 1);
    EXPECT_EQ(FlashWord(0x200), c.commits ? 0x1234 : old);
    EXPECT_EQ(ShadowWord(0x200), 0x1234);
  }
}

// An update with the last-command flag commits the copy with it; through
// the CSR window the activation commits too but posts no event.
TEST_F(HarroNvmCopy, LastCommandUpdateAndTheCsrWindowCommit) {
  Start();
  ASSERT_EQ(Send(0, Nvm(0x0703, 0, 0x400, 2, 0), {0x34, 0x12}).desc.retval(), 0);
  ASSERT_EQ(Send(0, Nvm(0x0703, 0, 0x402, 2, 0x01), {0x78, 0x56}).desc.retval(), 0);
  EXPECT_EQ(FlashWord(0x200), 0x1234);
  EXPECT_EQ(FlashWord(0x201), 0x5678);
  EXPECT_EQ(nvm().PendingShadowRamWords(), 0u);

  ASSERT_EQ(Send(0, Nvm(0x0703, 0, 0x404, 2, 0), {0xBC, 0x9A}).desc.retval(), 0);
  const size_t events = model_->firmware().PendingEvents(0, h::kSetAdmin);
  CsrRing(0, Command(0x0707));
  CsrPoll(0);
  EXPECT_EQ(FlashWord(0x202), 0x9ABC);
  EXPECT_EQ(model_->firmware().PendingEvents(0, h::kSetAdmin), events);
}

// Busy answers (12) to reads: the admin queue's retval, and the upper half
// of 0x82004 through the CSR window.
TEST_F(HarroNvmCopy, BusyReadsAreVisible) {
  Start();
  model_->faults().Set("aq.answer", uint64_t{0x0701} | uint64_t{12} << 16 | uint64_t{2} << 32);
  EXPECT_EQ(Send(0, Nvm(0x0701, 0, 0, 2, 0x01), {}, 2).desc.retval(), 12);
  CsrRing(0, Nvm(0x0701, 0, 0, 2, 0x01));
  CsrPoll(0);
  EXPECT_EQ(Read(0, h::kCsrDesc + 4) >> 16, 12u);
  EXPECT_EQ(Send(0, Nvm(0x0701, 0, 0, 2, 0x01), {}, 2).desc.retval(), 0) << "two answers only";
}

}  // namespace
}  // namespace harro_nvm_copy_model_test
