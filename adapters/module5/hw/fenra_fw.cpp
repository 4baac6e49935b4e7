// The Fenra admin-queue commands for the firmware itself and the adapter as
// a whole: versions, PF context, the resource semaphores, capability
// discovery and its parse into the record, register access through the
// firmware, the MAC-address commands, leaving PXE mode and a few
// configuration builders.
#include <algorithm>
#include <bit>
#include <cstring>

#include "fenra_hw.h"
#include "nalcodes.h"

namespace {

constexpr u32 kPxeModeRegister = 0x12A500;
constexpr u32 kPortConfigRegister = 0xB8120;
constexpr u8 kFourPortModule = 0x48;
constexpr u32 kFourPortOffset = 0x56;

u16 BufferFlags(u16 size, bool to_firmware) {
  u16 flags = FENRA_AQ_FLAG_BUF;
  if (to_firmware) flags |= FENRA_AQ_FLAG_RD;
  if (size > FENRA_AQ_LARGE_BUF) flags |= FENRA_AQ_FLAG_LB;
  return flags;
}

}  // namespace

// ---- Versions and context ----

fenra_status fenra_aq_get_firmware_version(struct fenra_hw* hw, u16* fw_major, u16* fw_minor,
                                           u32* fw_build, u16* api_major, u16* api_minor,
                                           fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_GET_VERSION);
  const fenra_status status = fenra_aq_send_command(hw, &desc, nullptr, 0, details);
  if (status != FENRA_SUCCESS) return status;
  if (fw_build != nullptr) *fw_build = fenra_desc_get32(&desc, 20);
  if (fw_major != nullptr) *fw_major = fenra_desc_get16(&desc, 24);
  if (fw_minor != nullptr) *fw_minor = fenra_desc_get16(&desc, 26);
  if (api_major != nullptr) *api_major = fenra_desc_get16(&desc, 28);
  if (api_minor != nullptr) *api_minor = fenra_desc_get16(&desc, 30);
  // Firmware from 4.2 on announces API 1.1 where it speaks 1.2.
  if (fw_major != nullptr && fw_minor != nullptr && api_major != nullptr &&
      api_minor != nullptr && *api_major == 1 && *api_minor == 1 &&
      (*fw_major > 4 || (*fw_major == 4 && *fw_minor >= 2))) {
    *api_minor = 2;
  }
  return status;
}

fenra_status fenra_aq_send_driver_version(struct fenra_hw* hw, fenra_driver_version* dv,
                                          fenra_asq_cmd_details* details) {
  if (dv == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_DRIVER_VERSION);
  desc.flags |= FENRA_AQ_FLAG_BUF | FENRA_AQ_FLAG_RD;
  fenra_desc_put8(&desc, 16, dv->major_version);
  fenra_desc_put8(&desc, 17, dv->minor_version);
  fenra_desc_put8(&desc, 18, dv->build_version);
  fenra_desc_put8(&desc, 19, dv->subbuild_version);
  u16 length = 0;
  while (length < sizeof(dv->driver_string) && dv->driver_string[length] != 0 &&
         dv->driver_string[length] < 0x80) {
    length++;
  }
  return fenra_aq_send_command(hw, &desc, dv->driver_string, length, details);
}

fenra_status fenra_aq_set_pf_context(struct fenra_hw* hw, u8 pf_id,
                                     fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_SET_PF_CONTEXT);
  fenra_desc_put8(&desc, 16, pf_id);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, details);
}

// ---- Resources ----

fenra_status fenra_aq_request_resource(struct fenra_hw* hw, u16 resource, u16 access,
                                       u8 sdp_number, u64* timeout,
                                       fenra_asq_cmd_details* details) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", __func__);
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_REQUEST_RESOURCE);
  fenra_desc_put16(&desc, 16, resource);
  fenra_desc_put16(&desc, 18, access);
  fenra_desc_put32(&desc, 24, sdp_number);
  fenra_status status = fenra_aq_send_command(hw, &desc, nullptr, 0, details);
  if (desc.retval == FENRA_AQ_RC_EACCES) status = FENRA_ERR_RESOURCE_ACCESS_DENIED;
  // The time left counts on success and when another holder keeps it busy.
  if (status != FENRA_SUCCESS && hw->aq.asq_last_status != FENRA_AQ_RC_EBUSY) return status;
  if (timeout != nullptr) *timeout = fenra_desc_get32(&desc, 20);
  return status;
}

