// The Fenra admin queue: the send (ASQ) and receive (ARQ) rings in DMA
// memory with their registers, initialisation, shutdown, disable and
// resume, the send with completion polling and the firmware return codes,
// the reclaim of completed commands, the receipt of one event, the feature
// flags from the firmware's API version and the descriptor dump.
#include <algorithm>
#include <cstring>

#include "fenra_hw.h"

namespace {

// Alignment in bytes of each DMA block allocated here, both the descriptor rings and the per-entry
// buffers.
constexpr u32 kRingAlignment = 4096;

// There is no bounds check, so callers must keep the index below the ring's entry count. The
// pointer leads into DMA memory that the firmware also reads and writes.
fenra_aq_desc* RingEntry(fenra_adminq_ring& ring, u16 index) {
  return static_cast<fenra_aq_desc*>(ring.desc_buf.va) + index;
}

// Command details run parallel to the descriptors: details N belong to descriptor N until
// fenra_clean_asq reclaims that slot. Only the send ring allocates them.
fenra_asq_cmd_details* DetailsEntry(fenra_adminq_ring& ring, u16 index) {
  return static_cast<fenra_asq_cmd_details*>(ring.cmd_buf.va) + index;
}

// The large-buffer flag is added only when the receive buffers exceed FENRA_AQ_LARGE_BUF. A size
// equal to the limit goes without it.
u16 ArqEntryFlags(const fenra_hw* hw) {
  return static_cast<u16>(FENRA_AQ_FLAG_BUF |
                          (hw->aq.arq_buf_size > FENRA_AQ_LARGE_BUF ? FENRA_AQ_FLAG_LB : 0));
}

// A pre-posted receive descriptor for the buffer of one entry.
void PostArqEntry(fenra_hw* hw, u16 index) {
  const fenra_dma_mem& buffer = hw->aq.arq.r_array[index];
  // The descriptor is built from zero and copied over the whole entry, so when a used slot is
  // posted again nothing from the previous event's write-back remains. Length and address must be
  // set again each time for the same reason.
  fenra_aq_desc desc = {};
  desc.flags = ArqEntryFlags(hw);
  desc.datalen = static_cast<u16>(buffer.size);
  desc.addr_high = static_cast<u32>(buffer.pa >> 32);
  desc.addr_low = static_cast<u32>(buffer.pa);
  fenra_memcpy(RingEntry(hw->aq.arq, index), &desc, sizeof(desc), FENRA_NONDMA_TO_DMA);
}

fenra_status AllocRing(fenra_hw* hw, fenra_adminq_ring& ring, u16 entries) {
  return fenra_allocate_dma_mem(hw, &ring.desc_buf, 0, u64{entries} * sizeof(fenra_aq_desc),
                                kRingAlignment);
}

// One DMA buffer of `size` bytes per entry, newest freed first on failure.
fenra_status AllocBuffers(fenra_hw* hw, fenra_adminq_ring& ring, u16 entries, u16 size) {
  // The array of buffer records is ordinary memory. Only the buffers it describes are DMA memory.
  fenra_status status = fenra_allocate_virt_mem(
      hw, &ring.dma_head, static_cast<u32>(entries * sizeof(fenra_dma_mem)));
  if (status != FENRA_SUCCESS) return status;
  ring.r_array = static_cast<fenra_dma_mem*>(ring.dma_head.va);
  for (u16 i = 0; i < entries; i++) {
    status = fenra_allocate_dma_mem(hw, &ring.r_array[i], 0, size, kRingAlignment);
    // Entry i holds no buffer yet, so the unwind starts one below it: a failure at i = 3 frees 2,
    // 1 and 0. Clearing r_array then makes the free functions skip their buffer loops, so a caller
    // has nothing of this step left to undo.
    if (status != FENRA_SUCCESS) {
      while (i > 0) fenra_free_dma_mem(hw, &ring.r_array[--i]);
      fenra_free_virt_mem(hw, &ring.dma_head);
      ring.r_array = nullptr;
      return status;
    }
  }
  return FENRA_SUCCESS;
}

// Prints 16 bytes a row, each led by its offset. The lambda captures i by reference, so the offset
// printed is the loop's current one.
void PrintRows(fenra_hw* hw, const u8* bytes, u32 length) {
  u32 i = 0;
  auto row = [&](const u8* r) {
    fenra_debug(hw, 0,
                "\t0x%04X  %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X "
                "%02X %02X %02X\n",
                i, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12],
                r[13], r[14], r[15]);
  };
  // The strict comparison leaves the last 1 to 16 bytes for the padded row below. With length 20,
  // one full row is printed, then 4 bytes followed by 12 zeros; with length 32, the second row is
  // full but still goes through the copy. A length of 0 prints nothing.
  for (; i + 16 < length; i += 16) row(bytes + i);
  if (i < length) {
    u8 last[16] = {};
    std::memcpy(last, bytes + i, length - i);
    row(last);
  }
}

}  // namespace

// ---- Descriptors and feature flags ----

