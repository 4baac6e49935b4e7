// AmbriY to AmbriAC: Energy Efficient Ethernet in the MAC (AmbriAB and
// later) and in the Marvell PHYs of AmbriAC, the VLAN filter writes of
// AmbriAB and AmbriAC, PHY registers behind the EMI window, and small
// register helpers.
#include <iterator>

#include "ambr_models.h"
#include "ambr_phy.h"

namespace {

// Marvell page 18, register 0: bit 0 enables EEE.
constexpr u32 kM88PageSelect = 22;
constexpr u16 kM88EeePage = 18;
constexpr u32 kM88EeeControl = 0;
constexpr u16 kM88EeeEnable = 0x0001;

// Clause-45 registers: 7.60 the EEE advertisement, 3.1 PCS status 1.
constexpr u8 kMmdAutoneg = 7;
constexpr u16 kEeeAdvertisement = 0x003C;
constexpr u16 kEeeAdv100 = 0x0002;
constexpr u16 kEeeAdv1000 = 0x0004;
constexpr u8 kMmdPcs = 3;
constexpr u16 kPcsStatus1 = 0x0001;
constexpr u16 kPcsLpiReceived = 0x0C00;  // receive or transmit LPI received

// The VLAN filter words are written this many times in a row.
constexpr u32 kVftaWriteRepeats = 10;

constexpr u16 kSizeCodes[] = {36, 72, 144, 1, 2, 4, 8, 16, 35, 70, 140};

bool IsMarvellEeePhy(const struct ambr_hw* hw) {
  return hw->phy.media_type == ambr_media_type_copper &&
         (hw->phy.id == AMBR_PHY_ID_M88E1543 || hw->phy.id == AMBR_PHY_ID_M88E1512);
}

// The model control register: 0x3500 on AmbriZ, 0x5ACC on AmbriAB and
// AmbriAC, none (0) elsewhere.
u32 ModelCtrlRegister(const struct ambr_hw* hw) {
  switch (hw->mac.type) {
    case ambr_AmbriZ:
      return AMBR_MODEL_CTRL_AMBRIZ;
    case ambr_AmbriAB:
    case ambr_AmbriAC:
      return AMBR_MODEL_CTRL_AMBRIAB;
    default:
      return 0;
  }
}

u32 SetBits(u32 value, u32 bits, bool set) {
  return set ? value | bits : value & ~bits;
}

u16 SetBits16(u16 value, u16 bits, bool set) {
  return static_cast<u16>(set ? value | bits : value & ~bits);
}

// Bit n of a register; none beyond bit 31.
u32 Bit(u64 n) {
  return n < 32 ? 1u << n : 0;
}

}  // namespace

// ---- Energy Efficient Ethernet ----

s32 ambr_write_eee_mac(struct ambr_hw* hw, u32 mask, u32 advertised) {
  u32 advertise = ambr_read_reg(hw, AMBR_EEE_ADVERTISE);
  u32 lpi_ctrl = ambr_read_reg(hw, AMBR_EEE_LPI_CTRL);
  if (hw->dev_spec.AmbriY.eee_disable) {
    advertise &= ~mask;
    lpi_ctrl &= ~AMBR_EEE_LPI_ENABLES;
  } else {
    const u32 setup = ambr_read_reg(hw, AMBR_EEE_SETUP);
    advertise = (advertise & ~mask) | (advertised & mask);
    lpi_ctrl |= AMBR_EEE_LPI_ENABLES;
    if (setup & AMBR_EEE_SETUP_CLOCK_STOP) {
      NAL_DEBUGOUT("%s: LPI Clock Stop Bit should not be set!\n");
    }
  }
  ambr_write_reg(hw, AMBR_EEE_ADVERTISE, advertise);
  ambr_write_reg(hw, AMBR_EEE_LPI_CTRL, lpi_ctrl);
  (void)ambr_read_reg(hw, AMBR_EEE_ADVERTISE);
  (void)ambr_read_reg(hw, AMBR_EEE_LPI_CTRL);
  return AMBR_SUCCESS;
}

s32 ambr_set_eee_AmbriAB(struct ambr_hw* hw, bool adv1G, bool adv100M) {
  NAL_DEBUGFUNC();
  if (hw->mac.type < ambr_AmbriAB || hw->phy.media_type != ambr_media_type_copper) {
    return AMBR_SUCCESS;
  }
  return ambr_write_eee_mac(hw, AMBR_EEE_ADV_100 | AMBR_EEE_ADV_1000,
                            (adv100M ? AMBR_EEE_ADV_100 : 0) | (adv1G ? AMBR_EEE_ADV_1000 : 0));
}

