// The FenraB protocol-engine tests: the engine's bring-up with an ARP entry
// added and removed, and the iWARP loopback of two local queue pairs over
// the engine's internal loopback (five receives, then five sends of 1024
// bytes, each with its completion).
//
// Whatever the iWARP test made is given back on every path: the STags and
// their buffers, both queue pairs' resources, the engine and the staging
// buffers, so that a failed run leaves the adapter as a passed one does.
#include <array>

#include "fenra_d.h"
#include "fenra_iwarp.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zaroentries.h"
#include "zaropacket.h"

namespace {

constexpr ZARO_STATUS kInvalidHandle = 0xC86A2001;
constexpr ZARO_STATUS kInitFailed = 0xC86B6009;
constexpr u32 kEntryMask = 0x10000;
constexpr u32 kStepMask = 0x2000200;
constexpr u32 kRequests = 5;
constexpr u32 kBufferBytes = 1024;
constexpr u32 kStagIndex = 1;
constexpr u32 kRandomData = 1;  // _ZaroFillPacketData's random pattern
constexpr u16 kPort = 1234;
constexpr u32 kAddress1 = 0xC0A80101, kAddress2 = 0xC0A80102;

const char kEngineDown[] = "Failed to initialize PE: Protocol Engine is disabled\n";

// What the iWARP test holds; Release gives back what was made, in reverse.
struct IwarpRun {
  NAL_ADAPTER_HANDLE handle = nullptr;
  bool engine = false;
  std::array<bool, 2> queue{};
  std::array<NAL_FENRA_IWARP_RESOURCES, 2> resources{};
  std::array<NAL_FENRA_STEERING_TAG, kRequests> send{};
  std::array<NAL_FENRA_STEERING_TAG, kRequests> receive{};
  std::array<bool, kRequests> send_made{};
  std::array<bool, kRequests> receive_made{};
  std::array<u8*, kRequests> staging{};

  // The status of the run's last steps (the frees and the release) on the
  // path that reached them; any later failure prints its text.
  ZARO_STATUS Release(bool report) {
    ZARO_STATUS status = 0;
    for (u32 i = 0; i < kRequests; i++) {
      if (receive_made[i]) _NalFenraFreePeSteeringTag(handle, &receive[i]);
      if (send_made[i]) _NalFenraFreePeSteeringTag(handle, &send[i]);
      receive_made[i] = send_made[i] = false;
    }
    static const char* const kFreeText[2] = {"Failed to free iWARP resources for queue #1\n",
                                             "Failed to free iWARP resources for queue #2\n"};
    for (int q = 1; q >= 0; q--) {
      if (!queue[q]) continue;
      queue[q] = false;
      if (_NalFenraFreeIwarpResources(handle, &resources[q]) != NAL_SUCCESS && report &&
          status == 0) {
        NalDebugPrint(kStepMask, "%s", kFreeText[q]);
        status = kInitFailed;
      }
    }
    if (engine) {
      engine = false;
      if (_NalFenraReleaseProtocolEngine(handle) != NAL_SUCCESS && report && status == 0) {
        NalDebugPrint(kStepMask, "Failed to free PE\n");
        status = kInitFailed;
      }
    }
    for (u8*& b : staging) {
      if (b != nullptr) NalFreeMemory(b, __FILE__, __LINE__);
      b = nullptr;
    }
    return status;
  }
};

NAL_FENRA_IWARP_QP_PARAMETERS Connection(u8* mac, u16 arp, u32 local, u32 remote, u32 id) {
  NAL_FENRA_IWARP_QP_PARAMETERS p{};
  p.LocalMacAddress = mac;
  p.ArpTableIndex = arp;
  p.LocalIpv4Address = local;
  p.PeerIpv4Address = remote;
  p.LocalTcpPort = kPort;
  p.PeerTcpPort = kPort;
  p.ProtectionDomainId = 0;
  p.QueuePairId = id;
  p.CompletionQueueId = id;
  return p;
}

// The steps of the iWARP test up to its frees; 0 or the failure's status.
ZARO_STATUS RunIwarp(ADAPTER_NODE* Node, IwarpRun& run) {
  NAL_ADAPTER_HANDLE h = run.handle;
  u8 mac[6] = {};
  const NAL_FENRA_IWARP_QP_PARAMETERS records[2] = {
      Connection(mac, 1, kAddress1, kAddress2, 1), Connection(mac, 2, kAddress2, kAddress1, 2)};
  if (NalReadAdapterMacAddress(h, mac) != NAL_SUCCESS) {
    NalDebugPrint(kStepMask, "Failed to read MAC address\n");
    return kInitFailed;
  }
  if (_NalFenraInitializeProtocolEngine(h, 0, 1) != NAL_SUCCESS) {
    NalDebugPrint(kStepMask, kEngineDown);
    return kInitFailed;
  }
  run.engine = true;
  static const char* const kAllocText[2] = {"Failed to allocate iWARP resources for queue #1\n",
                                            "Failed to allocate iWARP resources for queue #2\n"};
  for (u32 q = 0; q < 2; q++) {
    // The free undoes the steps a failed set-up recorded.
    run.queue[q] = true;
    if (_NalFenraInitializeIwarpResources(h, &records[q], &run.resources[q]) != NAL_SUCCESS) {
      NalDebugPrint(kStepMask, "%s", kAllocText[q]);
      return kInitFailed;
    }
  }
  for (u8*& b : run.staging) {
    b = static_cast<u8*>(NalAllocateMemory(kBufferBytes, __FILE__, __LINE__));
    if (b == nullptr) return kInitFailed;
  }
  fenriw_sc_pd* pd = &run.resources[0].Pd;
  for (u32 i = 0; i < kRequests; i++) {
    if (_NalFenraRegisterPeSteeringTag(h, pd, kStagIndex, kBufferBytes, 0, &run.send[i]) !=
        NAL_SUCCESS) {
      NalDebugPrint(kStepMask, "Failed to allocate STag resources for queue #1\n");
      return kInitFailed;
    }
    run.send_made[i] = true;
    _ZaroFillPacketData(Node, kRandomData, run.staging[i], kBufferBytes, nullptr, 0);
    NalUserToKernelMemcpy(run.send[i].BufferAddress, run.staging[i], kBufferBytes);
  }
  for (u32 i = 0; i < kRequests; i++) {
    if (_NalFenraRegisterPeSteeringTag(h, pd, kStagIndex, kBufferBytes, 0, &run.receive[i]) !=
        NAL_SUCCESS) {
      NalDebugPrint(kStepMask, "Failed to allocate STag resources for queue #1\n");
      return kInitFailed;
    }
    run.receive_made[i] = true;
  }
  // The receives are all posted before any send; a receive completes only
  // once its data came, so queue #2's completions are collected after the
  // sends.
  fenriw_cq_poll_info completion{};
  for (u32 i = 0; i < kRequests; i++) {
    if (_NalFenraPostWorkRequestToIwarpReceiveQueue(&run.receive[i], &run.resources[1], i, 0) !=
        NAL_SUCCESS) {
      return kInitFailed;
    }
  }
  for (u32 i = 0; i < kRequests; i++) {
    if (_NalFenraPostWorkRequestToIwarpSendQueue(&run.send[i], &run.resources[0], i, 0) !=
            NAL_SUCCESS ||
        _NalFenraGetWorkQueueCompletion(&run.resources[0], &completion) != NAL_SUCCESS) {
      return kInitFailed;
    }
  }
  for (u32 i = 0; i < kRequests; i++) {
    if (_NalFenraGetWorkQueueCompletion(&run.resources[1], &completion) != NAL_SUCCESS) {
      return kInitFailed;
    }
  }
  return 0;
}

}  // namespace

