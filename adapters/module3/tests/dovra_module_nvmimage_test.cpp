// The Dovra module's firmware-section checksums and NVM image writes
// through the public operations on the Dovra device model: the module and
// sub-section CRC-8 bytes in images and on the device, DovraC combined
// images, the identity merge, the shadow-RAM fix-ups, the clamp and size
// word, the word-by-word fallback, keep-config writes and the image-to-buffer
// write.
#include <cstring>
#include <vector>

#include "dovra_eeprom.h"
#include "dovra_module_fixture.h"
#include "dovra_protected.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "sim/models/dovra_nvm.h"

namespace dovramodule {
namespace {

constexpr u32 kNvm = NAL_DOVRA_INIT_NVM_ACCESS;
constexpr u32 kSection = sim::dovra::kNvmFwSection;

class DovraNvmImageTest : public DovraModuleTest {
 protected:
  void Start(const Model& m, nlohmann::json extra = {}) {
    nlohmann::json params = {{"device_id", m.device_id}, {"nvm_fw_section", true}};
    for (auto& [k, v] : extra.items()) params[k] = v;
    StartAndOpen(params, kNvm);
  }
  std::vector<u16> Words() {
    std::vector<u16> words(model().nvm().size_in_words());
    model().WithNvm([&](sim::Eeprom& nvm) {
      for (u32 i = 0; i < words.size(); i++) words[i] = nvm.Read(i);
    });
    return words;
  }
  void Poke(u32 at, u16 value) {
    model().WithNvm([&](sim::Eeprom& nvm) { nvm.Write(at, value); });
  }
  bool SubSections() const { return adapter()->MacType >= NAL_DOVRAD; }
  // A data word of the first module (DovraA-C) or of the section itself.
  u32 CoveredWord() const { return SubSections() ? kSection + 0x0A : kSection + 0x11; }
  // Where that word's checksum is kept.
  u32 CrcWord() const { return SubSections() ? kSection + 0x0C : kSection + 0x10; }
  NAL_STATUS Mismatch() const {
    return SubSections() ? NAL_FIRMWARE_CHECKSUM_CALC_FAILED : NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED;
  }
};

class DovraNvmImageModelTest : public DovraNvmImageTest,
                               public testing::WithParamInterface<Model> {};

// ---- Firmware-section checksums ----

TEST_P(DovraNvmImageModelTest, SectionChecksumsOnTheDeviceCheckAndStore) {
  Start(GetParam());
  const std::vector<u16> before = Words();
  ASSERT_EQ(before[NAL_DOVRA_NVM_FIRMWARE_PTR], kSection);
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
  ASSERT_EQ(NalUpdateEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
  EXPECT_EQ(Words(), before);  // the model's bytes were right

  Poke(CoveredWord(), 0x5A5A);
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), Mismatch());
  ASSERT_EQ(NalUpdateEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
  std::vector<u16> after = Words();
  EXPECT_NE(after[CrcWord()], before[CrcWord()]);
  // Only the checksum byte moved; the module's length byte stays.
  EXPECT_EQ(after[CrcWord()] & 0x00FF, before[CrcWord()] & 0x00FF);
  after[CrcWord()] = before[CrcWord()];
  after[CoveredWord()] = before[CoveredWord()];
  EXPECT_EQ(after, before);
}

TEST_P(DovraNvmImageModelTest, SectionChecksumsInAnImageLeaveTheDeviceAlone) {
  Start(GetParam());
  const std::vector<u16> device = Words();
  std::vector<u16> image = device;
  image[CoveredWord()] ^= 0x0101;
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), static_cast<u32>(image.size())),
            Mismatch());
  ASSERT_EQ(NalUpdateEepromImageChecksum(handle(), image.data(), static_cast<u32>(image.size())),
            NAL_SUCCESS);
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), static_cast<u32>(image.size())),
            NAL_SUCCESS);
  EXPECT_NE(image[CrcWord()], device[CrcWord()]);
  EXPECT_EQ(Words(), device);
}

