// Time from a link reset to a stable link, and the link restore the feature
// tests share.
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zarofeatures.h"

namespace {

constexpr u32 kNoLink = 0xFFFFFFFF;
constexpr u32 kLinkBudgetMs = 30000;
constexpr u32 kAttempts = 5;
constexpr u32 kFlopChecks = 5;
constexpr u32 kFlopCheckMs = 600;
constexpr u32 kPollStepMs = 100;
constexpr u32 kSlowMediaPollStepMs = 500;
constexpr u32 kSlowMediaType = 1;

}  // namespace

void _ZaroRestoreDefaultLink(ADAPTER_NODE* Node) {
  NAL_LINK_SETTINGS settings;
  _ZaroGetDefaultLinkSettings(Node, &settings);
  settings.LoopbackMode = 0;
  NalResetLink(Node->AdapterHandle, &settings, nullptr);
}

u32 _ZaroGenericTestTimeToLink(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* Settings,
                               ZARO_EVENT* StopFlag) {
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "\nBeginning Time To Link Test\n");
  ZARO_EVENT local_stop = 0;
  ZARO_EVENT* stop = StopFlag != nullptr ? StopFlag : &local_stop;
  u32 result = kNoLink;
  auto* record = static_cast<NAL_LINK_SETTINGS*>(
      NalAllocateMemory(sizeof(NAL_LINK_SETTINGS), __FILE__, __LINE__));
  if (Node != nullptr && record != nullptr) {
    NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Resetting Adapter\n");
    NalResetAdapter(handle);
    if (Settings == nullptr) {
      record->Size = NAL_LINK_RECORD_SIZE;
      NalGetLinkSettings(handle, record);
      Settings = record;
    }
    const u64 t0 = NalGetTimeStamp();
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Resetting Link on Adapter\n");
    NalResetLink(handle, Settings, nullptr);
    const u32 step = NalGetMediaType(handle) == kSlowMediaType ? kSlowMediaPollStepMs : kPollStepMs;
    u32 passed = 0;
    u64 t1 = t0;
    bool linked = false;
    for (u32 attempt = 0; attempt < kAttempts; attempt++) {
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Starting main TTL Loop %d of 5 max\n", attempt + 1);
      linked = false;
      for (u32 t = passed; t < kLinkBudgetMs && *stop != ZARO_STOP_REQUESTED; t += step) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                      "Starting Link Check Loop. %d of 30000 ms have passed\n", passed);
        NalDelayMilliseconds(step);
        _ZaroDetermineAndRunTxRxCallback(Node);
        if (_ZaroCheckForValidLinkState(Node)) {
          linked = true;
          break;
        }
        passed = t;
      }
      t1 = NalGetTimeStamp();
      if (!linked) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "No link obtained, failing test\n");
        break;
      }
      NalHasLinkStatusChanged(handle);
      bool flopped = false;
      for (u32 check = 0; check < kFlopChecks; check++) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Starting Link Flop Check loop %d of 5.\n",
                      check + 1);
        if (NalHasLinkStatusChanged(handle)) {
          NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Link Flopped, restarting link check\n");
          flopped = true;
          linked = false;
          break;
        }
        NalDelayMilliseconds(kFlopCheckMs);
        passed += kFlopCheckMs;
      }
      if (!flopped) {
        NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Link didn't flop, exiting with pass\n");
        break;
      }
    }
    const u64 per_ms = NalGetTimeStampsPerMillisecond();
    if (linked && per_ms != 0) result = static_cast<u32>((t1 - t0) / per_ms);
  }
  if (record != nullptr) NalFreeMemory(record, __FILE__, __LINE__);
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Time To Link Test ending returning %d milliseconds\n",
                static_cast<s32>(result));
  return result;
}