s32 ambr_set_eee_AmbriAC(struct ambr_hw* hw, bool adv1G, bool adv100M) {
  NAL_DEBUGFUNC();
  if (!IsMarvellEeePhy(hw)) return AMBR_SUCCESS;
  u16 data = 0;
  s32 status = AMBR_SUCCESS;
  if (!hw->dev_spec.AmbriY.eee_disable) {
    status = hw->phy.ops.write_reg(hw, kM88PageSelect, kM88EeePage);
    if (status != AMBR_SUCCESS) return status;
    status = hw->phy.ops.read_reg(hw, kM88EeeControl, &data);
    if (status != AMBR_SUCCESS) return status;
    status = hw->phy.ops.write_reg(hw, kM88EeeControl, static_cast<u16>(data | kM88EeeEnable));
    if (status != AMBR_SUCCESS) return status;
    status = hw->phy.ops.write_reg(hw, kM88PageSelect, 0);
    if (status != AMBR_SUCCESS) return status;
  }
  status = ambr_read_xmdio_reg(hw, kEeeAdvertisement, kMmdAutoneg, &data);
  if (status != AMBR_SUCCESS) return status;
  if (hw->dev_spec.AmbriY.eee_disable) {
    data = static_cast<u16>(data & ~(kEeeAdv100 | kEeeAdv1000));
  } else {
    data = SetBits16(data, kEeeAdv100, adv100M);
    data = SetBits16(data, kEeeAdv1000, adv1G);
  }
  return ambr_write_xmdio_reg(hw, kEeeAdvertisement, kMmdAutoneg, data);
}

s32 ambr_get_eee_status_AmbriAC(struct ambr_hw* hw, bool* status) {
  NAL_DEBUGFUNC();
  if (!IsMarvellEeePhy(hw)) return AMBR_SUCCESS;
  u16 data = 0;
  const s32 result = ambr_read_xmdio_reg(hw, kPcsStatus1, kMmdPcs, &data);
  if (result == AMBR_SUCCESS) *status = (data & kPcsLpiReceived) != 0;
  return result;
}

// ---- VLAN filter ----

void ambr_write_vfta_AmbriAB(struct ambr_hw* hw, u32 offset, u32 value) {
  NAL_DEBUGFUNC();
  for (u32 i = 0; i < kVftaWriteRepeats; i++) {
    ambr_write_reg_array(hw, AMBR_VLAN_FILTER, offset, value);
  }
  ambr_write_flush(hw);
}

void ambr_clear_vfta_AmbriAB(struct ambr_hw* hw) {
  NAL_DEBUGFUNC();
  for (u32 offset = 0; offset < AMBR_VLAN_FILTER_WORDS; offset++) {
    for (u32 i = 0; i < kVftaWriteRepeats; i++) {
      ambr_write_reg_array(hw, AMBR_VLAN_FILTER, offset, 0);
    }
    ambr_write_flush(hw);
  }
}

// ---- EMI window ----

s32 __ambr_access_emi_reg(struct ambr_hw* hw, u16 address, u16* data, bool read) {
  NAL_DEBUGFUNC();
  const s32 status = hw->phy.ops.write_reg(hw, AMBR_EMI_ADDRESS, address);
  if (status != AMBR_SUCCESS) return status;
  return read ? hw->phy.ops.read_reg(hw, AMBR_EMI_DATA, data)
              : hw->phy.ops.write_reg(hw, AMBR_EMI_DATA, *data);
}

s32 ambr_read_emi_reg(struct ambr_hw* hw, u16 address, u16* data) {
  NAL_DEBUGFUNC();
  return __ambr_access_emi_reg(hw, address, data, true);
}

// ---- Register helpers ----

void ambr_set_model_ctrl_bit31(struct ambr_hw* hw, bool set) {
  NAL_DEBUGFUNC();
  const u32 reg = ModelCtrlRegister(hw);
  if (reg == 0) return;
  ambr_write_reg(hw, reg, SetBits(ambr_read_reg(hw, reg), 0x80000000, set));
}

// Set: bits 0-15 all set but bits n and n + 7. Clear: bits 0-15 clear.
void ambr_set_model_ctrl_low_bits(struct ambr_hw* hw, bool set, u32 n) {
  NAL_DEBUGFUNC();
  const u32 reg = ModelCtrlRegister(hw);
  if (reg == 0) return;
  u32 value = ambr_read_reg(hw, reg);
  if (set) {
    value |= 0xFFFF;
    value ^= Bit(n);
    value ^= Bit(u64{n} + 7);
  } else {
    value &= 0xFFFF0000;
  }
  ambr_write_reg(hw, reg, value);
}

void ambr_set_ctrl_581c_bit30(struct ambr_hw* hw, bool set) {
  NAL_DEBUGFUNC();
  ambr_write_reg(hw, AMBR_CTRL_581C,
                 SetBits(ambr_read_reg(hw, AMBR_CTRL_581C), AMBR_CTRL_581C_BIT30, set));
}

u16 ambr_lookup_size_code(u32 code) {
  return code < std::size(kSizeCodes) ? kSizeCodes[code] : 0;
}
