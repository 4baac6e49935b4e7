// The Dovra adapter model: one model for every Dovra device ID of
// naldevids.h. The device ID names the MAC type (DovraA to DovraF and the
// virtual functions) and so the register-offset row that places the moved
// registers (EEC, SWSM, SW_FW_SYNC, FWSM, the function-active register and
// the I2C control register), and the board role gives the defaults of the
// PHY, the module and the link partner. One or two PCI functions (the two
// ports); BAR 0 is the register space, 128 KiB on DovraA to DovraC and
// 256 KiB on DovraD to DovraF; BAR 2 DovraA's flash window (flash_bar);
// BAR 3 holds the MSI-X table; BAR 4 the I/O window (io_bar). From DovraC
// on, configuration dwords 38/39 are a window onto the registers. Each port
// is a network connection (ConnectionPort). See dovra_pci.cpp's block below
// for the interrupt, identification, flash-presence and probe registers.
//
// Configuration space: the maker's vendor ID, the device ID, revision and
// subsystem IDs as given; MSI-X with message control at 0x62 on DovraA and
// 0x72 on the others (19 and 64 vectors unless `msix_vectors` says), the
// PCI Express capability at 0xA0: device status 0xAA (bit 5 transactions
// pending), link status 0xB2 (width bits 9:4 and speed bits 3:0 from
// `pcie_link_width` and `pcie_link_speed`), device control 2 0xC8
// (completion-timeout range bits 3:0 read-write).
//
// Device-wide state, seen alike by both functions (so two records on the
// two ports contend for real): the NVM and semaphores (dovra_nvm_part.h).
// Per port (function):
//   CTRL      bit 26 device reset and bit 3 link reset self-clear after
//             kResetNs (mac.reset_stuck: never); a device reset puts the MAC
//             registers back to their reset values and loads receive
//             address 0 from the port's factory address in the NVM (the
//             three words after the start of the section NVM word 0x09, or
//             0x0A on port 1, points to); bit 2 master disable
//   STATUS    bits 3:2 the function; bit 19 master enable, clear while
//             CTRL bit 2 is set (pci.master_requests_stuck: stays set, and
//             PCI device status bit 5 pending)
//   PHY bus, module cage and link  MDI, I2C control, LINKS, AUTOC,
//             ANLP1 and PCS (dovra_phy_part.h)
//   pins 0x20  stored; the module-present input (bit 2 on DovraB, bit 0
//             on DovraE and DovraF) driven by the cage; bit 3 disables the
//             laser (no light for the fiber partner)
//   DovraB's core analog window
//             0x14F00 (read command bit 16) keeps every word written
//             (core_analog_writes)
//   DovraC and later  the NVM is a shadow RAM committed to flash
//             (dovra_nvm_part.h). The internal copper PHY reports a
//             temperature of 45 and the thresholds 100 and 110 in the high
//             bytes of 0x1E:0xC820, 0xC421 and 0xC423. MAC control 0x4330
//             is stored
//   bypass controller  on the pins (DovraB clock 0x80, data out 0x01, data
//             in 0x40; DovraC 0x04, 0x01, 0x02): a start (data falls with
//             the clock high), 32 command bits sampled on the rising clock,
//             most significant first, the answer of the page the first two
//             bits name presented after each falling clock, a stop (data
//             rises with the clock high) that applies a write-enabled
//             command (bit 29); no controller reads zeros. Its event log
//             (Bypass::log_base, log_newest): page 2 address 1 answers
//             base | newest << 20; a page-2 write with bit 16 stores byte
//             7:0 at address 15:8
//   statistics, packet buffer, descriptor caches, FIFO test items
//             (dovra_stats.h); time sync (dovra_timesync.h)
//   host interface (DovraB onwards)  window 0x15800 (448 words), control
//             0x15F00 (enable 0x1, command pending 0x2, status valid 0x4),
//             firmware status 0x15F0C: SetHostDelayNs after the host sets
//             the pending bit the firmware takes the command (header byte 1
//             data bytes; a checksum byte other than 0xFF must make the
//             bytes add to 0, else the status is 0), writes its reply over
//             the window (the command echoed with length 0 and status 1, or
//             SetHostReply's words) and clears the pending bit with status
//             valid set. Faults: disabled, never completing, status not
//             valid, another status
//   side-band fabric (DovraE, DovraF)  each port's pair (dovra_sideband.h)
//             over the device-wide internal register spaces (SidebandGet); the
//             firmware's receive disable, and on DovraF its internal-PHY
//             request and PHY token (SetHostHandler, dovra_sideband.cpp)
//   the firmware's shadow RAM (DovraD onwards, dovra_fwnvm.cpp)  host
//             interface command 0x31 (bytes 4-7 the byte address, 8-9 the
//             byte count, big-endian) leaves the words read in the window
//             from 0x1580C (word 2k in the low half, 2k + 1 in the high
//             half, after a 12-byte reply header); 0x33 writes the word of
//             bytes 12-13; 0x36 commits the shadow RAM to flash (refused
//             while a commit runs). A read or write past the shadow RAM's
//             end, or a read larger than the window, is refused with status
//             kFwStatusRefused and leaves the window's data words as they
//             were
//   firmware-run PHY (the DovraF 1GBASE-T boards, dovra_fwnvm.cpp)
//             command 0x05 with an activity in bytes 6-7 and four data
//             words big-endian in bytes 8-23, answered in bytes 4-19: 7 the
//             identifier and speed bits, 2 the link set-up word (pause
//             0x30000, speed bits 5:0; answered 1 while over temperature),
//             3 the link information (bit 24 autonegotiation complete, 25
//             over temperature, 21/20 our pause advertisement, 29/28 the
//             partner's), 4 power down, 5 reset, 1 initialise. The PHY links
//             against a copper partner kFwPhyAnNs after a set-up, at the
//             best speed both have, and LINKS follows it
//   DMA coalescing, EEE, MDD and pool filters (DovraD onwards,
//             dovra_dmac.cpp)  stored with the bits the hardware code uses:
//             DMACR 0x2400, DMCTH 0x3300 + 4n (bits 8:0), MAXFRS 0x4268
//             (31:16), EEE_SU 0x43A0 (17:16), DMATXCTL 0x4A80, RDRXCTL
//             0x2F00, MRQC 0x5818, PFFLPL/PFFLPH 0x50B0/0x50B4; the MDD
//             event registers 0x8130 + 4i and 0x2FB0 + 4i, set by the test
//             (Poke), cleared by writing ones. While DMACR bit 31 is set
//             with a timer (bits 15:0, units of 64 us) the receive
//             write-back of frames the MAC loops back is held: the first
//             held frame opens a window of the timer's length, whose end
//             (at the next register access) delivers every frame held;
//             clearing bit 31 ends a window at once
//   security receive 0x8D00 / 0x8D04  ready bit 0 while bit 1 (disable)
//             is set (mac.security_never_ready)
//   transmit rate limiter 0x4984  one value per transmit queue, the queue
//             the queue select 0x4904 names (rate_limit)
//   the analog window 0x4800 (DovraA)  a write with bit 16 presents the
//             register (bits 15:8) in bits 7:0; without it stores bits 7:0;
//             registers 0x24, 0x0B, 0x0C and 0x0D start with bit 4 (0x24)
//             and bits 7:4 set
//   stored registers: LED 0x200, CTRL_EXT, the queue, DCA, packet-buffer,
//             flow-control, filter, VLAN and pool tables the register map
//             of the MAC type has (DovraA: 16 receive addresses with the
//             pool field 21:18 and four VLAN pool arrays at 0xA200; the
//             later rows: 128 receive addresses with the second bank at
//             0xA200, pool bitmaps 0xA600, VLVF 0xF100 and its bitmaps
//             0xF200, UTA 0xF400), interrupt cause 0x800 (read-to-clear),
//             the statistics counters (clear on read; preload with Poke)
//   security engines (DovraB onwards)  Macshield and IPsec (dovra_security.h)
//   filters (dovra_filters.cpp)  the SR-IOV capability at 0x160 (param
//             total_vfs); the receive classifiers' and pools' registers
//             stored
//   rings     the transmit and receive rings, MAC loopback and the hooks of
//             the routing, offload, counting and filtering parts
//             (dovra_dma.h; see also the Rings and DMA block of Port)
//   transmit offloads (dovra_offload.cpp)  checksums, SCTP and FCoE CRCs,
//             TCP segmentation and VLAN insertion on advanced frames at the
//             context's offsets; the Macshield, IPsec and time-stamp marks
//             to the security hook; DovraA of revision 0 with its rings and
//             write-backs complemented
//   link area (dovra_linkregs.cpp)  0x42B8 stored (bit 11 line loopback),
//             LED control writes logged with their time, STATUS bit 20 over
//             temperature; the outside PHYs: the NvrPhy part (MDIO device
//             0x1E, NVR registers; an array read keeps the read-busy bit
//             8 set until its data arrives) with its SPI flash on the
//             10GBASE-T boards, the CortinaPhy part at MDIO address 5, device 0, on
//             the DovraF SFP board behind a PHY
// Everything is evaluated lazily on the virtual clock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "naldevids.h"
#include "sim/faults.h"
#include "sim/model.h"
#include "sim/models/dovra_flash.h"
#include "sim/models/dovra_mailbox.h"
#include "sim/models/dovra_module.h"
#include "sim/models/dovra_phy.h"
#include "sim/models/dovra_sideband.h"
#include "sim/models/dovra_signed.h"
#include "sim/models/dovra_streamsort.h"
#include "sim/models/eeprom.h"
#include "sim/models/flashparts.h"
#include "sim/models/i2c_bus.h"
#include "sim/models/link_partner.h"
#include "sim/models/message_interrupts.h"
#include "sim/models/model_part.h"
#include "sim/models/serial_eeprom.h"
#include "sim/network.h"
#include "sim/registers.h"
#include "sim/sim_machine.h"