TEST_P(DovraNvmImageModelTest, EmptySectionPointerPassesAndChangesNothing) {
  for (const u16 empty : {u16{0x0000}, u16{0xFFFF}}) {
    SCOPED_TRACE(empty);
    Start(GetParam());
    Poke(NAL_DOVRA_NVM_FIRMWARE_PTR, empty);
    Poke(CrcWord(), 0x1234);  // would be rewritten if the section were walked
    const std::vector<u16> before = Words();
    EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
    EXPECT_EQ(NalUpdateEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
    EXPECT_EQ(Words(), before);
    std::vector<u16> image = before;
    EXPECT_EQ(NalUpdateEepromImageChecksum(handle(), image.data(), 512), NAL_SUCCESS);
    EXPECT_EQ(image, before);
    CloseMachine();
  }
}

INSTANTIATE_TEST_SUITE_P(Models, DovraNvmImageModelTest, testing::ValuesIn(kModels), ModelName);

// A three-word module: its low byte, a zero byte, then both bytes of the
// next two words; the update keeps the length byte.
TEST_F(DovraNvmImageTest, ModuleCrcCoversLengthByteAndZeroForTheChecksum) {
  Start(kModels[1]);
  u8 crc = 0;
  for (const u8 byte : {0x03, 0x00, 0x12, 0x34, 0x56, 0x78}) {
    crc ^= byte;
    for (int bit = 0; bit < 8; bit++) crc = static_cast<u8>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  // The module behind each of the section's module pointer words.
  for (const u32 word : {5u, 6u, 7u, 8u, 10u}) {
    SCOPED_TRACE(word);
    std::vector<u16> image(512, 0xFFFF);
    image[NAL_DOVRA_NVM_FIRMWARE_PTR] = 0x100;
    for (u32 i = 0; i <= 10; i++) image[0x100 + i] = 0;
    image[0x100 + word] = 0x180;
    image[0x180] = 0xEE03;
    image[0x181] = 0x3412;
    image[0x182] = 0x7856;
    EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), 512),
              NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED);
    ASSERT_EQ(NalUpdateEepromImageChecksum(handle(), image.data(), 512), NAL_SUCCESS);
    EXPECT_EQ(image[0x180], static_cast<u16>(crc << 8 | 0x03));
    EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), 512), NAL_SUCCESS);
  }
  EXPECT_EQ(adapter()->NalInterface.GetNvmImageType(handle()), 2u);
}

// Pointers that name no module are skipped; views too small fail.
TEST_F(DovraNvmImageTest, ModuleListBoundsAndSmallViews) {
  Start(kModels[2]);
  std::vector<u16> image = Words();
  image[kSection + 7] = 0x0200;  // at the word count: no module
  image[kSection + 8] = 0xFFFF;
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), 512), NAL_SUCCESS);
  // The same module list in 300 words: a module check needs 511.
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), 300),
            NAL_EEPROM_ASF_CRC_CALC_FAILED);
  // A section starting past the image.
  image[NAL_DOVRA_NVM_FIRMWARE_PTR] = 0x1FE;
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), 512),
            NAL_EEPROM_ASF_CRC_CALC_FAILED);
  CloseMachine();
  StartAndOpen(nlohmann::json{{"device_id", kModels[1].device_id}, {"nvm_words", 256u}}, kNvm);
  Poke(NAL_DOVRA_NVM_FIRMWARE_PTR, 0x80);
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), NAL_EEPROM_ASF_CRC_CALC_FAILED);
}

// With an image, DovraD onwards follow the image's own sub-section
// pointers, whatever the device holds.
TEST_F(DovraNvmImageTest, SubSectionsOfAnImageFollowTheImage) {
  StartAndOpen(kModels[3].device_id, kNvm);  // no section on the device
  ASSERT_EQ(Words()[NAL_DOVRA_NVM_FIRMWARE_PTR], 0);
  std::vector<u16> image = Words();
  sim::dovra::PlaceFwSection(image, sim::dovra::FwSection::kSubSections8);
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), 512), NAL_SUCCESS);
  // Entry 1 moved in the image: its sub-section is found there.
  const u32 start = kSection + 0x20;
  image[kSection + 1] = static_cast<u16>(image[kSection + 1] + 0xA0);
  for (u32 i = 0; i <= 5; i++) image[start + 0xA0 + i] = image[start + i];
  image[start + 0xA0 + 1] ^= 0x00FF;
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), 512),
            NAL_FIRMWARE_CHECKSUM_CALC_FAILED);
  ASSERT_EQ(NalUpdateEepromImageChecksum(handle(), image.data(), 512), NAL_SUCCESS);
  const u16 length = image[start + 0xA0];
  EXPECT_EQ(image[start + 0xA0 + length],
            sim::dovra::NvmCrc8(std::span<const u16>(&image[start + 0xA0], length), false) << 8);
}

// DovraD has eight sub-section entries, DovraE and DovraF nine.
TEST_F(DovraNvmImageTest, TheNinthSubSectionIsDovraEAndFsOnly) {
  for (const Model& m : {kModels[3], kModels[4]}) {
    SCOPED_TRACE(m.name);
    Start(m);
    std::vector<u16> image = Words();
    sim::dovra::PlaceFwSection(image, m.mac == NAL_DOVRAD ? sim::dovra::FwSection::kSubSections8
                                                          : sim::dovra::FwSection::kSubSections9);
    image[kSection + 0x90 + 1] ^= 0x0101;  // a data word of entry 8's sub-section
    EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), 512),
              m.mac == NAL_DOVRAD ? NAL_SUCCESS : NAL_FIRMWARE_CHECKSUM_CALC_FAILED);
    CloseMachine();
  }
}

