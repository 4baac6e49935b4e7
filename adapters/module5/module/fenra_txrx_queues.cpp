// Fenra transmit and receive queues: the queue records, the enable and
// disable handshake of the queue-enable registers, the queue set-up with
// its LAN HMC contexts, and the small queue operations.
#include <cstring>

#include "fenra_txrx.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kErrorMask = 0x18;
constexpr NAL_DEBUG_MASK kTypeMask = 0x800;
constexpr u32 kHandshakePolls = 21;
constexpr u32 kHandshakeDelayMs = 5;
constexpr u32 kPreDisableDelayMs = 20;
constexpr u32 kDisableSettleMs = 50;
constexpr u32 kPreDisableIndexMask = 0x7FF;
constexpr u32 kPreDisableSet = 1u << 30;
constexpr u32 kPreDisableClear = 1u << 31;
constexpr u32 kTxQueueTypePf = 2;
constexpr u32 kOffloadTimesync = 0x10000;

NAL_FENRA_ADAPTER_INTERFACE* RecordOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalFenraGetAdapterInterface(Handle);
}

u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, Offset, &value);
  return value;
}

void Write(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  (void)NalWriteMacRegister32(Handle, Offset, Value);
}

u32 EnableRegister(u32 Queue, bool Transmit) {
  return (Transmit ? NAL_FENRA_TX_ENABLE : NAL_FENRA_RX_ENABLE) + 4 * Queue;
}

// The pre-disable register of absolute queue Absolute: its index field and
// the set or clear bit.
void PreDisable(NAL_ADAPTER_HANDLE Handle, u32 Absolute, u32 Bit) {
  const u32 offset = NAL_FENRA_TX_PREDISABLE + 4 * (Absolute / 128);
  u32 value = Read(Handle, offset);
  value = (value & ~kPreDisableIndexMask) | (Absolute % 128);
  Write(Handle, offset, value | Bit);
}

// Polls the status bit until it reads Wanted.
bool PollStatus(NAL_ADAPTER_HANDLE Handle, u32 Offset, bool Wanted) {
  for (u32 i = 0; i < kHandshakePolls; i++) {
    NalDelayMilliseconds(kHandshakeDelayMs);
    if (((Read(Handle, Offset) & NAL_FENRA_QUEUE_STATUS) != 0) == Wanted) return true;
  }
  return false;
}

bool QueueInRange(const NAL_FENRA_ADAPTER_INTERFACE* Record, u32 Queue, bool Transmit) {
  if (Record == nullptr) return false;
  return Transmit ? Record->TxQueues != nullptr && Queue < Record->TxQueueCount
                  : Record->RxQueues != nullptr && Queue < Record->RxQueueCount;
}

}  // namespace

// ---- Pure helpers ----

u32 _NalFenraBufferSize() {
  const u32 largest = NalGetMaximumContiguousAllocationSize();
  return largest < NAL_FENRA_BUFFER_LIMIT ? largest : NAL_FENRA_BUFFER_LIMIT;
}

u32 _NalFenraTxRingCount(u32 Requested) {
  const u32 count = Requested == 0 || Requested == 0xFFFFFFFF ? 64 : Requested;
  return count > 0xFFFFFFE0 ? 0 : (count + 31) & ~31u;
}

u32 _NalFenraRxRingCount(u32 Requested) {
  const u32 count = Requested == 0 || Requested == 0xFFFFFFFF ? 64 : Requested;
  if (count <= 32) return count;
  return count > 0xFFFFFFE0 ? 0 : (count + 31) & ~31u;
}

void _NalFenraBuildTxContext(struct fenra_hmc_obj_txq* Context, u64 RingPhysical,
                             u32 DescriptorCount, bool Timesync, bool HeadWriteBack,
                             u64 HeadWriteBackPhysical, u16 ReadyList) {
  *Context = {};
  Context->head = 0;
  Context->new_context = 1;
  Context->base = RingPhysical / 128;
  Context->timesync_ena = Timesync ? 1 : 0;
  Context->head_wb_ena = HeadWriteBack ? 1 : 0;
  Context->qlen = static_cast<u16>(DescriptorCount);
  Context->head_wb_addr = HeadWriteBack ? HeadWriteBackPhysical : 0;
  Context->rdylist = ReadyList;
  Context->bit28 = 1;
  Context->bit29 = 1;
}

