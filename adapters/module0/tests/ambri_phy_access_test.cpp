// The Ambri PHY management paths and PHY identification against the Ambri
// model's MDIC and I2CCMD registers and the PHY model behind them.
#include <cstring>

#include "ambri_phy_fixture.h"

namespace ambri_phy_access_test {
namespace {

using ambriphytest::PhyConfig;
using ambriphytest::PhyTest;
using ambriphytest::R;
using ambriphytest::W;

constexpr u32 kM88Id = 0x01410C50;

TEST_F(PhyTest, GenericTableFillsEverySlotWithHarmlessOperations) {
  Start(PhyConfig::M88(kM88Id));
  struct ambr_phy_ops ops;
  std::memset(&ops, 0, sizeof(ops));
  hw()->phy.ops = ops;
  ambr_init_phy_ops_generic(hw());
  void* const* slots = reinterpret_cast<void* const*>(&hw()->phy.ops);
  for (size_t i = 0; i < sizeof(struct ambr_phy_ops) / sizeof(void*); i++)
    EXPECT_NE(slots[i], nullptr) << "slot " << i;

  struct ambr_hw* h = hw();
  const struct ambr_phy_ops& o = h->phy.ops;
  u16 data = 0x5A5A;
  u8 byte = 0x5A;
  Trace(true);
  EXPECT_EQ(o.read_reg(h, 1, &data), AMBR_SUCCESS);
  EXPECT_EQ(o.read_reg_locked(h, 1, &data), AMBR_SUCCESS);
  EXPECT_EQ(o.read_reg_page(h, 1, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x5A5A);  // untouched
  EXPECT_EQ(o.write_reg(h, 0, 0x8000), AMBR_SUCCESS);
  EXPECT_EQ(o.set_page(h, 7), AMBR_SUCCESS);
  EXPECT_EQ(o.set_d0_lplu_state(h, true), AMBR_SUCCESS);
  EXPECT_EQ(o.reset(h), AMBR_SUCCESS);
  EXPECT_EQ(o.check_reset_block(h), AMBR_SUCCESS);
  EXPECT_EQ(o.read_i2c_byte(h, 0, 0xA0, &byte), AMBR_SUCCESS);
  EXPECT_EQ(o.write_i2c_byte(h, 0, 0xA0, 1), AMBR_SUCCESS);
  o.release(h);
  o.power_down(h);
  EXPECT_TRUE(MacWrites().empty());
  EXPECT_TRUE(Cycles().empty());
}

TEST_F(PhyTest, MdicReadsAndWritesTheRegisterAtThePhyAddress) {
  sim::ambri::Phy& phy = Start(PhyConfig::M88(kM88Id, 3));
  phy.Set(0, 4, 0x0DE1);
  u16 data = 0;
  ASSERT_EQ(ambr_read_phy_reg_mdic(hw(), 4, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x0DE1);
  ASSERT_EQ(ambr_write_phy_reg_mdic(hw(), 9, 0x0300), AMBR_SUCCESS);
  EXPECT_EQ(phy.Get(0, 9), 0x0300);
  EXPECT_EQ(Cycles(), (std::vector{R(3, 4, 0x0DE1), W(3, 9, 0x0300)}));
}

TEST_F(PhyTest, MdicFailuresAreReportedAsPhyErrors) {
  Start(PhyConfig::M88(kM88Id));
  u16 data = 0x1234;

  // No PHY answers: the MAC sets the error bit.
  hw()->phy.addr = 5;
  EXPECT_EQ(ambr_read_phy_reg_mdic(hw(), 2, &data), AMBR_ERR_PHY);
  EXPECT_EQ(ambr_write_phy_reg_mdic(hw(), 2, 1), AMBR_ERR_PHY);
  hw()->phy.addr = 1;

  // A reply naming another register (bit 16 stuck at 1).
  regs().InjectFault(AMBR_MDIC, {.stuck_at_1 = 0x00010000});
  EXPECT_EQ(ambr_read_phy_reg_mdic(hw(), 2, &data), AMBR_ERR_PHY);
  EXPECT_EQ(ambr_write_phy_reg_mdic(hw(), 4, 0x01E1), AMBR_ERR_PHY);
  regs().ClearFaults();

  // Never ready: the poll budget (1,920 polls of 50 us) runs out.
  model().faults().Set("mdic.never_ready");
  const u64 start = NowNs();
  EXPECT_EQ(ambr_read_phy_reg_mdic(hw(), 2, &data), AMBR_ERR_PHY);
  EXPECT_GE(NowNs() - start, 96'000'000u);
  model().faults().Clear("mdic.never_ready");
  EXPECT_EQ(data, 0x1234);
}

// Early revisions of AmbriPhyA need 10 ms between the command and the
// first poll.
TEST_F(PhyTest, MdicWaitsForEarlyAmbriPhyA) {
  Start(PhyConfig::AmbriPhyA(AMBR_PHY_ID_AMBRIPHYA));
  struct Case {
    ambr_phy_type type;
    u8 revision_id;
    bool slow;
  } cases[] = {
      {ambr_phy_AmbriPhyA, 2, true},
      {ambr_phy_AmbriPhyA, 3, false},
      {ambr_phy_AmbriPhyC, 0, false},
  };
  for (const Case& c : cases) {
    hw()->phy.type = c.type;
    hw()->revision_id = c.revision_id;
    u16 data = 0;
    const u64 start = NowNs();
    ASSERT_EQ(ambr_read_phy_reg_mdic(hw(), 2, &data), AMBR_SUCCESS);
    EXPECT_EQ(NowNs() - start >= 10'000'000u, c.slow) << int(c.revision_id);
  }
}

TEST_F(PhyTest, MdicRefusesRegistersOutsideClause22WithoutACycle) {
  Start(PhyConfig::M88(kM88Id));
  Trace(true);
  u16 data = 0;
  // 0x41 would put 2 into the PHY address field.
  EXPECT_EQ(ambr_read_phy_reg_mdic(hw(), 0x41, &data), AMBR_ERR_PHY);
  EXPECT_EQ(ambr_write_phy_reg_mdic(hw(), 0x20, 0xFFFF), AMBR_ERR_PHY);
  EXPECT_TRUE(MacWrites().empty());
  EXPECT_TRUE(Cycles().empty());
}

TEST_F(PhyTest, I2cPhyRegistersTravelByteSwapped) {
  sim::ambri::Phy& phy = Start(PhyConfig::M88(kM88Id, 1));
  model().SetI2cPhy(true);
  phy.Set(0, 16, 0x1234);
  u16 data = 0;
  ASSERT_EQ(ambr_read_phy_reg_i2c(hw(), 16, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x1234);
  ASSERT_EQ(ambr_write_phy_reg_i2c(hw(), 18, 0xA55A), AMBR_SUCCESS);
  EXPECT_EQ(phy.Get(0, 18), 0xA55A);

  // The write checks the PHY address first; the read does not.
  Trace(true);
  for (u32 addr : {0u, 8u}) {
    hw()->phy.addr = addr;
    EXPECT_EQ(ambr_write_phy_reg_i2c(hw(), 18, 1), AMBR_ERR_CONFIG) << addr;
  }
  EXPECT_TRUE(MacWrites().empty());
  hw()->phy.addr = 6;  // nothing there
  EXPECT_EQ(ambr_read_phy_reg_i2c(hw(), 16, &data), AMBR_ERR_PHY);
}

TEST_F(PhyTest, SfpBytesOfBothDevices) {
  Start(PhyConfig::M88(kM88Id));
  std::vector<uint8_t>& sfp = model().sfp();
  sfp[0] = 0x03;
  sfp[1] = 0x77;
  sfp[511] = 0x5C;
  u8 byte = 0;
  ASSERT_EQ(ambr_read_sfp_data_byte(hw(), 0, &byte), AMBR_SUCCESS);
  EXPECT_EQ(byte, 0x03);
  ASSERT_EQ(ambr_read_sfp_data_byte(hw(), 511, &byte), AMBR_SUCCESS);
  EXPECT_EQ(byte, 0x5C);

  ASSERT_EQ(ambr_write_sfp_data_byte(hw(), 0, 0xE1), AMBR_SUCCESS);
  EXPECT_EQ(sfp[0], 0xE1);
  EXPECT_EQ(sfp[1], 0x77);
  ASSERT_EQ(ambr_write_sfp_data_byte(hw(), 300, 0x42), AMBR_SUCCESS);
  EXPECT_EQ(sfp[300], 0x42);

  Trace(true);
  EXPECT_EQ(ambr_read_sfp_data_byte(hw(), 512, &byte), AMBR_ERR_PHY);
  EXPECT_EQ(ambr_write_sfp_data_byte(hw(), 512, 1), AMBR_ERR_PHY);
  EXPECT_TRUE(MacWrites().empty());
}

// Only the value that ends the polling counts: an error in the read phase
// does not stop the write, an error in the write phase fails it.
TEST_F(PhyTest, SfpWriteChecksTheErrorBitOfTheWritePhaseOnly) {
  Start(PhyConfig::M88(kM88Id));
  std::vector<uint8_t>& sfp = model().sfp();
  const u32 read = (10u << 16) | AMBR_I2CCMD_OPCODE_READ;
  const u32 write = (10u << 16) | 0x2200 | 0x99;  // byte 11 kept as read
  struct Case {
    const char* name;
    uint32_t failing_cycles;
    bool persistent;
    s32 status;
  } cases[] = {
      {"read phase fails", 1, false, AMBR_SUCCESS},
      {"both phases fail", 0, true, AMBR_ERR_PHY},
  };
  for (const Case& c : cases) {
    sfp[10] = 0x11;
    sfp[11] = 0x22;
    model().faults().Set("mdic.fail_next_cycles", c.failing_cycles);
    model().faults().Set("mdic.error", c.persistent);
    Trace(true);
    EXPECT_EQ(ambr_write_sfp_data_byte(hw(), 10, 0x99), c.status) << c.name;
    EXPECT_EQ(sfp[10], 0x99) << c.name;
    EXPECT_EQ(sfp[11], 0x22) << c.name;
    EXPECT_EQ(MacWrites(),
              (std::vector<std::pair<u32, u32>>{{AMBR_I2CCMD, read}, {AMBR_I2CCMD, write}}))
        << c.name;
    model().faults().Clear("mdic.error");
  }
}

// Register offsets are five bits: a wider one must neither turn a write
// into a read (bit 21) nor reach another register.
TEST_F(PhyTest, TreskAccessEncodingAndLock) {
  Start(PhyConfig::M88(kM88Id));
  Trace(true);
  u16 data = 0;
  ASSERT_EQ(ambr_read_tresk_reg(hw(), 0x45, &data), AMBR_SUCCESS);
  ASSERT_EQ(ambr_write_tresk_reg(hw(), 0x23, 0xBEEF), AMBR_SUCCESS);
  ASSERT_EQ(ambr_read_tresk_reg_locked(hw(), 0x01, &data), AMBR_SUCCESS);
  EXPECT_EQ(MacWrites(), (std::vector<std::pair<u32, u32>>{{AMBR_TRESK_CTRL, 0x00250000},
                                                           {AMBR_TRESK_CTRL, 0x0003BEEF},
                                                           {AMBR_TRESK_CTRL, 0x00210000}}));
  // The locked variant leaves the lock to its caller.
  EXPECT_EQ(ambriphytest::g_lock.taken, 2);
  EXPECT_EQ(ambriphytest::g_lock.released, 2);

  // A refused lock is returned; no lock operation means no access.
  ambriphytest::g_lock.refuse = AMBR_ERR_SWFW_SYNC;
  EXPECT_EQ(ambr_write_tresk_reg_generic(hw(), 1, 1), AMBR_ERR_SWFW_SYNC);
  hw()->phy.ops.acquire = nullptr;
  EXPECT_EQ(ambr_write_tresk_reg_generic(hw(), 1, 1), AMBR_SUCCESS);
  EXPECT_TRUE(MacWrites().empty());
}

// The mPHY registers as a small device: busy for a number of reads,
// access enabled by bit 30 and disabled by bit 31.
struct FakeMphy {
  u32 ctrl = 0;
  u32 data = 0;
  int busy_reads = 0;
  std::vector<std::pair<u32, u32>> writes;
};
FakeMphy g_mphy;

FakeMphy Mphy(u32 ctrl, u32 data = 0, int busy_reads = 0) {
  FakeMphy m;
  m.ctrl = ctrl;
  m.data = data;
  m.busy_reads = busy_reads;
  return m;
}

NAL_STATUS MphyRead(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  if (offset == AMBR_MPHY_ADDR_CTRL) {
    *value = g_mphy.ctrl | (g_mphy.busy_reads > 0 ? AMBR_MPHY_BUSY : 0);
    if (g_mphy.busy_reads > 0) g_mphy.busy_reads--;
  } else {
    *value = offset == AMBR_MPHY_DATA ? g_mphy.data : 0;
  }
  return NAL_SUCCESS;
}

NAL_STATUS MphyWrite(NAL_ADAPTER_HANDLE, u32 offset, u32 value) {
  g_mphy.writes.emplace_back(offset, value);
  if (offset == AMBR_MPHY_ADDR_CTRL) g_mphy.ctrl = value;
  if (offset == AMBR_MPHY_DATA) g_mphy.data = value;
  return NAL_SUCCESS;
}

TEST_F(PhyTest, MphyAccessEnablesSetsTheAddressAndDisablesAgain) {
  Start(PhyConfig::M88(kM88Id));
  adapter()->NalInterface.ReadMacRegister32 = MphyRead;
  adapter()->NalInterface.WriteMacRegister32 = MphyWrite;

  // Disabled on entry, with the function override set.
  g_mphy = Mphy(AMBR_MPHY_DIS_ACCESS | AMBR_MPHY_ADDRESS_FNC_OVERRIDE | 0x1111, 0xCAFEF00D);
  u32 data = 0;
  ASSERT_EQ(ambr_read_phy_reg_mphy(hw(), 0x2C, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0xCAFEF00Du);
  const u32 enabled =
      AMBR_MPHY_DIS_ACCESS | AMBR_MPHY_ENA_ACCESS | AMBR_MPHY_ADDRESS_FNC_OVERRIDE | 0x1111;
  EXPECT_EQ(g_mphy.writes,
            (std::vector<std::pair<u32, u32>>{{AMBR_MPHY_ADDR_CTRL, enabled},
                                              {AMBR_MPHY_ADDR_CTRL, (enabled & 0xDFFF0000) | 0x2C},
                                              {AMBR_MPHY_ADDR_CTRL, AMBR_MPHY_DIS_ACCESS}}));

  // Enabled on entry: the write with the override, and access disabled at
  // the end all the same.
  g_mphy = Mphy(AMBR_MPHY_ENA_ACCESS);
  ASSERT_EQ(ambr_write_phy_reg_mphy(hw(), 0x10, 0x12345678, true), AMBR_SUCCESS);
  EXPECT_EQ(g_mphy.writes,
            (std::vector<std::pair<u32, u32>>{
                {AMBR_MPHY_ADDR_CTRL, AMBR_MPHY_ENA_ACCESS | AMBR_MPHY_ADDRESS_FNC_OVERRIDE | 0x10},
                {AMBR_MPHY_DATA, 0x12345678},
                {AMBR_MPHY_ADDR_CTRL, AMBR_MPHY_DIS_ACCESS}}));

  // Busy for one read is still ready; busy for two is not.
  g_mphy = Mphy(0, 0, 1);
  EXPECT_TRUE(ambr_is_mphy_ready(hw()));
  g_mphy = Mphy(0, 0, 2);
  EXPECT_FALSE(ambr_is_mphy_ready(hw()));
  g_mphy = Mphy(0, 0, 100);
  EXPECT_EQ(ambr_read_phy_reg_mphy(hw(), 1, &data), AMBR_ERR_PHY);
  EXPECT_TRUE(g_mphy.writes.empty());
}

TEST_F(PhyTest, PhyIdAndRevision) {
  Start(PhyConfig::M88(0x01410CC3));
  hw()->phy.ops.read_reg = ambr_read_phy_reg_m88;
  hw()->phy.id = 0;
  ASSERT_EQ(ambr_get_phy_id(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.id, 0x01410CC0u);
  EXPECT_EQ(hw()->phy.revision, 3u);

  // A floating bus reads all ones: no identifier, still success.
  bus_.SetFloating(1, true);
  ASSERT_EQ(ambr_get_phy_id(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.id, 0xFFFFFFF0u);
  // A read that fails is returned.
  bus_.SetFloating(1, false);
  bus_.SetAbsent(1, true);
  EXPECT_EQ(ambr_get_phy_id(hw()), AMBR_ERR_PHY);
}

TEST_F(PhyTest, PhyTypeFromId) {
  struct Case {
    u32 id;
    ambr_phy_type type;
  } cases[] = {
      {0x01410C20, ambr_phy_m88},
      {0x01410C30, ambr_phy_m88},
      {0x01410C50, ambr_phy_m88},
      {0x01410C90, ambr_phy_m88},
      {0x01410CC0, ambr_phy_m88},
      {0x01410CD0, ambr_phy_m88},
      {0x01410DC0, ambr_phy_m88},
      {0x01410DD0, ambr_phy_m88},
      {0x01410DF0, ambr_phy_m88},
      {0x01410EA0, ambr_phy_m88},
      {0x01410C40, ambr_phy_unknown},
      {AMBR_PHY_ID_TARN, ambr_phy_tarn_2},
      {AMBR_PHY_ID_AMBRIPHYD, ambr_phy_AmbriPhyD},
      {AMBR_PHY_ID_TARN_3, ambr_phy_tarn_3},
      {AMBR_PHY_ID_ORLA_A, ambr_phy_orla},
      {AMBR_PHY_ID_ORLA_B, ambr_phy_orla},
      {AMBR_PHY_ID_ORLA_C, ambr_phy_orla},
      {AMBR_PHY_ID_ORLA_D, ambr_phy_orla},
      {AMBR_PHY_ID_WEX, ambr_phy_wex},
      {AMBR_PHY_ID_WEX_R2, ambr_phy_wex},
      {AMBR_PHY_ID_AMBRIPHYB, ambr_phy_AmbriPhyB},
      {AMBR_PHY_ID_AMBRIPHYB + AMBR_PHY_ID_STEP, ambr_phy_AmbriPhyB},
      {AMBR_PHY_ID_AMBRIPHYB + 2 * AMBR_PHY_ID_STEP, ambr_phy_AmbriPhyB},
      {AMBR_PHY_ID_AMBRIPHYB + 3 * AMBR_PHY_ID_STEP, ambr_phy_unknown},
      {AMBR_PHY_ID_AMBRIPHYB_B, ambr_phy_AmbriPhyB},
      {AMBR_PHY_ID_AMBRIPHYA, ambr_phy_AmbriPhyA},
      {AMBR_PHY_ID_AMBRIPHYA + 3 * AMBR_PHY_ID_STEP, ambr_phy_AmbriPhyA},
      {AMBR_PHY_ID_AMBRIPHYA + 4 * AMBR_PHY_ID_STEP, ambr_phy_unknown},
      {AMBR_PHY_ID_AMBRIPHYC, ambr_phy_AmbriPhyC},
      {AMBR_PHY_ID_AMBRIPHYG, ambr_phy_AmbriPhyG},
      {AMBR_PHY_ID_AMBRIPHYH, ambr_phy_AmbriPhyH},
      {AMBR_PHY_ID_AMBRIPHYE, ambr_phy_AmbriPhyE},
      {AMBR_PHY_ID_AMBRIPHYF, ambr_phy_AmbriPhyF},
      {0, ambr_phy_unknown},
      {0xFFFFFFF0, ambr_phy_unknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ambr_get_phy_type_from_id(c.id), c.type) << std::hex << c.id;
}

// The scan finds the first address where a known PHY answers, whatever
// the scheme of the PHY kind.
TEST_F(PhyTest, DeterminePhyAddressScansTheEightAddresses) {
  struct Case {
    PhyConfig config;
    u32 addr;
  } cases[] = {
      {PhyConfig::M88(0x01410C20, 0), 0},
      {PhyConfig::Tarn(AMBR_PHY_ID_TARN, 3), 3},
      {PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYB, true), 1},
      {PhyConfig::Orla(AMBR_PHY_ID_ORLA_C, 7), 7},
  };
  Start(PhyConfig::M88(0, 31));
  hw()->phy.ops.read_reg = ambr_read_phy_reg_mdic;
  for (const Case& c : cases) {
    sim::ambri::PhyBusModel bus;
    bus.AddPhy(c.config);
    if (c.addr > 0) bus.SetFloating(c.addr - 1, true);  // all ones below it: no PHY
    model().AttachPhy(&bus);
    hw()->phy.addr = 0;
    EXPECT_EQ(ambr_determine_phy_address(hw()), AMBR_SUCCESS);
    EXPECT_EQ(hw()->phy.addr, c.addr);
    EXPECT_EQ(hw()->phy.id, c.config.id & ~AMBR_PHY_REVISION_MASK);
    model().AttachPhy(&bus_);
  }
}

TEST_F(PhyTest, DeterminePhyAddressWithoutAKnownPhy) {
  Start(PhyConfig::M88(0x12345670, 2));  // an identifier of no known kind
  hw()->phy.ops.read_reg = ambr_read_phy_reg_mdic;
  const u64 start = NowNs();
  EXPECT_EQ(ambr_determine_phy_address(hw()), AMBR_ERR_PHY_TYPE);
  EXPECT_GE(NowNs() - start, 80'000'000u);  // 80 tries 1 ms apart
}

}  // namespace
}  // namespace ambri_phy_access_test
