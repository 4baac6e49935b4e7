// The Cirra module's transmit and receive through the one transmit ring and
// the one receive ring that start-up builds, the hardware statistics and
// the packet FIFO window.
#include "cirra_txrx.h"

#include <cstring>

#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kDebugTxRx = 0x20;
constexpr u32 kMinimumFree = 3;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

NAL_CIRRA_DESCRIPTOR* TxSlot(struct cirr_hw* hw, u32 Index) {
  return reinterpret_cast<NAL_CIRRA_DESCRIPTOR*>(hw->tx.mapped) + Index;
}

NAL_CIRRA_DESCRIPTOR* RxSlot(struct cirr_hw* hw, u32 Index) {
  return reinterpret_cast<NAL_CIRRA_DESCRIPTOR*>(hw->rx.mapped) + Index;
}

NAL_CIRRA_DESCRIPTOR Fetch(NAL_CIRRA_DESCRIPTOR* Slot) {
  NAL_CIRRA_DESCRIPTOR d{};
  std::memcpy(&d, _NalFetchDescriptor(Slot, &d, 0, FALSE), sizeof(d));
  return d;
}

void WriteBack(NAL_CIRRA_DESCRIPTOR* Slot, const NAL_CIRRA_DESCRIPTOR& D) {
  _NalWriteBackDescriptor(Slot, &D, 0, FALSE);
}

// The most one packet may hold: one ring buffer, and the 16-bit length
// field of the descriptor.
u32 PacketLimit(NAL_ADAPTER_HANDLE Handle) {
  const u32 buffer = AdapterOf(Handle)->TransmitBufferPool.BufferSize;
  return buffer < NAL_CIRRA_TXD_LENGTH ? buffer : NAL_CIRRA_TXD_LENGTH;
}

bool TxRingReady(struct cirr_hw* hw) {
  return hw->tx.mapped != 0 && hw->tx.count != 0 && hw->tx.buffer != nullptr;
}

// Where each statistic of the statistics block starts in the register list
// and whether it is a 64-bit pair (nine pairs, eight singles, nine pairs,
// sixteen singles).
struct StatisticSlot {
  u32 Register;  // index into cirr_statistics_registers
  bool Pair;
};

constexpr StatisticSlot StatisticAt(u32 Statistic) {
  if (Statistic < 9) return {2 * Statistic, true};
  if (Statistic < 17) return {18 + (Statistic - 9), false};
  if (Statistic < 26) return {26 + 2 * (Statistic - 17), true};
  return {44 + (Statistic - 26), false};
}
static_assert(StatisticAt(13).Register == 22);  // 0x2068
static_assert(StatisticAt(17).Register == 26);  // 0x2100
static_assert(StatisticAt(25).Register == 42);  // 0x2140
static_assert(StatisticAt(41).Register == 59);  // 0x21D8

// Reads statistic s once (both registers of a pair) and adds it to both
// blocks.
void Accumulate(struct cirr_hw* hw, u32 Statistic) {
  const StatisticSlot slot = StatisticAt(Statistic);
  const u32 low = cirr_read_reg(hw, cirr_statistics_registers[slot.Register]);
  hw->register_statistics[slot.Register] += low;
  u64 value = low;
  if (slot.Pair) {
    const u32 high = cirr_read_reg(hw, cirr_statistics_registers[slot.Register + 1]);
    hw->register_statistics[slot.Register + 1] += high;
    value |= u64{high} << 32;
  }
  hw->statistics[Statistic] += value;
}

// The ring record as its ten u32 words (address words hold the low 32 bits
// of a host address).
void CopyRecord(u8* Record, const u32 (&Words)[10]) {
  std::memcpy(Record, Words, NAL_CIRRA_QUEUE_RECORD_SIZE);
}

}  // namespace

// ---- Transmit ----

