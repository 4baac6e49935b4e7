// Dovra queue resources: the queue records' DMA memory, the ring
// programming, the packet-buffer split, the defaults, queue selection, the
// units, descriptor types and resource-calculation methods, the queue
// questions, and the installer's part for the data-path slots.
#include <cstring>

#include "dovra_txrx.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalqueues.h"

namespace {

constexpr NAL_DEBUG_MASK kResourceMask = 0x200000;
constexpr NAL_DEBUG_MASK kSetupMask = 0x800;

constexpr u32 kRxBufferAlignment = 4096;
constexpr u32 kRxOtherDefault = 8;

constexpr u32 kFilterBits = 0x702;         // filter control bits set at receive set-up
constexpr u32 kVmolrBits = 0x19000000;     // pool control bits set from DovraB on
constexpr u32 kMacControlBits = 0x404;     // transmit defaults
constexpr u32 kPacketBufferField = 0xFFC00;
constexpr u32 kSrrctlLayoutBits = 0x06000000;  // bits 25-26
constexpr u32 kSrrctlAdvanced = 0x02000000;
constexpr u32 kRxEnable = 0x1;
constexpr u32 kTxDmaEnable = 0x1;
constexpr u32 kMultiplePacketBuffersOnly = 0x100000;

NAL_DOVRA_PRIVATE_DATA* DataOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalDovraGetPrivateData(Handle);
}

void ChangeRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Clear, u32 Set) {
  NalDovraWrite(Handle, Offset, (NalDovraRead(Handle, Offset) & ~Clear) | Set);
}

constexpr NAL_RING_LAYOUT kRingLayout = {NAL_DOVRA_DESCRIPTOR_SIZE, kRxBufferAlignment,
                                         kRxOtherDefault, NalDovraWrite};

NAL_RX_RING_FIELDS RxFields(DOVRA_RX_QUEUE& Rx) {
  return NalRxRingFieldsOf(Rx, Rx.Shadow);
}

}  // namespace

// ---- Transmit resources ----

NAL_STATUS _NalDovraAllocateTransmitQueueResources(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                   DOVRA_TX_QUEUE* Tx) {
  return _NalAllocateTxRing(Handle, kRingLayout, NalTxRingFieldsOf(*Tx), Count, TRUE);
}

NAL_STATUS _NalDovraAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  const NAL_STATUS pool =
      _NalAllocateRingTransmitPool(_NalHandleToStructurePtr(Handle), Count, data->TxQueueCount);
  if (pool != NAL_SUCCESS) return pool;
  if (data->TxQueues == nullptr) return NAL_SUCCESS;
  for (u32 q = 0; q < data->TxQueueCount; q++) {
    const NAL_STATUS status = _NalDovraAllocateTransmitQueueResources(
        Handle, _NalTxRingCount(Count, q), &data->TxQueues[q]);
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraFreeTransmitQueueResources(NAL_ADAPTER_HANDLE Handle, DOVRA_TX_QUEUE* Tx) {
  if (Tx != nullptr) _NalFreeTxRing(Handle, NalTxRingFieldsOf(*Tx));
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraFreeTransmitResources(NAL_ADAPTER_HANDLE Handle) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (data != nullptr && data->TxQueues != nullptr) {
    for (u32 q = 0; q < data->TxQueueCount; q++) {
      _NalDovraFreeTransmitQueueResources(Handle, &data->TxQueues[q]);
    }
  }
  return _NalFreeTransmitBuffers(_NalHandleToStructurePtr(Handle));
}

// ---- Receive resources ----

NAL_STATUS _NalDovraAllocateReceiveQueueResources(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                  u32 Queue) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (data->RxQueues == nullptr || Queue >= data->RxQueueCount) return NAL_INVALID_ADAPTER_HANDLE;
  return _NalAllocateRxRing(Handle, kRingLayout, RxFields(data->RxQueues[Queue]),
                            _NalRxRingCount(kRingLayout, Count, Queue));
}

NAL_STATUS _NalDovraAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32) {
  if (DataOf(Handle)->RxQueues == nullptr) return NAL_SUCCESS;
  return _NalDovraAllocateReceiveQueueResources(Handle, Count, 0);
}

