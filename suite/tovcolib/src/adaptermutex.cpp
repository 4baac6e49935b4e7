#include "tovcolib/adaptermutex.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cwctype>
#include <mutex>
#include <set>

#include "osl/system.h"
#include "osl/thread.h"
#include "osl/time.h"

namespace {

constexpr uint32_t kPollMs = 10;

bool ValidAdapterId(const CTovString& id) {
  if (id.empty() || id.size() > 64) return false;
  for (wchar_t c : id) {
    bool ok = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
              c == L'-' || c == L'{' || c == L'}';
    if (!ok) return false;
  }
  return true;
}

// The lock's name: the id in upper case (ids differing in case name one
// adapter).
std::string LockName(const CTovString& id) {
  CTovString upper(id);
  upper.MakeUpper();
  return CTovString::TovWideCharToMultiByte(upper.c_str());
}

// The locks held on a simulated machine, which lives in this process: its
// adapters are no other process's, so neither are their locks.
std::mutex g_held_mu;
std::set<std::string>& HeldLocks() {
  static auto* held = new std::set<std::string>();
  return *held;
}

// Opens (creating) the lock file of a shared machine's adapter without
// following a planted link; it must be a regular file.
int OpenLockFile(const std::string& name) {
  std::string path = osl::GetTempDirectory() + "/tovadapter-" + name + ".lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

DisableAdapterMutex::DisableAdapterMutex(const wchar_t* adapter_id, uint32_t timeout_ms)
    : id_(adapter_id), timeout_ms_(timeout_ms) {}

DisableAdapterMutex::~DisableAdapterMutex() {
  if (!held_name_.empty()) {
    std::lock_guard<std::mutex> lock(g_held_mu);
    HeldLocks().erase(held_name_);
  }
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

bool DisableAdapterMutex::acquire() {
  if (held_) return true;
  if (!ValidAdapterId(id_)) return false;
  const std::string name = LockName(id_);
  if (!osl::MachineSharedWithOtherProcesses()) {
    // Its holder is a thread of this process, on the same clock: the wait
    // is a clock wait.
    const uint64_t deadline = osl::GetTickCount64() + timeout_ms_;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(g_held_mu);
        if (HeldLocks().insert(name).second) {
          held_name_ = name;
          held_ = true;
          return true;
        }
      }
      if (osl::GetTickCount64() >= deadline) return false;
      osl::Sleep(kPollMs);
    }
  }
  // Each object has its own open file description, so the flock also
  // excludes other objects (other threads) of this process.
  if (fd_ < 0) fd_ = OpenLockFile(name);
  if (fd_ < 0) return false;
  // The holder may be another process, which runs in real time: the wait is
  // real time too, and not on the clock, which must not jump meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::poll(nullptr, 0, kPollMs);
  }
}
