// The Elvo adapter model: one 10-gigabit adapter of two PCI functions, or of
// four on a four-port board (parameter "functions"; function n is port n;
// function 0 multi-function), vendor nalids::kElvoVendorId, one of
// nalids::kElvoDeviceIds, each function with a 4 KiB memory BAR 0 (its
// register window). Everything said of "both ports" below holds for each
// port of a four-port board.
//
// Registers. The adapter keeps one register file (registers()): function f's
// window at f * 0x1000 (WindowAt), and the adapter's one indexed register
// space at kIndexedBase (IndexedAt). A function's window has its own
// index/data pairs (index 0x50 + 8 n, data 0x54 + 8 n, n < kPairs): an access
// to a data register reaches the indexed register the pair's index names
// (its full bus semantics and hooks); indices at or past kIndexedSize read 0
// and drop writes. Every other window offset is the function's own register.
// The per-port indexed registers sit at P = port * 0x200.
//
// Window registers (each function its own):
//   0x20/0x24  EEPROM command and data      (part "eeprom", elvo_nvm.h)
//   0x28/0x2C  flash command and data       (part "flash", elvo_nvm.h);
//              these two parts serve each function from a small register
//              file of its own (nvm_registers), over the adapter's storage
//   0x30       reset and port control, read-write     (part "window")
//   0x40/0x44  work and completion-queue doorbells   (part "queues")
// Indexed registers:
//   port*8, +4, port*8+0x40  control QP context and status (part "queues")
//   0xA0       reset state, reads 0x80                 (part "mac")
//   0x8E8, 0x10C8, 0x2000-0x2010+P, 0x2808+P, 0x2834+P, 0x2838+P, 0x5004,
//   0x5008-0x5020, 0x5800, 0x6000-0x60C8 (stride 8), 0x6200, 0x6204:
//              read-write set-up registers              (part "mac")
//   0x2084     MDIO frame, 0x21F0 MDIO done (bit 0, write 1 to clear),
//   0x2800+P   link status: bits 0x0F0F0000 while the lanes are in sync,
//   0x280C+P   lane status: bits 0-3 while in sync     (part "phy")
//   0x2100-0x2188+P statistics                          (part "queues")
//
// Receive filter (mac::Admits, used by the receive path): a frame reaches
// port p only while 0x200C+P bit 0 (receive enable) and 0x6010 bit p are set
// and: a broadcast while 0x6028 bit p; a multicast while 0x6018 bit p; a
// unicast while 0x6020 bit p (every unicast) or while 0x6030 bit p and the
// receive address 0x6200/0x6204 (valid bit 0x100000) is its destination.
//
// MDIO (part "phy"): one bus for both ports. A write of a frame to 0x2084
// (bits 30-31 start, 28-29 operation, 23-27 PHY address, 18-22 register or
// device, 0-15 data) is answered at once: a read leaves the data in bits
// 0-15 and 0x21F0 bit 0 sets. Port p's PHY answers at its bus address: the
// EEPROM's address byte for p, plus p for a clause-45 PHY (the module adds
// the port to the address field); a frame to no PHY reads 0xFFFF.
//   PHY types 2 and 5: a clause-22 1-gigabit PHY: register 0 bit 15 resets
//   registers 0 to 15 (16 and up keep their values) and clears kC22ResetNs
//   later; 1 status (bit 2 link); 2/3 identifier;
//   every other register reads back what was written.
//   Every other type: a clause-45 PHY. (1,0) bit 15 resets it (registers
//   back to their reset values, firmware stopped); (1,2)/(1,3) identifier;
//   (1,0xC300) = 2 starts the firmware (0 stops it); while it runs the
//   heartbeat (3,0xD7EE) counts milliseconds, and the status (3,0xD7FD)
//   reads 0x10 for kFirmwareBootNs, then 0x30, 0x70 with link; (3,0x21)
//   bit 15 link; (7,0x30) 9 (10 Gb/s) with link; (4,0xC000) bit 14 PHY
//   loopback. Every other register reads back what was written.
// Link (per port): up while the PHY is ready (the firmware of a PHY of type
// 3, 4, 8 or 9 has booted; other PHYs always) and the port has a link partner, a loopback
// plug, the other port wired to it, or PHY loopback on. Frames a port sends
// go (Destination): back to itself in PHY loopback or through a plug, to the
// other port of its pair (0 and 1, 2 and 3) over the wire, else nowhere.
//
// EEPROM: 1024 words (eeprom(), shared by both functions), the factory
// image of the parameters (FactoryEeprom, elvo_nvm.h's layout): section 2
// with the MAC address, the PHY type and address bytes of ports 0-3 (on a
// two-port board ports 2 and 3 as 0 and 1 unless set) and its checksum. Flash: one 1 MiB serial NOR part
// (flash()), shared; its first 8 bytes hold a header, the rest is erased.
//
// Parameters (besides the identity ones): functions (2, the default, or 4),
// mac_address (the EEPROM's, port 0; port n's network port has it plus n),
// phy_type (every port, default 4), phy_type_port1 to phy_type_port3,
// phy_address (default 0), phy_address_port1 to phy_address_port3, phy_id,
// eeprom_blank, flash_blank, link_partner (default true), loopback_plug,
// ports_wired, phy_firmware_running (at power-up, default false).
//
// Named faults: phy.not_responding (no MDIO completion, 0x21F0 reads 0),
// phy.no_heartbeat, phy.reset_stuck (clause-22 reset bit never clears),
// phy.status_needs_kick (the 10-gigabit status reads 0 until (3,0xE854) is
// written 0xC0 then 0x40), phy.loopback_ignored (bit 14 of (4,0xC000) reads
// back but loops nothing); and those of the other parts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "naldevids.h"
#include "sim/model.h"
#include "sim/models/elvo_nvm.h"
#include "sim/models/elvo_queues.h"
#include "sim/models/model_part.h"
#include "sim/models/spiflash.h"
#include "sim/network.h"
#include "sim/registers.h"
#include "sim/sim_machine.h"

