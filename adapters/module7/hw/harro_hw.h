// The Harro hardware record, harro_hw: one per opened adapter, owned by the
// adapter module (allocated zeroed by its open, freed by its release) and
// passed first to every routine of the hardware code. It holds the PCI
// identity, the mode flags the module sets, the control queues, the
// firmware versions, the capabilities, the port records and the NVM
// geometry, and the members the module keeps for itself.
//
// Names the module's Parts use for the same members:
//   tools_aq_mode        the Tools-queue flag of the control queues
//   txrx_enabled         the full-initialisation flag of the bring-up
//   no_reset_at_init     the skip-reset flag
//   recovery_mode        the firmware-recovery flag
#pragma once

#include "harro_bitmap.h"
#include "harro_controlq.h"
#include "harro_osdep.h"
#include "harro_status.h"
#include "naladapter.h"
#include "naltypes.h"

// Records of later parts of the hardware code, reached by pointer only.
struct harro_switch_info;
struct harro_sched_node;
struct harro_sched_layer_info;
struct harro_hw_tables;
struct harro_vsi_ctx;
struct harro_tx_queue;
struct harro_rx_queue;
struct harro_seg;
struct harro_boost_tcam_entry;

// ---- Transmit scheduler: the records the port, VSI and queue records hold
// (harro_sched.h has the rest) ----

inline constexpr u8 HARRO_MAX_TRAFFIC_CLASS = 8;
inline constexpr u8 HARRO_SCHED_MAX_LAYERS = 9;

// Kinds of bandwidth setting kept for replay (bits of harro_sched_bw_info::kinds).
inline constexpr u32 HARRO_BW_KIND_PRIO = 1u << 0;
inline constexpr u32 HARRO_BW_KIND_CIR = 1u << 1;
inline constexpr u32 HARRO_BW_KIND_CIR_WT = 1u << 2;
inline constexpr u32 HARRO_BW_KIND_EIR = 1u << 3;
inline constexpr u32 HARRO_BW_KIND_EIR_WT = 1u << 4;
inline constexpr u32 HARRO_BW_KIND_SHARED = 1u << 5;

// The bandwidth settings of one scheduler node as last accepted by the
// firmware, replayed after a reset. Bandwidths in kbit/s.
struct harro_sched_bw_info {
  u32 kinds;
  u8 priority;
  u32 cir_bw;
  u16 cir_weight;
  u32 eir_bw;
  u16 eir_weight;
  u32 shared_bw;
};

// One LAN transmit queue of a VSI and traffic class: its handle, the TEID
// of its leaf node, and its bandwidth settings.
struct harro_q_ctx {
  u16 q_handle;
  u32 q_teid;
  struct harro_sched_bw_info bw_info;
};

// The scheduler part of a VSI context record, per traffic class: the VSI's
// node, the aggregator node it sits under, the largest LAN queue count
// configured, and the VSI node's bandwidth settings.
struct harro_sched_vsi_info {
  struct harro_sched_node* vsi_node[HARRO_MAX_TRAFFIC_CLASS];
  struct harro_sched_node* ag_node[HARRO_MAX_TRAFFIC_CLASS];
  u16 max_lanq[HARRO_MAX_TRAFFIC_CLASS];
  struct harro_sched_bw_info bw_info[HARRO_MAX_TRAFFIC_CLASS];
};

// ---- MAC types ----

enum harro_mac_type : u32 {
  HARRO_MAC_UNKNOWN = 0,
  HARRO_MAC_SINGLE = 1,  // the single-ID device (the emulation platform)
  HARRO_MAC_A = 2,       // the HarroA adapters
  HARRO_MAC_BC = 3,      // HarroB/HarroC, also the multi-port devices
};

// ---- Capabilities ----

