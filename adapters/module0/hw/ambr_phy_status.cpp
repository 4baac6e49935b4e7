// PHY status of the Ambri PHY families (polarity, cable length, the PHY
// information record, link poll, downshift), and the PHY resets, low-power
// link-up, power up and down and the tarn_3 initialisation script.
#include "ambr_phy.h"

#include "nalos.h"

const u16 ambr_m88_cable_length_table[7] = {0, 50, 80, 110, 140, 140, 255};

const u16 ambr_tarn2_cable_length_table[AMBR_TARN2_AGC_LENGTH_TABLE_SIZE] = {
    0,   0,  0,   0,   0,   0,   0,   0,   3,   5,   8,   11,  13,  16,  18,  21,  0,   0,   0,
    3,   6,  10,  13,  16,  19,  23,  26,  29,  32,  35,  38,  41,  6,   10,  14,  18,  22,  26,
    30,  33, 37,  41,  44,  48,  51,  54,  58,  61,  21,  26,  31,  35,  40,  44,  49,  53,  57,
    61,  65, 68,  72,  75,  79,  82,  40,  45,  51,  56,  61,  66,  70,  75,  79,  83,  87,  91,
    94,  98, 101, 104, 60,  66,  72,  77,  82,  87,  92,  96,  100, 104, 108, 111, 114, 117, 119,
    121, 83, 89,  95,  100, 105, 109, 113, 116, 119, 122, 124, 104, 109, 114, 118, 121, 124};

namespace {

constexpr u32 kM88CableIndexShift = 7;
constexpr u16 kM88CableIndexInvalid = 6;  // 6 and 7 have no upper bound
constexpr u32 kCableDiagPage = 7;
constexpr u32 kCableDiagUnitReg = 21;
constexpr u16 kCableDiagMetres = 0x0400;  // register 21: the length is in metres
constexpr u32 kCableLengthPage = 5;
constexpr u32 kCableLengthReg = 26;
constexpr u16 kCableLengthUndefined = 255;
constexpr u16 kTarn2CableSpread = 15;
constexpr u32 kCfgDoneDelayMs = 10;
constexpr u32 kPhyResetSettleUs = 150;
constexpr u32 kPowerDownSettleMs = 1;
constexpr u32 kLinkPollMsThresholdUs = 1000;

s32 ReadPhy(struct ambr_hw* hw, u32 offset, u16* data) {
  return hw->phy.ops.read_reg(hw, offset, data);
}

s32 WritePhy(struct ambr_hw* hw, u32 offset, u16 data) {
  return hw->phy.ops.write_reg(hw, offset, data);
}

s32 CheckPolarityBit(struct ambr_hw* hw, u32 offset, u16 mask) {
  u16 data = 0;
  const s32 status = ReadPhy(hw, offset, &data);
  if (status == AMBR_SUCCESS)
    hw->phy.cable_polarity = (data & mask) ? ambr_rev_polarity_reversed : ambr_rev_polarity_normal;
  return status;
}

// The link check every information routine starts with: -3 without link.
s32 RequireLink(struct ambr_hw* hw, const char* name) {
  bool link = false;
  const s32 status = ambr_phy_has_link_generic(hw, 1, 0, &link);
  if (status != AMBR_SUCCESS) return status;
  if (!link) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Phy info is only valid if link is up\n", name);
    return AMBR_ERR_CONFIG;
  }
  return AMBR_SUCCESS;
}

// At 1000 Mb/s: cable length and the receiver states; below: undefined.
s32 ReadGigabitInfo(struct ambr_hw* hw, bool gigabit) {
  struct ambr_phy_info* phy = &hw->phy;
  if (!gigabit) {
    phy->cable_length = kCableLengthUndefined;
    phy->local_rx = ambr_rx_status_undefined;
    phy->remote_rx = ambr_rx_status_undefined;
    return AMBR_SUCCESS;
  }
  s32 status = phy->ops.get_cable_length ? phy->ops.get_cable_length(hw) : AMBR_SUCCESS;
  if (status != AMBR_SUCCESS) return status;
  u16 data = 0;
  status = ReadPhy(hw, AMBR_PHY_1000T_STATUS, &data);
  if (status != AMBR_SUCCESS) return status;
  phy->local_rx =
      (data & AMBR_SR_1000T_LOCAL_RX_STATUS) ? ambr_rx_status_ok : ambr_rx_status_not_ok;
  phy->remote_rx =
      (data & AMBR_SR_1000T_REMOTE_RX_STATUS) ? ambr_rx_status_ok : ambr_rx_status_not_ok;
  return AMBR_SUCCESS;
}

