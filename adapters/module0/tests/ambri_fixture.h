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

inline constexpr sim::PciAddress kAmbriAt{0, 0, 6, 0};

// One device ID of each model group (the group's first MAC type).
struct ModelGroup {
  const char* name;
  ambr_mac_type type;
};
inline constexpr ModelGroup kModelGroups[] = {
    {"AmbriA", ambr_AmbriA},   {"AmbriB", ambr_AmbriB}, {"AmbriD", ambr_AmbriD},
    {"AmbriG", ambr_AmbriG},   {"AmbriI", ambr_AmbriI}, {"AmbriN", ambr_AmbriN},
    {"AmbriO", ambr_AmbriO},   {"AmbriY", ambr_AmbriY}, {"AmbriAD", ambr_AmbriAD},
    {"AmbriAF", ambr_AmbriAF}, {"vf", ambr_vf_AmbriZ},
};
inline u16 GroupDeviceId(ambr_mac_type type) {
  return AMBR_DEV_ID(type, 0);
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

class AmbriTest : public naltest::NalTest {
 protected:
  // The minimal machine plus one Ambri adapter at kAmbriAt; params are the
  // model's (device_id, nvm, nvm_words, ...). The adapter is opened and the
  // record bound to it.
  void StartMachine(const nlohmann::json& params = {}) {
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
    nlohmann::json object = params.is_object() ? params : nlohmann::json::object();
    if (!object.contains("device_id")) object["device_id"] = GroupDeviceId(ambr_AmbriZ);
    sim::Params model_params(object, "ambri");
    model_ = static_cast<sim::AmbriDevice*>(
        &machine->AddModel(std::make_unique<sim::AmbriDevice>(kAmbriAt, model_params)));
    sim::Machine::Install(std::move(machine));
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
    Open();
  }
  void StartMachine(u16 device_id) { StartMachine(nlohmann::json{{"device_id", device_id}}); }

  void TearDown() override {
    Close();
    if (started_) NalExitOs();
    naltest::NalTest::TearDown();
  }

  NAL_ADAPTER_HANDLE handle() const { return adapter_; }
  NAL_ADAPTER_STRUCTURE* adapter() const { return adapter_; }
  struct ambr_hw* hw() {
    return hw_.get();
  }
  sim::AmbriDevice& model() { return *model_; }
  sim::RegisterFile& regs() { return model_->registers(); }
  u64 NowNs() { return sim::Clock::Get().NowNs(); }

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

  void Open() {
    real_open_ = RealOpen();
    if (real_open_) {
      OpenThroughModule();
    } else {
      OpenBare();
    }
  }

  void Close() {
    if (real_open_) {
      CloseThroughModule();
    } else {
      CloseBare();
    }
  }

  void OpenThroughModule() {
    NAL_DEVICE_LOCATION location = {};
    location.Pci.Location =
        NalMakePciLocation(kAmbriAt.segment, kAmbriAt.bus, kAmbriAt.device, kAmbriAt.function);
    NAL_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(NalInitializeAdapter(location, nullptr, &handle, 0), NAL_SUCCESS);
    adapter_ = _NalHandleToStructurePtr(handle);
    hw_ = std::make_unique<struct ambr_hw>();
    ResetRecord();
  }

  void CloseThroughModule() {
    if (adapter_ != nullptr) NalReleaseAdapter(adapter_);
    adapter_ = nullptr;
  }

  void OpenBare() {
    adapter_ = _NalAllocateAdapterStructure();
    ASSERT_NE(adapter_, nullptr);
    adapter_->Signature = _NalGetAdapterSignature(adapter_);
    adapter_->PrivateInterface = &private_;
    ASSERT_TRUE(_NalAddAdapterHandle(adapter_));
    adapter_->DeviceLocation.Pci.Location =
        NalMakePciLocation(kAmbriAt.segment, kAmbriAt.bus, kAmbriAt.device, kAmbriAt.function);
    sim::PciDevice& f = model_->function();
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

  sim::AmbriDevice* model_ = nullptr;
  NAL_ADAPTER_STRUCTURE* adapter_ = nullptr;
  NAL_PRIVATE_INTERFACE private_ = {};
  std::unique_ptr<struct ambr_hw> hw_;
  bool started_ = false;
  bool real_open_ = false;
};

}  // namespace ambritest
