// The software I2C master on two MAC pins and the external thermal sensor
// of the board behind it.
#include "ambr_models.h"

namespace {

constexpr u32 kClkRiseUs = 1;
constexpr u32 kClkFallUs = 1;
constexpr u32 kDataSettleUs = 3;
constexpr u32 kClkHighUs = 4;
constexpr u32 kClkLowUs = 5;
constexpr u32 kStartSetupUs = 5;
constexpr u32 kStartHoldUs = 4;
constexpr u32 kStopSetupUs = 4;
constexpr u32 kBusFreeUs = 5;
constexpr u32 kAckClockPolls = 10;
constexpr u32 kReadAttempts = 9;
constexpr u32 kRetryDelayMs = 100;

constexpr u8 kTempRegister[4] = {0x00, 0x01, 0x23, 0x2A};
constexpr u8 kLimitRegister[4] = {0x20, 0x19, 0x1A, 0x30};

void WriteParams(struct ambr_hw* hw, u32 value) {
  ambr_write_reg(hw, AMBR_I2C_PARAMS, value);
  ambr_write_flush(hw);
}

bool ThermalSupported(const struct ambr_hw* hw) {
  return hw->mac.type == ambr_AmbriAB && hw->bus.func == 0;
}

// The sensor configuration block: false without one.
s32 SensorBlock(struct ambr_hw* hw, u16* pointer, u16* config, bool* present) {
  *present = false;
  s32 status = ambr_read_nvm(hw, AMBR_NVM_THERMAL_CONFIG_PTR, 1, pointer);
  if (status != AMBR_SUCCESS) return status;
  if (*pointer == 0 || *pointer == 0xFFFF) return AMBR_SUCCESS;
  status = ambr_read_nvm(hw, *pointer, 1, config);
  if (status != AMBR_SUCCESS) return status;
  *present = true;
  return AMBR_SUCCESS;
}

u32 SensorKind(u16 config) {
  return (config >> 3) & 0x7;
}

u32 SensorCount(u16 config) {
  return config & 0x7;
}

u32 SensorIndex(u16 word) {
  return (word >> 8) & 0x3;
}

u8 SensorLocation(u16 word) {
  return static_cast<u8>((word >> 10) & 0xF);
}

}  // namespace

s32 ambr_set_i2c_bb(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_write_reg(hw, AMBR_CTRL_EXT, ambr_read_reg(hw, AMBR_CTRL_EXT) | AMBR_CTRL_EXT_I2C_ENABLED);
  ambr_write_flush(hw);
  WriteParams(hw, ambr_read_reg(hw, AMBR_I2C_PARAMS) | AMBR_I2C_BITBANG | AMBR_I2C_DATA_RELEASE |
                      AMBR_I2C_CLOCK_RELEASE);
  return AMBR_SUCCESS;
}

// ---- Lines ----

void ambr_raise_i2c_clk(struct ambr_hw* hw, u32* i2cctl) {
  NAL_DEBUGFUNC();
  *i2cctl = (*i2cctl | AMBR_I2C_CLOCK_OUT) & ~AMBR_I2C_CLOCK_RELEASE;
  WriteParams(hw, *i2cctl);
  NalDelayMicroseconds(kClkRiseUs);
}

void ambr_lower_i2c_clk(struct ambr_hw* hw, u32* i2cctl) {
  NAL_DEBUGFUNC();
  *i2cctl &= ~(AMBR_I2C_CLOCK_OUT | AMBR_I2C_CLOCK_RELEASE);
  WriteParams(hw, *i2cctl);
  NalDelayMicroseconds(kClkFallUs);
}

s32 ambr_set_i2c_data(struct ambr_hw* hw, u32* i2cctl, bool data) {
  NAL_DEBUGFUNC();
  if (data) {
    *i2cctl |= AMBR_I2C_DATA_OUT;
  } else {
    *i2cctl &= ~AMBR_I2C_DATA_OUT;
  }
  *i2cctl = (*i2cctl & ~AMBR_I2C_DATA_RELEASE) | AMBR_I2C_CLOCK_RELEASE;
  WriteParams(hw, *i2cctl);
  NalDelayMicroseconds(kDataSettleUs);
  *i2cctl = ambr_read_reg(hw, AMBR_I2C_PARAMS);
  if (data != ambr_get_i2c_data(i2cctl)) {
    NAL_DEBUGOUT("%s: Error - I2C data was not set to %X.\n", data);
    return AMBR_ERR_I2C;
  }
  return AMBR_SUCCESS;
}

