// Ambri descriptor rings: the queue records' DMA resources, the queue
// questions, the ring set-up and the queue control.
#include "ambri_txrx.h"
#include "ambri_virt.h"

#include <cstring>
#include <initializer_list>

#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalqueues.h"

namespace {

constexpr NAL_DEBUG_MASK kSetupMask = 0x800;

constexpr u32 kRxBufferAlignment = 256;
constexpr u32 kRxOtherDefault = 16;
constexpr u32 kQueueEnable = 1u << 25;

NAL_AMBRI_PRIVATE_DATA* DataOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalAmbriGetPrivateData(Handle);
}

u32 ReadRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  return NalAmbriReadRegister(Handle, Offset);
}
void WriteRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  NalAmbriWriteRegister(Handle, Offset, Value);
}
void ChangeRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Clear, u32 Set) {
  WriteRegister(Handle, Offset, (ReadRegister(Handle, Offset) & ~Clear) | Set);
}

u32 RxRegister(NAL_ADAPTER_HANDLE, u32 Queue, u32 Register) {
  return NalAmbriRxQueueRegister(Queue, Register);
}

constexpr NAL_RING_LAYOUT kRingLayout = {NAL_AMBRI_DESCRIPTOR_SIZE, kRxBufferAlignment,
                                         kRxOtherDefault, WriteRegister};

NAL_RX_RING_FIELDS RxFields(AMBRI_RX_CONTROL& Rx) {
  return NalRxRingFieldsOf(Rx, Rx.DescriptorShadow);
}

}  // namespace

// ---- Allocation and release ----

NAL_STATUS NalAmbriAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                             u32 /*BufferSize*/, AMBRI_TX_CONTROL* TxControl) {
  if (TxControl == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return _NalAllocateTxRing(Handle, kRingLayout, NalTxRingFieldsOf(*TxControl), DescriptorCount,
                            NalAmbriIsServerMac(adapter->MacType));
}

NAL_STATUS _NalAmbriAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                              u32 BufferSize_) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  NAL_STATUS status = _NalAllocateRingTransmitPool(_NalHandleToStructurePtr(Handle),
                                                   DescriptorCount, data->TxQueueCount);
  if (status != NAL_SUCCESS) return status;
  if (data->TxControls != nullptr) {
    for (u32 q = 0; q < data->TxQueueCount; q++) {
      status = NalAmbriAllocateTransmitResources(Handle, _NalTxRingCount(DescriptorCount, q),
                                                 BufferSize_, &data->TxControls[q]);
    }
  }
  return status;
}

NAL_STATUS _NalAmbriFreeTransmitQueue(NAL_ADAPTER_HANDLE Handle, AMBRI_TX_CONTROL* TxControl) {
  if (TxControl != nullptr) _NalFreeTxRing(Handle, NalTxRingFieldsOf(*TxControl));
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriFreeTransmitResources(NAL_ADAPTER_HANDLE Handle) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (data->TxControls != nullptr) {
    for (u32 q = 0; q < data->TxQueueCount; q++) {
      _NalAmbriFreeTransmitQueue(Handle, &data->TxControls[q]);
    }
  }
  return _NalFreeTransmitBuffers(_NalHandleToStructurePtr(Handle));
}

NAL_STATUS _NalAmbriAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                             u32 /*BufferSize*/, u32 Queue) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (data->RxControls == nullptr || Queue >= data->RxQueueCount) return NAL_INVALID_PARAMETER;
  return _NalAllocateRxRing(Handle, kRingLayout, RxFields(data->RxControls[Queue]),
                            _NalRxRingCount(kRingLayout, DescriptorCount, Queue));
}

NAL_STATUS _NalAmbriAllocateFirstReceiveQueue(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                              u32 BufferSize_) {
  if (DataOf(Handle)->RxControls == nullptr) return NAL_SUCCESS;
  return _NalAmbriAllocateReceiveResources(Handle, DescriptorCount, BufferSize_, 0);
}