void _NalFenraBuildRxContext(struct fenra_hmc_obj_rxq* Context, u64 RingPhysical,
                             u32 Descriptors, u32 BufferSize, bool Descriptor32) {
  *Context = {};
  Context->base = RingPhysical / 128;
  Context->qlen = static_cast<u16>(Descriptors);
  Context->dbuff = static_cast<u16>(BufferSize / 128);
  Context->dsize = Descriptor32 ? 1 : 0;
  Context->crcstrip = 1;
  // Five buffers' worth, of which the 14-bit field keeps the low bits.
  Context->rxmax = (5 * BufferSize) & 0x3FFF;
}

// ---- Records ----

u32 _NalFenraTxQueueRecordSize() {
  return sizeof(FENRA_TX_QUEUE);
}

u32 _NalFenraRxQueueRecordSize() {
  return sizeof(FENRA_RX_QUEUE);
}

FENRA_TX_QUEUE* _NalFenraTxQueueRecord(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  if (!QueueInRange(record, Queue, true)) return nullptr;
  return reinterpret_cast<FENRA_TX_QUEUE*>(record->TxQueues) + Queue;
}

FENRA_RX_QUEUE* _NalFenraRxQueueRecord(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  if (!QueueInRange(record, Queue, false)) return nullptr;
  return reinterpret_cast<FENRA_RX_QUEUE*>(record->RxQueues) + Queue;
}

// ---- Enable and disable handshake ----

NAL_STATUS _NalFenraEnableQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit) {
  NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const bool tx = Transmit != 0;
  const u32 absolute = Queue + record->FirstQueue;
  const u32 offset = EnableRegister(Queue, tx);
  if ((Read(Handle, offset) & NAL_FENRA_QUEUE_STATUS) && !record->Hw.emulation_platform) {
    return NAL_SUCCESS;
  }
  if (tx) PreDisable(Handle, absolute, kPreDisableClear);
  Write(Handle, offset, Read(Handle, offset) | NAL_FENRA_QUEUE_REQUEST);
  if (!PollStatus(Handle, offset, true)) {
    NalDebugPrint(kErrorMask,
                  "Error in the _NalFenraEnableQueue: Could not enable the %s queue no %d, "
                  "(global queue index %d), although tried for 100 milliseconds\n",
                  tx ? "Tx" : "Rx", Queue, absolute);
    return NAL_QUEUE_ENABLE_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraDisableQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit) {
  NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const bool tx = Transmit != 0;
  const u32 absolute = Queue + record->FirstQueue;
  const u32 offset = EnableRegister(Queue, tx);
  if (!(Read(Handle, offset) & NAL_FENRA_QUEUE_STATUS)) return NAL_SUCCESS;
  if (tx) {
    PreDisable(Handle, absolute, kPreDisableSet);
    NalDelayMilliseconds(kPreDisableDelayMs);
  }
  Write(Handle, offset, Read(Handle, offset) & ~NAL_FENRA_QUEUE_REQUEST);
  NAL_STATUS result = NAL_SUCCESS;
  if (!PollStatus(Handle, offset, false)) {
    NalDebugPrint(kErrorMask,
                  "Error in the _NalFenraDisableQueue: Could not disable the %s queue no %d, "
                  "(global queue index %d), although tried for 100 milliseconds\n",
                  tx ? "Tx" : "Rx", Queue, absolute);
    result = NAL_QUEUE_DISABLE_FAILED;
  }
  NalDelayMilliseconds(kDisableSettleMs);
  return result;
}

BOOLEAN _NalFenraIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit) {
  if (RecordOf(Handle) == nullptr) return FALSE;
  return (Read(Handle, EnableRegister(Queue, Transmit != 0)) & NAL_FENRA_QUEUE_STATUS) ? TRUE
                                                                                       : FALSE;
}

NAL_STATUS _NalFenraDisableRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  return _NalFenraDisableQueue(Handle, Queue, 0);
}

// ---- Queue set-up ----

