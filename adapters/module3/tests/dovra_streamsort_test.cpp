// DovraB's Streamsort filters against the model's filter table.
#include "dovra_fixture.h"
#include "dovra_ssort.h"

#include <algorithm>
#include <functional>

namespace dovratest {
namespace dovra_streamsort_test {
namespace {

// The hash values were worked out by hand from the hash steps.
TEST(DovraSsortHash, SignatureAndBucketHashesFollowTheSteps) {
  struct SigCase {
    u32 input, common, hash;
  };
  for (const SigCase& c :
       {SigCase{0x12345678, 0x9ABCDEF0, 0x694D35D6}, SigCase{0, 0, 0},
        SigCase{0x00000100, 0, 0x7111312A}, SigCase{0x00000201, 0x11223344, 0x4C4F678C}})
    EXPECT_EQ(dovra_ssort_compute_signature_hash_DovraB(c.input, c.common), c.hash)
        << std::hex << c.input << " " << c.common;

  // Bytes 0x01 to 0x38 under an all-ones mask with a zero bucket field.
  dovra_ssort_input input{}, mask{};
  u8* in = reinterpret_cast<u8*>(&input);
  for (u32 i = 0; i < sizeof(input); i++) in[i] = static_cast<u8>(i + 1);
  std::memset(&mask, 0xFF, sizeof(mask));
  mask.bkt_hash = 0;
  dovra_ssort_compute_bucket_hash_DovraB(&input, &mask);
  EXPECT_EQ(input.bkt_hash, 0x004C);
  for (u32 i = 0; i < 54; i++) EXPECT_EQ(in[i], i + 1) << i;  // the rest kept by the mask

  // The bucket hash keeps 13 bits: this record's steps give 0xF7A2.
  dovra_ssort_input wide{};
  wide.address_1[0] = 0x00000100;
  dovra_ssort_compute_bucket_hash_DovraB(&wide, &mask);
  EXPECT_EQ(wide.bkt_hash, 0x17A2);

  // The mask applies in place.
  dovra_ssort_input masked{};
  masked.address_1[0] = 0xFFFFFFFF;
  dovra_ssort_input zero_mask{};
  dovra_ssort_compute_bucket_hash_DovraB(&masked, &zero_mask);
  EXPECT_EQ(masked.address_1[0], 0u);
  EXPECT_EQ(masked.bkt_hash, 0u);
}

TEST(DovraSsortHash, PortMaskReversesTheBitsOfEachPort) {
  struct Case {
    u16 port_1, port_2;  // host order
    u32 value;
  };
  for (const Case& c : {Case{0x0001, 0x0000, 0x00008000}, Case{0x0000, 0x8000, 0x00010000},
                        Case{0xFFFF, 0x00FF, 0xFF00FFFF}, Case{0x1234, 0x0F00, 0x00F02C48}}) {
    dovra_ssort_input mask{};
    mask.port_1 = __builtin_bswap16(c.port_1);
    mask.port_2 = __builtin_bswap16(c.port_2);
    EXPECT_EQ(dovra_ssort_port_mask_DovraB(&mask), c.value) << std::hex << c.port_1;
  }
}

// A TCP/IPv4 filter 10.0.0.1:80 -> 192.168.1.2:8080 and a mask comparing
// both addresses and ports; its bucket hash is 0x222 (by hand).
void TcpFilter(dovra_ssort_input& input, dovra_ssort_input& mask, u8 flow_type = 1) {
  input = {};
  mask = {};
  input.flow_type = flow_type;
  const u8 a1[4] = {10, 0, 0, 1}, a2[4] = {192, 168, 1, 2};
  std::memcpy(&input.address_1[0], a1, 4);
  std::memcpy(&input.address_2[0], a2, 4);
  input.port_1 = __builtin_bswap16(80);
  input.port_2 = __builtin_bswap16(8080);
  mask.flow_type = 3;
  mask.address_1[0] = 0xFFFFFFFF;
  mask.address_2[0] = 0xFFFFFFFF;
  mask.port_1 = 0xFFFF;
  mask.port_2 = 0xFFFF;
  mask.vlan_id = 0;
  mask.pool = 0;
}

class DovraSsortTest : public DovraTest {
 protected:
  void SetUp() override {
    DovraTest::SetUp();
    StartMachine(nalids::dovra::kBFiber[0]);
    ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  }
  u32 Reg(u32 offset) { return static_cast<u32>(regs(0).Peek(offset)); }
};

TEST_F(DovraSsortTest, PerfectFiltersAreAddedQueriedAndErased) {
  ASSERT_EQ(dovra_init_ssort_perfect_DovraB(hw(), 1, false), DOVRA_SUCCESS);
  EXPECT_EQ(Reg(DOVRA_SSORTCTRL) & ~DOVRA_SSORTCTRL_INIT_DONE, 0x4A067F31u);
  EXPECT_NE(Reg(DOVRA_SSORTCTRL) & DOVRA_SSORTCTRL_INIT_DONE, 0u);
  EXPECT_EQ(Reg(DOVRA_SSORTHKEY), 0x8BDE22C4u);
  EXPECT_EQ(Reg(DOVRA_SSORTSKEY), 0x382F2930u);
  // The packet buffer gives the table 32 KB << the allocation code.
  EXPECT_EQ(Reg(DOVRA_RXPBSIZE0), (512u - 64) << 10);
  // Cloud mode adds bit 22.
  ASSERT_EQ(dovra_init_ssort_perfect_DovraB(hw(), 1, true), DOVRA_SUCCESS);
  EXPECT_EQ(Reg(DOVRA_SSORTCTRL) & ~DOVRA_SSORTCTRL_INIT_DONE, 0x4A467F31u);
  ASSERT_EQ(dovra_init_ssort_perfect_DovraB(hw(), 1, false), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_reinit_ssort_tables_DovraB(hw()), DOVRA_SUCCESS);

  dovra_ssort_input input, mask;
  TcpFilter(input, mask);
  ASSERT_EQ(dovra_ssort_add_perfect_filter_DovraB(hw(), &input, &mask, 0x0102, 9, false),
            DOVRA_SUCCESS);
  EXPECT_EQ(mask.flow_type, 7);
  EXPECT_EQ(input.bkt_hash, 0x222);
  // The mask registers: pool, VLAN and flexible bytes not compared.
  EXPECT_EQ(Reg(DOVRA_SSORTM), 0x20u | 0x4 | 0x3 | 0x10);
  EXPECT_EQ(Reg(DOVRA_SSORTTCPM), 0u);
  EXPECT_EQ(Reg(DOVRA_SSORTSIP4M), 0u);
  EXPECT_EQ(Reg(DOVRA_SSORTIP6M), 0u);

  std::vector<sim::dovra::Port::StreamsortFilter> table = port(0).streamsort_filters();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_TRUE(table[0].perfect);
  EXPECT_EQ(table[0].hash, 0x0102u << 16 | 0x222);
  EXPECT_EQ(table[0].command, 0x8809u | 1u << 5 | 9u << 16);
  EXPECT_EQ(table[0].value[0], input.address_2[0]);
  EXPECT_EQ(table[0].value[1], input.address_1[0]);
  EXPECT_EQ(table[0].value[2], 8080u << 16 | 80u);

  // Tunnelled, and the drop queue.
  dovra_ssort_input second, second_mask;
  TcpFilter(second, second_mask, 17);
  ASSERT_EQ(dovra_ssort_add_perfect_filter_DovraB(hw(), &second, &second_mask, 0x0200, 127, false),
            DOVRA_SUCCESS);
  table = port(0).streamsort_filters();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1].command,
            0x8809u | DOVRA_SSORTCMD_DROP | DOVRA_SSORTCMD_TUNNEL_FILTER | 1u << 5 | 127u << 16);