void fenra_fill_default_direct_cmd_desc(fenra_aq_desc* desc, u16 opcode) {
  std::memset(desc, 0, sizeof(*desc));
  desc->opcode = opcode;
  desc->flags = FENRA_AQ_FLAG_SI;
}

// Compares the major version first, so 2.0 satisfies a request for 1.9. The fields are filled by
// the firmware version query, and the answer means nothing before that has succeeded.
bool fenra_aq_api_at_least(const struct fenra_hw* hw, u16 major, u16 minor) {
  return hw->aq.api_maj_ver > major ||
         (hw->aq.api_maj_ver == major && hw->aq.api_min_ver >= minor);
}

// Rebuilds the flags from zero, so it can be called again after the version changes. Requirements
// add up: a FENRA_MAC_A device at API 1.8 gets the 1.7 group, the NVM lock flag of 1.5 and the two
// flags of 1.8, but not the extended PHY access of 1.9.
void fenra_set_hw_flags(struct fenra_hw* hw) {
  hw->flags = 0;
  if (hw->mac_type == FENRA_MAC_A && fenra_aq_api_at_least(hw, 1, 7)) {
    hw->flags |= FENRA_HW_FLAG_AQ_PHY_ACCESS_CAPABLE | FENRA_HW_FLAG_FW_LLDP_STOPPABLE |
                 FENRA_HW_FLAG_802_1AD_CAPABLE;
  }
  // On this MAC the register access and NVM lock flags do not depend on the API version. The other
  // capabilities start at different minor versions than on FENRA_MAC_A.
  if (hw->mac_type == FENRA_MAC_B) {
    hw->flags |= FENRA_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE | FENRA_HW_FLAG_NVM_READ_REQUIRES_LOCK;
    if (fenra_aq_api_at_least(hw, 1, 6)) hw->flags |= FENRA_HW_FLAG_FW_LLDP_STOPPABLE;
    if (fenra_aq_api_at_least(hw, 1, 9)) hw->flags |= FENRA_HW_FLAG_AQ_PHY_ACCESS_CAPABLE;
  }
  if (fenra_aq_api_at_least(hw, 1, 5)) hw->flags |= FENRA_HW_FLAG_NVM_READ_REQUIRES_LOCK;
  if (fenra_aq_api_at_least(hw, 1, 8)) {
    hw->flags |= FENRA_HW_FLAG_FW_LLDP_PERSISTENT | FENRA_HW_FLAG_DROP_MODE;
  }
  if (fenra_aq_api_at_least(hw, 1, 9)) hw->flags |= FENRA_HW_FLAG_AQ_PHY_ACCESS_EXTENDED;
}

// ---- Rings and buffers ----

fenra_status fenra_alloc_adminq_asq_ring(struct fenra_hw* hw) {
  fenra_status status = AllocRing(hw, hw->aq.asq, hw->aq.num_asq_entries);
  if (status != FENRA_SUCCESS) return status;
  status = fenra_allocate_virt_mem(
      hw, &hw->aq.asq.cmd_buf,
      static_cast<u32>(hw->aq.num_asq_entries * sizeof(fenra_asq_cmd_details)));
  // Ring and details are allocated together or not at all, so on failure the caller has nothing to
  // free.
  if (status != FENRA_SUCCESS) fenra_free_dma_mem(hw, &hw->aq.asq.desc_buf);
  return status;
}

fenra_status fenra_alloc_adminq_arq_ring(struct fenra_hw* hw) {
  return AllocRing(hw, hw->aq.arq, hw->aq.num_arq_entries);
}

fenra_status fenra_alloc_asq_bufs(struct fenra_hw* hw) {
  return AllocBuffers(hw, hw->aq.asq, hw->aq.num_asq_entries, hw->aq.asq_buf_size);
}

fenra_status fenra_alloc_arq_bufs(struct fenra_hw* hw) {
  const fenra_status status =
      AllocBuffers(hw, hw->aq.arq, hw->aq.num_arq_entries, hw->aq.arq_buf_size);
  if (status != FENRA_SUCCESS) return status;
  // Every receive entry needs a buffer address before the queue is enabled, because the firmware
  // fills these buffers unasked.
  for (u16 i = 0; i < hw->aq.num_arq_entries; i++) PostArqEntry(hw, i);
  return FENRA_SUCCESS;
}

// Frees only the ring and the command details. It is the undo for a failed fenra_alloc_asq_bufs,
// which has already released its own buffers.
void fenra_free_adminq_asq(struct fenra_hw* hw) {
  fenra_free_virt_mem(hw, &hw->aq.asq.cmd_buf);
  fenra_free_dma_mem(hw, &hw->aq.asq.desc_buf);
}

void fenra_free_adminq_arq(struct fenra_hw* hw) {
  fenra_free_dma_mem(hw, &hw->aq.arq.desc_buf);
}

