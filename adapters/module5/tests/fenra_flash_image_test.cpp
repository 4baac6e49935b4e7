// Fenra image validation and NVM verification on the model: an adapter
// whose flash holds a structured image, and images that differ from it in
// one field of a signed module's header, in a preserved-field module's
// size, in the minimal security revision, or in a module's content.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fenra_flash.h"
#include "fenra_image_builder.h"
#include "fenra_module_fixture.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "sim/models/fenra_flash.h"

namespace {
namespace fenra_flash_image_test {

using fenramodule::FenraModuleTest;

constexpr u32 kNvmAndFlash = NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_FLASH;
const u16 kFenraA = nalids::FenraDeviceId(1, 0);
constexpr u32 kModuleBytes = 0x122000;
constexpr u32 kSmallModule = 0x2000;

// A structured FenraA image with the signed modules 1, 2, 7 and 20, the
// unsigned modules 3, 5, 6 and 11, the
// minimal security revisions 0 and the PFA.
fenraimg::ImageBuilder SignedImage(u32 revision7 = 2) {
  fenraimg::ImageOptions options;
  fenraimg::ImageBuilder b(options);
  auto header = [](u32 size, u32 revision, u32 lad) {
    return fenraimg::SignedHeader{.module_size = size, .security_revision = revision,
                                  .lad_module_id = lad, .device_id = kFenraA};
  };
  b.Module(0x03, fenraimg::SignedModule(header(kSmallModule, 1, 1), kSmallModule, false, 0x01));
  b.Module(0x04, fenraimg::SignedModule(header(kSmallModule, 1, 2), kSmallModule, false, 0x02));
  b.Module(0x05, fenraimg::SignedModule(header(kModuleBytes, revision7, 7), kModuleBytes, false, 0x07));
  b.Module(0x0B, fenraimg::SignedModule(header(kModuleBytes, 1, 20), kModuleBytes, true, 0x20));
  // The unsigned modules a structured FenraA NVM holds.
  for (const u8 word : {0x09, 0x0E, 0x0F, 0x3D}) {
    b.Module(word, std::vector<u8>(kSmallModule, static_cast<u8>(word)));
  }
  b.Pfa({{.type = 0, .data = {0x0000, 0x0000, 0x0010, 0x0001}}});
  for (u32 w = 0x60; w <= 0x67; w++) b.Word(w, 0);
  return b;
}

class FenraFlashImageTest : public FenraModuleTest {
 protected:
  void StartWith(const fenraimg::ImageBuilder& builder) {
    Start(kFenraA);
    device_ = builder.Build();
    flash().Load(device_);
    ASSERT_TRUE(sim::fenra::MirrorShadowRam(flash(), model().shared().nvm));
    ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  }
  sim::fenra::Flash& flash() { return model().shared().flash; }
  // The header of the signed module behind pointer word `word` in `image`.
  static u8* Header(std::vector<u8>& image, const fenraimg::ImageBuilder& b, u8 word, u32 size,
                    bool first) {
    return image.data() + b.ModuleOffset(word) + (first ? 0 : size - fenraimg::kSignatureHeaderBytes);
  }
  std::vector<u8> device_;
};

// One changed header field fails its own check and no other.
TEST_F(FenraFlashImageTest, ValidationPerCheckBit) {
  const fenraimg::ImageBuilder builder = SignedImage();
  StartWith(builder);
  ASSERT_EQ(NalValidateImageForUpdate(handle(), 0xFFFFFFFF, device_.data(),
                                      static_cast<u32>(device_.size())),
            NAL_SUCCESS);
  const struct {
    const char* name;
    u32 check;
    u8 word;
    u32 size;
    bool first;
    u32 offset;
  } cases[] = {
      {"LAD id of module 7", 0x04, 0x05, kModuleBytes, false, 60},
      {"size field of module 1", 0x08, 0x03, kSmallModule, false, 24},
      {"device id of module 20", 0x10, 0x0B, kModuleBytes, true, 644},
      {"key block of module 2", 0x20, 0x04, kSmallModule, false, 128 + 259},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> image = device_;
    Header(image, builder, c.word, c.size, c.first)[c.offset] ^= 0x01;
    const u32 bytes = static_cast<u32>(image.size());
    EXPECT_EQ(NalValidateImageForUpdate(handle(), c.check, image.data(), bytes),
              NAL_FLASH_BAD_IMAGE);
    EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x3F & ~c.check, image.data(), bytes),
              NAL_SUCCESS);
  }
}

