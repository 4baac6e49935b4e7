// Public transmit, receive and queue operations beyond the common shape:
// the current-queue forms, the queue checks, the confirm time-out default,
// the queue-0 rules and the bulk packet path.
#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"

namespace {

u32 DefaultPolls(u32 Timeout) {
  return Timeout == 0 ? NAL_DEFAULT_CONFIRM_POLLS : Timeout;
}

bool TxQueueInRange(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  return Queue < NalGetTxQueueCount(Handle);
}

bool RxQueueInRange(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  return Queue < NalGetRxQueueCount(Handle);
}

}  // namespace

// ---- Current-queue forms ----

NAL_STATUS NalTransmitData(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size, u32* Options) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).TransmitDataOnQueue;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, NalGetCurrentTxQueue(Handle), Buffer, Size, Options);
}

NAL_STATUS NalTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size, u32 Timeout,
                                     u32* Options) {
  Timeout = DefaultPolls(Timeout);
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).TransmitDataOnQueueAndConfirm;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, NalGetCurrentTxQueue(Handle), Buffer, Size, Timeout, Options);
}

NAL_STATUS NalTransmitDataOnQueueAndConfirmEx(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                              u32 Size, u32 Timeout, u32 TransmitOption,
                                              u32* Descriptor) {
  Timeout = DefaultPolls(Timeout);
  if (!NAL_HANDLE_VALID(Handle) || !TxQueueInRange(Handle, Queue)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).TransmitDataOnQueueAndConfirmEx;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, Queue, Buffer, Size, Timeout, TransmitOption, Descriptor);
}

NAL_STATUS NalReceiveData(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size, u32* RxStatus) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).ReceiveDataOnQueue;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, NalGetCurrentRxQueue(Handle), Buffer, Size, RxStatus);
}

NAL_STATUS NalGetTransmitResourceCount(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).GetTransmitResourceCountOnQueue;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, NalGetCurrentTxQueue(Handle), Count);
}

NAL_STATUS NalGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  if (!NAL_HANDLE_VALID(Handle) || Count == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).GetReceiveResourceCountOnQueue;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, NalGetCurrentRxQueue(Handle), Count);
}

NAL_STATUS NalTransmitDataAndDescriptor(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                        u32* Options, u8* Descriptor) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).TransmitDataAndDescriptorOnQueue;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, NalGetCurrentTxQueue(Handle), Buffer, Size, Options, Descriptor);
}

NAL_STATUS NalTransmitDescriptor(NAL_ADAPTER_HANDLE Handle, u8* Descriptor) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).TransmitDescriptorOnQueue;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, NalGetCurrentTxQueue(Handle), Descriptor);
}

NAL_STATUS NalReceiveDataAndDescriptor(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                       u32* RxStatus, u8* Descriptor) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).ReceiveDataAndDescriptorOnQueue;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  return Slot(Handle, NalGetCurrentRxQueue(Handle), Buffer, Size, RxStatus, Descriptor);
}

// ---- Queue-addressed forms ----

