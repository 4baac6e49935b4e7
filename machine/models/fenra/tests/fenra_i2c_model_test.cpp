// The Fenra model's I2C ports and the Qelt PHY's registers at the register
// level, through BAR 0: a bit-banging master written here from the line
// bits of the parameters register (open drain, clock stretching, the stuck
// data line and the bus clear that frees it), the combined-protocol device
// with its checksums and refusals, the command register's word accesses
// with their ready and error bits, and the Qelt registers over MDIO.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_extphy.h"
#include "sim/models/fenra_i2c.h"
#include "sim/models/fenra_phy.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_i2c_model_test {
namespace {

namespace fw = sim::fenra;

constexpr sim::PciAddress kAt{0, 5, 0, 0};
constexpr uint32_t kBang = 0x100, kSclOut = 0x200, kSdaOut = 0x400, kSdaOff = 0x800,
                   kSdaIn = 0x1000, kSclOff = 0x2000, kSclIn = 0x4000;
constexpr uint32_t kRead = 1u << 27, kReady = 1u << 29, kError = 1u << 31;

uint8_t OnesAdd(uint8_t a, uint8_t b) {
  const unsigned s = a + b;
  return static_cast<uint8_t>((s & 0xFF) + (s >> 8));
}

class FenraI2cModel : public testing::Test {
 protected:
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }

  void Start(uint16_t device_id, nlohmann::json extra = nlohmann::json::object()) {
    machine_ = std::make_unique<sim::SimMachine>();
    object_ = extra;
    object_["device_id"] = device_id;
    sim::Params params(object_, "fenra");
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, params)));
  }
  sim::MmioTarget& Bar() { return *machine_->DeviceAt(kAt)->bar_target(0); }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(Bar().Read(offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { Bar().Write(offset, 4, value); }

  // The bit-banging master on port_: the lines as the parameters register
  // drives them (bit-bang on; a line released when its level bit is set).
  void Lines(bool scl, bool sda) {
    Write(fw::kI2cParams + 4 * port_, kBang | (scl ? kSclOut : 0) | (sda ? kSdaOut : 0));
    sim::Clock::Get().SleepForUs(5);
  }
  bool Sda() { return Read(fw::kI2cParams + 4 * port_) & kSdaIn; }
  void BusStart() {
    Lines(true, true);
    Lines(true, false);
    Lines(false, false);
  }
  void BusStop() {
    Lines(false, false);
    Lines(true, false);
    Lines(true, true);
    Write(fw::kI2cParams + 4 * port_, 0);
  }
  // A byte out; true when acknowledged.
  bool Out(uint8_t byte) {
    for (int bit = 7; bit >= 0; bit--) {
      const bool v = (byte >> bit) & 1;
      Lines(false, v);
      Lines(true, v);
      Lines(false, v);
    }
    Lines(false, true);
    Lines(true, true);
    const bool ack = !Sda();
    Lines(false, true);
    return ack;
  }
  uint8_t In(bool ack) {
    uint8_t byte = 0;
    for (int bit = 7; bit >= 0; bit--) {
      Lines(false, true);
      Lines(true, true);
      byte = static_cast<uint8_t>(byte | (Sda() ? 1 : 0) << bit);
    }
    Lines(false, !ack);
    Lines(true, !ack);
    Lines(false, true);
    return byte;
  }

  // A combined read: the value and the reply checksum byte.
  std::pair<uint16_t, uint8_t> CombinedRead(uint16_t reg, bool good_checksum = true) {
    const uint8_t h = static_cast<uint8_t>(((reg >> 8) & 0x7F) << 1 | 1), l = reg & 0xFF;
    uint8_t x = static_cast<uint8_t>(~OnesAdd(h, l));
    if (!good_checksum) x ^= 0x55;
    BusStart();
    EXPECT_TRUE(Out(fw::kCombinedAddress));
    EXPECT_TRUE(Out(h));
    EXPECT_TRUE(Out(l));
    EXPECT_TRUE(Out(x));
    BusStart();
    EXPECT_TRUE(Out(fw::kCombinedAddress | 1));
    const uint8_t hi = In(true), lo = In(true), sum = In(false);
    BusStop();
    return {static_cast<uint16_t>(hi << 8 | lo), sum};
  }
  uint8_t CombinedWrite(uint16_t reg, uint16_t value) {
    const uint8_t h = static_cast<uint8_t>(((reg >> 8) & 0x7F) << 1), l = reg & 0xFF;
    const uint8_t x = static_cast<uint8_t>(~OnesAdd(
        OnesAdd(OnesAdd(h, l), static_cast<uint8_t>(value >> 8)), static_cast<uint8_t>(value)));
    BusStart();
    for (uint8_t b : {fw::kCombinedAddress, h, l, static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value), x}) {
      EXPECT_TRUE(Out(b));
    }
    BusStart();
    EXPECT_TRUE(Out(fw::kCombinedAddress | 1));
    const uint8_t status = In(false);
    BusStop();
    return status;
  }

  // One command-register access on port p, waited for.
  uint32_t Command(unsigned p, uint32_t value) {
    Write(fw::kI2cCommand + 4 * p, value);
    EXPECT_EQ(Read(fw::kI2cCommand + 4 * p) & kReady, 0u);
    sim::Clock::Get().SleepForUs(fw::kI2cCommandNs / 1000 + 1);
    return Read(fw::kI2cCommand + 4 * p);
  }

  // Clause-45 MDIO on port 0 of the Qelt PHY.
  void Mdio(uint32_t command) {
    Write(fw::kMdioCommand, command | 1u << 30 | 1u << 31);
    sim::Clock::Get().SleepForUs(10);
  }
  uint16_t PhyRead(uint8_t dev, uint16_t reg) {
    Mdio(uint32_t{dev} << 16 | uint32_t{fw::kDefaultPhyAddressBase} << 21 | reg);
    Mdio(uint32_t{dev} << 16 | uint32_t{fw::kDefaultPhyAddressBase} << 21 | 3u << 26);
    return static_cast<uint16_t>(Read(fw::kMdioData) >> 16);
  }
  void PhyWrite(uint8_t dev, uint16_t reg, uint16_t value) {
    Mdio(uint32_t{dev} << 16 | uint32_t{fw::kDefaultPhyAddressBase} << 21 | reg);
    Write(fw::kMdioData, value);
    Mdio(uint32_t{dev} << 16 | uint32_t{fw::kDefaultPhyAddressBase} << 21 | 1u << 26);
  }

  sim::WaitsOnlyScope waits_;
  nlohmann::json object_;
  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;
  unsigned port_ = 0;
};

