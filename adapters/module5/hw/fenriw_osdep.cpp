// The RDMA engine's OS glue.
#include "fenriw_osdep.h"

#include <cstdarg>
#include <cstring>

#include "naladapter.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"

void fenriw_get_64bit_val(const void* base, u32 offset, u64* value) {
  u64 v = 0;
  NalKernelToUserMemcpy(&v, static_cast<const u8*>(base) + (offset & ~7u), sizeof(v));
  *value = v;
}

void fenriw_set_64bit_val(void* base, u32 offset, u32 low, u32 high) {
  const u64 v = static_cast<u64>(high) << 32 | low;
  NalUserToKernelMemcpy(static_cast<u8*>(base) + (offset & ~7u), &v, sizeof(v));
}

void fenriw_insert_wqe_hdr(void* wqe, u32 low, u32 high) {
  fenriw_set_64bit_val(wqe, 24, low, high);
}

namespace {
u32 RegisterAddress(u8* base, u32 offset) {
  return static_cast<u32>(reinterpret_cast<uintptr_t>(base) + offset);
}
}  // namespace

void fenriw_wr32(u8* base, u32 offset, u32 value) {
  (void)NalWriteRegister32(RegisterAddress(base, offset & ~3u), value);
}

u32 fenriw_rd32_direct(u8* base, u32 offset, u32* value) {
  const u32 v = NalReadRegister32(RegisterAddress(base, offset & ~3u));
  if (value != nullptr) *value = v;
  return v;
}

void fenriw_rd64_direct(u8* base, u32 offset, u64* value) {
  const u32 aligned = offset & ~7u;
  const u64 low = NalReadRegister32(RegisterAddress(base, aligned));
  const u64 high = NalReadRegister32(RegisterAddress(base, aligned + 4));
  *value = high << 32 | low;
}

u32 fenriw_rd32(fenriw_hw* hw, u32 reg) {
  return NalReadMacRegister32Value(hw->back, reg);
}

void fenriw_wr32_reg(fenriw_hw* hw, u32 reg, u32 value) {
  (void)NalWriteMacRegister32(hw->back, reg, value);
}

void fenriw_usec_delay(u32 us) {
  NalDelayMicroseconds(us);
}

fenra_hw* fenriw_fenra_hw(fenriw_hw* hw) {
  if (hw == nullptr) return nullptr;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(hw->back);
  // The module's private area begins with the Fenra hardware record.
  return adapter != nullptr ? static_cast<fenra_hw*>(adapter->PrivateData) : nullptr;
}

namespace {
fenriw_status MapMemoryStatus(fenra_status status) {
  if (status == FENRA_SUCCESS) return FENRIW_SUCCESS;
  return status == FENRA_ERR_NO_MEMORY ? FENRIW_ERR_NO_MEMORY : FENRIW_ERR_OSDEP;
}
}  // namespace

fenriw_status fenriw_allocate_dma_mem(fenriw_hw* hw, fenra_dma_mem* mem, u64 size, u32 alignment) {
  return MapMemoryStatus(fenra_allocate_dma_mem(fenriw_fenra_hw(hw), mem, 0, size, alignment));
}

fenriw_status fenriw_free_dma_mem(fenriw_hw* hw, fenra_dma_mem* mem) {
  return fenra_free_dma_mem(fenriw_fenra_hw(hw), mem) == FENRA_SUCCESS ? FENRIW_SUCCESS
                                                                      : FENRIW_ERR_OSDEP;
}

fenriw_status fenriw_allocate_virt_mem(fenriw_hw* hw, fenra_virt_mem* mem, u32 size) {
  fenriw_status status = MapMemoryStatus(fenra_allocate_virt_mem(fenriw_fenra_hw(hw), mem, size));
  if (status == FENRIW_SUCCESS) std::memset(mem->va, 0, size);
  return status;
}

fenriw_status fenriw_free_virt_mem(fenriw_hw* hw, fenra_virt_mem* mem) {
  return fenra_free_virt_mem(fenriw_fenra_hw(hw), mem) == FENRA_SUCCESS ? FENRIW_SUCCESS
                                                                       : FENRIW_ERR_OSDEP;
}

void fenriw_memcpy_to_dma(void* dma, const void* src, u32 size) {
  NalUserToKernelMemcpy(dma, src, size);
}

void fenriw_memcpy_from_dma(void* dst, const void* dma, u32 size) {
  NalKernelToUserMemcpy(dst, dma, size);
}

void fenriw_memset_dma(void* dma, int value, u32 size) {
  NalKernelMemset(dma, value, size);
}

void fenriw_debug_print(fenriw_sc_dev* dev, u32 mask, const char* format, ...) {
  (void)dev;
  (void)mask;
  char text[500];
  va_list args;
  va_start(args, format);
  NalPrintStringFormattedVaList(text, sizeof(text), format, args);
  va_end(args);
  NalDebugPrint(FENRIW_DEBUG_ERR, "%s", text);
}

void fenriw_debug_buf(fenriw_sc_dev* dev, u32 mask, const char* label, const void* buf, u32 len) {
  (void)dev;
  (void)mask;
  (void)label;
  (void)buf;
  (void)len;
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
