// The Fenra PHY and link code: PHY and link commands through the firmware,
// the link status kept in the record, flow control and EEE, the external
// PHY through the MDIO registers, the LEDs and the copper-PHY pair's
// statistics.
#include "fenra_phy.h"

#include <cstring>

namespace {

constexpr u32 kDebugLink = 0x1;  // fenra_debug prints every line at 0x40

constexpr u32 kAbilitiesAttempts = 500;
constexpr u8 kEmulationPhyType = 18;
constexpr u32 kEmulationLinkSpeed = 4;
constexpr u8 kEmulationAnInfo = 0x80;

constexpr u8 kPhySelectExternal = 1;
constexpr u8 kPhyCmdNoPageChange = 0x01;
constexpr u8 kPhyCmdSetMdio = 0x02;

constexpr u16 kPhyCommandId = 16;
constexpr u32 kPhyCodeCounters = 0x801B;
constexpr u32 kPhyCodeDurations = 0x1801B;
constexpr u32 kPhyCodeDurationsClear = 0x801A;
constexpr u32 kPhyCommandDone = 4;

constexpr u32 kPortNumberReg = 0x1C0480;

fenra_status fenra_send(fenra_hw* hw, fenra_aq_desc* desc, void* buff, u16 size,
                        fenra_asq_cmd_details* details) {
  return fenra_aq_send_command(hw, desc, buff, size, details);
}

fenra_status send_direct(fenra_hw* hw, fenra_aq_desc* desc, fenra_asq_cmd_details* details) {
  return fenra_send(hw, desc, nullptr, 0, details);
}

bool is_copper_pair(const fenra_hw* hw) {
  return fenra_is_copper_phy_pair_device(hw->device_id);
}

// The MDIO port of the function's capabilities, usable only as a port 0 to
// 3 (it comes from the firmware and indexes register offsets).
bool mdio_port(const fenra_hw* hw, u32* port) {
  if (hw->func_caps.mdio_port_num > 3) return false;
  *port = hw->func_caps.mdio_port_num;
  return true;
}

// Polls the MDIO command register until the busy bit clears.
bool mdio_wait(fenra_hw* hw, u32 port) {
  for (u32 i = 0; i < FENRA_MDIO_POLLS; i++) {
    fenra_usec_delay(10);
    if ((fenra_rd32(hw, FENRA_MDIO_COMMAND + 4 * port) & FENRA_MDIO_BUSY) == 0) return true;
  }
  return false;
}

constexpr u32 mdio_command(u32 reg_or_dev, u8 phy_addr, u32 op, u32 start) {
  return (reg_or_dev & 0x1F) << 16 | static_cast<u32>(phy_addr & 0x1F) << 21 | op << 26 |
         start << 28 | FENRA_MDIO_BUSY;
}

// The clause-45 address cycle of a read or a write.
fenra_status mdio_c45_address(fenra_hw* hw, u32 port, u8 dev_addr, u16 reg, u8 phy_addr) {
  fenra_wr32(hw, FENRA_MDIO_COMMAND + 4 * port,
             reg | mdio_command(dev_addr, phy_addr, 0, 0) | FENRA_MDIO_CLAUSE45);
  if (!mdio_wait(hw, port)) {
    fenra_debug(hw, kDebugLink, "PHY: Can't write command to external PHY.\n");
    return FENRA_ERR_TIMEOUT;
  }
  return FENRA_SUCCESS;
}

// The pin's LED mode, or -1 when the pin does not serve as a port LED.
int usable_led_mode(u32 value) {
  if (value == 0) return -1;
  const u32 mode = (value >> 12) & 0x1F;
  if (mode == 10 || mode == 12 || mode == 13 || mode == 14) return -1;
  return static_cast<int>(mode);
}

fenra_status phy_command_expect_done(fenra_hw* hw, u32 code, u32* data0, u32* data1,
                                     u32 status_mask) {
  u32 status = 0;
  const fenra_status st =
      fenra_aq_phy_command_0626(hw, kPhyCommandId, code, &status, data0, data1, nullptr);
  if (st != FENRA_SUCCESS) return st;
  if ((status & status_mask) != kPhyCommandDone) return FENRA_ERR_ADMIN_QUEUE_ERROR;
  return FENRA_SUCCESS;
}

}  // namespace

// ---- Admin-queue commands ----