bool ambr_get_i2c_data(u32* i2cctl) {
  return (*i2cctl & AMBR_I2C_DATA_IN) != 0;
}

// ---- Conditions ----

void ambr_i2c_start(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 i2cctl = ambr_read_reg(hw, AMBR_I2C_PARAMS);
  (void)ambr_set_i2c_data(hw, &i2cctl, true);
  ambr_raise_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kStartSetupUs);
  (void)ambr_set_i2c_data(hw, &i2cctl, false);
  NalDelayMicroseconds(kStartHoldUs);
  ambr_lower_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClkLowUs);
}

void ambr_i2c_stop(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 i2cctl = ambr_read_reg(hw, AMBR_I2C_PARAMS);
  (void)ambr_set_i2c_data(hw, &i2cctl, false);
  ambr_raise_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kStopSetupUs);
  (void)ambr_set_i2c_data(hw, &i2cctl, true);
  NalDelayMicroseconds(kBusFreeUs);
}

// Nine clocks with data released free a device stuck in a transfer.
void ambr_i2c_bus_clear(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_i2c_start(hw);
  u32 i2cctl = ambr_read_reg(hw, AMBR_I2C_PARAMS);
  (void)ambr_set_i2c_data(hw, &i2cctl, true);
  for (u32 i = 0; i < 9; i++) {
    ambr_raise_i2c_clk(hw, &i2cctl);
    NalDelayMicroseconds(kClkHighUs);
    ambr_lower_i2c_clk(hw, &i2cctl);
    NalDelayMicroseconds(kClkLowUs);
  }
  ambr_i2c_start(hw);
  ambr_i2c_stop(hw);
}

// ---- Bits and bytes ----

s32 ambr_clock_out_i2c_bit(struct ambr_hw* hw, bool data) {
  NAL_DEBUGFUNC();
  u32 i2cctl = ambr_read_reg(hw, AMBR_I2C_PARAMS);
  if (ambr_set_i2c_data(hw, &i2cctl, data) != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: I2C data was not set to %X\n", data);
    return AMBR_ERR_I2C;
  }
  ambr_raise_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClkHighUs);
  ambr_lower_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClkLowUs);
  return AMBR_SUCCESS;
}

void ambr_clock_in_i2c_bit(struct ambr_hw* hw, u8* bit) {
  NAL_DEBUGFUNC();
  u32 i2cctl = ambr_read_reg(hw, AMBR_I2C_PARAMS);
  ambr_raise_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClkHighUs);
  i2cctl = ambr_read_reg(hw, AMBR_I2C_PARAMS);
  *bit = ambr_get_i2c_data(&i2cctl) ? 1 : 0;
  ambr_lower_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClkLowUs);
}

s32 ambr_clock_out_i2c_byte(struct ambr_hw* hw, u8 data) {
  NAL_DEBUGFUNC();
  s32 status = AMBR_SUCCESS;
  for (int i = 7; i >= 0 && status == AMBR_SUCCESS; i--) {
    status = ambr_clock_out_i2c_bit(hw, ((data >> i) & 1) != 0);
  }
  // Release the data line for the device's acknowledge.
  WriteParams(hw, ambr_read_reg(hw, AMBR_I2C_PARAMS) | AMBR_I2C_DATA_RELEASE);
  return status;
}

void ambr_clock_in_i2c_byte(struct ambr_hw* hw, u8* data) {
  NAL_DEBUGFUNC();
  *data = 0;
  for (int i = 7; i >= 0; i--) {
    u8 bit = 0;
    ambr_clock_in_i2c_bit(hw, &bit);
    *data = static_cast<u8>(*data | bit << i);
  }
}

