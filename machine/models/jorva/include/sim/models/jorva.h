// The Jorva adapter model: one PCI function whose registers are a single
// 4 KiB window behind its third memory BAR (BAR 2).
//
//   0x000  SEMAPHORE  a read that finds bit 0 clear takes the semaphore (the
//                     next read sees bit 0 set); writing 0 releases it
//   0x880  RESOURCES  one bit per owned resource, read-write
//   0x884  OWNERS[8]  owner tags, byte n % 4 of OWNERS[n / 4], read-write
//
// BARs 0 and 1 are small memory windows with no registers. The adapter is a
// network connection of the OS: its port has the permanent address of its
// location (sim::DefaultMacAddress) and a link up at 1000 Mb/s full duplex.
//
// The model is one part (sim::ModelPart "window": the table and the
// semaphore) and declares no named faults; register faults serve its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "naldevids.h"
#include "sim/model.h"
#include "sim/models/model_part.h"
#include "sim/network.h"
#include "sim/registers.h"
#include "sim/sim_machine.h"

namespace sim {

inline constexpr char kJorvaModel[] = "jorva";

namespace jorva {

inline constexpr uint32_t kSemaphore = 0x000;
inline constexpr uint32_t kResources = 0x880;
inline constexpr uint32_t kOwners = 0x884;
inline constexpr uint32_t kOwnerRegisters = 8;
inline constexpr uint32_t kRegisterBar = 2;
inline constexpr uint32_t kWindowSize = 0x1000;

// The register window: the rows above and the semaphore's hooks.
class WindowPart : public ModelPart {
 public:
  std::string_view Name() const override { return "window"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;

 private:
  bool semaphore_taken_ = false;  // guarded by the register file's lock
};

}  // namespace jorva

class JorvaDevice : public DeviceModel {
 public:
  JorvaDevice(const PciAddress& at, Params& params);
  // The register window (BAR 2), for tests: Peek/Poke, faults.
  RegisterFile& registers() { return *regs_; }
  SimpleNetworkPort& port() { return *port_; }

 private:
  jorva::WindowPart window_;
  std::unique_ptr<RegisterFile> regs_;
  std::unique_ptr<RegisterFile> bar0_;
  std::unique_ptr<RegisterFile> bar1_;
  std::unique_ptr<SimpleNetworkPort> port_;
};

// Plugs a Jorva adapter with its default identity in at the address.
JorvaDevice& AddJorva(SimMachine& machine, const PciAddress& at);

}  // namespace sim