namespace sim {

inline constexpr char kDovraModel[] = "dovra";

class DovraDevice;

namespace dovra {

inline constexpr uint32_t kRegisterBar = 0;
inline constexpr uint32_t kMsixBar = 3;
inline constexpr uint32_t kMsixBarSize = 16 * 1024;
inline constexpr uint32_t kPcieCap = 0xA0;
inline constexpr uint32_t kDeviceStatus = 0xAA;
inline constexpr uint32_t kLinkStatus = 0xB2;
inline constexpr uint32_t kDeviceControl2 = 0xC8;
// The SR-IOV capability (DovraB onwards, physical functions): TotalVFs at
// 0x16E, the upper half of extended configuration dword 91.
inline constexpr uint32_t kSriovCap = 0x160;

inline constexpr uint32_t kCtrl = 0x00000;
inline constexpr uint32_t kStatus = 0x00008;
inline constexpr uint32_t kEsdp = 0x00020;
inline constexpr uint32_t kLedCtl = 0x00200;
inline constexpr uint32_t kEicr = 0x00800;
inline constexpr uint32_t kEerd = 0x10014;
inline constexpr uint32_t kEewr = 0x10018;
inline constexpr uint32_t kMdiCmd = 0x0425C;
inline constexpr uint32_t kMdiData = 0x04260;
inline constexpr uint32_t kMdiClause22Start = 0x10000000;
inline constexpr uint32_t kAutoc = 0x042A0;
inline constexpr uint32_t kLinks = 0x042A4;
inline constexpr uint32_t kAnlp1 = 0x042B0;
inline constexpr uint32_t kAnalog = 0x04800;
inline constexpr uint32_t kAutoc2 = 0x042A8;
inline constexpr uint32_t kCoreAnalog = 0x14F00;  // DovraB's analog window
inline constexpr uint32_t kSecRxCtrl = 0x08D00;
inline constexpr uint32_t kSecRxStat = 0x08D04;
inline constexpr uint32_t kGcr = 0x11000;
inline constexpr uint32_t kPbaFixup = 0x110B0;

// The firmware's status byte of a refused shadow-RAM access.
inline constexpr uint8_t kFwStatusRefused = 0x02;
// The firmware-run PHY: its identifier (bits 31:4) and revision (3:0), and
// its firmware speed bits (10 Mb/s 0x1, 100 Mb/s 0x2, 1 Gb/s 0x4).
inline constexpr uint32_t kFwPhyId = 0x03A29410;
inline constexpr uint32_t kFwPhyRevision = 0x2;
inline constexpr uint32_t kFwPhySpeeds = 0x7;
inline constexpr uint64_t kFwPhyAnNs = 30'000'000;  // autonegotiation after a set-up

// Virtual times of the device's own actions.
inline constexpr uint64_t kResetNs = 2'000;         // CTRL reset bits read 1 this long
inline constexpr uint64_t kMdiCycleNs = 20'000;     // an MDI frame
inline constexpr uint64_t kNvmWriteNs = 5'000'000;  // a SPI EEPROM write cycle
inline constexpr uint64_t kKxAnNs = 50'000'000;     // KX/KX4 autonegotiation
inline constexpr uint64_t kLinkNs = 10'000'000;     // a link without autonegotiation
inline constexpr uint64_t kAnStateNs = 2'000'000;   // DovraB: autonegotiation starts
// How long before the machine's start a power-on partner began training
// (longer than every link time above).
inline constexpr uint64_t kPowerOnTrainedNs = 1'000'000'000;
inline constexpr uint64_t kSbRestartNs = 5'000'000;  // DovraF: 0x5054 bit 31 clears
// The Cortina PHY's MDIO address on the DovraF SFP board that has one.
inline constexpr uint8_t kCortinaMdioAddress = 5;
inline constexpr uint32_t kStatusOverheated = 1u << 20;

// The rings (dovra_dma.h): receive queues of a port, and the EICR causes
// the DMA raises.
inline constexpr uint32_t kDmaRxQueues = 128;
inline constexpr uint32_t kDmaCauseRx = 1u << 0;
inline constexpr uint32_t kDmaCauseTx = 1u << 1;

// ---- Windows, identification and interrupts (dovra_pci.cpp) ----
// The I/O BAR (BAR 4, 32 ports): the address dword at the base, the data
// dword at base + 4.
inline constexpr uint32_t kIoBar = 4;
inline constexpr uint32_t kIoBarSize = 32;
// DovraA's flash BAR (BAR 2; param flash_bar, default on): the flash
// window (dovra_flash.h).
inline constexpr uint32_t kFlashBar = 2;
// The register window of configuration space (DovraC and later): dwords
// 38 and 39.
inline constexpr uint32_t kCsrWindowAddress = 0x98;
inline constexpr uint32_t kCsrWindowData = 0x9C;
inline constexpr uint32_t kCsrWindowEnable = 0x80000000;
// Interrupt cause set, auto-clear, mask set and clear, the extended mask
// clear and the throttling registers (0x820 + 4v below 24, 0x12300 +
// 4(v - 24) above), the general-purpose interrupt enable, DovraA's vector
// allocation (0x900 + 4i: byte k for cause 4i + k, bit 7 valid, bits 5:0
// the vector) and the MSI-X pending bits the extended mask clear reads
// (DovraB and later). See dovra_intr.cpp for their behaviour.
inline constexpr uint32_t kEics = 0x00808;
inline constexpr uint32_t kEiac = 0x00810;
inline constexpr uint32_t kEitr = 0x00820;
inline constexpr uint32_t kEims = 0x00880;
inline constexpr uint32_t kEimc = 0x00888;
inline constexpr uint32_t kGpie = 0x00898;
inline constexpr uint32_t kIvar = 0x00900;
inline constexpr uint32_t kIvarCount = 24;
inline constexpr uint32_t kEimcEx = 0x11068;
inline constexpr uint32_t kPbacl = kEimcEx;
inline constexpr uint32_t kGpieMultipleMsix = 0x10;
inline constexpr uint32_t kMsiCapability = 0x48;
inline constexpr uint32_t kEitrHigh = 0x12300;
inline constexpr uint32_t kEicrLinkChange = 1u << 20;
// The semaphore probe register, the flash-presence registers and bits, the
// silicon identification pair.
inline constexpr uint32_t kSemaphoreProbe = 0x05010;
// The flash-presence registers are the NVM size registers of dovra_flash.h
// (0 with param flash_present false).
inline constexpr uint32_t kFlashPresenceBC = 0x110F4;
inline constexpr uint32_t kFlashPresenceD = 0x11048;
inline constexpr uint32_t kSiliconA = 0x16004;
inline constexpr uint32_t kSiliconLater = 0x1603C;

// The I/O BAR's ports over a port's register space.
struct IoWindow : MmioTarget {
  RegisterFile* regs = nullptr;
  std::atomic<uint32_t> address{0};
  std::atomic<uint32_t> accesses{0};
  uint64_t Read(uint64_t offset, unsigned size) override;
  void Write(uint64_t offset, unsigned size, uint64_t value) override;
};

// Values of the named faults that take several fields (dovra_parts.cpp).
// dma.periodic_loss: every period-th frame sent is lost, `losses` times (0:
// without end).
constexpr uint64_t FrameLoss(uint32_t period, uint32_t losses = 0) {
  return uint64_t{losses} << 32 | period;
}
// stats.fifo_dword_stuck: packet-buffer dword `index` (the receive
// region's dwords first, then the transmit region's) always reads `value`.
constexpr uint64_t StuckDword(uint32_t index, uint32_t value) {
  return uint64_t{1} << 63 | uint64_t{index & 0x7FFFFFFF} << 32 | value;
}
// nvm.eec_size_field: EEC's size field reads `field` instead of the part's.
constexpr uint64_t EecSizeField(uint32_t field) { return 0x100 | (field & 0xFF); }
// dma.queue_steering_shift: every frame goes `shift` queues from its own
// (-1: the queue below), kept within the receive queues.
constexpr uint64_t QueueShift(int shift) { return static_cast<uint64_t>(static_cast<int64_t>(shift)); }

class Port;
class NvmPart;
class PhyPart;
class Statistics;
class Timesync;
class ReceiveCoalescing;
class Security;
class Sriov;
class RingDma;
struct CoalescedFrame;
// A port as the OS's network connection (dovra_pci.cpp).
inline constexpr uint32_t kRal0 = 0x05400;
inline constexpr uint32_t kRahValid = 0x80000000;
inline constexpr uint32_t kLinksUpBit = 1u << 30;
inline constexpr uint32_t kLinksA10GBit = 1u << 29;
struct ConnectionPort : NetworkPort {
  explicit ConnectionPort(Port& p) : port(p) {}
  MacAddress PermanentMacAddress() override;
  MacAddress CurrentMacAddress() override;
  LinkStatus Link() override;
  Port& port;
};

// The device's window and identification settings (params).
struct Windows {
  bool io_bar = true;
  bool flash_bar = true;
  bool flash_present = true;
  bool probe_fixed = false;
  uint32_t silicon_id[2] = {};
  bool msi_silenced = false;  // interrupt faults (Port::interrupts.silenced, interrupts.lost_causes)
  uint32_t lost_causes = 0;
};

// The register-offset row of a MAC type (the hardware code's table).
struct Row {
  uint32_t eec, fla, grc, phy_ctrl, factps, swsm, sw_fw_sync, fwsm, ciaa, ciad;
  uint32_t i2c_clk_in, i2c_clk_out, i2c_data_in, i2c_data_out, i2c_data_oe_n, i2c_bb_en,
      i2c_clk_oe_n, i2cctl;
};
const Row& RowOf(uint32_t mac_type);

enum class Medium { kNone, kCopper, kBackplane, kFiber };

// The far end of a port.
struct Partner {
  Medium medium = Medium::kNone;
  // Copper: speeds (kAbility100Full ... kAbility10GFull) and pause;
  // backplane: kAbilityKx, kAbilityKx4, kAbilityKr and pause.
  LinkPartner link;
  uint32_t fiber_mbps = 10000;  // a fiber partner's speed
  // DovraB backplane: KR training fails (autonegotiation resolves KR, the
  // link stays down), so only a link without KR comes up.
  bool kr_fails = false;
};

// The IPsec tables of a port (dovra_security.h): the transmit SAs and
// the receive address, SPI and key tables, as the index registers' write
// commands left them.
struct IpsecTables {
  static constexpr uint32_t kSas = 1024;
  static constexpr uint32_t kAddresses = 128;
  struct TxSa {
    uint32_t salt = 0;
    std::array<uint32_t, 4> key{};
  };
  struct Spi {
    uint32_t spi = 0;  // as written (byte-swapped)
    uint32_t address_index = 0;
  };
  struct RxKey {
    std::array<uint32_t, 4> key{};
    uint32_t salt = 0;
    uint32_t mode = 0;  // bit 0 valid, 2 ESP, 3 encrypted, 4 IPv6
  };
  std::array<TxSa, kSas> tx{};
  // As written (byte-swapped); an IPv4 address in word 3.
  std::array<std::array<uint32_t, 4>, kAddresses> address{};
  std::array<Spi, kSas> spi{};
  std::array<RxKey, kSas> key{};
};

// One port: its PCI function's registers, PHY, cage, partner and link.
class Port {
 public:
  Port(DovraDevice& device, uint32_t index);
  ~Port();

