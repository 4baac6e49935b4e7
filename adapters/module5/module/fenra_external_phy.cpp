// The outside PHY: its fields filled at open, its type and MDIO addresses,
// the PHY interface ownership (the firmware's link management off and on)
// and the PHY flash ownership (NVM ownership with it), and the PHY-ID NVM.
#include "fenra_external_phy.h"

#include <algorithm>
#include <iterator>

#include "fenra_hw.h"
#include "fenra_i.h"
#include "fenra_i_aq.h"
#include "fenra_phy.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalos.h"

namespace {

constexpr u32 kMdioSelect = 0x881C0;  // + 4 x MDIO port
constexpr u32 kI2cParams = 0x881AC;   // + 4 x port
constexpr u32 kBitBang = 0x100;
constexpr u32 kI2cPinsMode = 0xE0;
constexpr u32 kMdioPortModeI2c = 2;

constexpr u8 kDebugThisPort = 0x10, kDebugAllPorts = 0x30;

constexpr u32 kMaskEntry = 0x10000;
constexpr u32 kMaskOwnership = 0x180;
constexpr u32 kMaskNvm = 0x40000;
constexpr u32 kMaskAq = 0x80;
constexpr u32 kMaskOcp = 0x200;

constexpr u8 kPhyIdNvmAddress = 0xA8;
constexpr u32 kPhyIdNvmSize = 256;

template <size_t N>
bool In(u16 Id, const uint16_t (&Set)[N]) {
  return std::find(std::begin(Set), std::end(Set), Id) != std::end(Set);
}

u16 DeviceIdOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->DeviceId;
}

}  // namespace

NAL_FENRA_EXTERNAL_PHY* _NalFenraGetExternalPhy(NAL_ADAPTER_HANDLE Handle) {
  return &_NalFenraGetAdapterInterface(Handle)->ExternalPhy;
}

