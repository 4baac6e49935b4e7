// The suite's libraries loaded as the agent loads them (by path, entry by
// name) over the simulated machine: the core agent's slots and answers,
// the rule table, the common-resources texts and the framework's fallbacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "hublink/connections.h"
#include "naldevids.h"
#include "osl/library.h"
#include "osl/netdrv.h"
#include "osl/registry.h"
#include "osl/settings.h"
#include "sim/description.h"
#include "sim/network.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"
#include "tovcolib/tovapi.h"
#include "tovcoreagent.h"
#include "tovrules.h"

namespace {

namespace fs = std::filesystem;

// The slot number of a virtual member: the ABI stores 1 + its offset in the
// table of virtual operations.
template <typename F>
size_t SlotOf(F member) {
  // A pointer to a member function takes two words in this ABI: the function's address or table
  // offset, then an adjustment of the object pointer. Just the first word matters here.
  uintptr_t raw[2];
  // Refuses to compile where member pointers have another size, as the copy below would then read
  // too much or too little.
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(raw, &member, sizeof raw);
  // With 8-byte pointers the member in slot 8 is stored as 1 + 64 = 65, and (65 - 1) / 8 gives 8
  // again. For a member that is not virtual the word is a plain address and the result means
  // nothing.
  return (raw[0] - 1) / sizeof(void*);
}

// The slot numbers are a binary contract between separately built libraries. A virtual member
// added, removed or moved in the interface shifts those after it, and callers would then reach the
// wrong operation without any compile or link error.
TEST(CoreAgentInterface, SlotsAreWhereTheAgentCallsThem) {
  using I = CTovCoreAgentIntf;
  EXPECT_EQ(SlotOf(&I::GetAdapterParameter), 1u);
  EXPECT_EQ(SlotOf(&I::GetAdapterLocation), 8u);
  EXPECT_EQ(SlotOf(&I::IsBoundToKTS), 15u);
  EXPECT_EQ(SlotOf(&I::GetAdapterFlag), 16u);
  EXPECT_EQ(SlotOf(&I::HasLink), 17u);
  EXPECT_EQ(SlotOf(&I::SendOid), 18u);
  EXPECT_EQ(SlotOf(&I::GetPciIds), 20u);
  EXPECT_EQ(SlotOf(&I::GetAdapterRecord), 23u);
  EXPECT_EQ(SlotOf(&I::GetAdapterStatus), 28u);
  EXPECT_EQ(SlotOf(&I::GetAdapterProperty), 31u);
  EXPECT_EQ(SlotOf(&I::IsEITAdapter), 40u);
  EXPECT_EQ(SlotOf(&I::IsIscsiOrFcoeEnabled), 44u);
  EXPECT_EQ(SlotOf(&I::IsNparEnabled), 45u);
  EXPECT_EQ(SlotOf(&I::ReleaseAdapterHold), 57u);
  EXPECT_EQ(SlotOf(&I::EvaluateRule), 62u);
  EXPECT_EQ(SlotOf(&I::IsCapabilityPresentEx), 63u);
  EXPECT_EQ(SlotOf(&I::IsCapabilityPresent), 64u);
  EXPECT_EQ(SlotOf(&I::IsDriverBound), 87u);
  EXPECT_EQ(SlotOf(&I::IsIscsiBootEnabled), 94u);
  EXPECT_EQ(SlotOf(&I::IsFcoeBootEnabled), 95u);
  EXPECT_EQ(SlotOf(&I::IsAdapterReady), 100u);
  EXPECT_EQ(SlotOf(&I::IsAdapterEnabled), 107u);
  // The rule reader is an interface of its own with its own table, so its numbers start at 0
  // again.
  EXPECT_EQ(SlotOf(&CTovRuleReaderIntf::Initialize), 0u);
  EXPECT_EQ(SlotOf(&CTovRuleReaderIntf::Query), 1u);
}

// Covers the parser alone, with neither a machine nor a registry, hence no fixture.
TEST(Connections, InstanceIdsParseIntoLocationAndIds) {
  hublink::Connection c;
  ASSERT_TRUE(
      hublink::ParseInstanceId("PCI\\VEN_7E57&DEV_15FE&SUBSYS_0C017E59&REV_03\\01:1A:1F.7", &c));
  EXPECT_EQ(c.vendor_id, 0x7E57);
  EXPECT_EQ(c.device_id, 0x15FE);
  // SUBSYS packs two ids, the subsystem id in the upper half and its vendor in the lower: 0C017E59
  // splits into 0x0C01 and 0x7E59.
  EXPECT_EQ(c.subsystem_id, 0x0C01);
  EXPECT_EQ(c.subsystem_vendor_id, 0x7E59);
  EXPECT_EQ(c.revision, 3);
  // The domain is written with two digits in the instance id but comes back padded to four.
  EXPECT_EQ(c.Location(), "0001:1A:1F.7");
  // Each bad id breaks one rule: empty text, another bus, a vendor id of three digits, device
  // number 20 where a PCI device number ends at 1F, and a character left over after the function.
  for (const char* bad : {"", "USB\\VEN_7E57&DEV_15FE&SUBSYS_00000000&REV_00\\00:00:00.0",
                          "PCI\\VEN_7E5&DEV_15FE&SUBSYS_00000000&REV_00\\00:00:00.0",
                          "PCI\\VEN_7E57&DEV_15FE&SUBSYS_00000000&REV_00\\00:00:20.0",
                          "PCI\\VEN_7E57&DEV_15FE&SUBSYS_00000000&REV_00\\00:00:00.0x"})
    EXPECT_FALSE(hublink::ParseInstanceId(bad, &c)) << bad;
}

// Gives each test its own copy of the installed registry and a newly installed simulated machine.
// Entry() reaches the libraries, and SetFact() writes what the core agent later reads from the
// store.
class SuiteLibs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array and not a pointer to a literal, because mkdtemp() replaces the X's
    // in place.
    char pattern[] = "/tmp/suitelibs-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    // A copy, because SetFact() writes to the registry and one test's facts must not show up in
    // the next or in the installed file.
    fs::copy_file(DIAG_INSTALL_REG, dir_ / "install.reg");
    // The setting has to name the file before RegLoad() is called.
    osl::SetSetting("REGISTRY", (dir_ / "install.reg").string());
    osl::RegLoad();
    // Two devices but three adapters, as the second has two functions: 00:02.0 without link,
    // 00:03.0 disabled, and 00:03.1, which the tests expect to be linked at 1000 Mbit/s.
    const std::string json = R"({"pci": [
      {"location": "0000:00:02.0", "model": "sim-test-device",
       "params": {"link_up": false}},
      {"location": "0000:00:03.0", "model": "sim-test-device",
       "params": {"device_id": "0x15FE", "subsystem_vendor_id": "0x7E59",
                  "subsystem_id": "0x0C03", "functions": 2},
       "network": {"disabled": true}}]})";
    sim::Machine::Install(sim::LoadMachine(json));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // T is the type of the entry point. Nothing checks it against the symbol, so the caller must
  // name the right one for the library.
  template <typename T>
  T Entry(const std::string& library, const char* name) {
    osl::Module m = osl::LoadLibrary(std::string(DIAG_SUITE_DIR) + "/" + library);
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void. The null
    // check below therefore still has to handle a failed load.
    EXPECT_NE(m, nullptr) << library;
    return reinterpret_cast<T>(m ? osl::GetProcAddress(m, name) : nullptr);
  }

  // Stores one DWORD under the adapter's key. It is called repeatedly for the same adapter, so
  // creating the key must also work when it already exists. A failed ASSERT leaves this function
  // but not the test that called it.
  void SetFact(const std::wstring& adapter, const std::string& name, uint32_t value) {
    osl::RegKeyHandle key = 0;
    ASSERT_EQ(osl::RegCreateKey(osl::RegRoot::kLocalMachine,
                                "SOFTWARE\\VELMAR\\Network_Services\\TOV2\\Agents\\Hublink\\"
                                "Adapters\\" +
                                    CTovString::TovWideCharToMultiByte(adapter.c_str()),
                                osl::kRegAll, &key),
              0u);
    ASSERT_EQ(osl::RegSetValue(key, name, osl::RegDwordValue(value)), 0u);
    osl::RegCloseKey(key);
  }

  fs::path dir_;
};

