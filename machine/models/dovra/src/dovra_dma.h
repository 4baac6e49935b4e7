// The ring DMA engine of a Dovra port (physical functions): transmit
// processing on a tail write, the receive side's filters and ring storage,
// MAC loopback and the hooks the other model parts fill (routing, offloads,
// statistics, receive marks, receive security; see the Rings and DMA block
// of Port in dovra.h for the hooks, the receive marks and the steering).
//
// Receive queue q's registers at 0x1000 + 0x40 q (q from 64 on at 0xD000 +
// 0x40 (q - 64)): base low/high +0/+4, length +8, head +0x10, tail +0x18,
// control +0x28 (declared by the MAC part; bit 25 enable, bit 30 tag
// removal from DovraB on); SRRCTL at 0x2100 + 4 q below 16, else at the
// block + 0x14 (bits 5:0 buffer size in KB, 0: 2 KB; bits 27:25 nonzero:
// advanced layout). Only the head moves by itself: the file keeps what
// software wrote for the others. Transmit queue q (32 on DovraA, 128 after)
// at 0x6000 + 0x40 q: base, length, head and tail as above, control +0x28
// (bit 25 enable), head write-back address +0x38 / +0x3C (bit 0 of the low
// word enables it). Stored here: VLNCTRL 0x5088 (reset 0x8100), RETA
// 0x5C00, RSSRK 0x5C80, ETQF 0x5128 and, below DovraD (where the
// DMA-coalescing part holds them), MRQC 0x5818 and MHADD 0x4268; from DovraB
// on VMOLR 0xF000 and, below DovraD, DMATXCTL 0x4A80 (DovraA's is the time
// sync part's). The receive filters' registers the engine reads (RXCTRL,
// FCTRL, MCSTCTRL, the multicast table, the VLAN table, the receive
// addresses, the steering registers of dovra_steer.h) are declared by other
// parts; the engine mirrors them from their write hooks and again after a
// device reset.
//
// Transmit: a tail write processes the descriptors from head to tail
// while the queue is enabled (and, from DovraB on, DMATXCTL 0x4A80 bit 0):
// legacy ones and advanced data (word 2 bit 29, type bits 23:20 = 3) and
// context (type 2) ones. Data descriptors are gathered up to end of packet
// (bit 24); a legacy descriptor's VLAN command (bit 30) inserts the tag of
// bytes 14-15. Report status (bit 27) sets descriptor done (word 3 bit 0);
// the head moves to the tail and is written back when enabled. A frame
// whose buffer lies outside memory, or shorter than 14 bytes, is lost.
// The hardware owns the descriptors from head to tail - 1.
// Routing: with MAC loopback (HLREG0 0x4240 bit 15) the frame comes back
// to this port's receive side, otherwise it goes to the transmit route
// (nothing without one).
// Receive: with RXCTRL 0x3000 bit 0 set, a frame passes broadcast
// acceptance (FCTRL 0x5080 bit 10, or bit 8), multicast (bit 8
// promiscuous, a receive address, or the table 0x5200 with MCSTCTRL
// 0x5090 bit 2 and offset bits 1:0), unicast (bit 9 promiscuous or a valid
// receive address: 0x5400 + 8 n below 16, 0xA200 + 8 n above) and the
// VLAN filter (VLNCTRL 0x5088 bit 30 with the table 0xA000); it goes to
// the marker's queue (0 without one) when that queue is enabled and has
// descriptors enough, else it is missed. Tag removal: DovraA VLNCTRL
// bit 31, the others the queue's control bit 30; the completed descriptor
// reports the removed tag with status bit 3. Each frame sent or received
// raises a cause in EICR 0x800 (kDmaCauseTx, kDmaCauseRx).
//
// Faults: dma.drop_sent (the next n frames sent are lost), dma.periodic_loss
// (FrameLoss(period, losses)), dma.lost_frames_damaged (those frames arrive
// with a bad CRC, counted in 0x4000), dma.receive_corruption (a received
// frame's last byte inverted), dma.stripped_tag (a removed tag reported one
// more), dma.queue_steering_shift (QueueShift(shift)).
//
// Locking: the transmit side runs in the tail-write hook under the port's
// register-file lock. The receive side's state (rings, filters, causes) is
// kept here under the engine's own lock, a leaf lock, so another port can
// deliver into it from its own transmit without touching this port's
// register file.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "dovra_rsc.h"
#include "dovra_steer.h"
#include "sim/models/dovra.h"
#include "sim/models/model_part.h"
#include "sim/models/ring_dma.h"

namespace sim::dovra {

class RingDma final : public ModelPart {
 public:
  using TransmitFrame = Port::TransmitFrame;
  using ReceiveMarks = Port::ReceiveMarks;

  // The engine of `port` (whose register file runs the transmit side and
  // whose other parts the frame path consults: SR-IOV, receive coalescing,
  // Streamsort, the receive offloads, DMA coalescing) on `device` (its MAC
  // type and revision, and the machine's memory the rings live in).
  RingDma(Port& port, const DovraDevice& device);