// Bit 15 of word 15 counts the section's start in 4 KB blocks of words.
TEST_F(DovraNvmImageTest, ASectionPointerInBlocks) {
  Start(kModels[3]);
  std::vector<u16> image(0x1000, 0xFFFF);
  std::copy_n(Words().begin(), 512, image.begin());
  sim::dovra::PlaceFwSection(image, sim::dovra::FwSection::kSubSections8, 0x800);
  image[NAL_DOVRA_NVM_FIRMWARE_PTR] = 0x8001;
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), 0x1000), NAL_SUCCESS);
  image[0x800 + 0x0A] ^= 0x0101;
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), 0x1000),
            NAL_FIRMWARE_CHECKSUM_CALC_FAILED);
}

// ---- DovraC combined images ----

constexpr u32 kBank = 2048;
constexpr u32 kRegionAt = 0x1000;  // block 2 of 4 KB
constexpr u32 kRegion = 0x10000;   // bits 10:8 of the bank's word 0 are 4
constexpr u16 kBankModule = 0x1A0;

// Bank A (or B) valid with its word-15 pointer at the region, the region's
// module list, and the word-6 module in the bank.
std::vector<u16> CombinedImage(bool bank_b, u32 words = kRegionAt + kRegion) {
  std::vector<u16> image(words, 0xFFFF);
  u16* bank = image.data() + (bank_b ? kBank : 0);
  bank[0] = 0x0440;
  bank[NAL_DOVRA_NVM_FIRMWARE_PTR] = 0x8000 | (kRegionAt >> 11);
  if (bank_b) image[0] = 0x0000;
  // The region's word numbers count from its start, the section's own.
  std::vector<u16> region(0x40, 0xFFFF);
  sim::dovra::PlaceFwSection(region, sim::dovra::FwSection::kModules, 0);
  for (u32 i = 0; i < region.size(); i++) image[kRegionAt + i] = region[i];
  image[kRegionAt + 6] = kBankModule;
  bank[kBankModule] = 0x0004;
  for (u32 i = 1; i < 4; i++) bank[kBankModule + i] = static_cast<u16>(0xC000 + i);
  return image;
}

TEST_F(DovraNvmImageTest, DovraCCombinedImageUsesTheValidBank) {
  Start(kModels[2]);
  for (const bool bank_b : {false, true}) {
    SCOPED_TRACE(bank_b ? "bank B" : "bank A");
    std::vector<u16> image = CombinedImage(bank_b);
    if (bank_b) image[0] = 0x00C0;  // bits 7:6 of 11: bank A not valid either
    const u32 words = static_cast<u32>(image.size());
    const u32 at = (bank_b ? kBank : 0) + kBankModule;
    EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), words),
              NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED);
    ASSERT_EQ(NalUpdateEepromImageChecksum(handle(), image.data(), words), NAL_SUCCESS);
    EXPECT_EQ(image[at], (sim::dovra::NvmCrc8(std::span<const u16>(&image[at], 4), true) << 8) | 4);
    EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), words), NAL_SUCCESS);
    image[at + 2] ^= 1;
    EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), words),
              NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED);
  }
}

TEST_F(DovraNvmImageTest, DovraCCombinedImageRefusals) {
  Start(kModels[2]);
  struct Case {
    const char* name;
    void (*change)(std::vector<u16>&);
    NAL_STATUS status;
  };
  const Case cases[] = {
      {"no valid bank", [](std::vector<u16>& i) { i[0] = 0x0080; }, NAL_EEPROM_BAD_IMAGE},
      {"pointer without bit 15", [](std::vector<u16>& i) { i[15] = 0x0002; },
       NAL_EEPROM_BAD_IMAGE},
      {"empty pointer", [](std::vector<u16>& i) { i[15] = 0xFFFF; }, NAL_EEPROM_BAD_IMAGE},
      {"fewer than 4096 words", [](std::vector<u16>& i) { i.resize(3000); }, NAL_EEPROM_BAD_IMAGE},
      {"region past the image", [](std::vector<u16>& i) { i.resize(kRegionAt + kRegion - 1); },
       NAL_FLASH_BAD_IMAGE},
      {"large region", [](std::vector<u16>& i) { i[0] = 0x0540; }, NAL_FLASH_BAD_IMAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u16> image = CombinedImage(false);
    c.change(image);
    const std::vector<u16> before = image;
    EXPECT_EQ(NalUpdateEepromImageChecksum(handle(), image.data(), static_cast<u32>(image.size())),
              c.status);
    EXPECT_EQ(image, before);
  }
  // Exactly 2048 words is a plain image: its own word 15.
  std::vector<u16> plain(kBank, 0xFFFF);
  std::copy_n(Words().begin(), 512, plain.begin());
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), plain.data(), kBank), NAL_SUCCESS);
  plain[kSection + 0x11] ^= 1;
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), plain.data(), kBank),
            NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED);
}

// ---- Image writes ----