NAL_STATUS _NalFenraGetExternalPhyType(NAL_ADAPTER_HANDLE Handle, u32* Type) {
  if (Type == nullptr) return NAL_INVALID_PARAMETER;
  const u16 Id = DeviceIdOf(Handle);
  namespace ids = nalids::fenra;
  if (In(Id, ids::kAquantiaPhy) || Id == ids::kBcmPhy[0]) {
    *Type = 19;
  } else if (Id == ids::kBcmPhy[1]) {
    *Type = 49;
  } else if (Id == ids::kCortinaPhy) {
    *Type = 3;
  } else if (In(Id, ids::kPhyFlashOwnership)) {
    *Type = 18;
  } else if (In(Id, ids::kQeltPhy)) {
    *Type = 31;
  } else {
    return NAL_INVALID_PARAMETER;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraFillExternalPhyInfo(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_ADAPTER_HANDLE Handle = Adapter;
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  NAL_FENRA_EXTERNAL_PHY* Phy = _NalFenraGetExternalPhy(Handle);
  Phy->InfoValid = 0;
  if (_NalFenraGetHw(Handle)->func_caps.mdio_port_mode == kMdioPortModeI2c) {
    for (u32 Port = 0; Port < 4; Port++) {
      u32 Value = 0;
      NalReadMacRegister32(Handle, kI2cParams + 4 * Port, &Value);
      NalWriteMacRegister32(Handle, kI2cParams + 4 * Port, Value | kI2cPinsMode);
    }
  }
  const NAL_STATUS Status = _NalFenraGetExternalPhyType(Handle, &Phy->ExternalPhyType);
  if (Status != NAL_SUCCESS) return Status;
  (void)NalGetPhyAddress(Handle);
  Phy->CurrentPhyPort = static_cast<u8>(NalGetLanPortNumber(Handle));
  Phy->PhyIdCache = NAL_FENRA_PHY_ID_NOT_READ;
  Phy->InfoValid = 1;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetExternalPhyAddress(NAL_ADAPTER_HANDLE Handle, u8 MdioPort, u8 PhyIndex,
                                          u32* Address) {
  if (MdioPort >= 4 || PhyIndex >= 4 || Address == nullptr) return NAL_INVALID_PARAMETER;
  const u32 Offset = kMdioSelect + 4u * MdioPort;
  u32 Value = 0;
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  const NAL_STATUS Status = _NalFenraAreMacRegistersAccessible(Adapter)
                                ? NalReadMacRegister32(Handle, Offset, &Value)
                                : _NalFenraReadMacRegister32Safe(Handle, Offset, &Value);
  if (Status != NAL_SUCCESS) return Status;
  *Address = (Value >> (5 * (PhyIndex + 1))) & 0x1F;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraSetPhyDebugMode(NAL_ADAPTER_HANDLE Handle, u8 Enable, u8 AllPorts) {
  NalDebugPrint(kMaskOwnership, "%s PHY Debug mode.\n", Enable == 1 ? "Enabling" : "Disabling");
  const NAL_STATUS Acquired = _NalFenraAcquireToolsAq(Handle, 1);
  if (Acquired != NAL_SUCCESS) return Acquired;
  const u8 Flags = AllPorts == 1 ? kDebugAllPorts : (Enable == 1 ? kDebugThisPort : 0);
  const fenra_status Result = fenra_aq_set_phy_debug(_NalFenraGetHw(Handle), Flags, nullptr);
  _NalFenraReleaseToolsAq(Handle);
  return Result == FENRA_SUCCESS ? NAL_SUCCESS : NAL_AQ_COMMAND_FAILED;
}

NAL_STATUS _NalFenraAcquirePhyInterfaceOwnership(NAL_ADAPTER_HANDLE Handle) {
  const u16 Id = DeviceIdOf(Handle);
  const bool All = _NalFenraIsAquantiaPhyDevice(Id) || _NalFenraIsPhyFlashOwnershipDevice(Id);
  return _NalFenraSetPhyDebugMode(Handle, 1, All ? 1 : 0);
}

NAL_STATUS _NalFenraReleasePhyInterfaceOwnership(NAL_ADAPTER_HANDLE Handle) {
  return _NalFenraSetPhyDebugMode(Handle, 0, 0);
}

NAL_STATUS _NalFenraAcquirePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  NAL_STATUS Status = NalAcquireFlashOwnership(Handle, TRUE);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMaskOwnership,
                  "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
    return Status;
  }
  Status = NalAcquirePhyInterfaceOwnership(Handle);
  if (Status != NAL_SUCCESS) {
    NalReleaseFlashOwnership(Handle);
    NalDebugPrint(kMaskOwnership, "ERROR: Failed to turn off FW link management.\n");
    return Status;
  }
  _NalHandleToStructurePtr(Handle)->ExternalPhyFlashOwned = TRUE;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraReleasePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  NAL_STATUS Status = NalReleasePhyInterfaceOwnership(Handle);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMaskOwnership, "ERROR: Failed to turn on FW link management.\n");
    return Status;
  }
  Status = NalReleaseFlashOwnership(Handle);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMaskOwnership,
                  "ERROR: Failed to release NVM ownership (to arbitrate PHY flash access).\n");
    return Status;
  }
  _NalHandleToStructurePtr(Handle)->ExternalPhyFlashOwned = FALSE;
  return NAL_SUCCESS;
}

// ---- PHY-ID NVM ----

