// The Fenra LAN host memory cache: the queue contexts live in host memory
// that the device caches. This code sizes the cache for the queue counts,
// backs it with 2 MB segments (direct: one page; paged: a page of 512 page
// descriptors, each naming a 4 KB page), tells the device where each object
// kind starts, and packs and unpacks the transmit and receive queue
// contexts at their bit positions. Every routine answers a fenra_status.
#pragma once

#include "fenra_hw.h"

inline constexpr u32 FENRA_HMC_INFO_SIGNATURE = 0x484D5347;
inline constexpr u64 FENRA_HMC_DIRECT_BP_SIZE = 0x200000;  // one segment: 2 MB
inline constexpr u64 FENRA_HMC_PAGED_BP_SIZE = 4096;
inline constexpr u32 FENRA_HMC_PD_CNT_IN_SD = 512;
inline constexpr u32 FENRA_HMC_PD_BP_BUF_ALIGNMENT = 4096;
inline constexpr u32 FENRA_HMC_MAX_BP_COUNT = 512;
inline constexpr u64 FENRA_HMC_L2OBJ_BASE_ALIGNMENT = 512;

// Memory kinds handed to the DMA allocator.
inline constexpr u32 FENRA_MEM_PD_PAGE = 5;
inline constexpr u32 FENRA_MEM_PD_BP = 6;
inline constexpr u32 FENRA_MEM_DIRECT_BP = 7;

// Object sizes and maxima, and the per-PF bases (512-byte units) and counts.
inline constexpr u32 FENRA_GLHMC_LANTXOBJSZ = 0xC2004;
inline constexpr u32 FENRA_GLHMC_LANQMAX = 0xC2008;
inline constexpr u32 FENRA_GLHMC_LANRXOBJSZ = 0xC200C;
inline constexpr u32 FENRA_GLHMC_FCOEDDPOBJSZ = 0xC2010;
inline constexpr u32 FENRA_GLHMC_FCOEMAX = 0xC2014;
inline constexpr u32 FENRA_GLHMC_FCOEFOBJSZ = 0xC2018;
inline constexpr u32 FENRA_GLHMC_FCOEFMAX = 0xC20D0;
inline constexpr u32 FENRA_GLHMC_LANTXBASE = 0xC6200;
inline constexpr u32 FENRA_GLHMC_LANTXCNT = 0xC6300;
inline constexpr u32 FENRA_GLHMC_LANRXBASE = 0xC6400;
inline constexpr u32 FENRA_GLHMC_LANRXCNT = 0xC6500;
inline constexpr u32 FENRA_GLHMC_FCOEDDPBASE = 0xC6600;
inline constexpr u32 FENRA_GLHMC_FCOEDDPCNT = 0xC6700;
inline constexpr u32 FENRA_GLHMC_FCOEFBASE = 0xC6800;
inline constexpr u32 FENRA_GLHMC_FCOEFCNT = 0xC6900;
// The segment-descriptor registers.
inline constexpr u32 FENRA_PFHMC_SDCMD = 0xC0000;
inline constexpr u32 FENRA_PFHMC_SDDATALOW = 0xC0100;
inline constexpr u32 FENRA_PFHMC_SDDATAHIGH = 0xC0200;
inline constexpr u32 FENRA_PFHMC_PDINV = 0xC0300;
inline constexpr u32 FENRA_SDCMD_WRITE = 0x80000000u;
inline constexpr u32 FENRA_SDDATALOW_VALID = 0x1;
inline constexpr u32 FENRA_SDDATALOW_DIRECT = 0x2;
inline constexpr u32 FENRA_SDDATALOW_512_PAGES = 0x800;

// How the cache is backed.
enum fenra_hmc_model : u32 {
  FENRA_HMC_MODEL_DIRECT_PREFERRED = 0,
  FENRA_HMC_MODEL_DIRECT_ONLY = 1,
  FENRA_HMC_MODEL_PAGED_ONLY = 2,
};

