// Harro data-centre bridging: the firmware LLDP agent's commands, the
// conversion of LLDP frames (IEEE ETS, PFC and application TLVs, the CEE
// DCBX TLV) and of the firmware's CEE summary into a port's DCB
// configuration records, the local configuration written back as TLVs, and
// the scheduler's traffic-class nodes aligned with the firmware's ETS view.
#pragma once

#include "harro_common.h"

// ---- LLDP frames ----

inline constexpr u16 HARRO_LLDPDU_SIZE = 1500;
inline constexpr u16 HARRO_LLDP_HDR_SIZE = 14;  // the Ethernet header before the TLVs
inline constexpr u8 HARRO_TLV_TYPE_END = 0;
inline constexpr u8 HARRO_TLV_TYPE_ORG = 127;
inline constexpr u32 HARRO_IEEE_8021QAZ_OUI = 0x0080C2;
inline constexpr u8 HARRO_IEEE_SUBTYPE_ETS_CFG = 9;
inline constexpr u8 HARRO_IEEE_SUBTYPE_ETS_REC = 10;
inline constexpr u8 HARRO_IEEE_SUBTYPE_PFC_CFG = 11;
inline constexpr u8 HARRO_IEEE_SUBTYPE_APP_PRI = 12;
inline constexpr u8 HARRO_CEE_DCBX_TYPE = 2;
inline constexpr u8 HARRO_CEE_SUBTYPE_PG_CFG = 2;
inline constexpr u8 HARRO_CEE_SUBTYPE_PFC_CFG = 3;
inline constexpr u8 HARRO_CEE_SUBTYPE_APP_PRI = 4;
inline constexpr u8 HARRO_CEE_MAX_FEAT_TYPE = 3;
inline constexpr u8 HARRO_DCB_STRICT_PRIO_PG = 15;  // a CEE priority group of strict priority
inline constexpr u8 HARRO_IEEE_TSA_STRICT = 0;
inline constexpr u8 HARRO_IEEE_TSA_ETS = 2;

// The kinds of TLV built, in their order.
inline constexpr u8 HARRO_TLV_ID_ETS_CFG = 3;
inline constexpr u8 HARRO_TLV_ID_ETS_REC = 4;
inline constexpr u8 HARRO_TLV_ID_PFC_CFG = 5;
inline constexpr u8 HARRO_TLV_ID_APP_PRI = 6;

// MIB and bridge types of 0x0A00.
inline constexpr u8 HARRO_AQ_LLDP_MIB_LOCAL = 0;
inline constexpr u8 HARRO_AQ_LLDP_MIB_REMOTE = 1;
inline constexpr u8 HARRO_AQ_LLDP_BRID_TYPE_NEAREST_BRID = 0;

// DCBX modes and statuses.
inline constexpr u8 HARRO_DCBX_MODE_CEE = 1;
inline constexpr u8 HARRO_DCBX_MODE_IEEE = 2;
inline constexpr u8 HARRO_DCBX_APPS_NON_WILLING = 1;
inline constexpr u8 HARRO_DCBX_STATUS_NOT_STARTED = 0;
inline constexpr u8 HARRO_DCBX_STATUS_IN_PROGRESS = 1;
inline constexpr u8 HARRO_DCBX_STATUS_DONE = 2;
inline constexpr u8 HARRO_DCBX_STATUS_DIS = 7;
inline constexpr u32 HARRO_DCBX_STATUS_REG = 0x83020;

// The port record's flag byte: bits 0-2 DCBX status, bit 3 software LLDP.
inline constexpr u8 HARRO_PORT_FLAG_DCBX_STATUS_M = 0x07;
inline constexpr u8 HARRO_PORT_FLAG_SW_LLDP = 0x08;

// Selectors of the application table.
inline constexpr u8 HARRO_APP_SEL_ETHTYPE = 1;
inline constexpr u8 HARRO_APP_SEL_TCPIP = 2;
inline constexpr u16 HARRO_APP_PROT_ID_FCOE = 0x8906;
inline constexpr u16 HARRO_APP_PROT_ID_ISCSI = 3260;
inline constexpr u16 HARRO_APP_PROT_ID_FIP = 0x8914;

// The CEE summary of 0x0A07 (32 bytes) and its status bits.
inline constexpr u16 HARRO_CEE_CFG_SIZE = 32;
inline constexpr u32 HARRO_AQC_CEE_FCOE_STATUS_S = 8;
inline constexpr u32 HARRO_AQC_CEE_ISCSI_STATUS_S = 11;
inline constexpr u32 HARRO_AQC_CEE_FIP_STATUS_S = 16;
inline constexpr u32 HARRO_TLV_STATUS_OPER = 0x1;
inline constexpr u32 HARRO_TLV_STATUS_SYNC = 0x2;
inline constexpr u32 HARRO_TLV_STATUS_ERR = 0x4;

