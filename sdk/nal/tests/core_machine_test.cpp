// Public operations against the simulated machine: the reset delay in
// virtual time, the PCI command update, the generic MSI-X capability and
// table access, and register reads through the whole public path.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "nal_test_support.h"
#include "nalpci.h"
#include "sim/clock.h"

namespace {

using coretest::MachineAdapter;

// The tests run the public operations on a MachineAdapter, reach the simulated device behind it
// through m.device(), and replace single slots where a fixed answer is needed. Waits are measured
// as the difference of two NowMs() readings of the simulated clock.
class CoreMachineTest : public naltest::NalTest {
 protected:
  // The division drops the part below a millisecond from both readings alike, so a wait of exactly
  // 500 ms gives a difference of 500 wherever it starts.
  u64 NowMs() { return sim::Clock::Get().NowNs() / 1000000; }
};

// Fails at once without using the clock, so time that passes around it comes from the public
// operation itself.
NAL_STATUS FailingReset(NAL_ADAPTER_HANDLE) {
  return NAL_TIMEOUT_ERROR;
}

TEST_F(CoreMachineTest, ResetDelayIsWaitedAfterEveryResetButNotAFailedPhyReset) {
  MachineAdapter m;
  m.adapter().slots().ResetAdapter = FailingReset;
  m.adapter().slots().ResetPhy = FailingReset;
  u64 start = NowMs();
  EXPECT_EQ(NalResetAdapter(m.handle()), NAL_TIMEOUT_ERROR);
  EXPECT_LT(NowMs() - start, 500u);  // no delay set
  ASSERT_EQ(NalSetResetDelay(m.handle(), 500), NAL_SUCCESS);
  start = NowMs();
  EXPECT_EQ(NalResetAdapter(m.handle()), NAL_TIMEOUT_ERROR);
  EXPECT_GE(NowMs() - start, 500u);
  // The clock runs on between operations, so the start is read again before each one. The link
  // reset finds no slot to call and still waits the delay.
  start = NowMs();
  EXPECT_EQ(NalResetLink(m.handle(), nullptr, nullptr), NAL_NOT_IMPLEMENTED);
  EXPECT_GE(NowMs() - start, 500u);
  start = NowMs();
  EXPECT_EQ(NalResetPhy(m.handle()), NAL_TIMEOUT_ERROR);
  EXPECT_LT(NowMs() - start, 500u);  // a failed PHY reset does not wait
}

TEST_F(CoreMachineTest, EnablePciDeviceSetsCommandBitsAndKeepsStatusBits) {
  MachineAdapter m;
  sim::PciDevice& fn = m.device().pci();
  fn.config().SetW1c(0x06, 2, 0xF900);  // the standard status error bits
  fn.ConfigSet(0x04, 2, 0);
  // Bit 13 lies inside the write-1-to-clear mask 0xF900. Writing the status value back together
  // with the command word would therefore clear it, which the last status check would show.
  fn.ConfigSet(0x06, 2, fn.ConfigGet(0x06, 2) | 0x2000);  // a received master abort
  NAL_DEVICE_LOCATION location = m.adapter()->DeviceLocation;
  EXPECT_EQ(NalEnablePciDevice(&location, FALSE), NAL_SUCCESS);
  // Bits 1 and 2, memory space and bus master, are set, while bit 0, I/O space, stays clear. The
  // command word began at 0, so both bits come from the call.
  EXPECT_EQ(fn.ConfigGet(0x04, 2) & 0x7, 0x6u);
  EXPECT_EQ(fn.ConfigGet(0x06, 2) & 0x2000, 0x2000u);
  EXPECT_EQ(NalEnablePciDevice(nullptr, FALSE), NAL_INVALID_PARAMETER);
}

TEST_F(CoreMachineTest, GenericMsixCapabilityAndTable) {
  sim::TestDeviceConfig config;
  config.msix = true;
  MachineAdapter m(config);
  m.adapter().slots().GetExtendedInterruptMask = [](NAL_ADAPTER_HANDLE) { return 0xC0000F0Fu; };
  u32 mask = 0, table_offset = 0, cap = 0;
  u64 bar = 0;
  BOOLEAN present = FALSE;
  ASSERT_EQ(_NalGenericGetMsixCapability(m.handle(), &mask, &bar, &table_offset, &cap, &present),
            NAL_SUCCESS);
  EXPECT_TRUE(present);
  EXPECT_EQ(mask, 0xC0000F0Fu);
  EXPECT_NE(cap, 0u);
  EXPECT_EQ(table_offset, 0x2000u);
  // The low four bits of a memory BAR are type flags, not address, and are masked off before the
  // comparison.
  EXPECT_EQ(bar & ~u64{0xF}, m.device().pci().BarAddress(0));  // 64-bit BAR 0, both halves

  // The table through the MSI-X window: index 3 is the entry's fourth dword.
  m.adapter()->MsixVirtualAddress = m.MappedAddress() + 0x2000;
  // The index counts dwords: 3 * 4 = 0xC, the vector control of entry 0. With the table at 0x2000
  // that is 0x200C, which the last check reads directly.
  ASSERT_EQ(_NalGenericWriteMsixRegister32(m.handle(), 3, 0), NAL_SUCCESS);
  u32 value = 1;
  ASSERT_EQ(_NalGenericReadMsixRegister32(m.handle(), 3, &value), NAL_SUCCESS);
  EXPECT_EQ(value & 1, 0u);  // vector control: unmasked
  EXPECT_EQ(NalReadRegister32(m.MappedAddress() + 0x200C) & 1, 0u);
}

TEST_F(CoreMachineTest, DeviceWithoutMsixReportsNoTable) {
  MachineAdapter m;
  // The outputs start nonzero, so the zeros checked below must have been written by the call.
  u32 mask = 1, table_offset = 1, cap = 1;
  u64 bar = 1;
  BOOLEAN present = TRUE;
  ASSERT_EQ(_NalGenericGetMsixCapability(m.handle(), &mask, &bar, &table_offset, &cap, &present),
            NAL_SUCCESS);
  EXPECT_FALSE(present);
  EXPECT_EQ(bar, 0u);
  EXPECT_EQ(table_offset, 0u);
}

TEST_F(CoreMachineTest, RegisterReadThroughThePublicPath) {
  MachineAdapter m;
  u32 id = 0;
  ASSERT_EQ(NalReadMacRegister32(m.handle(), sim::testdev::kId, &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0x7E570001u);
  ASSERT_EQ(NalWriteMacRegister32(m.handle(), sim::testdev::kScratch, 0x12345678), NAL_SUCCESS);
  EXPECT_EQ(NalReadMacRegister32Value(m.handle(), sim::testdev::kScratch), 0x12345678u);
  // The upper half is the scratch value written just above, so this read has to follow that write.
  EXPECT_EQ(NalReadMacRegister64(m.handle(), sim::testdev::kId),
            u64{0x12345678} << 32 | 0x7E570001u);
}

TEST_F(CoreMachineTest, PciDeviceSupportNeedsAMatchingDeviceAndAModule) {
  MachineAdapter m;
  EXPECT_FALSE(NalIsPciDeviceSupported(nullptr));
  PCI_DEVICE image = {};
  // 64 dwords cover the 256 bytes of standard configuration space; i * 4 turns the dword index
  // into a byte offset.
  for (u32 i = 0; i < 64; i++) image.Dwords[i] = m.device().pci().ConfigRead32(i * 4);
  EXPECT_FALSE(NalIsPciDeviceSupported(&image));  // no family claims the test device
  // All ones in the vendor and device id is what a configuration read of an absent PCI function
  // returns.
  image.Dwords[0] = 0xFFFFFFFF;
  EXPECT_FALSE(NalIsPciDeviceSupported(&image));
}

}  // namespace
