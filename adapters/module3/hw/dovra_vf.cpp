// The virtual function: its operation table, the reset handshake with the
// PF, the link check, the filter requests sent through the mailbox, and the
// map from a VF register to the same register in its PF's space.
//
// A VF has no register window of its own here: its record's register path
// maps every VF offset onto the PF's window with the VF's own index. So the
// routines below address VF offsets only and leave the mapping to that path.
#include <cstring>

#include "dovra_common.h"
#include "dovra_mbx.h"
#include "nalos.h"

namespace {

// VF register offsets.
constexpr u32 kVfCtrl = 0x00000;
constexpr u32 kVfLinks = 0x00010;
constexpr u32 kVfEimc = 0x0010C;
constexpr u32 kVfEicr = 0x00100;
constexpr u32 kVfPsrtype = 0x00300;
constexpr u32 kVfRdbal = 0x01000, kVfRdbah = 0x01004, kVfRdlen = 0x01008, kVfDcaRxctrl = 0x0100C,
              kVfRdh = 0x01010, kVfSrrctl = 0x01014, kVfRdt = 0x01018, kVfRxdctl = 0x01028;
constexpr u32 kVfTdbal = 0x02000, kVfTdbah = 0x02004, kVfTdlen = 0x02008, kVfDcaTxctrl = 0x0200C,
              kVfTdh = 0x02010, kVfTdt = 0x02018, kVfTxdctl = 0x02028, kVfTdwbal = 0x02038,
              kVfTdwbah = 0x0203C;
constexpr u32 kQueueStride = 0x40;
constexpr u32 kVfQueues = 4;  // queues a VF owns in the PF's queue space

constexpr u32 kCtrlRst = 0x04000000;
constexpr u32 kTxdctlSwflsh = 0x04000000;
constexpr u32 kRxdctlEnable = 0x02000000;
constexpr u32 kLinksUp = 0x40000000;
constexpr u32 kLinksSpeedMask = 0x30000000;
constexpr u32 kLinksNonStd = 0x08000000;

constexpr u32 kResetWaits = 200;
constexpr u32 kResetTimeout = 2000;

bool IsLaterVf(u32 type) {
  return type == dovra_mac_DovraD_vf || type == dovra_mac_DovraE_vf || type == dovra_mac_DovraF_vf;
}

s32 WriteMsgReadAck(struct dovra_hw* hw, u32* msg, u16 size) {
  s32 status = dovra_write_posted_mbx(hw, msg, size, 0);
  if (status == DOVRA_SUCCESS) status = dovra_read_posted_mbx(hw, msg, size, 0);
  return status;
}

// The fixed rows of the map: VF register, PF register base, stride per VF.
struct FixedRow {
  u32 vf_reg;
  u32 pf_reg;
  u32 stride;
};
constexpr FixedRow kFixed[] = {
    {0x0000, 0x0300, 4},  {0x0008, 0x0008, 0},  {0x0010, 0x42A4, 0},  {0x0048, 0x0048, 0},
    {0x02FC, 0x4C00, 4},  {0x3190, 0x3190, 0},  {0x0100, 0x0B00, 4},  {0x0104, 0x0C00, 4},
    {0x0108, 0x0D00, 4},  {0x010C, 0x0E00, 4},  {0x0110, 0x0F00, 4},  {0x0114, 0x4D00, 4},
    {0x0140, 0x4E00, 4},  {0x0300, 0xEA00, 4},  {0x101C, 0x101C, 64}, {0x201C, 0x8300, 4},
    {0x1020, 0x1020, 64}, {0x1024, 0xD020, 64}, {0x2020, 0x8400, 8},  {0x2024, 0x8404, 8},
    {0x1034, 0xD01C, 64},
};
constexpr u32 kRxQueueRegs[] = {kVfRdbal, kVfRdbah,  kVfRdlen, kVfDcaRxctrl,
                                kVfRdh,   kVfSrrctl, kVfRdt,   kVfRxdctl};
constexpr u32 kTxQueueRegs[] = {kVfTdbal, kVfTdbah,  kVfTdlen,  kVfDcaTxctrl, kVfTdh,
                                kVfTdt,   kVfTxdctl, kVfTdwbal, kVfTdwbah};

}  // namespace

