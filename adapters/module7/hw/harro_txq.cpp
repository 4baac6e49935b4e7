// Harro queue contexts and LAN transmit queues: the generic packer and
// unpacker over field tables, the receive, completion and transmit-doorbell
// context register writers, the transmit-queue commands 0x0C30-0x0C32, and
// the VSI-level enable, disable and configure functions that place a queue
// as a leaf of the port's scheduler tree.
#include <cstring>

#include "harro_common.h"
#include "harro_switch.h"

namespace {

constexpr u16 kOpAddTxqs = 0x0C30, kOpDisTxqs = 0x0C31, kOpMoveRecfgTxqs = 0x0C32;
constexpr u32 kRxqCtxBase = 0x280000, kRxqCtxStride = 0x2000;
constexpr u32 kCqCtxBase = 0xF0800, kCqCtxStride = 0x800;
constexpr u32 kTxdbCtxBase = 0x2D0000, kTxdbCtxStride = 0x400;
constexpr u16 kDisFlagsWord = 0x1400;
constexpr u8 kDisFlagVmReset = 0x01, kDisFlagAlways = 0x08;
constexpr u8 kMoveTimeoutMax = 50;

bool VsiValid(struct harro_hw* hw, u16 vsi_handle) {
  return harro_is_vsi_valid(hw, vsi_handle);
}

bool PortReady(const struct harro_port_info* pi) {
  return pi != nullptr && pi->port_state == HARRO_SCHED_PORT_STATE_READY;
}

// All ones in the low `width` bits of a word of `bytes` bytes, without a
// shift by the word's width or more.
u64 FieldMask(u32 width, u32 bytes) {
  const u32 bits = bytes * 8;
  if (width >= bits) return bits >= 64 ? ~u64{0} : (u64{1} << bits) - 1;
  return (u64{1} << width) - 1;
}

u64 LoadLe(const u8* p, u32 bytes) {
  u64 v = 0;
  for (u32 i = 0; i < bytes; i++) v |= u64{p[i]} << (8 * i);
  return v;
}

void StoreLe(u8* p, u32 bytes, u64 v) {
  for (u32 i = 0; i < bytes; i++) p[i] = static_cast<u8>(v >> (8 * i));
}

bool PackableSize(u16 size) {
  return size == 1 || size == 2 || size == 4 || size == 8;
}

// The packed image into the register array, one word at a time.
harro_status CopyCtxToHw(struct harro_hw* hw, const u8* ctx, u32 index, u32 max_index, u32 base,
                         u32 stride, u32 words, const char* trace) {
  if (ctx == nullptr) return HARRO_ERR_BAD_POINTER;
  if (index > max_index) return HARRO_ERR_INVALID_PARAMETER;
  for (u32 i = 0; i < words; i++) {
    const u32 word = static_cast<u32>(LoadLe(ctx + 4 * i, 4));
    harro_wr32(hw, base + i * stride + 4 * index, word);
    harro_debug(hw, HARRO_DBG_QCTX, trace, static_cast<int>(i), word);
  }
  return HARRO_SUCCESS;
}

}  // namespace

// ---- Field tables ----

// clang-format off

const struct harro_ctx_ele harro_rlan_ctx_info[] = {
    HARRO_CTX_STORE(harro_rlan_ctx, head, 13, 0),
    HARRO_CTX_STORE(harro_rlan_ctx, f13, 8, 13),
    HARRO_CTX_STORE(harro_rlan_ctx, base, 57, 32),
    HARRO_CTX_STORE(harro_rlan_ctx, qlen, 13, 89),
    HARRO_CTX_STORE(harro_rlan_ctx, dbuf, 7, 102),
    HARRO_CTX_STORE(harro_rlan_ctx, f109, 5, 109),
    HARRO_CTX_STORE(harro_rlan_ctx, f114, 2, 114),
    HARRO_CTX_STORE(harro_rlan_ctx, dsize, 1, 116),
    HARRO_CTX_STORE(harro_rlan_ctx, f117, 1, 117),
    HARRO_CTX_STORE(harro_rlan_ctx, f119, 1, 119),
    HARRO_CTX_STORE(harro_rlan_ctx, f120, 4, 120),
    HARRO_CTX_STORE(harro_rlan_ctx, f124, 2, 124),
    HARRO_CTX_STORE(harro_rlan_ctx, f127, 1, 127),
    HARRO_CTX_STORE(harro_rlan_ctx, rxmax, 14, 174),
    HARRO_CTX_STORE(harro_rlan_ctx, f193, 1, 193),
    HARRO_CTX_STORE(harro_rlan_ctx, f194, 1, 194),
    HARRO_CTX_STORE(harro_rlan_ctx, f195, 1, 195),
    HARRO_CTX_STORE(harro_rlan_ctx, f196, 1, 196),
    HARRO_CTX_STORE(harro_rlan_ctx, f198, 3, 198),
    HARRO_CTX_STORE(harro_rlan_ctx, f201, 1, 201),
    {0, 0, 0, 0},
};

