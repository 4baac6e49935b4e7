// Module 6: the entry points through which the module dispatcher reaches
// the Gallo switch-class family.
#include "gallo_i.h"
#include "naldevids.h"
#include "nalmodule.h"

namespace {

const NAL_DEVICE_TABLE_ENTRY kDeviceTable[] = {
    {nalids::kVendorId, nalids::gallo::kPfDeviceIds[0], NAL_DEVICE_TABLE_ANY_ID,
     NAL_DEVICE_TABLE_ANY_ID, NAL_DEVICE_TABLE_ANY_REVISION, "Gallo Switch Endpoint", "Gallo"},
    {nalids::kVendorId, nalids::gallo::kPfDeviceIds[1], NAL_DEVICE_TABLE_ANY_ID,
     NAL_DEVICE_TABLE_ANY_ID, NAL_DEVICE_TABLE_ANY_REVISION, "Gallo Switch Endpoint", "Gallo"},
    {nalids::kVendorId, nalids::gallo::kPfDeviceIds[2], NAL_DEVICE_TABLE_ANY_ID,
     NAL_DEVICE_TABLE_ANY_ID, NAL_DEVICE_TABLE_ANY_REVISION, "Gallo Switch Endpoint", "Gallo"},
    {nalids::kVendorId, nalids::gallo::kVfDeviceId, NAL_DEVICE_TABLE_ANY_ID,
     NAL_DEVICE_TABLE_ANY_ID, NAL_DEVICE_TABLE_ANY_REVISION, "Gallo Virtual Function", "Gallo"},
};

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_GALLO,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_GALLO],
    .IsAdapterSupported = _NalGalloIsAdapterSupported,
    .InitializeAdapter = _NalGalloInitializeAdapter,
    .GetMacTypeFromPci = _NalGalloGetMacTypeFromPci,
    .DeviceTable = kDeviceTable,
    .DeviceTableRows = sizeof(kDeviceTable) / sizeof(kDeviceTable[0]),
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(6, kFamily)
