// Small system services: process, environment, OS and processor
// information, debugger output and the command interpreter.
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include "internal.h"
#include "osl/errors.h"
#include "osl/settings.h"
#include "osl/system.h"
#include "osl/testing.h"
#include "sim/machine.h"

namespace osl {

namespace {

// The system this library answers for: an NT-family system of version
// 10.0, seen by a 32-bit library, so its processor architecture reads as
// x86 while the native one is the host's.
constexpr uint32_t kOsMajor = 10, kOsMinor = 0, kOsBuild = 100, kOsPlatformNt = 2;
constexpr uint32_t kProductWorkstation = 1;
constexpr uint32_t kArchX86 = 0;
#if defined(__x86_64__)
constexpr uint32_t kNativeArch = 9;  // x64
#elif defined(__aarch64__)
constexpr uint32_t kNativeArch = 12;  // ARM64
#else
constexpr uint32_t kNativeArch = kArchX86;
#endif
// 4 << 20 is 4 MiB. Passing it cuts the captured text to its newest 2 MiB, so the erase runs now
// and then rather than on each call once the limit is reached.
constexpr size_t kDebuggerCaptureLimit = 4 << 20;
constexpr unsigned kMaskBits = 32;  // processor masks of the 32-bit view

// The mutex guards the plain fields. The atomic search_restricted is read and set without it.
struct SystemState {
  std::mutex mu;
  OsVersion os{kOsMajor, kOsMinor, kOsBuild, kOsPlatformNt, kProductWorkstation};
  bool os_fails = false;
  uint32_t arch = kArchX86;
  uint32_t native_arch = kNativeArch;
  // While set, cores is the answer even when it is empty, and sysfs is not read.
  bool cores_forced = false;
  bool cores_fail = false;
  std::vector<uint32_t> cores;
  std::string debugger;  // captured debugger output
  std::atomic<bool> search_restricted{false};
};

// Allocated once and never deleted, so code that runs during static destruction can still use it.
SystemState& State() {
  static auto* s = new SystemState();
  return *s;
}

std::mutex g_env_mu;

// A sysfs CPU list such as "0-3,8,10-11".
std::set<unsigned> ParseCpuList(const std::string& text) {
  // "0-3,8" gives {0,1,2,3,8}. One malformed item discards the whole list, and the empty set then
  // tells ReadCoreMasks that there is no usable topology.
  std::set<unsigned> cpus;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    unsigned a, b;
    char dash;
    std::stringstream range(item);
    if (!(range >> a)) return {};
    if (range >> dash >> b) {
      // The span limit keeps a garbled range from filling the set with a huge run of numbers.
      if (dash != '-' || b < a || b - a > 4096) return {};
    } else {
      // A single number is a range of one: "8" runs from 8 to 8.
      b = a;
    }
    for (unsigned c = a; c <= b; ++c) cpus.insert(c);
  }
  return cpus;
}

std::string ReadLine(const std::string& path) {
  // A file that cannot be opened leaves the line empty, which ParseCpuList turns into an empty
  // set.
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// One mask per core from the sysfs topology: the core's hardware threads.
// Processors beyond the 32 a mask holds are not seen by the 32-bit view.
std::vector<uint32_t> ReadCoreMasks() {
  std::set<unsigned> online = ParseCpuList(ReadLine("/sys/devices/system/cpu/online"));
  std::map<unsigned, uint32_t> by_first;  // first thread of a core -> its mask
  bool topology = !online.empty();
  for (unsigned cpu : online) {
    // The set is in ascending order, so nothing after the first processor past the limit can fit
    // either.
    if (cpu >= kMaskBits) break;
    std::set<unsigned> siblings = ParseCpuList(ReadLine(
        "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list"));
    // A processor missing from its own sibling list means the list could not be read or parsed.
    // One such case drops the whole topology in favour of the fallback, so the two sources are not
    // mixed.
    if (!siblings.count(cpu)) {
      topology = false;
      break;
    }
    uint32_t mask = 0;
    // Offline siblings get no bit, and the bound keeps the shift within the 32-bit mask.
    for (unsigned s : siblings)
      if (s < kMaskBits && online.count(s)) mask |= 1u << s;
    // Siblings share one list and so one key: for processors 0 and 4 with the list "0,4", both
    // passes put 0x11 under key 0, giving one core.
    by_first[*siblings.begin()] |= mask;
  }
  std::vector<uint32_t> masks;
  if (topology) {
    for (const auto& [first, mask] : by_first) masks.push_back(mask);
    return masks;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);  // fallback: one core per processor
  // The count is clamped to 1..32. A failed sysconf returns -1 and gives the single mask 0x1; 6
  // processors give 0x1 up to 0x20.
  for (long i = 0; i < std::min<long>(n < 1 ? 1 : n, kMaskBits); ++i) masks.push_back(1u << i);
  return masks;
}

}  // namespace

uint32_t GetCurrentProcessId() {
  return static_cast<uint32_t>(getpid());
}

bool GetEnv(const std::string& name, std::string* value) {
  std::lock_guard<std::mutex> lock(g_env_mu);
  const char* v = std::getenv(name.c_str());
  if (!v) return false;
  // Copied while the lock is held, because a later SetEnv or UnsetEnv may invalidate the pointer
  // from getenv.
  if (value) *value = v;
  return true;
}

void SetEnv(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(g_env_mu);
  // The last argument makes setenv replace an existing value.
  setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_env_mu);
  unsetenv(name.c_str());
}

