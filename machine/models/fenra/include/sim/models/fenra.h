// The Fenra adapter model: one model for both controller classes, FenraA
// (MAC type 1) and FenraB (MAC type 3), chosen by the device ID of the
// family's table in naldevids.h (an ID of another MAC type is refused).
// One to four PCI functions, each a PF with its own register file behind
// BAR 0 (8 MiB, 64-bit: the 4 MiB register window and the flash window
// above it; 16 MiB when the flash window may sit at 8 MiB, fenra_flash.h) and
// its own network port (fenra::Port: the addresses the MAC-address commands
// read and write, the link the PHY part reports); the functions share the
// NVM, the NVM semaphore and the AltRAM (fenra::Shared).
//
// Identity registers (read-only):
//   0x1C0480  bits 0-1 the port number (the function's index)
//   0x9C000   bits 0-7 the PF id (the function's index)
//   0xBE4A8   bit 4 the alternative routing of function numbers
//             (param `alt_function_routing`, default off)
//   0xB8120 + 4 x port (ports 0-3): bit 0 set for a port the board lacks
//             (ports from `functions` on)
// The PCI Express capability reports the link width and speed of params
// `pcie_link_width` (default 8) and `pcie_link_speed` (1-3, default 3).
//
// The firmware answers the admin queues (the shared engine of
// sim/models/admin_queue.h) of each function's two register sets: the PF
// set (0x80000 ...) and the Tools set (0x80040 ...). Its parts register
// their command handlers with the engine; the firmware part answers:
//   0x0001 get version: 20 u32 build, 24 u16 firmware major, 26 minor,
//          28 u16 API major, 30 minor (params `fw_major` 6, `fw_minor` 1,
//          `fw_build` 0x0001ABCD, `api_major` 1, `api_minor` 10; settable)
//   0x0002 driver version: bytes 16-19 and the buffer's name are kept
//   0x0003 queue shutdown: kept (count, param0 bit 0 the unloading flag)
//   0x0004 set PF context: byte 16 kept
//   0xFF03 debug register read: the function's register at 20 (bus
//          semantics), its value in 28 (low half), 0 in 24 (high half)
//   0xFF04 debug register write: the low half (28) into the register at 20
//   the register of 0xFF03/0xFF04 must be dword-aligned below 0x400000,
//   else return code 14 (aq::kRetInvalid) and nothing is touched.
// Every other opcode no part handles is answered with success.
//
// Parts: each a fenra::Part (one object per device, whose per-function
// state is indexed by the function) with its rows, its hooks on each
// function's file, its commands and its faults "<part>.<fault>". A part
// lives in its own source file with a factory declared in src/fenra_parts.h;
// the list is FenraDevice::BuildParts (fenra.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "naldevids.h"
#include "sim/model.h"
#include "sim/models/admin_queue.h"
#include "sim/models/fenra_flash.h"
#include "sim/models/fenra_nvm.h"
#include "sim/models/model_part.h"
#include "sim/network.h"
#include "sim/params.h"
#include "sim/registers.h"
#include "sim/sim_machine.h"

