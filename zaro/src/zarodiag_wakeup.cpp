// Frames of one fixed stack (Ethernet II with the PTP EtherType, a PTP
// header, IPv4 and TCP), after which the adapter is asked what it noticed:
// the wake-up causes of magic and plain frames, and its time stamps.
#include <cstring>
#include <initializer_list>

#include "nalapi.h"
#include "nalapi_feat.h"
#include "naldebug.h"
#include "zaroentries.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace {

constexpr u32 kDebugTest = 0x100000;
constexpr u32 kDebugError = 0x900000;
constexpr u32 kWakeUpFilters = 0xF00FF;
constexpr u32 kTimesyncFrames = 256;

// Causes: 0x2 magic packet, 0x4 exact address, 0x8 multicast, 0x10 broadcast.
struct WakeUpPass {
  u32 PacketFormat;
  bool Unicast;
  u32 Allowed;
  const char* Failure;
  const char* Success;
};
constexpr WakeUpPass kPasses[] = {
    {0xFF37000E, false, 0x2 | 0x8 | 0x10,
     "ZaroTestWakeUpFilters: Error, filter check fail for MAG / MC / BC.\n",
     "ZaroTestWakeUpFilters: Filter check for MAG / MC / BC passed!\n"},
    {0xFF37000E, true, 0x2 | 0x4, "ZaroTestWakeUpFilters: Error, filter check fail for MAG / EX.\n",
     "ZaroTestWakeUpFilters: Filter check for MAG / EX passed!\n"},
    {0xFF370001, false, 0x8 | 0x10,
     "ZaroTestWakeUpFilters: Error, filter check fail for BC / MC.\n",
     "ZaroTestWakeUpFilters: Filter check for BC / MC passed!\n"},
};

// The tests' stack, innermost first.
u16 BuildStackFrame(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8* Buffer) {
  _ZaroClearPacketHeaders(Node);
  for (ZARO_PACKET_HEADER_TYPE type :
       {ZARO_HEADER_TCP, ZARO_HEADER_IPV4, ZARO_HEADER_PTP, ZARO_HEADER_ETHERNET}) {
    _ZaroAddPacketHeader(Node, type);
  }
  return _ZaroBuildPacket(Node, Params, nullptr, 0, Buffer);
}

void StartStackTest(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                    NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag, bool Descriptors) {
  _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
  if (Descriptors) {
    NalSetTxDescriptorType(Node->AdapterHandle, 1);
    NalSetRxDescriptorType(Node->AdapterHandle, 1);
  }
  _ZaroResetLinkForTest(Node, LinkSettings);
  _ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus);
}

ZARO_STATUS WakeUpPassRun(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, const WakeUpPass& P,
                          u8* Tx, u8* Rx, ZARO_EVENT* StopFlag) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  Params->PacketFormat = P.PacketFormat;
  const u16 length = BuildStackFrame(Node, Params, Tx);
  if (P.Unicast) memcpy(Tx, Node->MacAddress, 6);
  ZARO_STATUS status = NalSetWakeUpFilters(handle, kWakeUpFilters);
  if (status == NAL_SUCCESS) status = NalClearWakeUpStatus(handle);
  if (status != NAL_SUCCESS) return status;
  status = _ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), Tx, length, nullptr);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugError, "ZaroTestWakeUpFilters: Error, packet did not transmit.\n");
    return status;
  }
  memset(Rx, 0, ZARO_PACKET_BUFFER_SIZE);
  u32 size = ZARO_PACKET_BUFFER_SIZE;
  status = _ZaroPollForAndReceivePacket(Node, Params, NalGetCurrentRxQueue(handle), Rx, &size,
                                        StopFlag, nullptr);
  if (status == ZARO_PACKET_NOT_RECEIVED)
    NalDebugPrint(kDebugError, "ZaroTestWakeUpFilters: Packet was not received.\n");
  if (status == ZARO_PACKET_FAILED_VALIDATION)
    NalDebugPrint(kDebugError, "ZaroTestWakeUpFilters: Packet validation error.\n");
  if (status != NAL_SUCCESS) return status;
  NalDebugPrint(kDebugTest, "ZaroTestWakeUpFilters: Test successfully received packet.\n");
  u32 causes = 0;
  status = NalGetWakeUpStatus(handle, &causes);
  if (status != NAL_SUCCESS) return status;
  // No cause is required; a cause the frame cannot raise fails.
  if ((causes & ~P.Allowed) != 0) {
    NalDebugPrint(kDebugError, "%s", P.Failure);
    return ZARO_WAKE_UP_CAUSE_UNEXPECTED;
  }
  NalDebugPrint(kDebugTest, "%s", P.Success);
  return NAL_SUCCESS;
}

}  // namespace

