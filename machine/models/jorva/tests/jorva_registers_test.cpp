// The Jorva model at register level: the window behind BAR 2.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "sim/description.h"
#include "sim/models/jorva.h"

namespace jorvamodel {
namespace jorva_registers_test {
namespace {

class JorvaRegisters : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = sim::BuildMinimalMachine();
    device_ = &sim::AddJorva(*machine_, {0, 0, 9, 0});
  }
  uint32_t Read(uint32_t offset) {
    return static_cast<uint32_t>(device_->registers().Read(offset, 4));
  }
  void Write(uint32_t offset, uint32_t value) { device_->registers().Write(offset, 4, value); }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::JorvaDevice* device_ = nullptr;
};

// A read that finds the semaphore free takes it; the next read finds it
// taken until a write of 0 releases it. A write of 1 does not take it.
TEST_F(JorvaRegisters, SemaphoreIsTakenByTheReadThatFindsItFree) {
  EXPECT_EQ(Read(sim::jorva::kSemaphore), 0u);
  EXPECT_EQ(Read(sim::jorva::kSemaphore), 1u);
  EXPECT_EQ(Read(sim::jorva::kSemaphore), 1u);
  Write(sim::jorva::kSemaphore, 0);
  EXPECT_EQ(Read(sim::jorva::kSemaphore), 0u);
  Write(sim::jorva::kSemaphore, 0);
  Write(sim::jorva::kSemaphore, 1);
  EXPECT_EQ(Read(sim::jorva::kSemaphore), 0u) << "a write of 1 took the semaphore";
}

TEST_F(JorvaRegisters, ResourcesAndOwnersReadBackWhatWasWritten) {
  EXPECT_EQ(Read(sim::jorva::kResources), 0u);
  Write(sim::jorva::kResources, 0xA5A5F00F);
  EXPECT_EQ(Read(sim::jorva::kResources), 0xA5A5F00Fu);
  for (uint32_t i = 0; i < sim::jorva::kOwnerRegisters; ++i) {
    EXPECT_EQ(Read(sim::jorva::kOwners + 4 * i), 0u);
    Write(sim::jorva::kOwners + 4 * i, 0x01020304u * (i + 1));
  }
  for (uint32_t i = 0; i < sim::jorva::kOwnerRegisters; ++i) {
    EXPECT_EQ(Read(sim::jorva::kOwners + 4 * i), 0x01020304u * (i + 1)) << i;
  }
  // Past the last owner register nothing answers.
  Write(sim::jorva::kOwners + 4 * sim::jorva::kOwnerRegisters, 0xFFFFFFFF);
  EXPECT_EQ(Read(sim::jorva::kOwners + 4 * sim::jorva::kOwnerRegisters), 0u);
}

TEST_F(JorvaRegisters, DeclaresNoNamedFaults) {
  EXPECT_TRUE(device_->faults().List().empty());
}

}  // namespace
}  // namespace jorva_registers_test
}  // namespace jorvamodel
