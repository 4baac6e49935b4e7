// The Ambri module's loopback register scripts: external loopback (a plug
// joins the port's own pairs), transceiver loopback of fibre and SerDes
// ports, the PHY loopback scripts of each PHY generation, and the line
// loopback. The scripts ignore the status of every access, as the
// hardware gives no better answer than the link that follows.
#include <utility>

#include "ambr_models.h"
#include "ambr_phy.h"
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalos.h"
#include "nalregbits.h"

namespace {

constexpr u32 kSerdesControl = 0x0024;
constexpr u32 kCopperSerdesSwitch = 0x0034;
constexpr u32 kTxConfigWord = 0x0178;
constexpr u32 kPcsConfig = 0x4200;
constexpr u32 kMdiControl = AMBR_MDIC;
constexpr u32 kMacPhyControl = 0x0E04;

constexpr u32 kCtrlSpeedMask = 0x300;
constexpr u32 kCtrlLossOfSignalInvert = 0x80;
constexpr u32 kCtrlExtLinkMode = 0xC00000;
constexpr u32 kSerdesLoopback = 0x0410;
constexpr u32 kExternalMask = 0x101000;
constexpr u32 kScriptMask = 0x1000;

NAL_AMBRI_PRIVATE_DATA* Data(NAL_ADAPTER_STRUCTURE* Adapter) {
  return static_cast<NAL_AMBRI_PRIVATE_DATA*>(Adapter->PrivateData);
}

void WritePhy(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  NalWritePhyRegister16(Handle, Register, Value);
}

void WritePhyPage(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, u16 Value) {
  NalWritePhyRegister16Ex(Handle, Page, Register, Value);
}

// Device control: bits 8-9 cleared, then full duplex, set link up, force
// speed and duplex at the speed.
void ForceMac(NAL_ADAPTER_HANDLE Handle, u16 Speed) {
  const u32 bits = Speed == 10 ? 0x1841 : Speed == 100 ? 0x1941 : 0x1A41;
  _NalAmbriUpdateMacRegister(Handle, AMBR_CTRL, bits, kCtrlSpeedMask);
}

// Re-negotiation advertising one speed only.
void NegotiateOnly(NAL_ADAPTER_HANDLE Handle, u32 SpeedDuplex) {
  NAL_LINK_SETTINGS settings = {};
  settings.Size = NAL_LINK_RECORD_SIZE;
  settings.AutoNegEnabled = TRUE;
  settings.AutoNegAdvertisedSpeedDuplex = SpeedDuplex;
  settings.Reserved1 = 1;
  NalResetLink(Handle, &settings, nullptr);
}

bool IsM88Group(u32 PhyId) {
  return PhyId == 0x01410DC0 || PhyId == 0x01410DD0 || PhyId == 0x01410DF0 || PhyId == 0x01410EA0;
}

}  // namespace

// ---- External loopback ----

void _NalAmbriSetTarnExternalLoopback(NAL_ADAPTER_HANDLE Handle) {
  NalWriteMacRegister32(Handle, AMBR_CTRL, 0x00000040);
  NalWriteMacRegister32(Handle, AMBR_RCTL, 0x0000803E);
  NalWriteMacRegister32(Handle, AMBR_CTRL_EXT, 0x00000DD0);
  WritePhy(Handle, 0, 0x0140);
  NalDelayMilliseconds(10);
  WritePhy(Handle, 9, 0x1A00);
  WritePhy(Handle, 18, 0x0C10);
  WritePhy(Handle, 18, 0x1C10);
  WritePhy(Handle, 0x1F37, 0x0076);
  WritePhy(Handle, 0x1F33, 0x0001);
  WritePhy(Handle, 0x1F33, 0x0000);
  NalDelayMilliseconds(50);
}

void _NalAmbriSetTarn2ExternalLoopback(NAL_ADAPTER_HANDLE Handle) {
  WritePhy(Handle, 0, 0x0140);
  NalDelayMilliseconds(10);
  WritePhy(Handle, 9, 0x1A00);
  WritePhy(Handle, 18, 0x0C10);
  WritePhy(Handle, 18, 0x1C10);
  WritePhy(Handle, 0x1F35, 0x0065);
  WritePhy(Handle, 0x1837, 0x3F7C);
  WritePhy(Handle, 0x1437, 0x3FDC);
  WritePhy(Handle, 0x1237, 0x3F7C);
  WritePhy(Handle, 0x1137, 0x3FDC);
  NalDelayMilliseconds(50);
}

