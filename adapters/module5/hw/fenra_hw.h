// The Fenra family's hardware code: the per-adapter hardware record, the
// admin-queue descriptor and its rings, the status codes, the OS glue
// (memory, copies, register access, debug print) and the send hook through
// which every admin-queue command leaves this code. The adapter module owns
// the record; it sits at the start of the adapter's private area.
#pragma once

#include <cstddef>

#include "naladapter.h"
#include "nalapi.h"
#include "naldebug.h"
#include "naldevids.h"
#include "naltypes.h"

struct fenra_hw;

// ---- Status codes (0 success, small negative codes) ----

typedef s32 fenra_status;

inline constexpr fenra_status FENRA_SUCCESS = 0;
inline constexpr fenra_status FENRA_ERR_NVM = -1;
inline constexpr fenra_status FENRA_ERR_NVM_CHECKSUM = -2;
inline constexpr fenra_status FENRA_ERR_CONFIG = -4;
inline constexpr fenra_status FENRA_ERR_PARAM = -5;
inline constexpr fenra_status FENRA_ERR_UNKNOWN_PHY = -7;
inline constexpr fenra_status FENRA_ERR_INVALID_MAC_ADDR = -10;
inline constexpr fenra_status FENRA_ERR_DEVICE_NOT_SUPPORTED = -11;
inline constexpr fenra_status FENRA_ERR_RESET_FAILED = -15;
inline constexpr fenra_status FENRA_ERR_NO_MEMORY = -18;
inline constexpr fenra_status FENRA_ERR_BAD_PTR = -19;
inline constexpr fenra_status FENRA_ERR_INVALID_SIZE = -26;
inline constexpr fenra_status FENRA_ERR_QUEUE_EMPTY = -32;  // the queue is not initialised
inline constexpr fenra_status FENRA_ERR_TIMEOUT = -37;
inline constexpr fenra_status FENRA_ERR_INVALID_SD_INDEX = -45;
inline constexpr fenra_status FENRA_ERR_INVALID_PD_INDEX = -46;
inline constexpr fenra_status FENRA_ERR_INVALID_SD_TYPE = -47;
inline constexpr fenra_status FENRA_ERR_INVALID_HMC_OBJ_INDEX = -49;
inline constexpr fenra_status FENRA_ERR_INVALID_HMC_OBJ_COUNT = -50;
inline constexpr fenra_status FENRA_ERR_ADMIN_QUEUE_ERROR = -53;
inline constexpr fenra_status FENRA_ERR_ADMIN_QUEUE_TIMEOUT = -54;
inline constexpr fenra_status FENRA_ERR_BUF_TOO_SHORT = -55;
inline constexpr fenra_status FENRA_ERR_ADMIN_QUEUE_FULL = -56;
inline constexpr fenra_status FENRA_ERR_ADMIN_QUEUE_NO_WORK = -57;
inline constexpr fenra_status FENRA_ERR_NVM_BLANK_MODE = -59;
inline constexpr fenra_status FENRA_NOT_IMPLEMENTED = -60;
inline constexpr fenra_status FENRA_ERR_DIAG_TEST_FAILED = -62;
inline constexpr fenra_status FENRA_ERR_NOT_READY = -63;
inline constexpr fenra_status FENRA_NOT_SUPPORTED = -64;
inline constexpr fenra_status FENRA_ERR_FIRMWARE_API_VERSION = -65;
inline constexpr fenra_status FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR = -66;
inline constexpr fenra_status FENRA_ERR_RESOURCE_ACCESS_DENIED = -67;

// Firmware return codes (the descriptor's retval) the code acts on.
inline constexpr u16 FENRA_AQ_RC_OK = 0;
inline constexpr u16 FENRA_AQ_RC_ENOSYS = 3;   // not implemented
inline constexpr u16 FENRA_AQ_RC_ENXIO = 5;    // unknown PHY
inline constexpr u16 FENRA_AQ_RC_EAGAIN = 8;   // busy, try again
inline constexpr u16 FENRA_AQ_RC_EACCES = 10;  // resource access denied
inline constexpr u16 FENRA_AQ_RC_EBUSY = 12;   // busy: another holder
inline constexpr u16 FENRA_AQ_RC_ENOSPC = 16;  // mirror rules: counters still reported

// ---- MAC types and device-ID sets ----

enum fenra_mac_type : u32 {
  FENRA_MAC_UNKNOWN = 0,
  FENRA_MAC_A = 1,     // FenraA
  FENRA_MAC_A_VF = 2,  // FenraA virtual function
  FENRA_MAC_B = 3,     // FenraB (with the RDMA protocol engine)
  FENRA_MAC_B_VF = 4,  // FenraB virtual function
  FENRA_MAC_GENERIC = 5,
};

