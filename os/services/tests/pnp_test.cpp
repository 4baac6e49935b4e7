// The device registry, device setup and configuration-manager answers
// generated from the simulated machine.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "osl/devsetup.h"
#include "osl/errors.h"
#include "osl/hostpci.h"
#include "osl/registry.h"
#include "osl/settings.h"
#include "osl/testing.h"
#include "sim/description.h"
#include "sim/pci.h"
#include "sim/test_device.h"

namespace {

using osl::RegRoot;

// Ends in a backslash so that an instance ID can be appended directly.
constexpr char kEnumPci[] = "System\\CurrentControlSet\\Enum\\PCI\\";

// One decoded entry. For type 2, an interrupt, start holds the level and the last field the
// vector; for other types they are the start address and the length.
struct Resource {
  uint8_t type;
  uint64_t start;
  uint32_t length_or_vector;
};

// Decodes a resource list as the documented layout has it.
std::vector<Resource> DecodeResourceList(const std::vector<uint8_t>& b, uint32_t* bus) {
  // Reads n bytes as a little-endian number, starting from the highest byte: 34 12 gives 0x12,
  // then 0x12 << 8 | 0x34 = 0x1234. The checked at() throws if the data ends too early.
  auto get = [&b](size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
  };
  std::vector<Resource> out;
  // The header takes 20 bytes: the number of lists at 0, the bus type at 4, the bus number at 8
  // and the number of entries at 16.
  EXPECT_EQ(get(0, 4), 1u);
  EXPECT_EQ(get(4, 4), 5u);  // PCI
  *bus = static_cast<uint32_t>(get(8, 4));
  uint64_t count = get(16, 4);
  // Each entry is 16 bytes, so three resources make 20 + 48 = 68 bytes.
  EXPECT_EQ(b.size(), 20 + 16 * count);
  for (size_t i = 0, at = 20; i < count; i++, at += 16) {
    // An entry starts with its type byte, and its data begins at offset 4. An interrupt has two
    // 4-byte fields there, while memory and ports have an 8-byte start, which moves the length to
    // offset 12.
    uint8_t type = b[at];
    if (type == 2)
      out.push_back({type, get(at + 4, 4), static_cast<uint32_t>(get(at + 8, 4))});
    else
      out.push_back({type, get(at + 4, 8), static_cast<uint32_t>(get(at + 12, 4))});
  }
  return out;
}

// Builds the registry's name for a function: its IDs, a backslash and its address, such as
// VEN_...&SUBSYS_1234ABCD&REV_..\00:00:05.1. Bridges, with a nonzero header type, keep other
// registers at 0x2C and 0x2E, so their subsystem fields are written as 0.
std::string InstanceId(sim::PciDevice& f) {
  char buf[128];
  auto a = f.Address();
  std::snprintf(buf, sizeof buf, "VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\%02X:%02X:%02X.%X",
                f.ConfigGet(0, 2), f.ConfigGet(2, 2), f.header_type() ? 0 : f.ConfigGet(0x2E, 2),
                f.header_type() ? 0 : f.ConfigGet(0x2C, 2), f.ConfigGet(8, 1), a.segment, a.bus,
                a.device, a.function);
  return buf;
}

// Opens the key anew for each read, so the answer reflects the machine as it is now. A missing key
// and a missing value both give false; a test that must tell them apart has to open the key
// itself.
bool ReadValue(const std::string& path, const std::string& name, osl::RegValue* v) {
  osl::RegKeyHandle key;
  if (osl::RegOpenKey(RegRoot::kLocalMachine, path, osl::kRegRead, &key) != osl::kErrSuccess)
    return false;
  bool ok = osl::RegQueryValue(key, name, v) == osl::kErrSuccess;
  osl::RegCloseKey(key);
  return ok;
}

// Takes the bytes as stored. The tests compare the result with plain strings, so the data must not
// carry a terminating zero.
std::string Text(const osl::RegValue& v) {
  return std::string(v.data.begin(), v.data.end());
}

// SetUp drops settings, injected states and registry keys left by an earlier test, but installs no
// machine. Tests that need known devices call InstallSeveral; the others run on whatever
// Machine::Current() provides.
class PnpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    osl::ClearSetting("MACHINE");
    osl::testing::ResetAll();
    osl::RegLoadText("");
  }
  void TearDown() override { sim::Machine::Install(nullptr); }

  // A machine of the minimal layout plus a two-function test device at
  // 00:05.x and a single one at 03:00.0.
  sim::SimMachine& InstallSeveral() {
    auto m = sim::BuildMinimalMachine();
    sim::TestDeviceConfig two;
    two.functions = 2;
    // Distinct subsystem values make the order visible in the ID, where they must appear as
    // SUBSYS_1234ABCD, subsystem first and vendor second.
    two.header.subsystem_vendor_id = 0xABCD;
    two.header.subsystem_id = 0x1234;
    m->AddModel(std::make_unique<sim::TestDevice>(sim::PciAddress{0, 0, 5, 0}, two));
    m->AddModel(std::make_unique<sim::TestDevice>(sim::PciAddress{0, 3, 0, 0}));
    // Moving the unique_ptr hands over ownership without moving the machine itself, so the
    // reference stays good until another machine is installed.
    sim::SimMachine& ref = *m;
    sim::Machine::Install(std::move(m));
    return ref;
  }

  // Returns the functions in the machine's own order, which the device-set tests expect
  // SetupEnumDeviceInfo to follow. The pointers are borrowed from the installed machine.
  std::vector<sim::PciDevice*> Functions() {
    std::vector<sim::PciDevice*> out;
    for (auto* f : sim::Machine::Current().PciFunctions())
      out.push_back(dynamic_cast<sim::PciDevice*>(f));
    return out;
  }
};

