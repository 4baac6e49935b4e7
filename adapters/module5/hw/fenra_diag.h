// Fenra self-tests: the register pattern test over a fixed table of PF
// registers, the shadow RAM test, the diagnostic loopback set-up.
#pragma once

#include "fenra_hw.h"

struct fenra_diag_reg_test_info {
  u32 offset;    // of the first element
  u32 mask;      // bits the test writes and checks
  u32 elements;  // table count; some rows take theirs from the capabilities
  u32 stride;    // bytes between elements
};

// The table the register test walks, ended by a row with offset 0. It never
// changes: the counts that follow the function's capabilities are taken per
// run (fenra_diag_reg_test_elements).
extern const struct fenra_diag_reg_test_info fenra_reg_list[];

// Elements row `row` of fenra_reg_list has on this function.
u32 fenra_diag_reg_test_elements(const struct fenra_hw* hw, u32 row);

fenra_status fenra_diag_reg_pattern_test(struct fenra_hw* hw, u32 reg, u32 mask);
fenra_status fenra_diag_reg_test(struct fenra_hw* hw);
fenra_status fenra_diag_eeprom_test(struct fenra_hw* hw);
fenra_status fenra_diag_set_loopback(struct fenra_hw* hw, u32 mode);
fenra_status fenra_diag_null_test(struct fenra_hw* hw);