  // Erase: a filter the query does not find issues no remove.
  dovra_ssort_input absent = input;
  function(0).SetTracing(true);
  EXPECT_EQ(dovra_ssort_erase_perfect_filter_DovraB(hw(), &absent, 0x0103), DOVRA_SUCCESS);
  for (const sim::AccessRecord& a : function(0).TakeTrace())
    EXPECT_FALSE(a.kind == sim::AccessKind::kMmioWrite && a.offset == DOVRA_SSORTCMD &&
                 a.value == DOVRA_SSORTCMD_REMOVE_FLOW);
  function(0).SetTracing(false);
  EXPECT_EQ(port(0).streamsort_filters().size(), 2u);
  EXPECT_EQ(dovra_ssort_erase_perfect_filter_DovraB(hw(), &input, 0x0102), DOVRA_SUCCESS);
  u32 cmd = 0;
  ASSERT_EQ(dovra_ssort_check_cmd_complete_DovraB(hw(), &cmd), DOVRA_SUCCESS);
  table = port(0).streamsort_filters();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].hash, 0x0200u << 16 | 0x222);
}

TEST_F(DovraSsortTest, APerfectFilterCarriesEachFieldToItsRegister) {
  ASSERT_EQ(dovra_init_ssort_perfect_DovraB(hw(), 0, false), DOVRA_SUCCESS);
  dovra_ssort_input input, mask;
  TcpFilter(input, mask);
  input.vlan_id = __builtin_bswap16(0x2123);
  input.flex_bytes = 0xABCD;
  input.pool = 5;
  // The add masks the input in place: these fields are compared whole.
  mask.pool = 0x7F;
  mask.vlan_id = 0xFFFF;
  mask.flex_bytes = 0xFFFF;
  // Address masks that differ, so each lands in its own half.
  mask.address_1[0] = 0x000000FF;
  mask.address_2[0] = 0x0000FF00;
  ASSERT_EQ(dovra_ssort_add_perfect_filter_DovraB(hw(), &input, &mask, 7, 3, false),
            DOVRA_SUCCESS);
  EXPECT_EQ(Reg(DOVRA_SSORTDIP4M), 0xFFFF00FFu);
  EXPECT_EQ(Reg(DOVRA_SSORTSIP4M), 0xFFFFFF00u);
  EXPECT_EQ(Reg(DOVRA_SSORTIP6M), 0xFF0000FFu);
  std::vector<sim::dovra::Port::StreamsortFilter> table = port(0).streamsort_filters();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].value[3], 0xABCD2123u);  // flexible bytes, VLAN in host order
  EXPECT_EQ(table[0].command, 0x8809u | 1u << 5 | 3u << 16 | 5u << 24);

  // Cloud mode: the inner MAC, the tunnel-present bit and the TNI/VNI.
  ASSERT_EQ(dovra_init_ssort_perfect_DovraB(hw(), 0, true), DOVRA_SUCCESS);
  for (const u16 tunnel_type : {u16{0}, u16{4}}) {
    SCOPED_TRACE(tunnel_type);
    ASSERT_EQ(dovra_reinit_ssort_tables_DovraB(hw()), DOVRA_SUCCESS);
    dovra_ssort_input cloud{}, cloud_mask{};
    cloud.flow_type = 0;
    const u8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(cloud.inner_mac, mac, 6);
    cloud.tunnel_type = tunnel_type;
    cloud.tni_vni = 0x00123456;
    cloud_mask.pool = 0x7F;
    cloud_mask.flex_bytes = 0xFFFF;
    std::memset(cloud_mask.inner_mac, 0xFF, 6);
    cloud_mask.tni_vni = 0xFFFFFFFF;
    cloud_mask.tunnel_type = 0xFFFF;
    ASSERT_EQ(dovra_ssort_add_perfect_filter_DovraB(hw(), &cloud, &cloud_mask, 2, 1, true),
              DOVRA_SUCCESS);
    table = port(0).streamsort_filters();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].cloud[0], 0x33221102u);
    EXPECT_EQ(table[0].cloud[1], (tunnel_type != 0 ? 0x80000000u : 0u) | 0x5544u);
    EXPECT_EQ(table[0].cloud[2], 0x00123456u);
  }
}

