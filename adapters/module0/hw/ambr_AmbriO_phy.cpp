// The PHYs of AmbriO to AmbriX: the PHY set-up of the two groups with the
// identification, bringing a dn-generation PHY into reach (the interconnect
// may be left in SMBus mode), the reset-block check and the PHY reset with
// its post-reset work (workarounds per generation, the software LCD
// configuration from the NVM, the OEM bits and the SMBus address), and the
// EMI registers.
#include "ambr_AmbriO.h"
#include "nalos.h"

namespace {

constexpr u32 kPhyIdPasses = 100;  // 1 ms apart
constexpr u32 kResetBlockReads = 31;
constexpr u32 kResetBlockDelayMs = 10;
constexpr u32 kPostResetDelayMs = 10;
constexpr u32 kAccessTries = 2;
constexpr u32 kLanphypcPulseMs = 1;
constexpr u32 kLanphypcWaitMs = 50;
constexpr u32 kLanphypcDonePolls = 21;  // 5 ms apart
constexpr u32 kLanphypcDonePollMs = 5;
constexpr u32 kLanphypcSettleMs = 30;
constexpr u32 kForceSmbusSettleMs = 50;
constexpr u32 kUngateDelayMs = 10;
constexpr u32 kPhyConfigCounterMask = 0x0C000000;
constexpr u32 kPhyConfigCounter50ms = 0x08000000;
constexpr u32 kPhyIdAllOnes = 0xFFFFFFF0;
constexpr u16 kSmbusCtrlForce = 0x0001;
constexpr u16 kLpiCtrlBit12 = 0x1000;
constexpr u16 kPortGenCfgHostWakeup = 0x0010;
constexpr u16 kSmbusAddressValid = 0x0080;
constexpr u16 kSmbusPecEnable = 0x0200;
constexpr u16 kSmbusFreqLow = 0x0100;
constexpr u16 kSmbusFreqHigh = 0x1000;
constexpr u32 kStrapSmbusFreqShift = 12;
constexpr u32 kStrapSmbusFreqMask = 0x3;
constexpr u32 kStrapSmbusAddrShift = 17;
constexpr u32 kStrapSmbusAddrMask = 0x7F;
constexpr u16 kEmiAmbriR = 0x0887;
constexpr u16 kEmiAmbriS_1 = 0x084F;
constexpr u16 kEmiAmbriS_2 = 0x2411;
constexpr u16 kEmiAmbriS_PostReset = 0x4805;
constexpr u16 kEmiAmbriS_PostResetValue = 4999;

// The revision-specific tuning pairs of AmbriPhyA on AmbriR revision 2:
// (register 16, register 17).
constexpr u16 kAmbriPhyATuning[][2] = {
    {0x8823, 0x18}, {0x8824, 0x16}, {0x8825, 0x1A}, {0x888C, 7}, {0x888D, 7},
    {0x888E, 7},    {0x8827, 1},    {0x8835, 1},    {0x8834, 1}, {0x8833, 2},
};

bool FirmwareValid(struct ambr_hw* hw) {
  return (ambr_read_reg(hw, AMBR_FWSM) & AMBR_FWSM_FIRMWARE_VALID) != 0;
}

void SetCtrlExt(struct ambr_hw* hw, u32 bits, bool on) {
  const u32 value = ambr_read_reg(hw, AMBR_CTRL_EXT);
  ambr_write_reg(hw, AMBR_CTRL_EXT, on ? value | bits : value & ~bits);
}

bool PhyRevisionNeedsTuning(const struct ambr_hw* hw) {
  return hw->revision_id == 2 && hw->phy.type == ambr_phy_AmbriPhyA &&
         (hw->phy.revision == 2 || hw->phy.revision == 3);
}

// The slots both groups share.
void SetCommonSlots(struct ambr_phy_ops* ops) {
  ops->acquire = ambr_acquire_swflag_AmbriO;
  ops->release = ambr_release_swflag_AmbriO;
  ops->check_reset_block = ambr_check_reset_block_AmbriO;
  ops->get_cfg_done = ambr_get_cfg_done_AmbriO;
  ops->reset = ambr_phy_hw_reset_AmbriO;
  ops->power_up = ambr_power_up_phy_copper;
  ops->power_down = ambr_power_down_phy_AmbriO;
}

}  // namespace

