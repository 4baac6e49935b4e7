// PCI topology of the simulated machine: bridges and bus numbers,
// multi-function devices, capabilities, the hot-plug slot on the virtual
// clock, the looping-list fault and the ECAM mirror.
#include <gtest/gtest.h>

#include <set>

#include "naldevids.h"
#include "sim/bridge.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/test_device.h"

namespace sim {
namespace {

constexpr uint32_t kSlotCap = kBridgeExpressCap + pci::kExpSlotCapabilities;
constexpr uint32_t kSlotCtl = kBridgeExpressCap + pci::kExpSlotControl;  // with status
constexpr uint32_t kLink = kBridgeExpressCap + 0x10;                     // control, status

// Walks a standard capability list as software does, with a visit limit.
std::vector<uint8_t> CapabilityIds(PciFunction& f, bool* looped = nullptr) {
  std::vector<uint8_t> ids;
  std::set<uint32_t> seen;
  if (looped) *looped = false;
  if (!(f.ConfigRead32(pci::kCommand) >> 16 & pci::kStatusCapabilities)) return ids;
  uint32_t at = f.ConfigRead32(pci::kCapabilitiesPointer) & 0xFF;
  while (at && at != 0xFF) {
    if (!seen.insert(at).second) {
      if (looped) *looped = true;
      break;
    }
    uint32_t header = f.ConfigRead32(at & ~3u) >> (8 * (at & 3));
    ids.push_back(header & 0xFF);
    at = (header >> 8) & 0xFF;
  }
  return ids;
}

std::vector<uint16_t> ExtendedIds(PciFunction& f) {
  std::vector<uint16_t> ids;
  for (uint32_t at = pci::kExtendedCapStart; at && ids.size() < 64;) {
    uint32_t header = f.ConfigRead32(at);
    if (!header) break;
    ids.push_back(header & 0xFFFF);
    at = header >> 20;
  }
  return ids;
}

uint32_t FindCapability(PciFunction& f, uint8_t id) {
  uint32_t at = f.ConfigRead32(pci::kCapabilitiesPointer) & 0xFF;
  for (int n = 0; at && n < 48; ++n) {
    uint32_t header = f.ConfigRead32(at);
    if ((header & 0xFF) == id) return at;
    at = (header >> 8) & 0xFF;
  }
  return 0;
}

TEST(Topology, DefaultMachineHasABridgeWithTheSlotDeviceOnItsSecondaryBus) {
  auto m = BuildTestBenchMachine();
  PciFunction* port = m->FindPci(kBenchRootPort);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->ConfigRead32(0x00),
            uint32_t{nalids::kSimBridgeDeviceId} << 16 | nalids::kVendorId);
  EXPECT_EQ(port->ConfigRead32(0x08) >> 8, 0x060400u);      // PCI-to-PCI bridge
  EXPECT_EQ(port->ConfigRead32(0x0C) >> 16 & 0x7F, 0x01u);  // type-1 header
  // Primary 0, secondary and subordinate the slot's bus.
  EXPECT_EQ(port->ConfigRead32(0x18) & 0xFFFFFF, 0x101000u);
  EXPECT_EQ(CapabilityIds(*port),
            (std::vector<uint8_t>{pci::kCapPciExpress, pci::kCapPowerManagement}));
  EXPECT_EQ(port->ConfigRead32(kBridgeExpressCap) >> 16 & 0x1F0, 0x140u);  // root port, slot
  uint32_t slot_caps = port->ConfigRead32(kSlotCap);
  EXPECT_EQ(slot_caps >> 19, 1u);      // physical slot number
  EXPECT_EQ(slot_caps & 0x5A, 0x5Au);  // power controller, indicators, hot-plug capable

  // The device behind it is at the secondary bus number, and its BAR works.
  uint8_t secondary = port->ConfigRead32(0x18) >> 8 & 0xFF;
  PciDevice* dev = m->DeviceAt({0, secondary, 0, 0});
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->Address(), kBenchSlotDevice);
  EXPECT_NE(dev->BarAddress(0), 0u);
  EXPECT_EQ(m->ModelAt<TestDevice>(kBenchSlotDevice)->registers().Peek(testdev::kId),
            testdev::kDefaultIdValue);
}

