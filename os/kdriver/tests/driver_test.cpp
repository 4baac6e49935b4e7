// The request decoder on the simulated machine: every request of the wire
// format, and what reaches the device models.
#include "driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kdrv/testing.h"
#include "naldrvproto.h"
#include "osl/errors.h"
#include "osl/testing.h"
#include "request.h"
#include "sim/clock.h"
#include "sim/pci.h"
#include "sim/test_device.h"
#include "sim_fixture.h"

namespace kdrv {
namespace {

using namespace naldrv;
namespace testdev = sim::testdev;
using sim::AccessKind;
using sim::AccessRecord;
using test::kOtherVendor;
using test::Packed;
using test::Send;
using test::SetLocation;

// Fixture for the request decoder tests. It adds two views of the simulated machine to the base
// fixture: the accesses the test device recorded while a piece of code ran, and a host pointer
// into low RAM. Tests send a request, then compare the answer fields with what these views show.
class KdrvDriverTest : public test::SimFixture {
 protected:
  // The register accesses the test device saw while fn ran.
  template <typename Fn>
  std::vector<AccessRecord> Traced(Fn fn) {
    // Tracing is on only around fn. An ASSERT that fails inside fn returns from fn alone, so the
    // trace is still taken and tracing is switched off again; the test body then goes on.
    device_->pci().SetTracing(true);
    // Throws away records left from before, so the returned trace holds fn's accesses only.
    device_->pci().TakeTrace();
    fn();
    std::vector<AccessRecord> trace = device_->pci().TakeTrace();
    device_->pci().SetTracing(false);
    return trace;
  }
  // Low RAM starts at physical 0, so the physical address is also the offset into the host buffer.
  // The offset is not range-checked; callers keep it below kLowMemorySize.
  uint8_t* Low(uint64_t phys) { return machine_->low_memory() + phys; }
};

TEST_F(KdrvDriverTest, DriverVersionIs1_4_0_11) {
  DriverVersion v{};
  // Starts as an error code, so the 0 checked below must have been written by the driver.
  v.status = 0xC86A8021;
  EXPECT_TRUE(Os(kOsDriverVersion, &v));
  EXPECT_EQ(v.status, 0u);
  EXPECT_EQ(v.version[0], 1);
  EXPECT_EQ(v.version[1], 4);
  EXPECT_EQ(v.version[2], 0);
  EXPECT_EQ(v.version[3], 11);
}

TEST_F(KdrvDriverTest, RegisterAccessReachesTheDeviceModelAtItsOffset) {
  const uint32_t va = MapRegisters();
  std::vector<AccessRecord> trace = Traced([&] {
    EXPECT_EQ(Read32(va + testdev::kId), testdev::kDefaultIdValue);
    Write32(va + testdev::kScratch, 0xA1B2C3D4);
    EXPECT_EQ(Read32(va + testdev::kScratch), 0xA1B2C3D4u);
  });
  // Fatal on purpose: the lines below index the records.
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].kind, AccessKind::kMmioRead);
  EXPECT_EQ(trace[0].offset, testdev::kId);
  EXPECT_EQ(trace[0].size, 4);
  EXPECT_EQ(trace[1].kind, AccessKind::kMmioWrite);
  EXPECT_EQ(trace[1].offset, testdev::kScratch);
  EXPECT_EQ(trace[1].value, 0xA1B2C3D4u);

  // Narrow reads reach the model with their own width.
  struct Case {
    // Offsets count from the start of the register window. The scratch register holds 0xA1B2C3D4
    // in little-endian order, bytes D4 C3 B2 A1: 16 bits at +2 give 0xA1B2 and 8 bits at +1 give
    // 0xC3.
    uint32_t function, offset, expected;
    uint8_t size;
  } cases[] = {{kOsRegisterRead16, testdev::kScratch + 2, 0xA1B2, 2},
               {kOsRegisterRead8, testdev::kScratch + 1, 0xC3, 1}};
  for (const Case& c : cases) {
    uint32_t value = 0;
    trace = Traced([&] { ASSERT_TRUE(ReadRegister(c.function, va + c.offset, &value)); });
    EXPECT_EQ(value, c.expected) << c.function;
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].offset, c.offset);
    EXPECT_EQ(trace[0].size, c.size);
  }
}

TEST_F(KdrvDriverTest, NarrowRegisterWritesCarryOnlyTheirWidth) {
  const uint32_t va = MapRegisters();
  uint8_t result = 0;
  const std::vector<AccessRecord> trace = Traced([&] {
    // Both writes pass the full 0x12345678; the function chosen decides how many low bits go out,
    // 0x78 for 8 bits and 0x5678 for 16.
    EXPECT_TRUE(WriteRegister(kOsRegisterWrite8, va + testdev::kRam, 0x12345678, &result));
    EXPECT_TRUE(WriteRegister(kOsRegisterWrite16, va + testdev::kRam + 2, 0x12345678, &result));
  });
  EXPECT_EQ(result, 1);
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].size, 1);
  EXPECT_EQ(trace[0].value, 0x78u);
  EXPECT_EQ(trace[1].size, 2);
  EXPECT_EQ(trace[1].value, 0x5678u);
  // Byte 0 holds 0x78, bytes 2 and 3 hold 0x5678, and byte 1 was not written and still reads 0. A
  // write wider than asked would have filled byte 1.
  EXPECT_EQ(Read32(va + testdev::kRam), 0x56780078u);
}

