// The Bexo model on the minimal machine for the register-level tests: the
// device, its window, and DMA blocks of guest memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "sim/description.h"
#include "sim/models/bexo.h"
#include "sim/params.h"

namespace bexomodel {

// Ties a piece of guest memory to its two addresses: tests fill and check it through the host
// pointer and give the device the physical one. The fixture below builds a machine around one
// device and drives it purely through register reads and writes.
struct Block {
  uint8_t* host = nullptr;
  uint64_t phys = 0;
};

class BexoModelTest : public ::testing::Test {
 protected:
  // A test may call this again for other parameters. That replaces the machine, so device_ is set
  // anew and blocks taken earlier belong to the old one.
  void Build(const nlohmann::json& json = nlohmann::json::object()) {
    json_ = json;
    machine_ = sim::BuildMinimalMachine();
    sim::Params params(json_, "bexo");
    device_ = &static_cast<sim::BexoDevice&>(machine_->AddModel(
        std::make_unique<sim::BexoDevice>(sim::PciAddress{0, 0, 0x14, 0}, params)));
  }
  void SetUp() override { Build(); }

  uint64_t Read(uint32_t offset, unsigned size) { return device_->registers().Read(offset, size); }
  void Write(uint32_t offset, unsigned size, uint64_t value) {
    device_->registers().Write(offset, size, value);
  }
  uint8_t Read8(uint32_t offset) { return static_cast<uint8_t>(Read(offset, 1)); }
  void Write8(uint32_t offset, uint8_t value) { Write(offset, 1, value); }

  Block Dma(uint32_t size) {
    void* host = nullptr;
    Block b;
    EXPECT_TRUE(machine_->AllocateDma(size, 4096, &host, &b.phys));
    b.host = static_cast<uint8_t*>(host);
    // Zeroed so that descriptor fields a test leaves alone read as 0.
    std::memset(b.host, 0, size);
    return b;
  }

  // The PHY through MDI control: the frame, then polls until ready.
  uint16_t Mdi(uint32_t opcode, uint32_t reg, uint16_t data = 0, uint32_t address = 1) {
    // Register 2 at address 1 adds 0x200000 | 0x20000 = 0x220000 to the opcode.
    Write(sim::bexo::kMdiControl, 4, opcode | address << 21 | reg << 16 | data);
    for (int i = 0; i < 10; ++i) {
      const uint64_t v = Read(sim::bexo::kMdiControl, 4);
      // The cast keeps the low 16 bits, which hold the data.
      if (v & sim::bexo::kMdiReady) return static_cast<uint16_t>(v);
    }
    ADD_FAILURE() << "MDI never ready";
    return 0;
  }
  uint16_t PhyRead(uint32_t reg, uint32_t address = 1) {
    return Mdi(sim::bexo::kMdiRead, reg, 0, address);
  }
  void PhyWrite(uint32_t reg, uint16_t value) { Mdi(sim::bexo::kMdiWrite, reg, value); }

  nlohmann::json json_;
  std::unique_ptr<sim::SimMachine> machine_;
  sim::BexoDevice* device_ = nullptr;
};

}  // namespace bexomodel