struct harro_hw_common_caps {
  u64 wr_csr_prot;
  u32 switching_mode;
  u32 mgmt_mode;
  u32 mgmt_protocols_mctp;
  u32 os2bmc;
  u32 valid_functions;
  u32 active_tc_bitmap;
  u32 maxtc;
  u32 rss_table_size;
  u32 rss_table_entry_width;
  u32 num_rxq;
  u32 rxq_first_id;
  u32 num_txq;
  u32 txq_first_id;
  u32 num_msix_vectors;
  u32 msix_vector_first_id;
  u32 max_mtu;
  u32 num_wol_proxy_fltr;
  u32 wol_proxy_vsi_seid;
  u32 led_pin_num;
  u32 sdp_pin_num;
  u8 led[12];
  u8 sdp[8];
  u8 evb_802_1_qbg;
  u8 evb_802_1_qbh;
  u8 dcb;
  u8 iscsi;
  u8 ieee_1588;
  u8 mgmt_cem;
  u8 apm_wol_support;
  u8 acpi_prog_mthd;
  u8 proxy_support;
  u8 inline_ipsec;
  // Capability 0x0080: bits 0, 1 and 3 of its number (bit 3 allows the NVM
  // commands 0x070A and 0x070B).
  u8 sec_rev_disabled;
  u8 update_disabled;
  u8 nvm_unified_update;
  u8 nvm_update_pending_nvm;
  u8 nvm_update_pending_orom;
  u8 nvm_update_pending_netlist;
  u8 fw_lockdown_support;
  u8 fw_lockdown_status;
};

struct harro_hw_dev_caps {
  struct harro_hw_common_caps common_cap;
  u32 num_vsi_allocd_to_host;
  u32 ts_logical;   // time sync: the element's logical id
  u32 ts_physical;  // and physical id
  u32 ts_field_a;   // bits 0-2 of the number
  u32 ts_field_b;   // bits 4-6
  u8 ts_bit3, ts_bit7, ts_bit24, ts_bit25, ts_bit26;
  u32 num_funcs;  // set bits of valid_functions
};

struct harro_hw_func_caps {
  struct harro_hw_common_caps common_cap;
  u32 guar_num_vsi;
  u32 ts_bit4;
  u32 ts_bits16_18;
  u32 ts_bit20;
  u32 ts_bit24;
  u8 ts_bit0, ts_bit1, ts_bit2;
};

// ---- Link and PHY ----

struct harro_link_status {
  u64 phy_type_low;
  u64 phy_type_high;
  u8 topo_media_conflict;  // response byte 0
  u16 max_frame_size;
  u16 link_speed;
  u8 lse_ena;
  u8 link_info;  // bit 0 link up, bit 6 media available
  u8 an_info;    // bit 5 transmit pause, bit 6 receive pause
  u8 ext_info;
  u8 link_cfg;   // response byte 8 bits 0-2
  u8 pacing;     // response byte 8 bits 3-7, in place
  u8 module_type[3];
};

// The PHY configuration of command 0x0601 (24 bytes as sent).
struct harro_aqc_set_phy_cfg_data {
  u64 phy_type_low;
  u64 phy_type_high;
  u8 caps;
  u8 low_power_ctrl_an;
  u16 eee_cap;
  u16 eeer_value;
  u8 link_fec_opt;
  u8 module_compliance_enforcement;
};
static_assert(sizeof(harro_aqc_set_phy_cfg_data) == 24);

// ---- DCB ----

inline constexpr u8 HARRO_MAX_USER_PRIORITY = 8;
inline constexpr u8 HARRO_DCBX_MAX_APPS = 32;

struct harro_dcb_ets_cfg {
  u8 willing;
  u8 cbs;
  u8 maxtcs;
  u8 prio_table[HARRO_MAX_USER_PRIORITY];  // traffic class per user priority
  u8 tcbwtable[HARRO_MAX_TRAFFIC_CLASS];   // percent per class
  u8 tsatable[HARRO_MAX_TRAFFIC_CLASS];    // 0 strict priority, 2 ETS
};

struct harro_dcb_pfc_cfg {
  u8 willing;
  u8 mbc;
  u8 pfccap;
  u8 pfcena;  // bit per priority
};