// Each flow type of the input: the mask's flow type it sets, whether its
// ports must be 0, or its refusal.
TEST_F(DovraSsortTest, TheFlowTypeOfAPerfectFilterSetsTheMasksKind) {
  ASSERT_EQ(dovra_init_ssort_perfect_DovraB(hw(), 0, false), DOVRA_SUCCESS);
  struct Case {
    u8 flow_type;
    u8 mask_flow_type;  // 0: refused whatever the ports
    bool ports_allowed;
  };
  const Case cases[] = {
      {0, 4, false},  {4, 4, false},  {16, 4, false}, {20, 4, false}, {3, 7, false},
      {7, 7, false},  {19, 7, false}, {23, 7, false}, {1, 7, true},   {2, 7, true},
      {5, 7, true},   {6, 7, true},   {17, 7, true},  {18, 7, true},  {21, 7, true},
      {22, 7, true},  {8, 0, false},  {15, 0, false}, {24, 0, false}, {255, 0, false},
  };
  u16 soft_id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.flow_type});
    for (const bool ports : {false, true}) {
      dovra_ssort_input input, mask;
      TcpFilter(input, mask, c.flow_type);
      mask.port_1 = mask.port_2 = 0;  // a kind-less mask compares no ports
      if (!ports) input.port_1 = input.port_2 = 0;
      const bool accepted = c.mask_flow_type != 0 && (!ports || c.ports_allowed);
      EXPECT_EQ(dovra_ssort_add_perfect_filter_DovraB(hw(), &input, &mask, ++soft_id, 1, false),
                accepted ? DOVRA_SUCCESS : DOVRA_ERR_CONFIG);
      if (!accepted) continue;
      EXPECT_EQ(mask.flow_type, c.mask_flow_type);
      // A kind-less mask leaves the layer-4 kind out of the comparison.
      EXPECT_EQ(Reg(DOVRA_SSORTM) & 0x8, c.mask_flow_type == 4 ? 0x8u : 0u);
    }
  }
}

