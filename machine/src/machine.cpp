/*
 * Keeps the one current machine of the process, built on first demand or put in place by Install,
 * and hands it out by raw pointer. g_owned holds the ownership and changes only under g_mu;
 * g_current mirrors it so that later lookups take no lock.
 */
#include "sim/machine.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "sim/description.h"

namespace sim {
namespace {

std::mutex g_mu;
std::unique_ptr<Machine> g_owned;  // guarded by g_mu
std::atomic<Machine*> g_current{nullptr};
std::atomic<Machine::ReplacedHook> g_replaced_hook{nullptr};

}  // namespace

Machine* Machine::TryCurrent(std::string* error) {
  if (Machine* m = g_current.load(std::memory_order_acquire)) return m;
  std::lock_guard<std::mutex> lock(g_mu);
  // Another thread may have set a machine while this one waited for the lock; without this second
  // look it would be built again and the first one destroyed.
  if (Machine* m = g_current.load(std::memory_order_acquire)) return m;
  try {
    // Read directly: the machine sits below the OS stand-ins.
    const char* file = std::getenv("DIAG_MACHINE_FILE");
    g_owned = file && *file ? LoadMachineFile(file) : BuildDefaultMachine();
  } catch (const MachineError& e) {
    // Nothing is stored on failure, so the next call tries the build again.
    if (error) *error = e.what();
    return nullptr;
  }
  g_current.store(g_owned.get(), std::memory_order_release);
  return g_owned.get();
}

Machine& Machine::Current() {
  std::string error;
  Machine* m = TryCurrent(&error);
  if (!m) throw MachineError(error);
  return *m;
}

void Machine::Install(std::unique_ptr<Machine> machine) {
  std::unique_ptr<Machine> replaced;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_current.store(machine.get(), std::memory_order_release);
    // Keeps the old machine alive until Install returns, so the hook gets a pointer it can still
    // use, or null if there was no machine before.
    replaced = std::move(g_owned);
    g_owned = std::move(machine);
  }
  // Outside the lock: the hook may build the next machine through Current.
  if (ReplacedHook hook = g_replaced_hook.load(std::memory_order_acquire)) hook(replaced.get());
}

void Machine::SetReplacedHook(ReplacedHook hook) {
  g_replaced_hook.store(hook, std::memory_order_release);
}

}  // namespace sim
