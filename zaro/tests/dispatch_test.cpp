// The test dispatcher over a small test family: the entry and slot each id
// reaches, ids without entry and the failure line, the supported-test list,
// the progress callback, test names and status texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "osl/testing.h"
#include "zaroentries.h"

namespace {

struct Seen {
  int slot_calls = 0;
  std::vector<u64> args;
  u32 callback_period_during_call = 0;
  std::vector<u32> family_ids;  // what slot 78 lists
  ZARO_STATUS slot_result = NAL_SUCCESS;
};
Seen g_seen;

template <typename... A>
ZARO_STATUS FakeSlot(ADAPTER_NODE* node, A... args) {
  g_seen.slot_calls++;
  g_seen.args = {(u64)(uintptr_t)args...};
  g_seen.callback_period_during_call = node->TxRxCallback.PeriodMs;
  return g_seen.slot_result;
}

ZARO_STATUS FakeSupported(ADAPTER_NODE*, u32* count, u32* ids) {
  const u32 n = static_cast<u32>(g_seen.family_ids.size());
  for (u32 i = 0; i < n && i < *count; i++) ids[i] = g_seen.family_ids[i];
  *count = n;
  return NAL_SUCCESS;
}

class DispatchTest : public testing::Test {
 protected:
  void SetUp() override {
    g_seen = {};
    machine_.adapter().slots().ResetAdapter = [](NAL_ADAPTER_HANDLE) { return NAL_SUCCESS; };
    machine_.adapter().slots().ConfigureBcn = [](NAL_ADAPTER_HANDLE, u8, u8, u16, BOOLEAN) {
      return NAL_SUCCESS;
    };
    node_.AdapterHandle = machine_.handle();
    NalSetDebugPrintMask(0x800000);
    osl::testing::TakeDebuggerOutput();
  }
  void TearDown() override { NalSetDebugPrintMask(0); }
  ZARO_STATUS Run(u32 id, void* argument = nullptr, char* message = nullptr) {
    return ZaroPerformDiagnosticTest(&node_, nullptr, 0, id, &stop_, argument, message);
  }
  coretest::MachineAdapter machine_;  // a started library: delays take virtual time
  ADAPTER_NODE node_{};
  ZARO_EVENT stop_ = 1;
};

// Stands for the address of the caller's stop flag in an expected argument list.
constexpr u64 kStopArg = ~0ull;

struct IdCase {
  u32 id;
  std::function<void(ZARO_FAMILY_TESTS&)> fill;
  std::vector<u64> args;  // the slot's arguments after the node, when checked
};

TEST_F(DispatchTest, EachIdReachesItsSlot) {
  static char message[64];
  static u32 argument = 0x20;
  const u64 msg = (u64)(uintptr_t)message;
  const u64 arg = (u64)(uintptr_t)&argument;
  const IdCase cases[] = {
      {1, [](auto& t) { t.ZaroFuncTestEeprom = FakeSlot; }, {}},
      {2, [](auto& t) { t.ZaroFuncTestFifo = FakeSlot; }, {}},
      {4, [](auto& t) { t.ZaroFuncTestAdapterInterrupt = FakeSlot; }, {}},
      {5, [](auto& t) { t.ZaroFuncPreconfiguredLoopbackTest = FakeSlot; }, {0, kStopArg}},
      {6, [](auto& t) { t.ZaroFuncPreconfiguredLoopbackTest = FakeSlot; }, {1, kStopArg}},
      {8, [](auto& t) { t.ZaroFuncTestExternalLoopback = FakeSlot; }, {arg, msg, kStopArg}},
      {11, [](auto& t) { t.ZaroFuncTestLink = FakeSlot; }, {}},
      {13, [](auto& t) { t.ZaroFuncTestTdr = FakeSlot; }, {msg, kStopArg}},
      {14, [](auto& t) { t.ZaroFuncTestIpSecurity = FakeSlot; }, {arg, kStopArg}},
      {15, [](auto& t) { t.ZaroFuncTestModem = FakeSlot; }, {}},
      {16, [](auto& t) { t.ZaroFuncTestRvx = FakeSlot; }, {}},
      {19, [](auto& t) { t.ZaroFuncTestLoopback = FakeSlot; }, {}},
      {20, [](auto& t) { t.ZaroFuncTestTxChecksumOffload = FakeSlot; }, {}},
      {21, [](auto& t) { t.ZaroFuncTestRxChecksumOffload = FakeSlot; }, {}},
      {22, [](auto& t) { t.ZaroFuncTestVlan = FakeSlot; }, {}},
      {23, [](auto& t) { t.ZaroFuncTestQuepart = FakeSlot; }, {}},
      {24, [](auto& t) { t.ZaroFuncTestNfs = FakeSlot; }, {}},
      {25, [](auto& t) { t.ZaroFuncTestDce = FakeSlot; }, {}},
      {26, [](auto& t) { t.ZaroFuncTestRxQueues = FakeSlot; }, {}},
      {31, [](auto& t) { t.ZaroFuncTestRxFilters = FakeSlot; }, {}},
      {35, [](auto& t) { t.ZaroFuncTestBcnRxFilters = FakeSlot; }, {}},
      {38, [](auto& t) { t.ZaroFuncTestIov = FakeSlot; }, {}},
      {42, [](auto& t) { t.ZaroFuncTestPhyPowerDown = FakeSlot; }, {}},
      {43, [](auto& t) { t.ZaroFuncTestPhyLinkDisconnect = FakeSlot; }, {1}},
      {44, [](auto& t) { t.ZaroFuncTestMsixInterrupts = FakeSlot; }, {}},
      {46, [](auto& t) { t.ZaroFuncTestWakeUpFilters = FakeSlot; }, {}},
      {47, [](auto& t) { t.ZaroFuncTestFanFailureAlarm = FakeSlot; }, {}},
      {48, [](auto& t) { t.ZaroFuncTestEee = FakeSlot; }, {}},
      {49, [](auto& t) { t.ZaroFuncTestShadowRam = FakeSlot; }, {}},
      {50, [](auto& t) { t.ZaroFuncTestDmac = FakeSlot; }, {}},
      {51, [](auto& t) { t.ZaroFuncTestQav = FakeSlot; }, {}},
      {54, [](auto& t) { t.ZaroFuncTestQav = FakeSlot; }, {}},
      {55, [](auto& t) { t.ZaroFuncTestFlashSecurity = FakeSlot; }, {}},
      {56, [](auto& t) { t.ZaroFuncTestSwitchLoopback = FakeSlot; }, {}},
      {57, [](auto& t) { t.ZaroFuncTestNvgreFiltering = FakeSlot; }, {}},
      {58, [](auto& t) { t.ZaroFuncTestNvgreOffload = FakeSlot; }, {}},
      {59, [](auto& t) { t.ZaroFuncTestVxlanFiltering = FakeSlot; }, {}},
      {60, [](auto& t) { t.ZaroFuncTestVxlanOffload = FakeSlot; }, {}},
      {61, [](auto& t) { t.ZaroFuncTestPushMode = FakeSlot; }, {}},
      {62, [](auto& t) { t.ZaroFuncTestPeBasic = FakeSlot; }, {}},
      {64, [](auto& t) { t.ZaroFuncTestNvmAutoload = FakeSlot; }, {}},
      {65, [](auto& t) { t.ZaroFuncTestPcsPhyLoopback = FakeSlot; }, {}},
      {66, [](auto& t) { t.ZaroFuncTestPortVlan = FakeSlot; }, {}},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.id);
    node_.FamilyTests = {};
    c.fill(node_.FamilyTests);
    g_seen = {};
    g_seen.slot_result = 0xC86B1234;
    stop_ = 1;  // the dispatcher clears it before the test
    EXPECT_EQ(Run(c.id, &argument, message), 0xC86B1234u);
    EXPECT_EQ(g_seen.slot_calls, 1);
    EXPECT_EQ(stop_, 0u);
    if (!c.args.empty()) {
      std::vector<u64> expected = c.args;
      for (u64& value : expected) {
        if (value == kStopArg) value = (u64)(uintptr_t)&stop_;
      }
      EXPECT_EQ(g_seen.args, expected);
    }
  }
}

