// BAR4 of the Gallo model: the flash lock, the SPI controller's commands as
// the hardware's control values drive them, the part kinds, and the
// modular NVM image with its checksum rule.
#include <gtest/gtest.h>

#include <vector>

#include "gallo_rig.h"
#include "sim/models/gallo_flash.h"

namespace gallo_flash_model_test {
namespace {

using gallo_rig::Rig;
namespace g = sim::gallo;

constexpr uint32_t kTx = g::kSpiTxData, kRx = g::kSpiRxData;
constexpr uint32_t kAccess = 0x400;

// One SPI command as the controller takes it: header, then control.
uint32_t Command(Rig& rig, uint32_t header, uint32_t control, uint32_t tx = 0) {
  rig.WriteGlobal(kTx, tx);
  rig.WriteGlobal(g::kSpiHeader, header);
  rig.WriteGlobal(g::kSpiControl, kAccess | control);
  return rig.ReadGlobal(kRx);
}
uint32_t ReadStatus(Rig& rig, uint8_t command = 0x05) {
  return Command(rig, command, 0x2A800 | 0x4000);
}
uint32_t Read32(Rig& rig, uint32_t address) {
  return Command(rig, 0x03000000 | address, 0x6800);
}
void WriteEnable(Rig& rig) {
  Command(rig, 0x06, 0xC800);
}
void WaitReady(Rig& rig) {
  for (int i = 0; i < 1000 && (ReadStatus(rig) & 1); ++i) Rig::Sleep(1000);
}

uint16_t Checksum(const std::vector<uint8_t>& m, uint32_t at, uint32_t length, int skip) {
  uint16_t sum = 0xBABA;
  for (uint32_t i = 0; i < length; ++i) {
    if (skip >= 0 && (i == uint32_t(skip) || i == uint32_t(skip) + 1)) continue;
    sum = static_cast<uint16_t>(sum + m[at + i]);
  }
  return sum;
}
uint32_t Be24(const std::vector<uint8_t>& m, uint32_t at) {
  return uint32_t{m[at]} << 16 | uint32_t{m[at + 1]} << 8 | m[at + 2];
}
uint16_t Le16(const std::vector<uint8_t>& m, uint32_t at) {
  return static_cast<uint16_t>(m[at] | m[at + 1] << 8);
}

TEST(GalloFlash, LockIsTakenByWritingOneUnlessTheFirmwareHoldsIt) {
  Rig rig;
  EXPECT_EQ(rig.ReadGlobal(g::kFlashLock), 0u);
  rig.WriteGlobal(g::kFlashLock, 1);
  EXPECT_EQ(rig.ReadGlobal(g::kFlashLock), 1u);
  rig.WriteGlobal(g::kFlashLock, 0);
  EXPECT_EQ(rig.ReadGlobal(g::kFlashLock), 0u);
  rig.device().faults().Set("flash.lock_held");
  EXPECT_EQ(rig.ReadGlobal(g::kFlashLock), 1u);
  rig.WriteGlobal(g::kFlashLock, 1);
  rig.device().faults().Clear("flash.lock_held");
  EXPECT_EQ(rig.ReadGlobal(g::kFlashLock), 0u) << "the host never got it";
  // The saved halves are plain registers.
  rig.WriteGlobal(g::kFlashSaveLow, 0xFFFFFFFF);
  EXPECT_EQ(rig.ReadGlobal(g::kFlashSaveLow), 0xFFFFFFFFu);
}

TEST(GalloFlash, SpiCommandsReadProgramAndErase) {
  Rig rig;
  EXPECT_EQ(Command(rig, 0x9F, 0xE800) >> 8, 0xEF4014u) << "JEDEC id, first byte highest";
  // The controller's registers by the numbers software uses: header 0xC28,
  // control 0xC29, received data 0xC27.
  rig.WriteGlobal(0xC28, 0x9F);
  rig.WriteGlobal(0xC29, kAccess | 0xE800);
  EXPECT_EQ(rig.ReadGlobal(0xC27) >> 8, 0xEF4014u);
  rig.WriteGlobal(g::kSpiHeader, 0x9F);
  rig.WriteGlobal(g::kSpiControl, 0xE800);
  EXPECT_EQ(rig.ReadGlobal(g::kSpiControl) & 0x200000, 0u) << "never busy";
  std::vector<uint8_t>& memory = rig.device().flash().chip().memory();
  const uint32_t at = 0x40000;  // erased in the image
  ASSERT_EQ(memory[at], 0xFF);
  // A 32-bit program: the data word goes out highest byte first.
  WriteEnable(rig);
  Command(rig, 0x02000000 | at, 0x6800, 0x78563412);
  WaitReady(rig);
  EXPECT_EQ(memory[at], 0x78);
  EXPECT_EQ(memory[at + 3], 0x12);
  EXPECT_EQ(Read32(rig, at), 0x78563412u);
  // One- and two-byte transfers and streamed chunks.
  EXPECT_EQ(Command(rig, 0x03000000 | (at + 1), 0x6800 | 0x20000), 0x56u);
  EXPECT_EQ(Command(rig, 0x03000000 | (at + 2), 0x6800 | 0x40000), 0x3412u);
  Command(rig, 0x03000000 | at, 0x800);
  EXPECT_EQ(Command(rig, 0, 0x2000 | 3u << 19), 0x785634u);
  EXPECT_EQ(Command(rig, 0, 0x2000 | 1u << 19), 0x12u);
  Command(rig, 0, 0x4000);
  // Without the access bit nothing moves.
  rig.WriteGlobal(g::kSpiHeader, 0x9F);
  rig.WriteGlobal(g::kSpiControl, 0xE800);
  EXPECT_EQ(rig.ReadGlobal(kRx), 0x12u) << "the last chunk's byte stays";
  // A 4 KB sector erase needs the write-enable latch.
  Command(rig, 0x20000000 | at, 0x4800);
  WaitReady(rig);
  EXPECT_EQ(memory[at], 0x78) << "no latch, no erase";
  WriteEnable(rig);
  Command(rig, 0x20000000 | (at + 5), 0x4800);
  EXPECT_EQ(ReadStatus(rig) & 1, 1u) << "busy while erasing";
  WaitReady(rig);
  EXPECT_EQ(memory[at], 0xFF);
}

TEST(GalloFlash, StatusWriteTakesATwoByteHeader) {
  Rig rig;
  sim::SpiFlash& chip = rig.device().flash().chip();
  chip.ClearFrames();
  WriteEnable(rig);
  Command(rig, 0x01000000 | 0x1C << 16, 0x14800);
  ASSERT_EQ(chip.frames().size(), 2u);
  EXPECT_EQ(chip.frames()[1], (std::vector<uint8_t>{0x01, 0x1C}));
  EXPECT_EQ(chip.status() & 0x1C, 0x1C);
  // A program of one and two bytes sends the low bytes of the data word.
  chip.ClearFrames();
  Command(rig, 0x02000100, 0x6800 | 0x20000, 0xAB);
  Command(rig, 0x02000100, 0x6800 | 0x40000, 0xCDEF);
  EXPECT_EQ(chip.frames()[0], (std::vector<uint8_t>{0x02, 0x00, 0x01, 0x00, 0xAB}));
  EXPECT_EQ(chip.frames()[1], (std::vector<uint8_t>{0x02, 0x00, 0x01, 0x00, 0xCD, 0xEF}));
}

TEST(GalloFlash, DataFlashPartReportsItsPageSize) {
  for (bool pages_528 : {false, true}) {
    g::Config c;
    c.flash.dataflash = true;
    c.flash.pages_528 = pages_528;
    Rig rig(c);
    EXPECT_EQ(Command(rig, 0x9F, 0xE800) >> 16, 0x1F27u);
    EXPECT_EQ(Command(rig, 0xD7, 0x2E800 | 0x4000), pages_528 ? 0x80u : 0x81u);
    if (pages_528) {
      Command(rig, 0x3D2A80A6, 0x4800);
      rig.device().flash().chip().PowerCycle();
      EXPECT_EQ(Command(rig, 0xD7, 0x2E800 | 0x4000), 0x81u);
    }
  }
}

TEST(GalloFlash, NvmImageFollowsTheModuleLayoutAndChecksumRule) {
  struct Case {
    const char* name;
    bool bank_b, broken, empty;
  };
  for (const Case& k : {Case{"healthy", false, false, false}, Case{"bank B", true, false, false},
                        Case{"broken", false, true, false}, Case{"empty", false, false, true}}) {
    SCOPED_TRACE(k.name);
    g::Config c;
    c.pep = 2;
    c.flash.bank_b_active = k.bank_b;
    c.flash.broken_checksum = k.broken;
    c.flash.empty_pointer = k.empty;
    Rig rig(c);
    const std::vector<uint8_t>& m = rig.device().flash().chip().memory();
    const uint32_t bank = k.bank_b ? Be24(m, 25) : Be24(m, 21);
    EXPECT_EQ(m[11] & 1, k.bank_b ? 1 : 0);
    EXPECT_EQ(Be24(m, 1), bank);
    const uint32_t bank_size = (k.bank_b ? m[24] : m[20]) * 0x1000u;
    const uint16_t base = Checksum(m, 0, 126, -1);
    const uint16_t word = static_cast<uint16_t>(base + Checksum(m, bank, bank_size, -1) - 0xBABA);
    EXPECT_EQ(Le16(m, 126) == word, !k.broken);
    EXPECT_EQ(Be24(m, 13), k.empty ? 0xFFFFFFu : g::kNvmModule23);
    const uint32_t m23 = g::kNvmModule23, m24 = Be24(m, 17);
    EXPECT_EQ(Le16(m, m23 + 4094), Checksum(m, m23, m[12] * 0x1000u, 4094));
    EXPECT_EQ(Le16(m, m24 + 4), Checksum(m, m24, m[16] * 0x1000u, 4));
    // The endpoint's entry holds the model's address: H bytes 1-3, L 0-2.
    const uint32_t e = m23 + 8 + 8 * 2;
    const sim::MacAddress mac = rig.device().MacFromRegisters();
    EXPECT_EQ((sim::MacAddress{m[e + 4], m[e + 5], m[e + 6], m[e + 1], m[e + 2], m[e + 3]}), mac);
    // The pointer check of the flash test: value at 1 against bank A's.
    EXPECT_EQ(Be24(m, 1) == Be24(m, 21), !k.bank_b);
  }
  g::Config blank;
  blank.flash.blank = true;
  Rig rig(blank);
  EXPECT_EQ(rig.device().flash().chip().memory()[11], 0xFF);
}

}  // namespace
}  // namespace gallo_flash_model_test
