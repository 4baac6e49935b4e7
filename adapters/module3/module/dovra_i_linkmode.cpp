// The link modes of DovraA and DovraB: the physical link (XAUI, CX4, KX4,
// KX, BX, SFI, KR, XFI, SGMII and their autonegotiation variants) as the
// link-mode select (bits 15:13), the 1-gigabit kind (bit 9) and the
// 10-gigabit parallel interface (bits 8:7) of link control 0x42A0 and the
// serial interface (bits 17:16) of 0x42A8 choose it.
#include "dovra_i_link.h"
#include "dovra_models.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace {

constexpr u32 kLinkControl = 0x042A0;
constexpr u32 kLinkControl2 = 0x042A8;
constexpr u32 kLmsMask = 0xE000;
constexpr u32 kOneGigKind = 0x0200;
constexpr u32 kParallelMask = 0x0180;
constexpr u32 kSerialMask = 0x30000;
constexpr u32 kRestart = 1u << 12;

constexpr int kKeep = -1;  // the field is neither tested nor changed

struct LinkModeRow {
  NAL_LINK_MODE code;
  const char* name;
  u32 lms;
  int one_gig_kind;  // 0, 1 or kKeep
  int parallel;      // 0, 0x80, 0x100 or kKeep
  int serial;        // 0, 0x10000, 0x20000 or kKeep
};

constexpr LinkModeRow kRows[] = {
    {6, "XAUI 10gb No AN", 0x2000, kKeep, 0, kKeep},
    {7, "CX4 10gb No AN", 0x2000, kKeep, 0x100, kKeep},
    {8, "KX/KX4 1gb/10gb", 0x8000, 1, 0x80, kKeep},
    {9, "KX/KX4 1g/10g with Clause 37 1gb AN ", 0xC000, 1, 0x80, kKeep},
    {10, "BX 1gb", 0x0000, 0, kKeep, kKeep},
    {11, "BX 1gb with Clause 37 AN", 0x4000, 0, kKeep, kKeep},
    {12, "KX4 10gb No AN", 0x2000, kKeep, 0x80, kKeep},
    {13, "KX 1gb", 0x0000, 1, kKeep, kKeep},
    {14, "SFI 1gb", 0x0000, 0, kKeep, kKeep},
    {15, "SFI 1gb with Clause 37 AN", 0x4000, 0, kKeep, kKeep},
    {16, "SFI 10gb Serial No Backplane AN", 0x6000, kKeep, kKeep, 0x20000},
    {17, "KR 10gb Serial No Backplane AN", 0x6000, kKeep, kKeep, 0},
    {18, "XFI 10gb Serial No Backplane AN", 0x6000, kKeep, kKeep, 0x10000},
    {19, "KR/KX4/KX 1gb/10gb No 1gb AN", 0x8000, 1, 0x80, 0},
    {20, "KR/KX4/KX with Clause 37 1gb AN", 0xC000, 1, 0x80, 0},
    {21, "KR/KX4/KX/SGMII 100mb/1gb/10gb", 0xE000, 1, 0x80, 0},
    {22, "SGMII KX 100mb/1gb", 0xA000, 1, kKeep, kKeep},
    {23, "SGMII SFI 100mb/1gb", 0xA000, 0, kKeep, kKeep},
    {24, "KX/BX 1gb", 0x0000, 1, kKeep, kKeep},
    {25, "KX/BX 1gb with Clause 37 AN", 0x4000, 1, kKeep, kKeep},
};

constexpr NAL_LINK_MODE kDovraAModes[] = {6, 7, 8, 9, 10, 11, 12, 13};
constexpr NAL_LINK_MODE kDovraBModes[] = {6, 7, 22, 23, 24, 25, 14, 15, 16, 17, 18, 19, 20, 21, 12};

const LinkModeRow* RowOf(NAL_LINK_MODE Code) {
  for (const LinkModeRow& row : kRows) {
    if (row.code == Code) return &row;
  }
  return nullptr;
}

// The code with its display name registered.
NAL_LINK_MODE Named(NAL_LINK_MODE Code) {
  const LinkModeRow* row = RowOf(Code);
  return row != nullptr ? NalMakeLinkModeCode(Code, row->name) : NalMakeLinkModeCode(0, "Unknown");
}