fenra_status fenra_aq_get_phy_capabilities(struct fenra_hw* hw, bool qualified_modules,
                                           bool report_init,
                                           fenra_aq_get_phy_abilities_resp* abilities,
                                           fenra_asq_cmd_details* details) {
  if (abilities == nullptr) return FENRA_ERR_PARAM;
  fenra_status status = FENRA_SUCCESS;
  for (u32 attempt = 0; attempt < kAbilitiesAttempts; attempt++) {
    fenra_aq_desc desc;
    fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_GET_PHY_ABILITIES);
    desc.flags |= FENRA_AQ_FLAG_BUF | FENRA_AQ_FLAG_LB;
    u8 request = 0;
    if (qualified_modules) request |= 0x1;
    if (report_init) request |= 0x2;
    fenra_desc_put8(&desc, 16, request);
    status = fenra_send(hw, &desc, abilities, sizeof(*abilities), details);
    if (hw->aq.asq_last_status == FENRA_AQ_RC_ENXIO) {
      status = FENRA_ERR_UNKNOWN_PHY;
    } else if (hw->aq.asq_last_status == FENRA_AQ_RC_EAGAIN) {
      status = FENRA_ERR_TIMEOUT;
      fenra_msec_delay(1);
      continue;
    }
    break;
  }
  if (status == FENRA_SUCCESS && report_init) {
    if (hw->mac_type == FENRA_MAC_A && hw->aq.api_maj_ver == 1 && hw->aq.api_min_ver >= 7) {
      status = fenra_aq_get_link_info(hw, true, nullptr, nullptr);
    } else {
      hw->phy_types = static_cast<u64>(abilities->phy_type) |
                      static_cast<u64>(abilities->phy_type_ext) << 32;
    }
  }
  return status;
}

fenra_status fenra_aq_set_phy_config(struct fenra_hw* hw, const fenra_phy_config_record* config,
                                     fenra_asq_cmd_details* details) {
  if (config == nullptr) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_SET_PHY_CONFIG);
  std::memcpy(fenra_desc_bytes(&desc) + 16, config, sizeof(*config));
  if (hw->emulation_platform) return FENRA_SUCCESS;
  return send_direct(hw, &desc, details);
}

fenra_status fenra_aq_set_mac_config(struct fenra_hw* hw, u16 max_frame_size, bool crc_en,
                                     u16 pacing, bool auto_drop_blocking_packets,
                                     fenra_asq_cmd_details* details) {
  if (max_frame_size == 0) return FENRA_ERR_PARAM;
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_SET_MAC_CONFIG);
  fenra_desc_put16(&desc, 16, max_frame_size);
  u8 params = static_cast<u8>((pacing & 0xF) << 3);
  if (crc_en) params |= 0x04;
  if (auto_drop_blocking_packets) {
    if (hw->flags & FENRA_HW_FLAG_DROP_MODE) {
      params |= 0x80;
    } else {
      fenra_debug(hw, kDebugLink, "This FW api version does not support drop mode.\n");
    }
  }
  fenra_desc_put8(&desc, 18, params);
  fenra_desc_put16(&desc, 22, 0x7FFF);
  return send_direct(hw, &desc, details);
}

fenra_status fenra_aq_set_link_0605(struct fenra_hw* hw, bool enable_link,
                                    fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_SET_LINK);
  fenra_desc_put8(&desc, 16, static_cast<u8>(enable_link ? 0x2 | 0x4 : 0x2));
  return send_direct(hw, &desc, details);
}

fenra_status fenra_aq_get_link_info(struct fenra_hw* hw, bool enable_lse, fenra_link_status* link,
                                    fenra_asq_cmd_details* details) {
  fenra_link_status* cur = &hw->link_info;
  if (hw->emulation_platform) {
    cur->phy_type = kEmulationPhyType;
    hw->media_type = fenra_media_type_from_phy(hw);
    cur->link_speed = kEmulationLinkSpeed;
    cur->an_info = kEmulationAnInfo;
    return FENRA_SUCCESS;
  }
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_GET_LINK_INFO);
  fenra_desc_put16(&desc, 16, enable_lse ? 3 : 2);
  const fenra_status status = send_direct(hw, &desc, details);
  if (status != FENRA_SUCCESS) return status;

  hw->link_info_old = *cur;
  cur->phy_type = fenra_desc_get8(&desc, 18);
  hw->media_type = fenra_media_type_from_phy(hw);
  cur->link_speed = fenra_desc_get8(&desc, 19);
  cur->link_info = fenra_desc_get8(&desc, 20);
  cur->an_info = fenra_desc_get8(&desc, 21);
  const u8 config = fenra_desc_get8(&desc, 26);
  cur->fec_info = config & 0x03;
  cur->ext_info = fenra_desc_get8(&desc, 22);
  cur->loopback = fenra_desc_get8(&desc, 23);  // the whole byte: the module reads its top bits
  cur->max_frame_size = fenra_desc_get16(&desc, 24);
  cur->pacing = config & 0x78;
  cur->crc_enable = (config & 0x04) ? 1 : 0;
  cur->lse_enable = (fenra_desc_get16(&desc, 16) & 0x1) ? 1 : 0;

  const bool tx_pause = (cur->an_info & FENRA_AQ_LINK_PAUSE_TX) != 0;
  const bool rx_pause = (cur->an_info & FENRA_AQ_LINK_PAUSE_RX) != 0;
  if (tx_pause && rx_pause) {
    hw->fc.current_mode = FENRA_FC_FULL;
  } else if (tx_pause) {
    hw->fc.current_mode = FENRA_FC_TX_PAUSE;
  } else if (rx_pause) {
    hw->fc.current_mode = FENRA_FC_RX_PAUSE;
  } else {
    hw->fc.current_mode = FENRA_FC_NONE;
  }

  // Older FenraA firmware reports one PHY type under another code.
  if (hw->mac_type == FENRA_MAC_A &&
      (hw->aq.fw_maj_ver < 4 || (hw->aq.fw_maj_ver == 4 && hw->aq.fw_min_ver < 40)) &&
      cur->phy_type == 14) {
    cur->phy_type = 22;
  }
  if ((hw->flags & FENRA_HW_FLAG_AQ_PHY_ACCESS_CAPABLE) && hw->mac_type != FENRA_MAC_B) {
    hw->phy_types = static_cast<u64>(fenra_desc_get32(&desc, 27)) |
                    static_cast<u64>(fenra_desc_get8(&desc, 31)) << 32;
  }

  fenra_debug(hw, kDebugLink, "%s: phy_type = 0x%x\n", __func__, cur->phy_type);
  fenra_debug(hw, kDebugLink, "%s: media_type = 0x%x\n", __func__, hw->media_type);
  fenra_debug(hw, kDebugLink, "%s: link_speed = 0x%x\n", __func__, cur->link_speed);
  fenra_debug(hw, kDebugLink, "%s: link_info = 0x%x\n", __func__, cur->link_info);
  fenra_debug(hw, kDebugLink, "%s: an_info = 0x%x\n", __func__, cur->an_info);
  fenra_debug(hw, kDebugLink, "%s: ext_info = 0x%x\n", __func__, cur->ext_info);
  fenra_debug(hw, kDebugLink, "%s: loopback = 0x%x\n", __func__, cur->loopback);
  fenra_debug(hw, kDebugLink, "%s: lse_enable = 0x%x\n", __func__, cur->lse_enable);
  fenra_debug(hw, kDebugLink, "%s: max_frame = 0x%x\n", __func__, cur->max_frame_size);
  fenra_debug(hw, kDebugLink, "%s: pacing = 0x%x\n", __func__, cur->pacing);

  if (link != nullptr) *link = *cur;
  hw->get_link_info = 0;
  return FENRA_SUCCESS;
}