const struct harro_ctx_ele harro_cq_ctx_info[] = {
    HARRO_CTX_STORE(harro_cq_ctx, base, 57, 0),
    HARRO_CTX_STORE(harro_cq_ctx, f64, 18, 64),
    HARRO_CTX_STORE(harro_cq_ctx, f96, 1, 96),
    HARRO_CTX_STORE(harro_cq_ctx, f97, 22, 97),
    HARRO_CTX_STORE(harro_cq_ctx, f128, 3, 128),
    HARRO_CTX_STORE(harro_cq_ctx, f131, 10, 131),
    HARRO_CTX_STORE(harro_cq_ctx, f141, 2, 141),
    HARRO_CTX_STORE(harro_cq_ctx, f160, 1, 160),
    HARRO_CTX_STORE(harro_cq_ctx, f161, 8, 161),
    {0, 0, 0, 0},
};

const struct harro_ctx_ele harro_txdb_ctx_info[] = {
    HARRO_CTX_STORE(harro_txdb_ctx, base, 57, 0),
    HARRO_CTX_STORE(harro_txdb_ctx, f64, 13, 64),
    HARRO_CTX_STORE(harro_txdb_ctx, f80, 3, 80),
    HARRO_CTX_STORE(harro_txdb_ctx, f84, 8, 84),
    HARRO_CTX_STORE(harro_txdb_ctx, f94, 2, 94),
    HARRO_CTX_STORE(harro_txdb_ctx, f96, 8, 96),
    HARRO_CTX_STORE(harro_txdb_ctx, f104, 1, 104),
    HARRO_CTX_STORE(harro_txdb_ctx, f108, 1, 108),
    HARRO_CTX_STORE(harro_txdb_ctx, f112, 1, 112),
    HARRO_CTX_STORE(harro_txdb_ctx, f128, 13, 128),
    HARRO_CTX_STORE(harro_txdb_ctx, f144, 13, 144),
    {0, 0, 0, 0},
};

