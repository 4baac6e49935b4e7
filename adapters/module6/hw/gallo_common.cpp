// The Gallo hardware code's set-up: the register and configuration access,
// the MAC-type decision, the operation tables of a PF or a VF, the wrappers
// the module calls, and the routines PF and VF share (MSI-X count, queue
// disable, start and stop, bus information, host state, statistics).
#include "gallo_hw.h"
#include "nalapi.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalos.h"
#include "nalregbits.h"

using namespace gallo_reg;

// ---- OS glue ----

u32 gallo_read_reg(gallo_hw* hw, u32 reg) {
  // The access goes through hw->back, so that handle must be set before any routine that touches a
  // register, gallo_init_shared_code included.
  return nalreg::slot::TracedRead(hw->back, reg);
}

void gallo_write_reg(gallo_hw* hw, u32 reg, u32 value) {
  nalreg::slot::TracedWrite(hw->back, reg, value);
}

// The value read is thrown away. A read from the same device cannot overtake posted PCI writes, so
// its return means the earlier writes have arrived.
void gallo_write_flush(gallo_hw* hw) {
  (void)gallo_read_reg(hw, kCtrl);
}

u16 gallo_read_pci_cfg_word(gallo_hw* hw, u32 offset) {
  return _NalReadPciExWord(hw->back, offset);
}

// ---- MAC type and operation tables ----

gallo_status gallo_set_mac_type(gallo_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->vendor_id != nalids::kVendorId) {
    NalDebugPrint(0x40, "%s: Unsupported vendor id: %x\n\n", __func__, hw->vendor_id);
    return GALLO_ERR_NO_MAC_TYPE;
  }
  gallo_status status = GALLO_SUCCESS;
  bool found = false;
  for (u16 id : nalids::gallo::kPfDeviceIds) {
    if (hw->device_id == id) {
      hw->mac_type = gallo_mac_pf;
      found = true;
    }
  }
  if (hw->device_id == nalids::gallo::kVfDeviceId) {
    hw->mac_type = gallo_mac_vf;
    found = true;
  }
  // On this path mac_type keeps whatever it held before, so callers must go by the status and not
  // by the type.
  if (!found) {
    NalDebugPrint(0x40, "%s: Unsupported device id: %x\n\n", __func__, hw->device_id);
    status = GALLO_ERR_NO_MAC_TYPE;
  }
  NalDebugPrint(0x40, "%s: gallo_set_mac_type found mac: %d, returns: %d\n", __func__,
                static_cast<int>(hw->mac_type), static_cast<int>(status));
  return status;
}

// Needs hw->back, vendor_id and device_id filled in first. The order matters: the platform flag
// and the MAC type come before the table setup, because the type picks which table is installed.
// The flag is only raised here, so a record that is reused without zeroing keeps an old 1.
gallo_status gallo_init_shared_code(gallo_hw* hw) {
  NAL_DEBUGFUNC();
  if (gallo_read_reg(hw, kPlatform) != 0) hw->platform = 1;
  gallo_status status = gallo_set_mac_type(hw);
  if (status != GALLO_SUCCESS) return status;
  switch (hw->mac_type) {
    case gallo_mac_pf:
      return gallo_init_ops_pf(hw);
    case gallo_mac_vf:
      return gallo_init_ops_vf(hw);
    default:
      return GALLO_ERR_NO_MAC_TYPE;
  }
}

gallo_status gallo_init_ops_generic(gallo_hw* hw) {
  hw->mac_ops.get_bus_info = gallo_get_bus_info_generic;
  // 0xFFFF marks that no map has been received yet; gallo_get_host_state_generic requests one for
  // as long as it finds this value.
  hw->dglort_map = 0xFFFF;
  return GALLO_SUCCESS;
}

// ---- Wrappers ----

