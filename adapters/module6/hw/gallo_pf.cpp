// The Gallo physical function: reset and initialisation of the DMA engine
// and its queues, VLAN tables, the station address, the requests to the
// switch manager, glort decoding, statistics, faults, and the IOV
// operations that hand queues, vectors and rate limiters to the VFs.
#include <cstring>

#include "gallo_hw.h"
#include "naldebug.h"
#include "nalos.h"

using namespace gallo_reg;

namespace {

bool IsMulticast(const u8* mac) { return (mac[0] & 1) != 0; }

bool IsZero(const u8* mac) {
  for (int i = 0; i < 6; ++i) {
    if (mac[i] != 0) return false;
  }
  return true;
}

// Turns a missing enqueue hook into GALLO_MBX_ERR_NO_MBX instead of a call through a null pointer.
gallo_status Send(gallo_hw* hw, gallo_mbx_info* mbx, const u32* msg) {
  if (mbx->ops.enqueue_tx == nullptr) return GALLO_MBX_ERR_NO_MBX;
  return mbx->ops.enqueue_tx(hw, mbx, msg);
}

// One VF's share of the 2,048-entry queue map. Both strides fit the table exactly at their limit:
// 8 VFs of 256 slots or 64 VFs of 32 slots. A share is larger than a pool's queue count, so
// callers fill the spare slots with the VF's first queue.
u32 SlotsPerVf(const gallo_hw* hw) { return hw->num_vfs <= 8 ? 256u : 32u; }

// The descriptor base words that carry a VF's address.
void MacWords(const u8* mac, u32* low, u32* high) {
  // A multicast or all-zero address becomes two zero words. A usable one has 0xFF in the top byte
  // of the high word, which tells the two cases apart: bytes 02 11 22 33 44 55 give low 0x33445500
  // and high 0xFF021122.
  if (IsMulticast(mac) || IsZero(mac)) {
    *low = 0;
    *high = 0;
    return;
  }
  *low = static_cast<u32>(mac[3]) << 24 | static_cast<u32>(mac[4]) << 16 |
         static_cast<u32>(mac[5]) << 8;
  *high = 0xFF000000u | static_cast<u32>(mac[0]) << 16 | static_cast<u32>(mac[1]) << 8 | mac[2];
}

}  // namespace

// ---- Pool arithmetic ----

u16 gallo_queues_per_pool(const gallo_hw* hw) {
  // Queues halve as pools double, so the pools together take at most 128 queues: 8 of 16, 16 of 8,
  // 32 of 4 or 64 of 2. This relies on the limit of 64 pools checked in
  // gallo_iov_assign_resources_pf.
  if (hw->num_pools <= 8) return 16;
  if (hw->num_pools <= 16) return 8;
  if (hw->num_pools <= 32) return 4;
  return 2;
}

u16 gallo_vectors_per_pool(const gallo_hw* hw) {
  if (hw->num_pools <= 16) return 32;
  if (hw->num_pools <= 32) return 16;
  return 8;
}

// VF queues are packed against the top of the queue range. With 4 VFs and 16 queues per pool, VF 0
// starts 64 below GALLO_MAX_QUEUES and VF 3 starts 16 below. The result depends on num_vfs and
// num_pools, so both must be set first, and vf_idx must be below num_vfs.
u16 gallo_vf_queue_index(const gallo_hw* hw, u16 vf_idx) {
  return static_cast<u16>(GALLO_MAX_QUEUES - gallo_queues_per_pool(hw) * (hw->num_vfs - vf_idx));
}

// VF vectors follow the PF's 0 to 255 and grow upwards with the VF index. At the limit of 64 pools
// of 8 they end at 768, the bound of the link loop in gallo_iov_assign_resources_pf.
u16 gallo_vf_vector_index(const gallo_hw* hw, u16 vf_idx) {
  return static_cast<u16>(256 + gallo_vectors_per_pool(hw) * vf_idx);
}

// The high half of dglort_map is a mask and the low half the value expected after masking. With
// 0xFF007000, glort 0x7012 reduces to 0x7000 and passes, while 0x7112 reduces to 0x7100 and is
// refused.
bool gallo_dglort_in_range(const gallo_hw* hw, u16 glort) {
  return (glort & (hw->dglort_map >> 16)) == (hw->dglort_map & 0xFFFF);
}

// ---- MAC operations ----

gallo_status gallo_reset_hw_pf(gallo_hw* hw) {
  NAL_DEBUGFUNC();
  gallo_write_reg(hw, kResetPattern, 0x55555555);
  gallo_write_reg(hw, kItr2, 0);
  gallo_write_reg(hw, kItr2Ctrl, 0);
  // Pointing every slot at queue 0 takes the VFs' queues out of the map before the queues
  // themselves are disabled.
  for (u32 i = 0; i < 2048; ++i) {
    gallo_write_reg(hw, kTxQMap + i, 0);
    gallo_write_reg(hw, kRxQMap + i, 0);
  }
  gallo_status err = gallo_disable_queues_generic(hw, GALLO_MAX_QUEUES);
  // Requests still pending do not stop the reset: they are counted, and the DMA busy test is
  // skipped. Another error returns before the reset is written. After a successful disable, either
  // of the 0x88 bits still set ends the call with GALLO_ERR_DMA_PENDING.
  if (err == GALLO_ERR_REQUESTS_PENDING) {
    ++hw->reset_while_pending;
  } else if (err != GALLO_SUCCESS) {
    return err;
  } else if (gallo_read_reg(hw, kDmaCtrl) & 0x88) {
    return GALLO_ERR_DMA_PENDING;
  }
  gallo_write_reg(hw, kDmaCtrl, 0x20000000);
  gallo_write_flush(hw);
  NalDelayMicroseconds(1000);
  return (gallo_read_reg(hw, kResetDone) & 0x100) ? GALLO_SUCCESS : GALLO_ERR_RESET_FAILED;
}

