// The Fenra switch code: the admin-queue commands of the firmware's
// internal switch (switch configuration, VSIs, bridges and port
// virtualizers, MAC/VLAN, VLAN, tag, E-tag, statistics, control-packet,
// cloud and mirror filters, port parameters and the switch configuration),
// the receive-control register access through the firmware with its
// direct-access fallback, and the PF filter-control set-up.
#pragma once

#include "fenra_hw.h"

// Opcodes.
inline constexpr u16 FENRA_AQC_OPC_GET_SWITCH_CONFIG = 0x0200;
inline constexpr u16 FENRA_AQC_OPC_ADD_STATISTICS = 0x0201;
inline constexpr u16 FENRA_AQC_OPC_REMOVE_STATISTICS = 0x0202;
inline constexpr u16 FENRA_AQC_OPC_SET_PORT_PARAMETERS = 0x0203;
inline constexpr u16 FENRA_AQC_OPC_GET_SWITCH_RESOURCE_ALLOC = 0x0204;
inline constexpr u16 FENRA_AQC_OPC_SET_SWITCH_CONFIG = 0x0205;
inline constexpr u16 FENRA_AQC_OPC_RX_CTL_REG_READ = 0x0206;
inline constexpr u16 FENRA_AQC_OPC_RX_CTL_REG_WRITE = 0x0207;
inline constexpr u16 FENRA_AQC_OPC_ADD_VSI = 0x0210;
inline constexpr u16 FENRA_AQC_OPC_UPDATE_VSI_PARAMETERS = 0x0211;
inline constexpr u16 FENRA_AQC_OPC_GET_VSI_PARAMETERS = 0x0212;
inline constexpr u16 FENRA_AQC_OPC_ADD_PV = 0x0220;
inline constexpr u16 FENRA_AQC_OPC_ADD_VEB = 0x0230;
inline constexpr u16 FENRA_AQC_OPC_GET_VEB_PARAMETERS = 0x0232;
inline constexpr u16 FENRA_AQC_OPC_DELETE_ELEMENT = 0x0243;
inline constexpr u16 FENRA_AQC_OPC_ADD_MACVLAN = 0x0250;
inline constexpr u16 FENRA_AQC_OPC_REMOVE_MACVLAN = 0x0251;
inline constexpr u16 FENRA_AQC_OPC_ADD_VLAN = 0x0252;
inline constexpr u16 FENRA_AQC_OPC_REMOVE_VLAN = 0x0253;
inline constexpr u16 FENRA_AQC_OPC_SET_VSI_PROMISCUOUS_MODES = 0x0254;
inline constexpr u16 FENRA_AQC_OPC_ADD_TAG = 0x0255;
inline constexpr u16 FENRA_AQC_OPC_REMOVE_TAG = 0x0256;
inline constexpr u16 FENRA_AQC_OPC_ADD_MULTICAST_ETAG = 0x0257;
inline constexpr u16 FENRA_AQC_OPC_REMOVE_MULTICAST_ETAG = 0x0258;
inline constexpr u16 FENRA_AQC_OPC_UPDATE_TAG = 0x0259;
inline constexpr u16 FENRA_AQC_OPC_ADD_CONTROL_PACKET_FILTER = 0x025A;
inline constexpr u16 FENRA_AQC_OPC_REMOVE_CONTROL_PACKET_FILTER = 0x025B;
inline constexpr u16 FENRA_AQC_OPC_ADD_CLOUD_FILTERS = 0x025C;
inline constexpr u16 FENRA_AQC_OPC_REMOVE_CLOUD_FILTERS = 0x025D;
// Opcodes are not a dense sequence: 0x025E has no name here between remove (0x025D) and replace
// (0x025F), and the block jumps from 0x0232 to 0x0243. Take the named constant; never reach a
// neighbouring command by adding to an opcode.
inline constexpr u16 FENRA_AQC_OPC_REPLACE_CLOUD_FILTERS = 0x025F;
inline constexpr u16 FENRA_AQC_OPC_ADD_MIRROR_RULE = 0x0260;
inline constexpr u16 FENRA_AQC_OPC_DELETE_MIRROR_RULE = 0x0261;

