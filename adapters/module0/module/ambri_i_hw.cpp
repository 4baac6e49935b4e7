// The Ambri module's hardware routines: start, stop and reset, register,
// PHY and SFP access, and the set-up helpers and capability answers the
// open and the operations table rely on.
#include <cstring>

#include "ambr_AmbriO.h"
#include "ambr_models.h"
#include "ambr_phy.h"
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "ambri_txrx.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalos.h"

namespace {

constexpr u32 kRegisterLimit = AMBR_REGISTER_SPACE_SIZE;
constexpr u32 kLegacyHoleFirst = 0x5800;  // refused below NAL MAC type 6
constexpr u32 kLegacyHoleLast = 0xFFFF;

constexpr u32 kIms = 0x00D0;
constexpr u32 kEimc = 0x1528;
constexpr u32 kGpie = 0x5B68;
constexpr u32 kMdiControl = 0x0024;
constexpr u32 kPcsLctl = 0x4208;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

NAL_AMBRI_PRIVATE_DATA* DataOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalAmbriGetPrivateData(Handle);
}

// Runs Work with the debug categories of Required widened by Mask.
template <typename F>
auto WithDebugMask(NAL_DEBUG_MASK Required, NAL_DEBUG_MASK Mask, F Work) {
  u32 depth = 0;
  NalPushDebugPrintMask(Required, Mask, &depth, TRUE);
  auto result = Work();
  NalPopDebugPrintMask(Required, depth);
  return result;
}

void SetRegisterBits(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Set, u32 Clear) {
  const u32 value = NalReadMacRegister32Value(Handle, Offset);
  NalWriteMacRegister32(Handle, Offset, (value & ~Clear) | Set);
}

// The offset a memory-mapped access uses, or false when it is refused.
bool CheckedOffset(NAL_ADAPTER_STRUCTURE* Adapter, u32* Offset) {
  if (Adapter->MacType == NAL_AMBRIA) *Offset = ambr_translate_register_AmbriA(*Offset);
  if (*Offset >= kRegisterLimit) return false;
  if (Adapter->MacType < NAL_AMBRIC && *Offset >= kLegacyHoleFirst && *Offset <= kLegacyHoleLast) {
    return false;
  }
  return true;
}

}  // namespace

// ---- Register access ----

NAL_STATUS _NalAmbriReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (!CheckedOffset(adapter, &Offset)) return NAL_INVALID_MAC_REGISTER;
  *Value = NalReadRegister32(static_cast<u32>(adapter->RegisterVirtualAddress + Offset));
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (!CheckedOffset(adapter, &Offset)) return NAL_INVALID_MAC_REGISTER;
  NalWriteRegister32(static_cast<u32>(adapter->RegisterVirtualAddress + Offset), Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriReadMacRegister32PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  const u32 io_base = AdapterOf(Handle)->IoBaseAddress;
  if (io_base == 0) return NAL_IO_FAILURE;
  if (Offset >= kRegisterLimit) return NAL_INVALID_MAC_REGISTER;
  NalWritePort32(io_base, Offset);
  *Value = NalReadPort32(io_base + 4);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteMacRegister32PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const u32 io_base = AdapterOf(Handle)->IoBaseAddress;
  if (io_base == 0) return NAL_IO_FAILURE;
  if (Offset >= kRegisterLimit) return NAL_INVALID_MAC_REGISTER;
  NalWritePort32(io_base, Offset);
  NalWritePort32(io_base + 4, Value);
  return NAL_SUCCESS;
}