bool gallo_is_ari_hierarchy_pf(gallo_hw* hw) {
  return (gallo_read_pci_cfg_word(hw, 0x190) & 0x10) != 0;
}

gallo_status gallo_init_hw_pf(gallo_hw* hw) {
  NAL_DEBUGFUNC();
  gallo_write_reg(hw, kDglortDec, 0);
  gallo_write_reg(hw, kDglortMap, 0);
  // In the mask-and-value form of gallo_dglort_in_range, the 0 in entry 0 matches every glort,
  // while 0xFFFF has an empty mask and a nonzero value and so matches none. Entries 1 to 7 stay
  // unused until gallo_configure_dglort_map_pf fills them.
  for (u32 i = 1; i < 8; ++i) gallo_write_reg(hw, kDglortMap + i, 0xFFFF);
  gallo_write_reg(hw, kItr2, 0);
  gallo_write_reg(hw, kItr2End, 0);
  // Links lie two registers apart. Each PF vector points to the one below and vector 0 points to
  // itself, so a walk from any of them ends at 0. The links are written before 0x400 turns the
  // chain on.
  for (u32 i = 1; i < 256; ++i) gallo_write_reg(hw, kItr2 + 2 * i, i - 1);
  gallo_write_reg(hw, kItr2Ctrl, 0x400);
  // This covers all queues, not just the 128 the PF keeps. gallo_iov_assign_resources_pf later
  // rewrites the control words of those that go to VFs.
  for (u32 q = 0; q < GALLO_MAX_QUEUES; ++q) {
    gallo_write_reg(hw, Tx(q, kTxDesc), q * 8 | 0x50000);
    gallo_write_reg(hw, Tx(q, kTxqctl), static_cast<u32>(hw->default_vid) << 16 | 0x1000003F);
    gallo_write_reg(hw, Tx(q, kTxSet), 0x2A20);
    gallo_write_reg(hw, Rx(q, kRxSet), 0xA220);
  }
  u32 rate = 0;
  // The scale drops by one each time the bus gets a step faster. It is kept in hw because the VFs
  // receive it later through kTdlen. An unlisted speed leaves both rate and scale at zero.
  switch (hw->bus.speed) {
    case 2500:
      hw->itr_scale = 2;
      rate = 0x3800000;
      break;
    case 5000:
      hw->itr_scale = 1;
      rate = 0x4000000;
      break;
    case 8000:
      hw->itr_scale = 0;
      rate = 0x4800000;
      break;
    default:
      hw->itr_scale = 0;
      break;
  }
  gallo_write_reg(hw, kDmaSet5, 0x300FF6);
  gallo_write_reg(hw, kDmaSet6, 0x39);
  gallo_write_reg(hw, kDmaCtrl, rate | 0x8111);
  // The PF's own share. gallo_iov_assign_resources_pf starts at the same number when it hands out
  // the rest, so the two must agree. The VF limit set next bounds num_vfs there.
  hw->max_queues = 128;
  hw->total_vfs = gallo_is_ari_hierarchy_pf(hw) ? 64 : 7;
  return GALLO_SUCCESS;
}

bool gallo_is_slot_appropriate_pf(gallo_hw* hw) {
  return hw->bus.speed == hw->bus_caps.speed && hw->bus.width == hw->bus_caps.width;
}

// vid packs a run of VLANs: the high half is how many follow the first, the low 15 bits are the
// first, and bit 15 is ignored. 0x00020005 means VLANs 5, 6 and 7.
gallo_status gallo_update_vlan_pf(gallo_hw* hw, u32 vid, u8 vsi, bool set) {
  const u32 count = vid >> 16;
  const u32 vlan = vid & 0x7FFF;
  // The run must stay inside this VSI's 4,096-bit table.
  if (vsi > 64 || count >= 4096 || vlan >= 4096 || vlan + count >= 4096) return GALLO_ERR_PARAM;
  u32 reg = kVlanTable + 128u * vsi + vlan / 32;
  u32 bit = vlan & 31;
  u32 remaining = count + 1;
  // Each pass covers one 32-bit register. VLAN 30 with a count of 3 takes bits 30 and 31 in the
  // first pass, then bits 0 and 1 of the next register. A full word has its own case because
  // shifting a 32-bit value by 32 is undefined.
  while (remaining != 0) {
    const u32 n = remaining < 32 - bit ? remaining : 32 - bit;
    const u32 mask = (n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1)) << bit;
    const u32 old = gallo_read_reg(hw, reg);
    // Keeps just the bits that must flip, so a register already in the wanted state is not
    // written.
    const u32 changed = set ? (~old & mask) : (old & mask);
    if (changed != 0) gallo_write_reg(hw, reg, old ^ changed);
    remaining -= n;
    bit = 0;
    ++reg;
  }
  return GALLO_SUCCESS;
}