const struct harro_ctx_ele harro_tlan_ctx_info[] = {
    HARRO_CTX_STORE(harro_tlan_ctx, base, 57, 0),
    HARRO_CTX_STORE(harro_tlan_ctx, f57, 3, 57),
    HARRO_CTX_STORE(harro_tlan_ctx, f60, 5, 60),
    HARRO_CTX_STORE(harro_tlan_ctx, f65, 3, 65),
    HARRO_CTX_STORE(harro_tlan_ctx, f68, 10, 68),
    HARRO_CTX_STORE(harro_tlan_ctx, f78, 2, 78),
    HARRO_CTX_STORE(harro_tlan_ctx, f80, 10, 80),
    HARRO_CTX_STORE(harro_tlan_ctx, f90, 1, 90),
    HARRO_CTX_STORE(harro_tlan_ctx, f91, 1, 91),
    HARRO_CTX_STORE(harro_tlan_ctx, f92, 1, 92),
    HARRO_CTX_STORE(harro_tlan_ctx, f93, 8, 93),
    HARRO_CTX_STORE(harro_tlan_ctx, f101, 1, 101),
    HARRO_CTX_STORE(harro_tlan_ctx, f102, 1, 102),
    HARRO_CTX_STORE(harro_tlan_ctx, f103, 1, 103),
    HARRO_CTX_STORE(harro_tlan_ctx, f104, 1, 104),
    HARRO_CTX_STORE(harro_tlan_ctx, f105, 9, 105),
    HARRO_CTX_STORE(harro_tlan_ctx, f114, 14, 114),
    HARRO_CTX_STORE(harro_tlan_ctx, f128, 1, 128),
    HARRO_CTX_STORE(harro_tlan_ctx, f129, 6, 129),
    HARRO_CTX_STORE(harro_tlan_ctx, f135, 13, 135),
    HARRO_CTX_STORE(harro_tlan_ctx, f148, 4, 148),
    HARRO_CTX_STORE(harro_tlan_ctx, f152, 1, 152),
    HARRO_CTX_STORE(harro_tlan_ctx, f153, 11, 153),
    HARRO_CTX_STORE(harro_tlan_ctx, f164, 1, 164),
    HARRO_CTX_STORE(harro_tlan_ctx, f165, 1, 165),
    HARRO_CTX_STORE(harro_tlan_ctx, f166, 2, 166),
    HARRO_CTX_STORE(harro_tlan_ctx, f168, 3, 168),
    // Declared 122 bits from a byte: the byte word at bit 171 holds its
    // bits 171-175, the last of the 22 bytes.
    HARRO_CTX_STORE(harro_tlan_ctx, f171, 122, 171),
    {0, 0, 0, 0},
};

// clang-format on

// ---- Packer ----

harro_status harro_set_ctx(const u8* src_ctx, u8* dest_ctx, const struct harro_ctx_ele* ce_info) {
  for (u32 f = 0; ce_info[f].width != 0; f++) {
    const struct harro_ctx_ele& e = ce_info[f];
    if (!PackableSize(e.size_of)) return HARRO_ERR_INVALID_SIZE;
    // Every shift stays below the word's width: the mask is built at the
    // record field's size, the shift is below 8 and the word is cut back
    // to that size, so bits the word cannot hold are dropped, never
    // written past it.
    const u32 shift = e.lsb % 8;
    const u64 word_mask = FieldMask(64, e.size_of);
    const u64 mask = (FieldMask(e.width, e.size_of) << shift) & word_mask;
    const u64 value =
        ((LoadLe(src_ctx + e.offset, e.size_of) & FieldMask(e.width, e.size_of)) << shift) &
        word_mask;
    u8* at = dest_ctx + e.lsb / 8;
    u64 word = 0;
    (void)harro_memcpy(&word, at, e.size_of, HARRO_DMA_TO_NONDMA);
    word = LoadLe(reinterpret_cast<const u8*>(&word), e.size_of);
    word = (word & ~mask) | value;
    u8 bytes[8];
    StoreLe(bytes, e.size_of, word);
    (void)harro_memcpy(at, bytes, e.size_of, HARRO_NONDMA_TO_DMA);
  }
  return HARRO_SUCCESS;
}

harro_status harro_get_ctx(const u8* src, u8* dest_ctx, const struct harro_ctx_ele* ce_info) {
  for (u32 f = 0; ce_info[f].width != 0; f++) {
    const struct harro_ctx_ele& e = ce_info[f];
    if (!PackableSize(e.size_of)) continue;
    const u32 shift = e.lsb % 8;
    const u64 mask = (FieldMask(e.width, e.size_of) << shift) & FieldMask(64, e.size_of);
    const u64 word = LoadLe(src + e.lsb / 8, e.size_of);
    StoreLe(dest_ctx + e.offset, e.size_of, (word & mask) >> shift);
  }
  return HARRO_SUCCESS;
}

// ---- Context register arrays ----

harro_status harro_copy_rxq_ctx_to_hw(struct harro_hw* hw, const u8* ctx, u32 rxq_index) {
  return CopyCtxToHw(hw, ctx, rxq_index, HARRO_RXQ_CTX_MAX_QUEUE, kRxqCtxBase, kRxqCtxStride,
                     HARRO_RXQ_CTX_SIZE_DWORDS, "qrxdata[%d]: %08X\n");
}

