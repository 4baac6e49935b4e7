// Device records on a system whose host bridge translates bus addresses:
// the start's probe of the resource map, and the records of running devices
// taking the translated list that belongs to their raw resources.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "naldebug.h"
#include "nalpci.h"
#include "osl/testing.h"
#include "pci_machine.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A bus-to-processor offset with a non-zero upper half, so the printed
// resources show both halves.
constexpr uint64_t kOffset = 0x0000001000000000;

// An adapter port with a 32-bit memory range, an I/O range and a 64-bit
// memory range; its network driver runs unless driver_bound is false.
class AdapterModel : public sim::DeviceModel {
 public:
  AdapterModel(const sim::PciAddress& address, bool driver_bound) {
    sim::PciDevice& fn = AddFunction(address);
    sim::Type0Header header;
    header.vendor_id = nalids::kVendorId;
    header.device_id = nalids::kSimTestDeviceId;
    header.class_code = 0x020000;
    header.revision = 1;
    header.subsystem_vendor_id = nalids::kVendorId;
    header.subsystem_id = 0x0042;
    header.bars[0] = {sim::BarKind::kMemory32, 0x20000, false};
    header.bars[1] = {sim::BarKind::kIo, 0x20, false};
    header.bars[2] = {sim::BarKind::kMemory64, 0x4000, true};
    fn.BuildType0(header);
    port_ = std::make_unique<sim::SimpleNetworkPort>(
        sim::MacAddress{0x02, 0x7E, 0x57, 0, address.bus, address.device});
    port_->config().driver_bound = driver_bound;
    fn.SetNetworkPort(port_.get());
  }

 private:
  std::unique_ptr<sim::SimpleNetworkPort> port_;
};

constexpr sim::PciAddress kRunning{0, 0, 4, 0};
constexpr sim::PciAddress kIdle{0, 0, 5, 0};  // no driver: not in the resource map

class TranslatedTest : public naltest::NalTest {
 protected:
  // Starts the library on a machine with both adapters, its start messages
  // in *debugger.
  void Start(std::string* debugger) {
    auto machine = std::make_unique<sim::SimMachine>();
    machine_ = machine.get();
    machine->AddModel(std::make_unique<AdapterModel>(kRunning, true));
    machine->AddModel(std::make_unique<AdapterModel>(kIdle, false));
    sim::Machine::Install(std::move(machine));
    NalSetDebugPrintMask(NAL_DEBUG_OS);
    osl::testing::TakeDebuggerOutput();
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
    *debugger = osl::testing::TakeDebuggerOutput();
  }
  void TearDown() override {
    if (started_) NalExitOs();
    naltest::NalTest::TearDown();
  }

  // The record of the device at a, with the debug output its fill printed.
  NAL_DEVICE Record(const sim::PciAddress& a, std::string* debugger) {
    NAL_DEVICE_LOCATION location;
    std::memset(&location, 0, sizeof(location));
    EXPECT_EQ(NalGetDeviceLocationFromPciLocation(pcitest::Packed(a).Pci.Location, &location),
              NAL_SUCCESS);
    NAL_DEVICE device;
    std::memset(&device, 0, sizeof(device));
    EXPECT_EQ(NalGetDeviceInformation(location, &device), NAL_SUCCESS);
    *debugger = osl::testing::TakeDebuggerOutput();
    return device;
  }

