// AmbriY to AmbriAC: the NVM set-up (a serial EEPROM sized from EECD, or
// flash behind the MAC from AmbriAD on) and the checksums of the per-port
// configuration sections, each 64 words closed by its own checksum word.
#include "ambr_models.h"

namespace {

constexpr u32 kMaxSizeExponent = 15;  // at most 32,768 words
constexpr u16 kLargestPartWords = 32768;
constexpr u16 kLargestPartPageBytes = 128;
constexpr u16 kSectionWords = 0x40;

// Runs Step over the four port sections in order; the first failure ends
// the walk.
template <typename Step>
s32 ForEachSection(u16 sections, Step step) {
  for (u16 port = 0; port < sections; port++) {
    const s32 status = step(AMBR_NVM_PORT_SECTION(port));
    if (status != AMBR_SUCCESS) return status;
  }
  return AMBR_SUCCESS;
}

// The 16-bit sum of `count` words from `first`, read one at a time through
// the NVM read slot; a read failure is returned.
s32 SumWords(struct ambr_hw* hw, u16 first, u16 count, u16* sum) {
  *sum = 0;
  for (u16 i = 0; i < count; i++) {
    u16 word = 0;
    const s32 status = hw->nvm.ops.read(hw, static_cast<u16>(first + i), 1, &word);
    if (status != AMBR_SUCCESS) return status;
    *sum = static_cast<u16>(*sum + word);
  }
  return AMBR_SUCCESS;
}

}  // namespace

s32 ambr_init_nvm_params_AmbriY(struct ambr_hw* hw) {
  struct ambr_nvm_info* nvm = &hw->nvm;
  NAL_DEBUGFUNC();
  const u32 eecd = ambr_read_reg(hw, AMBR_EECD);
  u32 size = ((eecd & AMBR_EECD_SIZE_MASK) >> AMBR_EECD_SIZE_SHIFT) + 6;
  if (size > kMaxSizeExponent) size = kMaxSizeExponent;
  nvm->word_size = static_cast<u16>(1u << size);

  if (hw->mac.type < ambr_AmbriAD) {
    ambr_set_spi_nvm_geometry(hw, eecd);
    if (nvm->word_size == kLargestPartWords) nvm->page_size = kLargestPartPageBytes;
    nvm->type = ambr_nvm_eeprom_spi;
  } else {
    nvm->type = ambr_nvm_flash_hw;
  }

  nvm->ops.acquire = ambr_acquire_nvm_AmbriY;
  nvm->ops.release = ambr_release_nvm_AmbriY;
  nvm->ops.read = nvm->word_size >= kLargestPartWords ? ambr_read_nvm_spi : ambr_read_nvm_eerd;
  nvm->ops.write = ambr_write_nvm_spi;
  nvm->ops.valid_led_default = ambr_valid_led_default_AmbriY;

  switch (hw->mac.type) {
    case ambr_AmbriAA:
      nvm->ops.validate = ambr_validate_nvm_checksum_AmbriAA;
      nvm->ops.update = ambr_update_nvm_checksum_AmbriAA;
      break;
    case ambr_AmbriAB:
    case ambr_AmbriAC:
      nvm->ops.validate = ambr_validate_nvm_checksum_AmbriAB;
      nvm->ops.update = ambr_update_nvm_checksum_AmbriAB;
      break;
    default:
      nvm->ops.validate = ambr_validate_nvm_checksum_generic;
      nvm->ops.update = ambr_update_nvm_checksum_generic;
      break;
  }

  switch (hw->mac.type) {
    case ambr_AmbriZ:
      nvm->ops.get_protected_blocks = ambr_get_protected_blocks_AmbriZ;
      break;
    case ambr_AmbriAA:
    case ambr_AmbriAB:
    case ambr_AmbriAC:
      nvm->ops.get_protected_blocks = ambr_get_protected_blocks_AmbriAA;
      break;
    default:
      break;
  }
  return AMBR_SUCCESS;
}

// ---- Checksum of one section ----

s32 ambr_validate_nvm_checksum_with_offset(struct ambr_hw* hw, u16 offset) {
  NAL_DEBUGFUNC();
  u16 sum = 0;
  const s32 status = SumWords(hw, offset, kSectionWords, &sum);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error\n");
    return status;
  }
  if (sum != AMBR_NVM_SUM) {
    NAL_DEBUGOUT("%s: NVM Checksum Invalid\n");
    return AMBR_ERR_NVM;
  }
  return AMBR_SUCCESS;
}

s32 ambr_update_nvm_checksum_with_offset(struct ambr_hw* hw, u16 offset) {
  NAL_DEBUGFUNC();
  u16 sum = 0;
  s32 status = SumWords(hw, offset, kSectionWords - 1, &sum);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error while updating checksum.\n");
    return status;
  }
  u16 checksum = static_cast<u16>(AMBR_NVM_SUM - sum);
  status = hw->nvm.ops.write(hw, static_cast<u16>(offset + kSectionWords - 1), 1, &checksum);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: NVM Write Error while updating checksum.\n");
  return status;
}

// ---- Per-model validation and update ----

// AmbriAA: the compatibility word tells whether all four sections carry a
// checksum or only the first.
s32 ambr_validate_nvm_checksum_AmbriAA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 compat = 0;
  const s32 status = hw->nvm.ops.read(hw, AMBR_NVM_COMPATIBILITY, 1, &compat);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error\n");
    return status;
  }
  const u16 sections = (compat & AMBR_NVM_COMPAT_ALL_PORT_CHECKSUMS) ? AMBR_NVM_PORT_SECTIONS : 1;
  return ForEachSection(
      sections, [&](u16 offset) { return ambr_validate_nvm_checksum_with_offset(hw, offset); });
}

// AmbriAA: marks all four sections as checksummed, then writes their
// checksums.
s32 ambr_update_nvm_checksum_AmbriAA(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  u16 compat = 0;
  s32 status = hw->nvm.ops.read(hw, AMBR_NVM_COMPATIBILITY, 1, &compat);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: NVM Read Error while updating checksum compatibility bit.\n");
    return status;
  }
  if (!(compat & AMBR_NVM_COMPAT_ALL_PORT_CHECKSUMS)) {
    compat |= AMBR_NVM_COMPAT_ALL_PORT_CHECKSUMS;
    status = hw->nvm.ops.write(hw, AMBR_NVM_COMPATIBILITY, 1, &compat);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: NVM Write Error while updating checksum compatibility bit.\n");
      return status;
    }
  }
  return ForEachSection(AMBR_NVM_PORT_SECTIONS, [&](u16 offset) {
    return ambr_update_nvm_checksum_with_offset(hw, offset);
  });
}

s32 ambr_validate_nvm_checksum_AmbriAB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return ForEachSection(AMBR_NVM_PORT_SECTIONS, [&](u16 offset) {
    return ambr_validate_nvm_checksum_with_offset(hw, offset);
  });
}

s32 ambr_update_nvm_checksum_AmbriAB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  return ForEachSection(AMBR_NVM_PORT_SECTIONS, [&](u16 offset) {
    return ambr_update_nvm_checksum_with_offset(hw, offset);
  });
}
