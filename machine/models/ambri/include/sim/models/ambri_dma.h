// The DMA engine of the Ambri adapter model: descriptor rings of up to 16
// transmit and 16 receive queues, frame routing (MAC, PHY, SerDes and plug
// loopback, or the wire), receive filtering and the interrupt causes with
// MSI delivery.
//
// Transmit: a write of a queue's tail register processes the descriptors
// from head to tail (legacy, extended or advanced data descriptors and
// context descriptors, read from simulated physical memory), gathers the
// buffers up to end of packet, applies checksum insertion, VLAN insertion
// and TCP segmentation where the descriptors ask, sets descriptor done for
// report-status descriptors, moves the head and writes it back to memory
// when head write-back is on. A finished frame loops back when the receive
// control's loopback bits (6-7) are set, when the PHY's control register
// has bit 14, when the SerDes control holds 0x410 or an external plug is
// fitted (the plug needs link); otherwise it goes to the wire: the connected
// peer port and the tap, when the link is up.
//
// Receive: with receive enable set, a frame passes the unicast, multicast
// and broadcast acceptance (receive addresses with their valid bits, the
// multicast table, promiscuous bits) and the VLAN filter table; it is
// written to the buffers of queue 0 from its head (spread over descriptors
// by the buffer size) and each descriptor gets its completed form (length,
// done, end of packet, VLAN, errors, checksum results). A frame that finds
// too few descriptors is dropped and counted missed.
//
// Interrupt causes (read-to-clear ICR), cause set, mask set and clear; a
// cause that becomes pending while unmasked writes the MSI message data to
// the MSI address when MSI is enabled and the vector not masked.
//
// Locking: the transmit side runs in the tail-write hook under the register
// file's lock. The receive side's state (its rings, filters and causes) is
// kept here under the engine's own lock, a leaf lock, so a peer port can
// deliver into it from its own transmit without touching this port's
// register file.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/registers.h"

namespace sim {

class DeviceModel;
class PciDevice;

namespace ambri {

inline constexpr uint32_t kQueues = 16;

// Queue registers: q below 4 at base + 0x100 q, from 4 on at the high base
// + 0x40 q.
inline constexpr uint32_t kRxRingBase = 0x2800, kRxRingHighBase = 0xC000;
inline constexpr uint32_t kTxRingBase = 0x3800, kTxRingHighBase = 0xE000;
inline constexpr uint32_t kRdbal = 0x00, kRdbah = 0x04, kRdlen = 0x08, kSrrctl = 0x0C, kRdh = 0x10,
                          kRdt = 0x18, kRxdctl = 0x28;
inline constexpr uint32_t kTdbal = 0x00, kTdbah = 0x04, kTdlen = 0x08, kTdh = 0x10, kTdt = 0x18,
                          kTxdctl = 0x28, kTdwbal = 0x38, kTdwbah = 0x3C, kTarc = 0x40;
constexpr uint32_t RxQueueRegister(uint32_t q, uint32_t reg) {
  return (q < 4 ? kRxRingBase + 0x100 * q : kRxRingHighBase + 0x40 * q) + reg;
}
constexpr uint32_t TxQueueRegister(uint32_t q, uint32_t reg) {
  return (q < 4 ? kTxRingBase + 0x100 * q : kTxRingHighBase + 0x40 * q) + reg;
}
// AmbriA's queue-0 transmit head and tail.
inline constexpr uint32_t kOldTdh = 0x0430, kOldTdt = 0x0438;

inline constexpr uint32_t kIcr = 0x00C0;
inline constexpr uint32_t kIcs = 0x00C8;
inline constexpr uint32_t kIms = 0x00D0;
inline constexpr uint32_t kSerdesCtl = 0x0024;
inline constexpr uint32_t kTipg = 0x0410;
inline constexpr uint32_t kRxMisc = 0x2814;
inline constexpr uint32_t kRxCsum = 0x5000;
inline constexpr uint32_t kRfctl = 0x5008;
inline constexpr uint32_t kWakeUpCtl = 0x5800;
inline constexpr uint32_t kMrqc = 0x5818;
inline constexpr uint32_t kVmolr = 0x5AD0;  // + 4 q

// Interrupt causes.
inline constexpr uint32_t kCauseTxDone = 0x01;   // a report-status descriptor was written back
inline constexpr uint32_t kCauseLink = 0x04;     // link status change
inline constexpr uint32_t kCauseRxMiss = 0x40;   // a frame found no descriptor
inline constexpr uint32_t kCauseRxTimer = 0x80;  // a frame was received

inline constexpr uint32_t kSerdesLoopback = 0x0410;

// Which descriptor layouts the model group has besides legacy.
enum class DescriptorLayout {
  kLegacy,    // legacy only (NAL MAC types below 20)
  kExtended,  // extended, selected by receive filter control bit 15 (20 to 60)
  kAdvanced,  // advanced, selected by the split control's type (61 and above)
};

class AmbriDma {
 public:
  struct Counters {
    uint64_t tx_frames = 0, tx_octets = 0, tx_broadcast = 0, tx_multicast = 0;
    uint64_t rx_frames = 0, rx_octets = 0, rx_broadcast = 0, rx_multicast = 0;
    uint64_t rx_missed = 0;    // no descriptor
    uint64_t rx_filtered = 0;  // refused by receive enable, the filters or the size
    uint64_t wire_frames = 0;  // sent out on the wire
  };
  using WireTap = std::function<void(std::span<const uint8_t> frame)>;

