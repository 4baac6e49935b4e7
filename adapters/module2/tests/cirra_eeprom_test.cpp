// The Cirra EEPROM on the model's Microwire part: the image check (valid,
// bad checksum, bad signature), word reads and writes, the checksum, the
// image write and the MAC address from the image.
#include <vector>

#include "cirra_family.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace cirramodule {
namespace cirra_eeprom_test {
namespace {

class CirraEeprom : public naltest::FamilyAdapterTest<cirrafamily::Traits> {
 protected:
  void OpenBoard() {
    StartMachine(nlohmann::json::object());
    ASSERT_EQ(Open(cirrafamily::kFullOpen), NAL_SUCCESS);
    hw_ = NalCirraHw(handle());
  }
  std::vector<uint16_t>& words() { return model().eeprom(); }
  void FixChecksum() {
    uint16_t sum = 0;
    for (u32 i = 0; i < 63; ++i) sum = static_cast<uint16_t>(sum + words()[i]);
    words()[63] = static_cast<uint16_t>(0xBABA - sum);
  }
  struct cirr_hw* hw_ = nullptr;
};

TEST_F(CirraEeprom, ImageValidBadChecksumAndBadSignature) {
  OpenBoard();
  EXPECT_EQ(cirr_get_eeprom_data(hw_), TRUE);
  EXPECT_EQ(cirr_eeprom_valid(hw_), TRUE);
  EXPECT_EQ(cirr_get_ee_device_id(hw_), nalids::cirra::kDeviceIds[0]);
  EXPECT_EQ(cirr_get_eeprom_word(hw_, 0), words()[0]);
  EXPECT_EQ(cirr_get_eeprom_word(hw_, 64), 0);
  EXPECT_EQ(cirr_validate_eeprom_checksum(hw_), TRUE);

  words()[10] = 0x8123;
  FixChecksum();
  EXPECT_EQ(cirr_get_eeprom_data(hw_), FALSE) << "signature 10";
  EXPECT_EQ(cirr_get_ee_device_id(hw_), 0) << "accessors of an invalid image read 0";

  words()[10] = 0x4123;
  FixChecksum();
  words()[20] ^= 1;
  EXPECT_EQ(cirr_validate_eeprom_checksum(hw_), FALSE);
  EXPECT_EQ(cirr_get_eeprom_data(hw_), FALSE);
  EXPECT_EQ(hw_->eeprom[10], 0) << "a bad checksum invalidates the image";
}

TEST_F(CirraEeprom, WordReadsAndWritesReachTheDevice) {
  OpenBoard();
  NAL_ADAPTER_HANDLE h = handle();
  u32 size = 0;
  EXPECT_EQ(NalGetShadowRamSize(h, &size), NAL_SUCCESS);
  EXPECT_EQ(size, 64u);
  u16 value = 0;
  EXPECT_EQ(NalReadShadowRam16(h, 63, &value), NAL_SUCCESS);
  EXPECT_EQ(value, words()[63]);
  EXPECT_EQ(NalReadShadowRam16(h, 64, &value), NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(NalWriteShadowRam16(h, 64, 1), NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(NalReadShadowRam16(h, 0, nullptr), NAL_INVALID_PARAMETER);

  ASSERT_EQ(NalStartAdapter(h), NAL_SUCCESS);
  u8 mac[6] = {};
  EXPECT_EQ(NalReadAdapterMacAddress(h, mac), NAL_SUCCESS);
  EXPECT_EQ(mac[1], words()[0] >> 8);
  // Writes go to the device, around the flash field of the register, and
  // leave the image invalid until the next initialisation.
  regs().Poke(CIRR_EEC, 0x20);
  EXPECT_EQ(NalWriteShadowRam16(h, 40, 0xA55A), NAL_SUCCESS);
  EXPECT_EQ(words()[40], 0xA55A);
  EXPECT_EQ(regs().Peek(CIRR_EEC) & 0x30, 0x20u);
  EXPECT_EQ(NalReadShadowRam16(h, 40, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xA55A);
  u8 unchanged[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(NalReadAdapterMacAddress(h, unchanged), NAL_SUCCESS);
  EXPECT_EQ(unchanged[0], 1) << "the image is invalid after a write";
  EXPECT_EQ(NalReadAdapterMacAddress(h, nullptr), NAL_INVALID_PARAMETER);

  // The checksum update makes the words sum right again.
  EXPECT_EQ(NalUpdateShadowRamSwChecksum(h), NAL_SUCCESS);
  uint16_t sum = 0;
  for (uint16_t w : words()) sum = static_cast<uint16_t>(sum + w);
  EXPECT_EQ(sum, 0xBABA);
  ASSERT_EQ(NalResetAdapter(h), NAL_SUCCESS);
  EXPECT_EQ(NalReadAdapterMacAddress(h, unchanged), NAL_SUCCESS);
  EXPECT_EQ(unchanged[0], words()[0] & 0xFF) << "valid again after the reset";
}

// A part that never finishes its write cycle is reported, not taken as
// written.
TEST_F(CirraEeprom, AWriteThatNeverCompletesTimesOut) {
  OpenBoard();
  model().faults().Set("eeprom.busy_forever");
  EXPECT_EQ(NalWriteShadowRam16(handle(), 40, 0x1234), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_TIMEOUT_ERROR);
  u16 image[64] = {};
  EXPECT_EQ(NalWriteShadowRamImage(handle(), image, 64, TRUE, nullptr), NAL_TIMEOUT_ERROR);
}

TEST_F(CirraEeprom, ChecksumOfAnAllZeroEepromIsTheSum) {
  OpenBoard();
  for (uint16_t& w : words()) w = 0;
  u16 checksum = 0;
  EXPECT_EQ(NalCalculateShadowRamSwChecksum(handle(), &checksum), NAL_SUCCESS);
  EXPECT_EQ(checksum, 0xBABA);
}

// Without the MAC flag words 0-2 stay; words equal to the current image are
// skipped; at most 64 words are written; the checksum follows.
TEST_F(CirraEeprom, ImageWrite) {
  OpenBoard();
  NAL_ADAPTER_HANDLE h = handle();
  const std::vector<uint16_t> before = words();
  std::vector<u16> image(70, 0x1111);
  std::vector<u16> current(before.begin(), before.end());
  current.resize(70, 0);
  image[5] = before[5];
  const u32 cycles = model().eeprom_part().slave().write_cycles();
  EXPECT_EQ(NalWriteShadowRamImage(h, image.data(), 70, FALSE, current.data()), NAL_SUCCESS);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(words()[i], before[i]) << i;
  EXPECT_EQ(words()[3], 0x1111);
  EXPECT_EQ(words()[62], 0x1111);
  // Words 3-63 but word 5, then the checksum word again.
  EXPECT_EQ(model().eeprom_part().slave().write_cycles() - cycles, 60u + 1);
  uint16_t sum = 0;
  for (uint16_t w : words()) sum = static_cast<uint16_t>(sum + w);
  EXPECT_EQ(sum, 0xBABA);

  EXPECT_EQ(NalWriteShadowRamImage(h, image.data(), 70, TRUE, nullptr), NAL_SUCCESS);
  EXPECT_EQ(words()[0], 0x1111);
  EXPECT_EQ(NalWriteShadowRamImage(h, nullptr, 64, TRUE, nullptr), NAL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace cirra_eeprom_test
}  // namespace cirramodule
