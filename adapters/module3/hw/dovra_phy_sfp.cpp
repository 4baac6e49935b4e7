// Identification of the pluggable SFP+ and QSFP+ modules of the Dovra fiber
// ports from their identification EEPROM: the SFP type, the module kind in
// the PHY type, multispeed modules, acceptance, the physical layer a module
// offers, and the lookup of its initialisation sequence in the adapter's
// EEPROM.
#include "dovra_phy.h"

namespace {

// SFF-8472 (SFP+) bytes and bits.
constexpr u8 kSfpIdentifier = 0x00;
constexpr u8 kSfp10GbeComp = 0x03;
constexpr u8 kSfp1GbeComp = 0x06;
constexpr u8 kSfpCableTechnology = 0x08;
constexpr u8 kSfpVendorOui0 = 0x25;
constexpr u8 kSfpCableSpecComp = 0x3C;
constexpr u8 kSfpIdentifierSfp = 0x03;
constexpr u8 k10GbeSr = 0x10, k10GbeLr = 0x20, k10GbeEr = 0x80;
constexpr u8 k1GbeSx = 0x01, k1GbeLx = 0x02, k1GbeT = 0x08;
constexpr u8 kCablePassive = 0x04, kCableActive = 0x08;
constexpr u8 kCableSpecLimiting = 0x04;

// SFF-8436 (QSFP+) bytes and bits.
constexpr u8 kQsfpIdentifierQsfpPlus = 0x0D;
constexpr u8 kQsfpConnector = 130;
constexpr u8 kQsfp10GbeComp = 131;
constexpr u8 kQsfp1GbeComp = 134;
constexpr u8 kQsfpCableLength = 146;
constexpr u8 kQsfpDeviceTech = 147;
constexpr u8 kQsfpVendorOui0 = 165;
constexpr u8 kQsfpConnectorNotSeparable = 0x23;
constexpr u8 kQsfpActiveCable = 0x01, kQsfp40GbaseCr4 = 0x08;
constexpr u8 kQsfpTransmitterTypeMask = 0xF0;

constexpr u32 kOui407600 = 0x00407600;
constexpr u32 kOui176A00 = 0x00176A00;
constexpr u32 kOui906500 = 0x00906500;

// The SFP type of a port: the first of a pair on port 0, the second on
// port 1.
u32 PortType(struct dovra_hw* hw, u32 core0) {
  return hw->bus.lan_id == 0 ? core0 : core0 + 1;
}

bool ReadByte(struct dovra_hw* hw, u8 offset, u8* value) {
  return hw->phy.ops.read_i2c_eeprom(hw, offset, value) == DOVRA_SUCCESS;
}

bool ReadOui(struct dovra_hw* hw, u8 first, u32* oui) {
  u8 b[3] = {};
  for (u8 i = 0; i < 3; i++)
    if (!ReadByte(hw, static_cast<u8>(first + i), &b[i])) return false;
  *oui = static_cast<u32>(b[0]) << 24 | static_cast<u32>(b[1]) << 16 | static_cast<u32>(b[2]) << 8;
  return true;
}

bool AllowAnySfp(struct dovra_hw* hw) {
  u16 caps = 0;
  (void)dovra_get_device_caps(hw, &caps);
  return (caps & DOVRA_DEVICE_CAPS_ALLOW_ANY_SFP) != 0;
}

// A module identification would refuse: accepted with a warning when the
// adapter is opened to take any module.
s32 Unsupported(struct dovra_hw* hw, const char* routine, const char* refused) {
  if (hw->allow_unsupported_sfp) {
    NalDebugPrint(NAL_DEBUG_MESSAGE,
                  "%s: WARNING: Velmar (R) Network Connections are quality tested using Velmar "
                  "(R) Ethernet Optics. Using untested modules is not supported and may cause "
                  "unstable operation or damage to the module or the adapter. Velmar "
                  "Corporation is not responsible for any harm caused by using untested "
                  "modules.\n",
                  routine);
    return DOVRA_SUCCESS;
  }
  NalDebugPrint(NAL_DEBUG_MESSAGE, refused, routine);
  hw->phy.type = dovra_phy_sfp_unsupported;
  return DOVRA_ERR_SFP_NOT_SUPPORTED;
}

}  // namespace