namespace sim {

inline constexpr char kElvoModel[] = "elvo";

namespace elvo {

// The ports (functions) of the largest board; a board has 2 or kMaxPorts.
inline constexpr uint32_t kMaxPorts = 4;
inline constexpr uint32_t kPorts = 2;  // the default board's
inline constexpr uint32_t kWindowSize = 0x1000;
inline constexpr uint32_t kIndexedBase = 0x10000;
inline constexpr uint32_t kIndexedSize = 0x8000;
inline constexpr uint32_t kFileSize = kIndexedBase + kIndexedSize;

constexpr uint32_t WindowAt(uint32_t function, uint32_t offset) {
  return function * kWindowSize + offset;
}
constexpr uint32_t IndexedAt(uint32_t index) {
  return kIndexedBase + index;
}
constexpr uint32_t PortBlock(uint32_t port) {
  return port * 0x200;
}

// Window offsets.
inline constexpr uint32_t kResetControl = 0x30;
inline constexpr uint32_t kWorkDoorbell = 0x40;
inline constexpr uint32_t kCqDoorbell = 0x44;
inline constexpr uint32_t kPairs = 4;
constexpr uint32_t PairIndex(uint32_t n) {
  return 0x50 + 8 * n;
}
constexpr uint32_t PairData(uint32_t n) {
  return 0x54 + 8 * n;
}

// Indexed registers (add PortBlock(port) where per port).
constexpr uint32_t CqpContextLow(uint32_t port) {
  return port * 8;
}
constexpr uint32_t CqpContextHigh(uint32_t port) {
  return port * 8 + 4;
}
constexpr uint32_t CqpStatus(uint32_t port) {
  return port * 8 + 0x40;
}
inline constexpr uint32_t kResetState = 0xA0;
inline constexpr uint32_t kResetStateReady = 0x80;
inline constexpr uint32_t kGlobalSetup = 0x8E8;
inline constexpr uint32_t kGlobalSetup2 = 0x10C8;
inline constexpr uint32_t kTxEnable = 0x2000;
inline constexpr uint32_t kPhyInterface = 0x2004;
inline constexpr uint32_t kPortSetup = 0x2008;
inline constexpr uint32_t kRxEnable = 0x200C;
inline constexpr uint32_t kPortSetup2 = 0x2010;
inline constexpr uint32_t kMdio = 0x2084;
inline constexpr uint32_t kStatsFirst = 0x2100;
inline constexpr uint32_t kStatsLast = 0x2188;
inline constexpr uint32_t kMdioStatus = 0x21F0;
inline constexpr uint32_t kLinkStatus = 0x2800;
inline constexpr uint32_t kPortControl = 0x2808;
inline constexpr uint32_t kLaneStatus = 0x280C;
inline constexpr uint32_t kLaneSetup = 0x2834;
inline constexpr uint32_t kLaneSetup2 = 0x2838;
inline constexpr uint32_t kRxSetup = 0x5004;
inline constexpr uint32_t kRxSetupTable = 0x5008;  // 0x5008 to 0x5020
inline constexpr uint32_t kRxSetupTableCount = 7;
inline constexpr uint32_t kRxSetup2 = 0x5800;
inline constexpr uint32_t kFilterFirst = 0x6000;  // 0x6000 to 0x60C8, stride 8
inline constexpr uint32_t kFilterCount = 26;
inline constexpr uint32_t kFilterPortOn = 0x6010;
inline constexpr uint32_t kFilterMulticast = 0x6018;
inline constexpr uint32_t kFilterUnicastAll = 0x6020;
inline constexpr uint32_t kFilterBroadcast = 0x6028;
inline constexpr uint32_t kFilterAddress = 0x6030;
inline constexpr uint32_t kRxAddressLow = 0x6200;
inline constexpr uint32_t kRxAddressHigh = 0x6204;
inline constexpr uint32_t kRxAddressValid = 0x100000;

inline constexpr uint32_t kLinkStatusInSync = 0x0F0F0000;
inline constexpr uint32_t kLaneStatusInSync = 0xF;

// MDIO.
inline constexpr uint64_t kC22ResetNs = 5'000'000;
inline constexpr uint64_t kFirmwareBootNs = 20'000'000;
inline constexpr uint32_t kDefaultPhyId = 0x02904E31;  // (1,2) << 16 | (1,3)

struct Config {
  uint16_t device_id = nalids::kElvoDeviceIds[0];
  uint32_t functions = kPorts;
  MacAddress mac{};
  std::array<uint8_t, kMaxPorts> phy_type{4, 4, 4, 4};
  std::array<uint8_t, kMaxPorts> phy_address{0, 0, 0, 0};
  uint32_t phy_id = kDefaultPhyId;
  // What an external PHY's speed register (device 7, 0x30) reads while the
  // link is up: 9 (10 Gb/s), or another code of the PHY's table.
  uint16_t phy_speed_code = 9;
  bool eeprom_blank = false;
  bool flash_blank = false;
  bool link_partner = true;
  bool loopback_plug = false;
  bool ports_wired = false;
  bool firmware_running = false;

