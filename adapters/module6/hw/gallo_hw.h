// The Gallo family's hardware code: the per-adapter hardware record with its
// operation tables (filled for a physical or a virtual function), the status
// values, the queue and statistics records, the TLV message and mailbox
// records and every routine the adapter module and the tests reach. The
// adapter module owns the record and passes it to every routine; register
// numbers are 32-bit register indices (byte offset four times the index).
#pragma once

#include <cstddef>

#include "naladapter.h"
#include "nalapi.h"
#include "naltypes.h"

struct gallo_hw;
struct gallo_mbx_info;
struct gallo_vf_info;

// ---- Status values (0 success, small negative codes) ----

typedef s32 gallo_status;

inline constexpr gallo_status GALLO_SUCCESS = 0;
inline constexpr gallo_status GALLO_ERR_NO_MAC_TYPE = -1;
inline constexpr gallo_status GALLO_ERR_PARAM = -2;
inline constexpr gallo_status GALLO_ERR_NO_RESOURCES = -3;
inline constexpr gallo_status GALLO_ERR_REQUESTS_PENDING = -4;
inline constexpr gallo_status GALLO_ERR_RESET_REQUESTED = -5;
inline constexpr gallo_status GALLO_ERR_DMA_PENDING = -6;
inline constexpr gallo_status GALLO_ERR_RESET_FAILED = -7;
inline constexpr gallo_status GALLO_ERR_INVALID_MAC_ADDR = -8;
inline constexpr gallo_status GALLO_ERR_INVALID_VALUE = -9;
inline constexpr gallo_status GALLO_NOT_IMPLEMENTED = 0x7FFFFFFF;

// Mailbox status values.
inline constexpr gallo_status GALLO_MBX_ERR_CRC = -497;
inline constexpr gallo_status GALLO_MBX_ERR_RSVD0 = -498;
inline constexpr gallo_status GALLO_MBX_ERR_BUSY = -500;
inline constexpr gallo_status GALLO_MBX_ERR_SIZE = -501;
inline constexpr gallo_status GALLO_MBX_ERR_TYPE = -503;
inline constexpr gallo_status GALLO_MBX_ERR_SM_VERSION = -504;
inline constexpr gallo_status GALLO_MBX_ERR_TAIL = -506;
inline constexpr gallo_status GALLO_MBX_ERR_HEAD = -507;
inline constexpr gallo_status GALLO_MBX_ERR_NO_SPACE = -509;
inline constexpr gallo_status GALLO_MBX_ERR_NO_MBX = -511;

// ---- MAC types ----

enum gallo_mac_type : u32 {
  gallo_mac_unknown = 0,
  gallo_mac_pf = 1,
  gallo_mac_vf = 2,
};

// ---- Registers (32-bit indices) ----

