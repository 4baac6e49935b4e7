// The NVM of DovraC and later: a shadow RAM behind EERD and EEWR, each
// access under the NVM resource of the SW/FW semaphore, its checksum (the
// pointers 0x04 and 0x05 not followed) and the commit of the shadow RAM to
// flash.
#include "dovra_models.h"
#include "nalos.h"

namespace {

constexpr u16 kPointerFirst = 0x03, kPointerLast = 0x0E;
constexpr u16 kPointerNotFollowed[2] = {0x04, 0x05};

// Runs `access` while holding the NVM resource.
template <typename Access>
s32 Locked(struct dovra_hw* hw, Access access) {
  if (hw->mac.ops.acquire_swfw_sync(hw, DOVRA_GSSR_EEP_SM) != DOVRA_SUCCESS)
    return DOVRA_ERR_SWFW_SYNC;
  const s32 status = access();
  hw->mac.ops.release_swfw_sync(hw, DOVRA_GSSR_EEP_SM);
  return status;
}

bool Absent(u16 word) {
  return word == 0 || word == 0xFFFF;
}

}  // namespace

s32 dovra_init_eeprom_params_DovraC(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  struct dovra_eeprom_info& eeprom = hw->eeprom;
  if (eeprom.type != dovra_eeprom_uninitialized) return DOVRA_SUCCESS;
  eeprom.semaphore_delay = 10;
  eeprom.type = dovra_flash;
  eeprom.word_size = dovra_eeprom_words_of_eec(dovra_read_reg(hw, dovra_mval(hw, DOVRA_MV_EEC)));
  NAL_DEBUGOUT("%s: Eeprom params: type = %d, size = %d\n", eeprom.type, eeprom.word_size);
  return DOVRA_SUCCESS;
}

s32 dovra_read_eerd_DovraC(struct dovra_hw* hw, u16 offset, u16* data) {
  NAL_DEBUGFUNC();
  return Locked(hw, [&] { return dovra_read_eerd_generic(hw, offset, data); });
}

s32 dovra_read_eerd_buffer_DovraC(struct dovra_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  return Locked(hw, [&] { return dovra_read_eerd_buffer_generic(hw, offset, words, data); });
}

s32 dovra_write_eewr_DovraC(struct dovra_hw* hw, u16 offset, u16 data) {
  NAL_DEBUGFUNC();
  return Locked(hw, [&] { return dovra_write_eewr_generic(hw, offset, data); });
}

s32 dovra_write_eewr_buffer_DovraC(struct dovra_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  return Locked(hw, [&] { return dovra_write_eewr_buffer_generic(hw, offset, words, data); });
}

s32 dovra_calc_eeprom_checksum_DovraC(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u16 sum = 0;
  u16 word = 0;
  const char* const routine = __func__;
  const auto read = [hw, &word, routine](u32 offset) {
    if (dovra_read_eerd_generic(hw, static_cast<u16>(offset), &word) == DOVRA_SUCCESS) return true;
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: EEPROM read failed\n", routine);
    return false;
  };
  for (u32 i = 0; i < DOVRA_EEPROM_CHECKSUM; i++) {
    if (!read(i)) return DOVRA_ERR_EEPROM;
    sum = static_cast<u16>(sum + word);
  }
  const u32 size = hw->eeprom.word_size;
  for (u16 p = kPointerFirst; p <= kPointerLast; p++) {
    if (p == kPointerNotFollowed[0] || p == kPointerNotFollowed[1]) continue;
    if (!read(p)) return DOVRA_ERR_EEPROM;
    const u16 pointer = word;
    if (Absent(pointer) || pointer >= size) continue;
    if (!read(pointer)) return DOVRA_ERR_EEPROM;
    const u16 length = word;
    if (Absent(length) || static_cast<u32>(pointer) + length >= size) continue;
    for (u32 j = pointer + 1u; j <= static_cast<u32>(pointer) + length; j++) {
      if (!read(j)) return DOVRA_ERR_EEPROM;
      sum = static_cast<u16>(sum + word);
    }
  }
  return static_cast<u16>(DOVRA_EEPROM_SUM - sum);
}

s32 dovra_validate_eeprom_checksum_DovraC(struct dovra_hw* hw, u16* checksum_val) {
  NAL_DEBUGFUNC();
  u16 word = 0;
  s32 status = hw->eeprom.ops.read(hw, 0, &word);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: EEPROM read failed\n");
    return status;
  }
  const char* const routine = __func__;
  return Locked(hw, [&] {
    const s32 checksum = hw->eeprom.ops.calc_checksum(hw);
    if (checksum < 0) return checksum;
    u16 stored = 0;
    const s32 read = dovra_read_eerd_generic(hw, DOVRA_EEPROM_CHECKSUM, &stored);
    if (read != DOVRA_SUCCESS) return read;
    s32 result = DOVRA_SUCCESS;
    if (stored != static_cast<u16>(checksum)) {
      NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Invalid EEPROM checksum\n", routine);
      result = DOVRA_ERR_EEPROM_CHECKSUM;
    }
    if (checksum_val != nullptr) *checksum_val = static_cast<u16>(checksum);
    return result;
  });
}

s32 dovra_update_eeprom_checksum_DovraC(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u16 word = 0;
  const s32 status = hw->eeprom.ops.read(hw, 0, &word);
  if (status != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: EEPROM read failed\n");
    return status;
  }
  return Locked(hw, [&] {
    const s32 checksum = hw->eeprom.ops.calc_checksum(hw);
    if (checksum < 0) return checksum;
    const s32 written =
        dovra_write_eewr_generic(hw, DOVRA_EEPROM_CHECKSUM, static_cast<u16>(checksum));
    if (written != DOVRA_SUCCESS) return written;
    return dovra_update_flash_DovraC(hw);
  });
}

s32 dovra_poll_flash_update_done_DovraC(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 eec = dovra_mval(hw, DOVRA_MV_EEC);
  for (u32 i = 0; i < DOVRA_FLUDONE_ATTEMPTS; i++) {
    if (dovra_read_reg(hw, eec) & DOVRA_EEC_FLUDONE) return DOVRA_SUCCESS;
    NalDelayMilliseconds(hw->mac.emulation_mode ? 150 : 5);
  }
  NAL_DEBUGOUT("%s: Flash update status polling timed out\n");
  return DOVRA_ERR_EEPROM;
}

s32 dovra_update_flash_DovraC(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  const u32 eec = dovra_mval(hw, DOVRA_MV_EEC);
  const auto report = [](s32 status) {
    if (status == DOVRA_SUCCESS) {
      NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Flash update complete\n",
                    "dovra_update_flash_DovraC");
    } else {
      NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: Flash update time out\n",
                    "dovra_update_flash_DovraC");
    }
    return status;
  };
  s32 status = dovra_poll_flash_update_done_DovraC(hw);
  if (status != DOVRA_SUCCESS) return report(status);
  dovra_write_reg(hw, eec, dovra_read_reg(hw, eec) | DOVRA_EEC_FLUP);
  status = report(dovra_poll_flash_update_done_DovraC(hw));
  // Revision 0 parts commit a second time when the first one landed in
  // bank 1.
  if (hw->mac.type == dovra_mac_DovraC && hw->revision_id == 0) {
    const u32 value = dovra_read_reg(hw, eec);
    if (value & DOVRA_EEC_SEC1VAL) dovra_write_reg(hw, eec, value | DOVRA_EEC_FLUP);
    status = report(dovra_poll_flash_update_done_DovraC(hw));
  }
  return status;
}
