// The Cirra adapter model: one PCI function of the first 10-gigabit family
// (vendor nalids::kVendorId, one of nalids::cirra::kDeviceIds).
//
// PCI: BAR 0 the 128 KiB register set; BAR 1 the flash window (a parallel
// flash part, sim::ParallelFlash, of flash_size bytes; no BAR when 0);
// BAR 2 an 8-byte I/O window (address port +0, data port +4 reaching the
// register at the address; no BAR when io_bar is false). Configuration
// dword 0x39 (offset 0xE4) is read-write and starts at config_39.
//
// Registers (part "mac" unless noted):
//   0x0000 CTRL    read-write; a write with bit 26 (0x04000000, the global
//                  reset 0x07F40000 has it) resets the MAC: every register
//                  back to its reset value, receive address 0 reloaded from
//                  the EEPROM's MAC words (valid bit set); bit 26 reads set
//                  for kResetNs; bit 3 link reset, bit 5 MAC loopback (with
//                  0x4050 bit 10), bit 18 LED (set = off), flow-control bits
//   0x0008 CTRL1   read-write; bit 13 (EEPROM reload) reloads receive
//                  address 0 from the EEPROM and clears again
//   0x0010 STATUS  read-only: bit 1 link up; bit 13 PCI-X mode (pcix), bits
//                  14-15 its bus speed (bus_speed 0 to 3), bit 11 the PCI
//                  66 MHz bus (bus_speed 1 when not pcix), bit 12 64-bit bus
//                  (bus_width_64)
//   0x0018 EEC     EEPROM pins (part "eeprom"): bit 0 clock, 1 chip select,
//                  2 data in, 3 data out (read-only, the EEPROM's DO); bits
//                  4-5 the flash write-enable field (0x20 lets writes reach
//                  the flash, anything else drops them)
//   0x0020, 0x0100 RCTL, 0x0600 TCTL, 0x4050: read-write
//   0x0080 ICR     interrupt causes, cleared by a read
//   0x0088 ICS     a write latches its bits 0-4, 6, 7 and 9 into ICR,
//                  whatever the mask
//   0x0090 IMS     mask set (write 1 to set; reads the mask)
//   0x0098 IMC     mask clear (write 1 to clear)
//   0x0108, 0x0110, 0x0640: flow-control thresholds and pause time
//   0x0180 + 8n, 0x0184 + 8n (n < 3): receive addresses
//   0x0200 + 4n, 0x0400 + 4n (n < 128): multicast and VLAN tables
//   0x0720 XPCSS   read-only: bit 12 lanes aligned while the link is up
//   0x0758 MDIO command, 0x0760 MDIO data (part "mdio")
// Ring registers (part "rings"): 0x0118-0x0130 receive, 0x0138, 0x0608-0x0620
// transmit, 0x0628. Every register of the register test's table keeps
// exactly its writable bits (kRegisterTestRows).
//
// Link: up while a link partner (link_partner, default true) or a loopback
// plug (loopback_plug) is on the port, at 10 Gb/s; MAC loopback needs no
// link. The network port carries the EEPROM's MAC address.
//
// MDIO (part "mdio"): a write to 0x758 with bit 30 starts a cycle (bits
// 0-15 register, 16-20 device, 21-25 PHY address; bit 26 write, bit 27
// read, neither an address cycle); bit 30 reads set for kMdioBusyPolls
// reads of 0x758, then the cycle is done: a read leaves the register in
// 0x760 bits 16-31, a write takes 0x760 bits 0-15. The optics module
// answers at PHY address 0: device 1 register 0 bit 15 resets it (reads
// clear again); device 1 registers 0x803A to 0x803E hold the five vendor
// letters (optics_vendor, default the maker's); every other register reads
// back what was written; another PHY address reads 0xFFFF.
//
// EEPROM (part "eeprom"): 64 words behind the shared Microwire slave
// (sim::SerialEepromSlave, 6 address bits); the factory image holds the MAC
// words 0-2, signature 0x4000 in word 10, the device ID in word 13, the
// flash-size code of flash_size in word 15 bits 9-10 and the checksum word
// 63 (the 64 words sum to 0xBABA).
//
// Named faults: mac.cause_never_latches (value: the cause bits that never
// latch), mac.stuck_bit (value: a register offset whose lowest writable bit
// is stuck at 0), eeprom.damaged_word (word 32 flipped while on),
// eeprom.busy_forever (the EEPROM never finishes a write), mdio.busy_forever
// (bit 30 never clears).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "naldevids.h"
#include "sim/model.h"
#include "sim/models/eeprom.h"
#include "sim/models/flashparts.h"
#include "sim/models/cirra_dma.h"
#include "sim/models/model_part.h"
#include "sim/models/serial_eeprom.h"
#include "sim/network.h"
#include "sim/registers.h"
#include "sim/sim_machine.h"