TEST_F(KdrvDriverTest, RegisterSemanticsOfTheModelShowThroughTheDriver) {
  const uint32_t va = MapRegisters();
  // The reset bit self-clears 1 ms of virtual time after it is written; the
  // driver's delay waits on the same clock.
  Write32(va + testdev::kCtrl, testdev::kCtrlRst);
  // Read before any delay, so the bit is still set.
  EXPECT_EQ(Read32(va + testdev::kCtrl) & testdev::kCtrlRst, testdev::kCtrlRst);
  // The delay counts microseconds: 1000 is exactly the 1 ms after which the reset completes.
  Delay d{1000};
  ASSERT_TRUE(Os(kOsDelay, &d));
  EXPECT_EQ(Read32(va + testdev::kCtrl) & testdev::kCtrlRst, 0u);
  // Write-1-to-clear status.
  EXPECT_EQ(Read32(va + testdev::kStatus) & testdev::kStatusResetDone, testdev::kStatusResetDone);
  // Writing the bit as 1 clears it, so the same mask that was read is written back.
  Write32(va + testdev::kStatus, testdev::kStatusResetDone);
  EXPECT_EQ(Read32(va + testdev::kStatus) & testdev::kStatusResetDone, 0u);
}

TEST_F(KdrvDriverTest, WindowKeepsThePageOffsetAndTheRegionOffset) {
  // Starts 0x10 bytes into the BAR's second page. The returned address must keep that 0x10, and a
  // read at +8 must reach the model at 0x1010 + 8 = 0x1018, an offset from the BAR and not from
  // the window.
  const MapMemory m = Map(Bar0() + 0x1010, 0x20);
  ASSERT_EQ(m.status, 0u);
  EXPECT_EQ(m.virtual_address & 0xFFF, 0x010u);
  uint32_t value = 0;
  const std::vector<AccessRecord> trace =
      Traced([&] { ASSERT_TRUE(ReadRegister(kOsRegisterRead32, m.virtual_address + 8, &value)); });
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].offset, 0x1018u);
  // The window ends where the mapping ends.
  EXPECT_TRUE(ReadRegister(kOsRegisterRead32, m.virtual_address + 0x1C, &value));
  // The last whole dword starts at 0x1C and ends at 0x20. One at 0x1E would run two bytes over the
  // end, so the whole access counts, not just its first byte.
  EXPECT_FALSE(ReadRegister(kOsRegisterRead32, m.virtual_address + 0x1E, &value));
  EXPECT_FALSE(ReadRegister(kOsRegisterRead32, m.virtual_address + 0x20, &value));
  // Still in the same page, but before the mapped start: the window is bounded by bytes, not by
  // pages.
  EXPECT_FALSE(ReadRegister(kOsRegisterRead32, m.virtual_address - 4, &value));
}

TEST_F(KdrvDriverTest, RegisterWindowsAreUniqueBelow4GiBAndFaultOnDirectAccess) {
  const MapMemory a = Map(Bar0(), 0x1000);
  const MapMemory b = Map(Bar0(), 0x1000);
  ASSERT_EQ(a.status, 0u);
  ASSERT_EQ(b.status, 0u);
  EXPECT_NE(a.virtual_address, 0u);
  EXPECT_NE(a.virtual_address, b.virtual_address);
  // Added in 64 bits so the sum cannot wrap. The end may equal 4 GiB exactly, since it is one past
  // the last byte.
  EXPECT_LE(uint64_t{a.virtual_address} + 0x1000, uint64_t{1} << 32);
  // Two windows on the same registers work side by side; reading through the second must give the
  // same id register.
  EXPECT_EQ(Read32(b.virtual_address), testdev::kDefaultIdValue);
  // The window address is a handle for register requests, not memory to dereference. The volatile
  // type keeps the compiler from dropping a load whose result is unused.
  auto* direct = reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(a.virtual_address));
  // The load runs in a child process, so the fault ends the child and not the test run.
  EXPECT_DEATH((void)*direct, "");
}

TEST_F(KdrvDriverTest, TheWindowTableHasRoomFor256Windows) {
  std::vector<uint32_t> windows;
  for (int i = 0; i < 256; ++i) {
    const MapMemory m = Map(Bar0(), 0x100);
    ASSERT_EQ(m.status, 0u) << i;
    windows.push_back(m.virtual_address);
  }
  // One window more than fits: a status of its own and address 0, unlike the status for a range
  // that cannot be mapped.
  const MapMemory full = Map(Bar0(), 0x100);
  EXPECT_EQ(full.status, 0xC86A2013u);
  EXPECT_EQ(full.virtual_address, 0u);
  // Frees a slot in the middle, so the next mapping has to find a gap rather than append at the
  // end.
  ASSERT_EQ(Unmap(windows[100]), 0u);
  const MapMemory again = Map(Bar0(), 0x100);
  EXPECT_EQ(again.status, 0u);
  EXPECT_EQ(Read32(again.virtual_address), testdev::kDefaultIdValue);
  // Taking the freed slot must leave the windows opened after it working.
  EXPECT_EQ(Read32(windows[255]), testdev::kDefaultIdValue);
}

TEST_F(KdrvDriverTest, RamMapsToItsOwnHostAddressAndRegisterAccessIsMemoryAccess) {
  // Address 0 checks that the first byte of RAM is a valid target; 0x4444 checks one that is not
  // page aligned.
  for (uint64_t phys : {uint64_t{0}, uint64_t{0x4444}}) {
    const MapMemory m = Map(phys, 64);
    ASSERT_EQ(m.status, 0u);
    // For RAM the answer is the host address of the bytes themselves, so the caller may also use
    // it directly, unlike a register window.
    EXPECT_EQ(m.virtual_address, Addr(Low(phys)));
    const std::vector<AccessRecord> trace = Traced([&] {
      Write32(m.virtual_address + 4, 0xCAFEF00D);
      uint32_t value = 0;
      // Reads the upper half of the dword just written at +4: 0xCAFEF00D has 0xCAFE in its bytes 2
      // and 3.
      ASSERT_TRUE(ReadRegister(kOsRegisterRead16, m.virtual_address + 6, &value));
      EXPECT_EQ(value, 0xCAFEu);
    });
    uint32_t in_ram;
    std::memcpy(&in_ram, Low(phys + 4), 4);
    EXPECT_EQ(in_ram, 0xCAFEF00Du);
    // The register requests served these addresses from RAM, so the device model saw no access.
    EXPECT_TRUE(trace.empty());
  }
}

