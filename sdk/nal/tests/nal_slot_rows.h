// What a family's installer must fill, as rows of slot members per area:
// a row names the model groups whose table holds its slots after the open
// (none: every group). The check fails on an empty slot a row requires for
// the group, and on a filled slot no row of the group (nor the optional
// list) names, so the rows stay a full account of the installer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "naladapter.h"

namespace naltest {

// The member name of slot Index, from the table's rows.
inline const char* SlotName(u32 Index) {
  static const std::array<const char*, NAL_ADAPTER_INTERFACE_SLOTS> names = [] {
    std::array<const char*, NAL_ADAPTER_INTERFACE_SLOTS> n{};
#define NAL_OP(Index, Member, Ret, Bad, Empty, Check, Params, Args) n[Index] = #Member;
#define NAL_OP_SLOT(Index, Member, Ret, Params) n[Index] = #Member;
#define NAL_OP_OTHER(Index, Member, ArgCount) n[Index] = #Member;
#define NAL_OP_OTHER_TYPED(Index, Member, Ret, Params) n[Index] = #Member;
#include "nalops.def"
    return n;
  }();
  return Index < names.size() ? names[Index] : "?";
}

struct SlotRow {
  const char* area;
  std::vector<std::string> groups;  // empty: every group
  std::vector<u32> slots;
};

inline void ExpectInstalledSlots(const NAL_ADAPTER_INTERFACE& Ops, const std::string& Group,
                                 const std::vector<SlotRow>& Rows,
                                 const std::vector<u32>& Optional) {
  NAL_ADAPTER_INTERFACE copy = Ops;
  std::vector<bool> listed(NAL_ADAPTER_INTERFACE_SLOTS, false);
  for (const SlotRow& row : Rows) {
    const bool applies = row.groups.empty() ||
                         std::find(row.groups.begin(), row.groups.end(), Group) != row.groups.end();
    if (!applies) continue;
    for (const u32 slot : row.slots) {
      listed[slot] = true;
      EXPECT_NE(*NalInterfaceSlot(&copy, slot), nullptr)
          << Group << ": the " << row.area << " slot " << SlotName(slot) << " is empty";
    }
  }
  for (const u32 slot : Optional) listed[slot] = true;
  for (u32 slot = 0; slot < NAL_ADAPTER_INTERFACE_SLOTS; ++slot) {
    if (!listed[slot]) {
      EXPECT_EQ(*NalInterfaceSlot(&copy, slot), nullptr)
          << Group << ": slot " << SlotName(slot) << " is filled but no row names it";
    }
  }
}

}  // namespace naltest
