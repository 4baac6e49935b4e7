// Dovra receive side before traffic tests: receive-address entries, VLAN
// filtering, the receive pools (Quepart), promiscuous and store-bad-packet
// modes, and the queue-control flags of multiple packet buffers.
#include "dovra_i_filters.h"
#include "nalapi.h"
#include "nalcodes.h"

using namespace dovra_rx;

namespace {

constexpr u32 kFilterControl = 0x5080;
constexpr u32 kStoreBadPackets = 0x2;
constexpr u32 kPromiscuousBits = 0x700;  // bits 8-10
constexpr u32 kVlanControl = 0x5088;
constexpr u32 kVlanEtherType = 0x8100;
constexpr u32 kVlanBit29 = 0x20000000;
constexpr u32 kVlanFilterOn = 0x40000000;
constexpr u32 kVlanDovraA = 0x80000000;
constexpr u32 kVlanTable = 0xA000;
constexpr u32 kVlanTableWords = 128;
constexpr u32 kRxQueueControl = 0x1028;      // + 0x40q, q below 64
constexpr u32 kRxQueueControlHigh = 0xD028;  // + 0x40(q - 64)
constexpr u32 kRxQueueStripTag = 0x40000000;

constexpr u32 kRxAddressLow = 0x5400;  // + 8n, n up to 15
constexpr u32 kRxAddressHigh = 0xA200;  // + 8n above
constexpr u32 kRxAddressValid = 0x80000000;
constexpr u32 kRxAddressPoolShift = 18;
constexpr u32 kRxAddressPoolField = 0xFu << kRxAddressPoolShift;  // DovraA
constexpr u32 kPoolSelect = 0xA600;                                // + 8n, two words

constexpr u32 kMrqc = 0x5818;
constexpr u32 kMrqcPools = 0x8;
constexpr u32 kMrqcPoolsRss4 = 0xA;
constexpr u32 kMrqcPoolsRss2 = 0xB;
constexpr u32 kPoolControlDovraA = 0x581C;
constexpr u32 kRxDmaControl = 0x2F00;
constexpr u32 kRxDmaPoolsDovraA = 0x20;
constexpr u32 kVirtualisationControl = 0x51B0;
constexpr u32 kPoolRxEnable = 0x51E0;  // pools 0-31; +4 pools 32-63
constexpr u32 kPoolQueueCount = 0x5480;      // + 4i, i up to 15
constexpr u32 kPoolQueueCountHigh = 0xEA00;  // + 4i above

constexpr u32 kQueueControlDovraA = 0x7F40;
constexpr u32 kQueueControl = 0x4900;
constexpr u32 kTxQueueControl = 0xCD00;
constexpr u32 kTxQueueControlBit = 0x20;


u32 EntryLow(u32 Entry) {
  return (Entry <= 15 ? kRxAddressLow : kRxAddressHigh) + 8 * Entry;
}

u32 RxQueueControl(u32 Queue) {
  return Queue < 64 ? kRxQueueControl + 0x40 * Queue : kRxQueueControlHigh + 0x40 * (Queue - 64);
}

// The RSS settings the pools combine with: on, and queues per pool.
bool RssOn(NAL_ADAPTER_HANDLE Handle, u32* QueuesPerPool) {
  const NAL_RSS_QUEUE_SETTINGS& settings = _NalHandleToStructurePtr(Handle)->RssQueueSettings;
  *QueuesPerPool = settings.QueuesPerPool;
  return (settings.PoolMode & 0xFF) == 1;
}

}  // namespace

// ---- Receive addresses ----

NAL_STATUS _NalDovraSetReceiveAddress(NAL_ADAPTER_HANDLE Handle, u8* Address, u32 Entry) {
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  return static_cast<NAL_STATUS>(dovra_set_rar(_NalDovraGetHw(Handle), Entry, Address, 0, 1));
}

