// Harro NVM access: ownership, the NVM commands, shadow-RAM runs, the
// software checksum, the update tools' register pass-through, and the
// preserved-field walk with the part-number text.
#include "harro_nvm.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 kNvmClass = HARRO_DBG_NVM;
constexpr u32 kInitClass = HARRO_DBG_INIT;

void AddFlags(struct harro_aq_desc* desc, u16 flags) { desc->flags = static_cast<u16>(desc->flags | flags); }

// The firmware's NVM buffers carry words little-endian.
u16 FromLe(const u16* word) {
  const u8* b = reinterpret_cast<const u8*>(word);
  return static_cast<u16>(b[0] | b[1] << 8);
}
void ToLe(u16* word, u16 value) {
  u8* b = reinterpret_cast<u8*>(word);
  b[0] = static_cast<u8>(value);
  b[1] = static_cast<u8>(value >> 8);
}

// The NVM read, erase and update parameter block (bytes 16-23).
void NvmParams(struct harro_aq_desc* desc, u16 module_typeid, u32 offset, u16 length, u8 flags) {
  harro_desc_put16(desc, 16, static_cast<u16>(offset));
  harro_desc_put8(desc, 18, static_cast<u8>(offset >> 16));
  harro_desc_put8(desc, 19, flags);
  harro_desc_put16(desc, 20, module_typeid);
  harro_desc_put16(desc, 22, length);
}

// The registers an update tool may reach through the pass-through.
bool PassThroughAllowed(u32 offset) {
  static constexpr u32 kSingles[] = {0x75750, 0x82040, 0x82044, 0x83048, 0x9DE74,
                                     0x9E880, 0xB6100, 0xB6108, 0xB6134, 0xB8188};
  for (u32 r : kSingles) {
    if (offset == r) return true;
  }
  if (offset % 4) return false;
  if (offset >= 0x82000 && offset < 0x82000 + 4 * 16) return true;
  return offset >= 0x81000 && offset < 0x81000 + 4 * 1024;
}

u16 LportOf(struct harro_hw* hw) { return hw->port_info ? hw->port_info[0].lport : 0; }

}  // namespace

// ---- Ownership ----

harro_status harro_acquire_nvm(struct harro_hw* hw, enum harro_aq_res_access_type access) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  if (hw->nvm.blank_nvm_mode) return HARRO_SUCCESS;
  return harro_acquire_res(hw, HARRO_NVM_RES_ID, access, HARRO_NVM_TIMEOUT);
}

void harro_release_nvm(struct harro_hw* hw) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  if (hw->nvm.blank_nvm_mode) return;
  harro_release_res(hw, HARRO_NVM_RES_ID);
}

// ---- Commands ----

harro_status harro_aq_read_nvm(struct harro_hw* hw, u16 module_typeid, u32 offset, u16 length,
                               void* data, bool last_command, bool read_shadow_ram,
                               struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  if (offset > HARRO_AQ_NVM_MAX_OFFSET) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_nvm_read);
  u8 flags = 0;
  if (!read_shadow_ram && module_typeid == 0) flags |= HARRO_AQ_NVM_FLASH_ONLY;
  if (last_command) flags |= HARRO_AQ_NVM_LAST_CMD;
  NvmParams(&desc, module_typeid, offset, length, flags);
  return harro_send_command(hw, &desc, data, length, cd);
}

harro_status harro_aq_update_nvm(struct harro_hw* hw, u16 module_typeid, u32 offset, u16 length,
                                 void* data, bool last_command, bool special_update, u8 command_flags,
                                 struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  if (offset > HARRO_AQ_NVM_MAX_OFFSET) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_nvm_update);
  u8 flags = command_flags;
  if (last_command) flags |= HARRO_AQ_NVM_LAST_CMD;
  if (special_update) flags |= HARRO_AQ_NVM_SPECIAL_UPDATE;
  NvmParams(&desc, module_typeid, offset, length, flags);
  AddFlags(&desc, HARRO_AQ_FLAG_RD);
  return harro_send_command(hw, &desc, data, length, cd);
}

