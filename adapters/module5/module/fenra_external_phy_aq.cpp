// The Aquantia PHYs' flash and reset: the core's Aquantia code talks to the
// PHY at the current PHY address, so these routines point it at the PHY
// that carries the flash around each flash operation, search the ports for
// that PHY, and reset every PHY of the port group.
#include "fenra_external_phy.h"
#include "fenra_hw.h"
#include "fenra_i.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kMask = 0x180;
constexpr u32 kMaskEntry = 0x10000;
constexpr u32 kMdioSelect = 0x881C0;  // + 4 x MDIO port

NAL_FENRA_EXTERNAL_PHY& Phy(NAL_ADAPTER_HANDLE Handle) {
  return *_NalFenraGetExternalPhy(Handle);
}

// Runs Operation at the flash PHY's address and puts the current PHY
// address back afterwards, whatever the result.
template <typename F>
NAL_STATUS AtFlashPhy(NAL_ADAPTER_HANDLE Handle, F&& Operation) {
  const u32 Current = NalGetPhyAddress(Handle);
  NalSetPhyAddress(Handle, Phy(Handle).FlashPhyAddress);
  const NAL_STATUS Status = Operation();
  NalSetPhyAddress(Handle, Current);
  return Status;
}

// The PHY port's MDIO address (the address table filled on first use).
u32 PortAddress(NAL_ADAPTER_HANDLE Handle, u32 Port) {
  (void)NalGetPhyAddress(Handle);
  return Phy(Handle).PhyAddresses[Port & 3];
}

}  // namespace

NAL_STATUS _NalFenraReadPhyFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                      void (*Progress)(u32 Percent)) {
  NalDebugPrint(kMaskEntry, "Entering: %s.\n", __func__);
  return AtFlashPhy(Handle,
                    [&] { return _NalAquantiaReadPhyFlashImage(Handle, Buffer, Size, Progress); });
}

NAL_STATUS _NalFenraWritePhyFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u8 Flag,
                                       void (*Progress)(u32 Percent)) {
  NalDebugPrint(kMaskEntry, "Entering: %s.\n", __func__);
  return AtFlashPhy(Handle, [&] {
    const NAL_STATUS Status = _NalAquantiaWritePhyFlashImage(Handle, Image, Size, Flag, Progress);
    if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't write PHY flash image.\n");
    return Status;
  });
}

NAL_STATUS _NalFenraErasePhyFlash(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s.\n", __func__);
  return AtFlashPhy(Handle, [&] { return _NalAquantiaErasePhyFlash(Handle); });
}

NAL_STATUS _NalFenraReadPhyFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  return AtFlashPhy(Handle, [&] { return _NalAquantiaReadPhyFlash8(Handle, Offset, Value); });
}

NAL_STATUS _NalFenraWritePhyFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  return AtFlashPhy(Handle, [&] {
    const NAL_STATUS Status = _NalAquantiaWritePhyFlash8(Handle, Offset, Value);
    if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't write PHY flash image.\n");
    return Status;
  });
}

NAL_STATUS _NalFenraDetectPhyFlash(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  const u32 Current = NalGetPhyAddress(Handle);
  NAL_STATUS Status = _NalAquantiaDetectPhyFlash(Handle);
  if (Status == NAL_FLASH_DOES_NOT_EXIST) {
    NalDebugPrint(kMask, "Can't detect PHY flash on current PHY port.\n");
  } else if (Status != NAL_SUCCESS) {
    return Status;
  } else {
    Phy(Handle).FlashPhyAddress = Current;
  }
  if (Adapter->PhyFlashInfo.Detected == 1) return Status;
  NalDebugPrint(kMask, "Searching for flash on other PHY port.\n");
  for (u32 Port = 0; Port < 4; Port++) {
    const u32 Address = PortAddress(Handle, Port);
    NalSetPhyAddress(Handle, Address);
    Status = _NalAquantiaDetectPhyFlash(Handle);
    if (Status == NAL_FLASH_DOES_NOT_EXIST) {
      NalDebugPrint(kMask, "Can't detect PHY flash on PHY port %d.\n", Port);
      continue;
    }
    if (Status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error occurer during searching for PHY flash on port %d.\n", Port);
      break;
    }
    if (Adapter->PhyFlashInfo.Detected == 1) {
      NalDebugPrint(kMask, "PHY flash fount on port %d.\n", Port);
      Phy(Handle).FlashPhyAddress = Address;
      break;
    }
  }
  NalSetPhyAddress(Handle, Current);
  return Status;
}

NAL_STATUS _NalFenraAqantiaAcquirePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  NAL_STATUS Status = _NalFenraAcquirePhyFlashOwnership(Handle);
  if (Status != NAL_SUCCESS) return Status;
  // A failed preparation keeps the module's ownership and its flag: the
  // release operation undoes both.
  Status = _NalAquantiaPreparePhyFlash(Handle);
  if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't prepare PHY flash.\n");
  return Status;
}

NAL_STATUS _NalFenraAqantiaReleasePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (_NalAquantiaReleasePhyFlash(Handle) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Releasing PHY flash failed.\n");
  }
  return _NalFenraReleasePhyFlashOwnership(Handle);
}

NAL_STATUS _NalFenraAquantiaResetPhy(NAL_ADAPTER_HANDLE Handle) {
  const u32 Current = NalGetPhyAddress(Handle);
  // The PHY interface ownership is given back only when taken here.
  const bool Held = _NalHandleToStructurePtr(Handle)->PhyInterfaceOwned;
  NAL_STATUS Status = NalAcquirePhyInterfaceOwnership(Handle);
  if (Status != NAL_SUCCESS) return Status;
  u32 Select = 0;
  const u32 MdioPort = _NalFenraGetHw(Handle)->func_caps.mdio_port_num & 3;
  Status = NalReadMacRegister32(Handle, kMdioSelect + 4 * MdioPort, &Select);
  const u32 Present = Status == NAL_SUCCESS ? (Select >> 1) & 0xF : 0;
  NAL_STATUS First = Status;
  // One pass over the present PHYs; a pass with a failure is run once more
  // and the second pass's result counts.
  for (u32 Pass = 0; Pass < 2; Pass++) {
    First = Status;
    for (u32 Port = 0; Port < 4; Port++) {
      if ((Present >> Port & 1) == 0) continue;
      NalSetPhyAddress(Handle, PortAddress(Handle, Port));
      const NAL_STATUS Reset = _NalAquantiaResetPhy(Handle);
      if (First == NAL_SUCCESS) First = Reset;
    }
    if (First == NAL_SUCCESS) break;
  }
  NalSetPhyAddress(Handle, Current);
  if (!Held) NalReleasePhyInterfaceOwnership(Handle);
  NalDelayMilliseconds(500);
  return First;
}
