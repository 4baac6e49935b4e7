// Installs the NVM image, identity, checksum, OTP, thermal and firmware
// routines into the adapter's operations table by NAL MAC type and
// InitFlags. Where a public operation's name differs from its slot, the
// table's slot is filled.
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "ambri_nvm.h"
#include "nalotp.h"

void _NalAmbriInstallNvmImageOps(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  const bool no_flash =
      mac >= NAL_AMBRIAD && _NalAmbriGetFlashProgrammingMode(Adapter) == NAL_FLASH_MODE_NO_FLASH;

  // MAC addresses, LAN port, ETrack ID and version texts.
  if (mac >= NAL_AMBRIAA) {
    ops.ReadMacAddressFromEeprom = _NalAmbriReadMacAddressFromEepromAmbriAA;
    ops.WriteMacAddressToEeprom = _NalAmbriWriteMacAddressToEepromAmbriAA;
  } else {
    ops.ReadMacAddressFromEeprom = _NalAmbriReadMacAddressFromEeprom;
    ops.WriteMacAddressToEeprom = _NalAmbriWriteMacAddressToEeprom;
  }
  ops.GetLanPortNumber = _NalAmbriGetLanPortNumber;
  if (mac >= NAL_AMBRIY) {
    ops.ReadETrackId = _NalAmbriReadETrackId;
    ops.WriteETrackId = _NalAmbriWriteETrackId;
  }
  // NalGetEepromVersionString and NalGetInvmVersionString.
  ops.GetNvmVersionString = no_flash ? nullptr : _NalAmbriGetEepromVersionString;
  ops.GetInvmVersionString = mac >= NAL_AMBRIAD ? _NalAmbriGetInvmVersionString : nullptr;

  // Image writes.
  ops.WriteShadowRamImage =
      mac >= NAL_AMBRIAA ? _NalAmbriWriteShadowRamImageAmbriAA : _NalAmbriWriteShadowRamImage;
  ops.WriteShadowRamImageKeepConfig = _NalAmbriWriteEepromImageKeepConfigSlot;
  if (mac >= NAL_AMBRIAA) ops.WriteShadowRamImageToBuffer = _NalAmbriPrepareEepromImage;

  // Section checksums; NalGetEepromLayoutType is the checksum-kind slot.
  ops.UpdateEepromImageChecksum = _NalAmbriUpdateEepromImageChecksum;
  ops.GetEepromImageChecksumKind = _NalAmbriGetEepromLayoutTypeSlot;

  // Thermal sensor, firmware and PBA.
  ops.ReadPbaString = _NalAmbriReadPbaString;
  if (mac >= NAL_AMBRIAB && mac <= NAL_AMBRIAC) {
    ops.CheckOverheating = _NalAmbriCheckOverheating;
    ops.GetThermalSensorStatus = _NalAmbriGetThermalSensorState;  // NalGetThermalSensorState
    ops.ReadThermalData = _NalAmbriABReadThermalData;
  }
  if (mac >= NAL_AMBRIAB) {
    ops.GetFirmwareVersionString = mac >= NAL_AMBRIAD ? _NalAmbriADGetFirmwareVersionString
                                                      : _NalAmbriGetFirmwareVersionString;
  }
  if (mac >= NAL_AMBRIAD) {
    ops.GetFirmwareStatus = _NalAmbriADGetFirmwareStatus;
    ops.LoadFirmware = _NalAmbriLoadFirmware;
  }

  // The OTP.
  if (mac >= NAL_AMBRIAD && (InitFlags & NAL_AMBRI_INIT_NVM_ACCESS)) {
    ops.DetectOtp = _NalAmbriADInitializeOtp;
    ops.IsOtpAvailable = _NalAmbriIsOtpAvailable;
    ops.GetOtpSize = _NalGenericGetOtpSize;
    ops.ReadOtp32 = _NalAmbriADReadOtp32;
    ops.WriteOtp32 = _NalAmbriADWriteOtp32;
    ops.ReadOtp = _NalGenericReadOtp;
    ops.WriteOtp = _NalGenericWriteOtp;
    ops.GetOtpLockBit = _NalAmbriADGetOtpLockBit;
    ops.SetOtpLockBit = _NalAmbriADSetOtpLockBit;
    ops.GetOtpProtectionStatus = _NalAmbriADGetOtpProtectionStatus;
    ops.GetAvailableOtpSize = _NalGenericGetAvailableOtpSize;
    if (no_flash) ops.WriteOtpSecondStage = _NalAmbriWriteOtpToShadowRam;
  }
}