NAL_LINK_MODE Decode(NAL_MAC_TYPE Mac, u32 Control, u32 Control2) {
  const u32 lms = Control & kLmsMask;
  const bool kind = (Control & kOneGigKind) != 0;
  const u32 parallel = Control & kParallelMask;
  const u32 serial = Control2 & kSerialMask;
  NAL_LINK_MODE code = 0;
  if (lms == 0x2000) {
    if (parallel == 0x100) code = 7;
    if (parallel == 0) code = 6;
    if (parallel == 0x80) code = 12;
  }
  if (Mac == NAL_DOVRAA) {
    if (!kind) {
      if (lms == 0x4000) code = 11;
      if (lms == 0) code = 10;
    } else if (lms == 0) {
      code = 13;
    } else if (parallel == 0x80) {
      if (lms == 0xC000) code = 9;
      if (lms == 0x8000) code = 8;
    }
    return code;
  }
  if (lms == 0x4000) code = kind ? 25 : 15;
  if (lms == 0) code = kind ? 24 : 14;
  if (lms == 0xA000) code = kind ? 22 : 23;
  if (lms == 0x6000) {
    if (serial == 0x20000) code = 16;
    if (serial == 0x10000) code = 18;
    if (serial == 0) code = 17;
  } else if (kind && parallel == 0x80 && serial == 0) {
    if (lms == 0x8000) code = 19;
    if (lms == 0xC000) code = 20;
    if (lms == 0xE000) code = 21;
  }
  return code;
}

u32 Apply(u32 Word, u32 Mask, int Field) {
  return Field == kKeep ? Word : (Word & ~Mask) | static_cast<u32>(Field);
}

}  // namespace

NAL_LINK_MODE _NalDovraGetLinkMode(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return Named(0);
  const u32 control = NalReadMacRegister32Value(Handle, kLinkControl);
  const u32 control2 = NalReadMacRegister32Value(Handle, kLinkControl2);
  return Named(Decode(_NalHandleToStructurePtr(Handle)->MacType, control, control2));
}

NAL_STATUS _NalDovraSetLinkMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_MODE Mode) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  // A code outside the table would leave link mode 0 programmed under a
  // name it does not have: refuse it and leave the registers alone.
  const LinkModeRow* row = RowOf(Mode);
  if (row == nullptr) return NAL_INVALID_PARAMETER;
  (void)Named(Mode);
  const bool dovrab = _NalHandleToStructurePtr(Handle)->MacType == NAL_DOVRAB;
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  u32 control = hw->mac.orig_autoc;
  u32 control2 = hw->mac.orig_autoc2;
  if (!hw->mac.orig_link_settings_stored) {
    control = NalReadMacRegister32Value(Handle, kLinkControl);
    if (dovrab) control2 = NalReadMacRegister32Value(Handle, kLinkControl2);
  }
  control = (control & ~kLmsMask) | row->lms;
  control = Apply(control, kOneGigKind,
                  row->one_gig_kind == kKeep ? kKeep : row->one_gig_kind * 0x200);
  control = Apply(control, kParallelMask, row->parallel);
  if (dovrab) {
    control2 = Apply(control2, kSerialMask, row->serial);
    hw->mac.orig_autoc2 = control2;
    NalWriteMacRegister32(Handle, kLinkControl2, control2);
  }
  hw->mac.orig_autoc = control;
  NalWriteMacRegister32(Handle, kLinkControl, control | kRestart);
  if (dovrab) (void)dovra_reset_pipeline_DovraB(hw);
  hw->mac.orig_link_settings_stored = true;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetSupportedLinkMode(NAL_ADAPTER_HANDLE Handle, u32* Modes, u32* Count) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Modes == nullptr || Count == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_MAC_TYPE mac = _NalHandleToStructurePtr(Handle)->MacType;
  const NAL_LINK_MODE* list = nullptr;
  u32 count = 0;
  if (mac == NAL_DOVRAA) {
    list = kDovraAModes;
    count = sizeof(kDovraAModes) / sizeof(kDovraAModes[0]);
  } else if (mac == NAL_DOVRAB) {
    list = kDovraBModes;
    count = sizeof(kDovraBModes) / sizeof(kDovraBModes[0]);
  } else {
    *Count = 0;
    return NAL_FEATURE_NOT_SUPPORTED;
  }
  for (u32 i = 0; i < count; i++) Modes[i] = Named(list[i]);
  *Count = count;
  return NAL_SUCCESS;
}
