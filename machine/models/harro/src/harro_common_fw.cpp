// The Harro firmware's sideband queue, alternate structure, RSS key and
// tables, wrapping counters, context register arrays, LAN transmit queues
// and DCB/LLDP agent (sim/models/harro_common_fw.h is the behaviour).
// Named fault: "common.txq_exists" (the next n adds answer return code 13).
#include "sim/models/harro_common_fw.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "harro_parts.h"
#include "sim/models/harro_sched.h"

namespace sim::harro {
namespace {

constexpr uint16_t kRetNoEntry = 2;
constexpr uint16_t kRetExists = 13;
constexpr uint16_t kRetInvalidArg = 14;
// As a second alternate-structure address this means that there is no second access.
constexpr uint32_t kNone = 0xFFFFFFFF;
// Layout of an entry as AddTxq uses it: queue id at 0, TEID returned at 4, queue context from 8,
// scheduler element from 32.
constexpr uint32_t kTxqEntry = 48;
constexpr uint32_t kFirstLeafTeid = 0x1000;

// Little-endian, and without a bounds check: callers must have compared the buffer size first.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
// The halves are widened to unsigned before the shift, so a set top bit does not land in a signed
// int. Bytes 44 33 22 11 give 0x11223344.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(Get16(b, at)) | static_cast<uint32_t>(Get16(b, at + 2)) << 16;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (unsigned i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Firmware commands from the engine and the CommonControl calls of tests and other parts work on
// the same state under mu_. Transmit queues are keyed by function and type 1 lookup tables by the
// asking function; sideband values, RSS keys and LLDP frames are shared by the device.
class CommonPart : public Part, public CommonControl {
 public:
  explicit CommonPart(HarroDevice& device) : Part(device) {
    // The local frame exists from the start, so GetMib can answer type 0 at once; the remote one
    // stays empty until SetRemoteMib.
    local_mib_ = BuildIeeeLldpFrame(LldpIeee{});
  }

  std::string_view Name() const override { return "common"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kStat40, .name = "STAT40_LOW"});
    rows.push_back({.offset = kStat40 + 4, .name = "STAT40_HIGH"});
    rows.push_back({.offset = kStat32, .name = "STAT32"});
    rows.push_back({.offset = kVsiRxErrors,
                    .name = "VSI_RX_ERRORS",
                    .writable = 0xFFFFFFFF,
                    .count = 768,
                    .stride = 4});
    // Dword i of queue q's context is at kRxqCtx + 0x2000i + 4q. The 2048 queues of 4 bytes fill
    // 0x2000 exactly, so the eight blocks follow each other without a gap.
    for (uint32_t i = 0; i < 8; i++) {
      rows.push_back({.offset = kRxqCtx + i * 0x2000,
                      .name = "RXQ_CONTEXT",
                      .writable = 0xFFFFFFFF,
                      .count = 2048,
                      .stride = 4});
    }
    // Same scheme with 512 ids per block of 0x800: dword 2 of queue 3 is at kCqCtx + 0x1000 + 12 =
    // kCqCtx + 0x100C.
    for (uint32_t i = 0; i < 22; i++) {
      rows.push_back({.offset = kCqCtx + i * 0x800,
                      .name = "CQ_CONTEXT",
                      .writable = 0xFFFFFFFF,
                      .count = 512,
                      .stride = 4});
    }
    for (uint32_t i = 0; i < 5; i++) {
      rows.push_back({.offset = kTxdbCtx + i * 0x400,
                      .name = "TXDB_CONTEXT",
                      .writable = 0xFFFFFFFF,
                      .count = 256,
                      .stride = 4});
    }
    // The mask matters for a device built straight from a Config, where no parameter limit has
    // kept the status within three bits.
    rows.push_back(
        {.offset = kDcbxStatus, .name = "DCBX_STATUS", .reset = device_.config().dcbx_status & 7u});
  }