// The m88 table's range for an index below 6.
void SetM88CableLength(struct ambr_hw* hw, u16 index) {
  hw->phy.min_cable_length = ambr_m88_cable_length_table[index];
  hw->phy.max_cable_length = ambr_m88_cable_length_table[index + 1];
  hw->phy.cable_length =
      static_cast<u16>((hw->phy.min_cable_length + hw->phy.max_cable_length) / 2);
}

// The cable diagnostic of page 7: the length register of this PHY address
// and the unit register.
s32 ReadCableDiagnostic(struct ambr_hw* hw, u32 length_reg, u32 unit_reg) {
  u16 length = 0;
  u16 unit = 0;
  s32 status = ReadPhy(hw, length_reg, &length);
  if (status != AMBR_SUCCESS) return status;
  status = ReadPhy(hw, unit_reg, &unit);
  if (status != AMBR_SUCCESS) return status;
  if (!(unit & kCableDiagMetres)) length = static_cast<u16>(length / 100);
  hw->phy.min_cable_length = hw->phy.max_cable_length = hw->phy.cable_length = length;
  return AMBR_SUCCESS;
}

}  // namespace

// ---- Polarity ----

s32 ambr_check_polarity_m88(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return CheckPolarityBit(hw, AMBR_M88_PHY_SPEC_STATUS, AMBR_M88_PSSR_REV_POLARITY);
}

s32 ambr_check_polarity_tarn(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 data = 0;
  const s32 status = ReadPhy(hw, AMBR_TARN_PORT_STATUS, &data);
  if (status != AMBR_SUCCESS) return status;
  if ((data & AMBR_TARN_PSSR_SPEED) == AMBR_TARN_PSSR_1000MBPS)
    return CheckPolarityBit(hw, AMBR_TARN_PCS_INIT, AMBR_TARN_PHY_POLARITY_MASK);
  return CheckPolarityBit(hw, AMBR_TARN_PORT_STATUS, AMBR_TARN_PSSR_POLARITY_REVERSED);
}

s32 ambr_check_polarity_orla(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->phy.polarity_correction)
    return CheckPolarityBit(hw, AMBR_ORLA_PHY_SPEC_CTRL, AMBR_ORLA_PSCR_POLARITY_REVERSED);
  return CheckPolarityBit(hw, AMBR_ORLA_PHY_SPEC_STATUS, AMBR_ORLA_PSSR_FORCED_POLARITY_REVERSED);
}

s32 ambr_check_polarity_AmbriPhyA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return CheckPolarityBit(hw, AMBR_AMBRIPHYA_STATUS, AMBR_AMBRIPHYA_STATUS_REV_POLARITY);
}

// ---- Cable length ----

s32 ambr_get_cable_length_m88(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 data = 0;
  const s32 status = ReadPhy(hw, AMBR_M88_PHY_SPEC_STATUS, &data);
  if (status != AMBR_SUCCESS) return status;
  const u16 index = static_cast<u16>((data & AMBR_M88_PSSR_CABLE_LENGTH) >> kM88CableIndexShift);
  if (index >= kM88CableIndexInvalid) return AMBR_ERR_PHY;
  SetM88CableLength(hw, index);
  return AMBR_SUCCESS;
}