harro_status harro_copy_cq_ctx_to_hw(struct harro_hw* hw, const u8* ctx, u32 cq_index) {
  return CopyCtxToHw(hw, ctx, cq_index, HARRO_CQ_CTX_MAX_QUEUE, kCqCtxBase, kCqCtxStride,
                     HARRO_CQ_CTX_SIZE_DWORDS, "cmpltnqdata[%d]: %08X\n");
}

harro_status harro_copy_txdb_ctx_to_hw(struct harro_hw* hw, const u8* ctx, u32 txdb_index) {
  return CopyCtxToHw(hw, ctx, txdb_index, HARRO_TXDB_CTX_MAX_QUEUE, kTxdbCtxBase, kTxdbCtxStride,
                     HARRO_TXDB_CTX_SIZE_DWORDS, "tx_drbell_qdata[%d]: %08X\n");
}

harro_status harro_write_rxq_ctx(struct harro_hw* hw, struct harro_rlan_ctx* rlan_ctx,
                                 u32 rxq_index) {
  if (rlan_ctx == nullptr) return HARRO_ERR_BAD_POINTER;
  rlan_ctx->f201 = 1;
  u8 ctx_buf[HARRO_RXQ_CTX_SIZE_DWORDS * 4] = {};
  (void)harro_set_ctx(reinterpret_cast<const u8*>(rlan_ctx), ctx_buf, harro_rlan_ctx_info);
  return harro_copy_rxq_ctx_to_hw(hw, ctx_buf, rxq_index);
}

harro_status harro_clear_rxq_ctx(struct harro_hw* hw, u32 rxq_index) {
  if (rxq_index > HARRO_RXQ_CTX_MAX_QUEUE) return HARRO_ERR_INVALID_PARAMETER;
  for (u32 i = 0; i < HARRO_RXQ_CTX_SIZE_DWORDS; i++) {
    harro_wr32(hw, kRxqCtxBase + i * kRxqCtxStride + 4 * rxq_index, 0);
  }
  return HARRO_SUCCESS;
}

harro_status harro_write_cq_ctx(struct harro_hw* hw, struct harro_cq_ctx* cq_ctx, u32 cq_index) {
  if (cq_ctx == nullptr) return HARRO_ERR_BAD_POINTER;
  u8 ctx_buf[HARRO_CQ_CTX_SIZE_DWORDS * 4] = {};
  (void)harro_set_ctx(reinterpret_cast<const u8*>(cq_ctx), ctx_buf, harro_cq_ctx_info);
  static_assert(HARRO_CQ_CTX_BLOCK_BYTE + sizeof(harro_cq_ctx::block) == sizeof(ctx_buf));
  std::memcpy(ctx_buf + HARRO_CQ_CTX_BLOCK_BYTE, cq_ctx->block, sizeof(cq_ctx->block));
  return harro_copy_cq_ctx_to_hw(hw, ctx_buf, cq_index);
}

harro_status harro_clear_cq_ctx(struct harro_hw* hw, u32 cq_index) {
  if (cq_index > HARRO_CQ_CTX_MAX_QUEUE) return HARRO_ERR_INVALID_PARAMETER;
  for (u32 i = 0; i < HARRO_CQ_CTX_SIZE_DWORDS; i++) {
    harro_wr32(hw, kCqCtxBase + i * kCqCtxStride + 4 * cq_index, 0);
  }
  return HARRO_SUCCESS;
}

harro_status harro_write_txdb_ctx(struct harro_hw* hw, struct harro_txdb_ctx* txdb_ctx,
                                  u32 txdb_index) {
  if (txdb_ctx == nullptr) return HARRO_ERR_BAD_POINTER;
  u8 ctx_buf[HARRO_TXDB_CTX_SIZE_DWORDS * 4] = {};
  (void)harro_set_ctx(reinterpret_cast<const u8*>(txdb_ctx), ctx_buf, harro_txdb_ctx_info);
  return harro_copy_txdb_ctx_to_hw(hw, ctx_buf, txdb_index);
}

