// The shadow RAM checksum commit around image writes: a write that fails
// part-way commits nothing.
#include <gtest/gtest.h>

#include <vector>

#include "fenra_eeprom.h"
#include "fenra_i.h"
#include "fenra_module_fixture.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace {
namespace fenra_eeprom_commit_test {

using fenramodule::FenraModuleTest;
constexpr u32 kNvmAndFlash = NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_FLASH;
constexpr u16 kUpdate = 0x0703;
constexpr u32 kChecksumByte = 2 * 0x3F;

class FenraChecksumCommitTest : public FenraModuleTest {
 protected:
  void SetUp() override {
    FenraModuleTest::SetUp();
    Start(nalids::FenraDeviceId(1, 0));
    ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  }
  std::vector<u32> UpdateOffsets() {
    std::vector<u32> out;
    for (const auto& c : model().firmware().Log()) {
      if (c.desc.Get16(2) == kUpdate) out.push_back(c.desc.Get32(20));
    }
    return out;
  }
};

// Every update refused: the image write fails and the checksum word is
// never sent.
TEST_F(FenraChecksumCommitTest, FailedImageWriteCommitsNoChecksum) {
  std::vector<u16> image(0x800);
  ASSERT_EQ(NalReadShadowRamBuffer16(handle(), 0, 0x800, image.data()), NAL_SUCCESS);
  image[0x100] ^= 0x1234;
  model().firmware().ClearLog();
  model().faults().Set("aq.answer", u64{kUpdate} | u64{5} << 16 | u64{10000} << 32);
  EXPECT_NE(_NalFenraWriteSharedShadowRamImage(handle(), image.data(), 0x800, TRUE, TRUE, nullptr),
            NAL_SUCCESS);
  model().faults().Set("aq.answer", 0);
  const std::vector<u32> offsets = UpdateOffsets();
  ASSERT_FALSE(offsets.empty());
  for (const u32 offset : offsets) EXPECT_NE(offset, kChecksumByte);
}

// A feature list whose last word would be the word past the image is
// refused; one word more and it fits.
TEST(FenraFeatureListBound, LastWordAtTheImageEnd) {
  u8 entries[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const u32 words : {0x104u, 0x105u}) {
    std::vector<u16> image(words, 0);
    image[0x49] = 0x100;
    image[0x100] = 4;
    const NAL_STATUS expect = words == 0x104 ? NAL_FLASH_BAD_IMAGE : NAL_SUCCESS;
    EXPECT_EQ(_NalFenraWriteFeatureConfigToImage(nullptr, image.data(), words, entries, 2), expect)
        << words;
  }
}

}  // namespace fenra_eeprom_commit_test
}  // namespace