s32 ambr_get_i2c_ack(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32 i2cctl = ambr_read_reg(hw, AMBR_I2C_PARAMS);
  ambr_raise_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClkHighUs);
  // The device may hold the clock low while it gets ready.
  bool clock_high = false;
  for (u32 i = 0; i < kAckClockPolls; i++) {
    NalDelayMicroseconds(1);
    i2cctl = ambr_read_reg(hw, AMBR_I2C_PARAMS);
    if (i2cctl & AMBR_I2C_CLOCK_IN) {
      clock_high = true;
      break;
    }
  }
  if (!clock_high) return AMBR_ERR_I2C;

  s32 status = AMBR_SUCCESS;
  if (ambr_get_i2c_data(&i2cctl)) {
    NAL_DEBUGOUT("%s: I2C ack was not received.\n");
    status = AMBR_ERR_I2C;
  }
  ambr_lower_i2c_clk(hw, &i2cctl);
  NalDelayMicroseconds(kClkLowUs);
  return status;
}

// ---- Byte transfers ----

s32 ambr_read_i2c_byte_generic(struct ambr_hw* hw, u8 byte_offset, u8 dev_addr, u8* data) {
  NAL_DEBUGFUNC();
  s32 status = AMBR_SUCCESS;
  for (u32 attempt = 1;; attempt++) {
    if (hw->mac.ops.acquire_swfw_sync(hw, AMBR_SWFW_I2C_MASK) != AMBR_SUCCESS) {
      return AMBR_I2C_NO_SEMAPHORE;
    }
    ambr_i2c_start(hw);
    status = ambr_clock_out_i2c_byte(hw, dev_addr);
    if (status == AMBR_SUCCESS) status = ambr_get_i2c_ack(hw);
    if (status == AMBR_SUCCESS) status = ambr_clock_out_i2c_byte(hw, byte_offset);
    if (status == AMBR_SUCCESS) status = ambr_get_i2c_ack(hw);
    if (status == AMBR_SUCCESS) {
      ambr_i2c_start(hw);
      status = ambr_clock_out_i2c_byte(hw, static_cast<u8>(dev_addr | 0x1));
    }
    if (status == AMBR_SUCCESS) status = ambr_get_i2c_ack(hw);
    if (status == AMBR_SUCCESS) {
      ambr_clock_in_i2c_byte(hw, data);
      status = ambr_clock_out_i2c_bit(hw, true);  // no acknowledge: the last byte
    }
    if (status == AMBR_SUCCESS) {
      ambr_i2c_stop(hw);
      hw->mac.ops.release_swfw_sync(hw, AMBR_SWFW_I2C_MASK);
      return AMBR_SUCCESS;
    }

    hw->mac.ops.release_swfw_sync(hw, AMBR_SWFW_I2C_MASK);
    NalDelayMilliseconds(kRetryDelayMs);
    ambr_i2c_bus_clear(hw);
    if (attempt == kReadAttempts) break;
    NAL_DEBUGOUT("%s: I2C byte read error - Retrying.\n");
  }
  NAL_DEBUGOUT("%s: I2C byte read error.\n");
  return status;
}

s32 ambr_write_i2c_byte_generic(struct ambr_hw* hw, u8 byte_offset, u8 dev_addr, u8 data) {
  NAL_DEBUGFUNC();
  if (hw->mac.ops.acquire_swfw_sync(hw, AMBR_SWFW_I2C_MASK) != AMBR_SUCCESS) {
    return AMBR_I2C_NO_SEMAPHORE;
  }
  ambr_i2c_start(hw);
  s32 status = ambr_clock_out_i2c_byte(hw, dev_addr);
  if (status == AMBR_SUCCESS) status = ambr_get_i2c_ack(hw);
  if (status == AMBR_SUCCESS) status = ambr_clock_out_i2c_byte(hw, byte_offset);
  if (status == AMBR_SUCCESS) status = ambr_get_i2c_ack(hw);
  if (status == AMBR_SUCCESS) status = ambr_clock_out_i2c_byte(hw, data);
  if (status == AMBR_SUCCESS) status = ambr_get_i2c_ack(hw);
  if (status == AMBR_SUCCESS) {
    ambr_i2c_stop(hw);
  } else {
    ambr_i2c_bus_clear(hw);
    NAL_DEBUGOUT("%s: I2C byte write error.\n");
  }
  hw->mac.ops.release_swfw_sync(hw, AMBR_SWFW_I2C_MASK);
  return status;
}

