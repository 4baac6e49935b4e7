// The Harro adapter model: one to eight PCI functions (PFs) of one device,
// chosen by a device ID of the family's table in naldevids.h (MAC types 1,
// 2 and 3; the multi-port IDs are MAC type 3 in switch mode). The PFs share
// one simulated firmware (its version, the NVM, the shared resources, the
// package state); each has its own register file, queues and PF id.
//
// PCI: BAR 0 of 32 MiB (64-bit): the 8 MiB register window, the flash window
// at 16 MiB (reads of the NVM's flash array, all ones past it; writes go
// through the firmware); MSI and PCI Express capabilities.
//
// Identity: 0x9E880 bits 0-2 the PF id (the function's index), read-only.
//
// Resets (sim/models/harro.h is the behaviour; the parts are in src/):
//   0xB8190  bit 0x1 core, 0x2 global, 0x4 EMP reset request. A request
//            sets 0xB8188 bits 0-1 for kResetBusyNs of virtual time and
//            clears 0xB6008 bits 3-4 (and the "modules up" bits 0x7FF) until
//            kResetDoneNs; every PF's queue registers are zeroed and its
//            rings dropped. The firmware's own state stays.
//   0xB8180  bits 0-5 the poll limit (param `reset_poll_limit`, default 10)
//   0xB612C  the flush read: harmless
//   0x91000  bit 0 the PF reset: self-clears after kPfResetNs and zeroes that
//            PF's queue registers and rings
//   0xB820C  bits 30-31 the interrupt granularity (param `irq_granularity`)
// Default registers, read-write: 0xFC0B8, 0x2D2D68, 0x2D2DA8, 0x2300F8,
// 0x2300FC, 0x52054, and 0x1E37E0, 0x1E3900 (read by the MAC configuration).
// Pass-through registers, read-write: 0x75750, 0x83048, 0x9DE74, 0xB6134.
//
// The open's registers (part "open", src/harro_open_part.cpp):
//   0x9E9AC   the platform's revision (param `revision_register`), read-only
//   0x83048   bits 16-23 the firmware state (param `fw_state`: 11/48, 12/49,
//             51 are recovery states)
//   0xB6134   bits 1-2 (param `recovery_bits`, 0-3, shifted into them: bit 2
//             "not in recovery", bit 1 recovery)
//   0x75750   bit 0 debug firmware (param `debug_firmware`)
//   0x1D2400 + 4 x PF  bits 0-2 the PF's physical port (the PF's index)
//   0x1D2580 / 0x1D2500  PFLAN_TX_QALLOC / PFLAN_RX_QALLOC: bit 31 valid,
//             first queue in bits 0-13 / 0-10, last in bits 16-29 / 16-26;
//             param `queues_per_pf` (default 64) queues per PF, PF n from
//             n x queues_per_pf; fault open.qalloc_invalid leaves bit 31 clear
//   0x480000 + 4i (i < 2048) queue set-up words, read-write
//   0x2941F8  PXE mode, read-write
//   0x9DF00   bit 2 the legacy interrupt enable, read-write
//   fault open.deadbeef: value = a register offset of any row; that register
//             reads 0xDEADBEEF on every PF (0 clears it)
//
// Control queues: the register sets of every queue type on the shared
// admin-queue engine (sim/models/admin_queue.h), register set numbers
// kSet*: the admin queue (0x80000..), its Tools set (0x80040..), mailbox
// (0x22E100..), sideband (0x22FC00..), types 6-9. The firmware sets the
// completion flags 0x0003 in every answer (and 0x0004 with a non-zero
// return code) and answers an unknown opcode with return code 3.
//
// CSR Tools queue (per PF): data window 0x81000 (4 KiB), descriptor
// 0x82000-0x8201C (the first response window), second response window
// 0x82020-0x8203C, doorbell/status 0x82040 (bit 1 pending, bit 2 first
// stage, bit 3 response in the second window), enable 0x82044 bit 0 (set at
// power-up). A doorbell write (bit 1) takes the descriptor and, with flag
// 0x1000, datalen bytes of the data window, runs the command through the
// same dispatch as the queues (its events are dropped) and completes in
// stages: kCsrStage1Ns later bit 2 is set; kCsrDoneNs later the response is
// in the second window, bit 3 set and bit 1 cleared (with the fault
// csr.first_window: the response in the first window, bit 2 set and bit 1
// cleared at kCsrStage1Ns). The response's buffer goes back into the data
// window; the upper half of 0x82004 holds the last command's return code.
//
// Firmware commands of the firmware part:
//   0x0001 get version: 20 u32 build, 24-27 firmware branch, major, minor,
//          patch, 28-31 API branch, major, minor, patch (params fw_*, api_*)
//   0x0002 driver version: bytes 16-19 and the buffer kept per PF
//   0x0003 queue shutdown: counted per PF and set, byte 16 bit 0 kept
//   0x0004 set PF context: byte 16 kept per PF
//   0x0110 clear PXE mode: byte 16 kept per PF (2 asks to leave PXE mode)
//   0x0203 set port parameters: flags word (16, bits 0-2) and bad-frame VSI (18) kept
//          per PF
//
// Named faults:
//   aq.*                  the engine's (a firmware that never completes, a
//                         chosen return code per opcode, a corrupted send
//                         head, a base-low register that does not take)
//   fw.long_datalen       value n: the next answer reports n bytes more
//                         datalen than the host gave
//   csr.disabled          0x82044 bit 0 reads clear
//   csr.pending           0x82040 bit 1 reads set (a command of another tool)
//   csr.first_stage_only  the command reaches the first stage, never the end
//   csr.first_window      the response comes in the first window
//   csr.changed_opcode    the response carries the opcode + 1
//   csr.foreign_owner     the upper half of 0x82000 reads 0x5A5A (another
//                         owner's mark) while no command runs
//   reset.busy_stuck      0xB8188 bits 0-1 stay set after a reset request
//   reset.never_done      0xB6008 never shows bits 3-4 after a reset
//   reset.half_done       0xB6008 shows bit 3 (and the modules), never bit 4
//   reset.pf_stuck        0x91000 bit 0 never clears
//   tools.foreign_owner   the Tools send queue holds another owner's ring:
//                         base 0x1_5A5A0000, 0x80240 enabled with 32 entries
//
// The NVM (sim/models/harro_nvm.h, part "nvm"): the flash of param
// flash_size with its two shadow-RAM banks (params nvm_size_code,
// nvm_update_perst), 0xB6100/0xB6108 and the NVM commands 0x0701-0x070B and
// 0xFF11; faults nvm.blank and nvm.read_only_word.
//
// The SPI controller and the flash window (sim/models/harro_flash.h, part
// "spi"): 0x9DE74 bit 3 (param flash_window), 0xB7020-0xB7300, 0xB6138;
// param flash_blank; faults spi.error, spi.size_mismatch, spi.busy.
//
// Parts: each a harro::Part (one object per device) with its rows, its hooks
// on each PF's file, its commands (registered on the engine, the dispatch
// every transport uses) and its faults "<part>.<fault>". A part lives in its
// own source file with a factory in src/harro_parts.h; the list is
// HarroDevice::BuildParts (harro.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "naldevids.h"
#include "sim/model.h"
#include "sim/models/admin_queue.h"
#include "sim/models/harro_link.h"
#include "sim/models/model_part.h"
#include "sim/network.h"
#include "sim/params.h"
#include "sim/registers.h"
#include "sim/sim_machine.h"

