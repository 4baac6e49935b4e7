// The receive filters on the register map of the later MAC types (128
// receive addresses, pool bitmaps, the per-pool VLAN table): receive
// addresses on both banks, pools, the unicast list with its overflow into
// promiscuous mode, the multicast hash per filter type, the SAN address,
// the VLAN filter tables as the worked cases go, the unicast hash table,
// the transmit-queue toggle of a pool; and the LEDs.
#include <array>
#include <vector>

#include "dovra_fixture.h"

namespace dovra_filters_test {
namespace {

using dovratest::DovraTest;

using Mac = std::array<u8, 6>;

// Each test begins with a running machine of one device ID and the generic routines installed on
// port 0's record only; a test that works on port 1 has to install them there itself. Registers
// are prepared and checked directly in the register model, so a check does not depend on the
// routine it is checking.
class DovraFiltersTest : public DovraTest {
 protected:
  // The order matters: StartMachine opens the ports and zero-fills their records, so routines
  // installed before it would be wiped. InstallGeneric also derives the MAC type from the record,
  // which is bound to the adapter only once the port is open.
  void SetUp() override {
    DovraTest::SetUp();
    StartMachine(nalids::dovra::kBFiber[0]);
    InstallGeneric();
  }
  u32 Peek(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  void Poke(u32 offset, u32 value) { regs().Poke(offset, value); }
  // The first address byte lands in the lowest bits: 02 11 22 33 gives 0x33221102. The cast keeps
  // the fourth byte out of the sign bit of an int when it is 0x80 or more.
  u32 Low(const Mac& m) { return m[0] | m[1] << 8 | m[2] << 16 | static_cast<u32>(m[3]) << 24; }
  // Bytes 44 55 give 0x5544. The upper half stays zero, so callers can OR in the valid bit and any
  // bits that are expected to survive.
  u32 High(const Mac& m) { return m[4] | m[5] << 8; }
};

// The list iterator of the address-list routines: six bytes per address,
// the pools alongside.
std::vector<u32> g_pools;
// Index into g_pools of the next address handed out. It is a global because the iterator's
// signature has no place for a context, and it has to go back to 0 before each list whose pools
// matter.
size_t g_next = 0;
// Returns the current address and moves the cursor to the next. It has no end check, so the count
// given to the update routine is what bounds the walk. Addresses beyond the end of g_pools get
// pool 0.
u8* NextAddress(struct dovra_hw*, u8** cursor, u32* vmdq) {
  u8* addr = *cursor;
  *cursor += 6;
  *vmdq = g_next < g_pools.size() ? g_pools[g_next] : 0;
  g_next++;
  return addr;
}

// Builds addresses that differ only in their last two bytes, which hold the index with its high
// byte first, so up to 65536 of them are distinct. The default first byte 0x02 has the multicast
// bit clear. Building a list also rewinds g_next, so the pools are dealt from the start again.
std::vector<u8> AddressList(u32 count, u8 first_byte = 0x02) {
  std::vector<u8> list;
  for (u32 i = 0; i < count; i++) {
    const Mac m = {first_byte, 0x7E, 0x57, 0x10, static_cast<u8>(i >> 8), static_cast<u8>(i)};
    list.insert(list.end(), m.begin(), m.end());
  }
  g_next = 0;
  return list;
}

TEST_F(DovraFiltersTest, ReceiveAddressesOnBothBanksWithTheirPools) {
  const Mac m = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Entries 15 and 16 sit on either side of the bank change: 0x5400 + 8 * 15 = 0x5478, then 0xA200
  // + 8 * 16 = 0xA280. Pools 32 and up use the second bitmap word of the entry, so pool 40 is bit
  // 40 - 32 = 8 and pool 63 is bit 31.
  struct Case {
    u32 entry;
    u32 low, high;
    u32 pool;
    u32 pool_reg, pool_bit;
  } cases[] = {{15, 0x5478, 0x547C, 3, 0xA600 + 8 * 15, 1u << 3},
               {16, 0xA280, 0xA284, 40, 0xA604 + 8 * 16, 1u << 8},
               {127, 0xA5F8, 0xA5FC, 63, 0xA604 + 8 * 127, 1u << 31}};
  for (const Case& c : cases) {
    Poke(c.high, 0x12340000);  // bits 30:16 are kept
    ASSERT_EQ(dovra_set_rar(hw(), c.entry, m.data(), c.pool, DOVRA_RAH_AV), DOVRA_SUCCESS);
    EXPECT_EQ(Peek(c.low), Low(m)) << c.entry;
    // The three parts do not overlap: the valid bit on top, the preloaded pattern in bits 30:16
    // and the last two address bytes below. An exact comparison therefore shows both what was
    // written and what was preserved.
    EXPECT_EQ(Peek(c.high), 0x80000000u | 0x12340000 | High(m)) << c.entry;
    EXPECT_EQ(Peek(c.pool_reg), c.pool_bit) << c.entry;
    // Written again without the enable, the entry is no longer valid.
    ASSERT_EQ(dovra_set_rar(hw(), c.entry, m.data(), c.pool, 0), DOVRA_SUCCESS);
    EXPECT_EQ(Peek(c.high), 0x12340000 | High(m)) << c.entry;
    // Clearing removes the address and the pool bits but must still keep the preloaded pattern, so
    // the high register ends at 0x12340000 and not at 0.
    ASSERT_EQ(dovra_clear_rar(hw(), c.entry), DOVRA_SUCCESS);
    EXPECT_EQ(Peek(c.low), 0u);
    EXPECT_EQ(Peek(c.high), 0x12340000u);
    EXPECT_EQ(Peek(c.pool_reg), 0u);
  }
  // Out of range, and pools past the 64, change nothing.
  function(0).SetTracing(true);
  // 128 is the first index past the table and 64 the first pool past the bitmap. A bad entry and a
  // bad pool give different status codes.
  EXPECT_EQ(dovra_set_rar(hw(), 128, m.data(), 0, DOVRA_RAH_AV), DOVRA_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(dovra_clear_rar(hw(), 128), DOVRA_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(dovra_set_rar(hw(), 5, m.data(), 64, DOVRA_RAH_AV), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_set_quepart(hw(), 5, 64), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_clear_quepart(hw(), 5, 100), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_set_quepart_san_mac_generic(hw(), 64), DOVRA_ERR_PARAM);
  // Reads are allowed here. A write of any kind fails the test, which also catches a routine that
  // stores half an entry before it rejects the pool.
  for (const sim::AccessRecord& r : function(0).TakeTrace())
    EXPECT_NE(r.kind, sim::AccessKind::kMmioWrite) << std::hex << r.offset;
}

TEST_F(DovraFiltersTest, AnEntryGoesWithItsLastPoolButTheStationAndSanEntries) {
  const Mac m = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  // This index is what exempts entry 127 below, so it has to be set before the loop. Entry 0 is
  // exempt as the station entry, and entry 5 stands for the ordinary ones.
  hw()->mac.san_mac_rar_index = 127;
  for (u32 entry : {0u, 5u, 127u}) {
    ASSERT_EQ(dovra_set_rar(hw(), entry, m.data(), 7, DOVRA_RAH_AV), DOVRA_SUCCESS);
    // Pool 7 is in the low bitmap word and pool 33 in the high one. After pool 7 leaves, the low
    // word is empty, so the entry survives only if the routine looks at both words before it drops
    // the address.
    ASSERT_EQ(dovra_set_quepart(hw(), entry, 33), DOVRA_SUCCESS);
    ASSERT_EQ(dovra_clear_quepart(hw(), entry, 7), DOVRA_SUCCESS);
    EXPECT_TRUE(Peek(DOVRA_RAH(entry)) & DOVRA_RAH_AV) << "pool 33 still uses " << entry;
    ASSERT_EQ(dovra_clear_quepart(hw(), entry, 33), DOVRA_SUCCESS);
    // Both bitmap words are now empty. Only entry 5 loses its valid bit; entries 0 and 127 keep
    // theirs without any pool.
    EXPECT_EQ((Peek(DOVRA_RAH(entry)) & DOVRA_RAH_AV) != 0, entry != 5) << entry;
  }
  // The SAN entry holds exactly one pool.
  ASSERT_EQ(dovra_set_quepart(hw(), 127, 2), DOVRA_SUCCESS);
  // Pool 2 was set just before and has to disappear: 35 is bit 3 of the high word, and the low
  // word must read 0. The next call goes back to a low pool, so both words have to be rewritten
  // each time.
  ASSERT_EQ(dovra_set_quepart_san_mac_generic(hw(), 35), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_MPSAR_LO + 8 * 127), 0u);
  EXPECT_EQ(Peek(DOVRA_MPSAR_HI + 8 * 127), 1u << 3);
  ASSERT_EQ(dovra_set_quepart_san_mac_generic(hw(), 4), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_MPSAR_LO + 8 * 127), 1u << 4);
  EXPECT_EQ(Peek(DOVRA_MPSAR_HI + 8 * 127), 0u);
}

TEST_F(DovraFiltersTest, InitKeepsOrOverridesTheStationAddressAndClearsTheRest) {
  // Entries 1 to 127 are made valid so that clearing them can be seen. Entry 0 is left alone,
  // because the first init has to read the factory address from it.
  for (u32 i = 1; i < 128; i++) Poke(DOVRA_RAH(i), DOVRA_RAH_AV | 1);
  for (u32 i = 0; i < 128; i++) Poke(DOVRA_MTA + 4 * i, 0xFFFF);
  Poke(DOVRA_UTA, 7);
  const auto factory = model().FactoryAddress(0);
  // No address in the record: the one in entry 0 is kept.
  ASSERT_EQ(dovra_init_rx_addrs(hw()), DOVRA_SUCCESS);
  // The zero-filled record counts as having no address, so init copies the one in entry 0 into the
  // record.
  EXPECT_EQ(Mac(std::to_array(hw()->mac.addr)), factory);
  for (u32 i = 1; i < 128; i++) EXPECT_EQ(Peek(DOVRA_RAH(i)), 0u) << i;
  for (u32 i = 0; i < 128; i++) EXPECT_EQ(Peek(DOVRA_MTA + 4 * i), 0u) << i;
  EXPECT_EQ(Peek(DOVRA_UTA), 7u) << "no UTA routine in this table";
  // Only the filter type is written, without the enable bit, so multicast hashing stays off after
  // init.
  EXPECT_EQ(Peek(DOVRA_MCSTCTRL), hw()->mac.mc_filter_type);
  // The count covers the station entry, which is why the unicast list starts at entry 1.
  EXPECT_EQ(hw()->addr_ctrl.rar_used_count, 1u);
  // An address of the record overrides it.
  hw()->mac.ops.init_uta_tables = dovra_init_uta_tables_generic;
  const Mac m = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  // The first init left the factory address in the record, so it is replaced here before the
  // second run. The UTA register still holds 7 and goes to 0 only through the routine just put in
  // the slot.
  std::copy(m.begin(), m.end(), hw()->mac.addr);
  ASSERT_EQ(dovra_init_rx_addrs(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_RAL(0)), Low(m));
  EXPECT_EQ(Peek(DOVRA_RAH(0)), DOVRA_RAH_AV | High(m));
  EXPECT_EQ(Peek(DOVRA_MPSAR_LO), 0u) << "pool 0 removed from entry 0";
  EXPECT_EQ(Peek(DOVRA_UTA), 0u);
}

TEST_F(DovraFiltersTest, TheUnicastListOverflowsIntoPromiscuousModeAndBack) {
  // Init sets the used count to 1. The updates below rely on it to place the list behind the
  // station entry.
  ASSERT_EQ(dovra_init_rx_addrs(hw()), DOVRA_SUCCESS);
  g_pools = {1, 2, 3};
  std::vector<u8> list = AddressList(3);
  ASSERT_EQ(dovra_update_uc_addr_list(hw(), list.data(), 3, NextAddress), DOVRA_SUCCESS);
  for (u32 i = 1; i <= 3; i++) {
    // Entry i holds list address i - 1. The first four bytes 02 7E 57 10 are the same for all, so
    // the low registers agree and only the last byte, at bits 15:8 of the high register, tells the
    // entries apart.
    EXPECT_EQ(Peek(DOVRA_RAL(i)), 0x10577E02u);
    EXPECT_EQ(Peek(DOVRA_RAH(i)), DOVRA_RAH_AV | (i - 1) << 8);
    EXPECT_EQ(Peek(DOVRA_MPSAR_LO + 8 * i), 1u << i);
  }
  EXPECT_EQ(Peek(DOVRA_FCTRL) & DOVRA_FCTRL_UPE, 0u);
  // An empty list clears every entry the last one used.
  ASSERT_EQ(dovra_update_uc_addr_list(hw(), nullptr, 0, NextAddress), DOVRA_SUCCESS);
  for (u32 i = 1; i <= 3; i++) EXPECT_EQ(Peek(DOVRA_RAH(i)), 0u) << i;
  // More than the 127 free entries: the mode is entered once.
  g_pools.clear();
  // Entry 0 belongs to the station, so 128 - 1 = 127 entries are free and 130 addresses leave an
  // overflow of 130 - 127 = 3.
  list = AddressList(130);
  ASSERT_EQ(dovra_update_uc_addr_list(hw(), list.data(), 130, NextAddress), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->addr_ctrl.overflow_promisc, 3u);
  EXPECT_TRUE(Peek(DOVRA_FCTRL) & DOVRA_FCTRL_UPE);
  function(0).SetTracing(true);
  // The overflow is the same as before and the mode is already on, so the entries are rewritten
  // but FCTRL must not be.
  ASSERT_EQ(dovra_update_uc_addr_list(hw(), list.data(), 130, NextAddress), DOVRA_SUCCESS);
  for (const sim::AccessRecord& r : function(0).TakeTrace())
    EXPECT_FALSE(r.kind == sim::AccessKind::kMmioWrite && r.offset == DOVRA_FCTRL);
  function(0).SetTracing(false);
  // Two addresses fit again. The mode that the routine switched on itself must go off, and entry
  // 3, filled by the long list, must be cleared.
  list = AddressList(2);
  ASSERT_EQ(dovra_update_uc_addr_list(hw(), list.data(), 2, NextAddress), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_FCTRL) & DOVRA_FCTRL_UPE, 0u);
  EXPECT_EQ(Peek(DOVRA_RAH(3)), 0u) << "entries past the list cleared";
  // Promiscuous mode the user set stays.
  hw()->addr_ctrl.user_set_promisc = true;
  // The flag says that the mode belongs to the user, and the register is set to match. Going into
  // overflow and out of it again must not switch the mode off.
  Poke(DOVRA_FCTRL, DOVRA_FCTRL_UPE);
  list = AddressList(130);
  ASSERT_EQ(dovra_update_uc_addr_list(hw(), list.data(), 130, NextAddress), DOVRA_SUCCESS);
  list = AddressList(1);
  ASSERT_EQ(dovra_update_uc_addr_list(hw(), list.data(), 1, NextAddress), DOVRA_SUCCESS);
  EXPECT_TRUE(Peek(DOVRA_FCTRL) & DOVRA_FCTRL_UPE);
}

TEST_F(DovraFiltersTest, TheUnicastListBeforeTheAddressesWereSetUp) {
  // The entries in use count from 1 whatever the record holds, and no
  // access leaves the table.
  for (u32 used : {0u, 500u}) {
    // Taken literally, a count of 0 would put the first address over the station entry, and 500
    // would make the clearing run far past entry 127.
    hw()->addr_ctrl.rar_used_count = used;
    function(0).SetTracing(true);
    std::vector<u8> list = AddressList(2);
    ASSERT_EQ(dovra_update_uc_addr_list(hw(), list.data(), 2, NextAddress), DOVRA_SUCCESS);
    for (const sim::AccessRecord& r : function(0).TakeTrace()) {
      if (r.kind != sim::AccessKind::kMmioWrite || r.offset == DOVRA_FCTRL) continue;
      // The ranges are the 16 entries of the first bank, entries 16 to 127 of the second, and the
      // 128 pool bitmaps of 8 bytes each, 0xA600 + 0x400 = 0xAA00. A write anywhere else, FCTRL
      // apart, means that the index left the table.
      const bool rar = (r.offset >= 0x5400 && r.offset < 0x5480) ||
                       (r.offset >= 0xA280 && r.offset < 0xA600) ||
                       (r.offset >= 0xA600 && r.offset < 0xAA00);
      EXPECT_TRUE(rar) << std::hex << r.offset;
    }
    // The station entry plus the two addresses, for both starting values.
    EXPECT_EQ(hw()->addr_ctrl.rar_used_count, 3u);
    EXPECT_TRUE(Peek(DOVRA_RAH(2)) & DOVRA_RAH_AV);
  }
}

TEST_F(DovraFiltersTest, MulticastHashPerFilterType) {
  const Mac m = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
  // The last two bytes, read with the final byte on top, make 0xFB00. Types 0 to 3 shift that
  // right by 4, 3, 2 and 0 bits and keep the low 12: type 1 gives 0x1F60 and so 0xF60.
  struct Case {
    u32 type;
    u32 vector;
  } cases[] = {{0, 0xFB0}, {1, 0xF60}, {2, 0xEC0}, {3, 0xB00}};
  for (const Case& c : cases) {
    hw()->mac.mc_filter_type = c.type;
    EXPECT_EQ(dovra_mta_vector(hw(), const_cast<u8*>(m.data())), c.vector) << c.type;
    std::vector<u8> list(m.begin(), m.end());
    // This list does not come from AddressList, so the index is rewound by hand.
    g_next = 0;
    ASSERT_EQ(dovra_update_mc_addr_list(hw(), list.data(), 1, NextAddress, true), DOVRA_SUCCESS);
    // The vector's upper 7 bits choose the word and its lower 5 the bit: 0xFB0 is word 125, bit
    // 16.
    EXPECT_EQ(Peek(DOVRA_MTA + 4 * (c.vector >> 5)), 1u << (c.vector & 31)) << c.type;
    EXPECT_EQ(Peek(DOVRA_MCSTCTRL), DOVRA_MCSTCTRL_MFE | c.type);
  }
  // No addresses: the table is written empty and stays off.
  Poke(DOVRA_MCSTCTRL, 3);
  ASSERT_EQ(dovra_update_mc_addr_list(hw(), nullptr, 0, NextAddress, true), DOVRA_SUCCESS);
  for (u32 i = 0; i < 128; i++) EXPECT_EQ(Peek(DOVRA_MTA + 4 * i), 0u);
  EXPECT_EQ(Peek(DOVRA_MCSTCTRL), 3u);
  // The empty list left no hash bits in use, so enabling is a no-op and returns success.
  ASSERT_EQ(dovra_enable_mc(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_MCSTCTRL), 3u);
  // The enable bit is set by hand to show that disable, too, goes by the in-use count and not by
  // the register.
  Poke(DOVRA_MCSTCTRL, 3u | DOVRA_MCSTCTRL_MFE);
  ASSERT_EQ(dovra_disable_mc(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_MCSTCTRL), 3u | DOVRA_MCSTCTRL_MFE) << "nothing in use, nothing written";
  // With one bit counted as in use, both calls now act: enable adds the enable bit and disable
  // takes it away, each keeping the filter type 3.
  hw()->addr_ctrl.mta_in_use = 1;
  ASSERT_EQ(dovra_enable_mc(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_MCSTCTRL), 3u | DOVRA_MCSTCTRL_MFE);
  ASSERT_EQ(dovra_disable_mc(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_MCSTCTRL), 3u);
}

TEST_F(DovraFiltersTest, InsertFindsTheEntryOfAnAddressOrAFreeOne) {
  hw()->mac.rar_highwater = 1;
  const Mac a = {0x02, 1, 2, 3, 4, 5}, b = {0x02, 6, 7, 8, 9, 10};
  Mac mutable_a = a, mutable_b = b;
  ASSERT_EQ(dovra_set_rar(hw(), 3, a.data(), 1, DOVRA_RAH_AV), DOVRA_SUCCESS);
  // The mark is one past the last entry in use. Raising it to 4 brings entry 3 into the search and
  // leaves entries 1 and 2 as holes below it.
  hw()->mac.rar_highwater = 4;
  // The address is already in entry 3, so no new entry is taken; pool 9 joins pool 1 there.
  EXPECT_EQ(dovra_insert_mac_addr_generic(hw(), mutable_a.data(), 9), 3);
  EXPECT_EQ(Peek(DOVRA_MPSAR_LO + 8 * 3), (1u << 1) | (1u << 9));
  // Entries 1 and 2 are free: the first takes the new address.
  EXPECT_EQ(dovra_insert_mac_addr_generic(hw(), mutable_b.data(), 4), 1);
  EXPECT_EQ(Peek(DOVRA_RAL(1)), Low(b));
  // An address that shares only its last two bytes is another address;
  // past the free entries the high-water mark grows.
  Mac d = {0x02, 0x60, 0x70, 0x80, 9, 10};
  EXPECT_EQ(dovra_insert_mac_addr_generic(hw(), d.data(), 1), 2);
  Mac e = {0x02, 0x61, 0x71, 0x81, 0x91, 0xA1}, f = {0x02, 0x62, 0x72, 0x82, 0x92, 0xA2};
  // No hole is left below the mark, so the entry at the mark is used and the mark moves up: 4,
  // then 5, ending at 6.
  EXPECT_EQ(dovra_insert_mac_addr_generic(hw(), e.data(), 1), 4);
  EXPECT_EQ(dovra_insert_mac_addr_generic(hw(), f.data(), 1), 5);
  EXPECT_EQ(hw()->mac.rar_highwater, 6u);
  EXPECT_EQ(Peek(DOVRA_RAL(4)), Low(e));
  // The station entry does not keep pool 0.
  const u32 low = Peek(DOVRA_RAL(0)), high = Peek(DOVRA_RAH(0));
  Mac station = {static_cast<u8>(low),       static_cast<u8>(low >> 8),
                 static_cast<u8>(low >> 16), static_cast<u8>(low >> 24),
                 static_cast<u8>(high),      static_cast<u8>(high >> 8)};
  // Pool 0 is set by hand. When the station address is inserted for pool 6, entry 0 matches and
  // pool 0 is taken out, leaving bit 6 alone.
  Poke(DOVRA_MPSAR_LO, 1);
  EXPECT_EQ(dovra_insert_mac_addr_generic(hw(), station.data(), 6), 0);
  EXPECT_EQ(Peek(DOVRA_MPSAR_LO), 1u << 6);
  // A full table refuses.
  hw()->mac.num_rar_entries = 4;
  // The table is shrunk to 4 entries so that it can be filled quickly. The new address has 0x7700
  // in its high register, which matches none of the values 0 to 3 written here.
  for (u32 i = 0; i < 4; i++) Poke(DOVRA_RAH(i), DOVRA_RAH_AV | i);
  Mac c = {0x02, 0, 0, 0, 0, 0x77};
  EXPECT_EQ(dovra_insert_mac_addr_generic(hw(), c.data(), 0), DOVRA_ERR_INVALID_MAC_ADDR);
}

TEST_F(DovraFiltersTest, AddressValidity) {
  // Broadcast, multicast (lowest bit of the first byte set) and all zeros are refused. One nonzero
  // byte anywhere is enough to pass the zero check, and trailing zeros do no harm.
  struct Case {
    Mac m;
    s32 status;
  } cases[] = {{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, DOVRA_ERR_INVALID_MAC_ADDR},
               {{0x01, 0, 0x5E, 0, 0, 1}, DOVRA_ERR_INVALID_MAC_ADDR},
               {{0, 0, 0, 0, 0, 0}, DOVRA_ERR_INVALID_MAC_ADDR},
               {{0, 0, 0, 0, 0, 1}, DOVRA_SUCCESS},
               {{0x02, 0x7E, 0x57, 0, 0, 0}, DOVRA_SUCCESS}};
  for (const Case& c : cases) EXPECT_EQ(dovra_validate_mac_addr(c.m.data()), c.status);
}

TEST_F(DovraFiltersTest, SanAddressPerPort) {
  for (u32 p = 0; p < 2; p++) {
    if (p == 1) InstallGeneric(1);
    Mac san{};
    ASSERT_EQ(dovra_get_san_mac_addr_generic(hw(p), san.data()), DOVRA_SUCCESS);
    EXPECT_EQ(san, model().SanAddress(p)) << p;
    // The last byte differs per port, so a write that landed in the other port's words would show.
    const Mac other = {0x06, 0x10, 0x20, 0x30, 0x40, static_cast<u8>(0x50 + p)};
    ASSERT_EQ(dovra_set_san_mac_addr_generic(hw(p), other.data()), DOVRA_SUCCESS);
    ASSERT_EQ(dovra_get_san_mac_addr_generic(hw(p), san.data()), DOVRA_SUCCESS);
    EXPECT_EQ(san, other);
  }
  // Port 1's block is the three words after port 0's.
  const u16 block = model().nvm().words()[DOVRA_SAN_MAC_ADDR_PTR];
  // The first two bytes 06 10 of port 1's new address are stored low byte first, which makes the
  // word 0x1006.
  EXPECT_EQ(model().nvm().words()[block + 3], 0x1006);
  // Without a block pointer.
  for (u16 pointer : {0x0000, 0xFFFF}) {
    // Both pointer values mean that there is no block. Reading still succeeds and reports all
    // 0xFF, while writing has nowhere to go and fails.
    model().nvm().words()[DOVRA_SAN_MAC_ADDR_PTR] = pointer;
    Mac san{};
    ASSERT_EQ(dovra_get_san_mac_addr_generic(hw(), san.data()), DOVRA_SUCCESS);
    EXPECT_EQ(san, (Mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(dovra_set_san_mac_addr_generic(hw(), san.data()), DOVRA_ERR_NO_SAN_ADDR_PTR);
  }
  // A block whose last words lie past the NVM: nothing of it is kept.
  model().nvm().words()[DOVRA_SAN_MAC_ADDR_PTR] = static_cast<u16>(hw()->eeprom.word_size - 1);
  // The pointer names the last NVM word, so the first of the three address words can be read and
  // the other two cannot. The result has to be all 0xFF, not a mix of one real word and filler.
  Mac san{};
  ASSERT_EQ(dovra_get_san_mac_addr_generic(hw(), san.data()), DOVRA_SUCCESS);
  EXPECT_EQ(san, (Mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// ---- VLANs ----

class DovraVlanTest : public DovraFiltersTest {
 protected:
  // One bit per VLAN in 128 words: VLAN 100 is word 3, bit 4. The result is the masked bit,
  // nonzero when set.
  u32 Vfta(u32 vlan) { return Peek(DOVRA_VFTA + 4 * (vlan >> 5)) & (1u << (vlan & 31)); }
  // The slot holding a VLAN, or -1.
  int Slot(u32 vlan) {
    // The whole register is compared with the enable bit included, so VLAN 0 in use is not
    // confused with an empty slot, which reads 0.
    for (u32 i = 0; i < 64; i++)
      if (Peek(DOVRA_VLVF + 4 * i) == (DOVRA_VLVF_VIEN | vlan)) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(DovraVlanTest, PoolsShareAVlanUntilTheLastLeaves) {
  // Without this bit the pool slots are left alone and only the filter table changes.
  Poke(DOVRA_VT_CTL, DOVRA_VT_CTL_VT_ENABLE);
  ASSERT_EQ(dovra_set_vfta(hw(), 100, 1, true, false), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_set_vfta(hw(), 100, 40, true, false), DOVRA_SUCCESS);
  const int slot = Slot(100);
  ASSERT_EQ(slot, 63) << "the highest free slot";
  // Each slot has two bitmap words, pools 0 to 31 and then 32 to 63, so pool 40 is bit 8 of the
  // second.
  EXPECT_EQ(Peek(DOVRA_VLVFB + 8 * slot), 1u << 1);
  EXPECT_EQ(Peek(DOVRA_VLVFB + 8 * slot + 4), 1u << 8);
  EXPECT_TRUE(Vfta(100));
  ASSERT_EQ(dovra_set_vfta(hw(), 100, 1, false, false), DOVRA_SUCCESS);
  EXPECT_TRUE(Vfta(100)) << "pool 40 still uses it";
  // The first word is empty but the second still has pool 40. The filter bit and the slot may go
  // only when both are 0.
  EXPECT_EQ(Peek(DOVRA_VLVFB + 8 * slot), 0u);
  ASSERT_EQ(dovra_set_vfta(hw(), 100, 40, false, false), DOVRA_SUCCESS);
  EXPECT_FALSE(Vfta(100));
  EXPECT_EQ(Slot(100), -1);
  EXPECT_EQ(Peek(DOVRA_VLVF + 4 * slot), 0u);
  // VLAN 0 has slot 0; the edges of the table.
  ASSERT_EQ(dovra_set_vfta(hw(), 0, 2, true, false), DOVRA_SUCCESS);
  EXPECT_EQ(Slot(0), 0);
  ASSERT_EQ(dovra_set_vfta(hw(), 4095, 0, true, false), DOVRA_SUCCESS);
  // VLAN 4095 is the last bit of the last word: 4095 >> 5 = 127 and 4095 & 31 = 31.
  EXPECT_EQ(Peek(DOVRA_VFTA + 4 * 127), 1u << 31);
  EXPECT_EQ(dovra_set_vfta(hw(), 4096, 0, true, false), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_set_vfta(hw(), 5, 64, true, false), DOVRA_ERR_PARAM);
}

TEST_F(DovraVlanTest, WithoutVirtualizationOnlyTheFilterTableChanges) {
  ASSERT_EQ(dovra_set_vfta(hw(), 200, 3, true, false), DOVRA_SUCCESS);
  EXPECT_TRUE(Vfta(200));
  EXPECT_EQ(Slot(200), -1);
  ASSERT_EQ(dovra_set_vfta(hw(), 200, 3, false, false), DOVRA_SUCCESS);
  EXPECT_FALSE(Vfta(200));
}

TEST_F(DovraVlanTest, AFullPoolTableRefusesUnlessBypassed) {
  Poke(DOVRA_VT_CTL, DOVRA_VT_CTL_VT_ENABLE);
  // Slots 1 to 63 are filled with other VLANs and slot 0 stays empty. VLAN 7 is refused all the
  // same, because slot 0 is kept for VLAN 0.
  for (u32 i = 1; i < 64; i++) Poke(DOVRA_VLVF + 4 * i, DOVRA_VLVF_VIEN | (1000 + i));
  EXPECT_EQ(dovra_set_vfta(hw(), 7, 1, true, false), DOVRA_ERR_NO_SPACE);
  // The refusal must come before the filter table is written, or the VLAN would pass the filter
  // without belonging to a pool.
  EXPECT_FALSE(Vfta(7));
  EXPECT_EQ(dovra_set_vfta(hw(), 7, 1, true, true), DOVRA_SUCCESS);
  EXPECT_TRUE(Vfta(7));
  // Two bitmap words for each of the 64 slots make 128 words, filled so that the clear has
  // something to remove.
  for (u32 i = 0; i < 128; i++) Poke(DOVRA_VLVFB + 4 * i, 0x11);
  ASSERT_EQ(dovra_clear_vfta_generic(hw()), DOVRA_SUCCESS);
  EXPECT_FALSE(Vfta(7));
  for (u32 i = 0; i < 64; i++) EXPECT_EQ(Peek(DOVRA_VLVF + 4 * i), 0u);
  for (u32 i = 0; i < 128; i++) EXPECT_EQ(Peek(DOVRA_VLVFB + 4 * i), 0u) << i;
}

TEST_F(DovraVlanTest, BypassNeverHandsOutASlot) {
  Poke(DOVRA_VT_CTL, DOVRA_VT_CTL_VT_ENABLE);
  // The table is empty here, so the refusal comes from the bypass flag and not from a lack of
  // slots.
  EXPECT_EQ(dovra_find_vlvf_slot(hw(), 7, true), DOVRA_ERR_NO_SPACE);
  EXPECT_EQ(dovra_set_vfta(hw(), 7, 1, true, true), DOVRA_SUCCESS);
  EXPECT_TRUE(Vfta(7));
  EXPECT_EQ(Slot(7), -1);
  // A VLAN that has its slot keeps it.
  ASSERT_EQ(dovra_set_vfta(hw(), 8, 1, true, false), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_find_vlvf_slot(hw(), 8, true), Slot(8));
}

TEST_F(DovraFiltersTest, ThePoolsTransmitQueuesAreToggled) {
  // The mode sets the queues per pool: 8, 4 or 2 for modes 1, 2 and 3. The first queue is the pool
  // times that count, so pool 3 in mode 2 starts at 12. With 128 queues the pool limits are 16, 32
  // and 64, and mode 0 has no pools.
  struct Case {
    u32 mode, pool;
    s32 status;
    u32 first, count;
  } cases[] = {{2, 3, DOVRA_SUCCESS, 12, 4},   {1, 15, DOVRA_SUCCESS, 120, 8},
               {3, 63, DOVRA_SUCCESS, 126, 2}, {1, 16, DOVRA_ERR_PARAM, 0, 0},
               {2, 32, DOVRA_ERR_PARAM, 0, 0}, {0, 0, DOVRA_ERR_CONFIG, 0, 0},
               {3, 64, DOVRA_ERR_PARAM, 0, 0}};
  for (const Case& c : cases) {
    Poke(DOVRA_GCR_EXT, c.mode);
    function(0).SetTracing(true);
    EXPECT_EQ(dovra_toggle_pool_tx_queues_generic(hw(), c.pool), c.status) << c.mode << c.pool;
    std::vector<u32> written;
    for (const sim::AccessRecord& r : function(0).TakeTrace())
      if (r.kind == sim::AccessKind::kMmioWrite) written.push_back(r.offset);
    // Each queue is written twice, once to enable and once to disable. A refused case has a count
    // of 0, so this also proves that it wrote nothing.
    ASSERT_EQ(written.size(), 2 * c.count);
    for (u32 i = 0; i < c.count; i++) {
      EXPECT_EQ(written[2 * i], DOVRA_TXDCTL(c.first + i));
      EXPECT_EQ(written[2 * i + 1], DOVRA_TXDCTL(c.first + i));
      EXPECT_EQ(Peek(DOVRA_TXDCTL(c.first + i)) & DOVRA_TXDCTL_ENABLE, 0u);
    }
  }
}

// ---- LEDs ----

TEST_F(DovraFiltersTest, LedsOnOffAndBlinking) {
  // Each LED has one byte of the register, so LED 2 is at bits 23:16 and LED 0 at bits 7:0.
  Poke(DOVRA_LEDCTL, 0x00040000);
  ASSERT_EQ(dovra_led_on(hw(), 2), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_LEDCTL), 0x000E0000u);
  ASSERT_EQ(dovra_led_off(hw(), 0), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_LEDCTL), 0x000E000Fu);
  EXPECT_EQ(dovra_led_on(hw(), 4), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_blink_led_start(hw(), 4), DOVRA_ERR_PARAM);

  // The link up: blinking leaves the link settings alone.
  port().ForceLinks(0x70000000);
  Poke(DOVRA_AUTOC, 0x0000C000);
  ASSERT_EQ(dovra_blink_led_start(hw(), 1), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_AUTOC), 0x0000C000u);
  EXPECT_EQ(Peek(DOVRA_LEDCTL) & 0xFF00, 0x8000u);
  // The link down: forced up, autonegotiation restarted.
  port().ForceLinks(0);
  ASSERT_EQ(dovra_blink_led_start(hw(), 3), DOVRA_SUCCESS);
  // The rest of the link settings must survive, as stopping has only the forced-up bit to take
  // away again.
  EXPECT_EQ(Peek(DOVRA_AUTOC), 0x0000C000u | DOVRA_AUTOC_FLU);
  EXPECT_EQ(Peek(DOVRA_LEDCTL) >> 24, 0x80u);
  ASSERT_EQ(dovra_blink_led_stop(hw(), 3), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_AUTOC), 0x0000C000u);
  EXPECT_EQ(Peek(DOVRA_LEDCTL) >> 24, 0x04u);
  // A link mode that cannot be written: its status, and the LED as it was.
  hw()->mac.ops.write_autoneg_control = [](struct dovra_hw*, u32, bool) -> s32 {
    // Stands in for a link-settings write that cannot get its lock. The link is down at this
    // point, so starting to blink has to go through this slot.
    return DOVRA_ERR_SWFW_SYNC;
  };
  const u32 leds = Peek(DOVRA_LEDCTL);
  EXPECT_EQ(dovra_blink_led_start(hw(), 3), DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(dovra_blink_led_stop(hw(), 3), DOVRA_ERR_SWFW_SYNC);
  // The link settings are written before the LED register, so a failure there ends both calls with
  // the LED untouched.
  EXPECT_EQ(Peek(DOVRA_LEDCTL), leds);
}

TEST_F(DovraFiltersTest, TheLinkActivityLed) {
  Poke(DOVRA_LEDCTL, 0x0400000C);  // mode 0xC is not link/activity
  ASSERT_EQ(dovra_init_led_link_act_generic(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->mac.led_link_act, 3);
  // No LED is in link/activity mode now, so the answer is the default of the MAC type: 2 here and
  // 1 for the type set below.
  Poke(DOVRA_LEDCTL, 0x0F0E0F0E);
  ASSERT_EQ(dovra_init_led_link_act_generic(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->mac.led_link_act, 2) << "DovraB";
  // Only the type in the record changes. The machine and the LED register stay as they are, so the
  // different result comes from the type alone.
  hw()->mac.type = dovra_mac_DovraE;
  ASSERT_EQ(dovra_init_led_link_act_generic(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->mac.led_link_act, 1) << "DovraE";
}

}  // namespace
}  // namespace dovra_filters_test
