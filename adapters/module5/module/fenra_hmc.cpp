// The Fenra LAN host memory cache: its object table, its segment (SD) and
// page (PD) descriptor tables, and the packed queue contexts.
#include "fenra_hmc.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr u32 kMask = 0x40;  // the debug category of this code

// Each entry lists the member's byte offset, its storage size in bytes, its width in bits and its
// lowest bit in the packed context, in the order of the members of fenra_ctx_ele. The casts keep
// the size_t results from being a narrowing error inside the braces.
#define FENRA_CE(type, field, bits, low) \
  { static_cast<u16>(offsetof(type, field)), static_cast<u16>(sizeof(type::field)), bits, low }

// Keeps the lowest `width` bits. The 64-bit case is split off because shifting a u64 by 64 is
// undefined, and some context fields are 64 bits wide.
u64 LowBits(u64 value, u32 width) {
  return width >= 64 ? value : value & ((u64{1} << width) - 1);
}

// Assembles the member byte by byte with the lowest byte first, so the result is the member's
// numeric value on a little-endian host. size_of must not exceed 8, or the shift would reach the
// width of u64.
u64 ReadField(const void* record, const fenra_ctx_ele& e) {
  const u8* p = static_cast<const u8*>(record) + e.offset;
  u64 value = 0;
  for (u32 i = 0; i < e.size_of; i++) value |= static_cast<u64>(p[i]) << (8 * i);
  return value;
}

// Writes all size_of bytes of the member, so a narrow field read into a wider member leaves the
// upper bits zero instead of stale.
void WriteField(void* record, const fenra_ctx_ele& e, u64 value) {
  u8* p = static_cast<u8*>(record) + e.offset;
  for (u32 i = 0; i < e.size_of; i++) p[i] = static_cast<u8>(value >> (8 * i));
}

// A descriptor that was never initialised, or whose object table was freed, fails here before its
// pointers are followed.
bool InfoReady(const fenra_hmc_info* info) {
  return info != nullptr && info->signature == FENRA_HMC_INFO_SIGNATURE && info->hmc_obj != nullptr;
}

// Tells the device about segment `index`: data high, data low, command.
void WriteSd(struct fenra_hw* hw, u32 index, u64 pa, u32 type, bool valid) {
  // The flags share the word with the low address bits, so pa has to be aligned far enough for
  // those bits to be zero. The callers pass either the address of an aligned DMA buffer or 0.
  u32 low = static_cast<u32>(pa) | FENRA_SDDATALOW_512_PAGES;
  if (type == FENRA_SD_TYPE_DIRECT) low |= FENRA_SDDATALOW_DIRECT;
  if (valid) low |= FENRA_SDDATALOW_VALID;
  fenra_wr32(hw, FENRA_PFHMC_SDDATAHIGH, static_cast<u32>(pa >> 32));
  fenra_wr32(hw, FENRA_PFHMC_SDDATALOW, low);
  // The command names the segment and comes last, because the two data registers must already hold
  // the descriptor when it takes effect.
  fenra_wr32(hw, FENRA_PFHMC_SDCMD, index | FENRA_SDCMD_WRITE);
}

// May be called whether or not the table was allocated: a failed init and the shutdown both use
// it. Clearing hmc_obj matters because the other functions take a non-null pointer as proof that
// the table exists.
void FreeObjectTable(struct fenra_hw* hw) {
  if (hw->hmc.hmc_obj_virt_mem.va != nullptr)
    (void)fenra_free_virt_mem(hw, &hw->hmc.hmc_obj_virt_mem);
  hw->hmc.hmc_obj = nullptr;
}

// Frees the SD table, with any PD entry array a paged segment still holds.
void FreeSdTable(struct fenra_hw* hw) {
  // Only host bookkeeping is released here. The DMA pages behind the segments are released by
  // fenra_delete_lan_hmc_object, which therefore has to run before this while the entries still
  // exist.
  fenra_hmc_sd_table& table = hw->hmc.sd_table;
  // The arrays go before the table itself, since the table holds the only handles to them. With no
  // table the loop body never runs.
  for (u32 i = 0; table.sd_entry != nullptr && i < table.sd_cnt; i++) {
    fenra_hmc_pd_table& pd = table.sd_entry[i].pd_table;
    if (pd.pd_entry_virt_mem.va != nullptr) (void)fenra_free_virt_mem(hw, &pd.pd_entry_virt_mem);
    pd.pd_entry = nullptr;
  }
  if (table.addr.va != nullptr) (void)fenra_free_virt_mem(hw, &table.addr);
  // A null sd_entry is what lets a later init allocate a new table, sized for its own counts.
  table.sd_entry = nullptr;
  table.sd_cnt = 0;
  table.ref_cnt = 0;
}

// Removes the valid page descriptors of [first, last] whose segment is paged.
void RemovePds(struct fenra_hw* hw, fenra_hmc_info* info, u64 first, u64 last) {
  // Walks from last down to first. The test compares before it decrements, so first == 0 ends
  // properly although j is unsigned: with first 0 and last 2 the body sees 2, 1, 0.
  for (u64 j = last + 1; j-- > first;) {
    const u64 sd = j / FENRA_HMC_PD_CNT_IN_SD;
    // The delete path calls this before it checks the segment range, so pages past the end of the
    // table have to be skipped here.
    if (sd >= info->sd_table.sd_cnt) continue;
    fenra_hmc_sd_entry& entry = info->sd_table.sd_entry[sd];
    if (entry.entry_type != FENRA_SD_TYPE_PAGED || entry.pd_table.pd_entry == nullptr) continue;
    if (entry.pd_table.pd_entry[j % FENRA_HMC_PD_CNT_IN_SD].valid) {
      (void)fenra_remove_pd_bp(hw, info, static_cast<u32>(j));
    }
  }
}

}  // namespace

// ---- Context packing ----

