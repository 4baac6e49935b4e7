// Configuration access at every width and edge offset, capability walks, the
// configuration-read scans, the configuration-space store and the Max
// Payload alignment, on a small topology of the simulated machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "naldebug.h"
#include "nalpci.h"
#include "nalpciexp.h"
#include "osl/testing.h"
#include "pci_machine.h"
#include "winnaldriver_i.h"

namespace {

using namespace pcitest;
using ::testing::HasSubstr;

class PciBusTest : public TopologyTest {
 protected:
  void SetUp() override {
    TopologyTest::SetUp();
    Start(StandardTopology());
  }
  uint32_t Raw32(const sim::PciAddress& a, uint32_t offset) { return Fn(a).ConfigGet(offset, 4); }
};

TEST(PciLocationTest, PacksItsFields) {
  EXPECT_EQ(NalMakePciLocation(1, 3, 0x1F, 7), 0x0100FF03u);
}

TEST_F(PciBusTest, DwordAccessChecksIndexAndLanes) {
  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  u32 value = 0;
  ASSERT_EQ(NalReadPciConfig32(ep, 0, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x0301u << 16 | nalids::kVendorId);

  kdrv::testing::ResetRequestCounts();
  EXPECT_EQ(NalReadPciConfig32(ep, 64, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadPciConfig32(ep, 0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWritePciConfig32(ep, 64, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWritePciConfig32Masked(ep, 64, 0xF, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(ConfigRequests(naldrv::kPciReadConfig) + ConfigRequests(naldrv::kPciWriteConfig) +
                ConfigRequests(naldrv::kPciWriteConfigMasked),
            0u);

  ASSERT_EQ(NalWritePciConfig32(ep, 0x60 / 4, 0x11223344), NAL_SUCCESS);
  ASSERT_EQ(NalWritePciConfig32Masked(ep, 0x60 / 4, 0x5, 0xAABBCCDD), NAL_SUCCESS);
  EXPECT_EQ(Raw32(kEndpoint, 0x60), 0x11BB33DDu);
  ASSERT_EQ(NalReadPciConfig32Masked(ep, 0x60 / 4, 0x6, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x00BB3300u);
}

// A word at each offset of a dword reads and writes exactly its two bytes;
// the neighbouring bytes stay as they were.
TEST_F(PciBusTest, WordsAtEveryOffsetTouchOnlyTheirBytes) {
  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  for (u32 offset : {0x60u, 0x61u, 0x62u, 0x63u}) {
    SCOPED_TRACE(offset);
    Fn(kEndpoint).ConfigSet(0x60, 4, 0x44332211);
    Fn(kEndpoint).ConfigSet(0x64, 4, 0x88776655);
    u16 word = 0;
    ASSERT_EQ(NalReadPciConfig16(ep, offset, &word), NAL_SUCCESS);
    const u32 shift = (offset - 0x60) * 8;
    const u64 both = 0x8877665544332211ull;
    EXPECT_EQ(word, static_cast<u16>(both >> shift));

    ASSERT_EQ(NalWritePciConfig16(ep, offset, 0xBEEF), NAL_SUCCESS);
    const u64 expected = (both & ~(0xFFFFull << shift)) | (0xBEEFull << shift);
    EXPECT_EQ(Raw32(kEndpoint, 0x60), static_cast<u32>(expected));
    EXPECT_EQ(Raw32(kEndpoint, 0x64), static_cast<u32>(expected >> 32));
  }
}

TEST_F(PciBusTest, WordsOutsideTheHeaderAreRefused) {
  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  u16 word = 0xAAAA;
  kdrv::testing::ResetRequestCounts();
  EXPECT_EQ(NalWritePciConfig16(ep, 256, 1), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWritePciConfig16(ep, 255, 1), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadPciConfig16(ep, 255, &word), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadPciConfig16(ep, 300, &word), NAL_INVALID_PARAMETER);
  EXPECT_EQ(ConfigRequests(naldrv::kPciReadConfig) + ConfigRequests(naldrv::kPciWriteConfigMasked),
            0u);
  EXPECT_EQ(NalReadPciConfig16(ep, 254, &word), NAL_SUCCESS);
}

TEST_F(PciBusTest, WordAtOffsetSixUsesTheUpperLanes) {
  naltest::FakeDriverChannel channel;
  ASSERT_EQ(NalWritePciConfig16(Packed(kEndpoint), 0x06, 0x1234), NAL_SUCCESS);
  ASSERT_EQ(channel.device.calls.size(), 1u);
  const naltest::Call& call = channel.device.calls[0];
  EXPECT_EQ(call.FunctionId(), naldrv::kPciWriteConfigMasked);
  EXPECT_EQ(call.PayloadWord(272), 1u);                // dword 1
  EXPECT_EQ(call.in[naldrv::kHeaderSize + 276], 0xC);  // lanes 2 and 3
  EXPECT_EQ(call.PayloadWord(280), 0x12340000u);
}

TEST_F(PciBusTest, BytesSpanDwordsAndReachTheExtendedSpace) {
  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  Fn(kEndpoint).ConfigSet(0x200, 4, 0x03020100);
  Fn(kEndpoint).ConfigSet(0x204, 4, 0x07060504);
  u8 bytes[5] = {};
  ASSERT_EQ(_NalReadPciConfigBytesOs(ep, 0x201, 5, bytes), NAL_SUCCESS);
  EXPECT_THAT(bytes, ::testing::ElementsAre(1, 2, 3, 4, 5));

  u8 in[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
  ASSERT_EQ(NalWritePciExConfigBytes(ep, 0x201, 6, in), NAL_SUCCESS);
  EXPECT_EQ(Raw32(kEndpoint, 0x200), 0xA3A2A100u);
  EXPECT_EQ(Raw32(kEndpoint, 0x204), 0x07A6A5A4u);
}

TEST_F(PciBusTest, ConfigSpaceImageCarriesTheOverride) {
  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  u32 image[64];
  EXPECT_EQ(NalReadPciConfigSpace(ep, image, 65), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadPciConfigSpace(ep, image, 0), NAL_INVALID_PARAMETER);
  ASSERT_EQ(_NalSetDeviceIdOverride(&ep, 0x1234, nullptr), NAL_SUCCESS);
  ASSERT_EQ(NalReadPciConfigSpace(ep, image, 64), NAL_SUCCESS);
  EXPECT_EQ(image[0], 0x1234u << 16 | nalids::kVendorId);
  EXPECT_EQ(image[2] >> 8, 0x020000u);

  // The extended form applies the override even when nothing answers.
  NAL_DEVICE_LOCATION absent = Packed({0, 9, 9, 0});
  ASSERT_EQ(_NalSetDeviceIdOverride(&absent, 0x4321, nullptr), NAL_SUCCESS);
  static u32 big[1025];
  EXPECT_EQ(NalReadPciExConfigSpace(ep, big, 1025), NAL_INVALID_PARAMETER);
  big[1] = 0x5A5A5A5A;
  EXPECT_NE(NalReadPciExConfigSpace(absent, big, 1024), NAL_SUCCESS);  // stops at the failure
  EXPECT_EQ(big[0], 0x4321u << 16 | nalids::kVendorId);
  EXPECT_EQ(big[1], 0u);
}

TEST_F(PciBusTest, MaskedExtendedWritesUseTheirOwnWidths) {
  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  Fn(kEndpoint).ConfigSet(0x200, 4, 0);
  Fn(kEndpoint).SetTracing(true);
  EXPECT_EQ(NalWritePciExConfigDwordMasked(ep, 0x200 / 4, 0x5, 0x44332211), NAL_SUCCESS);
  EXPECT_EQ(NalWritePciExConfigDwordMasked(ep, 0x200 / 4, 0x0, 0xFFFFFFFF), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWritePciExConfigDwordMasked(ep, 1024, 0xF, 0), NAL_INVALID_PARAMETER);
  std::vector<uint8_t> enables;
  for (const sim::AccessRecord& r : Fn(kEndpoint).TakeTrace()) {
    if (r.kind == sim::AccessKind::kConfigWrite) enables.push_back(r.size);
  }
  EXPECT_THAT(enables, ::testing::ElementsAre(0x1, 0x4));
  EXPECT_EQ(Raw32(kEndpoint, 0x200), 0x00330011u);

  EXPECT_EQ(NalWritePciExConfigWord(ep, 0xFFF, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWritePciExConfigByte(ep, 0x1000, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWritePciExConfigWord(ep, 0x202, 0xBEEF), NAL_SUCCESS);
  EXPECT_EQ(Raw32(kEndpoint, 0x200), 0xBEEF0011u);
}

// ---- Capabilities ----

TEST_F(PciBusTest, CapabilitiesAreFoundOnTheDevice) {
  NAL_DEVICE_LOCATION a0 = Packed(kAdapter0);
  u32 offset = 0;
  EXPECT_TRUE(NalIsPciCapabilityPresent(&a0, NAL_PCI_CAP_ID_PCI_EXPRESS, &offset));
  EXPECT_EQ(offset, 0x80u);
  EXPECT_EQ(NalFindPciExpressCapability(&a0), NAL_SUCCESS);
  EXPECT_FALSE(NalIsPciXDevice(&a0));
  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  EXPECT_EQ(NalFindPciExpressCapability(&ep), NAL_PCI_CAPABILITY_NOT_FOUND);
  EXPECT_FALSE(NalIsPciCapabilityPresent(&ep, NAL_PCI_CAP_ID_PCI_EXPRESS, nullptr));
}

// Walks over an image: the status register's list bit gates the image walk,
// and a list that leads back to an earlier entry ends as not found.
TEST(PciCapabilityImageTest, WalksEndAtTheEndOrAtALoop) {
  PCI_DEVICE image = {};
  image.Bytes[0x06] = 0x10;
  image.Bytes[0x34] = 0x40;
  image.Bytes[0x40] = 0x01;
  image.Bytes[0x41] = 0x50;
  image.Bytes[0x50] = 0x05;
  image.Bytes[0x51] = 0x00;
  u32 offset = 0;
  EXPECT_EQ(NalFindPciCapability(image.Bytes, 0x05, &offset), image.Bytes + 0x50);
  EXPECT_EQ(offset, 0x50u);
  EXPECT_EQ(NalFindPciCapability(image.Bytes, 0x10, nullptr), nullptr);
  EXPECT_EQ(NalFindPciCapability(image.Bytes, 0, nullptr), nullptr);
  EXPECT_EQ(NalFindPciCapability(nullptr, 0x05, nullptr), nullptr);

  image.Bytes[0x51] = 0x40;  // back to the first
  EXPECT_EQ(NalFindPciCapability(image.Bytes, 0x10, nullptr), nullptr);

  image.Bytes[0x06] = 0;  // no list, even with a pointer at 0x34
  EXPECT_EQ(NalFindPciCapability(image.Bytes, 0x01, nullptr), nullptr);
}

TEST_F(PciBusTest, ALoopingListOnTheDeviceEndsAsNotFound) {
  // 0x80 (PCI Express) -> 0x90 -> back to 0x80.
  Fn(kAdapter0).ConfigSet(0x81, 1, 0x90);
  Fn(kAdapter0).ConfigSet(0x90, 1, 0x09);
  Fn(kAdapter0).ConfigSet(0x91, 1, 0x80);
  NAL_DEVICE_LOCATION a0 = Packed(kAdapter0);
  u32 offset = 0;
  EXPECT_EQ(NalFindPciCapabilityOffset(&a0, 0x09, &offset), NAL_SUCCESS);
  EXPECT_EQ(offset, 0x90u);
  EXPECT_EQ(NalFindPciCapabilityOffset(&a0, 0x11, &offset), NAL_PCI_CAPABILITY_NOT_FOUND);
  EXPECT_FALSE(NalIsPciCapabilityPresent(&a0, 0x11, nullptr));
}

TEST_F(PciBusTest, MultiFunctionBitComesFromTheHeaderType) {
  EXPECT_TRUE(NalIsMultiFunctionDevice(Packed(kAdapter0)));
  EXPECT_FALSE(NalIsMultiFunctionDevice(Packed(kEndpoint)));
}

// ---- Scans ----

TEST_F(PciBusTest, ScansFindEveryFunctionInBusOrder) {
  u32 count = 0;
  EXPECT_EQ(NalScanPciBus(nullptr, nullptr), NAL_INVALID_PARAMETER);
  ASSERT_EQ(NalScanPciBus(nullptr, &count), NAL_NOT_ENOUGH_SPACE);
  ASSERT_EQ(count, 5u);
  NAL_DEVICE_LOCATION list[8];
  std::memset(list, 0xEE, sizeof(list));
  u32 capacity = 3;
  ASSERT_EQ(NalScanPciBus(list, &capacity), NAL_SUCCESS);
  EXPECT_EQ(capacity, 3u);  // not changed
  EXPECT_EQ(list[0].Pci.Location, Packed(kRootPort).Pci.Location);
  EXPECT_EQ(list[1].Pci.Location, Packed(kEndpoint).Pci.Location);
  EXPECT_EQ(list[2].Pci.Location, Packed(kSwitchPort).Pci.Location);
  EXPECT_EQ(list[3].Pci.Location, 0xEEEEEEEEu);  // past the capacity
  EXPECT_EQ(list[0].Raw[4], 0xEE);               // the rest of a record stays

  u32 ex = 0;
  ASSERT_EQ(NalScanPciExDevices(nullptr, &ex), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(ex, 5u);
  ex = 8;
  ASSERT_EQ(NalScanPciExDevices(list, &ex), NAL_SUCCESS);
  EXPECT_EQ(ex, 5u);
  // Only the bus/device/function bits of an entry are written.
  EXPECT_EQ(list[4].Pci.Location, 0xEEEE0000u | Packed(kAdapter1).Pci.Location);

  NAL_DEVICE_LOCATION a0 = Packed(kAdapter0);
  u32 highest = 9;
  ASSERT_EQ(NalGetHighestPciFunctionNumber(&a0, &highest), NAL_SUCCESS);
  EXPECT_EQ(highest, 1u);
  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  ASSERT_EQ(NalGetHighestPciFunctionNumber(&ep, &highest), NAL_SUCCESS);
  EXPECT_EQ(highest, 0u);
}

// With the driver channel closed every read succeeds with 0: the scan must
// not take that for devices.
TEST_F(PciBusTest, ScanWithTheChannelClosedFindsNothing) {
  NAL_DRIVER_HANDLE handle = _NalGetDriverHandle();
  _NalSetDriverHandle(NAL_INVALID_DRIVER_HANDLE);
  NalSetDebugPrintMask(NAL_DEBUG_PCI);
  osl::testing::TakeDebuggerOutput();
  u32 count = 7;
  EXPECT_EQ(NalScanPciBus(nullptr, &count), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 0u);
  std::string out = osl::testing::TakeDebuggerOutput();
  size_t times = 0;
  for (size_t at = out.find("Reattempting"); at != std::string::npos;
       at = out.find("Reattempting", at + 1)) {
    times++;
  }
  EXPECT_EQ(times, 5u);
  _NalSetDriverHandle(handle);
}

// ---- Store and restore ----

TEST_F(PciBusTest, StoreAndRestoreBringBackEveryFunction) {
  NAL_DEVICE_LOCATION a0 = Packed(kAdapter0);
  Fn(kAdapter0).ConfigSet(0x200, 4, 0xCAFEF00D);
  Fn(kAdapter1).ConfigSet(0x60, 4, 0x12345678);
  ASSERT_EQ(_NalStoreConfigSpace(a0), NAL_SUCCESS);
  EXPECT_EQ(PciExpConfigStore[0].ConfigSpace[0x200 / 4], 0xCAFEF00Du);
  EXPECT_EQ(PciExpConfigStore[1].ConfigSpace[0x60 / 4], 0x12345678u);

  // Lost, as after a power cycle of the slot.
  Fn(kAdapter0).ConfigSet(0x200, 4, 0);
  Fn(kAdapter1).ConfigSet(0x60, 4, 0);
  ASSERT_EQ(_NalRestoreConfigSpace(a0), NAL_SUCCESS);
  EXPECT_EQ(Raw32(kAdapter0, 0x200), 0xCAFEF00Du);
  EXPECT_EQ(Raw32(kAdapter1, 0x60), 0x12345678u);

  // Storing again overwrites the same entries.
  BOOLEAN is_new = TRUE;
  EXPECT_EQ(NalFindStorageForConfigSpace(Packed(kAdapter1), &is_new), 1);
  EXPECT_FALSE(is_new);
  EXPECT_EQ(NalFindStorageForConfigSpace(Packed(kEndpoint), &is_new), 2);
  EXPECT_TRUE(is_new);

  EXPECT_EQ(_NalRestoreConfigSpace(Packed(kEndpoint)), NAL_INVALID_ADAPTER_HANDLE);
}

TEST_F(PciBusTest, AFullStoreStoresNothing) {
  for (u32 i = 0; i < NAL_PCIEXP_CONFIG_STORE_ENTRIES; i++) {
    PciExpConfigStore[i].ConfigSpace[0] = 1;
    PciExpConfigStore[i].Location.Pci.Location = NalMakePciLocation(0, 0x80, i % 32, 0);
  }
  EXPECT_EQ(NalFindStorageForConfigSpace(Packed(kEndpoint), nullptr), -1);
  EXPECT_EQ(_NalStoreConfigSpace(Packed(kEndpoint)), NAL_NOT_ENOUGH_SPACE);
}

// ---- Max Payload Size ----

TEST_F(PciBusTest, MaxPayloadIsLoweredToTheBridgesWithoutClearingStatus) {
  // The adapter allows 256 bytes (field 1), its bridge 128 (field 0); the
  // adapter's device status has a pending error bit (write 1 to clear).
  NAL_DEVICE_LOCATION a0 = Packed(kAdapter0);
  ASSERT_EQ(NalAlignPciExMaxPayload(&a0), NAL_SUCCESS);
  EXPECT_EQ(Fn(kAdapter0).ConfigGet(0x80 + kExpDeviceControl, 2) & 0xE0, 0u);
  EXPECT_EQ(Fn(kAdapter0).ConfigGet(0x80 + kExpDeviceStatus, 2), 0x0004u);

  // Equal fields write nothing; a larger bridge field is lowered instead.
  ASSERT_EQ(NalAlignPciExMaxPayload(&a0), NAL_SUCCESS);
  Fn(kSwitchPort).ConfigSet(0x80 + kExpDeviceControl, 2, 0x0040);
  ASSERT_EQ(NalAlignPciExMaxPayload(&a0), NAL_SUCCESS);
  EXPECT_EQ(Fn(kSwitchPort).ConfigGet(0x80 + kExpDeviceControl, 2), 0u);

  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  EXPECT_EQ(NalAlignPciExMaxPayload(&ep), NAL_INVALID_PCI_SLOT);  // no bridge above bus 0
}

}  // namespace