NAL_STATUS _NalFenraConfigureTxQueue(NAL_ADAPTER_HANDLE Handle, FENRA_TX_QUEUE* Tx, u32 Queue) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  if (adapter == nullptr || record == nullptr || Tx == nullptr) return NAL_INVALID_PARAMETER;
  if (Tx->RingVirtualAddress == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  struct fenra_hw* hw = &record->Hw;

  NalKernelMemset(Tx->RingVirtualAddress, 0, Tx->DescriptorCount * NAL_FENRA_DESCRIPTOR_SIZE);
  Write(Handle, NAL_FENRA_TX_CONTROL + 4 * Queue, kTxQueueTypePf | (u32{hw->pf_id} << 2));
  Tx->NextToUse = 0;
  Tx->FreeDescriptors = Tx->DescriptorCount;
  Tx->SetupWord1 = 0;
  Tx->SetupWord2 = 0;
  if (Tx->BufferIndexTable != nullptr) {
    for (u32 i = 0; i < Tx->DescriptorCount; i++) Tx->BufferIndexTable[i] = NAL_TRANSMIT_BUFFER_NONE;
  }
  Write(Handle, NAL_FENRA_TX_TAIL + 4 * Queue, 0);
  Write(Handle, NAL_FENRA_TX_HEAD + 4 * Queue, 0);

  const bool head_write_back = adapter->TxResourceMethod == NAL_RESOURCE_METHOD_HEAD_WRITEBACK;
  if (head_write_back) NalDebugPrint(0x8, "Turning on head write-back feature.\n");
  if (head_write_back && Tx->HeadWriteBackVirtualAddress != nullptr) {
    *Tx->HeadWriteBackVirtualAddress = 0;
  }

  NAL_STATUS result = NAL_SUCCESS;
  struct fenra_hmc_obj_txq context;
  _NalFenraBuildTxContext(&context, Tx->RingPhysicalAddress, Tx->DescriptorCount,
                          (adapter->OffloadMode.Current & kOffloadTimesync) != 0, head_write_back,
                          Tx->HeadWriteBackPhysicalAddress, record->MainVsi.info.qs_handle);
  const u16 q = static_cast<u16>(Queue);
  if (fenra_clear_lan_tx_queue_context(hw, q) != FENRA_SUCCESS) result = NAL_CONFIGURATION_FAILED;
  if (fenra_set_lan_tx_queue_context(hw, q, &context) != FENRA_SUCCESS) {
    result = NAL_CONFIGURATION_FAILED;
  }
  (void)_NalFenraEnableQueue(Handle, Queue, 1);
  return result;
}

NAL_STATUS _NalFenraConfigureRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  FENRA_RX_QUEUE* rx = _NalFenraRxQueueRecord(Handle, Queue);
  if (rx == nullptr) return NAL_INVALID_PARAMETER;
  if (rx->RingVirtualAddress == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  struct fenra_hw* hw = &record->Hw;

  rx->ReadyDescriptors = 0;
  const bool d32 = rx->DescriptorType == 1;
  const u32 k = d32 ? 2 : 1;
  const u32 size = NAL_FENRA_DESCRIPTOR_SIZE * k;
  const u32 n = rx->SlotCount / k;
  u8* ring = static_cast<u8*>(rx->RingVirtualAddress);
  u8* copy = static_cast<u8*>(rx->RingCopy);
  for (u32 i = 0; i < n; i++) {
    FenraRxDescriptor32 d = {};
    d.Qw[0] = i * k < rx->BufferCount ? rx->BufferPhysicalAddresses[i * k] : 0;
    _NalWriteBackDescriptor(ring + i * size, &d, d32 ? 4 : 0, TRUE);
    if (copy != nullptr) std::memset(copy + i * size, 0, size);
  }

  NAL_STATUS result = NAL_SUCCESS;
  struct fenra_hmc_obj_rxq context;
  _NalFenraBuildRxContext(&context, rx->RingPhysicalAddress, n, _NalFenraBufferSize(), d32);
  const u16 q = static_cast<u16>(Queue);
  if (fenra_clear_lan_rx_queue_context(hw, q) != FENRA_SUCCESS ||
      fenra_set_lan_rx_queue_context(hw, q, &context) != FENRA_SUCCESS) {
    result = NAL_CONFIGURATION_FAILED;
  }
  rx->Tail = n - 1;
  Write(Handle, NAL_FENRA_RX_TAIL + 4 * Queue, 0);
  Write(Handle, NAL_FENRA_RX_TAIL + 4 * Queue, rx->Tail);
  const NAL_STATUS enabled = _NalFenraEnableQueue(Handle, Queue, 0);
  rx->NextToClean = 0;
  return result != NAL_SUCCESS ? result : enabled;
}

