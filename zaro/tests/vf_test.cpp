// The interrupt-test resources: one record per MSI-X vector with its slot
// in a DMA page, the MSI page, and the failure paths that leave no vectors.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "nalapi.h"
#include "naldebug.h"
#include "osl/testing.h"
#include "zaroentries.h"

namespace {

struct Capabilities {
  u32 mask = 0;
  BOOLEAN msix = FALSE;
  BOOLEAN msi = FALSE;
};
Capabilities g_caps;

class VfTest : public testing::Test {
 protected:
  void SetUp() override {
    g_caps = {};
    auto& slots = machine_.adapter().slots();
    slots.GetMsixCapability = [](NAL_ADAPTER_HANDLE, u32* mask, u64* bar, u32* offset, u32* cap,
                                 BOOLEAN* present) {
      *mask = g_caps.mask;
      *bar = 0xE0000000;
      *offset = 0x2000;
      *cap = 0x70;
      *present = g_caps.msix;
      return NAL_SUCCESS;
    };
    slots.GetMsiCapability = [](NAL_ADAPTER_HANDLE, u32* cap, BOOLEAN* present) {
      *cap = 0x50;
      *present = g_caps.msi;
      return NAL_SUCCESS;
    };
    node_.AdapterHandle = machine_.handle();
  }
  void TearDown() override {
    ZARO_INTERRUPT_RESOURCES& r = node_.Interrupts;
    if (r.MsixVectors != nullptr) NalFreeMemory(r.MsixVectors, __FILE__, __LINE__);
    if (r.MsixDmaPage != nullptr)
      NalFreeDeviceDmaMemory(node_.AdapterHandle, r.MsixDmaPage, __FILE__, __LINE__);
    if (r.MsiDmaPage != nullptr)
      NalFreeDeviceDmaMemory(node_.AdapterHandle, r.MsiDmaPage, __FILE__, __LINE__);
  }
  coretest::MachineAdapter machine_;
  ADAPTER_NODE node_{};
};

TEST_F(VfTest, VectorMaskGivesOneRecordPerVector) {
  g_caps = {0x5, TRUE, TRUE};
  _ZaroAllocateInterruptTestResources(&node_);
  const ZARO_INTERRUPT_RESOURCES& r = node_.Interrupts;
  ASSERT_EQ(r.MsixVectorCount, 2u);
  ASSERT_NE(r.MsixDmaPage, nullptr);
  const u64 page = r.MsixVectors[0].BusAddress;
  EXPECT_EQ(page % 4096, 0u);
  EXPECT_EQ(r.MsixVectors[0].Bit, 0x1u);
  EXPECT_EQ(r.MsixVectors[0].InverseBit, ~0x1u);
  EXPECT_EQ(r.MsixVectors[0].HostSlot, static_cast<u32*>(r.MsixDmaPage));
  EXPECT_EQ(r.MsixVectors[1].Bit, 0x4u);
  EXPECT_EQ(r.MsixVectors[1].InverseBit, ~0x4u);
  EXPECT_EQ(r.MsixVectors[1].BusAddress, page + 4);
  EXPECT_EQ(r.MsixVectors[1].HostSlot, static_cast<u32*>(r.MsixDmaPage) + 1);
  EXPECT_EQ(r.MsixTableOffset, 0x2000u);
  EXPECT_EQ(r.MsixCapabilityOffset, 0x70u);
  // The page is the device's DMA memory: its host slot is what the bus address names.
  *r.MsixVectors[1].HostSlot = 0xFEED;
  EXPECT_EQ(NalGetPhysicalMemoryAddress(r.MsixDmaPage), page);
  ASSERT_NE(r.MsiDmaPage, nullptr);
  EXPECT_NE(r.MsiDmaPagePhysical, 0u);
  EXPECT_EQ(r.MsiCapability, 0x50u);
}

TEST_F(VfTest, NoCapabilitiesNoResources) {
  g_caps = {0xFF, FALSE, FALSE};
  _ZaroAllocateInterruptTestResources(&node_);
  EXPECT_EQ(node_.Interrupts.MsixVectorCount, 0u);
  EXPECT_EQ(node_.Interrupts.MsixVectors, nullptr);
  EXPECT_EQ(node_.Interrupts.MsiDmaPage, nullptr);
  EXPECT_EQ(ZaroInitializeVirtualAdapters(nullptr, 4), nullptr);
  // An adapter without virtual functions gives no list.
  EXPECT_EQ(ZaroInitializeVirtualAdapters(&node_, 4), nullptr);
}

NAL_DEVICE_LOCATION g_vf_location{};

TEST_F(VfTest, VirtualFunctionsAreListedAndReopenedUpToTheCount) {
  // Two functions reported; the test device stands for them (no module
  // claims it, so they cannot be opened and keep a null handle).
  g_vf_location = {};
  g_vf_location.Pci.Location = machine_.adapter()->DeviceLocation.Pci.Location;
  machine_.adapter().slots().GetVirtualDeviceList = [](NAL_ADAPTER_HANDLE,
                                                       NAL_DEVICE_LOCATION* locations, u32* count) {
    if (locations != nullptr) {
      for (u32 i = 0; i < 2 && i < *count; i++) locations[i] = g_vf_location;
    }
    *count = 2;
    return NAL_SUCCESS;
  };
  NalSetDebugPrintMask(0x100000);
  osl::testing::TakeDebuggerOutput();
  ADAPTER_LIST* list = ZaroInitializeVirtualAdapters(&node_, 1);
  NalSetDebugPrintMask(0);
  const std::string out = osl::testing::TakeDebuggerOutput();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ZaroGetNumberOfAdaptersInList(list), 2u);
  EXPECT_NE(out.find(" Found VF #0 at 0/2.0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(" Found VF #1"), std::string::npos);
  EXPECT_NE(out.find(" Couldn't init VF adapter #0. Failed code 0x"), std::string::npos);
  EXPECT_EQ(ZaroGetNthAdapter(list, 0)->AdapterHandle, nullptr);
  ZaroFreeAdapterList(&list);
}

}  // namespace
