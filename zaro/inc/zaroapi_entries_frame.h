// The frame the library's test entries put around one slot of the family
// test table: start and end lines, the stop flag cleared, an optional reset
// and the node's running flag. Shared by the entry sources only.
#pragma once

#include "nalapi.h"
#include "naldebug.h"
#include "zaroapi.h"
#include "zaroentries.h"

namespace zaro_frame {

inline constexpr u32 kDebugTest = 0x100000;

// How an entry frames its slot call.
struct Frame {
  const char* first_line = nullptr;
  u32 first_mask = kDebugTest;
  const char* last_line = nullptr;  // format with the status and its text
  bool reset = false;
  ZARO_STATUS reset_failure = ZARO_ADAPTER_NOT_READY;
  bool reset_checked = true;  // false: the reset's result is not used
  bool running = false;
  ZARO_EVENT* clear = nullptr;  // the stop flag the entry clears
};

// The status text, "" for a status without one.
inline const char* StatusText(ZARO_STATUS status) {
  const char* text = NalGetStatusCodeDescription(status);
  return text != nullptr ? text : "";
}

// Runs Call (which answers NAL_NOT_IMPLEMENTED for an empty slot) inside
// the frame. Node is not NULL.
template <typename Call>
ZARO_STATUS RunFramed(ADAPTER_NODE* node, const Frame& frame, Call call) {
  if (frame.first_line != nullptr) NalDebugPrint(frame.first_mask, "%s", frame.first_line);
  if (frame.clear != nullptr) *frame.clear = 0;
  ZARO_STATUS status;
  if (frame.reset && NalResetAdapter(node->AdapterHandle) != NAL_SUCCESS && frame.reset_checked) {
    status = frame.reset_failure;
  } else {
    if (frame.running) node->TestRunning = 1;
    status = call();
    if (frame.running) node->TestRunning = 0;
  }
  if (frame.last_line != nullptr)
    NalDebugPrint(kDebugTest, frame.last_line, status, StatusText(status));
  return status;
}

}  // namespace zaro_frame

// The slot's call, or "not implemented" for an empty slot.
#define ZARO_SLOT(Node, Slot, ...)     \
  ((Node)->FamilyTests.Slot == nullptr \
       ? NAL_NOT_IMPLEMENTED           \
       : (Node)->FamilyTests.Slot((Node)__VA_OPT__(, ) __VA_ARGS__))
