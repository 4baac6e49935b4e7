// The Ambri installer's flash part: the flash identification, information,
// byte/word/dword access by access path and model, the erases, and no
// programming where the flash mode says no part is present.
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "ambri_nvm.h"
#include "nalapi_flash.h"
#include "nalflashaccess.h"
#include "nalflashserial.h"
#include "nalpci.h"

namespace {

// The byte, word and dword flash routines of one access path.
const NAL_FLASH_ACCESS kPortIoFlashAccess = {
    _NalAmbriReadFlash8PortIo,  _NalAmbriReadFlash16PortIo,  _NalAmbriReadFlash32PortIo,
    _NalAmbriWriteFlash8PortIo, _NalAmbriWriteFlash16PortIo, _NalAmbriWriteFlash32PortIo};
const NAL_FLASH_ACCESS kChipsetFlashAccess = {
    _NalAmbriReadFlash8AmbriO,  _NalAmbriReadFlash16AmbriO,  _NalAmbriReadFlash32AmbriO,
    _NalAmbriWriteFlash8AmbriO, _NalAmbriWriteFlash16AmbriO, _NalAmbriWriteFlash32AmbriO};

}  // namespace

NAL_AMBRI_INSTALLER(_NalAmbriInstallFlashOperations) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  Ops.MapAndIdFlash = _NalAmbriForceAccessToFlashByRegisters;
  if (mac != NAL_AMBRIAE) {
    Ops.GetFlashInfo = _NalAmbriGetFlashInfo;
    Ops.GetFlashSize = _NalAmbriGetFlashSize;
    Ops.GetFlashId = _NalAmbriGetFlashId;
    Ops.GetEepromFlashSize = _NalAmbriGetEepromFlashSize;
    Ops.VerifyFlash = _NalGenericVerifyFlashImage;
  }
  Ops.GetVerifyOffset = _NalAmbriVerifyFlashImage;
  Ops.GetFlashBaseAddress = _NalAmbriGetFlashMappedAddress;
  Ops.FlashWriteEnable = _NalAmbriFlashWriteEnable;
  Ops.FlashWriteDisable = _NalAmbriFlashWriteDisable;
  Ops.WriteFlashImage = NalGenericWriteFlashImage;
  if (mac == NAL_AMBRIL) {
    Ops.WriteFlashImage = _NalAmbriWriteFlashImageAmbriL;
  }
  if (mac >= NAL_AMBRIAD) Ops.GetFlashProgrammingMode = _NalAmbriGetFlashProgrammingMode;
  Ops.SerialFlashWriteStatusRegister =
      reinterpret_cast<NAL_ANY_FUNC>(_NalSerialFlashWriteStatusRegister);

  // Byte, word and dword access.
  if (InitFlags & NAL_AMBRI_INIT_CSR_MASK) {
    _NalSetFlashAccess(Ops, NAL_FLASH_ACCESS_SERIAL);
  } else if ((InitFlags & NAL_AMBRI_INIT_FLASH_PORT_IO) ||
             (mac == NAL_AMBRIC && NalIsPciXDevice(&Adapter->DeviceLocation))) {
    _NalSetFlashAccess(Ops, kPortIoFlashAccess);
  } else if (Adapter->FlashInfo.VirtualAddress != 0) {
    _NalSetFlashAccess(Ops, NAL_FLASH_ACCESS_WINDOW);
  } else if (mac >= NAL_AMBRIAD) {
    _NalSetFlashAccess(Ops, NAL_FLASH_ACCESS{});
  } else {
    _NalSetFlashAccess(Ops, NAL_FLASH_ACCESS_SERIAL);
  }
  if (NalAmbriIsChipsetMac(mac)) {
    _NalSetFlashAccess(Ops, kChipsetFlashAccess);
  } else if (mac == NAL_AMBRIN) {
    Ops.WriteFlash8 = _NalSerialFlashWrite8;
    Ops.WriteFlash16 = _NalSerialFlashWrite16;
    Ops.WriteFlash32 = _NalSerialFlashWrite32;
  }

  // Erases.
  if (mac == NAL_AMBRIA || mac == NAL_AMBRIB || mac == NAL_AMBRIC || mac == NAL_AMBRIE) {
    Ops.EraseFlashImage = _NalParallelFlashEraseImage;
    Ops.EraseFlashRegion = _NalParallelFlashEraseRegion;
  } else if (NalAmbriIsChipsetMac(mac)) {
    Ops.EraseFlashImage = _NalAmbriEraseFlashImageAmbriO;
    Ops.EraseFlashRegion = _NalAmbriEraseFlashRegionAmbriO;
  } else {
    Ops.EraseFlashImage = mac == NAL_AMBRIK   ? _NalAmbriEraseFlashImageAmbriK
                          : mac == NAL_AMBRIL ? _NalAmbriEraseFlashImageAmbriL
                          : mac >= NAL_AMBRIY ? _NalAmbriEraseFlashImageAmbriY
                                              : _NalSerialFlashEraseEntireFlash;
    Ops.EraseFlashRegion = _NalSerialFlashEraseFlashRegion;
  }

  // A model whose flash mode says no part is present gets no programming.
  const bool no_flash =
      mac >= NAL_AMBRIAD && _NalAmbriGetFlashProgrammingMode(Adapter) == NAL_FLASH_MODE_NO_FLASH;
  if (no_flash) {
    Ops.WriteFlash8 = nullptr;
    Ops.WriteFlash16 = nullptr;
    Ops.WriteFlash32 = nullptr;
    Ops.EraseFlashImage = nullptr;
    Ops.EraseFlashRegion = nullptr;
    Ops.WriteFlashImage = nullptr;
    Ops.WriteFlashRegion = nullptr;
    Ops.FlashWriteEnable = nullptr;
    Ops.FlashWriteDisable = nullptr;
    Ops.IsFlashModuleSupported = nullptr;
    Ops.IsFlashModuleSigned = nullptr;
    Ops.GetFlashModuleSize = nullptr;
    Ops.ReadFlashModule = nullptr;
    Ops.UpdateFlashModule = nullptr;
    Ops.VerifyFlash = nullptr;
  }
}