NAL_STATUS NalTransmitDataOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                                  u32* Options) {
  if (!NAL_HANDLE_VALID(Handle) || !TxQueueInRange(Handle, Queue)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).TransmitDataOnQueue;
  return Slot != nullptr ? Slot(Handle, Queue, Buffer, Size, Options) : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalTransmitDataOnQueueAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                            u32 Size, u32 Timeout, u32* Options) {
  Timeout = DefaultPolls(Timeout);
  if (!NAL_HANDLE_VALID(Handle) || !TxQueueInRange(Handle, Queue)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).TransmitDataOnQueueAndConfirm;
  return Slot != nullptr ? Slot(Handle, Queue, Buffer, Size, Timeout, Options)
                         : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalTransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                               u32 Size, u32* Options, u8* Descriptor) {
  if (!NAL_HANDLE_VALID(Handle) || !TxQueueInRange(Handle, Queue)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).TransmitDataAndDescriptorOnQueue;
  return Slot != nullptr ? Slot(Handle, Queue, Buffer, Size, Options, Descriptor)
                         : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalTransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Descriptor) {
  if (!NAL_HANDLE_VALID(Handle) || !TxQueueInRange(Handle, Queue)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).TransmitDescriptorOnQueue;
  return Slot != nullptr ? Slot(Handle, Queue, Descriptor) : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalReceiveDataOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                                 u32* RxStatus) {
  if (!NAL_HANDLE_VALID(Handle) || !RxQueueInRange(Handle, Queue)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).ReceiveDataOnQueue;
  return Slot != nullptr ? Slot(Handle, Queue, Buffer, Size, RxStatus) : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalReceiveDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                              u32* Size, u32* RxStatus, u8* Descriptor) {
  if (!NAL_HANDLE_VALID(Handle) || !RxQueueInRange(Handle, Queue)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).ReceiveDataAndDescriptorOnQueue;
  return Slot != nullptr ? Slot(Handle, Queue, Buffer, Size, RxStatus, Descriptor)
                         : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalGetTransmitResourceCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count) {
  if (!NAL_HANDLE_VALID(Handle) || !TxQueueInRange(Handle, Queue)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot = NalSlots(Handle).GetTransmitResourceCountOnQueue;
  return Slot != nullptr ? Slot(Handle, Queue, Count) : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalGetReceiveResourceCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count) {
  if (!NAL_HANDLE_VALID(Handle) || !RxQueueInRange(Handle, Queue) || Count == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).GetReceiveResourceCountOnQueue;
  return Slot != nullptr ? Slot(Handle, Queue, Count) : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalFlushReceiveQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  u32 Waiting = 0;
  NAL_STATUS Status = NalGetReceiveResourceCountOnQueue(Handle, Queue, &Waiting);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  for (u32 i = 0; i < Waiting; i++) {
    u32 Count = 0;
    Status = NalGetReceiveResourceCountOnQueue(Handle, Queue, &Count);
    if (Status != NAL_SUCCESS || Count == 0) {
      break;
    }
    Status = NalReceiveDataOnQueue(Handle, Queue, nullptr, nullptr, nullptr);
    if (Status != NAL_SUCCESS) {
      break;
    }
  }
  return Status;
}

// ---- Bulk path ----

NAL_STATUS NalLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                          u32 PacketSize, u32* Count) {
  if (!NAL_HANDLE_VALID(Handle) || !TxQueueInRange(Handle, Queue)) {
    return NAL_INVALID_PARAMETER;
  }
  u32 MaximumPacketSize = 0;
  NalGetMaximumPacketSize(Handle, &MaximumPacketSize);
  if (Packets == nullptr || Count == nullptr || TotalSize == 0 || TotalSize < PacketSize ||
      PacketSize == 0 || PacketSize > MaximumPacketSize || TotalSize % PacketSize != 0) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).LoadPackets;
  return Slot != nullptr ? Slot(Handle, Queue, Packets, TotalSize, PacketSize, Count)
                         : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                              u32 PacketSize, u32* Count) {
  if (!NAL_HANDLE_VALID(Handle) || !TxQueueInRange(Handle, Queue) || Count == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).TransmitPackets;
  return Slot != nullptr ? Slot(Handle, Queue, Packets, TotalSize, PacketSize, Count)
                         : NAL_NOT_IMPLEMENTED;
}

NAL_STATUS NalGetMaximumPacketSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  if (!NAL_HANDLE_VALID(Handle) || Size == nullptr) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  const auto Slot = Adapter->NalInterface.GetMaximumPacketSize;
  if (Slot != nullptr) {
    Slot(Handle);  // recomputes the stored limit; its answer is not needed
  }
  *Size = Adapter->MaximumPacketSize;
  return NAL_SUCCESS;
}

// ---- Queue selection ----

namespace {

NAL_STATUS SetCurrentQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, bool Transmit) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Slot =
      Transmit ? NalSlots(Handle).SetCurrentTxQueue : NalSlots(Handle).SetCurrentRxQueue;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle, Queue) : NAL_NOT_IMPLEMENTED;
  // A family without queue selection has only queue 0, always current.
  if (Status == NAL_NOT_IMPLEMENTED && Queue == 0) {
    return NAL_SUCCESS;
  }
  return Status;
}

}  // namespace

NAL_STATUS NalSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  return SetCurrentQueue(Handle, Queue, true);
}

NAL_STATUS NalSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  return SetCurrentQueue(Handle, Queue, false);
}

NAL_STATUS NalGetReceiveQueueInfoOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Record) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Record == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).GetReceiveQueueInfoOnQueue;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle, Queue, Record) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_NOT_IMPLEMENTED && Queue == 0) {
    return NalGetReceiveQueueInfo(Handle, Record);
  }
  return Status;
}

NAL_STATUS NalGetTransmitQueueInfoOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Record) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Record == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).GetTransmitQueueInfoOnQueue;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle, Queue, Record) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_NOT_IMPLEMENTED && Queue == 0) {
    return NalGetTransmitQueueInfo(Handle, Record);
  }
  return Status;
}

NAL_RESOURCE_CALCULATION_METHOD NalGetResourceCalculationMethod(NAL_ADAPTER_HANDLE Handle,
                                                                BOOLEAN Transmit) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return 0;
  }
  const NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  return Transmit ? Adapter->TxResourceMethod : Adapter->RxResourceMethod;
}
