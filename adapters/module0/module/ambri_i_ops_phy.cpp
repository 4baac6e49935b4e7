// The Ambri installer's PHY part: the PHY, SFP and mPHY slots and the PHY
// reset block check.
#include "ambri_i.h"
#include "ambri_i_priv.h"

NAL_AMBRI_INSTALLER(_NalAmbriInstallPhyOperations) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  Ops.GetPhyAddress = _NalAmbriGetPhyAddress;
  Ops.SetPhyAddress = _NalAmbriSetPhyAddress;
  Ops.GetPhyId = _NalAmbriGetPhyId;
  Ops.ReadPhyRegister16 = _NalAmbriReadPhyRegister16;
  Ops.WritePhyRegister16 = _NalAmbriWritePhyRegister16;
  Ops.ReadPhyRegister16Ex = _NalAmbriReadPhyRegister16Ex;
  Ops.WritePhyRegister16Ex = _NalAmbriWritePhyRegister16Ex;
  Ops.ReadI2CEeprom8 = _NalAmbriReadI2CEeprom8;
  Ops.WriteI2CEeprom8 = _NalAmbriWriteI2CEeprom8;
  if (mac != NAL_AMBRIAC) {
    Ops.ReadMphyRegister = nullptr;
    Ops.WriteMphyRegister = nullptr;
    Ops.ApplyMphyGbeSettings = nullptr;
    Ops.SetMphyGbeMode = nullptr;
    Ops.ApplyMphyNvmSettings = nullptr;
  } else {
    Ops.ReadMphyRegister = _NalAmbriReadMphyRegister;
    Ops.WriteMphyRegister = _NalAmbriWriteMphyRegister;
    Ops.ApplyMphyNvmSettings = _NalAmbriInitMphy;  // NalInitializeMphy
    Ops.ApplyMphyGbeSettings = _NalAmbriApplyMphyGbeSettings;
    Ops.SetMphyGbeMode = _NalAmbriSetMphyGbeMode;
  }
  if (mac >= NAL_AMBRIY || mac == NAL_AMBRIL) {
    Ops.CheckIfPhyResetIsBlocked = _NalAmbriCheckIfPhyResetIsBlocked;
  }
  (void)InitFlags;
}
