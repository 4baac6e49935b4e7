// The Harrox hardware code's platform layer.
#include "harrox_osdep.h"

#include <cstdarg>
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"
#include "nalregbits.h"

namespace {
constexpr const char* kFile = "adapters/module8/harrox_osdep";
constexpr u32 kDmaAlignment = 4096;
constexpr u32 kDebugText = 500;
}  // namespace

u32 harrox_rd32(struct harrox_hw* hw, u32 reg) {
  if (hw == nullptr || hw->back == nullptr) return 0;
  return nalreg::slot::TracedRead(hw->back, reg);
}

void harrox_wr32(struct harrox_hw* hw, u32 reg, u32 value) {
  if (hw == nullptr || hw->back == nullptr) return;
  nalreg::slot::TracedWrite(hw->back, reg, value);
}

void harrox_msec_delay(u32 ms) {
  NalDelayMilliseconds(ms);
}

harrox_status harrox_alloc_dma_mem(struct harrox_hw* hw, struct harrox_dma_mem* mem, u32 size) {
  if (hw == nullptr || hw->back == nullptr || mem == nullptr || size == 0) return HARROX_ERR_PARAM;
  u64 physical = 0;
  void* va = NalAllocateDeviceDmaMemory(hw->back, size, kDmaAlignment, &physical, kFile, __LINE__);
  if (va == nullptr) return HARROX_ERR_NO_MEMORY;
  std::memset(va, 0, size);
  mem->va = va;
  mem->pa = physical;
  mem->size = size;
  return HARROX_SUCCESS;
}

void harrox_free_dma_mem(struct harrox_hw* hw, struct harrox_dma_mem* mem) {
  if (hw == nullptr || hw->back == nullptr || mem == nullptr) return;
  if (mem->va != nullptr) NalFreeDeviceDmaMemory(hw->back, mem->va, kFile, __LINE__);
  *mem = harrox_dma_mem{};
}

void* harrox_malloc(u32 size) {
  return size == 0 ? nullptr : NalAllocateMemory(size, kFile, __LINE__);
}

void harrox_free(void* ptr) {
  if (ptr != nullptr) NalFreeMemory(ptr, kFile, __LINE__);
}

void harrox_memcpy(void* dst, const void* src, u32 size, u32 direction) {
  (void)_NalCopyByDirection(dst, src, size, direction);
}

void harrox_memset(void* dst, int value, u32 size, u32 kind) {
  (void)_NalFillByKind(dst, value, size, kind);
}

void harrox_debug(struct harrox_hw*, u32, const char* format, ...) {
  char text[kDebugText];
  va_list args;
  va_start(args, format);
  NalPrintStringFormattedVaList(text, sizeof(text), format, args);
  va_end(args);
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s", text);
}

void harrox_debug_cq_desc(struct harrox_hw* hw, u32 mask, const struct harrox_aq_desc* desc,
                          const void*, u16) {
  if (desc == nullptr) return;
  harrox_debug(hw, mask, "CQ CMD: opcode 0x%04X, flags 0x%04X, datalen 0x%04X, retval 0x%04X\n",
               desc->opcode, desc->flags, desc->datalen, desc->retval);
  harrox_debug(hw, mask, "\tcookie (h,l) 0x%08X 0x%08X\n", desc->cookie_high, desc->cookie_low);
  harrox_debug(hw, mask, "\tparam (0,1)  0x%08X 0x%08X\n", desc->param0, desc->param1);
  harrox_debug(hw, mask, "\taddr (h,l)   0x%08X 0x%08X\n", desc->addr_high, desc->addr_low);
}