// The preserved-field modules' size words must agree.
TEST_F(FenraFlashImageTest, ValidationComparesPreservedFieldSizes) {
  fenraimg::ImageBuilder builder = SignedImage();
  StartWith(builder);
  fenraimg::ImageBuilder other = SignedImage();
  u16 size_word = 0;
  ASSERT_EQ(NalReadShadowRam16(handle(), 0x41, &size_word), NAL_SUCCESS);
  other.Word(0x41, static_cast<u16>(size_word + 1));
  std::vector<u8> image = other.Build();
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x02, image.data(), static_cast<u32>(image.size())),
            NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x3D, image.data(), static_cast<u32>(image.size())),
            NAL_SUCCESS);
}

// With opt-in (FenraA, API 1.10) the reference is the minimal revision in
// the shadow RAM: an image below it is refused while the firmware enforces
// the check, taken when the firmware reports it disabled.
TEST_F(FenraFlashImageTest, SecurityRevisionAgainstTheMinimalRevision) {
  StartWith(SignedImage(2));
  model().shared().nvm.SetWord(0x64, 3);  // module 7's minimal revision
  std::vector<u8> image = SignedImage(2).Build();
  const u32 bytes = static_cast<u32>(image.size());
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x01, image.data(), bytes),
            NAL_LOWER_SECURITY_REVISION);
  u32 minimal = 0;
  ASSERT_EQ(_NalFenraGetMinimalSecurityRevision(handle(), 7, &minimal), NAL_SUCCESS);
  EXPECT_EQ(minimal, 3u);
  EXPECT_EQ(_NalFenraGetMinimalSecurityRevision(handle(), 3, &minimal), NAL_EEPROM_READ_FAILED);
  model().shared().nvm.SetWord(0x64, 2);
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x01, image.data(), bytes), NAL_SUCCESS);
  // The revision is two words, the high one behind the low.
  model().shared().nvm.SetWord(0x65, 1);
  ASSERT_EQ(_NalFenraGetMinimalSecurityRevision(handle(), 7, &minimal), NAL_SUCCESS);
  EXPECT_EQ(minimal, 0x10002u);
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x01, image.data(), bytes),
            NAL_LOWER_SECURITY_REVISION);
  CloseMachine();
  // A firmware that turns the check off lets the lower revision through.
  Start(kFenraA, {{"caps_nvm_mgmt", 1u}});
  flash().Load(device_);
  ASSERT_TRUE(sim::fenra::MirrorShadowRam(flash(), model().shared().nvm));
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  model().shared().nvm.SetWord(0x64, 3);
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x01, image.data(), bytes), NAL_SUCCESS);
}

// With no check selected every signed module is still located: one the
// image lacks fails the validation.
TEST_F(FenraFlashImageTest, ValidationLocatesEverySignedModule) {
  const fenraimg::ImageBuilder builder = SignedImage();
  StartWith(builder);
  std::vector<u8> image = device_;
  image[2 * 0x04] = 0xFF;
  image[2 * 0x04 + 1] = 0xFF;  // module 2's pointer: no module
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0, image.data(), static_cast<u32>(image.size())),
            NAL_FLASH_BAD_INDEX);
}

