// Harro link and PHY commands: link information, PHY abilities and
// configuration, MAC configuration, MAC addresses, port parameters,
// loopback, the identification LED, the I2C devices behind a port and the
// module EEPROM; the port's link state they keep, the media and speed
// tables of the PHY types, the flow-control set-up and the NVM's per-port
// link default override.
#include <algorithm>
#include <cstring>

#include "harro_common.h"
#include "harro_nvm.h"

namespace {

constexpr u16 kOpPhyCaps = 0x0600, kOpSetPhyCfg = 0x0601, kOpSetMacCfg = 0x0603,
              kOpRestartAn = 0x0605, kOpLinkInfo = 0x0607, kOpEventMask = 0x0613,
              kOpMacLoopback = 0x0620, kOpPhyDebug = 0x0622, kOpTopoNode = 0x06E0,
              kOpReadI2c = 0x06E2, kOpWriteI2c = 0x06E3, kOpPortIdLed = 0x06E9,
              kOpSffEeprom = 0x06EE, kOpMacRead = 0x0107, kOpMacWrite = 0x0108,
              kOpPortParams = 0x0203;
constexpr u32 kLinkInfoSize = 32;
constexpr u32 kMacEntrySize = 8;
constexpr u8 kMacTypeLan = 0;
constexpr u16 kMacLanValid = 0x10;
constexpr u8 kCageNodeType = 6;
constexpr u16 kEmulationMaxFrame = 0x2600;

u64 Le64(const u8* b) {
  u64 v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | b[i];
  return v;
}
void PutLe64(u8* b, u64 v) {
  for (int i = 0; i < 8; i++) b[i] = static_cast<u8>(v >> (8 * i));
}
u16 Le16(const u8* b) {
  return static_cast<u16>(b[0] | b[1] << 8);
}

bool OneBit(u64 v) {
  return v != 0 && (v & (v - 1)) == 0;
}
int BitIndex(u64 v) {
  return __builtin_ctzll(v);
}

// The media of one phy_type_low bit; -1 stands for "cage".
int LowMedia(int bit) {
  switch (bit) {
    case 3: case 4: case 14: case 15: case 18: case 23: case 24: case 31: case 32: case 37:
    case 38: case 45: case 46: case 47: case 52: case 53: case 62: case 63:
      return HARRO_MEDIA_FIBER;
    case 0: case 2: case 7: case 10: case 12: case 19:
      return HARRO_MEDIA_BASET;
    case 5: case 8: case 9: case 11: case 16: case 25: case 26: case 27: case 33: case 39:
    case 48: case 54: case 60:
      return HARRO_MEDIA_BACKPLANE;
    case 13: case 20: case 21: case 22: case 30: case 36: case 44: case 51: case 59: case 61:
      return HARRO_MEDIA_DA;
    case 29: case 35: case 41: case 43: case 50: case 56: case 58:
      return -1;
    default:
      return HARRO_MEDIA_UNKNOWN;
  }
}

int HighMedia(int bit) {
  if (bit == 0) return HARRO_MEDIA_BACKPLANE;
  if (bit == 4) return -1;
  return HARRO_MEDIA_UNKNOWN;
}

u16 LowSpeed(int bit) {
  if (bit <= 1) return 0x0002;
  if (bit <= 6) return 0x0004;
  if (bit <= 9) return 0x0008;
  if (bit <= 11) return 0x0010;
  if (bit <= 18) return 0x0020;
  if (bit <= 29) return 0x0080;
  if (bit <= 35) return 0x0100;
  if (bit <= 50) return 0x0200;
  return 0x0400;
}

u16 HighSpeed(int bit) {
  return bit <= 4 ? 0x0400 : HARRO_LINK_SPEED_UNKNOWN;
}

bool MultiPort(const struct harro_hw* hw) {
  return hw->multi_port_mode != 0;
}

}  // namespace

// ---- Command wrappers ----