const std::wstring kPlain = L"{5E7C0000-0000-0000-0200-000000000000}";
const std::wstring kMerrow = L"{5E7C0000-0000-0000-0300-000000000000}";
const std::wstring kMerrow2 = L"{5E7C0000-0000-0000-0301-000000000000}";
// Belongs to no adapter of the machine; used to check that calls report an error for it.
const std::wstring kUnknown = L"{00000000-0000-0000-0000-000000000000}";

TEST_F(SuiteLibs, CoreAgentAnswersFromTheMachine) {
  auto get = Entry<TovGetCoreAgentFn>("Hublink.so", kTovCoreAgentEntry);
  ASSERT_NE(get, nullptr);
  CTovCoreAgentIntf* core = get();
  ASSERT_NE(core, nullptr);
  // Repeated calls hand out the same object, so its users share one core agent and none of them
  // may delete it.
  EXPECT_EQ(get(), core);

  std::vector<hublink::Connection> all = hublink::ListConnections();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].adapter_id, kPlain);
  // The same id as kMerrow2 but in lower case: the lookup ignores letter case.
  EXPECT_TRUE(hublink::FindConnection(L"{5e7c0000-0000-0000-0301-000000000000}").has_value());

  CoreAgentLocation location;
  ASSERT_EQ(core->GetAdapterLocation(kMerrow2, &location).ulErrCode, 0u);
  EXPECT_EQ(location.ulPciAddress, CoreAgentPciAddress(0, 3, 1));
  EXPECT_NE(core->GetAdapterLocation(kUnknown, &location).ulErrCode, 0u);

  uint16_t v, d, sv, s;
  ASSERT_EQ(core->GetPciIds(kMerrow, &v, &d, &sv, &s).ulErrCode, 0u);
  // The JSON sets the device and subsystem ids but no vendor, so this one comes from the device
  // model.
  EXPECT_EQ(v, nalids::kVendorId);
  EXPECT_EQ(d, nalids::kJorvaDeviceId);
  EXPECT_EQ(sv, nalids::kBrenlowSubsystemVendorId);
  EXPECT_EQ(s, nalids::kMerrowCopperSubsystemId);

  uint32_t status = 0;
  core->GetAdapterStatus(kPlain, &status, nullptr);
  // Compared for equality, not by mask: the missing link of this adapter must not add a status
  // bit.
  EXPECT_EQ(status, kCoreAgentStatusPresent);
  core->GetAdapterStatus(kMerrow, &status, nullptr);
  EXPECT_EQ(status, kCoreAgentStatusPresent | kCoreAgentStatusDisabled);
  EXPECT_NE(core->GetAdapterStatus(kUnknown, &status, nullptr).ulErrCode, 0u);
  EXPECT_FALSE(core->IsAdapterEnabled(kMerrow));
  EXPECT_TRUE(core->IsAdapterEnabled(kPlain));
  EXPECT_TRUE(core->IsAdapterReady(kPlain));

  // Starts as the opposite of the expected answer, so that a call that leaves it untouched fails
  // the test.
  bool link = true;
  ASSERT_EQ(core->HasLink(kPlain, &link).ulErrCode, 0u);
  EXPECT_FALSE(link);
  uint32_t speed = 0, returned = 0;
  // The 4 is the size of the buffer in bytes, and the last argument receives the number of bytes
  // written.
  EXPECT_EQ(core->SendOid(kMerrow2, osl::kOidGenLinkSpeed, &speed, 4, &returned).ulErrCode, 0u);
  EXPECT_EQ(speed, 10000000u);  // 1000 Mbit/s in units of 100 bit/s
  EXPECT_EQ(returned, 4u);

  CoreAgentAdapterRecord record;
  ASSERT_EQ(core->GetAdapterRecord(kMerrow2, &record, nullptr).ulErrCode, 0u);
  EXPECT_EQ(record.ulMediaType, kCoreAgentMediaCopper);
  // The same link as above in another unit: 10000000 * 100 bit/s is 1000 Mbit/s.
  EXPECT_EQ(record.ulLinkSpeedMbps, 1000u);
  EXPECT_EQ(std::wstring(record.strPciLocation), L"0000:00:03.1");
  EXPECT_EQ(std::wstring(record.strPermanentAddress), L"02-7E-57-00-00-19");
}