TEST_F(DispatchTest, RegisterTestGetsAZeroArgumentAndTheStopFlag) {
  node_.FamilyTests.ZaroFuncTestAdapterRegisters = [](ADAPTER_NODE*, u32* argument,
                                                      ZARO_EVENT* stop) {
    g_seen.args = {*argument, *stop};
    return NAL_SUCCESS;
  };
  stop_ = 1;
  EXPECT_EQ(Run(3), NAL_SUCCESS);
  EXPECT_EQ(g_seen.args, (std::vector<u64>{0, 0}));
}

TEST_F(DispatchTest, IdsWithoutEntryAndTheFailureLine) {
  for (u32 id : {0u, 7u, 9u, 10u, 67u, 100u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Run(id), NAL_NOT_IMPLEMENTED);
  }
  osl::testing::TakeDebuggerOutput();
  EXPECT_EQ(Run(7), NAL_NOT_IMPLEMENTED);
  const std::string line = osl::testing::TakeDebuggerOutput();
  EXPECT_NE(line.find("Test 'Tranceiver Loopback' failed 0xc86a0003 (Not Implemented)\n"),
            std::string::npos)
      << line;
  // An id without a name row fails silently; one that passes prints nothing.
  EXPECT_EQ(Run(49), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(osl::testing::TakeDebuggerOutput(), "");
  node_.FamilyTests.ZaroFuncTestEeprom = FakeSlot;
  EXPECT_EQ(Run(1), NAL_SUCCESS);
  EXPECT_EQ(osl::testing::TakeDebuggerOutput(), "");

  // Id 8 needs its argument; id 14 too.
  node_.FamilyTests.ZaroFuncTestExternalLoopback = FakeSlot;
  node_.FamilyTests.ZaroFuncTestIpSecurity = FakeSlot;
  g_seen = {};
  EXPECT_EQ(Run(8), ZARO_LOOPBACK_FAILED);
  EXPECT_EQ(Run(14), 1u);
  EXPECT_EQ(g_seen.slot_calls, 0);
}

TEST_F(DispatchTest, SupportedTestsAppendLoopbackOnce) {
  node_.FamilyTests.ZaroFuncGetSupportedTests = FakeSupported;
  struct Case {
    std::vector<u32> family;
    u32 capacity;
    std::vector<u32> expected;
  };
  std::vector<u32> full(ZARO_MAX_TEST_IDS, 5);
  const Case cases[] = {
      {{1, 2, 5}, 10, {1, 2, 5, 17}},
      {{6}, 10, {6, 17}},
      {{56, 3}, 10, {56, 3, 17}},
      {{1, 2, 3}, 10, {1, 2, 3}},           // no loopback test
      {{1, 5}, 2, {1, 5}},                  // the buffer is full
      {{5, 17}, 10, {5, 17}},               // already listed
      {full, ZARO_MAX_TEST_IDS + 1, full},  // a list of 67 ids
  };
  for (const Case& c : cases) {
    g_seen.family_ids = c.family;
    std::vector<u32> ids(c.capacity + 1, 0xEEEE);
    u32 count = c.capacity;
    ASSERT_EQ(ZaroGetSupportedTests(&node_, &count, ids.data()), NAL_SUCCESS);
    ids.resize(count);
    EXPECT_EQ(ids, c.expected);
  }
  u32 count = 3;
  EXPECT_EQ(ZaroGetSupportedTests(&node_, &count, nullptr), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, ZARO_MAX_TEST_IDS);
  EXPECT_EQ(ZaroGetSupportedTests(nullptr, &count, nullptr), 1u);
  EXPECT_EQ(ZaroGetSupportedTests(&node_, nullptr, nullptr), 1u);

  g_seen.family_ids = {1, 6};
  EXPECT_TRUE(ZaroIsTestSupported(&node_, 6));
  EXPECT_TRUE(ZaroIsTestSupported(&node_, 17));
  EXPECT_FALSE(ZaroIsTestSupported(&node_, 2));
  node_.FamilyTests.ZaroFuncGetSupportedTests = nullptr;
  count = 5;
  EXPECT_EQ(ZaroGetSupportedTests(&node_, &count, full.data()), NAL_NOT_IMPLEMENTED);
  EXPECT_FALSE(ZaroIsTestSupported(&node_, 1));
}

std::atomic<int> g_callbacks{0};
std::atomic<void*> g_callback_context{nullptr};
void Callback(void* context) {
  g_callbacks++;
  g_callback_context = context;
}

TEST_F(DispatchTest, EngineTestsCarryTheCallbackInTheNode) {
  node_.FamilyTests.ZaroFuncPreconfiguredLoopbackTest = FakeSlot;
  g_callbacks = 0;
  EXPECT_EQ(ZaroPerformDiagnosticTest(&node_, Callback, 0, 5, &stop_, nullptr, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(g_seen.callback_period_during_call, 500u);  // period 0 becomes 500
  EXPECT_EQ(node_.TxRxCallback.PeriodMs, 0u);           // removed afterwards
  EXPECT_EQ(node_.TxRxCallback.Callback, nullptr);
  EXPECT_EQ(g_callbacks, 0);  // only the engine calls it
}

u64 g_slot_end = 0;

TEST_F(DispatchTest, OtherTestsRunTheCallbackOnATimerAndWaitAfter) {
  // The slot runs for 1.2 s of virtual time; a 300 ms timer fires beside it.
  node_.FamilyTests.ZaroFuncTestEeprom = [](ADAPTER_NODE*) -> ZARO_STATUS {
    NalDelayMilliseconds(1200);
    g_slot_end = NalGetTimeStamp();
    return NAL_SUCCESS;
  };
  g_callbacks = 0;
  EXPECT_EQ(ZaroPerformDiagnosticTest(&node_, Callback, 300, 1, nullptr, nullptr, nullptr),
            NAL_SUCCESS);
  const u64 end = NalGetTimeStamp();
  EXPECT_GE(g_callbacks, 1);
  EXPECT_EQ(g_callback_context, &node_);
  EXPECT_EQ(node_.TxRxCallback.PeriodMs, 0u);
  // The dispatcher returns a period after the test ended.
  EXPECT_GE((end - g_slot_end) / NalGetTimeStampsPerMillisecond(), 300u);
  const int after = g_callbacks;
  NalDelayMilliseconds(1000);
  EXPECT_EQ(g_callbacks, after);  // the timer is gone
}

void Idle(void*) {}

TEST_F(DispatchTest, ACallbackThatFindsNoTimerLeavesTheOthersAlone) {
  // Every timer slot taken: the test runs without its callback and gives
  // back no slot of another user.
  u32 slots[NAL_MAX_TIMER_CALLBACKS];
  for (u32& slot : slots) {
    u32 period = 100000;
    ASSERT_EQ(NalRegisterTimerCallback(Idle, &period, nullptr, &slot), NAL_SUCCESS);
  }
  node_.FamilyTests.ZaroFuncTestEeprom = FakeSlot;
  g_callbacks = 0;
  EXPECT_EQ(ZaroPerformDiagnosticTest(&node_, Callback, 100, 1, nullptr, nullptr, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(g_seen.slot_calls, 1);
  EXPECT_EQ(g_callbacks, 0);
  for (u32 slot : slots) EXPECT_EQ(NalUnregisterTimerCallback(slot), NAL_SUCCESS);
}

TEST(DispatchNames, TestNamesAndStatusTexts) {
  EXPECT_STREQ(ZaroGetTestName(31), "RX Filters");
  EXPECT_STREQ(ZaroGetTestName(100), "Unknown");
  EXPECT_STREQ(ZaroGetTestName(16), "Velmar(R) RVX");
  EXPECT_STREQ(ZaroGetTestName(49), "Unknown");

  char buffer[16];
  u32 size = 7;
  memset(buffer, 'x', sizeof(buffer));
  EXPECT_EQ(ZaroGetStatusCodeString(0, buffer, &size), NAL_NOT_ENOUGH_SPACE);
  EXPECT_STREQ(buffer, "Succes");
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(ZaroGetStatusCodeString(0, buffer, &size), NAL_SUCCESS);
  EXPECT_STREQ(buffer, "Success");
  EXPECT_EQ(size, 8u);
  size = 16;
  EXPECT_EQ(ZaroGetStatusCodeString(0x12345678, buffer, &size), ZARO_STRING_NOT_FOUND);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(ZaroGetStatusCodeString(0, buffer, nullptr), 1u);
  size = 0;
  EXPECT_EQ(ZaroGetStatusCodeString(0, nullptr, &size), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 8u);

  u32 length = 0;
  EXPECT_STREQ(ZaroGetStatusCodeDescription(0, &length), "Success");
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(ZaroGetStatusCodeDescription(0x12345678, &length), nullptr);
}

}  // namespace
