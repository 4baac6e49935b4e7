// The bit-banged I2C engine against the model's module bus on both bit
// layouts (the I2C control register 0x28 of DovraA to DovraC, 0x15F5C with
// its output-enable and bit-bang bits from DovraD on): byte and combined
// access, retries, clock stretching, a cage that never acknowledges and a
// stuck data line.
#include "dovra_fixture.h"

namespace dovra_i2c_test {
namespace {

using dovratest::DovraTest;

struct Layout {
  const char* name;
  u16 device_id;
  u32 read_attempts;
};
void PrintTo(const Layout& l, std::ostream* os) {
  *os << l.name;
}

class DovraI2cTest : public DovraTest, public ::testing::WithParamInterface<Layout> {
 protected:
  void SetUp() override {
    DovraTest::SetUp();
    StartMachine(GetParam().device_id);
    InstallGeneric();
    port().SeatModule(sim::dovra::ModuleImage::Sr());
    hw()->phy.sfp_type = dovra_sfp_type_srlr_core0;
    hw()->phy.phy_semaphore_mask = DOVRA_GSSR_PHY0_SM;
  }
  sim::I2cBus& bus() { return port().i2c(); }
  // The clock rises the writes of the I2C control register make, and how
  // many of them find the master's data line released.
  std::pair<u32, u32> ClockRises(const std::vector<sim::AccessRecord>& trace) {
    const sim::dovra::Row& r = model().row();
    const auto released = [&r](u64 v, u32 out, u32 oe_n) {
      if (r.i2c_bb_en == 0) return (v & out) != 0;
      return !(v & r.i2c_bb_en) || (v & oe_n) || (v & out);
    };
    bool scl = true;
    u32 rises = 0, with_data = 0;
    for (const sim::AccessRecord& a : trace) {
      if (a.kind != sim::AccessKind::kMmioWrite || a.offset != r.i2cctl) continue;
      const bool clock = released(a.value, r.i2c_clk_out, r.i2c_clk_oe_n);
      if (clock && !scl) {
        rises++;
        if (released(a.value, r.i2c_data_out, r.i2c_data_oe_n)) with_data++;
      }
      scl = clock;
    }
    return {rises, with_data};
  }
};

TEST_P(DovraI2cTest, BytesOfBothModulePages) {
  sim::I2cBus::Device& a0 = port().module_page(0xA0);
  sim::I2cBus::Device& a2 = port().module_page(0xA2);
  a0.bytes[3] = 0x10;
  a2.bytes[96] = 0x5A;
  u8 value = 0;
  const u32 reads = a0.byte_reads;
  ASSERT_EQ(dovra_read_i2c_eeprom(hw(), 3, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0x10);
  EXPECT_EQ(a0.byte_reads - reads, 1u) << "the one byte is not acknowledged";
  ASSERT_EQ(dovra_read_i2c_sff8472_generic(hw(), 96, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  ASSERT_EQ(dovra_write_i2c_byte(hw(), 120, 0xA2, 0xC3), DOVRA_SUCCESS);
  EXPECT_EQ(a2.bytes[120], 0xC3);
  ASSERT_EQ(dovra_write_i2c_eeprom(hw(), 127, 0x44), DOVRA_SUCCESS);
  EXPECT_EQ(a0.bytes[127], 0x44);
  ASSERT_EQ(dovra_read_i2c_byte_unlocked(hw(), 120, 0xA2, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0xC3);
  ASSERT_EQ(dovra_write_i2c_byte_unlocked(hw(), 121, 0xA2, 0x3C), DOVRA_SUCCESS);
  EXPECT_EQ(a2.bytes[121], 0x3C);
  EXPECT_EQ(model().sw_fw_sync(), 0u) << "the PHY semaphore given back";
  // The stop leaves bit-bang mode with both pins released where the
  // register has those bits.
  const sim::dovra::Row& row = model().row();
  const u32 i2cctl = static_cast<u32>(regs().Peek(row.i2cctl));
  if (row.i2c_bb_en != 0) {
    EXPECT_EQ(i2cctl & (row.i2c_bb_en | row.i2c_data_oe_n | row.i2c_clk_oe_n),
              row.i2c_data_oe_n | row.i2c_clk_oe_n);
  } else {
    EXPECT_EQ(i2cctl & (row.i2c_clk_out | row.i2c_data_out), row.i2c_clk_out | row.i2c_data_out)
        << "the stop leaves both lines high";
  }
}

TEST_P(DovraI2cTest, AnEmptyCageIsTriedAndGivenUp) {
  port().RemoveModule();
  u8 value = 0xFF;
  u32 starts = bus().starts();
  // Each attempt: the start, then the two of its bus clear.
  EXPECT_EQ(dovra_read_i2c_byte(hw(), 3, 0xA0, &value), DOVRA_ERR_I2C);
  EXPECT_EQ(bus().starts() - starts, 3 * GetParam().read_attempts);
  EXPECT_EQ(value, 0);
  // The presence probe of byte 0 while no module is known tries 10 times.
  hw()->phy.sfp_type = dovra_sfp_type_not_present;
  starts = bus().starts();
  EXPECT_EQ(dovra_read_i2c_byte(hw(), 0, 0xA0, &value), DOVRA_ERR_I2C);
  EXPECT_EQ(bus().starts() - starts, 3 * 10u);
  // Byte 0 of a module already known is an ordinary read.
  hw()->phy.sfp_type = dovra_sfp_type_srlr_core0;
  starts = bus().starts();
  EXPECT_EQ(dovra_read_i2c_byte(hw(), 0, 0xA0, &value), DOVRA_ERR_I2C);
  EXPECT_EQ(bus().starts() - starts, 3 * GetParam().read_attempts);
  // A write is tried once.
  starts = bus().starts();
  EXPECT_EQ(dovra_write_i2c_byte(hw(), 3, 0xA0, 1), DOVRA_ERR_I2C);
  EXPECT_EQ(bus().starts() - starts, 3u);
  EXPECT_EQ(model().sw_fw_sync(), 0u);
}

s32 g_semaphore_calls = 0;
s32 SecondRefused(struct dovra_hw* hw, u32 mask) {
  if (++g_semaphore_calls == 2) return DOVRA_ERR_SWFW_SYNC;
  return dovra_acquire_swfw_sync(hw, mask);
}

TEST_P(DovraI2cTest, TheSemaphoreRefusedOnARetryEndsTheRead) {
  port().RemoveModule();
  hw()->mac.ops.acquire_swfw_sync = SecondRefused;
  g_semaphore_calls = 0;
  u8 value = 0;
  EXPECT_EQ(dovra_read_i2c_byte(hw(), 3, 0xA0, &value), DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(g_semaphore_calls, 2);
}

TEST_P(DovraI2cTest, ClockStretchingIsWaitedForOrOutwaited) {
  port().module_page(0xA0).bytes[40] = 0x99;
  u8 value = 0;
  bus().SetStretchNs(200'000);
  ASSERT_EQ(dovra_read_i2c_eeprom(hw(), 40, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0x99);
  // Held low past the 500 polls: the engine goes on without an error.
  bus().SetStretchNs(2'000'000);
  const u64 start = NowNs();
  ASSERT_EQ(dovra_read_i2c_eeprom(hw(), 40, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0x99);
  EXPECT_GE(NowNs() - start, 3u * 500 * 1000) << "500 polls after each acknowledge";
}

TEST_P(DovraI2cTest, AStuckDataLineIsFreedByTheBusClear) {
  port().module_page(0xA0).bytes[7] = 0x42;
  bus().StickDataLow();
  // A data line that does not rise is an error of the bit sent.
  u32 i2cctl = static_cast<u32>(regs().Peek(model().row().i2cctl));
  EXPECT_EQ(dovra_set_i2c_data(hw(), &i2cctl, true), DOVRA_ERR_I2C);
  EXPECT_EQ(dovra_clock_out_i2c_bit(hw(), true), DOVRA_ERR_I2C);
  EXPECT_TRUE(bus().data_stuck());
  // The bus clear clocks nine times with the master's data line released.
  function(0).SetTracing(true);
  dovra_i2c_bus_clear(hw());
  const auto [rises, with_data] = ClockRises(function(0).TakeTrace());
  EXPECT_GE(with_data, 9u) << rises;
  EXPECT_FALSE(bus().data_stuck());
  bus().StickDataLow();
  u8 value = 0;
  ASSERT_EQ(dovra_read_i2c_eeprom(hw(), 7, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0x42);
  EXPECT_FALSE(bus().data_stuck());
}

INSTANTIATE_TEST_SUITE_P(Layouts, DovraI2cTest,
                         ::testing::Values(Layout{"Register28", nalids::dovra::kBFiber[0], 10},
                                           Layout{"Register15F5C", nalids::dovra::kESfp, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The combined access of the DovraE link device, on its bit layout (the
// older one has no output enable to release the data line after the
// master's acknowledge).
class DovraI2cCombinedTest : public DovraTest {};

TEST_F(DovraI2cCombinedTest, CombinedAccessWithItsChecksum) {
  // The bare combined device, without the board's retimer behind it.
  StartMachine(nlohmann::json{{"device_id", nalids::dovra::kESfp}, {"retimer", false}});
  InstallGeneric();
  sim::I2cBus& bus = port().i2c();
  sim::I2cBus::Device& link = bus.AddCombinedDevice(0xBE);
  ASSERT_EQ(dovra_write_i2c_combined_generic_int(hw(), 0xBE, 0x1234, 0xABCD, true), DOVRA_SUCCESS);
  EXPECT_EQ(link.words[0x1234], 0xABCD);
  link.words[0x0042] = 0x1357;
  u16 value = 0;
  ASSERT_EQ(dovra_read_i2c_combined_generic_int(hw(), 0xBE, 0x0042, &value, false), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0x1357);
  // A device that is not there: three read attempts, one write.
  link.present = false;
  u32 starts = bus.starts();
  EXPECT_EQ(dovra_read_i2c_combined_generic_int(hw(), 0xBE, 0x0042, &value, true), DOVRA_ERR_I2C);
  EXPECT_EQ(bus.starts() - starts, 3u * 3);
  starts = bus.starts();
  EXPECT_EQ(dovra_write_i2c_combined_generic_int(hw(), 0xBE, 0x0042, 1, true), DOVRA_ERR_I2C);
  EXPECT_EQ(bus.starts() - starts, 3u);
}

TEST(DovraI2c, OnesComplementSum) {
  EXPECT_EQ(dovra_i2c_ones_comp_add(0xFF, 0x01), 0x01);
  EXPECT_EQ(dovra_i2c_ones_comp_add(0x80, 0x7F), 0xFF);
  EXPECT_EQ(dovra_i2c_ones_comp_add(0x25, 0x34), 0x59);
  EXPECT_EQ(static_cast<u8>(~dovra_i2c_ones_comp_add(0x25, 0x34)), 0xA6);
}

}  // namespace
}  // namespace dovra_i2c_test
