// A fake adapter core for the image-check tests: the adapter-core operations
// of iclnal.h over an in-memory adapter whose flash modules, answers and
// failures a test sets. The handle is the FakeAdapter's address.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "iclnal.h"

namespace icl_test {

struct FakeAdapter {
  u32 init_flags = 0x20000000;
  NAL_STATUS init_flags_status = 0;
  u32 mac_type = 68;
  NAL_FLASH_MODE flash_mode = 0;
  // The modules that exist on the adapter, with their flash contents.
  std::map<NAL_FLASH_MODULES, std::vector<u8>> flash;
  // The modules the adapter reports as signed.
  std::set<NAL_FLASH_MODULES> signed_modules;
  std::set<NAL_FLASH_MODULES> size_failures;
  std::set<NAL_FLASH_MODULES> read_failures;
  // When not negative: the signed query answers TRUE this many more times,
  // then FALSE (an adapter whose answers change between two queries).
  int signed_answers_left = -1;
  std::map<u32, u16> shadow_ram;
  std::map<NAL_FLASH_MODULES, u8> pointer_offsets;
  // Whether module places read from an image are checked against the
  // image's size (as the real core does) or handed out as they stand.
  bool check_image_places = true;

  NAL_ADAPTER_HANDLE handle() { return this; }
};

// A whole-flash image as the fake core lays it out: a directory of 36
// entries (u32 offset, u32 size, little-endian; size 0 = absent), then the
// modules one after the other.
std::vector<u8> MakeComboImage(const std::map<NAL_FLASH_MODULES, std::vector<u8>>& modules);
inline constexpr u32 kComboDirectorySize = 36 * 8;

}  // namespace icl_test
