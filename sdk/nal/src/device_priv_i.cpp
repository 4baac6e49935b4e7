// The dispatchers of the module-private operations table.
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "nalos.h"
#include "nalprivate.h"

namespace {

template <typename Func>
Func Slot(NAL_ADAPTER_HANDLE Handle, NAL_PRIVATE_SLOT Index) {
  NAL_PRIVATE_INTERFACE* table = _NalHandleToStructurePtr(Handle)->PrivateInterface;
  return table == nullptr ? nullptr : reinterpret_cast<Func>(table->Slots[Index]);
}

// Adapter-handle dispatch: the handle must stand in the handle table.
template <typename Func, typename... Args>
NAL_STATUS CallChecked(NAL_ADAPTER_HANDLE Handle, NAL_PRIVATE_SLOT Index, Args... args) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  Func function = Slot<Func>(Handle, Index);
  if (function == nullptr) return NAL_NOT_IMPLEMENTED;
  return function(Handle, args...);
}

// Virtual-function dispatch through the physical function's table.
template <typename Func, typename... Args>
NAL_STATUS CallVf(NAL_VF_HANDLE* Vf, NAL_PRIVATE_SLOT Index, Args... args) {
  if (Vf == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  Func function = Slot<Func>(Vf->PhysicalFunction, Index);
  if (function == nullptr) return NAL_NOT_IMPLEMENTED;
  return function(Vf, args...);
}

// Unchecked dispatch: the caller holds an open adapter's handle.
template <typename Func, typename... Args>
NAL_STATUS CallUnchecked(NAL_ADAPTER_HANDLE Handle, NAL_PRIVATE_SLOT Index, Args... args) {
  Func function = Slot<Func>(Handle, Index);
  if (function == nullptr) return NAL_NOT_IMPLEMENTED;
  return function(Handle, args...);
}

}  // namespace

NAL_STATUS _NalEnableQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit) {
  return CallChecked<NAL_PRIV_QUEUE_FUNC>(Handle, NAL_PRIV_ENABLE_QUEUE, Queue, Transmit);
}

NAL_STATUS _NalDisableQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit) {
  return CallChecked<NAL_PRIV_QUEUE_FUNC>(Handle, NAL_PRIV_DISABLE_QUEUE, Queue, Transmit);
}

NAL_STATUS _NalVfInitializeAdapter(NAL_ADAPTER_HANDLE Handle, u32 VfNumber, NAL_VF_HANDLE** Vf,
                                   u32 Flags) {
  if (Vf == nullptr) return NAL_INVALID_PARAMETER;
  auto* record =
      static_cast<NAL_VF_HANDLE*>(NalAllocateMemory(sizeof(NAL_VF_HANDLE), __FILE__, __LINE__));
  *Vf = record;
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  record->PhysicalFunction = Handle;

  NAL_STATUS status = NAL_INVALID_ADAPTER_HANDLE;
  NAL_PRIV_VF_INIT_FUNC function = nullptr;
  if (_NalIsHandleValid(Handle)) {
    function = Slot<NAL_PRIV_VF_INIT_FUNC>(Handle, NAL_PRIV_VF_INITIALIZE_ADAPTER);
    status = NAL_NOT_IMPLEMENTED;
  }
  if (function == nullptr) {
    // No virtual function was opened: the record is not handed out.
    NalFreeMemory(record, __FILE__, __LINE__);
    *Vf = nullptr;
    return status;
  }
  status = function(Handle, VfNumber, Vf, Flags);
  // A module that put its own record in place of this one owns that one.
  if (*Vf != record) NalFreeMemory(record, __FILE__, __LINE__);
  return status;
}

