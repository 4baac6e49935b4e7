// The Elvo queue-pair engine (part "queues"): per port (each of the board's
// two or four) a control queue pair
// that executes control WQEs, the completion queues and the completion event
// queue they create, the NIC queue pair's send and receive rings, and the
// statistics counters. Everything runs in the register file's hooks, on the
// writer's thread, before the write returns.
//
// Registers (indexed unless noted; P = port * 0x200):
//   port*8, port*8+4  control QP context, low and high word of its address.
//              Writing the low word makes the engine read the 16-byte
//              context (word 0 0x400, words 2-3 the control WQE ring) and
//              set status bit 8.
//   port*8+0x40 status, read-only: bit 8 control QP ready, bit 9 control CQ
//              ready (its create-CQ WQE done), bit 11 event queue ready.
//   window 0x40 work doorbell of the function's port: bit 23 set and id =
//              port: count (bits 24-31) control WQEs from the control ring;
//              bit 23 set and id = the NIC QP: count send WQEs; bit 23
//              clear and id = the NIC QP: count receive WQEs handed over.
//              id is bits 0-17.
//   window 0x44 completion-queue doorbell: CQ id bits 0-14, count bits 16-28,
//              bit 29 arm. The count answers that many CQEs and adds as many
//              credits (CQEs the CQ may still take, at most its entry count;
//              a CQE that finds no credit is lost). Arming lets the CQ's
//              next CQE post an event entry; a CQ armed while it holds
//              unanswered CQEs posts one at once instead. So each event
//              stands for one or more CQEs, and the 32-entry event queue
//              never overflows while the host answers what it takes.
//   0x2100-0x2188+P statistics, clear on read (below).
//
// Control WQEs (64 bytes, opcode word 0 bits 0-5, words 2-3 the completion
// context): 3 create CQ (word 1 event queue << 16 | CQ id, count word 0 bits
// 16-23, ring words 6-7, CQ context words 8-9); 5 destroy CQ; 22 create the
// event queue (ring words 6-7, entries word 1); 24 destroy it; 0 create the
// NIC QP (id word 1, its 24-byte context at words 6-7: send ring words 2-3,
// receive ring words 4-5; its CQ is the CQ of the same id); 2 destroy it.
// Each is answered by a 32-byte control CQE on the port's control CQ (words
// 2-3 the context, 5 the QP id, 6 the error code, 7 valid | 0x100 | opcode)
// and, while the control CQ is armed, an event entry carrying its context,
// except: creating or
// destroying the control CQ itself writes nothing (bit 9 tells), creating
// the event queue writes its CQE without an event, and nothing is written
// while the control CQ does not exist. Bad operations get error codes: 1
// bad ring or context address, 2 unknown CQ or QP, 3 the QP's CQ missing, 4
// unknown opcode.
//
// Send WQE (64 bytes): length word 1, buffer words 6-7. The frame goes out
// while the transmit enable (0x2000+P bit 0) is on: back to the port in PHY
// loopback or through a plug, to the other port when the ports are wired,
// else nowhere (PhyPart::Destination); it is then answered by a send CQE
// (16 bytes, word 3 valid | 1 << 24 | length) on the QP's CQ (and an event
// entry with that CQ's context while it is armed). With the transmit enable off the WQE is
// completed the same way but nothing is sent.
// A frame reaching a port fills the receive WQE at the ring's next slot
// (word 0 the buffer size, words 2-3 its address) while the port's NIC QP
// exists, has a WQE handed over, and MacPart::Admits the frame; a receive
// CQE (word 3 valid | error << 16 | length stored) and, while the CQ is
// armed, an event entry follow. A frame longer than the buffer is cut and
// its CQE has error 1.
//
// Statistics: each frame sent is counted once among 0x2108/0x210C
// (unicast, 64-bit), 0x2118 (broadcast), 0x2138 (multicast), its bytes in
// 0x2100/0x2104; each frame that reaches an admitting port once among
// 0x2144/0x2148 (unicast, 64-bit), 0x2180 (broadcast), 0x2184
// (multicast), 0x2154 (cut to its buffer), 0x217C (received with an error),
// 0x2188 (no receive WQE handed over), its bytes in 0x213C/0x2140; a frame
// the filter refuses counts in 0x2174. Other counters stay 0.
//
// Named faults: queues.cqe_error (value: a mask of opcodes, bit n for
// opcode n, whose control CQEs carry error code 0x10), queues.cqe_missing
// (mask of opcodes whose CQE and event are never written),
// queues.status_stuck (mask of status bits 0x100, 0x200, 0x800 that never
// set), queues.drop_frames (the next n frames sent are lost on the wire;
// UINT64_MAX every one), queues.drop_every (from when it is set, every nth
// frame sent is lost: the nth, the 2nth, ...; resets of the adapter do not
// restart the count) with queues.drop_every_times (how many it loses; no
// end by default), queues.corrupt_frames (the next n frames sent have
// their last byte inverted), queues.rx_error (the next n receive CQEs carry
// error code 2; the frame is stored).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::elvo {