TEST_F(PnpTest, EveryFunctionHasItsEnumKeyWithIdsLocationAndResources) {
  // The first round uses the default machine and the second the larger one, so the checks do not
  // depend on one layout.
  for (bool several : {false, true}) {
    if (several) InstallSeveral();
    for (sim::PciDevice* f : Functions()) {
      SCOPED_TRACE(sim::FormatPciAddress(f->Address()));
      const std::string key = kEnumPci + InstanceId(*f);
      osl::RegValue v;
      ASSERT_TRUE(ReadValue(key, "LocationInformation", &v));
      char location[96];
      std::snprintf(location, sizeof location, "PCI bus %u, device %u, function %u",
                    f->Address().bus, f->Address().device, f->Address().function);
      EXPECT_EQ(Text(v), location);
      ASSERT_TRUE(ReadValue(key, "CompatibleIDs", &v));
      EXPECT_EQ(v.type, osl::kRegMultiString);
      char cc[16];
      // The register at 8 holds the revision in its low byte and class and subclass in its top
      // half: 0x02000001 >> 16 is 0x0200, which gives CC_0200.
      std::snprintf(cc, sizeof cc, "CC_%04X", f->ConfigGet(8, 4) >> 16);
      // The value is a list of several strings, so the class entry is searched for and not
      // compared with the whole.
      EXPECT_NE(Text(v).find(cc), std::string::npos) << Text(v);

      // The boot configuration lists the decoding BARs and the interrupt.
      ASSERT_TRUE(ReadValue(key + "\\LogConf", "BootConfig", &v));
      EXPECT_EQ(v.type, osl::kRegResourceList);
      uint32_t bus = 0;
      auto resources = DecodeResourceList(v.data, &bus);
      EXPECT_EQ(bus, f->Address().bus);
      std::vector<uint64_t> bars;
      // A bridge header has two base address registers and a normal one six. Those that are unused
      // or have no address are left out, as the boot configuration must leave them out too.
      for (int i = 0; i < (f->header_type() ? 2 : 6); i++)
        if (f->bar_spec(i).kind != sim::BarKind::kNone && f->BarAddress(i))
          bars.push_back(f->BarAddress(i));
      std::vector<uint64_t> listed;
      bool interrupt = false;
      for (const Resource& r : resources) {
        if (r.type == 2) {
          interrupt = true;
          // Offset 0x3C is the interrupt line register, which supplies the vector in the list.
          EXPECT_EQ(r.length_or_vector, f->ConfigGet(0x3C, 1));
        } else {
          listed.push_back(r.start);
        }
      }
      // Vectors are compared, so the order of the registers counts as well as their addresses.
      EXPECT_EQ(listed, bars);
      // Offset 0x3D is the interrupt pin, where 0 means that the function uses no interrupt. The
      // list must then have no interrupt entry.
      EXPECT_EQ(interrupt, f->ConfigGet(0x3D, 1) != 0);
    }
  }
}

