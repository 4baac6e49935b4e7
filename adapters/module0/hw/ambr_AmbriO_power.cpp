// PHY work of AmbriO to AmbriX that follows the platform's power state or
// the frame size: low-power link-up in and outside D0, the workarounds
// before the platform sleeps, after it wakes and before a PHY power-down,
// and the jumbo-frame switch of AmbriS and later with the receive-address
// copy into the PHY and the station-address CRC.
#include "ambr_AmbriO.h"
#include "nalos.h"

namespace {

constexpr u32 kPowerDownAttempts = 2;
constexpr u16 kVoltageRegModeMask = 0x0300;
constexpr u16 kVoltageRegShutdown = 0x0200;
constexpr u16 kLpiGpioAutoEnable = 0x0800;
constexpr u16 kSleepLpiReset = 0x1000;
constexpr u16 kMemoryPowerSmbusRelease = 0x0010;
constexpr u16 kPhyConfigMtaReset = 0x0002;
constexpr u16 kProxyAutoDisable = 0x0080;
constexpr u16 kRxPathDisable = 0x4000;
constexpr u16 kTreskModeJumbo = 0x2000;
constexpr u16 kPmCtrlJumbo = 0x0400;
constexpr u32 kRxFilterDebugJumboMask = 0x0003C000;
constexpr u32 kRxFilterDebugJumboOn = 0x00038000;
constexpr u16 kOemPowerDownWorkaround = 0x0444;

// The PHY power control register with bit set or cleared.
void SetPowerCtrl(struct ambr_hw* hw, u32 bit, bool on) {
  const u32 value = ambr_read_reg(hw, AMBR_PHY_POWER_CTRL);
  ambr_write_reg(hw, AMBR_PHY_POWER_CTRL, on ? value | bit : value & ~bit);
}

// tarn_3 outside low-power link-up: smart speed as configured.
s32 ApplySmartSpeed(struct ambr_hw* hw) {
  if (hw->phy.type != ambr_phy_tarn_3) return AMBR_SUCCESS;
  if (hw->phy.smart_speed != ambr_smart_speed_on && hw->phy.smart_speed != ambr_smart_speed_off) {
    return AMBR_SUCCESS;
  }
  u16 value = 0;
  const s32 status = hw->phy.ops.read_reg(hw, AMBR_TARN_PORT_CONFIG, &value);
  if (status != AMBR_SUCCESS) return status;
  value = hw->phy.smart_speed == ambr_smart_speed_on ? value | AMBR_TARN_SMART_SPEED
                                                      : value & ~AMBR_TARN_SMART_SPEED;
  return hw->phy.ops.write_reg(hw, AMBR_TARN_PORT_CONFIG, value);
}

// tarn_3 in low-power link-up: the downshift workaround, smart speed off.
s32 EnterLplu(struct ambr_hw* hw) {
  if (hw->phy.type != ambr_phy_tarn_3) return AMBR_SUCCESS;
  ambr_gig_downshift_workaround_AmbriO(hw);
  u16 value = 0;
  const s32 status = hw->phy.ops.read_reg(hw, AMBR_TARN_PORT_CONFIG, &value);
  if (status != AMBR_SUCCESS) return status;
  return hw->phy.ops.write_reg(hw, AMBR_TARN_PORT_CONFIG, value & ~AMBR_TARN_SMART_SPEED);
}

// A read-modify-write through the self-locking slots; a failed read leaves
// 0 as the value written.
s32 Update(struct ambr_hw* hw, u32 reg, u16 clear, u16 set) {
  u16 value = 0;
  hw->phy.ops.read_reg(hw, reg, &value);
  return hw->phy.ops.write_reg(hw, reg, static_cast<u16>((value & ~clear) | set));
}

s32 UpdateLocked(struct ambr_hw* hw, u32 reg, u16 clear, u16 set) {
  u16 value = 0;
  const s32 status = hw->phy.ops.read_reg_locked(hw, reg, &value);
  if (status != AMBR_SUCCESS) return status;
  return hw->phy.ops.write_reg_locked(hw, reg, static_cast<u16>((value & ~clear) | set));
}

s32 UpdateTresk(struct ambr_hw* hw, u32 reg, u16 clear, u16 set) {
  u16 value = 0;
  const s32 status = ambr_read_tresk_reg_generic(hw, reg, &value);
  if (status != AMBR_SUCCESS) return status;
  return ambr_write_tresk_reg_generic(hw, reg, static_cast<u16>((value & ~clear) | set));
}

void SetRegBits(struct ambr_hw* hw, u32 reg, u32 clear, u32 set) {
  ambr_write_reg(hw, reg, (ambr_read_reg(hw, reg) & ~clear) | set);
}

// The register writes of one side of the jumbo switch; the first failure
// ends them.
s32 JumboSwitch(struct ambr_hw* hw, bool enable) {
  s32 status = AMBR_SUCCESS;
  if (enable) {
    for (u32 n = 0; n < hw->mac.rar_entry_count; n++) {
      const u32 high = ambr_read_rar(hw, n, 1);
      if (!(high & AMBR_RAH_AV)) continue;
      const u32 low = ambr_read_rar(hw, n, 0);
      const u8 address[6] = {static_cast<u8>(low),       static_cast<u8>(low >> 8),
                             static_cast<u8>(low >> 16), static_cast<u8>(low >> 24),
                             static_cast<u8>(high),      static_cast<u8>(high >> 8)};
      ambr_write_reg(hw, AMBR_RAICC + 4 * n, ambr_calc_rx_da_crc(address));
    }
    ambr_copy_rx_addrs_to_phy_AmbriO(hw);
    SetRegBits(hw, AMBR_RX_FILTER_DEBUG, 0x00004000, kRxFilterDebugJumboOn);
    SetRegBits(hw, AMBR_RCTL, 0, AMBR_RCTL_SECRC);
  } else {
    SetRegBits(hw, AMBR_RX_FILTER_DEBUG, kRxFilterDebugJumboMask, 0);
    SetRegBits(hw, AMBR_RCTL, AMBR_RCTL_SECRC, 0);
  }
  status = UpdateTresk(hw, AMBR_TRESK_CTRL_REG, 0x0001, enable ? 0x0001 : 0);
  if (status != AMBR_SUCCESS) return status;
  status = UpdateTresk(hw, AMBR_TRESK_HD_CTRL, 0x0F00, 0x0B00);
  if (status != AMBR_SUCCESS) return status;
  status = Update(hw, AMBR_SMBUS_CTRL, 0x0FE0, enable ? 0x06E0 : 0);
  if (status != AMBR_SUCCESS) return status;
  status = Update(hw, AMBR_TRESK_MODE_CTRL, kTreskModeJumbo, enable ? 0 : kTreskModeJumbo);
  if (status != AMBR_SUCCESS) return status;
  status = Update(hw, AMBR_TX_PTR_GAP, 0x0FFC, enable ? 0x007C : 0x0020);
  if (status != AMBR_SUCCESS) return status;
  status = hw->phy.ops.write_reg(hw, AMBR_JUMBO_REG_776_23, enable ? 0xF100 : 0x7E00);
  if (status != AMBR_SUCCESS) return status;
  return Update(hw, AMBR_PM_CTRL, kPmCtrlJumbo, enable ? kPmCtrlJumbo : 0);
}

}  // namespace

