// The Harro family in the family test bed: its device model at its
// location, its board table, and the test bed of the hardware code. Each PF
// is opened through the module's own open (NalInitializeAdapter, InitFlags
// 0: no queue is brought up), so the register slots, slot 130 (the flash
// module pointer, set by hand: InitFlags 0 installs no flash group) and the
// Tools-queue services are the module's; the
// hardware-code part of the record is then zeroed and filled with the PCI
// identity and queue sizes, as the tests of the hardware code start from.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "family_fixture.h"
#include "harro_hw.h"
#include "nal_test_support.h"
#include "naladapter.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "nalmodule.h"
#include "nalopen.h"
#include "nalos.h"
#include "sim/clock.h"
#include "sim/models/admin_queue.h"
#include "sim/models/harro.h"

// The module's slot-130 routine (the flash code's), which the bed installs.
NAL_STATUS _NalHarroGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                                u8* WordOffset);

namespace harrofamily {

// One board of each device group.
struct Board {
  const char* name;
  u16 device_id;
  unsigned functions;
  harro_mac_type mac;
  bool multi_port;
  bool emulation;
};
inline constexpr Board kBoards[] = {
    {"HarroSingle", nalids::harro::kSingleId, 1, HARRO_MAC_SINGLE, false, true},
    {"HarroA", nalids::harro::kHarroA[0], 1, HARRO_MAC_A, false, false},
    {"HarroBC", nalids::harro::kHarroBC[0], 1, HARRO_MAC_BC, false, false},
    {"HarroBC2", nalids::harro::kHarroBC[0], 2, HARRO_MAC_BC, false, false},
    {"HarroMultiPort", nalids::harro::kMultiPort[0], 1, HARRO_MAC_BC, true, false},
};

inline constexpr auto BoardName = naltest::BoardName<Board>;

struct Traits {
  using Device = sim::HarroDevice;
  static constexpr const char* kModelName = sim::kHarroModel;
  static constexpr sim::PciAddress kAt{0, 0, 14, 0};
  using Board = harrofamily::Board;
  static constexpr std::span<const Board> kBoards{harrofamily::kBoards};
};

// The test bed: the machine with one Harro adapter, PF `fn` opened bare with
// its record.
class HarroTest : public naltest::FamilyAdapterTest<Traits> {
 protected:
  // Model parameters: device_id (default the HarroB/HarroC board),
  // functions and the model's others.
  void StartMachine(const nlohmann::json& params = {}) {
    nlohmann::json object = params.is_object() ? params : nlohmann::json::object();
    if (!object.contains("device_id")) object["device_id"] = nalids::harro::kHarroBC[0];
    CloseFunctions();
    if (started()) FamilyAdapterTest::CloseMachine();
    FamilyAdapterTest::StartMachine(object);
    if (started()) OpenFunction(0);
  }
  void StartMachine(const Board& board, nlohmann::json params = nlohmann::json::object()) {
    params["device_id"] = board.device_id;
    params["functions"] = board.functions;
    StartMachine(params);
  }

  void TearDown() override {
    CloseFunctions();
    FamilyAdapterTest::TearDown();
  }

  harro_hw* hw(unsigned fn = 0) { return open_.at(fn) ? open_[fn]->hw : nullptr; }
  NAL_ADAPTER_HANDLE handle(unsigned fn = 0) const {
    return open_.at(fn) ? open_[fn]->handle : nullptr;
  }
  NAL_ADAPTER_STRUCTURE* adapter(unsigned fn = 0) const { return open_.at(fn)->adapter; }
  sim::RegisterFile& regs(unsigned fn = 0) { return model().registers(fn); }
  sim::aq::Engine& firmware() { return model().firmware(); }

  void OpenFunction(unsigned fn) {
    ASSERT_LT(fn, model().functions());
    auto open = std::make_unique<Open>();
    sim::PciAddress at = kAt;
    at.function = static_cast<uint8_t>(fn);
    ASSERT_EQ(NalInitializeAdapter(naltest::LocationOf(at), nullptr, &open->handle, 0),
              NAL_SUCCESS);
    open->adapter = _NalHandleToStructurePtr(open->handle);
    ASSERT_NE(open->adapter, nullptr);
    open->hw = static_cast<harro_hw*>(open->adapter->PrivateData);
    ASSERT_NE(open->hw, nullptr);
    // Slot 130 belongs to the flash group, which only InitFlags 0x40000000
    // installs (and that brings the queues up): the module's routine goes
    // in by hand.
    open->adapter->NalInterface.GetFlashModulePointerOffset = _NalHarroGetFlashModulePointerOffset;
    open_[fn] = std::move(open);
    ResetRecord(fn);
  }

