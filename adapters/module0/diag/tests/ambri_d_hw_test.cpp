// The Ambri hardware tests on a simulated adapter of each model group: a
// healthy model passes, a model with the matching fault fails with the
// test's status.
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "ambr_phy.h"
#include "ambri_d_fixture.h"
#include "sim/models/ambri_diag.h"
#include "sim/models/ambri_phy.h"

namespace ambridiag {
namespace {

// The groups whose register tests run against the model's register map
// (AmbriA keeps its registers at older offsets, its case is in the entry
// test with its fault at the translated offset; copper groups opened for
// traffic add the PHY check, covered apart; AmbriN, set up as copper, has
// its PHY behind the tresk interconnect).
constexpr Group kRegisterGroups[] = {
    {"AmbriB", ambr_AmbriB, 3},    {"AmbriD", ambr_AmbriD, 7},    {"AmbriG", ambr_AmbriG, 11},
    {"AmbriO", ambr_AmbriO, 50},   {"AmbriY", ambr_AmbriY, 61},   {"AmbriZ", ambr_AmbriZ, 62},
    {"AmbriAA", ambr_AmbriAA, 64}, {"AmbriAD", ambr_AmbriAD, 68}, {"AmbriAF", ambr_AmbriAF, 70},
};

class RegisterTest : public AmbriDiagTest, public testing::WithParamInterface<Group> {
 protected:
  // A copper board has its PHY on the management bus (the test ends with
  // the PHY's registers there).
  void Open() {
    OpenNode(GetParam().type, 0, [this] {
      phy_bus_.AddPhy(sim::ambri::PhyConfig::Tarn(AMBR_PHY_ID_TARN));
      model().AttachPhy(&phy_bus_);
    });
  }
  sim::ambri::PhyBusModel phy_bus_;
  ZARO_STATUS Run(u32* offset) {
    ZARO_EVENT stop = 0;
    return slots().ZaroFuncTestAdapterRegisters(node(), offset, &stop);
  }
};

TEST_P(RegisterTest, HealthyRegistersPass) {
  Open();
  u32 offset = 0x12345678;
  EXPECT_EQ(Run(&offset), NAL_SUCCESS);
  // The reset-value test of AmbriY and later leaves the offset alone.
  EXPECT_EQ(offset, GetParam().nal >= 61 ? 0x12345678u : 0xFFFFFFFFu);
}

TEST_P(RegisterTest, StuckBitFailsAndNamesTheRegister) {
  Open();
  const bool reset_values = GetParam().nal >= 61;
  // A pattern-table register, or a register of the reset-value table.
  const u32 faulty = reset_values ? 0x0028 : 0x2804;
  regs().InjectFault(faulty, {.stuck_at_1 = 0x10});
  u32 offset = 0x12345678;
  EXPECT_EQ(Run(&offset), ZARO_REGISTER_TEST_FAILED);
  EXPECT_EQ(offset, reset_values ? 0x12345678u : faulty);
}

INSTANTIATE_TEST_SUITE_P(Groups, RegisterTest, testing::ValuesIn(kRegisterGroups), GroupName);

class RegisterRowsTest : public AmbriDiagTest {};

TEST_F(RegisterRowsTest, RowsFollowTheMacType) {
  struct Case {
    ambr_mac_type type;
    u32 row;
    u32 mask;
    u32 expected;
    u8 passed;
  };
  const Case cases[] = {
      {ambr_AmbriZ, 1, 0xE923B03F, 0, 0},           {ambr_AmbriZ, 15, 0xFFFFFFFF, 0x00400000, 1},
      {ambr_AmbriAD, 1, 0xE92CB03F, 0, 0},          {ambr_AmbriAD, 2, 0xFFFF80F0, 0x10, 1},
      {ambr_AmbriAF, 0, 0xFFFFFF7F, 0x081C0641, 0}, {ambr_AmbriAF, 15, 0xFFFFFFFF, 0x00400000, 0},
      {ambr_AmbriAF, 12, 0xFFFFFFFB, 0, 1},
  };
  ambr_mac_type opened = ambr_AmbriZ;
  OpenNode(opened);
  for (const Case& c : cases) {
    if (c.type != opened) {
      CloseNode();
      OpenNode(c.type);
      opened = c.type;
    }
    ZARO_REGISTER_TEST_ENTRY rows[ZARO_AMBRI_RESET_ROWS];
    _ZaroAmbriBuildResetValueRows(node(), rows);
    EXPECT_EQ(rows[c.row].Mask, c.mask) << c.type << " row " << c.row;
    EXPECT_EQ(rows[c.row].Expected, c.expected) << c.type << " row " << c.row;
    EXPECT_EQ(rows[c.row].Passed, c.passed) << c.type << " row " << c.row;
  }
  // AmbriAD's row 3: the firmware-status bits, or a copy of row 2 (not read)
  // when the board has no flash part.
  CloseNode();
  OpenNode(ambr_AmbriAD);
  ZARO_REGISTER_TEST_ENTRY rows[ZARO_AMBRI_RESET_ROWS];
  _ZaroAmbriBuildResetValueRows(node(), rows);
  NAL_FLASH_INFO flash = {};
  NalGetFlashInfo(handle(), &flash);
  if (flash.FlashId == 0xFFFF) {
    EXPECT_EQ(rows[3].Mask, rows[2].Mask);
    EXPECT_EQ(rows[3].Passed, 1);
  } else {
    EXPECT_EQ(rows[3].Mask, 0x3u);
    EXPECT_EQ(rows[3].Expected, 0x3u);
    EXPECT_EQ(rows[3].Passed, 0);
  }
}

TEST_F(RegisterRowsTest, RegisterSpaceThatNeverAnswersFailsOnMacTypes53And54) {
  OpenNode(ambr_AmbriR);
  ASSERT_EQ(NalGetMacType(handle()), 53u);
  regs().InjectFault(sim::ambri::kCtrl, {.fail = true});
  u32 offset = 0;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroAmbriTestRegisters(node(), &offset, &stop), ZARO_REGISTER_TEST_FAILED);
  EXPECT_EQ(offset, 0u);
  regs().ClearFaults();
  // A register space that answers: CTRL as a running adapter holds it.
  regs().Poke(sim::ambri::kCtrl, 0x00000041);
  EXPECT_EQ(_ZaroAmbriTestRegisters(node(), &offset, &stop), NAL_SUCCESS);
  EXPECT_EQ(offset, 0xFFFFFFFFu);
}

class InterruptTest : public AmbriDiagTest, public testing::WithParamInterface<Group> {};

TEST_P(InterruptTest, CausesAnswerAndAStuckCauseFails) {
  OpenNode(GetParam().type);
  EXPECT_EQ(_ZaroAmbriTestInterrupt(node()), NAL_SUCCESS);
  // Cause bit 0 is exercised on every MAC type.
  regs().InjectFault(0x00C0, {.stuck_at_0 = 0x1});
  EXPECT_EQ(_ZaroAmbriTestInterrupt(node()), ZARO_INTERRUPT_TEST_FAILED);
  // Every cause is masked again afterwards.
  EXPECT_EQ(regs().Peek(0x00D0) & 0x1, 0u);
}

INSTANTIATE_TEST_SUITE_P(Groups, InterruptTest, testing::ValuesIn(kGroups), GroupName);

TEST(InterruptBits, TablePerMacType) {
  struct Case {
    u32 mac;
    std::vector<u32> on;
    std::vector<u32> off;
  };
  const Case cases[] = {
      {1, {0, 5, 8}, {9, 10}},
      {3, {9, 10}, {5, 8, 12}},
      {30, {0, 9, 15, 16, 17, 18}, {3, 5, 10}},
      {50, {5, 9, 12, 15, 21}, {8, 10, 22}},
      {61, {9, 14, 18, 20, 26, 28}, {5, 8, 15, 27}},
      {62, {0, 2, 9, 11, 30}, {1, 10, 19, 21}},
      {70, {0, 9, 10, 12, 15, 16}, {5, 8, 11}},
      {4, {0, 4, 6, 7}, {5, 8, 9}},
  };
  for (const Case& c : cases) {
    u8 table[32];
    _ZaroAmbriGetInterruptTestBits(c.mac, table);
    for (u32 b : c.on) EXPECT_TRUE(table[b]) << "mac " << c.mac << " bit " << b;
    for (u32 b : c.off) EXPECT_FALSE(table[b]) << "mac " << c.mac << " bit " << b;
  }
}

class EepromTest : public AmbriDiagTest, public testing::WithParamInterface<Group> {
 protected:
  // An image whose configuration words carry their signatures, loaded
  // before the adapter opens; Damage changes it after the checksum.
  void OpenWithImage(bool signatures, bool bad_checksum) {
    OpenNode(GetParam().type, ZARO_INIT_READ_MAC_ADDRESS, [&] {
      std::vector<u16> words(64, 0);
      if (signatures) {
        words[0x0A] = 0x4000;
        words[0x12] = 0x4000;
        words[0x13] = 0x8000;
      }
      model().LoadNvm(words);
      if (bad_checksum) model().nvm().words()[0x3F] ^= 0x0101;
    });
  }
};

TEST_P(EepromTest, GoodImagePasses) {
  OpenWithImage(true, false);
  EXPECT_EQ(_ZaroAmbriTestEeprom(node()), NAL_SUCCESS);
}

TEST_P(EepromTest, BadChecksumFails) {
  OpenWithImage(true, true);
  EXPECT_EQ(_ZaroAmbriTestEeprom(node()), ZARO_EEPROM_TEST_FAILED);
}

TEST_P(EepromTest, MissingSignatureIsAConfigurationFailure) {
  OpenWithImage(false, false);
  // AmbriA has no configuration check.
  EXPECT_EQ(_ZaroAmbriTestEeprom(node()),
            GetParam().nal == 1 ? NAL_SUCCESS : ZARO_EEPROM_UNCONFIGURED);
}

constexpr Group kEepromGroups[] = {
    {"AmbriA", ambr_AmbriA, 1},  {"AmbriB", ambr_AmbriB, 3},  {"AmbriG", ambr_AmbriG, 11},
    {"AmbriI", ambr_AmbriI, 20}, {"AmbriN", ambr_AmbriN, 40}, {"AmbriZ", ambr_AmbriZ, 62},
};
INSTANTIATE_TEST_SUITE_P(Groups, EepromTest, testing::ValuesIn(kEepromGroups), GroupName);

class AlarmTest : public AmbriDiagTest {};

TEST_F(AlarmTest, AlarmsSwitchAtTheirThresholds) {
  OpenNode(ambr_AmbriAB);
  regs().Poke(0x8100, 45);
  EXPECT_EQ(_ZaroAmbriTestOverheatingAlarms(node()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x811C) & 0x80000000, 0u);  // override off again
}

TEST_F(AlarmTest, NegativeStartClimbsFromBelowZero) {
  OpenNode(ambr_AmbriAB);
  regs().Poke(0x8100, 0x100 | 5);  // -5 C
  EXPECT_EQ(_ZaroAmbriTestOverheatingAlarms(node()), NAL_SUCCESS);
}

TEST_F(AlarmTest, OverheatedAdapterStopsAtOnce) {
  OpenNode(ambr_AmbriAB);
  regs().Poke(0x8100, 95);
  EXPECT_EQ(_ZaroAmbriTestOverheatingAlarms(node()), ZARO_AMBRI_OVERHEATED);
  EXPECT_EQ(regs().Peek(0x8104), 0u);  // no thresholds written
}

TEST_F(AlarmTest, LowAlarmThatNeverSetsFails) {
  OpenNode(ambr_AmbriAB);
  regs().Poke(0x8100, 45);
  regs().InjectFault(0x8110, {.stuck_at_0 = 1u << 30});
  EXPECT_EQ(_ZaroAmbriTestOverheatingAlarms(node()), ZARO_AMBRI_ALARMS_WRONG);
  EXPECT_EQ(regs().Peek(0x811C) & 0x80000000, 0u);
}

class SmallRoutinesTest : public AmbriDiagTest {};

TEST_F(SmallRoutinesTest, ExternalLoopbackCounts) {
  OpenNode(ambr_AmbriE);
  ASSERT_LT(NalGetMacType(handle()), 11u);
  char message[81] = "old";
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroAmbriTestExternalLoopback(node(), nullptr, message, &stop), 1u);
  u32 none[3] = {0, 0, 0};
  EXPECT_EQ(_ZaroAmbriTestExternalLoopback(node(), none, message, &stop), 1u);
  // The 1 Gb/s count is cleared on the oldest MACs: nothing runs.
  u32 gigabit_only[3] = {0, 0, 5};
  EXPECT_EQ(_ZaroAmbriTestExternalLoopback(node(), gigabit_only, message, &stop), NAL_SUCCESS);
  EXPECT_EQ(gigabit_only[2], 0u);
  EXPECT_EQ(message[0], '\0');
}