fenra_status fenra_aq_release_resource(struct fenra_hw* hw, u16 resource, u8 sdp_number,
                                       fenra_asq_cmd_details* details) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", __func__);
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_RELEASE_RESOURCE);
  fenra_desc_put16(&desc, 16, resource);
  fenra_desc_put32(&desc, 24, sdp_number);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, details);
}

// ---- Capabilities ----

fenra_status fenra_aq_discover_capabilities(struct fenra_hw* hw, void* buff, u16 buff_size,
                                            u16* data_size, u32 list_type,
                                            fenra_asq_cmd_details* details) {
  if (list_type != FENRA_AQC_LIST_FUNC_CAP && list_type != FENRA_AQC_LIST_DEV_CAP) {
    return FENRA_ERR_PARAM;
  }
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, static_cast<u16>(list_type));
  desc.flags |= BufferFlags(buff_size, false);
  const fenra_status status = fenra_aq_send_command(hw, &desc, buff, buff_size, details);
  if (data_size != nullptr) *data_size = desc.datalen;
  if (status != FENRA_SUCCESS) return status;
  // The element count comes from the firmware: walk only the elements the
  // buffer and the returned data hold.
  const u32 returned = std::min<u32>(desc.datalen, buff_size);
  const u32 count = std::min<u32>(fenra_desc_get32(&desc, 20), returned / FENRA_CAP_ELEMENT_SIZE);
  fenra_parse_discover_capabilities(hw, buff, count, list_type);
  return status;
}

