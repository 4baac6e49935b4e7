// The Dovra hardware code's access to the MAC registers: straight to the
// register routine the adapter module installed for the access method in
// use, without the public operation's handle check (the record's adapter
// outlives it).
#include "dovra_hw.h"
#include "nalcodes.h"
#include "naldebug.h"

u32 dovra_read_reg(struct dovra_hw* hw, u32 reg) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(hw->back);
  if (adapter == nullptr) return 0;
  const auto read = adapter->NalInterface.ReadMacRegister32;
  u32 value = 0;
  if (read == nullptr || read(hw->back, reg, &value) != NAL_SUCCESS) return 0;
  NAL_DEBUG_MAC_READ32(reg, value);
  return value;
}

void dovra_write_reg(struct dovra_hw* hw, u32 reg, u32 value) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(hw->back);
  if (adapter == nullptr) return;
  const auto write = adapter->NalInterface.WriteMacRegister32;
  if (write != nullptr && write(hw->back, reg, value) == NAL_SUCCESS) {
    NAL_DEBUG_MAC_WRITE32(reg, value);
  }
}
