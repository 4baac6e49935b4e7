// The Fenra firmware checks of the test set: the admin-queue loopback test
// (two phases of loopback commands, each answered by an event carrying
// its cookie) and the backpressure test of the Qelt-PHY boards' FIFO slot
// (a burst in PHY loopback must raise the MAC's backpressure signal, which
// drops again once the burst is through).
#include "fenra_d.h"
#include "fenra_i.h"
#include "fenra_i_aq.h"
#include "fenra_i_link.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zaroentries.h"
#include "zaropacket.h"
#include "zarotxrx.h"

namespace {

constexpr u32 kMask = 0x100000;
constexpr u32 kErrorMask = 0x800000;
constexpr ZARO_STATUS kAqFailed = 0xC86A0A02;
constexpr ZARO_STATUS kFifoFailed = 0xC86B8009;

// ---- Admin queue ----

constexpr u16 kOpLoopback = 0x0803;
constexpr u16 kLoopbackFlags = 0x2000;
constexpr u32 kAqEntries = 2;
constexpr u32 kPollMs = 100;
constexpr u32 kWaitMs = 80000;
constexpr u32 kPhases = 2;

// One loopback command of the phase and the wait for its event: true when
// the first 0x0803 event answers it with success and the phase's cookie.
// The admin queue brought up for the test's own commands; on the Tools AQ
// the test takes the queue, as every sender on it does (the shutdown gives
// it back).
void StartAdminQueue(NAL_ADAPTER_HANDLE Handle) {
  NalInitializeAdminQ(Handle, kAqEntries);
  _NalFenraAcquireToolsAq(Handle, 1);
}

bool LoopbackCommand(struct fenra_hw* Hw, u32 Phase) {
  fenra_aq_desc desc = {};
  desc.flags = kLoopbackFlags;
  desc.opcode = kOpLoopback;
  desc.cookie_high = 0;
  desc.cookie_low = Phase;
  if (fenra_aq_send_command(Hw, &desc, nullptr, 0, nullptr) != FENRA_SUCCESS) return false;
  for (u32 waited = 0; waited <= kWaitMs; waited += kPollMs) {
    fenra_arq_event_info event = {};
    u16 pending = 0;
    if (fenra_clean_arq_element(Hw, &event, &pending) == FENRA_SUCCESS &&
        event.desc.opcode == kOpLoopback) {
      return event.desc.retval == 0 && event.desc.cookie_low == Phase;
    }
    NalDelayMilliseconds(kPollMs);
  }
  return false;
}

// ---- Backpressure ----

constexpr u32 kPortRegister = 0x88108, kSignalRegister = 0x8817C, kControlRegister = 0x88180;
constexpr u32 kPortField = 0x3, kPortExcluded = 0x8;
constexpr u32 kLowTestBit = 0x4, kHighTestBit = 0x1000;
constexpr u32 kBurst = 256;
constexpr u32 kFrameBytes = 1008;
constexpr u32 kBufferBytes = 16384;
constexpr u32 kBurstWaitMs = 200;
constexpr u32 kPhyLoopback = 2;
constexpr u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  NalReadMacRegister32(Handle, Offset, &value);
  return value;
}

// The burst and its checks once the adapter is set up; 0 or 0xC86B8009.
ZARO_STATUS Burst(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u32 TestBit, u8* Buffer) {
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  const u32 signal_before = Read(h, kSignalRegister) & TestBit;
  if (NalReadAdapterMacAddress(h, Node->MacAddress) != NAL_SUCCESS) return kFifoFailed;
  u8 destination[6];
  for (u32 i = 0; i < 6; i++) destination[i] = kBroadcast[i];
  const u16 size = _ZaroBuildTestPacket(Node, Params, destination, 0, nullptr, Buffer);
  const u32 queue = NalGetCurrentTxQueue(h);
  u32 count = kBurst;
  if (size == 0 || NalLoadPackets(h, queue, Buffer, size, size, &count) != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, "ERROR - Can't load packets.\n");
    return kFifoFailed;
  }
  NalWriteMacRegister32(h, kControlRegister, TestBit);
  count = kBurst;
  if (NalTransmitPackets(h, queue, nullptr, 0, 0, &count) != NAL_SUCCESS) return kFifoFailed;
  NalDelayMilliseconds(kBurstWaitMs);
  if ((Read(h, kControlRegister) & TestBit) == 0) {
    NalDebugPrint(kErrorMask, "MAC did't get backpressure signal.\n");
    return kFifoFailed;
  }
  if ((Read(h, kSignalRegister) & TestBit) != signal_before) {
    NalDebugPrint(kErrorMask, "Backpressure signal didn't switch to inactive.\n");
    return kFifoFailed;
  }
  return 0;
}

}  // namespace

