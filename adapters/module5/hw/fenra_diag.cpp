// Fenra self-tests.
#include "fenra_diag.h"

#include "fenra_nvm.h"
#include "fenra_phy.h"

namespace {

constexpr u32 kDebugMask = 0x40;

// How a row's element count follows the function's capabilities.
enum class Count { kTable, kTxQueuePairs, kMsixLessOne };

constexpr Count kRowCount[] = {Count::kTxQueuePairs, Count::kTable,       Count::kMsixLessOne,
                               Count::kMsixLessOne,  Count::kMsixLessOne, Count::kTable,
                               Count::kTable,        Count::kTable,       Count::kMsixLessOne,
                               Count::kMsixLessOne,  Count::kTable};

constexpr u32 kPatterns[] = {0x5A5A5A5A, 0xA5A5A5A5, 0x00000000, 0xFFFFFFFF};

}  // namespace

const struct fenra_diag_reg_test_info fenra_reg_list[] = {
    {0x104000, 0xFFBF, 1, 4},      // transmit queue control, one per queue pair
    {0x38000, 0xFFF, 3, 0x80},     //
    {0x30000, 0xFFF, 1, 4},        // interrupt dynamic control, one per vector
    {0x30800, 0xFFF, 1, 4},        //
    {0x31000, 0xFFF, 1, 4},        //
    {0x38400, 0xC, 1, 0},          //
    {0x38500, 0x1FFF, 1, 0},       //
    {0x35000, 0x7FF, 1, 4},        //
    {0x3C000, 0xFF, 1, 4},         // interrupt linked lists, one per vector
    {0x3A000, 0xFF, 1, 4},         //
    {0x38800, 0xF7F20000, 1, 0},   //
    {0, 0, 0, 0},
};

u32 fenra_diag_reg_test_elements(const struct fenra_hw* hw, u32 row) {
  const u32 table = fenra_reg_list[row].elements;
  switch (kRowCount[row]) {
    case Count::kTxQueuePairs:
      return hw->func_caps.num_tx_qp != 0 ? hw->func_caps.num_tx_qp : table;
    case Count::kMsixLessOne:
      return hw->func_caps.num_msix_vectors != 0 ? hw->func_caps.num_msix_vectors - 1 : table;
    case Count::kTable:
      break;
  }
  return table;
}

fenra_status fenra_diag_reg_pattern_test(struct fenra_hw* hw, u32 reg, u32 mask) {
  const u32 saved = fenra_rd32(hw, reg);
  for (const u32 pattern : kPatterns) {
    fenra_wr32(hw, reg, pattern & mask);
    const u32 read = fenra_rd32(hw, reg);
    if ((read & mask) != (pattern & mask)) {
      fenra_debug(hw, kDebugMask,
                  "%s: reg pattern test failed - reg 0x%08x pat 0x%08x val 0x%08x\n", __func__, reg,
                  pattern, read);
      // A failing register gets its value back as a passing one does.
      fenra_wr32(hw, reg, saved);
      return FENRA_ERR_DIAG_TEST_FAILED;
    }
  }
  fenra_wr32(hw, reg, saved);
  const u32 read = fenra_rd32(hw, reg);
  if (read != saved) {
    fenra_debug(hw, kDebugMask, "%s: reg restore test failed - reg 0x%08x orig_val 0x%08x val 0x%08x\n",
                __func__, reg, saved, read);
    return FENRA_ERR_DIAG_TEST_FAILED;
  }
  return FENRA_SUCCESS;
}

fenra_status fenra_diag_reg_test(struct fenra_hw* hw) {
  fenra_status ret = FENRA_SUCCESS;
  for (u32 row = 0; fenra_reg_list[row].offset != 0 && ret == FENRA_SUCCESS; row++) {
    const u32 elements = fenra_diag_reg_test_elements(hw, row);
    for (u32 i = 0; i < elements && ret == FENRA_SUCCESS; i++) {
      const u32 reg = fenra_reg_list[row].offset + i * fenra_reg_list[row].stride;
      ret = fenra_diag_reg_pattern_test(hw, reg, fenra_reg_list[row].mask);
    }
  }
  return ret;
}

fenra_status fenra_diag_eeprom_test(struct fenra_hw* hw) {
  u16 reg_val = 0;
  const fenra_status ret = fenra_read_nvm_word(hw, 0, &reg_val);
  if (ret != FENRA_SUCCESS || (reg_val & 0xC0) != 0x40) return FENRA_ERR_DIAG_TEST_FAILED;
  return fenra_validate_nvm_checksum(hw, nullptr);
}

fenra_status fenra_diag_set_loopback(struct fenra_hw* hw, u32 mode) {
  u8 lb_mode = 0;
  u8 lb_level = 0;
  switch (mode) {
    case 1:
      lb_mode = 3;
      break;
    case 2:
      lb_mode = 3;
      lb_level = 1;
      break;
    case 4:
      lb_mode = 1;
      break;
    default:
      break;
  }
  if (fenra_aq_set_lb_modes(hw, lb_mode, lb_level, 2, nullptr) != FENRA_SUCCESS) {
    return FENRA_ERR_DIAG_TEST_FAILED;
  }
  return FENRA_SUCCESS;
}

fenra_status fenra_diag_null_test(struct fenra_hw* hw) {
  (void)hw;
  return FENRA_SUCCESS;
}