TEST(Topology, Type1HeaderRegistersHaveBridgeSemantics) {
  auto m = LoadMachine(R"({"pci": [{"location": "0000:00:01.0", "model": "sim-pci-bridge",
                                   "params": {"secondary_bus": 2, "subordinate_bus": 5}}]})");
  PciFunction* b = m->FindPci({0, 0, 1, 0});
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->ConfigRead32(0x18) & 0xFFFFFF, 0x050200u);
  // Bus numbers and windows are read-write; the windows start closed.
  EXPECT_EQ(b->ConfigRead32(0x20), 0x0000FFF0u);  // memory base above limit
  b->ConfigWrite32(0x18, 0x00080700);
  EXPECT_EQ(b->ConfigRead32(0x18), 0x00080700u);
  b->ConfigWrite32(0x20, 0xFFFFFFFF);
  EXPECT_EQ(b->ConfigRead32(0x20), 0xFFF0FFF0u);
  EXPECT_EQ(b->ConfigRead32(0x24) & 0x000F000F, 0x00010001u);  // 64-bit prefetchable
  // No BARs on this bridge: writing all ones reads back 0.
  b->ConfigWrite32(0x10, 0xFFFFFFFF);
  EXPECT_EQ(b->ConfigRead32(0x10), 0u);
  // Secondary status error bits are write-1-to-clear, like the status.
  EXPECT_EQ(b->ConfigRead32(0x3C) >> 16 & 0x0FFF, 0u);
  b->ConfigWrite32(0x3C, 0x0FFF0000, 0xC);
  EXPECT_EQ(b->ConfigRead32(0x3C) >> 16, 0x0FFFu);  // bridge control
}

TEST(Topology, MultiFunctionDeviceMarksFunctionZeroAndEachFunctionStandsAlone) {
  auto m = BuildTestBenchMachine();
  PciAddress a1 = kBenchDualAddress, a2 = kBenchDualAddress;
  a1.function = 1;
  a2.function = 2;
  PciFunction* f0 = m->FindPci(kBenchDualAddress);
  PciFunction* f1 = m->FindPci(a1);
  ASSERT_NE(f0, nullptr);
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(m->FindPci(a2), nullptr);
  EXPECT_TRUE(f0->ConfigRead32(0x0C) >> 16 & pci::kHeaderMultiFunction);
  EXPECT_FALSE(f1->ConfigRead32(0x0C) >> 16 & pci::kHeaderMultiFunction);
  EXPECT_NE(f0->ConfigRead32(0x10), f1->ConfigRead32(0x10));  // BARs of their own
  auto* model = m->ModelAt<TestDevice>(a1);
  ASSERT_NE(model, nullptr);
  model->registers(1).Poke(testdev::kScratch, 0x11);
  EXPECT_EQ(model->registers(0).Peek(testdev::kScratch), 0u);
  EXPECT_NE(model->port(0).PermanentMacAddress(), model->port(1).PermanentMacAddress());

  // Multi-function only from function 0.
  EXPECT_THROW(LoadMachine(R"({"pci": [{"location": "0000:00:04.1", "model": "sim-test-device",
                                       "params": {"functions": 2}}]})"),
               MachineError);
}

TEST(Topology, ExtendedConfigurationSpaceIsReachedWhole) {
  auto m = LoadMachine(R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                                   "params": {"capabilities": ["sr-iov"]}}]})");
  PciFunction* f = m->FindPci({0, 0, 2, 0});
  EXPECT_EQ(ExtendedIds(*f), (std::vector<uint16_t>{pci::kExtCapSerialNumber, pci::kExtCapSriov}));
  EXPECT_EQ(f->ConfigRead32(0x104), 2u << 3);       // serial, low half: device 2
  EXPECT_EQ(f->ConfigRead32(0xFFC), 0u);            // the last dword exists
  EXPECT_EQ(f->ConfigRead32(0x1000), 0xFFFFFFFFu);  // past the space
}