fenra_status fenra_aq_set_phy_int_mask(struct fenra_hw* hw, u16 mask,
                                       fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_SET_PHY_INT_MASK);
  fenra_desc_put16(&desc, 24, mask);
  return send_direct(hw, &desc, details);
}

namespace {

fenra_status read_advertisement(fenra_hw* hw, u16 opcode, u64* value,
                                fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, opcode);
  const fenra_status status = send_direct(hw, &desc, details);
  if (status == FENRA_SUCCESS && value != nullptr) {
    *value = static_cast<u64>(fenra_desc_get32(&desc, 16)) |
             static_cast<u64>(fenra_desc_get16(&desc, 20)) << 32;
  }
  return status;
}

}  // namespace

fenra_status fenra_aq_read_0614(struct fenra_hw* hw, u64* value, fenra_asq_cmd_details* details) {
  return read_advertisement(hw, FENRA_AQC_OPC_ADVERTISEMENT_0614, value, details);
}

fenra_status fenra_aq_write_0614(struct fenra_hw* hw, u64 value, fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_ADVERTISEMENT_0614);
  fenra_desc_put32(&desc, 16, static_cast<u32>(value));
  fenra_desc_put16(&desc, 20, static_cast<u16>(value >> 32));
  return send_direct(hw, &desc, details);
}

fenra_status fenra_aq_read_0616(struct fenra_hw* hw, u64* value, fenra_asq_cmd_details* details) {
  return read_advertisement(hw, FENRA_AQC_OPC_ADVERTISEMENT_0616, value, details);
}

fenra_status fenra_aq_set_lb_modes(struct fenra_hw* hw, u8 mode, u8 level, u8 type,
                                   fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_SET_LB_MODES);
  fenra_desc_put8(&desc, 16, mode);
  fenra_desc_put8(&desc, 17, level);
  fenra_desc_put8(&desc, 18, type);
  if (type != 0) fenra_desc_put8(&desc, 19, 1);
  return send_direct(hw, &desc, details);
}

fenra_status fenra_aq_set_phy_debug(struct fenra_hw* hw, u8 cmd_flags,
                                    fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_SET_PHY_DEBUG);
  fenra_desc_put8(&desc, 16, cmd_flags);
  return send_direct(hw, &desc, details);
}

fenra_status fenra_aq_phy_command_0626(struct fenra_hw* hw, u16 cmd_id, u32 cmd_code, u32* status,
                                       u32* data0, u32* data1, fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_PHY_COMMAND_0626);
  fenra_desc_put16(&desc, 17, cmd_id);
  fenra_desc_put32(&desc, 20, cmd_code);
  const fenra_status st = send_direct(hw, &desc, details);
  if (st == FENRA_SUCCESS) {
    if (status != nullptr) *status = fenra_desc_get32(&desc, 20);
    if (data0 != nullptr) *data0 = fenra_desc_get32(&desc, 24);
    if (data1 != nullptr) *data1 = fenra_desc_get32(&desc, 28);
  }
  return st;
}

