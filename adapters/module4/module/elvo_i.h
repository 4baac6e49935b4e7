// Placeholder of the Elvo per-adapter record until the adapter open lands:
// the fields the queue and transmit code use.
#pragma once

#include "naladapter.h"
#include "elvo_txrx.h"

typedef struct _NAL_ELVO_ADAPTER {
  uintptr_t RegisterWindow;
  NAL_ADAPTER_STRUCTURE* Adapter;
  u8 Port;
  u32 TxQueueCount;
  u32 RxQueueCount;
  u32 CurrentTxQueue;
  u32 CurrentRxQueue;
  NAL_ELVO_QP_ENTRY* QpTable;
  NAL_ELVO_CQ_ENTRY* CqTable;
  NAL_ELVO_EQ_ENTRY* EqTable;
  void* ControlQpContext;
  u64 ControlQpContextPhysical;
  void* ControlWqeRing;
  u64 ControlWqeRingPhysical;
  u32 ControlWqeIndex;
  u64 Statistics[NAL_ELVO_STATISTICS_COUNT];
} NAL_ELVO_ADAPTER;

inline NAL_ELVO_ADAPTER* _NalElvoGetAdapter(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<NAL_ELVO_ADAPTER*>(_NalHandleToStructurePtr(Handle)->PrivateData);
}
