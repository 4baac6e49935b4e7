// The Harrox model's parts (sim/models/harrox.h is the behaviour).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "sim/models/harrox.h"

namespace sim::harrox {

// The admin-queue register set, the engine's faults, and the version,
// driver-version and shutdown commands.
class FirmwarePart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "aq"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddCommands(aq::Engine& engine) override;
  void AddFaults(FaultRegistry& faults) override;

  FirmwareRecord Record();
  void Edit(const std::function<void(FirmwareRecord&)>& edit);

 private:
  std::mutex mu_;
  FirmwareRecord record_;
};

// Identity and the resets.
class ResetPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "reset"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;

  std::vector<uint32_t> Triggers();
  unsigned PfResets() const { return pf_resets_; }

 private:
  std::mutex mu_;
  std::vector<uint32_t> triggers_;
  std::atomic<unsigned> pf_resets_{0};
  std::atomic<bool> requested_{false};
  std::atomic<uint64_t> reset_at_ns_{0};
  std::atomic<bool> never_done_{false};
};

// The firmware's resources: request and release of the NVM (resource 1).
class ResourcePart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "resource"; }
  void AddCommands(aq::Engine& engine) override;
  void AddFaults(FaultRegistry& faults) override;
  void HoldElsewhere(uint32_t ms);

 private:
  std::mutex mu_;
  uint32_t foreign_pending_ms_ = 0;
  uint64_t foreign_until_ns_ = 0;
  bool already_exists_ = false;
};

// The NVM registers, the shadow RAM and the NVM commands.
class NvmPart : public Part {
 public:
  explicit NvmPart(HarroxDevice& device);
  std::string_view Name() const override { return "nvm"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void AddCommands(aq::Engine& engine) override;
  void AddFaults(FaultRegistry& faults) override;

  size_t Words();
  uint16_t Word(uint32_t offset);
  void SetWord(uint32_t offset, uint16_t value);
  void SetReadOnly(uint32_t offset, bool read_only);
  uint16_t ExpectedChecksum();
  std::vector<std::pair<uint32_t, uint32_t>> Updates();

 private:
  void Read(aq::Command& cmd);
  void Update(aq::Command& cmd);
  void Checksum(aq::Command& cmd);
  // Shadow-RAM word range of a command, or false for one outside it.
  bool Range(const aq::Command& cmd, uint32_t& first, uint32_t& words);
  uint16_t ExpectedLocked();

  std::mutex mu_;
  std::vector<uint16_t> shadow_;
  std::set<uint32_t> read_only_;
  std::vector<std::pair<uint32_t, uint32_t>> updates_;
  bool pba_flag_invalid_ = false;
  bool no_completion_ = false;
  uint64_t read_fails_in_ = 0;  // non-zero: the read that many from now is refused
};

}  // namespace sim::harrox
