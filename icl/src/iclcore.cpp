// The checks of a signed module: its CSS header's manifest fields, its public
// key against the built-in key of the adapter's MAC type, and its RSA-2048
// PKCS#1 v1.5 SHA-256 signature.
#include <cstdio>
#include <cstring>

#include "iclcrypto.h"
#include "iclint.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalos.h"

namespace {

// The DigestInfo prefix of a SHA-256 digest in PKCS#1 v1.5, in reverse byte
// order like the decrypted signature it is compared with.
const u8 kSha256DigestInfoReversed[19] = {0x20, 0x04, 0x00, 0x05, 0x01, 0x02, 0x04,
                                          0x03, 0x65, 0x01, 0x48, 0x86, 0x60, 0x09,
                                          0x06, 0x0d, 0x30, 0x31, 0x30};

// MAC types the checks treat specially.
constexpr u32 kMacTypeModule5Model3 = 0x50003;
constexpr u32 kMacTypeModule7Model2 = 0x70002;
// Modules of special layout.
constexpr NAL_FLASH_MODULES kModuleOptionRom = 7;
constexpr NAL_FLASH_MODULES kModuleHarroSigned = 14;
constexpr NAL_FLASH_MODULES kModuleFirmware = 20;

inline u32 _IclReadLe32(const u8* p) {
  return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
}

// The signed module size S of a header: dwords times 4, in 64 bits so that
// a huge count cannot wrap to a small size.
inline u64 _IclSignedModuleSize(const u8* Header) {
  return u64{_IclReadLe32(Header + ICL_CSS_MODULE_SIZE)} * 4;
}

// A module's bytes as a check sees them.
struct IclModuleView {
  u8* Data;
  u32 Size;  // D
  const u8* Header;
  BOOLEAN Trailing;
  u32 MacType;
};

// Takes the module's data and finds its header. A module too small for its
// header counts as absent.
NAL_STATUS _IclOpenModule(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module,
                          IclModuleView* View) {
  View->Size = _IclGetSecuredModuleDataSize(Context, Module);
  if (View->Size == 0) return ICL_RESOURCE_NOT_AVAILABLE;
  View->MacType = NalGetMacType(Context->AdapterHandle);
  View->Trailing = _IclHasTrailingHeader(View->MacType, Module);
  if (View->Trailing && View->Size < ICL_CSS_TRAILER_OFFSET) return ICL_RESOURCE_NOT_AVAILABLE;
  NAL_STATUS status = _IclGetSecuredModuleData(Context, Module, View->Size, &View->Data);
  if (status != ICL_SUCCESS) return status;
  View->Header = View->Trailing ? View->Data + View->Size - ICL_CSS_TRAILER_OFFSET : View->Data;
  return ICL_SUCCESS;
}

void _IclCloseModule(ICL_ADAPTER_CONTEXT* Context, IclModuleView* View) {
  if (!Context->DataCacheEnabled) NalFreeMemory(View->Data, __FILE__, __LINE__);
  View->Data = nullptr;
}

NAL_STATUS _IclCheckManifestFields(const IclModuleView& View, NAL_FLASH_MODULES Module) {
  const u8* header = View.Header;
  const u32 type = _IclReadLe32(header + ICL_CSS_MODULE_TYPE);
  if (type != ICL_CSS_MODULE_TYPE_VALUE) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Invalid CSS Header module type %d", type);
    return ICL_VERIFICATION_FAILED;
  }
  const u32 length = _IclReadLe32(header + ICL_CSS_HEADER_LENGTH);
  if (length != ICL_CSS_HEADER_DWORDS) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Invalid CSS Header length %d DWORDS", length);
    return ICL_VERIFICATION_FAILED;
  }
  const u32 key_size = _IclReadLe32(header + ICL_CSS_KEY_SIZE);
  if (key_size != ICL_CSS_KEY_DWORDS) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Invalid CSS Header key size %d DWORDS", key_size);
    return ICL_VERIFICATION_FAILED;
  }
  const u32 modulus_size = _IclReadLe32(header + ICL_CSS_MODULUS_SIZE);
  if (modulus_size != ICL_CSS_KEY_DWORDS) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Invalid CSS Header key modulus size %d DWORDS", modulus_size);
    return ICL_VERIFICATION_FAILED;
  }
  const u32 exponent_size = _IclReadLe32(header + ICL_CSS_EXPONENT_SIZE);
  if (exponent_size != ICL_CSS_EXPONENT_DWORDS) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Invalid CSS Header key exponent size %d DWORDS", exponent_size);
    return ICL_VERIFICATION_FAILED;
  }
  const u32 vendor = _IclReadLe32(header + ICL_CSS_VENDOR);
  if (vendor != nalids::kVendorId) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Unexpected CSS Header vendor 0x%08x", vendor);
    return ICL_VERIFICATION_FAILED;
  }
  const u64 signed_size = _IclSignedModuleSize(header);
  if (signed_size > View.Size) {
    NalDebugPrint(ICL_DEBUG_ERROR,
                  "Module size from CSS Header 0x%08llx is greater than max expected 0x%08x",
                  static_cast<unsigned long long>(signed_size), View.Size);
    return ICL_VERIFICATION_FAILED;
  }
  // Code points count in 16-bit words, but for the firmware module of one
  // MAC type, whose firmware code point counts in bytes.
  const u32 flash_code_point = _IclReadLe32(header + ICL_CSS_FLASH_CODE_POINT);
  if (flash_code_point != 0) {
    const u64 offset = u64{flash_code_point} * 2;
    if (offset < ICL_CSS_HEADER_SIZE || offset > signed_size) {
      NalDebugPrint(ICL_DEBUG_ERROR, "Invalid CSS Header, flash code point outside of module");
      return ICL_VERIFICATION_FAILED;
    }
  }
  const u32 firmware_code_point = _IclReadLe32(header + ICL_CSS_FIRMWARE_CODE_POINT);
  const bool in_bytes = Module == kModuleFirmware && View.MacType == kMacTypeModule5Model3;
  const u64 offset = in_bytes ? u64{firmware_code_point} : u64{firmware_code_point} * 2;
  if (offset < ICL_CSS_HEADER_SIZE || offset > signed_size) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Invalid CSS Header, firmware code point outside of module");
    return ICL_VERIFICATION_FAILED;
  }
  return ICL_SUCCESS;
}