TEST_F(SuiteLibs, CoreAgentCapabilitiesFactsAndParameters) {
  CTovCoreAgentIntf* core = Entry<TovGetCoreAgentFn>("Hublink.so", kTovCoreAgentEntry)();
  // The maker's adapters have the diagnostics and cable capabilities; the
  // simulation's own test device has none until the store says so.
  EXPECT_TRUE(core->IsCapabilityPresent(kMerrow2, kCapabilityDiagnostics));
  EXPECT_TRUE(core->IsCapabilityPresentEx(kMerrow2, kCapabilityOfflineCable, nullptr));
  EXPECT_FALSE(core->IsCapabilityPresent(kMerrow2, kCapabilityNpar));
  EXPECT_FALSE(core->IsCapabilityPresent(kPlain, kCapabilityDiagnostics));
  // The value's name is "Capability" followed by the capability's number, here 43 for diagnostics
  // and 59 for the offline cable test. The store wins both ways: 1 adds what the adapter lacks and
  // 0 takes away what it has. Both are written after the first answers, so the core agent must not
  // keep those.
  SetFact(kPlain, "Capability43", 1);
  SetFact(kMerrow2, "Capability59", 0);
  EXPECT_TRUE(core->IsCapabilityPresent(kPlain, kCapabilityDiagnostics));
  EXPECT_FALSE(core->IsCapabilityPresent(kMerrow2, kCapabilityOfflineCable));

  bool flag = true;
  ASSERT_EQ(core->IsNparEnabled(kPlain, &flag, nullptr).ulErrCode, 0u);
  EXPECT_FALSE(flag);
  SetFact(kPlain, "Npar", 1);
  SetFact(kPlain, "Ulp", 1);
  core->IsNparEnabled(kPlain, &flag, nullptr);
  EXPECT_TRUE(flag);
  // Reset because the NPAR query left it true, which would hide a rule that writes nothing.
  flag = false;
  EXPECT_EQ(core->EvaluateRule(kPlain, "isULP_Velmar", &flag).ulErrCode, 0u);
  EXPECT_TRUE(flag);
  // An unknown rule is an error, not a rule that does not hold.
  EXPECT_NE(core->EvaluateRule(kPlain, "isSomethingElse", &flag).ulErrCode, 0u);

  // Properties: only what the store holds; the record stays the core agent's.
  CoreAgentProperty* property = nullptr;
  EXPECT_NE(core->GetAdapterProperty(kPlain, L"ThermalMonitoring", &property).ulErrCode, 0u);
  SetFact(kPlain, "ThermalMonitoring", 3);
  ASSERT_EQ(core->GetAdapterProperty(kPlain, L"ThermalMonitoring", &property).ulErrCode, 0u);
  EXPECT_EQ(property->ulValue, 3u);
  EXPECT_EQ(std::wstring(property->szName), L"ThermalMonitoring");
  CoreAgentProperty* again = nullptr;
  core->GetAdapterProperty(kPlain, L"ThermalMonitoring", &again);
  // Equal pointers show that a second lookup reuses the record and does not make a new one.
  EXPECT_EQ(again, property);

  // The name goes in and the value comes back in the same structure, as text even for a number.
  TOV_PARAMETER_STR parameter;
  parameter.strName = L"*SpeedDuplex";
  ASSERT_EQ(core->GetAdapterParameter(kPlain, &parameter).ulErrCode, 0u);
  EXPECT_EQ(std::wstring(parameter.strValue), L"0");
  parameter.strName = L"NoSuchSetting";
  EXPECT_NE(core->GetAdapterParameter(kPlain, &parameter).ulErrCode, 0u);
}

