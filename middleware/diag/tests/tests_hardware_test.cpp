// The hardware tests, the NVM integrity test and the thermal sensor status
// test, each to its verdicts.
#include <gtest/gtest.h>

#include <tuple>

#include "osl/library.h"
#include "tests_support.h"
#include "tovcolib/adaptermutex.h"

namespace {

using E = TestClassTest::Entry;

// Drives diagnostic tests by their number through Run and checks what they leave behind: the
// returned error, the state and times in result, the recorded entries, the log and the counters of
// the doubles. A case first sets up Fake() or core, then calls Run, then compares. Entries are
// compared as a whole vector, so a body that runs more than once has to empty result in between.
// The thermal cases take their reading from a loaded library instead, which must be installed by
// the settings before Run.
class HardwareTest : public TestClassTest {};

TEST_F(HardwareTest, PassingTestRecordsTimesAndOnePassedEntry) {
  TOV_RESULT r = Run(L"3");
  EXPECT_EQ(r.ulErrCode, 0u);
  EXPECT_EQ(r.ulExtended, 0xFFFFFFFFu);
  EXPECT_EQ(result.ulState, kTovStateRan);
  EXPECT_NE(result.stStart.wYear, 0);
  EXPECT_NE(result.stEnd.wYear, 0);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000036, 1084, 1010, 1010}}));
  // The number given as text reaches the framework as a number, and the test runs once.
  EXPECT_EQ(Fake().tests_run, (std::vector<u32>{3}));
  EXPECT_TRUE(Fake().reset_delays.empty());  // copper
  EXPECT_EQ(Fake().adapter_resets, 0);
  EXPECT_EQ(Fake().lists_freed, 1);
  EXPECT_NE(Log().find("Diagnostic Test 3 Passed"), std::string::npos);
}

TEST_F(HardwareTest, FailingLoopbackStillResetsTheAdapter) {
  // A failing hardware status is a verdict and not an error of the run: ulErrCode stays 0 and the
  // entry carries 1011.
  Fake().test_status = 0xC86B0001;
  core.media = kCoreAgentMediaFiber;
  TOV_RESULT r = Run(L"18");
  EXPECT_EQ(r.ulErrCode, 0u);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x0500003F, 1087, 1011, 1011}}));
  EXPECT_EQ(Fake().adapter_resets, 1);
  EXPECT_EQ(Fake().reset_delays, (std::vector<u32>{5000}));
  // The number in parentheses is part of the match, so tracing the message with another one fails
  // this case.
  EXPECT_NE(Log().find("tovhardwaretest (191): Diagnostic Test 18 Failed"), std::string::npos);
}

TEST_F(HardwareTest, EarlyExitsFailWithTheirMessage) {
  struct Case {
    const char* name;
    const wchar_t* test;
    // A plain function pointer, so the lambdas can't capture. The fixture is handed in to reach
    // core, while Fake() is reachable from anywhere.
    void (*set)(TestClassTest&);
    uint32_t error;
    uint32_t state;
    E entry;
  } cases[] = {
      {"manageability blocks loopback",
       L"17",
       [](TestClassTest&) { Fake().phy_blocked = true; },
       0x8FFF1020,
       3,
       {0x0500003E, 1086, 1011, 1091}},
      {"not ready",
       L"1",
       [](TestClassTest& t) { t.core.ready_after = 100; },
       0xFFFFFFFF,
       3,
       {0x0500003A, 1082, 2021, 0x340000A8}},
      {"other refusal",
       L"2",
       [](TestClassTest& t) { t.core.enabled = false; },
       0xFFFFFFFF,
       3,
       {0x0500003B, 1083, 1011, 0x340000AE}},
      {"no node",
       L"4",
       [](TestClassTest&) { Fake().node_fails = true; },
       0x8FFF1004,
       4,
       {0x0500003D, 1085, 1011, 1009}},
      {"no handle",
       L"4",
       [](TestClassTest&) { Fake().null_handle = true; },
       0x8FFF1004,
       4,
       {0x0500003D, 1085, 1011, 1025}},
  };
  for (const Case& c : cases) {
    // gtest calls SetUp once for the whole body, so each row calls it again, before c.set puts the
    // row's own condition in place.
    SetUp();
    result.children.DeleteAll();
    result.Initialize();
    c.set(*this);
    TOV_RESULT r = Run(c.test);
    EXPECT_EQ(r.ulErrCode, c.error) << c.name;
    EXPECT_EQ(result.ulState, c.state) << c.name;
    EXPECT_EQ(Entries(), (std::vector<E>{c.entry})) << c.name;
    // Shows that the exit came before the hardware test was started, not after it failed.
    EXPECT_TRUE(Fake().tests_run.empty()) << c.name;
    // The two counters are compared with each other, so the check holds whether the exit came
    // before or after a list was made.
    EXPECT_EQ(Fake().lists_made, Fake().lists_freed) << c.name;
    // Without this, ready_after = 100 from "not ready" would still be set when "other refusal"
    // runs.
    core = FakeCoreAgent();
  }
}

