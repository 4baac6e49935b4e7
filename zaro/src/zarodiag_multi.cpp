// Several adapters of the multi-adapter list tested together, one after the
// other: each sends frames to the address of its entry and receives and
// checks what arrives; free-running or in lock-step.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zaroentries.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace {

constexpr u32 kPieceSize = 2048;
constexpr u32 kMaxFreeRunningPacketSize = 12272;
constexpr u32 kFrameSize = ZARO_PACKET_BUFFER_SIZE;
constexpr u32 kLockStepWaitMs = 200;
constexpr u32 kFreeRunningPacingUs = 100;
constexpr u32 kLockStepPacingUs = 2;
constexpr u32 kRunningTxRx = 7;
constexpr u32 kRxStatusLastFrame = 1;

constexpr u32 kRoleNone = 0;
constexpr u32 kRoleTxRx = 1;
constexpr u32 kRoleTxOnly = 2;
constexpr u32 kRoleRxOnly = 3;

// The caller sets the flag from another thread.
bool Stopped(ZARO_EVENT* Stop) {
  return Stop != nullptr && ZaroStopRequested(Stop);
}

u8* Allocate(u32 Size) {
  return static_cast<u8*>(NalAllocateMemory(Size, __FILE__, __LINE__));
}

void Free(u8* Buffer) {
  if (Buffer != nullptr) NalFreeMemory(Buffer, __FILE__, __LINE__);
}

// One receive round of the free-running test: every frame waiting, the
// first one address-checked, each compared with the entry's frame.
void ReceiveRound(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Buffer, u8* Expected,
                  u32 ExpectedSize) {
  bool first = true;
  bool all_passed = true;
  bool ended_well = false;
  for (;;) {
    u32 size = kPieceSize;
    u32 rx_status = 0;
    if (NalReceiveData(Node->AdapterHandle, Buffer, &size, &rx_status) != NAL_SUCCESS) break;
    if (first && Params->AcceptBroadcastPackets != 1 &&
        (size < 14 || memcmp(Buffer, Node->MacAddress, 6) != 0)) {
      all_passed = false;
    } else if (Params->VerifyReceiveData == 1 &&
               !_ZaroComparePacketData(Node, Buffer, size, Expected, ExpectedSize,
                                       Params->PacketVerifyPercentage)) {
      all_passed = false;
    }
    first = false;
    if (rx_status == kRxStatusLastFrame) {
      ended_well = true;
      break;
    }
  }
  if (!ended_well) return;
  if (all_passed) {
    Node->HardwareStats.PacketsReceived++;
  } else {
    Node->HardwareStats.PacketsFailedVerification++;
  }
}

// Sends a frame in pieces of at most 2,048 bytes, each taken from its own
// place in the frame; the last piece carries the end-of-frame option.
bool TransmitInPieces(NAL_ADAPTER_HANDLE Handle, u8* Frame, u32 Length) {
  if (Length == 0) return false;
  for (u32 offset = 0; offset < Length;) {
    const u32 piece = Length - offset > kPieceSize ? kPieceSize : Length - offset;
    u32 options = offset + piece == Length ? ZARO_TX_OPTION_DEFAULT : 0;
    if (NalTransmitData(Handle, Frame + offset, piece, &options) != NAL_SUCCESS) return false;
    offset += piece;
  }
  return true;
}

}  // namespace

ZARO_STATUS _ZaroRunMultipleAdapterTxRx(ZARO_TXRX_PARAMETERS* Params,
                                        NAL_LINK_SETTINGS* LinkSettings, u16 DataLength, u8* Data,
                                        ZARO_EVENT* Stop) {
  if (Params == nullptr) return 1;
  ZARO_MULTI_ADAPTER_ENTRY* entries = ZaroGetMultiAdapterList();
  const u32 count = ZaroGetMultiAdapterListCount();
  for (u32 i = 0; i < count; i++) {
    if (entries[i].Node == nullptr) return 1;
  }
  for (u32 i = 0; i < count; i++) {
    ADAPTER_NODE* node = entries[i].Node;
    if (LinkSettings != nullptr) NalResetLink(node->AdapterHandle, LinkSettings, nullptr);
    NalStartAdapter(node->AdapterHandle);
    NalSetTransmitUnit(node->AdapterHandle, TRUE);
    NalSetReceiveUnit(node->AdapterHandle, TRUE);
    _ZaroSelectTestQueue(node, Params, 1);
    _ZaroSelectTestQueue(node, Params, 0);
  }
  const ZARO_STATUS status = _ZaroGenericMultipleAdapterTxRx(Params, DataLength, Data, Stop);
  for (u32 i = 0; i < count; i++) NalStopAdapter(entries[i].Node->AdapterHandle);
  return status;
}

