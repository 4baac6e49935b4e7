// The receive queue of a frame on the Dovra model beyond the RSS
// classification: five-tuple filters, traffic classes of multiple packet
// buffers and the DovraA pools (see "Receive steering" in dovra.h). The
// registers it reads are mirrored here from their write hooks, so a frame
// arriving from any thread is steered without the register file.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "sim/registers.h"

namespace sim::dovra {

class RxSteering {
 public:
  static constexpr uint32_t kTupleFilters = 128;
  static constexpr uint32_t kEtherTypeFilters = 8;
  static constexpr uint32_t kFcoeQueueEntries = 8;

  explicit RxSteering(uint32_t mac) : mac_(mac) {}
  // Hooks the mirrored registers the file declares; their writes take `mu`.
  void Hook(RegisterFile& f, std::mutex& mu);
  // The mirrors again from the file (after a reset); under `mu`.
  void SyncLocked(HookContext& ctx);
  // The queue of a received frame, `queue` being the classification's.
  // `rah` is the high word of the receive address the destination matched
  // (0 without one); `ether_filter` the EtherType filter it matched (-1:
  // none). Under `mu`.
  uint32_t QueueLocked(std::span<const uint8_t> frame, uint32_t mrqc, uint32_t rah,
                       uint32_t queue, int ether_filter) const;
  // The VXLAN UDP port (VXLANCTRL 0x507C bits 15:0; 0: none). Under `mu`.
  uint32_t vxlan_port() const { return vxlan_port_ & 0xFFFF; }

 private:
  // The queue of the highest-priority five-tuple filter the frame matches.
  bool TupleQueueLocked(std::span<const uint8_t> frame, uint32_t& queue) const;

  uint32_t mac_;
  uint32_t up2tc_ = 0, pb_split_ = 0, pool_ctl_ = 0, vxlan_port_ = 0;
  uint32_t saqf_[kTupleFilters] = {}, daqf_[kTupleFilters] = {}, sdpqf_[kTupleFilters] = {},
           ftqf_[kTupleFilters] = {}, l34timir_[kTupleFilters] = {};
  uint32_t etqs_[kEtherTypeFilters] = {};
  uint32_t fcoe_ctrl_ = 0, fcoe_queues_[kFcoeQueueEntries] = {};
};

}  // namespace sim::dovra