NAL_STATUS _NalCirraTransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Data, u32 Length, u32* Ignored,
                                                     u8* Descriptor) {
  (void)Queue;
  (void)Ignored;
  if (Descriptor == nullptr) return NAL_INVALID_PARAMETER;
  struct cirr_hw* hw = NalCirraHw(Handle);
  NAL_CIRRA_DESCRIPTOR d;
  std::memcpy(&d, Descriptor, sizeof(d));
  const bool carries_data = ((d.Control >> 20) & 0xF) != 0;
  // A packet larger than one buffer or than the length field would be cut
  // or overflow the buffer: refused before anything is queued.
  if (carries_data && Data != nullptr && Length > PacketLimit(Handle)) {
    return NAL_PACKET_TOO_LARGE;
  }
  if (!TxRingReady(hw)) return NAL_RESOURCE_NOT_AVAILABLE;
  u32 free_count = 0;
  NalGetTransmitResourceCount(Handle, &free_count);
  hw->tx.free_count = free_count;
  if (free_count < kMinimumFree) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 i = hw->tx.next_to_use;
  if (i >= hw->tx.buffer_count || hw->tx.buffer[i] == 0) return NAL_RESOURCE_NOT_AVAILABLE;
  if (carries_data && Data != nullptr) {
    NalUserToKernelMemcpy(reinterpret_cast<void*>(hw->tx.buffer[i]), Data, Length);
    d.Address = hw->tx.buffer_physical[i];
    d.Control |= Length;
    std::memcpy(Descriptor, &d, sizeof(d));
  }
  WriteBack(TxSlot(hw, i), d);
  hw->tx.next_to_use = (i + 1) % hw->tx.count;
  cirr_write_reg(hw, CIRR_TDT, hw->tx.next_to_use);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraTransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                              u8* Descriptor) {
  return _NalCirraTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr,
                                                   Descriptor);
}

namespace {

NAL_CIRRA_DESCRIPTOR DataDescriptor(const u32* Flags) {
  NAL_CIRRA_DESCRIPTOR d{};
  d.Control = NAL_CIRRA_TXD_DATA;
  if (Flags == nullptr || (*Flags & 1)) d.Control |= NAL_CIRRA_TXD_EOP;
  return d;
}

}  // namespace

NAL_STATUS _NalCirraTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u32 Length,
                                 u32* Flags) {
  NAL_CIRRA_DESCRIPTOR d = DataDescriptor(Flags);
  return _NalCirraTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Length, nullptr,
                                                   reinterpret_cast<u8*>(&d));
}

NAL_STATUS _NalCirraTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data,
                                           u32 Length, u32 Polls, u32* Flags) {
  NAL_CIRRA_DESCRIPTOR d = DataDescriptor(Flags);
  const NAL_STATUS status = _NalCirraTransmitDataAndDescriptorOnQueue(
      Handle, Queue, Data, Length, nullptr, reinterpret_cast<u8*>(&d));
  if (status != NAL_SUCCESS) return status;
  struct cirr_hw* hw = NalCirraHw(Handle);
  const u32 used = hw->tx.next_to_use == 0 ? hw->tx.count - 1 : hw->tx.next_to_use - 1;
  for (u32 poll = 0; poll < Polls; ++poll) {
    if (Fetch(TxSlot(hw, used)).Status & NAL_CIRRA_DESC_DONE) return NAL_SUCCESS;
    NalDelayMicroseconds(1);
  }
  return NAL_TRANSMIT_TIMEOUT;
}

