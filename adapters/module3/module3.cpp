// Module 3: the entry points through which the module dispatcher reaches
// the Dovra 10-gigabit family.
#include "nalmodule.h"

namespace {

// The family's hardware code is not built yet: its adapter check, its
// initializer and its device table join this record when it is, and until
// then the module claims no device.

// Device IDs the scan filter lists.
BOOLEAN IsInScanFilter(u16 DeviceId) {
  return DeviceId == 0x1306 || DeviceId == 0x1307;
}

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_DOVRA,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_DOVRA],
    .IsInScanFilter = IsInScanFilter,
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(3, kFamily)
