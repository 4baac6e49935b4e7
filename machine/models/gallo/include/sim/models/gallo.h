// The Gallo adapter model: a switch-class endpoint, a physical function (PF)
// or a virtual function (VF) by its device ID (nalids::gallo), with the PF's
// VFs as further functions of its slot. Register numbers below are 32-bit
// register indices (byte offset = 4 x index) of BAR0 unless said otherwise.
//
// PCI (the PF): vendor nalids::kVendorId; BAR0 64-bit 4 MiB (registers),
// BAR2 64-bit 8 KiB (the MSI-X table of 256 entries at 0, the pending bits at
// 0x1000), BAR4 64-bit 64 MiB (the switch-global window); PCI Express
// capability at 0x70 (link capabilities pcie_max_speed/pcie_max_width, a
// trained link of pcie_speed/pcie_width, default 8 GT/s x8; payload
// parameters), MSI-X capability at 0xB0 (table size 255; enable and function
// mask honoured), VPD capability whose read-only resource carries the "VP"
// keyword with the endpoint number (parameter "pep": 0 to 99, "absent",
// "corrupted"), the ARI bit (bit 4) of configuration word 0x190.
//
// Registers:
//   0x0        bit 2: this endpoint may use BAR4 (parameter bar4_access)
//   0x1        bit 2: switch loopback (fault core.loopback_never_takes: stays 0)
//   0x7        read-write
//   0x8, 0x10, 0x1C  the three fault groups (+0 address low, +1 high, +2
//              detail, +3 function word with 0x8000 valid); writing 0x8000 to
//              +3 clears the group; PostFault fills one (fault
//              core.fault_record: value - 1 names the group)
//   0x28, 0x29 the MAC address with its 0xFF markers (the port's address)
//   0x30-0x3F  dglort maps and decoders; 0x800-0xBFF, 0x1000-0x17FF per-VSI
//              registers (RSS key 0x800-0x809, redirection table 0x1000-0x101F,
//              entry n in byte n mod 4 of 0x1000 + n / 4); 0x2000-0x20BF rate
//              limiters; 0x2100 + v RSS control (non-zero: RSS on for VSI v)
//   0x20C3     DMA control: bit 0 transmit, bit 4 receive enable (kept); a
//              write of bit 0x20000000 resets the DMA engine (every queue
//              disabled, heads and tails 0) and clears 0x13000 bit 0x100
//              until kResetNs later (fault core.reset_never_completes); bits
//              0x88 DMA busy (fault core.dma_busy), read-only
//   0x20C4     bit 0x2000 the switch is ready (fault core.switch_not_ready); 0x20C5-0x20C7 read-write
//   0x2800-0x2FFF, 0x3000-0x37FF  transmit and receive queue maps (slot i
//              names a physical queue)
//   0x3800-0x3807  global counters: frames sent, received, switched, sent to
//              the wire, transmit errors (a descriptor the engine cannot
//              use), receive drops, VLAN-filtered frames, checksums inserted
//   0x381C     read-write; 0x13000 bit 0x100 reset complete
//   0x14000 + 128 v  VLAN table of VSI v (v <= 64); VSI 0's filters received
//              frames by VLAN (see Receive)
//   0x1886A    the platform flag (parameter platform_flag, default 0)
//
// Queue blocks, q = 0 to 255: transmit at 0x8000 + 0x40 q, receive at 0x4000
// + 0x40 q. +0 base low (bits 0xFFFFFF80 kept), +1 base high, +2 length in
// bytes (0x000FFF80 kept), +3, +4 head, +5 tail, +6 control (transmit: 0x4000
// enable, 0x10000000 push mode; receive: bit 0 enable, owner bits 2-8), +7
// queue control (transmit: owner ID bits 0-6, default VLAN 16-27), +8, +0xC
// descriptor location; transmit +9 packets, +0xA/+0xB 48-bit bytes, +0xD
// glort (16 bits), +0xE; receive +9 buffer size ((bits 0-7) x 256 bytes),
// +0xA packets, +0xB drops, +0xC/+0xD 48-bit bytes, +0xE glort (16 bits).
// Counters are free-running and read-only. An enable bit written 0 clears
// (fault queue.enable_never_clears: it stays set; fault
// queue.stuck_base_bit: bit 7 of transmit queue 0's base low reads 0).
//
// Transmit: a tail write of an enabled pull-mode queue processes the
// descriptors from head to tail; in push mode each descriptor written into
// the queue's push window (0x40000 + 0x400 q + 4 i to + 3, slot i < 256) is
// taken when its last dword arrives, as ring slot i. Descriptor (16 bytes):
// buffer address, length bits 0-15 of dword 2, the frame's VLAN tag bits
// 16-31 (0 none; onto the wire it goes as an 802.1Q tag); dword 3: MSS bits 0-15,
// header length 16-23, bit 26 checksum insertion, bits 26 and 27 together
// TCP segmentation, bit 28 an 8-byte tag ahead of the frame (dropped), bit
// 31 done (set by the model, which then moves head). Bit 26 alone inserts
// the IPv4 header checksum and the TCP or UDP checksum of an IPv4 frame and
// changes nothing else: the engine's loopback frames carry the diagnostic
// ethertype, not IPv4, and pass unchanged.
// With switch loopback on, a frame goes to the receive queue of the same
// index, or by Toeplitz hash (key 0x800-0x809, register 0x800 + i holding
// key bytes 4i to 4i + 3 with the first in bits 31-24; the IPv4 or IPv6
// addresses, then the ports for TCP) and
// redirection table while RSS is on for VSI 0 (fault
// queue.loopback_drops: every n-th switched frame is lost); otherwise to the wire (counted
// and kept in WireFrames).
// Receive writes the 32-byte descriptor back: byte 0 the RSS type (with RSS
// on: 1 IPv4 with TCP, 2 IPv4, 3 IPv6 with TCP, 5 IPv6), bytes 4-7 hash, bytes 8-9 status (bit 0 done, 1
// end of packet, 3 IPv4 checksum checked, 4 TCP/UDP checksum checked, 14
// TCP/UDP checksum bad, 15 IPv4 checksum bad), bytes 12-13 length, 14-15 the
// VLAN tag: of a switched frame its transmit descriptor's tag (the frame
// itself is received as it was sent), of a frame from the wire its own
// 802.1Q tag. VSI 0's VLAN table (0x14000) drops a frame whose VLAN (that
// tag, else a tag the frame carries) is not enabled. A frame spreads over several buffers when it
// is longer than one. A queue without descriptors counts a drop.
//
// MSI-X: the table also at 0x11000 + 4 v (address low, high, data, vector
// control with bit 0 masked), 0x12000; a write with bit 31 to 0x12400 + v
// raises vector v (v < 256): sent when MSI-X is enabled and neither the
// function nor the entry is masked, else pending until unmasked (faults
// msix.silent_vector: vector value - 1 never fires; msix.mask_ignored);
// vector chain 0x12800 + 2 v for 768 vectors (0x12A00 is entry 256).
//
// Mailboxes: the switch-manager memory 0x18400-0x187FF (0x18400 the switch
// manager's half, 0x18600 the PF's, 512 words each, word 0 the header) with
// control 0x18842; the PF/VF memories 0x18000 + 16 n (PF's half first, the
// VF's at + 8), controls 0x18800 + n and the VF event bits 0x18846/7 (bit
// n mod 32, write 1 to clear). A control write with bit 0x2 (request) raises
// the peer's bit 0x8, with bit 0x4 (acknowledge) its bit 0x10; bits 0x8,
// 0x10 and 0x20 clear when written with 1. Behind 0x18842 (platform flag 0)
// the simulated switch manager answers each request: the version-0/1
// handshake, the lport-map request (answer mask << 16 | glort, parameters
// sm_lport_mask/sm_lport_glort), lport create and delete, xcast modes and
// MAC rules, each answered with the error attribute (status 0); it can send
// an update-PVID. Faults mailbox.sm_never_connects (no answer),
// mailbox.sm_error_replies (status -1 in every error attribute, no lport
// map), mailbox.sm_corrupt_header (its headers name head 0).
//
// VFs (parameter vfs, 0 to 7, at functions 1 to vfs of the PF's slot; a
// model with the VF device ID is one VF at its address whose PF side the
// model keeps, queues 240-255 given to it): the VF device ID, BAR0 with
// register 0 (reset bit 3, clearing kVfResetNs later, disabling the VF's
// queues), the mailbox 0x10 (control), 0x20 (the PF's half), 0x28 (its own),
// queue blocks and push windows of the PF queues its map slots name
// (0x2800/0x3000 + 256 n + j) while the PF queue's owner ID is 0x40 | n
// (else all ones), and BAR2 with its own MSI-X table of 64 entries.
//
// BAR4: register 3, 0x442 and 0x443, the flash lock 0x800 and the SPI
// controller 0xC26-0xC29 over an SPI NOR part (sim/models/gallo_flash.h)
// holding a modular NVM image.
//
// The PF is a network connection of the OS: its port has the address of
// 0x28/0x29 and a link up while the PCIe link is trained, at the speed of
// that link: 2.5 GT/s x1, x2, x4, x8 give 1, 2.5, 5, 10 Gb/s; 5 GT/s 2.5, 5,
// 10, 25 Gb/s; 8 GT/s 5, 10, 25, 50 Gb/s; other widths no speed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "naldevids.h"
#include "sim/model.h"
#include "sim/models/model_part.h"
#include "sim/network.h"
#include "sim/registers.h"
#include "sim/sim_machine.h"