const fenra_ctx_ele fenra_hmc_txq_ce_info[57] = {
    FENRA_CE(fenra_hmc_obj_txq, head, 13, 0),
    FENRA_CE(fenra_hmc_obj_txq, new_context, 1, 30),
    FENRA_CE(fenra_hmc_obj_txq, base, 57, 32),
    FENRA_CE(fenra_hmc_obj_txq, bit89, 1, 89),
    FENRA_CE(fenra_hmc_obj_txq, timesync_ena, 1, 90),
    FENRA_CE(fenra_hmc_obj_txq, bit91, 1, 91),
    FENRA_CE(fenra_hmc_obj_txq, bit92, 1, 92),
    FENRA_CE(fenra_hmc_obj_txq, bits128, 13, 128),
    FENRA_CE(fenra_hmc_obj_txq, bits96, 8, 96),
    FENRA_CE(fenra_hmc_obj_txq, head_wb_ena, 1, 160),
    FENRA_CE(fenra_hmc_obj_txq, qlen, 13, 161),
    FENRA_CE(fenra_hmc_obj_txq, bit174, 1, 174),
    FENRA_CE(fenra_hmc_obj_txq, bit175, 1, 175),
    FENRA_CE(fenra_hmc_obj_txq, bit176, 1, 176),
    FENRA_CE(fenra_hmc_obj_txq, head_wb_addr, 64, 192),
    FENRA_CE(fenra_hmc_obj_txq, bits896, 32, 896),
    FENRA_CE(fenra_hmc_obj_txq, rdylist, 10, 980),
    FENRA_CE(fenra_hmc_obj_txq, bit990, 1, 990),
    FENRA_CE(fenra_hmc_obj_txq, bits13, 13, 13),
    FENRA_CE(fenra_hmc_obj_txq, bit26, 1, 26),
    FENRA_CE(fenra_hmc_obj_txq, bit27, 1, 27),
    FENRA_CE(fenra_hmc_obj_txq, bit28, 1, 28),
    FENRA_CE(fenra_hmc_obj_txq, bit29, 1, 29),
    FENRA_CE(fenra_hmc_obj_txq, bits384, 7, 384),
    FENRA_CE(fenra_hmc_obj_txq, bits391, 2, 391),
    FENRA_CE(fenra_hmc_obj_txq, bits393, 2, 393),
    FENRA_CE(fenra_hmc_obj_txq, bits395, 4, 395),
    FENRA_CE(fenra_hmc_obj_txq, bits399, 16, 399),
    FENRA_CE(fenra_hmc_obj_txq, bits415, 16, 415),
    FENRA_CE(fenra_hmc_obj_txq, bit453, 1, 453),
    FENRA_CE(fenra_hmc_obj_txq, bit454, 1, 454),
    FENRA_CE(fenra_hmc_obj_txq, bits456, 2, 456),
    FENRA_CE(fenra_hmc_obj_txq, bit458, 1, 458),
    FENRA_CE(fenra_hmc_obj_txq, bits478, 18, 478),
    FENRA_CE(fenra_hmc_obj_txq, bits498, 14, 498),
    FENRA_CE(fenra_hmc_obj_txq, bit512, 1, 512),
    FENRA_CE(fenra_hmc_obj_txq, bit513, 1, 513),
    FENRA_CE(fenra_hmc_obj_txq, bit514, 1, 514),
    FENRA_CE(fenra_hmc_obj_txq, bit515, 1, 515),
    FENRA_CE(fenra_hmc_obj_txq, bit516, 1, 516),
    FENRA_CE(fenra_hmc_obj_txq, bit517, 1, 517),
    FENRA_CE(fenra_hmc_obj_txq, bits518, 10, 518),
    FENRA_CE(fenra_hmc_obj_txq, bits528, 18, 528),
    FENRA_CE(fenra_hmc_obj_txq, bits546, 3, 546),
    FENRA_CE(fenra_hmc_obj_txq, bits549, 3, 549),
    FENRA_CE(fenra_hmc_obj_txq, bits552, 16, 552),
    FENRA_CE(fenra_hmc_obj_txq, bits568, 16, 568),
    FENRA_CE(fenra_hmc_obj_txq, bits584, 8, 584),
    FENRA_CE(fenra_hmc_obj_txq, bits592, 22, 592),
    FENRA_CE(fenra_hmc_obj_txq, bits614, 16, 614),
    FENRA_CE(fenra_hmc_obj_txq, bits640, 64, 640),
    FENRA_CE(fenra_hmc_obj_txq, bits704, 64, 704),
    FENRA_CE(fenra_hmc_obj_txq, bits768, 64, 768),
    FENRA_CE(fenra_hmc_obj_txq, bits832, 10, 832),
    FENRA_CE(fenra_hmc_obj_txq, bits842, 10, 842),
    FENRA_CE(fenra_hmc_obj_txq, bits852, 10, 852),
    FENRA_CE(fenra_hmc_obj_txq, bits928, 52, 928),
};

// The bit ranges do not overlap, so the order of entries is free. The highest bit used is 201, so
// a context needs at least 26 bytes. Bits in no entry, such as 21 to 31, are not touched when
// packing. The entry count is repeated as a literal 24 in the Rx get and set functions and must
// change with it.
const fenra_ctx_ele fenra_hmc_rxq_ce_info[24] = {
    FENRA_CE(fenra_hmc_obj_rxq, head, 13, 0),      FENRA_CE(fenra_hmc_obj_rxq, bits13, 8, 13),
    FENRA_CE(fenra_hmc_obj_rxq, base, 57, 32),     FENRA_CE(fenra_hmc_obj_rxq, qlen, 13, 89),
    FENRA_CE(fenra_hmc_obj_rxq, dbuff, 7, 102),    FENRA_CE(fenra_hmc_obj_rxq, hbuff, 5, 109),
    FENRA_CE(fenra_hmc_obj_rxq, dtype, 2, 114),    FENRA_CE(fenra_hmc_obj_rxq, dsize, 1, 116),
    FENRA_CE(fenra_hmc_obj_rxq, crcstrip, 1, 117), FENRA_CE(fenra_hmc_obj_rxq, bit118, 1, 118),
    FENRA_CE(fenra_hmc_obj_rxq, bit119, 1, 119),   FENRA_CE(fenra_hmc_obj_rxq, bits120, 4, 120),
    FENRA_CE(fenra_hmc_obj_rxq, bits124, 2, 124),  FENRA_CE(fenra_hmc_obj_rxq, bit127, 1, 127),
    FENRA_CE(fenra_hmc_obj_rxq, rxmax, 14, 174),   FENRA_CE(fenra_hmc_obj_rxq, bit193, 1, 193),
    FENRA_CE(fenra_hmc_obj_rxq, bit194, 1, 194),   FENRA_CE(fenra_hmc_obj_rxq, bit195, 1, 195),
    FENRA_CE(fenra_hmc_obj_rxq, bit196, 1, 196),   FENRA_CE(fenra_hmc_obj_rxq, bits198, 3, 198),
    FENRA_CE(fenra_hmc_obj_rxq, bit201, 1, 201),   FENRA_CE(fenra_hmc_obj_rxq, bits132, 16, 132),
    FENRA_CE(fenra_hmc_obj_rxq, bits148, 16, 148), FENRA_CE(fenra_hmc_obj_rxq, bits128, 4, 128),
};

#undef FENRA_CE

// Bit by bit over the field's span: no shift ever reaches the width of
// the value (a 64-bit field at an odd bit spans nine bytes).
void fenra_set_hmc_context(u8* context, const fenra_ctx_ele* table, u32 fields,
                           const void* record) {
  // Fields are written one after another into the existing buffer, and neighbours sharing a byte
  // are preserved. Nothing here knows the buffer's length: it must reach the highest bit named in
  // the table.
  for (u32 f = 0; f < fields; f++) {
    const fenra_ctx_ele& e = table[f];
    // Excess high bits are dropped without an error: 8192 in a 13-bit queue length is stored as 0,
    // so range checks belong to the caller.
    const u64 value = LowBits(ReadField(record, e), e.width);
    for (u32 i = 0; i < e.width; i++) {
      const u32 bit = e.lsb + i;
      // The Rx qlen starts at bit 89, so its lowest bit lands in byte 11 (89 / 8) under mask 0x02
      // (89 % 8 is 1).
      const u8 mask = static_cast<u8>(1u << (bit % 8));
      if ((value >> i) & 1) {
        context[bit / 8] = static_cast<u8>(context[bit / 8] | mask);
      } else {
        // Zero bits are cleared explicitly, so packing over an older context leaves none of the
        // field's former bits behind.
        context[bit / 8] = static_cast<u8>(context[bit / 8] & ~mask);
      }
    }
  }
}

// The inverse of fenra_set_hmc_context for the same table. Members of the record that have no
// entry in the table keep whatever the caller put there.
void fenra_get_hmc_context(const u8* context, const fenra_ctx_ele* table, u32 fields,
                           void* record) {
  for (u32 f = 0; f < fields; f++) {
    const fenra_ctx_ele& e = table[f];
    u64 value = 0;
    for (u32 i = 0; i < e.width; i++) {
      const u32 bit = e.lsb + i;
      if ((context[bit / 8] >> (bit % 8)) & 1) value |= u64{1} << i;
    }
    WriteField(record, e, value);
  }
}

// ---- Sizes ----

u64 fenra_align_512(u64 value) {
  // Rounds up to the next multiple and leaves exact multiples and 0 alone. The mask works only for
  // a power-of-two alignment. A value close to the top of u64 would wrap to a small one, which is
  // why fenra_hmc_place_objects bounds the end before calling this.
  return (value + FENRA_HMC_L2OBJ_BASE_ALIGNMENT - 1) & ~(FENRA_HMC_L2OBJ_BASE_ALIGNMENT - 1);
}

