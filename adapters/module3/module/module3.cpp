// Module 3: the entry points through which the module dispatcher reaches
// the Dovra 10-gigabit family.
#include "dovra_i.h"
#include "dovra_virt.h"
#include "nalmodule.h"

namespace {

// Device IDs the scan filter lists.
BOOLEAN IsInScanFilter(u16 DeviceId) {
  return DeviceId == 0x1306 || DeviceId == 0x1307;
}

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_DOVRA,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_DOVRA],
    .IsAdapterSupported = _NalDovraIsAdapterSupported,
    .InitializeAdapter = _NalDovraInitializeAdapter,
    .IsVfLocation = _NalDovraIsVfLocation,
    .VfInitializeAdapter = _NalDovraVirtInitializeAdapter,
    .GetMacTypeFromPci = _NalDovraGetMacTypeFromPci,
    .IsInScanFilter = IsInScanFilter,
    .GetVfDeviceInformation = _NalDovraGetVfDeviceInformation,
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(3, kFamily)