harro_status harro_aq_erase_nvm(struct harro_hw* hw, u16 module_typeid, struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  // The module's length word follows its pointer word in the shadow RAM.
  u16 length = 0;
  harro_status status = harro_aq_read_nvm(hw, 0, 2u * module_typeid + 2, 2, &length, true, true, nullptr);
  if (status) return status;
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_nvm_erase);
  NvmParams(&desc, module_typeid, 0, FromLe(&length), 0);
  return harro_send_command(hw, &desc, nullptr, 0, cd);
}

harro_status harro_aq_read_nvm_cfg(struct harro_hw* hw, u8 cmd_flags, u16 field_id, void* data,
                                   u16 buf_size, u16* elem_count, struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_nvm_cfg_read);
  harro_desc_put8(&desc, 16, cmd_flags);
  harro_desc_put16(&desc, 20, field_id);
  const harro_status status = harro_send_command(hw, &desc, data, buf_size, cd);
  if (!status && elem_count) *elem_count = harro_desc_get16(&desc, 18);
  return status;
}

harro_status harro_aq_write_nvm_cfg(struct harro_hw* hw, u8 cmd_flags, void* data, u16 buf_size,
                                    u16 elem_count, struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_nvm_cfg_write);
  AddFlags(&desc, HARRO_AQ_FLAG_RD);
  harro_desc_put8(&desc, 16, cmd_flags);
  harro_desc_put16(&desc, 18, elem_count);
  return harro_send_command(hw, &desc, data, buf_size, cd);
}

harro_status harro_aq_nvm_checksum(struct harro_hw* hw, bool recalculate, struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_nvm_checksum);
  harro_desc_put8(&desc, 16, recalculate ? HARRO_AQC_NVM_CHECKSUM_RECALC : HARRO_AQC_NVM_CHECKSUM_VERIFY);
  harro_status status = harro_send_command(hw, &desc, nullptr, 0, cd);
  if (!status && !recalculate && harro_desc_get16(&desc, 18) != HARRO_AQC_NVM_CHECKSUM_CORRECT) {
    status = HARRO_ERR_NVM_CHECKSUM;
  }
  return status;
}

harro_status harro_nvm_validate_checksum(struct harro_hw* hw) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_nvm_checksum);
  harro_desc_put8(&desc, 16, HARRO_AQC_NVM_CHECKSUM_VERIFY);
  harro_status status = harro_send_command(hw, &desc, nullptr, 0, nullptr);
  // The caller took the NVM for this command.
  harro_release_nvm(hw);
  if (!status && harro_desc_get16(&desc, 18) != HARRO_AQC_NVM_CHECKSUM_CORRECT) status = HARRO_ERR_NVM_CHECKSUM;
  return status;
}

harro_status harro_nvm_write_activate(struct harro_hw* hw, u8 cmd_flags) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_nvm_write_activate);
  harro_desc_put8(&desc, 19, cmd_flags);
  return harro_send_command(hw, &desc, nullptr, 0, nullptr);
}

harro_status harro_nvm_save_factory_settings(struct harro_hw* hw) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_nvm_sr_dump);
  return harro_send_command(hw, &desc, nullptr, 0, nullptr);
}

harro_status harro_aq_nvm_update_empr(struct harro_hw* hw) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_nvm_update_empr);
  return harro_send_command(hw, &desc, nullptr, 0, nullptr);
}

harro_status harro_nvm_set_package_data(struct harro_hw* hw, bool del_pkg_data_flag, u8* data, u16 length,
                                        struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  if (!data) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_nvm_pkg_data);
  AddFlags(&desc, HARRO_AQ_FLAG_RD);
  if (del_pkg_data_flag) {
    // A delete carries no data: it goes without a buffer, since the send
    // path refuses a buffer of size 0.
    harro_desc_put8(&desc, 19, HARRO_AQC_NVM_PKG_DELETE);
    return harro_send_command(hw, &desc, nullptr, 0, cd);
  }
  return harro_send_command(hw, &desc, data, length, cd);
}

