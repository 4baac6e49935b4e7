// The Ambri module's receive addresses and pools, VLAN filter, promiscuous
// and bad-packet switches, two-packet-buffer mode and packet counters,
// against the receive side of the Ambri device model.
#include <vector>

#include "ambri_module_fixture.h"
#include "sim/models/ambri_dma.h"

namespace ambrimodule {
namespace ambri_module_rxpool_test {
namespace {

constexpr u32 kCtrl = 0x0000;
constexpr u32 kCtrlExt = 0x0018;
constexpr u32 kRctl = 0x0100;
constexpr u32 kRctlEnable = 1u << 1;
constexpr u32 kMrqc = 0x5818;
constexpr u32 kVlanTable = 0x5600;
constexpr u32 kRahValid = 1u << 31;

constexpr u32 RalOf(u32 i) {
  return i < 16 ? 0x5400 + 8 * i : 0x5460 + 8 * i;
}

class RxPoolTest : public AmbriModuleTest {
 protected:
  u32 Reg(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  void SetReg(u32 offset, u32 value) { regs().Poke(offset, value); }
  sim::ambri::AmbriDma& dma() { return model().dma(); }

  // A frame to Destination as it arrives from the wire.
  static std::vector<u8> Frame(const u8* Destination) {
    std::vector<u8> f(64, 0x5A);
    std::memcpy(f.data(), Destination, 6);
    const u8 source[6] = {0x02, 0x7E, 0x57, 0x00, 0x00, 0x99};
    std::memcpy(f.data() + 6, source, 6);
    f[12] = 0x88;
    f[13] = 0xB5;
    return f;
  }
  // Without receive rings a frame the filters take is counted missed, one
  // they refuse filtered.
  bool Taken(const std::vector<u8>& frame) {
    const auto before = dma().counters();
    dma().Receive(frame);
    const auto after = dma().counters();
    EXPECT_NE(after.rx_missed + after.rx_filtered, before.rx_missed + before.rx_filtered);
    return after.rx_missed != before.rx_missed;
  }
};

// ---- Receive addresses ----

TEST_F(RxPoolTest, ReceiveAddressesRoundTripAcrossBothRegisterBlocks) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  ASSERT_EQ(NalGetReceiveAddressCount(handle()), 24u);
  for (u32 index : {0u, 9u, 15u, 16u, 23u}) {
    SCOPED_TRACE(index);
    u8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, static_cast<u8>(index)};
    ASSERT_EQ(NalSetReceiveAddress(handle(), address, index), NAL_SUCCESS);
    EXPECT_EQ(Reg(RalOf(index)), 0x33221102u);
    EXPECT_EQ(Reg(RalOf(index) + 4), kRahValid | index << 8 | 0x44);
    u8 back[6] = {};
    u64 pool = 99;
    BOOLEAN valid = FALSE;
    ASSERT_EQ(NalGetReceiveAddress(handle(), index, back, &pool, &valid), NAL_SUCCESS);
    EXPECT_EQ(std::memcmp(back, address, 6), 0);
    EXPECT_EQ(pool, 0u);
    EXPECT_EQ(valid, TRUE);
  }
  // Past the table's 32 pairs nothing is written (those offsets are other
  // registers: pair 52 would be the VLAN filter table).
  const u32 vlan_word = Reg(kVlanTable);
  u8 far_address[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  EXPECT_EQ(NalSetReceiveAddress(handle(), far_address, 52), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Reg(kVlanTable), vlan_word);
  // Beyond the count nothing is read or written back.
  u8 untouched[6] = {1, 2, 3, 4, 5, 6};
  u64 pool = 77;
  BOOLEAN valid = 5;
  EXPECT_EQ(NalGetReceiveAddress(handle(), 24, untouched, &pool, &valid), NAL_INVALID_PARAMETER);
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(pool, 77u);
  EXPECT_EQ(valid, 5);
  // The outputs the caller does not want are skipped.
  EXPECT_EQ(NalGetReceiveAddress(handle(), 9, untouched, nullptr, nullptr), NAL_SUCCESS);
}

// AmbriA keeps its 15 entries from 0x0040; an index past them is refused
// (entry 16 would land on the interrupt cause register at 0x00C0).
TEST_F(RxPoolTest, AmbriAReceiveAddressesAtTheTranslatedTable) {
  StartAndOpen(DeviceIdOf(ambr_AmbriA));
  ASSERT_EQ(NalGetReceiveAddressCount(handle()), 15u);
  u8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x03};
  ASSERT_EQ(NalSetReceiveAddress(handle(), address, 3), NAL_SUCCESS);
  EXPECT_EQ(Reg(0x0058), 0x33221102u);
  EXPECT_EQ(Reg(0x005C), kRahValid | 0x0344u);
  u8 back[6] = {};
  BOOLEAN valid = FALSE;
  ASSERT_EQ(NalGetReceiveAddress(handle(), 3, back, nullptr, &valid), NAL_SUCCESS);
  EXPECT_EQ(std::memcmp(back, address, 6), 0);
  EXPECT_EQ(valid, TRUE);
  const u32 before = Reg(0x00B8);
  for (u32 index : {15u, 16u, 31u}) {
    EXPECT_EQ(NalSetReceiveAddress(handle(), address, index), NAL_INVALID_PARAMETER) << index;
  }
  EXPECT_EQ(Reg(0x00B8), before);
}

TEST_F(RxPoolTest, PoolFieldIsAValueBeforeAmbriZAndAOneHotSetFromIt) {
  struct Case {
    NAL_MAC_TYPE mac;
    u32 field;  // high word bits 18-25
    u64 pool;
  };
  const Case cases[] = {
      {52, 1, 1},         {NAL_AMBRIY, 3, 3},    {NAL_AMBRIY, 0x81, 0x81}, {NAL_AMBRIZ, 0, 0},
      {NAL_AMBRIZ, 1, 0}, {NAL_AMBRIZ, 0x08, 3}, {NAL_AMBRIZ, 0x0A, 3},    {NAL_AMBRIAF, 0x80, 7}};
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mac " << c.mac << " field " << c.field);
    adapter()->MacType = c.mac;
    SetReg(RalOf(2) + 4, kRahValid | c.field << 18 | 0x1234);
    u8 address[6] = {};
    u64 pool = 0;
    BOOLEAN valid = FALSE;
    ASSERT_EQ(NalGetReceiveAddress(handle(), 2, address, &pool, &valid), NAL_SUCCESS);
    EXPECT_EQ(pool, c.pool);
    EXPECT_EQ(address[4], 0x34);
    EXPECT_EQ(address[5], 0x12);
    EXPECT_EQ(valid, TRUE);
  }
}

// ---- Receive pools ----

TEST_F(RxPoolTest, QuepartCapabilitiesByMacType) {
  struct Case {
    NAL_MAC_TYPE mac;
    u32 pools;
    u32 per_pool;
    BOOLEAN scaled;
  };
  const Case cases[] = {{52, 2, 2, FALSE},         {NAL_AMBRIY, 4, 1, TRUE},
                        {NAL_AMBRIZ, 8, 2, FALSE}, {NAL_AMBRIAA, 8, 1, TRUE},
                        {NAL_AMBRIAB, 8, 1, TRUE}, {NAL_AMBRIAC, 8, 1, TRUE},
                        {53, 1, 1, TRUE},          {NAL_AMBRIAD, 1, 1, TRUE}};
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    adapter()->MacType = c.mac;
    u32 pools = 0;
    u32 per_pool = 0;
    BOOLEAN scaled = 9;
    ASSERT_EQ(_NalAmbriGetQuepartCapabilities(handle(), &pools, &per_pool, &scaled), NAL_SUCCESS);
    EXPECT_EQ(pools, c.pools);
    EXPECT_EQ(per_pool, c.per_pool);
    EXPECT_EQ(scaled, c.scaled);
    EXPECT_EQ(_NalAmbriGetQuepartCapabilities(handle(), nullptr, nullptr, nullptr), NAL_SUCCESS);
  }
}

