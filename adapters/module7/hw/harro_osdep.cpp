// The Harro hardware code's OS layer: register access through the adapter's
// installed routine, memory and device-DMA memory through the adapter
// library, copies, lists, the empty locks, the debug print and bit counts.
#include "harro_osdep.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "harro_hw.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"
#include "nalregbits.h"

namespace {
constexpr const char* kOsdepFile = "adapters/module7/harro_osdep";
// A register whose read pushes posted writes out.
constexpr u32 kFlushRegister = 0xB612C;
}  // namespace

// ---- Register access and delays ----

u32 harro_rd32(struct harro_hw* hw, u32 reg) {
  if (hw == nullptr) return 0;
  return nalreg::slot::TracedRead(hw->back, reg);
}

void harro_wr32(struct harro_hw* hw, u32 reg, u32 value) {
  if (hw == nullptr) return;
  nalreg::slot::TracedWrite(hw->back, reg, value);
}

void harro_flush(struct harro_hw* hw) {
  (void)harro_rd32(hw, kFlushRegister);
}

void harro_msec_delay(u32 ms) {
  NalDelayMilliseconds(ms);
}

void harro_usec_delay(u32 us) {
  NalDelayMicroseconds(us);
}

// ---- DMA memory ----

void* harro_alloc_dma_mem(struct harro_hw* hw, struct harro_dma_mem* mem, u32 size, u32 flags) {
  if (hw == nullptr || mem == nullptr || size == 0 || hw->back == nullptr) return nullptr;
  u64 physical = 0;
  void* va = NalAllocateDeviceDmaMemory(hw->back, size, 4096, &physical, kOsdepFile, __LINE__);
  if (va == nullptr) return nullptr;
  mem->va = va;
  mem->pa = physical;
  mem->size = size;
  mem->flags = flags;
  return va;
}

void harro_free_dma_mem(struct harro_hw* hw, struct harro_dma_mem* mem) {
  if (hw == nullptr || mem == nullptr || hw->back == nullptr) return;
  if (mem->va != nullptr) NalFreeDeviceDmaMemory(hw->back, mem->va, kOsdepFile, __LINE__);
  *mem = harro_dma_mem{};
}

void* harro_malloc(struct harro_hw* hw, u32 size) {
  (void)hw;
  if (size == 0) return nullptr;
  return NalAllocateMemory(size, kOsdepFile, __LINE__);
}

void harro_free(struct harro_hw* hw, void* ptr) {
  (void)hw;
  if (ptr != nullptr) NalFreeMemory(ptr, kOsdepFile, __LINE__);
}

// ---- Copies and fills ----

void* harro_memcpy(void* dst, const void* src, u32 size, u32 direction) {
  return _NalCopyByDirection(dst, src, size, direction);
}

void* harro_memset(void* dst, int value, u32 size, u32 direction) {
  return _NalFillByKind(dst, value, size, direction);
}

namespace {
bool IsDmaDirection(u32 direction) {
  return direction == HARRO_NONDMA_TO_DMA || direction == HARRO_DMA_TO_DMA;
}
}  // namespace

void* harro_memdup(struct harro_hw* hw, const void* src, u32 size, u32 direction) {
  if (src == nullptr || size == 0 || direction > HARRO_DMA_TO_NONDMA) return nullptr;
  void* copy = nullptr;
  if (IsDmaDirection(direction)) {
    if (hw == nullptr || hw->back == nullptr) return nullptr;
    u64 physical = 0;
    copy = NalAllocateDeviceDmaMemory(hw->back, size, 4096, &physical, kOsdepFile, __LINE__);
  } else {
    copy = NalAllocateMemory(size, kOsdepFile, __LINE__);
  }
  if (copy == nullptr) return nullptr;
  harro_memcpy(copy, src, size, direction);
  return copy;
}

void harro_memdup_free(struct harro_hw* hw, void* copy, u32 direction) {
  if (copy == nullptr) return;
  if (IsDmaDirection(direction)) {
    if (hw != nullptr && hw->back != nullptr) {
      NalFreeDeviceDmaMemory(hw->back, copy, kOsdepFile, __LINE__);
    }
    return;
  }
  NalFreeMemory(copy, kOsdepFile, __LINE__);
}

// ---- Lists ----

void harro_list_init(struct harro_list_head* head) {
  head->next = head;
  head->prev = head;
}

bool harro_list_empty(const struct harro_list_head* head) {
  return head->next == head;
}

void harro_list_insert_between(struct harro_list_head* entry, struct harro_list_head* prev,
                               struct harro_list_head* next) {
  next->prev = entry;
  entry->next = next;
  entry->prev = prev;
  prev->next = entry;
}

void harro_list_add_tail(struct harro_list_head* entry, struct harro_list_head* head) {
  harro_list_insert_between(entry, head->prev, head);
}

void harro_list_insert_before(struct harro_list_head* entry, struct harro_list_head* node) {
  harro_list_insert_between(entry, node->prev, node);
}

void harro_list_add_head(struct harro_list_head* entry, struct harro_list_head* head) {
  harro_list_insert_between(entry, head, head->next);
}

void harro_list_del(struct harro_list_head* entry) {
  entry->prev->next = entry->next;
  entry->next->prev = entry->prev;
  entry->next = nullptr;
  entry->prev = nullptr;
}