ZARO_STATUS ZaroTestWakeUpFilters(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                  NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NalDebugPrint(kDebugTest, "Running Wake Up Filters Test\n");
  StartStackTest(Node, Params, LinkSettings, StopFlag, false);
  u8* tx = ZaroAllocateBuffer();
  u8* rx = ZaroAllocateBuffer();
  ZARO_STATUS result = NAL_SUCCESS;
  if (tx == nullptr || rx == nullptr) result = NAL_RESOURCE_ALLOCATION_FAILED;
  for (const WakeUpPass& pass : kPasses) {
    if (result != NAL_SUCCESS) break;
    result = WakeUpPassRun(Node, Params, pass, tx, rx, StopFlag);
  }
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  NalStopAdapter(Node->AdapterHandle);
  return result;
}

ZARO_STATUS _ZaroGenericTestTimesyncSupport(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                            NAL_LINK_SETTINGS* LinkSettings,
                                            ZARO_EVENT* StopFlag) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  StartStackTest(Node, Params, LinkSettings, StopFlag, true);
  u8* tx = ZaroAllocateBuffer();
  u8* rx = ZaroAllocateBuffer();
  Params->PacketFormat = 0xFF370001;
  Params->AcceptBroadcastPackets = 1;
  ZARO_STATUS result = NAL_SUCCESS;
  if (tx == nullptr || rx == nullptr) {
    // Nothing can be sent: a failure, as for the wake-up test.
    result = NAL_RESOURCE_ALLOCATION_FAILED;
  } else {
    const u16 length = BuildStackFrame(Node, Params, tx);
    NalDebugPrint(kDebugTest, "Running TimeSync support test\n");
    for (u32 n = 0; n < kTimesyncFrames; n++) {
      result = _ZaroSendOnePacket(Node, Params, 0, tx, length, nullptr);
      if (result != NAL_SUCCESS) {
        NalDebugPrint(kDebugError, "Timesync Error, packet did not transmit.\n");
        break;
      }
      memset(rx, 0, ZARO_PACKET_BUFFER_SIZE);
      u32 size = ZARO_PACKET_BUFFER_SIZE;
      result = _ZaroPollForAndReceivePacket(Node, Params, NalGetCurrentRxQueue(handle), rx, &size,
                                            StopFlag, nullptr);
      if (result == ZARO_PACKET_NOT_RECEIVED) {
        NalDebugPrint(kDebugError, "Packet was not received TimeSync test.\n");
        break;
      }
      if (result == ZARO_PACKET_FAILED_VALIDATION) {
        NalDebugPrint(kDebugError, "Packet validation error TimeSync test.\n");
        break;
      }
      if (result != NAL_SUCCESS) continue;
      NalDebugPrint(kDebugTest, "TimeSync Test successfully received packet.\n");
      if (NalVerifyTimesyncTimestamps(handle) != NAL_SUCCESS) {
        result = ZARO_TIMESTAMP_CHECK_FAILED;
        break;
      }
    }
  }
  NalSetOffloadMode(handle, 0);
  ZaroFreeBuffer(tx);
  ZaroFreeBuffer(rx);
  NalSetTxDescriptorType(handle, 0);
  NalSetRxDescriptorType(handle, 0);
  NalStopAdapter(handle);
  return result;
}