// ---- Set-up ----

s32 ambr_init_phy_params_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_phy_info* phy = &hw->phy;
  struct ambr_phy_ops* ops = &phy->ops;
  phy->addr = 1;
  phy->reset_delay_us = 100;
  SetCommonSlots(ops);
  ops->get_cable_length = ambr_get_cable_length_tarn_2;
  ops->read_reg = ambr_read_phy_reg_tarn;
  ops->write_reg = ambr_write_phy_reg_tarn;
  ops->set_d0_lplu_state = ambr_set_d0_lplu_state_AmbriO;
  ops->set_d3_lplu_state = ambr_set_d3_lplu_state_AmbriO;

  s32 status = ambr_determine_phy_address(hw);
  if (status != AMBR_SUCCESS) {
    ops->read_reg = ambr_read_phy_reg_wex;
    ops->write_reg = ambr_write_phy_reg_wex;
    status = ambr_determine_phy_address(hw);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Cannot determine PHY addr. Erroring out\n");
      return status;
    }
  }
  phy->id = 0;
  for (u32 pass = 0; ambr_get_phy_type_from_id(phy->id) == ambr_phy_unknown && pass < kPhyIdPasses;
       pass++) {
    NalDelayMilliseconds(1);
    status = ambr_get_phy_id(hw);
    if (status != AMBR_SUCCESS) return status;
  }

  switch (phy->id) {
    case AMBR_PHY_ID_TARN_3:
      phy->type = ambr_phy_tarn_3;
      phy->autoneg_mask = 0x2F;
      ops->read_reg_locked = ambr_read_phy_reg_tarn_locked;
      ops->write_reg_locked = ambr_write_phy_reg_tarn_locked;
      ops->get_info = ambr_get_phy_info_tarn;
      ops->check_polarity = ambr_check_polarity_tarn;
      ops->force_speed_duplex = ambr_phy_force_speed_duplex_tarn;
      break;
    case AMBR_PHY_ID_ORLA_A:
    case AMBR_PHY_ID_ORLA_B:
    case AMBR_PHY_ID_ORLA_C:
    case AMBR_PHY_ID_ORLA_D:
      phy->type = ambr_phy_orla;
      phy->autoneg_mask = 0x0F;
      ops->get_info = ambr_get_phy_info_orla;
      ops->check_polarity = ambr_check_polarity_orla;
      ops->force_speed_duplex = ambr_phy_force_speed_duplex_orla;
      break;
    case AMBR_PHY_ID_WEX:
      phy->type = ambr_phy_wex;
      phy->autoneg_mask = 0x2F;
      ops->read_reg = ambr_read_phy_reg_wex;
      ops->write_reg = ambr_write_phy_reg_wex;
      ops->commit = ambr_phy_sw_reset_generic;
      ops->get_info = ambr_get_phy_info_m88;
      ops->check_polarity = ambr_check_polarity_m88;
      ops->force_speed_duplex = ambr_phy_force_speed_duplex_m88;
      break;
    default:
      return AMBR_ERR_PHY;
  }
  return AMBR_SUCCESS;
}

