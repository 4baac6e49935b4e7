// Feeds arbitrary hardware state to the rings: the descriptors the hardware
// wrote back into a receive and a transmit ring, the head and tail register
// values and the head write-back word. Every count must stay within the
// ring and every receive copy within the caller's room and the slot's
// buffer, whatever length a write-back claims.
//
// Input: byte 0 the MAC type (low 3 bits, DovraA to DovraF), byte 1 the
// receive descriptor type (bit 0), bytes 2-5 the head and 6-9 the tail
// register value, 10-13 the caller's room, 14-17 the head write-back word,
// then the receive ring's 8 descriptors and the transmit ring's 8 (the rest
// reads 0).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dovra_fuzz_adapter.h"
#include "dovra_txrx.h"
#include "nalcodes.h"

namespace {

constexpr u32 kSlots = 8;
u32 g_head = 0, g_tail = 0;

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  *value = (offset & 0xFF) == NAL_DOVRA_RDH ? g_head : (offset & 0xFF) == NAL_DOVRA_RDT ? g_tail : 0;
  return NAL_SUCCESS;
}
NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32, u32) {
  return NAL_SUCCESS;
}

struct Bed {
  NAL_ADAPTER_STRUCTURE* adapter = nullptr;
  NAL_DOVRA_PRIVATE_DATA data{};
  DOVRA_RX_QUEUE rx{};
  DOVRA_TX_QUEUE tx{};
  alignas(16) u8 rx_ring[kSlots * 16] = {};
  alignas(16) u8 tx_ring[kSlots * 16] = {};
  u32 head_write_back = 0;
  u32 buffer_index[kSlots] = {};
  std::vector<std::vector<u8>> buffers;
  u64 physical[kSlots] = {};
  void* virtuals[kSlots] = {};

  Bed() {
    adapter = DovraFuzzAdapter(ReadRegister, WriteRegister);
    adapter->PrivateData = &data;
    data.RxQueueCount = 1;
    data.TxQueueCount = 1;
    data.RxQueues = &rx;
    data.TxQueues = &tx;
    for (u32 i = 0; i < kSlots; i++) {
      buffers.emplace_back(_NalDovraBufferSize());
      virtuals[i] = buffers.back().data();
      physical[i] = 0x1000 * (i + 1);
    }
  }
  void Reset(u32 rx_type) {
    rx = {};
    rx.RingVirtualAddress = rx_ring;
    rx.DescriptorCount = kSlots;
    rx.BufferPhysicalAddresses = physical;
    rx.BufferVirtualAddresses = virtuals;
    rx.BufferCount = kSlots;
    rx.HeadOffset = NAL_DOVRA_RDH;
    rx.TailOffset = NAL_DOVRA_RDT;
    rx.DescriptorType = rx_type;
    tx = {};
    tx.RingVirtualAddress = tx_ring;
    tx.DescriptorCount = kSlots;
    tx.HeadOffset = NAL_DOVRA_RDH;
    tx.TailOffset = NAL_DOVRA_RDT;
    tx.HeadWriteBackVirtualAddress = &head_write_back;
    for (u32& b : buffer_index) b = NAL_DOVRA_BUFFER_NONE;
    tx.BufferIndexTable = buffer_index;
  }
};

u32 Word(const uint8_t* data, size_t size, size_t at) {
  u32 v = 0;
  for (size_t i = 0; i < 4; i++) v |= static_cast<u32>(at + i < size ? data[at + i] : 0) << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bed bed;
  static constexpr NAL_MAC_TYPE kMacs[8] = {NAL_DOVRAA, NAL_DOVRAB, NAL_DOVRAC, NAL_DOVRAD,
                                            NAL_DOVRAE, NAL_DOVRAF, NAL_DOVRAB, NAL_DOVRAD};
  NAL_ADAPTER_HANDLE handle = bed.adapter;
  bed.adapter->MacType = kMacs[size > 0 ? data[0] & 7 : 0];
  bed.Reset(size > 1 ? data[1] & 1 : 0);
  g_head = Word(data, size, 2);
  g_tail = Word(data, size, 6);
  const u32 room = Word(data, size, 10) % (2 * _NalDovraBufferSize() + 1);
  bed.head_write_back = Word(data, size, 14);
  for (size_t i = 0; i < sizeof(bed.rx_ring); i++) bed.rx_ring[i] = 18 + i < size ? data[18 + i] : 0;
  for (size_t i = 0; i < sizeof(bed.tx_ring); i++) {
    const size_t at = 18 + sizeof(bed.rx_ring) + i;
    bed.tx_ring[i] = at < size ? data[at] : 0;
  }

  for (u32 method : {1u, 2u}) {
    bed.adapter->RxResourceMethod = method;
    u32 n = 0;
    if (_NalDovraGetReceiveResourceCount(handle, 0, &n) == NAL_SUCCESS && n > kSlots) __builtin_trap();
  }
  std::vector<u8> out(room);
  for (u32 i = 0; i <= kSlots; i++) {
    u32 got = room;
    u32 flags = 0;
    u8 descriptor[16];
    if (_NalDovraReceiveDataAndDescriptor(handle, 0, out.data(), &got, &flags, descriptor) !=
        NAL_SUCCESS) {
      break;
    }
    if (got > room) __builtin_trap();
  }
  for (u32 method : {0u, 2u, 4u}) {
    bed.adapter->TxResourceMethod = method;
    u32 n = 0;
    const NAL_STATUS status = _NalDovraGetTransmitDescriptorCountOnQueue(handle, 0, &n);
    if (n >= kSlots || (status != NAL_SUCCESS && n != 0)) __builtin_trap();
  }
  return 0;
}
