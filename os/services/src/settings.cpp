/*
 * Looks a setting up in a mutex-guarded map of in-process overrides, then in the environment under
 * a DIAG_ prefix, and otherwise returns the caller's fallback.
 */
#include "osl/settings.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace osl {

namespace {
std::mutex g_mu;
std::map<std::string, std::string>& Overrides() {
  static auto* m = new std::map<std::string, std::string>();
  return *m;
}
}  // namespace

std::string Setting(const std::string& name, const std::string& fallback) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = Overrides().find(name);
    if (it != Overrides().end()) return it->second;
  }
  // An empty variable counts as set and hides the fallback.
  const char* env = std::getenv(("DIAG_" + name).c_str());
  return env ? std::string(env) : fallback;
}

void SetSetting(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(g_mu);
  Overrides()[name] = value;
}

void ClearSetting(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_mu);
  Overrides().erase(name);
}

}  // namespace osl