// The speed capabilities follow the adapter's family: 10/100 (32, 33) on a
// Bexo board, 34 on a gigabit board, 35 on a 10-gigabit one; the store
// still overrides them.
TEST_F(SuiteLibs, CoreAgentSpeedCapabilitiesFollowTheFamily) {
  // Replaces the machine that SetUp() installed, while the registry copy stays, so SetFact() still
  // works below.
  sim::Machine::Install(sim::LoadMachine(R"({"pci": [
      {"location": "0000:00:04.0", "model": "sim-test-device", "params": {"device_id": "0xB000"}},
      {"location": "0000:00:05.0", "model": "sim-test-device", "params": {"device_id": "0xA220"}},
      {"location": "0000:00:07.0", "model": "sim-test-device", "params": {"device_id": "0xD040"}}]})"));
  CTovCoreAgentIntf* core = Entry<TovGetCoreAgentFn>("Hublink.so", kTovCoreAgentEntry)();
  const std::wstring bexo = L"{5E7C0000-0000-0000-0400-000000000000}";
  const std::wstring ambri = L"{5E7C0000-0000-0000-0500-000000000000}";
  const std::wstring dovra = L"{5E7C0000-0000-0000-0700-000000000000}";
  const struct {
    const std::wstring* adapter;
    // Expected answers for capabilities 32 to 35. They do not simply add up with speed: the
    // 10-gigabit board has 35 but not 34.
    bool c32, c33, c34, c35;
  } cases[] = {
      {&bexo, true, true, false, false},
      {&ambri, true, true, true, false},
      {&dovra, true, true, false, true},
  };
  for (const auto& c : cases) {
    // The cases share the same lines, so a failure needs the adapter's id to tell which one it
    // was.
    SCOPED_TRACE(CTovString::TovWideCharToMultiByte(c.adapter->c_str()));
    EXPECT_EQ(core->IsCapabilityPresent(*c.adapter, 32), c.c32);
    EXPECT_EQ(core->IsCapabilityPresent(*c.adapter, 33), c.c33);
    EXPECT_EQ(core->IsCapabilityPresent(*c.adapter, kCapabilityOnlineSpeed), c.c34);
    EXPECT_EQ(core->IsCapabilityPresent(*c.adapter, kCapabilityOnlineSpeedMultiRate), c.c35);
    EXPECT_TRUE(core->IsCapabilityPresent(*c.adapter, kCapabilityOfflineCable));
  }
  SetFact(bexo, "Capability34", 1);
  EXPECT_TRUE(core->IsCapabilityPresent(bexo, kCapabilityOnlineSpeed));
}