TEST(Capabilities, EachOptionalCapabilityIsListedWithItsSemantics) {
  auto m = LoadMachine(R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
      "params": {"capabilities": ["pci-x", "msi", "msi-x", "vpd", "sr-iov"]}}]})");
  PciFunction* f = m->FindPci({0, 0, 2, 0});
  EXPECT_EQ(CapabilityIds(*f),
            (std::vector<uint8_t>{pci::kCapPowerManagement, pci::kCapPciExpress, pci::kCapPciX,
                                  pci::kCapMsi, pci::kCapMsiX, pci::kCapVpd}));

  uint32_t x = FindCapability(*f, pci::kCapPciX);
  EXPECT_EQ(f->ConfigRead32(x + 4) & 0x3FFFF, 0x30010u);  // 133 MHz, 64-bit, device 2

  uint32_t msi = FindCapability(*f, pci::kCapMsi);
  EXPECT_EQ(f->ConfigRead32(msi) >> 16 & 0x18E, 0x186u);  // 8 vectors, 64-bit, masking
  f->ConfigWrite32(msi, 0x00710000);                      // enable 8 messages
  EXPECT_EQ(f->ConfigRead32(msi) >> 16 & 0x71, 0x71u);
  f->ConfigWrite32(msi + 4, 0xFEE00003);
  EXPECT_EQ(f->ConfigRead32(msi + 4), 0xFEE00000u);  // dword-aligned address

  uint32_t msix = FindCapability(*f, pci::kCapMsiX);
  EXPECT_EQ(f->ConfigRead32(msix) >> 16, testdev::kMsiXVectors - 1);
  EXPECT_EQ(f->ConfigRead32(msix + 4), testdev::kMsiXTable);  // BAR 0
  EXPECT_EQ(f->ConfigRead32(msix + 8), testdev::kMsiXPba);
  f->ConfigWrite32(msix, 0xFFFF0000);
  EXPECT_EQ(f->ConfigRead32(msix) >> 16, 0xC000u | (testdev::kMsiXVectors - 1));
  // The table is memory in the BAR.
  auto* model = m->ModelAt<TestDevice>({0, 0, 2, 0});
  uint32_t entry = 0x12345678;
  ASSERT_TRUE(model->registers().WriteMemory(testdev::kMsiXTable + 16, &entry, 4));

  uint32_t sriov = 0x10C;
  EXPECT_EQ(f->ConfigRead32(sriov + 0x0C) >> 16, 8u);     // initial VFs
  EXPECT_EQ(f->ConfigRead32(sriov + 0x10) & 0xFFFF, 8u);  // total VFs
  f->ConfigWrite32(sriov + 0x10, 0x00040000);             // NumVFs 4
  EXPECT_EQ(f->ConfigRead32(sriov + 0x10), 0x00040008u);
  EXPECT_EQ(f->ConfigRead32(sriov + 0x18) >> 16, nalids::kSimTestDeviceId);
}

TEST(Capabilities, VpdReadsAndWritesThroughTheAddressFlag) {
  auto m = LoadMachine(R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                                   "params": {"capabilities": ["vpd"]}}]})");
  PciFunction* f = m->FindPci({0, 0, 2, 0});
  uint32_t vpd = FindCapability(*f, pci::kCapVpd);
  ASSERT_NE(vpd, 0u);
  std::vector<uint8_t> image = TestDevice::VpdImage();
  // Read: address with the flag clear; the flag sets when the data is there.
  std::vector<uint8_t> read;
  for (uint32_t a = 0; a < image.size(); a += 4) {
    f->ConfigWrite32(vpd, a << 16, 0xC);
    ASSERT_TRUE(f->ConfigRead32(vpd) & 0x80000000u);
    uint32_t d = f->ConfigRead32(vpd + 4);
    for (int i = 0; i < 4; ++i) read.push_back(static_cast<uint8_t>(d >> (8 * i)));
  }
  EXPECT_EQ(read, image);
  EXPECT_EQ(image[0], 0x82);  // identifier string tag
  uint8_t sum = 0;            // RV makes the read-only part sum to 0
  size_t end = 0;
  for (size_t i = 0; i < image.size() && image[i] != 0x78; ++i) end = i + 1;
  for (size_t i = 0; i < end; ++i) sum = static_cast<uint8_t>(sum + image[i]);
  EXPECT_EQ(sum, 0);
  // Write: data first, then the address with the flag set; it clears.
  f->ConfigWrite32(vpd + 4, 0xA1B2C3D4);
  f->ConfigWrite32(vpd, (0x8000u | 0x40) << 16, 0xC);
  EXPECT_FALSE(f->ConfigRead32(vpd) & 0x80000000u);
  f->ConfigWrite32(vpd, 0x40u << 16, 0xC);
  EXPECT_EQ(f->ConfigRead32(vpd + 4), 0xA1B2C3D4u);
}

