// The network driver's queries by both routes, the adapter's network names
// from the device registry, and the binding of an opened adapter (in-use
// mark, driver entry, network-driver stop and start) against a stand-in
// network driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "naladapter.h"
#include "nalnetdrv.h"
#include "nalpci.h"
#include "osl/device.h"
#include "osl/errors.h"
#include "osl/wmi.h"
#include "pci_machine.h"

namespace {

using namespace pcitest;

constexpr const char* kGuid = "{11111111-2222-3333-4444-555555555555}";
constexpr u32 kQuery = 0x00170002;
constexpr u32 kVendor = 0x00172800;

// A network driver's device: answers OID queries (or refuses them) and the
// vendor request on a control device of its own.
class NetDriver : public osl::DeviceObject {
 public:
  bool Control(uint32_t code, void* in, uint32_t in_size, void* out, uint32_t out_size,
               uint32_t*) override {
    uint32_t oid = 0;
    std::memcpy(&oid, in, in_size < 4 ? in_size : 4);
    requests.push_back({code, oid});
    if (code == kQuery && oid == 0xFF0201A9 && !control_name.empty()) {
      std::memset(out, 'N', out_size);  // the driver's answer need not be terminated
      std::memcpy(out, control_name.data(), std::min<size_t>(control_name.size(), out_size));
      if (terminate && control_name.size() < out_size)
        static_cast<char*>(out)[control_name.size()] = 0;
      return true;
    }
    if (code == kQuery && answer_queries) {
      std::memcpy(out, &answer, 4);
      return true;
    }
    if (code == kVendor && in_size == 16 && out_size == 16) {
      std::memcpy(static_cast<uint8_t*>(out) + 12, &answer, 4);
      return true;
    }
    osl::SetLastError(osl::kErrInvalidParameter);
    return false;
  }
  struct Request {
    uint32_t code, oid;
  };
  std::vector<Request> requests;
  bool answer_queries = true;
  std::string control_name;
  bool terminate = true;
  uint32_t answer = 0;
};

class NetDriverTest : public TopologyTest {
 protected:
  void SetUp() override {
    TopologyTest::SetUp();
    Start(StandardTopology());
    location_ = Full(kAdapter1);
    adapter_ = std::make_unique<NAL_ADAPTER_STRUCTURE>();
    std::memset(adapter_.get(), 0, sizeof(NAL_ADAPTER_STRUCTURE));
    adapter_->DeviceLocation = location_;
  }
  void TearDown() override {
    osl::UnregisterDevice(std::string("\\\\.\\") + kGuid);
    osl::UnregisterDevice("\\\\.\\VendorCtl");
    TopologyTest::TearDown();
  }
  NAL_DEVICE_LOCATION Full(const sim::PciAddress& a) {
    NAL_DEVICE_LOCATION l;
    EXPECT_EQ(NalGetDeviceLocationFromPciLocation(Packed(a).Pci.Location, &l), NAL_SUCCESS);
    return l;
  }
  void PlugDriver() { osl::RegisterDevice(std::string("\\\\.\\") + kGuid, &driver_); }

