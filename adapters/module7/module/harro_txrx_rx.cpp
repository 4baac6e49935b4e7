// Harro receive: taking packets off a ring, handing the descriptors back and
// counting the ready ones.
#include <algorithm>
#include <cstring>

#include "harro_txrx.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kMask = 0x200000;

// Receive error bits 0-5 as status bits.
constexpr u32 kErrorStatus[] = {0x100000, 0x200000, 0x400000, 0x40, 0x20, 0x1000000};

struct RingView {
  u32 stride;       // 16-byte units per descriptor
  u32 descriptors;  // descriptors in the ring
  u32 bytes;        // bytes per descriptor
};

RingView ViewOf(const HARRO_RX_QUEUE& Rx) {
  const u32 stride = Rx.DescriptorType == 1 ? 2 : 1;
  return {stride, Rx.DescriptorCount / stride, NAL_HARRO_DESCRIPTOR_SIZE * stride};
}

u8* DescriptorAt(const HARRO_RX_QUEUE& Rx, const RingView& View, u32 Index) {
  return static_cast<u8*>(Rx.RingVirtualAddress) + Index * View.bytes;
}

bool Usable(const HARRO_RX_QUEUE* Rx) {
  return Rx != nullptr && Rx->RingVirtualAddress != nullptr && Rx->DescriptorCache != nullptr &&
         Rx->BufferVirtualAddresses != nullptr && Rx->BufferPhysicalAddresses != nullptr &&
         ViewOf(*Rx).descriptors != 0;
}

}  // namespace

u32 _NalHarroRxStatusWord(const u64* Words, bool Descriptor32) {
  const u64 w1 = Words[1];
  if ((w1 & NAL_HARRO_RXD_EOP) == 0) return 0;
  u32 status = 1;
  const u32 errors = static_cast<u32>(w1 >> NAL_HARRO_RXD_ERROR_SHIFT) & 0xFF;
  for (u32 bit = 0; bit < 6; bit++) {
    if ((errors & (1u << bit)) != 0) status |= kErrorStatus[bit];
  }
  if ((w1 & NAL_HARRO_RXD_L2TAG1P) != 0) {
    status |= static_cast<u32>((Words[0] >> NAL_HARRO_RXD_L2TAG1_SHIFT) & 0xFFFF) << 16;
  }
  if (Descriptor32 && (Words[2] & NAL_HARRO_RXD_L2TAG2P) != 0) {
    status = (status & 0xFFFF) | static_cast<u32>((Words[2] >> NAL_HARRO_RXD_L2TAG2_SHIFT) & 0xFFFF)
                                     << 16;
  }
  return status;
}

NAL_STATUS _NalHarroReceiveDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Buffer, u32* Size, u32* Status,
                                                    u8* Descriptor) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  HARRO_RX_QUEUE* rx = _NalHarroRxQueue(Handle, Queue);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (!Usable(rx)) return NAL_RESOURCE_NOT_AVAILABLE;
  const RingView view = ViewOf(*rx);
  const bool wide = view.stride == 2;
  const u32 index = rx->NextToClean % view.descriptors;
  u8* slot = DescriptorAt(*rx, view, index);
  u64 words[4] = {};
  _NalFetchDescriptor(slot, words, wide ? 4 : 0, FALSE);
  if ((words[1] & NAL_HARRO_RXD_DD) == 0) {
    NalDebugPrint(kMask,
                  "_NalHarroReceiveDataAndDescriptorOnQueue: Resource not available.  Queue = %X\n",
                  Queue);
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  if (Status != nullptr) *Status = _NalHarroRxStatusWord(words, wide);
  const u32 buffer = index * view.stride;
  if (Buffer != nullptr && Size != nullptr && *Size != 0) {
    const u32 length = static_cast<u32>(words[1] >> NAL_HARRO_RXD_LENGTH_SHIFT);
    const u32 largest =
        adapter->MaximumPacketSize != 0 ? adapter->MaximumPacketSize : _NalHarroBufferSize();
    const u32 n = std::min({*Size, length, largest, _NalHarroBufferSize()});
    NalKernelToUserMemcpy(Buffer, rx->BufferVirtualAddresses[buffer], n);
    *Size = n;
  }
  if (Descriptor != nullptr) std::memcpy(Descriptor, words, view.bytes);
  // Hand the descriptor back in its read format.
  std::memcpy(static_cast<u8*>(rx->DescriptorCache) + index * view.bytes, words, view.bytes);
  u64 read[4] = {rx->BufferPhysicalAddresses[buffer], rx->BufferPhysicalAddresses[buffer], 0, 0};
  _NalWriteBackDescriptor(slot, read, wide ? 4 : 0, FALSE);
  (void)NalWriteMacRegister32(Handle, NAL_HARRO_RX_TAIL + 4 * Queue, index);
  rx->NextToClean = index + 1 == view.descriptors ? 0 : index + 1;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroReceiveData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                                u32* Status) {
  return NalReceiveDataAndDescriptorOnQueue(Handle, Queue, Buffer, Size, Status, nullptr);
}

NAL_STATUS _NalHarroGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count) {
  HARRO_RX_QUEUE* rx = _NalHarroRxQueue(Handle, Queue);
  if (!Usable(rx)) {
    if (Count != nullptr) *Count = 0;
    return Count == nullptr ? NAL_INVALID_PARAMETER : NAL_SUCCESS;
  }
  const RingView view = ViewOf(*rx);
  const bool wide = view.stride == 2;
  u32 ready = 0;
  u32 index = rx->NextToClean % view.descriptors;
  while (ready < view.descriptors) {
    u64 words[4] = {};
    _NalFetchDescriptor(DescriptorAt(*rx, view, index), words, wide ? 4 : 0, FALSE);
    if ((words[1] & NAL_HARRO_RXD_DD) == 0) break;
    ready++;
    index = index + 1 == view.descriptors ? 0 : index + 1;
  }
  rx->ReadyCount = ready;
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  *Count = ready;
  return NAL_SUCCESS;
}