void fenra_parse_discover_capabilities(struct fenra_hw* hw, const void* buff, u32 cap_count,
                                       u32 list_type) {
  fenra_hw_capabilities* p = nullptr;
  if (list_type == FENRA_AQC_LIST_DEV_CAP) {
    p = &hw->dev_caps;
  } else if (list_type == FENRA_AQC_LIST_FUNC_CAP) {
    p = &hw->func_caps;
  } else {
    return;
  }
  const u8* element = static_cast<const u8*>(buff);
  for (u32 i = 0; i < cap_count; i++, element += FENRA_CAP_ELEMENT_SIZE) {
    const u16 id = fenra_get_le16(element);
    const u8 major_rev = element[2];
    const u32 number = fenra_get_le32(element + 4);
    const u32 logical_id = fenra_get_le32(element + 8);
    const u32 phys_id = fenra_get_le32(element + 12);
    switch (id) {
      case 0x0001:
        p->switch_mode = number;
        fenra_debug(hw, 0, "HW Capability: Switch mode = %d\n", p->switch_mode);
        break;
      case 0x0002:
        p->management_mode = number;
        if (major_rev > 1) {
          p->mng_protocols_over_mctp = logical_id;
          fenra_debug(hw, 0, "HW Capability: Protocols over MCTP = %d\n",
                      p->mng_protocols_over_mctp);
        } else {
          p->mng_protocols_over_mctp = 0;
        }
        fenra_debug(hw, 0, "HW Capability: Management Mode = %d\n", p->management_mode);
        break;
      case 0x0003:
        p->npar_enable = number;
        fenra_debug(hw, 0, "HW Capability: NPAR enable = %d\n", p->npar_enable);
        break;
      case 0x0004:
        p->os2bmc = number;
        fenra_debug(hw, 0, "HW Capability: OS2BMC = %d\n", p->os2bmc);
        break;
      case 0x0005:
        p->valid_functions = number;
        fenra_debug(hw, 0, "HW Capability: Valid Functions = %d\n", p->valid_functions);
        break;
      case 0x0008:
        hw->num_wol_proxy_filters = static_cast<u16>(number);
        hw->wol_proxy_vsi_seid = static_cast<u16>(logical_id);
        p->apm_wol_support = phys_id & 0x1;
        p->wol_bit1 = (phys_id & 0x2) != 0 ? 1 : 0;
        p->acpi_prog_method = (phys_id & 0x4) != 0 ? 1 : 0;
        fenra_debug(hw, 0, "HW Capability: WOL proxy filters = %d\n", hw->num_wol_proxy_filters);
        break;
      case 0x0012:
        if (number == 1) p->sr_iov_1_1 = 1;
        fenra_debug(hw, 0, "HW Capability: SR-IOV = %d\n", p->sr_iov_1_1);
        break;
      case 0x0013:
        p->num_vfs = number;
        p->vf_base_id = logical_id;
        fenra_debug(hw, 0, "HW Capability: VF count = %d\n", p->num_vfs);
        fenra_debug(hw, 0, "HW Capability: VF base_id = %d\n", p->vf_base_id);
        break;
      case 0x0014:
        if (number == 1) p->quepart = 1;
        fenra_debug(hw, 0, "HW Capability: QUEPART = %d\n", p->quepart);
        break;
      case 0x0015:
        if (number == 1) p->evb_802_1_qbg = 1;
        fenra_debug(hw, 0, "HW Capability: 802.1Qbg = %d\n", number);
        break;
      case 0x0016:
        if (number == 1) p->evb_802_1_qbh = 1;
        fenra_debug(hw, 0, "HW Capability: 802.1Qbh = %d\n", number);
        break;
      case 0x0017:
        p->num_vsis = number;
        fenra_debug(hw, 0, "HW Capability: VSI count = %d\n", p->num_vsis);
        break;
      case 0x0018:
        if (number == 1) {
          p->dcb = 1;
          p->enabled_tcmap = logical_id;
          p->maxtc = phys_id;
        }
        fenra_debug(hw, 0, "HW Capability: DCB = %d\n", p->dcb);
        fenra_debug(hw, 0, "HW Capability: TC Mapping = %d\n", logical_id);
        fenra_debug(hw, 0, "HW Capability: TC Max = %d\n", p->maxtc);
        break;
      case 0x0021:
        if (number == 1) p->fcoe = 1;
        fenra_debug(hw, 0, "HW Capability: FCOE = %d\n", p->fcoe);
        break;
      case 0x0022:
        if (number == 1) p->iscsi = 1;
        fenra_debug(hw, 0, "HW Capability: iSCSI = %d\n", p->iscsi);
        break;
      case 0x0040:
        p->rss = 1;
        p->rss_table_size = number;
        p->rss_table_entry_width = logical_id;
        fenra_debug(hw, 0, "HW Capability: RSS = %d\n", p->rss);
        fenra_debug(hw, 0, "HW Capability: RSS table size = %d\n", p->rss_table_size);
        fenra_debug(hw, 0, "HW Capability: RSS table width = %d\n", p->rss_table_entry_width);
        break;
      case 0x0041:
        p->num_rx_qp = number;
        p->base_queue = phys_id;
        fenra_debug(hw, 0, "HW Capability: Rx QP = %d\n", p->num_rx_qp);
        fenra_debug(hw, 0, "HW Capability: base_queue = %d\n", p->base_queue);
        break;
      case 0x0042:
        p->num_tx_qp = number;
        p->base_queue = phys_id;
        fenra_debug(hw, 0, "HW Capability: Tx QP = %d\n", p->num_tx_qp);
        fenra_debug(hw, 0, "HW Capability: base_queue = %d\n", p->base_queue);
        break;
      case 0x0043:
        p->num_msix_vectors = number;
        fenra_debug(hw, 0, "HW Capability: MSIX vector count = %d\n", p->num_msix_vectors);
        break;
      case 0x0044:
        p->num_msix_vectors_vf = number;
        fenra_debug(hw, 0, "HW Capability: MSIX VF vector count = %d\n",
                    p->num_msix_vectors_vf);
        break;
      case 0x0045:
        p->streamsort = 1;
        p->streamsort_guaranteed = number;
        p->streamsort_best_effort = logical_id;
        fenra_debug(hw, 0, "HW Capability: Streamsort = 1\n");
        fenra_debug(hw, 0, "HW Capability: Streamsort guaranteed filters = %d\n",
                    p->streamsort_guaranteed);
        break;
      case 0x0046:
        if (number == 1) p->ieee_1588 = 1;
        fenra_debug(hw, 0, "HW Capability: IEEE 1588 = %d\n", p->ieee_1588);
        break;
      case 0x0051:
        if (number == 1) p->iwarp = 1;
        fenra_debug(hw, 0, "HW Capability: iWARP = %d\n", p->iwarp);
        break;
      case 0x0061:
        if (phys_id < 30) {
          p->led[phys_id] = 1;
          fenra_debug(hw, 0, "HW Capability: LED - PIN %d\n", phys_id);
        }
        break;
      case 0x0062:
        if (phys_id < 30) {
          p->sdp[phys_id] = 1;
          fenra_debug(hw, 0, "HW Capability: SDP - PIN %d\n", phys_id);
        }
        break;
      case 0x0063:
        if (number == 1) {
          p->mdio_port_num = phys_id;
          p->mdio_port_mode = logical_id;
        }
        fenra_debug(hw, 0, "HW Capability: MDIO port number = %d\n", p->mdio_port_num);
        fenra_debug(hw, 0, "HW Capability: MDIO port mode = %d\n", p->mdio_port_mode);
        break;
      case 0x0064:
        p->wr_csr_prot = static_cast<u64>(logical_id) << 32 | number;
        fenra_debug(hw, 0, "HW Capability: wr_csr_prot = 0x%llX\n\n",
                    static_cast<unsigned long long>(p->wr_csr_prot));
        break;
      case 0x0080:
        if ((number & 0x1) != 0) p->sec_rev_disabled = 1;
        if ((number & 0x2) != 0) p->update_disabled = 1;
        break;
      case 0x00F1:
        if (major_rev == 1) {
          if (number == 1) {
            p->flex10_enable = 1;
            p->flex10_capable = 1;
          }
        } else {
          if ((number & 0x1) != 0) p->flex10_enable = 1;
          if ((number & 0x2) != 0) p->flex10_capable = 1;
        }
        p->flex10_mode = logical_id;
        p->flex10_status = phys_id;
        fenra_debug(hw, 0, "HW Capability: Flex10 mode = %d\n", p->flex10_mode);
        fenra_debug(hw, 0, "HW Capability: Flex10 status = %d\n", p->flex10_status);
        break;
      case 0x00F2:
        if (number == 1) p->mgmt_cem = 1;
        fenra_debug(hw, 0, "HW Capability: CEM = %d\n", p->mgmt_cem);
        break;
      default:
        break;
    }
  }

  if (p->fcoe) fenra_debug(hw, 0, "device is FCoE capable\n");
  p->fcoe = 0;

  hw->num_ports = 0;
  for (u32 port = 0; port < 4; port++) {
    u64 value = 0;
    (void)fenra_aq_debug_read_register(hw, kPortConfigRegister + 4 * port, &value, nullptr);
    if ((value & 0x1) == 0) hw->num_ports++;
  }

  if (hw->mac_type == FENRA_MAC_B && fenra_acquire_nvm(hw, FENRA_RESOURCE_READ) == FENRA_SUCCESS) {
    u8 word[2] = {};
    if (fenra_aq_read_nvm(hw, kFourPortModule, kFourPortOffset, sizeof(word), word, true,
                          nullptr) == FENRA_SUCCESS &&
        (fenra_get_le16(word) & 0x8000) != 0) {
      hw->num_ports = 4;
    }
    fenra_release_nvm(hw);
  }

  if (hw->num_ports != 0) {
    hw->partition_id = static_cast<u16>(hw->pf_id / hw->num_ports + 1);
    hw->num_partitions = static_cast<u16>(std::popcount(p->valid_functions) / hw->num_ports);
  }
  p->parsed_mark = 5;
}

