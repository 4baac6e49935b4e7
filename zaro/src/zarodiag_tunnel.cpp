// NVGRE and VXLAN: tunnelled frames steered by the family's cloud filters
// (and, for VXLAN, a UDP tunnel port) to queue 1 while plain frames stay on
// queue 0; the checksums of the inner headers filled on transmit and
// judged on receive.
#include <cstring>

#include "nalapi.h"
#include "nalapi_feat.h"
#include "naldebug.h"
#include "zaroentries.h"
#include "zarofeatures.h"
#include "zaropacket.h"

namespace {

constexpr u32 kDebugTest = 0x100000;
constexpr u32 kDebugError = 0x900000;
constexpr u32 kFilteringFrames = 500;
constexpr u32 kOffloadFrames = 100;
constexpr u16 kVxlanPort = 1023;
constexpr u32 kTransportError = 0x20;
constexpr u32 kIpv4Error = 0x40;

// Frame kinds: TCP, UDP and SCTP tunnels and a plain IPv4/TCP frame.
enum Kind : u32 { kTcp, kUdp, kSctp, kPlain, kKinds };
constexpr u32 kOffloadModes[3] = {0x5, 0x9, 0x200001};

struct Tunnel {
  bool Vxlan;
  u32 Formats[kKinds];
  const char* FilteringStart;
  const char* FilteringMiss;
  const char* OffloadMiss;
  const char* OffloadExit;
};

constexpr Tunnel kNvgre = {false,
                           {0x0D, 0x0E, 0x0F, 0x06},
                           "Starting NVGRE filtering test\n",
                           "No packet received in NVGRE filtering test.\n",
                           "No packet received in NVGRE offload test.\n",
                           "Exiting NVGRE offload test with status %d.\n"};
constexpr Tunnel kVxlan = {true,
                           {0x10, 0x11, 0x12, 0x06},
                           "Starting VXLAN filtering test\n",
                           "No packet received in VXLAN filtering test.\n",
                           "No packet received in VXLAN offload test.\n",
                           "Exiting VXLAN filtering test with status %d.\n"};

u32 FormatOf(const ZARO_TXRX_PARAMETERS* Params, u32 Format) {
  return ZaroMakePacketFormat(Format, ZaroDataPattern(Params->PacketFormat));
}

bool Failed(NAL_STATUS Status) {
  return Status != NAL_SUCCESS && Status != NAL_NOT_IMPLEMENTED;
}

// Kind and queue of filtering frame k.
void FilteringFrame(u32 K, Kind* FrameKind, u32* Queue) {
  if (K % 7 == 0) {
    *FrameKind = kTcp;
    *Queue = 1;
  } else if (K % 5 == 0) {
    *FrameKind = kUdp;
    *Queue = 1;
  } else if (K % 3 != 0) {
    *FrameKind = kPlain;
    *Queue = 0;
  } else {
    *FrameKind = kSctp;
    *Queue = 1;
  }
}

Kind OffloadFrame(u32 K) {
  return K % 5 == 0 ? kTcp : K % 3 == 0 ? kUdp : kSctp;
}

// The VXLAN tunnel port: added and programmed; 0xC86B7024 when the family
// refuses it.
ZARO_STATUS AddVxlanPort(NAL_ADAPTER_HANDLE Handle, u8* Index, bool* Added) {
  NAL_STATUS status = NalAddUdpTunnel(Handle, kVxlanPort, 0, Index);
  if (Failed(status)) {
    NalDebugPrint(kDebugError, " NalAddUdpTunnel: Failed to configure UDP tunnel");
    return ZARO_HW_CONFIGURATION_FAILURE;
  }
  *Added = true;
  status = _NalConfigureVxlanUdpPortHandle(Handle, kVxlanPort);
  if (Failed(status)) {
    NalDebugPrint(kDebugError,
                  " _NalConfigureVxlanUdpPortHandle: Failed to configure UDP port for VXLAN");
    return ZARO_HW_CONFIGURATION_FAILURE;
  }
  return NAL_SUCCESS;
}

ZARO_STATUS DeleteVxlanPort(NAL_ADAPTER_HANDLE Handle, u8 Index) {
  if (!Failed(NalDelUdpTunnel(Handle, Index))) return NAL_SUCCESS;
  NalDebugPrint(kDebugError, " NalAddUdpTunnel: Failed to configure UDP tunnel");
  return ZARO_HW_CONFIGURATION_FAILURE;
}

// The start of a pass: descriptors advanced, queue 0 current, the adapter
// started with its link.
ZARO_STATUS StartTunnelPass(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                            NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag,
                            bool StartChecked) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalSetTxDescriptorType(handle, 1);
  NalSetRxDescriptorType(handle, 1);
  NalSetCurrentTxQueue(handle, 0);
  NalSetCurrentRxQueue(handle, 0);
  ZARO_STATUS status = _ZaroStartAdapterForTest(Node, Params, LinkSettings, 1);
  if (StartChecked && status != NAL_SUCCESS) {
    NalDebugPrint(kDebugError, "Failed to start adapter for test.\n");
    return status;
  }
  status = _ZaroResetLinkForTest(Node, LinkSettings);
  if (status != NAL_SUCCESS) {
    const char* text = NalGetStatusCodeDescription(status);
    NalDebugPrint(kDebugTest, " _ZaroGenericTestIov: Could not setup loopback mode code 0x%08x - %s\n",
                  status, text != nullptr ? text : "");
    return status;
  }
  Node->TestRunning = ZARO_RUNNING_LINK;
  if (_ZaroWaitForLink(Node, StopFlag, 0, Params->IgnoreLinkStatus) != TRUE) {
    NalDebugPrint(kDebugError, "Failed to get link\n");
    return NAL_NO_LINK;
  }
  return NAL_SUCCESS;
}