struct harro_dcb_app_priority_table {
  u16 prot_id;
  u8 priority;
  u8 selector;
};

// One DCB configuration (a port keeps three: local, remote, desired).
struct harro_dcbx_cfg {
  u32 numapps;
  u32 tlv_status;  // the CEE summary's feature status bits
  struct harro_dcb_ets_cfg etscfg;
  struct harro_dcb_ets_cfg etsrec;
  struct harro_dcb_pfc_cfg pfc;
  struct harro_dcb_app_priority_table app[HARRO_DCBX_MAX_APPS];
  u8 dcbx_mode;  // 1 CEE, 2 IEEE
  u8 app_mode;   // 1: the local applications are sent as non-willing
};

struct harro_port_info {
  struct harro_hw* hw;
  u8 lport;  // logical port number
  u8 mac_lan_addr[6];
  u8 mac_perm_addr[6];
  u32 fc_req_mode;   // requested flow control: 0 none, 1 rx, 2 tx, 3 both
  u32 fc_current_mode;
  struct harro_link_status link_info;
  struct harro_link_status link_info_old;
  u64 phy_type_low;   // from the last report-mode-2 abilities answer
  u64 phy_type_high;
  struct harro_aqc_set_phy_cfg_data curr_user_phy_cfg;  // last successful 0x0601
  u32 media_type;
  u8 get_link_info;  // the link status must be refreshed before use
  u32 fc_applied_mode;
  struct harro_dcbx_cfg local_dcbx_cfg;
  struct harro_dcbx_cfg remote_dcbx_cfg;
  struct harro_dcbx_cfg desired_dcbx_cfg;
  u8 phy_port;  // the physical port number
  // bits 0-2 DCBX status, 3 software LLDP, 4 VF, 5 the logical number is valid
  u8 port_flags;
  // The port's transmit scheduler tree (harro_sched.h).
  struct harro_sched_node* root;
  u32 last_node_teid;  // of the default topology
  u8 port_state;       // 1 ready: the tree exists
  struct harro_lock sched_lock;
  // The first node of each traffic class and layer; the others follow
  // through the nodes' sibling links.
  struct harro_sched_node* sib_head[HARRO_MAX_TRAFFIC_CLASS][HARRO_SCHED_MAX_LAYERS];
  // The rate-limit profiles the port added, one list per layer.
  struct harro_list_head rl_prof_list[HARRO_SCHED_MAX_LAYERS];
  struct harro_sched_bw_info tc_node_bw[HARRO_MAX_TRAFFIC_CLASS];
  // Switch: what the switch configuration reported for this port.
  u16 sw_id;
  u16 pf_vf_num;
  u8 own_lport;  // the port's own logical number (0xFF when not valid)
  // Default-VSI rules of the port: rule id and VSI number (255: none) per
  // direction, and the per-logical-port one.
  u16 dflt_tx_vsi_rule_id;
  u16 dflt_tx_vsi_num;
  u16 dflt_rx_vsi_rule_id;
  u16 dflt_rx_vsi_num;
  u16 dflt_vsi_rule_id;
  u16 dflt_vsi_num;
};

inline constexpr u8 HARRO_MAX_PORTS_MULTI = 21;  // records of the multi-port mode
inline constexpr u8 HARRO_MULTI_PORT_LPORTS = 20;

// ---- NVM ----

struct harro_nvm_info {
  u16 sr_words;       // shadow RAM size in words
  u8 blank_nvm_mode;  // the flash is blank: no ownership, no NVM commands
  u32 oem_ver;        // bits 24-31 major, 8-23 build, 0-7 patch (the module fills it)
  u16 nvm_ver;        // bits 12-15 high, 0-7 low (the module fills it)
};

// ---- FPX tunnels ----