// Frees more than the buffers: the command details and the descriptor ring go too. This is the
// complete release for a send queue, so fenra_free_adminq_asq is not needed after it.
void fenra_free_asq_bufs(struct fenra_hw* hw) {
  fenra_adminq_ring& asq = hw->aq.asq;
  if (asq.r_array != nullptr) {
    for (u16 i = 0; i < hw->aq.num_asq_entries; i++) {
      // Entries without a DMA address are passed over.
      if (asq.r_array[i].pa != 0) fenra_free_dma_mem(hw, &asq.r_array[i]);
    }
  }
  fenra_free_virt_mem(hw, &asq.cmd_buf);
  fenra_free_dma_mem(hw, &asq.desc_buf);
  fenra_free_virt_mem(hw, &asq.dma_head);
  asq.r_array = nullptr;
}

// Also releases the descriptor ring, as its send counterpart does. The loop runs over
// num_arq_entries, which must therefore still be the value used at allocation.
void fenra_free_arq_bufs(struct fenra_hw* hw) {
  fenra_adminq_ring& arq = hw->aq.arq;
  if (arq.r_array != nullptr) {
    for (u16 i = 0; i < hw->aq.num_arq_entries; i++) fenra_free_dma_mem(hw, &arq.r_array[i]);
  }
  fenra_free_dma_mem(hw, &arq.desc_buf);
  fenra_free_virt_mem(hw, &arq.dma_head);
  arq.r_array = nullptr;
}

// ---- Registers ----

void fenra_adminq_init_regs(struct fenra_hw* hw) {
  // The VF test comes first, so a VF uses the VF registers even when tools_aq is set. Only the
  // offsets are stored here and no register is touched; everything that configures, polls or stops
  // the queues depends on them.
  const fenra_adminq_regs& set = fenra_is_vf(hw)     ? FENRA_VF_AQ_REGS
                                 : hw->aq.tools_aq   ? FENRA_TOOLS_AQ_REGS
                                                     : FENRA_PF_AQ_REGS;
  fenra_adminq_ring& asq = hw->aq.asq;
  asq.head = set.asq_head;
  asq.tail = set.asq_tail;
  asq.len = set.asq_len;
  asq.bal = set.asq_bal;
  asq.bah = set.asq_bah;
  fenra_adminq_ring& arq = hw->aq.arq;
  arq.head = set.arq_head;
  arq.tail = set.arq_tail;
  arq.len = set.arq_len;
  arq.bal = set.arq_bal;
  arq.bah = set.arq_bah;
}

fenra_status fenra_config_asq_regs(struct fenra_hw* hw) {
  const fenra_adminq_ring& asq = hw->aq.asq;
  // Writing 0 to the length register drops the enable bit before the base and indexes change. The
  // length with the enable bit goes in last, once the ring address is in place.
  fenra_wr32(hw, asq.len, 0);
  fenra_wr32(hw, asq.bah, 0);
  fenra_wr32(hw, asq.bal, 0);
  fenra_wr32(hw, asq.head, 0);
  fenra_wr32(hw, asq.tail, 0);
  const u64 ring = asq.desc_buf.pa;
  // The 64-bit ring address is split over two registers: 0x123456000 gives 0x23456000 in the low
  // one and 0x1 in the high one.
  fenra_wr32(hw, asq.bal, static_cast<u32>(ring));
  fenra_wr32(hw, asq.bah, static_cast<u32>(ring >> 32));
  fenra_wr32(hw, asq.len, hw->aq.num_asq_entries | FENRA_AQ_LEN_ENABLE);
  // Reading the low base back shows whether the device took the writes. A mismatch is reported as
  // a queue error, and the init functions then free the queue.
  return fenra_rd32(hw, asq.bal) == static_cast<u32>(ring) ? FENRA_SUCCESS
                                                           : FENRA_ERR_ADMIN_QUEUE_ERROR;
}

fenra_status fenra_config_arq_regs(struct fenra_hw* hw) {
  const fenra_adminq_ring& arq = hw->aq.arq;
  fenra_wr32(hw, arq.len, 0);
  fenra_wr32(hw, arq.bal, 0);
  fenra_wr32(hw, arq.bah, 0);
  fenra_wr32(hw, arq.head, 0);
  fenra_wr32(hw, arq.tail, 0);
  const u64 ring = arq.desc_buf.pa;
  fenra_wr32(hw, arq.bal, static_cast<u32>(ring));
  fenra_wr32(hw, arq.bah, static_cast<u32>(ring >> 32));
  fenra_wr32(hw, arq.len, hw->aq.num_arq_entries | FENRA_AQ_LEN_ENABLE);
  // Hands the posted buffers to the firmware, holding one slot back: with 32 entries the tail is
  // 31. Head equal to next_to_clean can then mean that no event is waiting, as
  // fenra_clean_arq_element assumes.
  fenra_wr32(hw, arq.tail, static_cast<u32>(hw->aq.num_arq_entries - 1));
  return fenra_rd32(hw, arq.bal) == static_cast<u32>(ring) ? FENRA_SUCCESS
                                                           : FENRA_ERR_ADMIN_QUEUE_ERROR;
}

// Stops both queues by clearing their length registers and allows 2 ms for them to settle. Memory
// and entry counts stay, which lets fenra_resume_aq start the same rings again.
void fenra_adminq_disable(struct fenra_hw* hw) {
  fenra_wr32(hw, hw->aq.asq.len, 0);
  fenra_wr32(hw, hw->aq.arq.len, 0);
  fenra_msec_delay(2);
}

