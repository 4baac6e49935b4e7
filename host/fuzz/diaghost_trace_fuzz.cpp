// Feeds arbitrary text to the reader of the agent's trace log, as diaghost
// reads what a run traced: it must pick out this process's lines and what
// they say failed, or nothing, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diaghost_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The seeds' lines are process 0x1a2b's.
  (void)diaghost::FailureDetail(diaghost::TraceMessages(text, 0x1a2b));
  return 0;
}