TEST_F(KdrvDriverTest, MappingsThatNameNoWholeRegionFail) {
  const uint64_t bar_end = Bar0() + testdev::kDefaultBarSize;
  // A range must lie in one region from its first byte to its last. The two ranges that start 0x10
  // before an end and are 0x20 long are refused, not shortened. In the last row, dropping the
  // upper 32 bits of the address would turn it into the BAR and wrongly succeed.
  struct Case {
    uint64_t phys;
    uint32_t length;
  } cases[] = {
      {0x80000000, 0x1000},                               // nothing there
      {Bar0(), 0},                                        // empty
      {bar_end - 0x10, 0x20},                             // past the BAR
      {sim::MachineLayout::kLowMemorySize - 0x10, 0x20},  // past low memory
      {uint64_t{1} << 40 | Bar0(), 0x10},                 // the high half counts
  };
  for (const Case& c : cases) {
    const MapMemory m = Map(c.phys, c.length);
    EXPECT_EQ(m.status, 0xC86A8004u) << std::hex << c.phys;
    EXPECT_EQ(m.virtual_address, 0u);
  }
  // A failed mapping must not leave a table slot taken.
  EXPECT_EQ(driver_.backend()->WindowCount(), 0u);
}

TEST_F(KdrvDriverTest, UnmapEndsTheWindowForItsProcessOnly) {
  const MapMemory plain = Map(Bar0(), 0x100);
  // The third argument is the process that owns the window; without it the window belongs to the
  // plain requests.
  const MapMemory owned = Map(Bar0(), 0x100, 77);
  ASSERT_EQ(owned.status, 0u);
  EXPECT_EQ(Unmap(owned.virtual_address), 0xC86A8005u);      // not the plain request's
  EXPECT_EQ(Unmap(owned.virtual_address, 78), 0xC86A8005u);  // nor another process's
  EXPECT_EQ(Unmap(owned.virtual_address, 77), 0u);
  EXPECT_EQ(Unmap(plain.virtual_address), 0u);
  // The address was released one line above, so a second release finds no window.
  EXPECT_EQ(Unmap(plain.virtual_address), 0xC86A8005u);
  EXPECT_EQ(Unmap(0), 0xC86A8005u);
  // Starts at 1 so the 0 below shows that the driver cleared it on failure.
  uint32_t value = 1;
  EXPECT_FALSE(ReadRegister(kOsRegisterRead32, plain.virtual_address, &value));
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(driver_.backend()->WindowCount(), 0u);
}

TEST_F(KdrvDriverTest, AccessOutsideEveryWindowReadsZeroAndWritesNothing) {
  // Opens one window first, so the refusals below come from the address and not from an empty
  // table.
  MapRegisters();
  const std::vector<AccessRecord> trace = Traced([&] {
    uint32_t value = 1;
    EXPECT_FALSE(ReadRegister(kOsRegisterRead32, 0x1000, &value));
    EXPECT_EQ(value, 0u);
    uint8_t result = 1;
    EXPECT_FALSE(WriteRegister(kOsRegisterWrite32, 0x1000, 5, &result));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ReadRegister(kOsRegisterRead32, 0, &value));
  });
  EXPECT_TRUE(trace.empty());
}

// Follows one block through allocation, address translation and release. The owning process is
// part of a block's identity: a release must name both the address and the owner.
TEST_F(KdrvDriverTest, DmaIsKeptPerProcessBelow4GiB) {
  AllocateDma a{};
  a.size = 0x3000;
  a.alignment = 0x1000;
  a.process_id = 100;
  ASSERT_TRUE(Os(kOsAllocateDmaProcess, &a));
  ASSERT_NE(a.virtual_address, 0u);
  EXPECT_EQ(a.virtual_address % 0x1000, 0u);
  EXPECT_EQ(a.physical_address % 0x1000, 0u);
  // Both addresses in the answer must name the same bytes: looking up the physical address in the
  // machine gives the virtual one.
  EXPECT_EQ(machine_->HostOf(a.physical_address, a.size),
            reinterpret_cast<void*>(static_cast<uintptr_t>(a.virtual_address)));

  PhysicalAddress q{};
  // An address inside the block translates too, keeping its distance from the start: +0x10 on one
  // side is +0x10 on the other.
  q.virtual_address = a.virtual_address + 0x10;
  q.process_id = 100;
  ASSERT_TRUE(Os(kOsPhysicalAddressProcess, &q));
  EXPECT_EQ(q.physical_address, a.physical_address + 0x10);

  FreeDma wrong{a.virtual_address, 101};
  EXPECT_FALSE(Os(kOsFreeDmaProcess, &wrong));
  // The refused release must leave the block allocated for its owner.
  EXPECT_EQ(machine_->dma().BlocksInUse(), 1u);
  FreeDma right{a.virtual_address, 100};
  EXPECT_TRUE(Os(kOsFreeDmaProcess, &right));
  EXPECT_EQ(machine_->dma().BlocksInUse(), 0u);
  // Same request again: the block is gone, so a second release fails instead of releasing
  // something else.
  EXPECT_FALSE(Os(kOsFreeDmaProcess, &right));

  // The plain requests keep their blocks apart from every process's.
  AllocateDma k{};
  k.size = 64;
  k.alignment = 64;
  ASSERT_TRUE(Os(kOsAllocateDma, &k));
  // Process 100 cannot release a block that was allocated by the plain request, even with the
  // right address.
  FreeDma as_process{k.virtual_address, 100};
  EXPECT_FALSE(Os(kOsFreeDmaProcess, &as_process));
  FreeDma plain{k.virtual_address, 0};
  EXPECT_TRUE(Os(kOsFreeDma, &plain));
  EXPECT_EQ(machine_->dma().BlocksInUse(), 0u);
}

