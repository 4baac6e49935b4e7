// DovraD and later: DMA coalescing with its per-traffic-class receive
// thresholds, energy-efficient Ethernet on the DovraD copper PHY and the
// DovraEF backplane boards, malicious-driver detection on the virtual
// functions' queues, and the per-pool source pruning and per-VF EtherType
// anti-spoofing bits.
#include <algorithm>

#include "dovra_DovraDef_fw.h"
#include "dovra_common.h"
#include "dovra_models.h"

namespace {

constexpr u32 kHeadroomLowSpeedKb = 1, kHeadroom1GbKb = 9, kHeadroomKb = 85;
constexpr u32 kMaxFrameKbShift = 26;  // bits 31:16 of MAXFRS, in KB
constexpr u32 kQueues = 128;
constexpr u32 kMaxVfs = 64;

// Queues per pool by the queue layout.
u32 QueuesPerPool(struct dovra_hw* hw) {
  switch (dovra_read_reg(hw, DOVRA_MRQC) & DOVRA_MRQC_MRQE_MASK) {
    case 0xA:
    case 0xD:
      return 4;
    case 0xC:
      return 8;
    default:
      return 2;
  }
}

void Update(struct dovra_hw* hw, u32 reg, u32 bits, bool set) {
  const u32 value = dovra_read_reg(hw, reg);
  dovra_write_reg(hw, reg, set ? value | bits : value & ~bits);
}

// The internal link control of a DovraEF backplane port, `set` bits set and
// `clear` bits cleared.
s32 UpdateLinkControl(struct dovra_hw* hw, u32 set, u32 clear) {
  u32 value = 0;
  const u32 reg = dovra_krm_reg(hw, DOVRA_KRM_LINK_CTRL_1);
  s32 status = hw->mac.ops.read_quell_sb_reg(hw, reg, DOVRA_SB_IOSF_TARGET_KR_PHY, &value);
  if (status != DOVRA_SUCCESS) return status;
  value = (value & ~clear) | set;
  return hw->mac.ops.write_quell_sb_reg(hw, reg, DOVRA_SB_IOSF_TARGET_KR_PHY, value);
}

// The DovraD copper PHY's EEE advertisement (MMD 7), 1000BASE-T and
// 10GBASE-T bits set or cleared; the PHY accesses' statuses are not used.
void UpdatePhyAdvertisement(struct dovra_hw* hw, bool set) {
  constexpr u16 kBits = DOVRA_MDIO_EEE_ADVT_1000T | DOVRA_MDIO_EEE_ADVT_10GT;
  u16 value = 0;
  (void)hw->phy.ops.read_reg(hw, DOVRA_MDIO_EEE_ADVT, DOVRA_MDIO_AUTO_NEG_DEV_TYPE, &value);
  value = set ? value | kBits : value & static_cast<u16>(~kBits);
  (void)hw->phy.ops.write_reg(hw, DOVRA_MDIO_EEE_ADVT, DOVRA_MDIO_AUTO_NEG_DEV_TYPE, value);
}

}  // namespace

s32 dovra_dmac_config_tcs_DovraD(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const struct dovra_dmac_config& config = hw->mac.dmac_config;
  u32 headroom = kHeadroomKb;
  switch (config.link_speed) {
    case DOVRA_LINK_SPEED_10_FULL:
    case DOVRA_LINK_SPEED_100_FULL:
      headroom = kHeadroomLowSpeedKb;
      break;
    case DOVRA_LINK_SPEED_1GB_FULL:
      headroom = kHeadroom1GbKb;
      break;
    default:
      break;
  }
  const u32 max_frame_kb = dovra_read_reg(hw, DOVRA_MAXFRS) >> kMaxFrameKbShift;
  for (u32 tc = 0; tc < DOVRA_MAX_TRAFFIC_CLASS; tc++) {
    u32 reg = dovra_read_reg(hw, DOVRA_DMCTH(tc)) & ~DOVRA_DMCTH_DMACRXT_MASK;
    if (tc < config.num_tcs) {
      const u32 buffer_kb =
          (dovra_read_reg(hw, DOVRA_RXPBSIZE0 + 4 * tc) & DOVRA_RXPBSIZE_MASK) >> DOVRA_RXPBSIZE_SHIFT;
      const u32 threshold = buffer_kb > headroom ? buffer_kb - headroom : 0;
      // The threshold field only.
      reg |= std::max(threshold, max_frame_kb) & DOVRA_DMCTH_DMACRXT_MASK;
    }
    dovra_write_reg(hw, DOVRA_DMCTH(tc), reg);
  }
  return DOVRA_SUCCESS;
}

