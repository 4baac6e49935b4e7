// The Cirra model at register level: control and the global reset, the
// interrupt causes and mask, the register-test bits, the status parameters,
// the MDIO optics module, the I/O and flash windows, the factory EEPROM.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>

#include "sim/clock.h"
#include "sim/description.h"
#include "sim/models/cirra.h"
#include "sim/params.h"

namespace cirramodel {
namespace cirra_model_test {
namespace {

using namespace sim::cirra;

class CirraModel : public ::testing::Test {
 protected:
  // Builds a fresh machine with one Cirra device. A test may call it again with other parameters;
  // the old machine is destroyed then, so pointers and references taken from the earlier device
  // must not be used afterwards.
  void Build(const nlohmann::json& params = nlohmann::json::object()) {
    machine_ = sim::BuildMinimalMachine();
    sim::Params p(params, "cirra");
    // The machine owns the device and device_ only points into it. The cast is valid because the
    // object added here is a CirraDevice.
    device_ = static_cast<sim::CirraDevice*>(
        &machine_->AddModel(std::make_unique<sim::CirraDevice>(sim::PciAddress{0, 0, 0x16, 0}, p)));
  }
  void SetUp() override { Build(); }
  uint32_t Read(uint32_t offset) {
    return static_cast<uint32_t>(device_->registers().Read(offset, 4));
  }
  void Write(uint32_t offset, uint32_t value) { device_->registers().Write(offset, 4, value); }
  // Runs one MDIO cycle to its end and returns the whole data register, with read data in the
  // upper 16 bits. The poll limit of ten must stay above kMdioBusyPolls, or every cycle would be
  // reported as unfinished.
  uint32_t Mdio(uint32_t command) {
    Write(kMdioCommand, command | kMdioStart);
    for (int i = 0; i < 10; ++i) {
      if (!(Read(kMdioCommand) & kMdioStart)) return Read(kMdioData);
    }
    ADD_FAILURE() << "MDIO cycle never finished";
    return 0;
  }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::CirraDevice* device_ = nullptr;
};

TEST_F(CirraModel, FactoryEepromSumsToTheChecksumAndCarriesItsWords) {
  Build({{"device_id", nalids::cirra::kDeviceIds[2]}, {"flash_size", "256K"},
         {"mac_address", "02:7E:57:00:16:01"}});
  const std::vector<uint16_t>& w = device_->eeprom();
  uint16_t sum = 0;
  // The sum is cut to 16 bits at each step, so it is the total of all the words modulo 65536.
  for (uint16_t word : w) sum = static_cast<uint16_t>(sum + word);
  EXPECT_EQ(sum, kEepromChecksumSum);
  // The address is stored low byte first: 02:7E becomes 0x7E02, and the last pair 16:01 becomes
  // 0x0116.
  EXPECT_EQ(w[0], 0x7E02);
  EXPECT_EQ(w[2], 0x0116);
  EXPECT_EQ(w[kEepromSignatureWord] & 0xC000, 0x4000);
  EXPECT_EQ(w[kEepromDeviceIdWord], nalids::cirra::kDeviceIds[2]);
  EXPECT_EQ(w[kEepromFlashSizeWord] & 0x600, 0x400);
}

// The global reset sets every register back, keeps bit 26 for a while and
// reloads receive address 0 from the EEPROM.
TEST_F(CirraModel, GlobalResetClearsRegistersAndReloadsReceiveAddressZero) {
  // Both registers get values that the reset must replace, one by zero and the other by the
  // EEPROM's address.
  Write(kMta + 8, 0x1234);
  Write(kRar, 0xDEADBEEF);
  Write(kCtrl, 0x07F40000);
  EXPECT_EQ(Read(kMta + 8), 0u);
  const std::vector<uint16_t>& w = device_->eeprom();
  EXPECT_EQ(Read(kRar), uint32_t{w[1]} << 16 | w[0]);
  EXPECT_EQ(Read(kRar + 4), w[2] | kRarValid);
  // The bit is still set straight after the write; once the clock has passed kResetNs it is gone,
  // and the other control bits written with it remain.
  EXPECT_TRUE(Read(kCtrl) & kCtrlReset);
  sim::Clock::Get().SleepForNs(kResetNs + 1);
  EXPECT_EQ(Read(kCtrl), 0x07F40000u & ~kCtrlReset);
  EXPECT_EQ(device_->mac().resets(), 1u);
}

TEST_F(CirraModel, CausesLatchWhateverTheMaskAndClearOnRead) {
  // Every interrupt is masked, which shows that the mask has no influence on what latches in ICR.
  Write(kImc, 0xFFFFFFFF);
  for (uint32_t bit = 0; bit < 12; ++bit) {
    Write(kIcs, 1u << bit);
    const bool latches = (kLatchingCauses >> bit) & 1;
    // Only the causes in kLatchingCauses show up; writing any of the other bits to ICS leaves ICR
    // at 0.
    EXPECT_EQ(Read(kIcr), latches ? 1u << bit : 0u) << bit;
    EXPECT_EQ(Read(kIcr), 0u) << "read clears";
  }
  device_->faults().Set("mac.cause_never_latches", 0x200);
  Write(kIcs, 0x201);
  // Bit 9 is held back by the fault, so of 0x201 only bit 0 arrives.
  EXPECT_EQ(Read(kIcr), 1u);
  Write(kIms, 0x5);
  Write(kIms, 0x2);
  // Writes to IMS add up, 5 | 2 = 7, and the write of 4 to IMC then takes one bit off and leaves
  // 3.
  EXPECT_EQ(Read(kIms), 7u);
  Write(kImc, 0x4);
  EXPECT_EQ(Read(kIms), 3u);
}

// Every register of the register test's table keeps exactly its writable
// bits; the stuck-bit fault takes the lowest one away.
TEST_F(CirraModel, RegisterTestRowsKeepTheirWritableBits) {
  for (const RegisterTestRow& row : kRegisterTestRows) {
    // A row with several registers is sampled in steps of 127, so a table of 128 has its first and
    // last register tested.
    for (uint32_t n = 0; n < row.count; n += row.count > 1 ? 127 : 1) {
      const uint32_t at = row.offset + 4 * n;
      Write(at, 0xFFFFFFFF);
      EXPECT_EQ(Read(at), row.writable) << std::hex << at;
      Write(at, 0);
      EXPECT_EQ(Read(at), 0u) << std::hex << at;
    }
  }
  device_->faults().Set("mac.stuck_bit", kFcThreshold108);
  Write(kFcThreshold108, 0xFFFFFFFF);
  // The lowest writable bit of 0x8000FFF8 is 0x8, and the fault holds it at 0. Setting the fault
  // to 0 gives the bit back.
  EXPECT_EQ(Read(kFcThreshold108), 0x8000FFF0u);
  device_->faults().Set("mac.stuck_bit", 0);
  Write(kFcThreshold108, 0xFFFFFFFF);
  EXPECT_EQ(Read(kFcThreshold108), 0x8000FFF8u);
}

TEST_F(CirraModel, StatusShowsTheBusParametersAndTheLink) {
  struct Case {
    nlohmann::json params;
    uint32_t status;
  } cases[] = {
      {nlohmann::json::object(), kStatusBus64 | kStatusLinkUp},
      {{{"pcix", true}, {"bus_speed", 3u}, {"bus_width_64", false}},
       kStatusPciX | 0xC000 | kStatusLinkUp},
      {{{"bus_speed", 1u}, {"link_partner", false}}, kStatusPci66 | kStatusBus64},
      {{{"link_partner", false}, {"loopback_plug", true}}, kStatusBus64 | kStatusLinkUp},
  };
  for (const Case& c : cases) {
    // Each case needs its own machine, since the bus parameters are fixed when the device is
    // built.
    Build(c.params);
    EXPECT_EQ(Read(kStatus), c.status) << c.params.dump();
    EXPECT_EQ(Read(kXpcss), (c.status & kStatusLinkUp) ? kXpcssAligned : 0u) << c.params.dump();
  }
  // This relies on the last case, where the plug alone holds the link up, so pulling it takes the
  // link down.
  device_->mac().SetLoopbackPlug(false);
  EXPECT_EQ(Read(kStatus) & kStatusLinkUp, 0u);
}

// A cycle stays busy for a few polls; the optics module answers at PHY
// address 0 with its vendor letters and resets on device 1 register 0 bit 15.
TEST_F(CirraModel, MdioReachesTheOpticsModule) {
  Build({{"optics_vendor", "ABCDE"}});
  const uint32_t dev1 = 1u << 16;
  // An address cycle for the second vendor register. The device keeps the address, so the read
  // cycle below does not repeat it.
  Write(kMdioCommand, dev1 | 0x803B | kMdioStart);
  EXPECT_TRUE(Read(kMdioCommand) & kMdioStart);
  // Starts at 1 because the check above has already used one busy read.
  uint32_t polls = 1;
  while (Read(kMdioCommand) & kMdioStart) ++polls;
  EXPECT_EQ(polls, kMdioBusyPolls) << "busy reads";
  EXPECT_EQ(Mdio(dev1 | kMdioRead) >> 16, uint32_t{'B'});
  Write(kMdioData, 0x1234);
  // The OR with dev1 changes nothing, since 1 | 3 = 3, so the cycle goes to device 3.
  Mdio(dev1 | 3u << 16 | 0x20);  // address cycle, device 3
  // The data comes from MDIO_DATA, written before the address cycle, and the target is the address
  // latched by that cycle.
  Mdio(3u << 16 | 0x20 | kMdioWrite);
  EXPECT_EQ(Mdio(3u << 16 | kMdioRead) >> 16, 0x1234u);
  EXPECT_EQ(Mdio(1u << 21 | 3u << 16 | kMdioRead) >> 16, 0xFFFFu) << "no PHY at address 1";
  // Selects register 0 of device 1, because bit 15 means a reset only there.
  Mdio(dev1 | 0);
  Write(kMdioData, 0x8000);
  Mdio(dev1 | kMdioWrite);
  EXPECT_EQ(device_->mdio().optics_resets(), 1u);
  EXPECT_EQ(Mdio(dev1 | kMdioRead) >> 16, 0u) << "the reset bit clears";
  device_->faults().Set("mdio.busy_forever");
  Write(kMdioCommand, dev1 | kMdioStart);
  // Twenty polls are well past the normal busy count, so a start bit that still reads 1 comes from
  // the fault.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(Read(kMdioCommand) & kMdioStart);
}

TEST_F(CirraModel, IoWindowReachesTheRegistersAndFlashWritesNeedTheEnableField) {
  sim::MmioTarget* io = device_->io_window();
  ASSERT_NE(io, nullptr);
  // The I/O window works in two steps: offset 0 takes the register's offset and offset 4 then
  // reads or writes that register.
  io->Write(0, 4, kMta + 4);
  io->Write(4, 4, 0xA5A5A5A5);
  EXPECT_EQ(Read(kMta + 4), 0xA5A5A5A5u);
  EXPECT_EQ(io->Read(4, 4), 0xA5A5A5A5u);

  sim::MmioTarget* flash = device_->flash_window();
  ASSERT_NE(flash, nullptr);
  // Sends the usual flash unlock sequence with 0x90 to enter ID mode, reads the two ID bytes and
  // leaves with 0xF0, so the flash is back in read mode for the next call.
  auto id = [&] {
    flash->Write(0x5555, 1, 0xAA);
    flash->Write(0x2AAA, 1, 0x55);
    flash->Write(0x5555, 1, 0x90);
    const uint64_t v = flash->Read(0, 1) << 8 | flash->Read(1, 1);
    flash->Write(0x5555, 1, 0xAA);
    flash->Write(0x2AAA, 1, 0x55);
    flash->Write(0x5555, 1, 0xF0);
    return v;
  };
  Write(kEec, 0x10);
  // With the commands dropped the flash never enters ID mode, and both reads return 0xFF as
  // ordinary contents.
  EXPECT_EQ(id(), 0xFFFFu) << "writes dropped while the field reads 0x10";
  Write(kEec, 0x20);
  EXPECT_EQ(id(), 0xBFD5u);

  // Without an I/O BAR and with a flash size of 0 there are no windows, and the matching BARs must
  // be absent too. The io and flash pointers above belong to the device replaced here.
  Build({{"io_bar", false}, {"flash_size", 0u}});
  EXPECT_EQ(device_->io_window(), nullptr);
  EXPECT_EQ(device_->flash_window(), nullptr);
  EXPECT_EQ(device_->function().bar_spec(kIoBar).kind, sim::BarKind::kNone);
  EXPECT_EQ(device_->function().bar_spec(kFlashBar).kind, sim::BarKind::kNone);
}

TEST_F(CirraModel, ConfigurationDword39IsReadWrite) {
  Build({{"config_39", "0x00AB0000"}});
  sim::PciDevice& fn = device_->function();
  EXPECT_EQ(fn.ConfigRead32(kConfig39Offset), 0x00AB0000u);
  fn.ConfigWrite32(kConfig39Offset, 0x002E0000);
  EXPECT_EQ(fn.ConfigRead32(kConfig39Offset), 0x002E0000u);
}

TEST_F(CirraModel, EepromFaultsDamageAWordAndRestoreIt) {
  // This copies the word, since eeprom() returns a reference whose contents the fault changes.
  const uint16_t before = device_->eeprom()[kEepromDamagedWord];
  device_->faults().Set("eeprom.damaged_word");
  EXPECT_NE(device_->eeprom()[kEepromDamagedWord], before);
  device_->faults().Clear("eeprom.damaged_word");
  EXPECT_EQ(device_->eeprom()[kEepromDamagedWord], before);
}

}  // namespace
}  // namespace cirra_model_test
}  // namespace cirramodel