namespace gallo_reg {
inline constexpr u32 kCtrl = 0x0;
inline constexpr u32 kResetPattern = 0x7;
inline constexpr u32 kMacLow = 0x28;
inline constexpr u32 kMacHigh = 0x29;
inline constexpr u32 kDglortMap = 0x30;
inline constexpr u32 kDglortDec = 0x38;
inline constexpr u32 kTcRate = 0x2000;
inline constexpr u32 kTcCredit = 0x2040;
inline constexpr u32 kTcMaxRate = 0x2080;
inline constexpr u32 kRssCtrl = 0x2100;
inline constexpr u32 kDmaCtrl = 0x20C3;
inline constexpr u32 kDmaCtrl2 = 0x20C4;
inline constexpr u32 kDmaSet5 = 0x20C5;
inline constexpr u32 kDmaSet6 = 0x20C6;
inline constexpr u32 kTxQMap = 0x2800;
inline constexpr u32 kRxQMap = 0x3000;
inline constexpr u32 kGlobalStats = 0x3800;
inline constexpr u32 kDmaMaskHigh = 0x381C;
inline constexpr u32 kRxBase = 0x4000;
inline constexpr u32 kTxBase = 0x8000;
inline constexpr u32 kQueueStride = 0x40;
inline constexpr u32 kVectorWord = 0x11003;
inline constexpr u32 kItr2Ctrl = 0x12000;
inline constexpr u32 kItr2 = 0x12800;
inline constexpr u32 kItr2End = 0x12A00;
inline constexpr u32 kResetDone = 0x13000;
inline constexpr u32 kVlanTable = 0x14000;
inline constexpr u32 kMbxMem = 0x18000;
inline constexpr u32 kSmMbxMem = 0x18600;
inline constexpr u32 kSmMbxPeer = 0x18400;
inline constexpr u32 kMbxCtrl = 0x18800;
inline constexpr u32 kSmMbxCtrl = 0x18842;
inline constexpr u32 kMbxEvents = 0x18846;
inline constexpr u32 kPlatform = 0x1886A;
// The VF's view.
inline constexpr u32 kVfCtrl = 0x0;
inline constexpr u32 kVfMbxCtrl = 0x10;
inline constexpr u32 kVfMbxPeer = 0x20;
inline constexpr u32 kVfMbxMem = 0x28;

// Per-queue registers: transmit block at 0x8000 + 0x40 q, receive at
// 0x4000 + 0x40 q.
constexpr u32 Tx(u32 q, u32 r) { return kTxBase + kQueueStride * q + r; }
constexpr u32 Rx(u32 q, u32 r) { return kRxBase + kQueueStride * q + r; }
inline constexpr u32 kTdbal = 0x0, kTdbah = 0x1, kTdlen = 0x2, kTxSet = 0x3, kTxdctl = 0x6,
                     kTxqctl = 0x7, kTxPkts = 0x9, kTxBytes = 0xA, kTxDesc = 0xC, kTxSglort = 0xD;
inline constexpr u32 kRdbal = 0x0, kRdbah = 0x1, kRxSet = 0x3, kRxqctl = 0x6, kRxVfSet = 0x7,
                     kRxPkts = 0xA, kRxDrops = 0xB, kRxBytes = 0xC, kRxSglort = 0xE;
inline constexpr u32 kTxdctlEnable = 0x4000;
inline constexpr u32 kRxqctlEnable = 0x1;
}  // namespace gallo_reg

// ---- Records ----

struct gallo_bus_info {
  u32 speed;    // 2500, 5000, 8000 or 0
  u32 width;    // 1, 2, 4, 8 or 0
  u32 payload;  // 1 = 128, 2 = 256, 3 = 512 bytes, 0
};

struct gallo_hw_stat {
  u64 count;
  u32 base_l;
  u32 base_h;  // 48-bit counters: high base; 32-bit ones: recorded owner ID (bit 31 = recorded)
};

struct gallo_hw_stats_q {
  gallo_hw_stat tx_bytes;
  gallo_hw_stat tx_packets;
  gallo_hw_stat rx_bytes;
  gallo_hw_stat rx_packets;
  gallo_hw_stat rx_drops;
};

inline constexpr u32 GALLO_MAX_QUEUES = 256;

struct gallo_hw_stats {
  gallo_hw_stat global[8];
  gallo_hw_stats_q q[GALLO_MAX_QUEUES];
};

struct gallo_dglort_cfg {
  u16 glort;
  u16 queue_b;
  u8 vsi_b;
  u8 idx;
  u8 rss_l;
  u8 pc_l;
  u8 vsi_l;
  u8 queue_l;
  u8 shared_l;
  u8 inner_rss;
};

struct gallo_fault {
  u64 address;
  u32 specinfo;
  u8 type;
  u8 func;
};

struct gallo_sm_error_entry {
  u32 a;
  u32 b;
};

struct gallo_sm_error {
  s32 status;
  gallo_sm_error_entry entry[3];
};

// ---- TLV messages ----

// One attribute description of an attribute table; tables end with the ID
// 0xFFFFFFFF.
struct gallo_tlv_attr {
  u32 id;
  u32 type;
  u16 len;
  u8 pad[2];
};