// ---- Low-power link-up ----

s32 ambr_set_lplu_state_AmbriR(struct ambr_hw* hw, bool active) {
  NAL_DEBUGFUNC();
  u16 oem = 0;
  const s32 status = hw->phy.ops.read_reg(hw, AMBR_OEM_BITS, &oem);
  if (status != AMBR_SUCCESS) return status;
  oem = active ? oem | AMBR_OEM_BITS_LPLU : oem & ~AMBR_OEM_BITS_LPLU;
  if (hw->phy.ops.check_reset_block(hw) == AMBR_SUCCESS) oem |= AMBR_OEM_BITS_RESTART_AN;
  return hw->phy.ops.write_reg(hw, AMBR_OEM_BITS, oem);
}

s32 ambr_set_d0_lplu_state_AmbriO(struct ambr_hw* hw, bool active) {
  NAL_DEBUGFUNC();
  if (hw->phy.type == ambr_phy_orla) return AMBR_SUCCESS;
  SetPowerCtrl(hw, AMBR_PHY_POWER_CTRL_LPLU_D0, active);
  return active ? EnterLplu(hw) : ApplySmartSpeed(hw);
}

s32 ambr_set_d3_lplu_state_AmbriO(struct ambr_hw* hw, bool active) {
  NAL_DEBUGFUNC();
  if (!active) {
    SetPowerCtrl(hw, AMBR_PHY_POWER_CTRL_LPLU_D3, false);
    return ApplySmartSpeed(hw);
  }
  // Low-power link-up only where 1000 Mb/s need not be reached.
  const u16 advertised = hw->phy.autoneg_advertised;
  if (advertised != 0x2F && advertised != 0x0F && advertised != 0x03) return AMBR_SUCCESS;
  SetPowerCtrl(hw, AMBR_PHY_POWER_CTRL_LPLU_D3, true);
  return EnterLplu(hw);
}