// Verification: the same image passes, a changed byte of a module names
// that module, and a short image is refused without reading past it.
TEST_F(FenraFlashImageTest, VerifyNamesTheFirstDifferingModule) {
  const fenraimg::ImageBuilder builder = SignedImage();
  StartWith(builder);
  u32 failed = 0xFFFF;
  u32 detail = 0;
  static std::vector<u32> seen;
  seen.clear();
  ASSERT_EQ(NalVerifyNvm(handle(), device_.data(), static_cast<u32>(device_.size()), &failed,
                         &detail, [](u32 p) { seen.push_back(p); }),
            NAL_SUCCESS);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100u);
  std::vector<u8> image = device_;
  image[builder.ModuleOffset(0x05) + 0x100] ^= 0xFF;
  EXPECT_NE(NalVerifyNvm(handle(), image.data(), static_cast<u32>(image.size()), &failed, &detail,
                         nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(failed, 7u);
  std::vector<u8> cut(device_.begin(), device_.begin() + builder.ModuleOffset(0x0B) + 0x1000);
  EXPECT_NE(NalVerifyNvm(handle(), cut.data(), static_cast<u32>(cut.size()), &failed, &detail,
                         nullptr),
            NAL_SUCCESS);
}

// The adaptive-NVM property of image and flash: map version above 0x2023
// and the words 0x4D, 0x49 and 0x4E in use.
TEST_F(FenraFlashImageTest, AdaptiveNvmNeedsTheMapVersionAndThreeWords) {
  fenraimg::ImageOptions options;
  options.map_version = 0x2024;
  fenraimg::ImageBuilder adaptive(options);
  adaptive.Word(0x4D, 0x8100).Word(0x49, 0x8101).Word(0x4E, 0x8102);
  StartWith(adaptive);
  const struct {
    const char* name;
    u32 map;
    u16 w49;
    u8 in_image;
  } cases[] = {{"adaptive", 0x2024, 0x8101, 1}, {"word 0x49 unused", 0x2024, 0x7FFF, 0},
               {"map 0x2023", 0x2023, 0x8101, 0}, {"unused with bit 15", 0x2024, 0xFFFF, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fenraimg::ImageOptions o;
    o.map_version = c.map;
    fenraimg::ImageBuilder b(o);
    b.Word(0x4D, 0x8100).Word(0x49, c.w49).Word(0x4E, 0x8102);
    std::vector<u8> image = b.Build();
    u8 in_image = 9, in_flash = 9;
    ASSERT_EQ(_NalFenraIsAdaptiveNvmEnabled(handle(), image.data(), static_cast<u32>(image.size()),
                                            &in_image, &in_flash),
              NAL_SUCCESS);
    EXPECT_EQ(in_image, c.in_image);
    EXPECT_EQ(in_flash, 1u);
  }
}

// Blank mode on a FenraA whose flash is not exposed (bit-banged reads,
// EMP byte writes): the checksum is computed over the valid bank without
// its excluded areas and written into that bank's sector.
TEST_F(FenraFlashImageTest, BlankChecksumGoesIntoTheValidBank) {
  fenraimg::ImageOptions options;
  options.valid_bank = 1;
  fenraimg::ImageBuilder builder(options);
  builder.Word(0x2F, 0x0100).Word(0x3E, 0x8000 | 0x40);  // VPD inside, ALT outside the bank
  Start(kFenraA, {{"flash_exposed", false}});
  std::vector<u8> image = builder.Build();
  image[0x10000 + 2 * 0x3F] ^= 0x5A;  // a wrong checksum in the flash
  flash().Load(image);
  model().faults().Set("nvm.blank");
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraIsBlankNvmMode(handle()), 1u);
  u16 checksum = 0;
  ASSERT_EQ(_NalFenraBlankFlashCalculateChecksum(handle(), &checksum), NAL_SUCCESS);
  EXPECT_EQ(checksum, fenraimg::Checksum(builder.ShadowRam()));
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(flash().Word16(0x10000 + 2 * 0x3F), checksum);
  EXPECT_EQ(flash().Word16(2 * 0x3F), image[2 * 0x3F] | image[2 * 0x3F + 1] << 8)
      << "bank 1 untouched";
  // The rest of the rewritten sector kept its bytes.
  std::vector<u8> sector(0x1000);
  flash().Read(0x10000, sector.data(), 0x1000);
  image[0x10000 + 2 * 0x3F] = static_cast<u8>(checksum);
  image[0x10000 + 2 * 0x3F + 1] = static_cast<u8>(checksum >> 8);
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), image.begin() + 0x10000));
}

}  // namespace fenra_flash_image_test
}  // namespace