  // A handler reports failure by setting the return value and leaves it alone on success. The
  // short handlers are written in place and take mu_ themselves where they touch shared state.
  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpSideband, [this](aq::Command& c) { Sideband(c); });
    engine.Handle(kOpAltWrite, [this](aq::Command& c) { AltWrite(c); });
    engine.Handle(kOpAltRead, [this](aq::Command& c) { AltRead(c); });
    engine.Handle(kOpAltFinish, [this](aq::Command& c) {
      std::lock_guard<std::mutex> lock(mu_);
      c.desc.Set8(16, alt_reset_needed_ ? 0x02 : 0x00);
    });
    engine.Handle(kOpAltReset, [this](aq::Command&) {
      std::lock_guard<std::mutex> lock(mu_);
      // The values go back to zero, but alt_reset_needed_ keeps its setting and is still reported
      // by the finish command.
      alt_.fill(0);
    });
    engine.Handle(kOpRssSetKey, [this](aq::Command& c) { RssKeyCmd(c, true); });
    engine.Handle(kOpRssGetKey, [this](aq::Command& c) { RssKeyCmd(c, false); });
    engine.Handle(kOpRssSetLut, [this](aq::Command& c) { RssLutCmd(c, true); });
    engine.Handle(kOpRssGetLut, [this](aq::Command& c) { RssLutCmd(c, false); });
    engine.Handle(kOpAddTxq, [this](aq::Command& c) { AddTxq(c); });
    engine.Handle(kOpDisTxq, [this](aq::Command& c) { DisTxq(c); });
    engine.Handle(kOpMoveTxq, [](aq::Command& c) { c.desc.Set8(17, c.desc.Get8(17)); });
    engine.Handle(kOpLldpGetMib, [this](aq::Command& c) { GetMib(c); });
    engine.Handle(kOpLldpEvents, [this](aq::Command& c) {
      std::lock_guard<std::mutex> lock(mu_);
      // The bit has inverted sense: set turns the events off, clear turns them on.
      events_on_ = (c.desc.Get8(16) & 1) == 0;
    });
    for (uint16_t op : {kOpLldpAddTlv, kOpLldpUpdateTlv, kOpLldpDelTlv}) {
      engine.Handle(op, [](aq::Command& c) { (void)c; });
    }
    engine.Handle(kOpLldpStop, [this](aq::Command& c) {
      std::lock_guard<std::mutex> lock(mu_);
      (void)c;
      agent_on_ = false;
    });
    engine.Handle(kOpLldpStart, [this](aq::Command& c) {
      std::lock_guard<std::mutex> lock(mu_);
      (void)c;
      agent_on_ = true;
    });
    engine.Handle(kOpCeeCfg, [this](aq::Command& c) {
      std::lock_guard<std::mutex> lock(mu_);
      if (!cee_) {
        c.desc.set_retval(kRetNoEntry);
        return;
      }
      // A short buffer gets the first part of the summary, and the data length tells how much was
      // copied.
      const size_t n = std::min(c.buffer.size(), cee_->size());
      std::copy_n(cee_->begin(), n, c.buffer.begin());
      c.desc.set_datalen(static_cast<uint16_t>(n));
    });
    engine.Handle(kOpLldpSetMib, [this](aq::Command& c) { SetMib(c); });
    engine.Handle(kOpLldpAgent, [this](aq::Command& c) {
      std::lock_guard<std::mutex> lock(mu_);
      c.desc.Set8(16, agent_on_ ? 1 : 0);
    });
    engine.Handle(kOpDcb0301, [this](aq::Command& c) {
      std::lock_guard<std::mutex> lock(mu_);
      // Stored so that kOpDcb0302 can hand the same byte back.
      last_0301_ = c.desc.Get8(16);
    });
    engine.Handle(kOpDcb0302, [this](aq::Command& c) {
      std::lock_guard<std::mutex> lock(mu_);
      c.desc.Set8(16, last_0301_);
    });
    engine.Handle(kOpDcb0303, [](aq::Command& c) {
      if (c.desc.Get8(16) > 2) c.desc.set_retval(kRetInvalidArg);
    });
    engine.Handle(kOpDcb0306, [](aq::Command& c) { (void)c; });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.Add("common.txq_exists", "the next n LAN transmit-queue adds answer return code 13",
               [this](uint64_t v) {
                 std::lock_guard<std::mutex> lock(mu_);
                 // Each add takes one off this count, whatever its buffer holds, until it is 0
                 // again.
                 txq_exists_ = static_cast<unsigned>(v);
               });
  }

  // ---- CommonControl ----

  std::optional<uint32_t> SidebandValue(uint8_t dest, uint64_t address) override {
    std::lock_guard<std::mutex> lock(mu_);
    // find() instead of the index operator keeps a query from creating an entry, so null still
    // tells an address that was not touched from one that holds 0.
    auto it = sideband_.find({dest, address});
    if (it == sideband_.end()) return std::nullopt;
    return it->second;
  }
  void SetSidebandValue(uint8_t dest, uint64_t address, uint32_t value) override {
    std::lock_guard<std::mutex> lock(mu_);
    sideband_[{dest, address}] = value;
  }
  uint32_t AltValue(uint32_t address) override {
    std::lock_guard<std::mutex> lock(mu_);
    // at() throws for an address outside the structure; the firmware commands refuse such an
    // address with a return code instead.
    return alt_.at(address);
  }
  void SetAltValue(uint32_t address, uint32_t value) override {
    std::lock_guard<std::mutex> lock(mu_);
    alt_.at(address) = value;
  }
  void SetAltResetNeeded(bool on) override {
    std::lock_guard<std::mutex> lock(mu_);
    alt_reset_needed_ = on;
  }
  std::vector<uint8_t> RssKey(uint16_t vsi) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = keys_.find(vsi);
    // An empty vector means that no key was set, whereas the firmware command answers that case
    // with a key of zeros.
    return it == keys_.end() ? std::vector<uint8_t>{} : it->second;
  }
  std::vector<uint8_t> RssLut(uint8_t type, uint16_t which) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = luts_.find({type, which});
    return it == luts_.end() ? std::vector<uint8_t>{} : it->second;
  }
  std::map<uint16_t, TxQueue> TxQueues(unsigned fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    std::map<uint16_t, TxQueue> out;
    for (const auto& [key, q] : txqs_) {
      // The function number is dropped from the key, so the result is a copy keyed by queue id
      // alone.
      if (key.first == fn) out.emplace(key.second, q);
    }
    return out;
  }
  void SetNextLeafTeid(uint32_t teid) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Takes effect only where AddTxq finds no scheduler, since otherwise AddLeaf supplies the
    // TEID.
    next_teid_ = teid;
  }
  void SetLocalMib(const std::vector<uint8_t>& frame) override {
    std::lock_guard<std::mutex> lock(mu_);
    // The frame is expected with its 14-byte Ethernet header, which SetMib later carries over.
    local_mib_ = frame;
  }
  void SetRemoteMib(const std::vector<uint8_t>& frame) override {
    std::lock_guard<std::mutex> lock(mu_);
    remote_mib_ = frame;
  }
  std::vector<uint8_t> LocalMib() override {
    std::lock_guard<std::mutex> lock(mu_);
    return local_mib_;
  }
  void SetCeeSummary(const std::optional<std::array<uint8_t, 32>>& summary) override {
    std::lock_guard<std::mutex> lock(mu_);
    cee_ = summary;
  }
  bool LldpEventsOn() override {
    std::lock_guard<std::mutex> lock(mu_);
    return events_on_;
  }
  bool LldpAgentOn() override {
    std::lock_guard<std::mutex> lock(mu_);
    return agent_on_;
  }

 private:
  // ---- Sideband ----

  void Sideband(aq::Command& c) {
    // The fabric answers a function only while its side-band enable holds
    // 0xFF or more (part "misc", sim/models/harro_link.h).
    if (c.function < device_.functions() &&
        device_.registers(c.function).Peek(kSidebandEnable) < kSidebandEnabled) {
      // Checked ahead of the message itself, so a disabled function gets this code even for a
      // malformed message.
      c.desc.set_retval(kRetSidebandDisabled);
      return;
    }
    std::vector<uint8_t>& m = c.buffer;
    // Twelve bytes cover the destination at 0, opcode at 2, byte enables at 4 and address at 6 to
    // 11. A write also needs its data at 12 to 15, checked further down.
    if (m.size() < 12) {
      c.desc.set_retval(kRetInvalidArg);
      return;
    }
    const uint8_t dest = m[0];
    const uint8_t opcode = m[2];
    if (std::find(std::begin(kSbDestinations), std::end(kSbDestinations), dest) ==
        std::end(kSbDestinations)) {
      c.desc.set_retval(kRetNoEntry);
      return;
    }
    // The 48-bit address is split into 16 low bits at 6 and 32 high bits at 8: halves of 0x1234
    // and 0x5678 give 0x56781234.
    const uint64_t address = uint64_t{Get16(m, 6)} | uint64_t{Get32(m, 8)} << 16;
    std::lock_guard<std::mutex> lock(mu_);
    // The index operator creates a missing entry as 0. A read of an untouched address therefore
    // answers 0, and SidebandValue finds that 0 from then on. The reference is used only while mu_
    // is held.
    uint32_t& value = sideband_[{dest, address}];
    if (opcode == 1) {
      if (m.size() < 16) {
        c.desc.set_retval(kRetInvalidArg);
        return;
      }
      const uint32_t data = Get32(m, 12);
      // One enable bit per byte, lowest first: with enables 0x3, an old value of 0xAABBCCDD and
      // data 0x11223344 give 0xAABB3344.
      const uint8_t enables = m[4];
      for (unsigned byte = 0; byte < 4; byte++) {
        if ((enables >> byte & 1) == 0) continue;
        const uint32_t mask = 0xFFu << (8 * byte);
        value = (value & ~mask) | (data & mask);
      }
    } else if (opcode == 0) {
      // The answer covers bytes 4 to 7 and so overwrites the start of the address, which has
      // already been taken out of the message.
      Put32(m, 4, value);
    } else {
      c.desc.set_retval(kRetInvalidArg);
    }
  }

  // ---- Alternate structure ----

  bool AltAddress(uint32_t a, bool second) const {
    // kNone passes for the second address alone; the first access is mandatory.
    return a < kAltDwords || (second && a == kNone);
  }

  void AltWrite(aq::Command& c) {
    const uint32_t a0 = c.desc.Get32(16), a1 = c.desc.Get32(24);
    // Both addresses are checked before anything is stored, so a bad second address leaves the
    // first dword unchanged.
    if (!AltAddress(a0, false) || !AltAddress(a1, true)) {
      c.desc.set_retval(kRetInvalidArg);
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    alt_[a0] = c.desc.Get32(20);
    // Stored last, so if both addresses are equal the second value stays.
    if (a1 != kNone) alt_[a1] = c.desc.Get32(28);
  }

  void AltRead(aq::Command& c) {
    const uint32_t a0 = c.desc.Get32(16), a1 = c.desc.Get32(24);
    if (!AltAddress(a0, false) || !AltAddress(a1, true)) {
      c.desc.set_retval(kRetInvalidArg);
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    c.desc.Set32(20, alt_[a0]);
    c.desc.Set32(28, a1 != kNone ? alt_[a1] : 0);
  }

  // ---- RSS ----

  void RssKeyCmd(aq::Command& c, bool set) {
    const uint16_t field = c.desc.Get16(16);
    // Bit 15 must be set for the VSI number in the low bits to count: 0x8005 names VSI 5, while
    // 0x0005 is refused. The key must have its exact size for reading as well as for setting.
    if ((field & 0x8000) == 0 || c.buffer.size() != kRssKeySize) {
      c.desc.set_retval(kRetInvalidArg);
      return;
    }
    const uint16_t vsi = field & 0x3FF;
    std::lock_guard<std::mutex> lock(mu_);
    if (set) {
      keys_[vsi] = c.buffer;
      return;
    }
    auto it = keys_.find(vsi);
    if (it == keys_.end()) {
      // A VSI without a key is no error; it reads as zeros.
      std::fill(c.buffer.begin(), c.buffer.end(), 0);
    } else {
      c.buffer = it->second;
    }
  }

  void RssLutCmd(aq::Command& c, bool set) {
    const uint16_t field = c.desc.Get16(16);
    const uint16_t flags = c.desc.Get16(18);
    // The flags hold the table type in bits 0-1, a size code in bits 2-3 and an index in bits 4-7.
    // For example 0x0032 is type 2, size code 0, index 3.
    const uint8_t type = flags & 3;
    const uint8_t code = (flags >> 2) & 3;
    if ((field & 0x8000) == 0 || type == 3 || c.buffer.empty()) {
      c.desc.set_retval(kRetInvalidArg);
      return;
    }
    uint16_t which = field & 0x1FF;
    // The second half of the table key depends on the type: the VSI field for type 0, the asking
    // function for type 1, the index from the flags for type 2. The type is part of the key too,
    // so equal numbers do not collide.
    if (type == 1) which = static_cast<uint16_t>(c.function);
    if (type == 2) which = (flags >> 4) & 0xF;
    if (set && type != 0) {
      // A want of 0 stands for a refused combination: size code 3, or 2048 entries for a type
      // other than 1. The buffer must match the wanted size exactly.
      size_t want = 0;
      if (code == 0) want = 128;
      if (code == 1) want = 512;
      if (code == 2 && type == 1) want = 2048;
      if (want == 0 || c.buffer.size() != want) {
        c.desc.set_retval(kRetInvalidArg);
        return;
      }
    }
    // Type 0 ignores the size code and takes any length from 1 to 128.
    if (set && type == 0 && c.buffer.size() > 128) {
      c.desc.set_retval(kRetInvalidArg);
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (set) {
      luts_[{type, which}] = c.buffer;
      return;
    }
    auto it = luts_.find({type, which});
    // Clearing first covers both a table that was not set and one shorter than the buffer: 128
    // stored bytes read into 512 leave 384 zeros.
    std::fill(c.buffer.begin(), c.buffer.end(), 0);
    if (it != luts_.end()) {
      std::copy_n(it->second.begin(), std::min(it->second.size(), c.buffer.size()),
                  c.buffer.begin());
    }
  }

  // ---- LAN transmit queues ----

  void AddTxq(aq::Command& c) {
    // The add walks the buffer three times: check, create scheduler leaves, record the queues.
    // txqs_ and the caller's buffer change in the last walk alone, so a refusal in the first two
    // leaves both as they were.
    const unsigned groups = c.desc.Get8(16);
    std::vector<uint8_t>& b = c.buffer;
    std::lock_guard<std::mutex> lock(mu_);
    if (txq_exists_ != 0) {
      txq_exists_--;
      c.desc.set_retval(kRetExists);
      return;
    }
    // Check the whole buffer first: a refused add changes nothing.
    size_t at = 0;
    std::vector<uint16_t> ids;
    for (unsigned g = 0; g < groups; g++) {
      // A group is an 8-byte header, with the parent TEID at 0 and the queue count at 4, followed
      // by its entries. Two queues take 8 + 96 = 104 bytes, so the next group starts at 104.
      if (at + 8 > b.size()) {
        c.desc.set_retval(kRetInvalidArg);
        return;
      }
      const unsigned n = b[at + 4];
      at += 8;
      if (at + size_t{n} * kTxqEntry > b.size()) {
        c.desc.set_retval(kRetInvalidArg);
        return;
      }
      for (unsigned q = 0; q < n; q++) {
        const uint16_t id = Get16(b, at + q * kTxqEntry);
        // The id must be new both to this function's table and to the ids seen earlier in the same
        // command. Another function may use the same id.
        if (txqs_.count({c.function, id}) != 0 || std::count(ids.begin(), ids.end(), id) != 0) {
          c.desc.set_retval(kRetExists);
          return;
        }
        ids.push_back(id);
      }
      at += size_t{n} * kTxqEntry;
    }
    // Each queue becomes a leaf of the scheduler firmware's tree (or gets
    // a TEID of this part's own numbering when there is no scheduler);
    // a leaf refused undoes the leaves of this command.
    SchedControl* sched = dynamic_cast<SchedControl*>(device_.FindPart("sched"));
    std::vector<TxQueue> added;
    at = 0;
    for (unsigned g = 0; g < groups; g++) {
      const uint32_t parent = Get32(b, at);
      const unsigned n = b[at + 4];
      at += 8;
      for (unsigned q = 0; q < n; q++, at += kTxqEntry) {
        TxQueue t;
        t.id = Get16(b, at);
        t.parent_teid = parent;
        t.function = c.function;
        std::copy_n(b.begin() + static_cast<long>(at + 8), t.context.size(), t.context.begin());
        std::copy_n(b.begin() + static_cast<long>(at + 32), t.element.size(), t.element.begin());
        if (sched != nullptr) {
          // Called with mu_ held, as RemoveLeaf is, so the scheduler must not call back into a
          // method of this part that locks.
          const uint16_t rc = sched->AddLeaf(parent, t.element, &t.teid);
          if (rc != 0) {
            // Only the scheduler has changed so far, so removing the leaves made by this command
            // is the whole undo.
            for (const TxQueue& done : added) (void)sched->RemoveLeaf(done.teid);
            c.desc.set_retval(rc);
            return;
          }
        } else {
          t.teid = next_teid_++;
        }
        added.push_back(t);
      }
    }
    at = 0;
    // k counts queues across groups. This walk visits them in the same order as the one that
    // filled added, so added[k] belongs to the entry at the current position.
    size_t k = 0;
    for (unsigned g = 0; g < groups; g++) {
      const unsigned n = b[at + 4];
      at += 8;
      for (unsigned q = 0; q < n; q++, at += kTxqEntry, k++) {
        // The caller learns the TEID from its own buffer, at offset 4 of the entry.
        Put32(b, at + 4, added[k].teid);
        txqs_[{added[k].function, added[k].id}] = added[k];
      }
    }
  }

  void DisTxq(aq::Command& c) {
    // The group count is at byte 17 here, not 16 as in the add command; byte 16 holds the flags
    // tested below.
    const unsigned groups = c.desc.Get8(17);
    if (!c.has_buffer) {
      // A VM reset without a buffer: nothing of the PF's own table changes.
      if ((c.desc.Get8(16) & 1) == 0) c.desc.set_retval(kRetInvalidArg);
      return;
    }
    const std::vector<uint8_t>& b = c.buffer;
    SchedControl* sched = dynamic_cast<SchedControl*>(device_.FindPart("sched"));
    std::lock_guard<std::mutex> lock(mu_);
    size_t at = 0;
    for (unsigned g = 0; g < groups; g++) {
      // Groups are checked one at a time, so the queues of groups before a malformed one are
      // already gone when the error is answered.
      if (at + 6 > b.size()) {
        c.desc.set_retval(kRetInvalidArg);
        return;
      }
      const unsigned n = b[at + 4];
      // A 6-byte header and 2 bytes per id, padded to a multiple of 4 when the count is even: one
      // queue takes 8 bytes, two take 6 + 4 + 2 = 12, three take 12.
      const size_t size = 6 + 2 * size_t{n} + (n % 2 == 0 ? 2 : 0);
      if (at + size > b.size()) {
        c.desc.set_retval(kRetInvalidArg);
        return;
      }
      for (unsigned q = 0; q < n; q++) {
        auto it = txqs_.find({c.function, Get16(b, at + 6 + 2 * q)});
        // An id that this function does not have is skipped without an error, so disabling a queue
        // twice is harmless.
        if (it == txqs_.end()) continue;
        // The leaf goes first because its TEID is read from the entry that erase destroys.
        if (sched != nullptr) (void)sched->RemoveLeaf(it->second.teid);
        txqs_.erase(it);
      }
      at += size;
    }
  }

  // ---- LLDP ----

  void GetMib(aq::Command& c) {
    const uint8_t type = c.desc.Get8(16) & 3;
    std::lock_guard<std::mutex> lock(mu_);
    const std::vector<uint8_t>* frame = nullptr;
    if (type == 0) frame = &local_mib_;
    if (type == 1) frame = &remote_mib_;
    // Types 2 and 3 leave the pointer null and get the same answer as a remote frame that has not
    // been set.
    if (frame == nullptr || frame->empty()) {
      c.desc.set_retval(kRetNoEntry);
      return;
    }
    const size_t n = std::min(frame->size(), c.buffer.size());
    std::copy_n(frame->begin(), n, c.buffer.begin());
    c.desc.set_datalen(static_cast<uint16_t>(n));
    // Both full sizes are reported whichever frame was asked for, so a caller whose buffer was too
    // short can see how much is left out.
    c.desc.Set16(18, static_cast<uint16_t>(local_mib_.size()));
    c.desc.Set16(20, static_cast<uint16_t>(remote_mib_.size()));
  }

  void SetMib(aq::Command& c) {
    // The smaller of the stated length and the buffer size is used, so the copy below does not run
    // past the buffer.
    const uint16_t length =
        std::min<uint16_t>(c.desc.Get16(18), static_cast<uint16_t>(c.buffer.size()));
    std::lock_guard<std::mutex> lock(mu_);
    // The command brings the LLDP data without an Ethernet header, so the first 14 bytes of the
    // old frame are kept in front of it. A shorter old frame is filled up with zeros.
    std::vector<uint8_t> frame(local_mib_.begin(),
                               local_mib_.begin() + std::min<size_t>(14, local_mib_.size()));
    frame.resize(14);
    frame.insert(frame.end(), c.buffer.begin(), c.buffer.begin() + length);
    local_mib_ = frame;
  }

  // Guards the members below, for commands as well as for CommonControl calls.
  std::mutex mu_;
  std::map<std::pair<uint8_t, uint64_t>, uint32_t> sideband_;
  std::array<uint32_t, kAltDwords> alt_{};
  bool alt_reset_needed_ = false;
  std::map<uint16_t, std::vector<uint8_t>> keys_;
  // Keyed by table type and by the number RssLutCmd chooses for that type.
  std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> luts_;
  // By PF and queue id: each PF numbers its queues from 0, as the module
  // does (the queue id is the one of its tail register kTxTail + 4q).
  std::map<std::pair<unsigned, uint16_t>, TxQueue> txqs_;
  uint32_t next_teid_ = kFirstLeafTeid;
  unsigned txq_exists_ = 0;
  // Whole Ethernet frames, header included; an empty one counts as absent in GetMib.
  std::vector<uint8_t> local_mib_, remote_mib_;
  std::optional<std::array<uint8_t, 32>> cee_;
  bool events_on_ = false, agent_on_ = true;
  uint8_t last_0301_ = 0;
};

void PutTlvHeader(std::vector<uint8_t>& f, unsigned type, unsigned length) {
  // An LLDP TLV header has 7 bits of type and 9 bits of length, so the length's top bit shares the
  // first byte. Type 127 with length 25 gives FE 19.
  f.push_back(static_cast<uint8_t>(type << 1 | length >> 8));
  f.push_back(static_cast<uint8_t>(length));
}

// Starts an organizationally specific TLV with the IEEE 802.1 identifier 00-80-C2. The length
// given must include these four bytes, and the caller appends the rest.
void PutOrg(std::vector<uint8_t>& f, unsigned length, uint8_t subtype) {
  PutTlvHeader(f, 127, length);
  f.insert(f.end(), {0x00, 0x80, 0xC2, subtype});
}

}  // namespace

// Appends the TLVs in wire order: ETS configuration (subtype 9), ETS recommendation (10), priority
// flow control (11), application priorities (12) if there are any, and the end marker.
std::vector<uint8_t> BuildIeeeLldpFrame(const LldpIeee& cfg) {
  // Destination (the nearest-bridge group), source, LLDP ethertype.
  std::vector<uint8_t> f = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E, 0x02,
                            0x7E, 0x57, 0x70, 0x00, 0x00, 0x88, 0xCC};
  for (uint8_t subtype : {uint8_t{9}, uint8_t{10}}) {
    // 25 is 4 bytes of identifier and subtype, 1 flag byte, 4 priority bytes, 8 of bandwidth and 8
    // of algorithms. A change to those arrays has to change this length too.
    PutOrg(f, 25, subtype);
    // The traffic-class count has three bits, so 8 classes are sent as 0, which is how the
    // standard encodes 8. The recommendation has a reserved byte in this place.
    f.push_back(subtype == 9 ? static_cast<uint8_t>((cfg.willing ? 0x80 : 0) | (cfg.max_tcs & 7))
                             : 0);
    for (unsigned i = 0; i < 4; i++) {
      // Two priorities share a byte, the lower-numbered one in the high half: priority 0 in class
      // 1 and priority 1 in class 2 give 0x12.
      f.push_back(
          static_cast<uint8_t>((cfg.prio_tc[2 * i] & 7) << 4 | (cfg.prio_tc[2 * i + 1] & 7)));
    }
    f.insert(f.end(), cfg.tc_bw.begin(), cfg.tc_bw.end());
    f.insert(f.end(), cfg.tsa.begin(), cfg.tsa.end());
  }
  PutOrg(f, 6, 11);
  f.push_back(static_cast<uint8_t>((cfg.willing ? 0x80 : 0) | (cfg.pfc_cap & 0xF)));
  f.push_back(cfg.pfc_enable);
  if (!cfg.apps.empty()) {
    // The 5 fixed bytes are identifier, subtype and the reserved byte pushed next; each
    // application adds 3, so two applications give a length of 11.
    PutOrg(f, static_cast<unsigned>(5 + 3 * cfg.apps.size()), 12);
    f.push_back(0);
    for (const LldpIeee::App& a : cfg.apps) {
      // Priority 3 with selector 1 gives 0x61. The protocol follows high byte first, in network
      // order, unlike the little-endian command buffers.
      f.push_back(static_cast<uint8_t>((a.priority & 7) << 5 | (a.selector & 7)));
      f.push_back(static_cast<uint8_t>(a.protocol >> 8));
      f.push_back(static_cast<uint8_t>(a.protocol));
    }
  }
  // Type 0 with length 0 is the End of LLDPDU TLV, which tells a parser to stop.
  PutTlvHeader(f, 0, 0);
  return f;
}

std::unique_ptr<Part> MakeCommonPart(HarroDevice& device) {
  return std::make_unique<CommonPart>(device);
}

}  // namespace sim::harro
