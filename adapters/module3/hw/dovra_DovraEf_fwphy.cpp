// DovraEF: the copper PHY of the DovraF 1GBASE-T boards that the management
// firmware runs (the host asks for PHY activities through the host
// interface), and the flow-control set-up and pause negotiation of the
// DovraEF boards on the internal KR link, the firmware PHY and the fiber
// ports.
#include "dovra_DovraDef_fw.h"
#include "dovra_common.h"
#include "dovra_models.h"
#include "nalos.h"

namespace {

// Firmware speed bits and the link speeds they stand for, in search order.
struct FwSpeed {
  u32 fw_bit;
  u32 speed;
};
constexpr FwSpeed kFwSpeeds[6] = {
    {0x01, DOVRA_LINK_SPEED_10_FULL},    {0x02, DOVRA_LINK_SPEED_100_FULL},
    {0x04, DOVRA_LINK_SPEED_1GB_FULL},   {0x08, DOVRA_LINK_SPEED_2_5GB_FULL},
    {0x10, DOVRA_LINK_SPEED_5GB_FULL},   {0x20, DOVRA_LINK_SPEED_10GB_FULL},
};

bool ResetSkipped(struct dovra_hw* hw) {
  return hw->phy.reset_disable || dovra_check_reset_blocked(hw);
}

bool RxPauseInStrictIeee(struct dovra_hw* hw) {
  if (!hw->fc.strict_ieee || hw->fc.requested_mode != dovra_fc_rx_pause) return false;
  NAL_DEBUGOUT("%s: dovra_fc_rx_pause not valid in strict IEEE mode\n\n");
  return true;
}

void DefaultToFull(struct dovra_hw* hw) {
  if (hw->fc.requested_mode == dovra_fc_default) hw->fc.requested_mode = dovra_fc_full;
}

// The outcome of a pause negotiation.
void Record(struct dovra_hw* hw, s32 result) {
  if (result == DOVRA_SUCCESS) {
    hw->fc.fc_was_autonegged = true;
  } else {
    hw->fc.fc_was_autonegged = false;
    hw->fc.current_mode = hw->fc.requested_mode;
  }
}

// Whether pause may be negotiated now: autonegotiation of pause enabled
// and the link up (messages as the negotiation routines print them).
bool ReadyToNegotiate(struct dovra_hw* hw) {
  if (hw->fc.disable_fc_autoneg) {
    NAL_DEBUGOUT("%s: Flow control autoneg is disabled\n");
    return false;
  }
  u32 speed = 0;
  bool link_up = false;
  (void)hw->mac.ops.check_link(hw, &speed, &link_up, false);
  if (!link_up) {
    NAL_DEBUGOUT("%s: The link is down\n");
    return false;
  }
  return true;
}

s32 ReadKrm(struct dovra_hw* hw, u32 port0_offset, u32* value) {
  return hw->mac.ops.read_quell_sb_reg(hw, dovra_krm_reg(hw, port0_offset),
                                       DOVRA_SB_IOSF_TARGET_KR_PHY, value);
}

s32 WriteKrm(struct dovra_hw* hw, u32 port0_offset, u32 value) {
  return hw->mac.ops.write_quell_sb_reg(hw, dovra_krm_reg(hw, port0_offset),
                                        DOVRA_SB_IOSF_TARGET_KR_PHY, value);
}

}  // namespace