harro_status harro_aq_get_phy_capabilities(struct harro_port_info* pi, bool qual_mods,
                                           u8 report_mode, harro_aqc_get_phy_caps_data* pcaps,
                                           struct harro_sq_cd* cd) {
  if (pi == nullptr || pcaps == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if ((report_mode & ~(HARRO_AQC_REPORT_TOPO_CAP | HARRO_AQC_REPORT_SW_CFG)) != 0) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_hw* hw = pi->hw;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpPhyCaps);
  harro_desc_put16(&desc, 18, static_cast<u16>(report_mode | (qual_mods ? 0x1 : 0)));
  if (MultiPort(hw)) harro_desc_put8(&desc, 16, pi->lport);
  const harro_status status =
      harro_send_command(hw, &desc, pcaps->raw, HARRO_PHY_CAPS_SIZE, cd);
  if (status == HARRO_SUCCESS && report_mode == HARRO_AQC_REPORT_TOPO_CAP) {
    pi->phy_type_low = Le64(pcaps->raw + HARRO_PHY_CAPS_TYPE_LOW);
    pi->phy_type_high = Le64(pcaps->raw + HARRO_PHY_CAPS_TYPE_HIGH);
  }
  return status;
}

harro_status harro_aq_set_phy_config(struct harro_hw* hw, struct harro_port_info* pi,
                                     harro_aqc_set_phy_cfg_data* cfg, struct harro_sq_cd* cd) {
  if (cfg == nullptr || pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  // The emulation platform has no PHY to configure.
  if (hw->emulation != 0) return HARRO_SUCCESS;
  if (cfg->caps & HARRO_AQC_PHY_CAPS_INVALID_BIT) {
    harro_debug(hw, HARRO_DBG_PHY, "Invalid bit is set in harro_aqc_set_phy_cfg_data->caps : 0x%x\n",
                cfg->caps);
    cfg->caps = static_cast<u8>(cfg->caps & ~HARRO_AQC_PHY_CAPS_INVALID_BIT);
  }
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpSetPhyCfg);
  desc.flags |= HARRO_AQ_FLAG_RD;
  harro_desc_put8(&desc, 16, pi->lport);
  harro_debug(hw, HARRO_DBG_LINK, "phy_type_low = 0x%llx\n",
              static_cast<unsigned long long>(cfg->phy_type_low));
  harro_debug(hw, HARRO_DBG_LINK, "phy_type_high = 0x%llx\n",
              static_cast<unsigned long long>(cfg->phy_type_high));
  harro_debug(hw, HARRO_DBG_LINK, "caps = 0x%x\n", cfg->caps);
  harro_debug(hw, HARRO_DBG_LINK, "low_power_ctrl_an = 0x%x\n", cfg->low_power_ctrl_an);
  harro_debug(hw, HARRO_DBG_LINK, "eee_cap = 0x%x\n", cfg->eee_cap);
  harro_debug(hw, HARRO_DBG_LINK, "eeer_value = 0x%x\n", cfg->eeer_value);
  harro_debug(hw, HARRO_DBG_LINK, "link_fec_opt = 0x%x\n", cfg->link_fec_opt);
  u8 buf[sizeof(harro_aqc_set_phy_cfg_data)] = {};
  PutLe64(buf, cfg->phy_type_low);
  PutLe64(buf + 8, cfg->phy_type_high);
  buf[16] = cfg->caps;
  buf[17] = cfg->low_power_ctrl_an;
  buf[18] = static_cast<u8>(cfg->eee_cap);
  buf[19] = static_cast<u8>(cfg->eee_cap >> 8);
  buf[20] = static_cast<u8>(cfg->eeer_value);
  buf[21] = static_cast<u8>(cfg->eeer_value >> 8);
  buf[22] = cfg->link_fec_opt;
  buf[23] = cfg->module_compliance_enforcement;
  const harro_status status = harro_send_command(hw, &desc, buf, sizeof(buf), cd);
  if (status == HARRO_SUCCESS) pi->curr_user_phy_cfg = *cfg;
  return status;
}

