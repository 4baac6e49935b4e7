// The network driver's OID routes and stop/start, the WMI calls that reach
// it, the sysfs listing, and device removal during a long driver call.
#include <gtest/gtest.h>

#include <dirent.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "osl/device.h"
#include "osl/errors.h"
#include "osl/handle.h"
#include "osl/hostpci.h"
#include "osl/netdrv.h"
#include "osl/settings.h"
#include "osl/testing.h"
#include "osl/wmi.h"
#include "sim/description.h"
#include "sim/models/cable.h"
#include "sim/pci.h"
#include "sim/test_device.h"

namespace {

using osl::testing::OidRoute;

// Every test starts with the minimal machine plus a two-function device at 00:05.x and works on
// the port of function 1. The machine belongs to sim::Machine after Install, so machine_ and port_
// are borrowed and must not be used once TearDown has replaced it.
class OslNetDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    osl::ClearSetting("MACHINE");
    osl::testing::ResetAll();
    auto m = sim::BuildMinimalMachine();
    sim::TestDeviceConfig two;
    two.functions = 2;
    m->AddModel(std::make_unique<sim::TestDevice>(sim::PciAddress{0, 0, 5, 0}, two));
    // The raw pointer has to be taken before the move, because m is empty afterwards.
    machine_ = m.get();
    sim::Machine::Install(std::move(m));
    // A cast to a reference throws when the port is of another type, so a wrong setup stops here
    // and not inside a test.
    port_ =
        &dynamic_cast<sim::SimpleNetworkPort&>(*machine_->DeviceAt({0, 0, 5, 1})->network_port());
    guid_ = port_->config().guid;
  }
  void TearDown() override { sim::Machine::Install(nullptr); }

  // Global-statistics query on the connection's device.
  bool Query(const std::string& device, uint32_t oid, void* out, uint32_t size) {
    // The device is opened again for every query, so a change to the port's configuration shows up
    // in the next open.
    osl::Handle h = osl::OpenDevice(device, osl::kAccessNone, osl::kShareRead);
    // The error of the failed open is left in place for the caller; the test that disables the
    // port expects kErrFileNotFound from here.
    if (h == osl::kInvalidHandle) return false;
    uint32_t returned = 0;
    bool ok = osl::DeviceControl(h, osl::kIoctlQueryGlobalStats, &oid, 4, out, size, &returned);
    // The error is saved before the handle is closed and put back after, so the caller sees the
    // result of the control call whatever CloseHandle does to it.
    uint32_t error = osl::LastError();
    osl::CloseHandle(h);
    osl::SetLastError(error);
    return ok;
  }
  std::string ControlDevice() {
    // The public device answers with the name of the private one. The buffer starts zeroed, so if
    // the query fails the expectation records it and the result is just the device prefix.
    char name[252] = {};
    EXPECT_TRUE(Query("\\\\.\\" + guid_, osl::kOidVendorControlDevice, name, sizeof name));
    return std::string("\\\\.\\") + name;
  }
  // The vendor request on the private control device.
  bool Vendor(uint32_t oid, uint32_t* answer) {
    // Finding the control device takes a global-statistics query first, so a failure injected on
    // that route also stops vendor requests made through this helper.
    osl::Handle h = osl::OpenDevice(ControlDevice(), osl::kAccessNone, osl::kShareRead);
    if (h == osl::kInvalidHandle) return false;
    // One 16-byte structure serves as input and output. The answer is copied out only on success,
    // so after a failure the caller's variable keeps its old value.
    osl::VendorOidRequest r{oid, 0, 0, 0};
    uint32_t returned = 0;
    bool ok = osl::DeviceControl(h, osl::kIoctlVendorRequest, &r, 16, &r, 16, &returned);
    uint32_t error = osl::LastError();
    osl::CloseHandle(h);
    if (ok) *answer = r.answer;
    osl::SetLastError(error);
    return ok;
  }

  sim::SimMachine* machine_ = nullptr;
  sim::SimpleNetworkPort* port_ = nullptr;
  std::string guid_;
};

