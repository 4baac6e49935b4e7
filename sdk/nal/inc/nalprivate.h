// The module-private operations table: per-queue enable and disable, the
// virtual functions of a physical function, and three module extras. The
// dispatchers are internal to the adapter library.
#pragma once

#include "naladapter.h"
#include "naltypes.h"

// Slots of NAL_PRIVATE_INTERFACE.
enum NAL_PRIVATE_SLOT : u32 {
  NAL_PRIV_ENABLE_QUEUE = 0,
  NAL_PRIV_DISABLE_QUEUE = 1,
  NAL_PRIV_VF_INITIALIZE_ADAPTER = 2,
  NAL_PRIV_VF_RELEASE_ADAPTER = 3,
  NAL_PRIV_VF_INITIALIZE_ADMINQ = 4,
  NAL_PRIV_VF_SHUTDOWN_ADMINQ = 5,
  NAL_PRIV_VF_OPERATION_6 = 6,
  NAL_PRIV_VF_OPERATION_7 = 7,
  NAL_PRIV_SEND_MESSAGE_FROM_VF_TO_PF = 8,
  NAL_PRIV_RECEIVE_MESSAGE_FROM_VF = 9,
  NAL_PRIV_SEND_MESSAGE_FROM_PF_TO_VF = 10,
  NAL_PRIV_RECEIVE_MESSAGE_FROM_PF = 11,
  NAL_PRIV_VF_GET_CURRENT_TX_QUEUE = 12,
  NAL_PRIV_VF_GET_CURRENT_RX_QUEUE = 13,
  NAL_PRIV_VF_OPERATION_14 = 14,
  NAL_PRIV_VF_OPERATION_15 = 15,
  NAL_PRIV_VF_ENABLE_QUEUE = 16,
  NAL_PRIV_VF_DISABLE_QUEUE = 17,
  NAL_PRIV_VF_ALLOCATE_TX_RESOURCES = 18,
  NAL_PRIV_VF_ALLOCATE_TX_RESOURCES_PER_QUEUE = 19,
  NAL_PRIV_VF_ALLOCATE_RX_RESOURCES = 20,
  NAL_PRIV_VF_ALLOCATE_RX_RESOURCES_PER_QUEUE = 21,
  NAL_PRIV_VF_FREE_TX_RESOURCES = 22,
  NAL_PRIV_VF_FREE_TX_RESOURCES_PER_QUEUE = 23,
  NAL_PRIV_VF_FREE_RX_RESOURCES = 24,
  NAL_PRIV_VF_FREE_RX_RESOURCES_PER_QUEUE = 25,
  NAL_PRIV_GET_MODULE_PRIVATE_VALUE = 26,
  NAL_PRIV_PRESERVE_FEATURE_CONFIG = 27,
  NAL_PRIV_WRITE_AQUANTIA_PHY_FLASH_PAGE = 28,
};

// An opened virtual function: the module's data, then the physical
// function's adapter handle. Not an entry of the handle table.
typedef struct _NAL_VF_HANDLE {
  void* ModuleData;
  NAL_ADAPTER_HANDLE PhysicalFunction;
} NAL_VF_HANDLE;
typedef NAL_VF_HANDLE* NAL_VF_HANDLE_PTR;

// Slot types.
typedef NAL_STATUS (*NAL_PRIV_QUEUE_FUNC)(NAL_ADAPTER_HANDLE, u32, BOOLEAN);
typedef NAL_STATUS (*NAL_PRIV_VF_INIT_FUNC)(NAL_ADAPTER_HANDLE, u32, NAL_VF_HANDLE**, u32);
typedef NAL_STATUS (*NAL_PRIV_VF_FUNC)(NAL_VF_HANDLE*);
typedef NAL_STATUS (*NAL_PRIV_VF_U32_FUNC)(NAL_VF_HANDLE*, u32);
typedef NAL_STATUS (*NAL_PRIV_VF_U32X2_FUNC)(NAL_VF_HANDLE*, u32, u32);
typedef NAL_STATUS (*NAL_PRIV_VF_U32X3_FUNC)(NAL_VF_HANDLE*, u32, u32, u32);
typedef NAL_STATUS (*NAL_PRIV_VF_OP6_FUNC)(NAL_VF_HANDLE*, u32, u32, u32, u32, u8);
typedef NAL_STATUS (*NAL_PRIV_VF_OP14_FUNC)(NAL_VF_HANDLE*, u32, u32, u32, u32, u32);
typedef NAL_STATUS (*NAL_PRIV_VF_QUEUE_FUNC)(NAL_VF_HANDLE*, u32, BOOLEAN);
typedef NAL_STATUS (*NAL_PRIV_VF_SEND_FUNC)(NAL_VF_HANDLE*, u8*, u16);
typedef NAL_STATUS (*NAL_PRIV_VF_RECEIVE_FUNC)(NAL_VF_HANDLE*, u8*, u16*);
typedef NAL_STATUS (*NAL_PRIV_VF_GET_QUEUE_FUNC)(NAL_VF_HANDLE*, u32*);
typedef NAL_STATUS (*NAL_PRIV_PF_RECEIVE_FUNC)(NAL_ADAPTER_HANDLE, u8*, u16*);
typedef NAL_STATUS (*NAL_PRIV_PF_SEND_FUNC)(NAL_ADAPTER_HANDLE, u32, u8*, u16);
typedef NAL_STATUS (*NAL_PRIV_VALUE_FUNC)(NAL_ADAPTER_HANDLE, u32*);
typedef NAL_STATUS (*NAL_PRIV_PRESERVE_FUNC)(NAL_ADAPTER_HANDLE, u16*, u32);
typedef NAL_STATUS (*NAL_PRIV_PAGE_WRITE_FUNC)(NAL_ADAPTER_HANDLE, u8*, u32, u32);