  std::string_view Name() const override { return "dma"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  // The mirrored registers again from the file (after a device reset, or
  // once the file is built and the model wrote its own values).
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  // The other parts' hooks (set while the machine is built).
  void SetTransmitRoute(Port::TransmitRoute route) { route_ = std::move(route); }
  void SetTransmitOffload(Port::TransmitOffload offload) { offload_ = std::move(offload); }
  void SetFrameCounter(Port::FrameCounter counter) { counter_ = std::move(counter); }
  void SetReceiveMarker(Port::ReceiveMarker marker) { marker_ = std::move(marker); }
  void SetReceiveSecurity(Port::ReceiveSecurity security) { security_ = std::move(security); }

  // A frame arriving at the port: filtered and stored (Port::ReceiveFrame).
  bool ReceiveFrame(std::span<const uint8_t> frame);
  // Contexts receive coalescing closed, written to their rings.
  void DeliverCoalesced(std::vector<CoalescedFrame>& frames);
  // The copy of a receive queue's SRRCTL (set through the SR-IOV alias).
  void MirrorSrrctl(uint32_t queue, uint32_t value);
  // The causes raised since the last call (EICR reads take them).
  uint32_t TakeCauses() { return causes_.exchange(0); }
  Port::DmaCounters counters() const;

 private:
  using RxQueue = ring::RxRing;
  // The frame being gathered on a transmit queue.
  struct TxQueue {
    TransmitFrame frame;
    bool in_frame = false;
    bool bad = false;  // a buffer outside memory
    bool vlan = false;
    uint16_t vlan_tag = 0;
  };
  // A transmit queue's registers, held once attached (null where the MAC
  // type has none: those are looked up, and found missing, per access).
  struct TxRegisters {
    Register* control = nullptr;
    Register* base_low = nullptr;
    Register* base_high = nullptr;
    Register* length = nullptr;
    Register* head = nullptr;
    Register* tail = nullptr;
    Register* write_back_low = nullptr;
    Register* write_back_high = nullptr;
  };
  // The receive queue of a frame that its pool does not receive.
  static constexpr uint32_t kRefused = 0xFFFFFFFF;

  uint8_t* Host(uint64_t phys, uint64_t length) const;

  // Transmit, under the register file's lock.
  void Transmit(HookContext& ctx, uint32_t q);
  void FinishFrame(HookContext& ctx, TransmitFrame& frame, bool bad, int vlan_tag);
  void RouteFrame(HookContext& ctx, uint32_t queue, std::span<const uint8_t> frame);

  // Receive, under mu_.
  // The valid receive address a destination matches, or -1.
  int MatchedAddressLocked(const uint8_t* dst) const;
  // Unicast, multicast and broadcast acceptance.
  bool AcceptedLocked(const uint8_t* dst) const;
  ReceiveMarks ClassifyLocked(std::span<const uint8_t> f, size_t tagged_l3) const;
  // The receive queue of a frame (the receive steering of dovra.h),
  // kRefused when its pool does not receive.
  uint32_t SteerFrameLocked(std::span<const uint8_t> frame, const ReceiveMarks& marks);
  void StoreCoalescedLocked(const CoalescedFrame& c);
  bool StoreReceivedLocked(std::span<const uint8_t> frame, const ReceiveMarks& marks,
                           uint32_t queue);
  void ResetLocked();

  Port& port_;
  const DovraDevice& device_;
  const uint32_t mac_;
  const bool inverted_;  // DovraA of revision 0: descriptors complemented (dovra_offload.cpp)
  const uint32_t tx_queues_;
  const uint32_t ra_entries_;

  // Under the register file's lock.
  std::vector<TxQueue> tx_;
  std::vector<TxRegisters> tx_registers_;
  Register* dma_tx_control_ = nullptr;
  Register* loopback_control_ = nullptr;  // HLREG0
  std::vector<std::vector<uint8_t>> sent_;  // frames of one descriptor chain
  uint32_t routing_queue_ = 0;              // the transmit queue of the frame being routed

  Port::TransmitRoute route_;
  Port::TransmitOffload offload_;
  Port::FrameCounter counter_;
  Port::ReceiveMarker marker_;
  Port::ReceiveSecurity security_;

  // Faults.
  std::atomic<uint32_t> drop_frames_{0};
  std::atomic<uint32_t> loss_period_{0};  // every loss_period-th frame sent is lost (0: none)
  std::atomic<uint32_t> losses_left_{0};  // of the periodic loss (0: no end)
  std::atomic<uint64_t> routed_{0};       // frames sent since the period was set
  std::atomic<bool> loss_crc_{false};     // the lost frames count as CRC errors
  std::atomic<bool> corrupt_rx_{false}, bad_tag_{false};
  std::atomic<int> queue_shift_{0};  // the steering fault: queues away from the right one

  std::atomic<uint32_t> causes_{0};
  std::atomic<uint64_t> tx_frames_{0}, rx_frames_{0}, rx_missed_{0}, rx_filtered_{0};

  // Receive side, guarded by mu_.
  std::mutex mu_;
  uint32_t rxctrl_ = 0, fctrl_ = 0, vlnctrl_ = 0, mcstctrl_ = 0;
  uint32_t mta_[128] = {};
  uint32_t vfta_[128] = {};
  uint32_t ra_[128][2] = {};
  uint32_t mrqc_ = 0;
  uint32_t reta_[32] = {};
  uint32_t rss_key_[10] = {};
  uint32_t etqf_[8] = {};
  RxQueue rx_[kDmaRxQueues];
  RxSteering steer_;  // five-tuple, traffic classes, DovraA pools
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> secured_;  // a frame the security engines changed
  std::vector<CoalescedFrame> coalesced_;  // contexts a frame closed
};

}  // namespace sim::dovra
