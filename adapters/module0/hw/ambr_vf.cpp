// The virtual functions of AmbriZ and AmbriAB: no PHY and no NVM of their
// own; the station address, the filters and the link state come from the
// physical function's driver over the mailbox.
#include <cstring>

#include "ambr_hw.h"
#include "nalos.h"

namespace {

// Message header bits.
constexpr u32 kMsgCts = 0x20000000;   // the PF accepts messages (clear to send)
constexpr u32 kMsgNack = 0x40000000;  // the PF refused the request
constexpr u32 kMsgAck = 0x80000000;   // the PF carried it out
constexpr u32 kMsgInfoShift = 16;

constexpr u32 kMsgReset = 1;
constexpr u32 kMsgSetMacAddr = 2;
constexpr u32 kMsgSetMulticast = 3;
constexpr u32 kMsgSetVlan = 4;
constexpr u32 kMsgSetMaxFrame = 5;
constexpr u32 kMsgSetPromisc = 6;

constexpr u32 kResetReply = kMsgAck | kMsgReset;
constexpr u32 kAddressRefused = kMsgNack | kMsgSetMacAddr;
constexpr u32 kVlanAdd = 1u << kMsgInfoShift;
constexpr u32 kPromiscUnicast = 1u << kMsgInfoShift;
constexpr u32 kPromiscMulticast = 2u << kMsgInfoShift;

constexpr u32 kMaxMulticastHashes = 30;
constexpr u16 kReplyWords = 16;
constexpr u32 kResetPolls = 200;
constexpr u32 kResetPollUs = 5;
constexpr u32 kResetReplyWaitMs = 10;
constexpr u32 kArmedTimeout = 2000;  // polls of the mailbox's delay: one second

void CopyAddressIn(u32* words, const u8* address) {
  words[0] = static_cast<u32>(address[0]) | static_cast<u32>(address[1]) << 8 |
             static_cast<u32>(address[2]) << 16 | static_cast<u32>(address[3]) << 24;
  words[1] = static_cast<u32>(address[4]) | static_cast<u32>(address[5]) << 8;
}

void CopyAddressOut(u8* address, const u32* words) {
  for (int i = 0; i < 4; i++) address[i] = static_cast<u8>(words[0] >> (8 * i));
  address[4] = static_cast<u8>(words[1]);
  address[5] = static_cast<u8>(words[1] >> 8);
}

}  // namespace

// ---- Installer and parameters ----

s32 ambr_acquire_refused_vf(struct ambr_hw*) {
  NAL_DEBUGFUNC();
  return AMBR_ERR_PHY;
}

void ambr_release_none_vf(struct ambr_hw*) {
  NAL_DEBUGFUNC();
}

s32 ambr_setup_link_vf(struct ambr_hw*) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

s32 ambr_get_bus_info_pcie_vf(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->bus.type = ambr_bus_type_virtual;
  hw->bus.speed = ambr_bus_speed_2500;
  return AMBR_SUCCESS;
}

// The generic copper reading: without the 2500 case, which only AmbriAF has.
s32 ambr_get_link_up_info_vf(struct ambr_hw* hw, u16* speed, u16* duplex) {
  NAL_DEBUGFUNC();
  return ambr_get_speed_and_duplex_copper_generic(hw, speed, duplex);
}

s32 ambr_init_mac_params_vf(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_mac_info& mac = hw->mac;
  hw->phy.media_type = ambr_media_type_unknown;
  mac.mng_fw_present = false;
  mac.arc_subsystem_valid = false;
  mac.adaptive_ifs = false;
  mac.mta_reg_count = 128;
  mac.rar_entry_count = 1;
  mac.ops.setup_link = ambr_setup_link_vf;
  mac.ops.get_bus_info = ambr_get_bus_info_pcie_vf;
  mac.ops.reset_hw = ambr_reset_hw_vf;
  mac.ops.init_hw = ambr_init_hw_vf;
  mac.ops.check_for_link = ambr_check_for_link_vf;
  mac.ops.get_link_up_info = ambr_get_link_up_info_vf;
  mac.ops.update_mc_addr_list = ambr_update_mc_addr_list_vf;
  mac.ops.rar_set = ambr_rar_set_vf;
  mac.ops.read_mac_addr = ambr_read_mac_addr_vf;
  return AMBR_SUCCESS;
}