inline constexpr u32 GALLO_TLV_NULL_STRING = 0;
inline constexpr u32 GALLO_TLV_MAC_ADDR = 1;
inline constexpr u32 GALLO_TLV_BOOL = 2;
inline constexpr u32 GALLO_TLV_UNSIGNED = 3;
inline constexpr u32 GALLO_TLV_SIGNED = 4;
inline constexpr u32 GALLO_TLV_LE_STRUCT = 5;
inline constexpr u32 GALLO_TLV_NESTED = 6;
inline constexpr u32 GALLO_TLV_MAX_ID = 32;
inline constexpr u32 GALLO_TLV_TABLE_END = 0xFFFFFFFF;

typedef gallo_status (*gallo_msg_handler_fn)(gallo_hw* hw, u32** results, gallo_mbx_info* mbx);

struct gallo_msg_data {
  u32 id;
  const gallo_tlv_attr* attr;
  gallo_msg_handler_fn func;
};

// ---- Mailbox ----

struct gallo_mbx_fifo {
  u32* buffer;
  u16 head;
  u16 tail;
  u16 size;
};

inline constexpr u16 GALLO_MBX_RX_SIZE = 128;
inline constexpr u16 GALLO_MBX_TX_SIZE = 512;

enum gallo_mbx_state : u32 {
  GALLO_STATE_CLOSED = 0,
  GALLO_STATE_CONNECT = 1,
  GALLO_STATE_OPEN = 2,
  GALLO_STATE_DISCONNECT = 3,
};

struct gallo_mbx_ops {
  gallo_status (*connect)(gallo_hw*, gallo_mbx_info*);
  void (*disconnect)(gallo_hw*, gallo_mbx_info*);
  bool (*rx_ready)(gallo_mbx_info*);
  bool (*tx_ready)(gallo_mbx_info*, u16);
  bool (*tx_complete)(gallo_mbx_info*);
  gallo_status (*enqueue_tx)(gallo_hw*, gallo_mbx_info*, const u32*);
  gallo_status (*process)(gallo_hw*, gallo_mbx_info*);
  gallo_status (*register_handlers)(gallo_mbx_info*, const gallo_msg_data*);
};

struct gallo_mbx_stats {
  u64 tx_busy;
  u64 tx_dropped;
  u64 tx_messages;
  u64 tx_dwords;
  u64 tx_mbmem_pulled;
  u64 rx_messages;
  u64 rx_dwords;
  u64 rx_mbmem_pushed;
  u64 rx_parse_err;
};

struct gallo_mbx_info {
  gallo_mbx_ops ops;
  const gallo_msg_data* msg_data;
  gallo_mbx_fifo rx;
  gallo_mbx_fifo tx;
  u32 timeout;
  u32 udelay;
  u32 mbx_reg;
  u32 mbmem_reg;
  u32 mbx_lock;  // control bits to write at the end of a pass
  u32 mbx_hdr;
  u16 max_size;
  u16 mbmem_len;
  u16 tail;
  u16 tail_len;
  u16 pulled;
  u16 head;
  u16 head_len;
  u16 pushed;
  u16 local;
  u16 remote;
  u32 state;
  s32 test_result;
  gallo_mbx_stats stats;
  u32 tx_buffer[GALLO_MBX_TX_SIZE];
  u32 rx_buffer[GALLO_MBX_RX_SIZE];
};

// ---- Operation tables ----

struct gallo_mac_ops {
  gallo_status (*reset_hw)(gallo_hw*);
  gallo_status (*init_hw)(gallo_hw*);
  gallo_status (*start_hw)(gallo_hw*);
  gallo_status (*stop_hw)(gallo_hw*);
  gallo_status (*get_bus_info)(gallo_hw*);
  gallo_status (*get_host_state)(gallo_hw*, bool*);
  gallo_status (*request_lport_map)(gallo_hw*);
  bool (*is_slot_appropriate)(gallo_hw*);
  gallo_status (*update_vlan)(gallo_hw*, u32, u8, bool);
  gallo_status (*read_mac_addr)(gallo_hw*);
  gallo_status (*update_uc_addr)(gallo_hw*, u16, const u8*, u16, bool, u8);
  gallo_status (*update_mc_addr)(gallo_hw*, u16, const u8*, u16, bool);
  gallo_status (*update_xcast_mode)(gallo_hw*, u16, u8);
  void (*update_vector_chain)(gallo_hw*);
  gallo_status (*update_lport_state)(gallo_hw*, u16, u16, bool);
  void (*update_hw_stats)(gallo_hw*, gallo_hw_stats*);
  void (*rebind_hw_stats)(gallo_hw*, gallo_hw_stats*);
  gallo_status (*configure_dglort_map)(gallo_hw*, const gallo_dglort_cfg*);
  void (*set_dma_mask)(gallo_hw*, u64);
  gallo_status (*get_fault)(gallo_hw*, int, gallo_fault*);
};