TEST_F(KdrvDriverTest, RefusedDmaAllocationsReturnZero) {
  // Refused in turn for a size of 0, an alignment that is not a power of two, a failure of the
  // machine's allocator, and a size just short of 2 GiB.
  struct Case {
    uint32_t size, alignment;
    bool machine_fails;
  } cases[] = {{0, 16, false}, {64, 3, false}, {64, 16, true}, {0x7FFFFFFF, 16, false}};
  for (const Case& c : cases) {
    // Arms one failure just before the request that should meet it, so the next row is not
    // affected.
    if (c.machine_fails) machine_->dma().FailNext(1);
    AllocateDma a{};
    a.size = c.size;
    a.alignment = c.alignment;
    a.process_id = 1;
    EXPECT_FALSE(Os(kOsAllocateDmaProcess, &a)) << c.size;
    EXPECT_EQ(a.virtual_address, 0u);
    EXPECT_EQ(a.physical_address, 0u);
  }
  EXPECT_EQ(machine_->dma().BlocksInUse(), 0u);
  // The machine's count and the driver's own count must agree that nothing is left over from a
  // refused request.
  EXPECT_EQ(driver_.backend()->DmaBlockCount(), 0u);
}

TEST_F(KdrvDriverTest, PhysicalAddressIsKnownForRamOnly) {
  for (uint64_t phys : {uint64_t{0}, uint64_t{0x80}}) {  // RAM starts at physical 0
    PhysicalAddress q{};
    // The first correct answer is 0, so the field starts at 0x55 to tell that answer from a field
    // left untouched.
    q.physical_address = 0x55;
    q.virtual_address = Addr(Low(phys));
    ASSERT_TRUE(Os(kOsPhysicalAddress, &q));
    EXPECT_EQ(q.physical_address, phys);
  }
  PhysicalAddress q{};
  // A register window has a virtual address but is not RAM, so the lookup fails and returns 0.
  q.virtual_address = MapRegisters();
  EXPECT_FALSE(Os(kOsPhysicalAddress, &q));
  EXPECT_EQ(q.physical_address, 0u);
}

TEST_F(KdrvDriverTest, DetachReleasesWindowsAndDmaOfEveryProcess) {
  MapRegisters();
  // A RAM mapping owned by process 9. It takes a place in the window table too, which is why the
  // count below is 2.
  Map(0x1000, 16, 9);
  for (uint32_t pid : {0u, 5u, 6u}) {
    AllocateDma a{};
    a.size = 128;
    a.alignment = 8;
    a.process_id = pid;
    // Process 0 stands for the plain request here; the other two go through the per-process one.
    ASSERT_TRUE(Os(pid ? kOsAllocateDmaProcess : kOsAllocateDma, &a));
  }
  EXPECT_EQ(driver_.backend()->WindowCount(), 2u);
  EXPECT_EQ(machine_->dma().BlocksInUse(), 3u);
  // Must drop the windows and blocks of owners that did not release them themselves.
  driver_.Detach();
  EXPECT_EQ(machine_->dma().BlocksInUse(), 0u);
  DriverVersion v{};
  v.status = 0xC86A8021;
  EXPECT_FALSE(Os(kOsDriverVersion, &v));  // no back end: nothing answered
  // Without a back end the answer is not even preset: the status stays as the caller sent it, and
  // the reason is found in the last error.
  EXPECT_EQ(v.status, 0xC86A8021u);
  EXPECT_EQ(osl::LastError(), osl::kErrDeviceNotConnected);
}

