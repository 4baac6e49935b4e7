// The PF/VF mailbox: the generic layer (size rules, posted calls that poll)
// and the VF and PF register protocols under it. Ownership of a buffer is
// the hardware's: each side writes its lock bit and owns the buffer only if
// the bit reads back set; the request or acknowledge write gives it up.
#include "dovra_mbx.h"

#include "dovra_common.h"
#include "nalos.h"

namespace {

// The PF protocol reaches 64 mailboxes, buffers and event words; a larger
// VF number would address the registers past them.
bool VfInRange(u16 vf_number) {
  return vf_number < DOVRA_MAX_VFS;
}

// Polls a check until it reports the event or `timeout` checks were made.
s32 Poll(struct dovra_hw* hw, u16 mbx_id, s32 (*check)(struct dovra_hw*, u16), const char* caller,
         const char* what) {
  u32 countdown = hw->mbx.timeout;
  if (countdown == 0) return DOVRA_ERR_MBX;
  if (check == nullptr) return DOVRA_SUCCESS;
  while (check(hw, mbx_id) != DOVRA_SUCCESS) {
    if (--countdown == 0) {
      NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Polling for VF%d mailbox %s timedout\n", caller,
                    mbx_id, what);
      return DOVRA_ERR_MBX;
    }
    NalDelayMicroseconds(hw->mbx.usec_delay);
  }
  return DOVRA_SUCCESS;
}

s32 PollForMsg(struct dovra_hw* hw, u16 mbx_id) {
  return Poll(hw, mbx_id, hw->mbx.ops.check_for_msg, "dovra_poll_for_msg", "message");
}

s32 PollForAck(struct dovra_hw* hw, u16 mbx_id) {
  return Poll(hw, mbx_id, hw->mbx.ops.check_for_ack, "dovra_poll_for_ack", "ack");
}

void ClearCounters(struct dovra_mbx_info& mbx) {
  mbx.stats = {};
}

// ---- VF side ----

// The control register with the read-to-clear events kept until a check
// consumes them.
u32 ReadV2pMailbox(struct dovra_hw* hw) {
  const u32 value = dovra_read_reg(hw, DOVRA_VFMAILBOX) | hw->mbx.v2p_mailbox;
  hw->mbx.v2p_mailbox |= value & DOVRA_VFMAILBOX_R2C_BITS;
  return value;
}

s32 CheckForBitVf(struct dovra_hw* hw, u32 mask) {
  const u32 value = ReadV2pMailbox(hw);
  hw->mbx.v2p_mailbox &= ~mask;
  return (value & mask) ? DOVRA_SUCCESS : DOVRA_ERR_MBX;
}

s32 ObtainMbxLockVf(struct dovra_hw* hw) {
  dovra_write_reg(hw, DOVRA_VFMAILBOX, DOVRA_VFMAILBOX_VFU);
  return (ReadV2pMailbox(hw) & DOVRA_VFMAILBOX_VFU) ? DOVRA_SUCCESS : DOVRA_ERR_MBX;
}

// ---- PF side ----

u32 PfMailbox(u16 vf_number) {
  return DOVRA_PFMAILBOX + 4u * vf_number;
}

u32 PfBufferWord(u16 vf_number, u32 i) {
  return DOVRA_PFMBMEM + 64u * vf_number + 4u * i;
}

s32 CheckForBitPf(struct dovra_hw* hw, u32 mask, u32 index) {
  const u32 reg = DOVRA_MBVFICR + 4 * index;
  if (!(dovra_read_reg(hw, reg) & mask)) return DOVRA_ERR_MBX;
  dovra_write_reg(hw, reg, mask);
  return DOVRA_SUCCESS;
}

s32 ObtainMbxLockPf(struct dovra_hw* hw, u16 vf_number) {
  dovra_write_reg(hw, PfMailbox(vf_number), DOVRA_PFMAILBOX_PFU);
  if (dovra_read_reg(hw, PfMailbox(vf_number)) & DOVRA_PFMAILBOX_PFU) return DOVRA_SUCCESS;
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Failed to obtain mailbox lock for VF%d\n",
                "dovra_obtain_mbx_lock_pf", vf_number);
  return DOVRA_ERR_MBX;
}

}  // namespace

