// The DMA engine's receive side: acceptance, queue choice, pools and the
// completed descriptors (ambri_dma.h).
#include "sim/models/ambri_dma.h"

#include <algorithm>
#include <cstring>

#include "ambri_dma_internal.h"
#include "sim/models/ambri.h"
#include "sim/models/ambri_afilter.h"
#include "sim/models/ambri_rxfilter.h"
#include "sim/models/ambri_security.h"

namespace sim::ambri {

using namespace dma_internal;

// ---- Receive ----

bool AmbriDma::AcceptLocked(std::span<const uint8_t> frame) const {
  const uint8_t* dst = frame.data();
  // Broadcast is settled by these two control bits alone; neither the address entries nor the hash
  // table is asked.
  if (IsBroadcast(dst)) return (rctl_ & (kRctlBroadcast | kRctlMulticastPromisc)) != 0;
  const bool open = rx_filters_ != nullptr && rx_filters_->AdmitsUnprogrammed();
  if (dst[0] & 1) {
    if (rctl_ & kRctlMulticastPromisc) return true;
    // A receive address holding the group address takes it as exactly as a
    // unicast one.
    if (MatchedAddressLocked(dst) >= 0 || open) return true;
    // Twelve bits of the last two address bytes pick one bit of the hash table. With shift 0,
    // bytes 0x12 and 0x34 give 0x341, which is word 26, bit 1.
    const uint32_t shift = (rctl_ >> 12) & 3;
    const uint32_t hash = ((dst[4] >> (4 - shift)) | (dst[5] << (4 + shift))) & 0xFFF;
    return (mta_words_[hash >> 5] >> (hash & 31)) & 1;
  }
  if (rctl_ & kRctlUnicastPromisc) return true;
  return MatchedAddressLocked(dst) >= 0 || open;
}

// Returns the index of the first matching entry, or -1. The address is packed the way the
// registers hold it: 00:11:22:33:44:55 becomes low 0x33221100 and high 0x5544.
int AmbriDma::MatchedAddressLocked(const uint8_t* dst) const {
  const uint32_t low = static_cast<uint32_t>(dst[0]) | dst[1] << 8 | dst[2] << 16 |
                       static_cast<uint32_t>(dst[3]) << 24;
  const uint32_t high = static_cast<uint32_t>(dst[4]) | dst[5] << 8;
  const uint32_t entries = rx_addr16_ != 0 ? 32 : 16;
  for (uint32_t i = 0; i < entries; i++) {
    // The high word also carries the valid bit and the pool field, so only its low 16 bits are
    // compared.
    if ((ra_[i][1] & kRahValid) && ra_[i][0] == low && (ra_[i][1] & 0xFFFF) == high) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Chooses the queue when neither the caller nor a receive filter has. With pools on, group frames
// and unmatched addresses start from queue 0.
uint32_t AmbriDma::RxQueueLocked(std::span<const uint8_t> frame) const {
  uint32_t queue = 0;
  if (PoolsOnLocked()) {
    const int entry = (frame[0] & 1) ? -1 : MatchedAddressLocked(frame.data());
    if (entry >= 0) {
      queue = PoolOfLocked(entry);
      // If the function has no enabled receive queue, the pool number itself goes on as the queue,
      // reduced modulo kPfQueues at the end.
      const int vf = VfReceiveQueueLocked(queue);  // the pool's function receives it
      if (vf >= 0) return static_cast<uint32_t>(vf);
    }
  } else if (traffic_classes_ && (mrqc_ & 7) == 1) {
    const bool tagged = frame.size() >= 18 && Be16(&frame[12]) == 0x8100;
    // The lowest priority bit of the tag decides: tag 0x2000 gives queue 2, while tag 0 and
    // untagged frames give queue 0.
    if (tagged) queue = 2 * ((Be16(&frame[14]) >> 13) & 1);
  }
  // The fault moves the frame one queue on, and the modulo keeps the result among the first
  // kPfQueues. Frames for a function's queue have already returned and are not moved.
  if (bad_queue_.load()) queue++;
  return queue % kPfQueues;
}

// The mode field is compared in two bits under kAmbriQ and in three bits under the other schemes,
// with a different value for each.
bool AmbriDma::PoolsOnLocked() const {
  return pool_scheme_ == PoolScheme::kAmbriQ ? (mrqc_ & 3) == 2
                                             : pool_scheme_ != PoolScheme::kNone && (mrqc_ & 7) == 3;
}

// The entry must be a real index, so callers test for -1 first.
uint32_t AmbriDma::PoolOfLocked(int entry) const {
  const uint32_t field = (ra_[entry][1] >> 18) & 0xFF;
  // In the one-hot scheme the set bit's position is the pool: 0x04 gives pool 2. Zero is handled
  // apart because countr_zero would give 32.
  return pool_scheme_ != PoolScheme::kOneHot ? field
         : field == 0                        ? 0
                                             : static_cast<uint32_t>(std::countr_zero(field));
}

// Returns -1 when the pool has no function, its receive side is off or its first queue is
// disabled; callers then fall back to a queue below kPfQueues.
int AmbriDma::VfReceiveQueueLocked(uint32_t pool) const {
  if (pool >= vf_count_.load() || !((vf_rx_.load() >> pool) & 1)) return -1;
  const uint32_t q = VfQueue(pool, 0);
  return (rx_[q].rxdctl & kQueueEnable) != 0 ? static_cast<int>(q) : -1;
}

// True means the address belongs to a local pool, even if DeliverLocked then drops the frame;
// false leaves the frame to the caller. The lock is taken here, so the caller must not hold mu_.
bool AmbriDma::SwitchFromVf(std::span<const uint8_t> frame) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!PoolsOnLocked() || (frame[0] & 1)) return false;
  const int entry = MatchedAddressLocked(frame.data());
  if (entry < 0) return false;
  const uint32_t pool = PoolOfLocked(entry);
  // A function's frame to its own address comes back to it.
  const int to = VfReceiveQueueLocked(pool);
  DeliverLocked(frame, to >= 0 ? to : static_cast<int>(pool % kPfQueues));
  return true;
}

// Slots 0 and 1 count frames received and sent, 2 and 3 their octets, and 4 received group frames,
// broadcast included. A 60-byte frame adds 64 octets.
void AmbriDma::CountVf(uint32_t vf, bool transmit, std::span<const uint8_t> frame) {
  std::atomic<uint32_t>* c = vf_counters_[vf];
  const uint32_t octets = static_cast<uint32_t>(frame.size() + kFcsBytes);
  if (transmit) {
    c[1].fetch_add(1);
    c[3].fetch_add(octets);
    return;
  }
  c[0].fetch_add(1);
  c[2].fetch_add(octets);
  if (frame[0] & 1) c[4].fetch_add(1);
}

uint32_t AmbriDma::RxBufferSizeLocked(const RxQueue& q) const {
  // The low seven bits give the size in KiB, so 2 means 2048 bytes. Zero falls back to the receive
  // control's code.
  if (layout_ == DescriptorLayout::kAdvanced && (q.srrctl & 0x7F) != 0) {
    return (q.srrctl & 0x7F) * 1024;
  }
  // The size extension picks the row: code 1 means 1024 bytes without it and 16384 with it.
  static constexpr uint32_t kSizes[2][4] = {{2048, 1024, 512, 256}, {2048, 16384, 8192, 4096}};
  return kSizes[(rctl_ & kRctlSizeExtension) ? 1 : 0][(rctl_ >> 16) & 3];
}

bool AmbriDma::RxExtendedLocked(const RxQueue& q) const {
  switch (layout_) {
    case DescriptorLayout::kExtended:
      return (rfctl_ & kRfctlExtendedStatus) != 0;
    case DescriptorLayout::kAdvanced:
      return ((q.srrctl >> 25) & 7) != 0;
    default:
      return false;
  }
}

// Runs with mu_ held. A negative forced_queue lets the engine choose. Returns true when the frame
// was stored or held for later, false when it was dropped.
bool AmbriDma::DeliverLocked(std::span<const uint8_t> frame, int forced_queue) {
  if (rx_filters_ != nullptr && frame.size() >= 14) {
    // Unpacks entry 0 lowest byte first, undoing the packing in MatchedAddressLocked. The filters
    // are told before the enable and acceptance tests, so they also hear of frames dropped there.
    const uint8_t station[6] = {
        static_cast<uint8_t>(ra_[0][0]),       static_cast<uint8_t>(ra_[0][0] >> 8),
        static_cast<uint8_t>(ra_[0][0] >> 16), static_cast<uint8_t>(ra_[0][0] >> 24),
        static_cast<uint8_t>(ra_[0][1]),       static_cast<uint8_t>(ra_[0][1] >> 8)};
    rx_filters_->Arrived(frame, MatchedAddressLocked(frame.data()) >= 0, station);
  }
  if (!(rctl_ & kRctlEnable) || frame.size() < 14 || !AcceptLocked(frame)) {
    rx_filtered_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // The security engines first: the frame as they store it, and their bits.
  SecurityPart::RxBits security{};
  // From here on frame may be a view of secured_rx_, so that buffer must stay unchanged until the
  // function returns.
  if (security_ != nullptr && security_->Receive(frame, secured_rx_, security)) frame = secured_rx_;
  bool vlan = false;
  uint16_t tag = 0;
  const bool tagged = frame.size() >= 18 && Be16(&frame[12]) == 0x8100;
  if (tagged) {
    tag = Be16(&frame[14]);
    const uint32_t id = tag & 0xFFF;
    // The table has one bit per VLAN id: id 100 is word 3, bit 4.
    if ((rctl_ & kRctlVlanFilter) && !vlan_filter_open_.load() &&
        !((vfta_[id >> 5] >> (id & 31)) & 1)) {
      rx_filtered_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    vlan = (ctrl_ & kCtrlVlanStrip) != 0;
  }
  // Lengths here exclude the frame check sequence: 14 header bytes plus 1500 of payload, and four
  // more for a tag.
  const size_t limit = (rctl_ & kRctlLongPackets) ? 16384 : (tagged ? 1518 : 1514);
  if (frame.size() > limit) {
    rx_filtered_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  bool bad_fcs = false;
  // Each accepted frame claims at most one pending fault. A failed exchange reloads n, so the loop
  // retries until it wins or the count is zero and cannot take the count below zero.
  for (uint32_t n = bad_fcs_frames_.load(); n != 0 && !bad_fcs;) {
    bad_fcs = bad_fcs_frames_.compare_exchange_weak(n, n - 1);
  }
  if (bad_fcs) {
    AddStatistic(kStatCrcErrors, 1);
    if (!(rctl_ & kRctlStoreBad)) {
      rx_filtered_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
  }
  // The frame as it is stored: without a stripped tag, with the frame check
  // sequence unless the receive control strips it.
  std::span<const uint8_t> f = frame;
  // The receive filters may steer the frame to a queue of their own; a
  // virtual function's frame keeps the queue it was switched to.
  RxFilterPart::Verdict filtered;
  if (rx_filters_ != nullptr && forced_queue < 0) filtered = rx_filters_->Classify(frame, mrqc_, rxcsum_);
  const uint32_t queue = forced_queue >= 0 ? static_cast<uint32_t>(forced_queue)
                         : filtered.steered ? filtered.queue
                                            : RxQueueLocked(frame);
  // A function's queues always strip the frame check sequence.
  const bool keep_crc = !(rctl_ & kRctlStripCrc) && queue < kPfQueues;
  const bool corrupt = corrupt_rx_.load();
  if (vlan || keep_crc || corrupt) {
    // The incoming bytes are read-only, so edits are made on a copy. A frame needing none is
    // stored straight from its own span.
    ring::Assign(scratch_, frame);
    // Bytes 12 to 15 are the tag. Its value was saved above and reaches the host in the descriptor
    // instead.
    if (vlan) scratch_.erase(scratch_.begin() + 12, scratch_.begin() + 16);
    // Done before CheckFrame, so the checksum result reflects the damage when the last byte lies
    // inside the summed length.
    if (corrupt) scratch_.back() ^= 0xFF;
    f = scratch_;
  }
  if (vlan && bad_tag_.load()) tag = static_cast<uint16_t>(tag + 1);
  RxChecks checks = CheckFrame(f, rxcsum_ & kRxCsumIp, rxcsum_ & kRxCsumL4);
  if (bad_fcs) checks.errors |= kRxErrCrc;
  if (keep_crc) {
    // Computed over the bytes as stored, after any tag was removed, so it fits what the host sees.
    // The fault flips one bit to make it wrong, and the loop appends it lowest byte first.
    const uint32_t crc = Crc32(scratch_.data(), scratch_.size(), kCrc32Poly) ^ (bad_fcs ? 1 : 0);
    for (int i = 0; i < 4; i++) scratch_.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    f = scratch_;
  }

  if (address_filter_ != nullptr && address_filter_->KeepsOffRing(frame)) {
    CountRx(frame);  // the MAC counted it; the filter keeps it from the host
    rx_filtered_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  RxQueue& q = rx_[queue];
  const uint32_t count = q.len / 16;
  const uint32_t buffer = RxBufferSizeLocked(q);
  // Rounds up: 3000 bytes in 2048-byte buffers need two descriptors.
  const uint32_t needed = static_cast<uint32_t>((f.size() + buffer - 1) / buffer);
  // Equal head and tail mean no free descriptor; with 8 entries, head 6 and tail 2 there are four.
  // An empty ring or an index out of range counts as none, which also avoids a modulo by zero.
  const uint32_t available =
      count != 0 && q.head < count && q.tail < count ? (q.tail + count - q.head) % count : 0;
  uint8_t* ring = Host(uint64_t{q.bah} << 32 | (q.bal & ~0xFu), uint64_t{count} * 16);
  if (needed > available || ring == nullptr) {
    // A traffic class's packet buffer keeps the frame for its queue.
    if (traffic_classes_ && (mrqc_ & 7) == 1 &&
        held_bytes_[queue] + frame.size() <= kClassBufferBytes) {
      // The copy is made from frame, not f, because ReleaseHeldLocked sends it through this whole
      // function again, where tag and check sequence are handled anew. A held frame is not counted
      // as missed.
      held_[queue].emplace_back(frame.begin(), frame.end());
      held_bytes_[queue] += frame.size();
      return true;
    }
    rx_missed_.fetch_add(1, std::memory_order_relaxed);
    AddStatistic(kStatMissed, 1);
    RaiseLocked(kCauseRxMiss);
    return false;
  }
  ring::RxWriteBack wb;
  wb.advanced = RxExtendedLocked(q);
  wb.status = checks.status | (vlan ? kRxVlan : 0);
  wb.errors = checks.errors;
  // The tag is reported only if it was taken out of the data; otherwise the host finds it in the
  // frame itself.
  wb.tag = vlan ? tag : 0;
  wb.word0 = security.dword0 | filtered.dword0;
  wb.word1 = filtered.dword1;
  wb.word2 = security.dword2 | filtered.dword2;
  q.head = ring::StoreReceivedFrame([this](uint64_t p, uint64_t n) { return Host(p, n); }, ring,
                                    count, q.head, buffer, f, wb);
  if (stamp_received_) stamp_received_(frame);
  CountRx(frame);
  // Each function has two queues after the first kPfQueues, so queue kPfQueues + 3 belongs to
  // function 1.
  if (queue >= kPfQueues) CountVf((queue - kPfQueues) / 2, false, frame);
  // Raised last, once the descriptors, the head and the counters are up to date.
  RaiseLocked(kCauseRxTimer);
  return true;
}

void AmbriDma::ReleaseHeldLocked(uint32_t q) {
  if (held_[q].empty()) return;
  std::deque<std::vector<uint8_t>> held;
  // The list is emptied before redelivery because DeliverLocked may hold a frame again and append
  // to the same list. Frames that still find no room thus go back in arrival order.
  held.swap(held_[q]);
  held_bytes_[q] = 0;
  for (const std::vector<uint8_t>& f : held) DeliverLocked(f);
}

}  // namespace sim::ambri