// ---- Register access through the firmware ----

fenra_status fenra_aq_debug_read_register(struct fenra_hw* hw, u32 reg, u64* value,
                                          fenra_asq_cmd_details* details) {
  if (value == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_DEBUG_READ_REG);
  fenra_desc_put32(&desc, 20, reg);
  const fenra_status status = fenra_aq_send_command(hw, &desc, nullptr, 0, details);
  if (status == FENRA_SUCCESS) {
    *value = static_cast<u64>(fenra_desc_get32(&desc, 24)) << 32 | fenra_desc_get32(&desc, 28);
  }
  return status;
}

fenra_status fenra_aq_debug_write_register(struct fenra_hw* hw, u32 reg, u64 value,
                                           fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_DEBUG_WRITE_REG);
  fenra_desc_put32(&desc, 20, reg);
  fenra_desc_put32(&desc, 24, static_cast<u32>(value >> 32));
  fenra_desc_put32(&desc, 28, static_cast<u32>(value));
  return fenra_aq_send_command(hw, &desc, nullptr, 0, details);
}

fenra_status fenra_aq_debug_command_ff07(struct fenra_hw* hw, u32 first, u32 second, u32 third,
                                         u32* result, fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_DEBUG_COMMAND_FF07);
  fenra_desc_put32(&desc, 16, first);
  fenra_desc_put32(&desc, 24, second);
  fenra_desc_put32(&desc, 28, third);
  const fenra_status status = fenra_aq_send_command(hw, &desc, nullptr, 0, details);
  if (status == FENRA_SUCCESS && result != nullptr) *result = fenra_desc_get32(&desc, 20);
  return status;
}

