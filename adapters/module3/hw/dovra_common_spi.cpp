// The serial (SPI) EEPROM of DovraA and DovraB driven bit by bit through the
// EEC pins: taking the part (SW/FW synchronisation, hardware request and
// grant), the software semaphores shared with firmware and other drivers,
// clocking, the ready poll, word reads, page writes and the page-size
// detection.
#include <array>

#include "dovra_common.h"
#include "nalos.h"

namespace {

constexpr u16 kSpiRead = 0x03;
constexpr u16 kSpiWrite = 0x02;
constexpr u16 kSpiWriteEnable = 0x06;
constexpr u16 kSpiReadStatus = 0x05;
constexpr u16 kSpiAddress8 = 0x08;  // the ninth address bit, in the command
constexpr u16 kSpiStatusBusy = 0x01;
constexpr u32 kSpiMaxRetryUs = 5000;
constexpr u32 kOpcodeBits = 8;
constexpr u32 kGrantAttempts = 1000;
constexpr u32 kSemaphoreAttempts = 2000;

u32 Eec(struct dovra_hw* hw) {
  return dovra_mval(hw, DOVRA_MV_EEC);
}

// The command, with the ninth address bit on parts of 8 address bits.
u16 Command(struct dovra_hw* hw, u16 command, u32 word) {
  return hw->eeprom.address_bits == 8 && word >= 128 ? command | kSpiAddress8 : command;
}

u16 Swapped(u16 word) {
  return static_cast<u16>(word >> 8 | word << 8);
}

}  // namespace

s32 dovra_acquire_eeprom(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.ops.acquire_swfw_sync(hw, DOVRA_GSSR_EEP_SM) != DOVRA_SUCCESS) {
    return DOVRA_ERR_SWFW_SYNC;
  }
  u32 eec = dovra_read_reg(hw, Eec(hw));
  eec |= DOVRA_EEC_REQ;
  dovra_write_reg(hw, Eec(hw), eec);
  for (u32 i = 0; i < kGrantAttempts; i++) {
    eec = dovra_read_reg(hw, Eec(hw));
    if (eec & DOVRA_EEC_GNT) break;
    NalDelayMicroseconds(5);
  }
  if (!(eec & DOVRA_EEC_GNT)) {
    eec &= ~DOVRA_EEC_REQ;
    dovra_write_reg(hw, Eec(hw), eec);
    NAL_DEBUGOUT("%s: Could not acquire EEPROM grant\n");
    hw->mac.ops.release_swfw_sync(hw, DOVRA_GSSR_EEP_SM);
    return DOVRA_ERR_EEPROM;
  }
  // Chip select and clock low: the part is selected.
  eec &= ~(DOVRA_EEC_CS | DOVRA_EEC_SK);
  dovra_write_reg(hw, Eec(hw), eec);
  dovra_write_flush(hw);
  NalDelayMicroseconds(1);
  return DOVRA_SUCCESS;
}

void dovra_release_eeprom(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 eec = dovra_read_reg(hw, Eec(hw));
  eec |= DOVRA_EEC_CS;
  eec &= ~DOVRA_EEC_SK;
  dovra_write_reg(hw, Eec(hw), eec);
  dovra_write_flush(hw);
  NalDelayMicroseconds(1);
  eec &= ~DOVRA_EEC_REQ;
  dovra_write_reg(hw, Eec(hw), eec);
  hw->mac.ops.release_swfw_sync(hw, DOVRA_GSSR_EEP_SM);
  // Another agent may take the part now.
  NalDelayMilliseconds(hw->eeprom.semaphore_delay);
}