// Loads a little-endian byte string as 32-bit words, least significant first.
void _IclLoadWords(u32* Words, const u8* Bytes, u32 Count) {
  for (u32 i = 0; i < Count; i++) Words[i] = _IclReadLe32(Bytes + 4 * i);
}

// E = signature ^ exponent mod modulus, least significant byte first.
NAL_STATUS _IclDecryptSignature(const u8* Header, u8 Decrypted[ICL_RSA_MODULUS_BYTES]) {
  constexpr u32 kWords = ICL_RSA_MODULUS_BYTES / 4;
  alignas(16) u8 number_area[2 * _IclBnStorageSize(kWords)];
  alignas(16) u8 work_area[_IclRsaWorkspaceSize(kWords)];
  alignas(16) u8 x_area[_IclBnStorageSize(kWords)];
  alignas(16) u8 y_area[_IclBnStorageSize(kWords)];
  ICL_RSA_CONTEXT rsa;
  ICL_BIGNUM* x = reinterpret_cast<ICL_BIGNUM*>(x_area);
  ICL_BIGNUM* y = reinterpret_cast<ICL_BIGNUM*>(y_area);
  u32 words[kWords];

  s32 status =
      _IclRsaInit(ICL_RSA_MODE_PUBLIC, 2048, 1024, 0, number_area, work_area, nullptr, &rsa);
  if (status != ICL_CRYPTO_OK) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Rsa init returned %d", status);
    return ICL_CRYPTO_MODULE_ERROR;
  }
  _IclLoadWords(words, Header + ICL_CSS_MODULUS, kWords);
  status = _IclRsaSetComponent(words, kWords, ICL_RSA_COMPONENT_MODULUS, &rsa);
  if (status != ICL_CRYPTO_OK) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Rsa set modulus returned %d", status);
    return ICL_CRYPTO_MODULE_ERROR;
  }
  _IclLoadWords(words, Header + ICL_CSS_EXPONENT, 1);
  status = _IclRsaSetComponent(words, 1, ICL_RSA_COMPONENT_PUBLIC_EXPONENT, &rsa);
  if (status != ICL_CRYPTO_OK) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Rsa set exponent returned %d", status);
    return ICL_CRYPTO_MODULE_ERROR;
  }
  status = _IclBnInit(kWords, x);
  if (status != ICL_CRYPTO_OK) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Rsa init x returned %d", status);
    return ICL_CRYPTO_MODULE_ERROR;
  }
  status = _IclBnInit(kWords, y);
  if (status != ICL_CRYPTO_OK) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Rsa init y returned %d", status);
    return ICL_CRYPTO_MODULE_ERROR;
  }
  _IclLoadWords(words, Header + ICL_CSS_SIGNATURE, kWords);
  status = _IclBnSetWords(1, kWords, words, x);
  if (status != ICL_CRYPTO_OK) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Rsa set x returned %d", status);
    return ICL_CRYPTO_MODULE_ERROR;
  }
  status = _IclRsaPublic(x, y, &rsa);
  if (status != ICL_CRYPTO_OK) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Rsa encrypt returned %d", status);
    return ICL_CRYPTO_MODULE_ERROR;
  }
  u32 sign = 0, length = kWords;
  status = _IclBnGetWords(&sign, &length, words, y);
  if (status != ICL_CRYPTO_OK) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Rsa get y returned %d", status);
    return ICL_CRYPTO_MODULE_ERROR;
  }
  for (u32 i = 0; i < kWords; i++) {
    for (u32 b = 0; b < 4; b++) Decrypted[4 * i + b] = static_cast<u8>(words[i] >> (8 * b));
  }
  return ICL_SUCCESS;
}

}  // namespace