namespace sim {

inline constexpr char kFenraModel[] = "fenra";

class FenraDevice;

namespace fenra {

inline constexpr uint64_t kBarSize = 8ull << 20;
inline constexpr uint32_t kRegisterWindow = 0x400000;  // registers live below
inline constexpr unsigned kMaxFunctions = 4;

inline constexpr uint32_t kPortNumber = 0x1C0480;
inline constexpr uint32_t kPfId = 0x9C000;
inline constexpr uint32_t kFunctionRouting = 0xBE4A8;
inline constexpr uint32_t kFunctionRoutingAlt = 1u << 4;
inline constexpr uint32_t kPortConfig = 0xB8120;  // + 4 x port
inline constexpr uint32_t kPortDisabled = 1u << 0;

// Register sets of the admin queue.
inline constexpr unsigned kPfSet = 0, kToolsSet = 1;
inline constexpr aq::QueueLayout kPfQueues{0x80000, 0x80100, 0x80200, 0x80300, 0x80400,
                                           0x80080, 0x80180, 0x80280, 0x80380, 0x80480};
inline constexpr aq::QueueLayout kToolsQueues{0x80040, 0x80140, 0x80240, 0x80340, 0x80440,
                                              0x800C0, 0x801C0, 0x802C0, 0x803C0, 0x804C0};

// Opcodes of the firmware part.
inline constexpr uint16_t kOpGetVersion = 0x0001, kOpDriverVersion = 0x0002,
                          kOpQueueShutdown = 0x0003, kOpSetPfContext = 0x0004,
                          kOpDebugReadRegister = 0xFF03, kOpDebugWriteRegister = 0xFF04;

struct FirmwareVersion {
  uint16_t fw_major = 6, fw_minor = 1;
  uint32_t fw_build = 0x0001ABCD;
  uint16_t api_major = 1, api_minor = 10;
};

// The model's parameters (Config::From reads them; one line each).
struct Config {
  uint16_t device_id = nalids::FenraDeviceId(1, 0);
  unsigned functions = 1;
  FirmwareVersion version;
  uint8_t pcie_link_width = 8;
  uint8_t pcie_link_speed = 3;
  bool alt_function_routing = false;
  unsigned nvm_size_code = 6;  // shadow RAM of 512 << code words (0 to 6)
  // The factory image's tables (fenra_nvm.h): map and layout versions, the
  // auto-generated pointers, the port, PF-port and LAN address tables.
  bool factory_nvm = false;
  uint32_t nvm_hold_ms = 3000;               // the NVM resource's hold time
  uint32_t caps_queue_pairs = 64;            // per function
  uint32_t caps_msix_vectors = 129;          // per function
  uint32_t caps_led_pins = 0x3FC00000;       // bit per pin present (22-29)
  uint32_t caps_sdp_pins = 0xF;              // bit per pin present
  uint32_t caps_mdio_mode = 1;               // the MDIO port mode reported
  uint32_t caps_npar = 0;                    // NPAR enable
  uint32_t caps_flex10 = 0;                  // Flex10 bits (0x00F1 number)
  uint32_t caps_flex10_mode = 0;             // Flex10 mode (0x00F1 logical id)
  uint32_t caps_nvm_mgmt = 0;                // 0x0080 number: bit 0 sec. revision check off
  bool altram_config_open = false;           // Flex10 status bit 0 until a write done
  bool altram_reset_needed = false;          // write done asks for a reset
  int caps_iwarp = -1;                       // iWARP: -1 on FenraB only
  uint32_t caps_rss_table_size = 512;
  // I2C ports and outside parts (fenra_i2c.h, fenra_extphy.h).
  uint8_t module_identifier = 0x03;  // byte 0 of the module EEPROMs
  uint8_t i2c_combined_port = 0;     // the combined-protocol device's bus
  uint8_t phy_id_nvm_port = 0xFF;    // the PHY-ID NVM's bus (FenraB), none
  uint8_t inphi_address = 0;         // the Inphi PHY on the combined bus (0xBE, 0xB0), none
  int8_t qelt_temperature = 40;      // degrees Celsius
  uint8_t aquantia_flash_port = 0;   // the Aquantia PHY port whose PHY has the flash
  bool bar0_mappable = true;       // false: no BAR 0, registers through the window
  std::string csr_probe = "value";  // "zero", "ones": the window's read of 0x1C0AB4
  bool debug_firmware = false;     // 0x78E8C bit 0
  uint8_t fw_state = 0;            // 0x83048 bits 16-23
  bool loopback_plug = false;      // a loopback plug in every port: the wire comes back
  // The flash (fenra_flash.h): part size, BAR control bit 3 and bits 5:4.
  uint32_t flash_size = 0x400000;  // 2, 4 or 8 MB
  bool flash_exposed = true;
  uint8_t flash_steer = kSteerByClass;  // FenraB 2 (the engine's doorbells free), FenraA 0
  bool flash_blank = false;  // a blank board: no valid bank, the NVM in blank mode
  uint8_t flash_status = 0;  // the part's status register at power-up (protection bits)
  bool oem_post_update = false;  // the firmware runs OEM post update (0x0720); else answers 3
  // The protocol engine (FenraB only, sim/models/fenra_pe.h).
  bool pe_enabled = true;    // 0xB81A0 bit 0
  bool pe_hmc_check = true;  // QP and CQ contexts must be backed by the HMC

  static constexpr uint8_t kSteerByClass = 0xFF;
  // flash_steer as built: kSteerByClass resolved by the device ID.
  uint8_t FlashSteer() const;

  static Config From(Params& params);
};

// State the functions share: the NVM (shadow RAM words), the NVM semaphore
// and the AltRAM dword store. Guarded by mu; the parts that own each block
// give it its behaviour.
struct Shared {
  struct NvmLock {
    bool held = false;
    unsigned owner = 0;      // function holding it
    uint16_t access = 0;     // 1 read, 2 write
    uint64_t expires_ns = 0; // virtual time the hold runs out
  };
  std::mutex mu;
  Nvm nvm;  // the shadow RAM, modules and fields (its own lock; fenra_nvm_part.cpp)
  Flash flash;  // the flash part and its banks (its own lock; fenra_flash_part.cpp)
  NvmLock nvm_lock;
  std::map<uint32_t, uint32_t> altram;
  // The AltRAM configuration is still open (Flex10 status bit 0 of the
  // device capabilities); an AltRAM write done closes it.
  bool altram_config_open = false;
  // The firmware requests the next reset itself (the EMP reset after an
  // EMP image): its queue goes later (fenra_reset_part.cpp).
  std::atomic<bool> firmware_emp_reset{false};
  // The last registers an autoload module names that a reset leaves
  // unloaded (fault autoload.registers_off; fenra_autoload_part.cpp).
  std::atomic<uint64_t> autoload_left_off{0};

