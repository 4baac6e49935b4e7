// Feeds arbitrary object registers and counts to the LAN host memory
// cache's placement, and arbitrary records to the context packing. A
// placement that succeeds must put every object inside the segments it
// counts, 512-aligned and apart from the others; packing must stay inside
// the context and keep every field to its width.
//
// Input: seven 32-bit register values (Tx, Rx, FCoE and filter log2 sizes,
// the LAN, FCoE and filter maxima), four 32-bit counts, then the bytes of a
// transmit and a receive context record (zero-padded).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fenra_hmc.h"

namespace {

u32 Word(const uint8_t* data, size_t size, size_t at) {
  u32 v = 0;
  for (size_t i = 0; i < 4; i++) {
    if (at + i < size) v |= static_cast<u32>(data[at + i]) << (8 * i);
  }
  return v;
}

template <typename Record>
void RoundTrip(const uint8_t* data, size_t size, size_t at, const fenra_ctx_ele* table,
               u32 fields, size_t context_bytes) {
  Record record{};
  if (at < size) {
    std::memcpy(&record, data + at, size - at < sizeof(record) ? size - at : sizeof(record));
  }
  // The context alone on the heap, so a write past it shows.
  auto context = std::make_unique<u8[]>(context_bytes);
  std::memset(context.get(), 0, context_bytes);
  fenra_set_hmc_context(context.get(), table, fields, &record);
  Record back{};
  fenra_get_hmc_context(context.get(), table, fields, &back);
  for (u32 f = 0; f < fields; f++) {
    const fenra_ctx_ele& e = table[f];
    u64 in = 0, out = 0;
    std::memcpy(&in, reinterpret_cast<const u8*>(&record) + e.offset, e.size_of);
    std::memcpy(&out, reinterpret_cast<const u8*>(&back) + e.offset, e.size_of);
    const u64 mask = e.width >= 64 ? ~u64{0} : (u64{1} << e.width) - 1;
    if (out != (in & mask)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fenra_hmc_object_regs regs = {Word(data, size, 0),  Word(data, size, 4),  Word(data, size, 8),
                                Word(data, size, 12), Word(data, size, 16), Word(data, size, 20),
                                Word(data, size, 24)};
  const u32 counts[4] = {Word(data, size, 28), Word(data, size, 32), Word(data, size, 36),
                         Word(data, size, 40)};
  fenra_hmc_obj_info table[FENRA_HMC_LAN_MAX];
  u64 cache = 0;
  u32 sds = 0;
  u32 failed = 0;
  if (fenra_hmc_place_objects(table, regs, counts, &cache, &sds, &failed) == FENRA_SUCCESS) {
    if (cache > FENRA_HMC_MAX_CACHE_BYTES || u64{sds} * FENRA_HMC_DIRECT_BP_SIZE < cache) {
      __builtin_trap();
    }
    u64 previous_end = 0;
    for (u32 k = FENRA_HMC_LAN_TX; k < FENRA_HMC_LAN_MAX; k++) {
      const fenra_hmc_obj_info& obj = table[k];
      if (obj.base % 512 != 0 || obj.base < previous_end) __builtin_trap();
      const u64 end = obj.base + obj.size * obj.cnt;
      if (end > cache || obj.cnt > obj.max_cnt) __builtin_trap();
      previous_end = end;
    }
  } else if (failed >= FENRA_HMC_LAN_MAX) {
    __builtin_trap();
  }
  RoundTrip<fenra_hmc_obj_txq>(data, size, 44, fenra_hmc_txq_ce_info, 57, 128);
  RoundTrip<fenra_hmc_obj_rxq>(data, size, 44 + sizeof(fenra_hmc_obj_txq), fenra_hmc_rxq_ce_info,
                               24, 32);
  return 0;
}
