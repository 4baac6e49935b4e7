// The Dovra packet-buffer tests and hardware alarms on simulated adapters:
// the FIFO test (generic patterns, shorts, ECC) per model, a stuck dword,
// ECC check registers cleared on every path, the fan and over-temperature
// alarms by board and PHY type.
#include "dovra_d_fixture.h"

namespace dovradiag {
namespace {

constexpr u32 kEccCheckRx = 0x3F70;
constexpr u32 kEccCheckTx = 0xCF70;

class FifoTest : public DovraDiagTest, public testing::WithParamInterface<Model> {
 protected:
  u32 Dwords() { return NalGetFifoSize(handle()) / 4; }
};

TEST_P(FifoTest, HealthyPacketBufferPasses) {
  OpenDevice(GetParam().device_id);
  ASSERT_NE(slots().ZaroFuncTestFifo, nullptr);
  ZARO_EVENT stop = 0;
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, 2, &stop, nullptr, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kEccCheckRx), 0u);
  EXPECT_EQ(regs().Peek(kEccCheckTx), 0u);
}

// A dword stuck at 0x10 fails the shorts test at its first pattern; the
// dwords after it are still tested (the last one holds the last pattern).
TEST_P(FifoTest, StuckDwordFailsTheShortsTestWhichStillFinishes) {
  OpenDevice(GetParam().device_id);
  const u32 dwords = Dwords();
  port().faults().Set("stats.fifo_dword_stuck", sim::dovra::StuckDword(dwords / 3, 0x10));
  EXPECT_EQ(slots().ZaroFuncTestMemoryShorts(node(), nullptr), ZARO_DOVRA_FIFO_TEST_FAILED);
  const std::vector<uint32_t>& tx = port().packet_buffer(true);
  EXPECT_EQ(tx.back(), 0x10000000u);
}

// The groups the installer tells apart (the FIFO layouts of DovraE and
// DovraF are DovraD's); each run walks the whole packet buffer, some
// seconds under the sanitizers.
const Model kFifoModels[] = {kModels[0], kModels[1], kModels[2], kModels[3]};

INSTANTIATE_TEST_SUITE_P(Models, FifoTest, testing::ValuesIn(kFifoModels), ModelName);

class EccTest : public DovraDiagTest {};

TEST_F(EccTest, DovraAPassesWithoutChecking) {
  OpenDevice(nalids::dovra::kACopper);
  // A fault the check would catch goes unseen: DovraA has no ECC check.
  port().faults().Set("stats.fifo_dword_stuck", sim::dovra::StuckDword(8, 0));
  const u32 resets = port().device_resets();
  EXPECT_EQ(_ZaroDovraTestFifoEcc(node(), nullptr), NAL_SUCCESS);
  // The adapter is reset first on every model.
  EXPECT_EQ(port().device_resets(), resets + 1);
}

// The check covers every eighth dword, the first and the last of them
// included, and no other.
TEST_F(EccTest, EveryEighthDwordIsChecked) {
  OpenDevice(nalids::dovra::kCCopper[0]);
  const u32 dwords = NalGetFifoSize(handle()) / 4;
  const u32 last = (dwords - 1) / 8 * 8;
  CloseNode();
  struct Case {
    u32 dword;
    ZARO_STATUS status;
  };
  for (const Case& c : {Case{0, ZARO_DOVRA_FIFO_TEST_FAILED}, Case{8, ZARO_DOVRA_FIFO_TEST_FAILED},
                        Case{8 * 5, ZARO_DOVRA_FIFO_TEST_FAILED},
                        Case{last, ZARO_DOVRA_FIFO_TEST_FAILED}, Case{4, NAL_SUCCESS},
                        Case{8 * 5 + 1, NAL_SUCCESS}}) {
    OpenDevice(nalids::dovra::kCCopper[0]);
    const u32 resets = port().device_resets();
    port().faults().Set("stats.fifo_dword_stuck", sim::dovra::StuckDword(c.dword, 0));
    EXPECT_EQ(_ZaroDovraTestFifoEcc(node(), nullptr), c.status) << c.dword;
    EXPECT_EQ(port().device_resets(), resets + 1) << c.dword;
    CloseNode();
  }
}

// Each failing step of the ECC test ends it with the FIFO status and the
// check registers clear (left set, every later FIFO read would give 0).
TEST_F(EccTest, FailureLeavesTheCheckRegistersClear) {
  struct Case {
    const char* name;
    std::function<void(sim::dovra::Port&, sim::RegisterFile&)> fault;
  };
  const Case cases[] = {
      // Step 3: the dword does not read 1 again with the check off.
      {"StuckAtZero",
       [](sim::dovra::Port& p, sim::RegisterFile&) {
         p.faults().Set("stats.fifo_dword_stuck", sim::dovra::StuckDword(16, 0));
       }},
      // Step 2: the receive check never turns on, so the dword reads 1.
      {"CheckNeverOn",
       [](sim::dovra::Port&, sim::RegisterFile& r) {
         r.InjectFault(kEccCheckRx, {.stuck_at_0 = 0xFFFFFFFF});
       }},
  };
  for (const Case& c : cases) {
    OpenDevice(nalids::dovra::kCCopper[0]);
    ASSERT_NE(slots().ZaroFuncTestMemoryEcc, nullptr);
    EXPECT_EQ(_ZaroDovraTestFifoEcc(node(), nullptr), NAL_SUCCESS) << c.name;
    c.fault(port(), regs());
    EXPECT_EQ(_ZaroDovraTestFifoEcc(node(), nullptr), ZARO_DOVRA_FIFO_TEST_FAILED) << c.name;
    EXPECT_EQ(regs().Peek(kEccCheckRx), 0u) << c.name;
    EXPECT_EQ(regs().Peek(kEccCheckTx), 0u) << c.name;
    u32 value = 0;
    NalWriteFifo32(handle(), 100, 0x1234);
    NalReadFifo32(handle(), 100, &value);
    EXPECT_EQ(value, 0x1234u) << c.name;
    CloseNode();
  }
}

