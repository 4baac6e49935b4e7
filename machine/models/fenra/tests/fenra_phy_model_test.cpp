// The Fenra model's PHY part at the register level, through BAR 0 of a
// machine with one Fenra adapter: MDIO cycles of both clauses on the
// external PHY of each device set (busy until the cycle is over, data in
// the upper half, a write sending the data held at its start), the
// stuck-busy faults, the PHY-address, GPIO and
// copper-PHY status and counter registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_phy.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_phy_model_test {
namespace {

namespace fw = sim::fenra;

constexpr sim::PciAddress kAt{0, 5, 0, 0};
constexpr uint32_t kBusy = 1u << 30, kClause45 = 1u << 31;
constexpr uint8_t kPhy = fw::kDefaultPhyAddressBase;

uint32_t Command(uint32_t field, uint8_t phy, uint32_t op, uint32_t start) {
  return field << 16 | uint32_t{phy} << 21 | op << 26 | start << 28 | kBusy;
}

class FenraPhyModel : public testing::Test {
 protected:
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }

  void Start(uint16_t device_id, unsigned functions = 1) {
    machine_ = std::make_unique<sim::SimMachine>();
    nlohmann::json object = {{"device_id", device_id}, {"functions", functions}};
    sim::Params params(object, "fenra");
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, params)));
  }
  sim::MmioTarget& Bar(unsigned fn = 0) {
    sim::PciAddress a = kAt;
    a.function = static_cast<uint8_t>(fn);
    return *machine_->DeviceAt(a)->bar_target(0);
  }
  uint32_t Read(uint32_t offset, unsigned fn = 0) {
    return static_cast<uint32_t>(Bar(fn).Read(offset, 4));
  }
  void Write(uint32_t offset, uint32_t value, unsigned fn = 0) { Bar(fn).Write(offset, 4, value); }

  // One cycle on MDIO port p: busy at once, done 10 us later.
  void Cycle(uint32_t command, unsigned p = 0) {
    Write(fw::kMdioCommand + 4 * p, command);
    EXPECT_NE(Read(fw::kMdioCommand + 4 * p) & kBusy, 0u);
    sim::Clock::Get().SleepForUs(10);
    EXPECT_EQ(Read(fw::kMdioCommand + 4 * p) & kBusy, 0u);
  }
  uint16_t Data(unsigned p = 0) { return static_cast<uint16_t>(Read(fw::kMdioData + 4 * p) >> 16); }

  // Virtual time moves only by waits: the busy window is seen.
  sim::WaitsOnlyScope waits_;
  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;
};

TEST_F(FenraPhyModel, Clause45CyclesReachTheLedRegisters) {
  Start(nalids::fenra::kClause45Phy[0]);
  Cycle(Command(30, kPhy, 0, 0) | kClause45 | 0xC431);
  Cycle(Command(30, kPhy, 3, 0) | kClause45);
  EXPECT_EQ(Data(), 0x0030);
  // A write lands when its cycle is over.
  Write(fw::kMdioData, 0x0100);
  Write(fw::kMdioCommand, Command(30, kPhy, 1, 0) | kClause45);
  EXPECT_EQ(fw::PhyOf(*model_).PhyRegister(kPhy, 30, 0xC431), 0x0030);
  sim::Clock::Get().SleepForUs(10);
  EXPECT_EQ(Read(fw::kMdioCommand) & kBusy, 0u);
  EXPECT_EQ(fw::PhyOf(*model_).PhyRegister(kPhy, 30, 0xC431), 0x0100);
  // The write cycle sends what the data register held when it started.
  Cycle(Command(30, kPhy, 0, 0) | kClause45 | 0xC431);
  Write(fw::kMdioCommand, Command(30, kPhy, 1, 0) | kClause45);
  Write(fw::kMdioData, 0x0200);
  sim::Clock::Get().SleepForUs(10);
  EXPECT_EQ(Read(fw::kMdioCommand) & kBusy, 0u);
  EXPECT_EQ(fw::PhyOf(*model_).PhyRegister(kPhy, 30, 0xC431), 0x0100);
  // Another port's bus reaches the same PHYs; a clause-22 cycle finds none.
  Cycle(Command(3, kPhy, 0, 0) | kClause45 | 1, 2);
  Cycle(Command(3, kPhy, 3, 0) | kClause45, 2);
  EXPECT_EQ(Data(2), 0x0204);
  Cycle(Command(2, kPhy, 2, 1));
  EXPECT_EQ(Data(), 0xFFFF);
}