fenra_status fenra_aq_debug_read_table(struct fenra_hw* hw, u8 cluster_id, u8 table_id,
                                       u32 start_index, u16 buff_size, void* buff,
                                       u16* ret_buff_size, u8* ret_next_table,
                                       u32* ret_next_index, fenra_asq_cmd_details* details) {
  if (buff_size == 0 || buff == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_DEBUG_READ_TABLE);
  desc.flags |= BufferFlags(buff_size, false);
  fenra_desc_put8(&desc, 16, cluster_id);
  fenra_desc_put8(&desc, 17, table_id);
  fenra_desc_put32(&desc, 20, start_index);
  const fenra_status status = fenra_aq_send_command(hw, &desc, buff, buff_size, details);
  if (status == FENRA_SUCCESS) {
    if (ret_buff_size != nullptr) *ret_buff_size = desc.datalen;
    if (ret_next_table != nullptr) *ret_next_table = fenra_desc_get8(&desc, 17);
    if (ret_next_index != nullptr) *ret_next_index = fenra_desc_get32(&desc, 20);
  }
  return status;
}

// ---- MAC addresses ----

fenra_status fenra_aq_mac_address_read(struct fenra_hw* hw, u16* flags, void* addrs,
                                       fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_MAC_ADDRESS_READ);
  desc.flags |= FENRA_AQ_FLAG_BUF;
  const fenra_status status =
      fenra_aq_send_command(hw, &desc, addrs, FENRA_MAC_ADDR_BUFFER_SIZE, details);
  if (flags != nullptr) *flags = fenra_desc_get16(&desc, 16);
  return status;
}

fenra_status fenra_aq_mac_address_write(struct fenra_hw* hw, u16 flags, const u8* mac_addr,
                                        fenra_asq_cmd_details* details) {
  if (mac_addr == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_MAC_ADDRESS_WRITE);
  fenra_desc_put16(&desc, 16, flags);
  fenra_desc_put16(&desc, 18, static_cast<u16>(mac_addr[0] << 8 | mac_addr[1]));
  fenra_desc_put32(&desc, 20,
                   static_cast<u32>(mac_addr[2]) << 24 | static_cast<u32>(mac_addr[3]) << 16 |
                       static_cast<u32>(mac_addr[4]) << 8 | mac_addr[5]);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, details);
}

fenra_status fenra_get_mac_addr(struct fenra_hw* hw, u8* mac_addr) {
  u8 addrs[FENRA_MAC_ADDR_BUFFER_SIZE] = {};
  u16 flags = 0;
  const fenra_status status = fenra_aq_mac_address_read(hw, &flags, addrs, nullptr);
  if ((flags & FENRA_MAC_ADDR_LAN_VALID) != 0) std::memcpy(mac_addr, addrs, 6);
  return status;
}

fenra_status fenra_get_port_mac_addr(struct fenra_hw* hw, u8* mac_addr) {
  u8 addrs[FENRA_MAC_ADDR_BUFFER_SIZE] = {};
  u16 flags = 0;
  const fenra_status status = fenra_aq_mac_address_read(hw, &flags, addrs, nullptr);
  if (status != FENRA_SUCCESS) return status;
  if ((flags & FENRA_MAC_ADDR_PORT_VALID) == 0) return FENRA_ERR_INVALID_MAC_ADDR;
  std::memcpy(mac_addr, addrs + 12, 6);
  return FENRA_SUCCESS;
}

fenra_status fenra_validate_mac_addr(const u8* mac_addr) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", __func__);
  if ((mac_addr[0] & 0x1) != 0) return FENRA_ERR_INVALID_MAC_ADDR;
  if (std::all_of(mac_addr, mac_addr + 6, [](u8 b) { return b == 0; })) {
    return FENRA_ERR_INVALID_MAC_ADDR;
  }
  return FENRA_SUCCESS;
}

// ---- PXE mode ----

fenra_status fenra_aq_clear_pxe_mode(struct fenra_hw* hw, fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_CLEAR_PXE_MODE);
  fenra_desc_put8(&desc, 16, 2);
  const fenra_status status = fenra_aq_send_command(hw, &desc, nullptr, 0, details);
  fenra_wr32(hw, kPxeModeRegister, 1);
  return status;
}

void fenra_clear_pxe_mode(struct fenra_hw* hw) {
  if (hw->emulation_platform) {
    fenra_wr32(hw, kPxeModeRegister, fenra_rd32(hw, kPxeModeRegister) | 0x1);
  } else if (fenra_check_asq_alive(hw)) {
    (void)fenra_aq_clear_pxe_mode(hw, nullptr);
  }
}