harro_status harro_aq_set_mac_config(struct harro_hw* hw, u16 max_frame_size,
                                     struct harro_sq_cd* cd) {
  if (max_frame_size == 0) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpSetMacCfg);
  harro_desc_put16(&desc, 16, max_frame_size);
  if (!MultiPort(hw)) {
    harro_desc_put16(&desc, 20, static_cast<u16>(harro_rd32(hw, 0x1E37E0)));
    harro_desc_put16(&desc, 22, static_cast<u16>(harro_rd32(hw, 0x1E3900)));
  }
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_set_link_restart_an(struct harro_port_info* pi, bool ena_link,
                                          struct harro_sq_cd* cd) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpRestartAn);
  harro_desc_put8(&desc, 16, pi->lport);
  harro_desc_put8(&desc, 18, static_cast<u8>(0x02 | (ena_link ? 0x04 : 0)));
  return harro_send_command(pi->hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_get_link_info(struct harro_port_info* pi, bool ena_lse,
                                    harro_link_status* link, struct harro_sq_cd* cd) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  harro_link_status* li = &pi->link_info;
  if (hw->emulation != 0) {
    // The emulation platform has no PHY: its link is up at one speed.
    pi->link_info_old = *li;
    std::memset(li, 0, sizeof(*li));
    li->link_info = HARRO_AQ_LINK_UP | HARRO_AQ_MEDIA_AVAILABLE;
    li->link_speed = HARRO_EMULATION_LINK_SPEED;
    li->max_frame_size = kEmulationMaxFrame;
    li->lse_ena = ena_lse ? 1 : 0;
    pi->media_type = HARRO_MEDIA_UNKNOWN;
    pi->fc_current_mode = HARRO_FC_NONE;
    if (link != nullptr) *link = *li;
    pi->get_link_info = 0;
    return HARRO_SUCCESS;
  }
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpLinkInfo);
  harro_desc_put16(&desc, 18, ena_lse ? 3 : 2);
  harro_desc_put8(&desc, 16, pi->lport);
  u8 data[kLinkInfoSize] = {};
  const harro_status status = harro_send_command(hw, &desc, data, sizeof(data), cd);
  if (status != HARRO_SUCCESS) return status;

  pi->link_info_old = *li;
  li->link_speed = Le16(data + 10);
  li->phy_type_low = Le64(data + 16);
  li->phy_type_high = Le64(data + 24);
  li->link_info = data[2];
  li->an_info = data[3];
  li->ext_info = data[4];
  li->max_frame_size = Le16(data + 6);
  li->link_cfg = data[8] & 0x07;
  li->topo_media_conflict = data[0];
  li->pacing = data[8] & 0xF8;
  pi->media_type = harro_get_media_type(pi);

  const bool tx = (li->an_info & HARRO_AQ_LINK_PAUSE_TX) != 0;
  const bool rx = (li->an_info & HARRO_AQ_LINK_PAUSE_RX) != 0;
  pi->fc_current_mode = tx && rx ? HARRO_FC_FULL
                        : tx     ? HARRO_FC_TX_PAUSE
                        : rx     ? HARRO_FC_RX_PAUSE
                                 : HARRO_FC_NONE;
  li->lse_ena = harro_desc_get16(&desc, 18) & 0x1;

  harro_debug(hw, HARRO_DBG_LINK, "link_speed = 0x%x\n", li->link_speed);
  harro_debug(hw, HARRO_DBG_LINK, "phy_type_low = 0x%llx\n",
              static_cast<unsigned long long>(li->phy_type_low));
  harro_debug(hw, HARRO_DBG_LINK, "phy_type_high = 0x%llx\n",
              static_cast<unsigned long long>(li->phy_type_high));
  harro_debug(hw, HARRO_DBG_LINK, "media_type = 0x%x\n", pi->media_type);
  harro_debug(hw, HARRO_DBG_LINK, "link_info = 0x%x\n", li->link_info);
  harro_debug(hw, HARRO_DBG_LINK, "an_info = 0x%x\n", li->an_info);
  harro_debug(hw, HARRO_DBG_LINK, "ext_info = 0x%x\n", li->ext_info);
  harro_debug(hw, HARRO_DBG_LINK, "lse_ena = 0x%x\n", li->lse_ena);
  harro_debug(hw, HARRO_DBG_LINK, "max_frame = 0x%x\n", li->max_frame_size);
  harro_debug(hw, HARRO_DBG_LINK, "pacing = 0x%x\n", li->pacing);

  if (link != nullptr) *link = *li;
  pi->get_link_info = 0;
  return HARRO_SUCCESS;
}

harro_status harro_aq_set_event_mask(struct harro_hw* hw, u8 lport, u16 mask,
                                     struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpEventMask);
  harro_desc_put8(&desc, 16, lport);
  harro_desc_put16(&desc, 24, mask);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_set_mac_loopback(struct harro_hw* hw, bool ena_lpbk,
                                       struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpMacLoopback);
  if (ena_lpbk) harro_desc_put8(&desc, 16, 1);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_set_phy_debug(struct harro_hw* hw, u8 lport, u8 cmd_flags, u8 second,
                                    struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpPhyDebug);
  harro_desc_put8(&desc, 16, lport);
  if (MultiPort(hw)) harro_desc_put8(&desc, 17, 1);
  harro_desc_put8(&desc, 18, second);
  harro_desc_put8(&desc, 19, cmd_flags);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_set_port_id_led(struct harro_port_info* pi, bool is_orig_mode,
                                      struct harro_sq_cd* cd) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpPortIdLed);
  if (MultiPort(hw)) {
    harro_desc_put8(&desc, 16, pi->lport);
    harro_desc_put8(&desc, 17, 1);
  }
  harro_desc_put8(&desc, 18, is_orig_mode ? 0 : 1);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

