// The Elvo model's MDIO bus and PHYs at register level: clause-22 and
// clause-45 frames through the indexed MDIO register, the 10-gigabit PHY's
// firmware, heartbeat and status, the clause-22 reset, link and the routing
// of frames, and the PHY faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>

#include "sim/clock.h"
#include "sim/description.h"
#include "sim/models/elvo.h"
#include "sim/params.h"

namespace elvomodel {
namespace elvo_phy_test {
namespace {

using namespace sim::elvo;

constexpr uint32_t C22(uint32_t op, uint32_t address, uint32_t reg, uint32_t data = 0) {
  return 1u << 30 | op << 28 | address << 23 | reg << 18 | 2u << 16 | data;
}
constexpr uint32_t C45(uint32_t op, uint32_t address, uint32_t device, uint32_t data) {
  return op << 28 | address << 23 | device << 18 | 2u << 16 | data;
}

class ElvoPhy : public ::testing::Test {
 protected:
  void Build(const nlohmann::json& json = nlohmann::json::object()) {
    json_ = json;
    machine_ = sim::BuildMinimalMachine();
    sim::Params params(json_, "elvo");
    device_ = &static_cast<sim::ElvoDevice&>(machine_->AddModel(
        std::make_unique<sim::ElvoDevice>(sim::PciAddress{0, 0, 0x18, 0}, params)));
  }
  void SetUp() override { Build(); }
  // One frame through function 0's pair 0, as the module sends it.
  uint32_t Mdio(uint32_t frame) {
    device_->WriteIndexed(kMdio, frame);
    return device_->ReadIndexed(kMdio);
  }
  bool Done() {
    const bool done = (device_->ReadIndexed(kMdioStatus) & 1) != 0;
    device_->WriteIndexed(kMdioStatus, 1);
    return done;
  }
  uint16_t Read45(uint32_t address, uint32_t device, uint32_t reg) {
    Mdio(C45(0, address, device, reg));
    EXPECT_TRUE(Done());
    const uint16_t value = static_cast<uint16_t>(Mdio(C45(3, address, device, 0)));
    EXPECT_TRUE(Done());
    return value;
  }
  void Write45(uint32_t address, uint32_t device, uint32_t reg, uint16_t value) {
    Mdio(C45(0, address, device, reg));
    Mdio(C45(1, address, device, value));
    Done();
  }
  void Advance(uint64_t ns) { sim::Clock::Get().SleepForNs(ns); }

