// Fenra NVM access: set-up, the NVM lock, shadow RAM reads on the control
// register path and the admin-queue path, bounded admin-queue writes, NVM
// module data and the shadow RAM checksum.
#include "fenra_nvm.h"

#include <algorithm>

#include "fenra_nvm_cmd.h"

namespace {

constexpr u32 kDebugMask = 0x40;
constexpr u32 kEntryMask = 0x10000;

#define FENRA_ENTRY(hw) fenra_entry_print(hw, __func__)

void fenra_entry_print(struct fenra_hw* hw, const char* name) {
  (void)hw;
  NalDebugPrint(kEntryMask, "Entering %s\n", name);
}

// Admin-queue NVM buffers carry the words little-endian.
void WordsFromLe(u16* words, u32 count) {
  for (u32 i = 0; i < count; i++) {
    const u8* b = reinterpret_cast<const u8*>(&words[i]);
    words[i] = static_cast<u16>(b[0] | (b[1] << 8));
  }
}

// Units of the free-running timer elapsed from previous to current, the
// timer wrapping at 32 bits.
u32 TimerElapsed(u32 previous, u32 current) {
  return current >= previous ? current - previous : 0xFFFFFFFFu - previous + current;
}

bool InOneSector(u32 offset, u16 words) {
  return words == 0 || offset / FENRA_SR_SECTOR_SIZE_IN_WORDS ==
                           (offset + words - 1u) / FENRA_SR_SECTOR_SIZE_IN_WORDS;
}

}  // namespace

fenra_status fenra_init_nvm(struct fenra_hw* hw) {
  FENRA_ENTRY(hw);
  const u32 gens = fenra_rd32(hw, FENRA_GLNVM_GENS);
  const u32 code = (gens & FENRA_GLNVM_GENS_SR_SIZE_MASK) >> FENRA_GLNVM_GENS_SR_SIZE_SHIFT;
  hw->nvm.sr_size = static_cast<u16>(512u << code);
  if (fenra_rd32(hw, FENRA_GLNVM_FLA) & FENRA_GLNVM_FLA_LOCKED) {
    hw->nvm.timeout = FENRA_MAX_NVM_TIMEOUT;
    hw->nvm.blank_nvm_mode = 0;
    return FENRA_SUCCESS;
  }
  hw->nvm.blank_nvm_mode = 1;
  fenra_debug(hw, kDebugMask, "NVM init error: unsupported blank mode.\n");
  return FENRA_ERR_NVM_BLANK_MODE;
}

fenra_status fenra_acquire_nvm(struct fenra_hw* hw, u32 access) {
  FENRA_ENTRY(hw);
  if (hw->nvm.blank_nvm_mode) return FENRA_SUCCESS;

  u64 time_left = 0;
  fenra_status ret = fenra_aq_request_resource(hw, FENRA_NVM_RESOURCE_ID, static_cast<u16>(access), 0,
                                               &time_left, nullptr);
  u32 timer = fenra_rd32(hw, FENRA_GLVFGEN_TIMER);
  hw->nvm.hw_semaphore_timeout = time_left * 1000 + timer;

  if (ret == FENRA_ERR_RESOURCE_ACCESS_DENIED) {
    fenra_release_nvm(hw);
    fenra_msec_delay(10);
    ret = fenra_aq_request_resource(hw, FENRA_NVM_RESOURCE_ID, static_cast<u16>(access), 0, &time_left,
                                    nullptr);
  }
  if (ret != FENRA_SUCCESS) {
    fenra_debug(hw, kDebugMask, "NVM acquire type %d failed time_left=%llu ret=%d aq_err=%d\n",
                access, static_cast<unsigned long long>(time_left), ret, hw->aq.asq_last_status);
  }
  if (ret != FENRA_SUCCESS && time_left != 0) {
    // Another function holds the lock: ask again until it lets go or the
    // longest hold time has passed.
    u64 waited = 0;
    while (waited < FENRA_NVM_ACQUIRE_WAIT_UNITS && time_left != 0) {
      fenra_msec_delay(10);
      const u32 now = fenra_rd32(hw, FENRA_GLVFGEN_TIMER);
      waited += TimerElapsed(timer, now);
      timer = now;
      ret = fenra_aq_request_resource(hw, FENRA_NVM_RESOURCE_ID, static_cast<u16>(access), 0, &time_left,
                                      nullptr);
      if (ret == FENRA_SUCCESS) {
        hw->nvm.hw_semaphore_timeout = time_left * 1000 + fenra_rd32(hw, FENRA_GLVFGEN_TIMER);
        break;
      }
    }
  }
  if (ret != FENRA_SUCCESS) {
    hw->nvm.hw_semaphore_timeout = 0;
    fenra_debug(hw, kDebugMask,
                "NVM acquire timed out, wait %llu ms before trying again. status=%d aq_err=%d\n",
                static_cast<unsigned long long>(time_left), ret, hw->aq.asq_last_status);
  }
  return ret;
}

