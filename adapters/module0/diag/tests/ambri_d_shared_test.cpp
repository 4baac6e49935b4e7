// What the Ambri set takes from the library: the generic feature tests its
// installer names for each model group (the slots every test set fills
// alike are the library's own test's), and the loopback slots grown from
// its engine, on simulated adapters.
#include <vector>

#include "ambri_d_fixture.h"
#include "sim/models/ambri.h"

namespace ambridiag {
namespace ambri_d_shared_test {
namespace {

class GenericSlotsTest : public AmbriDiagTest, public testing::WithParamInterface<Group> {};

TEST_P(GenericSlotsTest, FeatureSlotsFollowTheModelGroup) {
  const Group g = GetParam();
  OpenNode(g.type);
  const ZARO_FAMILY_TESTS& t = slots();
  const NAL_MAC_TYPE m = g.nal;
  const bool aa = m >= NAL_AMBRIAA;
  // The chipset-integrated group tests only VLAN-enabled frames.
  const ZaroFuncTestVlan_FUNC vlan = m == NAL_AMBRIO   ? _ZaroGenericTestVlanEnabledOnly
                                     : m >= NAL_AMBRII ? _ZaroGenericTestVlan
                                                       : nullptr;
  EXPECT_EQ(t.ZaroFuncTestVlan, vlan);
  EXPECT_EQ(t.ZaroFuncTestQuepart != nullptr, m <= NAL_AMBRIAC);
  for (bool every : {t.ZaroFuncTestDce != nullptr, t.ZaroFuncTestMacshield != nullptr,
                     t.ZaroFuncTestIpSec != nullptr, t.ZaroFuncTestIpSecTso != nullptr,
                     t.ZaroFuncTestBcnRxFilters != nullptr, t.ZaroFuncTestBcnTx != nullptr,
                     t.ZaroFuncTestTimesync != nullptr})
    EXPECT_TRUE(every);
  for (bool from_aa : {t.ZaroFuncTestWakeUpFilters != nullptr, t.ZaroFuncTestSctpTxCrc != nullptr,
                       t.ZaroFuncTestSctpRxCrc != nullptr, t.ZaroFuncTestRss != nullptr})
    EXPECT_EQ(from_aa, aa);
  EXPECT_EQ(t.ZaroFuncTestTupleFilters != nullptr, m == NAL_AMBRIAA || m == NAL_AMBRIAB);
}

// The extended preconfigured test runs its second pass with TCP
// segmentation, which the plain one does not: for the same frames it
// advances the transmit ring's tail more often.
using LoopbackSlotsTest = AmbriDiagTest;

constexpr u32 kTxTail0 = 0x3818;  // transmit queue 0's descriptor tail

TEST_F(LoopbackSlotsTest, OnlyTheExtendedPreconfiguredTestSegments) {
  OpenNode(ambr_AmbriI, NAL_AMBRI_INIT_TXRX);
  ASSERT_NE(NalGetOffloadModeCapabilities(handle()) & 0x2000, 0u);
  auto tail_writes = [this](ZaroFuncPreconfiguredLoopbackTest_FUNC slot) {
    model().function().SetTracing(true);
    model().function().TakeTrace();
    ZARO_EVENT stop = 0;
    EXPECT_EQ(slot(node(), 0, &stop), NAL_SUCCESS);
    u64 writes = 0;
    for (const sim::AccessRecord& r : model().function().TakeTrace())
      writes += r.kind == sim::AccessKind::kMmioWrite && r.bar == 0 && r.offset == kTxTail0;
    return writes;
  };
  const u64 plain = tail_writes(slots().ZaroFuncPreconfiguredLoopbackTest);
  const u64 extended = tail_writes(slots().ZaroFuncPreconfiguredExtendedLoopbackTest);
  EXPECT_GT(plain, 0u);
  EXPECT_GT(extended, plain);
}

INSTANTIATE_TEST_SUITE_P(Groups, GenericSlotsTest, testing::ValuesIn(kGroups), GroupName);

// The MAC and PHY slots run the engine in their own mode: MAC loopback is
// the receive control's loopback field, PHY loopback the PHY control
// register's loopback bit written over the management interface.
TEST_F(LoopbackSlotsTest, TheMacAndPhySlotsLoopBackWhereTheirModeSays) {
  OpenNode(ambr_AmbriI, NAL_AMBRI_INIT_TXRX);
  struct Seen {
    bool mac_loopback = false, phy_loopback = false;
  };
  auto run = [this](ZaroFuncTestMacLoopback_FUNC slot) {
    model().function().SetTracing(true);
    model().function().TakeTrace();
    ZARO_TXRX_PARAMETERS params = {};
    params.PacketsToSend = 10;
    params.PacketSize = 64;
    ZARO_EVENT stop = 0;
    slot(node(), &params, nullptr, 0, nullptr, &stop);
    Seen seen;
    for (const sim::AccessRecord& r : model().function().TakeTrace()) {
      if (r.kind != sim::AccessKind::kMmioWrite || r.bar != 0) continue;
      const u32 v = static_cast<u32>(r.value);
      if (r.offset == sim::ambri::kRctl && (v & 0xC0) == 0x40) seen.mac_loopback = true;
      // A management write (op 01) of PHY register 0 with its loopback bit.
      if (r.offset == sim::ambri::kMdic && (v & 0x0C1F0000) == 0x04000000 && (v & 0x4000))
        seen.phy_loopback = true;
    }
    return seen;
  };
  ASSERT_NE(slots().ZaroFuncTestMacLoopback, nullptr);
  ASSERT_NE(slots().ZaroFuncTestPhyLoopback, nullptr);
  const Seen mac = run(slots().ZaroFuncTestMacLoopback);
  EXPECT_TRUE(mac.mac_loopback);
  EXPECT_FALSE(mac.phy_loopback);
  const Seen phy = run(slots().ZaroFuncTestPhyLoopback);
  EXPECT_FALSE(phy.mac_loopback);
  EXPECT_TRUE(phy.phy_loopback);
}


}  // namespace
}  // namespace ambri_d_shared_test
}  // namespace ambridiag
