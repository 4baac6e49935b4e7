// The hardware test entries against a small test family: the slot each
// reaches, the reset before it, the running flag around it, the empty-slot
// answer and the special cases of the frames.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "nalapi.h"
#include "nalflash.h"
#include "zarodiag.h"
#include "zaroentries.h"

namespace {

// What the fake family saw.
struct Seen {
  int slot_calls = 0;
  // Copied from the node inside FakeSlot. An entry that raises the flag too late or drops it
  // before the call leaves 0 here.
  u32 running_during_call = 0;
  int resets = 0;
  NAL_STATUS reset_result = NAL_SUCCESS;
  ZARO_STATUS slot_result = NAL_SUCCESS;
  std::vector<u64> args;
};
// The fakes are plain functions with no pointer to the fixture, so what they record and the
// results they give go through this global.
Seen g_seen;

NAL_STATUS FakeReset(NAL_ADAPTER_HANDLE) {
  g_seen.resets++;
  return g_seen.reset_result;
}

// One template serves slots of differing signatures: assigning FakeSlot to a slot deduces A from
// the slot's function pointer type. The slot must take the node first and return ZARO_STATUS.
template <typename... A>
ZARO_STATUS FakeSlot(ADAPTER_NODE* node, A... args) {
  g_seen.slot_calls++;
  g_seen.running_during_call = node->TestRunning;
  // The node is not part of the pack, so args[0] is the first argument after it. The double cast
  // lets pointers and integers share one u64 list.
  g_seen.args = {(u64)(uintptr_t)args...};
  return g_seen.slot_result;
}

class EntriesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Brings back the member defaults, so reset and slot both succeed unless a test says
    // otherwise.
    g_seen = {};
    adapter_.slots().ResetAdapter = FakeReset;
    // The entries are handed only the node; this handle leads them to the adapter whose table
    // holds FakeReset.
    node_.AdapterHandle = adapter_.handle();
  }
  coretest::TestAdapter adapter_;
  ADAPTER_NODE node_{};
  ZARO_EVENT stop_ = 1;
};

struct EntryCase {
  const char* name;
  // Whether the entry resets the adapter before it looks at its slot; checked while the slot is
  // still empty.
  bool resets;
  bool running;
  std::function<void(ZARO_FAMILY_TESTS&)> fill;
  // Gives entries with different argument lists one call form; a lambda ignores the stop event
  // when its entry takes none.
  std::function<ZARO_STATUS(ADAPTER_NODE*, ZARO_EVENT*)> run;
};