// Uses fixed object sizes of 128, 32, 64 and 64 bytes and aligns after each kind. With 512-byte
// alignment, 5 Tx queues take 640 bytes, rounded to 1024, and 3 Rx queues bring that to 1120,
// rounded to 1536. fenra_hmc_place_objects uses the device's sizes instead, so the two results can
// differ.
u64 fenra_calculate_l2fpm_size(u32 txq_num, u32 rxq_num, u32 fcoe_cntx_num, u32 fcoe_filt_num) {
  u64 size = fenra_align_512(u64{txq_num} * 128);
  size = fenra_align_512(size + u64{rxq_num} * 32);
  size = fenra_align_512(size + u64{fcoe_cntx_num} * 64);
  return fenra_align_512(size + u64{fcoe_filt_num} * 64);
}

// ---- Placing the objects ----

fenra_status fenra_hmc_place_objects(fenra_hmc_obj_info* table, const fenra_hmc_object_regs& regs,
                                     const u32 counts[4], u64* cache_size, u32* sd_count,
                                     u32* failed_kind) {
  // The rows must stay in the order of `counts` and of the object kinds that follow
  // FENRA_HMC_LAN_TX, because a single index k walks all three. Tx and Rx share one queue limit.
  struct Kind {
    u32 max, log2;
  } const kinds[4] = {{regs.lan_qmax, regs.tx_log2},
                      {regs.lan_qmax, regs.rx_log2},
                      {regs.fcoe_max, regs.fcoe_log2},
                      {regs.filter_max, regs.filter_log2}};
  // The totals of the FENRA_HMC_LAN_FULL row are built with += below, so they have to start from
  // zero.
  std::memset(table, 0, sizeof(fenra_hmc_obj_info) * FENRA_HMC_LAN_MAX);
  u64 next = 0;
  for (u32 k = 0; k < 4; k++) {
    fenra_hmc_obj_info& obj = table[FENRA_HMC_LAN_TX + k];
    obj.max_cnt = kinds[k].max;
    obj.cnt = counts[k];
    obj.base = next;
    // Recorded before the checks, together with the counts above, so that a caller seeing an error
    // can tell which kind failed and print what it asked for.
    if (failed_kind != nullptr) *failed_kind = FENRA_HMC_LAN_TX + k;
    if (obj.cnt > obj.max_cnt) return FENRA_ERR_INVALID_HMC_OBJ_COUNT;
    // A size the device gives that the cache cannot hold (an end past 64
    // bits, or more segments than the SD table's size can count) is refused
    // rather than wrapped.
    if (kinds[k].log2 >= 64) return FENRA_ERR_INVALID_SIZE;
    // The device gives sizes as powers of two: a register value of 7 means 128-byte objects.
    obj.size = u64{1} << kinds[k].log2;
    u64 bytes = 0;
    u64 end = 0;
    // The product, the sum and the upper limit are tested in that order, so `end` is compared only
    // when neither step has wrapped.
    if (__builtin_mul_overflow(obj.size, u64{obj.cnt}, &bytes) ||
        __builtin_add_overflow(obj.base, bytes, &end) || end > FENRA_HMC_MAX_CACHE_BYTES) {
      return FENRA_ERR_INVALID_SIZE;
    }
    // The next kind starts on an aligned boundary: with 512-byte alignment, five 128-byte Tx
    // contexts end at 640 and the Rx contexts begin at 1024.
    next = fenra_align_512(end);
    table[FENRA_HMC_LAN_FULL].max_cnt += obj.max_cnt;
    table[FENRA_HMC_LAN_FULL].cnt += obj.cnt;
  }
  if (failed_kind != nullptr) *failed_kind = FENRA_HMC_LAN_FULL;
  // This row describes the whole cache as a single object at base 0. Its size is all bytes
  // including padding, although its cnt is the sum of the four counts, so only index 0 with a
  // count of 1 addresses it meaningfully.
  table[FENRA_HMC_LAN_FULL].size = next;
  if (cache_size != nullptr) *cache_size = next;
  // Rounds up, so one byte past a segment boundary costs another segment. An empty cache gives 0
  // segments, which fenra_init_lan_hmc refuses.
  if (sd_count != nullptr) {
    *sd_count = static_cast<u32>((next + FENRA_HMC_DIRECT_BP_SIZE - 1) / FENRA_HMC_DIRECT_BP_SIZE);
  }
  return FENRA_SUCCESS;
}

// ---- The cache as a whole ----

bool fenra_lan_hmc_is_set_up(const struct fenra_hw* hw) {
  // True once fenra_init_lan_hmc has built both tables. It does not tell whether the segments are
  // backed by memory, which is the work of fenra_configure_lan_hmc.
  return hw != nullptr && hw->hmc.hmc_obj != nullptr && hw->hmc.sd_table.sd_entry != nullptr;
}

// Reads the device's object sizes and limits, lays the objects out and allocates the two host
// tables. No segment gets memory yet; fenra_configure_lan_hmc does that next. If a step fails
// after the object table was allocated, that table is freed again, so a failed call does not count
// as set up.
fenra_status fenra_init_lan_hmc(struct fenra_hw* hw, u32 txq_num, u32 rxq_num, u32 fcoe_cntx_num,
                                u32 fcoe_filt_num) {
  if (hw == nullptr) return FENRA_ERR_BAD_PTR;
  // A cache left from an earlier start (one that failed later on) goes
  // first: its tables were sized for the earlier counts.
  if (hw->hmc.hmc_obj != nullptr || hw->hmc.sd_table.sd_entry != nullptr) {
    (void)fenra_shutdown_lan_hmc(hw);
  }
  fenra_hmc_info& info = hw->hmc;
  // Create, delete and address lookup all refuse a descriptor without this signature. It stays set
  // after a shutdown, so the table pointers decide whether a cache exists.
  info.signature = FENRA_HMC_INFO_SIGNATURE;
  info.hmc_fn_id = hw->pf_id;
  fenra_status sc = fenra_allocate_virt_mem(
      hw, &info.hmc_obj_virt_mem, static_cast<u32>(sizeof(fenra_hmc_obj_info) * FENRA_HMC_LAN_MAX));
  if (sc != FENRA_SUCCESS) return sc;
  info.hmc_obj = static_cast<fenra_hmc_obj_info*>(info.hmc_obj_virt_mem.va);
  std::memset(info.hmc_obj, 0, sizeof(fenra_hmc_obj_info) * FENRA_HMC_LAN_MAX);

  fenra_hmc_object_regs regs = {};
  regs.tx_log2 = fenra_rd32(hw, FENRA_GLHMC_LANTXOBJSZ);
  regs.rx_log2 = fenra_rd32(hw, FENRA_GLHMC_LANRXOBJSZ);
  regs.fcoe_log2 = fenra_rd32(hw, FENRA_GLHMC_FCOEDDPOBJSZ);
  regs.filter_log2 = fenra_rd32(hw, FENRA_GLHMC_FCOEFOBJSZ);
  regs.lan_qmax = fenra_rd32(hw, FENRA_GLHMC_LANQMAX);
  regs.fcoe_max = fenra_rd32(hw, FENRA_GLHMC_FCOEMAX);
  regs.filter_max = fenra_rd32(hw, FENRA_GLHMC_FCOEFMAX);
  const u32 counts[4] = {txq_num, rxq_num, fcoe_cntx_num, fcoe_filt_num};
  u64 size = 0;
  u32 sd_cnt = 0;
  u32 failed = 0;
  sc = fenra_hmc_place_objects(info.hmc_obj, regs, counts, &size, &sd_cnt, &failed);
  if (sc != FENRA_SUCCESS) {
    static const char* const kWhat[FENRA_HMC_LAN_MAX] = {"LAN", "Tx context", "Rx context",
                                                         "FCoE context", "FCoE filter"};
    // A reference into the object table, so the messages below have to be printed before
    // FreeObjectTable releases it.
    const fenra_hmc_obj_info& obj = info.hmc_obj[failed];
    if (sc == FENRA_ERR_INVALID_HMC_OBJ_COUNT) {
      fenra_debug(hw, kMask,
                  "%s: fenra_init_lan_hmc: %s: asks for 0x%x but max allowed is 0x%x, returns "
                  "error %d\n",
                  __func__, kWhat[failed], obj.cnt, obj.max_cnt, sc);
    } else {
      fenra_debug(hw, kMask, "%s: fenra_init_lan_hmc: %s: 0x%x objects do not fit the cache\n",
                  __func__, kWhat[failed], obj.cnt);
    }
    FreeObjectTable(hw);
    return sc;
  }

  info.first_sd_index = 0;
  info.sd_table.ref_cnt = 0;
  // The cache ends where the last object ends, at the sizes the device
  // gives (not at fixed sizes): every object lies inside the segments.
  if (info.sd_table.sd_entry == nullptr) {
    info.sd_table.sd_cnt = sd_cnt;
    // With all four counts zero the layout is empty and needs no segment, which is reported as a
    // bad count instead of allocating a zero-length table.
    sc = sd_cnt == 0
             ? FENRA_ERR_INVALID_HMC_OBJ_COUNT
             : fenra_allocate_virt_mem(hw, &info.sd_table.addr,
                                       static_cast<u32>(sizeof(fenra_hmc_sd_entry) * sd_cnt));
    if (sc != FENRA_SUCCESS) {
      info.sd_table.sd_cnt = 0;
      FreeObjectTable(hw);
      return sc;
    }
    info.sd_table.sd_entry = static_cast<fenra_hmc_sd_entry*>(info.sd_table.addr.va);
    // fenra_add_sd_table_entry recognises an unused entry by its clear valid flag and null
    // addresses, so the new table must be all zero.
    std::memset(info.sd_table.sd_entry, 0, sizeof(fenra_hmc_sd_entry) * sd_cnt);
  }
  (void)size;
  return FENRA_SUCCESS;
}

