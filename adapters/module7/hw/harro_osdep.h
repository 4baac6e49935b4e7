// The Harro hardware code's operating-system layer over the adapter
// library: register access through the adapter's installed routine, DMA
// memory descriptors, memory copies that know which side is DMA memory,
// intrusive lists, the empty locks, the debug print with its hex dump and
// bit counting.
#pragma once

#include <cstddef>

#include "harro_status.h"
#include "naltypes.h"

struct harro_hw;

// ---- Register access and delays ----

// 32-bit register at a byte offset of the register window, through the
// adapter's register slot (0 when the adapter has none).
u32 harro_rd32(struct harro_hw* hw, u32 reg);
void harro_wr32(struct harro_hw* hw, u32 reg, u32 value);
// Reads the device status to push posted writes out.
void harro_flush(struct harro_hw* hw);
void harro_msec_delay(u32 ms);
void harro_usec_delay(u32 us);

// ---- DMA memory ----

struct harro_dma_mem {
  void* va;
  u64 pa;
  u32 size;
  u32 flags;  // stored as given, not interpreted
};

// Device-DMA memory of the adapter, 4096-byte aligned; null (descriptor
// unchanged) for size 0, a null descriptor or a record without adapter.
void* harro_alloc_dma_mem(struct harro_hw* hw, struct harro_dma_mem* mem, u32 size, u32 flags);
void harro_free_dma_mem(struct harro_hw* hw, struct harro_dma_mem* mem);

// Plain zero-filled memory (the caller's file and line are reported).
void* harro_malloc(struct harro_hw* hw, u32 size);
void harro_free(struct harro_hw* hw, void* ptr);

// ---- Copies and fills ----

inline constexpr u32 HARRO_NONDMA_TO_NONDMA = 0;
inline constexpr u32 HARRO_NONDMA_TO_DMA = 1;
inline constexpr u32 HARRO_DMA_TO_DMA = 2;
inline constexpr u32 HARRO_DMA_TO_NONDMA = 3;
inline constexpr u32 HARRO_NONDMA_MEM = 0;
inline constexpr u32 HARRO_DMA_MEM = 1;

// The destination, or null (nothing copied) for a null pointer or a
// direction above 3.
void* harro_memcpy(void* dst, const void* src, u32 size, u32 direction);
// Direction 0 a plain fill, 1 a DMA-memory fill; null otherwise.
void* harro_memset(void* dst, int value, u32 size, u32 direction);
// A copy in plain memory (directions 0, 3) or device-DMA memory (1, 2);
// null when it cannot be allocated. Free with harro_memdup_free.
void* harro_memdup(struct harro_hw* hw, const void* src, u32 size, u32 direction);
void harro_memdup_free(struct harro_hw* hw, void* copy, u32 direction);

// ---- Lists ----

// A doubly linked list: the head and each entry are the same node; an empty
// list is a head pointing to itself. Entries are embedded in their records.
struct harro_list_head {
  struct harro_list_head* next;
  struct harro_list_head* prev;
};

void harro_list_init(struct harro_list_head* head);
bool harro_list_empty(const struct harro_list_head* head);
void harro_list_insert_between(struct harro_list_head* entry, struct harro_list_head* prev,
                               struct harro_list_head* next);
void harro_list_add_tail(struct harro_list_head* entry, struct harro_list_head* head);
void harro_list_insert_before(struct harro_list_head* entry, struct harro_list_head* node);
void harro_list_add_head(struct harro_list_head* entry, struct harro_list_head* head);
// Unlinks the entry and leaves both of its pointers null.
void harro_list_del(struct harro_list_head* entry);
// The new head takes every entry of the old one; the old head is left empty.
void harro_list_replace_head(struct harro_list_head* old_head, struct harro_list_head* new_head);

// The record that holds a list entry as its member.
#define HARRO_LIST_ENTRY(ptr, type, member) \
  (reinterpret_cast<type*>(reinterpret_cast<char*>(ptr) - offsetof(type, member)))

// A singly headed list: each node links to the next and to the previous
// node's next field.
struct harro_hlist_node {
  struct harro_hlist_node* next;
  struct harro_hlist_node** pprev;
};
struct harro_hlist_head {
  struct harro_hlist_node* first;
};

void harro_hlist_init(struct harro_hlist_head* head);
bool harro_hlist_empty(const struct harro_hlist_head* head);
void harro_hlist_add_head(struct harro_hlist_node* node, struct harro_hlist_head* head);
void harro_hlist_del(struct harro_hlist_node* node);

// ---- Locks (empty: the adapter library serialises calls per adapter) ----

struct harro_lock {
  u8 unused;
};
void harro_init_lock(struct harro_lock* lock);
void harro_acquire_lock(struct harro_lock* lock);
void harro_release_lock(struct harro_lock* lock);
void harro_destroy_lock(struct harro_lock* lock);

// ---- Debug print (all at NAL debug mask 0x40) ----

// Formats into a 500-byte buffer and prints the text as it stands.
void harro_debug(struct harro_hw* hw, u32 mask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
u32 harro_print_info(struct harro_hw* hw, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void harro_print_error(struct harro_hw* hw, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Rows of "0x%04X : " and "0x%02X " per byte; the group size is accepted
// and not used.
void harro_debug_hex_dump(struct harro_hw* hw, u32 mask, u32 row_size, u32 group_size,
                          const void* buffer, u32 length);

// ---- Bit counting ----

u8 harro_hweight8(u32 value);
u8 harro_hweight32(u32 value);

// ---- Stubs without callers ----

harro_status harro_query_one(struct harro_hw* hw, u16* value);
harro_status harro_nop(struct harro_hw* hw);