// A create or delete request for a range of one object kind.
struct fenra_hmc_lan_create_obj_info {
  fenra_hmc_info* hmc_info;
  u32 rsrc_type;  // fenra_hmc_lan_rsrc_type
  u32 start_idx;
  u32 count;
  u32 entry_type;      // fenra_sd_entry_type
  u64 direct_mode_sz;  // 0: 2 MB
};
typedef fenra_hmc_lan_create_obj_info fenra_hmc_lan_delete_obj_info;

// The transmit queue context as the queue code fills it (fields in the
// packing table's order; the names of fields the queue code leaves at 0
// give their lowest context bit).
struct fenra_hmc_obj_txq {
  u16 head;
  u8 new_context;
  u64 base;  // ring address / 128
  u8 bit89;
  u8 timesync_ena;
  u8 bit91;
  u8 bit92;
  u16 bits128;
  u8 bits96;
  u8 head_wb_ena;
  u16 qlen;
  u8 bit174;
  u8 bit175;
  u8 bit176;
  u64 head_wb_addr;
  u32 bits896;
  u16 rdylist;
  u8 bit990;
  u16 bits13;
  u8 bit26;
  u8 bit27;
  u8 bit28;
  u8 bit29;
  u8 bits384;
  u8 bits391;
  u8 bits393;
  u8 bits395;
  u16 bits399;
  u16 bits415;
  u8 bit453;
  u8 bit454;
  u8 bits456;
  u8 bit458;
  u32 bits478;
  u32 bits498;
  u8 bit512;
  u8 bit513;
  u8 bit514;
  u8 bit515;
  u8 bit516;
  u8 bit517;
  u16 bits518;
  u32 bits528;
  u8 bits546;
  u8 bits549;
  u16 bits552;
  u16 bits568;
  u8 bits584;
  u32 bits592;
  u16 bits614;
  u64 bits640;
  u64 bits704;
  u64 bits768;
  u16 bits832;
  u16 bits842;
  u16 bits852;
  u64 bits928;
};

// The receive queue context as the queue code fills it.
struct fenra_hmc_obj_rxq {
  u16 head;
  u16 bits13;
  u64 base;  // ring address / 128
  u16 qlen;
  u16 dbuff;  // data buffer size / 128
  u16 hbuff;
  u8 dtype;
  u8 dsize;  // 1: 32-byte descriptors
  u8 crcstrip;
  u8 bit118;
  u8 bit119;
  u8 bits120;
  u8 bits124;
  u8 bit127;
  u32 rxmax;
  u8 bit193;
  u8 bit194;
  u8 bit195;
  u8 bit196;
  u16 bits198;
  u8 bit201;
  u16 bits132;
  u16 bits148;
  u8 bits128;
};

// One field of a packed context: where it sits in the caller's record, its
// width there, and its bits in the context.
struct fenra_ctx_ele {
  u16 offset;
  u16 size_of;
  u16 width;
  u16 lsb;
};
// The packing tables (57 transmit fields, 24 receive fields).
extern const fenra_ctx_ele fenra_hmc_txq_ce_info[57];
extern const fenra_ctx_ele fenra_hmc_rxq_ce_info[24];

// Packs `record` into `context` field by field (the bits around each field
// are kept) and unpacks it again; each field keeps its low `width` bits.
void fenra_set_hmc_context(u8* context, const fenra_ctx_ele* table, u32 fields, const void* record);
void fenra_get_hmc_context(const u8* context, const fenra_ctx_ele* table, u32 fields, void* record);

