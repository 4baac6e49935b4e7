// The Bexo 10/100 adapter model: one PCI function with the controller's
// 32-byte register window behind memory BAR 0 (4 KiB, the registers at its
// start) and I/O BAR 1 (32 bytes, the same registers), an optional parallel
// flash window behind memory BAR 2 and a writable expansion ROM BAR.
//
// Registers (one register file, byte offsets):
//   0   SCB status (8): bits 6-7 command unit 0 idle, 1 suspended, 2 active;
//       bits 2-5 receive unit 0 idle, 4 (value 0x10) ready, 2 (0x08) no
//       resources                                           (part "scb")
//   1   SCB acknowledge (8), write 1 to clear: 0x80 a CB completed, 0x40 a
//       frame received, 0x20 the command unit left the active state, 0x10
//       the receive unit left the ready state, 0x04 software interrupt
//   2   SCB command (8): bits 4-7 CU command, 0-2 RU command; taken at once
//       and reads 0 again (fault scb.command_never_taken: it stays)
//   3   interrupt control (8): bit 0 masks; bit 1 requests the software
//       interrupt, which shows in byte 1 whatever the mask
//       (fault scb.software_interrupt_silent: never)
//   4   general pointer (32)
//   8   PORT (32): low 4 bits the function, the rest an address: 0 software
//       reset (registers back to reset values, units idle, interrupts
//       unmasked), 1 self-test (writes a ROM signature and a zero result
//       dword at the address; faults port.self_test_fails: result
//       kSelfTestFailure, port.zero_signature: signature 0), 2 selective
//       reset (units idle)
//   12, 14 flash and EEPROM control                       (bexo_eeprom.h)
//   16  MDI control (32)                                   (part "phy")
//   24  bit 31 link-status change, write 1 to clear        (part "phy")
//   28  general control (8, read-write); 29 general status (8): bit 6
//       always set, bits 3-5 the security type parameter   (part "scb")
//
// Command unit: CU start (0x10) runs the CB list at the general pointer,
// CU resume (0x20) goes on behind the CB it suspended on. Each CB (status,
// command, link) is executed, then its status gets C (0x8000) and OK
// (0x2000); S (command bit 14) suspends after it, EL (bit 15) makes the unit
// idle; otherwise it follows the link. Codes: 0 NOP, 1 individual address
// (6 bytes at +8), 2 configure (32 bytes at +8), 4 transmit (TBD address
// 0xFFFFFFFF, byte count at +12 with EOF bit 15, the frame at +16). A CB
// outside memory stops the unit. RU commands (0x01 start, 0x04 abort, 0x06
// load base) and the statistics commands (0x40 dump address, 0x70 dump and
// reset) go to the device's receive and statistics hooks.
//
// MDI control: bits 0-15 data, 16-20 register, 21-25 PHY address, 26-27
// opcode (1 write, 2 read), bit 28 ready, set on the kMdiPolls-th read
// after the write (fault phy.mdi_never_ready). The PHY answers at address 1
// (copper) or 0 (the fiber adapter); other addresses read 0xFFFF.
//   0 control: bit 15 reset (control back to 0x3100 and the status latches
//     low; the other registers keep their values),
//     14 loopback, 13 speed 100, 12 auto-negotiation, 9 restart it, 8 full
//     duplex; 1 status: bit 2 link and bit 5 auto-negotiation complete, both
//     latched low (a read presents the latch, then the latch follows the
//     line); 2/3 identifier (phy_id); 4 advertisement (bits 5-8 10H, 10F,
//     100H, 100F; bit 10 pause); 5 partner ability (with link under
//     auto-negotiation); 16 bits 0-1 speed/duplex code (0 10H, 1 10F, 2 100H,
//     3 100F), 17 bit 10 link and bits 13-14 the code (the alternate pair);
//     27 bit 15 the MAC-type override flag (phy_override), bits 0-14
//     read-write; 19, 25, 28 and every other register read back what was
//     written.
// Link: up in PHY loopback (register 0 bit 14), with the external plug, or
// against the link partner: under auto-negotiation at the best mode both
// advertise, forced at a speed the partner has. Frames the CU sends go to
// the transmit hook with the mode in use.
//
// Parameters (besides the identity ones; revision default 8): mac_address,
// phy_id (default nalids::bexo::kPlainPhyId), phy_override (default false),
// link_partner (default true), partner_speed (10 or 100, default 100),
// partner_full_duplex (default true), loopback_plug, security_type (0-7).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "naldevids.h"
#include "sim/model.h"
#include "sim/models/bexo_eeprom.h"
#include "sim/models/bexo_rx.h"
#include "sim/models/cable.h"
#include "sim/models/eeprom.h"
#include "sim/models/model_part.h"
#include "sim/models/phy_cable_test.h"
#include "sim/network.h"
#include "sim/registers.h"
#include "sim/sim_machine.h"