bool fenra_is_emulation_device(u16 device_id);
bool fenra_is_long_timeout_device(u16 device_id);
bool fenra_is_clause22_phy_device(u16 device_id);
bool fenra_is_clause45_phy_device(u16 device_id);
bool fenra_is_copper_phy_pair_device(u16 device_id);

// ---- Admin-queue descriptor ----

// The 32-byte descriptor the firmware reads and writes (little-endian).
// Bytes 16 to 31 are the command's parameter block; builders address it by
// descriptor offset with the accessors below.
struct fenra_aq_desc {
  u16 flags;
  u16 opcode;
  u16 datalen;
  u16 retval;
  u32 cookie_high;
  u32 cookie_low;
  u32 param0;
  u32 param1;
  u32 addr_high;
  u32 addr_low;
};
static_assert(sizeof(fenra_aq_desc) == 32);
inline constexpr u32 FENRA_AQ_DESC_SIZE = 32;

// Descriptor flag bits.
inline constexpr u16 FENRA_AQ_FLAG_ERR = 0x0004;  // set by the firmware on an error event
inline constexpr u16 FENRA_AQ_FLAG_LB = 0x0200;   // buffer larger than 512 bytes
inline constexpr u16 FENRA_AQ_FLAG_RD = 0x0400;   // buffer carries data to the firmware
inline constexpr u16 FENRA_AQ_FLAG_BUF = 0x1000;  // a buffer is attached
inline constexpr u16 FENRA_AQ_FLAG_SI = 0x2000;   // set on every command
inline constexpr u16 FENRA_AQ_LARGE_BUF = 512;

// Field access by byte offset inside the descriptor (0 to 31).
inline u8* fenra_desc_bytes(fenra_aq_desc* desc) {
  return reinterpret_cast<u8*>(desc);
}
inline const u8* fenra_desc_bytes(const fenra_aq_desc* desc) {
  return reinterpret_cast<const u8*>(desc);
}
inline void fenra_desc_put8(fenra_aq_desc* desc, u32 offset, u8 value) {
  fenra_desc_bytes(desc)[offset] = value;
}
inline void fenra_desc_put16(fenra_aq_desc* desc, u32 offset, u16 value) {
  u8* b = fenra_desc_bytes(desc) + offset;
  b[0] = static_cast<u8>(value);
  b[1] = static_cast<u8>(value >> 8);
}
inline void fenra_desc_put32(fenra_aq_desc* desc, u32 offset, u32 value) {
  u8* b = fenra_desc_bytes(desc) + offset;
  for (u32 i = 0; i < 4; i++) b[i] = static_cast<u8>(value >> (8 * i));
}
inline u8 fenra_desc_get8(const fenra_aq_desc* desc, u32 offset) {
  return fenra_desc_bytes(desc)[offset];
}
inline u16 fenra_desc_get16(const fenra_aq_desc* desc, u32 offset) {
  const u8* b = fenra_desc_bytes(desc) + offset;
  return static_cast<u16>(b[0] | b[1] << 8);
}
inline u32 fenra_desc_get32(const fenra_aq_desc* desc, u32 offset) {
  const u8* b = fenra_desc_bytes(desc) + offset;
  return static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
         static_cast<u32>(b[3]) << 24;
}
// Little-endian helpers for answer and request buffers.
inline u16 fenra_get_le16(const u8* b) {
  return static_cast<u16>(b[0] | b[1] << 8);
}
inline u32 fenra_get_le32(const u8* b) {
  return static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
         static_cast<u32>(b[3]) << 24;
}
inline void fenra_put_le16(u8* b, u16 value) {
  b[0] = static_cast<u8>(value);
  b[1] = static_cast<u8>(value >> 8);
}
inline void fenra_put_le32(u8* b, u32 value) {
  for (u32 i = 0; i < 4; i++) b[i] = static_cast<u8>(value >> (8 * i));
}

