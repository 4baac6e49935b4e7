// Fenra PF reset and register set-up.
#include "fenra_reset.h"

#include <algorithm>

#include "fenra_nvm.h"
#include "fenra_switch.h"

namespace {

constexpr u32 kDebugMask = 0x40;

// The pre-configuration register of an absolute queue number and the
// queue's number within its block of 128.
void PreConfigure(struct fenra_hw* hw, u32 absolute, u32 request) {
  const u32 block = absolute / 128;
  const u32 number = absolute % 128;
  const u32 reg = FENRA_GLLAN_TXPRE_QDIS + 4 * block;
  u32 value = fenra_rd32(hw, reg);
  value = (value & ~FENRA_GLLAN_TXPRE_QDIS_QINDX_MASK) | number | request;
  fenra_wr32(hw, reg, value);
}

// Writes value to count registers from base, 4 bytes apart; nothing for a
// count of 0 or less.
void FillRegisters(struct fenra_hw* hw, u32 base, s64 count, u32 value) {
  for (s64 i = 0; i < count; i++) fenra_wr32(hw, base + 4 * static_cast<u32>(i), value);
}

}  // namespace

fenra_status fenra_poll_globr(struct fenra_hw* hw, u32 retry_limit) {
  u32 reg = 0;
  for (u32 cnt = 0; cnt < retry_limit; cnt++) {
    reg = fenra_rd32(hw, FENRA_GLGEN_RSTAT);
    if (!(reg & FENRA_GLGEN_RSTAT_DEVSTATE_MASK)) return FENRA_SUCCESS;
    fenra_msec_delay(100);
  }
  fenra_debug(hw, kDebugMask, "%s: Global reset failed.\n", __func__);
  fenra_debug(hw, kDebugMask, "%s: FENRA_GLGEN_RSTAT = 0x%x\n", __func__, reg);
  return FENRA_ERR_RESET_FAILED;
}

fenra_status fenra_pf_reset(struct fenra_hw* hw) {
  const bool emulation = hw->emulation_platform != 0;
  if (emulation) {
    fenra_wr32(hw, FENRA_GLGEN_EMULATION, fenra_rd32(hw, FENRA_GLGEN_EMULATION) | 0x2);
    const u32 rstctl = fenra_rd32(hw, FENRA_GLGEN_RSTCTL);
    fenra_wr32(hw, FENRA_GLGEN_RSTCTL, (rstctl & ~FENRA_GLGEN_RSTCTL_GRSTDEL_MASK) | 8);
  }
  // Wait out a global reset in progress. With a delay field of 0 there is
  // no poll: the PF reset below runs.
  const u32 grst_del = fenra_rd32(hw, FENRA_GLGEN_RSTCTL) & FENRA_GLGEN_RSTCTL_GRSTDEL_MASK;
  const u32 grst_limit = std::min<u32>(grst_del * 20, 160);
  u32 cnt = 0;
  u32 rstat = 0;
  for (; cnt < grst_limit; cnt++) {
    rstat = fenra_rd32(hw, FENRA_GLGEN_RSTAT);
    if (!(rstat & FENRA_GLGEN_RSTAT_DEVSTATE_MASK)) break;
    fenra_msec_delay(100);
  }
  if (rstat & FENRA_GLGEN_RSTAT_DEVSTATE_MASK) {
    fenra_debug(hw, kDebugMask, "%s: Global reset polling failed to complete.\n", __func__);
    return FENRA_ERR_RESET_FAILED;
  }

  // Wait for the firmware's core and global modules.
  const u32 ready = FENRA_GLNVM_ULD_CORER_DONE | FENRA_GLNVM_ULD_GLOBR_DONE;
  u32 uld = 0;
  for (u32 cnt1 = 0; cnt1 < 200; cnt1++) {
    uld = fenra_rd32(hw, FENRA_GLNVM_ULD) & ready;
    if (uld == ready) {
      fenra_debug(hw, kDebugMask, "%s: Core and Global modules ready %d\n", __func__, cnt1);
      break;
    }
    fenra_msec_delay(10);
  }
  if (uld == 0) {
    fenra_debug(hw, kDebugMask, "%s: wait for FW Reset complete timedout\n", __func__);
    fenra_debug(hw, kDebugMask, "%s: FENRA_GLNVM_ULD = 0x%x\n", __func__, uld);
    return FENRA_ERR_RESET_FAILED;
  }

  // The PF software reset, unless a global reset was in progress (it has
  // reset the function already).
  if (cnt == 0) {
    fenra_wr32(hw, FENRA_PFGEN_CTRL, fenra_rd32(hw, FENRA_PFGEN_CTRL) | FENRA_PFGEN_CTRL_PFSWR);
    u32 ctrl = 0;
    rstat = 0;
    for (u32 i = 0; i < 200; i++) {
      rstat = fenra_rd32(hw, FENRA_GLGEN_RSTAT);
      if (rstat & FENRA_GLGEN_RSTAT_DEVSTATE_MASK) break;
      ctrl = fenra_rd32(hw, FENRA_PFGEN_CTRL);
      if (!(ctrl & FENRA_PFGEN_CTRL_PFSWR)) break;
      if (emulation) fenra_msec_delay(500);
      fenra_msec_delay(1);
    }
    if (rstat & FENRA_GLGEN_RSTAT_DEVSTATE_MASK) {
      if (fenra_poll_globr(hw, grst_limit) != FENRA_SUCCESS) return FENRA_ERR_RESET_FAILED;
    } else if (ctrl & FENRA_PFGEN_CTRL_PFSWR) {
      fenra_debug(hw, kDebugMask, "%s: PF reset polling failed to complete.\n", __func__);
      return FENRA_ERR_RESET_FAILED;
    }
  }
  if (emulation) fenra_msec_delay(2000);
  return FENRA_SUCCESS;
}

