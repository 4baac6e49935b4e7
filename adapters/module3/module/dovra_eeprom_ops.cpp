// The NVM part of the Dovra operations installer: the EEPROM and shadow-RAM
// slots, the NVM addresses and versions, and the firmware-section checksums.
#include "dovra_eeprom.h"
#include "dovra_flash.h"
#include "dovra_flash_write.h"
#include "dovra_i_secrev.h"

NAL_DOVRA_INSTALLER(_NalDovraInstallNvmOperations) {
  (void)InitFlags;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  Ops.GetShadowRamSize = _NalDovraGetShadowRamSize;
  Ops.CalculateEepromSizeWord = _NalDovraCalculateEepromSizeWord;
  Ops.ReadShadowRam16 = _NalDovraReadShadowRam16;
  Ops.ReadShadowRamBuffer16 = _NalDovraReadShadowRamBuffer16;
  Ops.WriteShadowRam16 = _NalDovraWriteShadowRam16;
  Ops.WriteShadowRamBuffer16 = _NalDovraWriteShadowRamBuffer16;
  Ops.UpdateShadowRamSwChecksum = _NalDovraUpdateEepromChecksum;
  Ops.VerifyShadowRamSwChecksum = _NalDovraVerifyShadowRamSwChecksum;
  Ops.CalculateShadowRamSwChecksum = _NalDovraCalculateShadowRamSwChecksum;
  Ops.ManuallyDetectEeprom = _NalDovraManuallyDetectEeprom;
  // The size word belongs to the SPI EEPROMs of the models before DovraC.
  if (mac < NAL_DOVRAC) {
    Ops.UpdateEepromSizeWord = _NalDovraUpdateEepromSizeWord;
    Ops.VerifyEepromSizeWord = _NalDovraVerifyEepromSizeWord;
  }

  Ops.ReadETrackId = _NalDovraReadETrackId;
  Ops.WriteETrackId = _NalDovraWriteETrackId;
  Ops.GetNvmVersionString = _NalDovraGetNvmVersionString;
  Ops.ReadMacAddressFromEeprom = _NalDovraReadMacAddressFromEeprom;
  Ops.WriteMacAddressToEeprom = _NalDovraWriteMacAddressToEeprom;
  Ops.GetLanPortNumber = _NalDovraGetLanPortNumber;

  _NalDovraInstallFlashOperations(Adapter, Ops, InitFlags);
  _NalDovraInstallFlashWriteOperations(Adapter, Ops, InitFlags);
  _NalDovraInstallNvmImageOperations(Adapter, Ops, InitFlags);
  // Security revisions, feature configuration and the authenticated update.
  _NalDovraInstallSecurityRevisionOperations(Adapter, Ops, InitFlags);
}