NAL_STATUS _NalDovraFreeReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (data == nullptr || data->RxQueues == nullptr || Queue >= data->RxQueueCount) {
    return NAL_INVALID_PARAMETER;
  }
  _NalFreeRxRing(Handle, RxFields(data->RxQueues[Queue]));
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraFreeReceiveResources(NAL_ADAPTER_HANDLE Handle) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (data == nullptr || data->RxQueues == nullptr) return NAL_SUCCESS;
  for (u32 q = 0; q < data->RxQueueCount; q++) _NalDovraFreeReceiveResourcesPerQueue(Handle, q);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraMoveReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32 Source) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (data->RxQueues == nullptr || Queue >= data->RxQueueCount || Source >= data->RxQueueCount ||
      data->RxQueues[Queue].RingVirtualAddress != nullptr) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  DOVRA_RX_QUEUE* target = &data->RxQueues[Queue];
  DOVRA_RX_QUEUE* source = &data->RxQueues[Source];
  if (source->BufferVirtualAddresses == nullptr || source->RingVirtualAddress == nullptr) {
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  *target = *source;
  bool failed = false;
  if (target->BufferCount == 0) {
    NalDebugPrint(kResourceMask, "RX buffers count is zero - skipping allocation.\n");
    failed = true;
  }
  const u32 size = _NalDovraBufferSize();
  for (u32 i = 0; !failed && i < target->BufferCount; i++) {
    if (target->BufferVirtualAddresses[i] == nullptr) {
      NalDebugPrint(kResourceMask, "NalDovraAllocateReceiveResources: Rx Buffer Alloc Failed\n");
      failed = true;
      break;
    }
    NalKernelMemset(target->BufferVirtualAddresses[i], 0, size);
  }
  // The memory now belongs to the target alone: the source keeps nothing,
  // so no record holds what a failed take-over frees.
  std::memset(source, 0, sizeof(*source));
  if (failed) {
    _NalDovraFreeReceiveResourcesPerQueue(Handle, Queue);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  _NalDovraSetupReceiveStructuresPerQueue(Handle, Queue);
  data->CurrentRxQueue = Queue;
  return NAL_SUCCESS;
}

// ---- Ring programming ----

NAL_STATUS _NalDovraSetupRings(NAL_ADAPTER_HANDLE Handle) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (_NalDovraRxQueue(Handle, 0) != nullptr) _NalDovraSetupReceiveStructuresPerQueue(Handle, 0);
  if (data->TxQueues == nullptr) return NAL_SUCCESS;
  for (u32 q = 0; q < data->TxQueueCount; q++) {
    if (data->TxQueues[q].RingVirtualAddress != nullptr) {
      _NalDovraResetTransmitQueue(Handle, &data->TxQueues[q], q);
    }
  }
  return NAL_SUCCESS;
}

void _NalDovraSetupReceiveBufferControl(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  u32 size = _NalDovraBufferSize();
  if (size % 1024 != 0) size = 2048;
  ChangeRegister(Handle, NAL_DOVRA_FCTRL, 0, kFilterBits);
  u32 srrctl = NalDovraRead(Handle, NalDovraSrrctl(Queue));
  srrctl = (srrctl & ~0x3Fu) | ((size >> 10) & 0x3F);
  srrctl &= ~(0x3F00u | kSrrctlLayoutBits);
  const bool advanced = data->RxQueues != nullptr && Queue < data->RxQueueCount &&
                        data->RxQueues[Queue].DescriptorType == 1;
  if (advanced) srrctl |= kSrrctlAdvanced;
  NalDovraWrite(Handle, NalDovraSrrctl(Queue), srrctl);
  NalDebugPrint(kSetupMask, "Wrote 0x%08x to the SRRCTL%d\n", srrctl, Queue);
  // VMOLR has one register per pool (64); a queue above them has none, and
  // 0xF000 + 4 q would land on the VLAN pool filters.
  if (_NalDovraIsDovraBOrLater(adapter->MacType) && !adapter->IsVirtualFunction && Queue < 64) {
    const u32 offset = NAL_DOVRA_VMOLR + 4 * Queue;
    const u32 vmolr = NalDovraRead(Handle, offset) | kVmolrBits;
    NalDovraWrite(Handle, offset, vmolr);
    NalDebugPrint(kSetupMask, "Wrote 0x%08x to the VMOLR\n", vmolr);
  }
}

void _NalDovraSetupReceiveStructuresPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter->IsVirtualFunction) {
    _NalDovraVfSetupReceiveStructuresPerQueue(Handle, Queue);
    return;
  }
  DOVRA_RX_QUEUE* rx = _NalDovraRxQueue(Handle, Queue);
  if (rx == nullptr || rx->BufferPhysicalAddresses == nullptr) return;
  rx->HeadOffset = NalDovraRxQueueRegister(Queue, NAL_DOVRA_RDH);
  rx->TailOffset = NalDovraRxQueueRegister(Queue, NAL_DOVRA_RDT);
  rx->ReadyCount = 0;
  for (u32 i = 0; i < rx->DescriptorCount; i++) {
    NalDovraDescriptor d = {};
    d.SetAddress(rx->BufferPhysicalAddresses[i]);
    if (rx->DescriptorType == 1) {
      d.Word[2] = d.Word[0];
      d.Word[3] = d.Word[1];
    }
    _NalDovraStoreDescriptor(Handle, rx->RingVirtualAddress, i, d);
    if (rx->Shadow != nullptr) std::memset(static_cast<u8*>(rx->Shadow) + i * 16, 0, 16);
  }
  ChangeRegister(Handle, NalDovraRxQueueRegister(Queue, NAL_DOVRA_RXDCTL), 0,
                 NAL_DOVRA_QUEUE_ENABLE);
  _NalDovraSetupReceiveBufferControl(Handle, Queue);
  const NAL_RING_REGISTERS registers = {NalDovraRxQueueRegister(Queue, NAL_DOVRA_RDBAL),
                                        NalDovraRxQueueRegister(Queue, NAL_DOVRA_RDBAH),
                                        NalDovraRxQueueRegister(Queue, NAL_DOVRA_RDLEN),
                                        rx->HeadOffset,
                                        rx->TailOffset,
                                        0,
                                        0};
  _NalProgramRingBase(Handle, kRingLayout, registers, rx->RingPhysicalAddress,
                      rx->DescriptorCount);
  NalDovraWrite(Handle, rx->HeadOffset, 0);
  NalDovraWrite(Handle, rx->TailOffset, rx->DescriptorCount - 1);
  rx->NextToClean = 0;
}

NAL_STATUS _NalDovraResetTransmitQueue(NAL_ADAPTER_HANDLE Handle, DOVRA_TX_QUEUE* Tx, u32 Queue) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (Tx == nullptr || Tx->RingVirtualAddress == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  NalKernelMemset(Tx->RingVirtualAddress, 0, Tx->DescriptorCount * NAL_DOVRA_DESCRIPTOR_SIZE);
  Tx->NextToUse = 0;
  Tx->FreeCount = Tx->DescriptorCount;
  _NalClearTxRingBufferTable(NalTxRingFieldsOf(*Tx));
  if (adapter->IsVirtualFunction) {
    return _NalDovraVfProgramTransmitQueue(Handle, Tx, Queue);
  }
  Tx->HeadOffset = NalDovraTxQueueRegister(Queue, NAL_DOVRA_TDH);
  Tx->TailOffset = NalDovraTxQueueRegister(Queue, NAL_DOVRA_TDT);
  const NAL_RING_REGISTERS registers = {NalDovraTxQueueRegister(Queue, NAL_DOVRA_TDBAL),
                                        NalDovraTxQueueRegister(Queue, NAL_DOVRA_TDBAH),
                                        NalDovraTxQueueRegister(Queue, NAL_DOVRA_TDLEN),
                                        Tx->HeadOffset,
                                        Tx->TailOffset,
                                        NalDovraTxQueueRegister(Queue, NAL_DOVRA_TDWBAL),
                                        NalDovraTxQueueRegister(Queue, NAL_DOVRA_TDWBAH)};
  _NalProgramTxRing(Handle, kRingLayout, registers, NalTxRingFieldsOf(*Tx),
                    adapter->TxResourceMethod == NAL_RESOURCE_METHOD_HEAD_WRITEBACK);
  return NAL_SUCCESS;
}

// ---- Packet-buffer split ----