NAL_STATUS _NalFenraConfigureAllTxQueues(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  for (u32 q = 0; q < record->TxQueueCount; q++) {
    FENRA_TX_QUEUE* tx = _NalFenraTxQueueRecord(Handle, q);
    if (tx != nullptr && tx->RingVirtualAddress != nullptr) {
      (void)_NalFenraConfigureTxQueue(Handle, tx, q);
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraConfigureQueues(NAL_ADAPTER_HANDLE Handle) {
  if (RecordOf(Handle) == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  (void)_NalFenraConfigureAllTxQueues(Handle);
  (void)_NalFenraConfigureRxQueue(Handle, 0);
  return NAL_SUCCESS;
}

// ---- Queue counts and the current queues ----

u32 _NalFenraGetTxQueueCount(NAL_ADAPTER_HANDLE Handle) {
  const NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  return record != nullptr ? record->TxQueueCount : 0;
}

u32 _NalFenraGetRxQueueCount(NAL_ADAPTER_HANDLE Handle) {
  const NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  return record != nullptr ? record->RxQueueCount : 0;
}

u32 _NalFenraGetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle) {
  const NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  return record != nullptr ? record->CurrentTxQueue : 0;
}

u32 _NalFenraGetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle) {
  const NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  return record != nullptr ? record->CurrentRxQueue : 0;
}

NAL_STATUS _NalFenraSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  if (!QueueInRange(record, Queue, true)) return NAL_INVALID_PARAMETER;
  record->CurrentTxQueue = Queue;
  _NalHandleToStructurePtr(Handle)->CurrentTxQueue = Queue;
  FENRA_TX_QUEUE* tx = _NalFenraTxQueueRecord(Handle, Queue);
  NAL_STATUS status = NAL_SUCCESS;
  if (tx->RingVirtualAddress == nullptr) {
    status = _NalFenraAllocateTransmitResourcesPerQueue(Handle, 0xFFFFFFFF, 0, Queue);
    // A queue without a ring is not enabled.
    if (status != NAL_SUCCESS) return status;
    status = _NalFenraConfigureTxQueue(Handle, tx, Queue);
  }
  if (!_NalFenraIsQueueEnabled(Handle, Queue, TRUE)) {
    status = _NalFenraEnableQueue(Handle, Queue, 1);
  }
  return status;
}

NAL_STATUS _NalFenraSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  if (!QueueInRange(record, Queue, false)) return NAL_INVALID_PARAMETER;
  record->CurrentRxQueue = Queue;
  _NalHandleToStructurePtr(Handle)->CurrentRxQueue = Queue;
  FENRA_RX_QUEUE* rx = _NalFenraRxQueueRecord(Handle, Queue);
  NAL_STATUS status = NAL_SUCCESS;
  if (rx->RingVirtualAddress == nullptr) {
    status = _NalFenraAllocateReceiveResourcesPerQueue(Handle, 0xFFFFFFFF, 0, Queue);
    if (status != NAL_SUCCESS) return status;
    status = _NalFenraConfigureRxQueue(Handle, Queue);
  }
  if (!_NalFenraIsQueueEnabled(Handle, Queue, FALSE)) {
    status = _NalFenraEnableQueue(Handle, Queue, 0);
  }
  return status;
}