harro_status harro_clear_txdb_ctx(struct harro_hw* hw, u32 txdb_index) {
  if (txdb_index > HARRO_TXDB_CTX_MAX_QUEUE) return HARRO_ERR_INVALID_PARAMETER;
  for (u32 i = 0; i < HARRO_TXDB_CTX_SIZE_DWORDS; i++) {
    harro_wr32(hw, kTxdbCtxBase + i * kTxdbCtxStride + 4 * txdb_index, 0);
  }
  return HARRO_SUCCESS;
}

// ---- Transmit-queue commands ----

harro_status harro_aq_add_lan_txq(struct harro_hw* hw, u8 num_qgrps,
                                  struct harro_aqc_add_tx_qgrp* qg_list, u16 buf_size,
                                  struct harro_sq_cd* cd) {
  if (qg_list == nullptr || num_qgrps >= HARRO_TXQ_MAX_GRPS) return HARRO_ERR_INVALID_PARAMETER;
  // Walk the groups by their queue counts, never past the buffer.
  const u8* bytes = reinterpret_cast<const u8*>(qg_list);
  u32 sum = 0;
  for (u32 g = 0; g < num_qgrps; g++) {
    if (sum + HARRO_TXQ_GRP_HDR_SIZE > buf_size) return HARRO_ERR_INVALID_PARAMETER;
    const u8 num_txqs = bytes[sum + 4];
    sum += HARRO_TXQ_GRP_HDR_SIZE + u32{num_txqs} * HARRO_TXQ_PERQ_SIZE;
  }
  if (sum != buf_size) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpAddTxqs);
  desc.flags |= HARRO_AQ_FLAG_RD;
  harro_desc_put8(&desc, 16, num_qgrps);
  return harro_send_command(hw, &desc, qg_list, buf_size, cd);
}

harro_status harro_aq_dis_lan_txq(struct harro_hw* hw, u8 num_qgrps, u8* qg_list, u16 buf_size,
                                  enum harro_disq_rst_src rst_src, u16 vmvf_num,
                                  struct harro_sq_cd* cd) {
  if ((qg_list == nullptr && rst_src == HARRO_NO_RESET) || num_qgrps >= HARRO_TXQ_MAX_GRPS) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpDisTxqs);
  harro_desc_put8(&desc, 17, num_qgrps);
  u16 vmvf_and_timeout = kDisFlagsWord;
  u8 cmd_type = 0;
  if (rst_src == HARRO_VM_RESET) {
    cmd_type = kDisFlagVmReset;
    vmvf_and_timeout |= vmvf_num & 0x3FF;
  }
  cmd_type |= kDisFlagAlways;
  harro_desc_put8(&desc, 16, cmd_type);
  harro_desc_put16(&desc, 18, vmvf_and_timeout);

  if (qg_list != nullptr) {
    desc.flags |= HARRO_AQ_FLAG_RD;
    u32 sz = 0;
    for (u32 g = 0; g < num_qgrps; g++) {
      if (sz + 6 > buf_size) return HARRO_ERR_INVALID_PARAMETER;
      const u32 n = qg_list[sz + 4];
      sz += 6 + 2 * n + (n % 2 == 0 ? 2 : 0);
    }
    if (sz != buf_size) return HARRO_ERR_INVALID_PARAMETER;
  }
  const harro_status status = harro_send_command(hw, &desc, qg_list, buf_size, cd);
  if (status != HARRO_SUCCESS) {
    if (qg_list == nullptr) {
      harro_debug(hw, HARRO_DBG_SCHED, "VM%d disable failed %d\n", static_cast<int>(vmvf_num),
                  static_cast<int>(hw->adminq.sq_last_status));
    } else {
      const u16 first = num_qgrps != 0 ? static_cast<u16>(qg_list[6] | qg_list[7] << 8) : 0;
      harro_debug(hw, HARRO_DBG_SCHED, "disable queue %d failed %d\n", static_cast<int>(first),
                  static_cast<int>(hw->adminq.sq_last_status));
    }
  }
  return status;
}