NAL_STATUS _NalCirraGetTransmitResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Free) {
  (void)Queue;
  if (Free == nullptr) return NAL_INVALID_PARAMETER;
  struct cirr_hw* hw = NalCirraHw(Handle);
  *Free = 0;
  if (!TxRingReady(hw)) return NAL_SUCCESS;
  const u32 count = hw->tx.count;
  if (AdapterOf(Handle)->TxResourceMethod == NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK) {
    u32 free_count = 0;
    u32 i = hw->tx.next_to_use;
    do {
      const NAL_CIRRA_DESCRIPTOR d = Fetch(TxSlot(hw, i));
      const bool clean = d.Address == 0 && d.Control == 0 && d.Status == 0;
      if (!clean && !(d.Status & NAL_CIRRA_DESC_DONE)) {
        NalDebugPrint(kDebugTxRx, "Desc index %d not clean, TX resources available: %d\n", i,
                      free_count);
        break;
      }
      free_count++;
      i = (i + 1) % count;
    } while (i != hw->tx.next_to_use);
    *Free = free_count;
    return NAL_SUCCESS;
  }
  const u32 head = cirr_read_reg(hw, CIRR_TDH);
  const u32 tail = cirr_read_reg(hw, CIRR_TDT);
  // A head or tail outside the ring counts nothing free.
  if (head >= count || tail >= count) return NAL_SUCCESS;
  *Free = head > tail ? head - tail : count - (tail - head);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u32 DataLength,
                                u32 PacketLength, u32* Count) {
  if (Data == nullptr || Count == nullptr) return NAL_INVALID_PARAMETER;
  if (PacketLength > PacketLimit(Handle)) return NAL_PACKET_TOO_LARGE;
  struct cirr_hw* hw = NalCirraHw(Handle);
  if (!TxRingReady(hw)) return NAL_RESOURCE_NOT_AVAILABLE;
  u32 free_count = 0;
  _NalCirraGetTransmitResourceCount(Handle, Queue, &free_count);
  u32 count = free_count < *Count ? free_count : *Count;
  if (count > hw->tx.count) count = hw->tx.count;
  *Count = count;
  u32 i = cirr_read_reg(hw, CIRR_TDT) % hw->tx.count;
  u32 offset = 0;
  for (u32 n = 0; n < count; ++n) {
    // Start again at the beginning when the next packet would pass the
    // end of the caller's data.
    if (offset >= DataLength || DataLength - offset < PacketLength) offset = 0;
    NalUserToKernelMemcpy(reinterpret_cast<void*>(hw->tx.buffer[i]), Data + offset, PacketLength);
    NAL_CIRRA_DESCRIPTOR d{};
    d.Address = hw->tx.buffer_physical[i];
    d.Control = NAL_CIRRA_TXD_LOADED | PacketLength;
    WriteBack(TxSlot(hw, i), d);
    i = (i + 1) % hw->tx.count;
    offset += PacketLength;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data,
                                    u32 DataLength, u32 PacketLength, u32* Count) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  struct cirr_hw* hw = NalCirraHw(Handle);
  NAL_STATUS status = NAL_SUCCESS;
  if (Data != nullptr) {
    status = NalLoadPackets(Handle, Queue, Data, DataLength, PacketLength, Count);
    NalDebugPrint(kDebugTxRx, "Packet Count from NalLoadPackets = %d\n", *Count);
  } else {
    u32 free_count = 0;
    status = NalGetTransmitResourceCount(Handle, &free_count);
    if (free_count < *Count) *Count = free_count;
  }
  if (status != NAL_SUCCESS || !TxRingReady(hw)) return status;
  u32 count = *Count;
  // A full ring would look empty (tail = head).
  if (count >= hw->tx.count) count = hw->tx.count - 1;
  *Count = count;
  const u32 tail = (cirr_read_reg(hw, CIRR_TDT) + count) % hw->tx.count;
  cirr_write_reg(hw, CIRR_TDT, tail);
  hw->tx.next_to_use = tail;
  return status;
}

// ---- Receive ----

NAL_STATUS _NalCirraReceiveDataAndDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                             u32* Length, u32* EndOfPacket, u8* Descriptor) {
  (void)Queue;
  struct cirr_hw* hw = NalCirraHw(Handle);
  if (hw->rx.mapped == 0 || hw->rx.count == 0 || hw->rx.buffer == nullptr) {
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  const u32 i = hw->rx.next_to_check;
  NAL_CIRRA_DESCRIPTOR* slot = RxSlot(hw, i);
  const NAL_CIRRA_DESCRIPTOR d = Fetch(slot);
  if (EndOfPacket != nullptr) *EndOfPacket = (d.Status & NAL_CIRRA_RXD_EOP) ? 1 : 0;
  NAL_STATUS status = NAL_RESOURCE_NOT_AVAILABLE;
  if (d.Status & NAL_CIRRA_DESC_DONE) {
    if (Buffer != nullptr && Length != nullptr && *Length != 0) {
      u32 received = d.Control & 0xFFFF;
      NalDebugPrint(kDebugTxRx, "Packet length: %d\n", received);
      // The device's 16-bit length may pass the ring buffer: never copy
      // more than the buffer holds.
      const u32 buffer_size = AdapterOf(Handle)->TransmitBufferPool.BufferSize;
      if (received > buffer_size) received = buffer_size;
      if (received < *Length) *Length = received;
      NalKernelToUserMemcpy(Buffer, reinterpret_cast<const void*>(hw->rx.buffer[i]), *Length);
    }
    NalKernelMemset(reinterpret_cast<u8*>(slot) + 8, 0, 8);
    cirr_write_reg(hw, CIRR_RDT, i);
    hw->rx.next_to_check = (i + 1) % hw->rx.count;
    status = NAL_SUCCESS;
  }
  if (Descriptor != nullptr) std::memcpy(Descriptor, &d, sizeof(d));
  return status;
}

NAL_STATUS _NalCirraReceiveData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Length,
                                u32* EndOfPacket) {
  return _NalCirraReceiveDataAndDescriptor(Handle, Queue, Buffer, Length, EndOfPacket, nullptr);
}

