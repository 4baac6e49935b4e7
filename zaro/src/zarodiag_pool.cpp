// Receive-queue tests: receive pools (each with its own address and queue),
// the DCE arbiter (one queue per traffic class, chosen by VLAN priority) and
// the multi-queue receive that drains every queue in use until stopped.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zaroentries.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace {

constexpr u32 kDebugQueue = 0x20;
constexpr u32 kFrameSize = ZARO_PACKET_BUFFER_SIZE;
constexpr u32 kPoolFrames = 256;
constexpr u32 kDcePasses = 500;
constexpr u32 kVlanFormat = 0xFF190001;
constexpr u16 kPriorityMask = 0x6000;  // bits 13 and 14 of the tag control word
constexpr u32 kPriorityShift = 13;

// The caller sets the flag from another thread.
bool Stopped(ZARO_EVENT* Stop) {
  return Stop != nullptr && ZaroStopRequested(Stop);
}

u8* Allocate() {
  return static_cast<u8*>(NalAllocateMemory(kFrameSize, __FILE__, __LINE__));
}

void Free(u8* Buffer) {
  if (Buffer != nullptr) NalFreeMemory(Buffer, __FILE__, __LINE__);
}

void SetUnits(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NalSetTransmitUnit(Handle, Enable);
  NalSetReceiveUnit(Handle, Enable);
}

}  // namespace

ZARO_STATUS _ZaroSetupQuepartPools(ADAPTER_NODE* Node, u8* BaseAddress, u32 PoolCount, u8 Enable) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (Enable == 1 && PoolCount <= NalGetReceiveAddressCount(handle)) {
    u8 base[6] = {};
    if (BaseAddress != nullptr) {
      memcpy(base, BaseAddress, 6);
    } else {
      NalReadAdapterMacAddress(handle, base);
    }
    for (u32 k = 1; k < PoolCount; k++) {
      u8 address[6];
      NalDeriveMacAddress(base, k, address);
      NalSetReceiveAddress(handle, address, k);
    }
  }
  if (Enable != 1) {
    NalFreeReceiveResources(handle);
    NalSetCurrentTxQueue(handle, 0);
    NalSetCurrentRxQueue(handle, 0);
  } else {
    NalSetTxDescriptorType(handle, 0);
    NalSetRxDescriptorType(handle, 1);
    u32 pools = 0;
    u32 per_pool = 0;
    BOOLEAN scaled = FALSE;
    NalGetQuepartCapabilities(handle, &pools, &per_pool, &scaled);
    const u32 count = pools < PoolCount ? pools : PoolCount;
    for (u32 k = 0; k < count; k++) NalSetCurrentRxQueue(handle, scaled ? k * per_pool : k);
  }
  return NalSetQuepartMode(handle, Enable == 1 ? TRUE : FALSE);
}

ZARO_STATUS _ZaroGenericSetupQuepartForTest(ADAPTER_NODE* Node, u32* PoolCount, u32* Pools,
                                            u32* QueuesPerPool, u8* QueueIndexScaled, u8 Enable) {
  if (Node == nullptr || PoolCount == nullptr) return 1;
  if (Enable != 1) return _ZaroSetupQuepartPools(Node, nullptr, *PoolCount, 0);
  *PoolCount = NalGetReceiveAddressCount(Node->AdapterHandle);
  const ZARO_STATUS status = _ZaroSetupQuepartPools(Node, nullptr, *PoolCount, 1);
  if (status == NAL_SUCCESS && Pools != nullptr && QueuesPerPool != nullptr &&
      QueueIndexScaled != nullptr) {
    BOOLEAN scaled = FALSE;
    NalGetQuepartCapabilities(Node->AdapterHandle, Pools, QueuesPerPool, &scaled);
    *QueueIndexScaled = scaled;
  }
  return status;
}

