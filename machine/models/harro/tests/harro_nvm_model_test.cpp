// The Harro model's NVM part at register level: the NVM status registers,
// the NVM commands over the admin queue and the CSR window, the read-only
// word and blank-flash faults, and the NVM kept across resets.
#include <vector>

#include "harro_rig.h"
#include "sim/models/harro_nvm.h"

namespace harro_nvm_model_test {
namespace {

using harro_rig::Command;
using harro_rig::Descriptor;
namespace h = sim::harro;

constexpr uint32_t kGens = 0xB6100, kFla = 0xB6108;

class HarroNvmModel : public harro_rig::HarroModelTest {
 protected:
  h::Nvm& nvm() { return h::NvmOf(*model_); }
  static Descriptor Nvm(uint16_t opcode, uint16_t module, uint32_t offset, uint16_t length, uint8_t flags) {
    Descriptor d = Command(opcode);
    d.Set16(16, static_cast<uint16_t>(offset));
    d.Set8(18, static_cast<uint8_t>(offset >> 16));
    d.Set8(19, flags);
    d.Set16(20, module);
    d.Set16(22, length);
    return d;
  }
  static uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
  }
};

// 0xB6100: present, the size code, bank 1 valid, ALT structure, shadow RAM
// ready; 0xB6108 bit 6 clear for a blank flash (the fault, or no valid bank).
TEST_F(HarroNvmModel, StatusRegistersDescribeTheFlash) {
  for (unsigned code : {0u, 3u, 6u}) {
    SCOPED_TRACE(code);
    Start({{"nvm_size_code", code}, {"flash_size", 0x100000}});
    EXPECT_EQ(Read(0, kGens), 0x1u | code << 5 | 1u << 23 | 1u << 25);
    EXPECT_EQ(Read(0, kFla) & 0x40, 0x40u);
    EXPECT_EQ(nvm().flash_bytes(), 0x100000u);
  }
  h::NvmImage image;
  image.bank = 1;
  nvm().Configure(image, nvm().flash_bytes());
  EXPECT_EQ(Read(0, kGens) & 0x100, 0x100u) << "bank 1 valid";
  model_->faults().Set("nvm.blank", 1);
  EXPECT_EQ(Read(0, kFla) & 0x40, 0u);
  model_->faults().Set("nvm.blank", 0);
  nvm().WriteFlash(0x10000, std::vector<uint8_t>{0xFF, 0xFF});
  EXPECT_EQ(Read(0, kFla) & 0x40, 0u) << "no valid bank";
}

// Reads: module 0 from the valid bank, the raw flash with flag bit 7, a
// pointer module's range; a range outside, or a buffer shorter than the
// length, gives return code 14.
TEST_F(HarroNvmModel, ReadsServeTheBankTheFlashAndTheModules) {
  Start();
  h::NvmImage image;
  image.bank = 1;
  image.words[0x300] = 0x1357;
  nvm().Configure(image, nvm().flash_bytes());
  nvm().WriteFlash(0x600, std::vector<uint8_t>{0xAB, 0xCD});
  nvm().WriteFlash(0x20004, std::vector<uint8_t>{0x11, 0x22});

  auto a = Send(0, Nvm(0x0701, 0, 0x600, 2, 0x01), {}, 2);
  ASSERT_TRUE(a.answered);
  EXPECT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(Le16(a.buffer, 0), 0x1357) << "bank 1 serves the shadow RAM";
  a = Send(0, Nvm(0x0701, 0, 0x600, 2, 0x81), {}, 2);
  EXPECT_EQ(Le16(a.buffer, 0), 0xCDAB) << "raw flash at byte 0x600";
  a = Send(0, Nvm(0x0701, 0x42, 4, 2, 0x00), {}, 2);
  EXPECT_EQ(Le16(a.buffer, 0), 0x2211);
  struct Bad {
    uint16_t module;
    uint32_t offset;
    uint16_t length;
    uint16_t buffer;
  };
  const Bad bad[] = {{0, 0xFFFF, 2, 2}, {0x42, 0x10000, 2, 2}, {0x46, 0xFFFF, 2, 2}, {0, 0, 8, 4}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.offset);
    a = Send(0, Nvm(0x0701, b.module, b.offset, b.length, 0), {}, b.buffer);
    EXPECT_EQ(a.desc.retval(), sim::aq::kRetInvalid);
  }
}

