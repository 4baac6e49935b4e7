// The Fenra model's flash at the register level: FLASHID, the BAR control
// and its window in BAR 0, the two shadow RAM banks and the update-NVM
// command's commit that switches them.
#include "fenra_flash_rig.h"

namespace fenra_flash_model_test {
namespace {

using namespace fenra_flash_rig;  // NOLINT(google-build-using-namespace): the rig's names

// FLASHID carries the part's id bytes swapped; the BAR control reports the
// exposed bit and the size code of the part; the window sits at 0x400000
// (0x800000 for an 8 MB part or with bits 5:4 = 10b) in a BAR 0 that grows
// to 16 MiB when it may sit that high.
TEST_F(FenraFlashModel, FlashIdBarControlAndWindowPlacement) {
  struct Case {
    uint32_t size;
    uint8_t steer;
    uint16_t id;
    uint32_t code, window;
    uint64_t bar;
  };
  for (const Case& c : {Case{0x200000, 0, 0x461F, 5, 0x400000, 8ull << 20},
                        Case{0x400000, 0, 0x471F, 6, 0x400000, 8ull << 20},
                        Case{0x800000, 0, 0xBB20, 7, 0x800000, 16ull << 20},
                        Case{0x200000, 2, 0x461F, 5, 0x800000, 16ull << 20}}) {
    SCOPED_TRACE(c.size);
    Start({{"flash_size", c.size}, {"flash_steer", c.steer}});
    EXPECT_EQ(Read(fw::kFlashId) & 0xFFFF, c.id);
    const uint32_t control = Read(fw::kFlashBarControl);
    EXPECT_TRUE(control & fw::kFlashBarExposed);
    EXPECT_EQ((control >> 6) & 7, c.code);
    EXPECT_EQ((control >> 4) & 3, c.steer);
    EXPECT_EQ(machine_->DeviceAt(kAt)->bar_spec(0).size, c.bar);
    // The window's first bytes are bank 1's control word (valid).
    EXPECT_EQ(Read(c.window, 2) & 0xC0, 0x40u);
    EXPECT_EQ(Read(c.window + 0x18 * 2, 2), model_->shared().nvm.Word(0x18));
    // Past the part inside a larger window: erased.
    if (c.size < (0x10000u << c.code)) {
      EXPECT_EQ(Read(c.window + c.size), 0xFFFFFFFFu);
    }
  }
}

// A rewritten size code moves and resizes the window: a 2 MB part behind a
// window of code 7 sits at 0x800000; written back to 5 it returns to
// 0x400000. Writes to the window change nothing; a protected flash (bit 3
// clear) has no window and the registers stay where they are.
TEST_F(FenraFlashModel, WindowFollowsTheSizeCodeAndProtectedFlashHidesIt) {
  Start({{"flash_size", 0x800000u}});
  flash().Write(0x300000, std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}.data(), 4);
  const uint32_t control = Read(fw::kFlashBarControl);
  EXPECT_EQ(Read(0x800000 + 0x300000), 0x44332211u);
  Write(fw::kFlashBarControl, (control & ~0x1C0u) | 6u << 6);
  EXPECT_EQ(Read(fw::kFlashBarControl) >> 6 & 7, 6u);
  EXPECT_EQ(Read(0x400000 + 0x300000), 0x44332211u);
  Bar().Write(0x400000 + 0x300000, 4, 0);
  EXPECT_EQ(flash().Byte(0x300000), 0x11) << "window writes are ignored";

