// The test bed of the Ambri hardware code: a simulated machine with one
// Ambri adapter, opened as a bare adapter whose MAC register slots read and
// write the mapped register window (offsets checked against the family's
// register space), and a zero-filled hardware record bound to it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "ambr_hw.h"
#include "ambri_family.h"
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
#include "sim/models/ambri.h"
#include "sim/sim_machine.h"

namespace ambritest {

inline constexpr sim::PciAddress kAmbriAt = ambrifamily::Traits::kAt;

// One device ID of each model group (the group's first MAC type).
using ModelGroup = ambrifamily::Group;
using ambrifamily::kBoards;
inline u16 GroupDeviceId(ambr_mac_type type) {
  return ambrifamily::DeviceIdOf(type);
}

// The MAC register slots of the fixture's adapter: the offset is checked
// against the register space, the access goes through the mapped window.
inline NAL_STATUS ReadMacRegister32(NAL_ADAPTER_HANDLE handle, u32 offset, u32* value) {
  if (value == nullptr) return NAL_INVALID_PARAMETER;
  if (offset >= AMBR_REGISTER_SPACE_SIZE) return NAL_INVALID_MAC_REGISTER;
  const uintptr_t base = _NalHandleToStructurePtr(handle)->RegisterVirtualAddress;
  *value = NalReadRegister32(static_cast<u32>(base + offset));
  return NAL_SUCCESS;
}
inline NAL_STATUS WriteMacRegister32(NAL_ADAPTER_HANDLE handle, u32 offset, u32 value) {
  if (offset >= AMBR_REGISTER_SPACE_SIZE) return NAL_INVALID_MAC_REGISTER;
  const uintptr_t base = _NalHandleToStructurePtr(handle)->RegisterVirtualAddress;
  NalWriteRegister32(static_cast<u32>(base + offset), value);
  return NAL_SUCCESS;
}

class AmbriTest : public naltest::FamilyAdapterTest<ambrifamily::Traits> {
 protected:
  // The minimal machine plus one Ambri adapter at kAmbriAt; params are the
  // model's (device_id, nvm, nvm_words, ...). The adapter is opened and the
  // record bound to it.
  void StartMachine(const nlohmann::json& params = {}) {
    nlohmann::json object = params.is_object() ? params : nlohmann::json::object();
    if (!object.contains("device_id")) object["device_id"] = GroupDeviceId(ambr_AmbriZ);
    FamilyAdapterTest::StartMachine(object);
    if (started()) OpenRecord();
  }
  void StartMachine(u16 device_id) { StartMachine(nlohmann::json{{"device_id", device_id}}); }

  void TearDown() override {
    CloseRecord();
    FamilyAdapterTest::TearDown();
  }

  NAL_ADAPTER_HANDLE handle() const { return adapter_; }
  NAL_ADAPTER_STRUCTURE* adapter() const { return adapter_; }
  struct ambr_hw* hw() {
    return hw_.get();
  }

  // A fresh zero-filled record bound to the adapter, as the module makes it.
  void ResetRecord() {
    std::memset(hw_.get(), 0, sizeof(struct ambr_hw));
    hw_->back = adapter_;
    hw_->hw_addr = reinterpret_cast<u8*>(adapter_->RegisterVirtualAddress);
    hw_->io_base = adapter_->IoBaseAddress;
    hw_->vendor_id = adapter_->VendorId;
    hw_->device_id = adapter_->DeviceId;
    hw_->subsystem_vendor_id = adapter_->SubsystemVendorId;
    hw_->subsystem_device_id = adapter_->SubsystemId;
    hw_->revision_id = adapter_->RevisionId;
  }

 private:
  // The real-open variant (ctest runs the hardware-code tests again with
  // AMBRI_TEST_OPEN=real): the library's open through module 0, whose
  // register routines then serve the record.
  static bool RealOpen() {
    const char* open = std::getenv("AMBRI_TEST_OPEN");
    return open != nullptr && std::strcmp(open, "real") == 0;
  }

  void OpenRecord() {
    real_open_ = RealOpen();
    if (real_open_) {
      OpenThroughModule();
    } else {
      OpenBare();
    }
  }

  void CloseRecord() {
    if (!real_open_) CloseBare();
    adapter_ = nullptr;
  }

  // The adapter is released with the machine.
  void OpenThroughModule() {
    ASSERT_EQ(Open(), NAL_SUCCESS);
    adapter_ = _NalHandleToStructurePtr(FamilyAdapterTest::handle());
    hw_ = std::make_unique<struct ambr_hw>();
    ResetRecord();
  }

  void OpenBare() {
    adapter_ = _NalAllocateAdapterStructure();
    ASSERT_NE(adapter_, nullptr);
    adapter_->Signature = _NalGetAdapterSignature(adapter_);
    adapter_->PrivateInterface = &private_;
    ASSERT_TRUE(_NalAddAdapterHandle(adapter_));
    adapter_->DeviceLocation = Location();
    sim::PciDevice& f = model().function();
    adapter_->VendorId = static_cast<u16>(f.config().Get(0x00, 2));
    adapter_->DeviceId = static_cast<u16>(f.config().Get(0x02, 2));
    adapter_->RevisionId = static_cast<u8>(f.config().Get(0x08, 1));
    adapter_->SubsystemVendorId = static_cast<u16>(f.config().Get(0x2C, 2));
    adapter_->SubsystemId = static_cast<u16>(f.config().Get(0x2E, 2));

    const u64 physical = f.BarAddress(sim::ambri::kRegisterBar);
    u32 mapped = 0;
    u32 length = sim::ambri::kRegisterSize;
    ASSERT_EQ(
        NalMmap(&mapped, static_cast<u32>(physical), static_cast<u32>(physical >> 32), &length),
        NAL_SUCCESS);
    adapter_->RegisterPhysicalAddress = physical;
    adapter_->RegisterVirtualAddress = mapped;
    adapter_->NalInterface.ReadMacRegister32 = ReadMacRegister32;
    adapter_->NalInterface.WriteMacRegister32 = WriteMacRegister32;

    hw_ = std::make_unique<struct ambr_hw>();
    ResetRecord();
  }

  void CloseBare() {
    if (adapter_ == nullptr) return;
    if (adapter_->RegisterVirtualAddress != 0) {
      NalUnmap(static_cast<u32>(adapter_->RegisterVirtualAddress),
               static_cast<u32>(adapter_->RegisterPhysicalAddress),
               static_cast<u32>(adapter_->RegisterPhysicalAddress >> 32),
               sim::ambri::kRegisterSize);
    }
    _NalRemoveAdapterHandle(adapter_);
    adapter_->PrivateInterface = nullptr;
    _NalFreeAdapterStructure(adapter_);
    adapter_ = nullptr;
  }

  NAL_ADAPTER_STRUCTURE* adapter_ = nullptr;
  NAL_PRIVATE_INTERFACE private_ = {};
  std::unique_ptr<struct ambr_hw> hw_;
  bool real_open_ = false;
};

}  // namespace ambritest