  RegisterFile& registers() { return *regs_; }
  uint32_t index() const { return index_; }
  // The parts of the port's register map (dovra_parts.cpp), in the order
  // their rows are declared; every offset belongs to one part.
  std::vector<ModelPart*> parts() const;
  // The port's named faults, "<part>.<fault>" of its parts (the list is in
  // dovra_parts.cpp and docs/machine.md). The device's registry holds them
  // too, the second port's as "port1.<part>.<fault>". Faults of several
  // fields take their value from the helpers below (FrameLoss, ...).
  const FaultRegistry& faults() const { return faults_; }
  // The PHY at an address (null: none).
  Phy* phy(uint8_t address);
  Phy* phy() { return phys_.empty() ? nullptr : phys_.front().get(); }
  Phy& AddPhy(const PhyConfig& config);
  // The cable of the copper PHYs; the connection reports it once a copper
  // PHY is added.
  Cable& cable() { return cable_; }
  I2cBus& i2c() { return i2c_; }

  // The cage.
  void SeatModule(const ModuleImage& image);
  void RemoveModule();
  bool module_seated() const { return seated_; }
  I2cBus::Device& module_page(uint8_t address);  // 0xA0 or 0xA2

  // Connects the partner now: the link trains from this moment.
  void SetPartner(const Partner& partner);
  // The description's partner, connected before the machine started: the
  // link the power-on settings train with it is up when the machine starts
  // (a first command meets the link a later one does).
  void SetPowerOnPartner(const Partner& partner);
  const Partner& partner() const { return partner_; }
  // LINKS reads this value instead of the computed one (nullopt: computed).
  void ForceLinks(std::optional<uint32_t> value) { forced_links_ = value; }

  // Faults.
  // Fault "mac.reset_stuck".
  // Fault "mac.security_never_ready".
  // Every word written to DovraB's core analog window 0x14F00, in order.
  const std::vector<uint32_t>& core_analog_writes() const { return core_analog_writes_; }
  // Times the laser came on again after being disabled.
  uint32_t laser_flaps() const { return laser_flaps_; }
  // The rate limiter 0x4984 of transmit queue q.
  uint32_t rate_limit(uint32_t q) const { return rate_limits_.at(q); }

  // ---- Statistics, packet buffer, descriptor caches (dovra_stats.h),
  // time sync (dovra_timesync.h) ----
  // The ring DMA reports each frame it sends or receives on a queue (bytes
  // without the CRC), safe from any thread and under the DMA's locks. The
  // port reports the DMA's frames itself (its frame counter), each on the
  // queue it was sent from or stored on.
  static constexpr uint32_t kNoQueue = 0xFFFFFFFF;
  void CountTx(uint32_t queue, uint32_t bytes);
  void CountRx(uint32_t queue, uint32_t bytes);
  // The CRC-error counter 0x4000 gains `frames` (taken in likewise).
  void InjectCrcErrors(uint32_t frames);
  // The ring DMA shows each frame sent or received to the time-sync unit
  // (dovra_timesync.h), likewise safe anywhere.
  void StampTx(std::span<const uint8_t> frame);
  void StampRx(std::span<const uint8_t> frame);
  // The packet-buffer RAM and descriptor caches in dwords (device side;
  // between accesses only).
  std::vector<uint32_t>& packet_buffer(bool transmit);
  std::vector<uint32_t>& descriptor_cache(bool transmit);
  // The time-sync clock now (device side).
  uint64_t timesync_clock();

  // The bypass controller of the DovraB and DovraC bypass boards (param
  // "bypass"): pages 0 and 1 hold its settings (page 0 status bits 3:2,
  // never 0 while healthy), page 2 its EEPROM byte (the log), answered
  // eeprom_ns after the address was written.
  struct Bypass {
    bool present = false;
    bool write_fails = false;  // a write that does not take
    uint32_t page0 = 0x00000004;
    uint32_t page1 = 0;
    std::array<uint8_t, 256> eeprom{};
    uint64_t eeprom_ns = 50'000'000;
    // The event log's EEPROM address and newest slot, answered to the
    // EEPROM-address query (page 2, address 1: base in bits 7:0, newest
    // slot in 27:20). A page-2 write with bit 16 stores byte 7:0 at the
    // address of bits 15:8.
    uint8_t log_base = 0x20;
    uint8_t log_newest = 0;
    // The exchange in progress.
    bool framed = false;
    uint32_t bits = 0;
    uint32_t command = 0;
    uint32_t answer = 0;
    bool data_in = false;
    uint32_t address = 0;
    uint64_t ready_ns = 0;
    uint32_t exchanges = 0;
  };
  Bypass& bypass() { return bypass_; }

  // The management firmware behind the host interface (DovraB onwards).
  // Fault "hostif.disabled".
  void SetHostDelayNs(uint64_t ns) { hic_.delay_ns = ns; }
  // Fault "hostif.never_completes".
  // Fault "hostif.status_invalid".
  void SetHostReplyStatus(uint8_t status) { hic_.status = status; }
  // Words the firmware writes as its reply instead of the echoed header
  // (nullopt: the echo).
  void SetHostReply(std::optional<std::vector<uint32_t>> words) { hic_.reply = std::move(words); }
  // Every command the firmware took: header and data bytes.
  const std::vector<std::vector<uint8_t>>& host_commands() const { return hic_.commands; }

  // The firmware-run PHY (present by default on the DovraF 1GBASE-T
  // boards).
  struct FwPhy {
    bool present = false;
    uint32_t id = kFwPhyId | kFwPhyRevision;  // word 1's identifier and revision
    uint32_t speeds = kFwPhySpeeds;
    bool overtemp = false;
    // Requests answered "not done" before the next is done
    // (UINT32_MAX: every one).
    uint32_t not_done = 0;
    // State the host's requests leave.
    uint32_t setup = 0;  // the last link set-up word
    bool set_up = false;
    uint64_t setup_ns = 0;
    bool powered_down = false;
    uint32_t resets = 0;
    uint32_t inits = 0;
    std::vector<uint16_t> activities;  // every activity asked for, done or not
  };
  FwPhy& fw_phy() { return fw_phy_; }
  // The firmware PHY's answer to a PHY activity request (nullopt: no
  // firmware PHY on this board).
  std::optional<std::vector<uint8_t>> FwPhyRequest(HookContext& ctx,
                                                   const std::vector<uint8_t>& command);

  // DovraE and DovraF: the side-band pair (dovra_sideband.h).
  void SetSidebandBusyNs(uint64_t ns);
  uint32_t sideband_accesses() const;
  // The PF/VF mailbox (dovra_mailbox.h): function-level resets of VF v.
  uint32_t vf_resets(uint32_t vf) const;
  using MailboxFault = dovra::MailboxFault;

  // ---- SR-IOV (dovra_sriov.h), DovraB onwards ----
  // Pools, the internal switch, the per-pool counters and the PF-driver
  // stand-in that answers a VF's reset request (param "pf_driver", default
  // off), and the answers it gave.
  void SetPfDriver(bool on);
  uint32_t pf_driver_answers() const;

  // Streamsort (dovra_streamsort.h): the filter table, and its init time.
  using StreamsortFilter = dovra::StreamsortFilter;
  std::vector<StreamsortFilter> streamsort_filters() const;
  void SetStreamsortInitNs(uint64_t ns);

