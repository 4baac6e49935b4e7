// The link modes of the Ambri server models: the MAC runs towards a copper
// PHY, an SGMII PHY, a SerDes link or a backplane, as the link-mode field
// (bits 22-23) of the extended control register says.
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "nalregbits.h"

namespace {

constexpr u32 kLinkModeShift = 22;
constexpr u32 kLinkModeMask = 0x3u << kLinkModeShift;
constexpr u32 kLinkModeBackplane = 0x1u << kLinkModeShift;
constexpr u32 kLinkModeSgmii = 0x2u << kLinkModeShift;
constexpr u32 kLinkModeSerdes = 0x3u << kLinkModeShift;
constexpr u32 kSerdesPathSelect = 0x0034;
constexpr u32 kPcsLctl = 0x4208;

NAL_LINK_MODE Unknown() {
  return NalMakeLinkModeCode(0, "Unknown");
}
NAL_LINK_MODE Copper() {
  return NalMakeLinkModeCode(2, "Copper");
}
NAL_LINK_MODE Sgmii() {
  return NalMakeLinkModeCode(3, "SGMII");
}
NAL_LINK_MODE Serdes() {
  return NalMakeLinkModeCode(4, "SerDes");
}
NAL_LINK_MODE Backplane1000() {
  return NalMakeLinkModeCode(5, "1000BASE-KX");
}
NAL_LINK_MODE Backplane2500() {
  return NalMakeLinkModeCode(26, "2500BASE-KX");
}

bool HasLinkModes(NAL_MAC_TYPE Mac) {
  return Mac >= NAL_AMBRIY && Mac < 65535;
}

using nalreg::Read;

}  // namespace

NAL_LINK_MODE _NalAmbriGetLinkMode(NAL_ADAPTER_HANDLE Handle) {
  NAL_LINK_MODE mode = Unknown();
  if (!_NalIsHandleValid(Handle) || !HasLinkModes(_NalHandleToStructurePtr(Handle)->MacType)) {
    return mode;
  }
  switch (Read(Handle, AMBR_CTRL_EXT) & kLinkModeMask) {
    case 0:
      return Copper();
    case kLinkModeSgmii:
      return Sgmii();
    case kLinkModeSerdes:
      return Serdes();
    default: {
      NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
      if (adapter->MacType == NAL_AMBRIAC &&
          adapter->DeviceId == nalids::kAmbriBackplane2500DeviceId) {
        const u32 status = Read(Handle, AMBR_STATUS);
        if (!(status & (1u << 13)) && (status & (1u << 12))) return Backplane2500();
      }
      return Backplane1000();
    }
  }
}

NAL_STATUS _NalAmbriSetLinkMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_MODE Mode) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  if (!HasLinkModes(mac)) return NAL_FEATURE_NOT_SUPPORTED;
  u32 ext = Read(Handle, AMBR_CTRL_EXT) & ~kLinkModeMask;
  u32 path = Read(Handle, kSerdesPathSelect);
  u32 pcs = Read(Handle, kPcsLctl);
  u32 ctrl = Read(Handle, AMBR_CTRL);
  const bool early_server = mac == NAL_AMBRIY || mac == NAL_AMBRIZ;
  const bool newer = mac >= NAL_AMBRIAA;
  if (Mode == Copper()) {
    if (early_server && !(Read(Handle, AMBR_EECD) & (1u << 8))) ext &= ~(1u << 10);
  } else if (Mode == Sgmii()) {
    ext |= kLinkModeSgmii;
    if (early_server && !(Read(Handle, AMBR_EECD) & (1u << 8))) {
      ext |= 1u << 10;
      NalWriteMacRegister32(Handle, AMBR_CTRL_EXT, ext);
      ext &= ~(1u << 6);
    }
    if (newer) {
      path &= ~(1u << 2);
      pcs = (pcs | 1u << 16) & ~(1u << 18);
      NalWriteMacRegister32(Handle, kSerdesPathSelect, path);
      NalWriteMacRegister32(Handle, kPcsLctl, pcs);
    }
  } else if (Mode == Serdes()) {
    ext |= kLinkModeSerdes;
    if (newer) {
      pcs |= 1u << 16 | 1u << 18;
      path |= 1u << 2;
      ctrl |= 1u << 7;
      NalWriteMacRegister32(Handle, AMBR_CTRL, ctrl);
      NalWriteMacRegister32(Handle, kSerdesPathSelect, path);
      NalWriteMacRegister32(Handle, kPcsLctl, pcs);
    }
  } else if (Mode == Backplane1000()) {
    if (!newer) return NAL_INVALID_PARAMETER;
    ext |= kLinkModeBackplane;
    pcs &= ~(1u << 16 | 1u << 18);
    path &= ~(1u << 2);
    ctrl |= 0x0A40;
    NalWriteMacRegister32(Handle, AMBR_CTRL, ctrl);
    NalWriteMacRegister32(Handle, kSerdesPathSelect, path);
    NalWriteMacRegister32(Handle, kPcsLctl, pcs);
  }
  return NalWriteMacRegister32(Handle, AMBR_CTRL_EXT, ext);
}

NAL_STATUS _NalAmbriGetSupportedLinkMode(NAL_ADAPTER_HANDLE Handle, u32* Modes, u32* Count) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  if (!HasLinkModes(mac)) return NAL_FEATURE_NOT_SUPPORTED;
  if (Modes == nullptr || Count == nullptr) return NAL_INVALID_PARAMETER;
  Modes[0] = Copper();
  Modes[1] = Sgmii();
  Modes[2] = Serdes();
  *Count = 3;
  if (mac >= NAL_AMBRIAA) {
    Modes[3] = Backplane1000();
    *Count = 4;
  }
  return NAL_SUCCESS;
}
