// Slot services of a hot-plug PCI Express slot: bridge lookups, presence,
// indicator blinking and power off/on with the configuration store, timed on
// the virtual clock.
#include <gtest/gtest.h>

#include <cstring>

#include "nalpci.h"
#include "nalpciexp.h"
#include "pci_machine.h"
#include "sim/clock.h"

namespace {

using namespace pcitest;

constexpr u32 kCap = 0x80;  // PCI Express capability of every fixture function

class PciSlotTest : public TopologyTest {
 protected:
  void SetUp() override {
    TopologyTest::SetUp();
    Start(StandardTopology());
  }
  uint16_t SlotControl() {
    return static_cast<uint16_t>(Fn(kRootPort).ConfigGet(kCap + kExpSlotControl, 2));
  }
  uint16_t SlotStatus() {
    return static_cast<uint16_t>(Fn(kRootPort).ConfigGet(kCap + kExpSlotStatus, 2));
  }
  // Slot-control values the root port was written with, in order.
  std::vector<uint16_t> SlotControlWrites() {
    std::vector<uint16_t> values;
    for (const sim::AccessRecord& r : Fn(kRootPort).TakeTrace()) {
      if (r.kind == sim::AccessKind::kConfigWrite && r.offset == kCap + kExpSlotControl &&
          (r.size & 0x3) != 0) {
        values.push_back(static_cast<uint16_t>(r.value));
      }
    }
    return values;
  }
};

TEST_F(PciSlotTest, BridgesAreFoundAboveADevice) {
  NAL_DEVICE_LOCATION sw = Packed(kSwitchPort);
  NAL_DEVICE_LOCATION bridge;
  std::memset(&bridge, 0, sizeof(bridge));
  ASSERT_EQ(NalFindVirtualBridgeAssociatedWithTheSlot(&sw, &bridge), NAL_SUCCESS);
  EXPECT_EQ(bridge.Pci.Location, Packed(kRootPort).Pci.Location);

  NAL_DEVICE_LOCATION a1 = Packed(kAdapter1);
  ASSERT_EQ(NalFindParentBridge(&a1, &bridge), NAL_SUCCESS);
  EXPECT_EQ(bridge.Pci.Location, Packed(kSwitchPort).Pci.Location);
  EXPECT_EQ(bridge.Pci.Signature, NAL_DEVICE_LOCATION_SIGNATURE);  // the list's full record

  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  EXPECT_EQ(NalFindParentBridge(&ep, &bridge), NAL_INVALID_PCI_SLOT);
  EXPECT_EQ(NalFindParentBridge(&ep, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalFindVirtualBridgeAssociatedWithTheSlot(&ep, &bridge), NAL_NOT_A_VALID_PCI_SLOT);
}

TEST_F(PciSlotTest, SlotRegistersOfTheVirtualBridge) {
  NAL_DEVICE_LOCATION sw = Packed(kSwitchPort);
  u8 block[NAL_PCIEXP_CAP_BLOCK_SIZE];
  u32 bridge_word = 0, offset = 0;
  ASSERT_EQ(NalGetPciExpCapRegSetOfVBridge(&sw, FALSE, block, &bridge_word, &offset), NAL_SUCCESS);
  EXPECT_EQ(bridge_word, Packed(kRootPort).Pci.Location);
  EXPECT_EQ(offset, kCap);
  EXPECT_EQ(block[0], 0x10);

  EXPECT_EQ(NalGetPhysicalSlotNumber(&sw), 7u);
  EXPECT_TRUE(NalIsCardPresent(&sw));
  EXPECT_TRUE(NalIsHotplugCapable(&sw, nullptr));

  // A device without the capability is refused unless the check is skipped.
  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  EXPECT_EQ(NalGetPciExpCapRegSetOfVBridge(&ep, FALSE, block, nullptr, nullptr),
            NAL_PCI_CAPABILITY_NOT_FOUND);
  EXPECT_EQ(NalGetPhysicalSlotNumber(&ep), 0xFFFFFFFFu);
  EXPECT_FALSE(NalIsCardPresent(&ep));
  EXPECT_FALSE(NalIsCardPresent(nullptr));
  EXPECT_FALSE(NalIsHotplugCapable(&ep, nullptr));  // bus 0

  Fn(kRootPort).ConfigSet(kCap + kExpSlotStatus, 2, 0);
  EXPECT_FALSE(NalIsCardPresent(&sw));
}

TEST_F(PciSlotTest, LedsBlinkTenSecondsThenGoOff) {
  NAL_DEVICE_LOCATION sw = Packed(kSwitchPort);
  Fn(kRootPort).SetTracing(true);
  const uint64_t start = sim::Clock::Get().NowNs();
  ASSERT_EQ(NalFlashSlotLeds(&sw), NAL_SUCCESS);
  EXPECT_GE(sim::Clock::Get().NowNs() - start, 10000ull * 1000000);
  std::vector<uint16_t> writes = SlotControlWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0] & 0x300, 0x200);
  EXPECT_EQ(writes[1] & 0x300, 0x300);
  EXPECT_EQ(SlotControl() & 0x300, 0x300);
  // The slot's pending presence change is not cleared by the writes.
  EXPECT_EQ(SlotStatus() & kSlotStsPresenceChanged, kSlotStsPresenceChanged);
}

