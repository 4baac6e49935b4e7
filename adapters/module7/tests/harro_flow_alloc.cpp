// The allocator of the flow tests' program: it takes the place of the
// library's, counts the blocks in use and can refuse one chosen allocation.
#include <atomic>
#include <cstdlib>

#include "harro_flow_fixture.h"
#include "nalos.h"

namespace {
std::atomic<unsigned> g_fail_in{0};  // 0: refuse nothing
std::atomic<long> g_live{0};
}  // namespace

void* NalAllocateMemory(u32 Size, const char*, u32) {
  if (g_fail_in.load() != 0 && --g_fail_in == 0) return nullptr;
  void* p = std::calloc(1, Size);
  if (p != nullptr) g_live++;
  return p;
}

void NalFreeMemory(void* Memory, const char*, u32) {
  if (Memory == nullptr) return;
  g_live--;
  std::free(Memory);
}

namespace harroflow {
void AllocControl::FailAt(unsigned n) {
  g_fail_in = n;
}
void AllocControl::Clear() {
  g_fail_in = 0;
}
bool AllocControl::Pending() {
  return g_fail_in.load() != 0;
}
long AllocControl::Live() {
  return g_live.load();
}
}  // namespace harroflow
