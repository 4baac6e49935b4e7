/*
 * Uses the default machine as a driver would: find the PCI function, read its BAR from
 * configuration space, resolve that address to an MMIO window, then access the device's registers
 * through it. The fixture's constructor does this anew for each test. gtest's ASSERT macros cannot
 * be used in a constructor, so tests check window_.mmio before their first register access. The
 * last test builds its own machine from a JSON description.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <tuple>

#include <chrono>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/test_device.h"

namespace sim {
namespace {

using namespace testdev;

// The test bench machine as the kernel driver sees it: the test device's
// registers reached through a window resolved at the BAR's physical address.
class TestBench : public testing::Test {
 protected:
  TestBench() : machine_(BuildTestBenchMachine()) {
    f_ = machine_->FindPci(kDefaultAddress);
    if (!f_) return;
    // The low four bits of the first dword are BAR flags, not address: 0xE0000004 and a high half
    // of 0 give 0xE0000000. The high half is widened before the shift, as shifting a 32-bit value
    // by 32 is undefined.
    uint64_t bar = (f_->ConfigRead32(0x10) & ~0xFull) | uint64_t{f_->ConfigRead32(0x14)} << 32;
    // The region may start below the BAR, and mmio offsets count from the region's start, so the
    // difference is added to each access.
    if (machine_->Resolve(bar, kDefaultBarSize, &window_)) base_ = bar - window_.base;
  }
  uint32_t Read(uint32_t offset, unsigned size = 4) {
    return static_cast<uint32_t>(window_.mmio->Read(base_ + offset, size));
  }
  uint64_t Read64(uint32_t offset) { return window_.mmio->Read(base_ + offset, 8); }
  void Write(uint32_t offset, uint32_t value, unsigned size = 4) {
    window_.mmio->Write(base_ + offset, size, value);
  }

  // Declared first and owning the machine that f_ was looked up in.
  std::unique_ptr<SimMachine> machine_;
  PciFunction* f_ = nullptr;
  Region window_;
  uint64_t base_ = 0;
};

TEST_F(TestBench, HoldsTheTestDeviceAt00_02_0) {
  std::vector<PciAddress> found;
  for (PciFunction* f : machine_->PciFunctions()) found.push_back(f->Address());
  std::vector<PciAddress> expected{
      kDefaultAddress, kBenchDualAddress, {0, 0, 0x19, 1}, kBenchRootPort, kBenchSlotDevice};
  // An adapter's functions have consecutive numbers, counted from the one in its address.
  for (const DefaultFamilyAdapter& adapter : kDefaultFamilyAdapters) {
    for (uint8_t f = 0; f < adapter.functions; ++f) {
      PciAddress at = adapter.address;
      at.function = static_cast<uint8_t>(at.function + f);
      expected.push_back(at);
    }
  }
  auto order = [](const PciAddress& a) {
    return std::tuple(a.segment, a.bus, a.device, a.function);
  };
  std::sort(expected.begin(), expected.end(),
            [&](const PciAddress& a, const PciAddress& b) { return order(a) < order(b); });
  // Only expected was sorted, so this also checks that PciFunctions lists by segment, bus, device
  // and function.
  EXPECT_EQ(found, expected);
  ASSERT_NE(f_, nullptr);
  EXPECT_EQ(f_->ConfigRead32(0x00), uint32_t{nalids::kSimTestDeviceId} << 16 | nalids::kVendorId);
  EXPECT_EQ(f_->ConfigRead32(0x08), 0x02000001u);  // Ethernet, revision 1
  EXPECT_EQ(f_->ConfigRead32(0x2C), 0x00017E57u);  // subsystem
  EXPECT_EQ(f_->ConfigRead32(0x10), 0xE0000004u);  // 64-bit BAR, assigned
  EXPECT_EQ(f_->ConfigRead32(0x14), 0u);
  // The mask keeps the command register and status bit 4, ignoring the other status bits.
  EXPECT_EQ(f_->ConfigRead32(0x04) & 0x0010FFFF, 0x00100002u);  // memory on, capabilities
  EXPECT_EQ(f_->ConfigRead32(0x34), 0x40u);
  EXPECT_EQ(f_->ConfigRead32(0x40) & 0xFFFF, 0x4801u);  // PM, next PCIe
  EXPECT_EQ(f_->ConfigRead32(0x48) & 0xFF, 0x10u);
  EXPECT_EQ(f_->ConfigRead32(0x100) & 0xFFFF, 0x0003u);  // serial number
  ASSERT_NE(window_.mmio, nullptr);
  EXPECT_EQ(window_.length, kDefaultBarSize);
}

TEST_F(TestBench, TestDeviceRegistersHaveTheirSemantics) {
  ASSERT_NE(window_.mmio, nullptr);
  EXPECT_EQ(Read(kId), kDefaultIdValue);
  Write(kId, 0);
  EXPECT_EQ(Read(kId), kDefaultIdValue);

  Write(kScratch, 0x5A5AA5A5);
  EXPECT_EQ(Read(kScratch), 0x5A5AA5A5u);

  EXPECT_EQ(Read(kStatus), kStatusResetDone);  // power-on
  Write(kCtrl, 0x0600);                        // raise bits 1 and 2
  EXPECT_EQ(Read(kCtrl), 0u);                  // raise bits read 0
  EXPECT_EQ(Read(kStatus), 0x07u);
  // Write-1-to-clear: 0x05 removes bits 0 and 2 from 0x07. The raised bits remain pending in kIcr,
  // which its first read empties.
  Write(kStatus, 0x05);
  EXPECT_EQ(Read(kStatus), 0x02u);
  EXPECT_EQ(Read(kIcr), 0x06u);
  EXPECT_EQ(Read(kIcr), 0u);

  Write(kCtrl, 0xABCD0000);
  EXPECT_EQ(Read(kCtrl), 0xABCD0000u);
  Write(kTable + 4 * 15, 0x15);
  EXPECT_EQ(Read(kTable + 4 * 15), 0x15u);
  Write(kRam + 0x10, 0xBEEF, 2);
  EXPECT_EQ(Read(kRam + 0x10), 0xBEEFu);
}

TEST_F(TestBench, ResetTakesOneMillisecondOfVirtualTime) {
  ASSERT_NE(window_.mmio, nullptr);
  Clock& clock = Clock::Get();
  WaitsOnlyScope waits_only;  // RST still reads 1 however long the reads take
  Write(kScratch, 0x1234);
  // Clears the reset-done bit, so finding it set below proves that the reset raised it again.
  Write(kStatus, kStatusResetDone);
  uint64_t t0 = clock.NowNs();
  Write(kCtrl, kCtrlRst | 0xFFFF0000);
  // Registers are back at their reset values at once; RST reads 1 until done.
  EXPECT_EQ(Read(kScratch), 0u);
  EXPECT_EQ(Read(kStatus), kStatusResetDone);
  EXPECT_EQ(Read(kCtrl), kCtrlRst);
  int polls = 0;
  while (Read(kCtrl) & kCtrlRst) {
    clock.SleepForUs(10);
    // Bounds the loop at about 10 ms of virtual time should RST never clear.
    ASSERT_LT(++polls, 1000);
  }
  EXPECT_GE(clock.NowNs() - t0, kResetNs);
}

TEST_F(TestBench, TimeRegisterFollowsTheVirtualClock) {
  ASSERT_NE(window_.mmio, nullptr);
  uint64_t t0 = Read64(kTime);
  Clock::Get().SleepForMs(250);
  uint64_t t1 = Read64(kTime);
  // The register counts microseconds, so 250 ms must add at least 250,000.
  EXPECT_GE(t1 - t0, 250'000u);
  EXPECT_EQ(Read(kTime + 4), static_cast<uint32_t>(Read64(kTime) >> 32));
}

TEST(TestDevice, ParametersShapeItsBar) {
  auto m = LoadMachine(R"({"pci": [{"location": "0000:00:04.0", "model": "sim-test-device",
                                   "params": {"bar0_size": "1M", "bar0_64bit": false,
                                              "vendor_id": "0x5C5C"}}]})");
  PciFunction* f = m->FindPci({0, 0, 4, 0});
  ASSERT_NE(f, nullptr);
  // Standard BAR sizing: address bits below the size read back 0, and 0xFFF00000 means 0x100000
  // bytes.
  f->ConfigWrite32(0x10, 0xFFFFFFFF);
  EXPECT_EQ(f->ConfigRead32(0x10), 0xFFF00000u);  // 32-bit, 1 MiB
  // The vendor_id parameter shows up in the upper half of the ID register. Peek asks the model
  // directly, so the BAR overwritten above does not matter.
  EXPECT_EQ(m->ModelAt<TestDevice>({0, 0, 4, 0})->registers().Peek(kId), 0x5C5C0001u);
}

}  // namespace
}  // namespace sim