namespace {

NAL_STATUS SetFifoSize(NAL_ADAPTER_HANDLE Handle, u32 Mode, bool Transmit) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  const u32 s = Transmit ? data->TxPacketBufferSize : data->RxPacketBufferSize;
  const u32 base = Transmit ? NAL_DOVRA_TXPBSIZE : NAL_DOVRA_RXPBSIZE;
  const char* side = Transmit ? "TX" : "RX";
  u32 sizes[8] = {};
  switch (Mode) {
    case 0:
      sizes[0] = s;
      NalDebugPrint(kSetupMask, "Setting %s FIFO size to %dK\n", side, s >> 10);
      break;
    case 1:
      for (u32& size : sizes) size = s / 8;
      NalDebugPrint(kSetupMask, "Setting %s FIFO size to 8 buffers of %dK\n", side, s >> 13);
      break;
    case 2:
      for (u32 i = 0; i < 4; i++) sizes[i] = s / 4;
      NalDebugPrint(kSetupMask, "Setting %s FIFO size to 4 buffers of %dK\n", side, s >> 12);
      break;
    default:
      return NAL_INVALID_PARAMETER;
  }
  for (u32 i = 0; i < 8; i++) {
    const u32 offset = base + 4 * i;
    const u32 value = NalDovraRead(Handle, offset);
    const u32 field = sizes[i] & kPacketBufferField;
    if ((value & kPacketBufferField) == field) continue;
    NalDovraWrite(Handle, offset, field != 0 ? field : value & ~kPacketBufferField);
  }
  (Transmit ? data->TxPacketBufferMode : data->RxPacketBufferMode) = Mode;
  return NAL_SUCCESS;
}

}  // namespace

NAL_STATUS _NalDovraSetTxFifoSize(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  return SetFifoSize(Handle, Mode, true);
}
NAL_STATUS _NalDovraSetRxFifoSize(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  return SetFifoSize(Handle, Mode, false);
}

NAL_STATUS NalDovraSetupTxDefaults(NAL_ADAPTER_HANDLE Handle) {
  ChangeRegister(Handle, NAL_DOVRA_HLREG0, 0, kMacControlBits);
  const u32 mhadd = (NalDovraRead(Handle, NAL_DOVRA_MHADD) & 0xFFFF) |
                    ((_NalDovraBufferSize() + 4) & 0xFFFF) << 16;
  NalDovraWrite(Handle, NAL_DOVRA_MHADD, mhadd);
  NalDebugPrint(kSetupMask, "Wrote 0x%08x to MHADD reg\n", mhadd);
  return NAL_SUCCESS;
}

NAL_STATUS NalDovraSetupRxDefaults(NAL_ADAPTER_HANDLE Handle) {
  _NalDovraSetupReceiveBufferControl(Handle, 0);
  return NAL_SUCCESS;
}

// ---- Queue selection and units ----

NAL_STATUS _NalDovraSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  NAL_STATUS status = NAL_INVALID_PARAMETER;
  if (data->TxQueues != nullptr && Queue < data->TxQueueCount) {
    data->CurrentTxQueue = Queue;
    adapter->CurrentTxQueue = Queue;
    status = NAL_SUCCESS;
    DOVRA_TX_QUEUE* tx = &data->TxQueues[Queue];
    if (tx->RingVirtualAddress == nullptr) {
      status = _NalDovraAllocateTransmitResources(Handle, 0, 0);
      if (status == NAL_SUCCESS) status = _NalDovraResetTransmitQueue(Handle, tx, Queue);
    }
    const u32 control = NalDovraTxQueueRegister(Queue, NAL_DOVRA_TXDCTL);
    if (status == NAL_SUCCESS && !(NalDovraRead(Handle, control) & NAL_DOVRA_QUEUE_ENABLE)) {
      ChangeRegister(Handle, control, 0, NAL_DOVRA_QUEUE_ENABLE);
      if (data->Hw.mac.emulation_mode) NalDelayMicroseconds(100);  // the FPGA platform
    }
  }
  if (adapter->OffloadMode.Current == kMultiplePacketBuffersOnly) NalClearQueueControlFlags(Handle);
  return status;
}

NAL_STATUS _NalDovraSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (data->RxQueues == nullptr || Queue >= data->RxQueueCount) return NAL_INVALID_ADAPTER_HANDLE;
  data->CurrentRxQueue = Queue;
  adapter->CurrentRxQueue = Queue;
  if (data->RxQueues[Queue].RingVirtualAddress != nullptr) return NAL_SUCCESS;
  const NAL_STATUS status = _NalDovraAllocateReceiveQueueResources(Handle, 0, Queue);
  if (status != NAL_SUCCESS) return status;
  _NalDovraSetupReceiveStructuresPerQueue(Handle, Queue);
  return NAL_SUCCESS;
}