struct gallo_iov_ops {
  gallo_status (*assign_resources)(gallo_hw*, u16, u16);
  gallo_status (*configure_rate)(gallo_hw*, u16, u32);
  gallo_status (*assign_int_moderator)(gallo_hw*, u16);
  gallo_status (*assign_default_mac_vlan)(gallo_hw*, gallo_vf_info*);
  gallo_status (*reset_resources)(gallo_hw*, gallo_vf_info*);
  gallo_status (*set_lport)(gallo_hw*, gallo_vf_info*, u16, u8);
  void (*reset_lport)(gallo_hw*, gallo_vf_info*);
  void (*update_stats)(gallo_hw*, gallo_hw_stats_q*, u16);
};

struct gallo_hw {
  u8* hw_addr;  // mapped register space; null means the device is gone
  NAL_ADAPTER_HANDLE back;
  gallo_mac_ops mac_ops;
  u32 mac_type;
  u8 addr[6];
  u8 perm_addr[6];
  u16 default_vid;
  u16 max_msix_vectors;
  u16 max_queues;
  bool vlan_override;
  bool get_host_state;
  bool tx_ready;
  u32 dglort_map;
  u8 itr_scale;
  u64 reset_while_pending;
  gallo_bus_info bus;
  gallo_bus_info bus_caps;
  gallo_iov_ops iov_ops;
  u16 total_vfs;
  u16 num_vfs;
  u16 num_pools;
  gallo_mbx_info mbx;
  gallo_sm_error sm_error;
  u16 device_id;
  u16 vendor_id;
  u16 subsystem_device_id;
  u16 subsystem_vendor_id;
  u8 revision_id;
  u8 platform;
};

// The PF's record of one VF.
struct gallo_vf_info {
  gallo_mbx_info mbx;  // first member: IOV handlers get it as the mailbox
  u32 rate;
  u16 glort;
  u16 sw_vid;
  u16 pf_vid;
  u8 mac[6];
  u8 vsi;
  u8 vf_idx;
  u8 vf_flags;
};

inline constexpr u8 GALLO_VF_FLAG_ENABLED = 0x08;  // bound to a glort
inline constexpr u8 GALLO_VF_FLAG_XCAST_MASK = 0xF0;

// ---- OS glue ----

u32 gallo_read_reg(gallo_hw* hw, u32 reg);
void gallo_write_reg(gallo_hw* hw, u32 reg, u32 value);
void gallo_write_flush(gallo_hw* hw);
u16 gallo_read_pci_cfg_word(gallo_hw* hw, u32 offset);

// ---- Shared-code set-up and wrappers ----

gallo_status gallo_set_mac_type(gallo_hw* hw);
gallo_status gallo_init_shared_code(gallo_hw* hw);
gallo_status gallo_init_ops_generic(gallo_hw* hw);
gallo_status gallo_init_ops_pf(gallo_hw* hw);
gallo_status gallo_init_ops_vf(gallo_hw* hw);

gallo_status gallo_reset_hw(gallo_hw* hw);
gallo_status gallo_init_hw(gallo_hw* hw);
gallo_status gallo_start_hw(gallo_hw* hw);
gallo_status gallo_stop_hw(gallo_hw* hw);
gallo_status gallo_get_bus_info(gallo_hw* hw);
bool gallo_is_slot_appropriate(gallo_hw* hw);
gallo_status gallo_read_mac_addr(gallo_hw* hw);
gallo_status gallo_update_vlan(gallo_hw* hw, u32 vid, u8 vsi, bool set);
gallo_status gallo_update_uc_addr(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add,
                                  u8 flags);
