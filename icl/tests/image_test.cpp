// Replacing a context's cached modules with the signed modules of an NVM
// image file, and the cache helpers behind it.
#include <gtest/gtest.h>

#include "iclint.h"
#include "test_util.h"

namespace icl_test {
namespace {

// Gives each test a context whose cache already holds modules 7 and 20 from the flash, so a
// replacement has something to displace. The context keeps the address of adapter_ as its handle;
// TearDown releases it while the members are still alive. If SetUp fails, ctx_ stays null and the
// release merely returns an error.
class IclImage : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter_ = AdapterWithSignedModules();
    ASSERT_EQ(IclInitializeAdapterCtx(adapter_.handle(), TRUE, &ctx_), ICL_SUCCESS);
  }
  void TearDown() override { IclReleaseAdapterCtx(ctx_); }

  // Writes an image of the given modules and replaces the cache with it.
  NAL_STATUS Replace(const std::map<NAL_FLASH_MODULES, std::vector<u8>>& modules) {
    WriteFile(dir_.Path("image.bin"), MakeComboImage(modules));
    return IclReplaceIclCtxBufferedModulesWithImageFileModules(ctx_,
                                                               dir_.Path("image.bin").c_str());
  }
  // An empty cache means null arrays as well as a zero count, so no freed pointer stays behind in
  // the context.
  void ExpectEmptyCache() {
    EXPECT_EQ(ctx_->ModuleCount, 0u);
    EXPECT_EQ(ctx_->ModuleIds, nullptr);
    EXPECT_EQ(ctx_->ModuleData, nullptr);
    EXPECT_EQ(ctx_->ModuleSizes, nullptr);
  }

  FakeAdapter adapter_;
  ICL_ADAPTER_CONTEXT* ctx_ = nullptr;
  TempDir dir_;
};

TEST_F(IclImage, TheFilesModulesAreCheckedInsteadOfTheFlash) {
  const std::vector<u8> file7 = BuildModule(Spec(7000, true, 1, 70));
  std::vector<u8> file20 = BuildModule(Spec(5000, false, 1, 200));
  file20[3000] ^= 1;  // spoiled after signing
  // Module 3 is in the file but is not signed on the adapter, so it is left out and the count is
  // 2. The sizes 7000 and 5000 differ from the flash's 8192 and 4096, which shows whose bytes are
  // cached.
  ASSERT_EQ(Replace({{3, std::vector<u8>(1000, 3)}, {7, file7}, {20, file20}}), ICL_SUCCESS);
  ASSERT_EQ(ctx_->ModuleCount, 2u);
  EXPECT_EQ(ctx_->ModuleIds[0], 7u);
  EXPECT_EQ(ctx_->ModuleIds[1], 20u);
  EXPECT_EQ(ctx_->ModuleSizes[0], 7000u);
  EXPECT_EQ(std::vector<u8>(ctx_->ModuleData[1], ctx_->ModuleData[1] + 5000), file20);
  EXPECT_EQ(IclVerifySignature(ctx_, 7), ICL_SUCCESS);
  EXPECT_EQ(IclVerifySignature(ctx_, 20), ICL_VERIFICATION_FAILED);  // the flash's copy was good
  EXPECT_EQ(IclVerifyModuleManifest(ctx_, 7), ICL_SUCCESS);
}

// The cache is replaced as a whole, not merged: module 7 is still signed and present in the flash,
// but as the file lacks it, it can no longer be checked.
TEST_F(IclImage, ModuleCountIsTheFilesCount) {
  ASSERT_EQ(Replace({{20, BuildModule(Spec(4096, false))}}), ICL_SUCCESS);
  ASSERT_EQ(ctx_->ModuleCount, 1u);
  EXPECT_EQ(ctx_->ModuleIds[0], 20u);
  EXPECT_EQ(IclVerifySignature(ctx_, 7), ICL_INVALID_PARAMETER);  // no longer in the context
}

