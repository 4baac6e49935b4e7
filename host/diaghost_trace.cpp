/*
 * Picks one process's messages out of a text trace and condenses them into a single line saying
 * why a diagnostic failed. TraceMessages keeps the lines tagged with the process id and cuts each
 * down to its message. FailureDetail reads such a list in trace order, which matters because a
 * module line names the module for the checks after it.
 */
#include "diaghost_trace.h"

#include <cstdio>

#include "nalcodes.h"

namespace diaghost {

namespace {

constexpr std::string_view kHardwareStatus = "TOV_ZaroPerformDiagnosticTest complete, testStatus=0x";
constexpr std::string_view kModule = "NVM module: ";
// The NVM integrity test's failed checks, as it traces them.
constexpr std::string_view kNvmChecks[] = {
    "NVM RSA key verificaton Error: ",
    "VerifyNvm: RunVerifyNVMIntegrityTest NVM header data incorrect",
    "VerifyNvm: RunVerifyNVMIntegrityTest: Signature incorrect",
    "RunVerifyNVMIntegrityTest: Icl cannot be initialized code: ",
};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// One to eight hexadecimal digits, the whole of text.
bool ParseHex32(std::string_view text, uint32_t* value) {
  // Eight digits fill 32 bits, so the shift below cannot lose any; *value stays untouched on
  // failure.
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    v = v << 4 | static_cast<uint32_t>(digit);
  }
  *value = v;
  return true;
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::vector<std::string> TraceMessages(std::string_view text, uint32_t pid) {
  char tag[32];
  // Unpadded lowercase hex: pid 4660 gives PID:1234. The closing tab keeps PID:12 from matching
  // PID:123.
  std::snprintf(tag, sizeof tag, "\tPID:%x\t", pid);
  std::vector<std::string> messages;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // An unterminated last line needs its own case: npos + 1 wraps to 0, which would remove
    // nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const size_t at = line.find(tag);
    if (at == std::string_view::npos) continue;
    // Searching from the tag lets its closing tab count as the first of the two.
    const size_t message = line.find("\t\t", at);
    if (message == std::string_view::npos) continue;
    messages.push_back(Trimmed(line.substr(message + 2)));
  }
  return messages;
}

std::string FailureDetail(const std::vector<std::string>& messages) {
  std::string detail;
  std::string module;
  for (const std::string& m : messages) {
    uint32_t status = 0;
    if (StartsWith(m, kHardwareStatus)) {
      if (!ParseHex32(std::string_view(m).substr(kHardwareStatus.size()), &status) || status == 0)
        continue;
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", status);
      const char* text = NalGetStatusCodeDescription(status);
      // Assigned, not appended: a nonzero status replaces any detail gathered so far, and later
      // checks follow it after "; ".
      detail = std::string(text ? text : "the library's status") + " (" + code + ")";
    } else if (StartsWith(m, kModule)) {
      module = m.substr(kModule.size());
    } else {
      for (std::string_view check : kNvmChecks) {
        if (!StartsWith(m, check)) continue;
        if (!detail.empty()) detail += "; ";
        detail += module.empty() ? m : module + ": " + m;
      }
    }
  }
  return detail;
}

}  // namespace diaghost