void fenra_release_nvm(struct fenra_hw* hw) {
  FENRA_ENTRY(hw);
  if (hw->nvm.blank_nvm_mode) return;
  fenra_status ret = fenra_aq_release_resource(hw, FENRA_NVM_RESOURCE_ID, 0, nullptr);
  // A release that timed out is asked again every millisecond, at most the
  // send time-out's value of times and no longer than the NVM time-out (the
  // firmware drops a lock whose hold time has run out by then anyway).
  const u32 start = fenra_rd32(hw, FENRA_GLVFGEN_TIMER);
  const u64 limit_us = u64{FENRA_MAX_NVM_TIMEOUT} * 1000;
  u32 retries = 0;
  while (ret == FENRA_ERR_ADMIN_QUEUE_TIMEOUT && retries < hw->aq.asq_cmd_timeout &&
         TimerElapsed(start, fenra_rd32(hw, FENRA_GLVFGEN_TIMER)) < limit_us) {
    fenra_msec_delay(1);
    ret = fenra_aq_release_resource(hw, FENRA_NVM_RESOURCE_ID, 0, nullptr);
    retries++;
  }
}

// ---- Shadow RAM control register ----

fenra_status fenra_poll_sr_srctl_done_bit(struct fenra_hw* hw) {
  FENRA_ENTRY(hw);
  for (u32 i = 0; i < FENRA_SRRD_SRCTL_ATTEMPTS; i++) {
    if (fenra_rd32(hw, FENRA_GLNVM_SRCTL) & FENRA_GLNVM_SRCTL_DONE) return FENRA_SUCCESS;
    fenra_usec_delay(5);
  }
  fenra_debug(hw, kDebugMask, "Done bit in GLNVM_SRCTL not set");
  return FENRA_ERR_TIMEOUT;
}

fenra_status fenra_read_nvm_word_srctl(struct fenra_hw* hw, u16 offset, u16* data) {
  FENRA_ENTRY(hw);
  if (offset >= hw->nvm.sr_size) {
    fenra_debug(hw, kDebugMask, "NVM read error: Offset %d beyond Shadow RAM limit %d\n", offset,
                hw->nvm.sr_size);
    return FENRA_ERR_PARAM;
  }
  fenra_status ret = fenra_poll_sr_srctl_done_bit(hw);
  if (ret == FENRA_SUCCESS) {
    fenra_wr32(hw, FENRA_GLNVM_SRCTL, (u32{offset} << FENRA_GLNVM_SRCTL_ADDR_SHIFT) | FENRA_GLNVM_SRCTL_START);
    ret = fenra_poll_sr_srctl_done_bit(hw);
    if (ret == FENRA_SUCCESS) {
      *data = static_cast<u16>(fenra_rd32(hw, FENRA_GLNVM_SRDATA) >> FENRA_GLNVM_SRDATA_RDDATA_SHIFT);
    }
  }
  if (ret != FENRA_SUCCESS) {
    fenra_debug(hw, kDebugMask, "NVM read error: Couldn't access Shadow RAM address: 0x%x\n", offset);
  }
  return ret;
}

