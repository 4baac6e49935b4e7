// Opening and releasing adapters: claimed and unclaimed devices, the handle
// table, failures after the entry was taken, and release.
#include <gtest/gtest.h>

#include <cstring>

#include "nalapi.h"
#include "nalcodes.h"
#include "naldevids.h"
#include "nalopen.h"
#include "open_support.h"

namespace {

using opentest::kJorva2At;
using opentest::kJorvaAt;
using opentest::kTestDeviceAt;
using opentest::PackedLocation;

u32 UsedEntries() {
  u32 used = 0;
  for (NAL_ADAPTER_HANDLE entry : Global_AdapterHandleTable) used += entry != nullptr;
  return used;
}

class OpenTest : public opentest::JorvaMachineTest {
 protected:
  void SetUp() override {
    opentest::JorvaMachineTest::SetUp();
    StartMachine(2);
  }
};

TEST_F(OpenTest, OpensAClaimedDevice) {
  NAL_ADAPTER_HANDLE handle = nullptr;
  ASSERT_EQ(NalInitializeAdapter(PackedLocation(kJorvaAt), nullptr, &handle, 0x2000 | 0x4),
            NAL_SUCCESS);
  ASSERT_TRUE(_NalIsHandleValid(handle));
  EXPECT_EQ(Global_AdapterHandleTable[0], handle);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(handle);
  EXPECT_EQ(adapter->Signature, _NalGetAdapterSignature(adapter));
  EXPECT_EQ(adapter->Signature & 0xDEADBABA, 0xDEADBABAu);
  EXPECT_TRUE(_NalIsAdapterStructureValid(adapter, "test", __LINE__));
  EXPECT_EQ(adapter->InitFlags, 0x4u) << "forced base-driver mode is never stored";
  EXPECT_EQ(adapter->VendorId, nalids::kVendorId);
  EXPECT_EQ(adapter->DeviceId, nalids::kJorvaDeviceId);
  EXPECT_EQ(adapter->SubsystemVendorId, nalids::kVendorId);
  EXPECT_EQ(adapter->SubsystemId, 0x0001);
  EXPECT_EQ(adapter->RevisionId, 1);
  // The short location was completed from the operating system's scan.
  EXPECT_EQ(NalPciLocationDevice(adapter->DeviceLocation.Pci.Location), kJorvaAt.device);
  EXPECT_EQ(adapter->DeviceLocation.Pci.Signature, NAL_DEVICE_LOCATION_SIGNATURE);
  EXPECT_NE(adapter->PrivateInterface, nullptr);
  EXPECT_EQ(adapter->ResetDelayMs, 0u);

  // The second adapter takes the next entry; a released entry is reused.
  NAL_ADAPTER_HANDLE second = nullptr;
  ASSERT_EQ(NalInitializeAdapter(PackedLocation(kJorva2At), nullptr, &second, 0), NAL_SUCCESS);
  EXPECT_EQ(Global_AdapterHandleTable[1], second);
  EXPECT_EQ(NalReleaseAdapter(handle), NAL_SUCCESS);
  EXPECT_EQ(Global_AdapterHandleTable[0], nullptr);
  NAL_ADAPTER_HANDLE third = nullptr;
  ASSERT_EQ(NalInitializeAdapter(PackedLocation(kJorvaAt), nullptr, &third, 0), NAL_SUCCESS);
  EXPECT_EQ(Global_AdapterHandleTable[0], third);
  EXPECT_EQ(NalReleaseAdapter(third), NAL_SUCCESS);
  EXPECT_EQ(NalReleaseAdapter(second), NAL_SUCCESS);
  EXPECT_EQ(UsedEntries(), 0u);
}

TEST_F(OpenTest, TakesTheDeviceRecordOfAnyKind) {
  NAL_DEVICE device = {};
  ASSERT_EQ(NalGetDeviceInformation(PackedLocation(kJorvaAt), &device), NAL_SUCCESS);
  PCI_DEVICE image = {};
  image.Dwords[0] = 0xFFFFFFFF;  // an image is told apart by its signature only
  for (void* record : {static_cast<void*>(&device), static_cast<void*>(&image)}) {
    NAL_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(NalInitializeAdapter(PackedLocation(kJorvaAt), record, &handle, 0), NAL_SUCCESS);
    EXPECT_EQ(_NalHandleToStructurePtr(handle)->DeviceId, nalids::kJorvaDeviceId);
    EXPECT_EQ(NalReleaseAdapter(handle), NAL_SUCCESS);
  }
}

TEST_F(OpenTest, RefusesBeforeTakingAnEntry) {
  EXPECT_EQ(NalInitializeAdapter(PackedLocation(kJorvaAt), nullptr, nullptr, 0),
            NAL_INVALID_PARAMETER);

  NAL_ADAPTER_HANDLE handle = reinterpret_cast<NAL_ADAPTER_HANDLE>(0x1234);
  EXPECT_EQ(NalInitializeAdapter(PackedLocation(kTestDeviceAt), nullptr, &handle, 0),
            NAL_WRONG_MODULE_FOR_DEVICE);
  EXPECT_EQ(NalInitializeAdapter(PackedLocation({0, 0, 9, 0}), nullptr, &handle, 0),
            NAL_WRONG_MODULE_FOR_DEVICE);
  EXPECT_EQ(handle, reinterpret_cast<NAL_ADAPTER_HANDLE>(0x1234));
  EXPECT_EQ(UsedEntries(), 0u);
}

TEST_F(OpenTest, FullHandleTableRefusesTheOpen) {
  static int fake[NAL_MAX_ADAPTER_HANDLES];
  for (u32 i = 0; i < NAL_MAX_ADAPTER_HANDLES; i++) Global_AdapterHandleTable[i] = &fake[i];
  NAL_ADAPTER_HANDLE handle = reinterpret_cast<NAL_ADAPTER_HANDLE>(0x1234);
  EXPECT_EQ(NalInitializeAdapter(PackedLocation(kJorvaAt), nullptr, &handle, 0), 0xFFFFFFFFu);
  EXPECT_EQ(handle, reinterpret_cast<NAL_ADAPTER_HANDLE>(0x1234));
  Global_AdapterHandleTable[5] = nullptr;
  ASSERT_EQ(NalInitializeAdapter(PackedLocation(kJorvaAt), nullptr, &handle, 0), NAL_SUCCESS);
  EXPECT_EQ(Global_AdapterHandleTable[5], handle);
  EXPECT_EQ(NalReleaseAdapter(handle), NAL_SUCCESS);
  _NalClearAdapterHandleTable();
}

TEST_F(OpenTest, FailedFamilyInitializeGivesTheEntryBack) {
  // Without its register window (BAR 2 unassigned) the family refuses.
  jorva_->function().config().Set(0x18, 4, 0);
  NAL_ADAPTER_HANDLE handle = reinterpret_cast<NAL_ADAPTER_HANDLE>(0x1234);
  EXPECT_EQ(NalInitializeAdapter(PackedLocation(kJorvaAt), nullptr, &handle, 0),
            NAL_INITIALIZATION_BASE_FAILED);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(UsedEntries(), 0u);
  // The other adapter opens into the lowest entry.
  ASSERT_EQ(NalInitializeAdapter(PackedLocation(kJorva2At), nullptr, &handle, 0), NAL_SUCCESS);
  EXPECT_EQ(Global_AdapterHandleTable[0], handle);
  EXPECT_EQ(NalReleaseAdapter(handle), NAL_SUCCESS);
}

TEST_F(OpenTest, ReleaseFreesTheEntryEvenWithoutAFamilyRelease) {
  NAL_ADAPTER_STRUCTURE* adapter = nullptr;
  ASSERT_EQ(_NalAllocateAdapterStructure(PackedLocation(kJorvaAt), &adapter), NAL_SUCCESS);
  ASSERT_NE(adapter, nullptr);
  EXPECT_NE(adapter->PrivateInterface, nullptr);
  EXPECT_EQ(NalPciLocationDevice(adapter->DeviceLocation.Pci.Location), kJorvaAt.device);
  NalInitializeSpinLock(&adapter->TransmitBufferPool.Lock);
  EXPECT_TRUE(_NalIsHandleValid(adapter));
  EXPECT_EQ(NalReleaseAdapter(adapter), NAL_SUCCESS);
  EXPECT_FALSE(_NalIsHandleValid(adapter));
  EXPECT_EQ(NalReleaseAdapter(adapter), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalReleaseAdapter(nullptr), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalClearAdapterInUse(nullptr), NAL_INVALID_ADAPTER_HANDLE);
}

}  // namespace