// A measured index outside the table still gives the saved page back, so
// the PHY's copper registers stay where later accesses expect them.
s32 ambr_get_cable_length_m88_gen2(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  const u32 length_reg = AMBR_M88_PHY_SPEC_CTRL + phy->addr;
  u16 page = 0;
  s32 status;
  switch (phy->id) {
    case AMBR_PHY_ID_AMBRIPHYF:
    case AMBR_PHY_ID_AMBRIPHYF_67C9:
      return AMBR_SUCCESS;
    case AMBR_PHY_ID_AMBRIPHYE:
    case AMBR_PHY_ID_AMBRIPHYE_MARVELL:
      return ReadCableDiagnostic(hw, (kCableDiagPage << 16) | length_reg,
                                 (kCableDiagPage << 16) | kCableDiagUnitReg);
    case 0x01410DD0:
    case 0x01410DF0:
    case 0x01410EA0:
    case 0x01410DC0:
      status = ReadPhy(hw, AMBR_M88_PAGE_SELECT, &page);
      if (status != AMBR_SUCCESS) return status;
      status = WritePhy(hw, AMBR_M88_PAGE_SELECT, kCableDiagPage);
      if (status != AMBR_SUCCESS) return status;
      status = ReadCableDiagnostic(hw, length_reg, kCableDiagUnitReg);
      if (status != AMBR_SUCCESS) return status;
      return WritePhy(hw, AMBR_M88_PAGE_SELECT, page);
    case 0x01410C90: {
      status = ReadPhy(hw, AMBR_M88_PAGE_SELECT, &page);
      if (status != AMBR_SUCCESS) return status;
      status = WritePhy(hw, AMBR_M88_PAGE_SELECT, kCableLengthPage);
      if (status != AMBR_SUCCESS) return status;
      u16 data = 0;
      status = ReadPhy(hw, kCableLengthReg, &data);
      if (status != AMBR_SUCCESS) return status;
      const u16 index =
          static_cast<u16>((data & AMBR_M88_PSSR_CABLE_LENGTH) >> kM88CableIndexShift);
      if (index >= kM88CableIndexInvalid) {
        (void)WritePhy(hw, AMBR_M88_PAGE_SELECT, page);
        return AMBR_ERR_PHY;
      }
      SetM88CableLength(hw, index);
      return WritePhy(hw, AMBR_M88_PAGE_SELECT, page);
    }
    default:
      return AMBR_ERR_PHY;
  }
}

s32 ambr_get_cable_length_tarn_2(struct ambr_hw* hw) {
  static const u32 kAgcRegisters[] = {AMBR_TARN2_AGC_A, AMBR_TARN2_AGC_B, AMBR_TARN2_AGC_C,
                                      AMBR_TARN2_AGC_D};
  const u16* table = ambr_tarn2_cable_length_table;
  NAL_DEBUGFUNC();
  u32 sum = 0;
  u16 smallest = AMBR_TARN2_AGC_LENGTH_TABLE_SIZE - 1;
  u16 largest = 0;
  for (u32 reg : kAgcRegisters) {
    u16 data = 0;
    const s32 status = ReadPhy(hw, reg, &data);
    if (status != AMBR_SUCCESS) return status;
    const u16 index =
        static_cast<u16>((data >> AMBR_TARN2_AGC_LENGTH_SHIFT) & AMBR_TARN2_AGC_LENGTH_MASK);
    if (index == 0 || index >= AMBR_TARN2_AGC_LENGTH_TABLE_SIZE) return AMBR_ERR_PHY;
    if (table[smallest] > table[index]) smallest = index;
    if (table[largest] < table[index]) largest = index;
    sum += table[index];
  }
  // The two middle channels count.
  sum -= table[largest] + table[smallest];
  const u16 average = static_cast<u16>(sum / 2);
  hw->phy.min_cable_length =
      average > kTarn2CableSpread ? static_cast<u16>(average - kTarn2CableSpread) : 0;
  hw->phy.max_cable_length = static_cast<u16>(average + kTarn2CableSpread);
  hw->phy.cable_length =
      static_cast<u16>((hw->phy.min_cable_length + hw->phy.max_cable_length) / 2);
  return AMBR_SUCCESS;
}

s32 ambr_get_cable_length_AmbriPhyA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 data = 0;
  const s32 status = ReadPhy(hw, AMBR_AMBRIPHYA_DIAG_STATUS, &data);
  if (status != AMBR_SUCCESS) return status;
  const u16 length =
      static_cast<u16>((data & AMBR_AMBRIPHYA_CABLE_LENGTH) >> AMBR_AMBRIPHYA_CABLE_LENGTH_SHIFT);
  if (length == kCableLengthUndefined) return AMBR_ERR_PHY;
  hw->phy.cable_length = length;
  return AMBR_SUCCESS;
}

// ---- PHY information ----