s32 dovra_identify_module_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  switch (hw->mac.ops.get_media_type(hw)) {
    case dovra_media_type_fiber:
      return dovra_identify_sfp_module_generic(hw);
    case dovra_media_type_fiber_qsfp:
      return dovra_identify_qsfp_module_generic(hw);
    default:
      hw->phy.sfp_type = dovra_sfp_type_not_present;
      return DOVRA_ERR_SFP_NOT_PRESENT;
  }
}

s32 dovra_identify_sfp_module_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.ops.get_media_type(hw) != dovra_media_type_fiber) {
    hw->phy.sfp_type = dovra_sfp_type_not_present;
    return DOVRA_ERR_SFP_NOT_PRESENT;
  }
  hw->mac.ops.set_lan_id(hw);
  const u32 stored_sfp_type = hw->phy.sfp_type;
  const bool nl = hw->phy.type == dovra_phy_nl;

  u8 identifier = 0, comp_codes_1g = 0, comp_codes_10g = 0, cable_tech = 0;
  u32 oui = 0;
  const auto not_present = [&]() {
    hw->phy.sfp_type = dovra_sfp_type_not_present;
    if (!nl) {
      hw->phy.id = 0;
      hw->phy.type = dovra_phy_unknown;
    }
    return DOVRA_ERR_SFP_NOT_PRESENT;
  };

  if (!ReadByte(hw, kSfpIdentifier, &identifier)) return not_present();
  if (identifier != kSfpIdentifierSfp) {
    hw->phy.type = dovra_phy_sfp_unsupported;
    return DOVRA_ERR_SFP_NOT_SUPPORTED;
  }
  if (!ReadByte(hw, kSfp1GbeComp, &comp_codes_1g) ||
      !ReadByte(hw, kSfp10GbeComp, &comp_codes_10g) ||
      !ReadByte(hw, kSfpCableTechnology, &cable_tech)) {
    return not_present();
  }

  u32 sfp_type = dovra_sfp_type_unknown;
  if (hw->mac.type == dovra_mac_DovraA) {
    if (cable_tech & kCablePassive) {
      sfp_type = dovra_sfp_type_da_cu;
    } else if (comp_codes_10g & k10GbeSr) {
      sfp_type = dovra_sfp_type_sr;
    } else if (comp_codes_10g & k10GbeLr) {
      sfp_type = dovra_sfp_type_lr;
    }
  } else if (cable_tech & kCablePassive) {
    sfp_type = PortType(hw, dovra_sfp_type_da_cu_core0);
  } else if (cable_tech & kCableActive) {
    u8 cable_spec = 0;
    (void)ReadByte(hw, kSfpCableSpecComp, &cable_spec);
    if (cable_spec & kCableSpecLimiting) sfp_type = PortType(hw, dovra_sfp_type_da_act_lmt_core0);
  } else if (comp_codes_10g & (k10GbeSr | k10GbeLr)) {
    sfp_type = PortType(hw, dovra_sfp_type_srlr_core0);
  } else if (comp_codes_10g & k10GbeEr) {
    sfp_type = PortType(hw, dovra_sfp_type_er_core0);
  } else if (comp_codes_1g & k1GbeT) {
    sfp_type = PortType(hw, dovra_sfp_type_1g_cu_core0);
  } else if (comp_codes_1g & k1GbeSx) {
    sfp_type = PortType(hw, dovra_sfp_type_1g_sx_core0);
  } else if (comp_codes_1g & k1GbeLx) {
    sfp_type = PortType(hw, dovra_sfp_type_1g_lx_core0);
  }
  hw->phy.sfp_type = sfp_type;
  if (sfp_type != stored_sfp_type) hw->phy.sfp_setup_needed = true;
  hw->phy.multispeed_fiber = ((comp_codes_1g & k1GbeSx) && (comp_codes_10g & k10GbeSr)) ||
                             ((comp_codes_1g & k1GbeLx) && (comp_codes_10g & k10GbeLr));

  const bool passive = (cable_tech & kCablePassive) != 0;
  const bool active = (cable_tech & kCableActive) != 0;
  // The NL PHY keeps its type: the module sits behind it.
  if (!nl) {
    hw->phy.id = identifier;
    if (!ReadOui(hw, kSfpVendorOui0, &oui)) return not_present();
    if (oui == kOui407600 && passive) {
      hw->phy.type = dovra_phy_sfp_passive_407600;
    } else if (oui == kOui176A00) {
      hw->phy.type = dovra_phy_sfp_176a00;
    } else if (oui == nalids::dovra::kModuleOui) {
      hw->phy.type = dovra_phy_sfp_velmar;
    } else if (oui == kOui906500) {
      hw->phy.type = active ? dovra_phy_sfp_906500_active : dovra_phy_sfp_906500;
    } else {
      // Any other vendor, 00-40-76 modules other than passive cables
      // included, so no kind left by an earlier module remains.
      hw->phy.type = passive  ? dovra_phy_sfp_passive_unknown
                     : active ? dovra_phy_sfp_active_unknown
                              : dovra_phy_sfp_unknown;
    }
  }

  // Any vendor's direct-attach cable is taken, as is every module on DovraA,
  // a device that takes any module, the 1 Gb/s and ER modules and the
  // maker's own.
  if (passive || active || hw->mac.type == dovra_mac_DovraA || AllowAnySfp(hw)) {
    return DOVRA_SUCCESS;
  }
  if ((sfp_type >= dovra_sfp_type_1g_cu_core0 && sfp_type <= dovra_sfp_type_er_core1) ||
      hw->phy.type == dovra_phy_sfp_velmar) {
    return DOVRA_SUCCESS;
  }
  return Unsupported(hw, __func__, "%s: SFP+ module not supported\n");
}

