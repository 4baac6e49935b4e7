// The test bed of the Dovra hardware code: a simulated machine with one
// Dovra adapter (one or two PCI functions), each function opened through
// the library's open (module 3), and the module's hardware record of each
// function set back to zero with `back`, the register window and the five
// PCI identifiers filled as the adapter module fills them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "dovra_family.h"
#include "dovra_i.h"
#include "dovra_models.h"
#include "family_fixture.h"
#include "nal_test_support.h"
#include "naladapter.h"
#include "nalcodes.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "nalopen.h"
#include "nalos.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/dovra.h"
#include "sim/sim_machine.h"

namespace dovratest {

inline constexpr sim::PciAddress kDovraAt = dovrafamily::Traits::kAt;

// One device ID of each MAC type (its first).
inline u16 MacTypeDeviceId(u32 mac_type) {
  return nalids::DovraDeviceId(mac_type, 0);
}

// Link partners of the kinds the model knows.
inline sim::dovra::Partner Partner(sim::dovra::Medium medium, u16 abilities, bool pause = true,
                                   bool asym_pause = false) {
  sim::dovra::Partner p;
  p.medium = medium;
  p.link.abilities = abilities;
  p.link.pause = pause;
  p.link.asym_pause = asym_pause;
  return p;
}
inline sim::dovra::Partner FiberPartner(u32 mbps = 10000) {
  sim::dovra::Partner p;
  p.medium = sim::dovra::Medium::kFiber;
  p.fiber_mbps = mbps;
  return p;
}

// Sorts the writes of CTRL's reset bits by whether the record held the
// PHY semaphore bits of its reset (`phy.phy_semaphore_mask`) when it made
// them: the record's semaphore slots are wrapped while the watch lives, and
// the access trace between an acquire of those bits and their release holds
// the writes made under them. One watch at a time.
class ResetWriteWatch {
 public:
  ResetWriteWatch(struct dovra_hw* hw, sim::PciDevice& function)
      : hw_(hw),
        function_(function),
        acquire_(hw->mac.ops.acquire_swfw_sync),
        release_(hw->mac.ops.release_swfw_sync) {
    current_ = this;
    hw->mac.ops.acquire_swfw_sync = Acquire;
    hw->mac.ops.release_swfw_sync = Release;
    function_.SetTracing(true);
    (void)function_.TakeTrace();
  }
  ~ResetWriteWatch() {
    hw_->mac.ops.acquire_swfw_sync = acquire_;
    hw_->mac.ops.release_swfw_sync = release_;
    function_.SetTracing(false);
    current_ = nullptr;
  }
  ResetWriteWatch(const ResetWriteWatch&) = delete;
  ResetWriteWatch& operator=(const ResetWriteWatch&) = delete;

  // Reset writes made while the bits were held, and without them.
  u32 held() {
    Sort();
    return held_;
  }
  u32 unheld() {
    Sort();
    return unheld_;
  }

 private:
  static constexpr u32 kResetBits = DOVRA_CTRL_RST | DOVRA_CTRL_LNK_RST;

  bool Ours(u32 mask) const { return mask != 0 && mask == hw_->phy.phy_semaphore_mask; }
  void Sort() {
    for (const sim::AccessRecord& a : function_.TakeTrace()) {
      if (a.kind != sim::AccessKind::kMmioWrite || a.bar != 0 || a.offset != DOVRA_CTRL) continue;
      if (a.value & kResetBits) (holding_ ? held_ : unheld_)++;
    }
  }
  static s32 Acquire(struct dovra_hw* hw, u32 mask) {
    ResetWriteWatch& w = *current_;
    const s32 status = w.acquire_(hw, mask);
    if (status == DOVRA_SUCCESS && w.Ours(mask)) {
      w.Sort();
      w.holding_ = true;
    }
    return status;
  }
  static void Release(struct dovra_hw* hw, u32 mask) {
    ResetWriteWatch& w = *current_;
    if (w.holding_ && w.Ours(mask)) {
      w.Sort();
      w.holding_ = false;
    }
    w.release_(hw, mask);
  }