gallo_status gallo_read_mac_addr_pf(gallo_hw* hw) {
  if (hw->platform) {
    gallo_write_reg(hw, kMacHigh, 0x00DEADFF);
    gallo_write_reg(hw, kMacLow, 0xFFBEEFFF);
  }
  const u32 high = gallo_read_reg(hw, kMacHigh);
  // Each word holds three address bytes and a filler byte of 0xFF, at the bottom of the high word
  // and at the top of the low one. If either filler is wrong, the call fails before perm_addr or
  // addr is touched.
  if ((high & 0xFF) != 0xFF) return GALLO_ERR_INVALID_MAC_ADDR;
  const u32 low = gallo_read_reg(hw, kMacLow);
  if ((low >> 24) != 0xFF) return GALLO_ERR_INVALID_MAC_ADDR;
  const u8 mac[6] = {static_cast<u8>(high >> 24), static_cast<u8>(high >> 16),
                     static_cast<u8>(high >> 8),  static_cast<u8>(low >> 16),
                     static_cast<u8>(low >> 8),   static_cast<u8>(low)};
  std::memcpy(hw->perm_addr, mac, 6);
  std::memcpy(hw->addr, mac, 6);
  return GALLO_SUCCESS;
}

gallo_status gallo_update_xc_addr_pf(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add,
                                     u8 flags) {
  if (mac == nullptr || !gallo_dglort_in_range(hw, glort)) return GALLO_ERR_PARAM;
  // Bit 15 is dropped before the range check, so an id carrying the 0x8000 mark, such as 0x8005,
  // is accepted as VLAN 5.
  const u16 vlan = vid & 0x7FFF;
  if (vlan >= 4096) return GALLO_ERR_PARAM;
  u32 rule[3];
  rule[0] = static_cast<u32>(mac[2]) << 24 | static_cast<u32>(mac[3]) << 16 |
            static_cast<u32>(mac[4]) << 8 | mac[5];
  rule[1] = (static_cast<u32>(mac[0]) << 8 | mac[1]) | static_cast<u32>(vlan) << 16;
  // The top byte is the action, 0 to add and 1 to remove, above the flags and the glort. The
  // message needs five words: its header, the attribute header and these three.
  rule[2] = glort | static_cast<u32>(flags) << 16 | static_cast<u32>(add ? 0 : 1) << 24;
  u32 msg[5] = {};
  gallo_tlv_msg_init(msg, GALLO_PF_MSG_ID_MAC_FWD_RULE);
  gallo_tlv_attr_put_le_struct(msg, GALLO_PF_ATTR_ID_MAC_UPDATE, rule, sizeof(rule));
  return Send(hw, &hw->mbx, msg);
}

gallo_status gallo_update_uc_addr_pf(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add,
                                     u8 flags) {
  if (mac == nullptr || !gallo_dglort_in_range(hw, glort)) return GALLO_ERR_PARAM;
  // The shared routine does not look at the kind of address, so unicast is enforced here and
  // multicast in gallo_update_mc_addr_pf.
  if (IsMulticast(mac) || IsZero(mac)) return GALLO_ERR_PARAM;
  return gallo_update_xc_addr_pf(hw, glort, mac, vid, add, flags);
}

gallo_status gallo_update_mc_addr_pf(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add) {
  if (mac == nullptr || !gallo_dglort_in_range(hw, glort)) return GALLO_ERR_PARAM;
  if (!IsMulticast(mac)) return GALLO_ERR_PARAM;
  return gallo_update_xc_addr_pf(hw, glort, mac, vid, add, 0);
}

gallo_status gallo_update_xcast_mode_pf(gallo_hw* hw, u16 glort, u8 mode) {
  if (mode >= 4 || !gallo_dglort_in_range(hw, glort)) return GALLO_ERR_PARAM;
  u32 msg[3] = {};
  gallo_tlv_msg_init(msg, GALLO_PF_MSG_ID_XCAST_MODES);
  // The mode goes above the glort: mode 3 for glort 0x7001 is sent as 0x00037001.
  gallo_tlv_attr_put_value(msg, GALLO_PF_ATTR_ID_XCAST_MODE, static_cast<s64>(mode) << 16 | glort,
                           4);
  return Send(hw, &hw->mbx, msg);
}

gallo_status gallo_update_lport_state_pf(gallo_hw* hw, u16 glort, u16 count, bool enable) {
  if (count == 0) return GALLO_SUCCESS;
  if (!gallo_dglort_in_range(hw, glort)) return GALLO_ERR_PARAM;
  // Mode 3 is requested before the port is deleted. Its result is dropped so that a failed mode
  // message does not keep the delete from being sent.
  if (!enable) (void)gallo_update_xcast_mode_pf(hw, glort, 3);
  u32 msg[3] = {};
  gallo_tlv_msg_init(msg, enable ? GALLO_PF_MSG_ID_LPORT_CREATE : GALLO_PF_MSG_ID_LPORT_DELETE);
  gallo_tlv_attr_put_value(msg, GALLO_PF_ATTR_ID_PORT, static_cast<s64>(count) << 16 | glort, 4);
  return Send(hw, &hw->mbx, msg);
}