namespace sim {

inline constexpr char kCirraModel[] = "cirra";

namespace cirra {

inline constexpr uint32_t kRegisterBar = 0;
inline constexpr uint32_t kFlashBar = 1;
inline constexpr uint32_t kIoBar = 2;
inline constexpr uint32_t kRegisterSetSize = 0x20000;
inline constexpr uint32_t kIoBarSize = 8;
inline constexpr uint32_t kConfig39Offset = 0x39 * 4;

// Registers.
inline constexpr uint32_t kCtrl = 0x0000;
inline constexpr uint32_t kCtrl1 = 0x0008;
inline constexpr uint32_t kStatus = 0x0010;
inline constexpr uint32_t kEec = 0x0018;
inline constexpr uint32_t kReg20 = 0x0020;
inline constexpr uint32_t kIcr = 0x0080;
inline constexpr uint32_t kIcs = 0x0088;
inline constexpr uint32_t kIms = 0x0090;
inline constexpr uint32_t kImc = 0x0098;
inline constexpr uint32_t kRctl = 0x0100;
inline constexpr uint32_t kFcThreshold108 = 0x0108;
inline constexpr uint32_t kFcThreshold110 = 0x0110;
inline constexpr uint32_t kRxBaseLow = 0x0118;
inline constexpr uint32_t kRxBaseHigh = 0x011C;
inline constexpr uint32_t kRxLength = 0x0120;
inline constexpr uint32_t kRxHead = 0x0128;
inline constexpr uint32_t kRxTail = 0x0130;
inline constexpr uint32_t kReg138 = 0x0138;
inline constexpr uint32_t kRar = 0x0180;  // low at 0x180 + 8n, high at 0x184 + 8n
inline constexpr uint32_t kRarEntries = 3;
inline constexpr uint32_t kRarValid = 0x80000000;
inline constexpr uint32_t kMta = 0x0200;
inline constexpr uint32_t kVfta = 0x0400;
inline constexpr uint32_t kTableRegisters = 128;
inline constexpr uint32_t kTctl = 0x0600;
inline constexpr uint32_t kTxBaseLow = 0x0608;
inline constexpr uint32_t kTxBaseHigh = 0x060C;
inline constexpr uint32_t kTxLength = 0x0610;
inline constexpr uint32_t kTxHead = 0x0618;
inline constexpr uint32_t kTxTail = 0x0620;
inline constexpr uint32_t kReg628 = 0x0628;
inline constexpr uint32_t kPauseTime = 0x0640;
inline constexpr uint32_t kXpcss = 0x0720;
inline constexpr uint32_t kMdioCommand = 0x0758;
inline constexpr uint32_t kMdioData = 0x0760;
inline constexpr uint32_t kMacLoopbackControl = 0x4050;

// Bits.
inline constexpr uint32_t kCtrlLinkReset = 0x8;
inline constexpr uint32_t kCtrlMacLoopback = 0x20;
inline constexpr uint32_t kCtrlLed = 0x40000;
inline constexpr uint32_t kCtrlReset = 0x04000000;
inline constexpr uint32_t kCtrl1EepromReload = 0x2000;
inline constexpr uint32_t kStatusLinkUp = 0x2;
inline constexpr uint32_t kStatusPci66 = 0x800;
inline constexpr uint32_t kStatusBus64 = 0x1000;
inline constexpr uint32_t kStatusPciX = 0x2000;
inline constexpr uint32_t kXpcssAligned = 0x1000;
inline constexpr uint32_t kMacLoopbackBit = 0x400;
inline constexpr uint32_t kLatchingCauses = 0x2DF;  // bits 0-4, 6, 7, 9
inline constexpr uint32_t kEecSk = 0x1, kEecCs = 0x2, kEecDi = 0x4, kEecDo = 0x8;
inline constexpr uint32_t kEecFlashField = 0x30;
inline constexpr uint32_t kEecFlashWriteEnable = 0x20;
inline constexpr uint32_t kMdioStart = 0x40000000;
inline constexpr uint32_t kMdioWrite = 0x04000000;
inline constexpr uint32_t kMdioRead = 0x08000000;

inline constexpr uint64_t kResetNs = 500'000;
inline constexpr uint32_t kMdioBusyPolls = 2;
inline constexpr uint64_t kEepromWriteNs = 2'000'000;

// The EEPROM.
inline constexpr uint32_t kEepromWords = 64;
inline constexpr uint32_t kEepromAddressBits = 6;
inline constexpr uint32_t kEepromSignatureWord = 10;
inline constexpr uint32_t kEepromDeviceIdWord = 13;
inline constexpr uint32_t kEepromFlashSizeWord = 15;
inline constexpr uint32_t kEepromChecksumWord = 63;
inline constexpr uint16_t kEepromChecksumSum = 0xBABA;
inline constexpr uint16_t kEepromSignature = 0x4000;
inline constexpr uint32_t kEepromDamagedWord = 32;

// One register of the register test's table: its offset, the bits it keeps
// and how many registers 4 bytes apart the row covers.
struct RegisterTestRow {
  uint32_t offset;
  uint32_t writable;
  uint32_t count;
};
inline constexpr RegisterTestRow kRegisterTestRows[] = {
    {kReg138, 0x0000FFFF, 1},        {kRxBaseLow, 0xFFFFFFF0, 1},
    {kRxBaseHigh, 0xFFFFFFFF, 1},    {kRxLength, 0x000FFF80, 1},
    {kRxHead, 0x0000FFFF, 1},        {kRxTail, 0x0000FFFF, 1},
    {kMta, 0xFFFFFFFF, 128},         {kVfta, 0xFFFFFFFF, 128},
    {kFcThreshold110, 0x0000FFF8, 1}, {kFcThreshold108, 0x8000FFF8, 1},
    {kTxBaseLow, 0xFFFFFFF0, 1},     {kTxBaseHigh, 0xFFFFFFFF, 1},
    {kTxLength, 0x000FFF80, 1},      {kTxHead, 0x0000FFFF, 1},
    {kTxTail, 0x0000FFFF, 1},        {kReg628, 0x0000FFFF, 1},
    {kPauseTime, 0x0000FFFF, 1},
};

struct Config {
  uint16_t device_id = nalids::cirra::kDeviceIds[0];
  MacAddress mac{};
  uint32_t flash_size = 0x20000;  // bytes; 0: no flash BAR
  uint8_t flash_manufacturer = 0xBF;
  uint8_t flash_device = 0xD5;
  bool io_bar = true;
  bool pcix = false;
  uint32_t bus_speed = 0;  // PCI-X: bits 14-15; PCI: 1 sets the 66 MHz bit
  bool bus_width_64 = true;
  uint32_t config_39 = 0x00110000;
  bool link_partner = true;
  bool loopback_plug = false;
  std::string optics_vendor = nalids::cirra::kOpticsVendor;

