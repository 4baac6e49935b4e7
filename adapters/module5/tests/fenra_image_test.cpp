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

std::vector<uint16_t> BankWords(const std::vector<uint8_t>& img, uint32_t bank = 0) {
  std::vector<uint16_t> words(0x8000);
  for (uint32_t i = 0; i < words.size(); i++) words[i] = Word16(img, bank + 2 * i);
  return words;
}
fenraimg::Mac MacAt(const std::vector<uint16_t>& w, uint32_t a, uint32_t b, uint32_t c) {
  return {static_cast<uint8_t>(w[a]), static_cast<uint8_t>(w[a] >> 8), static_cast<uint8_t>(w[b]),
          static_cast<uint8_t>(w[b] >> 8), static_cast<uint8_t>(w[c]), static_cast<uint8_t>(w[c] >> 8)};
}

// Each MAC table where the adapter looks for it in an image of that map
// and layout version: the PF, manageability and SAN tables through words
// 0x48 and 0x28 (8 words lower on FenraA below layout 0x2001), the port
// table through word 0x3B on the older FenraA maps and through the
// auto-generated pointers block otherwise, the serial address and the PF
// port table through that block; the entry counts in bits 15:5 before the
// port and 40Gb tables.
TEST(FenraImageBuilder, MacTablesWhereEachMapVersionKeepsThem) {
  struct Case {
    bool fenra_b;
    uint32_t map;
    uint16_t layout;
    uint32_t port_first, port_second;  // 0: through word 0x07
  };
  for (const Case& c : {Case{false, 0x1088, 0x2001, 0x43, 0x4E}, Case{false, 0x1099, 0x2001, 0x58, 0x63},
                        Case{false, 0x2048, 0x2000, 0, 0}, Case{false, 0x1016, 0x2001, 0, 0},
                        Case{true, 0x1035, 0x4000, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.fenra_b << std::hex << c.map);
    fenraimg::MacSet m;
    for (uint8_t i = 0; i < 4; i++) {
      m.lan.push_back({0x02, 0, 0, 0, 0x10, i});
      m.bmc.push_back({0x02, 0, 0, 0, 0x20, i});
      m.san.push_back({0x02, 0, 0, 0, 0x30, i});
      m.port.push_back({0x02, 0, 0, 0, 0x40, i});
      m.pf_ports.push_back(0x10000u * i + i);
    }
    m.serial = fenraimg::Mac{0x02, 0, 0, 0, 0x50, 0};
    m.mac40[2] = {{0x1111, 0x2222}};
    ImageBuilder b(ImageOptions{.fenra_b = c.fenra_b, .map_version = c.map, .layout_version = c.layout});
    b.MacTables(m);
    const std::vector<uint16_t> w = BankWords(b.Build());
    const uint32_t a = w[0x07];
    for (uint32_t i = 0; i < 4; i++) {
      const uint32_t shift = !c.fenra_b && c.layout < 0x2001 ? 8 : 0;
      const uint32_t p = w[0x48] + 0x18 - shift, q = w[0x48] + 0x17 - shift;
      const uint32_t lan = p + w[p] + 4 * i + 1, bmc = q + w[q] + 3 * i + 1, san = w[0x28] + 3 * i + 1;
      EXPECT_EQ(MacAt(w, lan, lan + 1, lan + 2), m.lan[i]);
      EXPECT_EQ(MacAt(w, bmc, bmc + 1, bmc + 2), m.bmc[i]);
      EXPECT_EQ(MacAt(w, san, san + 1, san + 2), m.san[i]);
      uint32_t first = w[a + 0x0B] + w[a + 0x0C], second = w[a + 0x0D] + w[a + 0x0E];
      if (c.port_first != 0) first = w[0x3B] + c.port_first, second = w[0x3B] + c.port_second;
      EXPECT_EQ(MacAt(w, first + 2 * i, first + 2 * i + 1, second + 2 * i), m.port[i]) << i;
      if (i == 0) {
        EXPECT_EQ(w[first - 1] >> 5, 4) << "the port entry count";
      }
      const uint32_t pf = w[a + 0x16] + w[a + 0x15];
      EXPECT_EQ(w[pf + 2 * i] | uint32_t{w[pf + 2 * i + 1]} << 16, m.pf_ports[i]);
    }
    const uint32_t serial = w[a + 7] + w[a + 8];
    EXPECT_EQ(MacAt(w, serial, serial + 1, serial + 2), *m.serial);
    const uint32_t t = w[a + 0x33] + w[a + 0x34];
    EXPECT_EQ(w[t - 1] >> 5, 1);
    EXPECT_EQ(w[t], 0x1111);
    EXPECT_EQ(w[t + 1], 0x2222);
  }
  ImageBuilder b;
  fenraimg::MacSet five;
  five.port.resize(5);
  EXPECT_THROW(b.MacTables(five), std::invalid_argument);
}

// The feature list behind word 0x49 in either pointer form, the
// immediate-field module behind 0x4E, the adaptive parts (module 12 at
// 0x4D), and the transition image: a flat image with module 14 followed by
// the transition firmware, which the model recognises by its LAD id.
TEST(FenraImageBuilder, ListsAdaptivePartsAndTransitionImages) {
  ImageBuilder b(ImageOptions{.fenra_b = true, .map_version = 0x2024});
  fenraimg::AddAdaptiveParts(b, 0x12);
  const std::vector<uint8_t> adaptive = b.Build();
  std::vector<uint16_t> w = BankWords(adaptive);
  ASSERT_TRUE(w[0x4D] & 0x8000);
  EXPECT_EQ(adaptive[Decode(w[0x4D], 0) + 0x1FFFF], 0x12) << "module 12's 0x20000 bytes";
  for (uint32_t p : {0x49u, 0x4Du, 0x4Eu}) EXPECT_NE(w[p] & 0x7FFF, 0x7FFF) << p;
  ImageBuilder s(ImageOptions{.fenra_b = true});
  s.FeatureList({{0x12, 0x34, 0x56, 0x78}}, 0x6000, true, 3);
  w = BankWords(s.Build());
  EXPECT_EQ(w[0x49], 0x8000 | 0x6000 / 2048);
  EXPECT_EQ(w[0x6000], 2);
  EXPECT_EQ(w[0x6001], 0x1234);
  EXPECT_EQ(w[0x6002], 0x5678);
  EXPECT_THROW(s.FeatureList({}, 0x6001, true), std::invalid_argument);

  ImageBuilder i(ImageOptions{.fenra_b = true});
  i.ImmediateFields({{0x033C, 0x0102}, {0x4846, 7}});
  w = BankWords(i.Build());
  EXPECT_EQ(w[w[0x4E]], 4);
  EXPECT_EQ(w[w[0x4E] + 3], 0x4846);
  EXPECT_EQ(w[w[0x4E] + 4], 7);

  const uint16_t device = nalids::FenraDeviceId(3, 0);
  const ImageBuilder t = fenraimg::TransitionToFlatImage(ImageOptions{.flash_size = 0x800000}, device);
  const std::vector<uint8_t> img = t.Build();
  w = BankWords(img);
  EXPECT_TRUE(w[0] & 0x1000) << "flat";
  const uint32_t m14 = Decode(w[0x42], 0);
  const uint32_t tfw = m14 + (uint32_t{w[0x43]} << 12);
  EXPECT_EQ(m14, t.ModuleOffset(0x42));
  EXPECT_EQ(Word32(img, tfw + 60), fenraimg::kTransitionFirmwareId);
  EXPECT_EQ(Word32(img, tfw + 24), fenraimg::kEmpModuleBytesB);
  EXPECT_EQ(Word16(img, tfw + 644), device);
  EXPECT_THROW(fenraimg::TransitionToFlatImage(ImageOptions{.flash_size = 0x200000}, device, 0x1F9000),
               std::length_error);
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
    EXPECT_EQ(bar.Read(0x400000 + emp + 60, 4), 20u);
  }
}

}  // namespace
}  // namespace fenra_image_test
