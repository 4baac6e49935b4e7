// Harro DCB and LLDP: the LLDP agent's commands, the LLDP frame and CEE
// summary conversions into the port's DCB records, the local configuration
// as TLVs, and the alignment of the scheduler's traffic-class nodes with the
// firmware's ETS view. LLDP frames are firmware answers: every read is
// bounded by the 1500-byte buffer and by the TLV's own length.
#include "harro_dcb.h"

#include <cstring>

#include "harro_switch.h"
#include "naldevids.h"

namespace {

constexpr u16 kOpGetMib = 0x0A00, kOpMibChangeEvents = 0x0A01, kOpAddTlv = 0x0A02,
              kOpUpdateTlv = 0x0A03, kOpDelTlv = 0x0A04, kOpStopLldp = 0x0A05,
              kOpStartLldp = 0x0A06, kOpGetCeeDcb = 0x0A07, kOpSetMib = 0x0A08,
              kOpLldp0A09 = 0x0A09;
constexpr u16 kOpDcb0301 = 0x0301, kOpDcb0302 = 0x0302, kOpDcb0303 = 0x0303, kOpDcb0306 = 0x0306;

// TLV byte offsets of the organisationally specific TLVs.
constexpr u32 kTlvOui = 2, kTlvSubtype = 5, kTlvFirst = 6;
constexpr u32 kEtsLen = 25;  // ETS configuration and recommendation
constexpr u32 kPfcLen = 6;
constexpr u32 kCeeFeatStart = 18;
// CEE feature sub-TLVs: flags at byte 4, data from byte 6.
constexpr u32 kCeeFeatFlags = 4, kCeeFeatData = 6;
constexpr u32 kCeePgDataLen = 13, kCeePfcDataLen = 2, kCeeAppEntry = 6;

u16 Be16(const u8* p) {
  return static_cast<u16>(p[0] << 8 | p[1]);
}

u32 Oui(const u8* tlv) {
  return static_cast<u32>(tlv[kTlvOui]) << 16 | static_cast<u32>(tlv[kTlvOui + 1]) << 8 |
         tlv[kTlvOui + 2];
}

u32 CeeOui() {
  const u8* o = nalids::harro::kCeeDcbxOui;
  return static_cast<u32>(o[0]) << 16 | static_cast<u32>(o[1]) << 8 | o[2];
}

// ETS fields from TLV byte 7: priorities (two per byte), bandwidths, TSAs.
void ParseEtsTable(const u8* tlv, struct harro_dcb_ets_cfg* ets) {
  for (u32 i = 0; i < 4; i++) {
    const u8 b = tlv[7 + i];
    ets->prio_table[2 * i] = (b >> 4) & 0x7;
    ets->prio_table[2 * i + 1] = b & 0x7;
  }
  for (u32 i = 0; i < HARRO_MAX_TRAFFIC_CLASS; i++) {
    ets->tcbwtable[i] = tlv[11 + i];
    ets->tsatable[i] = tlv[19 + i];
  }
}

// One IEEE TLV of len value bytes (the whole TLV is len + 2 bytes).
void ParseIeeeTlv(const u8* tlv, u32 len, struct harro_dcbx_cfg* cfg) {
  const u8 subtype = tlv[kTlvSubtype];
  switch (subtype) {
    case HARRO_IEEE_SUBTYPE_ETS_CFG:
      if (len < kEtsLen) return;
      cfg->etscfg.willing = (tlv[kTlvFirst] >> 7) & 1;
      cfg->etscfg.cbs = (tlv[kTlvFirst] >> 6) & 1;
      cfg->etscfg.maxtcs = tlv[kTlvFirst] & 0x7;
      ParseEtsTable(tlv, &cfg->etscfg);
      break;
    case HARRO_IEEE_SUBTYPE_ETS_REC:
      if (len < kEtsLen) return;
      ParseEtsTable(tlv, &cfg->etsrec);
      break;
    case HARRO_IEEE_SUBTYPE_PFC_CFG:
      if (len < kPfcLen) return;
      cfg->pfc.willing = (tlv[kTlvFirst] >> 7) & 1;
      cfg->pfc.mbc = (tlv[kTlvFirst] >> 6) & 1;
      cfg->pfc.pfccap = tlv[kTlvFirst] & 0xF;
      cfg->pfc.pfcena = tlv[kTlvFirst + 1];
      break;
    case HARRO_IEEE_SUBTYPE_APP_PRI: {
      // Entries of three bytes from byte 7, each wholly inside the TLV.
      u32 count = 0;
      const u32 end = len + 2;
      for (u32 at = kTlvFirst + 1;
           count < HARRO_DCBX_MAX_APPS && at + 3 <= end && (at - kTlvFirst) + 5 < len; at += 3) {
        cfg->app[count].priority = (tlv[at] >> 5) & 0x7;
        cfg->app[count].selector = tlv[at] & 0x7;
        cfg->app[count].prot_id = Be16(tlv + at + 1);
        count++;
      }
      cfg->numapps = count;
      break;
    }
    default:
      break;
  }
}

// The CEE DCBX TLV: up to three feature sub-TLVs from byte 18.
void ParseCeeTlv(const u8* tlv, u32 len, struct harro_dcbx_cfg* cfg) {
  if (tlv[kTlvSubtype] != HARRO_CEE_DCBX_TYPE || len <= kCeeFeatStart) return;
  const u32 end = len + 2;
  u32 at = kCeeFeatStart;
  for (u32 k = 0; k < HARRO_CEE_MAX_FEAT_TYPE && at + 2 <= end; k++) {
    const u16 hdr = Be16(tlv + at);
    const u8 type = static_cast<u8>(hdr >> 9);
    const u32 sublen = hdr & 0x1FF;
    if (type != HARRO_CEE_SUBTYPE_PG_CFG && type != HARRO_CEE_SUBTYPE_PFC_CFG &&
        type != HARRO_CEE_SUBTYPE_APP_PRI) {
      break;
    }
    // A sub-TLV that crosses its TLV is not read, and ends the walk.
    if (at + 2 + sublen > end) break;
    const u8* sub = tlv + at;
    const u32 data_len = sublen >= kCeeFeatData - 2 ? sublen - (kCeeFeatData - 2) : 0;
    const bool has_flags = sublen >= kCeeFeatFlags - 1;
    const u8* data = sub + kCeeFeatData;
    if (type == HARRO_CEE_SUBTYPE_PG_CFG && data_len >= kCeePgDataLen) {
      if (has_flags && ((sub[kCeeFeatFlags] >> 6) & 1)) cfg->etscfg.willing = 1;
      cfg->etscfg.cbs = 0;
      for (u32 i = 0; i < 4; i++) {
        cfg->etscfg.prio_table[2 * i] = (data[i] >> 4) & 0xF;
        cfg->etscfg.prio_table[2 * i + 1] = data[i] & 0xF;
      }
      for (u32 i = 0; i < HARRO_MAX_TRAFFIC_CLASS; i++) {
        cfg->etscfg.tcbwtable[i] = data[4 + i];
        cfg->etscfg.tsatable[i] = cfg->etscfg.prio_table[i] == HARRO_DCB_STRICT_PRIO_PG
                                      ? HARRO_IEEE_TSA_STRICT
                                      : HARRO_IEEE_TSA_ETS;
      }
      cfg->etscfg.maxtcs = data[12];
    } else if (type == HARRO_CEE_SUBTYPE_PFC_CFG && data_len >= kCeePfcDataLen) {
      if (has_flags && ((sub[kCeeFeatFlags] >> 6) & 1)) cfg->pfc.willing = 1;
      cfg->pfc.pfcena = data[0];
      cfg->pfc.pfccap = data[1];
    } else if (type == HARRO_CEE_SUBTYPE_APP_PRI) {
      u32 count = sublen / kCeeAppEntry;
      if (count > HARRO_DCBX_MAX_APPS) count = HARRO_DCBX_MAX_APPS;
      if (count * kCeeAppEntry > data_len) count = data_len / kCeeAppEntry;
      for (u32 i = 0; i < count; i++) {
        const u8* e = data + i * kCeeAppEntry;
        cfg->app[i].prot_id = Be16(e);
        const u8 sel = e[2] & 0x3;
        cfg->app[i].selector = sel == 0   ? HARRO_APP_SEL_ETHTYPE
                               : sel == 1 ? HARRO_APP_SEL_TCPIP
                                          : sel;
        u8 prio = 8;
        for (u8 bit = 0; bit < 8; bit++) {
          if ((e[5] >> bit) & 1) {
            prio = bit;
            break;
          }
        }
        cfg->app[i].priority = prio;
      }
      cfg->numapps = count;
    }
    at += 2 + sublen;
  }
}

// One application of the CEE summary, when its status says operational,
// synchronised and no error.
void AddCeeApp(struct harro_dcbx_cfg* cfg, u32 status, u32 shift, u8 selector, u16 prot_id,
               u8 priority) {
  const u32 bits = (status >> shift) & 0x7;
  if ((bits & HARRO_TLV_STATUS_OPER) == 0 || (bits & HARRO_TLV_STATUS_SYNC) == 0 ||
      (bits & HARRO_TLV_STATUS_ERR) != 0) {
    return;
  }
  struct harro_dcb_app_priority_table& app = cfg->app[cfg->numapps++];
  app.selector = selector;
  app.prot_id = prot_id;
  app.priority = priority;
}

// TLV header: type in bits 9-15, length in bits 0-8, big-endian.
void PutTlvHeader(u8* tlv, u8 type, u16 len) {
  const u16 hdr = static_cast<u16>(type << 9 | (len & 0x1FF));
  tlv[0] = static_cast<u8>(hdr >> 8);
  tlv[1] = static_cast<u8>(hdr);
}

void PutIeeeOui(u8* tlv, u8 subtype) {
  tlv[2] = static_cast<u8>(HARRO_IEEE_8021QAZ_OUI >> 16);
  tlv[3] = static_cast<u8>(HARRO_IEEE_8021QAZ_OUI >> 8);
  tlv[4] = static_cast<u8>(HARRO_IEEE_8021QAZ_OUI);
  tlv[5] = subtype;
}

void PutEtsTable(u8* tlv, const struct harro_dcb_ets_cfg* ets) {
  for (u32 i = 0; i < 4; i++) {
    tlv[7 + i] =
        static_cast<u8>((ets->prio_table[2 * i] & 0xF) << 4 | (ets->prio_table[2 * i + 1] & 0xF));
  }
  for (u32 i = 0; i < HARRO_MAX_TRAFFIC_CLASS; i++) {
    tlv[11 + i] = ets->tcbwtable[i];
    tlv[19 + i] = ets->tsatable[i];
  }
}

// One TLV of kind `kind` at tlv; its value length (0: none built).
u16 BuildTlv(u8 kind, u8* tlv, const struct harro_dcbx_cfg* cfg) {
  switch (kind) {
    case HARRO_TLV_ID_ETS_CFG:
      PutTlvHeader(tlv, HARRO_TLV_TYPE_ORG, kEtsLen);
      PutIeeeOui(tlv, HARRO_IEEE_SUBTYPE_ETS_CFG);
      tlv[6] = static_cast<u8>((cfg->etscfg.willing ? 0x80 : 0) | (cfg->etscfg.maxtcs & 0x7));
      PutEtsTable(tlv, &cfg->etscfg);
      return kEtsLen;
    case HARRO_TLV_ID_ETS_REC:
      PutTlvHeader(tlv, HARRO_TLV_TYPE_ORG, kEtsLen);
      PutIeeeOui(tlv, HARRO_IEEE_SUBTYPE_ETS_REC);
      tlv[6] = 0;
      PutEtsTable(tlv, &cfg->etsrec);
      return kEtsLen;
    case HARRO_TLV_ID_PFC_CFG:
      PutTlvHeader(tlv, HARRO_TLV_TYPE_ORG, kPfcLen);
      PutIeeeOui(tlv, HARRO_IEEE_SUBTYPE_PFC_CFG);
      tlv[6] = static_cast<u8>((cfg->pfc.willing ? 0x80 : 0) | (cfg->pfc.mbc ? 0x40 : 0) |
                               (cfg->pfc.pfccap & 0xF));
      tlv[7] = cfg->pfc.pfcena;
      return kPfcLen;
    case HARRO_TLV_ID_APP_PRI: {
      if (cfg->numapps == 0) return 0;
      const u32 n = cfg->numapps < HARRO_DCBX_MAX_APPS ? cfg->numapps : HARRO_DCBX_MAX_APPS;
      PutIeeeOui(tlv, HARRO_IEEE_SUBTYPE_APP_PRI);
      tlv[6] = 0;
      for (u32 i = 0; i < n; i++) {
        u8* e = tlv + 7 + 3 * i;
        e[0] = static_cast<u8>((cfg->app[i].priority & 0x7) << 5 | (cfg->app[i].selector & 0x7));
        e[1] = static_cast<u8>(cfg->app[i].prot_id >> 8);
        e[2] = static_cast<u8>(cfg->app[i].prot_id);
      }
      const u16 len = static_cast<u16>(3 * n + 5);
      PutTlvHeader(tlv, HARRO_TLV_TYPE_ORG, len);
      return len;
    }
    default:
      return 0;
  }
}

void SetPortDcbxStatus(struct harro_port_info* pi, u8 status) {
  pi->port_flags = static_cast<u8>((pi->port_flags & ~HARRO_PORT_FLAG_DCBX_STATUS_M) |
                                   (status & HARRO_PORT_FLAG_DCBX_STATUS_M));
}

void SetSwLldp(struct harro_port_info* pi, bool on) {
  if (on) {
    pi->port_flags |= HARRO_PORT_FLAG_SW_LLDP;
  } else {
    pi->port_flags = static_cast<u8>(pi->port_flags & ~HARRO_PORT_FLAG_SW_LLDP);
  }
}

}  // namespace