TEST_F(PnpTest, MultiFunctionDeviceInstanceIdsAndAllocatedResources) {
  sim::SimMachine& m = InstallSeveral();
  sim::PciDevice* f1 = m.DeviceAt({0, 0, 5, 1});
  ASSERT_NE(f1, nullptr);
  const std::string key = kEnumPci + InstanceId(*f1);
  EXPECT_NE(key.find("SUBSYS_1234ABCD"), std::string::npos);
  EXPECT_NE(key.find("\\00:00:05.1"), std::string::npos);
  osl::RegValue alloc, boot;
  ASSERT_TRUE(ReadValue(key + "\\Control", "AllocConfig", &alloc));
  ASSERT_TRUE(ReadValue(key + "\\LogConf", "BootConfig", &boot));
  // While the device runs, the resources it was given are the ones the firmware set up, so both
  // lists must agree byte for byte.
  EXPECT_EQ(alloc.data, boot.data);
  uint32_t bus;
  auto resources = DecodeResourceList(alloc.data, &bus);
  ASSERT_FALSE(resources.empty());
  EXPECT_EQ(resources[0].type, 3);  // memory
  // The first entry must describe base address register 0, with both its address and its full
  // size.
  EXPECT_EQ(resources[0].start, f1->BarAddress(0));
  EXPECT_EQ(resources[0].length_or_vector, f1->bar_spec(0).size);
}

TEST_F(PnpTest, ResourceMapHasEqualRawAndTranslatedListsPerRunningDevice) {
  InstallSeveral();
  osl::RegKeyHandle map;
  ASSERT_EQ(osl::RegOpenKey(RegRoot::kLocalMachine,
                            "Hardware\\Resourcemap\\PnP Manager\\PnpManager", osl::kRegRead, &map),
            osl::kErrSuccess);
  // A set drops duplicates, so its size falls below the number of .Raw values if two functions
  // were given the same list.
  std::set<std::vector<uint8_t>> lists;
  std::string name;
  uint32_t raws = 0;
  for (uint32_t i = 0; osl::RegEnumValue(map, i, &name) == osl::kErrSuccess; i++) {
    // The length test comes before substr because size() - 4 would wrap around for a shorter name.
    if (name.find("NTPNP") == std::string::npos || name.size() < 4 ||
        name.substr(name.size() - 4) != ".Raw")
      continue;
    raws++;
    // Cutting at the last dot gives the common part of the two names, to which .Raw and
    // .Translated are added. A .Raw value without its partner fails the query below.
    std::string base = name.substr(0, name.rfind('.'));
    osl::RegValue raw, translated;
    ASSERT_EQ(osl::RegQueryValue(map, base + ".Raw", &raw), osl::kErrSuccess);
    ASSERT_EQ(osl::RegQueryValue(map, base + ".Translated", &translated), osl::kErrSuccess);
    EXPECT_EQ(raw.data, translated.data);
    lists.insert(raw.data);
  }
  osl::RegCloseKey(map);
  EXPECT_EQ(raws, Functions().size());  // every function runs here
  EXPECT_EQ(lists.size(), raws);        // one list per function
}