BOOLEAN _IclHasTrailingHeader(u32 MacType, NAL_FLASH_MODULES Module) {
  switch (Module) {
    case 1:
    case 2:
    case 7:
    case 16:
    case 17:
    case 18:
    case 19:
      return TRUE;
    case kModuleHarroSigned:
      return MacType != kMacTypeModule7Model2;
    default:
      return FALSE;
  }
}

NAL_STATUS _IclGetModuleManifestGeneric(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module,
                                        u8* Buffer) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclGetModuleManifestGeneric");
  IclModuleView view;
  NAL_STATUS status = _IclOpenModule(Context, Module, &view);
  if (status != ICL_SUCCESS) return status;
  std::memcpy(Buffer, view.Header, ICL_CSS_HEADER_SIZE);
  _IclCloseModule(Context, &view);
  return ICL_SUCCESS;
}

NAL_STATUS _IclVerifyModuleManifestGeneric(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclVerifyModuleManifestGeneric");
  IclModuleView view;
  NAL_STATUS status = _IclOpenModule(Context, Module, &view);
  if (status != ICL_SUCCESS) return status;
  status = _IclCheckManifestFields(view, Module);
  _IclCloseModule(Context, &view);
  return status;
}

NAL_STATUS _IclGetExpectedPublicKey(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module,
                                    const u8** Key) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclGetExpectedPublicKey");
  u32 entry;
  switch (NalGetMacType(Context->AdapterHandle)) {
    case 68:
    case 69:
      entry = 1;
      break;
    case 0x30004:
      entry = 2;
      break;
    case 0x30005:
      entry = 3;
      break;
    case 0x30006:
      entry = 4;
      break;
    case 0x50001:
      entry = 5;
      break;
    case kMacTypeModule5Model3:
      entry = 6;
      break;
    case kMacTypeModule7Model2:
      entry = Module == kModuleOptionRom ? 7 : 8;
      break;
    default:
      return ICL_ADAPTER_NOT_SUPPORTED;
  }
  *Key = Global_IclPublicKeys[entry - 1];
  return ICL_SUCCESS;
}

NAL_STATUS _IclVerifyPublicKeyGeneric(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclVerifyPublicKeyGeneric");
  IclModuleView view;
  NAL_STATUS status = _IclOpenModule(Context, Module, &view);
  if (status != ICL_SUCCESS) return status;
  const u8* key = nullptr;
  status = _IclGetExpectedPublicKey(Context, Module, &key);
  if (status == ICL_SUCCESS) {
    if (std::memcmp(view.Header + ICL_CSS_MODULUS, key, ICL_RSA_MODULUS_BYTES) != 0) {
      NalDebugPrint(ICL_DEBUG_ERROR, "Public Key Modulus verification failed.");
      status = ICL_VERIFICATION_FAILED;
    } else if (std::memcmp(view.Header + ICL_CSS_EXPONENT, key + ICL_RSA_MODULUS_BYTES,
                           ICL_RSA_EXPONENT_BYTES) != 0) {
      NalDebugPrint(ICL_DEBUG_ERROR, "Public Key Exponent verification failed.");
      status = ICL_VERIFICATION_FAILED;
    }
  }
  _IclCloseModule(Context, &view);
  return status;
}