s32 ambr_init_phy_params_AmbriR(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_phy_info* phy = &hw->phy;
  struct ambr_phy_ops* ops = &phy->ops;
  phy->addr = 1;
  phy->reset_delay_us = 100;
  SetCommonSlots(ops);
  ops->set_page = ambr_set_page_tarn;
  ops->read_reg = ambr_read_phy_reg_dn;
  ops->read_reg_locked = ambr_read_phy_reg_dn_locked;
  ops->read_reg_page = ambr_read_phy_reg_page_dn;
  ops->write_reg = ambr_write_phy_reg_dn;
  ops->write_reg_locked = ambr_write_phy_reg_dn_locked;
  ops->write_reg_page = ambr_write_phy_reg_page_dn;
  ops->set_d0_lplu_state = ambr_set_lplu_state_AmbriR;
  ops->set_d3_lplu_state = ambr_set_lplu_state_AmbriR;
  phy->autoneg_mask = 0x2F;
  phy->id = 0;

  s32 status = ambr_init_phy_workarounds_AmbriR(hw);
  if (status != AMBR_SUCCESS) return status;

  // The probe may have identified the PHY already.
  if (phy->id == 0) {
    bool identified = false;
    if (hw->mac.type == ambr_AmbriR) {
      status = ambr_get_phy_id(hw);
      if (status != AMBR_SUCCESS) return status;
      identified = phy->id != 0 && phy->id != kPhyIdAllOnes;
    }
    if (!identified) {
      status = ambr_set_mdio_slow_mode_dn(hw);
      if (status != AMBR_SUCCESS) return status;
      status = ambr_get_phy_id(hw);
      if (status != AMBR_SUCCESS) return status;
    }
  }

  phy->type = ambr_get_phy_type_from_id(phy->id);
  switch (phy->type) {
    case ambr_phy_AmbriPhyB:
      ops->check_polarity = ambr_check_polarity_m88;
      ops->force_speed_duplex = ambr_phy_force_speed_duplex_m88;
      ops->get_cable_length = ambr_get_cable_length_m88;
      ops->get_info = ambr_get_phy_info_m88;
      break;
    case ambr_phy_AmbriPhyA:
    case ambr_phy_AmbriPhyC:
    case ambr_phy_AmbriPhyG:
      ops->check_polarity = ambr_check_polarity_AmbriPhyA;
      ops->force_speed_duplex = ambr_phy_force_speed_duplex_AmbriPhyA;
      ops->get_cable_length = ambr_get_cable_length_AmbriPhyA;
      ops->get_info = ambr_get_phy_info_AmbriPhyA;
      ops->commit = ambr_phy_sw_reset_generic;
      break;
    default:
      return AMBR_ERR_PHY;
  }
  return AMBR_SUCCESS;
}

// ---- Bringing the PHY into reach ----

namespace {

// The probe of ambr_phy_is_accessible_AmbriR; *held tells whether the PHY
// lock is still held afterwards (the slow-mode retry gives it back and may
// fail to take it again).
bool ProbePhy(struct ambr_hw* hw, bool* held) {
  struct ambr_phy_info* phy = &hw->phy;
  *held = true;
  u32 id = 0;
  bool last_read_failed = false;
  u16 reg3 = 0;
  for (u32 i = 0; i < kAccessTries; i++) {
    u16 reg2 = 0;
    last_read_failed = phy->ops.read_reg_locked(hw, AMBR_PHY_ID1, &reg2) != AMBR_SUCCESS;
    if (last_read_failed || reg2 == 0xFFFF) continue;
    last_read_failed = phy->ops.read_reg_locked(hw, AMBR_PHY_ID2, &reg3) != AMBR_SUCCESS;
    if (last_read_failed || reg3 == 0xFFFF) continue;
    id = static_cast<u32>(reg2) << 16 | (reg3 & 0xFFF0);
    break;
  }
  bool reachable = false;
  if (phy->id == 0) {
    if (id != 0) {
      phy->id = id;
      phy->revision = reg3 & AMBR_PHY_REVISION_MASK;
      reachable = true;
    }
  } else {
    reachable = id == phy->id;
  }

  if (!reachable) {
    if (hw->mac.type < ambr_AmbriT) {
      // A slow MDIO may be all it needs: the lock is given back for the
      // retry and taken again.
      phy->ops.release(hw);
      s32 status = ambr_set_mdio_slow_mode_dn(hw);
      if (status == AMBR_SUCCESS) status = ambr_get_phy_id(hw);
      *held = phy->ops.acquire(hw) == AMBR_SUCCESS;
      if (status != AMBR_SUCCESS || !*held) return false;
    } else if (last_read_failed) {
      return false;
    }
  }
  if (hw->mac.type >= ambr_AmbriT && !FirmwareValid(hw)) {
    u16 smbus = 0;
    if (phy->ops.read_reg_locked(hw, AMBR_SMBUS_CTRL, &smbus) == AMBR_SUCCESS) {
      phy->ops.write_reg_locked(hw, AMBR_SMBUS_CTRL, smbus & ~kSmbusCtrlForce);
    }
    SetCtrlExt(hw, AMBR_CTRL_EXT_FORCE_SMBUS, false);
  }
  return true;
}

}  // namespace