fenra_status fenra_read_nvm_buffer_srctl(struct fenra_hw* hw, u16 offset, u16* words, u16* data) {
  FENRA_ENTRY(hw);
  fenra_status ret = FENRA_SUCCESS;
  u16 word = 0;
  for (; word < *words; word++) {
    ret = fenra_read_nvm_word_srctl(hw, static_cast<u16>(offset + word), &data[word]);
    if (ret != FENRA_SUCCESS) break;
  }
  *words = word;
  return ret;
}

// ---- Admin-queue path ----

fenra_status fenra_read_nvm_aq(struct fenra_hw* hw, u8 module_pointer, u32 offset, u16 words,
                               void* data, bool last_command) {
  FENRA_ENTRY(hw);
  if (u64{offset} + words > hw->nvm.sr_size) return FENRA_ERR_NVM;
  if (words > FENRA_SR_SECTOR_SIZE_IN_WORDS) return FENRA_ERR_NVM;
  if (!InOneSector(offset, words)) return FENRA_ERR_NVM;
  return fenra_aq_read_nvm(hw, module_pointer, 2 * offset, static_cast<u16>(2 * words), data,
                           last_command, nullptr);
}

fenra_status fenra_write_nvm_aq(struct fenra_hw* hw, u8 module_pointer, u32 offset, u16 words,
                                void* data, bool last_command) {
  FENRA_ENTRY(hw);
  if (u64{offset} + words > hw->nvm.sr_size) {
    fenra_debug(hw, kDebugMask, "%s: NVM write error: offset beyond Shadow RAM limit.\n", __func__);
    return FENRA_ERR_NVM;
  }
  if (words > FENRA_SR_SECTOR_SIZE_IN_WORDS) {
    fenra_debug(hw, kDebugMask,
                "%s: NVM write fail error: cannot write more than 4KB in a single write.\n", __func__);
    return FENRA_ERR_NVM;
  }
  if (!InOneSector(offset, words)) {
    fenra_debug(hw, kDebugMask,
                "%s: NVM write error: cannot spread over two sectors in a single write.\n", __func__);
    return FENRA_ERR_NVM;
  }
  return fenra_aq_update_nvm(hw, module_pointer, 2 * offset, static_cast<u16>(2 * words), data,
                             last_command, 0, nullptr);
}

fenra_status fenra_read_nvm_word_aq(struct fenra_hw* hw, u16 offset, u16* data) {
  fenra_status ret = fenra_read_nvm_aq(hw, 0, offset, 1, data, true);
  if (ret == FENRA_SUCCESS) WordsFromLe(data, 1);
  return ret;
}

fenra_status fenra_read_nvm_buffer_aq(struct fenra_hw* hw, u16 offset, u16* words, u16* data) {
  FENRA_ENTRY(hw);
  fenra_status ret = FENRA_SUCCESS;
  u32 at = offset;
  u16 read = 0;
  while (read < *words) {
    const u32 in_sector = at % FENRA_SR_SECTOR_SIZE_IN_WORDS;
    const u32 left = u32{*words} - read;
    const u16 chunk = static_cast<u16>(in_sector == 0
                                           ? std::min<u32>(left, FENRA_SR_SECTOR_SIZE_IN_WORDS)
                                           : std::min<u32>(left, FENRA_SR_SECTOR_SIZE_IN_WORDS - in_sector));
    const bool last = read + chunk >= *words;
    ret = fenra_read_nvm_aq(hw, 0, at, chunk, data + read, last);
    if (ret != FENRA_SUCCESS) break;
    WordsFromLe(data + read, chunk);
    read = static_cast<u16>(read + chunk);
    at += chunk;
  }
  *words = read;
  return ret;
}

