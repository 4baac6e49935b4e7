// The transmit/receive engine's shared pieces: random generator and data
// table, register-script lines, receive-queue counters.
#include "zarodiag.h"

#include <cstring>
#include <ctime>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarotxrx.h"

namespace {

constexpr u32 kRandomSwaps = 1024;
constexpr ZARO_STATUS kResourceAllocationFailed = 0xC86A2013;
constexpr u32 kDebugTest = 0x100000;
constexpr u32 kDebugLink = 0x2000;
constexpr u32 kDebugError = 0x900000;
constexpr u32 kReceivePollMicroseconds = 5;
constexpr NAL_MAC_TYPE kMacTypeWithK1 = 54;

// The round-robin indexes of the queue selection, shared by every node.
u32 g_tx_queue_index = 0;
u32 g_rx_queue_index = 0;

u32 NextIndex(u32 index, u32 count) {
  return index + 1 >= count ? 0 : index + 1;
}

// A linear congruential generator with 15-bit results, as the engine's
// random choices expect (0 to 32767).
u32 g_random_state = 1;
bool g_random_seeded = false;

}  // namespace

void _ZaroSeedRandomGenerator() {
  if (g_random_seeded) return;
  g_random_seeded = true;
  g_random_state = static_cast<u32>(time(nullptr));
}

void _ZaroSetRandomSeed(u32 Seed) {
  g_random_seeded = true;
  g_random_state = Seed;
}

u32 _ZaroRandom() {
  _ZaroSeedRandomGenerator();
  g_random_state = g_random_state * 1103515245u + 12345u;
  return (g_random_state >> 16) & 0x7FFF;
}

void _ZaroInitializeRandomDataTable(ADAPTER_NODE* Node, u8 IdentityFirst) {
  if (Node == nullptr) return;
  u8* table = Node->RandomDataTable;
  if (IdentityFirst == 1) {
    for (u32 i = 0; i < 256; i++) table[i] = static_cast<u8>(i);
  }
  for (u32 i = 0; i < kRandomSwaps; i++) {
    u8 a = static_cast<u8>(_ZaroRandom());
    u8 b = static_cast<u8>(_ZaroRandom());
    u8 kept = table[a];
    table[a] = table[b];
    table[b] = kept;
  }
}

