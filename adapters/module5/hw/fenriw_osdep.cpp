// The protocol engine's OS glue: DMA-memory qwords, register access (the
// adapter handle for control registers, the register write service for
// doorbells), DMA and plain memory through the Fenra hardware code, the
// debug print, the list helpers and the stubs of services this system
// does not run.
#include <bit>
#include <cstdarg>
#include <cstring>

#include "fenriw.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalprivate.h"

void fenriw_get_64bit_val(const void* base, u32 offset, u64* value) {
  const u8* at = static_cast<const u8*>(base) + (offset & ~7u);
  u64 v = 0;
  NalKernelToUserMemcpy(&v, at, sizeof(v));
  *value = v;
}

void fenriw_set_64bit_val(void* base, u32 offset, u32 low, u32 high) {
  u8* at = static_cast<u8*>(base) + (offset & ~7u);
  const u64 v = (u64{high} << 32) | low;
  NalUserToKernelMemcpy(at, &v, sizeof(v));
}

void fenriw_insert_wqe_hdr(void* wqe, u32 low, u32 high) {
  fenriw_set_64bit_val(wqe, 24, low, high);
}

void fenriw_wr32(u32 base, u32 offset, u32 value) {
  if (base == 0) return;
  NalWriteRegister32((base + offset) & ~3u, value);
}

u32 fenriw_rd32_direct(u32 base, u32 offset, u32* value) {
  const u32 v = NalReadRegister32((base + offset) & ~3u);
  if (value != nullptr) *value = v;
  return v;
}

void fenriw_rd64_direct(u32 base, u32 offset, u64* value) {
  const u32 at = (base + offset) & ~7u;
  const u32 low = NalReadRegister32(at);
  const u32 high = NalReadRegister32(at + 4);
  *value = (u64{high} << 32) | low;
}

u32 fenriw_rd32(fenriw_hw* hw, u32 reg) {
  return NalReadMacRegister32Value(hw->back, reg);
}

void fenriw_wr32_reg(fenriw_hw* hw, u32 reg, u32 value) {
  NalWriteMacRegister32(hw->back, reg, value);
}

void fenriw_usec_delay(u32 us) {
  NalDelayMicroseconds(us);
}

fenra_hw* fenriw_fenra_hw(fenriw_hw* hw) {
  if (hw == nullptr) return nullptr;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(hw->back);
  return adapter != nullptr ? static_cast<fenra_hw*>(adapter->PrivateData) : nullptr;
}

// The DMA service takes power-of-two alignments only: any other alignment
// is honoured as the next power of two (a ring asked to be aligned to 255
// gets 256).
fenriw_status fenriw_allocate_dma_mem(fenriw_hw* hw, fenra_dma_mem* mem, u64 size, u32 alignment) {
  fenra_hw* fhw = fenriw_fenra_hw(hw);
  if (fhw == nullptr || mem == nullptr || size == 0 || size > 0xFFFFFFFFu) return FENRIW_ERR_OS;
  u32 align = alignment;
  if (align != 0 && !std::has_single_bit(align)) {
    if (align > 0x80000000u) return FENRIW_ERR_OS;
    align = std::bit_ceil(align);
  }
  const fenra_status s = fenra_allocate_dma_mem(fhw, mem, 0, size, align);
  if (s == FENRA_SUCCESS) return FENRIW_OK;
  return s == FENRA_ERR_NO_MEMORY ? FENRIW_ERR_NO_MEMORY : FENRIW_ERR_OS;
}

fenriw_status fenriw_free_dma_mem(fenriw_hw* hw, fenra_dma_mem* mem) {
  return fenra_free_dma_mem(fenriw_fenra_hw(hw), mem) == FENRA_SUCCESS ? FENRIW_OK : FENRIW_ERR_OS;
}

fenriw_status fenriw_allocate_virt_mem(fenriw_hw* hw, fenra_virt_mem* mem, u32 size) {
  const fenra_status s = fenra_allocate_virt_mem(fenriw_fenra_hw(hw), mem, size);
  if (s == FENRA_SUCCESS) return FENRIW_OK;
  return s == FENRA_ERR_NO_MEMORY ? FENRIW_ERR_NO_MEMORY : FENRIW_ERR_OS;
}

fenriw_status fenriw_free_virt_mem(fenriw_hw* hw, fenra_virt_mem* mem) {
  return fenra_free_virt_mem(fenriw_fenra_hw(hw), mem) == FENRA_SUCCESS ? FENRIW_OK : FENRIW_ERR_OS;
}

void fenriw_debug_print(fenriw_sc_dev* dev, u32 mask, const char* format, ...) {
  (void)dev;
  (void)mask;
  char text[500];
  va_list args;
  va_start(args, format);
  NalPrintStringFormattedVaList(text, sizeof(text), format, args);
  va_end(args);
  text[sizeof(text) - 1] = '\0';
  NalDebugPrint(0x40, "%s", text);
}

void fenriw_debug_buf(fenriw_sc_dev* dev, u32 mask, const char* label, const void* buf,
                      u32 length) {
  (void)dev;
  (void)mask;
  (void)label;
  (void)buf;
  (void)length;
}

void fenriw_list_init(fenriw_list_head* head) {
  head->next = head;
  head->prev = head;
}

bool fenriw_list_empty(const fenriw_list_head* head) {
  return head->next == head;
}

void fenriw_list_add_tail(fenriw_list_head* entry, fenriw_list_head* head) {
  entry->prev = head->prev;
  entry->next = head;
  head->prev->next = entry;
  head->prev = entry;
}

void fenriw_list_del(fenriw_list_head* entry) {
  entry->prev->next = entry->next;
  entry->next->prev = entry->prev;
  entry->next = nullptr;
  entry->prev = nullptr;
}

fenriw_list_head* fenriw_list_remove_head(fenriw_list_head* head) {
  if (fenriw_list_empty(head)) return nullptr;
  fenriw_list_head* first = head->next;
  fenriw_list_del(first);
  return first;
}

fenriw_status fenriw_sc_process_sds_stub(fenriw_sc_dev* dev, fenriw_update_sds_info* info) {
  (void)dev;
  (void)info;
  return FENRIW_OK;
}