harro_status harro_aq_move_recfg_txq(struct harro_hw* hw, u8 num_qs, bool is_move,
                                     bool is_tc_change, bool subseq_call, bool flush_pipe,
                                     u8 timeout, u32* blocked_cgds, void* buf, u16 buf_size,
                                     u8* txqs_moved, struct harro_sq_cd* cd) {
  if (timeout > kMoveTimeoutMax) return HARRO_ERR_INVALID_PARAMETER;
  if (is_tc_change && !flush_pipe && blocked_cgds == nullptr) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  if (!is_move && !is_tc_change) return HARRO_ERR_INVALID_PARAMETER;
  harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, kOpMoveRecfgTxqs);
  desc.flags |= HARRO_AQ_FLAG_RD;
  u8 flags = 0;
  if (is_move) flags |= 0x1;
  if (is_tc_change) flags |= 0x2;
  if (subseq_call) flags |= 0x4;
  if (flush_pipe) flags |= 0x8;
  harro_desc_put8(&desc, 16, flags);
  harro_desc_put8(&desc, 17, num_qs);
  harro_desc_put8(&desc, 19, static_cast<u8>(timeout * 4));
  const harro_status status = harro_send_command(hw, &desc, buf, buf_size, cd);
  if (status == HARRO_SUCCESS) {
    if (txqs_moved != nullptr) *txqs_moved = harro_desc_get8(&desc, 17);
  } else if (hw->adminq.sq_last_status == HARRO_AQ_RC_EAGAIN && is_tc_change && !flush_pipe &&
             blocked_cgds != nullptr) {
    *blocked_cgds = harro_desc_get32(&desc, 20);
  }
  return status;
}

// ---- VSI transmit queues ----

struct harro_q_ctx* harro_find_lan_queue_ctx(struct harro_hw* hw, u16 vsi_handle, u8 tc,
                                             u16 q_handle) {
  if (tc >= HARRO_MAX_TRAFFIC_CLASS) return nullptr;
  struct harro_vsi_ctx* vsi = harro_get_vsi_ctx(hw, vsi_handle);
  if (vsi == nullptr) return nullptr;
  if (q_handle >= vsi->num_lan_q_entries[tc]) return nullptr;
  if (vsi->lan_q_ctx[tc] == nullptr) return nullptr;
  return &vsi->lan_q_ctx[tc][q_handle];
}

