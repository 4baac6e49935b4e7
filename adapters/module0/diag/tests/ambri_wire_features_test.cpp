// The feature tests the Ambri module supports today, on an adapter of the
// cabled pair: receive checksum offload, VLAN insertion and stripping in
// the lock-step, the extended lock-step's bursts, time to link and the PHY
// register walk; each fails with its status when the model misbehaves.
// Tests that need module operations not built yet skip.
#include <thread>

#include "ambri_wire_fixture.h"

namespace ambriwire {
namespace {

constexpr u32 kTxChecksum = 20;
constexpr u32 kRxChecksum = 21;
constexpr u32 kVlan = 22;
constexpr u32 kCtrlVlanStrip = 1u << 30;
constexpr u32 kRxCsumIpOffload = 1u << 8;

class FeaturesTest : public AmbriWireTest {
 protected:
  void SetUp() override {
    AmbriWireTest::SetUp();
    Start(kAmbriI);
  }
  NAL_ADAPTER_HANDLE HandleA() { return A()->AdapterHandle; }
  sim::ambri::AmbriDma& Dma() { return ModelA().dma(); }

  // A's PHY loopback through the traffic entry, with Params.
  ZARO_STATUS Loopback(ZARO_TXRX_PARAMETERS params) {
    return ZaroTestPhyLoopback(A(), params, nullptr, 0, nullptr, &stop_);
  }