// One UDP tunnel the loaded package can open (harro_flex_pipe.h).
struct harro_tunnel_entry {
  u32 type;        // 0 VXLAN, 1 GENEVE
  u16 boost_addr;  // the label's value: the boost TCAM entry's address
  u16 port;        // UDP port while open, else 0
  struct harro_boost_tcam_entry* boost_entry;  // inside the retained package copy
  u8 valid;   // the boost entry was found
  u8 in_use;  // a tunnel is open on it
  u8 marked;  // chosen by the running close
};
inline constexpr u16 HARRO_TUNNEL_MAX_ENTRIES = 16;
struct harro_tunnel_table {
  struct harro_tunnel_entry tbl[HARRO_TUNNEL_MAX_ENTRIES];
  u16 count;
};

// ---- The record ----

inline constexpr u32 HARRO_NUM_CTL_Q = 7;

struct harro_hw {
  // Identity, filled by the module's open.
  NAL_ADAPTER_HANDLE back;  // the adapter
  enum harro_mac_type mac_type;
  u16 device_id;
  u16 vendor_id;
  u16 subsystem_device_id;
  u16 subsystem_vendor_id;
  u8 revision_id;
  u8 pf_id;          // bits 0-2 of 0x9E880
  u16 bus_device;    // PCI device number
  u8 bus_func;       // PCI function
  u64 debug_mask;    // the control-queue traces print with a bit of 0x6000000

  // Mode flags (the module's open sets them; see the names above).
  u8 tools_aq_mode;     // commands go through the Tools queue
  u8 tools_aq_in_csr;   // the Tools queue is the register window (revision 1+)
  u8 recovery_mode;     // firmware recovery: no capabilities, ports or switch
  u8 multi_port_mode;   // a multi-port (switch-mode) device
  u8 emulation;         // the emulation platform
  u8 no_reset_at_init;  // harro_init_hw skips its PF (or core) reset
  u8 txrx_enabled;      // transmit/receive set-up runs, the switch bookkeeping exists
  // The adapter's base-driver access flags the dispatcher reads: a base
  // driver is loaded, and registers go through it.
  u8 base_driver_loaded;
  u8 base_driver_reg_access;

  // Control queues: admin (types 1 and 4), sideband (3 and 5), mailbox (2),
  // types 6 to 9.
  struct harro_ctl_q_info adminq;
  struct harro_ctl_q_info sbq;
  struct harro_ctl_q_info mailboxq;
  struct harro_ctl_q_info ctlq6;
  struct harro_ctl_q_info ctlq7;
  struct harro_ctl_q_info ctlq8;
  struct harro_ctl_q_info ctlq9;
  u32 csr_last_status;  // retval of the last failed CSR command
  u32 required_reset;   // after an NVM update: 1 power-on reset, 2 PCIe reset
  u32 csr_nal_status;   // the NAL status of the last CSR resource failure

  // Firmware versions (command 0x0001).
  u32 fw_build;
  u8 fw_branch, fw_maj_ver, fw_min_ver, fw_patch;
  u8 api_branch, api_maj_ver, api_min_ver, api_patch;

  // Bring-up (harro_init_hw).
  u16 fw_vsi_num;  // the firmware's default VSI number (0xFF)
  u8 itr_gran;     // interrupt-throttle granularity
  u8 intrl_gran;   // interrupt rate-limit granularity
  u8 num_ports;    // port records in use: logical ports + 1
  u8 num_lports;   // logical ports the firmware reports
  u32 ena_lports;  // enabled-ports bitmap
  u8 port_mask;    // bit (n & 3) for every enabled port n below 20
  struct harro_port_info* port_info;
  u8 num_port_info;  // records allocated behind port_info
  u8 evb_veb;
  u8 switch_not_built;  // the switch part of the bring-up is absent from this build
  struct harro_switch_info* switch_info;
  // The VSI table: a context record per handle (0-767), or none.
  struct harro_vsi_ctx* vsi_ctx[768];
  u8 umac_shared;  // unicast MAC filters are shared by VSIs like multicast ones
  // The firmware's recipe-to-profile maps as last read or written: per
  // profile (256) its 64-bit recipe set, per recipe (64) its 256-bit
  // profile set. Kept per adapter: they describe this device's firmware.
  harro_bitmap_t prof_recipes[256][harro_bitmap_words(64)];
  harro_bitmap_t recipe_profs[64][harro_bitmap_words(256)];
  struct harro_list_head agg_list;
  // Transmit scheduler layer properties (harro_sched_query_res_alloc).
  u16 max_burst_size;  // of every rate-limit profile added
  u8 sw_entry_point_layer;
  u16 num_tx_sched_layers;
  u16 num_tx_sched_phys_layers;
  u8 flattened_layers;
  u8 max_cgds;
  u16 max_children[HARRO_SCHED_MAX_LAYERS - 1];
  struct harro_sched_layer_info* layer_info;  // one record per layer
  struct harro_hw_tables* hw_tables;