TEST_F(PnpTest, RegistryFollowsTheMachineAndRefusesWrites) {
  sim::SimMachine& m = InstallSeveral();
  sim::PciDevice* f = m.DeviceAt({0, 3, 0, 0});
  const std::string key = kEnumPci + InstanceId(*f);
  osl::RegKeyHandle h;
  // Opening with full access is allowed even though the key cannot be written; the refusal comes
  // with each write. The handle is kept open across the changes below to show that it still works
  // afterwards.
  ASSERT_EQ(osl::RegOpenKey(RegRoot::kLocalMachine, key, osl::kRegAll, &h), osl::kErrSuccess);
  osl::RegValue v;
  EXPECT_EQ(osl::RegQueryValue(h, "Driver", &v), osl::kErrSuccess);

  // Disabled in the OS: no allocated configuration any more.
  f->network_port()->config().disabled = true;
  EXPECT_FALSE(ReadValue(key + "\\Control", "AllocConfig", &v));
  EXPECT_TRUE(ReadValue(key + "\\LogConf", "BootConfig", &v));
  EXPECT_TRUE(ReadValue(key, "ConfigFlags", &v));
  // The flags are stored with the low byte first, so the disabled bit, value 1, is found in byte
  // 0.
  EXPECT_EQ(v.data[0], 1);

  // Writes under the device registry are refused; the handle stays usable.
  EXPECT_EQ(osl::RegSetValue(h, "Driver", osl::RegStringValue("x")), osl::kErrAccessDenied);
  EXPECT_EQ(osl::RegDeleteValue(h, "Driver"), osl::kErrAccessDenied);
  EXPECT_EQ(osl::RegDeleteKey(RegRoot::kLocalMachine, key), osl::kErrAccessDenied);
  // Removing a key above the device registry would take the device keys along, so this is refused
  // as well.
  EXPECT_EQ(osl::RegDeleteKey(RegRoot::kLocalMachine, "System"), osl::kErrAccessDenied);
  osl::RegKeyHandle created;
  EXPECT_EQ(osl::RegCreateKey(RegRoot::kLocalMachine, key + "\\New", osl::kRegAll, &created),
            osl::kErrAccessDenied);
  EXPECT_EQ(osl::RegQueryValue(h, "Driver", &v), osl::kErrSuccess);
  osl::RegCloseKey(h);

  // A function that powers off leaves the tree.
  f->PowerOff();
  EXPECT_FALSE(ReadValue(key, "LocationInformation", &v));
}

// The device keys are built again only when the machine changed; a
// registry loaded afresh (its tree cleared) still answers them, and a
// machine change after it still shows.
TEST_F(PnpTest, ReloadedRegistryStillAnswersTheDeviceKeys) {
  sim::SimMachine& m = InstallSeveral();
  sim::PciDevice* f = m.DeviceAt({0, 3, 0, 0});
  const std::string key = kEnumPci + InstanceId(*f);
  osl::RegValue v;
  // This first read makes the registry build the device keys. Without it the reload below would
  // have nothing to clear and the test would prove little.
  ASSERT_TRUE(ReadValue(key, "ConfigFlags", &v));
  EXPECT_EQ(v.data[0], 0);
  osl::RegLoadText("");
  ASSERT_TRUE(ReadValue(key, "ConfigFlags", &v)) << "generated again after the reload";
  EXPECT_EQ(v.data[0], 0);
  // The change comes after the reload, to show that rebuilding the keys did not stop the registry
  // from following the machine.
  f->network_port()->config().disabled = true;
  ASSERT_TRUE(ReadValue(key, "ConfigFlags", &v));
  EXPECT_EQ(v.data[0], 1);
}

TEST_F(PnpTest, OwnKeysBesideTheDeviceRegistryAreSavedWithoutIt) {
  osl::RegValue v;
  // Reading a device value makes sure the generated keys exist before the text is saved; otherwise
  // their absence from it would mean nothing.
  ASSERT_TRUE(ReadValue(std::string(kEnumPci) + InstanceId(*Functions()[0]), "DeviceDesc", &v));
  // The device registry and the keys that only hold it are not saved.
  EXPECT_EQ(osl::RegSaveText().find("[HKEY"), std::string::npos) << osl::RegSaveText();

  osl::RegKeyHandle h;
  // The new key shares its parents System and CurrentControlSet with the generated Enum tree, so
  // saving has to separate the two below common parents.
  ASSERT_EQ(osl::RegCreateKey(RegRoot::kLocalMachine, "System\\CurrentControlSet\\Services\\X",
                              osl::kRegAll, &h),
            osl::kErrSuccess);
  EXPECT_EQ(osl::RegSetValue(h, "Start", osl::RegDwordValue(3)), osl::kErrSuccess);
  osl::RegCloseKey(h);
  std::string text = osl::RegSaveText();
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\X]"),
            std::string::npos);
  EXPECT_EQ(text.find("Enum"), std::string::npos) << text;
  EXPECT_EQ(text.find("Resourcemap"), std::string::npos) << text;
  // A parent that holds no values of its own gets no section; the path of the saved key already
  // implies it.
  EXPECT_EQ(text.find("[HKEY_LOCAL_MACHINE\\System]"), std::string::npos) << text;
  // Loading the text again keeps the own key and regenerates the rest.
  osl::RegLoadText(text);
  EXPECT_TRUE(ReadValue("System\\CurrentControlSet\\Services\\X", "Start", &v));
  EXPECT_TRUE(ReadValue(std::string(kEnumPci) + InstanceId(*Functions()[0]), "DeviceDesc", &v));
}