// Opcodes of the queue and of the firmware, resource, capability and debug
// commands; the other command groups keep theirs beside their builders.
inline constexpr u16 FENRA_AQC_OPC_GET_VERSION = 0x0001;
inline constexpr u16 FENRA_AQC_OPC_DRIVER_VERSION = 0x0002;
inline constexpr u16 FENRA_AQC_OPC_QUEUE_SHUTDOWN = 0x0003;
inline constexpr u16 FENRA_AQC_OPC_SET_PF_CONTEXT = 0x0004;
inline constexpr u16 FENRA_AQC_OPC_REQUEST_RESOURCE = 0x0008;
inline constexpr u16 FENRA_AQC_OPC_RELEASE_RESOURCE = 0x0009;
inline constexpr u16 FENRA_AQC_OPC_LIST_FUNC_CAPABILITIES = 0x000A;
inline constexpr u16 FENRA_AQC_OPC_LIST_DEV_CAPABILITIES = 0x000B;
inline constexpr u16 FENRA_AQC_OPC_WRITE_CONFIG_0104 = 0x0104;
inline constexpr u16 FENRA_AQC_OPC_WRITE_CONFIG_0105 = 0x0105;
inline constexpr u16 FENRA_AQC_OPC_MAC_ADDRESS_READ = 0x0107;
inline constexpr u16 FENRA_AQC_OPC_MAC_ADDRESS_WRITE = 0x0108;
inline constexpr u16 FENRA_AQC_OPC_CLEAR_PXE_MODE = 0x0110;
inline constexpr u16 FENRA_AQC_OPC_SET_FILTER_0120 = 0x0120;
inline constexpr u16 FENRA_AQC_OPC_GET_REASON_0121 = 0x0121;
inline constexpr u16 FENRA_AQC_OPC_CLEAR_FILTERS_025E = 0x025E;
inline constexpr u16 FENRA_AQC_OPC_NVM_READ = 0x0701;
inline constexpr u16 FENRA_AQC_OPC_NVM_ERASE = 0x0702;
inline constexpr u16 FENRA_AQC_OPC_NVM_UPDATE = 0x0703;
inline constexpr u16 FENRA_AQC_OPC_SEND_MSG_0802 = 0x0802;
inline constexpr u16 FENRA_AQC_OPC_DEBUG_READ_REG = 0xFF03;
inline constexpr u16 FENRA_AQC_OPC_DEBUG_WRITE_REG = 0xFF04;
inline constexpr u16 FENRA_AQC_OPC_DEBUG_COMMAND_FF07 = 0xFF07;
inline constexpr u16 FENRA_AQC_OPC_DEBUG_READ_TABLE = 0xFF08;

// Resources of the request and release commands.
inline constexpr u16 FENRA_NVM_RESOURCE_ID = 1;
inline constexpr u16 FENRA_RESOURCE_READ = 1;
inline constexpr u16 FENRA_RESOURCE_WRITE = 2;

// ---- Memory records ----

struct fenra_dma_mem {
  void* va;
  u64 pa;
  u64 size;
};

struct fenra_virt_mem {
  void* va;
  u32 size;
};

// Directions of fenra_memcpy and memory types of fenra_memset.
enum fenra_memcpy_type : u32 {
  FENRA_NONDMA_TO_NONDMA = 0,
  FENRA_NONDMA_TO_DMA = 1,
  FENRA_DMA_TO_DMA = 2,
  FENRA_DMA_TO_NONDMA = 3,
};
enum fenra_memset_type : u32 {
  FENRA_NONDMA_MEM = 0,
  FENRA_DMA_MEM = 1,
};

// The lock operations are empty (one caller per adapter at a time).
struct fenra_spinlock {
  u32 unused;
};

// ---- Admin-queue state ----

// One ASQ entry's command details, also the optional caller argument of a
// send.
struct fenra_asq_cmd_details {
  void (*callback)(struct fenra_hw* hw, fenra_aq_desc* desc);
  u64 cookie;
  u16 flags_ena;  // descriptor flags to set
  u16 flags_dis;  // descriptor flags to clear
  u8 async;
  u8 postpone;
  fenra_aq_desc* wb_desc;  // receives the written-back descriptor when set
};
static_assert(sizeof(fenra_asq_cmd_details) == 32);

// One received event.
struct fenra_arq_event_info {
  fenra_aq_desc desc;
  u16 msg_len;  // bytes copied
  u16 buf_len;  // capacity of msg_buf
  u8* msg_buf;
};

// One ring (the ASQ's command-details table is unused on the ARQ).
struct fenra_adminq_ring {
  fenra_virt_mem dma_head;  // one fenra_dma_mem per entry
  fenra_dma_mem desc_buf;   // the descriptor ring
  fenra_virt_mem cmd_buf;   // ASQ: one fenra_asq_cmd_details per entry
  fenra_dma_mem* r_array;   // the entries' buffer records
  u16 count;                // 0: not initialised
  u16 next_to_use;
  u16 next_to_clean;
  u32 head;  // register offsets
  u32 tail;
  u32 len;
  u32 bah;
  u32 bal;
};

struct fenra_adminq_info {
  fenra_adminq_ring arq;
  fenra_adminq_ring asq;
  u32 asq_cmd_timeout;  // microseconds
  u16 num_arq_entries;  // set by the caller before initialisation
  u16 num_asq_entries;
  u16 arq_buf_size;
  u16 asq_buf_size;
  u16 fw_maj_ver;
  u16 fw_min_ver;
  u32 fw_build;
  u16 api_maj_ver;
  u16 api_min_ver;
  fenra_spinlock asq_spinlock;
  fenra_spinlock arq_spinlock;
  u32 asq_last_status;  // low 8 bits of the last completed command's retval
  u16 arq_last_status;  // retval of the last event taken
  u8 tools_aq;          // 1: the queue registers are the Tools AQ set
  u8 bypass_api_check;  // nonzero: an API major above 1 is accepted
  u32 nvm_update_state;  // the adapter module's NVM-update bookkeeping
  fenra_virt_mem nvm_buff;
  u8 nvm_release_on_done;
};