  // Time moves only by the test's waits, so boot windows never depend on
  // the host's speed.
  sim::WaitsOnlyScope waits_only_;
  nlohmann::json json_;
  std::unique_ptr<sim::SimMachine> machine_;
  sim::ElvoDevice* device_ = nullptr;
};

TEST_F(ElvoPhy, Clause45FramesReachThePortsPhyAtItsBusAddress) {
  Build({{"phy_address", 2u}});
  EXPECT_EQ(device_->phy().BusAddress(0), 2u);
  EXPECT_EQ(device_->phy().BusAddress(1), 3u) << "a clause-45 PHY answers at its byte plus the port";
  for (uint32_t address : {2u, 3u}) {
    EXPECT_EQ(Read45(address, 1, 2), kDefaultPhyId >> 16);
    EXPECT_EQ(Read45(address, 1, 3), kDefaultPhyId & 0xFFFF);
  }
  EXPECT_EQ(Read45(9, 1, 2), 0xFFFF) << "no PHY at that address";
  Write45(3, 1, 0x1234, 0xBEEF);
  EXPECT_EQ(device_->phy().Peek45(1, 1, 0x1234), 0xBEEF);
  EXPECT_EQ(device_->phy().Peek45(0, 1, 0x1234), 0) << "port 0's PHY untouched";
}

// On a four-port board each port's PHY answers at its own bus address
// (its byte plus the port for clause 45), of its own type; the wire joins
// ports 2 and 3 as it joins 0 and 1.
TEST_F(ElvoPhy, FourPortBoardHasAPhyPerPort) {
  Build({{"functions", 4u}, {"phy_type_port2", 2u}, {"phy_address", 4u},
         {"phy_address_port2", 20u}, {"phy_firmware_running", true}});
  sim::elvo::PhyPart& phy = device_->phy();
  EXPECT_EQ(phy.BusAddress(0), 4u);
  EXPECT_EQ(phy.BusAddress(1), 5u);
  EXPECT_EQ(phy.BusAddress(2), 20u) << "a clause-22 PHY at its byte alone";
  EXPECT_EQ(phy.BusAddress(3), 7u);
  Write45(7, 1, 0x1234, 0x3333);
  EXPECT_EQ(phy.Peek45(3, 1, 0x1234), 0x3333);
  for (uint32_t p : {0u, 1u}) EXPECT_EQ(phy.Peek45(p, 1, 0x1234), 0) << p;
  Mdio(C22(1, 20, 4, 0x0222));
  EXPECT_EQ(Mdio(C22(2, 20, 4)) & 0xFFFF, 0x0222u);
  EXPECT_EQ(Read45(20, 1, 2), 0xFFFF) << "the clause-22 PHY does not take clause-45 frames";

  Advance(kFirmwareBootNs);
  phy.SetPortsWired(true);
  EXPECT_EQ(phy.Destination(3), 2u);
  EXPECT_EQ(phy.Destination(2), 3u);
  EXPECT_EQ(phy.Destination(1), 0u);
  EXPECT_EQ(phy.Destination(4), std::nullopt);
}

TEST_F(ElvoPhy, Clause22FramesReachA1GigabitPhyAndItsResetClearsLater) {
  Build({{"phy_type", 2u}, {"phy_address", 1u}});
  EXPECT_EQ(device_->phy().BusAddress(1), 2u);
  Mdio(C22(1, 1, 4, 0x1234));
  EXPECT_EQ(device_->ReadIndexed(kMdio), 0x50921234u) << "the frame as written";
  EXPECT_EQ(Mdio(C22(2, 1, 4)) & 0xFFFF, 0x1234u);
  EXPECT_EQ(Mdio(C22(2, 1, 2)) & 0xFFFF, kDefaultPhyId >> 16);
  Mdio(C22(1, 1, 0, 0x8000));
  EXPECT_NE(Mdio(C22(2, 1, 0)) & 0x8000, 0u);
  Advance(kC22ResetNs);
  EXPECT_EQ(Mdio(C22(2, 1, 0)) & 0x8000, 0u);
  EXPECT_EQ(Mdio(C22(2, 1, 4)) & 0xFFFF, 0x01E1u) << "the reset restored the advertisement";

  device_->faults().Set("phy.reset_stuck");
  Mdio(C22(1, 1, 0, 0x8000));
  Advance(100 * kC22ResetNs);
  EXPECT_NE(Mdio(C22(2, 1, 0)) & 0x8000, 0u);
}

// The firmware starts with (1,0xC300) = 2; its heartbeat then moves, its
// status reads booting, then ready with link.
TEST_F(ElvoPhy, FirmwareStartsAndBeatsAndReportsLink) {
  EXPECT_EQ(Read45(0, 3, 0xD7FD), 0u);
  EXPECT_FALSE(device_->phy().LinkUp(0));
  Write45(0, 1, 0xC300, 0);
  Write45(0, 1, 0xC300, 2);
  EXPECT_EQ(Read45(0, 3, 0xD7FD), 0x10u) << "booting";
  const uint16_t beat = Read45(0, 3, 0xD7EE);
  Advance(kFirmwareBootNs);
  EXPECT_NE(Read45(0, 3, 0xD7EE), beat);
  EXPECT_EQ(Read45(0, 3, 0xD7FD), 0x70u);
  EXPECT_NE(Read45(0, 3, 0x21) & 0x8000, 0u);
  EXPECT_EQ(Read45(0, 7, 0x30), 9u);
  EXPECT_EQ(device_->ReadIndexed(kLinkStatus) & kLinkStatusInSync, kLinkStatusInSync);
  EXPECT_EQ(device_->ReadIndexed(kLaneStatus) & 0xF, 0xFu);
  EXPECT_EQ(device_->ReadIndexed(kLaneStatus + 0x200), 0u) << "port 1's firmware is not running";

  device_->phy().SetLinkPartner(0, false);
  EXPECT_EQ(Read45(0, 3, 0xD7FD), 0x30u) << "ready without link";
  EXPECT_EQ(Read45(0, 3, 0x21) & 0x8000, 0u);

  Write45(0, 1, 0, 0x8000);
  EXPECT_FALSE(device_->phy().FirmwareRunning(0)) << "the PHY reset stops the firmware";
}

TEST_F(ElvoPhy, FaultsOfThePhy) {
  Build({{"phy_firmware_running", true}});
  // Past the firmware's boot, however early in the process the test runs.
  Advance(kFirmwareBootNs);
  device_->faults().Set("phy.no_heartbeat");
  const uint16_t beat = Read45(0, 3, 0xD7EE);
  Advance(10'000'000);
  EXPECT_EQ(Read45(0, 3, 0xD7EE), beat);

  device_->faults().Set("phy.status_needs_kick");
  EXPECT_EQ(Read45(0, 3, 0xD7FD), 0u);
  Write45(0, 3, 0xE854, 0xC0);
  Write45(0, 3, 0xE854, 0x40);
  EXPECT_EQ(Read45(0, 3, 0xD7FD), 0x70u);

  device_->faults().Set("phy.not_responding");
  Mdio(C45(0, 0, 1, 2));
  EXPECT_EQ(device_->ReadIndexed(kMdioStatus), 0u);
}

// Frames go back to the port in PHY loopback or through a plug, to the
// other port over a wire, else nowhere.
TEST_F(ElvoPhy, FramesAreRoutedByLoopbackPlugAndWire) {
  Build({{"phy_firmware_running", true}});
  Advance(kFirmwareBootNs);
  sim::elvo::PhyPart& phy = device_->phy();
  EXPECT_EQ(phy.Destination(0), std::nullopt) << "a partner takes the frame";
  Write45(0, 4, 0xC000, 0x4000);
  EXPECT_TRUE(phy.PhyLoopback(0));
  EXPECT_EQ(phy.Destination(0), 0u);
  EXPECT_EQ(phy.Destination(1), std::nullopt);
  device_->faults().Set("phy.loopback_ignored");
  EXPECT_EQ(phy.Destination(0), std::nullopt);
  device_->faults().Clear("phy.loopback_ignored");
  phy.SetLoopbackPlug(1, true);
  EXPECT_EQ(phy.Destination(1), 1u);
  phy.SetLoopbackPlug(1, false);
  phy.SetPortsWired(true);
  EXPECT_EQ(phy.Destination(1), 0u);
  phy.SetLinkPartner(1, false);
  phy.SetPortsWired(false);
  EXPECT_FALSE(phy.LinkUp(1));
  EXPECT_EQ(phy.Destination(1), std::nullopt);
}

}  // namespace
}  // namespace elvo_phy_test
}  // namespace elvomodel