  // True when function fn holds the NVM for writing at now_ns. Caller
  // holds mu.
  bool HoldsNvmForWrite(unsigned fn, uint64_t now_ns) const {
    return nvm_lock.held && nvm_lock.owner == fn && nvm_lock.access == 2 &&
           now_ns < nvm_lock.expires_ns;
  }
};

// One part of the model (see the top of this file).
class Part : public ModelPart {
 public:
  explicit Part(FenraDevice& device) : device_(device) {}
  // Once per device, before any function's file is built.
  virtual void AddCommands(aq::Engine& engine) { (void)engine; }
  // Hooks on function fn's file (every part's rows are there).
  virtual void AttachFunction(RegisterFile& regs, unsigned fn) {
    (void)fn;
    Attach(regs);
  }
  // Function fn's PCI side (configuration hooks, further BARs), once its
  // header and standard capabilities are built.
  virtual void AttachPci(PciDevice& function, unsigned fn) {
    (void)function;
    (void)fn;
  }
  // Device reset of function fn, under its file's lock.
  virtual void ResetFunction(HookContext& ctx, unsigned fn) {
    (void)fn;
    Reset(ctx);
  }
  // Function fn reads one of its receive-queue head registers, outside
  // every lock: firmware work that has come due may post its events now.
  virtual void BeforeQueueRead(unsigned fn, uint64_t now_ns) {
    (void)fn;
    (void)now_ns;
  }

 protected:
  FenraDevice& device_;
};

// A function's network port as the operating system sees it: the
// permanent address of its location, the current address the MAC-address
// write sets, and the link asked of the PHY part at each query.
class Port : public NetworkPort {
 public:
  Port(const MacAddress& permanent, std::function<LinkStatus()> link)
      : permanent_(permanent), current_(permanent), link_(std::move(link)) {}
  MacAddress PermanentMacAddress() override { return permanent_; }
  MacAddress CurrentMacAddress() override {
    std::lock_guard<std::mutex> lock(mu_);
    return current_;
  }
  void SetCurrentMacAddress(const MacAddress& mac) {
    std::lock_guard<std::mutex> lock(mu_);
    current_ = mac;
  }
  LinkStatus Link() override { return link_(); }

 private:
  std::mutex mu_;
  const MacAddress permanent_;
  MacAddress current_;
  const std::function<LinkStatus()> link_;
};

// What the firmware part keeps of a function's commands.
struct FunctionRecord {
  std::array<uint8_t, 4> driver_version{};  // bytes 16-19 of the last 0x0002
  std::string driver_name;                  // its buffer
  int pf_context = -1;                      // byte 16 of the last 0x0004; -1 none
  unsigned shutdowns = 0;                   // 0x0003 commands taken
  bool unloading = false;                   // param0 bit 0 of the last one
};

}  // namespace fenra

class FenraDevice : public DeviceModel {
 public:
  FenraDevice(const PciAddress& at, Params& params);
  FenraDevice(const PciAddress& at, const fenra::Config& config);
  ~FenraDevice() override;

  const fenra::Config& config() const { return config_; }
  unsigned functions() const { return config_.functions; }
  uint16_t device_id() const { return config_.device_id; }
  unsigned mac_type() const { return nalids::FenraMacTypeOf(config_.device_id); }
  bool is_fenra_b() const { return mac_type() == 3; }

  // Function fn's register file (tests: Peek/Poke, register faults).
  RegisterFile& registers(unsigned fn = 0) { return *regs_.at(fn); }
  fenra::Port& port(unsigned fn = 0) { return *ports_.at(fn); }
  aq::Engine& firmware() { return *engine_; }
  fenra::Shared& shared() { return shared_; }

  fenra::FirmwareVersion Version();
  void SetVersion(const fenra::FirmwareVersion& version);
  void SetApiVersion(uint16_t major, uint16_t minor);
  fenra::FunctionRecord Record(unsigned fn);
  void EditRecord(unsigned fn, const std::function<void(fenra::FunctionRecord&)>& edit);

  // A device reset of function fn as the parts see it: every part's
  // ResetFunction, in order; for a hook of fn's file after ctx.Reset().
  void ResetParts(HookContext& ctx, unsigned fn);
  // Zeroes function fn's admin-queue registers of both sets (a function
  // reset); for hooks of fn's file.
  void ResetQueueRegisters(HookContext& ctx, unsigned fn);
  // Every part's BeforeQueueRead (the function's BAR calls it).
  void BeforeQueueRead(unsigned fn);

  // The part named `name` (null when there is none); a part's own header
  // gives tests its controls through it.
  fenra::Part* FindPart(std::string_view name);

 private:
  void Build(const PciAddress& at, Type0Header header);
  void BuildParts();

  fenra::Config config_;
  fenra::Shared shared_;
  std::unique_ptr<aq::Engine> engine_;
  std::vector<std::unique_ptr<fenra::Part>> parts_;
  std::vector<std::unique_ptr<RegisterFile>> regs_;
  std::vector<std::unique_ptr<fenra::Port>> ports_;
  std::vector<std::unique_ptr<MmioTarget>> bars_;  // BAR 0: registers and flash window

  std::mutex mu_;  // version and records
  fenra::FirmwareVersion version_;
  std::array<fenra::FunctionRecord, fenra::kMaxFunctions> records_{};
};

FenraDevice& AddFenra(SimMachine& machine, const PciAddress& at,
                      const fenra::Config& config = {});

}  // namespace sim
