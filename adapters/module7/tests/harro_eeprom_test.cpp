// The Harro module's shadow RAM against the device model: the ownership
// bracket and its nesting, the valid bank, word and buffer bounds, read-only
// words, the checksum with its commit and the commit's fallback, the
// activation command byte, the completion wait, ETrack, the version text
// and the pointer words.
#include "harro_eeprom_bed.h"

namespace harro_eeprom_test {
namespace {

using harroeeprom::HarroEeprom;
using harroeeprom::kOpRelease;
using harroeeprom::kOpRequest;
namespace h = sim::harro;

constexpr u16 kOpUpdate = 0x0703, kOpActivate = 0x0707;

// ---- Ownership ----

// An operation takes and gives back the NVM resource once; an ownership
// the caller holds is left held through any number of nested operations
// and given back once by the caller; blank flash needs none.
TEST_F(HarroEeprom, OwnershipNestsAndIsGivenBackOnce) {
  Start();
  u16 value = 0;
  ASSERT_EQ(NalReadShadowRam16(handle(), 0x18, &value), NAL_SUCCESS);
  EXPECT_EQ(Count(kOpRequest), 1u);
  EXPECT_EQ(Count(kOpRelease), 1u);
  EXPECT_EQ(hw()->flash_owned, 0);

  ASSERT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(hw()->flash_owned, 1);
  u16 buffer[4] = {};
  ASSERT_EQ(NalReadShadowRam16(handle(), 0x18, &value), NAL_SUCCESS);
  ASSERT_EQ(NalReadShadowRamBuffer16(handle(), 0x10, 4, buffer), NAL_SUCCESS);
  ASSERT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalReadShadowRam16(handle(), 0x19, &value), NAL_SUCCESS);
  EXPECT_EQ(hw()->flash_owned, 1) << "the caller's ownership survives the nested operations";
  ASSERT_EQ(NalReleaseFlashOwnership(handle()), NAL_SUCCESS);
  const auto log = TakeLog();
  unsigned requests = 0, releases = 0;
  for (const auto& c : log) {
    requests += c.desc.opcode() == kOpRequest;
    releases += c.desc.opcode() == kOpRelease;
  }
  EXPECT_EQ(requests, releases) << "every NVM resource taken is given back exactly once";
  EXPECT_EQ(log.back().desc.opcode(), kOpRelease);
  EXPECT_EQ(hw()->tools_aq_count, 0u);

