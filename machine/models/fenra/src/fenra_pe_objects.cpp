// The protocol engine's object commands: queue pairs and completion queues
// (their contexts in the function's FPM through the programmed SDs), event
// queues, STags, the ARP and local MAC tables, the FPM query and commit and
// the SD updates (sim/models/fenra_pe.h).
#include <algorithm>

#include "fenra_pe_internal.h"
#include "sim/models/ring_dma.h"

namespace sim::fenra {
namespace {

// Carries out one decoded command per handler: each takes its fields from the command's qwords,
// checks them and changes the function's entry in pe_, answering with a PeResult. The checks come
// first, so a refused command leaves pe_ as it was. CommitFpm lays out where each object type
// lives and UpdateSds maps that space to memory. ResolveObject combines the two to find an
// object's host address, and CreateQp and CreateCq depend on it through Backed. While hmc_check_
// is on, both commands must therefore have run before a queue pair or completion queue can be
// created.
constexpr uint64_t kSdBytes = 2ull << 20, kPageBytes = 4096;

// Copies the qword out with memcpy because the context is a byte array with no promised 8-byte
// alignment. The 248 bytes hold 31 qwords, so n must stay within 0 to 30; nothing here checks it.
uint64_t Qword(const std::array<uint8_t, 248>& c, unsigned n) {
  uint64_t v;
  std::memcpy(&v, c.data() + 8 * n, 8);
  return v;
}

// Reads the fields of a QP host context the engine acts on.
void ParseContext(PeQp& qp) {
  // Works from the copy already in qp.context, so that must be filled first. It only decodes: ring
  // addresses, ports and queue numbers are stored without being checked.
  const auto& c = qp.context;
  const uint64_t q0 = Qword(c, 0), q3 = Qword(c, 3);
  qp.sq = Qword(c, 1);
  qp.rq = Qword(c, 2);
  const auto rq_shift = static_cast<unsigned>(Bits(q0, 8, 2));
  // Receive entries are 32, 64, 128 or 256 bytes for a shift of 0 to 3.
  qp.rq_wqe_bytes = 32u << rq_shift;
  qp.sq_units = 4u << Bits(q3, 12, 4);
  // The encoded size counts 32-byte units, so it is divided by the units per entry. With a size
  // field of 4 and a shift of 2, 4 << 4 gives 64 units, and 64 >> 2 leaves 16 entries of 128
  // bytes.
  qp.rq_count = (4u << Bits(q3, 8, 4)) >> rq_shift;
  qp.local_port = static_cast<uint16_t>(Bits(q3, 32, 16));
  qp.peer_port = static_cast<uint16_t>(Bits(q3, 48, 16));
  qp.peer_ip = static_cast<uint32_t>(Qword(c, 4));
  qp.pd = static_cast<uint16_t>(Bits(Qword(c, 7), 48, 15));
  const uint64_t q17 = Qword(c, 17);
  qp.send_cq = static_cast<uint32_t>(Bits(q17, 0, 17));
  qp.recv_cq = static_cast<uint32_t>(Bits(q17, 32, 17));
  qp.completion_context = Qword(c, 21);
}

// Three cases have sizes fixed here, whatever log_size says; the others take a power of two from
// the answer, so a log size of 9 gives 512 bytes. The cap at 40 keeps the shift below 64 bits,
// where it would be undefined.
uint64_t EntrySize(const PeFpmAnswer& a, unsigned object) {
  switch (object) {
    case 5: return 8192;
    case 8: case 10: return 4;
    case 14: return 8;
    default: return uint64_t{1} << std::min<unsigned>(a.log_size[object], 40);
  }
}

}  // namespace

// Translates in two steps: the committed layout turns object and index into an offset in the
// function's FPM, then the SD covering that offset gives the physical address. Each failure sets
// *why through the comma expression and returns null, so why must point to a string. The pointer
// returned is good for the requested bytes only.
uint8_t* PePart::ResolveObject(unsigned fn, unsigned hmc_fn, unsigned object, uint32_t index,
                               uint32_t bytes, std::string* why) {
  const PeFpm& fpm = pe_[fn].fpm[hmc_fn];
  if (!fpm.committed) return *why = "no FPM committed", nullptr;
  // An object type committed with a count of zero fails here for every index, including 0.
  if (index >= fpm.count[object]) return *why = "beyond the object count", nullptr;
  if (bytes > fpm.size[object]) return *why = "larger than the entry", nullptr;
  // Entry 5000 of 512 bytes at base 0 has offset 2,560,000, which falls in SD 1, because each SD
  // covers 2,097,152 bytes.
  const uint64_t offset = fpm.base[object] + fpm.size[object] * index;
  const uint64_t sd_index = offset / kSdBytes;
  const auto& sds = pe_[fn].sds[hmc_fn];
  if (sd_index >= sds.size() || !sds[sd_index].valid) return *why = "SD not valid", nullptr;
  const PeSd& sd = sds[sd_index];
  uint64_t phys;
  if (sd.direct) {
    const uint64_t in_sd = offset % kSdBytes;
    // A direct SD is one contiguous block that may cover less than 2 MiB, so the end of the object
    // is held against its page count.
    if (in_sd + bytes > uint64_t{sd.pages} * kPageBytes) return *why = "beyond the SD", nullptr;
    phys = sd.address + in_sd;
  } else {
    // The pages of an indirect SD need not be adjacent in host memory, so an object must lie
    // within a single page for one pointer to cover it.
    if (offset % kPageBytes + bytes > kPageBytes) return *why = "crosses a page", nullptr;
    uint64_t pd = 0;
    // The SD's address is a page of 512 eight-byte PD entries, picked by the page number within
    // the SD. Offset 2,560,000 is page 625, so entry 625 % 512 = 113 is read, at byte 904.
    if (!mem_.Load64(sd.address + 8 * ((offset / kPageBytes) % 512), &pd)) {
      return *why = "PD page outside memory", nullptr;
    }
    if (!(pd & 1)) return *why = "PD not valid", nullptr;
    // The low 12 bits of the entry are flags, bit 0 being the valid bit tested above, so they are
    // cleared before the offset in the page is added.
    phys = (pd & ~uint64_t{0xFFF}) + offset % kPageBytes;
  }
  uint8_t* host = mem_.At(phys, bytes);
  if (host == nullptr) *why = "memory outside the machine";
  return host;
}

// Resolves the object in the function's own HMC space, with fn serving as both indexes, and stores
// the image there. With hmc_check_ off it reports success without resolving or writing anything,
// so true does not prove that the image is in host memory.
bool PePart::Backed(unsigned fn, unsigned object, uint32_t index, uint32_t bytes,
                    const void* copy) {
  if (!hmc_check_) return true;
  std::string why;
  uint8_t* host = ResolveObject(fn, fn, object, index, bytes, &why);
  if (host == nullptr) return false;
  ring::DeviceMemoryScope dma;
  std::memcpy(host, copy, bytes);
  return true;
}

// Builds the queue pair in a local and adds it to the map last, so a refusal on the way leaves no
// half-made entry.
PeResult PePart::CreateQp(HookContext&, unsigned fn, const PeCommand& c) {
  PeFunction& f = pe_[fn];
  const auto id = static_cast<uint32_t>(c.q[3] & 0xFFFFFFFF);
  // The whole low half of the qword is tested, not just 18 bits, so a larger number is refused
  // instead of being cut down to another queue pair's. The other QP commands mask to 18 bits,
  // which loses nothing for numbers accepted here.
  if (id == 0 || id > 0x3FFFF) return PeResult::Refused(kPeMinorArgument);
  if (f.qps.count(id) != 0) return PeResult::Refused(kPeMinorExists);
  PeQp qp;
  qp.id = id;
  qp.context_pa = c.q[2];
  qp.shadow = c.q[5];
  // Reading the context proves its address, and At proves that the 64-byte shadow area lies in
  // memory, which is why the result of the later Store64 is not looked at.
  if (!mem_.Read(qp.context_pa, qp.context.data(), qp.context.size()) ||
      mem_.At(qp.shadow, 64) == nullptr) {
    return PeResult::Refused(kPeMinorArgument);
  }
  ParseContext(qp);
  qp.state = static_cast<uint8_t>(Bits(c.q[3], 60, 3));
  if (!Backed(fn, 0, id, static_cast<uint32_t>(qp.context.size()), qp.context.data())) {
    return PeResult::Refused(kPeMinorNotBacked);
  }
  // The SQ starts at unit 1 (unit 0 is the engine's own requests').
  qp.sq_pos = 1;
  mem_.Store64(qp.shadow, qp.sq_pos);
  f.qps.emplace(id, std::move(qp));
  return PeResult::Ok();
}

// Changes only the state and the termination flags; the context and the fields parsed from it stay
// as they were at creation.
PeResult PePart::ModifyQp(unsigned fn, const PeCommand& c) {
  auto it = pe_[fn].qps.find(static_cast<uint32_t>(c.q[3] & 0x3FFFF));
  if (it == pe_[fn].qps.end()) return PeResult::Refused(kPeMinorNoObject);
  it->second.state = static_cast<uint8_t>(Bits(c.q[3], 60, 3));
  it->second.term_flags = static_cast<uint8_t>(Bits(c.q[3], 56, 2));
  return PeResult::Ok();
}

PeResult PePart::DestroyQp(unsigned fn, const PeCommand& c) {
  if (pe_[fn].qps.erase(static_cast<uint32_t>(c.q[3] & 0x3FFFF)) == 0) {
    return PeResult::Refused(kPeMinorNoObject);
  }
  return PeResult::Ok();
}

// Writes out the copy held in the PeQp, not the image in HMC memory, so it works even when Backed
// stored nothing.
PeResult PePart::UploadQp(unsigned fn, const PeCommand& c) {
  auto it = pe_[fn].qps.find(static_cast<uint32_t>(Bits(c.q[3], 0, 18)));
  if (it == pe_[fn].qps.end()) return PeResult::Refused(kPeMinorNoObject);
  if (!mem_.Write(c.q[2], it->second.context.data(), it->second.context.size())) {
    return PeResult::Refused(kPeMinorArgument);
  }
  return PeResult::Ok();
}

// Number 0 is the function's CCQ, kept in its own optional; the others go in the cqs map. Every
// lookup by number has to make the same split.
PeResult PePart::CreateCq(HookContext&, unsigned fn, const PeCommand& c) {
  PeFunction& f = pe_[fn];
  PeCq cq;
  cq.id = static_cast<uint32_t>(Bits(c.q[3], 0, 17));
  cq.size = static_cast<uint32_t>(c.q[0]);
  cq.context = c.q[1];
  cq.ring = c.q[4];
  cq.shadow = c.q[5];
  cq.ceq = static_cast<uint32_t>(Bits(c.q[3], 24, 7));
  cq.ceq_valid = Bits(c.q[3], 49, 1) != 0;
  cq.cqe64 = Bits(c.q[3], 61, 1) != 0;
  cq.command = c.q;
  if (cq.id == 0 ? f.ccq.has_value() : f.cqs.count(cq.id) != 0) {
    return PeResult::Refused(kPeMinorExists);
  }
  // The entry size decides how much memory the ring needs: 256 entries take 8192 bytes at 32 bytes
  // each and 16384 at 64. The 64-bit product cannot wrap for any 32-bit size.
  if (cq.size == 0 || Bits(c.q[3], 47, 1) != 0 ||
      mem_.At(cq.ring, uint64_t{cq.size} * (cq.cqe64 ? 64 : 32)) == nullptr) {
    return PeResult::Refused(kPeMinorArgument);
  }
  // The image stored for a CQ is the first 64 bytes of the create command itself, not a separate
  // context as for a QP.
  if (!Backed(fn, 1, cq.id, 64, c.q.data())) return PeResult::Refused(kPeMinorNotBacked);
  if (cq.id == 0) {
    f.ccq = cq;
  } else {
    f.cqs.emplace(cq.id, cq);
  }
  return PeResult::Ok();
}

PeResult PePart::ModifyCq(unsigned fn, const PeCommand& c) {
  PeFunction& f = pe_[fn];
  const auto id = static_cast<uint32_t>(Bits(c.q[3], 0, 17));
  PeCq* cq = nullptr;
  if (id == 0) {
    if (f.ccq) cq = &*f.ccq;
  } else if (auto it = f.cqs.find(id); it != f.cqs.end()) {
    cq = &it->second;
  }
  if (cq == nullptr) return PeResult::Refused(kPeMinorNoObject);
  // Without bit 43 the ring, its size and the write position are kept, and only the CEQ settings
  // and the saved command change. The entry size comes from the queue, as a resize cannot change
  // it.
  if (Bits(c.q[3], 43, 1) != 0) {  // resize
    const auto size = static_cast<uint32_t>(c.q[0]);
    if (size == 0 || mem_.At(c.q[4], uint64_t{size} * (cq->cqe64 ? 64 : 32)) == nullptr) {
      return PeResult::Refused(kPeMinorArgument);
    }
    cq->size = size;
    cq->ring = c.q[4];
    // A new ring starts again at entry 0 with the first pass's polarity; keeping the old position
    // could point past the end of a smaller ring.
    cq->pos = 0;
    cq->polarity = true;
  }
  cq->ceq = static_cast<uint32_t>(Bits(c.q[3], 24, 7));
  cq->ceq_valid = Bits(c.q[3], 49, 1) != 0;
  cq->command = c.q;
  return PeResult::Ok();
}

PeResult PePart::DestroyCq(unsigned fn, const PeCommand& c) {
  PeFunction& f = pe_[fn];
  const auto id = static_cast<uint32_t>(Bits(c.q[3], 0, 17));
  if (id == 0) {
    if (!f.ccq) return PeResult::Refused(kPeMinorNoObject);
    f.ccq.reset();
    return PeResult::Ok();
  }
  if (f.cqs.erase(id) == 0) return PeResult::Refused(kPeMinorNoObject);
  return PeResult::Ok();
}

// Serves both kinds of event queue. A function has one AEQ, whose number is forced to 0 and whose
// entries take 16 bytes; CEQs are numbered 0 to 255 and have 8-byte entries.
PeResult PePart::CreateEq(unsigned fn, const PeCommand& c, bool aeq) {
  PeFunction& f = pe_[fn];
  PeEq eq;
  eq.id = aeq ? 0 : static_cast<uint32_t>(c.q[3] & 0xFFFFFFFF);
  eq.count = static_cast<uint32_t>(c.q[2]);
  eq.ring = c.q[4];
  if (eq.count == 0 || (!aeq && eq.id >= 256) || Bits(c.q[3], 47, 1) != 0 ||
      mem_.At(eq.ring, uint64_t{eq.count} * (aeq ? 16 : 8)) == nullptr) {
    return PeResult::Refused(kPeMinorArgument);
  }
  if (aeq ? f.aeq.has_value() : f.ceqs.count(eq.id) != 0) {
    return PeResult::Refused(kPeMinorExists);
  }
  if (aeq) {
    f.aeq = eq;
  } else {
    f.ceqs.emplace(eq.id, eq);
  }
  return PeResult::Ok();
}

PeResult PePart::DestroyEq(unsigned fn, const PeCommand& c, bool aeq) {
  PeFunction& f = pe_[fn];
  if (aeq) {
    if (!f.aeq) return PeResult::Refused(kPeMinorNoObject);
    f.aeq.reset();
    return PeResult::Ok();
  }
  if (f.ceqs.erase(static_cast<uint32_t>(c.q[3] & 0xFFFFFFFF)) == 0) {
    return PeResult::Refused(kPeMinorNoObject);
  }
  return PeResult::Ok();
}

// Handles five opcodes that share one field layout, so the fields are decoded once before the
// switch. An STag is a 24-bit index above an 8-bit key; the table is keyed by index alone, and a
// given key is not compared with the stored one.
PeResult PePart::Stag(unsigned fn, const PeCommand& c) {
  PeFunction& f = pe_[fn];
  const uint64_t* q = c.q.data();
  const auto index = static_cast<uint32_t>(Bits(q[2], 8, 24));
  const auto key = static_cast<uint8_t>(q[2]);
  const auto pd = static_cast<uint16_t>(Bits(q[1], 48, 15));
  const auto rights = static_cast<uint16_t>(Bits(q[3], 48, 5));
  switch (c.opcode()) {
    case 0x09: {  // allocate: a region (bit 43) or a window; an index again replaces it
      PeStag s;
      s.index = index;
      s.memory_region = Bits(q[3], 43, 1) != 0;
      // A window has no memory of its own, so its length stays 0 whatever the command carries.
      s.length = s.memory_region ? Bits(q[1], 0, 46) : 0;
      s.pd = pd;
      s.rights = rights;
      f.stags[index] = s;
      return PeResult::Ok();
    }
    case 0x0A: {  // register non-shared
      PeStag s;
      s.index = index;
      s.key = key;
      s.registered = true;
      s.length = Bits(q[1], 0, 46);
      s.pd = pd;
      s.rights = rights;
      // With bit 59 set only the low 32 bits of the address count, so a value with just upper bits
      // set becomes 0 and makes the region zero based.
      s.va = Bits(q[3], 59, 1) != 0 ? (q[0] & 0xFFFFFFFF) : q[0];
      s.zero_based = s.va == 0;
      // A region described by a physical buffer list has no address here:
      // it is kept, but cannot carry data.
      s.phys = Bits(q[3], 44, 2) != 0 ? 0 : q[4];
      // A zero length is checked as one byte, so the start address must lie in memory even for an
      // empty region.
      if (s.phys != 0 && mem_.At(s.phys, std::max<uint64_t>(s.length, 1)) == nullptr) {
        return PeResult::Refused(kPeMinorArgument);
      }
      f.stags[index] = s;
      return PeResult::Ok();
    }
    case 0x0B: {
      auto it = f.stags.find(index);
      if (it == f.stags.end()) return PeResult::Refused(kPeMinorNoObject);
      // Index 0x12 with key 0x34 is reported as 0x1234.
      return PeResult::Ok(it->second.index << 8 | it->second.key);
    }
    case 0x0C: {  // register shared: the parent's memory under a new STag
      auto parent = f.stags.find(static_cast<uint32_t>(Bits(q[2], 32, 24)));
      // The parent must have been registered, because a merely allocated STag has been given no
      // address to share.
      if (parent == f.stags.end() || !parent->second.registered) {
        return PeResult::Refused(kPeMinorNoObject);
      }
      // The copy keeps the parent's address, length and registered flag, so a shared STag can
      // itself be a parent. It does not follow later changes to the parent.
      PeStag s = parent->second;
      s.index = index;
      s.key = key;
      s.pd = pd;
      s.rights = rights;
      s.parent = parent->first;
      f.stags[index] = s;
      return PeResult::Ok();
    }
    default:  // 0x0D deallocate
      if (f.stags.erase(index) == 0) return PeResult::Refused(kPeMinorNoObject);
      return PeResult::Ok();
  }
}

// One opcode covers three actions, tested in this order: bit 44 queries, bit 42 adds, and neither
// deletes. The query wins when both bits are set. Adding overwrites a valid entry without
// complaint, while deleting an empty one is refused.
PeResult PePart::Arp(unsigned fn, const PeCommand& c) {
  const auto index = static_cast<uint32_t>(Bits(c.q[3], 0, 16));
  if (index >= kPeArpEntries) return PeResult::Refused(kPeMinorArgument);
  PeArp& e = pe_[fn].arp[index];
  if (Bits(c.q[3], 44, 1) != 0) return PeResult::Ok(e.valid ? 1 : 0);  // query
  if (Bits(c.q[3], 42, 1) != 0) {
    e.valid = true;
    e.mac = c.q[2] & 0xFFFFFFFFFFFF;
    e.reach_max = static_cast<uint32_t>(c.q[1]);
    e.permanent = Bits(c.q[3], 43, 1) != 0;
    return PeResult::Ok();
  }
  if (!e.valid) return PeResult::Refused(kPeMinorNoObject);
  e = PeArp{};
  return PeResult::Ok();
}

// Allocation hands out the lowest free index and returns it as the command's value; a full table
// is refused as a bad argument. The other form frees the entry when bit 62 is set and otherwise
// writes its address.
PeResult PePart::LocalMac(unsigned fn, const PeCommand& c, bool allocate) {
  PeFunction& f = pe_[fn];
  if (allocate) {
    for (uint32_t i = 0; i < kPeLocalMacEntries; i++) {
      if (!f.local_mac_used[i]) {
        f.local_mac_used[i] = true;
        f.local_mac[i] = 0;
        return PeResult::Ok(i);
      }
    }
    return PeResult::Refused(kPeMinorArgument);
  }
  const auto index = static_cast<uint32_t>(Bits(c.q[3], 0, 6));
  if (Bits(c.q[3], 62, 1) != 0) {
    if (!f.local_mac_used[index]) return PeResult::Refused(kPeMinorNoObject);
    f.local_mac_used[index] = false;
    f.local_mac[index] = 0;
    return PeResult::Ok();
  }
  // Writing also marks the entry used, so an address can be set without an allocation and a later
  // allocation will pass over that index.
  f.local_mac_used[index] = true;
  f.local_mac[index] = c.q[4] & 0xFFFFFFFFFFFF;
  return PeResult::Ok();
}

// The function number is only checked for range; the same answer_ is written whichever function is
// asked about.
PeResult PePart::QueryFpm(const PeCommand& c) {
  if (Bits(c.q[2], 0, 8) >= kPeHmcFunctions) return PeResult::Refused(kPeMinorArgument);
  const PeFpmAnswer& a = answer_;
  std::array<uint64_t, 16> b{};
  b[0] = (a.first_sd & 0x3FFF) | uint64_t{a.max_sds & 0x3FFF} << 32;
  for (unsigned i = 0; i < kPeObjects; i++) {
    if (i == 5) continue;
    // Object 5 has no qword of its own, and qword 0 holds the SD range. Objects 0 to 4 therefore
    // move up one, to qwords 1 to 5, and from object 6 on the number and the qword agree.
    const unsigned qword = i < 5 ? i + 1 : i;
    uint64_t count = a.max_count[i];
    if (i == 0) count &= 0x7FFFF;
    if (i == 1) count &= 0x3FFFF;
    b[qword] = (count & 0xFFFFFFFF) | uint64_t{a.log_size[i]} << 32;
  }
  b[15] = (a.max_ceqs & 0xFF) | uint64_t{a.ht_multiplier & 0xF} << 16 |
          uint64_t{a.timer_buckets & 0xFFFF} << 32;
  if (!mem_.Write(c.q[4], b.data(), sizeof(b))) return PeResult::Refused(kPeMinorArgument);
  return PeResult::Ok();
}

// Reads the wanted counts, places the objects one after another and writes the bases back into the
// same buffer. The layout is stored only after that write succeeds, so a failed commit leaves the
// previous one in force.
PeResult PePart::CommitFpm(unsigned fn, const PeCommand& c) {
  const auto hmc_fn = static_cast<uint32_t>(Bits(c.q[2], 0, 8));
  if (hmc_fn >= kPeHmcFunctions) return PeResult::Refused(kPeMinorArgument);
  std::array<uint64_t, 16> b{};
  if (!mem_.Read(c.q[4], b.data(), sizeof(b))) return PeResult::Refused(kPeMinorArgument);
  PeFpm fpm;
  uint64_t offset = 0;
  for (unsigned i = 0; i < kPeObjects; i++) {
    // A nonzero entry in commit_counts_ overrides the count asked for, and zero means no override.
    // The low half of the answer carries the override, or 0 when there is none.
    const uint32_t replaced = commit_counts_[i];
    fpm.count[i] = replaced != 0 ? replaced : static_cast<uint32_t>(b[i]);
    fpm.size[i] = EntrySize(answer_, i);
    fpm.base[i] = offset + (i == 14 ? uint64_t{pble_offset_} * 512 : 0);
    // Bases are reported in 512-byte units, so each object must start on such a boundary. Ten
    // entries of 64 bytes end at 640, and the next object starts at 1024, reported as 2. An offset
    // added to object 14 also pushes back whatever follows it.
    offset = (fpm.base[i] + fpm.count[i] * fpm.size[i] + 511) / 512 * 512;
    b[i] = uint64_t{replaced} | (fpm.base[i] / 512) << 32;
  }
  if (!mem_.Write(c.q[4], b.data(), sizeof(b))) return PeResult::Refused(kPeMinorArgument);
  fpm.committed = true;
  PeFunction& f = pe_[fn];
  f.fpm[hmc_fn] = fpm;
  // SDs may be programmed before the commit, so an existing table is kept rather than cleared.
  if (f.sds[hmc_fn].empty()) f.sds[hmc_fn].resize(kPeSdEntries);
  return PeResult::Ok();
}

// Gathers entries from the command and from an optional buffer, checks them all, then applies them
// in that order. One bad entry therefore refuses the whole command with no SD changed, and a later
// entry for the same SD wins.
PeResult PePart::UpdateSds(unsigned fn, const PeCommand& c) {
  const uint64_t* q = c.q.data();
  const auto hmc_fn = static_cast<uint32_t>(Bits(q[2], 0, 6));
  const auto in_buffer = static_cast<uint32_t>(Bits(q[3], 0, 4));
  // The buffer array has 16 qwords, enough for eight command and data pairs, so a larger count
  // would overrun it.
  if (hmc_fn >= kPeHmcFunctions || in_buffer > 8) return PeResult::Refused(kPeMinorArgument);
  std::vector<std::pair<uint64_t, uint64_t>> entries;
  if (q[0] & (1u << 31)) entries.emplace_back(q[0], q[1]);
  if (q[4] >> 63) entries.emplace_back(q[4], q[5]);
  if (q[6] >> 63) entries.emplace_back(q[6], q[7]);
  if (in_buffer != 0) {
    std::array<uint64_t, 16> b{};
    // The low byte of this qword holds the function number, so it is masked off to leave a
    // 256-byte aligned buffer address.
    if (!mem_.Read(q[2] & ~uint64_t{0xFF}, b.data(), 16ull * in_buffer)) {
      return PeResult::Refused(kPeMinorArgument);
    }
    for (uint32_t i = 0; i < in_buffer; i++) entries.emplace_back(b[2 * i], b[2 * i + 1]);
  }
  for (const auto& [command, data] : entries) {
    if ((command & 0x7FFF) >= kPeSdEntries || !(command & (1u << 31))) {
      return PeResult::Refused(kPeMinorArgument);
    }
  }
  auto& sds = pe_[fn].sds[hmc_fn];
  if (sds.empty()) sds.resize(kPeSdEntries);
  for (const auto& [command, data] : entries) {
    PeSd& sd = sds[command & 0x7FFF];
    sd.valid = (data & 1) != 0;
    sd.direct = (data & 2) != 0;
    sd.pages = static_cast<uint32_t>(Bits(data, 2, 10));
    // The 10-bit page count uses 0 for a full SD: 512 pages of 4096 bytes make 2 MiB.
    if (sd.pages == 0) sd.pages = 512;
    sd.address = data & ~uint64_t{0xFFF};
  }
  return PeResult::Ok();
}

}  // namespace sim::fenra