  // The resources the device's registers decode on the bus, in order, each
  // memory range moved by memory_offset.
  void ExpectResources(const NAL_DEVICE& device, const sim::PciAddress& a, uint64_t memory_offset) {
    sim::PciDevice& fn = *machine_->DeviceAt(a);
    ASSERT_NE(fn.BarAddress(0), 0u);
    ASSERT_NE(fn.BarAddress(1), 0u);
    ASSERT_NE(fn.BarAddress(2), 0u);
    ASSERT_EQ(+device.ResourceCount, 3u);
    EXPECT_EQ(+device.Resources[0].Type, NAL_RESOURCE_TYPE_MEMORY);
    EXPECT_EQ(+device.Resources[0].BaseAddress, fn.BarAddress(0) + memory_offset);
    EXPECT_EQ(+device.Resources[1].Type, NAL_RESOURCE_TYPE_IO);
    EXPECT_EQ(+device.Resources[1].BaseAddress, fn.BarAddress(1));
    EXPECT_EQ(+device.Resources[2].Type, NAL_RESOURCE_TYPE_MEMORY);
    EXPECT_EQ(+device.Resources[2].BaseAddress, fn.BarAddress(2) + memory_offset);
    EXPECT_EQ(+device.InterruptValid, 1);
    EXPECT_EQ(+device.InterruptVector, fn.ConfigGet(sim::pci::kInterruptLine, 1));
  }

  sim::SimMachine* machine_ = nullptr;
  bool started_ = false;
};

TEST_F(TranslatedTest, RunningDevicesTakeTheirTranslatedResources) {
  osl::testing::SetTranslatedResourceOffset(kOffset);
  std::string debugger;
  Start(&debugger);
  EXPECT_EQ(Global_UsesTranslatedResources, 1);
  EXPECT_THAT(debugger, HasSubstr("System uses translated resources\n"));
  EXPECT_THAT(debugger, Not(HasSubstr("System can use raw resources")));

  NAL_DEVICE device = Record(kRunning, &debugger);
  EXPECT_EQ(+device.ResourcesAllocated, 1);
  ExpectResources(device, kRunning, kOffset);
  EXPECT_THAT(debugger, HasSubstr("Found a matching translated resource. Filling\n"));
  // Each debugger line carries a prefix of its own; the texts follow it.
  char line[96];
  std::snprintf(line, sizeof line, "Resources for device %04x%04x at 0/4/0:\n", nalids::kVendorId,
                nalids::kSimTestDeviceId);
  EXPECT_THAT(debugger, HasSubstr(line));
  for (u32 i = 0; i < 3; i++) {
    u64 base = device.Resources[i].BaseAddress;
    std::snprintf(line, sizeof line, "  Resource %u: %08X'%08X\n", i, static_cast<u32>(base >> 32),
                  static_cast<u32>(base));
    EXPECT_THAT(debugger, HasSubstr(line));
  }
}

TEST_F(TranslatedTest, ADeviceWithoutAMatchingRawListKeepsItsRawResources) {
  osl::testing::SetTranslatedResourceOffset(kOffset);
  std::string debugger;
  Start(&debugger);
  ASSERT_EQ(Global_UsesTranslatedResources, 1);

  // Its boot configuration equals no raw list of the map (it has no driver).
  NAL_DEVICE device = Record(kIdle, &debugger);
  EXPECT_EQ(+device.ResourcesAllocated, 0);
  ExpectResources(device, kIdle, 0);
  EXPECT_THAT(debugger, HasSubstr("Resources differ"));
  EXPECT_THAT(debugger, Not(HasSubstr("Found a matching translated resource")));
  EXPECT_THAT(debugger, Not(HasSubstr("Resources for device")));
}

TEST_F(TranslatedTest, EqualMapsLeaveTheRawResources) {
  // The reset of the stand-ins takes the offset back.
  osl::testing::SetTranslatedResourceOffset(kOffset);
  osl::testing::ResetAll();
  osl::testing::ForceAdministrator(1);
  std::string debugger;
  Start(&debugger);
  EXPECT_EQ(Global_UsesTranslatedResources, 0);
  EXPECT_THAT(debugger, HasSubstr("System can use raw resources\n"));
  EXPECT_THAT(debugger, Not(HasSubstr("System uses translated resources")));

  NAL_DEVICE device = Record(kRunning, &debugger);
  EXPECT_EQ(+device.ResourcesAllocated, 1);
  ExpectResources(device, kRunning, 0);
  EXPECT_THAT(debugger, Not(HasSubstr("Found a matching translated resource")));
}

}  // namespace