TEST_F(PnpTest, NetworkClassAndConnectionKeysFromThePortsConfig) {
  sim::SimMachine& m = InstallSeveral();
  sim::PciDevice* f = m.DeviceAt({0, 0, 5, 1});
  // This is a reference to the live configuration, so the GUID and name can still be used after
  // driver_bound is changed below.
  const sim::NetworkConfig& c = f->network_port()->config();
  osl::RegValue v;
  ASSERT_TRUE(ReadValue(kEnumPci + InstanceId(*f), "Driver", &v));
  const std::string driver = Text(v);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The Driver value begins with the class GUID and is used below as a path under Control\Class.
  EXPECT_EQ(driver.rfind(osl::kNetAdapterClassGuid, 0), 0u) << driver;
  ASSERT_TRUE(
      ReadValue("System\\CurrentControlSet\\Control\\Class\\" + driver, "NetCfgInstanceId", &v));
  EXPECT_EQ(Text(v), c.guid);
  ASSERT_TRUE(ReadValue(std::string("System\\CurrentControlSet\\Control\\Network\\") +
                            osl::kNetAdapterClassGuid + "\\" + c.guid + "\\Connection",
                        "Name", &v));
  EXPECT_EQ(Text(v), c.connection_name);

  // The interface's symbolic link, where the adapter library looks for it.
  std::string modified = InstanceId(*f);
  // The one backslash in the instance ID, between revision and address, becomes #, so
  // ...&REV_01\00:00:05.1 turns into ...&REV_01#00:00:05.1.
  modified[modified.find('\\')] = '#';
  ASSERT_TRUE(ReadValue(std::string("System\\CurrentControlSet\\Control\\DeviceClasses\\") +
                            osl::kNetLanInterfaceGuid + "\\##?#PCI#" + modified + "#" +
                            osl::kNetLanInterfaceGuid + "\\#" + c.guid,
                        "SymbolicLink", &v));
  EXPECT_EQ(Text(v), "\\\\?\\PCI#" + modified + "#" + osl::kNetLanInterfaceGuid + "\\" + c.guid);

  // Without a driver: no driver key and no connection.
  f->network_port()->config().driver_bound = false;
  EXPECT_FALSE(ReadValue(kEnumPci + InstanceId(*f), "Driver", &v));
  EXPECT_FALSE(ReadValue(std::string("System\\CurrentControlSet\\Control\\Network\\") +
                             osl::kNetAdapterClassGuid + "\\" + c.guid + "\\Connection",
                         "Name", &v));
}

// ---- Device setup and the configuration manager ----

std::vector<std::string> InstanceIds(osl::DevInfoSet set) {
  std::vector<std::string> ids;
  osl::DevInfoData data;
  // The caller must fill in the size before enumerating; without it the call fails with
  // kErrInvalidUserBuffer.
  data.size = osl::kDevInfoDataSize;
  for (uint32_t i = 0; osl::SetupEnumDeviceInfo(set, i, &data); i++) {
    std::string id;
    EXPECT_TRUE(osl::SetupGetDeviceInstanceId(set, data, 256, &id));
    ids.push_back(id);
  }
  // The loop ends on any failure, so the error is checked to make sure that the end of the set was
  // reached and nothing else went wrong. It has to be read before another call can change it.
  EXPECT_EQ(osl::LastError(), osl::kErrNoMoreItems);
  return ids;
}