// An image from the device's own words with other addresses: LAN, SAN and
// (DovraB to DovraD) the PCIe serial-number address, an alternate-address
// block behind word 55, and the shared words the fix-ups take.
std::vector<u16> ForeignImage(const std::vector<u16>& device) {
  std::vector<u16> image = device;
  for (const u32 lan : {sim::dovra::kNvmLanSection[0], sim::dovra::kNvmLanSection[1]}) {
    for (u32 i = 1; i <= 3; i++) image[lan + i] = static_cast<u16>(0xA000 + lan + i);
  }
  for (u32 i = 0; i < 6; i++) image[sim::dovra::kNvmSanBlock + i] = static_cast<u16>(0xB000 + i);
  for (u32 i = sim::dovra::kNvmPcieGeneral + 1; i <= sim::dovra::kNvmPcieGeneral + 8; i++) {
    image[i] = static_cast<u16>(0xC000 + i);
  }
  image[NAL_DOVRA_NVM_ALT_MAC_PTR] = 0x1E0;
  for (u32 i = 0; i < 6; i++) image[0x1E0 + i] = static_cast<u16>(0xD000 + i);
  image[0x30] = 0x3030;
  return image;
}

// The words the identity merge takes from the device, per model.
std::vector<u32> IdentityWords(NAL_MAC_TYPE mac) {
  std::vector<u32> words;
  for (const u32 lan : {sim::dovra::kNvmLanSection[0], sim::dovra::kNvmLanSection[1]}) {
    for (u32 i = 1; i <= 3; i++) words.push_back(lan + i);
  }
  if (mac >= NAL_DOVRAB) {
    for (u32 i = 0; i < 6; i++) words.push_back(sim::dovra::kNvmSanBlock + i);
  }
  if (mac == NAL_DOVRAD) {
    // The serial-number address at +4: words 1, 2, then (after a gap) 0.
    for (const u32 i : {4u, 5u, 7u}) words.push_back(sim::dovra::kNvmPcieGeneral + i);
  }
  return words;
}

class DovraImageWriteTest : public DovraNvmImageTest, public testing::WithParamInterface<Model> {
 protected:
  // The device's words 4, 5, 58, 62 and 64 and word 0's size bits made to
  // differ from any image the test writes (pointers at blank words, so the
  // software checksum still reads them).
  // Word 64 is the PCIe block's length word of the SPI models' layout.
  std::vector<u32> MarkedWords() const {
    if (adapter()->MacType < NAL_DOVRAC) return {4, 5, 58, 62};
    return {4, 5, 58, 62, 64};
  }
  void MarkSharedWords() {
    for (const u32 w : MarkedWords()) Poke(w, static_cast<u16>(0x1F0 + (w & 7)));
    if (adapter()->MacType >= NAL_DOVRAC) Poke(0, static_cast<u16>((Words()[0] & ~0x0700) | 0x0300));
  }
  // The fix-ups' words, per model, on flash-backed shadow RAM.
  static std::vector<u32> SharedWords(NAL_MAC_TYPE mac) {
    if (mac < NAL_DOVRAC) return {};
    std::vector<u32> w = mac == NAL_DOVRAC ? std::vector<u32>{62, 15} : std::vector<u32>{64, 58};
    if (mac <= NAL_DOVRAD) w.push_back(4);
    w.push_back(5);
    return w;
  }
  void ExpectWritten(const std::vector<u16>& device, const std::vector<u16>& image, bool merged,
                     bool fixed) {
    const std::vector<u16> after = Words();
    const NAL_MAC_TYPE mac = adapter()->MacType;
    std::vector<bool> own(after.size(), false);
    if (merged) {
      for (const u32 w : IdentityWords(mac)) own[w] = true;
    }
    if (fixed) {
      for (const u32 w : SharedWords(mac)) own[w] = true;
    }
    for (u32 i = 1; i < after.size(); i++) {
      if (i == NAL_DOVRA_NVM_CHECKSUM_WORD || (i >= kSection && i < kSection + 0xA0)) continue;
      SCOPED_TRACE(i);
      if (merged && mac >= NAL_DOVRAB && i >= 0x1E0 && i < 0x1E6) {
        EXPECT_EQ(after[i], 0xFFFF);
      } else {
        EXPECT_EQ(after[i], own[i] ? device[i] : image[i]);
      }
    }
    if (fixed && mac >= NAL_DOVRAC) {
      EXPECT_EQ(after[0] & 0x0700, device[0] & 0x0700);
    }
    EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
    EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
  }
};

TEST_P(DovraImageWriteTest, SharedWriteMergesIdentityAndKeepsSharedWords) {
  for (const bool keep_identity : {false, true}) {
    SCOPED_TRACE(keep_identity ? "image identity" : "device identity");
    Start(GetParam());
    MarkSharedWords();
    const std::vector<u16> device = Words();
    std::vector<u16> image = ForeignImage(device);
    image[NAL_DOVRA_NVM_FIRMWARE_PTR] = 0;  // DovraC keeps the device's
    // Shared words and size bits of the image's own, which only the
    // shadow-RAM models' fix-ups replace.
    for (const u32 w : MarkedWords()) image[w] = static_cast<u16>(0x1E8 + (w & 7));
    image[0] = static_cast<u16>((image[0] & ~0x0700) | 0x0500);
    const std::vector<u16> wanted = image;
    ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), static_cast<u32>(image.size()),
                                     keep_identity ? TRUE : FALSE, nullptr),
              NAL_SUCCESS);
    ExpectWritten(device, wanted, !keep_identity, true);
    CloseMachine();
  }
}