TEST_F(DovraSsortTest, SignatureFiltersAndTheirRefusals) {
  ASSERT_EQ(dovra_init_ssort_signature_DovraB(hw(), 2), DOVRA_SUCCESS);
  EXPECT_EQ(Reg(DOVRA_SSORTCTRL) & ~DOVRA_SSORTCTRL_INIT_DONE, 0x4A060002u);
  EXPECT_EQ(Reg(DOVRA_SSORTM), 7u);
  ASSERT_EQ(dovra_ssort_add_signature_filter_DovraB(hw(), 0x12340178, 0x9ABCDEF0, 3),
            DOVRA_SUCCESS);
  u32 cmd = 0;
  ASSERT_EQ(dovra_ssort_check_cmd_complete_DovraB(hw(), &cmd), DOVRA_SUCCESS);
  const u32 hash = dovra_ssort_compute_signature_hash_DovraB(0x12340178, 0x9ABCDEF0);
  std::vector<sim::dovra::Port::StreamsortFilter> table = port(0).streamsort_filters();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_FALSE(table[0].perfect);
  EXPECT_EQ(table[0].hash, hash);
  EXPECT_EQ(table[0].command, 0x8809u | 1u << 5 | 3u << 16);

  // A tunnelled type-6 filter.
  ASSERT_EQ(dovra_ssort_add_signature_filter_DovraB(hw(), 0x1600, 0, 4), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_ssort_check_cmd_complete_DovraB(hw(), &cmd), DOVRA_SUCCESS);
  table = port(0).streamsort_filters();
  ASSERT_EQ(table.size(), 2u);
  const u32 tunnelled = dovra_ssort_compute_signature_hash_DovraB(0x1600, 0);
  const auto it = std::find_if(table.begin(), table.end(), [&](const auto& f) {
    return f.hash == (tunnelled & 0x7FFF7FFF);
  });
  ASSERT_NE(it, table.end());
  EXPECT_EQ(it->command, 0x8809u | DOVRA_SSORTCMD_TUNNEL_FILTER | 6u << 5 | 4u << 16);

  // No layer-4 kind, a type past 7, a queue past 127: refused, nothing written.
  regs(0).Poke(DOVRA_SSORTHASH, 0xABCD);
  for (u32 flow : {0x0000u, 0x0400u, 0x0800u, 0x1000u, 0x1400u}) {
    EXPECT_EQ(dovra_ssort_add_signature_filter_DovraB(hw(), flow, 0, 1), DOVRA_ERR_CONFIG) << flow;
  }
  EXPECT_EQ(dovra_ssort_add_signature_filter_DovraB(hw(), 0x0100, 0, 128), DOVRA_ERR_CONFIG);
  EXPECT_EQ(Reg(DOVRA_SSORTHASH), 0xABCDu);
  EXPECT_EQ(port(0).streamsort_filters().size(), 2u);
}