TEST_F(IclImage, FailuresLeaveAnEmptyCache) {
  CaptureDebugOutput();
  WriteFile(dir_.Path("empty.bin"), {});
  EXPECT_EQ(
      IclReplaceIclCtxBufferedModulesWithImageFileModules(ctx_, dir_.Path("empty.bin").c_str()),
      ICL_RESOURCE_NOT_AVAILABLE);
  const std::string out = TakeDebugOutput();
  // Two messages are expected, one for the empty file and one for the loading step that failed
  // because of it.
  EXPECT_NE(out.find("Error - Loaded file contains no data.\n"), std::string::npos);
  EXPECT_NE(out.find("Error when loading image into buffer.\n"), std::string::npos);
  ExpectEmptyCache();
  // The flash's modules do not come back after a failed replacement. A later check is refused
  // instead of quietly passing on the old data.
  EXPECT_EQ(IclVerifySignature(ctx_, 20), ICL_INVALID_PARAMETER);
}

TEST_F(IclImage, MissingFileFails) {
  EXPECT_EQ(IclReplaceIclCtxBufferedModulesWithImageFileModules(ctx_, dir_.Path("none").c_str()),
            ICL_RESOURCE_NOT_AVAILABLE);
  ExpectEmptyCache();
}

TEST_F(IclImage, ModulesTheAdapterDoesNotSignAreSkipped) {
  // Modules 3 (unsigned) and 9 (not on the adapter) only: none left.
  CaptureDebugOutput();
  EXPECT_EQ(Replace({{3, BuildModule(Spec(4096, false))}, {9, BuildModule(Spec(4096, false))}}),
            ICL_RESOURCE_NOT_AVAILABLE);
  EXPECT_NE(TakeDebugOutput().find("Warning - Found zero signed modules in image file.\n"),
            std::string::npos);
  ExpectEmptyCache();
}

// Traces the bounds check that the extraction must make itself. The image is 288 + 7000 + 4096 =
// 11384 bytes. Module 7 gets size 11097 from offset 288 and so ends at 11385, one too far; module
// 20 gets offset 15480, past the end altogether.
TEST_F(IclImage, ModulesPlacedOutsideTheImageAreSkipped) {
  // A core that hands out the image's own module places unchecked: one
  // place runs past the end, one starts past it.
  adapter_.check_image_places = false;
  std::vector<u8> image =
      MakeComboImage({{7, BuildModule(Spec(7000, true))}, {20, BuildModule(Spec(4096, false))}});
  const u32 size = static_cast<u32>(image.size());
  // Module 7 comes first, after the directory: one byte past the end.
  WriteLe32(image.data() + 8 * 7 + 4, size - kComboDirectorySize + 1);
  WriteLe32(image.data() + 8 * 20, size + 4096);  // module 20 beyond the end
  WriteFile(dir_.Path("image.bin"), image);
  EXPECT_EQ(
      IclReplaceIclCtxBufferedModulesWithImageFileModules(ctx_, dir_.Path("image.bin").c_str()),
      ICL_RESOURCE_NOT_AVAILABLE);
  ExpectEmptyCache();

  // Only module 7 is repaired, so this shows that one misplaced module is skipped without costing
  // the others. It also shows that a context emptied by a failure can be filled again.
  WriteLe32(image.data() + 8 * 7 + 4, 7000);  // module 7 back in place
  WriteFile(dir_.Path("image.bin"), image);
  ASSERT_EQ(
      IclReplaceIclCtxBufferedModulesWithImageFileModules(ctx_, dir_.Path("image.bin").c_str()),
      ICL_SUCCESS);
  ASSERT_EQ(ctx_->ModuleCount, 1u);
  EXPECT_EQ(ctx_->ModuleIds[0], 7u);
  EXPECT_EQ(IclVerifySignature(ctx_, 7), ICL_SUCCESS);
}

