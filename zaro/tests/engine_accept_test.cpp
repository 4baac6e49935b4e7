// Frame acceptance, the data compares and data CRC, verification and the
// counters, the send and the receive poll, and the per-frame helpers (VLAN
// tag, IPsec SA, link reset).
#include "engine_fixture.h"

namespace enginetest {
namespace {

class EngineAcceptTest : public EngineTest {
 protected:
  std::vector<u8> FrameTo(const u8* Destination, const u8* Source = kOtherMac) {
    std::vector<u8> f(64, 0);
    memcpy(f.data(), Destination, 6);
    memcpy(f.data() + 6, Source, 6);
    return f;
  }
  bool Accepts(std::vector<u8> Frame, u32 Queue = 0) {
    return _ZaroIsPacketForThisAdapter(node(), Frame.data(), &params_, Queue) == TRUE;
  }
};

TEST_F(EngineAcceptTest, DestinationRules) {
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(Accepts(FrameTo(kNodeMac)));
  EXPECT_FALSE(Accepts(FrameTo(kOtherMac)));
  EXPECT_FALSE(Accepts(FrameTo(broadcast)));
  params_.AcceptBroadcastPackets = 1;
  EXPECT_TRUE(Accepts(FrameTo(broadcast)));
  EXPECT_FALSE(Accepts(FrameTo(kOtherMac)));
  // Otherwise the adapter's receive-address table decides.
  params_.AcceptBroadcastPackets = 0;
  loop_.receive_addresses.insert(std::vector<u8>(broadcast, broadcast + 6));
  EXPECT_TRUE(Accepts(FrameTo(broadcast)));
}

TEST_F(EngineAcceptTest, PerQueueRecordAcceptsOnItsQueueOnly) {
  ZARO_VF_MAC_RECORD records[2] = {};
  memcpy(records[1].MacAddress, kOtherMac, 6);
  node()->VfMacRecords = records;
  EXPECT_TRUE(Accepts(FrameTo(kOtherMac), 1));
  EXPECT_FALSE(Accepts(FrameTo(kOtherMac), 0));
  node()->VfMacRecords = nullptr;
}

TEST_F(EngineAcceptTest, ExpectedSourceRestriction) {
  const u8 peer[6] = {0x02, 0, 0, 0, 0, 0x42};
  params_.RestrictToExpectedSource = 1;
  // An all-zero expected source accepts any source.
  EXPECT_TRUE(Accepts(FrameTo(kNodeMac, kOtherMac)));
  memcpy(params_.ExpectedSourceAddress, peer, 6);
  EXPECT_FALSE(Accepts(FrameTo(kNodeMac, kOtherMac)));
  EXPECT_TRUE(Accepts(FrameTo(kNodeMac, peer)));
}

TEST_F(EngineAcceptTest, CompareFromByte44WithPercentage) {
  std::vector<u8> sent(200), got(200);
  for (u32 i = 0; i < 200; i++) sent[i] = got[i] = static_cast<u8>(i);
  got[10] ^= 1;  // below 44: never compared
  EXPECT_TRUE(_ZaroComparePacketData(node(), got.data(), 200, sent.data(), 200, 100));
  got[45] ^= 1;  // skipped at 50 percent
  EXPECT_TRUE(_ZaroComparePacketData(node(), got.data(), 200, sent.data(), 200, 50));
  got[46] ^= 1;
  EXPECT_FALSE(_ZaroComparePacketData(node(), got.data(), 200, sent.data(), 200, 50));
  const ZARO_BAD_PACKET_INFO& bad = node()->BadPacket;
  EXPECT_EQ(bad.Stored, 1);
  EXPECT_EQ(bad.FirstBadOffset, 46u);
  EXPECT_EQ(bad.ComparedLength, 200u);
  EXPECT_EQ(bad.ReceivedPacket[46], got[46]);
  EXPECT_EQ(bad.ExpectedPacket[46], sent[46]);
  EXPECT_EQ(stats().PacketsFailedValidation, 1u);
  EXPECT_EQ(stats().DataComparesPassed, 2u);
  // A shorter received frame is compared over its own length; a pass clears
  // the stored flag.
  EXPECT_TRUE(_ZaroComparePacketData(node(), got.data(), 45, sent.data(), 200, 0));
  EXPECT_EQ(bad.Stored, 0);
}

TEST_F(EngineAcceptTest, CompareVariants) {
  std::vector<u8> sent(100, 7), got(100, 7);
  got[0] = 8;
  EXPECT_TRUE(_ZaroComparePacketData(node(), got.data(), 100, sent.data(), 100, 100));
  EXPECT_FALSE(_ZaroComparePacketDataFromStart(node(), got.data(), 100, sent.data(), 100, 100));
  got[0] = 7;
  got[1] = 8;
  EXPECT_TRUE(_ZaroComparePacketDataFromStart(node(), got.data(), 100, sent.data(), 100, 50));
  EXPECT_FALSE(_ZaroComparePacketDataFromOffset(node(), got.data(), 100, sent.data(), 100, 1));
  EXPECT_TRUE(_ZaroComparePacketDataFromOffset(node(), got.data(), 100, sent.data(), 100, 2));
  EXPECT_TRUE(_ZaroComparePacketDataFromOffset(node(), got.data(), 100, sent.data(), 100, 500));
}

TEST_F(EngineAcceptTest, DataCrcAndVerification) {
  params_.CalculatePacketDataCrc = 1;
  params_.VerifyPacketDataCrc = 1;
  std::vector<u8> frame(ZARO_PACKET_BUFFER_SIZE);
  const u16 length = _ZaroBuildTestPacket(node(), &params_, mac(), 0, nullptr, frame.data());
  ASSERT_GT(length, 48);
  EXPECT_TRUE(_ZaroIsDiagnosticFrame(frame.data()));
  EXPECT_TRUE(_ZaroCheckPacketDataCrc(node(), params_.PacketFormat, frame.data(), length));
  EXPECT_EQ(stats().DataCrcMatches, 1u);
  std::vector<u8> copy = frame;
  copy[length - 1] ^= 1;
  EXPECT_FALSE(_ZaroCheckPacketDataCrc(node(), params_.PacketFormat, copy.data(), length));
  EXPECT_EQ(stats().DataCrcMismatches, 1u);
  // Formats below the diagnostic frame carry no data CRC.
  EXPECT_TRUE(_ZaroCheckPacketDataCrc(node(), 0xFF010000, copy.data(), length));

  EXPECT_TRUE(
      _ZaroVerifyReceivedPacket(node(), &params_, frame.data(), length, frame.data(), length));
  EXPECT_FALSE(_ZaroVerifyReceivedPacket(node(), &params_, copy.data(), length, nullptr, 0));
  EXPECT_FALSE(
      _ZaroVerifyReceivedPacket(node(), &params_, copy.data(), length, frame.data(), length));
  EXPECT_EQ(stats().PacketsReceived, 3u);
  EXPECT_EQ(stats().PacketsPassedVerification, 1u);
  EXPECT_EQ(stats().PacketsFailedVerification, 2u);
}

ZARO_STATUS g_hook_result = 0;
ZARO_STATUS CountHook(ADAPTER_NODE*, ZARO_TXRX_PARAMETERS*) {
  return g_hook_result;
}

TEST_F(EngineAcceptTest, TransmitCountAndItsFamilyHook) {
  EXPECT_EQ(_ZaroCountTransmittedPacket(node(), &params_), 0u);
  EXPECT_EQ(stats().PacketsTransmitted, 1u);
  params_.UseZaroHardwareStats = 1;
  node()->FamilyTests.ZaroFuncCountTransmittedPacket = CountHook;
  g_hook_result = 0xC86B1111;
  EXPECT_EQ(_ZaroCountTransmittedPacket(node(), &params_), 0xC86B1111u);
  EXPECT_EQ(stats().PacketsTransmitted, 1u);
  g_hook_result = NAL_NOT_IMPLEMENTED;  // the software count stays in charge
  ZARO_VF_MAC_RECORD records[2] = {};
  node()->VfMacRecords = records;
  EXPECT_EQ(_ZaroCountTransmittedPacket(node(), &params_), 0u);
  EXPECT_EQ(stats().PacketsTransmitted, 2u);
  EXPECT_EQ(records[0].PacketsTransmitted, 1u);
  node()->VfMacRecords = nullptr;
}

TEST_F(EngineAcceptTest, SendRoundsLengthsOnTheFirstRevisionOfOneModel) {
  std::vector<u8> frame(400, 1);
  struct Case {
    NAL_MAC_TYPE type;
    u8 revision;
    u32 length;
    size_t sent;
  };
  const Case cases[] = {{0x44, 0, 100, 128},
                        {0x44, 0, 300, 256},
                        {0x45, 0, 256, 256},
                        {0x44, 1, 100, 100},
                        {0x46, 0, 100, 100}};
  for (const Case& c : cases) {
    adapter_->MacType = c.type;
    node()->PciDevice.Bytes[8] = c.revision;
    loop_.sent.clear();
    EXPECT_EQ(_ZaroSendOnePacket(node(), &params_, 0, frame.data(), c.length, nullptr), 0u);
    ASSERT_EQ(loop_.sent.size(), 1u);
    EXPECT_EQ(loop_.sent[0].bytes.size(), c.sent) << c.type << " " << c.length;
    EXPECT_EQ(loop_.sent[0].options, 1u);
  }
  EXPECT_EQ(stats().PacketsTransmitted, 5u);
}

TEST_F(EngineAcceptTest, PollSkipsForeignFramesAndReportsWhatItFound) {
  std::vector<u8> buffer(ZARO_PACKET_BUFFER_SIZE);
  u32 size = ZARO_PACKET_BUFFER_SIZE;
  u32 descriptor = 0;
  // Empty queue.
  EXPECT_EQ(
      _ZaroPollForAndReceivePacket(node(), &params_, 0, buffer.data(), &size, &stop_, &descriptor),
      ZARO_PACKET_NOT_RECEIVED);
  // Only a foreign frame.
  loop_.rx[0].push_back({FrameTo(kOtherMac), 0});
  EXPECT_EQ(
      _ZaroPollForAndReceivePacket(node(), &params_, 0, buffer.data(), &size, &stop_, &descriptor),
      ZARO_PACKET_FAILED_VALIDATION);
  // A foreign frame in front of ours.
  loop_.rx[0].push_back({FrameTo(kOtherMac), 0});
  loop_.rx[0].push_back({FrameTo(kNodeMac), 0x1234});
  EXPECT_EQ(
      _ZaroPollForAndReceivePacket(node(), &params_, 0, buffer.data(), &size, &stop_, &descriptor),
      0u);
  EXPECT_EQ(size, 64u);
  EXPECT_EQ(descriptor, 0x1234u);
  EXPECT_EQ(stats().PacketsReceived, 1u);
}

TEST_F(EngineAcceptTest, NextVlanTag) {
  u32 options = 1;
  u32 id = 0;
  // Filtering with only id 100 enabled: every frame gets 100.
  params_.VlanFilteringEnabled = 1;
  loop_.enabled_vlans = {100};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(_ZaroGetNextTxVlanTag(node(), &params_, &options, &id), 0u);
    EXPECT_EQ(id, 100u);
    EXPECT_EQ(options, (100u << 16) | 0x5);
  }
  // No id enabled: 0 after a full scan.
  loop_.enabled_vlans.clear();
  EXPECT_EQ(_ZaroGetNextTxVlanTag(node(), &params_, &options, &id), 0u);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(options, 0x5u);
  // Stripping only: the ids advance and wrap.
  params_.VlanFilteringEnabled = 0;
  params_.VlanStrippingEnabled = 1;
  id = 4094;
  _ZaroGetNextTxVlanTag(node(), &params_, &options, &id);
  EXPECT_EQ(id, 4095u);
  _ZaroGetNextTxVlanTag(node(), &params_, &options, &id);
  EXPECT_EQ(id, 0u);
  // Neither: nothing changes.
  params_.VlanStrippingEnabled = 0;
  options = 1;
  _ZaroGetNextTxVlanTag(node(), &params_, &options, &id);
  EXPECT_EQ(options, 1u);
}

TEST_F(EngineAcceptTest, ReceivedVlanTagCheck) {
  loop_.enabled_vlans = {100};
  const u32 sent100 = (100u << 16) | 0x5;
  struct Case {
    u8 filtering, stripping;
    u32 id, descriptor, status, expected;
  };
  const Case cases[] = {
      {1, 1, 7, 0, ZARO_PACKET_NOT_RECEIVED, 0},                 // dropped as it should be
      {1, 1, 7, 0, 0, ZARO_VLAN_VALIDATION_FAILED},              // came although disabled
      {1, 1, 100, 100u << 16, 0, 0},                             // right tag
      {0, 1, 100, 0x65u << 16, 0, ZARO_VLAN_VALIDATION_FAILED},  // wrong tag
      {0, 0, 100, 0x65u << 16, 0, 0},                            // nothing to check
      {1, 0, 100, 0, ZARO_PACKET_NOT_RECEIVED, ZARO_PACKET_NOT_RECEIVED},
  };
  for (const Case& c : cases) {
    params_.VlanFilteringEnabled = c.filtering;
    params_.VlanStrippingEnabled = c.stripping;
    const u32 options = c.id == 100 ? sent100 : (c.id << 16) | 0x5;
    EXPECT_EQ(_ZaroCheckRxVlanTag(node(), &params_, options, c.descriptor, c.id, c.status),
              c.expected)
        << c.id << " " << std::hex << c.descriptor;
  }
}

u32 FourSas(NAL_ADAPTER_HANDLE) {
  return 4;
}

TEST_F(EngineAcceptTest, IpSecPicksTheSaAndTheFrameFormat) {
  NAL_IPSEC_SA sas[3] = {};
  adapter_->IpSecSaTable.Sa = sas;
  adapter_->IpSecSaTable.SaCount = 3;
  adapter_.slots().GetMaxIpSecSaCount = FourSas;
  loop_.used_sas = 3;
  params_.PacketFormat = 0xFF020001;
  // Without the adapter's IPsec offload nothing changes.
  params_.EnableOffloads = 0x8000;
  EXPECT_EQ(_ZaroSetIpSec(node(), &params_, 4), 0u);
  EXPECT_EQ(params_.PacketFormat, 0xFF020001u);
  adapter_->OffloadMode.Current = 0x8000;
  EXPECT_EQ(_ZaroSetIpSec(node(), &params_, 4), 0u);
  EXPECT_EQ(adapter_->IpSecSaTable.CurrentSa, 1);
  EXPECT_EQ(params_.PacketFormat, 0xFF210001u);
  adapter_->IpSecSaTable.Sa = nullptr;
}

NAL_LINK_SETTINGS g_reset_settings;
NAL_STATUS g_reset_result = 0;
NAL_STATUS RecordReset(NAL_ADAPTER_HANDLE, NAL_LINK_SETTINGS* Settings, NAL_LINK_STATE*) {
  g_reset_settings = *Settings;
  return g_reset_result;
}

TEST_F(EngineAcceptTest, LinkResetForFeatureTests) {
  adapter_.slots().ResetLink = RecordReset;
  EXPECT_EQ(_ZaroResetLinkForTest(node(), nullptr), NAL_NOT_IMPLEMENTED);
  node()->LoopbackMode = 2;
  g_reset_result = NAL_NO_LINK;  // counts as success
  EXPECT_EQ(_ZaroResetLinkForTest(node(), nullptr), 0u);
  EXPECT_EQ(g_reset_settings.LoopbackMode, 2u);
  EXPECT_EQ(g_reset_settings.ForcedSpeedDuplex, 0x8000u);
  NAL_LINK_SETTINGS given = {};
  given.LoopbackMode = 5;
  g_reset_result = 0xC86A1234;
  EXPECT_EQ(_ZaroResetLinkForTest(node(), &given), 0xC86A1234u);
  EXPECT_EQ(g_reset_settings.LoopbackMode, 5u);
}

}  // namespace
}  // namespace enginetest