TEST_F(SmallRoutinesTest, PhyTestsNeedTheWexPhy) {
  OpenNode(ambr_AmbriZ);
  ASSERT_NE(_ZaroAmbriPhyType(node()), static_cast<u32>(ambr_phy_wex));
  const u32 ctrl = regs().Peek(sim::ambri::kCtrl);
  EXPECT_EQ(_ZaroAmbriTestPhyPowerDown(node()), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_ZaroAmbriTestPhyLinkDisconnect(node(), 1), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_ZaroAmbriTestPhyLinkDisconnect(node(), 0), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(regs().Peek(sim::ambri::kCtrl), ctrl);
  // The address-filter banks exist only up to AmbriY.
  EXPECT_EQ(_ZaroAmbriTestAddressFilters(node()), ZARO_FEATURE_NOT_SUPPORTED);
}

// The wex PHY on an AmbriL board: CTRL bit 24 powers it down (every
// register reads 0) and the adapter reset powers it up again.
class PhyPowerDownTest : public AmbriDiagTest {
 protected:
  void Open() {
    OpenNode(ambr_AmbriL, ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC, [this] {
      phy_bus_ = std::make_unique<sim::ambri::PhyBusModel>();
      phy_bus_->AddPhy(sim::ambri::PhyConfig::Wex2(AMBR_PHY_ID_WEX));
      model().AttachPhy(phy_bus_.get());
    });
  }
  std::unique_ptr<sim::ambri::PhyBusModel> phy_bus_;
};

TEST_F(PhyPowerDownTest, PowersDownAndUpAgain) {
  Open();
  ASSERT_EQ(_ZaroAmbriPhyType(node()), static_cast<u32>(ambr_phy_wex));
  EXPECT_EQ(_ZaroAmbriTestPhyPowerDown(node()), NAL_SUCCESS);
  u16 id = 0;
  EXPECT_EQ(NalReadPhyRegister16(handle(), 2, &id), NAL_SUCCESS);
  EXPECT_EQ(id, AMBR_PHY_ID_WEX >> 16);  // powered up again
}

TEST_F(PhyPowerDownTest, PhyThatStaysPoweredFails) {
  Open();
  ASSERT_EQ(_ZaroAmbriPhyType(node()), static_cast<u32>(ambr_phy_wex));
  regs().InjectFault(sim::ambri::kCtrl, {.stuck_at_0 = 0x01000000});
  EXPECT_EQ(_ZaroAmbriTestPhyPowerDown(node()), ZARO_AMBRI_PHY_TEST_FAILED);
}

// Link disconnect: prepared with the cable in, checked once it is pulled
// (energy-detect sleep shows in register 17 bit 4); a cable still in fails.
TEST_F(PhyPowerDownTest, LinkDisconnectSeenOnlyOnceTheCableIsPulled) {
  struct Case {
    bool pulled;
    ZARO_STATUS status;
  };
  for (const Case c : {Case{true, NAL_SUCCESS}, Case{false, ZARO_AMBRI_PHY_TEST_FAILED}}) {
    Open();
    ASSERT_EQ(_ZaroAmbriPhyType(node()), static_cast<u32>(ambr_phy_wex));
    ASSERT_EQ(_ZaroAmbriTestPhyLinkDisconnect(node(), 1), NAL_SUCCESS);
    if (c.pulled) phy_bus_->phy(0).SetPartner({.connected = false});
    EXPECT_EQ(_ZaroAmbriTestPhyLinkDisconnect(node(), 0), c.status) << "pulled " << c.pulled;
    CloseNode();
  }
}

TEST_F(SmallRoutinesTest, RvxStatusWithoutTheEngine) {
  OpenNode(ambr_AmbriZ);
  u32 state = 9, code = 9, field = 9;
  EXPECT_EQ(_ZaroAmbriGetRvxStatus(node(), &state, &code, &field), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(code, ZARO_RVX_ADAPTER_NOT_RVX);
  EXPECT_EQ(field, 0u);
  EXPECT_EQ(_ZaroAmbriGetRvxStatus(node(), nullptr, &code, &field), 1u);
  // A disabled host interface passes the firmware interface test unsent.
  regs().Poke(0x8F00, regs().Peek(0x8F00) & ~1ull);
  EXPECT_EQ(_ZaroAmbriTestFirmwareInterface(node()), NAL_SUCCESS);
}

// The RVX board: its NVM in flash, NVM word 0x10 enabling the engine.
class RvxTest : public AmbriDiagTest {
 protected:
  void Open(const std::function<void()>& fault = {}) {
    OpenDevice(nalids::kAmbriRvxDeviceId, {{"nvm_flash", true}},
               ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC, [&] {
                 std::vector<u16>& nvm = model().nvm().words();
                 std::vector<u16> words(nvm.begin(), nvm.begin() + 0x3F);
                 words[0x10] |= 0x000C;
                 model().LoadNvm(words);
                 if (fault) fault();
               });
  }
};

TEST_F(RvxTest, SelfTestThroughTheHostInterface) {
  Open();
  ASSERT_TRUE(ZaroIsTestSupported(node(), 16));
  EXPECT_EQ(_ZaroAmbriTestRvx(node()), NAL_SUCCESS);
  u32 state = 9, code = 9, field = 9;
  EXPECT_EQ(_ZaroAmbriGetRvxStatus(node(), &state, &code, &field), NAL_SUCCESS);
  EXPECT_EQ(state, 1u);
  EXPECT_EQ(code, 0x119u);  // the self-test result
}

// Without the engine enabled in the NVM the RVX board reports the wrong
// NVM type, or, with its NVM in flash, a disabled engine.
TEST_F(AmbriDiagTest, RvxBoardWithoutTheEngineNamesTheReason) {
  for (auto [flash, reason] :
       {std::pair{false, ZARO_RVX_WRONG_NVM_TYPE}, std::pair{true, ZARO_RVX_DISABLED}}) {
    OpenDevice(nalids::kAmbriRvxDeviceId, {{"nvm_flash", flash}},
               ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC, [&] {
                 std::vector<u16>& nvm = model().nvm().words();
                 std::vector<u16> words(nvm.begin(), nvm.begin() + 0x3F);
                 words[0x10] &= ~0x000C;
                 model().LoadNvm(words);
               });
    ASSERT_FALSE(ZaroIsTestSupported(node(), 16));
    u32 state = 9, code = 9, field = 9;
    EXPECT_EQ(_ZaroAmbriGetRvxStatus(node(), &state, &code, &field), NAL_NOT_IMPLEMENTED);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(code, static_cast<u32>(reason)) << "flash " << flash;
    CloseNode();
  }
}

TEST_F(RvxTest, WrongSelfTestResultAndMissingEngineFail) {
  struct Case {
    const char* fault;
    u32 offset;
    sim::RegisterFault stuck;
    ZARO_STATUS status;
  };
  const Case cases[] = {
      {"self-test result bit 0 stuck at 0",
       sim::ambri::kRvxSelfTest,
       {.stuck_at_0 = 0x1},
       ZARO_AMBRI_RVX_SELF_TEST_WRONG},
      {"no engine",
       sim::ambri::kRvxPresent,
       {.stuck_at_0 = sim::ambri::kRvxPresentBit},
       ZARO_AMBRI_RVX_NOT_PRESENT},
  };
  for (const Case& c : cases) {
    Open([&] { regs().InjectFault(c.offset, c.stuck); });
    ASSERT_TRUE(ZaroIsTestSupported(node(), 16)) << c.fault;
    EXPECT_EQ(_ZaroAmbriTestRvx(node()), c.status) << c.fault;
    CloseNode();
  }
}

TEST_F(SmallRoutinesTest, MediaClassFromTheHardware) {
  struct Case {
    ambr_mac_type type;
    u32 request;
    u32 media_class;
  };
  // AmbriO's own code makes it copper: the PHY class; MAC class on 53 to
  // 60 whatever the media, the default without a request.
  const Case cases[] = {{ambr_AmbriO, 0x80000000, ZARO_LOOPBACK_PHY},
                        {ambr_AmbriR, 0x80000000, ZARO_LOOPBACK_MAC},
                        {ambr_AmbriR, 0, ZARO_LOOPBACK_MAC}};
  for (const Case& c : cases) {
    OpenNode(c.type);
    EXPECT_EQ(_ZaroAmbriSetMediaClass(node(), c.request), NAL_SUCCESS);
    EXPECT_EQ(node()->LoopbackMode, c.media_class) << c.type;
    CloseNode();
  }
  OpenNode(ambr_AmbriZ);
  EXPECT_EQ(_ZaroAmbriSetMediaClass(node(), 0), NAL_SUCCESS);
  EXPECT_EQ(node()->LoopbackMode, ZARO_LOOPBACK_PHY);  // the default class
}

class QavTest : public AmbriDiagTest {
 protected:
  void SetUp() override {
    AmbriDiagTest::SetUp();
    OpenNode(ambr_AmbriAD);
    config_.NumberOfQueues = 4;
    config_.Queues = queues_;
  }
  ZARO_QAV_QUEUE_CONFIGURATION queues_[4] = {};
  ZARO_QAV_CONFIGURATION config_ = {};
};

// Nothing leaves the queues of a stalled scheduler: the
// priority test gives up after its bounded wait (it waits in its own
// delays, whether or not the adapter's time-sync clock runs).
TEST_F(QavTest, PriorityTestGivesUpWhenNoFrameLeaves) {
  CloseNode();
  OpenNode(ambr_AmbriAD, ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC);
  model().faults().Set("qav.stalled");
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroAmbriADQavTestsEngine(node(), 53, 0, &stop), ZARO_AMBRI_QAV_PRIORITY_FAILED);
}

TEST_F(QavTest, GlobalParametersRangeAndBits) {
  config_.TxPacketMaxSize = 9727;
  config_.QavModeActive = 1;
  config_.FetchingPolicy = 1;
  config_.LaunchPolicy = 1;
  config_.LaunchTimerEnabled = 1;
  ASSERT_EQ(_ZaroSetQavConfigurationGlobalParameters(node(), &config_), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x355C), 151u);
  EXPECT_EQ(regs().Peek(0x3570), 0x1u | 0x10u | 0x100u | 0x200u | 0x100000u);
  config_.TxPacketMaxSize = 9728;
  EXPECT_EQ(_ZaroSetQavConfigurationGlobalParameters(node(), &config_), 1u);
  config_.TxPacketMaxSize = 4096;
  config_.FetchingPolicy = 2;
  EXPECT_EQ(_ZaroSetQavConfigurationGlobalParameters(node(), &config_), 1u);
}

