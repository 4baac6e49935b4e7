// The RDMA engine's OS glue: its hardware record (register base and the
// adapter handle), DMA-memory words, register access (through the adapter
// handle, or at the mapped register base through the register services),
// memory, debug output and the list helpers.
#pragma once

#include "fenra_hw.h"
#include "fenriw_status.h"

struct fenriw_hw {
  u8* hw_addr;              // the adapter's mapped register base (a register-service token)
  NAL_ADAPTER_HANDLE back;  // the adapter handle
  u8 hmc_fn_id;             // a function-id byte the PD invalidation compares (left 0)
};

// 8 bytes of DMA memory at base + offset rounded down to 8.
void fenriw_get_64bit_val(const void* base, u32 offset, u64* value);
void fenriw_set_64bit_val(void* base, u32 offset, u32 low, u32 high);
inline void fenriw_set_64bit(void* base, u32 offset, u64 value) {
  fenriw_set_64bit_val(base, offset, static_cast<u32>(value), static_cast<u32>(value >> 32));
}
inline u64 fenriw_get_64bit(const void* base, u32 offset) {
  u64 value = 0;
  fenriw_get_64bit_val(base, offset, &value);
  return value;
}
// A WQE's header (qword 3), written last.
void fenriw_insert_wqe_hdr(void* wqe, u32 low, u32 high);

// A doorbell, arm or push write at an address computed from the register
// base: through the register write service (a register address is a token
// the driver translates; a plain store to it would fault).
void fenriw_wr32(u8* base, u32 offset, u32 value);
u32 fenriw_rd32_direct(u8* base, u32 offset, u32* value);
void fenriw_rd64_direct(u8* base, u32 offset, u64* value);
// Registers through the adapter handle.
u32 fenriw_rd32(fenriw_hw* hw, u32 reg);
void fenriw_wr32_reg(fenriw_hw* hw, u32 reg, u32 value);
void fenriw_usec_delay(u32 us);

// The Fenra hardware record of the adapter behind `hw` (DMA memory lives there).
fenra_hw* fenriw_fenra_hw(fenriw_hw* hw);
// Memory: -9 when exhausted, -5 for any other failure.
fenriw_status fenriw_allocate_dma_mem(fenriw_hw* hw, fenra_dma_mem* mem, u64 size, u32 alignment);
fenriw_status fenriw_free_dma_mem(fenriw_hw* hw, fenra_dma_mem* mem);
fenriw_status fenriw_allocate_virt_mem(fenriw_hw* hw, fenra_virt_mem* mem, u32 size);
fenriw_status fenriw_free_virt_mem(fenriw_hw* hw, fenra_virt_mem* mem);
// Copies and fills where one side is DMA memory.
void fenriw_memcpy_to_dma(void* dma, const void* src, u32 size);
void fenriw_memcpy_from_dma(void* dst, const void* dma, u32 size);
void fenriw_memset_dma(void* dma, int value, u32 size);

struct fenriw_sc_dev;
// One formatted line (at most 500 characters) at library category 0x40;
// the mask is not used.
void fenriw_debug_print(fenriw_sc_dev* dev, u32 mask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The dump hook: prints nothing.
void fenriw_debug_buf(fenriw_sc_dev* dev, u32 mask, const char* label, const void* buf, u32 len);
inline constexpr u32 FENRIW_DEBUG_ERR = 0x40;
inline constexpr u32 FENRIW_DEBUG_ENTRY = 0x10000;

// Doubly linked list helpers.
struct fenriw_list_head {
  fenriw_list_head* next;
  fenriw_list_head* prev;
};
void fenriw_list_init(fenriw_list_head* head);
bool fenriw_list_empty(const fenriw_list_head* head);
void fenriw_list_add_tail(fenriw_list_head* entry, fenriw_list_head* head);
void fenriw_list_del(fenriw_list_head* entry);
fenriw_list_head* fenriw_list_remove_head(fenriw_list_head* head);
