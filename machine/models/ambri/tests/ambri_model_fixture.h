// A minimal machine with one Ambri function, reached at register level: its
// BAR 0 read and written as the bus does, the named faults through the
// model's registry. Time moves only by the test's waits (a window between a
// write and a read is then exact, however loaded the host is).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "sim/clock.h"
#include "sim/description.h"
#include "sim/models/ambri.h"

namespace ambrimodel {

class AmbriModelTest : public ::testing::Test {
 protected:
  static constexpr sim::PciAddress kAt{0, 0, 6, 0};

  void Build(uint16_t device_id) {
    machine_ = sim::BuildMinimalMachine();
    device_ = &sim::AddAmbri(*machine_, kAt, device_id);
  }
  uint32_t Read(uint32_t offset) {
    return static_cast<uint32_t>(device_->registers().Read(offset, 4));
  }
  void Write(uint32_t offset, uint32_t value) { device_->registers().Write(offset, 4, value); }
  void Wait(uint64_t ns) { sim::Clock::Get().SleepForNs(ns); }
  const sim::FaultRegistry& faults() { return device_->faults(); }

  sim::WaitsOnlyScope waits_only_;
  std::unique_ptr<sim::SimMachine> machine_;
  sim::AmbriDevice* device_ = nullptr;
};

}  // namespace ambrimodel
