// The Dovra installer's table per model, init flags, PHY type and physical
// layer, the media class, and the supported-test list per model, media,
// PHY and device, on simulated boards opened through the library.
#include <algorithm>
#include <set>
#include <vector>

#include "dovra_d_fixture.h"
#include "zaro_slot_names.h"

namespace dovradiag {
namespace {

namespace ids = nalids::dovra;
using Positions = std::set<u32>;

#define Z(Member) ZARO_SLOT(Member)
using zarotest::SlotName;

Positions operator+(Positions a, const Positions& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// The slots every model gets.
const Positions kEveryModel =
    Positions(zarotest::EveryModelSlots().begin(), zarotest::EveryModelSlots().end()) +
    Positions{Z(ZaroFuncCustomBlastTransmit),
              Z(ZaroFuncCheckSctpCrc),
              Z(ZaroFuncTestCustomBlast),
              Z(ZaroFuncTestVlan),
              Z(ZaroFuncTestQuepart),
              Z(ZaroFuncTestRxQueues),
              Z(ZaroFuncTestFanFailureAlarm),
              Z(ZaroFuncTestMemoryShorts)};
const Positions kNfs = {Z(ZaroFuncTestNfs)};
const Positions kFromDovraB = {
    Z(ZaroFuncTestMacshield),     Z(ZaroFuncTestIpSec),      Z(ZaroFuncTestIpSecTso),
    Z(ZaroFuncTestBcnRxFilters),  Z(ZaroFuncTestIov),        Z(ZaroFuncTestTimesync),
    Z(ZaroFuncTestWakeUpFilters), Z(ZaroFuncTestSctpTxCrc),  Z(ZaroFuncTestSctpRxCrc),
    Z(ZaroFuncTestRsc),           Z(ZaroFuncTestFcoeTxCrc),  Z(ZaroFuncTestRss),
    Z(ZaroFuncTestFcoe),          Z(ZaroFuncTestStreamsort), Z(ZaroFuncTestMemoryEcc)};
const Positions kTupleFilters = {Z(ZaroFuncSetupTupleFilters), Z(ZaroFuncTestTupleFilters)};
const Positions kBcnTag = {Z(ZaroFuncTestBcnTx)};
const Positions kShadowRam = {Z(ZaroFuncTestShadowRam)};
const Positions kFromDovraD = {Z(ZaroFuncTestNvgreFiltering), Z(ZaroFuncTestNvgreOffload),
                               Z(ZaroFuncTestVxlanFiltering), Z(ZaroFuncTestVxlanOffload),
                               Z(ZaroFuncTestDmac),           Z(ZaroFuncSetCloudFilters),
                               Z(ZaroFuncTestFlashSecurity)};
const Positions kNvmAutoload = {Z(ZaroFuncTestNvmAutoload)};
const Positions kTimeSync = {Z(ZaroFuncTestTimesyncMaster), Z(ZaroFuncTestTimesyncSlave)};
const Positions kPhyBranch = {Z(ZaroFuncTestPhyLoopback), Z(ZaroFuncGetCableQuality),
                              Z(ZaroFuncTestFamilyHardware)};

struct InstallCase {
  const char* name;
  u16 device_id;
  const char* phy;  // model parameter, or null for the board's own
  u32 init_flags;
  Positions expected;  // with every routine of the set linked
  size_t count;        // of expected (the edge cases' totals)
};

void PrintTo(const InstallCase& c, std::ostream* os) {
  *os << c.name;
}

const InstallCase kInstallCases[] = {
    {"DovraA_NoTxRx", ids::kACopper, nullptr, 0, kEveryModel + kNfs, 50},
    {"DovraB_NoTxRx", ids::kBBackplane[0], nullptr, 0,
     kEveryModel + kNfs + kFromDovraB + kTupleFilters + kBcnTag + kTimeSync, 70},
    {"DovraC_NoTxRx", ids::kCCopper[0], nullptr, 0,
     kEveryModel + kNfs + kFromDovraB + kTupleFilters + kBcnTag + kShadowRam + kTimeSync, 71},
    {"DovraD_NoTxRx", ids::kDBackplane, nullptr, 0,
     kEveryModel + kFromDovraB + kBcnTag + kShadowRam + kFromDovraD + kTimeSync, 75},
    // PHY type 7 opened with transmit and receive: both time-sync slots
    // and the PHY-type branch.
    {"DovraE_ExtT_TxRx", ids::kE10GT, "ext-t", kTxRx,
     kEveryModel + kFromDovraB + kBcnTag + kShadowRam + kFromDovraD + kNvmAutoload + kTimeSync +
         kPhyBranch,
     79},
    {"DovraF_NoTxRx", ids::kFKr, nullptr, 0,
     kEveryModel + kFromDovraB + kShadowRam + kFromDovraD + kTimeSync, 74},
    // DovraC's PHY is identified for the branch (the open leaves it
    // unknown): PHY type 3 gets the PHY loopback the list offers.
    {"DovraC_TxRx", ids::kCCopper[0], nullptr, kTxRx,
     kEveryModel + kNfs + kFromDovraB + kTupleFilters + kBcnTag + kShadowRam + kTimeSync +
         kPhyBranch,
     74},
    // An FPGA-platform board gets none of the PHY-type branch.
    {"DovraC_Fpga_TxRx", ids::kCEmu, nullptr, kTxRx,
     kEveryModel + kNfs + kFromDovraB + kTupleFilters + kBcnTag + kShadowRam + kTimeSync, 71},
    // Without bit 31 a TN PHY board gets no PHY-side slot either.
    {"DovraB_Tn_NoTxRx", ids::kBTn, nullptr, 0,
     kEveryModel + kNfs + kFromDovraB + kTupleFilters + kBcnTag + kTimeSync, 70},
    // The 1 GbE PHYs (types 8 and 28): PHY loopback and overheating, no
    // cable quality.
    {"DovraE_1GT_TxRx", ids::kE1GT, nullptr, kTxRx,
     kEveryModel + kFromDovraB + kBcnTag + kShadowRam + kFromDovraD + kNvmAutoload + kTimeSync +
         Positions{Z(ZaroFuncTestPhyLoopback), Z(ZaroFuncTestFamilyHardware)},
     78},
    {"DovraF_FwPhy_TxRx", ids::kF1GT, nullptr, kTxRx,
     kEveryModel + kFromDovraB + kShadowRam + kFromDovraD + kTimeSync +
         Positions{Z(ZaroFuncTestPhyLoopback), Z(ZaroFuncTestFamilyHardware)},
     76},
    // A serial link (KR in the physical-layer mask): cable quality only.
    {"DovraE_Kr_TxRx", ids::kEKr, nullptr, kTxRx,
     kEveryModel + kFromDovraB + kBcnTag + kShadowRam + kFromDovraD + kNvmAutoload + kTimeSync +
         Positions{Z(ZaroFuncGetCableQuality)},
     77},
    // DovraA's backplane board: neither a branch PHY nor a serial layer.
    {"DovraA_Backplane_TxRx", ids::kABackplane[0], nullptr, kTxRx, kEveryModel + kNfs, 50},
};

#undef Z

class DovraInstallTest : public DovraDiagTest, public testing::WithParamInterface<InstallCase> {};

TEST_P(DovraInstallTest, FillsTheSlotsOfTheModel) {
  const InstallCase& c = GetParam();
  ASSERT_EQ(c.expected.size(), c.count);
  nlohmann::json params = nlohmann::json::object();
  if (c.phy != nullptr) params["phy"] = c.phy;
  OpenDevice(c.device_id, params, c.init_flags);
  void* const* table = reinterpret_cast<void* const*>(&slots());
  for (u32 position = 0; position < ZARO_FAMILY_TEST_SLOTS; ++position) {
    const bool expected = c.expected.count(position) != 0;
    EXPECT_EQ(table[position] != nullptr, expected) << SlotName(position);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DovraInstallTest, testing::ValuesIn(kInstallCases),
                         [](const testing::TestParamInfo<InstallCase>& info) {
                           return std::string(info.param.name);
                         });

// The routine stored where a slot's routine depends on the model.
class DovraInstallModelTest : public DovraDiagTest, public testing::WithParamInterface<Model> {};

TEST_P(DovraInstallModelTest, ChoosesTheRoutinesOfTheModel) {
  const Model& m = GetParam();
  OpenDevice(m.device_id);
  const ZARO_FAMILY_TESTS& t = slots();
  EXPECT_EQ(t.ZaroFuncTestAdapterRegisters, m.mac == NAL_DOVRAA ? &_ZaroDovraTestAdapterRegistersA
                                            : m.mac == NAL_DOVRAB
                                                ? &_ZaroDovraTestAdapterRegistersB
                                                : &_ZaroDovraTestAdapterRegistersC);
  if (m.mac == NAL_DOVRAA) {
    EXPECT_EQ(t.ZaroFuncTestDce, &_ZaroGenericTestDce);
    EXPECT_EQ(t.ZaroFuncTestRxQueues, &_ZaroDovraTestMultipleRxQueuesA);
    EXPECT_EQ(t.ZaroFuncTestTimesync, nullptr);
  } else {
    EXPECT_EQ(t.ZaroFuncTestDce, &_ZaroDovraTestDceArbiter);
    EXPECT_EQ(t.ZaroFuncTestRxQueues, &_ZaroDovraTestMultipleRxQueues);
    EXPECT_EQ(t.ZaroFuncTestTimesync,
              m.mac >= NAL_DOVRAD ? &_ZaroDovraTestTimesync : &_ZaroGenericTestTimesyncSupport);
  }
  EXPECT_EQ(t.ZaroFuncTestBcnTx,
            m.mac == NAL_DOVRAA || m.mac == NAL_DOVRAF ? nullptr : &_ZaroGenericTestBcnTx);
  // The family's names for the slots of other roles.
  EXPECT_EQ(t.ZaroFuncOpenHook, &_ZaroDovraInitializeMediaClass);
  EXPECT_EQ(t.ZaroFuncGetStatisticsSummary, &_ZaroDovraGetHardwareStatistics);
  EXPECT_EQ(t.ZaroFuncGetGeneralStatistics, &_ZaroDovraGetStatisticsSummary);
  EXPECT_EQ(t.ZaroFuncGetTransmittedByteCount, &_ZaroDovraGetFirstRateCounter);
  EXPECT_EQ(t.ZaroFuncGetReceivedByteCount, &_ZaroDovraGetSecondRateCounter);
  EXPECT_EQ(t.ZaroFuncTestMemoryShorts, &_ZaroDovraTestFifoShorts);
  EXPECT_EQ(t.ZaroFuncTestSpeedTransmit, &_ZaroGenericTestTransmitPackets);
  EXPECT_EQ(t.ZaroFuncTestSpeedReceive, &_ZaroGenericTestCountReceivedPackets);
  // Opened without transmit and receive: the transceiver media class.
  EXPECT_EQ(node()->LoopbackMode, ZARO_DOVRA_MEDIA_CLASS_TRANSCEIVER);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraInstallModelTest, testing::ValuesIn(kModels), ModelName);

// The PHY-type branch: the cable-quality routine by PHY type or serial
// link, and the PHY loopback for the branch's PHY types only; an FPGA
// platform gets no branch.
TEST_F(DovraDiagTest, PhyTypeBranchChoosesCableQualityAndPhyLoopback) {
  const struct {
    u16 device_id;
    const char* params;  // model parameters
    ZaroFuncGetCableQuality_FUNC cable_quality;
    bool phy_loopback;
  } kCases[] = {
      {ids::kBTn, "{}", &_ZaroDovraGetCableQuality, true},
      {ids::kBCopper, "{}", &_ZaroDovraGetCableQualityAq, true},
      {ids::kE10GT, R"({"phy": "ext-t"})", &_ZaroDovraGetCableQualityAq, true},
      {ids::kE1GT, "{}", nullptr, true},
      {ids::kF1GT, "{}", nullptr, true},
      {ids::kEKr, "{}", &_ZaroDovraGetCableQualitySerialLink, false},
      // Passive and active direct-attach cables are serial links too.
      {ids::kESfp, R"({"module": "passive"})", &_ZaroDovraGetCableQualitySerialLink, false},
      {ids::kESfp, R"({"module": "active"})", &_ZaroDovraGetCableQualitySerialLink, false},
      {ids::kBBackplane[0], "{}", nullptr, false},
      // The emulation board with an SR module (a serial link elsewhere).
      {ids::kBEmu, R"({"module": "sr"})", nullptr, false},
  };
  for (const auto& c : kCases) {
    OpenDevice(c.device_id, nlohmann::json::parse(c.params), kTxRx);
    EXPECT_EQ(slots().ZaroFuncGetCableQuality, c.cable_quality)
        << std::hex << c.device_id << " " << c.params;
    EXPECT_EQ(slots().ZaroFuncTestPhyLoopback != nullptr, c.phy_loopback)
        << std::hex << c.device_id;
    CloseNode();
  }
}

// The media class of a node opened for traffic: PHY side where the PHY
// loopback test is listed, MAC side otherwise and on DovraC and later.
TEST_F(DovraDiagTest, MediaClassOfANodeOpenedForTraffic) {
  const struct {
    u16 device_id;
    u32 media_class;
  } kCases[] = {
      {ids::kBTn, ZARO_DOVRA_MEDIA_CLASS_PHY},
      {ids::kACopper, ZARO_DOVRA_MEDIA_CLASS_PHY},
      {ids::kBBackplane[0], ZARO_DOVRA_MEDIA_CLASS_MAC},
      {ids::kCCopper[0], ZARO_DOVRA_MEDIA_CLASS_MAC},
      {ids::kDCopper[0], ZARO_DOVRA_MEDIA_CLASS_MAC},
  };
  for (const auto& c : kCases) {
    OpenDevice(c.device_id, {}, kTxRx);
    EXPECT_EQ(node()->LoopbackMode, c.media_class) << std::hex << c.device_id;
    CloseNode();
  }
}

// ---- The supported-test list ----

std::vector<u32> List(ADAPTER_NODE* node) {
  std::vector<u32> ids(100);
  u32 count = static_cast<u32>(ids.size());
  EXPECT_EQ(_ZaroDovraGetSupportedTests(node, &count, ids.data()), NAL_SUCCESS);
  ids.resize(count);
  return ids;
}

bool Has(const std::vector<u32>& list, u32 id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

TEST_F(DovraDiagTest, SupportedListOfTheDovraBBackplaneBoard) {
  OpenDevice(ids::kBBackplane[0]);
  EXPECT_EQ(List(node()),
            (std::vector<u32>{1,  3,  4,  12, 5,  2,  11, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                              31, 44, 32, 33, 34, 36, 37, 39, 28, 29, 27, 41, 40, 45, 46, 30}));
}

struct ListCase {
  const char* name;
  u16 device_id;
  std::vector<u32> present;
  std::vector<u32> absent;
};

void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

const ListCase kListCases[] = {
    // No FIFO test on DovraA; NFS below DovraD.
    {"DovraA", ids::kACopper, {1, 3, 4, 24, 6}, {2, 32, 33, 49, 50}},
    // Fiber whose layers are not exactly 10GBase-T or 1000Base-T: external.
    {"DovraB_Fiber", ids::kBFiber[0], {8, 2, 32, 34, 28}, {6, 49}},
    // Copper: PHY loopback; the FPGA board does not get it.
    {"DovraC_Copper", ids::kCCopper[0], {8, 6, 49, 24, 32}, {50, 64}},
    {"DovraC_Fpga", ids::kCEmu, {8, 49}, {6}},
    {"DovraD", ids::kDBackplane, {8, 50, 55, 57, 58, 59, 60, 28}, {24, 32, 64}},
    // DovraE: the NVM autoload test; no IPSec or Macshield; PHY type 4
    // lists the PHY loopback.
    {"DovraE_Kr", ids::kEKr, {64, 6, 30, 34}, {28, 29, 27, 8}},
    // The outside-PHY board does not list time sync.
    {"DovraE_OutsidePhy", ids::kE10GT, {64}, {30}},
    // DovraF: no BCN tag; PHY type 4 does not list PHY loopback there; the
    // 1 GbE boards do.
    {"DovraF_Kr", ids::kFKr, {30, 33}, {34, 6, 64}},
    {"DovraF_1G", ids::kFSgmii, {6, 30}, {34}},
};

class DovraSupportedListTest : public DovraDiagTest,
                               public testing::WithParamInterface<ListCase> {};

TEST_P(DovraSupportedListTest, ListsTheTestsOfTheBoard) {
  OpenDevice(GetParam().device_id);
  const std::vector<u32> list = List(node());
  for (u32 id : GetParam().present) EXPECT_TRUE(Has(list, id)) << "test " << id;
  for (u32 id : GetParam().absent) EXPECT_FALSE(Has(list, id)) << "test " << id;
}

INSTANTIATE_TEST_SUITE_P(Boards, DovraSupportedListTest, testing::ValuesIn(kListCases),
                         [](const testing::TestParamInfo<ListCase>& info) {
                           return std::string(info.param.name);
                         });

// Manageability blocking PHY resets leaves only the EEPROM and register
// tests.
TEST_F(DovraDiagTest, PhyResetsBlockedListOnlyEepromAndRegisters) {
  for (const Model& m : kModels) {
    if (m.mac == NAL_DOVRAA) continue;  // no manageability block there
    OpenDevice(m.device_id, {}, NAL_DOVRA_INIT_PHY_RESET_BLOCK_CHECK);
    regs().Poke(0x42D0, 1);
    EXPECT_EQ(List(node()), (std::vector<u32>{1, 3})) << m.name;
    CloseNode();
  }
}

TEST_F(DovraDiagTest, SmallArrayTakesTheFirstIdsAndTheFullCount) {
  OpenDevice(ids::kEKr);
  const std::vector<u32> full = List(node());
  u32 ids[2] = {};
  u32 count = 2;
  EXPECT_EQ(_ZaroDovraGetSupportedTests(node(), &count, ids), ZARO_DOVRA_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, full.size());
  EXPECT_EQ(ids[0], full[0]);
  EXPECT_EQ(ids[1], full[1]);
  // Through the library, as the agent asks.
  u32 library_ids[80] = {};
  u32 library_count = 80;
  EXPECT_EQ(ZaroGetSupportedTests(node(), &library_count, library_ids), NAL_SUCCESS);
  EXPECT_EQ(std::vector<u32>(library_ids, library_ids + library_count), full);
}

}  // namespace
}  // namespace dovradiag

namespace dovradiag {
namespace {

// The default machine's Dovra board, opened as the agent opens it (the
// PHY-reset check included), lists the six hardware tests.
TEST_F(DovraDiagTest, DefaultMachineBoardListsTheHardwareTests) {
  const nlohmann::json board = DefaultBoardParams();
  OpenDevice(static_cast<u16>(std::stoul(board.at("device_id").get<std::string>(), nullptr, 16)),
             board, kTxRx | NAL_DOVRA_INIT_PHY_RESET_BLOCK_CHECK);
  EXPECT_GE(NalGetMacType(handle()), NAL_DOVRAB);
  const std::vector<u32> list = List(node());
  for (u32 id : {1u, 2u, 3u, 4u, 17u, 18u}) EXPECT_TRUE(Has(list, id)) << "test " << id;
}

}  // namespace
}  // namespace dovradiag
