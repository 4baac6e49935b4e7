/*
 * Drives a RegisterFile from both of its sides, the bus (Read and Write) and the device (Peek,
 * Poke, hooks and held registers), and compares the values that come back. Bus behaviour is
 * table-driven: a case is a named list of steps that a parameterized test replays in order on a
 * new RegisterFile, so steps build on each other while cases share no register state. Tests that
 * need time to pass sleep on the process-wide virtual Clock. Tables, memory ranges and faults that
 * cannot work must raise MachineError.
 */
#include "sim/registers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/clock.h"

namespace sim {
namespace {

// Nanoseconds in a millisecond; self_clear_ns, After and SleepForNs all take nanoseconds.
constexpr uint64_t kMs = 1'000'000;

// The cases depend on this layout. RO and RW are neighbours, so an 8-byte access at 0x00 spans
// both; BYTE and HALF share the dword at 0x20, with nothing at 0x21; 0x30 belongs to no row. ARR
// has elements at 0x40, 0x48, 0x50 and 0x58 with 4 unused bytes after each. Moving a row or
// changing a reset value invalidates literals below.
constexpr RegisterSpec kTable[] = {
    {.offset = 0x00, .name = "RO", .reset = 0x12345678},
    {.offset = 0x04, .name = "RW", .writable = 0xFFFFFFFF},
    {.offset = 0x08, .name = "MIXED", .reset = 0xA5000000, .writable = 0x0000FFFF},
    {.offset = 0x0C, .name = "W1C", .reset = 0xFF, .w1c = 0x0F},
    {.offset = 0x10, .name = "COR", .reset = 0xF0F0, .clear_on_read = 0x00F0},
    {.offset = 0x14,
     .name = "SC",
     .writable = 0xFF00,
     .self_clear = 0x1,
     .self_clear_ns = 10 * kMs},
    {.offset = 0x18, .name = "WIDE", .width = 8, .writable = ~0ull},
    {.offset = 0x20, .name = "BYTE", .width = 1, .writable = 0xFF},
    {.offset = 0x22, .name = "HALF", .width = 2, .writable = 0xFFFF},
    {.offset = 0x40, .name = "ARR", .writable = 0xFFFFFFFF, .count = 4, .stride = 8},
};
constexpr uint64_t kSpace = 0x2000;

// The replaying test decides what an op means: the plain suite adds 'H' (OR value into the
// register), the fault suite adds 'S' (sleep value nanoseconds) and 'C' (clear faults, other
// fields ignored).
struct Step {
  char op;  // 'W' write, 'R' read and expect
  uint32_t offset;
  unsigned size;
  // For a read this is compared in full, so a 1-byte read must also return nothing above bit 7.
  uint64_t value;
};

// The name becomes the suffix of the gtest name, so it must be unique within its suite and made of
// letters, digits or underscores.
struct SemanticsCase {
  const char* name;
  std::vector<Step> steps;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SemanticsCase; without it a failure would print the struct as raw bytes.
void PrintTo(const SemanticsCase& c, std::ostream* os) {
  *os << c.name;
}

class RegisterSemantics : public testing::TestWithParam<SemanticsCase> {};

// EXPECT lets the remaining steps run after a mismatch, so the step index in the message is what
// locates the failing entry.
TEST_P(RegisterSemantics, BusAccessesBehaveAsDeclared) {
  RegisterFile regs(kSpace, kTable);
  for (size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& s = GetParam().steps[i];
    if (s.op == 'W') {
      regs.Write(s.offset, s.size, s.value);
    } else {
      EXPECT_EQ(regs.Read(s.offset, s.size), s.value)
          << "step " << i << ": read of " << s.size << " bytes at 0x" << std::hex << s.offset;
    }
  }
}

// Bytes are little-endian. In NarrowWriteKeepsOtherBytes, 0xAABB written at 0x06 replaces bits
// 16-31 of 0x11223344, giving 0xAABB3344. Reading one byte at 0x11 touches bits 8-15 of COR, so
// its clear-on-read bits 4-7 survive until the first 4-byte read has returned them. In the shared
// dword, 0xCC lands on 0x21, where no register is, and is lost. A 4-byte read at kSpace - 2 runs
// over the end and yields all ones, whereas the hole at 0x30 is inside the space and reads 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RegisterSemantics,
    testing::Values(
        SemanticsCase{
            "ReadOnlyIgnoresWrites",
            {{'R', 0x00, 4, 0x12345678}, {'W', 0x00, 4, ~0u}, {'R', 0x00, 4, 0x12345678}}},
        SemanticsCase{"ReadWrite", {{'W', 0x04, 4, 0xDEADBEEF}, {'R', 0x04, 4, 0xDEADBEEF}}},
        SemanticsCase{"ReadOnlyFieldBesideWritableOne",
                      {{'W', 0x08, 4, 0xFFFFFFFF},
                       {'R', 0x08, 4, 0xA500FFFF},
                       {'W', 0x08, 4, 0},
                       {'R', 0x08, 4, 0xA5000000}}},
        SemanticsCase{"WriteOneToClear",
                      {{'W', 0x0C, 4, 0x03},
                       {'R', 0x0C, 4, 0xFC},
                       {'W', 0x0C, 4, 0xF0},
                       {'R', 0x0C, 4, 0xFC},  // upper bits read-only
                       {'W', 0x0C, 4, 0x00},
                       {'R', 0x0C, 4, 0xFC}}},
        SemanticsCase{"ClearOnRead", {{'R', 0x10, 4, 0xF0F0}, {'R', 0x10, 4, 0xF000}}},
        SemanticsCase{"ClearOnReadClearsOnlyTheBytesRead",
                      {{'R', 0x11, 1, 0xF0}, {'R', 0x10, 4, 0xF0F0}, {'R', 0x10, 4, 0xF000}}},
        SemanticsCase{"NarrowWriteKeepsOtherBytes",
                      {{'W', 0x04, 4, 0x11223344},
                       {'W', 0x06, 2, 0xAABB},
                       {'R', 0x04, 4, 0xAABB3344},
                       {'R', 0x05, 1, 0x33}}},
        SemanticsCase{"SixtyFourBitRegisterInHalves",
                      {{'W', 0x18, 8, 0x0123456789ABCDEF},
                       {'R', 0x1C, 4, 0x01234567},
                       {'R', 0x18, 4, 0x89ABCDEF},
                       {'W', 0x1C, 4, 0xFFFFFFFF},
                       {'R', 0x18, 8, 0xFFFFFFFF89ABCDEF}}},
        SemanticsCase{"WideAccessSplitsOverRegisters",
                      {{'W', 0x00, 8, 0xCAFEBABE00000000},
                       {'R', 0x04, 4, 0xCAFEBABE},
                       {'R', 0x00, 8, 0xCAFEBABE12345678}}},
        SemanticsCase{"SmallRegistersShareADword",
                      {{'W', 0x20, 4, 0xAABBCCDD},
                       {'R', 0x20, 1, 0xDD},
                       {'R', 0x21, 1, 0},
                       {'R', 0x22, 2, 0xAABB},
                       {'R', 0x20, 4, 0xAABB00DD}}},
        SemanticsCase{"NoRegisterReadsZero", {{'W', 0x30, 4, 0x1234}, {'R', 0x30, 4, 0}}},
        SemanticsCase{"ArrayElementsAreSeparate",
                      {{'W', 0x48, 4, 0x77},
                       {'R', 0x48, 4, 0x77},
                       {'R', 0x40, 4, 0},
                       {'R', 0x44, 4, 0},
                       {'R', 0x58, 4, 0}}},
        SemanticsCase{"OutsideTheSpaceOrBadSizeReadsAllOnes",
                      {{'R', kSpace, 4, 0xFFFFFFFF},
                       {'R', kSpace - 2, 4, 0xFFFFFFFF},
                       {'R', 0x04, 3, 0xFFFFFF}}}),
    [](const testing::TestParamInfo<SemanticsCase>& info) { return info.param.name; });

// Registers without hooks, self-clearing bits or faults are served without
// the file's lock; the same table with a hook on every row takes the locked
// path. Both must give the declared semantics.
constexpr RegisterSpec kPlainTable[] = {
    // bits 0-7 writable, 8-11 write-1-to-clear, 12-15 read-only, 28-31 clear-on-read
    {.offset = 0x00,
     .name = "STATUS",
     .reset = 0xF000AF00,
     .writable = 0x000000FF,
     .w1c = 0x00000F00,
     .clear_on_read = 0xF0000000},
    {.offset = 0x08,
     .name = "WIDE",
     .width = 8,
     .reset = 0xAB00000000000000,
     .writable = 0x00FFFFFFFFFFFFFF},
    {.offset = 0x10, .name = "BYTE", .width = 1, .reset = 0xA0, .writable = 0x0F},
    {.offset = 0x12, .name = "HALF", .width = 2, .reset = 0xFF00, .w1c = 0xFF00},
    {.offset = 0x14, .name = "COUNT", .clear_on_read = 0xFFFFFFFF},
};

// A separate fixture type gives these cases a suite of their own, so they run only through the
// test below.
class PlainRegisterSemantics : public testing::TestWithParam<SemanticsCase> {};

// The RegisterFile is built inside the loop, so the second pass starts from the reset values again
// and must meet the same expectations as the first.
TEST_P(PlainRegisterSemantics, LockFreeAndLockedAccessesAgree) {
  for (const bool hooked : {false, true}) {
    RegisterFile regs(0x100, kPlainTable);
    if (hooked) {
      for (const RegisterSpec& s : kPlainTable) {
        // These hooks do nothing, so a difference between the two passes can only come from the
        // path an access takes.
        regs.OnRead(s.offset, [](HookContext&, Register&) {});
        regs.OnWrite(s.offset, [](HookContext&, Register&, const WriteEvent&) {});
      }
    }
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
      const Step& s = GetParam().steps[i];
      if (s.op == 'W') {
        regs.Write(s.offset, s.size, s.value);
      } else if (s.op == 'H') {  // the device raises bits, as a hook of another register would
        // This changes the stored value directly, with no bus masks applied; that is how COUNT
        // gets bits a bus write cannot set. Raising 0x5 and then 0x8 makes the next read return
        // 0xD.
        HookContext(regs).At(s.offset).value |= s.value;
      } else {
        EXPECT_EQ(regs.Read(s.offset, s.size), s.value)
            << (hooked ? "hooked" : "plain") << ", step " << i << ": read of " << s.size
            << " bytes at 0x" << std::hex << s.offset;
      }
    }
  }
}

// STATUS starts at 0xF000AF00. Writing 0x355 stores 0x55 in the low byte, clears bits 8 and 9 so
// that 0xF00 becomes 0xC00, and leaves the read-only 0xA000 alone: 0xF000AC55. That read then
// drops the top nibble. In the last case BYTE keeps its read-only 0xA0 and takes 0x0F, HALF goes
// from 0xFF00 to 0xF000, and the 4-byte read joins them with 0 for the unoccupied byte 0x11.
INSTANTIATE_TEST_SUITE_P(
    Table, PlainRegisterSemantics,
    testing::Values(
        SemanticsCase{"EverySemanticInOneRegister",
                      {{'W', 0x00, 4, 0x00000355},  // writable take it, two w1c bits clear
                       {'R', 0x00, 4, 0xF000AC55},
                       {'R', 0x00, 4, 0x0000AC55},  // the clear-on-read bits went
                       {'W', 0x00, 4, 0xFFFFFFFF},
                       {'R', 0x00, 4, 0x0000A0FF},
                       {'W', 0x00, 4, 0x00000000},
                       {'R', 0x00, 4, 0x0000A000}}},
        SemanticsCase{"ClearOnReadBitsRaisedAgainAreSeenOnce",
                      {{'R', 0x14, 4, 0},
                       {'H', 0x14, 0, 0x5},
                       {'H', 0x14, 0, 0x8},
                       {'R', 0x14, 4, 0xD},
                       {'R', 0x14, 4, 0},
                       {'W', 0x14, 4, 0xFF},  // read-only to the bus
                       {'R', 0x14, 4, 0}}},
        SemanticsCase{"WholeSixtyFourBitRegister",
                      {{'W', 0x08, 8, ~0ull},
                       {'R', 0x08, 8, 0xABFFFFFFFFFFFFFF},
                       {'R', 0x0C, 4, 0xABFFFFFF}}},
        SemanticsCase{"ByteAndHalfRegisters",
                      {{'W', 0x10, 1, 0xFF},
                       {'R', 0x10, 1, 0xAF},
                       {'W', 0x12, 2, 0x0F00},
                       {'R', 0x12, 2, 0xF000},
                       {'R', 0x10, 4, 0xF00000AF}}}),
    [](const testing::TestParamInfo<SemanticsCase>& info) { return info.param.name; });

TEST(RegisterFile, FindsRowsAndElementsByName) {
  RegisterFile regs(kSpace, kTable);
  EXPECT_EQ(regs.Find("RW"), 0x04u);
  // Base plus index times stride: 0x40 + 3 * 8. Index 4 equals the count, so the next lookup finds
  // nothing.
  EXPECT_EQ(regs.Find("ARR", 3), 0x58u);
  EXPECT_FALSE(regs.Find("ARR", 4));
  EXPECT_FALSE(regs.Find("NOPE"));
}

TEST(RegisterFile, PeekAndPokeBypassBusSemanticsAndResetRestores) {
  RegisterFile regs(kSpace, kTable);
  regs.Poke(0x00, 0xAAAA);  // read-only to the bus, not to the device
  EXPECT_EQ(regs.Read(0x00, 4), 0xAAAAu);
  EXPECT_EQ(regs.Peek(0x10), 0xF0F0u);
  EXPECT_EQ(regs.Peek(0x10), 0xF0F0u);  // a peek is not a read
  // Changes a second register through the bus, so Reset has both a poked and a written value to
  // undo.
  regs.Write(0x04, 4, 5);
  regs.Reset();
  EXPECT_EQ(regs.Read(0x00, 4), 0x12345678u);
  EXPECT_EQ(regs.Read(0x04, 4), 0u);
}

TEST(RegisterFile, MemoryRangeReadsBackWhatWasWritten) {
  RegisterFile regs(kSpace, kTable);
  regs.AddMemory(0x1000, 0x100);
  regs.Write(0x1000, 4, 0x44332211);
  regs.Write(0x1004, 8, 0x8877665544332211);
  regs.Write(0x1002, 1, 0xEE);
  // The single byte at 0x1002 replaces 0x33 and leaves its neighbours as they were.
  EXPECT_EQ(regs.Read(0x1000, 4), 0x44EE2211u);
  // The 8-byte write began at 0x1004, so its top two bytes, 0x77 and 0x88, sit at 0x100A and
  // 0x100B.
  EXPECT_EQ(regs.Read(0x100A, 2), 0x8877u);
  uint8_t bytes[4];
  // ASSERT, because bytes is uninitialized and must not be compared if the copy failed.
  ASSERT_TRUE(regs.ReadMemory(0x1004, bytes, 4));
  EXPECT_EQ(bytes[0], 0x11);
  const uint8_t in[2] = {0xAB, 0xCD};
  // Fills the last two bytes of the range, 0x10FE and 0x10FF; they form the upper half of the
  // dword at 0x10FC.
  ASSERT_TRUE(regs.WriteMemory(0x10FE, in, 2));
  EXPECT_EQ(regs.Read(0x10FC, 4) >> 16, 0xCDABu);
  EXPECT_FALSE(regs.WriteMemory(0x10FE, in, 4));  // past the range's end
  regs.Reset();
  EXPECT_EQ(regs.Read(0x1000, 4), 0u);
}

TEST(RegisterFile, SelfClearingBitClearsOnTheVirtualClock) {
  RegisterFile regs(kSpace, kTable);
  Clock& clock = Clock::Get();
  auto real0 = std::chrono::steady_clock::now();
  // Bits 8 and 9 are ordinary writable bits and bit 0 is the self-clearing one, so a single write
  // shows how both kinds age.
  regs.Write(0x14, 4, 0x0301);
  EXPECT_EQ(regs.Read(0x14, 4), 0x0301u);
  clock.SleepForMs(1);
  EXPECT_EQ(regs.Read(0x14, 4), 0x0301u);
  // Together with the first sleep this reaches SC's 10 ms delay.
  clock.SleepForMs(9);
  EXPECT_EQ(regs.Read(0x14, 4), 0x0300u);  // only the self-clearing bit goes
  regs.Write(0x14, 4, 0);                  // writing 0 neither sets nor clears it
  EXPECT_EQ(regs.Read(0x14, 4), 0u);
  // Many such delays cost no real time.
  for (int i = 0; i < 100; ++i) {
    regs.Write(0x14, 4, 1);
    clock.SleepForMs(10);
    ASSERT_EQ(regs.Read(0x14, 4), 0u);
  }
  // The loop alone sleeps 100 * 10 ms, a full second of virtual time, so a clock that really
  // waited would exceed this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - real0, std::chrono::milliseconds(500));
}

// The fault is injected at offset before the first step; the steps may access other offsets too,
// as the wide read at 0x00 does.
struct FaultCase {
  const char* name;
  uint32_t offset;
  RegisterFault fault;
  std::vector<Step> steps;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class RegisterFaults : public testing::TestWithParam<FaultCase> {};

// Clearing faults in the middle of a case lets it compare the same registers with and without the
// fault, without a reset in between.
TEST_P(RegisterFaults, FaultShowsOnTheBusAndGoesWhenCleared) {
  RegisterFile regs(kSpace, kTable);
  regs.InjectFault(GetParam().offset, GetParam().fault);
  for (size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& s = GetParam().steps[i];
    switch (s.op) {
      case 'W':
        regs.Write(s.offset, s.size, s.value);
        break;
      case 'R':
        EXPECT_EQ(regs.Read(s.offset, s.size), s.value) << "step " << i;
        break;
      case 'S':
        Clock::Get().SleepForNs(s.value);
        break;
      case 'C':
        regs.ClearFaults();
        break;
    }
  }
}

// A stuck bit overrides what is read: 0xFF with bit 0 stuck at 0 reads 0xFE, and bit 31 stuck at 1
// shows as 0x80 in the byte at 0x07. A failing register affects just its own lanes, so the 8-byte
// read still has RO's value in the low half. After a failed read COR still holds 0xF0F0, which
// shows that its clear-on-read did not happen. The 50 ms sleep is five times SC's normal delay.
INSTANTIATE_TEST_SUITE_P(
    Table, RegisterFaults,
    testing::Values(
        FaultCase{"StuckAtZero",
                  0x04,
                  {.stuck_at_0 = 0x1},
                  {{'W', 0x04, 4, 0xFF},
                   {'R', 0x04, 4, 0xFE},
                   {'C', 0, 0, 0},
                   {'W', 0x04, 4, 0xFF},
                   {'R', 0x04, 4, 0xFF}}},
        FaultCase{"StuckAtOne",
                  0x04,
                  {.stuck_at_1 = 0x80000000},
                  {{'W', 0x04, 4, 0}, {'R', 0x04, 4, 0x80000000}, {'R', 0x07, 1, 0x80}}},
        FaultCase{"StuckOnAReadOnlyRegister",
                  0x00,
                  {.stuck_at_0 = 0xFF},
                  {{'R', 0x00, 4, 0x12345600}, {'C', 0, 0, 0}, {'R', 0x00, 4, 0x12345678}}},
        FaultCase{"FailingAccessDropsWritesAndReadsAllOnes",
                  0x04,
                  {.fail = true},
                  {{'W', 0x04, 4, 0x55},
                   {'R', 0x04, 4, 0xFFFFFFFF},
                   {'R', 0x04, 2, 0xFFFF},
                   {'C', 0, 0, 0},
                   {'R', 0x04, 4, 0}}},
        FaultCase{"FailingReadHasNoSideEffect",
                  0x10,
                  {.fail = true},
                  {{'R', 0x10, 4, 0xFFFFFFFF}, {'C', 0, 0, 0}, {'R', 0x10, 4, 0xF0F0}}},
        FaultCase{"FailingRegisterInsideAWideAccess",
                  0x04,
                  {.fail = true},
                  {{'R', 0x00, 8, 0xFFFFFFFF12345678}}},
        FaultCase{"NeverClearingSelfClearBit",
                  0x14,
                  {.never_clear = 0x1},
                  {{'W', 0x14, 4, 0x1}, {'S', 0, 0, 50 * kMs}, {'R', 0x14, 4, 0x1}}},
        FaultCase{"SelfClearBitStuckAtZeroNeverSets",
                  0x14,
                  {.stuck_at_0 = 0x1},
                  {{'W', 0x14, 4, 0x1}, {'R', 0x14, 4, 0x0}}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// In order: bit 1 is in both stuck masks, bit 8 does not exist in a 1-byte register, RW has no
// self-clearing bits, and no row covers 0x30.
TEST(RegisterFile, RefusesFaultsThatCannotBe) {
  RegisterFile regs(kSpace, kTable);
  struct Bad {
    uint32_t offset;
    RegisterFault fault;
    const char* message;
  } cases[] = {
      {0x04, {.stuck_at_0 = 0x3, .stuck_at_1 = 0x2}, "stuck at 0 and at 1"},
      {0x20, {.stuck_at_1 = 0x100}, "exceed the register's width"},
      {0x04, {.never_clear = 0x1}, "must be self-clearing"},
      {0x30, {.fail = true}, "no register at 0x30"},
  };
  for (const Bad& c : cases) {
    try {
      regs.InjectFault(c.offset, c.fault);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const MachineError& e) {
      // Matches a fragment, so the rest of the message may change without breaking the test.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(RegisterFile, WriteHookSeesTheWriteAndMayChangeOtherRegisters) {
  RegisterFile regs(kSpace, kTable);
  std::vector<WriteEvent> events;
  std::vector<uint32_t> elements;
  // Registered at ARR's first element, the hook also runs for the others, and r.index tells which
  // one was written. It runs after the write has been applied: r.value is already new, while
  // ev.old_value keeps the previous content.
  regs.OnWrite(0x40, [&](HookContext& ctx, Register& r, const WriteEvent& ev) {
    events.push_back(ev);
    elements.push_back(r.index);
    ctx.Set(0x04, r.value);  // mirror into RW
  });
  regs.Write(0x48, 4, 0x11);
  // The event is expressed in register lanes, not bus lanes: 0xBEEF at byte 2 arrives as
  // 0xBEEF0000 with mask 0xFFFF0000. Merged with the old 0x11 it gives the mirrored 0xBEEF0011.
  regs.Write(0x4A, 2, 0xBEEF);
  // ASSERT, since the lines below index both events.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(elements, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(events[0].written, 0x11u);
  EXPECT_EQ(events[0].mask, 0xFFFFFFFFu);
  EXPECT_EQ(events[0].old_value, 0u);
  EXPECT_EQ(events[1].written, 0xBEEF0000u);
  EXPECT_EQ(events[1].mask, 0xFFFF0000u);
  EXPECT_EQ(events[1].old_value, 0x11u);
  EXPECT_EQ(regs.Read(0x04, 4), 0xBEEF0011u);
}

// A model holds the registers it reads on every frame; through them a hook
// sees and sets what it would by offset: a self-clearing bit gone once its
// time has passed, a value cut to the register's width, an element of an
// array, and a value a lock-free access then reads.
TEST(RegisterFile, HeldRegistersReadAndSetAsByOffset) {
  RegisterFile regs(kSpace, kTable);
  Register& sc = regs.Hold(0x14);
  Register& half = regs.Hold(0x22);
  Register& element = regs.Hold(0x48);
  Register& rw = regs.Hold(0x04);
  EXPECT_EQ(&regs.Hold(0x16), &sc);  // any byte of the register holds it
  EXPECT_THROW(regs.Hold(0x30), MachineError);
  std::vector<uint64_t> seen;
  // Each run records two values. The write to 0x48 is an ARR write as well, so the hook runs there
  // and again at 0x40, giving four entries.
  regs.OnWrite(0x40, [&](HookContext& ctx, Register&, const WriteEvent&) {
    seen.push_back(ctx.Get(sc));
    seen.push_back(ctx.Get(element));
    ctx.Set(half, 0x12345);
    ctx.Set(rw, 0xCAFE);
  });
  regs.Write(0x14, 4, 0x0201);
  regs.Write(0x48, 4, 0x77);
  // Lets SC's self-clearing bit expire between the two runs, so the first sees 0x0201 and the
  // second 0x0200.
  Clock::Get().SleepForMs(10);
  regs.Write(0x40, 4, 1);
  EXPECT_EQ(seen, (std::vector<uint64_t>{0x0201, 0x77, 0x0200, 0x77}));
  // HALF is 2 bytes wide, so the 0x12345 set by the hook lost its top digit.
  EXPECT_EQ(regs.Peek(0x22), 0x2345u);
  EXPECT_EQ(regs.Read(0x04, 4), 0xCAFEu);
}

TEST(RegisterFile, ReadHookRunsBeforeThePresentationAndClearOnReadAfter) {
  const RegisterSpec table[] = {{.offset = 0, .name = "CAUSE", .clear_on_read = 0xFF}};
  RegisterFile regs(0x100, table);
  int reads = 0;
  // Raises bit 0 on the first read and bit 1 on the second. Seeing the bit in the same read shows
  // that the hook runs first; the second read would give 0x3 if clear-on-read had not followed.
  regs.OnRead(0, [&](HookContext&, Register& r) { r.value |= 1u << reads++; });
  EXPECT_EQ(regs.Read(0, 4), 0x1u);
  EXPECT_EQ(regs.Read(0, 4), 0x2u);  // the bit from the first read was cleared
  EXPECT_THROW(regs.OnRead(0x4, {}), MachineError);
}

TEST(RegisterFile, DelayedActionsRunInOrderOnceTheirTimeHasCome) {
  RegisterFile regs(kSpace, kTable);
  regs.OnWrite(0x04, [](HookContext& ctx, Register&, const WriteEvent& ev) {
    if (ev.written != 1) return;
    // Scheduled first but due last. The 10 ms action wipes the low byte before setting bit 0, so
    // running in scheduling order would end at 0x1 instead of 0x3.
    ctx.After(20 * kMs, [](HookContext& c) { c.Set(0x08, c.Get(0x08) | 0x2); });
    ctx.After(10 * kMs, [](HookContext& c) { c.Set(0x08, (c.Get(0x08) & ~0xFFu) | 0x1); });
  });
  regs.Write(0x04, 4, 1);
  EXPECT_EQ(regs.Read(0x08, 4), 0xA5000000u);
  // 15 ms falls between the two due times, so just the 10 ms action may have run.
  Clock::Get().SleepForMs(15);
  EXPECT_EQ(regs.Read(0x08, 4), 0xA5000001u);
  Clock::Get().SleepForMs(10);
  EXPECT_EQ(regs.Read(0x08, 4), 0xA5000003u);
}

// Some rows could break more than one rule, and the message pins which is reported: A at 0x2 would
// also run into B at 0x4, yet alignment is what must be named. With count 3 from 0xF8, three
// 4-byte elements need 12 bytes where 8 are left.
TEST(RegisterFile, RefusesTablesThatCannotBeServed) {
  struct Bad {
    RegisterSpec spec;
    const char* message;
  } cases[] = {
      {{.offset = 0x0, .name = "A", .width = 3}, "width must be 1, 2, 4 or 8"},
      {{.offset = 0x2, .name = "A"}, "aligned"},
      {{.offset = 0x0, .name = "A", .count = 2, .stride = 2}, "aligned"},
      {{.offset = 0x0, .name = "A", .count = 0}, "count"},
      {{.offset = 0xFC, .name = "A", .width = 8}, "aligned"},
      {{.offset = 0xF8, .name = "A", .count = 3}, "ends past"},
      {{.offset = 0x0, .name = "A", .width = 1, .reset = 0x100}, "exceed"},
      {{.offset = 0x0, .name = "A", .writable = 1, .w1c = 1}, "writable and write-1-to-clear"},
      {{.offset = 0x0, .name = "A", .w1c = 1, .self_clear = 1}, "self-clearing and write-1"},
      {{.offset = 0x4, .name = "A", .width = 2}, "it overlaps register A"},
  };
  for (const Bad& c : cases) {
    // B gives the last case something to overlap; the tested row comes first.
    const RegisterSpec table[] = {c.spec, {.offset = 0x4, .name = "B"}};
    try {
      RegisterFile regs(0x100, table);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const MachineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(RegisterFile(0x102, {}), MachineError);
  // Takes just RO and RW, which end at 0x8, so the ranges at 0x12 and 0xF0 touch no register and
  // are refused for the reasons noted beside them.
  RegisterFile regs(0x100, std::span(kTable, 2));
  EXPECT_THROW(regs.AddMemory(0x0, 0x10), MachineError);   // over a register
  EXPECT_THROW(regs.AddMemory(0x12, 0x10), MachineError);  // misaligned
  EXPECT_THROW(regs.AddMemory(0xF0, 0x20), MachineError);  // past the end
}

TEST(RegisterFile, LargeSparseSpaceStaysCheap) {
  // A 256 MiB space with registers at both ends: the index only holds the
  // pages that have something.
  const RegisterSpec table[] = {{.offset = 0x0, .name = "LOW", .writable = ~0u},
                                {.offset = 0x0FFFFFFC, .name = "HIGH", .writable = ~0u}};
  // HIGH occupies the very last dword: 0x0FFFFFFC + 4 equals the size of the space.
  RegisterFile regs(0x10000000, table);
  regs.Write(0x0FFFFFFC, 4, 7);
  EXPECT_EQ(regs.Read(0x0FFFFFFC, 4), 7u);
  EXPECT_EQ(regs.Read(0x08000000, 4), 0u);
}

}  // namespace
}  // namespace sim
