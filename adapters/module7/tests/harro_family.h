// The Harro family in the family test bed: its device model at its
// location, its board table, and the test bed of the hardware code. Until
// the module claims Harro devices, each PF is opened bare: plain 32-bit
// register slots over the mapped register window, slot 130 (the flash
// module pointer) answered as the module answers it, a zeroed harro_hw with
// the PCI identity and queue sizes the module's open fills, and doubles of
// the module's two Tools-queue services (the CSR mailbox marked 0xBABABABA
// while owned, 0xFFFFFFFF when given back, with a counter).
#pragma once

#include <gtest/gtest.h>

#include <array>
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
#include "nalcodes.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "nalmodule.h"
#include "nalopen.h"
#include "nalos.h"
#include "sim/clock.h"
#include "sim/models/admin_queue.h"
#include "sim/models/harro.h"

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

// The flash-module pointer words the module answers on slot 130: modules
// 14 (NVM), 7 (option ROM) and 13 (netlist).
inline NAL_STATUS GetFlashModulePointerOffset(NAL_ADAPTER_HANDLE handle, NAL_FLASH_MODULES module,
                                              u8* offset) {
  (void)handle;
  if (offset == nullptr) return NAL_INVALID_PARAMETER;
  switch (module) {
    case 14:
      *offset = 0x42;
      return NAL_SUCCESS;
    case 7:
      *offset = 0x44;
      return NAL_SUCCESS;
    case 13:
      *offset = 0x46;
      return NAL_SUCCESS;
    default:
      return NAL_INVALID_PARAMETER;
  }
}

// The register slots of the bare adapter: plain 32-bit accesses of the
// register window.
inline NAL_STATUS ReadMacRegister32(NAL_ADAPTER_HANDLE handle, u32 offset, u32* value) {
  if (value == nullptr) return NAL_INVALID_PARAMETER;
  if (offset >= sim::harro::kRegisterWindow || (offset & 3) != 0) return NAL_INVALID_MAC_REGISTER;
  const uintptr_t base = _NalHandleToStructurePtr(handle)->RegisterVirtualAddress;
  *value = NalReadRegister32(static_cast<u32>(base + offset));
  return NAL_SUCCESS;
}
inline NAL_STATUS WriteMacRegister32(NAL_ADAPTER_HANDLE handle, u32 offset, u32 value) {
  if (offset >= sim::harro::kRegisterWindow || (offset & 3) != 0) return NAL_INVALID_MAC_REGISTER;
  const uintptr_t base = _NalHandleToStructurePtr(handle)->RegisterVirtualAddress;
  NalWriteRegister32(static_cast<u32>(base + offset), value);
  return NAL_SUCCESS;
}

