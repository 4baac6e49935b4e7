// The Dovra module's loopback modes: MAC, PHY, transceiver and external,
// per MAC model, PHY kind and (DovraB, DovraF) device kind. Every change
// reads the active mode from the hardware, undoes it and applies the one
// asked for.
#include "dovra_i_loopback.h"

#include <initializer_list>

#include "dovra_common.h"
#include "dovra_models.h"
#include "dovra_phy.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kLoopbackDebug = 0x2000;

constexpr u32 kMacControl = 0x4240;
constexpr u32 kMacLoopback = 1u << 15;
constexpr u32 kLinkControl = 0x42A0;  // DovraA, DovraB
constexpr u32 kLinkModeMask = 0xE000;
constexpr u32 kLinkMode10G = 0x2000;
constexpr u32 kLinkRestart = 0x1000;
constexpr u32 kLinkForceUp = 0x0001;
constexpr u32 kLinkControl2 = 0x42A8;  // DovraB
constexpr u32 kForceLink = 0x4330;     // DovraC and later
constexpr u32 kForcedSpeed1G = 0x20;

constexpr u32 kMediaCopper = 0;
constexpr u32 kMediaFiber = 1;

constexpr u32 kPhyPcsDevice = 3, kPhyPmaDevice = 1, kPhyAnDevice = 7, kPhyVendorDevice = 30;
constexpr u16 kPcsLoopback = 1u << 14;
constexpr u16 kSystemLoopbackReg = 0xC47A;  // DovraD
constexpr u16 kSystemLoopbackBits = 0x0803;
constexpr u16 kExternalLoopbackReg = 0xE400;
constexpr u16 kExternalLoopback = 1u << 15;
constexpr u16 kPhyStateReg = 51216;
constexpr u16 kExternalLoopbackSettleReg = 0xC485;  // DovraD
constexpr u32 kPhyStateEstablished = 4, kPhyStateAutoneg = 2;

constexpr u32 kC22Control = 0, kC22Page = 22, kC22ExternalReg = 18;
constexpr u16 kC22ExternalPage = 6;
constexpr u16 kC22Loopback = 1u << 14;
constexpr u16 kC22ExternalLoopback = 1u << 3;

constexpr u32 kSbPortStride = 0x4000;
constexpr u32 kSbLinkMode = 0x5054;
constexpr u32 kSbRestart = 0x80000000;
constexpr u32 kSbPortControl = 0x4010;

constexpr u32 kSwFwMacCsr = 0x8;

enum class Kind { kOther, kFSfp, kF1g, kFBackplane };

struct Ctx {
  NAL_ADAPTER_HANDLE handle;
  NAL_ADAPTER_STRUCTURE* adapter;
  struct dovra_hw* hw;
  NAL_MAC_TYPE mac;
  u32 phy_type;
  u32 port_offset;  // side-band offset of this port's block
  bool fpga;
};

Ctx Context(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  return {Handle,
          adapter,
          hw,
          adapter->MacType,
          hw->phy.type,
          kSbPortStride * hw->bus.lan_id,
          hw->mac.emulation_mode};
}

Kind DeviceKind(const Ctx& c) {
  if (c.mac != NAL_DOVRAF) return Kind::kOther;
  const u16 id = c.adapter->DeviceId;
  if (id == DOVRA_DEVICE_F_SFP) return Kind::kFSfp;
  if (_NalDovraDeviceIn(id, DOVRA_DEVICE_F_1G)) return Kind::kF1g;
  if (_NalDovraDeviceIn(id, DOVRA_DEVICE_F_BACKPLANE)) return Kind::kFBackplane;
  return Kind::kOther;
}
bool IsBSfp(const Ctx& c) {
  return c.mac == NAL_DOVRAB && c.adapter->DeviceId == DOVRA_DEVICE_B_SFP;
}
bool IsBXaui(const Ctx& c) {
  return c.mac == NAL_DOVRAB && c.adapter->DeviceId == DOVRA_DEVICE_B_XAUI;
}
bool Is10GBaseT(u32 type) {
  return type == dovra_phy_tn || type == dovra_phy_aq || type == dovra_phy_ext_t;
}
bool Is1GCopper(u32 type) {
  return type == dovra_phy_ext_1g_t || type == dovra_phy_fw;
}

// ---- Register access ----

NAL_STATUS MacModify(const Ctx& c, u32 offset, u32 clear, u32 set) {
  u32 value = 0;
  NAL_STATUS status = NalReadMacRegister32(c.handle, offset, &value);
  if (status != NAL_SUCCESS) return status;
  return NalWriteMacRegister32(c.handle, offset, (value & ~clear) | set);
}

