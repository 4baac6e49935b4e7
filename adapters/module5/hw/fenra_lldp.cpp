// LLDP and DCB commands. Which of them the firmware takes depends on the
// feature flags its API version gives; the checks here refuse or trim a
// command the firmware would not know.
#include "fenra_lldp.h"

#include "fenra_aq_buffer.h"

namespace {

constexpr u16 kOpDcb0301 = 0x0301;
constexpr u16 kOpDcb0302 = 0x0302;
constexpr u16 kOpDcb0303 = 0x0303;
constexpr u16 kOpGetLldpMib = 0x0A00;
constexpr u16 kOpLldpMibEvents = 0x0A01;
constexpr u16 kOpAddLldpTlv = 0x0A02;
constexpr u16 kOpUpdateLldpTlv = 0x0A03;
constexpr u16 kOpDeleteLldpTlv = 0x0A04;
constexpr u16 kOpStopLldp = 0x0A05;
constexpr u16 kOpStartLldp = 0x0A06;
constexpr u16 kOpLldpRead0A07 = 0x0A07;
constexpr u16 kOpSetLldpMib = 0x0A08;
constexpr u16 kOpLldp0A09 = 0x0A09;
constexpr u16 kOpRestoreLldp = 0x0A0A;

constexpr u8 kShutdownAgent = 0x01;
constexpr u8 kStartAgent = 0x01;
constexpr u8 kPersistent = 0x02;

// The type byte of the MIB and TLV commands: MIB type in bits 0-1, bridge
// type in bits 2-3.
u8 TypeByte(u8 bridge_type, u8 mib_type) {
  return static_cast<u8>((mib_type & 0x3) | ((bridge_type & 0x3) << 2));
}

bool HasFlag(const fenra_hw* hw, u64 flag) {
  return (hw->flags & flag) != 0;
}

// Sends a TLV command and takes the MIB's new length from the written-back
// data length.
fenra_status SendTlv(fenra_hw* hw, fenra_aq_desc* desc, void* buffer, u16 buffer_size,
                     u16* mib_length, fenra_asq_cmd_details* cmd_details) {
  fenra_aq_set_buffer_flags(desc, buffer_size, true);
  const fenra_status status = fenra_aq_send_command(hw, desc, buffer, buffer_size, cmd_details);
  if (status == FENRA_SUCCESS && mib_length != nullptr) *mib_length = desc->datalen;
  return status;
}

}  // namespace

fenra_status fenra_aq_dcb_0301(fenra_hw* hw, u8 tc_bitmap, bool request, u8* result,
                               fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpDcb0301);
  fenra_desc_put8(&desc, 16, tc_bitmap);
  if (request) fenra_desc_put8(&desc, 17, 0x80);
  const fenra_status status = fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
  if (status == FENRA_SUCCESS && result != nullptr) *result = fenra_desc_get8(&desc, 16);
  return status;
}

fenra_status fenra_aq_dcb_0302(fenra_hw* hw, fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpDcb0302);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

fenra_status fenra_aq_dcb_0303(fenra_hw* hw, bool enable, fenra_asq_cmd_details* cmd_details) {
  if (!HasFlag(hw, FENRA_HW_FLAG_FW_LLDP_STOPPABLE)) return FENRA_ERR_DEVICE_NOT_SUPPORTED;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpDcb0303);
  if (enable) {
    fenra_desc_put8(&desc, 16, 1);
    fenra_desc_put8(&desc, 17, 1);
  }
  return fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

fenra_status fenra_aq_get_lldp_mib(fenra_hw* hw, u8 bridge_type, u8 mib_type, void* buffer,
                                   u16 buffer_size, u16* local_length, u16* remote_length,
                                   fenra_asq_cmd_details* cmd_details) {
  if (buffer == nullptr || buffer_size == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpGetLldpMib);
  fenra_aq_set_buffer_flags(&desc, buffer_size, false);
  fenra_desc_put8(&desc, 16, TypeByte(bridge_type, mib_type));
  const fenra_status status = fenra_aq_send_command(hw, &desc, buffer, buffer_size, cmd_details);
  if (status == FENRA_SUCCESS) {
    if (local_length != nullptr) *local_length = fenra_desc_get16(&desc, 18);
    if (remote_length != nullptr) *remote_length = fenra_desc_get16(&desc, 20);
  }
  return status;
}

fenra_status fenra_aq_lldp_mib_events_0a01(fenra_hw* hw, bool update,
                                           fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpLldpMibEvents);
  if (!update) fenra_desc_put8(&desc, 16, 0x01);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

fenra_status fenra_aq_add_lldp_tlv(fenra_hw* hw, u8 bridge_type, void* buffer, u16 buffer_size,
                                   u16 tlv_length, u16* mib_length,
                                   fenra_asq_cmd_details* cmd_details) {
  if (buffer == nullptr || buffer_size == 0 || tlv_length == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpAddLldpTlv);
  fenra_desc_put8(&desc, 16, TypeByte(bridge_type, 0));
  fenra_desc_put16(&desc, 18, tlv_length);
  return SendTlv(hw, &desc, buffer, buffer_size, mib_length, cmd_details);
}

