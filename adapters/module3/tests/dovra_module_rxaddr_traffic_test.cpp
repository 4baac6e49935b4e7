// Frames in MAC loopback through the receive side the module sets up:
// receive addresses, promiscuous modes and VLAN filtering decide what comes
// back.
#include <gtest/gtest.h>

#include <vector>

#include "dovra_module_rings_fixture.h"

namespace {

using dovrarings::DovraRingsTest;

class RxAddressTrafficTest : public DovraRingsTest {
 protected:
  // A frame to `dst` (the fixture's frame with its destination replaced).
  std::vector<u8> FrameTo(const u8 (&dst)[6], u32 size = 100) {
    std::vector<u8> f = Frame(size, 3);
    std::copy(dst, dst + 6, f.begin());
    return f;
  }
  // A frame to the station with an 802.1Q tag of `vlan`.
  std::vector<u8> Tagged(u16 vlan) {
    std::vector<u8> f = Frame(100, 5);
    const u8 tag[4] = {0x81, 0x00, static_cast<u8>(vlan >> 8), static_cast<u8>(vlan)};
    f.insert(f.begin() + 12, tag, tag + 4);
    return f;
  }
  bool ComesBack(std::vector<u8> f) {
    EXPECT_EQ(Send(f), NAL_SUCCESS);
    return !Take().empty();
  }
};

TEST_F(RxAddressTrafficTest, ReceiveAddressesAndPromiscuousModesDecide) {
  for (u16 device : {nalids::dovra::kACopper, nalids::dovra::kBBackplane[0]}) {
    Bring(device);
    MacLoopback();
    // The receive unit starts promiscuous; the test starts from none.
    ASSERT_EQ(NalSetPromiscuousMode(handle(), 0), NAL_SUCCESS);
    const u8 other[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_TRUE(ComesBack(Frame(100)));
    EXPECT_FALSE(ComesBack(FrameTo(other))) << "an address no entry holds";
    u8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(NalSetReceiveAddress(handle(), address, 3), NAL_SUCCESS);
    EXPECT_TRUE(ComesBack(FrameTo(other)));

    const u8 stranger[6] = {0x02, 0x99, 0x88, 0x77, 0x66, 0x55};
    EXPECT_FALSE(ComesBack(FrameTo(stranger)));
    ASSERT_EQ(NalSetPromiscuousMode(handle(), 1), NAL_SUCCESS);  // unicast promiscuous
    EXPECT_TRUE(ComesBack(FrameTo(stranger)));
    ASSERT_EQ(NalSetPromiscuousMode(handle(), 0), NAL_SUCCESS);
    EXPECT_FALSE(ComesBack(FrameTo(stranger)));
    CloseMachine();
  }
}

TEST_F(RxAddressTrafficTest, VlanFilteringPassesOnlyTheTableVlans) {
  for (u16 device : {nalids::dovra::kACopper, nalids::dovra::kBBackplane[0]}) {
    Bring(device);
    MacLoopback();
    EXPECT_TRUE(ComesBack(Tagged(33))) << "no filtering yet";
    ASSERT_EQ(NalEnableVlanFiltering(handle(), TRUE), NAL_SUCCESS);
    EXPECT_TRUE(ComesBack(Tagged(1)));
    EXPECT_FALSE(ComesBack(Tagged(33)));
    EXPECT_TRUE(ComesBack(Tagged(4065)));
    EXPECT_FALSE(ComesBack(Tagged(4064)));
    ASSERT_EQ(NalEnableVlanFiltering(handle(), FALSE), NAL_SUCCESS);
    EXPECT_TRUE(ComesBack(Tagged(33)));
    CloseMachine();
  }
}

}  // namespace
