// The module's statistics, its VSI (set-up, tear-down, promiscuous mode)
// and its default link settings, against the device model with the
// hardware record brought up by harro_init_hw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harro_common.h"
#include "harro_family.h"
#include "harro_i_aq.h"
#include "harro_stats.h"
#include "harro_switch.h"
#include "harro_switch_adv.h"
#include "nalcodes.h"
#include "sim/models/harro_common_fw.h"
#include "sim/models/harro_switch.h"

namespace harro_vsi_test {
namespace {

using harrofamily::HarroTest;
namespace h = sim::harro;

constexpr u16 kOpGetVsi = 0x0212, kOpUpdateVsi = 0x0211, kOpAddRules = 0x02A0,
              kOpRemoveRules = 0x02A2, kOpAddSchedElems = 0x0401, kOpPhyCaps = 0x0600;

class HarroVsi : public HarroTest {
 protected:
  // PF fn brought up with transmit/receive as the open does it.
  void Bring(nlohmann::json params = nlohmann::json::object(), unsigned fn = 0) {
    Deinit();
    StartMachine(params);
    ASSERT_TRUE(started());
    if (fn != 0) OpenFunction(fn);
    fn_ = fn;
    rec()->txrx_enabled = 1;
    ASSERT_EQ(harro_init_hw(rec()), HARRO_SUCCESS);
    rec()->ctlq_running[0] = 1;
    adapter(fn)->InitFlags = 0x80000000u;
    (void)TakeLog();
  }
  // What harro_init_hw built, given back.
  void Deinit() {
    if (!started()) return;
    for (unsigned fn = 0; fn < model().functions(); fn++) {
      if (hw(fn) != nullptr && hw(fn)->port_info != nullptr) harro_deinit_hw(hw(fn));
    }
  }
  void TearDown() override {
    Deinit();
    HarroTest::TearDown();
  }
  harro_hw* rec() { return hw(fn_); }
  NAL_ADAPTER_HANDLE hd() { return handle(fn_); }
  sim::harro::SwitchControl& sw() {
    return *dynamic_cast<sim::harro::SwitchControl*>(model().FindPart("switch"));
  }
  std::vector<u16> Opcodes() {
    std::vector<u16> ops;
    for (const sim::aq::LoggedCommand& c : TakeLog()) ops.push_back(c.desc.opcode());
    return ops;
  }
  static bool Has(const std::vector<u16>& ops, u16 op) {
    return std::find(ops.begin(), ops.end(), op) != ops.end();
  }
  // The lookup rules of the switch that forward to hardware VSI v, by type
  // (0 receive, 1 transmit).
  std::vector<u16> RuleTypesTo(u16 v) {
    std::vector<u16> types;
    for (const sim::harro::SwitchRule& r : sw().Rules()) {
      const std::vector<u16> to = sw().Targets(r.index);
      if (std::find(to.begin(), to.end(), v) != to.end()) types.push_back(r.type);
    }
    std::sort(types.begin(), types.end());
    return types;
  }