harro_status harro_nvm_pass_component_table(struct harro_hw* hw, u8* data, u16 length, u8 transfer_flag,
                                            u8* comp_response, u8* comp_response_code,
                                            struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  if (!data || !comp_response || !comp_response_code) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_nvm_pass_component_tbl);
  AddFlags(&desc, HARRO_AQ_FLAG_RD);
  harro_desc_put8(&desc, 19, transfer_flag);
  const harro_status status = harro_send_command(hw, &desc, data, length, cd);
  if (!status) {
    *comp_response = harro_desc_get8(&desc, 16);
    *comp_response_code = harro_desc_get8(&desc, 17);
  }
  return status;
}

harro_status harro_aq_get_fw_log(struct harro_hw* hw, u16 size, void* buffer, struct harro_sq_cd* cd) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  struct harro_aq_desc desc;
  harro_fill_default_descriptor(&desc, harro_aqc_opc_fw_logging_get);
  return harro_send_command(hw, &desc, buffer, size, cd);
}

// ---- Shadow RAM ----

harro_status harro_check_sr_access(struct harro_hw* hw, u32 offset, u16 words) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  if (u64{offset} + words > hw->nvm.sr_words) {
    harro_debug(hw, kNvmClass, "NVM error: offset beyond SR lmt.\n");
    return HARRO_ERR_INVALID_PARAMETER;
  }
  if (words > HARRO_SR_SECTOR_SIZE_IN_WORDS) {
    harro_debug(hw, kNvmClass, "NVM error: tried to access %d words, limit is %d.\n", words,
                HARRO_SR_SECTOR_SIZE_IN_WORDS);
    return HARRO_ERR_INVALID_PARAMETER;
  }
  if (offset / HARRO_SR_SECTOR_SIZE_IN_WORDS !=
      (u64{offset} + words - 1) / HARRO_SR_SECTOR_SIZE_IN_WORDS) {
    harro_debug(hw, kNvmClass, "NVM error: cannot spread over two sectors.\n");
    return HARRO_ERR_INVALID_PARAMETER;
  }
  return HARRO_SUCCESS;
}

harro_status harro_read_sr_aq(struct harro_hw* hw, u32 offset, u16 words, u16* data, bool last_command) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  const harro_status status = harro_check_sr_access(hw, offset, words);
  if (status) return status;
  return harro_aq_read_nvm(hw, 0, 2 * offset, static_cast<u16>(2 * words), data, last_command, true,
                           nullptr);
}

harro_status harro_write_sr_aq(struct harro_hw* hw, u32 offset, u16 words, const u16* data,
                               bool last_command) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  const harro_status status = harro_check_sr_access(hw, offset, words);
  if (status) return status;
  return harro_aq_update_nvm(hw, 0, 2 * offset, static_cast<u16>(2 * words), const_cast<u16*>(data),
                             last_command, false, 0, nullptr);
}

harro_status harro_read_sr_word_aq(struct harro_hw* hw, u16 offset, u16* data) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  u16 le = 0;
  const harro_status status = harro_read_sr_aq(hw, offset, 1, &le, true);
  if (!status) *data = FromLe(&le);
  return status;
}

harro_status harro_read_sr_word(struct harro_hw* hw, u16 offset, u16* data) {
  return harro_read_sr_word_aq(hw, offset, data);
}

harro_status harro_read_sr_buf_aq(struct harro_hw* hw, u16 offset, u16* words, u16* data) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  u32 read = 0;
  u32 at = offset;
  harro_status status = HARRO_SUCCESS;
  // Runs that stop at each 2048-word sector boundary; the last run carries
  // the last-command flag.
  while (read < *words) {
    const u32 in_sector = HARRO_SR_SECTOR_SIZE_IN_WORDS - at % HARRO_SR_SECTOR_SIZE_IN_WORDS;
    const u16 chunk = static_cast<u16>(std::min<u32>(*words - read, in_sector));
    const bool last = read + chunk >= *words;
    status = harro_read_sr_aq(hw, at, chunk, data + read, last);
    if (status) break;
    for (u32 i = 0; i < chunk; i++) data[read + i] = FromLe(&data[read + i]);
    read += chunk;
    at += chunk;
  }
  *words = static_cast<u16>(read);
  return status;
}