namespace sim {

inline constexpr char kBexoModel[] = "bexo";

namespace bexo {

inline constexpr uint32_t kCsrSize = 32;
inline constexpr uint32_t kMemoryBarSize = 4096;
inline constexpr uint32_t kIoBarSize = 32;

inline constexpr uint32_t kScbStatus = 0;
inline constexpr uint32_t kScbAck = 1;
inline constexpr uint32_t kScbCommand = 2;
inline constexpr uint32_t kScbIntControl = 3;
inline constexpr uint32_t kScbPointer = 4;
inline constexpr uint32_t kPort = 8;
inline constexpr uint32_t kMdiControl = 16;
inline constexpr uint32_t kLinkChange = 24;
inline constexpr uint32_t kGeneralControl = 28;
inline constexpr uint32_t kGeneralStatus = 29;

inline constexpr uint8_t kCuIdle = 0x00;
inline constexpr uint8_t kCuSuspended = 0x40;
inline constexpr uint8_t kCuActive = 0x80;
inline constexpr uint8_t kCuMask = 0xC0;
inline constexpr uint8_t kRuIdle = 0x00;
inline constexpr uint8_t kRuNoResources = 0x08;
inline constexpr uint8_t kRuReady = 0x10;
inline constexpr uint8_t kRuMask = 0x3C;

inline constexpr uint8_t kAckCx = 0x80;
inline constexpr uint8_t kAckFr = 0x40;
inline constexpr uint8_t kAckCna = 0x20;
inline constexpr uint8_t kAckRnr = 0x10;
inline constexpr uint8_t kAckSoftware = 0x04;

inline constexpr uint8_t kIntMask = 0x01;
inline constexpr uint8_t kIntSoftware = 0x02;

inline constexpr uint8_t kCuStart = 0x10;
inline constexpr uint8_t kCuResume = 0x20;
inline constexpr uint8_t kCuDumpAddress = 0x40;
inline constexpr uint8_t kCuLoadBase = 0x60;
inline constexpr uint8_t kCuDumpReset = 0x70;
inline constexpr uint8_t kRuStart = 0x01;
inline constexpr uint8_t kRuAbort = 0x04;
inline constexpr uint8_t kRuLoadBase = 0x06;

inline constexpr uint32_t kPortSoftwareReset = 0;
inline constexpr uint32_t kPortSelfTest = 1;
inline constexpr uint32_t kPortSelectiveReset = 2;
inline constexpr uint32_t kSelfTestSignature = 0x0B5E0001;
inline constexpr uint32_t kSelfTestFailure = 0x00000100;

inline constexpr uint16_t kCbComplete = 0x8000;
inline constexpr uint16_t kCbOk = 0x2000;
inline constexpr uint16_t kCbSuspend = 0x4000;
inline constexpr uint16_t kCbEndOfList = 0x8000;
inline constexpr uint16_t kCbCodeMask = 0x7;
inline constexpr uint16_t kCbNop = 0;
inline constexpr uint16_t kCbIaSetup = 1;
inline constexpr uint16_t kCbConfigure = 2;
inline constexpr uint16_t kCbTransmit = 4;
inline constexpr uint32_t kMaxFrame = 1518;
// CBs one command runs at most before the unit gives up (a list that loops
// without S or EL).
inline constexpr uint32_t kMaxCbsPerRun = 4096;

inline constexpr uint32_t kMdiReady = 1u << 28;
inline constexpr uint32_t kMdiWrite = 0x04000000;
inline constexpr uint32_t kMdiRead = 0x08000000;
inline constexpr uint32_t kMdiPolls = 3;
inline constexpr uint32_t kLinkChangeBit = 0x80000000;

// Speed/duplex codes of the PHY's status registers.
inline constexpr uint16_t kCode10Half = 0;
inline constexpr uint16_t kCode10Full = 1;
inline constexpr uint16_t kCode100Half = 2;
inline constexpr uint16_t kCode100Full = 3;

struct Config {
  uint16_t device_id = nalids::bexo::kDefaultBoard;
  uint8_t revision = nalids::bexo::kDefaultRevision;
  uint16_t subsystem_vendor_id = nalids::kVendorId;
  uint16_t subsystem_id = 0x0001;
  MacAddress mac{};
  uint32_t phy_id = nalids::bexo::kPlainPhyId;
  bool phy_override = false;
  bool link_partner = true;
  uint32_t partner_speed = 100;
  bool partner_full_duplex = true;
  bool loopback_plug = false;
  uint8_t security_type = 0;
  // The EEPROM (64 or 256 words; by default 256 from generation 5 on) and
  // its image; the flash behind BAR 2 (0: none, 64 or 128 KiB).
  uint32_t eeprom_words = 64;
  uint16_t eeprom_features = kFeatureAutoMdix;
  uint16_t nvm_version = 0xFFFF;
  bool modem = false;
  bool eeprom_blank = false;
  uint32_t flash_size = 0;

