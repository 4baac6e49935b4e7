// The test bed of the review tests on a brought-up record: PF 0 of the model
// taken up whole by harro_init_hw (optionally on a chosen default topology),
// its first port record, VSIs added by handle, and the teardown that takes
// the record down again so the sanitizer's leak check covers the code's own
// lists.
#pragma once

#include <gtest/gtest.h>

#include "harro_common.h"
#include "harro_family.h"
#include "harro_switch.h"
#include "sim/models/harro_sched.h"

namespace harro_up_bed {

class HarroUpBed : public harrofamily::HarroTest {
 protected:
  void Up(const sim::harro::SchedTopology& topology = {}) {
    StartMachine();
    ASSERT_TRUE(started());
    hw()->txrx_enabled = 1;
    if (!topology.empty()) sched().SetDefaultTopology(0, topology);
    ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
    pi_ = hw()->port_info;
    (void)TakeLog();
  }
  void TearDown() override {
    if (started() && hw() != nullptr && hw()->port_info != nullptr) harro_deinit_hw(hw());
    HarroTest::TearDown();
  }
  void AddVsi(u16 handle) {
    harro_vsi_ctx ctx = {};
    ctx.alloc_from_pool = 1;
    ASSERT_EQ(harro_add_vsi(hw(), handle, &ctx, nullptr), HARRO_SUCCESS);
  }
  sim::harro::SchedControl& sched() {
    return *dynamic_cast<sim::harro::SchedControl*>(model().FindPart("sched"));
  }
  harro_port_info* pi_ = nullptr;
};

}  // namespace harro_up_bed
