// The mailbox between an Ambri physical function and its virtual functions:
// generic entry points over the mailbox table, posted (polling) variants,
// and the virtual- and physical-function sides.
#include "ambr_hw.h"
#include "nalos.h"

namespace {

constexpr u32 kVfReq = 0x01;      // VF: message sent to the PF
constexpr u32 kVfAck = 0x02;      // VF: message from the PF taken
constexpr u32 kVfOwner = 0x04;    // VF owns the memory
constexpr u32 kVfPfMsg = 0x10;    // PF has sent a message
constexpr u32 kVfPfAck = 0x20;    // PF has acknowledged
constexpr u32 kVfResets = 0xC0;   // reset indications of the PF
constexpr u32 kVfLatched = 0xB0;  // bits kept across reads until consumed

constexpr u32 kPfSts = 0x01;    // PF: message sent to the VF
constexpr u32 kPfAck = 0x02;    // PF: VF's message taken
constexpr u32 kPfOwner = 0x08;  // PF owns the memory

constexpr u32 kLockAttempts = 11;
constexpr u32 kLockRetryUs = 1000;
constexpr u16 kMailboxWords = 16;

u32 PfMbxCtrl(u16 vf) {
  return AMBR_PF_MBX_CTRL + 4u * vf;
}

u32 PfMbxMem(u16 vf) {
  return AMBR_PF_MBX_MEM + 64u * vf;
}

// Polls a check slot until it reports the event or the timeout runs out.
s32 Poll(struct ambr_hw* hw, s32 (*check)(struct ambr_hw*, u16), u16 mbx_id) {
  u32 countdown = hw->mbx.timeout;
  if (countdown != 0 && check != nullptr) {
    for (;;) {
      if (check(hw, mbx_id) == AMBR_SUCCESS) break;
      if (--countdown == 0) break;
      NalDelayMicroseconds(hw->mbx.usec_delay);
    }
  }
  if (countdown == 0) {
    // Posted operations fail at once until the caller sets a timeout again.
    hw->mbx.timeout = 0;
    return AMBR_ERR_MBX;
  }
  return AMBR_SUCCESS;
}

}  // namespace

// ---- Generic entry points ----

s32 ambr_read_mbx(struct ambr_hw* hw, u32* msg, u16 size, u16 mbx_id) {
  NAL_DEBUGFUNC();
  if (size > hw->mbx.size) size = hw->mbx.size;
  if (hw->mbx.ops.read == nullptr) return AMBR_ERR_MBX;
  return hw->mbx.ops.read(hw, msg, size, mbx_id);
}

s32 ambr_write_mbx(struct ambr_hw* hw, u32* msg, u16 size, u16 mbx_id) {
  NAL_DEBUGFUNC();
  if (size > hw->mbx.size) return AMBR_ERR_MBX;
  if (hw->mbx.ops.write == nullptr) return AMBR_SUCCESS;
  return hw->mbx.ops.write(hw, msg, size, mbx_id);
}

// The posted forms bound the size as the plain ones do: words past the
// mailbox would reach the registers that follow it.
s32 ambr_read_posted_mbx(struct ambr_hw* hw, u32* msg, u16 size, u16 mbx_id) {
  NAL_DEBUGFUNC();
  if (size > hw->mbx.size) size = hw->mbx.size;
  if (hw->mbx.ops.read == nullptr) return AMBR_ERR_MBX;
  const s32 status = ambr_poll_for_msg(hw, mbx_id);
  if (status != AMBR_SUCCESS) return status;
  return hw->mbx.ops.read(hw, msg, size, mbx_id);
}

s32 ambr_write_posted_mbx(struct ambr_hw* hw, u32* msg, u16 size, u16 mbx_id) {
  NAL_DEBUGFUNC();
  if (size > hw->mbx.size || hw->mbx.ops.write == nullptr || hw->mbx.timeout == 0) {
    return AMBR_ERR_MBX;
  }
  const s32 status = hw->mbx.ops.write(hw, msg, size, mbx_id);
  if (status != AMBR_SUCCESS) return status;
  return ambr_poll_for_ack(hw, mbx_id);
}

s32 ambr_check_for_msg(struct ambr_hw* hw, u16 mbx_id) {
  NAL_DEBUGFUNC();
  if (hw->mbx.ops.check_for_msg == nullptr) return AMBR_ERR_MBX;
  return hw->mbx.ops.check_for_msg(hw, mbx_id);
}

s32 ambr_check_for_ack(struct ambr_hw* hw, u16 mbx_id) {
  NAL_DEBUGFUNC();
  if (hw->mbx.ops.check_for_ack == nullptr) return AMBR_ERR_MBX;
  return hw->mbx.ops.check_for_ack(hw, mbx_id);
}

s32 ambr_check_for_rst(struct ambr_hw* hw, u16 mbx_id) {
  NAL_DEBUGFUNC();
  if (hw->mbx.ops.check_for_rst == nullptr) return AMBR_ERR_MBX;
  return hw->mbx.ops.check_for_rst(hw, mbx_id);
}