s32 dovra_fw_phy_request(struct dovra_hw* hw, u16 activity, u32* data) {
  NAL_DEBUGFUNC();
  constexpr u32 kWords = DOVRA_FW_PHY_ACT_REQ_BYTES / 4;
  for (u32 attempt = 0; attempt < DOVRA_FW_PHY_ACT_RETRIES; attempt++) {
    // Bytes 0-3 the header, 4 the port, 6-7 the activity, 8-23 the data
    // words big-endian.
    u32 request[kWords] = {};
    request[0] = DOVRA_FW_PHY_ACT_REQ_CMD | DOVRA_FW_PHY_ACT_REQ_LEN << 8 |
                 static_cast<u32>(DOVRA_HOST_INTERFACE_NO_CHECKSUM) << 24;
    request[1] = hw->bus.lan_id | static_cast<u32>(activity) << 16;
    for (u32 i = 0; i < DOVRA_FW_PHY_ACT_DATA_COUNT; i++)
      request[2 + i] = __builtin_bswap32(data[i]);
    const s32 status = dovra_host_interface_command(hw, request, sizeof request,
                                                    DOVRA_HI_COMMAND_TIMEOUT, true);
    if (status != DOVRA_SUCCESS) return status;
    if (static_cast<u8>(request[0] >> 16) == DOVRA_FW_CEM_RESP_STATUS_SUCCESS) {
      for (u32 i = 0; i < DOVRA_FW_PHY_ACT_DATA_COUNT; i++)
        data[i] = __builtin_bswap32(request[1 + i]);
      return DOVRA_SUCCESS;
    }
    NalDelayMicroseconds(DOVRA_FW_PHY_ACT_RETRY_US);
  }
  return DOVRA_ERR_HOST_INTERFACE_COMMAND;
}

s32 dovra_read_fw_phy_id(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 info[DOVRA_FW_PHY_ACT_DATA_COUNT] = {};
  const s32 status = dovra_fw_phy_request(hw, DOVRA_FW_PHY_ACT_GET_PHY_INFO, info);
  if (status != DOVRA_SUCCESS) return status;
  const u32 fw_speeds = info[0] & DOVRA_FW_PHY_INFO_SPEED_MASK;
  hw->phy.speeds_supported = 0;
  for (const FwSpeed& row : kFwSpeeds)
    if (fw_speeds & row.fw_bit) hw->phy.speeds_supported |= row.speed;
  if (hw->phy.autoneg_advertised == 0) hw->phy.autoneg_advertised = hw->phy.speeds_supported;
  hw->phy.id = (info[0] & DOVRA_FW_PHY_INFO_ID_HI_MASK) | (info[1] & DOVRA_FW_PHY_INFO_ID_LO_MASK);
  hw->phy.revision = info[1] & DOVRA_FW_PHY_INFO_REV_MASK;
  if (hw->phy.id == 0 || hw->phy.id == (DOVRA_FW_PHY_INFO_ID_HI_MASK | DOVRA_FW_PHY_INFO_ID_LO_MASK))
    return DOVRA_ERR_PHY_ADDR_INVALID;
  return DOVRA_SUCCESS;
}

s32 dovra_identify_fw_phy(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  hw->phy.phy_semaphore_mask = hw->bus.lan_id ? DOVRA_GSSR_PHY1_SM : DOVRA_GSSR_PHY0_SM;
  hw->phy.type = dovra_phy_fw;
  return dovra_read_fw_phy_id(hw);
}

s32 dovra_setup_fw_link(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (ResetSkipped(hw)) return DOVRA_SUCCESS;
  if (RxPauseInStrictIeee(hw)) return DOVRA_ERR_INVALID_LINK_SETTINGS;
  u32 setup[DOVRA_FW_PHY_ACT_DATA_COUNT] = {};
  switch (hw->fc.requested_mode) {
    case dovra_fc_rx_pause:
      setup[0] = DOVRA_FW_PHY_ACT_SETUP_LINK_PAUSE_RX;
      break;
    case dovra_fc_tx_pause:
      setup[0] = DOVRA_FW_PHY_ACT_SETUP_LINK_PAUSE_TX;
      break;
    case dovra_fc_full:
      setup[0] = DOVRA_FW_PHY_ACT_SETUP_LINK_PAUSE_RXTX;
      break;
    default:
      break;
  }
  for (const FwSpeed& row : kFwSpeeds)
    if (hw->phy.autoneg_advertised & row.speed) setup[0] |= row.fw_bit;
  setup[0] |= DOVRA_FW_PHY_ACT_SETUP_LINK_AN | DOVRA_FW_PHY_ACT_SETUP_LINK_LP;
  if (hw->phy.eee_speeds_advertised != 0) setup[0] |= DOVRA_FW_PHY_ACT_SETUP_LINK_EEE;
  const s32 status = dovra_fw_phy_request(hw, DOVRA_FW_PHY_ACT_SETUP_LINK, setup);
  if (status != DOVRA_SUCCESS) return status;
  return setup[0] == DOVRA_FW_PHY_ACT_SETUP_LINK_RSP_DOWN ? DOVRA_ERR_OVERTEMP : DOVRA_SUCCESS;
}

