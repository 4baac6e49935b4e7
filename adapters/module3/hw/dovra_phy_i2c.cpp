// The I2C bus of the pluggable module, driven bit by bit through the I2C
// control register (its offset and bit masks from the register-offset
// table): start and stop conditions, bits and bytes with the slave's clock
// stretching, acknowledges, recovery of a hung bus, byte reads and writes
// with retries under the port's PHY semaphore, and the combined 16-bit
// register access with its checksum byte.
#include <initializer_list>

#include "dovra_phy.h"
#include "nalos.h"

namespace {

constexpr u32 kStartSetupUs = 5, kStartHoldUs = 4, kClockLowUs = 5, kClockHighUs = 4;
constexpr u32 kStopSetupUs = 4, kBusFreeUs = 5, kDataSettleUs = 3, kRiseFallUs = 1;
constexpr u32 kClockStretchPolls = 500;
constexpr u32 kAckPolls = 10;

struct Lines {
  u32 reg, clk_in, clk_out, data_in, data_out, data_oe_n, bb_en, clk_oe_n;
};

Lines LinesOf(struct dovra_hw* hw) {
  return {dovra_mval(hw, DOVRA_MV_I2CCTL),       dovra_mval(hw, DOVRA_MV_I2C_CLK_IN),
          dovra_mval(hw, DOVRA_MV_I2C_CLK_OUT),  dovra_mval(hw, DOVRA_MV_I2C_DATA_IN),
          dovra_mval(hw, DOVRA_MV_I2C_DATA_OUT), dovra_mval(hw, DOVRA_MV_I2C_DATA_OE_N_EN),
          dovra_mval(hw, DOVRA_MV_I2C_BB_EN),    dovra_mval(hw, DOVRA_MV_I2C_CLK_OE_N_EN)};
}

u32 Read(struct dovra_hw* hw) {
  return dovra_read_reg(hw, LinesOf(hw).reg);
}

void Write(struct dovra_hw* hw, u32 value) {
  dovra_write_reg(hw, LinesOf(hw).reg, value);
  dovra_write_flush(hw);
}

bool SemaphoreTaken(struct dovra_hw* hw, bool lock) {
  return !lock || hw->mac.ops.acquire_swfw_sync(hw, hw->phy.phy_semaphore_mask) == DOVRA_SUCCESS;
}

void SemaphoreGiven(struct dovra_hw* hw, bool lock) {
  if (lock) hw->mac.ops.release_swfw_sync(hw, hw->phy.phy_semaphore_mask);
}

}  // namespace

void dovra_raise_i2c_clk(struct dovra_hw* hw, u32* i2cctl) {
  const Lines l = LinesOf(hw);
  if (l.clk_oe_n) {
    *i2cctl |= l.clk_oe_n;
    Write(hw, *i2cctl);
  }
  // A slave may hold the clock low; it is not reported when it never rises.
  for (u32 i = 0; i < kClockStretchPolls; i++) {
    *i2cctl |= l.clk_out;
    Write(hw, *i2cctl);
    NalDelayMicroseconds(kRiseFallUs);
    if (Read(hw) & l.clk_in) break;
  }
}

void dovra_lower_i2c_clk(struct dovra_hw* hw, u32* i2cctl) {
  const Lines l = LinesOf(hw);
  *i2cctl &= ~(l.clk_out | l.clk_oe_n);
  Write(hw, *i2cctl);
  NalDelayMicroseconds(kRiseFallUs);
}

s32 dovra_set_i2c_data(struct dovra_hw* hw, u32* i2cctl, bool data) {
  const Lines l = LinesOf(hw);
  if (data) {
    *i2cctl |= l.data_out;
  } else {
    *i2cctl &= ~l.data_out;
  }
  *i2cctl &= ~l.data_oe_n;
  Write(hw, *i2cctl);
  NalDelayMicroseconds(kDataSettleUs);
  if (!data) return DOVRA_SUCCESS;
  if (l.data_oe_n) {
    *i2cctl |= l.data_oe_n;
    Write(hw, *i2cctl);
  }
  // A released line must read high.
  *i2cctl = Read(hw);
  if (dovra_get_i2c_data(hw, i2cctl) != data) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Error - I2C data was not set to %X.\n\n", __func__,
                  data ? 1u : 0u);
    return DOVRA_ERR_I2C;
  }
  return DOVRA_SUCCESS;
}

bool dovra_get_i2c_data(struct dovra_hw* hw, u32* i2cctl) {
  const Lines l = LinesOf(hw);
  if (l.data_oe_n) {
    *i2cctl |= l.data_oe_n;
    Write(hw, *i2cctl);
    NalDelayMicroseconds(kRiseFallUs);
  }
  return (*i2cctl & l.data_in) != 0;
}

