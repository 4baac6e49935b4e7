// The Harrox hardware code's platform layer over the adapter library:
// register access through the adapter's installed routine, delays,
// device-DMA memory, copies and fills that know which side is DMA memory,
// the empty locks and the debug print.
#pragma once

#include "harrox_hw.h"
#include "naltypes.h"

u32 harrox_rd32(struct harrox_hw* hw, u32 reg);
void harrox_wr32(struct harrox_hw* hw, u32 reg, u32 value);
void harrox_msec_delay(u32 ms);

// 4096-byte aligned device-DMA memory; the record is filled on success.
harrox_status harrox_alloc_dma_mem(struct harrox_hw* hw, struct harrox_dma_mem* mem, u32 size);
// Frees it and zeroes the record.
void harrox_free_dma_mem(struct harrox_hw* hw, struct harrox_dma_mem* mem);
void* harrox_malloc(u32 size);
void harrox_free(void* ptr);

inline constexpr u32 HARROX_NONDMA_TO_NONDMA = 0;
inline constexpr u32 HARROX_NONDMA_TO_DMA = 1;
inline constexpr u32 HARROX_DMA_TO_DMA = 2;
inline constexpr u32 HARROX_DMA_TO_NONDMA = 3;
inline constexpr u32 HARROX_NONDMA_MEM = 0;
inline constexpr u32 HARROX_DMA_MEM = 1;

// Nothing is done for a null pointer or another direction.
void harrox_memcpy(void* dst, const void* src, u32 size, u32 direction);
void harrox_memset(void* dst, int value, u32 size, u32 kind);

// Locks of the control-queue record: present in the interface, empty (the
// caller uses one adapter from one thread).
inline void harrox_acquire_lock(struct harrox_ctl_q_ring*) {}
inline void harrox_release_lock(struct harrox_ctl_q_ring*) {}

// Formats into 500 characters and prints at debug mask 0x40 whatever the
// category.
void harrox_debug(struct harrox_hw* hw, u32 mask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void harrox_debug_cq_desc(struct harrox_hw* hw, u32 mask, const struct harrox_aq_desc* desc,
                          const void* buf, u16 size);
