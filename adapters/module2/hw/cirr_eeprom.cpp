// The Cirra EEPROM: 64 words on a Microwire part driven bit by bit through
// register 0x18 (clock, chip select, data in, data out; the other bits of
// the register pass through), the word read and write, the image the
// hardware record keeps with its checksum and signature rule, and the
// image's accessors.
#include "cirr_hw.h"

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kBitDelayUs = 50;
// 200 polls of 50 microseconds bound the wait for a write at about 10 ms.
constexpr u32 kCompletionPolls = 200;
constexpr u32 kAddressBits = 6;

u32 Eec(struct cirr_hw* hw) {
  return cirr_read_reg(hw, CIRR_EEC);
}

void SetEec(struct cirr_hw* hw, u32 value) {
  cirr_write_reg(hw, CIRR_EEC, value);
}

// Works on the caller's copy of the register, so the chip select and data pins keep their levels
// while the clock moves.
void RaiseClock(struct cirr_hw* hw, u32* eec) {
  *eec |= CIRR_EEC_SK;
  SetEec(hw, *eec);
  NalDelayMicroseconds(kBitDelayUs);
}

void LowerClock(struct cirr_hw* hw, u32* eec) {
  *eec &= ~CIRR_EEC_SK;
  SetEec(hw, *eec);
  NalDelayMicroseconds(kBitDelayUs);
}

// Puts clock and data low in a write of their own first, so that chip select rises while the clock
// is low and the part sees no stray clock edge.
void Select(struct cirr_hw* hw) {
  u32 eec = Eec(hw) & ~(CIRR_EEC_SK | CIRR_EEC_DI);
  SetEec(hw, eec);
  eec |= CIRR_EEC_CS;
  SetEec(hw, eec);
}

// Sends the low count bits of value, highest first: value 0x6 with count 3 goes out as 1, 1, 0.
// Each bit is on the data pin before the rising clock edge on which a Microwire part samples it.
// The data pin is left low.
void ShiftOut(struct cirr_hw* hw, u32 value, u32 count) {
  u32 eec = Eec(hw) & ~CIRR_EEC_DO;
  for (u32 bit = count; bit-- > 0;) {
    if (value & (1u << bit)) {
      eec |= CIRR_EEC_DI;
    } else {
      eec &= ~CIRR_EEC_DI;
    }
    SetEec(hw, eec);
    NalDelayMicroseconds(kBitDelayUs);
    RaiseClock(hw, &eec);
    LowerClock(hw, &eec);
  }
  eec &= ~CIRR_EEC_DI;
  SetEec(hw, eec);
}

// Reads 16 bits, highest first, sampling data out while the clock is high. The first bit read ends
// up in bit 15.
u16 ShiftIn(struct cirr_hw* hw) {
  u32 eec = Eec(hw) & ~(CIRR_EEC_DO | CIRR_EEC_DI);
  u16 data = 0;
  for (u32 i = 0; i < 16; ++i) {
    data = static_cast<u16>(data << 1);
    RaiseClock(hw, &eec);
    if (Eec(hw) & CIRR_EEC_DO) data |= 1;
    LowerClock(hw, &eec);
  }
  return data;
}

// Drops chip select to end the current command, then raises it again. The part is left selected
// with the clock low, so the next command can follow without Select.
void Standby(struct cirr_hw* hw) {
  u32 eec = Eec(hw) & ~(CIRR_EEC_CS | CIRR_EEC_SK);
  SetEec(hw, eec);
  NalDelayMicroseconds(kBitDelayUs);
  eec |= CIRR_EEC_SK;
  SetEec(hw, eec);
  NalDelayMicroseconds(kBitDelayUs);
  eec |= CIRR_EEC_CS;
  SetEec(hw, eec);
  NalDelayMicroseconds(kBitDelayUs);
  eec &= ~CIRR_EEC_SK;
  SetEec(hw, eec);
  NalDelayMicroseconds(kBitDelayUs);
}