// ---- Generic layer ----

s32 dovra_read_mbx(struct dovra_hw* hw, u32* msg, u16 size, u16 mbx_id) {
  if (size > hw->mbx.size) size = hw->mbx.size;
  if (hw->mbx.ops.read == nullptr) return DOVRA_ERR_MBX;
  return hw->mbx.ops.read(hw, msg, size, mbx_id);
}

s32 dovra_write_mbx(struct dovra_hw* hw, u32* msg, u16 size, u16 mbx_id) {
  if (size > hw->mbx.size) {
    NAL_DEBUGOUT("%s: Invalid mailbox message size %d\n", size);
    return DOVRA_ERR_MBX;
  }
  if (hw->mbx.ops.write == nullptr) return DOVRA_SUCCESS;
  return hw->mbx.ops.write(hw, msg, size, mbx_id);
}

// The posted calls keep the size rules of the plain ones, so a posted
// message never runs into the next VF's buffer.
s32 dovra_read_posted_mbx(struct dovra_hw* hw, u32* msg, u16 size, u16 mbx_id) {
  if (hw->mbx.ops.read == nullptr) return DOVRA_ERR_MBX;
  if (size > hw->mbx.size) size = hw->mbx.size;
  const s32 status = PollForMsg(hw, mbx_id);
  if (status != DOVRA_SUCCESS) return status;
  return hw->mbx.ops.read(hw, msg, size, mbx_id);
}

s32 dovra_write_posted_mbx(struct dovra_hw* hw, u32* msg, u16 size, u16 mbx_id) {
  if (hw->mbx.ops.write == nullptr || hw->mbx.timeout == 0) return DOVRA_ERR_MBX;
  if (size > hw->mbx.size) {
    NAL_DEBUGOUT("%s: Invalid mailbox message size %d\n", size);
    return DOVRA_ERR_MBX;
  }
  const s32 status = hw->mbx.ops.write(hw, msg, size, mbx_id);
  if (status != DOVRA_SUCCESS) return status;
  return PollForAck(hw, mbx_id);
}

s32 dovra_check_for_msg(struct dovra_hw* hw, u16 mbx_id) {
  if (hw->mbx.ops.check_for_msg == nullptr) return DOVRA_ERR_MBX;
  return hw->mbx.ops.check_for_msg(hw, mbx_id);
}

s32 dovra_check_for_ack(struct dovra_hw* hw, u16 mbx_id) {
  if (hw->mbx.ops.check_for_ack == nullptr) return DOVRA_ERR_MBX;
  return hw->mbx.ops.check_for_ack(hw, mbx_id);
}

s32 dovra_check_for_rst(struct dovra_hw* hw, u16 mbx_id) {
  if (hw->mbx.ops.check_for_rst == nullptr) return DOVRA_ERR_MBX;
  return hw->mbx.ops.check_for_rst(hw, mbx_id);
}

s32 dovra_clear_mbx(struct dovra_hw* hw, u16 mbx_id) {
  if (hw->mbx.ops.clear == nullptr) return DOVRA_SUCCESS;
  return hw->mbx.ops.clear(hw, mbx_id);
}

s32 dovra_init_mbx_params_vf(struct dovra_hw* hw) {
  struct dovra_mbx_info& mbx = hw->mbx;
  mbx.timeout = 0;
  mbx.usec_delay = 500;
  mbx.size = DOVRA_VFMAILBOX_SIZE;
  mbx.ops.read = dovra_read_mbx_vf;
  mbx.ops.write = dovra_write_mbx_vf;
  mbx.ops.read_posted = dovra_read_posted_mbx;
  mbx.ops.write_posted = dovra_write_posted_mbx;
  mbx.ops.check_for_msg = dovra_check_for_msg_vf;
  mbx.ops.check_for_ack = dovra_check_for_ack_vf;
  mbx.ops.check_for_rst = dovra_check_for_rst_vf;
  mbx.ops.clear = nullptr;
  ClearCounters(mbx);
  return DOVRA_SUCCESS;
}

