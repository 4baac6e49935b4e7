// The Ambri installer's NVM part: the NVM words, checksum and size word,
// then the NVM image, identity, OTP, thermal and firmware slots
// (ambri_nvm_ops.cpp).
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "ambri_nvm.h"

namespace {

// The size word is the hardware's only on some models; the others answer 0.
NAL_STATUS SizeWordNotUsed(NAL_ADAPTER_HANDLE, u16*) {
  return NAL_SUCCESS;
}
NAL_STATUS SizeWordUpdateNotUsed(NAL_ADAPTER_HANDLE, u16*, u32, BOOLEAN*) {
  return NAL_SUCCESS;
}
NAL_STATUS SizeWordVerifyNotUsed(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

}  // namespace

NAL_AMBRI_INSTALLER(_NalAmbriInstallNvmOperations) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  Ops.GetShadowRamSize = _NalAmbriGetShadowRamSize;
  Ops.ManuallyDetectEeprom = _NalAmbriRedetectEeprom;
  Ops.IsEepromPresent = _NalAmbriIsEepromPresent;
  Ops.ReadShadowRam16 = _NalAmbriReadShadowRam16;
  Ops.ReadShadowRamBuffer16 = _NalAmbriReadShadowRamBuffer16;
  Ops.WriteShadowRam16 = _NalAmbriWriteShadowRam16;
  Ops.CalculateShadowRamSwChecksum = _NalAmbriCalculateShadowRamSwChecksum;
  Ops.VerifyShadowRamSwChecksum = _NalAmbriVerifyShadowRamSwChecksum;
  Ops.UpdateShadowRamSwChecksum = _NalAmbriUpdateShadowRamSwChecksum;
  Ops.EraseEeprom = _NalAmbriEraseEeprom;
  if (mac >= NAL_AMBRIH && mac <= NAL_AMBRII) {
    Ops.CalculateEepromSizeWord = _NalAmbriCalculateEepromSizeWord;
    Ops.UpdateEepromSizeWord = _NalAmbriUpdateEepromSizeWord;
    Ops.VerifyEepromSizeWord = _NalAmbriVerifyEepromSizeWord;
  } else {
    Ops.CalculateEepromSizeWord = SizeWordNotUsed;
    Ops.UpdateEepromSizeWord =
        mac >= NAL_AMBRIY ? _NalAmbriUpdateEepromSizeWord : SizeWordUpdateNotUsed;
    Ops.VerifyEepromSizeWord = SizeWordVerifyNotUsed;
  }
  if (mac >= NAL_AMBRIAD) Ops.UpdateFlashImageChecksum = _NalAmbriUpdateImageBlockChecksum;
  _NalAmbriInstallNvmImageOps(Adapter, InitFlags);
}