TEST(Capabilities, LoopingListFaultNeverEnds) {
  auto m = LoadMachine(R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                                   "capability_loop": true},
                                  {"location": "0000:00:03.0", "model": "sim-test-device"}]})");
  bool looped = false;
  std::vector<uint8_t> ids = CapabilityIds(*m->FindPci({0, 0, 2, 0}), &looped);
  EXPECT_TRUE(looped);
  EXPECT_EQ(ids.size(), 2u);  // PM, PCI Express, then back to PM
  CapabilityIds(*m->FindPci({0, 0, 3, 0}), &looped);
  EXPECT_FALSE(looped);
}

class Slot : public testing::Test {
 protected:
  Slot() : machine_(BuildTestBenchMachine()) {
    port_ = machine_->DeviceAt(kBenchRootPort);
    dev_ = machine_->DeviceAt(kBenchSlotDevice);
  }
  uint16_t Control() { return port_->ConfigRead32(kSlotCtl) & 0xFFFF; }
  uint16_t Status() { return port_->ConfigRead32(kSlotCtl) >> 16; }
  void WriteControl(uint16_t v) { port_->ConfigWrite32(kSlotCtl, v, 0x3); }
  void ClearStatus(uint16_t bits) { port_->ConfigWrite32(kSlotCtl, uint32_t{bits} << 16, 0xC); }
  bool LinkActive() { return port_->ConfigRead32(kLink) >> 16 & pci::kLinkStaDataLinkActive; }

  std::unique_ptr<SimMachine> machine_;
  PciDevice* port_;
  PciDevice* dev_;
};

TEST_F(Slot, CommandCompletesAfterAVirtualDelay) {
  Clock& clock = Clock::Get();
  EXPECT_TRUE(Status() & pci::kSlotStaPresenceDetect);
  EXPECT_FALSE(Status() & pci::kSlotStaCommandCompleted);
  WriteControl(Control() & ~pci::kSlotCtlHotPlugInterrupt);
  EXPECT_FALSE(Status() & pci::kSlotStaCommandCompleted);
  clock.SleepForNs(kSlotCommandNs);
  EXPECT_TRUE(Status() & pci::kSlotStaCommandCompleted);
  ClearStatus(pci::kSlotStaCommandCompleted);
  EXPECT_FALSE(Status() & pci::kSlotStaCommandCompleted);
  EXPECT_TRUE(Status() & pci::kSlotStaPresenceDetect);  // read-only state survives
}

TEST_F(Slot, IndicatorsReadBackWhatWasWritten) {
  EXPECT_EQ(Control() & pci::kSlotCtlPowerIndicator, 0x100);         // on
  WriteControl((Control() & ~pci::kSlotCtlPowerIndicator) | 0x200);  // blink
  EXPECT_EQ(Control() & pci::kSlotCtlPowerIndicator, 0x200);
  WriteControl(Control() | pci::kSlotCtlPowerIndicator | pci::kSlotCtlAttentionIndicator);
  EXPECT_EQ(Control() & 0x3C0, 0x3C0);  // both off
}

