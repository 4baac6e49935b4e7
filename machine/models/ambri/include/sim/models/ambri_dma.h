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
// The address-filter block (ambri_afilter.h) may discard a frame before it
// is counted and sent, or keep a received one, counted, off the host ring.
//
// Receive queues: frames go to queue 0 unless the multiple receive queues
// control (MRQC, 0x5818) sorts them. Receive pools are on with its mode
// field (bits 0-2) at 3 (AmbriQ: bits 0-1 at 2) on the groups that have
// them (AmbriQ, AmbriY and later): a unicast frame that matches receive
// address i goes to the queue of the pool in that address's pool field
// (high word bits 18-25): the field's value on AmbriQ and AmbriY, the
// lowest set bit from AmbriZ on; pool k's first queue is queue k, and
// frames that match no address (broadcast, multicast, promiscuous) go to
// pool 0. On AmbriZ the mode field at 1 splits the receive side into two
// traffic classes of two queues each: a tagged frame of VLAN priority p
// (tag bits 13-15) belongs to class p mod 2 and goes to queue 2 (p mod 2),
// an untagged one to class 0. A frame that finds too few descriptors on its
// class's queue waits in the class's packet buffer (up to 32 KB) until
// software gives the queue descriptors (a tail write).
//
// Bad frames: a frame that arrives with a bad frame check sequence (the
// fault below) is counted in CRCERRS (0x4000) and dropped, unless the
// receive control stores bad packets (bit 2): then it is received with the
// CRC error bit (legacy error bit 0; bit 24 of the other layouts).
//
// Interrupt causes, MSI and MSI-X: ambri_interrupts.h.
//
// DMA coalescing: while DMACR (0x2508) bit 31 is set every frame the port
// sends counts in DMAC_COUNT (0x3F1C, clear on read).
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
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/models/ambri_interrupts.h"
#include "sim/models/message_interrupts.h"
#include "sim/models/ring_dma.h"
#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim {

class DeviceModel;
class PciDevice;

namespace ambri {

class AddressFilterPart;
class RxFilterPart;
class SecurityPart;

// The PF's queues; the engine's queues kPfQueues to kQueues - 1 are the
// virtual functions' (ambri_vf.h): function v's two at kPfQueues + 2 v.
inline constexpr uint32_t kPfQueues = 16;
inline constexpr uint32_t kQueues = 32;
constexpr uint32_t VfQueue(uint32_t v, uint32_t j) {
  return kPfQueues + 2 * v + j;
}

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

inline constexpr uint32_t kSerdesCtl = 0x0024;
inline constexpr uint32_t kTipg = 0x0410;
inline constexpr uint32_t kRxMisc = 0x2814;
inline constexpr uint32_t kRxCsum = 0x5000;
inline constexpr uint32_t kRfctl = 0x5008;
inline constexpr uint32_t kWakeUpCtl = 0x5800;
inline constexpr uint32_t kMrqc = 0x5818;
inline constexpr uint32_t kVmolr = 0x5AD0;  // + 4 q


inline constexpr uint32_t kSerdesLoopback = 0x0410;

inline constexpr uint32_t kDmacr = 0x2508;
inline constexpr uint32_t kDmacCount = 0x3F1C;


// Which descriptor layouts the model group has besides legacy.
enum class DescriptorLayout {
  kLegacy,    // legacy only (NAL MAC types below 20)
  kExtended,  // extended, selected by receive filter control bit 15 (20 to 60)
  kAdvanced,  // advanced, selected by the split control's type (61 and above)
};

class AmbriDma : public ModelPart {
 public:
  std::string_view Name() const override { return "dma"; }
  void AddFaults(FaultRegistry& faults) override;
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
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void AttachFunction(RegisterFile& regs, PciDevice& function, uint32_t msi_capability);

  // From the model's own hooks (under the register file's lock): the
  // device was reset; the NVM auto-read rewrote receive address 0; CTRL
  // was written (bit 30 strips VLAN tags on receive).
  void Reset(HookContext& ctx) override;
  void Resync(HookContext& ctx);
  void ControlWritten(uint32_t ctrl);

