/*
 * Supplies the extra registers and EECD bits of MAC types 29 to 33. The constructor settles type
 * and NVM geometry once, and for other types AddRows and EecdBits contribute nothing.
 */
#include "sim/models/ambri_ygroup.h"

#include <bit>

#include "naldevids.h"

namespace sim::ambri {
namespace {

constexpr uint32_t kAmbriY = 29, kAmbriZ = 30, kAmbriAB = 32, kAmbriAC = 33;
constexpr uint32_t kEecdLargePart = 1u << 10;
constexpr uint32_t kEecdSizeShift = 11;
constexpr uint32_t kLargestSizeField = 9;  // 32,768 words

}  // namespace

YGroupPart::YGroupPart(uint16_t device_id, uint32_t nvm_words, uint32_t nvm_address_bits) {
  mac_type_ = nalids::AmbriMacTypeOf(device_id);
  active_ = mac_type_ >= kAmbriY && mac_type_ <= kAmbriAC;
  // The field is log2 of the word count less 6, for a power of two: 64 words give 0 and 32,768
  // give 9, where larger parts also stay.
  const uint32_t field = static_cast<uint32_t>(std::countr_zero(nvm_words)) - 6;
  size_field_ = field < kLargestSizeField ? field : kLargestSizeField;
  large_part_ = nvm_address_bits > 8;
}

void YGroupPart::AddRows(std::vector<RegisterSpec>& rows) const {
  if (!active_) return;
  constexpr uint64_t kAll = 0xFFFFFFFF;
  std::vector<RegisterSpec> added = {
      {.offset = kEeeLpiCtrl, .name = "EEE_LPI_CTRL", .writable = kAll},
      {.offset = kEeeSetup, .name = "EEE_SETUP", .writable = kAll},
      {.offset = kEeeAdvertise, .name = "EEE_ADVERTISE", .writable = kAll},
      {.offset = kCtrl581C, .name = "CTRL_581C", .writable = kAll},
  };
  // Type 31 falls in the active range but gets just the common rows.
  if (mac_type_ == kAmbriZ) {
    added.push_back({.offset = kModelCtrlAmbriZ, .name = "MODEL_CTRL", .writable = kAll});
  }
  if (mac_type_ == kAmbriAB || mac_type_ == kAmbriAC) {
    added.push_back({.offset = kModelCtrlAmbriAB, .name = "MODEL_CTRL", .writable = kAll});
  }
  rows.insert(rows.end(), added.begin(), added.end());
}

uint32_t YGroupPart::EecdBits() const {
  if (!active_) return 0;
  // Size field 9 with a large part gives 0x4800 | 0x400 = 0x4C00.
  return size_field_ << kEecdSizeShift | (large_part_ ? kEecdLargePart : 0);
}

}  // namespace sim::ambri