  // Capabilities.
  struct harro_hw_func_caps func_caps;
  struct harro_hw_dev_caps dev_caps;

  // NVM.
  struct harro_nvm_info nvm;

  // The FPX package: the loaded one's metadata and harro segment, the
  // package the firmware reports active, the last download's return code,
  // the harro segment inside the retained copy (null while none is loaded),
  // the copy itself and the tunnel table built from it.
  u8 pkg_version[4];
  char pkg_name[32];
  u8 harro_seg_version[4];
  char harro_seg_name[32];
  u8 active_pkg_version[4];
  char active_pkg_name[32];
  u8 active_pkg_in_nvm;
  u32 pkg_download_status;
  struct harro_seg* seg;
  u8* pkg_copy;
  u32 pkg_size;
  struct harro_tunnel_table tnl;

  // ---- Members of the adapter module ----
  u8 blank_flash_mode;
  u8 debug_fw_mode;
  u8 legacy_fw;
  u8 started;
  u8 ctlq_running[8];  // per NAL control-queue type
  u8 adminq_brought_up;
  u8 own_register_mapping;
  u8 flash_owned;
  u32 tools_aq_count;  // nested Tools-queue acquisitions
  u32 first_txq, first_rxq, num_txq, num_rxq;
  struct harro_tx_queue* txq;
  struct harro_rx_queue* rxq;
  // The open (harro_i.cpp): the platform flag (NAL MAC type 0x70001), the
  // revision register's answer decides the Tools queue there.
  u8 platform;
  // Statistics and VSI (harro_txrx_stats.cpp, harro_vsi.cpp): the adapter's
  // VSI number (also the index of its VSI counters; its context record is
  // the VSI table's entry of that number), the counters as last refreshed
  // and the raw readings of the last clear.
  u16 vsi_num;
  u64 hw_stats[101];
  u64 hw_stats_baseline[101];
  // Flash identification and SPI access: the flash status register's
  // fields at open and the one rediscovery of the size under debug
  // firmware.
  u8 flash_nvm_present;
  u8 flash_bank1_valid;
  u8 flash_alt_structure;
  u8 flash_sr_ready;
  u32 flash_sr_size_bytes;
  u8 flash_size_rediscovered;
  // Link (harro_i_link.cpp): the current loopback mode (0 none, 1 MAC
  // loopback) and the FEC mode last requested.
  u32 loopback_mode;
  u32 requested_fec_mode;
  // Transmit and receive: the queue the queue-less operations use and the
  // transmit completion queue.
  u32 current_txq, current_rxq;
  u8 cq_initialized;
  u8 cq_generation;  // generation bit read right after the last transmit
  u64 cq_physical;
  void* cq_memory;
  u32 cq_entries;
  u32 cq_id;
  u8 module_reserved[256];  // room for the module's later members
};

// ---- Services of the adapter module ----

// Take and give back the Tools-queue ownership for the length of a CSR
// command (module/harro_i_aq.cpp).
NAL_STATUS _NalHarroAcquireToolsAq(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroReleaseToolsAq(NAL_ADAPTER_HANDLE Handle);
