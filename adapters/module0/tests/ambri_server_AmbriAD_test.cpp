// AmbriAD and AmbriAE against the Ambri model: the firmware-shared NVM
// (shadow RAM, flash update, checksum), the iNVM reader, word map and
// version, the semaphores, the LED default and the PLL workaround.
#include <gmock/gmock.h>

#include <algorithm>
#include <numeric>

#include "ambri_server_fixture.h"
#include "sim/models/ambri_eee.h"

namespace ambri_server_AmbriAD_test {
namespace {

using ::testing::HasSubstr;
using namespace ambriservertest;

constexpr u16 kAmbriAD = AMBR_DEV_ID(ambr_AmbriAD, 0);
constexpr u16 kAmbriAE = AMBR_DEV_ID(ambr_AmbriAE, 0);

// A word record of the iNVM.
constexpr u32 WordRecord(u32 address, u16 value) {
  // The address sits from bit 9 up and the value fills the top half, so WordRecord(4, 0x1111) is
  // 0x11110800 plus the record type bits. An address must stay below 128, or it would run into the
  // value. The cast comes before the shift because a u16 promotes to signed int, which a value
  // such as 0xFFFF would overflow.
  return AMBR_INVM_RECORD_WORD | address << 9 | static_cast<u32>(value) << 16;
}

class AmbriADTest : public ServerTest {
 protected:
  // The NVM table as the model's set-up fills it (flash: shadow RAM).
  void StartAD(u16 device_id, bool flash, u32 nvm_words = 2048) {
    // The model is told about flash for an AmbriAD alone. For another device id the flash argument
    // decides just which operations are installed below, which is how the AmbriAF fixture uses it.
    nlohmann::json params = {{"nvm_words", nvm_words}};
    if (device_id == kAmbriAD) params["nvm_flash"] = flash;
    Start(device_id, params);
    // A failed ASSERT here leaves StartAD but not the calling test, which would go on with a
    // half-filled hw().
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    // The generic tables go in first, so that the assignments below replace their entries and the
    // entries not named here keep the generic ones.
    ambr_init_nvm_ops_generic(hw());
    ambr_init_phy_ops_generic(hw());
    struct ambr_nvm_info& nvm = hw()->nvm;
    // The size is narrowed to 16 bits. The sizes used here (64, 2048, 8192) fit, while 65536 would
    // become 0.
    nvm.word_size = static_cast<u16>(nvm_words);
    nvm.ops.acquire = ambr_acquire_nvm_AmbriAD;
    nvm.ops.release = ambr_release_nvm_AmbriAD;
    nvm.ops.valid_led_default = ambr_valid_led_default_AmbriAD;
    if (flash) {
      nvm.type = ambr_nvm_flash_hw;
      nvm.ops.read = ambr_read_nvm_srrd_AmbriAD;
      nvm.ops.write = ambr_write_nvm_srwr_AmbriAD;
      nvm.ops.validate = ambr_validate_nvm_checksum_AmbriAD;
      nvm.ops.update = ambr_update_nvm_checksum_AmbriAD;
    } else {
      nvm.type = ambr_nvm_invm;
      nvm.ops.read = ambr_read_invm_AmbriAD;
      // The iNVM table has no working write, validate or update, so tests that write or check sums
      // must start with flash set.
      nvm.ops.write = ambr_null_write_nvm;
      nvm.ops.validate = ambr_null_ops_generic;
      nvm.ops.update = ambr_null_ops_generic;
    }
  }
  // This is a reference to the model's own storage. A test that assigns through it changes the NVM
  // without any register access, so the driver's locks, bounds checks and checksum are not
  // involved.
  std::vector<u16>& words() { return model().nvm().words(); }
  void Invm(const std::vector<u32>& dwords) { server().SetInvm(regs(), dwords); }
  // Adds words 0x00 to 0x3F, the stored checksum word included, and keeps the low 16 bits. A valid
  // image therefore gives exactly AMBR_NVM_SUM. The 0u start value makes the addition unsigned and
  // 32 bits wide, which 64 words cannot overflow.
  u16 Sum() {
    return static_cast<u16>(std::accumulate(words().begin(), words().begin() + 0x40, 0u));
  }
};

TEST_F(AmbriADTest, FlashPresenceFollowsThePart) {
  StartAD(kAmbriAD, true);
  EXPECT_TRUE(ambr_get_flash_presence_AmbriAD(hw()));
}

// The device id is the same as in the test above, so the answer has to come from the part's state
// and not from its id.
TEST_F(AmbriADTest, FlashlessPartsHaveNoFlash) {
  StartAD(kAmbriAD, false);
  EXPECT_FALSE(ambr_get_flash_presence_AmbriAD(hw()));
}

TEST_F(AmbriADTest, AmbriAEHasNoFlash) {
  StartAD(kAmbriAE, false);
  EXPECT_FALSE(ambr_get_flash_presence_AmbriAD(hw()));
}

// ---- iNVM ----

struct WalkCase {
  const char* name;
  std::vector<u32> dwords;
  s32 status;
  // Compared only when status is AMBR_SUCCESS; the failing rows just put 0 here.
  u16 value;
};

// GoogleTest finds this overload by argument lookup and uses it to print the parameter in
// messages. Without it the struct would be shown as raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << c.name;
}

class InvmWalkTest : public AmbriADTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(InvmWalkTest, Word4) {
  const WalkCase& c = GetParam();
  StartAD(kAmbriAE, false);
  Invm(c.dwords);
  u16 value = 0;
  EXPECT_EQ(ambr_read_invm_word_AmbriAD(hw(), 4, &value), c.status);
  if (c.status == AMBR_SUCCESS) {
    EXPECT_EQ(value, c.value);
  }
}

// A first dword with this type takes the one dword after it as its data; the eight-more type below
// takes the next eight. The walk has to step over that data, even where it looks like a word
// record.
constexpr u32 kCsr = AMBR_INVM_RECORD_ONE_MORE;
constexpr u32 kRsa = AMBR_INVM_RECORD_EIGHT_MORE;

// The skipped data holds a decoy for word 4 with the value 0x1111. In the eight-dword case the
// decoy is the second data dword and the real record is dword 9. That data also contains zeros,
// which must not end the walk, whereas a zero in a record position does: in the third row the
// record for word 4 at dword 2 is never reached.
INSTANTIATE_TEST_SUITE_P(
    Records, InvmWalkTest,
    ::testing::Values(WalkCase{"after_csr_record",
                               {kCsr, WordRecord(4, 0x1111), WordRecord(4, 0x2222)},
                               AMBR_SUCCESS,
                               0x2222},
                      WalkCase{
                          "inside_rsa_record_skipped",
                          {kRsa, 0, WordRecord(4, 0x1111), 0, 0, 0, 0, 0, 0, WordRecord(4, 0x3333)},
                          AMBR_SUCCESS,
                          0x3333},
                      WalkCase{"unwritten_ends_the_walk",
                               {WordRecord(5, 1), 0, WordRecord(4, 0x4444)},
                               AMBR_ERR_INVM_VALUE_NOT_FOUND,
                               0},
                      WalkCase{"other_address_only",
                               {WordRecord(3, 1), WordRecord(5, 2)},
                               AMBR_ERR_INVM_VALUE_NOT_FOUND,
                               0}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST_F(AmbriADTest, FlashlessWordMap) {
  StartAD(kAmbriAE, false);
  // Words 0 to 2 need records, since a read that covers them fails when one is absent. The other
  // words of this map come from hw() ids, from built-in defaults, or read as 0xFFFF.
  Invm({WordRecord(0, 0x7E02), WordRecord(1, 0x0057), WordRecord(2, 0x3000)});
  hw()->subsystem_device_id = 0x1B;
  hw()->subsystem_vendor_id = 0x1C;
  hw()->vendor_id = 0x1E;
  u16 data[0x20];
  CaptureDebug();
  ASSERT_EQ(ambr_read_nvm(hw(), 0, 0x20, data), AMBR_SUCCESS);
  EXPECT_THAT(Debug(), HasSubstr("NVM word 0x03 is not mapped."));
  // Words 0x0B to 0x0E are the subsystem device, subsystem vendor, device and vendor ids as hw()
  // holds them. Word 0x0F has no record here and falls back to its default 0x7243. The unmapped
  // words 0x03 to 0x0A read as 0xFFFF without failing the call.
  const u16 expected_low[16] = {0x7E02, 0x0057, 0x3000, 0xFFFF, 0xFFFF, 0xFFFF,   0xFFFF, 0xFFFF,
                                0xFFFF, 0xFFFF, 0xFFFF, 0x1B,   0x1C,   kAmbriAE, 0x1E,   0x7243};
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(data[i], expected_low[i]) << i;
  EXPECT_EQ(data[0x13], 0x00C1);
  EXPECT_EQ(data[0x1C], 0x0184);
  EXPECT_EQ(data[0x1F], 0x200C);

  // A record overrides a default.
  Invm({WordRecord(0, 1), WordRecord(1, 2), WordRecord(2, 3), WordRecord(0x0F, 0x1234)});
  ASSERT_EQ(ambr_read_nvm(hw(), 0x0F, 1, data), AMBR_SUCCESS);
  // Without the record this word would read 0x7243, as it did in the first half of the test.
  EXPECT_EQ(data[0], 0x1234);
}

TEST_F(AmbriADTest, MissingMacAddressFails) {
  StartAD(kAmbriAE, false);
  // Word 1 is left out while its neighbours are present. One missing address word is enough to
  // fail the whole request, unlike the unmapped words, which are filled in.
  Invm({WordRecord(0, 0x7E02), WordRecord(2, 0x3000)});
  u16 data[3];
  CaptureDebug();
  EXPECT_EQ(ambr_read_nvm(hw(), 0, 3, data), AMBR_ERR_INVM_VALUE_NOT_FOUND);
  EXPECT_THAT(Debug(), HasSubstr("MAC Addr not found in iNVM"));
}

struct VersionCase {
  const char* name;
  std::vector<std::pair<u32, u32>> dwords;  // index, value
  s32 status;
  // The not-found row expects 0xAA in these three, the value the test puts there before the call,
  // which proves that a failed lookup writes nothing.
  u8 major, minor, image_type;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << c.name;
}

class InvmVersionTest : public AmbriADTest, public ::testing::WithParamInterface<VersionCase> {};

// The two version fields start at bits 3 and 13 and the image type at bit 23. A version keeps its
// minor number in the low four bits and the major number above them, so F1(0x25) stands for
// version 2.5.
constexpr u32 F1(u32 v) {
  return v << 3;
}
constexpr u32 F2(u32 v) {
  return v << 13;
}
constexpr u32 Type(u32 v) {
  return v << 23;
}

TEST_P(InvmVersionTest, Fields) {
  const VersionCase& c = GetParam();
  StartAD(kAmbriAE, false);
  // The cases name just the dwords they need, and the rest stay zero, which is unwritten. Indexes
  // must be below 64, because the assignment below is not bounds-checked.
  std::vector<u32> d(64, 0);
  for (const auto& [index, value] : c.dwords) d[index] = value;
  Invm(d);
  ambr_nvm_version v = {};
  v.invm_major = v.invm_minor = v.invm_image_type = 0xAA;
  EXPECT_EQ(ambr_read_invm_version(hw(), &v), c.status);
  EXPECT_EQ(v.invm_major, c.major);
  EXPECT_EQ(v.invm_minor, c.minor);
  EXPECT_EQ(v.invm_image_type, c.image_type);
}

// In the third row dword 61 carries both 0x11 and 0x23, and the expected answer is 2.3 with type
// 3. The second field wins over the first, and the word record in dword 60 is not mistaken for a
// version.
INSTANTIATE_TEST_SUITE_P(
    Dwords, InvmVersionTest,
    ::testing::Values(VersionCase{"empty_is_version_0", {}, AMBR_SUCCESS, 0, 0, 0},
                      VersionCase{
                          "first_field_of_dword_61", {{61, F1(0x25)}}, AMBR_SUCCESS, 2, 5, 0},
                      VersionCase{"second_field_after_a_record",
                                  {{61, F1(0x11) | F2(0x23) | Type(3)}, {60, WordRecord(7, 1)}},
                                  AMBR_SUCCESS,
                                  2,
                                  3,
                                  3},
                      VersionCase{"not_found",
                                  [] {
                                    std::vector<std::pair<u32, u32>> all;
                                    // Filling each of the 64 dwords leaves no unwritten place
                                    // where the list of versions could end, so the lookup has
                                    // nothing to settle on and must report not found.
                                    for (u32 i = 0; i < 64; i++)
                                      all.push_back({i, F1(1) | F2(1) | Type(1)});
                                    return all;
                                  }(),
                                  AMBR_ERR_INVM_VALUE_NOT_FOUND, 0xAA, 0xAA, 0xAA}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

// ---- Semaphores and resources ----

TEST_F(AmbriADTest, NvmIsHeldThroughTheResourceBit) {
  StartAD(kAmbriAD, true);
  ASSERT_EQ(ambr_acquire_nvm_AmbriAD(hw()), AMBR_SUCCESS);
  // Comparing the whole low half, and not just the NVM bit, also shows that no other resource bit
  // was taken along.
  EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, AMBR_SWFW_NVM_MASK);
  EXPECT_EQ(Reg(AMBR_SW_SEMAPHORE) & AMBR_SWSM_SWESMBI, 0u);  // only around the change
  ambr_release_nvm_AmbriAD(hw());
  EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, 0u);
}

TEST_F(AmbriADTest, FirmwareHoldingTheNvmTimesOut) {
  StartAD(kAmbriAD, true);
  model().SetFirmwareSyncBits(AMBR_SWFW_NVM_MASK);
  CaptureDebug();
  const u64 start = NowNs();
  EXPECT_EQ(ambr_acquire_nvm_AmbriAD(hw()), AMBR_ERR_SWFW_SYNC);
  // 200 tries of 5 ms each make one second, so the driver has to wait out its full retry budget
  // before it gives up.
  EXPECT_GE(NowNs() - start, 200u * 5'000'000u);
  EXPECT_THAT(Debug(), HasSubstr("SW_FW_SYNC timeout"));
  // The chunked access reports its own positive failure, never success.
  u16 data[4];
  EXPECT_EQ(ambr_read_nvm(hw(), 0, 4, data), AMBR_NVM_NOT_ACQUIRED);
  EXPECT_EQ(ambr_update_nvm_checksum(hw()), AMBR_NVM_NOT_ACQUIRED);
  EXPECT_EQ(ambr_validate_nvm_checksum(hw()), AMBR_NVM_NOT_ACQUIRED);
}

TEST_F(AmbriADTest, StuckSemaphoreIsReleasedOnceThenReported) {
  StartAD(kAmbriAD, true, 64);
  // The flag permits one forced release of a stuck semaphore. The call below uses it up even
  // though it still fails, so the later release meets the stuck bit with no permission left.
  hw()->dev_spec.AmbriY.clear_semaphore_once = true;
  model().SetSemaphoreHeld(true);
  CaptureDebug();
  EXPECT_EQ(ambr_get_hw_semaphore_AmbriAD(hw()), AMBR_ERR_NVM);
  EXPECT_FALSE(hw()->dev_spec.AmbriY.clear_semaphore_once);
  EXPECT_THAT(Debug(), HasSubstr("SMBI bit is set"));

  // A release that never gets the semaphore leaves SW_FW_SYNC alone.
  regs().Poke(AMBR_SW_FW_SYNC, AMBR_SWFW_NVM_MASK);
  // The bit was poked in as if the driver held the NVM. Changing SW_FW_SYNC needs the semaphore,
  // which stays stuck, so the release gives up with a message and the bit remains set.
  ambr_release_nvm_AmbriAD(hw());
  EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, AMBR_SWFW_NVM_MASK);
  EXPECT_THAT(Debug(), HasSubstr("can't release resource"));
}

TEST_F(AmbriADTest, RefusedClaimReleasesTheSemaphore) {
  StartAD(kAmbriAD, true, 64);
  model().faults().Set("semaphore.claim_refused");
  CaptureDebug();
  EXPECT_EQ(ambr_get_hw_semaphore_AmbriAD(hw()), AMBR_ERR_NVM);
  EXPECT_THAT(Debug(), HasSubstr("Driver can't access the NVM"));
  // The mask covers both semaphore bits. A failed attempt must not leave either one set, or the
  // next user would find the semaphore taken.
  EXPECT_EQ(Reg(AMBR_SW_SEMAPHORE) & 0x3, 0u);
}

// ---- Shadow RAM, flash update, checksum ----

TEST_F(AmbriADTest, ShadowRamReadsInChunksOf512) {
  StartAD(kAmbriAD, true);
  // The values are distinct over the whole NVM (the largest is 2047 * 3 = 6141), so a chunk read
  // from the wrong offset cannot match by chance.
  for (u32 i = 0; i < 2048; i++) words()[i] = static_cast<u16>(i * 3);
  std::vector<u16> data(1030);
  Trace(true);
  ASSERT_EQ(ambr_read_nvm(hw(), 10, 1030, data.data()), AMBR_SUCCESS);
  for (u32 i = 0; i < 1030; i++) ASSERT_EQ(data[i], static_cast<u16>((10 + i) * 3)) << i;
  int holds = 0;
  for (const Access& a : Accesses()) {
    // Taking the NVM writes SW_FW_SYNC with the bit set and giving it back writes it cleared, so
    // this counts acquisitions. The 1030 words split into 512 + 512 + 6, hence three.
    holds += a.write && a.offset == AMBR_SW_FW_SYNC && (a.value & AMBR_SWFW_NVM_MASK);
  }
  EXPECT_EQ(holds, 3);
  EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, 0u);
}

TEST_F(AmbriADTest, ShadowRamWrites) {
  StartAD(kAmbriAD, true);
  u16 data[3] = {0x1111, 0x2222, 0x3333};
  // 2045 + 3 is 2048, the exact end of the NVM, so this is the last offset at which three words
  // fit. The write at 2046 further down is one word too long and is refused.
  ASSERT_EQ(ambr_write_nvm(hw(), 2045, 3, data), AMBR_SUCCESS);
  EXPECT_EQ(words()[2045], 0x1111);
  EXPECT_EQ(words()[2047], 0x3333);
  CaptureDebug();
  EXPECT_EQ(ambr_write_nvm_srwr(hw(), 2046, 3, data), AMBR_ERR_NVM);
  EXPECT_THAT(Debug(), HasSubstr("nvm parameter(s) out of bounds"));
  model().faults().Set("server.shadow_write_never_done");
  EXPECT_EQ(ambr_write_nvm_srwr(hw(), 0, 1, data), AMBR_ERR_NVM);
  EXPECT_THAT(Debug(), HasSubstr("Shadow RAM write EEWR timed out"));
}

TEST_F(AmbriADTest, ChecksumUpdateWritesTheChecksumAndUpdatesTheFlash) {
  StartAD(kAmbriAD, true);
  // Changing one word inside the summed range behind the driver's back invalidates the checksum.
  // The update then has to recompute it, write it to shadow RAM and commit the flash, in that
  // order, for the checks below to hold.
  words()[0x20] = 0x1234;
  EXPECT_EQ(ambr_validate_nvm_checksum(hw()), AMBR_ERR_NVM);
  EXPECT_EQ(hw()->nvm.ops.read, ambr_read_nvm_srrd_AmbriAD);  // put back
  CaptureDebug();
  ASSERT_EQ(ambr_update_nvm_checksum(hw()), AMBR_SUCCESS);
  EXPECT_THAT(Debug(), HasSubstr("Flash update complete"));
  EXPECT_EQ(Sum(), AMBR_NVM_SUM);
  EXPECT_EQ(server().flash_commits(), 1u);
  EXPECT_EQ(ambr_validate_nvm_checksum(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, 0u);
}

TEST_F(AmbriADTest, FlashUpdateThatNeverFinishesFails) {
  StartAD(kAmbriAD, true);
  model().faults().Set("server.flash_update_never_done");
  CaptureDebug();
  EXPECT_EQ(ambr_update_nvm_checksum(hw()), AMBR_ERR_NVM);
  EXPECT_THAT(Debug(), HasSubstr("Flash update time out"));
  EXPECT_EQ(server().flash_commits(), 0u);
}

// ---- LED default, configuration done, PLL ----

TEST_F(AmbriADTest, LedDefaultByMedia) {
  StartAD(kAmbriAD, true);
  const struct {
    ambr_media_type media;
    u16 word;
    u16 expected;
  } cases[] = {
      {ambr_media_type_internal_serdes, 0xFFFF, 0x0118},
      {ambr_media_type_copper, 0xFFFF, 0x0819},
      {ambr_media_type_copper, 0x0000, 0x0819},
      {ambr_media_type_copper, 0x1234, 0x1234},
  };
  for (const auto& c : cases) {
    hw()->phy.media_type = c.media;
    // Both 0x0000 and 0xFFFF count as unset words and are replaced by the default for the media,
    // 0x0118 for SerDes and 0x0819 for copper. Any other word, such as 0x1234, is passed through.
    words()[AMBR_NVM_ID_LED_SETTINGS] = c.word;
    u16 data = 0;
    EXPECT_EQ(ambr_valid_led_default_AmbriAD(hw(), &data), AMBR_SUCCESS);
    EXPECT_EQ(data, c.expected) << std::hex << c.word;
  }
}

// The AmbriAF twin is the same wait under its own name.
TEST_F(AmbriADTest, ConfigurationDoneNeverFails) {
  StartAD(kAmbriAD, true);
  EXPECT_EQ(ambr_get_cfg_done_AmbriAD(hw()), AMBR_SUCCESS);
  // From here on the wait runs out, yet both functions still return success. The message is the
  // single sign of the timeout.
  model().faults().Set("server.config_never_done");
  struct Case {
    const char* name;
    s32 (*cfg_done)(struct ambr_hw*);
    const char* other;
  } cases[] = {
      {"ambr_get_cfg_done_AmbriAD", ambr_get_cfg_done_AmbriAD, "AmbriAF"},
      {"ambr_get_cfg_done_AmbriAF", ambr_get_cfg_done_AmbriAF, "AmbriAD"},
  };
  for (const Case& c : cases) {
    CaptureDebug();
    // The function bit is needed as well, because the "Entering" line belongs to the function
    // trace and not to the ordinary messages.
    NalSetDebugPrintMask(AMBR_DEBUG_MESSAGE | AMBR_DEBUG_FUNCTION);
    EXPECT_EQ(c.cfg_done(hw()), AMBR_SUCCESS);
    const std::string out = Debug();
    EXPECT_THAT(out, HasSubstr(std::string("Entering ") + c.name + "\n"));
    EXPECT_THAT(out,
                HasSubstr(std::string(c.name) + ": MNG configuration cycle has not completed.\n"));
    // Catches a twin that prints the other one's name, which the two checks above would miss if
    // both names appeared.
    EXPECT_EQ(out.find(c.other), std::string::npos) << out;
  }
}

class PllTest : public AmbriADTest {
 protected:
  void SetUp() override {
    AmbriADTest::SetUp();
    // A part without flash takes word 0x0A from the iNVM, so a test can choose or omit that word
    // by loading records.
    StartAD(kAmbriAE, false);
    phy_ = &bus_.AddPhy(sim::ambri::PhyConfig::M88(AMBR_PHY_ID_AMBRIPHYC));
    model().AttachPhy(&bus_);
    hw()->phy.addr = 1;
    // The workaround changes these two registers while it runs. The odd low values let the tests
    // tell a true restore from a register merely set to a default.
    regs().Poke(AMBR_MDICNFG, AMBR_MDICNFG_BIT31 | 0x5);
    regs().Poke(AMBR_WAKE_CTRL, 0x77);
  }
  std::vector<u32> Autoloads() {
    std::vector<u32> out;
    for (const Access& a : Accesses())
      if (a.write && a.offset == AMBR_INVM_AUTOLOAD) out.push_back(a.value);
    return out;
  }
};

TEST_F(PllTest, ConfiguredPllChangesNothingButMdicnfgWhichIsRestored) {
  phy_->Set(0, 14, 0x0000);
  Trace(true);
  EXPECT_EQ(ambr_pll_workaround_AmbriAD(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(Autoloads().empty());
  EXPECT_EQ(Reg(AMBR_MDICNFG), AMBR_MDICNFG_BIT31 | 0x5);
  EXPECT_EQ(Reg(AMBR_CTRL) & AMBR_CTRL_PHY_RST, 0u);
}

// Each round writes the autoload register twice, first with 0x0010 or-ed into the word and then
// with the word as it was. In 0x1234 that bit is already set, so here both writes are 0x123400A0;
// the default word in the next test shows the difference.
TEST_F(PllTest, UnconfiguredPllIsRetriedFiveTimes) {
  phy_->Set(0, 14, 0x00FF);
  Invm({WordRecord(0x0A, 0x1234)});
  Trace(true);
  EXPECT_EQ(ambr_pll_workaround_AmbriAD(hw()), AMBR_ERR_PHY);
  std::vector<u32> expected;
  for (int i = 0; i < 5; i++) {
    expected.push_back(0x1234u << 16 | 0x0010u << 16 | 0xA0);
    expected.push_back(0x1234u << 16 | 0xA0);
  }
  EXPECT_EQ(Autoloads(), expected);
  EXPECT_EQ(Reg(AMBR_MDICNFG), AMBR_MDICNFG_BIT31 | 0x5);
  EXPECT_EQ(Reg(AMBR_WAKE_CTRL), 0x77u);
  EXPECT_EQ(Reg(AMBR_CTRL_EXT) & 0x00140000, 0x00140000u);
  u16 pmcsr = 0;
  ambr_read_pci_config_word(hw(), 0x44, &pmcsr);
  EXPECT_EQ(pmcsr & 0x3, 0);  // back in D0
}

TEST_F(PllTest, MissingWord0AUsesTheDefault) {
  phy_->Set(0, 14, 0x00FF);
  Invm({});
  Trace(true);
  EXPECT_EQ(ambr_pll_workaround_AmbriAD(hw()), AMBR_ERR_PHY);
  const std::vector<u32> loads = Autoloads();
  ASSERT_FALSE(loads.empty());
  // The default word is 0x202F. With 0x0010 or-ed in it becomes 0x203F for the first write, and
  // the second write puts 0x202F back.
  EXPECT_EQ(loads[0], 0x203Fu << 16 | 0xA0);
  EXPECT_EQ(loads[1], 0x202Fu << 16 | 0xA0);
}

// ---- AmbriAF ----

constexpr u16 kAmbriAF = AMBR_DEV_ID(ambr_AmbriAF, 0);

class AmbriAFTest : public AmbriADTest {
 protected:
  void SetUp() override {
    AmbriADTest::SetUp();
    // StartAD installs the AmbriAD operations, and the lines below replace all of them but
    // valid_led_default. That order matters, since calling StartAD later would undo the
    // replacements.
    StartAD(kAmbriAF, true, 8192);
    struct ambr_nvm_info& nvm = hw()->nvm;
    nvm.ops.acquire = ambr_acquire_nvm_AmbriAF;
    nvm.ops.release = ambr_release_nvm_AmbriAF;
    nvm.ops.read = ambr_read_nvm_srrd_AmbriAF;
    nvm.ops.write = ambr_write_nvm_srwr_AmbriAF;
    nvm.ops.validate = ambr_validate_nvm_checksum_AmbriAF;
    nvm.ops.update = ambr_update_nvm_checksum_AmbriAF;
    // The image runs from 0x9000 to 0xAFFF without wrapping, so each word names its own offset and
    // none is zero. Its checksum is not valid until a test runs the update.
    for (u32 i = 0; i < 8192; i++) words()[i] = static_cast<u16>(0x9000 + i);
    // All zero, so that an erase shows.
    std::fill(flash().begin(), flash().end(), u8{0});
  }
  std::vector<u8>& flash() { return model().flash().memory(); }
  // The flash is addressed in bytes, low byte first, while words() counts 16-bit words. Word n
  // therefore lies at byte 2 * n.
  u16 FlashWord(u32 byte) { return static_cast<u16>(flash()[byte] | flash()[byte + 1] << 8); }
};

TEST_F(AmbriAFTest, RunningFirmwareUpdatesTheFlashItself) {
  regs().Poke(AMBR_FWSM, AMBR_FWSM_FIRMWARE_VALID);
  EXPECT_EQ(ambr_update_flash_AmbriAF(hw()), AMBR_SUCCESS);
  EXPECT_EQ(server().flash_commits(), 1u);
  EXPECT_EQ(model().flash().flsw_erases(), 0u);
}

// With no firmware running and the lock set nobody can do the update. The driver reports success
// without sending a single flash command.
TEST_F(AmbriAFTest, LockedFlashWithoutFirmwareIsLeftAlone) {
  regs().Poke(AMBR_FLASH_LOCK_STATE, AMBR_FLASH_LOCK_SW_UPDATE);
  Trace(true);
  EXPECT_EQ(ambr_update_flash_AmbriAF(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Count(Accesses(), true, AMBR_FLSW_CTRL), 0);
  EXPECT_EQ(server().flash_commits(), 0u);
  EXPECT_EQ(flash()[0], 0);
}

TEST_F(AmbriAFTest, SoftwareUpdateProgramsTheErasedSector) {
  ASSERT_EQ(ambr_update_flash_AmbriAF(hw()), AMBR_SUCCESS);
  EXPECT_EQ(model().flash().flsw_erases(), 1u);
  // 2048 words are 0x1000 bytes, one sector. The flash began as zeros and programming can only
  // clear bits, so reading back 0x9000 and up proves that the sector was erased first.
  for (u32 i = 0; i < 2048; i++) ASSERT_EQ(FlashWord(2 * i), 0x9000 + i) << i;
  EXPECT_EQ(flash()[0x1000], 0);  // the next sector is not touched
}

TEST_F(AmbriAFTest, SecondBankIsErasedWhereItIsProgrammed) {
  // The second bank starts at byte 0x2000, which is word 0x1000 of the image, so its first word is
  // 0xA000. Erasing one bank and programming the other would leave zeros in the words checked
  // below.
  server().SetSecondBank(true);
  ASSERT_EQ(ambr_update_flash_AmbriAF(hw()), AMBR_SUCCESS);
  // The flash started all zero: the programmed words show the erase.
  for (u32 i = 0; i < 2048; i++) ASSERT_EQ(FlashWord(0x2000 + 2 * i), 0x9000 + 0x1000 + i) << i;
  EXPECT_EQ(flash()[0], 0);
  EXPECT_EQ(flash()[0x1000], 0);
}

TEST_F(AmbriAFTest, ChecksumUpdateReachesTheFlashBySoftware) {
  ASSERT_EQ(ambr_update_nvm_checksum(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Sum(), AMBR_NVM_SUM);
  EXPECT_EQ(FlashWord(2 * AMBR_NVM_CHECKSUM_REG), words()[AMBR_NVM_CHECKSUM_REG]);
}

TEST_F(AmbriAFTest, FlswFailures) {
  CaptureDebug();
  model().faults().Set("flash.flsw_never_done");
  EXPECT_EQ(ambr_update_flash_AmbriAF(hw()), AMBR_ERR_NVM);
  std::string out = Debug();
  EXPECT_THAT(out, HasSubstr("Flash transaction was not done"));
  EXPECT_THAT(out, HasSubstr("Sector erase failed"));
  // The fault has to go before the next part, so that the refusal there is due to the lock and not
  // to the timeout.
  model().faults().Clear("flash.flsw_never_done");

  // A locked flash refuses commands.
  regs().Poke(AMBR_FLASH_LOCK_STATE, AMBR_FLASH_LOCK_SW_UPDATE);
  EXPECT_EQ(ambr_write_erase_flash_command_AmbriAF(hw(), AMBR_FLSW_ERASE_SECTOR, 0),
            AMBR_FLSW_REFUSED);
  EXPECT_THAT(Debug(), HasSubstr("Write flash command failed"));
  EXPECT_EQ(model().flash().flsw_erases(), 0u);

  // 4095 is the largest count accepted. The refused 4096 must leave the earlier value in the
  // register rather than a truncated one.
  EXPECT_EQ(ambr_set_flsw_flash_burst_counter_AmbriAF(hw(), 4095), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_FLSW_COUNT), 4095u);
  EXPECT_EQ(ambr_set_flsw_flash_burst_counter_AmbriAF(hw(), 4096), AMBR_FLSW_REFUSED);
  EXPECT_EQ(Reg(AMBR_FLSW_COUNT), 4095u);
}

TEST_F(AmbriAFTest, InvmReadServesOneRequest) {
  Invm(
      {WordRecord(0, 0x7E02), WordRecord(1, 0x0057), WordRecord(2, 0x3000), WordRecord(4, 0x4444)});
  u16 data[3] = {};
  CaptureDebug();
  // Word 1 has a record, but the reader serves it just as part of a three-word request at offset
  // 0. Asked for alone it counts as unmapped: success, 0xFFFF and a message.
  ASSERT_EQ(ambr_read_invm_AmbriAF(hw(), 1, 1, data), AMBR_SUCCESS);
  EXPECT_EQ(data[0], 0xFFFF);
  EXPECT_THAT(Debug(), HasSubstr("NVM word 0x01 is not mapped."));
  ASSERT_EQ(ambr_read_invm_AmbriAF(hw(), 0, 3, data), AMBR_SUCCESS);
  EXPECT_EQ(data[0], 0x7E02);
  EXPECT_EQ(data[1], 0x0057);
  EXPECT_EQ(data[2], 0x3000);
  ASSERT_EQ(ambr_read_invm_AmbriAF(hw(), 4, 1, data), AMBR_SUCCESS);
  EXPECT_EQ(data[0], 0x4444);
  ASSERT_EQ(ambr_read_invm_AmbriAF(hw(), 0x0D, 1, data), AMBR_SUCCESS);
  EXPECT_EQ(data[0], kAmbriAF);
  // Three words at offset 0 need room for three.
  data[1] = 0x1111;
  EXPECT_EQ(ambr_read_invm_AmbriAF(hw(), 0, 1, data), AMBR_ERR_PARAM);
  EXPECT_EQ(data[1], 0x1111);
}

TEST_F(AmbriAFTest, StuckSemaphoreMessageTakesTwoLines) {
  model().SetSemaphoreHeld(true);
  hw()->nvm.word_size = 64;
  CaptureDebug();
  EXPECT_EQ(ambr_get_hw_semaphore_AmbriAF(hw()), AMBR_ERR_NVM);
  const std::string out = Debug();
  EXPECT_THAT(out, HasSubstr("ambr_get_hw_semaphore_AmbriAF: Driver can't access device -\n"));
  EXPECT_THAT(out, HasSubstr("ambr_get_hw_semaphore_AmbriAF: SMBI bit is set.\n"));
}

TEST_F(AmbriAFTest, LpluBitsOfD0AndD3) {
  regs().Poke(AMBR_PHY_POWER_MGMT, 0);
  ambr_set_d0_lplu_state_AmbriAF(hw(), true);
  ambr_set_d3_lplu_state_AmbriAF(hw(), true);
  // The D0 bits (0x0840) and the D3 bits (0x1208) do not overlap, so together they read 0x1A48.
  // Each setter has to read, modify and write back, or switching one state would disturb the
  // other.
  EXPECT_EQ(Reg(AMBR_PHY_POWER_MGMT), 0x0840u | 0x1208u);
  ambr_set_d3_lplu_state_AmbriAF(hw(), false);
  EXPECT_EQ(Reg(AMBR_PHY_POWER_MGMT), 0x0840u);
  ambr_set_d0_lplu_state_AmbriAF(hw(), false);
  EXPECT_EQ(Reg(AMBR_PHY_POWER_MGMT), 0u);
}

TEST_F(AmbriAFTest, CopperSetupForcesLinkUpAndClearsBit5) {
  regs().Poke(AMBR_CTRL, 0x1800);
  // The status is dropped because this fixture attaches no PHY; the test is about the two
  // registers.
  regs().Poke(AMBR_PHY_POWER_MGMT, 0xFFFF);
  (void)ambr_setup_copper_link_AmbriAF(hw());
  EXPECT_EQ(Reg(AMBR_CTRL) & (0x1800u | AMBR_CTRL_SLU), AMBR_CTRL_SLU);
  EXPECT_EQ(Reg(AMBR_PHY_POWER_MGMT), 0xFFDFu);
}

struct EeeCase {
  const char* name;
  ambr_mac_type type;
  ambr_media_type media;
  bool disable, a, b, c;
  u32 advertise_before, lpi_before;
  u32 advertise, lpi;
};

void PrintTo(const EeeCase& c, std::ostream* os) {
  *os << c.name;
}

class AmbriAFEeeTest : public AmbriAFTest, public ::testing::WithParamInterface<EeeCase> {};

TEST_P(AmbriAFEeeTest, AdvertisementAndLpi) {
  const EeeCase& c = GetParam();
  // The type is changed in the driver's structure after the start, so the simulated part stays an
  // AmbriAF. An untouched register is thus the driver's choice and not a limit of the model.
  hw()->mac.type = c.type;
  hw()->phy.media_type = c.media;
  hw()->dev_spec.AmbriY.eee_disable = c.disable;
  regs().Poke(AMBR_EEE_ADVERTISE, c.advertise_before);
  regs().Poke(AMBR_EEE_LPI_CTRL, c.lpi_before);
  EXPECT_EQ(ambr_set_eee_AmbriAF(hw(), c.a, c.b, c.c), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_EEE_ADVERTISE), c.advertise);
  // Bit 31 is the link's low-power-idle state, which follows idle time.
  EXPECT_EQ(Reg(AMBR_EEE_LPI_CTRL) & ~sim::ambri::kEeeLpiState, c.lpi);
}

// The three switches govern the bits in 0x1C and no others. "all_on" turns 0x1 into 0x1D, and
// "disabled" turns 0x3D into 0x21. With the switches off but EEE not disabled, the LPI bits
// 0x70000 are still set; disabling EEE clears them and keeps the unrelated bit 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, AmbriAFEeeTest,
    ::testing::Values(EeeCase{"a_only", ambr_AmbriAF, ambr_media_type_copper, false, true, false,
                              false, 0x1C, 0, 0x10, 0x70000},
                      EeeCase{"all_on", ambr_AmbriAF, ambr_media_type_copper, false, true, true,
                              true, 0x1, 0, 0x1D, 0x70000},
                      EeeCase{"all_off_keeps_lpi", ambr_AmbriAF, ambr_media_type_copper, false,
                              false, false, false, 0x1C, 0, 0, 0x70000},
                      EeeCase{"disabled", ambr_AmbriAF, ambr_media_type_copper, true, true, true,
                              true, 0x3D, 0x70001, 0x21, 0x1},
                      EeeCase{"serdes_untouched", ambr_AmbriAF, ambr_media_type_internal_serdes,
                              false, true, true, true, 0, 0, 0, 0},
                      EeeCase{"other_model_untouched", ambr_AmbriAD, ambr_media_type_copper, false,
                              true, true, true, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<EeeCase>& info) { return std::string(info.param.name); });

TEST_F(AmbriAFTest, LpiClockStopIsWarnedAbout) {
  hw()->phy.media_type = ambr_media_type_copper;
  regs().Poke(AMBR_EEE_SETUP, AMBR_EEE_SETUP_CLOCK_STOP);
  CaptureDebug();
  EXPECT_EQ(ambr_set_eee_AmbriAF(hw(), true, true, true), AMBR_SUCCESS);
  EXPECT_THAT(Debug(), HasSubstr("LPI Clock Stop Bit should not be set!"));
  // The clock stop bit brings a warning and nothing more, as the advertisement is still written in
  // full.
  EXPECT_EQ(Reg(AMBR_EEE_ADVERTISE), 0x1Cu);
}

}  // namespace
}  // namespace ambri_server_AmbriAD_test