s32 dovra_dmac_config_DovraD(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const struct dovra_dmac_config& config = hw->mac.dmac_config;
  Update(hw, DOVRA_DMACR, DOVRA_DMACR_DMAC_EN, false);
  if (config.watchdog_timer == 0) return DOVRA_SUCCESS;
  (void)dovra_dmac_config_tcs_DovraD(hw);
  u32 reg = dovra_read_reg(hw, DOVRA_DMACR) & DOVRA_DMACR_HIGH_PRI_MASK;
  reg |= ((static_cast<u32>(config.watchdog_timer) * 100) >> 12) & DOVRA_DMACR_DMACWT_MASK;
  // Only the eight traffic-class bits 23:16 exist.
  if (config.fcoe_en && config.fcoe_tc < DOVRA_MAX_TRAFFIC_CLASS)
    reg |= 1u << (DOVRA_DMACR_TCFCOE_SHIFT + config.fcoe_tc);
  reg |= DOVRA_DMACR_DMAC_EN | DOVRA_DMACR_LX_COAL_IND;
  dovra_write_reg(hw, DOVRA_DMACR, reg);
  return DOVRA_SUCCESS;
}

s32 dovra_dmac_update_tcs_DovraD(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  Update(hw, DOVRA_DMACR, DOVRA_DMACR_DMAC_EN, false);
  (void)dovra_dmac_config_tcs_DovraD(hw);
  Update(hw, DOVRA_DMACR, DOVRA_DMACR_DMAC_EN, true);
  return DOVRA_SUCCESS;
}

s32 dovra_eee_enable_DovraD(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.type == dovra_mac_DovraD) {
    UpdatePhyAdvertisement(hw, true);
    return DOVRA_SUCCESS;
  }
  const u16 id = hw->device_id;
  if (id == DOVRA_DEV_ID_DovraE_KR_B || id == DOVRA_DEV_ID_DovraF_KR || id == DOVRA_DEV_ID_DovraF_KR_1G) {
    return UpdateLinkControl(hw, DOVRA_KRM_LINK_CTRL_1_EEE_CAP_KX | DOVRA_KRM_LINK_CTRL_1_EEE_CAP_KR,
                             DOVRA_KRM_LINK_CTRL_1_EEE_NO_LPI);
  }
  return DOVRA_SUCCESS;
}

s32 dovra_eee_disable_DovraD(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.type == dovra_mac_DovraD) {
    UpdatePhyAdvertisement(hw, false);
    return DOVRA_SUCCESS;
  }
  const u16 id = hw->device_id;
  if (id == DOVRA_DEV_ID_DovraE_KR_B || id == DOVRA_DEV_ID_DovraE_KR || id == DOVRA_DEV_ID_DovraF_KR || id == DOVRA_DEV_ID_DovraF_KR_1G) {
    return UpdateLinkControl(hw, DOVRA_KRM_LINK_CTRL_1_EEE_NO_LPI,
                             DOVRA_KRM_LINK_CTRL_1_EEE_CAP_KX | DOVRA_KRM_LINK_CTRL_1_EEE_CAP_KR);
  }
  return DOVRA_SUCCESS;
}