  // Blank flash: no ownership commands at all.
  hw()->blank_flash_mode = 1;
  hw()->nvm.blank_nvm_mode = 1;
  NalSetDebugPrintMask(0x80000);
  naltest::TakeDebugText();
  EXPECT_EQ(_NalHarroAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(_NalHarroReleaseFlashOwnership(handle()), NAL_SUCCESS);
  EXPECT_NE(naltest::TakeDebugText().find(
                "Blank flash mode detected - flash ownership is not required\n"),
            std::string::npos);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(_NalHarroAcquireFlashOwnership(nullptr, TRUE), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_NalHarroReleaseFlashOwnership(nullptr), NAL_INVALID_ADAPTER_HANDLE);
}

// A refused resource request: return code 1 is the busy status, others an
// admin-queue failure; the held flag stays clear and the Tools queue is
// given back.
TEST_F(HarroEeprom, OwnershipRefusalsMapTheReturnCode) {
  struct Case {
    u16 rc;
    NAL_STATUS expected;
  };
  for (const Case c : {Case{1, NAL_RESOURCE_BUSY}, Case{3, NAL_AQ_COMMAND_FAILED}}) {
    SCOPED_TRACE(c.rc);
    Start();
    ArmAnswer(kOpRequest, c.rc, 0xFFFFFFFF);  // every retry refused too
    EXPECT_EQ(_NalHarroAcquireFlashOwnership(handle(), FALSE), c.expected);
    ArmAnswer(kOpRequest, 0, 0);
    EXPECT_EQ(hw()->flash_owned, 0);
    EXPECT_EQ(hw()->tools_aq_count, 0u);
  }
}

// ---- Valid bank ----

TEST_F(HarroEeprom, ValidBankOverBothControlWords) {
  struct Case {
    u16 bank0, bank1;
    NAL_STATUS status;
    u32 offset;
    const char* text;
  };
  const Case cases[] = {
      {0x0040, 0xFFFF, NAL_SUCCESS, 0, nullptr},
      {0x00FF, 0x0041, NAL_SUCCESS, 0x10000, nullptr},
      {0x0040, 0x0140, NAL_FLASH_BAD_INDEX, 0, "ERROR: both banks marked valid\n"},
      {0x0080, 0x0000, NAL_FLASH_BAD_INDEX, 0, "ERROR: both banks marked not valid\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bank1);
    Start();
    SetControlWords(c.bank0, c.bank1);
    NalSetDebugPrintMask(0x80000);
    naltest::TakeDebugText();
    u32 offset = 0xDEAD;
    EXPECT_EQ(_NalHarroGetShadowRamValidBankOffset(handle(), &offset), c.status);
    if (c.status == NAL_SUCCESS) {
      EXPECT_EQ(offset, c.offset);
    }
    if (c.text != nullptr) {
      EXPECT_NE(naltest::TakeDebugText().find(c.text), std::string::npos);
    }

    // The same rule over an image buffer.
    std::vector<u8> image(0x10002, 0xFF);
    image[0] = static_cast<u8>(c.bank0);
    image[0x10000] = static_cast<u8>(c.bank1);
    offset = 0xDEAD;
    EXPECT_EQ(
        _NalHarroGetShadowRamValidBankOffsetFromImage(handle(), image.data(), 0x10002, &offset),
        c.status);
    if (c.status == NAL_SUCCESS) {
      EXPECT_EQ(offset, c.offset);
    }
  }
  std::vector<u8> image(0x10000, 0x40);
  u32 offset = 0;
  EXPECT_EQ(_NalHarroGetShadowRamValidBankOffsetFromImage(handle(), image.data(), 0x10000, &offset),
            NAL_INVALID_PARAMETER)
      << "an image not longer than one bank";
  EXPECT_EQ(_NalHarroGetShadowRamValidBankOffsetFromImage(handle(), nullptr, 0x20000, &offset),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalHarroGetShadowRamValidBankOffset(handle(), nullptr), NAL_INVALID_PARAMETER);
}

// Blank flash: NVM words come from the valid bank through the flash read
// that is installed (the SPI path), not from the shadow-RAM commands.
TEST_F(HarroEeprom, BlankFlashReadsNvmWordsFromTheValidBank) {
  h::NvmImage image = harroeeprom::Image();
  image.bank = 1;
  image.words[0x18] = 0x2105;
  Start(image);
  hw()->blank_flash_mode = 1;
  InstallFlashReadFromModel();
  u16 value = 0;
  ASSERT_EQ(_NalHarroReadNvmWord(handle(), 0x18, &value, nullptr, 0), NAL_SUCCESS);
  EXPECT_EQ(value, 0x2105);
  EXPECT_EQ(Count(0x0701), 0u) << "no admin-queue read in blank mode";
  u16 words[4] = {1, 2, 3, 4};
  EXPECT_EQ(_NalHarroReadNvmWord(handle(), 3, &value, words, 4), NAL_SUCCESS);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(_NalHarroReadNvmWord(handle(), 4, &value, words, 4), NAL_EEPROM_BAD_INDEX);
}

// ---- Words and buffers ----

TEST_F(HarroEeprom, WordAndBufferBounds) {
  Start();
  const u32 size = hw()->nvm.sr_words;
  u32 reported = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &reported), NAL_SUCCESS);
  EXPECT_EQ(reported, size);
  EXPECT_EQ(adapter()->EepromInfo.SizeInWords, size);
  EXPECT_EQ(adapter()->EepromInfo.Type, 2u);