  // The IPsec tables (DovraB onwards; empty elsewhere). A test may load
  // them whole, e.g. to start from full tables.
  IpsecTables ipsec_tables() const;
  void SetIpsecTables(const IpsecTables& tables);
  // ---- Loopback routing (dovra_loopback.cpp) ----
  // The loopback that turns this port's transmitted frames around, looked
  // up in this order: MAC (0x4240 bit 15); PHY (PHY 3:0 bit 14 on the
  // clause-45 copper PHYs, PHY 30:0xC47A bits 11 and 1:0 on DovraD, clause-22
  // register 0 bit 14); transceiver (DovraA analog 0x24 bit 0, DovraB analog
  // bank 4 register 0x86 bit 1, DovraF side-band 0x4010 bit 10 or 11 of the
  // port's block, DovraE side-band 0x4E08 bit 17, side-band 0x4000 target 1
  // bit 5 of the port's block); external (a plug is fitted, and the port is
  // set up for it where it has to be: PHY 1:0xE400 bit 15 on a clause-45
  // copper PHY, clause-22 page 6 register 18 bit 3, the DovraB SFP+ board's
  // analog bank 7 register 3 = 0x40).
  enum class Loopback { kNone, kMac, kPhy, kTransceiver, kExternal };
  Loopback ActiveLoopback(HookContext& ctx);
  // The same between accesses (tests).
  Loopback ActiveLoopback() {
    HookContext ctx(*regs_);
    return ActiveLoopback(ctx);
  }
  // Where a frame this port transmitted goes: the port whose receive takes
  // it (this port in a loopback mode, the port at the wire's far end), or
  // null (a plug the port is not set up for, or nothing connected). It is
  // the DMA's transmit route (the named port's ReceiveFrame takes the
  // frame), called under this port's register lock, ctx being its file's.
  Port* RouteTransmittedFrame(HookContext& ctx, std::span<const uint8_t> frame);
  Port* RouteTransmittedFrame(std::span<const uint8_t> frame) {
    HookContext ctx(*regs_);
    return RouteTransmittedFrame(ctx, frame);
  }
  // An external loopback plug in the port (thread-safe).
  void SetLoopbackPlug(bool fitted) { plug_.store(fitted); }
  bool loopback_plug() const { return plug_.load(); }
  // The simulated wire between two ports (null disconnects a's far end).
  static void ConnectWire(Port* a, Port* b);
  Port* wire_peer() const { return wire_peer_.load(); }
  // Frames sent out on the wire (to the peer or to nothing).
  uint64_t wire_frames() const { return wire_frames_.load(); }
  // DovraB's analog registers by bank (register 1 selects the bank).
  uint8_t analog(uint8_t bank, uint8_t reg) const;
  // The serial link's signal device on those banks (dovra_signal.cpp): the
  // level in decibels its measurement reads (none: it reads 0).
  void SetSerialSignalDb(std::optional<double> db) {
    signal_db_ = db;
    signal_bytes_.reset();
  }
  // Or the raw bytes it presents (sample low, high, level), as written.
  void SetSerialSignalBytes(uint8_t low, uint8_t high, uint8_t level) {
    signal_bytes_ = {low, high, level};
  }

  // ---- Rings and DMA (dovra_dma.h) ----
  // The ring DMA engine is a part of its own (dovra::RingDma in
  // src/dovra_dma.h, which describes its registers, transmit, routing,
  // receive and locking); the port forwards the hooks and calls below to
  // it. Each frame sent or received raises a cause in EICR 0x800
  // (kDmaCauseTx, kDmaCauseRx).
  struct TransmitFrame {
    uint32_t queue = 0;
    std::vector<std::array<uint8_t, 16>> descriptors;  // the data descriptors, in order
    std::array<uint8_t, 16> context{};                 // the queue's last context descriptor
    bool has_context = false;
    std::vector<uint8_t> data;  // gathered, with a legacy tag inserted
  };
  // Where a frame goes that MAC loopback does not take (the loopback part's).
  using TransmitRoute = std::function<void(HookContext&, std::span<const uint8_t>)>;
  // Turns a finished descriptor chain into the frames sent (the offload
  // part's); true when the gathered frame goes out as it is (frames left
  // as they were, so the frame is not copied). Without one the gathered
  // frame is sent as it is.
  using TransmitOffload = std::function<bool(HookContext&, const TransmitFrame&,
                                             std::vector<std::vector<uint8_t>>& frames)>;
  // Told of every frame sent (transmit true, before it is routed) and every
  // frame received (once stored), with the queue it was sent from or stored
  // on. Called under the engine's locks: leaf locks only.
  using FrameCounter =
      std::function<void(bool transmit, uint32_t queue, std::span<const uint8_t> frame)>;
  // What the receive side makes of a frame: its queue and the bits its
  // completed descriptor carries besides length, done, end of packet and
  // VLAN (advanced words 0-2; the legacy status and errors bytes). The DMA
  // fills the EtherType-filter match (ETQF 0x5128 + 4 f: word 0 bit 15,
  // the filter in bits 6:4), the packet type (word 0 bits 4 IPv4, 6 IPv6,
  // 8 TCP, 9 UDP, 10 SCTP) and, while MRQC 0x5818's mode (bits 3:0) is 1,
  // 0xA or 0xB, the RSS type (word 0 bits 3:0: 1 TCP/IPv4, 2 IPv4, 3
  // TCP/IPv6, 5 IPv6, 7 UDP/IPv4, 8 UDP/IPv6, as MRQC bits 16, 17, 21, 20,
  // 22, 23 enable them), the Toeplitz hash under the key RSSRK 0x5C80 (word
  // 1) and the queue of redirection-table (RETA 0x5C00) entry hash & 0x7F;
  // the marker, when set, then edits them (security bits, steering).
  // Receive steering (dovra_steer.cpp, after the marker): the queue above
  // is replaced by
  //   - the queue of the Streamsort cloud filter a tunnelled frame matches
  //     (dovra_streamsort.h), else
  //   - DovraB on, the queue of the EtherType filter the frame matched
  //     (above) while its ETQS 0xEC00 + 4 f has bit 31 (queue enable) set:
  //     bits 22:16, else
  //   - DovraB on, the highest-priority enabled five-tuple filter the IPv4
  //     frame matches (lowest index among equals): FTQF 0xE600 + 4i bit 31
  //     enable, bits 1:0 protocol (0 TCP, 1 UDP, 2 SCTP, 3 other), 4:2
  //     priority, 29:25 fields not compared (bit 25 source address, 26
  //     destination address, 27 source port, 28 destination port, 29
  //     protocol); SAQF 0xE000 / DAQF 0xE200 the addresses and SDPQF
  //     0xE400 the source (bits 15:0) and destination port, each with the
  //     frame's first byte lowest; the queue in L34TIMIR 0xE800 bits 27:21;
  //   - else, from DovraB on with MRQC mode 2 or 3 (multiple packet
  //     buffers without pools), queue 16 t for the traffic class t that
  //     UP2TC 0x3020 (3 bits per user priority) gives the tag's priority;
  //   - DovraA: with the pools on (0x581C bit 0) the pool p in bits 21:18
  //     of the matched receive address's high word, and with the packet
  //     buffers split (0x50A0 bit 31) queue p + 8 t for tag priority t,
  //     else queue p;
  //   - DovraB on, MRQC modes 8 and 0xA: 4 p plus (0xA) the RSS queue's
  //     low two bits, mode 0xB: 2 p plus its low bit, p being the lowest
  //     pool of the matched address's pool bits (MPSAR 0xA600), dropped
  //     when that pool's VFRE bit is clear.
  struct ReceiveMarks {
    uint32_t queue = 0;
    uint32_t status = 0, errors = 0;
    uint32_t word0 = 0, word1 = 0, word2 = 0;
  };
  using ReceiveMarker = std::function<void(std::span<const uint8_t> frame, ReceiveMarks& marks)>;
  // The receive side of the security engines, before the frame is
  // classified: true when `out` holds the frame to store instead (checked,
  // unwrapped, decrypted), with the write-back bits it earned in word 0 and
  // word 2 of `marks`. Called under the engine's lock: leaf locks only.
  using ReceiveSecurity = std::function<bool(std::span<const uint8_t> frame,
                                             std::vector<uint8_t>& out, ReceiveMarks& marks)>;
  // Set while the machine is built.
  void SetTransmitRoute(TransmitRoute route);
  void SetTransmitOffload(TransmitOffload offload);
  void SetFrameCounter(FrameCounter counter);
  void SetReceiveMarker(ReceiveMarker marker);
  void SetReceiveSecurity(ReceiveSecurity security);
  // A frame arriving at this port (from the wire, another port or a
  // loopback): filtered and stored. False when it was not taken. Safe from
  // any thread and from another port's hooks.
  bool ReceiveFrame(std::span<const uint8_t> frame);
  // Faults: the next n frames sent are lost; every frame received has its
  // last byte inverted; a removed tag is reported one more; every frame
  // goes to the queue after its own (dma.queue_steering_shift: `shift` queues
  // from its own, -1 the queue below, kept within queues 0 to
  // kDmaRxQueues - 1, so queue 0's frames stay there with -1).
  // Fault "dma.drop_sent".
  // Every period-th frame sent from now on is lost, on the wire and in
  // every loopback, `losses` times (0: without end); period 0: none.
  // Fault "dma.periodic_loss".
  // The periodically lost frames arrive with a bad CRC: the receive side
  // drops them and counts them in the CRC-error counter 0x4000.
  // Fault "dma.lost_frames_damaged".
  // Fault "dma.receive_corruption".
  // Fault "dma.stripped_tag".
  // Fault "dma.queue_steering_shift".
  struct DmaCounters {
    uint64_t tx_frames = 0, rx_frames = 0, rx_missed = 0, rx_filtered = 0;
  };
  DmaCounters dma_counters() const;
  // DMA coalescing (dovra_dmac.cpp): frames whose receive write-back was
  // held, and the coalescing windows that released them.
  struct CoalescingCounters {
    uint64_t held_frames = 0, windows = 0;
    // The shortest time a held frame waited for its write-back (a frame
    // that joined a window late waits less than the timer).
    uint64_t shortest_hold_ns = UINT64_MAX;
  };
  CoalescingCounters coalescing_counters();
  // ---- end of rings and DMA ----

  // ---- Interrupts (dovra_intr.cpp) ----
  // Faults: no MSI or MSI-X message is ever written; the cause bits of
  // `lost` never latch in EICR (nor raise a message).
  // Fault "interrupts.silenced".
  // Fault "interrupts.lost_causes".
  // The auto-clear misbehaving: kNever, a sent message clears no cause;
  // kAlways, it clears its causes whatever 0x810 holds.
  enum class AutoClearFault { kNone, kNever, kAlways };
  // Fault "interrupts.auto_clear".
  MessageInterrupts& messages() { return *messages_; }