// An update writes the shadow RAM and answers byte 19 bit 0 with the reset
// an update of module 0x42 needs; over the admin queue its completion event
// waits for the receive queue, through the CSR window there is none. A
// read-only word refuses the update with return code 1.
TEST_F(HarroNvmModel, UpdatesAnswerTheResetAndPostTheirCompletion) {
  for (bool perst : {false, true}) {
    SCOPED_TRACE(perst);
    Start({{"nvm_update_perst", perst}});
    auto a = Send(0, Nvm(0x0703, 0x42, 0, 2, 0x01), {0x12, 0x34});
    ASSERT_EQ(a.desc.retval(), 0);
    EXPECT_EQ(a.desc.Get8(19) & 1, perst ? 1 : 0);
    EXPECT_EQ(model_->firmware().PendingEvents(0, h::kSetAdmin), 1u);
    a = Send(0, Nvm(0x0703, 0, 0x80, 2, 0x01), {0x78, 0x56});
    EXPECT_EQ(a.desc.Get8(19) & 1, 0) << "module 0 needs no reset";
    EXPECT_EQ(nvm().Word(0x40), 0x5678);

    CsrRing(0, Nvm(0x0703, 0x42, 0, 2, 0x01), {0x55, 0x66});
    CsrPoll(0);
    const Descriptor r = CsrWindow(0, h::kCsrResponse2);
    EXPECT_EQ(r.Get8(19) & 1, perst ? 1 : 0);
    EXPECT_EQ(model_->firmware().PendingEvents(0, h::kSetAdmin), 2u) << "none from the CSR window";
    // In the module's inactive copy until its activation (bit 3).
    EXPECT_NE(nvm().FlashBytes(0x20000, 2), (std::vector<uint8_t>{0x55, 0x66}));
    ASSERT_EQ(Send(0, Nvm(0x0707, 0, 0, 0, 0x08)).desc.retval(), 0);
    EXPECT_EQ(nvm().FlashBytes(0x20000, 2), (std::vector<uint8_t>{0x55, 0x66}));
  }
  model_->faults().Set("nvm.read_only_word", 0x41);
  const uint16_t before = nvm().Word(0x41);
  EXPECT_EQ(Send(0, Nvm(0x0703, 0, 0x80, 4, 0), {1, 2, 3, 4}).desc.retval(), 1);
  EXPECT_EQ(nvm().Word(0x41), before);
  EXPECT_EQ(Send(0, Nvm(0x0703, 0, 0x84, 2, 0), {1, 2}).desc.retval(), 0) << "the next word is free";
}

// The checksum command verifies (0xBABA at 18-19 when word 0x3F is right)
// and recalculates; configuration fields are written and read by id.
TEST_F(HarroNvmModel, ChecksumAndConfigurationFields) {
  Start();
  Descriptor verify = Command(0x0706);
  verify.Set8(16, 1);
  EXPECT_EQ(Send(verify).desc.Get16(18), 0xBABA);
  nvm().SetWord(0x100, static_cast<uint16_t>(nvm().Word(0x100) + 1));
  EXPECT_EQ(Send(verify).desc.Get16(18), 0);
  Descriptor recalc = Command(0x0706);
  recalc.Set8(16, 2);
  EXPECT_EQ(Send(recalc).desc.retval(), 0);
  EXPECT_EQ(Send(verify).desc.Get16(18), 0xBABA);
  Descriptor other = Command(0x0706);
  other.Set8(16, 3);
  EXPECT_EQ(Send(other).desc.retval(), sim::aq::kRetInvalid);

  Descriptor write = Command(0x0705);
  write.Set16(18, 2);
  EXPECT_EQ(Send(0, write, {0x01, 0x01, 0xAA, 0x00, 0x02, 0x01, 0xBB, 0x00}).desc.retval(), 0);
  Descriptor read = Command(0x0704);
  read.Set16(20, 0x0102);
  auto a = Send(0, read, {}, 4);
  EXPECT_EQ(a.desc.Get16(18), 1);
  EXPECT_EQ(a.buffer, (std::vector<uint8_t>{0x02, 0x01, 0xBB, 0x00}));
  read.Set16(20, 0x0999);
  EXPECT_EQ(Send(0, read, {}, 4).desc.retval(), 2);
  Descriptor short_write = Command(0x0705);
  short_write.Set16(18, 3);
  EXPECT_EQ(Send(0, short_write, {0, 0, 0, 0}).desc.retval(), sim::aq::kRetInvalid);
}

// PF and core resets bring the queues down and keep the NVM.
TEST_F(HarroNvmModel, ResetsKeepTheNvm) {
  Start();
  ASSERT_EQ(Send(0, Nvm(0x0703, 0, 0x200, 2, 0x01), {0xEF, 0xBE}).desc.retval(), 0);
  Write(0, h::kPfReset, 1);
  SleepMs(10);
  Write(0, h::kResetTrigger, h::kResetCore);
  SleepMs(500);
  DropQueues(0);
  EXPECT_EQ(nvm().Word(0x100), 0xBEEF);
  auto a = Send(0, Nvm(0x0701, 0, 0x200, 2, 0x01), {}, 2);
  EXPECT_EQ(Le16(a.buffer, 0), 0xBEEF);
}

}  // namespace
}  // namespace harro_nvm_model_test
