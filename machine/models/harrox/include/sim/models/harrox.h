// The Harrox adapter model: one PCI function (the maker's vendor ID and
// nalids::harrox::kDeviceId) whose firmware talks through the shared
// admin-queue engine (sim/models/admin_queue.h). BAR 0 (64-bit, 8 MiB) is
// the register window; the function is a network connection of the OS (its
// port has the permanent address of its location and a link up).
//
// Admin queue (register set 0 of the engine):
//   send     head 0x106000, tail 0x14E000, length 0x15E000 (bit 31 enable),
//            base 0x156000 (high) / 0x146000 (low)
//   receive  head 0x086000, tail 0x0C6000, length 0x09E000,
//            base 0x096000 / 0x08E000
// The firmware answers an unknown opcode with return code 3 and sets no
// answer flags of its own.
//
// Identity and resets:
//   0x9E880  bits 0-2 the PF id (0), read-only
//   0xB8190  reset trigger: 0x1 core, 0x2 global, 0x4 EMP. A request sets
//            0xB8188 bits 0-1 for reset_busy_ms (param, default 50 ms) and
//            clears 0xB6008 bits 3-4 until kResetDoneAfterNs after that;
//            the queue registers are zeroed and the
//            rings dropped. The firmware's state (NVM, holds) stays.
//   0xB8180  bits 0-5 the poll limit (param reset_poll_limit, default 10)
//   0x91000  bit 0 the PF reset: self-clears after kPfResetNs and zeroes the
//            queue registers
// Every trigger bit written is counted (TriggerLog) for tests.
//
// Firmware commands:
//   0x0001 get version: 20 u32 build, 24-27 firmware branch, major, minor,
//          patch, 28-31 API branch, major, minor, patch
//   0x0002 driver version: bytes 16-19 and the buffer kept
//   0x0003 queue shutdown: counted, byte 16 bit 0 kept
//   0x0008 request resource (16 id, 18 access): granted with the hold time
//          (ms) at 20; held by another: return code 12 and the time left at
//          20; ids other than 1: return code 2
//   0x0009 release resource (16 id)
//   0x0701 read NVM, 0x0703 update NVM: byte 16 flags (bit 0 last), 17
//          module id (0 the shadow RAM), 18-19 length in bytes, 20-23 byte
//          offset; a range outside the shadow RAM or an odd one: return code
//          2; an update touching a read-only word: return code 1, nothing
//          written. A finished update posts an event 0x0703 that repeats
//          bytes 17-23.
//   0x0706 NVM checksum: byte 16 1 verify, 2 recalculate (word 0x3F
//          written); bytes 18-19 answer 0xBABA when the checksum holds
// NVM: 0xB6100 bits 5-7 the shadow-RAM size code (512 << code words, param
// nvm_size_code 0-6, default 3), 0xB6108 bit 6 set unless the NVM is blank.
// The factory image holds the PBA (0x15 = 0xFAFA, pointer 0x16 to a block
// whose first word is its length), the boot-configuration pointer 0x17 with
// the OEM version at P + 131 and P + 132, the device starter version 0x18
// (read-only), the NVM version words 0x29/0x2A, the ETrack id 0x2D/0x2E,
// the VPD and PCIe alternate pointers 0x2F/0x3E with their 512-word areas
// and the checksum word 0x3F (the words outside those areas and 0x3F sum to
// 0xBABA with it).
//
// Named faults:
//   aq.*                        the engine's (a firmware that never answers,
//                               a chosen return code per opcode, a corrupted
//                               send head, a base-low register that does not
//                               take its value)
//   reset.never_done            0xB6008 never shows bits 3-4 after a reset
//   reset.pf_stuck              0x91000 bit 0 never clears
//   resource.held_elsewhere     value n: the NVM is held by another owner
//                               for n ms from the next request
//   resource.already_exists     requests are answered with return code 13
//   nvm.blank                   0xB6108 bit 6 reads clear
//   nvm.pba_flag_invalid        word 0x15 reads 0x0BAD
//   nvm.no_completion           finished updates post no event
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "naldevids.h"
#include "sim/model.h"
#include "sim/models/admin_queue.h"
#include "sim/models/model_part.h"
#include "sim/network.h"
#include "sim/params.h"
#include "sim/registers.h"
#include "sim/sim_machine.h"