  // ---- Transmit offloads (dovra_offload.cpp) ----
  // Every port's ring engine applies the offloads of EmitTxFrames to the
  // frames of advanced descriptors. The security transform is told of each
  // frame that carries a Macshield, IPsec or time-stamp mark (set while the
  // machine is built; without it such frames go out as they are).
  using TransmitSecurity =
      std::function<void(HookContext&, std::vector<uint8_t>& frame, const struct TxMarks& marks)>;
  void SetTransmitSecurity(TransmitSecurity security);
  // FCoE CRC insertion (PrepareTxFrame below). Fault: the CRC stored most
  // significant byte first.
  // Fault "offload.fcoe_crc_reversed".
  // Receive write-back bits of the offloads, in both descriptor layouts:
  // an IPv4 header reports status bit 6 (checksum evaluated) and error bit
  // 7 when its checksum does not hold; an SCTP packet (IPv4 or IPv6,
  // protocol 132) status bit 5 and error bit 6 (advanced word 2 bit 30)
  // when its CRC-32c, over the packet to the IP payload's end with the
  // field zeroed, is not the little-endian word in the field. While bits
  // 9:8 of the receive filter control 0x5008 are not 0, an NFS frame (UDP
  // or TCP to or from port 2049 carrying an RPC call or reply) has
  // advanced word 0 bit 11.
  // Faults: the NFS bit never set or set on every frame; IPCS never set;
  // the SCTP CRC error bit inverted.
  enum class NfsTypeFault { kNone, kNever, kEveryFrame };
  // Fault "offload.nfs_type".
  // Fault "offload.ipcs_missing".
  // Fault "offload.sctp_error_inverted".
  // ---- end of transmit offloads ----

  uint8_t analog(uint8_t reg) const { return analog_[reg]; }

  // ---- Link registers and outside PHYs (dovra_linkregs.cpp) ----
  // Every write of the LED control register 0x200, at its virtual time.
  struct LedWrite {
    uint64_t ns;
    uint32_t value;
  };
  const std::vector<LedWrite>& led_writes() const { return led_writes_; }
  // The outside 10GBASE-T PHY's NVR interface (the shared NvrPhy part) and
  // the SPI flash behind it, at the port's PHY address, MDIO device 0x1E
  // (param "nvr_phy", by default on the DovraE and DovraF 10GBASE-T
  // boards); null without.
  NvrPhy* nvr_phy() { return nvr_.get(); }
  SpiFlash* phy_flash() { return phy_flash_.get(); }
  // An NVR read of the flash array (a command with an address phase) lets
  // go of the command bit (15) at once but keeps the read-busy bit (8) set
  // for this long, and the data registers hold their old words until then
  // (default 50 us).
  void SetNvrReadNs(uint64_t ns) { nvr_read_ns_ = ns; }
  // The Cortina PHY with its EEPROM (the shared CortinaPhy part), on MDIO
  // device 0 at address kCortinaMdioAddress (param "cortina", by default on
  // the DovraF SFP board with the outside PHY); null without.
  CortinaPhy* cortina() { return cortina_.get(); }
  // The thermal sensor's over-temperature bit (STATUS bit 20), which the
  // firmware reports while FWSM bit 0 is set.
  void SetOverheated(bool on) { overheated_ = on; }
  // ---- Register, NVM and FIFO test items (dovra_regtest.cpp, dovra_fifo.cpp) ----
  // The fan board (nalids::dovra::kDeviceAFan): pin 1 of ESDP 0x20 reports
  // the fan failure.
  // Fault "mac.fan_failed".
  // ---- end of register, NVM and FIFO test items ----
  // The I/O BAR's ports (null without the BAR).
  IoWindow* io_window() { return io_window_.get(); }
  uint32_t device_resets() const { return device_resets_; }
  uint32_t link_resets() const { return link_resets_; }
  uint64_t Peek(uint32_t offset) { return regs_->Peek(offset); }
  void Poke(uint32_t offset, uint64_t value) { regs_->Poke(offset, value); }

 private:
  friend class sim::DovraDevice;
  friend class PhyPart;
  friend class RingDma;
  Statistics* stats_ = nullptr;  // parts on the physical functions
  Timesync* timesync_ = nullptr;
  RingDma* dma_ = nullptr;
  PhyPart* phy_part_ = nullptr;  // the PHY bus, link registers and cage bus
  struct LinkState {
    bool up = false;
    uint32_t mbps = 0;
    bool kx_an_complete = false;
  };
  // ---- Rings and DMA (dovra_dma.h) ----
  // The causes the DMA raised since the last call (EICR reads take them).
  uint32_t TakeDmaCauses();
  // The queue of the Streamsort filter a frame matches (the engine's
  // receive steering).
  bool StreamsortQueue(std::span<const uint8_t> frame, uint32_t vxlan_port, uint32_t& queue) const;
  // ---- end of rings and DMA ----
  // ---- Transmit offloads (dovra_offload.cpp) ----
  void HookOffload();
  // True when the frame goes out as gathered (nothing added to frames).
  bool OffloadFrame(HookContext& ctx, const TransmitFrame& frame,
                    std::vector<std::vector<uint8_t>>& frames);
  TransmitSecurity tx_security_;
  // The receive offloads' marks of a frame (dovra_offload.cpp); the NFS
  // enable mirrored from 0x5008 (its hook, and again after a reset).
  void MarkReceiveOffloads(std::span<const uint8_t> frame, ReceiveMarks& marks,
                           uint32_t vxlan_port) const;
  // Where the IP header behind an enabled custom tag starts (0: none).
  size_t CustomTagL3(std::span<const uint8_t> frame) const;
  void HookReceiveOffloads(RegisterFile& f);
  void SyncReceiveOffloads(HookContext& ctx);
  std::atomic<uint32_t> rx_filter_control_{0};
  std::atomic<uint32_t> custom_tags_[4] = {};  // 0x5B80, 0x5B84, 0x5B00, 0x5B04 (DovraD on)
  std::atomic<bool> fcoe_crc_reversed_{false}, ipcs_missing_{false}, sctp_error_inverted_{false};
  std::atomic<bool> cm_tag_missing_{false}, tunnel_checksum_unfilled_{false};
  std::atomic<NfsTypeFault> nfs_fault_{NfsTypeFault::kNone};
  // ---- end of transmit offloads ----
  Mailbox* mbx_ = nullptr;  // a part, where the MAC type has it
  Streamsort* ssort_ = nullptr;  // a part, where the MAC type has it
  // Receive-side coalescing (dovra_rsc.h), a part where the MAC type has
  // it; the DMA offers it the frames it receives and stores what it merges.
  ReceiveCoalescing* rsc_ = nullptr;
  // SR-IOV (dovra_sriov.h), a part where the MAC type has it; the DMA
  // consults it on the frame path.
  Sriov* sriov_ = nullptr;
  // The security engines (dovra_security.h), a part where the MAC type
  // has them.
  Security* sec_ = nullptr;
  // The receive classifiers' and pools' registers (dovra_filters.cpp).
  void AddFilterRows(std::vector<RegisterSpec>& rows);
  void BuildRegisters();
  void DeviceReset(HookContext& ctx);
  // The setters behind the named faults (dovra_parts.cpp).
  void SetResetStuck(bool on);
  void SetInterruptDeliverySilenced(bool on);
  void SetLostCauses(uint32_t lost);
  void SetAutoClearFault(AutoClearFault fault);
  // The parts (dovra_parts.cpp) and the MAC, NVM, PHY and host-interface
  // blocks of dovra.cpp.
  class Part;
  std::vector<std::unique_ptr<ModelPart>> parts_;
  FaultRegistry faults_;
  void BuildParts();
  void AddMacRows(std::vector<RegisterSpec>& rows) const;
  void HookMac(RegisterFile& f);
  void ResetMac(HookContext& ctx);
  static void AddHostRows(std::vector<RegisterSpec>& rows);
  void HookHost(RegisterFile& f);
  void LoadReceiveAddress(HookContext& ctx);
  LinkState Link(HookContext& ctx);
  uint32_t LinksValue(HookContext& ctx);
  bool FiberUp() const;
  // The internal link of DovraE and DovraF once its block was restarted
  // (nullopt: never restarted).
  std::optional<LinkState> InternalLink(uint64_t now_ns);
  bool LaserOn() const;
  LinkState LinkDovraB(HookContext& ctx);
  void AnalogWritten(Register& reg, uint32_t value);
  // A clause-22 frame (start code bit 28; dovra_extphy.cpp's PHY).
  void MdiClause22Cycle(HookContext& ctx, uint32_t command);
  // The CS4227 retimer and port expander both ports share (dovra_cs4227.cpp).
  void AttachRetimer();

