// The FenraB layout change on the model: the transition firmware's flash
// rearrangement (its event, its retries and its give-up) and the switch of
// the NVM bank that module 14 runs from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fenra_flash.h"
#include "fenra_image_builder.h"
#include "fenra_module_fixture.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "sim/models/fenra_flash.h"
#include "sim/models/fenra_platform.h"

namespace {
namespace fenra_transition_test {

using fenramodule::FenraModuleTest;

constexpr u32 kNvmAndFlash = NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_FLASH;
const u16 kFenraB = nalids::FenraDeviceId(3, 0);
constexpr u16 kUpdate = 0x0703;
constexpr u16 kFlatBit = 0x1000;
constexpr u16 kBankBit = 0x0020;

class FenraTransitionTest : public FenraModuleTest {
 protected:
  void StartWithImage(const fenraimg::ImageBuilder& builder) {
    Start(kFenraB, {{"flash_size", builder.options().flash_size}});
    flash().Load(builder.Build());
    ASSERT_TRUE(sim::fenra::MirrorShadowRam(flash(), model().shared().nvm));
    ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
    model().firmware().ClearLog();
  }
  // A structured FenraB board whose firmware is the transition firmware.
  void StartStructuredWithTfw() {
    fenraimg::ImageOptions options;
    options.fenra_b = true;
    StartWithImage(fenraimg::ImageBuilder(options));
    model().faults().Set("nvm.transition_firmware", 1);
  }
  sim::fenra::Flash& flash() { return model().shared().flash; }
  // The rearrangement requests: update commands without a buffer that
  // carry the rearrangement flags.
  size_t Rearrangements() {
    size_t n = 0;
    for (const auto& c : model().firmware().Log()) {
      if (c.desc.opcode() == kUpdate && c.buffer.empty() && (c.desc.Get8(16) & 0x60) != 0) n++;
    }
    return n;
  }
  std::vector<u8> UpdatedPointers() {
    std::vector<u8> out;
    for (const auto& c : model().firmware().Log()) {
      if (c.desc.opcode() == kUpdate && !c.buffer.empty()) out.push_back(c.desc.Get8(17));
    }
    return out;
  }
  size_t Count(u16 opcode) {
    size_t n = 0;
    for (const auto& c : model().firmware().Log()) n += c.desc.opcode() == opcode;
    return n;
  }
  u16 ControlWord() {
    u16 word = 0;
    EXPECT_EQ(NalReadShadowRam16(handle(), 0, &word), NAL_SUCCESS);
    return word;
  }
};

// The rearrangement runs until the firmware's event: the layout is flat
// afterwards and the flash ownership given back.
TEST_F(FenraTransitionTest, RearrangementEndsWithTheFirmwaresEvent) {
  StartStructuredWithTfw();
  ASSERT_EQ(_NalFenraRearrangeFlash(handle(), 0x20), NAL_SUCCESS);
  EXPECT_EQ(Rearrangements(), 1u);
  EXPECT_NE(ControlWord() & kFlatBit, 0);
  EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
}

// A failed rearrangement is tried again, 2 s later, up to three attempts;
// the third failure is the result.
TEST_F(FenraTransitionTest, RearrangementRetriedThreeTimes) {
  struct Case {
    u64 failures;
    size_t attempts;
    bool succeeds;
  };
  for (const Case& c : {Case{1, 2, true}, Case{2, 3, true}, Case{5, 3, false}}) {
    SCOPED_TRACE(c.failures);
    StartStructuredWithTfw();
    model().faults().Set("nvm.rearrange_fails", c.failures);
    NalSetDebugPrintMask(NAL_DEBUG_FLASH);
    naltest::TakeDebugText();
    const u64 start = NowNs();
    const NAL_STATUS status = _NalFenraRearrangeFlash(handle(), 0x20);
    EXPECT_EQ(status == NAL_SUCCESS, c.succeeds) << std::hex << status;
    EXPECT_EQ(Rearrangements(), c.attempts);
    EXPECT_GE(NowNs() - start, (c.attempts - 1) * 2'000'000'000ull) << "2 s between attempts";
    EXPECT_NE(naltest::TakeDebugText().find("Flash rearrangement failed, 2 attempts left."),
              std::string::npos);
    EXPECT_EQ(Count(0x0008), c.attempts) << "the NVM taken for each attempt";
    EXPECT_EQ(Count(0x0009), c.attempts) << "and given back after each";
    EXPECT_EQ((ControlWord() & kFlatBit) != 0, c.succeeds) << "the layout kept on failure";
    EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
    CloseMachine();
  }
}

// Without the transition firmware the request itself is refused: no
// retries, a write failure.
TEST_F(FenraTransitionTest, RearrangementWithoutTheTransitionFirmwareFails) {
  StartStructuredWithTfw();
  model().faults().Set("nvm.transition_firmware", 0);
  EXPECT_EQ(_NalFenraRearrangeFlash(handle(), 0x40), NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(Rearrangements(), 1u);
  EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
}

// The bank switch: a clear bank bit needs nothing; a set one has module 14
// rewritten, and a bit still set afterwards fails the switch.
TEST_F(FenraTransitionTest, BankSwitchRewritesModule14OnlyFromTheWrongBank) {
  fenraimg::ImageOptions options;
  options.flash_size = 0x800000;
  StartWithImage(fenraimg::TransitionToFlatImage(options, kFenraB));
  ASSERT_EQ(ControlWord() & kBankBit, 0);
  EXPECT_EQ(_NalFenraSwitchNvmBank(handle()), NAL_SUCCESS);
  EXPECT_TRUE(UpdatedPointers().empty()) << "nothing written from the right bank";
  model().shared().nvm.SetWord(0, static_cast<u16>(model().shared().nvm.Word(0) | kBankBit));
  EXPECT_EQ(_NalFenraSwitchNvmBank(handle()), NAL_FLASH_WRITE_FAILED)
      << "the bank bit stays set on this board";
  const std::vector<u8> pointers = UpdatedPointers();
  ASSERT_FALSE(pointers.empty());
  EXPECT_EQ(pointers.front(), 0x42) << "module 14 rewritten";
}

// The flat image write: modules 7 and 14 through the firmware, 7 first
// (14 first while a transition runs, whose flag the write clears), with the
// preservation the flags leave (2 full, 1 partial, none) in the update
// commands, and the reset module 14's event asks for as the result.
TEST_F(FenraTransitionTest, FlatWriteOrderPreservationAndResult) {
  fenraimg::ImageOptions options;
  options.flash_size = 0x800000;
  const fenraimg::ImageBuilder builder = fenraimg::TransitionToFlatImage(options, kFenraB);
  std::vector<u8> image = builder.Build();
  const u32 bytes = static_cast<u32>(image.size());
  const u32 none = NAL_FENRA_IMAGE_NO_PRESERVATION | NAL_FENRA_IMAGE_NO_FEATURE_CONFIG |
                   NAL_FENRA_IMAGE_NO_DEVICE_FIELDS;
  struct Case {
    u32 flags;
    bool transition;
    bool power_cycle;
    u8 preservation;  // the update commands' bits 0x06
    std::vector<u8> order;
    NAL_STATUS status;
  } cases[] = {
      {0, false, false, 0x02, {0x44, 0x42}, NAL_REBOOT_NEEDED},
      {NAL_FENRA_IMAGE_NO_PRESERVATION, false, false, 0x06, {0x44, 0x42}, NAL_REBOOT_NEEDED},
      {none, true, false, 0x00, {0x42, 0x44}, NAL_REBOOT_NEEDED},
      {0, false, true, 0x02, {0x44, 0x42}, NAL_POWER_CYCLE_NEEDED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " transition " << c.transition);
    StartWithImage(builder);
    model().faults().Set("nvm.module14_power_cycle", c.power_cycle ? 1 : 0);
    NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(handle());
    record->TransitionFlag = c.transition ? 1 : 0;
    EXPECT_EQ(_NalFenraWriteFlatFlashImage(handle(), image.data(), bytes, c.flags, nullptr),
              c.status);
    EXPECT_EQ(record->TransitionFlag, 0);
    std::vector<u8> order;
    for (const auto& cmd : model().firmware().Log()) {
      if (cmd.desc.opcode() != kUpdate || cmd.buffer.empty()) continue;
      EXPECT_EQ(cmd.desc.Get8(16) & 0x06, c.preservation);
      if (order.empty() || order.back() != cmd.desc.Get8(17)) order.push_back(cmd.desc.Get8(17));
    }
    EXPECT_EQ(order, c.order);
    CloseMachine();
  }
}

// The shared image write of a flat image onto a flat board (a flat update):
// the reset delay is 31 while it runs and given back after; in recovery mode
// nothing is preserved; an image marked for the structured layout switches
// the NVM bank first (progress 5), and a switch that fails ends the write
// before any module is written.
TEST_F(FenraTransitionTest, SharedFlatUpdate) {
  fenraimg::ImageOptions options;
  const struct {
    const char* name;
    bool recovery, marked, wrong_bank;
    NAL_STATUS status;
    u8 preservation;  // the update commands' bits 0x06
    bool progress5;
  } cases[] = {
      {"plain", false, false, false, NAL_REBOOT_NEEDED, 0x02, false},
      {"recovery mode", true, false, false, NAL_REBOOT_NEEDED, 0x00, false},
      {"marked image", false, true, false, NAL_REBOOT_NEEDED, 0x02, true},
      {"marked image, device on the wrong bank", false, true, true, NAL_FLASH_WRITE_FAILED, 0x02,
       false},
      {"unmarked image, device on the wrong bank", false, false, true, NAL_REBOOT_NEEDED, 0x02,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options.transition = false;
    StartWithImage(fenraimg::TransitionToFlatImage(options, kFenraB));
    options.transition = c.marked;
    std::vector<u8> image = fenraimg::TransitionToFlatImage(options, kFenraB).Build();
    if (c.recovery) sim::fenra::PlatformOf(model()).SetFirmwareState(0x0B);
    if (c.wrong_bank) {
      model().shared().nvm.SetWord(0, static_cast<u16>(model().shared().nvm.Word(0) | kBankBit));
    }
    regs().Poke(NAL_FENRA_RESET_DELAY_REGISTER, 7);
    static std::vector<u32> progress;
    progress.clear();
    EXPECT_EQ(NalWriteSharedFlashImageEx(handle(), image.data(), static_cast<u32>(image.size()), 0,
                                         [](u32 percent) { progress.push_back(percent); }),
              c.status);
    EXPECT_EQ(regs().Peek(NAL_FENRA_RESET_DELAY_REGISTER) & 0x3F, 7u) << "the delay given back";
    bool delay31 = false;
    std::vector<u8> written;
    for (const auto& cmd : model().firmware().Log()) {
      delay31 |= cmd.desc.opcode() == FENRA_AQC_OPC_DEBUG_WRITE_REG &&
                 cmd.desc.Get32(20) == NAL_FENRA_RESET_DELAY_REGISTER && cmd.desc.Get32(28) == 31;
      if (cmd.desc.opcode() != kUpdate || cmd.buffer.empty()) continue;
      written.push_back(cmd.desc.Get8(17));
      if (cmd.desc.Get8(17) == 0x44) {
        EXPECT_EQ(cmd.desc.Get8(16) & 0x06, c.preservation);
      }
    }
    EXPECT_TRUE(delay31);
    const bool module7 = std::find(written.begin(), written.end(), 0x44) != written.end();
    EXPECT_EQ(module7, c.status != NAL_FLASH_WRITE_FAILED) << "module 7 written";
    EXPECT_EQ(!progress.empty() && progress.front() == 5, c.progress5);
    CloseMachine();
  }
}

}  // namespace fenra_transition_test
}  // namespace