  static inline ResetWriteWatch* current_ = nullptr;
  struct dovra_hw* hw_;
  sim::PciDevice& function_;
  s32 (*acquire_)(struct dovra_hw*, u32);
  void (*release_)(struct dovra_hw*, u32);
  bool holding_ = false;
  u32 held_ = 0;
  u32 unheld_ = 0;
};

class DovraTest : public naltest::FamilyAdapterTest<dovrafamily::Traits> {
 protected:
  // The minimal machine plus one Dovra adapter at kDovraAt; params are the
  // model's (device_id, functions, nvm_words, phy, module, ...). Every
  // function is opened and its record bound to it.
  void StartMachine(const nlohmann::json& params = {}) {
    nlohmann::json object = params.is_object() ? params : nlohmann::json::object();
    if (!object.contains("device_id")) object["device_id"] = nalids::dovra::kACopper;
    FamilyAdapterTest::StartMachine(object);
    if (!started()) return;
    for (u32 i = 0; i < model().ports(); i++) OpenPort(i);
  }
  void StartMachine(u16 device_id) { StartMachine(nlohmann::json{{"device_id", device_id}}); }

  // Releases the adapters and the library; a test may start another
  // machine after it.
  void StopMachine() {
    adapters_ = {};
    CloseMachine();
  }

  void TearDown() override {
    adapters_ = {};
    FamilyAdapterTest::TearDown();
  }

  struct dovra_hw* hw(u32 port = 0) {
    return _NalDovraGetHw(adapters_[port]);
  }
  NAL_ADAPTER_STRUCTURE* adapter(u32 port = 0) const { return adapters_[port]; }
  sim::dovra::Port& port(u32 index = 0) { return model().port(index); }
  sim::RegisterFile& regs(u32 index = 0) { return model().registers(index); }
  sim::PciDevice& function(u32 index = 0) { return model().function(index); }

  // A fresh zero-filled record bound to the port's adapter, as the module
  // makes it.
  void ResetRecord(u32 port = 0) {
    struct dovra_hw* h = hw(port);
    NAL_ADAPTER_STRUCTURE* a = adapters_[port];
    std::memset(static_cast<void*>(h), 0, sizeof(struct dovra_hw));
    h->back = a;
    h->hw_addr = reinterpret_cast<u8*>(a->RegisterVirtualAddress);
    h->device_id = a->DeviceId;
    h->vendor_id = a->VendorId;
    h->subsystem_device_id = a->SubsystemId;
    h->subsystem_vendor_id = a->SubsystemVendorId;
    h->revision_id = a->RevisionId;
  }

  // The generic tables on a record of any MAC type (for the types whose
  // model init is not built yet): the offset row and the generic PHY and
  // MAC tables, with the slots every model fills given the generic
  // routines the rest of the code needs.
  void InstallGeneric(u32 port = 0) {
    struct dovra_hw* h = hw(port);
    ASSERT_EQ(dovra_set_mac_type(h), DOVRA_SUCCESS);
    (void)dovra_init_phy_ops_generic(h);
    ASSERT_EQ(dovra_init_ops_generic(h), DOVRA_SUCCESS);
    h->mac.ops.set_quepart = dovra_set_quepart_generic;
    h->mac.ops.clear_quepart = dovra_clear_quepart_generic;
    h->mac.ops.clear_vfta = dovra_clear_vfta_generic;
    h->mac.ops.set_vfta = dovra_set_vfta_generic;
    h->mac.ops.check_link = dovra_check_mac_link_generic;
    h->mac.mcft_size = 128;
    h->mac.vft_size = 128;
    h->mac.num_rar_entries = h->mac.type == dovra_mac_DovraA ? 16 : 128;
    h->mac.max_tx_queues = h->mac.type == dovra_mac_DovraA ? 32 : 128;
    h->mac.max_rx_queues = h->mac.type == dovra_mac_DovraA ? 64 : 128;
    h->mac.max_link_up_time = 90;
  }

 private:
  static constexpr u32 kMaxPorts = 2;

  // The library's open through module 3 (flags 0), released with the
  // machine; the record the tests work on is the module's own, its
  // register routines the module's.
  void OpenPort(u32 index) {
    ASSERT_EQ(Open(0, index), NAL_SUCCESS);
    adapters_[index] = _NalHandleToStructurePtr(function_handle(index));
    ResetRecord(index);
  }

  std::array<NAL_ADAPTER_STRUCTURE*, kMaxPorts> adapters_{};
};

}  // namespace dovratest