void harro_store_mac_entries(struct harro_hw* hw, const u8* buf, u16 buf_size, u8 returned) {
  if (hw->port_info == nullptr || buf == nullptr) return;
  const u32 entries = MultiPort(hw) ? HARRO_MAX_PORTS_MULTI : 1;
  // Never walk more entries than the buffer and the port records hold.
  const u32 count = std::min<u32>({returned, entries, static_cast<u32>(buf_size / kMacEntrySize)});
  const u8* e = buf;
  if (MultiPort(hw)) {
    const u32 records = std::min<u32>(hw->num_port_info, HARRO_MAX_PORTS_MULTI);
    for (u32 i = 0; i < count; i++, e += kMacEntrySize) {
      if (e[1] != kMacTypeLan) continue;
      for (u32 r = 0; r < records; r++) {
        harro_port_info* pi = &hw->port_info[r];
        if (((hw->ena_lports >> r) & 1) == 0 || pi->lport != e[0]) continue;
        std::memcpy(pi->mac_lan_addr, e + 2, 6);
        std::memcpy(pi->mac_perm_addr, e + 2, 6);
        break;
      }
    }
    return;
  }
  for (u32 i = 0; i < count; i++, e += kMacEntrySize) {
    if (e[1] != kMacTypeLan) continue;
    std::memcpy(hw->port_info[0].mac_lan_addr, e + 2, 6);
    std::memcpy(hw->port_info[0].mac_perm_addr, e + 2, 6);
    break;
  }
}

harro_status harro_aq_manage_mac_read(struct harro_hw* hw, void* buf, u16 buf_size,
                                      struct harro_sq_cd* cd) {
  if (hw->port_info == nullptr) return HARRO_ERR_NOT_READY;
  if (buf == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  const u32 entries = MultiPort(hw) ? HARRO_MAX_PORTS_MULTI : 1;
  if (buf_size < kMacEntrySize * entries) return HARRO_ERR_BUFFER_TOO_SHORT;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpMacRead);
  if (MultiPort(hw)) {
    harro_desc_put8(&desc, 18, 0xFF);
    harro_desc_put8(&desc, 19, 1);
  }
  const harro_status status = harro_send_command(hw, &desc, buf, buf_size, cd);
  if (status != HARRO_SUCCESS) return status;
  if ((harro_desc_get16(&desc, 16) & 0xF0 & kMacLanValid) == 0) {
    harro_debug(hw, HARRO_DBG_LAN, "got invalid MAC address\n");
    return HARRO_ERR_WRONG_CONFIGURATION;
  }
  harro_store_mac_entries(hw, static_cast<const u8*>(buf), buf_size, harro_desc_get8(&desc, 20));
  return HARRO_SUCCESS;
}

harro_status harro_aq_manage_mac_write(struct harro_hw* hw, const u8* mac_addr, u8 port,
                                       u8 flags, struct harro_sq_cd* cd) {
  if (mac_addr == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpMacWrite);
  u8 f = flags;
  if (MultiPort(hw)) {
    f = static_cast<u8>(f | 0x04);
    harro_desc_put8(&desc, 16, port);
  }
  harro_desc_put8(&desc, 17, f);
  // Address bytes 0-1 and 2-5 as big-endian numbers.
  harro_desc_put8(&desc, 18, mac_addr[1]);
  harro_desc_put8(&desc, 19, mac_addr[0]);
  harro_desc_put8(&desc, 20, mac_addr[5]);
  harro_desc_put8(&desc, 21, mac_addr[4]);
  harro_desc_put8(&desc, 22, mac_addr[3]);
  harro_desc_put8(&desc, 23, mac_addr[2]);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_set_port_params(struct harro_port_info* pi, u16 bad_frame_vsi,
                                      bool save_bad_pac, bool pad_short_pac, bool double_vlan,
                                      struct harro_sq_cd* cd) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpPortParams);
  const u16 bits = static_cast<u16>((save_bad_pac ? 0x1 : 0) | (pad_short_pac ? 0x2 : 0) |
                                    (double_vlan ? 0x4 : 0));
  harro_desc_put16(&desc, 16, bits);
  harro_desc_put16(&desc, 18, bad_frame_vsi);
  return harro_send_command(pi->hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_find_link_topo_node(struct harro_port_info* pi, u8 node_type,
                                          struct harro_sq_cd* cd) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpTopoNode);
  harro_desc_put8(&desc, 16, pi->lport);
  harro_desc_put8(&desc, 17, 0x01);
  harro_desc_put8(&desc, 18, node_type & 0x0F);
  return harro_send_command(pi->hw, &desc, nullptr, 0, cd);
}