u32 dovra_map_vf_reg_to_pf(u32 reg, u32 vf) {
  for (const FixedRow& row : kFixed)
    if (reg == row.vf_reg) return row.pf_reg + row.stride * vf;
  // All sixteen message words reach the VF's buffer in PF space.
  if (reg >= DOVRA_VFMBMEM && reg < DOVRA_VFMBMEM + 4u * DOVRA_VFMAILBOX_SIZE && reg % 4 == 0)
    return DOVRA_PFMBMEM + (reg - DOVRA_VFMBMEM) + 64 * vf;
  for (u32 q = 0; q < kVfQueues; q++) {
    const u32 n = q + kVfQueues * vf;  // the PF queue of VF queue q
    for (u32 base : kRxQueueRegs) {
      if (reg != base + kQueueStride * q) continue;
      return n < 64 ? base + kQueueStride * n : base + 0xC000 + kQueueStride * (n - 64);
    }
    for (u32 base : kTxQueueRegs)
      if (reg == base + kQueueStride * q) return base + 0x4000 + kQueueStride * n;
  }
  return reg;
}

s32 dovra_init_ops_vf(struct dovra_hw* hw) {
  struct dovra_mac_ops& mac = hw->mac.ops;
  mac.init_hw = dovra_init_hw_vf;
  mac.reset_hw = dovra_reset_hw_vf;
  mac.start_hw = dovra_start_hw_vf;
  mac.clear_hw_cntrs = nullptr;
  mac.get_media_type = nullptr;
  mac.get_mac_addr = dovra_get_mac_addr_vf;
  mac.stop_adapter = dovra_stop_adapter_vf;
  mac.get_bus_info = nullptr;
  mac.setup_link = dovra_setup_mac_link_vf;
  mac.check_link = dovra_check_mac_link_vf;
  mac.get_link_capabilities = nullptr;
  mac.set_rar = dovra_set_rar_vf;
  mac.set_uc_addr = dovra_set_uc_addr_vf;
  mac.init_rx_addrs = nullptr;
  mac.update_mc_addr_list = dovra_update_mc_addr_list_vf;
  mac.enable_mc = nullptr;
  mac.disable_mc = nullptr;
  mac.clear_vfta = nullptr;
  mac.set_vfta = dovra_set_vfta_vf;
  hw->mac.max_tx_queues = 1;
  hw->mac.max_rx_queues = 1;
  hw->mac.emulation_mode = true;
  hw->mbx.ops.init_params = dovra_init_mbx_params_vf;
  hw->is_vf = 1;
  return DOVRA_SUCCESS;
}

s32 dovra_start_hw_vf(struct dovra_hw* hw) {
  hw->adapter_stopped = false;
  return DOVRA_SUCCESS;
}

s32 dovra_init_hw_vf(struct dovra_hw* hw) {
  const s32 status = hw->mac.ops.start_hw(hw);
  (void)hw->mac.ops.get_mac_addr(hw, hw->mac.addr);
  return status;
}

s32 dovra_get_mac_addr_vf(struct dovra_hw* hw, u8* addr) {
  std::memcpy(addr, hw->mac.perm_addr, 6);
  return DOVRA_SUCCESS;
}

s32 dovra_setup_mac_link_vf(struct dovra_hw*, u32, bool) {
  return DOVRA_SUCCESS;
}

void dovra_virt_clr_reg(struct dovra_hw* hw) {
  dovra_write_reg(hw, kVfPsrtype, 0);
  // Only the VF's own queues: the map sends any other queue offset through
  // unchanged, onto another function's queues.
  for (u32 q = 0; q < kVfQueues; q++) {
    const u32 b = kQueueStride * q;
    dovra_write_reg(hw, kVfRdh + b, 0);
    dovra_write_reg(hw, kVfRdt + b, 0);
    dovra_write_reg(hw, kVfRxdctl + b, 0);
    dovra_write_reg(hw, kVfSrrctl + b, 0x402);
    dovra_write_reg(hw, kVfTdh + b, 0);
    dovra_write_reg(hw, kVfTdt + b, 0);
    dovra_write_reg(hw, kVfTxdctl + b, 0);
    dovra_write_reg(hw, kVfTdwbah + b, 0);
    dovra_write_reg(hw, kVfTdwbal + b, 0);
    dovra_write_reg(hw, kVfDcaRxctrl + b, 0xA200);
    dovra_write_reg(hw, kVfDcaTxctrl + b, 0x2A00);
  }
  dovra_write_flush(hw);
}