namespace {

void fill_phy_register_desc(fenra_hw* hw, fenra_aq_desc* desc, u16 opcode, u8 phy_select,
                            u8 dev_addr, bool page_change, bool set_mdio, u8 mdio_num,
                            u32 reg_addr) {
  fenra_fill_default_direct_cmd_desc(desc, opcode);
  u8 flags = page_change ? 0 : kPhyCmdNoPageChange;
  if (set_mdio && phy_select == kPhySelectExternal) {
    if (hw->flags & FENRA_HW_FLAG_AQ_PHY_ACCESS_EXTENDED) {
      flags |= static_cast<u8>(((mdio_num << 2) & 0x0C) | kPhyCmdSetMdio);
    } else {
      fenra_debug(hw, kDebugLink,
                  "MDIO I/F number selection not supported by current FW version.\n");
    }
  }
  fenra_desc_put8(desc, 16, phy_select);
  fenra_desc_put8(desc, 17, dev_addr);
  fenra_desc_put8(desc, 18, flags);
  fenra_desc_put32(desc, 20, reg_addr);
}

}  // namespace

fenra_status fenra_aq_set_phy_register(struct fenra_hw* hw, u8 phy_select, u8 dev_addr,
                                       bool page_change, bool set_mdio, u8 mdio_num, u32 reg_addr,
                                       u32 reg_val, fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fill_phy_register_desc(hw, &desc, FENRA_AQC_OPC_SET_PHY_REGISTER, phy_select, dev_addr,
                         page_change, set_mdio, mdio_num, reg_addr);
  fenra_desc_put32(&desc, 24, reg_val);
  return send_direct(hw, &desc, details);
}

fenra_status fenra_aq_get_phy_register(struct fenra_hw* hw, u8 phy_select, u8 dev_addr,
                                       bool page_change, bool set_mdio, u8 mdio_num, u32 reg_addr,
                                       u32* reg_val, fenra_asq_cmd_details* details) {
  fenra_aq_desc desc;
  fill_phy_register_desc(hw, &desc, FENRA_AQC_OPC_GET_PHY_REGISTER, phy_select, dev_addr,
                         page_change, set_mdio, mdio_num, reg_addr);
  const fenra_status status = send_direct(hw, &desc, details);
  if (status == FENRA_SUCCESS && reg_val != nullptr) *reg_val = fenra_desc_get32(&desc, 24);
  return status;
}

// ---- Link state ----

u32 fenra_media_type_from_phy(struct fenra_hw* hw) {
  switch (hw->link_info.phy_type) {
    case 1: case 2: case 3: case 4: case 30: case 31:
      return 3;
    case 10: case 11: case 12: case 13: case 22: case 23: case 24: case 32: case 35: case 36:
      return 5;
    case 17: case 18: case 19: case 48: case 49:
      return 2;
    case 20: case 21: case 25: case 26: case 27: case 28: case 33: case 34:
      return 1;
    default:
      break;
  }
  // Otherwise the PHY type bits decide: the first group with a bit set,
  // unless a bit outside that group is set too.
  struct Group {
    u64 bits;
    u32 media;
  };
  static constexpr Group kGroups[] = {
      {0x1E300000ull | 0xCull << 32, 1},
      {0x000E0000ull | 0xC0ull << 32, 2},
      {0x01C03C00ull | 0x32ull << 32, 5},
      {0x4000001Eull | 0x1ull << 32, 3},
  };
  for (const Group& g : kGroups) {
    if (hw->phy_types & g.bits) return (hw->phy_types & ~g.bits) ? 0 : g.media;
  }
  return 0;
}

fenra_status fenra_update_link_info(struct fenra_hw* hw) {
  fenra_status status = fenra_aq_get_link_info(hw, true, nullptr, nullptr);
  if (status != FENRA_SUCCESS) return status;
  const bool up = (hw->link_info.link_info & FENRA_AQ_LINK_UP) != 0;
  const bool was_up = (hw->link_info_old.link_info & FENRA_AQ_LINK_UP) != 0;
  if ((hw->link_info.link_info & FENRA_AQ_MEDIA_AVAILABLE) && (up || !was_up)) {
    fenra_aq_get_phy_abilities_resp abilities = {};
    status = fenra_aq_get_phy_capabilities(hw, false, false, &abilities, nullptr);
    if (status == FENRA_SUCCESS) {
      hw->link_info.req_fec_info = (abilities.fec_cfg_mod_info & 0x10)
                                       ? 0x0C
                                       : static_cast<u8>(abilities.fec_cfg_mod_info & 0x0C);
      std::memcpy(hw->link_info.module_type, abilities.module_type,
                  sizeof(hw->link_info.module_type));
    }
  }
  return status;
}

fenra_status fenra_get_link_status(struct fenra_hw* hw, bool* link_up) {
  fenra_status status = FENRA_SUCCESS;
  if (hw->get_link_info) {
    status = fenra_update_link_info(hw);
    if (status != FENRA_SUCCESS) {
      fenra_debug(hw, kDebugLink, "get link failed: status %d\n", status);
    }
  }
  if (link_up != nullptr) *link_up = (hw->link_info.link_info & FENRA_AQ_LINK_UP) != 0;
  return status;
}

u32 fenra_current_link_speed(struct fenra_hw* hw) {
  if (hw->get_link_info && fenra_aq_get_link_info(hw, true, nullptr, nullptr) != FENRA_SUCCESS) {
    return 0;
  }
  return hw->link_info.link_speed;
}