s32 ambr_init_phy_params_vf(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->phy.type = ambr_phy_vf;
  hw->phy.ops.acquire = ambr_acquire_refused_vf;
  hw->phy.ops.release = ambr_release_none_vf;
  return AMBR_SUCCESS;
}

s32 ambr_init_nvm_params_vf(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->nvm.type = ambr_nvm_none;
  hw->nvm.ops.acquire = ambr_acquire_refused_vf;
  hw->nvm.ops.release = ambr_release_none_vf;
  return AMBR_SUCCESS;
}

void ambr_init_function_pointers_vf(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  hw->mac.ops.init_params = ambr_init_mac_params_vf;
  hw->nvm.ops.init_params = ambr_init_nvm_params_vf;
  hw->phy.ops.init_params = ambr_init_phy_params_vf;
  hw->mbx.ops.init_params = ambr_init_mbx_params_vf;
}

// ---- Reset handshake ----

s32 ambr_reset_hw_vf(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  NAL_DEBUGOUT("%s: Issuing a function level reset to MAC\n");
  ambr_write_reg(hw, AMBR_CTRL, ambr_read_reg(hw, AMBR_CTRL) | AMBR_CTRL_RST);

  // The PF's reset indication must clear first.
  u32 countdown = kResetPolls;
  while (countdown != 0 && hw->mbx.ops.check_for_rst(hw, 0) == AMBR_SUCCESS) {
    countdown--;
    NalDelayMicroseconds(kResetPollUs);
  }
  if (countdown == 0) return AMBR_ERR_MAC_INIT;

  hw->mbx.timeout = kArmedTimeout;
  u32 msg[3] = {kMsgReset, 0, 0};
  hw->mbx.ops.write_posted(hw, msg, 1, 0);
  NalDelayMilliseconds(kResetReplyWaitMs);
  const s32 status = hw->mbx.ops.read_posted(hw, msg, 3, 0);
  if (status != AMBR_SUCCESS) return status;
  if (msg[0] != kResetReply) return AMBR_ERR_MAC_INIT;
  CopyAddressOut(hw->mac.perm_addr, msg + 1);
  return AMBR_SUCCESS;
}

s32 ambr_init_hw_vf(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  ambr_rar_set_vf(hw, hw->mac.addr, 0);
  return AMBR_SUCCESS;
}

// ---- Link ----

s32 ambr_check_for_link_vf(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  struct ambr_mac_info& mac = hw->mac;
  if (hw->mbx.ops.check_for_rst(hw, 0) == AMBR_SUCCESS || hw->mbx.timeout == 0) {
    mac.get_link_status = true;
  }
  if (!mac.get_link_status) return AMBR_SUCCESS;
  if (!(ambr_read_reg(hw, AMBR_STATUS) & AMBR_STATUS_LU)) return AMBR_SUCCESS;
  // A failed read (the PF holds the mailbox) is tried again on the next call.
  u32 word = 0;
  if (hw->mbx.ops.read(hw, &word, 1, 0) != AMBR_SUCCESS) return AMBR_SUCCESS;
  if (!(word & kMsgCts)) {
    // Without clear-to-send a refusal means the function must be reset.
    return (word & kMsgNack) ? AMBR_ERR_MAC_INIT : AMBR_SUCCESS;
  }
  if (hw->mbx.timeout == 0) return AMBR_ERR_MAC_INIT;
  mac.get_link_status = false;
  return AMBR_SUCCESS;
}