namespace sim {

inline constexpr char kHarroModel[] = "harro";

class HarroDevice;

namespace harro {

inline constexpr uint64_t kBarSize = 32ull << 20;
inline constexpr uint32_t kRegisterWindow = 8u << 20;
inline constexpr uint64_t kFlashWindow = 16ull << 20;
inline constexpr unsigned kMaxFunctions = 8;

// Identity, resets and defaults.
inline constexpr uint32_t kPfId = 0x9E880;
inline constexpr uint32_t kResetTrigger = 0xB8190;
inline constexpr uint32_t kResetCore = 0x1, kResetGlobal = 0x2, kResetEmp = 0x4;
inline constexpr uint32_t kResetStatus = 0xB8188;  // bits 0-1 busy
inline constexpr uint32_t kResetPollLimit = 0xB8180;
inline constexpr uint32_t kModulesUp = 0xB6008;  // bits 3-4 done, 0x7FF modules up
inline constexpr uint32_t kModulesUpDone = 0x18;
inline constexpr uint32_t kFlushRegister = 0xB612C;
inline constexpr uint32_t kPfReset = 0x91000;
inline constexpr uint32_t kIrqGranularity = 0xB820C;
inline constexpr uint64_t kResetBusyNs = 50'000'000;   // 0xB8188 set
inline constexpr uint64_t kResetDoneNs = 120'000'000;  // 0xB6008 bits 3-4 back
inline constexpr uint64_t kPfResetNs = 2'000'000;
inline constexpr uint32_t kDefaultRegisters[] = {0xFC0B8,  0x2D2D68, 0x2D2DA8, 0x2300F8,
                                                 0x2300FC, 0x52054,  0x1E37E0, 0x1E3900};
inline constexpr uint32_t kPassThroughRegisters[] = {0x75750, 0x83048, 0x9DE74, 0xB6134};

// Register sets of the control queues.
inline constexpr unsigned kSetAdmin = 0, kSetTools = 1, kSetMailbox = 2, kSetSideband = 3,
                          kSetType6 = 4, kSetType7 = 5, kSetType8 = 6, kSetType9 = 7;
inline constexpr unsigned kQueueSets = 8;
// The set number of a command that came through the CSR window.
inline constexpr unsigned kSetCsr = 100;
inline constexpr aq::QueueLayout kQueueLayouts[kQueueSets] = {
    {0x80000, 0x80100, 0x80200, 0x80300, 0x80400, 0x80080, 0x80180, 0x80280, 0x80380, 0x80480},
    {0x80040, 0x80140, 0x80240, 0x80340, 0x80440, 0x800C0, 0x801C0, 0x802C0, 0x803C0, 0x804C0},
    {0x22E100, 0x22E180, 0x22E200, 0x22E280, 0x22E300, 0x22E380, 0x22E400, 0x22E480, 0x22E500,
     0x22E580},
    {0x22FC00, 0x22FC80, 0x22FD00, 0x22FD80, 0x22FE00, 0x22FE80, 0x22FF00, 0x22FF80, 0x230000,
     0x230080},
    {0x80044, 0x80144, 0x80244, 0x80344, 0x80444, 0x800C4, 0x801C4, 0x802C4, 0x803C4, 0x804C4},
    {0x80048, 0x80148, 0x80248, 0x80348, 0x80448, 0x800C8, 0x801C8, 0x802C8, 0x803C8, 0x804C8},
    {0x2300C0, 0x2300C4, 0x2300C8, 0x2300CC, 0x2300D0, 0x2300D4, 0x2300D8, 0x2300DC, 0x2300E0,
     0x2300E4},
    {0x22E638, 0x22E63C, 0x22E640, 0x22E644, 0x22E648, 0x22E64C, 0x22E650, 0x22E654, 0x22E658,
     0x22E65C},
};

// The CSR Tools queue window.
inline constexpr uint32_t kCsrData = 0x81000;
inline constexpr uint32_t kCsrDataSize = 4096;
inline constexpr uint32_t kCsrDesc = 0x82000;
inline constexpr uint32_t kCsrResponse2 = 0x82020;
inline constexpr uint32_t kCsrStatus = 0x82040;
inline constexpr uint32_t kCsrEnable = 0x82044;
inline constexpr uint32_t kCsrPending = 1u << 1, kCsrStage1 = 1u << 2, kCsrResponse2Ready = 1u << 3;
inline constexpr uint64_t kCsrStage1Ns = 2'000'000;
inline constexpr uint64_t kCsrDoneNs = 5'000'000;

// The Tools send queue as another owner leaves it (fault tools.foreign_owner).
inline constexpr uint32_t kForeignBaseLow = 0x5A5A0000, kForeignBaseHigh = 0x1,
                          kForeignLength = 0x80000020;

// Answer flags and return codes.
inline constexpr uint16_t kFlagDone = 0x0003;  // DD and CMP
inline constexpr uint16_t kFlagError = 0x0004;
inline constexpr uint16_t kRetUnknownOpcode = 3;

// Opcodes of the firmware part.
inline constexpr uint16_t kOpGetVersion = 0x0001, kOpDriverVersion = 0x0002,
                          kOpQueueShutdown = 0x0003, kOpSetPfContext = 0x0004,
                          kOpClearPxe = 0x0110, kOpSetPortParams = 0x0203;

struct FirmwareVersion {
  uint32_t fw_build = 0x00012345;
  uint8_t fw_branch = 0, fw_major = 1, fw_minor = 7, fw_patch = 0;
  uint8_t api_branch = 0, api_major = 1, api_minor = 7, api_patch = 0;
};

// The model's parameters (Config::From reads them; one line each).
struct Config {
  uint16_t device_id = nalids::harro::kHarroBC[0];
  unsigned functions = 1;
  FirmwareVersion version;
  uint8_t revision = 0;
  uint8_t reset_poll_limit = 10;  // 0xB8180 bits 0-5
  uint8_t irq_granularity = 0;    // 0xB820C bits 30-31
  unsigned nvm_size_code = 6;             // shadow RAM of 512 << code words (0-6)
  uint32_t flash_size = 16u << 20;        // bytes, at least the two banks
  bool nvm_update_perst = false;          // an update of module 0x42 needs a PCIe reset
  uint16_t nvm_component_answer = 0;      // 0x070B's answer: byte 16 low, byte 17 high
  bool flash_window = true;               // 0x9DE74 bit 3: the flash exposed in BAR 0
  bool flash_blank = false;               // the flash array starts erased (all 0xFF)
  // Ports, shared resources and capability lists (sim/models/harro_link.h).
  LinkConfig link;
  uint8_t dcbx_status = 2;                // 0x83020 bits 0-2 (DCBX done)
  // The open's registers (part "open"): 0x9E9AC, 0x83048 bits 16-23, 0xB6134
  // bits 1-2, 0x75750 bit 0, and the PF's queue range (0x1D2580/0x1D2500).
  uint8_t revision_register = 0;
  uint8_t fw_state = 0;
  uint8_t recovery_bits = 0;  // 0xB6134 bits 1-2 as they read
  bool debug_firmware = false;
  unsigned queues_per_pf = 64;