  // Routing inputs of the model: link (for the wire and the plug) and the
  // PHY's loopback bit, both asked under the register file's lock.
  void SetLinkQuery(std::function<bool()> query) { link_up_ = std::move(query); }
  void SetPhyLoopbackQuery(std::function<bool()> query) { phy_loopback_ = std::move(query); }
  // The mPHY's loopback (asked like the PHY's), and the PHY's line
  // loopback: while it is set a frame arriving from the wire goes back out
  // to the wire (once: a frame returned is received by the other side).
  void SetMphyLoopbackQuery(std::function<bool()> query) { mphy_loopback_ = std::move(query); }
  void SetLineLoopbackQuery(std::function<bool()> query) { line_loopback_ = std::move(query); }
  // Receive-address registers (by offset) that drop software writes.
  void SetReceiveAddressLock(std::function<bool(uint32_t)> locked) {
    rx_addr_locked_ = std::move(locked);
  }
  // An external loopback plug on the port.
  void SetExternalPlug(bool fitted) { plug_.store(fitted); }
  // The wire: the other port (both ways; null disconnects) and a tap that
  // sees every frame that goes out (called under the sender's locks: it must
  // not touch register files).
  static void Connect(AmbriDma* a, AmbriDma* b);
  void SetWireTap(WireTap tap);
  // The model's Macshield and IPsec engines (null: none), applied to the
  // frames sent and received.
  void SetSecurity(SecurityPart* security) { security_ = security; }
  // The model's address-filter block (null: none): it may discard frames
  // before they are sent and keep received ones off the host ring.
  void SetAddressFilter(AddressFilterPart* filter) { address_filter_ = filter; }
  // The model's receive filters (null: none): they steer and describe the
  // frames received, see the wake-up causes and tag the frames sent.
  void SetReceiveFilters(RxFilterPart* filters) { rx_filters_ = filters; }
  // The time-stamp unit: told of every frame the port sends (before it is
  // routed) and of every frame it received (once stored). Set while
  // building; called under the engine's locks, so they take only leaf locks.
  using FrameHook = std::function<void(std::span<const uint8_t> frame)>;
  void SetTimestampHooks(FrameHook sent, FrameHook received);
  // The transmit scheduler: where a tail write or a resume may stop (from
  // head towards tail, ring indices of a ring of count descriptors at host
  // address ring; the tail itself when unset), asked before the transmit
  // enable is, and resuming a queue the scheduler held.
  using TransmitGate = std::function<uint32_t(HookContext&, uint32_t q, uint32_t head,
                                              uint32_t tail, uint32_t count, const uint8_t* ring)>;
  void SetTransmitGate(TransmitGate gate) { gate_ = std::move(gate); }
  void Resume(HookContext& ctx, uint32_t q) { Transmit(ctx, q); }

  // A frame arriving from the wire (a test's link partner): filtered and
  // received as the port's own traffic. False when it was not taken.
  bool Receive(std::span<const uint8_t> frame);

  // Faults of the data path (named in AddFaults): the next n frames the port
  // sends are lost (in loopback and on the wire alike); every frame received
  // has its last byte inverted; inserted checksums come out one off; the
  // stripped VLAN tag is reported one off; no MSI message is written; every
  // frame goes to the queue after the one it belongs to; the VLAN filter
  // table lets every tag through; the next n frames received arrive with a
  // bad frame check sequence.

  // A write to an odd VLAN-filter entry also lands on the even one before
  // it (AmbriC).
  void SetVlanEvenEntryErratum(bool on) { vlan_even_erratum_ = on; }

  uint32_t msi_capability() const { return messages_.msi_capability(); }
  uint32_t msix_capability() const { return messages_.msix_capability(); }
  // The MSI-X table (null without MSI-X).
  RegisterFile* msix_table() { return messages_.table(); }
  Counters counters() const;
  void ClearCounters();

  // Transmit processing of queue q (the tail-write hook).
  void Transmit(HookContext& ctx, uint32_t q);