s32 dovra_get_eeprom_semaphore(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.semaphore_bypass) return DOVRA_SUCCESS;
  const u32 swsm_reg = dovra_mval(hw, DOVRA_MV_SWSM);

  bool obtained = false;
  for (u32 i = 0; i < kSemaphoreAttempts; i++) {
    // The read that finds SMBI clear sets it.
    if (!(dovra_read_reg(hw, swsm_reg) & DOVRA_SWSM_SMBI)) {
      obtained = true;
      break;
    }
    NalDelayMicroseconds(50);
  }
  if (!obtained) {
    // Held for the whole wait: taken as left by an owner that is gone.
    NAL_DEBUGOUT("%s: Driver can't access the Eeprom - SMBI Semaphore not granted.\n");
    dovra_release_eeprom_semaphore(hw);
    NalDelayMicroseconds(50);
    obtained = !(dovra_read_reg(hw, swsm_reg) & DOVRA_SWSM_SMBI);
  }
  if (!obtained) {
    NAL_DEBUGOUT("%s: Software semaphore SMBI between device drivers not granted.\n\n");
    return DOVRA_ERR_EEPROM;
  }

  for (u32 i = 0; i < kSemaphoreAttempts; i++) {
    const u32 swsm = dovra_read_reg(hw, swsm_reg);
    dovra_write_reg(hw, swsm_reg, swsm | DOVRA_SWSM_SWESMBI);
    if (dovra_read_reg(hw, swsm_reg) & DOVRA_SWSM_SWESMBI) return DOVRA_SUCCESS;
    NalDelayMicroseconds(50);
  }
  NAL_DEBUGOUT("%s: SWESMBI Software EEPROM semaphore not granted.\n\n");
  dovra_release_eeprom_semaphore(hw);
  return DOVRA_ERR_EEPROM;
}

void dovra_release_eeprom_semaphore(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.semaphore_bypass) return;
  const u32 swsm_reg = dovra_mval(hw, DOVRA_MV_SWSM);
  const u32 swsm = dovra_read_reg(hw, swsm_reg) & ~(DOVRA_SWSM_SWESMBI | DOVRA_SWSM_SMBI);
  dovra_write_reg(hw, swsm_reg, swsm);
  dovra_write_flush(hw);
}

s32 dovra_ready_eeprom(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  for (u32 waited = 0; waited < kSpiMaxRetryUs; waited += 5) {
    dovra_shift_out_eeprom_bits(hw, kSpiReadStatus, kOpcodeBits);
    const u16 status = dovra_shift_in_eeprom_bits(hw, 8);
    if (!(status & kSpiStatusBusy)) return DOVRA_SUCCESS;
    NalDelayMicroseconds(5);
    dovra_standby_eeprom(hw);
  }
  NAL_DEBUGOUT("%s: SPI EEPROM Status error\n");
  return DOVRA_ERR_EEPROM;
}

void dovra_standby_eeprom(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  u32 eec = dovra_read_reg(hw, Eec(hw));
  eec |= DOVRA_EEC_CS;
  dovra_write_reg(hw, Eec(hw), eec);
  dovra_write_flush(hw);
  NalDelayMicroseconds(1);
  eec &= ~DOVRA_EEC_CS;
  dovra_write_reg(hw, Eec(hw), eec);
  dovra_write_flush(hw);
  NalDelayMicroseconds(1);
}

void dovra_raise_eeprom_clk(struct dovra_hw* hw, u32* eec) {
  *eec |= DOVRA_EEC_SK;
  dovra_write_reg(hw, Eec(hw), *eec);
  dovra_write_flush(hw);
  NalDelayMicroseconds(1);
}

void dovra_lower_eeprom_clk(struct dovra_hw* hw, u32* eec) {
  *eec &= ~DOVRA_EEC_SK;
  dovra_write_reg(hw, Eec(hw), *eec);
  dovra_write_flush(hw);
  NalDelayMicroseconds(1);
}

void dovra_shift_out_eeprom_bits(struct dovra_hw* hw, u16 data, u16 count) {
  u32 eec = dovra_read_reg(hw, Eec(hw));
  for (u32 bit = count; bit-- > 0;) {
    if (data & (1u << bit)) {
      eec |= DOVRA_EEC_DI;
    } else {
      eec &= ~DOVRA_EEC_DI;
    }
    dovra_write_reg(hw, Eec(hw), eec);
    dovra_write_flush(hw);
    NalDelayMicroseconds(1);
    dovra_raise_eeprom_clk(hw, &eec);
    dovra_lower_eeprom_clk(hw, &eec);
  }
  eec &= ~DOVRA_EEC_DI;
  dovra_write_reg(hw, Eec(hw), eec);
  dovra_write_flush(hw);
}

