// Module 5: the entry points through which the module dispatcher reaches
// the Fenra 40-gigabit family.
#include "fenra_hw.h"
#include "nalmodule.h"

namespace {

// The family's hardware code is not built yet: its adapter check, its
// initializer and its device table join this record when it is, and until
// then the module claims no device. Its admin-queue register write is here
// already.

// Device IDs the scan filter lists.
BOOLEAN IsInScanFilter(u16 DeviceId) {
  return (DeviceId >= 0x1583 && DeviceId <= 0x1585) || DeviceId == 0x374C || DeviceId == 0x37CC ||
         (DeviceId >= 0x37CE && DeviceId <= 0x37D2);
}

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_FENRA,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_FENRA],
    .IsInScanFilter = IsInScanFilter,
    .WriteRegisterViaAq = _NalFenraWriteRegisterViaAq,
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(5, kFamily)
