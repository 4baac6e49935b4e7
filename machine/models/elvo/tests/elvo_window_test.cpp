// The Elvo model at register level: the two functions, their windows and
// index/data pairs over the one indexed space, the set-up registers, the
// receive filter and the factory EEPROM.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>

#include "sim/clock.h"
#include "sim/description.h"
#include "sim/models/elvo.h"
#include "sim/params.h"

namespace elvomodel {
namespace elvo_window_test {
namespace {

using namespace sim::elvo;

// Drives the device the way a host does, through 4-byte accesses to a function's window, where an
// index/data pair in turn reaches the indexed space behind it. Some tests go round the window to
// set up or inspect the EEPROM, flash or register file directly. The helpers dereference device_,
// so a Build must come first. SetUp does one with default parameters, and a test that needs
// another board calls Build again, which replaces the whole machine and all register state.
class ElvoWindow : public ::testing::Test {
 protected:
  // Assigning machine_ destroys the machine of an earlier Build together with its device, so a
  // reference taken from device_ before the call must not be used after it.
  void Build(const nlohmann::json& json = nlohmann::json::object()) {
    // The parameters are built from the member copy, which outlives this call; the default
    // argument is a temporary that does not.
    json_ = json;
    machine_ = sim::BuildMinimalMachine();
    sim::Params params(json_, "elvo");
    // The machine owns the device and device_ only borrows it. The downcast is valid because the
    // object handed over on the next line is an ElvoDevice.
    device_ = &static_cast<sim::ElvoDevice&>(
        machine_->AddModel(std::make_unique<sim::ElvoDevice>(sim::PciAddress{0, 0, 0x18, 0}, params)));
  }
  void SetUp() override { Build(); }
  uint32_t Read(uint32_t fn, uint32_t offset) {
    return static_cast<uint32_t>(device_->window(fn).Read(offset, 4));
  }
  void Write(uint32_t fn, uint32_t offset, uint32_t value) {
    device_->window(fn).Write(offset, 4, value);
  }
  // The index goes first because the data register reaches whichever indexed register was selected
  // last. The pair keeps this index afterwards.
  uint32_t ReadPair(uint32_t fn, uint32_t pair, uint32_t index) {
    Write(fn, PairIndex(pair), index);
    return Read(fn, PairData(pair));
  }
  void WritePair(uint32_t fn, uint32_t pair, uint32_t index, uint32_t value) {
    Write(fn, PairIndex(pair), index);
    Write(fn, PairData(pair), value);
  }

