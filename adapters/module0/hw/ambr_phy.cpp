// The Ambri PHY management paths: MDIC (clause 22), I2CCMD (PHY registers
// and SFP bytes), the tresk interconnect and the platform mPHY; the
// generic PHY operation table; and PHY identification.
#include "ambr_phy.h"

#include "nalos.h"

namespace {

constexpr u32 kMdicPolls = 1920;  // 50 us apart: at most 96 ms
constexpr u32 kMdicPollDelayUs = 50;
constexpr u32 kMdicSlowPhyDelayMs = 10;
constexpr u32 kMdicSlowPhyMaxRevision = 2;
constexpr u32 kMdicAmbriSDelayUs = 100;
constexpr u32 kI2cPolls = 200;  // 50 us apart: at most 10 ms
constexpr u32 kI2cPollDelayUs = 50;
constexpr u32 kI2cMaxPhyAddress = 7;
constexpr u32 kTreskSettleUs = 2;
constexpr u32 kMphyBusyReads = 2;
constexpr u32 kMphyBusyDelayUs = 20;
constexpr u32 kPhyIdTries = 2;
constexpr u32 kPhyIdDelayUs = 20;
constexpr u32 kPhyIdAllOnes = 0xFFFFFFF0;
constexpr u32 kPhyAddresses = 8;
constexpr u32 kPhyAddressTries = 10;
constexpr u32 kPhyAddressTryDelayMs = 1;

// One MDIC cycle: the command is written, then the ready bit is polled.
// Returns the last value read; *ready tells whether the cycle ended.
u32 RunMdicCycle(struct ambr_hw* hw, u32 command, bool* ready) {
  ambr_write_reg(hw, AMBR_MDIC, command);
  if (hw->phy.type == ambr_phy_AmbriPhyA && hw->revision_id <= kMdicSlowPhyMaxRevision)
    NalDelayMilliseconds(kMdicSlowPhyDelayMs);
  u32 mdic = 0;
  *ready = false;
  for (u32 i = 0; i < kMdicPolls; i++) {
    NalDelayMicroseconds(kMdicPollDelayUs);
    mdic = ambr_read_reg(hw, AMBR_MDIC);
    if (mdic & AMBR_MDIC_READY) {
      *ready = true;
      break;
    }
  }
  return mdic;
}

// Polls I2CCMD for its ready bit; *ready tells whether it came.
u32 PollI2cCmd(struct ambr_hw* hw, bool* ready) {
  u32 i2ccmd = 0;
  *ready = false;
  for (u32 i = 0; i < kI2cPolls; i++) {
    NalDelayMicroseconds(kI2cPollDelayUs);
    i2ccmd = ambr_read_reg(hw, AMBR_I2CCMD);
    if (i2ccmd & AMBR_I2CCMD_READY) {
      *ready = true;
      break;
    }
  }
  return i2ccmd;
}

u16 SwapBytes(u16 value) {
  return static_cast<u16>(((value >> 8) & 0xFF) | ((value & 0xFF) << 8));
}

}  // namespace

// ---- Operation table and null operations ----

void ambr_init_phy_ops_generic(struct ambr_hw* hw) {
  struct ambr_phy_ops* ops = &hw->phy.ops;
  NAL_DEBUGFUNC();
  ops->init_params = ambr_null_ops_generic;
  ops->acquire = ambr_null_ops_generic;
  ops->cfg_on_link_up = ambr_null_ops_generic;
  ops->check_polarity = ambr_null_ops_generic;
  ops->check_reset_block = ambr_null_ops_generic;
  ops->commit = ambr_null_ops_generic;
  ops->force_speed_duplex = ambr_null_ops_generic;
  ops->get_cfg_done = ambr_null_ops_generic;
  ops->get_cable_length = ambr_null_ops_generic;
  ops->get_info = ambr_null_ops_generic;
  ops->set_page = ambr_null_set_page;
  ops->read_reg = ambr_null_read_reg;
  ops->read_reg_locked = ambr_null_read_reg;
  ops->read_reg_page = ambr_null_read_reg;
  ops->release = ambr_null_phy_generic;
  ops->reset = ambr_null_ops_generic;
  ops->set_d0_lplu_state = ambr_null_lplu_state;
  ops->set_d3_lplu_state = ambr_null_lplu_state;
  ops->write_reg = ambr_null_write_reg;
  ops->write_reg_locked = ambr_null_write_reg;
  ops->write_reg_page = ambr_null_write_reg;
  ops->power_up = ambr_null_phy_generic;
  ops->power_down = ambr_null_phy_generic;
  ops->read_i2c_byte = ambr_read_i2c_byte_null;
  ops->write_i2c_byte = ambr_write_i2c_byte_null;
}