ZARO_STATUS _ZaroGenericTestQuepart(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                    NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Running Quepart support test\n");
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (Params->DontResetAdapter != 1) NalResetAdapter(handle);
  u32 addresses = 0;
  u32 pools = 0;
  u32 per_pool = 0;
  u8 scaled = 0;
  ZARO_STATUS status = ZaroSetupQuepartForTest(Node, &addresses, &pools, &per_pool, &scaled, 1);
  u8* tx = nullptr;
  u8* rx = nullptr;
  if (status == NAL_SUCCESS) {
    NalStartAdapter(handle);
    _ZaroResetLinkForTest(Node, LinkSettings);
    _ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus);
    NalReadAdapterMacAddress(handle, Node->MacAddress);
    const u32 records_count = pools * per_pool;
    auto* records = static_cast<ZARO_VF_MAC_RECORD*>(NalAllocateMemory(
        records_count * static_cast<u32>(sizeof(ZARO_VF_MAC_RECORD)), __FILE__, __LINE__));
    if (records != nullptr) {
      memset(records, 0, records_count * sizeof(ZARO_VF_MAC_RECORD));
      for (u32 k = 0; k < pools && k < records_count; k++)
        NalDeriveMacAddress(Node->MacAddress, k, records[k].MacAddress);
      Node->VfMacRecords = records;
    }
    SetUnits(handle, TRUE);
    tx = Allocate();
    rx = Allocate();
    if (records == nullptr || tx == nullptr || rx == nullptr || addresses == 0 || pools == 0) {
      status = NAL_NOT_ENOUGH_SPACE;
    } else {
      for (u32 i = 0; i < kPoolFrames; i++) {
        const u32 pool = i % addresses;
        u8 address[6];
        NalDeriveMacAddress(Node->MacAddress, pool, address);
        const u16 length = _ZaroBuildTestPacket(Node, Params, address, 0, nullptr, tx);
        _ZaroSendOnePacket(Node, Params, 0, tx, length, nullptr);
        memset(rx, 0, kFrameSize);
        const u32 queue = scaled ? (pool % pools) * per_pool : pool % pools;
        u32 size = kFrameSize;
        if (_ZaroPollForAndReceivePacket(Node, Params, queue, rx, &size, StopFlag, nullptr) !=
            NAL_SUCCESS) {
          NalDebugPrint(
              ZARO_ENGINE_DEBUG_ERROR,
              "Packet was not received or bad packet on expected queue in Quepart test.\n");
          status = ZARO_PACKET_FAILED_VALIDATION;
          break;
        }
      }
      if (status == NAL_SUCCESS)
        NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Quepart support test passed.\n");
    }
    SetUnits(handle, FALSE);
    NalStopAdapter(handle);
    if (records != nullptr) NalFreeMemory(records, __FILE__, __LINE__);
    Node->VfMacRecords = nullptr;
    if (ZaroSetupQuepartForTest(Node, &addresses, &pools, &per_pool, &scaled, 0) != NAL_SUCCESS) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Can't reconfigure device after Quepart test.\n");
    }
  }
  _ZaroRestoreDefaultLink(Node);
  Free(tx);
  Free(rx);
  return status;
}