  unsigned fn_ = 0;
};

// ---- VSI ----

// PF 1's VSI is its default VSI of the switch configuration; its properties
// carry the switch and VLAN settings; it has one LAN queue on class 0, both
// default-VSI rules and the port parameters. The tear-down removes the
// rules and the LAN configuration.
TEST_F(HarroVsi, SetupAndTeardownOnTheFirmwaresDefaultVsi) {
  Bring({{"functions", 2}}, 1);
  const u16 expected = sw().DefaultVsi(1);
  ASSERT_EQ(rec()->fw_vsi_num, expected);
  ASSERT_EQ(_NalHarroSetupVsi(hd()), NAL_SUCCESS);
  EXPECT_EQ(rec()->vsi_num, expected);

  const std::optional<sim::harro::SwitchVsi> vsi = sw().Vsi(expected);
  ASSERT_TRUE(vsi.has_value());
  const auto& p = vsi->props;
  EXPECT_EQ(p[0] & 0x05, 0x05) << "switch and VLAN sections valid";
  EXPECT_EQ(p[2], rec()->port_info->sw_id);
  EXPECT_EQ(p[3], 0xE0);
  EXPECT_EQ(p[4], 0x10);
  EXPECT_EQ(p[8], 0x1B);

  harro_vsi_ctx* ctx = harro_get_vsi_ctx(rec(), expected);
  ASSERT_NE(ctx, nullptr) << "registered in the VSI table under its number";
  EXPECT_EQ(ctx->num_lan_q_entries[0], 1);
  EXPECT_NE(ctx->sched.vsi_node[0], nullptr);
  EXPECT_EQ(RuleTypesTo(expected), (std::vector<u16>{0, 1}));
  EXPECT_EQ(model().Record(1).bad_frame_vsi, expected);
  EXPECT_EQ(model().Record(1).port_param_flags & 7, 3) << "save bad frames, pad short ones";

  ASSERT_EQ(_NalHarroDeinitializeVsi(hd()), NAL_SUCCESS);
  EXPECT_TRUE(RuleTypesTo(expected).empty());
  EXPECT_EQ(ctx->sched.vsi_node[0], nullptr) << "LAN configuration removed";

  // Start again after a stop: the same record serves.
  ASSERT_EQ(_NalHarroSetupVsi(hd()), NAL_SUCCESS);
  EXPECT_EQ(harro_get_vsi_ctx(rec(), expected), ctx);
  EXPECT_EQ(RuleTypesTo(expected), (std::vector<u16>{0, 1}));
  ASSERT_EQ(_NalHarroDeinitializeVsi(hd()), NAL_SUCCESS);
}

// The emulation platform sends no port parameters; the multi-port device
// takes the per-port default-VSI setting.
TEST_F(HarroVsi, EmulationAndMultiPortVariants) {
  Bring({{"device_id", nalids::harro::kSingleId}});
  ASSERT_NE(rec()->emulation, 0);
  ASSERT_EQ(_NalHarroSetupVsi(hd()), NAL_SUCCESS);
  EXPECT_FALSE(Has(Opcodes(), h::kOpSetPortParams));
  EXPECT_EQ(model().Record(0).bad_frame_vsi, -1);
  ASSERT_EQ(_NalHarroDeinitializeVsi(hd()), NAL_SUCCESS);

  Bring({{"device_id", nalids::harro::kMultiPort[0]}});
  ASSERT_NE(rec()->multi_port_mode, 0);
  ASSERT_EQ(_NalHarroSetupVsi(hd()), NAL_SUCCESS);
  EXPECT_NE(rec()->port_info->dflt_vsi_num, HARRO_DFLT_VSI_INVAL) << "the per-port setting";
  EXPECT_EQ(rec()->port_info->dflt_tx_vsi_num, HARRO_DFLT_VSI_INVAL);
  ASSERT_EQ(_NalHarroDeinitializeVsi(hd()), NAL_SUCCESS);
  EXPECT_EQ(rec()->port_info->dflt_vsi_num, HARRO_DFLT_VSI_INVAL);
}

// Each firmware step refused in turn: 0xC86A0A02, and no later step runs.
TEST_F(HarroVsi, SetupStopsAtTheFirstFailingStep) {
  struct Row {
    const char* step;
    u16 opcode;
    std::vector<u16> not_sent;
  };
  const Row rows[] = {
      {"get", kOpGetVsi, {kOpUpdateVsi, kOpAddSchedElems, kOpAddRules, h::kOpSetPortParams}},
      {"update", kOpUpdateVsi, {kOpAddSchedElems, kOpAddRules, h::kOpSetPortParams}},
      {"lan", kOpAddSchedElems, {kOpAddRules, h::kOpSetPortParams}},
      {"default vsi", kOpAddRules, {h::kOpSetPortParams}},
      {"port params", h::kOpSetPortParams, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    Bring();
    model().faults().Set("aq.answer", r.opcode | u64{14} << 16 | u64{8} << 32);
    EXPECT_EQ(_NalHarroSetupVsi(hd()), NAL_AQ_COMMAND_FAILED);
    const std::vector<u16> ops = Opcodes();
    EXPECT_TRUE(Has(ops, r.opcode));
    for (u16 op : r.not_sent) EXPECT_FALSE(Has(ops, op)) << std::hex << op;
    model().faults().Clear("aq.answer");
  }
}

// Without a default VSI from the switch configuration there is nothing to
// set up: refused before any command, nothing registered.
TEST_F(HarroVsi, NoDefaultVsiIsRefused) {
  Bring();
  rec()->fw_vsi_num = HARRO_DFLT_VSI_INVAL;
  EXPECT_EQ(_NalHarroSetupVsi(hd()), NAL_AQ_COMMAND_FAILED);
  EXPECT_TRUE(Opcodes().empty());
}

TEST_F(HarroVsi, TeardownFailure) {
  Bring();
  ASSERT_EQ(_NalHarroSetupVsi(hd()), NAL_SUCCESS);
  model().faults().Set("aq.answer", kOpRemoveRules | u64{14} << 16 | u64{1} << 32);
  EXPECT_EQ(_NalHarroDeinitializeVsi(hd()), NAL_AQ_COMMAND_FAILED);
  EXPECT_FALSE(Has(Opcodes(), 0x040F)) << "the LAN configuration is not removed after it";
  ASSERT_EQ(_NalHarroDeinitializeVsi(hd()), NAL_SUCCESS);
}

// ---- Promiscuous mode ----

TEST_F(HarroVsi, PromiscuousModeSetsAndClearsOnlyTheDifference) {
  Bring();
  ASSERT_EQ(_NalHarroSetupVsi(hd()), NAL_SUCCESS);
  EXPECT_EQ(_NalHarroPromiscuousBits(0), 0);
  EXPECT_EQ(_NalHarroPromiscuousBits(1), 0x03);
  EXPECT_EQ(_NalHarroPromiscuousBits(6), 0x3C);
  EXPECT_EQ(_NalHarroPromiscuousBits(0xF8), 0) << "only mode bits 0-2";

  auto current = [&] {
    u8 mask = 0;
    u16 vid = 0;
    EXPECT_EQ(harro_get_vsi_promisc(rec(), rec()->vsi_num, &mask, &vid), HARRO_SUCCESS);
    return mask;
  };
  ASSERT_EQ(_NalHarroSetPromiscuousMode(hd(), 3), NAL_SUCCESS);
  EXPECT_EQ(current(), 0x0F);
  (void)TakeLog();
  ASSERT_EQ(_NalHarroSetPromiscuousMode(hd(), 3), NAL_SUCCESS) << "already set";
  EXPECT_FALSE(Has(Opcodes(), kOpAddRules)) << "nothing to add";
  ASSERT_EQ(_NalHarroSetPromiscuousMode(hd(), 4), NAL_SUCCESS);
  EXPECT_EQ(current(), 0x30);
  ASSERT_EQ(_NalHarroSetPromiscuousMode(hd(), 0), NAL_SUCCESS);
  EXPECT_EQ(current(), 0);

  model().faults().Set("aq.answer", kOpAddRules | u64{14} << 16 | u64{1} << 32);
  EXPECT_EQ(_NalHarroSetPromiscuousMode(hd(), 1), NAL_AQ_COMMAND_FAILED);
  ASSERT_EQ(_NalHarroDeinitializeVsi(hd()), NAL_SUCCESS);
}

// ---- Default link settings ----

NAL_STATUS Capabilities(NAL_ADAPTER_HANDLE, u32* value) {
  *value = NAL_SPEED_DUPLEX_100G_FULL | 0x20;
  return NAL_SUCCESS;
}

TEST_F(HarroVsi, DefaultLinkSettings) {
  // The emulation platform: fixed values, no PHY query.
  Bring({{"device_id", nalids::harro::kSingleId}});
  NAL_LINK_SETTINGS s;
  std::memset(&s, 0xEE, sizeof(s));
  ASSERT_EQ(_NalHarroSetDefaultLinkSettings(hd(), &s), NAL_SUCCESS);
  EXPECT_EQ(s.Size, 36u);
  EXPECT_EQ(s.AutoNegEnabled, 1);
  EXPECT_EQ(s.AutoNegAdvertisedSpeedDuplex, 0x20u);
  EXPECT_EQ(s.ForcedSpeedDuplex, 0x80u);
  EXPECT_EQ(s.AutoNegAdvertisedFlowControl, 0u);
  EXPECT_EQ(s.LoopbackMode, 0u);
  EXPECT_EQ(s.Reserved1, 1);
  EXPECT_EQ(s.Reserved2, 0u);
  EXPECT_EQ(s.FecMode, 0u);
  EXPECT_FALSE(Has(Opcodes(), kOpPhyCaps));

  // Others: the link capabilities advertised and forced, auto-negotiation
  // as the abilities report it.
  Bring();
  adapter()->NalInterface.GetLinkCapabilities = Capabilities;
  harro_aqc_get_phy_caps_data caps;
  ASSERT_EQ(harro_aq_get_phy_capabilities(rec()->port_info, false, 2, &caps, nullptr),
            HARRO_SUCCESS);
  (void)TakeLog();
  ASSERT_EQ(_NalHarroSetDefaultLinkSettings(hd(), &s), NAL_SUCCESS);
  EXPECT_EQ(s.AutoNegAdvertisedSpeedDuplex, NAL_SPEED_DUPLEX_100G_FULL | 0x20);
  EXPECT_EQ(s.ForcedSpeedDuplex, NAL_SPEED_DUPLEX_100G_FULL | 0x20);
  EXPECT_EQ(s.AutoNegEnabled, (caps.raw[HARRO_PHY_CAPS_CAPS] & 0x10) != 0 ? 1 : 0);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), kOpPhyCaps);

