// AmbriY to AmbriAC NVM against the Ambri model: the part's geometry from
// EECD and the size override, the operations each model gets, and the
// checksums of the four per-port sections (validation stops at the first
// bad one; AmbriAA checks the other ports only when word 3 says so).
#include <gmock/gmock.h>

#include <vector>

#include "ambri_server_fixture.h"

namespace ambri_server_AmbriY_nvm_test {
namespace {

using ::testing::HasSubstr;
using namespace ambriservertest;

// The last word of a section is its checksum, so a section holds 63 words of data and one word
// that balances them.
constexpr u16 kSectionWords = 0x40;
constexpr u16 kEerdStart = 0x1;

struct Group {
  const char* name;
  ambr_mac_type type;
};

const Group kGroups[] = {
    {"AmbriY", ambr_AmbriY},   {"AmbriZ", ambr_AmbriZ},   {"AmbriAA", ambr_AmbriAA},
    {"AmbriAB", ambr_AmbriAB}, {"AmbriAC", ambr_AmbriAC},
};

// Base of all the NVM tests here. The tests change the part's words directly through Nvm() and
// then call the driver routines, so expected states do not depend on the driver's own write path.
class AmbriYNvmTest : public ServerTest {
 protected:
  // The model of the group with an NVM of that size, set up as the group's
  // NVM parameters routine does.
  void StartGroup(ambr_mac_type type, u32 words = 512, u32 address_bits = 16) {
    // The words and address bits describe the simulated part, not what the driver is told. The
    // driver has to work them out itself, which is what the geometry tests compare. The defaults
    // of 512 words and 16 bits lead to reads through EERD.
    Start(AMBR_DEV_ID(type, 0), {{"nvm_words", words}, {"nvm_address_bits", address_bits}});
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    ASSERT_EQ(hw()->mac.type, type);
    // The full installer is not run in this set-up, so the two semaphore hooks are filled in by
    // hand before the NVM parameters routine is called.
    hw()->mac.ops.acquire_swfw_sync = ambr_acquire_swfw_sync_AmbriY;
    hw()->mac.ops.release_swfw_sync = ambr_release_swfw_sync_AmbriY;
    ASSERT_EQ(ambr_init_nvm_params_AmbriY(hw()), AMBR_SUCCESS);
  }

  // Returns a reference into the model, so a write through it changes the part at once and is not
  // traced as a driver access. A test that needs the old contents must copy the vector.
  std::vector<u16>& Nvm() { return model().nvm().words(); }

  // Four port sections of distinct contents, each with a valid checksum;
  // word 3's bit 15 as given.
  void LoadSections(bool all_port_checksums) {
    std::vector<u16>& w = Nvm();
    // The values rise by 7 per word and do not wrap: word 0 is 0x1000 and word 0x13F is 0x18B9. No
    // two words are equal before word 3 and the checksums are put in.
    for (u32 i = 0; i < 0x140; i++) w[i] = static_cast<u16>(0x1000 + 7 * i);
    // Word 3 counts in the port 0 sum, so it has to be set before FixSection runs. Setting it
    // afterwards would leave port 0 invalid.
    w[AMBR_NVM_COMPATIBILITY] = all_port_checksums ? 0x8001 : 0x0001;
    for (u32 port = 0; port < 4; port++) FixSection(port);
  }
  // Makes the 64 words of the section add up to AMBR_NVM_SUM modulo 65536. For port 0 after
  // LoadSections(false), the first 63 words add up to 0x41553; the u16 sum keeps 0x1553, and the
  // last word becomes AMBR_NVM_SUM - 0x1553.
  void FixSection(u32 port) {
    std::vector<u16>& w = Nvm();
    const u16 start = AMBR_NVM_PORT_SECTION(port);
    u16 sum = 0;
    for (u16 i = start; i < start + kSectionWords - 1; i++) sum = static_cast<u16>(sum + w[i]);
    w[start + kSectionWords - 1] = static_cast<u16>(AMBR_NVM_SUM - sum);
  }
  // Adds up the model's words without going through the driver, so an update routine is not judged
  // by the matching validate routine alone.
  bool SectionValid(u32 port) {
    const u16 start = AMBR_NVM_PORT_SECTION(port);
    u16 sum = 0;
    for (u16 i = start; i < start + kSectionWords; i++) sum = static_cast<u16>(sum + Nvm()[i]);
    return sum == AMBR_NVM_SUM;
  }
  // Flips one data bit and leaves the checksum word as it was, so the sum is off by 0x100 and
  // cannot match. For port 0, word 5 goes from 0x1023 to 0x1123. A second call on the same section
  // undoes the first.
  void BreakSection(u32 port) { Nvm()[AMBR_NVM_PORT_SECTION(port) + 5] ^= 0x0100; }

