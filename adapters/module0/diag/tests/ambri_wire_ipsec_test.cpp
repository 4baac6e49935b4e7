// The Macshield and IPsec offload tests on an AmbriZ of the cabled pair
// (the group with both engines), through their preset entries in MAC
// loopback: they pass on a healthy model and fail with their status when
// the receive side drops the security status or the transmit side protects
// with the wrong SA. Across the cable, a Macshield frame leaves A tagged and
// B, given A's channel and key, takes it back out.
#include "ambri_i.h"
#include "ambri_wire_fixture.h"
#include "sim/models/ambri_security.h"

namespace ambriwire {
namespace {

inline constexpr Group kAmbriZ{"AmbriZ", AMBR_DEV_ID(ambr_AmbriZ, 0), PhyKind::kTarn};

class IpSecWireTest : public AmbriWireTest {
 protected:
  void SetUp() override {
    AmbriWireTest::SetUp();
    Start(kAmbriZ);
  }
  NAL_ADAPTER_HANDLE HandleA() { return A()->AdapterHandle; }
  sim::ambri::SecurityPart& EngineA() { return ModelA().security(); }

  using Entry = ZARO_STATUS (*)(ADAPTER_NODE*, NAL_LINK_SETTINGS*, ZARO_EVENT*);
  // The entry on A with its link in MAC loopback.
  ZARO_STATUS Run(Entry entry) {
    NAL_LINK_SETTINGS settings = {};
    settings.Size = sizeof(settings);
    NalGetLinkSettings(HandleA(), &settings);
    settings.LoopbackMode = ZARO_LOOPBACK_MAC;
    ZARO_EVENT stop = 0;
    return entry(A(), &settings, &stop);
  }
};

TEST_F(IpSecWireTest, MacshieldTestNeedsTheProcessedFlag) {
  EXPECT_EQ(Run(ZaroTestMacshield), NAL_SUCCESS);
  ModelA().faults().Set("security.drop_status");
  EXPECT_EQ(Run(ZaroTestMacshield), ZARO_PACKET_FAILED_VALIDATION);
}

TEST_F(IpSecWireTest, IpSecTestNeedsTheRightSaAndItsFlag) {
  EXPECT_EQ(Run(ZaroTestIpSec), NAL_SUCCESS);
  EXPECT_EQ(NalGetUsedIpSecSaCount(HandleA()), 256u) << "every test SA programmed";
  EXPECT_EQ(NalGetOffloadMode(HandleA()), 0u) << "the offload mode found at the start";
  ModelA().faults().Set("security.wrong_transmit_sa");
  EXPECT_EQ(Run(ZaroTestIpSec), ZARO_PACKET_FAILED_VALIDATION);
  ModelA().faults().Clear("security.wrong_transmit_sa");
  ModelA().faults().Set("security.drop_status");
  EXPECT_EQ(Run(ZaroTestIpSec), ZARO_PACKET_FAILED_VALIDATION);
}

TEST_F(IpSecWireTest, IpSecWithSegmentationNeedsTheRightSa) {
  EXPECT_EQ(Run(ZaroTestIpSecTso), NAL_SUCCESS);
  ModelA().faults().Set("security.wrong_transmit_sa");
  EXPECT_EQ(Run(ZaroTestIpSecTso), ZARO_PACKET_FAILED_VALIDATION);
}

// A Macshield frame on the wire: tagged and encrypted from A; B, set up
// with A's channel identifier and key, checks it and stores the original.
TEST_F(IpSecWireTest, MacshieldAcrossTheCable) {
  NAL_ADAPTER_HANDLE a = HandleA();
  NAL_ADAPTER_HANDLE b = B()->AdapterHandle;
  for (ADAPTER_NODE* n : {A(), B()}) {
    ZARO_TXRX_PARAMETERS p = Traffic(1);
    _ZaroStartAdapterForTest(n, &p, nullptr, 1);
    NalSetTxDescriptorType(n->AdapterHandle, 1);
    NalSetRxDescriptorType(n->AdapterHandle, 1);
    NalSetTransmitUnit(n->AdapterHandle, TRUE);
    NalSetReceiveUnit(n->AdapterHandle, TRUE);
  }
  NAL_MACSHIELD_CONFIG config;
  ASSERT_EQ(NalGetAdapterRecord(a, reinterpret_cast<u8*>(&config)), NAL_SUCCESS);
  ASSERT_EQ(NalSetAdapterRecord(b, reinterpret_cast<u8*>(&config)), NAL_SUCCESS);
  ASSERT_EQ(NalSetOffloadMode(a, 0x4000), NAL_SUCCESS);
  ASSERT_EQ(NalSetOffloadMode(b, 0x4000), NAL_SUCCESS);

  std::vector<u8> seen;
  ModelA().dma().SetWireTap(
      [&seen](std::span<const uint8_t> f) { seen.assign(f.begin(), f.end()); });
  std::vector<u8> frame(200);
  std::memcpy(frame.data(), B()->MacAddress, 6);
  std::memcpy(frame.data() + 6, A()->MacAddress, 6);
  frame[12] = 0x88;
  frame[13] = 0xB5;
  for (size_t i = 14; i < frame.size(); i++) frame[i] = static_cast<u8>(i);
  u32 options = 1;
  ASSERT_EQ(
      NalTransmitDataAndConfirm(a, frame.data(), static_cast<u32>(frame.size()), 100, &options),
      NAL_SUCCESS);
  ModelA().dma().SetWireTap(nullptr);
  ASSERT_GT(seen.size(), frame.size());
  EXPECT_EQ(seen[12] << 8 | seen[13], sim::ambri::kMacshieldEtherType);
  EXPECT_EQ(std::search(seen.begin(), seen.end(), frame.begin() + 14, frame.begin() + 40),
            seen.end())
      << "the payload is not sent in the clear";

  std::vector<u8> got(16384);
  u32 size = static_cast<u32>(got.size());
  u32 flags = 0;
  ASSERT_EQ(NalReceiveData(b, got.data(), &size, &flags), NAL_SUCCESS);
  got.resize(size);
  EXPECT_EQ(got, frame);
  EXPECT_EQ(flags & 0x7000, 0x1000u);
  NalSetOffloadMode(a, 0);
  NalSetOffloadMode(b, 0);
}

}  // namespace
}  // namespace ambriwire
