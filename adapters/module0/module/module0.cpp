// Module 0: the entry points through which the module dispatcher reaches
// the Ambri 1-gigabit family, and the family's device table.
#include <array>

#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "ambri_virt.h"
#include "naldevids.h"
#include "nalmodule.h"

namespace {

// The model group of each MAC type of the family's hardware code (1 to 38;
// 37 and 38 are virtual functions).
constexpr const char* kGroupTexts[nalids::kAmbriMacTypes] = {
    nullptr,
    "AmbriA Gigabit Network Connection",
    "AmbriB Gigabit Network Connection",
    "AmbriC Gigabit Network Connection",
    "AmbriD Gigabit Network Connection",
    "AmbriE Gigabit Network Connection",
    "AmbriE Gigabit Network Connection",
    "AmbriF Gigabit Network Connection",
    "AmbriF Gigabit Network Connection",
    "AmbriG Gigabit Network Connection",
    "AmbriG Gigabit Network Connection",
    "AmbriH Gigabit Network Connection",
    "AmbriH Gigabit Network Connection",
    "AmbriI Gigabit Network Connection",
    "AmbriJ Gigabit Network Connection",
    "AmbriK Gigabit Network Connection",
    "AmbriL Gigabit Network Connection",
    "AmbriM Gigabit Network Connection",
    "AmbriN Gigabit Network Connection",
    "AmbriO Gigabit Network Connection",
    "AmbriP Gigabit Network Connection",
    "AmbriQ Gigabit Network Connection",
    "AmbriR Gigabit Network Connection",
    "AmbriS Gigabit Network Connection",
    "AmbriT Gigabit Network Connection",
    "AmbriU Gigabit Network Connection",
    "AmbriV Gigabit Network Connection",
    "AmbriW Gigabit Network Connection",
    "AmbriX Gigabit Network Connection",
    "AmbriY Gigabit Network Connection",
    "AmbriZ Gigabit Network Connection",
    "AmbriAA Gigabit Network Connection",
    "AmbriAB Gigabit Network Connection",
    "AmbriAC Gigabit Network Connection",
    "AmbriAD Gigabit Network Connection",
    "AmbriAE Gigabit Network Connection",
    "AmbriAF Gigabit Network Connection",
    "AmbriZ Virtual Function",
    "AmbriAB Virtual Function",
};

constexpr u32 CountDeviceIds() {
  u32 count = 0;
  for (const u8 ids : nalids::kAmbriDeviceIdCount) count += ids;
  return count;
}

// One generic row per device ID of the family, in ID order.
constexpr std::array<NAL_DEVICE_TABLE_ENTRY, CountDeviceIds()> MakeDeviceTable() {
  std::array<NAL_DEVICE_TABLE_ENTRY, CountDeviceIds()> table{};
  u32 row = 0;
  for (u32 mac_type = 1; mac_type < nalids::kAmbriMacTypes; mac_type++) {
    for (u32 n = 0; n < nalids::kAmbriDeviceIdCount[mac_type]; n++) {
      table[row++] = {nalids::kVendorId,
                      nalids::AmbriDeviceId(mac_type, n),
                      NAL_DEVICE_TABLE_ANY_ID,
                      NAL_DEVICE_TABLE_ANY_ID,
                      NAL_DEVICE_TABLE_ANY_REVISION,
                      kGroupTexts[mac_type],
                      ""};
    }
  }
  return table;
}

constexpr auto kDeviceTable = MakeDeviceTable();

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_AMBRI,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_AMBRI],
    .IsAdapterSupported = _NalAmbriIsAdapterSupported,
    .InitializeAdapter = _NalAmbriInitializeAdapter,
    .IsVfLocation = _NalAmbriIsVirtualFunctionLocation,
    .VfInitializeAdapter = _NalAmbriVirtInitializeAdapter,
    .GetMacTypeFromPci = _NalAmbriGetMacTypeFromPci,
    .ClaimsOwnVirtualFunctions = TRUE,
    .DeviceTable = kDeviceTable.data(),
    .DeviceTableRows = static_cast<u32>(kDeviceTable.size()),
    .GetVfDeviceInformation = _NalAmbriGetVirtualDeviceInformation,
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(0, kFamily)