TEST_F(KdrvDriverTest, DelayWaitsOnTheMachineClock) {
  sim::Clock& clock = sim::Clock::Get();
  const uint64_t before = clock.NowNs();
  // 5,000,000 microseconds are 5 s, or 5,000,000,000 ns on the clock. A longer wait would also
  // pass.
  Delay d{5'000'000};
  EXPECT_TRUE(Os(kOsDelay, &d));
  EXPECT_GE(clock.NowNs() - before, 5'000'000'000ull);
}

TEST_F(KdrvDriverTest, KernelFillAndCopiesStayInsideRam) {
  uint8_t* a = Low(0x100);
  uint8_t* b = Low(0x200);
  // The fill value is wider than a byte; only its low byte is used, so 0x1A5 fills with 0xA5.
  KernelFill f{0x1A5, Addr(a), 16};
  ASSERT_TRUE(Os(kOsKernelFill, &f));
  EXPECT_EQ(f.destination, Addr(a));
  for (int i = 0; i < 16; ++i) ASSERT_EQ(a[i], 0xA5);
  // The first byte after the range still holds its initial 0, so the fill stopped at its count.
  EXPECT_EQ(a[16], 0);

  // The three copy functions differ in name only as far as RAM is concerned; each must give the
  // same result.
  for (uint32_t function : {kOsCopyKernelToUser, kOsCopyKernelToKernel, kOsCopyUserToKernel}) {
    // Cleared for each function, so the bytes of the previous copy cannot pass for this one's.
    std::memset(b, 0, 16);
    KernelCopy c{Addr(a), Addr(b), 16};
    ASSERT_TRUE(Os(function, &c)) << function;
    EXPECT_EQ(c.destination, Addr(b));
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
  }

  // Overlapping ranges copy as if through a separate buffer, either way.
  for (int i = 0; i < 16; ++i) a[i] = static_cast<uint8_t>(i);
  // Copies bytes 0 to 7 onto 4 to 11. Copying one byte at a time from the front would read bytes 4
  // to 7 after overwriting them and repeat 0 1 2 3 a third time.
  KernelCopy up{Addr(a), Addr(a + 4), 8};
  ASSERT_TRUE(Os(kOsCopyKernelToKernel, &up));
  const uint8_t after_up[16] = {0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};
  EXPECT_EQ(std::memcmp(a, after_up, 16), 0);
  // Copies bytes 6 to 13 onto 1 to 8. Here a copy from the back would go wrong: bytes 6 to 8 would
  // be overwritten before they are read.
  KernelCopy down{Addr(a + 6), Addr(a + 1), 8};
  ASSERT_TRUE(Os(kOsCopyKernelToKernel, &down));
  const uint8_t after_down[16] = {0, 2, 3, 4, 5, 6, 7, 12, 13, 5, 6, 7, 12, 13, 14, 15};
  EXPECT_EQ(std::memcmp(a, after_down, 16), 0);

  // Ranges leaving RAM are refused whole: the destination comes back 0.
  KernelFill past{0, Addr(Low(sim::MachineLayout::kLowMemorySize - 8)), 16};
  // Half of the 16 bytes are still inside low memory, yet the request fails as a whole.
  EXPECT_FALSE(Os(kOsKernelFill, &past));
  EXPECT_EQ(past.destination, 0u);
  // These requests take virtual addresses. Physical 0x1000 is RAM, but as a virtual address it
  // names none.
  KernelFill nowhere{0, 0x1000, 4};
  EXPECT_FALSE(Os(kOsKernelFill, &nowhere));
  const uint32_t registers = MapRegisters();
  // Registers are no source for a memory copy. The empty trace shows the refusal comes before any
  // read reaches the device, where reading could have side effects.
  const std::vector<AccessRecord> trace = Traced([&] {
    KernelCopy from_registers{registers, Addr(b), 4};
    EXPECT_FALSE(Os(kOsCopyKernelToKernel, &from_registers));
    EXPECT_EQ(from_registers.destination, 0u);
  });
  EXPECT_TRUE(trace.empty());
  // A count of 0 touches nothing and succeeds.
  KernelCopy none{0x1000, 0x2000, 0};
  EXPECT_TRUE(Os(kOsCopyKernelToKernel, &none));
  // On success the destination comes back as sent, which sets this answer apart from the 0 of a
  // refusal.
  EXPECT_EQ(none.destination, 0x2000u);
}

TEST_F(KdrvDriverTest, DebugModeAndDebugText) {
  EXPECT_FALSE(driver_.DebugMode());
  DriverDebugMode on{1};
  EXPECT_TRUE(Os(kOsDriverDebugMode, &on));
  EXPECT_TRUE(driver_.DebugMode());
  DriverDebugMode off{0};
  EXPECT_TRUE(Os(kOsDriverDebugMode, &off));
  EXPECT_FALSE(driver_.DebugMode());

  DebugText t{};
  t.status = 0xC86A800B;
  std::strcpy(t.text, "driver debug line\n");
  // Empties the captured output, so the comparison below sees this request's text only.
  osl::testing::TakeDebuggerOutput();
  EXPECT_TRUE(Os(kOsDebugText, &t));
  EXPECT_EQ(t.status, 0u);
  EXPECT_EQ(osl::testing::TakeDebuggerOutput(), "driver debug line\n");
  std::memset(t.text, 'x', sizeof t.text);  // no terminator within 200 bytes
  // The text is looked at only within its own field; without a terminator there the request is
  // refused.
  EXPECT_FALSE(Os(kOsDebugText, &t));
  // The first request left 0 here, so this code was written by the failing one.
  EXPECT_EQ(t.status, 0xC86A800Bu);
}

TEST_F(KdrvDriverTest, RequestsWithoutServiceAnswerHarmlessly) {
  Query64 q{};
  EXPECT_TRUE(Os(kOsQuery64, &q));
  // The clock is read after the answer was given, so a time taken from it cannot be larger.
  EXPECT_LE(q.value, sim::Clock::Get().NowNs());
  // Both variants are known to the decoder, but report an error status instead of doing anything.
  for (uint32_t function : {kOsDriverOp1a, kOsDriverOp1b}) {
    DriverOp1 op{0, 7};
    EXPECT_FALSE(Os(function, &op));
    EXPECT_EQ(op.status, 0xC86A0003u);
  }
  DriverOp3 op3{0, {1, 2, 3}};
  EXPECT_FALSE(Os(kOsDriverOp3, &op3));
  EXPECT_EQ(op3.status, 0xC86A0003u);
  PciQuery16 functions{};
  EXPECT_TRUE(Pci(kPciQuery16, &functions));
  // The number of PCI functions on the simulated machine, the same four the device list test
  // names.
  EXPECT_EQ(functions.value, 4);
  // The driver offers no port I/O.
  PortRead pr{};
  pr.port = 0x2000;
  // Refused reads leave 0 in the value and refused writes leave 0 in the result, so a caller that
  // skips the return value still gets a defined answer.
  EXPECT_FALSE(Os(kOsPortRead32, &pr));
  EXPECT_EQ(pr.value, 0u);
  PortWrite pw{};
  pw.port = 0x2000;
  EXPECT_FALSE(Os(kOsPortWrite8, &pw));
  EXPECT_EQ(pw.result, 0);
}

// ---- PCI ----

TEST_F(KdrvDriverTest, DeviceListNamesEveryFunctionInBusOrder) {
  auto list = std::make_unique<PciDeviceList>();
  std::memset(list.get(), 0, sizeof *list);
  // On the way in the count is the capacity in records; on the way out it is the number of
  // functions found.
  list->count = 255;
  ASSERT_TRUE(Pci(kPciDeviceList, list.get()));
  EXPECT_EQ(list->status, 0u);
  ASSERT_EQ(list->count, 4);
  // Bus order sorts by segment first: the function on segment 1 comes last, after the functions of
  // segment 0.
  const uint32_t expected[] = {Packed(0, 0, 2, 0), Packed(0, 0, 3, 0), Packed(0, 1, 0, 0),
                               Packed(1, 4, 0, 1)};
  uint8_t zeros[kLocationSize - 4] = {};
  // The records are plain bytes, so each packed word is copied out rather than read through a
  // cast.
  for (int i = 0; i < 4; ++i) {
    uint32_t packed;
    std::memcpy(&packed, list->locations[i], 4);
    EXPECT_EQ(packed, expected[i]) << i;
    // Only the packed word: no instance text, no full-location signature.
    EXPECT_EQ(std::memcmp(list->locations[i] + 4, zeros, sizeof zeros), 0) << i;
  }

  // A smaller capacity fills that many and still reports the number found.
  std::memset(list.get(), 0, sizeof *list);
  list->count = 2;
  ASSERT_TRUE(Pci(kPciDeviceList, list.get()));
  EXPECT_EQ(list->count, 4);
  uint32_t third;
  std::memcpy(&third, list->locations[2], 4);
  // The third record is still zero, so the driver wrote no more than the two records asked for.
  EXPECT_EQ(third, 0u);
}

TEST_F(KdrvDriverTest, DeviceListIsCappedAt255AndByThePayload) {
  // Puts eight functions on each bus of segment 2, buses 0 to 37. With the four already there the
  // machine has 304.
  for (int i = 0; i < 300; ++i) {
    Add({2, static_cast<uint8_t>(i / 8), 0, static_cast<uint8_t>(i % 8)}, kOtherVendor, 1,
        8 * 1024);
  }
  auto list = std::make_unique<PciDeviceList>();
  std::memset(list.get(), 0, sizeof *list);
  list->count = 0xFFFF;
  ASSERT_TRUE(Pci(kPciDeviceList, list.get()));  // a buffer exactly one full payload long
  // The count is not capped: it tells how many functions exist, although only 255 records were
  // filled.
  EXPECT_EQ(list->count, 304);
  uint32_t last;
  std::memcpy(&last, list->locations[254], 4);
  // The four original functions come first, so record 254 is the added function with i = 250: bus
  // 250 / 8 = 31, function 250 % 8 = 2.
  EXPECT_EQ(last, Packed(2, 31, 0, 2));  // the 255th in bus order: the 251st added

  // A payload with room for 3 records gets 3.
  std::memset(list.get(), 0, sizeof *list);
  list->count = 255;
  // The request still claims room for 255, but the payload length allows three records. The
  // smaller limit wins, which keeps the driver from writing past the caller's buffer.
  const uint32_t room3 = offsetof(PciDeviceList, locations) + 3 * kLocationSize;
  ASSERT_TRUE(Send(driver_, kPciRequest, kPciDeviceList, list.get(), room3));
  std::memcpy(&last, list->locations[2], 4);
  EXPECT_NE(last, 0u);
  std::memcpy(&last, list->locations[3], 4);
  EXPECT_EQ(last, 0u);
}

TEST_F(KdrvDriverTest, ConfigurationSpaceOfAFunction) {
  PciConfigSpace c{};
  SetLocation(c.location, Packed(0, 0, 2, 0));
  ASSERT_TRUE(Pci(kPciConfigSpace, &c));
  EXPECT_EQ(c.status, 0u);
  sim::PciFunction* f = machine_->FindPci(testdev::kDefaultAddress);
  // The answer holds the first 256 bytes as 64 dwords. The model is read by byte offset, hence the
  // 4 * i.
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t dword;
    std::memcpy(&dword, c.config + 4 * i, 4);
    ASSERT_EQ(dword, f->ConfigRead32(4 * i)) << i;
  }

  PciConfigSpace missing{};
  SetLocation(missing.location, Packed(0, 0, 9, 0));
  EXPECT_FALSE(Pci(kPciConfigSpace, &missing));
  EXPECT_EQ(missing.status, 0xC86A4002u);
}