NAL_STATUS _NalVfReleaseAdapter(NAL_VF_HANDLE* Vf) {
  return CallVf<NAL_PRIV_VF_FUNC>(Vf, NAL_PRIV_VF_RELEASE_ADAPTER);
}
NAL_STATUS _NalVfInitializeAdminQ(NAL_VF_HANDLE* Vf, u32 Value) {
  return CallVf<NAL_PRIV_VF_U32_FUNC>(Vf, NAL_PRIV_VF_INITIALIZE_ADMINQ, Value);
}
NAL_STATUS _NalVfShutdownAdminQ(NAL_VF_HANDLE* Vf) {
  return CallVf<NAL_PRIV_VF_FUNC>(Vf, NAL_PRIV_VF_SHUTDOWN_ADMINQ);
}
NAL_STATUS _NalVfOperation6(NAL_VF_HANDLE* Vf, u32 A, u32 B, u32 C, u32 D, u8 E) {
  return CallVf<NAL_PRIV_VF_OP6_FUNC>(Vf, NAL_PRIV_VF_OPERATION_6, A, B, C, D, E);
}
NAL_STATUS _NalVfOperation7(NAL_VF_HANDLE* Vf) {
  return CallVf<NAL_PRIV_VF_FUNC>(Vf, NAL_PRIV_VF_OPERATION_7);
}
NAL_STATUS _NalSendMessageFromVfToPf(NAL_VF_HANDLE* Vf, u8* Message, u16 Length) {
  return CallVf<NAL_PRIV_VF_SEND_FUNC>(Vf, NAL_PRIV_SEND_MESSAGE_FROM_VF_TO_PF, Message, Length);
}