namespace {

// The forced 10 or 100 Mb/s external loopback: PHY reset at the speed,
// then the speed alone, then the MAC forced to it.
void ForcedExternalLoopback(NAL_ADAPTER_HANDLE Handle, u16 Speed) {
  WritePhy(Handle, 0, Speed == 10 ? 0x8100 : 0xA100);
  NalDelayMilliseconds(10);
  WritePhy(Handle, 0, Speed == 10 ? 0x0100 : 0x2100);
  NalDelayMilliseconds(10);
  ForceMac(Handle, Speed);
}

// The chipset PHYs of AmbriPhyA/B negotiate the one speed instead.
void NegotiatedExternalLoopback(NAL_ADAPTER_HANDLE Handle, u32 SpeedDuplex) {
  NalDebugPrint(kExternalMask, SpeedDuplex == NAL_SPEED_DUPLEX_10_FULL
                                   ? "Using AutoNeg with only 10M FULL for external loopback\n"
                                   : "Using AutoNeg with only 100M FULL for external loopback\n");
  NegotiateOnly(Handle, SpeedDuplex);
  WritePhyPage(Handle, 776, 18, 0x0101);
  NalDelayMilliseconds(500);
}

// The 1000 Mb/s (or fastest) external loopback; FALSE when no script
// serves the PHY.
bool GigabitExternalLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u32 SpeedDuplex) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  const NAL_MAC_TYPE mac = Adapter->MacType;
  const ambr_phy_type phy = hw->phy.type;
  if (phy == ambr_phy_tarn) {
    _NalAmbriSetTarnExternalLoopback(Adapter);
  } else if (phy == ambr_phy_tarn_2) {
    _NalAmbriSetTarn2ExternalLoopback(Adapter);
  } else if (Adapter->DeviceId == nalids::kAmbriAABackplaneDeviceId) {
    NalDebugPrint(kExternalMask, "Setting up 1gb external loopback\n");
    NegotiateOnly(Adapter, NAL_SPEED_DUPLEX_1000_FULL);
    NalDelayMilliseconds(1000);
  } else if (phy == ambr_phy_m88 || phy == ambr_phy_AmbriPhyA || phy == ambr_phy_AmbriPhyC ||
             phy == ambr_phy_AmbriPhyG || phy == ambr_phy_AmbriPhyH || phy == ambr_phy_AmbriPhyE) {
    if (mac < NAL_AMBRIAD) {
      NegotiateOnly(Adapter, NAL_SPEED_DUPLEX_1000_FULL);
      if (IsM88Group(hw->phy.id)) {
        _NalAmbriUpdatePhyRegister16Ex(Adapter, 6, 18, 0x0008, 0);
      } else if (hw->phy.id == 0x01410C90) {
        _NalAmbriUpdatePhyRegister16Ex(Adapter, 6, 16, 0x0020, 0);
      }
      _NalAmbriUpdatePhyRegister16Ex(Adapter, 0, 19, 0x0080, 0);
    } else {
      WritePhyPage(Adapter, 6, 18, 0x0008);
      _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL_EXT, 0, kCtrlExtLinkMode);
      _NalAmbriUpdatePhyRegister16Ex(Adapter, 0, 0, 0x1100, 0x4000);
      _NalAmbriUpdatePhyRegister16Ex(Adapter, 0, 0, 0x0200, 0);  // restart negotiation
      _NalAmbriUpdatePhyRegister16Ex(Adapter, 0, 0, 0x8000, 0);  // PHY reset
      NegotiateOnly(Adapter, NAL_SPEED_DUPLEX_1000_FULL);
    }
    NalDelayMilliseconds(100);
  } else if (phy == ambr_phy_AmbriPhyB) {
    ForceMac(Adapter, 1000);
    NalDelayMilliseconds(100);
    _NalAmbriUpdatePhyRegister16Ex(Adapter, 0, 11, 0x8000, 0);
    _NalAmbriUpdatePhyRegister16Ex(Adapter, 0, 17, 0x0001, 0);
    for (u32 value : {0x045D000Bu, 0x045E3C00u, 0x045D0011u, 0x045E7553u}) {
      NalWriteMacRegister32(Adapter, kMdiControl, value);
      NalDelayMilliseconds(100);
    }
    WritePhy(Adapter, 0, 0x8140);
    NalDelayMilliseconds(100);
    WritePhyPage(Adapter, 769, 16, 0x21C0);
    WritePhyPage(Adapter, 776, 16, 0x0440);
    WritePhyPage(Adapter, 776, 18, 0x0101);
    NalDelayMilliseconds(500);
    ForceMac(Adapter, 1000);
    NalDelayMilliseconds(100);
  } else if (phy == ambr_phy_AmbriPhyD || phy == ambr_phy_wex || mac == NAL_AMBRIL) {
    NalDebugPrint(kExternalMask, "Setting up FENWOLD 1gb external loopback\n");
    _NalAmbriUpdatePhyRegister16Ex(Adapter, 6, 16, 0x0020, 0);
    NegotiateOnly(Adapter, NAL_SPEED_DUPLEX_1000_FULL);
    NalDelayMilliseconds(1000);
  } else if (phy == ambr_phy_tarn_3) {
    WritePhy(Adapter, 0, 0x0140);
    WritePhy(Adapter, 9, 0x1B00);
    WritePhy(Adapter, 18, 0x1610);
    WritePhy(Adapter, 0x1F37, 0x3F1C);
  } else if (mac == NAL_AMBRIK) {
    NalDebugPrint(kExternalMask, "Setting up Quenby external loopback at 1gb\n");
    WritePhy(Adapter, 18, 0x0000);
    WritePhy(Adapter, 9, 0x1B00);
    _NalAmbriUpdatePhyRegister16(Adapter, 0, 0x8000, 0);
    // Indirect registers: address in 29, data in 30.
    const std::pair<u16, u16> indirect[] = {{7, 0x0008}, {16, 0x0002}, {18, 0x0001}};
    for (const auto& [address, bits] : indirect) {
      WritePhy(Adapter, 29, address);
      _NalAmbriUpdatePhyRegister16(Adapter, 30, bits, 0);
    }
  } else if (SpeedDuplex == NAL_AMBRI_SPEED_MAX) {
    NalDebugPrint(kExternalMask,
                  "Warning: No script provided for this PHY so defaulting to 'max' 100mbit "
                  "extlb.\n");
    ForcedExternalLoopback(Adapter, 100);
  } else {
    NalDebugPrint(kExternalMask,
                  "Error: 1gb or max external loopback specified but no PHY type programmed.\n");
    return false;
  }
  return true;
}

}  // namespace