namespace sim {

inline constexpr char kGalloModel[] = "gallo";

class GalloDevice;

namespace gallo {

// Byte offset of a register index.
constexpr uint32_t Off(uint32_t reg) {
  return reg * 4;
}

inline constexpr uint64_t kBar0Size = 0x400000;
inline constexpr uint64_t kMsixBarSize = 0x2000;
inline constexpr uint64_t kBar4Size = 0x4000000;
inline constexpr uint32_t kMsixBar = 2, kGlobalBar = 4;
inline constexpr uint32_t kPcieCapability = 0x70, kMsixCapability = 0xB0;
inline constexpr uint32_t kAriWord = 0x190;
inline constexpr uint32_t kMaxVfs = 7;

// Core registers.
inline constexpr uint32_t kControl = 0x0, kLoopback = 0x1, kScratch7 = 0x7;
inline constexpr uint32_t kBar4Access = 0x4, kSwitchLoopback = 0x4;
inline constexpr uint32_t kFaultGroups[3] = {0x8, 0x10, 0x1C};
inline constexpr uint32_t kFaultValid = 0x8000;
inline constexpr uint32_t kMacLow = 0x28, kMacHigh = 0x29;
inline constexpr uint32_t kDglortMap = 0x30, kDglortDecoder = 0x38;
inline constexpr uint32_t kVsiRegs10 = 0x800, kRssKey = 0x800;
inline constexpr uint32_t kVsiRegs32 = 0x1000, kRedirection = 0x1000;
inline constexpr uint32_t kRateLimiters = 0x2000;
inline constexpr uint32_t kRssControl = 0x2100;
inline constexpr uint32_t kDmaControl = 0x20C3, kSwitchStatus = 0x20C4;
inline constexpr uint32_t kDmaSettings5 = 0x20C5, kDmaSettings6 = 0x20C6, kDmaSettings7 = 0x20C7;
inline constexpr uint32_t kDmaResetRequest = 0x20000000, kDmaBusy = 0x88;
inline constexpr uint32_t kSwitchReady = 0x2000;
inline constexpr uint32_t kTxQueueMap = 0x2800, kRxQueueMap = 0x3000, kQueueMapSlots = 2048;
inline constexpr uint32_t kGlobalCounters = 0x3800, kDmaMaskHigh = 0x381C;
inline constexpr uint32_t kResetStatus = 0x13000, kResetComplete = 0x100;
inline constexpr uint32_t kVlanTable = 0x14000, kVlanVsis = 65;
inline constexpr uint32_t kPlatformFlag = 0x1886A;
inline constexpr uint64_t kResetNs = 500'000;

// Global counters (0x3800 + n).
enum GlobalCounter : uint32_t {
  kFramesSent = 0,
  kFramesReceived,
  kFramesSwitched,
  kFramesToWire,
  kTransmitErrors,
  kReceiveDrops,
  kVlanFiltered,
  kChecksumsInserted,
};

// Queue blocks.
inline constexpr uint32_t kQueues = 256;
inline constexpr uint32_t kTxBlock = 0x8000, kRxBlock = 0x4000, kBlockStride = 0x40;
inline constexpr uint32_t kBaseLow = 0x0, kBaseHigh = 0x1, kLength = 0x2, kBlock3 = 0x3,
                          kHead = 0x4, kTail = 0x5, kDescControl = 0x6, kQueueControl = 0x7,
                          kBlock8 = 0x8, kBlock9 = 0x9, kCounterA = 0xA, kCounterB = 0xB,
                          kLocation = 0xC, kCounterD = 0xD, kBlockE = 0xE;
inline constexpr uint32_t kBaseLowMask = 0xFFFFFF80, kLengthMask = 0x000FFF80;
inline constexpr uint32_t kTxEnable = 0x4000, kTxPushMode = 0x10000000, kRxEnable = 0x1;
inline constexpr uint32_t kOwnerMask = 0x7F, kVfOwner = 0x40;
constexpr uint32_t TxReg(uint32_t q, uint32_t reg) {
  return kTxBlock + kBlockStride * q + reg;
}
constexpr uint32_t RxReg(uint32_t q, uint32_t reg) {
  return kRxBlock + kBlockStride * q + reg;
}
// Push windows: transmit queue q's descriptor slot i, four registers.
inline constexpr uint32_t kPushWindow = 0x40000, kPushStride = 0x400, kPushSlots = 256;

// Descriptor bits.
inline constexpr uint32_t kTxChecksum = 1u << 26, kTxSegment = 1u << 27, kTxFtag = 1u << 28,
                          kTxDone = 1u << 31;
inline constexpr uint32_t kFtagBytes = 8;
inline constexpr uint16_t kRxDone = 0x1, kRxEop = 0x2, kRxIpChecked = 0x8, kRxL4Checked = 0x10,
                          kRxL4Bad = 0x4000, kRxIpBad = 0x8000;

// MSI-X.
inline constexpr uint32_t kMsixTable = 0x11000, kMsixVectors = 256;
inline constexpr uint32_t kVectorChainControl = 0x12000;
inline constexpr uint32_t kInterruptTrigger = 0x12400, kInterruptTriggers = 768;
inline constexpr uint32_t kVectorChain = 0x12800, kVectorChainEntries = 768;
inline constexpr uint32_t kVfMsixVectors = 64;

// Mailboxes.
inline constexpr uint32_t kPfVfMemory = 0x18000, kPfVfWords = 16, kPfVfHalf = 8, kMaxPfVf = 64;
inline constexpr uint32_t kSmPeerHalf = 0x18400, kSmPfHalf = 0x18600, kSmHalfWords = 512;
inline constexpr uint32_t kPfVfControl = 0x18800, kSmControl = 0x18842;
inline constexpr uint32_t kVfEvents = 0x18846;
inline constexpr uint32_t kMbxRequest = 0x2, kMbxAck = 0x4, kMbxPeerRequest = 0x8,
                          kMbxPeerAck = 0x10, kMbxEvents = 0x38;
// The VF's own registers (in its BAR0).
inline constexpr uint32_t kVfControl = 0x0, kVfMbxControl = 0x10, kVfMbxPeerHalf = 0x20,
                          kVfMbxOwnHalf = 0x28;
inline constexpr uint32_t kVfReset = 0x8;
inline constexpr uint64_t kVfResetNs = 100'000;

// The model's own registers behind BAR0, out of the bus's reach (the BAR0
// window reads 0 there and drops writes): the VFs' sides of their controls,
// the doorbells through which work outside a hook reaches the file's lock.
inline constexpr uint32_t kHiddenBase = 0x3FC00;
inline constexpr uint32_t kHiddenVfMbxControl = 0x3FC00;  // + n
inline constexpr uint32_t kHiddenVfControl = 0x3FC40;     // + n
inline constexpr uint32_t kHiddenSmKick = 0x3FD00;
inline constexpr uint32_t kHiddenMsixKick = 0x3FD01;
// The doorbell: 1 takes the pushed descriptors, 2 the frames from the wire.
inline constexpr uint32_t kHiddenDoorbell = 0x3FD02;

// BAR4 (byte offsets are 4 x these).
inline constexpr uint32_t kBar4Register3 = 0x3, kFlashSaveLow = 0x442, kFlashSaveHigh = 0x443;
inline constexpr uint32_t kFlashLock = 0x800;
inline constexpr uint32_t kSpiTxData = 0xC26, kSpiRxData = 0xC27, kSpiHeader = 0xC28,
                          kSpiControl = 0xC29;

// Switch-manager messages.
inline constexpr uint16_t kMsgXcastMode = 0x1, kMsgMacRule = 0x2, kMsgLportMap = 0x100,
                          kMsgLportCreate = 0x200, kMsgLportDelete = 0x201,
                          kMsgUpdatePvid = 0x400;

// The SPI flash part and the NVM image it holds (sim/models/gallo_flash.h).
struct FlashConfig {
  uint8_t jedec[3] = {0xEF, 0x40, 0x14};  // 1 MiB, 256-byte pages
  bool dataflash = false;                 // the DataFlash variant (JEDEC 1F 27)
  bool pages_528 = false;                 // DataFlash: 528-byte pages at power-up
  bool present = true;                    // false: no part (data in stays high)
  bool bank_b_active = false;
  bool broken_checksum = false;
  bool empty_pointer = false;  // module 23's pointer empty
  bool blank = false;          // an erased part, no image
};
void FlashConfigFrom(Params& params, FlashConfig& config);

struct Config {
  uint16_t device_id = nalids::gallo::kPfDeviceIds[0];
  uint32_t vfs = 0;
  bool bar4_access = true;
  uint32_t platform_flag = 0;
  uint8_t pcie_speed = 3, pcie_width = 8;  // trained link: 1-3 (2.5-8 GT/s), 1-8 lanes
  uint8_t pcie_max_speed = 3, pcie_max_width = 8;
  bool pcie_trained = true;
  uint8_t payload_supported = 2, payload = 1;  // 128 << n bytes
  int pep = 0;                                 // 0-99; kPepAbsent; kPepCorrupted
  bool vpd = true;
  bool ari = false;
  uint16_t sm_lport_mask = 0xFF00, sm_lport_glort = 0x7000;
  MacAddress mac{};
  bool mac_given = false;
  FlashConfig flash;
  static constexpr int kPepAbsent = -1, kPepCorrupted = -2;
  bool IsVf() const { return device_id == nalids::gallo::kVfDeviceId; }
};
// Reads the model's parameters (throws MachineError naming a bad one).
Config ConfigFrom(Params& params);

// What the simulated switch manager received, decoded.
struct SmMessage {
  uint16_t id = 0;
  // Attribute ID -> its data words (the length in bytes beside them).
  struct Attribute {
    uint16_t id = 0;
    uint32_t length = 0;
    std::vector<uint32_t> words;
  };
  std::vector<Attribute> attributes;
  const Attribute* Find(uint16_t attribute) const;
};

// Global registers: control, loopback, faults, MAC, dglort, VSI tables, DMA
// control and reset, queue maps, counters, VLAN tables, platform flag.
class CorePart : public ModelPart {
 public:
  explicit CorePart(GalloDevice& device) : device_(device) {}
  std::string_view Name() const override { return "core"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  std::atomic<bool> reset_never_completes{false};
  std::atomic<bool> loopback_never_takes{false};

 private:
  GalloDevice& device_;
};

// The queue blocks, the push windows' doorbells and the DMA engine.
class QueuePart : public ModelPart {
 public:
  explicit QueuePart(GalloDevice& device) : device_(device) {}
  std::string_view Name() const override { return "queue"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;

  // Every queue disabled, heads and tails 0 (the DMA reset).
  void ResetEngine(HookContext& ctx);
  // A descriptor pushed into slot i of queue q (under the lock).
  void Pushed(HookContext& ctx, uint32_t q, uint32_t slot, const uint32_t words[4]);
  // Delivers a frame into receive queue q: a frame from the wire without
  // host_tag, a switched one with its transmit descriptor's tag (0 none).
  bool Deliver(HookContext& ctx, uint32_t q, std::span<const uint8_t> frame,
               std::optional<uint16_t> host_tag = std::nullopt);

  std::atomic<bool> enable_never_clears{false};
  std::atomic<uint32_t> drop_every{0};

 private:
  void ProcessTail(HookContext& ctx, uint32_t q);
  void Transmit(HookContext& ctx, uint32_t q, uint32_t slot, uint8_t* ring_slot,
                const uint32_t words[4]);
  void Route(HookContext& ctx, uint32_t q, std::span<const uint8_t> frame, uint16_t vlan);
  GalloDevice& device_;
  uint64_t switched_ = 0;  // under the lock
  std::vector<uint8_t> scratch_, segment_, wire_;
};

// MSI-X table, triggers, vector chain.
class MsixPart : public ModelPart {
 public:
  explicit MsixPart(GalloDevice& device) : device_(device) {}
  std::string_view Name() const override { return "msix"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  void Raise(HookContext& ctx, uint32_t vector);
  // Sends what became deliverable (an entry or the function unmasked).
  void SendPending(HookContext& ctx);
  uint32_t PendingWord(uint32_t dword) const { return pending_[dword % 8].load(); }

  std::atomic<uint32_t> silent_vector{0};  // vector + 1; 0 none
  std::atomic<bool> mask_ignored{false};

 private:
  bool Send(HookContext& ctx, uint32_t vector);
  GalloDevice& device_;
  std::array<std::atomic<uint32_t>, 8> pending_{};
};

// The mailbox memories and controls, the VFs' sides, the switch manager.
class MailboxPart : public ModelPart {
 public:
  explicit MailboxPart(GalloDevice& device) : device_(device) {}
  std::string_view Name() const override { return "mailbox"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  // Messages the switch manager received, in order; lports it holds.
  std::vector<SmMessage> SmReceived();
  bool SmConnected();
  // Queues an update-PVID for the PF; sent at the next service.
  void SmQueueUpdatePvid(uint16_t glort, uint16_t pvid);
  void SmService(HookContext& ctx);

  std::atomic<bool> never_connects{false}, error_replies{false}, corrupt_header{false};

 private:
  void SmHandle(const std::vector<uint32_t>& message);
  void SmReset();
  GalloDevice& device_;
  // Switch manager, under the register file's lock (log_mu_ for the log).
  uint32_t sm_head_ = 1, sm_tail_ = 1;
  bool sm_open_ = false;
  std::vector<uint32_t> sm_rx_;
  std::vector<std::vector<uint32_t>> sm_out_;
  std::mutex log_mu_;
  std::vector<SmMessage> log_;
  std::vector<std::vector<uint32_t>> queued_;  // under log_mu_: from outside
  bool connected_ = false;                     // under log_mu_
};

class FlashPart;  // sim/models/gallo_flash.h

}  // namespace gallo

class GalloDevice : public DeviceModel {
 public:
  GalloDevice(const PciAddress& at, const gallo::Config& config);
  // From a machine description's parameters (the family test bed's form).
  GalloDevice(const PciAddress& at, Params& params) : GalloDevice(at, gallo::ConfigFrom(params)) {}
  ~GalloDevice() override;