// The identity merge copies no word where the image names no block, and
// none past the image's end.
TEST_P(DovraImageWriteTest, TheIdentityMergeStaysInsideTheImagesBlocks) {
  Start(GetParam());
  const std::vector<u16> device = Words();
  const u32 words = 0x100;
  std::vector<u16> image(words + 1, 0x5A5A);
  image[NAL_DOVRA_NVM_LAN0_PTR] = 0x0000;          // no block
  image[NAL_DOVRA_NVM_LAN1_PTR] = words - 3;       // its last words past the end
  _NalDovraMergeDeviceIdentityIntoImage(handle(), image.data(), words);
  for (u32 i = 1; i <= 3; i++) EXPECT_EQ(image[i], 0x5A5A) << i;
  const u32 lan1 = sim::dovra::kNvmLanSection[1];
  EXPECT_EQ(image[words - 2], device[lan1 + 1]);
  EXPECT_EQ(image[words - 1], device[lan1 + 2]);
  EXPECT_EQ(image[words], 0x5A5A) << "past the image";
}

// A checksum update that fails fails the write.
NAL_STATUS FailingChecksumUpdate(NAL_ADAPTER_HANDLE) {
  return NAL_EEPROM_WRITE_FAILED;
}

TEST_P(DovraImageWriteTest, TheChecksumUpdateEndsTheWrite) {
  Start(GetParam());
  std::vector<u16> image = Words();
  adapter()->NalInterface.UpdateShadowRamSwChecksum = FailingChecksumUpdate;
  EXPECT_EQ(NalWriteShadowRamImage(handle(), image.data(), static_cast<u32>(image.size()), TRUE,
                                   nullptr),
            NAL_EEPROM_WRITE_FAILED);
}

TEST_P(DovraImageWriteTest, SkippingFixupsWritesTheImagesSharedWords) {
  Start(GetParam());
  MarkSharedWords();
  const std::vector<u16> device = Words();
  std::vector<u16> image = ForeignImage(device);
  for (const u32 w : MarkedWords()) image[w] = static_cast<u16>(0x1E8 + (w & 7));
  const std::vector<u16> wanted = image;
  ASSERT_EQ(NalWriteSharedShadowRamImage(handle(), image.data(), static_cast<u32>(image.size()),
                                         TRUE, TRUE, nullptr),
            NAL_SUCCESS);
  ExpectWritten(device, wanted, false, false);
}

// An image longer than the device is cut at the device's words; the size
// word is the device's.
TEST_P(DovraImageWriteTest, LongImageIsClampedToTheDevice) {
  Start(GetParam());
  const std::vector<u16> device = Words();
  std::vector<u16> image = device;
  image.resize(device.size() + 64, 0x4242);
  image[0x31] = 0x3131;
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), static_cast<u32>(image.size()), TRUE,
                                   nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(Words()[0x31], 0x3131);
  if (adapter()->MacType < NAL_DOVRAC) {
    // 512 words: log2 - 6 = 3.
    EXPECT_EQ(Words()[0] & 0x0F00, 0x0300);
    EXPECT_EQ(NalVerifyEepromSizeWord(handle()), NAL_SUCCESS);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, DovraImageWriteTest, testing::ValuesIn(kModels), ModelName);

// ---- The word-by-word fallback ----

u32 g_buffer_writes = 0;
NAL_STATUS FailingBufferWrite(NAL_ADAPTER_HANDLE, u32, u32, u16*) {
  g_buffer_writes++;
  return NAL_EEPROM_WRITE_FAILED;
}
NAL_FLASH_MODE FirmwareOwnsFlash(NAL_ADAPTER_HANDLE) {
  return 0;
}
u32 g_word_writes = 0;
u32 g_fail_at = 0xFFFFFFFF;
NAL_STATUS (*g_word_write)(NAL_ADAPTER_HANDLE, u32, u16) = nullptr;
NAL_STATUS CountingWordWrite(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  g_word_writes++;
  if (Offset == g_fail_at) return NAL_EEPROM_WRITE_FAILED;
  return g_word_write(Handle, Offset, Value);
}

class DovraImageFallbackTest : public DovraNvmImageTest {
 protected:
  void SetUp() override {
    DovraNvmImageTest::SetUp();
    g_buffer_writes = 0;
    g_word_writes = 0;
    g_fail_at = 0xFFFFFFFF;
  }
  void CountWords() {
    g_word_write = adapter()->NalInterface.WriteShadowRam16;
    adapter()->NalInterface.WriteShadowRam16 = CountingWordWrite;
  }
};

