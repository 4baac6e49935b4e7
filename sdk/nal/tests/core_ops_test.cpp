// The public operations written beside their rows: callbacks and reset
// delay, current-queue forms and queue checks, the queue-0 rules, the
// generic fallbacks, the flash-module checks, the bulk path and the
// bookkeeping operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "nal_test_support.h"
#include "naldevids.h"
#include "nalos.h"
#include "osl/testing.h"
#include "sim/clock.h"

namespace {

using coretest::TestAdapter;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// What the fake slots of one test saw; fakes are plain functions, so they
// keep their record here.
struct Record {
  // Counts the calls that reached Answer(). An operation refused before its slot leaves it
  // unchanged, which is how the tests tell a refusal from a slot that failed.
  int calls = 0;
  // Holds the arguments of the latest Answer() call, not a history.
  std::vector<u64> args;
  // Read at the time of the call, so a test can turn its fakes from success to failure halfway
  // without replacing the slots.
  NAL_STATUS answer = NAL_SUCCESS;
  u32 queues = 4;   // answer of the queue-count slots
  u32 current = 2;  // answer of the current-queue slots
};
Record g;

// The adapter is a member, so it is built before SetUp() and released after the test body. It
// therefore holds one entry of the handle table throughout a test, and its slots are empty until a
// test fills them.
class CoreOpsTest : public naltest::NalTest {
 protected:
  void SetUp() override {
    naltest::NalTest::SetUp();
    // The record is global and outlives a test, so it goes back to its defaults here. Other
    // globals, such as g_nvm and g_callback_calls, are not reset here; the tests that use them set
    // them.
    g = Record{};
  }
  // The debugger output without the mask and thread prefix of each line.
  std::string Debugger() {
    // Matches eight hex digits, a colon, decimal digits, a colon and a space at the start of the
    // text or after a newline. "00000006:12: Read" becomes "Read".
    static const std::regex prefix("(^|\n)[0-9A-Fa-f]{8}:[0-9]+: ");
    // $1 puts the matched newline back, so lines stay apart. Taking the output also empties it:
    // tests call Debugger() once and drop the result to start from nothing.
    return std::regex_replace(osl::testing::TakeDebuggerOutput(), prefix, "$1");
  }
  TestAdapter adapter_;
  NAL_ADAPTER_HANDLE h() const { return adapter_.handle(); }
};

// Common end of most fakes: it counts the call, keeps the arguments and returns the status the
// test chose. Pointers have to be cast to integers by the caller to be recorded.
NAL_STATUS Answer(std::initializer_list<u64> args) {
  g.calls++;
  g.args = args;
  return g.answer;
}

// Transmit and receive count slots have the same signature, so one function serves both. The
// answer 4 makes 0 to 3 the valid queue numbers.
u32 Queues(NAL_ADAPTER_HANDLE) {
  return g.queues;
}
u32 Current(NAL_ADAPTER_HANDLE) {
  return g.current;
}

int g_callback_calls[NAL_EVENT_COUNT];
// The context is no pointer but the event number itself, put there by RegisterAllCallbacks(). A
// callback run with another event's context would raise the wrong counter.
void CountCallback(void* context) {
  g_callback_calls[reinterpret_cast<uintptr_t>(context)]++;
}

// ASSERT_EQ returns from the function it stands in, which must return void. A failure here ends
// this helper but not the test that called it.
void RegisterAllCallbacks(NAL_ADAPTER_HANDLE handle) {
  // Counts from an earlier test are dropped here, so a test calls this before the operations it
  // wants counted.
  std::memset(g_callback_calls, 0, sizeof(g_callback_calls));
  for (u32 event = 0; event < NAL_EVENT_COUNT; event++) {
    ASSERT_EQ(NalRegisterAdapterCallback(handle, CountCallback, event,
                                         reinterpret_cast<void*>(uintptr_t{event})),
              NAL_SUCCESS);
  }
}

// ---- Handle table and structure ----

TEST_F(CoreOpsTest, HandleTableHolds128AndReusesTheLowestFreeEntry) {
  std::vector<NAL_ADAPTER_STRUCTURE*> adapters;
  // Fills the table with made-up handles 16, 32, 48 and so on until an add is refused. The vector
  // serves as a counter: its size gives the next value and, after the loop, the number of adds
  // that succeeded.
  while (_NalAddAdapterHandle(reinterpret_cast<NAL_ADAPTER_HANDLE>(adapters.size() * 16 + 16))) {
    adapters.push_back(nullptr);
  }
  EXPECT_EQ(adapters.size(), NAL_MAX_ADAPTER_HANDLES - 1);  // the fixture holds one
  // Every stored handle is found, whichever entry holds it; a value next to
  // a stored one is not.
  for (u32 i = 0; i < NAL_MAX_ADAPTER_HANDLES; i++) {
    const NAL_ADAPTER_HANDLE stored = Global_AdapterHandleTable[i];
    ASSERT_NE(stored, nullptr) << "entry " << i;
    EXPECT_TRUE(_NalIsAdapterHandleValid(stored, __FILE__, __LINE__)) << "entry " << i;
    // The made-up handles lie 16 apart, so a stored value plus 1, such as 17, cannot be another of
    // them. It must fail although it differs from a valid handle in the lowest bit alone.
    EXPECT_FALSE(_NalIsAdapterHandleValid(reinterpret_cast<NAL_ADAPTER_HANDLE>(
                                              reinterpret_cast<uintptr_t>(stored) + 1),
                                          __FILE__, __LINE__))
        << "entry " << i;
  }
  // The table is full, so removing entry 5 leaves a single gap and the next add has to land there.
  const auto fifth = Global_AdapterHandleTable[5];
  _NalRemoveAdapterHandle(fifth);
  EXPECT_FALSE(_NalIsHandleValid(fifth));
  int other = 0;
  EXPECT_TRUE(_NalAddAdapterHandle(&other));
  EXPECT_EQ(Global_AdapterHandleTable[5], &other);
  // The table still holds made-up numbers and the address of a local variable, so it is emptied
  // before the test ends. This drops the fixture's own entry too: h() is no longer a valid handle
  // afterwards.
  _NalClearAdapterHandleTable();
}

TEST_F(CoreOpsTest, ReleasedHandleStaysInvalidWhileNewAdaptersOpen) {
  auto first = std::make_unique<TestAdapter>();
  // The value is kept after its adapter is gone. It is compared and passed to checks, but must not
  // be treated as a pointer to a structure.
  const NAL_ADAPTER_HANDLE stale = first->handle();
  first.reset();
  std::vector<std::unique_ptr<TestAdapter>> later;
  for (int i = 0; i < 100; i++) {
    later.push_back(std::make_unique<TestAdapter>());
    EXPECT_NE(later.back()->handle(), stale);
    // At most nine of these adapters are open at once, so 100 rounds do not fill the table. From
    // the ninth round on, one is released per round, which gives a freed handle value the chance
    // to come back; none may equal the stale one.
    if (later.size() > 8) later.erase(later.begin());  // open and release in turn
  }
  EXPECT_FALSE(_NalIsHandleValid(stale));
  EXPECT_EQ(NalStartAdapter(stale), NAL_INVALID_ADAPTER_HANDLE);
}

TEST_F(CoreOpsTest, StructureCheckComparesTheWholeSignature) {
  NalSetDebugPrintMask(0x800000);
  // Drops whatever was printed so far, so that the comparisons below see the lines of the
  // structure check alone.
  Debugger();
  // A null structure fails without a message, while a wrong signature, tested last, prints the
  // caller's name and line.
  EXPECT_FALSE(_NalIsAdapterStructureValid(nullptr, "Caller", 7));
  EXPECT_EQ(Debugger(), "");
  EXPECT_TRUE(_NalIsAdapterStructureValid(_NalHandleToStructurePtr(h()), "Caller", 7));
  // The low half of the signature is the handle value OR-ed with a constant, so it depends on the
  // adapter it belongs to and not on the constant alone.
  EXPECT_EQ(_NalGetAdapterSignature(_NalHandleToStructurePtr(h())) & 0xFFFFFFFF,
            (reinterpret_cast<uintptr_t>(h()) | 0xDEADBABA) & 0xFFFFFFFF);
  // Flipping bit 40 leaves the low 32 bits correct. A check that compared the low half alone would
  // still accept the structure.
  adapter_->Signature ^= u64{1} << 40;  // upper half differs
  EXPECT_FALSE(_NalIsAdapterStructureValid(_NalHandleToStructurePtr(h()), "Caller", 7));
  EXPECT_THAT(Debugger(), HasSubstr("Caller:7 ERROR - Adapter handle is not valid\n"));
}

// ---- Lifecycle hooks ----

TEST_F(CoreOpsTest, CallbacksRunOnlyAfterSuccessAndForTheirOwnEvent) {
  RegisterAllCallbacks(h());
  adapter_.slots().StartAdapter = [](NAL_ADAPTER_HANDLE) { return Answer({}); };
  adapter_.slots().ResetAdapter = [](NAL_ADAPTER_HANDLE) { return Answer({}); };
  adapter_.slots().SetTransmitUnit = [](NAL_ADAPTER_HANDLE, BOOLEAN on) { return Answer({on}); };
  adapter_.slots().SetReceiveUnit = [](NAL_ADAPTER_HANDLE, BOOLEAN on) { return Answer({on}); };

  EXPECT_EQ(NalStartAdapter(h()), NAL_SUCCESS);
  EXPECT_EQ(NalResetAdapter(h()), NAL_SUCCESS);
  EXPECT_EQ(NalSetTransmitUnit(h(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(NalSetReceiveUnit(h(), TRUE), NAL_SUCCESS);
  // One count per event after four different operations shows that each ran its own callback once
  // and no other.
  EXPECT_THAT(g_callback_calls, ElementsAre(1, 1, 1, 1));

  // The slots stay in place and now fail. The counts must remain at 1, for a failing slot as well
  // as for the empty slot of NalResetAdapterEx.
  g.answer = NAL_TIMEOUT_ERROR;
  EXPECT_EQ(NalStartAdapter(h()), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(NalResetAdapter(h()), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(NalSetReceiveUnit(h(), FALSE), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(NalResetAdapterEx(h(), 3), NAL_NOT_IMPLEMENTED);  // empty slot
  EXPECT_THAT(g_callback_calls, ElementsAre(1, 1, 1, 1));

  ASSERT_EQ(NalUnregisterAdapterCallback(h(), NAL_EVENT_START), NAL_SUCCESS);
  g.answer = NAL_SUCCESS;
  EXPECT_EQ(NalStartAdapter(h()), NAL_SUCCESS);
  // The start succeeded again, yet its count is still the 1 from the first start, because the
  // callback was removed in between.
  EXPECT_EQ(g_callback_calls[NAL_EVENT_START], 1);
}

TEST_F(CoreOpsTest, CallbackRegistrationChecksIndexAndFunction) {
  // There are four events, 0 to 3, so 4 is the first index out of range.
  EXPECT_EQ(NalRegisterAdapterCallback(h(), CountCallback, 4, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalRegisterAdapterCallback(h(), nullptr, 0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalUnregisterAdapterCallback(h(), 4), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalRegisterAdapterCallback(nullptr, CountCallback, 0, nullptr),
            NAL_INVALID_ADAPTER_HANDLE);
  // A refused registration must leave nothing behind, so each entry is still empty after the four
  // refusals.
  for (const auto& entry : adapter_->EventCallbacks) {
    EXPECT_EQ(entry.Callback, nullptr);
  }
}

TEST_F(CoreOpsTest, ResetLinesAndPhyResetStopsOnFailure) {
  NalSetDebugPrintMask(0x10800);
  Debugger();
  EXPECT_EQ(NalResetAdapter(nullptr), NAL_INVALID_ADAPTER_HANDLE);
  // The adapter reset prints its closing line even when the handle is refused. The PHY reset below
  // prints it after success only, so its failed call leaves just the opening line.
  EXPECT_EQ(Debugger(), "Entering NalResetAdapter\nNalResetAdapter completed\n");
  EXPECT_EQ(NalResetPhy(h()), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(Debugger(), "Entering NalResetPhy\n");
  adapter_.slots().ResetPhy = [](NAL_ADAPTER_HANDLE) { return Answer({}); };
  EXPECT_EQ(NalResetPhy(h()), NAL_SUCCESS);
  EXPECT_EQ(Debugger(), "Entering NalResetPhy\nNalResetPhy completed\n");
}

// ---- Registers and PHY ----

TEST_F(CoreOpsTest, RegisterReadAndWriteDifferInTheirInvalidHandleAnswer) {
  u32 value = 0;
  EXPECT_EQ(NalReadMacRegister32(nullptr, 0, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteMacRegister32(nullptr, 0, 1), NAL_INVALID_ADAPTER_HANDLE);
  // The preset value shows that an operation with an empty slot leaves the caller's variable
  // alone.
  u16 value16 = 0xABCD;
  EXPECT_EQ(NalReadMacRegister16(h(), 0, &value16), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(value16, 0xABCD);
  EXPECT_EQ(NalReadMacRegister32(h(), 0, nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(CoreOpsTest, RegisterLinesOnSuccessOnly) {
  // The value depends on the offset, so the printed line proves that both went through: offset
  // 0x10 gives 0x20.
  adapter_.slots().ReadMacRegister32 = [](NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
    *value = offset * 2;
    return Answer({offset});
  };
  adapter_.slots().WriteMacRegister32 = [](NAL_ADAPTER_HANDLE, u32 offset, u32 value) {
    return Answer({offset, value});
  };
  NalSetDebugPrintMask(0x6);
  Debugger();
  u32 value = 0;
  EXPECT_EQ(NalReadMacRegister32(h(), 0x10, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x20u);
  EXPECT_EQ(NalWriteMacRegister32(h(), 0x14, 0xBEEF), NAL_SUCCESS);
  EXPECT_EQ(Debugger(),
            "Read  MAC Register offset 0x00000010 = 0x00000020\n"
            "Write MAC Register offset 0x00000014 = 0x0000beef\n");
  // The read slot still stores a value, but its failing status must keep the line from being
  // printed.
  g.answer = NAL_INVALID_MAC_REGISTER;
  EXPECT_EQ(NalReadMacRegister32(h(), 0x10, &value), NAL_INVALID_MAC_REGISTER);
  EXPECT_EQ(Debugger(), "");
}

TEST_F(CoreOpsTest, PhyLinesOnSuccessAndFailureButNotForRefusals) {
  NalSetDebugPrintMask(0x180);
  Debugger();
  u16 value = 0;
  EXPECT_EQ(NalReadPhyRegister16(h(), 2, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadPhyRegister16(nullptr, 2, &value), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(Debugger(), "");
  // The address of g.queues merely supplies a non-null u32 pointer, so the call gets past the
  // pointer check. An empty slot then counts as a failed access and prints a line, unlike the
  // refusals above.
  EXPECT_EQ(NalReadMphyRegister(h(), 3, reinterpret_cast<u32*>(&g.queues)), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalWriteMphyRegister(h(), 3, 1, 0), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(Debugger(),
            "FAILED to read mPHY Register offset 0x00000003\n"
            "FAILED to Write mPHY Register offset 0x00000003\n");
  adapter_.slots().ReadPhyRegister16Ex = [](NAL_ADAPTER_HANDLE, u32 page, u32 reg, u16* v) {
    *v = 0x1234;
    return Answer({page, reg});
  };
  EXPECT_EQ(NalReadPhyRegister16Ex(h(), 5, 7, &value), NAL_SUCCESS);
  EXPECT_EQ(Debugger(), "Read PHY Register page 0x0005, offset 0x00000007 = 0x1234\n");
}

TEST_F(CoreOpsTest, PhyIdHighWordIsZeroWhenThePhyIdFails) {
  u16 high = 0xFFFF;
  // With no GetPhyId slot the call still reports success, so the status does not tell a caller
  // that the id could not be read; the word is then 0. With an id of 0x01410CC2 the result is its
  // upper half, 0x0141.
  EXPECT_EQ(NalGetPhyIdHighWord(h(), &high), NAL_SUCCESS);
  EXPECT_EQ(high, 0);
  adapter_.slots().GetPhyId = [](NAL_ADAPTER_HANDLE, u32* id) {
    *id = 0x01410CC2;
    return NAL_SUCCESS;
  };
  EXPECT_EQ(NalGetPhyIdHighWord(h(), &high), NAL_SUCCESS);
  EXPECT_EQ(high, 0x0141);
  EXPECT_EQ(NalGetPhyIdHighWord(h(), nullptr), NAL_INVALID_PARAMETER);
  // A null handle gives NAL_INVALID_PARAMETER here, the same answer as a null pointer, and not
  // NAL_INVALID_ADAPTER_HANDLE as in NalReadPhyRegister16.
  EXPECT_EQ(NalGetPhyIdHighWord(nullptr, &high), NAL_INVALID_PARAMETER);
}

// ---- Transmit, receive and queues ----

TEST_F(CoreOpsTest, CurrentQueueFormsInsertTheCurrentQueueAndDefaultTheTimeout) {
  adapter_.slots().GetCurrentTxQueue = Current;
  // The receive queue is 2 + 1 = 3 and the transmit queue is 2, so an operation that asked the
  // wrong slot would show the other number in g.args.
  adapter_.slots().GetCurrentRxQueue = [](NAL_ADAPTER_HANDLE) { return g.current + 1; };
  adapter_.slots().TransmitDataOnQueueAndConfirm = [](NAL_ADAPTER_HANDLE, u32 queue, u8*, u32 size,
                                                      u32 timeout, u32*) {
    return Answer({queue, size, timeout});
  };
  adapter_.slots().ReceiveDataOnQueue = [](NAL_ADAPTER_HANDLE, u32 queue, u8*, u32*, u32*) {
    return Answer({queue});
  };
  u8 frame[64] = {};
  EXPECT_EQ(NalTransmitDataAndConfirm(h(), frame, 60, 0, nullptr), NAL_SUCCESS);
  // A timeout of 0 reaches the slot as 500. The next call passes 7, which arrives unchanged.
  EXPECT_THAT(g.args, ElementsAre(2, 60, 500));
  EXPECT_EQ(NalTransmitDataAndConfirm(h(), frame, 60, 7, nullptr), NAL_SUCCESS);
  EXPECT_THAT(g.args, ElementsAre(2, 60, 7));
  EXPECT_EQ(NalReceiveData(h(), frame, nullptr, nullptr), NAL_SUCCESS);
  EXPECT_THAT(g.args, ElementsAre(3));
}

TEST_F(CoreOpsTest, QueueChecksUseTheQueueCountsAndTheirOwnAnswers) {
  adapter_.slots().TransmitDataOnQueue = [](NAL_ADAPTER_HANDLE, u32 q, u8*, u32, u32*) {
    return Answer({q});
  };
  adapter_.slots().GetReceiveResourceCountOnQueue = [](NAL_ADAPTER_HANDLE, u32 q, u32*) {
    return Answer({q});
  };
  u32 count = 0;
  // Without queue-count slots a family has one queue of each kind.
  EXPECT_EQ(NalTransmitDataOnQueue(h(), 0, nullptr, 0, nullptr), NAL_SUCCESS);
  // Queue 1 does not exist without a queue-count slot. The transmit forms report this as a bad
  // handle, the receive count as a bad parameter; a caller cannot read the same meaning from both.
  EXPECT_EQ(NalTransmitDataOnQueue(h(), 1, nullptr, 0, nullptr), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalGetReceiveResourceCountOnQueue(h(), 1, &count), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalTransmitDataOnQueueAndConfirmEx(h(), 1, nullptr, 0, 0, 0, nullptr),
            NAL_INVALID_ADAPTER_HANDLE);
  adapter_.slots().GetTxQueueCount = Queues;
  adapter_.slots().GetRxQueueCount = Queues;
  EXPECT_EQ(NalTransmitDataOnQueue(h(), 3, nullptr, 0, nullptr), NAL_SUCCESS);
  // With a count of 4, queue 3 is the last valid one and 4 the first refused.
  EXPECT_EQ(NalTransmitDataOnQueue(h(), 4, nullptr, 0, nullptr), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalGetReceiveResourceCountOnQueue(h(), 3, nullptr), NAL_INVALID_PARAMETER);
  // The two calls are the transmits on queue 0 and queue 3. The refused queues and the null count
  // pointer did not reach a slot.
  EXPECT_EQ(g.calls, 2);
  EXPECT_EQ(NalGetReceiveResourceCount(h(), nullptr), NAL_INVALID_PARAMETER);
  // The transmit form answers for its empty slot even though the pointer is null, where the
  // receive form just above refuses the pointer.
  EXPECT_EQ(NalGetTransmitResourceCount(h(), nullptr), NAL_NOT_IMPLEMENTED);
}

TEST_F(CoreOpsTest, QueueZeroIsAlwaysSelectableAndHasItsInfo) {
  // Queue 0 is accepted without a slot to select it; queue 1 needs the slot and gets the
  // empty-slot answer.
  EXPECT_EQ(NalSetCurrentTxQueue(h(), 0), NAL_SUCCESS);
  EXPECT_EQ(NalSetCurrentRxQueue(h(), 1), NAL_NOT_IMPLEMENTED);
  u8 record[16];
  EXPECT_EQ(NalGetTransmitQueueInfoOnQueue(h(), 0, record), NAL_NOT_IMPLEMENTED);
  // This slot takes no queue number. The per-queue operation falls back to it for queue 0, while
  // queue 1 still ends as not implemented.
  adapter_.slots().GetTransmitQueueInfo = [](NAL_ADAPTER_HANDLE, u8* r) {
    r[0] = 0x42;
    return Answer({});
  };
  EXPECT_EQ(NalGetTransmitQueueInfoOnQueue(h(), 0, record), NAL_SUCCESS);
  EXPECT_EQ(record[0], 0x42);
  EXPECT_EQ(NalGetTransmitQueueInfoOnQueue(h(), 1, record), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalGetTransmitQueueInfoOnQueue(h(), 0, nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(CoreOpsTest, LoadPacketsChecksSizesAgainstTheMaximumPacketSize) {
  adapter_->MaximumPacketSize = 1518;
  // The fake divides by the packet size, so a size of 0 has to be refused before the slot is
  // called. For the valid case it reports 3000 / 1000 = 3 packets.
  adapter_.slots().LoadPackets = [](NAL_ADAPTER_HANDLE, u32, u8*, u32 total, u32 size, u32* n) {
    *n = total / size;
    return Answer({});
  };
  static u8 packets[4000];
  struct Case {
    u8* packets;
    u32 total, size;
    bool with_count;
    NAL_STATUS expected;
  } cases[] = {
      {packets, 3000, 1000, true, NAL_SUCCESS},
      {packets, 3000, 1001, true, NAL_INVALID_PARAMETER},
      {packets, 3000, 0, true, NAL_INVALID_PARAMETER},
      {packets, 0, 1000, true, NAL_INVALID_PARAMETER},
      {packets, 999, 1000, true, NAL_INVALID_PARAMETER},
      {packets, 4000, 2000, true, NAL_INVALID_PARAMETER},  // above the maximum
      {nullptr, 3000, 1000, true, NAL_INVALID_PARAMETER},
      {packets, 3000, 1000, false, NAL_INVALID_PARAMETER},
  };
  // 3000 is no multiple of 1001, and 999 is smaller than one packet. 4000 / 2000 divides evenly
  // and fails only because 2000 exceeds the maximum of 1518.
  for (const Case& c : cases) {
    u32 count = 0;
    EXPECT_EQ(NalLoadPackets(h(), 0, c.packets, c.total, c.size, c.with_count ? &count : nullptr),
              c.expected)
        << c.total << "/" << c.size;
  }
  // One call for eight cases: the refused ones were stopped before the slot.
  EXPECT_EQ(g.calls, 1);
  u32 count = 0;
  // The sizes are the valid ones from the table, so the refusal comes from queue 1, which does not
  // exist while no queue-count slot is filled.
  EXPECT_EQ(NalLoadPackets(h(), 1, packets, 3000, 1000, &count), NAL_INVALID_PARAMETER);
}

TEST_F(CoreOpsTest, MaximumPacketSizeRecomputesThenCopiesTheStoredSize) {
  u32 size = 0;
  adapter_->MaximumPacketSize = 1514;
  EXPECT_EQ(NalGetMaximumPacketSize(h(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 1514u);
  adapter_.slots().GetMaximumPacketSize = [](NAL_ADAPTER_HANDLE handle) {
    // The new size travels through the structure, not through a return value. The operation reads
    // the field after the slot has run and ignores the slot's status, so 9000 replaces 1514.
    _NalHandleToStructurePtr(handle)->MaximumPacketSize = 9000;
    return NAL_NOT_IMPLEMENTED;  // ignored
  };
  EXPECT_EQ(NalGetMaximumPacketSize(h(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 9000u);
  // A null size pointer is answered as a bad handle here.
  EXPECT_EQ(NalGetMaximumPacketSize(h(), nullptr), NAL_INVALID_ADAPTER_HANDLE);
}

TEST_F(CoreOpsTest, FlushDropsTheFramesWaitingAtItsStart) {
  // The fakes are lambdas without captures, so a variable they share must be static. It is
  // assigned on a line of its own because a static initializer would run once, not at each run of
  // the test.
  static u32 waiting;
  waiting = 3;
  adapter_.slots().GetReceiveResourceCountOnQueue = [](NAL_ADAPTER_HANDLE, u32, u32* n) {
    *n = waiting;
    return NAL_SUCCESS;
  };
  adapter_.slots().ReceiveDataOnQueue = [](NAL_ADAPTER_HANDLE, u32, u8* buffer, u32* size,
                                           u32* status) {
    // Three null pointers ask the receive slot to take a frame without handing it over.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, nullptr);
    EXPECT_EQ(status, nullptr);
    waiting++;  // one more arrives for each taken: only the first three go
    return Answer({});
  };
  EXPECT_EQ(NalFlushReceiveQueue(h(), 0), NAL_SUCCESS);
  // The count is read once, at the start. A loop that ran until the queue was empty would not end
  // here, since the fake adds a frame for each one it takes.
  EXPECT_EQ(g.calls, 3);
  waiting = 0;
  EXPECT_EQ(NalFlushReceiveQueue(h(), 0), NAL_SUCCESS);
  EXPECT_EQ(g.calls, 3);
}

// ---- Link ----

TEST_F(CoreOpsTest, LinkDefaultsAndResetLinkPassesBothPointers) {
  // A reference to the adapter's own settings, so these are the values present before any link
  // operation has run.
  const NAL_LINK_SETTINGS& cached = adapter_->LinkSettings;
  EXPECT_EQ(cached.Size, 36u);
  EXPECT_FALSE(cached.AutoNegEnabled);
  EXPECT_EQ(cached.AutoNegAdvertisedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(cached.ForcedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(cached.LoopbackMode, 0xFFFFu);
  adapter_.slots().ResetLink = [](NAL_ADAPTER_HANDLE, NAL_LINK_SETTINGS* s, NAL_LINK_STATE* st) {
    return Answer({reinterpret_cast<uintptr_t>(s), reinterpret_cast<uintptr_t>(st)});
  };
  EXPECT_EQ(NalResetLink(h(), nullptr, nullptr), NAL_SUCCESS);
  // Both null pointers arrive as 0, so the operation does not put the cached settings in their
  // place.
  EXPECT_THAT(g.args, ElementsAre(0, 0));
}

// ---- Shadow RAM and EEPROM ----

u16 g_nvm[64];

// Gives the adapter a 64-word memory backed by g_nvm. The array is shared and not cleared between
// tests, so a test first writes the words it will read.
void FillNvmSlots(NAL_ADAPTER_INTERFACE& slots) {
  slots.GetShadowRamSize = [](NAL_ADAPTER_HANDLE, u32* size) {
    *size = 64;
    return NAL_SUCCESS;
  };
  slots.ReadShadowRam16 = [](NAL_ADAPTER_HANDLE, u32 offset, u16* value) {
    if (offset >= 64) return NAL_EEPROM_BAD_INDEX;
    *value = g_nvm[offset];
    return NAL_SUCCESS;
  };
  slots.WriteShadowRam16 = [](NAL_ADAPTER_HANDLE, u32 offset, u16 value) {
    g_nvm[offset] = value;
    return NAL_SUCCESS;
  };
}

TEST_F(CoreOpsTest, GenericEraseAndPartNumberUseTheWordOperations) {
  FillNvmSlots(adapter_.slots());
  // Each word holds its own index, so a result names the words it was built from: 0x00080009 is
  // word 8 in the upper half and word 9 in the lower.
  for (u16 i = 0; i < 64; i++) g_nvm[i] = i;
  u32 pba = 0;
  EXPECT_EQ(NalReadPbaNumber(h(), &pba), NAL_SUCCESS);
  EXPECT_EQ(pba, 0x00080009u);
  NalSetDebugPrintMask(0x40000);
  Debugger();
  // No erase slot is filled, so the operation takes the size from its slot and writes 0xFFFF to
  // all 64 words through the word-write slot.
  EXPECT_EQ(NalEraseEeprom(h()), NAL_SUCCESS);
  EXPECT_THAT(Debugger(), HasSubstr("Erasing EEPROM generically\n"));
  for (u16 word : g_nvm) EXPECT_EQ(word, 0xFFFF);
}

TEST_F(CoreOpsTest, GenericEraseOfAnUnsizedNvmWritesNothing) {
  // The generic erase needs the size first. With that slot empty it stops with the empty-slot
  // answer.
  EXPECT_EQ(NalEraseEeprom(h()), NAL_NOT_IMPLEMENTED);
}

TEST_F(CoreOpsTest, ShadowRamLinesNameTheStatusAndBufferChecks) {
  FillNvmSlots(adapter_.slots());
  g_nvm[3] = 0xCAFE;
  NalSetDebugPrintMask(0x40000);
  Debugger();
  u16 value = 0;
  EXPECT_EQ(NalReadShadowRam16(h(), 3, &value), NAL_SUCCESS);
  EXPECT_EQ(NalReadShadowRam16(h(), 99, &value), NAL_EEPROM_BAD_INDEX);
  // The success line prints the word index in hex, the failure line in decimal, followed by the
  // status code and its description.
  EXPECT_EQ(Debugger(), std::string("Read 0xcafe from word 0x0003\n") +
                            "Read from word 99 failed code c86a200a " +
                            NalGetStatusCodeDescription(NAL_EEPROM_BAD_INDEX) + "\n");
  u16 buffer[4];
  // A count of 0 and a null buffer are refused before a word is accessed, and neither prints a
  // line.
  EXPECT_EQ(NalReadShadowRamBuffer16(h(), 0, 0, buffer), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteShadowRamBuffer16(h(), 0, 4, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Debugger(), "");
}

TEST_F(CoreOpsTest, EepromInfoIsSizedOnFirstUse) {
  EXPECT_EQ(NalGetEepromInfoPointer(nullptr), nullptr);
  EXPECT_EQ(NalGetEepromInfoPointer(h()), &adapter_->EepromInfo);  // also when sizing fails
  adapter_.slots().GetShadowRamSize = [](NAL_ADAPTER_HANDLE handle, u32* size) {
    *size = _NalHandleToStructurePtr(handle)->EepromInfo.SizeInWords = 2048;
    return Answer({});
  };
  EXPECT_EQ(NalGetEepromInfoPointer(h())->SizeInWords, 2048u);
  EXPECT_EQ(NalGetEepromInfoPointer(h())->SizeInWords, 2048u);
  EXPECT_EQ(g.calls, 1);
}

// ---- Flash ----

TEST_F(CoreOpsTest, FlashFallbacksAnswerFromTheStoredDescription) {
  adapter_->FlashInfo.FlashId = 0xFFFF;  // no flash fitted
  adapter_->FlashInfo.FlashSize = 0x1234;
  u32 size = 0;
  EXPECT_EQ(NalGetFlashSize(h(), &size), NAL_FLASH_DOES_NOT_EXIST);
  // The stored size is handed out even though the status says there is no flash. NalGetFlashInfo
  // differs: on the same status it leaves the caller's structure untouched.
  EXPECT_EQ(size, 0x1234u);
  NAL_FLASH_INFO info = {};
  EXPECT_EQ(NalGetFlashInfo(h(), &info), NAL_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(info.FlashSize, 0u);
  adapter_->FlashInfo.FlashId = 0xEF17;
  adapter_->FlashInfo.FlashChipSize = 0x800000;
  EXPECT_EQ(NalGetFlashInfo(h(), &info), NAL_SUCCESS);
  EXPECT_EQ(info.FlashSize, 0x1234u);
  u16 id = 0;
  EXPECT_EQ(NalGetFlashId(h(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0xEF17);
  EXPECT_EQ(NalGetFlashChipSize(h(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 0x800000u);
  size = 77;
  EXPECT_EQ(NalGetFlashChipSize(nullptr, &size), NAL_SUCCESS);  // as callers rely on
  EXPECT_EQ(size, 77u);
}

TEST_F(CoreOpsTest, FlashModuleReadAsksForSupportFirst) {
  NalSetDebugPrintMask(0x80000);
  Debugger();
  // The buffer is null and the size 0, yet the answer is about the module: support is tested
  // before the other arguments.
  EXPECT_EQ(NalReadFlashModule(h(), 20, 0, nullptr, 0), NAL_WRONG_MODULE_FOR_DEVICE);
  EXPECT_EQ(Debugger(), "Error: FLASH Module 20 is not supported by this device.\n");
  adapter_.slots().IsFlashModuleSupported = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES) -> BOOLEAN {
    return TRUE;
  };
  EXPECT_EQ(NalReadFlashModule(h(), 20, 0, nullptr, 16), NAL_INVALID_PARAMETER);
  // The slot now accepts whatever module it is asked about, and 36 is still refused, so the slot's
  // answer is not the sole condition.
  EXPECT_EQ(NalReadFlashModule(h(), 36, 0, nullptr, 16), NAL_WRONG_MODULE_FOR_DEVICE);
}

TEST_F(CoreOpsTest, FlashModuleUpdateRefusesTheUnsupportedPartFirstAndInsertsOffsetZero) {
  adapter_->FlashInfo.FlashId = 0x0120;
  // Module 99 and the null image are wrong too, but the flash part is tested first and decides the
  // answer.
  EXPECT_EQ(NalUpdateFlashModule(h(), 99, nullptr, 0), NAL_FLASH_CHIP_NOT_SUPPORTED);
  adapter_->FlashInfo.FlashId = 0xEF17;
  u8 image[8] = {};
  EXPECT_EQ(NalUpdateFlashModule(h(), 36, image, 8), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalUpdateFlashModule(h(), 7, image, 0), NAL_INVALID_PARAMETER);
  adapter_.slots().UpdateFlashModuleEx = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m, u32 offset,
                                            u8*, u32 size, u32 flags) {
    return Answer({m, offset, size, flags});
  };
  // The caller gives no offset while the slot expects one, so 0 is inserted between module and
  // size: 37, 0, 8, 5.
  EXPECT_EQ(NalUpdateFlashModuleEx(h(), 37, image, 8, 5), NAL_SUCCESS);
  EXPECT_THAT(g.args, ElementsAre(37, 0, 8, 5));
}

// ---- LEDs, interrupt capabilities ----

TEST_F(CoreOpsTest, GenericBlinkAlternatesThenSwitchesOff) {
  // Static so that the lambda can use it without a capture, and cleared first because it keeps its
  // content if the test is repeated.
  static std::vector<u64> leds;
  leds.clear();
  adapter_.slots().SetLed = [](NAL_ADAPTER_HANDLE, BOOLEAN on) {
    leds.push_back(on);
    return NAL_SUCCESS;
  };
  EXPECT_EQ(NalBlinkAdapterLeds(h(), 1, 250), NAL_SUCCESS);
  // Four alternating writes that begin with off, then a closing off, so the LED ends dark.
  EXPECT_THAT(leds, ElementsAre(0, 1, 0, 1, 0));
  leds.clear();
  // With a duration of 0 there is no blinking and the status is not implemented, but the closing
  // off is still written.
  EXPECT_EQ(NalBlinkAdapterLeds(h(), 0, 250), NAL_NOT_IMPLEMENTED);
  EXPECT_THAT(leds, ElementsAre(0));
  EXPECT_EQ(NalBlinkAdapterLeds(nullptr, 1, 250), NAL_INVALID_PARAMETER);
}

TEST_F(CoreOpsTest, InterruptCapabilitiesCheckPointersFirstAndZeroOnEmpty) {
  u32 mask = 1, offset = 1, cap = 1;
  u64 bar = 1;
  BOOLEAN present = TRUE;
  // The handle and the last pointer are both null. The answer names the parameter, so the pointers
  // are tested before the handle; the next call has good pointers and gets the handle answer.
  EXPECT_EQ(NalGetMsixCapability(nullptr, &mask, &bar, &offset, &cap, nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetMsiCapability(nullptr, &cap, &present), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalGetMsixCapability(h(), &mask, &bar, &offset, &cap, &present), NAL_NOT_IMPLEMENTED);
  // The OR is 0 only if each output is 0. They all started nonzero, so the call cleared them
  // although its slot is empty.
  EXPECT_EQ(mask | bar | offset | cap | present, 0u);
  u8 record[NAL_HARDWARE_INFO_RECORD_SIZE];
  std::memset(record, 0xEE, sizeof(record));
  EXPECT_EQ(NalGetHardwareInfoRecord(h(), record), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(record[0] | record[39], 0);
}

TEST_F(CoreOpsTest, MsixAndCsrHelpersRefuseAMissingSetUp) {
  u32 value = 0;
  // The adapter has no MSI-X window address set, so the access is refused before a register is
  // touched.
  EXPECT_EQ(_NalGenericReadMsixRegister32(h(), 3, &value), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(_NalGenericWriteMsixRegister32(h(), 3, 1), NAL_FEATURE_NOT_ENABLED_IN_HW);
  // The window's lock has to be initialized before the access below, which takes it.
  NalInitializeSpinLock(&adapter_->CsrConfigWindow.Lock);
  adapter_->CsrConfigWindow.AddressRegister = 0x10;
  adapter_->CsrConfigWindow.EnableMask = 0x80000000;
  NalSetDebugPrintMask(0x2);
  Debugger();
  EXPECT_EQ(_NalReadCsrThroughConfigSpace(h(), 0x8, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Debugger(), "Improper PCI I/O registers configuration\n");
  // The failing path must give the lock back, or the next access through the window would wait for
  // it without end.
  EXPECT_EQ(adapter_->CsrConfigWindow.Lock.Lock, 0u);  // released
}

// ---- Bookkeeping ----

TEST_F(CoreOpsTest, IdentityAndBookkeepingFields) {
  adapter_->MacType = 0x00090001;
  adapter_->VendorId = 0x1AB2;
  adapter_->DeviceId = 0x0042;
  adapter_->SubsystemVendorId = 0x1AB2;
  adapter_->SubsystemId = 7;
  adapter_->RevisionId = 3;
  adapter_->InitFlags = 0x20000000;
  adapter_->DeviceLocation.Pci.Location = NalMakePciLocation(0, 4, 0, 3);
  EXPECT_EQ(NalGetMacType(h()), 0x00090001u);
  EXPECT_EQ(NalGetMacType(nullptr), 0u);
  NAL_PCI_IDS ids = {};
  EXPECT_EQ(NalGetPciIds(h(), &ids), NAL_SUCCESS);
  EXPECT_EQ(ids.DeviceId, 0x0042);
  EXPECT_EQ(ids.RevisionId, 3);
  EXPECT_EQ(NalGetPciIds(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetLanPortNumber(h()), 3u);  // the location's function without a slot
  EXPECT_EQ(NalGetLanPortNumber(nullptr), 0u);
  u32 flags = 0;
  EXPECT_EQ(NalGetAdapterInitFlags(h(), &flags), NAL_SUCCESS);
  EXPECT_EQ(flags, 0x20000000u);
  u8 record[NAL_ADAPTER_RECORD_SIZE];
  std::memset(record, 0x5C, sizeof(record));
  EXPECT_EQ(NalSetAdapterRecord(h(), record), NAL_SUCCESS);
  // The caller's buffer is wiped between set and get, so the bytes read back must come from a copy
  // held by the adapter. The last byte is checked to show that the full length was copied.
  std::memset(record, 0, sizeof(record));
  EXPECT_EQ(NalGetAdapterRecord(h(), record), NAL_SUCCESS);
  EXPECT_EQ(record[NAL_ADAPTER_RECORD_SIZE - 1], 0x5C);
}

TEST_F(CoreOpsTest, PciIdsApplySkipsAllOnesFields) {
  PCI_DEVICE image;
  std::memset(&image, 0x11, sizeof(image));
  // All ones in a field means "leave as it is": 0xFFFF for the four 16-bit ids, 0xFF for the 8-bit
  // revision.
  NAL_PCI_IDS unchanged = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF};
  EXPECT_EQ(NalApplyPciIdsToPciDevice(&image, &unchanged), NAL_SUCCESS);
  EXPECT_EQ(image.Dwords[0], 0x11111111u);
  NAL_PCI_IDS ids = {0x1AB2, 0x0042, 0xFFFF, 0x0007, 0x05};
  EXPECT_EQ(NalApplyPciIdsToPciDevice(&image, &ids), NAL_SUCCESS);
  // The first dword holds the device id in its upper half and the vendor id in its lower half:
  // 0x0042 and 0x1AB2 give 0x00421AB2.
  EXPECT_EQ(image.Dwords[0], 0x00421AB2u);
  EXPECT_EQ(image.Bytes[8], 0x05);
  // Words is indexed by byte offset / 2. The subsystem vendor at 0x2C was given as 0xFFFF and
  // keeps its fill of 0x1111, while the subsystem id at 0x2E is replaced.
  EXPECT_EQ(image.Words[0x2C / 2], 0x1111);
  EXPECT_EQ(image.Words[0x2E / 2], 0x0007);
  EXPECT_EQ(NalApplyPciIdsToPciDevice(&image, nullptr), NAL_INVALID_PARAMETER);
}

// ---- Register write through the admin queue ----

// An adapter of a module whose record gives no admin-queue write (module 0,
// and module 9): every write below the limit goes to the register slot,
// even in direct programming mode with a queue that would take it.
u32 g_direct_writes;
// Counts sends through the admin queue. The slot works and would accept a write, so a count of 0
// shows that the route was not taken.
u32 g_aq_sends;

TEST_F(CoreOpsTest, ViaAqWritesDirectlyForAModuleWithoutAQueueWrite) {
  adapter_.slots().SendAdminQCmd = [](NAL_ADAPTER_HANDLE, void*, u32, void*, u32, u8) {
    g_aq_sends++;
    return NAL_SUCCESS;
  };
  adapter_.slots().GetFlashProgrammingMode = [](NAL_ADAPTER_HANDLE) -> NAL_FLASH_MODE {
    return NAL_FLASH_MODE_DIRECT;
  };
  adapter_.slots().WriteMacRegister32 = [](NAL_ADAPTER_HANDLE, u32 offset, u32 value) {
    g.args = {offset, value};
    g_direct_writes++;
    return NAL_SUCCESS;
  };
  // These counters are not part of the record that SetUp() resets, so the test clears them itself.
  g_direct_writes = g_aq_sends = 0;
  // The module is in the upper 16 bits of the MAC type: 9 << 16 | 1 is 0x00090001, module 9, and 0
  // is module 0.
  for (NAL_MAC_TYPE mac : {NAL_MAC_TYPE{0}, NAL_MAC_TYPE{9u << 16 | 1}}) {
    adapter_->MacType = mac;
    // 0x3FFFFC is the last dword below the limit 0x400000. The write at the limit itself is
    // refused without reaching the slot, which leaves one direct write per MAC type, two in total.
    EXPECT_EQ(_NalWriteMacRegister32ViaAq(h(), 0x3FFFFC, 0xA5A5A5A5), NAL_SUCCESS);
    EXPECT_THAT(g.args, ElementsAre(0x3FFFFCu, 0xA5A5A5A5u));
    EXPECT_EQ(_NalWriteMacRegister32ViaAq(h(), 0x400000, 1), NAL_INVALID_MAC_REGISTER);
  }
  EXPECT_EQ(g_direct_writes, 2u);
  EXPECT_EQ(g_aq_sends, 0u);
}

}  // namespace

// The check works on a configuration image alone, so the test needs neither the fixture nor an
// adapter.
TEST(FixedDeviceSet, AnswersByDeviceIdAlone) {
  PCI_DEVICE image{};
  EXPECT_FALSE(NalIsDeviceIdInFixedSet(nullptr));
  image.Words[0] = 0x1234;  // any vendor
  // Word 0 of the image is the vendor id and word 1 the device id. Only word 1 changes between the
  // two checks, so it alone turns the answer from true to false.
  image.Words[1] = nalids::kFixedSetDeviceIds[4];
  EXPECT_TRUE(NalIsDeviceIdInFixedSet(&image));
  image.Words[1] = nalids::kSimTestDeviceId;
  EXPECT_FALSE(NalIsDeviceIdInFixedSet(&image));
}
