// The Harro firmware's FPX package commands and pipeline tables
// (sim/models/harro_fpx.h): download, section upload, update, the package
// list, and the package registers.
#include <cstring>
#include <map>
#include <mutex>

#include "harro_parts.h"
#include "sim/models/harro_fpx.h"
#include "sim/models/harro_link.h"

namespace sim::harro {
namespace {

// Four admin queue commands work on one set of in-memory tables. A received buffer goes through
// Sections, which splits it into Sect views; Apply then writes those views into the tables, while
// Fill runs the same layouts the other way to answer an upload. Command handlers, fault setters
// and the FpxControl accessors share this state under mu_. Download and Update first ask the
// resource part, when there is one, whether the sending function holds the needed lock. The last
// accepted download buffer marks the global work as done there, after mu_ has been released.
constexpr uint16_t kOpDownload = 0x0C40, kOpUpload = 0x0C41, kOpUpdate = 0x0C42,
                   kOpPkgList = 0x0C43;
constexpr uint16_t kRetPerm = 1, kRetIo = 5;
constexpr uint16_t kGlobalLock = 4, kChangeLock = 3;
constexpr uint32_t kBufSize = 4096;
// A section type with this bit set is accepted in the section table, but Apply skips it.
constexpr uint32_t kMetadataBit = 0x80000000u;
constexpr uint32_t kBoost = 56, kBoostMarker = 66;
// A block's section types run from its base to base + 8, so the ranges are 10-18, 20-28, 30-38,
// 40-48 and 80-88. The boost types 56 and 66 fall outside them all, which lets Apply and Fill test
// for them separately.
constexpr uint32_t kBlockBase[5] = {10, 20, 30, 40, 80};
constexpr uint16_t kBlockProfiles[5] = {256, 128, 128, 128, 32};
constexpr uint16_t kBlockWords[5] = {48, 32, 24, 24, 24};
constexpr uint16_t kXlt1 = 1024, kXlt2 = 768;
// Entry sizes in bytes. Both kinds of entry begin with their own 16-bit address, and the tables
// store that address along with the rest.
constexpr uint32_t kBoostEntry = 88, kTcamEntry = 13;

// Reads little-endian one byte at a time, so b needs no alignment: bytes 34 12 give 0x1234.
uint16_t Get16(const uint8_t* b) {
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
uint32_t Get32(const uint8_t* b) {
  // The high half is widened to unsigned before the shift; as a promoted int, a value of 0x8000 or
  // more would overflow the sign bit.
  return static_cast<uint32_t>(Get16(b)) | static_cast<uint32_t>(Get16(b + 2)) << 16;
}
void Put16(uint8_t* b, uint16_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b + 2, static_cast<uint16_t>(v >> 16));
}

// The tables of one pipeline block. The xlt arrays are dense and start at zero, while tcam holds
// just the addresses that were written, so a missing key means the entry was never loaded.
struct Block {
  std::array<uint8_t, kXlt1> xlt1{};
  std::array<uint16_t, kXlt2> xlt2{};
  std::map<uint16_t, std::vector<uint8_t>> tcam;  // 13 bytes by address
  // One flat array, indexed by profile * kBlockWords + word. In block 1, with 32 words per
  // profile, profile 2 word 5 is element 69.
  std::vector<std::array<uint16_t, 2>> fv;        // profiles x words
  std::map<uint16_t, uint8_t> redir;
};

// One section of a buffer.
struct Sect {
  // A view into the command buffer, not a copy: resizing or replacing the buffer's storage while a
  // Sect is in use leaves data dangling.
  uint32_t type;
  uint8_t* data;
  uint32_t size;
};

class FpxPart : public Part, public FpxControl {
 public:
  explicit FpxPart(HarroDevice& device) : Part(device) {
    for (unsigned b = 0; b < 5; b++) {
      // Sets the value an unwritten word reads back as; FvWord returns the same pair for an index
      // out of range, so a caller can't tell the two apart.
      blocks_[b].fv.assign(size_t{kBlockProfiles[b]} * kBlockWords[b], {255, 0x1FF});
    }
  }
  std::string_view Name() const override { return "fpx"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kFpxRegA, .name = "PKG_REG_A", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kFpxRegB, .name = "PKG_REG_B", .writable = 0xFFFFFFFF});
  }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpDownload, [this](aq::Command& cmd) { Download(cmd); });
    engine.Handle(kOpUpload, [this](aq::Command& cmd) { Upload(cmd); });
    engine.Handle(kOpUpdate, [this](aq::Command& cmd) { Update(cmd); });
    engine.Handle(kOpPkgList, [this](aq::Command& cmd) { PackageList(cmd); });
  }

  void AddFaults(FaultRegistry& faults) override {
    // The number counts from 1 within a download sequence. The fault is not used up when it fires,
    // so the same buffer is refused in later sequences until the value is set to 0.
    faults.Add("fpx.bad_buffer", "the n-th buffer of a download is refused with an error offset",
               [this](uint64_t v) {
                 std::lock_guard<std::mutex> lock(mu_);
                 bad_buffer_ = static_cast<uint32_t>(v);
               });
    // Used up by the first buffer that reaches the check; 0 disarms it.
    faults.Add("fpx.security", "the next download buffer answers this return code (24-28)",
               [this](uint64_t v) {
                 std::lock_guard<std::mutex> lock(mu_);
                 security_ = static_cast<uint16_t>(v);
               });
    faults.Add("fpx.upload_corrupt", "the next section upload returns byte n - 1 inverted",
               [this](uint64_t v) {
                 std::lock_guard<std::mutex> lock(mu_);
                 upload_corrupt_ = static_cast<uint32_t>(v);
               });
    faults.Add("fpx.update_fail", "the next n updates answer return code 5", [this](uint64_t v) {
      std::lock_guard<std::mutex> lock(mu_);
      update_fail_ = static_cast<uint32_t>(v);
    });
  }

  // ---- FpxControl ----

  void SetPackageList(const std::vector<FpxPkgInfo>& list, uint32_t count) override {
    // The count is kept apart from the list, so a test can have the firmware report a number that
    // differs from the entries it returns.
    std::lock_guard<std::mutex> lock(mu_);
    list_ = list;
    list_count_ = count;
  }
  std::vector<std::vector<uint8_t>> Downloads() override {
    std::lock_guard<std::mutex> lock(mu_);
    return downloads_;
  }
  std::vector<bool> DownloadLastFlags() override {
    std::lock_guard<std::mutex> lock(mu_);
    return last_flags_;
  }
  bool Downloaded() override {
    std::lock_guard<std::mutex> lock(mu_);
    return downloaded_;
  }
  std::vector<std::vector<uint8_t>> Updates() override {
    std::lock_guard<std::mutex> lock(mu_);
    return updates_;
  }
  // Clears the logs alone; the tables, the downloaded state and the position in a running sequence
  // stay as they are.
  void ClearLog() override {
    std::lock_guard<std::mutex> lock(mu_);
    downloads_.clear();
    last_flags_.clear();
    updates_.clear();
  }
  uint8_t Xlt1(unsigned block, uint16_t ptype) override {
    std::lock_guard<std::mutex> lock(mu_);
    return block < 5 && ptype < kXlt1 ? blocks_[block].xlt1[ptype] : 0;
  }
  uint16_t Xlt2(unsigned block, uint16_t vsi) override {
    std::lock_guard<std::mutex> lock(mu_);
    return block < 5 && vsi < kXlt2 ? blocks_[block].xlt2[vsi] : 0;
  }
  std::vector<uint8_t> Tcam(unsigned block, uint16_t addr) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (block >= 5) return {};
    auto it = blocks_[block].tcam.find(addr);
    return it == blocks_[block].tcam.end() ? std::vector<uint8_t>{} : it->second;
  }
  std::array<uint16_t, 2> FvWord(unsigned block, uint16_t prof, uint16_t word) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (block >= 5 || prof >= kBlockProfiles[block] || word >= kBlockWords[block]) {
      return {255, 0x1FF};
    }
    return blocks_[block].fv[size_t{prof} * kBlockWords[block] + word];
  }
  std::vector<uint8_t> Boost(uint32_t type, uint16_t addr) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = boost_.find({type, addr});
    return it == boost_.end() ? std::vector<uint8_t>{} : it->second;
  }
  // Makes the device look as if no package had been downloaded, but leaves the loaded tables and
  // logs in place. The inner scope ends before the resource part is called, so mu_ is not held
  // during a call into another part.
  void ForgetDownload() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      downloaded_ = false;
      buffers_seen_ = 0;
    }
    if (ResourceControl* res = Resources()) res->SetGlobalWorkDone(false);
  }

 private:
  // Looked up on each use. Null means the device has no such part, and callers then skip the lock
  // check and the work-done update.
  ResourceControl* Resources() {
    return dynamic_cast<ResourceControl*>(device_.FindPart("resource"));
  }

  // Sets the return code and puts the error offset and info into the first eight bytes of the
  // reply. A shorter buffer carries the return code alone.
  static void Refuse(aq::Command& cmd, uint16_t rc, uint32_t offset, uint32_t info) {
    cmd.desc.set_retval(rc);
    if (cmd.buffer.size() >= 8) {
      Put32(cmd.buffer.data(), offset);
      Put32(cmd.buffer.data() + 4, info);
    }
  }

  // The sections of a sent buffer (false when its table does not fit).
  static bool Sections(std::vector<uint8_t>& buffer, std::vector<Sect>* out, uint32_t* bad) {
    // Bytes after the first 4096 do not count, so a section that reaches past them is refused even
    // if the buffer is longer.
    const uint32_t size = static_cast<uint32_t>(std::min<size_t>(buffer.size(), kBufSize));
    if (size < 4) {
      *bad = 0;
      return false;
    }
    const uint16_t count = Get16(buffer.data());
    // The table has a 4-byte header with the count in its first two bytes, then 8 bytes per
    // section: three sections need 4 + 24 = 28 bytes. A count of zero is refused too, and Upload
    // depends on that when it takes sections[0].
    if (count == 0 || 4 + 8u * count > size) {
      *bad = 0;
      return false;
    }
    for (uint16_t i = 0; i < count; i++) {
      const uint8_t* e = buffer.data() + 4 + 8 * i;
      // Both fields are 16 bits wide but held in 32, so their sum in the bounds check cannot wrap.
      const uint32_t offset = Get16(e + 4), length = Get16(e + 6);
      if (offset + length > size) {
        *bad = 4 + 8u * i;
        // Reports the position of the offending table entry, 12 for the second one. Earlier
        // sections are already in out by then, so a caller must discard it on false.
        return false;
      }
      out->push_back({Get32(e), buffer.data() + offset, length});
    }
    return true;
  }

  // A table kind of a block from the section type (false: not a table).
  static bool KindOf(uint32_t type, unsigned* block, uint32_t* kind) {
    // The distance from the block's base is the table kind: type 34 lies in 30-38, so it is block
    // 2, kind 4.
    for (unsigned b = 0; b < 5; b++) {
      if (type >= kBlockBase[b] && type < kBlockBase[b] + 9) {
        *block = b;
        *kind = type - kBlockBase[b];
        return true;
      }
    }
    return false;
  }

  // Applies a section to the tables (under mu_); every read stays inside it.
  void Apply(const Sect& s) {
    if (s.type & kMetadataBit) return;
    const uint8_t* d = s.data;
    if (s.size < 2) return;
    // The count is the sender's claim. The loops below also stop at the section's size and, for
    // the fixed tables, at the table's end, so a count that is too large is cut short without an
    // error.
    const uint16_t count = Get16(d);
    if (s.type == kBoost || s.type == kBoostMarker) {
      // Entries follow a 4-byte header, so two of them need 4 + 2 * 88 = 180 bytes. The section
      // type is part of the key, which keeps equal addresses of types 56 and 66 apart.
      for (uint32_t i = 0; i < count && 4 + (i + 1) * kBoostEntry <= s.size; i++) {
        const uint8_t* e = d + 4 + i * kBoostEntry;
        boost_[{s.type, Get16(e)}] = std::vector<uint8_t>(e, e + kBoostEntry);
      }
      return;
    }
    unsigned b = 0;
    uint32_t kind = 0;
    if (!KindOf(s.type, &b, &kind)) return;
    Block& blk = blocks_[b];
    // Index of the first element to write; a section too short to hold the field counts as
    // starting at 0.
    const uint16_t first = s.size >= 4 ? Get16(d + 2) : 0;
    switch (kind) {
      case 2:
        // With a size of 8 and a count of 10, four bytes are written, to first up to first + 3.
        for (uint32_t i = 0; i < count && 4 + i < s.size && first + i < kXlt1; i++) {
          blk.xlt1[first + i] = d[4 + i];
        }
        break;
      case 3:
        for (uint32_t i = 0; i < count && 4 + 2 * i + 2 <= s.size && first + i < kXlt2; i++) {
          blk.xlt2[first + i] = Get16(d + 4 + 2 * i);
        }
        break;
      case 4:
        // The header here is just the 2-byte count: there is no first index because each entry
        // names its own address. Loading an address again replaces the old entry.
        for (uint32_t i = 0; i < count && 2 + (i + 1) * kTcamEntry <= s.size; i++) {
          const uint8_t* e = d + 2 + i * kTcamEntry;
          blk.tcam[Get16(e)] = std::vector<uint8_t>(e, e + kTcamEntry);
        }
        break;
      case 5:
        for (uint32_t i = 0; i < count && 4 + i < s.size; i++) {
          blk.redir[static_cast<uint16_t>(first + i)] = d[4 + i];
        }
        break;
      case 6: {
        // Bytes per profile, with four for each word: 48 words make 192 in block 0. A profile that
        // is only partly inside the section is not written at all.
        const uint32_t vector = kBlockWords[b] * 4u;
        for (uint32_t i = 0;
             i < count && 4 + (i + 1) * vector <= s.size && first + i < kBlockProfiles[b]; i++) {
          for (uint32_t w = 0; w < kBlockWords[b]; w++) {
            // Within the four bytes, byte 0 is the first value and bytes 1-2 the second; byte 3 is
            // not stored.
            const uint8_t* word = d + 4 + i * vector + 4 * w;
            blk.fv[(first + i) * size_t{kBlockWords[b]} + w] = {word[0], Get16(word + 1)};
          }
        }
        break;
      }
      default:
        break;
    }
  }

  // Fills a section with the table's current contents (under mu_).
  void Fill(const Sect& s) {
    // The section's own header, sent by the caller, selects what is read: count and first index
    // for the dense tables, and the address at the start of each entry for boost and TCAM. The
    // layouts must stay in step with Apply, or an upload will not match what was downloaded.
    uint8_t* d = s.data;
    if (s.size < 2) return;
    const uint16_t count = Get16(d);
    if (s.type == kBoost || s.type == kBoostMarker) {
      for (uint32_t i = 0; i < count && 4 + (i + 1) * kBoostEntry <= s.size; i++) {
        uint8_t* e = d + 4 + i * kBoostEntry;
        auto it = boost_.find({s.type, Get16(e)});
        // The stored entry includes its address, so the copy puts back the same two bytes that
        // were used for the lookup. An address with no entry leaves the bytes as they were sent.
        if (it != boost_.end()) std::memcpy(e, it->second.data(), kBoostEntry);
      }
      return;
    }
    unsigned b = 0;
    uint32_t kind = 0;
    if (!KindOf(s.type, &b, &kind)) return;
    Block& blk = blocks_[b];
    const uint16_t first = s.size >= 4 ? Get16(d + 2) : 0;
    switch (kind) {
      case 2:
        for (uint32_t i = 0; i < count && 4 + i < s.size && first + i < kXlt1; i++) {
          d[4 + i] = blk.xlt1[first + i];
        }
        break;
      case 3:
        for (uint32_t i = 0; i < count && 4 + 2 * i + 2 <= s.size && first + i < kXlt2; i++) {
          Put16(d + 4 + 2 * i, blk.xlt2[first + i]);
        }
        break;
      case 4:
        for (uint32_t i = 0; i < count && 2 + (i + 1) * kTcamEntry <= s.size; i++) {
          uint8_t* e = d + 2 + i * kTcamEntry;
          auto it = blk.tcam.find(Get16(e));
          if (it != blk.tcam.end()) std::memcpy(e, it->second.data(), kTcamEntry);
        }
        break;
      case 6: {
        const uint32_t vector = kBlockWords[b] * 4u;
        for (uint32_t i = 0;
             i < count && 4 + (i + 1) * vector <= s.size && first + i < kBlockProfiles[b]; i++) {
          for (uint32_t w = 0; w < kBlockWords[b]; w++) {
            uint8_t* word = d + 4 + i * vector + 4 * w;
            const auto& v = blk.fv[(first + i) * size_t{kBlockWords[b]} + w];
            word[0] = static_cast<uint8_t>(v[0]);
            // The fourth byte of the word keeps whatever the caller sent.
            Put16(word + 1, v[1]);
          }
        }
        break;
      }
      default:
        break;
    }
  }

  void Download(aq::Command& cmd) {
    ResourceControl* res = Resources();
    // Checked before the buffer is logged, so a sender without the lock leaves no trace in
    // Downloads().
    if (res != nullptr && !res->HeldBy(kGlobalLock, cmd.function)) {
      cmd.desc.set_retval(kRetPerm);
      return;
    }
    const bool last = (cmd.desc.Get8(16) & 1) != 0;
    bool done = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Logged before the faults and the parsing, so refused buffers are recorded too. Both logs
      // grow together, and index i in one belongs to index i in the other.
      downloads_.push_back(cmd.buffer);
      last_flags_.push_back(last);
      const uint32_t index = ++buffers_seen_;
      if (security_ != 0) {
        cmd.desc.set_retval(security_);
        security_ = 0;
        // A refusal ends the sequence; the next buffer counts as number 1 again. The two refusals
        // below do the same.
        buffers_seen_ = 0;
        return;
      }
      if (bad_buffer_ != 0 && index == bad_buffer_) {
        // The offset carries the buffer's number: refusing the second buffer reports 0x12.
        Refuse(cmd, kRetIo, 0x10 + index, 0xE0);
        buffers_seen_ = 0;
        return;
      }
      std::vector<Sect> sections;
      uint32_t bad = 0;
      if (!Sections(cmd.buffer, &sections, &bad)) {
        Refuse(cmd, kRetIo, bad, 0);
        buffers_seen_ = 0;
        return;
      }
      // What the firmware reads is not changed by applying it.
      std::vector<uint8_t> copy = cmd.buffer;
      // Sections are applied in table order, so a later one wins where two write the same entry.
      for (const Sect& s : sections) Apply(s);
      cmd.buffer = copy;
      if (last) {
        downloaded_ = true;
        buffers_seen_ = 0;
        done = true;
      }
    }
    // Runs outside the scope that holds mu_, and only when the last buffer was accepted.
    if (done && res != nullptr) res->SetGlobalWorkDone(true);
  }

  // Takes the change lock where Download takes the global one. Each buffer stands alone, with no
  // numbering and no last flag, and is logged even when the fault or the parser refuses it.
  void Update(aq::Command& cmd) {
    ResourceControl* res = Resources();
    if (res != nullptr && !res->HeldBy(kChangeLock, cmd.function)) {
      cmd.desc.set_retval(kRetPerm);
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    updates_.push_back(cmd.buffer);
    if (update_fail_ != 0) {
      update_fail_--;
      Refuse(cmd, kRetIo, 0x20, 0xE1);
      return;
    }
    std::vector<Sect> sections;
    uint32_t bad = 0;
    if (!Sections(cmd.buffer, &sections, &bad)) {
      Refuse(cmd, kRetIo, bad, 0);
      return;
    }
    for (const Sect& s : sections) Apply(s);
  }

  // The request and the reply share one buffer, and no resource lock is asked for.
  void Upload(aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Sect> sections;
    uint32_t bad = 0;
    if (!Sections(cmd.buffer, &sections, &bad)) {
      Refuse(cmd, kRetIo, bad, 0);
      return;
    }
    // Only the first section is filled; others in the table come back as sent.
    Fill(sections[0]);
    // The position is 1-based so that 0 can mean off. If the buffer is too short, the fault waits
    // for a longer one.
    if (upload_corrupt_ != 0 && upload_corrupt_ <= cmd.buffer.size()) {
      cmd.buffer[upload_corrupt_ - 1] ^= 0xFF;
      upload_corrupt_ = 0;
    }
  }

  void PackageList(aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<uint8_t>& b = cmd.buffer;
    // Room for the 4-byte count and four 40-byte entries: 4 + 4 * 40 = 164.
    if (b.size() < 164) {
      cmd.desc.set_retval(9);
      return;
    }
    std::fill(b.begin(), b.end(), 0);
    Put32(b.data(), list_count_);
    for (size_t i = 0; i < list_.size() && i < 4; i++) {
      uint8_t* e = b.data() + 4 + 40 * i;
      const FpxPkgInfo& p = list_[i];
      std::memcpy(e, p.version.data(), 4);
      // The buffer was zeroed above, so a shorter name is padded with zeros, while one of 32 bytes
      // or more has no terminator.
      std::memcpy(e + 4, p.name.data(), std::min<size_t>(p.name.size(), 32));
      e[36] = p.in_nvm;
      e[37] = p.active;
      e[38] = p.active_at_boot;
      e[39] = p.modified;
    }
  }

  // Guards the members below once the constructor has run.
  std::mutex mu_;
  std::array<Block, 5> blocks_;
  std::map<std::pair<uint32_t, uint16_t>, std::vector<uint8_t>> boost_;
  std::vector<std::vector<uint8_t>> downloads_, updates_;
  std::vector<bool> last_flags_;
  // Set by an accepted last buffer and cleared by ForgetDownload; a later refused download does
  // not reset it.
  bool downloaded_ = false;
  uint32_t buffers_seen_ = 0;
  uint32_t bad_buffer_ = 0;
  uint16_t security_ = 0;
  uint32_t upload_corrupt_ = 0;  // 1 + the byte of the next upload to invert
  uint32_t update_fail_ = 0;
  std::vector<FpxPkgInfo> list_{{{1, 2, 3, 4}, "harro test pkg", true, true, true, false}};
  uint32_t list_count_ = 1;
};

}  // namespace

std::unique_ptr<Part> MakeFpxPart(HarroDevice& device) {
  return std::make_unique<FpxPart>(device);
}

}  // namespace sim::harro