// ---- Suspend, resume and power-down ----

void ambr_suspend_workarounds_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 type = hw->mac.type;
  u32 power = ambr_read_reg(hw, AMBR_PHY_POWER_CTRL) | AMBR_PHY_POWER_CTRL_GBE_DISABLE;
  if (hw->phy.type == ambr_phy_AmbriPhyG) {
    const u32 fwsm = ambr_read_reg(hw, AMBR_FWSM);
    const bool pll_devices = hw->device_id == AMBR_DEV_ID_AMBRIT_A ||
                             hw->device_id == AMBR_DEV_ID_AMBRIT_B ||
                             hw->device_id == AMBR_DEV_ID_AMBRIT_C ||
                             hw->device_id == AMBR_DEV_ID_AMBRIT_D;
    if (pll_devices || type >= ambr_AmbriU) {
      SetRegBits(hw, AMBR_EECD, AMBR_EECD_PLL_CLOCK_REQUEST, 0);
    }
    if (hw->phy.ops.acquire(hw) == AMBR_SUCCESS) {
      u16 advertised = 0;
      if (ambr_read_emi_reg_locked(hw, AMBR_EMI_EEE_ADVERTISEMENT, &advertised) == AMBR_SUCCESS) {
        if ((advertised & AMBR_EEE_100_SUPPORTED) &&
            (hw->dev_spec.AmbriO.eee_lp_ability & AMBR_EEE_100_SUPPORTED) &&
            (hw->phy.autoneg_advertised & AMBR_ADVERTISE_100_FULL)) {
          power &= ~(AMBR_PHY_POWER_CTRL_LPLU_D0 | AMBR_PHY_POWER_CTRL_LPLU_D3);
          UpdateLocked(hw, AMBR_LPI_GPIO_CTRL, 0, kLpiGpioAutoEnable);
        }
        if (!(fwsm & AMBR_FWSM_FIRMWARE_VALID)) {
          UpdateLocked(hw, AMBR_WAKEUP_PROXY_CTRL, 0, kProxyAutoDisable);
          UpdateLocked(hw, AMBR_SLEEP_CTRL, 0, kSleepLpiReset);
          UpdateLocked(hw, AMBR_MEMORY_POWER, kMemoryPowerSmbusRelease, 0);
        }
        UpdateLocked(hw, AMBR_PHY_CONFIG_REG, 0, kPhyConfigMtaReset);
      }
      hw->phy.ops.release(hw);
    }
  }
  ambr_write_reg(hw, AMBR_PHY_POWER_CTRL, power);
  if (type == ambr_AmbriO) ambr_gig_downshift_workaround_AmbriO(hw);
  if (type >= ambr_AmbriR) {
    ambr_oem_bits_config_AmbriO(hw, false);
    if (type == ambr_AmbriR) ambr_phy_hw_reset_generic(hw);
    if (hw->phy.ops.acquire(hw) == AMBR_SUCCESS) {
      ambr_write_smbus_addr(hw);
      hw->phy.ops.release(hw);
    }
  }
}

s32 ambr_resume_workarounds_AmbriR(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.type < ambr_AmbriS) return AMBR_SUCCESS;
  s32 status = ambr_init_phy_workarounds_AmbriR(hw);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Failed to init PHY flow ret_val=%d\n", status);
    return status;
  }
  if (hw->phy.type != ambr_phy_AmbriPhyG) return AMBR_SUCCESS;
  status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Failed to setup iRST\n");
    return status;
  }
  status = UpdateLocked(hw, AMBR_LPI_GPIO_CTRL, kLpiGpioAutoEnable, 0);
  if (status == AMBR_SUCCESS && !(ambr_read_reg(hw, AMBR_FWSM) & AMBR_FWSM_FIRMWARE_VALID)) {
    u16 value = 0;
    status = hw->phy.ops.read_reg_locked(hw, AMBR_MEMORY_POWER, &value);
    if (status == AMBR_SUCCESS) {
      status =
          hw->phy.ops.write_reg_locked(hw, AMBR_MEMORY_POWER, value | kMemoryPowerSmbusRelease);
      if (status == AMBR_SUCCESS) {
        status = hw->phy.ops.write_reg_locked(hw, AMBR_WAKEUP_PROXY_CTRL, 0);
      }
    }
  }
  // The MTA reset the suspend set on every AmbriPhyG is undone whether or
  // not the firmware is valid.
  if (status == AMBR_SUCCESS) {
    u16 value = 0;
    status = hw->phy.ops.read_reg_locked(hw, AMBR_PHY_CONFIG_REG, &value);
    if (status == AMBR_SUCCESS) {
      status = hw->phy.ops.write_reg_locked(hw, AMBR_PHY_CONFIG_REG, value & ~kPhyConfigMtaReset);
    }
  }
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: Error %d in resume workarounds\n", status);
  hw->phy.ops.release(hw);
  return status;
}