BOOLEAN _NalAmbriSetExternalLoopback(NAL_ADAPTER_STRUCTURE* Adapter, NAL_LINK_SETTINGS* Settings) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  const ambr_phy_type phy = hw->phy.type;
  const bool negotiates = phy == ambr_phy_AmbriPhyB || phy == ambr_phy_AmbriPhyA;
  const u32 speed = Settings->ForcedSpeedDuplex;
  bool result = true;
  switch (speed) {
    case NAL_SPEED_DUPLEX_10_FULL:
    case NAL_SPEED_DUPLEX_100_FULL:
      if (negotiates) {
        NegotiatedExternalLoopback(Adapter, speed);
      } else {
        ForcedExternalLoopback(Adapter, speed == NAL_SPEED_DUPLEX_10_FULL ? 10 : 100);
      }
      break;
    case NAL_SPEED_DUPLEX_1000_FULL:
    case NAL_AMBRI_SPEED_MAX:
      result = GigabitExternalLoopback(Adapter, speed);
      break;
    default:
      result = false;
      break;
  }
  if (Adapter->MacType == 53 || Adapter->MacType == 54) WritePhy(Adapter, 0x6051, 0x9004);
  if (Adapter->MacType == NAL_AMBRIAC) WritePhyPage(Adapter, 6, 18, 0x0008);
  if (result) Data(Adapter)->LoopbackMode = NAL_AMBRI_LOOPBACK_EXTERNAL;
  return result ? TRUE : FALSE;
}