NAL_STATUS _NalCirraGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Ready) {
  (void)Queue;
  if (Ready == nullptr) return NAL_INVALID_PARAMETER;
  struct cirr_hw* hw = NalCirraHw(Handle);
  u32 ready = 0;
  if (hw->rx.mapped != 0) {
    u32 i = hw->rx.next_to_check;
    while (ready < hw->rx.count && (Fetch(RxSlot(hw, i)).Status & NAL_CIRRA_DESC_DONE)) {
      ready++;
      i = (i + 1) % hw->rx.count;
    }
  }
  hw->rx.received_count = ready;
  *Ready = ready;
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraGetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  *Count = NalCirraHw(Handle)->tx.count;
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraGetReceiveDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  *Count = NalCirraHw(Handle)->rx.count;
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraGetTransmitQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Record) {
  if (Record == nullptr) return NAL_INVALID_PARAMETER;
  const cirr_tx_ring& r = NalCirraHw(Handle)->tx;
  const u32 words[10] = {static_cast<u32>(r.physical),
                         static_cast<u32>(r.physical >> 32),
                         static_cast<u32>(r.mapped),
                         r.count,
                         r.next_to_clean,
                         r.next_to_use,
                         r.free_count,
                         static_cast<u32>(reinterpret_cast<uintptr_t>(r.buffer_physical)),
                         static_cast<u32>(reinterpret_cast<uintptr_t>(r.buffer)),
                         r.buffer_count};
  CopyRecord(Record, words);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraGetReceiveQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Record) {
  if (Record == nullptr) return NAL_INVALID_PARAMETER;
  const cirr_rx_ring& r = NalCirraHw(Handle)->rx;
  const u32 words[10] = {static_cast<u32>(r.physical),
                         static_cast<u32>(r.physical >> 32),
                         static_cast<u32>(r.mapped),
                         r.count,
                         r.next_to_check,
                         r.received_count,
                         static_cast<u32>(reinterpret_cast<uintptr_t>(r.buffer_physical)),
                         static_cast<u32>(reinterpret_cast<uintptr_t>(r.buffer)),
                         r.buffer_count,
                         0};
  CopyRecord(Record, words);
  return NAL_SUCCESS;
}

// ---- Statistics ----

NAL_STATUS _NalCirraUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmitted,
                                         BOOLEAN Received) {
  struct cirr_hw* hw = NalCirraHw(Handle);
  if (Transmitted) Accumulate(hw, NAL_CIRRA_STAT_TX_PACKETS);
  if (Received) Accumulate(hw, NAL_CIRRA_STAT_RX_PACKETS);
  return NAL_SUCCESS;
}

u32 _NalCirraGetHwStatFailures(NAL_ADAPTER_HANDLE Handle) {
  struct cirr_hw* hw = NalCirraHw(Handle);
  Accumulate(hw, NAL_CIRRA_STAT_FAILURES);
  return static_cast<u32>(hw->statistics[NAL_CIRRA_STAT_FAILURES]);
}

NAL_STATUS _NalCirraGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size) {
  struct cirr_hw* hw = NalCirraHw(Handle);
  _NalCirraUpdatePacketCounters(Handle, TRUE, TRUE);
  _NalCirraGetHwStatFailures(Handle);
  for (u32 s = 0; s < CIRR_STATISTICS; ++s) {
    if (s == NAL_CIRRA_STAT_RX_PACKETS || s == NAL_CIRRA_STAT_TX_PACKETS ||
        s == NAL_CIRRA_STAT_FAILURES) {
      continue;
    }
    Accumulate(hw, s);
  }
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  if (Size == NAL_CIRRA_STATISTICS_BLOCK_SIZE) {
    std::memcpy(Buffer, hw->statistics, Size);
    return NAL_SUCCESS;
  }
  if (Size == NAL_CIRRA_REGISTER_STATISTICS_SIZE) {
    std::memcpy(Buffer, hw->register_statistics, Size);
    return NAL_SUCCESS;
  }
  return NAL_NOT_ENOUGH_SPACE;
}