harro_status harro_nvm_read_word(struct harro_hw* hw, u16 offset, u16* data) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  harro_status status = harro_acquire_nvm(hw, HARRO_RES_READ);
  if (status) return status;
  status = harro_read_sr_word_aq(hw, offset, data);
  harro_release_nvm(hw);
  return status;
}

harro_status harro_nvm_read_buf(struct harro_hw* hw, u16 offset, u16* words, u16* data) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  harro_status status = harro_acquire_nvm(hw, HARRO_RES_READ);
  if (status) return status;
  status = harro_read_sr_buf_aq(hw, offset, words, data);
  harro_release_nvm(hw);
  return status;
}

harro_status __harro_write_sr_word(struct harro_hw* hw, u32 offset, const void* data) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  u16 le = 0;
  ToLe(&le, *static_cast<const u16*>(data));
  return harro_write_sr_aq(hw, offset, 1, &le, false);
}

harro_status __harro_write_sr_buf(struct harro_hw* hw, u32 offset, u16 words, const void* data) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  u16* staging = static_cast<u16*>(harro_malloc(hw, u32{words} * sizeof(u16)));
  if (!staging) return HARRO_ERR_NO_MEMORY;
  const u16* source = static_cast<const u16*>(data);
  for (u32 i = 0; i < words; i++) ToLe(&staging[i], source[i]);
  const harro_status status = harro_write_sr_aq(hw, offset, words, staging, false);
  harro_free(hw, staging);
  return status;
}

harro_status harro_calc_sr_checksum(struct harro_hw* hw, u16* checksum) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  u16* buffer = static_cast<u16*>(harro_malloc(hw, HARRO_SR_SECTOR_SIZE_IN_WORDS * sizeof(u16)));
  if (!buffer) return HARRO_ERR_NO_MEMORY;
  u16 vpd = 0, alt = 0;
  harro_status status = harro_read_sr_word(hw, HARRO_SR_VPD_PTR, &vpd);
  if (!status) status = harro_read_sr_word(hw, HARRO_SR_PCIE_ALT_AUTO_LOAD_PTR, &alt);
  u16 sum = 0;
  const u32 size = hw->nvm.sr_words;
  for (u32 i = 0; !status && i < size; i++) {
    if (i % HARRO_SR_SECTOR_SIZE_IN_WORDS == 0) {
      // A sector at a time, never past the end of a shadow RAM smaller
      // than one sector.
      u16 words = static_cast<u16>(std::min<u32>(HARRO_SR_SECTOR_SIZE_IN_WORDS, size - i));
      status = harro_read_sr_buf_aq(hw, static_cast<u16>(i), &words, buffer);
      if (status) break;
    }
    if (i == HARRO_SR_SW_CHECKSUM_WORD) continue;
    if (i >= vpd && i < u32{vpd} + HARRO_SR_VPD_SIZE_WORDS) continue;
    if (i >= alt && i < u32{alt} + HARRO_SR_PCIE_ALT_SIZE_WORDS) continue;
    sum = static_cast<u16>(sum + buffer[i % HARRO_SR_SECTOR_SIZE_IN_WORDS]);
  }
  if (!status) *checksum = static_cast<u16>(HARRO_SR_SW_CHECKSUM_BASE - sum);
  harro_free(hw, buffer);
  return status;
}

harro_status harro_update_sr_checksum(struct harro_hw* hw) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  u16 checksum = 0;
  const harro_status status = harro_calc_sr_checksum(hw, &checksum);
  if (status) return status;
  u16 le = 0;
  ToLe(&le, checksum);
  return harro_write_sr_aq(hw, HARRO_SR_SW_CHECKSUM_WORD, 1, &le, true);
}

