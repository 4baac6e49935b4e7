// Harrox behaviours a reading of the control queue, the module and the NVM
// code side by side found untested: the send ring's free count, an event
// longer than the caller's buffer, a send while the firmware's send queue is
// not enabled, and an image write whose word write fails.
#include <cstring>
#include <vector>

#include "harrox_family.h"

namespace harrox_review_test {

using harroxfamily::HarroxTest;
using harroxfamily::kAdminQ;
using harroxfamily::kEeprom;
namespace hx = sim::harrox;

// The aq.answer fault's value: the next n commands of the opcode answer
// the return code.
u64 Answer(u16 opcode, u16 code, u32 n) {
  return opcode | u64{code} << 16 | u64{n} << 32;
}

// The free count of the send ring: all entries but one when the ring is
// empty, again after each command completes.
TEST_F(HarroxTest, SendRingFreeCountKeepsOneEntry) {
  OpenBoard(kAdminQ);
  const u16 entries = hw()->aq.sq.count;
  ASSERT_GT(entries, 1);
  EXPECT_EQ(harrox_clean_sq(hw(), &hw()->aq), entries - 1);
  for (int i = 0; i < 3; i++) {
    harrox_aq_desc desc;
    harrox_fill_default_descriptor(&desc, hx::kOpGetVersion);
    ASSERT_EQ(harrox_aq_send_cmd(hw(), &desc, nullptr, 0, nullptr), HARROX_SUCCESS);
    EXPECT_EQ(harrox_clean_sq(hw(), &hw()->aq), entries - 1) << "after command " << i;
  }
}

// An event longer than the caller's buffer gives only what the buffer
// holds: the message length is the buffer's, nothing is written past it.
TEST_F(HarroxTest, EventLongerThanTheBufferIsCutToIt) {
  OpenBoard(kAdminQ);
  sim::aq::Event event;
  event.desc.set_opcode(0x0601);
  event.message.assign(64, 0x5A);
  model().firmware().PostEvent(0, 0, event);
  std::vector<u8> buffer(32, 0xEE);
  harrox_rq_event_info e = {};
  e.buf_len = 16;
  e.msg_buf = buffer.data();
  u16 pending = 9;
  ASSERT_EQ(harrox_ctrlq_receive_event(hw(), &hw()->aq, &e, &pending), HARROX_SUCCESS);
  EXPECT_EQ(e.msg_len, 16);
  EXPECT_EQ(e.desc.datalen, 64);
  for (size_t i = 0; i < buffer.size(); i++) {
    EXPECT_EQ(buffer[i], i < 16 ? 0x5A : 0xEE) << "byte " << i;
  }
  EXPECT_EQ(pending, 0);
}

// A send while the send queue's enable bit is clear is refused as a
// feature not enabled, and nothing reaches the firmware.
TEST_F(HarroxTest, SendWithTheQueueDisabledIsRefused) {
  OpenBoard(kAdminQ);
  const u32 length = static_cast<u32>(regs().Peek(hx::kAdminQueue.asq_length));
  ASSERT_NE(length & 0x80000000u, 0u);
  regs().Poke(hx::kAdminQueue.asq_length, length & ~0x80000000u);
  model().firmware().ClearLog();
  harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, hx::kOpGetVersion);
  u8 raw[32];
  std::memcpy(raw, &desc, sizeof(raw));
  EXPECT_EQ(NalSendAdminQCmd(handle(), raw, 32, nullptr, 0, 0), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_TRUE(model().firmware().Log().empty());
  regs().Poke(hx::kAdminQueue.asq_length, length);
}

// An image write whose chunk the firmware refuses and whose word write then
// fails reports that failure, although the checksum update that still runs
// at the end succeeds.
TEST_F(HarroxTest, ImageWriteReportsAFailedWordWrite) {
  OpenBoard(kAdminQ | kEeprom, {{"nvm_size_code", 3}});
  std::vector<u16> image(4096);
  for (u32 i = 0; i < image.size(); i++) image[i] = model().Word(i);
  image[0x100] = 0x4242;
  // The chunk and the first word write answer return code 5.
  model().faults().Set("aq.answer", Answer(hx::kOpNvmUpdate, 5, 2));
  model().firmware().ClearLog();
  EXPECT_EQ(NalWriteShadowRamImage(handle(), image.data(), 4096, FALSE, nullptr),
            NAL_EEPROM_WRITE_FAILED);
  EXPECT_EQ(model().Word(0x3F), model().ExpectedChecksum()) << "the checksum update ran";
}

// The completion wait goes on past its 80 s while events are still
// pending: a word write whose completion comes behind 40,050 other events
// (2 ms each) is still confirmed.
TEST_F(HarroxTest, CompletionWaitGoesOnWhileEventsArePending) {
  OpenBoard(kAdminQ | kEeprom, {{"nvm_size_code", 3}});
  for (int i = 0; i < 40050; i++) {
    sim::aq::Event event;
    event.desc.set_opcode(0x0601);
    model().firmware().PostEvent(0, 0, event);
  }
  const u64 start = NowNs();
  EXPECT_EQ(NalWriteShadowRam16(handle(), 0x100, 0x4343), NAL_SUCCESS);
  EXPECT_GT(NowNs() - start, 80'000'000'000ull);
  EXPECT_EQ(model().Word(0x100), 0x4343);
}

}  // namespace harrox_review_test