BOOLEAN _NalAmbriAFSetExternalLoopback(NAL_ADAPTER_STRUCTURE* Adapter,
                                       NAL_LINK_SETTINGS* Settings) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  const u32 speed = Settings->ForcedSpeedDuplex;
  const bool multi_gig = speed == NAL_SPEED_DUPLEX_2500_FULL || speed == NAL_AMBRI_SPEED_MAX;
  if (speed != NAL_SPEED_DUPLEX_10_FULL && speed != NAL_SPEED_DUPLEX_100_FULL &&
      speed != NAL_SPEED_DUPLEX_1000_FULL && !multi_gig) {
    return FALSE;
  }
  // The 2.5 Gb/s advertisement bits of MMD 7 register 0x20 (bits 5 and 7).
  constexpr u32 kMultiGigControl = 7u << 16 | 0x0020;
  u16 value = 0;
  ambr_read_phy_reg(hw, kMultiGigControl, &value);
  value = multi_gig ? value | 0x00A0 : value & 0xFF5F;
  ambr_write_phy_reg(hw, kMultiGigControl, value);
  // EEE off.
  NalSetEeeSetting(Adapter, 5, 0);
  ambr_set_eee_AmbriAF(hw, false, false, false);
  ambr_write_phy_reg(hw, 7u << 16 | 0x003E, 0);
  if (speed == NAL_SPEED_DUPLEX_10_FULL || speed == NAL_SPEED_DUPLEX_100_FULL) {
    WritePhy(Adapter, 9, 0);
    NalDelayMilliseconds(10);
  }
  if (speed == NAL_SPEED_DUPLEX_10_FULL) {
    WritePhy(Adapter, 4, 0x0061);
    NalDelayMilliseconds(10);
  }
  WritePhy(Adapter, 19, 0x8000);
  NalDelayMilliseconds(10);
  WritePhy(Adapter, 0, 0x1200);
  if (speed != NAL_SPEED_DUPLEX_10_FULL && speed != NAL_SPEED_DUPLEX_100_FULL) {
    NalDelayMilliseconds(10);
  }
  Data(Adapter)->LoopbackMode = NAL_AMBRI_LOOPBACK_EXTERNAL;
  return TRUE;
}

// ---- Transceiver loopback ----

namespace {

// The PCS link test of the server models: link up leaves the PCS link
// control alone; without link the loss-of-signal override is set.
void SerdesLinkTest(NAL_ADAPTER_HANDLE Handle, bool ClearForcedFlowControl) {
  const u32 pcs = nalreg::Read(Handle, AMBR_PCS_LINK_STATUS);
  NalDebugPrint(kScriptMask, "_NalAmbriSetSerdesLoopback: AMBR_PCS_LSTAT reads 0x%08x\n", pcs);
  const bool link = (pcs & 0x10) != 0;
  if (link) {
    NalDebugPrint(kScriptMask, "_NalAmbriSetSerdesLoopback: Link is up\n");
  } else {
    NalDebugPrint(kScriptMask, "_NalAmbriSetSerdesLoopback: Link is down\n");
    if (ClearForcedFlowControl) _NalAmbriUpdateMacRegister(Handle, AMBR_PCS_LCTL, 0, 1u << 16);
    _NalAmbriUpdateMacRegister(Handle, AMBR_PCS_LCTL, 0x3D, 0);
    NalDebugPrint(kScriptMask, "_NalAmbriSetSerdesLoopback: setting ILOS\n");
    _NalAmbriUpdateMacRegister(Handle, AMBR_CTRL, kCtrlLossOfSignalInvert, 0);
  }
  NalDebugPrint(kScriptMask, "_NalAmbriSetSerdesLoopback: setting SerDes loopback mode\n");
  NalWriteMacRegister32(Handle, kSerdesControl, kSerdesLoopback);
  NalDelayMilliseconds(10);
}

}  // namespace

