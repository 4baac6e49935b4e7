// The Ambri installer's time-sync part: the IEEE 1588 clock and time stamps
// of the models that have them.
#include "ambri_i.h"
#include "ambri_i_priv.h"

NAL_AMBRI_INSTALLER(_NalAmbriInstallTimesyncOperations) {
  (void)InitFlags;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  if (!(mac == NAL_AMBRIL || mac == 52 || mac == NAL_AMBRIZ || mac >= NAL_AMBRIAA)) return;
  Ops.GetTimesyncClock = _NalAmbriGetTimesyncClock;
  Ops.GetTimesyncTxTimestamp = _NalAmbriGetTimesyncTxTimestamp;
  Ops.GetTimesyncRxTimestamp = _NalAmbriGetTimesyncRxTimestamp;
  Ops.CheckTimesyncTxTimestamp = _NalAmbriCheckTimesyncTxTimestamp;
  Ops.CheckTimesyncRxTimestamp = _NalAmbriCheckTimesyncRxTimestamp;
  if (mac < NAL_AMBRIAD) Ops.GetTimesyncRxSequenceId = _NalAmbriGetTimesyncRxSequenceId;
  Ops.AdjustTimesyncClock =
      mac >= NAL_AMBRIAD ? _NalAmbriADAdjustTimesyncClock : _NalAmbriAdjustTimesyncClock;
  Ops.SetTimesyncTargetTime = _NalAmbriSetTimesyncTargetTime;
  Ops.SetTimesyncIncrement =
      mac >= NAL_AMBRIAA ? _NalAmbriAASetTimesyncIncrement : _NalAmbriSetTimesyncIncrement;
  Ops.SetTimesyncTickPeriod =
      mac >= NAL_AMBRIAA ? _NalAmbriAASetTimesyncClockPeriod : _NalAmbriSetTimesyncClockPeriod;
  Ops.VerifyTimesyncTimestamps = _NalAmbriVerifyTimesyncTimestamps;
}