  NAL_DEVICE_LOCATION location_;
  std::unique_ptr<NAL_ADAPTER_STRUCTURE> adapter_;
  NetDriver driver_;
  NetDriver control_;
};

TEST_F(NetDriverTest, NamesComeFromTheDriverKey) {
  char id[260] = {}, desc[260] = {}, friendly[260] = {};
  std::string text = location_.Pci.InstanceId;
  for (char& c : text) c = static_cast<char>(std::tolower(c));  // case does not matter
  ASSERT_EQ(_NalGetAdapterNetCfgInstanceFromRegistry(text.c_str(), 256, id, sizeof(id), desc,
                                                     sizeof(desc), friendly, sizeof(friendly)),
            NAL_SUCCESS);
  EXPECT_STREQ(id, kGuid);
  EXPECT_STRNE(desc, "");
  EXPECT_STRNE(friendly, "");
  EXPECT_EQ(_NalGetAdapterNetCfgInstanceFromRegistry("VEN_0000&DEV_0000", 256, id, sizeof(id),
                                                     nullptr, 0, nullptr, 0),
            NAL_INVALID_PARAMETER);
}

TEST_F(NetDriverTest, TheFirstRouteAnswersTheOid) {
  PlugDriver();
  driver_.answer = 0x1234;
  u32 answer = 0;
  ASSERT_EQ(_NalIssueWindowsOid(adapter_.get(), "", 0x00010114, &answer), NAL_SUCCESS);
  EXPECT_EQ(answer, 0x1234u);
  ASSERT_EQ(driver_.requests.size(), 1u);
  EXPECT_EQ(driver_.requests[0].code, kQuery);
  driver_.answer = 0;
  EXPECT_TRUE(_NalGetNdisLinkState(adapter_.get(), ""));
}

TEST_F(NetDriverTest, TheSecondRouteUsesTheDriversControlDevice) {
  PlugDriver();
  osl::RegisterDevice("\\\\.\\VendorCtl", &control_);
  driver_.answer_queries = false;
  driver_.control_name = "VendorCtl";
  control_.answer = 0xABCD;
  u32 answer = 0;
  ASSERT_EQ(_NalIssueWindowsOid(adapter_.get(), "", NAL_OID_VENDOR_STOP, &answer), NAL_SUCCESS);
  EXPECT_EQ(answer, 0xABCDu);
  ASSERT_EQ(control_.requests.size(), 1u);
  EXPECT_EQ(control_.requests[0].code, kVendor);
  EXPECT_EQ(control_.requests[0].oid, NAL_OID_VENDOR_STOP);
  EXPECT_FALSE(_NalGetNdisLinkState(adapter_.get(), ""));  // 0xABCD: not connected
}

// A control-device name that fills the whole answer without a terminator
// stays inside the path buffer: the open fails and nothing is read past it.
TEST_F(NetDriverTest, AnUnterminatedControlNameIsBounded) {
  PlugDriver();
  driver_.answer_queries = false;
  driver_.control_name = std::string(400, 'X');
  driver_.terminate = false;
  EXPECT_EQ(_NalIssueWindowsOid(adapter_.get(), "", NAL_OID_VENDOR_STOP, nullptr),
            NAL_DRIVER_HANDLE_INVALID);
}

TEST_F(NetDriverTest, MissingDriversCountAsAbsent) {
  EXPECT_EQ(_NalIssueWindowsOid(adapter_.get(), "", NAL_OID_VENDOR_STOP, nullptr), NAL_SUCCESS);
  PlugDriver();
  driver_.answer_queries = false;
  EXPECT_EQ(_NalIssueWindowsOid(adapter_.get(), "", NAL_OID_VENDOR_STOP, nullptr),
            NAL_IOCTL_FAILED);
  // Opened by the interface path when the NetCfg route fails.
  std::memset(adapter_->DeviceLocation.Pci.InstanceId, 0, 256);
  driver_.answer_queries = true;
  driver_.answer = 5;
  u32 answer = 0;
  EXPECT_EQ(_NalIssueWindowsOid(adapter_.get(), (std::string("\\\\.\\") + kGuid).c_str(),
                                0x00010114, &answer),
            NAL_SUCCESS);
  EXPECT_EQ(answer, 5u);
}

TEST_F(NetDriverTest, ConnectionNameFollowsTheSizeProtocol) {
  char name[16];
  u32 size = 11;  // the name's length plus its terminator
  ASSERT_EQ(_NalGetAdapterConnectionNameOs(&location_, name, &size), NAL_SUCCESS);
  EXPECT_STREQ(name, "Ethernet 3");
  size = 10;
  EXPECT_EQ(_NalGetAdapterConnectionNameOs(&location_, name, &size), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 11u);
  size = 0;
  EXPECT_EQ(_NalGetAdapterConnectionNameOs(&location_, name, &size), NAL_INVALID_PARAMETER);
}

TEST_F(NetDriverTest, InterfacePathFromTheDeviceClasses) {
  char link[256] = {};
  ASSERT_EQ(_NalGetDeviceSymbolicLinkFromRegistry(&location_, link), NAL_SUCCESS);
  EXPECT_EQ(std::string(link).rfind("\\\\?\\PCI#", 0), 0u) << link;
  NAL_DEVICE_LOCATION packed = Packed(kAdapter1);
  EXPECT_EQ(_NalGetDeviceSymbolicLinkFromRegistry(&packed, link), NAL_INVALID_PARAMETER);

  OsDeviceDetails details;
  std::memset(&details, 0x55, sizeof(details));
  EXPECT_EQ(_NalInitializeOsDeviceDetails(location_, &details), NAL_SUCCESS);
  EXPECT_STREQ(details.InterfacePath, link);
  EXPECT_FALSE(details.Claimed);
}

// A function that is no network device has no driver key, hence no
// interface path.
TEST_F(NetDriverTest, ADeviceWithoutNetworkNamesGivesNoInterfacePath) {
  NAL_DEVICE_LOCATION ep = Full(kEndpoint);
  char link[256] = {};
  EXPECT_EQ(_NalGetDeviceSymbolicLinkFromRegistry(&ep, link), NAL_INVALID_PARAMETER);
  OsDeviceDetails details;
  std::memset(&details, 0x55, sizeof(details));
  EXPECT_EQ(_NalInitializeOsDeviceDetails(ep, &details), NAL_SUCCESS);
  EXPECT_STREQ(details.InterfacePath, "");
  EXPECT_FALSE(details.Claimed);
}

// ---- Binding ----

TEST_F(NetDriverTest, SharedOpenOnlyPreparesTheDetails) {
  NAL_DEVICE device;
  ASSERT_EQ(NalGetDeviceInformation(location_, &device), NAL_SUCCESS);
  ASSERT_EQ(_NalInitializeAdapterOs(location_, &device, adapter_.get(), 0), NAL_SUCCESS);
  ASSERT_NE(adapter_->OsDeviceDetails, nullptr);
  EXPECT_FALSE(adapter_->OsDeviceDetails->Claimed);
  EXPECT_EQ(adapter_->DriverlessChannel, -1);
  EXPECT_EQ(_NalPostInitializeAdapterOs(adapter_.get()), NAL_SUCCESS);
  EXPECT_EQ(_NalReleaseAdapterOs(adapter_.get()), NAL_SUCCESS);
  EXPECT_EQ(_NalReleaseAdapterOs(nullptr), NAL_SUCCESS);
}

TEST_F(NetDriverTest, TakingAnAdapterWithoutASystemDriverStopsNothing) {
  PlugDriver();
  location_ = Full(kAdapter0);
  adapter_->DeviceLocation = location_;
  NAL_DEVICE device;
  ASSERT_EQ(NalGetDeviceInformation(location_, &device), NAL_SUCCESS);
  ASSERT_EQ(+device.ResourcesAllocated, 0);
  ASSERT_EQ(_NalInitializeAdapterOs(location_, &device, adapter_.get(), NAL_INIT_FLAG_TAKE_FROM_OS),
            NAL_SUCCESS);
  EXPECT_TRUE(adapter_->OsDeviceDetails->Claimed);
  // The kernel driver now reports the adapter in use.
  auto second = std::make_unique<NAL_ADAPTER_STRUCTURE>();
  std::memset(second.get(), 0, sizeof(NAL_ADAPTER_STRUCTURE));
  EXPECT_EQ(_NalInitializeAdapterOs(location_, &device, second.get(), NAL_INIT_FLAG_TAKE_FROM_OS),
            NAL_ADAPTER_IN_USE);
  EXPECT_EQ(second->OsDeviceDetails, nullptr);
  EXPECT_EQ(_NalReleaseAdapterOs(adapter_.get()), NAL_SUCCESS);
  EXPECT_TRUE(driver_.requests.empty());  // no stop, and no start while no driver runs it

  PCI_DEVICE image = {};
  EXPECT_EQ(_NalInitializeAdapterOs(location_, reinterpret_cast<NAL_DEVICE*>(&image), second.get(),
                                    NAL_INIT_FLAG_TAKE_FROM_OS),
            NAL_INITIALIZATION_FAILED);
  _NalReleaseAdapterOs(second.get());
}

TEST_F(NetDriverTest, TakingAnAdapterStopsAndReleaseStartsItsDriver) {
  PlugDriver();
  NAL_DEVICE device;
  ASSERT_EQ(NalGetDeviceInformation(location_, &device), NAL_SUCCESS);
  ASSERT_EQ(+device.ResourcesAllocated, 1);  // its driver runs it
  ASSERT_EQ(_NalInitializeAdapterOs(location_, &device, adapter_.get(), NAL_INIT_FLAG_TAKE_FROM_OS),
            NAL_SUCCESS);
  EXPECT_TRUE(adapter_->OsDeviceDetails->Claimed);
  ASSERT_EQ(_NalReleaseAdapterOs(adapter_.get()), NAL_SUCCESS);
  ASSERT_EQ(driver_.requests.size(), 2u);
  EXPECT_EQ(driver_.requests[0].oid, NAL_OID_VENDOR_STOP);
  EXPECT_EQ(driver_.requests[1].oid, NAL_OID_VENDOR_START);
}

TEST_F(NetDriverTest, AFailedStopLeavesTheAdapterFree) {
  PlugDriver();
  driver_.answer_queries = false;
  // The component model already set up on this thread: WMI cannot be used.
  ASSERT_EQ(osl::ComInitialize(osl::kComApartmentThreaded), osl::kSOk);
  NAL_DEVICE device;
  ASSERT_EQ(NalGetDeviceInformation(location_, &device), NAL_SUCCESS);
  EXPECT_EQ(_NalInitializeAdapterOs(location_, &device, adapter_.get(), NAL_INIT_FLAG_TAKE_FROM_OS),
            NAL_INITIALIZATION_FAILED);
  osl::ComUninitialize();
  _NalReleaseAdapterOs(adapter_.get());
  // Not marked in use: another open may take it.
  auto second = std::make_unique<NAL_ADAPTER_STRUCTURE>();
  std::memset(second.get(), 0, sizeof(NAL_ADAPTER_STRUCTURE));
  device.ResourcesAllocated = 0;
  EXPECT_EQ(_NalInitializeAdapterOs(location_, &device, second.get(), NAL_INIT_FLAG_TAKE_FROM_OS),
            NAL_SUCCESS);
  _NalReleaseAdapterOs(second.get());
}

TEST_F(NetDriverTest, WmiStopsAndStartsTheDriver) {
  adapter_->DeviceLocation = Full(kEndpoint);  // no network names
  EXPECT_EQ(_NalWmiStopDriver(adapter_.get()), NAL_INVALID_PARAMETER);
  adapter_->DeviceLocation = location_;
  EXPECT_EQ(_NalWmiStopDriver(adapter_.get()), NAL_SUCCESS);
  EXPECT_EQ(_NalWmiStartDriver(adapter_.get()), NAL_SUCCESS);

  ASSERT_EQ(osl::ComInitialize(osl::kComApartmentThreaded), osl::kSOk);
  EXPECT_EQ(_NalWmiStopDriver(adapter_.get()), NAL_INITIALIZATION_FAILED);
  osl::ComUninitialize();
  EXPECT_EQ(_NalWmiStopDriver(adapter_.get()), NAL_SUCCESS);  // nothing left initialised
}

// A stop the driver refuses by request is made through WMI.
TEST_F(NetDriverTest, TheStopFallsBackToWmi) {
  PlugDriver();
  driver_.answer_queries = false;
  OsDeviceDetails details = {};
  EXPECT_EQ(_NalStopWindowsDriver(adapter_.get(), &details), NAL_SUCCESS);
  EXPECT_TRUE(details.Claimed);
  EXPECT_EQ(_NalStartWindowsDriver(adapter_.get(), &details), NAL_SUCCESS);
  EXPECT_FALSE(details.Claimed);
}

}  // namespace