  ZARO_EVENT stop_ = 0;
};

TEST_F(FeaturesTest, RxChecksumTestNeedsTheDescriptorsVerdict) {
  EXPECT_EQ(Perform(A(), kRxChecksum), NAL_SUCCESS);
  // A receive side that never evaluates the IPv4 checksum reports no IPCS.
  ModelA().registers().InjectFault(sim::ambri::kRxCsum, {.stuck_at_0 = kRxCsumIpOffload});
  EXPECT_EQ(Perform(A(), kRxChecksum), ZARO_PACKET_FAILED_VALIDATION);
}

TEST_F(FeaturesTest, TxChecksumTestNeedsTheInsertedChecksums) {
  NAL_TRANSMIT_CONTEXT context = {};
  ASSERT_NE(NalSetTransmitContext(HandleA(), &context), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(Perform(A(), kTxChecksum), NAL_SUCCESS);
  ModelA().faults().Set("dma.checksum_insertion");
  EXPECT_EQ(Perform(A(), kTxChecksum), ZARO_PACKET_FAILED_VALIDATION);
}

TEST_F(FeaturesTest, VlanTestThroughTheEntry) {
  EXPECT_EQ(Perform(A(), kVlan), NAL_SUCCESS);
  EXPECT_EQ(NalIsVlanIdEnabled(HandleA(), 100), FALSE) << "the test leaves filtering off";
  // A filter table that lets every tag through returns the frames of the
  // disabled ids.
  ModelA().faults().Set("dma.vlan_filter_open");
  EXPECT_EQ(Perform(A(), kVlan), ZARO_PACKET_FAILED_VALIDATION);
  ModelA().faults().Clear("dma.vlan_filter_open");
  ModelA().faults().Set("dma.stripped_tag");
  EXPECT_EQ(Perform(A(), kVlan), ZARO_VLAN_VALIDATION_FAILED);
}

// The lock-step asks for every frame's tag to be inserted and checks the
// tag the receive side stripped. The adapter is put into PHY loopback and
// the stripping switched on in the device control directly, as the
// module's VLAN filter operation would (it is not built yet).
TEST_F(FeaturesTest, LockStepInsertsAndChecksTheStrippedVlanTag) {
  ZARO_TXRX_PARAMETERS p = Traffic(20);
  p.VlanStrippingEnabled = 1;
  auto run = [&] {
    ZaroClearAdapterStatistics(A());
    _ZaroStartAdapterForTest(A(), &p, nullptr, 1);
    NAL_LINK_SETTINGS settings = {};
    settings.Size = sizeof(settings);
    NalGetLinkSettings(HandleA(), &settings);
    settings.LoopbackMode = ZARO_LOOPBACK_PHY;
    NalResetLink(HandleA(), &settings, nullptr);
    NalWriteMacRegister32(HandleA(), sim::ambri::kCtrl,
                          NalReadMacRegister32Value(HandleA(), sim::ambri::kCtrl) | kCtrlVlanStrip);
    NalSetTransmitUnit(HandleA(), TRUE);
    NalSetReceiveUnit(HandleA(), TRUE);
    return _ZaroGenericTestTransmitAndReceiveLockStep(A(), &p, A()->MacAddress, 0, nullptr, &stop_);
  };
  EXPECT_EQ(run(), NAL_SUCCESS);
  EXPECT_EQ(A()->HardwareStats.PacketsReceived, 20u);

  ModelA().faults().Set("dma.stripped_tag");
  EXPECT_EQ(run(), ZARO_VLAN_VALIDATION_FAILED);
}

TEST_F(FeaturesTest, ExtendedLockStepTakesBackWholeBursts) {
  ZARO_TXRX_PARAMETERS p = Traffic(30);
  p.BytesPerTransmit = 3 * 200;  // three copies of each frame per burst
  EXPECT_EQ(Loopback(p), NAL_SUCCESS);
  EXPECT_EQ(A()->HardwareStats.PacketsTransmitted, 30u);
  EXPECT_EQ(A()->HardwareStats.PacketsReceived, 30u);

  // One copy lost: the burst comes back short.
  ModelA().faults().Set("dma.drop_sent_frames", 1);
  EXPECT_EQ(Loopback(p), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(A()->HardwareStats.PacketsFailedValidation, 1u);
}

TEST_F(FeaturesTest, TimeToLinkMeasuresTheLinkReset) {
  const u32 ms = ZaroTestTimeToLink(A(), nullptr, &stop_);
  EXPECT_NE(ms, 0xFFFFFFFFu);
  EXPECT_LT(ms, 30000u);
  SetLink(ModelA(), false);
  EXPECT_EQ(ZaroTestTimeToLink(A(), nullptr, &stop_), 0xFFFFFFFFu);
}

TEST_F(FeaturesTest, PhyRegisterTestOverThePagedPhyAccess) {
  u16 value = 0;
  ASSERT_NE(NalReadPhyRegister16Ex(HandleA(), 0, 4, &value), NAL_NOT_IMPLEMENTED);
  // The advertisement register written, read back under the mask and
  // restored; the identifier only read.
  ZARO_REGISTER_TEST_ENTRY rows[2] = {};
  rows[0].Offset = 4;
  rows[0].Mask = 0x0DE0;
  rows[0].Expected = rows[0].WriteValue = 0x0140;
  rows[0].WriteFirst = 1;
  rows[1].Offset = 2;
  rows[1].Mask = 0xFFFF;
  rows[1].Expected = AMBR_PHY_ID_TARN >> 16;
  EXPECT_EQ(_ZaroGenericTestPhyRegisters(A(), rows, 2, &stop_), NAL_SUCCESS);
  EXPECT_EQ(rows[0].Passed, 1u);
  EXPECT_EQ(rows[1].Passed, 1u);
  u16 after = 0;
  ASSERT_EQ(NalReadPhyRegister16Ex(HandleA(), 0, 4, &after), NAL_SUCCESS);
  EXPECT_EQ(after, value);

  // A register that never answers ends the walk at its row.
  PhyBusA().FailRegister(1, 4, true);
  EXPECT_EQ(_ZaroGenericTestPhyRegisters(A(), rows, 2, &stop_), ZARO_REGISTER_TEST_FAILED);
  EXPECT_EQ(rows[0].Passed, 0u);
}

}  // namespace
}  // namespace ambriwire