// Backs the whole cache with memory first and only then tells the device where each kind of object
// starts. Needs a successful fenra_init_lan_hmc, whose layout it reads.
fenra_status fenra_configure_lan_hmc(struct fenra_hw* hw, u32 model) {
  if (hw == nullptr || !InfoReady(&hw->hmc)) return FENRA_ERR_BAD_PTR;
  fenra_hmc_info& info = hw->hmc;
  fenra_hmc_lan_create_obj_info request = {};
  request.hmc_info = &info;
  request.rsrc_type = FENRA_HMC_LAN_FULL;
  request.start_idx = 0;
  // One object of the full kind spans the entire cache, so a single create request reaches every
  // segment.
  request.count = 1;
  request.direct_mode_sz = info.hmc_obj[FENRA_HMC_LAN_FULL].size;
  fenra_status sc = FENRA_SUCCESS;
  switch (model) {
    case FENRA_HMC_MODEL_DIRECT_PREFERRED:
    case FENRA_HMC_MODEL_DIRECT_ONLY:
      request.entry_type = FENRA_SD_TYPE_DIRECT;
      sc = fenra_create_lan_hmc_object(hw, &request);
      // The retry relies on the failed create having undone its direct segments, since an entry
      // that is still allocated keeps its old type and would not become paged.
      if (sc != FENRA_SUCCESS && model == FENRA_HMC_MODEL_DIRECT_PREFERRED) {
        request.entry_type = FENRA_SD_TYPE_PAGED;
        sc = fenra_create_lan_hmc_object(hw, &request);
      }
      break;
    case FENRA_HMC_MODEL_PAGED_ONLY:
      request.entry_type = FENRA_SD_TYPE_PAGED;
      sc = fenra_create_lan_hmc_object(hw, &request);
      break;
    default:
      fenra_debug(hw, kMask, "%s: fenra_configure_lan_hmc: Unknown SD type: %d\n", __func__,
                  static_cast<int>(model));
      return FENRA_ERR_INVALID_SD_TYPE;
  }
  // Returning here keeps the base and count registers untouched when the cache has no memory
  // behind it.
  if (sc != FENRA_SUCCESS) return sc;

  struct Regs {
    u32 kind, base, count;
  } const regs[] = {{FENRA_HMC_LAN_TX, FENRA_GLHMC_LANTXBASE, FENRA_GLHMC_LANTXCNT},
                    {FENRA_HMC_LAN_RX, FENRA_GLHMC_LANRXBASE, FENRA_GLHMC_LANRXCNT},
                    {FENRA_HMC_FCOE_CTX, FENRA_GLHMC_FCOEDDPBASE, FENRA_GLHMC_FCOEDDPCNT},
                    {FENRA_HMC_FCOE_FILT, FENRA_GLHMC_FCOEFBASE, FENRA_GLHMC_FCOEFCNT}};
  // Each of these registers is an array with one 4-byte slot per function, so function 3 writes 12
  // bytes past the first slot.
  const u32 f = info.hmc_fn_id;
  for (const Regs& r : regs) {
    const fenra_hmc_obj_info& obj = info.hmc_obj[r.kind];
    // The device takes the base in units of 512 bytes: a base of 1024 is written as 2.
    fenra_wr32(hw, r.base + 4 * f, static_cast<u32>((obj.base & 0xFFFFFF) / 512));
    fenra_wr32(hw, r.count + 4 * f, obj.cnt);
  }
  return FENRA_SUCCESS;
}

// The delete comes first because it needs both tables to find the pages. The tables are then freed
// whatever it returned, and its status is passed on. Calling this again frees nothing and returns
// the delete's pointer error, because sd_entry is null by then.
fenra_status fenra_shutdown_lan_hmc(struct fenra_hw* hw) {
  if (hw == nullptr) return FENRA_ERR_BAD_PTR;
  fenra_hmc_lan_delete_obj_info request = {};
  request.hmc_info = &hw->hmc;
  request.rsrc_type = FENRA_HMC_LAN_FULL;
  request.start_idx = 0;
  request.count = 1;
  const fenra_status sc = fenra_delete_lan_hmc_object(hw, &request);
  FreeSdTable(hw);
  FreeObjectTable(hw);
  return sc;
}

