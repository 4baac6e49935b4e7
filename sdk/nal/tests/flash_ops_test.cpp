// The hand-written flash and outside-PHY dispatchers against fake slots:
// the byte fallback of the wide reads, the large uniform-sector part, the
// shared-image callback, the flash ownership bookkeeping, and the detection
// cache, range checks and ownership flag of the outside-PHY NVM.
#include <gtest/gtest.h>

#include <vector>

#include "core_fixture.h"
#include "nalapi.h"

namespace {

using coretest::TestAdapter;

struct Record {
  int calls = 0;
  int acquires = 0;
  int releases = 0;
  int detects = 0;
  int progress_100 = 0;
  u32 last_progress = 0xFFFF;
  NAL_STATUS answer = NAL_SUCCESS;
  std::vector<u8> bytes = {0x11, 0x22, 0x33, 0x44, 0x55};
  u32 fail_byte = 0xFFFFFFFF;
};
Record r;

void Progress(u32 percent) {
  r.last_progress = percent;
  if (percent == 100) r.progress_100++;
}

NAL_STATUS Read8(NAL_ADAPTER_HANDLE, u32 offset, u8* value) {
  if (offset == r.fail_byte || offset >= r.bytes.size()) return NAL_FLASH_READ_FAILED;
  *value = r.bytes[offset];
  return NAL_SUCCESS;
}
NAL_STATUS Read16(NAL_ADAPTER_HANDLE, u32, u16*) {
  r.calls++;
  return r.answer;
}
NAL_STATUS Read32(NAL_ADAPTER_HANDLE, u32, u32*) {
  r.calls++;
  return r.answer;
}

class FlashOps : public ::testing::Test {
 protected:
  void SetUp() override { r = {}; }
  NAL_ADAPTER_HANDLE h() { return a.handle(); }
  TestAdapter a;
};

TEST_F(FlashOps, WideReadsFallBackToBytesOnlyForBadIndex) {
  a.slots().ReadFlash8 = Read8;
  a.slots().ReadFlash16 = Read16;
  a.slots().ReadFlash32 = Read32;
  r.answer = NAL_FLASH_BAD_INDEX;
  u32 value32 = 0;
  EXPECT_EQ(NalReadFlash32(h(), 1, &value32), NAL_SUCCESS);
  EXPECT_EQ(value32, 0x55443322u);
  u16 value16 = 0;
  EXPECT_EQ(NalReadFlash16(h(), 3, &value16), NAL_SUCCESS);
  EXPECT_EQ(value16, 0x5544);

  // A failing byte stops the assembly and leaves the value.
  r.fail_byte = 2;
  value32 = 0xABCD;
  EXPECT_EQ(NalReadFlash32(h(), 0, &value32), NAL_FLASH_READ_FAILED);
  EXPECT_EQ(value32, 0xABCDu);

  // Any other answer is passed through.
  r.answer = NAL_FLASH_READ_FAILED;
  EXPECT_EQ(NalReadFlash16(h(), 0, &value16), NAL_FLASH_READ_FAILED);
  EXPECT_EQ(NalReadFlash16(h(), 0, nullptr), NAL_INVALID_PARAMETER);
  a.slots().ReadFlash32 = nullptr;
  EXPECT_EQ(NalReadFlash32(h(), 0, &value32), NAL_NOT_IMPLEMENTED);
}

NAL_STATUS EraseRegion(NAL_ADAPTER_HANDLE, u32, u32) {
  r.calls++;
  return NAL_SUCCESS;
}
NAL_STATUS WriteShared(NAL_ADAPTER_HANDLE, u8*, u32, u32, NAL_FLASH_PROGRESS_CALLBACK) {
  r.calls++;
  return r.answer;
}

TEST_F(FlashOps, LargeUniformPartLimitsRegionErasesAndRefusesSharedImages) {
  a.slots().EraseFlashRegion = EraseRegion;
  a.slots().WriteSharedFlashImageEx = WriteShared;
  u8 image[16] = {};
  a->FlashInfo.FlashId = NAL_FLASH_ID_LARGE_UNIFORM;
  struct Case {
    u32 offset, size;
    NAL_STATUS status;
  };
  const Case cases[] = {
      {0x1F000, 0x1000, NAL_SUCCESS},
      {0x1F000, 0x2000, NAL_FLASH_BAD_INDEX},
      // A region end that wraps in 32 bits is still beyond the limit.
      {0xFFFFF000, 0x2000, NAL_FLASH_BAD_INDEX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NalEraseFlashRegion(h(), c.offset, c.size), c.status) << std::hex << c.offset;
  }
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(NalWriteSharedFlashImageEx(h(), image, sizeof(image), 0, Progress),
            NAL_FLASH_CHIP_NOT_SUPPORTED);
  EXPECT_EQ(r.progress_100, 0);

  a->FlashInfo.FlashId = 0xEF40;
  EXPECT_EQ(NalEraseFlashRegion(h(), 0x1F000, 0x2000), NAL_SUCCESS);
  EXPECT_EQ(r.calls, 2);
}

TEST_F(FlashOps, SharedImageCallsBackWith100OnlyOnSuccess) {
  a.slots().WriteSharedFlashImageEx = WriteShared;
  a->FlashInfo.FlashId = 0xEF40;
  // A NULL image writes nothing, and the working flash still reports 100.
  EXPECT_EQ(NalWriteSharedFlashImageEx(h(), nullptr, 0, 0, Progress), NAL_SUCCESS);
  EXPECT_EQ(r.calls, 0);
  EXPECT_EQ(r.progress_100, 1);
  u8 image[4] = {};
  EXPECT_EQ(NalWriteSharedFlashImage(h(), image, sizeof(image), Progress), NAL_SUCCESS);
  EXPECT_EQ(r.progress_100, 2);
  r.answer = NAL_FLASH_WRITE_FAILED;
  EXPECT_EQ(NalWriteSharedFlashImageEx(h(), image, sizeof(image), 0, Progress),
            NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(r.progress_100, 2);
}

NAL_STATUS Acquire(NAL_ADAPTER_HANDLE, BOOLEAN) {
  r.acquires++;
  return r.answer;
}
NAL_STATUS Release(NAL_ADAPTER_HANDLE) {
  r.releases++;
  return r.answer;
}

TEST_F(FlashOps, OwnershipIsTakenOnceAndSwitchesKindThroughARelease) {
  a.slots().AcquireFlashOwnership = Acquire;
  a.slots().ReleaseFlashOwnership = Release;
  EXPECT_EQ(NalAcquireFlashOwnership(h(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(NalAcquireFlashOwnership(h(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(r.acquires, 1);
  EXPECT_TRUE(a->FlashInfo.WriteOwnership);

  // Read while write is held: release, then take for reading.
  EXPECT_EQ(NalAcquireFlashOwnership(h(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(r.releases, 1);
  EXPECT_EQ(r.acquires, 2);
  EXPECT_FALSE(a->FlashInfo.WriteOwnership);
  EXPECT_TRUE(a->FlashInfo.ReadOwnership);

  EXPECT_EQ(NalReleaseFlashOwnership(h()), NAL_SUCCESS);
  EXPECT_EQ(NalReleaseFlashOwnership(h()), NAL_SUCCESS);  // not held: warning only
  EXPECT_EQ(r.releases, 2);

  // A failing module call leaves the flags as they were.
  r.answer = NAL_TIMEOUT_ERROR;
  EXPECT_EQ(NalAcquireFlashOwnership(h(), TRUE), NAL_TIMEOUT_ERROR);
  EXPECT_FALSE(a->FlashInfo.WriteOwnership);
  EXPECT_EQ(NalAcquireFlashOwnership(nullptr, TRUE), NAL_INVALID_ADAPTER_HANDLE);
}

NAL_STATUS ImageType(u8*, u32, u32* type) {
  *type = 7;
  return NAL_SUCCESS;
}

TEST_F(FlashOps, ImageTypeChecksTheHandle) {
  a.slots().FlashImageType = ImageType;
  u32 type = 0;
  EXPECT_EQ(NalGetFlashImageType(h(), nullptr, 0, &type), NAL_SUCCESS);
  EXPECT_EQ(type, 7u);
  const NAL_ADAPTER_HANDLE stale = h();
  a.Release();
  EXPECT_EQ(NalGetFlashImageType(stale, nullptr, 0, &type), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalGetFlashImageType(nullptr, nullptr, 0, &type), NAL_INVALID_ADAPTER_HANDLE);
}

TEST(FlashPartSize, IdStatusWithTheRowsSize) {
  u32 size = 7;
  EXPECT_EQ(NalGetFlashPartSizeFromId(0x1F65, &size), NAL_SUCCESS);
  EXPECT_EQ(size, 0x10000u);
  EXPECT_EQ(NalGetFlashPartSizeFromId(0x1234, &size), NAL_SUCCESS);  // the generic row
  EXPECT_EQ(size, 0u);
  size = 7;
  EXPECT_EQ(NalGetFlashPartSizeFromId(0x9090, &size), NAL_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(NalGetFlashPartSizeFromId(0xFFFF, nullptr), NAL_FLASH_DOES_NOT_EXIST);
}

// ---- Outside-PHY NVM ----

constexpr u32 kPhyFlashSize = 0x1000;

NAL_STATUS DetectFlash(NAL_ADAPTER_HANDLE handle) {
  r.detects++;
  if (r.answer != NAL_SUCCESS) return r.answer;
  NAL_PHY_FLASH_INFO& info = _NalHandleToStructurePtr(handle)->PhyFlashInfo;
  info.ManufacturerId = 0x1F;
  info.Size = kPhyFlashSize;
  info.Detected = 1;
  return NAL_SUCCESS;
}
NAL_STATUS DetectEeprom(NAL_ADAPTER_HANDLE handle) {
  r.detects++;
  NAL_PHY_EEPROM_INFO& info = _NalHandleToStructurePtr(handle)->PhyEepromInfo;
  info.Size = 0x100;
  info.Detected = 1;
  return NAL_SUCCESS;
}
NAL_STATUS PhyWrite8(NAL_ADAPTER_HANDLE, u32, u8) {
  r.calls++;
  return NAL_SUCCESS;
}
NAL_STATUS PhyRead8(NAL_ADAPTER_HANDLE, u32, u8* value) {
  r.calls++;
  *value = 0x5A;
  return NAL_SUCCESS;
}
NAL_STATUS PhyImage(NAL_ADAPTER_HANDLE, u8*, u32, u8, NAL_FLASH_PROGRESS_CALLBACK) {
  r.calls++;
  return NAL_SUCCESS;
}
NAL_STATUS PhyReadImage(NAL_ADAPTER_HANDLE, u8*, u32, NAL_FLASH_PROGRESS_CALLBACK) {
  r.calls++;
  return NAL_SUCCESS;
}
NAL_STATUS PhyOwnership(NAL_ADAPTER_HANDLE) {
  r.acquires++;
  return NAL_SUCCESS;
}

TEST_F(FlashOps, PhyFlashDetectionRunsOnceAndBoundsEveryByteAccess) {
  a.slots().DetectPhyFlash = DetectFlash;
  a.slots().WritePhyFlash8 = PhyWrite8;
  a.slots().ReadPhyFlash8 = PhyRead8;
  a.slots().WritePhyFlashImage = PhyImage;
  a.slots().ReadPhyFlashImage = PhyReadImage;
  NAL_PHY_FLASH_INFO info = {};
  EXPECT_EQ(NalDetectPhyFlash(h(), &info), NAL_SUCCESS);
  EXPECT_EQ(NalDetectPhyFlash(h(), &info), NAL_SUCCESS);
  EXPECT_EQ(r.detects, 1);
  EXPECT_EQ(info.Size, kPhyFlashSize);
  EXPECT_EQ(info.ManufacturerId, 0x1Fu);
  u32 size = 0;
  EXPECT_EQ(NalGetPhyFlashSize(h(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, kPhyFlashSize);

  u8 value = 0;
  struct Case {
    u32 offset;
    NAL_STATUS status;
  };
  // An offset equal to the size is beyond the device, for reads as for writes.
  for (const Case& c :
       {Case{kPhyFlashSize - 1, NAL_SUCCESS}, Case{kPhyFlashSize, 1}, Case{kPhyFlashSize + 1, 1}}) {
    EXPECT_EQ(NalReadPhyFlash8(h(), c.offset, &value), c.status) << c.offset;
    EXPECT_EQ(NalWritePhyFlash8(h(), c.offset, 0), c.status) << c.offset;
  }
  EXPECT_EQ(r.calls, 2);
  std::vector<u8> image(kPhyFlashSize + 1);
  EXPECT_EQ(NalWritePhyFlashImage(h(), image.data(), kPhyFlashSize + 1, 0, nullptr), 1u);
  EXPECT_EQ(NalWritePhyFlashImage(h(), image.data(), kPhyFlashSize, 0, nullptr), NAL_SUCCESS);
  EXPECT_EQ(NalReadPhyFlashImage(h(), image.data(), kPhyFlashSize - 1, nullptr), 1u);
  EXPECT_EQ(NalReadPhyFlashImage(h(), image.data(), kPhyFlashSize, nullptr), NAL_SUCCESS);
  EXPECT_EQ(r.calls, 4);
}

TEST_F(FlashOps, FailedPhyDetectionIsAnsweredAndRetried) {
  a.slots().DetectPhyFlash = DetectFlash;
  a.slots().ReadPhyFlash8 = PhyRead8;
  r.answer = NAL_FLASH_DOES_NOT_EXIST;
  u8 value = 0;
  EXPECT_EQ(NalReadPhyFlash8(h(), 0, &value), NAL_FLASH_DOES_NOT_EXIST);
  u32 size = 7;
  EXPECT_EQ(NalGetPhyFlashSize(h(), &size), NAL_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(r.detects, 2);
  EXPECT_EQ(r.calls, 0);
}

TEST_F(FlashOps, PhyEepromChecksAgainstItsDetectedSize) {
  a.slots().DetectPhyEeprom = DetectEeprom;
  a.slots().WritePhyEeprom8 = PhyWrite8;
  a.slots().ReadPhyEeprom8 = PhyRead8;
  u8 value = 0;
  EXPECT_EQ(NalReadPhyEeprom8(h(), 0xFF, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(NalReadPhyEeprom8(h(), 0x100, &value), 1u);
  EXPECT_EQ(NalWritePhyEeprom8(h(), 0x100, 0), 1u);
  EXPECT_EQ(NalReadPhyEeprom8(h(), 0, nullptr), 1u);
  EXPECT_EQ(r.detects, 1);
  NAL_PHY_EEPROM_INFO info = {};
  EXPECT_EQ(NalGetPhyEepromInfo(h(), &info), NAL_SUCCESS);
  EXPECT_EQ(info.Size, 0x100u);
}

TEST_F(FlashOps, PhyFlashOwnershipFlag) {
  a.slots().AcquirePhyFlashOwnership = PhyOwnership;
  a.slots().ReleasePhyFlashOwnership = PhyOwnership;
  EXPECT_EQ(NalReleasePhyFlashOwnership(h()), NAL_SUCCESS);  // not held: slot not called
  EXPECT_EQ(r.acquires, 0);
  EXPECT_EQ(NalAcquirePhyFlashOwnership(h()), NAL_SUCCESS);
  EXPECT_EQ(NalAcquirePhyFlashOwnership(h()), NAL_SUCCESS);
  EXPECT_EQ(r.acquires, 1);
  EXPECT_EQ(NalReleasePhyFlashOwnership(h()), NAL_SUCCESS);
  EXPECT_EQ(r.acquires, 2);
  EXPECT_EQ(a->PhyFlashInfo.OwnershipHeld, 0);
  EXPECT_EQ(NalAcquirePhyFlashOwnership(nullptr), NAL_INVALID_ADAPTER_HANDLE);
}

TEST_F(FlashOps, AdapterWithoutOutsidePhyMemory) {
  u8 value = 0;
  u8 buffer[4] = {};
  NAL_PHY_FLASH_INFO flash = {};
  NAL_PHY_EEPROM_INFO eeprom = {};
  EXPECT_EQ(NalAcquirePhyFlashOwnership(h()), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalDetectPhyFlash(h(), &flash), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalReadPhyFlash8(h(), 0, &value), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalWritePhyFlash8(h(), 0, 0), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalReadPhyFlashImage(h(), buffer, 4, nullptr), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalErasePhyFlash(h()), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalDetectPhyEeprom(h(), &eeprom), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalWritePhyEepromImage(h(), buffer, 4, 0, nullptr), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalErasePhyEeprom(h()), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalDetectPhyFlash(h(), nullptr), 1u);
}

}  // namespace