  static Config From(const PciAddress& at, Params& params);
};

// The 64-word image a board of this configuration leaves the factory with.
std::vector<uint16_t> FactoryEeprom(const Config& config);
// The word-15 flash-size code of a flash size (0 for 64 KiB and below).
uint16_t FlashSizeCode(uint32_t flash_size);

// Control, status, interrupts, filters, flow control and the link.
class MacPart : public ModelPart {
 public:
  MacPart(const Config& config, Eeprom& eeprom);
  std::string_view Name() const override { return "mac"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;

  bool LinkUp() const;
  void SetLinkPartner(bool connected);
  void SetLoopbackPlug(bool plugged);
  // MAC loopback on: CTRL bit 5 and 0x4050 bit 10 (under the file's lock).
  static bool MacLoopback(HookContext& ctx);
  // Whether a plug loops what the port sends back to it.
  bool LoopbackPlug() const;
  // Global resets taken so far.
  uint32_t resets() const { return resets_; }
  // What else a global reset resets (the device's other parts), under the
  // file's lock; set while building.
  void SetResetAction(std::function<void(HookContext&)> action);

 private:
  void LoadReceiveAddress(HookContext& ctx);
  uint32_t StatusBits() const;

  const Config& config_;
  Eeprom& eeprom_;
  RegisterFile* regs_ = nullptr;
  mutable std::mutex mu_;
  bool partner_ = true;
  bool plug_ = false;
  std::function<void(HookContext&)> reset_action_;
  uint32_t never_latch_ = 0;
  uint32_t stuck_offset_ = 0;
  std::atomic<uint32_t> resets_{0};
};

// The ring registers the register test writes; the descriptor engines of
// the rings attach to them.
class RingPart : public ModelPart {
 public:
  std::string_view Name() const override { return "rings"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
};

// The EEPROM pins of register 0x18 over the 64-word Microwire part, and the
// flash write-enable field beside them.
class EepromPart : public ModelPart {
 public:
  explicit EepromPart(Eeprom& eeprom);
  std::string_view Name() const override { return "eeprom"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;
  SerialEepromSlave& slave() { return slave_; }

 private:
  Eeprom& eeprom_;
  SerialEepromSlave slave_;
  bool damaged_ = false;
};

// Clause-45 MDIO to the optics module.
class MdioPart : public ModelPart {
 public:
  explicit MdioPart(const Config& config);
  std::string_view Name() const override { return "mdio"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;

  // An optics register as the module holds it (tests).
  uint16_t Peek(uint32_t device, uint32_t reg);
  // Completed cycles (command words, start bit cleared), in order (tests).
  std::vector<uint32_t> Cycles();
  uint32_t optics_resets();

 private:
  void Complete(HookContext& ctx, uint32_t command);
  uint16_t& Reg(uint32_t device, uint32_t reg);

  std::mutex mu_;
  std::vector<std::pair<uint32_t, uint16_t>> regs_;  // device << 16 | register
  uint32_t address_[32] = {};                          // per device: the address cycle's register
  uint32_t busy_reads_ = 0;
  uint32_t pending_ = 0;  // the cycle under way
  bool busy_forever_ = false;
  std::vector<uint32_t> cycles_;
  uint32_t optics_resets_ = 0;
};

}  // namespace cirra

class CirraDevice : public DeviceModel {
 public:
  CirraDevice(const PciAddress& at, Params& params);
  ~CirraDevice() override;