TEST_F(DovraImageFallbackTest, RefusedBufferWriteFallsBackToWords) {
  Start(kModels[1]);
  adapter()->NalInterface.WriteShadowRamBuffer16 = FailingBufferWrite;
  CountWords();
  const std::vector<u16> device = Words();
  std::vector<u16> image = device;
  image[0x31] = 0x3131;
  image[0x32] = 0x3232;
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), 512, TRUE, nullptr), NAL_SUCCESS);
  EXPECT_EQ(g_buffer_writes, 1u);
  EXPECT_GE(g_word_writes, 512u);
  EXPECT_EQ(Words()[0x31], 0x3131);
  EXPECT_EQ(Words()[0x32], 0x3232);

  // With a previous image only the words that differ from it are written.
  const std::vector<u16> previous = image;
  image[0x33] = 0x3333;
  g_word_writes = 0;
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), 512, TRUE,
                                   const_cast<u16*>(previous.data())),
            NAL_SUCCESS);
  EXPECT_EQ(Words()[0x33], 0x3333);
  // Equal to the previous image: only the checksum update writes.
  g_word_writes = 0;
  ASSERT_EQ(NalUpdateEepromChecksums(handle()), NAL_SUCCESS);
  const u32 checksum_writes = g_word_writes;
  g_word_writes = 0;
  std::vector<u16> same = image;
  ASSERT_EQ(NalWriteShadowRamImage(handle(), same.data(), 512, TRUE, image.data()), NAL_SUCCESS);
  EXPECT_EQ(g_word_writes, checksum_writes);
}

TEST_F(DovraImageFallbackTest, FailingWordStopsTheFallbackWithItsStatus) {
  Start(kModels[0]);
  adapter()->NalInterface.WriteShadowRamBuffer16 = FailingBufferWrite;
  CountWords();
  const std::vector<u16> device = Words();
  std::vector<u16> image(512, 0x7777);
  image[0] = device[0];
  g_fail_at = 0x20;
  EXPECT_EQ(NalWriteShadowRamImage(handle(), image.data(), 512, TRUE, nullptr),
            NAL_EEPROM_WRITE_FAILED);
  const std::vector<u16> after = Words();
  EXPECT_EQ(after[0x1F], 0x7777);
  EXPECT_EQ(after[0x20], device[0x20]);
  EXPECT_EQ(after[0x21], device[0x21]);
}

// On DovraE and DovraF with the firmware owning the flash the buffer write
// is refused; the word-by-word write still carries the device's shared words
// and is clamped to the device.
TEST_F(DovraImageFallbackTest, DovraEfProgrammingModeZeroWritesByWordWithFixups) {
  for (const Model& m : {kModels[4], kModels[5]}) {
    SCOPED_TRACE(m.name);
    Start(m);
    adapter()->NalInterface.GetFlashProgrammingMode = FirmwareOwnsFlash;
    adapter()->NalInterface.WriteShadowRamBuffer16 = FailingBufferWrite;
    g_buffer_writes = 0;
    for (const u32 w : {5u, 58u, 64u}) Poke(w, static_cast<u16>(0x0E00 + w));
    const std::vector<u16> device = Words();
    std::vector<u16> image = device;
    for (const u32 w : {5u, 58u, 64u}) image[w] = 0x0F0F;
    image[0x31] = 0x3131;
    image.resize(device.size() + 16, 0x4242);
    ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), static_cast<u32>(image.size()), TRUE,
                                     nullptr),
              NAL_SUCCESS);
    EXPECT_EQ(g_buffer_writes, 0u);
    const std::vector<u16> after = Words();
    EXPECT_EQ(after[0x31], 0x3131);
    for (const u32 w : {5u, 58u, 64u}) EXPECT_EQ(after[w], device[w]) << w;
    CloseMachine();
  }
}

TEST_F(DovraImageFallbackTest, SharedWriteRefusals) {
  Start(kModels[2]);
  EXPECT_EQ(_NalDovraWriteSharedShadowRamImage(handle(), nullptr, 512, TRUE, FALSE, nullptr),
            NAL_EEPROM_BAD_IMAGE);
  std::vector<u16> image(512);
  EXPECT_EQ(_NalDovraWriteSharedShadowRamImage(nullptr, image.data(), 512, TRUE, FALSE, nullptr),
            NAL_INVALID_ADAPTER_HANDLE);
}

// ---- Image into a buffer ----