void ambr_tarn3_phy_powerdown_workaround_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.type != ambr_phy_tarn_3) return;
  for (u32 attempt = 1; attempt <= kPowerDownAttempts; attempt++) {
    SetRegBits(hw, AMBR_PHY_POWER_CTRL, 0,
               AMBR_PHY_POWER_CTRL_NOND0A_GBE_DISABLE | AMBR_PHY_POWER_CTRL_GBE_DISABLE);
    if (hw->mac.type == ambr_AmbriO) ambr_gig_downshift_workaround_AmbriO(hw);
    u16 value = 0;
    hw->phy.ops.read_reg(hw, AMBR_VOLTAGE_REG_CTRL, &value);
    value = static_cast<u16>((value & ~kVoltageRegModeMask) | kVoltageRegShutdown);
    hw->phy.ops.write_reg(hw, AMBR_VOLTAGE_REG_CTRL, value);
    value = 0;
    hw->phy.ops.read_reg(hw, AMBR_VOLTAGE_REG_CTRL, &value);
    if ((value & kVoltageRegModeMask) == kVoltageRegShutdown || attempt == kPowerDownAttempts) {
      return;
    }
    SetRegBits(hw, AMBR_CTRL, 0, AMBR_CTRL_PHY_RST);
  }
}

s32 ambr_dn_phy_powerdown_workaround_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.type != ambr_phy_AmbriPhyA || hw->revision_id > 2) return AMBR_SUCCESS;
  return hw->phy.ops.write_reg(hw, AMBR_OEM_BITS, kOemPowerDownWorkaround);
}

// ---- Jumbo frames ----

// The receive path is off while the registers change. A failed step ends
// the switch with its status and leaves the receive path off: the PHY is
// half switched, and the caller reports the failure.
s32 ambr_rowan_jumbo_workaround_AmbriO(struct ambr_hw* hw, bool enable) {
  NAL_DEBUGFUNC();
  if (hw->mac.type < ambr_AmbriS) return AMBR_SUCCESS;
  s32 status = Update(hw, AMBR_RX_PATH_CTRL, 0, kRxPathDisable);
  if (status != AMBR_SUCCESS) return status;
  status = JumboSwitch(hw, enable);
  if (status != AMBR_SUCCESS) return status;
  return Update(hw, AMBR_RX_PATH_CTRL, kRxPathDisable, 0);
}

void ambr_copy_rx_addrs_to_phy_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.ops.acquire(hw) != AMBR_SUCCESS) return;
  u16 saved = 0;
  if (ambr_enable_phy_wakeup_reg_access_wex(hw, &saved) == AMBR_SUCCESS) {
    for (u32 n = 0; n < hw->mac.rar_entry_count; n++) {
      const u32 low = ambr_read_rar(hw, n, 0);
      const u32 high = ambr_read_rar(hw, n, 1);
      hw->phy.ops.write_reg_page(hw, AMBR_WAKEUP_RAR(n, 0), static_cast<u16>(low));
      hw->phy.ops.write_reg_page(hw, AMBR_WAKEUP_RAR(n, 1), static_cast<u16>(low >> 16));
      hw->phy.ops.write_reg_page(hw, AMBR_WAKEUP_RAR(n, 2), static_cast<u16>(high));
      hw->phy.ops.write_reg_page(hw, AMBR_WAKEUP_RAR(n, 3),
                                 static_cast<u16>((high & AMBR_RAH_AV) >> 16));
    }
    ambr_disable_phy_wakeup_reg_access_wex(hw, &saved);
  }
  hw->phy.ops.release(hw);
}

u32 ambr_calc_rx_da_crc(const u8 address[6]) {
  NAL_DEBUGFUNC();
  u32 crc = 0xFFFFFFFF;
  for (u32 i = 0; i < 6; i++) {
    crc ^= address[i];
    for (u32 bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
  }
  return ~crc;
}