gallo_status gallo_update_mc_addr(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add);
gallo_status gallo_configure_dglort_map(gallo_hw* hw, const gallo_dglort_cfg* cfg);
gallo_status gallo_get_fault(gallo_hw* hw, int type, gallo_fault* fault);
void gallo_update_hw_stats(gallo_hw* hw, gallo_hw_stats* stats);
void gallo_rebind_hw_stats(gallo_hw* hw, gallo_hw_stats* stats);
void gallo_set_dma_mask(gallo_hw* hw, u64 mask);

// ---- Generic routines ----

u16 gallo_get_pcie_msix_count_generic(gallo_hw* hw);
gallo_status gallo_disable_queues_generic(gallo_hw* hw, u16 count);
gallo_status gallo_start_hw_generic(gallo_hw* hw);
gallo_status gallo_stop_hw_generic(gallo_hw* hw);
gallo_status gallo_get_bus_info_generic(gallo_hw* hw);
gallo_status gallo_get_host_state_generic(gallo_hw* hw, bool* host_ready);

// The number of re-reads a statistics read makes while the device's values
// keep moving before it takes the last one.
inline constexpr u32 GALLO_STATS_SETTLE_TRIES = 16;

u32 gallo_read_hw_stats_32b(gallo_hw* hw, u32 reg, gallo_hw_stat* stat);
u64 gallo_read_hw_stats_48b(gallo_hw* hw, u32 reg, gallo_hw_stat* stat);
void gallo_update_hw_base_48b(gallo_hw_stat* stat, u64 delta);
void gallo_update_hw_stats_tx_q(gallo_hw* hw, gallo_hw_stats_q* q, u32 idx);
void gallo_update_hw_stats_rx_q(gallo_hw* hw, gallo_hw_stats_q* q, u32 idx);
void gallo_update_hw_stats_q(gallo_hw* hw, gallo_hw_stats_q* q, u32 idx, u32 count);
void gallo_unbind_hw_stats_q(gallo_hw_stats_q* q, u32 idx, u32 count);

// ---- PF operations ----

gallo_status gallo_reset_hw_pf(gallo_hw* hw);
gallo_status gallo_init_hw_pf(gallo_hw* hw);
bool gallo_is_slot_appropriate_pf(gallo_hw* hw);
bool gallo_is_ari_hierarchy_pf(gallo_hw* hw);
gallo_status gallo_update_vlan_pf(gallo_hw* hw, u32 vid, u8 vsi, bool set);
gallo_status gallo_read_mac_addr_pf(gallo_hw* hw);
gallo_status gallo_update_uc_addr_pf(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add,
                                     u8 flags);
gallo_status gallo_update_mc_addr_pf(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add);
gallo_status gallo_update_xc_addr_pf(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add,
                                     u8 flags);
gallo_status gallo_update_xcast_mode_pf(gallo_hw* hw, u16 glort, u8 mode);
gallo_status gallo_update_lport_state_pf(gallo_hw* hw, u16 glort, u16 count, bool enable);
gallo_status gallo_request_lport_map_pf(gallo_hw* hw);
void gallo_update_vector_chain_pf(gallo_hw* hw);
gallo_status gallo_configure_dglort_map_pf(gallo_hw* hw, const gallo_dglort_cfg* cfg);
void gallo_update_hw_stats_pf(gallo_hw* hw, gallo_hw_stats* stats);
void gallo_rebind_hw_stats_pf(gallo_hw* hw, gallo_hw_stats* stats);
void gallo_set_dma_mask_pf(gallo_hw* hw, u64 mask);
gallo_status gallo_get_fault_pf(gallo_hw* hw, int type, gallo_fault* fault);
gallo_status gallo_get_host_state_pf(gallo_hw* hw, bool* host_ready);
bool gallo_dglort_in_range(const gallo_hw* hw, u16 glort);

u16 gallo_queues_per_pool(const gallo_hw* hw);
u16 gallo_vectors_per_pool(const gallo_hw* hw);
u16 gallo_vf_queue_index(const gallo_hw* hw, u16 vf_idx);
u16 gallo_vf_vector_index(const gallo_hw* hw, u16 vf_idx);