s32 dovra_reset_fw_phy(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (ResetSkipped(hw)) return DOVRA_SUCCESS;
  u32 data[DOVRA_FW_PHY_ACT_DATA_COUNT] = {};
  s32 status = dovra_fw_phy_request(hw, DOVRA_FW_PHY_ACT_PHY_SW_RESET, data);
  if (status != DOVRA_SUCCESS) return status;
  u32 init[DOVRA_FW_PHY_ACT_DATA_COUNT] = {};
  status = dovra_fw_phy_request(hw, DOVRA_FW_PHY_ACT_INIT_PHY, init);
  if (status != DOVRA_SUCCESS) return status;
  return dovra_setup_fw_link(hw);
}

s32 dovra_check_fw_phy_overtemp(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 info[DOVRA_FW_PHY_ACT_DATA_COUNT] = {};
  const s32 status = dovra_fw_phy_request(hw, DOVRA_FW_PHY_ACT_GET_LINK_INFO, info);
  if (status != DOVRA_SUCCESS) return status;
  if (!(info[0] & DOVRA_FW_PHY_ACT_GET_LINK_INFO_TEMP)) return DOVRA_SUCCESS;
  (void)dovra_power_down_fw_phy(hw);
  return DOVRA_ERR_OVERTEMP;
}

s32 dovra_power_down_fw_phy(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 data[DOVRA_FW_PHY_ACT_DATA_COUNT] = {1, 0, 0, 0};
  return dovra_fw_phy_request(hw, DOVRA_FW_PHY_ACT_FORCE_LINK_DOWN, data);
}

s32 dovra_setup_fc_fw_phy(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  DefaultToFull(hw);
  return dovra_setup_fw_link(hw);
}

s32 dovra_setup_eee_fw_phy(struct dovra_hw* hw, bool enable_eee) {
  NAL_DEBUGFUNC();
  if ((hw->phy.eee_speeds_advertised != 0) == enable_eee) return DOVRA_SUCCESS;
  hw->phy.eee_speeds_advertised = enable_eee ? hw->phy.eee_speeds_supported : 0;
  return hw->phy.ops.setup_link(hw);
}

void dovra_fc_autoneg_sgmii_dovraf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  s32 result = DOVRA_ERR_FC_NOT_NEGOTIATED;
  if (ReadyToNegotiate(hw)) {
    u32 info[DOVRA_FW_PHY_ACT_DATA_COUNT] = {};
    const s32 status = dovra_fw_phy_request(hw, DOVRA_FW_PHY_ACT_GET_LINK_INFO, info);
    if (status != DOVRA_SUCCESS || !(info[0] & DOVRA_FW_PHY_ACT_GET_LINK_INFO_AN_COMPLETE)) {
      NAL_DEBUGOUT("%s: Auto-Negotiation did not complete\n");
    } else {
      result = dovra_negotiate_fc(hw, info[0], info[0], DOVRA_FW_PHY_ACT_GET_LINK_INFO_FC_RX,
                                  DOVRA_FW_PHY_ACT_GET_LINK_INFO_FC_TX,
                                  DOVRA_FW_PHY_ACT_GET_LINK_INFO_LP_FC_RX,
                                  DOVRA_FW_PHY_ACT_GET_LINK_INFO_LP_FC_TX);
    }
  }
  Record(hw, result);
}

