// Register access and mapping, memory and DMA memory, time and delays:
// on the simulated machine through the kernel driver, and on the wire
// through a recording device where the request itself matters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kdrv/testing.h"
#include "nal_test_support.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldrvproto.h"
#include "nallibrary.h"
#include "nalos.h"
#include "osl/system.h"
#include "osl/testing.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/test_device.h"
#include "winos_i.h"

namespace {

using naltest::FakeDriverChannel;
using naltest::NalTest;
using ::testing::HasSubstr;

class OsServicesTest : public NalTest {};

// A started library on the default simulated machine.
class MachineTest : public NalTest {
 protected:
  void SetUp() override {
    NalTest::SetUp();
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
  }
  void TearDown() override {
    NalExitOs();
    NalTest::TearDown();
  }
};

// ---- Registers and mapping ----

TEST_F(OsServicesTest, NullRegisterAddressSendsNothing) {
  FakeDriverChannel channel;
  EXPECT_EQ(NalReadRegister8(0), 0);
  EXPECT_EQ(NalReadRegister16(0), 0);
  EXPECT_EQ(NalReadRegister32(0), 0u);
  EXPECT_TRUE(NalWriteRegister8(0, 1));
  EXPECT_TRUE(NalWriteRegister16(0, 1));
  EXPECT_TRUE(NalWriteRegister32(0, 1));
  EXPECT_TRUE(channel.device.calls.empty());
}

TEST_F(OsServicesTest, RegisterAccessWithTheChannelClosed) {
  EXPECT_EQ(NalReadRegister32(0x1000), 0u);
  EXPECT_FALSE(NalWriteRegister32(0x1000, 1));
  EXPECT_FALSE(NalWriteRegister8(0x1000, 1));
  u32 va = 0xDEAD;
  u32 length = 4096;
  EXPECT_EQ(NalMmap(&va, 0xF0000000, 0, &length), 1u);
  EXPECT_EQ(va, 0u);
  EXPECT_EQ(NalUnmap(0x1000, 0xF0000000, 0, 4096), 1u);
}

TEST_F(OsServicesTest, MapChecksItsPointersAndKeepsTheCallersLength) {
  FakeDriverChannel channel;
  channel.device.respond = [](uint32_t, uint8_t* buffer, uint32_t) {
    naltest::PutWord(buffer, 0, 0);
    naltest::PutWord(buffer, 4, 0x40000000);
    naltest::PutWord(buffer, 16, 0x2000);
  };
  u32 va = 0xDEAD;
  u32 length = 0x1000;
  EXPECT_EQ(NalMmap(&va, 0xF0000000, 0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(va, 0xDEADu);
  EXPECT_EQ(NalMmap(nullptr, 0xF0000000, 0, &length), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalUnmap(0, 0xF0000000, 0, 0x1000), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(channel.device.calls.empty());

  NalSetDebugPrintMask(NAL_DEBUG_MEMORY);
  osl::testing::TakeDebuggerOutput();
  EXPECT_EQ(NalMmap(&va, 0xF0001000, 0, &length), NAL_SUCCESS);
  EXPECT_EQ(va, 0x40000000u);
  EXPECT_EQ(length, 0x1000u);  // not changed
  EXPECT_THAT(osl::testing::TakeDebuggerOutput(),
              HasSubstr("Mapped VirtualAddress = 40000000, PhysAddr = F0001000, Req Len: 4096, "
                        "Actual Len: 8192\n"));
}

TEST_F(OsServicesTest, PortsAreNotOffered) {
  FakeDriverChannel channel;
  EXPECT_FALSE(NalIsPortIoAvailable());
  EXPECT_EQ(NalRequestPortIoAccess(0xE000), NAL_SUCCESS);
  for (u32 port : {0u, 0x3F8u, 0xFFFFu}) {
    EXPECT_EQ(NalReadPort8(port), 0);
    EXPECT_EQ(NalReadPort16(port), 0);
    EXPECT_EQ(NalReadPort32(port), 0u);
    EXPECT_FALSE(NalWritePort8(port, 1));
    EXPECT_FALSE(NalWritePort16(port, 1));
    EXPECT_FALSE(NalWritePort32(port, 1));
  }
  EXPECT_TRUE(channel.device.calls.empty());
}

// Memory mapped through the driver reaches the same bytes as the DMA block
// the library holds: each width reads and writes exactly its bytes.
TEST_F(MachineTest, RegistersOfAMappedWindowRoundTrip) {
  u64 physical = 0;
  auto* block = static_cast<u8*>(NalAllocateDmaMemory(4096, 4096, &physical, __FILE__, __LINE__));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0, 4096);

  u32 window = 0;
  u32 length = 4096;
  ASSERT_EQ(NalMmap(&window, static_cast<u32>(physical), static_cast<u32>(physical >> 32), &length),
            NAL_SUCCESS);
  ASSERT_NE(window, 0u);

  EXPECT_TRUE(NalWriteRegister32(window + 0x10, 0x11223344));
  EXPECT_TRUE(NalWriteRegister16(window + 0x20, 0xBEEF));
  EXPECT_TRUE(NalWriteRegister8(window + 0x31, 0x5A));
  u32 word = 0;
  std::memcpy(&word, block + 0x10, 4);
  EXPECT_EQ(word, 0x11223344u);
  EXPECT_EQ(block[0x20], 0xEF);
  EXPECT_EQ(block[0x21], 0xBE);
  EXPECT_EQ(block[0x22], 0);
  EXPECT_EQ(block[0x30], 0);
  EXPECT_EQ(block[0x31], 0x5A);

  block[0x40] = 0x78;
  block[0x41] = 0x56;
  block[0x42] = 0x34;
  block[0x43] = 0x12;
  EXPECT_EQ(NalReadRegister32(window + 0x40), 0x12345678u);
  EXPECT_EQ(NalReadRegister16(window + 0x42), 0x1234);
  EXPECT_EQ(NalReadRegister8(window + 0x41), 0x56);

  EXPECT_EQ(NalUnmap(window, static_cast<u32>(physical), static_cast<u32>(physical >> 32), length),
            NAL_SUCCESS);
  EXPECT_EQ(kdrv::testing::MappedWindowCount(), 0u);
  NalFreeDmaMemory(block, __FILE__, __LINE__);
}

// The test bench's test device, its BAR 0 mapped.
class TestDeviceTest : public MachineTest {
 protected:
  void SetUp() override {
    sim::Machine::Install(sim::BuildTestBenchMachine());
    MachineTest::SetUp();
    NAL_DEVICE_LOCATION location;
    std::memset(&location, 0, sizeof(location));
    const sim::PciAddress address = sim::testdev::kDefaultAddress;
    location.Pci.Location =
        NalMakePciLocation(address.segment, address.bus, address.device, address.function);
    u32 low = 0;
    u32 high = 0;
    ASSERT_EQ(_NalDriverReadPciConfig32(location, 4, &low), 0u);
    ASSERT_EQ(_NalDriverReadPciConfig32(location, 5, &high), 0u);
    ASSERT_EQ(low & 0x7, 0x4u);  // 64-bit memory BAR
    low_ = low & ~0xFu;
    high_ = high;
    ASSERT_EQ(NalMmap(&registers_, low_, high_, &length_), NAL_SUCCESS);
    ASSERT_NE(registers_, 0u);
  }
  void TearDown() override {
    EXPECT_EQ(NalUnmap(registers_, low_, high_, length_), NAL_SUCCESS);
    MachineTest::TearDown();
    sim::Machine::Install(nullptr);
  }
  u32 Register(u32 offset) const { return registers_ + offset; }

  u32 registers_ = 0;
  u32 low_ = 0, high_ = 0;
  u32 length_ = 0x2000;
};

TEST_F(TestDeviceTest, RegistersBehaveAsTheDeviceDefines) {
  using namespace sim::testdev;
  EXPECT_EQ(NalReadRegister32(Register(kId)), kDefaultIdValue);
  EXPECT_EQ(NalReadRegister16(Register(kId + 2)), kDefaultIdValue >> 16);
  EXPECT_TRUE(NalWriteRegister32(Register(kId), 0));  // read-only: kept
  EXPECT_EQ(NalReadRegister32(Register(kId)), kDefaultIdValue);

  EXPECT_TRUE(NalWriteRegister32(Register(kScratch), 0xA5A5F00F));
  EXPECT_EQ(NalReadRegister32(Register(kScratch)), 0xA5A5F00Fu);
  EXPECT_TRUE(NalWriteRegister8(Register(kScratch + 1), 0x12));
  EXPECT_EQ(NalReadRegister32(Register(kScratch)), 0xA5A5120Fu);

  // Power-on status bit, cleared by writing 1.
  EXPECT_EQ(NalReadRegister32(Register(kStatus)) & kStatusResetDone, kStatusResetDone);
  EXPECT_TRUE(NalWriteRegister32(Register(kStatus), kStatusResetDone));
  EXPECT_EQ(NalReadRegister32(Register(kStatus)) & kStatusResetDone, 0u);

  // An interrupt cause raised through CTRL reads once.
  EXPECT_TRUE(NalWriteRegister32(Register(kCtrl), 1u << kCtrlRaiseShift));
  EXPECT_EQ(NalReadRegister32(Register(kIcr)), 1u);
  EXPECT_EQ(NalReadRegister32(Register(kIcr)), 0u);

  // A reset takes 1 ms of machine time, waited for through the driver.
  EXPECT_TRUE(NalWriteRegister32(Register(kCtrl), kCtrlRst));
  EXPECT_EQ(NalReadRegister32(Register(kCtrl)) & kCtrlRst, kCtrlRst);
  NalDelayMilliseconds(1);
  EXPECT_EQ(NalReadRegister32(Register(kCtrl)) & kCtrlRst, 0u);
  EXPECT_EQ(NalReadRegister32(Register(kScratch)), 0u);
  EXPECT_EQ(NalReadRegister32(Register(kStatus)) & kStatusResetDone, kStatusResetDone);

  // The device's clock register follows the delays.
  const u32 before = NalReadRegister32(Register(kTime));
  NalDelayMicroseconds(5000);
  EXPECT_GE(NalReadRegister32(Register(kTime)) - before, 5000u);
}

TEST_F(MachineTest, MappingNothingFails) {
  u32 window = 0xDEAD;
  u32 length = 4096;
  // Physical address space nothing decodes.
  EXPECT_NE(NalMmap(&window, 0xFFFFF000, 0x7F, &length), NAL_SUCCESS);
  EXPECT_EQ(window, 0u);
  EXPECT_NE(NalUnmap(0x1000, 0, 0, 4096), NAL_SUCCESS);
}

// ---- Memory and DMA memory ----

TEST_F(OsServicesTest, AllocatedMemoryIsZeroed) {
  auto* memory = static_cast<u8*>(NalAllocateMemory(16, __FILE__, __LINE__));
  ASSERT_NE(memory, nullptr);
  for (int i = 0; i < 16; i++) EXPECT_EQ(memory[i], 0);
  NalFreeMemory(memory, __FILE__, __LINE__);
  NalFreeMemory(nullptr, __FILE__, __LINE__);
}

TEST_F(OsServicesTest, SafeCopies) {
  const u8 source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  u8 destination[8];

  std::memset(destination, 0xEE, sizeof(destination));
  EXPECT_EQ(NalMemoryCopySafe(destination, 8, source, 16), nullptr);  // too small
  for (u8 b : destination) EXPECT_EQ(b, 0);

  std::memset(destination, 0xEE, sizeof(destination));
  EXPECT_EQ(NalMemoryCopySafe(destination, 8, source, 0), destination);  // nothing to copy
  EXPECT_EQ(destination[0], 0xEE);
  EXPECT_EQ(NalMemoryCopySafe(destination, 8, nullptr, 0), destination);

  EXPECT_EQ(NalMemoryCopySafe(destination, 8, source, 8), destination);
  EXPECT_EQ(std::memcmp(destination, source, 8), 0);
  EXPECT_EQ(NalMemoryCopySafe(nullptr, 8, source, 4), nullptr);

  std::memset(destination, 0xEE, sizeof(destination));
  EXPECT_EQ(NalMemoryCopy(destination, nullptr, 4), nullptr);  // zero-filled, failed
  for (int i = 0; i < 4; i++) EXPECT_EQ(destination[i], 0);
  EXPECT_EQ(destination[4], 0xEE);

  // Overlapping ranges copy as if through a separate buffer, either way.
  u8 run[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(NalMemoryCopy(run + 2, run, 8), run + 2);
  EXPECT_EQ(std::memcmp(run, "\x01\x02\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0C", 12), 0);
  EXPECT_EQ(NalMemoryCopy(run, run + 3, 8), run);
  EXPECT_EQ(std::memcmp(run, "\x02\x03\x04\x05\x06\x07\x08\x0B\x07\x08\x0B\x0C", 12), 0);

  EXPECT_EQ(NalKernelToUserMemcpy(destination, source + 8, 8), destination);
  EXPECT_EQ(destination[0], 9);
  EXPECT_EQ(NalUserToKernelMemcpy(destination, source, 2), destination);
  EXPECT_EQ(NalKernelToKernelMemcpy(destination + 2, source + 2, 2), destination + 2);
  EXPECT_EQ(destination[3], 4);
  EXPECT_EQ(NalKernelMemset(destination, 0x7F, 8), destination);
  EXPECT_EQ(destination[7], 0x7F);
}

TEST_F(MachineTest, DmaMemoryComesFromTheDriver) {
  EXPECT_EQ(NalGetMaximumContiguousAllocationSize(), 0x20000u);
  EXPECT_FALSE(NalIsDmaMemoryDirectlyAccessible());

  u64 physical = 0;
  void* block = NalAllocateDmaMemory(0x20000, 4096, &physical, __FILE__, __LINE__);
  ASSERT_NE(block, nullptr);
  EXPECT_LE(reinterpret_cast<uintptr_t>(block) + 0x20000, uintptr_t{1} << 32);
  EXPECT_NE(physical, 0u);
  EXPECT_EQ(physical % 4096, 0u);
  EXPECT_EQ(NalGetPhysicalMemoryAddress(block), physical);
  EXPECT_EQ(NalGetPhysicalMemoryAddress(static_cast<u8*>(block) + 0x100), physical + 0x100);
  EXPECT_EQ(kdrv::testing::DmaBlockCount(), 1u);

  // The copy services reach it as plain memory.
  const char text[] = "descriptor";
  EXPECT_EQ(NalUserToKernelMemcpy(block, text, sizeof(text)), block);
  char back[sizeof(text)];
  EXPECT_EQ(NalKernelToUserMemcpy(back, block, sizeof(back)), back);
  EXPECT_STREQ(back, text);

  void* second = NalAllocateDmaMemory(64, 64, nullptr, __FILE__, __LINE__);  // no out address
  ASSERT_NE(second, nullptr);
  NalFreeDmaMemory(second, __FILE__, __LINE__);
  NalFreeDmaMemory(block, __FILE__, __LINE__);
  EXPECT_EQ(kdrv::testing::DmaBlockCount(), 0u);

  // Heap memory lies above 4 GiB here: the driver is not asked about it.
  auto heap = std::make_unique<u8[]>(16);
  if (reinterpret_cast<uintptr_t>(heap.get()) > 0xFFFFFFFFu) {
    kdrv::testing::ResetRequestCounts();
    EXPECT_EQ(NalGetPhysicalMemoryAddress(heap.get()), 0u);
    NalFreeDmaMemory(heap.get(), __FILE__, __LINE__);
    EXPECT_EQ(kdrv::testing::RequestCount(naldrv::kOsRequest, naldrv::kOsPhysicalAddressProcess),
              0u);
    EXPECT_EQ(kdrv::testing::RequestCount(naldrv::kOsRequest, naldrv::kOsFreeDmaProcess), 0u);
  }
}

TEST_F(OsServicesTest, DmaRequestsCarryTheProcessId) {
  Global_ProcessId = 4321;
  {
    FakeDriverChannel channel;
    u64 physical = 99;
    EXPECT_EQ(NalAllocateDmaMemory(256, 16, &physical, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(physical, 0u);  // the driver refused (left the presets)
    ASSERT_EQ(channel.device.calls.size(), 1u);
    EXPECT_EQ(channel.device.calls[0].FunctionId(), naldrv::kOsAllocateDmaProcess);
    EXPECT_EQ(channel.device.calls[0].PayloadWord(24), 4321u);

    NalFreeDmaMemory(nullptr, __FILE__, __LINE__);  // sends nothing
    EXPECT_EQ(channel.device.calls.size(), 1u);
    NalFreeDmaMemory(reinterpret_cast<void*>(uintptr_t{0x5000}), __FILE__, __LINE__);
    ASSERT_EQ(channel.device.calls.size(), 2u);
    EXPECT_EQ(channel.device.calls[1].FunctionId(), naldrv::kOsFreeDmaProcess);
    EXPECT_EQ(channel.device.calls[1].PayloadWord(0), 0x5000u);
    EXPECT_EQ(channel.device.calls[1].PayloadWord(4), 4321u);
    NalGetPhysicalMemoryAddress(reinterpret_cast<void*>(uintptr_t{0x5000}));
    ASSERT_EQ(channel.device.calls.size(), 3u);
    EXPECT_EQ(channel.device.calls[2].FunctionId(), naldrv::kOsPhysicalAddressProcess);
    EXPECT_EQ(channel.device.calls[2].PayloadWord(12), 4321u);
  }
  // Channel closed.
  u64 physical = 99;
  EXPECT_EQ(NalAllocateDmaMemory(256, 16, &physical, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(physical, 0u);
  EXPECT_EQ(NalGetPhysicalMemoryAddress(reinterpret_cast<void*>(uintptr_t{0x5000})), 0u);
}

// ---- Time and delays ----

TEST_F(OsServicesTest, DelaysAreDriverRequests) {
  FakeDriverChannel channel;
  NalDelayMilliseconds(2);
  NalDelayMicroseconds(7);
  NalDelayMilliseconds(4294968);  // wraps in 32 bits
  ASSERT_EQ(channel.device.calls.size(), 3u);
  EXPECT_EQ(channel.device.calls[0].FunctionId(), naldrv::kOsDelay);
  EXPECT_EQ(channel.device.calls[0].PayloadWord(0), 2000u);
  EXPECT_EQ(channel.device.calls[1].PayloadWord(0), 7u);
  EXPECT_EQ(channel.device.calls[2].PayloadWord(0), 704u);  // 4,294,968,000 mod 2^32
}

TEST_F(OsServicesTest, TimeStampsRunAtTenMegahertz) {
  EXPECT_EQ(NalGetTimeStampsPerMillisecond(), 10000u);
  sim::WaitsOnlyScope waits_only;  // the sleep alone, not the real time of the reads
  const u64 before = NalGetTimeStamp();
  sim::Clock::Get().SleepForMs(25);
  const u64 elapsed = NalGetTimeStamp() - before;
  EXPECT_GE(elapsed, 250000u);
  EXPECT_LT(elapsed, 500000u);
  NalDelayMilliseconds(5);  // channel closed: returns at once, nothing waits
}

TEST_F(OsServicesTest, MicrosecondRateAveragesTheLastTwentyOfThirtySamples) {
  // The driver waits 50 ms for each of the first ten delays, then 25 ms and
  // 35 ms in turn on the clock. The last twenty samples average 30 ms,
  // 300,000 ticks per 50 µs delay: 6000 ticks per microsecond. Using other
  // samples or another divisor gives 5650 to 8000.
  FakeDriverChannel channel;
  int delays = 0;
  channel.device.respond = [&](uint32_t, uint8_t* buffer, uint32_t) {
    uint32_t function = 0;
    std::memcpy(&function, buffer, sizeof(function));
    if (function != naldrv::kOsDelay) return;
    const int sample = delays++;
    sim::Clock::Get().SleepForMs(sample < 10 ? 50 : sample % 2 == 0 ? 25 : 35);
  };
  u64 rate = 0;
  {
    sim::WaitsOnlyScope waits_only;  // each sample is the driver's wait alone
    rate = NalGetTimeStampsPerMicrosecond();
  }
  EXPECT_EQ(delays, 30);
  EXPECT_EQ(rate, 6000u);
  EXPECT_EQ(NalGetTimeStampsPerMicrosecond(), rate);
  EXPECT_EQ(delays, 30);
}

TEST_F(MachineTest, DelaysWaitOnTheMachinesClock) {
  const u64 before = NalGetTimeStamp();
  NalDelayMicroseconds(20000);
  EXPECT_GE(NalGetTimeStamp() - before, 200000u);
  NalDelayMilliseconds(3000);  // costs no real time on the simulated machine
  EXPECT_GE(NalGetTimeStamp() - before, 30200000u);
}

TEST_F(MachineTest, MicrosecondRateIsCalibratedOnce) {
  kdrv::testing::ResetRequestCounts();
  u64 rate = 0;
  {
    sim::WaitsOnlyScope waits_only;  // the delays alone, not the requests' real time
    rate = NalGetTimeStampsPerMicrosecond();
  }
  EXPECT_EQ(rate, 10u);  // 500 ticks per 50 µs delay
  EXPECT_EQ(kdrv::testing::RequestCount(naldrv::kOsRequest, naldrv::kOsDelay), 30u);
  EXPECT_EQ(NalGetTimeStampsPerMicrosecond(), rate);
  EXPECT_EQ(kdrv::testing::RequestCount(naldrv::kOsRequest, naldrv::kOsDelay), 30u);
}

}  // namespace