TEST_F(Slot, PowerOffRemovesTheCardAndPowerOnBringsItBackCold) {
  Clock& clock = Clock::Get();
  uint64_t bar = dev_->BarAddress(0);
  ASSERT_NE(bar, 0u);
  dev_->ConfigWrite32(0x3C, 0x0B);  // something software set
  auto* card = machine_->ModelAt<TestDevice>(kBenchSlotDevice);
  card->registers().Poke(testdev::kScratch, 0x1234);
  ASSERT_TRUE(LinkActive());

  WriteControl(Control() | pci::kSlotCtlPowerOff);
  EXPECT_TRUE(Control() & pci::kSlotCtlPowerOff);
  EXPECT_EQ(dev_->ConfigRead32(0), 0xFFFFFFFFu);
  Region r;
  EXPECT_FALSE(machine_->Resolve(bar, 4, &r));  // no window while off
  EXPECT_FALSE(LinkActive());
  EXPECT_TRUE(Status() & pci::kSlotStaDataLinkChanged);
  EXPECT_TRUE(Status() & pci::kSlotStaPresenceDetect);  // the card is still in the slot
  ClearStatus(pci::kSlotStaDataLinkChanged);

  WriteControl(Control() & ~pci::kSlotCtlPowerOff);
  EXPECT_EQ(dev_->ConfigRead32(0), 0xFFFFFFFFu);  // still coming up
  clock.SleepForNs(kSlotPowerOnNs);
  EXPECT_EQ(dev_->ConfigRead32(0), uint32_t{nalids::kSimTestDeviceId} << 16 | nalids::kVendorId);
  EXPECT_TRUE(LinkActive());
  EXPECT_TRUE(Status() & pci::kSlotStaDataLinkChanged);
  // Power-on state: BAR unassigned, decoding off, interrupt line cleared.
  EXPECT_EQ(dev_->ConfigRead32(0x10) & ~0xFu, 0u);
  EXPECT_EQ(dev_->ConfigRead32(0x04) & 0x7, 0u);
  EXPECT_EQ(dev_->ConfigRead32(0x3C) & 0xFF, 0u);
  EXPECT_FALSE(machine_->Resolve(bar, 4, &r));
  EXPECT_EQ(card->registers().Peek(testdev::kScratch), 0u);  // registers lost their state
  // Software restores it and the window is back.
  dev_->ConfigWrite32(0x10, static_cast<uint32_t>(bar));
  dev_->ConfigWrite32(0x04, 0x0002);
  EXPECT_TRUE(machine_->Resolve(bar, 4, &r));
  // Functions outside the bridge's buses were never touched.
  EXPECT_NE(machine_->FindPci(testdev::kDefaultAddress)->ConfigRead32(0), 0xFFFFFFFFu);
}

TEST_F(Slot, CardRemovalAndSlotsWithoutAPowerController) {
  auto* bridge = machine_->ModelAt<PciBridge>(kBenchRootPort);
  ClearStatus(0x1F);
  bridge->SetCardPresent(false);
  EXPECT_FALSE(Status() & pci::kSlotStaPresenceDetect);
  EXPECT_TRUE(Status() & (1u << 3));  // presence detect changed
  EXPECT_EQ(dev_->ConfigRead32(0), 0xFFFFFFFFu);
  bridge->SetCardPresent(true);
  Clock::Get().SleepForNs(kSlotPowerOnNs);
  EXPECT_NE(dev_->ConfigRead32(0), 0xFFFFFFFFu);

  // An empty slot: the function placed behind it is absent, also after a
  // power cycle, until a card is put in.
  auto empty = LoadMachine(R"({"pci": [
      {"location": "0000:00:01.0", "model": "sim-pci-bridge", "params": {"card_present": false}},
      {"location": "0000:01:00.0", "model": "sim-test-device"}]})");
  PciFunction* eb = empty->FindPci({0, 0, 1, 0});
  EXPECT_FALSE(eb->ConfigRead32(kSlotCtl) >> 16 & pci::kSlotStaPresenceDetect);
  EXPECT_FALSE(eb->ConfigRead32(kLink) >> 16 & pci::kLinkStaDataLinkActive);
  EXPECT_FALSE(empty->DeviceAt({0, 1, 0, 0})->IsPresent());
  eb->ConfigWrite32(kSlotCtl, pci::kSlotCtlPowerOff, 0x3);
  eb->ConfigWrite32(kSlotCtl, 0, 0x3);
  Clock::Get().SleepForNs(kSlotPowerOnNs);
  EXPECT_FALSE(empty->DeviceAt({0, 1, 0, 0})->IsPresent());
  empty->ModelAt<PciBridge>({0, 0, 1, 0})->SetCardPresent(true);
  Clock::Get().SleepForNs(kSlotPowerOnNs);
  EXPECT_TRUE(empty->DeviceAt({0, 1, 0, 0})->IsPresent());

  auto m = LoadMachine(R"({"pci": [
      {"location": "0000:00:01.0", "model": "sim-pci-bridge",
       "params": {"power_controller": false, "power_indicator": false, "hot_plug": false,
                  "slot_number": 7}},
      {"location": "0000:01:00.0", "model": "sim-test-device"}]})");
  PciFunction* b = m->FindPci({0, 0, 1, 0});
  uint32_t caps = b->ConfigRead32(kSlotCap);
  EXPECT_EQ(caps >> 19, 7u);
  EXPECT_EQ(caps & 0x52, 0u);  // no power controller, power indicator, hot-plug
  b->ConfigWrite32(kSlotCtl, pci::kSlotCtlPowerOff, 0x3);
  EXPECT_FALSE(b->ConfigRead32(kSlotCtl) & pci::kSlotCtlPowerOff);  // read-only
  EXPECT_NE(m->FindPci({0, 1, 0, 0})->ConfigRead32(0), 0xFFFFFFFFu);
}