TEST_F(KdrvDriverTest, ConfigurationDwordReads) {
  sim::PciFunction* f = machine_->FindPci(testdev::kDefaultAddress);
  // Dword 0 has the vendor id in its low half and the device id in its high half.
  const uint32_t ids = uint32_t{nalids::kSimTestDeviceId} << 16 | nalids::kVendorId;
  // The index counts dwords, not bytes: 11 is byte 0x2C, 0x40 is byte 0x100, and 1023 is byte
  // 4092, the last dword of the 4096-byte space. 1024 is the first one outside.
  struct Case {
    uint32_t packed, index, status, value;
  } cases[] = {
      {Packed(0, 0, 2, 0), 0, 0, ids},
      {Packed(0, 0, 2, 0) | 0x00FF0000, 0, 0, ids},  // reserved bits name the same function
      {Packed(0, 0, 2, 0), 11, 0, 0x0001u << 16 | nalids::kVendorId},  // subsystem ids
      {Packed(0, 0, 2, 0), 0x40, 0, f->ConfigRead32(0x100)},           // extended space
      {Packed(0, 0, 2, 0), 1023, 0, f->ConfigRead32(4092)},
      {Packed(0, 0, 2, 0), 1024, 0xC86A4003, 0x77},  // value left as sent
      {Packed(0, 0, 4, 0), 0, 0xC86A4002, 0x77},
      {Packed(1, 0, 2, 0), 0, 0xC86A4002, 0x77},  // the segment counts
  };
  for (const Case& c : cases) {
    PciConfigDword r{};
    SetLocation(r.location, c.packed);
    r.dword_index = c.index;
    // A marker: it must be replaced on success and survive a failed read.
    r.value = 0x77;
    EXPECT_EQ(Pci(kPciReadConfig, &r), c.status == 0) << std::hex << c.packed << " " << c.index;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.value, c.value);
  }
}

