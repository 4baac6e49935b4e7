/*
 * Checks how simulated physical addresses map onto host memory. The tests move outwards from one
 * host allocation, to a map of RAM ranges that refuses overlaps, to a whole machine whose HostOf
 * and PhysicalOf must undo each other over its RAM. Host pointers have to stay below 4 GiB
 * wherever the RAM sits physically, so the two address spaces are checked separately. Layouts that
 * cannot work must make the machine's constructor throw with a message that points at the
 * offending field.
 */
#include "sim/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/sim_machine.h"

namespace sim {
namespace {

constexpr uint64_t k4GiB = 1ull << 32;

// The end is exclusive, so a range that finishes exactly at 4 GiB passes. Null fails, which makes
// this an allocation check as well.
bool Below4GiB(const void* p, uint64_t length) {
  auto a = reinterpret_cast<uintptr_t>(p);
  return a != 0 && a + length <= k4GiB;
}

TEST(HostRam, LiesBelow4GiBWithTheRequestedResidue) {
  for (uint64_t residue : {0ull, 0x1000ull, 0x1FF000ull, 0x40000000ull}) {
    HostRam ram(0x100000, residue);
    EXPECT_TRUE(Below4GiB(ram.data(), ram.length()));
    // Both sides are reduced by kHostAlignment, so a residue larger than the alignment needs to
    // match in its remainder alone.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ram.data()) % HostRam::kHostAlignment,
              residue % HostRam::kHostAlignment);
    ram.data()[0] = 1;
    ram.data()[ram.length() - 1] = 2;  // the whole range is usable
    // Byte 1 was not written above, so reading 0 shows that the memory starts out zeroed.
    EXPECT_EQ(ram.data()[1], 0);
  }
  EXPECT_THROW(HostRam(0, 0), MachineError);
  // 0x1001 is one byte more than a 4 KiB page; the length has to be whole pages and not zero.
  EXPECT_THROW(HostRam(0x1001, 0), MachineError);
}

TEST(PhysicalMemory, RefusesOverlappingOrMisalignedRam) {
  PhysicalMemory memory;
  memory.AddRam(0x100000, 0x10000);
  // The RAM held is 0x100000 to 0x10FFFF. This range starts inside it, the next one runs into it
  // from below (0x0F8000 + 0x10000 = 0x108000), and the third is clear of it but starts in the
  // middle of a page.
  EXPECT_THROW(memory.AddRam(0x108000, 0x10000), MachineError);
  EXPECT_THROW(memory.AddRam(0x0F8000, 0x10000), MachineError);
  EXPECT_THROW(memory.AddRam(0x200800, 0x1000), MachineError);
  EXPECT_NO_THROW(memory.AddRam(0x110000, 0x1000));  // adjacent is fine
}

TEST(SimMachine, RamIsHostMemoryBelow4GiBAndTranslatesBothWays) {
  SimMachine m;
  const MachineLayout& l = m.layout();
  EXPECT_TRUE(Below4GiB(m.low_memory(), MachineLayout::kLowMemorySize));
  EXPECT_EQ(m.HostOf(0, MachineLayout::kLowMemorySize), m.low_memory());
  void* arena = m.HostOf(l.dma_arena_base, l.dma_arena_size);
  ASSERT_NE(arena, nullptr);
  EXPECT_TRUE(Below4GiB(arena, l.dma_arena_size));

  // Edges as well as inner addresses, because an off-by-one in either direction of the translation
  // shows up there first.
  const uint64_t samples[] = {0,
                              0xE0000,
                              0xFFFFF,
                              l.dma_arena_base,
                              l.dma_arena_base + 0x12345,
                              l.dma_arena_base + l.dma_arena_size - 1};
  for (uint64_t phys : samples) {
    void* host = m.HostOf(phys, 1);
    ASSERT_NE(host, nullptr) << std::hex << phys;
    EXPECT_EQ(m.PhysicalOf(host), phys);
  }
  // Ranges that leave RAM, holes, and host memory that is not RAM.
  EXPECT_EQ(m.HostOf(0xFFFFF, 2), nullptr);
  // The second byte is in the arena but the first is not: a range must lie in RAM from end to end
  // to get a pointer.
  EXPECT_EQ(m.HostOf(l.dma_arena_base - 1, 2), nullptr);
  EXPECT_EQ(m.HostOf(0x200000, 4), nullptr);
  // The end of this range wraps round to 2, so a bounds check that added base and length without
  // care would take it for low memory.
  EXPECT_EQ(m.HostOf(~0ull - 1, 4), nullptr);
  int local = 0;
  // Zero is also the correct answer for the first byte of RAM, so a caller cannot tell the two
  // apart from the result alone.
  EXPECT_EQ(m.PhysicalOf(&local), 0u);

  Region r;
  // The request covers one page inside the arena, yet the region that comes back describes the
  // arena as a whole, so callers must work out their own offset from r.base.
  ASSERT_TRUE(m.Resolve(l.dma_arena_base + 0x1000, 0x1000, &r));
  EXPECT_EQ(r.base, l.dma_arena_base);
  EXPECT_EQ(r.length, l.dma_arena_size);
  EXPECT_EQ(r.ram, arena);
  EXPECT_EQ(r.mmio, nullptr);
  EXPECT_FALSE(m.Resolve(0x200000, 4, &r));
}

TEST(SimMachine, PhysicalReadAndWriteReachTheSameBytesAsHostOf) {
  SimMachine m;
  const char text[] = "RSD PTR ";
  ASSERT_TRUE(m.memory().Write(0xE0010, text, 8));
  EXPECT_EQ(std::memcmp(m.low_memory() + 0xE0010, text, 8), 0);
  char back[8];
  ASSERT_TRUE(m.memory().Read(0xE0010, back, 8));
  EXPECT_EQ(std::memcmp(back, text, 8), 0);
  // Four of the eight bytes would still fit below 0x100000; the write is refused rather than cut
  // short.
  EXPECT_FALSE(m.memory().Write(0xFFFFC, text, 8));
}

TEST(SimMachine, ArenaMayLieAbove4GiBPhysicallyWhileItsHostMemoryStaysBelow) {
  MachineLayout l;
  // The arena starts exactly at 4 GiB, so its physical addresses need more than 32 bits while its
  // host pointers must not.
  l.dma_arena_base = 0x100000000ull;
  l.dma_arena_size = 0x200000;
  SimMachine m(l);
  void* host;
  uint64_t phys;
  ASSERT_TRUE(m.AllocateDma(4096, 4096, &host, &phys));
  EXPECT_GE(phys, 0x100000000ull);
  EXPECT_TRUE(Below4GiB(host, 4096));
  EXPECT_EQ(m.PhysicalOf(host), phys);
  EXPECT_EQ(m.HostOf(phys, 4096), host);
}

TEST(SimMachine, RefusesLayoutsThatCannotBe) {
  struct Bad {
    const char* name;
    MachineLayout layout;
    const char* message;
  };
  // Starts from the default layout and changes one field, so that a case is refused for the reason
  // it names and not for a second one.
  auto with = [](auto change) {
    MachineLayout l;
    change(l);
    return l;
  };
  const Bad cases[] = {
      {"empty arena", with([](auto& l) { l.dma_arena_size = 0; }), "dma_arena_size: must be"},
      {"odd arena", with([](auto& l) { l.dma_arena_size = 0x1800; }), "dma_arena_size: must be"},
      {"huge arena", with([](auto& l) { l.dma_arena_size = 2ull << 30; }), "at most 1 GiB"},
      {"misaligned arena", with([](auto& l) { l.dma_arena_base = 0x40000800; }),
       "dma_arena_base: must be a multiple of 4 KiB"},
      {"arena over low memory", with([](auto& l) { l.dma_arena_base = 0x80000; }),
       "dma_arena_base: the arena overlaps low memory"},
      {"arena past 2^48", with([](auto& l) { l.dma_arena_base = (1ull << 48) - 0x1000; }),
       "end below 2^48"},
      {"window over the arena", with([](auto& l) { l.mmio_base = 0x41000000; }),
       "mmio_base: the window overlaps the DMA arena"},
      {"empty window", with([](auto& l) { l.mmio_size = 0; }), "mmio_size: must be"},
      {"ports past 64 Ki", with([](auto& l) { l.io_base = 0xFF00; }), "io_base:"},
  };
  for (const Bad& c : cases) {
    // A plain EXPECT_THROW would not look at the text. The message is searched for a fragment, so
    // its remaining wording is free to change, and an accepted layout is recorded without stopping
    // the other cases.
    try {
      SimMachine m(c.layout);
      ADD_FAILURE() << c.name << " accepted";
    } catch (const MachineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace sim