TEST_P(DovraImageWriteTest, ImageToBufferMergesClampsAndLeavesTheDevice) {
  Start(GetParam());
  const std::vector<u16> device = Words();
  std::vector<u16> image = ForeignImage(device);
  image.resize(device.size() + 8, 0x4242);
  std::vector<u16> out(device.size(), 0x9999);
  ASSERT_EQ(NalWriteShadowRamImageToBuffer(handle(), image.data(), static_cast<u32>(image.size()),
                                           FALSE, out.data(), static_cast<u32>(out.size())),
            NAL_SUCCESS);
  EXPECT_EQ(Words(), device);
  for (const u32 w : IdentityWords(adapter()->MacType)) EXPECT_EQ(out[w], device[w]) << w;
  EXPECT_EQ(out[0x30], 0x3030);
  EXPECT_EQ(out, std::vector<u16>(image.begin(), image.begin() + out.size()));
  EXPECT_EQ(_NalDovraWriteEepromImageToBuffer(nullptr, image.data(), 8, TRUE, out.data(), 8),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraWriteEepromImageToBuffer(handle(), image.data(), 8, TRUE, nullptr, 8),
            NAL_EEPROM_BAD_IMAGE);
}

// A short image keeps its own addresses: the merge needs word 9 or 10.
TEST_F(DovraNvmImageTest, ShortImageKeepsItsOwnWords) {
  Start(kModels[3]);
  std::vector<u16> image(9, 0x1234);
  std::vector<u16> out(9);
  ASSERT_EQ(NalWriteShadowRamImageToBuffer(handle(), image.data(), 9, FALSE, out.data(), 9),
            NAL_SUCCESS);
  EXPECT_EQ(out, image);
}

// ---- Keep-config writes ----

// The LAN address (category 1) of the device survives an image with other
// addresses; the rest of the image is written.
class DovraKeepConfigTest : public DovraNvmImageTest, public testing::WithParamInterface<Model> {};

TEST_P(DovraKeepConfigTest, DeviceBlocksSurviveTheNewImage) {
  Start(GetParam());
  const std::vector<u16> device = Words();
  std::vector<u16> image = ForeignImage(device);
  ASSERT_EQ(NalWriteShadowRamImageKeepConfig(handle(), image.data(), 512, TRUE, nullptr,
                                             0x1 | 0x200, nullptr, 0),
            NAL_SUCCESS);
  const std::vector<u16> after = Words();
  for (const u32 lan : {sim::dovra::kNvmLanSection[0], sim::dovra::kNvmLanSection[1]}) {
    for (u32 i = 1; i <= 3; i++) EXPECT_EQ(after[lan + i], device[lan + i]) << lan + i;
  }
  EXPECT_EQ(after[0x30], 0x3030);
  EXPECT_EQ(after[sim::dovra::kNvmSanBlock], 0xB000);  // SAN not asked for
}

TEST_P(DovraKeepConfigTest, SourceImageBlocksGoIntoTheNewImage) {
  Start(GetParam());
  const std::vector<u16> device = Words();
  std::vector<u16> source = device;
  for (u32 i = 1; i <= 3; i++) source[sim::dovra::kNvmLanSection[0] + i] = static_cast<u16>(0x5500 + i);
  std::vector<u16> image = ForeignImage(device);
  ASSERT_EQ(NalWriteShadowRamImageKeepConfig(handle(), image.data(), 512, FALSE, source.data(),
                                             0x1, nullptr, 0),
            NAL_SUCCESS);
  for (u32 i = 1; i <= 3; i++) {
    EXPECT_EQ(image[sim::dovra::kNvmLanSection[0] + i], 0x5500 + i);
  }
  EXPECT_EQ(Words(), device);  // not written
}

// A block whose length comes from its section (category 128: the word
// after its start, in bytes) and changed refuses the merge and writes
// nothing.
TEST_P(DovraKeepConfigTest, ChangedBlockLengthRefusesTheMerge) {
  Start(GetParam());
  Poke(23, 0x1D0);
  Poke(0x1D1, 8);
  NalUpdateShadowRamSwChecksum(handle());
  const std::vector<u16> device = Words();
  std::vector<u16> image = ForeignImage(device);
  const std::vector<u16> same_length = image;
  image[0x1D1] = 12;
  EXPECT_EQ(NalWriteShadowRamImageKeepConfig(handle(), image.data(), 512, TRUE, nullptr, 0x1 | 0x80,
                                             nullptr, 0),
            NAL_EEPROM_MERGE_FAILED);
  EXPECT_EQ(Words(), device);
  // Same length: kept, next to the LAN address rows of the same pointer words.
  image = same_length;
  EXPECT_EQ(NalWriteShadowRamImageKeepConfig(handle(), image.data(), 512, FALSE, nullptr,
                                             0x1 | 0x80 | 0x200, nullptr, 0),
            NAL_SUCCESS);
}