  DovraDevice& device_;
  const uint32_t index_;
  std::unique_ptr<RegisterFile> regs_;
  std::vector<std::unique_ptr<Phy>> phys_;
  Cable cable_;  // the copper PHYs' cable (faults "cable.*")
  I2cBus i2c_;
  ModuleImage module_;
  bool seated_ = false;
  Partner partner_;
  std::optional<uint32_t> forced_links_;
  // When the link last (re)started training (a power-on partner's began
  // before the clock's start: the value is then below 0, modulo 2^64).
  uint64_t autoc_restart_ns_ = 0;
  // Whether delay_ns has passed since then.
  bool TrainedFor(uint64_t now, uint64_t delay_ns) const {
    return static_cast<int64_t>(now - autoc_restart_ns_) >= static_cast<int64_t>(delay_ns);
  }
  std::array<uint8_t, 256> analog_{};
  uint32_t esdp_ = 0;  // the pins as last written (for the laser)
  bool sec_never_ready_ = false;
  std::array<uint32_t, 128> rate_limits_{};
  struct HostInterface {
    bool enabled = true;
    uint64_t delay_ns = 100'000;
    bool never = false;
    bool status_invalid = false;
    uint8_t status = 1;
    std::optional<std::vector<uint32_t>> reply;
    std::vector<std::vector<uint8_t>> commands;
  };
  HostInterface hic_;
  SidebandPair* sb_ = nullptr;  // a part on DovraE and DovraF
  Bypass bypass_;
  void BypassPins(uint64_t now, uint32_t old_pins, uint32_t pins);
  void HostCommand(HookContext& ctx);
  // The byte length of a shadow-RAM command of dovra_fwnvm.cpp, whose
  // parameter length is in byte 2 (0: another command).
  uint32_t FirmwareCommandLength(uint32_t first_word) const;
  LinkState FwPhyLink(uint64_t now) const;
  FwPhy fw_phy_;
  // The registers of dovra_dmac.cpp (DovraD onwards).
  void AddDmacRows(std::vector<RegisterSpec>& rows) const;
  void HookDmac(RegisterFile& f);
  // A looped-back frame whose receive write-back DMA coalescing holds
  // (taken: the window's end delivers it).
  bool HoldForCoalescing(HookContext& ctx, std::span<const uint8_t> frame);
  void ReleaseCoalesced();
  struct Coalescing {
    bool present = false;  // DovraD onwards
    std::mutex mu;
    std::vector<std::vector<uint8_t>> held;
    std::vector<uint64_t> arrived_ns;
    uint64_t window_end_ns = 0;
    CoalescingCounters counters;
  };
  Coalescing dmac_;
  // FWRESETCNT of the signed-module firmware (dovra_fwauth.cpp).
  static void AddFwAuthRows(std::vector<RegisterSpec>& rows);
  void HookFwAuth(RegisterFile& f);
  // The receive-coalescing registers of dovra_offload.cpp (DovraB onwards;
  // RDRXCTL too below DovraD, where the DMA coalescing rows do not hold it).
  static void AddOffloadRows(std::vector<RegisterSpec>& rows, bool rdrxctl);
  // DovraA's pool-mode registers the revision-0 Quepart mode writes.
  static void AddRev0QuepartRows(std::vector<RegisterSpec>& rows);
  // Windows, identification and interrupts (dovra_pci.cpp).
  void AddWindowRows(std::vector<RegisterSpec>& rows) const;
  // Interrupt causes, masks and messages (dovra_intr.cpp).
  void AddInterruptRows(std::vector<RegisterSpec>& rows) const;
  void HookInterrupts(RegisterFile& f);
  void AttachInterrupts(PciDevice& f, uint32_t msix_capability, uint32_t vectors);
  void ResetInterrupts();
  // Latches causes in EICR; sends MSI or the MSI-X vectors for the unmasked.
  void RaiseCausesLocked(uint32_t causes);
  // msi_pending: an unmasked cause was latched already (MSI sends once).
  void SendUnmaskedLocked(uint32_t causes, bool msi_pending);
  std::mutex intr_mu_;  // guards intr_ and messages_ (after any register file's lock)
  struct InterruptState {
    uint32_t eicr = 0, eims = 0, eiac = 0, gpie = 0;
    uint32_t ivar[kIvarCount] = {};
  } intr_;
  std::atomic<uint32_t> lost_causes_{0};
  std::atomic<AutoClearFault> auto_clear_fault_{AutoClearFault::kNone};
  std::unique_ptr<MessageInterrupts> messages_;
  std::unique_ptr<IoWindow> io_window_;
  std::unique_ptr<ConnectionPort> connection_;
  friend struct ConnectionPort;
  bool cause_link_up_ = false;  // LINKS' link bit as the cause register last reported it
  std::vector<uint32_t> core_analog_writes_;
  // Link registers and outside PHYs (dovra_linkregs.cpp).
  void AddLinkRegRows(std::vector<RegisterSpec>& rows) const;
  void HookLinkRegs(RegisterFile& f);
  void AttachOutsidePhys(bool nvr, bool cortina, uint8_t nvr_address);
  // An MDIO access the outside PHYs take (false: the port's PHYs' own).
  bool OutsidePhyAccess(uint8_t address, uint8_t device, uint16_t reg, bool write,
                        uint16_t* value);
  std::vector<LedWrite> led_writes_;
  std::unique_ptr<SpiFlash> phy_flash_;
  std::unique_ptr<NvrPhy> nvr_;
  std::unique_ptr<CortinaPhy> cortina_;
  uint8_t nvr_address_ = 0;
  // The data an NVR array read delivers into 0x0104/0x0105 at
  // nvr_read_ready_ns_ (dovra_linkregs.cpp).
  void SettleNvrRead();
  uint64_t nvr_read_ns_ = 50'000;
  uint64_t nvr_read_ready_ns_ = 0;
  bool nvr_read_pending_ = false;
  uint16_t nvr_read_low_ = 0, nvr_read_high_ = 0;
  bool overheated_ = false;
  uint32_t laser_flaps_ = 0;
  uint32_t device_resets_ = 0;
  uint32_t link_resets_ = 0;
  // ---- Register, NVM and FIFO test items (dovra_regtest.cpp, dovra_fifo.cpp) ----
  // The register test's writable bits, applied to the table just before the
  // register file is built.
  void ApplyRegisterTestMasks(std::vector<RegisterSpec>& rows) const;
  // ESDP as read on the fan board.
  uint32_t FanPins(uint32_t esdp) const;
  std::atomic<bool> fan_failed_{false};
  // ---- end of register, NVM and FIFO test items ----
  // Loopback routing (dovra_loopback.cpp).
  std::atomic<bool> plug_{false};
  std::atomic<Port*> wire_peer_{nullptr};
  std::atomic<uint64_t> wire_frames_{0};
  uint8_t analog_bank_ = 0;                   // DovraB: analog register 1
  std::map<uint16_t, uint8_t> banked_analog_;  // DovraB: bank << 8 | register
  void BankedAnalogWritten(Register& reg, uint32_t value);
  void SerialSignalWritten(uint8_t bank, uint8_t reg, uint8_t value);
  std::optional<double> signal_db_ = 20.0;
  std::optional<std::array<uint8_t, 3>> signal_bytes_;
  // The DMA's transmit route: a frame goes where RouteTransmittedFrame says.
  void InstallLoopbackRoute();
  // The PHY state field of PHY 7:51216 (bits 13:9) the external loopback
  // leaves: 4 established with a plug, 2 back in autonegotiation.
  uint16_t LoopbackPhyRead(uint8_t address, uint8_t device, uint16_t reg, uint16_t value);
};

// ---- Transmit offloads (dovra_offload.cpp) ----
// What the ring engine gathered for one frame: words 2 and 3 of the frame's
// first data descriptor and the queue's last context descriptor (advanced
// queues). The offloads act at the offsets of the frame as the software
// wrote it; an inserted VLAN tag comes after them.
struct TxRequest {
  uint32_t data_w2 = 0, data_w3 = 0;
  bool legacy = false;
  bool has_context = false;
  uint8_t context[16] = {};
  bool fcoe_crc_reversed = false;  // fault: the FC CRC stored most significant byte first
  bool tunnel = false;             // the data descriptor marks a tunnelled frame
  bool tunnel_unfilled = false;    // fault: a tunnelled frame's checksums are left as sent
};
// What the frame asks of the security transform and the time stamp: the
// ring engine hands these on with each frame (segment -1: a whole frame).
struct TxMarks {
  bool macshield = false;  // data word 2 bit 18
  bool ipsec = false;      // data word 3 bit 10, with a context
  uint16_t sa_index = 0;   // context word 1 bits 9:0
  uint32_t l3 = 0;         // the IP header: context word 0 bits 15:9, past an inserted tag
  bool esp = false;        // context word 2 bit 13
  bool encrypt = false;    // context word 2 bit 14
  bool timestamp = false;  // data word 2 bit 19
  int segment = -1;
};
// The frame's offloads short of segmentation, done in place: IP checksum
// (data word 3 bit 8, IPv4 contexts), TCP/UDP checksum or SCTP CRC-32c (bit
// 9), FCoE CRC (context word 2 bit 15 with use-context bit 7 of data word 3:
// the CRC-32 of the FC frame from the MAC header length, behind a VLAN tag
// the frame carries, stored little-endian behind it: into the last 8 bytes
// of a frame that holds the trailer's room, appended with the end-of-frame
// word to a frame shorter than the data descriptor's payload length, word
// 3 bits 31:14). Returns whether the frame is to be
// segmented (data word 2 bit 31 with a TCP context).
bool PrepareTxFrame(std::vector<uint8_t>& frame, const TxRequest& r, TxMarks& marks);
// Segment index of frame into segment (the MSS and header lengths of the
// context); false past the last segment.
bool TxSegment(const std::vector<uint8_t>& frame, const TxRequest& r, uint32_t index,
               std::vector<uint8_t>& segment);
// The VLAN tag to insert: legacy word 2 bit 30 with the tag of word 3
// bits 31:16; advanced word 2 bit 30 with the context's word 0 bits 31:16.
std::optional<uint16_t> TxVlanTag(const TxRequest& r);
void InsertVlanTag(std::vector<uint8_t>& frame, uint16_t tag);
// Every frame to send for one gathered frame, each through emit(frame,
// marks); scratch holds the segments.
template <typename Emit>
void EmitTxFrames(std::vector<uint8_t>& frame, const TxRequest& r, std::vector<uint8_t>& scratch,
                  Emit&& emit) {
  TxMarks marks;
  const std::optional<uint16_t> tag = TxVlanTag(r);
  const bool segmented = PrepareTxFrame(frame, r, marks);
  if (tag) marks.l3 += 4;
  if (!segmented) {
    if (tag) InsertVlanTag(frame, *tag);
    emit(std::span<const uint8_t>(frame), marks);
    return;
  }
  for (uint32_t i = 0; TxSegment(frame, r, i, scratch); i++) {
    if (tag) InsertVlanTag(scratch, *tag);
    marks.segment = static_cast<int>(i);
    emit(std::span<const uint8_t>(scratch), marks);
  }
}
// DovraA of PCI revision 0 keeps descriptors and write-backs with every
// bit complemented: the ring engine inverts a slot after reading it and
// before writing it back.
void InvertDescriptor(uint8_t* descriptor);

}  // namespace dovra

class DovraDevice : public DeviceModel {
 public:
  // Parameters: the identity ones (device_id selects the MAC type and the
  // board role), functions (1 or 2, default 2), nvm_words (256 to 32768,
  // default 512), nvm_page_words (8 to 128, default 32), nvm_image
  // ("configured", the default, or "blank": every word erased), nvm_present
  // (EEC bit 8, default true), mac_address (port 0's; port 1's is one
  // more), device_caps (NVM word 0x2C), phy ("default" for the board's,
  // "none", "tn", "nl", "copper", "unknown", "unknown-copper") with phy_id
  // and phy_address (default 0), module (a ModuleImage name, "none", or
  // "default" for the board's), partner ("default", "none", "copper",
  // "backplane", "fiber"), msix_vectors (the MSI-X table size the
  // capability announces), msi_silenced and lost_causes (the interrupt
  // faults of Port), pcie_link_width (default 8),
  // pcie_link_speed (default 2), lesm (the NVM's firmware block with the
  // link-management firmware active) and fw_version (the firmware block
  // with that firmware version; 0 with lesm false: no block), ets (an EMC
  // thermal sensor at I2C address 0xF8 on port 0, temperatures 40 to 43 in
  // its registers 0x00, 0x01, 0x23 and 0x2A; the ETS block behind NVM word
  // 0x26 is the test's).
  DovraDevice(const PciAddress& at, Params& params);
  ~DovraDevice() override;

