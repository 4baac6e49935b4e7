/*
 * Answers the adapter-core calls from the FakeAdapter that the handle points to, so a test steers
 * the code under test by editing that object's maps, sets and flags. Apart from the countdown of
 * signed answers, the calls leave the adapter unchanged, and edits made between calls take effect
 * at once. A null handle is turned away before it is dereferenced. MakeComboImage writes the
 * directory layout that NalGetModuleFromComboImage reads back, so the two must be changed
 * together.
 */
#include "fake_core.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "nalcodes.h"

namespace icl_test {
namespace {

FakeAdapter* Adapter(NAL_ADAPTER_HANDLE handle) {
  return static_cast<FakeAdapter*>(handle);
}

u32 ReadLe32(const u8* p) {
  // Each byte is widened to u32 before the shift; as a plain int, a top byte of 0x80 or more would
  // be shifted into the sign bit. Bytes 78 56 34 12 give 0x12345678.
  return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
}

void PutLe32(u8* p, u32 v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}

}  // namespace

std::vector<u8> MakeComboImage(const std::map<NAL_FLASH_MODULES, std::vector<u8>>& modules) {
  // The directory starts zeroed, so ids that are not given keep size 0 and read as absent. Ids
  // must be below 36, as nothing here stops an entry from landing outside the directory.
  std::vector<u8> image(kComboDirectorySize);
  for (const auto& [id, bytes] : modules) {
    // The offset is the image's length before the module is appended. With modules of 7000 and
    // 4096 bytes, the first starts at 288 and the second at 7288. The map yields ids in ascending
    // order, whatever order the caller wrote them in.
    const u32 offset = static_cast<u32>(image.size());
    PutLe32(image.data() + 8 * id, offset);
    PutLe32(image.data() + 8 * id + 4, static_cast<u32>(bytes.size()));
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  return image;
}

}  // namespace icl_test

using icl_test::Adapter;

NAL_STATUS NalGetAdapterInitFlags(NAL_ADAPTER_HANDLE Handle, u32* InitFlags) {
  if (Handle == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  *InitFlags = Adapter(Handle)->init_flags;
  // The flags are written even when the status is a failure, so callers must go by the status.
  return Adapter(Handle)->init_flags_status;
}

u32 NalGetMacType(NAL_ADAPTER_HANDLE Handle) {
  return Handle == nullptr ? 0 : Adapter(Handle)->mac_type;
}

NAL_FLASH_MODE NalGetFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle) {
  // A null handle reports mode 1, the value the tests use for a protected flash.
  return Handle == nullptr ? 1 : Adapter(Handle)->flash_mode;
}

BOOLEAN NalIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  return Handle != nullptr && Adapter(Handle)->flash.count(Module) != 0;
}

BOOLEAN NalIsFlashModuleSigned(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  if (Handle == nullptr) return FALSE;
  icl_test::FakeAdapter* adapter = Adapter(Handle);
  if (adapter->signed_modules.count(Module) == 0) return FALSE;
  if (adapter->signed_answers_left == 0) return FALSE;
  // Only a TRUE answer for a module in the signed set counts down; -1 stays as it is and never
  // runs out.
  if (adapter->signed_answers_left > 0) adapter->signed_answers_left--;
  return TRUE;
}

NAL_STATUS NalGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                 u32* SizeInBytes) {
  if (Handle == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  icl_test::FakeAdapter* adapter = Adapter(Handle);
  auto it = adapter->flash.find(Module);
  if (it == adapter->flash.end() || adapter->size_failures.count(Module)) {
    return NAL_FLASH_BAD_IMAGE;
  }
  *SizeInBytes = static_cast<u32>(it->second.size());
  return 0;
}

NAL_STATUS NalReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                              u32 OffsetInModule, u8* Buffer, u32 BufferSize) {
  if (Handle == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  icl_test::FakeAdapter* adapter = Adapter(Handle);
  auto it = adapter->flash.find(Module);
  if (it == adapter->flash.end()) return NAL_FLASH_BAD_IMAGE;
  if (Buffer == nullptr || BufferSize == 0) return NAL_INVALID_PARAMETER;
  if (adapter->read_failures.count(Module)) return NAL_FLASH_READ_FAILED;
  const std::vector<u8>& bytes = it->second;
  // Refusing a start at or past the end also keeps the subtraction below from wrapping.
  if (OffsetInModule >= bytes.size()) return NAL_INVALID_PARAMETER;
  // A read that runs past the module succeeds, with 0xFF in the rest. Reading 4096 bytes of a
  // 643-byte module gives 643 real bytes and 3453 of fill.
  std::memset(Buffer, 0xFF, BufferSize);
  const size_t n = std::min<size_t>(BufferSize, bytes.size() - OffsetInModule);
  std::memcpy(Buffer, bytes.data() + OffsetInModule, n);
  return 0;
}

NAL_STATUS NalGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u8* Image, u32 ImageSize, u8** ModuleStart, u32* ModuleSize) {
  if (Handle == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  // Both limits keep the directory reads in bounds: the last entry, 35, ends at byte 288.
  if (Module >= 36 || ImageSize < icl_test::kComboDirectorySize) return NAL_FLASH_BAD_IMAGE;
  const u32 offset = icl_test::ReadLe32(Image + 8 * Module);
  const u32 size = icl_test::ReadLe32(Image + 8 * Module + 4);
  if (size == 0) return NAL_FLASH_BAD_IMAGE;
  // The sum is taken in 64 bits, since in 32 bits an offset of 0xFFFFFFFF with size 2 would wrap
  // to 1 and pass.
  if (Adapter(Handle)->check_image_places && u64{offset} + size > ImageSize) {
    *ModuleSize = 0;
    return NAL_FLASH_BAD_IMAGE;
  }
  // Unchecked, the place may point anywhere: only its address is formed.
  *ModuleStart = reinterpret_cast<u8*>(reinterpret_cast<uintptr_t>(Image) + offset);
  *ModuleSize = size;
  return 0;
}

NAL_STATUS NalGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                          u8* WordOffset) {
  if (Handle == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  auto& offsets = Adapter(Handle)->pointer_offsets;
  auto it = offsets.find(Module);
  if (it == offsets.end()) return NAL_INVALID_PARAMETER;
  *WordOffset = it->second;
  return 0;
}

NAL_STATUS NalReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 WordOffset, u16* Value) {
  if (Handle == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  auto& words = Adapter(Handle)->shadow_ram;
  // A word that the test has not set reads as 0xFFFF with a success status, so it cannot be told
  // apart by the status.
  auto it = words.find(WordOffset);
  *Value = it == words.end() ? 0xFFFF : it->second;
  return 0;
}