namespace {

class DisabledAdapterTest : public TopologyTest {};
class UnnamedAdapterTest : public TopologyTest {};

TEST_F(UnnamedAdapterTest, WmiAddressesAnAdapterWithoutAFriendlyNameByItsDescription) {
  Start({{{.address = kAdapter1,
           .device_id = 0x0201,
           .network = true,
           .friendly_name = false,
           .guid = kGuid}}});
  auto adapter = std::make_unique<NAL_ADAPTER_STRUCTURE>();
  std::memset(adapter.get(), 0, sizeof(NAL_ADAPTER_STRUCTURE));
  ASSERT_EQ(
      NalGetDeviceLocationFromPciLocation(Packed(kAdapter1).Pci.Location, &adapter->DeviceLocation),
      NAL_SUCCESS);
  EXPECT_EQ(_NalWmiStopDriver(adapter.get()), NAL_SUCCESS);
  EXPECT_EQ(osl::testing::GetNetworkDriverState(kGuid).stops, 1);
  EXPECT_TRUE(osl::testing::GetNetworkDriverState(kGuid).stopped);
  // Only a stop value of 1 stops: 2 starts the driver again.
  EXPECT_EQ(_NalWmiStopStartDriver(adapter.get(), 2, 0), NAL_SUCCESS);
  EXPECT_EQ(osl::testing::GetNetworkDriverState(kGuid).starts, 1);
  EXPECT_FALSE(osl::testing::GetNetworkDriverState(kGuid).stopped);
}

TEST_F(DisabledAdapterTest, ADisabledDeviceIsRefused) {
  Start({{{.address = kAdapter1, .device_id = 0x0201, .network = true, .disabled = true}}});
  NAL_DEVICE_LOCATION location;
  ASSERT_EQ(NalGetDeviceLocationFromPciLocation(Packed(kAdapter1).Pci.Location, &location),
            NAL_SUCCESS);
  auto adapter = std::make_unique<NAL_ADAPTER_STRUCTURE>();
  std::memset(adapter.get(), 0, sizeof(NAL_ADAPTER_STRUCTURE));
  adapter->DeviceLocation = location;
  EXPECT_TRUE(_NalIsDeviceDisabledOs(adapter.get()));
  NAL_DEVICE device;
  NalGetDeviceInformation(location, &device);
  EXPECT_EQ(_NalInitializeAdapterOs(location, &device, adapter.get(), 0), NAL_MMAP_FAILED);
  EXPECT_EQ(adapter->OsDeviceDetails, nullptr);
}

}  // namespace