fenra_status __fenra_write_nvm_word(struct fenra_hw* hw, u32 offset, void* data) {
  FENRA_ENTRY(hw);
  return fenra_write_nvm_aq(hw, 0, offset, 1, data, false);
}

fenra_status __fenra_write_nvm_buffer(struct fenra_hw* hw, u8 module_pointer, u32 offset, u16 words,
                                      void* data) {
  FENRA_ENTRY(hw);
  return fenra_write_nvm_aq(hw, module_pointer, offset, words, data, false);
}

// ---- Path choice ----

fenra_status fenra_read_nvm_word_by_mode(struct fenra_hw* hw, u16 offset, u16* data) {
  if (hw->flags & FENRA_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE) return fenra_read_nvm_word_aq(hw, offset, data);
  return fenra_read_nvm_word_srctl(hw, offset, data);
}

fenra_status fenra_read_nvm_word(struct fenra_hw* hw, u16 offset, u16* data) {
  return fenra_read_nvm_word_by_mode(hw, offset, data);
}

fenra_status fenra_read_nvm_buffer_by_mode(struct fenra_hw* hw, u16 offset, u16* words, u16* data) {
  if (hw->flags & FENRA_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE) {
    return fenra_read_nvm_buffer_aq(hw, offset, words, data);
  }
  return fenra_read_nvm_buffer_srctl(hw, offset, words, data);
}

fenra_status fenra_read_nvm_buffer(struct fenra_hw* hw, u16 offset, u16* words, u16* data) {
  return fenra_read_nvm_buffer_by_mode(hw, offset, words, data);
}

fenra_status fenra_read_nvm_buffer_locked(struct fenra_hw* hw, u16 offset, u16* words, u16* data) {
  if (!(hw->flags & FENRA_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE)) {
    return fenra_read_nvm_buffer_srctl(hw, offset, words, data);
  }
  fenra_status ret = fenra_acquire_nvm(hw, FENRA_RESOURCE_READ);
  if (ret != FENRA_SUCCESS) return ret;
  ret = fenra_read_nvm_buffer_aq(hw, offset, words, data);
  fenra_release_nvm(hw);
  return ret;
}

// ---- Module data ----

fenra_status fenra_read_nvm_module_section(struct fenra_hw* hw, u8 module_pointer, u16 module_offset,
                                           u16 data_offset, u16 words, u16* data) {
  // Module pointer word 0 names the shadow RAM itself: its data starts at
  // word 0.
  u16 pointer = 0;
  fenra_status ret;
  if (module_pointer != 0) {
    ret = fenra_read_nvm_word(hw, module_pointer, &pointer);
    if (ret != FENRA_SUCCESS) {
      fenra_debug(hw, kDebugMask, "Reading nvm word failed.Error code: %d.\n", ret);
      return FENRA_ERR_NVM;
    }
  }
  if (pointer == 0x7FFF || pointer == 0xFFFF) {
    fenra_debug(hw, kDebugMask, "Pointer not initialized.\n");
    return FENRA_ERR_BAD_PTR;
  }
  if (pointer & 0x8000) {
    fenra_debug(hw, kDebugMask,
                "Reading nvm data failed. Pointer points outside of the Shared RAM mapped area.\n");
    return FENRA_ERR_PARAM;
  }
  const u16 area = static_cast<u16>(pointer + module_offset);
  u16 length = 0;
  ret = fenra_read_nvm_word(hw, area, &length);
  if (ret != FENRA_SUCCESS) {
    fenra_debug(hw, kDebugMask, "Reading nvm word failed.Error code: %d.\n", ret);
    return FENRA_ERR_NVM;
  }
  const u16 start = static_cast<u16>(area + length + data_offset);
  u16 count = words;
  ret = fenra_read_nvm_buffer_locked(hw, start, &count, data);
  if (ret != FENRA_SUCCESS) {
    fenra_debug(hw, kDebugMask, "Reading nvm buffer failed.Error code: %d.\n", ret);
  }
  return ret;
}

