// The Ambri module's power and errata handling: the EEE settings of the
// server models, K1 of the chipset-integrated models, the FIFO access
// switch, the jumbo-frame workaround of the rowan PHY generation and the
// register scripts of hardware initialisation and start.
#include "ambr_AmbriO.h"
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalregbits.h"

namespace {

constexpr u32 kEee1 = 0x0E30;
constexpr u32 kEee2 = 0x0E34;
constexpr u32 kEee3 = 0x0E3C;  // AmbriAF
constexpr u32 kDebugModule = 0x100000;
constexpr u32 kExtendedControl = 0x0018;
constexpr u32 kJumboControlBit = 0x1000;
constexpr u32 kPacketBufferEcc = 0x100C;
constexpr u32 kFifoAccessBit = 0x00010000;
constexpr u32 kHostInterfaceControl = 0x8F00;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

// One EEE setting: its register (0 E1, 1 E2, 2 E3), first bit and width.
struct EeeField {
  u32 reg;
  u32 shift;
  u32 bits;
  bool settable;
};

// Settings 1 to 17; setting 16 has no field.
bool FieldOf(u32 Setting, bool AmbriAF, EeeField* Field) {
  static constexpr EeeField kFields[] = {
      {0, 16, 1, true}, {0, 17, 1, true},  {0, 18, 1, true},  {0, 19, 1, true},
      {0, 28, 1, true}, {0, 29, 1, false}, {0, 31, 1, false}, {0, 30, 1, false},
      {1, 8, 8, true},  {1, 0, 8, true},   {1, 16, 6, true},  {1, 22, 1, true},
      {1, 23, 1, true}, {1, 24, 2, true},  {1, 26, 6, true},
  };
  if (Setting >= 1 && Setting <= 15) {
    *Field = kFields[Setting - 1];
    return true;
  }
  // Register 0x0E3C is AmbriAF's alone; the setting does not exist elsewhere.
  if (Setting == 17 && AmbriAF) {
    *Field = {2, 0, 8, true};
    return true;
  }
  return false;
}

u32 FieldMask(const EeeField& Field) {
  return (Field.bits >= 32 ? 0xFFFFFFFFu : (1u << Field.bits) - 1) << Field.shift;
}

u32 EeeRegister(u32 Index) {
  return Index == 0 ? kEee1 : Index == 1 ? kEee2 : kEee3;
}

}  // namespace

// ---- EEE settings ----