s32 ambr_null_read_reg(struct ambr_hw* /*hw*/, u32 /*offset*/, u16* /*data*/) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

s32 ambr_null_write_reg(struct ambr_hw* /*hw*/, u32 /*offset*/, u16 /*data*/) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

s32 ambr_null_set_page(struct ambr_hw* /*hw*/, u16 /*page*/) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

s32 ambr_null_lplu_state(struct ambr_hw* /*hw*/, bool /*active*/) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

void ambr_null_phy_generic(struct ambr_hw* /*hw*/) {
  NAL_DEBUGFUNC();
}

s32 ambr_read_i2c_byte_null(struct ambr_hw* /*hw*/, u8 /*byte_offset*/, u8 /*dev_addr*/,
                            u8* /*data*/) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

s32 ambr_write_i2c_byte_null(struct ambr_hw* /*hw*/, u8 /*byte_offset*/, u8 /*dev_addr*/,
                             u8 /*data*/) {
  NAL_DEBUGFUNC();
  return AMBR_SUCCESS;
}

// ---- MDIC ----

namespace {

// One clause-22 access through MDIC; messages carry the caller's name.
// A register number above 31 does not fit the 5-bit field: its upper bits
// would land in the PHY address and opcode fields and run a cycle on
// another PHY. It is refused before the cycle, with the status the
// register check after the cycle would give.
s32 AccessMdic(struct ambr_hw* hw, u32 offset, u16* data, bool read, const char* name) {
  if (offset > AMBR_MAX_PHY_REG_ADDRESS) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: PHY register %u is out of range\n", name, offset);
    return AMBR_ERR_PHY;
  }
  const u32 command = (offset << AMBR_MDIC_REG_SHIFT) | (hw->phy.addr << AMBR_MDIC_PHY_SHIFT) |
                      (read ? AMBR_MDIC_OP_READ : AMBR_MDIC_OP_WRITE | *data);
  bool ready = false;
  const u32 mdic = RunMdicCycle(hw, command, &ready);
  if (!ready) {
    NalDebugPrint(NAL_DEBUG_MESSAGE,
                  read ? "%s: MDI Read did not complete\n" : "%s: MDI Write did not complete\n",
                  name);
    return AMBR_ERR_PHY;
  }
  if (mdic & AMBR_MDIC_ERROR) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: MDI Error\n", name);
    return AMBR_ERR_PHY;
  }
  const u32 returned = (mdic & AMBR_MDIC_REG_MASK) >> AMBR_MDIC_REG_SHIFT;
  if (returned != offset) {
    NalDebugPrint(NAL_DEBUG_MESSAGE,
                  read ? "%s: MDI Read offset error - requested %d, returned %d\n"
                       : "%s: MDI Write offset error - requested %d, returned %d\n",
                  name, offset, returned);
    return AMBR_ERR_PHY;
  }
  if (read) *data = static_cast<u16>(mdic & AMBR_MDIC_DATA_MASK);
  if (hw->mac.type == ambr_AmbriS) NalDelayMicroseconds(kMdicAmbriSDelayUs);
  return AMBR_SUCCESS;
}

