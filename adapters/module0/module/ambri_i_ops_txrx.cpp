// The Ambri installer's transmit and receive part: the ring, queue and
// traffic slots (shared with the virtual-function adapter).
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi_gen.h"

void _NalAmbriInstallTransmitReceive(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.AllocateTransmitResources = _NalAmbriAllocateTransmitResources;
  Ops.AllocateReceiveResources = _NalAmbriAllocateFirstReceiveQueue;
  Ops.FreeTransmitResources = _NalAmbriFreeTransmitResources;
  Ops.FreeReceiveResources = _NalAmbriFreeReceiveResources;
  Ops.AllocateReceiveResourcesPerQueue = _NalAmbriAllocateReceiveResourcesPerQueue;
  Ops.FreeReceiveResourcesPerQueue = _NalAmbriFreeReceiveResourcesPerQueue;
  Ops.SetTransmitUnit = _NalAmbriSetTransmitUnit;
  Ops.SetReceiveUnit = _NalAmbriSetReceiveUnit;
  Ops.DisableRxQueue = _NalAmbriDisableRxQueue;
  Ops.IsQueueEnabled = _NalAmbriIsQueueEnabled;
  Ops.SetInterrupts = _NalAmbriSetInterrupts;
  Ops.TransmitDataOnQueue = _NalAmbriTransmitData;
  Ops.TransmitDataOnQueueAndConfirm = _NalAmbriTransmitDataAndConfirm;
  Ops.TransmitDataOnQueueAndConfirmEx = _NalAmbriTransmitDataOnQueueAndConfirmEx;
  Ops.TransmitDescriptorOnQueue = _NalAmbriTransmitDescriptorOnQueue;
  Ops.TransmitDataAndDescriptorOnQueue = _NalAmbriTransmitDataAndDescriptorOnQueue;
  Ops.LoadPackets = _NalAmbriLoadPackets;
  Ops.TransmitPackets = _NalAmbriTransmitPackets;
  Ops.ReceiveDataOnQueue = _NalAmbriReceiveData;
  Ops.ReceiveDataAndDescriptorOnQueue = NalAmbriReceiveDataAndDescriptor;
  Ops.SetRxDescriptorType = _NalAmbriSetRxDescriptorType;
  Ops.GetRxDescriptorType = _NalAmbriGetRxDescriptorType;
  Ops.SetTxDescriptorType = _NalAmbriSetTxDescriptorType;
  Ops.GetTxDescriptorType = _NalAmbriGetTxDescriptorType;
  Ops.GetTransmitBufferAddress = _NalAmbriGetTransmitBufferAddress;
  Ops.GetReceiveBufferAddress = _NalAmbriGetReceiveBufferAddress;
  Ops.ReturnReceiveDescriptor = _NalAmbriReleaseReceiveDescriptor;
  Ops.GetTransmitResourceCountOnQueue = _NalGenericGetTransmitResourceCountOnQueue;
  Ops.GetReceiveResourceCountOnQueue = _NalAmbriGetReceiveResourceCount;
  Ops.SetResourceCalculationMethod = _NalAmbriSetResourceCalculationMethod;
  Ops.GetSupportedResourceCalculationMethods = _NalAmbriGetSupportedResourceCalculationMethods;
  Ops.GetTransmitDescriptorCountOnQueue = _NalAmbriGetTransmitDescriptorCountOnQueue;
  Ops.SetCurrentTxQueue = _NalAmbriSetCurrentTxQueue;
  Ops.SetCurrentRxQueue = _NalAmbriSetCurrentRxQueue;
  Ops.GetCurrentTxQueue = _NalAmbriGetCurrentTxQueue;
  Ops.GetCurrentRxQueue = _NalAmbriGetCurrentRxQueue;
  Ops.GetTxQueueCount = _NalAmbriGetTxQueueCount;
  Ops.GetRxQueueCount = _NalAmbriGetRxQueueCount;
  Ops.GetTransmitDescriptorRingSize = _NalAmbriGetTransmitDescriptorRingSize;
  Ops.GetReceiveDescriptorRingSize = _NalAmbriGetReceiveDescriptorRingSize;
  Ops.SetOffloadMode = _NalAmbriSetOffloadMode;
}

NAL_AMBRI_INSTALLER(_NalAmbriInstallTransmitReceiveOperations) {
  (void)Adapter;
  (void)InitFlags;
  _NalAmbriInstallTransmitReceive(Ops);
}