gallo_status gallo_iov_assign_resources_pf(gallo_hw* hw, u16 num_vfs, u16 num_pools);
gallo_status gallo_iov_configure_rate_pf(gallo_hw* hw, u16 vf_idx, u32 rate);
gallo_status gallo_iov_assign_vector_chain_pf(gallo_hw* hw, u16 vf_idx);
gallo_status gallo_iov_assign_default_mac_vlan_pf(gallo_hw* hw, gallo_vf_info* vf);
gallo_status gallo_iov_reset_resources_pf(gallo_hw* hw, gallo_vf_info* vf);
gallo_status gallo_iov_set_lport_pf(gallo_hw* hw, gallo_vf_info* vf, u16 lport_idx, u8 flags);
void gallo_iov_reset_lport_pf(gallo_hw* hw, gallo_vf_info* vf);
void gallo_iov_update_stats_pf(gallo_hw* hw, gallo_hw_stats_q* q, u16 vf_idx);

// ---- VF operations ----

gallo_status gallo_reset_hw_vf(gallo_hw* hw);
gallo_status gallo_init_hw_vf(gallo_hw* hw);
gallo_status gallo_stop_hw_vf(gallo_hw* hw);
bool gallo_is_slot_appropriate_vf(gallo_hw* hw);
gallo_status gallo_update_vlan_vf(gallo_hw* hw, u32 vid, u8 vsi, bool set);
gallo_status gallo_read_mac_addr_vf(gallo_hw* hw);
gallo_status gallo_update_uc_addr_vf(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add,
                                     u8 flags);
gallo_status gallo_update_mc_addr_vf(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add);
gallo_status gallo_update_xcast_mode_vf(gallo_hw* hw, u16 glort, u8 mode);
void gallo_update_vector_chain_vf(gallo_hw* hw);
gallo_status gallo_update_lport_state_vf(gallo_hw* hw, u16 glort, u16 count, bool enable);
void gallo_update_hw_stats_vf(gallo_hw* hw, gallo_hw_stats* stats);
void gallo_rebind_hw_stats_vf(gallo_hw* hw, gallo_hw_stats* stats);
gallo_status gallo_configure_dglort_map_vf(gallo_hw* hw, const gallo_dglort_cfg* cfg);

// ---- TLV messages ----

gallo_status gallo_tlv_msg_init(u32* msg, u16 msg_id);
gallo_status gallo_tlv_attr_put_null_string(u32* msg, u16 attr_id, const unsigned char* string);
gallo_status gallo_tlv_attr_put_mac_vlan(u32* msg, u16 attr_id, const u8* mac, u16 vlan);
gallo_status gallo_tlv_attr_put_bool(u32* msg, u16 attr_id);
gallo_status gallo_tlv_attr_put_value(u32* msg, u16 attr_id, s64 value, u32 len);
gallo_status gallo_tlv_attr_put_le_struct(u32* msg, u16 attr_id, const void* le_struct, u32 len);
u32* gallo_tlv_attr_nest_start(u32* msg, u16 attr_id);
gallo_status gallo_tlv_attr_nest_stop(u32* msg);
gallo_status gallo_tlv_attr_get_value(const u32* attr, void* value, u32 len);
gallo_status gallo_tlv_attr_get_le_struct(const u32* attr, void* le_struct, u32 len);
gallo_status gallo_tlv_attr_get_mac_vlan(const u32* attr, u8* mac, u16* vlan);
gallo_status gallo_tlv_attr_get_null_string(const u32* attr, unsigned char* string);
gallo_status gallo_tlv_attr_validate(const u32* attr, const gallo_tlv_attr* tlv_attr);
gallo_status gallo_tlv_attr_parse(u32* attr, u32** results, const gallo_tlv_attr* tlv_attr);
gallo_status gallo_tlv_msg_parse(gallo_hw* hw, u32* msg, gallo_mbx_info* mbx,
                                 const gallo_msg_data* data);