NAL_STATUS _IclVerifySignatureGeneric(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclVerifySignatureGeneric");
  IclModuleView view;
  NAL_STATUS status = _IclOpenModule(Context, Module, &view);
  if (status != ICL_SUCCESS) return status;

  const u8* data = view.Data;
  const u64 signed_size = _IclSignedModuleSize(view.Header);
  const u32 smallest = view.Trailing ? ICL_CSS_TRAILER_OFFSET : ICL_CSS_HEADER_SIZE;
  if (signed_size == 0 || signed_size > view.Size || signed_size < smallest) {
    NalDebugPrint(ICL_DEBUG_ERROR,
                  "Module size from CSS Header 0x%08llx is null or is greater than max expected "
                  "0x%08x",
                  static_cast<unsigned long long>(signed_size), view.Size);
    _IclCloseModule(Context, &view);
    return ICL_VERIFICATION_FAILED;
  }

  // The signed message: the header's first 128 bytes, then the body. The
  // key and signature (header bytes 128-643) are not part of it.
  const u32 size = static_cast<u32>(signed_size);
  const u32 message_length = size - ICL_CSS_UNSIGNED_BYTES;
  u8* message = static_cast<u8*>(NalAllocateMemory(message_length, __FILE__, __LINE__));
  if (message == nullptr) {
    _IclCloseModule(Context, &view);
    return ICL_MEMORY_ALLOCATION_FAILED;
  }
  std::memcpy(message, view.Header, ICL_CSS_SIGNED_HEADER_BYTES);
  u8* body = message + ICL_CSS_SIGNED_HEADER_BYTES;
  if (view.Trailing) {
    std::memcpy(body, data + size - ICL_CSS_TRAILER_BLOCK, ICL_CSS_TRAILER_BLOCK);
    std::memcpy(body + ICL_CSS_TRAILER_BLOCK, data, size - ICL_CSS_TRAILER_OFFSET);
  } else {
    std::memcpy(body, data + ICL_CSS_HEADER_SIZE, size - ICL_CSS_HEADER_SIZE);
  }
  status = _IclVerifyRsaSignature(view.Header, message, message_length);
  NalFreeMemory(message, __FILE__, __LINE__);
  _IclCloseModule(Context, &view);
  return status;
}

u8* _IclSwapByteOrderInPlace(u8* Buffer, s32 Length) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclSwapByteOrderInPlace");
  if (Buffer != nullptr && Length > 0) {
    for (s32 i = 0, j = Length - 1; i < j; i++, j--) {
      const u8 t = Buffer[i];
      Buffer[i] = Buffer[j];
      Buffer[j] = t;
    }
  }
  return Buffer;
}

NAL_STATUS _IclEncryptSha256(const u8* Data, u32 Length, u8 Result[32]) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclEncryptSha256");
  std::memset(Result, 0, 32);
  NAL_STATUS result = ICL_SUCCESS;
  alignas(8) u8 area[ICL_SHA256_AREA_SIZE];
  s32 status = _IclSha256Init(area);
  if (status != ICL_CRYPTO_OK) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Sha256 init returned %d", status);
    result = ICL_CRYPTO_MODULE_ERROR;
  } else if ((status = _IclSha256Update(Data, Length, area)) != ICL_CRYPTO_OK) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Sha256 update returned %d", status);
    result = ICL_CRYPTO_MODULE_ERROR;
  } else if ((status = _IclSha256Final(Result, area)) != ICL_CRYPTO_OK) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Sha256 final returned %d", status);
    result = ICL_CRYPTO_MODULE_ERROR;
  }
  _IclSwapByteOrderInPlace(Result, 32);
  return result;
}

void _IclPrintHash(const char* Label, const u8 Hash[32]) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclPrintHash");
  char hex[2 * 32 + 1];
  for (u32 i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02X", Hash[i]);
  NalDebugPrint(ICL_DEBUG_NOTICE, "%s: %s", Label, hex);
}

