// Interposes the adapter library's allocators for this test program: each
// call goes on to the library's own, and those of the Harro OS layer are
// counted while they are held.
#include "harro_alloc_watch.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

#include "nalapi.h"
#include "nalos.h"

namespace {

// Guards both sets; g_refused is atomic because it is read outside this lock.
std::mutex g_mu;
std::set<void*> g_memory, g_dma;
std::atomic<u32> g_refused{0};

// Matches "harro_" anywhere in the path, case-sensitively; a null file name does not count.
bool FromHarro(const char* file) {
  return file != nullptr && std::strstr(file, "harro_") != nullptr;
}

// RTLD_NEXT skips this program's own definition, which would otherwise call itself. The callers
// pass mangled names, so a changed signature needs a changed string too.
template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void* NalAllocateMemory(u32 Size, const char* File, u32 Line) {
  static auto next = Next<void* (*)(u32, const char*, u32)>("_Z17NalAllocateMemoryjPKcj");
  const bool harro = FromHarro(File);
  // Refuses once: the size is reset before returning, so a retry succeeds. The zero test keeps the
  // idle value from matching an empty request.
  if (harro && Size != 0 && Size == g_refused.load()) {
    g_refused = 0;
    return nullptr;
  }
  void* p = next(Size, File, Line);
  if (harro && p != nullptr) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_memory.insert(p);
  }
  return p;
}

void NalFreeMemory(void* Memory, const char* File, u32 Line) {
  static auto next = Next<void (*)(void*, const char*, u32)>("_Z13NalFreeMemoryPvPKcj");
  {
    // Erased before the real free, because another thread could be given the same address right
    // after it and its new entry would be lost. Pointers that were not recorded are simply not
    // found.
    std::lock_guard<std::mutex> lock(g_mu);
    g_memory.erase(Memory);
  }
  next(Memory, File, Line);
}

void* NalAllocateDeviceDmaMemory(NAL_ADAPTER_HANDLE Handle, u32 Size, u32 Alignment,
                                 u64* PhysicalAddress, const char* File, u32 Line) {
  static auto next = Next<void* (*)(NAL_ADAPTER_HANDLE, u32, u32, u64*, const char*, u32)>(
      "_Z26NalAllocateDeviceDmaMemoryPvjjPmPKcj");
  void* p = next(Handle, Size, Alignment, PhysicalAddress, File, Line);
  if (FromHarro(File) && p != nullptr) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_dma.insert(p);
  }
  return p;
}

void NalFreeDeviceDmaMemory(NAL_ADAPTER_HANDLE Handle, void* Address, const char* File, u32 Line) {
  static auto next = Next<void (*)(NAL_ADAPTER_HANDLE, void*, const char*, u32)>(
      "_Z22NalFreeDeviceDmaMemoryPvS_PKcj");
  {
    // Same order as in NalFreeMemory, for the same reason.
    std::lock_guard<std::mutex> lock(g_mu);
    g_dma.erase(Address);
  }
  next(Handle, Address, File, Line);
}

namespace harro_alloc_watch {

// One lock covers both counts, so they belong to the same moment.
Held Now() {
  std::lock_guard<std::mutex> lock(g_mu);
  return {static_cast<long>(g_memory.size()), static_cast<long>(g_dma.size())};
}

// A second call replaces a refusal still waiting.
void RefuseSize(u32 size) {
  g_refused = size;
}

}  // namespace harro_alloc_watch
