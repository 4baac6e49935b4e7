// Module 5: the entry points through which the module dispatcher reaches
// the Fenra 40-gigabit family.
#include "fenra_i.h"
#include "nalmodule.h"

namespace {

// Device IDs the scan filter lists.
BOOLEAN IsInScanFilter(u16 DeviceId) {
  return (DeviceId >= 0x1583 && DeviceId <= 0x1585) || DeviceId == 0x374C || DeviceId == 0x37CC ||
         (DeviceId >= 0x37CE && DeviceId <= 0x37D2);
}

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_FENRA,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_FENRA],
    .IsAdapterSupported = _NalFenraIsAdapterSupported,
    .InitializeAdapter = _NalFenraInitializeAdapter,
    .GetMacTypeFromPci = _NalFenraGetMacTypeFromPci,
    .IsInScanFilter = IsInScanFilter,
    .WriteRegisterViaAq = _NalFenraWriteRegisterViaAq,
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(5, kFamily)