NAL_STATUS _IclVerifyRsaSignature(const u8* Header, const u8* Message, u32 MessageLength) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclVerifyRsaSignature");
  u8 hash[32];
  NAL_STATUS status = _IclEncryptSha256(Message, MessageLength, hash);
  if (status != ICL_SUCCESS) return status;

  // A signature representative must lie below the modulus (RFC 8017,
  // RSAVP1); a larger one would only be reduced to another value.
  constexpr u32 kWords = ICL_RSA_MODULUS_BYTES / 4;
  u32 signature[kWords], modulus[kWords];
  _IclLoadWords(signature, Header + ICL_CSS_SIGNATURE, kWords);
  _IclLoadWords(modulus, Header + ICL_CSS_MODULUS, kWords);
  if (_IclWordsCompare(signature, modulus, kWords) >= 0) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Signature is not below the key modulus");
    return ICL_VERIFICATION_FAILED;
  }

  u8 e[ICL_RSA_MODULUS_BYTES];
  status = _IclDecryptSignature(Header, e);
  if (status != ICL_SUCCESS) return status;

  // E is the PKCS#1 v1.5 encoded message in reverse byte order:
  // 00 01 FF..FF 00 DigestInfo hash, read from E[255] down.
  if (e[255] != 0x00 || e[254] != 0x01 || e[51] != 0x00) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Decrypted signature id incorrect");
    return ICL_VERIFICATION_FAILED;
  }
  NAL_STATUS result = ICL_SUCCESS;
  for (u32 i = 52; i <= 253; i++) {
    if (e[i] != 0xFF) {
      NalDebugPrint(ICL_DEBUG_ERROR, "Decrypted signature padding incorrect");
      result = ICL_VERIFICATION_FAILED;
      break;
    }
  }
  if (std::memcmp(e + 32, kSha256DigestInfoReversed, sizeof(kSha256DigestInfoReversed)) != 0) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Decrypted signature Hash id incorrect");
    return ICL_VERIFICATION_FAILED;
  }
  if (std::memcmp(e, hash, sizeof(hash)) != 0) {
    NalDebugPrint(ICL_DEBUG_ERROR, "Decrypted signature Hash does not match valid data");
    _IclPrintHash("Calculated Hash ", hash);
    _IclPrintHash("Signature  Hash ", e);
    return ICL_VERIFICATION_FAILED;
  }
  return result;
}

void _IclCheckLomOromPointer(ICL_ADAPTER_CONTEXT* Context, NAL_FLASH_MODULES Module) {
  NalDebugPrint(ICL_DEBUG_ENTRY, "Entering function _IclCheckLomOromPointer");
  if (Context == nullptr || Module != kModuleOptionRom) return;
  NAL_ADAPTER_HANDLE handle = Context->AdapterHandle;
  switch (NalGetMacType(handle)) {
    case 0x30004:
    case 0x30005:
    case 0x50001:
    case kMacTypeModule5Model3:
    case kMacTypeModule7Model2:
      break;
    default:
      return;
  }
  // NVM word 0x10 bit 0x0800: the LAN-on-motherboard bit, which rules out
  // an option ROM of the adapter's own.
  u16 word = 0;
  if (NalReadShadowRam16(handle, 0x10, &word) != 0 || (word & 0x0800) == 0) return;
  u8 pointer_offset = 0;
  u16 pointer = 0;
  if (NalGetFlashModulePointerOffset(handle, kModuleOptionRom, &pointer_offset) != 0 ||
      NalReadShadowRam16(handle, pointer_offset, &pointer) != 0) {
    return;
  }
  if (pointer != 0x7FFF && pointer != 0) {
    std::printf("Probably incorrect NVM - LomBit is set and Pointer to OROM is VALID!\n");
  }
}

NAL_STATUS IclSetExpectedPublicKey(u32 Entry, const u8* Key) {
  if (Entry < 1 || Entry > ICL_PUBLIC_KEY_COUNT || Key == nullptr) return ICL_INVALID_PARAMETER;
  std::memcpy(Global_IclPublicKeys[Entry - 1], Key, ICL_PUBLIC_KEY_SIZE);
  return ICL_SUCCESS;
}
