// The AmbriAD firmware update against the model's authentication: the new
// firmware goes to the free area, the firmware authenticates it and runs
// it; the faults of each step; the module update bounds; erase and whole
// image write; the protected verify.
#include <algorithm>
#include <cstring>
#include <functional>

#include "ambri_module_flashwin_fixture.h"
#include "ambri_nvm.h"
#include "nalapi_flash.h"
#include "sim/models/ambri_fwupdate.h"

namespace ambrimodule {
namespace {

constexpr u32 kMb = 0x100000;
constexpr u32 kFirmwareAt = 0x10000;  // word 0x10 = 0x8010
constexpr u32 kFreeAt = 0x40000;      // word 0x40 = 0x8040
constexpr u32 kFirmwareBytes = 0x10000;

class AmbriFirmwareUpdateTest : public AmbriFlashFixture {
 protected:
  void OpenAD(nlohmann::json params = {}) {
    params["device_id"] = DeviceIdOf(ambr_AmbriAD);
    if (!params.contains("flash_size")) params["flash_size"] = 2 * kMb;
    params["nvm_words"] = 1024u;
    Restart(params);
    std::vector<u16>& w = model().nvm().words();
    w[0x10] = 0x8000 | (kFirmwareAt >> 12);
    w[0x40] = 0x8000 | (kFreeAt >> 12);
    w[0x41] = kFirmwareBytes >> 12;
    ASSERT_EQ(Open(kFlashInit), NAL_SUCCESS);
    regs().Poke(0x5B54, 1u << 15);  // firmware valid
  }
  std::vector<u8>& chip() { return model().flash().memory(); }
  u16 Word(u32 at) { return model().nvm().words().at(at); }
  NAL_STATUS Update(u32 offset, std::vector<u8>& data, u32 length = 0) {
    return adapter()->NalInterface.UpdateFlashModule(
        handle(), NAL_FLASH_MODULE_FIRMWARE, offset, data.data(),
        length != 0 ? length : static_cast<u32>(data.size()));
  }
  std::vector<u8> NewFirmware(u8 seed) {
    std::vector<u8> firmware(kFirmwareBytes);
    for (u32 i = 0; i < firmware.size(); i++) firmware[i] = static_cast<u8>(seed + i * 7);
    return firmware;
  }
};

TEST_F(AmbriFirmwareUpdateTest, AcceptedFirmwareRunsFromTheFreeAreaAndTheOldPlaceIsFreed) {
  OpenAD();
  std::vector<u8> firmware = NewFirmware(3);
  ASSERT_EQ(Update(0, firmware),
            NAL_SUCCESS);
  EXPECT_EQ(std::memcmp(chip().data() + kFreeAt, firmware.data(), firmware.size()), 0);
  EXPECT_EQ(model().fw_update().authentications(), 1u);
  EXPECT_EQ(Word(0x10), 0x8000 | (kFreeAt >> 12)) << "the firmware runs from the new place";
}

TEST_F(AmbriFirmwareUpdateTest, AuthenticationFaultsGiveTheirStatus) {
  struct Case {
    const char* name;
    std::function<void(sim::AmbriDevice&)> fault;
    NAL_STATUS status;
    bool written;
  } cases[] = {
      {"rejected", [](sim::AmbriDevice& m) { m.faults().Set("fw_update.reject_image"); },
       NAL_FLASH_AUTHENTICATION_FAILED, true},
      {"never finishes", [](sim::AmbriDevice& m) { m.faults().Set("fw_update.never_finish"); },
       NAL_FIRMWARE_AUTHENTICATION_TIMEOUT, true},
      {"previous update failed", [](sim::AmbriDevice& m) { m.registers().Poke(0x12108, 0); },
       NAL_FIRMWARE_AUTHENTICATION_FAILED, false},
      {"previous dump failed",
       [](sim::AmbriDevice& m) {
         m.registers().InjectFault(0x0010, sim::RegisterFault{.stuck_at_0 = 1u << 26});
       },
       NAL_NVM_UPDATE_FAILED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenAD();
    c.fault(model());
    std::vector<u8> firmware = NewFirmware(5);
    EXPECT_EQ(Update(0, firmware),
              c.status);
    EXPECT_EQ(std::memcmp(chip().data() + kFreeAt, firmware.data(), firmware.size()) == 0,
              c.written);
    EXPECT_EQ(Word(0x10), 0x8000 | (kFirmwareAt >> 12)) << "the old firmware still runs";
    CloseMachine();
  }
}

TEST_F(AmbriFirmwareUpdateTest, ModuleUpdateInsideTheModuleAndRefusedBeyondIt) {
  OpenAD();
  std::vector<u8> patch(16, 0xA5);
  // Offset + length beyond the module: nothing is read or written.
  const std::vector<u8> before = chip();
  EXPECT_EQ(Update(kFirmwareBytes - 8, patch),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(Update(kFirmwareBytes, patch),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(chip(), before);
  // Inside: the running module with the patch goes to the free area.
  ASSERT_EQ(Update(0x100, patch),
            NAL_SUCCESS);
  EXPECT_EQ(std::memcmp(chip().data() + kFreeAt + 0x100, patch.data(), 16), 0);
  EXPECT_EQ(chip()[kFreeAt], before[kFirmwareAt]);
}

TEST_F(AmbriFirmwareUpdateTest, EraseAndWholeImageWrite) {
  OpenAD();
  std::vector<u8> image(64 * 1024);
  for (u32 i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i ^ (i >> 8));
  ASSERT_EQ(NalWriteFlashImage(handle(), image.data(), static_cast<u32>(image.size()), nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(std::memcmp(chip().data(), image.data(), image.size()), 0);
  EXPECT_EQ(chip()[image.size()], 0xFF) << "erased first";
  std::vector<u8> too_large(2 * kMb + 4, 0);
  EXPECT_EQ(_NalAmbriWriteFlashImageAmbriAD(handle(), too_large.data(),
                                            static_cast<u32>(too_large.size()), nullptr),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(_NalAmbriADWriteFlashImage(handle(), image.data(), 16, 0, nullptr), NAL_NOT_IMPLEMENTED);
  // A corrupted firmware erases all the same.
  regs().Poke(0x5B54, 0);
  ASSERT_EQ(NalEraseFlashImage(handle()), NAL_SUCCESS);
  EXPECT_EQ(chip()[0], 0xFF);
  EXPECT_EQ(chip()[1000], 0xFF);
}

// The firmware's flash interface never answers done: the erase falls back to
// the flash pins. (Seconds of real time: the library's ready wait polls ten
// million times before it gives up; a single time-out is all this costs.)
TEST_F(AmbriFirmwareUpdateTest, AnEraseTheFlswInterfaceNeverFinishesGoesThroughTheFlashPins) {
  OpenAD();
  std::fill(chip().begin(), chip().begin() + 0x3000, 0x5A);
  chip()[chip().size() - 1] = 0;
  model().faults().Set("flash.flsw_never_done");
  ASSERT_EQ(NalEraseFlashImage(handle()), NAL_SUCCESS);
  EXPECT_TRUE(std::all_of(chip().begin(), chip().end(), [](u8 b) { return b == 0xFF; }))
      << "erased by the bit-banged fallback";
}

// The protected-image write: the option ROM and the firmware module of an
// image go where the running firmware is not, the firmware authenticates
// it, and the area pointers follow; the progress steps tell which module
// went first.
std::vector<u32> g_progress;
void RecordProgress(u32 percent) {
  g_progress.push_back(percent);
}

class AmbriProtectedWriteTest : public AmbriFirmwareUpdateTest {
 protected:
  // A 1 MB image whose firmware module (word 0x10) and free area (word 0x40)
  // lie at the given places with 32 KB areas (word 0x41), filled with a
  // pattern of its own, bank 0 valid.
  static std::vector<u8> Image(u32 firmware_at, u32 free_at) {
    std::vector<u8> image(kMb);
    for (u32 i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i * 29 + (i >> 11));
    auto word = [&](u32 w, u16 v) {
      image[2 * w] = static_cast<u8>(v);
      image[2 * w + 1] = static_cast<u8>(v >> 8);
    };
    word(0x10, static_cast<u16>(0x8000 | firmware_at >> 12));
    word(0x40, static_cast<u16>(0x8000 | free_at >> 12));
    word(0x41, kImageAreaBytes >> 12);
    image[37] = 0x40;
    return image;
  }
  bool Holds(u32 flash_at, const std::vector<u8>& image, u32 image_at, u32 length) {
    return std::memcmp(chip().data() + flash_at, image.data() + image_at, length) == 0;
  }
  static constexpr u32 kImageAreaBytes = 0x8000;
};

TEST_F(AmbriProtectedWriteTest, FirmwareGoesBelowOrAboveTheRunningOneAndThePointersFollow) {
  struct Case {
    const char* name;
    u32 image_firmware, image_free;
    u32 placed;      // where the new firmware lands
    u16 free_after;  // word 0x40 afterwards
    bool rom_last;   // the image's option ROM is larger than the device's area
  } cases[] = {
      // Below the running firmware (0x10000 to 0x20000): placed as the image
      // says, the free area right after it.
      {"below", 0x4000, 0x30000, 0x4000, 0x800C, false},
      // Where the running firmware is: placed after it, the free area is the
      // image's first place.
      {"over the running one", 0x10000, 0x30000, 0x20000, 0x8010, false},
      // Above it, with an option ROM reaching up to it: the ROM goes last,
      // into the area the old firmware left.
      {"above, option ROM last", 0x30000, 0x50000, 0x30000, 0x8038, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenAD();
    const std::vector<u8> running(chip().begin() + kFirmwareAt,
                                  chip().begin() + kFirmwareAt + kFirmwareBytes);
    std::vector<u8> image = Image(c.image_firmware, c.image_free);
    g_progress.clear();
    ASSERT_EQ(_NalAmbriADWriteProtectedFlashImageEx(handle(), image.data(), kMb, 0, RecordProgress),
              NAL_SUCCESS);
    EXPECT_TRUE(Holds(c.placed, image, c.image_firmware, kImageAreaBytes));
    EXPECT_EQ(Word(0x10), 0x8000 | (c.placed >> 12)) << "the new firmware runs";
    EXPECT_EQ(Word(0x40), c.free_after);
    EXPECT_EQ(Word(0x41), kImageAreaBytes >> 12);
    const u32 rom_bytes = std::min(c.image_firmware, c.image_free) - 0x2000;
    EXPECT_TRUE(Holds(0x2000, image, 0x2000, rom_bytes)) << "the option ROM";
    if (c.placed != kFirmwareAt && !c.rom_last) {
      EXPECT_EQ(std::memcmp(chip().data() + kFirmwareAt, running.data(), running.size()), 0)
          << "the firmware that ran is left alone";
    }
    const std::vector<u32> steps = c.rom_last ? std::vector<u32>{0, 40, 70}
                                              : std::vector<u32>{0, 30, 70};
    EXPECT_EQ(g_progress, steps);
    CloseMachine();
  }
}

TEST_F(AmbriProtectedWriteTest, SharedImageAlsoWritesTheBankKeepingTheNewPointers) {
  OpenAD();
  std::vector<u8> image = Image(0x30000, 0x50000);
  image[2 * 0x30] = 0x34;
  image[2 * 0x30 + 1] = 0x12;
  const u16 mac0 = Word(0);
  g_progress.clear();
  ASSERT_EQ(_NalAmbriADWriteSharedFlashImageEx(handle(), image.data(), kMb, 0, RecordProgress),
            NAL_SUCCESS);
  EXPECT_EQ(Word(0x30), 0x1234) << "the image's bank";
  EXPECT_EQ(Word(0x10), 0x8030) << "the firmware pointer as the authentication left it";
  EXPECT_EQ(Word(0x40), 0x8038);
  EXPECT_EQ(Word(0x41), kImageAreaBytes >> 12);
  EXPECT_EQ(Word(0), mac0) << "the MAC address is kept";
  ASSERT_FALSE(g_progress.empty());
  EXPECT_EQ(g_progress.back(), 100u);
}

// AmbriAF: the secured module (35, its pointer in word 0x7F0 without an
// option ROM) is written the same way, and verified against an image.
class AmbriAFWriteTest : public AmbriProtectedWriteTest {
 protected:
  static constexpr u32 kSecuredAt = 0x20000;     // word 0x7F0 = 0x8020
  static constexpr u32 kSecuredBytes = 0x7B000;  // the module's fixed size
  void OpenAF() {
    Restart({{"device_id", DeviceIdOf(ambr_AmbriAF)}, {"flash_size", 2 * kMb}, {"nvm_words", 2048u}});
    std::vector<u16>& w = model().nvm().words();
    w[0x10] = 0x8040;  // the firmware module: 0x40000 less the 0x20000 share
    w[0x40] = 0x80A0;
    w[0x41] = kSecuredBytes >> 12;
    w[0x4A] = 0xFFFF;  // no option ROM
    w[0x7F0] = 0x8000 | (kSecuredAt >> 12);
    ASSERT_EQ(Open(kFlashInit), NAL_SUCCESS);
    regs().Poke(0x5B54, 1u << 15);
  }
  // A 2 MB image whose secured module lies at 0xA0000, its free area above.
  static std::vector<u8> AFImage() {
    std::vector<u8> image(2 * kMb);
    for (u32 i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i * 31 + (i >> 10));
    auto word = [&](u32 w, u16 v) {
      image[2 * w] = static_cast<u8>(v);
      image[2 * w + 1] = static_cast<u8>(v >> 8);
    };
    word(0x10, 0x80C0);
    word(0x40, 0x8120);
    word(0x41, kSecuredBytes >> 12);
    word(0x4A, 0xFFFF);
    word(0x7F0, 0x80A0);
    image[37] = 0x40;
    return image;
  }
};

TEST_F(AmbriAFWriteTest, SecuredModuleGoesToTheFreePlaceAndThePointersFollow) {
  OpenAF();
  std::vector<u8> image = AFImage();
  const std::vector<u8> running(chip().begin() + kSecuredAt,
                                chip().begin() + kSecuredAt + kSecuredBytes);
  g_progress.clear();
  ASSERT_EQ(_NalAmbriAFWriteProtectedFlashImageEx(handle(), image.data(), 2 * kMb, 0,
                                                  RecordProgress),
            NAL_SUCCESS);
  EXPECT_TRUE(Holds(0xA0000, image, 0xA0000, kSecuredBytes));
  EXPECT_EQ(std::memcmp(chip().data() + kSecuredAt, running.data(), running.size()), 0);
  EXPECT_EQ(Word(0x10), 0x80A0) << "the firmware runs from the free area it was written to";
  EXPECT_EQ(Word(0x40), 0x811B);
  EXPECT_EQ(Word(0x41), kSecuredBytes >> 12);
  EXPECT_EQ(g_progress, (std::vector<u32>{0, 30, 70}));
}

TEST_F(AmbriAFWriteTest, VerifyComparesTheSecuredModuleAndCountsAnotherSizeAsAFailure) {
  OpenAF();
  std::vector<u8> image = AFImage();
  ASSERT_EQ(NalWriteFlashImage(handle(), image.data(), 2 * kMb, nullptr), NAL_SUCCESS);
  model().nvm().words()[0x7F0] = 0x80A0;  // the device runs the image's module
  u32 fail = 0;
  auto verify = [&](std::vector<u8>& candidate) {
    return _NalAmbriAFVerifyProtectedFlashImage(handle(), 0, candidate.data(),
                                                static_cast<u32>(candidate.size()), &fail, nullptr);
  };
  EXPECT_EQ(verify(image), NAL_SUCCESS);
  std::vector<u8> changed = image;
  changed[0xA0000 + 0x4321] ^= 1;
  EXPECT_EQ(verify(changed), NAL_INVALID_PARAMETER);
  EXPECT_EQ(fail, 0xA0000u + 0x4321);
  // An image with an option ROM carries a secured module of another size.
  changed = image;
  changed[2 * 0x4A] = 0x00;
  changed[2 * 0x4A + 1] = 0x81;
  EXPECT_EQ(verify(changed), NAL_INVALID_PARAMETER);
  std::vector<u8> short_image(image.begin(), image.begin() + 0xA0000 + 0x100);
  EXPECT_NE(verify(short_image), NAL_SUCCESS);
}

TEST_F(AmbriAFWriteTest, ASecuredModuleOfAnotherSizeIsNotWritten) {
  OpenAF();
  std::vector<u8> image = AFImage();
  image[2 * 0x4A] = 0x00;
  image[2 * 0x4A + 1] = 0x81;  // an option ROM: the module would be 0xFB000 bytes
  const std::vector<u8> before = chip();
  EXPECT_EQ(_NalAmbriAFWriteProtectedFlashImageEx(handle(), image.data(), 2 * kMb, 0, nullptr),
            NAL_FLASH_BAD_INDEX);
  EXPECT_EQ(chip(), before);
  EXPECT_EQ(Word(0x40), 0x80A0);
}

// A whole 1 MB image written to the flash, then verified against it.
class AmbriProtectedVerifyTest : public AmbriFirmwareUpdateTest {
 protected:
  void SetUpImage() {
    OpenAD({{"flash_size", kMb}});
    image_.assign(kMb, 0);
    for (u32 i = 0; i < image_.size(); i++) image_[i] = static_cast<u8>(i * 13 + (i >> 9));
    auto word = [&](u32 w, u16 v) {
      image_[2 * w] = static_cast<u8>(v);
      image_[2 * w + 1] = static_cast<u8>(v >> 8);
    };
    word(0x10, 0x8000 | (kFirmwareAt >> 12));
    word(0x40, 0x8000 | (kFreeAt >> 12));
    word(0x41, kFirmwareBytes >> 12);
    image_[37] = 0x40;  // bank 0 valid
    std::vector<u16>& w = model().nvm().words();
    w[0x2F] = 0xFFFF;
    w[0x37] = 0xFFFF;
    ASSERT_EQ(NalWriteFlashImage(handle(), image_.data(), kMb, nullptr), NAL_SUCCESS);
  }
  NAL_STATUS Verify(std::vector<u8>& image, u32* fail) {
    return _NalAmbriADVerifyProtectedFlashImage(handle(), 0, image.data(),
                                                static_cast<u32>(image.size()), fail, nullptr);
  }
  std::vector<u8> image_;
};

TEST_F(AmbriProtectedVerifyTest, PassesOnTheWrittenImageAndFailsOnAChangedByte) {
  SetUpImage();
  u32 fail = 0;
  EXPECT_EQ(Verify(image_, &fail), NAL_SUCCESS);
  std::vector<u8> changed = image_;
  changed[0x100] ^= 1;
  EXPECT_EQ(Verify(changed, &fail), NAL_FLASH_READ_FAILED);
  EXPECT_EQ(fail, 0x100u);
  changed = image_;
  changed[kFirmwareAt + 0x1234] ^= 1;  // in the firmware
  EXPECT_EQ(Verify(changed, &fail), NAL_INVALID_PARAMETER);
  EXPECT_EQ(fail, kFirmwareAt + 0x1234);
}

TEST_F(AmbriProtectedVerifyTest, SkippedWordsMayDifferAndAShortImageFails) {
  SetUpImage();
  std::vector<u8> changed = image_;
  for (u32 i = 0; i < 6; i++) changed[i] ^= 0x5A;  // the MAC address
  u32 fail = 0;
  EXPECT_EQ(Verify(changed, &fail), NAL_SUCCESS);
  model().nvm().words()[0x2F] = 0x200;  // the area of bytes 0x400 to 0x7FF
  changed[0x500] ^= 1;
  EXPECT_EQ(Verify(changed, &fail), NAL_SUCCESS);
  std::vector<u8> short_image(image_.begin(), image_.begin() + kFirmwareAt + 0x100);
  EXPECT_NE(Verify(short_image, &fail), NAL_SUCCESS);
  std::vector<u8> tiny(image_.begin(), image_.begin() + 64);
  EXPECT_NE(Verify(tiny, &fail), NAL_SUCCESS);
}

}  // namespace
}  // namespace ambrimodule