u32 _NalDovraGetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle) {
  return DataOf(Handle)->CurrentTxQueue;
}
u32 _NalDovraGetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle) {
  return DataOf(Handle)->CurrentRxQueue;
}
u32 _NalDovraGetTxQueueCount(NAL_ADAPTER_HANDLE Handle) {
  return DataOf(Handle)->TxQueueCount;
}
u32 _NalDovraGetRxQueueCount(NAL_ADAPTER_HANDLE Handle) {
  return DataOf(Handle)->RxQueueCount;
}

BOOLEAN _NalDovraIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit) {
  const u32 offset = Transmit ? NalDovraTxQueueRegister(Queue, NAL_DOVRA_TXDCTL)
                              : NalDovraRxQueueRegister(Queue, NAL_DOVRA_RXDCTL);
  return (NalDovraRead(Handle, offset) & NAL_DOVRA_QUEUE_ENABLE) ? TRUE : FALSE;
}

NAL_STATUS _NalDovraSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  const bool dma_control = _NalDovraIsDovraBOrLater(adapter->MacType) && !adapter->IsVirtualFunction;
  if (Enable) {
    NalSetCurrentTxQueue(Handle, data->CurrentTxQueue);
    if (dma_control) ChangeRegister(Handle, NAL_DOVRA_DMATXCTL, 0, kTxDmaEnable);
    return NAL_SUCCESS;
  }
  for (u32 q = 0; q < data->TxQueueCount; q++) {
    if (NalIsQueueEnabled(Handle, q, TRUE)) {
      ChangeRegister(Handle, NalDovraTxQueueRegister(q, NAL_DOVRA_TXDCTL), NAL_DOVRA_QUEUE_ENABLE,
                     0);
    }
  }
  if (dma_control) ChangeRegister(Handle, NAL_DOVRA_DMATXCTL, kTxDmaEnable, 0);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  u32 value = NalDovraRead(Handle, NAL_DOVRA_RXCTRL);
  if (Enable) {
    const u32 q = data->CurrentRxQueue;
    ChangeRegister(Handle, NalDovraRxQueueRegister(q, NAL_DOVRA_RXDCTL), 0, NAL_DOVRA_QUEUE_ENABLE);
    if (DOVRA_RX_QUEUE* rx = _NalDovraRxQueue(Handle, q)) {
      NalDovraWrite(Handle, NalDovraRxQueueRegister(q, NAL_DOVRA_RDT), rx->DescriptorCount - 1);
    }
    value |= kRxEnable;
  } else {
    value &= ~kRxEnable;
  }
  dovra_enable_rx_dma(_NalDovraGetHw(Handle), value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraDisableRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  if (Queue >= DataOf(Handle)->RxQueueCount) return NAL_INVALID_PARAMETER;
  ChangeRegister(Handle, NalDovraRxQueueRegister(Queue, NAL_DOVRA_RXDCTL), NAL_DOVRA_QUEUE_ENABLE,
                 0);
  return NAL_SUCCESS;
}

// ---- Descriptor types and methods ----

NAL_STATUS _NalDovraSetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (Type > 1 || data->RxQueues == nullptr || data->RxQueueCount == 0) {
    return NAL_INVALID_PARAMETER;
  }
  for (u32 q = 0; q < data->RxQueueCount; q++) {
    DOVRA_RX_QUEUE* rx = &data->RxQueues[q];
    if (rx->DescriptorType == Type) continue;
    NalDebugPrint(kSetupMask, "Setting descriptor type %d in queue %d\n", Type, q);
    rx->DescriptorType = Type;
    if (rx->RingVirtualAddress != nullptr) _NalDovraSetupReceiveStructuresPerQueue(Handle, q);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetTxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (Type > 1) return NAL_INVALID_PARAMETER;
  if (data->TxQueues == nullptr) return NAL_SUCCESS;
  for (u32 q = 0; q < data->TxQueueCount; q++) {
    DOVRA_TX_QUEUE* tx = &data->TxQueues[q];
    if (tx->DescriptorType == Type) continue;
    NalDebugPrint(kSetupMask, "Setting TX descriptor type %d for queue %d\n", Type, q);
    tx->DescriptorType = Type;
  }
  return NAL_SUCCESS;
}