// Element types of the switch-configuration answer (16 bytes each after a
// 16-byte header: u16 reported, u16 total).
inline constexpr u8 FENRA_SWITCH_ELEMENT_MAC = 1;
inline constexpr u8 FENRA_SWITCH_ELEMENT_PF = 2;
inline constexpr u8 FENRA_SWITCH_ELEMENT_VEB = 17;
inline constexpr u8 FENRA_SWITCH_ELEMENT_VSI = 19;
// Element n of the answer begins at FENRA_SWITCH_HEADER_SIZE + n * FENRA_SWITCH_ELEMENT_SIZE, so
// element 2 is at byte 48. A 512-byte buffer therefore has room for (512 - 16) / 16 = 31 elements,
// and a larger switch needs more than one buffer of that size.
inline constexpr u32 FENRA_SWITCH_HEADER_SIZE = 16;
inline constexpr u32 FENRA_SWITCH_ELEMENT_SIZE = 16;

// The 128-byte VSI properties block; the firmware and the adapter module
// read the rest.
struct fenra_aqc_vsi_properties_data {
  // Tells which sections of the block carry values, one bit per section. A block with switch and
  // queue-mapping values has 0x1 | 0x40 = 0x41 here; set the matching bit whenever a section is
  // filled in.
  u16 valid_sections;  // 0: 0x1 switch, 0x2 security, 0x4 VLAN, 0x40 queue mapping
  // Carries flags next to the id, so combine with OR and test with a mask instead of comparing the
  // whole word. Both loopback flags together are 0x6000.
  u16 switch_id;       // 2: 0x2000 allow loopback, 0x4000 local loopback
  u8 reserved_4[2];
  // Bits 1 and 2 are the masks 0x02 and 0x04, so both anti-spoof checks together are 0x06. The
  // field belongs to the security section (valid bit 0x2).
  u8 sec_flags;  // 6: bits 1 and 2 the MAC and VLAN anti-spoof checks
  u8 reserved_7;
  u16 pvid;             // 8: port VLAN id
  u8 port_vlan_flags;   // 10
  // Fills bytes 11 to 61 so that queue_mapping lands on byte 62. The reserved arrays make the
  // offsets explicit; resizing one of them moves every field after it.
  u8 reserved_11[51];
  // Packs a range of queues whose count is a power of two. First queue 32 with 8 queues is 32 | (3
  // << 9) = 0x620. The first queue can be at most 511, and the 3-bit exponent allows counts from 1
  // to 128.
  u16 queue_mapping;    // 62: bits 0-8 first queue, bits 9-11 log2 queue count
  u8 reserved_64[32];
  u16 qs_handle;        // 96: first queue-set handle
  u8 reserved_98[30];
};
// Catches a change in the total size, but not two fields that swapped places or a shift taken up
// by a reserved array. Check the byte offsets noted at the fields by hand after an edit.
static_assert(sizeof(fenra_aqc_vsi_properties_data) == 128);

// Masks for valid_sections of the properties block. They can be ORed together; 0x8, 0x10 and 0x20
// have no name here, so the step from VLAN (0x4) to queue map (0x40) is not a run of consecutive
// bits.
inline constexpr u16 FENRA_AQ_VSI_PROP_SWITCH_VALID = 0x1;
inline constexpr u16 FENRA_AQ_VSI_PROP_SECURITY_VALID = 0x2;
inline constexpr u16 FENRA_AQ_VSI_PROP_VLAN_VALID = 0x4;
inline constexpr u16 FENRA_AQ_VSI_PROP_QUEUE_MAP_VALID = 0x40;

// The caller's VSI record.
struct fenra_vsi_context {
  u16 seid;
  u16 uplink_seid;
  u16 vsi_number;
  u16 vsis_allocated;
  u16 vsis_unallocated;
  u16 flags;
  u8 pf_num;
  u8 vf_num;
  u8 connection_type;
  // Held by value, so the context owns its copy of the 128-byte block and no separate buffer has
  // to outlive it. The fields before it are the driver's own bookkeeping; only this member has the
  // fixed, size-checked layout.
  fenra_aqc_vsi_properties_data info;
};

// One MAC/VLAN filter element (16 bytes); the last four bytes carry the
// firmware's result.
struct fenra_aqc_macvlan_element {
  u8 mac_addr[6];
  u16 vlan_tag;
  u16 flags;
  u16 queue_number;
  // The element is both input and output: the answer comes back in bytes 12 to 15 of the same
  // record. That is why the add and remove calls take a non-const list, and why a list must stay
  // valid until the call returns.
  u8 result[4];
};
static_assert(sizeof(fenra_aqc_macvlan_element) == 16);
// Bit flags for the element's flags field, to be ORed. A perfect match that ignores the VLAN is
// 0x0001 | 0x0004 = 0x0005; with the group-address bit added it reads 0x0015.
inline constexpr u16 FENRA_AQC_MACVLAN_PERFECT_MATCH = 0x0001;
inline constexpr u16 FENRA_AQC_MACVLAN_IGNORE_VLAN = 0x0004;
inline constexpr u16 FENRA_AQC_MACVLAN_TO_QUEUE = 0x0008;
inline constexpr u16 FENRA_AQC_MACVLAN_GROUP_ADDRESS = 0x0010;  // set by the add on group addresses

