// The Fenra family in the family test bed: its device model at its location,
// its board table, and the test bed of the hardware code. Each function is
// opened through the library's real open (module 5's claim and initialize,
// InitFlags 0: no admin queue), and the tests start from a fresh hardware
// record with the PCI identity and admin-queue sizes the open fills.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "family_fixture.h"
#include "fenra_hw.h"
#include "fenra_i.h"
#include "nal_test_support.h"
#include "naladapter.h"
#include "nalcodes.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "nalmodule.h"
#include "nalopen.h"
#include "nalos.h"
#include "sim/clock.h"
#include "sim/models/admin_queue.h"
#include "sim/models/fenra.h"

namespace fenrafamily {

// One board of each controller class and function count, and the device
// sets the hardware code treats apart.
struct Board {
  const char* name;
  u16 device_id;
  unsigned functions;
  fenra_mac_type mac;
};
inline constexpr Board kBoards[] = {
    {"FenraA", nalids::FenraDeviceId(1, 0), 1, FENRA_MAC_A},
    {"FenraA4", nalids::FenraDeviceId(1, 0), 4, FENRA_MAC_A},
    {"FenraB", nalids::FenraDeviceId(3, 0), 1, FENRA_MAC_B},
    {"FenraB4", nalids::FenraDeviceId(3, 0), 4, FENRA_MAC_B},
    {"FenraAEmulation", nalids::fenra::kEmulation[0], 1, FENRA_MAC_A},
    {"FenraBEmulation", nalids::fenra::kEmulation[2], 1, FENRA_MAC_B},
    {"FenraALongTimeout", nalids::fenra::kLongTimeout[0], 1, FENRA_MAC_A},
    {"FenraBClause22", nalids::fenra::kClause22Phy, 1, FENRA_MAC_B},
    {"FenraAClause45", nalids::fenra::kClause45Phy[0], 1, FENRA_MAC_A},
    {"FenraACopperPair", nalids::fenra::kCopperPhyPair[0], 1, FENRA_MAC_A},
};

inline constexpr auto BoardName = naltest::BoardName<Board>;

struct Traits {
  using Device = sim::FenraDevice;
  static constexpr const char* kModelName = sim::kFenraModel;
  static constexpr sim::PciAddress kAt{0, 0, 12, 0};
  using Board = fenrafamily::Board;
  static constexpr std::span<const Board> kBoards{fenrafamily::kBoards};
};

// The module's admin-queue sizes.
inline constexpr u16 kAqEntries = 32;
inline constexpr u16 kAqBufferSize = 4096;

// The test bed: the machine with one Fenra adapter, function `function`
// opened with its record; a second function can be opened beside it.
class FenraTest : public naltest::FamilyAdapterTest<Traits> {
 protected:
  // Model parameters: device_id (default the FenraA board), functions and
  // the model's others.
  void StartMachine(const nlohmann::json& params = {}) {
    nlohmann::json object = params.is_object() ? params : nlohmann::json::object();
    if (!object.contains("device_id")) object["device_id"] = kBoards[0].device_id;
    CloseFunctions();
    FamilyAdapterTest::StartMachine(object);
    if (started()) OpenFunction(0);
  }
  void StartMachine(const Board& board) {
    StartMachine(nlohmann::json{{"device_id", board.device_id}, {"functions", board.functions}});
  }

  void TearDown() override {
    CloseFunctions();
    FamilyAdapterTest::TearDown();
  }
  // The functions' records and queues, then the machine.
  void CloseMachine() {
    CloseFunctions();
    FamilyAdapterTest::CloseMachine();
  }

  // The record of function fn (opened with OpenFunction).
  fenra_hw* hw(unsigned fn = 0) { return open_.at(fn) ? _NalFenraGetHw(open_[fn]->adapter) : nullptr; }
  NAL_ADAPTER_HANDLE handle(unsigned fn = 0) const {
    return open_.at(fn) ? open_[fn]->adapter : nullptr;
  }
  NAL_ADAPTER_STRUCTURE* adapter(unsigned fn = 0) const { return open_.at(fn)->adapter; }
  sim::RegisterFile& regs(unsigned fn = 0) { return model().registers(fn); }
  sim::aq::Engine& firmware() { return model().firmware(); }

  void OpenFunction(unsigned fn) {
    ASSERT_LT(fn, model().functions());
    auto open = std::make_unique<Open>();
    sim::PciAddress at = kAt;
    at.function = static_cast<uint8_t>(fn);
    NAL_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(NalInitializeAdapter(naltest::LocationOf(at), nullptr, &handle, 0), NAL_SUCCESS);
    open->adapter = _NalHandleToStructurePtr(handle);
    open_[fn] = std::move(open);
    ResetRecord(fn);
  }

  // A fresh record as the module's open fills it (queues left up are shut
  // down first).
  void ResetRecord(unsigned fn = 0) {
    fenra_hw& r = *hw(fn);
    ReleaseQueues(r);
    NAL_ADAPTER_STRUCTURE* a = open_.at(fn)->adapter;
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.hw_addr = reinterpret_cast<u8*>(a->RegisterVirtualAddress);
    r.back = a;
    r.adapter_stopped = 1;
    r.vendor_id = a->VendorId;
    r.device_id = a->DeviceId;
    r.subsystem_vendor_id = a->SubsystemVendorId;
    r.subsystem_device_id = a->SubsystemId;
    r.revision_id = a->RevisionId;
    r.bus_device = static_cast<u16>((a->DeviceLocation.Pci.Location >> 8) & 0x1F);
    r.bus_func = static_cast<u16>((a->DeviceLocation.Pci.Location >> 13) & 0x7);
    r.get_link_info = 1;
    r.debug_mask = 0xFFFFFFFF;
    r.aq.num_arq_entries = kAqEntries;
    r.aq.num_asq_entries = kAqEntries;
    r.aq.arq_buf_size = kAqBufferSize;
    r.aq.asq_buf_size = kAqBufferSize;
  }

  // The record with its MAC type set and both queues up.
  void InitQueues(unsigned fn = 0) {
    ASSERT_EQ(fenra_set_mac_type(hw(fn)), FENRA_SUCCESS);
    ASSERT_EQ(fenra_init_adminq(hw(fn)), FENRA_SUCCESS);
  }

  void CloseFunctions() {
    for (unsigned fn = 0; fn < kMaxFunctions; fn++) CloseFunction(fn);
  }
  void CloseFunction(unsigned fn) {
    if (!open_.at(fn)) return;
    NAL_ADAPTER_STRUCTURE* a = open_[fn]->adapter;
    if (fenra_hw* r = hw(fn)) ReleaseQueues(*r);
    NalReleaseAdapter(a);
    open_[fn].reset();
  }

  // The commands the firmware took since the last call.
  std::vector<sim::aq::LoggedCommand> TakeLog() {
    std::vector<sim::aq::LoggedCommand> log = firmware().Log();
    firmware().ClearLog();
    return log;
  }

 private:
  static void ReleaseQueues(fenra_hw& r) {
    if (r.back == nullptr) return;
    if (r.aq.asq.count != 0) (void)fenra_shutdown_asq(&r);
    if (r.aq.arq.count != 0) (void)fenra_shutdown_arq(&r);
    if (r.aq.nvm_buff.va != nullptr) fenra_free_virt_mem(&r, &r.aq.nvm_buff);
  }

  struct Open {
    NAL_ADAPTER_STRUCTURE* adapter = nullptr;
  };
  std::array<std::unique_ptr<Open>, kMaxFunctions> open_{};
};

}  // namespace fenrafamily