namespace {

// The configuration that keeps the PHY as its abilities report it.
fenra_phy_config_record config_from(const fenra_aq_get_phy_abilities_resp& a, u8 abilities) {
  fenra_phy_config_record config = {};
  config.phy_type = a.phy_type;
  config.phy_type_ext = a.phy_type_ext;
  config.link_speed = a.link_speed;
  config.abilities = abilities;
  config.eee_capability = a.eee_capability;
  config.eeer = a.eeer_val;
  config.low_power_ctrl = a.d3_lpan;
  config.fec_config = a.fec_cfg_mod_info & 0x1F;
  return config;
}

}  // namespace

fenra_status fenra_apply_flow_control(struct fenra_hw* hw, u8* aq_failures, bool atomic_restart) {
  u8 failures = 0;
  u8 pause = 0;
  switch (hw->fc.requested_mode) {
    case FENRA_FC_RX_PAUSE:
      pause = FENRA_AQ_PHY_FLAG_PAUSE_RX;
      break;
    case FENRA_FC_TX_PAUSE:
      pause = FENRA_AQ_PHY_FLAG_PAUSE_TX;
      break;
    case FENRA_FC_FULL:
      pause = FENRA_AQ_PHY_FLAG_PAUSE_TX | FENRA_AQ_PHY_FLAG_PAUSE_RX;
      break;
    default:
      break;
  }
  fenra_aq_get_phy_abilities_resp abilities = {};
  fenra_status status = fenra_aq_get_phy_capabilities(hw, false, false, &abilities, nullptr);
  if (status != FENRA_SUCCESS) {
    failures |= FENRA_SET_FC_AQ_FAIL_GET;
    if (aq_failures != nullptr) *aq_failures = failures;
    return status;
  }
  u8 wanted = static_cast<u8>((abilities.abilities & ~0x3) | pause);
  if (wanted != abilities.abilities) {
    if (atomic_restart) wanted |= FENRA_AQ_PHY_FLAG_ATOMIC_LINK;
    if (hw->mac_type == FENRA_MAC_A && hw->aq.fw_maj_ver >= 6) {
      wanted = static_cast<u8>(wanted & ~FENRA_AQ_PHY_FLAG_AN);
    }
    const fenra_phy_config_record config = config_from(abilities, wanted);
    if (fenra_aq_set_phy_config(hw, &config, nullptr) != FENRA_SUCCESS) {
      failures |= FENRA_SET_FC_AQ_FAIL_SET;
    }
  }
  status = fenra_update_link_info(hw);
  if (status != FENRA_SUCCESS) {
    fenra_msec_delay(1000);
    status = fenra_update_link_info(hw);
    if (status != FENRA_SUCCESS) failures |= FENRA_SET_FC_AQ_FAIL_UPDATE;
  }
  if (aq_failures != nullptr) *aq_failures = failures;
  return status;
}

fenra_status fenra_set_eee(struct fenra_hw* hw, bool enable) {
  fenra_aq_get_phy_abilities_resp initial = {};
  fenra_status status = fenra_aq_get_phy_capabilities(hw, false, true, &initial, nullptr);
  if (status != FENRA_SUCCESS) return status;
  if (initial.eee_capability == 0) return FENRA_ERR_CONFIG;
  fenra_aq_get_phy_abilities_resp current = {};
  status = fenra_aq_get_phy_capabilities(hw, false, false, &current, nullptr);
  if (status != FENRA_SUCCESS) return status;
  fenra_phy_config_record config =
      config_from(current, static_cast<u8>(current.abilities | FENRA_AQ_PHY_FLAG_ATOMIC_LINK));
  if (enable) {
    config.eee_capability = initial.eee_capability;
    config.eeer |= 1u << 16;
  } else {
    config.eee_capability = 0;
    config.eeer &= ~(1u << 16);
  }
  return fenra_aq_set_phy_config(hw, &config, nullptr);
}

// ---- External PHY through MDIO ----

fenra_status fenra_mdio_read_c22(struct fenra_hw* hw, u16 reg, u8 phy_addr, u16* value) {
  u32 port = 0;
  if (value == nullptr) return FENRA_ERR_PARAM;
  if (!mdio_port(hw, &port)) return FENRA_ERR_CONFIG;
  fenra_wr32(hw, FENRA_MDIO_COMMAND + 4 * port, mdio_command(reg, phy_addr, 2, 1));
  if (!mdio_wait(hw, port)) {
    fenra_debug(hw, kDebugLink, "PHY: Can't write command to external PHY.\n");
    return FENRA_ERR_TIMEOUT;
  }
  *value = static_cast<u16>(fenra_rd32(hw, FENRA_MDIO_DATA + 4 * port) >> 16);
  return FENRA_SUCCESS;
}

fenra_status fenra_mdio_write_c22(struct fenra_hw* hw, u16 reg, u8 phy_addr, u16 value) {
  u32 port = 0;
  if (!mdio_port(hw, &port)) return FENRA_ERR_CONFIG;
  fenra_wr32(hw, FENRA_MDIO_DATA + 4 * port, value);
  fenra_wr32(hw, FENRA_MDIO_COMMAND + 4 * port, mdio_command(reg, phy_addr, 1, 1));
  return mdio_wait(hw, port) ? FENRA_SUCCESS : FENRA_ERR_TIMEOUT;
}