harro_status harro_validate_sr_checksum(struct harro_hw* hw, u16* checksum) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  harro_status status = harro_acquire_nvm(hw, HARRO_RES_READ);
  if (status) return status;
  u16 calculated = 0;
  status = harro_calc_sr_checksum(hw, &calculated);
  harro_release_nvm(hw);
  if (status) return status;
  u16 stored = 0;
  status = harro_nvm_read_word(hw, HARRO_SR_SW_CHECKSUM_WORD, &stored);
  if (status) return status;
  if (checksum) *checksum = calculated;
  return stored == calculated ? HARRO_SUCCESS : HARRO_ERR_NVM_CHECKSUM;
}

harro_status harro_init_nvm(struct harro_hw* hw) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  const u32 gens = harro_rd32(hw, HARRO_GLNVM_GENS);
  const u32 code = (gens & HARRO_GLNVM_GENS_SR_SIZE_MASK) >> HARRO_GLNVM_GENS_SR_SIZE_SHIFT;
  hw->nvm.sr_words = static_cast<u16>(HARRO_SR_WORDS_IN_1KB << code);
  if (!(harro_rd32(hw, HARRO_GLNVM_FLA) & HARRO_GLNVM_FLA_LOCKED)) {
    hw->nvm.blank_nvm_mode = 1;
    harro_debug(hw, kNvmClass, "NVM init error: unsupported blank mode.\n");
    return HARRO_ERR_NVM_BLANK_MODE;
  }
  hw->nvm.blank_nvm_mode = 0;
  return HARRO_SUCCESS;
}

harro_status harro_read_nvm_versions(struct harro_hw* hw, u8* oem_major, u16* oem_build, u8* oem_patch,
                                     u8* ver_hi, u8* ver_lo) {
  const u32 oem = hw->nvm.oem_ver;
  const u16 nvm = hw->nvm.nvm_ver;
  if (oem_major) *oem_major = static_cast<u8>(oem >> 24);
  if (oem_build) *oem_build = static_cast<u16>(oem >> 8);
  if (oem_patch) *oem_patch = static_cast<u8>(oem);
  if (ver_hi) *ver_hi = static_cast<u8>(nvm >> 12);
  if (ver_lo) *ver_lo = static_cast<u8>(nvm);
  return HARRO_SUCCESS;
}

harro_status harro_read_port_cfg_nibble(struct harro_hw* hw, u32* nibble) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  harro_status status = harro_acquire_nvm(hw, HARRO_RES_READ);
  if (status) return status;
  u8 bytes[4] = {};
  status = harro_aq_read_nvm(hw, HARRO_NVM_PORT_CFG_MODULE, 2, sizeof(bytes), bytes, false, true, nullptr);
  if (!status) {
    const u32 value = u32{bytes[0]} | u32{bytes[1]} << 8 | u32{bytes[2]} << 16 | u32{bytes[3]} << 24;
    *nibble = (value >> (4 * LportOf(hw))) & 0xF;
  }
  harro_release_nvm(hw);
  return status;
}

harro_status harro_read_port_cfg_nibble_sr(struct harro_hw* hw, u32* nibble) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  harro_status status = harro_acquire_nvm(hw, HARRO_RES_READ);
  if (status) return status;
  u16 word = 0;
  status = harro_aq_read_nvm(hw, 0, 2u * HARRO_SR_PORT_CFG_PTR, 2, &word, false, true, nullptr);
  u32 address = 0;
  if (!status) {
    const u16 pointer = FromLe(&word);
    address = (pointer & 0x8000) ? u32{pointer & 0x7FFFu} << 12 : u32{pointer} * 2;
    address += 70;
    status = harro_aq_read_nvm(hw, 0, address, 2, &word, false, true, nullptr);
  }
  if (!status) {
    address += 2u * FromLe(&word) + 2;
    u8 bytes[4] = {};
    status = harro_aq_read_nvm(hw, 0, address, sizeof(bytes), bytes, false, true, nullptr);
    if (!status) {
      const u32 value = u32{bytes[0]} | u32{bytes[1]} << 8 | u32{bytes[2]} << 16 | u32{bytes[3]} << 24;
      *nibble = (value >> (4 * LportOf(hw))) & 0xF;
    }
  }
  harro_release_nvm(hw);
  return status;
}