// ---- Commands ----

harro_status harro_aq_get_lldp_mib(struct harro_hw* hw, u8 bridge_type, u8 mib_type, void* buf,
                                   u16 buf_size, u16* local_len, u16* remote_len,
                                   struct harro_sq_cd* cd) {
  if (buf == nullptr || buf_size == 0) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpGetMib);
  harro_desc_put8(&desc, 16, static_cast<u8>((mib_type & 0x3) | ((bridge_type << 2) & 0x0C)));
  desc.datalen = buf_size;
  const harro_status status = harro_send_command(hw, &desc, buf, buf_size, cd);
  if (status == HARRO_SUCCESS) {
    if (local_len != nullptr) *local_len = harro_desc_get16(&desc, 18);
    if (remote_len != nullptr) *remote_len = harro_desc_get16(&desc, 20);
  }
  return status;
}

harro_status harro_aq_lldp_0a01(struct harro_hw* hw, bool ena_update, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpMibChangeEvents);
  if (!ena_update) harro_desc_put8(&desc, 16, 0x01);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_lldp_tlv_0a02_0a04(struct harro_hw* hw, u8 bridge_type, bool add, void* buf,
                                         u16 buf_size, u16 tlv_len, u16* mib_len,
                                         struct harro_sq_cd* cd) {
  if (tlv_len == 0) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, add ? kOpAddTlv : kOpDelTlv);
  desc.flags |= HARRO_AQ_FLAG_RD;
  harro_desc_put8(&desc, 16, static_cast<u8>((bridge_type << 2) & 0x0C));
  harro_desc_put16(&desc, 18, tlv_len);
  const harro_status status = harro_send_command(hw, &desc, buf, buf_size, cd);
  if (status == HARRO_SUCCESS && mib_len != nullptr) *mib_len = desc.datalen;
  return status;
}

