// The Bexo EEPROM control register at the register level: Microwire frames
// bit by bit on SK/CS/DI with DO read back, the address-bit count through the
// dummy bit, the write cycle, the factory image and the named faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/clock.h"
#include "sim/faults.h"
#include "sim/models/bexo_eeprom.h"
#include "sim/registers.h"

namespace bexo_eeprom_test {
namespace {

using namespace sim::bexo;

// The EEPROM behind a register file of the window's size, driven as a
// Microwire master would (5 us half-clocks in virtual time).
struct Board {
  explicit Board(uint32_t words) : eeprom(words, 0) , part(eeprom) {
    std::vector<sim::RegisterSpec> rows;
    part.AddRows(rows);
    flash.AddRows(rows);
    regs = std::make_unique<sim::RegisterFile>(32, rows);
    part.Attach(*regs);
    flash.Attach(*regs);
    part.AddFaults(faults);
  }
  uint8_t Get() { return static_cast<uint8_t>(regs->Read(kEepromControl, 1)); }
  void Put(uint8_t v) {
    regs->Write(kEepromControl, 1, v);
    sim::Clock::Get().SleepForUs(5);
  }
  bool Do() { return (Get() & kEepromDo) != 0; }
  void Clock() {
    const uint8_t v = Get() & ~kEepromDo;
    Put(v | kEepromSk);
    Put(v & ~kEepromSk);
  }
  void Select() {
    Put(0);
    Put(kEepromCs);
  }
  void Deselect() { Put(0); }
  void Shift(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
      const uint8_t v = kEepromCs | (((value >> i) & 1) ? kEepromDi : 0);
      Put(v);
      Clock();
    }
  }
  uint16_t ShiftIn() {
    uint16_t v = 0;
    for (int i = 0; i < 16; i++) {
      Put(kEepromCs | kEepromSk);
      v = static_cast<uint16_t>(v << 1 | (Do() ? 1 : 0));
      Put(kEepromCs);
    }
    return v;
  }
  uint32_t bits() const { return eeprom.size_in_words() > 64 ? 8 : 6; }
  uint16_t ReadWord(uint32_t word) {
    Select();
    Shift(0x6, 3);
    Shift(word, bits());
    const uint16_t v = ShiftIn();
    Deselect();
    return v;
  }
  // Erase/write enable (or disable), the write, and the ready wait; the
  // polls until ready, or -1.
  int WriteWord(uint32_t word, uint16_t value, bool enable = true) {
    Select();
    if (enable) Shift(bits() == 6 ? 0x130 : 0x4C0, 3 + bits());
    Select();
    Shift(0x5, 3);
    Shift(word, bits());
    Shift(value, 16);
    Select();
    int polls = -1;
    for (int i = 0; i < 1000; i++) {
      if (Do()) {
        polls = i;
        break;
      }
      sim::Clock::Get().SleepForUs(10);
    }
    Select();
    Shift(bits() == 6 ? 0x10F : 0x43C, 3 + bits());
    Deselect();
    return polls;
  }

  sim::Eeprom eeprom;
  EepromPart part;
  FlashControlPart flash;
  sim::FaultRegistry faults;
  std::unique_ptr<sim::RegisterFile> regs;
};

class BexoEeprom : public testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }
};

INSTANTIATE_TEST_SUITE_P(Sizes, BexoEeprom, testing::Values(64u, 256u));

TEST_P(BexoEeprom, DummyBitFollowsTheLastAddressBit) {
  Board b(GetParam());
  b.Select();
  EXPECT_TRUE(b.Do()) << "ready while waiting for the start bit";
  b.Shift(0x6, 3);
  uint32_t bits = 0;
  while (bits < 16) {
    b.Put(kEepromCs);
    b.Clock();
    bits++;
    if (!b.Do()) break;
  }
  EXPECT_EQ(bits, b.bits());
  b.Deselect();
}