NAL_STATUS _NalDovraGetReceiveAddress(NAL_ADAPTER_HANDLE Handle, u32 Entry, u8* Address,
                                      u64* Pools, BOOLEAN* Valid) {
  if (Address == nullptr || Entry >= NalGetReceiveAddressCount(Handle)) {
    return NAL_INVALID_PARAMETER;
  }
  const u32 low = Read(Handle, EntryLow(Entry));
  const u32 high = Read(Handle, EntryLow(Entry) + 4);
  for (u32 i = 0; i < 4; i++) Address[i] = static_cast<u8>(low >> (8 * i));
  Address[4] = static_cast<u8>(high);
  Address[5] = static_cast<u8>(high >> 8);
  if (Valid != nullptr) *Valid = (high & kRxAddressValid) != 0;
  if (Pools != nullptr) {
    if (MacType(Handle) == NAL_DOVRAA) {
      *Pools = (high & kRxAddressPoolField) >> kRxAddressPoolShift;
    } else {
      *Pools = static_cast<u64>(Read(Handle, kPoolSelect + 8 * Entry + 4)) << 32 |
               Read(Handle, kPoolSelect + 8 * Entry);
    }
  }
  return NAL_SUCCESS;
}

// ---- VLAN filtering ----

NAL_STATUS _NalDovraEnableVlanFiltering(NAL_ADAPTER_HANDLE Handle, BOOLEAN On) {
  const NAL_MAC_TYPE mac = MacType(Handle);
  u32 control = Read(Handle, kVlanControl);
  if (On) {
    control = (control & ~(kVlanBit29 | 0xFFFFu)) | kVlanFilterOn | kVlanEtherType;
    if (mac == NAL_DOVRAA) control |= kVlanDovraA;
  } else {
    control &= ~(kVlanBit29 | kVlanFilterOn);
    if (mac == NAL_DOVRAA) control &= ~kVlanDovraA;
  }
  Write(Handle, kVlanControl, control);
  if (mac >= NAL_DOVRAB) {
    const u32 queues = NalGetRxQueueCount(Handle);
    for (u32 q = 0; q < queues; q++) {
      Update(Handle, RxQueueControl(q), On ? kRxQueueStripTag : 0, On ? 0 : kRxQueueStripTag);
    }
  }
  if (On) {
    for (u32 i = 0; i < kVlanTableWords; i++) Write(Handle, kVlanTable + 4 * i, 0xFFFFFFFF);
    Write(Handle, kVlanTable + 4, 0);
    Write(Handle, kVlanTable + 4 * (kVlanTableWords - 1), 0xAAAAAAAA);
  } else {
    dovra_clear_vfta(_NalDovraGetHw(Handle));
  }
  return NAL_SUCCESS;
}

BOOLEAN _NalDovraIsVlanIdEnabled(NAL_ADAPTER_HANDLE Handle, u32 VlanId) {
  const u32 word = Read(Handle, kVlanTable + 4 * ((VlanId >> 5) & 127));
  return (word >> (VlanId & 31) & 1) != 0;
}

// ---- Pools ----