NAL_STATUS PhyModify(const Ctx& c, u32 device, u32 reg, u16 clear, u16 set) {
  u16 value = 0;
  NAL_STATUS status = NalReadPhyRegister16Ex(c.handle, device, reg, &value);
  if (status != NAL_SUCCESS) return status;
  return NalWritePhyRegister16Ex(c.handle, device, reg, static_cast<u16>((value & ~clear) | set));
}
bool PhyBit(const Ctx& c, u32 device, u32 reg, u16 bit) {
  u16 value = 0;
  return NalReadPhyRegister16Ex(c.handle, device, reg, &value) == NAL_SUCCESS && (value & bit);
}
u32 PhyState(const Ctx& c) {
  u16 value = 0;
  (void)NalReadPhyRegister16Ex(c.handle, kPhyAnDevice, kPhyStateReg, &value);
  return (value >> 9) & 0x1F;
}

NAL_STATUS Phy22Modify(const Ctx& c, u32 reg, u16 clear, u16 set) {
  u16 value = 0;
  NAL_STATUS status = NalReadPhyRegister16(c.handle, reg, &value);
  if (status != NAL_SUCCESS) return status;
  return NalWritePhyRegister16(c.handle, reg, static_cast<u16>((value & ~clear) | set));
}
// Register 18 of page 6 (the external-loopback register): read, or
// modified when clear/set are given; register 22 is restored after.
NAL_STATUS Phy22Page6(const Ctx& c, u16* value, u16 clear, u16 set) {
  u16 saved = 0;
  NAL_STATUS status = NalReadPhyRegister16(c.handle, kC22Page, &saved);
  if (status != NAL_SUCCESS) return status;
  status = NalWritePhyRegister16(c.handle, kC22Page, kC22ExternalPage);
  if (status == NAL_SUCCESS) {
    status = value != nullptr ? NalReadPhyRegister16(c.handle, kC22ExternalReg, value)
                              : Phy22Modify(c, kC22ExternalReg, clear, set);
  }
  const NAL_STATUS restored = NalWritePhyRegister16(c.handle, kC22Page, saved);
  return status != NAL_SUCCESS ? status : restored;
}

// Side-band registers of this port (per_port) or of the device.
u32 SbOffset(const Ctx& c, u32 offset, bool per_port) {
  return per_port ? offset + c.port_offset : offset;
}
NAL_STATUS SbModify(const Ctx& c, u32 offset, u32 clear, u32 set, u32 target = 0,
                    bool per_port = true) {
  const u32 at = SbOffset(c, offset, per_port);
  u32 value = 0;
  NAL_STATUS status = NalReadSbQuellRegister(c.handle, at, target, &value);
  if (status != NAL_SUCCESS) return status;
  return NalWriteSbQuellRegister(c.handle, at, target, (value & ~clear) | set);
}
NAL_STATUS SbBit(const Ctx& c, u32 offset, u32 bit, bool* set, u32 target = 0) {
  u32 value = 0;
  const NAL_STATUS status =
      NalReadSbQuellRegister(c.handle, SbOffset(c, offset, true), target, &value);
  *set = status == NAL_SUCCESS && (value & bit) != 0;
  return status;
}
// Waits for the link-mode restart bit to clear. A failed read ends the wait
// (the sequence goes on); a bit that never clears gives 0xC86A0004.
NAL_STATUS SbWaitRestart(const Ctx& c) {
  for (u32 i = 0; i < NAL_DOVRA_SB_RESTART_POLLS; i++) {
    u32 value = 0;
    if (NalReadSbQuellRegister(c.handle, SbOffset(c, kSbLinkMode, true), 0, &value) != NAL_SUCCESS)
      return NAL_SUCCESS;
    if (!(value & kSbRestart)) return NAL_SUCCESS;
    NalDelayMicroseconds(10);
  }
  NalDebugPrint(kLoopbackDebug, "Side-band link-mode restart never completed\n");
  return NAL_TIMEOUT_ERROR;
}