namespace {
namespace fenra_flash_image_test {

// A blank FenraA board programmed directly: the flash erased, then every
// byte of the image that is not 0xFF written through the EMP registers;
// an erased flash needs no preservation and keeps the image as it is.
TEST_F(FenraFlashImageTest, BlankBoardProgrammedDirectly) {
  Start(kFenraA, {{"flash_blank", true}, {"flash_exposed", false}, {"flash_size", 0x200000u}});
  const u8 stale[4] = {0x00, 0x12, 0x34, 0x56};
  flash().Write(0x1FFF00, stale, 4);  // erased by the write
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  fenraimg::ImageOptions options;
  options.flash_size = 0x200000;
  std::vector<u8> image = fenraimg::ImageBuilder(options).Build();
  image.resize(0x20000);
  static std::vector<u32> seen;
  seen.clear();
  ASSERT_EQ(NalWriteFlashImage(handle(), image.data(), static_cast<u32>(image.size()),
                               [](u32 p) { seen.push_back(p); }),
            NAL_SUCCESS);
  std::vector<u8> written(image.size());
  flash().Read(0, written.data(), static_cast<u32>(written.size()));
  EXPECT_EQ(written, image);
  EXPECT_EQ(flash().Byte(0x1FFF01), 0xFF) << "the whole flash was erased first";
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0u);
}

}  // namespace fenra_flash_image_test
}  // namespace