bool ambr_phy_is_accessible_AmbriR(struct ambr_hw* hw) {
  bool held = true;
  return ProbePhy(hw, &held);
}

void ambr_toggle_lanphypc_AmbriT(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 timer = ambr_read_reg(hw, AMBR_PHY_CONFIG_TIMER);
  ambr_write_reg(hw, AMBR_PHY_CONFIG_TIMER,
                 (timer & ~kPhyConfigCounterMask) | kPhyConfigCounter50ms);
  u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  ctrl = (ctrl | AMBR_CTRL_LANPHYPC_OVERRIDE) & ~AMBR_CTRL_LANPHYPC_VALUE;
  ambr_write_reg(hw, AMBR_CTRL, ctrl);
  ambr_write_flush(hw);
  NalDelayMilliseconds(kLanphypcPulseMs);
  ambr_write_reg(hw, AMBR_CTRL, ctrl & ~(AMBR_CTRL_LANPHYPC_OVERRIDE | AMBR_CTRL_LANPHYPC_VALUE));
  ambr_write_flush(hw);
  if (hw->mac.type < ambr_AmbriT) {
    NalDelayMilliseconds(kLanphypcWaitMs);
    return;
  }
  for (u32 i = 0; i < kLanphypcDonePolls; i++) {
    NalDelayMilliseconds(kLanphypcDonePollMs);
    if (ambr_read_reg(hw, AMBR_CTRL_EXT) & AMBR_CTRL_EXT_LPCD) break;
  }
  NalDelayMilliseconds(kLanphypcSettleMs);
}

s32 ambr_init_phy_workarounds_AmbriR(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_phy_ops* ops = &hw->phy.ops;
  const u32 type = hw->mac.type;
  const u32 fwsm = ambr_read_reg(hw, AMBR_FWSM);
  const bool firmware_valid = (fwsm & AMBR_FWSM_FIRMWARE_VALID) != 0;
  ambr_gate_hw_phy_config_AmbriO(hw, true);

  s32 status = ops->acquire(hw);
  bool held = status == AMBR_SUCCESS;
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Failed to initialize PHY flow\n");
  } else {
    // Each generation falls into the next one's remedy.
    bool reached = false;
    if (type >= ambr_AmbriT) {
      reached = ProbePhy(hw, &held);
      if (!reached) {
        SetCtrlExt(hw, AMBR_CTRL_EXT_FORCE_SMBUS, true);
        NalDelayMilliseconds(kForceSmbusSettleMs);
      }
    }
    if (!reached && type >= ambr_AmbriS) reached = ProbePhy(hw, &held);
    if (!held) {
      // The probe could not take the lock back: nothing more is done under
      // it, and it is not released.
      NAL_DEBUGOUT("%s: Failed to initialize PHY flow\n");
      status = AMBR_ERR_CONFIG;
    } else if (!reached && !(type == ambr_AmbriR && firmware_valid)) {
      if (ops->check_reset_block(hw) != AMBR_SUCCESS) {
        NAL_DEBUGOUT("%s: Required LANPHYPC toggle blocked by Tesmor\n");
        status = AMBR_ERR_PHY;
      } else {
        ambr_toggle_lanphypc_AmbriT(hw);
        if (type >= ambr_AmbriT) {
          reached = ProbePhy(hw, &held);
          if (!reached) {
            SetCtrlExt(hw, AMBR_CTRL_EXT_FORCE_SMBUS, false);
            reached = ProbePhy(hw, &held);
          }
          if (!reached) status = AMBR_ERR_PHY;
        }
      }
    }
    if (held && type >= ambr_AmbriT && !firmware_valid) {
      NalDelayMilliseconds(1);
      u16 lpi = 0;
      if (ops->read_reg_locked(hw, AMBR_LPI_CTRL, &lpi) == AMBR_SUCCESS && (lpi & kLpiCtrlBit12)) {
        ops->write_reg_locked(hw, AMBR_LPI_CTRL, lpi & ~kLpiCtrlBit12);
      }
    }
    if (held) ops->release(hw);
    if (status == AMBR_SUCCESS && ops->check_reset_block(hw) == AMBR_SUCCESS) {
      status = ambr_phy_hw_reset_generic(hw);
      if (status == AMBR_SUCCESS) status = ops->check_reset_block(hw);
    }
  }
  if (type == ambr_AmbriS && !firmware_valid) {
    NalDelayMilliseconds(kUngateDelayMs);
    ambr_gate_hw_phy_config_AmbriO(hw, false);
  }
  return status;
}