// ---- Register pass-through ----

harro_status harro_nvm_access_get_features(struct harro_nvm_access_cmd* cmd, u8* data) {
  if (cmd->data_size < sizeof(struct harro_nvm_features)) return HARRO_ERR_NO_MEMORY;
  std::fill_n(data, cmd->data_size, u8{0});
  struct harro_nvm_features features = {};
  features.major = 0;
  features.minor = 5;
  features.size = sizeof(features);
  features.features[0] = HARRO_NVM_FEATURE_REG_ACCESS;
  std::memcpy(data, &features, sizeof(features));
  return HARRO_SUCCESS;
}

namespace {

harro_status ValidateRegisterAccess(struct harro_nvm_access_cmd* cmd) {
  const u32 module = cmd->config & HARRO_NVM_CFG_MODULE_M;
  const u32 flags = (cmd->config & HARRO_NVM_CFG_FLAGS_M) >> HARRO_NVM_CFG_FLAGS_S;
  if (module != HARRO_NVM_REG_RW_MODULE || flags != HARRO_NVM_REG_RW_FLAGS || cmd->data_size != sizeof(u32)) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  return PassThroughAllowed(cmd->offset) ? HARRO_SUCCESS : HARRO_ERR_OUT_OF_RANGE;
}

}  // namespace

harro_status harro_nvm_access_read(struct harro_hw* hw, struct harro_nvm_access_cmd* cmd, u8* data) {
  std::fill_n(data, cmd->data_size, u8{0});
  const harro_status status = ValidateRegisterAccess(cmd);
  if (status) return status;
  harro_debug(hw, kNvmClass, "NVM access: reading register %08x\n", cmd->offset);
  const u32 value = harro_rd32(hw, cmd->offset);
  std::memcpy(data, &value, sizeof(value));
  return HARRO_SUCCESS;
}

harro_status harro_nvm_access_write(struct harro_hw* hw, struct harro_nvm_access_cmd* cmd, u8* data) {
  const harro_status status = ValidateRegisterAccess(cmd);
  if (status) return status;
  // The Tools-queue enable and the reset status stay out of a tool's reach.
  if (cmd->offset == 0x82044 || cmd->offset == 0xB8188) return HARRO_ERR_OUT_OF_RANGE;
  u32 value = 0;
  std::memcpy(&value, data, sizeof(value));
  harro_debug(hw, kNvmClass, "NVM access: writing register %08x with value %08x\n", cmd->offset, value);
  harro_wr32(hw, cmd->offset, value);
  return HARRO_SUCCESS;
}

harro_status harro_handle_nvm_access(struct harro_hw* hw, struct harro_nvm_access_cmd* cmd, u8* data) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  if (!cmd || !data) return HARRO_ERR_INVALID_PARAMETER;
  if ((cmd->config & HARRO_NVM_CFG_RESERVED_M) ||
      (cmd->config >> HARRO_NVM_CFG_DEVICE_ID_S) != hw->device_id) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  switch (cmd->command) {
    case HARRO_NVM_CMD_READ: {
      const u32 module = cmd->config & HARRO_NVM_CFG_MODULE_M;
      const u32 flags = (cmd->config & HARRO_NVM_CFG_FLAGS_M) >> HARRO_NVM_CFG_FLAGS_S;
      if (module == HARRO_NVM_CFG_EXT_FLAGS_MODULE && flags == HARRO_NVM_CFG_EXT_FLAGS_ALL && cmd->offset == 0) {
        return harro_nvm_access_get_features(cmd, data);
      }
      return harro_nvm_access_read(hw, cmd, data);
    }
    case HARRO_NVM_CMD_WRITE:
      return harro_nvm_access_write(hw, cmd, data);
    default:
      return HARRO_ERR_INVALID_PARAMETER;
  }
}

