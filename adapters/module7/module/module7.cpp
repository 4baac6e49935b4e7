// Module 7: the entry points through which the module dispatcher reaches
// the Harro 100-gigabit family, and the family's device table.
#include <array>

#include "harro_i.h"
#include "naldevids.h"
#include "nalmodule.h"

namespace {

// The branding texts, one per device group.
constexpr const char* kSingleText = "Harro Network Controller (emulation platform)";
constexpr const char* kHarroAText = "HarroA 100-Gigabit Network Adapter";
constexpr const char* kHarroBCText = "HarroB/HarroC 100-Gigabit Network Adapter";
constexpr const char* kMultiPortText = "HarroB/HarroC Multi-Port Network Adapter";
constexpr const char* kController = "Harro";

// One row for the single ID plus one per ID of the three groups: groups of 3, 5 and 2 would give
// 11. A new group must be added both here and in MakeDeviceTable. Too small a count stops
// compilation, while too large a one leaves zeroed rows at the end.
constexpr u32 kRows = 1 + std::size(nalids::harro::kHarroA) + std::size(nalids::harro::kHarroBC) +
                      std::size(nalids::harro::kMultiPort);

// Subsystem IDs and revision are wildcards, so vendor and device ID alone decide a match.
constexpr NAL_DEVICE_TABLE_ENTRY Row(u16 DeviceId, const char* Text) {
  return {nalids::kVendorId,
          DeviceId,
          NAL_DEVICE_TABLE_ANY_ID,
          NAL_DEVICE_TABLE_ANY_ID,
          NAL_DEVICE_TABLE_ANY_REVISION,
          Text,
          kController};
}

// One generic row per device ID, group by group.
constexpr std::array<NAL_DEVICE_TABLE_ENTRY, kRows> MakeDeviceTable() {
  // Value-initialised because the rows are then assigned one by one through the running index.
  std::array<NAL_DEVICE_TABLE_ENTRY, kRows> table{};
  u32 row = 0;
  table[row++] = Row(nalids::harro::kSingleId, kSingleText);
  for (const u16 id : nalids::harro::kHarroA) table[row++] = Row(id, kHarroAText);
  for (const u16 id : nalids::harro::kHarroBC) table[row++] = Row(id, kHarroBCText);
  for (const u16 id : nalids::harro::kMultiPort) table[row++] = Row(id, kMultiPortText);
  return table;
}

// Built at compile time, with static storage: kFamily keeps a bare pointer to these rows, so they
// must live as long as it does.
constexpr auto kDeviceTable = MakeDeviceTable();

const NAL_MODULE_FAMILY kFamily = {
    .ModuleNumber = NAL_MODULE_HARRO,
    .ValiditySignature = NAL_MODULE_SIGNATURES[NAL_MODULE_HARRO],
    .IsAdapterSupported = _NalHarroIsAdapterSupported,
    .InitializeAdapter = _NalHarroInitializeAdapter,
    .GetMacTypeFromPci = _NalHarroGetMacTypeFromPci,
    .DeviceTable = kDeviceTable.data(),
    .DeviceTableRows = static_cast<u32>(kDeviceTable.size()),
};

}  // namespace

NAL_DEFINE_MODULE_ENTRIES(7, kFamily)