// The port-ETS answer of 0x040E: the traffic-class node TEIDs at 32-63.
inline constexpr u16 HARRO_PORT_ETS_SIZE = 64;
inline constexpr u16 HARRO_PORT_ETS_TC_TEID = 32;

// ---- Commands ----

harro_status harro_aq_get_lldp_mib(struct harro_hw* hw, u8 bridge_type, u8 mib_type, void* buf,
                                   u16 buf_size, u16* local_len, u16* remote_len,
                                   struct harro_sq_cd* cd);
harro_status harro_aq_lldp_0a01(struct harro_hw* hw, bool ena_update, struct harro_sq_cd* cd);
harro_status harro_aq_lldp_tlv_0a02_0a04(struct harro_hw* hw, u8 bridge_type, bool add, void* buf,
                                         u16 buf_size, u16 tlv_len, u16* mib_len,
                                         struct harro_sq_cd* cd);
harro_status harro_aq_lldp_tlv_0a03(struct harro_hw* hw, u8 bridge_type, void* buf, u16 buf_size,
                                    u16 old_len, u16 new_len, u16 offset, u16* mib_len,
                                    struct harro_sq_cd* cd);
harro_status harro_aq_stop_lldp(struct harro_hw* hw, bool shutdown_lldp_agent, bool persist,
                                struct harro_sq_cd* cd);
harro_status harro_aq_lldp_0a06(struct harro_hw* hw, bool persist, struct harro_sq_cd* cd);
harro_status harro_aq_get_cee_dcb_cfg(struct harro_hw* hw, u8* buf, struct harro_sq_cd* cd);
harro_status harro_aq_set_lldp_mib(struct harro_hw* hw, u8 mib_type, void* buf, u16 buf_size,
                                   struct harro_sq_cd* cd);
harro_status harro_aq_lldp_0a09(struct harro_hw* hw, bool ask, u8* answer, struct harro_sq_cd* cd);
harro_status harro_aq_dcb_0301(struct harro_hw* hw, u8 value, bool flag, u8* answer,
                               struct harro_sq_cd* cd);
harro_status harro_aq_dcb_0302(struct harro_hw* hw, u8* answer, struct harro_sq_cd* cd);
harro_status harro_aq_dcb_0303(struct harro_hw* hw, u8 value, u8* answer, struct harro_sq_cd* cd);
harro_status harro_aq_dcb_0306(struct harro_hw* hw, bool flag, struct harro_sq_cd* cd);
harro_status harro_aq_query_port_ets(struct harro_port_info* pi, void* buf, u16 buf_size,
                                     struct harro_sq_cd* cd);

// ---- Configuration ----

u8 harro_get_dcbx_status(struct harro_hw* hw);
// An LLDP frame of HARRO_LLDPDU_SIZE bytes into the record: every read
// stays inside the buffer and inside its TLV.
harro_status harro_lldp_to_dcb_cfg(const u8* lldpmib, struct harro_dcbx_cfg* dcbcfg);
// The 32-byte CEE summary into the record.
void harro_cee_to_dcb_cfg(const u8* cee_cfg, struct harro_dcbx_cfg* dcbcfg);
harro_status harro_aq_get_dcb_cfg(struct harro_hw* hw, u8 mib_type, u8 bridge_type,
                                  struct harro_dcbx_cfg* dcbcfg);
harro_status harro_get_ieee_or_cee_dcb_cfg(struct harro_port_info* pi, u8 dcbx_mode);
harro_status harro_get_dcb_cfg(struct harro_port_info* pi);
harro_status harro_init_dcb(struct harro_hw* hw, bool enable_mib_change);
harro_status harro_cfg_lldp_change_events(struct harro_hw* hw, bool ena_mib);
harro_status harro_set_dcb_cfg(struct harro_port_info* pi);
// The record's TLVs into a buffer of HARRO_LLDPDU_SIZE bytes; *miblen the
// bytes used.
void harro_dcb_cfg_to_lldp(u8* lldpmib, u16* miblen, const struct harro_dcbx_cfg* dcbcfg);
harro_status harro_query_port_ets(struct harro_port_info* pi, void* buf, u16 buf_size,
                                  struct harro_sq_cd* cd);
// The port's traffic-class nodes after the firmware's ETS answer (at least
// HARRO_PORT_ETS_SIZE bytes).
harro_status harro_update_port_tc_tree_cfg(struct harro_port_info* pi, const u8* buf, u16 buf_size);
