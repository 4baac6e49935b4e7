// A test adapter: a zeroed adapter structure entered in the handle table,
// with slots the test fills by hand. Released when the object ends; after
// Release() its handle() is stale.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "nalapi.h"
#include "nallibrary.h"
#include "nalos.h"
#include "sim/machine.h"
#include "sim/sim_machine.h"
#include "sim/test_device.h"

namespace coretest {

class TestAdapter {
 public:
  TestAdapter() : adapter_(_NalAllocateAdapterStructure()), handle_(adapter_) {
    adapter_->Signature = _NalGetAdapterSignature(adapter_);
    _NalSetDefaultLinkSettings(&adapter_->LinkSettings);
    EXPECT_TRUE(_NalAddAdapterHandle(handle_));
  }
  ~TestAdapter() { Release(); }
  TestAdapter(const TestAdapter&) = delete;
  TestAdapter& operator=(const TestAdapter&) = delete;

  NAL_ADAPTER_HANDLE handle() const { return handle_; }
  NAL_ADAPTER_STRUCTURE* operator->() const { return adapter_; }
  NAL_ADAPTER_INTERFACE& slots() const { return adapter_->NalInterface; }

  void Release() {
    if (adapter_ != nullptr) {
      _NalRemoveAdapterHandle(handle_);
      _NalFreeAdapterStructure(adapter_);
      adapter_ = nullptr;
    }
  }

 private:
  NAL_ADAPTER_STRUCTURE* adapter_;
  NAL_ADAPTER_HANDLE handle_;
};

}  // namespace coretest

// ---- On the simulated machine ----

namespace coretest {

// A started library on a machine with one test device, its BAR 0 mapped,
// and a test adapter standing for it: its register read and write slots
// reach the mapped registers through NalReadRegister32/NalWriteRegister32.
class MachineAdapter {
 public:
  explicit MachineAdapter(const sim::TestDeviceConfig& config = {}) {
    auto machine = std::make_unique<sim::SimMachine>();
    machine_ = machine.get();
    device_ = static_cast<sim::TestDevice*>(&machine->AddModel(
        std::make_unique<sim::TestDevice>(sim::testdev::kDefaultAddress, config)));
    sim::Machine::Install(std::move(machine));
    started_ = NalInitializeOs() == NAL_SUCCESS;
    EXPECT_TRUE(started_);
    adapter_ = std::make_unique<TestAdapter>();
    const sim::PciAddress a = sim::testdev::kDefaultAddress;
    (*adapter_)->DeviceLocation.Pci.Location =
        NalMakePciLocation(a.segment, a.bus, a.device, a.function);
    bar_ = device_->pci().BarAddress(0);
    u32 virtual_address = 0;
    EXPECT_EQ(
        NalMmap(&virtual_address, static_cast<u32>(bar_), static_cast<u32>(bar_ >> 32), &length_),
        NAL_SUCCESS);
    (*adapter_)->RegisterVirtualAddress = virtual_address;
    (*adapter_)->RegisterPhysicalAddress = bar_;
    adapter_->slots().ReadMacRegister32 = [](NAL_ADAPTER_HANDLE h, u32 offset, u32* value) {
      *value = NalReadRegister32(
          static_cast<u32>(_NalHandleToStructurePtr(h)->RegisterVirtualAddress + offset));
      return NAL_SUCCESS;
    };
    adapter_->slots().WriteMacRegister32 = [](NAL_ADAPTER_HANDLE h, u32 offset, u32 value) {
      NalWriteRegister32(
          static_cast<u32>(_NalHandleToStructurePtr(h)->RegisterVirtualAddress + offset), value);
      return NAL_SUCCESS;
    };
  }
  ~MachineAdapter() {
    if ((*adapter_)->RegisterVirtualAddress != 0) {
      NalUnmap(static_cast<u32>((*adapter_)->RegisterVirtualAddress), static_cast<u32>(bar_),
               static_cast<u32>(bar_ >> 32), length_);
    }
    adapter_.reset();
    if (started_) NalExitOs();
  }
  MachineAdapter(const MachineAdapter&) = delete;
  MachineAdapter& operator=(const MachineAdapter&) = delete;

  TestAdapter& adapter() { return *adapter_; }
  NAL_ADAPTER_HANDLE handle() { return adapter_->handle(); }
  sim::TestDevice& device() { return *device_; }
  sim::SimMachine& machine() { return *machine_; }
  u32 MappedAddress() { return static_cast<u32>((*adapter_)->RegisterVirtualAddress); }

 private:
  sim::SimMachine* machine_ = nullptr;
  sim::TestDevice* device_ = nullptr;
  bool started_ = false;
  std::unique_ptr<TestAdapter> adapter_;
  u64 bar_ = 0;
  u32 length_ = 0x4000;
};

}  // namespace coretest