BOOLEAN _NalAmbriSetSerdesLoopback(NAL_ADAPTER_STRUCTURE* Adapter) {
  Data(Adapter)->LoopbackMode = NAL_AMBRI_LOOPBACK_TRANSCEIVER;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  if (mac == NAL_AMBRII) {
    NalDebugPrint(kScriptMask, "Fiber/SerDes Darrowgate script running.\n");
    _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL, AMBR_CTRL_SLU, 0);
    _NalAmbriUpdateMacRegister(Adapter, kTxConfigWord, 0, 1u << 31);
    if (!(nalreg::Read(Adapter, AMBR_STATUS) & AMBR_STATUS_LU)) {
      _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL, kCtrlLossOfSignalInvert, 0);
    }
    NalWriteMacRegister32(Adapter, kSerdesControl, kSerdesLoopback);
    NalDelayMilliseconds(10);
  } else if (mac == NAL_AMBRIY) {
    NalDebugPrint(kScriptMask, "Fiber/SerDes Tamsett script running.\n");
    _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL, 0, kCtrlLossOfSignalInvert);
    SerdesLinkTest(Adapter, false);
  } else if (mac == NAL_AMBRIZ) {
    NalDebugPrint(kScriptMask, "Fiber/SerDes Brisden script running.\n");
    _NalAmbriUpdateMacRegister(Adapter, AMBR_RCTL, 0xC0, 0);
    NalWriteMacRegister32(Adapter, kSerdesControl, kSerdesLoopback);
    _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL, 0x41, ~0xE7FFFFF7u);
    _NalAmbriUpdateMacRegister(Adapter, kCopperSerdesSwitch, 0, 1u << 2);
    _NalAmbriUpdateMacRegister(Adapter, AMBR_PCS_LCTL, 0x3D, 1u << 16);
  } else if (mac < NAL_AMBRIAA) {
    _NalAmbriUpdateMacRegister(Adapter, AMBR_RCTL, 0xC0, 0);
  } else {
    NalDebugPrint(kScriptMask, "Fiber/SerDes Ollanby script running.\n");
    _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL, 0x41, kCtrlLossOfSignalInvert | 0x18000000);
    _NalAmbriUpdateMacRegister(Adapter, AMBR_RCTL, 0xC0, 0);
    _NalAmbriUpdateMacRegister(Adapter, kCopperSerdesSwitch, 0, 1u << 2);
    if (mac < NAL_AMBRIAD) _NalAmbriUpdateMacRegister(Adapter, kPcsConfig, 0x1, 0);
    SerdesLinkTest(Adapter, true);
  }
  return TRUE;
}

// ---- PHY loopback scripts of the later PHY generations ----

BOOLEAN _NalAmbriSetPhyLoopbackChipset(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  if (_NalAmbriGetHw(Adapter)->phy.type == ambr_phy_AmbriPhyC) {
    NalDebugPrint(kScriptMask, "Entering Ashcombe special PHY setup\n");
    _NalAmbriUpdatePhyRegister16(Adapter, 21, 0, 0x0008);
    _NalAmbriUpdatePhyRegister16Ex(Adapter, 776, 18, 0x0001, 0);
    WritePhyPage(Adapter, 0, 19, 0x8001);
  }
  WritePhy(Adapter, 0, Speed == 10 ? 0x4100 : Speed == 100 ? 0x6100 : 0x4140);
  NalDelayMilliseconds(500);
  return TRUE;
}

BOOLEAN _NalAmbriSetPhyLoopbackAmbriPhyB(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  NalDebugPrint(kScriptMask, "Enabling Ath PHY Loopback\n");
  if (Speed == 10) {
    WritePhy(Adapter, 0, 0x4100);
  } else if (Speed == 100) {
    WritePhy(Adapter, 0, 0x6100);
  } else {
    WritePhy(Adapter, 20, 0x002C);
    WritePhy(Adapter, 0, 0x4140);
  }
  // Debug registers: address in 29, data in 30.
  const std::pair<u16, u16> debug[] = {
      {0x0029, 0x0000}, {0x0011, 0x0000}, {0x000B, 0x0000}, {0x0003, 0x03FF}};
  for (const auto& [address, value] : debug) {
    WritePhy(Adapter, 29, address);
    WritePhy(Adapter, 30, value);
  }
  NalDelayMilliseconds(250);
  WritePhyPage(Adapter, 769, 16, 0x21C0);
  WritePhyPage(Adapter, 776, 16, 0x0440);
  WritePhyPage(Adapter, 776, 18, 0x0101);
  NalDelayMilliseconds(500);
  return TRUE;
}

BOOLEAN _NalAmbriADSetPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  struct Row {
    u16 speed;
    const char* message;
    u16 control;
    u16 code;
    u32 mac_speed;
  };
  static constexpr Row kRows[] = {
      {10, "Setting AmbriAD PHY into loopback at 10 Mbps\n", 0x4100, 4, 0x000},
      {100, "Setting AmbriAD PHY into loopback at 100 Mbps\n", 0x6100, 5, 0x100},
      {1000, "Setting AmbriAD PHY into loopback at 1000 Mbps\n", 0x4140, 6, 0x200},
  };
  BOOLEAN result = FALSE;
  for (const Row& row : kRows) {
    if (row.speed != Speed) continue;
    NalDebugPrint(kScriptMask, "%s", row.message);
    _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL_EXT, 0, kCtrlExtLinkMode);
    _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL, row.mac_speed | 0x1801, kCtrlSpeedMask);
    _NalAmbriUpdatePhyRegister16Ex(Adapter, 2, 21, row.code | 0x4000, 0x0007);
    WritePhyPage(Adapter, 0, 0, row.control | 0x8000);
    NalDelayMilliseconds(250);
    WritePhyPage(Adapter, 0, 0, row.control);
    NalDelayMilliseconds(250);
    result = TRUE;
  }
  NalDelayMicroseconds(500);
  return result;
}

