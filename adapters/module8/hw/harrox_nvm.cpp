// The Harrox NVM in the hardware code.
#include "harrox_nvm.h"

#include <algorithm>

#include "harrox_common.h"
#include "harrox_controlq.h"
#include "harrox_osdep.h"

namespace {

void NvmParams(struct harrox_aq_desc* desc, u8 flags, u8 module, u16 length, u32 offset) {
  u8* p = harrox_desc_params(desc);
  p[0] = flags;
  p[1] = module;
  harrox_param_put16(desc, 2, length);
  harrox_param_put32(desc, 4, offset);
}

bool InSkippedArea(u32 word, u16 vpd, u16 alt) {
  return (word >= vpd && word < vpd + HARROX_SR_AREA_WORDS) ||
         (word >= alt && word < alt + HARROX_SR_AREA_WORDS);
}

}  // namespace

harrox_status harrox_init_nvm(struct harrox_hw* hw) {
  const u32 code = (harrox_rd32(hw, HARROX_GLNVM_GENS) >> HARROX_SR_SIZE_SHIFT) & 0x7;
  hw->nvm.sr_size = static_cast<u16>(HARROX_SR_AREA_WORDS << code);
  if ((harrox_rd32(hw, HARROX_GLNVM_FLA) & HARROX_FLA_LOCKED) == 0) {
    hw->nvm.blank_nvm_mode = 1;
    harrox_debug(hw, 0, "NVM init error: unsupported blank mode.\n");
    return HARROX_ERR_NVM_BLANK_MODE;
  }
  hw->nvm.blank_nvm_mode = 0;
  u16 value = 0;
  harrox_status status = harrox_read_sr_word(hw, HARROX_SR_DEV_STARTER_VER, &value);
  if (status != HARROX_SUCCESS) {
    harrox_debug(hw, 0, "Failed to read DEV starter version.\n");
    return status;
  }
  hw->nvm.dev_starter_ver = value;
  u16 lo = 0, hi = 0;
  status = harrox_read_sr_word(hw, HARROX_SR_ETRACK_LO, &lo);
  if (status != HARROX_SUCCESS) {
    harrox_debug(hw, 0, "Failed to read EETRACK lo.\n");
    return status;
  }
  status = harrox_read_sr_word(hw, HARROX_SR_ETRACK_HI, &hi);
  if (status != HARROX_SUCCESS) {
    harrox_debug(hw, 0, "Failed to read EETRACK hi.\n");
    return status;
  }
  hw->nvm.eetrack = static_cast<u32>(hi) << 16 | lo;
  u16 boot = 0;
  status = harrox_read_sr_word(hw, HARROX_SR_BOOT_CONFIG_PTR, &boot);
  if (status != HARROX_SUCCESS) {
    harrox_debug(hw, 0, "Failed to read BOOT_CONFIG_PTR.\n");
    return status;
  }
  status = harrox_read_sr_word(hw, static_cast<u16>(boot + HARROX_SR_OEM_VER_HI_OFFSET), &hi);
  if (status != HARROX_SUCCESS) {
    harrox_debug(hw, 0, "Failed to read OEM_VER hi.\n");
    return status;
  }
  status = harrox_read_sr_word(hw, static_cast<u16>(boot + HARROX_SR_OEM_VER_LO_OFFSET), &lo);
  if (status != HARROX_SUCCESS) {
    harrox_debug(hw, 0, "Failed to read OEM_VER lo.\n");
    return status;
  }
  hw->nvm.oem_ver = static_cast<u32>(hi) << 16 | lo;
  return HARROX_SUCCESS;
}

harrox_status harrox_acquire_nvm(struct harrox_hw* hw, u16 access) {
  if (hw->nvm.blank_nvm_mode) return HARROX_SUCCESS;
  return harrox_acquire_res(hw, HARROX_NVM_RES_ID, access);
}

void harrox_release_nvm(struct harrox_hw* hw) {
  if (hw->nvm.blank_nvm_mode) return;
  harrox_release_res(hw, HARROX_NVM_RES_ID);
}

// ---- Shadow-RAM access ----

harrox_status harrox_check_sr_access(struct harrox_hw* hw, u32 offset, u16 words) {
  if (offset + words > hw->nvm.sr_size) {
    harrox_debug(hw, 0, "NVM error: offset beyond SR lmt.\n");
    return HARROX_ERR_PARAM;
  }
  if (words > HARROX_SR_SECTOR_WORDS) {
    harrox_debug(hw, 0, "NVM error: tried to access %d words, limit is %d.\n", words,
                 HARROX_SR_SECTOR_WORDS);
    return HARROX_ERR_PARAM;
  }
  if (words != 0 &&
      offset / HARROX_SR_SECTOR_WORDS != (offset + words - 1) / HARROX_SR_SECTOR_WORDS) {
    harrox_debug(hw, 0, "NVM error: cannot spread over two sectors.\n");
    return HARROX_ERR_PARAM;
  }
  return HARROX_SUCCESS;
}