gallo_status gallo_reset_hw(gallo_hw* hw) {
  // The wrappers may be called on a record whose table is partly filled: an empty entry becomes
  // GALLO_NOT_IMPLEMENTED instead of a call through null. hw itself must not be null.
  return hw->mac_ops.reset_hw ? hw->mac_ops.reset_hw(hw) : GALLO_NOT_IMPLEMENTED;
}
gallo_status gallo_init_hw(gallo_hw* hw) {
  return hw->mac_ops.init_hw ? hw->mac_ops.init_hw(hw) : GALLO_NOT_IMPLEMENTED;
}
gallo_status gallo_start_hw(gallo_hw* hw) {
  return hw->mac_ops.start_hw ? hw->mac_ops.start_hw(hw) : GALLO_NOT_IMPLEMENTED;
}
gallo_status gallo_stop_hw(gallo_hw* hw) {
  return hw->mac_ops.stop_hw ? hw->mac_ops.stop_hw(hw) : GALLO_NOT_IMPLEMENTED;
}
gallo_status gallo_get_bus_info(gallo_hw* hw) {
  return hw->mac_ops.get_bus_info ? hw->mac_ops.get_bus_info(hw) : GALLO_NOT_IMPLEMENTED;
}
bool gallo_is_slot_appropriate(gallo_hw* hw) {
  // A missing entry means there is no objection to the slot, so the answer is true and not an
  // error.
  return hw->mac_ops.is_slot_appropriate ? hw->mac_ops.is_slot_appropriate(hw) : true;
}
gallo_status gallo_read_mac_addr(gallo_hw* hw) {
  return hw->mac_ops.read_mac_addr ? hw->mac_ops.read_mac_addr(hw) : GALLO_NOT_IMPLEMENTED;
}
gallo_status gallo_update_vlan(gallo_hw* hw, u32 vid, u8 vsi, bool set) {
  return hw->mac_ops.update_vlan ? hw->mac_ops.update_vlan(hw, vid, vsi, set)
                                 : GALLO_NOT_IMPLEMENTED;
}
gallo_status gallo_update_uc_addr(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add,
                                  u8 flags) {
  return hw->mac_ops.update_uc_addr ? hw->mac_ops.update_uc_addr(hw, glort, mac, vid, add, flags)
                                    : GALLO_NOT_IMPLEMENTED;
}
gallo_status gallo_update_mc_addr(gallo_hw* hw, u16 glort, const u8* mac, u16 vid, bool add) {
  return hw->mac_ops.update_mc_addr ? hw->mac_ops.update_mc_addr(hw, glort, mac, vid, add)
                                    : GALLO_NOT_IMPLEMENTED;
}
gallo_status gallo_configure_dglort_map(gallo_hw* hw, const gallo_dglort_cfg* cfg) {
  return hw->mac_ops.configure_dglort_map ? hw->mac_ops.configure_dglort_map(hw, cfg)
                                          : GALLO_NOT_IMPLEMENTED;
}
gallo_status gallo_get_fault(gallo_hw* hw, int type, gallo_fault* fault) {
  return hw->mac_ops.get_fault ? hw->mac_ops.get_fault(hw, type, fault) : GALLO_NOT_IMPLEMENTED;
}
void gallo_update_hw_stats(gallo_hw* hw, gallo_hw_stats* stats) {
  // With no return value to carry a status, a missing entry leaves stats untouched and the caller
  // is not told.
  if (hw->mac_ops.update_hw_stats) hw->mac_ops.update_hw_stats(hw, stats);
}
void gallo_rebind_hw_stats(gallo_hw* hw, gallo_hw_stats* stats) {
  if (hw->mac_ops.rebind_hw_stats) hw->mac_ops.rebind_hw_stats(hw, stats);
}
void gallo_set_dma_mask(gallo_hw* hw, u64 mask) {
  if (hw->mac_ops.set_dma_mask) hw->mac_ops.set_dma_mask(hw, mask);
}

// ---- Generic routines ----