s32 dovra_setup_eee_DovraD(struct dovra_hw* hw, bool enable_eee) {
  NAL_DEBUGFUNC();
  constexpr u32 kLpi = DOVRA_EEE_TX_LPI_EN | DOVRA_EEE_RX_LPI_EN;
  u32 eeer = dovra_read_reg(hw, DOVRA_EEE_SU);
  s32 status = DOVRA_SUCCESS;
  if (enable_eee) {
    eeer |= kLpi;
    status = dovra_eee_enable_DovraD(hw);
  } else {
    eeer &= ~kLpi;
    status = dovra_eee_disable_DovraD(hw);
  }
  if (status != DOVRA_SUCCESS) return status;
  dovra_write_reg(hw, DOVRA_EEE_SU, eeer);
  return DOVRA_SUCCESS;
}

void dovra_enable_mdd_DovraD(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  Update(hw, DOVRA_DMATXCTL, DOVRA_DMATXCTL_MDP_EN | DOVRA_DMATXCTL_MBINTEN, true);
  Update(hw, DOVRA_RDRXCTL, DOVRA_RDRXCTL_MDP_EN | DOVRA_RDRXCTL_MBINTEN, true);
}

void dovra_disable_mdd_DovraD(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  Update(hw, DOVRA_DMATXCTL, DOVRA_DMATXCTL_MDP_EN | DOVRA_DMATXCTL_MBINTEN, false);
  Update(hw, DOVRA_RDRXCTL, DOVRA_RDRXCTL_MDP_EN | DOVRA_RDRXCTL_MBINTEN, false);
}

void dovra_mdd_event_DovraD(struct dovra_hw* hw, u32* vf_bitmap) {
  NAL_DEBUGFUNC();
  const u32 per_pool = QueuesPerPool(hw);
  for (u32 i = 0; i < DOVRA_MDD_EVENT_WORDS; i++) {
    const u32 events = dovra_read_reg(hw, DOVRA_LVMMC_TX(i)) | dovra_read_reg(hw, DOVRA_LVMMC_RX(i));
    for (u32 bit = 0; bit < 32; bit++) {
      if (!(events & (1u << bit))) continue;
      const u32 vf = (32 * i + bit) / per_pool;
      vf_bitmap[vf / 32] |= 1u << (vf % 32);
    }
  }
}

void dovra_restore_mdd_vf_DovraD(struct dovra_hw* hw, u32 vf) {
  NAL_DEBUGFUNC();
  const u32 per_pool = QueuesPerPool(hw);
  const u32 mask = (1u << per_pool) - 1;
  // A function whose queues lie past the last queue has no event bits.
  if (vf >= kQueues / per_pool) return;
  const u32 first = vf * per_pool;
  const u32 bits = mask << (first % 32);
  dovra_write_reg(hw, DOVRA_LVMMC_TX(first / 32), bits);
  dovra_write_reg(hw, DOVRA_LVMMC_RX(first / 32), bits);
}

void dovra_set_source_pruning_DovraD(struct dovra_hw* hw, bool enable, u32 pool) {
  NAL_DEBUGFUNC();
  if (pool >= DOVRA_MAX_POOLS) return;
  u64 pfflp = static_cast<u64>(dovra_read_reg(hw, DOVRA_PFFLPL)) |
              static_cast<u64>(dovra_read_reg(hw, DOVRA_PFFLPH)) << 32;
  if (enable) {
    pfflp |= u64{1} << pool;
  } else {
    pfflp &= ~(u64{1} << pool);
  }
  dovra_write_reg(hw, DOVRA_PFFLPL, static_cast<u32>(pfflp));
  dovra_write_reg(hw, DOVRA_PFFLPH, static_cast<u32>(pfflp >> 32));
}

void dovra_set_ethertype_anti_spoofing_DovraD(struct dovra_hw* hw, bool enable, s32 vf) {
  NAL_DEBUGFUNC();
  // Functions outside 0 to 63 would land in other registers.
  if (vf < 0 || vf >= static_cast<s32>(kMaxVfs)) return;
  const u32 reg = DOVRA_PFVFSPOOF + 4 * (static_cast<u32>(vf) / 8);
  Update(hw, reg, 1u << (DOVRA_SPOOF_ETHERTYPEAS_SHIFT + static_cast<u32>(vf) % 8), enable);
}