  static Config From(const PciAddress& at, Params& params);
};

inline bool IsClause22Type(uint32_t type) {
  return type == 2 || type == 5;
}
// The PHY types whose PHY runs firmware (3, 4, 8, 9); the others are ready
// from power-up.
bool HasFirmware(uint32_t type);

// The EEPROM image a board of this configuration leaves the factory with
// (all ones for a blank one).
std::vector<uint16_t> FactoryEeprom(const Config& config);

// The function windows' own registers: reset and port control, the pairs'
// index registers.
class WindowPart : public ModelPart {
 public:
  explicit WindowPart(uint32_t ports) : ports_(ports) {}
  std::string_view Name() const override { return "window"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;

 private:
  uint32_t ports_;
};

// The indexed set-up registers, the reset state and the receive filter.
class MacPart : public ModelPart {
 public:
  explicit MacPart(uint32_t ports) : ports_(ports) {}
  std::string_view Name() const override { return "mac"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  // Whether a frame with this destination reaches the port (under the
  // file's lock).
  static bool Admits(HookContext& ctx, uint32_t port, const uint8_t* destination);

 private:
  uint32_t ports_;
};

// The MDIO bus, the PHYs of the ports and the link.
class PhyPart : public ModelPart {
 public:
  explicit PhyPart(const Config& config);
  std::string_view Name() const override { return "phy"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;

  // Where a frame the port sends goes now: the receiving port, or none.
  std::optional<uint32_t> Destination(uint32_t port);
  bool LinkUp(uint32_t port);
  bool PhyLoopback(uint32_t port);
  // The far end of the link.
  void SetLinkPartner(uint32_t port, bool connected);
  void SetLoopbackPlug(uint32_t port, bool plugged);
  void SetPortsWired(bool wired);
  // A clause-45 register of the port's PHY as the PHY holds it (tests).
  uint16_t Peek45(uint32_t port, uint32_t device, uint32_t reg);
  uint16_t Peek22(uint32_t port, uint32_t reg);
  bool FirmwareRunning(uint32_t port);
  // Every MDIO frame written, in order (tests).
  std::vector<uint32_t> Frames();
  uint32_t BusAddress(uint32_t port) const { return phys_[port].bus_address; }

 private:
  struct Phy {
    uint32_t type = 0;
    uint32_t bus_address = 0;
    bool clause22 = false;
    std::array<uint16_t, 32> c22{};
    uint64_t c22_reset_until_ns = 0;
    std::array<uint16_t, 32> c45_address{};
    std::vector<std::pair<uint32_t, uint16_t>> c45;  // (device << 16 | register, value)
    bool firmware = false;
    uint64_t firmware_since_ns = 0;
    uint32_t kick = 0;  // (3,0xE854) writes seen in order: 1 after 0xC0, 2 after 0x40
    bool partner = true;
    bool plug = false;
  };
  void ResetPhy(Phy& phy);
  uint16_t Read45(Phy& phy, uint32_t port, uint32_t device, uint32_t reg, uint64_t now);
  void Write45(Phy& phy, uint32_t device, uint32_t reg, uint16_t value, uint64_t now);
  uint16_t Read22(Phy& phy, uint32_t reg, uint64_t now);
  void Write22(Phy& phy, uint32_t reg, uint16_t value, uint64_t now);
  uint16_t& Reg45(Phy& phy, uint32_t device, uint32_t reg);
  bool ReadyLocked(const Phy& phy, uint64_t now) const;
  bool LinkUpLocked(uint32_t port, uint64_t now);
  bool LoopbackLocked(uint32_t port);
  uint64_t Now() const;
  void Frame(HookContext& ctx, uint32_t frame);

  std::mutex mu_;
  Config config_;
  std::array<Phy, kMaxPorts> phys_;
  bool wired_ = false;
  std::vector<uint32_t> frames_;
  bool not_responding_ = false;
  bool no_heartbeat_ = false;
  bool reset_stuck_ = false;
  bool needs_kick_ = false;
  bool loopback_ignored_ = false;
};

}  // namespace elvo

class ElvoDevice : public DeviceModel {
 public:
  ElvoDevice(const PciAddress& at, Params& params);
  ~ElvoDevice() override;