namespace {

void FillI2c(harro_aq_desc* desc, u16 opcode, u32 topo_word, u16 topo_handle, u16 bus_addr,
             u16 reg_addr, u8 params) {
  harro_fill_default_descriptor(desc, opcode);
  harro_desc_put32(desc, 16, topo_word);
  harro_desc_put16(desc, 20, topo_handle);
  harro_desc_put16(desc, 22, reg_addr);
  harro_desc_put8(desc, 24, params);
  harro_desc_put16(desc, 26, static_cast<u16>(bus_addr >> 1));
}

}  // namespace

harro_status harro_aq_read_i2c(struct harro_hw* hw, u32 topo_word, u16 topo_handle,
                               u16 bus_addr, u16 reg_addr, u8 params, u8* data,
                               struct harro_sq_cd* cd) {
  if (data == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  FillI2c(&desc, kOpReadI2c, topo_word, topo_handle, bus_addr, reg_addr, params);
  const harro_status status = harro_send_command(hw, &desc, nullptr, 0, cd);
  if (status == HARRO_SUCCESS) {
    const u8 count = params & 0x0F;
    for (u8 i = 0; i < count; i++) data[i] = harro_desc_get8(&desc, 16u + i);
  }
  return status;
}

harro_status harro_aq_write_i2c(struct harro_hw* hw, u32 topo_word, u16 topo_handle,
                                u16 bus_addr, u16 reg_addr, u8 params, const u8* data,
                                struct harro_sq_cd* cd) {
  const u8 count = params & 0x0F;
  if (data == nullptr || count > 4) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  FillI2c(&desc, kOpWriteI2c, topo_word, topo_handle, bus_addr, reg_addr, params);
  for (u8 i = 0; i < count; i++) harro_desc_put8(&desc, 28u + i, data[i]);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_sff_eeprom(struct harro_hw* hw, u16 lport, u8 bus_addr, u16 mem_addr,
                                 u8 page, u8 set_page, u8* data, u8 length, bool write,
                                 struct harro_sq_cd* cd) {
  if (data == nullptr || mem_addr > 0xFF) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpSffEeprom);
  desc.flags = HARRO_AQ_FLAG_BUF | HARRO_AQ_FLAG_RD;
  harro_desc_put8(&desc, 16, static_cast<u8>(lport));
  harro_desc_put8(&desc, 17, static_cast<u8>((lport >> 8) & 0x1));
  const u16 addr = static_cast<u16>((bus_addr >> 1) | ((set_page << 11) & 0x1800) |
                                    (write ? 0x8000 : 0));
  harro_desc_put16(&desc, 18, addr);
  harro_desc_put16(&desc, 20, mem_addr);
  harro_desc_put16(&desc, 22, static_cast<u16>(page << 8));
  return harro_send_command(hw, &desc, data, length, cd);
}

// ---- Port-level functions ----

harro_status harro_update_link_info(struct harro_port_info* pi) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_status status = harro_aq_get_link_info(pi, true, nullptr, nullptr);
  if (status != HARRO_SUCCESS) return status;
  if (pi->link_info.link_info & HARRO_AQ_MEDIA_AVAILABLE) {
    auto* pcaps = static_cast<harro_aqc_get_phy_caps_data*>(
        harro_malloc(pi->hw, sizeof(harro_aqc_get_phy_caps_data)));
    if (pcaps == nullptr) return HARRO_ERR_NO_MEMORY;
    status = harro_aq_get_phy_capabilities(pi, false, HARRO_AQC_REPORT_TOPO_CAP, pcaps, nullptr);
    if (status == HARRO_SUCCESS) {
      std::memcpy(pi->link_info.module_type, pcaps->raw + HARRO_PHY_CAPS_MODULE_TYPE, 3);
    }
    harro_free(pi->hw, pcaps);
  }
  return status;
}