// Default times and sizes.
inline constexpr u32 FENRA_ASQ_CMD_TIMEOUT_US = 500000;
inline constexpr u32 FENRA_ASQ_CMD_TIMEOUT_LONG_US = 40000000;
inline constexpr u32 FENRA_ASQ_POLL_US = 50;
inline constexpr u32 FENRA_AQ_LEN_ENABLE = 0x80000000u;
inline constexpr u32 FENRA_AQ_LEN_CRITICAL = 0x40000000u;
inline constexpr u32 FENRA_ARQ_HEAD_MASK = 0x3FF;

// Queue register sets.
struct fenra_adminq_regs {
  u32 asq_head, asq_tail, asq_len, asq_bal, asq_bah;
  u32 arq_head, arq_tail, arq_len, arq_bal, arq_bah;
};
inline constexpr fenra_adminq_regs FENRA_VF_AQ_REGS = {0x6400, 0x8400, 0x6800, 0x7C00, 0x7800,
                                                       0x7400, 0x7000, 0x8000, 0x6C00, 0x6000};
inline constexpr fenra_adminq_regs FENRA_TOOLS_AQ_REGS = {
    0x80340, 0x80440, 0x80240, 0x80040, 0x80140, 0x803C0, 0x804C0, 0x802C0, 0x800C0, 0x801C0};
inline constexpr fenra_adminq_regs FENRA_PF_AQ_REGS = {
    0x80300, 0x80400, 0x80200, 0x80000, 0x80100, 0x80380, 0x80480, 0x80280, 0x80080, 0x80180};

// Feature flags (fenra_hw::flags), set by fenra_set_hw_flags.
inline constexpr u64 FENRA_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE = 0x1;  // NVM reads by AQ command
inline constexpr u64 FENRA_HW_FLAG_802_1AD_CAPABLE = 0x2;
inline constexpr u64 FENRA_HW_FLAG_AQ_PHY_ACCESS_CAPABLE = 0x4;
inline constexpr u64 FENRA_HW_FLAG_NVM_READ_REQUIRES_LOCK = 0x8;
inline constexpr u64 FENRA_HW_FLAG_FW_LLDP_STOPPABLE = 0x10;
inline constexpr u64 FENRA_HW_FLAG_FW_LLDP_PERSISTENT = 0x20;
inline constexpr u64 FENRA_HW_FLAG_AQ_PHY_ACCESS_EXTENDED = 0x40;
inline constexpr u64 FENRA_HW_FLAG_DROP_MODE = 0x80;

// ---- Capabilities ----

struct fenra_hw_capabilities {
  u32 switch_mode;
  u32 management_mode;
  u32 mng_protocols_over_mctp;
  u32 npar_enable;
  u32 os2bmc;
  u32 valid_functions;
  u8 sr_iov_1_1;
  u8 quepart;
  u8 evb_802_1_qbg;
  u8 evb_802_1_qbh;
  u8 dcb;
  u8 fcoe;
  u8 iscsi;
  u8 flex10_enable;
  u8 flex10_capable;
  u32 flex10_mode;
  u32 flex10_status;
  u8 sec_rev_disabled;  // the two flags of capability 0x0080
  u8 update_disabled;
  u8 mgmt_cem;
  u8 ieee_1588;
  u8 iwarp;
  u8 streamsort;
  u32 streamsort_guaranteed;
  u32 streamsort_best_effort;
  u8 rss;
  u32 rss_table_size;
  u32 rss_table_entry_width;
  u8 led[30];  // LED pin present, per pin
  u8 sdp[30];  // SDP pin present, per pin
  u32 num_vfs;
  u32 vf_base_id;
  u32 num_vsis;
  u32 num_rx_qp;
  u32 num_tx_qp;
  u32 base_queue;
  u32 num_msix_vectors;
  u32 num_msix_vectors_vf;
  u32 unused_1;
  u32 unused_2;
  u32 mdio_port_num;
  u32 mdio_port_mode;
  u8 parsed_mark;  // 5 after every parse
  u32 enabled_tcmap;
  u32 maxtc;
  u64 wr_csr_prot;
  u8 apm_wol_support;
  u32 wol_bit1;
  u8 acpi_prog_method;
};

// One capability element of the discovery answer (32 bytes).
inline constexpr u32 FENRA_CAP_ELEMENT_SIZE = 32;
inline constexpr u8 FENRA_AQC_LIST_FUNC_CAP = 10;
inline constexpr u8 FENRA_AQC_LIST_DEV_CAP = 11;