// A receive queue's ring and buffers (small counts rounded up to 8
// descriptors), set up and enabled again when it was disabled.
NAL_STATUS _NalAmbriAllocateReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u32 DescriptorCount) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (data->RxControls == nullptr || Queue >= data->RxQueueCount) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = _NalAmbriAllocateReceiveResources(Handle, DescriptorCount, 0, Queue);
  if (status != NAL_SUCCESS) return status;
  _NalAmbriSetupReceiveStructuresPerQueue(_NalHandleToStructurePtr(Handle),
                                          &data->RxControls[Queue], Queue);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriFreeReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (data->RxControls == nullptr || Queue >= data->RxQueueCount) return NAL_RESOURCE_NOT_AVAILABLE;
  _NalFreeRxRing(Handle, RxFields(data->RxControls[Queue]));
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriFreeReceiveResources(NAL_ADAPTER_HANDLE Handle) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (data->RxControls == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS status = NAL_INVALID_ADAPTER_HANDLE;
  for (u32 q = 0; q < data->RxQueueCount; q++) {
    status = _NalAmbriFreeReceiveResourcesPerQueue(Handle, q);
  }
  return status;
}

NAL_STATUS _NalAmbriResetTransmitBuffers(NAL_ADAPTER_HANDLE Handle) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (data->TxControls == nullptr) return NAL_SUCCESS;
  _NalResetTransmitBuffers(_NalHandleToStructurePtr(Handle));
  for (u32 q = 0; q < data->TxQueueCount; q++) {
    _NalClearTxRingBufferTable(NalTxRingFieldsOf(data->TxControls[q]));
  }
  return NAL_SUCCESS;
}

// ---- Queue questions ----

u32 _NalAmbriGetTxQueueCount(NAL_ADAPTER_HANDLE Handle) {
  return DataOf(Handle)->TxQueueCount;
}
u32 _NalAmbriGetRxQueueCount(NAL_ADAPTER_HANDLE Handle) {
  return DataOf(Handle)->RxQueueCount;
}
u32 _NalAmbriGetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle) {
  return DataOf(Handle)->CurrentTxQueue;
}
u32 _NalAmbriGetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle) {
  return DataOf(Handle)->CurrentRxQueue;
}

