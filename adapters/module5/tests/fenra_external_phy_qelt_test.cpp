// The Qelt PHY's diagnostics on a Qelt-PHY board of the model: temperature
// and threshold (and what a failed reading leaves behind), the counter
// banks and the statistics fields, line, PCS and PMA loopbacks, the FEC
// mode per lane, the fault summary and the KR log without its SBus unit.
#include <cstring>
#include <vector>

#include "fenra_external_phy.h"
#include "fenra_module_fixture.h"
#include "nalapi_feat.h"
#include "sim/models/fenra_extphy.h"
#include "sim/models/fenra_phy.h"

namespace fenra_external_phy_qelt_test {
namespace {

using fenramodule::FenraModuleTest;
namespace fw = sim::fenra;

// Puts known values and faults into the modelled PHY, calls a diagnostic routine and compares its
// answer, the registers it leaves behind and, in some tests, the firmware commands in the log. Phy
// and SetPhy reach the model's registers directly, so a register can be inspected even while the
// driver's access to it is refused. The statistics build up in the driver's record, so their test
// depends on the order of its reads, added traffic and clearing.
constexpr u16 kOpPhyDebug = 0x0622, kOpGetPhyRegister = 0x0629;

class FenraQeltTest : public FenraModuleTest {
 protected:
  void OpenQelt(nlohmann::json params = nlohmann::json::object()) {
    Start(nalids::fenra::kQeltPhy[0], params);
    ASSERT_EQ(Open(NAL_FENRA_INIT_NO_TOOLS_AQ), NAL_SUCCESS);
    model().firmware().ClearLog();
  }
  // The PHY behind the adapter's port, raw (plain registers) and through
  // the part's own registers.
  u8 phy_addr() {
    u32 select = 0;
    EXPECT_EQ(NalReadMacRegister32(handle(), 0x881C0, &select), NAL_SUCCESS);
    return static_cast<u8>((select >> 5) & 0x1F);
  }
  u16 Phy(u8 dev, u16 reg) { return fw::PhyOf(model()).PhyRegister(phy_addr(), dev, reg); }
  void SetPhy(u8 dev, u16 reg, u16 v) {
    fw::PhyOf(model()).SetPhyRegister(phy_addr(), dev, reg, v);
  }
  std::vector<u8> DebugFlags() {
    std::vector<u8> out;
    for (const auto& c : model().firmware().Log()) {
      if (c.desc.opcode() == kOpPhyDebug) out.push_back(c.desc.Get8(16));
    }
    return out;
  }
  unsigned PhyReads() {
    unsigned n = 0;
    for (const auto& c : model().firmware().Log()) n += c.desc.opcode() == kOpGetPhyRegister;
    return n;
  }
  NAL_FENRA_QELT_STATISTICS& stats() { return record()->ExternalPhy.QeltStatistics; }
};

TEST_F(FenraQeltTest, ThermalDataAndThreshold) {
  OpenQelt({{"qelt_temperature", 25u}});
  SetPhy(31, 0xF706, 0x1234);
  NAL_THERMAL_SENSOR_DATA data = {};
  ASSERT_EQ(NalReadThermalData(handle(), &data), NAL_SUCCESS);
  EXPECT_EQ(data.Sensor[0].Temperature, 25);
  EXPECT_EQ(data.Sensor[0].CautionThreshold, 100);
  EXPECT_EQ(Phy(31, 0xF706), 0x1234) << "the configuration is put back";
  EXPECT_NE(Phy(31, 0xF006) & 0x8000, 0) << "the sensor stays enabled";
  // Below zero.
  fw::ExternalPhyOf(model()).SetTemperature(-10);
  s8 temperature = 0;
  ASSERT_EQ(_NalFenraQeltGetPhyTemperature(handle(), &temperature), NAL_SUCCESS);
  EXPECT_EQ(temperature, -10);
  // A threshold of 100 is 0xAF in the high byte; the low byte is kept.
  ASSERT_EQ(_NalFenraQeltSetPhyTemperatureThreshold(handle(), 90), NAL_SUCCESS);
  // The register stores degrees plus 75, so 90 becomes 0xA5. Going through 90 matters: 100 is
  // already the threshold reported above, and setting only 100 would prove nothing.
  EXPECT_EQ(Phy(31, 0xF707) >> 8, 90 + 75);
  ASSERT_EQ(_NalFenraQeltSetPhyTemperatureThreshold(handle(), 100), NAL_SUCCESS);
  // The whole value is 0xAF41: the low byte is the current reading in the same encoding, -10 + 75
  // = 65 = 0x41.
  EXPECT_EQ(Phy(31, 0xF707), 0xAF00 | static_cast<u8>(-10 + 75));
  u8 threshold = 0;
  ASSERT_EQ(_NalFenraQeltGetPhyTemperatureThreshold(handle(), &threshold), NAL_SUCCESS);
  EXPECT_EQ(threshold, 100);
}

// A reading that fails after the sensor was reconfigured puts both
// registers back.
TEST_F(FenraQeltTest, FailedReadingRestoresTheSensor) {
  struct Case {
    const char* name;
    u16 refused;
  } cases[] = {{"trigger", 0xF705}, {"reading", 0xF707}, {"configuration", 0xF706}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenQelt();
    // Bit 15 is clear, so the sensor starts disabled. A good reading leaves it enabled, but a
    // failed one has to return to exactly this value.
    SetPhy(31, 0xF006, 0x0011);
    SetPhy(31, 0xF706, 0x4321);
    model().faults().Set("extphy.refuse", 31u << 16 | c.refused);
    s8 temperature = 0;
    EXPECT_NE(_NalFenraQeltGetPhyTemperature(handle(), &temperature), NAL_SUCCESS);
    EXPECT_EQ(Phy(31, 0xF706), 0x4321);
    EXPECT_EQ(Phy(31, 0xF006), 0x0011);
    CloseMachine();
  }
}

TEST_F(FenraQeltTest, StatisticsAccumulateTheBanks) {
  OpenQelt();
  // These seeds come back in the statistics: 1 + 2 = 3 as TxSum, 0x10 + 0x20 = 0x30 as RxSum,
  // 0x0123 shifted left by four bits as 0x1230 in TxValues[0], and 0x0456 unchanged as TxValue.
  SetPhy(31, 0xF644, 1);
  SetPhy(31, 0xF645, 2);
  SetPhy(31, 0xF60A, 0x0123);
  SetPhy(31, 0xF646, 0x0456);
  SetPhy(31, 0xF684, 0x10);
  SetPhy(31, 0xF685, 0x20);
  // The first call finds the banks stopped and reads 0, but it also gets them counting, which the
  // traffic below relies on.
  ASSERT_EQ(_NalFenraQeltGetTxRxStatistics(handle(), 1, 1), NAL_SUCCESS);
  EXPECT_EQ(stats().TxCounter1, 0u) << "the banks were stopped";
  fw::ExternalPhyOf(model()).AddTraffic(0x1'0000'0005ull, 7);
  ASSERT_EQ(_NalFenraQeltGetTxRxStatistics(handle(), 1, 1), NAL_SUCCESS);
  EXPECT_EQ(stats().TxCounter1, 0x1'0000'0005ull);
  EXPECT_EQ(stats().TxCounter2, 0x1'0000'0005ull);
  EXPECT_EQ(stats().RxCounter1, 7u);
  EXPECT_EQ(stats().RxCounter3, 7u);
  EXPECT_EQ(stats().TxValues[0], 0x1230);
  EXPECT_EQ(stats().TxValue, 0x0456);
  EXPECT_EQ(stats().TxSum, 3u);
  EXPECT_EQ(stats().RxSum, 0x30u);
  // Each read takes what was counted since the last one; the receive side
  // alone leaves the transmit fields.
  fw::ExternalPhyOf(model()).AddTraffic(2, 3);
  // The flags select transmit and receive. Receive goes from 7 to 10, while the 2 transmitted
  // units stay uncollected in the bank.
  ASSERT_EQ(_NalFenraQeltGetTxRxStatistics(handle(), 0, 1), NAL_SUCCESS);
  EXPECT_EQ(stats().TxCounter1, 0x1'0000'0005ull);
  EXPECT_EQ(stats().RxCounter1, 10u);
  // Leaves counts pending in the banks when the clear comes: without the bank reset, the read
  // after it would report 2 + 2 = 4 transmitted.
  fw::ExternalPhyOf(model()).AddTraffic(2, 3);
  // Clearing zeroes the banks and the accumulators, not the other fields.
  ASSERT_EQ(_NalFenraQeltClearStatiscs(handle()), NAL_SUCCESS);
  EXPECT_EQ(stats().TxCounter1, 0u);
  EXPECT_EQ(stats().RxCounter3, 0u);
  EXPECT_EQ(stats().TxSum, 3u);
  EXPECT_EQ(stats().TxValues[0], 0x1230);
  EXPECT_EQ(Phy(31, 0xF644), 0);
  ASSERT_EQ(_NalFenraQeltGetTxRxStatistics(handle(), 1, 1), NAL_SUCCESS);
  EXPECT_EQ(stats().TxCounter1, 0u) << "the bank counters were reset";
  // A reset that never finishes.
  model().faults().Set("extphy.stats_reset_stuck", 1);
  EXPECT_EQ(_NalFenraQeltResetStatiscs(handle(), 0x9010), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(_NalFenraQeltClearStatiscs(handle()), NAL_TIMEOUT_ERROR);
}

TEST_F(FenraQeltTest, LineLoopbackIsTheQeltOne) {
  OpenQelt();
  // The low bits must survive: switching on sets the top four bits, 0x0005 to 0xF005, and
  // switching off clears only those.
  SetPhy(3, 0xF010, 0x0005);
  ASSERT_EQ(NalSetLineLoopback(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Phy(3, 0xF010), 0xF005);
  ASSERT_EQ(NalSetLineLoopback(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Phy(3, 0xF010), 0x0005);
}

TEST_F(FenraQeltTest, PcsAndPmaLoopbacks) {
  OpenQelt();
  const u16 pcs[] = {0x0000, 0x1000, 0x2000, 0x2200, 0x2400,
                     0x2600, 0x3000, 0x3200, 0x3400, 0x3600};
  SetPhy(3, 0x2000, 0x0800);
  ASSERT_TRUE(_NalFenraQeltSetPcsLoopback(handle(), 1));
  for (u16 r : pcs) EXPECT_NE(Phy(3, r) & 0x4000, 0) << std::hex << r;
  EXPECT_EQ(Phy(3, 0x2000) & 0x0800, 0) << "prepared";
  EXPECT_EQ(Phy(3, 0xF000), 0x8024);
  EXPECT_EQ(Phy(7, 0x1000), 0x1200);
  u32 mac = 0;
  ASSERT_EQ(NalReadMacRegister32(handle(), 0x8C260, &mac), NAL_SUCCESS);
  // The mask picks the bits under test: 31, 29, 19 and 1 must be set, 23, 21, 20 and 16 to 18
  // clear; the rest may hold anything.
  EXPECT_EQ(mac & 0xA0BF0002u, 0xA0080002u);
  // No 0 yet: the PHY interface stays held as long as the loopback is on, and switching it off
  // gives it back.
  EXPECT_EQ(DebugFlags(), std::vector<u8>{0x10});
  const unsigned writes = fw::PhyOf(model()).Record(0).config_writes;
  ASSERT_TRUE(_NalFenraQeltSetPcsLoopback(handle(), 0));
  for (u16 r : pcs) EXPECT_EQ(Phy(3, r) & 0x4000, 0) << std::hex << r;
  EXPECT_EQ(DebugFlags(), (std::vector<u8>{0x10, 0x00}));
  EXPECT_GT(fw::PhyOf(model()).Record(0).config_writes, writes) << "the link was reset";

  ASSERT_TRUE(_NalFenraQeltSetPmaLoopback(handle(), 1));
  for (u16 r : {0x0000, 0x2000, 0x4000, 0x6000}) EXPECT_NE(Phy(1, r) & 1, 0) << std::hex << r;
  ASSERT_TRUE(_NalFenraQeltSetPmaLoopback(handle(), 0));
  for (u16 r : {0x0000, 0x2000, 0x4000, 0x6000}) EXPECT_EQ(Phy(1, r) & 1, 0) << std::hex << r;
  // A refused step answers FALSE.
  model().faults().Set("extphy.refuse", 3u << 16 | 0x3000);
  EXPECT_FALSE(_NalFenraQeltSetPcsLoopback(handle(), 1));
}

TEST_F(FenraQeltTest, FecModeGet) {
  OpenQelt();
  // The rows follow one rule. The two low bits of fb, masked with the ability, become 0x08 and
  // 0x10: 3 with ability 1 gives 0x8. fc counts only if its bit 2 is set; then it gives 0x1, plus
  // 0x4 if bit 1 is clear and 0x2 if bit 0 is set, so 0x5 gives 0x7. The last row joins both: 0x18
  // | 0x5 = 0x1D.
  struct Case {
    u16 fb, fc;
    u16 ability;
    u32 mode;
  } cases[] = {
      {0, 0x4, 0x3, 0x5}, {0, 0x6, 0x3, 0x1}, {0, 0x5, 0x3, 0x7},
      {0, 0x3, 0x3, 0x0}, {1, 0, 0x3, 0x8},   {3, 0, 0x3, 0x18},
      {3, 0, 0x1, 0x8},   {1, 0, 0x0, 0x0},   {3, 0x4, 0x3, 0x1D},
  };
  for (const Case& c : cases) {
    fw::ExternalPhyOf(model()).SetFecAbility(3, 1, c.ability);
    // Lane 3 with 1 as the second argument lies at 3 * 0x2000 + 0x1000 = 0x7000.
    SetPhy(1, 0xAB + 0x7000, c.fb);
    SetPhy(1, 0xC8 + 0x7000, c.fc);
    // Not 0, so that a routine which leaves it unwritten also fails in the rows expecting 0.
    u32 mode = 0xFFFF;
    ASSERT_EQ(NalGetExternalPhyFecMode(handle(), 3, 1, &mode), NAL_SUCCESS);
    EXPECT_EQ(mode, c.mode) << c.fb << " " << c.fc << " " << c.ability;
  }
  const unsigned reads = PhyReads();
  u32 mode = 0;
  EXPECT_EQ(NalGetExternalPhyFecMode(handle(), 5, 0, &mode), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetExternalPhyFecMode(handle(), 5, 0, 1), NAL_INVALID_PARAMETER);
  EXPECT_EQ(PhyReads(), reads) << "lane 5 touches nothing";
}

TEST_F(FenraQeltTest, FecModeSet) {
  OpenQelt();
  // The reverse of the reading rule: the 0x18 bits move down by three and are masked with the
  // ability. fc gets 4 only if mode bit 0 is set, then 2 more unless mode bit 2 is set and 1 more
  // if mode bit 1 is set. So 0x03 gives 7, and 0x02 alone gives 0.
  struct Case {
    u32 mode;
    u16 ability;
    u16 fb, fc;
  } cases[] = {
      {0x18, 0x0, 0, 0}, {0x18, 0x3, 3, 0}, {0x18, 0x1, 1, 0}, {0x01, 0x3, 0, 6},
      {0x05, 0x3, 0, 4}, {0x03, 0x3, 0, 7}, {0x02, 0x3, 0, 0}, {0x1D, 0x3, 3, 4},
  };
  for (const Case& c : cases) {
    fw::ExternalPhyOf(model()).SetFecAbility(2, 0, c.ability);
    SetPhy(1, 0xC100 + 0x400, 0x00FF);
    ASSERT_EQ(NalSetExternalPhyFecMode(handle(), 2, 0, c.mode), NAL_SUCCESS);
    EXPECT_EQ(Phy(1, 0xAB + 0x4000), c.fb) << std::hex << c.mode;
    EXPECT_EQ(Phy(1, 0xC8 + 0x4000), c.fc) << std::hex << c.mode;
    EXPECT_EQ(Phy(1, 0xC100 + 0x400), 0x00FE);
  }
}

TEST_F(FenraQeltTest, FaultSummaryAndKrLog) {
  OpenQelt();
  SetPhy(1, 0x0008, 0x0800);  // register 0: transmit fault
  SetPhy(3, 0x8003, 0x0400);  // register 2: receive fault
  SetPhy(3, 0xA602, 0x0C00);  // register 18: both
  u64 mask = 0;
  ASSERT_EQ(_NalFenraQeltGetFaultStatus(handle(), &mask), NAL_SUCCESS);
  // Register n reports its transmit fault in bit 2n and its receive fault in bit 2n + 1: register
  // 2 gives bit 5, and register 18 gives bits 36 and 37.
  EXPECT_EQ(mask, 1ull << 0 | 1ull << 5 | 3ull << 36);
  // Each word is the SerDes' read-out of its query (the model answers
  // 0x3D | query << 8); a read-out that fails keeps what the word held.
  std::vector<u16> log(39, 0xABCD);
  fw::ExternalPhyOf(model()).WithQelt(
      phy_addr(), [](fw::QeltFirmwareState& s) { s.serdes_interrupts.clear(); });
  EXPECT_EQ(_NalFenraQeltGetKrTrainingLogs(handle(), 0, log.data()), NAL_SUCCESS);
  // The read-outs run in their own order: the three rounds of eight, the
  // eight 0xD3xx words, then the five single words.
  std::vector<u32> expected;
  // In all 24 + 8 + 5 = 37 queries for 39 words. The second round starts with 0x3D0000 | 0xD108 =
  // 0x3DD108.
  for (u32 i = 0; i < 3; i++) {
    for (u32 low : {0x08u, 0x09u, 0x0Cu, 0x0Du, 0x0Au, 0x0Bu, 0x0Eu, 0x0Fu}) {
      expected.push_back(0x3D0000 | (0xD000 + 0x100 * i + low));
    }
  }
  for (u32 i = 0; i < 8; i++) expected.push_back(0x3D0000 | (0xD300 + i));
  for (u32 data : {0xD004u, 0xD005u, 0xD006u, 0xD003u, 0xD002u})
    expected.push_back(0x3D0000 | data);
  std::vector<u32> queries;
  fw::ExternalPhyOf(model()).WithQelt(phy_addr(), [&](fw::QeltFirmwareState& s) {
    for (u32 c : s.serdes_interrupts) {
      if ((c >> 16) == 0x3D) queries.push_back(c);
    }
  });
  EXPECT_EQ(queries, expected);
  // The words are not stored in query order: the first query lands in word 27. Its answer keeps 16
  // bits, 0x3D | 0x08 << 8 = 0x083D.
  EXPECT_EQ(log[27], 0x083D) << "query 0xD008";
  EXPECT_EQ(log[2], 0x003D) << "query 0xD300";
  EXPECT_EQ(log[10], 0x023D) << "query 0xD002";
  EXPECT_EQ(log[0], 0xABCD) << "no query fills word 0";
  model().faults().Set("extphy.spico_halted", 2);
  std::vector<u16> kept(39, 0xABCD);
  // A failed read-out is not an error of the routine: the caller learns of it only from words left
  // unchanged.
  EXPECT_EQ(_NalFenraQeltGetKrTrainingLogs(handle(), 0, kept.data()), NAL_SUCCESS);
  EXPECT_EQ(kept, std::vector<u16>(39, 0xABCD));
}

}  // namespace
}  // namespace fenra_external_phy_qelt_test
