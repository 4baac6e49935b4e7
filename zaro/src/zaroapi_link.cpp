// The library's link wait, which the lock-step entry and the engine use
// before they send.
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zaroentries.h"

namespace {

constexpr u32 kDefaultLinkTimeoutMs = 20000;
constexpr u32 kIgnoredLinkWaitMs = 5000;
constexpr u32 kLinkPollMs = 100;
constexpr u32 kLinkSettleMs = 1000;

}  // namespace

// A family slot replaces the whole wait and gets the arguments untouched, so a zero timeout or
// null Stop is its own to handle.
BOOLEAN _ZaroWaitForLink(ADAPTER_NODE* Node, ZARO_EVENT* Stop, u32 TimeoutMs, u8 IgnoreLink) {
  if (Node == nullptr) return FALSE;
  if (Node->FamilyTests.ZaroFuncWaitForLink != nullptr)
    return Node->FamilyTests.ZaroFuncWaitForLink(Node, Stop, TimeoutMs, IgnoreLink) != 0 ? TRUE
                                                                                         : FALSE;
  // Only the value 1 skips the check; the call then reports a link without having looked.
  if (IgnoreLink == 1) {
    NalDelayMilliseconds(kIgnoredLinkWaitMs);
    return TRUE;
  }
  ZARO_EVENT local_stop = 0;
  if (Stop == nullptr) Stop = &local_stop;
  if (TimeoutMs == 0) TimeoutMs = kDefaultLinkTimeoutMs;
  u64 per_ms = NalGetTimeStampsPerMillisecond();
  // Avoids a division by zero in the loop, which turns timestamp ticks into milliseconds: 3000000
  // ticks at 1000 per millisecond are 3000 ms.
  if (per_ms == 0) per_ms = 1;
  const u64 start = NalGetTimeStamp();
  bool link = false;
  while (!link && *Stop != ZARO_STOP_REQUESTED &&
         (NalGetTimeStamp() - start) / per_ms < TimeoutMs) {
    NalDelayMilliseconds(kLinkPollMs);
    // Traffic callbacks keep running between polls.
    _ZaroDetermineAndRunTxRxCallback(Node);
    link = _ZaroCheckForValidLinkState(Node) == TRUE;
  }
  if (!link) return FALSE;
  // Reached only with a link, so a timeout or stop returns without this extra second.
  NalDelayMilliseconds(kLinkSettleMs);
  return TRUE;
}

BOOLEAN ZaroWaitForLink(ADAPTER_NODE* Node, ZARO_EVENT* Stop, u32 TimeoutMs) {
  if (Node == nullptr) return FALSE;
  ZARO_EVENT local_stop = 0;
  return _ZaroWaitForLink(Node, Stop != nullptr ? Stop : &local_stop, TimeoutMs, 0);
}
