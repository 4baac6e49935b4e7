// The Dovra hardware code's access to the MAC registers: straight to the
// register routine the adapter module installed for the access method in
// use, without the public operation's handle check (the record's adapter
// outlives it).
#include "dovra_hw.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalregbits.h"

u32 dovra_read_reg(struct dovra_hw* hw, u32 reg) {
  return nalreg::slot::TracedRead(hw->back, reg);
}

void dovra_write_reg(struct dovra_hw* hw, u32 reg, u32 value) {
  nalreg::slot::TracedWrite(hw->back, reg, value);
}
