// Allocation failures at every allocation of the library's main paths: each
// failure is reported with its status and leaves nothing allocated behind.
// The test executable wraps the adapter library's allocator (-Wl,--wrap).
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "iclint.h"
#include "test_util.h"

namespace {

bool g_armed = false;
int g_calls = 0;
int g_fail_at = 0;  // the allocation, counted from 1 while armed, that fails
std::set<void*> g_live;

}  // namespace

// The wrapped symbols are the mangled names of NalAllocateMemory(u32,
// const char*, u32) and NalFreeMemory(void*, const char*, u32).
extern "C" {
void* __real__Z17NalAllocateMemoryjPKcj(u32 Size, const char* File, u32 Line);
void __real__Z13NalFreeMemoryPvPKcj(void* Memory, const char* File, u32 Line);

void* __wrap__Z17NalAllocateMemoryjPKcj(u32 Size, const char* File, u32 Line) {
  if (g_armed && ++g_calls == g_fail_at) return nullptr;
  void* p = __real__Z17NalAllocateMemoryjPKcj(Size, File, Line);
  if (p != nullptr) g_live.insert(p);
  return p;
}

void __wrap__Z13NalFreeMemoryPvPKcj(void* Memory, const char* File, u32 Line) {
  g_live.erase(Memory);
  __real__Z13NalFreeMemoryPvPKcj(Memory, File, Line);
}
}

namespace icl_test {
namespace {

// For allocation 1, 2, ... of `operation` failing in turn, until it runs
// without a failure: `prepare` sets up, `operation` runs with the failure
// armed, `finish` checks and releases. Every failed run must give one of the
// expected statuses and leave exactly the blocks there were before.
void SweepAllocationFailures(const std::function<void()>& prepare,
                             const std::function<NAL_STATUS()>& operation,
                             const std::function<void(NAL_STATUS)>& finish,
                             const std::set<NAL_STATUS>& expected) {
  for (g_fail_at = 1;; g_fail_at++) {
    SCOPED_TRACE(::testing::Message() << "allocation " << g_fail_at << " fails");
    const std::set<void*> before = g_live;
    prepare();
    g_calls = 0;
    g_armed = true;
    const NAL_STATUS status = operation();
    g_armed = false;
    finish(status);
    EXPECT_EQ(g_live, before);
    if (g_calls < g_fail_at) {
      EXPECT_EQ(status, ICL_SUCCESS);
      EXPECT_GT(g_fail_at, 1);  // the operation allocates, so failures were injected
      return;
    }
    EXPECT_EQ(expected.count(status), 1u) << std::hex << status;
  }
}

TEST(IclAllocation, OpeningAContext) {
  FakeAdapter adapter = AdapterWithSignedModules();
  ICL_ADAPTER_CONTEXT* ctx = nullptr;
  SweepAllocationFailures([&] { ctx = nullptr; },
                          [&] { return IclInitializeAdapterCtx(adapter.handle(), TRUE, &ctx); },
                          [&](NAL_STATUS status) {
                            if (status == ICL_SUCCESS) {
                              EXPECT_EQ(ctx->ModuleCount, 2u);
                              IclReleaseAdapterCtx(ctx);
                            } else {
                              EXPECT_EQ(ctx, nullptr);
                            }
                          },
                          {ICL_MEMORY_ALLOCATION_FAILED});
}

TEST(IclAllocation, Checks) {
  FakeAdapter adapter = AdapterWithSignedModules();
  ICL_ADAPTER_CONTEXT* ctx = nullptr;
  ASSERT_EQ(IclInitializeAdapterCtx(adapter.handle(), TRUE, &ctx), ICL_SUCCESS);
  for (NAL_FLASH_MODULES module : {7u, 20u}) {
    SweepAllocationFailures([] {}, [&] { return IclVerifySignature(ctx, module); },
                            [](NAL_STATUS) {}, {ICL_MEMORY_ALLOCATION_FAILED});
  }
  IclReleaseAdapterCtx(ctx);
}

TEST(IclAllocation, ImageReplacement) {
  FakeAdapter adapter = AdapterWithSignedModules();
  TempDir dir;
  WriteFile(dir.Path("image.bin"),
            MakeComboImage({{7, adapter.flash[7]}, {20, adapter.flash[20]}}));
  ICL_ADAPTER_CONTEXT* ctx = nullptr;
  SweepAllocationFailures(
      [&] { ASSERT_EQ(IclInitializeAdapterCtx(adapter.handle(), TRUE, &ctx), ICL_SUCCESS); },
      [&] {
        return IclReplaceIclCtxBufferedModulesWithImageFileModules(ctx,
                                                                   dir.Path("image.bin").c_str());
      },
      [&](NAL_STATUS status) {
        if (status == ICL_SUCCESS) {
          EXPECT_EQ(ctx->ModuleCount, 2u);
          EXPECT_EQ(IclVerifySignature(ctx, 20), ICL_SUCCESS);
        } else {
          EXPECT_EQ(ctx->ModuleCount, 0u);  // a failed replacement empties the cache
          EXPECT_EQ(ctx->ModuleData, nullptr);
        }
        IclReleaseAdapterCtx(ctx);
      },
      // Every step's failure is reported as a missing resource.
      {ICL_RESOURCE_NOT_AVAILABLE});
}

}  // namespace
}  // namespace icl_test