TEST_F(PnpTest, PresentPciDevicesAreTheMachinesFunctions) {
  InstallSeveral();
  osl::DevInfoSet set = osl::SetupGetClassDevs("", "PCI", osl::kDigcPresent | osl::kDigcAllClasses);
  ASSERT_NE(set, osl::kInvalidDevInfoSet);
  std::vector<std::string> expected;
  // The list is compared as a vector, so the set must hold the functions in the machine's order
  // and none twice.
  for (sim::PciDevice* f : Functions()) expected.push_back("PCI\\" + InstanceId(*f));
  EXPECT_EQ(InstanceIds(set), expected);

  osl::DevInfoData data;
  EXPECT_FALSE(osl::SetupEnumDeviceInfo(set, 0, &data));  // size not set
  EXPECT_EQ(osl::LastError(), osl::kErrInvalidUserBuffer);
  data.size = osl::kDevInfoDataSize;
  ASSERT_TRUE(osl::SetupEnumDeviceInfo(set, 0, &data));
  std::string id;
  uint32_t required = 0;
  EXPECT_FALSE(osl::SetupGetDeviceInstanceId(set, data, 10, &id, &required));
  EXPECT_EQ(osl::LastError(), osl::kErrInsufficientBuffer);
  // The needed length counts the terminating zero, hence one more than the characters of the ID.
  EXPECT_EQ(required, expected[0].size() + 1);

  osl::RegValue v;
  ASSERT_TRUE(
      osl::SetupGetDeviceRegistryProperty(set, data, osl::kSpdrpLocationInformation, 256, &v));
  EXPECT_EQ(Text(v), "PCI bus 0, device 2, function 0");
  EXPECT_TRUE(osl::SetupDestroyDeviceInfoList(set));
  // The first call ended the handle's life, so destroying the same set again must be refused.
  EXPECT_FALSE(osl::SetupDestroyDeviceInfoList(set));
  EXPECT_EQ(osl::SetupGetClassDevs("", "USB", osl::kDigcAllClasses), osl::kInvalidDevInfoSet);
}

