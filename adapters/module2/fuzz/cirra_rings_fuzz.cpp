// Feeds arbitrary device answers to the Cirra module's ring readers: the
// receive and transmit descriptor rings as the hardware would have written
// them back, and the head register the transmit count reads. The receive
// count, the receive copy (every length the descriptors claim) and both
// transmit resource methods must end with a status, read only inside their
// rings, and copy a received frame only inside the caller's buffer and the
// ring buffer.
//
// Input: one byte (bits 0-6 the caller's receive size / 4, bit 7 the
// write-back resource method), one byte of transmit head, then the
// 1,024-byte receive ring and the 1,024-byte transmit ring (missing bytes
// are 0).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cirra_txrx.h"
#include "naladapter.h"
#include "nalcodes.h"

namespace {

constexpr u32 kDescriptors = 64;
constexpr u32 kRingBytes = kDescriptors * NAL_CIRRA_DESCRIPTOR_SIZE;
constexpr u32 kBufferSize = 256;  // each ring buffer

struct cirr_hw g_hw = {};
std::vector<u8> g_rx_ring(kRingBytes), g_tx_ring(kRingBytes);
std::vector<std::vector<u8>> g_rx_buffers(kDescriptors, std::vector<u8>(kBufferSize));
std::vector<std::vector<u8>> g_tx_buffers(kDescriptors, std::vector<u8>(kBufferSize));
uintptr_t g_rx_addresses[kDescriptors], g_tx_addresses[kDescriptors];
u64 g_rx_physical[kDescriptors], g_tx_physical[kDescriptors];
u32 g_head = 0;

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    (void)_NalAddAdapterHandle(a);
    a->PrivateData = &g_hw;
    a->MacType = NAL_CIRRA_MAC_TYPE;
    a->TransmitBufferPool.BufferSize = kBufferSize;
    a->MaximumPacketSize = kBufferSize;
    // Tails go nowhere; the transmit head answers the input's byte.
    a->NalInterface.WriteMacRegister32 = [](NAL_ADAPTER_HANDLE, u32, u32) { return NAL_SUCCESS; };
    a->NalInterface.ReadMacRegister32 = [](NAL_ADAPTER_HANDLE, u32 offset, u32* v) {
      *v = offset == CIRR_TDH ? g_head : 0;
      return NAL_SUCCESS;
    };
    _NalCirraInstallTxRxOperations(a->NalInterface);
    return a;
  }();
  return adapter;
}

void Fill(std::vector<u8>& ring, const uint8_t*& data, size_t& size) {
  const size_t n = std::min(size, ring.size());
  std::fill(ring.begin(), ring.end(), 0);
  std::memcpy(ring.data(), data, n);
  data += n;
  size -= n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter();
  NAL_ADAPTER_HANDLE handle = reinterpret_cast<NAL_ADAPTER_HANDLE>(adapter);
  const u8 mode = data[0];
  g_head = data[1];
  data += 2;
  size -= 2;
  Fill(g_rx_ring, data, size);
  Fill(g_tx_ring, data, size);
  adapter->TxResourceMethod =
      (mode & 0x80) ? NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK : NAL_RESOURCE_METHOD_DEFAULT;

  g_hw = {};
  g_hw.back = handle;
  for (u32 i = 0; i < kDescriptors; i++) {
    std::fill(g_rx_buffers[i].begin(), g_rx_buffers[i].end(), 0);
    g_rx_addresses[i] = reinterpret_cast<uintptr_t>(g_rx_buffers[i].data());
    g_tx_addresses[i] = reinterpret_cast<uintptr_t>(g_tx_buffers[i].data());
    g_rx_physical[i] = g_tx_physical[i] = 0x1000 * (i + 1);
  }
  g_hw.rx.mapped = reinterpret_cast<uintptr_t>(g_rx_ring.data());
  g_hw.rx.count = kDescriptors;
  g_hw.rx.buffer = g_rx_addresses;
  g_hw.rx.buffer_physical = g_rx_physical;
  g_hw.rx.buffer_count = kDescriptors;
  g_hw.tx.mapped = reinterpret_cast<uintptr_t>(g_tx_ring.data());
  g_hw.tx.count = kDescriptors;
  g_hw.tx.buffer = g_tx_addresses;
  g_hw.tx.buffer_physical = g_tx_physical;
  g_hw.tx.buffer_count = kDescriptors;

  u32 ready = 0;
  (void)_NalCirraGetReceiveResourceCount(handle, 0, &ready);
  if (ready > kDescriptors) __builtin_trap();
  std::vector<u8> caller(static_cast<size_t>(mode & 0x7F) * 4 + 1);
  for (u32 n = 0; n <= ready; n++) {
    u32 want = static_cast<u32>(caller.size());
    u32 eop = 0;
    u8 descriptor[16];
    const NAL_STATUS status =
        _NalCirraReceiveDataAndDescriptor(handle, 0, caller.data(), &want, &eop, descriptor);
    // A frame taken is at most what both buffers hold.
    if (status == NAL_SUCCESS && (want > caller.size() || want > kBufferSize)) __builtin_trap();
  }
  if (g_hw.rx.next_to_check >= kDescriptors) __builtin_trap();
  u32 free_count = 0;
  (void)_NalCirraGetTransmitResourceCount(handle, 0, &free_count);
  if (free_count > kDescriptors) __builtin_trap();
  u8 frame[kBufferSize + 1] = {};
  (void)_NalCirraTransmitData(handle, 0, frame, sizeof(frame), nullptr);
  (void)_NalCirraTransmitData(handle, 0, frame, 60, nullptr);
  if (g_hw.tx.next_to_use >= kDescriptors) __builtin_trap();
  return 0;
}