harrox_status harrox_read_sr_aq(struct harrox_hw* hw, u32 offset, u16 words, u16* data, bool last) {
  const harrox_status status = harrox_check_sr_access(hw, offset, words);
  if (status != HARROX_SUCCESS) return status;
  return harrox_aq_read_nvm(hw, HARROX_SR_MODULE, 2 * offset, static_cast<u16>(2 * words), data,
                            last, nullptr);
}

harrox_status harrox_write_sr_aq(struct harrox_hw* hw, u32 offset, u16 words, const u16* data,
                                 bool last) {
  const harrox_status status = harrox_check_sr_access(hw, offset, words);
  if (status != HARROX_SUCCESS) return status;
  return harrox_aq_update_nvm(hw, HARROX_SR_MODULE, 2 * offset, static_cast<u16>(2 * words),
                              const_cast<u16*>(data), last, nullptr);
}

harrox_status harrox_read_sr_word_aq(struct harrox_hw* hw, u16 offset, u16* value) {
  return harrox_read_sr_aq(hw, offset, 1, value, true);
}

harrox_status harrox_read_sr_word_locked(struct harrox_hw* hw, u16 offset, u16* value) {
  return harrox_read_sr_word_aq(hw, offset, value);
}

harrox_status harrox_read_sr_word(struct harrox_hw* hw, u16 offset, u16* value) {
  harrox_status status = harrox_acquire_nvm(hw, HARROX_RES_READ);
  if (status != HARROX_SUCCESS) return status;
  status = harrox_read_sr_word_aq(hw, offset, value);
  harrox_release_nvm(hw);
  return status;
}

harrox_status __harrox_write_sr_word(struct harrox_hw* hw, u32 offset, const u16* value) {
  return harrox_write_sr_aq(hw, offset, 1, value, false);
}

harrox_status harrox_read_sr_buf_aq(struct harrox_hw* hw, u16 offset, u16* words, u16* data) {
  const u32 total = *words;
  u32 done = 0;
  while (done < total) {
    const u32 at = offset + done;
    const u32 room = HARROX_SR_SECTOR_WORDS - at % HARROX_SR_SECTOR_WORDS;
    const u16 chunk = static_cast<u16>(std::min(room, total - done));
    const bool last = done + chunk == total;
    const harrox_status status = harrox_read_sr_aq(hw, at, chunk, data + done, last);
    if (status != HARROX_SUCCESS) {
      *words = static_cast<u16>(done);
      return status;
    }
    done += chunk;
  }
  *words = static_cast<u16>(done);
  return HARROX_SUCCESS;
}

harrox_status harrox_read_sr_buf(struct harrox_hw* hw, u16 offset, u16* words, u16* data) {
  harrox_status status = harrox_acquire_nvm(hw, HARROX_RES_READ);
  if (status != HARROX_SUCCESS) return status;
  status = harrox_read_sr_buf_aq(hw, offset, words, data);
  harrox_release_nvm(hw);
  return status;
}

// ---- NVM commands ----

harrox_status harrox_aq_read_nvm(struct harrox_hw* hw, u8 module, u32 offset, u16 length,
                                 void* data, bool last, struct harrox_sq_cd* cd) {
  if (offset > HARROX_NVM_MAX_OFFSET) return HARROX_ERR_PARAM;
  struct harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, HARROX_AQC_NVM_READ);
  NvmParams(&desc, last ? HARROX_NVM_LAST_CMD : 0, module, length, offset);
  return harrox_aq_send_cmd(hw, &desc, data, length, cd);
}

harrox_status harrox_aq_erase_nvm(struct harrox_hw* hw, u8 module, struct harrox_sq_cd* cd) {
  struct harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, HARROX_AQC_NVM_ERASE);
  NvmParams(&desc, 0, module, 0xFFFF, 0);
  return harrox_aq_send_cmd(hw, &desc, nullptr, 0, cd);
}

harrox_status harrox_aq_update_nvm(struct harrox_hw* hw, u8 module, u32 offset, u16 length,
                                   void* data, bool last, struct harrox_sq_cd* cd) {
  if (offset > HARROX_NVM_MAX_OFFSET) return HARROX_ERR_PARAM;
  struct harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, HARROX_AQC_NVM_UPDATE);
  desc.flags |= HARROX_AQ_FLAG_RD;
  NvmParams(&desc, last ? HARROX_NVM_LAST_CMD : 0, module, length, offset);
  return harrox_aq_send_cmd(hw, &desc, data, length, cd);
}