  static Config From(Params& params);
};

// What the firmware part keeps of a PF's commands.
struct FunctionRecord {
  std::array<uint8_t, 4> driver_version{};  // bytes 16-19 of the last 0x0002
  std::string driver_name;                  // its buffer
  int pf_context = -1;                      // byte 16 of the last 0x0004; -1 none
  std::array<unsigned, kQueueSets> shutdowns{};  // 0x0003 taken per register set
  bool unloading = false;                   // byte 16 bit 0 of the last one
  int clear_pxe = -1;                       // byte 16 of the last 0x0110; -1 none
  int bad_frame_vsi = -1;                   // 0x0203 bytes 18-19; -1 none
  uint16_t port_param_flags = 0;            // 0x0203 bytes 16-17
};

// One part of the model (see the top of this file).
class Part : public ModelPart {
 public:
  explicit Part(HarroDevice& device) : device_(device) {}
  // Once per device, before any PF's file is built.
  virtual void AddCommands(aq::Engine& engine) { (void)engine; }
  // Hooks on PF fn's file (every part's rows are there).
  virtual void AttachFunction(RegisterFile& regs, unsigned fn) {
    (void)fn;
    Attach(regs);
  }
  // PF fn's register-window accesses through BAR 0, outside the file's
  // lock: before a read and after a write (parts with state the clock moves
  // or with effects on other PFs use these).
  virtual void BeforeRead(unsigned fn, uint32_t offset) {
    (void)fn;
    (void)offset;
  }
  virtual void AfterWrite(unsigned fn, uint32_t offset, uint64_t value) {
    (void)fn;
    (void)offset;
    (void)value;
  }
  // A PF reset (0x91000) of fn, or a device reset (fn == kAllFunctions),
  // as the part's own state sees it: rings and per-PF transport state go,
  // the firmware's own state stays.
  virtual void FunctionReset(unsigned fn) { (void)fn; }

