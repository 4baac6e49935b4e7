// The per-adapter named lock held around every test: one holder per adapter
// id of the machine at a time. A simulated machine lives in its process, so
// its locks are the process's own (held across its threads); the host
// machine's span processes (an exclusive flock on a lock file in the temp
// directory named from the adapter id).
#pragma once

#include <cstdint>
#include <string>

#include "tovcolib/tovstring.h"

class DisableAdapterMutex {
 public:
  // Adapter ids are GUID texts: letters, digits, '-', '{' and '}', 1 to 64
  // characters; acquire fails for any other id.
  explicit DisableAdapterMutex(const wchar_t* adapter_id, uint32_t timeout_ms = kDefaultTimeoutMs);
  ~DisableAdapterMutex();  // releases a held lock
  DisableAdapterMutex(const DisableAdapterMutex&) = delete;
  DisableAdapterMutex& operator=(const DisableAdapterMutex&) = delete;

  // True once the caller holds the lock (at once when it already does);
  // false when the id is invalid, the lock file cannot be opened or the lock
  // stays taken for the time-out (waited on the clock on a simulated
  // machine, in real time on the host machine, where another process may
  // hold it).
  bool acquire();

  static constexpr uint32_t kDefaultTimeoutMs = 60000;

 private:
  CTovString id_;
  uint32_t timeout_ms_;
  int fd_ = -1;
  bool held_ = false;
  std::string held_name_;  // a simulated machine's lock, while held
};