TEST_F(KdrvDriverTest, ConfigurationWritesReachTheFunctionLaneByLane) {
  PciConfigDword w{};
  SetLocation(w.location, Packed(0, 0, 2, 0));
  w.dword_index = 0x3C / 4;  // interrupt line (RW), pin, min grant, max latency
  w.value = 0x000000AB;
  PciConfigMasked m{};
  SetLocation(m.location, Packed(0, 0, 2, 0));
  m.dword_index = 0x3C / 4;
  // Of 0xF2 only the low four bits select lanes, leaving 0x2: byte 1 of the dword.
  m.byte_mask = 0xF2;  // lane 1 only; the high bits name no lane
  m.value = 0xAABBCCDD;
  const std::vector<AccessRecord> trace = Traced([&] {
    ASSERT_TRUE(Pci(kPciWriteConfig, &w));
    ASSERT_TRUE(Pci(kPciWriteConfigMasked, &m));
  });
  EXPECT_EQ(w.status, 0u);
  EXPECT_EQ(m.status, 0u);
  ASSERT_EQ(trace.size(), 2u);
  // The third member of the record holds the lane mask for a configuration write. The time is
  // taken from the record itself, so it does not take part in the comparison.
  EXPECT_EQ(trace[0],
            (AccessRecord{AccessKind::kConfigWrite, 0, 0xF, 0x3C, 0xAB, trace[0].time_ns}));
  // The high mask bits are gone, while the value arrives whole: it is the function that applies
  // the mask.
  EXPECT_EQ(trace[1],
            (AccessRecord{AccessKind::kConfigWrite, 0, 0x2, 0x3C, 0xAABBCCDD, trace[1].time_ns}));
  // Lane 0 keeps the 0xAB of the first write. The masked write carried 0xDD there, but its mask
  // left that lane out.
  EXPECT_EQ(machine_->FindPci(testdev::kDefaultAddress)->ConfigRead32(0x3C) & 0xFF, 0xABu);

  // The index check and the location check have different codes; each request here breaks one of
  // them.
  w.dword_index = 1024;
  EXPECT_FALSE(Pci(kPciWriteConfig, &w));
  EXPECT_EQ(w.status, 0xC86A4003u);
  SetLocation(m.location, Packed(0, 7, 0, 0));
  EXPECT_FALSE(Pci(kPciWriteConfigMasked, &m));
  EXPECT_EQ(m.status, 0xC86A4002u);
}

TEST_F(KdrvDriverTest, PermitAcceptsTheMakersVendorIdsOnly) {
  // The decision rests on the vendor id found at the location. A location without a function gets
  // the same code as another vendor's device, so a caller cannot tell the two apart from the
  // status.
  struct Case {
    uint32_t packed, status;
  } cases[] = {
      {Packed(0, 0, 2, 0), 0},                                    // maker's vendor id
      {Packed(0, 1, 0, 0), 0},          {Packed(1, 4, 0, 1), 0},  // the Elvo family's
      {Packed(0, 0, 3, 0), 0xC86A8029},                           // another vendor
      {Packed(0, 0, 9, 0), 0xC86A8029},                           // no function there
  };
  for (const Case& c : cases) {
    PciPermit p{};
    p.status = 0xC86A2017;
    SetLocation(p.location, c.packed);
    EXPECT_EQ(Pci(kPciPermitDevice, &p), c.status == 0);
    EXPECT_EQ(p.status, c.status) << std::hex << c.packed;
  }
}

// ---- Bookkeeping ----

TEST_F(KdrvDriverTest, AdapterEntriesAreNumberedFromOneAndReused) {
  BkEntry e{};
  ASSERT_TRUE(Books(kBkNewEntry, &e));
  EXPECT_EQ(e.entry, 1u);
  ASSERT_TRUE(Books(kBkNewEntry, &e));
  EXPECT_EQ(e.entry, 2u);
  BkEntry one{1};
  EXPECT_TRUE(Books(kBkReleaseEntry, &one));
  // Already released, so the same number is refused until it is handed out again.
  EXPECT_FALSE(Books(kBkReleaseEntry, &one));
  ASSERT_TRUE(Books(kBkNewEntry, &e));
  // The lowest free number is used again: 1 is free and 2 is still taken, so the answer is 1 and
  // not 3.
  EXPECT_EQ(e.entry, 1u);
  // Entries 1 and 2 are in use at this point. 0 is not a valid number and 3 and 5000 were not
  // handed out, so both release and registration must refuse them.
  for (uint32_t unknown : {0u, 3u, 5000u}) {
    BkEntry bad{unknown};
    EXPECT_FALSE(Books(kBkReleaseEntry, &bad)) << unknown;
    BkRegisterEntry reg{};
    reg.entry = unknown;
    EXPECT_FALSE(Books(kBkRegisterEntry, &reg)) << unknown;
  }
}

TEST_F(KdrvDriverTest, AdapterEntriesRunOut) {
  BkEntry e{};
  for (uint32_t i = 1; i <= Bookkeeping::kMaxEntries; ++i) ASSERT_TRUE(Books(kBkNewEntry, &e));
  // Clears the number left by the last successful request, so a number handed out by mistake would
  // show.
  e.entry = 0;
  EXPECT_FALSE(Books(kBkNewEntry, &e));
  EXPECT_EQ(e.entry, 0u);
}

TEST_F(KdrvDriverTest, EntryNameIsTheInterfacePathOfItsRegisteredDevice) {
  BkEntry e{};
  ASSERT_TRUE(Books(kBkNewEntry, &e));

  BkEntryName name{};
  name.entry = e.entry;
  // Old text in the buffer must be replaced by an empty string, not left for the caller to take as
  // a name.
  std::strcpy(name.text, "stale");
  ASSERT_TRUE(Books(kBkEntryName, &name));
  EXPECT_STREQ(name.text, "");  // nothing registered yet

  BkRegisterEntry reg{};
  reg.entry = e.entry;
  reg.packed_location = Packed(0, 0, 2, 0);
  ASSERT_TRUE(Books(kBkRegisterEntry, &reg));
  name = {};
  name.entry = e.entry;
  ASSERT_TRUE(Books(kBkEntryName, &name));
  // The path is put together from the function's configuration space and its location: the ids,
  // the subsystem dword and the revision, then segment, bus, device and function.
  EXPECT_STREQ(name.text,
               "\\??\\PCI#VEN_7E57&DEV_0001&SUBSYS_00017E57&REV_01#00:00:02.0"
               "#{ad498944-762f-11d0-8dcb-00c04fc3358c}");

  BkEntryName unknown{};
  unknown.entry = 99;
  EXPECT_FALSE(Books(kBkEntryName, &unknown));
  EXPECT_STREQ(unknown.text, "");
  // A registered location without a function has no name.
  reg.packed_location = Packed(0, 0, 9, 0);
  // Registering again replaces the location of the same entry. An empty location is accepted here;
  // it fails only when the name is asked for.
  ASSERT_TRUE(Books(kBkRegisterEntry, &reg));
  EXPECT_FALSE(Books(kBkEntryName, &name));
  // The buffer still held the path from before, so the failed request must have cleared it.
  EXPECT_STREQ(name.text, "");
}