struct MaskCase {
  const char* name;
  std::function<void(dovra_ssort_input&)> change;
  bool cloud;
  s32 status;
  u32 ssortm;  // when accepted
  u32 extra;   // 0x0EE74 in cloud mode
};

class DovraSsortMaskTest : public DovraSsortTest, public testing::WithParamInterface<MaskCase> {};

TEST_P(DovraSsortMaskTest, MaskFieldsAreCheckedBeforeAnyRegisterIsWritten) {
  const MaskCase& c = GetParam();
  dovra_ssort_input mask{};
  mask.pool = 0x7F;
  mask.flow_type = 3;
  mask.vlan_id = 0xFFEF;  // 0xEFFF in host order: all compared
  mask.flex_bytes = 0xFFFF;
  mask.inner_mac[0] = 0xFF;
  mask.tni_vni = 0xFFFFFFFF;
  mask.tunnel_type = 0xFFFF;
  c.change(mask);
  regs(0).Poke(DOVRA_SSORTM, 0x5A5A);
  regs(0).Poke(DOVRA_SSORTIP6M, 0x5A5A);
  EXPECT_EQ(dovra_ssort_set_input_mask_DovraB(hw(), &mask, c.cloud), c.status);
  if (c.status != DOVRA_SUCCESS) {
    EXPECT_EQ(Reg(DOVRA_SSORTM), 0x5A5Au);
    EXPECT_EQ(Reg(DOVRA_SSORTIP6M), 0x5A5Au);
    return;
  }
  EXPECT_EQ(Reg(DOVRA_SSORTM), c.ssortm);
  if (c.cloud) {
    EXPECT_EQ(Reg(DOVRA_SSORTIP6M), c.extra);
    EXPECT_EQ(Reg(DOVRA_SSORTTCPM), 0xFFFFFFFFu);
  }
}