NAL_STATUS _NalFenraGetPhyIdNvmConfiguration(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  NAL_FENRA_PHY_ID_NVM& Nvm = _NalFenraGetExternalPhy(Handle)->PhyIdNvm;
  Nvm.Present = 0;
  if (NalGetMacType(Handle) != NAL_FENRAB) {
    NalDebugPrint(kMaskNvm, "INFO: Skip getting PHY ID NVMR configuration for this device.\n");
    return NAL_INVALID_PARAMETER;
  }
  Nvm.DeviceAddress = kPhyIdNvmAddress;
  Nvm.Size = kPhyIdNvmSize;
  for (u8 Port : {1, 3}) {
    Nvm.Port = Port;
    Nvm.Present = 1;
    u8 Byte = 0;
    if (_NalFenraReadPhyIdNvm8(Handle, 0, &Byte) == NAL_SUCCESS) {
      NalDebugPrint(kMaskNvm, "INFO: PHY ID NVM detected on port %u.\n", Port);
      return NAL_SUCCESS;
    }
  }
  Nvm.Present = 0;
  NalDebugPrint(kMaskNvm, "INFO: PHY ID NVM not detected.\n");
  return NAL_SUCCESS;
}

BOOLEAN _NalFenraIsPhyIdNvmSupported(NAL_ADAPTER_HANDLE Handle) {
  if (_NalFenraGetPhyIdNvmConfiguration(Handle) != NAL_SUCCESS) {
    NalDebugPrint(kMaskOcp, "ERROR: Unable to get OCP Phy Id Configuration\n");
  }
  return _NalFenraGetExternalPhy(Handle)->PhyIdNvm.Present == 1;
}

// The byte and image routines reach the NVM only where the configuration
// found it: before that (or where there is none) its address and port are
// not known, and a write would land on the module EEPROM of port 0.
NAL_STATUS _NalFenraReadPhyIdNvm8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_FENRA_PHY_ID_NVM& Nvm = _NalFenraGetExternalPhy(Handle)->PhyIdNvm;
  if (Nvm.Present != 1) return NAL_FEATURE_NOT_SUPPORTED;
  const NAL_STATUS Status =
      _NalFenraReadI2CByteByMdioPort(Handle, Offset, Nvm.DeviceAddress, Nvm.Port, Value);
  if (Status != NAL_SUCCESS) NalDebugPrint(kMaskNvm, "ERROR: Phy Id NVM byte read failed.\n");
  return Status;
}

NAL_STATUS _NalFenraWritePhyIdNvm8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Value) {
  const NAL_FENRA_PHY_ID_NVM& Nvm = _NalFenraGetExternalPhy(Handle)->PhyIdNvm;
  if (Nvm.Present != 1) return NAL_FEATURE_NOT_SUPPORTED;
  const NAL_STATUS Status =
      _NalFenraWriteI2CByteByMdioPort(Handle, Offset, Nvm.DeviceAddress, Nvm.Port, Value);
  if (Status != NAL_SUCCESS) NalDebugPrint(kMaskNvm, "ERROR: Phy Id NVM byte write failed.\n");
  return Status;
}