TEST_F(EntriesTest, EachEntryReachesItsSlotInItsFrame) {
  u32 argument = 0;
  char message[80];
  const EntryCase cases[] = {
      {"registers", true, true, [](auto& t) { t.ZaroFuncTestAdapterRegisters = FakeSlot; },
       [&](ADAPTER_NODE* n, ZARO_EVENT* s) { return ZaroTestAdapterRegisters(n, &argument, s); }},
      {"interrupt", false, true, [](auto& t) { t.ZaroFuncTestAdapterInterrupt = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT*) { return ZaroTestAdapterInterrupt(n); }},
      {"fifo", true, true, [](auto& t) { t.ZaroFuncTestFifo = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT* s) { return ZaroTestFifo(n, s); }},
      {"eeprom", true, true, [](auto& t) { t.ZaroFuncTestEeprom = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT*) { return ZaroTestEeprom(n); }},
      {"ipsecurity", true, true, [](auto& t) { t.ZaroFuncTestIpSecurity = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT* s) { return ZaroTestIpSecurity(n, nullptr, s); }},
      {"modem", true, true, [](auto& t) { t.ZaroFuncTestModem = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT* s) { return ZaroTestModem(n, s); }},
      {"tdr", true, true, [](auto& t) { t.ZaroFuncTestTdr = FakeSlot; },
       [&](ADAPTER_NODE* n, ZARO_EVENT* s) { return ZaroTestTdr(n, message, s); }},
      {"firmware", false, false, [](auto& t) { t.ZaroFuncTestFirmwareInterface = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT*) { return ZaroTestFirmwareInterface(n); }},
      {"rvx", false, false, [](auto& t) { t.ZaroFuncTestRvx = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT*) { return ZaroTestRvx(n); }},
      {"msix", false, true, [](auto& t) { t.ZaroFuncTestMsixInterrupts = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT*) { return ZaroTestMsixInterrupts(n); }},
      {"shadowram", true, true, [](auto& t) { t.ZaroFuncTestShadowRam = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT*) { return ZaroTestShadowRam(n); }},
      {"dmac", true, true, [](auto& t) { t.ZaroFuncTestDmac = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT*) { return ZaroTestDmac(n); }},
      {"qav", true, true, [](auto& t) { t.ZaroFuncTestQav = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT* s) { return ZaroTestQavMixedQueues(n, 9, s); }},
      {"flashsecurity", false, true, [](auto& t) { t.ZaroFuncTestFlashSecurity = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT*) { return ZaroTestFlashSecurity(n); }},
      {"eee", false, false, [](auto& t) { t.ZaroFuncTestEee = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT* s) { return ZaroTestEee(n, nullptr, s); }},
      {"memoryecc", true, false, [](auto& t) { t.ZaroFuncTestMemoryEcc = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT*) { return ZaroTestMemoryEcc(n, nullptr); }},
      {"phypowerdown", false, false, [](auto& t) { t.ZaroFuncTestPhyPowerDown = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT*) { return ZaroTestPhyPowerDown(n); }},
      {"overheating", false, false, [](auto& t) { t.ZaroFuncTestOverheatingAlarm = FakeSlot; },
       [](ADAPTER_NODE* n, ZARO_EVENT*) { return ZaroTestOverheatingAlarm(n); }},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one node, so the table is emptied each time. With a single slot filled
    // later, an entry that reaches a neighbour's slot finds it empty and fails the status check.
    node_.FamilyTests = {};
    g_seen = {};
    // Empty slot.
    EXPECT_EQ(c.run(&node_, &stop_), NAL_NOT_IMPLEMENTED);
    // The reset comes first even when nothing can run afterwards: "registers" counts 1 here,
    // "interrupt" 0.
    EXPECT_EQ(g_seen.resets, c.resets ? 1 : 0);
    // Filled slot: its status comes back, with the running flag around it.
    c.fill(node_.FamilyTests);
    g_seen = {};
    // A marker in place of FakeSlot's default of success, which an entry could return without
    // passing the slot's status on.
    g_seen.slot_result = 0xC86B1234;
    EXPECT_EQ(c.run(&node_, &stop_), 0xC86B1234u);
    EXPECT_EQ(g_seen.slot_calls, 1);
    EXPECT_EQ(g_seen.running_during_call, c.running ? 1u : 0u);
    // The slot has just returned a nonzero status, so the flag must come down on that path too.
    // Nothing else clears it between cases.
    EXPECT_EQ(node_.TestRunning, 0u);
    // A null node.
    if (std::string(c.name) != "phypowerdown") {
      // A null node is answered with a plain 1, not with the marker the filled slot would give.
      EXPECT_EQ(c.run(nullptr, &stop_), 1u);
    }
  }
}

