// The Ambri installer's slot choices and the supported-test list, on a
// simulated adapter of each model group.
#include <algorithm>
#include <vector>

#include "ambri_d_fixture.h"

namespace ambridiag {
namespace {

class InstallTest : public AmbriDiagTest, public testing::WithParamInterface<Group> {};

TEST_P(InstallTest, SlotsFollowTheMacType) {
  const Group g = GetParam();
  OpenNode(g.type);
  ASSERT_EQ(NalGetMacType(handle()), g.nal);
  const ZARO_FAMILY_TESTS& t = slots();
  const u32 m = g.nal;

  EXPECT_EQ(t.ZaroFuncTestAdapterRegisters,
            m >= 61 ? _ZaroAmbriYTestRegisters : _ZaroAmbriTestRegisters);
  EXPECT_EQ(t.ZaroFuncTestAdapterInterrupt, _ZaroAmbriTestInterrupt);
  EXPECT_EQ(t.ZaroFuncTestMsixInterrupts, _ZaroAmbriTestMsix);
  EXPECT_EQ(t.ZaroFuncTestEeprom, m == 69 ? nullptr : _ZaroAmbriTestEeprom);
  EXPECT_EQ(t.ZaroFuncGetSupportedTests, _ZaroAmbriGetSupportedTests);
  EXPECT_EQ(t.ZaroFuncPreconfiguredLoopbackTest, _ZaroAmbriPreconfiguredLoopback);
  EXPECT_EQ(t.ZaroFuncPreconfiguredExtendedLoopbackTest, _ZaroAmbriPreconfiguredExtendedLoopback);
  EXPECT_EQ(t.ZaroFuncTestMacLoopback, m == 6 ? nullptr : _ZaroAmbriTestMacLoopback);
  EXPECT_EQ(t.ZaroFuncTestPhyLoopback, _ZaroAmbriTestPhyLoopback);
  EXPECT_EQ(t.ZaroFuncTestExternalLoopback,
            m == 70 ? _ZaroAmbriAFTestExternalLoopback : _ZaroAmbriTestExternalLoopback);
  EXPECT_EQ(t.ZaroFuncCheckSctpCrc, m >= 64 ? _ZaroAmbriTestSctpCrc : nullptr);
  EXPECT_EQ(t.ZaroFuncSetupTupleFilters,
            (m == 64 || m == 65) ? _ZaroAmbriSetupFiveTupleFilter : nullptr);
  EXPECT_EQ(t.ZaroFuncTestAdditional, m >= 50 ? _ZaroAmbriTestAddressFilters : nullptr);
  EXPECT_EQ(t.ZaroFuncTestSpeedTransmit, _ZaroGenericTestTransmitPackets);
  EXPECT_EQ(t.ZaroFuncTestSpeedReceive, _ZaroGenericTestCountReceivedPackets);
  EXPECT_EQ(t.ZaroFuncTestTransmitAndReceive, _ZaroGenericTestTransmitAndReceiveSamePacket);
  EXPECT_NE(t.ZaroFuncTestContinuousCompare, nullptr);
  EXPECT_EQ(t.ZaroFuncTestOverheatingAlarm,
            (m == 65 || m == 67) ? _ZaroAmbriTestOverheatingAlarms : nullptr);
  const bool ad = m == 68 || m == 70;
  EXPECT_EQ(t.ZaroFuncTestShadowRam, ad ? _ZaroAmbriADTestShadowRam : nullptr);
  EXPECT_EQ(t.ZaroFuncTestDmac, ad ? _ZaroAmbriADTestDmac : nullptr);
  EXPECT_EQ(t.ZaroFuncTestQav, ad ? _ZaroAmbriADQavTestsEngine : nullptr);
  EXPECT_EQ(t.ZaroFuncTestFlashSecurity, m == 68 ? ZaroGenericTestFlashSecurity : nullptr);
  // Opened without transmit and receive the media is unknown: the
  // transceiver loopback slot is filled, the cable slots stay empty.
  EXPECT_NE(t.ZaroFuncTestTcvrLoopback, nullptr);
  EXPECT_EQ(t.ZaroFuncGetCableQuality, nullptr);
  EXPECT_EQ(t.ZaroFuncTestTdr, nullptr);
}

TEST_P(InstallTest, SupportedTestsListTheInstalledTests) {
  const Group g = GetParam();
  OpenNode(g.type);
  const u32 m = g.nal;
  u32 ids[ZARO_MAX_TEST_IDS] = {};
  u32 count = ZARO_MAX_TEST_IDS;
  ASSERT_EQ(_ZaroAmbriGetSupportedTests(node(), &count, ids), NAL_SUCCESS);
  std::vector<u32> list(ids, ids + count);
  auto has = [&](u32 id) { return std::find(list.begin(), list.end(), id) != list.end(); };
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0], 3u);
  EXPECT_EQ(has(1), m != 69);
  const bool msix = m == 31 || m == 61 || m == 62 || (m >= 64 && m <= 70 && m != 66);
  if (NalCheckIfPhyResetIsBlocked(handle()) != TRUE) {
    EXPECT_EQ(has(44), msix);
    EXPECT_EQ(has(2), m != 64 && m != 65 && m != 67);
    EXPECT_EQ(has(51), m == 68 || m == 70);
    EXPECT_EQ(has(49), m == 68);
    EXPECT_EQ(has(19), m >= 20);
    EXPECT_FALSE(m >= 6 && m <= 8 && has(5));
    EXPECT_EQ(has(23), m >= 61 && m <= 67);
    EXPECT_EQ(has(34) && has(36), m == 62);
    EXPECT_EQ(has(33) && has(40) && has(46), m >= 64);
    const bool copper = NalGetMediaType(handle()) == 0;
    EXPECT_EQ(has(8) && has(13), copper && m >= 7);
    const bool copper_mode = NalGetLinkMode(handle()) == NalMakeLinkModeCode(2, "Copper");
    EXPECT_EQ(has(48), m >= 65 && m != 67 && copper_mode);
  }
  // Every listed hardware test has its routine.
  if (has(1)) {
    EXPECT_NE(slots().ZaroFuncTestEeprom, nullptr);
  }
  if (has(50)) {
    EXPECT_NE(slots().ZaroFuncTestDmac, nullptr);
  }

