// The Fenra admin-queue commands for the firmware's LLDP agent and the DCB
// negotiation on it: MIB reads and writes, TLV add, update and delete, the
// agent's stop, start and restore, and the three DCB commands.
#pragma once

#include "fenra_hw.h"

// result: the firmware's answer byte.
fenra_status fenra_aq_dcb_0301(fenra_hw* hw, u8 tc_bitmap, bool request, u8* result,
                               fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_dcb_0302(fenra_hw* hw, fenra_asq_cmd_details* cmd_details);
// -11 unless the firmware may have its LLDP agent stopped.
fenra_status fenra_aq_dcb_0303(fenra_hw* hw, bool enable, fenra_asq_cmd_details* cmd_details);

fenra_status fenra_aq_get_lldp_mib(fenra_hw* hw, u8 bridge_type, u8 mib_type, void* buffer,
                                   u16 buffer_size, u16* local_length, u16* remote_length,
                                   fenra_asq_cmd_details* cmd_details);
// Bit 0 of the command is set when update is false.
fenra_status fenra_aq_lldp_mib_events_0a01(fenra_hw* hw, bool update,
                                           fenra_asq_cmd_details* cmd_details);
// The TLV commands report the MIB's new length.
fenra_status fenra_aq_add_lldp_tlv(fenra_hw* hw, u8 bridge_type, void* buffer, u16 buffer_size,
                                   u16 tlv_length, u16* mib_length,
                                   fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_update_lldp_tlv(fenra_hw* hw, u8 bridge_type, void* buffer, u16 buffer_size,
                                      u16 old_length, u16 new_length, u16 offset, u16* mib_length,
                                      fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_delete_lldp_tlv(fenra_hw* hw, u8 bridge_type, void* buffer, u16 buffer_size,
                                      u16 tlv_length, u16* mib_length,
                                      fenra_asq_cmd_details* cmd_details);
// Persistent stop and start need firmware API 1.8; older firmware gets the
// plain command.
fenra_status fenra_aq_stop_lldp(fenra_hw* hw, bool shutdown_agent, bool persistent,
                                fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_start_lldp(fenra_hw* hw, bool persistent, fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_lldp_read_0a07(fenra_hw* hw, void* buffer, u16 buffer_size,
                                     fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_set_lldp_mib(fenra_hw* hw, u8 mib_type, void* buffer, u16 buffer_size,
                                   fenra_asq_cmd_details* cmd_details);
fenra_status fenra_aq_lldp_0a09(fenra_hw* hw, bool flag, fenra_asq_cmd_details* cmd_details);
// -11 before firmware API 1.8; setting (when given) is the answer's bit 0,
// whatever the status.
fenra_status fenra_aq_restore_lldp(fenra_hw* hw, u8* setting, bool restore,
                                   fenra_asq_cmd_details* cmd_details);
