// Receive steering of the Dovra model beyond the RSS classification: the
// EtherType filters' queues and the five-tuple filters (DovraB on), the
// traffic classes of multiple packet buffers and the DovraA pools, and the
// VXLAN port the Streamsort cloud filters read. See "Receive steering" in
// dovra.h.
#include "dovra_steer.h"

#include "sim/models/ring_dma.h"

namespace sim::dovra {

namespace {

constexpr uint32_t kMacA = 1, kMacB = 2;

constexpr uint32_t kUp2tc = 0x03020, kVxlanCtrl = 0x0507C;
constexpr uint32_t kPbSplitA = 0x050A0, kPoolCtlA = 0x0581C;
constexpr uint32_t kSaqf = 0x0E000, kDaqf = 0x0E200, kSdpqf = 0x0E400, kFtqf = 0x0E600,
                   kL34timir = 0x0E800;

constexpr uint32_t kPbSplitOn = 1u << 31;
constexpr uint32_t kPoolsOnA = 1u << 0;
constexpr uint32_t kRahPoolShiftA = 18, kRahPoolFieldA = 0xF;

constexpr uint32_t kFtqfEnable = 1u << 31;
constexpr uint32_t kFtqfMaskShift = 25;
constexpr uint32_t kMaskSource = 1u << 0, kMaskDestination = 1u << 1, kMaskSourcePort = 1u << 2,
                   kMaskDestinationPort = 1u << 3, kMaskProtocol = 1u << 4;
constexpr uint32_t kTupleQueueShift = 21, kTupleQueueField = 0x7F;
constexpr uint32_t kEtqs = 0x0EC00;
constexpr uint32_t kEtqsQueueEnable = 1u << 31;
constexpr uint32_t kEtqsQueueShift = 16, kEtqsQueueField = 0x7F;
// FCoE receive redirection: FCRXCTRL (bit 0 on, bit 1 legacy mode) and the
// queue map FCRETA indexed by the low bits of the frame's exchange ID.
constexpr uint32_t kFcRxCtrl = 0x0ED00, kFcReta = 0x0ED10;
constexpr uint32_t kFcRxOn = 1u << 0, kFcRxLegacy = 1u << 1;

// The frame's bytes at `at` as the filter registers hold them: the first
// byte in the lowest bits.
uint32_t Wire32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void RxSteering::Hook(RegisterFile& f, std::mutex& mu) {
  auto word = [&mu](uint32_t* target) {
    return [&mu, target](HookContext&, Register& x, const WriteEvent&) {
      std::lock_guard lock(mu);
      *target = static_cast<uint32_t>(x.value);
    };
  };
  auto array = [&mu](uint32_t* values) {
    return [&mu, values](HookContext&, Register& x, const WriteEvent&) {
      if (x.index >= kTupleFilters) return;
      std::lock_guard lock(mu);
      values[x.index] = static_cast<uint32_t>(x.value);
    };
  };
  if (f.HasRegisterAt(kUp2tc)) f.OnWrite(kUp2tc, word(&up2tc_));
  if (mac_ == kMacA) {
    if (f.HasRegisterAt(kPbSplitA)) f.OnWrite(kPbSplitA, word(&pb_split_));
    if (f.HasRegisterAt(kPoolCtlA)) f.OnWrite(kPoolCtlA, word(&pool_ctl_));
    return;
  }
  if (f.HasRegisterAt(kVxlanCtrl)) f.OnWrite(kVxlanCtrl, word(&vxlan_port_));
  const std::pair<uint32_t, uint32_t*> tuples[] = {
      {kSaqf, saqf_}, {kDaqf, daqf_}, {kSdpqf, sdpqf_}, {kFtqf, ftqf_}, {kL34timir, l34timir_}};
  for (const auto& [offset, values] : tuples) {
    if (f.HasRegisterAt(offset)) f.OnWrite(offset, array(values));
  }
  auto filter = [&mu](uint32_t* values) {
    return [&mu, values](HookContext&, Register& x, const WriteEvent&) {
      if (x.index >= kEtherTypeFilters) return;
      std::lock_guard lock(mu);
      values[x.index] = static_cast<uint32_t>(x.value);
    };
  };
  if (f.HasRegisterAt(kEtqs)) f.OnWrite(kEtqs, filter(etqs_));
  if (f.HasRegisterAt(kFcRxCtrl)) f.OnWrite(kFcRxCtrl, word(&fcoe_ctrl_));
  if (f.HasRegisterAt(kFcReta)) {
    f.OnWrite(kFcReta, [this, &mu](HookContext&, Register& x, const WriteEvent&) {
      if (x.index >= kFcoeQueueEntries) return;
      std::lock_guard lock(mu);
      fcoe_queues_[x.index] = static_cast<uint32_t>(x.value);
    });
  }
}

void RxSteering::SyncLocked(HookContext& ctx) {
  auto get = [&ctx](uint32_t offset) { return static_cast<uint32_t>(ctx.Get(offset)); };
  up2tc_ = get(kUp2tc);
  pb_split_ = mac_ == kMacA ? get(kPbSplitA) : 0;
  pool_ctl_ = mac_ == kMacA ? get(kPoolCtlA) : 0;
  vxlan_port_ = mac_ == kMacA ? 0 : get(kVxlanCtrl);
  for (uint32_t i = 0; i < kTupleFilters; i++) {
    const bool tuples = mac_ != kMacA;
    saqf_[i] = tuples ? get(kSaqf + 4 * i) : 0;
    daqf_[i] = tuples ? get(kDaqf + 4 * i) : 0;
    sdpqf_[i] = tuples ? get(kSdpqf + 4 * i) : 0;
    ftqf_[i] = tuples ? get(kFtqf + 4 * i) : 0;
    l34timir_[i] = tuples ? get(kL34timir + 4 * i) : 0;
  }
  for (uint32_t i = 0; i < kEtherTypeFilters; i++)
    etqs_[i] = mac_ != kMacA ? get(kEtqs + 4 * i) : 0;
  fcoe_ctrl_ = mac_ != kMacA ? get(kFcRxCtrl) : 0;
  for (uint32_t i = 0; i < kFcoeQueueEntries; i++)
    fcoe_queues_[i] = mac_ != kMacA ? get(kFcReta + 4 * i) : 0;
}

bool RxSteering::TupleQueueLocked(std::span<const uint8_t> f, uint32_t& queue) const {
  size_t l3 = 14;
  uint16_t type = ring::Be16(&f[12]);
  if (type == 0x8100 && f.size() >= 18) {
    type = ring::Be16(&f[16]);
    l3 = 18;
  }
  if (type != 0x0800 || f.size() < l3 + 20) return false;
  const uint8_t proto = f[l3 + 9];
  const uint32_t code = proto == 6 ? 0 : proto == 17 ? 1 : proto == 132 ? 2 : 3;
  const size_t l4 = l3 + (f[l3] & 0xF) * 4u;
  const bool ports = code != 3 && f.size() >= l4 + 4;
  const uint32_t source = Wire32(&f[l3 + 12]), destination = Wire32(&f[l3 + 16]);
  const uint32_t port_words = ports ? Wire32(&f[l4]) : 0;
  int best = -1;
  uint32_t best_priority = 0;
  for (uint32_t i = 0; i < kTupleFilters; i++) {
    const uint32_t control = ftqf_[i];
    if (!(control & kFtqfEnable)) continue;
    const uint32_t mask = (control >> kFtqfMaskShift) & 0x1F;
    if (!(mask & kMaskProtocol) && (control & 3) != code) continue;
    if (!(mask & kMaskSource) && saqf_[i] != source) continue;
    if (!(mask & kMaskDestination) && daqf_[i] != destination) continue;
    if (!(mask & kMaskSourcePort) && (!ports || (sdpqf_[i] & 0xFFFF) != (port_words & 0xFFFF)))
      continue;
    if (!(mask & kMaskDestinationPort) && (!ports || (sdpqf_[i] >> 16) != (port_words >> 16)))
      continue;
    const uint32_t priority = (control >> 2) & 7;
    if (best < 0 || priority > best_priority) {
      best = static_cast<int>(i);
      best_priority = priority;
    }
  }
  if (best < 0) return false;
  queue = (l34timir_[best] >> kTupleQueueShift) & kTupleQueueField;
  return true;
}

uint32_t RxSteering::QueueLocked(std::span<const uint8_t> frame, uint32_t mrqc, uint32_t rah,
                                 uint32_t queue, int ether_filter) const {
  // The EtherType filter the frame matched steers it while its queue
  // enable is set.
  if (mac_ != kMacA && ether_filter >= 0 && ether_filter < static_cast<int>(kEtherTypeFilters) &&
      (etqs_[ether_filter] & kEtqsQueueEnable))
    return (etqs_[ether_filter] >> kEtqsQueueShift) & kEtqsQueueField;
  // An FCoE frame (behind an EtherType filter) while redirection is on:
  // the originator's exchange ID, or in legacy mode (DovraB's only one) the
  // responder's for a frame from the originator (F_CTL exchange-context
  // bit clear).
  const size_t type_at = frame.size() >= 18 && ring::Be16(&frame[12]) == 0x8100 ? 16 : 12;
  const size_t fc = type_at + 16;  // the FC header, after the FCoE header
  if (mac_ != kMacA && ether_filter >= 0 && (fcoe_ctrl_ & kFcRxOn) && frame.size() >= fc + 20 &&
      ring::Be16(&frame[type_at]) == 0x8906) {
    const bool from_responder = (frame[fc + 9] & 0x80) != 0;
    const bool legacy = mac_ == kMacB || (fcoe_ctrl_ & kFcRxLegacy) != 0;
    const size_t id_at = legacy && !from_responder ? fc + 18 : fc + 16;
    return fcoe_queues_[ring::Be16(&frame[id_at]) % kFcoeQueueEntries] & 0x7F;
  }
  if (mac_ != kMacA && TupleQueueLocked(frame, queue)) return queue;
  const bool tagged = frame.size() >= 18 && ring::Be16(&frame[12]) == 0x8100;
  const uint32_t priority = tagged ? frame[14] >> 5 : 0;
  if (mac_ == kMacA) {
    const uint32_t pool = (pool_ctl_ & kPoolsOnA) ? (rah >> kRahPoolShiftA) & kRahPoolFieldA : 0;
    if (pb_split_ & kPbSplitOn) return pool + 8 * priority;
    return (pool_ctl_ & kPoolsOnA) ? pool : queue;
  }
  // Multiple packet buffers without pools (MRQC mode 2 or 3): the traffic
  // class of the user priority, 16 queues each.
  const uint32_t mode = mrqc & 0xF;
  if (mode == 2 || mode == 3) return 16 * ((up2tc_ >> (3 * priority)) & 7);
  return queue;
}

}  // namespace sim::dovra