  model().faults().Set("aq.answer", kOpPhyCaps | u64{5} << 16 | u64{1} << 32);
  EXPECT_EQ(_NalHarroSetDefaultLinkSettings(hd(), &s), NAL_AQ_COMMAND_FAILED);
}

// ---- Statistics ----

// The register slot of this bed answers every counter register with its own
// offset (the high word of a pair with its offset too), so that each
// counter shows which register it was read from.
std::map<u32, u32>& Overrides() {
  static std::map<u32, u32> m;
  return m;
}
NAL_STATUS CounterWindow(NAL_ADAPTER_HANDLE handle, u32 offset, u32* value) {
  if (offset >= 0x294000 && offset < 0x3C0000) {
    auto it = Overrides().find(offset);
    *value = it != Overrides().end() ? it->second : offset;
    return NAL_SUCCESS;
  }
  return _NalHarroReadMacRegister32(handle, offset, value);
}

class HarroStats : public HarroTest {
 protected:
  void SetUp() override {
    HarroTest::SetUp();
    StartMachine();
    ASSERT_TRUE(started());
    Overrides().clear();
    read_slot_ = adapter()->NalInterface.ReadMacRegister32;
  }
  void TearDown() override {
    if (started() && adapter() != nullptr) adapter()->NalInterface.ReadMacRegister32 = read_slot_;
    HarroTest::TearDown();
  }
  NAL_STATUS (*read_slot_)(NAL_ADAPTER_HANDLE, u32, u32*) = nullptr;
  std::vector<u64> Read(u32 size = HARRO_HW_STATS_SIZE) {
    std::vector<u64> v(HARRO_HW_STATS_COUNT + 1, 0x5A5A5A5A5A5A5A5Aull);
    last_ = _NalHarroGetAdapterStatistics(handle(), reinterpret_cast<u8*>(v.data()), size);
    return v;
  }
  NAL_STATUS last_ = NAL_SUCCESS;
};

// One counter of each row of the register table: pairs read low then high,
// port counters at 8 x port, VSI counters at 8 x VSI (pairs) or 4 x VSI.
TEST_F(HarroStats, EachCounterFromItsRegister) {
  adapter()->NalInterface.ReadMacRegister32 = CounterWindow;
  hw()->vsi_num = 3;
  struct Row {
    u32 index, reg;
    bool pair;
  };
  const Row rows[] = {
      {0, 0x380000, true},           {3, 0x381380, true},           {65, 0x380900, true},
      {71, 0x380900 + 0x180, true},  {87, 0x3B0000 + 24, true},     {90, 0x3B6000 + 24, true},
      {91, 0x294C04 + 12, false},    {6, 0x380B40, true},           {9, 0x381240, true},
      {76, 0x380B80, true},          {82, 0x380B80 + 0x180, true},  {93, 0x300000 + 24, true},
      {96, 0x30E000 + 24, true},     {98, 0x312000 + 12, false},    {23, 0x381140, false},
      {24, 0x381180, false},         {15, 0x380100, false},         {22, 0x3802C0, false},
      {72, 0x380200, false},         {83, 0x3800C0, false},         {25, 0x380300, false},
      {32, 0x380300 + 0x1C0, false}, {40, 0x380500 + 0x1C0, false}, {41, 0x380D40, false},
      {56, 0x380F40 + 0x1C0, false}, {57, 0x380700, false},         {64, 0x380700 + 0x1C0, false},
  };
  const std::vector<u64> v = Read();
  ASSERT_EQ(last_, NAL_SUCCESS);
  for (const Row& r : rows) {
    const u64 want = r.pair ? (u64{r.reg + 4} << 32 | r.reg) : r.reg;
    EXPECT_EQ(v[r.index], want) << "counter " << r.index;
  }
  for (u32 i : {4u, 5u, 10u, 14u, 84u, 85u, 86u, 92u, 97u, 99u, 100u}) {
    EXPECT_EQ(v[i], 0u) << "counter " << i << " is not read";
  }
  EXPECT_EQ(v[HARRO_HW_STATS_COUNT], 0x5A5A5A5A5A5A5A5Aull) << "nothing past the block";
}

// The size and buffer checks copy nothing.
TEST_F(HarroStats, BufferChecks) {
  std::vector<u64> v = Read(HARRO_HW_STATS_SIZE - 8);
  EXPECT_EQ(last_, NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(v[0], 0x5A5A5A5A5A5A5A5Aull);
  EXPECT_EQ(_NalHarroGetAdapterStatistics(handle(), nullptr, HARRO_HW_STATS_SIZE), 1u);
}

// Through the model's port counters (the 40-bit pair of counter 0 and the
// single register of counter 15): the groups refresh apart, a clear takes
// the baseline, a counter that restarted below its baseline reports its
// reading.
TEST_F(HarroStats, GroupsClearAndRestart) {
  auto set0 = [&](u64 value) {
    regs().Poke(h::kStat40, value & 0xFFFFFFFF);
    regs().Poke(h::kStat40 + 4, value >> 32);
  };
  set0(0x12'0000'1000);
  regs().Poke(h::kStat32, 500);
  ASSERT_EQ(_NalHarroUpdatePacketCounters(handle(), FALSE, FALSE), NAL_SUCCESS);
  EXPECT_EQ(hw()->hw_stats[0], 0u) << "neither group asked";
  ASSERT_EQ(_NalHarroUpdatePacketCounters(handle(), TRUE, FALSE), NAL_SUCCESS);
  EXPECT_EQ(hw()->hw_stats[0], 0u) << "counter 0 is a receive counter";
  ASSERT_EQ(_NalHarroUpdatePacketCounters(handle(), FALSE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(hw()->hw_stats[0], 0x12'0000'1000u);
  EXPECT_EQ(hw()->hw_stats[15], 0u) << "counter 15 comes with the full read only";

  ASSERT_EQ(_NalHarroClearAdapterStatistics(handle()), NAL_SUCCESS);
  EXPECT_EQ(hw()->hw_stats[0], 0u);
  EXPECT_EQ(hw()->hw_stats_baseline[0], 0x12'0000'1000u);
  EXPECT_EQ(hw()->hw_stats_baseline[15], 500u);
  std::vector<u64> v = Read();
  EXPECT_EQ(v[0], 0u);
  EXPECT_EQ(v[15], 0u);

  set0(0x12'0000'1000 + 64);
  regs().Poke(h::kStat32, 530);
  v = Read();
  EXPECT_EQ(v[0], 64u);
  EXPECT_EQ(v[15], 30u);

  set0(7);  // restarted
  v = Read();
  EXPECT_EQ(v[0], 7u);
  EXPECT_EQ(harro_stat_value(10, 10), 0u);
  EXPECT_EQ(harro_stat_value(3, 10), 3u);
}

}  // namespace
}  // namespace harro_vsi_test
