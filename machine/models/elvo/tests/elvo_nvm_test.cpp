// The Elvo EEPROM and flash controllers at the register level: the command
// and data registers of both functions over the adapter's one storage, the
// busy bits in virtual time, the flash opcodes on the serial part, the
// section chain and the named faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/clock.h"
#include "sim/description.h"
#include "sim/models/elvo.h"
#include "sim/params.h"

namespace elvomodel {
namespace elvo_nvm_test {
namespace {

using namespace sim::elvo;

constexpr uint32_t kSignatures[6] = {0, 0x5746, 0x5753, 0x414D, 0x4F52, 0x464E};

// One function's window.
struct Function {
  sim::MmioTarget* bar;
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(bar->Read(offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { bar->Write(offset, 4, value); }
  // Polls the register until the bits clear; the polls taken, or -1.
  int Wait(uint32_t offset, uint32_t bits, int limit = 5000) {
    for (int i = 0; i < limit; i++) {
      if ((Read(offset) & bits) == 0) return i;
      sim::Clock::Get().SleepForUs(200);
    }
    return -1;
  }
};

class ElvoNvm : public testing::Test {
 protected:
  void SetUp() override {
    sim::Clock::Get().SetVirtual(true);
    machine_ = sim::BuildMinimalMachine();
    sim::Params params(json_, "elvo");
    device_ = &static_cast<sim::ElvoDevice&>(machine_->AddModel(
        std::make_unique<sim::ElvoDevice>(sim::PciAddress{0, 0, 0x18, 0}, params)));
    port0_.bar = &device_->window(0);
    port1_.bar = &device_->window(1);
    std::fill(device_->flash().memory().begin(), device_->flash().memory().end(), 0xFF);
  }
  const sim::FaultRegistry& faults() { return device_->faults(); }
  std::vector<uint16_t>& eeprom() { return device_->eeprom(); }
  std::vector<uint8_t>& cells() { return device_->flash().memory(); }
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

  nlohmann::json json_ = nlohmann::json::object();
  std::unique_ptr<sim::SimMachine> machine_;
  sim::ElvoDevice* device_ = nullptr;
  Function port0_;
  Function port1_;
};

TEST_F(ElvoNvm, EepromWordsAreSharedAndBusyBitsClearAfterTheDelay) {
  // The start bit is still set right after the command and clears later
  // (a delay no real time reaches between two accesses).
  device_->eeprom_part().SetDelayNs(100'000'000);
  port0_.Write(kEepromCommand, 7 | kEepromReadBusy);
  EXPECT_NE(port0_.Read(kEepromCommand) & kEepromReadBusy, 0u);
  EXPECT_GT(port0_.Wait(kEepromCommand, kEepromReadBusy), 0);
  EXPECT_EQ(port0_.Read(kEepromData), eeprom()[7]);
  device_->eeprom_part().SetDelayNs(20'000);

  WriteWord(port1_, 900, 0xBEEF);
  EXPECT_EQ(eeprom()[900], 0xBEEF);
  EXPECT_EQ(ReadWord(port0_, 900), 0xBEEF);
  // The part decodes ten address bits.
  EXPECT_EQ(ReadWord(port0_, 1024 + 900), 0xBEEF);
}

TEST_F(ElvoNvm, EepromStuckBusyNeverClearsEitherStartBit) {
  faults().Set("eeprom.stuck_busy");
  const uint16_t before = eeprom()[3];
  port0_.Write(kEepromData, 0x1234);
  port0_.Write(kEepromCommand, 3 | kEepromWriteBusy);
  EXPECT_EQ(port0_.Wait(kEepromCommand, kEepromWriteBusy, 200), -1);
  EXPECT_EQ(eeprom()[3], before);
  port1_.Write(kEepromCommand, 3 | kEepromReadBusy);
  EXPECT_EQ(port1_.Wait(kEepromCommand, kEepromReadBusy, 200), -1);
}

TEST_F(ElvoNvm, SectionWalkFollowsLengthsCopiesAndTheSection5Rule) {
  std::vector<uint16_t> image(1024, 0);
  image[0] = 0x83;  // section 1 at 4 * (3 * 2) + 1
  image[25 + 1] = 0x0102;  // 8 words, two copies
  image[41 + 1] = 0x0004;  // 16 words
  image[57 + 1] = 0x0001;  // 4 words
  image[61 + 1] = 0x0003;  // 12 words
  const auto start = WalkSections(image);
  EXPECT_EQ(start[1], 25u);
  EXPECT_EQ(start[2], 41u);
  EXPECT_EQ(start[3], 57u);
  EXPECT_EQ(start[4], 61u);
  EXPECT_EQ(start[5], 61u + 8 + 16 + 4 + 12);
  // The factory image walks to the signatures.
  const auto factory = WalkSections(eeprom());
  for (int k = 1; k <= 5; k++) EXPECT_EQ(eeprom()[factory[k] + 2], kSignatures[k]) << k;
}

TEST_F(ElvoNvm, ImageFaultsChangeReadsOnly) {
  const auto start = WalkSections(eeprom());
  const uint16_t word = eeprom()[start[2] + kDamagedWord];
  faults().Set("eeprom.damaged_word");
  EXPECT_EQ(ReadWord(port0_, start[2] + kDamagedWord), word ^ 0x8000);
  faults().Clear("eeprom.damaged_word");
  EXPECT_EQ(ReadWord(port0_, start[2] + kDamagedWord), word);
  for (uint32_t k = 1; k <= 5; k++) {
    faults().Set("eeprom.bad_signature", k);
    EXPECT_NE(ReadWord(port1_, start[k] + 2), kSignatures[k]) << k;
    EXPECT_EQ(ReadWord(port1_, start[k % 5 + 1] + 2), kSignatures[k % 5 + 1]) << k;
  }
  EXPECT_EQ(eeprom()[start[3] + 2], kSignatures[3]);
}

TEST_F(ElvoNvm, FlashReadsTheAlignedWordAndIdleStateReads1) {
  for (uint32_t i = 0; i < 8; i++) cells()[0x100 + i] = static_cast<uint8_t>(0x10 + i);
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
  cells()[0x10000] = 0;
  Flash(port0_, 0x06, 0);
  Flash(port0_, 0xD8, 0x0);
  WaitPart(port0_);
  EXPECT_EQ(Flash(port0_, 0x0B, 0x20), 0xFFFFFFFFu);
  EXPECT_EQ(cells()[0x10000], 0);
  Flash(port0_, 0x06, 0);
  Flash(port0_, 0xC7, 0);
  WaitPart(port0_);
  EXPECT_EQ(cells()[0x10000], 0xFF);

  // Write status takes the data register's byte.
  Flash(port0_, 0x06, 0);
  Flash(port0_, 0x01, 0, 0x0C);
  WaitPart(port0_);
  EXPECT_EQ(device_->flash().status() & 0x0C, 0x0Cu);
}

TEST_F(ElvoNvm, FlashBusyBitAndFaults) {
  device_->flash_part().SetCommandNs(100'000'000);
  port0_.Write(kFlashCommand, 0x06u << 24);
  EXPECT_EQ(port0_.Read(kFlashCommand) & kFlashBusy, kFlashBusy);
  EXPECT_GT(port0_.Wait(kFlashCommand, kFlashBusy), 0);
  device_->flash_part().SetCommandNs(0);

  // A busy part shows write in progress and reads all ones.
  cells()[0] = 0;
  device_->flash().HoldBusy(100'000'000);
  EXPECT_EQ(Flash(port0_, 0x05, 0) & 1, 1u);
  EXPECT_EQ(Flash(port0_, 0x0B, 0), 0xFFFFFFFFu);
  WaitPart(port0_);
  EXPECT_EQ(Flash(port0_, 0x0B, 0), 0xFFFFFF00u);

  faults().Set("flash.stuck_busy");
  EXPECT_EQ(port1_.Wait(kFlashCommand, kFlashBusy, 100), -1);
  faults().Clear("flash.stuck_busy");
  EXPECT_EQ(port1_.Wait(kFlashCommand, kFlashBusy), 0);

  // Not idle until two write-status commands have been taken.
  faults().Set("flash.not_idle", 2);
  EXPECT_EQ(port0_.Read(kFlashCommand) & 0x6, 0u);
  Flash(port0_, 0x06, 0);
  Flash(port0_, 0x01, 0);
  EXPECT_EQ(port0_.Read(kFlashCommand) & 0x6, 0u);
  Flash(port1_, 0x01, 0);
  EXPECT_EQ(port0_.Read(kFlashCommand) & 0x6, kFlashIdleState);
}

}  // namespace
}  // namespace elvo_nvm_test
}  // namespace elvomodel