namespace {

// One pass over the image in 16-bit words. The progress step is a tenth of
// the size, at least 1; an odd last byte is moved alone (a write keeps the
// device's byte after it). An image larger than the NVM would wrap onto its
// start and is refused.
NAL_STATUS PhyIdNvmImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                         void (*Progress)(u32 Percent), bool Write) {
  const NAL_FENRA_PHY_ID_NVM& Nvm = _NalFenraGetExternalPhy(Handle)->PhyIdNvm;
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  if (Nvm.Present != 1) return NAL_FEATURE_NOT_SUPPORTED;
  if (Size > Nvm.Size) return NAL_INVALID_PARAMETER;
  NAL_STATUS Status = NalAcquirePhyFlashOwnership(Handle);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMaskAq, "ERROR: Failed to acquire PHY NVM ownership\n");
    return Status;
  }
  const u32 Params = kI2cParams + 4u * Nvm.Port;
  u32 Value = 0;
  if (NalReadMacRegister32(Handle, Params, &Value) == NAL_SUCCESS) {
    NalWriteMacRegister32(Handle, Params, Value & ~kBitBang);
  }
  const u32 Step = std::max<u32>(Size / 10, 1);
  for (u32 Offset = 0; Offset < Size && Status == NAL_SUCCESS; Offset += 2) {
    const auto Register = static_cast<u8>(Offset & 0xFF);
    const bool Whole = Offset + 1 < Size;
    u16 Word = 0;
    if (Write) {
      if (!Whole) {
        Status =
            _NalFenraReadI2CWordByMdioPort(Handle, Register, Nvm.DeviceAddress, Nvm.Port, &Word);
        Word &= 0xFF00;
      }
      if (Status == NAL_SUCCESS) {
        Word = static_cast<u16>(Word | Buffer[Offset] | (Whole ? Buffer[Offset + 1] << 8 : 0));
        Status =
            _NalFenraWriteI2CWordByMdioPort(Handle, Register, Nvm.DeviceAddress, Nvm.Port, Word);
        NalDelayMilliseconds(10);
      }
    } else {
      Status = _NalFenraReadI2CWordByMdioPort(Handle, Register, Nvm.DeviceAddress, Nvm.Port, &Word);
      if (Status == NAL_SUCCESS) {
        Buffer[Offset] = static_cast<u8>(Word);
        if (Whole) Buffer[Offset + 1] = static_cast<u8>(Word >> 8);
      }
    }
    if (Status != NAL_SUCCESS) {
      NalDebugPrint(kMaskNvm, Write ? "ERROR: Phy Id NVM byte write failed.\n"
                                    : "ERROR: Phy Id NVM byte read failed.\n");
    } else if (Progress != nullptr && Offset % Step == 0) {
      Progress(Offset * 100 / Size);
    }
  }
  NalReleasePhyFlashOwnership(Handle);
  return Status;
}

}  // namespace

NAL_STATUS _NalFenraReadPhyIdNvmImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                      void (*Progress)(u32 Percent)) {
  return PhyIdNvmImage(Handle, Buffer, Size, Progress, false);
}

NAL_STATUS _NalFenraWritePhyIdNvmImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                       void (*Progress)(u32 Percent)) {
  return PhyIdNvmImage(Handle, Image, Size, Progress, true);
}

// ---- Installer rows ----

// Identification and ownership, the PHY-ID NVM and the Qelt diagnostics.
NAL_FENRA_INSTALLER(_NalFenraInstallExternalPhyOperations) {
  (void)Adapter;
  const u16 Id = State.DeviceId;
  Ops.AcquirePhyInterfaceOwnership = _NalFenraAcquirePhyInterfaceOwnership;
  Ops.ReleasePhyInterfaceOwnership = _NalFenraReleasePhyInterfaceOwnership;
  if ((State.InitFlags != 0 && _NalFenraIsPhyFlashOwnershipDevice(Id)) ||
      _NalFenraIsCortinaPhyDevice(Id)) {
    Ops.AcquirePhyFlashOwnership = _NalFenraAcquirePhyFlashOwnership;
    Ops.ReleasePhyFlashOwnership = _NalFenraReleasePhyFlashOwnership;
  }
  Ops.IsPhyIdNvmSupported = _NalFenraIsPhyIdNvmSupported;
  Ops.WritePhyIdNvmByte = _NalFenraWritePhyIdNvm8;
  Ops.ReadPhyIdNvmByte = _NalFenraReadPhyIdNvm8;
  Ops.WritePhyIdNvm = _NalFenraWritePhyIdNvmImage;
  Ops.ReadPhyIdNvm = _NalFenraReadPhyIdNvmImage;
  if (_NalFenraIsQeltPhyDevice(Id)) {
    Ops.ReadThermalData = _NalFenraQeltReadThermalData;
    Ops.SetLineLoopback = _NalFenraQeltSetLineLoopback;
    Ops.GetExternalPhyFecMode = _NalFenraQeltGetFecMode;
    Ops.SetExternalPhyFecMode = _NalFenraQeltSetFecMode;
  }
}