// ---- Link, bus, NVM and flow-control records ----

struct fenra_link_status {
  u32 phy_type;
  u32 link_speed;
  u8 link_info;   // bit 0 link up
  u8 an_info;     // bits 0x20, 0x40 the pause directions
  u8 req_fec_info;
  u8 fec_info;
  u8 ext_info;
  u8 loopback;
  u8 lse_enable;
  u16 max_frame_size;
  u8 crc_enable;
  u8 pacing;
  u8 unused;
  u8 module_type[3];
};

struct fenra_bus_info {
  u32 speed;  // MT/s: 2500, 5000, 8000 or 0
  u32 width;  // 1, 2, 4, 8 or 0
  u32 type;   // 3 PCI Express
};

struct fenra_nvm_info {
  u64 hw_semaphore_timeout;  // semaphore expiry, adapter timer units
  u32 timeout;               // ms
  u16 sr_size;               // Shadow RAM words
  u8 blank_nvm_mode;
  u16 version;
  u32 eetrack;
  u32 oem_ver;
};

struct fenra_fc_info {
  u32 current_mode;    // 0 none, 1 and 2 one direction each, 3 both
  u32 requested_mode;  // same coding
};

// ---- LAN host memory cache records (the tables the module's HMC code keeps) ----

// One kind of object in the cache: where it starts (bytes from the cache's
// start), how many the device allows, how many are placed, and their size.
struct fenra_hmc_obj_info {
  u64 base;
  u32 max_cnt;
  u32 cnt;
  u64 size;
};
enum fenra_hmc_lan_rsrc_type : u32 {
  FENRA_HMC_LAN_FULL = 0,
  FENRA_HMC_LAN_TX = 1,
  FENRA_HMC_LAN_RX = 2,
  FENRA_HMC_FCOE_CTX = 3,
  FENRA_HMC_FCOE_FILT = 4,
  FENRA_HMC_LAN_MAX = 5,
};
enum fenra_sd_entry_type : u32 {
  FENRA_SD_TYPE_INVALID = 0,
  FENRA_SD_TYPE_PAGED = 1,
  FENRA_SD_TYPE_DIRECT = 2,
};
// A backing page: of a page descriptor, or the whole of a direct segment.
struct fenra_hmc_bp {
  u32 entry_type;
  fenra_dma_mem addr;
  u32 sd_pd_index;
  u32 ref_cnt;
};
struct fenra_hmc_pd_entry {
  fenra_hmc_bp bp;
  u32 sd_index;
  u8 rsrc_pg;  // the page is the caller's: never freed here
  u8 valid;
};
// A paged segment's page of 512 page descriptors and the driver's copy.
struct fenra_hmc_pd_table {
  fenra_dma_mem pd_page_addr;
  fenra_hmc_pd_entry* pd_entry;
  fenra_virt_mem pd_entry_virt_mem;
  u32 ref_cnt;  // valid page descriptors
  u32 sd_index;
};
// One 2 MB segment descriptor: paged (pd_table) or direct (bp).
struct fenra_hmc_sd_entry {
  u32 entry_type;
  u8 valid;
  fenra_hmc_pd_table pd_table;
  fenra_hmc_bp bp;
};
struct fenra_hmc_sd_table {
  fenra_virt_mem addr;
  u32 sd_cnt;
  u32 ref_cnt;
  fenra_hmc_sd_entry* sd_entry;
};
struct fenra_hmc_info {
  u32 signature;
  u8 hmc_fn_id;
  u16 first_sd_index;
  fenra_hmc_obj_info* hmc_obj;
  fenra_virt_mem hmc_obj_virt_mem;
  fenra_hmc_sd_table sd_table;
};

// ---- The hardware record ----

struct fenra_hw {
  u8* hw_addr;              // mapped register base (the adapter module's)
  NAL_ADAPTER_HANDLE back;  // every register access and library service

  fenra_link_status link_info;
  fenra_link_status link_info_old;
  u8 get_link_info;  // set: link readers refresh first
  u32 media_type;
  u64 phy_types;

  fenra_mac_type mac_type;
  u8 emulation_platform;  // the emulation device-ID set

  fenra_bus_info bus;
  fenra_nvm_info nvm;
  fenra_fc_info fc;

  u16 device_id;
  u16 vendor_id;
  u16 subsystem_device_id;
  u16 subsystem_vendor_id;
  u8 revision_id;
  u8 port;  // bits 0-1 of 0x1C0480
  u8 adapter_stopped;
  u16 bus_device;
  u16 bus_func;

  fenra_hw_capabilities dev_caps;
  fenra_hw_capabilities func_caps;

  u8 pf_id;
  u16 partition_id;
  u16 num_partitions;
  u16 num_ports;