// The FIFO test (2) ends with the ECC test: a check that never turns on
// fails it after the pattern and shorts tests passed.
TEST_F(EccTest, FifoTestRunsTheEccTestLast) {
  OpenDevice(nalids::dovra::kCCopper[0]);
  regs().InjectFault(kEccCheckRx, {.stuck_at_0 = 0xFFFFFFFF});
  ZARO_EVENT stop = 0;
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, 2, &stop, nullptr, nullptr),
            ZARO_DOVRA_FIFO_TEST_FAILED);
}

// ---- Alarms ----

class AlarmTest : public DovraDiagTest {};

TEST_F(AlarmTest, FanBoard) {
  OpenDevice(nalids::dovra::kDeviceAFan);
  ASSERT_EQ(_ZaroDovraPhyType(node()), static_cast<u32>(dovra_phy_tn));
  EXPECT_EQ(ZaroTestFanFailureAlarm(node()), NAL_SUCCESS);
  // Bit 9 set without a failure: passes and is cleared.
  regs().Poke(0x20, regs().Peek(0x20) | 0x200);
  EXPECT_EQ(ZaroTestFanFailureAlarm(node()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x20) & 0x200, 0u);
  port().faults().Set("mac.fan_failed");
  EXPECT_EQ(ZaroTestFanFailureAlarm(node()), ZARO_DOVRA_FAN_FAILED);
  // The overheating alarm of the fan board is its fan check.
  EXPECT_EQ(_ZaroDovraTestOverheatingAlarm(node()), ZARO_DOVRA_FAN_FAILED);
}

TEST_F(AlarmTest, FanCheckOnOtherBoardsIsNotImplemented) {
  OpenDevice(nalids::dovra::kBTn);
  EXPECT_EQ(_ZaroDovraTestFanFailureAlarm(node()), ZARO_DOVRA_NOT_IMPLEMENTED);
}

// The overheating alarm by PHY type: healthy, then with the board's
// over-temperature raised.
struct OverheatCase {
  const char* name;
  u16 device_id;
  u32 phy_type;
  std::function<void(sim::DovraDevice&)> overheat;
};

class OverheatTest : public DovraDiagTest, public testing::WithParamInterface<OverheatCase> {};

TEST_P(OverheatTest, ReportsTheBoardsOverTemperature) {
  const OverheatCase& c = GetParam();
  OpenDevice(c.device_id, nlohmann::json::object(), kTxRx);
  // The library's entries reset the adapter first, which identifies the PHY.
  ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(_ZaroDovraPhyType(node()), c.phy_type);
  EXPECT_EQ(_ZaroDovraTestOverheatingAlarm(node()), NAL_SUCCESS);
  c.overheat(model());
  EXPECT_EQ(_ZaroDovraTestOverheatingAlarm(node()), ZARO_DOVRA_OVERHEATED);
}

const OverheatCase kOverheatCases[] = {
    // The TN PHY's temperature alarm (DovraB's TN board).
    {"TnPhy", nalids::dovra::kBTn, dovra_phy_tn,
     [](sim::DovraDevice& d) { d.port().phy()->SetOverTemperature(true); }},
    // The firmware's thermal report behind NalCheckOverheating (PHY type 3).
    {"CopperPhy", nalids::dovra::kCCopper[0], dovra_phy_aq,
     [](sim::DovraDevice& d) {
       d.SetFwsm(0x1);
       d.port().SetOverheated(true);
     }},
    // The firmware-run PHY's over-temperature (PHY type 28).
    {"FirmwarePhy", nalids::dovra::kF1GT, dovra_phy_fw,
     [](sim::DovraDevice& d) { d.port().fw_phy().overtemp = true; }},
};

INSTANTIATE_TEST_SUITE_P(Boards, OverheatTest, testing::ValuesIn(kOverheatCases),
                         [](const testing::TestParamInfo<OverheatCase>& info) {
                           return std::string(info.param.name);
                         });

// A failing overheating query leaves the alarm "not implemented".
TEST_F(AlarmTest, FailingOverheatingQueryIsNotImplemented) {
  OpenDevice(nalids::dovra::kCCopper[0], nlohmann::json::object(), kTxRx);
  ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(_ZaroDovraPhyType(node()), static_cast<u32>(dovra_phy_aq));
  _NalHandleToStructurePtr(handle())->NalInterface.CheckOverheating =
      [](NAL_ADAPTER_HANDLE, BOOLEAN* overheated) {
        *overheated = TRUE;
        return static_cast<NAL_STATUS>(0xC86A2019);
      };
  EXPECT_EQ(_ZaroDovraTestOverheatingAlarm(node()), ZARO_DOVRA_NOT_IMPLEMENTED);
}

// Other PHY types, the outside 10GBASE-T PHY (type 7) among them, have no
// alarm here even where the node has the slot.
TEST_F(AlarmTest, OverheatingOnOtherPhysIsNotImplemented) {
  for (u16 device :
       {nalids::dovra::kBBackplane[0], nalids::dovra::kBFiber[0], nalids::dovra::kE10GT}) {
    OpenDevice(device, nlohmann::json::object(), kTxRx);
    EXPECT_EQ(_ZaroDovraTestOverheatingAlarm(node()), ZARO_DOVRA_NOT_IMPLEMENTED) << device;
    CloseNode();
  }
}

}  // namespace
}  // namespace dovradiag
