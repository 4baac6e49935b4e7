// The Elvo EEPROM and flash controllers at the register level: the command
// and data registers of two functions over one adapter's storage, the busy
// bits in virtual time, the flash opcodes on the serial part, the image
// layout and the named faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/clock.h"
#include "sim/faults.h"
#include "sim/models/elvo_nvm.h"
#include "sim/registers.h"

namespace elvo_nvm_test {
namespace {

using namespace sim::elvo;

// One function's window: the two parts over the shared storage.
struct Function {
  Function(Nvm& nvm, bool declare) : eeprom(nvm, declare), flash(nvm) {
    std::vector<sim::RegisterSpec> rows;
    eeprom.AddRows(rows);
    flash.AddRows(rows);
    regs = std::make_unique<sim::RegisterFile>(0x1000, rows);
    eeprom.Attach(*regs);
    flash.Attach(*regs);
  }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(regs->Read(offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { regs->Write(offset, 4, value); }
  // Polls the command register until the bits clear; the polls taken, or -1.
  int Wait(uint32_t offset, uint32_t bits, int limit = 5000) {
    for (int i = 0; i < limit; i++) {
      if ((Read(offset) & bits) == 0) return i;
      sim::Clock::Get().SleepForUs(200);
    }
    return -1;
  }
  EepromPart eeprom;
  FlashPart flash;
  std::unique_ptr<sim::RegisterFile> regs;
};

class ElvoNvm : public testing::Test {
 protected:
  void SetUp() override {
    sim::Clock::Get().SetVirtual(true);
    port0_.eeprom.AddFaults(faults_);
    port1_.eeprom.AddFaults(faults_);
  }
  uint16_t ReadWord(Function& f, uint32_t word) {
    f.Write(kEepromCommand, word | kEepromReadBusy);
    EXPECT_GE(f.Wait(kEepromCommand, kEepromReadBusy), 0);
    return static_cast<uint16_t>(f.Read(kEepromData));
  }
  void WriteWord(Function& f, uint32_t word, uint16_t value) {
    f.Write(kEepromData, value);
    f.Write(kEepromCommand, word | kEepromWriteBusy);
    EXPECT_GE(f.Wait(kEepromCommand, kEepromWriteBusy), 0);
  }
  uint32_t Flash(Function& f, uint8_t opcode, uint32_t address, uint32_t data = 0) {
    f.Write(kFlashData, data);
    f.Write(kFlashCommand, uint32_t{opcode} << 24 | address);
    EXPECT_GE(f.Wait(kFlashCommand, kFlashBusy), 0);
    return f.Read(kFlashData);
  }
  void WaitPart(Function& f) {
    for (int i = 0; i < 100'000; i++) {
      if ((Flash(f, 0x05, 0) & 1) == 0) return;
      sim::Clock::Get().SleepForUs(100);
    }
    FAIL() << "part stays busy";
  }

  Nvm nvm_;
  sim::FaultRegistry faults_;
  Function port0_{nvm_, true};
  Function port1_{nvm_, false};
};

TEST_F(ElvoNvm, EepromWordsAreSharedAndBusyBitsClearAfterTheDelay) {
  // The start bit is still set right after the command and clears later
  // (a delay no real time reaches between two accesses).
  nvm_.eeprom_delay_ns = 100'000'000;
  port0_.Write(kEepromCommand, 7 | kEepromReadBusy);
  EXPECT_NE(port0_.Read(kEepromCommand) & kEepromReadBusy, 0u);
  EXPECT_GT(port0_.Wait(kEepromCommand, kEepromReadBusy), 0);
  EXPECT_EQ(port0_.Read(kEepromData), nvm_.eeprom[7]);
  nvm_.eeprom_delay_ns = 20'000;

  WriteWord(port1_, 900, 0xBEEF);
  EXPECT_EQ(nvm_.eeprom[900], 0xBEEF);
  EXPECT_EQ(ReadWord(port0_, 900), 0xBEEF);
  // The part decodes ten address bits.
  EXPECT_EQ(ReadWord(port0_, 1024 + 900), 0xBEEF);
}

TEST_F(ElvoNvm, EepromStuckBusyNeverClearsEitherStartBit) {
  faults_.Set("eeprom.stuck_busy");
  const uint16_t before = nvm_.eeprom[3];
  port0_.Write(kEepromData, 0x1234);
  port0_.Write(kEepromCommand, 3 | kEepromWriteBusy);
  EXPECT_EQ(port0_.Wait(kEepromCommand, kEepromWriteBusy, 200), -1);
  EXPECT_EQ(nvm_.eeprom[3], before);
  port1_.Write(kEepromCommand, 3 | kEepromReadBusy);
  EXPECT_EQ(port1_.Wait(kEepromCommand, kEepromReadBusy, 200), -1);
}

TEST_F(ElvoNvm, FactoryImageFollowsTheSectionLayout) {
  const auto& image = nvm_.eeprom;
  const auto start = SectionStarts(image);
  // Word 0 = 0x..01: section 1 at 5; lengths 8, 64, 16 (one copy), 16;
  // section 5 after section 4 by the sum of the four lengths.
  EXPECT_EQ(start[1], 5u);
  EXPECT_EQ(start[2], 13u);
  EXPECT_EQ(start[3], 77u);
  EXPECT_EQ(start[4], 109u);
  EXPECT_EQ(start[5], 109u + 8 + 64 + 16 + 16);
  for (int k = 1; k <= 5; k++) EXPECT_EQ(image[start[k] + 2], kSectionSignatures[k]) << k;
  const uint32_t s2 = start[2];
  EXPECT_EQ(image[s2 + kMacWord], 0x025C);
  EXPECT_EQ(image[s2 + kPhyTypeWord], 0x0404);
  EXPECT_EQ(image[s2 + kPhyAddressWord], 0x0001);
  uint16_t sum = 0;
  for (uint32_t i = 0; i < kChecksumWord; i++) sum = static_cast<uint16_t>(sum + image[s2 + i]);
  EXPECT_EQ(image[s2 + kChecksumWord], sum);
}

TEST_F(ElvoNvm, ImageFaultsChangeReadsOnly) {
  const auto start = SectionStarts(nvm_.eeprom);
  const uint16_t word = nvm_.eeprom[start[2] + kDamagedWord];
  faults_.Set("eeprom.damaged_word");
  EXPECT_EQ(ReadWord(port0_, start[2] + kDamagedWord), word ^ 0x8000);
  faults_.Clear("eeprom.damaged_word");
  EXPECT_EQ(ReadWord(port0_, start[2] + kDamagedWord), word);
  for (uint32_t k = 1; k <= 5; k++) {
    faults_.Set("eeprom.bad_signature", k);
    EXPECT_NE(ReadWord(port1_, start[k] + 2), kSectionSignatures[k]) << k;
    EXPECT_EQ(ReadWord(port1_, start[k % 5 + 1] + 2), kSectionSignatures[k % 5 + 1]) << k;
  }
  EXPECT_EQ(nvm_.eeprom[start[3] + 2], kSectionSignatures[3]);
}

TEST_F(ElvoNvm, FlashReadsTheAlignedWordAndIdleStateReads1) {
  for (uint32_t i = 0; i < 8; i++) nvm_.flash.memory()[0x100 + i] = static_cast<uint8_t>(0x10 + i);
  EXPECT_EQ(port0_.Read(kFlashCommand) & 0x7, kFlashIdleState);
  for (uint32_t at : {0x100u, 0x101u, 0x102u, 0x103u}) {
    EXPECT_EQ(Flash(port0_, 0x0B, at), 0x13121110u) << at;
  }
  EXPECT_EQ(Flash(port1_, 0x0B, 0x104), 0x17161514u);
}

TEST_F(ElvoNvm, FlashProgramAndEraseNeedWriteEnableAndShowWriteInProgress) {
  // Without write enable the program is ignored.
  Flash(port0_, 0x02, 0x20, 0x11223344);
  EXPECT_EQ(Flash(port0_, 0x0B, 0x20), 0xFFFFFFFFu);
  Flash(port0_, 0x06, 0);
  Flash(port0_, 0x02, 0x20, 0x11223344);
  WaitPart(port0_);
  EXPECT_EQ(Flash(port1_, 0x0B, 0x20), 0x11223344u);

  // A block erase clears one 64 KiB block, a chip erase everything.
  nvm_.flash.memory()[0x10000] = 0;
  Flash(port0_, 0x06, 0);
  Flash(port0_, 0xD8, 0x0);
  WaitPart(port0_);
  EXPECT_EQ(Flash(port0_, 0x0B, 0x20), 0xFFFFFFFFu);
  EXPECT_EQ(nvm_.flash.memory()[0x10000], 0);
  Flash(port0_, 0x06, 0);
  Flash(port0_, 0xC7, 0);
  WaitPart(port0_);
  EXPECT_EQ(nvm_.flash.memory()[0x10000], 0xFF);

  // Write status takes the data register's byte.
  Flash(port0_, 0x06, 0);
  Flash(port0_, 0x01, 0, 0x0C);
  WaitPart(port0_);
  EXPECT_EQ(nvm_.flash.status() & 0x0C, 0x0Cu);
}

TEST_F(ElvoNvm, FlashBusyBitAndFaults) {
  nvm_.flash_command_ns = 100'000'000;
  port0_.Write(kFlashCommand, 0x06u << 24);
  EXPECT_EQ(port0_.Read(kFlashCommand) & kFlashBusy, kFlashBusy);
  EXPECT_GT(port0_.Wait(kFlashCommand, kFlashBusy), 0);
  nvm_.flash_command_ns = 0;

  // A busy part shows write in progress and reads all ones.
  nvm_.flash.memory()[0] = 0;
  nvm_.flash.HoldBusy(100'000'000);
  EXPECT_EQ(Flash(port0_, 0x05, 0) & 1, 1u);
  EXPECT_EQ(Flash(port0_, 0x0B, 0), 0xFFFFFFFFu);
  WaitPart(port0_);
  EXPECT_EQ(Flash(port0_, 0x0B, 0), 0xFFFFFF00u);

  faults_.Set("flash.stuck_busy");
  EXPECT_EQ(port1_.Wait(kFlashCommand, kFlashBusy, 100), -1);
  faults_.Clear("flash.stuck_busy");
  EXPECT_EQ(port1_.Wait(kFlashCommand, kFlashBusy), 0);

  // Not idle until two write-status commands have been taken.
  faults_.Set("flash.not_idle", 2);
  EXPECT_EQ(port0_.Read(kFlashCommand) & 0x6, 0u);
  Flash(port0_, 0x06, 0);
  Flash(port0_, 0x01, 0);
  EXPECT_EQ(port0_.Read(kFlashCommand) & 0x6, 0u);
  Flash(port1_, 0x01, 0);
  EXPECT_EQ(port0_.Read(kFlashCommand) & 0x6, kFlashIdleState);
}

}  // namespace
}  // namespace elvo_nvm_test