  fenra_adminq_info aq;

  u16 num_wol_proxy_filters;
  u16 wol_proxy_vsi_seid;

  u64 flags;  // FENRA_HW_FLAG_*

  u16 switch_tag;  // the three switch-tag EtherTypes
  u16 first_tag;
  u16 second_tag;

  u32 debug_mask;  // gates the descriptor dump

  // 1: registers are written directly, not through the admin queue's debug
  // write (set by the adapter module's open from 0x78E8C bit 0).
  u8 direct_register_access;

  fenra_hmc_info hmc;  // the LAN host memory cache (the module's HMC code)
};

// ---- OS glue (fenra_osdep.cpp) ----

// Register access through the adapter's installed register routine.
u32 fenra_rd32(struct fenra_hw* hw, u32 reg);
void fenra_wr32(struct fenra_hw* hw, u32 reg, u32 value);
inline constexpr u32 FENRA_REGISTER_WINDOW = 0x400000;  // offsets from here are refused

void fenra_msec_delay(u32 ms);
void fenra_usec_delay(u32 us);

fenra_status fenra_allocate_dma_mem(struct fenra_hw* hw, fenra_dma_mem* mem, u32 kind, u64 size,
                                    u32 alignment);
fenra_status fenra_free_dma_mem(struct fenra_hw* hw, fenra_dma_mem* mem);
fenra_status fenra_allocate_virt_mem(struct fenra_hw* hw, fenra_virt_mem* mem, u32 size);
fenra_status fenra_free_virt_mem(struct fenra_hw* hw, fenra_virt_mem* mem);
// The adapter library's copy result as an integer (nonzero when copied);
// 0 and nothing copied for a null pointer or a direction above 3.
uintptr_t fenra_memcpy(void* dst, const void* src, u32 size, u32 direction);
uintptr_t fenra_memset(void* ptr, int value, u32 size, u32 type);