// The end of an I2CCMD cycle: not ready or the error bit are PHY errors.
s32 FinishI2cCmd(struct ambr_hw* hw, bool read, const char* name, u32* i2ccmd) {
  bool ready = false;
  *i2ccmd = PollI2cCmd(hw, &ready);
  if (!ready) {
    NalDebugPrint(
        NAL_DEBUG_MESSAGE,
        read ? "%s: I2CCMD Read did not complete\n" : "%s: I2CCMD Write did not complete\n", name);
    return AMBR_ERR_PHY;
  }
  if (*i2ccmd & AMBR_I2CCMD_ERROR) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: I2CCMD Error bit set\n", name);
    return AMBR_ERR_PHY;
  }
  return AMBR_SUCCESS;
}

}  // namespace

s32 ambr_read_phy_reg_mdic(struct ambr_hw* hw, u32 offset, u16* data) {
  NAL_DEBUGFUNC();
  return AccessMdic(hw, offset, data, true, __func__);
}

s32 ambr_write_phy_reg_mdic(struct ambr_hw* hw, u32 offset, u16 data) {
  NAL_DEBUGFUNC();
  return AccessMdic(hw, offset, &data, false, __func__);
}

// ---- I2CCMD ----

s32 ambr_read_phy_reg_i2c(struct ambr_hw* hw, u32 offset, u16* data) {
  NAL_DEBUGFUNC();
  ambr_write_reg(hw, AMBR_I2CCMD,
                 (offset << AMBR_I2CCMD_REG_SHIFT) | (hw->phy.addr << AMBR_I2CCMD_PHY_SHIFT) |
                     AMBR_I2CCMD_OPCODE_READ);
  u32 i2ccmd = 0;
  const s32 status = FinishI2cCmd(hw, true, __func__, &i2ccmd);
  if (status == AMBR_SUCCESS) *data = SwapBytes(static_cast<u16>(i2ccmd));
  return status;
}

s32 ambr_write_phy_reg_i2c(struct ambr_hw* hw, u32 offset, u16 data) {
  NAL_DEBUGFUNC();
  if (hw->phy.addr == 0 || hw->phy.addr > kI2cMaxPhyAddress) {
    NAL_DEBUGOUT("%s: PHY I2C Address %d is out of range.\n", hw->phy.addr);
    return AMBR_ERR_CONFIG;
  }
  ambr_write_reg(hw, AMBR_I2CCMD,
                 (offset << AMBR_I2CCMD_REG_SHIFT) | (hw->phy.addr << AMBR_I2CCMD_PHY_SHIFT) |
                     SwapBytes(data));
  u32 i2ccmd = 0;
  return FinishI2cCmd(hw, false, __func__, &i2ccmd);
}

s32 ambr_read_sfp_data_byte(struct ambr_hw* hw, u16 offset, u8* data) {
  NAL_DEBUGFUNC();
  if (offset >= AMBR_I2CCMD_SFP_DATA_ADDR_MAX) {
    NAL_DEBUGOUT("%s: I2CCMD command address exceeds upper limit\n");
    return AMBR_ERR_PHY;
  }
  // Offsets 256-511 carry their bit 8 into the device-address field: the
  // module's second I2C device.
  ambr_write_reg(hw, AMBR_I2CCMD,
                 (static_cast<u32>(offset) << AMBR_I2CCMD_REG_SHIFT) | AMBR_I2CCMD_OPCODE_READ);
  u32 i2ccmd = 0;
  const s32 status = FinishI2cCmd(hw, true, __func__, &i2ccmd);
  if (status == AMBR_SUCCESS) *data = static_cast<u8>(i2ccmd & 0xFF);
  return status;
}

