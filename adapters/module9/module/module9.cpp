// Module 9: the entry points through which the module dispatcher reaches
// the Jorva family.
#include "jorva_i.h"
#include "naldevids.h"
#include "nalmodule.h"

namespace {

// Rows in search order: the OEM adapter before the generic one.
const NAL_DEVICE_TABLE_ENTRY kDeviceTable[] = {
    {nalids::kVendorId, nalids::kJorvaDeviceId, nalids::kVendorId, nalids::kJorvaOemSubsystemId,
     NAL_DEVICE_TABLE_ANY_REVISION, "Jorva JV-1 Server Adapter", "Jorva"},
    {nalids::kVendorId, nalids::kJorvaDeviceId, NAL_DEVICE_TABLE_ANY_ID, NAL_DEVICE_TABLE_ANY_ID,
     NAL_DEVICE_TABLE_ANY_REVISION, "Jorva Network Controller", "Jorva"},
};

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_JORVA,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_JORVA],
    .IsAdapterSupported = _NalJorvaIsAdapterSupported,
    .InitializeAdapter = _NalJorvaInitializeAdapter,
    .GetMacTypeFromPci = _NalJorvaGetMacTypeFromPci,
    .DeviceTable = kDeviceTable,
    .DeviceTableRows = sizeof(kDeviceTable) / sizeof(kDeviceTable[0]),
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(9, kFamily)