NAL_STATUS _NalDovraGetQuepartCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Pools,
                                           u32* QueuesPerPool, BOOLEAN* ByDivision) {
  const NAL_MAC_TYPE mac = MacType(Handle);
  u32 pools = 1, queues = 1;
  BOOLEAN by_division = TRUE;
  if (mac == NAL_DOVRAA) {
    pools = 16;
    queues = 8;
    by_division = FALSE;
  } else if (mac >= NAL_DOVRAB && mac <= NAL_DOVRAF) {
    pools = 64;
    queues = 2;
  }
  if (Pools != nullptr) *Pools = pools;
  if (QueuesPerPool != nullptr) *QueuesPerPool = queues;
  if (ByDivision != nullptr) *ByDivision = by_division;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetQuepartMode(NAL_ADAPTER_HANDLE Handle, BOOLEAN On) {
  const bool dovra_a = MacType(Handle) == NAL_DOVRAA;
  u32 rss_queues = 0;
  const bool rss = RssOn(Handle, &rss_queues);
  if (!On) {
    if (dovra_a) {
      Update(Handle, kPoolControlDovraA, 0, 0x1);
      Update(Handle, kRxDmaControl, 0, kRxDmaPoolsDovraA);
    } else {
      Update(Handle, kMrqc, 0, kMrqcPools);
      Write(Handle, kVirtualisationControl, 0);
      Write(Handle, kPoolRxEnable, 0);
      Write(Handle, kPoolRxEnable + 4, 0);
    }
    return NAL_SUCCESS;
  }
  if (dovra_a) {
    Update(Handle, kPoolControlDovraA, 0x1, 0x2);
    Update(Handle, kRxDmaControl, kRxDmaPoolsDovraA, 0);
  } else {
    if (!rss) {
      Update(Handle, kMrqc, kMrqcPools, 0);
    } else if (rss_queues == 4) {
      Update(Handle, kMrqc, kMrqcPoolsRss4, 0);
    } else if (rss_queues == 2) {
      Update(Handle, kMrqc, kMrqcPoolsRss2, 0);
    }
    Write(Handle, kVirtualisationControl, 1);
    Write(Handle, kPoolRxEnable, 0xFFFFFFFF);
    Write(Handle, kPoolRxEnable + 4, 0xFFFFFFFF);
  }

  u32 pools = 1;
  _NalDovraGetQuepartCapabilities(Handle, &pools, nullptr, nullptr);
  const u32 entries = NalGetReceiveAddressCount(Handle);
  for (u32 e = 0; e < entries; e++) {
    const u32 pool = e % pools;
    if (dovra_a) {
      // The entry's pool field is replaced, not added to.
      Update(Handle, EntryLow(e) + 4, pool << kRxAddressPoolShift, kRxAddressPoolField);
    } else {
      Write(Handle, kPoolSelect + 8 * e, pool < 32 ? 1u << pool : 0);
      Write(Handle, kPoolSelect + 8 * e + 4, pool < 32 ? 0 : 1u << (pool - 32));
    }
  }
  if (!dovra_a && rss && rss_queues != 0) {
    for (u32 i = 0; i < pools; i++) {
      Write(Handle, i <= 15 ? kPoolQueueCount + 4 * i : kPoolQueueCountHigh + 4 * i,
            rss_queues << 29);
    }
  }
  return NAL_SUCCESS;
}

// ---- Promiscuous modes and bad packets ----

NAL_STATUS _NalDovraSetPromiscuousMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  u32 control = Read(Handle, kFilterControl) & ~kPromiscuousBits;
  if (Mode & 0x4) control |= 0x400;
  if (Mode & 0x2) control |= 0x100;
  if (Mode & 0x1) control |= 0x200;
  Write(Handle, kFilterControl, control);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetStoreBadPacket(NAL_ADAPTER_HANDLE Handle, BOOLEAN On) {
  Update(Handle, kFilterControl, On ? kStoreBadPackets : 0, On ? 0 : kStoreBadPackets);
  return NAL_SUCCESS;
}

// ---- Queue-control flags ----

namespace {

NAL_STATUS ClearQueueControlFlags(NAL_ADAPTER_HANDLE Handle, u32 Register) {
  if (Read(Handle, Register) & 0x1) Update(Handle, Register, 0, 0x1);
  if (_NalDovraGetPrivateData(Handle)->TxPacketBufferMode == 1 &&
      (Read(Handle, kTxQueueControl) & kTxQueueControlBit)) {
    Update(Handle, kTxQueueControl, 0, kTxQueueControlBit);
  }
  return NAL_SUCCESS;
}

}  // namespace

NAL_STATUS _NalDovraDovraAClearQueueControlFlags(NAL_ADAPTER_HANDLE Handle) {
  return ClearQueueControlFlags(Handle, kQueueControlDovraA);
}

NAL_STATUS _NalDovraClearQueueControlFlags(NAL_ADAPTER_HANDLE Handle) {
  return ClearQueueControlFlags(Handle, kQueueControl);
}
