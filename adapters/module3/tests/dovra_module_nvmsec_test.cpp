// The Dovra module's signed-module operations against the model's firmware:
// minimal security revisions, the opt-in and update commands, the
// host-interface pass-through and the open's register check; the NVM
// feature configuration and immediate fields; the image validation and the
// authenticated module update.
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "dovra_i_secrev.h"
#include "dovra_module_fixture.h"
#include "icl.h"
#include "module_builder.h"
#include "nalapi_feat.h"
#include "dovra_eeprom.h"
#include "dovra_hic.h"
#include "nalapi_flash.h"
#include "nalprivate.h"

namespace dovramodule {
namespace {

using sim::DovraDevice;

constexpr u32 kNvm = NAL_DOVRA_INIT_NVM_ACCESS;
constexpr u32 kNvmAndFlash = NAL_DOVRA_INIT_NVM_ACCESS | NAL_DOVRA_INIT_FLASH;

u32 Word(u8 b0, u8 b1, u8 b2, u8 b3) {
  return static_cast<u32>(b0) | static_cast<u32>(b1) << 8 | static_cast<u32>(b2) << 16 |
         static_cast<u32>(b3) << 24;
}

u16 NvmWord(DovraDevice& model, u32 word) {
  u16 value = 0;
  model.WithNvm([&](sim::Eeprom& nvm) { value = nvm.Read(word); });
  return value;
}

class DovraSecurityRevisionTest : public DovraModuleTest {};

// ---- Opt-in query ----

struct OptInCase {
  const char* name;
  std::optional<std::vector<u32>> reply;  // the firmware's words instead of its own answer
  std::optional<u8> status;               // a refusing reply status
  bool opt_in;                            // the firmware's opt-in parameter
  bool expected;
};

TEST_F(DovraSecurityRevisionTest, OptInAnswersFromTheFirmwareReply) {
  const OptInCase cases[] = {
      {"supported", std::nullopt, std::nullopt, true, true},
      {"bit clear", std::nullopt, std::nullopt, false, false},
      {"wrong command", std::vector<u32>{Word(0x3B, 4, 1, 0), 1}, std::nullopt, true, false},
      {"wrong status", std::vector<u32>{Word(0x3C, 4, 2, 0), 1}, std::nullopt, true, false},
      {"other bit set", std::vector<u32>{Word(0x3C, 4, 1, 0), 2}, std::nullopt, true, false},
      {"refused", std::nullopt, u8{0}, true, false},
  };
  for (const OptInCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kDBackplane}, {"opt_in", c.opt_in}});
    port().SetHostReply(c.reply);
    if (c.status) port().SetHostReplyStatus(*c.status);
    EXPECT_EQ(NalIsOptInSupported(handle()), c.expected ? TRUE : FALSE);
    ASSERT_EQ(port().host_commands().size(), 1u);
    const std::vector<u8> sent = {0x3C, 0x00, 0x00, 0xFF};
    EXPECT_EQ(port().host_commands()[0], sent);
    CloseMachine();
  }
}

TEST_F(DovraSecurityRevisionTest, OptInWithoutAnAnswerIsFalse) {
  StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kEKr}, {"opt_in", true}});
  port().faults().Set("hostif.never_completes");
  EXPECT_FALSE(NalIsOptInSupported(handle()));
}

// ---- Minimal-revision update ----

TEST_F(DovraSecurityRevisionTest, UpdateRefusesMasksOtherThanTheSignedModules) {
  StartAndOpen(nalids::dovra::kDBackplane);
  struct {
    u32 first, second;
    NAL_STATUS expected;
  } const cases[] = {
      {0x80, 0, NAL_NOT_IMPLEMENTED},              // module 7 alone
      {0x100200, 0, NAL_NOT_IMPLEMENTED},          // 7 missing
      {0x100280, 1, NAL_INVALID_PARAMETER},        // bit 32
      {0x100281, 0, NAL_INVALID_PARAMETER},        // bit 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NalUpdateMinimalSecurityRevision(handle(), c.first, c.second), c.expected)
        << std::hex << c.first << " " << c.second;
  }
  EXPECT_TRUE(port().host_commands().empty());
}

TEST_F(DovraSecurityRevisionTest, UpdateTakesTheRunningRevisionsAndFixesTheChecksum) {
  StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kDBackplane}, {"signed_modules", true}},
               kNvm);
  model().SetSecurityRevision(7, 0x00030002);
  model().SetSecurityRevision(9, 0x00050004);
  model().SetSecurityRevision(20, 0x00070006);
  ASSERT_EQ(NalUpdateMinimalSecurityRevision(handle(), 0x100280, 0), NAL_SUCCESS);
  // The update, then the checksum's own shadow-RAM commands.
  ASSERT_GE(port().host_commands().size(), 1u);
  const std::vector<u8> sent = {0x3B, 0x08, 0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(port().host_commands()[0], sent);
  const u16 expected[] = {0x0004, 0x0005, 0x0002, 0x0003, 0x0006, 0x0007};
  for (u32 i = 0; i < 6; i++) EXPECT_EQ(NvmWord(model(), 70 + i), expected[i]) << 70 + i;
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
}