// One step of a side-band sequence.
struct SbStep {
  enum Op { kModify, kWrite, kWaitRestart } op;
  u32 offset;
  u32 clear;
  u32 set;
};
// Runs the steps in order; checked, it stops at the first that fails.
NAL_STATUS RunSb(const Ctx& c, std::initializer_list<SbStep> steps, bool checked = true) {
  for (const SbStep& s : steps) {
    NAL_STATUS status = NAL_SUCCESS;
    switch (s.op) {
      case SbStep::kModify:
        status = SbModify(c, s.offset, s.clear, s.set);
        break;
      case SbStep::kWrite:
        status = NalWriteSbQuellRegister(c.handle, SbOffset(c, s.offset, true), 0, s.set);
        break;
      case SbStep::kWaitRestart:
        status = SbWaitRestart(c);
        break;
    }
    if (checked && status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}
constexpr SbStep Or(u32 offset, u32 bits) {
  return {SbStep::kModify, offset, 0, bits};
}
constexpr SbStep AndNot(u32 offset, u32 bits) {
  return {SbStep::kModify, offset, bits, 0};
}
constexpr SbStep Modify(u32 offset, u32 clear, u32 set) {
  return {SbStep::kModify, offset, clear, set};
}
constexpr SbStep Write(u32 offset, u32 value) {
  return {SbStep::kWrite, offset, 0, value};
}
constexpr SbStep WaitRestart() {
  return {SbStep::kWaitRestart, 0, 0, 0};
}

NAL_STATUS ReadAnalog(const Ctx& c, u32 reg, u8* value) {
  return _NalDovraReadAnalogRegister8(c.handle, reg, value);
}
NAL_STATUS WriteAnalog(const Ctx& c, u32 reg, u8 value) {
  return _NalDovraWriteAnalogRegister8(c.handle, reg, value);
}
void AnalogModify(const Ctx& c, u32 reg, u8 clear, u8 set) {
  u8 value = 0;
  (void)ReadAnalog(c, reg, &value);
  (void)WriteAnalog(c, reg, static_cast<u8>((value & ~clear) | set));
}

// The Vennick analog values for external loopback and the defaults that
// undo them (register 1 is the bank select).
struct VennickValue {
  u8 reg;
  u8 external;
  u8 fallback;
};
constexpr VennickValue kVennick[] = {
    {0x01, 4, 4},       {0x79, 0x00, 0x34}, {0x82, 0xFC, 0x18}, {0x01, 7, 7},
    {0x03, 0x40, 0xC0}, {0x07, 0x00, 0x80}, {0x0B, 0x20, 0xA0}, {0x0F, 0x20, 0xA0},
    {0x13, 0x20, 0xA0}, {0x17, 0x20, 0xA0}, {0x1B, 0x00, 0x80}, {0x1F, 0x20, 0xA0},
    {0x23, 0x20, 0xA0}, {0x27, 0x00, 0x80}, {0x2B, 0x20, 0xA0}, {0x2F, 0x20, 0xA0},
    {0x33, 0x20, 0xA0}, {0x37, 0x20, 0xA0}, {0x3B, 0x20, 0xA0}, {0x01, 13, 13},
    {0x02, 0x08, 0x88}, {0x05, 0x08, 0x88}, {0x08, 0x08, 0x88}, {0x0B, 0x08, 0x88},
    {0x0E, 0x08, 0x88}, {0x11, 0x08, 0x88}, {0x14, 0x08, 0x88}, {0x17, 0x08, 0x88},
    {0x1A, 0x08, 0x88}, {0x1D, 0x08, 0x88}, {0x20, 0x10, 0x90}, {0x23, 0x18, 0x98},
    {0x26, 0x18, 0x98}, {0x29, 0x18, 0x98},
};
void WriteVennick(const Ctx& c, bool external) {
  for (const VennickValue& v : kVennick)
    (void)WriteAnalog(c, v.reg, external ? v.external : v.fallback);
}

NAL_STATUS AcquireMacCsr(const Ctx& c) {
  return static_cast<NAL_STATUS>(dovra_acquire_swfw_semaphore(c.hw, kSwFwMacCsr));
}
void ReleaseMacCsr(const Ctx& c) {
  dovra_release_swfw_semaphore(c.hw, kSwFwMacCsr);
}

// DovraA and DovraB: link control with the link mode the adapter was
// brought up with, restarted.
NAL_STATUS RestoreLinkControl(const Ctx& c) {
  return MacModify(c, kLinkControl, kLinkModeMask | kLinkForceUp,
                   (c.hw->mac.orig_autoc & kLinkModeMask) | kLinkRestart);
}

// ---- Get ----

// Copper media: the PHY and external loopbacks of the PHY kinds that have
// them. Another PHY kind has neither, so nothing is found.
u32 CopperMode(const Ctx& c) {
  if (Is10GBaseT(c.phy_type)) {
    if (_NalDovraIsDovraCOrLater(c.mac) &&
        PhyBit(c, kPhyPmaDevice, kExternalLoopbackReg, kExternalLoopback))
      return NAL_DOVRA_LOOPBACK_EXTERNAL;
    if (c.mac == NAL_DOVRAD && PhyBit(c, kPhyVendorDevice, kSystemLoopbackReg, 0x0800))
      return NAL_DOVRA_LOOPBACK_PHY;
    if (PhyBit(c, kPhyPcsDevice, 0, kPcsLoopback)) return NAL_DOVRA_LOOPBACK_PHY;
    return NAL_DOVRA_LOOPBACK_NONE;
  }
  if (Is1GCopper(c.phy_type)) {
    u16 value = 0;
    if (NalReadPhyRegister16(c.handle, kC22Control, &value) == NAL_SUCCESS &&
        (value & kC22Loopback))
      return NAL_DOVRA_LOOPBACK_PHY;
    value = 0;
    if (Phy22Page6(c, &value, 0, 0) == NAL_SUCCESS && (value & kC22ExternalLoopback))
      return NAL_DOVRA_LOOPBACK_EXTERNAL;
  }
  return NAL_DOVRA_LOOPBACK_NONE;
}

// DovraB's Vennick block: transceiver loopback (bank 4, register 0x86
// bit 1) and, on the SFP+ device with the SFI interface, the external
// analog settings (bank 7, register 3 = 0x40). The analog block is read
// only under the semaphore.
NAL_STATUS VennickMode(const Ctx& c, u32* mode) {
  NAL_STATUS status = AcquireMacCsr(c);
  if (status == NAL_SUCCESS) {
    u8 value = 0;
    (void)WriteAnalog(c, 1, 4);
    (void)ReadAnalog(c, 0x86, &value);
    ReleaseMacCsr(c);
    if (value & 0x02) {
      *mode = NAL_DOVRA_LOOPBACK_TRANSCEIVER;
      return status;
    }
  }
  u32 control2 = 0;
  if (!IsBSfp(c) || NalReadMacRegister32(c.handle, kLinkControl2, &control2) != NAL_SUCCESS ||
      ((control2 >> 16) & 3) != 2)
    return status;
  status = AcquireMacCsr(c);
  if (status == NAL_SUCCESS) {
    u8 value = 0;
    (void)WriteAnalog(c, 1, 7);
    (void)ReadAnalog(c, 0x03, &value);
    ReleaseMacCsr(c);
    if (value == 0x40) *mode = NAL_DOVRA_LOOPBACK_EXTERNAL;
  }
  return status;
}

NAL_STATUS GetMode(const Ctx& c, u32* mode) {
  *mode = NAL_DOVRA_LOOPBACK_NONE;
  u32 control = 0;
  NAL_STATUS status = NalReadMacRegister32(c.handle, kMacControl, &control);
  if (status != NAL_SUCCESS) return status;
  if (control & kMacLoopback) {
    *mode = NAL_DOVRA_LOOPBACK_MAC;
    return NAL_SUCCESS;
  }
  if (DeviceKind(c) != Kind::kOther) {
    // Bit 10 is the 1 GbE and backplane blocks' loopback, bit 11 the one
    // the SFP+ set-up programs.
    u32 value = 0;
    status = NalReadSbQuellRegister(c.handle, SbOffset(c, kSbPortControl, true), 0, &value);
    if (status != NAL_SUCCESS) return status;
    if (value & 0xC00) *mode = NAL_DOVRA_LOOPBACK_TRANSCEIVER;
    return NAL_SUCCESS;
  }
  if (c.fpga) return NAL_SUCCESS;
  if (NalGetMediaType(c.handle) == kMediaCopper) {
    *mode = CopperMode(c);
    return NAL_SUCCESS;
  }
  bool set = false;
  if (c.mac == NAL_DOVRAA) {
    u8 value = 0;
    (void)ReadAnalog(c, 0x24, &value);
    if (value & 0x01) *mode = NAL_DOVRA_LOOPBACK_TRANSCEIVER;
  } else if (c.mac == NAL_DOVRAE && c.phy_type == dovra_phy_int_kr) {
    (void)SbBit(c, 0x4E08, 1u << 17, &set);
    if (set) *mode = NAL_DOVRA_LOOPBACK_TRANSCEIVER;
  } else if (c.phy_type == dovra_phy_int_kx4) {
    (void)SbBit(c, 0x4000, 1u << 5, &set, 1);
    if (set) *mode = NAL_DOVRA_LOOPBACK_TRANSCEIVER;
  } else if (c.mac == NAL_DOVRAB) {
    return VennickMode(c, mode);
  }
  return NAL_SUCCESS;
}

}  // namespace

// ---- Set, get, revert, apply ----

NAL_STATUS _NalDovraSetLoopbackMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings) {
  if (Settings == nullptr) return NAL_INVALID_PARAMETER;
  if (_NalHandleToStructurePtr(Handle)->MacType == NAL_DOVRAA)
    _NalDovraBrolseyClearMacLoopbackPower(Handle);
  u32 active = NAL_DOVRA_LOOPBACK_NONE;
  NAL_STATUS status = _NalDovraGetLoopbackMode(Handle, &active);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kLoopbackDebug, "_NalDovraGetLoopbackMode failed!\n");
    return status;
  }
  if (active == Settings->LoopbackMode) return NAL_SUCCESS;
  status = _NalDovraRevertLoopbackMode(Handle, active);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kLoopbackDebug, "_NalDovraRevertLoopbackMode failed!\n");
    return status;
  }
  status = _NalDovraApplyLoopbackMode(Handle, Settings->LoopbackMode);
  if (status != NAL_SUCCESS) NalDebugPrint(kLoopbackDebug, "_NalDovraApplyLoopbackMode failed!\n");
  return status;
}

