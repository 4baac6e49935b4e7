// Module 8: the entry points through which the module dispatcher reaches
// the Harro family's Harrox variant.
#include "harrox_i.h"
#include "naldevids.h"
#include "nalmodule.h"

namespace {

const NAL_DEVICE_TABLE_ENTRY kDeviceTable[] = {
    {nalids::kVendorId, nalids::harrox::kDeviceId, NAL_DEVICE_TABLE_ANY_ID, NAL_DEVICE_TABLE_ANY_ID,
     NAL_DEVICE_TABLE_ANY_REVISION, "Harrox HX-1 Network Adapter", "Harrox"},
};

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_HARROX,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_HARROX],
    .IsAdapterSupported = _NalHarroxIsAdapterSupported,
    .InitializeAdapter = _NalHarroxInitializeAdapter,
    .GetMacTypeFromPci = _NalHarroxGetMacTypeFromPci,
    .DeviceTable = kDeviceTable,
    .DeviceTableRows = sizeof(kDeviceTable) / sizeof(kDeviceTable[0]),
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(8, kFamily)