void dovra_i2c_start(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 i2cctl = Read(hw) | LinesOf(hw).bb_en;
  (void)dovra_set_i2c_data(hw, &i2cctl, true);
  dovra_raise_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kStartSetupUs);
  (void)dovra_set_i2c_data(hw, &i2cctl, false);
  NalDelayMicroseconds(kStartHoldUs);
  dovra_lower_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClockLowUs);
}

void dovra_i2c_stop(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const Lines l = LinesOf(hw);
  u32 i2cctl = Read(hw);
  (void)dovra_set_i2c_data(hw, &i2cctl, false);
  dovra_raise_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kStopSetupUs);
  (void)dovra_set_i2c_data(hw, &i2cctl, true);
  NalDelayMicroseconds(kBusFreeUs);
  // Leave bit-bang mode with both pins released.
  if (l.bb_en || l.data_oe_n || l.clk_oe_n) {
    i2cctl &= ~l.bb_en;
    i2cctl |= l.data_oe_n | l.clk_oe_n;
    Write(hw, i2cctl);
  }
}

s32 dovra_clock_out_i2c_bit(struct dovra_hw* hw, bool data) {
  u32 i2cctl = Read(hw);
  if (dovra_set_i2c_data(hw, &i2cctl, data) != DOVRA_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: I2C data was not set to %X\n\n", __func__,
                  data ? 1u : 0u);
    return DOVRA_ERR_I2C;
  }
  dovra_raise_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClockHighUs);
  dovra_lower_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClockLowUs);
  return DOVRA_SUCCESS;
}

s32 dovra_clock_in_i2c_bit(struct dovra_hw* hw, bool* data) {
  const Lines l = LinesOf(hw);
  u32 i2cctl = Read(hw);
  if (l.data_oe_n) {
    i2cctl |= l.data_out | l.data_oe_n;
    Write(hw, i2cctl);
  }
  dovra_raise_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClockHighUs);
  i2cctl = Read(hw);
  *data = dovra_get_i2c_data(hw, &i2cctl);
  dovra_lower_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClockLowUs);
  return DOVRA_SUCCESS;
}

// A byte out and the slave's acknowledge.
s32 dovra_clock_out_i2c_byte_ack(struct dovra_hw* hw, u8 data) {
  const s32 status = dovra_clock_out_i2c_byte(hw, data);
  return status != DOVRA_SUCCESS ? status : dovra_get_i2c_ack(hw);
}

// A byte in, acknowledged.
s32 dovra_clock_in_i2c_byte_ack(struct dovra_hw* hw, u8* data) {
  (void)dovra_clock_in_i2c_byte(hw, data);
  return dovra_clock_out_i2c_bit(hw, false);
}

s32 dovra_clock_out_i2c_byte(struct dovra_hw* hw, u8 data) {
  s32 status = DOVRA_SUCCESS;
  for (int i = 7; i >= 0; i--) {
    status = dovra_clock_out_i2c_bit(hw, (data >> i) & 1);
    if (status != DOVRA_SUCCESS) break;
  }
  // Release the data line for the acknowledge.
  const Lines l = LinesOf(hw);
  u32 i2cctl = Read(hw);
  i2cctl |= l.data_out | l.data_oe_n;
  Write(hw, i2cctl);
  return status;
}

s32 dovra_clock_in_i2c_byte(struct dovra_hw* hw, u8* data) {
  *data = 0;
  for (int i = 7; i >= 0; i--) {
    bool bit = false;
    (void)dovra_clock_in_i2c_bit(hw, &bit);
    *data = static_cast<u8>(*data | (bit ? 1u : 0u) << i);
  }
  return DOVRA_SUCCESS;
}

s32 dovra_get_i2c_ack(struct dovra_hw* hw) {
  const Lines l = LinesOf(hw);
  u32 i2cctl = Read(hw);
  if (l.data_oe_n) {
    i2cctl |= l.data_out | l.data_oe_n;
    Write(hw, i2cctl);
  }
  dovra_raise_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClockHighUs);
  bool ack = true;  // the line high: no acknowledge
  for (u32 i = 0; i < kAckPolls; i++) {
    i2cctl = Read(hw);
    ack = dovra_get_i2c_data(hw, &i2cctl);
    NalDelayMicroseconds(1);
    if (!ack) break;
  }
  s32 status = DOVRA_SUCCESS;
  if (ack) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: I2C ack was not received.\n", __func__);
    status = DOVRA_ERR_I2C;
  }
  dovra_lower_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClockLowUs);
  return status;
}