void fenra_resume_aq(struct fenra_hw* hw) {
  // The register set-up puts head and tail back to 0, so the software indexes must restart there
  // as well. Otherwise fenra_asq_done would compare the head with an old position.
  hw->aq.asq.next_to_use = 0;
  hw->aq.asq.next_to_clean = 0;
  (void)fenra_config_asq_regs(hw);
  hw->aq.arq.next_to_use = 0;
  hw->aq.arq.next_to_clean = 0;
  (void)fenra_config_arq_regs(hw);
}

// A length offset of 0 means that fenra_adminq_init_regs has not run, so no register is read in
// that case.
bool fenra_check_asq_alive(struct fenra_hw* hw) {
  return hw->aq.asq.len != 0 && (fenra_rd32(hw, hw->aq.asq.len) & FENRA_AQ_LEN_ENABLE) != 0;
}

// ---- Queue bring-up and tear-down ----

fenra_status fenra_init_asq(struct fenra_hw* hw) {
  fenra_adminq_ring& asq = hw->aq.asq;
  // A nonzero count marks a running queue. It is set only as the last step below, so a failed
  // bring-up leaves it at 0 and can be tried again.
  if (asq.count != 0) return FENRA_ERR_NOT_READY;
  if (hw->aq.num_asq_entries == 0 || hw->aq.asq_buf_size == 0) return FENRA_ERR_CONFIG;
  asq.next_to_use = 0;
  asq.next_to_clean = 0;
  fenra_status status = fenra_alloc_adminq_asq_ring(hw);
  if (status != FENRA_SUCCESS) return status;
  status = fenra_alloc_asq_bufs(hw);
  if (status != FENRA_SUCCESS) {
    // The two failure paths free different things. Here the buffers are already gone, so only ring
    // and details remain; after a failed register set-up the buffers exist too and
    // fenra_free_asq_bufs releases everything.
    fenra_free_adminq_asq(hw);
    return status;
  }
  status = fenra_config_asq_regs(hw);
  if (status != FENRA_SUCCESS) {
    fenra_free_asq_bufs(hw);
    return status;
  }
  asq.count = hw->aq.num_asq_entries;
  return FENRA_SUCCESS;
}

fenra_status fenra_init_arq(struct fenra_hw* hw) {
  fenra_adminq_ring& arq = hw->aq.arq;
  if (arq.count != 0) return FENRA_ERR_NOT_READY;
  if (hw->aq.num_arq_entries == 0 || hw->aq.arq_buf_size == 0) return FENRA_ERR_CONFIG;
  arq.next_to_use = 0;
  arq.next_to_clean = 0;
  fenra_status status = fenra_alloc_adminq_arq_ring(hw);
  if (status != FENRA_SUCCESS) return status;
  // This also posts the buffers into the ring, so it has to come before the register set-up that
  // enables the queue.
  status = fenra_alloc_arq_bufs(hw);
  if (status != FENRA_SUCCESS) {
    fenra_free_adminq_arq(hw);
    return status;
  }
  status = fenra_config_arq_regs(hw);
  if (status != FENRA_SUCCESS) {
    fenra_free_arq_bufs(hw);
    return status;
  }
  arq.count = hw->aq.num_arq_entries;
  return FENRA_SUCCESS;
}

fenra_status fenra_shutdown_asq(struct fenra_hw* hw) {
  fenra_adminq_ring& asq = hw->aq.asq;
  fenra_acquire_spinlock(&hw->aq.asq_spinlock);
  if (asq.count == 0) {
    fenra_release_spinlock(&hw->aq.asq_spinlock);
    return FENRA_ERR_NOT_READY;
  }
  if (!hw->aq.tools_aq) {
    fenra_wr32(hw, asq.head, 0);
    fenra_wr32(hw, asq.tail, 0);
    fenra_wr32(hw, asq.len, 0);
    fenra_wr32(hw, asq.bal, 0);
    fenra_wr32(hw, asq.bah, 0);
  }
  // Clearing the count and freeing happen under the lock that fenra_asq_send_command takes. A
  // sender that waited for the lock finds count 0 and returns before it touches freed memory.
  asq.count = 0;
  fenra_free_asq_bufs(hw);
  fenra_release_spinlock(&hw->aq.asq_spinlock);
  return FENRA_SUCCESS;
}

fenra_status fenra_shutdown_arq(struct fenra_hw* hw) {
  fenra_adminq_ring& arq = hw->aq.arq;
  fenra_acquire_spinlock(&hw->aq.arq_spinlock);
  if (arq.count == 0) {
    fenra_release_spinlock(&hw->aq.arq_spinlock);
    return FENRA_ERR_NOT_READY;
  }
  if (!hw->aq.tools_aq) {
    fenra_wr32(hw, arq.head, 0);
    fenra_wr32(hw, arq.tail, 0);
    fenra_wr32(hw, arq.len, 0);
    fenra_wr32(hw, arq.bal, 0);
    fenra_wr32(hw, arq.bah, 0);
  }
  // The same protocol as for the send queue: fenra_clean_arq_element tests the count under this
  // lock before it reads the ring.
  arq.count = 0;
  fenra_free_arq_bufs(hw);
  fenra_release_spinlock(&hw->aq.arq_spinlock);
  return FENRA_SUCCESS;
}

