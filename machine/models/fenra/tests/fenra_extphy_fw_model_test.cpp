// The outside PHYs' NVM and firmware registers of the Fenra model, through
// clause-45 MDIO cycles on BAR 0: the Qelt EEPROM engine, SBus window with
// its SPICO processors, NIMB RAM window and reset pins; the Bcm memory
// window, loader and start; the Aquantia PHY-select bits and the flash
// behind one PHY's NVR interface; the Cortina PHY's select bit and its
// programming register.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_extphy.h"
#include "sim/models/fenra_phy.h"
#include "sim/models/flashparts.h"
#include "sim/models/spiflash.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_extphy_fw_model_test {
namespace {

namespace fw = sim::fenra;

constexpr sim::PciAddress kAt{0, 5, 0, 0};
// The two top bits of the command register: Cycle sets both to start a clause-45 cycle and then
// expects bit 30 to have dropped again.
constexpr uint32_t kBusy = 1u << 30, kClause45 = 1u << 31;
constexpr uint8_t kPhy = fw::kDefaultPhyAddressBase;

// The tests work through BAR 0 as a driver would, and reach into the model only through phy() for
// state and faults() for failures. Start has to run first in each test, because machine_ and
// model_ are null until then.
class FenraExtPhyFwModel : public testing::Test {
 protected:
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }

  // Entries in extra replace the defaults of the same name. The machine owns the device; model_
  // only borrows it, and the cast relies on AddModel handing back the device just moved in.
  void Start(uint16_t device_id, nlohmann::json extra = nlohmann::json::object()) {
    machine_ = std::make_unique<sim::SimMachine>();
    nlohmann::json object = {{"device_id", device_id}, {"functions", 1}};
    object.update(extra);
    sim::Params params(object, "fenra");
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, params)));
  }
  sim::MmioTarget& Bar() { return *machine_->DeviceAt(kAt)->bar_target(0); }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(Bar().Read(offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { Bar().Write(offset, 4, value); }

  // The device sits at bit 16, the PHY address at bit 21 and the operation at bit 26; low is the
  // register number in an address cycle and 0 otherwise. Device 31, PHY address 0, op 0 and
  // register 0xF443 give 0xC01FF443.
  void Cycle(uint32_t dev, uint8_t phy, uint32_t op, uint32_t low) {
    Write(fw::kMdioCommand, dev << 16 | uint32_t{phy} << 21 | op << 26 | kBusy | kClause45 | low);
    sim::Clock::Get().SleepForUs(10);
    EXPECT_EQ(Read(fw::kMdioCommand) & kBusy, 0u) << "the cycle is over";
  }
  void C45Write(uint32_t dev, uint16_t reg, uint16_t value, uint8_t phy = kPhy) {
    Cycle(dev, phy, 0, reg);
    // The value has to be in the data register before the op 1 cycle starts, since that cycle
    // carries it to the register chosen by the op 0 cycle.
    Write(fw::kMdioData, value);
    Cycle(dev, phy, 1, 0);
  }
  // An address cycle followed by a read cycle (op 3). The result comes back in the upper half of
  // the data register, while C45Write puts its value in the lower half.
  uint16_t C45Read(uint32_t dev, uint16_t reg, uint8_t phy = kPhy) {
    Cycle(dev, phy, 0, reg);
    Cycle(dev, phy, 3, 0);
    return static_cast<uint16_t>(Read(fw::kMdioData) >> 16);
  }
  // One SBus transaction through the window.
  void SbusWrite(uint8_t addr, uint8_t reg, uint32_t data) {
    C45Write(31, 0xF441, 0x21);
    // The receiver goes in the high byte and its register in the low byte: 0xFD and 7 give 0xFD07.
    C45Write(31, 0xF442, static_cast<uint16_t>(addr << 8 | reg));
    C45Write(31, 0xF445, static_cast<uint16_t>(data >> 16));
    C45Write(31, 0xF444, static_cast<uint16_t>(data));
    // Writing 1 here starts the transaction, so the command, address and both data halves must
    // already be loaded.
    C45Write(31, 0xF443, 1);
  }
  uint32_t SbusRead(uint8_t addr, uint8_t reg) {
    C45Write(31, 0xF441, 0x22);
    C45Write(31, 0xF442, static_cast<uint16_t>(addr << 8 | reg));
    C45Write(31, 0xF443, 1);
    // Bits 1:0 must be back at 0 before the two result halves mean anything. A test that keeps the
    // window busy has to read 0xF443 itself, or this check fails.
    EXPECT_EQ(C45Read(31, 0xF443) & 0x3, 0);
    return uint32_t{C45Read(31, 0xF449)} << 16 | C45Read(31, 0xF448);
  }
  fw::ExternalPhyControl& phy() { return fw::ExternalPhyOf(*model_); }
  // A snapshot: register writes made after the call do not show in it, so the tests call it again
  // for each look at the state.
  fw::QeltFirmwareState Qelt() {
    fw::QeltFirmwareState copy;
    phy().WithQelt(kPhy, [&](fw::QeltFirmwareState& s) { copy = s; });
    return copy;
  }

  // Declared before machine_ so that it is destroyed after it; the scope covers the machine's
  // whole life.
  sim::WaitsOnlyScope waits_;
  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;
};

TEST_F(FenraExtPhyFwModel, QeltEepromEngine) {
  Start(nalids::fenra::kQeltPhy[0]);
  EXPECT_EQ(C45Read(31, 0xF428) & 0x2, 0x2) << "EEPROM present";
  // With the interface off the engine fails.
  C45Write(31, 0xF849, 0x0102);
  // 0x0100 starts a read and 0x0000 a write, both at the address last put in 0xF849.
  C45Write(31, 0xF848, 0x0100);
  // Bits 10:8 hold the engine's state. It advances by polls, not by time: two reads say busy and
  // the third gives the outcome, so an extra read here would shift the checks below.
  EXPECT_EQ(C45Read(31, 0xF84A) >> 8 & 7, 2) << "busy";
  EXPECT_EQ(C45Read(31, 0xF84A) >> 8 & 7, 2);
  EXPECT_EQ(C45Read(31, 0xF84A) >> 8 & 7, 3) << "failed";
  // Interface on: a write stores the low byte of 0xF84B, a read returns it.
  C45Write(31, 0xF418, 0x0011);
  // The address is still 0x0102 from the failed attempt. Only 0x5C is stored; the 0xAB half must
  // not spill into 0x0103, which stays erased.
  C45Write(31, 0xF84B, 0xAB5C);
  C45Write(31, 0xF848, 0x0000);
  C45Read(31, 0xF84A);
  C45Read(31, 0xF84A);
  // State 1 (written) in bits 10:8, with the stored byte 0x5C below it.
  EXPECT_EQ(C45Read(31, 0xF84A), 0x015C);
  EXPECT_EQ(Qelt().eeprom[0x0102], 0x5C);
  EXPECT_EQ(Qelt().eeprom[0x0103], 0xFF);
  phy().WithQelt(kPhy, [](fw::QeltFirmwareState& s) { s.eeprom[0xFFFF] = 0x77; });
  C45Write(31, 0xF849, 0xFFFF);
  C45Write(31, 0xF848, 0x0100);
  C45Read(31, 0xF84A);
  C45Read(31, 0xF84A);
  EXPECT_EQ(C45Read(31, 0xF84A), 0x0077) << "a read ends in state 0";
  // Faults: stuck busy, failure, no EEPROM.
  model_->faults().Set("extphy.qelt_eeprom_busy", 1);
  C45Write(31, 0xF848, 0x0100);
  // Five polls are more than the two a normal operation stays busy for.
  for (int i = 0; i < 5; i++) EXPECT_EQ(C45Read(31, 0xF84A) >> 8 & 7, 2);
  model_->faults().Set("extphy.qelt_eeprom_busy", 0);
  model_->faults().Set("extphy.qelt_no_eeprom", 1);
  EXPECT_EQ(C45Read(31, 0xF428) & 0x2, 0);
  C45Write(31, 0xF848, 0x0100);
  C45Read(31, 0xF84A);
  C45Read(31, 0xF84A);
  EXPECT_EQ(C45Read(31, 0xF84A) >> 8 & 7, 3);
}

// Receiver 0xFD is a processor: register 2 sets an interrupt, 7 runs it, 8 returns the result, and
// 1 holds the control bits. Address 1 is a SerDes lane, and 0xFF reaches the lanes together.
TEST_F(FenraExtPhyFwModel, QeltSbusUploadAndInterrupts) {
  Start(nalids::fenra::kQeltPhy[0]);
  // Power-up microcode runs: the revision interrupt answers at once.
  SbusWrite(0xFD, 2, 0);
  SbusWrite(0xFD, 7, 1);
  EXPECT_EQ(SbusRead(0xFD, 8), uint32_t{fw::kQeltSbusRevision} << 16);
  // IMEM load in burst mode: words to register 0x14 while enabled.
  SbusWrite(0xFD, 1, 0xC0);
  SbusWrite(0xFD, 1, 0x240);
  SbusWrite(0xFD, 3, 0x80000000u);
  SbusWrite(0xFD, 0x14, 0x11112222);
  SbusWrite(0xFD, 0x14, 0x33334444);
  // This ends the load without bit 8 (0x100), so the processor stays held until 0x140 is written
  // further down.
  SbusWrite(0xFD, 1, 0x40);
  EXPECT_EQ(Qelt().sbus_imem, (std::vector<uint32_t>{0x11112222, 0x33334444}));
  // Set but not run: busy (bit 15).
  SbusWrite(0xFD, 2, 2);
  EXPECT_EQ(SbusRead(0xFD, 8) & 0x8000, 0x8000u);
  // Run, but the processor is held: busy.
  SbusWrite(0xFD, 7, 1);
  EXPECT_EQ(SbusRead(0xFD, 8) & 0x8000, 0x8000u);
  // Releasing the processor lets the interrupt already requested answer; register 7 is not written
  // again.
  SbusWrite(0xFD, 1, 0x140);
  EXPECT_EQ(SbusRead(0xFD, 8), 1u << 16) << "CRC good";
  model_->faults().Set("extphy.bad_crc", 1);
  // The fault shows on the next read of the result, with no new load or interrupt.
  EXPECT_EQ(SbusRead(0xFD, 8), 0u) << "CRC bad";
  // The SerDes: broadcast load, the CRC check interrupt 0x3C at lane 1.
  SbusWrite(0xFF, 7, 0x11);
  SbusWrite(0xFF, 0, 0x40000000u);
  SbusWrite(0xFF, 0x0A, 0xCAFE0001);
  SbusWrite(0xFF, 0, 0);
  // The interrupt code is in the upper half and its argument in the lower: 0x003C0000 is code 0x3C
  // with 0, and 0x003D0012 below is code 0x3D with 0x12.
  SbusWrite(1, 3, 0x003C0000);
  EXPECT_EQ(SbusRead(1, 4), 0x10000u) << "busy while held";
  SbusWrite(0xFF, 7, 2);
  EXPECT_EQ(SbusRead(1, 4), 0u);
  SbusWrite(1, 3, 0x003D0012);
  EXPECT_EQ(SbusRead(1, 4), 0x123Du) << "KR read-out";
  model_->faults().Set("extphy.spico_halted", 2);
  EXPECT_EQ(SbusRead(1, 4), 0x10000u);
  // A window that stays busy runs nothing.
  model_->faults().Set("extphy.sbus_busy", 1);
  // Read directly, because SbusRead would fail on its own check that the window is idle.
  EXPECT_EQ(C45Read(31, 0xF443) & 0x3, 0x3);
}

TEST_F(FenraExtPhyFwModel, QeltNimbWindowResetAndPins) {
  Start(nalids::fenra::kQeltPhy[0]);
  C45Write(31, 0xF844, 0x2);
  // Two words below the end, so three writes land at 0x7FFE, 0x7FFF and 0x0000. The address is set
  // once; each strobe of 0xF843 (2 writes, 1 reads) moves it on by one.
  C45Write(31, 0xF840, 0x7FFE);
  for (uint16_t w : {0x1111, 0x2222, 0x3333}) {
    C45Write(31, 0xF841, w);
    C45Write(31, 0xF843, 2);
  }
  EXPECT_EQ(Qelt().nimb[0x7FFE], 0x1111);
  EXPECT_EQ(Qelt().nimb[0x7FFF], 0x2222);
  EXPECT_EQ(Qelt().nimb[0x0000], 0x3333) << "the 32,768-word RAM wraps";
  C45Write(31, 0xF844, 0x1);
  C45Write(31, 0xF840, 0x7FFF);
  C45Write(31, 0xF843, 1);
  EXPECT_EQ(C45Read(31, 0xF842), 0x2222);
  C45Write(31, 0xF843, 1);
  EXPECT_EQ(C45Read(31, 0xF842), 0x3333);
  EXPECT_EQ(C45Read(31, 0xF847), 1);
  C45Write(31, 0xF404, 0x6000);
  C45Write(31, 0xF404, 0);
  EXPECT_EQ(Qelt().reset_writes, (std::vector<uint16_t>{0x6000, 0}));
  // Reset pins: outputs, high at power-up; a low pulse resets the PHY.
  EXPECT_NE(Read(fw::kGpioControl + 4 * 16) & 0x10, 0u);
  EXPECT_NE(Read(fw::kGpioControl + 4 * 17) & 0x10, 0u);
  EXPECT_EQ(Read(0x8817C) & (3u << 16), 3u << 16);
  // The low bits name the pin, 0x40 drives it and 0x20 is the level. Pin 16 goes low here, leaving
  // only pin 17's bit; the reset is counted when the pin rises again, not when it falls.
  Write(0x88184, 16 | 0x40);
  EXPECT_EQ(Read(0x8817C) & (3u << 16), 2u << 16);
  EXPECT_EQ(phy().GpioResets(16), 0u);
  Write(0x88184, 16 | 0x60);
  EXPECT_EQ(phy().GpioResets(16), 1u);
  Write(0x88184, 17 | 0x20);  // not driven: nothing happens
  EXPECT_EQ(Read(0x8817C) & (3u << 16), 3u << 16);
}

TEST_F(FenraExtPhyFwModel, BcmLoaderImageAndStart) {
  Start(nalids::fenra::kBcmPhy[0]);
  // Writes one word into the PHY's memory: address halves, data halves, then 0x9 to the control
  // register, which must come last because it carries out the write.
  auto word = [&](uint32_t address, uint32_t data) {
    C45Write(1, 0xA819, static_cast<uint16_t>(address));
    C45Write(1, 0xA81A, static_cast<uint16_t>(address >> 16));
    C45Write(1, 0xA81B, static_cast<uint16_t>(data));
    C45Write(1, 0xA81C, static_cast<uint16_t>(data >> 16));
    C45Write(1, 0xA817, 0x9);
  };
  // The 0x5555 mark has to be in place before bit 15 of device 1's register 0 resets the PHY into
  // a start.
  auto start = [&] {
    C45Write(30, 0x8004, 0x5555);
    C45Write(1, 0x0000, 0x8000);
  };
  // A reset finishes after two reads.
  C45Write(3, 0x0000, 0x8000);
  EXPECT_EQ(C45Read(3, 0), 0x8000);
  EXPECT_EQ(C45Read(3, 0), 0x8000);
  EXPECT_EQ(C45Read(3, 0), 0x2040);
  // A start without the loader: the processor does not come up.
  start();
  // Four reads, two more than a normal reset needs, show that bit 15 is not merely slow to clear.
  for (int i = 0; i < 4; i++) EXPECT_EQ(C45Read(1, 0), 0x8000);
  EXPECT_EQ(C45Read(30, 0x400D), 0);
  word(0xFFFF0000, 0xE59F1018);
  C45Write(1, 0xA819, 0);
  C45Write(1, 0xA81A, 0);
  C45Write(1, 0xA817, 0x38);
  for (uint32_t w : {0xAABBCCDDu, 0x01020304u}) {
    // With 0x38 in the control register, words follow one another without a control write each.
    // The high half goes first here, the reverse of word().
    C45Write(1, 0xA81C, static_cast<uint16_t>(w >> 16));
    C45Write(1, 0xA81B, static_cast<uint16_t>(w));
  }
  C45Write(1, 0xA817, 0);
  start();
  C45Read(1, 0);
  C45Read(1, 0);
  EXPECT_EQ(C45Read(1, 0), 0x2040);
  // Bits 15:14 are 01 for a good checksum and 11 for a bad one; they were 00 after the start that
  // failed.
  EXPECT_EQ(C45Read(30, 0x400D) & 0xC000, 0x4000);
  fw::BcmPhyState s;
  phy().WithBcm([&](fw::BcmPhyState& st) { s = st; });
  EXPECT_EQ(s.image, (std::vector<uint32_t>{0xAABBCCDD, 0x01020304}));
  EXPECT_TRUE(s.started);
  model_->faults().Set("extphy.bad_crc", 4);
  EXPECT_EQ(C45Read(30, 0x400D) & 0xC000, 0xC000);
  model_->faults().Set("extphy.bcm_halted", 1);
  start();
  for (int i = 0; i < 4; i++) EXPECT_EQ(C45Read(1, 0), 0x8000);
}

TEST_F(FenraExtPhyFwModel, AquantiaSelectBitsAndFlash) {
  Start(nalids::fenra::kAquantiaPhy[0], {{"aquantia_flash_port", 1}});
  // Bits 4:0 mark the PHY ports, and 0x1E is bits 1 to 4. Bits 9:5 hold the base address, which
  // the write below must leave alone.
  EXPECT_EQ(Read(fw::kMdioPhyAddress) & 0x1F, 0x1Eu) << "four PHY ports present";
  EXPECT_EQ((Read(fw::kMdioPhyAddress) >> 5) & 0x1F, kPhy);
  Write(fw::kMdioPhyAddress, (Read(fw::kMdioPhyAddress) & ~0x1Fu) | 0x02);
  EXPECT_EQ(Read(fw::kMdioPhyAddress) & 0x1F, 0x02u) << "software's bits are kept";
  EXPECT_EQ(phy().AquantiaFlashPhyAddress(), kPhy + 1);
  ASSERT_NE(phy().AquantiaFlash(), nullptr);
  // The JEDEC read through the NVR interface, held by the host.
  auto jedec = [&](uint8_t at) {
    C45Write(0x1E, 0xC452, 3, at);
    C45Write(0x1E, 0xC450, 0x0400, at);
    C45Write(0x1E, 0x0100, 0x809F, at);
    // The first id byte ends up lowest, so 0x01431F is 0x1F, 0x43, 0x01 in the order sent. The
    // tests mask off the fourth byte, as the id has three.
    return uint32_t{C45Read(0x1E, 0x0104, at)} << 16 | C45Read(0x1E, 0x0105, at);
  };
  EXPECT_EQ(jedec(kPhy + 1) & 0xFFFFFF, 0x01431Fu);
  EXPECT_EQ(jedec(kPhy) & 0xFF, 0xFFu) << "no flash behind port 0's PHY";
  model_->faults().Set("extphy.aq_no_flash", 1);
  EXPECT_EQ(jedec(kPhy + 1) & 0xFF, 0xFFu);
  // The LED registers of device 30 stay plain.
  EXPECT_EQ(C45Read(30, 0xC431), 0x0030);
  // A reset that hangs once.
  model_->faults().Set("extphy.aq_reset_fail", 1u << kPhy);
  C45Write(0x1E, 0x0000, 0x8000);
  sim::Clock::Get().SleepForUs(1'000'000);
  EXPECT_NE(C45Read(1, 0) & 0x8000, 0);
  C45Write(0x1E, 0x0000, 0x8000);
  sim::Clock::Get().SleepForUs(1'000'000);
  EXPECT_EQ(C45Read(1, 0) & 0x8000, 0);
  EXPECT_EQ(phy().AquantiaResets(kPhy), 2u);
}

TEST_F(FenraExtPhyFwModel, CortinaSelectAndProgrammingRegister) {
  Start(nalids::fenra::kCortinaPhy, {{"i2c_combined_port", 2}});
  // Port 2's register, since there is one every 4 bytes (4 * 2 = 8). Its bit 0 selects the PHY,
  // and port 0's register must not have it set.
  EXPECT_EQ(Read(fw::kMdioPhyAddress + 8) & 0x1, 1u);
  EXPECT_EQ(Read(fw::kMdioPhyAddress) & 0x1, 0u);
  ASSERT_NE(phy().Cortina(), nullptr);
  uint16_t v = 1;
  // The first argument chooses the direction: true writes v to the register, false reads the
  // register into v.
  EXPECT_TRUE(phy().CortinaRegister(true, 0x11, &v));
  EXPECT_EQ(phy().Cortina()->reg(0x11), 1);
  EXPECT_TRUE(phy().CortinaRegister(false, 0x0000, &v));
  EXPECT_EQ(v, 0x03E5);
  model_->faults().Set("extphy.cortina_program_refused", 1);
  v = 0;
  // A refused write returns false and leaves 0x11 at 1; with the same fault still set, the write
  // to 0x14 below is accepted.
  EXPECT_FALSE(phy().CortinaRegister(true, 0x11, &v));
  EXPECT_EQ(phy().Cortina()->reg(0x11), 1);
  v = 0xD232;
  EXPECT_TRUE(phy().CortinaRegister(true, 0x14, &v));
}

}  // namespace
}  // namespace fenra_extphy_fw_model_test