  // Virtual functions (ambri_vf.h): how many decode, and the PF's
  // per-function receive and transmit enables. A function sends while its
  // transmit enable and its queue's enable (control bit 25) are set; with
  // receive pools on, a frame of pool v goes to function v's first receive
  // queue while its receive enable and that queue's enable are set. A frame
  // a function sends to a pool's receive address is switched
  // inside the adapter (to the pool's function while it receives, the
  // sender itself included, else to the PF); others go
  // out as the PF's would. Each function counts its frames in 32-bit
  // counters that wrap (index as kVfCounters of ambri_vf.h).
  // Building, before AddRows: the engine has the functions' queues.
  void SetVirtualFunctionQueues(bool on) { vf_queues_ = on; }
  // Building, before AddRows: 0x5B68 is the address-filter block's indirect
  // window (the chipset groups), not PBACL.
  void SetAddressFilterWindow(bool on) { filter_window_ = on; }
  void SetVirtualFunctions(uint32_t count) { vf_count_.store(count); }
  void SetVfEnables(uint32_t rx, uint32_t tx) {
    vf_rx_.store(rx);
    vf_tx_.store(tx);
  }
  uint32_t VfCounter(uint32_t v, uint32_t index) const { return vf_counters_[v][index].load(); }
  void SetVfCounter(uint32_t v, uint32_t index, uint32_t value) {
    vf_counters_[v][index].store(value);
  }

 private:
  // Faults (named in AddFaults).
  void DropSentFrames(uint32_t n) { drop_frames_.store(n); }
  void SetReceiveCorruption(bool on) { corrupt_rx_.store(on); }
  void SetChecksumInsertionFault(bool on) { bad_checksum_.store(on); }
  void SetStrippedTagFault(bool on) { bad_tag_.store(on); }
  void SetMsiFault(bool on) { messages_.SetSilenced(on); }
  void SetQueueSteeringFault(bool on) { bad_queue_.store(on); }
  void SetVlanFilterFault(bool on) { vlan_filter_open_.store(on); }
  void CorruptNextFrameChecks(uint32_t n) { bad_fcs_frames_.store(n); }

  struct TxQueue;
  using RxQueue = ring::RxRing;
  struct Checksums;

  void Route(HookContext& ctx, std::span<const uint8_t> frame);
  void RouteSecured(HookContext& ctx, const TxQueue& tx, std::span<const uint8_t> frame,
                    int segment);
  bool LineLooped() const;
  // Out to the wire: the tap sees the frame and the peer receives it.
  void SendToWire(std::span<const uint8_t> frame);
  void FinishFrame(HookContext& ctx, TxQueue& tx, bool tse);
  // The transmit queues' registers from first on (0: the low block, 4: the
  // high one), held for Transmit.
  void HoldTxRegisters(RegisterFile& r, uint32_t first);
  // queue: the receive queue, -1 for the one the filters choose.
  bool DeliverLocked(std::span<const uint8_t> frame, int queue = -1);
  bool PoolsOnLocked() const;
  uint32_t PoolOfLocked(int entry) const;
  // Function v's first receive queue when it receives pool v's frames, -1.
  int VfReceiveQueueLocked(uint32_t pool) const;
  // A frame a function sent, switched inside the adapter; false: for the wire.
  bool SwitchFromVf(std::span<const uint8_t> frame);
  void CountVf(uint32_t vf, bool transmit, std::span<const uint8_t> frame);
  bool AcceptLocked(std::span<const uint8_t> frame) const;
  // The valid receive address a unicast destination matches, or -1.
  int MatchedAddressLocked(const uint8_t* dst) const;
  // The receive queue a frame goes to (pools, traffic classes).
  uint32_t RxQueueLocked(std::span<const uint8_t> frame) const;
  // Delivers the frames a traffic class's packet buffer holds for queue q.
  void ReleaseHeldLocked(uint32_t q);
  void RaiseLocked(uint32_t causes);
  void RaiseExtendedLocked(uint32_t causes);
  void AttachMsix(RegisterFile& regs);
  uint8_t* Host(uint64_t phys, uint64_t length) const;
  uint32_t RxBufferSizeLocked(const RxQueue& q) const;
  bool RxExtendedLocked(const RxQueue& q) const;
  void CountTx(std::span<const uint8_t> frame);
  void CountRx(std::span<const uint8_t> frame);
  void AddStatistic(uint32_t offset, uint64_t n);