void ambr_gate_hw_phy_config_AmbriO(struct ambr_hw* hw, bool gate) {
  NAL_DEBUGFUNC();
  if (hw->mac.type < ambr_AmbriS) return;
  const u32 extcnf = ambr_read_reg(hw, AMBR_EXTCNF_CTRL);
  ambr_write_reg(hw, AMBR_EXTCNF_CTRL, gate ? extcnf | AMBR_EXTCNF_CTRL_GATE_PHY_CFG
                                            : extcnf & ~AMBR_EXTCNF_CTRL_GATE_PHY_CFG);
}

// ---- Reset block and reset ----

s32 ambr_check_reset_block_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.reset_disable) return AMBR_BLK_PHY_RESET;
  for (u32 i = 0; i < kResetBlockReads; i++) {
    if (ambr_read_reg(hw, AMBR_FWSM) & AMBR_FWSM_RSPCIPHY) return AMBR_SUCCESS;
    NalDelayMilliseconds(kResetBlockDelayMs);
  }
  return AMBR_BLK_PHY_RESET;
}

s32 ambr_phy_hw_reset_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.type == ambr_AmbriS && !FirmwareValid(hw)) ambr_gate_hw_phy_config_AmbriO(hw, true);
  const s32 status = ambr_phy_hw_reset_generic(hw);
  if (status != AMBR_SUCCESS) return status;
  return ambr_post_phy_reset_AmbriO(hw);
}

void ambr_power_down_phy_AmbriO(struct ambr_hw* hw) {
  if (!hw->mac.ops.check_mng_mode(hw) && hw->phy.ops.check_reset_block(hw) == AMBR_SUCCESS) {
    ambr_power_down_phy_copper(hw);
  }
}

// ---- After a PHY reset ----