// ---- Preserved-field records ----

harro_status harro_find_pfa_tlv(struct harro_hw* hw, u16* module_tlv, u16* module_tlv_len, u16 module_type) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  u16 pfa_ptr = 0, pfa_len = 0;
  harro_status status = harro_nvm_read_word(hw, HARRO_SR_PFA_PTR, &pfa_ptr);
  if (status) {
    harro_debug(hw, kInitClass, "Preserved Field Array pointer.\n");
    return status;
  }
  status = harro_nvm_read_word(hw, pfa_ptr, &pfa_len);
  if (status) {
    harro_debug(hw, kInitClass, "Failed to read PFA length.\n");
    return status;
  }
  // Offsets in 32 bits, the area cut at the last word a u16 offset names:
  // a record length near 0xFFFF neither wraps the walk nor leaves the area.
  const u32 end = std::min<u32>(u32{pfa_ptr} + pfa_len, 0x10000);
  u32 next = u32{pfa_ptr} + 1;
  while (next + 1 < end) {
    u16 type = 0, len = 0;
    if (harro_nvm_read_word(hw, static_cast<u16>(next), &type)) {
      harro_debug(hw, kInitClass, "Failed to read TLV type.\n");
      return HARRO_ERR_DOES_NOT_EXIST;
    }
    if (harro_nvm_read_word(hw, static_cast<u16>(next + 1), &len)) {
      harro_debug(hw, kInitClass, "Failed to read TLV length.\n");
      return HARRO_ERR_DOES_NOT_EXIST;
    }
    if (type == module_type) {
      if (len == 0) return HARRO_ERR_INVALID_SIZE;
      if (next + 2 + len > end) {
        harro_debug(hw, kInitClass, "TLV 0x%x runs past the preserved field area.\n", type);
        return HARRO_ERR_INVALID_SIZE;
      }
      *module_tlv = static_cast<u16>(next);
      *module_tlv_len = len;
      return HARRO_SUCCESS;
    }
    next += u32{len} + 2;
  }
  return HARRO_ERR_DOES_NOT_EXIST;
}

harro_status harro_read_pba_string(struct harro_hw* hw, u8* pba_num, u32 pba_num_size) {
  harro_debug(hw, HARRO_DBG_TRACE, "Entering %s\n", __func__);
  if (!pba_num) return HARRO_ERR_INVALID_PARAMETER;
  u16 tlv = 0, tlv_len = 0;
  harro_status status = harro_find_pfa_tlv(hw, &tlv, &tlv_len, HARRO_SR_PBA_BLOCK_TLV);
  if (status) {
    harro_debug(hw, kInitClass, "Failed to read PBA Block TLV.\n");
    return status;
  }
  u16 size = 0;
  status = harro_nvm_read_word(hw, static_cast<u16>(tlv + 2), &size);
  if (status) {
    harro_debug(hw, kInitClass, "Failed to read PBA Section size.\n");
    return status;
  }
  // The size counts itself: 0 names no block at all.
  if (tlv_len < size || size == 0) {
    harro_debug(hw, kInitClass, "Invalid PBA Block TLV size.\n");
    return HARRO_ERR_INVALID_SIZE;
  }
  const u32 text_words = size - 1u;
  if (pba_num_size < 2 * text_words + 1) {
    harro_debug(hw, kInitClass, "Buffer too small for PBA data.\n");
    return HARRO_ERR_INVALID_PARAMETER;
  }
  for (u32 i = 0; i < text_words; i++) {
    u16 word = 0;
    status = harro_nvm_read_word(hw, static_cast<u16>(tlv + 3 + i), &word);
    if (status) {
      harro_debug(hw, kInitClass, "Failed to read PBA Block word %d.\n", i);
      return status;
    }
    pba_num[2 * i] = static_cast<u8>(word >> 8);
    pba_num[2 * i + 1] = static_cast<u8>(word);
  }
  pba_num[2 * text_words] = '\0';
  return HARRO_SUCCESS;
}
