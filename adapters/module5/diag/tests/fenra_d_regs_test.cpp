// The Fenra EEPROM test and the register test's three stages on the Fenra
// model: healthy boards pass; a damaged NVM, a stuck register bit (through
// the BAR and through the firmware), a refused debug write and a PHY
// register that reads wrong fail with the family's statuses; the AQ stage
// on a PF other than 0 tests and restores that PF's registers.
#include <set>
#include <tuple>
#include <vector>

#include "fenra_d_fixture.h"
#include "sim/models/fenra_phy.h"

namespace fenra_d_regs_test {
namespace {

namespace ids = nalids::fenra;
using fenradiag::Fault;
using fenradiag::FenraDiagTest;
using fenradiag::kNodeFlags;

constexpr u16 kPlain = nalids::FenraDeviceId(1, 0);
constexpr u16 kQelt = ids::kQeltPhy[0];
constexpr u16 kAquantia = ids::kAquantiaPhy[0];
constexpr u8 kPhyAddress = sim::fenra::kDefaultPhyAddressBase;
// The firmware's debug write, answered with return code 14 (refused).
constexpr u64 kRefuseDebugWrite = 0xFF04 | u64{14} << 16 | u64{1000} << 32;

u64 Stuck(u32 offset, u32 bits) { return u64{offset} << 32 | bits; }

// ---- EEPROM test ----

struct EepromCase {
  const char* name;
  const char* fault;  // null: a healthy board
  ZARO_STATUS expected;
};

const EepromCase kEepromCases[] = {
    {"Healthy", nullptr, NAL_SUCCESS},
    {"Word0Signature", "nvm.bad_signature", ZARO_FENRA_EEPROM_TEST_FAILED},
    {"DamagedWord", "nvm.bad_checksum", ZARO_FENRA_EEPROM_TEST_FAILED},
};

class EepromTest : public FenraDiagTest, public testing::WithParamInterface<EepromCase> {};

// Through the Tools AQ (armed only while a user holds it): the dispatcher's
// adapter reset before the test starts the adapter through it.
TEST_P(EepromTest, ChecksWordZeroAndChecksumAndGivesBackWhatItTook) {
  OpenBoard(kPlain, nlohmann::json::object(), fenradiag::kToolsAqFlags, {GetParam().fault});
  ASSERT_NE(node(), nullptr);
  EXPECT_EQ(Perform(1), GetParam().expected);
  // The Tools AQ and the flash ownership are given back: the NVM can be
  // taken for writing at once, and a second run answers the same.
  EXPECT_EQ(record()->ToolsAqOwners, 0);
  EXPECT_EQ(regs().Peek(0x80240), 0u) << "the Tools AQ is given back";
  EXPECT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  NalReleaseFlashOwnership(handle());
  EXPECT_EQ(Perform(1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Nvm, EepromTest, testing::ValuesIn(kEepromCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EepromTest, AsTheAgentOpensTheNode) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  EXPECT_EQ(Perform(1), NAL_SUCCESS);
  model().faults().Set("nvm.bad_checksum", 1);
  EXPECT_EQ(Perform(1), ZARO_FENRA_EEPROM_TEST_FAILED);
}

TEST_F(EepromTest, NoToolsQueueFailsWithoutTouchingTheFlash) {
  // Opened without transmit and receive, the admin queue is not started:
  // the Tools AQ cannot be taken.
  OpenBoard(kPlain, nlohmann::json::object(), 0);
  ASSERT_NE(node(), nullptr);
  EXPECT_EQ(_ZaroFenraTestEeprom(node()), ZARO_FENRA_EEPROM_TEST_FAILED);
  EXPECT_EQ(record()->ToolsAqOwners, 0);
}

// ---- Register test ----

struct RegisterCase {
  const char* name;
  u16 device_id;
  Fault fault;
  ZARO_STATUS expected;
};

const RegisterCase kRegisterCases[] = {
    {"PlainHealthy", kPlain, {}, NAL_SUCCESS},
    {"QeltHealthy", kQelt, {}, NAL_SUCCESS},
    {"AquantiaHealthy", kAquantia, {}, NAL_SUCCESS},
    // The BAR stage: a bit of the transmit queue control of queue 63 (the
    // last of the function's 64), of the last MSI-X vector's control
    // (128 vectors less one), and of PFINT_ICR0_ENA.
    {"QueueControlBit", kPlain,
     {"regtest.stuck", Stuck(0x104000 + 4 * 63, 0x0100)},
     ZARO_FENRA_REGISTER_TEST_FAILED},
    {"LastVectorBit", kPlain,
     {"regtest.stuck", Stuck(0x30000 + 4 * 127, 0x0800)},
     ZARO_FENRA_REGISTER_TEST_FAILED},
    {"IcrEnableBit", kPlain, {"regtest.stuck", Stuck(0x38400, 0x4)},
     ZARO_FENRA_REGISTER_TEST_FAILED},
    // A bit outside the row's mask is not tested.
    {"BitOutsideMask", kPlain, {"regtest.stuck", Stuck(0x38400, 0x1)},
     NAL_SUCCESS},
    // The AQ stage: the firmware refuses the debug write.
    {"RefusedDebugWrite", kPlain, {"aq.answer", kRefuseDebugWrite},
     ZARO_FENRA_REGISTER_TEST_FAILED},
};

class RegisterTest : public FenraDiagTest, public testing::WithParamInterface<RegisterCase> {};

TEST_P(RegisterTest, ThroughTheDispatcher) {
  OpenBoard(GetParam().device_id, nlohmann::json::object(), kNodeFlags, GetParam().fault);
  ASSERT_NE(node(), nullptr);
  u32 result = 0;
  EXPECT_EQ(Perform(3, &result), GetParam().expected);
  if (GetParam().expected == NAL_SUCCESS) {
    u32 word = 0;
    ZARO_EVENT stop = 0;
    EXPECT_EQ(_ZaroFenraTestRegisters(node(), &word, &stop), NAL_SUCCESS);
    EXPECT_EQ(word, 0xFFFFFFFFu);
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, RegisterTest, testing::ValuesIn(kRegisterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegisterTest, AqStageRunsOnlyWithTheAdminQueue) {
  // A debug write the firmware refuses fails the AQ stage; without the
  // admin queue the stage does not run and the test passes.
  OpenBoard(kPlain, nlohmann::json::object(), 0, {"aq.answer", kRefuseDebugWrite});
  ASSERT_NE(node(), nullptr);
  ASSERT_EQ(record()->AqRunning, 0);
  u32 word = 0;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroFenraTestRegisters(node(), &word, &stop), NAL_SUCCESS);
  EXPECT_EQ(word, 0xFFFFFFFFu);
}

// On PF 2 the firmware's writes land 8 bytes above the row addresses: those
// are the registers tested, and they get their values back.
TEST_F(RegisterTest, AqStageOnPf2TestsAndRestoresItsOwnRegisters) {
  StartMachine({{"device_id", kPlain}, {"functions", 4}});
  sim::PciAddress at = fenrafamily::Traits::kAt;
  at.function = 2;
  ADAPTER_NODE* pf2 = OpenNodeAt(at, kNodeFlags);
  ASSERT_NE(pf2, nullptr);
  ASSERT_EQ(_NalFenraGetHw(pf2->AdapterHandle)->pf_id, 2);
  for (u32 i = 0; i < 3; i++) {
    regs(2).Poke(0x38000 + 0x80 * i, 0x111);
    regs(2).Poke(0x38008 + 0x80 * i, 0x222 + i);
  }
  EXPECT_EQ(_ZaroFenraTestRegistersViaAq(pf2), NAL_SUCCESS);
  for (u32 i = 0; i < 3; i++) {
    EXPECT_EQ(regs(2).Peek(0x38008 + 0x80 * i), 0x222u + i) << i;
    EXPECT_EQ(regs(2).Peek(0x38000 + 0x80 * i), 0x111u) << i;
  }
  // A stuck bit of PF 2's register fails PF 2's stage only.
  model().faults().Set("regtest.stuck", Stuck(0x38088, 0x10));
  EXPECT_EQ(_ZaroFenraTestRegistersViaAq(pf2), ZARO_FENRA_REGISTER_TEST_FAILED);
  ADAPTER_NODE* pf0 = OpenNodeAt(fenrafamily::Traits::kAt, kNodeFlags);
  ASSERT_NE(pf0, nullptr);
  EXPECT_EQ(_ZaroFenraTestRegistersViaAq(pf0), NAL_SUCCESS);
}

// ---- PHY stage ----

// A PHY register the firmware will not reach fails its row.
TEST_F(RegisterTest, PhyStageFailsOnARowThatCannotBeReached) {
  OpenBoard(kAquantia, nlohmann::json::object(), kNodeFlags,
            {"extphy.refuse", u64{30} << 16 | 0x0105});
  ASSERT_NE(node(), nullptr);
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroFenraTestPhyRegisters(node(), &stop), ZARO_FENRA_REGISTER_TEST_FAILED);
  u32 result = 0;
  EXPECT_EQ(Perform(3, &result), ZARO_FENRA_REGISTER_TEST_FAILED);
  EXPECT_EQ(result, 0u);
  // The firmware's link management is back on (PHY debug off).
  EXPECT_EQ(sim::fenra::PhyOf(model()).Record(0).phy_debug, 0);
}

// The Aquantia rows write first: a stop request before the stage leaves
// every row unwritten; without one the rows are written.
TEST_F(RegisterTest, PhyStageStopsBeforeTheNextRow) {
  OpenBoard(kAquantia);
  ASSERT_NE(node(), nullptr);
  (void)sim::fenra::PhyOf(model()).TakeWrites();
  ZARO_EVENT stop = ZARO_STOP_REQUESTED;
  EXPECT_EQ(_ZaroFenraTestPhyRegisters(node(), &stop), NAL_SUCCESS);
  EXPECT_TRUE(sim::fenra::PhyOf(model()).TakeWrites().empty());
  stop = 0;
  EXPECT_EQ(_ZaroFenraTestPhyRegisters(node(), &stop), NAL_SUCCESS);
  EXPECT_GE(sim::fenra::PhyOf(model()).TakeWrites().size(), 8u);
}

TEST_F(RegisterTest, PhyStagePassesAtOnceOutsideBothGroups) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  model().firmware().ClearLog();
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroFenraTestPhyRegisters(node(), &stop), NAL_SUCCESS);
  // Nothing asked of the firmware (no PHY debug mode taken or given back).
  EXPECT_TRUE(model().firmware().Log().empty());
}

// A caller that holds the PHY interface (through the PHY flash ownership)
// keeps it after the test.
TEST_F(RegisterTest, PhyStageLeavesACallersOwnershipInPlace) {
  OpenBoard(kQelt);
  ASSERT_NE(node(), nullptr);
  adapter()->ExternalPhyFlashOwned = TRUE;
  ASSERT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  const u8 held = sim::fenra::PhyOf(model()).Record(0).phy_debug;
  ASSERT_NE(held, 0);
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroFenraTestPhyRegisters(node(), &stop), NAL_SUCCESS);
  EXPECT_EQ(sim::fenra::PhyOf(model()).Record(0).phy_debug, held);
  adapter()->ExternalPhyFlashOwned = FALSE;
  NalReleasePhyInterfaceOwnership(handle());
}

// Every row of the Aquantia table reaches the PHY: each register gets both
// of its patterns (masked as the row says).
TEST_F(RegisterTest, PhyStageWritesEveryAquantiaRow) {
  OpenBoard(kAquantia);
  ASSERT_NE(node(), nullptr);
  (void)sim::fenra::PhyOf(model()).TakeWrites();
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroFenraTestPhyRegisters(node(), &stop), NAL_SUCCESS);
  std::set<std::tuple<u8, u16, u16>> written;
  for (const auto& w : sim::fenra::PhyOf(model()).TakeWrites()) written.emplace(w.dev, w.reg, w.value);
  for (const auto& row : std::vector<std::tuple<u8, u16, u16>>{
           {1, 0x0009, 0x000A}, {1, 0x0009, 0x0015}, {4, 0xD401, 0x2AAA}, {4, 0xD401, 0x0555},
           {30, 0x0103, 0xAAAA}, {30, 0x0103, 0x5555}, {30, 0x0105, 0xAAAA},
           {30, 0x0105, 0x5555}}) {
    EXPECT_TRUE(written.count(row)) << std::get<0>(row) << "." << std::get<1>(row) << " "
                                    << std::get<2>(row);
  }
}

TEST(PhyRegisterEntry, SetsOnlyTheNamedFields) {
  ZARO_REGISTER_TEST_ENTRY e;
  std::memset(&e, 0, sizeof(e));
  e.ReadValue = 7;
  _ZaroFenraSetPhyRegisterTestEntry(30, 0x0103, 0xAAAA, 0xFFFF, 0x5555, 1, &e);
  EXPECT_EQ(e.Offset, 30u << 16 | 0x0103);
  EXPECT_EQ(e.Expected, 0xAAAAu);
  EXPECT_EQ(e.Mask, 0xFFFFu);
  EXPECT_EQ(e.WriteValue, 0x5555u);
  EXPECT_EQ(e.WriteFirst, 1);
  EXPECT_EQ(e.ReadValue, 7u);
  EXPECT_EQ(e.WriteMask, 0u);
  EXPECT_EQ(e.Passed, 0);
}

}  // namespace
}  // namespace fenra_d_regs_test
