// Streamsort on the Dovra model (DovraB onwards, physical functions): the
// flow-steering filter table the hardware code programs through the
// control, hash and command registers, and the receive queue it picks.
//
// Control 0x0EE00 (init done bit 3 set SetInitNs after a write;
// streamsort.init_never), command 0x0EE2C (add 1, remove 2, query 3; bits
// 1:0 clear kStreamsortCmdNs after the write, a query sets bit 2 when the
// filter exists; bit 8 clears the table; streamsort.cmd_never), the hash
// 0x0EE28 keying each filter (perfect mode: software index and bucket;
// signature mode: signature and bucket), the value, mask and key registers
// stored, statistics 0x0EE4C to 0x0EE5C clear on read. On receive, a
// tunnelled frame (NVGRE: IPv4 protocol 47 with GRE protocol 0x6558;
// VXLAN: UDP to the port in VXLANCTRL 0x507C) goes to the queue (command
// bits 22:16) of the first perfect filter added with the tunnel bit
// (command bit 23) whose compared cloud fields equal the frame's: the inner
// destination MAC (cloud words 0 and 1 bits 15:0, first byte lowest) unless
// 0x0EE74 bits 9:4 were set, the key / VNI word (cloud word 2, first byte
// lowest) unless bits 15:12 were set. Any other IPv4 frame (UDP, TCP, SCTP
// or no layer-4 kind; VLAN-tagged or not) goes to the queue of the first
// filter without the tunnel bit that it matches: a perfect filter when its
// stored fields equal the frame's under the masks of the add (0x0EE3C /
// 0x0EE40 address masks, 0x0EE44 / 0x0EE48 / 0x0EE78 the UDP / TCP / SCTP
// port masks, complemented and bit-reversed; 0x0EE70 the fields not
// compared: VLAN ID, priority, pool, layer-4 kind, flexible bytes), a
// signature filter when the signature hash of the frame's input record
// (the fields 0x0EE70 leaves out zeroed; flexible bytes at the word offset
// of control bits 21:16) under the hash keys 0x0EE68 / 0x0EE6C equals its
// hash. A drop filter's (command bit 9) frames go to the drop queue of
// control bits 14:8 instead.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "sim/models/model_part.h"

namespace sim::dovra {

// A Streamsort command runs this long.
inline constexpr uint64_t kStreamsortCmdNs = 2'000;

struct StreamsortFilter {
  uint32_t hash = 0;     // the key, as the hash register held it
  uint32_t command = 0;  // the add command (queue, pool, flow type, drop, tunnel)
  bool perfect = false;
  // Perfect mode: 0x0EE18, 0x0EE1C, 0x0EE20, 0x0EE24 and the cloud words
  // 0x0EE0C to 0x0EE14 at the add.
  std::array<uint32_t, 4> value{};
  std::array<uint32_t, 3> cloud{};
  uint32_t ip6_mask = 0;  // 0x0EE74 at the add: the cloud fields compared
  // At the add: control 0x0EE00, the field mask 0x0EE70, the address and
  // port masks 0x0EE3C to 0x0EE48 and 0x0EE78, the hash keys.
  uint32_t control = 0, field_mask = 0;
  std::array<uint32_t, 5> masks{};
  std::array<uint32_t, 2> keys{};
};

class Streamsort final : public ModelPart {
 public:
  std::string_view Name() const override { return "streamsort"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;

  std::vector<StreamsortFilter> filters() const;
  void SetInitNs(uint64_t ns) { init_ns_ = ns; }
  // The queue of the filter a received frame matches (see above); false
  // when none does.
  bool Queue(std::span<const uint8_t> frame, uint32_t vxlan_port, uint32_t& queue) const;

 private:
  bool FlowFilterQueue(std::span<const uint8_t> frame, uint32_t& queue) const;

  mutable std::mutex mu_;  // the table: a leaf lock, also taken on receive
  std::map<uint32_t, StreamsortFilter> table_;
  std::atomic<uint64_t> init_ns_{100'000};
  std::atomic<bool> init_never_{false};
  std::atomic<bool> cmd_never_{false};
};

}  // namespace sim::dovra
