#include "tovcolib/adaptermutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwctype>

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

// Opens (creating) the id's lock file without following a planted link;
// it must be a regular file.
int OpenLockFile(const CTovString& id) {
  CTovString upper(id);
  upper.MakeUpper();
  std::string path = osl::GetTempDirectory() + "/tovadapter-" +
                     CTovString::TovWideCharToMultiByte(upper.c_str()) + ".lock";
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
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

bool DisableAdapterMutex::acquire() {
  if (held_) return true;
  if (!ValidAdapterId(id_)) return false;
  // Each object has its own open file description, so the flock also
  // excludes other objects (other threads) of this process.
  if (fd_ < 0) fd_ = OpenLockFile(id_);
  if (fd_ < 0) return false;
  const uint64_t deadline = osl::GetTickCount64() + timeout_ms_;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (osl::GetTickCount64() >= deadline) return false;
    osl::Sleep(kPollMs);
  }
}