TEST_F(PnpTest, LanInterfaceSetNamesAndDisabledNodeStatus) {
  sim::SimMachine& m = InstallSeveral();
  sim::PciDevice* f = m.DeviceAt({0, 0, 5, 0});
  // Three states are prepared side by side: the function at 00:05.0 is disabled, the one at
  // 03:00.0 has no driver, and the remaining ports run.
  f->network_port()->config().disabled = true;
  m.DeviceAt({0, 3, 0, 0})->network_port()->config().driver_bound = false;

  osl::DevInfoSet set =
      osl::SetupGetClassDevs(osl::kNetLanInterfaceGuid, "", osl::kDigcDeviceInterface);
  ASSERT_NE(set, osl::kInvalidDevInfoSet);
  // Disabled devices keep their interface; one without a driver has none.
  EXPECT_EQ(InstanceIds(set), (std::vector<std::string>{
                                  "PCI\\" + InstanceId(*Functions()[0]), "PCI\\" + InstanceId(*f),
                                  "PCI\\" + InstanceId(*m.DeviceAt({0, 0, 5, 1}))}));
  osl::DevInfoData data;
  data.size = osl::kDevInfoDataSize;
  // The index refers to the order checked just above: 0 is the minimal machine's port, 1 the
  // disabled function at 00:05.0 and 2 its running neighbour 00:05.1.
  struct Case {
    uint32_t index;
    uint32_t status, problem;
  } cases[] = {{0, osl::kDnDriverLoaded | osl::kDnStarted, 0},
               {1, osl::kDnHasProblem, osl::kProblemDisabled},
               {2, osl::kDnDriverLoaded | osl::kDnStarted, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(osl::SetupEnumDeviceInfo(set, c.index, &data));
    uint32_t status = 0, problem = 0;
    EXPECT_EQ(osl::CmGetDevNodeStatus(data.devinst, &status, &problem), osl::kCrSuccess);
    EXPECT_EQ(status, c.status) << c.index;
    EXPECT_EQ(problem, c.problem) << c.index;
  }
  // Friendly names are unique; the driver key holds the NetCfgInstanceId.
  std::set<std::string> names;
  // The loop also covers the disabled device, which must still have a friendly name and a driver
  // key that opens.
  for (uint32_t i = 0; osl::SetupEnumDeviceInfo(set, i, &data); i++) {
    osl::RegValue v;
    ASSERT_TRUE(osl::SetupGetDeviceRegistryProperty(set, data, osl::kSpdrpFriendlyName, 260, &v));
    names.insert(Text(v));
    osl::RegKeyHandle key;
    ASSERT_EQ(osl::SetupOpenDevRegKey(set, data, osl::kDiregDriver, osl::kRegAll, &key),
              osl::kErrSuccess);
    EXPECT_EQ(osl::RegQueryValue(key, "NetCfgInstanceId", &v), osl::kErrSuccess);
    osl::RegCloseKey(key);
  }
  // The set holds three devices, so three different names mean that none was used twice.
  EXPECT_EQ(names.size(), 3u);

  // The device without a driver: problem 28 and no software key.
  uint32_t devinst = 0, status = 0, problem = 0;
  // The prefix is in lower case here while the listed IDs have PCI in capitals, so the lookup must
  // ignore case.
  ASSERT_EQ(osl::CmLocateDevNode("pci\\" + InstanceId(*m.DeviceAt({0, 3, 0, 0})), &devinst),
            osl::kCrSuccess);
  EXPECT_EQ(osl::CmGetDevNodeStatus(devinst, &status, &problem), osl::kCrSuccess);
  EXPECT_EQ(problem, osl::kProblemFailedInstall);
  osl::RegKeyHandle key;
  EXPECT_EQ(osl::CmOpenDevNodeSoftwareKey(devinst, osl::kRegRead, &key), osl::kCrNoSuchRegistryKey);
  // The device number was obtained while the device was there. Once the function is off, the
  // number must be answered with an error and not with an old status.
  m.DeviceAt({0, 3, 0, 0})->PowerOff();
  EXPECT_EQ(osl::CmGetDevNodeStatus(devinst, &status, &problem), osl::kCrNoSuchDevnode);
  osl::SetupDestroyDeviceInfoList(set);
}

}  // namespace

namespace {

// Runs against the PCI functions of the computer the test runs on, so nothing is fixed in advance:
// the direct listing of sysfs supplies the expected values.
TEST(HostPnpTest, HostFunctionsAppearInTheDeviceRegistry) {
  osl::testing::ResetAll();
  osl::RegLoadText("");
  osl::SetSetting("MACHINE", "host");
  auto functions = osl::ListHostPciFunctions();
  osl::DevInfoSet set = osl::SetupGetClassDevs("", "PCI", osl::kDigcAllClasses);
  ASSERT_NE(set, osl::kInvalidDevInfoSet);
  osl::DevInfoData data;
  data.size = osl::kDevInfoDataSize;
  uint32_t n = 0;
  for (; osl::SetupEnumDeviceInfo(set, n, &data); n++) {
    std::string id;
    ASSERT_TRUE(osl::SetupGetDeviceInstanceId(set, data, 256, &id));
    // The set must follow the order of the listing. The checked at() throws if the set has more
    // entries than it, and the final count catches a set with fewer.
    const auto& f = functions.at(n);
    char expected[96];
    std::snprintf(expected, sizeof expected,
                  "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\%02X:%02X:%02X.%X", f.vendor_id,
                  f.device_id, f.subsystem_id, f.subsystem_vendor_id, f.revision, f.domain, f.bus,
                  f.device, f.function);
    EXPECT_EQ(id, expected);
    osl::RegValue v;
    // A device counts as running when the host has a driver bound to it, so AllocConfig must exist
    // exactly when the driver name is not empty.
    EXPECT_EQ(ReadValue("System\\CurrentControlSet\\Enum\\" + id + "\\Control", "AllocConfig", &v),
              !f.driver.empty())
        << id;
  }
  EXPECT_EQ(n, functions.size());
  osl::SetupDestroyDeviceInfoList(set);
  // The setting would otherwise stay in force for later tests in this process and point them at
  // the host instead of the simulated machine.
  osl::ClearSetting("MACHINE");
}

}  // namespace