gallo_status gallo_tlv_msg_error(gallo_hw* hw, u32** results, gallo_mbx_info* mbx);
gallo_status gallo_mbx_validate_handlers(const gallo_msg_data* msg_data);
void gallo_tlv_msg_test_generate_data(u32* msg, u32 attr_flags);
void gallo_tlv_msg_test_create(u32* msg, u32 attr_flags);
gallo_status gallo_tlv_msg_test(gallo_hw* hw, u32** results, gallo_mbx_info* mbx);

// Header fields.
inline constexpr u32 GALLO_TLV_FLAGS_MSG = 0x10000;
inline constexpr u32 GALLO_TLV_LEN_SHIFT = 20;
constexpr u32 gallo_tlv_len(u32 hdr) { return hdr >> GALLO_TLV_LEN_SHIFT; }
constexpr u32 gallo_tlv_dwords(u32 len) { return (len + 3) >> 2; }
// Words of a message (header included).
constexpr u32 gallo_tlv_msg_dwords(u32 hdr) { return 1 + gallo_tlv_dwords(gallo_tlv_len(hdr)); }
// The deepest nest of test attributes the self-test checks.
inline constexpr u32 GALLO_TLV_TEST_MAX_DEPTH = 8;

// The message tables.
extern const gallo_msg_data gallo_pf_msg_data[];       // PF, switch manager
extern const gallo_msg_data gallo_iov_msg_data_pf[];   // PF side of a VF
extern const gallo_msg_data gallo_vf_msg_data[];       // VF
extern const gallo_tlv_attr gallo_tlv_msg_test_attr[];

// Message and attribute IDs.
inline constexpr u16 GALLO_PF_MSG_ID_XCAST_MODES = 0x1;
inline constexpr u16 GALLO_PF_MSG_ID_MAC_FWD_RULE = 0x2;
inline constexpr u16 GALLO_PF_MSG_ID_LPORT_MAP = 0x100;
inline constexpr u16 GALLO_PF_MSG_ID_LPORT_CREATE = 0x200;
inline constexpr u16 GALLO_PF_MSG_ID_LPORT_DELETE = 0x201;
inline constexpr u16 GALLO_PF_MSG_ID_UPDATE_PVID = 0x400;
inline constexpr u16 GALLO_PF_ATTR_ID_ERR = 0;
inline constexpr u16 GALLO_PF_ATTR_ID_LPORT_MAP = 1;
inline constexpr u16 GALLO_PF_ATTR_ID_XCAST_MODE = 2;
inline constexpr u16 GALLO_PF_ATTR_ID_MAC_UPDATE = 3;
inline constexpr u16 GALLO_PF_ATTR_ID_PORT = 12;
inline constexpr u16 GALLO_PF_ATTR_ID_UPDATE_PVID = 13;
inline constexpr u16 GALLO_VF_MSG_ID_TEST = 0;
inline constexpr u16 GALLO_VF_MSG_ID_MSIX = 1;
inline constexpr u16 GALLO_VF_MSG_ID_MAC_VLAN = 2;
inline constexpr u16 GALLO_VF_MSG_ID_LPORT_STATE = 3;
inline constexpr u16 GALLO_MAC_VLAN_ATTR_VLAN = 0;
inline constexpr u16 GALLO_MAC_VLAN_ATTR_FLAGS = 1;
inline constexpr u16 GALLO_MAC_VLAN_ATTR_MAC = 2;
inline constexpr u16 GALLO_MAC_VLAN_ATTR_DEFAULT_MAC = 3;
inline constexpr u16 GALLO_MAC_VLAN_ATTR_MULTICAST = 4;
inline constexpr u16 GALLO_LPORT_STATE_ATTR_DISABLE = 0;
inline constexpr u16 GALLO_LPORT_STATE_ATTR_XCAST_MODE = 1;
inline constexpr u16 GALLO_LPORT_STATE_ATTR_READY = 2;
inline constexpr u16 GALLO_TEST_MSG_NESTED = 12;
inline constexpr u16 GALLO_TEST_MSG_RESULT = 13;