// Size of one entry behind the untyped elements pointer of the VLAN calls. Their count is a u8
// number of entries, not bytes: 3 entries take 24 bytes, and a call can carry at most 255 entries,
// or 2040 bytes.
inline constexpr u32 FENRA_VLAN_ELEMENT_SIZE = 8;
inline constexpr u32 FENRA_CLOUD_FILTER_SIZE = 64;
// Stride of the _big cloud-filter calls, twice that of the plain ones. The pointer is untyped, so
// handing 64-byte records to a _big call compiles and makes it step over every second record and
// past the end of the list.
inline constexpr u32 FENRA_CLOUD_FILTER_BIG_SIZE = 128;
// Byte offset of a u16 inside a filter record, not a flag value. The tunnel type is (flags >> 9) &
// 0xF under the mask 0x1E00, so type 2 appears as 0x0400.
inline constexpr u32 FENRA_CLOUD_FILTER_FLAGS = 30;  // u16: bits 9-12 the tunnel type
inline constexpr u32 FENRA_CLOUD_FILTER_TENANT = 32;  // u32

// The PF filter-control settings: five values and three enable bytes.
// Register 0x1C0AC0: bits 0-4 p (0-10), 5-9 q (0-9), 10-13 r (0-5),
// 14-15 s (0-3), bit 16 t == 1, bits 17-19 x, y, z.
struct fenra_filter_control_settings {
  // Packing example with each value at its upper limit and all enables set: 10 | 9 << 5 | 5 << 10
  // | 3 << 14 | 1 << 16 | 7 << 17 = 0xFD52A.
  u32 p;
  // The register field is five bits wide and could hold 31, but the accepted range stops at 9. The
  // width alone does not reject a bad value, and one above 31 would spill into the bits of r, so
  // range checks have to come before packing.
  u32 q;
  u32 r;
  u32 s;
  // Reaches the register as the result of a comparison with 1, not as a copied number. A value of
  // 2 gives a clear bit, the same as 0.
  u32 t;
  u8 x;
  u8 y;
  u8 z;
};
inline constexpr u32 FENRA_PF_FILTER_CONTROL = 0x1C0AC0;
// Mask the read value with 0xFFFF before comparing it with a demand: a register value of
// 0x00030200 means 512 entries available, and the upper half has to be dropped.
inline constexpr u32 FENRA_FILTER_SPACE = 0xC20D0;  // low 16 bits: entries available

// ---- Switch configuration, statistics, port and switch parameters ----

fenra_status fenra_aq_get_switch_config(struct fenra_hw* hw, void* buf, u16 buf_size,
                                        u16* start_seid, fenra_asq_cmd_details* details);
// Hands the counter's index back through stat_index. Keep it together with the SEID and VLAN id,
// because fenra_aq_remove_statistics wants all three again.
fenra_status fenra_aq_add_statistics(struct fenra_hw* hw, u16 seid, u16 vlan_id, u16* stat_index,
                                     fenra_asq_cmd_details* details);
