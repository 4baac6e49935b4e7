// Shadow-RAM and preserved-field cases a read of the code beside its rules
// found untested: the ownership's access kind and its nesting, the image
// bounds of the bank and word readers, the completion event's 24-bit
// offset, return value and reset kind, and the ETrack of the valid bank in
// recovery mode.
#include <gtest/gtest.h>

#include <vector>

#include "harro_eeprom_bed.h"

namespace harro_eeprom_review_test {
namespace {

using harroeeprom::HarroEeprom;
namespace h = sim::harro;

class HarroEepromReview : public HarroEeprom {
 protected:
  // The access word (bytes 18-19) of the resource requests since the last
  // call.
  std::vector<u16> Requests() {
    std::vector<u16> access;
    for (const auto& c : TakeLog()) {
      if (c.desc.opcode() == harroeeprom::kOpRequest) access.push_back(c.desc.Get16(18));
    }
    return access;
  }
  // A completion event of an update as the firmware posts it.
  void PostUpdateEvent(u16 module, u32 offset, u16 length, u8 flags, u16 retval) {
    sim::aq::Event event;
    event.desc.set_opcode(0x0703);
    event.desc.Set16(16, static_cast<uint16_t>(offset));
    event.desc.Set8(18, static_cast<uint8_t>(offset >> 16));
    event.desc.Set8(19, flags);
    event.desc.Set16(20, module);
    event.desc.Set16(22, length);
    event.desc.set_retval(retval);
    firmware().PostEvent(0, h::kSetAdmin, std::move(event));
  }
};

TEST_F(HarroEepromReview, OwnershipAsksTheAccessKindOnceWhileHeld) {
  Start();
  ASSERT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Requests(), std::vector<u16>{2}) << "write access";
  // The module's own check (the public operation may stop a nested call
  // before it).
  ASSERT_EQ(_NalHarroAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  EXPECT_TRUE(Requests().empty()) << "held: no second request";
  ASSERT_EQ(NalReleaseFlashOwnership(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalAcquireFlashOwnership(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Requests(), std::vector<u16>{1}) << "read access";
  ASSERT_EQ(NalReleaseFlashOwnership(handle()), NAL_SUCCESS);
}

TEST_F(HarroEepromReview, ImageReadersStayInsideTheImage) {
  Start();
  // Exactly one bank: no second control word to look at.
  std::vector<u8> image(h::kNvmBankBytes, 0);
  image[0] = 0x40;
  u32 bank = 7;
  EXPECT_EQ(_NalHarroGetShadowRamValidBankOffsetFromImage(handle(), image.data(),
                                                          static_cast<u32>(image.size()), &bank),
            NAL_INVALID_PARAMETER);
  image.push_back(0x00);
  ASSERT_EQ(_NalHarroGetShadowRamValidBankOffsetFromImage(handle(), image.data(),
                                                          static_cast<u32>(image.size()), &bank),
            NAL_SUCCESS);
  EXPECT_EQ(bank, 0u);

  std::vector<u16> words = {1, 2, 3, 4};
  u16 value = 0;
  EXPECT_EQ(_NalHarroReadNvmWord(handle(), 4, &value, words.data(), 4), NAL_EEPROM_BAD_INDEX);
  ASSERT_EQ(_NalHarroReadNvmWord(handle(), 3, &value, words.data(), 4), NAL_SUCCESS);
  EXPECT_EQ(value, 4);
}

TEST_F(HarroEepromReview, ASubmoduleMustEndInsideThePfaBuffer) {
  Start();
  // {length, type, length 3, data...}: the data needs words 3-5.
  std::vector<u16> pfa = {6, NAL_HARRO_PFA_LAN_MAC, 3, 0xAAAA, 0xBBBB, 0xCCCC};
  u16 offset = 0;
  ASSERT_EQ(_NalHarroFindPfaSubmoduleOffsetInBuffer(handle(), NAL_HARRO_PFA_LAN_MAC, pfa.data(), 6,
                                                    &offset),
            NAL_SUCCESS);
  EXPECT_EQ(offset, 3);
  EXPECT_EQ(_NalHarroFindPfaSubmoduleOffsetInBuffer(handle(), NAL_HARRO_PFA_LAN_MAC, pfa.data(), 5,
                                                    &offset),
            NAL_EEPROM_BAD_IMAGE)
      << "one word short";
}

TEST_F(HarroEepromReview, PfaOfAnImageBufferWithoutLengthOrWithATruncatedLastType) {
  Start();
  std::vector<u16> image(0x200, 0);
  image[NAL_HARRO_SR_PFA_POINTER] = 0x100;
  image[0x100] = 0;  // no PFA length
  u16 words = 0xEEEE;
  EXPECT_EQ(_NalHarroReadPfaModule(handle(), image.data(), 0x200, &words, nullptr),
            NAL_EEPROM_BAD_IMAGE);
  // Length 4: one empty submodule of type 0x10F (words 1-2), then a type
  // word at 3 whose length word would lie beyond the PFA.
  image[0x100] = 4;
  image[0x101] = NAL_HARRO_PFA_LAN_MAC;
  image[0x102] = 0;
  image[0x103] = 0x110;
  u32 count = 0;
  u32 types[4] = {};
  ASSERT_EQ(_NalHarroGetPfaSubmoduleList(handle(), image.data(), 0x200, &count, types),
            NAL_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(types[0], u32{NAL_HARRO_PFA_LAN_MAC});
}

TEST_F(HarroEepromReview, UpdateCompletionMatchesTheWholeOffsetAndTakesItsResult) {
  Start();
  u8 nvm_pointer = 0;
  ASSERT_EQ(NalGetFlashModulePointerOffset(handle(), 14, &nvm_pointer), NAL_SUCCESS);
  struct Case {
    const char* name;
    u16 module;
    u32 offset;
    u8 flags;
    u16 retval;
    NAL_STATUS result;
    u32 reset;  // what the wait leaves in the output (preset 7)
  };
  const Case cases[] = {
      {"an offset above 64 KB", 0x44, 0x012340, 0, 0, NAL_SUCCESS, 7},
      {"a firmware refusal in the event", 0x44, 0x000100, 0, 1, NAL_AQ_COMMAND_FAILED, 7},
      {"the NVM module's reset kind", nvm_pointer, 0x000200, 1, 0, NAL_SUCCESS, 1},
      {"no reset kind for another module", 0x44, 0x000300, 1, 0, NAL_SUCCESS, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An event of another write first: it does not end the wait.
    PostUpdateEvent(c.module, c.offset ^ 0x010000, 2, 0, 0);
    PostUpdateEvent(c.module, c.offset, 2, c.flags, c.retval);
    u32 reset = 7;
    EXPECT_EQ(_NalHarroWaitForNvmUpdateCompletion(handle(), static_cast<u8>(c.module), c.offset, 2,
                                                  &reset),
              c.result);
    EXPECT_EQ(reset, c.reset);
  }
}

TEST_F(HarroEepromReview, RecoveryModeReadsTheETrackOfTheValidBank) {
  h::NvmImage image = harroeeprom::Image();
  image.bank = 1;
  image.words[0x2D] = 0x5678;
  image.words[0x2E] = 0x1234;
  Start(image);
  EnterRecoveryMode();
  u32 etrack = 0;
  ASSERT_EQ(NalReadETrackId(handle(), &etrack), NAL_SUCCESS);
  EXPECT_EQ(etrack, 0x12345678u) << "from bank 1 of the raw flash";
}

}  // namespace
}  // namespace harro_eeprom_review_test