  nlohmann::json json_;
  std::unique_ptr<sim::SimMachine> machine_;
  sim::ElvoDevice* device_ = nullptr;
};

TEST_F(ElvoWindow, TwoFunctionsOfTheFamilyVendorWithA4KiBWindowEach) {
  // An assertion rather than an expectation, so the loop does not ask for a function that was not
  // created.
  ASSERT_EQ(device_->Functions().size(), 2u);
  for (uint32_t f = 0; f < 2; ++f) {
    sim::PciDevice& fn = device_->function(f);
    // Configuration dword 0 holds the vendor id in its low half and the device id in its high
    // half.
    EXPECT_EQ((fn.ConfigRead32(0) & 0xFFFF), nalids::kElvoVendorId) << f;
    EXPECT_EQ((fn.ConfigRead32(0) >> 16), nalids::kElvoDeviceIds[0]) << f;
    EXPECT_EQ(fn.bar_spec(0).size, kWindowSize) << f;
  }
  // The header type is byte 2 of the dword at 0x0C, and its bit 7 tells a PCI scan to look beyond
  // function 0.
  EXPECT_NE((device_->function(0).ConfigRead32(0x0C) >> 16) & 0x80, 0u) << "function 0 multi-function";
  Build({{"device_id", nalids::kElvoDeviceIds[1]}});
  EXPECT_EQ(device_->function(1).ConfigRead32(0) >> 16, nalids::kElvoDeviceIds[1]);
}

// A four-port board: four functions, each with its window and pairs over
// the one indexed space, its own port block, and the PHY bytes of its own
// port in the EEPROM (ports 2 and 3 in words 13 and 57). Other counts are
// refused.
TEST_F(ElvoWindow, FourPortBoardHasFourFunctionsAndEepromBytesPerPort) {
  Build({{"functions", 4u}, {"phy_type", 4u}, {"phy_type_port1", 8u}, {"phy_type_port2", 9u},
         {"phy_type_port3", 1u}, {"phy_address", 1u}, {"phy_address_port1", 5u},
         {"phy_address_port2", 9u}, {"phy_address_port3", 13u}});
  ASSERT_EQ(device_->Functions().size(), 4u);
  for (uint32_t f = 0; f < 4; ++f) {
    EXPECT_EQ(device_->function(f).ConfigRead32(0) & 0xFFFF, nalids::kElvoVendorId) << f;
    EXPECT_EQ(device_->function(f).bar_spec(0).size, kWindowSize) << f;
    // The sum is computed as int, so the cast wraps it like the address byte: 0xFF + 1 compares as
    // 0x00.
    EXPECT_EQ(device_->port(f).PermanentMacAddress()[5],
              static_cast<uint8_t>(device_->port(0).PermanentMacAddress()[5] + f))
        << f;
  }
  // All writes finish before the first read. The values 0x100 to 0x103 differ, so two ports
  // sharing a register would show up as an overwritten value.
  for (uint32_t f = 0; f < 4; ++f) {
    WritePair(f, f, kTxEnable + PortBlock(f), 0x100 + f);
    Write(f, kResetControl, 0x10 + f);
  }
  for (uint32_t f = 0; f < 4; ++f) {
    EXPECT_EQ(ReadPair(0, 0, kTxEnable + PortBlock(f)), 0x100 + f) << "one indexed space";
    EXPECT_EQ(Read(f, kResetControl), 0x10 + f) << "each function's own window register";
  }
  const std::vector<uint16_t>& e = device_->eeprom();
  const uint32_t s2 = SectionStarts(e)[2];
  // The even port is in the high byte: type 4 for port 0 and 8 for port 1 give 0x0408.
  EXPECT_EQ(e[s2 + kPhyTypeWord], 0x0408);
  EXPECT_EQ(e[s2 + kPhyTypeWord + 1], 0x0901) << "ports 2 (high) and 3 (low)";
  EXPECT_EQ(e[s2 + kPhyAddressWord], 0x0105);
  EXPECT_EQ(e[s2 + kPhyAddressWord + 1], 0x090D);

  Build();
  EXPECT_EQ(device_->Functions().size(), 2u) << "two ports by default";
  // These counts lie around the accepted 2 and 4. The device is constructed directly, with its
  // parameters read beforehand, so only a throw from the constructor meets the expectation.
  for (const uint32_t count : {1u, 3u, 5u}) {
    nlohmann::json json = {{"functions", count}};
    sim::Params params(json, "elvo");
    EXPECT_THROW(sim::ElvoDevice(sim::PciAddress{0, 0, 0x19, 0}, params), sim::MachineError)
        << count;
  }
}

// Every pair of either function reaches the same indexed register; each
// function keeps its own index registers and window registers.
TEST_F(ElvoWindow, PairsOfBothFunctionsReachTheOneIndexedSpace) {
  WritePair(0, 0, kRxAddressLow, 0x11223344);
  for (uint32_t f = 0; f < 2; ++f) {
    for (uint32_t n = 0; n < kPairs; ++n) {
      EXPECT_EQ(ReadPair(f, n, kRxAddressLow), 0x11223344u) << f << "/" << n;
    }
  }
  // The same pair number gets a different index on each function. With a shared index register,
  // function 0 would read back kRxEnable, the later write.
  Write(0, PairIndex(1), kTxEnable);
  Write(1, PairIndex(1), kRxEnable);
  EXPECT_EQ(Read(0, PairIndex(1)), kTxEnable);
  EXPECT_EQ(Read(1, PairIndex(1)), kRxEnable);
  Write(0, kResetControl, 0x1D);
  EXPECT_EQ(Read(1, kResetControl), 0u) << "each function has its own window registers";
  EXPECT_EQ(Read(0, kResetControl), 0x1Du);
}

TEST_F(ElvoWindow, IndicesPastTheSpaceReadZeroAndDropWrites) {
  WritePair(0, 0, kIndexedSize, 0xFFFFFFFF);
  EXPECT_EQ(ReadPair(0, 0, kIndexedSize), 0u);
  EXPECT_EQ(ReadPair(0, 0, 0xFFFFFFFC), 0u);
  // The last register inside the space is still zero, so the write just past the end did not spill
  // into it.
  EXPECT_EQ(ReadPair(0, 0, kIndexedSize - 4), 0u);
}

TEST_F(ElvoWindow, ResetStateReadsReadyAndSetUpRegistersHoldTheirValues) {
  EXPECT_EQ(ReadPair(0, 0, kResetState), kResetStateReady);
  WritePair(0, 0, kResetState, 0);
  EXPECT_EQ(ReadPair(0, 0, kResetState), kResetStateReady) << "read-only";
  const uint32_t rows[] = {kGlobalSetup, kGlobalSetup2, kTxEnable + 0x200, kPhyInterface,
                           kPortSetup2 + 0x200, kPortControl + 0x200, kLaneSetup + 0x200,
                           kLaneSetup2, kRxSetup, kRxSetupTable + 0x18, kRxSetup2,
                           kFilterFirst, kFilterFirst + 0xC8, kRxAddressHigh};
  for (uint32_t index : rows) {
    // Written through function 1's pair 1 and read through function 0's pair 0. The value carries
    // the index, so a mismatch shows which register it was meant for.
    WritePair(1, 1, index, 0xA5A50000 | index);
    EXPECT_EQ(ReadPair(0, 0, index), 0xA5A50000u | index) << std::hex << index;
  }
}

struct AdmitCase {
  const char* what;
  uint32_t port;
  uint8_t destination[6];
  // This encoding belongs to the test alone; the loop below turns each flag into the port's bit in
  // a separate filter register.
  uint32_t filter_bits;  // 1 port on, 2 broadcast, 4 multicast, 8 all unicast, 16 address
  bool rx_enable;
  bool admitted;
};

TEST_F(ElvoWindow, ReceiveFilterAdmitsByEnablesAndAddress) {
  // The refused multicast row leaves broadcast enabled, to show that this does not let other group
  // addresses in. The last two rows differ only in the final address byte, 0xEE against 0xEF.
  const AdmitCase cases[] = {
      {"broadcast", 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1 | 2, true, true},
      {"broadcast refused", 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, true, false},
      {"receive disabled", 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1 | 2, false, false},
      {"port filter off", 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 2, true, false},
      {"multicast", 1, {0x01, 0, 0x5E, 0, 0, 1}, 1 | 4, true, true},
      {"multicast refused", 1, {0x01, 0, 0x5E, 0, 0, 1}, 1 | 2, true, false},
      {"any unicast", 0, {0x02, 1, 2, 3, 4, 5}, 1 | 8, true, true},
      {"own address", 1, {0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, 1 | 16, true, true},
      {"other address", 1, {0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xEF}, 1 | 16, true, false},
  };
  for (const AdmitCase& c : cases) {
    sim::RegisterFile& regs = device_->registers();
    // Each filter register holds one bit per port, so port 1 uses the value 2. Every case writes
    // all the registers, zeros included, so nothing carries over from the case before.
    const uint32_t bit = 1u << c.port;
    regs.Poke(IndexedAt(kRxEnable + PortBlock(c.port)), c.rx_enable ? 1 : 0);
    regs.Poke(IndexedAt(kFilterPortOn), (c.filter_bits & 1) ? bit : 0);
    regs.Poke(IndexedAt(kFilterBroadcast), (c.filter_bits & 2) ? bit : 0);
    regs.Poke(IndexedAt(kFilterMulticast), (c.filter_bits & 4) ? bit : 0);
    regs.Poke(IndexedAt(kFilterUnicastAll), (c.filter_bits & 8) ? bit : 0);
    regs.Poke(IndexedAt(kFilterAddress), (c.filter_bits & 16) ? bit : 0);
    // The low register holds the last four address bytes and the low half of the high register the
    // first two, giving 00:AA:BB:CC:DD:EE.
    regs.Poke(IndexedAt(kRxAddressLow), 0xBBCCDDEE);
    regs.Poke(IndexedAt(kRxAddressHigh), 0x001000AA);
    sim::HookContext ctx(regs);
    EXPECT_EQ(MacPart::Admits(ctx, c.port, c.destination), c.admitted) << c.what;
  }
}

// The factory image carries the board's MAC address and PHY bytes in
// section 2 with a checksum that adds up; a blank board's NVM reads all ones.
TEST_F(ElvoWindow, FactoryEepromCarriesTheBoardsMacAndPhyBytes) {
  Build({{"mac_address", "00:11:22:33:44:55"}, {"phy_type", 8u}, {"phy_type_port1", 2u},
         {"phy_address", 3u}, {"phy_address_port1", 7u}});
  const std::vector<uint16_t>& e = device_->eeprom();
  ASSERT_EQ(e.size(), kEepromWords);
  const uint32_t s2 = SectionStarts(e)[2];
  EXPECT_EQ(e[s2 + 2], kSectionSignatures[2]);
  // Each word packs two address bytes, the earlier one in the high half.
  EXPECT_EQ(e[s2 + kMacWord], 0x0011);
  EXPECT_EQ(e[s2 + kMacWord + 1], 0x2233);
  EXPECT_EQ(e[s2 + kMacWord + 2], 0x4455);
  EXPECT_EQ(e[s2 + kPhyTypeWord], 0x0802);
  EXPECT_EQ(e[s2 + kPhyTypeWord + 1], 0x0802) << "ports 2 and 3 as 0 and 1";
  EXPECT_EQ(e[s2 + kPhyAddressWord], 0x0307);
  uint16_t checksum = 0;
  // The sum covers the section's words before the checksum word and is cut to 16 bits at each
  // step, so it wraps modulo 65536.
  for (uint32_t i = 0; i < kChecksumWord; ++i) checksum = static_cast<uint16_t>(checksum + e[s2 + i]);
  EXPECT_EQ(e[s2 + kChecksumWord], checksum);
  EXPECT_EQ(device_->port(0).PermanentMacAddress()[5], 0x55);
  EXPECT_EQ(device_->port(1).PermanentMacAddress()[5], 0x56);

  // This Build destroys the device that e refers into, so from here the EEPROM is fetched afresh
  // from device_.
  Build({{"eeprom_blank", true}, {"flash_blank", true}});
  EXPECT_EQ(device_->eeprom()[0], 0xFFFF);
  EXPECT_EQ(device_->flash().memory()[5], 0xFF);
  Build();
  EXPECT_NE(device_->flash().memory()[5], 0xFF) << "the factory flash has a header";
}

// Each function's EEPROM registers sit in its window and reach the one
// storage.
TEST_F(ElvoWindow, BothFunctionsReadTheOneEeprom) {
  // The word is placed straight into the storage, so both functions must find a value that neither
  // wrote through its registers.
  device_->eeprom()[7] = 0xBEEF;
  for (uint32_t f = 0; f < 2; ++f) {
    Write(f, kEepromCommand, 7 | kEepromReadBusy);
    // Polling gives up after 100 sleeps of 100 µs, 10 ms in all, and the data comparison then
    // decides the result.
    for (int i = 0; i < 100 && (Read(f, kEepromCommand) & kEepromReadBusy); ++i) {
      sim::Clock::Get().SleepForUs(100);
    }
    EXPECT_EQ(Read(f, kEepromData), 0xBEEFu) << f;
  }
}

}  // namespace
}  // namespace elvo_window_test
}  // namespace elvomodel