ZARO_STATUS _ZaroGenericMultipleAdapterTxRx(ZARO_TXRX_PARAMETERS* Params, u16 DataLength, u8* Data,
                                            ZARO_EVENT* Stop) {
  if (Params == nullptr) return 1;
  ZARO_MULTI_ADAPTER_ENTRY* entries = ZaroGetMultiAdapterList();
  const u32 count = ZaroGetMultiAdapterListCount();
  for (u32 i = 0; i < count; i++) {
    if (entries[i].Value == kRoleNone) continue;
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Polling for link on adapter %d\n", i);
    if (!_ZaroWaitForLink(entries[i].Node, Stop, 0, Params->IgnoreLinkStatus)) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Adapter %d does not have link, breaking\n", i);
      return NAL_NO_LINK;
    }
  }
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Adapters have link. Proceeding with the test.\n");
  if (Params->PacketSize > kMaxFreeRunningPacketSize)
    Params->PacketSize = kMaxFreeRunningPacketSize;
  // Each entry keeps its whole frame, so every piece of a long frame goes
  // out from its own place in it; the receive check compares the first
  // 2,048 bytes.
  u8* receive = Allocate(kPieceSize);
  u8* frames[ZARO_MAX_MULTI_ADAPTERS] = {};
  u16 lengths[ZARO_MAX_MULTI_ADAPTERS] = {};
  ZARO_STATUS status = 1;
  bool allocated = receive != nullptr;
  for (u32 i = 0; i < count && allocated; i++) {
    frames[i] = Allocate(kFrameSize);
    if (frames[i] == nullptr) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                    "_ZaroGenericMultipleAdapterTxRx: Allocation of TxPacket[%d] failed!\n", i);
      allocated = false;
    }
  }
  if (allocated && count != 0) {
    for (u32 i = 0; i < count; i++) {
      ZaroClearAdapterStatistics(entries[i].Node);
      entries[i].Node->TestRunning = kRunningTxRx;
    }
    u32 frame_number = 0;
    bool done = false;
    for (u32 i = 0; !Stopped(Stop) && !done; i = (i + 1) % count) {
      ADAPTER_NODE* node = entries[i].Node;
      const u32 role = entries[i].Value;
      status = NAL_SUCCESS;
      node->TestRunning = kRunningTxRx;
      if (lengths[i] == 0 || Params->GenerateRandomPacketData == 1 ||
          Params->GenerateRandomPayloadData == 1) {
        _ZaroSetIpSec(node, Params, frame_number++);
        lengths[i] =
            _ZaroBuildTestPacket(node, Params, entries[i].MacAddress, DataLength, Data, frames[i]);
      }
      const u32 compared = lengths[i] < kPieceSize ? lengths[i] : kPieceSize;
      if (role == kRoleTxRx || role == kRoleRxOnly)
        ReceiveRound(node, Params, receive, frames[i], compared);
      if (role == kRoleTxRx || role == kRoleTxOnly) {
        if (TransmitInPieces(node->AdapterHandle, frames[i], lengths[i]))
          _ZaroCountTransmittedPacket(node, Params);
        if (Params->TxPacketPacingDisabled != 1) {
          const u32 pacing = Params->PacketPacingMicrosecondValue;
          NalDelayMicroseconds(pacing != 0 ? pacing : kFreeRunningPacingUs);
        }
        if (Params->PacketsToSend != ZARO_UNLIMITED_PACKETS &&
            node->HardwareStats.PacketsTransmitted == Params->PacketsToSend) {
          done = true;
        }
      }
    }
  }
  for (u32 i = 0; i < count; i++) Free(frames[i]);
  Free(receive);
  return status;
}

ZARO_STATUS _ZaroLaunchMultipleAdapterExternalLoopback(ZARO_TXRX_PARAMETERS* Params,
                                                       u32 LoopbackArgument, ZARO_EVENT* Stop) {
  if (Params == nullptr || Stop == nullptr) return 1;
  ZARO_MULTI_ADAPTER_ENTRY* entries = ZaroGetMultiAdapterList();
  const u32 count = ZaroGetMultiAdapterListCount();
  for (u32 i = 0; i < count; i++) {
    ADAPTER_NODE* node = entries[i].Node;
    if (node == nullptr) return 1;
    const auto slot = node->FamilyTests.ZaroFuncSetupExternalLoopback;
    const ZARO_STATUS status =
        slot != nullptr ? slot(node, LoopbackArgument, Params) : NAL_NOT_IMPLEMENTED;
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                    "_ZaroLaunchMultipleAdapterExternalLoopback: Setup External Failed\n");
      return status;
    }
  }
  return _ZaroGenericMultiTransmitAndReceiveLockStep(Params, Stop);
}