  const gallo::Config& config() const { return config_; }
  // The PF's BAR0 register file (also a VF-only model's hidden PF side), for
  // tests: Peek/Poke, register faults. Offsets are byte offsets (Off()).
  RegisterFile& registers() { return *regs_; }
  RegisterFile& global_registers() { return *bar4_; }
  NetworkPort* port();
  // The PF function (null for a VF-only model) and VF n's function.
  PciDevice* pf() const { return pf_; }
  PciDevice* vf(uint32_t n) const { return n < vfs_.size() ? vfs_[n].function : nullptr; }
  size_t vf_count() const { return vfs_.size(); }

  // A fault record in group 0 to 2 (0x8, 0x10, 0x1C).
  void PostFault(uint32_t group, uint64_t address, uint32_t detail, uint32_t function_word);
  // The switch manager's view.
  std::vector<gallo::SmMessage> SwitchManagerReceived();
  bool SwitchManagerConnected();
  void SwitchManagerSendUpdatePvid(uint16_t glort, uint16_t pvid);
  // Frames that went to the wire (switch loopback off), the last 64.
  std::vector<std::vector<uint8_t>> WireFrames();
  // Receives a frame from the wire into receive queue q (false: dropped).
  bool ReceiveFromWire(uint32_t q, std::span<const uint8_t> frame);
  // Gives VF n the PF queues first .. first + count - 1 as the PF does:
  // map slots, owner IDs, its MAC address in the first queue's base.
  void GiveVfQueues(uint32_t n, uint32_t first, uint32_t count, const MacAddress& mac);
  gallo::FlashPart& flash() { return *flash_; }