// ---- Checksum ----

fenra_status fenra_calc_nvm_checksum(struct fenra_hw* hw, u16* checksum) {
  FENRA_ENTRY(hw);
  struct fenra_virt_mem mem = {};
  fenra_status ret = fenra_allocate_virt_mem(hw, &mem, FENRA_SR_SECTOR_SIZE_IN_WORDS * sizeof(u16));
  if (ret != FENRA_SUCCESS) return ret;
  u16* chunk = static_cast<u16*>(mem.va);
  u16 vpd = 0;
  u16 alt = 0;
  u16 sum = 0;
  if (fenra_read_nvm_word_by_mode(hw, FENRA_SR_VPD_PTR, &vpd) != FENRA_SUCCESS ||
      fenra_read_nvm_word_by_mode(hw, FENRA_SR_PCIE_ALT_AUTO_LOAD_PTR, &alt) != FENRA_SUCCESS) {
    ret = FENRA_ERR_NVM_CHECKSUM;
  }
  const u32 size = hw->nvm.sr_size;
  for (u32 i = 0; ret == FENRA_SUCCESS && i < size; i++) {
    if (i % FENRA_SR_SECTOR_SIZE_IN_WORDS == 0) {
      // The last chunk of a shadow RAM smaller than a sector is the words
      // that remain.
      u16 words = static_cast<u16>(std::min<u32>(FENRA_SR_SECTOR_SIZE_IN_WORDS, size - i));
      if (fenra_read_nvm_buffer_by_mode(hw, static_cast<u16>(i), &words, chunk) != FENRA_SUCCESS) {
        ret = FENRA_ERR_NVM_CHECKSUM;
        break;
      }
    }
    if (i == FENRA_SR_SW_CHECKSUM_WORD) continue;
    if (i >= vpd && i < u32{vpd} + FENRA_SR_VPD_MODULE_MAX_SIZE) continue;
    if (i >= alt && i < u32{alt} + FENRA_SR_PCIE_ALT_MODULE_MAX_SIZE) continue;
    sum = static_cast<u16>(sum + chunk[i % FENRA_SR_SECTOR_SIZE_IN_WORDS]);
  }
  if (ret == FENRA_SUCCESS) *checksum = static_cast<u16>(FENRA_SR_SW_CHECKSUM_BASE - sum);
  fenra_free_virt_mem(hw, &mem);
  return ret;
}

fenra_status fenra_update_nvm_checksum(struct fenra_hw* hw) {
  FENRA_ENTRY(hw);
  u16 checksum = 0;
  fenra_status ret = fenra_calc_nvm_checksum(hw, &checksum);
  if (ret != FENRA_SUCCESS) return ret;
  u8 le[2] = {static_cast<u8>(checksum), static_cast<u8>(checksum >> 8)};
  return fenra_write_nvm_aq(hw, 0, FENRA_SR_SW_CHECKSUM_WORD, 1, le, true);
}

fenra_status fenra_validate_nvm_checksum(struct fenra_hw* hw, u16* checksum) {
  FENRA_ENTRY(hw);
  u16 computed = 0;
  u16 stored = 0;
  fenra_status ret = fenra_calc_nvm_checksum(hw, &computed);
  // A stored word that cannot be read is a checksum failure, not a value.
  const fenra_status read = fenra_read_nvm_word_by_mode(hw, FENRA_SR_SW_CHECKSUM_WORD, &stored);
  if (ret == FENRA_SUCCESS) {
    if (read != FENRA_SUCCESS || computed != stored) ret = FENRA_ERR_NVM_CHECKSUM;
    if (checksum != nullptr) *checksum = computed;
  }
  return ret;
}