TEST_F(FenraI2cModel, BitBangedRandomReadOfTheModuleEeprom) {
  Start(nalids::FenraDeviceId(1, 0), {{"module_identifier", 0x0Cu}});
  // With bit-bang off both lines read released.
  EXPECT_EQ(Read(fw::kI2cParams) & (kSdaIn | kSclIn), kSdaIn | kSclIn);
  BusStart();
  ASSERT_TRUE(Out(fw::kModuleEepromAddress));
  ASSERT_TRUE(Out(0x00));
  BusStart();
  ASSERT_TRUE(Out(fw::kModuleEepromAddress | 1));
  EXPECT_EQ(In(false), 0x0C);
  BusStop();
  // An address nobody answers is not acknowledged.
  BusStart();
  EXPECT_FALSE(Out(0x50));
  BusStop();
}

TEST_F(FenraI2cModel, DrivenClockLowReadsLowAndStretchingHoldsIt) {
  Start(nalids::FenraDeviceId(1, 0));
  Write(fw::kI2cParams, kBang | kSdaOff);  // clock driven low
  EXPECT_EQ(Read(fw::kI2cParams) & kSclIn, 0u);
  Write(fw::kI2cParams, kBang | kSdaOff | kSclOff);  // released
  EXPECT_NE(Read(fw::kI2cParams) & kSclIn, 0u);
  // A slave stretching after its acknowledge clock holds the line low for
  // that long on the virtual clock.
  fw::I2cOf(*model_).WithBus(0, [](sim::I2cBus& bus) { bus.SetStretchNs(20'000); });
  BusStart();
  Out(fw::kModuleEepromAddress);
  Lines(true, true);
  Write(fw::kI2cParams, kBang | kSclOut | kSdaOut);
  EXPECT_EQ(Read(fw::kI2cParams) & kSclIn, 0u) << "stretched";
  sim::Clock::Get().SleepForUs(25);
  EXPECT_NE(Read(fw::kI2cParams) & kSclIn, 0u);
}

TEST_F(FenraI2cModel, StuckDataLineFreedByNineClocks) {
  Start(nalids::FenraDeviceId(1, 0));
  model_->faults().Set("i2c.data_stuck", 0x1);
  Lines(true, true);
  EXPECT_FALSE(Sda());
  for (int i = 0; i < 9; i++) {
    Lines(false, true);
    Lines(true, true);
  }
  EXPECT_TRUE(Sda());
}

TEST_F(FenraI2cModel, CombinedDeviceWordsChecksumsAndRefusals) {
  Start(nalids::FenraDeviceId(3, 0), {{"i2c_combined_port", 2u}});
  port_ = 2;
  EXPECT_EQ(CombinedWrite(0x1234, 0xBEEF), 0xFF);
  const auto [value, sum] = CombinedRead(0x1234);
  EXPECT_EQ(value, 0xBEEF);
  EXPECT_EQ(sum, static_cast<uint8_t>(~OnesAdd(0xBE, 0xEF)));
  // A wrong request checksum is acknowledged and refused in the answer.
  const auto refused = CombinedRead(0x1234, false);
  EXPECT_EQ(refused.first, 0xBADA);
  EXPECT_EQ(refused.second, 0xBD);
  // The refusal fault: the next write answers status 0 and keeps nothing.
  model_->faults().Set("i2c.refuse_checksum", 1);
  EXPECT_EQ(CombinedWrite(0x1234, 0x0001), 0x00);
  EXPECT_EQ(CombinedRead(0x1234).first, 0xBEEF);
  // Only its own bus carries it.
  port_ = 0;
  BusStart();
  EXPECT_FALSE(Out(fw::kCombinedAddress));
  BusStop();
}

TEST_F(FenraI2cModel, CommandRegisterWordAccesses) {
  Start(nalids::FenraDeviceId(3, 0), {{"phy_id_nvm_port", 3u}});
  // Write the word at 0x10 of the PHY-ID NVM (device field 4: 0xA8) on port 3.
  uint32_t v = Command(3, 0x10u << 16 | 4u << 24 | 0xA55A);
  EXPECT_EQ(v & (kReady | kError), kReady);
  fw::I2cOf(*model_).WithBus(3, [](sim::I2cBus& bus) {
    EXPECT_EQ(bus.device(fw::kPhyIdNvmAddress)->bytes[0x10], 0x5A);
    EXPECT_EQ(bus.device(fw::kPhyIdNvmAddress)->bytes[0x11], 0xA5);
  });
  v = Command(3, 0x10u << 16 | 4u << 24 | kRead);
  EXPECT_EQ(v & (kReady | kError), kReady);
  EXPECT_EQ(v & 0xFFFF, 0xA55Au);
  // Register 0xFF pairs with byte 0 of the device.
  fw::I2cOf(*model_).WithBus(
      1, [](sim::I2cBus& bus) { bus.device(fw::kModuleEepromAddress)->bytes[0xFF] = 0x77; });
  v = Command(1, 0xFFu << 16 | kRead);
  EXPECT_EQ(v & 0xFFFF, 0x0377u);
  // No NVM on port 1: the error bit comes with ready.
  EXPECT_EQ(Command(1, 4u << 24 | kRead) & (kReady | kError), kReady | kError);
  // A port bit-banging cannot take commands.
  Write(fw::kI2cParams + 4, kBang | kSclOut | kSdaOut);
  EXPECT_NE(Command(1, kRead) & kError, 0u);
  Write(fw::kI2cParams + 4, 0);
  // Faults.
  model_->faults().Set("i2c.no_ack", 1);
  EXPECT_NE(Command(1, kRead) & kError, 0u);
  model_->faults().Set("i2c.no_ack", 0);
  model_->faults().Set("i2c.command_never_ready", 1);
  EXPECT_EQ(Command(1, kRead) & kReady, 0u);
}

TEST_F(FenraI2cModel, PhyIdNvmOnlyOnFenraB) {
  Start(nalids::FenraDeviceId(1, 0), {{"phy_id_nvm_port", 1u}});
  EXPECT_NE(Command(1, 4u << 24 | kRead) & kError, 0u);
}

TEST_F(FenraI2cModel, QeltTemperatureAndAlarm) {
  Start(nalids::fenra::kQeltPhy[0], {{"qelt_temperature", 25u}});
  EXPECT_EQ(PhyRead(1, 0x0002), 0x002B);
  // 25 degrees read 0x64; the threshold of 100 degrees reads 0xAF.
  EXPECT_EQ(PhyRead(31, 0xF707), 0xAF64);
  PhyWrite(31, 0xF707, 0x0000);  // the temperature byte is read-only
  EXPECT_EQ(PhyRead(31, 0xF707), 0x0064);
  // Threshold below the temperature: the alarm is set, cleared on read.
  EXPECT_NE(PhyRead(31, 0xF705) & 0x40, 0);
  EXPECT_EQ(PhyRead(31, 0xF705) & 0x40, 0);
  PhyWrite(31, 0xF707, 0xAF00);
  fw::ExternalPhyOf(*model_).SetTemperature(110);
  EXPECT_NE(PhyRead(31, 0xF705) & 0x40, 0);
  fw::ExternalPhyOf(*model_).SetTemperature(30);
  PhyWrite(31, 0xF705, 0x0020);  // a measurement below the threshold
  EXPECT_EQ(PhyRead(31, 0xF705), 0x0020);
}

TEST_F(FenraI2cModel, QeltCounterBanksCountAndReset) {
  Start(nalids::fenra::kQeltPhy[0]);
  fw::ExternalPhyControl& phy = fw::ExternalPhyOf(*model_);
  PhyWrite(4, 0x9010, 0x0001);  // running
  PhyWrite(3, 0xA010, 0x0003);  // held (bit 1)
  phy.AddTraffic(0x1'0002'0003ull, 7);
  EXPECT_EQ(PhyRead(4, 0x9021), 0x0003);
  EXPECT_EQ(PhyRead(4, 0x9022), 0x0002);
  EXPECT_EQ(PhyRead(4, 0x9023), 0x0001);
  EXPECT_EQ(PhyRead(3, 0xA021), 0x0000);
  // The low word's read cleared the counter.
  EXPECT_EQ(PhyRead(4, 0x9021), 0x0000);
  EXPECT_EQ(PhyRead(4, 0x9023), 0x0000);
  // The reset zeroes the bank; bit 6 reads set once. Device 3's reset
  // takes device 4's bank at the same base with it.
  phy.AddTraffic(9, 9);
  PhyWrite(3, 0x9010, 0x4041);
  EXPECT_EQ(PhyRead(4, 0x9021), 0);
  phy.AddTraffic(9, 9);
  PhyWrite(4, 0x9010, 0x4041);
  EXPECT_EQ(PhyRead(4, 0x9010) & 0x40, 0x40);
  EXPECT_EQ(PhyRead(4, 0x9010) & 0x40, 0);
  EXPECT_EQ(PhyRead(4, 0x9021), 0);
  model_->faults().Set("extphy.stats_reset_stuck", 1);
  PhyWrite(4, 0x9010, 0x4041);
  EXPECT_EQ(PhyRead(4, 0x9010) & 0x40, 0x40);
  EXPECT_EQ(PhyRead(4, 0x9010) & 0x40, 0x40);
}

TEST_F(FenraI2cModel, QeltFecAbilityIsReadOnlyPerLane) {
  Start(nalids::fenra::kQeltPhy[0]);
  EXPECT_EQ(PhyRead(1, 0x00AA + 0x2000 * 4 + 0x1000), 0x3);
  fw::ExternalPhyOf(*model_).SetFecAbility(2, 0, 0x0);
  EXPECT_EQ(PhyRead(1, 0x00AA + 0x4000), 0x0);
  PhyWrite(1, 0x00AA + 0x4000, 0x3);
  EXPECT_EQ(PhyRead(1, 0x00AA + 0x4000), 0x0);
  // The control registers are plain.
  PhyWrite(1, 0x00AB, 0x3);
  EXPECT_EQ(PhyRead(1, 0x00AB), 0x3);
}

TEST_F(FenraI2cModel, MarrowdaleShowsTheLoopbackInForce) {
  Start(nalids::fenra::kMarrowdalePhy[1]);
  EXPECT_EQ(PhyRead(4, 0xE812), 0);
  EXPECT_EQ(PhyRead(7, 0x0001) & 0x24, 0);
  PhyWrite(1, 0xE400, 0x8000);  // external loopback
  EXPECT_EQ(PhyRead(4, 0xE812), 0x3310);
  EXPECT_EQ(PhyRead(7, 0x0001) & 0x24, 0x24);
  PhyWrite(1, 0xE400, 0);
  PhyWrite(4, 0xC444, 0x803);  // PHY loopback
  EXPECT_EQ(PhyRead(4, 0xE812), 0x3310);
  EXPECT_EQ(PhyRead(7, 0x0001) & 0x24, 0);
  model_->faults().Set("extphy.loopback_not_shown", 1);
  EXPECT_EQ(PhyRead(4, 0xE812), 0);
}

}  // namespace
}  // namespace fenra_i2c_model_test