namespace {
namespace fenra_flash_image_test {

// Blank mode: a MAC address written by index lands at the place the layout
// gives in the valid bank, across a sector boundary, with both sectors
// rewritten around it and the rest of them kept.
TEST_F(FenraFlashImageTest, BlankMacWriteAcrossASectorBoundary) {
  fenraimg::ImageOptions options;
  options.valid_bank = 1;
  fenraimg::ImageBuilder builder(options);
  Start(kFenraA, {{"flash_exposed", false}});
  // The SAN table's first address at words 0x7FE-0x800: bytes 0xFFC-0x1001.
  builder.Word(0x28, 0x7FD);
  std::vector<u8> image = builder.Build();
  flash().Load(image);
  model().faults().Set("nvm.blank");
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  u32 location = 0;
  ASSERT_EQ(_NalFenraGetMacAddressOffset(handle(), 1, 0, &location, nullptr, nullptr, 0),
            NAL_SUCCESS);
  const u32 at = 0x10000 + 2 * location;
  ASSERT_LT(at % 0x1000, 0x1000u - 1);
  const bool straddles = at / 0x1000 != (at + 5) / 0x1000;
  const u8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(NalWriteMacAddressByIndex(handle(), 1, const_cast<u8*>(address), 0), NAL_SUCCESS);
  std::vector<u8> after(0x2000);
  const u32 first = at / 0x1000 * 0x1000;
  flash().Read(first, after.data(), 0x2000);
  for (u32 i = 0; i < 0x2000; i++) {
    const u32 o = first + i;
    const u8 expect = o >= at && o < at + 6 ? address[o - at] : image[o];
    ASSERT_EQ(after[i], expect) << std::hex << o;
  }
  EXPECT_TRUE(straddles) << "the address straddles the sector end";
}

}  // namespace fenra_flash_image_test

namespace fenra_flash_image_review_test {

using fenra_flash_image_test::FenraFlashImageTest;

// Modules 5 and 6 are compared from map version 0x2011 on (and at 0x1016),
// not below.
TEST_F(FenraFlashImageTest, VerifyComparesModules5And6FromMap2011) {
  struct Case {
    u32 map;
    bool compared;
  };
  for (const Case& c : {Case{0x1035, false}, Case{0x2011, true}, Case{0x1016, true}}) {
    SCOPED_TRACE(c.map);
    fenraimg::ImageBuilder builder = fenra_flash_image_test::SignedImage();
    builder.Word(0x29, static_cast<u16>(c.map));
    StartWith(builder);
    std::vector<u8> image = device_;
    image[builder.ModuleOffset(0x0E) + 0x10] ^= 0xFF;  // module 5
    u32 failed = 0xFFFF;
    u32 detail = 0;
    const NAL_STATUS st =
        NalVerifyNvm(handle(), image.data(), static_cast<u32>(image.size()), &failed, &detail, nullptr);
    if (c.compared) {
      EXPECT_NE(st, NAL_SUCCESS);
      EXPECT_EQ(failed, 5u);
    } else {
      EXPECT_EQ(st, NAL_SUCCESS);
    }
    CloseMachine();
  }
}

// Module 12 (the metadata) is compared only when image and flash are both
// adaptive; an image adaptive while the flash is not (or the other way)
// fails at that module with "Flash image is bad".
TEST_F(FenraFlashImageTest, VerifyMetadataModuleFollowsTheAdaptiveProperty) {
  auto adaptive = [](u8 fill) {
    fenraimg::ImageBuilder b = fenra_flash_image_test::SignedImage();
    b.Word(0x29, 0x2024);
    fenraimg::AddAdaptiveParts(b, fill);
    return b;
  };
  const fenraimg::ImageBuilder builder = adaptive(0x12);
  StartWith(builder);
  u32 failed = 0xFFFF;
  u32 detail = 0;
  auto verify = [&](std::vector<u8> image) {
    failed = 0xFFFF;
    return NalVerifyNvm(handle(), image.data(), static_cast<u32>(image.size()), &failed, &detail,
                        nullptr);
  };
  EXPECT_EQ(verify(device_), NAL_SUCCESS);
  EXPECT_NE(verify(adaptive(0x13).Build()), NAL_SUCCESS);
  EXPECT_EQ(failed, 12u) << "both adaptive: module 12 compared";
  fenraimg::ImageBuilder plain = adaptive(0x12);
  plain.Word(0x29, 0x1035);
  EXPECT_EQ(verify(plain.Build()), NAL_FLASH_BAD_IMAGE) << "only the flash adaptive";
}

// A port address written in blank mode on a FenraB: its three words go
// into the immediate fields (index x 10 + 2 - word) << 8 | 0x3C of the
// flash's immediate-field module, and into the port tables: words 0 and 1
// at the address's location, word 2 at its second location.
TEST_F(FenraFlashImageTest, BlankPortAddressFieldsAndSecondLocation) {
  fenraimg::ImageOptions options;
  options.fenra_b = true;
  options.layout_version = 0x4000;
  fenraimg::ImageBuilder builder(options);
  builder.Word(0x07, 0x1200).Word(0x1200 + 0x0B, 0x1300).Word(0x1200 + 0x0C, 0);
  builder.Word(0x1200 + 0x0D, 0x1310).Word(0x1200 + 0x0E, 0);
  builder.ImmediateFields({{0x003C, 0}, {0x013C, 0}, {0x023C, 0}, {0x0A3C, 0}});
  Start(nalids::FenraDeviceId(3, 0));
  std::vector<u8> image = builder.Build();
  flash().Load(image);
  model().faults().Set("nvm.blank");
  ASSERT_EQ(Open(fenra_flash_image_test::kNvmAndFlash), NAL_SUCCESS);
  const u8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(NalWriteMacAddressByIndex(handle(), 3, const_cast<u8*>(address), 0), NAL_SUCCESS);
  auto word_at = [&](u32 offset) {
    u8 b[2] = {};
    flash().Read(offset, b, 2);
    return static_cast<u16>(b[0] | b[1] << 8);
  };
  const u32 module = 2u * builder.ShadowRam()[0x4E];
  const struct {
    u16 id, value;
  } fields[] = {{0x023C, 0x1102}, {0x013C, 0x3322}, {0x003C, 0x5544}, {0x0A3C, 0}};
  for (u32 pair = 0; pair < 4; pair++) {
    const u16 id = word_at(module + 2 + 4 * pair);
    for (const auto& f : fields) {
      if (f.id == id) {
        EXPECT_EQ(word_at(module + 4 + 4 * pair), f.value) << std::hex << id;
      }
    }
  }
  u32 location = 0, second = 0;
  ASSERT_EQ(_NalFenraGetMacAddressOffset(handle(), 3, 0, &location, &second, nullptr, 0),
            NAL_SUCCESS);
  ASSERT_NE(location, second);
  EXPECT_EQ(word_at(2 * location), 0x1102);
  EXPECT_EQ(word_at(2 * location + 2), 0x3322);
  EXPECT_EQ(word_at(2 * second), 0x5544) << "word 2 at the second location";
}

}  // namespace fenra_flash_image_review_test
}  // namespace