  uint16_t device_id() const { return device_id_; }
  uint32_t mac_type() const { return mac_type_; }
  // The PCI revision (DovraA of revision 0 keeps its rings inverted).
  uint8_t revision() const { return revision_; }
  const dovra::Row& row() const { return *row_; }
  uint32_t ports() const { return static_cast<uint32_t>(ports_.size()); }
  dovra::Port& port(uint32_t index = 0) { return *ports_.at(index); }
  RegisterFile& registers(uint32_t index = 0) { return port(index).registers(); }
  uint32_t register_size() const { return register_size_; }

  // The NVM. Changes between accesses only.
  Eeprom& nvm() { return nvm_; }
  void LoadNvm(std::span<const uint16_t> words);
  // The configured image for this device (factory addresses, sections,
  // init sequences, checksum).
  std::vector<uint16_t> ConfiguredImage() const;
  // The factory MAC address of a port.
  std::array<uint8_t, 6> FactoryAddress(uint32_t port) const;
  std::array<uint8_t, 6> SanAddress(uint32_t port) const;

  // Shared state and the other agents (thread-safe; the registers and
  // faults are dovra_nvm_part.h's).
  void SetEerdDelayNs(uint64_t ns);
  void HoldSmbi(uint64_t for_ns);  // another driver holds SMBI
  void SetSmbiStale();             // SMBI left set by an owner that is gone
  // The firmware takes SW_FW_SYNC bits (9:5) for a time (UINT64_MAX: for
  // good).
  void HoldFirmwareSync(uint32_t firmware_bits, uint64_t for_ns);
  uint32_t sw_fw_sync();
  uint32_t swsm();
  void SetFwsm(uint32_t value);
  void SetFunctionActive(uint32_t value);
  // Fault "pci.master_requests_stuck".
  int nvm_grant_owner();
  // Write cycles the SPI part has run (one per page burst).
  uint32_t nvm_write_cycles();

  // DovraC and later: the shadow RAM's commit time (dovra_nvm_part.h);
  // StartForeignCommit starts one the driver did not (a commit already
  // running).
  void SetFlashCommitNs(uint64_t ns);
  void StartForeignCommit();
  // The firmware's side of the shadow RAM: f runs on the NVM under the
  // device's lock; a commit starts as EEC bit 23 starts one (false: one is
  // already running). The firmware's commit (DovraD onwards) is done when
  // the firmware answers (unless flash.commit_never_done).
  void WithNvm(const std::function<void(Eeprom&)>& f);
  bool StartFlashCommit(bool by_firmware = false);
  uint32_t flash_commits();
  std::vector<uint16_t> flash();

  // ---- Flash (dovra_flash.cpp, dovra_flash.h) ----
  // The SPI flash, its registers and window (params there).
  dovra::FlashPart& flash_part() { return *flash_part_; }
  // ---- end of flash ----

  // DovraE and DovraF: the internal register spaces behind the side-band
  // fabric (dovra_sideband.cpp), reached through each port's indirect pair
  // and, on DovraF, through the firmware's internal-PHY request 0x0B. By
  // target: 0 the link blocks (port 0's at 0x4000 + offset, port 1's at
  // 0x8000 + offset), 2 the KX4 block. A register reads what was last
  // written (0 at first) unless a read hook answers.
  uint32_t SidebandGet(uint32_t target, uint32_t address);
  void SidebandSet(uint32_t target, uint32_t address, uint32_t value);
  // Hooks of the link parts: a write hook runs after every write through
  // the fabric (after the store), a read hook's answer replaces the stored
  // value. Installed while the machine is built.
  using SidebandWriteHook = std::function<void(uint32_t target, uint32_t address, uint32_t value)>;
  using SidebandReadHook =
      std::function<std::optional<uint32_t>(uint32_t target, uint32_t address, uint32_t stored)>;
  void OnSidebandWrite(SidebandWriteHook hook);
  void OnSidebandRead(SidebandReadHook hook);

  // Firmware commands the device parts serve, by command byte: the handler
  // gets the port the command came on and its bytes (header and data) and
  // returns the reply bytes the firmware writes over the window, or nullopt
  // for the plain echo. A test's SetHostReply and a refusing reply status
  // come first. Installed while the machine is built.
  using HostHandler = std::function<std::optional<std::vector<uint8_t>>(
      dovra::Port& port, HookContext& ctx, const std::vector<uint8_t>& command)>;
  void SetHostHandler(uint8_t command, HostHandler handler);

  // DovraF: the PHY token (command 0x0A), granted to one port at a time.
  // SetPhyTokenAnswer makes the firmware answer `answer` (0x80: retry
  // later; anything else but 1: invalid) to the next `count` requests
  // (UINT32_MAX: for good) instead.
  // DovraE and DovraF: bit 31 of each port's side-band link mode 0x5054
  // (port 1: 0x9054) clears kSbRestartNs after a write sets it;
  // sideband.link_restart_never_clears keeps it set (dovra_loopback.cpp).
  // Fault "sideband.link_restart_never_clears".

  // ---- NVM test items (dovra_regtest.cpp) ----
  // EEC bit 8 (with nvm_present) reads set only `ns` after the first EEC
  // read from now on (param nvm_present_after_us, from power-on).
  void SetNvmPresentAfterNs(uint64_t ns);
  // ---- end of NVM test items ----
  // ---- Flash through the firmware (dovra_fwflash.cpp), DovraD onwards ----
  // Host-interface commands on the board's flash part (flash_part()): 0x30 read (u32
  // address, u16 count at bytes 4-9; the reply's 12-byte header echoes
  // them, data from byte 12), 0x32 write (the data from byte 12, the
  // header's length its count + 8; bits only clear, as on NOR flash), 0x35
  // erase of 1 or 3 4-KB sectors at a 4-KB boundary (count at byte 8), 0x37
  // identify (reply bytes 4-7 the size, byte 8 bit 7 set when bytes 9-10
  // hold the JEDEC id). A request outside the part, or malformed, is refused
  // with kFwStatusRefused.
  // fwflash.fault: from the `after`-th flash command on (0: the next),
  // kRefused answers kFwStatusRefused, kWrongCommand answers with another
  // command byte, kWriteNotTaken acknowledges writes and erases without
  // doing them. No answer at all is the port's hostif.never_completes.
  enum class FwFlashFault { kNone, kRefused, kWrongCommand, kWriteNotTaken };
  // The value of the fault "fwflash.fault".
  static constexpr uint64_t FwFlashFaultValue(FwFlashFault fault, uint32_t after = 0) {
    return uint64_t{after} << 8 | static_cast<uint8_t>(fault);
  }
  // Fault "fwflash.fault".
  void SetFwFlashNamesId(bool on);  // identify names the id (default off: 0xFAFA)
  uint32_t fw_flash_commands();     // flash commands the firmware took
  // ---- Signed modules and the firmware's update commands (DovraD onwards,
  // dovra_fwauth.cpp) ----
  // The running signed modules' security revisions (flash modules 7, 9 and
  // 20; param security_revision, default 1, for all three): command 0x3B
  // writes them as the minimal revisions into NVM words 70/71 (module 9),
  // 72/73 (7) and 74/75 (20), low word first. Command 0x3C answers byte 4
  // bit 0 with the opt-in (param opt_in, default false), 0x39 byte 4 with the
  // update behaviour (param update_behavior, default 0). Command 0x3A keeps
  // its first four bytes and the window's data after the 12-byte header
  // (config_writes). On DovraF word 73 is the feature configuration's
  // pointer, so 0x3B leaves module 7's words alone there. With param
  // feature_sections (default off) DovraF's configured image holds the feature configuration at kNvmFeatureConfig
  // (word 0x49 points to it: length 8, ids 1, 2, 3 with values 0x1111,
  // 0x2222, 0x3333, then an id of 0xFFFF) and the immediate fields at
  // kNvmImmediateFields (word 0x4E: length 4, id 0x10 value 0xAA, id 0x11
  // value 0xBB); words the image is too small for are left out.
  // With param signed_modules (default off) the running signed modules sit
  // in the flash (dovra_signed.h), with the pointer words and the
  // provisioning area (words 4, 5, 58, 64, 65) in the NVM where the image
  // leaves them unset. Command 0x34 takes the
  // module of the provisioning area (the host-interface id in byte 4: 1
  // firmware, 0xFE option ROM, 5 module 9) into the module's place when its
  // header's device id and key block are the running module's and its
  // security revision is not below the NVM's minimal revision (or the
  // update behaviour is 3); otherwise it answers kFwStatusRefused.
  void SetSecurityRevision(uint32_t module, uint32_t revision);
  uint32_t security_revision(uint32_t module);
  dovra::SignedHeader RunningHeader(uint32_t module);
  void SetRunningHeader(uint32_t module, const dovra::SignedHeader& header);
  std::vector<uint32_t> authenticated_modules();
  void SetOptIn(bool on);
  void SetUpdateBehavior(uint8_t behavior);
  std::vector<std::vector<uint8_t>> config_writes();
  // FWRESETCNT 0x15F40: the firmware modules the firmware has taken. An
  // activation (0x38) advances it by one kFwActivateNs later (it wraps);
  // fwauth.counter_stuck keeps it where it is.
  void SetFirmwareResetCount(uint32_t count);
  // Fault "fwauth.counter_stuck".
  uint32_t firmware_activations();

