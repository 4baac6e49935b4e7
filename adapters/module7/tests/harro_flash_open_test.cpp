// The flash code through the module's open and its operations table: a
// blank board opened with the NVM flags is in flash programming mode 4, its
// size is discovered over the SPI controller, the window is mapped when the
// flash is exposed, and the public image write and flash reads reach the
// SPI and window implementations.
#include <vector>

#include "harro_family.h"
#include "harro_flash.h"
#include "harro_i.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "sim/models/harro_nvm.h"

namespace harro_flash_open_test {
namespace {

class HarroFlashOpen : public naltest::FamilyAdapterTest<harrofamily::Traits> {};

TEST_F(HarroFlashOpen, BlankBoardIsWrittenThroughThePublicOperations) {
  struct Case {
    const char* what;
    bool window;
  };
  for (const Case& c : {Case{"window exposed", true}, Case{"protected flash", false}}) {
    SCOPED_TRACE(c.what);
    StartMachine({{"device_id", nalids::harro::kHarroBC[0]},
                  {"flash_size", 0x200000},
                  {"flash_blank", true},
                  {"flash_window", c.window}});
    ASSERT_EQ(Open(NAL_HARRO_INIT_NVM), NAL_SUCCESS);
    EXPECT_EQ(NalGetFlashProgrammingMode(handle()), 4);
    const NAL_FLASH_INFO& info = adapter()->FlashInfo;
    EXPECT_EQ(info.FlashSize, 0x200000u) << "discovered over SPI at open";
    EXPECT_EQ(info.FlashId, HARRO_FLASH_ID);
    EXPECT_EQ(info.VirtualAddress != 0, c.window) << "mapped only when exposed";
    u32 size = 0;
    ASSERT_EQ(NalGetFlashSize(handle(), &size), NAL_SUCCESS);
    EXPECT_EQ(size, 0x200000u);

    std::vector<u8> image(0x3000 + 20);
    for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i * 7 + 3);
    ASSERT_EQ(NalWriteFlashImage(handle(), image.data(), static_cast<u32>(image.size()), nullptr),
              NAL_SUCCESS);
    EXPECT_EQ(sim::harro::NvmOf(model()).FlashBytes(0, static_cast<uint32_t>(image.size())), image);
    for (u32 at : {0u, 0x1FFFu, 0x3013u}) {
      u8 byte = 0;
      ASSERT_EQ(NalReadFlash8(handle(), at, &byte), NAL_SUCCESS);
      EXPECT_EQ(byte, image[at]) << at;
    }
    u16 word = 0;
    EXPECT_EQ(NalReadFlash16(handle(), 0x3014, &word), NAL_SUCCESS);
    EXPECT_EQ(word, 0xFFFF) << "past the image: padded and erased";
    CloseMachine();
  }
}

}  // namespace
}  // namespace harro_flash_open_test