void fenra_clear_hw(struct fenra_hw* hw) {
  const u32 cnf2 = fenra_rd32(hw, FENRA_GLPCI_CNF2);
  const s64 count_a = (cnf2 >> 2) & 0x7FF;
  const s64 count_b = (cnf2 >> 13) & 0x7FF;

  const u32 qalloc = fenra_rd32(hw, FENRA_PFLAN_QALLOC);
  const u32 first_queue = qalloc & 0x7FF;
  const u32 last_queue = (qalloc >> 16) & 0x7FF;
  const s64 num_queues =
      (qalloc & 0x80000000u) ? s64{last_queue} - s64{first_queue} + 1 : 0;

  const u32 range = fenra_rd32(hw, FENRA_PF_RANGE2);
  const s64 range_length =
      (range & 0x80000000u) ? s64{(range >> 8) & 0xFF} - s64{range & 0xFF} + 1 : 0;

  fenra_wr32(hw, 0x38800, 0);
  FillRegisters(hw, 0x34800, count_a - 2, 0x18);
  fenra_wr32(hw, 0x38500, 0x7FF);
  FillRegisters(hw, 0x35000, count_a - 2, 0x7FF);
  FillRegisters(hw, 0x2A800, range_length, 0x7FF);
  FillRegisters(hw, 0x25000, count_b - 2, 0x7FF);

  for (s64 i = 0; i < num_queues; i++) {
    PreConfigure(hw, first_queue + static_cast<u32>(i), FENRA_GLLAN_TXPRE_QDIS_SET_QDIS);
  }
  fenra_usec_delay(400);
  for (s64 i = 0; i < num_queues; i++) {
    const u32 at = 4 * static_cast<u32>(i);
    fenra_wr32(hw, 0x3C000 + at, 0);
    fenra_wr32(hw, 0x100000 + at, 0);
    fenra_wr32(hw, 0x3A000 + at, 0);
    fenra_wr32(hw, 0x120000 + at, 0);
  }
  fenra_usec_delay(50);
}

void fenra_tx_queue_predisable(struct fenra_hw* hw, u32 queue, bool enable) {
  PreConfigure(hw, hw->func_caps.base_queue + queue,
               enable ? FENRA_GLLAN_TXPRE_QDIS_CLEAR_QDIS : FENRA_GLLAN_TXPRE_QDIS_SET_QDIS);
}