namespace {

void DestroyLocks(fenra_hw* hw) {
  fenra_destroy_spinlock(&hw->aq.asq_spinlock);
  fenra_destroy_spinlock(&hw->aq.arq_spinlock);
}

// Word offsets in the NVM. The two OEM offsets are relative to the value held in the pointer word,
// not to the start of the NVM.
constexpr u16 kNvmVersionWord = 0x18;
constexpr u16 kEetrackLowWord = 0x2D;
constexpr u16 kEetrackHighWord = 0x2E;
constexpr u16 kOemPointerWord = 0x17;
constexpr u16 kOemVersionHighOffset = 0x83;
constexpr u16 kOemVersionLowOffset = 0x84;
// Upper limit on firmware version queries during bring-up when each of them times out.
constexpr u32 kVersionAttempts = 10;

// The NVM identification words; their read results are not used.
void ReadNvmIdentification(fenra_hw* hw) {
  // Without the NVM the identification fields keep their earlier values, and bring-up carries on.
  if (fenra_acquire_nvm(hw, FENRA_RESOURCE_READ) != FENRA_SUCCESS) return;
  u16 low = 0;
  u16 high = 0;
  (void)fenra_read_nvm_word(hw, kNvmVersionWord, &hw->nvm.version);
  (void)fenra_read_nvm_word(hw, kEetrackLowWord, &low);
  (void)fenra_read_nvm_word(hw, kEetrackHighWord, &high);
  // Two 16-bit words form one 32-bit value: high 0x8000 and low 0x1234 give 0x80001234.
  hw->nvm.eetrack = static_cast<u32>(high) << 16 | low;
  u16 pointer = 0;
  (void)fenra_read_nvm_word(hw, kOemPointerWord, &pointer);
  high = low = 0;
  (void)fenra_read_nvm_word(hw, static_cast<u16>(pointer + kOemVersionHighOffset), &high);
  (void)fenra_read_nvm_word(hw, static_cast<u16>(pointer + kOemVersionLowOffset), &low);
  hw->nvm.oem_ver = static_cast<u32>(high) << 16 | low;
  fenra_release_nvm(hw);
}

}  // namespace

// The order matters: locks and register offsets first, then both queues, then the version query,
// which is itself a command on the send queue. Flags and the API check need its answer. Every
// failure after the locks exist shuts down the queues already running and destroys the locks, so
// the caller must not call fenra_shutdown_adminq for a failed start.
fenra_status fenra_init_adminq(struct fenra_hw* hw) {
  fenra_adminq_info& aq = hw->aq;
  if (aq.num_arq_entries == 0 || aq.num_asq_entries == 0 || aq.arq_buf_size == 0 ||
      aq.asq_buf_size == 0) {
    return FENRA_ERR_CONFIG;
  }
  fenra_init_spinlock(&aq.asq_spinlock);
  fenra_init_spinlock(&aq.arq_spinlock);
  fenra_adminq_init_regs(hw);
  // The limit is in microseconds, the unit in which the send loop adds up its polling delays.
  aq.asq_cmd_timeout = fenra_is_long_timeout_device(hw->device_id) ? FENRA_ASQ_CMD_TIMEOUT_LONG_US
                                                                   : FENRA_ASQ_CMD_TIMEOUT_US;
  fenra_status status = fenra_init_asq(hw);
  if (status != FENRA_SUCCESS) {
    DestroyLocks(hw);
    return status;
  }
  status = fenra_init_arq(hw);
  if (status != FENRA_SUCCESS) {
    (void)fenra_shutdown_asq(hw);
    // The locks go last, because fenra_shutdown_asq still takes one of them.
    DestroyLocks(hw);
    return status;
  }

  u32 failures = 0;
  do {
    status = fenra_aq_get_firmware_version(hw, &aq.fw_maj_ver, &aq.fw_min_ver, &aq.fw_build,
                                           &aq.api_maj_ver, &aq.api_min_ver, nullptr);
    // Only a timeout is worth another try; success or any other error ends the loop. After each
    // timeout the queues are set up afresh, since the unanswered command would leave head and
    // next_to_use apart.
    if (status != FENRA_ERR_ADMIN_QUEUE_TIMEOUT) break;
    failures++;
    fenra_msec_delay(100);
    fenra_resume_aq(hw);
  } while (failures < kVersionAttempts);
  if (status != FENRA_SUCCESS) {
    (void)fenra_shutdown_arq(hw);
    (void)fenra_shutdown_asq(hw);
    DestroyLocks(hw);
    return status;
  }

  fenra_set_hw_flags(hw);
  ReadNvmIdentification(hw);

  // An API major version above 1 is refused unless bypass_api_check is set. The flags and NVM
  // identification have been filled in by then, so they stay readable after this failure.
  if (aq.bypass_api_check == 0 && aq.api_maj_ver > 1) {
    (void)fenra_shutdown_arq(hw);
    (void)fenra_shutdown_asq(hw);
    DestroyLocks(hw);
    return FENRA_ERR_FIRMWARE_API_VERSION;
  }

  (void)fenra_aq_release_resource(hw, FENRA_NVM_RESOURCE_ID, 0, nullptr);
  aq.nvm_update_state = 0;
  aq.nvm_release_on_done = 0;
  return FENRA_SUCCESS;
}