  // The adapter's one register file (windows and indexed space); Peek/Poke,
  // register faults.
  RegisterFile& registers() { return *regs_; }
  // Function f's BAR 0 as the bus sees it (pairs included), for model tests.
  MmioTarget& window(uint32_t function);
  // An indexed register through the file (bus semantics and hooks).
  uint32_t ReadIndexed(uint32_t index);
  void WriteIndexed(uint32_t index, uint32_t value);

  const elvo::Config& config() const { return config_; }
  // The adapter's EEPROM and flash storage (take nvm().mu while an access
  // may run), and function f's EEPROM and flash registers.
  elvo::Nvm& nvm() { return nvm_; }
  std::vector<uint16_t>& eeprom() { return nvm_.eeprom; }
  SpiFlash& flash() { return nvm_.flash; }
  RegisterFile& nvm_registers(uint32_t function) { return *nvm_regs_.at(function); }
  SimpleNetworkPort& port(uint32_t function) { return *ports_.at(function); }
  elvo::PhyPart& phy() { return phy_; }
  elvo::QueuePart& queues() { return queues_; }

 private:
  class FunctionBar;
  elvo::Config config_;
  elvo::Nvm nvm_;
  std::array<std::unique_ptr<elvo::EepromPart>, elvo::kMaxPorts> eeprom_parts_;
  std::array<std::unique_ptr<elvo::FlashPart>, elvo::kMaxPorts> flash_parts_;
  std::array<std::unique_ptr<RegisterFile>, elvo::kMaxPorts> nvm_regs_;
  elvo::WindowPart window_;
  elvo::MacPart mac_;
  elvo::PhyPart phy_;
  elvo::QueuePart queues_;
  std::vector<ModelPart*> parts_;
  std::unique_ptr<RegisterFile> regs_;
  std::array<std::unique_ptr<FunctionBar>, elvo::kMaxPorts> bars_;
  std::array<std::unique_ptr<SimpleNetworkPort>, elvo::kMaxPorts> ports_;
};

// Plugs an Elvo adapter with its default parameters in at the address
// (function 0's).
ElvoDevice& AddElvo(SimMachine& machine, const PciAddress& at);

}  // namespace sim