// ---- Thermal sensor ----

// Failed NVM and sensor reads are reported: a temperature that could not be
// read must not pass for a reading.
s32 ambr_get_thermal_sensor_data_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (!ThermalSupported(hw)) return AMBR_I2C_NOT_SUPPORTED;
  struct ambr_thermal_sensor* sensors = hw->mac.thermal_sensor_data;
  sensors[0].temp = static_cast<u8>(ambr_read_reg(hw, AMBR_THERMAL_TEMP) & 0xFF);

  u16 pointer = 0, config = 0;
  bool present = false;
  s32 status = SensorBlock(hw, &pointer, &config, &present);
  if (status != AMBR_SUCCESS || !present) return status;
  if (SensorKind(config) != 0) return AMBR_I2C_NOT_SUPPORTED;

  u32 count = SensorCount(config);
  if (count > AMBR_MAX_SENSORS) count = AMBR_MAX_SENSORS;
  for (u32 i = 1; i < count; i++) {
    u16 word = 0;
    status = ambr_read_nvm(hw, static_cast<u16>(pointer + i), 1, &word);
    if (status != AMBR_SUCCESS) return status;
    if (SensorLocation(word) == 0) continue;
    status = hw->phy.ops.read_i2c_byte(hw, kTempRegister[SensorIndex(word)],
                                       AMBR_THERMAL_SENSOR_ADDRESS, &sensors[i].temp);
    if (status != AMBR_SUCCESS) return status;
  }
  return AMBR_SUCCESS;
}

// A limit is only written from a block word that could be read, and a
// limit that could not be written is reported: the sensor would otherwise
// alarm at a threshold nobody set.
s32 ambr_init_thermal_sensor_thresh_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (!ThermalSupported(hw)) return AMBR_I2C_NOT_SUPPORTED;
  struct ambr_thermal_sensor* sensors = hw->mac.thermal_sensor_data;
  for (u32 i = 0; i < AMBR_MAX_SENSORS; i++) sensors[i] = {};
  sensors[0].location = 1;
  sensors[0].caution_thresh = static_cast<u8>(ambr_read_reg(hw, AMBR_THERMAL_CAUTION) & 0xFF);
  sensors[0].max_op_thresh = static_cast<u8>(ambr_read_reg(hw, AMBR_THERMAL_MAX_OP) & 0xFF);

  u16 pointer = 0, config = 0;
  bool present = false;
  s32 status = SensorBlock(hw, &pointer, &config, &present);
  if (status != AMBR_SUCCESS || !present) return status;
  if (SensorKind(config) != 0) return AMBR_I2C_NOT_SUPPORTED;

  const u8 delta = static_cast<u8>((config >> 6) & 0x1F);
  const u32 count = SensorCount(config);
  for (u32 i = 1; i <= count; i++) {
    u16 word = 0;
    status = ambr_read_nvm(hw, static_cast<u16>(pointer + i), 1, &word);
    if (status != AMBR_SUCCESS) return status;
    const u8 threshold = static_cast<u8>(word & 0xFF);
    status = hw->phy.ops.write_i2c_byte(hw, kLimitRegister[SensorIndex(word)],
                                        AMBR_THERMAL_SENSOR_ADDRESS, threshold);
    if (status != AMBR_SUCCESS) return status;
    if (i < AMBR_MAX_SENSORS && SensorLocation(word) != 0) {
      sensors[i].location = SensorLocation(word);
      sensors[i].caution_thresh = threshold;
      sensors[i].max_op_thresh = static_cast<u8>(threshold - delta);
    }
  }
  return AMBR_SUCCESS;
}