TEST_F(KdrvDriverTest, InUseMarksArePerLocation) {
  // Returns whether the mark was granted, which is the result field and not the success of the
  // request itself.
  auto mark = [&](uint32_t packed, bool in_use) {
    BkMarkInUse m{};
    SetLocation(m.location, packed);
    m.in_use = in_use;
    Books(kBkMarkInUse, &m);
    return m.result != 0;
  };
  auto query = [&](uint32_t packed) {
    BkQueryLocation q{};
    SetLocation(q.location, packed);
    // Asking is expected to succeed for a free location too; the answer is in the result field.
    EXPECT_TRUE(Books(kBkQueryLocation, &q));
    return q.result != 0;
  };
  const uint32_t a = Packed(0, 0, 2, 0), b = Packed(0, 0, 3, 0);
  EXPECT_FALSE(query(a));
  EXPECT_TRUE(mark(a, true));
  EXPECT_FALSE(mark(a, true));  // taken already
  EXPECT_TRUE(mark(b, true));
  EXPECT_TRUE(query(a));
  // Bits 16 to 23 are left out of the comparison, as they are for configuration reads.
  EXPECT_TRUE(query(a | 0x00AB0000));  // reserved bits are not part of the identity
  EXPECT_TRUE(mark(a, false));
  EXPECT_FALSE(query(a));
  EXPECT_TRUE(query(b));
  EXPECT_TRUE(mark(a, false));  // freeing a free location is granted
}

TEST_F(KdrvDriverTest, ReferenceCountIsOpenHandlesPlusExtraUsers) {
  auto count = [&] {
    BkReferenceCount c{};
    EXPECT_TRUE(Books(kBkReferenceCount, &c));
    return c.count;
  };
  EXPECT_EQ(count(), 0u);
  driver_.Opened();
  driver_.Opened();
  EXPECT_EQ(count(), 2u);
  driver_.Closed();
  EXPECT_EQ(count(), 1u);
  // Extra users are added to the open handles: 1 handle and 2 users make 3.
  testing::AddReferenceUsers(2);
  EXPECT_EQ(count(), 3u);
  // The sum would be 1 + 2 - 10 = -7; the count stops at 0 instead of wrapping to a huge unsigned
  // number.
  testing::AddReferenceUsers(-10);
  EXPECT_EQ(count(), 0u);
}

// ---- Testing hooks ----

TEST_F(KdrvDriverTest, InjectedFailuresChangeOnlyTheStatusField) {
  // Arms the next two requests of this code and function. The third must work without any
  // disarming.
  testing::FailNextRequests(kPciRequest, kPciReadConfig, 2);
  PciConfigDword r{};
  SetLocation(r.location, Packed(0, 0, 2, 0));
  for (int i = 0; i < 2; ++i) {
    r.value = 0x55;
    EXPECT_FALSE(Pci(kPciReadConfig, &r));
    EXPECT_EQ(r.status, 0xC86A4009u);
    EXPECT_EQ(r.value, 0x55u);
  }
  EXPECT_TRUE(Pci(kPciReadConfig, &r));
  EXPECT_EQ(r.status, 0u);

  // Without a status field the presets stand.
  const uint32_t va = MapRegisters();
  // A register read has no status field, so the failure can only show as the false return and the
  // preset value 0.
  testing::FailNextRequests(kOsRequest, kOsRegisterRead32, 1, 0);
  const std::vector<AccessRecord> trace = Traced([&] {
    uint32_t value = 0xFFFF;
    EXPECT_FALSE(ReadRegister(kOsRegisterRead32, va, &value));
    EXPECT_EQ(value, 0u);
  });
  // The injected failure comes before the access, so the device model must not see a read.
  EXPECT_TRUE(trace.empty());
  testing::FailNextRequests(kBookkeepingRequest, kBkNewEntry, 1);
  BkEntry e{};
  EXPECT_FALSE(Books(kBkNewEntry, &e));
  EXPECT_EQ(e.entry, 0u);
  EXPECT_TRUE(Books(kBkNewEntry, &e));

  testing::FailNextRequests(kOsRequest, kOsDriverVersion, 5, 0xC86A0004);
  // Arming the same function with 0 replaces the five failures still waiting.
  testing::FailNextRequests(kOsRequest, kOsDriverVersion, 0);  // disarmed
  DriverVersion v{};
  EXPECT_TRUE(Os(kOsDriverVersion, &v));
}

TEST_F(KdrvDriverTest, RequestsAreCountedByCodeAndFunction) {
  // Drops requests counted before this point, so the numbers below belong to this test.
  testing::ResetRequestCounts();
  const uint32_t va = MapRegisters();
  uint32_t value;
  for (int i = 0; i < 3; ++i) ReadRegister(kOsRegisterRead32, va, &value);
  ReadRegister(kOsRegisterRead32, 0x10, &value);  // failed, still sent
  BkReferenceCount c{};
  Books(kBkReferenceCount, &c);
  // Three good reads and the failed one: requests are counted when they arrive, whatever their
  // outcome.
  EXPECT_EQ(testing::RequestCount(kOsRequest, kOsRegisterRead32), 4u);
  EXPECT_EQ(testing::RequestCount(kOsRequest, kOsMapMemory), 1u);
  EXPECT_EQ(testing::RequestCount(kOsRequest, kOsRegisterRead16), 0u);
  EXPECT_EQ(testing::RequestCount(kBookkeepingRequest, kBkReferenceCount), 1u);
  // The same function number under another request code has its own count.
  EXPECT_EQ(testing::RequestCount(kPciRequest, kBkReferenceCount), 0u);
  testing::ResetRequestCounts();
  EXPECT_EQ(testing::RequestCount(kOsRequest, kOsRegisterRead32), 0u);
}

}  // namespace
}  // namespace kdrv