harro_status harro_aq_lldp_tlv_0a03(struct harro_hw* hw, u8 bridge_type, void* buf, u16 buf_size,
                                    u16 old_len, u16 new_len, u16 offset, u16* mib_len,
                                    struct harro_sq_cd* cd) {
  if (offset == 0 || old_len == 0 || new_len == 0) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpUpdateTlv);
  desc.flags |= HARRO_AQ_FLAG_RD;
  harro_desc_put8(&desc, 16, static_cast<u8>((bridge_type << 2) & 0x0C));
  harro_desc_put16(&desc, 18, old_len);
  harro_desc_put16(&desc, 20, offset);
  harro_desc_put16(&desc, 22, new_len);
  const harro_status status = harro_send_command(hw, &desc, buf, buf_size, cd);
  if (status == HARRO_SUCCESS && mib_len != nullptr) *mib_len = desc.datalen;
  return status;
}

harro_status harro_aq_stop_lldp(struct harro_hw* hw, bool shutdown_lldp_agent, bool persist,
                                struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpStopLldp);
  harro_desc_put8(&desc, 16,
                  static_cast<u8>((shutdown_lldp_agent ? 0x01 : 0) | (persist ? 0x02 : 0)));
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_lldp_0a06(struct harro_hw* hw, bool persist, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpStartLldp);
  harro_desc_put8(&desc, 16, static_cast<u8>(0x01 | (persist ? 0x02 : 0)));
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_get_cee_dcb_cfg(struct harro_hw* hw, u8* buf, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpGetCeeDcb);
  return harro_send_command(hw, &desc, buf, HARRO_CEE_CFG_SIZE, cd);
}