u16 Net(u16 host) {
  return __builtin_bswap16(host);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, DovraSsortMaskTest,
    testing::Values(
        MaskCase{"all_compared", [](dovra_ssort_input&) {}, false, 0, 0x20, 0},
        MaskCase{"vlan_priority_only_masked", [](dovra_ssort_input& m) { m.vlan_id = Net(0x0FFF); },
                 false, 0, 0x22, 0},
        MaskCase{"vlan_id_only_masked", [](dovra_ssort_input& m) { m.vlan_id = Net(0xE000); },
                 false, 0, 0x21, 0},
        MaskCase{"vlan_not_compared", [](dovra_ssort_input& m) { m.vlan_id = 0; }, false, 0, 0x23,
                 0},
        // Bit 12 is not part of the VLAN comparison: 0x1FFF reads as 0x0FFF.
        MaskCase{"vlan_1fff", [](dovra_ssort_input& m) { m.vlan_id = Net(0x1FFF); }, false, 0, 0x22,
                 0},
        MaskCase{"vlan_0f00", [](dovra_ssort_input& m) { m.vlan_id = Net(0x0F00); }, false,
                 DOVRA_ERR_CONFIG, 0, 0},
        MaskCase{"pool_not_compared", [](dovra_ssort_input& m) { m.pool = 0; }, false, 0, 0x24, 0},
        // Only the seven pool bits are looked at: 0x80 compares no pool.
        MaskCase{"pool_bit_7", [](dovra_ssort_input& m) { m.pool = 0x80; }, false, 0, 0x24, 0},
        MaskCase{"pool_partial", [](dovra_ssort_input& m) { m.pool = 0x12; }, false,
                 DOVRA_ERR_CONFIG, 0, 0},
        MaskCase{"flow_type_partial", [](dovra_ssort_input& m) { m.flow_type = 1; }, false,
                 DOVRA_ERR_CONFIG, 0, 0},
        MaskCase{"no_l4_kind_with_ports",
                 [](dovra_ssort_input& m) {
                   m.flow_type = 0;
                   m.port_1 = 0xFFFF;
                 },
                 false, DOVRA_ERR_CONFIG, 0, 0},
        MaskCase{"no_l4_kind", [](dovra_ssort_input& m) { m.flow_type = 0; }, false, 0, 0x28, 0},
        MaskCase{"flex_partial", [](dovra_ssort_input& m) { m.flex_bytes = 0x00FF; }, false,
                 DOVRA_ERR_CONFIG, 0, 0},
        MaskCase{"flex_not_compared", [](dovra_ssort_input& m) { m.flex_bytes = 0; }, false, 0,
                 0x30, 0},
        MaskCase{"cloud_all_compared", [](dovra_ssort_input&) {}, true, 0, 0x60, 0xFFFF040F},
        MaskCase{"cloud_tni_24_bits", [](dovra_ssort_input& m) { m.tni_vni = 0x00FFFFFF; }, true, 0,
                 0x60, 0xFFFF140F},
        MaskCase{"cloud_nothing_of_the_tunnel",
                 [](dovra_ssort_input& m) {
                   m.inner_mac[0] = 0;
                   m.tni_vni = 0;
                   m.tunnel_type = 0;
                 },
                 true, 0, 0x60, 0xFFFFFFFF},
        MaskCase{"cloud_tni_ff", [](dovra_ssort_input& m) { m.tni_vni = 0xFF; }, true,
                 DOVRA_ERR_CONFIG, 0, 0},
        MaskCase{"cloud_inner_mac_partial", [](dovra_ssort_input& m) { m.inner_mac[0] = 0x0F; },
                 true, DOVRA_ERR_CONFIG, 0, 0},
        MaskCase{"cloud_tunnel_partial", [](dovra_ssort_input& m) { m.tunnel_type = 0x00FF; }, true,
                 DOVRA_ERR_CONFIG, 0, 0}),
    [](const testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

TEST_F(DovraSsortTest, RefusedPerfectAddsWriteNothing) {
  ASSERT_EQ(dovra_init_ssort_perfect_DovraB(hw(), 0, false), DOVRA_SUCCESS);
  regs(0).Poke(DOVRA_SSORTM, 0x5A5A);
  regs(0).Poke(DOVRA_SSORTHASH, 0x5A5A);
  dovra_ssort_input input, mask;
  TcpFilter(input, mask, 3);  // a kind without ports, given ports
  EXPECT_EQ(dovra_ssort_add_perfect_filter_DovraB(hw(), &input, &mask, 1, 1, false),
            DOVRA_ERR_CONFIG);
  TcpFilter(input, mask, 8);  // not a flow type
  EXPECT_EQ(dovra_ssort_add_perfect_filter_DovraB(hw(), &input, &mask, 1, 1, false),
            DOVRA_ERR_CONFIG);
  TcpFilter(input, mask, 0);  // no layer-4 kind, given ports
  EXPECT_EQ(dovra_ssort_add_perfect_filter_DovraB(hw(), &input, &mask, 1, 1, false),
            DOVRA_ERR_CONFIG);
  TcpFilter(input, mask, 1);  // a queue that would reach the tunnel bit
  EXPECT_EQ(dovra_ssort_add_perfect_filter_DovraB(hw(), &input, &mask, 1, 128, false),
            DOVRA_ERR_CONFIG);
  EXPECT_EQ(dovra_ssort_write_perfect_filter_DovraB(hw(), &input, 1, 200, false), DOVRA_ERR_CONFIG);
  EXPECT_EQ(Reg(DOVRA_SSORTM), 0x5A5Au);
  EXPECT_EQ(Reg(DOVRA_SSORTHASH), 0x5A5Au);
  EXPECT_TRUE(port(0).streamsort_filters().empty());
}

TEST_F(DovraSsortTest, ReinitialisationEmptiesTheTableAndReportsItsFaults) {
  ASSERT_EQ(dovra_init_ssort_perfect_DovraB(hw(), 0, false), DOVRA_SUCCESS);
  dovra_ssort_input input, mask;
  TcpFilter(input, mask);
  ASSERT_EQ(dovra_ssort_add_perfect_filter_DovraB(hw(), &input, &mask, 1, 1, false), DOVRA_SUCCESS);
  regs(0).Poke(DOVRA_SSORTFREE, 100);
  // The five statistics, cleared by the re-initialisation's reads.
  const u32 stats[] = {DOVRA_SSORTUSTAT, DOVRA_SSORTFSTAT, DOVRA_SSORTMATCH, DOVRA_SSORTMISS,
                       DOVRA_SSORTLEN};
  for (const u32 stat : stats) regs(0).Poke(stat, 5);
  ASSERT_EQ(dovra_reinit_ssort_tables_DovraB(hw()), DOVRA_SUCCESS);
  EXPECT_TRUE(port(0).streamsort_filters().empty());
  EXPECT_EQ(Reg(DOVRA_SSORTFREE), 0u);
  for (const u32 stat : stats) EXPECT_EQ(Reg(stat), 0u) << std::hex << stat;
  EXPECT_NE(Reg(DOVRA_SSORTCTRL) & 0x10, 0u);  // still perfect mode

  // Init never done.
  port(0).faults().Set("streamsort.init_never");
  EXPECT_EQ(dovra_reinit_ssort_tables_DovraB(hw()), DOVRA_ERR_SSORT_REINIT_FAILED);
  port(0).faults().Clear("streamsort.init_never");

  // A command that never completes: the add reports it, and a
  // re-initialisation then leaves the table as it is.
  ASSERT_EQ(dovra_reinit_ssort_tables_DovraB(hw()), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_ssort_add_perfect_filter_DovraB(hw(), &input, &mask, 2, 1, false), DOVRA_SUCCESS);
  port(0).faults().Set("streamsort.cmd_never");
  TcpFilter(input, mask);
  EXPECT_EQ(dovra_ssort_add_perfect_filter_DovraB(hw(), &input, &mask, 3, 1, false),
            DOVRA_ERR_SSORT_CMD_INCOMPLETE);
  regs(0).Poke(DOVRA_SSORTFREE, 50);
  EXPECT_EQ(dovra_reinit_ssort_tables_DovraB(hw()), DOVRA_ERR_SSORT_CMD_INCOMPLETE);
  EXPECT_EQ(port(0).streamsort_filters().size(), 1u);
  EXPECT_EQ(Reg(DOVRA_SSORTFREE), 50u);
  EXPECT_EQ(dovra_ssort_erase_perfect_filter_DovraB(hw(), &input, 2),
            DOVRA_ERR_SSORT_CMD_INCOMPLETE);
}

TEST_F(DovraSsortTest, TheDropQueueIsSetAndAWiderOneRefused) {
  ASSERT_EQ(dovra_init_ssort_perfect_DovraB(hw(), 0, false), DOVRA_SUCCESS);
  dovra_ssort_input input, mask;
  TcpFilter(input, mask);
  ASSERT_EQ(dovra_ssort_add_perfect_filter_DovraB(hw(), &input, &mask, 1, 1, false), DOVRA_SUCCESS);
  dovra_set_ssort_drop_queue_DovraB(hw(), 5);
  EXPECT_EQ((Reg(DOVRA_SSORTCTRL) >> 8) & 0xFF, 5u);  // bit 15 stays clear on DovraB
  EXPECT_NE(Reg(DOVRA_SSORTCTRL) & DOVRA_SSORTCTRL_INIT_DONE, 0u);
  EXPECT_TRUE(port(0).streamsort_filters().empty());  // the hash table was cleared
  dovra_set_ssort_drop_queue_DovraB(hw(), 127);  // the last queue is a queue
  EXPECT_EQ((Reg(DOVRA_SSORTCTRL) >> 8) & 0xFF, 127u);
  const u32 ctrl = Reg(DOVRA_SSORTCTRL);
  dovra_set_ssort_drop_queue_DovraB(hw(), 128);
  EXPECT_EQ(Reg(DOVRA_SSORTCTRL), ctrl);
}

// DovraD onwards compare SCTP ports too: their mask register is written
// with the TCP and UDP ones; DovraB's is left alone.
TEST_F(DovraTest, TheSctpPortMaskIsWrittenFromDovraDOn) {
  for (const u16 id : {nalids::dovra::kBFiber[0], nalids::dovra::kDCopper[0]}) {
    SCOPED_TRACE(id);
    StartMachine(id);
    ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
    const bool sctp = hw()->mac.type >= dovra_mac_DovraD;
    for (const bool cloud : {false, true}) {
      SCOPED_TRACE(cloud);
      dovra_ssort_input mask{};
      mask.pool = 0x7F;
      mask.flow_type = 3;
      mask.port_1 = 0xFFFF;  // port_1 compared, port_2 not
      mask.flex_bytes = 0xFFFF;
      mask.inner_mac[0] = 0xFF;
      mask.tni_vni = 0xFFFFFFFF;
      mask.tunnel_type = 0xFFFF;
      regs(0).Poke(DOVRA_SSORTSCTPM, 0x5A5A);
      ASSERT_EQ(dovra_ssort_set_input_mask_DovraB(hw(), &mask, cloud), DOVRA_SUCCESS);
      const u32 tcp = static_cast<u32>(regs(0).Peek(DOVRA_SSORTTCPM));
      EXPECT_EQ(tcp, cloud ? 0xFFFFFFFFu : 0xFFFF0000u);
      EXPECT_EQ(static_cast<u32>(regs(0).Peek(DOVRA_SSORTSCTPM)), sctp ? tcp : 0x5A5Au);
    }
    StopMachine();
  }
}

TEST_F(DovraTest, DovraDSetsItsDropSettingWithTheDropQueue) {
  StartMachine(nalids::dovra::kDCopper[0]);
  ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_init_ssort_perfect_DovraB(hw(), 0, false), DOVRA_SUCCESS);
  dovra_set_ssort_drop_queue_DovraB(hw(), 9);
  const u32 ctrl = static_cast<u32>(regs(0).Peek(DOVRA_SSORTCTRL));
  EXPECT_EQ((ctrl >> 8) & 0x7F, 9u);
  EXPECT_NE(ctrl & 0x8000, 0u);
}

}  // namespace
}  // namespace dovra_streamsort_test
}  // namespace dovratest