  // For the parts.
  MacAddress MacFromRegisters();
  bool LinkTrained();
  uint8_t* Host(uint64_t phys, uint64_t length);
  bool MsixEnabled(bool* function_masked);
  void AddWireFrame(std::span<const uint8_t> frame);
  gallo::QueuePart& queues() { return queues_; }
  gallo::MsixPart& msix() { return msix_; }
  gallo::MailboxPart& mailbox() { return mailbox_; }

 private:
  class Bar0Window;
  class MsixWindow;
  class VfWindow;
  class Port;
  struct Vf {
    PciDevice* function = nullptr;
    std::unique_ptr<VfWindow> bar0;
    std::unique_ptr<MmioTarget> msix;
    std::unique_ptr<class MessageInterrupts> interrupts;
  };
  void BuildPf(const PciAddress& at);
  void BuildVf(const PciAddress& at, uint32_t n);

  gallo::Config config_;
  gallo::CorePart core_;
  gallo::QueuePart queues_;
  gallo::MsixPart msix_;
  gallo::MailboxPart mailbox_;
  std::unique_ptr<gallo::FlashPart> flash_;
  std::unique_ptr<RegisterFile> regs_;
  std::unique_ptr<RegisterFile> bar4_;
  std::unique_ptr<Bar0Window> bar0_;
  std::unique_ptr<MsixWindow> msix_window_;
  std::unique_ptr<Port> port_;
  PciDevice* pf_ = nullptr;
  std::vector<Vf> vfs_;
  std::mutex vf_mu_;  // the VFs' MSI-X state
  // Work for the doorbell (taken under the register file's lock).
  struct Pushed {
    uint32_t q, slot;
    uint32_t words[4];
  };
  struct WireIn {
    uint32_t q;
    std::vector<uint8_t> frame;
  };
  std::mutex push_mu_;
  std::vector<Pushed> push_pending_;
  std::vector<WireIn> wire_in_;
  bool wire_in_result_ = false;
  friend class gallo::QueuePart;
  std::mutex wire_mu_;
  std::vector<std::vector<uint8_t>> wire_;
};

// Plugs a Gallo endpoint in at the address (config: its device ID and
// parameters).
GalloDevice& AddGallo(SimMachine& machine, const PciAddress& at, const gallo::Config& config = {});

}  // namespace sim
