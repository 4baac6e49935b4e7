// Streamsort, the receive flow-steering engine of DovraB (reused on the
// later models): table set-up, the two hash algorithms, mask programming,
// filter add and erase, the drop queue.
#pragma once

#include "dovra_hw.h"

// The filter description and the hash input: 14 little-endian dwords, so
// the layout is fixed. A mask record has the same layout (1: compared).
struct dovra_ssort_input {
  u8 pool;
  u8 flow_type;      // bits 1:0 layer-4 kind, bit 2 address family, bit 4 tunnelled
  u16 vlan_id;       // network byte order
  u32 address_1[4];  // network byte order
  u32 address_2[4];
  u8 inner_mac[6];
  u16 tunnel_type;
  u32 tni_vni;
  u16 port_1;  // network byte order
  u16 port_2;
  u16 flex_bytes;
  u16 bkt_hash;
};
static_assert(sizeof(dovra_ssort_input) == 56);

inline constexpr u32 DOVRA_SSORTCTRL = 0x0EE00;
inline constexpr u32 DOVRA_SSORTVXLAN = 0x0EE0C;  // + 0, 4, 8: cloud filter words
inline constexpr u32 DOVRA_SSORTIPDA = 0x0EE18;
inline constexpr u32 DOVRA_SSORTIPSA = 0x0EE1C;
inline constexpr u32 DOVRA_SSORTPORT = 0x0EE20;
inline constexpr u32 DOVRA_SSORTVLAN = 0x0EE24;
inline constexpr u32 DOVRA_SSORTHASH = 0x0EE28;
inline constexpr u32 DOVRA_SSORTCMD = 0x0EE2C;
inline constexpr u32 DOVRA_SSORTFREE = 0x0EE38;
inline constexpr u32 DOVRA_SSORTSIP4M = 0x0EE3C;
inline constexpr u32 DOVRA_SSORTDIP4M = 0x0EE40;
inline constexpr u32 DOVRA_SSORTTCPM = 0x0EE44;
inline constexpr u32 DOVRA_SSORTUDPM = 0x0EE48;
inline constexpr u32 DOVRA_SSORTUSTAT = 0x0EE50;
inline constexpr u32 DOVRA_SSORTFSTAT = 0x0EE54;
inline constexpr u32 DOVRA_SSORTMATCH = 0x0EE58;
inline constexpr u32 DOVRA_SSORTMISS = 0x0EE5C;
inline constexpr u32 DOVRA_SSORTLEN = 0x0EE4C;
inline constexpr u32 DOVRA_SSORTHKEY = 0x0EE68;
inline constexpr u32 DOVRA_SSORTSKEY = 0x0EE6C;
inline constexpr u32 DOVRA_SSORTM = 0x0EE70;
inline constexpr u32 DOVRA_SSORTIP6M = 0x0EE74;
inline constexpr u32 DOVRA_SSORTSCTPM = 0x0EE78;  // DovraD, DovraE and DovraF

inline constexpr u32 DOVRA_SSORTCTRL_INIT_DONE = 0x8;
inline constexpr u32 DOVRA_SSORTCMD_CMD_MASK = 0x3;
inline constexpr u32 DOVRA_SSORTCMD_ADD_FLOW = 0x1;
inline constexpr u32 DOVRA_SSORTCMD_REMOVE_FLOW = 0x2;
inline constexpr u32 DOVRA_SSORTCMD_QUERY_REM_FILT = 0x3;
inline constexpr u32 DOVRA_SSORTCMD_FILTER_VALID = 0x4;
inline constexpr u32 DOVRA_SSORTCMD_CLEARHT = 0x100;
inline constexpr u32 DOVRA_SSORTCMD_DROP = 0x200;
inline constexpr u32 DOVRA_SSORTCMD_TUNNEL_FILTER = 0x800000;
// The add command always carries bits 3, 11 and 15 besides the command.
inline constexpr u32 DOVRA_SSORTCMD_ADD = 0x8809;
inline constexpr u32 DOVRA_SSORT_BUCKET_HASH_KEY = 0x8BDE22C4;
inline constexpr u32 DOVRA_SSORT_SIGNATURE_HASH_KEY = 0x382F2930;
inline constexpr u8 DOVRA_SSORT_DROP_QUEUE = 127;

s32 dovra_reinit_ssort_tables_DovraB(struct dovra_hw* hw);
s32 dovra_init_ssort_signature_DovraB(struct dovra_hw* hw, u32 ssortctrl);
s32 dovra_init_ssort_perfect_DovraB(struct dovra_hw* hw, u32 ssortctrl, bool cloud_mode);
void dovra_ssort_enable_DovraB(struct dovra_hw* hw, u32 ssortctrl);
void dovra_set_ssort_drop_queue_DovraB(struct dovra_hw* hw, u8 dropqueue);
s32 dovra_ssort_add_signature_filter_DovraB(struct dovra_hw* hw, u32 input, u32 common, u8 queue);
s32 dovra_ssort_add_perfect_filter_DovraB(struct dovra_hw* hw, struct dovra_ssort_input* input,
                                          struct dovra_ssort_input* input_mask, u16 soft_id,
                                          u8 queue, bool cloud_mode);
s32 dovra_ssort_set_input_mask_DovraB(struct dovra_hw* hw, struct dovra_ssort_input* input_mask,
                                      bool cloud_mode);
s32 dovra_ssort_write_perfect_filter_DovraB(struct dovra_hw* hw, struct dovra_ssort_input* input,
                                            u16 soft_id, u8 queue, bool cloud_mode);
s32 dovra_ssort_erase_perfect_filter_DovraB(struct dovra_hw* hw, struct dovra_ssort_input* input,
                                            u16 soft_id);
u32 dovra_ssort_compute_signature_hash_DovraB(u32 input, u32 common);
void dovra_ssort_compute_bucket_hash_DovraB(struct dovra_ssort_input* input,
                                            struct dovra_ssort_input* input_mask);
u32 dovra_ssort_port_mask_DovraB(struct dovra_ssort_input* input_mask);
s32 dovra_ssort_check_cmd_complete_DovraB(struct dovra_hw* hw, u32* ssortcmd);