void StopTunnelAdapter(NAL_ADAPTER_HANDLE Handle, u32 LastQueue) {
  for (u32 q = 0; q <= LastQueue; q++) {
    NalFreeReceiveResourcesPerQueue(Handle, q);
    NalDisableRxQueue(Handle, q);
  }
  NalSetOffloadMode(Handle, 0);
}

ZARO_STATUS Filtering(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                      NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag, const Tunnel& T) {
  if (Node == nullptr || Params == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  void** filters = reinterpret_cast<void**>(Params);
  u8* frames[kKinds] = {};
  u16 lengths[kKinds] = {};
  u8* rx = ZaroAllocateBuffer();
  bool allocated = rx != nullptr;
  for (u8*& frame : frames) {
    frame = ZaroAllocateBuffer();
    allocated = allocated && frame != nullptr;
  }
  ZARO_STATUS result = NAL_SUCCESS;
  bool filters_set = false;
  bool started = false;
  bool tunnel = false;
  u8 tunnel_index = 0;
  if (!allocated) {
    NalDebugPrint(kDebugError, "Failed to allocate memory for received packets filters.\n");
    result = NAL_NOT_ENOUGH_SPACE;
  } else if ((result = ZaroSetCloudFilters(Node, 1, filters)) != NAL_SUCCESS) {
    NalDebugPrint(kDebugError, "Failed to configure filters.\n");
  } else {
    filters_set = true;
    const u32 kept_format = Params->PacketFormat;
    for (u32 k = 0; k < kKinds; k++) {
      Params->PacketFormat = FormatOf(Params, T.Formats[k]);
      lengths[k] = ZaroBuildPacket(Node, Params, nullptr, 0, nullptr, frames[k]);
    }
    Params->PacketFormat = kept_format;
    started = true;
    result = StartTunnelPass(Node, Params, LinkSettings, StopFlag, true);
    if (result == NAL_SUCCESS && (result = ZaroSetCloudFilters(Node, 1, filters)) != NAL_SUCCESS)
      NalDebugPrint(kDebugError, "Failed to configure filters.\n");
    if (result == NAL_SUCCESS && T.Vxlan) result = AddVxlanPort(handle, &tunnel_index, &tunnel);
  }
  if (result == NAL_SUCCESS) {
    NalDebugPrint(kDebugTest, "%s", T.FilteringStart);
    Node->TestRunning = 1;
    const u32 tx_queue = NalGetCurrentTxQueue(handle);
    for (u32 k = 0; k < kFilteringFrames; k++) {
      Kind kind;
      u32 queue;
      FilteringFrame(k, &kind, &queue);
      Params->RxQueueNumber = queue;
      NalSetCurrentRxQueue(handle, queue);
      u32 options = ZARO_TX_OPTION_DEFAULT;
      if (_ZaroSendOnePacket(Node, Params, tx_queue, frames[kind], lengths[kind], &options) !=
          NAL_SUCCESS) {
        NalDebugPrint(kDebugError, "Failed to send packet.\n");
        result = ZARO_TRANSMIT_FAILED;
        break;
      }
      memset(rx, 0, ZARO_PACKET_BUFFER_SIZE);
      u32 size = ZARO_PACKET_BUFFER_SIZE;
      u32 flags = 0;
      result = _ZaroPollForAndReceivePacket(Node, Params, queue, rx, &size, StopFlag, &flags);
      if (result == NAL_SUCCESS) {
        NalDebugPrint(kDebugTest, "Packet received in queue %d\n", queue);
        continue;
      }
      if (result == ZARO_PACKET_NOT_RECEIVED) {
        NalDebugPrint(kDebugError, "%s", T.FilteringMiss);
        size = ZARO_PACKET_BUFFER_SIZE;
        result = _ZaroPollForAndReceivePacket(Node, Params, 0, rx, &size, StopFlag, &flags);
        if (result == NAL_SUCCESS) {
          NalDebugPrint(kDebugError, "Received in default queue instead.\n");
          result = ZARO_PACKET_NOT_RECEIVED;
        }
      }
      break;
    }
  }
  // Whatever the path, the adapter is left without cloud filters, tunnel
  // port, queues or offloads, and stopped once it was started.
  if (filters_set) ZaroSetCloudFiltersEx(Node, 1, filters);
  if (tunnel) {
    const ZARO_STATUS deleted = DeleteVxlanPort(handle, tunnel_index);
    if (result == NAL_SUCCESS) result = deleted;
  }
  if (started) {
    StopTunnelAdapter(handle, 1);
    NalStopAdapter(handle);
  }
  NalDebugPrint(kDebugTest, "Exiting NVGRE filtering test with status %d.\n", result);
  for (u8* frame : frames) ZaroFreeBuffer(frame);
  ZaroFreeBuffer(rx);
  Node->TestRunning = 0;
  return result;
}

// One pass of the offload test: 0 checks that the receive side flags the
// checksums left unfilled, 1 that the transmit side fills them.
ZARO_STATUS OffloadPass(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                        NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag, const Tunnel& T,
                        u32 Pass, u8** Frames, u8* Rx) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  bool tunnel = false;
  u8 tunnel_index = 0;
  ZARO_STATUS result = StartTunnelPass(Node, Params, LinkSettings, StopFlag, false);
  if (result == NAL_SUCCESS) {
    NalReadAdapterMacAddress(handle, Node->MacAddress);
    Node->TestRunning = 1;
    if (T.Vxlan) result = AddVxlanPort(handle, &tunnel_index, &tunnel);
  }
  const u32 kept_format = Params->PacketFormat;
  for (u32 k = 0; k < kOffloadFrames && result == NAL_SUCCESS; k++) {
    const Kind kind = OffloadFrame(k);
    NalSetOffloadMode(handle, kOffloadModes[kind]);
    Params->PacketFormat = FormatOf(Params, T.Formats[kind]);
    const u16 length = _ZaroBuildOffloadTestPacket(Node, Params, nullptr, 0, nullptr, Frames[kind]);
    Params->PacketFormat = kept_format;
    if (Pass == 0) NalSetOffloadMode(handle, 0);
    u32 options = ZARO_TX_OPTION_DEFAULT;
    if (_ZaroSendOnePacket(Node, Params, NalGetCurrentTxQueue(handle), Frames[kind], length,
                           &options) != NAL_SUCCESS) {
      NalDebugPrint(kDebugError, "Failed to send packet.\n");
      result = ZARO_TRANSMIT_FAILED;
      break;
    }
    memset(Rx, 0, ZARO_PACKET_BUFFER_SIZE);
    u32 size = ZARO_PACKET_BUFFER_SIZE;
    u32 flags = 0;
    result = _ZaroPollForAndReceivePacket(Node, Params, NalGetCurrentRxQueue(handle), Rx, &size,
                                          StopFlag, &flags);
    if (result == ZARO_PACKET_NOT_RECEIVED) {
      NalDebugPrint(kDebugError, "%s", T.OffloadMiss);
      break;
    }
    if (Pass == 1 && (flags & (kTransportError | kIpv4Error)) != 0) {
      NalDebugPrint(kDebugError, "Tx offload failed - checksum corruption detected.\n");
      result = ZARO_PACKET_FAILED_VALIDATION;
    } else if (Pass == 0 && (flags & (kTransportError | kIpv4Error)) !=
                                (kTransportError | kIpv4Error)) {
      NalDebugPrint(kDebugError, "Rx offload failed - no checksum corruption detected.\n");
      result = ZARO_PACKET_FAILED_VALIDATION;
    }
  }
  Node->TestRunning = 0;
  StopTunnelAdapter(handle, 0);
  if (tunnel) {
    const ZARO_STATUS deleted = DeleteVxlanPort(handle, tunnel_index);
    if (result == NAL_SUCCESS) result = deleted;
  }
  return result;
}