ZARO_STATUS _ZaroFenraPreconfiguredPeBasicTest(ADAPTER_NODE* Node) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_ZaroFenraPreconfiguredPeBasicTest");
  if (Node == nullptr || Node->AdapterHandle == nullptr) return kInvalidHandle;
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  if (_NalFenraInitializeProtocolEngine(h, 0, 1) != NAL_SUCCESS) {
    NalDebugPrint(kStepMask, kEngineDown);
    return kInitFailed;
  }
  ZARO_STATUS status = 0;
  if (NalReadAdapterMacAddress(h, Node->MacAddress) != NAL_SUCCESS) {
    NalDebugPrint(kStepMask, "Failed to read MAC address\n");
    status = kInitFailed;
  } else if (_NalFenraManagePeArpTable(h, Node->MacAddress, 0) != NAL_SUCCESS) {
    NalDebugPrint(kStepMask, kEngineDown);
    status = kInitFailed;
  } else if (_NalFenraManagePeArpTable(h, nullptr, 0) != NAL_SUCCESS) {
    NalDebugPrint(kStepMask, "Manage ARP Table failed to remove entry\n");
    status = kInitFailed;
  }
  // The engine is released on the failure paths too.
  if (_NalFenraReleaseProtocolEngine(h) != NAL_SUCCESS && status == 0) {
    NalDebugPrint(kStepMask, "Failed to free PE\n");
    status = kInitFailed;
  }
  return status;
}

ZARO_STATUS _ZaroFenraPreconfiguredIwarpLoopbackTest(ADAPTER_NODE* Node) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_ZaroFenraPreconfiguredIwarpLoopbackTest");
  if (Node == nullptr || Node->AdapterHandle == nullptr) return kInvalidHandle;
  IwarpRun run;
  run.handle = Node->AdapterHandle;
  const ZARO_STATUS status = RunIwarp(Node, run);
  const ZARO_STATUS released = run.Release(status == 0);
  return status != 0 ? status : released;
}