fenra_status fenra_mdio_read_c45(struct fenra_hw* hw, u8 dev_addr, u16 reg, u8 phy_addr,
                                 u16* value) {
  u32 port = 0;
  if (value == nullptr) return FENRA_ERR_PARAM;
  if (!mdio_port(hw, &port)) return FENRA_ERR_CONFIG;
  const fenra_status status = mdio_c45_address(hw, port, dev_addr, reg, phy_addr);
  if (status != FENRA_SUCCESS) return status;
  fenra_wr32(hw, FENRA_MDIO_COMMAND + 4 * port,
             mdio_command(dev_addr, phy_addr, 3, 0) | FENRA_MDIO_CLAUSE45);
  if (!mdio_wait(hw, port)) {
    fenra_debug(hw, kDebugLink, "PHY: Can't read register value from external PHY.\n");
    return FENRA_ERR_TIMEOUT;
  }
  *value = static_cast<u16>(fenra_rd32(hw, FENRA_MDIO_DATA + 4 * port) >> 16);
  return FENRA_SUCCESS;
}

fenra_status fenra_mdio_write_c45(struct fenra_hw* hw, u8 dev_addr, u16 reg, u8 phy_addr,
                                  u16 value) {
  u32 port = 0;
  if (!mdio_port(hw, &port)) return FENRA_ERR_CONFIG;
  const fenra_status status = mdio_c45_address(hw, port, dev_addr, reg, phy_addr);
  if (status != FENRA_SUCCESS) return status;
  fenra_wr32(hw, FENRA_MDIO_DATA + 4 * port, value);
  fenra_wr32(hw, FENRA_MDIO_COMMAND + 4 * port,
             mdio_command(dev_addr, phy_addr, 1, 0) | FENRA_MDIO_CLAUSE45);
  return mdio_wait(hw, port) ? FENRA_SUCCESS : FENRA_ERR_TIMEOUT;
}

fenra_status fenra_read_phy_register(struct fenra_hw* hw, u8 page, u16 reg, u8 phy_addr,
                                     u16* value) {
  if (fenra_is_clause22_phy_device(hw->device_id)) {
    return fenra_mdio_read_c22(hw, reg, phy_addr, value);
  }
  if (fenra_is_clause45_phy_device(hw->device_id)) {
    return fenra_mdio_read_c45(hw, page, reg, phy_addr, value);
  }
  return FENRA_ERR_UNKNOWN_PHY;
}

fenra_status fenra_write_phy_register(struct fenra_hw* hw, u8 page, u16 reg, u8 phy_addr,
                                      u16 value) {
  if (fenra_is_clause22_phy_device(hw->device_id)) {
    return fenra_mdio_write_c22(hw, reg, phy_addr, value);
  }
  if (fenra_is_clause45_phy_device(hw->device_id)) {
    return fenra_mdio_write_c45(hw, page, reg, phy_addr, value);
  }
  return FENRA_ERR_UNKNOWN_PHY;
}

u8 fenra_phy_address_of_port(struct fenra_hw* hw, u8 port) {
  u32 mdio = 0;
  if (!mdio_port(hw, &mdio)) return 0;
  // A port whose field starts beyond the register's 32 bits has none.
  const u32 shift = (static_cast<u32>(port) + 1) * 5;
  if (shift >= 32) return 0;
  const u32 value = fenra_rd32(hw, FENRA_MDIO_PHY_ADDRESS + 4 * mdio);
  return static_cast<u8>((value >> shift) & 0x1F);
}

// ---- LEDs ----

u32 fenra_led_pin_value(struct fenra_hw* hw, u32 pin) {
  if (pin >= sizeof(hw->func_caps.led)) return 0;
  if (!is_copper_pair(hw) && !hw->func_caps.led[pin]) return 0;
  const u32 value = fenra_rd32(hw, FENRA_GPIO_CTL + 4 * pin);
  if ((value & 0x8) || (value & 0x3) != hw->port) return 0;
  return value;
}

u32 fenra_get_led_mode(struct fenra_hw* hw) {
  for (u32 pin = FENRA_LED_FIRST_PIN; pin <= FENRA_LED_LAST_PIN; pin++) {
    const int mode = usable_led_mode(fenra_led_pin_value(hw, pin));
    if (mode >= 0) return static_cast<u32>(mode);
  }
  return 0;
}

void fenra_led_set(struct fenra_hw* hw, u32 mode, bool blink) {
  if (mode & ~0x1Fu) {
    fenra_debug(hw, kDebugLink, "%s: invalid mode passed in %X\n", __func__, mode);
    return;
  }
  for (u32 pin = FENRA_LED_FIRST_PIN; pin <= FENRA_LED_LAST_PIN; pin++) {
    u32 value = fenra_led_pin_value(hw, pin);
    if (usable_led_mode(value) < 0) continue;
    if (is_copper_pair(hw)) {
      value &= ~(0x7u << 7);
      if (!(mode & 0x10)) value |= 1u << 7;
    }
    value = (value & ~(0x1Fu << 12)) | mode << 12;
    if (blink) {
      value |= 1u << 11;
    } else {
      value &= ~(1u << 11);
    }
    fenra_wr32(hw, FENRA_GPIO_CTL + 4 * pin, value);
    return;
  }
}