// Stores Function in the adapter's private table (family installers).
inline void _NalSetPrivateSlot(NAL_ADAPTER_STRUCTURE* Adapter, NAL_PRIVATE_SLOT Slot,
                               auto Function) {
  Adapter->PrivateInterface->Slots[Slot] = reinterpret_cast<NAL_ANY_FUNC>(Function);
}

NAL_STATUS _NalEnableQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit);
NAL_STATUS _NalDisableQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit);
NAL_STATUS _NalVfInitializeAdapter(NAL_ADAPTER_HANDLE Handle, u32 VfNumber, NAL_VF_HANDLE** Vf,
                                   u32 Flags);
NAL_STATUS _NalVfReleaseAdapter(NAL_VF_HANDLE* Vf);
NAL_STATUS _NalVfInitializeAdminQ(NAL_VF_HANDLE* Vf, u32 Value);
NAL_STATUS _NalVfShutdownAdminQ(NAL_VF_HANDLE* Vf);
NAL_STATUS _NalVfOperation6(NAL_VF_HANDLE* Vf, u32 A, u32 B, u32 C, u32 D, u8 E);
NAL_STATUS _NalVfOperation7(NAL_VF_HANDLE* Vf);
NAL_STATUS _NalSendMessageFromVfToPf(NAL_VF_HANDLE* Vf, u8* Message, u16 Length);
NAL_STATUS _NalReceiveMessageFromVf(NAL_ADAPTER_HANDLE Handle, u8* Message, u16* Length);
NAL_STATUS _NalSendMessageFromPfToVf(NAL_ADAPTER_HANDLE Handle, u32 VfNumber, u8* Message,
                                     u16 Length);
NAL_STATUS _NalReceiveMessageFromPf(NAL_VF_HANDLE* Vf, u8* Message, u16* Length);
NAL_STATUS _NalVfGetCurrentTxQueue(NAL_VF_HANDLE* Vf, u32* Queue);
NAL_STATUS _NalVfGetCurrentRxQueue(NAL_VF_HANDLE* Vf, u32* Queue);
NAL_STATUS _NalVfOperation14(NAL_VF_HANDLE* Vf, u32 A, u32 B, u32 C, u32 D, u32 E);
NAL_STATUS _NalVfOperation15(NAL_VF_HANDLE* Vf);
NAL_STATUS _NalVfEnableQueue(NAL_VF_HANDLE* Vf, u32 Queue, BOOLEAN Transmit);
NAL_STATUS _NalVfDisableQueue(NAL_VF_HANDLE* Vf, u32 Queue, BOOLEAN Transmit);
NAL_STATUS _NalVfAllocateTransmitResources(NAL_VF_HANDLE* Vf, u32 A, u32 B);
NAL_STATUS _NalVfAllocateTransmitResourcesPerQueue(NAL_VF_HANDLE* Vf, u32 A, u32 B, u32 C);
NAL_STATUS _NalVfAllocateReceiveResources(NAL_VF_HANDLE* Vf, u32 A, u32 B);
NAL_STATUS _NalVfAllocateReceiveResourcesPerQueue(NAL_VF_HANDLE* Vf, u32 A, u32 B, u32 C);
NAL_STATUS _NalVfFreeTransmitResources(NAL_VF_HANDLE* Vf);
NAL_STATUS _NalVfFreeTransmitResourcesPerQueue(NAL_VF_HANDLE* Vf, u32 Queue);
NAL_STATUS _NalVfFreeReceiveResources(NAL_VF_HANDLE* Vf);
NAL_STATUS _NalVfFreeReceiveResourcesPerQueue(NAL_VF_HANDLE* Vf, u32 Queue);
// Unchecked: Handle must be an open adapter's handle.
NAL_STATUS _NalGetModulePrivateValue(NAL_ADAPTER_HANDLE Handle, u32* Value);
NAL_STATUS _NalPreserveFeatureConfig(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Size);
NAL_STATUS _NalWriteAquantiaPhyFlashPage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                         u32 Offset);