// The record copies: 1 when the queue has no record.
NAL_STATUS _NalFenraGetTxQueueStructure(NAL_ADAPTER_HANDLE Handle, u32 Queue, FENRA_TX_QUEUE* Out) {
  const FENRA_TX_QUEUE* tx = _NalFenraTxQueueRecord(Handle, Queue);
  if (tx == nullptr || Out == nullptr) return NAL_INVALID_PARAMETER;
  *Out = *tx;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetRxQueueStructure(NAL_ADAPTER_HANDLE Handle, u32 Queue, FENRA_RX_QUEUE* Out) {
  const FENRA_RX_QUEUE* rx = _NalFenraRxQueueRecord(Handle, Queue);
  if (rx == nullptr || Out == nullptr) return NAL_INVALID_PARAMETER;
  *Out = *rx;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetCurrentTxQueueStructure(NAL_ADAPTER_HANDLE Handle, FENRA_TX_QUEUE* Out) {
  return _NalFenraGetTxQueueStructure(Handle, _NalFenraGetCurrentTxQueue(Handle), Out);
}

NAL_STATUS _NalFenraGetCurrentRxQueueStructure(NAL_ADAPTER_HANDLE Handle, FENRA_RX_QUEUE* Out) {
  return _NalFenraGetRxQueueStructure(Handle, _NalFenraGetCurrentRxQueue(Handle), Out);
}

// ---- Descriptor type, ring sizes, resource methods ----

NAL_STATUS _NalFenraSetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type) {
  NAL_FENRA_ADAPTER_INTERFACE* record = RecordOf(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Type > 1) return NAL_INVALID_PARAMETER;
  for (u32 q = 0; q < record->RxQueueCount && record->RxQueues != nullptr; q++) {
    FENRA_RX_QUEUE* rx = _NalFenraRxQueueRecord(Handle, q);
    if (rx->DescriptorType == Type) continue;
    NalDebugPrint(kTypeMask, "Setting descriptor type %d in queue %d\n", Type, q);
    rx->DescriptorType = Type;
    if (rx->RingVirtualAddress == nullptr) continue;
    // An enabled queue keeps the context it was enabled with: it is
    // disabled around the new set-up, which enables it again.
    if (_NalFenraIsQueueEnabled(Handle, q, FALSE)) (void)_NalFenraDisableQueue(Handle, q, 0);
    (void)_NalFenraConfigureRxQueue(Handle, q);
  }
  return record->RxQueueCount != 0 && record->RxQueues != nullptr ? NAL_SUCCESS
                                                                  : NAL_INVALID_PARAMETER;
}

u32 _NalFenraGetRxDescriptorType(NAL_ADAPTER_HANDLE Handle) {
  const u32 q = _NalFenraGetCurrentRxQueue(Handle);
  const FENRA_RX_QUEUE* rx = _NalFenraRxQueueRecord(Handle, q);
  const u32 type = rx != nullptr ? rx->DescriptorType : 0;
  NalDebugPrint(kTypeMask, "Getting RX descriptor type %d for queue %d\n", type, q);
  return type;
}

NAL_STATUS _NalFenraGetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  const FENRA_TX_QUEUE* tx = _NalFenraTxQueueRecord(Handle, _NalFenraGetCurrentTxQueue(Handle));
  *Count = tx != nullptr ? tx->DescriptorCount : 0;
  return tx != nullptr ? NAL_SUCCESS : NAL_RESOURCE_NOT_AVAILABLE;
}

NAL_STATUS _NalFenraGetReceiveDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  const FENRA_RX_QUEUE* rx = _NalFenraRxQueueRecord(Handle, _NalFenraGetCurrentRxQueue(Handle));
  *Count = rx != nullptr ? rx->SlotCount : 0;
  return rx != nullptr ? NAL_SUCCESS : NAL_RESOURCE_NOT_AVAILABLE;
}

NAL_STATUS _NalFenraSetResourceCalculationMethod(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_RESOURCE_CALCULATION_METHOD Method,
                                                 BOOLEAN Transmit) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const char* direction = Transmit ? "transmit" : "receive";
  NAL_RESOURCE_CALCULATION_METHOD& word =
      Transmit ? adapter->TxResourceMethod : adapter->RxResourceMethod;
  switch (Method) {
    case NAL_RESOURCE_METHOD_DEFAULT:
      NalDebugPrint(kErrorMask, "Setting %s resource calculation method to default\n", direction);
      break;
    case NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK:
      NalDebugPrint(kErrorMask, "Setting %s resource calculation method to descriptor writeback\n",
                    direction);
      break;
    case NAL_RESOURCE_METHOD_HEAD_WRITEBACK:
      if (!Transmit) return NAL_INVALID_PARAMETER;
      NalDebugPrint(kErrorMask, "Setting %s resource calculation method to head writeback\n",
                    direction);
      break;
    default:
      return NAL_INVALID_PARAMETER;
  }
  word = Method;
  return NAL_SUCCESS;
}

u32 _NalFenraGetSupportedResourceCalculationMethods(NAL_ADAPTER_HANDLE /*Handle*/,
                                                    BOOLEAN Transmit) {
  return Transmit ? NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK | NAL_RESOURCE_METHOD_HEAD_WRITEBACK
                  : NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK;
}

NAL_STATUS _NalFenraSetTransmitUnit(NAL_ADAPTER_HANDLE /*Handle*/, BOOLEAN /*Enable*/) {
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraSetReceiveUnit(NAL_ADAPTER_HANDLE /*Handle*/, BOOLEAN /*Enable*/) {
  return NAL_SUCCESS;
}