s32 dovra_stop_adapter_vf(struct dovra_hw* hw) {
  hw->adapter_stopped = true;
  // Interrupts masked and the pending causes read away.
  dovra_write_reg(hw, kVfEimc, 7);
  (void)dovra_read_reg(hw, kVfEicr);
  for (u32 i = 0; i < hw->mac.max_tx_queues; i++)
    dovra_write_reg(hw, kVfTxdctl + kQueueStride * i, kTxdctlSwflsh);
  for (u32 i = 0; i < hw->mac.max_rx_queues; i++) {
    const u32 reg = kVfRxdctl + kQueueStride * i;
    dovra_write_reg(hw, reg, dovra_read_reg(hw, reg) & ~kRxdctlEnable);
  }
  dovra_write_reg(hw, kVfPsrtype, 0);
  dovra_write_flush(hw);
  NalDelayMilliseconds(2);
  return DOVRA_SUCCESS;
}

s32 dovra_reset_hw_vf(struct dovra_hw* hw) {
  (void)hw->mac.ops.stop_adapter(hw);
  NAL_DEBUGOUT("%s: Issuing a function level reset to MAC\n");
  if (!hw->mac.emulation_mode) {
    dovra_write_reg(hw, kVfCtrl, kCtrlRst);
    dovra_write_flush(hw);
  }
  NalDelayMilliseconds(50);

  // The PF clears the reset indications once it has the VF back.
  u32 waits = 0;
  while (dovra_check_for_rst(hw, 0) == DOVRA_SUCCESS && waits < kResetWaits) {
    waits++;
    NalDelayMicroseconds(5);
  }
  if (waits == kResetWaits) return DOVRA_ERR_RESET_FAILED;

  dovra_virt_clr_reg(hw);
  hw->mbx.timeout = kResetTimeout;

  u32 msg[4] = {DOVRA_VF_RESET, 0, 0, 0};
  (void)dovra_write_posted_mbx(hw, msg, 1, 0);
  NalDelayMilliseconds(10);
  const s32 status = dovra_read_posted_mbx(hw, msg, 4, 0);
  if (status != DOVRA_SUCCESS) return status;
  const u32 accepted = DOVRA_VF_RESET | DOVRA_VT_MSGTYPE_ACK;
  const u32 refused = DOVRA_VF_RESET | DOVRA_VT_MSGTYPE_NACK;
  if (msg[0] != accepted && msg[0] != refused) return DOVRA_ERR_INVALID_MAC_ADDR;
  if (msg[0] == accepted) std::memcpy(hw->mac.perm_addr, &msg[1], 6);
  hw->mac.mc_filter_type = msg[3];
  return DOVRA_SUCCESS;
}

s32 dovra_check_mac_link_vf(struct dovra_hw* hw, u32* speed, bool* link_up, bool) {
  s32 result = DOVRA_SUCCESS;
  if (dovra_check_for_rst(hw, 0) == DOVRA_SUCCESS || hw->mbx.timeout == 0)
    hw->mac.get_link_status = true;
  do {
    if (!hw->mac.get_link_status) break;
    u32 links = dovra_read_reg(hw, kVfLinks);
    if (!(links & kLinksUp)) break;
    // DovraB's VF link bit can flap at first: it must hold for 500 us.
    if (hw->mac.type == dovra_mac_DovraB_vf) {
      bool held = true;
      for (u32 i = 0; i < 5 && held; i++) {
        NalDelayMicroseconds(100);
        links = dovra_read_reg(hw, kVfLinks);
        held = (links & kLinksUp) != 0;
      }
      if (!held) break;
    }
    const bool later = IsLaterVf(hw->mac.type);
    switch (links & kLinksSpeedMask) {
      case 0x30000000:
        *speed = later && (links & kLinksNonStd) ? DOVRA_LINK_SPEED_2_5GB_FULL
                                                 : DOVRA_LINK_SPEED_10GB_FULL;
        break;
      case 0x20000000:
        *speed = DOVRA_LINK_SPEED_1GB_FULL;
        break;
      case 0x10000000:
        *speed = DOVRA_LINK_SPEED_100_FULL;
        break;
      default:
        *speed = later ? DOVRA_LINK_SPEED_10_FULL : DOVRA_LINK_SPEED_UNKNOWN;
        break;
    }
    // The PF's readiness: a failed read may be a collision, not an error.
    u32 in_msg = 0;
    if (dovra_read_mbx(hw, &in_msg, 1, 0) != DOVRA_SUCCESS) break;
    if (!(in_msg & DOVRA_VT_MSGTYPE_CTS)) {
      if (in_msg & DOVRA_VT_MSGTYPE_NACK) result = -1;
      break;
    }
    if (hw->mbx.timeout == 0) {
      result = -1;
      break;
    }
    hw->mac.get_link_status = false;
  } while (false);
  *link_up = !hw->mac.get_link_status;
  return result;
}

