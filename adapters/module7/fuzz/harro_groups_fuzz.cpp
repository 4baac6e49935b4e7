// Feeds arbitrary XLT1 and XLT2 tables, as a package load fills them, to the
// rebuild of the packet-type groups and VSI groups. The rebuild must keep
// every group index inside the group records (an XLT2 entry holds 13 bits
// of index, the records are 768), leave every member list consistent with
// its members' own fields, and the groups must be released again without
// a leak.
//
// Input: byte 0 the block (modulo 5); then the XLT1 bytes (1024), then the
// XLT2 entries (768, little-endian); missing bytes read 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "harro_flex_pipe.h"
#include "harro_flow.h"
#include "harro_hw.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static harro_hw hw;
  std::memset(static_cast<void*>(&hw), 0, sizeof(hw));
  if (harro_init_hw_tables(&hw) != HARRO_SUCCESS) return 0;
  const u8 blk = size > 0 ? data[0] % HARRO_BLK_COUNT : 0;
  harro_blk_info* b = harro_blk(&hw, blk);
  size_t at = 1;
  for (u16 p = 0; p < b->xlt1.count; p++, at++) b->xlt1.t[p] = at < size ? data[at] : 0;
  for (u16 v = 0; v < b->xlt2.count; v++, at += 2) {
    const u16 lo = at < size ? data[at] : 0;
    const u16 hi = at + 1 < size ? data[at + 1] : 0;
    b->xlt2.t[v] = static_cast<u16>(lo | hi << 8);
  }
  harro_init_groups(&hw);

  for (u16 v = 0; v < b->xlt2.count; v++) {
    const u16 idx = b->xlt2.vsis[v].vsig & HARRO_VSIG_IDX_M;
    Check(idx < b->xlt2.count);
    if (idx != 0) Check(b->xlt2.vsig_tbl[idx].in_use);
  }
  for (u16 g = 0; g < b->xlt2.count; g++) {
    for (harro_vsig_vsi* m = b->xlt2.vsig_tbl[g].first_vsi; m != nullptr; m = m->next_vsi) {
      Check(m >= b->xlt2.vsis && m < b->xlt2.vsis + b->xlt2.count);
      Check((m->vsig & HARRO_VSIG_IDX_M) == g);
    }
  }
  for (u16 g = 0; g < HARRO_MAX_PTGS; g++) {
    for (harro_ptg_ptype* p = b->xlt1.ptg_tbl[g].first_ptype; p != nullptr; p = p->next_ptype) {
      Check(p >= b->xlt1.ptypes && p < b->xlt1.ptypes + b->xlt1.count);
      Check(p->ptg == g);
    }
  }
  harro_free_hw_tables(&hw);
  return 0;
}