harro_status harro_aq_set_lldp_mib(struct harro_hw* hw, u8 mib_type, void* buf, u16 buf_size,
                                   struct harro_sq_cd* cd) {
  if (buf == nullptr || buf_size == 0) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpSetMib);
  desc.flags |= HARRO_AQ_FLAG_RD;
  desc.datalen = buf_size;
  harro_desc_put8(&desc, 16, mib_type);
  harro_desc_put16(&desc, 18, buf_size);
  return harro_send_command(hw, &desc, buf, buf_size, cd);
}

harro_status harro_aq_lldp_0a09(struct harro_hw* hw, bool ask, u8* answer, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpLldp0A09);
  if (ask) harro_desc_put8(&desc, 16, 1);
  const harro_status status = harro_send_command(hw, &desc, nullptr, 0, cd);
  if (answer != nullptr) *answer = harro_desc_get8(&desc, 16) == 1 ? 1 : 0;
  return status;
}

harro_status harro_aq_dcb_0301(struct harro_hw* hw, u8 value, bool flag, u8* answer,
                               struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpDcb0301);
  harro_desc_put8(&desc, 16, value);
  if (flag) harro_desc_put8(&desc, 17, 0x80);
  const harro_status status = harro_send_command(hw, &desc, nullptr, 0, cd);
  if (status == HARRO_SUCCESS && answer != nullptr) *answer = harro_desc_get8(&desc, 16);
  return status;
}