  // A short array keeps what fits and reports how many were wanted.
  u32 small[4] = {};
  u32 capacity = 4;
  if (count > 4) {
    EXPECT_EQ(_ZaroAmbriGetSupportedTests(node(), &capacity, small), NAL_NOT_ENOUGH_SPACE);
    EXPECT_EQ(capacity, count);
    EXPECT_TRUE(std::equal(small, small + 4, ids));
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, InstallTest, testing::ValuesIn(kGroups), GroupName);

TEST_P(InstallTest, DefaultLinkSettingsAdvertiseTheMacTypesSpeeds) {
  OpenNode(GetParam().type);
  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  ASSERT_EQ(_ZaroAmbriGetDefaultLinkSettings(node(), &settings), NAL_SUCCESS);
  EXPECT_EQ(settings.AutoNegEnabled, TRUE);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, GetParam().nal == 70 ? 0xAFu : 0x2Fu);
  EXPECT_EQ(settings.AutoNegAdvertisedFlowControl, 1u);
  EXPECT_EQ(settings.LoopbackMode, 0u);
}

class LinkRoutinesTest : public AmbriDiagTest {};

TEST_F(LinkRoutinesTest, LoopbackSpeedRefusesUnsupportedSpeedsWithoutTouchingTheAdapter) {
  OpenNode(ambr_AmbriZ);
  const u32 ctrl = regs().Peek(sim::ambri::kCtrl);
  EXPECT_EQ(_ZaroAmbriSetLoopbackSpeed(node(), 2500), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_ZaroAmbriSetLoopbackSpeed(node(), 0), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(regs().Peek(sim::ambri::kCtrl), ctrl);
}

TEST_F(LinkRoutinesTest, StatisticsBufferAndSummary) {
  OpenNode(ambr_AmbriZ);
  ASSERT_NE(ZaroGetAdapterStatisticsBuffer(node()), nullptr);
  u32 summary[14];
  std::fill(std::begin(summary), std::end(summary), 0xFFFFFFFFu);
  EXPECT_EQ(_ZaroAmbriGetStatisticsSummary(node(), summary), NAL_SUCCESS);
  EXPECT_EQ(_ZaroAmbriGetStatisticsSummary(nullptr, summary), 1u);
  EXPECT_EQ(_ZaroAmbriGetStatisticsSummary(node(), nullptr), 1u);
}

}  // namespace
}  // namespace ambridiag