void dovra_i2c_bus_clear(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  dovra_i2c_start(hw);
  u32 i2cctl = Read(hw);
  (void)dovra_set_i2c_data(hw, &i2cctl, true);
  // Nine clocks free a slave that holds the data line in the middle of a byte.
  for (u32 i = 0; i < 9; i++) {
    dovra_raise_i2c_clk(hw, &i2cctl);
    NalDelayMicroseconds(kClockHighUs);
    dovra_lower_i2c_clk(hw, &i2cctl);
    NalDelayMicroseconds(kClockLowUs);
  }
  dovra_i2c_start(hw);
  dovra_i2c_stop(hw);
}

bool dovra_is_sfp_probe(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr) {
  return byte_offset == 0 && dev_addr == DOVRA_I2C_EEPROM_DEV_ADDR &&
         hw->phy.sfp_type == dovra_sfp_type_not_present;
}

u8 dovra_i2c_ones_comp_add(u8 a, u8 b) {
  const u16 sum = static_cast<u16>(a + b);
  return static_cast<u8>((sum + (sum >> 8)) & 0xFF);
}

s32 dovra_read_i2c_byte_generic_int(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8* data,
                                    bool lock) {
  NAL_DEBUGFUNC();
  *data = 0;
  u32 max_retry = hw->mac.type >= dovra_mac_DovraD ? 3 : 10;
  if (dovra_is_sfp_probe(hw, byte_offset, dev_addr)) max_retry = 10;
  for (u32 retry = 0;;) {
    if (!SemaphoreTaken(hw, lock)) return DOVRA_ERR_SWFW_SYNC;
    dovra_i2c_start(hw);
    s32 status = dovra_clock_out_i2c_byte_ack(hw, dev_addr);
    if (status == DOVRA_SUCCESS) status = dovra_clock_out_i2c_byte_ack(hw, byte_offset);
    if (status == DOVRA_SUCCESS) {
      dovra_i2c_start(hw);
      status = dovra_clock_out_i2c_byte_ack(hw, dev_addr | DOVRA_I2C_EEPROM_READ_MASK);
    }
    if (status == DOVRA_SUCCESS) {
      (void)dovra_clock_in_i2c_byte(hw, data);
      status = dovra_clock_out_i2c_bit(hw, true);  // no acknowledge: the last byte
    }
    if (status == DOVRA_SUCCESS) {
      dovra_i2c_stop(hw);
      SemaphoreGiven(hw, lock);
      return DOVRA_SUCCESS;
    }
    dovra_i2c_bus_clear(hw);
    if (lock) {
      SemaphoreGiven(hw, lock);
      NalDelayMilliseconds(100);
    }
    if (++retry < max_retry) {
      NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: I2C byte read error - Retrying.\n", __func__);
      continue;
    }
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: I2C byte read error.\n", __func__);
    return status;
  }
}

s32 dovra_write_i2c_byte_generic_int(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8 data,
                                     bool lock) {
  NAL_DEBUGFUNC();
  if (!SemaphoreTaken(hw, lock)) return DOVRA_ERR_SWFW_SYNC;
  dovra_i2c_start(hw);
  s32 status = dovra_clock_out_i2c_byte_ack(hw, dev_addr);
  if (status == DOVRA_SUCCESS) status = dovra_clock_out_i2c_byte_ack(hw, byte_offset);
  if (status == DOVRA_SUCCESS) status = dovra_clock_out_i2c_byte_ack(hw, data);
  if (status == DOVRA_SUCCESS) {
    dovra_i2c_stop(hw);
    SemaphoreGiven(hw, lock);
    return DOVRA_SUCCESS;
  }
  dovra_i2c_bus_clear(hw);
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: I2C byte write error.\n", __func__);
  SemaphoreGiven(hw, lock);
  return status;
}

s32 dovra_read_i2c_byte_generic(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8* data) {
  return dovra_read_i2c_byte_generic_int(hw, byte_offset, dev_addr, data, true);
}

s32 dovra_write_i2c_byte_generic(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8 data) {
  return dovra_write_i2c_byte_generic_int(hw, byte_offset, dev_addr, data, true);
}

s32 dovra_read_i2c_byte_generic_unlocked(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr,
                                         u8* data) {
  return dovra_read_i2c_byte_generic_int(hw, byte_offset, dev_addr, data, false);
}

s32 dovra_write_i2c_byte_generic_unlocked(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr,
                                          u8 data) {
  return dovra_write_i2c_byte_generic_int(hw, byte_offset, dev_addr, data, false);
}

s32 dovra_read_i2c_eeprom_generic(struct dovra_hw* hw, u8 byte_offset, u8* eeprom_data) {
  NAL_DEBUGFUNC();
  return hw->phy.ops.read_i2c_byte(hw, byte_offset, DOVRA_I2C_EEPROM_DEV_ADDR, eeprom_data);
}