class PhyPart;

// Host memory of a simulated physical range; null outside RAM.
using MemoryFn = std::function<uint8_t*(uint64_t phys, uint64_t length)>;

inline constexpr uint32_t kStatusQpReady = 0x100;
inline constexpr uint32_t kStatusCqReady = 0x200;
inline constexpr uint32_t kStatusEqReady = 0x800;
inline constexpr uint32_t kControlCqeSize = 32;
inline constexpr uint32_t kNicCqeSize = 16;
inline constexpr uint32_t kWqeSize = 64;
inline constexpr uint32_t kQpRingEntries = 32;

class QueuePart : public ModelPart {
 public:
  // The engine of a board of `ports` ports (at most kMaxPorts).
  QueuePart(PhyPart& phy, MemoryFn memory, uint32_t ports);

  std::string_view Name() const override { return "queues"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  // For tests.
  struct ControlRecord {
    uint32_t port = 0;
    uint32_t slot = 0;
    std::array<uint32_t, 16> wqe{};
  };
  // Every control WQE taken, in order.
  std::vector<ControlRecord> ControlLog();
  struct Frame {
    uint32_t port = 0;  // the sender
    std::vector<uint8_t> bytes;
  };
  // The last frames put on the wire (after the faults), in order; at most
  // 512 are kept.
  std::vector<Frame> Sent();
  // Every frame put on the wire since power-up.
  uint64_t FramesSent();
  bool CqExists(uint32_t port, uint32_t cq_id);
  uint32_t CqCredits(uint32_t port, uint32_t cq_id);
  bool EventQueueExists(uint32_t port);
  bool QpExists(uint32_t port);
  // Receive WQEs handed over and not yet filled.
  uint32_t ReceivesPosted(uint32_t port);
  // CQEs lost for want of credit.
  uint32_t LostCqes(uint32_t port);

 private:
  struct Cq {
    uint64_t ring = 0;
    uint32_t entries = 0;
    uint64_t context = 0;
    uint32_t index = 0;
    uint32_t credits = 0;
    uint32_t outstanding = 0;  // CQEs written and not yet answered by a doorbell
    bool armed = false;
  };
  struct Port {
    bool control_live = false;
    uint64_t control_ring = 0;
    uint32_t control_index = 0;
    std::map<uint32_t, Cq> cqs;
    bool eq_live = false;
    uint64_t eq_ring = 0;
    uint32_t eq_entries = 0;
    uint32_t eq_index = 0;
    bool qp_live = false;
    uint32_t qp_id = 0;
    uint64_t send_ring = 0;
    uint64_t receive_ring = 0;
    uint32_t send_index = 0;
    uint32_t receive_index = 0;
    uint32_t receive_posted = 0;
    uint32_t lost_cqes = 0;
  };

  void ContextWritten(HookContext& ctx, uint32_t port);
  void WorkDoorbell(HookContext& ctx, uint32_t port, uint32_t value);
  void CqDoorbell(uint32_t port, uint32_t value);
  void RunControl(HookContext& ctx, uint32_t port, const std::array<uint32_t, 16>& wqe);
  void Send(HookContext& ctx, uint32_t port);
  void Deliver(HookContext& ctx, uint32_t port, std::vector<uint8_t> frame);
  bool WriteNicCqe(Port& p, uint32_t cq_id, uint32_t word3);
  void PostEvent(Port& p, uint64_t context);
  void SetStatus(HookContext& ctx, uint32_t port, uint32_t bit, bool on);
  void Count(HookContext& ctx, uint32_t port, uint32_t reg, uint64_t n, bool wide = false);
  uint8_t* Host(uint64_t phys, uint64_t length) { return memory_(phys, length); }

  PhyPart& phy_;
  MemoryFn memory_;
  std::mutex mu_;  // taken inside the file's lock; guards what tests read
  uint32_t port_count_;
  std::array<Port, 4> ports_;
  std::deque<ControlRecord> control_log_;
  std::deque<Frame> sent_;
  uint64_t frames_sent_ = 0;
  uint64_t cqe_error_ = 0;
  uint64_t cqe_missing_ = 0;
  uint64_t status_stuck_ = 0;
  uint64_t drop_frames_ = 0;
  uint64_t drop_every_ = 0;
  uint64_t drop_seen_ = 0;  // frames counted towards drop_every_
  uint64_t drop_times_ = UINT64_MAX;  // losses drop_every_ has left
  uint64_t corrupt_frames_ = 0;
  uint64_t rx_error_ = 0;
};

}  // namespace sim::elvo