s32 dovra_set_rar_vf(struct dovra_hw* hw, u32, const u8* addr, u32, u32) {
  u32 msg[3] = {DOVRA_VF_SET_MAC_ADDR, 0, 0};
  std::memcpy(&msg[1], addr, 6);
  s32 status = WriteMsgReadAck(hw, msg, 3);
  msg[0] &= ~DOVRA_VT_MSGTYPE_CTS;
  if (status == DOVRA_SUCCESS && msg[0] == (DOVRA_VF_SET_MAC_ADDR | DOVRA_VT_MSGTYPE_NACK)) {
    std::memcpy(hw->mac.addr, hw->mac.perm_addr, 6);
    status = DOVRA_ERR_MBX;
  }
  return status;
}

s32 dovra_set_uc_addr_vf(struct dovra_hw* hw, u32 index, u8* addr) {
  u32 msg[3] = {0, 0, 0};
  msg[0] = index << DOVRA_VT_MSGINFO_SHIFT | DOVRA_VF_SET_MACVLAN;
  if (addr != nullptr) std::memcpy(&msg[1], addr, 6);
  const u32 request = msg[0];
  const s32 status = WriteMsgReadAck(hw, msg, 3);
  if (status != DOVRA_SUCCESS) return status;
  msg[0] &= ~DOVRA_VT_MSGTYPE_CTS;
  if (msg[0] == (request | DOVRA_VT_MSGTYPE_NACK)) return DOVRA_ERR_OUT_OF_MEM;
  return DOVRA_SUCCESS;
}

s32 dovra_update_mc_addr_list_vf(struct dovra_hw* hw, u8* mc_addr_list, u32 mc_addr_count,
                                 dovra_mc_addr_itr next, bool) {
  NAL_DEBUGOUT("%s: MC Addr Count = %d\n", mc_addr_count);
  const u32 count = mc_addr_count < DOVRA_VF_MC_MAX ? mc_addr_count : DOVRA_VF_MC_MAX;
  u32 msg[DOVRA_VFMAILBOX_SIZE] = {};
  msg[0] = DOVRA_VF_SET_MULTICAST | count << DOVRA_VT_MSGINFO_SHIFT;
  u16 hashes[DOVRA_VF_MC_MAX] = {};
  for (u32 i = 0; i < count; i++) {
    u32 vmdq = 0;
    hashes[i] = static_cast<u16>(dovra_mta_vector(hw, next(hw, &mc_addr_list, &vmdq)));
    NAL_DEBUGOUT("%s: Hash value = 0x%03X\n", hashes[i]);
  }
  std::memcpy(&msg[1], hashes, sizeof(hashes));
  return dovra_write_posted_mbx(hw, msg, DOVRA_VFMAILBOX_SIZE, 0);
}

s32 dovra_set_vfta_vf(struct dovra_hw* hw, u32 vlan, u32, bool vlan_on, bool) {
  u32 msg[2] = {DOVRA_VF_SET_VLAN | static_cast<u32>(vlan_on) << DOVRA_VT_MSGINFO_SHIFT, vlan};
  const s32 status = WriteMsgReadAck(hw, msg, 2);
  if (status == DOVRA_SUCCESS && (msg[0] & DOVRA_VT_MSGTYPE_ACK)) return DOVRA_SUCCESS;
  return status | static_cast<s32>(msg[0] & DOVRA_VT_MSGTYPE_NACK);
}