NAL_STATUS _NalDovraGetLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32* Mode) {
  if (Mode == nullptr) return NAL_INVALID_PARAMETER;
  return GetMode(Context(Handle), Mode);
}

namespace {

// The workers of modes 1 to 4; mode 0 does nothing, a higher one is not
// implemented.
using Worker = NAL_STATUS (*)(NAL_ADAPTER_HANDLE);
NAL_STATUS RunWorker(NAL_ADAPTER_HANDLE Handle, u32 Mode, const Worker (&Workers)[4]) {
  if (Mode == NAL_DOVRA_LOOPBACK_NONE) return NAL_SUCCESS;
  if (Mode > NAL_DOVRA_LOOPBACK_EXTERNAL) return NAL_NOT_IMPLEMENTED;
  return Workers[Mode - 1](Handle);
}

}  // namespace

NAL_STATUS _NalDovraRevertLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  static constexpr Worker kClear[4] = {_NalDovraClearMacLoopback, _NalDovraClearPhyLoopback,
                                       _NalDovraClearTransceiverLoopback,
                                       _NalDovraClearExternalLoopback};
  return RunWorker(Handle, Mode, kClear);
}

NAL_STATUS _NalDovraApplyLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  static constexpr Worker kSet[4] = {_NalDovraSetMacLoopback, _NalDovraSetPhyLoopback,
                                     _NalDovraSetTransceiverLoopback, _NalDovraSetExternalLoopback};
  return RunWorker(Handle, Mode, kSet);
}