fenra_status fenra_aq_update_lldp_tlv(fenra_hw* hw, u8 bridge_type, void* buffer, u16 buffer_size,
                                      u16 old_length, u16 new_length, u16 offset, u16* mib_length,
                                      fenra_asq_cmd_details* cmd_details) {
  if (buffer == nullptr || buffer_size == 0 || old_length == 0 || new_length == 0 || offset == 0) {
    return FENRA_ERR_PARAM;
  }
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpUpdateLldpTlv);
  fenra_desc_put8(&desc, 16, TypeByte(bridge_type, 0));
  fenra_desc_put16(&desc, 18, old_length);
  fenra_desc_put16(&desc, 20, offset);
  fenra_desc_put16(&desc, 22, new_length);
  return SendTlv(hw, &desc, buffer, buffer_size, mib_length, cmd_details);
}

fenra_status fenra_aq_delete_lldp_tlv(fenra_hw* hw, u8 bridge_type, void* buffer, u16 buffer_size,
                                      u16 tlv_length, u16* mib_length,
                                      fenra_asq_cmd_details* cmd_details) {
  if (buffer == nullptr || buffer_size == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpDeleteLldpTlv);
  fenra_desc_put8(&desc, 16, TypeByte(bridge_type, 0));
  fenra_desc_put16(&desc, 18, tlv_length);
  return SendTlv(hw, &desc, buffer, buffer_size, mib_length, cmd_details);
}

fenra_status fenra_aq_stop_lldp(fenra_hw* hw, bool shutdown_agent, bool persistent,
                                fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpStopLldp);
  u8 command = shutdown_agent ? kShutdownAgent : 0;
  if (persistent) {
    if (HasFlag(hw, FENRA_HW_FLAG_FW_LLDP_PERSISTENT)) {
      command |= kPersistent;
    } else {
      fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE,
                  "Persistent Stop LLDP not supported by current FW version.\n");
    }
  }
  fenra_desc_put8(&desc, 16, command);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

fenra_status fenra_aq_start_lldp(fenra_hw* hw, bool persistent,
                                 fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpStartLldp);
  u8 command = kStartAgent;
  if (persistent) {
    if (HasFlag(hw, FENRA_HW_FLAG_FW_LLDP_PERSISTENT)) {
      command |= kPersistent;
    } else {
      fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE,
                  "Persistent Start LLDP not supported by current FW version.\n");
    }
  }
  fenra_desc_put8(&desc, 16, command);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

fenra_status fenra_aq_lldp_read_0a07(fenra_hw* hw, void* buffer, u16 buffer_size,
                                     fenra_asq_cmd_details* cmd_details) {
  if (buffer == nullptr || buffer_size == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpLldpRead0A07);
  desc.flags |= FENRA_AQ_FLAG_BUF;
  return fenra_aq_send_command(hw, &desc, buffer, buffer_size, cmd_details);
}

fenra_status fenra_aq_set_lldp_mib(fenra_hw* hw, u8 mib_type, void* buffer, u16 buffer_size,
                                   fenra_asq_cmd_details* cmd_details) {
  if (buffer == nullptr || buffer_size == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpSetLldpMib);
  fenra_aq_set_buffer_flags(&desc, buffer_size, true);
  fenra_desc_put8(&desc, 16, mib_type);
  fenra_desc_put16(&desc, 18, buffer_size);
  // The send replaces these with the address of the queue's DMA buffer.
  const u64 address = reinterpret_cast<uintptr_t>(buffer);
  fenra_desc_put32(&desc, 24, static_cast<u32>(address >> 32));
  fenra_desc_put32(&desc, 28, static_cast<u32>(address));
  return fenra_aq_send_command(hw, &desc, buffer, buffer_size, cmd_details);
}

fenra_status fenra_aq_lldp_0a09(fenra_hw* hw, bool flag, fenra_asq_cmd_details* cmd_details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpLldp0A09);
  if (flag) fenra_desc_put8(&desc, 16, 1);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

fenra_status fenra_aq_restore_lldp(fenra_hw* hw, u8* setting, bool restore,
                                   fenra_asq_cmd_details* cmd_details) {
  if (!HasFlag(hw, FENRA_HW_FLAG_FW_LLDP_PERSISTENT)) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "Restore LLDP not supported by current FW version.\n");
    return FENRA_ERR_DEVICE_NOT_SUPPORTED;
  }
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, kOpRestoreLldp);
  if (restore) fenra_desc_put8(&desc, 16, 0x01);
  const fenra_status status = fenra_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
  if (setting != nullptr) *setting = fenra_desc_get8(&desc, 16) & 0x01;
  return status;
}
