// Feeds arbitrary default-topology answers (0x0400) to the topology print:
// any branch count the firmware claims, any element counts in the branch
// headers. The print must read nothing outside the 4096-byte answer buffer
// (whole branches of 224 bytes, at most nine elements a branch).
//
// Input: byte 0 the claimed branch count; then the answer's bytes (at most
// 4096, the rest of the buffer zero-filled).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "harro_common.h"
#include "harro_sched.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const u8 branches = data[0];
  const size_t answer = size - 1 < HARRO_SCHED_TOPO_BUF_SIZE ? size - 1 : HARRO_SCHED_TOPO_BUF_SIZE;
  // On the heap and exactly the answer buffer's size, so a read past it shows.
  std::unique_ptr<u8[]> buf(new u8[HARRO_SCHED_TOPO_BUF_SIZE]());
  std::memcpy(buf.get(), data + 1, answer);

  auto hw = std::make_unique<harro_hw>();
  std::memset(hw.get(), 0, sizeof(harro_hw));
  harro_print_dflt_topo(hw.get(), buf.get(), branches);
  return 0;
}