TEST_F(HardwareTest, LockHeldElsewhere) {
  // Needs a name: an unnamed result would be destroyed at the end of this statement, before Run
  // begins.
  auto held = HoldAdapterLock();
  TOV_RESULT r = Run(L"3");
  EXPECT_EQ(r.ulErrCode, 0x8FFF1004u);
  // The run never started, so the state is untouched, although the end time and an entry are still
  // written.
  EXPECT_EQ(result.ulState, kTovStateInitial);
  EXPECT_NE(result.stEnd.wYear, 0);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x0500003C, 1084, 1011, 1009}}));
  EXPECT_NE(Log().find("TOVHardwareTests::RunTest - Unable to acquire the mutex."),
            std::string::npos);
}

class NvmTest : public TestClassTest {};

TEST_F(NvmTest, EveryVerifiedModuleMustPass) {
  Fake().signed_modules = {8, 20};
  TOV_RESULT r = Run(L"64");
  EXPECT_EQ(r.ulErrCode, 0u);
  EXPECT_EQ(result.ulState, kTovStateRan);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000040, 1088, 1010, 1010}}));
  EXPECT_EQ(Fake().verified, (std::vector<uint32_t>{8, 20}));
  EXPECT_EQ(Fake().icl_released, 1);
  EXPECT_NE(Log().find("NVM module: PE image"), std::string::npos);
  EXPECT_NE(Log().find("NVM module: EMP image"), std::string::npos);

  // Module 8 with a wrong signature: the test fails, module 20 is still
  // verified.
  SetUp();
  result.children.DeleteAll();
  Fake().signed_modules = {8, 20};
  // The index is the module and the value picks the check that fails: 3 is the signature, and 2,
  // used for module 20 further down, is the key.
  Fake().failing_check[8] = 3;
  r = Run(L"64");
  // Unlike a failed hardware test, which returns 0, a failed integrity test also returns an error.
  EXPECT_EQ(r.ulErrCode, 0xFFFFFFFFu);
  EXPECT_EQ(result.ulState, kTovStateRefused);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000041, 1088, 1011, 1011}}));
  EXPECT_EQ(Fake().verified, (std::vector<uint32_t>{8, 20}));
  EXPECT_NE(Log().find("tovnvmintegritytest (215): Diagnostic Test 64 Failed"), std::string::npos);
}

// Having nothing to verify is not a pass: it ends with the same error, state and entry as a wrong
// signature.
TEST_F(NvmTest, NoVerifiedModuleFails) {
  Fake().mac_type = 0x30001;
  TOV_RESULT r = Run(L"64");
  EXPECT_EQ(r.ulErrCode, 0xFFFFFFFFu);
  EXPECT_EQ(result.ulState, kTovStateRefused);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000041, 1088, 1011, 1011}}));
  EXPECT_NE(Log().find("Wrong AmbriAD adapter handle."), std::string::npos);
}

TEST_F(NvmTest, KeyFailureTracesTheStatusText) {
  Fake().signed_modules = {20};
  Fake().failing_check[20] = 2;
  Run(L"64");
  EXPECT_NE(Log().find("NVM RSA key verificaton Error: Verification failed"), std::string::npos);
}

// "blank" and "not supported" return the same error, 0x8FFF101C, so only the entry, 1025 or 1102,
// tells them apart.
TEST_F(NvmTest, ContextAndNodeFailures) {
  struct Case {
    const char* name;
    void (*set)();
    uint32_t error;
    E entry;
  } cases[] = {
      {"blank",
       [] { Fake().icl_init_status = 0xC86D000B; },
       0x8FFF101C,
       {0x3500001B, 1088, 1011, 1025}},
      {"not supported",
       [] { Fake().icl_init_status = 0xC86D000C; },
       0x8FFF101C,
       {0x05000045, 1088, 1011, 1102}},
      {"other",
       [] { Fake().icl_init_status = 0xC86D0005; },
       0x8FFF101D,
       {0x3500001B, 1088, 1011, 1025}},
      {"no node", [] { Fake().node_fails = true; }, 0x8FFF1004, {0x35000004, 1088, 1011, 1009}},
      {"no handle", [] { Fake().null_handle = true; }, 0x8FFF1004, {0x3500001B, 1088, 1011, 1025}},
  };
  for (const Case& c : cases) {
    SetUp();
    result.children.DeleteAll();
    result.Initialize();
    c.set();
    TOV_RESULT r = Run(L"64");
    EXPECT_EQ(r.ulErrCode, c.error) << c.name;
    EXPECT_EQ(result.ulState, kTovStateInitial) << c.name;
    EXPECT_EQ(Entries(), (std::vector<E>{c.entry})) << c.name;
    EXPECT_TRUE(Fake().verified.empty()) << c.name;
    EXPECT_EQ(Fake().lists_made, Fake().lists_freed) << c.name;
    // A run that began (the image check was asked) ends after it began.
    if (c.error != 0x8FFF1004) {
      // SYSTEMTIME has no comparison of its own. The tuple compares from the year down, so
      // 10:59:59.900 comes before 11:00:00.050 because the hour decides first.
      auto at = [](const SYSTEMTIME& t) {
        return std::make_tuple(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                               t.wMilliseconds);
      };
      EXPECT_NE(result.stStart.wYear, 0) << c.name;
      // Equal times are accepted, as a short run can begin and end within the same millisecond.
      EXPECT_GE(at(result.stEnd), at(result.stStart)) << c.name;
    }
  }
}