  u16 value = 0;
  EXPECT_EQ(NalReadShadowRam16(handle(), size, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadShadowRam16(handle(), size - 1, &value), NAL_SUCCESS);
  TakeLog();

  // The write refuses the offset before it takes anything.
  NalSetDebugPrintMask(0x40000);
  naltest::TakeDebugText();
  // (Through the CSR window, where the Tools queue is counted.)
  UseCsrWindow(true);
  EXPECT_EQ(NalWriteShadowRam16(handle(), size, 1), NAL_INVALID_PARAMETER);
  EXPECT_NE(naltest::TakeDebugText().find("ERROR: Incorect word offset \n"), std::string::npos);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
  EXPECT_TRUE(TakeLog().empty());
  UseCsrWindow(false);

  struct Case {
    u32 offset, count;
    bool buffer;
    NAL_STATUS status;
  };
  const Case cases[] = {
      {0, 8, false, NAL_INVALID_PARAMETER},       {0, 0, true, NAL_INVALID_PARAMETER},
      {size, 1, true, NAL_INVALID_PARAMETER},     {0, size + 1, true, NAL_INVALID_PARAMETER},
      {size - 4, 5, true, NAL_INVALID_PARAMETER}, {size - 4, 4, true, NAL_SUCCESS},
      {0x7F0, 0x20, true, NAL_SUCCESS},  // across a sector boundary
  };
  const std::vector<u16> sr = nvm().ShadowRam();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::vector<u16> out(std::max<u32>(c.count, 1), 0x5A5A);
    EXPECT_EQ(_NalHarroReadShadowRamBuffer16(handle(), c.offset, c.count,
                                             c.buffer ? out.data() : nullptr),
              c.status);
    if (c.status == NAL_SUCCESS) {
      EXPECT_EQ(out, std::vector<u16>(sr.begin() + c.offset, sr.begin() + c.offset + c.count));
    }
  }
  EXPECT_EQ(hw()->tools_aq_count, 0u);