harro_status harro_get_link_status(struct harro_port_info* pi, u8* link_up) {
  if (pi == nullptr || link_up == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_status status = HARRO_SUCCESS;
  if (pi->get_link_info != 0) {
    status = harro_update_link_info(pi);
    if (status != HARRO_SUCCESS) {
      harro_debug(pi->hw, HARRO_DBG_LINK, "get link status error, status = %d\n", status);
    }
  }
  *link_up = pi->link_info.link_info & HARRO_AQ_LINK_UP;
  return status;
}

u32 harro_get_media_type(struct harro_port_info* pi) {
  if (pi == nullptr) return HARRO_MEDIA_UNKNOWN;
  const u64 low = pi->link_info.phy_type_low;
  const u64 high = pi->link_info.phy_type_high;
  int media = HARRO_MEDIA_UNKNOWN;
  if (OneBit(low) && high == 0) {
    media = LowMedia(BitIndex(low));
  } else if (OneBit(high) && low == 0) {
    media = HighMedia(BitIndex(high));
  }
  if (media < 0) media = harro_port_has_cage(pi) ? HARRO_MEDIA_DA : HARRO_MEDIA_BACKPLANE;
  return static_cast<u32>(media);
}

bool harro_port_has_cage(struct harro_port_info* pi) {
  return harro_aq_find_link_topo_node(pi, kCageNodeType, nullptr) == HARRO_SUCCESS;
}

u16 harro_phy_type_to_speed(u64 phy_type_low, u64 phy_type_high) {
  u16 low = HARRO_LINK_SPEED_UNKNOWN, high = HARRO_LINK_SPEED_UNKNOWN;
  if (OneBit(phy_type_low)) low = LowSpeed(BitIndex(phy_type_low));
  if (OneBit(phy_type_high) && BitIndex(phy_type_high) <= 4) {
    high = HighSpeed(BitIndex(phy_type_high));
  }
  const bool low_known = low != HARRO_LINK_SPEED_UNKNOWN;
  const bool high_known = high != HARRO_LINK_SPEED_UNKNOWN;
  if (low_known == high_known) return HARRO_LINK_SPEED_UNKNOWN;
  return low_known ? low : high;
}

void harro_speed_to_phy_types(u64* phy_type_low, u64* phy_type_high, u16 speed_mask) {
  if (phy_type_low == nullptr || phy_type_high == nullptr) return;
  for (int i = 0; i < 64; i++) {
    if (harro_phy_type_to_speed(1ull << i, 0) & speed_mask) *phy_type_low |= 1ull << i;
  }
  for (int i = 0; i < 20; i++) {
    if (harro_phy_type_to_speed(0, 1ull << i) & speed_mask) *phy_type_high |= 1ull << i;
  }
}

bool harro_fw_supports_lenient_link_mode(struct harro_hw* hw) {
  if (hw->api_maj_ver != 1) return hw->api_maj_ver > 1;
  if (hw->api_min_ver != 5) return hw->api_min_ver > 5;
  return hw->api_patch >= 2;
}

harro_status harro_get_link_default_override(harro_link_default_override* ldo,
                                             struct harro_port_info* pi) {
  if (ldo == nullptr || pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  u16 tlv = 0, tlv_len = 0;
  harro_status status = harro_find_pfa_tlv(hw, &tlv, &tlv_len, HARRO_LINK_OVERRIDE_TLV);
  if (status != HARRO_SUCCESS) {
    harro_debug(hw, HARRO_DBG_INIT, "Failed to read link override TLV.\n");
    return status;
  }
  // The port's words must lie inside the record's value.
  const u32 first = static_cast<u32>(pi->lport) * HARRO_LINK_OVERRIDE_PORT_WORDS;
  if (first + HARRO_LINK_OVERRIDE_PORT_WORDS > tlv_len) return HARRO_ERR_OUT_OF_RANGE;
  const u32 base = static_cast<u32>(tlv) + 2 + first;
  if (base + HARRO_LINK_OVERRIDE_PORT_WORDS > 0xFFFF) return HARRO_ERR_OUT_OF_RANGE;

  u16 word = 0;
  status = harro_nvm_read_word(hw, static_cast<u16>(base), &word);
  if (status != HARRO_SUCCESS) {
    harro_debug(hw, HARRO_DBG_INIT, "Failed to read override link options.\n");
    return status;
  }
  ldo->options = word & 0x3F;
  ldo->phy_config = static_cast<u8>((word & 0xC300) >> 8);
  status = harro_nvm_read_word(hw, static_cast<u16>(base + 1), &word);
  if (status != HARRO_SUCCESS) {
    harro_debug(hw, HARRO_DBG_INIT, "Failed to read override phy config.\n");
    return status;
  }
  ldo->fec_options = static_cast<u8>(word & 0xFF);
  for (u32 i = 0; i < 4; i++) {
    status = harro_nvm_read_word(hw, static_cast<u16>(base + 2 + i), &word);
    if (status != HARRO_SUCCESS) return status;
    ldo->phy_type_low |= static_cast<u64>(word) << (16 * i);
  }
  for (u32 i = 0; i < 4; i++) {
    status = harro_nvm_read_word(hw, static_cast<u16>(base + 6 + i), &word);
    if (status != HARRO_SUCCESS) return status;
    ldo->phy_type_high |= static_cast<u64>(word) << (16 * i);
  }
  return HARRO_SUCCESS;
}

harro_status harro_apply_flow_control(struct harro_port_info* pi, u8* aq_failures,
                                      bool ena_auto_link_update) {
  if (pi == nullptr || aq_failures == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  *aq_failures = HARRO_SET_FC_AQ_FAIL_NONE;
  pi->fc_applied_mode = pi->fc_req_mode;
  u8 pause = 0;
  switch (pi->fc_req_mode) {
    case HARRO_FC_RX_PAUSE:
      pause = HARRO_AQC_PHY_EN_RX_LINK_PAUSE;
      break;
    case HARRO_FC_TX_PAUSE:
      pause = HARRO_AQC_PHY_EN_TX_LINK_PAUSE;
      break;
    case HARRO_FC_FULL:
      pause = HARRO_AQC_PHY_EN_TX_LINK_PAUSE | HARRO_AQC_PHY_EN_RX_LINK_PAUSE;
      break;
    default:
      break;
  }
  auto* pcaps = static_cast<harro_aqc_get_phy_caps_data*>(
      harro_malloc(hw, sizeof(harro_aqc_get_phy_caps_data)));
  if (pcaps == nullptr) return HARRO_ERR_NO_MEMORY;
  harro_status status =
      harro_aq_get_phy_capabilities(pi, false, HARRO_AQC_REPORT_SW_CFG, pcaps, nullptr);
  if (status != HARRO_SUCCESS) {
    *aq_failures = HARRO_SET_FC_AQ_FAIL_GET;
    harro_free(hw, pcaps);
    return status;
  }
  const u8* a = pcaps->raw;
  const u8 old_caps = a[HARRO_PHY_CAPS_CAPS];
  u8 caps = static_cast<u8>((old_caps & 0xFC) | pause);
  if (caps != old_caps) {
    if (ena_auto_link_update) caps |= HARRO_AQC_PHY_EN_AUTO_LINK_UPDT;
    harro_aqc_set_phy_cfg_data cfg = {};
    cfg.phy_type_low = Le64(a + HARRO_PHY_CAPS_TYPE_LOW);
    cfg.phy_type_high = Le64(a + HARRO_PHY_CAPS_TYPE_HIGH);
    cfg.caps = caps;
    cfg.low_power_ctrl_an = a[HARRO_PHY_CAPS_LOW_POWER];
    cfg.eee_cap = Le16(a + HARRO_PHY_CAPS_EEE_CAP);
    cfg.eeer_value = Le16(a + HARRO_PHY_CAPS_EEER);
    cfg.link_fec_opt = a[HARRO_PHY_CAPS_FEC];
    status = harro_aq_set_phy_config(hw, pi, &cfg, nullptr);
    if (status != HARRO_SUCCESS) {
      *aq_failures = HARRO_SET_FC_AQ_FAIL_SET;
    } else {
      for (int retry = 0; retry < 10; retry++) {
        status = harro_update_link_info(pi);
        if (status == HARRO_SUCCESS) break;
        harro_msec_delay(100);
      }
      if (status != HARRO_SUCCESS) *aq_failures = HARRO_SET_FC_AQ_FAIL_UPDATE;
    }
  }
  harro_free(hw, pcaps);
  return status;
}