NAL_STATUS _NalAmbriSetEeeSetting(NAL_ADAPTER_HANDLE Handle, u32 Setting, u32 Value) {
  const bool af = AdapterOf(Handle)->MacType == NAL_AMBRIAF;
  EeeField field = {};
  if (!FieldOf(Setting, af, &field) || !field.settable) return NAL_INVALID_PARAMETER;
  u32 words[3] = {NalReadMacRegister32Value(Handle, kEee1), NalReadMacRegister32Value(Handle, kEee2),
                  af ? NalReadMacRegister32Value(Handle, kEee3) : 0};
  const u32 mask = FieldMask(field);
  words[field.reg] = (words[field.reg] & ~mask) | ((Value << field.shift) & mask);
  NalWriteMacRegister32(Handle, kEee2, words[1]);
  NalWriteMacRegister32(Handle, kEee1, words[0]);
  if (field.reg == 2) NalWriteMacRegister32(Handle, kEee3, words[2]);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetEeeSetting(NAL_ADAPTER_HANDLE Handle, u32 Setting, u32* Value) {
  const bool af = AdapterOf(Handle)->MacType == NAL_AMBRIAF;
  EeeField field = {};
  if (Value == nullptr || !FieldOf(Setting, af, &field)) return NAL_INVALID_PARAMETER;
  *Value = (NalReadMacRegister32Value(Handle, EeeRegister(field.reg)) & FieldMask(field)) >>
           field.shift;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetEeeDefaults(NAL_ADAPTER_HANDLE Handle) {
  if (AdapterOf(Handle)->MacType == NAL_AMBRIAF) _NalAmbriSetEeeSetting(Handle, 17, 59);
  _NalAmbriSetEeeSetting(Handle, 10, 60);
  _NalAmbriSetEeeSetting(Handle, 11, 0);
  _NalAmbriSetEeeSetting(Handle, 12, 1);
  _NalAmbriSetEeeSetting(Handle, 13, 1);
  _NalAmbriSetEeeSetting(Handle, 14, 3);
  _NalAmbriSetEeeSetting(Handle, 15, 2);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriACGetEeeAdvertisement(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Advertised) {
  if (Advertised == nullptr) return NAL_INVALID_PARAMETER;
  u16 value = 0;
  if (ambr_read_xmdio_reg(_NalAmbriGetHw(Handle), 60, 7, &value) != AMBR_SUCCESS) {
    return NAL_INVALID_PARAMETER;
  }
  *Advertised = (value & 0x6) != 0 ? TRUE : FALSE;
  return NAL_SUCCESS;
}

// The hardware code's failure is reported, not hidden.
NAL_STATUS _NalAmbriEnableEee(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  hw->dev_spec.AmbriY.eee_disable = !Enable;
  const NAL_MAC_TYPE mac = AdapterOf(Handle)->MacType;
  const s32 result = mac == NAL_AMBRIAC   ? ambr_set_eee_AmbriAC(hw, true, true)
                     : mac == NAL_AMBRIAF ? ambr_set_eee_AmbriAF(hw, true, true, true)
                                          : ambr_set_eee_AmbriAB(hw, true, true);
  return result == AMBR_SUCCESS ? NAL_SUCCESS : NAL_CONFIGURATION_FAILED;
}

// ---- K1 and FIFO access ----

NAL_STATUS _NalAmbriEnableK1(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NalDebugPrint(kDebugModule, "K1 %s\n", Enable ? "enabled" : "disabled");
  // A failing change answers with the bad-handle status, as callers know it.
  return _NalAmbriConfigureK1Locked(_NalAmbriGetHw(Handle), Enable != FALSE) == AMBR_SUCCESS
             ? NAL_SUCCESS
             : NAL_INVALID_ADAPTER_HANDLE;
}

s32 _NalAmbriConfigureK1Locked(struct ambr_hw* Hw, bool Enable) {
  if (Hw->phy.ops.acquire == nullptr || Hw->phy.ops.release == nullptr) {
    return ambr_configure_k1_AmbriO(Hw, Enable);
  }
  const s32 locked = Hw->phy.ops.acquire(Hw);
  if (locked != AMBR_SUCCESS) return locked;
  const s32 status = ambr_configure_k1_AmbriO(Hw, Enable);
  Hw->phy.ops.release(Hw);
  return status;
}

NAL_STATUS _NalAmbriConfigureFifoAccess(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  u32 value = 0;
  const NAL_STATUS read = NalReadMacRegister32(Handle, kPacketBufferEcc, &value);
  if (read != NAL_SUCCESS) return read;
  value = Enable ? value | kFifoAccessBit : value & ~kFifoAccessBit;
  return NalWriteMacRegister32(Handle, kPacketBufferEcc, value);
}

// ---- Jumbo frames ----

// Entry n (one past the software's entries) takes the broadcast pattern and
// entries 0 to n are marked valid, under the software flag that guards the
// receive addresses against the platform's firmware.
NAL_STATUS _NalAmbriEnableJumboWorkaround(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NalDebugPrint(kDebugModule, "Jumbo Frames workaround %s\n", Enable ? "enabled" : "disabled");
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  if (Enable) {
    const u32 n = NalGetReceiveAddressCount(Handle);
    if (ambr_acquire_swflag_AmbriO(hw) != AMBR_SUCCESS) return NAL_CONFIGURATION_FAILED;
    NalWriteMacRegister32(Handle, AMBR_RAL(n), 0xFFFFFFFF);
    NalWriteMacRegister32(Handle, AMBR_RAH(n), 0x0000FFFF);
    for (u32 k = 0; k <= n; k++) nalreg::SetBits(Handle, AMBR_RAH(k), AMBR_RAH_AV);
    ambr_release_swflag_AmbriO(hw);
    if (ambr_rowan_jumbo_workaround_AmbriO(hw, true) != AMBR_SUCCESS) {
      return NAL_CONFIGURATION_FAILED;
    }
    nalreg::SetBits(Handle, kExtendedControl, kJumboControlBit);
    return NAL_SUCCESS;
  }
  if (ambr_rowan_jumbo_workaround_AmbriO(hw, false) != AMBR_SUCCESS) {
    return NAL_CONFIGURATION_FAILED;
  }
  nalreg::ClearBits(Handle, kExtendedControl, kJumboControlBit);
  return NAL_SUCCESS;
}

// ---- Register scripts ----

void _NalAmbriInitTarn3PhyForAmbriN(NAL_ADAPTER_HANDLE Handle) {
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  if (AdapterOf(Handle)->MacType != NAL_AMBRIN || hw->phy.type != ambr_phy_tarn_3) return;
  static constexpr u16 kScript[][2] = {
      {0, 0x8000},      {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0},
      {0x2010, 0x10B0}, {0x2011, 0x0000}, {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE},
      {0x2F70, 0x29E4}, {31, 0x0000},     {0, 0x0140},      {0x1F30, 0x1606}, {0x1F31, 0xB814},
      {0x1F35, 0x012A}, {0x1F3E, 0x0067}, {0x1F54, 0x0065}, {0x1F55, 0x002A}, {0x1F56, 0x002A},
      {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210}, {0x1895, 0x0003},
      {0x1796, 0x0008}, {0x1F98, 0xD008}, {0x187A, 0x0800}, {31, 0x0000},     {0, 0x1340},
  };
  for (const auto& write : kScript) ambr_write_phy_reg(hw, write[0], write[1]);
}

void _NalAmbriApplyStartWorkaround(NAL_ADAPTER_STRUCTURE* Adapter) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  if (hw->mac.type != ambr_AmbriU && hw->mac.type != ambr_AmbriV) return;
  ambr_write_reg(hw, 0x5BBC, ambr_read_reg(hw, 0x5BBC) | 0x2000);
  ambr_write_reg(hw, AMBR_TXQ_ARB0, (ambr_read_reg(hw, AMBR_TXQ_ARB0) & ~0x10000000u) | 0x20000000);
}

void _NalAmbriInitializeHardwareBits(NAL_ADAPTER_HANDLE Handle) {
  const NAL_MAC_TYPE mac = AdapterOf(Handle)->MacType;
  if (mac < 20 || mac > 60) return;
  const auto read = [Handle](u32 Offset) { return NalReadMacRegister32Value(Handle, Offset); };
  const auto write = [Handle](u32 Offset, u32 Value) { NalWriteMacRegister32(Handle, Offset, Value); };
  // Bit 28 of queue 1's arbitration is the inverse of TX_CTRL bit 28.
  const auto arb1_bit28 = [&](u32 Value) {
    return (read(AMBR_TX_CTRL) & 0x10000000) ? Value & ~0x10000000u : Value | 0x10000000;
  };
  u32 x = read(AMBR_TXQ_CTRL0) | 0x400000;
  u32 y = read(AMBR_TXQ_ARB0) & 0x87FFFFFF;
  if (mac == 20) {
    write(AMBR_TXQ_CTRL1, read(AMBR_TXQ_CTRL1) | 0x400000);
    write(AMBR_TXQ_ARB1, arb1_bit28(read(AMBR_TXQ_ARB1) | 0x7000000));
    y |= 0x200000 | 0x3800000;
  } else if (mac == 30 || mac == 31) {
    write(kExtendedControl, (read(kExtendedControl) & ~0x800000u) | 0x400000);
    write(AMBR_CTRL, read(AMBR_CTRL) & ~0x20000000u);
  } else if (mac == 40) {
    if (NalGetMediaType(Handle) != 0) y |= 0x100000;
    write(AMBR_TXQ_ARB1, arb1_bit28(read(AMBR_TXQ_ARB1)));
    x |= 0x4000;
    write(AMBR_TXQ_CTRL1, read(AMBR_TXQ_CTRL1) | 0x400000);
  } else if (mac >= 50 && mac <= 52) {
    write(AMBR_TXQ_CTRL1, read(AMBR_TXQ_CTRL1) | 0x400000);
    write(kExtendedControl, read(kExtendedControl) | 0x400000);
    y |= 0x5800000;
    write(AMBR_TXQ_ARB1, arb1_bit28(read(AMBR_TXQ_ARB1)) | 0x5000000);
  }
  write(AMBR_TXQ_CTRL0, x);
  write(AMBR_TXQ_ARB0, y);
}

// The host-interface control pulse of the boards whose record says the
// manageability host interface is there.
void _NalAmbriPulseHostInterfaceControl(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (!_NalAmbriGetHw(Adapter)->mac.arc_subsystem_valid) return;
  NalWriteMacRegister32(Adapter, kHostInterfaceControl, 0x40);
  NalDelayMilliseconds(2);
  NalWriteMacRegister32(Adapter, kHostInterfaceControl, 0x80);
  NalDelayMilliseconds(2);
}