NAL_STATUS _NalCirraClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle) {
  struct cirr_hw* hw = NalCirraHw(Handle);
  cirr_clear_hw_cntrs(hw);
  std::memset(hw->register_statistics, 0, sizeof(hw->register_statistics));
  std::memset(hw->statistics, 0, sizeof(hw->statistics));
  return NAL_SUCCESS;
}

// ---- Packet FIFO ----

u32 _NalCirraGetFifoSize(NAL_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return NAL_CIRRA_FIFO_SIZE;
}

NAL_STATUS _NalCirraReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  if (!_NalIsHandleValid(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Index >= NAL_CIRRA_FIFO_SIZE / 4) return NAL_INVALID_PARAMETER;
  struct cirr_hw* hw = NalCirraHw(Handle);
  u32 offset = Index * 4;
  u32 page = NAL_CIRRA_FIFO_PAGE0;
  u32 window = NAL_CIRRA_FIFO_WINDOW0;
  if (offset >= NAL_CIRRA_FIFO_PART1) {
    offset -= NAL_CIRRA_FIFO_PART1;
    page = NAL_CIRRA_FIFO_PAGE1;
    window = NAL_CIRRA_FIFO_WINDOW1;
  }
  cirr_write_reg(hw, page, offset & ~0xFFFu);
  *Value = cirr_read_reg(hw, window + (offset & 0xFFF));
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraGetFifoRange(NAL_ADAPTER_HANDLE Handle, u32 Part, u32* First, u32* End) {
  (void)Handle;
  if (First == nullptr || End == nullptr) return NAL_INVALID_PARAMETER;
  if (Part == 0) {
    *First = 0;
    *End = NAL_CIRRA_FIFO_PART1 / 4;
  } else {
    *First = NAL_CIRRA_FIFO_PART1 / 4;
    *End = NAL_CIRRA_FIFO_SIZE / 4;
  }
  return NAL_SUCCESS;
}

void _NalCirraInstallTxRxOperations(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.TransmitDataOnQueue = _NalCirraTransmitData;
  Ops.TransmitDataOnQueueAndConfirm = _NalCirraTransmitDataAndConfirm;
  Ops.TransmitDescriptorOnQueue = _NalCirraTransmitDescriptorOnQueue;
  Ops.TransmitDataAndDescriptorOnQueue = _NalCirraTransmitDataAndDescriptorOnQueue;
  Ops.ReceiveDataOnQueue = _NalCirraReceiveData;
  Ops.ReceiveDataAndDescriptorOnQueue = _NalCirraReceiveDataAndDescriptor;
  Ops.GetTransmitResourceCountOnQueue = _NalCirraGetTransmitResourceCount;
  Ops.GetReceiveResourceCountOnQueue = _NalCirraGetReceiveResourceCount;
  Ops.LoadPackets = _NalCirraLoadPackets;
  Ops.TransmitPackets = _NalCirraTransmitPackets;
  Ops.GetTransmitDescriptorRingSize = _NalCirraGetTransmitDescriptorRingSize;
  Ops.GetReceiveDescriptorRingSize = _NalCirraGetReceiveDescriptorRingSize;
  Ops.GetTransmitQueueInfo = _NalCirraGetTransmitQueueStructure;
  Ops.GetReceiveQueueInfo = _NalCirraGetReceiveQueueStructure;
  Ops.UpdatePacketCounters = _NalCirraUpdatePacketCounters;
  Ops.GetHwStatFailures = _NalCirraGetHwStatFailures;
  Ops.GetAdapterStatistics = _NalCirraGetAdapterStatistics;
  Ops.ClearAdapterStatistics = _NalCirraClearAdapterStatistics;
  Ops.GetFifoSize = _NalCirraGetFifoSize;
  Ops.ReadFifo32 = _NalCirraReadFifo32;
  Ops.GetFifoRegion = _NalCirraGetFifoRange;

  Ops.ResetLink = NalCirraResetLink;
  Ops.GetLinkState = NalCirraGetLinkState;
  Ops.GetLinkSettings = NalCirraGetLinkSettings;
  Ops.GetLinkCapabilities = _NalCirraGetLinkCapabilities;
  Ops.HasLinkStatusChanged = _NalCirraHasLinkStatusChanged;
  Ops.GetFlowControlPauseTime = _NalCirraGetFlowControlPauseTime;
  Ops.SetFlowControlPauseTime = _NalCirraSetFlowControlPauseTime;
}
