// Harrox behaviours a reading of the control queue, the module and the NVM
// code side by side found untested: the send ring's free count and its
// argument checks, the write-back copy, bring-up refusals, the driver
// version command, events longer or shorter than the caller's buffer, a send
// while the firmware's send queue is not enabled, the PF id, the pointer
// words, and an image write whose word write fails.
#include <algorithm>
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

// A size without a buffer is refused before anything is sent; the
// written-back descriptor also goes where the command details name.
TEST_F(HarroxTest, SendArgumentsAndTheWriteBackCopy) {
  OpenBoard(kAdminQ);
  model().firmware().ClearLog();
  harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, hx::kOpGetVersion);
  EXPECT_EQ(harrox_aq_send_cmd(hw(), &desc, nullptr, 16, nullptr), HARROX_ERR_PARAM);
  u8 data[16] = {};
  EXPECT_EQ(harrox_aq_send_cmd(hw(), &desc, data, 0, nullptr), HARROX_ERR_PARAM);
  EXPECT_TRUE(model().firmware().Log().empty());
  harrox_aq_desc written = {};
  harrox_sq_cd details = {&written};
  harrox_fill_default_descriptor(&desc, hx::kOpGetVersion);
  ASSERT_EQ(harrox_aq_send_cmd(hw(), &desc, nullptr, 0, &details), HARROX_SUCCESS);
  EXPECT_EQ(std::memcmp(&written, &desc, sizeof(desc)), 0);
  EXPECT_EQ(written.opcode, hx::kOpGetVersion);
}

// Bring-up refuses a ring that is already up (the queue keeps working) and
// a zero buffer size of either ring (nothing comes up).
TEST_F(HarroxTest, BringUpRefusals) {
  OpenBoard(kAdminQ);
  EXPECT_EQ(harrox_init_ctrlq(hw(), HARROX_CTL_Q_ADMIN), HARROX_ERR_NOT_READY);
  harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, hx::kOpGetVersion);
  EXPECT_EQ(harrox_aq_send_cmd(hw(), &desc, nullptr, 0, nullptr), HARROX_SUCCESS);
  harrox_shutdown_ctrlq(hw(), HARROX_CTL_Q_ADMIN);
  for (u16* size : {&hw()->aq.sq_buf_size, &hw()->aq.rq_buf_size}) {
    const u16 kept = *size;
    *size = 0;
    EXPECT_EQ(harrox_init_ctrlq(hw(), HARROX_CTL_Q_ADMIN), HARROX_ERR_CFG);
    EXPECT_EQ(hw()->aq.sq.count, 0);
    *size = kept;
  }
  EXPECT_EQ(harrox_init_ctrlq(hw(), HARROX_CTL_Q_ADMIN), HARROX_SUCCESS);
}

// The driver version: the version bytes, the firmware reads the buffer
// (flag 0x0400), and the text ends at a 0 or at a byte of 128 or more.
TEST_F(HarroxTest, DriverVersionText) {
  OpenBoard(kAdminQ);
  const struct {
    std::vector<u8> text;
    size_t sent;
  } cases[] = {{{'A', 'B', 0x80, 'C', 'D'}, 2}, {{'A', 'B', 'C', 0x7F, 'D'}, 5},
               {{'X', 'Y', 0, 'Z'}, 2}};
  for (const auto& c : cases) {
    harrox_driver_version dv = {1, 2, 3, 4, {}};
    std::copy(c.text.begin(), c.text.end(), dv.driver_string);
    model().firmware().ClearLog();
    ASSERT_EQ(harrox_aq_send_driver_version(hw(), &dv, nullptr), HARROX_SUCCESS);
    const auto sent = Commands(hx::kOpDriverVersion);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].desc.flags() & 0x0400, 0x0400);
    EXPECT_EQ(sent[0].desc.Get8(16), 1);
    EXPECT_EQ(sent[0].desc.Get8(19), 4);
    EXPECT_EQ(sent[0].buffer.size(), c.sent);
  }
}

// A received message shorter than the caller's buffer is followed by zeros
// up to the buffer's size.
TEST_F(HarroxTest, ReceivedMessageIsFollowedByZeros) {
  OpenBoard(kAdminQ);
  sim::aq::Event event;
  event.desc.set_opcode(0x0601);
  event.message = {1, 2, 3};
  model().firmware().PostEvent(0, 0, event);
  u8 desc[32] = {};
  std::vector<u8> buffer(64, 0xEE);
  u32 pending = 7;
  ASSERT_EQ(NalReceiveAdminQCmd(handle(), desc, 32, buffer.data(), 64, &pending), NAL_SUCCESS);
  EXPECT_EQ(buffer[2], 3);
  for (size_t i = 3; i < buffer.size(); i++) EXPECT_EQ(buffer[i], 0) << "byte " << i;
  EXPECT_EQ(pending, 0u);
}

// A zero-flags open keeps bits 0-2 of the PF id register only.
TEST_F(HarroxTest, PfIdIsTheRegistersLowThreeBits) {
  StartMachine(nlohmann::json::object());
  regs().Poke(hx::kPfId, 0x1D);
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  EXPECT_EQ(hw()->pf_id, 5);
}

// The pointer words are exactly the 37 of the layout.
TEST_F(HarroxTest, PointerWordsAreExactlyTheLayouts) {
  OpenBoard(kAdminQ | kEeprom);
  const std::vector<u32> pointers = {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                                     0x0E, 0x0F, 0x16, 0x17, 0x27, 0x28, 0x2F, 0x30, 0x31, 0x37,
                                     0x38, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x40, 0x41, 0x42, 0x44,
                                     0x46, 0x48, 0x49, 0x4B, 0x4D, 0x4E, 0x50};
  for (u32 word = 0; word < 0x80; word++) {
    const bool pointer = std::find(pointers.begin(), pointers.end(), word) != pointers.end();
    EXPECT_EQ(_NalHarroxIsShadowRamPointerWord(handle(), word) != FALSE, pointer) << std::hex << word;
  }
}

}  // namespace harrox_review_test