  void SetPhyTokenAnswer(uint8_t answer, uint32_t count);
  int phy_token_owner();  // -1: nobody
  uint32_t phy_token_requests();

  // DovraE and DovraF: NW_MNG_IF_SEL (param nw_mng_if_sel, by default the
  // board's) and fuse group 0 (param fuses0, default 0).
  uint32_t nw_mng_if_sel() const { return nw_mng_if_sel_; }
  uint32_t fuses0() const { return fuses0_; }

  // The DovraE SFP board's CS4227 retimer at I2C address 0xBE (param
  // "retimer", default on that board), shared by both ports' buses: the
  // shared CortinaPhy part (chip id in 0x0000, EEPROM command interface,
  // firmware version) over the combined access; 0x0002 a scratch word,
  // and every register it stores, cleared by a reset; 0x0181 reading 1
  // and 0x5001 bit 0 (EEPROM loaded) set SetRetimerReadyNs after its reset
  // line is released, both 0 while it is held. Its reset line is bit 1 of the port
  // expander at 0xE0 (byte registers: 1 output, 3 direction, 1 = input;
  // power-on 0xFF): low while bit 1 is an output driven 0.
  bool has_retimer() const { return retimer_ != nullptr; }
  void SetRetimerReadyNs(uint64_t ns);
  // Fault "retimer.never_ready" (0x0181 never reads 1).
  // Fault "retimer.eeprom_not_loaded" (0x5001 bit 0 stays clear).
  // Fault "retimer.port_expander_absent" (0xE0 acknowledges nothing).
  uint16_t retimer_register(uint16_t reg);
  void SetRetimerRegister(uint16_t reg, uint16_t value);
  uint32_t retimer_resets();  // times its reset line was released
  CortinaPhy& retimer_chip();  // its EEPROM and faults, for tests between operations
  // The port expander's bytes as the port's bus left them are taken in
  // after each drive of the lines, and given to the bus before it.
  void RetimerBeforeDrive(uint32_t port, uint64_t now_ns);
  void RetimerAfterDrive(uint32_t port, uint64_t now_ns);
  // DovraE and DovraF: the link behaviour of the internal blocks behind the
  // side-band fabric (dovra_link_ef.cpp, hooked on the fabric's registers).
  // Target 0 holds both ports' blocks (port 0 at 0x4000 +
  // offset, port 1 at 0x8000 + offset): link control 0x420C (bit 31
  // restart: a write with it set starts the link again; 29 autonegotiation; 18 KR and 16 KX
  // advertised; 10:8 forced speed, 2 = 1 Gb/s, 4 = 10 Gb/s), status 0x4200
  // (bit 28 autonegotiation complete), partner ability 0x436C (0x400 and
  // 0x800 the backplane partner's pause bits once negotiated), DovraF's
  // link mode 0x5054 (bit 31 restart as above; mode 30:25: 0x24 KR
  // autonegotiation, 0x13 and 0x23 SGMII, 0x10 and 0x18 SFP 1 and 10 Gb/s);
  // target 2 register 0x4C the KX4 control, one for both ports (bit 31
  // restart, 30 forced 2.5 Gb/s, 29 autonegotiation, 17 and 16 10 and
  // 1 Gb/s advertised). After a restart
  // the port's LINKS reports the internal link: autonegotiation against a
  // backplane partner (KR, KX4 or KX as both sides have them) or, with an
  // external PHY, at the PHY's speed, kKxAnNs after the restart; a forced
  // speed (or SGMII or SFP mode) kLinkNs after it while the far side (the
  // external PHY, the module and its fiber partner, or the retimer) runs
  // that speed.

 private:
  friend class dovra::Port;
  friend class dovra::NvmPart;
  friend class dovra::PhyPart;
  // The named faults of the device and its ports (dovra_parts.cpp).
  void AddFaults();
  void SetMasterRequestsStuck(bool on);
  void SetFlashCommitNeverDone(bool on);
  void SetFlashCommitsThatEnd(uint32_t count);
  void SetLinkModeRestartNeverClears(bool on);
  void SetFwFlashFault(FwFlashFault fault, uint32_t after = 0);
  void SetFirmwareCounterStuck(bool on);
  void SetRetimerNeverReady(bool on);
  void SetRetimerEepromNotLoaded(bool on);
  void SetPortExpanderAbsent(bool on);
  struct Shared;
  struct Retimer;
  struct RetimerDeleter {
    void operator()(Retimer* r) const;
  };
  std::unique_ptr<Retimer, RetimerDeleter> retimer_;
  struct InternalLink;
  struct InternalLinkDeleter {
    void operator()(InternalLink* l) const;
  };
  std::unique_ptr<InternalLink, InternalLinkDeleter> internal_link_;

  uint16_t device_id_;
  uint8_t revision_ = 0;
  uint32_t mac_type_;
  const dovra::Row* row_;
  uint32_t register_size_;
  uint64_t mac_address_;
  uint16_t device_caps_;
  bool lesm_ = false;
  uint16_t fw_version_ = 0;
  // The configured image's checksummed firmware section (dovra_nvmimage.cpp).
  bool nvm_fw_section_ = false;
  Eeprom nvm_;
  std::unique_ptr<Shared> shared_;
  std::unique_ptr<dovra::FlashPart> flash_part_;  // dovra_flash.cpp
  std::vector<std::unique_ptr<dovra::Port>> ports_;
  // DovraE and DovraF (dovra_sideband.cpp).
  struct Embedded;
  std::shared_ptr<Embedded> embedded_;  // null on the other MAC types
  std::map<uint8_t, HostHandler> host_handlers_;
  uint32_t nw_mng_if_sel_ = 0;
  uint32_t fuses0_ = 0;
  void ConfigureEmbedded(Params& params);
  void InstallInternalLink();  // dovra_link_ef.cpp
  bool pf_driver_ = false;  // param pf_driver (dovra_sriov.h)
  bool pf_driver_no_ack_ = false;  // param pf_driver_no_ack (dovra_sriov.h)
  bool switch_drops_ = false;      // param switch_drops (dovra_sriov.h)
  // The SR-IOV capability with param total_vfs (default 64), first VF
  // offset 0x180 and stride 2 (dovra_filters.cpp).
  void AddVfCapability(ConfigSpace& config, uint16_t total_vfs) const;
  // The self-clearing restart bit of 0x5054 (dovra_loopback.cpp).
  struct LinkModeRestart;
  struct LinkModeRestartDeleter {
    void operator()(LinkModeRestart* r) const;
  };
  std::unique_ptr<LinkModeRestart, LinkModeRestartDeleter> link_mode_restart_;
  void InstallLinkModeRestart();
  // The signed-module commands (dovra_fwauth.cpp).
  struct FwAuth;
  struct FwAuthDeleter {
    void operator()(FwAuth* a) const;
  };
  std::unique_ptr<FwAuth, FwAuthDeleter> fw_auth_;
  void ConfigureFwAuth(Params& params);
  bool signed_modules_ = false;    // param signed_modules
  bool feature_sections_ = false;  // param feature_sections
  void InstallSignedModules(uint32_t revision);
  std::optional<uint32_t> SignedModuleAt(uint32_t module);
  bool Authenticate(uint8_t hi_id);
  // DovraF's configured image: the feature configuration behind word 0x49
  // and the immediate fields behind word 0x4E.
  static void AddFeatureSections(std::vector<uint16_t>& image);
  // The shadow-RAM commands and the firmware PHY's requests
  // (dovra_fwnvm.cpp), DovraD onwards.
  void ConfigureFirmware();
  // ---- NVM test items (dovra_regtest.cpp) ----
  struct NvmTest;
  struct NvmTestDeleter {
    void operator()(NvmTest* t) const;
  };
  std::unique_ptr<NvmTest, NvmTestDeleter> nvm_test_;
  void ConfigureNvmTests(Params& params);
  // Whether EEC bit 8 may read set now (the first call starts the delay).
  bool NvmPresentNow(uint64_t now_ns);
  // Turns the configured image into the nvm_image kind asked for (false:
  // not a kind of the NVM tests).
  bool TestImage(const std::string& kind, std::vector<uint16_t>& words) const;
  // ---- end of NVM test items ----
  // Windows, identification and interrupts (dovra_pci.cpp).
  void ConfigureWindows(Params& params);
  void AttachWindows(PciDevice& f, dovra::Port& p);
  dovra::Windows windows_;
  const HostHandler* HostHandlerFor(uint8_t command) const;
  // The firmware's flash commands (dovra_fwflash.cpp).
  struct FwFlash;
  struct FwFlashDeleter {
    void operator()(FwFlash* f) const;
  };
  std::unique_ptr<FwFlash, FwFlashDeleter> fw_flash_;
  void ConfigureFirmwareFlash();
  static uint32_t FwFlashCommandLength(uint32_t first_word);
};

// Plugs a Dovra adapter with the given device ID in at the address.
DovraDevice& AddDovra(SimMachine& machine, const PciAddress& at,
                      uint16_t device_id = nalids::dovra::kACopper);

}  // namespace sim