s32 ambr_post_phy_reset_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 type = hw->mac.type;
  if (hw->phy.ops.check_reset_block(hw) != AMBR_SUCCESS) return AMBR_SUCCESS;
  NalDelayMilliseconds(kPostResetDelayMs);
  s32 status = AMBR_SUCCESS;
  if (type == ambr_AmbriR) status = ambr_dn_phy_workarounds_AmbriO(hw);
  if (type == ambr_AmbriS) status = ambr_rowan_phy_workarounds_AmbriO(hw);
  if (status != AMBR_SUCCESS) return status;
  if (hw->device_id == AMBR_DEV_ID_CHIPSET_FPGA_3) {
    status = ambr_dn_phy_tuning_workaround_AmbriO(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  if (type >= ambr_AmbriR) {
    u16 value = 0;
    hw->phy.ops.read_reg(hw, AMBR_PORT_GEN_CFG, &value);
    hw->phy.ops.write_reg(hw, AMBR_PORT_GEN_CFG, value & ~kPortGenCfgHostWakeup);
  }
  status = ambr_sw_lcd_config_AmbriO(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_oem_bits_config_AmbriO(hw, true);
  if (type == ambr_AmbriS) {
    if (!FirmwareValid(hw)) {
      NalDelayMilliseconds(kUngateDelayMs);
      ambr_gate_hw_phy_config_AmbriO(hw, false);
    }
    // A failed OEM-bits write stays the result: the EMI write's status
    // replaces only a success.
    const s32 locked = hw->phy.ops.acquire(hw);
    s32 emi = locked;
    if (locked == AMBR_SUCCESS) {
      emi = ambr_write_emi_reg_locked(hw, kEmiAmbriS_PostReset, kEmiAmbriS_PostResetValue);
      hw->phy.ops.release(hw);
    }
    if (status == AMBR_SUCCESS) status = emi;
  }
  return status;
}

s32 ambr_dn_phy_workarounds_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_phy_info* phy = &hw->phy;
  if (hw->mac.type != ambr_AmbriR) return AMBR_SUCCESS;
  s32 status = AMBR_SUCCESS;
  if (phy->type == ambr_phy_AmbriPhyA) {
    status = ambr_set_mdio_slow_mode_dn(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  if (PhyRevisionNeedsTuning(hw)) {
    for (const auto& pair : kAmbriPhyATuning) {
      phy->ops.write_reg(hw, 16, pair[0]);
      phy->ops.write_reg(hw, 17, pair[1]);
    }
  }
  if ((phy->type == ambr_phy_AmbriPhyA && (phy->revision == 1 || phy->revision == 2)) ||
      (phy->type == ambr_phy_AmbriPhyB && phy->revision == 1)) {
    status = phy->ops.write_reg(hw, AMBR_PREAMBLE_CTRL, 0x4431);
    if (status != AMBR_SUCCESS) return status;
    status = phy->ops.write_reg(hw, AMBR_TRESK_FIFO_CTRL, 0xA204);
    if (status != AMBR_SUCCESS) return status;
  }
  if (phy->type == ambr_phy_AmbriPhyB) {
    if (hw->revision_id < 3) {
      status = phy->ops.write_reg(hw, AMBR_DN_REG(3, 9), 0x66C0);
      if (status != AMBR_SUCCESS) return status;
      status = phy->ops.write_reg(hw, AMBR_DN_REG(2, 30), 0xFFFF);
      if (status != AMBR_SUCCESS) return status;
    }
    if (phy->revision < 2) {
      ambr_phy_sw_reset_generic(hw);
      phy->ops.write_reg(hw, AMBR_PHY_CONTROL, 0x3140);
    }
  }
  if (PhyRevisionNeedsTuning(hw)) {
    for (int i = 0; i < 2; i++) {
      status = phy->ops.write_reg(hw, AMBR_OEM_BITS, AMBR_OEM_BITS_RESTART_AN);
      if (status != AMBR_SUCCESS) return status;
    }
  }
  status = phy->ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  phy->addr = 1;
  status = ambr_write_phy_reg_mdic(hw, AMBR_TARN_PAGE_SELECT, 0);
  phy->ops.release(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_k1_gig_workaround_dn(hw, true);
  if (status != AMBR_SUCCESS) return status;

  status = phy->ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  u16 value = 0;
  status = phy->ops.read_reg_locked(hw, AMBR_PORT_GEN_CFG, &value);
  if (status == AMBR_SUCCESS) status = phy->ops.write_reg_locked(hw, AMBR_PORT_GEN_CFG, value & 0x00FF);
  if (status == AMBR_SUCCESS) status = ambr_write_emi_reg_locked(hw, kEmiAmbriR, 0x0034);
  phy->ops.release(hw);
  return status;
}

s32 ambr_rowan_phy_workarounds_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.type != ambr_AmbriS) return AMBR_SUCCESS;
  s32 status = ambr_set_mdio_slow_mode_dn(hw);
  if (status != AMBR_SUCCESS) return status;
  status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_write_emi_reg_locked(hw, kEmiAmbriS_1, 0x0034);
  if (status == AMBR_SUCCESS) status = ambr_write_emi_reg_locked(hw, kEmiAmbriS_2, 0x0005);
  hw->phy.ops.release(hw);
  return status;
}

s32 ambr_dn_phy_tuning_workaround_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct {
    u32 reg;
    u16 value;
  } const writes[] = {{AMBR_PREAMBLE_CTRL, 0x4431},
                      {AMBR_TRESK_FIFO_CTRL, 0xA204},
                      {AMBR_DN_REG(3, 9), 0x66C0},
                      {AMBR_DN_REG(2, 30), 0xFFFF}};
  for (const auto& w : writes) {
    const s32 status = hw->phy.ops.write_reg(hw, w.reg, w.value);
    if (status != AMBR_SUCCESS) return status;
  }
  return AMBR_SUCCESS;
}

s32 ambr_set_mdio_slow_mode_dn(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 value = 0;
  const s32 status = hw->phy.ops.read_reg(hw, AMBR_TRESK_MODE_CTRL, &value);
  if (status != AMBR_SUCCESS) return status;
  return hw->phy.ops.write_reg(hw, AMBR_TRESK_MODE_CTRL, value | AMBR_MDIO_SLOW_MODE);
}

// ---- Software LCD configuration, OEM bits, SMBus address ----

s32 ambr_sw_lcd_config_AmbriO(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 type = hw->mac.type;
  u32 enable_bit = AMBR_EXTCNF_FEATURE_LCD;
  if (type == ambr_AmbriO) {
    if (hw->phy.type != ambr_phy_tarn_3) return AMBR_SUCCESS;
    if (hw->device_id == AMBR_DEV_ID_AMBRIO_A || hw->device_id == AMBR_DEV_ID_AMBRIO_B) {
      enable_bit = AMBR_EXTCNF_FEATURE_LCD_AMBRIO_AB;
    }
  } else if (type == ambr_AmbriP || type == ambr_AmbriQ) {
    return AMBR_SUCCESS;
  }
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  const u32 extcnf = ambr_read_reg(hw, AMBR_EXTCNF_CTRL);
  const u32 count = (ambr_read_reg(hw, AMBR_EXTCNF_SIZE) & AMBR_EXTCNF_SIZE_LENGTH_MASK) >>
                    AMBR_EXTCNF_SIZE_LENGTH_SHIFT;
  const bool enabled = (ambr_read_reg(hw, AMBR_EXTCNF_FEATURE) & enable_bit) != 0;
  const bool hardware_configures = type <= ambr_AmbriR && (extcnf & AMBR_EXTCNF_CTRL_OEM_WRITE_ENABLE);
  if (enabled && !hardware_configures && count != 0) {
    if ((type == ambr_AmbriR && !(extcnf & AMBR_EXTCNF_CTRL_LCD_WRITE_ENABLE)) ||
        type >= ambr_AmbriS) {
      status = ambr_write_smbus_addr(hw);
      if (status == AMBR_SUCCESS) {
        status = ambr_write_phy_reg_dn_locked(
            hw, AMBR_LED_CONFIG, static_cast<u16>(ambr_read_reg(hw, AMBR_LED_CTRL)));
      }
    }
    if (status == AMBR_SUCCESS) {
      const u32 address = 2 * ((extcnf & AMBR_EXTCNF_CTRL_POINTER_MASK) >>
                               AMBR_EXTCNF_CTRL_POINTER_SHIFT);
      u32 page = 0;
      for (u32 i = 0; i < count; i++) {
        u16 data = 0, reg = 0;
        status = hw->nvm.ops.read(hw, static_cast<u16>(address + 2 * i), 1, &data);
        if (status != AMBR_SUCCESS) break;
        status = hw->nvm.ops.read(hw, static_cast<u16>(address + 2 * i + 1), 1, &reg);
        if (status != AMBR_SUCCESS) break;
        if (reg == AMBR_TARN_PAGE_SELECT) {
          page = data;
          continue;
        }
        status = hw->phy.ops.write_reg_locked(hw, (reg & AMBR_MAX_PHY_REG_ADDRESS) | page, data);
        if (status != AMBR_SUCCESS) break;
      }
    }
  }
  hw->phy.ops.release(hw);
  return status;
}

s32 ambr_oem_bits_config_AmbriO(struct ambr_hw* hw, bool d0_state) {
  NAL_DEBUGFUNC();
  const u32 type = hw->mac.type;
  if (type < ambr_AmbriR) return AMBR_SUCCESS;
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  const bool lcd_write =
      type == ambr_AmbriR && (ambr_read_reg(hw, AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_LCD_WRITE_ENABLE);
  if (lcd_write || !(ambr_read_reg(hw, AMBR_EXTCNF_FEATURE) & AMBR_EXTCNF_FEATURE_LCD)) {
    hw->phy.ops.release(hw);
    return AMBR_SUCCESS;
  }
  const u32 power = ambr_read_reg(hw, AMBR_PHY_POWER_CTRL);
  u16 oem = 0;
  status = hw->phy.ops.read_reg_locked(hw, AMBR_OEM_BITS, &oem);
  if (status != AMBR_SUCCESS) {
    hw->phy.ops.release(hw);
    return status;
  }
  oem &= ~(AMBR_OEM_BITS_GBE_DISABLE | AMBR_OEM_BITS_LPLU);
  if (d0_state) {
    if (power & AMBR_PHY_POWER_CTRL_GBE_DISABLE) oem |= AMBR_OEM_BITS_GBE_DISABLE;
    if (power & AMBR_PHY_POWER_CTRL_LPLU_D0) oem |= AMBR_OEM_BITS_LPLU;
  } else {
    if (power & (AMBR_PHY_POWER_CTRL_GBE_DISABLE | AMBR_PHY_POWER_CTRL_NOND0A_GBE_DISABLE)) {
      oem |= AMBR_OEM_BITS_GBE_DISABLE;
    }
    if (power & (AMBR_PHY_POWER_CTRL_LPLU_D0 | AMBR_PHY_POWER_CTRL_LPLU_D3)) {
      oem |= AMBR_OEM_BITS_LPLU;
    }
  }
  if ((d0_state || type != ambr_AmbriR) && hw->phy.ops.check_reset_block(hw) == AMBR_SUCCESS) {
    oem |= AMBR_OEM_BITS_RESTART_AN;
  }
  status = hw->phy.ops.write_reg_locked(hw, AMBR_OEM_BITS, oem);
  hw->phy.ops.release(hw);
  return status;
}

s32 ambr_write_smbus_addr(struct ambr_hw* hw) {
  const u32 strap = ambr_read_reg(hw, AMBR_STRAP);
  const u32 frequency = (strap >> kStrapSmbusFreqShift) & kStrapSmbusFreqMask;
  const u16 address = static_cast<u16>((strap >> kStrapSmbusAddrShift) & kStrapSmbusAddrMask);
  u16 value = 0;
  s32 status = ambr_read_phy_reg_dn_locked(hw, AMBR_SMBUS_ADDR, &value);
  if (status != AMBR_SUCCESS) return status;
  value = static_cast<u16>((value & 0xFF80) | address | kSmbusAddressValid | kSmbusPecEnable);
  if (hw->phy.type == ambr_phy_AmbriPhyG) {
    if (frequency == 0) {
      NAL_DEBUGOUT("%s: Unsupported SMB frequency in PHY\n");
    } else {
      const u32 code = frequency - 1;
      value &= ~(kSmbusFreqLow | kSmbusFreqHigh);
      if (code & 1) value |= kSmbusFreqLow;
      if (code & 2) value |= kSmbusFreqHigh;
    }
  }
  return ambr_write_phy_reg_dn_locked(hw, AMBR_SMBUS_ADDR, value);
}

// ---- EMI ----

s32 __ambr_access_emi_reg_locked(struct ambr_hw* hw, u16 address, u16* data, bool read) {
  NAL_DEBUGFUNC();
  s32 status = hw->phy.ops.write_reg_locked(hw, AMBR_EMI_ADDRESS, address);
  if (status != AMBR_SUCCESS) return status;
  return read ? hw->phy.ops.read_reg_locked(hw, AMBR_EMI_DATA, data)
              : hw->phy.ops.write_reg_locked(hw, AMBR_EMI_DATA, *data);
}

s32 ambr_read_emi_reg_locked(struct ambr_hw* hw, u16 address, u16* data) {
  NAL_DEBUGFUNC();
  return __ambr_access_emi_reg_locked(hw, address, data, true);
}

s32 ambr_write_emi_reg_locked(struct ambr_hw* hw, u16 address, u16 data) {
  NAL_DEBUGFUNC();
  return __ambr_access_emi_reg_locked(hw, address, &data, false);
}