ZARO_STATUS _ZaroGenericTestDce(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
  Params->PacketFormat = kVlanFormat;
  Params->TxQueueNumber = ZARO_ROTATE_QUEUES;
  u32 classes = 0;
  ZARO_STATUS status = NalEnableMultiplePacketBuffers(handle, TRUE, &classes);
  u8* tx = nullptr;
  u8* rx = nullptr;
  if (status == NAL_SUCCESS) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Running DCE Arbiter test\n");
    _ZaroResetLinkForTest(Node, LinkSettings);
    _ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus);
    NalReadAdapterMacAddress(handle, Node->MacAddress);
    tx = Allocate();
    rx = Allocate();
    if (tx == nullptr || rx == nullptr) {
      status = NAL_NOT_ENOUGH_SPACE;
    } else {
      bool failed = false;
      for (u32 pass = 0; pass < kDcePasses && !failed; pass++) {
        for (u32 c = 0; c < classes; c++) {
          _ZaroClearPacketHeaders(Node);
          ZARO_PACKET_HEADER* slot = _ZaroAddPacketHeader(Node, ZARO_HEADER_VLAN);
          if (slot != nullptr) {
            ZARO_VLAN_HEADER& vlan = slot->Header.Vlan;
            vlan.TagControl =
                static_cast<u16>((vlan.TagControl & ~kPriorityMask) + (c << kPriorityShift));
            memcpy(vlan.Destination, Node->MacAddress, 6);
          }
          const u16 length = _ZaroBuildPacket(Node, Params, nullptr, 0, tx);
          _ZaroSelectTestQueue(Node, Params, 1);
          u32 options = ZARO_TX_OPTION_DEFAULT;
          _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), tx, length, &options);
          _ZaroClearPacketHeaders(Node);
          NalSetCurrentRxQueue(handle, c * classes);
          u32 size = kFrameSize;
          u32 descriptor = 0;
          status = _ZaroPollForAndReceivePacket(Node, Params, NalGetCurrentRxQueue(handle), rx,
                                                &size, StopFlag, &descriptor);
          if (status == ZARO_PACKET_NOT_RECEIVED) {
            NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                          "Packet was not received on expected queue in DCE arbiter test.\n");
            status = ZARO_PACKET_FAILED_VALIDATION;
            failed = true;
            break;
          }
        }
      }
      NalSetTransmitUnit(handle, FALSE);
      NalSetReceiveUnit(handle, FALSE);
      NalStopAdapter(handle);
    }
  }
  NalEnableMultiplePacketBuffers(handle, FALSE, &classes);
  Free(tx);
  Free(rx);
  return status;
}

ZARO_STATUS _ZaroGenericMultiQueueReceive(ADAPTER_NODE* Node, ZARO_EVENT* StopFlag) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Entering _ZaroGenericMultiQueueReceive\n");
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 queues = NalGetRxQueueCount(handle);
  auto* counters = static_cast<ZARO_RX_QUEUE_COUNTER*>(Node->RxQueueCounters);
  NalSetReceiveUnit(handle, TRUE);
  ZARO_STATUS status = NAL_SUCCESS;
  if (!_ZaroWaitForLink(Node, StopFlag, 0, FALSE)) {
    NalDebugPrint(kDebugQueue, "_ZaroGenericMultiQueueReceive quitting due to no link\n");
    status = NAL_NO_LINK;
  } else if (counters != nullptr && queues != 0) {
    for (u32 q = 0; q < queues; q++) {
      if (counters[q].InUse == 1) NalSetCurrentRxQueue(handle, q);
    }
    for (u32 q = 0; !Stopped(StopFlag); q = (q + 1) % queues) {
      if (counters[q].InUse != 1) {
        NalDebugPrint(kDebugQueue, "Skipping receive on queue %d - it's not marked in use\n", q);
        continue;
      }
      NalDebugPrint(kDebugQueue, "Attempting receive on queue %d\n", q);
      u32 waiting = 0;
      NalGetReceiveResourceCountOnQueue(handle, q, &waiting);
      if (waiting != 0) NalDebugPrint(kDebugQueue, "Queue %d has %d packets\n", q, waiting);
      for (u32 i = 0; i < waiting; i++) {
        u32 size = 0;
        status = NalReceiveDataOnQueue(handle, q, nullptr, &size, nullptr);
        if (status == NAL_SUCCESS) {
          counters[q].FramesReceived++;
        } else {
          NalDebugPrint(kDebugQueue, "Queue %d, packet %d failed NalReceiveData code 0x%08x\n", q,
                        i, status);
        }
      }
    }
  }
  NalFreeReceiveResources(handle);
  NalSetCurrentTxQueue(handle, 0);
  NalSetCurrentRxQueue(handle, 0);
  return status;
}
