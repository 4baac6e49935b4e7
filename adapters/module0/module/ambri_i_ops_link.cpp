// The Ambri installer's link part: link, media, link modes, K1, the jumbo
// frame workaround and energy-efficient Ethernet.
#include "ambri_i.h"
#include "ambri_i_priv.h"

NAL_AMBRI_INSTALLER(_NalAmbriInstallLinkOperations) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  Ops.ResetLink = _NalAmbriResetLink;
  Ops.GetLinkState = _NalAmbriGetLinkState;
  Ops.GetLinkSettings = _NalAmbriGetLinkSettings;
  Ops.GetFlowControlPauseTime = _NalAmbriGetFlowControlPauseTime;
  Ops.SetFlowControlPauseTime = _NalAmbriSetFlowControlPauseTime;
  Ops.GetLinkCapabilities = _NalAmbriGetLinkCapabilities;
  Ops.HasLinkStatusChanged = _NalAmbriHasLinkStatusChanged;
  Ops.GetMediaType = _NalAmbriGetMediaType;
  Ops.GetMediaClass = _NalAmbriGetMediaClass;
  Ops.GetLinkMode = _NalAmbriGetLinkMode;
  Ops.SetLinkMode = _NalAmbriSetLinkMode;
  Ops.GetSupportedLinkMode = _NalAmbriGetSupportedLinkMode;
  Ops.SetLineLoopback = _NalAmbriSetLineLoopback;
  if (mac >= 54) Ops.EnableK1 = _NalAmbriEnableK1;
  // The public NalEnableJumboFrameWorkaround.
  if (mac >= 54 && mac <= 58) Ops.SetJumboFramesWorkaround = _NalAmbriEnableJumboWorkaround;

  // Energy-efficient Ethernet of the server models.
  if (mac >= 65) Ops.EnableEee = _NalAmbriEnableEee;
  const bool eee_settings = mac >= 65 && mac != NAL_AMBRIAC;
  Ops.SetEeeSetting = eee_settings ? _NalAmbriSetEeeSetting : nullptr;
  Ops.GetEeeSetting = eee_settings ? _NalAmbriGetEeeSetting : nullptr;
  Ops.SetEeeDefaults = eee_settings ? _NalAmbriSetEeeDefaults : nullptr;
  Ops.GetEeeAdvertisement = mac == NAL_AMBRIAC ? _NalAmbriACGetEeeAdvertisement : nullptr;
  (void)InitFlags;
}