TEST(Topology, PlainBridgeHasNoPciExpressCapability) {
  auto m = LoadMachine(R"({"pci": [{"location": "0000:00:01.0", "model": "sim-pci-bridge",
                                   "params": {"pcie": false}},
                                  {"location": "0000:01:00.0", "model": "sim-pci-bridge",
                                   "params": {"port_type": 6, "secondary_bus": 2}}]})");
  EXPECT_TRUE(CapabilityIds(*m->FindPci({0, 0, 1, 0})).empty());
  PciFunction* down = m->FindPci({0, 1, 0, 0});
  EXPECT_EQ(down->ConfigRead32(0x18) & 0xFFFFFF, 0x020201u);
  EXPECT_EQ(down->ConfigRead32(kBridgeExpressCap) >> 20 & 0xF, 6u);  // downstream port
}

// ECAM: the same configuration spaces, the same semantics, at any width.
TEST(Ecam, MirrorsConfigurationSpaces) {
  auto m = BuildTestBenchMachine();
  uint64_t base = m->layout().ecam_base;
  auto at = [base](const PciAddress& a, uint32_t reg) {
    return base + (uint64_t{a.bus} << 20 | a.device << 15 | a.function << 12 | reg);
  };
  Region r;
  ASSERT_TRUE(m->Resolve(at(kBenchSlotDevice, 0), 4096, &r));
  ASSERT_NE(r.mmio, nullptr);
  auto rd = [&](uint64_t phys, unsigned size) { return r.mmio->Read(phys - r.base, size); };
  auto wr = [&](uint64_t phys, unsigned size, uint64_t v) {
    r.mmio->Write(phys - r.base, size, v);
  };

  PciFunction* f = m->FindPci(kBenchSlotDevice);
  EXPECT_EQ(rd(at(kBenchSlotDevice, 0), 4), f->ConfigRead32(0));
  EXPECT_EQ(rd(at(kBenchSlotDevice, 2), 2), nalids::kSimTestDeviceId);
  EXPECT_EQ(rd(at(kBenchSlotDevice, 0x0B), 1), 0x02u);  // class
  EXPECT_EQ(rd(at(kBenchSlotDevice, 0), 8),
            f->ConfigRead32(0) | uint64_t{f->ConfigRead32(4)} << 32);
  EXPECT_EQ(rd(at(kBenchSlotDevice, 0x100), 4), f->ConfigRead32(0x100));  // extended
  EXPECT_EQ(rd(at({0, 0, 5, 0}, 0), 4), 0xFFFFFFFFu);                       // absent
  EXPECT_EQ(rd(at({0, 9, 0, 0}, 0), 2), 0xFFFFu);

  // A byte write reaches only its byte; masks apply (the vendor ID stays).
  wr(at(kBenchSlotDevice, 0x3C), 1, 0x5A);
  EXPECT_EQ(f->ConfigRead32(0x3C) & 0xFF, 0x5Au);
  wr(at(kBenchSlotDevice, 0), 4, 0);
  EXPECT_EQ(f->ConfigRead32(0), rd(at(kBenchSlotDevice, 0), 4));
  EXPECT_NE(f->ConfigRead32(0), 0u);
  // A write through ECAM moves the BAR window like a configuration write.
  auto* d = m->DeviceAt(kBenchSlotDevice);
  uint64_t bar = d->BarAddress(0);
  wr(at(kBenchSlotDevice, 0x04), 2, 0);
  EXPECT_EQ(d->BarAddress(0), 0u);
  wr(at(kBenchSlotDevice, 0x04), 2, pci::kCommandMemory);
  EXPECT_EQ(d->BarAddress(0), bar);
  // A write across a dword boundary is split by lanes: subordinate bus and
  // latency timer in one dword, I/O base and limit in the next.
  PciFunction* port = m->FindPci(kBenchRootPort);
  wr(at(kBenchRootPort, 0x1A), 4, 0x30201109);
  EXPECT_EQ(port->ConfigRead32(0x18), 0x11091000u);
  EXPECT_EQ(port->ConfigRead32(0x1C) & 0xFFFF, 0x3020u);
  // Reads through the bridge slot behaviour work through ECAM too.
  EXPECT_EQ(rd(at(kBenchRootPort, kSlotCap), 4),
            m->FindPci(kBenchRootPort)->ConfigRead32(kSlotCap));
}