harro_status harro_aq_dcb_0302(struct harro_hw* hw, u8* answer, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpDcb0302);
  const harro_status status = harro_send_command(hw, &desc, nullptr, 0, cd);
  if (status == HARRO_SUCCESS && answer != nullptr) *answer = harro_desc_get8(&desc, 16);
  return status;
}

harro_status harro_aq_dcb_0303(struct harro_hw* hw, u8 value, u8* answer, struct harro_sq_cd* cd) {
  if (value > 2) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpDcb0303);
  harro_desc_put8(&desc, 16, value);
  const harro_status status = harro_send_command(hw, &desc, nullptr, 0, cd);
  if (status == HARRO_SUCCESS && answer != nullptr) *answer = harro_desc_get8(&desc, 16);
  return status;
}

harro_status harro_aq_dcb_0306(struct harro_hw* hw, bool flag, struct harro_sq_cd* cd) {
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpDcb0306);
  harro_desc_put8(&desc, 17, 1);
  if (flag) harro_desc_put8(&desc, 16, 1);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_query_port_ets(struct harro_port_info* pi, void* buf, u16 buf_size,
                                     struct harro_sq_cd* cd) {
  if (pi == nullptr || pi->root == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_query_port_ets);
  harro_desc_put32(&desc, 16, pi->root->info.node_teid);
  return harro_send_command(pi->hw, &desc, buf, buf_size, cd);
}

// ---- Configuration ----

u8 harro_get_dcbx_status(struct harro_hw* hw) {
  return static_cast<u8>(harro_rd32(hw, HARRO_DCBX_STATUS_REG) & 0x7);
}