TEST_F(PciSlotTest, PowerOffAndOnRestoresTheLevelsBelowTheSlot) {
  NAL_DEVICE_LOCATION a0 = Packed(kAdapter0);
  Fn(kRootPort).ConfigSet(kCap + kExpSlotControl, 2, 1u << 5);  // hot-plug interrupt on
  Fn(kAdapter0).ConfigSet(0x200, 4, 0xA0A0A0A0);
  Fn(kAdapter1).ConfigSet(0x200, 4, 0xA1A1A1A1);
  Fn(kSwitchPort).ConfigSet(0x200, 4, 0x5A5A5A5A);

  uint64_t start = sim::Clock::Get().NowNs();
  ASSERT_EQ(NalPowerOffSlot(a0, TRUE), NAL_SUCCESS);
  EXPECT_GE(sim::Clock::Get().NowNs() - start, 700ull * 1000000);  // 500 + 200 ms
  EXPECT_EQ(SlotControl() & (1u << 10), 1u << 10);
  EXPECT_EQ(SlotControl() & (1u << 5), 0u);  // stays off with the power
  EXPECT_EQ(SlotStatus() & kSlotStsPresenceChanged, kSlotStsPresenceChanged);

  // The functions below the slot lose their configuration.
  for (auto a : {kAdapter0, kAdapter1, kSwitchPort}) Fn(a).ConfigSet(0x200, 4, 0);

  start = sim::Clock::Get().NowNs();
  ASSERT_EQ(NalPowerOnSlot(a0, TRUE), NAL_SUCCESS);
  EXPECT_EQ(SlotControl() & (1u << 10), 0u);
  EXPECT_GE(sim::Clock::Get().NowNs() - start, 3000ull * 1000000);  // on + two restores
  EXPECT_EQ(Fn(kAdapter0).ConfigGet(0x200, 4), 0xA0A0A0A0u);
  EXPECT_EQ(Fn(kAdapter1).ConfigGet(0x200, 4), 0xA1A1A1A1u);
  EXPECT_EQ(Fn(kSwitchPort).ConfigGet(0x200, 4), 0x5A5A5A5Au);

  // The levels were consumed: a second restore has nothing to do.
  ASSERT_EQ(NalPowerOffSlot(a0, FALSE), NAL_SUCCESS);
  ASSERT_EQ(NalPowerOnSlot(a0, TRUE), NAL_SUCCESS);
}

TEST_F(PciSlotTest, APowerStateThatDoesNotChangeIsReported) {
  NAL_DEVICE_LOCATION a0 = Packed(kAdapter0);
  Fn(kRootPort).config().SetWritable(kCap + kExpSlotControl, 2, 0x1BFF);  // bit 10 stuck at 0
  EXPECT_EQ(NalPowerOffSlot(a0, FALSE), NAL_NOT_IMPLEMENTED);
}

TEST_F(PciSlotTest, NoHotPlugSlotAboveTheDevice) {
  NAL_DEVICE_LOCATION ep = Packed(kEndpoint);
  EXPECT_EQ(NalPowerOffSlot(ep, TRUE), NAL_INVALID_PCI_SLOT);
  Fn(kRootPort).ConfigSet(kCap + kExpSlotCapabilities, 4, 0);
  NAL_DEVICE_LOCATION a0 = Packed(kAdapter0);
  EXPECT_EQ(NalPowerOnSlot(a0, FALSE), NAL_INVALID_PCI_SLOT);  // climbed to bus 0
}

class PciSlotWithoutControlsTest : public TopologyTest {};

TEST_F(PciSlotWithoutControlsTest, PowerOffNeedsAPowerController) {
  Start(StandardTopology(kSlotCapHotPlug | (1u << 5)));
  Fn(kRootPort).ConfigSet(kCap + kExpSlotControl, 2, 1u << 5);
  NAL_DEVICE_LOCATION a0 = Packed(kAdapter0);
  EXPECT_EQ(NalPowerOffSlot(a0, FALSE), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(Fn(kRootPort).ConfigGet(kCap + kExpSlotControl, 2), 0u);  // interrupt already off
}

TEST_F(PciSlotWithoutControlsTest, LedsNeedAPowerIndicator) {
  Start(StandardTopology(kSlotCapHotPlug | kSlotCapPowerController));
  Fn(kRootPort).SetTracing(true);
  NAL_DEVICE_LOCATION sw = Packed(kSwitchPort);
  EXPECT_EQ(NalFlashSlotLeds(&sw), NAL_NOT_IMPLEMENTED);
  for (const sim::AccessRecord& r : Fn(kRootPort).TakeTrace()) {
    EXPECT_NE(r.kind, sim::AccessKind::kConfigWrite);
  }
}

}  // namespace