// Turns an object range into a byte range, then into segments and, where a segment is paged, into
// pages. Takes a reference on each segment or page, allocating those that do not exist yet. On
// failure it gives back what this call took.
fenra_status fenra_create_lan_hmc_object(struct fenra_hw* hw, fenra_hmc_lan_create_obj_info* info) {
  if (info == nullptr) {
    fenra_debug(hw, kMask, "%s: fenra_create_lan_hmc_object: bad info ptr\n", __func__);
    return FENRA_ERR_BAD_PTR;
  }
  if (info->hmc_info == nullptr) {
    fenra_debug(hw, kMask, "%s: fenra_create_lan_hmc_object: bad hmc_info ptr\n", __func__);
    return FENRA_ERR_BAD_PTR;
  }
  fenra_hmc_info* hmc = info->hmc_info;
  if (hmc->signature != FENRA_HMC_INFO_SIGNATURE || hmc->hmc_obj == nullptr ||
      info->rsrc_type >= FENRA_HMC_LAN_MAX) {
    fenra_debug(hw, kMask, "%s: fenra_create_lan_hmc_object: bad signature\n", __func__);
    return FENRA_ERR_BAD_PTR;
  }
  const fenra_hmc_obj_info& obj = hmc->hmc_obj[info->rsrc_type];
  if (info->start_idx >= obj.cnt) {
    fenra_debug(hw, kMask, "%s: fenra_create_lan_hmc_object: returns error %d\n", __func__,
                FENRA_ERR_INVALID_HMC_OBJ_INDEX);
    return FENRA_ERR_INVALID_HMC_OBJ_INDEX;
  }
  // Added in 64 bits, since in 32 bits a start of 1 and a count of 0xFFFFFFFF would sum to 0 and
  // pass.
  if (u64{info->start_idx} + info->count > obj.cnt) {
    fenra_debug(hw, kMask, "%s: fenra_create_lan_hmc_object: returns error %d\n", __func__,
                FENRA_ERR_INVALID_HMC_OBJ_COUNT);
    return FENRA_ERR_INVALID_HMC_OBJ_COUNT;
  }
  // An empty range has no last byte: with base 0 and start 0 the subtraction below would wrap to
  // the largest u64.
  if (info->count == 0) return FENRA_SUCCESS;
  const u64 first_byte = obj.base + obj.size * info->start_idx;
  // The last byte is inclusive, so a range ending exactly on a segment boundary does not claim the
  // segment after it.
  const u64 last_byte = obj.base + obj.size * (u64{info->start_idx} + info->count) - 1;
  const u64 first_sd = first_byte / FENRA_HMC_DIRECT_BP_SIZE;
  const u64 last_sd = last_byte / FENRA_HMC_DIRECT_BP_SIZE;
  if (hmc->sd_table.sd_entry == nullptr || first_sd >= hmc->sd_table.sd_cnt ||
      last_sd + 1 > hmc->sd_table.sd_cnt) {
    fenra_debug(hw, kMask, "%s: fenra_create_lan_hmc_object: returns error %d\n", __func__,
                FENRA_ERR_INVALID_SD_INDEX);
    return FENRA_ERR_INVALID_SD_INDEX;
  }
  const u64 first_pd = first_byte / FENRA_HMC_PAGED_BP_SIZE;
  const u64 last_pd = last_byte / FENRA_HMC_PAGED_BP_SIZE;
  // A size of 0 in the request means one full segment per direct buffer.
  const u64 direct_size =
      info->direct_mode_sz == 0 ? FENRA_HMC_DIRECT_BP_SIZE : info->direct_mode_sz;

  fenra_status sc = FENRA_SUCCESS;
  u64 j = first_sd;
  bool failing_sd_added = false;
  for (; j <= last_sd; j++) {
    const u32 sd = static_cast<u32>(j);
    sc = fenra_add_sd_table_entry(hw, hmc, sd, info->entry_type, direct_size);
    if (sc != FENRA_SUCCESS) break;
    fenra_hmc_sd_entry& entry = hmc->sd_table.sd_entry[sd];
    // Reads the type from the entry, not from the request: a segment allocated earlier keeps its
    // own type, and its pages have to be handled accordingly.
    if (entry.entry_type == FENRA_SD_TYPE_PAGED) {
      // The pages of the range that fall in this segment.
      const u64 pd_lo =
          j * FENRA_HMC_PD_CNT_IN_SD > first_pd ? j * FENRA_HMC_PD_CNT_IN_SD : first_pd;
      const u64 pd_end = (j + 1) * FENRA_HMC_PD_CNT_IN_SD;
      // Clips the page range to this segment. If a segment holds 512 pages, a range of pages 500
      // to 1030 is handled as 500-511, 512-1023 and 1024-1030.
      const u64 pd_hi = pd_end - 1 < last_pd ? pd_end - 1 : last_pd;
      u64 i = pd_lo;
      for (; i <= pd_hi; i++) {
        sc = fenra_add_pd_table_entry(hw, hmc, static_cast<u32>(i), nullptr);
        if (sc != FENRA_SUCCESS) break;
      }
      if (sc != FENRA_SUCCESS) {
        while (i-- > pd_lo) (void)fenra_remove_pd_bp(hw, hmc, static_cast<u32>(i));
        // The segment entry itself was added before the page failed, so the undo below has to
        // include segment j as well.
        failing_sd_added = true;
        break;
      }
    }
    // The device learns of a segment once, and only after its page descriptors are filled in. A
    // segment that is already valid, shared with an earlier object, is not written again.
    if (!entry.valid) {
      entry.valid = 1;
      const u64 pa = entry.entry_type == FENRA_SD_TYPE_PAGED ? entry.pd_table.pd_page_addr.pa
                                                             : entry.bp.addr.pa;
      WriteSd(hw, sd, pa, entry.entry_type, true);
    }
  }
  if (sc == FENRA_SUCCESS) return FENRA_SUCCESS;

  // Undo from the failing segment (when its entry was added) back to the
  // first one.
  u64 k = failing_sd_added ? j + 1 : j;
  // If adding segment 3 itself failed, the undo starts at 2; if one of its pages failed, it starts
  // at 3.
  while (k-- > first_sd) {
    const u32 sd = static_cast<u32>(k);
    fenra_hmc_sd_entry& entry = hmc->sd_table.sd_entry[sd];
    // Segments shared with other objects survive the undo: a paged one refuses removal while it
    // still has valid pages, and a direct one merely loses one reference.
    if (entry.entry_type == FENRA_SD_TYPE_PAGED) {
      const u64 pd_lo =
          k * FENRA_HMC_PD_CNT_IN_SD > first_pd ? k * FENRA_HMC_PD_CNT_IN_SD : first_pd;
      const u64 pd_end = (k + 1) * FENRA_HMC_PD_CNT_IN_SD;
      const u64 pd_hi = pd_end - 1 < last_pd ? pd_end - 1 : last_pd;
      // The pages of the failing segment were already removed where the failure occurred. Removing
      // them again could drop references that belong to another object.
      if (k != j) RemovePds(hw, hmc, pd_lo, pd_hi);
      (void)fenra_remove_pd_page(hw, hmc, sd);
    } else if (entry.entry_type == FENRA_SD_TYPE_DIRECT) {
      (void)fenra_remove_bp(hw, hmc, sd);
    }
  }
  // The caller gets the error that stopped the create; results of the undo steps are ignored.
  return sc;
}