u16 gallo_get_pcie_msix_count_generic(gallo_hw* hw) {
  // The field holds the table size minus one, hence the + 1: 0x0FF gives 256, and 0x7FF gives
  // 2048, which the next line cuts to 256.
  u16 count = static_cast<u16>((gallo_read_pci_cfg_word(hw, 0xB2) & 0x7FF) + 1);
  return count > 256 ? 256 : count;
}

// Works in two passes: first the enable bit is cleared on every queue, then each is polled until
// it has stopped, so the queues drain side by side. tx_ready drops before anything else, even when
// there is no mapping and the registers are left alone.
gallo_status gallo_disable_queues_generic(gallo_hw* hw, u16 count) {
  NAL_DEBUGFUNC();
  hw->tx_ready = false;
  if (hw->hw_addr == nullptr) return GALLO_SUCCESS;
  for (u32 q = 0; q < count; ++q) {
    gallo_write_reg(hw, Tx(q, kTxdctl), gallo_read_reg(hw, Tx(q, kTxdctl)) & ~kTxdctlEnable);
    gallo_write_reg(hw, Rx(q, kRxqctl), gallo_read_reg(hw, Rx(q, kRxqctl)) & ~kRxqctlEnable);
  }
  gallo_write_flush(hw);
  NalDelayMicroseconds(1);
  // One budget of polls for all queues.
  u32 budget = 1000;
  // q moves on only when both directions of that queue have stopped, and a finished queue costs no
  // budget. A single stuck queue can use up all 1000 polls of 1 microsecond; the call then returns
  // pending without having looked at the queues after it.
  u32 q = 0;
  while (q < count) {
    const u32 tx = gallo_read_reg(hw, Tx(q, kTxdctl));
    const u32 rx = gallo_read_reg(hw, Rx(q, kRxqctl));
    // A device that is gone from the bus reads as all ones, which would look like a set enable
    // bit. Counting it as stopped keeps the loop from waiting for an answer that cannot come.
    const bool tx_stopped = tx == 0xFFFFFFFF || (tx & kTxdctlEnable) == 0;
    const bool rx_stopped = rx == 0xFFFFFFFF || (rx & kRxqctlEnable) == 0;
    if (tx_stopped && rx_stopped) {
      ++q;
      continue;
    }
    if (budget == 0) return GALLO_ERR_REQUESTS_PENDING;
    --budget;
    NalDelayMicroseconds(1);
  }
  return GALLO_SUCCESS;
}

gallo_status gallo_start_hw_generic(gallo_hw* hw) {
  // gallo_get_host_state_generic uses this flag to tell a queue 0 that was never started from one
  // that lost its enable bit while running.
  hw->tx_ready = true;
  return GALLO_SUCCESS;
}

gallo_status gallo_stop_hw_generic(gallo_hw* hw) {
  return gallo_disable_queues_generic(hw, hw->max_queues);
}

namespace {

// The link capability and link status words keep width and speed in the same bits, so both helpers
// serve both words. For example 0x0083 gives width 8 and speed 8000. A code outside the list gives
// 0, meaning unknown.
u32 LinkWidth(u16 value) {
  switch (value & 0x3F0) {
    case 0x10:
      return 1;
    case 0x20:
      return 2;
    case 0x40:
      return 4;
    case 0x80:
      return 8;
    default:
      return 0;
  }
}

u32 LinkSpeed(u16 value) {
  switch (value & 0xF) {
    case 1:
      return 2500;
    case 2:
      return 5000;
    case 3:
      return 8000;
    default:
      return 0;
  }
}

}  // namespace