  // The register set (BAR 0): Peek/Poke, register faults.
  RegisterFile& registers() { return *regs_; }
  const cirra::Config& config() const { return config_; }
  std::vector<uint16_t>& eeprom() { return eeprom_.words(); }
  ParallelFlash* flash() { return flash_.get(); }
  SimpleNetworkPort& port() { return *port_; }
  cirra::MacPart& mac() { return mac_; }
  cirra::MdioPart& mdio() { return mdio_; }
  // The data path: rings and routing, statistics, packet FIFO (cirra_dma.h).
  cirra::DmaPart& dma() { return dma_; }
  cirra::StatsPart& stats() { return stats_; }
  cirra::FifoPart& fifo() { return fifo_; }
  cirra::EepromPart& eeprom_part() { return eeprom_part_; }
  // The I/O window (BAR 2) and the flash window (BAR 1) as the bus sees
  // them, for model tests; null when the board has none.
  MmioTarget* io_window();
  MmioTarget* flash_window();

 private:
  class IoWindow;
  class FlashWindow;
  cirra::Config config_;
  Eeprom eeprom_;
  cirra::MacPart mac_;
  cirra::RingPart rings_;
  cirra::EepromPart eeprom_part_;
  cirra::MdioPart mdio_;
  cirra::StatsPart stats_;
  cirra::FifoPart fifo_;
  cirra::DmaPart dma_;
  std::vector<ModelPart*> parts_;
  std::unique_ptr<RegisterFile> regs_;
  std::unique_ptr<ParallelFlash> flash_;
  std::unique_ptr<IoWindow> io_;
  std::unique_ptr<FlashWindow> flash_window_;
  std::unique_ptr<SimpleNetworkPort> port_;
};

// Plugs a Cirra adapter with its default parameters in at the address.
CirraDevice& AddCirra(SimMachine& machine, const PciAddress& at);

}  // namespace sim
