// Internal operations and layouts of the image-check library.
#pragma once

#include "icl.h"
#include "naltypes.h"

// Debug categories of the library's lines.
inline constexpr u32 ICL_DEBUG_ENTRY = 0x10000;
inline constexpr u32 ICL_DEBUG_ERROR = 0x800000;
inline constexpr u32 ICL_DEBUG_NOTICE = 0x80000000;

// Adapter init flags of which the image check needs one.
inline constexpr u32 ICL_REQUIRED_INIT_FLAGS = 0x60000000;

// CSS header: field offsets (bytes) and required values.
inline constexpr u32 ICL_CSS_MODULE_TYPE = 0;
inline constexpr u32 ICL_CSS_HEADER_LENGTH = 4;
inline constexpr u32 ICL_CSS_VENDOR = 16;
inline constexpr u32 ICL_CSS_MODULE_SIZE = 24;
inline constexpr u32 ICL_CSS_KEY_SIZE = 28;
inline constexpr u32 ICL_CSS_MODULUS_SIZE = 32;
inline constexpr u32 ICL_CSS_EXPONENT_SIZE = 36;
inline constexpr u32 ICL_CSS_FIRMWARE_CODE_POINT = 48;
inline constexpr u32 ICL_CSS_FLASH_CODE_POINT = 52;
inline constexpr u32 ICL_CSS_MODULUS = 128;
inline constexpr u32 ICL_CSS_EXPONENT = 384;
inline constexpr u32 ICL_CSS_SIGNATURE = 388;

inline constexpr u32 ICL_CSS_MODULE_TYPE_VALUE = 6;
inline constexpr u32 ICL_CSS_HEADER_DWORDS = 161;
inline constexpr u32 ICL_CSS_KEY_DWORDS = 64;
inline constexpr u32 ICL_CSS_EXPONENT_DWORDS = 1;
inline constexpr u32 ICL_RSA_MODULUS_BYTES = 256;
inline constexpr u32 ICL_RSA_EXPONENT_BYTES = 4;
// The header's part that the signed message carries (bytes 0-127).
inline constexpr u32 ICL_CSS_SIGNED_HEADER_BYTES = 128;
// A trailing header begins this many bytes before the end of the module;
// 16 more bytes follow it.
inline constexpr u32 ICL_CSS_TRAILER_OFFSET = 660;
inline constexpr u32 ICL_CSS_TRAILER_BLOCK = 16;
// The signed message is the module less the key and signature: S - 516.
inline constexpr u32 ICL_CSS_UNSIGNED_BYTES = ICL_CSS_HEADER_SIZE - ICL_CSS_SIGNED_HEADER_BYTES;

// The built-in keys (iclkeys.cpp), a setting.
extern u8 Global_IclPublicKeys[ICL_PUBLIC_KEY_COUNT][ICL_PUBLIC_KEY_SIZE];

// One module found in an image file.
typedef struct _ICL_MODULE_NODE {
  u8* Data;  // library-owned copy
  u32 Size;
  u32 ModuleId;
  struct _ICL_MODULE_NODE* Next;
} ICL_MODULE_NODE;

// Context.
// Frees the context with its cache.
void _IclFreeContextMemory(ICL_ADAPTER_CONTEXT* Context);
u32 _IclGetSignedModulesNumber(NAL_ADAPTER_HANDLE Handle);
s32 _IclGetFlashModuleIndex(const ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module);
u32 _IclGetSecuredModuleDataSize(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module);
// With the cache the cached copy is handed out (not to be freed); without it
// a new buffer of Size bytes that the caller frees.
NAL_STATUS _IclGetSecuredModuleData(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module,
                                    u32 Size, u8** Data);

// Checks .
NAL_STATUS _IclGetModuleManifestGeneric(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module,
                                        u8* Buffer);
NAL_STATUS _IclVerifyModuleManifestGeneric(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module);
NAL_STATUS _IclVerifyPublicKeyGeneric(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module);
NAL_STATUS _IclVerifySignatureGeneric(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module);
NAL_STATUS _IclGetExpectedPublicKey(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module,
                                    const u8** Key);
// TRUE when the module's CSS header is at its end rather than its start.
BOOLEAN _IclHasTrailingHeader(u32 MacType, NAL_FLASH_MODULES Module);
// Result = SHA-256 of the data, least significant byte first.
NAL_STATUS _IclEncryptSha256(const u8* Data, u32 Length, u8 Result[32]);
// Verifies the header's signature over the message with the header's key.
NAL_STATUS _IclVerifyRsaSignature(const u8* Header, const u8* Message, u32 MessageLength);
u8* _IclSwapByteOrderInPlace(u8* Buffer, s32 Length);
void _IclPrintHash(const char* Label, const u8 Hash[32]);
void _IclCheckLomOromPointer(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module);

// Cache and image files .
NAL_STATUS _IclLoadImageFileToBuffer(const char* Path, u8** Buffer, u32* Size);
NAL_STATUS _IclExtractSignedModulesBufferToList(u8* Buffer, u32 Size, NAL_ADAPTER_HANDLE Handle,
                                                ICL_MODULE_NODE** List, u32* Count);
NAL_STATUS _IclFreeModuleNodeList(ICL_MODULE_NODE** List);
NAL_STATUS _IclAllocateMemoryForDataCache(ICL_ADAPTER_CONTEXT* Context, u32 Count);
NAL_STATUS _IclFreeDataCache(ICL_ADAPTER_CONTEXT* Context);
NAL_STATUS _IclRecreateIclCtxDataCacheListToCache(ICL_ADAPTER_CONTEXT* Context,
                                                  ICL_MODULE_NODE* List, u32 Count);