// The standby's chip select toggle makes a Microwire part show its state on data out: low while it
// programs, high when done. The polls need no clock. False means the part was still busy after the
// last poll.
bool WaitForCompletion(struct cirr_hw* hw) {
  Standby(hw);
  for (u32 i = 0; i < kCompletionPolls; ++i) {
    if (Eec(hw) & CIRR_EEC_DO) return true;
    NalDelayMicroseconds(kBitDelayUs);
  }
  return false;
}

// Unlike Standby, this leaves the part deselected, with one more clock pulse after chip select has
// dropped.
void EndOfWrite(struct cirr_hw* hw) {
  u32 eec = Eec(hw) & ~(CIRR_EEC_CS | CIRR_EEC_DI);
  SetEec(hw, eec);
  RaiseClock(hw, &eec);
  LowerClock(hw, &eec);
}

// An invalid image or an offset past the last word gives 0, which a caller cannot tell from a
// stored 0.
u16 ImageWord(struct cirr_hw* hw, u32 offset) {
  return cirr_eeprom_valid(hw) && offset < CIRR_EEPROM_WORDS ? hw->eeprom[offset] : 0;
}

}  // namespace

// The command is a start bit, the read opcode 10 and six address bits. Higher offset bits are not
// sent, so offset 64 would read word 0.
u16 cirr_read_eeprom(struct cirr_hw* hw, u16 offset) {
  Select(hw);
  ShiftOut(hw, 0x6, 3);
  ShiftOut(hw, offset, kAddressBits);
  const u16 data = ShiftIn(hw);
  Standby(hw);
  return data;
}

// Microwire parts ignore writes until enabled, so the order is enable (0x13 and four filler bits,
// nine in all like a read command), write, wait, disable. The disable is sent after a time-out
// too. FALSE reports that time-out; the written word is not read back.
BOOLEAN cirr_write_eeprom(struct cirr_hw* hw, u16 offset, u16 value) {
  Select(hw);
  ShiftOut(hw, 0x13, 5);
  ShiftOut(hw, 0, 4);
  Standby(hw);
  ShiftOut(hw, 0x5, 3);
  ShiftOut(hw, offset, kAddressBits);
  ShiftOut(hw, value, 16);
  const bool done = WaitForCompletion(hw);
  Standby(hw);
  ShiftOut(hw, 0x10, 5);
  ShiftOut(hw, 0, 4);
  EndOfWrite(hw);
  // The kept image no longer matches the part, so it is marked invalid. The accessors return 0
  // until cirr_get_eeprom_data reads the part again.
  hw->eeprom[CIRR_EEPROM_SIGNATURE_WORD] = 0;
  return done ? TRUE : FALSE;
}

// Refills the kept image from the part. The 16-bit sum over the words wraps and must equal
// CIRR_EEPROM_SUM.
BOOLEAN cirr_get_eeprom_data(struct cirr_hw* hw) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", __func__);
  cirr_debug(__func__, "cirr_ee: Reading eeprom data\n");
  u16 sum = 0;
  for (u16 i = 0; i < CIRR_EEPROM_WORDS; ++i) {
    hw->eeprom[i] = cirr_read_eeprom(hw, i);
    sum = static_cast<u16>(sum + hw->eeprom[i]);
  }
  if (sum != CIRR_EEPROM_SUM) {
    cirr_debug(__func__, "cirr_ee: Checksum invalid.\n");
    // The words just read stay in the record, so the signature is cleared to keep the accessors
    // from handing them out.
    hw->eeprom[CIRR_EEPROM_SIGNATURE_WORD] = 0;
    return FALSE;
  }
  if (!cirr_eeprom_valid(hw)) {
    cirr_debug(__func__, "cirr_ee: Signature invalid.\n");
    return FALSE;
  }
  return TRUE;
}