  // The device table's generation of the device ID (0 to 7).
  uint32_t generation() const {
    return static_cast<uint32_t>(device_id - nalids::kBexoDeviceIdBase) / 16;
  }
  bool fiber() const {
    return subsystem_vendor_id == nalids::bexo::kFiberSubsystemVendorId &&
           subsystem_id == nalids::bexo::kFiberSubsystemId;
  }
  bool alternate_phy() const {
    return phy_id == nalids::bexo::kAlternatePhyIds[0] ||
           phy_id == nalids::bexo::kAlternatePhyIds[1];
  }
  uint32_t phy_address() const { return fiber() ? 0 : 1; }
};

// What the command and receive units hand to the rest of the device.
struct UnitHooks {
  // A frame the command unit transmitted (under the file's lock).
  std::function<void(HookContext&, const uint8_t* frame, uint32_t length)> transmit;
  // RU commands (0x01, 0x04, 0x06) with the general pointer.
  std::function<void(HookContext&, uint8_t command, uint32_t pointer)> receive_command;
  // Statistics commands (0x40, 0x70) with the general pointer.
  std::function<void(HookContext&, uint8_t command, uint32_t pointer)> statistics_command;
  // The units back to idle (software or selective reset).
  std::function<void(HookContext&)> units_reset;
  // PORT software reset: every register of the window and every part.
  std::function<void(HookContext&)> software_reset;
  // A read of the SCB status byte, before it is presented (frames waiting
  // from the wire are taken then).
  std::function<void(HookContext&)> status_read;
};

// Guest memory as the device reaches it by DMA: null outside memory.
using DmaWindow = std::function<uint8_t*(uint64_t phys, uint64_t length)>;

class PhyPart;

// SCB, PORT, the command unit, general control and status.
class ScbPart : public ModelPart {
 public:
  ScbPart(const Config& config, DmaWindow dma, UnitHooks& hooks);
  std::string_view Name() const override { return "scb"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  // The last configuration map and station address the CU took.
  std::array<uint8_t, 32> config_map();
  MacAddress station_address();
  // CBs the unit has executed so far (tests).
  uint32_t cbs_executed();
  // The loopback field of the configuration map (byte 10 bits 6-7).
  uint8_t MacLoopbackField();
  // Sets the RU status bits and the acknowledge bits (receive side).
  static void SetRuStatus(HookContext& ctx, uint8_t status);
  static void Acknowledge(HookContext& ctx, uint8_t bits);

 private:
  void Command(HookContext& ctx, uint8_t command);
  void RunCommandUnit(HookContext& ctx, uint32_t address);
  void SetCuStatus(HookContext& ctx, uint8_t status);
  void PortWritten(HookContext& ctx, uint32_t value);

  std::mutex mu_;
  const Config& config_;
  DmaWindow dma_;
  UnitHooks& hooks_;
  uint32_t cu_current_ = 0;  // the CB the unit suspended on
  std::array<uint8_t, 32> map_{};
  MacAddress station_{};
  uint32_t executed_ = 0;
  bool never_taken_ = false;
  bool software_silent_ = false;
  bool self_test_fails_ = false;
  bool zero_signature_ = false;
};

// MDI control, the PHY and the link.
class PhyPart : public ModelPart {
 public:
  explicit PhyPart(const Config& config);
  std::string_view Name() const override { return "phy"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;

  struct Link {
    bool up = false;
    uint32_t speed_mbps = 0;
    bool full_duplex = false;
  };
  Link LinkNow();
  bool PhyLoopback();
  bool PlugIn();
  void SetLinkPartner(bool connected);
  void SetLoopbackPlug(bool plugged);
  // The port's cable (sim/models/cable.h): its far end and pairs A and B
  // decide the link beside the partner and plug above.
  void SetCable(Cable* cable);
  uint16_t Peek(uint32_t reg);
  void Poke(uint32_t reg, uint16_t value);
  // The orla PHY's built-in cable test (the PHYs of MAC types 0x1000F and
  // 0x10010; phy_cable_test.h).
  PhyCableTest& cable_test() { return *cable_test_; }

 private:
  void ResetPhy();
  uint16_t ReadLocked(uint32_t reg);
  void WriteLocked(uint32_t reg, uint16_t value);
  uint16_t ReadRegisterLocked(uint32_t reg);
  void WriteRegisterLocked(uint32_t reg, uint16_t value);
  bool HasCableTest() const;
  Link LinkLocked() const;
  bool PlugLocked() const;     // a loopback plug at the far end
  bool FarEndLocked() const;   // a partner or plug the PHY reaches
  uint16_t CodeLocked(const Link& link) const;
  void NoteLinkLocked(HookContext& ctx);

  std::mutex mu_;
  const Config& config_;
  std::array<uint16_t, 32> regs_{};
  bool partner_ = true;
  bool plug_ = false;
  Cable* cable_ = nullptr;
  bool link_latch_ = false;
  bool an_latch_ = false;
  bool last_link_ = false;
  uint32_t polls_left_ = 0;
  bool never_ready_ = false;
  std::shared_ptr<PhyCableTest> cable_test_;
};

}  // namespace bexo

class BexoDevice : public DeviceModel {
 public:
  BexoDevice(const PciAddress& at, Params& params);
  ~BexoDevice() override;