// Register 0x8 (device status) reads all ones when the window reaches nothing.
NAL_STATUS _NalAmbriTestRegisterAccess(NAL_ADAPTER_STRUCTURE* Adapter) {
  const u32 value =
      NalReadRegister32(static_cast<u32>(Adapter->RegisterVirtualAddress + AMBR_STATUS));
  if (value == 0xFFFFFFFF) {
    NalDebugPrint(0x200,
                  "_NalAmbriTestRegisterAccess: Cannot access to registers - the read register "
                  "value is 0x%X\n",
                  value);
    return NAL_REGISTERS_NOT_ACCESSIBLE;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriTestRegisterPortIoAccess(NAL_ADAPTER_STRUCTURE* Adapter) {
  u32 value = 0xFFFFFFFF;
  _NalAmbriReadMacRegister32PortIo(Adapter, AMBR_STATUS, &value);
  if (value == 0xFFFFFFFF) {
    NalDebugPrint(0x200,
                  "%s: Cannot access to registers (Port I/O) - the read register value is 0x%X\n",
                  "_NalAmbriTestRegisterPortIoAccess", value);
    return NAL_REGISTERS_NOT_ACCESSIBLE;
  }
  return NAL_SUCCESS;
}

uintptr_t _NalAmbriGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress) {
  if (!_NalIsHandleValid(Handle)) {
    if (PhysicalAddress != nullptr) *PhysicalAddress = 0;
    return 0;
  }
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (PhysicalAddress != nullptr) *PhysicalAddress = adapter->RegisterPhysicalAddress;
  return adapter->RegisterVirtualAddress;
}

u32 _NalAmbriGetIoBaseAddress(NAL_ADAPTER_HANDLE Handle) {
  return _NalIsHandleValid(Handle) ? AdapterOf(Handle)->IoBaseAddress : 0;
}

u32 _NalAmbriGetMsixRegisterSpaceSize(NAL_ADAPTER_HANDLE Handle) {
  const NAL_MAC_TYPE mac = AdapterOf(Handle)->MacType;
  return mac >= NAL_AMBRIY || mac == NAL_AMBRIL ? 0x4000 : 0;
}

// ---- PHY ----

NAL_STATUS _NalAmbriInitPhyParams(NAL_ADAPTER_HANDLE Handle) {
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  if (hw->phy.id != 0 && hw->phy.type != ambr_phy_unknown) return NAL_SUCCESS;
  ambr_init_phy_params(hw);
  return NAL_SUCCESS;
}

u32 _NalAmbriGetPhyAddress(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return 0xFFFFFFFF;
  _NalAmbriInitPhyParams(Handle);
  const struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  return hw->phy.id != 0 ? hw->phy.addr : 0xFFFFFFFF;
}

NAL_STATUS _NalAmbriSetPhyAddress(NAL_ADAPTER_HANDLE Handle, u32 Address) {
  if (!_NalIsHandleValid(Handle) || Address > 31) return NAL_INVALID_PARAMETER;
  _NalAmbriGetHw(Handle)->phy.addr = Address;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetPhyId(NAL_ADAPTER_HANDLE Handle, u32* PhyId) {
  if (!_NalIsHandleValid(Handle) || PhyId == nullptr) return NAL_INVALID_PARAMETER;
  _NalAmbriInitPhyParams(Handle);
  *PhyId = _NalAmbriGetHw(Handle)->phy.id;
  return NAL_SUCCESS;
}

namespace {

// The oldest models need the MDI pins set up in the extended control word
// before every management cycle.
void PrepareLegacyMdio(NAL_ADAPTER_HANDLE Handle) {
  if (AdapterOf(Handle)->MacType >= NAL_AMBRIC) return;
  const u32 value = NalReadMacRegister32Value(Handle, AMBR_CTRL_EXT);
  NalWriteMacRegister32(Handle, AMBR_CTRL_EXT, value | 0xF10);
}

}  // namespace

NAL_STATUS _NalAmbriReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  PrepareLegacyMdio(Handle);
  _NalAmbriInitPhyParams(Handle);
  return ambr_read_phy_reg(_NalAmbriGetHw(Handle), Register, Value) == AMBR_SUCCESS
             ? NAL_SUCCESS
             : NAL_HARDWARE_FAILURE;
}

NAL_STATUS _NalAmbriWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  PrepareLegacyMdio(Handle);
  _NalAmbriInitPhyParams(Handle);
  return ambr_write_phy_reg(_NalAmbriGetHw(Handle), Register, Value) == AMBR_SUCCESS
             ? NAL_SUCCESS
             : NAL_HARDWARE_FAILURE;
}

BOOLEAN _NalAmbriIsPhyPageSelectRegister(NAL_ADAPTER_STRUCTURE* Adapter, u32 Register, u16* Value) {
  const ambr_phy_type type = _NalAmbriGetHw(Adapter)->phy.type;
  if (type == ambr_phy_m88) {
    if (Register == 22) {
      *Value &= 0xFF;
      return TRUE;
    }
    if (Register == 29) {
      *Value &= 63;
      return TRUE;
    }
    return FALSE;
  }
  if (type == ambr_phy_AmbriPhyE) return Register == 22 ? TRUE : FALSE;
  if (Register == 31) {
    *Value = static_cast<u16>(*Value >> 5);
    return TRUE;
  }
  return FALSE;
}

