// Register files built from tables out of order, hooks on rows found through
// their first register, and held registers with their lookup fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/registers.h"

namespace sim {
namespace {

// Two strided arrays interleaved, given last row first: every element is
// found at its own offset once the file is built.
constexpr RegisterSpec kInterleaved[] = {
    {.offset = 0x44, .name = "ODD", .writable = 0xFFFF, .count = 4, .stride = 8},
    {.offset = 0x40, .name = "EVEN", .writable = 0xFFFF, .count = 4, .stride = 8},
    {.offset = 0x10, .name = "PLAIN", .writable = ~0u},
    {.offset = 0x08, .name = "WIDE", .width = 8, .writable = ~0ull},
};

TEST(RegisterFileReview, TableOutOfOrderIsServedAtEveryOffset) {
  RegisterFile regs(0x100, kInterleaved);
  for (uint32_t e = 0; e < 4; e++) {
    regs.Write(0x40 + 8 * e, 4, 0x100 + e);
    regs.Write(0x44 + 8 * e, 4, 0x200 + e);
  }
  regs.Write(0x08, 8, 0x1122334455667788ull);
  regs.Write(0x10, 4, 0xCAFE);
  for (uint32_t e = 0; e < 4; e++) {
    EXPECT_EQ(regs.Read(0x40 + 8 * e, 4), 0x100u + e) << e;
    EXPECT_EQ(regs.Read(0x44 + 8 * e, 4), 0x200u + e) << e;
  }
  EXPECT_EQ(regs.Read(0x08, 8), 0x1122334455667788ull);
  EXPECT_EQ(regs.Read(0x10, 4), 0xCAFEu);
  EXPECT_EQ(regs.Find("ODD", 3), 0x5Cu);
}

// Rows at one offset are refused; the message names the later row of the
// table as overlapping the earlier one, whichever way round they come (the
// table out of order, so that it is sorted).
TEST(RegisterFileReview, RowsAtOneOffsetAreRefusedInTheTablesOrder) {
  struct Case {
    RegisterSpec first, second;
    const char* message;
  } cases[] = {
      {{.offset = 0x8, .name = "A"}, {.offset = 0x8, .name = "B"}, "register B at 0x8: it overlaps register A"},
      {{.offset = 0x8, .name = "B"}, {.offset = 0x8, .name = "A"}, "register A at 0x8: it overlaps register B"},
      {{.offset = 0x20, .name = "LATE"}, {.offset = 0x8, .name = "A"}, nullptr},
  };
  for (const Case& c : cases) {
    const RegisterSpec table[] = {{.offset = 0x40, .name = "Z"}, c.first, c.second};
    if (c.message == nullptr) {
      EXPECT_NO_THROW(RegisterFile(0x100, table));
      continue;
    }
    try {
      RegisterFile regs(0x100, table);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const MachineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A hook goes on a row by its first register only: another element, a byte
// inside the first register, or a place without a register is refused.
TEST(RegisterFileReview, HooksOnlyAtARowsFirstRegister) {
  RegisterFile regs(0x100, kInterleaved);
  for (uint32_t offset : {0x48u, 0x4Cu, 0x42u, 0x0Cu, 0x30u, 0x100u}) {
    SCOPED_TRACE(offset);
    EXPECT_THROW(regs.OnRead(offset, [](HookContext&, Register&) {}), MachineError);
    EXPECT_THROW(regs.OnWrite(offset, [](HookContext&, Register&, const WriteEvent&) {}),
                 MachineError);
  }
  EXPECT_NO_THROW(regs.OnWrite(0x08, [](HookContext&, Register&, const WriteEvent&) {}));
}

// A hook on a strided array interleaved with another row runs for each of
// its elements (none of them left on the lock-free path) and for none of
// the other row's.
TEST(RegisterFileReview, HooksReachEveryElementOfTheirRowOnly) {
  RegisterFile regs(0x100, kInterleaved);
  std::vector<uint32_t> written, read;
  regs.OnWrite(0x44, [&](HookContext&, Register& r, const WriteEvent&) { written.push_back(r.index); });
  regs.OnRead(0x44, [&](HookContext&, Register& r) {
    read.push_back(r.index);
    r.value = 0xA0 + r.index;
  });
  for (uint32_t e = 0; e < 4; e++) {
    regs.Write(0x40 + 8 * e, 4, 1);
    regs.Write(0x44 + 8 * e, 4, 1);
    EXPECT_EQ(regs.Read(0x44 + 8 * e, 4), 0xA0u + e) << e;
    EXPECT_EQ(regs.Read(0x40 + 8 * e, 4), 1u) << e;
  }
  EXPECT_EQ(written, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(read, (std::vector<uint32_t>{0, 1, 2, 3}));
}

// HoldIfAny: the register at any of its bytes, null where none is. A hook
// then gets and sets through a held register or, where null, by offset, and
// an offset without a register is still found missing.
TEST(RegisterFileReview, HeldIfAnyAndTheLookupFallback) {
  RegisterFile regs(0x100, kInterleaved);
  regs.AddMemory(0x80, 0x10);
  EXPECT_EQ(regs.HoldIfAny(0x30), nullptr);
  EXPECT_EQ(regs.HoldIfAny(0x84), nullptr);  // memory, not a register
  EXPECT_EQ(regs.HoldIfAny(0x200), nullptr);
  Register* wide = regs.HoldIfAny(0x0C);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide, &regs.Hold(0x08));
  Register* plain = regs.HoldIfAny(0x10);
  ASSERT_EQ(plain, &regs.Hold(0x10));

  std::vector<uint64_t> seen;
  bool missing_get = false, missing_set = false;
  regs.OnWrite(0x40, [&](HookContext& ctx, Register&, const WriteEvent&) {
    seen.push_back(ctx.Get(plain, 0x10));
    seen.push_back(ctx.Get(nullptr, 0x4C));
    ctx.Set(plain, 0x10, 0x1111);
    ctx.Set(nullptr, 0x54, 0x2222);
    ctx.Set(wide, 0x08, 0x3333);
    try {
      ctx.Get(nullptr, 0x30);
    } catch (const MachineError&) {
      missing_get = true;
    }
    try {
      ctx.Set(nullptr, 0x30, 1);
    } catch (const MachineError&) {
      missing_set = true;
    }
  });
  regs.Write(0x10, 4, 0x77);
  regs.Write(0x4C, 4, 0x88);
  regs.Write(0x40, 4, 1);
  EXPECT_EQ(seen, (std::vector<uint64_t>{0x77, 0x88}));
  EXPECT_EQ(regs.Read(0x10, 4), 0x1111u);
  EXPECT_EQ(regs.Read(0x54, 4), 0x2222u);
  EXPECT_EQ(regs.Read(0x08, 8), 0x3333u);
  EXPECT_TRUE(missing_get);
  EXPECT_TRUE(missing_set);
}

}  // namespace
}  // namespace sim