TEST_F(IclImage, ArgumentChecks) {
  EXPECT_EQ(IclReplaceIclCtxBufferedModulesWithImageFileModules(nullptr, "x"),
            ICL_INVALID_PARAMETER);
  EXPECT_EQ(IclReplaceIclCtxBufferedModulesWithImageFileModules(ctx_, nullptr),
            ICL_INVALID_PARAMETER);
  // Bad arguments are refused before the old cache is dropped, unlike a file that cannot be
  // loaded, which leaves the cache empty.
  EXPECT_EQ(ctx_->ModuleCount, 2u);  // untouched

  u8 byte = 0;
  u8* buffer = &byte;
  u32 size = 0;
  // The loader wants a null buffer and a zero size on entry, so that it cannot overwrite a pointer
  // the caller still owns. Each call breaks one of the two conditions.
  EXPECT_EQ(_IclLoadImageFileToBuffer("x", &buffer, &size), ICL_INVALID_PARAMETER);
  buffer = nullptr;
  size = 1;
  EXPECT_EQ(_IclLoadImageFileToBuffer("x", &buffer, &size), ICL_INVALID_PARAMETER);

  ICL_MODULE_NODE* list = nullptr;
  u32 count = 0;
  EXPECT_EQ(_IclExtractSignedModulesBufferToList(&byte, 1, nullptr, &list, &count),
            ICL_INVALID_PARAMETER);
  EXPECT_EQ(_IclExtractSignedModulesBufferToList(&byte, 0, adapter_.handle(), &list, &count),
            ICL_INVALID_PARAMETER);
  EXPECT_EQ(_IclFreeModuleNodeList(&list), ICL_SUCCESS);                      // already empty
  // SetUp has already filled the cache; it has to be freed before a new one can be allocated, or
  // the old arrays would be lost.
  EXPECT_EQ(_IclAllocateMemoryForDataCache(ctx_, 2), ICL_INVALID_PARAMETER);  // cache present
}

TEST(IclImageNoCache, ContextWithoutCacheIsLeftAsItWas) {
  FakeAdapter adapter = AdapterWithSignedModules();
  ICL_ADAPTER_CONTEXT* ctx = nullptr;
  ASSERT_EQ(IclInitializeAdapterCtx(adapter.handle(), FALSE, &ctx), ICL_SUCCESS);
  TempDir dir;
  WriteFile(dir.Path("image.bin"), MakeComboImage({{20, BuildModule(Spec(4096, false))}}));
  // The image itself is good; the refusal comes from the context, which was opened with the cache
  // off. Replacing must not switch caching on, and the context must stay fit for release.
  EXPECT_EQ(IclReplaceIclCtxBufferedModulesWithImageFileModules(ctx, dir.Path("image.bin").c_str()),
            ICL_RESOURCE_NOT_AVAILABLE);
  EXPECT_FALSE(ctx->DataCacheEnabled);
  EXPECT_EQ(ctx->ModuleCount, 0u);
  EXPECT_EQ(ctx->Signature, ICL_ADAPTER_CONTEXT_SIGNATURE);
  EXPECT_EQ(IclReleaseAdapterCtx(ctx), ICL_SUCCESS);
}

TEST(IclCache, RecreateNeedsAsManyNodesAsCounted) {
  FakeAdapter adapter = AdapterWithSignedModules();
  ICL_ADAPTER_CONTEXT* ctx = nullptr;
  ASSERT_EQ(IclInitializeAdapterCtx(adapter.handle(), TRUE, &ctx), ICL_SUCCESS);
  // The cache filled on opening has to go first, because allocating over an existing one is
  // refused.
  ASSERT_EQ(_IclFreeDataCache(ctx), ICL_SUCCESS);
  EXPECT_EQ(ctx->ModuleCount, 0u);
  u8 data[4] = {1, 2, 3, 4};
  // The node holds data, size, id and next, in that order. Its data is on the stack, so the cache
  // must copy the bytes; releasing the context would otherwise free memory that was never
  // allocated.
  ICL_MODULE_NODE node = {data, 4, 20, nullptr};
  // Two modules are announced, but the list ends after one. The cache is freed again afterwards,
  // so the next attempt starts from an empty one whatever this one left behind.
  EXPECT_EQ(_IclRecreateIclCtxDataCacheListToCache(ctx, &node, 2), ICL_RESOURCE_NOT_AVAILABLE);
  ASSERT_EQ(_IclFreeDataCache(ctx), ICL_SUCCESS);
  ASSERT_EQ(_IclRecreateIclCtxDataCacheListToCache(ctx, &node, 1), ICL_SUCCESS);
  ASSERT_EQ(ctx->ModuleCount, 1u);
  EXPECT_EQ(ctx->ModuleIds[0], 20u);
  EXPECT_NE(ctx->ModuleData[0], data);  // a copy of its own
  EXPECT_EQ(std::vector<u8>(ctx->ModuleData[0], ctx->ModuleData[0] + 4),
            std::vector<u8>(data, data + 4));
  EXPECT_EQ(_IclRecreateIclCtxDataCacheListToCache(ctx, nullptr, 1), ICL_INVALID_PARAMETER);
  EXPECT_EQ(IclReleaseAdapterCtx(ctx), ICL_SUCCESS);
}

}  // namespace
}  // namespace icl_test