NAL_STATUS _NalAmbriGetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  *Count = 0;
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (data->TxControls == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  *Count = data->TxControls[data->CurrentTxQueue].DescriptorCount;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetReceiveDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  *Count = 0;
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (data->RxControls == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  *Count = data->RxControls[data->CurrentRxQueue].DescriptorCount;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetCurrentTxControl(NAL_ADAPTER_HANDLE Handle, AMBRI_TX_CONTROL* TxControl) {
  if (TxControl == nullptr) return NAL_INVALID_PARAMETER;
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (data->TxControls == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  *TxControl = data->TxControls[data->CurrentTxQueue];
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetTxControl(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                 AMBRI_TX_CONTROL* TxControl) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (TxControl == nullptr || Queue >= data->TxQueueCount) return NAL_INVALID_PARAMETER;
  if (data->TxControls == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  *TxControl = data->TxControls[Queue];
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetCurrentRxControl(NAL_ADAPTER_HANDLE Handle, AMBRI_RX_CONTROL* RxControl) {
  if (RxControl == nullptr) return NAL_INVALID_PARAMETER;
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (data->RxControls == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  *RxControl = data->RxControls[data->CurrentRxQueue];
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetRxControl(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                 AMBRI_RX_CONTROL* RxControl) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (RxControl == nullptr || Queue >= data->RxQueueCount) return NAL_INVALID_PARAMETER;
  if (data->RxControls == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  *RxControl = data->RxControls[Queue];
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetCurrentTxControlPointer(NAL_ADAPTER_HANDLE Handle,
                                               AMBRI_TX_CONTROL** TxControl) {
  if (TxControl == nullptr) return NAL_INVALID_PARAMETER;
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  *TxControl = data->TxControls != nullptr ? &data->TxControls[data->CurrentTxQueue] : nullptr;
  return NAL_SUCCESS;
}

void* _NalAmbriGetTransmitBufferAddress(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (Queue == 0xFFFFFFFF) Queue = data->CurrentTxQueue;
  if (Queue >= data->TxQueueCount || data->TxControls == nullptr) return nullptr;
  const AMBRI_TX_CONTROL& tx = data->TxControls[Queue];
  if (tx.BufferIndexTable == nullptr || tx.NextAvailDesc >= tx.DescriptorCount) return nullptr;
  const u32 index = tx.BufferIndexTable[tx.NextAvailDesc];
  const NAL_TRANSMIT_BUFFER_POOL& pool = _NalHandleToStructurePtr(Handle)->TransmitBufferPool;
  if (index == NAL_AMBRI_BUFFER_NONE || index >= pool.Count) return nullptr;
  return pool.Entries[index].VirtualAddress;
}

void* _NalAmbriGetReceiveBufferAddress(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (Queue == 0xFFFFFFFF) Queue = data->CurrentRxQueue;
  if (Queue >= data->RxQueueCount || data->RxControls == nullptr) return nullptr;
  const AMBRI_RX_CONTROL& rx = data->RxControls[Queue];
  if (rx.BufferVirtualAddresses == nullptr || rx.NextToCheck >= rx.BufferCount) return nullptr;
  return rx.BufferVirtualAddresses[rx.NextToCheck];
}

// ---- Ring set-up ----

void _NalAmbriSetupTransmitStructuresPerQueue(NAL_ADAPTER_STRUCTURE* Adapter,
                                              AMBRI_TX_CONTROL* TxControl, u32 Queue) {
  if (TxControl == nullptr || TxControl->RingVirtualAddress == nullptr) return;
  NAL_ADAPTER_HANDLE handle = Adapter;
  NalKernelMemset(TxControl->RingVirtualAddress, 0,
                  TxControl->DescriptorCount * NAL_AMBRI_DESCRIPTOR_SIZE);
  TxControl->NextAvailDesc = 0;
  TxControl->ResourcesAvailable = TxControl->DescriptorCount;
  TxControl->Spare1 = 0;
  const NAL_TX_RING_FIELDS fields = NalTxRingFieldsOf(*TxControl);
  _NalClearTxRingBufferTable(fields);
  const bool old = Adapter->MacType == NAL_AMBRIA;
  TxControl->HeadOffset = old ? NAL_AMBRI_OLD_TDH : NalAmbriTxQueueRegister(Queue, NAL_AMBRI_TDH);
  TxControl->TailOffset = old ? NAL_AMBRI_OLD_TDT : NalAmbriTxQueueRegister(Queue, NAL_AMBRI_TDT);
  const NAL_RING_REGISTERS registers = {NalAmbriTxQueueRegister(Queue, NAL_AMBRI_TDBAL),
                                        NalAmbriTxQueueRegister(Queue, NAL_AMBRI_TDBAH),
                                        NalAmbriTxQueueRegister(Queue, NAL_AMBRI_TDLEN),
                                        TxControl->HeadOffset,
                                        TxControl->TailOffset,
                                        NalAmbriTxQueueRegister(Queue, NAL_AMBRI_TDWBAL),
                                        NalAmbriTxQueueRegister(Queue, NAL_AMBRI_TDWBAH)};
  const bool head_write_back = NalAmbriIsServerMac(Adapter->MacType) &&
                               Adapter->TxResourceMethod == NAL_RESOURCE_METHOD_HEAD_WRITEBACK;
  if (_NalProgramTxRing(handle, kRingLayout, registers, fields, head_write_back)) {
    NalKernelMemset(TxControl->HeadWriteBackVirtualAddress, 0, 4);
  }
}

void _NalAmbriSetupReceiveStructuresPerQueue(NAL_ADAPTER_STRUCTURE* Adapter,
                                             AMBRI_RX_CONTROL* RxControl, u32 Queue) {
  if (RxControl == nullptr || RxControl->RingVirtualAddress == nullptr) return;
  NAL_ADAPTER_HANDLE handle = Adapter;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  const bool vf = Adapter->IsVirtualFunction;
  NalDebugPrint(kSetupMask, "_NalAmbriSetupReceiveStructuresPerQueue: Queue Number is %d\n", Queue);
  NalDebugPrint(kSetupMask, "_NalAmbriSetupReceiveStructuresPerQueue: RxControl is %p\n",
                static_cast<void*>(RxControl));
  NalDebugPrint(kSetupMask, "_NalAmbriSetupReceiveStructuresPerQueue: Desc Type is %d\n",
                RxControl->DescriptorType);
  RxControl->TailOffset = RxRegister(handle, Queue, NAL_AMBRI_RDT);
  RxControl->HeadOffset = RxRegister(handle, Queue, NAL_AMBRI_RDH);
  RxControl->ResourcesAvailable = 0;

  const bool advanced = NalAmbriIsServerMac(mac) && RxControl->DescriptorType == 1;
  u8* ring = static_cast<u8*>(RxControl->RingVirtualAddress);
  for (u32 i = 0; i < RxControl->DescriptorCount; i++) {
    u8 descriptor[NAL_AMBRI_DESCRIPTOR_SIZE] = {};
    const u64 address =
        RxControl->BufferPhysicalAddresses != nullptr ? RxControl->BufferPhysicalAddresses[i] : 0;
    std::memcpy(descriptor, &address, 8);
    if (advanced) std::memcpy(descriptor + 8, &address, 8);
    NalDebugPrint(0x20, "Setup: setting desc %d buffer address to 0x%08x'%08x\n", i,
                  static_cast<u32>(address >> 32), static_cast<u32>(address));
    _NalWriteBackDescriptor(ring + i * NAL_AMBRI_DESCRIPTOR_SIZE, descriptor, 0, FALSE);
    if (RxControl->DescriptorShadow != nullptr) {
      std::memset(static_cast<u8*>(RxControl->DescriptorShadow) + i * NAL_AMBRI_DESCRIPTOR_SIZE, 0,
                  NAL_AMBRI_DESCRIPTOR_SIZE);
    }
  }

  auto program_ring = [&] {
    const NAL_RING_REGISTERS registers = {RxRegister(handle, Queue, NAL_AMBRI_RDBAL),
                                          RxRegister(handle, Queue, NAL_AMBRI_RDBAH),
                                          RxRegister(handle, Queue, NAL_AMBRI_RDLEN),
                                          RxControl->HeadOffset,
                                          RxControl->TailOffset,
                                          0,
                                          0};
    _NalProgramRingBase(handle, kRingLayout, registers, RxControl->RingPhysicalAddress,
                        RxControl->DescriptorCount);
  };
  const u32 rxdctl = RxRegister(handle, Queue, NAL_AMBRI_RXDCTL);
  const u32 last = RxControl->DescriptorCount - 1;
  if (mac >= NAL_AMBRIAA) {
    program_ring();
    if (!_NalAmbriIsQueueEnabled(handle, Queue, FALSE)) {
      ChangeRegister(handle, rxdctl, 0, kQueueEnable);
    }
    _NalAmbriSetupReceiveControl(Adapter, Queue);
    if (!(ReadRegister(handle, NAL_AMBRI_RCTL) & 0x2))
      ChangeRegister(handle, NAL_AMBRI_RCTL, 0, 0x2);
    WriteRegister(handle, RxControl->HeadOffset, 0);
    WriteRegister(handle, RxControl->TailOffset, last);
  } else if (mac >= NAL_AMBRIY) {
    if (!vf && !(ReadRegister(handle, NAL_AMBRI_RCTL) & 0x2)) {
      ChangeRegister(handle, NAL_AMBRI_RCTL, 0, 0x2);
    }
    if (!vf && !_NalAmbriIsQueueEnabled(handle, Queue, FALSE)) {
      ChangeRegister(handle, rxdctl, 0, kQueueEnable);
    }
    _NalAmbriSetupReceiveControl(Adapter, Queue);
    program_ring();
    WriteRegister(handle, RxControl->HeadOffset, 0);
    if (!vf) WriteRegister(handle, RxControl->TailOffset, last);
  } else if (mac >= NAL_AMBRII) {
    ChangeRegister(handle, NAL_AMBRI_RFCTL, 0x8000,
                   _NalAmbriGetRxDescriptorType(handle) == 1 ? 0x8000 : 0);
    ChangeRegister(handle, NAL_AMBRI_RCTL, 0xC00, 0);
    _NalAmbriSetupReceiveControl(Adapter, Queue);
    program_ring();
    WriteRegister(handle, RxControl->HeadOffset, 0);
    if (!vf) WriteRegister(handle, RxControl->TailOffset, last);
  } else {
    program_ring();
    WriteRegister(handle, RxControl->HeadOffset, 0);
    if (!vf) WriteRegister(handle, RxControl->TailOffset, last);
    if (mac == NAL_AMBRIA) {
      for (u32 offset : {0x2900u, 0x2904u, 0x2908u, 0x2910u, 0x2918u}) {
        WriteRegister(handle, offset, 0);
      }
    }
  }
  RxControl->NextToCheck = 0;
}

NAL_STATUS _NalAmbriSetupTransmitAndReceiveStructures(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Adapter);
  if (data->RxControls != nullptr) {
    for (u32 q = 0; q < data->RxQueueCount; q++) {
      _NalAmbriSetupReceiveStructuresPerQueue(Adapter, &data->RxControls[q], q);
    }
  }
  if (data->TxControls != nullptr) {
    for (u32 q = 0; q < data->TxQueueCount; q++) {
      _NalAmbriSetupTransmitStructuresPerQueue(Adapter, &data->TxControls[q], q);
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetupReceiveControl(NAL_ADAPTER_STRUCTURE* Adapter, u32 Queue) {
  if (Adapter->IsVirtualFunction) return _NalAmbriVirtSetupReceiveControl(Adapter, Queue);
  NAL_ADAPTER_HANDLE handle = Adapter;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  const u32 size = _NalRingBufferSize();
  u32 rctl = ReadRegister(handle, NAL_AMBRI_RCTL) | 0x4000020;
  if (mac < NAL_AMBRIY || size < 4096) {
    rctl &= ~(1u << 25);
    switch (size) {
      case 512:
        rctl |= 0x20000;
        break;
      case 1024:
        rctl |= 0x10000;
        break;
      case 2048:
        break;
      case 4096:
        rctl |= 0x2030000;
        break;
      case 8192:
        rctl |= 0x2020000;
        break;
      case 16384:
        rctl |= 0x2010000;
        break;
      default:
        rctl |= 0x30000;
        break;
    }
  }
  WriteRegister(handle, NAL_AMBRI_RCTL, rctl);
  if (mac >= NAL_AMBRIZ) {
    const u32 vmolr = ReadRegister(handle, NAL_AMBRI_VMOLR + 4 * Queue) | 0x59010000;
    WriteRegister(handle, NAL_AMBRI_VMOLR + 4 * Queue, vmolr);
    NalDebugPrint(kSetupMask, "Wrote 0x%08x to the VMOLR\n", vmolr);
  }
  if (mac >= NAL_AMBRII && mac <= NAL_AMBRIX) {
    rctl &= ~0xC00u;
    WriteRegister(handle, NAL_AMBRI_RCTL, rctl);
    NalDebugPrint(kSetupMask, "Wrote 0x%08x to the RCTL\n", rctl);
    ChangeRegister(handle, NAL_AMBRI_RFCTL, 0x8000,
                   _NalAmbriGetRxDescriptorType(handle) == 1 ? 0x8000 : 0);
  }
  if (NalAmbriIsServerMac(mac)) {
    NAL_AMBRI_PRIVATE_DATA* data = DataOf(Adapter);
    const u32 type = data->RxControls != nullptr && Queue < data->RxQueueCount
                         ? data->RxControls[Queue].DescriptorType
                         : 0;
    const u32 offset = NalAmbriRxQueueRegister(Queue, NAL_AMBRI_SRRCTL);
    u32 srrctl = ReadRegister(handle, offset);
    if (size > 2048) srrctl |= size >> 10;
    srrctl &= ~0x3F00u;
    srrctl &= ~0x6000000u;
    srrctl |= type << 25;
    srrctl |= 0x80000000u;
    WriteRegister(handle, offset, srrctl);
    NalDebugPrint(0x100800, "Wrote 0x%08x to the SRRCTL%d\n", srrctl, Queue);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetupTransmitControl(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_ADAPTER_HANDLE handle = Adapter;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  u32 tctl = ReadRegister(handle, NAL_AMBRI_TCTL);
  if (mac == 50 || mac == 51) tctl |= 0x10000000;
  tctl |= 0x3F0F8;
  if (mac == NAL_AMBRIAF) tctl &= ~0xC0000u;
  WriteRegister(handle, NAL_AMBRI_TCTL, tctl);
  u32 gap = 0;
  if (mac < 3) {
    gap = 0xA0080A;
  } else {
    gap = NalGetMediaType(handle) != 0 ? 0x602009 : 0x602008;
  }
  WriteRegister(handle, NAL_AMBRI_TIPG, gap);
  return NAL_SUCCESS;
}

// ---- Queue control ----

NAL_STATUS _NalAmbriSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (Queue >= data->TxQueueCount || data->TxControls == nullptr) return NAL_INVALID_PARAMETER;
  data->CurrentTxQueue = Queue;
  NAL_STATUS status = NAL_SUCCESS;
  if (data->TxQueueCount > 1 && data->TxControls[Queue].RingVirtualAddress == nullptr) {
    status = NalAllocateTransmitResources(Handle, 0xFFFFFFFF, 0);
    if (status != NAL_SUCCESS) return status;
    _NalAmbriSetupTransmitStructuresPerQueue(adapter, &data->TxControls[Queue], Queue);
  }
  const NAL_MAC_TYPE mac = adapter->MacType;
  if (NalAmbriIsServerMac(mac)) {
    ChangeRegister(Handle, NalAmbriTxQueueRegister(Queue, NAL_AMBRI_TXDCTL), 0, kQueueEnable);
  } else if (mac >= NAL_AMBRII && Queue < 4) {
    const u32 tarc = NalAmbriTxQueueRegister(Queue, NAL_AMBRI_TARC);
    ChangeRegister(Handle, tarc, mac == 51 ? 0x3u : 0u, mac == 51 ? (1u << 10) | 1u : 1u << 10);
  }
  return status;
}

NAL_STATUS _NalAmbriSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (Queue >= data->RxQueueCount || data->RxControls == nullptr) return NAL_INVALID_PARAMETER;
  data->CurrentRxQueue = Queue;
  if (data->RxQueueCount < 2 || data->RxControls[Queue].RingVirtualAddress != nullptr) {
    return NAL_SUCCESS;
  }
  const NAL_STATUS status = _NalAmbriAllocateReceiveResources(Handle, 0, 0, Queue);
  if (status != NAL_SUCCESS) return status;
  _NalAmbriSetupReceiveStructuresPerQueue(_NalHandleToStructurePtr(Handle),
                                          &data->RxControls[Queue], Queue);
  return NAL_SUCCESS;
}

BOOLEAN _NalAmbriIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit) {
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  if (Transmit) {
    if (NalAmbriIsServerMac(mac)) {
      return (ReadRegister(Handle, NalAmbriTxQueueRegister(Queue, NAL_AMBRI_TXDCTL)) &
              kQueueEnable) != 0;
    }
    if (mac >= NAL_AMBRIO && Queue < 4) {
      return (ReadRegister(Handle, NalAmbriTxQueueRegister(Queue, NAL_AMBRI_TARC)) & (1u << 10)) !=
             0;
    }
    return Queue == 0;
  }
  if (NalAmbriIsServerMac(mac)) {
    return (ReadRegister(Handle, NalAmbriRxQueueRegister(Queue, NAL_AMBRI_RXDCTL)) &
            kQueueEnable) != 0;
  }
  if (mac == 52) {
    return Queue == 0 || (ReadRegister(Handle, NAL_AMBRI_MRQC) & 0x3) != 0;
  }
  return Queue == 0;
}

NAL_STATUS _NalAmbriDisableRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (Queue >= data->RxQueueCount ||
      !NalAmbriIsServerMac(_NalHandleToStructurePtr(Handle)->MacType)) {
    return NAL_INVALID_PARAMETER;
  }
  ChangeRegister(Handle, NalAmbriRxQueueRegister(Queue, NAL_AMBRI_RXDCTL), kQueueEnable, 0);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Enable) {
    ChangeRegister(Handle, NAL_AMBRI_TCTL, 0, 0x2);
    _NalAmbriSetCurrentTxQueue(Handle, DataOf(Handle)->CurrentTxQueue);
  } else {
    ChangeRegister(Handle, NAL_AMBRI_TCTL, 0x2, 0);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_MAC_TYPE mac = adapter->MacType;
  const u32 rah0 = 0x5404;
  if (!Enable) {
    ChangeRegister(Handle, NAL_AMBRI_RCTL, 0x801E, 0);
    for (u32 i = 0; i < 15; i++) ChangeRegister(Handle, 0x5404 + 8 * i, 0x80000000u, 0);
    WriteRegister(Handle, 0x5800, 0);
  } else {
    u32 rctl = ReadRegister(Handle, NAL_AMBRI_RCTL) | 0x801E;
    if (mac >= NAL_AMBRIZ && (ReadRegister(Handle, NAL_AMBRI_MRQC) & 3) == 3) {
      NalDebugPrint(0x200,
                    "Quepart is set. Disabling promiscuious modes unicast, multicast, and "
                    "broadcast in RCTL register\n");
      rctl &= ~0x8018u;
    }
    WriteRegister(Handle, NAL_AMBRI_RCTL, rctl);
    ChangeRegister(Handle, rah0, 0, 0x80000000u);
    if (NalAmbriIsServerMac(mac)) {
      const u32 tail = NalAmbriRxQueueRegister(0, NAL_AMBRI_RDT);
      WriteRegister(Handle, tail, ReadRegister(Handle, tail));
    }
  }
  if (adapter->DeviceId == NAL_AMBRI_RX_MISC_DEVICE_ID) ChangeRegister(Handle, 0x2814, 1u << 12, 0);
  return NAL_SUCCESS;
}

// ---- Descriptor types ----

NAL_STATUS _NalAmbriSetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (adapter->MacType < NAL_AMBRII) return NAL_FEATURE_NOT_SUPPORTED;
  if (Type >= 2) return NAL_INVALID_PARAMETER;
  if (data->RxControls == nullptr) return NAL_SUCCESS;
  for (u32 q = 0; q < data->RxQueueCount; q++) {
    AMBRI_RX_CONTROL* rx = &data->RxControls[q];
    if (rx->DescriptorType == Type) continue;
    rx->DescriptorType = Type;
    if (adapter->MacType <= NAL_AMBRIX) {
      ChangeRegister(Handle, NAL_AMBRI_RFCTL, 0x8000, Type == 1 ? 0x8000 : 0);
    }
    if (rx->RingVirtualAddress != nullptr) _NalAmbriSetupReceiveControl(adapter, q);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetTxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (_NalHandleToStructurePtr(Handle)->MacType < NAL_AMBRII) return NAL_FEATURE_NOT_SUPPORTED;
  if (Type >= 2) return NAL_INVALID_PARAMETER;
  if (data->TxControls == nullptr) return NAL_SUCCESS;
  for (u32 q = 0; q < data->TxQueueCount; q++) {
    if (data->TxControls[q].DescriptorType == Type) continue;
    NalDebugPrint(kSetupMask, "Setting TX descriptor type %d\n", Type);
    data->TxControls[q].DescriptorType = Type;
  }
  return NAL_SUCCESS;
}

u32 _NalAmbriGetRxDescriptorType(NAL_ADAPTER_HANDLE Handle) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (_NalHandleToStructurePtr(Handle)->MacType < NAL_AMBRII || data->RxControls == nullptr) {
    return 0;
  }
  return data->RxControls[data->CurrentRxQueue].DescriptorType;
}

u32 _NalAmbriGetTxDescriptorType(NAL_ADAPTER_HANDLE Handle) {
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  if (_NalHandleToStructurePtr(Handle)->MacType < NAL_AMBRII || data->TxControls == nullptr) {
    return 0;
  }
  return data->TxControls[data->CurrentTxQueue].DescriptorType;
}
