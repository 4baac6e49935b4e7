// VLAN tests: the loopback with insertion, stripping and filtering on, then
// one frame for every id the filter does not enable, none of which may come
// back.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zaroentries.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace {

constexpr u32 kDebugAllocation = 0x800000;
constexpr u32 kFrameSize = ZARO_PACKET_BUFFER_SIZE;
constexpr u32 kVlanIds = 4096;
constexpr u32 kVlanFormat = 0xFF190001;
constexpr u32 kPlainFormat = 0xFF030001;
constexpr u32 kEnabledOnlyFrames = 10;

// The loopback over the enabled ids; its lock-step tags every frame and
// checks every stripped tag.
ZARO_STATUS RunEnabledIds(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, ZARO_EVENT* StopFlag) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Running VLAN test with enabled VIDs\n");
  const ZARO_STATUS status = ZaroTestLoopback(Node, *Params, nullptr, 0, nullptr, StopFlag);
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                "VLAN Loopback function testing enabled VIDs returned %08x\n", status);
  return status;
}

void TakeOverReset(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params) {
  if (Params->DontResetAdapter == 0) {
    NalResetAdapter(Node->AdapterHandle);
    Params->DontResetAdapter = 1;
  }
}

}  // namespace

ZARO_STATUS _ZaroGenericTestVlan(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                 NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_ENTRY, "Entering: %s\n", "_ZaroGenericTestVlan");
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  TakeOverReset(Node, Params);
  NalSetTxDescriptorType(handle, 0);
  NalSetRxDescriptorType(handle, 0);
  Params->PacketFormat = kVlanFormat;
  NalEnableVlanFiltering(handle, TRUE);
  Params->PacketsToSend = kVlanIds;
  Params->VlanFilteringEnabled = 1;
  Params->VlanStrippingEnabled = 1;
  ZARO_STATUS status = RunEnabledIds(Node, Params, StopFlag);
  u8* tx = nullptr;
  u8* rx = nullptr;
  if (status == NAL_SUCCESS) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Running VLAN test with disabled VIDs\n");
    NalResetAdapter(handle);
    _ZaroResetLinkForTest(Node, LinkSettings);
    _ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus);
    NalEnableVlanFiltering(handle, TRUE);
    NalReadAdapterMacAddress(handle, Node->MacAddress);
    NalSetTransmitUnit(handle, TRUE);
    NalSetReceiveUnit(handle, TRUE);
    tx = static_cast<u8*>(NalAllocateMemory(kFrameSize, __FILE__, __LINE__));
    rx = static_cast<u8*>(NalAllocateMemory(kFrameSize, __FILE__, __LINE__));
    if (tx == nullptr || rx == nullptr) {
      NalDebugPrint(kDebugAllocation, "Can't allocade buffer for Tx or Rx packet.\n");
      status = ZARO_BUFFER_ALLOCATION_FAILED;
    } else {
      const u16 length = _ZaroBuildTestPacket(Node, Params, Node->MacAddress, 0, nullptr, tx);
      u32 options = ZARO_TX_OPTION_DEFAULT;
      for (u32 id = 0; id < kVlanIds; id++) {
        if (NalIsVlanIdEnabled(handle, id)) continue;
        options = (options | ZARO_TX_OPTION_INSERT_VLAN) & 0xFFFF;
        options |= id << 16;
        _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), tx, length, &options);
      }
      u32 size = kFrameSize;
      u32 descriptor = 0;
      const ZARO_STATUS polled = _ZaroPollForAndReceivePacket(
          Node, Params, NalGetCurrentRxQueue(handle), rx, &size, StopFlag, &descriptor);
      if (polled != ZARO_PACKET_NOT_RECEIVED) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                      "Error in VLAN Filtering.  Packet received with a disabled VLAD ID.\n");
        status = ZARO_PACKET_FAILED_VALIDATION;
      } else {
        status = NAL_SUCCESS;
      }
      NalSetTransmitUnit(handle, FALSE);
      NalSetReceiveUnit(handle, FALSE);
      NalStopAdapter(handle);
    }
  }
  NalEnableVlanFiltering(handle, FALSE);
  _ZaroRestoreDefaultLink(Node);
  if (tx != nullptr) NalFreeMemory(tx, __FILE__, __LINE__);
  if (rx != nullptr) NalFreeMemory(rx, __FILE__, __LINE__);
  return status;
}

ZARO_STATUS _ZaroGenericTestVlanEnabledOnly(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                            NAL_LINK_SETTINGS* /*LinkSettings*/,
                                            ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  TakeOverReset(Node, Params);
  NalEnableVlanFiltering(handle, TRUE);
  NalSetTxDescriptorType(handle, 0);
  NalSetRxDescriptorType(handle, 0);
  Params->PacketFormat = kPlainFormat;
  Params->PacketsToSend = kEnabledOnlyFrames;
  Params->VlanFilteringEnabled = 0;
  Params->VlanStrippingEnabled = 1;
  const ZARO_STATUS status = RunEnabledIds(Node, Params, StopFlag);
  NalEnableVlanFiltering(handle, FALSE);
  return status;
}