// ---- MAC loopback ----

NAL_STATUS _NalDovraSetMacLoopback(NAL_ADAPTER_HANDLE Handle) {
  const Ctx c = Context(Handle);
  if (c.mac == NAL_DOVRAA || c.mac == NAL_DOVRAB) {
    const u32 mode = c.adapter->LinkSettings.ForcedSpeedDuplex == kForcedSpeed1G ? 0 : kLinkMode10G;
    (void)MacModify(c, kLinkControl, kLinkModeMask, mode | kLinkRestart | kLinkForceUp);
    if (c.mac == NAL_DOVRAB) (void)dovra_reset_pipeline_DovraB(c.hw);
  } else {
    (void)MacModify(c, kForceLink, 0, 1);
  }
  (void)MacModify(c, kMacControl, 0, kMacLoopback);
  if (c.mac == NAL_DOVRAA) _NalDovraBrolseySetMacLoopbackPower(Handle);
  NalDebugPrint(kLoopbackDebug, "Applied MAC loopback mode.\n");
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraClearMacLoopback(NAL_ADAPTER_HANDLE Handle) {
  const Ctx c = Context(Handle);
  (void)MacModify(c, kMacControl, kMacLoopback, 0);
  if (c.mac == NAL_DOVRAA || c.mac == NAL_DOVRAB) {
    (void)RestoreLinkControl(c);
    if (c.mac == NAL_DOVRAB) (void)dovra_reset_pipeline_DovraB(c.hw);
  } else {
    (void)MacModify(c, kForceLink, 1, 0);
  }
  NalDebugPrint(kLoopbackDebug, "Cleared MAC loopback mode.\n");
  return NAL_SUCCESS;
}

void _NalDovraBrolseySetMacLoopbackPower(NAL_ADAPTER_HANDLE Handle) {
  const Ctx c = Context(Handle);
  AnalogModify(c, 0x24, 0, 0x10);
  for (u32 reg : {0x0Bu, 0x0Cu, 0x0Du}) AnalogModify(c, reg, 0, 0xF0);
}

void _NalDovraBrolseyClearMacLoopbackPower(NAL_ADAPTER_HANDLE Handle) {
  const Ctx c = Context(Handle);
  u8 value = 0;
  (void)ReadAnalog(c, 0x24, &value);
  if (!(value & 0x10)) return;
  (void)WriteAnalog(c, 0x24, static_cast<u8>(value & ~0x10));
  for (u32 reg : {0x0Bu, 0x0Cu, 0x0Du}) AnalogModify(c, reg, 0xF0, 0);
}

// ---- PHY loopback ----

NAL_STATUS _NalDovraSetPhyLoopback(NAL_ADAPTER_HANDLE Handle) {
  const Ctx c = Context(Handle);
  if (!Is10GBaseT(c.phy_type) && !Is1GCopper(c.phy_type)) return NAL_NOT_IMPLEMENTED;
  NAL_STATUS status = NAL_SUCCESS;
  if (c.mac == NAL_DOVRAD) {
    NalDebugPrint(kLoopbackDebug, "Setting up PHY System Interface - System Loopback\n");
    (void)PhyModify(c, kPhyVendorDevice, kSystemLoopbackReg, 0, kSystemLoopbackBits);
    (void)MacModify(c, kForceLink, 0, 1);
  } else if (Is1GCopper(c.phy_type)) {
    NalDebugPrint(kLoopbackDebug, "Setting M88E1500 PHY into loopback at 1000 Mbps\n");
    status = Phy22Modify(c, kC22Control, 0, kC22Loopback);
    if (status == NAL_SUCCESS && c.mac == NAL_DOVRAF)
      status = SbModify(c, kSbLinkMode, 0x70000000, 0x20000000 | kSbRestart);
  } else {
    NalDebugPrint(kLoopbackDebug, "Setting up PHY 10G PCS DSQ System Loopback\n");
    (void)PhyModify(c, kPhyPcsDevice, 0, 0, kPcsLoopback);
    if (c.mac != NAL_DOVRAA && c.mac != NAL_DOVRAB) (void)MacModify(c, kForceLink, 0, 1);
  }
  if (c.phy_type == dovra_phy_tn) NalDelayMilliseconds(4000);
  NalDebugPrint(kLoopbackDebug, "Applied PHY loopback mode.\n");
  return status;
}

NAL_STATUS _NalDovraClearPhyLoopback(NAL_ADAPTER_HANDLE Handle) {
  const Ctx c = Context(Handle);
  if (!Is10GBaseT(c.phy_type) && !Is1GCopper(c.phy_type)) return NAL_NOT_IMPLEMENTED;
  NAL_STATUS status = NAL_SUCCESS;
  if (c.mac == NAL_DOVRAD) {
    (void)MacModify(c, kForceLink, 1, 0);
    (void)PhyModify(c, kPhyVendorDevice, kSystemLoopbackReg, kSystemLoopbackBits, 0);
  } else if (Is1GCopper(c.phy_type)) {
    status = Phy22Modify(c, kC22Control, kC22Loopback, 0);
    if (status == NAL_SUCCESS && c.mac == NAL_DOVRAF)
      status = SbModify(c, kSbLinkMode, 0x70000000, 0x40000000 | kSbRestart);
  } else {
    NalDebugPrint(kLoopbackDebug, "Undo PHY 10G PCS DSQ System Loopback\n");
    if (c.mac != NAL_DOVRAA && c.mac != NAL_DOVRAB) (void)MacModify(c, kForceLink, 1, 0);
    (void)PhyModify(c, kPhyPcsDevice, 0, kPcsLoopback, 0);
  }
  NalDebugPrint(kLoopbackDebug, "Cleared PHY loopback mode.\n");
  return status;
}

// ---- Transceiver loopback ----

NAL_STATUS _NalDovraSetTransceiverLoopback(NAL_ADAPTER_HANDLE Handle) {
  const Ctx c = Context(Handle);
  constexpr u32 kForcedSpeed = 0x700, kAutoneg = 1u << 29;
  switch (DeviceKind(c)) {
    case Kind::kFSfp:
      return RunSb(
          c, {Modify(0x420C, kForcedSpeed | kAutoneg, 0x400), Or(kSbLinkMode, 0x40),
              Or(kSbLinkMode, kSbRestart), WaitRestart(), Or(0x5900, 0x80000000), Or(0x4100, 0x600),
              Or(kSbLinkMode, kSbRestart), WaitRestart(), Or(0x5900, 0x80000000), Or(0x4228, 0x08),
              Modify(0x420C, kForcedSpeed | kAutoneg, 0x400), Or(kSbPortControl, 0x800),
              Or(0x4B00, 0x04), Or(0x4294, 0x80), Or(0x4224, 0x400000)});
    case Kind::kF1g:
      return RunSb(c, {Or(kSbPortControl, 0x400), Or(0x5900, 0x01)});
    case Kind::kFBackplane:
      return RunSb(c, {Or(kSbLinkMode, 0x40), Or(kSbPortControl, 0x400),
                       Modify(0x5900, 0xFFFFFFFF, 1), Or(0x4100, 0x600)});
    case Kind::kOther:
      break;
  }
  if (c.mac == NAL_DOVRAA) {
    NalDebugPrint(kLoopbackDebug, "Setting up Brolsey loopback\n");
    AnalogModify(c, 0x24, 0, 0x01);
    AnalogModify(c, 0x07, 0, 0x10);
    return NAL_SUCCESS;
  }
  if (c.mac == NAL_DOVRAB) {
    NalDebugPrint(kLoopbackDebug, "Setting up Vennick loopback\n");
    (void)MacModify(c, kLinkControl, kLinkModeMask, 0x7000);
    (void)dovra_reset_pipeline_DovraB(c.hw);
    const NAL_STATUS status = AcquireMacCsr(c);
    if (status == NAL_SUCCESS) {
      (void)WriteAnalog(c, 1, 4);
      AnalogModify(c, 0x86, 0, 0x02);
      AnalogModify(c, 0x00, 0, 0x01);
      ReleaseMacCsr(c);
    }
    NalDebugPrint(kLoopbackDebug, "Applied transceiver loopback mode.\n");
    return status;
  }
  if (c.mac == NAL_DOVRAE && c.phy_type == dovra_phy_int_kr) {
    (void)RunSb(
        c,
        {Modify(0x420C, kForcedSpeed | kAutoneg, 0x400), Or(0x4B00, 0x04), Or(0x4E08, 0x20000),
         Or(0x4100, 0x600), Or(kSbPortControl, 0x800), Or(0x4C18, 0x40), Or(0x420C, kSbRestart)},
        false);
    return NAL_SUCCESS;
  }
  if (c.phy_type == dovra_phy_int_kx4) {
    (void)SbModify(c, 0x4C, 0x700 | kAutoneg, 0x0B00, 2, false);
    (void)SbModify(c, 0x4000, 0, 0x20, 1);
    return NAL_SUCCESS;
  }
  return NAL_NOT_IMPLEMENTED;
}

NAL_STATUS _NalDovraClearTransceiverLoopback(NAL_ADAPTER_HANDLE Handle) {
  const Ctx c = Context(Handle);
  constexpr u32 kForcedSpeed = 0x700, kAutoneg = 1u << 29;
  switch (DeviceKind(c)) {
    case Kind::kFSfp:
      return RunSb(c, {AndNot(0x4228, 0x08), Modify(0x420C, kForcedSpeed, kAutoneg),
                       AndNot(kSbPortControl, 0x800), AndNot(0x4B00, 0x04), AndNot(0x4294, 0x80),
                       AndNot(0x4224, 0x400000)});
    case Kind::kF1g:
      return RunSb(c, {AndNot(kSbPortControl, 0x400), AndNot(0x5900, 0x01)});
    case Kind::kFBackplane:
      return RunSb(c, {AndNot(kSbPortControl, 0x400), Write(0x5900, 0x254), Or(0x4100, 0x400),
                       AndNot(kSbLinkMode, 0x60)});
    case Kind::kOther:
      break;
  }
  if (c.mac == NAL_DOVRAA) {
    NalDebugPrint(kLoopbackDebug, "Clearing Brolsey loopback\n");
    AnalogModify(c, 0x24, 0x01, 0);
    AnalogModify(c, 0x07, 0x10, 0);
    return NAL_SUCCESS;
  }
  if (c.mac == NAL_DOVRAB) {
    NalDebugPrint(kLoopbackDebug, "Clearing Vennick loopback\n");
    const NAL_STATUS status = AcquireMacCsr(c);
    if (status == NAL_SUCCESS) {
      (void)WriteAnalog(c, 1, 4);
      AnalogModify(c, 0x86, 0x02, 0);
      AnalogModify(c, 0x00, 0x01, 0);
      ReleaseMacCsr(c);
    }
    (void)MacModify(c, kLinkControl, kLinkModeMask,
                    (c.hw->mac.orig_autoc & kLinkModeMask) | kLinkRestart);
    (void)dovra_reset_pipeline_DovraB(c.hw);
    NalDebugPrint(kLoopbackDebug, "Cleared transceiver loopback mode.\n");
    return status;
  }
  if (c.mac == NAL_DOVRAE && c.phy_type == dovra_phy_int_kr) {
    (void)RunSb(c,
                {Modify(0x420C, kForcedSpeed, kAutoneg), AndNot(0x4B00, 0x04),
                 AndNot(0x4E08, 0x20000), AndNot(0x4100, 0x600), AndNot(kSbPortControl, 0x800),
                 AndNot(0x4C18, 0x40), Or(0x420C, kSbRestart)},
                false);
    return NAL_SUCCESS;
  }
  if (c.phy_type == dovra_phy_int_kx4) {
    (void)SbModify(c, 0x4C, 0xF00, kAutoneg, 2, false);
    (void)SbModify(c, 0x4000, 0x20, 0, 1);
    return NAL_SUCCESS;
  }
  return NAL_NOT_IMPLEMENTED;
}

// ---- External loopback ----

namespace {

// DovraB SFP+ with the SFI interface and an SFI or SR/LR physical layer:
// the Vennick block's external analog settings.
void VennickExternal(const Ctx& c) {
  u32 control2 = 0;
  u64 layer = ~0ull;
  if (NalReadMacRegister32(c.handle, kLinkControl2, &control2) != NAL_SUCCESS) return;
  if (NalGetSupportedPhysicalLayer(c.handle, &layer) != NAL_SUCCESS) return;
  const u32 low = static_cast<u32>(layer);
  if (((control2 >> 16) & 3) != 2 || (low != 0x10 && low != 0x40) || (layer >> 32) != 0) return;
  if (AcquireMacCsr(c) != NAL_SUCCESS) return;
  NalDebugPrint(kLoopbackDebug, "Applying analog settings for external loopback\n");
  WriteVennick(c, true);
  ReleaseMacCsr(c);
  (void)dovra_reset_pipeline_DovraB(c.hw);
}

}  // namespace

NAL_STATUS _NalDovraSetExternalLoopback(NAL_ADAPTER_HANDLE Handle) {
  const Ctx c = Context(Handle);
  NAL_STATUS status = NAL_SUCCESS;
  bool applied = true;
  if (NalGetMediaType(Handle) == kMediaFiber) {
    NalDebugPrint(kLoopbackDebug, "Setting external loopback for fiber\n");
    if (IsBSfp(c)) VennickExternal(c);
    NalDebugPrint(kLoopbackDebug, "Applied external loopback mode.\n");
  } else if (Is1GCopper(c.phy_type)) {
    status = Phy22Page6(c, nullptr, 0, kC22ExternalLoopback);
  } else if (IsBXaui(c)) {
    NalDebugPrint(kLoopbackDebug, "Setting external loopback for XAUI\n");
    NalDebugPrint(kLoopbackDebug, "Applied external loopback mode.\n");
  } else if (c.mac == NAL_DOVRAC || c.mac == NAL_DOVRAD) {
    NalDebugPrint(kLoopbackDebug, "Setting external loopback for copper\n");
    status = PhyModify(c, kPhyPmaDevice, kExternalLoopbackReg, 0, kExternalLoopback);
    NalDebugPrint(kLoopbackDebug, "Applied external loopback mode.\n");
    NalDebugPrint(kLoopbackDebug, "External loopback mode %s established.\n",
                  PhyState(c) == kPhyStateEstablished ? "" : "NOT");
  } else if (c.mac == NAL_DOVRAE) {
    NalDebugPrint(kLoopbackDebug, "Setting external loopback for Backplane\n");
    NalDebugPrint(kLoopbackDebug, "Applied external loopback mode.\n");
  } else {
    applied = false;
  }
  if (c.mac == NAL_DOVRAD) {
    for (u32 i = 0; i < 200; i++) {
      NAL_LINK_STATE state = {};
      state.Size = sizeof(state);
      if (NalGetLinkState(Handle, &state) == NAL_SUCCESS && state.LinkEstablished) break;
      NalDelayMicroseconds(100);
    }
    (void)NalWritePhyRegister16Ex(Handle, kPhyPcsDevice, kExternalLoopbackSettleReg, 20);
  }
  if (c.phy_type == dovra_phy_ext_t) {
    u16 value = 0;
    if (NalReadPhyRegister16Ex(Handle, kPhyPmaDevice, kExternalLoopbackReg, &value) == NAL_SUCCESS)
      (void)NalWritePhyRegister16Ex(Handle, kPhyPmaDevice, kExternalLoopbackReg,
                                    static_cast<u16>(value | kExternalLoopback));
  } else if (!applied) {
    return NAL_NOT_IMPLEMENTED;
  }
  return status;
}

NAL_STATUS _NalDovraClearExternalLoopback(NAL_ADAPTER_HANDLE Handle) {
  const Ctx c = Context(Handle);
  if (c.mac == NAL_DOVRAD)
    (void)NalWritePhyRegister16Ex(Handle, kPhyPcsDevice, kExternalLoopbackSettleReg, 0);
  if (c.mac == NAL_DOVRAC || c.mac == NAL_DOVRAD) {
    const NAL_STATUS status =
        PhyModify(c, kPhyPmaDevice, kExternalLoopbackReg, kExternalLoopback, 0);
    NalDebugPrint(kLoopbackDebug, "Cleared external loopback mode.\n");
    NalDelayMilliseconds(2000);
    NalDebugPrint(kLoopbackDebug, "PHY state %s moved to autonegotiation.\n",
                  PhyState(c) == kPhyStateAutoneg ? "" : "NOT");
    return status;
  }
  if (Is1GCopper(c.phy_type)) return Phy22Page6(c, nullptr, kC22ExternalLoopback, 0);
  if (c.mac == NAL_DOVRAB) {
    const NAL_STATUS status = AcquireMacCsr(c);
    if (status == NAL_SUCCESS) {
      NalDebugPrint(kLoopbackDebug, "Applying default analog settings\n");
      WriteVennick(c, false);
      ReleaseMacCsr(c);
      (void)dovra_reset_pipeline_DovraB(c.hw);
    }
    NalDebugPrint(kLoopbackDebug, "Cleared external loopback mode.\n");
    return status;
  }
  if (c.phy_type == dovra_phy_ext_t) {
    u16 value = 0;
    if (NalReadPhyRegister16Ex(Handle, kPhyPmaDevice, kExternalLoopbackReg, &value) == NAL_SUCCESS)
      (void)NalWritePhyRegister16Ex(Handle, kPhyPmaDevice, kExternalLoopbackReg,
                                    static_cast<u16>(value & ~kExternalLoopback));
    return NAL_SUCCESS;
  }
  return NAL_NOT_IMPLEMENTED;
}

// The loopback modes have no slot of their own: NalResetLink carries them.
NAL_DOVRA_INSTALLER(_NalDovraInstallLoopbackOperations) {
  (void)Adapter;
  (void)Ops;
  (void)InitFlags;
}