fenra_status fenra_shutdown_adminq(struct fenra_hw* hw) {
  // The firmware is told while the send queue still works, so this must precede the teardown. It
  // is skipped for the tools queue and for a queue that is not enabled, and its result does not
  // stop the shutdown.
  if (!hw->aq.tools_aq && fenra_check_asq_alive(hw)) (void)fenra_aq_queue_shutdown(hw, 1);
  (void)fenra_shutdown_asq(hw);
  (void)fenra_shutdown_arq(hw);
  DestroyLocks(hw);
  if (hw->aq.nvm_buff.va != nullptr) fenra_free_virt_mem(hw, &hw->aq.nvm_buff);
  return FENRA_SUCCESS;
}

fenra_status fenra_aq_queue_shutdown(struct fenra_hw* hw, u8 unloading) {
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, FENRA_AQC_OPC_QUEUE_SHUTDOWN);
  // Any nonzero argument is sent as 1.
  if (unloading) desc.param0 = 1;
  return fenra_aq_send_command(hw, &desc, nullptr, 0, nullptr);
}

// ---- Send ----

bool fenra_asq_done(struct fenra_hw* hw) {
  // True once the firmware's head has caught up with everything queued, not merely with one
  // particular command. It is meaningful for a new command only after next_to_use has moved past
  // it.
  return fenra_rd32(hw, hw->aq.asq.head) == hw->aq.asq.next_to_use;
}

// Walks from the oldest unreclaimed slot up to the firmware's head, clearing each slot, and
// returns how many slots are free. The send path calls it with the queue lock held, so callbacks
// run under that lock.
u16 fenra_clean_asq(struct fenra_hw* hw) {
  fenra_adminq_ring& asq = hw->aq.asq;
  u16 ntc = asq.next_to_clean;
  u32 head = fenra_rd32(hw, asq.head);
  // A head outside the ring never meets next-to-clean: reclaim nothing.
  while (head < asq.count && head != ntc) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "ntc %d head %d.\n", ntc, head);
    fenra_asq_cmd_details* details = DetailsEntry(asq, ntc);
    if (details->callback != nullptr) {
      fenra_aq_desc copy;
      // The callback receives a copy, because the ring entry is wiped right after it.
      fenra_memcpy(&copy, RingEntry(asq, ntc), sizeof(copy), FENRA_DMA_TO_NONDMA);
      details->callback(hw, &copy);
    }
    fenra_memset(RingEntry(asq, ntc), 0, sizeof(fenra_aq_desc), FENRA_DMA_MEM);
    std::memset(details, 0, sizeof(*details));
    ntc++;
    if (ntc == asq.count) ntc = 0;
    // The head is read again so that commands finishing during the walk are reclaimed in the same
    // call.
    head = fenra_rd32(hw, asq.head);
  }
  asq.next_to_clean = ntc;
  // One slot stays unused to tell a full ring from an empty one. With 32 entries, clean 5 and use
  // 10 give 32 + 5 - 10 - 1 = 26; clean 10 and use 5 give 4; equal indexes give 31; use one behind
  // clean gives 0, which the sender treats as full.
  return static_cast<u16>((ntc > asq.next_to_use ? 0 : asq.count) + ntc - asq.next_to_use - 1);
}

