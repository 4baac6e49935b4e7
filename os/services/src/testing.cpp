// testing::ResetAll: every module of the stand-in back to its initial state.
#include "osl/testing.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "internal.h"
#include "pnp.h"

namespace osl::testing {

void ResetAll() {
  internal::ResetServices();  // unloads a running driver, which removes its device
  internal::ResetDevices();
  internal::ResetHandles();
  internal::ResetRegistry();
  internal::ResetSystem();
  internal::ResetSecurity();
  internal::ResetDeviceSetup();
  internal::ResetPnp();
  internal::ResetNetworkDriver();
  internal::ResetWmi();
}

namespace {

std::mutex g_scratch_mu;
// Created by the first ScratchDirectory call, before the exit handler is registered, so the
// handler can use it without a null check.
std::set<std::string>* g_scratch = nullptr;

void RemoveScratchDirectories() {
  std::lock_guard<std::mutex> lock(g_scratch_mu);
  // Selects the overload that reports failure here instead of throwing; an exception leaving an
  // exit handler would end the process through std::terminate.
  std::error_code ignored;
  for (const std::string& dir : *g_scratch) std::filesystem::remove_all(dir, ignored);
}

}  // namespace

std::string ScratchDirectory(const std::string& name) {
  const std::filesystem::path base =
      std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
  // The process id keeps parallel runs apart: "reg" in process 1234 becomes /tmp/reg.1234 when
  // TMPDIR is unset.
  const std::string dir = (base / (name + "." + std::to_string(::getpid()))).string();
  std::lock_guard<std::mutex> lock(g_scratch_mu);
  if (g_scratch == nullptr) {
    g_scratch = new std::set<std::string>();
    std::atexit(RemoveScratchDirectories);
  }
  // A repeated name returns the same directory with its contents kept.
  if (g_scratch->insert(dir).second) std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace osl::testing