fenra_status fenra_read_phy_led_register(struct fenra_hw* hw, u16 led_addr, u32* value) {
  if (value == nullptr) return FENRA_ERR_PARAM;
  if (hw->flags & FENRA_HW_FLAG_AQ_PHY_ACCESS_CAPABLE) {
    return fenra_aq_get_phy_register(hw, kPhySelectExternal, FENRA_PHY_LED_DEVICE, false, false, 0,
                                     FENRA_PHY_LED_FIRST, value, nullptr);
  }
  u16 word = 0;
  const fenra_status status = fenra_mdio_read_c45(hw, FENRA_PHY_LED_DEVICE, led_addr,
                                                  fenra_phy_address_of_port(hw, hw->port), &word);
  if (status == FENRA_SUCCESS) *value = word;
  return status;
}

fenra_status fenra_write_phy_led_register(struct fenra_hw* hw, u16 led_addr, u32 value) {
  if (hw->flags & FENRA_HW_FLAG_AQ_PHY_ACCESS_CAPABLE) {
    return fenra_aq_set_phy_register(hw, kPhySelectExternal, FENRA_PHY_LED_DEVICE, false, false, 0,
                                     FENRA_PHY_LED_FIRST, value, nullptr);
  }
  return fenra_mdio_write_c45(hw, FENRA_PHY_LED_DEVICE, led_addr,
                              fenra_phy_address_of_port(hw, hw->port), static_cast<u16>(value));
}

fenra_status fenra_get_phy_led(struct fenra_hw* hw, u16* led_addr, u16* value) {
  if (led_addr == nullptr || value == nullptr) return FENRA_ERR_PARAM;
  if (hw->flags & FENRA_HW_FLAG_AQ_PHY_ACCESS_CAPABLE) {
    u32 word = 0;
    const fenra_status status =
        fenra_aq_get_phy_register(hw, kPhySelectExternal, FENRA_PHY_LED_DEVICE, false, false, 0,
                                  FENRA_PHY_LED_FIRST, &word, nullptr);
    if (status == FENRA_SUCCESS) *value = static_cast<u16>(word);
    return status;
  }
  const u8 phy_addr = fenra_phy_address_of_port(hw, hw->port);
  for (u16 reg = FENRA_PHY_LED_FIRST; reg <= FENRA_PHY_LED_LAST; reg++) {
    const fenra_status status = fenra_mdio_read_c45(hw, FENRA_PHY_LED_DEVICE, reg, phy_addr, value);
    if (status != FENRA_SUCCESS) return status;
    if (*value & FENRA_PHY_LED_LINK_MASK) {
      *led_addr = reg;
      break;
    }
  }
  return FENRA_SUCCESS;
}

fenra_status fenra_set_phy_led(struct fenra_hw* hw, bool on, u16 led_addr, u32 mode) {
  u32 kept = 0;
  fenra_status status = fenra_read_phy_led_register(hw, led_addr, &kept);
  if (status != FENRA_SUCCESS) return status;
  if (kept & FENRA_PHY_LED_LINK_MASK) {
    status = fenra_write_phy_led_register(hw, led_addr, 0);
    if (status != FENRA_SUCCESS) return status;
  }
  u32 value = 0;
  status = fenra_read_phy_led_register(hw, led_addr, &value);
  if (status == FENRA_SUCCESS) {
    status = fenra_write_phy_led_register(hw, led_addr, on ? FENRA_PHY_LED_MANUAL_ON : 0);
  }
  if (status == FENRA_SUCCESS && (mode & FENRA_PHY_LED_MODE_ORIG)) {
    status = fenra_write_phy_led_register(hw, led_addr, mode & 0xFFFF);
  }
  if (status != FENRA_SUCCESS) {
    // Put the register back as it was, and report the failure itself.
    fenra_write_phy_led_register(hw, led_addr, kept);
  }
  return status;
}

fenra_status fenra_blink_phy_link_led(struct fenra_hw* hw, u32 time, u32 interval) {
  const u8 port = static_cast<u8>(fenra_rd32(hw, kPortNumberReg) & 0x3);
  const u8 phy_addr = fenra_phy_address_of_port(hw, port);
  u16 kept = 0;
  u16 led_addr = 0;
  bool found = false;
  for (u16 reg = FENRA_PHY_LED_FIRST; reg <= FENRA_PHY_LED_LAST; reg++) {
    const fenra_status status = fenra_mdio_read_c45(hw, FENRA_PHY_LED_DEVICE, reg, phy_addr, &kept);
    if (status != FENRA_SUCCESS) return status;
    if (kept & FENRA_PHY_LED_LINK_MASK) {
      led_addr = reg;
      found = true;
      break;
    }
  }
  // A PHY without a link LED register: nothing to blink, nothing written.
  if (!found) return FENRA_ERR_CONFIG;

  fenra_status status = fenra_mdio_write_c45(hw, FENRA_PHY_LED_DEVICE, led_addr, phy_addr, 0);
  if (status == FENRA_SUCCESS && time != 0 && interval != 0) {
    const u64 total_ms = static_cast<u64>(time) * 1000;
    for (u64 elapsed = 0; elapsed < total_ms; elapsed += interval) {
      u16 value = 0;
      status = fenra_mdio_read_c45(hw, FENRA_PHY_LED_DEVICE, led_addr, phy_addr, &value);
      if (status != FENRA_SUCCESS) break;
      value = (value & FENRA_PHY_LED_MANUAL_ON) ? 0 : FENRA_PHY_LED_MANUAL_ON;
      status = fenra_mdio_write_c45(hw, FENRA_PHY_LED_DEVICE, led_addr, phy_addr, value);
      if (status != FENRA_SUCCESS) break;
      fenra_msec_delay(interval);
    }
  }
  const fenra_status restore =
      fenra_mdio_write_c45(hw, FENRA_PHY_LED_DEVICE, led_addr, phy_addr, kept);
  // A failed blink stays a failure when the restore works.
  return status != FENRA_SUCCESS ? status : restore;
}