gallo_status gallo_request_lport_map_pf(gallo_hw* hw) {
  if (hw->platform) {
    // Without a switch manager the PF places the answer itself.
    const u32 peer = hw->mbx.mbmem_reg ^ hw->mbx.mbmem_len;
    const u32 word = gallo_read_reg(hw, peer);
    // The answer goes to fixed offsets 1 to 3, so it is placed only while the low 12 bits of the
    // header word are 1. The lengths at bit 20 are 8 bytes for attribute header plus value, and 4
    // for the value. The header word is advanced by three last, once the words it covers are in
    // place.
    if ((word & 0xFFF) == 1) {
      gallo_write_reg(hw, peer + 1, GALLO_TLV_FLAGS_MSG | GALLO_PF_MSG_ID_LPORT_MAP | 8u << 20);
      gallo_write_reg(hw, peer + 2, GALLO_PF_ATTR_ID_LPORT_MAP | 4u << 20);
      gallo_write_reg(hw, peer + 3, 0xFF007000);
      gallo_write_reg(hw, peer, word + 3);
    }
  }
  u32 msg[1] = {};
  gallo_tlv_msg_init(msg, GALLO_PF_MSG_ID_LPORT_MAP);
  return Send(hw, &hw->mbx, msg);
}

void gallo_update_vector_chain_pf(gallo_hw* hw) {
  // The chain is switched off while its links move and switched on again at the end.
  gallo_write_reg(hw, kItr2Ctrl, 0);
  u32 v = 255;
  // Looks downwards for the highest PF vector whose word reads zero. Vector 0 is not tested; it is
  // the result when no other qualifies.
  for (; v > 0; --v) {
    if (gallo_read_reg(hw, kVectorWord + 4 * v) == 0) break;
  }
  gallo_write_reg(hw, kItr2End, v);
  // With VFs present, entry 0 must keep pointing into the last VF's vectors, so the PF takes it
  // over only when there are none.
  if (hw->num_vfs == 0) gallo_write_reg(hw, kItr2, v);
  gallo_write_reg(hw, kItr2Ctrl, 0x400);
}

gallo_status gallo_configure_dglort_map_pf(gallo_hw* hw, const gallo_dglort_cfg* cfg) {
  if (cfg == nullptr) return GALLO_ERR_PARAM;
  if (cfg->queue_b >= 256 || cfg->vsi_b > 64 || cfg->idx >= 8 || cfg->rss_l >= 8 ||
      cfg->pc_l >= 4 || cfg->vsi_l >= 7 || cfg->queue_l >= 9) {
    return GALLO_ERR_PARAM;
  }
  // The map's mask is shifted by all three lengths: a shift past the word
  // is refused.
  const u32 shift = static_cast<u32>(cfg->vsi_l) + cfg->queue_l + cfg->shared_l;
  if (shift >= 32) return GALLO_ERR_PARAM;
  // Source glorts.
  u32 q = cfg->queue_b;
  u32 glort = cfg->glort;
  const u32 glorts = 1u << (cfg->vsi_l + cfg->queue_l);
  const u32 per_glort = 1u << (cfg->rss_l + cfg->pc_l);
  // Consecutive glorts each cover a block of consecutive queues. With rss_l, pc_l and vsi_l at 1,
  // queue_l and queue_b at 0 and glort 0x7000, queues 0 to 3 get 0x7000 and queues 4 to 7 get
  // 0x7001. Queues past the end are skipped.
  for (u32 i = 0; i < glorts && q < GALLO_MAX_QUEUES; ++i, ++glort) {
    for (u32 j = 0; j < per_glort && q < GALLO_MAX_QUEUES; ++j, ++q) {
      gallo_write_reg(hw, Tx(q, kTxSglort), glort & 0xFFFF);
      gallo_write_reg(hw, Rx(q, kRxSglort), glort & 0xFFFF);
    }
  }
  // Classes.
  const u32 classes = 1u << cfg->pc_l;
  const u32 per_class = 1u << (cfg->queue_l + cfg->rss_l + cfg->vsi_l);
  // Classes are interleaved, not laid out in blocks: in the same example queues 0, 2, 4 and 6 get
  // class 0 and the odd ones class 1. Only bits 7 to 9 change, so the owner and VLAN in the
  // control word survive.
  for (u32 c = 0; c < classes; ++c) {
    for (u32 i = 0; i < per_class; ++i) {
      const u32 queue = cfg->queue_b + c + i * classes;
      if (queue >= GALLO_MAX_QUEUES) break;
      const u32 ctl = gallo_read_reg(hw, Tx(queue, kTxqctl));
      gallo_write_reg(hw, Tx(queue, kTxqctl), (ctl & ~0x380u) | c << 7);
    }
  }
  u32 decoder = static_cast<u32>(cfg->rss_l) << 24 | static_cast<u32>(cfg->queue_b) << 16 |
                static_cast<u32>(cfg->pc_l) << 14 | static_cast<u32>(cfg->vsi_b) << 7 |
                static_cast<u32>(cfg->vsi_l) << 4 | cfg->queue_l;
  if (cfg->inner_rss) decoder |= 0x8000000;
  gallo_write_reg(hw, kDglortDec + cfg->idx, decoder);
  // Each unit of shift frees one low glort bit from the comparison: a shift of 4 with glort 0x7000
  // gives 0xFFF07000. Entry 0 carries no mask.
  const u32 map = cfg->idx != 0 ? (cfg->glort | (0xFFFF0000u << shift)) : cfg->glort;
  gallo_write_reg(hw, kDglortMap + cfg->idx, map);
  return GALLO_SUCCESS;
}