void RestrictLibrarySearchToSystem() {
  State().search_restricted = true;
}
bool IsLibrarySearchRestricted() {
  return State().search_restricted;
}

bool GetOsVersion(OsVersion* out) {
  SystemState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.os_fails || !out) {
    SetLastError(kErrInvalidParameter);
    return false;
  }
  *out = s.os;
  return true;
}

uint32_t GetProcessorArchitecture() {
  SystemState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.arch;
}

uint32_t GetNativeProcessorArchitecture() {
  SystemState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.native_arch;
}

// Meant to be called twice: a null buffer or a short length fails with kErrInsufficientBuffer and
// stores the needed byte count, and a second call with that much room fills the buffer. On success
// the length becomes the bytes written.
bool GetLogicalProcessorInformation(ProcessorInfo* buffer, uint32_t* length_bytes) {
  if (!length_bytes) {
    SetLastError(kErrInvalidParameter);
    return false;
  }
  std::vector<uint32_t> masks;
  bool forced;
  {
    SystemState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.cores_fail) {
      SetLastError(kErrInvalidParameter);
      return false;
    }
    // The forced state is copied out so that the sysfs files are read without holding the lock.
    forced = s.cores_forced;
    masks = s.cores;
  }
  if (!forced) masks = ReadCoreMasks();
  uint32_t needed = static_cast<uint32_t>(masks.size() * sizeof(ProcessorInfo));
  // A null buffer takes this path even when no bytes are needed.
  if (!buffer || *length_bytes < needed) {
    *length_bytes = needed;
    SetLastError(kErrInsufficientBuffer);
    return false;
  }
  for (size_t i = 0; i < masks.size(); ++i) buffer[i] = {masks[i], 0};
  *length_bytes = needed;
  return true;
}

uint64_t GetTotalPhysicalMemory() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0;
  // totalram counts units of mem_unit bytes. Widening it first keeps the product in 64 bits where
  // long is 32 bits wide.
  return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

bool CheckMachine(std::string* error) {
  const std::string machine = Setting("MACHINE", "sim");
  if (machine == "host") return true;
  if (machine != "sim") {
    if (error)
      *error = "DIAG_MACHINE is \"" + machine + "\": expected sim (the default) or host";
    return false;
  }
  std::string why;
  // Only the sim setting gets here; with host, the simulated machine is not asked for at all.
  if (sim::Machine::TryCurrent(&why) != nullptr) return true;
  if (error) *error = why;
  return false;
}

bool MachineSharedWithOtherProcesses() {
  return Setting("MACHINE", "sim") == "host";
}

void OutputDebugString(const char* text) {
  if (!text) return;
  SystemState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.debugger += text;
    // Bounded: a long run with debug output on keeps the newest part.
    if (s.debugger.size() > kDebuggerCaptureLimit)
      s.debugger.erase(0, s.debugger.size() - kDebuggerCaptureLimit / 2);
  }
  // Done after the lock is released, so a slow stderr does not hold up other users of the state.
  if (Setting("DEBUGGER") == "stderr") std::fputs(text, stderr);
}

int RunCommandInterpreter(const std::string& command) {
  // cls, in any letter case, is the one command known; anything else gives -1.
  if (!internal::EqualNoCase(command, "cls")) return -1;
  // With output sent to a file or pipe the escape codes are left out, and the command still
  // succeeds.
  if (isatty(STDOUT_FILENO)) {
    std::fputs("\x1b[H\x1b[2J\x1b[3J", stdout);  // home, clear screen and scroll-back
    std::fflush(stdout);
  }
  return 0;
}

namespace testing {

std::string TakeDebuggerOutput() {
  SystemState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // The exchange empties the capture, so the same text is not returned twice.
  return std::exchange(s.debugger, std::string());
}

void SetOsVersion(uint32_t major, uint32_t minor, uint32_t platform, bool fails,
                  uint32_t product_type) {
  SystemState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // The build number has no parameter and stays at kOsBuild.
  s.os = {major, minor, kOsBuild, platform, product_type};
  s.os_fails = fails;
}

void SetProcessorArchitecture(uint32_t arch) {
  SystemState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.arch = arch;
}

void SetNativeProcessorArchitecture(uint32_t arch) {
  SystemState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.native_arch = arch;
}

void SetLogicalProcessors(const std::vector<uint32_t>& core_masks, bool fails) {
  SystemState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // Stays forced until ResetSystem, so an empty core_masks means no cores rather than a return to
  // sysfs.
  s.cores_forced = true;
  s.cores = core_masks;
  s.cores_fail = fails;
}

}  // namespace testing

namespace internal {

void ResetSystem() {
  SystemState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // These values repeat the initialisers in SystemState. A field added or changed there needs the
  // same change here, or its test value outlives the reset.
  s.os = {kOsMajor, kOsMinor, kOsBuild, kOsPlatformNt, kProductWorkstation};
  s.os_fails = false;
  s.arch = kArchX86;
  s.native_arch = kNativeArch;
  s.cores_forced = s.cores_fail = false;
  s.cores.clear();
  s.debugger.clear();
  s.search_restricted = false;
}

}  // namespace internal
}  // namespace osl
