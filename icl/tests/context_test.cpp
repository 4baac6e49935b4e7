// The image-check context: opening it from an adapter's flash, its refusals,
// the guard of the check entries and the status texts.
#include <gtest/gtest.h>

#include "iclint.h"
#include "test_util.h"

namespace icl_test {
namespace {

// Module 30 is in the signed set but has no flash contents, so the signed query alone would let it
// in; the count of 2 shows that a module must be both supported and signed to be cached. The three
// arrays run in parallel: index i gives the id, size and bytes of one module.
TEST(IclContext, CachesSignedSupportedModulesInIdOrder) {
  FakeAdapter adapter = AdapterWithSignedModules();
  adapter.signed_modules.insert(30);  // signed but not on this device
  ICL_ADAPTER_CONTEXT* ctx = nullptr;
  ASSERT_EQ(IclInitializeAdapterCtx(adapter.handle(), TRUE, &ctx), ICL_SUCCESS);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->Signature, ICL_ADAPTER_CONTEXT_SIGNATURE);
  EXPECT_TRUE(ctx->DataCacheEnabled);
  EXPECT_EQ(ctx->AdapterHandle, adapter.handle());
  ASSERT_EQ(ctx->ModuleCount, 2u);
  const NAL_FLASH_MODULES ids[] = {7, 20};
  for (u32 i = 0; i < 2; i++) {
    EXPECT_EQ(ctx->ModuleIds[i], ids[i]);
    const std::vector<u8>& flash = adapter.flash[ids[i]];
    ASSERT_EQ(ctx->ModuleSizes[i], flash.size());
    EXPECT_EQ(std::vector<u8>(ctx->ModuleData[i], ctx->ModuleData[i] + flash.size()), flash);
  }
  // The cache is a copy: later flash changes are not seen.
  adapter.flash[20][700] ^= 1;
  // Byte 700 lies past the 644-byte leading header of module 20, so the flipped bit spoils the
  // body in the flash. The check still succeeds because it works on the cached bytes.
  EXPECT_EQ(IclVerifySignature(ctx, 20), ICL_SUCCESS);
  EXPECT_EQ(IclReleaseAdapterCtx(ctx), ICL_SUCCESS);
}

// Each row breaks one thing in a fresh, otherwise good adapter, so the expected code has a single
// cause. The rows follow the opening from its init flags down to the reading of the modules, and
// failures at the second module show that a half-filled cache also ends in a refusal.
TEST(IclContext, RefusalsLeaveNoContext) {
  struct Case {
    const char* name;
    void (*set_up)(FakeAdapter&);
    NAL_STATUS expected;
  };
  // A failed flags query yields plain 1, not the core's own status 0xC86A2001. In the init level
  // row the flags hold neither 0x20000000 nor 0x40000000. The size and read rows all end in the
  // same code, whichever module fails.
  const Case cases[] = {
      {"init flags unreadable", [](FakeAdapter& a) { a.init_flags_status = 0xC86A2001; }, 1},
      {"init level too low", [](FakeAdapter& a) { a.init_flags = 0x80000000 | 0x1; },
       ICL_INSUFFICIENT_INIT_LEVEL},
      {"no signed module", [](FakeAdapter& a) { a.signed_modules.clear(); },
       ICL_ADAPTER_NOT_SUPPORTED},
      {"flash protected", [](FakeAdapter& a) { a.flash_mode = 1; }, ICL_SECURITY_NOT_ACTIVE},
      {"size of the second module", [](FakeAdapter& a) { a.size_failures = {20}; },
       ICL_INITIALIZATION_FAILED},
      {"read of the first module", [](FakeAdapter& a) { a.read_failures = {7}; },
       ICL_INITIALIZATION_FAILED},
      {"read of the second module", [](FakeAdapter& a) { a.read_failures = {20}; },
       ICL_INITIALIZATION_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAdapter adapter = AdapterWithSignedModules();
    c.set_up(adapter);
    // A non-null marker instead of nullptr, so that a refusal which writes nullptr to the output
    // would also be noticed. It is only compared and never dereferenced or released.
    ICL_ADAPTER_CONTEXT* ctx = reinterpret_cast<ICL_ADAPTER_CONTEXT*>(0x1234);
    EXPECT_EQ(IclInitializeAdapterCtx(adapter.handle(), TRUE, &ctx), c.expected);
    EXPECT_EQ(ctx, reinterpret_cast<ICL_ADAPTER_CONTEXT*>(0x1234));  // unchanged
  }
  FakeAdapter adapter = AdapterWithSignedModules();
  ICL_ADAPTER_CONTEXT* ctx = nullptr;
  EXPECT_EQ(IclInitializeAdapterCtx(nullptr, TRUE, &ctx), ICL_INVALID_PARAMETER);
  EXPECT_EQ(IclInitializeAdapterCtx(adapter.handle(), TRUE, nullptr), ICL_INVALID_PARAMETER);
  EXPECT_EQ(IclReleaseAdapterCtx(nullptr), ICL_INVALID_PARAMETER);
}

// The fake's default flags already hold 0x20000000, so the other tests cover just that bit. Here
// each bit stands alone, which would fail if the opening asked for both.
TEST(IclContext, EitherInitFlagBitIsEnough) {
  for (u32 flags : {0x20000000u, 0x40000000u}) {
    FakeAdapter adapter = AdapterWithSignedModules();
    adapter.init_flags = flags;
    ICL_ADAPTER_CONTEXT* ctx = nullptr;
    ASSERT_EQ(IclInitializeAdapterCtx(adapter.handle(), TRUE, &ctx), ICL_SUCCESS) << flags;
    IclReleaseAdapterCtx(ctx);
  }
}

TEST(IclContext, NoSignedModuleIsReportedAsANotice) {
  FakeAdapter adapter = AdapterWithSignedModules();
  adapter.signed_modules.clear();
  NalSetDebugPrintMask(0x80000000);
  // The text returned here is dropped; the search below looks only at what the second call
  // returns, after the opening has run.
  TakeDebugOutput();
  ICL_ADAPTER_CONTEXT* ctx = nullptr;
  EXPECT_EQ(IclInitializeAdapterCtx(adapter.handle(), TRUE, &ctx), ICL_ADAPTER_NOT_SUPPORTED);
  EXPECT_NE(TakeDebugOutput().find("No modules with crypto header found on this device."),
            std::string::npos);
}

// Opening without a cache succeeds but leaves no cached module, so the public checks find no entry
// for 7 or 20 and refuse them, although both are signed and in the flash. They do not fall back to
// reading the flash; only the inner functions used in the next test do that.
TEST(IclContext, WithoutCacheEveryCheckIsRefused) {
  FakeAdapter adapter = AdapterWithSignedModules();
  ICL_ADAPTER_CONTEXT* ctx = nullptr;
  ASSERT_EQ(IclInitializeAdapterCtx(adapter.handle(), FALSE, &ctx), ICL_SUCCESS);
  EXPECT_EQ(ctx->ModuleCount, 0u);
  u8 header[ICL_CSS_HEADER_SIZE];
  for (NAL_FLASH_MODULES module : {7u, 20u}) {
    EXPECT_EQ(IclVerifyModuleManifest(ctx, module), ICL_INVALID_PARAMETER);
    EXPECT_EQ(IclVerifyPublicKey(ctx, module), ICL_INVALID_PARAMETER);
    EXPECT_EQ(IclVerifySignature(ctx, module), ICL_INVALID_PARAMETER);
    EXPECT_EQ(IclGetModuleManifest(ctx, module, header), ICL_INVALID_PARAMETER);
  }
  EXPECT_EQ(IclReleaseAdapterCtx(ctx), ICL_SUCCESS);
}

TEST(IclContext, UncachedDataIsReadFromTheFlash) {
  FakeAdapter adapter = AdapterWithSignedModules();
  ICL_ADAPTER_CONTEXT* ctx = nullptr;
  ASSERT_EQ(IclInitializeAdapterCtx(adapter.handle(), FALSE, &ctx), ICL_SUCCESS);
  ASSERT_EQ(_IclGetSecuredModuleDataSize(ctx, 20), 4096u);
  // The fake has no flash entry for id 103, so its size query returns an error. The helper has no
  // status to return and reports the failure as size 0.
  EXPECT_EQ(_IclGetSecuredModuleDataSize(ctx, 3 + 100), 0u);  // size query fails
  u8* data = nullptr;
  ASSERT_EQ(_IclGetSecuredModuleData(ctx, 20, 4096, &data), ICL_SUCCESS);
  EXPECT_EQ(std::vector<u8>(data, data + 4096), adapter.flash[20]);
  // Without a cache the helper hands out a newly allocated buffer that the caller owns, and it
  // must go back through NalFreeMemory.
  NalFreeMemory(data, __FILE__, __LINE__);
  // The checks read their own copy from the flash and free it again (the
  // leak check of the sanitizer build sees one that is kept).
  for (NAL_FLASH_MODULES module : {7, 20}) {
    EXPECT_EQ(_IclVerifyModuleManifestGeneric(ctx, module), ICL_SUCCESS) << module;
    EXPECT_EQ(_IclVerifyPublicKeyGeneric(ctx, module), ICL_SUCCESS) << module;
    EXPECT_EQ(_IclVerifySignatureGeneric(ctx, module), ICL_SUCCESS) << module;
  }
  adapter.read_failures = {20};
  // The size query still works for module 20, but the read now returns NAL_FLASH_READ_FAILED,
  // which the helper turns into its own code.
  EXPECT_EQ(_IclGetSecuredModuleData(ctx, 20, 4096, &data), ICL_RESOURCE_NOT_AVAILABLE);
  IclReleaseAdapterCtx(ctx);
}

TEST(IclContext, AnswersThatChangeBetweenCountAndListShrinkTheCache) {
  // Two modules are counted (two TRUE answers), then only one is listed.
  FakeAdapter adapter = AdapterWithSignedModules();
  // The fake uses up an answer only when it says TRUE. Counting takes two, for 7 and 20, and
  // leaves one; listing spends it on 7, and 20 is then denied. ModuleCount must follow the
  // listing, or the second slot would be an entry that was never filled.
  adapter.signed_answers_left = 3;
  ICL_ADAPTER_CONTEXT* ctx = nullptr;
  ASSERT_EQ(IclInitializeAdapterCtx(adapter.handle(), TRUE, &ctx), ICL_SUCCESS);
  ASSERT_EQ(ctx->ModuleCount, 1u);
  EXPECT_EQ(ctx->ModuleIds[0], 7u);
  EXPECT_EQ(ctx->ModuleSizes[0], 8192u);
  EXPECT_EQ(IclVerifySignature(ctx, 7), ICL_SUCCESS);
  EXPECT_EQ(IclVerifySignature(ctx, 0), ICL_INVALID_PARAMETER);  // no stray id 0
  IclReleaseAdapterCtx(ctx);

  // None listed at all: as if none were signed.
  adapter.signed_answers_left = 2;
  ctx = nullptr;
  EXPECT_EQ(IclInitializeAdapterCtx(adapter.handle(), TRUE, &ctx), ICL_ADAPTER_NOT_SUPPORTED);
  EXPECT_EQ(ctx, nullptr);
}

// Each module is one byte short of what its header position needs: 644 bytes at the start, or 644
// plus the 16 bytes that follow a trailing header. Opening still succeeds, since size is not
// judged there, and the checks answer with "not available" rather than the "invalid parameter"
// given for a module that is not cached.
TEST(IclContext, ModulesTooSmallForTheirHeaderCountAsAbsent) {
  FakeAdapter adapter = AdapterWithSignedModules();
  adapter.flash[20].resize(643);  // leading header needs 644 bytes
  adapter.flash[7].resize(659);   // trailing header needs 660 bytes
  ICL_ADAPTER_CONTEXT* ctx = nullptr;
  ASSERT_EQ(IclInitializeAdapterCtx(adapter.handle(), TRUE, &ctx), ICL_SUCCESS);
  u8 header[ICL_CSS_HEADER_SIZE];
  for (NAL_FLASH_MODULES module : {7u, 20u}) {
    SCOPED_TRACE(module);
    EXPECT_EQ(IclVerifyModuleManifest(ctx, module), ICL_RESOURCE_NOT_AVAILABLE);
    EXPECT_EQ(IclVerifyPublicKey(ctx, module), ICL_RESOURCE_NOT_AVAILABLE);
    EXPECT_EQ(IclVerifySignature(ctx, module), ICL_RESOURCE_NOT_AVAILABLE);
    EXPECT_EQ(IclGetModuleManifest(ctx, module, header), ICL_RESOURCE_NOT_AVAILABLE);
  }
  IclReleaseAdapterCtx(ctx);
}

TEST(IclContext, ChecksNeedACompleteContextAndACachedModule) {
  FakeAdapter adapter = AdapterWithSignedModules();
  ICL_ADAPTER_CONTEXT* ctx = nullptr;
  ASSERT_EQ(IclInitializeAdapterCtx(adapter.handle(), TRUE, &ctx), ICL_SUCCESS);
  u8 header[ICL_CSS_HEADER_SIZE];
  EXPECT_EQ(IclVerifySignature(nullptr, 20), ICL_INVALID_PARAMETER);
  EXPECT_EQ(IclVerifySignature(ctx, 3), ICL_INVALID_PARAMETER);  // not signed: not cached
  EXPECT_EQ(IclGetModuleManifest(ctx, 20, nullptr), ICL_INVALID_PARAMETER);
  // One field is spoiled at a time and restored before the next call, so each refusal can only
  // come from that field. Both must be back in place for the two successful reads below.
  ctx->Signature = 0;
  EXPECT_EQ(IclVerifyModuleManifest(ctx, 20), ICL_INVALID_PARAMETER);
  ctx->Signature = ICL_ADAPTER_CONTEXT_SIGNATURE;
  ctx->AdapterHandle = nullptr;
  EXPECT_EQ(IclVerifyPublicKey(ctx, 20), ICL_INVALID_PARAMETER);
  ctx->AdapterHandle = adapter.handle();
  ASSERT_EQ(IclGetModuleManifest(ctx, 20, header), ICL_SUCCESS);
  EXPECT_EQ(std::vector<u8>(header, header + 644),
            std::vector<u8>(adapter.flash[20].begin(), adapter.flash[20].begin() + 644));
  // Module 7 carries its header near the end: in 8192 bytes it covers 7532 up to 8176, and the
  // last 16 bytes are not part of it.
  ASSERT_EQ(IclGetModuleManifest(ctx, 7, header), ICL_SUCCESS);
  EXPECT_EQ(std::vector<u8>(header, header + 644),
            std::vector<u8>(adapter.flash[7].end() - 660, adapter.flash[7].end() - 16));
  IclReleaseAdapterCtx(ctx);
}

TEST(IclStatusText, TableAndUnknownCodes) {
  // The codes are written as numbers rather than by their names, so a changed constant fails here
  // too. 0xC86D0009 is left out on purpose of the table and is tested as unknown below.
  const std::pair<NAL_STATUS, const char*> rows[] = {
      {0, "Success"},
      {0xC86D0001, "Adapter not initialized"},
      {0xC86D0002, "Insufficient init level"},
      {0xC86D0003, "Invalid parameter"},
      {0xC86D0004, "Memory allocation failed"},
      {0xC86D0005, "Initialization failed"},
      {0xC86D0006, "Not implemented"},
      {0xC86D0007, "Resource not available"},
      {0xC86D0008, "Verification failed"},
      {0xC86D000A, "Crypto module error"},
      {0xC86D000B, "Security not active"},
      {0xC86D000C, "Adapter not supported"},
  };
  for (const auto& [code, text] : rows) EXPECT_STREQ(IclGetStatusText(code), text) << code;
  // These cover the gap between 8 and A, the first code after the last row, a code that shares its
  // low digits with "Invalid parameter" but has another prefix, and the plain 1 that opening
  // returns for unreadable flags. Callers must expect nullptr for such codes.
  for (NAL_STATUS unknown : {0xC86D0009u, 0xC86D000Du, 0xC86A0003u, 1u}) {
    EXPECT_EQ(IclGetStatusText(unknown), nullptr) << unknown;
  }
}

}  // namespace
}  // namespace icl_test