  Start({{"flash_exposed", false}});
  EXPECT_FALSE(Read(fw::kFlashBarControl) & fw::kFlashBarExposed);
  EXPECT_EQ(Read(0x400000), 0u) << "no window";
  EXPECT_EQ(Read(0xB6100) >> 5 & 7, 6u) << "registers stay";
}

// The shadow RAM is bank 1 of the flash at build; each commit (update with
// the last-command flag) writes it into the other bank and makes that one
// the valid one, so two commits come back to bank 1. Updates without the
// flag change the shadow RAM only.
TEST_F(FenraFlashModel, CommitsSwitchTheValidBank) {
  for (uint16_t device : {kFenraA, kFenraB}) {
    Start({{"device_id", device}});
    InitQueue();
    HoldNvmForWrite();
    ASSERT_EQ(flash().ValidBank(), 0);
    const std::vector<uint16_t> image = model_->shared().nvm.Image();
    EXPECT_EQ(flash().BankWords(0, 0x40), std::vector<uint16_t>(image.begin(), image.begin() + 0x40));

    EXPECT_EQ(UpdateShadowRam(0x900, {0x1234, 0x5678}, false).retval(), 0);
    EXPECT_EQ(model_->shared().nvm.Word(0x900), 0x1234);
    EXPECT_NE(flash().Word16(2 * 0x900), 0x1234) << "not committed yet";
    ASSERT_EQ(flash().ValidBank(), 0);

    EXPECT_EQ(UpdateShadowRam(0x902, {0x9ABC}, true).retval(), 0);
    EXPECT_EQ(flash().ValidBank(), 1);
    EXPECT_EQ(flash().Word16(fw::kBankOffset[1] + 2 * 0x900), 0x1234);
    EXPECT_EQ(flash().Word16(fw::kBankOffset[1] + 2 * 0x902), 0x9ABC);
    EXPECT_EQ(flash().Word16(0) & 0xC0, 0x80) << "bank 1 no longer valid";

    EXPECT_EQ(UpdateShadowRam(0x903, {0x0F0F}, true).retval(), 0);
    EXPECT_EQ(flash().ValidBank(), 0);
    EXPECT_EQ(flash().Word16(2 * 0x900), 0x1234) << "bank 1 carries every change";
    EXPECT_EQ(flash().Word16(2 * 0x903), 0x0F0F);
  }
}

// A shadow RAM piece must lie inside one 4 KB sector; a piece over a
// read-only word is refused with return code 1 and changes nothing.
TEST_F(FenraFlashModel, UpdateRefusesPiecesOverASectorAndReadOnlyWords) {
  Start();
  InitQueue();
  HoldNvmForWrite();
  const uint16_t before = model_->shared().nvm.Word(0x7FF);
  EXPECT_EQ(UpdateShadowRam(0x7FF, {1, 2}, false).retval(), sim::aq::kRetInvalid) << "crosses 0x1000";
  EXPECT_EQ(model_->shared().nvm.Word(0x7FF), before);
  EXPECT_EQ(UpdateShadowRam(0x800, std::vector<uint16_t>(2048, 7), false).retval(), 0) << "one sector";

  model_->faults().Set("nvm.read_only_word", 0x30);
  EXPECT_EQ(UpdateShadowRam(0x2F, {0xAAAA, 0xBBBB}, true).retval(), 1);
  EXPECT_NE(model_->shared().nvm.Word(0x2F), 0xAAAA);
  EXPECT_EQ(flash().ValidBank(), 0) << "nothing committed";
  EXPECT_EQ(UpdateShadowRam(0x31, {0xCCCC}, false).retval(), 0);
}

// SRCTL with the write bit writes SRDATA's low half into the shadow RAM in
// blank mode, done coming back after the busy time; with a valid NVM the
// firmware owns the shadow RAM and the write changes nothing.
TEST_F(FenraFlashModel, ShadowRamControlWritesOnlyInBlankMode) {
  constexpr uint32_t kSrctl = 0xB6110, kSrdata = 0xB6114;
  constexpr uint32_t kStartWrite = 0x60000000u;
  Start();
  const sim::WaitsOnlyScope frozen;
  const uint16_t before = model_->shared().nvm.Word(0x7FFF);
  Write(kSrdata, 0xA5A5);
  Write(kSrctl, 0x7FFFu << 14 | kStartWrite);
  sim::Clock::Get().SleepForUs(10);
  EXPECT_TRUE(Read(kSrctl) & 0x80000000u);
  EXPECT_EQ(model_->shared().nvm.Word(0x7FFF), before) << "not in blank mode";

  model_->faults().Set("nvm.blank");
  Write(kSrdata, 0x5A5A);
  Write(kSrctl, 0x7FFFu << 14 | kStartWrite);
  EXPECT_FALSE(Read(kSrctl) & 0x80000000u) << "busy";
  sim::Clock::Get().SleepForUs(10);
  EXPECT_TRUE(Read(kSrctl) & 0x80000000u);
  EXPECT_FALSE(Read(kSrctl) & 0x20000000u) << "write bit cleared with done";
  EXPECT_EQ(model_->shared().nvm.Word(0x7FFF), 0x5A5A);
  // A read of the same word (no write bit) gives it back.
  Write(kSrctl, 0x7FFFu << 14 | 0x40000000u);
  sim::Clock::Get().SleepForUs(10);
  EXPECT_EQ(Read(kSrdata) >> 16, 0x5A5Au);
}

// Once a flash image is loaded, the modules other than 0 are the flash
// ranges their pointer words lead to: sector form and word form (in the
// valid bank) read, written and erased there; a missing module or a range
// past the flash is refused. Module 0 at bank 2's offsets is the shadow RAM.
TEST_F(FenraFlashModel, ModulesByPointerWordInALoadedImage) {
  Start({{"flash_size", 0x200000u}});
  InitQueue();
  HoldNvmForWrite();
  std::vector<uint16_t> words = model_->shared().nvm.Image();
  words[0x0B] = 0x8000 | 0x30;  // sector 0x30: 0x30000
  words[0x0C] = 0x0900;         // word form: bank + 0x1200
  words[0x0E] = 0xFFFF;
  words[0x0F] = 0x8000 | 0x1FF;  // the last sector
  words[0x40] = 0xFFFF;          // no provisioning area: updates in place
  std::vector<uint8_t> image(0x200000, 0xFF);
  for (uint32_t i = 0; i < words.size(); i++) {
    image[0x10000 + 2 * i] = static_cast<uint8_t>(words[i]);
    image[0x10000 + 2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  image[0] = 0x80;  // bank 1 invalid: bank 2 is the valid one
  for (uint32_t i = 0; i < 16; i++) image[0x30000 + i] = static_cast<uint8_t>(0xA0 + i);
  flash().Load(image);
  ASSERT_TRUE(sim::fenra::MirrorShadowRam(flash(), model_->shared().nvm));
  ASSERT_EQ(flash().ValidBank(), 1);

  ASSERT_EQ(Nvm(0x0701, 0x0B, 4, std::vector<uint8_t>(4)).retval(), 0);
  EXPECT_EQ(reply_, (std::vector<uint8_t>{0xA4, 0xA5, 0xA6, 0xA7}));
  ASSERT_EQ(Nvm(0x0701, 0x0C, 0, std::vector<uint8_t>(2)).retval(), 0);
  EXPECT_EQ(reply_[0] | reply_[1] << 8, words[0x900]) << "word form: inside the valid bank";
  EXPECT_EQ(Nvm(0x0701, 0x0E, 0, std::vector<uint8_t>(2)).retval(), sim::aq::kRetInvalid);
  EXPECT_EQ(Nvm(0x0701, 0x0F, 0xFFE, std::vector<uint8_t>(4)).retval(), sim::aq::kRetInvalid)
      << "past the flash";
  ASSERT_EQ(Nvm(0x0701, 0, 0x10000 + 2 * 0x18, std::vector<uint8_t>(2)).retval(), 0);
  EXPECT_EQ(reply_[0] | reply_[1] << 8, words[0x18]) << "module 0 by flat offset in bank 2";

  EXPECT_EQ(Nvm(0x0703, 0x0B, 0x1000, {1, 2, 3}).retval(), 0);
  EXPECT_EQ(flash().Byte(0x31000), 1);
  EXPECT_EQ(flash().Byte(0x31002), 3);
  EXPECT_EQ(Nvm(0x0702, 0x0B, 0, std::vector<uint8_t>(8)).retval(), 0);
  EXPECT_EQ(flash().Byte(0x30007), 0xFF);
  EXPECT_EQ(flash().Byte(0x30008), 0xA8) << "only the range asked";
}

// 0x0707 takes the minimal security revisions of modules 7 and 20 from
// their signature headers (module 20's at its start, module 7's at its
// end) into words 0x64-0x67; a module without a pointer keeps its words;
// the NVM must be held for writing. 0x0720 answers 3 (not supported)
// unless the board's firmware runs it.
TEST_F(FenraFlashModel, MinimalSecurityRevisionFromTheRunningModules) {
  Start();
  InitQueue();
  std::vector<uint16_t> words = model_->shared().nvm.Image();
  words[0x03] = words[0x04] = 0xFFFF;
  words[0x0B] = 0x8000 | 0x30;   // module 20 at 0x30000
  words[0x05] = 0x8000 | 0x100;  // module 7 at 0x100000, 0x122000 bytes
  words[0x60] = 0x1111;
  std::vector<uint8_t> image(0x400000, 0xFF);
  for (uint32_t i = 0; i < words.size(); i++) {
    image[2 * i] = static_cast<uint8_t>(words[i]);
    image[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  auto put32 = [&](uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0x30000 + 40, 0x00030002);
  put32(0x100000 + 0x122000 - 660 + 40, 0x00050004);
  flash().Load(image);
  ASSERT_TRUE(sim::fenra::MirrorShadowRam(flash(), model_->shared().nvm));

  EXPECT_EQ(Send(Command(0x0707)).retval(), 1) << "NVM not held";
  EXPECT_EQ(model_->shared().nvm.Word(0x66), words[0x66]);
  HoldNvmForWrite();
  EXPECT_EQ(Send(Command(0x0707)).retval(), 0);
  const sim::fenra::Nvm& nvm = model_->shared().nvm;
  EXPECT_EQ(nvm.Word(0x64), 0x0004);
  EXPECT_EQ(nvm.Word(0x65), 0x0005);
  EXPECT_EQ(nvm.Word(0x66), 0x0002);
  EXPECT_EQ(nvm.Word(0x67), 0x0003);
  EXPECT_EQ(nvm.Word(0x60), 0x1111) << "module 1 missing";
  EXPECT_EQ(Send(Command(0x0720)).retval(), 3) << "not supported by default";
  Start({{"oem_post_update", true}});
  InitQueue();
  EXPECT_EQ(Send(Command(0x0720)).retval(), 0);
}

// GLNVM_FLA's SPI pins reach the flash part only while the access request
// is granted: a bit-banged JEDEC id read gives the part's id; with the
// grant withheld the pins do not move and data in stays low.
TEST_F(FenraFlashModel, BitBangedSpiNeedsTheGrant) {
  constexpr uint32_t kFla = 0xB6108, kClock = 1, kCs = 2, kDo = 4, kDi = 8, kRequest = 0x10, kGrant = 0x20;
  auto jedec = [&]() {
    std::vector<uint8_t> id;
    Write(kFla, kRequest | kCs);
    Write(kFla, kRequest);  // select
    for (int bit = 7; bit >= 0; bit--) {
      const uint32_t d = (0x9F >> bit) & 1 ? kDo : 0;
      Write(kFla, kRequest | d);
      Write(kFla, kRequest | d | kClock);
    }
    for (int byte = 0; byte < 3; byte++) {
      uint8_t v = 0;
      for (int bit = 0; bit < 8; bit++) {
        Write(kFla, kRequest);
        v = static_cast<uint8_t>(v << 1 | ((Read(kFla) & kDi) ? 1 : 0));
        Write(kFla, kRequest | kClock);
      }
      id.push_back(v);
    }
    Write(kFla, kRequest | kCs);
    Write(kFla, 0);
    return id;
  };
  Start({{"flash_size", 0x200000u}});
  EXPECT_FALSE(Read(kFla) & kGrant);
  Write(kFla, kRequest | kCs);
  EXPECT_TRUE(Read(kFla) & kGrant);
  EXPECT_EQ(jedec(), (std::vector<uint8_t>{0x1F, 0x46, 0x15}));
  model_->faults().Set("flash.grant_withheld");
  Write(kFla, kRequest | kCs);
  EXPECT_FALSE(Read(kFla) & kGrant);
  EXPECT_EQ(jedec(), (std::vector<uint8_t>{0, 0, 0}));
}

// GLNVM_FLA erases one 4 KB sector ((sector << 18) | bit 29) or the whole
// flash (bit 31), busy (bit 30) in virtual time until done; an erase that
// never ends stays busy and erases nothing.
TEST_F(FenraFlashModel, SectorAndWholeFlashEraseThroughTheControlRegister) {
  constexpr uint32_t kFla = 0xB6108, kBusy = 1u << 30;
  Start({{"flash_size", 0x200000u}});
  const sim::WaitsOnlyScope frozen;
  const std::vector<uint8_t> zeros(0x3000, 0);
  flash().Write(0x40000, zeros.data(), 0x3000);
  Write(kFla, 0x41u << 18 | 1u << 29);
  EXPECT_TRUE(Read(kFla) & kBusy);
  EXPECT_EQ(flash().Byte(0x41000), 0) << "not before the erase time";
  sim::Clock::Get().SleepForUs(60'000);
  EXPECT_FALSE(Read(kFla) & kBusy);
  EXPECT_EQ(flash().Byte(0x40FFF), 0);
  EXPECT_EQ(flash().Byte(0x41000), 0xFF);
  EXPECT_EQ(flash().Byte(0x41FFF), 0xFF);
  EXPECT_EQ(flash().Byte(0x42000), 0);

  model_->faults().Set("flash.erase_never_ends");
  Write(kFla, 0x40u << 18 | 1u << 29);
  sim::Clock::Get().SleepForUs(1'000'000);
  EXPECT_TRUE(Read(kFla) & kBusy);
  EXPECT_EQ(flash().Byte(0x40000), 0);

  Start({{"flash_size", 0x200000u}});
  Write(kFla, 1u << 31);
  EXPECT_TRUE(Read(kFla) & kBusy);
  sim::Clock::Get().SleepForUs(600'000);
  EXPECT_FALSE(Read(kFla) & kBusy);
  EXPECT_EQ(flash().ValidBank(), -1) << "the banks are gone";
}

// EMP byte writes program one byte (NOR: bits only cleared) with busy then
// done; a write error sets bit 27 and programs nothing; a flash that stays
// busy never reports done.
TEST_F(FenraFlashModel, EmpByteWrites) {
  constexpr uint32_t kCtl = 0xB6120, kData = 0xB6124, kWrite = 0x05000000, kDone = 1u << 31,
                     kBusy = 1u << 30, kError = 1u << 27;
  Start();
  const sim::WaitsOnlyScope frozen;
  EXPECT_EQ(Read(kCtl) & (kDone | kBusy | kError), kDone) << "ready";
  const std::vector<uint8_t> f0{0xF0};
  flash().Write(0x123456, f0.data(), 1);
  Write(kData, 0x3C);
  Write(kCtl, 0x123456 | kWrite);
  EXPECT_EQ(Read(kCtl) & (kDone | kBusy), kBusy);
  sim::Clock::Get().SleepForUs(20);
  EXPECT_EQ(Read(kCtl) & (kDone | kBusy | kError), kDone);
  EXPECT_EQ(flash().Byte(0x123456), 0x30) << "NOR: 0xF0 & 0x3C";

  model_->faults().Set("flash.write_error");
  Write(kData, 0x00);
  Write(kCtl, 0x123456 | kWrite);
  sim::Clock::Get().SleepForUs(20);
  EXPECT_EQ(Read(kCtl) & (kDone | kError), kDone | kError);
  EXPECT_EQ(flash().Byte(0x123456), 0x30);
  model_->faults().Set("flash.write_error", 0);
  model_->faults().Set("flash.stays_busy");
  Write(kCtl, 0x123456 | kWrite);
  sim::Clock::Get().SleepForUs(1000);
  EXPECT_EQ(Read(kCtl) & (kDone | kBusy), kBusy);
}

// A blank board: an erased flash without a valid bank, the NVM in blank
// mode as GLNVM_FLA bit 6 shows, nothing to mirror.
TEST_F(FenraFlashModel, BlankBoard) {
  Start({{"flash_blank", true}});
  EXPECT_EQ(flash().ValidBank(), -1);
  EXPECT_EQ(flash().Word16(0), 0xFFFF);
  EXPECT_FALSE(Read(0xB6108) & 0x40);
  EXPECT_FALSE(sim::fenra::MirrorShadowRam(flash(), model_->shared().nvm));
  Start();
  EXPECT_TRUE(Read(0xB6108) & 0x40);
}

}  // namespace
}  // namespace fenra_flash_model_test