fenra_status fenra_aq_remove_statistics(struct fenra_hw* hw, u16 seid, u16 vlan_id,
                                        u16 stat_index, fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_port_parameters(struct fenra_hw* hw, u16 bad_frame_vsi,
                                          bool save_bad_pac, bool pad_short_pac, bool double_vlan,
                                          fenra_asq_cmd_details* details);
fenra_status fenra_aq_get_switch_resource_alloc(struct fenra_hw* hw, u8* num_entries, void* buf,
                                                u16 count, fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_switch_config(struct fenra_hw* hw, u16 flags, u16 valid_flags, u8 mode,
                                        fenra_asq_cmd_details* details);

// ---- Receive-control registers ----

fenra_status fenra_aq_rx_ctl_read_register(struct fenra_hw* hw, u32 reg, u32* value,
                                           fenra_asq_cmd_details* details);
fenra_status fenra_aq_rx_ctl_write_register(struct fenra_hw* hw, u32 reg, u32 value,
                                            fenra_asq_cmd_details* details);
// Returns the bare register value, so a caller cannot tell a failed firmware read from a real one,
// nor which path served it. Use fenra_aq_rx_ctl_read_register where the status matters.
u32 fenra_read_rx_ctl(struct fenra_hw* hw, u32 reg);
// Has no result either; fenra_aq_rx_ctl_write_register is the variant that reports a status.
void fenra_write_rx_ctl(struct fenra_hw* hw, u32 reg, u32 value);

// ---- VSIs, bridges, port virtualizers ----

fenra_status fenra_aq_add_vsi(struct fenra_hw* hw, fenra_vsi_context* vsi_ctx,
                              fenra_asq_cmd_details* details);
// Shares the context record with the add and get calls. To change one property, read the
// parameters into a context, edit info, and set valid_sections to the sections meant to change
// before passing the context here.
fenra_status fenra_aq_update_vsi_params(struct fenra_hw* hw, fenra_vsi_context* vsi_ctx,
                                        fenra_asq_cmd_details* details);
fenra_status fenra_aq_get_vsi_params(struct fenra_hw* hw, fenra_vsi_context* vsi_ctx,
                                     fenra_asq_cmd_details* details);
// Takes no command-details pointer, unlike fenra_aq_add_veb and the VSI calls, so per-command
// options cannot be passed for a port virtualizer.
fenra_status fenra_aq_add_pv(struct fenra_hw* hw, u16 flags, u16 mac_seid, u16 default_vsi,
                             u16* pv_seid);
fenra_status fenra_aq_add_veb(struct fenra_hw* hw, u16 uplink_seid, u16 downlink_seid,
                              u8 enabled_tc, bool default_port, u16* veb_seid,
                              bool enable_stats, fenra_asq_cmd_details* details);
fenra_status fenra_aq_get_veb_parameters(struct fenra_hw* hw, u16 veb_seid, u16* switch_id,
                                         bool* floating, u16* statistic_index, u16* vebs_used,
                                         u16* vebs_free, fenra_asq_cmd_details* details);
// Identifies the element by its SEID alone, with no type argument. A stale or mixed-up SEID cannot
// be caught by the compiler, as every SEID here is a plain u16.
fenra_status fenra_aq_delete_element(struct fenra_hw* hw, u16 seid,
                                     fenra_asq_cmd_details* details);

// ---- MAC/VLAN and VLAN filters ----

fenra_status fenra_aq_add_macvlan(struct fenra_hw* hw, u16 seid, fenra_aqc_macvlan_element* list,
                                  u16 count, fenra_asq_cmd_details* details);
fenra_status fenra_aq_remove_macvlan(struct fenra_hw* hw, u16 seid,
                                     fenra_aqc_macvlan_element* list, u16 count,
                                     fenra_asq_cmd_details* details);
// Reads count entries of FENRA_VLAN_ELEMENT_SIZE bytes each from elements. The pointer has no
// type, so the caller answers for both the layout and the length.
fenra_status fenra_aq_add_vlan(struct fenra_hw* hw, u16 seid, void* elements, u8 count,
                               fenra_asq_cmd_details* details);
fenra_status fenra_aq_remove_vlan(struct fenra_hw* hw, u16 seid, void* elements, u8 count,
                                  fenra_asq_cmd_details* details);

// ---- Promiscuous modes ----

fenra_status fenra_aq_set_vsi_promisc_08(struct fenra_hw* hw, u16 seid,
                                         fenra_asq_cmd_details* details);
// Set and clear are two functions for this mode, where the calls below use one function with a
// bool. Switching between the two styles means changing the call, not just an argument.
fenra_status fenra_aq_clear_vsi_promisc_08(struct fenra_hw* hw, u16 seid,
                                           fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_vsi_broadcast(struct fenra_hw* hw, u16 seid, bool set,
                                        fenra_asq_cmd_details* details);
// rx_only_promisc comes after details, the reverse of the usual order in which details is last.
// The call carries two bools with different meanings, so check their positions when editing it.
fenra_status fenra_aq_set_vsi_unicast_promiscuous(struct fenra_hw* hw, u16 seid, bool set,
                                                  fenra_asq_cmd_details* details,
                                                  bool rx_only_promisc);
fenra_status fenra_aq_set_vsi_multicast_promiscuous(struct fenra_hw* hw, u16 seid, bool set,
                                                    fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_vsi_promisc_all(struct fenra_hw* hw, u16 seid, bool set,
                                          fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_vsi_mc_promisc_on_vlan(struct fenra_hw* hw, u16 seid, bool set,
                                                 u16 vid, fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_vsi_uc_promisc_on_vlan(struct fenra_hw* hw, u16 seid, bool set,
                                                 u16 vid, fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_vsi_bc_promisc_on_vlan(struct fenra_hw* hw, u16 seid, bool set,
                                                 u16 vid, fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_vsi_promisc_10(struct fenra_hw* hw, u16 seid, bool set,
                                         fenra_asq_cmd_details* details);

// ---- Tags and E-tags ----

fenra_status fenra_aq_add_tag(struct fenra_hw* hw, bool direct_to_queue, u16 vsi_seid, u16 tag,
                              u16 queue_num, u16* tags_used, u16* tags_free,
                              fenra_asq_cmd_details* details);
fenra_status fenra_aq_remove_tag(struct fenra_hw* hw, u16 vsi_seid, u16 tag, u16* tags_used,
                                 u16* tags_free, fenra_asq_cmd_details* details);
// Swaps old_tag for new_tag in one command, so the VSI does not pass through a state with neither
// tag, as it would with a remove followed by an add.
fenra_status fenra_aq_update_tag(struct fenra_hw* hw, u16 vsi_seid, u16 old_tag, u16 new_tag,
                                 u16* tags_used, u16* tags_free, fenra_asq_cmd_details* details);
fenra_status fenra_aq_add_mcast_etag(struct fenra_hw* hw, u16 pv_seid, u16 etag, u8 num_tags,
                                     u16* buf, u16* tags_used, u16* tags_free,
                                     fenra_asq_cmd_details* details);
fenra_status fenra_aq_remove_mcast_etag(struct fenra_hw* hw, u16 pv_seid, u16 etag,
                                        u16* tags_used, u16* tags_free,
                                        fenra_asq_cmd_details* details);

// ---- Control-packet, cloud and mirror filters ----

// stats: four u16 counters written back, or null.
fenra_status fenra_aq_add_rem_control_packet_filter(struct fenra_hw* hw, const u8* mac_addr,
                                                    u16 ethtype, u16 flags, u16 vsi_seid,
                                                    u16 queue, bool is_add, u16* stats,
                                                    fenra_asq_cmd_details* details);
// Returns nothing, so a caller cannot learn whether the filter was put in place; code that depends
// on it needs another way to check.
void fenra_add_filter_to_drop_tx_flow_control_frames(struct fenra_hw* hw, u16 seid);

// filter_count counts records of FENRA_CLOUD_FILTER_SIZE bytes, so 4 filters span 256 bytes. Being
// a u8 it limits one call to 255 filters, or 16320 bytes; longer lists have to be split.
fenra_status fenra_aq_add_cloud_filters(struct fenra_hw* hw, u16 seid, void* filters,
                                        u8 filter_count);
fenra_status fenra_aq_remove_cloud_filters(struct fenra_hw* hw, u16 seid, void* filters,
                                           u8 filter_count);
fenra_status fenra_aq_add_cloud_filters_big(struct fenra_hw* hw, u16 seid, void* filters,
                                            u8 filter_count);
fenra_status fenra_aq_remove_cloud_filters_big(struct fenra_hw* hw, u16 seid, void* filters,
                                               u8 filter_count);
// record: the command's five bytes; buf: 64 bytes.
fenra_status fenra_aq_replace_cloud_filters(struct fenra_hw* hw, const u8* record, u8* buf);

// Common form of both mirror commands. The id argument changes meaning with the opcode: it is the
// destination VSI for an add and the rule's own id for a delete, as the parameters of the two
// calls below show.
fenra_status fenra_aq_mirrorrule_op(struct fenra_hw* hw, u16 opcode, u16 sw_seid, u16 rule_type,
                                    u16 id, u16 count, u16* mr_list,
                                    fenra_asq_cmd_details* details, u16* rule_id, u16* rules_used,
                                    u16* rules_free);
// Writes the new rule's id to rule_id. Store it, since fenra_aq_delete_mirrorrule takes that id by
// value to name the rule.
fenra_status fenra_aq_add_mirrorrule(struct fenra_hw* hw, u16 sw_seid, u16 rule_type,
                                     u16 dest_vsi, u16 count, u16* mr_list,
                                     fenra_asq_cmd_details* details, u16* rule_id,
                                     u16* rules_used, u16* rules_free);
fenra_status fenra_aq_delete_mirrorrule(struct fenra_hw* hw, u16 sw_seid, u16 rule_type,
                                        u16 rule_id, u16 count, u16* mr_list,
                                        fenra_asq_cmd_details* details, u16* rules_used,
                                        u16* rules_free);

// ---- Filter control ----

fenra_status fenra_validate_filter_settings(struct fenra_hw* hw,
                                            const fenra_filter_control_settings* settings);
// Takes the same settings record as fenra_validate_filter_settings. The values go into one packed
// register, so a setting outside its range must be refused before it gets here or it would disturb
// its neighbours.
fenra_status fenra_set_filter_control(struct fenra_hw* hw,
                                      const fenra_filter_control_settings* settings);