  // owner: the model (for the machine's memory); function: its PCI function
  // (for the MSI capability at msi_capability, 0 for none).
  AmbriDma(DeviceModel& owner, DescriptorLayout layout, bool old_map);
  ~AmbriDma();

  // Building: appends the rows of the engine that the table does not
  // declare yet, then attaches the hooks once the file exists.
  void AppendRegisters(std::vector<RegisterSpec>& rows) const;
  void Attach(RegisterFile& regs, PciDevice& function, uint32_t msi_capability);

  // From the model's own hooks (under the register file's lock): the
  // device was reset; the NVM auto-read rewrote receive address 0; CTRL
  // was written (bit 30 strips VLAN tags on receive).
  void Reset(HookContext& ctx);
  void Resync(HookContext& ctx);
  void ControlWritten(uint32_t ctrl);

  // Routing inputs of the model: link (for the wire and the plug) and the
  // PHY's loopback bit, both asked under the register file's lock.
  void SetLinkQuery(std::function<bool()> query) { link_up_ = std::move(query); }
  void SetPhyLoopbackQuery(std::function<bool()> query) { phy_loopback_ = std::move(query); }
  // An external loopback plug on the port.
  void SetExternalPlug(bool fitted) { plug_.store(fitted); }
  // The wire: the other port (both ways; null disconnects) and a tap that
  // sees every frame that goes out (called under the sender's locks: it must
  // not touch register files).
  static void Connect(AmbriDma* a, AmbriDma* b);
  void SetWireTap(WireTap tap);

  // A frame arriving from the wire (a test's link partner): filtered and
  // received as the port's own traffic. False when it was not taken.
  bool Receive(std::span<const uint8_t> frame);

  uint32_t msi_capability() const { return msi_capability_; }
  Counters counters() const;
  void ClearCounters();

  // Transmit processing of queue q (the tail-write hook).
  void Transmit(HookContext& ctx, uint32_t q);

 private:
  struct TxQueue;
  struct RxQueue {
    uint32_t bal = 0, bah = 0, len = 0, srrctl = 0, head = 0, tail = 0, rxdctl = 0;
  };
  struct Checksums;

  void Route(HookContext& ctx, std::span<const uint8_t> frame);
  void FinishFrame(HookContext& ctx, TxQueue& tx, bool tse);
  bool DeliverLocked(std::span<const uint8_t> frame);
  bool AcceptLocked(std::span<const uint8_t> frame) const;
  void RaiseLocked(uint32_t causes);
  void SendMsiLocked();
  uint8_t* Host(uint64_t phys, uint64_t length) const;
  uint32_t RxBufferSizeLocked(const RxQueue& q) const;
  bool RxExtendedLocked(const RxQueue& q) const;
  void CountTx(std::span<const uint8_t> frame);
  void CountRx(std::span<const uint8_t> frame);
  void AddStatistic(uint32_t offset, uint64_t n);

  DeviceModel& owner_;
  mutable std::deque<std::string> names_;  // of rows declared element by element
  const DescriptorLayout layout_;
  const bool old_map_;
  PciDevice* function_ = nullptr;
  uint32_t msi_capability_ = 0;
  uint32_t rx_addr_ = 0, rx_addr16_ = 0, mta_ = 0, vlan_ = 0;
  bool has_serdes_ = false;
  std::function<bool()> link_up_;
  std::function<bool()> phy_loopback_;
  std::atomic<bool> plug_{false};

  std::vector<TxQueue> tx_;  // guarded by the register file's lock

  // Receive side, guarded by mu_.
  mutable std::mutex mu_;
  uint32_t ctrl_ = 0, rctl_ = 0, rfctl_ = 0, rxcsum_ = 0;
  uint32_t ra_[32][2] = {};
  uint32_t mta_words_[128] = {};
  uint32_t vfta_[128] = {};
  RxQueue rx_[kQueues];
  uint32_t icr_ = 0, ims_ = 0;
  AmbriDma* peer_ = nullptr;
  WireTap tap_;
  std::vector<uint8_t> scratch_;  // the frame being received

  std::atomic<uint64_t> tx_frames_{0}, tx_octets_{0}, tx_broadcast_{0}, tx_multicast_{0};
  std::atomic<uint64_t> rx_frames_{0}, rx_octets_{0}, rx_broadcast_{0}, rx_multicast_{0};
  std::atomic<uint64_t> rx_missed_{0}, rx_filtered_{0}, wire_frames_{0};
  // Counts not yet added to the clear-on-read statistics registers
  // (0x4000-0x40FC), per register; a 64-bit pair's carry waits in its high
  // register's entry.
  std::atomic<uint64_t> statistics_[64] = {};
  bool has_statistics_ = false;
};

}  // namespace ambri
}  // namespace sim