TEST(Ecam, CanBeMovedOrLeftOut) {
  auto moved = LoadMachine(R"({"memory": {"ecam_base": "0x80000000"},
                               "pci": [{"location": "0000:00:02.0", "model": "sim-test-device"}]})");
  Region r;
  ASSERT_TRUE(moved->Resolve(0x80000000 + (2u << 15), 4, &r));
  EXPECT_EQ(r.mmio->Read(0x80000000 + (2u << 15) - r.base, 4),
            moved->FindPci({0, 0, 2, 0})->ConfigRead32(0));
  auto none = LoadMachine(R"({"memory": {"ecam_base": 0}})");
  EXPECT_FALSE(none->Resolve(0xB0000000, 4, &r));
}

// The documented example of docs/machine.md: every block at once.
TEST(Topology, DocumentedDescriptionBuildsWhatItSays) {
  auto m = LoadMachine(R"({
    "memory": {"dma_faults": {"fail_next": 0, "fail_after": 100, "cap": "1M"},
               "ecam_base": "0xB0000000"},
    "pci": [
      {"location": "0000:00:02.0", "model": "sim-test-device",
       "params": {"functions": 2, "capabilities": ["msi", "vpd"]},
       "network": {"connection_name": "Ethernet 1", "ipv4_addresses": ["192.168.1.10"],
                   "gateways": ["192.168.1.1"], "dns_servers": ["192.168.1.2"]}},
      {"location": "0000:00:1C.0", "model": "sim-pci-bridge",
       "params": {"secondary_bus": 3, "subordinate_bus": 3, "slot_number": 5}},
      {"location": "0000:03:00.0", "model": "sim-test-device",
       "params": {"device_id": "0x00F0", "bar0_size": "1M", "bar0_64bit": false,
                  "mac_address": "02:7E:57:00:30:00", "link_up": false},
       "faults": [{"register": "SCRATCH", "stuck_at_1": "0x80000000"}],
       "capability_loop": true, "trace": true}],
    "firmware": {"iscsi_nics": ["0000:03:00.0"], "bad_checksum": ["ASF!"]}})");
  EXPECT_EQ(m->PciFunctions().size(), 4u);
  EXPECT_EQ(m->FindPci({0, 0, 0x1C, 0})->ConfigRead32(kSlotCap) >> 19, 5u);
  PciDevice* slot = m->DeviceAt({0, 3, 0, 0});
  bool looped = false;
  CapabilityIds(*slot, &looped);
  EXPECT_TRUE(looped);
  EXPECT_FALSE(slot->network_port()->Link().up);
  EXPECT_EQ(slot->network_port()->config().connection_name, "Ethernet 3");
  EXPECT_EQ(m->DeviceAt({0, 0, 2, 0})->network_port()->config().gateways,
            std::vector<std::string>{"192.168.1.1"});
  EXPECT_NE(FindCapability(*m->FindPci({0, 0, 2, 1}), pci::kCapVpd), 0u);
  // Power the slot off through ECAM: the card behind it goes away.
  Region r;
  uint64_t ctl = 0xB0000000 + (0x1Cu << 15) + kSlotCtl;
  ASSERT_TRUE(m->Resolve(ctl, 2, &r));
  r.mmio->Write(ctl - r.base, 2, r.mmio->Read(ctl - r.base, 2) | pci::kSlotCtlPowerOff);
  EXPECT_FALSE(slot->IsPresent());
}

}  // namespace
}  // namespace sim