harro_status harro_ena_vsi_txq(struct harro_port_info* pi, u16 vsi_handle, u8 tc, u16 q_handle,
                               u8 num_qgrps, struct harro_aqc_add_tx_qgrp* buf, u16 buf_size,
                               struct harro_sq_cd* cd) {
  if (!PortReady(pi)) return HARRO_ERR_WRONG_CONFIGURATION;
  if (num_qgrps > 1 || (buf != nullptr && buf->num_txqs > 1)) return HARRO_ERR_MAX_LIMIT;
  struct harro_hw* hw = pi->hw;
  if (!VsiValid(hw, vsi_handle) || buf == nullptr) return HARRO_ERR_INVALID_PARAMETER;

  harro_acquire_lock(&pi->sched_lock);
  harro_status status = HARRO_SUCCESS;
  struct harro_q_ctx* q_ctx = harro_find_lan_queue_ctx(hw, vsi_handle, tc, q_handle);
  struct harro_sched_node* parent = nullptr;
  if (q_ctx == nullptr) {
    harro_debug(hw, HARRO_DBG_SCHED, "Enaq: invalid queue handle %d\n", static_cast<int>(q_handle));
    status = HARRO_ERR_INVALID_PARAMETER;
  } else if ((parent = harro_sched_get_free_qparent(pi, vsi_handle, tc,
                                                    HARRO_SCHED_NODE_OWNER_LAN)) == nullptr) {
    status = HARRO_ERR_INVALID_PARAMETER;
  } else {
    buf->parent_teid = parent->info.node_teid;
    buf->txqs[0].info.valid_sections = HARRO_SCHED_VALID_GENERIC;
    status = harro_aq_add_lan_txq(hw, num_qgrps, buf, buf_size, cd);
    if (status != HARRO_SUCCESS) {
      harro_debug(hw, HARRO_DBG_SCHED, "enable queue %d failed %d\n",
                  static_cast<int>(buf->txqs[0].txq_id),
                  static_cast<int>(hw->adminq.sq_last_status));
    } else {
      q_ctx->q_handle = q_handle;
      q_ctx->q_teid = buf->txqs[0].q_teid;
      struct harro_sched_elem node = {};
      node.parent_teid = parent->info.node_teid;
      node.node_teid = buf->txqs[0].q_teid;
      node.data = buf->txqs[0].info;
      node.data.elem_type = HARRO_SCHED_ELEM_LEAF;
      status = harro_sched_add_node(pi, static_cast<u8>(hw->num_tx_sched_layers - 1), &node);
      if (status == HARRO_SUCCESS) status = harro_sched_replay_q_bw(pi, q_ctx);
    }
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_dis_vsi_txq(struct harro_port_info* pi, u16 vsi_handle, u8 tc, u8 num_queues,
                               const u16* q_handles, const u16* q_ids, const u32* q_teids,
                               enum harro_disq_rst_src rst_src, u16 vmvf_num,
                               struct harro_sq_cd* cd) {
  (void)vsi_handle;
  (void)tc;
  (void)q_handles;
  if (!PortReady(pi)) return HARRO_ERR_WRONG_CONFIGURATION;
  struct harro_hw* hw = pi->hw;
  if (num_queues == 0) {
    // Only a VM or VF reset goes without queues.
    if (rst_src == HARRO_NO_RESET) return HARRO_ERR_WRONG_CONFIGURATION;
    return harro_aq_dis_lan_txq(hw, 0, nullptr, 0, rst_src, vmvf_num, cd);
  }
  if (q_ids == nullptr || q_teids == nullptr) return HARRO_ERR_INVALID_PARAMETER;

  harro_status status = HARRO_ERR_DOES_NOT_EXIST;
  harro_acquire_lock(&pi->sched_lock);
  for (u32 i = 0; i < num_queues; i++) {
    struct harro_sched_node* node = harro_sched_find_node_by_teid(pi->root, q_teids[i]);
    if (node == nullptr) continue;
    // One group: the node's parent, one queue, its id (8 bytes: one odd
    // count needs no padding).
    u8 group[8] = {};
    const u32 parent = node->info.parent_teid;
    for (u32 b = 0; b < 4; b++) group[b] = static_cast<u8>(parent >> (8 * b));
    group[4] = 1;
    group[6] = static_cast<u8>(q_ids[i]);
    group[7] = static_cast<u8>(q_ids[i] >> 8);
    status = harro_aq_dis_lan_txq(hw, 1, group, sizeof(group), rst_src, vmvf_num, cd);
    if (status != HARRO_SUCCESS) break;
    harro_free_sched_node(pi, node);
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_cfg_vsi_queues(struct harro_port_info* pi, u16 vsi_handle, u8 tc_bitmap,
                                  const u16* maxqs, u8 owner) {
  if (!PortReady(pi)) return HARRO_ERR_WRONG_CONFIGURATION;
  if (!VsiValid(pi->hw, vsi_handle) || maxqs == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_status status = HARRO_SUCCESS;
  harro_acquire_lock(&pi->sched_lock);
  for (u8 tc = 0; tc < HARRO_MAX_TRAFFIC_CLASS; tc++) {
    if (harro_sched_get_tc_node(pi, tc) == nullptr) continue;
    status =
        harro_sched_cfg_vsi(pi, vsi_handle, tc, maxqs[tc], owner, ((tc_bitmap >> tc) & 1) != 0);
    if (status != HARRO_SUCCESS) break;
  }
  harro_release_lock(&pi->sched_lock);
  return status;
}

harro_status harro_cfg_vsi_lan(struct harro_port_info* pi, u16 vsi_handle, u8 tc_bitmap,
                               const u16* max_lanqs) {
  return harro_cfg_vsi_queues(pi, vsi_handle, tc_bitmap, max_lanqs, HARRO_SCHED_NODE_OWNER_LAN);
}