  // The highest NVM word read through EEPROM_READ since tracing began.
  int HighestWordRead() {
    // Only sees reads made through EERD while tracing is on. With none in the trace it returns -1,
    // so this helper is of no use for a part that is read over SPI.
    int highest = -1;
    for (const Access& a : Accesses()) {
      // A read is counted by the register write that starts it. Reads of EERD and writes without
      // the start bit are passed over.
      if (a.write && a.offset == AMBR_EERD && (a.value & kEerdStart)) {
        highest = std::max(highest, static_cast<int>((a.value >> AMBR_NVM_RW_ADDR_SHIFT) & 0x3FFF));
      }
    }
    return highest;
  }
};

// ---- Geometry ----

struct GeometryCase {
  const char* name;
  u32 words;         // the part
  u32 address_bits;  // of the part
  enum ambr_nvm_override override;
  // From here on the fields are the values expected in hw()->nvm after the parameters routine.
  u16 word_size;
  u16 page_size;
  u16 nvm_address_bits;
  bool spi_read;
};

// The word count follows the part even under an override, while the address bits follow the
// override. The page size follows the override too, except at 32768 words, where it is 128 in both
// rows. Only that size is read over SPI.
const GeometryCase kGeometryCases[] = {
    {"SmallPart", 256, 8, ambr_nvm_override_none, 256, 8, 8, false},
    {"LargePart", 512, 16, ambr_nvm_override_none, 512, 32, 16, false},
    {"OverrideSmall", 512, 16, ambr_nvm_override_spi_small, 512, 8, 8, false},
    {"OverrideLarge", 256, 8, ambr_nvm_override_spi_large, 256, 32, 16, false},
    {"LargestPart", 32768, 16, ambr_nvm_override_none, 32768, 128, 16, true},
    {"LargestPartOverrideSmall", 32768, 16, ambr_nvm_override_spi_small, 32768, 128, 8, true},
};

class AmbriYNvmGeometryTest : public AmbriYNvmTest,
                              public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(AmbriYNvmGeometryTest, SizesThePartFromEecd) {
  const GeometryCase& c = GetParam();
  StartGroup(ambr_AmbriAB, c.words, c.address_bits);
  // StartGroup has already run the parameters routine without this override, so it must run again
  // for the override to count. The checks below see the result of the second run.
  hw()->nvm.override = c.override;
  ASSERT_EQ(ambr_init_nvm_params_AmbriY(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->nvm.type, ambr_nvm_eeprom_spi);
  EXPECT_EQ(hw()->nvm.word_size, c.word_size);
  EXPECT_EQ(hw()->nvm.page_size, c.page_size);
  EXPECT_EQ(hw()->nvm.address_bits, c.nvm_address_bits);
  EXPECT_EQ(hw()->nvm.opcode_bits, 8);
  EXPECT_EQ(hw()->nvm.delay_usec, 1);
  EXPECT_EQ(hw()->nvm.ops.read, c.spi_read ? ambr_read_nvm_spi : ambr_read_nvm_eerd);
  EXPECT_EQ(hw()->nvm.ops.write, ambr_write_nvm_spi);
}

INSTANTIATE_TEST_SUITE_P(Parts, AmbriYNvmGeometryTest, ::testing::ValuesIn(kGeometryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AmbriYNvmTest, SizeExponentsAboveNineStayAt32768Words) {
  StartGroup(ambr_AmbriZ, 512);
  // Each step of the field doubles the size: 8 gives 16384 words and 9 gives 32768. Carried on, 10
  // would give 65536, which no longer fits a u16, so larger fields are held at 32768.
  for (u32 field : {9u, 10u, 15u}) {
    model().ygroup().SetSizeField(field);
    ASSERT_EQ(ambr_init_nvm_params_AmbriY(hw()), AMBR_SUCCESS);
    EXPECT_EQ(hw()->nvm.word_size, 32768) << field;
    EXPECT_EQ(hw()->nvm.page_size, 128) << field;
    EXPECT_EQ(hw()->nvm.ops.read, ambr_read_nvm_spi) << field;
  }
  // Going back down after field 15 shows that the routine sets the page size and the read
  // operation afresh, and does not keep those of the largest part.
  model().ygroup().SetSizeField(8);
  ASSERT_EQ(ambr_init_nvm_params_AmbriY(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->nvm.word_size, 16384);
  EXPECT_EQ(hw()->nvm.page_size, 32);
  EXPECT_EQ(hw()->nvm.ops.read, ambr_read_nvm_eerd);
}

TEST_F(AmbriYNvmTest, FlashBehindTheMacFromAmbriADOnLeavesTheSpiFields) {
  StartGroup(ambr_AmbriZ, 512);
  // The type is changed only after StartGroup, whose AmbriZ run has filled the SPI fields. They
  // are zeroed next, so a zero at the end means the AmbriAD run did not write them.
  hw()->mac.type = ambr_AmbriAD;
  hw()->nvm.page_size = 0;
  hw()->nvm.address_bits = 0;
  hw()->nvm.opcode_bits = 0;
  ASSERT_EQ(ambr_init_nvm_params_AmbriY(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->nvm.type, ambr_nvm_flash_hw);
  EXPECT_EQ(hw()->nvm.word_size, 512);
  EXPECT_EQ(hw()->nvm.page_size, 0);
  EXPECT_EQ(hw()->nvm.address_bits, 0);
  EXPECT_EQ(hw()->nvm.opcode_bits, 0);
}

// ---- Operations by model ----

struct OpsCase {
  ambr_mac_type type;
  s32 (*validate)(struct ambr_hw*);
  s32 (*update)(struct ambr_hw*);
  decltype(ambr_nvm_ops::get_protected_blocks) protected_blocks;  // null: left as installed
};

TEST_F(AmbriYNvmTest, EachModelGetsItsNvmRoutines) {
  // AmbriAC has no checksum routines of its own and takes those of AmbriAB. From AmbriAA on, the
  // three models share one protected-blocks routine.
  const OpsCase cases[] = {
      {ambr_AmbriY, ambr_validate_nvm_checksum_generic, ambr_update_nvm_checksum_generic, nullptr},
      {ambr_AmbriZ, ambr_validate_nvm_checksum_generic, ambr_update_nvm_checksum_generic,
       ambr_get_protected_blocks_AmbriZ},
      {ambr_AmbriAA, ambr_validate_nvm_checksum_AmbriAA, ambr_update_nvm_checksum_AmbriAA,
       ambr_get_protected_blocks_AmbriAA},
      {ambr_AmbriAB, ambr_validate_nvm_checksum_AmbriAB, ambr_update_nvm_checksum_AmbriAB,
       ambr_get_protected_blocks_AmbriAA},
      {ambr_AmbriAC, ambr_validate_nvm_checksum_AmbriAB, ambr_update_nvm_checksum_AmbriAB,
       ambr_get_protected_blocks_AmbriAA},
  };
  StartGroup(ambr_AmbriZ);
  for (const OpsCase& c : cases) {
    hw()->mac.type = c.type;
    // The table is emptied for each model, so a pointer left by the one before cannot satisfy a
    // check. It also makes the null expected for AmbriY mean that the routine installs nothing
    // there.
    hw()->nvm.ops = {};
    ASSERT_EQ(ambr_init_nvm_params_AmbriY(hw()), AMBR_SUCCESS);
    const struct ambr_nvm_ops& ops = hw()->nvm.ops;
    EXPECT_EQ(ops.acquire, ambr_acquire_nvm_AmbriY) << c.type;
    EXPECT_EQ(ops.release, ambr_release_nvm_AmbriY) << c.type;
    EXPECT_EQ(ops.write, ambr_write_nvm_spi) << c.type;
    EXPECT_EQ(ops.valid_led_default, ambr_valid_led_default_AmbriY) << c.type;
    EXPECT_EQ(ops.validate, c.validate) << c.type;
    EXPECT_EQ(ops.update, c.update) << c.type;
    EXPECT_EQ(ops.get_protected_blocks, c.protected_blocks) << c.type;
  }
}

// ---- Checksums ----

struct ValidateCase {
  const char* name;
  ambr_mac_type type;
  bool all_port_checksums;  // word 3 bit 15
  int bad_port;             // -1: none
  bool valid;
};

// The bit in word 3 matters only for AmbriAA: a bad port 1 passes with the bit clear and fails
// with it set. AmbriY ignores bad later ports even with the bit set, and AmbriAB fails on them
// even with it clear.
const ValidateCase kValidateCases[] = {
    {"AmbriYAllGood", ambr_AmbriY, false, -1, true},
    {"AmbriYPort0", ambr_AmbriY, false, 0, false},
    {"AmbriYOnlyPort0Counts", ambr_AmbriY, true, 1, true},
    {"AmbriZOnlyPort0Counts", ambr_AmbriZ, false, 3, true},
    {"AmbriAAAllGood", ambr_AmbriAA, true, -1, true},
    {"AmbriAAPort0", ambr_AmbriAA, false, 0, false},
    {"AmbriAAPort1NotMarked", ambr_AmbriAA, false, 1, true},
    {"AmbriAAPort1", ambr_AmbriAA, true, 1, false},
    {"AmbriAAPort2", ambr_AmbriAA, true, 2, false},
    {"AmbriAAPort3", ambr_AmbriAA, true, 3, false},
    {"AmbriABAllGood", ambr_AmbriAB, false, -1, true},
    {"AmbriABPort0", ambr_AmbriAB, false, 0, false},
    {"AmbriABPort1", ambr_AmbriAB, false, 1, false},
    {"AmbriABPort2", ambr_AmbriAB, false, 2, false},
    {"AmbriABPort3", ambr_AmbriAB, false, 3, false},
    {"AmbriACPort2", ambr_AmbriAC, true, 2, false},
    {"AmbriACPort3", ambr_AmbriAC, false, 3, false},
};

class AmbriYNvmValidateTest : public AmbriYNvmTest,
                              public ::testing::WithParamInterface<ValidateCase> {};

TEST_P(AmbriYNvmValidateTest, ChecksTheSectionsOfTheModel) {
  const ValidateCase& c = GetParam();
  StartGroup(c.type);
  LoadSections(c.all_port_checksums);
  // The section is broken after LoadSections, which would otherwise compute a checksum that fits
  // the changed word.
  if (c.bad_port >= 0) BreakSection(c.bad_port);
  CaptureDebug();
  Trace(true);
  // Called through the operation table, so the choice of routine for the model is tested together
  // with the routine.
  const s32 status = hw()->nvm.ops.validate(hw());
  const int highest = HighestWordRead();
  Trace(false);
  EXPECT_EQ(status, c.valid ? AMBR_SUCCESS : AMBR_ERR_NVM);
  // The sum is known only once the checksum word has been read, so the last read of a failing run
  // is the end of the bad section. For port 0 that is word 0x3F.
  if (!c.valid) {
    EXPECT_THAT(Debug(), HasSubstr("NVM Checksum Invalid"));
    // Nothing after the bad section is read.
    EXPECT_EQ(highest, AMBR_NVM_PORT_SECTION(c.bad_port) + kSectionWords - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Sections, AmbriYNvmValidateTest, ::testing::ValuesIn(kValidateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The update of each model: which sections end valid and which keep their
// broken checksum.
struct UpdateCase {
  const char* name;
  ambr_mac_type type;
  bool all_port_checksums;
  // Indexed by port. False means that the section must still be invalid after the update.
  bool updated[4];
  bool compat_after;
};

// AmbriAA sets the bit in word 3 itself when it is clear. As that word is part of port 0's sum,
// the port 0 checksum has to take in the new value for the section to end valid.
const UpdateCase kUpdateCases[] = {
    {"AmbriY", ambr_AmbriY, false, {true, false, false, false}, false},
    {"AmbriZ", ambr_AmbriZ, false, {true, false, false, false}, false},
    {"AmbriAAMarksAllPorts", ambr_AmbriAA, false, {true, true, true, true}, true},
    {"AmbriAAMarked", ambr_AmbriAA, true, {true, true, true, true}, true},
    {"AmbriAB", ambr_AmbriAB, false, {true, true, true, true}, false},
    {"AmbriAC", ambr_AmbriAC, false, {true, true, true, true}, false},
};

class AmbriYNvmUpdateTest : public AmbriYNvmTest,
                            public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(AmbriYNvmUpdateTest, WritesTheChecksumsOfTheModel) {
  const UpdateCase& c = GetParam();
  StartGroup(c.type);
  LoadSections(c.all_port_checksums);
  // All four sections start out invalid, so a port that the update skips can be told from one that
  // it wrote.
  for (u32 port = 0; port < 4; port++) BreakSection(port);
  // This must be a copy. A reference would follow the update, and the comparison below would check
  // the words against themselves.
  const std::vector<u16> before = Nvm();

  ASSERT_EQ(hw()->nvm.ops.update(hw()), AMBR_SUCCESS);
  const u16 compat = Nvm()[AMBR_NVM_COMPATIBILITY];
  EXPECT_EQ((compat & AMBR_NVM_COMPAT_ALL_PORT_CHECKSUMS) != 0, c.compat_after);
  EXPECT_EQ(compat & 0x7FFF, 0x0001);  // the other bits stay
  for (u32 port = 0; port < 4; port++) {
    EXPECT_EQ(SectionValid(port), c.updated[port]) << port;
  }
  // Only the checksum words (and word 3) changed.
  for (u32 i = 0; i < before.size(); i++) {
    // The flipped data words are compared as well: an update makes the checksum fit the data it
    // finds and does not repair the data.
    if (i == AMBR_NVM_COMPATIBILITY || (i < 0x140 && i % kSectionWords == 0x3F)) continue;
    ASSERT_EQ(Nvm()[i], before[i]) << i;
  }
  // This holds for AmbriY and AmbriZ too, although ports 1 to 3 are still broken, because their
  // validation looks at port 0 only.
  EXPECT_EQ(hw()->nvm.ops.validate(hw()), AMBR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Models, AmbriYNvmUpdateTest, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AmbriYNvmTest, SectionChecksumsWorkThroughTheSpiReadOfTheLargestPart) {
  StartGroup(ambr_AmbriAB, 32768, 16);
  // Guards the point of the test: if the part were read through EERD, the rest would pass without
  // using the SPI read.
  ASSERT_EQ(hw()->nvm.ops.read, ambr_read_nvm_spi);
  LoadSections(false);
  BreakSection(2);
  EXPECT_EQ(ambr_validate_nvm_checksum_AmbriAB(hw()), AMBR_ERR_NVM);
  ASSERT_EQ(ambr_update_nvm_checksum_AmbriAB(hw()), AMBR_SUCCESS);
  for (u32 port = 0; port < 4; port++) EXPECT_TRUE(SectionValid(port)) << port;
  EXPECT_EQ(ambr_validate_nvm_checksum_AmbriAB(hw()), AMBR_SUCCESS);
}

TEST_F(AmbriYNvmTest, SectionRoutinesWorkAtAnyOffset) {
  StartGroup(ambr_AmbriAB);
  LoadSections(false);
  for (u32 port = 0; port < 4; port++) {
    const u16 offset = AMBR_NVM_PORT_SECTION(port);
    EXPECT_EQ(ambr_validate_nvm_checksum_with_offset(hw(), offset), AMBR_SUCCESS) << port;
    // Each port is broken and repaired before the next one is touched, so the result for an offset
    // depends on that section alone.
    BreakSection(port);
    EXPECT_EQ(ambr_validate_nvm_checksum_with_offset(hw(), offset), AMBR_ERR_NVM) << port;
    ASSERT_EQ(ambr_update_nvm_checksum_with_offset(hw(), offset), AMBR_SUCCESS) << port;
    EXPECT_EQ(ambr_validate_nvm_checksum_with_offset(hw(), offset), AMBR_SUCCESS) << port;
  }
}

// ---- Access failures ----

TEST_F(AmbriYNvmTest, ReadFailuresArePassedUpWithTheirMessage) {
  struct Case {
    ambr_mac_type type;
    bool update;
    const char* message;
  };
  const Case cases[] = {
      {ambr_AmbriAB, false, "ambr_validate_nvm_checksum_with_offset: NVM Read Error\n"},
      {ambr_AmbriAB, true,
       "ambr_update_nvm_checksum_with_offset: NVM Read Error while updating "
       "checksum.\n"},
      {ambr_AmbriAA, false, "ambr_validate_nvm_checksum_AmbriAA: NVM Read Error\n"},
      {ambr_AmbriAA, true,
       "ambr_update_nvm_checksum_AmbriAA: NVM Read Error while updating "
       "checksum compatibility bit.\n"},
  };
  StartGroup(ambr_AmbriAB);
  LoadSections(false);
  // Set after the start and the loading, which need a working part, and left on for all the cases.
  model().faults().Set("nvm.eerd_never_done");
  for (const Case& c : cases) {
    // One started model serves all the cases. Changing the type and running the parameters routine
    // again selects the validate and update routines of the next case.
    hw()->mac.type = c.type;
    ASSERT_EQ(ambr_init_nvm_params_AmbriY(hw()), AMBR_SUCCESS);
    CaptureDebug();
    const s32 status = c.update ? hw()->nvm.ops.update(hw()) : hw()->nvm.ops.validate(hw());
    EXPECT_NE(status, AMBR_SUCCESS);
    EXPECT_THAT(Debug(), HasSubstr(c.message));
  }
}

TEST_F(AmbriYNvmTest, WriteFailuresArePassedUpWithTheirMessage) {
  StartGroup(ambr_AmbriAA);
  // Bit 15 must be clear here, so that the AmbriAA update has the compatibility bit to write. That
  // write comes first, and its message is the one expected.
  LoadSections(false);
  const std::vector<u16> before = Nvm();
  model().faults().Set("nvm.grant_withheld");
  CaptureDebug();
  EXPECT_NE(ambr_update_nvm_checksum_AmbriAA(hw()), AMBR_SUCCESS);
  EXPECT_THAT(Debug(), HasSubstr("ambr_update_nvm_checksum_AmbriAA: NVM Write Error while "
                                 "updating checksum compatibility bit.\n"));

  // AmbriAB does not write the compatibility bit, so the same fault now shows up at the write of a
  // section checksum, with the other message.
  hw()->mac.type = ambr_AmbriAB;
  ASSERT_EQ(ambr_init_nvm_params_AmbriY(hw()), AMBR_SUCCESS);
  CaptureDebug();
  EXPECT_NE(hw()->nvm.ops.update(hw()), AMBR_SUCCESS);
  EXPECT_THAT(Debug(), HasSubstr("ambr_update_nvm_checksum_with_offset: NVM Write Error while "
                                 "updating checksum.\n"));
  // Covers both failed updates: neither may have changed a word of the part.
  EXPECT_EQ(Nvm(), before);
}

}  // namespace
}  // namespace ambri_server_AmbriY_nvm_test