namespace sim {

inline constexpr char kHarroxModel[] = "harrox";

class HarroxDevice;

namespace harrox {

inline constexpr uint32_t kRegisterWindow = 8u << 20;
inline constexpr aq::QueueLayout kAdminQueue = {0x146000, 0x156000, 0x15E000, 0x106000, 0x14E000,
                                                0x08E000, 0x096000, 0x09E000, 0x086000, 0x0C6000};

inline constexpr uint32_t kPfId = 0x9E880;
inline constexpr uint32_t kResetTrigger = 0xB8190;
inline constexpr uint32_t kResetCtrl = 0xB8180;
inline constexpr uint32_t kResetStatus = 0xB8188;
inline constexpr uint32_t kGlnvmUld = 0xB6008;
inline constexpr uint32_t kUldDone = 0x18;
inline constexpr uint32_t kPfCtrl = 0x91000;
inline constexpr uint64_t kResetDoneAfterNs = 70'000'000;
inline constexpr uint64_t kPfResetNs = 2'000'000;

inline constexpr uint32_t kGlnvmGens = 0xB6100;
inline constexpr uint32_t kGlnvmFla = 0xB6108;
inline constexpr uint32_t kFlaValid = 0x40;

inline constexpr uint16_t kOpGetVersion = 0x0001, kOpDriverVersion = 0x0002,
                          kOpQueueShutdown = 0x0003, kOpRequestResource = 0x0008,
                          kOpReleaseResource = 0x0009, kOpNvmRead = 0x0701, kOpNvmUpdate = 0x0703,
                          kOpNvmChecksum = 0x0706;
inline constexpr uint16_t kRetEperm = 1, kRetNoEntry = 2, kRetUnknownOpcode = 3, kRetBusy = 12,
                          kRetExists = 13;

// Words of the factory image.
inline constexpr uint16_t kPbaBlock = 0x100;
inline constexpr uint16_t kBootConfig = 0x120;
inline constexpr uint16_t kVpdArea = 0x200;
inline constexpr uint16_t kPcieAltArea = 0x400;
inline constexpr char kPartNumber[] = "HX1234-001";

struct Config {
  uint8_t revision = 1;
  uint8_t reset_poll_limit = 10;
  uint32_t reset_busy_ms = 50;
  unsigned nvm_size_code = 3;
  uint32_t res_hold_ms = 1000;
  uint32_t fw_build = 0x00020304;
  uint8_t fw_major = 2, fw_minor = 4;
  uint8_t api_branch = 0, api_major = 1, api_minor = 5, api_patch = 0;

  static Config From(Params& params);
};

// What the firmware keeps of the host's commands.
struct FirmwareRecord {
  std::array<uint8_t, 4> driver_version{};
  std::vector<uint8_t> driver_text;
  unsigned shutdowns = 0;
  bool unloading = false;
};

// One part of the model; parts with commands register them on the engine.
class Part : public ModelPart {
 public:
  explicit Part(HarroxDevice& device) : device_(device) {}
  virtual void AddCommands(aq::Engine& engine) { (void)engine; }

 protected:
  HarroxDevice& device_;
};

class FirmwarePart;
class ResetPart;
class ResourcePart;
class NvmPart;

}  // namespace harrox

class HarroxDevice : public DeviceModel {
 public:
  HarroxDevice(const PciAddress& at, Params& params);
  ~HarroxDevice() override;

  const harrox::Config& config() const { return config_; }
  RegisterFile& registers() { return *regs_; }
  aq::Engine& firmware() { return *engine_; }
  SimpleNetworkPort& port() { return *port_; }

  harrox::FirmwareRecord Record();
  void EditRecord(const std::function<void(harrox::FirmwareRecord&)>& edit);

  // The queue registers zeroed and the rings dropped (a reset), from a
  // register hook.
  void ResetQueues(HookContext& ctx);

  // Reset trigger bits the host wrote, in order.
  std::vector<uint32_t> TriggerLog();
  unsigned PfResets();

  // The shadow RAM (the NVM part's store).
  size_t ShadowRamWords();
  uint16_t Word(uint32_t offset);
  void SetWord(uint32_t offset, uint16_t value);
  void SetReadOnly(uint32_t offset, bool read_only);
  // The checksum word the 0xBABA rule asks for over the current image.
  uint16_t ExpectedChecksum();
  // Every update command's range taken, as (byte offset, byte length).
  std::vector<std::pair<uint32_t, uint32_t>> Updates();

  // The NVM resource held by another owner for ms from the next request.
  void HoldNvmElsewhere(uint32_t ms);

 private:
  void BuildParts();

  harrox::Config config_;
  std::unique_ptr<aq::Engine> engine_;
  std::vector<std::unique_ptr<harrox::Part>> parts_;
  harrox::FirmwarePart* firmware_part_ = nullptr;
  harrox::ResetPart* reset_part_ = nullptr;
  harrox::ResourcePart* resource_part_ = nullptr;
  harrox::NvmPart* nvm_part_ = nullptr;
  std::unique_ptr<RegisterFile> regs_;
  std::unique_ptr<SimpleNetworkPort> port_;
};

}  // namespace sim