// A reader's callback that answers the PCI ids and OS version facts.
uint16_t g_ids[4];
uint32_t g_os_major = 10, g_os_minor = 0;
// Called back by the reader for the facts a rule needs. The value is cleared first, so a fact not
// handled here answers as zero and the OS facts keep a kind of zero.
void Facts(uint16_t function, uint8_t index, RuleQuery*, CallbackValue* value) {
  *value = {};
  if (function == kRuleFactPciIds && index == 4) {
    value->ucKind = kRuleValueIdsAddress;
    // Hands over the address of the ids and not a copy, so they must outlive the query; the global
    // array does. Their order is vendor, device, subsystem vendor, subsystem.
    value->ulValue = reinterpret_cast<uintptr_t>(g_ids);
  } else if (function == kRuleFactOsMajor) {
    value->ulValue = g_os_major;
  } else if (function == kRuleFactOsMinor) {
    value->ulValue = g_os_minor;
  }
}

TEST_F(SuiteLibs, RulesFollowTheProductLines) {
  CTovRuleReaderIntf* reader = Entry<TovGetRuleReaderFn>("Edicts.so", kTovRuleReaderEntry)();
  ASSERT_NE(reader, nullptr);
  // Called once before the first query, as the rules are asked through this same reader.
  reader->Initialize();
  struct Case {
    uint16_t ids[4];
    const char* rule;
    bool holds;
  } cases[] = {
      // The NVM rule also asks the adapter's flash, which a query without
      // an adapter cannot show (it holds on the signed boards end to end).
      {{nalids::kVendorId, nalids::kJorvaDeviceId, 0x7E57, 0x0001},
       "isNVMIntegrityTestSupported",
       false},
      {{nalids::kVendorId, nalids::kSimTestDeviceId, 0x7E57, 0x0001},
       "isNVMIntegrityTestSupported",
       false},
      {{0x1234, 0x15FE, 0, 0}, "isNVMIntegrityTestSupported", false},
      {{nalids::kVendorId, 0x15FE, 0x7E57, nalids::kTolmeadSubsystemId}, "isTolmead", true},
      {{nalids::kVendorId, 0x15FE, 0x7E57, nalids::kTolmeadSubsystemId},
       "isTolmeadOEMGeneric",
       false},
      {{nalids::kVendorId, 0x15FE, nalids::kBrenlowSubsystemVendorId, nalids::kTolmeadSubsystemId},
       "isTolmeadOEMGeneric",
       true},
      {{nalids::kVendorId, 0x15FE, 0x7E57, nalids::kCarnbrookSubsystemId}, "isCarnbrook", true},
      {{nalids::kVendorId, 0x15FE, nalids::kBrenlowSubsystemVendorId,
        nalids::kMerrowCopperSubsystemId},
       "isMerrow_Copper_Adapter",
       true},
  };
  for (const Case& c : cases) {
    std::memcpy(g_ids, c.ids, sizeof g_ids);
    RuleQuery query = {};
    RuleAnswer answer = {};
    // The return value tells whether the rule is known, and ulMatches whether it holds: a known
    // rule that fails gives true with 0 matches.
    ASSERT_TRUE(reader->Query(c.rule, &query, &answer, Facts)) << c.rule;
    EXPECT_EQ(answer.ulMatches > 0, c.holds) << c.rule << " " << std::hex << c.ids[1];
  }
  // The NVM rule also needs a recent system.
  std::memcpy(g_ids, cases[0].ids, sizeof g_ids);
  // Facts() reads these globals at each call, so the next query sees version 6.1 in place of 10.0.
  g_os_major = 6;
  g_os_minor = 1;
  RuleQuery query = {};
  RuleAnswer answer = {};
  ASSERT_TRUE(reader->Query("isNVMIntegrityTestSupported", &query, &answer, Facts));
  EXPECT_EQ(answer.ulMatches, 0u);
  // An unknown name makes the query itself fail, unlike the rule above that merely has no match.
  EXPECT_FALSE(reader->Query("noSuchRule", &query, &answer, Facts));
}