TEST_F(DovraSecurityRevisionTest, UpdateFailuresOfTheCommandChangeNoWord) {
  struct Case {
    const char* name;
    std::optional<std::vector<u32>> reply;
    std::optional<u8> status;
    bool never;
  };
  const Case cases[] = {
      {"no answer", std::nullopt, std::nullopt, true},
      {"refused", std::nullopt, u8{3}, false},
      {"wrong command", std::vector<u32>{Word(0x3C, 0, 1, 0)}, std::nullopt, false},
      {"wrong status", std::vector<u32>{Word(0x3B, 0, 0, 0)}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAndOpen(nalids::dovra::kDBackplane);
    model().SetSecurityRevision(9, 0x99);
    const u16 before = NvmWord(model(), 70);
    port().SetHostReply(c.reply);
    if (c.status) port().SetHostReplyStatus(*c.status);
    port().faults().Set("hostif.never_completes", c.never);
    EXPECT_EQ(NalUpdateMinimalSecurityRevision(handle(), 0x100280, 0), NAL_HOST_IF_SEND_FAILED);
    EXPECT_EQ(NvmWord(model(), 70), before);
    CloseMachine();
  }
}

TEST_F(DovraSecurityRevisionTest, UpdateReportsAFailedChecksumStep) {
  StartAndOpen(nalids::dovra::kDBackplane, kNvm);
  model().faults().Set("flash.commit_never_done");
  model().StartForeignCommit();  // the checksum's commit cannot start
  EXPECT_EQ(NalUpdateMinimalSecurityRevision(handle(), 0x100280, 0), NAL_EEPROM_WRITE_FAILED);
  EXPECT_EQ(port().host_commands()[0][0], 0x3B);
}

// ---- Host-interface pass-through and the register check ----

TEST_F(DovraSecurityRevisionTest, PassThroughSendsTheCallersCommand) {
  StartAndOpen(nalids::dovra::kDBackplane);
  u32 command[2] = {Word(0x10, 4, 0, 0xFF), 0x12345678};
  EXPECT_EQ(NalSendHostInterfaceCmd(handle(), command, sizeof(command)), NAL_SUCCESS);
  ASSERT_EQ(port().host_commands().size(), 1u);
  EXPECT_EQ(port().host_commands()[0], (std::vector<u8>{0x10, 4, 0, 0xFF, 0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(command[0], Word(0x10, 4, 0, 0xFF)) << "the reply is not the caller's";
  EXPECT_EQ(command[1], 0x12345678u);
  EXPECT_EQ(_NalDovraSendHostInterfaceCmd(handle(), command, 6), NAL_INVALID_PARAMETER)
      << "not dwords";

  std::vector<u32> too_long(DOVRA_HI_MAX_BLOCK_BYTE_LENGTH / 4 + 1, 0);
  EXPECT_EQ(NalSendHostInterfaceCmd(handle(), too_long.data(), 4 * static_cast<u32>(too_long.size())),
            NAL_HOST_IF_SEND_FAILED);
  port().faults().Set("hostif.never_completes");
  EXPECT_EQ(NalSendHostInterfaceCmd(handle(), command, sizeof(command)), NAL_HOST_IF_SEND_FAILED);
}

TEST_F(DovraSecurityRevisionTest, SlotsBelongToDovraDAndLater) {
  for (const Model& m : kModels) {
    SCOPED_TRACE(m.name);
    StartAndOpen(m.device_id);
    const bool later = m.mac >= NAL_DOVRAD;
    EXPECT_EQ(adapter()->NalInterface.IsOptInSupported != nullptr, later);
    EXPECT_EQ(adapter()->NalInterface.UpdateMinimalSecurityRevision != nullptr, later);
    EXPECT_EQ(adapter()->NalInterface.SendHostInterfaceCmd != nullptr, later);
    CloseMachine();
  }
}

TEST_F(DovraSecurityRevisionTest, RegisterCheckRefusesAStatusOfAllOnes) {
  StartAndOpen(nalids::dovra::kDBackplane);
  // Status bits stuck at one, up to all of them.
  const struct {
    u64 stuck;
    bool fail;
    NAL_STATUS expected;
  } cases[] = {{0, true, NAL_REGISTERS_NOT_ACCESSIBLE},
               {0xFFFFFFFF, false, NAL_REGISTERS_NOT_ACCESSIBLE},
               {0xFFFFFFFE, false, NAL_SUCCESS},
               {0x7FFFFFFF, false, NAL_SUCCESS},
               {0, false, NAL_SUCCESS}};
  for (const auto& c : cases) {
    regs().InjectFault(0x8, sim::RegisterFault{.stuck_at_1 = c.stuck, .fail = c.fail});
    EXPECT_EQ(_NalDovraTestRegisterAccess(handle()), c.expected) << std::hex << c.stuck;
  }
}

// ---- Feature configuration ----

class DovraFeatureConfigTest : public DovraModuleTest {
 protected:
  void SetUp() override {
    DovraModuleTest::SetUp();
    StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kFKr}, {"feature_sections", true}},
                 kNvm);
  }
  void SetNvm(u32 word, std::initializer_list<u16> words) {
    model().WithNvm([&](sim::Eeprom& nvm) {
      for (u16 w : words) nvm.Write(word++, w);
    });
  }
  std::vector<u16> Nvm() {
    std::vector<u16> words;
    model().WithNvm([&](sim::Eeprom& nvm) {
      for (u32 i = 0; i < nvm.size_in_words(); i++) words.push_back(nvm.Read(i));
    });
    return words;
  }
};

// Entries in the caller's form: id then value, each big-endian.
std::vector<u8> Entries(std::initializer_list<std::pair<u16, u16>> pairs) {
  std::vector<u8> bytes;
  for (const auto& [id, value] : pairs) {
    bytes.insert(bytes.end(), {static_cast<u8>(id >> 8), static_cast<u8>(id),
                               static_cast<u8>(value >> 8), static_cast<u8>(value)});
  }
  return bytes;
}

TEST_F(DovraFeatureConfigTest, DeviceReadAnswersTheSizeThenTheEntriesUpToTheEnd) {
  u32 count = 0;
  EXPECT_EQ(_NalDovraReadNvmConfig(handle(), nullptr, &count), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 4u);  // length 8: four entries, the last one the end mark
  std::vector<u8> entries(16, 0xEE);
  count = 0;
  EXPECT_EQ(_NalDovraReadNvmConfig(handle(), entries.data(), &count), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 4u);
  ASSERT_EQ(_NalDovraReadNvmConfig(handle(), entries.data(), &count), NAL_SUCCESS);
  EXPECT_EQ(count, 3u);
  entries.resize(12);
  EXPECT_EQ(entries, Entries({{1, 0x1111}, {2, 0x2222}, {3, 0x3333}}));
}

TEST_F(DovraFeatureConfigTest, DeviceWithoutEntriesHasTheFeatureOff) {
  for (const u16 pointer : {u16{0x7FFF}, u16{0xFFFF}}) {
    SetNvm(0x49, {pointer});
    u32 count = 0;
    EXPECT_EQ(_NalDovraReadNvmConfig(handle(), nullptr, &count), NAL_FEATURE_NOT_ENABLED_IN_HW);
  }
  SetNvm(0x49, {0x100});
  SetNvm(0x100, {1});  // length 1: no whole entry
  u32 count = 7;
  EXPECT_EQ(_NalDovraReadNvmConfig(handle(), nullptr, &count), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(count, 7u);
}

TEST_F(DovraFeatureConfigTest, ImageReadChecksTheSectionAgainstTheImage) {
  struct Case {
    const char* name;
    u32 words;
    u16 pointer;
    u32 at;  // where the section is placed
    std::vector<u16> section;
    NAL_STATUS size_query;
    u32 count;
  };
  const Case cases[] = {
      {"in 4 KB units", 4200, 0x8002, 4096, {4, 5, 0x55, 6, 0x66}, NAL_NOT_ENOUGH_SPACE, 2},
      {"no section", 0x200, 0x7FFF, 0x100, {4, 5, 0x55, 6, 0x66}, NAL_FEATURE_NOT_ENABLED_IN_HW, 0},
      {"start past the end", 0x200, 0x8001, 0x100, {}, NAL_FLASH_BAD_IMAGE, 0},
      {"length 1", 0x200, 0x100, 0x100, {1, 5}, NAL_FEATURE_NOT_ENABLED_IN_HW, 0},
      {"entries past the end", 0x104, 0x100, 0x100, {8, 5, 0x55, 6}, NAL_NOT_ENOUGH_SPACE, 4},
      {"image without the pointer word", 0x40, 0, 0, {}, NAL_FLASH_BAD_IMAGE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u16> image(c.words, 0);
    if (c.words > 0x49) image[0x49] = c.pointer;
    for (size_t i = 0; i < c.section.size(); i++) image[c.at + i] = c.section[i];
    u32 count = 0;
    EXPECT_EQ(_NalDovraReadNvmConfigFromBuffer(handle(), image.data(), c.words, nullptr, &count),
              c.size_query);
    EXPECT_EQ(count, c.count);
    if (c.size_query != NAL_NOT_ENOUGH_SPACE) continue;
    std::vector<u8> entries(4 * count);
    const NAL_STATUS read =
        _NalDovraReadNvmConfigFromBuffer(handle(), image.data(), c.words, entries.data(), &count);
    if (c.at + 1 + 2 * c.count > c.words) {
      EXPECT_EQ(read, NAL_FLASH_BAD_IMAGE);
    } else {
      EXPECT_EQ(read, NAL_SUCCESS);
      EXPECT_EQ(entries, Entries({{5, 0x55}, {6, 0x66}}));
    }
  }
}

TEST_F(DovraFeatureConfigTest, ImageWriteRefusesMoreEntriesThanTheSectionHolds) {
  std::vector<u16> image(0x200, 0);
  image[0x49] = 0x100;
  image[0x100] = 4;  // two entries
  const std::vector<u16> before = image;
  const std::vector<u8> three = Entries({{1, 0x10}, {2, 0x20}, {3, 0x30}});
  EXPECT_EQ(_NalDovraWriteNvmConfigToBuffer(handle(), image.data(), 0x200, three.data(), 3),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(image, before);
  ASSERT_EQ(_NalDovraWriteNvmConfigToBuffer(handle(), image.data(), 0x200, three.data(), 2),
            NAL_SUCCESS);
  EXPECT_EQ(std::vector<u16>(image.begin() + 0x100, image.begin() + 0x106),
            (std::vector<u16>{4, 1, 0x10, 2, 0x20, 0}));
  // A section whose declared length runs past the image.
  image[0x100] = 0x200;
  EXPECT_EQ(_NalDovraWriteNvmConfigToBuffer(handle(), image.data(), 0x200, three.data(), 1),
            NAL_FLASH_BAD_IMAGE);
}

TEST_F(DovraFeatureConfigTest, PreserveCarriesTheDeviceValuesOfTheImagesIds) {
  // Device: ids 1, 2, 3 (the configured section); image: 2, 4, 3, 2.
  std::vector<u16> image(0x200, 0);
  image[0x49] = 0x180;
  const u16 section[] = {8, 2, 0xA2, 4, 0xA4, 3, 0xA3, 2, 0xB2};
  std::copy(std::begin(section), std::end(section), image.begin() + 0x180);
  std::vector<u16> expected = image;
  expected[0x182] = 0x2222;  // the first entry of id 2 only
  expected[0x186] = 0x3333;
  ASSERT_EQ(_NalPreserveFeatureConfig(handle(), image.data(), 0x200), NAL_SUCCESS);
  EXPECT_EQ(image, expected);

  // A device without a section changes nothing.
  SetNvm(0x49, {0x7FFF});
  EXPECT_EQ(_NalPreserveFeatureConfig(handle(), image.data(), 0x200),
            NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(image, expected);
  // Nor does an image without one.
  SetNvm(0x49, {0x100});
  std::vector<u16> bare(0x200, 0);
  bare[0x49] = 0x7FFF;
  const std::vector<u16> bare_before = bare;
  EXPECT_EQ(_NalPreserveFeatureConfig(handle(), bare.data(), 0x200), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(bare, bare_before);
  // Ids are whole words: 0x0102 is not id 2.
  std::vector<u16> other(0x200, 0);
  other[0x49] = 0x180;
  const u16 pairs[] = {4, 0x0102, 0xC2, 0x0002, 0xD2};
  std::copy(std::begin(pairs), std::end(pairs), other.begin() + 0x180);
  ASSERT_EQ(_NalPreserveFeatureConfig(handle(), other.data(), 0x200), NAL_SUCCESS);
  EXPECT_EQ(other[0x182], 0xC2);
  EXPECT_EQ(other[0x184], 0x2222);
}

TEST_F(DovraFeatureConfigTest, PreserveBelongsToDovraF) {
  CloseMachine();
  StartAndOpen(nalids::dovra::kDBackplane, kNvm);
  std::vector<u16> image(0x200, 0);
  EXPECT_EQ(_NalPreserveFeatureConfig(handle(), image.data(), 0x200), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalWriteNvmConfiguration(handle(), reinterpret_cast<u32*>(image.data()), 4, 0),
            NAL_NOT_IMPLEMENTED);
}

// ---- Immediate fields ----

TEST_F(DovraFeatureConfigTest, ImmediateFieldWriteInTheDevice) {
  ASSERT_EQ(_NalDovraWriteImmediateField(handle(), 0x11, 0xBEEF, nullptr, 0), NAL_SUCCESS);
  EXPECT_EQ(NvmWord(model(), 0x114), 0xBEEF);
  EXPECT_EQ(NvmWord(model(), 0x112), 0xAA);
  const std::vector<u16> before = Nvm();
  EXPECT_EQ(_NalDovraWriteImmediateField(handle(), 0x12, 1, nullptr, 0),
            NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
  for (const u16 pointer : {u16{0xFFFF}, u16{0x7FFF}}) {
    SetNvm(0x4E, {pointer});
    EXPECT_EQ(_NalDovraWriteImmediateField(handle(), 0x11, 1, nullptr, 0),
              NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
  }
  SetNvm(0x4E, {0x110});
  EXPECT_EQ(Nvm(), before);
}

TEST_F(DovraFeatureConfigTest, ImmediateFieldWriteInAnImageUsesTheImagesOwnSection) {
  // The image keeps its section elsewhere than the device, with other ids.
  std::vector<u16> image(0x180, 0);
  image[0x4E] = 0x170;
  const u16 section[] = {6, 0x20, 1, 0x11, 2, 0x21, 3};
  std::copy(std::begin(section), std::end(section), image.begin() + 0x170);
  const std::vector<u16> device = Nvm();
  ASSERT_EQ(_NalDovraWriteImmediateField(handle(), 0x11, 0xCAFE, image.data(), 0x180), NAL_SUCCESS);
  EXPECT_EQ(image[0x174], 0xCAFE);
  EXPECT_EQ(Nvm(), device);
  // An id the image lacks (the device has 0x10) is not found.
  EXPECT_EQ(_NalDovraWriteImmediateField(handle(), 0x10, 1, image.data(), 0x180),
            NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
  // A section running past the image's end.
  EXPECT_EQ(_NalDovraWriteImmediateField(handle(), 0x21, 1, image.data(), 0x176),
            NAL_FLASH_BAD_IMAGE);
  // The section is (id, value) pairs: a value equal to the id is no entry.
  const u16 pairs[] = {4, 0x20, 0x21, 0x21, 5};
  std::copy(std::begin(pairs), std::end(pairs), image.begin() + 0x170);
  ASSERT_EQ(_NalDovraWriteImmediateField(handle(), 0x21, 0xCAFE, image.data(), 0x180), NAL_SUCCESS);
  EXPECT_EQ(image[0x173], 0x21);
  EXPECT_EQ(image[0x174], 0xCAFE);
}

// ---- The firmware's configuration write ----

TEST_F(DovraFeatureConfigTest, ConfigurationWriteSendsTheCallersBytesPadded) {
  u32 data[2] = {0x44332211, 0x88776655};
  ASSERT_EQ(NalWriteNvmConfiguration(handle(), data, 8, 0), NAL_SUCCESS);
  ASSERT_EQ(NalWriteNvmConfigurationEx(handle(), data, 5, 0), NAL_SUCCESS);
  const auto writes = model().config_writes();
  ASSERT_EQ(writes.size(), 2u);
  std::vector<u8> expected(4 + 1780, 0);
  expected[0] = 0x3A;
  expected[2] = 20;
  expected[3] = 0xFF;
  for (u32 i = 0; i < 8; i++) expected[4 + i] = static_cast<u8>(0x11 * (i + 1));
  EXPECT_EQ(writes[0], expected);
  expected[2] = 17;
  for (u32 i = 5; i < 8; i++) expected[4 + i] = 0;  // beyond the caller's five bytes
  EXPECT_EQ(writes[1], expected);

  std::vector<u32> too_long(446, 0);
  EXPECT_EQ(NalWriteNvmConfiguration(handle(), too_long.data(), 1781, 0), NAL_INVALID_PARAMETER);
  port().SetHostReplyStatus(2);
  EXPECT_EQ(NalWriteNvmConfiguration(handle(), data, 8, 0), NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(model().config_writes().size(), 2u);
}

// ---- Forced register access ----

TEST_F(DovraFeatureConfigTest, ForcedRegisterAccessReinstallsWithMappedRegisters) {
  for (const Model& m : {kModels[2], kModels[3], kModels[4]}) {
    SCOPED_TRACE(m.name);
    CloseMachine();
    StartAndOpen(m.device_id, NAL_DOVRA_INIT_CSR_PCI_IO | kNvm);
    NAL_ADAPTER_INTERFACE& ops = adapter()->NalInterface;
    ASSERT_NE(ops.ReadMacRegister32, &_NalDovraReadMacRegister32);
    ASSERT_EQ(NalMapAndIdFlash(handle(), NAL_DOVRA_INIT_CSR_PCI_IO | NAL_DOVRA_INIT_FLASH | kNvm),
              NAL_SUCCESS);
    EXPECT_EQ(ops.ReadMacRegister32, &_NalDovraReadMacRegister32);
    EXPECT_EQ(ops.WriteMacRegister32, &_NalDovraWriteMacRegister32);
    EXPECT_EQ(ops.MapAndIdFlash, &_NalDovraForceAccessToFlashByRegisters);
    // From DovraD on the routine choice of the flash ran again.
    EXPECT_EQ(ops.ValidateImageForUpdate != nullptr, m.mac >= NAL_DOVRAD);
    // From DovraD on the flash routines are the model's own again.
    if (m.mac >= NAL_DOVRAD) {
      EXPECT_NE(ops.ReadFlash8, &_NalMemMappedReadFlash8WithSemaphore);
    }
    u32 status = 0;
    EXPECT_EQ(NalReadMacRegister32(handle(), 0x8, &status), NAL_SUCCESS);
    EXPECT_NE(status, 0xFFFFFFFFu);
    // Once more: the window mapped before is mapped again.
    ASSERT_EQ(NalMapAndIdFlash(handle(), NAL_DOVRA_INIT_CSR_PCI_IO | NAL_DOVRA_INIT_FLASH | kNvm),
              NAL_SUCCESS);
    EXPECT_EQ(adapter()->FlashInfo.FlashChipSize, model().flash_part().size());
    if (m.mac < NAL_DOVRAD) {
      EXPECT_NE(adapter()->FlashInfo.VirtualAddress, 0u);
      EXPECT_EQ(adapter()->FlashInfo.FlashSize, model().flash_part().size());
    }
  }
  EXPECT_EQ(_NalDovraForceAccessToFlashByRegisters(nullptr, 0), NAL_INVALID_PARAMETER);
}

// ---- The core's NVM operations of the module ----

TEST_F(DovraSecurityRevisionTest, CoreOperationsReachTheNvmRoutines) {
  StartAndOpen(nalids::dovra::kCCopper[0], kNvm);
  u8 address[6] = {};
  EXPECT_EQ(NalWriteMacAddressToImage(handle(), NAL_DOVRA_MAC_KIND_LAN, address),
            NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(NalWriteMacAddressToImage(handle(), NAL_DOVRA_MAC_KIND_SERIAL, nullptr),
            NAL_INVALID_PARAMETER);
  const struct {
    u32 word;
    bool supported;
  } cases[] = {{2, false}, {3, true}, {15, true}, {16, false}, {43, true}};
  for (const auto& c : cases)
    EXPECT_EQ(NalIsNvmModuleIdSupported(handle(), c.word), c.supported ? TRUE : FALSE) << c.word;
}

// ---- Update behaviour ----

class DovraAuthenticationTest : public DovraModuleTest {};

TEST_F(DovraAuthenticationTest, UpdateBehaviorIsTheFirmwaresByte) {
  for (const u8 behavior : {u8{0}, u8{3}, u8{0x7F}}) {
    StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kDBackplane},
                                {"update_behavior", behavior}});
    EXPECT_EQ(_NalDovraDReadUpdateBehavior(handle()), behavior);
    ASSERT_EQ(port().host_commands().size(), 1u);
    EXPECT_EQ(port().host_commands()[0], (std::vector<u8>{0x39, 0, 0, 0xFF}));
    // Without an answer the behaviour reads 1.
    port().SetHostReplyStatus(2);
    EXPECT_EQ(_NalDovraDReadUpdateBehavior(handle()), 1);
    port().SetHostReplyStatus(1);
    port().faults().Set("hostif.never_completes");
    EXPECT_EQ(_NalDovraDReadUpdateBehavior(handle()), 1);
    CloseMachine();
  }
}

// ---- Authentication ----

namespace dv = sim::dovra;

class DovraSignedModuleTest : public DovraModuleTest {
 protected:
  // An adapter whose firmware reports itself valid, so that open installs
  // the flash routines of DovraD and later.
  void StartWithValidFirmware(u16 device_id, bool flash_protected = false) {
    StartMachine(nlohmann::json{{"device_id", device_id},
                                {"flash_protected", flash_protected},
                                {"signed_modules", true}});
    model().SetFwsm(kFwsmFirmwareValid);
    ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  }
  static constexpr u32 kFwsmFirmwareValid = 1u << 15;
};

class DovraModuleUpdateTest : public DovraSignedModuleTest {
 protected:
  void SetUp() override {
    DovraSignedModuleTest::SetUp();
    StartWithValidFirmware(nalids::dovra::kDBackplane);
  }
  std::vector<u8>& Flash() { return model().flash_part().memory(); }
  // A module for the provisioning area: the running module's header with
  // the changes of `edit`, a body of its own.
  template <typename Edit>
  std::vector<u8> Offer(u32 module, Edit edit) {
    dv::SignedHeader h = model().RunningHeader(module);
    edit(h);
    std::vector<u8> bytes = dv::BuildSignedModule(module, dv::kSignedAreaBytes, h, 0x5A);
    std::copy(bytes.begin(), bytes.end(), Flash().begin() + dv::kFlashProvisioningAt);
    return bytes;
  }
  std::vector<u8> Running(u32 at) {
    return std::vector<u8>(Flash().begin() + at, Flash().begin() + at + dv::kSignedAreaBytes);
  }
  void SetMinimalRevision(u32 low_word, u32 revision) {
    model().WithNvm([&](sim::Eeprom& nvm) {
      nvm.Write(low_word, static_cast<u16>(revision));
      nvm.Write(low_word + 1, static_cast<u16>(revision >> 16));
    });
  }
};

// ---- Minimal security revision ----

TEST_F(DovraModuleUpdateTest, MinimalRevisionOfEachSignedModuleFromItsOwnWords) {
  SetMinimalRevision(0x46, 0x00090001);
  SetMinimalRevision(0x48, 0x00070002);
  SetMinimalRevision(0x4A, 0x00140003);
  const struct {
    NAL_FLASH_MODULES module;
    u32 revision;
  } cases[] = {{9, 0x00090001}, {7, 0x00070002}, {20, 0x00140003}};
  for (const auto& c : cases) {
    u32 revision = 0;
    EXPECT_EQ(_NalDovraDGetMinimalSecurityRevision(handle(), c.module, 0, &revision), NAL_SUCCESS)
        << c.module;
    EXPECT_EQ(revision, c.revision) << c.module;
  }
  // Module 12 is there but not signed; 29 is no module of its own; 3 is
  // none of the model's.
  for (const NAL_FLASH_MODULES module : {12u, 29u, 3u}) {
    u32 revision = 0x5A5A;
    EXPECT_EQ(_NalDovraDGetMinimalSecurityRevision(handle(), module, 0, &revision),
              NAL_EEPROM_READ_FAILED)
        << module;
    EXPECT_EQ(revision, 0x5A5Au) << module;
  }
}

TEST_F(DovraModuleUpdateTest, AuthenticationTakesAMatchingModuleAndRefusesAnother) {
  struct Case {
    const char* name;
    void (*edit)(dv::SignedHeader&);
    u8 behavior;
    bool taken;
  };
  const Case cases[] = {
      {"same header", [](dv::SignedHeader&) {}, 0, true},
      {"newer revision", [](dv::SignedHeader& h) { h.security_revision = 9; }, 0, true},
      {"older than the minimal revision", [](dv::SignedHeader& h) { h.security_revision = 3; }, 0,
       false},
      {"older, behaviour 3", [](dv::SignedHeader& h) { h.security_revision = 3; }, 3, true},
      {"other device", [](dv::SignedHeader& h) { h.device_id ^= 1; }, 3, false},
      {"other key", [](dv::SignedHeader& h) { h.key[0x103] ^= 0x80; }, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().SetSecurityRevision(7, 5);
    SetMinimalRevision(0x48, 4);  // the option ROM's
    model().SetUpdateBehavior(c.behavior);
    const std::vector<u8> before = Running(dv::kFlashOptionRomAt);
    const std::vector<u8> offered = Offer(7, c.edit);
    port().SetHostReply(std::nullopt);
    const size_t sent = port().host_commands().size();
    EXPECT_EQ(_NalDovraDAuthenticateFlashModule(handle(), 7),
              c.taken ? NAL_SUCCESS : NAL_FLASH_AUTHENTICATION_FAILED);
    EXPECT_EQ(Running(dv::kFlashOptionRomAt), c.taken ? offered : before);
    ASSERT_EQ(port().host_commands().size(), sent + 1);  // no activation
    EXPECT_EQ(port().host_commands().back(),
              (std::vector<u8>{0x34, 0x00, 0x01, 0xFF, 0xFE, 0, 0, 0}));
    EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
  }
  EXPECT_EQ(model().firmware_activations(), 0u);
}

TEST_F(DovraModuleUpdateTest, FirmwareModuleIsActivatedUntilTheCounterMoves) {
  struct Case {
    const char* name;
    u32 count;
    bool stuck;
    NAL_STATUS expected;
  };
  const Case cases[] = {
      {"advancing", 7, false, NAL_SUCCESS},
      {"wrapping", 0xFFFFFFFF, false, NAL_SUCCESS},
      {"never", 7, true, NAL_FIRMWARE_AUTHENTICATION_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().SetFirmwareResetCount(c.count);
    model().faults().Set("fwauth.counter_stuck", c.stuck);
    Offer(20, [](dv::SignedHeader&) {});
    const u32 activations = model().firmware_activations();
    EXPECT_EQ(_NalDovraDAuthenticateFlashModule(handle(), 20), c.expected);
    EXPECT_EQ(model().firmware_activations(), activations + 1);
    EXPECT_EQ(port().host_commands().back(), (std::vector<u8>{0x38, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(NalReadMacRegister32Value(handle(), 0x15F40), c.stuck ? c.count : c.count + 1);
  }
}

TEST_F(DovraModuleUpdateTest, AuthenticationFailuresSendNoActivation) {
  // Refused, and not answered.
  Offer(20, [](dv::SignedHeader& h) { h.device_id ^= 1; });
  EXPECT_EQ(_NalDovraDAuthenticateFlashModule(handle(), 20), NAL_FLASH_AUTHENTICATION_FAILED);
  Offer(20, [](dv::SignedHeader&) {});
  port().faults().Set("hostif.never_completes");
  EXPECT_EQ(_NalDovraDAuthenticateFlashModule(handle(), 20), NAL_FLASH_AUTHENTICATION_FAILED);
  port().faults().Clear("hostif.never_completes");
  EXPECT_EQ(model().firmware_activations(), 0u);
  EXPECT_TRUE(model().authenticated_modules().empty());
}

// ---- Image validation ----

// A combined image of the adapter as it runs: bank A the NVM's words (marked
// valid), then the flash's modules at their places.
class DovraValidationTest : public DovraModuleUpdateTest {
 protected:
  std::vector<u8> RunningImage() {
    std::vector<u8> image(Flash().begin(), Flash().begin() + dv::kFlashProvisioningAt +
                                               dv::kSignedAreaBytes);
    model().WithNvm([&](sim::Eeprom& nvm) {
      for (u32 i = 0; i < nvm.size_in_words(); i++) {
        const u16 w = nvm.Read(i);
        image[2 * i] = static_cast<u8>(w);
        image[2 * i + 1] = static_cast<u8>(w >> 8);
      }
    });
    image[0] = static_cast<u8>((image[0] & 0x3F) | 0x40);
    return image;
  }
  // The header of a module in the image.
  dv::SignedHeader Header(std::vector<u8>& image, u32 module, u32 at) {
    return dv::ReadSignedHeader(std::span<const u8>(image).subspan(
        at + dv::SignedHeaderAt(module, dv::kSignedAreaBytes), dv::kSignedHeaderBytes));
  }
  void SetHeader(std::vector<u8>& image, u32 module, u32 at, const dv::SignedHeader& h) {
    dv::WriteSignedHeader(std::span<u8>(image).subspan(
                              at + dv::SignedHeaderAt(module, dv::kSignedAreaBytes),
                              dv::kSignedHeaderBytes),
                          h);
  }
  NAL_STATUS Validate(u32 checks, std::vector<u8>& image) {
    return NalValidateImageForUpdate(handle(), checks, image.data(), static_cast<u32>(image.size()));
  }
};

TEST_F(DovraValidationTest, EachCheckRefusesItsMismatchOnly) {
  struct Case {
    const char* name;
    u32 check;
    void (*edit)(dv::SignedHeader&);
    NAL_STATUS refused;
  };
  const Case cases[] = {
      {"LAD id", NAL_DOVRA_CHECK_LAD_ID, [](dv::SignedHeader& h) { h.lad_id++; },
       NAL_FLASH_BAD_IMAGE},
      {"LAD id, last byte", NAL_DOVRA_CHECK_LAD_ID,
       [](dv::SignedHeader& h) { h.lad_id ^= 0x01000000; }, NAL_FLASH_BAD_IMAGE},
      {"module size", NAL_DOVRA_CHECK_MODULE_SIZE, [](dv::SignedHeader& h) { h.module_size /= 2; },
       NAL_FLASH_BAD_IMAGE},
      {"device id", NAL_DOVRA_CHECK_DEVICE_ID, [](dv::SignedHeader& h) { h.device_id++; },
       NAL_FLASH_BAD_IMAGE},
      {"key", NAL_DOVRA_CHECK_KEY, [](dv::SignedHeader& h) { h.key[0x80] ^= 1; },
       NAL_FLASH_BAD_IMAGE},
      {"key, last byte", NAL_DOVRA_CHECK_KEY, [](dv::SignedHeader& h) { h.key[0x103] ^= 1; },
       NAL_FLASH_BAD_IMAGE},
      {"older revision", NAL_DOVRA_CHECK_SECURITY_REVISION,
       [](dv::SignedHeader& h) { h.security_revision = 4; }, NAL_LOWER_SECURITY_REVISION},
  };
  model().SetSecurityRevision(20, 5);
  std::vector<u8> running = RunningImage();
  ASSERT_EQ(Validate(0xFFFFFFFF, running), NAL_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> image = running;
    dv::SignedHeader h = Header(image, 20, dv::kFlashFirmwareAt);
    c.edit(h);
    SetHeader(image, 20, dv::kFlashFirmwareAt, h);
    EXPECT_EQ(Validate(0xFFFFFFFF, image), c.refused);
    EXPECT_EQ(Validate(c.check, image), c.refused);
    EXPECT_EQ(Validate(0xFFFFFFFF & ~c.check, image), NAL_SUCCESS);
  }
}

TEST_F(DovraValidationTest, ASignedModuleTheImageLeavesOutIsNotChecked) {
  std::vector<u8> image = RunningImage();
  image[2 * 5] = 0xFF;  // bank A's option ROM pointer empty
  image[2 * 5 + 1] = 0xFF;
  EXPECT_EQ(Validate(0xFFFFFFFF, image), NAL_SUCCESS);
}

TEST_F(DovraValidationTest, ProvisioningAreaSizeMustMatch) {
  std::vector<u8> image = RunningImage();
  EXPECT_EQ(Validate(NAL_DOVRA_CHECK_PROVISIONING_SIZE, image), NAL_SUCCESS);
  image[2 * 65] ^= 1;  // bank A's word 65
  EXPECT_EQ(Validate(NAL_DOVRA_CHECK_PROVISIONING_SIZE, image), NAL_FLASH_BAD_IMAGE);
  // Bank B's word is not the one compared, also when bank B is the valid one.
  std::vector<u8> bank_b = RunningImage();
  std::copy_n(bank_b.begin(), 0x4000, bank_b.begin() + 0x4000);
  bank_b[0] &= 0x3F;  // bank A invalid
  bank_b[0x4000 + 2 * 65] ^= 1;
  EXPECT_EQ(Validate(NAL_DOVRA_CHECK_PROVISIONING_SIZE, bank_b), NAL_SUCCESS);
}

TEST_F(DovraValidationTest, OlderRevisionPassesWithBehaviourThreeOrAgainstTheOptInMinimum) {
  // Running header 5, the NVM's minimal revision 2, the image 3.
  model().SetSecurityRevision(20, 5);
  SetMinimalRevision(0x4A, 2);
  std::vector<u8> image = RunningImage();
  dv::SignedHeader h = Header(image, 20, dv::kFlashFirmwareAt);
  h.security_revision = 3;
  SetHeader(image, 20, dv::kFlashFirmwareAt, h);
  const struct {
    bool opt_in;
    u8 behavior;
    NAL_STATUS expected;
  } cases[] = {{false, 0, NAL_LOWER_SECURITY_REVISION},
               {false, 3, NAL_SUCCESS},
               {true, 0, NAL_SUCCESS},
               {true, 2, NAL_SUCCESS}};
  for (const auto& c : cases) {
    model().SetOptIn(c.opt_in);
    model().SetUpdateBehavior(c.behavior);
    EXPECT_EQ(Validate(NAL_DOVRA_CHECK_SECURITY_REVISION, image), c.expected)
        << c.opt_in << " " << int{c.behavior};
  }
  // Against the opt-in minimum an image below it is refused.
  SetMinimalRevision(0x4A, 4);
  model().SetOptIn(true);
  model().SetUpdateBehavior(0);
  EXPECT_EQ(Validate(NAL_DOVRA_CHECK_SECURITY_REVISION, image), NAL_LOWER_SECURITY_REVISION);
}

TEST_F(DovraValidationTest, OptionRomIsCheckedAtItsTrailingHeader) {
  std::vector<u8> image = RunningImage();
  // The module's first bytes are no header: a change there is not seen.
  image[dv::kFlashOptionRomAt + dv::kSignedDeviceId] ^= 0xFF;
  EXPECT_EQ(Validate(NAL_DOVRA_CHECK_DEVICE_ID, image), NAL_SUCCESS);
  dv::SignedHeader h = Header(image, 7, dv::kFlashOptionRomAt);
  h.device_id ^= 0x100;
  SetHeader(image, 7, dv::kFlashOptionRomAt, h);
  EXPECT_EQ(Validate(NAL_DOVRA_CHECK_DEVICE_ID, image), NAL_FLASH_BAD_IMAGE);
}

TEST_F(DovraValidationTest, NoChecksReadNothingOfTheDevice) {
  std::vector<u8> image = RunningImage();
  SetHeader(image, 20, dv::kFlashFirmwareAt, dv::SignedHeader{});
  const size_t sent = port().host_commands().size();
  EXPECT_EQ(Validate(0, image), NAL_SUCCESS);
  // Neither the opt-in nor the update behaviour is asked.
  for (size_t i = sent; i < port().host_commands().size(); i++) {
    EXPECT_NE(port().host_commands()[i][0], 0x3C);
    EXPECT_NE(port().host_commands()[i][0], 0x39);
  }
  // A signed module the image cannot give still fails.
  std::vector<u8> truncated(image.begin(), image.begin() + dv::kFlashFirmwareAt + 0x100);
  EXPECT_NE(Validate(0, truncated), NAL_SUCCESS);
}

// ---- The image-check library on the signed modules ----

TEST_F(DovraSignedModuleTest, ImageCheckVerifiesTheSignedModulesWithItsKeyOfTheModel) {
  // The keys the library holds for DovraD, DovraE and DovraF.
  const struct {
    const Model& model;
    int key;
    std::vector<u32> modules;
  } cases[] = {{kModels[3], 2, {7, 9, 20}}, {kModels[4], 3, {7, 20}}, {kModels[5], 4, {7, 20}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model.name);
    // The firmware guards the flash: the library's checks run then only.
    StartWithValidFirmware(c.model.device_id, true);
    std::vector<u8>& flash = model().flash_part().memory();
    const auto place = [&](u32 module, int key) {
      const u32 at = module == 7 ? dv::kFlashOptionRomAt
                     : module == 9 ? dv::kFlashModule9At
                                   : dv::kFlashFirmwareAt;
      const std::vector<u8> bytes =
          icl_test::BuildModule(icl_test::Spec(dv::kSignedAreaBytes, module == 7, key, module));
      std::copy(bytes.begin(), bytes.end(), flash.begin() + at);
    };
    for (const u32 module : c.modules) place(module, c.key);
    ICL_ADAPTER_CONTEXT* context = nullptr;
    ASSERT_EQ(IclInitializeAdapterCtx(handle(), TRUE, &context), ICL_SUCCESS);
    for (const u32 module : c.modules) {
      EXPECT_EQ(IclVerifyPublicKey(context, module), ICL_SUCCESS) << module;
      EXPECT_EQ(IclVerifySignature(context, module), ICL_SUCCESS) << module;
    }
    IclReleaseAdapterCtx(context);
    // A firmware module signed with another key is not this model's.
    place(20, 1);
    ASSERT_EQ(IclInitializeAdapterCtx(handle(), TRUE, &context), ICL_SUCCESS);
    EXPECT_NE(IclVerifyPublicKey(context, 20), ICL_SUCCESS);
    EXPECT_EQ(IclVerifySignature(context, 20), ICL_SUCCESS);
    IclReleaseAdapterCtx(context);
    CloseMachine();
  }
}

}  // namespace
}  // namespace dovramodule
