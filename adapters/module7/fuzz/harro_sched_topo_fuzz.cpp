// Feeds arbitrary default-topology answers (0x0400) to the check the port
// initialisation runs before it walks them: any branch count the firmware
// claims, any element counts, any answer length. An answer the check passes
// must hold every element the walk then reads (branches of 224 bytes, the
// counted elements of each, the last node of the first branch) inside the
// buffer; one it refuses is refused with -1.
//
// Input: byte 0 the claimed branch count; then the answer's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "harro_sched.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > HARRO_SCHED_TOPO_BUF_SIZE) return 0;
  const u8 branches = data[0];
  const size_t answer = size - 1;
  // The answer alone on the heap, so a read past it shows.
  auto buf = std::make_unique<u8[]>(answer == 0 ? 1 : answer);
  std::memcpy(buf.get(), data + 1, answer);

  auto hw = std::make_unique<harro_hw>();
  std::memset(hw.get(), 0, sizeof(harro_hw));
  u32 last = 0;
  const harro_status status =
      harro_sched_check_dflt_topo(hw.get(), buf.get(), static_cast<u16>(answer), branches, &last);
  if (status != HARRO_SUCCESS) {
    if (status != HARRO_ERR_INVALID_PARAMETER) __builtin_trap();
    return 0;
  }
  // The walk of the port initialisation.
  u32 seen = 0;
  for (u8 b = 0; b < branches; b++) {
    const u8* branch = buf.get() + b * HARRO_SCHED_BRANCH_SIZE;
    const u16 elems = static_cast<u16>(branch[4] | branch[5] << 8);
    if (elems == 0 || elems > HARRO_SCHED_MAX_BRANCH_ELEMS) __builtin_trap();
    for (u16 j = 0; j < elems; j++) {
      harro_sched_elem e = {};
      harro_sched_get_elem(branch + HARRO_SCHED_GROUP_HDR_SIZE + j * HARRO_SCHED_ELEM_SIZE, &e);
      seen ^= e.node_teid;
    }
  }
  (void)seen;
  (void)last;
  return 0;
}
