// Feeds arbitrary recipe answers (the firmware's elements and its count) to
// the parse that keeps a recipe read back. The parse must end, keep no more
// than a recipe entry's 20 words, refuse an answer naming indexes outside
// the tables with nothing kept, and read nothing beyond the 64 elements of
// the answer buffer.
//
// Input: the recipe asked for (byte 0, taken modulo 64), the answer's
// count (bytes 1-2, little-endian, any value), a profile whose recipes are
// all those of the answer (byte 3), then up to 64 elements of 64 bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "harro_switch_adv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const u8 rid = data[0] % HARRO_MAX_NUM_RECIPES;
  const u16 count = static_cast<u16>(data[1] | data[2] << 8);
  const u8 profile = data[3];
  // The answer buffer as the command gives it: 4096 bytes on the heap.
  auto elems = std::make_unique<harro_aqc_recipe_data_elem[]>(HARRO_MAX_NUM_RECIPES);
  std::memset(elems.get(), 0, HARRO_RECIPE_BUF_SIZE);
  const size_t n = size - 4 < HARRO_RECIPE_BUF_SIZE ? size - 4 : HARRO_RECIPE_BUF_SIZE;
  std::memcpy(elems.get(), data + 4, n);

  auto hw = std::make_unique<harro_hw>();
  std::memset(hw.get(), 0, sizeof(harro_hw));
  if (harro_alloc_switch_info(hw.get()) != HARRO_SUCCESS) return 0;
  // Some words of the profile are result slots.
  hw->switch_info->prof_res_bm[profile][0] = 0x0000FF00u;
  for (u16 r = 0; r < HARRO_MAX_NUM_RECIPES; r++) harro_set_bit(profile, hw->recipe_profs[r]);

  struct harro_sw_recipe* recps = hw->switch_info->recp_list;
  const harro_status status = harro_recp_from_elems(hw.get(), recps, rid, elems.get(), count);
  if (status != HARRO_SUCCESS) {
    if (recps[rid].recp_created || recps[rid].root_buf != nullptr ||
        !harro_list_empty(&recps[rid].rg_list)) {
      __builtin_trap();  // a refused answer keeps nothing
    }
  } else if (!recps[rid].recp_created || recps[rid].root_buf == nullptr) {
    __builtin_trap();
  }
  for (u16 r = 0; r < HARRO_MAX_NUM_RECIPES; r++) {
    if (recps[r].n_ext_words > HARRO_MAX_CHAIN_WORDS ||
        recps[r].lkup_exts.n_val_words > HARRO_MAX_CHAIN_WORDS) {
      __builtin_trap();
    }
  }
  harro_free_switch_info(hw.get());
  return 0;
}