  // Without shadow-RAM access at open the size reads 0.
  adapter()->InitFlags = 0;
  EXPECT_EQ(NalGetShadowRamSize(handle(), &reported), NAL_SUCCESS);
  EXPECT_EQ(reported, 0u);
}

// A written word reads back at once, its completion event is awaited, and
// a word the firmware refuses with return code 1 is the read-only status.
TEST_F(HarroEeprom, WordWriteAndTheReadOnlyWord) {
  Start();
  ASSERT_EQ(NalWriteShadowRam16(handle(), 0x120, 0xBEEF), NAL_SUCCESS);
  u16 value = 0;
  ASSERT_EQ(NalReadShadowRam16(handle(), 0x120, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xBEEF);

  model().faults().Set("nvm.read_only_word", 0x121);
  NalSetDebugPrintMask(0x40000);
  naltest::TakeDebugText();
  EXPECT_EQ(NalWriteShadowRam16(handle(), 0x121, 1), NAL_WRITE_RO_WORD_FAILED);
  EXPECT_NE(naltest::TakeDebugText().find("ERROR: Failed to write the Shadow RAM RO word 0x121\n"),
            std::string::npos);
  ArmAnswer(kOpUpdate, 5, 1);
  EXPECT_EQ(NalWriteShadowRam16(handle(), 0x122, 1), NAL_EEPROM_WRITE_FAILED);
  EXPECT_EQ(hw()->flash_owned, 0);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

// Failed firmware reads and a Tools queue that cannot be taken: each
// operation's status, nothing left taken.
TEST_F(HarroEeprom, ReadFailuresAndTheToolsQueue) {
  Start();
  u16 value = 0, buffer[4] = {};
  ArmAnswer(0x0701, 5, 1);
  EXPECT_EQ(NalReadShadowRam16(handle(), 0x18, &value), NAL_EEPROM_READ_FAILED);
  ArmAnswer(0x0701, 5, 1);
  EXPECT_EQ(NalReadShadowRamBuffer16(handle(), 0x18, 4, buffer), NAL_EEPROM_READ_FAILED);
  u8 pba[32] = {};
  u32 size = sizeof(pba);
  ArmAnswer(0x0701, 5, 1);
  EXPECT_EQ(_NalHarroReadPartNumberString(handle(), pba, &size), NAL_EEPROM_READ_FAILED);
  EXPECT_EQ(hw()->flash_owned, 0);
  EXPECT_EQ(hw()->tools_aq_count, 0u);

  // The CSR window held by another tool: the Tools queue cannot be taken.
  UseCsrWindow(true);
  model().faults().Set("csr.foreign_owner", 1);
  TakeLog();
  const NAL_STATUS refused = _NalHarroAcquireToolsAq(handle());
  ASSERT_NE(refused, NAL_SUCCESS);
  EXPECT_EQ(_NalHarroAcquireFlashOwnership(handle(), TRUE), refused);
  EXPECT_EQ(NalReadShadowRam16(handle(), 0x18, &value), refused);
  EXPECT_EQ(NalWriteActivate(handle(), 0), refused);
  EXPECT_EQ(hw()->flash_owned, 0);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
  EXPECT_TRUE(TakeLog().empty());
  model().faults().Set("csr.foreign_owner", 0);
  UseCsrWindow(false);
  EXPECT_EQ(_NalHarroReleaseFlashOwnership(handle()), NAL_SUCCESS) << "not taken: skipped";
}

// The ETrack write stops at its first failure, before the checksum.
TEST_F(HarroEeprom, ETrackWriteStopsAtTheFirstFailure) {
  Start();
  model().faults().Set("nvm.read_only_word", 0x2E);
  TakeLog();
  EXPECT_EQ(NalWriteETrackId(handle(), 0x11112222), NAL_WRITE_RO_WORD_FAILED);
  EXPECT_EQ(nvm().Word(0x2D), 0x2222);
  EXPECT_EQ(Count(0x0706), 0u) << "no checksum update after the failure";
}

// A completion that never comes ends the wait with the admin-queue failure
// once the count is reached; an event of another command does not end it.
TEST_F(HarroEeprom, CompletionWaitIsBounded) {
  Start();
  ArmAnswer(kOpUpdate, 0, 1);  // answered, never handled: no event
  const u64 before = NowNs();
  EXPECT_EQ(NalWriteShadowRam16(handle(), 0x120, 1), NAL_AQ_COMMAND_FAILED);
  EXPECT_GE(NowNs() - before, u64{40} * 1000 * 1000 * 1000) << "at least 40 s virtual";
  EXPECT_EQ(hw()->flash_owned, 0);
}

// The update wait takes only the event of its own write (module, length,
// offset): an earlier write's event does not end it. The NVM module's event
// carries the reset the firmware asks for.
TEST_F(HarroEeprom, UpdateWaitMatchesItsOwnEvent) {
  Start();
  u8 data[2] = {1, 2};
  ASSERT_EQ(harro_aq_update_nvm(hw(), 0, 0x240, 2, data, false, false, 0, nullptr), HARRO_SUCCESS);
  ArmAnswer(kOpUpdate, 0, 1);  // the next write answered without its event
  EXPECT_EQ(NalWriteShadowRam16(handle(), 0x121, 1), NAL_AQ_COMMAND_FAILED);

  for (const bool perst : {false, true}) {
    SCOPED_TRACE(perst);
    Start(harroeeprom::Image(), {{"nvm_update_perst", perst}});
    for (const u8 module : {u8{0x42}, u8{0}}) {
      u8 bytes[4] = {1, 2, 3, 4};
      ASSERT_EQ(harro_aq_update_nvm(hw(), module, 0x10, 4, bytes, false, false, 0, nullptr),
                HARRO_SUCCESS);
      u32 reset = 0xFF;
      ASSERT_EQ(_NalHarroWaitForNvmUpdateCompletion(handle(), module, 0x10, 4, &reset),
                NAL_SUCCESS);
      EXPECT_EQ(reset, module == 0x42 ? u32{perst} : 0xFFu) << "only the NVM module's reset";
    }
  }
}

// Through the CSR Tools-queue window there are no completion events: the
// waits end at once, and the return code the refusals are told by is the
// window's.
TEST_F(HarroEeprom, ThroughTheCsrWindow) {
  Start();
  UseCsrWindow(true);
  ASSERT_EQ(NalWriteShadowRam16(handle(), 0x120, 0xBEEF), NAL_SUCCESS);
  EXPECT_EQ(nvm().Word(0x120), 0xBEEF);
  model().faults().Set("nvm.read_only_word", 0x121);
  EXPECT_EQ(NalWriteShadowRam16(handle(), 0x121, 1), NAL_WRITE_RO_WORD_FAILED);
  NalSetDebugPrintMask(0x80000);
  naltest::TakeDebugText();
  ASSERT_EQ(NalWriteActivate(handle(), 0), NAL_SUCCESS);
  EXPECT_NE(
      naltest::TakeDebugText().find("Tools Q is in CSR, there's no need to wait for completion.\n"),
      std::string::npos);
  EXPECT_EQ(nvm().PendingShadowRamWords(), 0u);
  ArmAnswer(kOpActivate, 17, 1);
  EXPECT_EQ(NalWriteActivate(handle(), 0), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(hw()->flash_owned, 0);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

// ---- Checksum ----

TEST_F(HarroEeprom, ChecksumCalculateVerifyAndUpdate) {
  Start();
  u16 checksum = 0;
  ASSERT_EQ(NalCalculateShadowRamSwChecksum(handle(), &checksum), NAL_SUCCESS);
  EXPECT_EQ(checksum, h::ShadowRamChecksum(nvm().ShadowRam()));
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);

  nvm().SetWord(0x200, static_cast<u16>(nvm().Word(0x200) + 1));
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_FIRMWARE_CHECKSUM_FAILED);
  TakeLog();
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
  // The commit: activation with no module bits, so the flash holds it.
  EXPECT_EQ(h::NvmActivityOf(model()).activate_flags, 0x06);
  EXPECT_EQ(nvm().PendingShadowRamWords(), 0u);
  const auto flash = nvm().FlashBytes(2 * h::kSrChecksumWord, 2);
  EXPECT_EQ(static_cast<u16>(flash[0] | flash[1] << 8), nvm().Word(h::kSrChecksumWord));
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

// Command failures of the checksum operations, each with the bracket
// given back.
TEST_F(HarroEeprom, ChecksumCommandFailures) {
  Start();
  u16 checksum = 0;
  ArmAnswer(0x0701, 5, 1);
  EXPECT_EQ(NalCalculateShadowRamSwChecksum(handle(), &checksum), NAL_EEPROM_ASF_CRC_CALC_FAILED);
  ArmAnswer(0x0706, 5, 1);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_AQ_COMMAND_FAILED);
  ArmAnswer(0x0706, 5, 1);
  EXPECT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_AQ_COMMAND_FAILED);
  // The commit's failure is the update's.
  ArmAnswer(kOpActivate, 2, 1);
  ArmAnswer(kOpUpdate, 5, 1);
  EXPECT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(hw()->flash_owned, 0);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
  unsigned requests = 0, releases = 0;
  for (const auto& c : TakeLog()) {
    requests += c.desc.opcode() == kOpRequest;
    releases += c.desc.opcode() == kOpRelease;
  }
  EXPECT_EQ(requests, releases);
}

// When the activation is refused, the commit rewrites the first LAN address
// word with the last-command flag, which commits the shadow RAM as well.
TEST_F(HarroEeprom, CommitFallsBackToALastCommandWrite) {
  Start();
  ASSERT_EQ(NalWriteShadowRam16(handle(), 0x130, 0x1234), NAL_SUCCESS);
  EXPECT_EQ(nvm().PendingShadowRamWords(), 1u);
  TakeLog();
  ArmAnswer(kOpActivate, 2, 1);
  ASSERT_EQ(_NalHarroDumpShadowRam(handle()), NAL_SUCCESS);
  EXPECT_EQ(nvm().PendingShadowRamWords(), 0u);
  EXPECT_EQ(nvm().FlashBytes(2 * 0x130, 2), (std::vector<uint8_t>{0x34, 0x12}));
  const u32 lan = harroeeprom::DataWordOf(harroeeprom::Image(), NAL_HARRO_PFA_LAN_MAC);
  bool rewrote = false;
  for (const auto& c : TakeLog()) {
    if (c.desc.opcode() != kOpUpdate) continue;
    EXPECT_EQ(c.desc.Get16(16), 2 * lan);
    EXPECT_EQ(c.desc.Get8(19) & 1, 1) << "the last-command flag";
    rewrote = true;
  }
  EXPECT_TRUE(rewrote);

  // Neither path works: the rewrite's failure is reported.
  ArmAnswer(kOpActivate, 2, 1);
  ArmAnswer(kOpUpdate, 5, 1);
  EXPECT_EQ(_NalHarroDumpShadowRam(handle()), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(hw()->flash_owned, 0);
}

// ---- Activation ----

TEST_F(HarroEeprom, ActivationFlagsGiveTheCommandByte) {
  struct Case {
    u32 flags;
    u8 byte;
  };
  const Case cases[] = {
      {0, 0x06},      {0x200, 0x00},  {0x80, 0x02},    {0x280, 0x00},
      {0x400, 0x04},  {0x480, 0x02},  {0x1000, 0x0E},  {0x2000, 0x16},
      {0x4000, 0x26}, {0x7200, 0x38}, {0x10000, 0x46}, {0x11480, 0x4A},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(_NalHarroActivationCommandByte(c.flags), c.byte);
  }
  for (const Case& c : {cases[0], cases[4], cases[9]}) {
    SCOPED_TRACE(c.flags);
    ASSERT_EQ(NalWriteActivate(handle(), c.flags), NAL_SUCCESS);
    EXPECT_EQ(h::NvmActivityOf(model()).activate_flags, c.byte);
  }
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

// 0x8000 skips the device; firmware without the command (17 or 3) is "not
// implemented" for flags 0 and success otherwise; other codes fail.
TEST_F(HarroEeprom, ActivationSkipsAndRefusals) {
  Start();
  const unsigned activations = h::NvmActivityOf(model()).activations;
  EXPECT_EQ(NalWriteActivate(handle(), 0x8000), NAL_SUCCESS);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(h::NvmActivityOf(model()).activations, activations);
  struct Case {
    u16 rc;
    u32 flags;
    NAL_STATUS status;
  };
  const Case cases[] = {
      {17, 0, NAL_NOT_IMPLEMENTED}, {3, 0, NAL_NOT_IMPLEMENTED},        {17, 0x1000, NAL_SUCCESS},
      {3, 0x80, NAL_SUCCESS},       {2, 0x1000, NAL_AQ_COMMAND_FAILED},
  };
  NalSetDebugPrintMask(0x80000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rc);
    naltest::TakeDebugText();
    ArmAnswer(kOpActivate, c.rc, 1);
    EXPECT_EQ(NalWriteActivate(handle(), c.flags), c.status);
    const std::string text = naltest::TakeDebugText();
    EXPECT_EQ(text.find("ERROR: Activation failed\n") != std::string::npos,
              c.status != NAL_SUCCESS);
    EXPECT_EQ(hw()->flash_owned, 0);
  }
}

// ---- Informational reads ----

TEST_F(HarroEeprom, ETrackVersionTextAndPartNumber) {
  h::NvmImage image = harroeeprom::Image();
  image.words[0x18] = 0x2105;
  image.words[0x29] = 0x1020;
  image.words[0x2D] = 0x5678;
  image.words[0x2E] = 0x1234;
  Start(image);
  u32 etrack = 0;
  ASSERT_EQ(NalReadETrackId(handle(), &etrack), NAL_SUCCESS);
  EXPECT_EQ(etrack, 0x12345678u);
  char text[64] = {};
  ASSERT_EQ(NalGetNvmVersionString(handle(), text), NAL_SUCCESS);
  EXPECT_STREQ(text, "2.05 MAP1.20");

  ASSERT_EQ(NalWriteETrackId(handle(), 0x8000ABCD), NAL_SUCCESS);
  EXPECT_EQ(nvm().Word(0x2D), 0xABCD);
  EXPECT_EQ(nvm().Word(0x2E), 0x8000);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS) << "the checksum follows";
  EXPECT_EQ(nvm().PendingShadowRamWords(), 0u) << "and is committed";

  // From an image buffer, whatever the device holds.
  std::vector<u16> words(0x30, 0);
  words[0x18] = 0xF0FF;
  words[0x29] = 0x0001;
  ASSERT_EQ(NalGetNvmVersionStringFromImage(handle(), words.data(), 0x30, text), NAL_SUCCESS);
  EXPECT_STREQ(text, "f.ff MAP0.01");
  EXPECT_EQ(NalGetNvmVersionStringFromImage(handle(), words.data(), 0x20, text),
            NAL_EEPROM_BAD_INDEX);

  // In recovery mode the words come from the raw flash of the valid bank,
  // not from the shadow RAM (whose uncommitted words differ here).
  nvm().WriteFlash(2 * 0x18, std::vector<uint8_t>{0x07, 0x30});
  nvm().WriteFlash(2 * 0x2D, std::vector<uint8_t>{0x11, 0x00, 0x22, 0x00});
  ASSERT_EQ(NalWriteShadowRam16(handle(), 0x18, 0x2105), NAL_SUCCESS);
  ASSERT_EQ(NalWriteShadowRam16(handle(), 0x2D, 0x9999), NAL_SUCCESS);
  ASSERT_EQ(NalWriteShadowRam16(handle(), 0x2E, 0x8888), NAL_SUCCESS);
  ASSERT_EQ(NalGetNvmVersionString(handle(), text), NAL_SUCCESS);
  EXPECT_STREQ(text, "2.05 MAP1.20");
  ASSERT_EQ(NalReadETrackId(handle(), &etrack), NAL_SUCCESS);
  EXPECT_EQ(etrack, 0x88889999u);
  EnterRecoveryMode();
  ASSERT_EQ(NalGetNvmVersionString(handle(), text), NAL_SUCCESS);
  EXPECT_STREQ(text, "3.07 MAP1.20");
  ASSERT_EQ(NalReadETrackId(handle(), &etrack), NAL_SUCCESS);
  EXPECT_EQ(etrack, 0x00220011u);

  u8 pba[32] = {};
  u32 size = sizeof(pba);
  ASSERT_EQ(_NalHarroReadPartNumberString(handle(), pba, &size), NAL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(pba), h::kNvmPartNumber);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

// The device's list: 0x132 is one, the netlist pointer 0x46 is not.
TEST_F(HarroEeprom, PointerWords) {
  Start();
  const std::set<u32> pointers = {0x04, 0x05,  0x06, 0x07, 0x08, 0x09, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                                  0x16, 0x132, 0x27, 0x28, 0x2F, 0x30, 0x31, 0x37, 0x38, 0x3A, 0x3B,
                                  0x3C, 0x3D,  0x3E, 0x40, 0x41, 0x42, 0x44, 0x48, 0x4D, 0x4E};
  for (u32 w = 0; w < 0x200; w++) {
    EXPECT_EQ(_NalHarroIsShadowRamPointerWord(handle(), w) != FALSE, pointers.count(w) == 1)
        << std::hex << w;
  }
}

// Mode 4 with blank flash, 1 with debug firmware, else 0.
TEST_F(HarroEeprom, FlashProgrammingMode) {
  Start();
  struct Case {
    u8 blank, debug;
    NAL_FLASH_MODE mode;
  };
  for (const Case c : {Case{0, 0, 0}, Case{0, 1, 1}, Case{1, 0, 4}, Case{1, 1, 4}}) {
    hw()->blank_flash_mode = c.blank;
    hw()->debug_fw_mode = c.debug;
    EXPECT_EQ(_NalHarroGetFlashProgrammingMode(handle()), c.mode);
  }
}

// Raw flash reads through the admin queue: little-endian, the flash form,
// and a read past the flash's end is the flash-read failure.
TEST_F(HarroEeprom, RawFlashReads) {
  Start();
  nvm().WriteFlash(0x123456, std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44});
  u8 b = 0;
  u16 w = 0;
  u32 d = 0;
  ASSERT_EQ(_NalHarroReadFlash8(handle(), 0x123457, &b), NAL_SUCCESS);
  ASSERT_EQ(_NalHarroReadFlash16(handle(), 0x123456, &w), NAL_SUCCESS);
  ASSERT_EQ(_NalHarroReadFlash32(handle(), 0x123456, &d), NAL_SUCCESS);
  EXPECT_EQ(b, 0x22);
  EXPECT_EQ(w, 0x2211);
  EXPECT_EQ(d, 0x44332211u);
  for (const auto& c : TakeLog()) {
    if (c.desc.opcode() == 0x0701) {
      EXPECT_EQ(c.desc.Get8(19), 0x81) << "flash form, last command";
    }
  }
  EXPECT_EQ(_NalHarroReadFlash32(handle(), nvm().flash_bytes() - 2, &d), NAL_FLASH_READ_FAILED);
  EXPECT_EQ(hw()->flash_owned, 0);
}

}  // namespace
}  // namespace harro_eeprom_test

