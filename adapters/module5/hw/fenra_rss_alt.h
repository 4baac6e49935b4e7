// The Fenra admin-queue commands for receive-side scaling (key and lookup
// table per VSI), UDP tunnel ports, the transmit scheduler and bandwidth
// limits, and the alternate RAM (AltRAM): the firmware's dword store with a
// 64-dword block per PF. On top of the AltRAM commands: the per-PF read,
// the structure set-up for several PFs and the start-up step of the Flex10
// multi-function mode.
#pragma once

#include "fenra_hw.h"

inline constexpr u16 FENRA_RSS_KEY_SIZE = 52;
inline constexpr u32 FENRA_ALTRAM_PF_BLOCK_DWORDS = 64;
inline constexpr u32 FENRA_ALTRAM_VALID = 0x80000000u;

// ---- RSS (sent with no command details) ----

fenra_status fenra_aq_get_set_rss_lut(fenra_hw* hw, u16 vsi_id, bool pf_lut, u8* lut, u16 lut_size,
                                      bool set);
fenra_status fenra_aq_get_rss_lut(fenra_hw* hw, u16 vsi_id, bool pf_lut, u8* lut, u16 lut_size);
fenra_status fenra_aq_set_rss_lut(fenra_hw* hw, u16 vsi_id, bool pf_lut, u8* lut, u16 lut_size);
// key: FENRA_RSS_KEY_SIZE bytes.
fenra_status fenra_aq_get_set_rss_key(fenra_hw* hw, u16 vsi_id, void* key, bool set);
fenra_status fenra_aq_get_rss_key(fenra_hw* hw, u16 vsi_id, void* key);
fenra_status fenra_aq_set_rss_key(fenra_hw* hw, u16 vsi_id, void* key);

// ---- UDP tunnels ----

fenra_status fenra_aq_add_udp_tunnel(fenra_hw* hw, u16 udp_port, u8 protocol_type, u8* filter_index,
                                     fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_del_udp_tunnel(fenra_hw* hw, u8 index, fenra_asq_cmd_details* cmd_details);

// ---- Transmit scheduler and bandwidth ----

fenra_status fenra_aq_sched_bw_limit_0400(fenra_hw* hw, u16 seid, u16 credit, u8 max_credit,
                                          fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_sched_bw_limit_0410(fenra_hw* hw, u16 seid, u16 credit, u8 max_credit,
                                          fenra_asq_cmd_details* cmd_details);
// The scheduler commands with a buffer: -5 for an opcode outside the
// scheduler's set.
fenra_status fenra_aq_tx_sched_cmd(fenra_hw* hw, u16 seid, void* buffer, u16 buffer_size,
                                   u16 opcode, fenra_asq_cmd_details* cmd_details);
// The fixed-size wrappers: their command details are not used (the
// command goes out with none).
fenra_status fenra_aq_sched_0406(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_sched_0407(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_sched_0408(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_sched_040a(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_sched_0416(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_sched_0418(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_sched_0419(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_sched_041a(fenra_hw* hw, u16 seid, void* buffer,
                                 fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_sched_041c(fenra_hw* hw, fenra_asq_cmd_details* cmd_details);
// buffer: 34 bytes.
fenra_status fenra_aq_sched_041d(fenra_hw* hw, void* buffer, fenra_asq_cmd_details* cmd_details);

// ---- AltRAM (sent with no command details) ----

fenra_status fenra_aq_alternate_write(fenra_hw* hw, u32 address0, u32 value0, u32 address1,
                                      u32 value1);
// buffer: dword_count dwords; -5 without one or when they do not fit a
// command's buffer.
fenra_status fenra_aq_alternate_write_indirect(fenra_hw* hw, u32 address, u32 dword_count,
                                               void* buffer);
// value1 may be null.
fenra_status fenra_aq_alternate_read(fenra_hw* hw, u32 address0, u32* value0, u32 address1,
                                     u32* value1);
fenra_status fenra_aq_alternate_read_indirect(fenra_hw* hw, u32 address, u32 dword_count,
                                              void* buffer);
// reset_needed: 1 when the firmware asks for a reset to apply the writes.
fenra_status fenra_aq_alternate_write_done(fenra_hw* hw, u8 bios_mode, u8* reset_needed);
fenra_status fenra_aq_alternate_0905(fenra_hw* hw, u8 mode);
fenra_status fenra_aq_alternate_0906(fenra_hw* hw);

// Dwords 15 and 14 of this PF's block with their valid bits.
fenra_status fenra_read_pf_altram_words(fenra_hw* hw, u32* dword15, u32* dword14, u8* dword14_valid,
                                        u8* dword15_valid);
// Marks each of the first pf_count PFs' blocks (dwords 13 and 12), then
// closes the writes; the result is the close's.
fenra_status fenra_configure_alternate_structure(fenra_hw* hw, u32 pf_count);
// On PF 0 in the Flex10 multi-function mode: the structure set-up, then a
// core reset with the admin queue off, waited for. mode must be 1.
fenra_status fenra_init_mfp_altram(fenra_hw* hw, u8 mode);