u16 dovra_shift_in_eeprom_bits(struct dovra_hw* hw, u16 count) {
  u32 eec = dovra_read_reg(hw, Eec(hw));
  eec &= ~(DOVRA_EEC_DO | DOVRA_EEC_DI);
  u16 data = 0;
  for (u32 i = 0; i < count; i++) {
    data = static_cast<u16>(data << 1);
    dovra_raise_eeprom_clk(hw, &eec);
    eec = dovra_read_reg(hw, Eec(hw));
    eec &= ~DOVRA_EEC_DI;
    if (eec & DOVRA_EEC_DO) data |= 1;
    dovra_lower_eeprom_clk(hw, &eec);
  }
  return data;
}

namespace {

// Takes the part and waits until it is ready; on success it is held.
s32 AcquireReady(struct dovra_hw* hw) {
  s32 status = dovra_acquire_eeprom(hw);
  if (status != DOVRA_SUCCESS) return status;
  status = dovra_ready_eeprom(hw);
  if (status != DOVRA_SUCCESS) {
    dovra_release_eeprom(hw);
    return status;
  }
  return DOVRA_SUCCESS;
}

}  // namespace

s32 dovra_read_eeprom_buffer_bit_bang(struct dovra_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  const s32 status = AcquireReady(hw);
  if (status != DOVRA_SUCCESS) return status;
  for (u32 i = 0; i < words; i++) {
    const u32 word = offset + i;
    dovra_standby_eeprom(hw);
    dovra_shift_out_eeprom_bits(hw, Command(hw, kSpiRead, word), kOpcodeBits);
    dovra_shift_out_eeprom_bits(hw, static_cast<u16>(word * 2), hw->eeprom.address_bits);
    // The part sends a word's low byte first.
    data[i] = Swapped(dovra_shift_in_eeprom_bits(hw, 16));
  }
  dovra_release_eeprom(hw);
  return DOVRA_SUCCESS;
}

s32 dovra_write_eeprom_buffer_bit_bang(struct dovra_hw* hw, u16 offset, u16 words, u16* data) {
  NAL_DEBUGFUNC();
  const s32 status = AcquireReady(hw);
  if (status != DOVRA_SUCCESS) return status;
  const u32 page = hw->eeprom.word_page_size;
  for (u32 i = 0; i < words;) {
    dovra_standby_eeprom(hw);
    dovra_shift_out_eeprom_bits(hw, kSpiWriteEnable, kOpcodeBits);
    dovra_standby_eeprom(hw);
    const u32 first = offset + i;
    dovra_shift_out_eeprom_bits(hw, Command(hw, kSpiWrite, first), kOpcodeBits);
    dovra_shift_out_eeprom_bits(hw, static_cast<u16>(first * 2), hw->eeprom.address_bits);
    // One burst: up to the end of the words or of the page.
    while (i < words) {
      dovra_shift_out_eeprom_bits(hw, Swapped(data[i]), 16);
      i++;
      if (page == 0 || ((offset + i - 1) % page) == page - 1) break;
    }
    dovra_standby_eeprom(hw);
    NalDelayMilliseconds(10);
  }
  dovra_release_eeprom(hw);
  return DOVRA_SUCCESS;
}

s32 dovra_detect_eeprom_page_size_generic(struct dovra_hw* hw, u16 offset) {
  NAL_DEBUGFUNC();
  std::array<u16, DOVRA_EEPROM_PAGE_SIZE_MAX> pattern{};
  for (u32 i = 0; i < pattern.size(); i++) pattern[i] = static_cast<u16>(i);
  // One burst of 128 words: a part with a page of P words wraps inside its
  // page, so the first word ends up holding 128 - P.
  hw->eeprom.word_page_size = DOVRA_EEPROM_PAGE_SIZE_MAX;
  s32 status =
      dovra_write_eeprom_buffer_bit_bang(hw, offset, DOVRA_EEPROM_PAGE_SIZE_MAX, pattern.data());
  hw->eeprom.word_page_size = 0;
  if (status != DOVRA_SUCCESS) return status;
  u16 first = 0;
  status = dovra_read_eeprom_buffer_bit_bang(hw, offset, 1, &first);
  if (status != DOVRA_SUCCESS) return status;
  hw->eeprom.word_page_size = static_cast<u16>(DOVRA_EEPROM_PAGE_SIZE_MAX - first);
  NAL_DEBUGOUT("%s: Detected EEPROM page size = %d words.", hw->eeprom.word_page_size);
  return DOVRA_SUCCESS;
}