// The doubles of the module's Tools-queue services: what they did, and
// what they answer next.
struct ToolsAqDouble {
  unsigned acquired = 0;  // successful acquisitions
  unsigned released = 0;  // successful releases
  NAL_STATUS acquire_answer = NAL_SUCCESS;
  NAL_STATUS release_answer = NAL_SUCCESS;
};
inline ToolsAqDouble& ToolsAq() {
  static ToolsAqDouble state;
  return state;
}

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
    ToolsAq() = ToolsAqDouble{};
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

  harro_hw* hw(unsigned fn = 0) { return open_.at(fn) ? &open_[fn]->hw : nullptr; }
  NAL_ADAPTER_HANDLE handle(unsigned fn = 0) const {
    return open_.at(fn) ? open_[fn]->adapter : nullptr;
  }
  NAL_ADAPTER_STRUCTURE* adapter(unsigned fn = 0) const { return open_.at(fn)->adapter; }
  sim::RegisterFile& regs(unsigned fn = 0) { return model().registers(fn); }
  sim::aq::Engine& firmware() { return model().firmware(); }

  void OpenFunction(unsigned fn) {
    ASSERT_LT(fn, model().functions());
    auto open = std::make_unique<Open>();
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    ASSERT_NE(a, nullptr);
    open->adapter = a;
    a->Signature = _NalGetAdapterSignature(a);
    a->PrivateInterface = &open->private_interface;
    ASSERT_TRUE(_NalAddAdapterHandle(a));
    sim::PciAddress at = kAt;
    at.function = static_cast<uint8_t>(fn);
    a->DeviceLocation = naltest::LocationOf(at);
    sim::PciDevice& f = model().function(fn);
    a->VendorId = static_cast<u16>(f.config().Get(0x00, 2));
    a->DeviceId = static_cast<u16>(f.config().Get(0x02, 2));
    a->RevisionId = static_cast<u8>(f.config().Get(0x08, 1));
    a->SubsystemVendorId = static_cast<u16>(f.config().Get(0x2C, 2));
    a->SubsystemId = static_cast<u16>(f.config().Get(0x2E, 2));
    const u64 physical = f.BarAddress(0);
    u32 mapped = 0;
    u32 length = sim::harro::kRegisterWindow;
    ASSERT_EQ(
        NalMmap(&mapped, static_cast<u32>(physical), static_cast<u32>(physical >> 32), &length),
        NAL_SUCCESS);
    a->RegisterPhysicalAddress = physical;
    a->RegisterVirtualAddress = mapped;
    a->NalInterface.ReadMacRegister32 = ReadMacRegister32;
    a->NalInterface.WriteMacRegister32 = WriteMacRegister32;
    a->NalInterface.GetFlashModulePointerOffset = GetFlashModulePointerOffset;
    a->PrivateData = &open->hw;
    open_[fn] = std::move(open);
    ResetRecord(fn);
  }

  // A fresh record as the module's open fills it (queues left up are shut
  // down first).
  void ResetRecord(unsigned fn = 0) {
    Open& open = *open_.at(fn);
    ReleaseQueues(open.hw);
    NAL_ADAPTER_STRUCTURE* a = open.adapter;
    std::memset(static_cast<void*>(&open.hw), 0, sizeof(open.hw));
    harro_hw& r = open.hw;
    r.back = a;
    r.vendor_id = a->VendorId;
    r.device_id = a->DeviceId;
    r.subsystem_vendor_id = a->SubsystemVendorId;
    r.subsystem_device_id = a->SubsystemId;
    r.revision_id = a->RevisionId;
    r.bus_device = static_cast<u16>((a->DeviceLocation.Pci.Location >> 8) & 0x1F);
    r.bus_func = static_cast<u8>((a->DeviceLocation.Pci.Location >> 13) & 0x7);
    r.debug_mask = ~u64{0};
    for (harro_ctl_q_info* cq : {&r.adminq, &r.sbq, &r.mailboxq, &r.ctlq6, &r.ctlq7, &r.ctlq8,
                                 &r.ctlq9}) {
      cq->num_sq_entries = HARRO_CTL_Q_ENTRIES;
      cq->num_rq_entries = HARRO_CTL_Q_ENTRIES;
      cq->sq_buf_size = HARRO_CTL_Q_BUF_SIZE;
      cq->rq_buf_size = HARRO_CTL_Q_BUF_SIZE;
    }
  }

  // The record's admin queue up (its regular set).
  void InitAdminQueue(unsigned fn = 0) {
    ASSERT_EQ(harro_init_ctrlq(hw(fn), HARRO_CTL_Q_ADMIN), HARRO_SUCCESS);
  }

  void CloseFunctions() {
    for (unsigned fn = 0; fn < kMaxFunctions; fn++) CloseFunction(fn);
  }
  void CloseFunction(unsigned fn) {
    if (!open_.at(fn)) return;
    Open& open = *open_[fn];
    ReleaseQueues(open.hw);
    NAL_ADAPTER_STRUCTURE* a = open.adapter;
    if (a->RegisterVirtualAddress != 0) {
      NalUnmap(static_cast<u32>(a->RegisterVirtualAddress),
               static_cast<u32>(a->RegisterPhysicalAddress),
               static_cast<u32>(a->RegisterPhysicalAddress >> 32), sim::harro::kRegisterWindow);
    }
    _NalRemoveAdapterHandle(a);
    a->PrivateInterface = nullptr;
    a->PrivateData = nullptr;
    _NalFreeAdapterStructure(a);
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
    for (harro_ctl_q_info* cq : {&r.adminq, &r.sbq, &r.mailboxq, &r.ctlq6, &r.ctlq7, &r.ctlq8,
                                 &r.ctlq9}) {
      if (cq->sq.count != 0) (void)harro_shutdown_sq(&r, cq);
      if (cq->rq.count != 0) (void)harro_shutdown_rq(&r, cq);
    }
    r.tools_aq_mode = tools;
  }

  struct Open {
    NAL_ADAPTER_STRUCTURE* adapter = nullptr;
    NAL_PRIVATE_INTERFACE private_interface = {};
    harro_hw hw = {};
  };
  std::array<std::unique_ptr<Open>, kMaxFunctions> open_{};
};

}  // namespace harrofamily
