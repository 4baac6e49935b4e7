// The slots every family's installer fills alike, for the rows of a slot
// check (nal_slot_rows.h): a family's row joins one of these lists with its
// own slots of the area.
#pragma once

#include <initializer_list>
#include <vector>

#include "naladapter.h"

namespace naltest {

// The lifecycle and register-access slots.
inline const std::vector<u32>& LifecycleSlots() {
  static const std::vector<u32> slots = {
      NAL_SLOT_InitializeAdapter,  NAL_SLOT_ReleaseAdapter,     NAL_SLOT_StartAdapter,
      NAL_SLOT_StopAdapter,        NAL_SLOT_ResetAdapter,       NAL_SLOT_ResetPhy,
      NAL_SLOT_SetRegisterAccessMethod, NAL_SLOT_GetRegisterBaseAddress,
      NAL_SLOT_ReadMacRegister32,  NAL_SLOT_WriteMacRegister32, NAL_SLOT_GetIoBaseAddress,
      NAL_SLOT_ReadMsixRegister32, NAL_SLOT_WriteMsixRegister32,
      NAL_SLOT_GetMsixRegisterSpaceSize};
  return slots;
}

// The ring, queue and data-path slots.
inline const std::vector<u32>& RingSlots() {
  static const std::vector<u32> slots = {
      NAL_SLOT_AllocateTransmitResources,
      NAL_SLOT_AllocateReceiveResources,
      NAL_SLOT_FreeTransmitResources,
      NAL_SLOT_FreeReceiveResources,
      NAL_SLOT_FreeReceiveResourcesPerQueue,
      NAL_SLOT_AllocateReceiveResourcesPerQueue,
      NAL_SLOT_DisableRxQueue,
      NAL_SLOT_SetTransmitUnit,
      NAL_SLOT_SetReceiveUnit,
      NAL_SLOT_TransmitDataOnQueue,
      NAL_SLOT_TransmitDataOnQueueAndConfirm,
      NAL_SLOT_TransmitDataOnQueueAndConfirmEx,
      NAL_SLOT_TransmitDescriptorOnQueue,
      NAL_SLOT_ReceiveDataOnQueue,
      NAL_SLOT_ReceiveDataAndDescriptorOnQueue,
      NAL_SLOT_GetReceiveResourceCountOnQueue,
      NAL_SLOT_TransmitDataAndDescriptorOnQueue,
      NAL_SLOT_SetRxDescriptorType,
      NAL_SLOT_SetTxDescriptorType,
      NAL_SLOT_GetRxDescriptorType,
      NAL_SLOT_GetTxDescriptorType,
      NAL_SLOT_SetResourceCalculationMethod,
      NAL_SLOT_GetSupportedResourceCalculationMethods,
      NAL_SLOT_SetCurrentTxQueue,
      NAL_SLOT_SetCurrentRxQueue,
      NAL_SLOT_GetCurrentTxQueue,
      NAL_SLOT_GetCurrentRxQueue,
      NAL_SLOT_GetTxQueueCount,
      NAL_SLOT_GetRxQueueCount,
      NAL_SLOT_IsQueueEnabled,
      NAL_SLOT_GetTransmitDescriptorRingSize,
      NAL_SLOT_GetReceiveDescriptorRingSize,
      NAL_SLOT_GetTransmitDescriptorCountOnQueue};
  return slots;
}

// The lists joined, in order.
inline std::vector<u32> JoinSlots(std::initializer_list<std::vector<u32>> Lists) {
  std::vector<u32> all;
  for (const std::vector<u32>& list : Lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

}  // namespace naltest
