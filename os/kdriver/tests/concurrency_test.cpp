// Register access from several threads while windows come and go: the
// lock-free window lookup never answers from a torn or stale window.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "driver.h"
#include "kdrv/testing.h"
#include "naldrvproto.h"
#include "request.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/sim_machine.h"
#include "sim/test_device.h"
#include "sim_backend.h"

namespace kdrv {
namespace {

using namespace naldrv;
namespace testdev = sim::testdev;

// Gives each test its own bench machine and its own Driver, attached directly to a SimBackend
// rather than through LoadDriver. The helpers send the same requests a client would, so the tests
// cover the path from request to window lookup.
class KdrvConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = sim::BuildTestBenchMachine();
    bar_ = machine_->DeviceAt(testdev::kDefaultAddress)->BarAddress(0);
    driver_.Attach(std::make_unique<SimBackend>(*machine_));
  }
  void TearDown() override { driver_.Detach(); }

  // Only the low 32 bits of the physical address are sent, so callers must stay below 4 GiB.
  MapMemory Map(uint64_t phys, uint32_t length) {
    MapMemory m{};
    m.physical_low = static_cast<uint32_t>(phys);
    m.length = length;
    test::Send(driver_, kOsRequest, kOsMapMemory, &m);
    return m;
  }
  uint32_t Unmap(uint32_t va) {
    MapMemory m{};
    m.virtual_address = va;
    test::Send(driver_, kOsRequest, kOsUnmapMemory, &m);
    return m.status;
  }
  // The value is copied out even when the request fails; the tests rely on it being 0 then.
  bool Read(uint32_t address, uint32_t* value) {
    RegisterRead r{};
    r.address = address;
    const bool ok = test::Send(driver_, kOsRequest, kOsRegisterRead32, &r);
    *value = r.value;
    return ok;
  }
  static void JoinAll(std::vector<std::thread>& threads) {
    sim::IdleScope idle;
    for (auto& t : threads) t.join();
  }

  std::unique_ptr<sim::SimMachine> machine_;
  uint64_t bar_ = 0;
  // Declared after the machine, so it is destroyed first; the back end refers to the machine.
  Driver driver_;
};

// Two readers use a register window that stays mapped throughout, so any failed read or other
// value is an error. Meanwhile the main thread maps and unmaps other windows, which forces lookups
// to retry.
TEST_F(KdrvConcurrency, ReadsStayRightWhileOtherWindowsChange) {
  const uint32_t registers = Map(bar_, 0x1000).virtual_address;
  ASSERT_NE(registers, 0u);
  // A RAM window's address is RAM's own, the same at every map.
  const uint64_t ram_phys = 0x800;
  const uint32_t ram_va =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(machine_->low_memory() + ram_phys));
  const uint32_t ram_value = 0x0BADCAFE;
  std::memcpy(machine_->low_memory() + ram_phys, &ram_value, 4);

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.push_back(sim::Clock::Get().Spawn([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        uint32_t v = 0;
        if (!Read(registers, &v) || v != testdev::kDefaultIdValue) wrong.fetch_add(1);
      }
    }));
  }
  // This one reads the RAM window while its slot alternates between it and
  // a register window: it sees the RAM or nothing, never the registers.
  readers.push_back(sim::Clock::Get().Spawn([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      uint32_t v = 0;
      // A successful read must give the RAM's value, and a failed one must leave 0.
      if (Read(ram_va, &v) ? v != ram_value : v != 0) wrong.fetch_add(1);
    }
  }));
  for (int i = 0; i < 5000; ++i) {
    // Add takes the lowest free slot, so this register window and the RAM window below use the
    // same slot in turn. A lookup mixing fields of both would show up as a wrong value.
    const MapMemory a = Map(bar_ + 0x1000, 0x100);
    ASSERT_EQ(a.status, 0u);
    ASSERT_EQ(Unmap(a.virtual_address), 0u);
    const MapMemory b = Map(ram_phys, 4);
    ASSERT_EQ(b.virtual_address, ram_va);
    ASSERT_EQ(Unmap(b.virtual_address), 0u);
  }
  stop = true;
  JoinAll(readers);
  EXPECT_EQ(wrong.load(), 0);
}

// Each round races one unmap against a reader of the same window. Fifty rounds vary the moment at
// which the unmap falls among the 2000 reads.
TEST_F(KdrvConcurrency, UnmapWhileReadingEndsTheWindowCleanly) {
  for (int round = 0; round < 50; ++round) {
    const uint32_t va = Map(bar_, 0x1000).virtual_address;
    std::atomic<bool> unmapped{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> reader;
    reader.push_back(sim::Clock::Get().Spawn([&] {
      for (int i = 0; i < 2000; ++i) {
        // Loaded before the read on purpose: if it were loaded afterwards, an unmap finishing in
        // between would make a rightly successful read look wrong. While the flag is still false
        // the unmap may be under way, so a failed read is accepted too, provided it gives 0.
        const bool after = unmapped.load();
        uint32_t v = 0;
        const bool ok = Read(va, &v);
        // Once the unmap returned no read succeeds; before it, every read does.
        if (ok ? (after || v != testdev::kDefaultIdValue) : v != 0) wrong.fetch_add(1);
      }
    }));
    ASSERT_EQ(Unmap(va), 0u);
    // Set only once Unmap has returned, so a reader that sees true knows the window is gone.
    unmapped = true;
    JoinAll(reader);
    EXPECT_EQ(wrong.load(), 0) << round;
  }
}

TEST_F(KdrvConcurrency, RequestsFromManyThreadsAreAllCounted) {
  // The counters are shared by the whole process, so requests from earlier tests must be left out.
  testing::ResetRequestCounts();
  std::vector<std::thread> senders;
  // At most 31 threads can own a shard, so at least 9 of the 40 share the last one and exercise
  // the atomic increment next to the plain one.
  for (int t = 0; t < 40; ++t) {  // more threads than counter shards
    senders.push_back(sim::Clock::Get().Spawn([&] {
      for (int i = 0; i < 500; ++i) {
        BkReferenceCount c{};
        test::Send(driver_, kBookkeepingRequest, kBkReferenceCount, &c);
      }
    }));
  }
  JoinAll(senders);
  // Joining the senders makes all their relaxed increments visible here, so the sum must be
  // exactly 20000.
  EXPECT_EQ(testing::RequestCount(kBookkeepingRequest, kBkReferenceCount), 40u * 500);
}

}  // namespace
}  // namespace kdrv