  RegisterFile& registers() { return *regs_; }
  const bexo::Config& config() const { return config_; }
  bexo::ScbPart& scb() { return scb_; }
  bexo::PhyPart& phy() { return phy_; }
  Cable& cable() { return cable_; }
  bexo::UnitHooks& hooks() { return hooks_; }
  SimpleNetworkPort& port() { return *port_; }
  // The EEPROM's words, the receive unit, the statistics counters and the
  // flash window (null without a flash).
  Eeprom& eeprom() { return eeprom_; }
  bexo::EepromPart& eeprom_part() { return eeprom_part_; }
  bexo::ReceivePart& rx() { return rx_; }
  bexo::StatisticsPart& stats() { return stats_; }
  bexo::FlashWindow* flash() { return flash_.get(); }
  // Joins two adapters by the wire: what one sends outside loopback the
  // other receives (nullptr unplugs).
  static void ConnectWire(BexoDevice* a, BexoDevice* b);
  // Frames the command unit sent that no receive path took (tests).
  std::vector<std::vector<uint8_t>> TakeSentFrames();

 private:
  uint8_t* Dma(uint64_t phys, uint64_t length);
  // A frame the command unit sent: counted, then looped back, returned by
  // the plug or put on the wire (under the file's lock).
  void Transmitted(HookContext& ctx, const uint8_t* frame, uint32_t length);
  // Frames a wired peer sent, into the receive unit (under the file's lock).
  void TakeWireFrames(HookContext& ctx);

  bexo::Config config_;
  bexo::UnitHooks hooks_;
  bexo::ScbPart scb_;
  Cable cable_;  // before the PHY that reads it
  bexo::PhyPart phy_;
  Eeprom eeprom_;
  bexo::EepromPart eeprom_part_;
  bexo::FlashControlPart flash_control_;
  bexo::StatisticsPart stats_;
  bexo::ReceivePart rx_;
  std::unique_ptr<bexo::FlashWindow> flash_;
  std::atomic<BexoDevice*> wire_peer_{nullptr};
  std::vector<ModelPart*> parts_;
  std::unique_ptr<RegisterFile> regs_;
  class Port;
  std::unique_ptr<SimpleNetworkPort> port_;
  std::mutex sent_mu_;
  std::vector<std::vector<uint8_t>> sent_;
};

// Plugs a Bexo adapter with its default parameters in at the address.
BexoDevice& AddBexo(SimMachine& machine, const PciAddress& at);

}  // namespace sim