s32 ambr_poll_for_msg(struct ambr_hw* hw, u16 mbx_id) {
  NAL_DEBUGFUNC();
  return Poll(hw, hw->mbx.ops.check_for_msg, mbx_id);
}

s32 ambr_poll_for_ack(struct ambr_hw* hw, u16 mbx_id) {
  NAL_DEBUGFUNC();
  return Poll(hw, hw->mbx.ops.check_for_ack, mbx_id);
}

s32 ambr_null_mbx_transact(struct ambr_hw*, u32*, u16, u16) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

s32 ambr_null_mbx_check_for_flag(struct ambr_hw*, u16) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

void ambr_init_mbx_ops_generic(struct ambr_hw* hw) {
  struct ambr_mbx_ops& ops = hw->mbx.ops;
  NAL_DEBUGFUNC();
  ops.init_params = ambr_null_ops_generic;
  ops.read = ambr_null_mbx_transact;
  ops.write = ambr_null_mbx_transact;
  ops.read_posted = ambr_read_posted_mbx;
  ops.write_posted = ambr_write_posted_mbx;
  ops.check_for_msg = ambr_null_mbx_check_for_flag;
  ops.check_for_ack = ambr_null_mbx_check_for_flag;
  ops.check_for_rst = ambr_null_mbx_check_for_flag;
}

// ---- Virtual-function side ----

// The control bits, with the event bits seen by earlier reads.
u32 ambr_read_vf_mbx_ctrl(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u32& latched = hw->dev_spec.vf.v2p_mailbox;
  const u32 value = ambr_read_reg(hw, AMBR_VF_MBX_CTRL) | latched;
  latched |= value & kVfLatched;
  return value;
}

s32 ambr_check_vf_mbx_bit(struct ambr_hw* hw, u32 mask) {
  NAL_DEBUGFUNC();
  const u32 value = ambr_read_vf_mbx_ctrl(hw);
  hw->dev_spec.vf.v2p_mailbox &= ~mask;
  return (value & mask) ? AMBR_SUCCESS : AMBR_ERR_MBX;
}

s32 ambr_check_for_msg_vf(struct ambr_hw* hw, u16) {
  NAL_DEBUGFUNC();
  if (ambr_check_vf_mbx_bit(hw, kVfPfMsg) != AMBR_SUCCESS) return AMBR_ERR_MBX;
  hw->mbx.reqs++;
  return AMBR_SUCCESS;
}

s32 ambr_check_for_ack_vf(struct ambr_hw* hw, u16) {
  NAL_DEBUGFUNC();
  if (ambr_check_vf_mbx_bit(hw, kVfPfAck) != AMBR_SUCCESS) return AMBR_ERR_MBX;
  hw->mbx.acks++;
  return AMBR_SUCCESS;
}

s32 ambr_check_for_rst_vf(struct ambr_hw* hw, u16) {
  NAL_DEBUGFUNC();
  if (ambr_check_vf_mbx_bit(hw, kVfResets) != AMBR_SUCCESS) return AMBR_ERR_MBX;
  hw->mbx.rsts++;
  return AMBR_SUCCESS;
}

s32 ambr_obtain_mbx_lock_vf(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  for (u32 i = 0; i < kLockAttempts; i++) {
    ambr_write_reg(hw, AMBR_VF_MBX_CTRL, kVfOwner);
    if (ambr_read_vf_mbx_ctrl(hw) & kVfOwner) return AMBR_SUCCESS;
    NalDelayMicroseconds(kLockRetryUs);
  }
  return AMBR_ERR_MBX;
}

s32 ambr_write_mbx_vf(struct ambr_hw* hw, u32* msg, u16 size, u16) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_obtain_mbx_lock_vf(hw);
  if (status != AMBR_SUCCESS) return status;
  // Events the PF posted before are consumed: this message answers them.
  ambr_check_for_msg_vf(hw, 0);
  ambr_check_for_ack_vf(hw, 0);
  for (u16 i = 0; i < size; i++) ambr_write_reg_array(hw, AMBR_VF_MBX_MEM, i, msg[i]);
  hw->mbx.msgs_tx++;
  ambr_write_reg(hw, AMBR_VF_MBX_CTRL, kVfReq);
  return AMBR_SUCCESS;
}

s32 ambr_read_mbx_vf(struct ambr_hw* hw, u32* msg, u16 size, u16) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_obtain_mbx_lock_vf(hw);
  if (status != AMBR_SUCCESS) return status;
  for (u16 i = 0; i < size; i++) msg[i] = ambr_read_reg_array(hw, AMBR_VF_MBX_MEM, i);
  ambr_write_reg(hw, AMBR_VF_MBX_CTRL, kVfAck);
  hw->mbx.msgs_rx++;
  return AMBR_SUCCESS;
}