// ---- Further builders ----

fenra_status fenra_aq_send_msg_0802(struct fenra_hw* hw, u32 vf_id, u32 cookie_high,
                                    u32 cookie_low, void* buff, u16 buff_size,
                                    fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_SEND_MSG_0802);
  desc.cookie_high = cookie_high;
  desc.cookie_low = cookie_low;
  fenra_desc_put32(&desc, 16, vf_id);
  if (buff_size != 0) desc.flags |= BufferFlags(buff_size, true);
  return fenra_aq_send_command(hw, &desc, buff, buff_size, details);
}

namespace {

fenra_status WriteConfigRecord(fenra_hw* hw, u16 opcode, void* record, u16 size,
                               fenra_asq_cmd_details* details) {
  if (record == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, opcode);
  desc.flags |= FENRA_AQ_FLAG_BUF | FENRA_AQ_FLAG_RD;
  desc.datalen = size;
  const u64 address = reinterpret_cast<uintptr_t>(record);
  desc.addr_high = static_cast<u32>(address >> 32);
  desc.addr_low = static_cast<u32>(address);
  return fenra_aq_send_command(hw, &desc, record, size, details);
}

}  // namespace

fenra_status fenra_aq_write_config_0104(struct fenra_hw* hw, void* record,
                                        fenra_asq_cmd_details* details) {
  return WriteConfigRecord(hw, FENRA_AQC_OPC_WRITE_CONFIG_0104, record, 20, details);
}

fenra_status fenra_aq_write_config_0105(struct fenra_hw* hw, void* record,
                                        fenra_asq_cmd_details* details) {
  return WriteConfigRecord(hw, FENRA_AQC_OPC_WRITE_CONFIG_0105, record, 60, details);
}

fenra_status fenra_aq_set_filter_0120(struct fenra_hw* hw, u8 filter_index, void* record,
                                      bool set_filter, bool second_flag, bool first_valid,
                                      bool second_valid, fenra_asq_cmd_details* details) {
  if (filter_index >= 8 || (set_filter && record == nullptr)) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_SET_FILTER_0120);
  desc.flags |= FENRA_AQ_FLAG_BUF | FENRA_AQ_FLAG_RD;
  desc.datalen = 144;
  u16 command = 0;
  if (set_filter) command |= 0x8000 | 0x2000;
  if (second_flag) command |= 0x4000;
  u16 valid = 0;
  if (first_valid) valid |= 0x8000;
  if (second_valid) valid |= 0x4000;
  fenra_desc_put16(&desc, 16, filter_index);
  fenra_desc_put16(&desc, 18, command);
  fenra_desc_put16(&desc, 20, valid);
  const u64 address = reinterpret_cast<uintptr_t>(record);
  desc.addr_high = static_cast<u32>(address >> 32);
  desc.addr_low = static_cast<u32>(address);
  return fenra_aq_send_command(hw, &desc, record, record != nullptr ? 144 : 0, details);
}

fenra_status fenra_aq_get_reason_0121(struct fenra_hw* hw, u16* reason,
                                      fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_GET_REASON_0121);
  const fenra_status status = fenra_aq_send_command(hw, &desc, nullptr, 0, details);
  if (status == FENRA_SUCCESS && reason != nullptr) *reason = fenra_desc_get16(&desc, 18);
  return status;
}

fenra_status fenra_aq_clear_filters_025e(struct fenra_hw* hw, fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_CLEAR_FILTERS_025E);
  return fenra_aq_send_command(hw, &desc, nullptr, 0, details);
}

// ---- The core's register write through the admin queue ----

BOOLEAN _NalFenraWriteRegisterViaAq(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value,
                                    NAL_STATUS* Status) {
  auto* hw = static_cast<fenra_hw*>(NalGetHwStructurePtr(Handle));
  // Without a send queue (the admin queue shut down, as a reset does before
  // its request) the firmware cannot take the write: the core writes the
  // register itself.
  if (hw == nullptr || NalGetFlashProgrammingMode(Handle) != NAL_FLASH_MODE_DIRECT ||
      hw->direct_register_access == 1 || hw->aq.asq.count == 0) {
    return FALSE;
  }
  *Status = fenra_aq_debug_write_register(hw, Offset, Value, nullptr) == FENRA_SUCCESS
                ? NAL_SUCCESS
                : NAL_AQ_COMMAND_FAILED;
  return TRUE;
}