  DeviceModel& owner_;
  const DescriptorLayout layout_;
  const bool old_map_;
  PciDevice* function_ = nullptr;
  uint32_t rx_addr_ = 0, rx_addr16_ = 0, mta_ = 0, vlan_ = 0;
  bool has_serdes_ = false;
  std::function<bool()> link_up_;
  std::function<bool()> phy_loopback_;
  std::function<bool()> mphy_loopback_;
  std::function<bool()> line_loopback_;
  std::function<bool(uint32_t)> rx_addr_locked_;
  std::atomic<bool> plug_{false};
  std::atomic<uint32_t> drop_frames_{0};
  std::atomic<bool> corrupt_rx_{false}, bad_checksum_{false}, bad_tag_{false};
  std::atomic<bool> bad_queue_{false}, vlan_filter_open_{false};
  bool vlan_even_erratum_ = false;  // set before the machine runs
  std::atomic<uint32_t> bad_fcs_frames_{0};
  // How the receive addresses' pool fields name pools (from the device ID).
  enum class PoolScheme { kNone, kAmbriQ, kValue, kOneHot };
  PoolScheme pool_scheme_ = PoolScheme::kNone;
  bool traffic_classes_ = false;  // AmbriZ
  static constexpr size_t kClassBufferBytes = 32 * 1024;
  std::deque<std::vector<uint8_t>> held_[kQueues];  // guarded by mu_
  size_t held_bytes_[kQueues] = {};

  std::vector<TxQueue> tx_;  // guarded by the register file's lock
  Register* tx_control_ = nullptr;
  Register* rx_control_ = nullptr;
  Register* serdes_control_ = nullptr;
  Register* dmac_control_ = nullptr;
  int tx_source_ = -1;       // the queue being sent from (register file's lock)
  bool vf_queues_ = false;
  bool filter_window_ = false;
  std::atomic<uint32_t> vf_count_{0}, vf_rx_{0}, vf_tx_{0};
  std::atomic<uint32_t> vf_counters_[8][5] = {};

  // Receive side, guarded by mu_.
  mutable std::mutex mu_;
  uint32_t ctrl_ = 0, rctl_ = 0, rfctl_ = 0, rxcsum_ = 0, mrqc_ = 0;
  uint32_t ra_[32][2] = {};
  uint32_t mta_words_[128] = {};
  uint32_t vfta_[128] = {};
  RxQueue rx_[kQueues];
  uint32_t icr_ = 0, ims_ = 0;
  // MSI and MSI-X: the messages (the table, its masks, the pending vectors
  // and the causes each carries); the extended causes, their mask and
  // auto-clear, GPIE, IVAR and the vectors' cause maps.
  MessageInterrupts messages_{owner_, mu_};
  uint32_t cause_set_bits_ = 0xFFFFFFFF;  // CauseSetBits of the device
  uint32_t eicr_ = 0, eims_ = 0, eiac_ = 0, gpie_ = 0, ivar_ = 0;
  uint32_t msixbm_[kMsixMaxVectors] = {};
  bool has_dmac_ = false;
  TransmitGate gate_;
  std::atomic<uint32_t> dmac_frames_{0};
  AmbriDma* peer_ = nullptr;
  WireTap tap_;
  FrameHook stamp_sent_, stamp_received_;
  std::vector<uint8_t> scratch_;  // the frame being received
  SecurityPart* security_ = nullptr;
  AddressFilterPart* address_filter_ = nullptr;
  RxFilterPart* rx_filters_ = nullptr;
  std::vector<uint8_t> secured_rx_;  // the received frame as the engines left it (under mu_)
  std::vector<uint8_t> secured_tx_;  // guarded by the register file's lock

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
