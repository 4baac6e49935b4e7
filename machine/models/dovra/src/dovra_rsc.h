// Receive-side coalescing of a Dovra port (DovraB onwards, physical
// functions): consecutive TCP segments of one flow received on a queue
// whose RSCCTL enable (0x102C bit 0, queue 0's) is set and whose receive
// descriptors are advanced are merged into one frame before they are
// written to the ring.
//
// A segment qualifies when it is IPv4 (behind at most one VLAN tag), not a
// fragment, TCP with a payload and no flag but ACK and PSH. It opens a
// context for its flow (addresses and ports) or, when it carries the
// context's next sequence number and header length, adds its payload to
// it. A context closes, and its frame goes to the ring, when
// - a frame of its flow does not continue it (a gap, other flags, no
//   payload): the context first, then that frame as it came;
// - its frame would outgrow one receive buffer (the segment starts a new
//   context) or a PSH segment was added;
// - software writes a throttle register (EITR, 0x820 + 4 v): the interrupt
//   the contexts wait for is due;
// - coalescing is switched off on the queue, or the device resets (the
//   contexts are then dropped).
// The merged frame keeps the first segment's headers with the IPv4 total
// length and header checksum made good; its descriptor's word 0 bits 20:17
// count the segments merged (at most 15).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "sim/models/model_part.h"

namespace sim::dovra {

// A closed context: the queue and the merged frame.
struct CoalescedFrame {
  uint32_t queue = 0;
  std::vector<uint8_t> frame;
  uint32_t segments = 0;
};

class ReceiveCoalescing final : public ModelPart {
 public:
  // Writes closed contexts to their rings (the port's receive side; called
  // without this part's lock).
  using Deliver = std::function<void(std::vector<CoalescedFrame>&)>;

  explicit ReceiveCoalescing(Deliver deliver) : deliver_(std::move(deliver)) {}

  std::string_view Name() const override { return "rsc"; }
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  // A frame steered to `queue` (advanced: the queue's descriptors are).
  // True when a context took it. Contexts it closes are appended to
  // `closed`, to be written before the frame itself.
  bool Offer(uint32_t queue, bool advanced, std::span<const uint8_t> frame, uint32_t buffer_bytes,
             std::vector<CoalescedFrame>& closed);

 private:
  struct Context {
    uint32_t queue = 0;
    uint32_t source = 0, destination = 0;
    uint16_t source_port = 0, destination_port = 0;
    uint32_t next_sequence = 0;
    size_t l3 = 0, tcp_header = 0;  // the IPv4 header's offset, the TCP header's bytes
    std::vector<uint8_t> frame;
    uint32_t segments = 0;
  };
  void CloseAll();
  static void Close(Context& c, std::vector<CoalescedFrame>& closed);

  Deliver deliver_;
  std::mutex mu_;  // leaf
  bool enabled_ = false;  // RSCCTL of queue 0
  bool never_ = false;    // the fault: no segment is ever merged
  std::vector<Context> contexts_;
};

}  // namespace sim::dovra
