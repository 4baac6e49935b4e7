// The Ambri installer's slot choices and the supported-test list, on a
// simulated adapter of each model group.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "ambri_d_fixture.h"
#include "nal_shared_slots.h"
#include "zaro_slot_names.h"

namespace ambridiag {
namespace {

class InstallTest : public AmbriDiagTest, public testing::WithParamInterface<Group> {};

#define Z(Member) ZARO_SLOT(Member)
using zarotest::SlotName;

// The tests each group's set offers, opened without transmit and receive:
// a row's slots are filled for the groups it names (none: every group),
// every other slot stays empty (the cable tests need the media, which is
// unknown until the traffic set-up).
struct OfferRow {
  std::vector<std::string> groups;
  std::vector<u32> slots;
};
const std::vector<OfferRow>& OfferRows() {
  static const std::vector<OfferRow> rows = {
      {{},
       naltest::JoinSlots({zarotest::EveryModelSlots(),
                           {Z(ZaroFuncSetupExternalLoopback),
                            Z(ZaroFuncTestPhyLoopback),
                            Z(ZaroFuncTestFirmwareInterface),
                            Z(ZaroFuncTestRvx),
                            Z(ZaroFuncGetRvxStatus),
                            Z(ZaroFuncTestMacshield),
                            Z(ZaroFuncTestIpSec),
                            Z(ZaroFuncTestIpSecTso),
                            Z(ZaroFuncTestBcnRxFilters),
                            Z(ZaroFuncTestBcnTx),
                            Z(ZaroFuncTestTimesync)}})},
      {{"AmbriA", "AmbriB", "AmbriD", "AmbriG", "AmbriI", "AmbriK", "AmbriL", "AmbriN", "AmbriO",
        "AmbriY", "AmbriZ", "AmbriAA"},
       {Z(ZaroFuncTestQuepart)}},
      {{"AmbriI", "AmbriK", "AmbriL", "AmbriN", "AmbriO", "AmbriY", "AmbriZ", "AmbriAA", "AmbriAD",
        "AmbriAF"},
       {Z(ZaroFuncTestVlan)}},
      {{"AmbriO", "AmbriY", "AmbriZ", "AmbriAA", "AmbriAD", "AmbriAF"},
       {Z(ZaroFuncTestAdditional)}},
      {{"AmbriAA", "AmbriAD", "AmbriAF"},
       {Z(ZaroFuncCheckSctpCrc), Z(ZaroFuncTestWakeUpFilters), Z(ZaroFuncTestSctpTxCrc),
        Z(ZaroFuncTestSctpRxCrc), Z(ZaroFuncTestRss)}},
      {{"AmbriAA"}, {Z(ZaroFuncSetupTupleFilters), Z(ZaroFuncTestTupleFilters)}},
      {{"AmbriAD"}, {Z(ZaroFuncTestFlashSecurity)}},
      {{"AmbriAD", "AmbriAF"},
       {Z(ZaroFuncTestEee), Z(ZaroFuncTestShadowRam), Z(ZaroFuncTestDmac), Z(ZaroFuncTestQav)}},
  };
  return rows;
}

#undef Z

TEST_P(InstallTest, OffersTheGroupsTests) {
  const Group g = GetParam();
  OpenNode(g.type);
  ASSERT_EQ(NalGetMacType(handle()), g.nal);
  std::vector<bool> offered(ZARO_FAMILY_TEST_SLOTS, false);
  for (const OfferRow& row : OfferRows()) {
    if (!row.groups.empty() &&
        std::find(row.groups.begin(), row.groups.end(), g.name) == row.groups.end()) {
      continue;
    }
    for (const u32 slot : row.slots) offered[slot] = true;
  }
  void* const* table = reinterpret_cast<void* const*>(&slots());
  for (u32 slot = 0; slot < ZARO_FAMILY_TEST_SLOTS; ++slot) {
    EXPECT_EQ(table[slot] != nullptr, offered[slot]) << SlotName(slot);
  }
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

// The external loopback runs the group's speeds: AmbriAF's adds 2500 Mb/s,
// so a count for that speed alone starts a pass there (the link set-up
// writes the adapter, the stop then ends it); the others take three counts
// and refuse one with none of them set, touching nothing.
TEST_P(InstallTest, ExternalLoopbackRunsTheGroupsSpeeds) {
  const Group g = GetParam();
  OpenNode(g.type);
  ASSERT_NE(slots().ZaroFuncTestExternalLoopback, nullptr);
  u32 counts[4] = {0, 0, 0, 1};
  char message[256] = {};
  ZARO_EVENT stop = ZARO_STOP_REQUESTED;
  model().function().SetTracing(true);
  (void)model().function().TakeTrace();
  const ZARO_STATUS status = slots().ZaroFuncTestExternalLoopback(node(), counts, message, &stop);
  bool wrote = false;
  for (const sim::AccessRecord& r : model().function().TakeTrace()) {
    wrote = wrote || r.kind == sim::AccessKind::kMmioWrite;
  }
  model().function().SetTracing(false);
  const bool af = std::string(g.name) == "AmbriAF";
  EXPECT_EQ(wrote, af);
  if (!af) {
    EXPECT_EQ(status, 1u);
  }
}

// The speed and same-packet slots hold the library's generic routines
// (their traffic runs are the library's tests).
TEST_P(InstallTest, GenericSlotsHoldTheLibrarysRoutines) {
  OpenNode(GetParam().type);
  EXPECT_EQ(slots().ZaroFuncTestSpeedTransmit, _ZaroGenericTestTransmitPackets);
  EXPECT_EQ(slots().ZaroFuncTestSpeedReceive, _ZaroGenericTestCountReceivedPackets);
  EXPECT_EQ(slots().ZaroFuncTestTransmitAndReceive, _ZaroGenericTestTransmitAndReceiveSamePacket);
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