s32 dovra_identify_qsfp_module_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  if (hw->mac.ops.get_media_type(hw) != dovra_media_type_fiber_qsfp) {
    hw->phy.sfp_type = dovra_sfp_type_not_present;
    return DOVRA_ERR_SFP_NOT_PRESENT;
  }
  hw->mac.ops.set_lan_id(hw);
  const u32 stored_sfp_type = hw->phy.sfp_type;
  const auto not_present = [hw]() {
    hw->phy.sfp_type = dovra_sfp_type_not_present;
    hw->phy.id = 0;
    hw->phy.type = dovra_phy_unknown;
    return DOVRA_ERR_SFP_NOT_PRESENT;
  };

  u8 identifier = 0, comp_codes_10g = 0, comp_codes_1g = 0;
  if (!ReadByte(hw, kSfpIdentifier, &identifier)) return not_present();
  if (identifier != kQsfpIdentifierQsfpPlus) {
    hw->phy.type = dovra_phy_sfp_unsupported;
    return DOVRA_ERR_SFP_NOT_SUPPORTED;
  }
  hw->phy.id = identifier;
  if (!ReadByte(hw, kQsfp10GbeComp, &comp_codes_10g) ||
      !ReadByte(hw, kQsfp1GbeComp, &comp_codes_1g)) {
    return not_present();
  }

  if (comp_codes_10g & kQsfp40GbaseCr4) {
    hw->phy.type = dovra_phy_qsfp_passive_unknown;
    hw->phy.sfp_type = PortType(hw, dovra_sfp_type_da_cu_core0);
  } else if (comp_codes_10g & (k10GbeSr | k10GbeLr)) {
    hw->phy.sfp_type = PortType(hw, dovra_sfp_type_srlr_core0);
  } else {
    bool active_cable = (comp_codes_10g & kQsfpActiveCable) != 0;
    if (!active_cable) {
      // Cables from before that bit: a fixed connector, a length and no
      // optical transmitter.
      u8 connector = 0, cable_length = 0, device_tech = 0;
      (void)ReadByte(hw, kQsfpConnector, &connector);
      (void)ReadByte(hw, kQsfpCableLength, &cable_length);
      (void)ReadByte(hw, kQsfpDeviceTech, &device_tech);
      active_cable = connector == kQsfpConnectorNotSeparable && cable_length > 0 &&
                     (device_tech & kQsfpTransmitterTypeMask) == 0;
    }
    if (!active_cable) {
      hw->phy.type = dovra_phy_sfp_unsupported;
      return DOVRA_ERR_SFP_NOT_SUPPORTED;
    }
    hw->phy.type = dovra_phy_qsfp_active_unknown;
    hw->phy.sfp_type = PortType(hw, dovra_sfp_type_da_act_lmt_core0);
  }
  if (hw->phy.sfp_type != stored_sfp_type) hw->phy.sfp_setup_needed = true;
  hw->phy.multispeed_fiber = ((comp_codes_1g & k1GbeSx) && (comp_codes_10g & k10GbeSr)) ||
                             ((comp_codes_1g & k1GbeLx) && (comp_codes_10g & k10GbeLr));
  if (!(comp_codes_10g & (k10GbeSr | k10GbeLr))) return DOVRA_SUCCESS;  // a cable

  u32 oui = 0;
  if (!ReadOui(hw, kQsfpVendorOui0, &oui)) return not_present();
  hw->phy.type = oui == nalids::dovra::kModuleOui ? dovra_phy_qsfp_velmar : dovra_phy_qsfp_unknown;
  if (AllowAnySfp(hw) || hw->phy.type == dovra_phy_qsfp_velmar) return DOVRA_SUCCESS;
  return Unsupported(hw, __func__, "%s: QSFP module not supported\n");
}