fenra_status fenra_asq_send_command(struct fenra_hw* hw, fenra_aq_desc* desc, void* buff,
                                    u16 buff_size, fenra_asq_cmd_details* cmd_details) {
  fenra_adminq_ring& asq = hw->aq.asq;
  fenra_status status = FENRA_SUCCESS;
  fenra_acquire_spinlock(&hw->aq.asq_spinlock);
  hw->aq.asq_last_status = 0;

  // Every return after the lock is taken must go through this, or the next sender would wait
  // forever.
  auto finish = [&](fenra_status result) {
    fenra_release_spinlock(&hw->aq.asq_spinlock);
    return result;
  };

  if (asq.count == 0) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "AQTX: Admin queue not initialized.\n");
    return finish(FENRA_ERR_QUEUE_EMPTY);
  }
  const u32 head = fenra_rd32(hw, asq.head);
  // An index beyond the ring cannot be a real position; an all-ones read from a device that has
  // gone away also ends here.
  if (head >= hw->aq.num_asq_entries) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "AQTX: head overrun at %d\n", head);
    return finish(FENRA_ERR_ADMIN_QUEUE_FULL);
  }

  // The slot is not claimed until next_to_use advances further down. The refusals before that
  // point leave the index alone, and the next command overwrites the details stored here.
  const u16 index = asq.next_to_use;
  fenra_asq_cmd_details* details = DetailsEntry(asq, index);
  if (cmd_details != nullptr) {
    *details = *cmd_details;
    if (details->cookie != 0) {
      desc->cookie_high = static_cast<u32>(details->cookie >> 32);
      desc->cookie_low = static_cast<u32>(details->cookie);
    }
  } else {
    std::memset(details, 0, sizeof(*details));
  }
  // Bits are cleared before others are set, so a bit named in both masks ends up set. The caller's
  // descriptor itself is changed, as it is by the cookie, address and write-back.
  desc->flags = static_cast<u16>(desc->flags & ~details->flags_dis);
  desc->flags = static_cast<u16>(desc->flags | details->flags_ena);

  // The command data is copied into the slot's DMA buffer, which was allocated with exactly this
  // size as its limit.
  if (buff_size > hw->aq.asq_buf_size) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "AQTX: Invalid buffer size: %d.\n", buff_size);
    return finish(FENRA_ERR_INVALID_SIZE);
  }
  // A postponed command is not yet visible to the firmware, so waiting for it here could only time
  // out.
  if (details->postpone && !details->async) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE,
                "AQTX: Async flag not set along with postpone flag");
    return finish(FENRA_ERR_PARAM);
  }
  if (fenra_clean_asq(hw) == 0) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "AQTX: Error queue is full.\n");
    return finish(FENRA_ERR_ADMIN_QUEUE_FULL);
  }

  fenra_aq_desc* entry = RingEntry(asq, index);
  fenra_memcpy(entry, desc, sizeof(*desc), FENRA_NONDMA_TO_DMA);
  fenra_dma_mem* dma_buff = nullptr;
  if (buff != nullptr) {
    dma_buff = &asq.r_array[index];
    fenra_memcpy(dma_buff->va, buff, buff_size, FENRA_NONDMA_TO_DMA);
    // The firmware reads the DMA copy, not the caller's buffer. Length and address are therefore
    // filled in now and the entry is written again.
    desc->datalen = buff_size;
    desc->addr_high = static_cast<u32>(dma_buff->pa >> 32);
    desc->addr_low = static_cast<u32>(dma_buff->pa);
    fenra_memcpy(entry, desc, sizeof(*desc), FENRA_NONDMA_TO_DMA);
  }

  fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "AQTX: desc and buffer:\n");
  fenra_debug_aq(hw, FENRA_DEBUG_AQ_COMMAND, desc, buff, buff_size);
  if (hw->emulation_platform) fenra_msec_delay(10);

  asq.next_to_use++;
  if (asq.next_to_use == asq.count) asq.next_to_use = 0;
  // The tail write is what starts the firmware. A postponed command is left without it and goes
  // out with the next command that is not postponed, whose tail value covers both.
  if (!details->postpone) fenra_wr32(hw, asq.tail, asq.next_to_use);

  bool completed = false;
  if (!details->async && !details->postpone) {
    u32 waited = 0;
    do {
      fenra_aq_desc polled;
      fenra_memcpy(&polled, entry, sizeof(polled), FENRA_DMA_TO_NONDMA);
      if (fenra_asq_done(hw)) break;
      fenra_usec_delay(FENRA_ASQ_POLL_US);
      waited += FENRA_ASQ_POLL_US;
    } while (waited < hw->aq.asq_cmd_timeout);
  }

  // Asynchronous commands are tested once as well, so one that has already finished returns its
  // result at once. One still running returns success, which then means only that it was queued.
  if (fenra_asq_done(hw)) {
    completed = true;
    fenra_memcpy(desc, entry, sizeof(*desc), FENRA_DMA_TO_NONDMA);
    // Copies buff_size bytes back whatever length the firmware reports, so the caller's buffer
    // must be writable even for a command that only sends data.
    if (buff != nullptr) fenra_memcpy(buff, dma_buff->va, buff_size, FENRA_DMA_TO_NONDMA);
    u16 retval = desc->retval;
    if (retval != 0) {
      fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "AQTX: Command completed with error 0x%X.\n",
                  retval);
      retval &= 0xFF;
    }
    status = retval == FENRA_AQ_RC_OK      ? FENRA_SUCCESS
             : retval == FENRA_AQ_RC_EBUSY ? FENRA_ERR_NOT_READY
                                           : FENRA_ERR_ADMIN_QUEUE_ERROR;
    hw->aq.asq_last_status = retval;
  }

  fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "AQTX: desc and buffer writeback:\n");
  fenra_debug_aq(hw, FENRA_DEBUG_AQ_COMMAND, desc, buff, buff_size);
  if (details->wb_desc != nullptr) {
    fenra_memcpy(details->wb_desc, entry, sizeof(fenra_aq_desc), FENRA_DMA_TO_NONDMA);
  }

  if (!completed && !details->async && !details->postpone) {
    // A missing completion has two outcomes: the critical bit in the length register reports a
    // queue failure, otherwise it counts as a timeout. fenra_init_adminq retries only the timeout.
    if ((fenra_rd32(hw, asq.len) & FENRA_AQ_LEN_CRITICAL) != 0) {
      fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "AQTX: AQ Critical error.\n");
      status = FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR;
    } else {
      fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "AQTX: Writeback timeout.\n");
      status = FENRA_ERR_ADMIN_QUEUE_TIMEOUT;
    }
  }
  return finish(status);
}