// The object registers as the device gives them: log2 sizes and maxima.
struct fenra_hmc_object_regs {
  u32 tx_log2, rx_log2, fcoe_log2, filter_log2;
  u32 lan_qmax, fcoe_max, filter_max;
};
// The largest cache placed (4096 segments, 8 GB): far above what any PF's
// queue counts need, and an SD table whose allocation fits its 32-bit size.
inline constexpr u64 FENRA_HMC_MAX_CACHE_BYTES = u64{4096} * FENRA_HMC_DIRECT_BP_SIZE;
// Fills the object table (five entries) for the counts (Tx, Rx, FCoE
// contexts, FCoE filters) at the device's sizes: each kind 512-aligned
// after the one before, the LAN-full entry their sum, the cache ending
// where the last object ends, in whole 2 MB segments. -50 for a count above
// its maximum, -26 for a size that cannot be placed; *failed_kind names the
// kind either concerns.
fenra_status fenra_hmc_place_objects(fenra_hmc_obj_info* table, const fenra_hmc_object_regs& regs,
                                     const u32 counts[4], u64* cache_size, u32* sd_count,
                                     u32* failed_kind);

u64 fenra_align_512(u64 value);
u64 fenra_calculate_l2fpm_size(u32 txq_num, u32 rxq_num, u32 fcoe_cntx_num, u32 fcoe_filt_num);

// The cache as a whole. Init sizes it (a cache already set up is shut down
// first); configure backs it and programs the object bases and counts.
fenra_status fenra_init_lan_hmc(struct fenra_hw* hw, u32 txq_num, u32 rxq_num, u32 fcoe_cntx_num,
                                u32 fcoe_filt_num);
fenra_status fenra_configure_lan_hmc(struct fenra_hw* hw, u32 model);
fenra_status fenra_shutdown_lan_hmc(struct fenra_hw* hw);
// True while the object table and the SD table exist.
bool fenra_lan_hmc_is_set_up(const struct fenra_hw* hw);

fenra_status fenra_create_lan_hmc_object(struct fenra_hw* hw, fenra_hmc_lan_create_obj_info* info);
fenra_status fenra_delete_lan_hmc_object(struct fenra_hw* hw, fenra_hmc_lan_delete_obj_info* info);
// The host address of object `index` of kind `rsrc_type`; -45 when its
// segment lies outside the SD table or is not backed, -46 when its page
// descriptor is not valid.
fenra_status fenra_hmc_get_object_va(struct fenra_hw* hw, u8** object_base, u32 rsrc_type,
                                     u32 index);

// Contexts of LAN queue `queue`.
fenra_status fenra_clear_lan_tx_queue_context(struct fenra_hw* hw, u16 queue);
fenra_status fenra_get_lan_tx_queue_context(struct fenra_hw* hw, u16 queue, fenra_hmc_obj_txq* s);
fenra_status fenra_set_lan_tx_queue_context(struct fenra_hw* hw, u16 queue,
                                            const fenra_hmc_obj_txq* s);
fenra_status fenra_clear_lan_rx_queue_context(struct fenra_hw* hw, u16 queue);
fenra_status fenra_get_lan_rx_queue_context(struct fenra_hw* hw, u16 queue, fenra_hmc_obj_rxq* s);
fenra_status fenra_set_lan_rx_queue_context(struct fenra_hw* hw, u16 queue,
                                            const fenra_hmc_obj_rxq* s);

// ---- Segment and page descriptor tables ----

fenra_status fenra_add_sd_table_entry(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 sd_index,
                                      u32 type, u64 direct_mode_sz);
fenra_status fenra_add_pd_table_entry(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 pd_index,
                                      fenra_dma_mem* rsrc_pg);
fenra_status fenra_remove_pd_bp(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 idx);
fenra_status fenra_prep_remove_sd_bp(fenra_hmc_info* hmc_info, u32 idx);
fenra_status fenra_remove_sd_bp_new(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 idx,
                                    BOOLEAN is_pf);
fenra_status fenra_prep_remove_pd_page(fenra_hmc_info* hmc_info, u32 idx);
fenra_status fenra_remove_pd_page_new(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 idx,
                                      BOOLEAN is_pf);
// The two steps of each removal for the PF.
fenra_status fenra_remove_bp(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 idx);
fenra_status fenra_remove_pd_page(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 idx);