void gallo_update_hw_stats_pf(gallo_hw* hw, gallo_hw_stats* stats) {
  u32 owner = gallo_read_reg(hw, Tx(0, kTxqctl)) & 0x7F;
  u32 delta[8] = {};
  // The low seven bits of queue 0's control word identify the owner. If they change during a pass,
  // the deltas may mix two owners and are read again, up to a fixed number of tries.
  for (u32 tries = 0; tries < GALLO_STATS_SETTLE_TRIES; ++tries) {
    for (u32 i = 0; i < 8; ++i) delta[i] = gallo_read_hw_stats_32b(hw, kGlobalStats + i, &stats->global[i]);
    const u32 again = gallo_read_reg(hw, Tx(0, kTxqctl)) & 0x7F;
    if (again == owner) break;
    owner = again;
  }
  owner |= 0x80000000u;
  // The owner is stored with its top bit set, so a base_h of zero never matches. The slot in
  // global[0] stands for all eight counters. On a mismatch the bases advance but the counts do
  // not: a first delta of 50 is absorbed, and a later one of 7 adds 7.
  const bool bound = stats->global[0].base_h == owner;
  for (u32 i = 0; i < 8; ++i) {
    if (bound) stats->global[i].count += delta[i];
    stats->global[i].base_l += delta[i];
  }
  stats->global[0].base_h = owner;
  gallo_update_hw_stats_q(hw, stats->q, 0, hw->max_queues);
}

void gallo_rebind_hw_stats_pf(gallo_hw* hw, gallo_hw_stats* stats) {
  // With base_h cleared, the update below finds no match and only moves the bases. The totals
  // gathered so far are kept.
  for (auto& counter : stats->global) counter.base_h = 0;
  gallo_unbind_hw_stats_q(stats->q, 0, hw->max_queues);
  gallo_update_hw_stats_pf(hw, stats);
}

void gallo_set_dma_mask_pf(gallo_hw* hw, u64 mask) {
  // Only the upper half of the mask is written; a plain 32-bit mask therefore writes 0.
  gallo_write_reg(hw, kDmaMaskHigh, static_cast<u32>(mask >> 32));
}

gallo_status gallo_get_fault_pf(gallo_hw* hw, int type, gallo_fault* fault) {
  // type is also the register offset of the fault group: address low, address high, detail, then
  // the function word. Any other value would read unrelated registers.
  if (fault == nullptr || (type != 0x8 && type != 0x10 && type != 0x1C)) return GALLO_ERR_PARAM;
  const u32 group = static_cast<u32>(type);
  const u32 func = gallo_read_reg(hw, group + 3);
  if ((func & 0x8000) == 0) return GALLO_ERR_PARAM;
  fault->address = static_cast<u64>(gallo_read_reg(hw, group + 1)) << 32 | gallo_read_reg(hw, group);
  fault->specinfo = gallo_read_reg(hw, group + 2);
  // Writes back the bit that marked the fault as present, after the address and detail have been
  // copied out.
  gallo_write_reg(hw, group + 3, 0x8000);
  // The PF is reported as 0 and VFs from 1 up, so a VF field of 4 comes out as 5.
  fault->func = (func & 0x4000) ? 0 : static_cast<u8>(((func >> 8) & 0x3F) + 1);
  fault->type = static_cast<u8>(func & 0xFF);
  return GALLO_SUCCESS;
}

gallo_status gallo_get_host_state_pf(gallo_hw* hw, bool* host_ready) {
  // Returns success without writing host_ready when the bit is clear, so the caller must give it a
  // value beforehand.
  if ((gallo_read_reg(hw, kDmaCtrl2) & 0x2000) == 0) return GALLO_SUCCESS;
  return gallo_get_host_state_generic(hw, host_ready);
}

// ---- IOV operations ----