struct PoolCase {
  Group group;
  u32 addresses;
  u32 mode_mask;  // the MRQC mode field
  u32 mode;       // its value with pools on
  // The pool bits of receive addresses 0, 1 and 9.
  u32 pool_bits[3];
};
class QuepartModeTest : public RxPoolTest, public testing::WithParamInterface<PoolCase> {};

TEST_P(QuepartModeTest, PoolsOnSetsEveryAddressPoolAndOffClearsTheTable) {
  const PoolCase& c = GetParam();
  StartAndOpen(DeviceIdOf(c.group.type));
  adapter()->MacType = c.group.nal;
  hw()->mac.rar_entry_count = static_cast<u16>(c.addresses);
  SetReg(kMrqc, 0xF0000004);
  SetReg(0x581C, 0x55);
  const u8 station[6] = {0x02, 0x7E, 0x57, 0x00, 0x00, 0x30};
  ASSERT_EQ(NalSetReceiveAddress(handle(), const_cast<u8*>(station), 0), NAL_SUCCESS);

  ASSERT_EQ(NalSetQuepartMode(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Reg(kMrqc), (0xF0000004 & ~c.mode_mask) | c.mode);
  EXPECT_EQ(Reg(0x581C), c.mode_mask == 0x3 ? 0x55u : 0u);
  const u32 indexes[] = {0, 1, 9};
  for (u32 n = 0; n < 3; n++) {
    SCOPED_TRACE(indexes[n]);
    EXPECT_EQ(Reg(RalOf(indexes[n]) + 4) & 0xFFFF0000, kRahValid | c.pool_bits[n]);
  }
  EXPECT_EQ(Reg(RalOf(0) + 4) & 0xFFFF, 0x3000u) << "the address bytes stay";
  EXPECT_EQ(Reg(RalOf(c.addresses) + 4), 0u) << "past the count nothing is touched";

  // Off: every pair below the count is cleared, the station address too.
  ASSERT_EQ(NalSetQuepartMode(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Reg(kMrqc), 0xF0000004 & ~c.mode_mask & ~c.mode);
  for (u32 i = 0; i < c.addresses; i++) {
    EXPECT_EQ(Reg(RalOf(i)), 0u) << i;
    EXPECT_EQ(Reg(RalOf(i) + 4), 0u) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Groups, QuepartModeTest,
    testing::Values(
        PoolCase{{"AmbriQ", ambr_AmbriZ, 52}, 16, 0x3, 0x2, {0, 1u << 18, 1u << 18}},
        PoolCase{{"AmbriY", ambr_AmbriY, 61}, 16, 0x7, 0x3, {0, 1u << 18, 1u << 18}},
        PoolCase{{"AmbriZ", ambr_AmbriZ, 62}, 16, 0x7, 0x3, {1u << 18, 1u << 19, 1u << 19}},
        PoolCase{{"AmbriAA", ambr_AmbriAA, 64}, 24, 0x7, 0x3, {1u << 18, 1u << 19, 1u << 19}}),
    [](const testing::TestParamInfo<PoolCase>& info) {
      return std::string(info.param.group.name);
    });

struct SlotCase {
  Group group;
  bool pools;
  bool buffers;
};
class PoolSlotTest : public RxPoolTest, public testing::WithParamInterface<SlotCase> {};

TEST_P(PoolSlotTest, PoolOperationsExistOnTheModelsThatHavePools) {
  StartAndOpen(DeviceIdOf(GetParam().group.type));
  const NAL_ADAPTER_INTERFACE& ops = adapter()->NalInterface;
  EXPECT_EQ(ops.SetQuepartMode != nullptr, GetParam().pools);
  EXPECT_EQ(ops.GetQuepartCapabilities != nullptr, GetParam().pools);
  EXPECT_EQ(ops.EnableMultiplePacketBuffers != nullptr, GetParam().buffers);
  EXPECT_NE(ops.EnableVlanFiltering, nullptr);
  EXPECT_NE(ops.IsVlanIdEnabled, nullptr);
  EXPECT_NE(ops.SetPromiscuousMode, nullptr);
  EXPECT_NE(ops.SetStoreBadPacket, nullptr);
  EXPECT_NE(ops.GetReceiveAddress, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Groups, PoolSlotTest,
                         testing::Values(SlotCase{{"AmbriI", ambr_AmbriI, 20}, false, false},
                                         SlotCase{{"AmbriN", ambr_AmbriN, 40}, false, false},
                                         SlotCase{{"AmbriY", ambr_AmbriY, 61}, true, false},
                                         SlotCase{{"AmbriZ", ambr_AmbriZ, 62}, true, true},
                                         SlotCase{{"AmbriAA", ambr_AmbriAA, 64}, true, false}),
                         [](const testing::TestParamInfo<SlotCase>& info) {
                           return std::string(info.param.group.name);
                         });

// ---- VLAN filtering ----

struct VlanCase {
  Group group;
  u32 table;    // where the model holds the filter table
  bool clears;  // the group's hardware code (which clears the table) is built
};
class VlanFilterTest : public RxPoolTest, public testing::WithParamInterface<VlanCase> {};

TEST_P(VlanFilterTest, FilterTablePassesAllButTwoRanges) {
  StartAndOpen(DeviceIdOf(GetParam().group.type));
  const u32 table = GetParam().table;
  SetReg(kRctl, 1u << 19);
  ASSERT_EQ(NalEnableVlanFiltering(handle(), TRUE), NAL_SUCCESS);
  EXPECT_TRUE(Reg(kCtrl) & (1u << 30));
  EXPECT_EQ(Reg(kRctl) & (3u << 18), 1u << 18);
  EXPECT_EQ(Reg(table), 0xFFFFFFFFu);
  EXPECT_EQ(Reg(table + 4), 0u);
  EXPECT_EQ(Reg(table + 4 * 127), 0xAAAAAAAAu);
  struct Id {
    u32 id;
    BOOLEAN enabled;
  };
  for (const Id& v : {Id{0, TRUE}, Id{31, TRUE}, Id{32, FALSE}, Id{40, FALSE}, Id{63, FALSE},
                      Id{64, TRUE}, Id{100, TRUE}, Id{4064, FALSE}, Id{4065, TRUE}, Id{4094, FALSE},
                      Id{4095, TRUE}, Id{4096 + 40, FALSE}}) {
    EXPECT_EQ(NalIsVlanIdEnabled(handle(), v.id), v.enabled) << v.id;
  }

  ASSERT_EQ(NalEnableVlanFiltering(handle(), FALSE), NAL_SUCCESS);
  EXPECT_FALSE(Reg(kCtrl) & (1u << 30));
  EXPECT_FALSE(Reg(kRctl) & (1u << 18));
  if (GetParam().clears) {
    for (u32 w = 0; w < 128; w++) EXPECT_EQ(Reg(table + 4 * w), 0u) << w;
    EXPECT_EQ(NalIsVlanIdEnabled(handle(), 100), FALSE);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, VlanFilterTest,
                         testing::Values(VlanCase{{"AmbriA", ambr_AmbriA, 1},
                                                  ambr_translate_register_AmbriA(kVlanTable),
                                                  true},
                                         // The odd-entry erratum: written through its
                                         // workaround, entry 0 and 126 keep their value.
                                         VlanCase{{"AmbriC", ambr_AmbriC, 6}, kVlanTable, true},
                                         VlanCase{{"AmbriI", ambr_AmbriI, 20}, kVlanTable, true},
                                         VlanCase{{"AmbriZ", ambr_AmbriZ, 62}, kVlanTable, true}),
                         [](const testing::TestParamInfo<VlanCase>& info) {
                           return std::string(info.param.group.name);
                         });

TEST_F(RxPoolTest, ChipsetModelsSwitchOnlyTheVlanMode) {
  // The first and the last of the chipset groups.
  for (const ambr_mac_type type : {ambr_AmbriO, ambr_AmbriX}) {
    SCOPED_TRACE(type);
    StartAndOpen(DeviceIdOf(type));
    ASSERT_EQ(adapter()->MacType, type == ambr_AmbriO ? NAL_AMBRIO : NAL_AMBRIX);
    SetReg(kVlanTable + 4, 0x1234);
    ASSERT_EQ(NalEnableVlanFiltering(handle(), TRUE), NAL_SUCCESS);
    EXPECT_TRUE(Reg(kCtrl) & (1u << 30));
    EXPECT_FALSE(Reg(kRctl) & (1u << 18));
    EXPECT_EQ(Reg(kVlanTable + 4), 0x1234u);
    EXPECT_EQ(NalIsVlanIdEnabled(handle(), 40), TRUE);
    ASSERT_EQ(NalEnableVlanFiltering(handle(), FALSE), NAL_SUCCESS);
    EXPECT_FALSE(Reg(kCtrl) & (1u << 30));
    EXPECT_EQ(Reg(kVlanTable + 4), 0x1234u);
    CloseMachine();
  }
}

// ---- Promiscuous modes and bad packets ----

TEST_F(RxPoolTest, PromiscuousModesDecideWhatTheReceiveSideTakes) {
  StartAndOpen(DeviceIdOf(ambr_AmbriI));
  const u8 foreign[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  const u8 multicast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (u32 mode = 0; mode < 8; mode++) {
    SCOPED_TRACE(mode);
    SetReg(kRctl, 0x8018 | kRctlEnable | 0x04000000);  // everything on first
    ASSERT_EQ(NalSetPromiscuousMode(handle(), mode), NAL_SUCCESS);
    const u32 rctl = Reg(kRctl);
    EXPECT_EQ(rctl & ~0x8018u, kRctlEnable | 0x04000000u) << "other bits stay";
    EXPECT_EQ(Taken(Frame(foreign)), (mode & 1) != 0);
    EXPECT_EQ(Taken(Frame(multicast)), (mode & 2) != 0);
    EXPECT_EQ(Taken(Frame(broadcast)), (mode & 6) != 0);  // multicast promiscuous takes it too
  }
}

TEST_F(RxPoolTest, BadFramesAreCountedAndKeptOnlyWhenAsked) {
  StartAndOpen(DeviceIdOf(ambr_AmbriI));
  ASSERT_EQ(NalClearAdapterStatistics(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalSetPromiscuousMode(handle(), 1), NAL_SUCCESS);
  _NalAmbriUpdateMacRegister(handle(), kRctl, kRctlEnable, 0);
  const u8 foreign[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

  ASSERT_EQ(NalSetStoreBadPacket(handle(), FALSE), NAL_SUCCESS);
  EXPECT_FALSE(Reg(kRctl) & 0x4);
  model().faults().Set("dma.bad_frame_checks", 1);
  EXPECT_FALSE(Taken(Frame(foreign)));
  EXPECT_EQ(NalGetHwStatFailures(handle()), 1u);

  ASSERT_EQ(NalSetStoreBadPacket(handle(), TRUE), NAL_SUCCESS);
  EXPECT_TRUE(Reg(kRctl) & 0x4);
  model().faults().Set("dma.bad_frame_checks", 1);
  EXPECT_TRUE(Taken(Frame(foreign)));
  EXPECT_EQ(NalGetHwStatFailures(handle()), 2u) << "the counts add up";
  EXPECT_TRUE(Taken(Frame(foreign)));
  EXPECT_EQ(NalGetHwStatFailures(handle()), 2u) << "a good frame counts nothing";
}

// ---- Two packet buffers ----

TEST_F(RxPoolTest, TwoPacketBuffersOnAmbriZAndBackToOneQueue) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ), NAL_AMBRI_INIT_TXRX);
  u32 count = 0;
  ASSERT_EQ(NalEnableMultiplePacketBuffers(handle(), TRUE, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Reg(0x3404), 0x140014u);
  EXPECT_EQ(Reg(0x2404), 0x200020u);
  EXPECT_TRUE(Reg(kCtrlExt) & (1u << 29));
  EXPECT_EQ(Reg(kMrqc) & 0x7, 1u);
  EXPECT_EQ(NalGetCurrentTxQueue(handle()), 8u);
  EXPECT_EQ(NalGetCurrentRxQueue(handle()), 8u);
  EXPECT_EQ(NalGetRxDescriptorType(handle()), 1u);
  EXPECT_NE(data()->RxControls[0].RingVirtualAddress, nullptr);
  EXPECT_NE(data()->RxControls[8].RingVirtualAddress, nullptr);

  count = 0;
  ASSERT_EQ(NalEnableMultiplePacketBuffers(handle(), FALSE, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(NalGetCurrentTxQueue(handle()), 0u);
  EXPECT_EQ(NalGetCurrentRxQueue(handle()), 0u);
  EXPECT_EQ(data()->RxControls[8].RingVirtualAddress, nullptr) << "receive resources freed";
}

// ---- Packet counters ----

TEST_F(RxPoolTest, PacketCountersAddTheTotalPacketRegisters) {
  StartAndOpen(DeviceIdOf(ambr_AmbriI));
  u64* stats = data()->Statistics;
  stats[42] = 100;
  stats[43] = 200;
  SetReg(0x40D0, 5);
  SetReg(0x40D4, 7);
  ASSERT_EQ(NalUpdatePacketCounters(handle(), TRUE, FALSE), NAL_SUCCESS);
  EXPECT_EQ(stats[43], 207u);
  EXPECT_EQ(stats[42], 100u);
  EXPECT_EQ(Reg(0x40D0), 5u) << "the receive register is not read";
  ASSERT_EQ(NalUpdatePacketCounters(handle(), FALSE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(stats[42], 105u);
  EXPECT_EQ(Reg(0x40D0), 0u) << "read to clear";
}

struct FailureCase {
  Group group;
  u32 first;   // failures after the first read
  u32 second;  // and after the second
};
class HwFailureTest : public RxPoolTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(HwFailureTest, HardwareFailuresAreCrcAndFromAmbriBAlignmentErrors) {
  const FailureCase& c = GetParam();
  StartAndOpen(DeviceIdOf(c.group.type));
  ASSERT_EQ(adapter()->MacType, c.group.nal);
  data()->Statistics[0] = 0;
  data()->Statistics[1] = 0;
  SetReg(0x4000, 3);
  SetReg(0x4004, 5);
  EXPECT_EQ(NalGetHwStatFailures(handle()), c.first);
  SetReg(0x4000, 1);
  SetReg(0x4004, 2);
  EXPECT_EQ(NalGetHwStatFailures(handle()), c.second);
  EXPECT_EQ(data()->Statistics[0], 4u);
  EXPECT_EQ(data()->Statistics[1], c.group.nal >= 3 ? 7u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Groups, HwFailureTest,
                         testing::Values(FailureCase{{"AmbriA", ambr_AmbriA, 1}, 3, 4},
                                         FailureCase{{"AmbriB", ambr_AmbriB, 3}, 8, 11},
                                         FailureCase{{"AmbriZ", ambr_AmbriZ, 62}, 8, 11}),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.group.name);
                         });

}  // namespace
}  // namespace ambri_module_rxpool_test
}  // namespace ambrimodule