// A read-modify-write of the 16-bit data field: the byte beside the one
// written is written back as read. Only the value that ends the polling is
// checked for the error bit: an error in the read phase does not stop the
// write, whose own byte is the caller's.
s32 ambr_write_sfp_data_byte(struct ambr_hw* hw, u16 offset, u8 data) {
  NAL_DEBUGFUNC();
  if (offset >= AMBR_I2CCMD_SFP_DATA_ADDR_MAX) {
    NAL_DEBUGOUT("%s: I2CCMD command address exceeds upper limit\n");
    return AMBR_ERR_PHY;
  }
  const u32 command = static_cast<u32>(offset) << AMBR_I2CCMD_REG_SHIFT;
  ambr_write_reg(hw, AMBR_I2CCMD, command | AMBR_I2CCMD_OPCODE_READ);
  u32 i2ccmd = 0;
  bool done = false;
  for (u32 i = 0; i < kI2cPolls; i++) {
    NalDelayMicroseconds(kI2cPollDelayUs);
    i2ccmd = ambr_read_reg(hw, AMBR_I2CCMD);
    if (!(i2ccmd & AMBR_I2CCMD_READY)) continue;
    if (!(i2ccmd & AMBR_I2CCMD_OPCODE_READ)) {
      done = true;  // the write phase is over
      break;
    }
    // The read phase is over: write the byte, keeping the other as read.
    ambr_write_reg(hw, AMBR_I2CCMD, command | (i2ccmd & 0xFF00) | data);
  }
  if (!done) {
    NAL_DEBUGOUT("%s: I2CCMD Write did not complete\n");
    return AMBR_ERR_PHY;
  }
  if (i2ccmd & AMBR_I2CCMD_ERROR) {
    NAL_DEBUGOUT("%s: I2CCMD Error bit set\n");
    return AMBR_ERR_PHY;
  }
  return AMBR_SUCCESS;
}

// ---- tresk ----