// The signed block (category 4096) of the device is dropped when the new
// image has none; the image's words are written there.
TEST_P(DovraKeepConfigTest, BlockMissingFromTheNewImageIsDropped) {
  Start(GetParam());
  Poke(32, 0x1C0);
  Poke(0x1C0, DOVRA_PROTECTED_SIGNED_MARKER);
  Poke(0x1C1, 1024);  // two words
  NalUpdateShadowRamSwChecksum(handle());
  const std::vector<u16> device = Words();
  std::vector<u16> image = device;
  image[0x1C0] = 0x0000;
  image[0x1C1] = 0x1111;
  ASSERT_EQ(NalWriteShadowRamImageKeepConfig(handle(), image.data(), 512, TRUE, nullptr, 0x1000,
                                             nullptr, 0),
            NAL_SUCCESS);
  EXPECT_EQ(Words()[0x1C0], 0x0000);
  EXPECT_EQ(Words()[0x1C1], 0x1111);
  // Kept while the new image carries one too.
  image = device;
  image[0x1C2] = 0x2222;
  ASSERT_EQ(NalWriteShadowRamImageKeepConfig(handle(), image.data(), 512, FALSE, nullptr, 0x1000,
                                             nullptr, 0),
            NAL_SUCCESS);
  EXPECT_EQ(image[0x1C1], 1024);
}

// A caller's table is used as given; its rows' buffers are gone after.
TEST_P(DovraKeepConfigTest, CallersTableIsUsedAndItsBuffersCleared) {
  Start(GetParam());
  const std::vector<u16> device = Words();
  struct dovra_protected_block rows[2] = {};
  rows[0].word_offset = NAL_DOVRA_NVM_LAN0_PTR;
  rows[0].type = 1;
  rows[0].is_pointer = 1;
  rows[0].offset = 1;
  rows[0].size = 3;
  rows[0].mask = 0xFFFF;
  rows[1] = rows[0];
  rows[1].word_offset = NAL_DOVRA_NVM_LAN1_PTR;
  std::vector<u16> image = ForeignImage(device);
  ASSERT_EQ(NalDovraWriteEepromImageKeepConfig(handle(), image.data(), 512, FALSE, nullptr, 0,
                                               rows, 2),
            NAL_SUCCESS);
  EXPECT_EQ(rows[0].data, nullptr);
  EXPECT_EQ(rows[1].data, nullptr);
  for (const u32 lan : {sim::dovra::kNvmLanSection[0], sim::dovra::kNvmLanSection[1]}) {
    for (u32 i = 1; i <= 3; i++) EXPECT_EQ(image[lan + i], device[lan + i]);
  }
}

// The PCIe block's rows of one pointer word and kind are told apart by
// their offsets (DovraD on: offsets 0x2, 0x10, 0x1C and 0x20).
TEST_P(DovraKeepConfigTest, RowsOfOnePointerWordPairByTheirOffset) {
  Start(GetParam());
  const std::vector<u16> device = Words();
  std::vector<u16> image = ForeignImage(device);
  ASSERT_EQ(NalWriteShadowRamImageKeepConfig(handle(), image.data(), 512, FALSE, nullptr, 0x20,
                                             nullptr, 0),
            NAL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraKeepConfigTest,
                         testing::Values(kModels[1], kModels[2], kModels[3], kModels[4],
                                         kModels[5]),
                         ModelName);

TEST_F(DovraNvmImageTest, DovraAHasNoProtectedBlocks) {
  Start(kModels[0]);
  std::vector<u16> image = Words();
  EXPECT_EQ(NalWriteShadowRamImageKeepConfig(handle(), image.data(), 512, TRUE, nullptr, 0x1,
                                             nullptr, 0),
            NAL_NOT_IMPLEMENTED);
}

// ---- EEPROM detection on a part that aliases ----

// The EEPROM-read path decodes one address bit too few, so the trial word
// written at the last word is read back from another: the 16-bit trial
// fails and puts the saved word back where the trial word landed. The part
// works without the fault.
TEST_F(DovraNvmImageTest, AccessTrialOnAnAliasingEepromFailsAndLeavesItUnchanged) {
  for (const bool fault : {false, true}) {
    SCOPED_TRACE(fault ? "aliasing" : "sound");
    // Present, with a bad checksum: reads go through the EEPROM-read
    // register, writes by the SPI lines.
    StartMachine(nlohmann::json{{"device_id", nalids::dovra::kACopper},
                                {"nvm_image", "blank"},
                                {"nvm_alias_fault", fault}});
    ASSERT_EQ(Open(kNvm), NAL_SUCCESS);
    if (fault) {
      EXPECT_EQ(NalManuallyDetectEeprom(handle()), NAL_EEPROM_BAD_IMAGE);
      EXPECT_EQ(adapter()->EepromInfo.Flags & NAL_DOVRA_NVM_FLAG_DETECTED, 0u);
    }
    Poke(255, 0x1234);
    Poke(511, 0x1234);
    const std::vector<u16> before = Words();
    _NalDovraSetEepromMode(adapter(), 16);
    EXPECT_EQ(_NalDovraDoesEepromAccessWork(adapter()), fault ? FALSE : TRUE);
    EXPECT_EQ(Words(), before);
    CloseMachine();
  }
}

}  // namespace
}  // namespace dovramodule