ZARO_STATUS _ZaroAddRegisterScriptLine(ADAPTER_NODE* Node, u32 Command, u32 MemoryType, u32 Offset,
                                       u32 Value, u32 Mask, u32 LineNumber) {
  if (Node == nullptr) return 1;
  auto* line = static_cast<ZARO_REGISTER_SCRIPT_LINE*>(
      NalAllocateMemory(sizeof(ZARO_REGISTER_SCRIPT_LINE), __FILE__, __LINE__));
  if (line == nullptr) return kResourceAllocationFailed;
  ZARO_REGISTER_SCRIPT_LINE** tail = &Node->RegisterScript;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = line;
  NalDebugPrint(kDebugTest, "Adding Line %3d) %d, %d, 0x%x, 0x%x, Mask 0x%x\n", LineNumber, Command,
                MemoryType, Offset, Value, Mask);
  *line = {Command, MemoryType, Offset, Value, Mask, LineNumber, nullptr};
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroFreeRegisterScript(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  ZARO_REGISTER_SCRIPT_LINE* line = Node->RegisterScript;
  while (line != nullptr) {
    ZARO_REGISTER_SCRIPT_LINE* next = line->Next;
    NalFreeMemory(line, __FILE__, __LINE__);
    line = next;
  }
  Node->RegisterScript = nullptr;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroClearRxQueueCounters(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  auto* counters = static_cast<ZARO_RX_QUEUE_COUNTER*>(Node->RxQueueCounters);
  if (counters == nullptr) return NAL_SUCCESS;
  u32 queues = NalGetRxQueueCount(Node->AdapterHandle);
  for (u32 i = 0; i < queues; i++) counters[i].FramesReceived = 0;
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroStartAdapterForTest(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params,
                                     NAL_LINK_SETTINGS* LinkSettings, u8 EnableUnits) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (Params != nullptr &&
      (Params->GenerateRandomPacketData == 1 || Params->GenerateRandomPayloadData == 1)) {
    _ZaroInitializeRandomDataTable(Node, 0);
  }
  if (Params == nullptr || Params->DontResetAdapter == 0) {
    NalDebugPrint(kDebugTest, "_ZaroStartAdapterForTest: Resetting adapter\n");
    if (NalResetAdapter(handle) != NAL_SUCCESS) {
      NalDebugPrint(kDebugTest, "_ZaroStartAdapterForTest: Can't reset adapter\n");
    }
  } else if (Params->DontStartAdapter == 0) {
    NalDebugPrint(kDebugTest, "_ZaroStartAdapterForTest: Starting adapter\n");
    if (NalStartAdapter(handle) != NAL_SUCCESS) {
      NalDebugPrint(kDebugTest, "_ZaroStartAdapterForTest: Can't start adapter\n");
    }
  } else {
    NalDebugPrint(kDebugTest, "_ZaroStartAdapterForTest: Skipping adapter reset and start\n");
  }
  if (LinkSettings != nullptr) {
    NalDebugPrint(kDebugTest, "_ZaroStartAdapterForTest: Resetting link\n");
    NalResetLink(handle, LinkSettings, nullptr);
  } else {
    NalDebugPrint(kDebugTest, "_ZaroStartAdapterForTest: Skipping link reset\n");
  }
  ZARO_STATUS status = NAL_SUCCESS;
  if (Params != nullptr && NalSetOffloadMode(handle, Params->EnableOffloads) != NAL_SUCCESS)
    status = 1;
  memset(&Node->LinkState, 0, sizeof(Node->LinkState));
  Node->LinkState.Size = NAL_LINK_RECORD_SIZE;
  NalGetLinkState(handle, &Node->LinkState);
  if (EnableUnits == 1) {
    NalSetTransmitUnit(handle, TRUE);
    NalSetReceiveUnit(handle, TRUE);
  }
  if (Params != nullptr && Params->DisableK1 == 1 && NalGetMacType(handle) == kMacTypeWithK1) {
    NalEnableK1(handle, FALSE);
  }
  return status;
}

void _ZaroSelectTestQueue(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS* Params, u8 Transmit) {
  if (Node == nullptr || Params == nullptr) return;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (Transmit == 1) {
    u32 current = NalGetCurrentTxQueue(handle);
    if (Params->TxQueueNumber == ZARO_ROTATE_QUEUES) {
      g_tx_queue_index = NextIndex(g_tx_queue_index, NalGetTxQueueCount(handle));
      NalSetCurrentTxQueue(handle, g_tx_queue_index);
    } else if (Params->TxQueueNumber != current) {
      NalSetCurrentTxQueue(handle, Params->TxQueueNumber);
    }
    return;
  }
  if (Params->RxQueueNumber != ZARO_ROTATE_QUEUES) {
    NalSetCurrentRxQueue(handle, Params->RxQueueNumber);
    return;
  }
  u32 count = NalGetRxQueueCount(handle);
  for (u32 tries = 0; tries < count; tries++) {
    g_rx_queue_index = NextIndex(g_rx_queue_index, count);
    if (NalIsQueueEnabled(handle, g_rx_queue_index, FALSE)) {
      NalSetCurrentRxQueue(handle, g_rx_queue_index);
      return;
    }
  }
}

u32 _ZaroWaitForReceivedPackets(ADAPTER_NODE* Node, u32 Queue, u32 TimeoutMs) {
  if (Node == nullptr) return 0;
  const u64 polls = static_cast<u64>(TimeoutMs) * 1000 / kReceivePollMicroseconds;
  for (u64 i = 0; i < polls; i++) {
    u32 count = 0;
    NalGetReceiveResourceCountOnQueue(Node->AdapterHandle, Queue, &count);
    if (count != 0) return count;
    if (Queue == 0) _ZaroDetermineAndRunTxRxCallback(Node);
    NalDelayMicroseconds(kReceivePollMicroseconds);
  }
  return 0;
}

BOOLEAN _ZaroCheckForValidLinkState(ADAPTER_NODE* Node) {
  if (Node == nullptr) return FALSE;
  Node->LinkState.Size = NAL_LINK_RECORD_SIZE;
  NalGetLinkState(Node->AdapterHandle, &Node->LinkState);
  const u32 loopback = Node->LinkState.LoopbackMode;
  // A loopback needs no link (mode 4 does).
  const bool valid =
      Node->LinkState.LinkEstablished == 1 || (loopback >= 1 && loopback <= 7 && loopback != 4);
  NalDebugPrint(
      kDebugLink,
      "_ZaroCheckForValidLinkState - link: %s, speed: 0x%x, loopback: 0x%x, returning %s\n",
      Node->LinkState.LinkEstablished == 1 ? "TRUE" : "FALSE", Node->LinkState.LinkSpeedDuplex,
      loopback, valid ? "TRUE" : "FALSE");
  return valid ? TRUE : FALSE;
}

void _ZaroDetermineAndRunTxRxCallback(ADAPTER_NODE* Node) {
  if (Node == nullptr) return;
  const u64 per_ms = NalGetTimeStampsPerMillisecond();
  if (per_ms == 0) {
    NalDebugPrint(kDebugError,
                  "_ZaroDetermineAndRunTxRxCallback: Nal returned 0 TimestampsPerMicrosecond\n");
    return;
  }
  ZARO_TXRX_CALLBACK& callback = Node->TxRxCallback;
  if (callback.Callback == nullptr || callback.PeriodMs == 0) return;
  const u32 elapsed_ms =
      static_cast<u32>((NalGetTimeStamp() - callback.LastCallTimeStamp) / per_ms);
  if (elapsed_ms < callback.PeriodMs) return;
  callback.Callback(callback.Context);
  callback.LastCallTimeStamp = NalGetTimeStamp();
}

ZARO_STATUS _ZaroGetDefaultLinkSettings(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings) {
  if (Node == nullptr || Settings == nullptr) return 1;
  memset(Settings, 0, sizeof(*Settings));
  if (Node->FamilyTests.ZaroFuncGetDefaultLinkSettings == nullptr) return NAL_NOT_IMPLEMENTED;
  return Node->FamilyTests.ZaroFuncGetDefaultLinkSettings(Node, Settings);
}