s32 ambr_init_mbx_params_vf(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_mbx_info& mbx = hw->mbx;
  mbx.timeout = 0;
  mbx.usec_delay = 500;
  mbx.size = kMailboxWords;
  mbx.ops.read = ambr_read_mbx_vf;
  mbx.ops.write = ambr_write_mbx_vf;
  mbx.ops.read_posted = ambr_read_posted_mbx;
  mbx.ops.write_posted = ambr_write_posted_mbx;
  mbx.ops.check_for_msg = ambr_check_for_msg_vf;
  mbx.ops.check_for_ack = ambr_check_for_ack_vf;
  mbx.ops.check_for_rst = ambr_check_for_rst_vf;
  mbx.msgs_tx = mbx.msgs_rx = mbx.acks = mbx.reqs = mbx.rsts = 0;
  return AMBR_SUCCESS;
}

// ---- Physical-function side ----

s32 ambr_check_pf_mbx_bit(struct ambr_hw* hw, u32 mask) {
  NAL_DEBUGFUNC();
  if (!(ambr_read_reg(hw, AMBR_PF_MBX_VF_CAUSE) & mask)) return AMBR_ERR_MBX;
  ambr_write_reg(hw, AMBR_PF_MBX_VF_CAUSE, mask);
  return AMBR_SUCCESS;
}

s32 ambr_check_for_msg_pf(struct ambr_hw* hw, u16 vf_number) {
  NAL_DEBUGFUNC();
  if (ambr_check_pf_mbx_bit(hw, 1u << vf_number) != AMBR_SUCCESS) return AMBR_ERR_MBX;
  hw->mbx.reqs++;
  return AMBR_SUCCESS;
}

s32 ambr_check_for_ack_pf(struct ambr_hw* hw, u16 vf_number) {
  NAL_DEBUGFUNC();
  if (ambr_check_pf_mbx_bit(hw, 0x10000u << vf_number) != AMBR_SUCCESS) return AMBR_ERR_MBX;
  hw->mbx.acks++;
  return AMBR_SUCCESS;
}

s32 ambr_check_for_rst_pf(struct ambr_hw* hw, u16 vf_number) {
  NAL_DEBUGFUNC();
  const u32 bit = 1u << vf_number;
  if (!(ambr_read_reg(hw, AMBR_PF_VF_RESET_EVENTS) & bit)) return AMBR_ERR_MBX;
  ambr_write_reg(hw, AMBR_PF_VF_RESET_EVENTS, bit);
  hw->mbx.rsts++;
  return AMBR_SUCCESS;
}

s32 ambr_obtain_mbx_lock_pf(struct ambr_hw* hw, u16 vf_number) {
  NAL_DEBUGFUNC();
  for (u32 i = 0; i < kLockAttempts; i++) {
    ambr_write_reg(hw, PfMbxCtrl(vf_number), kPfOwner);
    if (ambr_read_reg(hw, PfMbxCtrl(vf_number)) & kPfOwner) return AMBR_SUCCESS;
    NalDelayMicroseconds(kLockRetryUs);
  }
  return AMBR_ERR_MBX;
}

s32 ambr_write_mbx_pf(struct ambr_hw* hw, u32* msg, u16 size, u16 vf_number) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_obtain_mbx_lock_pf(hw, vf_number);
  if (status != AMBR_SUCCESS) return status;
  ambr_check_for_msg_pf(hw, vf_number);
  ambr_check_for_ack_pf(hw, vf_number);
  for (u16 i = 0; i < size; i++) ambr_write_reg_array(hw, PfMbxMem(vf_number), i, msg[i]);
  ambr_write_reg(hw, PfMbxCtrl(vf_number), kPfSts);
  hw->mbx.msgs_tx++;
  return AMBR_SUCCESS;
}

s32 ambr_read_mbx_pf(struct ambr_hw* hw, u32* msg, u16 size, u16 vf_number) {
  NAL_DEBUGFUNC();
  const s32 status = ambr_obtain_mbx_lock_pf(hw, vf_number);
  if (status != AMBR_SUCCESS) return status;
  for (u16 i = 0; i < size; i++) msg[i] = ambr_read_reg_array(hw, PfMbxMem(vf_number), i);
  ambr_write_reg(hw, PfMbxCtrl(vf_number), kPfAck);
  hw->mbx.msgs_rx++;
  return AMBR_SUCCESS;
}

s32 ambr_init_mbx_params_pf(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 type = hw->mac.type;
  if (type != ambr_AmbriZ && type != ambr_AmbriAB && type != ambr_AmbriAC) return AMBR_SUCCESS;
  struct ambr_mbx_info& mbx = hw->mbx;
  mbx.timeout = 0;
  mbx.usec_delay = 0;
  mbx.size = kMailboxWords;
  mbx.ops.read = ambr_read_mbx_pf;
  mbx.ops.write = ambr_write_mbx_pf;
  mbx.ops.read_posted = ambr_read_posted_mbx;
  mbx.ops.write_posted = ambr_write_posted_mbx;
  mbx.ops.check_for_msg = ambr_check_for_msg_pf;
  mbx.ops.check_for_ack = ambr_check_for_ack_pf;
  mbx.ops.check_for_rst = ambr_check_for_rst_pf;
  mbx.msgs_tx = mbx.msgs_rx = mbx.acks = mbx.reqs = mbx.rsts = 0;
  return AMBR_SUCCESS;
}