s32 dovra_init_mbx_params_pf(struct dovra_hw* hw) {
  switch (hw->mac.type) {
    case dovra_mac_DovraB:
    case dovra_mac_DovraC:
    case dovra_mac_DovraD:
    case dovra_mac_DovraE:
    case dovra_mac_DovraF:
      break;
    default:
      return DOVRA_SUCCESS;
  }
  struct dovra_mbx_info& mbx = hw->mbx;
  mbx.timeout = 0;
  mbx.usec_delay = 0;
  mbx.size = DOVRA_VFMAILBOX_SIZE;
  mbx.ops.read = dovra_read_mbx_pf;
  mbx.ops.write = dovra_write_mbx_pf;
  mbx.ops.read_posted = dovra_read_posted_mbx;
  mbx.ops.write_posted = dovra_write_posted_mbx;
  mbx.ops.check_for_msg = dovra_check_for_msg_pf;
  mbx.ops.check_for_ack = dovra_check_for_ack_pf;
  mbx.ops.check_for_rst = dovra_check_for_rst_pf;
  mbx.ops.clear = dovra_clear_mbx_pf;
  ClearCounters(mbx);
  return DOVRA_SUCCESS;
}

// ---- VF protocol ----

s32 dovra_check_for_msg_vf(struct dovra_hw* hw, u16) {
  if (CheckForBitVf(hw, DOVRA_VFMAILBOX_PFSTS) != DOVRA_SUCCESS) return DOVRA_ERR_MBX;
  hw->mbx.stats.reqs++;
  return DOVRA_SUCCESS;
}

s32 dovra_check_for_ack_vf(struct dovra_hw* hw, u16) {
  if (CheckForBitVf(hw, DOVRA_VFMAILBOX_PFACK) != DOVRA_SUCCESS) return DOVRA_ERR_MBX;
  hw->mbx.stats.acks++;
  return DOVRA_SUCCESS;
}

s32 dovra_check_for_rst_vf(struct dovra_hw* hw, u16) {
  if (CheckForBitVf(hw, DOVRA_VFMAILBOX_RSTI | DOVRA_VFMAILBOX_RSTD) != DOVRA_SUCCESS)
    return DOVRA_ERR_MBX;
  hw->mbx.stats.rsts++;
  return DOVRA_SUCCESS;
}

s32 dovra_write_mbx_vf(struct dovra_hw* hw, u32* msg, u16 size, u16 mbx_id) {
  const s32 status = ObtainMbxLockVf(hw);
  if (status != DOVRA_SUCCESS) return status;
  // Stale PF status and acknowledge events go before the new message.
  (void)dovra_check_for_msg_vf(hw, mbx_id);
  (void)dovra_check_for_ack_vf(hw, mbx_id);
  for (u16 i = 0; i < size; i++) dovra_write_reg(hw, DOVRA_VFMBMEM + 4u * i, msg[i]);
  hw->mbx.stats.msgs_tx++;
  dovra_write_reg(hw, DOVRA_VFMAILBOX, DOVRA_VFMAILBOX_REQ);
  return DOVRA_SUCCESS;
}

s32 dovra_read_mbx_vf(struct dovra_hw* hw, u32* msg, u16 size, u16) {
  const s32 status = ObtainMbxLockVf(hw);
  if (status != DOVRA_SUCCESS) return status;
  for (u16 i = 0; i < size; i++) msg[i] = dovra_read_reg(hw, DOVRA_VFMBMEM + 4u * i);
  dovra_write_reg(hw, DOVRA_VFMAILBOX, DOVRA_VFMAILBOX_ACK);
  hw->mbx.stats.msgs_rx++;
  return DOVRA_SUCCESS;
}