  static constexpr unsigned kAllFunctions = ~0u;

 protected:
  HarroDevice& device_;
};

}  // namespace harro

class HarroDevice : public DeviceModel {
 public:
  HarroDevice(const PciAddress& at, Params& params);
  HarroDevice(const PciAddress& at, const harro::Config& config);
  ~HarroDevice() override;

  const harro::Config& config() const { return config_; }
  unsigned functions() const { return config_.functions; }
  uint16_t device_id() const { return config_.device_id; }
  unsigned mac_type() const { return nalids::harro::MacTypeOf(config_.device_id); }
  bool multi_port() const { return nalids::harro::IsMultiPort(config_.device_id); }

  // PF fn's register file (tests: Peek/Poke, register faults).
  RegisterFile& registers(unsigned fn = 0) { return *regs_.at(fn); }
  aq::Engine& firmware() { return *engine_; }

  harro::FirmwareVersion Version();
  void SetVersion(const harro::FirmwareVersion& version);
  harro::FunctionRecord Record(unsigned fn);
  void EditRecord(unsigned fn, const std::function<void(harro::FunctionRecord&)>& edit);

  // Zeroes PF fn's control-queue registers of every set and drops its
  // rings; every part's FunctionReset follows (kAllFunctions: every PF).
  void ResetFunctionQueues(unsigned fn);

  // The part named `name` (null when there is none); a part's own header
  // gives tests its controls through it.
  harro::Part* FindPart(std::string_view name);

 private:
  class Bar;
  void Build(const PciAddress& at, Type0Header header);
  void BuildParts();

  harro::Config config_;
  std::unique_ptr<aq::Engine> engine_;
  std::vector<std::unique_ptr<harro::Part>> parts_;
  std::vector<std::unique_ptr<RegisterFile>> regs_;
  std::vector<std::unique_ptr<MmioTarget>> bars_;
  std::vector<std::unique_ptr<SimpleNetworkPort>> ports_;  // one connection per function

  std::mutex mu_;  // version and records
  harro::FirmwareVersion version_;
  std::array<harro::FunctionRecord, harro::kMaxFunctions> records_{};
};

HarroDevice& AddHarro(SimMachine& machine, const PciAddress& at,
                      const harro::Config& config = {});

}  // namespace sim
