// The Cirra module's operations over the hardware code: the identification
// LED and the clause-45 PHY (optics module) register access.
#include "cirra_i.h"

#include "nalapi.h"
#include "nalcodes.h"
#include "nalmodule.h"

namespace {
constexpr u32 kLastPhyRegister = 0xFFFF;
}  // namespace

NAL_STATUS _NalCirraSetLed(NAL_ADAPTER_HANDLE Handle, BOOLEAN On) {
  struct cirr_hw* hw = NalCirraHw(Handle);
  if (On) {
    cirr_led_on(hw);
  } else {
    cirr_led_off(hw);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  if (Value == nullptr || Register > kLastPhyRegister) return NAL_INVALID_PARAMETER;
  struct cirr_hw* hw = NalCirraHw(Handle);
  *Value = cirr_read_phy_reg(hw, Register, 0, hw->mdio_device_type);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  if (Register > kLastPhyRegister) return NAL_INVALID_PARAMETER;
  struct cirr_hw* hw = NalCirraHw(Handle);
  cirr_write_phy_reg(hw, Register, 0, hw->mdio_device_type, Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalCirraSetPhyDeviceType(NAL_ADAPTER_HANDLE Handle, u32 Device) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Device != 1 && Device != 3 && Device != 4) return NAL_INVALID_PARAMETER;
  NalCirraHw(Handle)->mdio_device_type = Device;
  return NAL_SUCCESS;
}

u32 _NalCirraGetPhyAddress(NAL_ADAPTER_HANDLE Handle) {
  return NalCirraHw(Handle)->mdio_device_type;
}

NAL_STATUS _NalCirraGetPhyId(NAL_ADAPTER_HANDLE Handle, u32* PhyId) {
  if (PhyId == nullptr) return NAL_INVALID_PARAMETER;
  *PhyId = NalCirraHw(Handle)->phy_id;
  return NAL_SUCCESS;
}

namespace {
// The generic paged forms, in the slot's shape.
NAL_STATUS WritePhyRegisterPaged(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, u16 Value) {
  return _NalWritePhyRegisterPaged(Handle, Page, Register, Value);
}
}  // namespace

void _NalCirraInstallHwOperations(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.SetLed = _NalCirraSetLed;
  Ops.ReadPhyRegister16 = _NalCirraReadPhyRegister16;
  Ops.WritePhyRegister16 = _NalCirraWritePhyRegister16;
  Ops.ReadPhyRegister16Ex = _NalReadPhyRegisterPaged;
  Ops.WritePhyRegister16Ex = WritePhyRegisterPaged;
  Ops.GetPhyAddress = _NalCirraGetPhyAddress;
  Ops.GetPhyId = _NalCirraGetPhyId;
}