TEST_F(QavTest, QueueParametersRangeAndBits) {
  queues_[0] = {.QueueEnabled = 1,
                .TxBufferSize = 20,
                .TxPrefetchThreshold = 16,
                .MainQueuePriority = 1,
                .QavQueuePriority = 3,
                .SrModeEnabled = 1,
                .IdleSlope = 61034,
                .CreditMax = 0x81DCD000};
  ASSERT_EQ(_ZaroSetQavConfigurationQueueParameters(node(), 0, &config_), NAL_SUCCESS);
  const u32 control = static_cast<u32>(regs().Peek(0x3828));
  EXPECT_EQ(control & 0x1F, 16u);
  EXPECT_NE(control & (1u << 27), 0u);
  EXPECT_NE(control & (1u << 25), 0u);
  queues_[0].IdleSlope = 61035;
  EXPECT_EQ(_ZaroSetQavConfigurationQueueParameters(node(), 0, &config_), 1u);
  // On queue 2 the idle slope is neither checked nor written.
  queues_[2] = queues_[0];
  EXPECT_EQ(_ZaroSetQavConfigurationQueueParameters(node(), 2, &config_), NAL_SUCCESS);
  EXPECT_EQ(_ZaroSetQavConfigurationQueueParameters(node(), 4, &config_), 1u);
  queues_[1].TxBufferSize = 61;
  EXPECT_EQ(_ZaroSetQavConfigurationQueueParameters(node(), 1, &config_), 1u);
}

}  // namespace
}  // namespace ambridiag
namespace ambridiag {
namespace {

class PhyRegisterTest : public AmbriDiagTest {
 protected:
  // A copper PHY on the management bus, reached by the record through the
  // generic MDIC routines.
  sim::ambri::Phy& AttachCopperPhy() {
    constexpr u32 kId = 0x01410CC0;
    phy_bus_ = std::make_unique<sim::ambri::PhyBusModel>();
    sim::ambri::Phy& phy = phy_bus_->AddPhy(sim::ambri::PhyConfig::M88(kId));
    model().AttachPhy(phy_bus_.get());
    struct ambr_hw* record = _ZaroAmbriHw(node());
    record->phy.addr = 1;
    record->phy.id = kId;
    record->phy.type = ambr_phy_m88;
    record->phy.media_type = ambr_media_type_copper;
    record->phy.ops.read_reg = ambr_read_phy_reg_mdic;
    record->phy.ops.write_reg = ambr_write_phy_reg_mdic;
    return phy;
  }
  std::unique_ptr<sim::ambri::PhyBusModel> phy_bus_;
};

TEST_F(PhyRegisterTest, AdvertisementResetAndWriteBack) {
  OpenNode(ambr_AmbriI);
  AttachCopperPhy();
  u16 value = 0;
  ASSERT_EQ(NalReadPhyRegister16(handle(), 2, &value), NAL_SUCCESS);
  EXPECT_EQ(_ZaroAmbriTestPhyRegisters(node()), NAL_SUCCESS);
  // The full-reset path restores the advertisement to 0x01E0.
  ASSERT_EQ(NalReadPhyRegister16(handle(), 4, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x01E0);
}

TEST_F(PhyRegisterTest, AdvertisementBitMissingAfterResetFails) {
  OpenNode(ambr_AmbriI);
  AttachCopperPhy();
  u16 value = 0;
  ASSERT_EQ(NalReadPhyRegister16(handle(), 2, &value), NAL_SUCCESS);
  // Data bit 5 of the management cycle reads 0: the advertisement's reset
  // value 0x01E1 arrives as 0x01C1.
  regs().InjectFault(sim::ambri::kMdic, {.stuck_at_0 = 1u << 5});
  EXPECT_EQ(_ZaroAmbriTestPhyRegisters(node()), ZARO_AMBRI_PHY_TEST_FAILED);
}

TEST_F(PhyRegisterTest, WrittenPatternNotReadBackFails) {
  OpenNode(ambr_AmbriI);
  AttachCopperPhy();
  u16 value = 0;
  ASSERT_EQ(NalReadPhyRegister16(handle(), 2, &value), NAL_SUCCESS);
  // Data bit 10 is in the pattern 0x0C61 but not in the reset value.
  regs().InjectFault(sim::ambri::kMdic, {.stuck_at_0 = 1u << 10});
  EXPECT_NE(_ZaroAmbriTestPhyRegisters(node()), NAL_SUCCESS);
}

}  // namespace
}  // namespace ambridiag

namespace ambridiag {
namespace {

// Opened without transmit and receive the adapter has no rings: the bulk
// transmit path and the resource count refuse instead of reaching them.
TEST_F(AmbriDiagTest, TransmitPathWithoutRingsRefuses) {
  OpenNode(ambr_AmbriAD);
  std::vector<u8> packet(64, 0x5A);
  u32 count = 1;
  EXPECT_NE(NalLoadPackets(handle(), 0, packet.data(), 64, 64, &count), NAL_SUCCESS);
  count = 1;
  EXPECT_NE(NalTransmitPackets(handle(), 0, packet.data(), 64, 64, &count), NAL_SUCCESS);
  u32 free = 0;
  EXPECT_NE(NalGetTransmitResourceCountOnQueue(handle(), 0, &free), NAL_SUCCESS);
}

// A head register that reads outside the ring (a queue the hardware reset
// or a fault) is refused as a hardware failure: nothing behind it is freed.
TEST_F(AmbriDiagTest, TransmitHeadOutsideTheRingIsAHardwareFailure) {
  OpenNode(ambr_AmbriAD, ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC);
  _ZaroStartAdapterForTest(node(), nullptr, nullptr, TRUE);
  regs().InjectFault(0x3810, {.stuck_at_1 = 0x8000});  // queue 0's head
  u32 free = 0;
  EXPECT_EQ(NalGetTransmitResourceCountOnQueue(handle(), 0, &free), NAL_HARDWARE_FAILURE);
  EXPECT_EQ(free, 0u);
}

}  // namespace
}  // namespace ambridiag