// ---- Station address ----

s32 ambr_read_mac_addr_vf(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  std::memcpy(hw->mac.addr, hw->mac.perm_addr, sizeof(hw->mac.addr));
  return AMBR_SUCCESS;
}

// A refusal by the PF restores the permanent address and is no error; a
// failed exchange is returned.
s32 ambr_rar_set_vf(struct ambr_hw* hw, u8* address, u32) {
  NAL_DEBUGFUNC();
  u32 msg[3] = {kMsgSetMacAddr, 0, 0};
  CopyAddressIn(msg + 1, address);
  s32 status = hw->mbx.ops.write_posted(hw, msg, 3, 0);
  if (status == AMBR_SUCCESS) status = hw->mbx.ops.read_posted(hw, msg, 3, 0);
  if (status != AMBR_SUCCESS) return status;
  if ((msg[0] & ~kMsgCts) == kAddressRefused) ambr_read_mac_addr_vf(hw);
  return AMBR_SUCCESS;
}

// ---- Filter requests ----

u32 ambr_hash_mc_addr_vf(struct ambr_hw* hw, u8* address) {
  NAL_DEBUGFUNC();
  return ambr_hash_mc_addr_generic(hw, address);
}

void ambr_send_msg_vf(struct ambr_hw* hw, u32* message, u16 words) {
  NAL_DEBUGFUNC();
  if (hw->mbx.ops.write_posted(hw, message, words, 0) != AMBR_SUCCESS) return;
  u32 reply[kReplyWords];
  hw->mbx.ops.read_posted(hw, reply, kReplyWords, 0);
}

void ambr_update_mc_addr_list_vf(struct ambr_hw* hw, u8* addresses, u32 count) {
  NAL_DEBUGFUNC();
  NAL_DEBUGOUT("%s: MC Addr Count = %d\n", count);
  const u32 n = count < kMaxMulticastHashes ? count : kMaxMulticastHashes;
  u32 msg[kReplyWords] = {};
  msg[0] = kMsgSetMulticast | n << kMsgInfoShift;
  auto* hashes = reinterpret_cast<u16*>(msg + 1);
  for (u32 i = 0; i < n; i++) {
    const u32 hash = ambr_hash_mc_addr_vf(hw, addresses + 6 * i);
    NAL_DEBUGOUT("%s: Hash value = 0x%03X\n", hash);
    hashes[i] = static_cast<u16>(hash & 0xFFF);
  }
  ambr_send_msg_vf(hw, msg, kReplyWords);
}

void ambr_set_vlan_vf(struct ambr_hw* hw, u16 vid, bool add) {
  NAL_DEBUGFUNC();
  u32 msg[2] = {kMsgSetVlan | (add ? kVlanAdd : 0), vid};
  ambr_send_msg_vf(hw, msg, 2);
}

void ambr_set_max_frame_vf(struct ambr_hw* hw, u16 max_size) {
  NAL_DEBUGFUNC();
  u32 msg[2] = {kMsgSetMaxFrame, max_size};
  ambr_send_msg_vf(hw, msg, 2);
}

s32 ambr_set_promisc_vf(struct ambr_hw* hw, u32 mode) {
  NAL_DEBUGFUNC();
  static constexpr u32 kModeBits[4] = {0, kPromiscUnicast, kPromiscMulticast,
                                       kPromiscUnicast | kPromiscMulticast};
  if (mode > 3) return AMBR_ERR_MAC_INIT;
  u32 msg = kMsgSetPromisc | kModeBits[mode];
  s32 status = hw->mbx.ops.write_posted(hw, &msg, 1, 0);
  if (status == AMBR_SUCCESS) {
    status = hw->mbx.ops.read_posted(hw, &msg, 1, 0);
    if (status == AMBR_SUCCESS && !(msg & kMsgAck)) status = AMBR_ERR_MAC_INIT;
  }
  return status;
}
