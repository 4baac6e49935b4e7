// The Ambri installer's statistics part: the statistics, the packet FIFO
// windows of the model's group, the descriptor cache, the packet buffers
// and the largest packet.
#include "ambri_i.h"
#include "ambri_i_priv.h"

NAL_AMBRI_INSTALLER(_NalAmbriInstallStatisticsOperations) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  Ops.GetAdapterStatistics = _NalAmbriGetAdapterStatistics;
  Ops.ClearAdapterStatistics = _NalAmbriClearAdapterStatistics;
  Ops.UpdatePacketCounters = _NalAmbriUpdatePacketCounters;
  Ops.GetHwStatFailures = _NalAmbriGetHwStatFailures;
  if (mac == NAL_AMBRIZ) Ops.EnableMultiplePacketBuffers = _NalAmbriEnableMultiplePacketBuffers;

  if (mac >= NAL_AMBRIAD) {
    Ops.GetFifoSize = _NalAmbriADGetFifoSize;
    Ops.ReadFifo32 = _NalAmbriADReadFifo32;
    Ops.WriteFifo32 = _NalAmbriADWriteFifo32;
    Ops.ReadFifo32Ex = _NalAmbriADReadFifoRegion32;
    Ops.GetFifoRegion = _NalAmbriADGetFifoRegionRange;
  } else if (mac >= NAL_AMBRIAA) {
    Ops.GetFifoSize = _NalAmbriAAGetFifoSize;
    Ops.ReadFifo32 = _NalAmbriAAReadFifo32;
    Ops.WriteFifo32 = _NalAmbriAAWriteFifo32;
    Ops.ReadFifo32Ex = _NalAmbriAAReadFifoRegion32;
    Ops.GetFifoRegion = _NalAmbriAAGetFifoRegionRange;
  } else if (mac == NAL_AMBRIZ) {
    Ops.GetFifoSize = _NalAmbriZGetFifoSize;
    Ops.ReadFifo32 = _NalAmbriZReadFifo32;
    Ops.WriteFifo32 = _NalAmbriZWriteFifo32;
    Ops.GetFifoRegion = _NalAmbriZGetFifoRegionRange;
  } else {
    Ops.GetFifoSize = _NalAmbriGetFifoSize;
    Ops.ReadFifo32 = _NalAmbriReadFifo32;
    Ops.WriteFifo32 = _NalAmbriWriteFifo32;
    Ops.GetFifoRegion = _NalAmbriGetFifoRegionRange;
  }
  if (mac >= NAL_AMBRIY) {
    Ops.GetDescriptorCacheSize = _NalAmbriGetDescriptorCacheSize;
    Ops.GetDescriptorCacheRange = _NalAmbriGetDescriptorCacheRange;
    Ops.ReadDescriptorCache32 = _NalAmbriReadDescriptorCache32;
  }
  if (mac >= 55) Ops.ConfigureFifoAccess = _NalAmbriConfigureFifoAccess;
  Ops.GetMaximumPacketSize = _NalAmbriGetMaximumPacketSize;
  (void)InitFlags;
}
