// The external thermal sensor of the DovraB boards that carry one: an EMC
// sensor chip on the module I2C bus, described by the ETS block of the NVM.
#include "dovra_common.h"
#include "dovra_phy.h"

namespace {

constexpr u16 kEtsCfgPtr = 0x26;
constexpr u16 kEtsNumSensorsMask = 0x0007;
constexpr u16 kEtsTypeMask = 0x0038;
constexpr u16 kEtsTypeEmc = 0x0000;
constexpr u32 kEtsDeltaShift = 6;
constexpr u16 kEtsDeltaMask = 0x07C0;
constexpr u16 kEtsThresholdMask = 0x00FF;
constexpr u32 kEtsIndexShift = 8;
constexpr u16 kEtsIndexMask = 0x0300;
constexpr u32 kEtsLocationShift = 10;
constexpr u16 kEtsLocationMask = 0x3C00;
constexpr u8 kEmcAddress = 0xF8;
constexpr u8 kEmcTemp[4] = {0x00, 0x01, 0x23, 0x2A};
constexpr u8 kEmcLimit[4] = {0x20, 0x19, 0x1A, 0x30};

// Only the first port of DovraB carries the sensor.
bool Served(struct dovra_hw* hw) {
  return hw->mac.type == dovra_mac_DovraB &&
         !(dovra_read_reg(hw, DOVRA_STATUS) & DOVRA_STATUS_LAN_ID_1);
}

// The ETS configuration word: DOVRA_NOT_IMPLEMENTED when the board has no
// EMC sensor; a failed read is its status, not a missing sensor.
s32 EtsConfig(struct dovra_hw* hw, u16* pointer, u16* config) {
  s32 status = hw->eeprom.ops.read(hw, kEtsCfgPtr, pointer);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: eeprom read at offset %d failed\n", kEtsCfgPtr);
    return status;
  }
  if (*pointer == 0 || *pointer == 0xFFFF) return DOVRA_NOT_IMPLEMENTED;
  status = hw->eeprom.ops.read(hw, *pointer, config);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: eeprom read at offset %d failed\n", *pointer);
    return status;
  }
  if ((*config & kEtsTypeMask) != kEtsTypeEmc) return DOVRA_NOT_IMPLEMENTED;
  return DOVRA_SUCCESS;
}

}  // namespace

s32 dovra_init_thermal_sensor_thresh_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  struct dovra_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
  data = {};
  if (!Served(hw)) return DOVRA_NOT_IMPLEMENTED;
  u16 pointer = 0, config = 0;
  const s32 status = EtsConfig(hw, &pointer, &config);
  if (status != DOVRA_SUCCESS) return status;
  const u8 delta = static_cast<u8>((config & kEtsDeltaMask) >> kEtsDeltaShift);
  const u32 sensors = config & kEtsNumSensorsMask;
  for (u32 i = 0; i < sensors; i++) {
    const u16 offset = static_cast<u16>(pointer + 1 + i);
    u16 sensor = 0;
    if (hw->eeprom.ops.read(hw, offset, &sensor) != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: eeprom read at offset %d failed\n", offset);
      continue;
    }
    const u8 index = static_cast<u8>((sensor & kEtsIndexMask) >> kEtsIndexShift);
    const u8 location = static_cast<u8>((sensor & kEtsLocationMask) >> kEtsLocationShift);
    const u8 threshold = static_cast<u8>(sensor & kEtsThresholdMask);
    (void)hw->phy.ops.write_i2c_byte(hw, kEmcLimit[index], kEmcAddress, threshold);
    if (i < DOVRA_MAX_SENSORS && location != 0) {
      data.sensor[i].location = location;
      data.sensor[i].caution_thresh = threshold;
      // A delta above the threshold leaves no operating margin: 0, not a wrap.
      data.sensor[i].max_op_thresh = threshold > delta ? static_cast<u8>(threshold - delta) : 0;
    }
  }
  return DOVRA_SUCCESS;
}

s32 dovra_get_thermal_sensor_data_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (!Served(hw)) return DOVRA_NOT_IMPLEMENTED;
  u16 pointer = 0, config = 0;
  s32 status = EtsConfig(hw, &pointer, &config);
  if (status != DOVRA_SUCCESS) return status;
  u32 sensors = config & kEtsNumSensorsMask;
  if (sensors > DOVRA_MAX_SENSORS) sensors = DOVRA_MAX_SENSORS;
  for (u32 i = 0; i < sensors; i++) {
    u16 sensor = 0;
    status = hw->eeprom.ops.read(hw, static_cast<u16>(pointer + 1 + i), &sensor);
    if (status != DOVRA_SUCCESS) return status;
    const u8 index = static_cast<u8>((sensor & kEtsIndexMask) >> kEtsIndexShift);
    const u8 location = static_cast<u8>((sensor & kEtsLocationMask) >> kEtsLocationShift);
    if (location == 0) continue;
    status = hw->phy.ops.read_i2c_byte(hw, kEmcTemp[index], kEmcAddress,
                                       &hw->mac.thermal_sensor_data.sensor[i].temp);
    if (status != DOVRA_SUCCESS) return status;
  }
  return DOVRA_SUCCESS;
}