harrox_status harrox_aq_read_nvm_cfg(struct harrox_hw* hw, u8 cmd_flags, u16 field_id, void* data,
                                     u16 size, u16* elements, struct harrox_sq_cd* cd) {
  struct harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, HARROX_AQC_NVM_CFG_READ);
  harrox_desc_params(&desc)[0] = cmd_flags;
  harrox_param_put16(&desc, 4, field_id);
  const harrox_status status = harrox_aq_send_cmd(hw, &desc, data, size, cd);
  if (status == HARROX_SUCCESS && elements != nullptr) *elements = harrox_param_get16(&desc, 2);
  return status;
}

harrox_status harrox_aq_write_nvm_cfg(struct harrox_hw* hw, u8 cmd_flags, void* data, u16 size,
                                      u16 elements, struct harrox_sq_cd* cd) {
  struct harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, HARROX_AQC_NVM_CFG_WRITE);
  desc.flags |= HARROX_AQ_FLAG_RD;
  harrox_desc_params(&desc)[0] = cmd_flags;
  harrox_param_put16(&desc, 2, elements);
  return harrox_aq_send_cmd(hw, &desc, data, size, cd);
}

harrox_status harrox_aq_nvm_checksum(struct harrox_hw* hw, u8 action, struct harrox_sq_cd* cd) {
  struct harrox_aq_desc desc;
  harrox_fill_default_descriptor(&desc, HARROX_AQC_NVM_CHECKSUM);
  harrox_desc_params(&desc)[0] = action;
  const harrox_status status = harrox_aq_send_cmd(hw, &desc, nullptr, 0, cd);
  if (status != HARROX_SUCCESS) return status;
  return harrox_param_get16(&desc, 2) == HARROX_NVM_CHECKSUM_CORRECT ? HARROX_SUCCESS
                                                                     : HARROX_ERR_NVM_CHECKSUM;
}

// ---- Checksum ----

harrox_status harrox_calc_sr_checksum(struct harrox_hw* hw, u16* checksum) {
  u16* buffer = static_cast<u16*>(harrox_malloc(HARROX_SR_SECTOR_WORDS * sizeof(u16)));
  if (buffer == nullptr) return HARROX_ERR_NO_MEMORY;
  u16 vpd = 0, alt = 0;
  harrox_status status = harrox_read_sr_word_aq(hw, HARROX_SR_VPD_PTR, &vpd);
  if (status == HARROX_SUCCESS) status = harrox_read_sr_word_aq(hw, HARROX_SR_PCIE_ALT_PTR, &alt);
  u16 sum = 0;
  const u32 size = hw->nvm.sr_size;
  for (u32 i = 0; status == HARROX_SUCCESS && i < size; i++) {
    if (i % HARROX_SR_SECTOR_WORDS == 0) {
      // Only up to the shadow RAM's end: a smaller shadow RAM is one short
      // chunk.
      u16 words = static_cast<u16>(std::min(HARROX_SR_SECTOR_WORDS, size - i));
      status = harrox_read_sr_buf_aq(hw, static_cast<u16>(i), &words, buffer);
      if (status != HARROX_SUCCESS) break;
    }
    if (i == HARROX_SR_SW_CHECKSUM || InSkippedArea(i, vpd, alt)) continue;
    sum = static_cast<u16>(sum + buffer[i % HARROX_SR_SECTOR_WORDS]);
  }
  harrox_free(buffer);
  if (status != HARROX_SUCCESS) return status;
  *checksum = static_cast<u16>(HARROX_NVM_CHECKSUM_CORRECT - sum);
  return HARROX_SUCCESS;
}

harrox_status harrox_update_sr_checksum(struct harrox_hw* hw) {
  u16 checksum = 0;
  const harrox_status status = harrox_calc_sr_checksum(hw, &checksum);
  if (status != HARROX_SUCCESS) return status;
  return harrox_write_sr_aq(hw, HARROX_SR_SW_CHECKSUM, 1, &checksum, true);
}

harrox_status harrox_validate_sr_checksum(struct harrox_hw* hw, u16* checksum) {
  harrox_status status = harrox_acquire_nvm(hw, HARROX_RES_READ);
  if (status != HARROX_SUCCESS) return status;
  u16 computed = 0;
  status = harrox_calc_sr_checksum(hw, &computed);
  harrox_release_nvm(hw);
  if (status != HARROX_SUCCESS) return status;
  u16 stored = 0;
  status = harrox_read_sr_word(hw, HARROX_SR_SW_CHECKSUM, &stored);
  if (status != HARROX_SUCCESS) return status;
  if (checksum != nullptr) *checksum = computed;
  return computed == stored ? HARROX_SUCCESS : HARROX_ERR_NVM_CHECKSUM;
}

harrox_status harrox_nvm_validate_checksum(struct harrox_hw* hw) {
  harrox_status status = harrox_acquire_nvm(hw, HARROX_RES_READ);
  if (status != HARROX_SUCCESS) return status;
  status = harrox_aq_nvm_checksum(hw, HARROX_NVM_CHECKSUM_VERIFY, nullptr);
  harrox_release_nvm(hw);
  return status;
}
