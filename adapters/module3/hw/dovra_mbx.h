// The PF/VF mailbox (a 16-word buffer per VF with request, acknowledge,
// reset and ownership bits, reached from both sides), the virtual-function
// MAC operations built on it, and the map from a VF register offset to the
// same register in its PF's space.
#pragma once

#include "dovra_hw.h"

// VF-side registers (the VF's own register space).
inline constexpr u32 DOVRA_VFMAILBOX = 0x002FC;
inline constexpr u32 DOVRA_VFMBMEM = 0x00200;  // + 4 i
inline constexpr u32 DOVRA_VFMAILBOX_REQ = 0x01;
inline constexpr u32 DOVRA_VFMAILBOX_ACK = 0x02;
inline constexpr u32 DOVRA_VFMAILBOX_VFU = 0x04;
inline constexpr u32 DOVRA_VFMAILBOX_PFSTS = 0x10;
inline constexpr u32 DOVRA_VFMAILBOX_PFACK = 0x20;
inline constexpr u32 DOVRA_VFMAILBOX_RSTI = 0x40;
inline constexpr u32 DOVRA_VFMAILBOX_RSTD = 0x80;
// The read-to-clear bits kept in `v2p_mailbox` until a check consumes them.
inline constexpr u32 DOVRA_VFMAILBOX_R2C_BITS = 0xB0;

// PF-side registers (v: the VF number).
inline constexpr u32 DOVRA_PFMAILBOX = 0x04B00;  // + 4 v
inline constexpr u32 DOVRA_PFMAILBOX_STS = 0x01;
inline constexpr u32 DOVRA_PFMAILBOX_ACK = 0x02;
inline constexpr u32 DOVRA_PFMAILBOX_PFU = 0x08;
inline constexpr u32 DOVRA_PFMBMEM = 0x13000;   // + 64 v + 4 i
inline constexpr u32 DOVRA_MBVFICR = 0x00710;   // + 4 (v / 16)
inline constexpr u32 DOVRA_VFLRE = 0x00600;     // DovraB, v < 32
inline constexpr u32 DOVRA_VFLRE_HI = 0x001C0;  // DovraB, v >= 32
inline constexpr u32 DOVRA_VFLREC = 0x00700;    // + 4 (v / 32)

inline constexpr u16 DOVRA_VFMAILBOX_SIZE = 16;  // words
inline constexpr u16 DOVRA_MAX_VFS = 64;

// ---- Generic layer ----

s32 dovra_read_mbx(struct dovra_hw* hw, u32* msg, u16 size, u16 mbx_id);
s32 dovra_write_mbx(struct dovra_hw* hw, u32* msg, u16 size, u16 mbx_id);
s32 dovra_read_posted_mbx(struct dovra_hw* hw, u32* msg, u16 size, u16 mbx_id);
s32 dovra_write_posted_mbx(struct dovra_hw* hw, u32* msg, u16 size, u16 mbx_id);
s32 dovra_check_for_msg(struct dovra_hw* hw, u16 mbx_id);
s32 dovra_check_for_ack(struct dovra_hw* hw, u16 mbx_id);
s32 dovra_check_for_rst(struct dovra_hw* hw, u16 mbx_id);
s32 dovra_clear_mbx(struct dovra_hw* hw, u16 mbx_id);
s32 dovra_init_mbx_params_vf(struct dovra_hw* hw);
s32 dovra_init_mbx_params_pf(struct dovra_hw* hw);

// ---- The two register protocols ----

s32 dovra_read_mbx_vf(struct dovra_hw* hw, u32* msg, u16 size, u16 mbx_id);
s32 dovra_write_mbx_vf(struct dovra_hw* hw, u32* msg, u16 size, u16 mbx_id);
s32 dovra_check_for_msg_vf(struct dovra_hw* hw, u16 mbx_id);
s32 dovra_check_for_ack_vf(struct dovra_hw* hw, u16 mbx_id);
s32 dovra_check_for_rst_vf(struct dovra_hw* hw, u16 mbx_id);
s32 dovra_read_mbx_pf(struct dovra_hw* hw, u32* msg, u16 size, u16 vf_number);
s32 dovra_write_mbx_pf(struct dovra_hw* hw, u32* msg, u16 size, u16 vf_number);
s32 dovra_check_for_msg_pf(struct dovra_hw* hw, u16 vf_number);
s32 dovra_check_for_ack_pf(struct dovra_hw* hw, u16 vf_number);
s32 dovra_check_for_rst_pf(struct dovra_hw* hw, u16 vf_number);
s32 dovra_clear_mbx_pf(struct dovra_hw* hw, u16 vf_number);

// ---- VF messages ----

inline constexpr u32 DOVRA_VF_RESET = 0x01;
inline constexpr u32 DOVRA_VF_SET_MAC_ADDR = 0x02;
inline constexpr u32 DOVRA_VF_SET_MULTICAST = 0x03;
inline constexpr u32 DOVRA_VF_SET_VLAN = 0x04;
inline constexpr u32 DOVRA_VF_SET_MACVLAN = 0x06;
inline constexpr u32 DOVRA_VT_MSGINFO_SHIFT = 16;
inline constexpr u32 DOVRA_VT_MSGTYPE_CTS = 0x20000000;
inline constexpr u32 DOVRA_VT_MSGTYPE_NACK = 0x40000000;
inline constexpr u32 DOVRA_VT_MSGTYPE_ACK = 0x80000000;
inline constexpr u32 DOVRA_VF_MC_MAX = 30;  // hashes in one multicast request

// ---- VF MAC operations ----

s32 dovra_init_hw_vf(struct dovra_hw* hw);
s32 dovra_reset_hw_vf(struct dovra_hw* hw);
s32 dovra_start_hw_vf(struct dovra_hw* hw);
s32 dovra_get_mac_addr_vf(struct dovra_hw* hw, u8* addr);
s32 dovra_stop_adapter_vf(struct dovra_hw* hw);
s32 dovra_setup_mac_link_vf(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete);
s32 dovra_check_mac_link_vf(struct dovra_hw* hw, u32* speed, bool* link_up,
                            bool autoneg_wait_to_complete);
s32 dovra_set_rar_vf(struct dovra_hw* hw, u32 index, const u8* addr, u32 vmdq, u32 enable_addr);
s32 dovra_set_uc_addr_vf(struct dovra_hw* hw, u32 index, u8* addr);
s32 dovra_update_mc_addr_list_vf(struct dovra_hw* hw, u8* mc_addr_list, u32 mc_addr_count,
                                 dovra_mc_addr_itr next, bool clear);
s32 dovra_set_vfta_vf(struct dovra_hw* hw, u32 vlan, u32 vind, bool vlan_on, bool vlvf_bypass);
// The VF queue and mailbox registers back to their reset state.
void dovra_virt_clr_reg(struct dovra_hw* hw);
// The offset in the PF's register space of VF register `reg` of VF `vf`.
u32 dovra_map_vf_reg_to_pf(u32 reg, u32 vf);