harro_status harro_lldp_to_dcb_cfg(const u8* lldpmib, struct harro_dcbx_cfg* dcbcfg) {
  if (lldpmib == nullptr || dcbcfg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  u32 at = HARRO_LLDP_HDR_SIZE;
  u32 offset = 0;  // running length of the TLVs, headers included
  while (at + 2 <= HARRO_LLDPDU_SIZE) {
    const u8* tlv = lldpmib + at;
    const u16 hdr = Be16(tlv);
    const u32 len = hdr & 0x1FF;
    offset += len + 2;
    if (hdr <= 0x1FF || offset > HARRO_LLDPDU_SIZE) break;  // the end TLV, or past 1500
    // A TLV that crosses the end of the buffer is not read.
    if (at + 2 + len > HARRO_LLDPDU_SIZE) break;
    if ((hdr >> 9) == HARRO_TLV_TYPE_ORG && len >= 4) {
      const u32 oui = Oui(tlv);
      if (oui == HARRO_IEEE_8021QAZ_OUI) {
        ParseIeeeTlv(tlv, len, dcbcfg);
      } else if (oui == CeeOui()) {
        ParseCeeTlv(tlv, len, dcbcfg);
      }
    }
    at += 2 + len;
  }
  return HARRO_SUCCESS;
}

void harro_cee_to_dcb_cfg(const u8* cee, struct harro_dcbx_cfg* cfg) {
  cfg->etscfg.maxtcs = cee[0];
  for (u32 i = 0; i < 4; i++) {
    cfg->etscfg.prio_table[2 * i] = cee[1 + i] & 0xF;
    cfg->etscfg.prio_table[2 * i + 1] = (cee[1 + i] >> 4) & 0xF;
  }
  for (u32 i = 0; i < HARRO_MAX_TRAFFIC_CLASS; i++) {
    cfg->etscfg.tcbwtable[i] = cee[5 + i];
    if (cfg->etscfg.prio_table[i] == HARRO_DCB_STRICT_PRIO_PG) {
      cfg->etscfg.prio_table[i] = static_cast<u8>(cfg->etscfg.maxtcs - 1);
      cfg->etscfg.tsatable[i] = HARRO_IEEE_TSA_STRICT;
    } else {
      cfg->etscfg.tsatable[i] = HARRO_IEEE_TSA_ETS;
    }
  }
  cfg->pfc.pfcena = cee[13];
  cfg->pfc.pfccap = HARRO_MAX_TRAFFIC_CLASS;
  const u16 app_prio = static_cast<u16>(cee[14] | cee[15] << 8);
  const u32 status = static_cast<u32>(cee[16]) | static_cast<u32>(cee[17]) << 8 |
                     static_cast<u32>(cee[18]) << 16 | static_cast<u32>(cee[19]) << 24;
  cfg->numapps = 0;
  AddCeeApp(cfg, status, HARRO_AQC_CEE_FCOE_STATUS_S, HARRO_APP_SEL_ETHTYPE, HARRO_APP_PROT_ID_FCOE,
            static_cast<u8>(app_prio & 0x7));
  AddCeeApp(cfg, status, HARRO_AQC_CEE_ISCSI_STATUS_S, HARRO_APP_SEL_TCPIP, HARRO_APP_PROT_ID_ISCSI,
            static_cast<u8>((app_prio >> 3) & 0x7));
  AddCeeApp(cfg, status, HARRO_AQC_CEE_FIP_STATUS_S, HARRO_APP_SEL_ETHTYPE, HARRO_APP_PROT_ID_FIP,
            static_cast<u8>((app_prio >> 8) & 0x7));
  cfg->tlv_status = status;
}

harro_status harro_aq_get_dcb_cfg(struct harro_hw* hw, u8 mib_type, u8 bridge_type,
                                  struct harro_dcbx_cfg* dcbcfg) {
  if (dcbcfg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  u8* lldpmib = static_cast<u8*>(harro_malloc(hw, HARRO_LLDPDU_SIZE));
  if (lldpmib == nullptr) return HARRO_ERR_NO_MEMORY;
  harro_status status = harro_aq_get_lldp_mib(hw, bridge_type, mib_type, lldpmib, HARRO_LLDPDU_SIZE,
                                              nullptr, nullptr, nullptr);
  if (status == HARRO_SUCCESS) status = harro_lldp_to_dcb_cfg(lldpmib, dcbcfg);
  harro_free(hw, lldpmib);
  return status;
}

harro_status harro_get_ieee_or_cee_dcb_cfg(struct harro_port_info* pi, u8 dcbx_mode) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  struct harro_dcbx_cfg* dcbx_cfg = nullptr;
  if (dcbx_mode == HARRO_DCBX_MODE_IEEE) dcbx_cfg = &pi->local_dcbx_cfg;
  if (dcbx_mode == HARRO_DCBX_MODE_CEE) dcbx_cfg = &pi->desired_dcbx_cfg;
  if (dcbx_cfg != nullptr) {
    const harro_status status = harro_aq_get_dcb_cfg(
        hw, HARRO_AQ_LLDP_MIB_LOCAL, HARRO_AQ_LLDP_BRID_TYPE_NEAREST_BRID, dcbx_cfg);
    if (status != HARRO_SUCCESS) return status;
  }
  const harro_status status = harro_aq_get_dcb_cfg(
      hw, HARRO_AQ_LLDP_MIB_REMOTE, HARRO_AQ_LLDP_BRID_TYPE_NEAREST_BRID, &pi->remote_dcbx_cfg);
  // A remote MIB that does not exist is not an error.
  if (status != HARRO_SUCCESS && hw->adminq.sq_last_status == HARRO_AQ_RC_ENOENT) {
    return HARRO_SUCCESS;
  }
  return status;
}

harro_status harro_get_dcb_cfg(struct harro_port_info* pi) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  u8 cee_cfg[HARRO_CEE_CFG_SIZE] = {};
  const harro_status status = harro_aq_get_cee_dcb_cfg(hw, cee_cfg, nullptr);
  if (status == HARRO_SUCCESS) {
    pi->local_dcbx_cfg.dcbx_mode = HARRO_DCBX_MODE_CEE;
    harro_cee_to_dcb_cfg(cee_cfg, &pi->local_dcbx_cfg);
    return harro_get_ieee_or_cee_dcb_cfg(pi, HARRO_DCBX_MODE_CEE);
  }
  if (hw->adminq.sq_last_status == HARRO_AQ_RC_ENOENT) {
    // No CEE summary: the firmware negotiates IEEE DCBX.
    pi->local_dcbx_cfg.dcbx_mode = HARRO_DCBX_MODE_IEEE;
    return harro_get_ieee_or_cee_dcb_cfg(pi, HARRO_DCBX_MODE_IEEE);
  }
  return status;
}

