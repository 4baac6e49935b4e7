// Security: the administrator check, process tokens with their groups, the
// shutdown privilege and restart requests (recorded, never carried out).
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "internal.h"
#include "osl/errors.h"
#include "osl/system.h"
#include "osl/testing.h"

namespace osl {

namespace {

constexpr uint8_t kNtAuthority = 5;
constexpr uint32_t kBuiltinDomain = 32, kAdminsRid = 544, kUsersRid = 545;
constexpr int kCapSysAdmin = 21;
constexpr const char* kShutdownPrivilege = "SeShutdownPrivilege";

struct SecurityState {
  std::mutex mu;
  int forced_admin = -1;
  bool deny_only = false;
  bool shutdown_enabled = false;
  uint32_t restarts = 0;
};

SecurityState& State() {
  static auto* s = new SecurityState();
  return *s;
}

class Token : public internal::KernelObject {
 public:
  explicit Token(std::vector<TokenGroup> groups) : groups_(std::move(groups)) {}
  const std::vector<TokenGroup>& groups() const { return groups_; }

 private:
  std::vector<TokenGroup> groups_;
};

// CAP_SYS_ADMIN in the effective set of /proc/self/status ("CapEff:\t<hex>").
bool HasCapSysAdmin() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    try {
      return (std::stoull(line.substr(7), nullptr, 16) >> kCapSysAdmin) & 1;
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

bool IsAdministrator() {
  int forced;
  {
    SecurityState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    forced = s.forced_admin;
  }
  if (forced >= 0) return forced == 1;
  return geteuid() == 0 || HasCapSysAdmin();
}

Sid UsersSid() {
  return {kNtAuthority, {kBuiltinDomain, kUsersRid}};
}

}  // namespace

Sid AdministratorsSid() {
  return {kNtAuthority, {kBuiltinDomain, kAdminsRid}};
}

bool IsTokenMemberOfAdministrators() {
  bool deny_only;
  {
    SecurityState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    deny_only = s.deny_only;
  }
  return !deny_only && IsAdministrator();
}

Handle OpenThreadToken() {
  SetLastError(kErrNoToken);
  return kNullHandle;
}

Handle OpenProcessToken() {
  bool deny_only;
  {
    SecurityState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    deny_only = s.deny_only;
  }
  std::vector<TokenGroup> groups = {{UsersSid(), kGroupEnabled}};
  if (deny_only)
    groups.push_back({AdministratorsSid(), kGroupDenyOnly});
  else if (IsAdministrator())
    groups.push_back({AdministratorsSid(), kGroupEnabled});
  return internal::InsertHandle(std::make_shared<Token>(std::move(groups)));
}

bool GetTokenGroups(Handle token, TokenGroup* groups, uint32_t capacity, uint32_t* needed) {
  auto t = internal::LookupHandleAs<Token>(token);
  if (!t) {
    SetLastError(kErrInvalidHandle);
    return false;
  }
  if (!needed) {
    SetLastError(kErrInvalidParameter);
    return false;
  }
  uint32_t count = static_cast<uint32_t>(t->groups().size());
  *needed = count;
  if (!groups || capacity < count) {
    SetLastError(kErrInsufficientBuffer);
    return false;
  }
  std::copy(t->groups().begin(), t->groups().end(), groups);
  return true;
}

bool EnablePrivilege(Handle token, const std::string& privilege) {
  if (!internal::LookupHandleAs<Token>(token)) {
    SetLastError(kErrInvalidHandle);
    return false;
  }
  if (privilege != kShutdownPrivilege) {
    SetLastError(kErrNoSuchPrivilege);
    return false;
  }
  SecurityState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.shutdown_enabled = true;
  return true;
}

uint32_t RequestSystemRestart() {
  SecurityState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.shutdown_enabled) {
    SetLastError(kErrPrivilegeNotHeld);
    return 0;
  }
  ++s.restarts;
  return 1;
}

uint32_t RestartRequestCount() {
  SecurityState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.restarts;
}

namespace testing {

void ForceAdministrator(int answer) {
  SecurityState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.forced_admin = answer < 0 ? -1 : answer != 0;
}

void ForceAdminGroupDenyOnly(bool on) {
  SecurityState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.deny_only = on;
}

}  // namespace testing

namespace internal {

void ResetSecurity() {
  SecurityState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.forced_admin = -1;
  s.deny_only = false;
  s.shutdown_enabled = false;
  s.restarts = 0;
}

}  // namespace internal
}  // namespace osl