// ---- Receive ----

fenra_status fenra_clean_arq_element(struct fenra_hw* hw, fenra_arq_event_info* e, u16* pending) {
  fenra_adminq_ring& arq = hw->aq.arq;
  fenra_status status = FENRA_SUCCESS;
  u16 ntc = arq.next_to_clean;
  // Cleared up front so that the returns without an event do not leave an old descriptor behind.
  // The message length and buffer are not touched on those paths.
  std::memset(&e->desc, 0, sizeof(e->desc));
  fenra_acquire_spinlock(&hw->aq.arq_spinlock);

  if (arq.count == 0) {
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "AQRX: Admin queue not initialized.\n");
    fenra_release_spinlock(&hw->aq.arq_spinlock);
    return FENRA_ERR_QUEUE_EMPTY;
  }

  const u16 ntu = static_cast<u16>(fenra_rd32(hw, arq.head) & FENRA_ARQ_HEAD_MASK);
  if (ntu == ntc) {
    status = FENRA_ERR_ADMIN_QUEUE_NO_WORK;
  } else {
    fenra_aq_desc desc;
    fenra_memcpy(&desc, RingEntry(arq, ntc), sizeof(desc), FENRA_DMA_TO_NONDMA);
    hw->aq.arq_last_status = desc.retval;
    // An event with the error flag is still delivered and its slot recycled. The caller gets an
    // error status along with a filled-in event.
    if ((desc.flags & FENRA_AQ_FLAG_ERR) != 0) {
      status = FENRA_ERR_ADMIN_QUEUE_ERROR;
      fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "AQRX: Event received with error 0x%X.\n",
                  hw->aq.arq_last_status);
    }
    e->desc = desc;
    // The firmware's datalen is bounded by the caller's buffer and by the
    // entry's DMA buffer, which holds only the ARQ buffer size.
    const u16 length = std::min({desc.datalen, e->buf_len, hw->aq.arq_buf_size});
    // This may be less than the descriptor's datalen: a 512-byte event with a 256-byte caller
    // buffer yields 256, and the rest is lost when the slot is posted again.
    e->msg_len = length;
    if (e->msg_buf != nullptr && length != 0) {
      fenra_memcpy(e->msg_buf, arq.r_array[ntc].va, length, FENRA_DMA_TO_NONDMA);
    }
    fenra_debug(hw, FENRA_DEBUG_AQ_MESSAGE, "AQRX: desc and buffer:\n");
    fenra_debug_aq(hw, FENRA_DEBUG_AQ_COMMAND, &desc, e->msg_buf, e->msg_len);

    // The slot goes back to the firmware only after its data is copied out. Writing its own index
    // as the tail keeps the tail one slot behind next_to_clean, as at start-up.
    PostArqEntry(hw, ntc);
    fenra_wr32(hw, arq.tail, ntc);
    ntc++;
    if (ntc == hw->aq.num_arq_entries) ntc = 0;
    arq.next_to_clean = ntc;
    arq.next_to_use = ntu;
  }

  // Counts the events still waiting after this one, as ntc has already moved on. With 32 entries,
  // ntc 30 and ntu 2 it gives 32 + 2 - 30 = 4.
  if (pending != nullptr) {
    *pending = static_cast<u16>((ntc > ntu ? arq.count : 0) + ntu - ntc);
  }
  fenra_release_spinlock(&hw->aq.arq_spinlock);
  return status;
}

// ---- Descriptor dump ----

void fenra_debug_aq(struct fenra_hw* hw, u32 mask, const fenra_aq_desc* desc, const void* buffer,
                    u16 buf_len) {
  // Output needs a bit common to the device's debug mask and the caller's mask. The buffer dump
  // further requires the descriptor-buffer bit in that common part.
  const u32 effective = hw->debug_mask & mask;
  if (effective == 0 || desc == nullptr) return;
  fenra_debug(hw, mask, "AQ CMD: opcode 0x%04X, flags 0x%04X, datalen 0x%04X, retval 0x%04X\n",
              desc->opcode, desc->flags, desc->datalen, desc->retval);
  fenra_debug(hw, mask, "\tcookie (h,l) 0x%08X 0x%08X\n", desc->cookie_high, desc->cookie_low);
  fenra_debug(hw, mask, "\tparam (0,1)  0x%08X 0x%08X\n", desc->param0, desc->param1);
  fenra_debug(hw, mask, "\taddr (h,l)   0x%08X 0x%08X\n", desc->addr_high, desc->addr_low);
  if (buffer != nullptr && buf_len != 0 && desc->datalen != 0 &&
      (effective & FENRA_DEBUG_AQ_DESC_BUFFER) != 0) {
    fenra_debug(hw, mask, "AQ CMD Buffer:\n");
    // Limited by both lengths, since after a write-back datalen comes from the firmware and may
    // exceed the buffer passed in.
    PrintRows(hw, static_cast<const u8*>(buffer), std::min<u32>(desc->datalen, buf_len));
  }
}