// ---- PF protocol ----

s32 dovra_check_for_msg_pf(struct dovra_hw* hw, u16 vf_number) {
  if (!VfInRange(vf_number)) return DOVRA_ERR_PARAM;
  if (CheckForBitPf(hw, 1u << (vf_number % 16), vf_number / 16) != DOVRA_SUCCESS)
    return DOVRA_ERR_MBX;
  hw->mbx.stats.reqs++;
  return DOVRA_SUCCESS;
}

s32 dovra_check_for_ack_pf(struct dovra_hw* hw, u16 vf_number) {
  if (!VfInRange(vf_number)) return DOVRA_ERR_PARAM;
  if (CheckForBitPf(hw, 0x10000u << (vf_number % 16), vf_number / 16) != DOVRA_SUCCESS)
    return DOVRA_ERR_MBX;
  hw->mbx.stats.acks++;
  return DOVRA_SUCCESS;
}

s32 dovra_check_for_rst_pf(struct dovra_hw* hw, u16 vf_number) {
  if (!VfInRange(vf_number)) return DOVRA_ERR_PARAM;
  const u32 index = vf_number < 32 ? 0 : 1;
  const u32 bit = 1u << (vf_number % 32);
  u32 events = 0;
  switch (hw->mac.type) {
    case dovra_mac_DovraB:
      events = dovra_read_reg(hw, index == 0 ? DOVRA_VFLRE : DOVRA_VFLRE_HI);
      break;
    case dovra_mac_DovraC:
    case dovra_mac_DovraD:
    case dovra_mac_DovraE:
    case dovra_mac_DovraF:
      events = dovra_read_reg(hw, DOVRA_VFLREC + 4 * index);
      break;
    default:
      return DOVRA_ERR_MBX;
  }
  if (!(events & bit)) return DOVRA_ERR_MBX;
  dovra_write_reg(hw, DOVRA_VFLREC + 4 * index, bit);
  hw->mbx.stats.rsts++;
  return DOVRA_SUCCESS;
}

s32 dovra_write_mbx_pf(struct dovra_hw* hw, u32* msg, u16 size, u16 vf_number) {
  if (!VfInRange(vf_number)) return DOVRA_ERR_PARAM;
  const s32 status = ObtainMbxLockPf(hw, vf_number);
  if (status != DOVRA_SUCCESS) return status;
  // Stale request and acknowledge events go before the new message.
  (void)dovra_check_for_msg_pf(hw, vf_number);
  (void)dovra_check_for_ack_pf(hw, vf_number);
  for (u16 i = 0; i < size; i++) dovra_write_reg(hw, PfBufferWord(vf_number, i), msg[i]);
  dovra_write_reg(hw, PfMailbox(vf_number), DOVRA_PFMAILBOX_STS);
  hw->mbx.stats.msgs_tx++;
  return DOVRA_SUCCESS;
}

s32 dovra_read_mbx_pf(struct dovra_hw* hw, u32* msg, u16 size, u16 vf_number) {
  if (!VfInRange(vf_number)) return DOVRA_ERR_PARAM;
  const s32 status = ObtainMbxLockPf(hw, vf_number);
  if (status != DOVRA_SUCCESS) return status;
  for (u16 i = 0; i < size; i++) msg[i] = dovra_read_reg(hw, PfBufferWord(vf_number, i));
  dovra_write_reg(hw, PfMailbox(vf_number), DOVRA_PFMAILBOX_ACK);
  hw->mbx.stats.msgs_rx++;
  return DOVRA_SUCCESS;
}

s32 dovra_clear_mbx_pf(struct dovra_hw* hw, u16 vf_number) {
  if (!VfInRange(vf_number)) return DOVRA_ERR_PARAM;
  for (u16 i = 0; i < hw->mbx.size; i++) dovra_write_reg(hw, PfBufferWord(vf_number, i), 0);
  return DOVRA_SUCCESS;
}
