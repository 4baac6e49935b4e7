// The bypass controller of the DovraB and DovraC bypass boards: 32-bit
// exchanges bit-banged on three pins of the pin register, most significant
// bit first, the settings' read-modify-write with its read-back, and the
// controller's EEPROM (its log).
#include "dovra_common.h"
#include "nalos.h"

namespace {

struct BypassPins {
  u32 clock, clock_dir, data_out, data_out_dir, data_in, data_in_dir;
};

constexpr BypassPins kPinsDovraB = {0x80, 0x8000, 0x01, 0x100, 0x40, 0x4000};
constexpr BypassPins kPinsDovraC = {0x04, 0x400, 0x01, 0x100, 0x02, 0x200};

constexpr u32 kPageMask = 0xC0000000;
constexpr u32 kPage0 = 0x00000000;
constexpr u32 kPage1 = 0x40000000;
constexpr u32 kPage2 = 0x80000000;
constexpr u32 kWriteEnable = 0x20000000;
constexpr u32 kPage0Settings = 0x00073FF0;
constexpr u32 kPage0Status = 0x0000000C;
constexpr u32 kPage1Value = 0x03FFFFFF;
constexpr u32 kVerifyReads = 6;

// Writes the pins, then reads the status register (and waits 1 ms unless
// told not to).
void Drive(struct dovra_hw* hw, u32 esdp, bool wait = true) {
  dovra_write_reg(hw, DOVRA_ESDP, esdp);
  dovra_write_flush(hw);
  if (wait) NalDelayMilliseconds(1);
}

}  // namespace

s32 dovra_bypass_rw_generic(struct dovra_hw* hw, u32 cmd, u32* status) {
  NAL_DEBUGFUNC();
  if (status == nullptr) return DOVRA_ERR_PARAM;
  BypassPins pins{};
  switch (hw->mac.type) {
    case dovra_mac_DovraB:
      pins = kPinsDovraB;
      break;
    case dovra_mac_DovraC:
      pins = kPinsDovraC;
      break;
    default:
      return DOVRA_ERR_DEVICE_NOT_SUPPORTED;
  }
  *status = 0;
  u32 esdp = dovra_read_reg(hw, DOVRA_ESDP);
  esdp |= pins.clock_dir | pins.data_out_dir;
  esdp &= ~pins.data_in_dir;
  esdp |= pins.clock | pins.data_out;
  Drive(hw, esdp);
  // Start: data falls while the clock is high.
  esdp &= ~pins.data_out;
  Drive(hw, esdp);
  esdp &= ~pins.clock;
  Drive(hw, esdp);
  for (s32 bit = 31; bit >= 0; bit--) {
    esdp = (cmd >> bit) & 1 ? esdp | pins.data_out : esdp & ~pins.data_out;
    Drive(hw, esdp);
    Drive(hw, esdp | pins.clock);
    esdp &= ~pins.clock;
    Drive(hw, esdp);
    *status = *status << 1 | ((dovra_read_reg(hw, DOVRA_ESDP) & pins.data_in) ? 1 : 0);
    NalDelayMilliseconds(1);
  }
  // Stop: data rises while the clock is high.
  esdp = (esdp | pins.clock) & ~pins.data_out;
  Drive(hw, esdp);
  Drive(hw, esdp | pins.data_out, false);
  *status = (*status & ~kPageMask) | (cmd & kPageMask);
  return DOVRA_SUCCESS;
}

bool dovra_bypass_valid_rd_generic(u32 in_reg, u32 out_reg) {
  if ((in_reg & kPageMask) != (out_reg & kPageMask)) return false;
  switch (in_reg & kPageMask) {
    case kPage0:
      return (in_reg & kPage0Settings) == (out_reg & kPage0Settings) &&
             (out_reg & kPage0Status) != 0;
    case kPage1:
      return (in_reg & kPage1Value) == (out_reg & kPage1Value);
    default:
      return true;
  }
}

s32 dovra_bypass_set_generic(struct dovra_hw* hw, u32 cmd, u32 event, u32 action) {
  NAL_DEBUGFUNC();
  u32 by_ctl = 0;
  if (dovra_bypass_rw_generic(hw, cmd, &by_ctl) != DOVRA_SUCCESS) return DOVRA_ERR_INVALID_ARGUMENT;
  const u32 write = (by_ctl & ~event) | kWriteEnable | action;
  if (dovra_bypass_rw_generic(hw, write, &by_ctl) != DOVRA_SUCCESS)
    return DOVRA_ERR_INVALID_ARGUMENT;
  if ((write & kPageMask) != kPage0) {
    NalDelayMilliseconds(100);
    return DOVRA_SUCCESS;
  }
  for (u32 i = 0; i < kVerifyReads; i++) {
    u32 verify = 0;
    if (dovra_bypass_rw_generic(hw, kPage0, &verify) != DOVRA_SUCCESS)
      return DOVRA_ERR_INVALID_ARGUMENT;
    if (dovra_bypass_valid_rd_generic(write, verify)) return DOVRA_SUCCESS;
  }
  return DOVRA_ERR_BYPASS_VERIFY;
}

s32 dovra_bypass_rd_eep_generic(struct dovra_hw* hw, u32 addr, u8* value) {
  NAL_DEBUGFUNC();
  const u32 cmd = kPage2 | kWriteEnable | ((addr << 8) & 0xFF00);
  u32 status = 0;
  if (dovra_bypass_rw_generic(hw, cmd, &status) != DOVRA_SUCCESS) return DOVRA_ERR_INVALID_ARGUMENT;
  NalDelayMilliseconds(100);
  if (dovra_bypass_rw_generic(hw, cmd & ~kWriteEnable, &status) != DOVRA_SUCCESS)
    return DOVRA_ERR_INVALID_ARGUMENT;
  *value = static_cast<u8>(status);
  return DOVRA_SUCCESS;
}