s32 dovra_write_i2c_eeprom_generic(struct dovra_hw* hw, u8 byte_offset, u8 eeprom_data) {
  NAL_DEBUGFUNC();
  return hw->phy.ops.write_i2c_byte(hw, byte_offset, DOVRA_I2C_EEPROM_DEV_ADDR, eeprom_data);
}

s32 dovra_read_i2c_sff8472_generic(struct dovra_hw* hw, u8 byte_offset, u8* sff8472_data) {
  NAL_DEBUGFUNC();
  return hw->phy.ops.read_i2c_byte(hw, byte_offset, DOVRA_I2C_EEPROM_DEV_ADDR2, sff8472_data);
}

s32 dovra_read_i2c_combined_generic_int(struct dovra_hw* hw, u8 addr, u16 reg, u16* val,
                                        bool lock) {
  NAL_DEBUGFUNC();
  constexpr u32 kMaxRetry = 3;
  // The register address travels as two bytes; bit 0 of the first marks a
  // read. A checksum byte follows.
  const u8 reg_high = static_cast<u8>(((reg >> 7) & 0xFE) | 1);
  const u8 reg_low = static_cast<u8>(reg & 0xFF);
  const u8 csum = static_cast<u8>(~dovra_i2c_ones_comp_add(reg_high, reg_low));
  for (u32 retry = 0;;) {
    if (!SemaphoreTaken(hw, lock)) return DOVRA_ERR_SWFW_SYNC;
    dovra_i2c_start(hw);
    s32 status = dovra_clock_out_i2c_byte_ack(hw, addr);
    if (status == DOVRA_SUCCESS) status = dovra_clock_out_i2c_byte_ack(hw, reg_high);
    if (status == DOVRA_SUCCESS) status = dovra_clock_out_i2c_byte_ack(hw, reg_low);
    if (status == DOVRA_SUCCESS) status = dovra_clock_out_i2c_byte_ack(hw, csum);
    u8 high_bits = 0, low_bits = 0, csum_byte = 0;
    if (status == DOVRA_SUCCESS) {
      dovra_i2c_start(hw);
      status = dovra_clock_out_i2c_byte_ack(hw, addr | 1);
    }
    if (status == DOVRA_SUCCESS) status = dovra_clock_in_i2c_byte_ack(hw, &high_bits);
    if (status == DOVRA_SUCCESS) status = dovra_clock_in_i2c_byte_ack(hw, &low_bits);
    if (status == DOVRA_SUCCESS) {
      (void)dovra_clock_in_i2c_byte(hw, &csum_byte);
      status = dovra_clock_out_i2c_bit(hw, false);
    }
    if (status == DOVRA_SUCCESS) {
      dovra_i2c_stop(hw);
      SemaphoreGiven(hw, lock);
      *val = static_cast<u16>(high_bits << 8 | low_bits);
      return DOVRA_SUCCESS;
    }
    dovra_i2c_bus_clear(hw);
    SemaphoreGiven(hw, lock);
    if (++retry < kMaxRetry) {
      NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: I2C byte read combined error - Retrying.\n",
                    __func__);
      continue;
    }
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: I2C byte read combined error.\n", __func__);
    return DOVRA_ERR_I2C;
  }
}

s32 dovra_write_i2c_combined_generic_int(struct dovra_hw* hw, u8 addr, u16 reg, u16 val,
                                         bool lock) {
  NAL_DEBUGFUNC();
  const u8 reg_high = static_cast<u8>((reg >> 7) & 0xFE);
  const u8 reg_low = static_cast<u8>(reg & 0xFF);
  u8 csum = dovra_i2c_ones_comp_add(reg_high, reg_low);
  csum = dovra_i2c_ones_comp_add(csum, static_cast<u8>(val >> 8));
  csum = static_cast<u8>(~dovra_i2c_ones_comp_add(csum, static_cast<u8>(val & 0xFF)));
  if (!SemaphoreTaken(hw, lock)) return DOVRA_ERR_SWFW_SYNC;
  dovra_i2c_start(hw);
  s32 status = DOVRA_SUCCESS;
  for (u8 byte :
       {addr, reg_high, reg_low, static_cast<u8>(val >> 8), static_cast<u8>(val & 0xFF), csum}) {
    status = dovra_clock_out_i2c_byte_ack(hw, byte);
    if (status != DOVRA_SUCCESS) break;
  }
  if (status == DOVRA_SUCCESS) {
    dovra_i2c_stop(hw);
    SemaphoreGiven(hw, lock);
    return DOVRA_SUCCESS;
  }
  dovra_i2c_bus_clear(hw);
  SemaphoreGiven(hw, lock);
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: I2C byte write combined error.\n", __func__);
  return DOVRA_ERR_I2C;
}
