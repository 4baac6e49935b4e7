// The agent module's entry: its own handle, the one agent object and the
// two exports. Linked after the support classes, so that the module's static
// initialisation builds the agent after the trace log it writes to (and
// unload destroys it first).
#include <dlfcn.h>

#include "tovdiagagentwin.h"

osl::Module g_hModule = nullptr;

namespace {

// Runs when the module is loaded, before the agent object is built: keeps
// the module's own handle. The handle is not a reference of its own (the
// loader's count is given back at once), so unloading stays the host's.
__attribute__((constructor(101))) void DllMain() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&DllMain), &info) == 0 || !info.dli_fname) return;
  void* self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (self) dlclose(self);
  g_hModule = self;
}

}  // namespace

CTovDiagAgentWinIntf g_TovDiagAgent;

extern "C" __attribute__((visibility("default"))) CTovDiagAgentIntf* GetDiagAgent() {
  return g_TovDiagAgent.Initialize(g_hModule) ? &g_TovDiagAgent : nullptr;
}

// The agent lives until the module unloads: the host's release leaves it.
extern "C" __attribute__((visibility("default"))) void FreeDiagAgent(void* /*agent*/) {}