// Message handlers.
gallo_status gallo_msg_err_pf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx);
gallo_status gallo_msg_lport_map_pf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx);
gallo_status gallo_msg_update_pvid_pf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx);
gallo_status gallo_iov_msg_msix_pf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx);
gallo_status gallo_iov_msg_mac_vlan_pf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx);
gallo_status gallo_iov_msg_lport_state_pf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx);
gallo_status gallo_msg_mac_vlan_vf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx);
gallo_status gallo_msg_lport_state_vf(gallo_hw* hw, u32** results, gallo_mbx_info* mbx);
s32 gallo_iov_select_vid(const gallo_vf_info* vf, u16 vlan);
u8 gallo_iov_supported_xcast_mode_pf(const gallo_vf_info* vf, u8 mode);

// ---- Mailbox ----

void gallo_fifo_init(gallo_mbx_fifo* fifo, u32* buffer, u16 size);
u16 gallo_fifo_used(const gallo_mbx_fifo* fifo);
u16 gallo_fifo_unused(const gallo_mbx_fifo* fifo);
bool gallo_fifo_empty(const gallo_mbx_fifo* fifo);
u16 gallo_fifo_head_offset(const gallo_mbx_fifo* fifo, u16 offset);
u16 gallo_fifo_tail_offset(const gallo_mbx_fifo* fifo, u16 offset);
u16 gallo_fifo_head_len(const gallo_mbx_fifo* fifo);
u16 gallo_fifo_head_drop(gallo_mbx_fifo* fifo);
void gallo_fifo_drop_all(gallo_mbx_fifo* fifo);
gallo_status gallo_fifo_enqueue(gallo_mbx_fifo* fifo, const u32* msg);

u16 gallo_mbx_index_len(const gallo_mbx_info* mbx, u16 head, u16 tail);
u16 gallo_mbx_tail_add(const gallo_mbx_info* mbx, u16 offset);
u16 gallo_mbx_tail_sub(const gallo_mbx_info* mbx, u16 offset);
u16 gallo_mbx_head_add(const gallo_mbx_info* mbx, u16 offset);
u16 gallo_mbx_head_sub(const gallo_mbx_info* mbx, u16 offset);
u16 gallo_mbx_window_word(const gallo_mbx_info* mbx, u16 index);

u16 gallo_crc_16b(const u32* data, u16 seed, u16 len);
u16 gallo_fifo_crc(const gallo_mbx_fifo* fifo, u16 offset, u16 len, u16 seed);

gallo_status gallo_pfvf_mbx_init(gallo_hw* hw, gallo_mbx_info* mbx, const gallo_msg_data* msg_data,
                                 u8 id);
gallo_status gallo_sm_mbx_init(gallo_hw* hw, gallo_mbx_info* mbx, const gallo_msg_data* msg_data);

// The mailbox header fields.
inline constexpr u32 GALLO_MBX_REQ = 0x2;
inline constexpr u32 GALLO_MBX_ACK = 0x4;
inline constexpr u32 GALLO_MBX_REQ_INTERRUPT = 0x8;
inline constexpr u32 GALLO_MBX_ACK_INTERRUPT = 0x10;
inline constexpr u32 GALLO_MBX_INTERRUPT_ENABLE = 0x20;
inline constexpr u32 GALLO_MBX_INTERRUPT_DISABLE = 0x40;
inline constexpr u32 GALLO_MBX_GLOBAL_REQ = 0x100;
inline constexpr u32 GALLO_MBX_HDR_DATA = 8;
inline constexpr u32 GALLO_MBX_HDR_CONNECT = 12;
inline constexpr u32 GALLO_MBX_HDR_DISCONNECT = 13;
inline constexpr u32 GALLO_MBX_HDR_ERROR = 14;
inline constexpr u32 GALLO_VFMBX_MSG_MLEN = 8;
inline constexpr u32 GALLO_SM_MBX_MLEN = 512;
inline constexpr u32 GALLO_MBX_TIMEOUT = 2000;
inline constexpr u32 GALLO_MBX_UDELAY = 500;
inline constexpr u32 GALLO_MBX_DISCONNECT_TIMEOUT = 500;
inline constexpr u32 GALLO_MBX_POLL_DELAY = 19;
inline constexpr u32 GALLO_SM_VERSION = 1;