TEST_P(BexoEeprom, ReadsAndWritesEveryAddressBit) {
  Board b(GetParam());
  const uint32_t words = GetParam();
  for (uint32_t w = 0; w < words; w++) b.eeprom.Write(w, static_cast<uint16_t>(0xA500 ^ w * 0x0101));
  for (uint32_t w : {0u, 1u, 5u, words / 2, words - 1}) {
    EXPECT_EQ(b.ReadWord(w), static_cast<uint16_t>(0xA500 ^ w * 0x0101)) << w;
  }
  // Busy for the write cycle after the write, then ready.
  const int polls = b.WriteWord(words - 1, 0x1234);
  EXPECT_GT(polls, 0);
  EXPECT_LT(polls, 1000);
  EXPECT_EQ(b.eeprom.Read(words - 1), 0x1234);
  EXPECT_EQ(b.ReadWord(words - 1), 0x1234);
  // Without the erase/write enable the write is refused.
  b.WriteWord(3, 0x4321, false);
  EXPECT_NE(b.eeprom.Read(3), 0x4321);
}

TEST_P(BexoEeprom, FaultsDamageAWordAndKeepThePartBusy) {
  Board b(GetParam());
  const uint16_t before = b.ReadWord(kDamagedWord);
  b.faults.Set("eeprom.damaged_word");
  b.faults.Set("eeprom.damaged_word");  // a second set changes nothing more
  EXPECT_EQ(b.ReadWord(kDamagedWord), before ^ 1);
  b.faults.Clear("eeprom.damaged_word");
  EXPECT_EQ(b.ReadWord(kDamagedWord), before);

  b.faults.Set("eeprom.never_ready");
  EXPECT_EQ(b.WriteWord(2, 0x7777), -1);
  EXPECT_NE(b.eeprom.Read(2), 0x7777);
}

TEST(BexoEepromImage, ChecksumsOfTheFactoryImage) {
  struct Case {
    uint32_t words;
    bool section;
  };
  for (const Case c : {Case{64, false}, Case{256, false}, Case{256, true}}) {
    EepromImage image;
    image.words = c.words;
    image.mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    image.version = 0x1234;
    image.section_checksum = c.section;
    const std::vector<uint16_t> w = FactoryEepromImage(image);
    ASSERT_EQ(w.size(), c.words);
    EXPECT_EQ(w[0], 0x1102);
    EXPECT_EQ(w[2], 0x5544);
    EXPECT_EQ(w[kVersionWord], 0x1234);
    uint16_t sum = 0;
    for (uint16_t x : w) sum = static_cast<uint16_t>(sum + x);
    EXPECT_EQ(sum, kEepromChecksumTarget);
    if (c.section) {
      // CRC-8 (0x07) of bytes 128..494, recomputed bit by bit here.
      uint8_t crc = 0;
      for (uint32_t byte = 128; byte <= 494; byte++) {
        crc ^= static_cast<uint8_t>((byte & 1) ? w[byte / 2] >> 8 : w[byte / 2]);
        for (int i = 0; i < 8; i++) crc = static_cast<uint8_t>(crc & 0x80 ? crc << 1 ^ 7 : crc << 1);
      }
      EXPECT_EQ(w[kSectionChecksumWord] >> 8, crc);
    } else if (c.words == 256) {
      EXPECT_EQ(w[kSectionChecksumWord], 0xFFFF);
    }
  }
}

TEST(BexoFlashControl, WriteEnableNeedsBit0WithoutBit1) {
  EXPECT_TRUE(FlashControlPart::WriteEnabled(0x01));
  EXPECT_FALSE(FlashControlPart::WriteEnabled(0x00));
  EXPECT_FALSE(FlashControlPart::WriteEnabled(0x02));
  EXPECT_FALSE(FlashControlPart::WriteEnabled(0x03));
  Board b(64);
  b.regs->Write(kFlashControl, 1, 0xFF);
  EXPECT_EQ(b.regs->Read(kFlashControl, 1), 0x03u);
}

}  // namespace
}  // namespace bexo_eeprom_test