s32 ambr_get_phy_info_m88(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  if (phy->media_type != ambr_media_type_copper) {
    NAL_DEBUGOUT("%s: Phy info is only valid for copper media\n");
    return AMBR_ERR_CONFIG;
  }
  s32 status = RequireLink(hw, __func__);
  if (status != AMBR_SUCCESS) return status;
  u16 data = 0;
  status = ReadPhy(hw, AMBR_M88_PHY_SPEC_CTRL, &data);
  if (status != AMBR_SUCCESS) return status;
  phy->polarity_correction = (data & AMBR_M88_PSCR_POLARITY_REVERSAL) != 0;
  status = ambr_check_polarity_m88(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ReadPhy(hw, AMBR_M88_PHY_SPEC_STATUS, &data);
  if (status != AMBR_SUCCESS) return status;
  phy->is_mdix = (data & AMBR_M88_PSSR_MDIX) != 0;
  return ReadGigabitInfo(hw, (data & AMBR_M88_PSSR_SPEED) == AMBR_M88_PSSR_1000MBS);
}

s32 ambr_get_phy_info_tarn(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  s32 status = RequireLink(hw, __func__);
  if (status != AMBR_SUCCESS) return status;
  phy->polarity_correction = true;
  status = ambr_check_polarity_tarn(hw);
  if (status != AMBR_SUCCESS) return status;
  u16 data = 0;
  status = ReadPhy(hw, AMBR_TARN_PORT_STATUS, &data);
  if (status != AMBR_SUCCESS) return status;
  phy->is_mdix = (data & AMBR_TARN_PSSR_MDIX) != 0;
  return ReadGigabitInfo(hw, (data & AMBR_TARN_PSSR_SPEED) == AMBR_TARN_PSSR_1000MBPS);
}

s32 ambr_get_phy_info_AmbriPhyA(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  s32 status = RequireLink(hw, __func__);
  if (status != AMBR_SUCCESS) return status;
  phy->polarity_correction = true;
  status = ambr_check_polarity_AmbriPhyA(hw);
  if (status != AMBR_SUCCESS) return status;
  u16 data = 0;
  status = ReadPhy(hw, AMBR_AMBRIPHYA_STATUS, &data);
  if (status != AMBR_SUCCESS) return status;
  phy->is_mdix = (data & AMBR_AMBRIPHYA_STATUS_MDIX) != 0;
  return ReadGigabitInfo(hw, (data & AMBR_AMBRIPHYA_STATUS_SPEED) == AMBR_AMBRIPHYA_STATUS_1000);
}

s32 ambr_get_phy_info_orla(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  s32 status = RequireLink(hw, __func__);
  if (status != AMBR_SUCCESS) return status;
  u16 data = 0;
  status = ReadPhy(hw, AMBR_ORLA_PHY_SPEC_STATUS, &data);
  if (status != AMBR_SUCCESS) return status;
  phy->polarity_correction = !(data & AMBR_ORLA_PSSR_AUTO_POLARITY_DISABLED);
  if (phy->polarity_correction) {
    status = ambr_check_polarity_orla(hw);
    if (status != AMBR_SUCCESS) return status;
  } else {
    phy->cable_polarity = (data & AMBR_ORLA_PSSR_FORCED_POLARITY_REVERSED)
                              ? ambr_rev_polarity_reversed
                              : ambr_rev_polarity_normal;
  }
  status = ReadPhy(hw, AMBR_ORLA_MDIX_CTRL, &data);
  if (status != AMBR_SUCCESS) return status;
  phy->is_mdix = (data & AMBR_ORLA_MDIX_IN_FORCE) != 0;
  return ReadGigabitInfo(hw, false);
}

// ---- Link poll and downshift ----

s32 ambr_phy_has_link_generic(struct ambr_hw* hw, u32 iterations, u32 usec_interval,
                              bool* success) {
  NAL_DEBUGFUNC();
  if (!hw->phy.ops.read_reg) {
    *success = false;
    return AMBR_SUCCESS;
  }
  // The count is as wide as `iterations`, so every poll ends.
  s32 status = AMBR_SUCCESS;
  u32 i = 0;
  for (; i < iterations; i++) {
    u16 phy_status = 0;
    // The link bit is latched low: the first read gives the latched value.
    status = ReadPhy(hw, AMBR_PHY_STATUS, &phy_status);
    if (status != AMBR_SUCCESS) {
      if (usec_interval >= kLinkPollMsThresholdUs)
        NalDelayMilliseconds(usec_interval / 1000);
      else
        NalDelayMicroseconds(usec_interval);
    }
    status = ReadPhy(hw, AMBR_PHY_STATUS, &phy_status);
    if (status != AMBR_SUCCESS) break;
    if (phy_status & AMBR_MII_SR_LINK_STATUS) break;
    if (usec_interval >= kLinkPollMsThresholdUs)
      NalDelayMilliseconds(usec_interval / 1000);
    else
      NalDelayMicroseconds(usec_interval);
  }
  *success = i < iterations;
  return status;
}

s32 ambr_check_downshift_generic(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  u32 offset;
  u16 mask;
  switch (phy->type) {
    case ambr_phy_m88:
    case ambr_phy_AmbriPhyD:
    case ambr_phy_wex:
    case ambr_phy_AmbriPhyB:
    case ambr_phy_AmbriPhyE:
      offset = AMBR_M88_PHY_SPEC_STATUS;
      mask = AMBR_M88_PSSR_DOWNSHIFT;
      break;
    case ambr_phy_tarn:
    case ambr_phy_tarn_2:
    case ambr_phy_tarn_3:
      offset = AMBR_TARN_LINK_HEALTH;
      mask = AMBR_TARN_PLHR_SS_DOWNGRADE;
      break;
    default:
      phy->speed_downgraded = false;
      return AMBR_SUCCESS;
  }
  u16 data = 0;
  const s32 status = ReadPhy(hw, offset, &data);
  if (status == AMBR_SUCCESS) phy->speed_downgraded = (data & mask) != 0;
  return status;
}

s32 ambr_check_downshift(struct ambr_hw* hw) {
  return ambr_check_downshift_generic(hw);
}

// ---- Resets ----

s32 ambr_check_reset_block_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return (ambr_read_reg(hw, AMBR_MNG_CTRL) & AMBR_MNG_CTRL_BLK_PHY_RESET) ? AMBR_BLK_PHY_RESET
                                                                          : AMBR_SUCCESS;
}