TEST_F(SuiteLibs, CommonResourcesHoldTheTextsOfTheStringIds) {
  CTovString text;
  EXPECT_TRUE(text.LoadCommonResString(2013));
  EXPECT_EQ(text, L"Connection");
  EXPECT_TRUE(text.LoadCommonResString(1022));
  // The text arrives with its placeholder still in it, ready for the caller to format.
  EXPECT_NE(text.find(L"%d"), std::wstring::npos);
  // 4242 is not in the table. The string still held the text of 1022, so the check after this one
  // shows that a failed load clears it.
  EXPECT_FALSE(text.LoadCommonResString(4242));
  EXPECT_TRUE(text.empty());
  // Every name, description and caption the agent asks for is there.
  for (uint32_t id :
       {2001u, 2002u, 2003u, 2004u, 2005u, 2006u, 2007u, 2008u, 2009u, 2011u, 2012u, 2013u,
        2014u, 2027u, 2028u, 2029u, 2030u, 2031u, 2032u, 2033u, 2034u, 2035u, 2036u, 2037u,
        2038u, 2039u, 1159u, 1160u, 1103u, 1104u, 1105u, 1106u, 1010u, 1011u})
    EXPECT_TRUE(text.LoadCommonResString(id)) << id;
}

// Does without the fixture because it needs a registry that names no install folder.
TEST(CommonResources, MissingLibraryGivesEmptyTexts) {
  char pattern[] = "/tmp/suitelibs-XXXXXX";
  fs::path dir = ::mkdtemp(pattern);
  // The file is never created, so the registry is loaded without any entries.
  osl::SetSetting("REGISTRY", (dir / "empty.reg").string());
  osl::RegLoad();
  // Starts with a text so that the empty result proves the failed load cleared it.
  CTovString text = L"before";
  EXPECT_FALSE(text.LoadCommonResString(2013));
  EXPECT_TRUE(text.empty());
  fs::remove_all(dir);
}

// Operations this build does not carry yet answer as an empty slot.
TEST(FrameworkWrappers, MissingOperationsAnswerNotImplemented) {
  EXPECT_FALSE(TOV_NalCheckIfPhyResetIsBlocked(nullptr));
  EXPECT_EQ(TOV_ZaroGetAdapterHandle(nullptr), nullptr);
}

}  // namespace