u64 dovra_get_supported_phy_sfp_layer_generic(struct dovra_hw* hw) {
  NAL_DEBUGFUNC();
  (void)hw->phy.ops.identify_sfp(hw);
  if (hw->phy.sfp_type == dovra_sfp_type_not_present) return DOVRA_PHYSICAL_LAYER_UNKNOWN;
  switch (hw->phy.type) {
    case dovra_phy_sfp_passive_407600:
    case dovra_phy_sfp_passive_unknown:
    case dovra_phy_qsfp_passive_unknown:
      return DOVRA_PHYSICAL_LAYER_SFP_PLUS_CU;
    case dovra_phy_sfp_active_unknown:
    case dovra_phy_sfp_906500_active:
    case dovra_phy_qsfp_active_unknown:
      return DOVRA_PHYSICAL_LAYER_SFP_ACTIVE_DA;
    case dovra_phy_sfp_176a00:
    case dovra_phy_sfp_906500:
    case dovra_phy_sfp_unknown:
    case dovra_phy_sfp_velmar: {
      u8 comp_codes_1g = 0, comp_codes_10g = 0;
      (void)hw->phy.ops.read_i2c_eeprom(hw, kSfp1GbeComp, &comp_codes_1g);
      (void)hw->phy.ops.read_i2c_eeprom(hw, kSfp10GbeComp, &comp_codes_10g);
      if (comp_codes_10g & k10GbeSr) return DOVRA_PHYSICAL_LAYER_10GBASE_SR;
      if (comp_codes_10g & k10GbeLr) return DOVRA_PHYSICAL_LAYER_10GBASE_LR;
      if (comp_codes_1g & k1GbeT) return DOVRA_PHYSICAL_LAYER_1000BASE_T;
      if (comp_codes_1g & k1GbeSx) return DOVRA_PHYSICAL_LAYER_1000BASE_SX;
      return DOVRA_PHYSICAL_LAYER_UNKNOWN;
    }
    case dovra_phy_qsfp_velmar:
    case dovra_phy_qsfp_unknown: {
      u8 comp_codes_10g = 0;
      (void)hw->phy.ops.read_i2c_eeprom(hw, kQsfp10GbeComp, &comp_codes_10g);
      if (comp_codes_10g & k10GbeSr) return DOVRA_PHYSICAL_LAYER_10GBASE_SR;
      if (comp_codes_10g & k10GbeLr) return DOVRA_PHYSICAL_LAYER_10GBASE_LR;
      return DOVRA_PHYSICAL_LAYER_UNKNOWN;
    }
    default:
      return DOVRA_PHYSICAL_LAYER_UNKNOWN;
  }
}

