// The protected serial flash of AmbriK and AmbriL behind the shadow RAM:
// identification (from the configured NVM, from FLOP, by trial and error),
// FLOP programming, the FLOP words of the checksum update, the erases and
// the AmbriL image write; and the whole-flash erase of AmbriY. Against the
// model's commit (FLOP opcodes that fit the part reprogram a bank) and its
// whole-flash erase.
#include <algorithm>
#include <vector>

#include "ambri_module_flashwin_fixture.h"
#include "nalapi_flash.h"
#include "nalflash.h"
#include "sim/models/ambri_flash.h"
#include "sim/models/ambri_server.h"

namespace ambrimodule {
namespace {

constexpr u32 kFlashRegister = 0x001C;

class AmbriProtectedFlashTest : public AmbriFlashFixture {
 protected:
  // A model of the group with its NVM in the flash; the adapter opened with
  // the flash identified.
  void OpenWith(ambr_mac_type type, nlohmann::json params, u32 flop = 0) {
    params["device_id"] = DeviceIdOf(type);
    params["nvm_flash"] = true;
    Restart(params);
    model().server().SetFlop(flop);
    ASSERT_EQ(Open(kFlashInit), NAL_SUCCESS);
  }
  std::vector<uint8_t>& bytes() { return model().flash().memory(); }
  u16 NvmWord(u32 word) { return model().nvm().words()[word]; }
};

// A flash the pins cannot identify and an NVM that is not valid: the open
// commits each candidate's opcodes in turn, and the one whose commit really
// reprogrammed a bank names the part. None: ID 0xFFFF and size 0.
TEST_F(AmbriProtectedFlashTest, TrialAndErrorFindsEachCandidateByItsOwnRow) {
  struct Case {
    const char* opcodes;
    u16 id;
    u32 size;
    u32 commits;  // commits the shadow RAM received
    u32 flop;     // the last candidate tried
  } const kCases[] = {
      {"sst", 0xBF86, 0x100000, 1, 0x00012060},
      {"pmc", 0x9D86, 0x100000, 2, 0x0005D7C7},
      {"numonyx", 0x2086, 0x100000, 3, 0x0004DB00},
      {"none", 0xFFFF, 0, 3, 0x0004DB00},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.opcodes);
    // The shadow RAM holds one 4 KB bank.
    OpenWith(ambr_AmbriL, {{"flash_protected", true},
                           {"nvm_valid", false},
                           {"flash_opcodes", c.opcodes},
                           {"nvm_words", 2048u}});
    EXPECT_EQ(model().server().flash_commits(), c.commits);
    EXPECT_EQ(model().server().flop(), c.flop);
    EXPECT_EQ(adapter()->FlashInfo.Part.FlashSize, c.size);
    // The test image went to the shadow RAM, with the model's IDs.
    EXPECT_EQ(NvmWord(0x00), 0x8888);
    EXPECT_EQ(NvmWord(0x0C), nalids::kVendorId);
    EXPECT_EQ(NvmWord(0x0D), DeviceIdOf(ambr_AmbriL));
    EXPECT_EQ(NvmWord(0x47), DeviceIdOf(ambr_AmbriL));
    if (c.id == 0xFFFF) {
      // Nothing reprogrammed a bank: both markers keep the 0 written first.
      EXPECT_EQ(model().flash().bank_commits(), 0u);
      EXPECT_EQ(bytes()[0x46], 0);
      EXPECT_EQ(bytes()[0x1046], 0);
      continue;
    }
    EXPECT_EQ(adapter()->FlashInfo.FlashId, c.id);
    EXPECT_EQ(adapter()->FlashInfo.FlashChipSize, c.size);
    EXPECT_EQ(model().flash().bank_commits(), 1u);
    // The bank the commit wrote holds the image, marker byte 0x46 included.
    EXPECT_EQ(bytes()[0x00], 0x88);
    EXPECT_EQ(bytes()[0x46], 0xFF);
    EXPECT_EQ(bytes()[0x1046], 0);
    EXPECT_EQ(NvmWord(0x12), c.id == 0x2086 ? 0x7E10 : 0x7E14);
  }
}

// A valid NVM is never overwritten by the test image: the part comes from
// FLOP as loaded from the NVM, the size from EECD's size field.
TEST_F(AmbriProtectedFlashTest, ValidNvmIsIdentifiedFromFlopWithoutACommit) {
  struct Case {
    u32 flop;
    u16 id;
  } const kCases[] = {{0x62, 0x1F86}, {0x00012060, 0xBF86}, {0x0005D7C7, 0x9D86}, {0x0004DB00, 0x2086}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    OpenWith(ambr_AmbriL, {{"flash_protected", true}}, c.flop);
    const std::vector<u16> nvm = model().nvm().words();
    const std::vector<uint8_t> flash = bytes();
    u32 size = 0;
    u16 id = 0;
    EXPECT_EQ(_NalAmbriGetConfiguredQuenbyFlashIdAndSize(adapter(), &size, &id), NAL_SUCCESS);
    EXPECT_EQ(id, c.id);
    const u32 field = (NalReadMacRegister32Value(handle(), 0x10) >> 11) & 0xF;
    EXPECT_EQ(size, 128u << field);
    EXPECT_EQ(adapter()->FlashInfo.FlashId, c.id);
    EXPECT_EQ(model().server().flash_commits(), 0u);
    EXPECT_EQ(model().nvm().words(), nvm);
    EXPECT_EQ(bytes(), flash);
  }
}

// A flash shared with the platform is described by FLOP's sector erase
// opcode.
TEST_F(AmbriProtectedFlashTest, SharedFlashFromTheRegisterSet) {
  struct Case {
    u32 flop;
    u16 id;
    NAL_STATUS status;
  } const kCases[] = {
      {0x2060, 0xBF00, NAL_SUCCESS},
      {0xD7C7, 0x9D00, NAL_SUCCESS},
      {0xDB00, 0x2000, NAL_SUCCESS},
      {0x1234, 0, NAL_FLASH_ID_UNKNOWN},
  };
  OpenWith(ambr_AmbriK, {{"flash_protected", true}, {"flash_shared", true}});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.flop);
    adapter()->FlashInfo.FlashId = 0x7777;
    model().server().SetFlop(c.flop);
    EXPECT_EQ(_NalAmbriIdFlashFromRegisterSet(adapter()), c.status);
    if (c.status != NAL_SUCCESS) {
      EXPECT_EQ(adapter()->FlashInfo.FlashId, 0x7777) << "nothing applied";
      continue;
    }
    EXPECT_EQ(adapter()->FlashInfo.FlashId, c.id);
    EXPECT_EQ(adapter()->FlashInfo.FlashChipSize, 0x80000u);
  }
}