gallo_status gallo_iov_assign_resources_pf(gallo_hw* hw, u16 num_vfs, u16 num_pools) {
  if (num_pools > 64 || num_vfs > num_pools || num_vfs > hw->total_vfs) return GALLO_ERR_PARAM;
  // Recorded before anything else because the queue, vector and slot helpers below compute from
  // these two fields.
  hw->num_vfs = num_vfs;
  hw->num_pools = num_pools;
  for (u32 n = 0; n < num_vfs; ++n) {
    gallo_write_reg(hw, kTcCredit + n, 0);
    gallo_write_reg(hw, kTcMaxRate + n, 0);
    gallo_write_reg(hw, kTcRate + n, 0x1FFFFF);
  }
  for (u32 i = 0; i < 16u * num_vfs; ++i) gallo_write_reg(hw, kMbxMem + i, 0);
  gallo_write_reg(hw, kMbxEvents, 0xFFFFFFFF);
  gallo_write_reg(hw, kMbxEvents + 1, 0xFFFFFFFF);
  const u16 qpp = gallo_queues_per_pool(hw);
  const u16 vpp = gallo_vectors_per_pool(hw);
  const u32 first_vf_queue = gallo_vf_queue_index(hw, 0);
  for (u32 q = 128; q < first_vf_queue; ++q) {
    gallo_write_reg(hw, Tx(q, kTxdctl), 0);
    gallo_write_reg(hw, Tx(q, kTxqctl), static_cast<u32>(hw->default_vid) << 16 | 0x1000003F);
    gallo_write_reg(hw, Rx(q, kRxqctl), 0xFC);
  }
  for (u32 i = 257; i < 768; ++i) {
    // The first vector of a pool links to the first of the pool before it, the others to the one
    // below. With 32 per pool, 288 links to 256 and 289 to 288. The mask test works because the
    // pool size is a power of two that divides 256. Vector 256 is not linked by this loop.
    gallo_write_reg(hw, kItr2 + 2 * i, ((vpp - 1u) & i) == 0 ? i - vpp : i - 1);
  }
  if (num_vfs != 0) gallo_write_reg(hw, kItr2, gallo_vf_vector_index(hw, num_vfs - 1));
  const u32 spv = SlotsPerVf(hw);
  u32 slot = 0;
  for (u32 n = 0; n < num_vfs; ++n) {
    const u32 q0 = gallo_vf_queue_index(hw, static_cast<u16>(n));
    const u32 end = (n + 1) * spv;
    for (u32 q = q0; q < q0 + qpp; ++q, ++slot) {
      gallo_write_reg(hw, Tx(q, kTxdctl), 0);
      gallo_write_reg(hw, Tx(q, kTxqctl),
                      n << 10 | n | 0x40 | static_cast<u32>(hw->default_vid) << 16);
      gallo_write_reg(hw, Rx(q, kRxVfSet), 0x201);
      gallo_write_reg(hw, Rx(q, kRxqctl), n << 2 | 0x100);
      gallo_write_reg(hw, kTxQMap + slot, q);
      gallo_write_reg(hw, kRxQMap + slot, q);
    }
    // The rest of the share repeats the VF's first queue. With 16 queues and 256 slots, VF 1 has
    // its queues in slots 256 to 271 and its first queue in 272 to 511, so each slot of the share
    // leads to a queue of its own.
    for (; slot < end; ++slot) {
      gallo_write_reg(hw, kTxQMap + slot, q0);
      gallo_write_reg(hw, kRxQMap + slot, q0);
    }
  }
  for (; slot < 2048; ++slot) {
    gallo_write_reg(hw, kTxQMap + slot, 0);
    gallo_write_reg(hw, kRxQMap + slot, 0);
  }
  return GALLO_SUCCESS;
}

gallo_status gallo_iov_configure_rate_pf(gallo_hw* hw, u16 vf_idx, u32 rate) {
  if (vf_idx >= hw->num_vfs) return GALLO_ERR_PARAM;
  u32 interval = hw->bus.speed == 2500 ? 0x20000u : hw->bus.speed == 5000 ? 0x40000u : 0x80000u;
  u32 value = 0xFFFF;
  // A rate of 0 skips the scaling and keeps 0xFFFF. Otherwise 1000 becomes 1024 with the interval
  // doubled, and 10000 becomes 10240, halved to 5120 with the interval as it was.
  if (rate != 0) {
    if (rate > 100000) return GALLO_ERR_PARAM;
    value = rate * 128 / 125;
    // The threshold is on the requested rate (Mb/s), not on the scaled value.
    if (rate >= 4000) {
      value >>= 1;
    } else {
      interval <<= 1;
      if (hw->platform) value *= 5;
    }
  }
  // The scaled value stays within 16 bits, at most 51,200 for a rate of 100000, so it cannot run
  // into the interval bits, which start at 0x20000.
  gallo_write_reg(hw, kTcMaxRate + vf_idx, value | interval);
  gallo_write_reg(hw, kTcCredit + vf_idx, 0x10000);
  gallo_write_reg(hw, kTcRate + vf_idx, 0x10000);
  return GALLO_SUCCESS;
}

gallo_status gallo_iov_assign_vector_chain_pf(gallo_hw* hw, u16 vf_idx) {
  if (vf_idx >= hw->num_vfs) return GALLO_ERR_PARAM;
  const u32 first = gallo_vf_vector_index(hw, vf_idx);
  u32 v = first + gallo_vectors_per_pool(hw) - 1;
  for (; v > first; --v) {
    if (gallo_read_reg(hw, kVectorWord + 4 * v) == 0) break;
  }
  // The result goes into the link of whatever follows this VF: the next VF's first vector, or
  // entry 0 after the last VF. With 32 vectors per VF, if 260 is the highest in use by VF 0, the
  // link of 288 is set to 260.
  if (vf_idx == hw->num_vfs - 1) {
    gallo_write_reg(hw, kItr2, v);
  } else {
    gallo_write_reg(hw, kItr2 + 2u * gallo_vf_vector_index(hw, vf_idx + 1), v);
  }
  return GALLO_SUCCESS;
}