s32 dovra_get_sfp_init_sequence_offsets(struct dovra_hw* hw, u16* list_offset, u16* data_offset) {
  NAL_DEBUGFUNC();
  u32 sfp_type = hw->phy.sfp_type;
  if (sfp_type == dovra_sfp_type_unknown) return DOVRA_ERR_SFP_NOT_SUPPORTED;
  if (sfp_type == dovra_sfp_type_not_present) return DOVRA_ERR_SFP_NOT_PRESENT;
  if (hw->device_id == nalids::dovra::kASfpLom && sfp_type == dovra_sfp_type_da_cu)
    return DOVRA_ERR_SFP_NOT_SUPPORTED;
  // Active limiting cables and the 1 Gb/s and ER modules use the SR/LR
  // sequence of their port.
  if (sfp_type >= dovra_sfp_type_da_act_lmt_core0 && sfp_type <= dovra_sfp_type_er_core1)
    sfp_type = sfp_type % 2 == 1 ? dovra_sfp_type_srlr_core0 : dovra_sfp_type_srlr_core1;

  if (hw->eeprom.ops.read(hw, DOVRA_PHY_INIT_OFFSET_NL, list_offset) != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: eeprom read at offset %d failed\n", DOVRA_PHY_INIT_OFFSET_NL);
    return DOVRA_ERR_SFP_NO_INIT_SEQ;
  }
  if (*list_offset == 0 || *list_offset == 0xFFFF) return DOVRA_ERR_SFP_NO_INIT_SEQ;

  // The list ends at an id of 0xFFFF; one that runs to the end of the NVM
  // without it (a blank or damaged image) has no entry for the module.
  u32 at = *list_offset + 1u;
  while (true) {
    if (at >= hw->eeprom.word_size) {
      NAL_DEBUGOUT("%s: No matching SFP+ module found\n");
      return DOVRA_ERR_SFP_NOT_SUPPORTED;
    }
    u16 sfp_id = 0;
    if (hw->eeprom.ops.read(hw, static_cast<u16>(at), &sfp_id) != DOVRA_SUCCESS) {
      NAL_DEBUGOUT("%s: eeprom read at offset %d failed\n", at);
      return DOVRA_ERR_PHY;
    }
    if (sfp_id == 0xFFFF) {
      NAL_DEBUGOUT("%s: No matching SFP+ module found\n");
      return DOVRA_ERR_SFP_NOT_SUPPORTED;
    }
    if (sfp_id == sfp_type) break;
    at += 2;
  }
  // The list word after the id holds the block's address.
  const u32 data_at = at + 1;
  if (data_at > 0xFFFF) {
    NAL_DEBUGOUT("%s: eeprom read at offset %d failed\n", data_at);
    return DOVRA_ERR_PHY;
  }
  *list_offset = static_cast<u16>(data_at);
  if (hw->eeprom.ops.read(hw, *list_offset, data_offset) != DOVRA_SUCCESS) {
    NAL_DEBUGOUT("%s: eeprom read at offset %d failed\n", data_at);
    return DOVRA_ERR_PHY;
  }
  if (*data_offset == 0 || *data_offset == 0xFFFF) {
    NAL_DEBUGOUT("%s: SFP+ module not supported\n");
    return DOVRA_ERR_SFP_NOT_SUPPORTED;
  }
  return DOVRA_SUCCESS;
}
