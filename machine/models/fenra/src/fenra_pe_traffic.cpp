// The protocol engine at work: a queue pair's send queue run from its
// hardware position at the WQE-allocate doorbell, the loopback of a send to
// the local queue pair at the other end of its connection, RDMA write and
// read between registered regions, completions with their CEQ events, the
// flush and asynchronous events (sim/models/fenra_pe.h).
#include <algorithm>

#include "fenra_pe_internal.h"
#include "sim/models/ring_dma.h"

namespace sim::fenra {
namespace {

constexpr uint8_t kOpWrite = 0, kOpRead = 1, kOpBind = 8, kOpFastReg = 9, kOpInvalidate = 10,
                  kOpReadInvalidate = 11, kOpNop = 12;
// Source codes placed at bit 50 of an asynchronous event's second qword by WqeError and FlushQp.
constexpr uint64_t kAeSourceQp = 1, kAeSourceSq = 5;

bool IsSend(uint8_t op) { return op >= 3 && op <= 6; }

// 32-byte units of an SQ WQE of that header.
uint32_t WqeUnits(uint64_t header) {
  // Inline data: 16 bytes fit beside the header in the first unit and each further unit holds 32.
  // So 16 bytes take 1 unit, 17 to 48 take 2, and 49 take 3.
  if (Bits(header, 57, 1) != 0) {
    const auto length = static_cast<uint32_t>(Bits(header, 48, 7));
    return length <= 16 ? 1 : (length - 16 + 31) / 32 + 1;
  }
  // The field counts fragments beyond the first. Unit 0 holds one fragment and the header, later
  // units two each: 1 fragment takes 1 unit, 2 or 3 take 2, and 4 take 3.
  const auto frags = static_cast<uint32_t>(Bits(header, 38, 3)) + 1;
  return frags / 2 + 1;
}

}  // namespace

// Turns a stag and offset into a host pointer, or returns null with *minor set. A stag is a 24-bit
// index and an 8-bit key: 0x123AB is index 0x123, key 0xAB. The QP passed in decides the
// protection domain, so remote accesses pass the peer. The range test subtracts instead of adding,
// so huge offsets or lengths cannot wrap past it.
uint8_t* PePart::Region(unsigned fn, const PeQp& qp, uint32_t stag, uint64_t offset,
                        uint64_t length, uint8_t* minor) {
  auto it = pe_[fn].stags.find(stag >> 8);
  if (it == pe_[fn].stags.end() || !it->second.registered || it->second.key != (stag & 0xFF) ||
      it->second.phys == 0) {
    *minor = kPeWqeMinorStag;
    return nullptr;
  }
  const PeStag& s = it->second;
  if (s.pd != qp.pd) {
    *minor = kPeWqeMinorPd;
    return nullptr;
  }
  // Zero-based regions take the offset as it stands; others from their VA.
  if (offset < s.va || offset - s.va > s.length || length > s.length - (offset - s.va)) {
    *minor = kPeWqeMinorLength;
    return nullptr;
  }
  // A zero-length access still asks for one byte, so its address must be backed by memory too.
  uint8_t* host = mem_.At(s.phys + (offset - s.va), std::max<uint64_t>(length, 1));
  if (host == nullptr) *minor = kPeWqeMinorLength;
  return host;
}

// Dropped silently if the function has no AEQ. Entries are two qwords; the second, with the valid
// bit, is stored last.
void PePart::WriteAeqe(unsigned fn, uint64_t q0, uint64_t q1) {
  PeFunction& f = pe_[fn];
  if (!f.aeq) return;
  PeEq& aeq = *f.aeq;
  const uint64_t entry = aeq.ring + 16ull * aeq.pos;
  q1 = (q1 & ~(uint64_t{1} << 63)) | uint64_t{aeq.polarity ? 1u : 0u} << 63;
  if (!mem_.Write(entry, &q0, 8) || !mem_.Store64(entry + 8, q1)) return;
  aeq.written++;
  aeq.pos = (aeq.pos + 1) % aeq.count;
  if (aeq.pos == 0) aeq.polarity = !aeq.polarity;
}

// Writes the completion and then, if the CQ is armed and bound to a CEQ, one event. Callers leave
// bit 63 to this method, which sets it from the ring's current pass. An unknown CQ id drops the
// completion.
void PePart::WriteCqe(unsigned fn, uint32_t cq_id, const std::array<uint64_t, 4>& cqe) {
  PeFunction& f = pe_[fn];
  auto it = f.cqs.find(cq_id);
  if (it == f.cqs.end()) return;
  PeCq& cq = it->second;
  const uint64_t entry = cq.ring + uint64_t{cq.cqe64 ? 64u : 32u} * cq.pos;
  const uint64_t q3 = (cqe[3] & ~(uint64_t{1} << 63)) | uint64_t{cq.polarity ? 1u : 0u} << 63;
  if (!mem_.Write(entry, cqe.data(), 24) || !mem_.Store64(entry + 24, q3)) return;
  cq.written++;
  cq.pos = (cq.pos + 1) % cq.size;
  if (cq.pos == 0) cq.polarity = !cq.polarity;
  if (!cq.armed || !cq.ceq_valid) return;
  auto ceq = f.ceqs.find(cq.ceq);
  if (ceq == f.ceqs.end()) return;
  PeEq& eq = ceq->second;
  // Arming is good for one event: further completions are written without one until ArmCq or an
  // arm write sets the flag again.
  cq.armed = false;
  // The event is the CQ's context value with bit 63 replaced by the CEQ's polarity. Being a single
  // qword, it needs only one store.
  const uint64_t event = (cq.context & ~(uint64_t{1} << 63)) | uint64_t{eq.polarity ? 1u : 0u}
                                                                   << 63;
  if (!mem_.Store64(eq.ring + 8ull * eq.pos, event)) return;
  eq.written++;
  eq.pos = (eq.pos + 1) % eq.count;
  if (eq.pos == 0) eq.polarity = !eq.polarity;
}

void PePart::ArmCq(unsigned fn, uint32_t cq_id) {
  auto it = pe_[fn].cqs.find(cq_id);
  if (it == pe_[fn].cqs.end()) return;
  uint64_t arm = 0;
  if (!mem_.Load64(it->second.shadow + 32, &arm)) return;
  // Either of bits 14 and 15 arms the CQ. Entries already written raise no event; the next
  // WriteCqe does.
  if (arm & (3u << 14)) it->second.armed = true;
}

void PePart::SqCompletion(unsigned fn, PeQp& qp, uint32_t unit, uint8_t op, uint8_t minor,
                          uint8_t major) {
  // The error bit follows the major code alone, so a minor with major 0 would still read as
  // success. Bit 62 marks a send-queue completion; receive completions leave it clear.
  const bool error = major != 0;
  const std::array<uint64_t, 4> cqe{
      0, qp.completion_context, uint64_t{qp.id} << 32,
      uint64_t{minor} | uint64_t{major} << 16 | uint64_t{unit & 0x3FFF} << 32 |
          uint64_t{error ? 1u : 0u} << 55 | uint64_t{op & 0x3Fu} << 56 | uint64_t{1} << 62};
  WriteCqe(fn, qp.send_cq, cqe);
}

// Reports a failed WQE twice, as an error completion even if the WQE was not signaled, and as an
// asynchronous event. The event's qword has the QP id in bits 0-17, the unit in 18-31, the code
// from 34 and the source from 50. The queue is not stopped; RunSendQueue goes on to the next WQE.
void PePart::WqeError(unsigned fn, PeQp& qp, uint32_t unit, uint8_t op, uint8_t minor) {
  SqCompletion(fn, qp, unit, op, minor, kPeWqeMajor);
  WriteAeqe(fn, qp.completion_context,
            (qp.id & 0x3FFFF) | uint64_t{unit & 0x3FFF} << 18 |
                static_cast<uint64_t>(kPeAeWqeBase | minor) << 34 | kAeSourceSq << 50);
}

// The local QP at the other end of qp's connection (through VSI 0's
// loopback): its ports mirror qp's and its peer address is not qp's.
static PeQp* FindPeer(PeFunction& f, const PeQp& qp, bool loopback) {
  if (!loopback) return nullptr;
  for (auto& [id, other] : f.qps) {
    // A QP with local port 5000 and peer port 6000 matches one with local port 6000 and peer port
    // 5000. The first match in map order is taken.
    if (id != qp.id && other.local_port == qp.peer_port && other.peer_port == qp.local_port &&
        other.peer_ip != qp.peer_ip) {
      return &other;
    }
  }
  return nullptr;
}

// True means the send is finished with, whether it succeeded or failed; false means no receive is
// available yet and the caller must keep the send waiting. Nothing has been written or consumed
// when it returns false.
bool PePart::DeliverSend(unsigned fn, PeQp& from, PePendingSend& send) {
  PeFunction& f = pe_[fn];
  PeQp* to = FindPeer(f, from, loopback_);
  if (to == nullptr) {
    WqeError(fn, from, send.unit, send.op, kPeWqeMinorNoPeer);
    return true;
  }
  // The next posted receive on the other end (valid bit of its pass).
  if (to->rq_count == 0 || to->rq_flushed) return false;
  const uint64_t wqe = to->rq + uint64_t{to->rq_wqe_bytes} * to->rq_pos;
  uint64_t header = 0;
  if (!mem_.Load64(wqe + 24, &header) || ((header >> 63) != 0) != to->rq_polarity) return false;
  // Gather the send's bytes.
  std::vector<uint8_t> data;
  uint8_t minor = 0;
  if (send.is_inline) {
    data = send.inline_data;
  } else {
    for (const auto& frag : send.frags) {
      const uint64_t length = frag[1] & 0xFFFFFFFF;
      // The second qword of a fragment holds the stag in its high half and the length in its low
      // half. All source bytes are gathered before the receive is touched, so a bad source
      // fragment does not use up a receive WQE.
      uint8_t* src = Region(fn, from, static_cast<uint32_t>(frag[1] >> 32), frag[0], length, &minor);
      if (src == nullptr) {
        WqeError(fn, from, send.unit, send.op, minor);
        return true;
      }
      ring::DeviceMemoryScope dma;
      data.insert(data.end(), src, src + length);
    }
  }
  // Scatter into the receive's fragments.
  const auto frags = static_cast<uint32_t>(Bits(header, 38, 3)) + 1;
  // Receives are reported in 32-byte units: position 3 with 128-byte WQEs is index 12. It is taken
  // before rq_pos moves on.
  const uint32_t rq_index = to->rq_pos * (to->rq_wqe_bytes / 32);
  uint64_t done = 0;
  for (uint32_t i = 0; i < frags && done < data.size(); i++) {
    uint64_t frag[2] = {};
    // Fragment 0 is at offset 0, fragment 1 at 32, fragment 2 at 48; the gap leaves room for the
    // header at 24.
    const uint64_t at = wqe + (i == 0 ? 0 : 32 + 16ull * (i - 1));
    // Stops a header that claims more fragments than the WQE holds from reading into the next one.
    if (at + 16 > wqe + to->rq_wqe_bytes || !mem_.Read(at, frag, 16)) break;
    const uint64_t room = frag[1] & 0xFFFFFFFF;
    const uint64_t part = std::min<uint64_t>(room, data.size() - done);
    uint8_t* dst = Region(fn, *to, static_cast<uint32_t>(frag[1] >> 32), frag[0], part, &minor);
    if (dst == nullptr) break;
    ring::DeviceMemoryScope dma;
    std::memcpy(dst, data.data() + done, part);
    done += part;
  }
  // The receive is consumed even if the data did not fit, and its owner gets an error completion
  // below.
  to->rq_pos = (to->rq_pos + 1) % to->rq_count;
  if (to->rq_pos == 0) to->rq_polarity = !to->rq_polarity;
  // An empty send skips the loop and fits, with a completion of length 0. If minor is still 0
  // after a misfit, the fragments simply ran out of room, so the receive-size code applies.
  const bool fits = done == data.size();
  if (!fits && minor == 0) minor = kPeWqeMinorRecvSize;
  // On an error the length is the number of bytes actually placed. WriteCqe adds the valid bit.
  const std::array<uint64_t, 4> rq_cqe{
      fits ? data.size() : done, to->completion_context, uint64_t{to->id} << 32,
      (fits ? 0 : uint64_t{minor} | uint64_t{kPeWqeMajor} << 16 | uint64_t{1} << 55) |
          uint64_t{rq_index & 0x3FFF} << 32};
  WriteCqe(fn, to->recv_cq, rq_cqe);
  to->receives++;
  if (!fits) {
    WqeError(fn, from, send.unit, send.op, minor);
  } else {
    from.sends++;
    if (send.signaled) SqCompletion(fn, from, send.unit, send.op, 0, 0);
  }
  return true;
}

void PePart::RecheckWaiting(unsigned fn) {
  for (auto& [id, qp] : pe_[fn].qps) {
    // Only the front send is tried, and the loop stops when it must still wait, so each QP's sends
    // arrive in posting order.
    while (!qp.waiting.empty() && DeliverSend(fn, qp, qp.waiting.front())) {
      qp.waiting.pop_front();
    }
  }
}

// Starts with the waiting sends, which are older than anything still in the ring, then runs WQEs
// from sq_pos until one is not valid for this pass. The caller holds mu_ and has set loopback_.
void PePart::RunSendQueue(unsigned fn, uint32_t qp_id) {
  RecheckWaiting(fn);
  PeFunction& f = pe_[fn];
  auto it = f.qps.find(qp_id);
  if (it == f.qps.end()) return;
  PeQp& qp = it->second;
  if (qp.suspended || qp.sq_flushed || qp.sq_units == 0) return;
  // Each step advances by at least one unit, so this bound ends the run after no more than
  // sq_units WQEs.
  for (uint32_t guard = 0; guard < qp.sq_units; guard++) {
    const uint32_t unit = qp.sq_pos;
    const uint64_t wqe = qp.sq + 32ull * unit;
    std::array<uint64_t, 4> q{};
    if (!mem_.Read(wqe, q.data(), 32) || ((q[3] >> 63) != 0) != qp.sq_polarity) break;
    // Cut at the ring's end so that sq_pos lands exactly on 0 and the polarity flips. In a 64-unit
    // ring, 2 units from unit 63 would otherwise give position 1 and miss the flip.
    const uint32_t units = std::min(WqeUnits(q[3]), qp.sq_units - unit);
    const auto op = static_cast<uint8_t>(Bits(q[3], 32, 6));
    const bool signaled = Bits(q[3], 62, 1) != 0;
    const bool is_inline = Bits(q[3], 57, 1) != 0;
    // The WQE's bytes beyond its first unit (fragments 1 on, inline data).
    std::vector<uint8_t> rest(32ull * (units - 1));
    if (!rest.empty() && !mem_.Read(wqe + 32, rest.data(), rest.size())) break;
    std::vector<std::array<uint64_t, 2>> frags;
    std::vector<uint8_t> inline_data;
    if (is_inline) {
      const auto length = static_cast<uint32_t>(Bits(q[3], 48, 7));
      inline_data.resize(length);
      // The first 16 bytes sit in qwords 0 and 1, the others start in the second unit, after the
      // header: 40 bytes are copied as 16 and 24.
      std::memcpy(inline_data.data(), q.data(), std::min<uint32_t>(length, 16));
      if (length > 16) std::memcpy(inline_data.data() + 16, rest.data(),
                                   std::min<size_t>(length - 16, rest.size()));
    } else {
      frags.push_back({q[0], q[1]});
      const auto extra = static_cast<uint32_t>(Bits(q[3], 38, 3));
      for (uint32_t i = 0; i < extra && 16ull * (i + 1) <= rest.size(); i++) {
        std::array<uint64_t, 2> frag;
        std::memcpy(frag.data(), rest.data() + 16 * i, 16);
        frags.push_back(frag);
      }
    }
    if (op == kOpNop) {
      if (signaled) SqCompletion(fn, qp, unit, op, 0, 0);  // padding no-ops are not
    } else if (IsSend(op)) {
      PePendingSend send{unit, op, signaled, frags, inline_data, is_inline};
      // With older sends waiting, a new one joins the queue untried, or it would overtake them.
      // The pending copy holds fragment descriptors and inline bytes, so the ring position can
      // move on; fragment data is read only at delivery.
      if (!qp.waiting.empty() || !DeliverSend(fn, qp, send)) qp.waiting.push_back(send);
    } else if (op == kOpWrite || op == kOpRead || op == kOpReadInvalidate) {
      // Writes and reads need the peer QP for its protection domain but use no receive WQE there.
      PeQp* peer = FindPeer(f, qp, loopback_);
      uint8_t minor = 0;
      if (peer == nullptr) {
        WqeError(fn, qp, unit, op, kPeWqeMinorNoPeer);
      } else if (op == kOpWrite) {
        std::vector<uint8_t> data = inline_data;
        bool ok = true;
        if (!is_inline) {
          for (const auto& frag : frags) {
            const uint64_t length = frag[1] & 0xFFFFFFFF;
            uint8_t* src =
                Region(fn, qp, static_cast<uint32_t>(frag[1] >> 32), frag[0], length, &minor);
            if (src == nullptr) {
              ok = false;
              break;
            }
            ring::DeviceMemoryScope dma;
            data.insert(data.end(), src, src + length);
          }
        }
        // The remote stag is the header's low half and the remote offset is qword 2. The whole
        // length is checked against one region, so a refused write changes no byte at the peer.
        uint8_t* dst = ok ? Region(fn, *peer, static_cast<uint32_t>(q[3]), q[2], data.size(),
                                   &minor)
                          : nullptr;
        if (dst == nullptr) {
          WqeError(fn, qp, unit, op, minor);
        } else {
          {
            ring::DeviceMemoryScope dma;
            std::memcpy(dst, data.data(), data.size());
          }
          if (signaled) SqCompletion(fn, qp, unit, op, 0, 0);
        }
      } else {
        const uint64_t length = q[1] & 0xFFFFFFFF;
        const auto local = static_cast<uint32_t>(q[1] >> 32);
        // For a read the roles turn round: the single local fragment is the destination and the
        // peer's region the source. The local side is checked first, so its code is reported if
        // both are bad.
        uint8_t* dst = Region(fn, qp, local, q[0], length, &minor);
        uint8_t* src =
            dst != nullptr ? Region(fn, *peer, static_cast<uint32_t>(q[3]), q[2], length, &minor)
                           : nullptr;
        if (src == nullptr) {
          WqeError(fn, qp, unit, op, minor);
        } else {
          {
            ring::DeviceMemoryScope dma;
            // The two regions may overlap in memory, which memcpy does not allow.
            std::memmove(dst, src, length);
          }
          // Done only after a successful copy. Region has just found this stag, so the lookup
          // cannot create a new entry.
          if (op == kOpReadInvalidate) f.stags[local >> 8].registered = false;
          if (signaled) SqCompletion(fn, qp, unit, op, 0, 0);
        }
      }
    } else if (op == kOpFastReg) {
      // Creates the entry if the index is new and overwrites the old registration otherwise. With
      // phys at 0, Region refuses accesses through this stag with the stag code.
      PeStag& s = f.stags[static_cast<uint32_t>(Bits(q[3], 8, 24))];
      s.index = static_cast<uint32_t>(Bits(q[3], 8, 24));
      s.key = static_cast<uint8_t>(q[3]);
      s.registered = true;
      s.va = q[0];
      // The low 12 bits are not part of the length: 0x2FFF gives 0x2000.
      s.length = q[1] & ~uint64_t{0xFFF};
      s.pd = qp.pd;
      s.rights = static_cast<uint16_t>(Bits(q[3], 48, 5));
      s.phys = 0;  // the pages are in a physical buffer list
      if (signaled) SqCompletion(fn, qp, unit, op, 0, 0);
    } else if (op == kOpInvalidate) {
      auto s = f.stags.find(static_cast<uint32_t>(q[1] >> 40));
      if (s == f.stags.end()) {
        WqeError(fn, qp, unit, op, kPeWqeMinorStag);
      } else {
        s->second.registered = false;
        if (signaled) SqCompletion(fn, qp, unit, op, 0, 0);
      }
    } else if (op == kOpBind) {
      // The low half of qword 1 is the region's stag, the high half the window's; both shifts drop
      // the key. For 0x215500001033 the region is index 0x10, the window index 0x21 and the
      // window's new key 0x55.
      auto mr = f.stags.find(static_cast<uint32_t>(q[1] & 0xFFFFFFFF) >> 8);
      auto mw = f.stags.find(static_cast<uint32_t>(q[1] >> 40));
      // Both entries must exist already, and the target must not itself be a memory region.
      if (mr == f.stags.end() || mw == f.stags.end() || mw->second.memory_region) {
        WqeError(fn, qp, unit, op, kPeWqeMinorStag);
      } else {
        mw->second.registered = true;
        mw->second.phys = mr->second.phys;
        mw->second.va = q[0] & 0xFFFFFFFF;
        mw->second.length = q[2];
        mw->second.key = static_cast<uint8_t>(q[1] >> 32);
        if (signaled) SqCompletion(fn, qp, unit, op, 0, 0);
      }
    } else {
      WqeError(fn, qp, unit, op, kPeWqeMinorOp);
    }
    qp.sq_pos = (unit + units) % qp.sq_units;
    if (qp.sq_pos == 0) qp.sq_polarity = !qp.sq_polarity;
  }
  // Publishes the position reached, even if no WQE ran; an early return above leaves the shadow as
  // it was.
  mem_.Store64(qp.shadow, qp.sq_pos);
}

// Bits 62 and 61 of qword 3 select the send and receive queues, bit 60 takes the codes from the
// command, and bit 59 asks for an asynchronous event; they combine freely. Afterwards RunSendQueue
// skips a flushed send queue, and DeliverSend keeps sends to a flushed receive queue waiting.
PeResult PePart::FlushQp(unsigned fn, const PeCommand& c) {
  PeFunction& f = pe_[fn];
  auto it = f.qps.find(static_cast<uint32_t>(c.q[3] & 0x3FFFF));
  if (it == f.qps.end()) return PeResult::Refused(kPeMinorNoObject);
  PeQp& qp = it->second;
  const bool user = Bits(c.q[3], 60, 1) != 0;
  if (Bits(c.q[3], 62, 1) != 0) {  // SQ: one error completion for the queue
    qp.sq_flushed = true;
    qp.waiting.clear();
    const auto minor = static_cast<uint8_t>(user ? Bits(c.q[2], 0, 16) : kPeFlushMinor);
    const auto major = static_cast<uint8_t>(user ? Bits(c.q[2], 16, 16) : kPeFlushMajor);
    // A major of 0 is replaced, because SqCompletion would otherwise report the flush as a
    // success.
    SqCompletion(fn, qp, qp.sq_pos, 0, minor, major == 0 ? kPeFlushMajor : major);
  }
  if (Bits(c.q[3], 61, 1) != 0) {  // RQ
    qp.rq_flushed = true;
    const auto minor = static_cast<uint8_t>(user ? Bits(c.q[2], 32, 16) : kPeFlushMinor);
    const auto major = static_cast<uint8_t>(user ? Bits(c.q[2], 48, 16) : kPeFlushMajor);
    // Built here rather than by SqCompletion because it goes to the receive CQ, must leave bit 62
    // clear and counts its index in units of the receive queue.
    const std::array<uint64_t, 4> cqe{
        0, qp.completion_context, uint64_t{qp.id} << 32,
        uint64_t{minor} | uint64_t{major == 0 ? kPeFlushMajor : major} << 16 |
            uint64_t{(qp.rq_pos * (qp.rq_wqe_bytes / 32)) & 0x3FFF} << 32 | uint64_t{1} << 55};
    WriteCqe(fn, qp.recv_cq, cqe);
  }
  if (Bits(c.q[3], 59, 1) != 0) {
    // The event code comes from qword 1, bits 0-15, and the source from bits 16-19, with
    // kAeSourceQp standing in when that field is 0.
    WriteAeqe(fn, qp.completion_context,
              (qp.id & 0x3FFFF) | Bits(c.q[1], 0, 16) << 34 |
                  (Bits(c.q[1], 16, 4) != 0 ? Bits(c.q[1], 16, 4) : kAeSourceQp) << 50);
  }
  return PeResult::Ok();
}

}  // namespace sim::fenra
