// The PF side of the Dovra model's virtual functions (DovraB onwards,
// physical functions). No VF is on the bus: a VF reaches all of this
// through its PF's window.
//
// Pools: in pool mode (MRQC bits 3:0 = 0x8 or 0xA) a unicast frame whose
// receive address is in pool p (MPSAR 0xA600 + 8n, the lowest bit of the
// pair) goes to PF queue 2p in mode 8 (two queues a pool, no RSS), 4p +
// the RSS queue's low two bits in mode 0xA (four a pool), 2p + its low bit
// in mode 0xB, while VFRE 0x51E0/0x51E4 bit p is set, else it is dropped.
// While the function's VFs are enabled (SR-IOV control bit 0) a frame from
// a pool leaves only while its VFTE 0x8110/0x8114 bit is set; one
// addressed to another pool's receive address stays in the adapter (the
// internal switch) and goes to that pool's queue.
// The per-pool counters of PF space, by pool p: received packets 0x101C +
// 64p and octets 0x1020 + 64p, multicast received 0xD01C + 64p,
// transmitted packets 0x8300 + 4p and octets 0x8400 + 8p, each 32 bits and
// wrapping (writes set them; a device reset clears them). SRRCTL of queues
// 0-15 is also reached at 0x1014 + 0x40q. Stored: the pool control PFVTCTL
// 0x11000 and, from DovraD on, the VF indirect window 0x11088/0x1108C.
// The PF-driver stand-in (param "pf_driver", default off) answers a VF's
// reset request (word 0 = 1) when the VF raises its request bit:
// acknowledge, then the reply 0x80000001, the address of receive-address
// entry v + 1 and the multicast filter type (MCSTCTRL bits 1:0) with the
// PF's status bit; the request never reaches MBVFICR.
//
// Faults: sriov.pf_reply_without_ack (param "pf_driver_no_ack"): the
// reply's word 0 lacks the acknowledge flag (0x00000001);
// sriov.switch_drops (param "switch_drops"): the internal switch takes a
// frame for another pool off the wire and loses it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "sim/models/model_part.h"

namespace sim {
class DeviceModel;
}

namespace sim::dovra {

class Port;

class Sriov final : public ModelPart {
 public:
  static constexpr uint32_t kPools = 64;
  // The DMA's copy of a receive queue's SRRCTL (set through the alias).
  using MirrorSrrctl = std::function<void(uint32_t queue, uint32_t value)>;
  struct Settings {
    bool dovra_d_on = false;  // the VF indirect window
    bool pf_driver = false;
    bool pf_driver_no_ack = false;
    bool switch_drops = false;
  };

  // Function `index` of `device` is the port's (its SR-IOV control; added
  // after the parts are built); `port` takes the frames the internal switch
  // delivers.
  Sriov(Port& port, const DeviceModel& device, uint32_t index, const Settings& settings,
        MirrorSrrctl mirror);

  std::string_view Name() const override { return "sriov"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  void SetPfDriver(bool on) { pf_driver_.store(on); }
  uint32_t pf_driver_answers() const { return answers_.load(); }

  // The ring engine's calls (under its lock or the file's; leaf state).
  // The receive queue of a frame that matched receive address `entry` (-1:
  // none); false when its pool does not receive.
  bool PoolQueue(uint32_t mrqc, int entry, uint32_t& queue) const;
  void CountPoolFrame(bool transmitted, uint32_t queue, std::span<const uint8_t> frame);
  // A frame sent from transmit queue `queue`: true when it does not leave
  // the port (its pool may not send, or the internal switch delivered it to
  // another pool).
  bool SwitchFrame(HookContext& ctx, uint32_t queue, std::span<const uint8_t> frame);
  // The stand-in's answer to VF v's request (true: answered; the mailbox
  // part's, under the file's lock).
  bool PfDriverAnswers(HookContext& ctx, uint32_t v);

 private:
  static constexpr uint32_t kEntries = 128;  // receive addresses
  enum Counter : uint32_t { kRxPackets, kRxOctets, kRxMulticast, kTxPackets, kTxOctets, kCounters };

  static bool Bit(const std::array<std::atomic<uint32_t>, 2>& words, uint32_t pool) {
    return (words[pool / 32].load() >> (pool % 32)) & 1;
  }
  // The pool of receive-address entry n: the lowest pool bit of its pair.
  int PoolOf(uint32_t n) const;
  // Whether a frame of the pool may leave it (its transmit enable).
  bool PoolMaySend(uint32_t pool) const;

  Port& port_;
  const DeviceModel& device_;
  const uint32_t index_;
  const bool dovra_d_on_;
  MirrorSrrctl mirror_;
  std::atomic<bool> pf_driver_{false};
  std::atomic<bool> reply_without_ack_{false};
  std::atomic<bool> switch_drops_{false};
  std::atomic<uint32_t> answers_{0};
  // Copies of the pool registers, read on the frame path.
  std::array<std::atomic<uint32_t>, 2 * kEntries> mpsar_{};
  std::array<std::atomic<uint32_t>, 2> vfre_{}, vfte_{};
  std::array<std::array<std::atomic<uint32_t>, kPools>, kCounters> counters_{};
};

}  // namespace sim::dovra