ZARO_STATUS Offload(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                    NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag, const Tunnel& T) {
  if (Node == nullptr || Params == nullptr) return 1;
  u8* frames[3] = {};
  u8* rx = ZaroAllocateBuffer();
  bool allocated = rx != nullptr;
  for (u8*& frame : frames) {
    frame = ZaroAllocateBuffer();
    allocated = allocated && frame != nullptr;
  }
  ZARO_STATUS result = NAL_SUCCESS;
  if (!allocated) {
    NalDebugPrint(kDebugError, "Failed to allocate memory for received packets filters.\n");
    result = NAL_NOT_ENOUGH_SPACE;
  }
  for (u32 pass = 0; pass < 2 && result == NAL_SUCCESS; pass++) {
    result = OffloadPass(Node, Params, LinkSettings, StopFlag, T, pass, frames, rx);
  }
  if (allocated) NalStopAdapter(Node->AdapterHandle);
  NalDebugPrint(kDebugTest, T.OffloadExit, result);
  for (u8* frame : frames) ZaroFreeBuffer(frame);
  ZaroFreeBuffer(rx);
  Node->TestRunning = 0;
  return result;
}

}  // namespace

ZARO_STATUS _ZaroGenericTestNvgreFiltering(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                           NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  return Filtering(Node, Params, LinkSettings, StopFlag, kNvgre);
}

ZARO_STATUS _ZaroGenericTestVxlanFiltering(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                           NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  return Filtering(Node, Params, LinkSettings, StopFlag, kVxlan);
}

ZARO_STATUS _ZaroGenericTestNvgreOffload(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  return Offload(Node, Params, LinkSettings, StopFlag, kNvgre);
}

ZARO_STATUS _ZaroGenericTestVxlanOffload(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                         NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* StopFlag) {
  return Offload(Node, Params, LinkSettings, StopFlag, kVxlan);
}