namespace harro_eeprom_open_test {
namespace {

namespace h = sim::harro;

// Through the real open and the installer: the NVM operations answer on
// an adapter opened with shadow-RAM access.
class HarroEepromOpen : public naltest::FamilyAdapterTest<harrofamily::Traits> {};

TEST_F(HarroEepromOpen, OperationsAnswerThroughTheOpen) {
  StartMachine(nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}});
  ASSERT_TRUE(started());
  ASSERT_EQ(Open(NAL_HARRO_INIT_EEPROM), NAL_SUCCESS);
  h::Nvm& nvm = h::NvmOf(model());
  u32 size = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, nvm.words());
  u16 value = 0;
  ASSERT_EQ(NalReadShadowRam16(handle(), 0x40, &value), NAL_SUCCESS);
  EXPECT_EQ(value, nvm.Word(0x40));
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalWriteShadowRam16(handle(), 0x300, 0x4321), NAL_SUCCESS);
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(nvm.PendingShadowRamWords(), 0u);
  char text[64] = {};
  EXPECT_EQ(NalGetNvmVersionString(handle(), text), NAL_SUCCESS);
  EXPECT_EQ(NalGetFlashProgrammingMode(handle()), NAL_FLASH_MODE_DIRECT);
}

}  // namespace
}  // namespace harro_eeprom_open_test