s32 ambr_get_cfg_done_generic(struct ambr_hw* /*hw*/) {
  NAL_DEBUGFUNC();
  NalDelayMilliseconds(kCfgDoneDelayMs);
  return AMBR_SUCCESS;
}

s32 ambr_phy_sw_reset_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (!hw->phy.ops.read_reg) return AMBR_SUCCESS;
  u16 phy_ctrl = 0;
  s32 status = ReadPhy(hw, AMBR_PHY_CONTROL, &phy_ctrl);
  if (status != AMBR_SUCCESS) return status;
  status = WritePhy(hw, AMBR_PHY_CONTROL, phy_ctrl | AMBR_MII_CR_RESET);
  if (status != AMBR_SUCCESS) return status;
  NalDelayMicroseconds(1);
  return AMBR_SUCCESS;
}

// A reset that manageability blocks is skipped: the firmware owns the PHY
// then, and set-up goes on without it.
s32 ambr_phy_hw_reset_generic(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  if (phy->ops.check_reset_block && phy->ops.check_reset_block(hw) != AMBR_SUCCESS)
    return AMBR_SUCCESS;
  s32 status = phy->ops.acquire ? phy->ops.acquire(hw) : AMBR_SUCCESS;
  if (status != AMBR_SUCCESS) return status;

  const u32 ctrl = ambr_read_reg(hw, AMBR_CTRL);
  ambr_write_reg(hw, AMBR_CTRL, ctrl | AMBR_CTRL_PHY_RST);
  ambr_write_flush(hw);
  NalDelayMicroseconds(phy->reset_delay_us);
  ambr_write_reg(hw, AMBR_CTRL, ctrl);
  ambr_write_flush(hw);
  NalDelayMicroseconds(kPhyResetSettleUs);
  if (phy->ops.release) phy->ops.release(hw);

  status = phy->ops.get_cfg_done ? phy->ops.get_cfg_done(hw) : AMBR_SUCCESS;
  if (hw->mac.fpga_platform && phy->id == 0x01410CD0)
    (void)WritePhy(hw, AMBR_M88_PHY_GEN_CONTROL, 0x4104);
  return status;
}