TEST_F(FenraPhyModel, Clause22CyclesOnTheClause22Device) {
  Start(nalids::fenra::kClause22Phy);
  Cycle(Command(2, kPhy, 2, 1));
  EXPECT_EQ(Data(), 0x0141);
  Write(fw::kMdioData, 0x1234);
  Cycle(Command(9, kPhy, 1, 1));
  Cycle(Command(9, kPhy, 2, 1));
  EXPECT_EQ(Data(), 0x1234);
  // Data written after the write cycle started is not sent.
  Write(fw::kMdioCommand, Command(9, kPhy, 1, 1));
  Write(fw::kMdioData, 0x5678);
  sim::Clock::Get().SleepForUs(10);
  Cycle(Command(9, kPhy, 2, 1));
  EXPECT_EQ(Data(), 0x1234);
  Cycle(Command(1, kPhy, 3, 0) | kClause45);
  EXPECT_EQ(Data(), 0xFFFF);
}

TEST_F(FenraPhyModel, NoExternalPhyOutsideTheSets) {
  Start(nalids::FenraDeviceId(1, 0));
  Cycle(Command(2, kPhy, 2, 1));
  EXPECT_EQ(Data(), 0xFFFF);
  Cycle(Command(1, kPhy, 3, 0) | kClause45);
  EXPECT_EQ(Data(), 0xFFFF);
}

TEST_F(FenraPhyModel, StuckBusyFaults) {
  Start(nalids::fenra::kClause45Phy[0]);
  model_->faults().Set("phy.mdio_stuck_busy");
  Write(fw::kMdioCommand, Command(1, kPhy, 3, 0) | kClause45);
  sim::Clock::Get().SleepForMs(10);
  EXPECT_NE(Read(fw::kMdioCommand) & kBusy, 0u);
  model_->faults().Clear("phy.mdio_stuck_busy");
  model_->faults().Set("phy.mdio_stuck_cycle", 2);
  Cycle(Command(1, kPhy, 0, 0) | kClause45 | 2);
  Write(fw::kMdioCommand, Command(1, kPhy, 3, 0) | kClause45);
  sim::Clock::Get().SleepForMs(1);
  EXPECT_NE(Read(fw::kMdioCommand) & kBusy, 0u);
  Cycle(Command(1, kPhy, 3, 0) | kClause45);
  EXPECT_EQ(Data(), 0x0141);
}

TEST_F(FenraPhyModel, AddressGpioAndCounterRegisters) {
  Start(nalids::fenra::kCopperPhyPair[0], 2);
  for (unsigned n = 0; n < 4; n++) {
    EXPECT_EQ((Read(fw::kMdioPhyAddress + 4 * 3) >> ((n + 1) * 5)) & 0x1F, kPhy + n);
  }
  for (uint32_t pin = fw::kFirstLedPin; pin <= fw::kLastLedPin; pin++) {
    const uint32_t v = Read(fw::kGpioControl + 4 * pin, 1);
    EXPECT_EQ(v & 0x3, (pin - 22) / 2) << pin;
    EXPECT_EQ((v >> 12) & 0x1F, pin % 2 == 0 ? 10u : 3u) << pin;
  }
  fw::PhyOf(*model_).Edit(1, [](fw::PhyRecord& r) {
    r.tx_counter = 7;
    r.rx_counter = 9;
    r.status_reg = 0xC0000000u;
  });
  EXPECT_EQ(Read(fw::kPhyTxCounterReg, 1), 7u);
  EXPECT_EQ(Read(fw::kPhyRxCounterReg, 1), 9u);
  EXPECT_EQ(Read(fw::kPhyStatusReg, 1), 0xC0000000u);
  EXPECT_EQ(Read(fw::kPhyTxCounterReg, 0), 0x1111u) << "per function";
}

}  // namespace
}  // namespace fenra_phy_model_test
