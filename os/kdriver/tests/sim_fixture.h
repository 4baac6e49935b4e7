// The simulated machine the driver's tests run on: the minimal machine (the
// test device at 0000:00:02.0) plus a few more functions, so the device list
// and the permit request see several vendors and locations. The driver is
// attached to it directly, without the OS stand-in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "driver.h"
#include "naldevids.h"
#include "naldrvproto.h"
#include "request.h"
#include "sim/description.h"
#include "sim/sim_machine.h"
#include "sim/test_device.h"
#include "sim_backend.h"

namespace kdrv::test {

// Another vendor's function (not one of the maker's).
inline constexpr uint16_t kOtherVendor = 0x1234;

class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = sim::BuildMinimalMachine();
    device_ = machine_->ModelAt<sim::TestDevice>(sim::testdev::kDefaultAddress);
    ASSERT_NE(device_, nullptr);
    Add({0, 0, 3, 0}, kOtherVendor, 0x5678);
    Add({0, 1, 0, 0}, nalids::kVendorId, 0x0002);
    Add({1, 4, 0, 1}, nalids::kElvoVendorId, 0x0042);
    driver_.Attach(std::make_unique<SimBackend>(*machine_));
  }
  void TearDown() override { driver_.Detach(); }

  sim::TestDevice& Add(sim::PciAddress address, uint16_t vendor, uint16_t device,
                       uint64_t bar_size = sim::testdev::kDefaultBarSize) {
    sim::TestDeviceConfig config;
    config.header.vendor_id = vendor;
    config.header.device_id = device;
    config.bar0_size = bar_size;
    return static_cast<sim::TestDevice&>(
        machine_->AddModel(std::make_unique<sim::TestDevice>(address, config)));
  }

  template <typename T>
  bool Os(uint32_t function, T* payload) {
    return Send(driver_, naldrv::kOsRequest, function, payload);
  }
  template <typename T>
  bool Pci(uint32_t function, T* payload) {
    return Send(driver_, naldrv::kPciRequest, function, payload);
  }
  template <typename T>
  bool Books(uint32_t function, T* payload) {
    return Send(driver_, naldrv::kBookkeepingRequest, function, payload);
  }

  // Request 25 (57 with a process id).
  naldrv::MapMemory Map(uint64_t phys, uint32_t length, uint32_t pid = 0) {
    naldrv::MapMemory m{};
    m.status = 1;
    m.physical_low = static_cast<uint32_t>(phys);
    m.physical_high = static_cast<uint32_t>(phys >> 32);
    m.length = length;
    m.process_id = pid;
    Os(pid ? naldrv::kOsMapMemoryProcess : naldrv::kOsMapMemory, &m);
    return m;
  }
  // Request 26 (58 with a process id); the status.
  uint32_t Unmap(uint32_t va, uint32_t pid = 0) {
    naldrv::MapMemory m{};
    m.status = 1;
    m.virtual_address = va;
    m.process_id = pid;
    Os(pid ? naldrv::kOsUnmapMemoryProcess : naldrv::kOsUnmapMemory, &m);
    return m.status;
  }
  uint64_t Bar0() { return device_->pci().BarAddress(0); }
  // A window over the test device's registers.
  uint32_t MapRegisters(uint32_t length = 0x2000) {
    const naldrv::MapMemory m = Map(Bar0(), length);
    EXPECT_EQ(m.status, 0u);
    return m.virtual_address;
  }
  bool ReadRegister(uint32_t function, uint32_t address, uint32_t* value) {
    naldrv::RegisterRead r{};
    r.address = address;
    const bool ok = Os(function, &r);
    *value = r.value;
    return ok;
  }
  bool WriteRegister(uint32_t function, uint32_t address, uint32_t value, uint8_t* result) {
    naldrv::RegisterWrite w{};
    w.address = address;
    w.value = value;
    const bool ok = Os(function, &w);
    *result = w.result;
    return ok;
  }
  uint32_t Read32(uint32_t address) {
    uint32_t v = 0;
    EXPECT_TRUE(ReadRegister(naldrv::kOsRegisterRead32, address, &v));
    return v;
  }
  void Write32(uint32_t address, uint32_t value) {
    uint8_t result = 0;
    EXPECT_TRUE(WriteRegister(naldrv::kOsRegisterWrite32, address, value, &result));
  }
  static uint32_t Addr(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::TestDevice* device_ = nullptr;
  Driver driver_;
};

}  // namespace kdrv::test
