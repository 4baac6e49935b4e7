// The Harro NVM store and its image builder: which bank serves the shadow
// RAM, the raw flash beside it, the module ranges behind the pointer words,
// the read-only words, and the checksum and preserved-field layout of a
// built image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/models/harro_nvm.h"

namespace harro_nvm_store_test {
namespace {

using sim::harro::Nvm;
using sim::harro::NvmImage;

constexpr uint32_t kFlash = 1u << 20;

uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The shadow RAM comes from the one valid bank (bank 0 when both are), the
// raw flash read (flag bit 7) from the flat offset; no valid bank is blank.
TEST(HarroNvmStore, TheValidBankServesTheShadowRam) {
  struct Case {
    bool bank0, bank1;
    int active;
  };
  const Case cases[] = {{true, false, 0}, {false, true, 1}, {true, true, 0}, {false, false, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bank0 " << c.bank0 << " bank1 " << c.bank1);
    NvmImage image;
    image.size_code = 1;
        std::vector<uint8_t> flash(kFlash, 0xFF);
    for (unsigned bank = 0; bank < 2; bank++) {
      if (!(bank ? c.bank1 : c.bank0)) continue;
      image.bank = bank;
      image.words[0x200] = static_cast<uint16_t>(0xA0A0 + bank);
      const std::vector<uint8_t> one = image.Flash(kFlash);
      std::copy_n(one.begin() + sim::harro::kNvmBankOffset[bank], sim::harro::kNvmBankBytes,
                  flash.begin() + sim::harro::kNvmBankOffset[bank]);
    }
    NvmImage small;
    small.size_code = 1;
    Nvm nvm(small, kFlash);
    nvm.WriteFlash(0, flash);
    EXPECT_EQ(nvm.ActiveBank(), c.active);
    EXPECT_EQ(nvm.blank(), c.active < 0);
    EXPECT_EQ(nvm.BankValid(1), c.bank1);
    std::vector<uint8_t> word(2);
    ASSERT_TRUE(nvm.Read(0, 0x400, word, false));
    EXPECT_EQ(WordAt(word, 0), c.active < 0 ? 0xFFFF : 0xA0A0 + c.active);
    ASSERT_TRUE(nvm.Read(0, 0x10400, word, true));
    EXPECT_EQ(WordAt(word, 0), c.bank1 ? 0xA0A1 : 0xFFFF) << "raw flash of bank 1";
    EXPECT_FALSE(nvm.Read(0, 1024 * 2 - 1, word, false)) << "past a 1024-word shadow RAM";
    EXPECT_FALSE(nvm.Read(0, kFlash - 1, word, true)) << "past the flash";
  }
}

// A pointer word with bit 15 counts 4 KB units, without it words; the size
// word counts 4 KB units and bounds reads and writes. An unset pointer is
// refused; other ids are the firmware's own stores.
TEST(HarroNvmStore, PointerModulesAreFlashRanges) {
  NvmImage image;
  image.modules = {{0x42, 0x20000, 1}};
  image.words[0x44] = 0x1000;  // words: byte 0x2000
  image.words[0x45] = 2;
  image.words[0x46] = 0xFFFF;
  Nvm nvm(image, kFlash);
  uint32_t at = 0, bytes = 0;
  ASSERT_TRUE(nvm.ModuleRange(0x42, &at, &bytes));
  EXPECT_EQ(at, 0x20000u);
  EXPECT_EQ(bytes, 0x1000u);
  ASSERT_TRUE(nvm.ModuleRange(0x44, &at, &bytes));
  EXPECT_EQ(at, 0x2000u);
  EXPECT_EQ(bytes, 0x2000u);
  EXPECT_FALSE(nvm.ModuleRange(0x46, &at, &bytes));

  const std::vector<uint8_t> data = {1, 2, 3, 4};
  ASSERT_TRUE(nvm.Write(0x42, 0xFFC, data));
  EXPECT_NE(nvm.FlashBytes(0x20FFC, 4), data) << "in the inactive copy";
  nvm.ActivateModule(0x42);
  EXPECT_EQ(nvm.FlashBytes(0x20FFC, 4), data);
  EXPECT_FALSE(nvm.Write(0x42, 0xFFD, data)) << "one byte past the module";
  std::vector<uint8_t> out(4);
  EXPECT_FALSE(nvm.Read(0x46, 0, out, false)) << "unset pointer";
  ASSERT_TRUE(nvm.Erase(0x42, 0x1000));
  ASSERT_TRUE(nvm.Read(0x42, 0xFFC, out, false));
  EXPECT_EQ(out, data) << "the erase waits for activation";
  nvm.ActivateModule(0x42);
  EXPECT_EQ(nvm.FlashBytes(0x20FFC, 4), std::vector<uint8_t>(4, 0xFF));

  ASSERT_TRUE(nvm.Read(sim::harro::kNvmPortConfigModule, 2, out, false));
  EXPECT_EQ(out, (std::vector<uint8_t>{0x10, 0x32, 0, 0})) << "the default port nibbles";
}

TEST(HarroNvmStore, ReadOnlyWordsCoverTheirBytes) {
  Nvm nvm({}, kFlash);
  nvm.SetReadOnly(0x20, true);
  EXPECT_TRUE(nvm.ReadOnly(0x40, 1));
  EXPECT_TRUE(nvm.ReadOnly(0x3E, 3)) << "a range ending in the word";
  EXPECT_FALSE(nvm.ReadOnly(0x3E, 2));
  EXPECT_FALSE(nvm.ReadOnly(0x42, 16));
  EXPECT_FALSE(nvm.ReadOnly(0x40, 0));
}

// The built image: word 0x3F balances the words outside 0x3F and the two
// 512-word areas to 0xBABA; the preserved-field area at word 0x40 holds the
// part-number record, for each shadow-RAM size that has room for it.
TEST(HarroNvmStore, BuiltImageFollowsTheChecksumAndAreaRules) {
  for (unsigned code : {0u, 2u, 6u}) {
    SCOPED_TRACE(code);
    NvmImage image;
    image.size_code = code;
    if (code == 0) {
      image.vpd_pointer = 0x180;
      image.pcie_alt_pointer = 0xFFFF;
    }
    const std::vector<uint16_t> w = image.Words();
    ASSERT_EQ(w.size(), 512u << code);
    uint16_t sum = 0;
    for (uint32_t i = 0; i < w.size(); i++) {
      const bool skipped = i == 0x3F || (i >= w[0x2F] && i < w[0x2F] + 512u) ||
                           (i >= w[0x3E] && i < w[0x3E] + 512u);
      if (!skipped) sum = static_cast<uint16_t>(sum + w[i]);
    }
    EXPECT_EQ(static_cast<uint16_t>(sum + w[0x3F]), 0xBABA);

    const uint32_t p = w[0x40];
    const uint32_t end = p + w[p];
    std::string text;
    for (uint32_t at = p + 1; at < end; at += 2u + w[at + 1]) {
      if (w[at] != sim::harro::kPfaTypePba) continue;
      const uint16_t size = w[at + 2];
      for (uint32_t i = 1; i < size; i++) {
        text += static_cast<char>(w[at + 2 + i] >> 8);
        text += static_cast<char>(w[at + 2 + i] & 0xFF);
      }
    }
    EXPECT_EQ(text, sim::harro::kNvmPartNumber);
  }
}

}  // namespace
}  // namespace harro_nvm_store_test
