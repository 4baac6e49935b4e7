// Helpers of the open, module and flash tests: a bare adapter entered in the
// handle table, and a simulated machine with Jorva adapters.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "nal_test_support.h"
#include "naladapter.h"
#include "nalcodes.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "osl/registry.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/jorva.h"
#include "sim/sim_machine.h"

namespace opentest {

// A zeroed adapter structure with a private table, entered in the handle
// table; taken out and freed at the end of its scope.
class BareAdapter {
 public:
  BareAdapter() : adapter_(_NalAllocateAdapterStructure()) {
    adapter_->Signature = _NalGetAdapterSignature(adapter_);
    adapter_->PrivateInterface = &private_;
    EXPECT_TRUE(_NalAddAdapterHandle(adapter_));
  }
  ~BareAdapter() {
    _NalRemoveAdapterHandle(adapter_);
    adapter_->PrivateInterface = nullptr;
    _NalFreeAdapterStructure(adapter_);
  }
  BareAdapter(const BareAdapter&) = delete;
  BareAdapter& operator=(const BareAdapter&) = delete;

  NAL_ADAPTER_HANDLE handle() const { return adapter_; }
  NAL_ADAPTER_STRUCTURE* get() const { return adapter_; }
  NAL_ADAPTER_INTERFACE& slots() const { return adapter_->NalInterface; }
  NAL_PRIVATE_INTERFACE& private_slots() { return private_; }

 private:
  NAL_ADAPTER_STRUCTURE* adapter_;
  NAL_PRIVATE_INTERFACE private_ = {};
};

inline constexpr sim::PciAddress kJorvaAt{0, 0, 4, 0};
inline constexpr sim::PciAddress kJorva2At{0, 0, 5, 0};
inline constexpr sim::PciAddress kTestDeviceAt{0, 0, 2, 0};

inline NAL_DEVICE_LOCATION PackedLocation(const sim::PciAddress& a) {
  NAL_DEVICE_LOCATION location = {};
  location.Pci.Location = NalMakePciLocation(a.segment, a.bus, a.device, a.function);
  return location;
}

// The operating system's device registry entry of a Jorva function, as the
// system's device setup writes it; its resources come from configuration
// space. Skipped where the registry already lists the machine's devices.
inline void AddJorvaRegistryEntry(const sim::PciAddress& a) {
  char instance[96];
  std::snprintf(instance, sizeof(instance),
                "VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_01\\3&11583659&0&%02X", nalids::kVendorId,
                nalids::kJorvaDeviceId, 0x0001, nalids::kVendorId, a.device << 3 | a.function);
  const std::string path = std::string("System\\CurrentControlSet\\Enum\\PCI\\") + instance;
  osl::RegKeyHandle key = 0;
  if (osl::RegCreateKey(osl::RegRoot::kLocalMachine, path, osl::kRegAll, &key) != 0) return;
  char location[64];
  std::snprintf(location, sizeof(location), "PCI bus %d, device %d, function %d", a.bus, a.device,
                a.function);
  osl::RegSetValue(key, "LocationInformation", osl::RegStringValue(location));
  osl::RegSetValue(key, "CompatibleIDs", osl::RegMultiStringValue({"PCI\\CC_020000"}));
  osl::RegCloseKey(key);
}

// The minimal machine (its test device, which no module claims) plus Jorva
// adapters placed here; the library is started on it.
class JorvaMachineTest : public naltest::NalTest {
 protected:
  void StartMachine(int jorva_count = 1) {
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
    machine_ = machine.get();
    jorva_ = &sim::AddJorva(*machine, kJorvaAt);
    if (jorva_count > 1) jorva2_ = &sim::AddJorva(*machine, kJorva2At);
    AddJorvaRegistryEntry(kJorvaAt);
    if (jorva_count > 1) AddJorvaRegistryEntry(kJorva2At);
    sim::Machine::Install(std::move(machine));
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
  }
  void TearDown() override {
    if (started_) NalExitOs();
    naltest::NalTest::TearDown();
  }

  sim::SimMachine* machine_ = nullptr;
  sim::JorvaDevice* jorva_ = nullptr;
  sim::JorvaDevice* jorva2_ = nullptr;
  bool started_ = false;
};

}  // namespace opentest