TEST_F(EntriesTest, FailedResetEndsBeforeTheSlot) {
  node_.FamilyTests.ZaroFuncTestAdapterRegisters = FakeSlot;
  node_.FamilyTests.ZaroFuncTestDmac = FakeSlot;
  node_.FamilyTests.ZaroFuncTestTdr = FakeSlot;
  // Neither of the first two entries passes this status on: the registers entry answers
  // ZARO_ADAPTER_NOT_READY, the DMAC entry 1.
  g_seen.reset_result = 0xC86A2001;
  u32 argument = 0;
  EXPECT_EQ(ZaroTestAdapterRegisters(&node_, &argument, &stop_), ZARO_ADAPTER_NOT_READY);
  EXPECT_EQ(ZaroTestDmac(&node_), 1u);
  // Both slots are filled, so no calls means that the failed reset ended the entries, not an empty
  // slot.
  EXPECT_EQ(g_seen.slot_calls, 0);
  // The TDR entry does not look at its reset.
  EXPECT_EQ(ZaroTestTdr(&node_, nullptr, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g_seen.slot_calls, 1);
}

TEST_F(EntriesTest, StopFlagIsClearedAndQavPassesItsTestId) {
  node_.FamilyTests.ZaroFuncTestQav = FakeSlot;
  stop_ = 1;
  EXPECT_EQ(ZaroTestQav2Queues(&node_, 7, &stop_), NAL_SUCCESS);
  // An assertion, not an expectation, because the next lines index the list and would read past a
  // shorter one.
  ASSERT_EQ(g_seen.args.size(), 3u);
  // The caller gives only 7; the entry puts 52 in front of it, as the same slot also serves
  // ZaroTestQavMixedQueues.
  EXPECT_EQ(g_seen.args[0], 52u);
  EXPECT_EQ(g_seen.args[1], 7u);
  // Raised again so that the 0 expected below can only come from the FIFO entry clearing it.
  stop_ = 1;
  node_.FamilyTests.ZaroFuncTestFifo = FakeSlot;
  ZaroTestFifo(&node_, &stop_);
  EXPECT_EQ(stop_, 0u);
  // The receive-filter test refuses a stop already requested.
  node_.FamilyTests.ZaroFuncTestRxFilters = FakeSlot;
  stop_ = 1;
  // The slot is filled and would return success, so the 1 is the entry's own refusal. The FIFO
  // entry above clears the same request and runs.
  EXPECT_EQ(ZaroTestRxFilters(&node_, &stop_), 1u);
}

TEST_F(EntriesTest, AlarmsAndRvxStatusTreatEmptySlots) {
  // With no alarm slot filled the combined entry passes, while ZaroTestOverheatingAlarm alone
  // answers NAL_NOT_IMPLEMENTED for its empty slot.
  EXPECT_EQ(ZaroTestHardwareAlarms(&node_), NAL_SUCCESS);
  node_.FamilyTests.ZaroFuncTestFanFailureAlarm = FakeSlot;
  g_seen.slot_result = 0xC86B0001;
  EXPECT_EQ(ZaroTestHardwareAlarms(&node_), 0xC86B0001u);

  // Start values that differ from the expected 0, 1, 0, which shows that all three outputs are
  // written although the call fails.
  u32 a = 9, b = 9, c = 9;
  EXPECT_EQ(ZaroGetRvxStatus(&node_, &a, &b, &c), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(std::vector<u32>({a, b, c}), std::vector<u32>({0, 1, 0}));
  // The slot is still empty, yet the answer is 1 and not NAL_NOT_IMPLEMENTED: the pointer check
  // comes before the slot check.
  EXPECT_EQ(ZaroGetRvxStatus(&node_, &a, nullptr, &c), 1u);
  EXPECT_FALSE(ZaroCheckPhyStatus(&node_, 0));
}

NAL_FLASH_INFO g_flash{};
NAL_STATUS FakeFlashInfo(NAL_ADAPTER_HANDLE, NAL_FLASH_INFO* info) {
  *info = g_flash;
  return NAL_SUCCESS;
}

// The steps build on each other: each keeps the flash description left by the one before and adds
// one thing, so their order matters.
TEST_F(EntriesTest, FlashTestOutcomes) {
  adapter_.slots().GetFlashInfo = FakeFlashInfo;
  g_flash = {};
  EXPECT_EQ(ZaroTestFlash(&node_), ZARO_FEATURE_NOT_SUPPORTED);  // no flash window
  g_flash.PhysicalAddressLow = 0xF0000000;
  EXPECT_EQ(ZaroTestFlash(&node_), ZARO_FLASH_TEST_FAILED);  // unknown flash
  g_flash.FlashSize = 0x10000;
  EXPECT_EQ(ZaroTestFlash(&node_), NAL_SUCCESS);  // no family part: passes
  node_.FamilyTests.ZaroFuncTestFlash = FakeSlot;
  g_seen.slot_result = 0xC86B0002;
  EXPECT_EQ(ZaroTestFlash(&node_), 0xC86B0002u);
  EXPECT_EQ(node_.TestRunning, 0u);
}

// The reset fake below captures nothing, so it reaches the test's local stop event through this
// pointer, which is valid only while that test runs.
ZARO_EVENT* g_loop_stop = nullptr;

TEST_F(EntriesTest, ResetLoopCountsUntilStopped) {
  ZARO_EVENT stop = 1;  // cleared by the loop at its start
  g_loop_stop = &stop;
  // The fifth reset asks for the stop.
  adapter_.slots().ResetAdapter = [](NAL_ADAPTER_HANDLE) -> NAL_STATUS {
    // The loop clears the event at its start, so a stop raised beforehand would be lost; it has to
    // come from inside the loop.
    if (++g_seen.resets == 5) *g_loop_stop = 1;
    return NAL_SUCCESS;
  };
  u32 count = 0;
  EXPECT_EQ(ZaroTestResetLoop(&node_, &stop, &count), NAL_SUCCESS);
  // The reset during which the stop arrives is still counted, hence 5 and not 4.
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(ZaroTestResetLoop(&node_, nullptr, &count), 1u);
}

}  // namespace