// Mirrors the create: drops this range's references on pages, then on segments, and memory goes
// only with the last reference. FENRA_ERR_NOT_READY can mean that a segment is still shared, in
// which case this range's share has been released all the same.
fenra_status fenra_delete_lan_hmc_object(struct fenra_hw* hw, fenra_hmc_lan_delete_obj_info* info) {
  if (info == nullptr) {
    fenra_debug(hw, kMask, "%s: fenra_delete_hmc_object: bad info ptr\n", __func__);
    return FENRA_ERR_BAD_PTR;
  }
  if (info->hmc_info == nullptr) {
    fenra_debug(hw, kMask, "%s: fenra_delete_hmc_object: bad info->hmc_info ptr\n", __func__);
    return FENRA_ERR_BAD_PTR;
  }
  fenra_hmc_info* hmc = info->hmc_info;
  if (hmc->signature != FENRA_HMC_INFO_SIGNATURE) {
    fenra_debug(hw, kMask, "%s: fenra_delete_hmc_object: bad hmc_info->signature\n", __func__);
    return FENRA_ERR_BAD_PTR;
  }
  if (hmc->sd_table.sd_entry == nullptr) {
    fenra_debug(hw, kMask, "%s: fenra_delete_hmc_object: bad sd_entry\n", __func__);
    return FENRA_ERR_BAD_PTR;
  }
  if (hmc->hmc_obj == nullptr || info->rsrc_type >= FENRA_HMC_LAN_MAX) {
    fenra_debug(hw, kMask, "%s: fenra_delete_hmc_object: bad hmc_info->hmc_obj\n", __func__);
    return FENRA_ERR_BAD_PTR;
  }
  const fenra_hmc_obj_info& obj = hmc->hmc_obj[info->rsrc_type];
  if (info->start_idx >= obj.cnt) {
    fenra_debug(hw, kMask, "%s: fenra_delete_hmc_object: returns error %d\n", __func__,
                FENRA_ERR_INVALID_HMC_OBJ_INDEX);
    return FENRA_ERR_INVALID_HMC_OBJ_INDEX;
  }
  if (u64{info->start_idx} + info->count > obj.cnt) {
    fenra_debug(hw, kMask, "%s: fenra_delete_hmc_object: returns error %d\n", __func__,
                FENRA_ERR_INVALID_HMC_OBJ_COUNT);
    return FENRA_ERR_INVALID_HMC_OBJ_COUNT;
  }
  if (info->count == 0) return FENRA_SUCCESS;
  const u64 first_byte = obj.base + obj.size * info->start_idx;
  const u64 last_byte = obj.base + obj.size * (u64{info->start_idx} + info->count) - 1;
  // Pages go before segments, because fenra_remove_pd_page refuses a segment whose page table
  // still counts a valid page.
  RemovePds(hw, hmc, first_byte / FENRA_HMC_PAGED_BP_SIZE, last_byte / FENRA_HMC_PAGED_BP_SIZE);

  const u64 first_sd = first_byte / FENRA_HMC_DIRECT_BP_SIZE;
  const u64 last_sd = last_byte / FENRA_HMC_DIRECT_BP_SIZE;
  if (first_sd >= hmc->sd_table.sd_cnt || last_sd + 1 > hmc->sd_table.sd_cnt) {
    fenra_debug(hw, kMask, "%s: fenra_delete_hmc_object: returns error %d\n", __func__,
                FENRA_ERR_INVALID_SD_INDEX);
    return FENRA_ERR_INVALID_SD_INDEX;
  }
  fenra_status result = FENRA_SUCCESS;
  for (u64 j = first_sd; j <= last_sd; j++) {
    const u32 sd = static_cast<u32>(j);
    const fenra_hmc_sd_entry& entry = hmc->sd_table.sd_entry[sd];
    // Entries never announced to the device, for example when init ran without configure, have
    // nothing to remove.
    if (!entry.valid) continue;
    fenra_status sc = FENRA_SUCCESS;
    if (entry.entry_type == FENRA_SD_TYPE_PAGED) {
      sc = fenra_remove_pd_page(hw, hmc, sd);
    } else if (entry.entry_type == FENRA_SD_TYPE_DIRECT) {
      sc = fenra_remove_bp(hw, hmc, sd);
    }
    // Keeps the first error but carries on, so one segment that cannot go does not hold back the
    // rest.
    if (sc != FENRA_SUCCESS && result == FENRA_SUCCESS) result = sc;
  }
  return result;
}

// Finds the host address of one object by way of its byte offset, its segment and, if paged, its
// page. hw must not be null. The pointer is contiguous only up to the end of the backing page or
// buffer, so for a paged full object it covers no more than the first page.
fenra_status fenra_hmc_get_object_va(struct fenra_hw* hw, u8** object_base, u32 rsrc_type,
                                     u32 index) {
  fenra_hmc_info* hmc = &hw->hmc;
  if (hmc->hmc_obj == nullptr) {
    fenra_debug(hw, kMask, "%s: fenra_hmc_get_object_va: bad hmc_info->hmc_obj ptr\n", __func__);
    return FENRA_ERR_BAD_PTR;
  }
  if (object_base == nullptr) {
    fenra_debug(hw, kMask, "%s: fenra_hmc_get_object_va: bad object_base ptr\n", __func__);
    return FENRA_ERR_BAD_PTR;
  }
  if (hmc->signature != FENRA_HMC_INFO_SIGNATURE || rsrc_type >= FENRA_HMC_LAN_MAX) {
    fenra_debug(hw, kMask, "%s: fenra_hmc_get_object_va: bad hmc_info->signature\n", __func__);
    return FENRA_ERR_BAD_PTR;
  }
  const fenra_hmc_obj_info& obj = hmc->hmc_obj[rsrc_type];
  if (index >= obj.cnt) {
    fenra_debug(hw, kMask, "%s: fenra_hmc_get_object_va: returns error %d\n", __func__,
                FENRA_ERR_INVALID_HMC_OBJ_INDEX);
    return FENRA_ERR_INVALID_HMC_OBJ_INDEX;
  }
  const u64 offset = obj.base + obj.size * index;
  const u64 sd = offset / FENRA_HMC_DIRECT_BP_SIZE;
  // The segment must exist and be backed: an address outside the table
  // would be read from beyond it.
  if (hmc->sd_table.sd_entry == nullptr || sd >= hmc->sd_table.sd_cnt ||
      !hmc->sd_table.sd_entry[sd].valid) {
    fenra_debug(hw, kMask, "%s: fenra_hmc_get_object_va: returns error %d\n", __func__,
                FENRA_ERR_INVALID_SD_INDEX);
    return FENRA_ERR_INVALID_SD_INDEX;
  }
  const fenra_hmc_sd_entry& entry = hmc->sd_table.sd_entry[sd];
  if (entry.entry_type == FENRA_SD_TYPE_PAGED) {
    // The page number is taken relative to its segment, as each segment has its own entry array.
    // With 4096-byte pages, offset 5000 is page 1 plus 904 bytes.
    const u64 pd = (offset / FENRA_HMC_PAGED_BP_SIZE) % FENRA_HMC_PD_CNT_IN_SD;
    if (entry.pd_table.pd_entry == nullptr || !entry.pd_table.pd_entry[pd].valid) {
      fenra_debug(hw, kMask, "%s: fenra_hmc_get_object_va: returns error %d\n", __func__,
                  FENRA_ERR_INVALID_PD_INDEX);
      return FENRA_ERR_INVALID_PD_INDEX;
    }
    *object_base =
        static_cast<u8*>(entry.pd_table.pd_entry[pd].bp.addr.va) + offset % FENRA_HMC_PAGED_BP_SIZE;
  } else {
    *object_base = static_cast<u8*>(entry.bp.addr.va) + offset % FENRA_HMC_DIRECT_BP_SIZE;
  }
  return FENRA_SUCCESS;
}

// ---- Queue contexts ----

namespace {

// The null test sits here because fenra_hmc_get_object_va dereferences hw straight away.
fenra_status ContextOf(struct fenra_hw* hw, u32 kind, u16 queue, u8** context) {
  if (hw == nullptr) return FENRA_ERR_BAD_PTR;
  return fenra_hmc_get_object_va(hw, context, kind, queue);
}

// A queue context of one kind: zeroed, unpacked into a record or packed
// from one with the kind's table of fields.
fenra_status ClearContext(struct fenra_hw* hw, u32 kind, u16 queue) {
  u8* context = nullptr;
  const fenra_status sc = ContextOf(hw, kind, queue, &context);
  if (sc != FENRA_SUCCESS) return sc;
  // Clears the full object size reported by the device, including the bits that no field table
  // covers.
  std::memset(context, 0, static_cast<size_t>(hw->hmc.hmc_obj[kind].size));
  return FENRA_SUCCESS;
}

// The table's offsets are applied to the record through a void pointer, so the compiler cannot
// notice a table paired with the wrong Record type. The public wrappers below fix the pairing.
template <class Record>
fenra_status GetContext(struct fenra_hw* hw, u32 kind, u16 queue, const fenra_ctx_ele* table,
                        u32 fields, Record* s) {
  if (s == nullptr) return FENRA_ERR_BAD_PTR;
  u8* context = nullptr;
  const fenra_status sc = ContextOf(hw, kind, queue, &context);
  if (sc != FENRA_SUCCESS) return sc;
  fenra_get_hmc_context(context, table, fields, s);
  return FENRA_SUCCESS;
}

// Changes only the bits named in the table. To start from a known state, clear the context first;
// otherwise unnamed bits keep their earlier contents.
template <class Record>
fenra_status SetContext(struct fenra_hw* hw, u32 kind, u16 queue, const fenra_ctx_ele* table,
                        u32 fields, const Record* s) {
  if (s == nullptr) return FENRA_ERR_BAD_PTR;
  u8* context = nullptr;
  const fenra_status sc = ContextOf(hw, kind, queue, &context);
  if (sc != FENRA_SUCCESS) return sc;
  fenra_set_hmc_context(context, table, fields, s);
  return FENRA_SUCCESS;
}

}  // namespace

