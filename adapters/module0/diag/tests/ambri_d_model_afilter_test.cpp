// The address-filter test against the model's filter block: the chipset
// groups reach it through the indirect window, AmbriY directly. A healthy
// block passes; a rule register with a stuck bit fails the pass it spoils;
// a board without the block, and the groups after AmbriY, do not run it.
#include <memory>

#include "ambri_d_fixture.h"
#include "sim/models/ambri_afilter.h"
#include "sim/models/ambri_dma.h"

namespace ambridiag {
namespace {

class AddressFilterTest : public AmbriDiagTest, public testing::WithParamInterface<ambr_mac_type> {
 protected:
  // AmbriY runs the PHY loopback the test asks for on the fixture's PHY;
  // the chipset groups' PHY set-up is not built, so their frames come back
  // through a loopback plug.
  void Open(bool fitted = true) {
    OpenDevice(AMBR_DEV_ID(GetParam(), 0), {{"address_filters", fitted}},
               ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC, [this] {
                 if (GetParam() != ambr_AmbriY) model().dma().SetExternalPlug(true);
               });
  }
  // The register file holding the block's entries.
  sim::RegisterFile& block() {
    sim::RegisterFile* indirect = model().address_filter().indirect_registers();
    return indirect != nullptr ? *indirect : regs();
  }
  u32 Entry(u32 e) { return model().address_filter().entry(e); }
};

TEST_P(AddressFilterTest, HealthyBlockPasses) {
  Open();
  ASSERT_EQ(NalGetMacType(handle()), GetParam() == ambr_AmbriY ? 61u : 50u);
  EXPECT_EQ(_ZaroAmbriTestAddressFilters(node()), NAL_SUCCESS);
  const sim::ambri::AmbriDma::Counters c = model().dma().counters();
  // Pass 0's frames never leave the MAC; pass 1's are received but kept
  // off the ring.
  EXPECT_GE(c.tx_frames, 500u);
  EXPECT_GE(c.rx_frames, 500u);
  EXPECT_GE(c.rx_filtered, 100u);
  // The test leaves the filters cleared.
  EXPECT_EQ(block().Peek(Entry(0)), 0u);
  EXPECT_EQ(block().Peek(Entry(4)), 0u);
  EXPECT_EQ(block().Peek(Entry(12)), 0u);
}

TEST_P(AddressFilterTest, StuckRuleBitFailsItsPass) {
  struct Case {
    const char* fault;
    u32 entry;
    sim::RegisterFault stuck;
  };
  const Case cases[] = {
      // The destination rule never switches on: pass 0's frames get through.
      {"transmit rule off", 4, {.stuck_at_0 = 0x1}},
      // The source rule lets frames pass: pass 1's frames reach the ring.
      {"receive rule passes", 12, {.stuck_at_0 = 0x4}},
      // The destination rule keeps discarding: pass 2 sees nothing.
      {"transmit rule discards", 4, {.stuck_at_1 = 0x4}},
  };
  for (const Case& c : cases) {
    Open();
    block().InjectFault(Entry(c.entry), c.stuck);
    EXPECT_EQ(_ZaroAmbriTestAddressFilters(node()), ZARO_AMBRI_ADDRESS_FILTER_FAILED) << c.fault;
    CloseNode();
  }
}

// The block takes both enable bits: with one stuck off, nothing is
// discarded and the test cannot pass (AmbriY: pass 0's frames get through;
// the chipset groups also see the control read back wrong).
TEST_P(AddressFilterTest, BlockWithOneEnableBitDoesNotPass) {
  Open();
  block().InjectFault(Entry(0), {.stuck_at_0 = 0x2});
  const ZARO_STATUS status = _ZaroAmbriTestAddressFilters(node());
  EXPECT_NE(status, NAL_SUCCESS);
  if (GetParam() == ambr_AmbriY) {
    EXPECT_EQ(status, ZARO_AMBRI_ADDRESS_FILTER_FAILED);
  }
}

TEST_P(AddressFilterTest, BoardWithoutTheBlockDoesNotRun) {
  Open(false);
  const u64 sent = model().dma().counters().tx_frames;
  EXPECT_EQ(_ZaroAmbriTestAddressFilters(node()), ZARO_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(model().dma().counters().tx_frames, sent);
}

INSTANTIATE_TEST_SUITE_P(Groups, AddressFilterTest, testing::Values(ambr_AmbriO, ambr_AmbriY),
                         [](const testing::TestParamInfo<ambr_mac_type>& info) {
                           return std::string(info.param == ambr_AmbriY ? "AmbriY" : "AmbriO");
                         });

// From AmbriZ on there are no banks: the test touches no register.
class LaterGroupsTest : public AmbriDiagTest, public testing::WithParamInterface<ambr_mac_type> {};

TEST_P(LaterGroupsTest, NotRunWithoutTouchingTheAdapter) {
  OpenNode(GetParam());
  EXPECT_FALSE(model().address_filter().active());
  sim::PciDevice& function = model().function();
  function.SetTracing(true);
  EXPECT_EQ(_ZaroAmbriTestAddressFilters(node()), ZARO_FEATURE_NOT_SUPPORTED);
  EXPECT_TRUE(function.TakeTrace().empty());
  function.SetTracing(false);
}

INSTANTIATE_TEST_SUITE_P(Groups, LaterGroupsTest,
                         testing::Values(ambr_AmbriZ, ambr_AmbriAA, ambr_AmbriAF));

}  // namespace
}  // namespace ambridiag