// FLOP from the applied part: the not-SST flag, the 4 KB sector flag and
// both opcodes on AmbriK/AmbriL; only the opcodes from AmbriY on.
TEST_F(AmbriProtectedFlashTest, FlopProgrammedFromThePart) {
  struct Case {
    ambr_mac_type type;
    u16 id;
    u32 flop;
  } const kCases[] = {
      {ambr_AmbriL, 0xBF86, 0x00012060},
      {ambr_AmbriL, 0x9D86, 0x0005D7C7},
      {ambr_AmbriK, 0x2086, 0x0004DB00},
      {ambr_AmbriY, 0xBF86, 0x00002060},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.flop);
    OpenWith(c.type, {{"flash_protected", true}});
    u16 id = c.id;
    NAL_FLASH_PART* part = nullptr;
    ASSERT_TRUE(_NalLookupFlashPartById(&id, &part));
    ASSERT_EQ(_NalSetFlashPartInfo(adapter(), part, 0x100000), NAL_SUCCESS);
    EXPECT_EQ(_NalAmbriSetFlashOpcodesInRegisterSet(adapter()), NAL_SUCCESS);
    EXPECT_EQ(NalReadMacRegister32Value(handle(), 0x103C), c.flop);
  }
}

// The checksum update of AmbriL fixes the NVM words that load FLOP to match
// the identified part; other models keep them.
TEST_F(AmbriProtectedFlashTest, ChecksumUpdateFixesTheFlopWords) {
  struct Case {
    ambr_mac_type type;
    u32 flop;  // the configured part
    u16 word11, word12, word15;
  } const kCases[] = {
      // SST (4 KB sectors): opcode 0x20 in the high byte, size bits 01b,
      // FLOP from the NVM, the hardware NVM ID off.
      {ambr_AmbriL, 0x00012060, 0x2011, 0x0084, 0x0000},
      // Numonyx (256-byte sectors): size bits 00b.
      {ambr_AmbriL, 0x0004DB00, 0xDB11, 0x0080, 0x0000},
      // AmbriK: no fix-ups.
      {ambr_AmbriK, 0x00012060, 0x0011, 0x0008, 0x0080},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.flop);
    OpenWith(c.type, {{"flash_protected", true}}, c.flop);
    ASSERT_EQ(NalWriteShadowRam16(handle(), 0x11, 0x0011), NAL_SUCCESS);
    ASSERT_EQ(NalWriteShadowRam16(handle(), 0x12, 0x0008), NAL_SUCCESS);
    ASSERT_EQ(NalWriteShadowRam16(handle(), 0x15, 0x0080), NAL_SUCCESS);
    ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
    EXPECT_EQ(NvmWord(0x11), c.word11);
    EXPECT_EQ(NvmWord(0x12), c.word12);
    EXPECT_EQ(NvmWord(0x15), c.word15);
    EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
  }
}

