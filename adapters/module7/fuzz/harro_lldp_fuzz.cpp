// Feeds arbitrary LLDP frames to the DCB conversions: the TLV walk with its
// IEEE and CEE TLVs (the input is the 1500-byte MIB buffer, zero-filled past
// the input), the CEE summary conversion (its first 32 bytes), and the TLVs
// built back from what was parsed. Each must stay inside its buffers and
// leave at most 32 applications in the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "harro_dcb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // On the heap and exactly the MIB's size, so that a read past it is seen.
  std::unique_ptr<u8[]> mib(new u8[HARRO_LLDPDU_SIZE]());
  std::memcpy(mib.get(), data, size < HARRO_LLDPDU_SIZE ? size : HARRO_LLDPDU_SIZE);
  harro_dcbx_cfg cfg = {};
  if (harro_lldp_to_dcb_cfg(mib.get(), &cfg) != HARRO_SUCCESS) std::abort();
  if (cfg.numapps > HARRO_DCBX_MAX_APPS) std::abort();

  std::unique_ptr<u8[]> built(new u8[HARRO_LLDPDU_SIZE]());
  u16 len = 0;
  harro_dcb_cfg_to_lldp(built.get(), &len, &cfg);
  if (len > HARRO_LLDPDU_SIZE) std::abort();

  std::unique_ptr<u8[]> cee(new u8[HARRO_CEE_CFG_SIZE]());
  std::memcpy(cee.get(), mib.get(), HARRO_CEE_CFG_SIZE);
  harro_dcbx_cfg summary = {};
  harro_cee_to_dcb_cfg(cee.get(), &summary);
  if (summary.numapps > 3) std::abort();
  return 0;
}
