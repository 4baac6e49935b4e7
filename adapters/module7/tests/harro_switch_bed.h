// The test bed of the Harro switch code: a PF with its admin queue up, one
// port record (or the multi-port records), the switch record with its
// recipe table, VSIs added through the firmware, and the model's switch
// view. The allocator of this test program refuses allocations of one
// chosen size (RefuseAllocations).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "harro_family.h"
#include "harro_switch.h"
#include "sim/models/harro_switch.h"

namespace harro_switch_bed {

// Allocations of exactly this many bytes fail while it is not 0.
void RefuseAllocations(u32 size);

class SwitchTest : public harrofamily::HarroTest {
 protected:
  void Start(const nlohmann::json& params = {}) {
    Release();
    StartMachine(params);
    ASSERT_TRUE(started());
    InitAdminQueue();
    SetPorts(1);
    ASSERT_EQ(harro_alloc_switch_info(hw()), HARRO_SUCCESS);
    hw()->evb_veb = 1;
    hw()->fw_vsi_num = HARRO_DFLT_VSI_INVAL;
    (void)TakeLog();
  }
  // `records` port records (zeroed), each knowing its hardware record.
  void SetPorts(u8 records) {
    FreePorts();
    hw()->port_info = static_cast<harro_port_info*>(
        harro_malloc(hw(), static_cast<u32>(records * sizeof(harro_port_info))));
    ASSERT_NE(hw()->port_info, nullptr);
    hw()->num_port_info = records;
    hw()->num_ports = records;
    for (u8 i = 0; i < records; i++) hw()->port_info[i].hw = hw();
  }
  void FreePorts() {
    if (hw() != nullptr && hw()->port_info != nullptr) harro_free(hw(), hw()->port_info);
    if (hw() != nullptr) hw()->port_info = nullptr;
  }
  // What the bed allocated in the record, given back.
  void Release() {
    RefuseAllocations(0);
    if (!started() || hw() == nullptr) return;
    harro_free_switch_info(hw());
    harro_clear_all_vsi_ctx(hw());
    FreePorts();
  }
  void TearDown() override {
    Release();
    HarroTest::TearDown();
  }

  sim::harro::SwitchControl& sw() {
    return *dynamic_cast<sim::harro::SwitchControl*>(model().FindPart("switch"));
  }

  // A VSI under `handle` from the firmware's pool; its hardware number.
  u16 AddVsi(u16 handle) {
    harro_vsi_ctx ctx = {};
    ctx.alloc_from_pool = 1;
    EXPECT_EQ(harro_add_vsi(hw(), handle, &ctx, nullptr), HARRO_SUCCESS);
    return ctx.vsi_num;
  }

  // The opcodes the firmware took since the last call.
  std::vector<u16> Opcodes() {
    std::vector<u16> ops;
    for (const sim::aq::LoggedCommand& c : TakeLog()) ops.push_back(c.desc.opcode());
    return ops;
  }
};

}  // namespace harro_switch_bed