BOOLEAN _NalAmbriAFSetPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed) {
  struct Row {
    u16 speed;
    const char* message;
    u16 control;
    u16 first;
    u16 second;
  };
  static constexpr Row kRows[] = {
      {2500, "Setting AmbriAF PHY into loopback at 2500 Mbps\n", 0x6140, 0x01AC, 0x01BC},
      {1000, "Setting AmbriAF PHY into loopback at 1000 Mbps\n", 0x4140, 0x00AC, 0x00BC},
      {100, "Setting AmbriAF PHY into loopback at 100 Mbps\n", 0x6100, 0x006C, 0x007C},
      {10, "Setting AmbriAF PHY into loopback at 10 Mbps\n", 0x4100, 0x002C, 0x003C},
  };
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  for (const Row& row : kRows) {
    if (row.speed != Speed) continue;
    NalDebugPrint(kScriptMask, "%s", row.message);
    _NalAmbriUpdateMacRegister(Adapter, AMBR_CTRL, 0, 1u << 11);
    _NalAmbriUpdateMacRegister(Adapter, AMBR_RCTL, 0, 0xC0);
    // MMD 1 register 4: bit 13 selects the 2.5 Gb/s speed.
    constexpr u32 kPmaControl2 = 1u << 16 | 4;
    u16 value = 0;
    ambr_read_phy_reg_AmbriPhyF(hw, kPmaControl2, &value);
    NalDelayMicroseconds(500);
    value = Speed == 2500 ? value | 0x2000 : value & ~0x2000;
    ambr_write_phy_reg_AmbriPhyF(hw, kPmaControl2, value);
    NalDelayMicroseconds(500);
    ambr_write_phy_reg_mdic(hw, 0, row.control);
    NalDelayMicroseconds(500);
    NalWriteMacRegister32(Adapter, kMacPhyControl, 0x03E00000);
    NalDelayMicroseconds(500);
    ambr_write_phy_reg_mdic(hw, 31, 0xB001);
    NalDelayMicroseconds(500);
    ambr_write_phy_reg_mdic(hw, 0, row.first);
    NalDelayMicroseconds(500);
    ambr_write_phy_reg_mdic(hw, 0, row.second);
    NalDelayMicroseconds(500);
    NalWriteMacRegister32(Adapter, kMacPhyControl, 0);
    NalDelayMicroseconds(500);
    return TRUE;
  }
  return FALSE;
}

// ---- Line loopback ----

NAL_STATUS _NalAmbriSetPhyLineLoopbackBit(NAL_ADAPTER_STRUCTURE* Adapter, BOOLEAN Enable, u32 Page,
                                          u32 Register) {
  NAL_LINK_STATE state = {};
  NalGetLinkState(Adapter, &state);
  if (Enable && state.LoopbackMode != NAL_AMBRI_LOOPBACK_NONE) return NAL_NOT_IMPLEMENTED;
  u16 value = 0;
  NalReadPhyRegister16Ex(Adapter, Page, Register, &value);
  value = Enable ? value | 0x4000 : value & ~0x4000;
  return NalWritePhyRegister16Ex(Adapter, Page, Register, value);
}

NAL_STATUS _NalAmbriSetLineLoopback(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (NalGetMediaType(Handle) != 0) return NAL_NOT_IMPLEMENTED;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const ambr_phy_type phy = _NalAmbriGetHw(Handle)->phy.type;
  if (phy == ambr_phy_AmbriPhyD || phy == ambr_phy_wex) {
    return _NalAmbriSetPhyLineLoopbackBit(adapter, Enable, 2, 21);
  }
  if (adapter->MacType == NAL_AMBRIK && phy == ambr_phy_m88) {
    return _NalAmbriSetPhyLineLoopbackBit(adapter, Enable, 0, 20);
  }
  return NAL_NOT_IMPLEMENTED;
}