s32 ambr_phy_reset_dsp_generic(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  if (!hw->phy.ops.write_reg) return AMBR_SUCCESS;
  const s32 status = WritePhy(hw, AMBR_M88_PHY_PAGE_DATA, 0x00C1);
  if (status != AMBR_SUCCESS) return status;
  return WritePhy(hw, AMBR_M88_PHY_PAGE_DATA, 0);
}

s32 ambr_set_d3_lplu_state_generic(struct ambr_hw* hw, bool active) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  if (!phy->ops.read_reg) return AMBR_SUCCESS;
  u16 data = 0;
  s32 status = ReadPhy(hw, AMBR_TARN_POWER_MGMT, &data);
  if (status != AMBR_SUCCESS) return status;

  if (active) {
    // Low-power link-up only where 1000 Mb/s need not be reached.
    const u16 advertised = phy->autoneg_advertised;
    if (advertised != 0x2F && advertised != 0x0F && advertised != 0x03) return AMBR_SUCCESS;
    data |= AMBR_TARN_PM_D3_LPLU;
    status = WritePhy(hw, AMBR_TARN_POWER_MGMT, data);
    if (status != AMBR_SUCCESS) return status;
    status = ReadPhy(hw, AMBR_TARN_PORT_CONFIG, &data);
    if (status != AMBR_SUCCESS) return status;
    data &= ~AMBR_TARN_SMART_SPEED;
    return WritePhy(hw, AMBR_TARN_PORT_CONFIG, data);
  }

  data &= ~AMBR_TARN_PM_D3_LPLU;
  status = WritePhy(hw, AMBR_TARN_POWER_MGMT, data);
  if (status != AMBR_SUCCESS) return status;
  if (phy->smart_speed == ambr_smart_speed_on || phy->smart_speed == ambr_smart_speed_off) {
    status = ReadPhy(hw, AMBR_TARN_PORT_CONFIG, &data);
    if (status != AMBR_SUCCESS) return status;
    if (phy->smart_speed == ambr_smart_speed_on)
      data |= AMBR_TARN_SMART_SPEED;
    else
      data &= ~AMBR_TARN_SMART_SPEED;
    status = WritePhy(hw, AMBR_TARN_PORT_CONFIG, data);
  }
  return status;
}

// ---- Power ----

void ambr_power_up_phy_copper(struct ambr_hw* hw) {
  u16 phy_ctrl = 0;
  (void)ReadPhy(hw, AMBR_PHY_CONTROL, &phy_ctrl);
  phy_ctrl &= ~AMBR_MII_CR_POWER_DOWN;
  (void)WritePhy(hw, AMBR_PHY_CONTROL, phy_ctrl);
}

void ambr_power_down_phy_copper(struct ambr_hw* hw) {
  u16 phy_ctrl = 0;
  (void)ReadPhy(hw, AMBR_PHY_CONTROL, &phy_ctrl);
  phy_ctrl |= AMBR_MII_CR_POWER_DOWN;
  (void)WritePhy(hw, AMBR_PHY_CONTROL, phy_ctrl);
  NalDelayMilliseconds(kPowerDownSettleMs);
}

// ---- tarn_3 initialisation ----

s32 ambr_phy_init_script_tarn3(struct ambr_hw* hw) {
  static const struct {
    u32 reg;
    u16 value;
  } kScript[] = {
      {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0}, {0x2010, 0x10B0},
      {0x2011, 0x0000}, {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE}, {0x2F70, 0x29E4},
      {0x0000, 0x0140}, {0x1F30, 0x1606}, {0x1F31, 0xB814}, {0x1F35, 0x002A}, {0x1F3E, 0x0067},
      {0x1F54, 0x0065}, {0x1F55, 0x002A}, {0x1F56, 0x002A}, {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF},
      {0x1F77, 0x1DEC}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210}, {0x1895, 0x0003}, {0x1796, 0x0008},
      {0x1798, 0xD008}, {0x1898, 0xD918}, {0x187A, 0x0800}, {0x0019, 0x008D}, {0x001B, 0x2080},
      {0x0014, 0x0045}, {0x0000, 0x1340},
  };
  NAL_DEBUGOUT("%s: Running TARN 3 PHY init script\n");
  for (const auto& step : kScript) (void)WritePhy(hw, step.reg, step.value);
  return AMBR_SUCCESS;
}