namespace {

// One tresk cycle: the control word (the register's offset and Low) is
// written and given time to settle; a read then takes the register's value
// from it. Unless the caller holds the PHY, the PHY is acquired around it
// (without an acquire operation nothing is done).
s32 TreskCycle(struct ambr_hw* hw, u32 offset, u32 low, bool read, u16* data, bool locked) {
  if (!locked) {
    if (!hw->phy.ops.acquire) return AMBR_SUCCESS;
    const s32 status = hw->phy.ops.acquire(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  ambr_write_reg(hw, AMBR_TRESK_CTRL,
                 ((offset << AMBR_TRESK_REG_SHIFT) & AMBR_TRESK_REG_MASK) | low);
  ambr_write_flush(hw);
  NalDelayMicroseconds(kTreskSettleUs);
  if (read) *data = static_cast<u16>(ambr_read_reg(hw, AMBR_TRESK_CTRL));
  if (!locked && hw->phy.ops.release) hw->phy.ops.release(hw);
  return AMBR_SUCCESS;
}

}  // namespace

s32 __ambr_read_tresk_reg(struct ambr_hw* hw, u32 offset, u16* data, bool locked) {
  NAL_DEBUGFUNC();
  return TreskCycle(hw, offset, AMBR_TRESK_READ_ENABLE, true, data, locked);
}

s32 __ambr_write_tresk_reg(struct ambr_hw* hw, u32 offset, u16 data, bool locked) {
  NAL_DEBUGFUNC();
  return TreskCycle(hw, offset, data, false, nullptr, locked);
}

s32 ambr_read_tresk_reg_generic(struct ambr_hw* hw, u32 offset, u16* data) {
  return __ambr_read_tresk_reg(hw, offset, data, false);
}

s32 ambr_read_tresk_reg_locked(struct ambr_hw* hw, u32 offset, u16* data) {
  return __ambr_read_tresk_reg(hw, offset, data, true);
}

s32 ambr_write_tresk_reg_generic(struct ambr_hw* hw, u32 offset, u16 data) {
  return __ambr_write_tresk_reg(hw, offset, data, false);
}

s32 ambr_write_tresk_reg_locked(struct ambr_hw* hw, u32 offset, u16 data) {
  return __ambr_write_tresk_reg(hw, offset, data, true);
}

s32 ambr_read_tresk_reg(struct ambr_hw* hw, u32 offset, u16* data) {
  return ambr_read_tresk_reg_generic(hw, offset, data);
}

s32 ambr_write_tresk_reg(struct ambr_hw* hw, u32 offset, u16 data) {
  return ambr_write_tresk_reg_generic(hw, offset, data);
}

// ---- mPHY ----

bool ambr_is_mphy_ready(struct ambr_hw* hw) {
  for (u32 i = 0; i < kMphyBusyReads; i++) {
    if (!(ambr_read_reg(hw, AMBR_MPHY_ADDR_CTRL) & AMBR_MPHY_BUSY)) return true;
    NalDelayMicroseconds(kMphyBusyDelayUs);
  }
  NAL_DEBUGOUT("%s: ERROR READING mPHY control register, phy is busy.\n");
  return false;
}

namespace {

// The common frame of an mPHY access: access enabled if it was disabled,
// the address set (with or without the function override), the data moved
// by `transfer`, and access disabled again.
template <typename Transfer>
s32 AccessMphy(struct ambr_hw* hw, u16 address, bool line_override, Transfer transfer) {
  if (!ambr_is_mphy_ready(hw)) return AMBR_ERR_PHY;
  u32 mphy_ctrl = ambr_read_reg(hw, AMBR_MPHY_ADDR_CTRL);
  const bool was_disabled = (mphy_ctrl & AMBR_MPHY_DIS_ACCESS) != 0;
  if (was_disabled) {
    if (!ambr_is_mphy_ready(hw)) return AMBR_ERR_PHY;
    mphy_ctrl |= AMBR_MPHY_ENA_ACCESS;
    ambr_write_reg(hw, AMBR_MPHY_ADDR_CTRL, mphy_ctrl);
  }
  if (!ambr_is_mphy_ready(hw)) return AMBR_ERR_PHY;
  mphy_ctrl = (mphy_ctrl & ~(AMBR_MPHY_ADDRESS_MASK | AMBR_MPHY_ADDRESS_FNC_OVERRIDE)) |
              (line_override ? AMBR_MPHY_ADDRESS_FNC_OVERRIDE : 0) |
              (address & AMBR_MPHY_ADDRESS_MASK);
  ambr_write_reg(hw, AMBR_MPHY_ADDR_CTRL, mphy_ctrl);
  if (!ambr_is_mphy_ready(hw)) return AMBR_ERR_PHY;
  transfer();
  if (was_disabled && !ambr_is_mphy_ready(hw)) return AMBR_ERR_PHY;
  ambr_write_reg(hw, AMBR_MPHY_ADDR_CTRL, AMBR_MPHY_DIS_ACCESS);
  return AMBR_SUCCESS;
}

}  // namespace

s32 ambr_read_phy_reg_mphy(struct ambr_hw* hw, u16 address, u32* data) {
  NAL_DEBUGFUNC();
  return AccessMphy(hw, address, false, [&] { *data = ambr_read_reg(hw, AMBR_MPHY_DATA); });
}

s32 ambr_write_phy_reg_mphy(struct ambr_hw* hw, u16 address, u32 data, bool line_override) {
  NAL_DEBUGFUNC();
  return AccessMphy(hw, address, line_override, [&] { ambr_write_reg(hw, AMBR_MPHY_DATA, data); });
}

// ---- Identification ----

s32 ambr_get_phy_id(struct ambr_hw* hw) {
  struct ambr_phy_info* phy = &hw->phy;
  NAL_DEBUGFUNC();
  if (!phy->ops.read_reg) return AMBR_SUCCESS;
  for (u32 retry = 0; retry < kPhyIdTries; retry++) {
    u16 phy_id = 0;
    s32 status = phy->ops.read_reg(hw, AMBR_PHY_ID1, &phy_id);
    if (status != AMBR_SUCCESS) return status;
    phy->id = static_cast<u32>(phy_id) << 16;
    NalDelayMicroseconds(kPhyIdDelayUs);
    phy_id = 0;
    status = phy->ops.read_reg(hw, AMBR_PHY_ID2, &phy_id);
    if (status != AMBR_SUCCESS) return status;
    phy->id |= static_cast<u32>(phy_id) & 0xFFF0;
    phy->revision = phy_id & AMBR_PHY_REVISION_MASK;
    if (phy->id != 0 && phy->id != kPhyIdAllOnes) return AMBR_SUCCESS;
  }
  return AMBR_SUCCESS;
}

enum ambr_phy_type ambr_get_phy_type_from_id(u32 phy_id) {
  switch (phy_id) {
    case 0x01410C20:
    case 0x01410C30:
    case 0x01410C50:
    case 0x01410C90:
    case 0x01410CC0:
    case 0x01410CD0:
    case 0x01410DC0:
    case 0x01410DD0:
    case 0x01410DF0:
    case 0x01410EA0:
      return ambr_phy_m88;
    case AMBR_PHY_ID_TARN:
      return ambr_phy_tarn_2;
    case AMBR_PHY_ID_AMBRIPHYD:
      return ambr_phy_AmbriPhyD;
    case AMBR_PHY_ID_TARN_3:
      return ambr_phy_tarn_3;
    case AMBR_PHY_ID_ORLA_A:
    case AMBR_PHY_ID_ORLA_B:
    case AMBR_PHY_ID_ORLA_C:
    case AMBR_PHY_ID_ORLA_D:
      return ambr_phy_orla;
    case AMBR_PHY_ID_WEX:
    case AMBR_PHY_ID_WEX_R2:
      return ambr_phy_wex;
    case AMBR_PHY_ID_AMBRIPHYB:
    case AMBR_PHY_ID_AMBRIPHYB + AMBR_PHY_ID_STEP:
    case AMBR_PHY_ID_AMBRIPHYB + 2 * AMBR_PHY_ID_STEP:
    case AMBR_PHY_ID_AMBRIPHYB_B:
      return ambr_phy_AmbriPhyB;
    case AMBR_PHY_ID_AMBRIPHYA:
    case AMBR_PHY_ID_AMBRIPHYA + AMBR_PHY_ID_STEP:
    case AMBR_PHY_ID_AMBRIPHYA + 2 * AMBR_PHY_ID_STEP:
    case AMBR_PHY_ID_AMBRIPHYA + 3 * AMBR_PHY_ID_STEP:
      return ambr_phy_AmbriPhyA;
    case AMBR_PHY_ID_AMBRIPHYC:
      return ambr_phy_AmbriPhyC;
    case AMBR_PHY_ID_AMBRIPHYG:
      return ambr_phy_AmbriPhyG;
    case AMBR_PHY_ID_AMBRIPHYH:
      return ambr_phy_AmbriPhyH;
    case AMBR_PHY_ID_AMBRIPHYE:
    case AMBR_PHY_ID_AMBRIPHYE_MARVELL:
      return ambr_phy_AmbriPhyE;
    case AMBR_PHY_ID_AMBRIPHYF:
    case AMBR_PHY_ID_AMBRIPHYF_67C9:
      return ambr_phy_AmbriPhyF;
    default:
      return ambr_phy_unknown;
  }
}

s32 ambr_determine_phy_address(struct ambr_hw* hw) {
  hw->phy.id = 0;
  for (u32 phy_addr = 0; phy_addr < kPhyAddresses; phy_addr++) {
    hw->phy.addr = phy_addr;
    for (u32 i = 0; i < kPhyAddressTries; i++) {
      (void)ambr_get_phy_id(hw);
      if (ambr_get_phy_type_from_id(hw->phy.id) != ambr_phy_unknown) return AMBR_SUCCESS;
      NalDelayMilliseconds(kPhyAddressTryDelayMs);
    }
  }
  return AMBR_ERR_PHY_TYPE;
}