NAL_STATUS _NalAmbriReadI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8* Value) {
  return ambr_read_sfp_data_byte(_NalAmbriGetHw(Handle), Offset, Value) == AMBR_SUCCESS
             ? NAL_SUCCESS
             : NAL_SFP_EEPROM_ACCESS_FAILED;
}

NAL_STATUS _NalAmbriWriteI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Value) {
  return ambr_write_sfp_data_byte(_NalAmbriGetHw(Handle), Offset, Value) == AMBR_SUCCESS
             ? NAL_SUCCESS
             : NAL_SFP_EEPROM_ACCESS_FAILED;
}

// Replaces the PHY operations of the hardware record with the module's
// choice (the server groups' semaphore, reset and register access).
void _NalAmbriSetupSgmiiPhyOps(NAL_ADAPTER_STRUCTURE* Adapter) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  struct ambr_phy_ops& ops = hw->phy.ops;
  ambr_get_phy_id(hw);
  ops.read_i2c_byte = ambr_read_i2c_byte_generic;
  ops.write_i2c_byte = ambr_write_i2c_byte_generic;
  ops.acquire = ambr_acquire_phy_AmbriY;
  ops.release = ambr_release_phy_AmbriY;
  ops.commit = ambr_phy_sw_reset_generic;

  const bool sgmii = ambr_sgmii_active_AmbriY(hw);
  const u32 ctrl_ext = ambr_read_reg(hw, AMBR_CTRL_EXT);
  if (sgmii) {
    ops.reset = ambr_phy_hw_reset_sgmii_AmbriY;
    ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext | AMBR_CTRL_EXT_I2C_ENABLED);
  } else {
    ops.reset = ambr_phy_hw_reset_generic;
    ambr_write_reg(hw, AMBR_CTRL_EXT, ctrl_ext & ~AMBR_CTRL_EXT_I2C_ENABLED);
  }

  if (sgmii && !ambr_sgmii_uses_mdio_AmbriY(hw)) {
    ops.read_reg = ambr_read_phy_reg_sgmii_AmbriY;
    ops.write_reg = ambr_write_phy_reg_sgmii_AmbriY;
  } else if (hw->mac.type >= ambr_AmbriAA && hw->mac.type <= ambr_AmbriAC) {
    ops.read_reg = ambr_read_phy_reg_AmbriAA;
    ops.write_reg = ambr_write_phy_reg_AmbriAA;
  } else if (hw->mac.type == ambr_AmbriAD || hw->mac.type == ambr_AmbriAE) {
    ops.read_reg = ambr_read_phy_reg_AmbriPhyE;
    ops.write_reg = ambr_write_phy_reg_AmbriPhyE;
  } else {
    ops.read_reg = ambr_read_phy_reg_tarn;
    ops.write_reg = ambr_write_phy_reg_tarn;
  }
}

// ---- Set-up helpers ----

