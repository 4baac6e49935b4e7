// What the agent's trace log tells of a run: the messages a process wrote,
// and what failed where a test's code entry only says "Failed" (the
// library's status of a hardware test, the NVM integrity test's check that
// did not pass).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace diaghost {

// The messages of the trace-log lines of process pid in text; a line is
// "<tag>\tPID:<pid, hex>\tTID:<tid>\t<time>\t(<counter>)\tTIER <n>\t\t<message>".
// Lines of other processes, and lines of another form, are skipped.
std::vector<std::string> TraceMessages(std::string_view text, uint32_t pid);

// What the messages of one run say failed, or "": "<status text> (0x...)"
// for a hardware test's nonzero status, the NVM integrity test's failed
// checks with their modules.
std::string FailureDetail(const std::vector<std::string>& messages);

}  // namespace diaghost