gallo_status gallo_get_bus_info_generic(gallo_hw* hw) {
  NAL_DEBUGFUNC();
  const u16 link_cap = gallo_read_pci_cfg_word(hw, 0x7C);
  hw->bus_caps.width = LinkWidth(link_cap);
  hw->bus_caps.speed = LinkSpeed(link_cap);
  const u16 dev_cap = gallo_read_pci_cfg_word(hw, 0x74) & 0x7;
  // Capability and control are brought to one scale so they can be compared: 1, 2 and 3 stand for
  // 128, 256 and 512 bytes, 0 for anything else. The control field sits five bits higher, so 0x20
  // there matches 1 here.
  hw->bus_caps.payload = dev_cap <= 2 ? dev_cap + 1u : 0u;
  const u16 link_status = gallo_read_pci_cfg_word(hw, 0x82);
  hw->bus.width = LinkWidth(link_status);
  hw->bus.speed = LinkSpeed(link_status);
  const u16 dev_ctrl = gallo_read_pci_cfg_word(hw, 0x78) & 0xE0;
  hw->bus.payload = dev_ctrl == 0x00 ? 1u : dev_ctrl == 0x20 ? 2u : dev_ctrl == 0x40 ? 3u : 0u;
  return GALLO_SUCCESS;
}

gallo_status gallo_get_host_state_generic(gallo_hw* hw, bool* host_ready) {
  gallo_mbx_info* mbx = &hw->mbx;
  gallo_status status = GALLO_SUCCESS;
  const u32 txdctl = gallo_read_reg(hw, Tx(0, kTxdctl));
  if (mbx->ops.process) mbx->ops.process(hw, mbx);
  // get_host_state stays set across calls until the mailbox is open and a map is present. An
  // all-ones read sets it too, but skips the checks below, so a vanished device reports not ready
  // with a success status.
  if (txdctl == 0xFFFFFFFF || (txdctl & kTxdctlEnable) == 0) hw->get_host_state = true;
  if (hw->get_host_state && txdctl != 0xFFFFFFFF) {
    if (hw->tx_ready && (txdctl & kTxdctlEnable) == 0) {
      status = GALLO_ERR_RESET_REQUESTED;
    } else if (mbx->timeout == 0) {
      status = GALLO_ERR_RESET_REQUESTED;
    } else if (mbx->state == GALLO_STATE_OPEN) {
      if (hw->dglort_map == 0xFFFF) {
        // The host remains not ready after the request; a later call has to find the map filled in
        // before the flag clears.
        if (hw->mac_ops.request_lport_map) status = hw->mac_ops.request_lport_map(hw);
      } else {
        hw->get_host_state = false;
      }
    }
  }
  if (host_ready != nullptr) *host_ready = !hw->get_host_state;
  return status;
}

// ---- Statistics ----

u32 gallo_read_hw_stats_32b(gallo_hw* hw, u32 reg, gallo_hw_stat* stat) {
  const u32 value = gallo_read_reg(hw, reg);
  // For a 32-bit counter base_h is no part of the value but the owner tag of the queue routines.
  // Zeroing it makes their comparison fail, so a delta read without a mapping is not counted.
  if (hw->hw_addr == nullptr) stat->base_h = 0;
  // Unsigned subtraction survives one wrap: base 0xFFFFFFF0 and reading 0x10 give 0x20.
  return value - stat->base_l;
}

u64 gallo_read_hw_stats_48b(gallo_hw* hw, u32 reg, gallo_hw_stat* stat) {
  u32 high = gallo_read_reg(hw, reg + 1);
  u32 low = 0;
  // Re-read while the high word moves; a device that never settles gets
  // the last pair read.
  for (u32 tries = 0; tries < GALLO_STATS_SETTLE_TRIES; ++tries) {
    const u32 previous = high;
    low = gallo_read_reg(hw, reg);
    high = gallo_read_reg(hw, reg + 1);
    if (high == previous) break;
  }
  // The mask takes care of the wrap at 48 bits: base 0xFFFFFFFFFFFF and reading 5 give 6.
  const u64 delta = (static_cast<u64>(high - stat->base_h) << 32) + low - stat->base_l;
  return delta & 0xFFFFFFFFFFFFull;
}

void gallo_update_hw_base_48b(gallo_hw_stat* stat, u64 delta) {
  if (delta == 0) return;
  u64 base = (static_cast<u64>(stat->base_h) << 32) | stat->base_l;
  // The base may grow past 48 bits; the surplus drops out under the mask when the next delta is
  // taken.
  base += delta;
  stat->base_l = static_cast<u32>(base);
  stat->base_h = static_cast<u32>(base >> 32);
}