u32 _NalDovraGetRxDescriptorType(NAL_ADAPTER_HANDLE Handle) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (data->RxQueues == nullptr || data->CurrentRxQueue >= data->RxQueueCount) return 0;
  const u32 type = data->RxQueues[data->CurrentRxQueue].DescriptorType;
  NalDebugPrint(kSetupMask, "Getting RX descriptor type %d for queue %d\n", type,
                data->CurrentRxQueue);
  return type;
}

u32 _NalDovraGetTxDescriptorType(NAL_ADAPTER_HANDLE Handle) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (data->TxQueues == nullptr || data->CurrentTxQueue >= data->TxQueueCount) return 0;
  const u32 type = data->TxQueues[data->CurrentTxQueue].DescriptorType;
  NalDebugPrint(kSetupMask, "Getting TX descriptor type %d for queue %d\n", type,
                data->CurrentTxQueue);
  return type;
}

NAL_STATUS _NalDovraSetResourceCalculationMethod(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_RESOURCE_CALCULATION_METHOD Method,
                                                 BOOLEAN Transmit) {
  return _NalSetRingResourceMethod(_NalHandleToStructurePtr(Handle), Method, Transmit, TRUE);
}

u32 _NalDovraGetSupportedResourceCalculationMethods(NAL_ADAPTER_HANDLE, BOOLEAN Transmit) {
  return Transmit ? 7 : 3;
}

// ---- Queue questions ----

NAL_STATUS _NalDovraGetRxQueueInfo(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Record) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (Record == nullptr || data->RxQueues == nullptr || Queue >= data->RxQueueCount) {
    return NAL_INVALID_PARAMETER;
  }
  std::memcpy(Record, &data->RxQueues[Queue], sizeof(DOVRA_RX_QUEUE));
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetCurrentRxQueueInfo(NAL_ADAPTER_HANDLE Handle, u8* Record) {
  return _NalDovraGetRxQueueInfo(Handle, DataOf(Handle)->CurrentRxQueue, Record);
}

NAL_STATUS _NalDovraGetTxQueueInfo(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Record) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (Record == nullptr || data->TxQueues == nullptr || Queue >= data->TxQueueCount) {
    return NAL_INVALID_PARAMETER;
  }
  std::memcpy(Record, &data->TxQueues[Queue], sizeof(DOVRA_TX_QUEUE));
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetCurrentTxQueueInfo(NAL_ADAPTER_HANDLE Handle, u8* Record) {
  return _NalDovraGetTxQueueInfo(Handle, DataOf(Handle)->CurrentTxQueue, Record);
}

