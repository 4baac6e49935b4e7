// The image-check library: verifies the signed modules of an adapter's NVM
// (or of an NVM image file).
//
// A signed module carries a 644-byte CSS header: a manifest with the module's
// size, the signer's RSA-2048 public key and a PKCS#1 v1.5 signature over the
// SHA-256 of the signed part of the module. A caller opens a context for an
// opened adapter (IclInitializeAdapterCtx), which reads every signed module
// into memory, then asks module by module for the three checks, turns status
// codes into text and releases the context.
//
// The three checks answer different questions, and only together do they
// authenticate a module:
// - IclVerifyModuleManifest: the header's fixed fields fit the module.
// - IclVerifyPublicKey: the header's key is the built-in key for the
//   adapter's MAC type; this ties the key to the maker.
// - IclVerifySignature: the signature verifies with the header's OWN key;
//   this ties the module to that key, and nothing more. Anyone can sign a
//   module with a key of their own, so a module is authentic only when
//   IclVerifyPublicKey also passes for it.
//
// A context is used by one thread at a time.
#pragma once

#include "iclnal.h"
#include "naltypes.h"

// Status codes (component 0x0D).
inline constexpr NAL_STATUS ICL_SUCCESS = 0;
inline constexpr NAL_STATUS ICL_ADAPTER_NOT_INITIALIZED = 0xC86D0001;
inline constexpr NAL_STATUS ICL_INSUFFICIENT_INIT_LEVEL = 0xC86D0002;
inline constexpr NAL_STATUS ICL_INVALID_PARAMETER = 0xC86D0003;
inline constexpr NAL_STATUS ICL_MEMORY_ALLOCATION_FAILED = 0xC86D0004;
inline constexpr NAL_STATUS ICL_INITIALIZATION_FAILED = 0xC86D0005;
inline constexpr NAL_STATUS ICL_NOT_IMPLEMENTED = 0xC86D0006;
inline constexpr NAL_STATUS ICL_RESOURCE_NOT_AVAILABLE = 0xC86D0007;
inline constexpr NAL_STATUS ICL_VERIFICATION_FAILED = 0xC86D0008;
inline constexpr NAL_STATUS ICL_CRYPTO_MODULE_ERROR = 0xC86D000A;
inline constexpr NAL_STATUS ICL_SECURITY_NOT_ACTIVE = 0xC86D000B;
inline constexpr NAL_STATUS ICL_ADAPTER_NOT_SUPPORTED = 0xC86D000C;

inline constexpr u32 ICL_CSS_HEADER_SIZE = 644;
// A public key: the 256-byte modulus, then the 4-byte exponent, each least
// significant byte first.
inline constexpr u32 ICL_PUBLIC_KEY_SIZE = 260;
inline constexpr u32 ICL_PUBLIC_KEY_COUNT = 8;

inline constexpr u32 ICL_ADAPTER_CONTEXT_SIGNATURE = 0x66600666;

// Allocated and owned by the library. The three arrays have ModuleCount
// entries each and are parallel.
typedef struct _ICL_ADAPTER_CONTEXT {
  u32 Signature;  // ICL_ADAPTER_CONTEXT_SIGNATURE once complete
  BOOLEAN DataCacheEnabled;
  NAL_ADAPTER_HANDLE AdapterHandle;
  u32 ModuleCount;
  u32* ModuleIds;    // NAL_FLASH_MODULES ids, ascending when read from flash
  u8** ModuleData;   // one library-owned copy of each module
  u32* ModuleSizes;  // bytes
} ICL_ADAPTER_CONTEXT;

// Opens a context for an adapter opened with init-flag bit 29 or 30; with
// CacheModuleData, every signed and supported module is read into it (the
// checks need the cache). *Context is written only on success.
NAL_STATUS IclInitializeAdapterCtx(NAL_ADAPTER_HANDLE Handle, BOOLEAN CacheModuleData,
                                   ICL_ADAPTER_CONTEXT** Context);
NAL_STATUS IclReleaseAdapterCtx(ICL_ADAPTER_CONTEXT* Context);

NAL_STATUS IclVerifyModuleManifest(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module);
NAL_STATUS IclVerifyPublicKey(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module);
// Does not authenticate the key it verifies with: see the note above.
NAL_STATUS IclVerifySignature(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module);
// Copies the module's 644-byte CSS header into Buffer.
NAL_STATUS IclGetModuleManifest(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module, u8* Buffer);

// The text of an image-check status code; NULL for any other code.
const char* IclGetStatusText(NAL_STATUS Status);

// Replaces the context's cached modules with the signed modules found in an
// NVM image file. On failure the context is left with an empty cache.
NAL_STATUS IclReplaceIclCtxBufferedModulesWithImageFileModules(ICL_ADAPTER_CONTEXT* Context,
                                                               const char* ImageFilePath);

// Replaces built-in key Entry (1 to 8) with Key (ICL_PUBLIC_KEY_SIZE bytes).
// The keys are process-wide: set them before any check runs.
NAL_STATUS IclSetExpectedPublicKey(u32 Entry, const u8* Key);