// ---- Copper-PHY pair status, counters and durations ----

fenra_status fenra_get_phy_status_bits(struct fenra_hw* hw, fenra_phy_status_bits* bits) {
  if (bits == nullptr) return FENRA_ERR_PARAM;
  bits->first = 0;
  bits->second = 0;
  const u32 speed = hw->link_info.link_speed;
  if (is_copper_pair(hw) && (speed == 0x1 || speed == 0x80)) {
    u32 value = 0;
    const fenra_status status =
        fenra_aq_get_phy_register(hw, kPhySelectExternal, 3, false, false, 0, 1, &value, nullptr);
    if (status != FENRA_SUCCESS) return status;
    bits->second = (value >> 8) & 1;
    bits->first = (value >> 9) & 1;
  } else {
    const u32 value = fenra_rd32(hw, FENRA_PHY_STATUS_REG);
    bits->second = (value >> 30) & 1;
    bits->first = (value >> 31) & 1;
  }
  return FENRA_SUCCESS;
}

fenra_status fenra_get_phy_counters(struct fenra_hw* hw, u32* tx_counter, u32* rx_counter,
                                    u8* register_statistic) {
  if (tx_counter == nullptr || rx_counter == nullptr || register_statistic == nullptr) {
    return FENRA_ERR_PARAM;
  }
  if (is_copper_pair(hw) && hw->link_info.link_speed != 4) {
    *register_statistic = 0;
    return phy_command_expect_done(hw, kPhyCodeCounters, tx_counter, rx_counter, 0xFFFFFFFFu);
  }
  *register_statistic = 1;
  *tx_counter = fenra_rd32(hw, FENRA_PHY_TX_COUNTER_REG);
  *rx_counter = fenra_rd32(hw, FENRA_PHY_RX_COUNTER_REG);
  return FENRA_SUCCESS;
}

namespace {

u64 counter_since(u32 counter, u64 offset) {
  if (counter < offset || (offset >> 32) != 0) return counter + (1ull << 32) - offset;
  return counter - offset;
}

}  // namespace

fenra_status fenra_get_phy_counter_stats(struct fenra_hw* hw, bool offsets_loaded, u64* tx_offset,
                                         u64* tx_stat, u64* rx_offset, u64* rx_stat) {
  if (tx_offset == nullptr || tx_stat == nullptr || rx_offset == nullptr || rx_stat == nullptr) {
    return FENRA_ERR_PARAM;
  }
  u32 tx = 0, rx = 0;
  u8 register_statistic = 0;
  const fenra_status status = fenra_get_phy_counters(hw, &tx, &rx, &register_statistic);
  if (status != FENRA_SUCCESS) return status;
  if (register_statistic) {
    *tx_stat += tx;
    *rx_stat += rx;
    return FENRA_SUCCESS;
  }
  if (!offsets_loaded) {
    *tx_offset = tx;
    *rx_offset = rx;
  }
  *tx_stat = counter_since(tx, *tx_offset);
  *rx_stat = counter_since(rx, *rx_offset);
  return FENRA_SUCCESS;
}

fenra_status fenra_get_phy_durations(struct fenra_hw* hw, const fenra_phy_duration_record* record,
                                     u64* tx_duration, u64* rx_duration) {
  if (record == nullptr || tx_duration == nullptr || rx_duration == nullptr) {
    return FENRA_ERR_PARAM;
  }
  if (!is_copper_pair(hw)) return FENRA_NOT_IMPLEMENTED;
  u32 data0 = 0, data1 = 0;
  fenra_status status = phy_command_expect_done(hw, kPhyCodeDurations, &data0, &data1, 0xFFFF);
  if (status != FENRA_SUCCESS) return status;
  if (hw->link_info.link_speed == 4 && data0 == 0 && data1 == 0 && record->tx_counter != 0 &&
      record->rx_counter != 0) {
    u32 ignored0 = 0, ignored1 = 0;
    status = phy_command_expect_done(hw, kPhyCodeDurationsClear, &ignored0, &ignored1, 0xFFFFFFFFu);
    if (status != FENRA_SUCCESS) return status;
    data0 = 0;
    data1 = 0;
  }
  *tx_duration = data0;
  *rx_duration = data1;
  return FENRA_SUCCESS;
}