TEST_F(OslNetDriverTest, StandardOidsAnswerThePortsState) {
  uint32_t v = 0;
  ASSERT_TRUE(Query("\\\\.\\" + guid_, osl::kOidGenMediaConnectStatus, &v, 4));
  EXPECT_EQ(v, 0u);
  ASSERT_TRUE(Query("\\\\.\\" + guid_, osl::kOidGenLinkSpeed, &v, 4));
  // Link speed is given in units of 100 bit/s: 1000 Mbit/s times 10000 is 10,000,000 units.
  EXPECT_EQ(v, 1000u * 10000);
  // Connect status counts the other way from a boolean: 0 means connected and 1 disconnected, so
  // taking the link down raises the value.
  port_->SetLink({false, 0, false});
  ASSERT_TRUE(Query("\\\\.\\" + guid_, osl::kOidGenMediaConnectStatus, &v, 4));
  EXPECT_EQ(v, 1u);

  uint8_t mac[6];
  // The current address is changed to a known value first, so that the permanent address read next
  // can be told apart from it.
  sim::MacAddress current = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  port_->SetCurrentMacAddress(current);
  ASSERT_TRUE(Query("\\\\.\\" + guid_, osl::kOid8023CurrentAddress, mac, 6));
  EXPECT_EQ(std::memcmp(mac, current.data(), 6), 0);
  ASSERT_TRUE(Query("\\\\.\\" + guid_, osl::kOid8023PermanentAddress, mac, 6));
  EXPECT_EQ(std::memcmp(mac, port_->PermanentMacAddress().data(), 6), 0);
  // A six-byte address does not fit in four bytes; the query must fail as a whole rather than hand
  // back part of the address.
  EXPECT_FALSE(Query("\\\\.\\" + guid_, osl::kOid8023PermanentAddress, mac, 4));
  EXPECT_EQ(osl::LastError(), osl::kErrInsufficientBuffer);
  EXPECT_FALSE(Query("\\\\.\\" + guid_, 0x12345678, &v, 4));
  EXPECT_EQ(osl::LastError(), osl::kErrNotSupported);
}

TEST_F(OslNetDriverTest, ConnectionIsReachedByIdAndByInterfacePathOnlyWhileServed) {
  auto* f = machine_->DeviceAt({0, 0, 5, 1});
  char path[200];
  // The IDs are read from PCI configuration space: vendor at 0, device at 2, subsystem vendor at
  // 0x2C, subsystem at 0x2E, revision at 8. SUBSYS puts the subsystem ID before its vendor, which
  // is why 0x2E is read before 0x2C.
  std::snprintf(path, sizeof path,
                "\\\\?\\pci#VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X#00:00:05.1#"
                "{AD498944-762F-11D0-8DCB-00C04FC3358C}",
                f->ConfigGet(0, 2), f->ConfigGet(2, 2), f->ConfigGet(0x2E, 2),
                f->ConfigGet(0x2C, 2), f->ConfigGet(8, 1));
  uint32_t v;
  // One connection answers under three names: its GUID, the interface path, and the interface path
  // with the GUID appended.
  for (std::string name : {"\\\\.\\" + guid_, std::string(path), std::string(path) + "\\" + guid_})
    EXPECT_TRUE(Query(name, osl::kOidGenMediaConnectStatus, &v, 4)) << name;
  port_->config().disabled = true;
  EXPECT_FALSE(Query("\\\\.\\" + guid_, osl::kOidGenMediaConnectStatus, &v, 4));
  EXPECT_EQ(osl::LastError(), osl::kErrFileNotFound);
  // The port is enabled again first, so that the missing driver is the sole reason for the next
  // failure.
  port_->config().disabled = false;
  port_->config().driver_bound = false;
  EXPECT_FALSE(Query(path, osl::kOidGenMediaConnectStatus, &v, 4));
}

TEST_F(OslNetDriverTest, VendorRouteStopsAndStartsTheDriver) {
  uint32_t v = 7;
  // The stop is no query: only the vendor request carries it.
  EXPECT_FALSE(Query("\\\\.\\" + guid_, osl::kOidVendorStop, &v, 4));
  EXPECT_EQ(osl::LastError(), osl::kErrNotSupported);
  ASSERT_TRUE(Vendor(osl::kOidVendorStop, &v));
  EXPECT_TRUE(osl::testing::GetNetworkDriverState(guid_).stopped);
  ASSERT_TRUE(Vendor(osl::kOidGenMediaConnectStatus, &v));
  EXPECT_EQ(v, 1u);  // the driver let the port go
  ASSERT_TRUE(Vendor(osl::kOidVendorStart, &v));
  auto st = osl::testing::GetNetworkDriverState(guid_);
  EXPECT_FALSE(st.stopped);
  // A count of one also shows that the stop sent as a plain query above never reached the driver.
  EXPECT_EQ(st.stops, 1);
  EXPECT_EQ(st.starts, 1);
  // The other port is untouched.
  EXPECT_EQ(osl::testing::GetNetworkDriverState(
                machine_->DeviceAt({0, 0, 5, 0})->network_port()->config().guid)
                .stops,
            0);
}

