// The Ambri installer's offload part: the offload capabilities, the IPsec
// association counts, congestion notification and the transmit context.
#include "ambri_i.h"
#include "ambri_i_priv.h"

NAL_AMBRI_INSTALLER(_NalAmbriInstallOffloadOperations) {
  (void)Adapter;
  (void)InitFlags;
  Ops.UpdateOffloadModeCapabilities = _NalAmbriInitOffloadCapabilities;
  Ops.GetMaxIpSecSaCount = _NalAmbriGetMaxIpSecSaCount;
  Ops.GetUsedIpSecSaCount = _NalAmbriGetUsedIpSecSaCount;
  Ops.ConfigureBcn = _NalAmbriConfigureBcn;
  Ops.SetTransmitContext = _NalAmbriSetTransmitContext;
}