NAL_STATUS _NalReceiveMessageFromVf(NAL_ADAPTER_HANDLE Handle, u8* Message, u16* Length) {
  if (!_NalIsHandleValid(Handle) || Message == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  return CallChecked<NAL_PRIV_PF_RECEIVE_FUNC>(Handle, NAL_PRIV_RECEIVE_MESSAGE_FROM_VF, Message,
                                               Length);
}

NAL_STATUS _NalSendMessageFromPfToVf(NAL_ADAPTER_HANDLE Handle, u32 VfNumber, u8* Message,
                                     u16 Length) {
  if (!_NalIsHandleValid(Handle) || Message == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  return CallChecked<NAL_PRIV_PF_SEND_FUNC>(Handle, NAL_PRIV_SEND_MESSAGE_FROM_PF_TO_VF, VfNumber,
                                            Message, Length);
}

NAL_STATUS _NalReceiveMessageFromPf(NAL_VF_HANDLE* Vf, u8* Message, u16* Length) {
  return CallVf<NAL_PRIV_VF_RECEIVE_FUNC>(Vf, NAL_PRIV_RECEIVE_MESSAGE_FROM_PF, Message, Length);
}
NAL_STATUS _NalVfGetCurrentTxQueue(NAL_VF_HANDLE* Vf, u32* Queue) {
  return CallVf<NAL_PRIV_VF_GET_QUEUE_FUNC>(Vf, NAL_PRIV_VF_GET_CURRENT_TX_QUEUE, Queue);
}
NAL_STATUS _NalVfGetCurrentRxQueue(NAL_VF_HANDLE* Vf, u32* Queue) {
  return CallVf<NAL_PRIV_VF_GET_QUEUE_FUNC>(Vf, NAL_PRIV_VF_GET_CURRENT_RX_QUEUE, Queue);
}
NAL_STATUS _NalVfOperation14(NAL_VF_HANDLE* Vf, u32 A, u32 B, u32 C, u32 D, u32 E) {
  return CallVf<NAL_PRIV_VF_OP14_FUNC>(Vf, NAL_PRIV_VF_OPERATION_14, A, B, C, D, E);
}
NAL_STATUS _NalVfOperation15(NAL_VF_HANDLE* Vf) {
  return CallVf<NAL_PRIV_VF_FUNC>(Vf, NAL_PRIV_VF_OPERATION_15);
}
NAL_STATUS _NalVfEnableQueue(NAL_VF_HANDLE* Vf, u32 Queue, BOOLEAN Transmit) {
  return CallVf<NAL_PRIV_VF_QUEUE_FUNC>(Vf, NAL_PRIV_VF_ENABLE_QUEUE, Queue, Transmit);
}
NAL_STATUS _NalVfDisableQueue(NAL_VF_HANDLE* Vf, u32 Queue, BOOLEAN Transmit) {
  return CallVf<NAL_PRIV_VF_QUEUE_FUNC>(Vf, NAL_PRIV_VF_DISABLE_QUEUE, Queue, Transmit);
}
NAL_STATUS _NalVfAllocateTransmitResources(NAL_VF_HANDLE* Vf, u32 A, u32 B) {
  return CallVf<NAL_PRIV_VF_U32X2_FUNC>(Vf, NAL_PRIV_VF_ALLOCATE_TX_RESOURCES, A, B);
}
NAL_STATUS _NalVfAllocateTransmitResourcesPerQueue(NAL_VF_HANDLE* Vf, u32 A, u32 B, u32 C) {
  return CallVf<NAL_PRIV_VF_U32X3_FUNC>(Vf, NAL_PRIV_VF_ALLOCATE_TX_RESOURCES_PER_QUEUE, A, B, C);
}
NAL_STATUS _NalVfAllocateReceiveResources(NAL_VF_HANDLE* Vf, u32 A, u32 B) {
  return CallVf<NAL_PRIV_VF_U32X2_FUNC>(Vf, NAL_PRIV_VF_ALLOCATE_RX_RESOURCES, A, B);
}
NAL_STATUS _NalVfAllocateReceiveResourcesPerQueue(NAL_VF_HANDLE* Vf, u32 A, u32 B, u32 C) {
  return CallVf<NAL_PRIV_VF_U32X3_FUNC>(Vf, NAL_PRIV_VF_ALLOCATE_RX_RESOURCES_PER_QUEUE, A, B, C);
}
NAL_STATUS _NalVfFreeTransmitResources(NAL_VF_HANDLE* Vf) {
  return CallVf<NAL_PRIV_VF_FUNC>(Vf, NAL_PRIV_VF_FREE_TX_RESOURCES);
}
NAL_STATUS _NalVfFreeTransmitResourcesPerQueue(NAL_VF_HANDLE* Vf, u32 Queue) {
  return CallVf<NAL_PRIV_VF_U32_FUNC>(Vf, NAL_PRIV_VF_FREE_TX_RESOURCES_PER_QUEUE, Queue);
}
NAL_STATUS _NalVfFreeReceiveResources(NAL_VF_HANDLE* Vf) {
  return CallVf<NAL_PRIV_VF_FUNC>(Vf, NAL_PRIV_VF_FREE_RX_RESOURCES);
}
NAL_STATUS _NalVfFreeReceiveResourcesPerQueue(NAL_VF_HANDLE* Vf, u32 Queue) {
  return CallVf<NAL_PRIV_VF_U32_FUNC>(Vf, NAL_PRIV_VF_FREE_RX_RESOURCES_PER_QUEUE, Queue);
}

NAL_STATUS _NalGetModulePrivateValue(NAL_ADAPTER_HANDLE Handle, u32* Value) {
  return CallUnchecked<NAL_PRIV_VALUE_FUNC>(Handle, NAL_PRIV_GET_MODULE_PRIVATE_VALUE, Value);
}

NAL_STATUS _NalPreserveFeatureConfig(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Size) {
  return CallUnchecked<NAL_PRIV_PRESERVE_FUNC>(Handle, NAL_PRIV_PRESERVE_FEATURE_CONFIG, Image,
                                               Size);
}

NAL_STATUS _NalWriteAquantiaPhyFlashPage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                         u32 Offset) {
  // The generic page writer takes over when the module offers none.
  const NAL_STATUS status = CallUnchecked<NAL_PRIV_PAGE_WRITE_FUNC>(
      Handle, NAL_PRIV_WRITE_AQUANTIA_PHY_FLASH_PAGE, Image, ImageSize, Offset);
  if (status != NAL_NOT_IMPLEMENTED) return status;
  return _NalAquantiaWritePhyFlashPage(Handle, Image, ImageSize, Offset);
}
