// Two threads on one device, as a transmit and a receive thread are.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "sim/bridge.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/registers.h"
#include "sim/test_device.h"

namespace sim {
namespace {

using namespace testdev;

constexpr int kRounds = 20000;

void JoinAll(std::vector<std::thread>& threads) {
  IdleScope idle;
  for (std::thread& t : threads) t.join();
}

TEST(Concurrency, TwoThreadsOnOneDeviceSeeWholeAccessesAndTheirOwnRegisters) {
  std::unique_ptr<SimMachine> m = BuildTestBenchMachine();
  PciDevice& f = *m->DeviceAt(kDefaultAddress);
  Region r;
  ASSERT_TRUE(m->Resolve(f.BarAddress(0), kDefaultBarSize, &r));
  MmioTarget* regs = r.mmio;

  regs->Write(kTable, 8, 0xFFFFFFFF00000000);  // a consistent pair to start from
  std::atomic<int> torn{0}, lost{0};
  std::vector<std::thread> threads;
  // "Transmit": 64-bit writes over TABLE[0..1] (two registers) with the upper
  // half the complement of the lower; its own register TABLE[8]; raises
  // STATUS bits.
  threads.push_back(Clock::Get().Spawn([&] {
    for (uint32_t i = 0; i < kRounds; ++i) {
      regs->Write(kTable, 8, uint64_t{~i} << 32 | i);
      regs->Write(kTable + 32, 4, i);
      if (regs->Read(kTable + 32, 4) != i) ++lost;
      regs->Write(kCtrl, 4, 1u << (kCtrlRaiseShift + (i % 8)));
    }
  }));
  // "Receive": 64-bit reads of the same pair, its own register SCRATCH,
  // clears STATUS bits and reads ICR.
  threads.push_back(Clock::Get().Spawn([&] {
    for (uint32_t i = 0; i < kRounds; ++i) {
      uint64_t v = regs->Read(kTable, 8);
      if (static_cast<uint32_t>(v >> 32) != ~static_cast<uint32_t>(v)) ++torn;
      regs->Write(kScratch, 4, ~i);
      if (regs->Read(kScratch, 4) != ~i) ++lost;
      regs->Write(kStatus, 4, regs->Read(kStatus, 4));
      regs->Read(kIcr, 4);
    }
  }));
  JoinAll(threads);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(regs->Read(kStatus, 4) & ~0xFFu, 0u);
}

// Plain registers (served without the lock) read and written by several
// threads while another writes a hooked register whose hook, and the delayed
// actions it schedules, raise bits in a clear-on-read register and count up
// another one by reading then writing it: every raised bit and every count
// is read exactly once, no thread loses its own writes, and read-only bits
// never change.
TEST(Concurrency, PlainRegistersFromSeveralThreadsWhileAHookRuns) {
  constexpr uint32_t kRaise = 0x00, kEvents = 0x04, kMixed = 0x08, kCount = 0x0C, kOwn = 0x10;
  constexpr int kWorkers = 3;
  const RegisterSpec table[] = {
      {.offset = kRaise, .name = "RAISE", .writable = 0xFFFFFFFF},
      {.offset = kEvents, .name = "EVENTS", .clear_on_read = 0xFFFFFFFF},
      {.offset = kMixed, .name = "MIXED", .reset = 0xA5000000, .writable = 0x0000FFFF},
      {.offset = kCount, .name = "COUNT", .clear_on_read = 0xFFFFFFFF},
      {.offset = kOwn, .name = "OWN", .writable = 0xFFFFFFFF, .count = kWorkers},
  };
  RegisterFile regs(0x100, table);
  uint64_t raised = 0, counted = 0;  // under the file's lock
  auto raise = [&raised, &counted](HookContext& ctx, uint64_t bit) {
    if (!(ctx.At(kEvents).value.fetch_or(bit) & bit)) ++raised;
    ctx.Set(kCount, ctx.Get(kCount) + 1);
    ++counted;
  };
  regs.OnWrite(kRaise, [&](HookContext& ctx, Register&, const WriteEvent& ev) {
    raise(ctx, ev.written & 0xFFFF);
    ctx.After(0, [&raise, bit = ev.written & 0xFFFF0000](HookContext& c) { raise(c, bit); });
  });

  std::atomic<uint64_t> seen{0}, read_counts{0};
  std::atomic<int> lost{0}, changed{0};
  std::vector<std::thread> threads;
  threads.push_back(Clock::Get().Spawn([&] {
    for (uint32_t i = 0; i < kRounds; ++i) regs.Write(kRaise, 4, 0x10001u << (i % 16));
  }));
  for (uint32_t t = 0; t < kWorkers; ++t) {
    threads.push_back(Clock::Get().Spawn([&, t] {
      const uint32_t own = kOwn + 4 * t;
      for (uint32_t i = 0; i < kRounds; ++i) {
        regs.Write(own, 4, i * kWorkers + t);
        if (regs.Read(own, 4) != i * kWorkers + t) ++lost;
        seen += __builtin_popcountll(regs.Read(kEvents, 4));
        regs.Write(kEvents, 4, ~0u);  // read-only to the bus: must not undo a raised bit
        read_counts += regs.Read(kCount, 4);
        regs.Write(kMixed, 4, ~i);
        if ((regs.Read(kMixed, 4) & 0xFFFF0000) != 0xA5000000) ++changed;
      }
    }));
  }
  JoinAll(threads);
  seen += __builtin_popcountll(regs.Read(kEvents, 4));  // also runs the last actions
  seen += __builtin_popcountll(regs.Read(kEvents, 4));
  read_counts += regs.Read(kCount, 4);
  EXPECT_EQ(seen.load(), raised);
  EXPECT_EQ(read_counts.load(), counted);
  EXPECT_GE(raised, 16u);
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(changed.load(), 0);
}

TEST(Concurrency, ConfigurationWritesMoveWindowsWhileAnotherThreadResolves) {
  std::unique_ptr<SimMachine> m = BuildTestBenchMachine();
  PciDevice& f = *m->DeviceAt(kDefaultAddress);
  uint64_t bar = f.BarAddress(0);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.push_back(Clock::Get().Spawn([&] {
    for (int i = 0; i < 2000; ++i) f.ConfigWrite32(0x04, i % 2 ? 0x2 : 0x0);
    f.ConfigWrite32(0x04, 0x2);
    done = true;
  }));
  threads.push_back(Clock::Get().Spawn([&] {
    while (!done) {
      Region r;
      if (m->Resolve(bar, 4, &r) && (r.base != bar || !r.mmio)) ++wrong;
    }
  }));
  JoinAll(threads);
  EXPECT_EQ(wrong.load(), 0);
  Region r;
  EXPECT_TRUE(m->Resolve(bar, 4, &r));
}

TEST(Concurrency, DmaBlocksOfTwoThreadsNeverOverlap) {
  std::unique_ptr<SimMachine> m = BuildTestBenchMachine();
  std::atomic<int> corrupt{0};
  std::vector<std::thread> threads;
  for (uint8_t mark : {0x11, 0x22}) {
    threads.push_back(Clock::Get().Spawn([&, mark] {
      std::vector<std::pair<uint8_t*, uint32_t>> mine;
      for (int i = 0; i < 2000; ++i) {
        uint32_t size = 64 + (i * 37) % 4000;
        void* host;
        uint64_t phys;
        if (m->AllocateDma(size, 64, &host, &phys)) {
          std::memset(host, mark, size);
          mine.push_back({static_cast<uint8_t*>(host), size});
        }
        if (mine.size() > 16 || (i % 3 == 0 && !mine.empty())) {
          auto [p, n] = mine.front();
          for (uint32_t k = 0; k < n; ++k)
            if (p[k] != mark) ++corrupt;
          m->FreeDma(p);
          mine.erase(mine.begin());
        }
      }
      for (auto [p, n] : mine) m->FreeDma(p);
    }));
  }
  JoinAll(threads);
  EXPECT_EQ(corrupt.load(), 0);
  EXPECT_EQ(m->dma().BytesInUse(), 0u);
}

// Slot power switched by one thread (through the bridge's configuration
// space and ECAM) while another reads the card behind it: every read is
// either the card or all ones, and nothing deadlocks.
TEST(Concurrency, SlotPowerChangesWhileTheCardIsRead) {
  std::unique_ptr<SimMachine> m = BuildTestBenchMachine();
  PciDevice& port = *m->DeviceAt(kBenchRootPort);
  PciDevice& card = *m->DeviceAt(kBenchSlotDevice);
  const uint32_t id = card.ConfigRead32(0);
  constexpr uint32_t kCtl = kBridgeExpressCap + pci::kExpSlotControl;
  uint64_t ecam = m->layout().ecam_base + (uint64_t{kBenchSlotBus} << 20);
  Region r;
  ASSERT_TRUE(m->Resolve(ecam, 4096, &r));
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  threads.push_back(Clock::Get().Spawn([&] {
    for (int i = 0; i < 2000; ++i) {
      uint32_t ctl = port.ConfigRead32(kCtl) & 0xFFFF;
      port.ConfigWrite32(kCtl, ctl ^ pci::kSlotCtlPowerOff, 0x3);
      if (i % 64 == 0) Clock::Get().SleepForNs(kSlotPowerOnNs);
    }
    done = true;
  }));
  threads.push_back(Clock::Get().Spawn([&] {
    while (!done) {
      uint32_t a = card.ConfigRead32(0);
      auto b = static_cast<uint32_t>(r.mmio->Read(ecam - r.base, 4));
      if ((a != id && a != 0xFFFFFFFF) || (b != id && b != 0xFFFFFFFF)) ++bad;
      card.ConfigWrite32(0x3C, 0x0A, 0x1);
      Clock::Get().SleepForUs(1000);  // lets virtual time move on to the power-ups
    }
  }));
  JoinAll(threads);
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace sim