class ThermalTest : public TestClassTest {
 protected:
  // The test loads the core-agent library itself, by the install settings:
  // here they name the double.
  void InstallHublink() {
    // Adjacent literals are joined by the compiler, so TESTCLASSES_HUBLINK must itself be a string
    // literal.
    reg->Load(std::string(kTov2) + "\"InstalledDir\"=\"" + reg->Root().string() + "\"\n" +
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMAR\\Network_Services\\TOV2\\Agents\\Hublink]\n"
              "\"InstalledDir\"=\"" TESTCLASSES_HUBLINK "\"\n");
  }
  void SetThermal(uint32_t answer, bool has_record, uint32_t value) {
    // The answer is kept inside the loaded library, so this must be the same path that
    // InstallHublink writes. The module is not released here.
    osl::Module module = osl::LoadLibrary(TESTCLASSES_HUBLINK);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(module, nullptr);
    // The compiler can't check this signature against the exported function; both must be changed
    // together.
    auto set = reinterpret_cast<void (*)(uint32_t, bool, uint32_t)>(
        osl::GetProcAddress(module, "TestHublinkSetThermal"));
    ASSERT_NE(set, nullptr);
    set(answer, has_record, value);
  }
};

TEST_F(ThermalTest, StatusGivesTheEntry) {
  InstallHublink();
  // Readings 2, 3 and 4 have messages of their own (1161, 1163, 1162) and 7 falls to 2020. Reading
  // 0, a missing record or an error answer gives the failure entry, still with ulErrCode 0.
  struct Case {
    uint32_t answer;
    bool has_record;
    uint32_t value;
    uint32_t state;
    E entry;
  } cases[] = {
      {0, true, 2, 2, {0x05000049, 1159, 1161, 1161}},
      {0, true, 3, 2, {0x05000049, 1159, 1163, 1163}},
      {0, true, 4, 2, {0x05000049, 1159, 1162, 1162}},
      {0, true, 7, 2, {0x05000049, 1159, 2020, 2020}},
      {0, true, 0, 3, {0x0500004A, 1159, 1011, 1025}},
      {0, false, 2, 3, {0x0500004A, 1159, 1011, 1025}},
      {0x8FFF1004, true, 2, 3, {0x0500004A, 1159, 1011, 1025}},
  };
  for (const Case& c : cases) {
    SetThermal(c.answer, c.has_record, c.value);
    result.children.DeleteAll();
    result.Initialize();
    TOV_RESULT r = Run(L"69");
    EXPECT_EQ(r.ulErrCode, 0u) << c.value;
    EXPECT_EQ(result.ulState, c.state) << c.value;
    EXPECT_EQ(Entries(), (std::vector<E>{c.entry})) << c.value;
  }
}

TEST_F(ThermalTest, RefusalDoesNotStopTheTest) {
  InstallHublink();
  SetThermal(0, true, 2);
  // The same setting ends hardware test 2 with 0x340000AE; here the reading is still taken and 2
  // gives 1161 as usual.
  core.enabled = false;
  Run(L"69");
  EXPECT_EQ(result.ulState, kTovStateRan);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x05000049, 1159, 1161, 1161}}));
}

// InstallHublink is left out on purpose, so the settings name no library to load.
TEST_F(ThermalTest, MissingCoreAgentLibrary) {
  TOV_RESULT r = Run(L"69");
  EXPECT_EQ(r.ulErrCode, 0x8FFF1004u);
  EXPECT_NE(result.stEnd.wYear, 0);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x3500001B, 1159, 1011, 1025}}));
}

TEST_F(ThermalTest, LockHeldElsewhere) {
  // Installed so that the lock is the only obstacle. A missing library returns the same error, but
  // its entry ends in 1025 instead of 1009.
  InstallHublink();
  auto held = HoldAdapterLock();
  TOV_RESULT r = Run(L"69");
  EXPECT_EQ(r.ulErrCode, 0x8FFF1004u);
  EXPECT_EQ(result.ulState, kTovStateInitial);
  EXPECT_EQ(Entries(), (std::vector<E>{{0x35000004, 1159, 1011, 1009}}));
}

}  // namespace