void harro_list_replace_head(struct harro_list_head* old_head, struct harro_list_head* new_head) {
  if (harro_list_empty(old_head)) {
    harro_list_init(new_head);
    return;
  }
  new_head->next = old_head->next;
  new_head->prev = old_head->prev;
  new_head->next->prev = new_head;
  new_head->prev->next = new_head;
  harro_list_init(old_head);
}

void harro_hlist_init(struct harro_hlist_head* head) {
  head->first = nullptr;
}

bool harro_hlist_empty(const struct harro_hlist_head* head) {
  return head->first == nullptr;
}

void harro_hlist_add_head(struct harro_hlist_node* node, struct harro_hlist_head* head) {
  node->next = head->first;
  if (head->first != nullptr) head->first->pprev = &node->next;
  head->first = node;
  node->pprev = &head->first;
}

void harro_hlist_del(struct harro_hlist_node* node) {
  *node->pprev = node->next;
  if (node->next != nullptr) node->next->pprev = node->pprev;
  node->next = nullptr;
  node->pprev = nullptr;
}

// ---- Locks ----

void harro_init_lock(struct harro_lock* lock) {
  (void)lock;
}
void harro_acquire_lock(struct harro_lock* lock) {
  (void)lock;
}
void harro_release_lock(struct harro_lock* lock) {
  (void)lock;
}
void harro_destroy_lock(struct harro_lock* lock) {
  (void)lock;
}

// ---- Debug print ----

namespace {
constexpr u32 kDebugBuffer = 500;

NAL_STATUS PrintFormatted(const char* format, va_list args) {
  char text[kDebugBuffer];
  NalPrintStringFormattedVaList(text, sizeof(text), format, args);
  // The formatted text is printed as it stands (a percent sign in it is not
  // a format).
  return NalDebugPrint(NAL_DEBUG_MESSAGE, "%s", text);
}
}  // namespace

void harro_debug(struct harro_hw* hw, u32 mask, const char* format, ...) {
  (void)hw;
  (void)mask;
  va_list args;
  va_start(args, format);
  PrintFormatted(format, args);
  va_end(args);
}

u32 harro_print_info(struct harro_hw* hw, const char* format, ...) {
  (void)hw;
  va_list args;
  va_start(args, format);
  const NAL_STATUS status = PrintFormatted(format, args);
  va_end(args);
  return status;
}

void harro_print_error(struct harro_hw* hw, const char* format, ...) {
  (void)hw;
  va_list args;
  va_start(args, format);
  PrintFormatted(format, args);
  va_end(args);
}

namespace {
// Appends to a line of the hex dump, never past its 128 bytes.
void Append(char* line, size_t& used, const char* format, u32 value) {
  constexpr size_t kLine = 128;
  if (used >= kLine - 1) return;
  const int n = NalPrintStringFormatted(line + used, static_cast<u32>(kLine - used), format, value);
  if (n > 0) used = std::min(kLine - 1, used + static_cast<size_t>(n));
}
}  // namespace

void harro_debug_hex_dump(struct harro_hw* hw, u32 mask, u32 row_size, u32 group_size,
                          const void* buffer, u32 length) {
  (void)group_size;
  if (hw == nullptr || buffer == nullptr || length == 0 || row_size == 0) return;
  const u8* bytes = static_cast<const u8*>(buffer);
  char line[128];
  u32 offset = 0;
  // Full rows strictly before the last row's start; the rest (a full or a
  // partial row) in one more line. A 16-byte row is handed to the debug
  // print unformatted, so that a masked-off dump (the usual case: the
  // record's debug mask is all ones) costs no formatting.
  while (row_size == 16 && length > row_size && offset < length - row_size) {
    const u8* b = bytes + offset;
    NalDebugPrint(NAL_DEBUG_MESSAGE,
                  "0x%04X : 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X "
                  "0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X \n",
                  offset, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                  b[12], b[13], b[14], b[15]);
    offset += row_size;
  }
  while (length > row_size && offset < length - row_size) {
    size_t used = 0;
    line[0] = '\0';
    Append(line, used, "0x%04X : ", offset);
    for (u32 i = 0; i < row_size; i++) Append(line, used, "0x%02X ", bytes[offset + i]);
    harro_debug(hw, mask, "%s\n", line);
    offset += row_size;
  }
  if (offset < length) {
    size_t used = 0;
    line[0] = '\0';
    Append(line, used, "0x%04X : ", offset);
    for (u32 i = offset; i < length; i++) Append(line, used, "0x%02X ", bytes[i]);
    harro_debug(hw, mask, "%s\n", line);
  }
}

// ---- Bit counting ----

u8 harro_hweight8(u32 value) {
  return static_cast<u8>(__builtin_popcount(value & 0xFF));
}

u8 harro_hweight32(u32 value) {
  return static_cast<u8>(__builtin_popcount(value));
}

// ---- Stubs ----

harro_status harro_query_one(struct harro_hw* hw, u16* value) {
  (void)hw;
  if (value != nullptr) *value = 1;
  return HARRO_SUCCESS;
}

harro_status harro_nop(struct harro_hw* hw) {
  (void)hw;
  return HARRO_SUCCESS;
}