fenra_status fenra_configure_hw(struct fenra_hw* hw) {
  _NalWriteMacRegister32ViaAq(hw->back, FENRA_GLGEN_RSTCTL, 8);
  const u32 pf = hw->pf_id;
  fenra_wr32(hw, 0xC0800 + 4 * pf, 0x10000 | pf);
  fenra_wr32(hw, 0xC0C00 + 4 * pf, pf);
  fenra_wr32(hw, 0xC0B00 + 4 * pf, 0x80000000u);
  fenra_wr32(hw, 0x442F0, (fenra_rd32(hw, 0x442F0) & ~0xFu) | 1);
  fenra_wr32(hw, 0xAE080, (fenra_rd32(hw, 0xAE080) & ~0xFu) | 1);
  if (hw->mac_type >= FENRA_MAC_B) return FENRA_SUCCESS;
  const u32 gens = fenra_rd32(hw, FENRA_GLNVM_GENS);
  if ((gens & 0x1) && (gens & (0x1u << 25))) {
    fenra_write_rx_ctl(hw, 0x246280, 2);
    return FENRA_SUCCESS;
  }
  fenra_debug(hw, kDebugMask, "%s: NVM Autoload failed : Error Configuring HW\n", __func__);
  return FENRA_ERR_NVM;
}

fenra_status fenra_read_pba_string(struct fenra_hw* hw, u8* pba_num, u32 pba_num_size) {
  u16 pba_word = 0;
  fenra_status ret = fenra_read_nvm_word(hw, 0x15, &pba_word);
  if (ret != FENRA_SUCCESS || pba_word != 0xFAFA) {
    fenra_debug(hw, kDebugMask, "%s: Failed to read PBA flags or flag is invalid.\n", __func__);
    // A flag word other than 0xFAFA means there is no PBA block: a failure
    // with an empty string.
    if (ret == FENRA_SUCCESS) {
      if (pba_num != nullptr && pba_num_size > 0) pba_num[0] = 0;
      ret = FENRA_ERR_NVM;
    }
    return ret;
  }
  u16 pba_ptr = 0;
  ret = fenra_read_nvm_word(hw, 0x16, &pba_ptr);
  if (ret != FENRA_SUCCESS) {
    fenra_debug(hw, kDebugMask, "%s: Failed to read PBA Block pointer.\n", __func__);
    return ret;
  }
  u16 pba_size = 0;
  ret = fenra_read_nvm_word(hw, pba_ptr, &pba_size);
  if (ret != FENRA_SUCCESS) {
    fenra_debug(hw, kDebugMask, "%s: Failed to read PBA Block size.\n", __func__);
    return ret;
  }
  // The size counts the size word itself: 0 is no block.
  if (pba_size == 0) {
    if (pba_num != nullptr && pba_num_size > 0) pba_num[0] = 0;
    return FENRA_ERR_CONFIG;
  }
  const u32 data_words = pba_size - 1u;
  if (pba_num_size < data_words * 2 + 1) {
    fenra_debug(hw, kDebugMask, "%s: Buffer to small for PBA data.\n", __func__);
    return FENRA_ERR_PARAM;
  }
  for (u32 i = 0; i < data_words; i++) {
    u16 word = 0;
    ret = fenra_read_nvm_word(hw, static_cast<u16>(pba_ptr + 1 + i), &word);
    if (ret != FENRA_SUCCESS) {
      fenra_debug(hw, kDebugMask, "%s: Failed to read PBA Block word %d.\n", __func__, i);
      return ret;
    }
    pba_num[i * 2] = static_cast<u8>(word >> 8);
    pba_num[i * 2 + 1] = static_cast<u8>(word);
  }
  pba_num[data_words * 2] = 0;
  return FENRA_SUCCESS;
}

void fenra_set_bus_info_from_link_status(struct fenra_hw* hw, u16 link_status) {
  hw->bus.type = 3;
  const u32 width = (link_status >> 4) & 0x3F;
  hw->bus.width = (width == 1 || width == 2 || width == 4 || width == 8) ? width : 0;
  switch (link_status & 0xF) {
    case 1:
      hw->bus.speed = 2500;
      break;
    case 2:
      hw->bus.speed = 5000;
      break;
    case 3:
      hw->bus.speed = 8000;
      break;
    default:
      hw->bus.speed = 0;
      break;
  }
}
