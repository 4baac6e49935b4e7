// Dovra bulk transmit: rings preloaded with equal-size packets, and the
// blast queues that pack many packets into each pool buffer and hand every
// queue's ring over with one tail write.
#include <cstring>

#include "dovra_txrx_offload.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#if __has_include("dovra_txrx.h")
#include "dovra_txrx.h"
#define DOVRA_HAS_RINGS 1
#endif

NAL_STATUS _NalDovraPlanTxBlast(NAL_MAC_TYPE Mac, u32 Queues, u32 PacketSize, u32 Count,
                                u32 MaximumAllocation, NAL_DOVRA_BLAST_PLAN* Plan) {
  const u64 buffer = MaximumAllocation < NAL_DOVRA_BLAST_BUFFER_LIMIT
                         ? MaximumAllocation
                         : NAL_DOVRA_BLAST_BUFFER_LIMIT;
  const u64 slot = (u64{PacketSize} + 63) / 64 * 64;
  // A slot of 0 bytes, or one larger than a pool buffer, packs nothing.
  if (Plan == nullptr || slot == 0 || slot > buffer) return NAL_INVALID_PARAMETER;
  NAL_DOVRA_BLAST_PLAN p = {};
  p.BufferSize = static_cast<u32>(buffer);
  p.SlotSize = static_cast<u32>(slot);
  p.SlotsPerBuffer = static_cast<u32>(buffer / slot);
  const u64 per_queue = Queues == 0 ? 0 : (u64{Count} + Queues - 1) / Queues;
  const u64 descriptors = (per_queue + 7) / 8 * 8;
  const u64 limit = Mac == NAL_DOVRAA ? 65536 : 8192;
  const bool fits = descriptors <= limit && descriptors * 16 <= MaximumAllocation;
  p.DescriptorsPerQueue = static_cast<u32>(fits ? descriptors : 0);
  p.TotalCount = static_cast<u32>(u64{Queues} * p.DescriptorsPerQueue);
  p.BufferCount = static_cast<u32>((u64{p.DescriptorsPerQueue} + p.SlotsPerBuffer - 1) /
                                   p.SlotsPerBuffer * Queues);
  *Plan = p;
  if (!fits) {
    NalDebugPrint(0x200000,
                  "Error in _NalDovraAllocateTxBlastResources: Cannot allocate so many desriptors "
                  "(%d) in a Q\n",
                  static_cast<u32>(descriptors));
    return NAL_NOT_ENOUGH_SPACE;
  }
  return NAL_SUCCESS;
}