void gallo_update_hw_stats_tx_q(gallo_hw* hw, gallo_hw_stats_q* q, u32 idx) {
  u32 owner = gallo_read_reg(hw, Tx(idx, kTxqctl)) & 0x7F;
  u32 packets = 0;
  u64 bytes = 0;
  for (u32 tries = 0; tries < GALLO_STATS_SETTLE_TRIES; ++tries) {
    packets = gallo_read_hw_stats_32b(hw, Tx(idx, kTxPkts), &q->tx_packets);
    bytes = packets != 0 ? gallo_read_hw_stats_48b(hw, Tx(idx, kTxBytes), &q->tx_bytes) : 0;
    const u32 again = gallo_read_reg(hw, Tx(idx, kTxqctl)) & 0x7F;
    // The deltas belong to one owner only if the owner field reads the same before and after them;
    // otherwise they are read again.
    if (again == owner) break;
    owner = again;
  }
  // Bit 31 keeps a valid tag from being 0, even for owner 0, so an unbound queue never matches.
  owner |= 0x80000000u;
  if (q->tx_packets.base_h == owner) {
    q->tx_packets.count += packets;
    q->tx_bytes.count += bytes;
  }
  // The bases advance even when the delta was not counted, so traffic of a former owner is not
  // charged to the new one. With base 100, reading 150 and a cleared tag, 50 is dropped; a next
  // reading of 170 adds 20.
  q->tx_packets.base_l += packets;
  gallo_update_hw_base_48b(&q->tx_bytes, bytes);
  q->tx_packets.base_h = owner;
}

void gallo_update_hw_stats_rx_q(gallo_hw* hw, gallo_hw_stats_q* q, u32 idx) {
  u32 owner = gallo_read_reg(hw, Rx(idx, kRxqctl)) & 0x1FC;
  u32 drops = 0;
  u32 packets = 0;
  u64 bytes = 0;
  for (u32 tries = 0; tries < GALLO_STATS_SETTLE_TRIES; ++tries) {
    drops = gallo_read_hw_stats_32b(hw, Rx(idx, kRxDrops), &q->rx_drops);
    packets = gallo_read_hw_stats_32b(hw, Rx(idx, kRxPkts), &q->rx_packets);
    bytes = packets != 0 ? gallo_read_hw_stats_48b(hw, Rx(idx, kRxBytes), &q->rx_bytes) : 0;
    const u32 again = gallo_read_reg(hw, Rx(idx, kRxqctl)) & 0x1FC;
    if (again == owner) break;
    owner = again;
  }
  owner |= 0x80000000u;
  // The tag in rx_packets covers drops and bytes as well.
  if (q->rx_packets.base_h == owner) {
    q->rx_drops.count += drops;
    q->rx_packets.count += packets;
    q->rx_bytes.count += bytes;
  }
  q->rx_drops.base_l += drops;
  q->rx_packets.base_l += packets;
  gallo_update_hw_base_48b(&q->rx_bytes, bytes);
  q->rx_packets.base_h = owner;
}

void gallo_update_hw_stats_q(gallo_hw* hw, gallo_hw_stats_q* q, u32 idx, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    // q[0] belongs to hardware queue idx, not to queue 0.
    gallo_update_hw_stats_tx_q(hw, &q[i], idx + i);
    gallo_update_hw_stats_rx_q(hw, &q[i], idx + i);
  }
}

void gallo_unbind_hw_stats_q(gallo_hw_stats_q* q, u32 idx, u32 count) {
  (void)idx;
  for (u32 i = 0; i < count; ++i) {
    // Clearing the tags is enough: totals stay, and the next update only sets new bases and tags
    // before counting resumes.
    q[i].rx_packets.base_h = 0;
    q[i].tx_packets.base_h = 0;
  }
}
