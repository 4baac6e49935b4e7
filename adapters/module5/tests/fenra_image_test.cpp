// The tests' image builder: the layout it promises (banks, control word,
// pointers in both forms, size words, PFA, signed modules' headers, the
// checksum) and the model running a built image (the shadow RAM mirrored
// from its valid bank, the modules behind the flash window).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "fenra_image_builder.h"
#include "naldevids.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_flash.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_image_test {
namespace {

using fenraimg::ImageBuilder;
using fenraimg::ImageOptions;

uint16_t Word16(const std::vector<uint8_t>& b, uint32_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t Word32(const std::vector<uint8_t>& b, uint32_t at) {
  return Word16(b, at) | uint32_t{Word16(b, at + 2)} << 16;
}
// The flash byte offset a pointer word of the valid bank leads to.
uint32_t Decode(uint16_t pointer, uint32_t bank) {
  return pointer & 0x8000 ? uint32_t{pointer & 0x7FFFu} << 12 : bank + 2u * pointer;
}

TEST(FenraImageBuilder, ChecksumRule) {
  std::vector<uint16_t> w(0x8000, 0);
  w[0x2F] = w[0x3E] = 0xFFFF;  // areas past the words: nothing skipped
  EXPECT_EQ(fenraimg::Checksum(w), 0xBABC) << "only the two pointers count";
  std::vector<uint16_t> z(0x8000, 0);
  EXPECT_EQ(fenraimg::Checksum(z), 0xBABA) << "pointers 0: words 0-511 skipped";
  z[0x2F] = 0x1000;
  z[0x3E] = 0x2000;
  const uint16_t c = fenraimg::Checksum(z);
  z[0x1000 + 511] = 0x1234;
  z[0x2000] = 0x4321;
  z[0x3F] = 0x7777;
  EXPECT_EQ(fenraimg::Checksum(z), c) << "changes inside the areas and in 0x3F";
  z[0x1000 + 512] = 1;
  EXPECT_EQ(fenraimg::Checksum(z), static_cast<uint16_t>(c - 1));
}

// Structured FenraA and FenraB images in either bank, and a flat FenraB
// one: the control words, the versions, the sector pointers of the signed
// modules with their headers where each belongs, the PFA behind word 0x40
// and a checksum that matches.
TEST(FenraImageBuilder, StructuredAndFlatLayouts) {
  struct Case {
    bool fenra_b, flat;
    int bank;
  };
  for (const Case& c : {Case{false, false, 0}, Case{true, false, 1}, Case{true, true, 0}}) {
    SCOPED_TRACE(testing::Message() << c.fenra_b << c.flat << c.bank);
    const ImageOptions o{.fenra_b = c.fenra_b, .flat = c.flat, .valid_bank = c.bank, .map_version = 0x1088};
    const uint16_t device = nalids::FenraDeviceId(c.fenra_b ? 3 : 1, 0);
    ImageBuilder b = c.flat ? ImageBuilder(o) : fenraimg::StructuredImage(o, device);
    if (c.flat) b.Module(0x44, std::vector<uint8_t>(0x3001, 0x44), 0x45);
    const std::vector<uint8_t> img = b.Build();
    ASSERT_EQ(img.size(), 0x400000u);
    const uint32_t bank = c.bank == 0 ? 0 : 0x10000;
    const uint32_t other = c.bank == 0 ? 0x10000 : 0;
    const uint16_t control = Word16(img, bank);
    EXPECT_EQ(control & 0xC0, 0x40);
    EXPECT_EQ(Word16(img, other), 0xFFFF) << "the other bank erased";
    EXPECT_EQ((control & 0x1000) != 0, c.flat);
    EXPECT_EQ(Word16(img, bank + 2 * 0x29), 0x1088);
    EXPECT_EQ(Word16(img, bank + 2 * 0x18), 0x0610);
    std::vector<uint16_t> words(0x8000);
    for (uint32_t i = 0; i < words.size(); i++) words[i] = Word16(img, bank + 2 * i);
    EXPECT_EQ(words[0x3F], fenraimg::Checksum(words));
    if (c.flat) {
      const uint16_t p = words[0x44];
      ASSERT_TRUE(p & 0x8000);
      EXPECT_EQ(Decode(p, bank), b.ModuleOffset(0x44));
      EXPECT_EQ(words[0x45], 4) << "0x3001 bytes in four sectors";
      EXPECT_EQ(img[Decode(p, bank) + 0x3000], 0x44);
      continue;
    }
    const uint32_t size = c.fenra_b ? 0x138000 : 0x122000;
    const uint32_t emp = Decode(words[0x0B], bank);
    const uint32_t m7 = Decode(words[0x05], bank);
    EXPECT_EQ(emp % 0x1000, 0u);
    EXPECT_GE(m7, emp + size) << "no overlap";
    EXPECT_EQ(Word32(img, emp + 24), size) << "module 20: header first";
    EXPECT_EQ(Word32(img, emp + 60), 20u);
    EXPECT_EQ(Word16(img, emp + 644), device);
    const uint32_t h7 = m7 + size - 660;
    EXPECT_EQ(Word32(img, h7 + 60), 7u) << "module 7: header last";
    EXPECT_EQ(img[h7 + 128], 0x5A);
    EXPECT_EQ(img[h7 + 128 + 259], 0x5A);
    // PFA: a word-form pointer, its length, a type-0 section, the end.
    const uint16_t pfa = words[0x40];
    ASSERT_FALSE(pfa & 0x8000);
    EXPECT_EQ(words[pfa], 10);
    EXPECT_EQ(words[pfa + 1], 0) << "feature configuration";
    EXPECT_EQ(words[pfa + 2], 6);
    EXPECT_EQ(words[pfa + 9], 0xFFFF);
  }
}

TEST(FenraImageBuilder, RefusesWhatDoesNotFit) {
  ImageBuilder b(ImageOptions{.flash_size = 0x200000});
  EXPECT_THROW(b.Module(0x0B, std::vector<uint8_t>(0x200000)), std::length_error);
  EXPECT_THROW(b.Block(0x30, 0x7FFF, {1, 2}), std::length_error);
  EXPECT_THROW(fenraimg::SignedModule({}, 659, true), std::invalid_argument);
}

// A built image on the model: the shadow RAM follows the valid bank, the
// flash window shows the modules; no valid bank leaves the NVM blank.
TEST(FenraImageBuilder, ModelRunsABuiltImage) {
  sim::Clock::Get().SetVirtual(true);
  constexpr sim::PciAddress kAt{0, 5, 0, 0};
  for (int bank : {0, 1, -1}) {
    SCOPED_TRACE(bank);
    sim::SimMachine machine;
    nlohmann::json j{{"device_id", nalids::FenraDeviceId(3, 0)}};
    sim::Params p(j, "fenra");
    auto& model = static_cast<sim::FenraDevice&>(machine.AddModel(std::make_unique<sim::FenraDevice>(kAt, p)));
    const ImageOptions o{.fenra_b = true, .valid_bank = bank, .etrack = 0x80005678};
    const ImageBuilder b = fenraimg::StructuredImage(o, model.device_id());
    model.shared().flash.Load(b.Build());
    const bool mirrored = sim::fenra::MirrorShadowRam(model.shared().flash, model.shared().nvm);
    EXPECT_EQ(mirrored, bank >= 0);
    EXPECT_EQ(model.shared().nvm.blank(), bank < 0);
    if (bank < 0) continue;
    EXPECT_EQ(model.shared().nvm.Word(0x2D), 0x5678);
    EXPECT_EQ(model.shared().nvm.Image(), b.ShadowRam());
    sim::MmioTarget& bar = *machine.DeviceAt(kAt)->bar_target(0);
    const uint32_t emp = b.ModuleOffset(0x0B);
    // A FenraB board's flash window sits at 0x800000 (above the protocol
    // engine's doorbells).
    EXPECT_EQ(bar.Read(0x800000 + emp + 60, 4), 20u);
  }
}

}  // namespace
}  // namespace fenra_image_test