NAL_STATUS _NalAmbriSetupSharedCode(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  const NAL_MAC_TYPE mac = Adapter->MacType;

  if (Adapter->DeviceId == AMBR_DEV_ID_AMBRIL_FPGA) {
    ambr_setup_init_funcs(hw, false);
    ambr_init_mac_params(hw);
    if (InitFlags & NAL_AMBRI_INIT_NVM_ACCESS) _NalAmbriInitNvmParams(Adapter);
    if (InitFlags & NAL_AMBRI_INIT_TXRX) {
      ambr_init_phy_params(hw);
      hw->phy.ops.acquire = nullptr;
      hw->phy.ops.release = nullptr;
      ambr_get_phy_id(hw);
      if (hw->phy.id == 0x01410CD0) hw->phy.ops.check_polarity = ambr_check_polarity_m88;
    }
  } else {
    if (!(InitFlags & NAL_AMBRI_INIT_DRIVER_UNLOADED)) {
      NalDebugPrint(0x200, "Disabling phy reset due to no unload driver init flag\n");
      hw->phy.reset_disable = true;
    }
    if (!(InitFlags & NAL_AMBRI_INIT_TXRX)) {
      ambr_setup_init_funcs(hw, false);
      const bool indirect =
          (InitFlags & (NAL_AMBRI_INIT_CSR_PCI_IO | NAL_AMBRI_INIT_FORCE_BASE_DRIVER)) ||
          ((InitFlags & NAL_AMBRI_INIT_BASE_DRIVER_IF_PRESENT) && Adapter->BaseDriverPresent == 1);
      if (indirect && (mac == NAL_AMBRIZ || mac >= NAL_AMBRIAA)) {
        ambr_init_mac_ops_generic(hw);
        ambr_init_phy_ops_generic(hw);
        ambr_init_nvm_ops_generic(hw);
        ambr_model_installer installer = mac == NAL_AMBRIAD || mac == NAL_AMBRIAE
                                             ? ambr_init_function_pointers_AmbriAD
                                         : mac == NAL_AMBRIAF ? ambr_init_function_pointers_AmbriAF
                                                              : ambr_init_function_pointers_AmbriY;
        if (installer != nullptr) installer(hw);
      }
      ambr_init_mac_params(hw);
      if (InitFlags & NAL_AMBRI_INIT_NVM_ACCESS) _NalAmbriInitNvmParams(Adapter);
      // The override's routines are the server groups' own (their PHY
      // semaphore goes through the group's firmware-sync operation, which
      // the older models do not have): it is applied to those groups only.
      if (NalAmbriIsServerMac(mac)) _NalAmbriSetupSgmiiPhyOps(Adapter);
    } else if ((InitFlags & NAL_AMBRI_INIT_CSR_PCI_IO) && mac >= NAL_AMBRIAA) {
      ambr_setup_init_funcs(hw, true);
      ambr_init_mac_ops_generic(hw);
      ambr_init_phy_ops_generic(hw);
      ambr_init_nvm_ops_generic(hw);
      ambr_init_mbx_ops_generic(hw);
      ambr_model_installer installer = mac == NAL_AMBRIAD || mac == NAL_AMBRIAE
                                           ? ambr_init_function_pointers_AmbriAD
                                       : mac == NAL_AMBRIAF ? ambr_init_function_pointers_AmbriAF
                                                            : ambr_init_function_pointers_AmbriY;
      if (installer != nullptr) installer(hw);
      ambr_init_mac_params(hw);
      ambr_init_nvm_params(hw);
      ambr_init_phy_params(hw);
      ambr_init_mbx_params(hw);
    } else {
      ambr_setup_init_funcs(hw, true);
    }
  }
  // The tool's software flag on the chipset-integrated models: PHY access
  // goes on even when the flag cannot be taken.
  if (NalAmbriIsChipsetMac(mac)) {
    hw->phy.ops.acquire = ambr_acquire_swflag_AmbriO_bq;
    hw->phy.ops.release = ambr_release_swflag_AmbriO_bq;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriReadBusInfo(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  ambr_get_bus_info(hw);
  if (adapter->MacType < NAL_AMBRIY) {
    hw->bus.func = static_cast<u16>(NalPciLocationFunction(adapter->DeviceLocation.Pci.Location));
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetDriverLoaded(NAL_ADAPTER_HANDLE Handle, BOOLEAN Loaded) {
  const NAL_MAC_TYPE mac = AdapterOf(Handle)->MacType;
  u32 reg = AMBR_CTRL_EXT, bit = 1u << 28;
  switch (mac) {
    case NAL_AMBRIA:
    case NAL_AMBRIB:
    case NAL_AMBRIC:
    case NAL_AMBRID:
    case NAL_AMBRIE:
      return NAL_SUCCESS;
    case NAL_AMBRIG:
    case NAL_AMBRIH:
      reg = AMBR_MNG_CTRL;
      bit = 1u << 27;
      break;
    case NAL_AMBRIK:
    case NAL_AMBRIL:
      reg = AMBR_SW_SEMAPHORE;
      bit = 1u << 3;
      break;
    default:
      break;
  }
  const u32 value = NalReadMacRegister32Value(Handle, reg);
  return NalWriteMacRegister32(Handle, reg, Loaded ? value | bit : value & ~bit);
}

NAL_STATUS _NalAmbriInitOffloadCapabilities(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  const NAL_MAC_TYPE mac = adapter->MacType;
  if (mac < NAL_AMBRII) return NAL_NOT_IMPLEMENTED;
  u32 word = 0x2055;
  if (mac == 52 || mac == 53 || mac == 54 || mac == NAL_AMBRIZ) word |= 0x4000;
  if (mac == NAL_AMBRIZ) word |= 0x8000 | 0x80000;
  if (mac == NAL_AMBRIL || mac == 52 || mac == NAL_AMBRIZ || mac >= NAL_AMBRIAA) word |= 0x10000;
  if (mac == NAL_AMBRIZ || mac >= NAL_AMBRIAA) word |= 0x8000000;
  if (mac >= NAL_AMBRIAA) word |= 0x1000000 | 0x4000000 | 0x400000 | 0x200000;
  if (mac == NAL_AMBRIAA || mac == NAL_AMBRIAB || mac == NAL_AMBRIAC) word |= 0x40000;
  adapter->OffloadMode.Supported = word;
  return NAL_SUCCESS;
}

void _NalAmbriInitFeatures(NAL_ADAPTER_HANDLE Handle) {
  if (NalIsOffloadModeSupported(Handle, 0x2000)) _NalSetDefaultFeatureParameter(Handle);
  if (NalIsOffloadModeSupported(Handle, 0x4000)) {
    _NalAmbriSetDefaultMacshieldConfig(Handle);
  }
  if (NalIsOffloadModeSupported(Handle, 0x8000)) _NalSetDefaultIpSecSaTable(Handle);
  if (NalIsOffloadModeSupported(Handle, 0x4000000)) {
    _NalAmbriSetDefaultTupleFilters(Handle);
  }
  if (NalIsOffloadModeSupported(Handle, 0x10000)) {
    _NalAmbriSetDefaultTimesyncConfig(Handle);
  }
}

namespace {

constexpr u32 kHardwareIdLow = 0x5B7C;
constexpr u32 kHardwareIdHigh = 0x5B80;

// The Count bits of Value from First, in reverse order.
u32 ReversedBits(u64 Value, u32 First, u32 Count) {
  return NalReverseBits(static_cast<u32>(Value >> First) & ((1u << Count) - 1), Count);
}

// A 7-bit sign-and-magnitude number: bit 6 is the sign.
void SplitSignMagnitude(u32 Value, u8* Magnitude, u8* Sign) {
  *Sign = (Value & 0x40) ? 1 : 0;
  *Magnitude = static_cast<u8>(Value & 0x3F);
}

}  // namespace

NAL_STATUS _NalAmbriGetHardwareIdRecord(NAL_ADAPTER_HANDLE Handle, u8* Record) {
  if (!NalAmbriIsServerMac(AdapterOf(Handle)->MacType)) return NAL_NOT_IMPLEMENTED;
  const u64 value = u64{NalReadMacRegister32Value(Handle, kHardwareIdHigh)} << 32 |
                    NalReadMacRegister32Value(Handle, kHardwareIdLow);
  if (value == 0) return NAL_NOT_IMPLEMENTED;

  AMBRI_HARDWARE_ID_RECORD record = {};
  record.RawValue = value;
  record.Field1 = static_cast<u8>(ReversedBits(value, 0, 2));
  record.Field2 = static_cast<u8>(ReversedBits(value, 2, 4));
  record.Field3 = static_cast<u8>(ReversedBits(value, 6, 6));
  record.Field4 = ReversedBits(value, 12, 10);
  const u32 wide = ReversedBits(value, 22, 14);
  record.Field5 = wide >> 4;
  record.Field6 = static_cast<u8>(wide & 0xF);
  SplitSignMagnitude(ReversedBits(value, 36, 7), &record.Field7Magnitude, &record.Field7Sign);
  SplitSignMagnitude(ReversedBits(value, 43, 7), &record.Field8Magnitude, &record.Field8Sign);
  record.Field9 = static_cast<u8>((value >> 50) & 1);
  const bool plausible = record.Field2 >= 6 && record.Field2 <= 12;
  record.Valid = plausible ? 1 : 0;
  std::memcpy(Record, &record, sizeof(record));
  return plausible ? NAL_SUCCESS : NAL_NOT_IMPLEMENTED;
}

u32 _NalAmbriGetMsixVectorMask(NAL_ADAPTER_HANDLE Handle) {
  const NAL_MAC_TYPE mac = AdapterOf(Handle)->MacType;
  if (mac == NAL_AMBRIY) return 0xC0000F0F;
  if (mac == NAL_AMBRIL || mac >= NAL_AMBRIAD) return 0x1F;
  if (mac >= NAL_AMBRIZ && mac <= NAL_AMBRIAC) return 0x1FFFFFF;
  return 0;
}

u32 _NalAmbriGetModuleNumber(NAL_ADAPTER_HANDLE) {
  return NAL_AMBRI_MODULE_NUMBER;
}

BOOLEAN _NalAmbriCheckIfPhyResetIsBlocked(NAL_ADAPTER_HANDLE Handle) {
  if (!(AdapterOf(Handle)->InitFlags & 0x10)) return FALSE;
  return (NalReadMacRegister32Value(Handle, AMBR_MNG_CTRL) & (1u << 18)) ? TRUE : FALSE;
}

BOOLEAN _NalAmbriIsType52Or62Plus(NAL_ADAPTER_HANDLE Handle) {
  const NAL_MAC_TYPE mac = AdapterOf(Handle)->MacType;
  return mac == 52 || mac >= NAL_AMBRIZ ? TRUE : FALSE;
}

// ---- Start, stop, reset ----

NAL_STATUS _NalAmbriSetInterrupts(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  const NAL_MAC_TYPE mac = AdapterOf(Handle)->MacType;
  if (Enable == TRUE) {
    NalWriteMacRegister32(Handle, kIms, 0xFFFFFFFF);
  } else if (Enable == FALSE) {
    NalWriteMacRegister32(Handle, AMBR_IMC, mac == NAL_AMBRIA ? 0xFFFFFFF7 : 0xFFFFFFFF);
    if (mac == NAL_AMBRIY) {
      NalWriteMacRegister32(Handle, kEimc, 0xFFFFFFFF);
      NalWriteMacRegister32(Handle, kGpie, 0x3FF);
    } else if (mac == NAL_AMBRIL) {
      NalWriteMacRegister32(Handle, kGpie, 0x1F);
    } else if (mac >= NAL_AMBRIZ) {
      NalWriteMacRegister32(Handle, kEimc, 0xFFFFFFFF);
      NalWriteMacRegister32(Handle, kGpie, 0x1FFFFFF);
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriStopAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x800, "Stopping the transmit unit, receive unit, and masking off interrupts\n");
  _NalAmbriSetTransmitUnit(Handle, FALSE);
  _NalAmbriSetReceiveUnit(Handle, FALSE);
  _NalAmbriSetInterrupts(Handle, FALSE);
  AdapterOf(Handle)->ModuleFlag2 = TRUE;
  NalDelayMilliseconds(500);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriPerformHardwareReset(NAL_ADAPTER_STRUCTURE* Adapter, BOOLEAN Reload) {
  NalDebugPrint(0x10800, "Entering _NalAmbriPerformHardwareReset\n");
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  const NAL_MAC_TYPE mac = Adapter->MacType;
  if (mac == NAL_AMBRIN) {
    if (hw->phy.type == ambr_phy_unknown) {
      NalDebugPrint(0x800, "Entering rivenby-hexley PHY detection.\n");
      WithDebugMask(0x800, 0x40, [&] { return _NalAmbriInitPhyParams(Adapter); });
    }
    NalDebugPrint(0x800, "Ending rivenby-hexley PHY detection, phy type = %d.\n", hw->phy.type);
  }
  if (mac == 53 || mac == 54 || mac == 55 || (mac >= 57 && mac <= 60)) {
    for (u32 attempt = 0; attempt < 1000 && hw->phy.type == ambr_phy_unknown; attempt++) {
      NalDebugPrint(0x800, "Wystan Phy not detected, detect try #%d\n", attempt);
      _NalAmbriInitPhyParams(Adapter);
      NalDelayMilliseconds(1);
    }
  }
  WithDebugMask(0x800, 0x40, [&] {
    ambr_reset_hw(hw);
    _NalAmbriResetTransmitBuffers(Adapter);
    if (!Adapter->KeepPacketBufferAllocation) _NalAmbriSetPba(Adapter, 0);
    if (Adapter->InitFlags & NAL_AMBRI_INIT_TXRX) _NalAmbriSetDriverLoaded(Adapter, TRUE);
    return 0;
  });
  if ((Reload || !Adapter->ModuleFlag1) && mac != NAL_AMBRIY) {
    NalDebugPrint(0x800, "Performing EEPROM reload using extended ctrl register\n");
    SetRegisterBits(Adapter, AMBR_CTRL_EXT, AMBR_CTRL_EXT_EE_RST, 0);
    NalDelayMilliseconds(10);
  }
  NalDebugPrint(0x800, "Updating the EECD register for EEPROM type after the reset\n");
  _NalAmbriUpdateEecdForEepromType(Adapter);
  return NAL_SUCCESS;
}

BOOLEAN _NalAmbriInitHardware(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x10800, "Entering _NalAmbriInitHardware\n");
  if (Adapter->ModuleFlag1) {
    NalDebugPrint(0x800, "Initialization skipped because NIC is already initialized.\n");
    return TRUE;
  }
  struct ambr_hw* hw = _NalAmbriGetHw(Adapter);
  const NAL_MAC_TYPE mac = Adapter->MacType;
  NalDebugPrint(0x800, "Reading MAC Address from shared code\n");
  _NalAmbriReadAdapterMacAddress(Adapter, hw->mac.perm_addr);
  if (Adapter->InitFlags & NAL_AMBRI_INIT_PCI_COMMAND) {
    NalDebugPrint(0x800, "Enabling PCI command register (PCI writes)\n");
    NalEnablePciDevice(&Adapter->DeviceLocation, mac >= NAL_AMBRIC ? TRUE : FALSE);
  }
  _NalAmbriReadBusInfo(Adapter);
  _NalAmbriPerformHardwareReset(Adapter, FALSE);
  NalDelayMilliseconds(5);
  WithDebugMask(0x800, 0x40, [&] {
    ambr_init_hw(hw);
    if (hw->phy.id == 0x01410DC0) ambr_power_up_phy(hw);
    _NalAmbriSetReceiveUnit(Adapter, FALSE);
    _NalAmbriInitTarn3PhyForAmbriN(Adapter);
    if (_NalAmbriGetMediaType(Adapter) == 1 && mac >= NAL_AMBRIE) _NalAmbriInitPhyParams(Adapter);
    return 0;
  });
  Adapter->ModuleFlag1 = TRUE;
  return TRUE;
}

NAL_STATUS _NalAmbriStartAdapter(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (!adapter->ModuleFlag2) {
    NalDebugPrint(0x800, "Adapter is already started, exiting _NalAmbriStartAdapter\n");
    return NAL_SUCCESS;
  }
  _NalAmbriStopAdapter(Handle);
  const u32 top = adapter->InitFlags & 0xFF000000;
  bool initialised = false;
  if (top != 0 && top != 0xD0000000 && top != NAL_AMBRI_INIT_TXRX) {
    _NalAmbriInitHardware(adapter);
    initialised = true;
  }
  if (adapter->InitFlags & NAL_AMBRI_INIT_TXRX) {
    NAL_STATUS status = NalAllocateTransmitResources(Handle, 0xFFFFFFFF, 0);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(0x800, "_NalAmbriStartAdapter failed to allocate TX resources\n");
      return status;
    }
    status = NalAllocateReceiveResources(Handle, 0xFFFFFFFF, 0);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(0x800, "_NalAmbriStartAdapter failed to allocate RX resources\n");
      return status;
    }
    _NalAmbriApplyStartWorkaround(adapter);
    status = _NalAmbriSetupTransmitAndReceiveStructures(adapter);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(0x800, "_NalAmbriStartAdapter setup TX and RX resources\n");
      return status;
    }
  }
  // The transmit and receive defaults belong to an initialised hardware.
  if (initialised && (adapter->InitFlags & NAL_AMBRI_INIT_TXRX)) {
    NalDebugPrint(0x800, "Setting up tx/rx defaults by writing to several tx and rx registers\n");
    _NalAmbriSetupTransmitControl(adapter);
    _NalAmbriSetupReceiveControl(adapter, 0);
  }
  adapter->ModuleFlag2 = FALSE;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriNoReset(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriResetAdapter(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NAL_AMBRI_PRIVATE_DATA* data = DataOf(Handle);
  struct ambr_hw* hw = &data->Hw;
  const NAL_MAC_TYPE mac = adapter->MacType;
  _NalAmbriStopAdapter(Handle);
  if (hw->phy.id != 0) {
    NalDebugPrint(0x800, "Calling into shared code to reset the PHY\n");
    WithDebugMask(0x800, 0x40, [&] { return ambr_phy_hw_reset(hw); });
  } else if (mac == NAL_AMBRII && NalGetMediaType(Handle) != 0) {
    NalWriteMacRegister32(Handle, kMdiControl, 0x400);
  }
  adapter->OffloadMode.Current = 0x50;
  NalSetCurrentTxQueue(Handle, 0);
  NalSetCurrentRxQueue(Handle, 0);
  _NalAmbriGetDefaultLinkSettings(adapter, &adapter->LinkSettings);
  _NalAmbriApplyLinkSettings(&adapter->LinkSettings, hw);
  hw->mac.get_link_status = false;
  adapter->ModuleFlag1 = FALSE;
  data->LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;

  const NAL_STATUS status = NalStartAdapter(Handle);

  if (mac == NAL_AMBRIN) {
    NalDebugPrint(0x800, "Zeroing Rivenby FIFO by writing zeroes through all of it\n");
    for (u32 offset = 0x10000; offset < 0x18000; offset += 4) {
      NalWriteMacRegister32(Handle, offset, 0);
    }
  }
  if (mac == NAL_AMBRIAA && (NalReadMacRegister32Value(Handle, AMBR_CTRL_EXT) & 0x800000)) {
    SetRegisterBits(Handle, kPcsLctl, 1u << 16, 1u << 18);
  }
  if (mac == 53 || mac == 54) {
    NalDebugPrint(0x800, "ResetAdapter: Disabling K1\n");
    _NalAmbriConfigureK1Locked(hw, false);
  }
  if (mac == 54 || mac == 55 || mac == 57 || mac == 58) {
    NalDebugPrint(0x800, "ResetAdapter: Wystan2 disabling Macshield\n");
    _NalAmbriEnableJumboWorkaround(Handle, TRUE);
  }
  if ((mac == NAL_AMBRIAD || mac == NAL_AMBRIAE) && adapter->RevisionId == 0) {
    SetRegisterBits(Handle, 0x1514, 1u << 4, 0);
    if (NalReadMacRegister32Value(Handle, 0x1700) != 0) {
      NalDebugPrint(0x800, "[TLMD WO]  IVAR0 not set to 0\n");
    }
    if (NalReadMacRegister32Value(Handle, 0x1704) != 0) {
      NalDebugPrint(0x800, "[TLMD WO]  IVAR1 not set to 0\n");
    }
    if (NalReadMacRegister32Value(Handle, 0x1740) != 0) {
      NalDebugPrint(0x800, "[TLMD WO]  MISC IVAR_MISC not set to 0\n");
    }
    SetRegisterBits(Handle, 0xE028, 2u << 16, 0x1Fu << 16);
    SetRegisterBits(Handle, 0xC028, 2u << 16, 0x1Fu << 16);
  }
  return status;
}

NAL_STATUS _NalAmbriResetPhy(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  if (hw->phy.id == 0) return NAL_INVALID_ADAPTER_HANDLE;
  NalDebugPrint(0x800, "Calling into shared code to reset the PHY\n");
  const s32 result = WithDebugMask(0x800, 0x40, [&] { return ambr_phy_hw_reset(hw); });
  if (result == AMBR_SUCCESS) return NAL_SUCCESS;
  return result == -AMBR_ERR_NOT_SUPPORTED || result == AMBR_ERR_NOT_SUPPORTED
             ? NAL_NOT_IMPLEMENTED
             : NAL_ADAPTER_RESET_FAILED;
}

NAL_STATUS _NalAmbriSetAccessMethod(NAL_ADAPTER_HANDLE Handle, u32 RegisterMethod,
                                    u32 FlashMethod) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  u32 flags = 0;
  if (RegisterMethod == 1) flags |= NAL_AMBRI_INIT_CSR_PORT_IO;
  if (RegisterMethod == 2) flags |= 0x1;
  if (FlashMethod == 2) flags |= 0x100;
  if (FlashMethod == 1) flags |= NAL_AMBRI_INIT_FLASH_PORT_IO;
  _NalAmbriInstallInterface(AdapterOf(Handle), flags);
  return NAL_SUCCESS;
}