s32 dovra_setup_fc_DovraEf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (RxPauseInStrictIeee(hw)) return DOVRA_ERR_INVALID_LINK_SETTINGS;
  DefaultToFull(hw);
  u32 pause = 0;
  switch (hw->fc.requested_mode) {
    case dovra_fc_none:
      break;
    case dovra_fc_rx_pause:
    case dovra_fc_full:
      pause = DOVRA_KRM_AN_CNTL_1_SYM_PAUSE | DOVRA_KRM_AN_CNTL_1_ASM_PAUSE;
      break;
    case dovra_fc_tx_pause:
      pause = DOVRA_KRM_AN_CNTL_1_ASM_PAUSE;
      break;
    default:
      NAL_DEBUGOUT("%s: Flow control param set incorrectly\n\n");
      return DOVRA_ERR_CONFIG;
  }
  const u16 id = hw->device_id;
  s32 status = DOVRA_SUCCESS;
  if (id == DOVRA_DEV_ID_DovraE_KR || id == DOVRA_DEV_ID_DovraF_KR || id == DOVRA_DEV_ID_DovraF_KR_1G) {
    u32 reg = 0;
    status = ReadKrm(hw, DOVRA_KRM_AN_CNTL_1, &reg);
    if (status != DOVRA_SUCCESS) return status;
    reg &= ~(DOVRA_KRM_AN_CNTL_1_SYM_PAUSE | DOVRA_KRM_AN_CNTL_1_ASM_PAUSE);
    status = WriteKrm(hw, DOVRA_KRM_AN_CNTL_1, reg | pause);
    hw->fc.disable_fc_autoneg = true;
  } else if (id == DOVRA_DEV_ID_DovraE_XFI) {
    hw->fc.disable_fc_autoneg = true;
  }
  return status;
}

s32 dovra_setup_fc_backplane_dovraf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (RxPauseInStrictIeee(hw)) return DOVRA_ERR_INVALID_LINK_SETTINGS;
  DefaultToFull(hw);
  u32 reg = 0;
  s32 status = ReadKrm(hw, DOVRA_KRM_AN_CNTL_1, &reg);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: Auto-Negotiation did not complete\n");
    return status;
  }
  switch (hw->fc.requested_mode) {
    case dovra_fc_none:
      reg &= ~(DOVRA_KRM_AN_CNTL_1_SYM_PAUSE | DOVRA_KRM_AN_CNTL_1_ASM_PAUSE);
      break;
    case dovra_fc_rx_pause:
    case dovra_fc_full:
      reg |= DOVRA_KRM_AN_CNTL_1_SYM_PAUSE | DOVRA_KRM_AN_CNTL_1_ASM_PAUSE;
      break;
    case dovra_fc_tx_pause:
      reg &= ~DOVRA_KRM_AN_CNTL_1_SYM_PAUSE;
      reg |= DOVRA_KRM_AN_CNTL_1_ASM_PAUSE;
      break;
    default:
      NAL_DEBUGOUT("%s: Flow control param set incorrectly\n\n");
      return DOVRA_ERR_CONFIG;
  }
  (void)WriteKrm(hw, DOVRA_KRM_AN_CNTL_1, reg);
  return dovra_restart_an_internal_phy_dovraef(hw);
}

void dovra_fc_autoneg_backplane_dovraf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  s32 result = DOVRA_ERR_FC_NOT_NEGOTIATED;
  if (ReadyToNegotiate(hw)) {
    u32 link = 0;
    const s32 status = ReadKrm(hw, DOVRA_KRM_LINK_S1, &link);
    if (status != DOVRA_SUCCESS || !(link & DOVRA_KRM_LINK_S1_MAC_AN_COMPLETE)) {
      NAL_DEBUGOUT("%s: Auto-Negotiation did not complete\n");
    } else {
      u32 advertised = 0;
      u32 partner = 0;
      result = ReadKrm(hw, DOVRA_KRM_AN_CNTL_1, &advertised);
      if (result == DOVRA_SUCCESS) result = ReadKrm(hw, DOVRA_KRM_LP_BASE_PAGE_HIGH, &partner);
      if (result != DOVRA_SUCCESS) {
        NAL_DEBUGOUT("%s: Auto-Negotiation did not complete\n");
      } else {
        result = dovra_negotiate_fc(hw, advertised, partner, DOVRA_KRM_AN_CNTL_1_SYM_PAUSE,
                                    DOVRA_KRM_AN_CNTL_1_ASM_PAUSE,
                                    DOVRA_KRM_LP_BASE_PAGE_HIGH_SYM_PAUSE,
                                    DOVRA_KRM_LP_BASE_PAGE_HIGH_ASM_PAUSE);
      }
    }
  }
  Record(hw, result);
}

void dovra_fc_autoneg_sfp_dovraf(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  // Fiber ports of DovraF do not negotiate pause.
  hw->fc.fc_was_autonegged = false;
  hw->fc.current_mode = hw->fc.requested_mode;
}