fenra_status fenra_clear_lan_tx_queue_context(struct fenra_hw* hw, u16 queue) {
  return ClearContext(hw, FENRA_HMC_LAN_TX, queue);
}

fenra_status fenra_get_lan_tx_queue_context(struct fenra_hw* hw, u16 queue, fenra_hmc_obj_txq* s) {
  // The 57 must equal the length of the Tx field table; a larger number would read entries past
  // its end.
  return GetContext(hw, FENRA_HMC_LAN_TX, queue, fenra_hmc_txq_ce_info, 57, s);
}

fenra_status fenra_set_lan_tx_queue_context(struct fenra_hw* hw, u16 queue,
                                            const fenra_hmc_obj_txq* s) {
  return SetContext(hw, FENRA_HMC_LAN_TX, queue, fenra_hmc_txq_ce_info, 57, s);
}

fenra_status fenra_clear_lan_rx_queue_context(struct fenra_hw* hw, u16 queue) {
  return ClearContext(hw, FENRA_HMC_LAN_RX, queue);
}

fenra_status fenra_get_lan_rx_queue_context(struct fenra_hw* hw, u16 queue, fenra_hmc_obj_rxq* s) {
  // Overwrites each record member named in the Rx table. On an error the record is left as it was.
  return GetContext(hw, FENRA_HMC_LAN_RX, queue, fenra_hmc_rxq_ce_info, 24, s);
}

fenra_status fenra_set_lan_rx_queue_context(struct fenra_hw* hw, u16 queue,
                                            const fenra_hmc_obj_rxq* s) {
  return SetContext(hw, FENRA_HMC_LAN_RX, queue, fenra_hmc_rxq_ce_info, 24, s);
}

// ---- Segment and page descriptor tables ----

fenra_status fenra_add_sd_table_entry(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 sd_index,
                                      u32 type, u64 direct_mode_sz) {
  if (hmc_info == nullptr || hmc_info->sd_table.sd_entry == nullptr) {
    fenra_debug(hw, kMask, "%s: fenra_add_sd_table_entry: bad sd_entry\n", __func__);
    return FENRA_ERR_BAD_PTR;
  }
  if (sd_index >= hmc_info->sd_table.sd_cnt) {
    fenra_debug(hw, kMask, "%s: fenra_add_sd_table_entry: bad sd_index\n", __func__);
    return FENRA_ERR_INVALID_SD_INDEX;
  }
  // Only the two real types may be added; the invalid type marks an entry whose segment has been
  // removed.
  if (type != FENRA_SD_TYPE_PAGED && type != FENRA_SD_TYPE_DIRECT) return FENRA_ERR_INVALID_SD_TYPE;
  fenra_hmc_sd_entry& entry = hmc_info->sd_table.sd_entry[sd_index];
  // An entry already allocated (valid or about to become so) keeps its page.
  const bool allocated =
      entry.valid || entry.bp.addr.va != nullptr || entry.pd_table.pd_page_addr.va != nullptr;
  // Memory is allocated only on the first use of a segment. Later calls go straight to the
  // reference count and ignore the requested type and size.
  if (!allocated) {
    const bool paged = type == FENRA_SD_TYPE_PAGED;
    // Held in a local until all allocations have succeeded, so a failure leaves the entry looking
    // unallocated and it can be tried again.
    fenra_dma_mem page = {};
    fenra_status sc = fenra_allocate_dma_mem(
        hw, &page, paged ? FENRA_MEM_PD_PAGE : FENRA_MEM_DIRECT_BP,
        paged ? FENRA_HMC_PAGED_BP_SIZE : direct_mode_sz, FENRA_HMC_PD_BP_BUF_ALIGNMENT);
    if (sc != FENRA_SUCCESS) return sc;
    if (paged) {
      fenra_hmc_pd_table& pd = entry.pd_table;
      sc = fenra_allocate_virt_mem(
          hw, &pd.pd_entry_virt_mem,
          static_cast<u32>(sizeof(fenra_hmc_pd_entry) * FENRA_HMC_PD_CNT_IN_SD));
      if (sc != FENRA_SUCCESS) {
        (void)fenra_free_dma_mem(hw, &page);
        return sc;
      }
      pd.pd_entry = static_cast<fenra_hmc_pd_entry*>(pd.pd_entry_virt_mem.va);
      std::memset(pd.pd_entry, 0, sizeof(fenra_hmc_pd_entry) * FENRA_HMC_PD_CNT_IN_SD);
      // This page is read by the device, so an unused slot must hold a zero descriptor instead of
      // whatever the memory contained.
      std::memset(page.va, 0, static_cast<size_t>(FENRA_HMC_PAGED_BP_SIZE));
      pd.pd_page_addr = page;
      pd.ref_cnt = 0;
      pd.sd_index = sd_index;
    } else {
      entry.bp.addr = page;
      entry.bp.sd_pd_index = sd_index;
      entry.bp.ref_cnt = 0;
    }
    entry.entry_type = type;
    // Counts allocated segments, not their users, so it rises only on the first use.
    hmc_info->sd_table.ref_cnt++;
  }
  // A direct segment counts its users here. A paged one is kept alive by its valid pages, counted
  // in pd_table.ref_cnt. The valid flag is left to the caller, which sets it when it writes the
  // segment to the device.
  if (entry.entry_type == FENRA_SD_TYPE_DIRECT) entry.bp.ref_cnt++;
  return FENRA_SUCCESS;
}

// Backs one page of a paged segment and enters it in the descriptor page, or just adds a reference
// if the page is already there. pd_index counts pages across the whole cache, and the segment must
// have been added first.
fenra_status fenra_add_pd_table_entry(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 pd_index,
                                      fenra_dma_mem* rsrc_pg) {
  if (hmc_info == nullptr || hmc_info->sd_table.sd_entry == nullptr) return FENRA_ERR_BAD_PTR;
  const u32 sd_idx = pd_index / FENRA_HMC_PD_CNT_IN_SD;
  if (sd_idx >= hmc_info->sd_table.sd_cnt) {
    fenra_debug(hw, kMask, "%s: fenra_add_pd_table_entry: bad pd_index\n", __func__);
    return FENRA_ERR_INVALID_PD_INDEX;
  }
  fenra_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_idx];
  // A direct segment has no page descriptors, so there is nothing to add and the call succeeds.
  if (sd.entry_type != FENRA_SD_TYPE_PAGED) return FENRA_SUCCESS;
  fenra_hmc_pd_table& table = sd.pd_table;
  if (table.pd_entry == nullptr) return FENRA_ERR_BAD_PTR;
  const u32 rel = pd_index % FENRA_HMC_PD_CNT_IN_SD;
  fenra_hmc_pd_entry& pd = table.pd_entry[rel];
  if (!pd.valid) {
    fenra_dma_mem page = {};
    // A page supplied by the caller is used as it is, without zeroing, and the flag keeps
    // fenra_remove_pd_bp from freeing it.
    if (rsrc_pg != nullptr) {
      page = *rsrc_pg;
      pd.rsrc_pg = 1;
    } else {
      const fenra_status sc = fenra_allocate_dma_mem(
          hw, &page, FENRA_MEM_PD_BP, FENRA_HMC_PAGED_BP_SIZE, FENRA_HMC_PD_BP_BUF_ALIGNMENT);
      if (sc != FENRA_SUCCESS) return sc;
      std::memset(page.va, 0, static_cast<size_t>(FENRA_HMC_PAGED_BP_SIZE));
      pd.rsrc_pg = 0;
    }
    pd.bp.addr = page;
    pd.bp.sd_pd_index = pd_index;
    pd.bp.entry_type = FENRA_SD_TYPE_PAGED;
    // Bit 0 marks the descriptor as present; the page's alignment leaves that address bit free.
    const u64 descriptor = page.pa | 1;
    u8* slot = static_cast<u8*>(table.pd_page_addr.va) + 8 * rel;
    // Stored lowest byte first whatever the host's byte order. Each descriptor takes 8 bytes, so
    // relative page 3 occupies bytes 24 to 31.
    for (u32 i = 0; i < 8; i++) slot[i] = static_cast<u8>(descriptor >> (8 * i));
    pd.sd_index = sd_idx;
    pd.valid = 1;
    // Two counts are kept: this one is the number of valid pages in the segment, while the page's
    // own count below is its number of users. Two objects sharing one page add 1 here and 2 there.
    table.ref_cnt++;
  }
  pd.bp.ref_cnt++;
  return FENRA_SUCCESS;
}