NAL_STATUS _NalDovraGetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  *Count = 0;
  if (data->TxQueues != nullptr && data->CurrentTxQueue < data->TxQueueCount) {
    *Count = data->TxQueues[data->CurrentTxQueue].DescriptorCount;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetReceiveDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  *Count = 0;
  if (data->RxQueues != nullptr && data->CurrentRxQueue < data->RxQueueCount) {
    *Count = data->RxQueues[data->CurrentRxQueue].DescriptorCount;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetCurrentTxQueueRecord(NAL_ADAPTER_HANDLE Handle, DOVRA_TX_QUEUE** Record) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Record == nullptr) return NAL_INVALID_PARAMETER;
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  *Record = data->TxQueues != nullptr && data->CurrentTxQueue < data->TxQueueCount
                ? &data->TxQueues[data->CurrentTxQueue]
                : nullptr;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetTxFifoMode(NAL_ADAPTER_HANDLE Handle, u32* Mode) {
  if (Mode == nullptr) return NAL_INVALID_PARAMETER;
  *Mode = DataOf(Handle)->TxPacketBufferMode;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetRxFifoMode(NAL_ADAPTER_HANDLE Handle, u32* Mode) {
  if (Mode == nullptr) return NAL_INVALID_PARAMETER;
  *Mode = DataOf(Handle)->RxPacketBufferMode;
  return NAL_SUCCESS;
}

u32 _NalDovraTxQueueRecordSize() {
  return sizeof(DOVRA_TX_QUEUE);
}
u32 _NalDovraRxQueueRecordSize() {
  return sizeof(DOVRA_RX_QUEUE);
}

void _NalDovraClearTransmitBufferIndexes(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_DOVRA_PRIVATE_DATA* data = DataOf(Handle);
  if (data->TxQueues == nullptr || Queue >= data->TxQueueCount) return;
  _NalClearTxRingBufferTable(NalTxRingFieldsOf(data->TxQueues[Queue]));
}

// ---- The installer's part ----

NAL_DOVRA_INSTALLER(_NalDovraInstallTransmitReceiveOperations) {
  (void)Adapter;
  (void)InitFlags;
  // Transmit and receive.
  Ops.TransmitDataOnQueue = _NalDovraTransmitData;
  Ops.TransmitDataOnQueueAndConfirm = _NalDovraTransmitDataAndConfirm;
  Ops.TransmitDataOnQueueAndConfirmEx = _NalDovraTransmitDescriptorAndConfirm;
  Ops.TransmitDescriptorOnQueue = _NalDovraTransmitDescriptorOnQueue;
  Ops.TransmitDataAndDescriptorOnQueue = _NalDovraTransmitDataAndDescriptorOnQueue;
  Ops.ReceiveDataOnQueue = _NalDovraReceiveData;
  Ops.ReceiveDataAndDescriptorOnQueue = _NalDovraReceiveDataAndDescriptor;
  Ops.GetTransmitResourceCountOnQueue = _NalGenericGetTransmitResourceCountOnQueue;
  Ops.GetReceiveResourceCountOnQueue = _NalDovraGetReceiveResourceCount;
  Ops.GetTransmitDescriptorCountOnQueue = _NalDovraGetTransmitDescriptorCountOnQueue;
  Ops.UpdatePacketCounters = _NalDovraUpdatePacketCounters;
  Ops.GetHwStatFailures = _NalDovraGetHwStatFailures;
  // Queue resources and programming.
  Ops.AllocateTransmitResources = _NalDovraAllocateTransmitResources;
  Ops.AllocateReceiveResources = _NalDovraAllocateReceiveResources;
  Ops.FreeTransmitResources = _NalDovraFreeTransmitResources;
  Ops.FreeReceiveResources = _NalDovraFreeReceiveResources;
  Ops.FreeReceiveResourcesPerQueue = _NalDovraFreeReceiveResourcesPerQueue;
  Ops.AllocateReceiveResourcesPerQueue = _NalDovraMoveReceiveResources;
  Ops.DisableRxQueue = _NalDovraDisableRxQueue;
  Ops.SetTransmitUnit = _NalDovraSetTransmitUnit;
  Ops.SetReceiveUnit = _NalDovraSetReceiveUnit;
  Ops.SetRxDescriptorType = _NalDovraSetRxDescriptorType;
  Ops.SetTxDescriptorType = _NalDovraSetTxDescriptorType;
  Ops.GetRxDescriptorType = _NalDovraGetRxDescriptorType;
  Ops.GetTxDescriptorType = _NalDovraGetTxDescriptorType;
  Ops.SetResourceCalculationMethod = _NalDovraSetResourceCalculationMethod;
  Ops.GetSupportedResourceCalculationMethods = _NalDovraGetSupportedResourceCalculationMethods;
  Ops.GetReceiveQueueInfo = _NalDovraGetCurrentRxQueueInfo;
  Ops.GetReceiveQueueInfoOnQueue = _NalDovraGetRxQueueInfo;
  Ops.GetTransmitQueueInfo = _NalDovraGetCurrentTxQueueInfo;
  Ops.GetTransmitQueueInfoOnQueue = _NalDovraGetTxQueueInfo;
  Ops.SetCurrentTxQueue = _NalDovraSetCurrentTxQueue;
  Ops.SetCurrentRxQueue = _NalDovraSetCurrentRxQueue;
  Ops.GetCurrentTxQueue = _NalDovraGetCurrentTxQueue;
  Ops.GetCurrentRxQueue = _NalDovraGetCurrentRxQueue;
  Ops.GetTxQueueCount = _NalDovraGetTxQueueCount;
  Ops.GetRxQueueCount = _NalDovraGetRxQueueCount;
  Ops.IsQueueEnabled = _NalDovraIsQueueEnabled;
  Ops.GetTransmitDescriptorRingSize = _NalDovraGetTransmitDescriptorRingSize;
  Ops.GetReceiveDescriptorRingSize = _NalDovraGetReceiveDescriptorRingSize;
}