ZARO_STATUS _ZaroFenraTestAdminQueue(ADAPTER_NODE* Node) {
  if (Node == nullptr || Node->AdapterHandle == nullptr) return kAqFailed;
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  struct fenra_hw* hw = _NalFenraGetHw(h);
  ZARO_STATUS status = kAqFailed;
  NalDebugPrint(kMask, "Starting Admin Queue test");
  NalShutdownAdminQ(h);
  StartAdminQueue(h);
  u16 fw_major = 0, fw_minor = 0, api_major = 0, api_minor = 0;
  u32 fw_build = 0;
  const bool version = hw != nullptr && fenra_aq_get_firmware_version(hw, &fw_major, &fw_minor,
                                                                      &fw_build, &api_major,
                                                                      &api_minor, nullptr) ==
                                            FENRA_SUCCESS;
  NalShutdownAdminQ(h);
  if (!version) {
    NalDebugPrint(kMask, "ERROR: Reading FW version failed");
  } else {
    bool passed = true;
    for (u32 phase = 1; phase <= kPhases && passed; phase++) {
      StartAdminQueue(h);
      for (u32 i = 0; i < phase * 2 && passed; i++) passed = LoopbackCommand(hw, phase);
      NalShutdownAdminQ(h);
      if (!passed) NalDebugPrint(kMask, "ERROR: AQ Loopback phase %d test failed", phase);
    }
    if (passed) status = 0;
  }
  NalResetAdapter(h);
  return status;
}

ZARO_STATUS _ZaroFenraTestBackpressure(ADAPTER_NODE* Node) {
  if (Node == nullptr || Node->AdapterHandle == nullptr) return kFifoFailed;
  NAL_ADAPTER_HANDLE h = Node->AdapterHandle;
  ZARO_TXRX_PARAMETERS params{};
  params.PacketsToSend = kBurst;
  params.PacketSize = kFrameBytes;
  params.PacketFormat = 0xFF020000;
  params.AcceptBroadcastPackets = 1;
  params.ContinueOnMissingPacket = 1;
  params.ClearStatsCounts = 1;
  params.IgnoreLinkStatus = 1;
  const u32 tx_queues = NalGetTxQueueCount(h);
  NAL_LINK_SETTINGS kept{};
  kept.Size = sizeof(kept);
  NalGetLinkSettings(h, &kept);
  NAL_LINK_SETTINGS working = kept;
  working.LoopbackMode = kPhyLoopback;
  working.AutoNegAdvertisedFlowControl = 0;

  struct fenra_hw* hw = _NalFenraGetHw(h);
  u32 port = 0;
  if (hw == nullptr || _NalFenraGetPfPortNumber(h, hw->pf_id, &port, nullptr, 0) != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, "Can't start adapter for the tests.\n");
    return kFifoFailed;
  }
  const u32 gpio = Read(h, kPortRegister);
  const u32 test_bit =
      (gpio & kPortField) == port && !(gpio & kPortExcluded) ? kLowTestBit : kHighTestBit;

  ZARO_STATUS status = kFifoFailed;
  u8* buffer = nullptr;
  NalFreeTransmitResources(h);
  if (NalAllocateTransmitResources(h, kBurst, 0) != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, "Can't allocate transmit resources.\n");
  } else if (_ZaroStartAdapterForTest(Node, &params, &working, 1) != 0) {
    NalDebugPrint(kErrorMask, "Can't start adapter for the tests.\n");
  } else if ((buffer = static_cast<u8*>(NalAllocateMemory(kBufferBytes, __FILE__, __LINE__))) !=
             nullptr) {
    status = Burst(Node, &params, test_bit, buffer);
  }
  NalDebugPrint(kMask, status == 0 ? "FIFO test succeeded.\n" : "FIFO test failed.\n");
  // Everything the test changed goes back: the link, the transmit ring.
  NalResetLink(h, &kept, nullptr);
  if (buffer != nullptr) NalFreeMemory(buffer, __FILE__, __LINE__);
  NalFreeTransmitResources(h);
  NalAllocateTransmitResources(h, tx_queues, 0);
  NalStopAdapter(h);
  return status;
}