// Drops one reference on a page and takes the page down when the last one goes. A page that is not
// valid counts as already removed and gives success.
fenra_status fenra_remove_pd_bp(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 idx) {
  if (hmc_info == nullptr || hmc_info->sd_table.sd_entry == nullptr) return FENRA_ERR_BAD_PTR;
  const u32 sd_idx = idx / FENRA_HMC_PD_CNT_IN_SD;
  if (sd_idx >= hmc_info->sd_table.sd_cnt) {
    fenra_debug(hw, kMask, "%s: fenra_remove_pd_bp: bad idx\n", __func__);
    return FENRA_ERR_INVALID_PD_INDEX;
  }
  fenra_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_idx];
  if (sd.entry_type != FENRA_SD_TYPE_PAGED) {
    fenra_debug(hw, kMask, "%s: fenra_remove_pd_bp: wrong sd_entry type\n", __func__);
    return FENRA_ERR_INVALID_SD_TYPE;
  }
  fenra_hmc_pd_table& table = sd.pd_table;
  if (table.pd_entry == nullptr) return FENRA_ERR_BAD_PTR;
  const u32 rel = idx % FENRA_HMC_PD_CNT_IN_SD;
  fenra_hmc_pd_entry& pd = table.pd_entry[rel];
  if (!pd.valid) return FENRA_SUCCESS;
  if (pd.bp.ref_cnt > 0) pd.bp.ref_cnt--;
  // Another object still lies in this page, so both its descriptor and its memory stay.
  if (pd.bp.ref_cnt > 0) return FENRA_SUCCESS;
  pd.valid = 0;
  if (table.ref_cnt > 0) table.ref_cnt--;
  // The descriptor is cleared first, then the device is told to drop its cached copy, and only
  // then is the page freed. Freeing earlier would leave the device a descriptor for memory that
  // may have been reused.
  std::memset(static_cast<u8*>(table.pd_page_addr.va) + 8 * rel, 0, 8);
  fenra_wr32(hw, FENRA_PFHMC_PDINV, idx << 16 | sd_idx);
  if (!pd.rsrc_pg) (void)fenra_free_dma_mem(hw, &pd.bp.addr);
  pd.bp.addr = fenra_dma_mem{};
  // The PD entry array stays with the segment until its PD page goes: a
  // later page descriptor of the same segment is recorded there.
  return FENRA_SUCCESS;
}

// The bookkeeping half of removing a direct segment. It touches neither the device nor the memory,
// which fenra_remove_sd_bp_new handles once this returns success.
fenra_status fenra_prep_remove_sd_bp(fenra_hmc_info* hmc_info, u32 idx) {
  if (hmc_info == nullptr || hmc_info->sd_table.sd_entry == nullptr ||
      idx >= hmc_info->sd_table.sd_cnt) {
    return FENRA_ERR_INVALID_SD_INDEX;
  }
  fenra_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[idx];
  if (sd.bp.ref_cnt > 0) sd.bp.ref_cnt--;
  // Not a failure of the release: the caller's reference is gone, but other users remain, so the
  // second half must not run.
  if (sd.bp.ref_cnt > 0) return FENRA_ERR_NOT_READY;
  if (hmc_info->sd_table.ref_cnt > 0) hmc_info->sd_table.ref_cnt--;
  sd.valid = 0;
  return FENRA_SUCCESS;
}

fenra_status fenra_remove_sd_bp_new(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 idx,
                                    BOOLEAN is_pf) {
  if (!is_pf) return FENRA_NOT_SUPPORTED;
  if (hmc_info == nullptr || hmc_info->sd_table.sd_entry == nullptr ||
      idx >= hmc_info->sd_table.sd_cnt) {
    return FENRA_ERR_INVALID_SD_INDEX;
  }
  fenra_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[idx];
  // The device's descriptor is invalidated before the buffer is freed, so the device does not keep
  // pointing at released memory.
  WriteSd(hw, idx, 0, FENRA_SD_TYPE_DIRECT, false);
  if (sd.bp.addr.va != nullptr) (void)fenra_free_dma_mem(hw, &sd.bp.addr);
  sd.entry_type = FENRA_SD_TYPE_INVALID;
  return FENRA_SUCCESS;
}

// Unlike the direct case this drops no reference of its own. The count falls as fenra_remove_pd_bp
// removes pages, and the segment can go only when it has reached zero.
fenra_status fenra_prep_remove_pd_page(fenra_hmc_info* hmc_info, u32 idx) {
  if (hmc_info == nullptr || hmc_info->sd_table.sd_entry == nullptr ||
      idx >= hmc_info->sd_table.sd_cnt) {
    return FENRA_ERR_INVALID_SD_INDEX;
  }
  fenra_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[idx];
  if (sd.pd_table.ref_cnt > 0) return FENRA_ERR_NOT_READY;
  sd.valid = 0;
  if (hmc_info->sd_table.ref_cnt > 0) hmc_info->sd_table.ref_cnt--;
  return FENRA_SUCCESS;
}

fenra_status fenra_remove_pd_page_new(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 idx,
                                      BOOLEAN is_pf) {
  if (!is_pf) return FENRA_NOT_SUPPORTED;
  if (hmc_info == nullptr || hmc_info->sd_table.sd_entry == nullptr ||
      idx >= hmc_info->sd_table.sd_cnt) {
    return FENRA_ERR_INVALID_SD_INDEX;
  }
  fenra_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[idx];
  // As for a direct segment, the device lets go first. After that the descriptor page and the
  // host's entry array can both be freed.
  WriteSd(hw, idx, 0, FENRA_SD_TYPE_PAGED, false);
  fenra_hmc_pd_table& table = sd.pd_table;
  if (table.pd_page_addr.va != nullptr) (void)fenra_free_dma_mem(hw, &table.pd_page_addr);
  if (table.pd_entry_virt_mem.va != nullptr)
    (void)fenra_free_virt_mem(hw, &table.pd_entry_virt_mem);
  // RemovePds and the address lookup test this pointer before they index the array, so it must not
  // outlive the memory.
  table.pd_entry = nullptr;
  sd.entry_type = FENRA_SD_TYPE_INVALID;
  return FENRA_SUCCESS;
}

// Runs the second half only if the first reports that no user is left, so a shared segment returns
// FENRA_ERR_NOT_READY and stays mapped.
fenra_status fenra_remove_bp(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 idx) {
  const fenra_status sc = fenra_prep_remove_sd_bp(hmc_info, idx);
  if (sc != FENRA_SUCCESS) return sc;
  return fenra_remove_sd_bp_new(hw, hmc_info, idx, TRUE);
}

// The paged counterpart of fenra_remove_bp. The segment's pages must have been removed beforehand,
// or it returns FENRA_ERR_NOT_READY and changes nothing.
fenra_status fenra_remove_pd_page(struct fenra_hw* hw, fenra_hmc_info* hmc_info, u32 idx) {
  const fenra_status sc = fenra_prep_remove_pd_page(hmc_info, idx);
  if (sc != FENRA_SUCCESS) return sc;
  return fenra_remove_pd_page_new(hw, hmc_info, idx, TRUE);
}
