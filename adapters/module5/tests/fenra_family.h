// The Fenra family in the family test bed: its device model at its location,
// its board table, and the test bed of the hardware code. Until the module
// claims Fenra devices, the adapter is opened bare: register slots over the
// mapped window (offsets from 0x400000 refused, as on every Fenra register
// path), a zeroed private area that begins with the fenra_hw record, and
// the PCI identity and admin-queue sizes filled as the module fills them.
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

// The register slots of the bare adapter.
inline NAL_STATUS ReadMacRegister32(NAL_ADAPTER_HANDLE handle, u32 offset, u32* value) {
  if (value == nullptr) return NAL_INVALID_PARAMETER;
  if (offset >= FENRA_REGISTER_WINDOW) return NAL_INVALID_MAC_REGISTER;
  const uintptr_t base = _NalHandleToStructurePtr(handle)->RegisterVirtualAddress;
  *value = NalReadRegister32(static_cast<u32>(base + offset));
  return NAL_SUCCESS;
}
inline NAL_STATUS WriteMacRegister32(NAL_ADAPTER_HANDLE handle, u32 offset, u32 value) {
  if (offset >= FENRA_REGISTER_WINDOW) return NAL_INVALID_MAC_REGISTER;
  const uintptr_t base = _NalHandleToStructurePtr(handle)->RegisterVirtualAddress;
  NalWriteRegister32(static_cast<u32>(base + offset), value);
  return NAL_SUCCESS;
}

// The test bed: the machine with one Fenra adapter, function `function`
// opened bare with its record; a second function can be opened beside it.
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
  fenra_hw* hw(unsigned fn = 0) { return open_.at(fn) ? &open_[fn]->record.hw : nullptr; }
  NAL_ADAPTER_HANDLE handle(unsigned fn = 0) const {
    return open_.at(fn) ? open_[fn]->adapter : nullptr;
  }
  NAL_ADAPTER_STRUCTURE* adapter(unsigned fn = 0) const { return open_.at(fn)->adapter; }
  sim::RegisterFile& regs(unsigned fn = 0) { return model().registers(fn); }
  sim::aq::Engine& firmware() { return model().firmware(); }

  // The private area the module will give the adapter: the record first.
  struct PrivateArea {
    fenra_hw hw;
    u8 module_fields[256];
  };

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
    a->MacType = NAL_MODULE_FENRA << 16 | nalids::FenraMacTypeOf(model().device_id());
    sim::PciDevice& f = model().function(fn);
    a->VendorId = static_cast<u16>(f.config().Get(0x00, 2));
    a->DeviceId = static_cast<u16>(f.config().Get(0x02, 2));
    a->RevisionId = static_cast<u8>(f.config().Get(0x08, 1));
    a->SubsystemVendorId = static_cast<u16>(f.config().Get(0x2C, 2));
    a->SubsystemId = static_cast<u16>(f.config().Get(0x2E, 2));
    const u64 physical = f.BarAddress(0);
    u32 mapped = 0;
    u32 length = FENRA_REGISTER_WINDOW;
    ASSERT_EQ(
        NalMmap(&mapped, static_cast<u32>(physical), static_cast<u32>(physical >> 32), &length),
        NAL_SUCCESS);
    a->RegisterPhysicalAddress = physical;
    a->RegisterVirtualAddress = mapped;
    a->NalInterface.ReadMacRegister32 = ReadMacRegister32;
    a->NalInterface.WriteMacRegister32 = WriteMacRegister32;
    a->PrivateData = &open->record;
    open_[fn] = std::move(open);
    ResetRecord(fn);
  }

  // A fresh record as the module's open fills it (queues left up are shut
  // down first).
  void ResetRecord(unsigned fn = 0) {
    Open& open = *open_.at(fn);
    ReleaseQueues(open.record.hw);
    NAL_ADAPTER_STRUCTURE* a = open.adapter;
    std::memset(&open.record, 0, sizeof(open.record));
    fenra_hw& r = open.record.hw;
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
    Open& open = *open_[fn];
    ReleaseQueues(open.record.hw);
    NAL_ADAPTER_STRUCTURE* a = open.adapter;
    if (a->RegisterVirtualAddress != 0) {
      NalUnmap(static_cast<u32>(a->RegisterVirtualAddress),
               static_cast<u32>(a->RegisterPhysicalAddress),
               static_cast<u32>(a->RegisterPhysicalAddress >> 32), FENRA_REGISTER_WINDOW);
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
  static void ReleaseQueues(fenra_hw& r) {
    if (r.back == nullptr) return;
    if (r.aq.asq.count != 0) (void)fenra_shutdown_asq(&r);
    if (r.aq.arq.count != 0) (void)fenra_shutdown_arq(&r);
    if (r.aq.nvm_buff.va != nullptr) fenra_free_virt_mem(&r, &r.aq.nvm_buff);
  }

  struct Open {
    NAL_ADAPTER_STRUCTURE* adapter = nullptr;
    NAL_PRIVATE_INTERFACE private_interface = {};
    PrivateArea record = {};
  };
  std::array<std::unique_ptr<Open>, kMaxFunctions> open_{};
};

}  // namespace fenrafamily