// The AmbriL image write puts the image above the NVM banks and keeps the
// banks' 8,192 bytes whatever the image holds.
TEST_F(AmbriProtectedFlashTest, AmbriLImageWriteKeepsTheNvmBanks) {
  OpenWith(ambr_AmbriL, {});
  for (u32 i = 0; i < 8192; i++) bytes()[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> banks(bytes().begin(), bytes().begin() + 8192);
  std::vector<u8> image(0x2000, 0x5A);
  ASSERT_EQ(NalWriteFlashImage(handle(), image.data(), static_cast<u32>(image.size()), nullptr),
            NAL_SUCCESS);
  EXPECT_TRUE(std::equal(banks.begin(), banks.end(), bytes().begin()));
  EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes().begin() + 8192));
}

// Images that do not fit above the banks are refused before anything is
// read or allocated, a size near 4 GB included (size + 8192 would wrap).
TEST_F(AmbriProtectedFlashTest, AmbriLImageThatDoesNotFitIsRefused) {
  OpenWith(ambr_AmbriL, {});
  const std::vector<uint8_t> flash = bytes();
  const u32 room = adapter()->FlashInfo.FlashChipSize - 8192;
  u8 byte = 0;
  EXPECT_EQ(_NalAmbriWriteFlashImageAmbriL(handle(), nullptr, 16, nullptr), NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(_NalAmbriWriteFlashImageAmbriL(handle(), &byte, room + 1, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(_NalAmbriWriteFlashImageAmbriL(handle(), &byte, 0xFFFFF000u, nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(bytes(), flash);
}

// The AmbriL erase leaves the NVM banks; the AmbriK erase wipes the whole
// part through the flash access register, but not a shared flash.
TEST_F(AmbriProtectedFlashTest, ErasesOfAmbriKAndAmbriL) {
  OpenWith(ambr_AmbriL, {});
  std::fill(bytes().begin(), bytes().end(), 0x00);
  EXPECT_EQ(NalEraseFlashImage(handle()), NAL_SUCCESS);
  EXPECT_TRUE(std::all_of(bytes().begin(), bytes().begin() + 8192, [](u8 b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(bytes().begin() + 8192, bytes().end(), [](u8 b) { return b == 0xFF; }));

  OpenWith(ambr_AmbriK, {{"flash_protected", true}}, 0x00012060);
  ASSERT_EQ(adapter()->FlashInfo.FlashId, 0xBF86);
  std::fill(bytes().begin(), bytes().end(), 0x00);
  EXPECT_EQ(NalEraseFlashImage(handle()), NAL_SUCCESS);
  EXPECT_EQ(model().flash().whole_erases(), 1u);
  EXPECT_TRUE(std::all_of(bytes().begin(), bytes().end(), [](u8 b) { return b == 0xFF; }));
  EXPECT_EQ(NalReadMacRegister32Value(handle(), 0x10) & 0x30, 0x10u) << "writes disabled after";

  OpenWith(ambr_AmbriK, {{"flash_protected", true}, {"flash_shared", true}}, 0x00012060);
  std::fill(bytes().begin(), bytes().end(), 0x00);
  EXPECT_EQ(_NalAmbriEraseFlashImageAmbriK(handle()), NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(model().flash().whole_erases(), 0u);
  EXPECT_EQ(bytes()[0], 0);
}

// AmbriY: the whole-flash erase waits for the busy bit; one that never
// clears fails after the whole poll bound. EECD is given back either way.
TEST_F(AmbriProtectedFlashTest, AmbriYEraseWaitsForTheBusyBit) {
  for (const bool stuck : {false, true}) {
    SCOPED_TRACE(stuck);
    OpenWith(ambr_AmbriY, {});
    model().faults().Set("flash.whole_erase_never_done", stuck);
    std::fill(bytes().begin(), bytes().end(), 0x00);
    // The flash-write field (bits 4-5, here write enabled) is put back afterwards.
    NalWriteMacRegister32(handle(), 0x10, (NalReadMacRegister32Value(handle(), 0x10) & ~0x30u) | 0x20);
    const u32 eecd = NalReadMacRegister32Value(handle(), 0x10);
    ASSERT_NE(eecd & 0x30, 0u);
    const u64 start = sim::Clock::Get().NowNs();
    EXPECT_EQ(_NalAmbriEraseFlashImageAmbriY(handle()),
              stuck ? NAL_FLASH_WRITE_FAILED : NAL_SUCCESS);
    EXPECT_EQ(model().flash().whole_erases(), 1u);
    EXPECT_EQ(bytes()[0], 0xFF);
    EXPECT_EQ(NalReadMacRegister32Value(handle(), 0x10) & 0x30, eecd & 0x30);
    const u64 waited = sim::Clock::Get().NowNs() - start;
    if (stuck) {
      EXPECT_GE(waited, 100'000'000'000ull) << "100,000 polls 1 ms apart";
    } else {
      EXPECT_LT(waited, 1'000'000'000ull);
      EXPECT_EQ(NalReadMacRegister32Value(handle(), kFlashRegister) & (1u << 30), 0u);
    }
  }
}

}  // namespace
}  // namespace ambrimodule
