// The receive-pool capabilities of the virtual-device operations; the other operations of the
// group are rows of the common shape.
#include "device_ops_i.h"
#include "nalapi.h"

NAL_STATUS NalGetQuepartCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Pools, u32* QueuesPerPool,
                                     BOOLEAN* QueueIndexScaled) {
  if (Pools != nullptr) {
    *Pools = 1;
  }
  if (QueuesPerPool != nullptr) {
    *QueuesPerPool = 1;
  }
  if (QueueIndexScaled != nullptr) {
    *QueueIndexScaled = TRUE;
  }
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_SUCCESS;
  }
  const auto Slot = NalSlots(Handle).GetQuepartCapabilities;
  return Slot != nullptr ? Slot(Handle, Pools, QueuesPerPool, QueueIndexScaled) : NAL_SUCCESS;
}
