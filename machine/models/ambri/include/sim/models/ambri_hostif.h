// The manageability host interface of the Ambri adapter model: a part of
// AmbriDevice.
//
// Registers (offsets in ambri.h):
//   HOST_IF_RAM (0x700 bytes at 0x8800)  the command buffer
//   HICR      command handshake: a command (bit 1 rising while enabled) is
//             answered kHostCommandNs later by the firmware's command handler
//             (status valid, bit 2, unless the handler refuses); bit 7 rising
//             while bit 6 is set resets the firmware, which then reports done
//             (FW_RESET_STATUS bit 18, FWSM valid and started)
//             kFirmwareResetNs later, and the next command ends the load
//   HOST_IF_WINDOW  the firmware address the RAM shows during a load (1 KiB
//             windows into the firmware memory)
//   FWSM, FW_RESET_STATUS  the firmware's state; FWSM reads valid and
//             started while the firmware runs (SetFirmwareRunning), with the
//             chipset groups' bits (ambri_chipset.h)
//
// Faults: a command never finishes; the firmware reset never reports done.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim {
class AmbriDevice;
}

namespace sim::ambri {

class HostInterfacePart : public ModelPart {
 public:
  using CommandHandler = std::function<bool(std::span<uint8_t> ram)>;

  explicit HostInterfacePart(AmbriDevice& device);
  std::string_view Name() const override { return "host_if"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  void SetCommandHandler(CommandHandler handler) { handler_ = std::move(handler); }
  void SetFirmwareRunning(bool on) { firmware_running_ = on; }
  std::vector<uint8_t> firmware_memory() const { return firmware_; }
  uint32_t commands() const { return commands_; }

 private:
  void FlushFirmwareWindow(HookContext& ctx);

  AmbriDevice& device_;
  std::vector<uint8_t> firmware_;
  CommandHandler handler_;
  bool never_done_ = false;
  bool fw_reset_never_done_ = false;
  std::atomic<bool> firmware_running_{false};
  bool fw_loading_ = false;
  int64_t fw_window_ = -1;  // firmware address the RAM shows, -1 none
  uint32_t commands_ = 0;
};

}  // namespace sim::ambri