// One formatted line (up to 500 characters) at library category 0x40.
void fenra_debug(struct fenra_hw* hw, u32 mask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
inline constexpr u32 FENRA_DEBUG_AQ_MESSAGE = 0x2000000;
inline constexpr u32 FENRA_DEBUG_AQ_DESCRIPTOR = 0x2000000;
inline constexpr u32 FENRA_DEBUG_AQ_DESC_BUFFER = 0x4000000;
inline constexpr u32 FENRA_DEBUG_AQ_COMMAND = 0x6000000;

void fenra_init_spinlock(fenra_spinlock* lock);
void fenra_acquire_spinlock(fenra_spinlock* lock);
void fenra_release_spinlock(fenra_spinlock* lock);
void fenra_destroy_spinlock(fenra_spinlock* lock);

// ---- Record set-up ----

fenra_status fenra_set_mac_type(struct fenra_hw* hw);
fenra_status fenra_init_shared_code(struct fenra_hw* hw);
bool fenra_is_vf(struct fenra_hw* hw);

// ---- Admin queue (fenra_adminq.cpp) ----

void fenra_fill_default_direct_cmd_desc(fenra_aq_desc* desc, u16 opcode);
void fenra_set_hw_flags(struct fenra_hw* hw);
// API at least major.minor (any major above `major` counts as later).
bool fenra_aq_api_at_least(const struct fenra_hw* hw, u16 major, u16 minor);

fenra_status fenra_init_adminq(struct fenra_hw* hw);
fenra_status fenra_shutdown_adminq(struct fenra_hw* hw);
fenra_status fenra_init_asq(struct fenra_hw* hw);
fenra_status fenra_init_arq(struct fenra_hw* hw);
fenra_status fenra_shutdown_asq(struct fenra_hw* hw);
fenra_status fenra_shutdown_arq(struct fenra_hw* hw);
fenra_status fenra_alloc_adminq_asq_ring(struct fenra_hw* hw);
fenra_status fenra_alloc_adminq_arq_ring(struct fenra_hw* hw);
fenra_status fenra_alloc_asq_bufs(struct fenra_hw* hw);
fenra_status fenra_alloc_arq_bufs(struct fenra_hw* hw);
void fenra_free_adminq_asq(struct fenra_hw* hw);
void fenra_free_adminq_arq(struct fenra_hw* hw);
void fenra_free_asq_bufs(struct fenra_hw* hw);
void fenra_free_arq_bufs(struct fenra_hw* hw);
fenra_status fenra_config_asq_regs(struct fenra_hw* hw);
fenra_status fenra_config_arq_regs(struct fenra_hw* hw);
void fenra_adminq_init_regs(struct fenra_hw* hw);
void fenra_adminq_disable(struct fenra_hw* hw);
void fenra_resume_aq(struct fenra_hw* hw);
fenra_status fenra_asq_send_command(struct fenra_hw* hw, fenra_aq_desc* desc, void* buff,
                                    u16 buff_size, fenra_asq_cmd_details* details);
bool fenra_asq_done(struct fenra_hw* hw);
u16 fenra_clean_asq(struct fenra_hw* hw);
fenra_status fenra_clean_arq_element(struct fenra_hw* hw, fenra_arq_event_info* e, u16* pending);
bool fenra_check_asq_alive(struct fenra_hw* hw);
fenra_status fenra_aq_queue_shutdown(struct fenra_hw* hw, u8 unloading);
void fenra_debug_aq(struct fenra_hw* hw, u32 mask, const fenra_aq_desc* desc, const void* buffer,
                    u16 buf_len);

// ---- Send hook (fenra_osdep.cpp) ----

// Every admin-queue command of this code: to the base driver in driverless
// mode, else the admin send queue (with recovery on the Tools AQ).
fenra_status fenra_aq_send_command(struct fenra_hw* hw, fenra_aq_desc* desc, void* buff,
                                   u16 buff_size, fenra_asq_cmd_details* details);
// The driverless route alone: the command through the base driver.
fenra_status fenra_aq_send_via_base_driver(struct fenra_hw* hw, fenra_aq_desc* desc, void* buff,
                                           u16 buff_size);
inline constexpr u32 FENRA_TOOLS_AQ_RECOVERY_PASSES = 4;

// The adapter module's routines the send hook calls. They come with the
// module; until it is built they are weak references (null when absent)
// and tests supply doubles.
NAL_STATUS _NalFenraBaseDriverExecuteAqCommand(NAL_ADAPTER_HANDLE Handle, fenra_aq_desc* Desc,
                                               void* Buffer, u16* BufferSize, u8 LongCommand)
    __attribute__((weak));
NAL_STATUS _NalFenraAcquireToolsAq(NAL_ADAPTER_HANDLE Handle, u8 SetPfContext)
    __attribute__((weak));
NAL_STATUS _NalFenraReleaseToolsAq(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
NAL_STATUS _NalFenraWaitForEmpReset(NAL_ADAPTER_HANDLE Handle) __attribute__((weak));
// The module's Tools-AQ fields: the acquired byte and the owner count.
// FALSE when the module keeps none for this adapter.
BOOLEAN _NalFenraGetToolsAqFields(NAL_ADAPTER_HANDLE Handle, u8** Acquired, s32** OwnerCount)
    __attribute__((weak));

// ---- Protected NVM blocks (fenra_protected.cpp) ----

struct fenra_protected_block {
  u32 word_offset;  // of the pointer word for a pointer block, else of the area
  u32 category;     // 0x40, 0x80 or 0x1000
  u8 is_pointer;
  u32 module_offset;  // added to the pointer
  u32 size;           // words; 0: derive it
  u16 mask;           // the bits of each word that are preserved
  u16* buffer;        // the saved words
};
inline constexpr u32 FENRA_PROTECTED_CATEGORY_40 = 0x40;
inline constexpr u32 FENRA_PROTECTED_CATEGORY_80 = 0x80;
inline constexpr u32 FENRA_PROTECTED_CATEGORY_1000 = 0x1000;

fenra_status fenra_get_protected_blocks(struct fenra_hw* hw, fenra_protected_block* blocks,
                                        u16* count, u32 mask, u16* image, u32 image_words);
fenra_status fenra_read_protected_blocks(struct fenra_hw* hw, fenra_protected_block* blocks,
                                         u16 count, u16* image, u32 image_words);
fenra_status fenra_write_protected_blocks(struct fenra_hw* hw, fenra_protected_block* blocks,
                                          u16 count, u16* image, u32 image_words);
fenra_status fenra_get_protected_blocks_from_table(struct fenra_hw* hw,
                                                   const fenra_protected_block* table,
                                                   u16 table_rows, fenra_protected_block* blocks,
                                                   u16* count, u32 mask, u16* image,
                                                   u32 image_words);
fenra_status fenra_get_protected_block_size(struct fenra_hw* hw, fenra_protected_block* block,
                                            u16* image, u32 image_words);
fenra_status fenra_read_protected_block(struct fenra_hw* hw, fenra_protected_block* block,
                                        u16* image, u32 image_words);
fenra_status fenra_write_protected_block(struct fenra_hw* hw, fenra_protected_block* block,
                                         u16* image, u32 image_words);

// ---- Firmware, resources, capabilities and debug (fenra_fw.cpp) ----

struct fenra_driver_version {
  u8 major_version;
  u8 minor_version;
  u8 build_version;
  u8 subbuild_version;
  u8 driver_string[32];
};

fenra_status fenra_aq_get_firmware_version(struct fenra_hw* hw, u16* fw_major, u16* fw_minor,
                                           u32* fw_build, u16* api_major, u16* api_minor,
                                           fenra_asq_cmd_details* details);
fenra_status fenra_aq_send_driver_version(struct fenra_hw* hw, fenra_driver_version* dv,
                                          fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_pf_context(struct fenra_hw* hw, u8 pf_id,
                                     fenra_asq_cmd_details* details);
fenra_status fenra_aq_request_resource(struct fenra_hw* hw, u16 resource, u16 access,
                                       u8 sdp_number, u64* timeout,
                                       fenra_asq_cmd_details* details);
fenra_status fenra_aq_release_resource(struct fenra_hw* hw, u16 resource, u8 sdp_number,
                                       fenra_asq_cmd_details* details);
fenra_status fenra_aq_discover_capabilities(struct fenra_hw* hw, void* buff, u16 buff_size,
                                            u16* data_size, u32 list_type,
                                            fenra_asq_cmd_details* details);
void fenra_parse_discover_capabilities(struct fenra_hw* hw, const void* buff, u32 cap_count,
                                       u32 list_type);
fenra_status fenra_aq_debug_read_register(struct fenra_hw* hw, u32 reg, u64* value,
                                          fenra_asq_cmd_details* details);
fenra_status fenra_aq_debug_write_register(struct fenra_hw* hw, u32 reg, u64 value,
                                           fenra_asq_cmd_details* details);
fenra_status fenra_aq_debug_command_ff07(struct fenra_hw* hw, u32 first, u32 second, u32 third,
                                         u32* result, fenra_asq_cmd_details* details);
fenra_status fenra_aq_debug_read_table(struct fenra_hw* hw, u8 cluster_id, u8 table_id,
                                       u32 start_index, u16 buff_size, void* buff,
                                       u16* ret_buff_size, u8* ret_next_table,
                                       u32* ret_next_index, fenra_asq_cmd_details* details);
fenra_status fenra_aq_mac_address_read(struct fenra_hw* hw, u16* flags, void* addrs,
                                       fenra_asq_cmd_details* details);
fenra_status fenra_aq_mac_address_write(struct fenra_hw* hw, u16 flags, const u8* mac_addr,
                                        fenra_asq_cmd_details* details);
fenra_status fenra_aq_clear_pxe_mode(struct fenra_hw* hw, fenra_asq_cmd_details* details);
fenra_status fenra_aq_send_msg_0802(struct fenra_hw* hw, u32 vf_id, u32 cookie_high,
                                    u32 cookie_low, void* buff, u16 buff_size,
                                    fenra_asq_cmd_details* details);
fenra_status fenra_aq_write_config_0104(struct fenra_hw* hw, void* record,
                                        fenra_asq_cmd_details* details);
fenra_status fenra_aq_write_config_0105(struct fenra_hw* hw, void* record,
                                        fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_filter_0120(struct fenra_hw* hw, u8 filter_index, void* record,
                                      bool set_filter, bool second_flag, bool first_valid,
                                      bool second_valid, fenra_asq_cmd_details* details);
fenra_status fenra_aq_get_reason_0121(struct fenra_hw* hw, u16* reason,
                                      fenra_asq_cmd_details* details);
fenra_status fenra_aq_clear_filters_025e(struct fenra_hw* hw, fenra_asq_cmd_details* details);

inline constexpr u32 FENRA_MAC_ADDR_BUFFER_SIZE = 24;
inline constexpr u16 FENRA_MAC_ADDR_LAN_VALID = 0x10;
inline constexpr u16 FENRA_MAC_ADDR_PORT_VALID = 0x40;
fenra_status fenra_get_mac_addr(struct fenra_hw* hw, u8* mac_addr);
fenra_status fenra_get_port_mac_addr(struct fenra_hw* hw, u8* mac_addr);
fenra_status fenra_validate_mac_addr(const u8* mac_addr);
void fenra_clear_pxe_mode(struct fenra_hw* hw);

// ---- NVM access the pieces above call (built with the NVM code) ----

fenra_status fenra_init_nvm(struct fenra_hw* hw);
fenra_status fenra_acquire_nvm(struct fenra_hw* hw, u32 access);
void fenra_release_nvm(struct fenra_hw* hw);
fenra_status fenra_read_nvm_word(struct fenra_hw* hw, u16 offset, u16* data);
fenra_status fenra_read_nvm_buffer_locked(struct fenra_hw* hw, u16 offset, u16* words,
                                          u16* data);
fenra_status __fenra_write_nvm_word(struct fenra_hw* hw, u32 offset, void* data);
fenra_status fenra_aq_read_nvm(struct fenra_hw* hw, u8 module_pointer, u32 offset, u16 length,
                               void* data, bool last_command, fenra_asq_cmd_details* details);

// The adapter-library NAL status of a failed debug register write.
BOOLEAN _NalFenraWriteRegisterViaAq(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value,
                                    NAL_STATUS* Status);