// The cable OIDs of a port with a copper cable answer from the cable; a
// port without one answers a healthy 3 m cable.
TEST_F(OslNetDriverTest, CableOidsAnswerThePortsCable) {
  const std::string dev = "\\\\.\\" + guid_;
  // Reads the five cable values in the order of the fields of A. A failed query is reported with
  // its index and leaves 0 in its slot.
  auto answers = [&] {
    std::array<uint32_t, 5> v{};
    const uint32_t oids[] = {osl::kOidVendorCableLength, osl::kOidVendorPolarity,
                             osl::kOidVendorPairSwapA, osl::kOidVendorPairSwapB,
                             osl::kOidVendorCableTest};
    for (size_t i = 0; i < v.size(); ++i) EXPECT_TRUE(Query(dev, oids[i], &v[i], 4)) << i;
    return v;
  };
  using A = std::array<uint32_t, 5>;  // length, polarity, A/B, C/D, 10/100 code
  EXPECT_EQ(answers(), (A{3, 0, 1, 1, 0}));

  // The port keeps a pointer to this local cable and reads through it, so the cable must outlive
  // its use by the port.
  sim::Cable cable("cable", sim::CableSpec::Healthy(42));
  port_->SetCable(&cable);
  // Pairs are numbered from 0, so fault index 0 is pair A and 2 is pair C. An open or short clears
  // the flag of the pair group it lies in, while a mismatch on B changes just the last code. The
  // fault on C leaves that code at 0, since 10/100 links run on pairs A and B alone. The length
  // stays 42 wherever the fault sits.
  const struct {
    const char* name;
    sim::CableSpec spec;
    A want;
  } cases[] = {
      {"healthy", sim::CableSpec::Healthy(42), {42, 0, 1, 1, 0}},
      {"open A", sim::CableSpec::Healthy(42).WithFault(0, sim::PairFault::kOpen, 12),
       {42, 0, 0, 1, 1}},
      {"short B", sim::CableSpec::Healthy(42).WithFault(1, sim::PairFault::kShort, 9),
       {42, 0, 0, 1, 2}},
      {"mismatch B", sim::CableSpec::Healthy(42).WithFault(1, sim::PairFault::kMismatch, 9),
       {42, 0, 1, 1, 3}},
      {"open C", sim::CableSpec::Healthy(42).WithFault(2, sim::PairFault::kOpen, 12),
       {42, 0, 1, 0, 0}},
      {"150 m", sim::CableSpec::Healthy(150), {150, 0, 1, 1, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The port already points at this object, so a new specification takes effect without another
    // SetCable.
    cable.Set(c.spec);
    EXPECT_EQ(answers(), c.want);
  }
  sim::CableSpec crossed = sim::CableSpec::Healthy(42);
  // Index 1 and index 2 trade places, so one pair of A/B and one of C/D land in the wrong group.
  // Both swap flags therefore drop to 0, and the reversed pair 3 sets the polarity value to 1.
  crossed.wiring = {0, 2, 1, 3};
  crossed.pairs[3].polarity_reversed = true;
  cable.Set(crossed);
  EXPECT_EQ(answers(), (A{42, 1, 0, 0, 4}));

  // Without link the length reads 0.
  port_->SetLink({false, 0, false});
  // A start value other than 0 proves that the query wrote the answer and did not merely leave the
  // variable alone.
  uint32_t v = 7;
  ASSERT_TRUE(Query(dev, osl::kOidVendorCableLength, &v, 4));
  EXPECT_EQ(v, 0u);
  // The cable is destroyed at the end of this function but the machine lives until TearDown, so
  // the port has to let go of the pointer here.
  port_->SetCable(nullptr);
}

TEST_F(OslNetDriverTest, InjectedFailuresAndAnswersByRoute) {
  uint32_t v = 0;
  // The last argument limits the failure to one query, so the same query succeeds right after.
  osl::testing::FailNetworkOid(guid_, osl::kOidGenMediaConnectStatus, OidRoute::kGlobalStats, 31,
                               1);
  EXPECT_FALSE(Query("\\\\.\\" + guid_, osl::kOidGenMediaConnectStatus, &v, 4));
  EXPECT_EQ(osl::LastError(), 31u);
  EXPECT_TRUE(Query("\\\\.\\" + guid_, osl::kOidGenMediaConnectStatus, &v, 4));  // once only

  // Every global-statistics query fails; the vendor route still answers.
  osl::testing::FailNetworkOid("", 0, OidRoute::kGlobalStats, 31);
  EXPECT_FALSE(Query("\\\\.\\" + guid_, osl::kOidVendorCableLength, &v, 4));
  // The standing failure has to be cleared before Vendor is used, because Vendor asks for the
  // control device's name by a global-statistics query.
  osl::testing::ResetAll();
  osl::testing::SetNetworkOidAnswer(guid_, osl::kOidVendorCableTest, 3);
  ASSERT_TRUE(Vendor(osl::kOidVendorCableTest, &v));
  EXPECT_EQ(v, 3u);
  // A stop that fails must leave the driver running, not half stopped, so the state is checked as
  // well as the result.
  osl::testing::FailNetworkOid(guid_, osl::kOidVendorStop, OidRoute::kVendorRequest, 31);
  EXPECT_FALSE(Vendor(osl::kOidVendorStop, &v));
  EXPECT_FALSE(osl::testing::GetNetworkDriverState(guid_).stopped);
}

// ---- WMI ----

struct WmiCall {
  // Objects of one call in the order they are obtained; 0 marks one that has not been reached yet.
  osl::WmiObject locator = 0, services = 0, cls = 0, def = 0, in = 0, out = 0;
  // Runs on every way out of Call, including the early returns, and releases in the reverse order,
  // so an object goes before the one it came from.
  ~WmiCall() {
    for (auto o : {out, in, def, cls, services, locator}) osl::WmiRelease(o);
  }
};

// Walks through the whole WMI sequence, from locator to method call, and returns the first nonzero
// result. Tests can thus tell from the result which kind of refusal they met. COM must already be
// initialised on the calling thread.
osl::ComResult Call(const std::wstring& cls, const std::wstring& method,
                    const std::wstring& instance, const wchar_t* type = L"1") {
  WmiCall c;
  osl::ComResult r;
  if ((r = osl::WmiCreateLocator(&c.locator))) return r;
  if ((r = osl::WmiConnectServer(c.locator, L"root\\wmi", &c.services))) return r;
  if ((r = osl::WmiSetProxyBlanket(c.services))) return r;
  if ((r = osl::WmiGetClass(c.services, cls, &c.cls))) return r;
  if ((r = osl::WmiGetMethod(c.cls, method, &c.def))) return r;
  if ((r = osl::WmiSpawnInstance(c.def, &c.in))) return r;
  // Numbers are passed as text together with their CIM type, so the L"1" here stands for the
  // 32-bit value 1.
  if ((r = osl::WmiPut(c.in, L"Type", type, osl::kCimUint32))) return r;
  if ((r = osl::WmiPut(c.in, L"Version", L"1", osl::kCimUint32))) return r;
  if ((r = osl::WmiPut(c.in, L"Size", L"4", osl::kCimUint32))) return r;
  // The object path names the instance by its key, for example
  // VelmLan_AdapterStop.InstanceName="<adapter name>". The friendly name must match for the call
  // to reach a driver.
  return osl::WmiExecMethod(c.services, cls + L".InstanceName=\"" + instance + L"\"", method, c.in,
                            &c.out);
}

TEST_F(OslNetDriverTest, WmiStopAndStartReachTheDriverOfTheNamedInstance) {
  ASSERT_EQ(osl::ComInitialize(osl::kComApartmentThreaded), osl::kSOk);
  EXPECT_EQ(osl::ComInitializeSecurity(), osl::kSOk);
  // Process-wide security can be set once, so a second attempt is refused as too late.
  EXPECT_EQ(osl::ComInitializeSecurity(), osl::kRpcTooLate);
  // Friendly names of the two ports of one model: "<desc>" and "<desc> #2".
  auto* f = machine_->DeviceAt({0, 0, 5, 1});
  wchar_t name[64];
  // This name, ending in #3, is the one that leads to the port at 00:05.1, as the driver state
  // checked after the call confirms.
  std::swprintf(name, 64, L"Velmar Network Adapter %04X #3", f->ConfigGet(2, 2));
  EXPECT_EQ(Call(L"VelmLan_AdapterStop", L"WmiAdapterStop", name), osl::kSOk);
  EXPECT_TRUE(osl::testing::GetNetworkDriverState(guid_).stopped);
  EXPECT_EQ(Call(L"VelmLan_AdapterStart", L"WmiAdapterStart", name), osl::kSOk);
  EXPECT_FALSE(osl::testing::GetNetworkDriverState(guid_).stopped);

  EXPECT_EQ(Call(L"VelmLan_AdapterStop", L"WmiAdapterStop", L"No Such Adapter"),
            osl::kWbemNotFound);
  EXPECT_EQ(Call(L"VelmLan_AdapterStop", L"WmiAdapterStart", name), osl::kWbemNotFound);
  EXPECT_EQ(Call(L"VelmLan_AdapterStop", L"WmiAdapterStop", name, L"2"),
            osl::kWbemInvalidParameter);
  EXPECT_EQ(Call(L"VelmLan_Other", L"WmiAdapterStop", name), osl::kWbemNotFound);
  // The four refused calls above, with a wrong instance, method, type or class, must not have
  // touched the driver, so the count is still that of the first stop.
  EXPECT_EQ(osl::testing::GetNetworkDriverState(guid_).stops, 1);
  osl::ComUninitialize();
}

TEST_F(OslNetDriverTest, WmiInjectedFailuresAndThreadInitialisation) {
  EXPECT_EQ(Call(L"VelmLan_AdapterStop", L"WmiAdapterStop", L"x"), osl::kENotInitialized);
  ASSERT_EQ(osl::ComInitialize(osl::kComApartmentThreaded), osl::kSOk);
  // Repeating the same mode succeeds with kSFalse and needs its own ComUninitialize. The refused
  // change of mode does not, so the call below balances this one and the thread stays initialised
  // for the rest of the test.
  EXPECT_EQ(osl::ComInitialize(osl::kComApartmentThreaded), osl::kSFalse);
  EXPECT_EQ(osl::ComInitialize(osl::kComMultiThreaded), osl::kRpcChangedMode);
  osl::ComUninitialize();
  using osl::testing::WmiStep;
  const struct {
    WmiStep step;
  } steps[] = {{WmiStep::kCreateLocator}, {WmiStep::kConnectServer}, {WmiStep::kSetProxyBlanket},
               {WmiStep::kGetClass},      {WmiStep::kGetMethod},     {WmiStep::kSpawnInstance},
               {WmiStep::kPut},           {WmiStep::kExecMethod}};
  auto* f = machine_->DeviceAt({0, 0, 5, 1});
  wchar_t name[64];
  std::swprintf(name, 64, L"Velmar Network Adapter %04X #3", f->ConfigGet(2, 2));
  for (const auto& s : steps) {
    // The failure is used up by the Call that meets it, which is why the plain Call after the loop
    // succeeds. For kPut that is the first of the three properties.
    osl::testing::FailWmiStep(s.step, osl::kWbemFailed);
    EXPECT_EQ(Call(L"VelmLan_AdapterStop", L"WmiAdapterStop", name), osl::kWbemFailed);
  }
  // Even a failure in the last step, the method call itself, must come before the driver is
  // stopped.
  EXPECT_EQ(osl::testing::GetNetworkDriverState(guid_).stops, 0);
  EXPECT_EQ(Call(L"VelmLan_AdapterStop", L"WmiAdapterStop", name), osl::kSOk);
  osl::testing::FailWmiStep(WmiStep::kInitializeSecurity, 0x80070005);
  EXPECT_EQ(osl::ComInitializeSecurity(), 0x80070005u);
  osl::ComUninitialize();
}

// ---- The sysfs listing ----

TEST(HostPciTest, ListingMatchesSysfs) {
  const std::string root = "/sys/bus/pci/devices";
  std::set<std::string> entries;
  // Where the directory does not exist the set stays empty, and the listing is then expected to be
  // empty too.
  if (DIR* dir = opendir(root.c_str())) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') entries.insert(e->d_name);
    closedir(dir);
  }
  auto functions = osl::ListHostPciFunctions(root);
  std::set<std::string> listed;
  for (const auto& f : functions) {
    char name[32];
    // Sysfs names a function as domain:bus:device.function in hexadecimal, for example
    // 0000:00:1c.0, so the numbers are put back into that form for the comparison.
    std::snprintf(name, sizeof name, "%04x:%02x:%02x.%x", f.domain, f.bus, f.device, f.function);
    listed.insert(name);
    uint32_t vendor = 0;
    if (FILE* in = std::fopen((root + "/" + name + "/vendor").c_str(), "r")) {
      // The %x conversion accepts the 0x prefix that sysfs writes in front of the value.
      EXPECT_EQ(std::fscanf(in, "%x", &vendor), 1);
      std::fclose(in);
    }
    EXPECT_EQ(f.vendor_id, vendor) << name;
  }
  // Comparing whole sets catches functions that are missing as well as ones that were made up.
  EXPECT_EQ(listed, entries);
  EXPECT_TRUE(osl::ListHostPciFunctions("/nonexistent").empty());
}

// The network interfaces of each function, from a tree laid out as sysfs
// lays out /sys/bus/pci/devices: an interface in the function's net/
// folder or in that of a child device (virtio), but not those of the
// functions nested in a bridge's folder or of a virtual function linked
// from its physical function.
TEST(HostPciTest, FunctionsCarryTheirOwnNetworkInterfaces) {
  namespace fs = std::filesystem;
  // The process ID keeps test runs at the same time apart; the removal below clears what an
  // earlier run with the same ID may have left.
  const fs::path root = fs::temp_directory_path() / ("hostpci_" + std::to_string(getpid()));
  fs::remove_all(root);
  auto dir = [&](const std::string& path) { fs::create_directories(root / path); };
  dir("0000:00:03.0/virtio2/net/eth0");
  dir("0000:00:19.0/net/enp0s25");
  // A child folder with no net/ inside must add nothing to the function's interfaces.
  dir("0000:00:19.0/power");
  dir("0000:00:1c.0/0000:02:00.0/net/eth1");  // behind the bridge
  // A relative link target counts from the folder holding the link, here root. The function behind
  // the bridge is thus listed under its own address, and eth1 belongs to it and not to
  // 0000:00:1c.0.
  fs::create_directory_symlink("0000:00:1c.0/0000:02:00.0", root / "0000:02:00.0");
  dir("0000:03:00.0/net/p1p1");
  dir("0000:03:10.0/net/eth9");  // its virtual function
  // This link lies one level deeper, so its target needs the leading ../ to get back to root.
  fs::create_directory_symlink("../0000:03:10.0", root / "0000:03:00.0/virtfn0");
  dir("0000:04:00.0");

  std::map<std::string, std::vector<std::string>> found;
  // Functions without an interface must still be listed, so they appear in the expected map with
  // an empty vector.
  for (const osl::HostPciFunction& f : osl::ListHostPciFunctions(root.string())) {
    char name[32];
    std::snprintf(name, sizeof name, "%04x:%02x:%02x.%x", f.domain, f.bus, f.device, f.function);
    found[name] = f.net_interfaces;
  }
  EXPECT_EQ(found, (std::map<std::string, std::vector<std::string>>{
                       {"0000:00:03.0", {"eth0"}},
                       {"0000:00:19.0", {"enp0s25"}},
                       {"0000:00:1c.0", {}},
                       {"0000:02:00.0", {"eth1"}},
                       {"0000:03:00.0", {"p1p1"}},
                       {"0000:03:10.0", {"eth9"}},
                       {"0000:04:00.0", {}},
                   }));
  // The setting moves the root the host machine is read from.
  osl::SetSetting("SYSFS", "/nonexistent");
  EXPECT_EQ(osl::HostPciRoot(), "/nonexistent/bus/pci/devices");
  EXPECT_TRUE(osl::ListHostPciFunctions().empty());
  // Settings outlast the test, so the root is put back for whatever runs later in this process.
  osl::ClearSetting("SYSFS");
  EXPECT_EQ(osl::HostPciRoot(), "/sys/bus/pci/devices");
  fs::remove_all(root);
}

}  // namespace
