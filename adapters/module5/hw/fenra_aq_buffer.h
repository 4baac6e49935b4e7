// The descriptor flags of a command that carries a buffer.
#pragma once

#include "fenra_hw.h"

// Buffer attached; data from the host when `host_to_firmware`; large above
// 512 bytes.
inline void fenra_aq_set_buffer_flags(fenra_aq_desc* desc, u32 size, bool host_to_firmware) {
  desc->flags |= FENRA_AQ_FLAG_BUF;
  if (host_to_firmware) desc->flags |= FENRA_AQ_FLAG_RD;
  if (size > FENRA_AQ_LARGE_BUF) desc->flags |= FENRA_AQ_FLAG_LB;
}