gallo_status gallo_iov_assign_default_mac_vlan_pf(gallo_hw* hw, gallo_vf_info* vf) {
  if (vf == nullptr || vf->vf_idx >= hw->num_vfs) return GALLO_ERR_PARAM;
  const u32 n = vf->vf_idx;
  // A VLAN set by the PF wins over sw_vid and is marked with 0x8000 in the message. The queue
  // control word below masks the mark off again.
  const u16 vlan = vf->pf_vid != 0 ? static_cast<u16>(vf->pf_vid | 0x8000) : vf->sw_vid;
  u32 msg[4] = {};
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_MAC_VLAN);
  gallo_tlv_attr_put_mac_vlan(msg, GALLO_MAC_VLAN_ATTR_DEFAULT_MAC, vf->mac, vlan);
  const u32 q0 = gallo_vf_queue_index(hw, static_cast<u16>(n));
  const u32 qpp = gallo_queues_per_pool(hw);
  // Done before the mailbox is tried, because that path returns early and the queues need the new
  // VLAN either way.
  for (u32 q = q0; q < q0 + qpp; ++q) {
    gallo_write_reg(hw, Tx(q, kTxqctl), n << 10 | 0x40 | n | static_cast<u32>(vlan & 0xFFF) << 16);
  }
  if (vf->mbx.ops.enqueue_tx != nullptr) {
    const gallo_status err = vf->mbx.ops.enqueue_tx(hw, &vf->mbx, msg);
    // Only GALLO_MBX_ERR_NO_MBX leads on to the register path. Success and all other errors go
    // straight back to the caller.
    if (err != GALLO_MBX_ERR_NO_MBX) return err;
  }
  // No mailbox to the VF: program the address where it reads it.
  gallo_status err = GALLO_SUCCESS;
  const u32 slot = n * SlotsPerVf(hw);
  // The VF's first slot is moved to queue 0 so that its mapping does not lead to q0 while the base
  // registers are reused to carry the address. They are rewritten only once the queue reads as
  // disabled, polled up to ten times with 100 microsecond waits.
  gallo_write_reg(hw, kTxQMap + slot, 0);
  gallo_write_reg(hw, Tx(q0, kTxdctl), 0);
  bool stopped = false;
  for (int i = 0; i < 10; ++i) {
    if ((gallo_read_reg(hw, Tx(q0, kTxdctl)) & kTxdctlEnable) == 0) {
      stopped = true;
      break;
    }
    NalDelayMicroseconds(100);
  }
  if (!stopped) {
    err = GALLO_ERR_DMA_PENDING;
  } else {
    u32 low = 0;
    u32 high = 0;
    MacWords(vf->mac, &low, &high);
    gallo_write_reg(hw, Tx(q0, kTdbal), low);
    gallo_write_reg(hw, Tx(q0, kTdbah), high);
    gallo_write_reg(hw, Tx(q0, kTdlen), static_cast<u32>(hw->itr_scale) << 9);
  }
  // Runs after a timeout too; otherwise the VF's first slot would stay on queue 0.
  gallo_write_reg(hw, kTxQMap + slot, q0);
  return err;
}

gallo_status gallo_iov_reset_resources_pf(gallo_hw* hw, gallo_vf_info* vf) {
  if (vf == nullptr || vf->vf_idx >= hw->num_vfs || vf->vsi > 64) return GALLO_ERR_PARAM;
  const u32 n = vf->vf_idx;
  gallo_write_reg(hw, kMbxEvents + n / 32, 1u << (n & 31));
  // The timeout is zeroed before the disconnect is called.
  vf->mbx.timeout = 0;
  if (vf->mbx.ops.disconnect != nullptr) vf->mbx.ops.disconnect(hw, &vf->mbx);
  const u32 spv = SlotsPerVf(hw);
  const u32 first_slot = n * spv;
  // The VF's slots stay on queue 0 while its queues, vectors and tables are cleared. The last loop
  // maps them back once the queues carry the address again.
  for (u32 i = 0; i < spv; ++i) {
    gallo_write_reg(hw, kTxQMap + first_slot + i, 0);
    gallo_write_reg(hw, kRxQMap + first_slot + i, 0);
  }
  const u32 vlan = vf->pf_vid != 0 ? vf->pf_vid : vf->sw_vid;
  const u32 q0 = gallo_vf_queue_index(hw, static_cast<u16>(n));
  const u32 qpp = gallo_queues_per_pool(hw);
  for (u32 q = q0; q < q0 + qpp; ++q) {
    gallo_write_reg(hw, Tx(q, kTxdctl), 0);
    gallo_write_reg(hw, Tx(q, kTxqctl), vlan << 16 | n << 10 | 0x40 | n);
    gallo_write_reg(hw, Rx(q, kRxVfSet), 0x201);
    gallo_write_reg(hw, Rx(q, kRxqctl), n << 2 | 0x100);
  }
  gallo_write_reg(hw, kTcCredit + n, 0);
  gallo_write_reg(hw, kTcMaxRate + n, 0);
  gallo_write_reg(hw, kTcRate + n, 0x1FFFFF);
  // Rebuilds the link into this VF's first vector, which belongs to its predecessor: the PF for VF
  // 0, otherwise the VF before it.
  if (n == 0) {
    gallo_update_vector_chain_pf(hw);
  } else {
    (void)gallo_iov_assign_vector_chain_pf(hw, static_cast<u16>(n - 1));
  }
  const u32 first = gallo_vf_vector_index(hw, static_cast<u16>(n));
  const u32 vpp = gallo_vectors_per_pool(hw);
  // The successor is then linked to this VF's first vector only, since none of its others counts
  // as in use after a reset. gallo_iov_assign_vector_chain_pf raises the link later.
  if (n == hw->num_vfs - 1u) {
    gallo_write_reg(hw, kItr2, first);
  } else {
    gallo_write_reg(hw, kItr2 + 2 * (first + vpp), first);
  }
  for (u32 v = first + 1; v < first + vpp; ++v) gallo_write_reg(hw, kItr2 + 2 * v, v - 1);
  for (u32 i = 0; i < 16; ++i) gallo_write_reg(hw, kMbxMem + 16 * n + i, 0);
  // Clears the whole VLAN table of the VSI: 128 registers of 32 bits, one bit for each of 4,096
  // VLANs.
  for (u32 i = 0; i < 128; ++i) gallo_write_reg(hw, kVlanTable + 128u * vf->vsi + i, 0);
  for (u32 i = 0; i < 32; ++i) gallo_write_reg(hw, 0x1000 + 32u * vf->vsi + i, 0);
  for (u32 i = 0; i < 10; ++i) gallo_write_reg(hw, 0x800 + 16u * vf->vsi + i, 0);
  gallo_write_reg(hw, kRssCtrl + vf->vsi, 0);
  u32 low = 0;
  u32 high = 0;
  MacWords(vf->mac, &low, &high);
  // Every queue of the VF gets the address and the scale here, unlike
  // gallo_iov_assign_default_mac_vlan_pf, which writes only the first.
  for (u32 q = q0; q < q0 + qpp; ++q) {
    gallo_write_reg(hw, Tx(q, kTdbal), low);
    gallo_write_reg(hw, Tx(q, kTdbah), high);
    gallo_write_reg(hw, Tx(q, kTdlen), static_cast<u32>(hw->itr_scale) << 9);
  }
  for (u32 i = 0; i < spv; ++i) {
    const u32 q = i < qpp ? q0 + i : q0;
    gallo_write_reg(hw, kTxQMap + first_slot + i, q);
    gallo_write_reg(hw, kRxQMap + first_slot + i, q);
  }
  return GALLO_SUCCESS;
}