  // A fresh record as the module's open fills it (queues left up are shut
  // down first): the hardware code's members zeroed and refilled, the
  // module's own members as a first open leaves them.
  void ResetRecord(unsigned fn = 0) {
    Open& open = *open_.at(fn);
    ReleaseQueues(*open.hw);
    NAL_ADAPTER_STRUCTURE* a = open.adapter;
    harro_hw& r = *open.hw;
    std::memset(static_cast<void*>(&r), 0, offsetof(harro_hw, blank_flash_mode));
    r.tools_aq_count = 0;
    std::memset(r.ctlq_running, 0, sizeof(r.ctlq_running));
    r.adminq_brought_up = 0;
    r.back = a;
    r.vendor_id = a->VendorId;
    r.device_id = a->DeviceId;
    r.subsystem_vendor_id = a->SubsystemVendorId;
    r.subsystem_device_id = a->SubsystemId;
    r.revision_id = a->RevisionId;
    r.bus_device = static_cast<u16>((a->DeviceLocation.Pci.Location >> 8) & 0x1F);
    r.bus_func = static_cast<u8>((a->DeviceLocation.Pci.Location >> 13) & 0x7);
    r.debug_mask = ~u64{0};
    for (harro_ctl_q_info* cq :
         {&r.adminq, &r.sbq, &r.mailboxq, &r.ctlq6, &r.ctlq7, &r.ctlq8, &r.ctlq9}) {
      cq->num_sq_entries = HARRO_CTL_Q_ENTRIES;
      cq->num_rq_entries = HARRO_CTL_Q_ENTRIES;
      cq->sq_buf_size = HARRO_CTL_Q_BUF_SIZE;
      cq->rq_buf_size = HARRO_CTL_Q_BUF_SIZE;
    }
  }

  // The record's admin queue up (its regular set).
  void InitAdminQueue(unsigned fn = 0) {
    ASSERT_EQ(harro_init_ctrlq(hw(fn), HARRO_CTL_Q_ADMIN), HARRO_SUCCESS);
    hw(fn)->ctlq_running[0] = 1;  // as the module's open marks it
  }

  void CloseFunctions() {
    for (unsigned fn = 0; fn < kMaxFunctions; fn++) CloseFunction(fn);
  }
  void CloseFunction(unsigned fn) {
    if (!open_.at(fn)) return;
    Open& open = *open_[fn];
    ReleaseQueues(*open.hw);
    // The release finds the record as the open with InitFlags 0 left it:
    // what a test hung on the hardware code's members is the test's (as in
    // the bare bed), nothing of the Tools queue is held, no queue runs.
    harro_hw& r = *open.hw;
    std::memset(static_cast<void*>(&r), 0, offsetof(harro_hw, blank_flash_mode));
    r.back = open.adapter;
    r.tools_aq_count = 0;
    std::memset(r.ctlq_running, 0, sizeof(r.ctlq_running));
    EXPECT_EQ(NalReleaseAdapter(open.handle), NAL_SUCCESS);
    open_[fn].reset();
  }

  // The commands the firmware took since the last call.
  std::vector<sim::aq::LoggedCommand> TakeLog() {
    std::vector<sim::aq::LoggedCommand> log = firmware().Log();
    firmware().ClearLog();
    return log;
  }

 private:
  static void ReleaseQueues(harro_hw& r) {
    if (r.back == nullptr) return;
    const bool tools = r.tools_aq_mode;
    r.tools_aq_mode = 0;  // zero the registers too
    for (harro_ctl_q_info* cq :
         {&r.adminq, &r.sbq, &r.mailboxq, &r.ctlq6, &r.ctlq7, &r.ctlq8, &r.ctlq9}) {
      if (cq->sq.count != 0) (void)harro_shutdown_sq(&r, cq);
      if (cq->rq.count != 0) (void)harro_shutdown_rq(&r, cq);
    }
    r.tools_aq_mode = tools;
  }

  struct Open {
    NAL_ADAPTER_HANDLE handle = nullptr;
    NAL_ADAPTER_STRUCTURE* adapter = nullptr;
    harro_hw* hw = nullptr;  // the adapter's record, the module's
  };
  std::array<std::unique_ptr<Open>, kMaxFunctions> open_{};
};

}  // namespace harrofamily