harro_status harro_init_dcb(struct harro_hw* hw, bool enable_mib_change) {
  if (!hw->func_caps.common_cap.dcb) return HARRO_ERR_NOT_SUPPORTED;
  struct harro_port_info* pi = hw->port_info;
  if (pi == nullptr) return HARRO_ERR_NOT_READY;
  SetSwLldp(pi, true);
  const u8 dcbx_status = harro_get_dcbx_status(hw);
  SetPortDcbxStatus(pi, dcbx_status);
  if (dcbx_status == HARRO_DCBX_STATUS_DONE || dcbx_status == HARRO_DCBX_STATUS_IN_PROGRESS ||
      dcbx_status == HARRO_DCBX_STATUS_NOT_STARTED) {
    const harro_status status = harro_get_dcb_cfg(pi);
    if (status != HARRO_SUCCESS) return status;
    SetSwLldp(pi, false);
  } else if (dcbx_status == HARRO_DCBX_STATUS_DIS) {
    return HARRO_ERR_NOT_READY;
  } else if (!enable_mib_change) {
    return HARRO_SUCCESS;
  }
  if (!enable_mib_change) return HARRO_SUCCESS;
  const harro_status status = harro_aq_lldp_0a01(hw, true, nullptr);
  if (status != HARRO_SUCCESS) SetSwLldp(pi, true);
  return status;
}

harro_status harro_cfg_lldp_change_events(struct harro_hw* hw, bool ena_mib) {
  if (!hw->func_caps.common_cap.dcb) return HARRO_ERR_NOT_SUPPORTED;
  struct harro_port_info* pi = hw->port_info;
  if (pi == nullptr) return HARRO_ERR_NOT_READY;
  const u8 dcbx_status = harro_get_dcbx_status(hw);
  SetPortDcbxStatus(pi, dcbx_status);
  if (dcbx_status == HARRO_DCBX_STATUS_DIS) return HARRO_ERR_NOT_READY;
  const harro_status status = harro_aq_lldp_0a01(hw, ena_mib, nullptr);
  if (status == HARRO_SUCCESS) SetSwLldp(pi, !ena_mib);
  return status;
}