gallo_status gallo_iov_set_lport_pf(gallo_hw* hw, gallo_vf_info* vf, u16 lport_idx, u8 flags) {
  if (vf == nullptr) return GALLO_ERR_PARAM;
  // The sum is cut to 16 bits and then checked against the map, so an index that leaves the PF's
  // range is refused before vf is changed.
  const u16 glort = static_cast<u16>((hw->dglort_map & 0xFFFF) + lport_idx);
  if (!gallo_dglort_in_range(hw, glort)) return GALLO_ERR_PARAM;
  vf->vf_flags = static_cast<u8>(flags | GALLO_VF_FLAG_ENABLED);
  vf->glort = glort;
  return GALLO_SUCCESS;
}

void gallo_iov_reset_lport_pf(gallo_hw* hw, gallo_vf_info* vf) {
  if (vf == nullptr) return;
  // True when a flag in the upper four bits is set. The switch manager and the VF are then told
  // before the glort is cleared, as the delete message needs it. Failures are ignored, so the
  // fields are cleared in any case.
  if (vf->vf_flags >= 16) {
    (void)gallo_update_lport_state_pf(hw, vf->glort, 1, false);
    u32 msg[1] = {};
    gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_LPORT_STATE);
    if (vf->mbx.ops.enqueue_tx != nullptr) (void)vf->mbx.ops.enqueue_tx(hw, &vf->mbx, msg);
  }
  vf->vf_flags = 0;
  vf->glort = 0;
}

void gallo_iov_update_stats_pf(gallo_hw* hw, gallo_hw_stats_q* q, u16 vf_idx) {
  if (q == nullptr || vf_idx >= hw->num_vfs) return;
  gallo_update_hw_stats_q(hw, q, gallo_vf_queue_index(hw, vf_idx), gallo_queues_per_pool(hw));
}

// ---- Operation table ----

gallo_status gallo_init_ops_pf(gallo_hw* hw) {
  NAL_DEBUGFUNC();
  // The generic table is filled first so that the PF entries assigned below replace its values.
  gallo_init_ops_generic(hw);
  gallo_mac_ops& mac = hw->mac_ops;
  mac.reset_hw = gallo_reset_hw_pf;
  mac.init_hw = gallo_init_hw_pf;
  mac.start_hw = gallo_start_hw_generic;
  mac.stop_hw = gallo_stop_hw_generic;
  mac.get_host_state = gallo_get_host_state_pf;
  mac.request_lport_map = gallo_request_lport_map_pf;
  mac.is_slot_appropriate = gallo_is_slot_appropriate_pf;
  mac.update_vlan = gallo_update_vlan_pf;
  mac.read_mac_addr = gallo_read_mac_addr_pf;
  mac.update_uc_addr = gallo_update_uc_addr_pf;
  mac.update_mc_addr = gallo_update_mc_addr_pf;
  mac.update_xcast_mode = gallo_update_xcast_mode_pf;
  mac.update_vector_chain = gallo_update_vector_chain_pf;
  mac.update_lport_state = gallo_update_lport_state_pf;
  mac.update_hw_stats = gallo_update_hw_stats_pf;
  mac.rebind_hw_stats = gallo_rebind_hw_stats_pf;
  mac.configure_dglort_map = gallo_configure_dglort_map_pf;
  mac.set_dma_mask = gallo_set_dma_mask_pf;
  mac.get_fault = gallo_get_fault_pf;
  hw->max_msix_vectors = gallo_get_pcie_msix_count_generic(hw);
  gallo_iov_ops& iov = hw->iov_ops;
  iov.assign_resources = gallo_iov_assign_resources_pf;
  iov.configure_rate = gallo_iov_configure_rate_pf;
  iov.assign_int_moderator = gallo_iov_assign_vector_chain_pf;
  iov.assign_default_mac_vlan = gallo_iov_assign_default_mac_vlan_pf;
  iov.reset_resources = gallo_iov_reset_resources_pf;
  iov.set_lport = gallo_iov_set_lport_pf;
  iov.reset_lport = gallo_iov_reset_lport_pf;
  iov.update_stats = gallo_iov_update_stats_pf;
  // The status of the mailbox setup is the result of the whole call.
  return gallo_sm_mbx_init(hw, &hw->mbx, gallo_pf_msg_data);
}