// Sums the part itself and leaves the kept image alone, so it also works while that image is
// invalid.
BOOLEAN cirr_validate_eeprom_checksum(struct cirr_hw* hw) {
  u16 sum = 0;
  for (u16 i = 0; i < CIRR_EEPROM_WORDS; ++i) sum = static_cast<u16>(sum + cirr_read_eeprom(hw, i));
  return sum == CIRR_EEPROM_SUM ? TRUE : FALSE;
}

BOOLEAN cirr_update_eeprom_checksum(struct cirr_hw* hw) {
  u16 sum = 0;
  for (u16 i = 0; i < CIRR_EEPROM_CHECKSUM_WORD; ++i) {
    sum = static_cast<u16>(sum + cirr_read_eeprom(hw, i));
  }
  // The subtraction wraps to 16 bits, so the words before the checksum word plus this value give
  // CIRR_EEPROM_SUM. The write also invalidates the kept image.
  return cirr_write_eeprom(hw, CIRR_EEPROM_CHECKSUM_WORD,
                           static_cast<u16>(CIRR_EEPROM_SUM - sum));
}

BOOLEAN cirr_eeprom_valid(struct cirr_hw* hw) {
  return (hw->eeprom[CIRR_EEPROM_SIGNATURE_WORD] & CIRR_EEPROM_SIGNATURE_MASK) ==
                 CIRR_EEPROM_SIGNATURE
             ? TRUE
             : FALSE;
}

// Leaves mac untouched when the image is invalid, so the caller must set it beforehand or check
// the image.
void cirr_get_ee_mac_addr(struct cirr_hw* hw, u8 mac[6]) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", __func__);
  if (!cirr_eeprom_valid(hw)) return;
  for (u32 i = 0; i < 6; ++i) {
    const u16 word = hw->eeprom[i / 2];
    // The low byte of each word comes first: a word 0 of 0x7E02 gives mac[0] = 0x02 and mac[1] =
    // 0x7E.
    mac[i] = static_cast<u8>(i % 2 == 0 ? word : word >> 8);
    cirr_debug(__func__, "mac(%d) = %.2X\n", i, mac[i]);
  }
}

u16 cirr_get_eeprom_word(struct cirr_hw* hw, u32 offset) {
  return ImageWord(hw, offset);
}
u16 cirr_get_ee_device_id(struct cirr_hw* hw) {
  return ImageWord(hw, CIRR_EEPROM_DEVICE_ID_WORD);
}
u16 cirr_get_ee_compat(struct cirr_hw* hw) {
  return ImageWord(hw, 3);
}
u16 cirr_get_ee_init_ctrl_1(struct cirr_hw* hw) {
  return ImageWord(hw, 10);
}
u16 cirr_get_ee_init_ctrl_2(struct cirr_hw* hw) {
  return ImageWord(hw, 11);
}
u16 cirr_get_ee_subsystem_id(struct cirr_hw* hw) {
  return ImageWord(hw, 12);
}
u16 cirr_get_ee_subvendor_id(struct cirr_hw* hw) {
  return ImageWord(hw, 14);
}
u16 cirr_get_ee_init_ctrl_3(struct cirr_hw* hw) {
  return ImageWord(hw, 15);
}
u16 cirr_get_ee_word_32(struct cirr_hw* hw) {
  return ImageWord(hw, 32);
}
u32 cirr_get_ee_pba(struct cirr_hw* hw) {
  // Word 8 is the low half: words 0x1234 and 0xABCD give 0xABCD1234.
  return u32{ImageWord(hw, 8)} | u32{ImageWord(hw, 9)} << 16;
}
u8 cirr_get_ee_word_34_low(struct cirr_hw* hw) {
  return static_cast<u8>(ImageWord(hw, 34));
}
u8 cirr_get_ee_word_34_high(struct cirr_hw* hw) {
  return static_cast<u8>(ImageWord(hw, 34) >> 8);
}