void harro_dcb_cfg_to_lldp(u8* lldpmib, u16* miblen, const struct harro_dcbx_cfg* dcbcfg) {
  u32 offset = 0;
  u8* tlv = lldpmib;
  for (u8 kind = HARRO_TLV_ID_ETS_CFG; kind <= HARRO_TLV_ID_APP_PRI; kind++) {
    const u16 len = BuildTlv(kind, tlv, dcbcfg);
    if (len != 0) {
      offset += len + 2u;
      tlv += len + 2u;
    }
    if (offset > HARRO_LLDPDU_SIZE) break;
  }
  *miblen = static_cast<u16>(offset);
}

harro_status harro_set_dcb_cfg(struct harro_port_info* pi) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_hw* hw = pi->hw;
  u8* lldpmib = static_cast<u8*>(harro_malloc(hw, HARRO_LLDPDU_SIZE));
  if (lldpmib == nullptr) return HARRO_ERR_NO_MEMORY;
  const u8 mib_type = pi->local_dcbx_cfg.app_mode == HARRO_DCBX_APPS_NON_WILLING ? 0x2 : 0x0;
  u16 miblen = 0;
  harro_dcb_cfg_to_lldp(lldpmib, &miblen, &pi->local_dcbx_cfg);
  const harro_status status = harro_aq_set_lldp_mib(hw, mib_type, lldpmib, miblen, nullptr);
  harro_free(hw, lldpmib);
  return status;
}

harro_status harro_update_port_tc_tree_cfg(struct harro_port_info* pi, const u8* buf,
                                           u16 buf_size) {
  if (pi == nullptr || buf == nullptr || buf_size < HARRO_PORT_ETS_SIZE || pi->root == nullptr) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  u32 teids[HARRO_MAX_TRAFFIC_CLASS];
  for (u32 i = 0; i < HARRO_MAX_TRAFFIC_CLASS; i++) {
    const u8* p = buf + HARRO_PORT_ETS_TC_TEID + 4 * i;
    teids[i] = static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
               static_cast<u32>(p[3]) << 24;
  }
  struct harro_sched_node* root = pi->root;
  // Root children the firmware no longer names are not in use.
  for (u32 j = 0; j < root->num_children; j++) {
    bool named = false;
    for (u32 i = 0; i < HARRO_MAX_TRAFFIC_CLASS; i++) {
      if (root->children[j]->info.node_teid == teids[i]) named = true;
    }
    if (!named) root->children[j]->in_use = 0;
  }
  for (u8 i = 0; i < HARRO_MAX_TRAFFIC_CLASS; i++) {
    if (teids[i] == HARRO_SCHED_INVAL_TEID) continue;
    struct harro_sched_node* tc_node = nullptr;
    for (u32 j = 0; j < root->num_children; j++) {
      if (root->children[j]->info.node_teid == teids[i]) {
        tc_node = root->children[j];
        break;
      }
    }
    if (tc_node != nullptr) {
      tc_node->tc_num = i;
      tc_node->in_use = 1;
      continue;
    }
    struct harro_sched_elem elem = {};
    harro_status status = harro_query_sched_node(pi->hw, teids[i], &elem);
    if (status == HARRO_SUCCESS) status = harro_sched_add_node(pi, 1, &elem);
    if (status != HARRO_SUCCESS) return status;
    tc_node = harro_sched_find_node_by_teid(root, teids[i]);
    if (tc_node != nullptr) tc_node->tc_num = i;
  }
  return HARRO_SUCCESS;
}

harro_status harro_query_port_ets(struct harro_port_info* pi, void* buf, u16 buf_size,
                                  struct harro_sq_cd* cd) {
  if (pi == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&pi->sched_lock);
  harro_status status = harro_aq_query_port_ets(pi, buf, buf_size, cd);
  if (status == HARRO_SUCCESS) {
    status = harro_update_port_tc_tree_cfg(pi, static_cast<const u8*>(buf), buf_size);
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}