ZARO_STATUS _ZaroGenericMultiTransmitAndReceiveLockStep(ZARO_TXRX_PARAMETERS* Params,
                                                        ZARO_EVENT* Stop) {
  if (Params == nullptr) return 1;
  ZARO_MULTI_ADAPTER_ENTRY* entries = ZaroGetMultiAdapterList();
  const u32 count = ZaroGetMultiAdapterListCount();
  for (u32 i = 0; i < count; i++) {
    ADAPTER_NODE* node = entries[i].Node;
    if (node == nullptr) return 1;
    _ZaroSelectTestQueue(node, Params, 1);
    _ZaroSelectTestQueue(node, Params, 0);
    if (!_ZaroWaitForLink(node, Stop, 0, Params->IgnoreLinkStatus)) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                    "_ZaroGenericMultiTransmitAndReceiveLockStep: No link adapter %d.\n", i);
      entries[i].Flag = 1;
      return NAL_NO_LINK;
    }
  }
  const bool receive_target =
      Params->PacketsToReceive != 0 && Params->PacketsToReceive != ZARO_UNLIMITED_PACKETS;
  const bool transmit_target =
      Params->PacketsToSend != 0 && Params->PacketsToSend != ZARO_UNLIMITED_PACKETS;
  u8* receive = Allocate(kFrameSize);
  u8* frames[ZARO_MAX_MULTI_ADAPTERS] = {};
  u16 lengths[ZARO_MAX_MULTI_ADAPTERS] = {};
  bool allocated = receive != nullptr;
  for (u32 i = 0; i < count && allocated; i++) {
    frames[i] = Allocate(kFrameSize);
    allocated = frames[i] != nullptr;
  }
  ZARO_STATUS last = 1;
  bool any_active = false;
  for (u32 i = 0; i < count; i++) any_active = any_active || entries[i].Value != kRoleNone;
  if (allocated && any_active) {
    u32 frame_number = 0;
    bool done = false;
    for (u32 i = 0; !Stopped(Stop) && !done; i = (i + 1) % count) {
      if (entries[i].Value == kRoleNone) continue;
      ADAPTER_NODE* node = entries[i].Node;
      NAL_ADAPTER_HANDLE handle = node->AdapterHandle;
      node->TestRunning = kRunningTxRx;
      if (lengths[i] == 0 || Params->GenerateRandomPacketData == 1 ||
          Params->GenerateRandomPayloadData == 1) {
        _ZaroSetIpSec(node, Params, frame_number++);
        lengths[i] =
            _ZaroBuildTestPacket(node, Params, entries[i].MacAddress, 0, nullptr, frames[i]);
      }
      u32 options = ZARO_TX_OPTION_DEFAULT;
      last = NalTransmitData(handle, frames[i], lengths[i], &options);
      if (last == NAL_SUCCESS) _ZaroCountTransmittedPacket(node, Params);
      if (Params->TxPacketPacingDisabled != 1) {
        const u32 pacing = Params->PacketPacingMicrosecondValue;
        NalDelayMicroseconds(pacing != 0 ? pacing : kLockStepPacingUs);
      }
      const u32 queue = NalGetCurrentRxQueue(handle);
      if (_ZaroWaitForReceivedPackets(node, queue, kLockStepWaitMs) == 0) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Expected packet not received.\n");
        last = ZARO_PACKET_NOT_RECEIVED;
      } else {
        u32 size = kFrameSize;
        last = NalReceiveDataOnQueue(handle, queue, receive, &size, nullptr);
        if (last == NAL_SUCCESS &&
            (Params->VerifyReceiveData != 1 ||
             _ZaroComparePacketData(node, receive, size, frames[i], lengths[i],
                                    Params->PacketVerifyPercentage))) {
          node->HardwareStats.PacketsReceived++;
        }
      }
      const bool received_done =
          !receive_target || node->HardwareStats.PacketsReceived >= Params->PacketsToReceive;
      const bool sent_done =
          transmit_target && node->HardwareStats.PacketsTransmitted >= Params->PacketsToSend;
      if (received_done && sent_done) done = true;
    }
  }
  for (u32 i = 0; i < count; i++) Free(frames[i]);
  Free(receive);
  return last == NAL_SUCCESS ? NAL_SUCCESS : 1;
}
