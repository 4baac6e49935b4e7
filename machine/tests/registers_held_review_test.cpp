// A hook reaching plain registers through held references while other
// threads change them without the lock: the hook's read, change and write
// of one register is one step, and what it writes it reads back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sim/clock.h"
#include "sim/registers.h"

namespace sim {
namespace {

constexpr int kHookRounds = 20000;

TEST(HeldRegisters, HookStepsOnAHeldPlainRegisterExcludeLockFreeChanges) {
  constexpr uint32_t kTrigger = 0x00, kCount = 0x04, kMark = 0x08;
  constexpr int kReaders = 2;
  const RegisterSpec table[] = {
      {.offset = kTrigger, .name = "TRIGGER", .writable = 0xFFFFFFFF},
      {.offset = kCount, .name = "COUNT", .clear_on_read = 0xFFFFFFFF},
      {.offset = kMark, .name = "MARK", .clear_on_read = 0xFFFFFFFF},
  };
  RegisterFile regs(0x100, table);
  Register& count = regs.Hold(kCount);
  Register& mark = regs.Hold(kMark);
  uint64_t counted = 0, unsteady = 0;  // under the file's lock
  regs.OnWrite(kTrigger, [&](HookContext& ctx, Register&, const WriteEvent& ev) {
    if (ev.written & 2) {
      // Counts up by reading then writing, the first access of the section.
      ctx.Set(count, ctx.Get(count) + 1);
      ++counted;
      return;
    }
    // Writes first, then, a moment later, reads back what it wrote.
    ctx.Set(mark, ev.written | 1);
    std::this_thread::yield();
    if (ctx.Get(mark) != (ev.written | 1)) ++unsteady;
  });

  std::atomic<uint64_t> read_counts{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  threads.push_back(Clock::Get().Spawn([&] {
    for (uint32_t i = 0; i < kHookRounds; ++i) regs.Write(kTrigger, 4, i << 1);  // bit 1: every other round counts
    done = true;
  }));
  for (int t = 0; t < kReaders; ++t) {
    threads.push_back(Clock::Get().Spawn([&] {
      while (!done.load()) {
        read_counts += regs.Read(kCount, 4);
        regs.Read(kMark, 4);
      }
    }));
  }
  {
    IdleScope idle;
    for (std::thread& t : threads) t.join();
  }
  read_counts += regs.Read(kCount, 4);
  EXPECT_EQ(read_counts.load(), counted);
  EXPECT_EQ(unsteady, 0u);
}

}  // namespace
}  // namespace sim
