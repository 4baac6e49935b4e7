// The MAC reset of DovraE and DovraF: the board's PHY table filled again,
// the external PHY released after its own reset, a waiting module set up,
// the PHY reset, then a link or device reset under the port's PHY bits; with
// the MDIO clock select and the I2C multiplexer pins it relies on.
#include <initializer_list>

#include "dovra_models.h"
#include "nalos.h"

namespace {

constexpr u32 kSdp1 = 0x2;
constexpr u32 kSdp0Dir = 0x100, kSdp1Dir = 0x200;
constexpr u32 kSdp0Native = 0x10000, kSdp1Native = 0x20000;
constexpr u32 kResetPolls = 10;

}  // namespace

s32 dovra_reset_hw_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 mask = hw->phy.phy_semaphore_mask;
  s32 status = hw->mac.ops.stop_adapter(hw);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: Failed to stop adapter, STATUS = %d\n", status);
    return status;
  }
  dovra_clear_tx_pending(hw);
  dovra_set_mdio_clock_DovraEf(hw);

  status = hw->phy.ops.init(hw);
  if (status != DOVRA_SUCCESS)
    NAL_DEBUGOUT("%s: Failed to initialize PHY ops, STATUS = %d\n", status);

  if (hw->phy.type == dovra_phy_ext_t) {
    status = dovra_start_ext_t_phy_DovraEf(hw);
    if (status != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: Failed to start the external PHY, STATUS = %d\n", status);
      return status;
    }
  }

  if (hw->phy.sfp_setup_needed) {
    (void)hw->mac.ops.setup_sfp(hw);
    hw->phy.sfp_setup_needed = false;
  }

  if (!hw->phy.reset_disable && hw->phy.ops.reset != nullptr &&
      hw->phy.ops.reset(hw) == DOVRA_ERR_OVERTEMP)
    return DOVRA_ERR_OVERTEMP;

  status = DOVRA_SUCCESS;
  for (;;) {
    // A link reset, unless the link is up: then the whole device.
    u32 reset = DOVRA_CTRL_LNK_RST;
    if (!hw->force_full_reset) {
      u32 speed = 0;
      bool link_up = false;
      (void)hw->mac.ops.check_link(hw, &speed, &link_up, false);
      if (link_up) reset = DOVRA_CTRL_RST;
    }

    const s32 sync = hw->mac.ops.acquire_swfw_sync(hw, mask);
    if (sync != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: semaphore failed with %d\n", sync);
      return DOVRA_ERR_SWFW_SYNC;
    }
    dovra_write_reg(hw, DOVRA_CTRL, dovra_read_reg(hw, DOVRA_CTRL) | reset);
    dovra_write_flush(hw);
    hw->mac.ops.release_swfw_sync(hw, mask);

    u32 i = 0;
    for (; i < kResetPolls; i++) {
      NalDelayMicroseconds(1);
      if ((dovra_read_reg(hw, DOVRA_CTRL) & DOVRA_CTRL_RST_MASK) == 0) break;
    }
    if (i == kResetPolls) {
      status = DOVRA_ERR_RESET_FAILED;
      NAL_DEBUGOUT("%s: Reset polling failed to complete.\n");
    }
    NalDelayMilliseconds(50);
    if (!(hw->mac.flags & DOVRA_FLAGS_DOUBLE_RESET_REQUIRED)) break;
    hw->mac.flags &= static_cast<u8>(~DOVRA_FLAGS_DOUBLE_RESET_REQUIRED);
  }

  (void)hw->mac.ops.get_mac_addr(hw, hw->mac.perm_addr);
  hw->mac.num_rar_entries = 128;
  (void)hw->mac.ops.init_rx_addrs(hw);
  dovra_set_mdio_clock_DovraEf(hw);
  if (hw->device_id == DOVRA_DEV_ID_DovraE_SFP) dovra_select_i2c_mux_DovraEf(hw);
  if (status != DOVRA_SUCCESS) NAL_DEBUGOUT("%s: Reset HW failed, STATUS = %d\n", status);
  return status;
}

s32 dovra_start_ext_t_phy_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u16 value = 0;
  s32 status = hw->phy.ops.read_reg(hw, DOVRA_EXT_T_TX_ALARM, DOVRA_MDIO_PMA_PMD_DEV_TYPE, &value);
  if (status != DOVRA_SUCCESS) return status;
  if (!(value & DOVRA_EXT_T_TX_ALARM_RESET)) return DOVRA_SUCCESS;  // not reset
  status = hw->phy.ops.read_reg(hw, DOVRA_EXT_T_GLOBAL_RESET_HOLD,
                                DOVRA_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &value);
  if (status != DOVRA_SUCCESS) return status;
  value &= static_cast<u16>(~DOVRA_EXT_T_GLOBAL_RESET_HOLD_BIT);
  return hw->phy.ops.write_reg(hw, DOVRA_EXT_T_GLOBAL_RESET_HOLD,
                               DOVRA_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, value);
}

void dovra_set_mdio_clock_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u16 id = hw->device_id;
  bool clear = false;
  bool set = false;
  for (u16 x : {DOVRA_DEV_ID_DovraE_10G_T, DOVRA_DEV_ID_DovraF_SGMII, DOVRA_DEV_ID_DovraF_SGMII_B,
                DOVRA_DEV_ID_DovraF_10G_T, DOVRA_DEV_ID_DovraF_FIBER, DOVRA_DEV_ID_DovraF_SFP_PHY})
    clear = clear || id == x;
  set = dovra_is_fw_phy_1g_t_DovraF(id);
  if (!clear && !set) return;
  u32 hlreg0 = dovra_read_reg(hw, DOVRA_HLREG0);
  hlreg0 = set ? hlreg0 | DOVRA_HLREG0_MDCSPD : hlreg0 & ~DOVRA_HLREG0_MDCSPD;
  dovra_write_reg(hw, DOVRA_HLREG0, hlreg0);
}

void dovra_select_i2c_mux_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 esdp = dovra_read_reg(hw, DOVRA_ESDP);
  if (hw->bus.lan_id != 0) {
    // Port 1 drives the multiplexer's select line on pin 1.
    esdp &= ~(kSdp1 | kSdp1Native);
    esdp |= kSdp1Dir;
  }
  esdp &= ~(kSdp0Native | kSdp0Dir);  // pin 0: the module-present input
  dovra_write_reg(hw, DOVRA_ESDP, esdp);
  dovra_write_flush(hw);
}

void dovra_toggle_i2c_mux_DovraEf(struct dovra_hw* hw, bool select) {
  NAL_DEBUGFUNC();
  if (hw->bus.lan_id == 0) return;
  u32 esdp = dovra_read_reg(hw, DOVRA_ESDP);
  esdp = select ? esdp | kSdp1 : esdp & ~kSdp1;
  dovra_write_reg(hw, DOVRA_ESDP, esdp);
  dovra_write_flush(hw);
}
