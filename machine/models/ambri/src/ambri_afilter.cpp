// The address-filter block of the Ambri model (see ambri_afilter.h).
#include "sim/models/ambri_afilter.h"

#include <algorithm>

#include "naldevids.h"


namespace sim::ambri {
namespace {

// Checks sent and received IPv4 frames against address rules that the guest programs through
// registers. The constructor picks a register layout by MAC type: types 19 to 28 get a private
// register file behind a four-register command window, type 29 gets its rows directly in the
// device's register file. In both layouts write hooks lead to Stored, which copies control,
// address and prefix values into block_ and rules_. DiscardsSent and KeepsOffRing judge frames
// from those copies, not from the registers, under the mutex that Stored and Reset also take.
constexpr unsigned kTypeAmbriO = 19, kTypeAmbriX = 28, kTypeAmbriY = 29;
constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint32_t kIndirectSpace = 0x4000;
constexpr uint32_t kCommandRead = 1, kCommandWrite = 3;
constexpr uint32_t kUtaBase = 0xA000, kUtaBytes = 128 * 4;  // AmbriY's unicast table array

// The position in a table is the entry number that kEntryNames, Instances and Writable share, so
// the four must change together. Entries 11 and 19 have no register in this layout.
constexpr uint32_t kChipsetTable[kFilterEntries] = {0x1000, 0x1100, 0x1200, 0x1300,
                                                    0x2000, 0x2100, 0x2200, 0x2300,
                                                    0x2400, 0x2500, 0x2600, kNoFilterRegister,
                                                    0x3000, 0x3100, 0x3200, 0x3300,
                                                    0x3400, 0x3500, 0x3600, kNoFilterRegister};
constexpr uint32_t kAmbriYTable[kFilterEntries] = {
    0xA000, 0xA010, 0xA040, 0xA0C0, 0xA800, 0xA880, 0xA8C0, 0xA940, 0xA9C0, 0xAA40,
    0xAAC0, 0xAB40, 0xAC00, 0xAC80, 0xACC0, 0xAD40, 0xADC0, 0xAE40, 0xAEC0, 0xAF40};

constexpr const char* kEntryNames[kFilterEntries] = {
    "AFILTER_CTL",    "AFILTER_1",     "AFILTER_2",       "AFILTER_3",     "AFILTER_TX_RULE",
    "AFILTER_TX_5",   "AFILTER_TX_IP", "AFILTER_TX_LEN",  "AFILTER_TX_8",  "AFILTER_TX_9",
    "AFILTER_TX_10",  "AFILTER_TX_11", "AFILTER_RX_RULE", "AFILTER_RX_13", "AFILTER_RX_IP",
    "AFILTER_RX_LEN", "AFILTER_RX_16", "AFILTER_RX_17",   "AFILTER_RX_18", "AFILTER_RX_19"};

// Entries by role.
constexpr uint32_t kBlockControl = 0;
// Indexed by bank: 0 holds the rules for sent frames, 1 those for received frames.
constexpr uint32_t kRuleControl[2] = {4, 12}, kRuleAddress[2] = {6, 14}, kRulePrefix[2] = {7, 15};
constexpr uint32_t kRuleOn = 1u << 0, kRuleDiscard = 1u << 2, kRuleSource = 1u << 16,
                   kRuleDestination = 1u << 17;

uint32_t Instances(uint32_t e) {
  if (e == 0 || e == 1 || e == 5 || e == 13) return 1;
  return e == 2 ? 32 : kFilterRules;
}

// The prefix mask 0x8000003F leaves six length bits, so lengths of 33 to 63 can be stored;
// DiscardsLocked limits them to 32.
uint32_t Writable(uint32_t e) {
  switch (e) {
    case 0:
      return 0x3;
    case 2:
      return 0x1003;
    case 4:
    case 12:
      return 0x0303037F;
    case 7:
    case 15:
      return 0x8000003F;
    case 8:
    case 16:
      return 0xFF;
    case 9:
    case 17:
      return 0x3F;
    case 10:
    case 18:
      return 0xFFF;
    default:
      return kAll;
  }
}

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The indirect window of the chipset groups onto the block.
constexpr RegisterSpec kWindowRows[] = {
    {.offset = kIndirectCommand, .name = "INDIRECT_CMD", .writable = 0x3},
    {.offset = kIndirectAddress, .name = "INDIRECT_ADDR", .writable = kAll},
    {.offset = kIndirectReadData, .name = "INDIRECT_RDATA"},
    {.offset = kIndirectWriteData, .name = "INDIRECT_WDATA", .writable = kAll},
};

// Whether any of rows overlaps the dword at offset.
bool Overlaps(const std::vector<RegisterSpec>& rows, uint32_t offset) {
  for (const RegisterSpec& r : rows) {
    // The end is exclusive, and a stride of 0 means packed registers. 32 four-byte registers at
    // 0xA040 with stride 4 end at 0xA040 + 31 * 4 + 4 = 0xA0C0, where the next entry may start.
    const uint32_t end = r.offset + (r.count - 1) * (r.stride != 0 ? r.stride : r.width) + r.width;
    if (offset < end && r.offset < offset + 4) return true;
  }
  return false;
}

}  // namespace

AddressFilterPart::AddressFilterPart(uint16_t device_id, bool fitted) : fitted_(fitted) {
  const unsigned type = nalids::AmbriMacTypeOf(device_id);
  const uint32_t* table = nullptr;
  if (type >= kTypeAmbriO && type <= kTypeAmbriX) {
    table = kChipsetTable;
    stride_ = 8;
  } else if (type == kTypeAmbriY) {
    table = kAmbriYTable;
    stride_ = 4;
    ambri_y_ = true;
  }
  if (table == nullptr) return;
  // BlockRows reads table_ and stride_, so both must be set before the private register file is
  // built.
  std::copy(table, table + kFilterEntries, table_);
  if (!ambri_y_) {
    const std::vector<RegisterSpec> rows = BlockRows();
    indirect_ = std::make_unique<RegisterFile>(kIndirectSpace, rows);
    AttachStoreHooks(*indirect_);
  }
}

AddressFilterPart::~AddressFilterPart() = default;

std::vector<RegisterSpec> AddressFilterPart::BlockRows() const {
  std::vector<RegisterSpec> rows;
  for (uint32_t e = 0; e < kFilterEntries; ++e) {
    if (table_[e] == kNoFilterRegister) continue;
    uint32_t writable = Writable(e);
    // Blocking needs both low bits of the block control, so making it read-only keeps a block that
    // is not fitted from being switched on by a register write.
    if (e == kBlockControl && !fitted_) writable = 0;
    rows.push_back({.offset = table_[e],
                    .name = kEntryNames[e],
                    .writable = writable,
                    .count = Instances(e),
                    .stride = Instances(e) > 1 ? stride_ : 0});
  }
  // Each bank register follows directly after the last rule control of its bank. Bit 0 lies
  // outside the writable mask 0xE and keeps its reset value of 1.
  for (uint32_t bank = 0; bank < 2; ++bank) {
    rows.push_back({.offset = table_[kRuleControl[bank]] + kFilterRules * stride_,
                    .name = bank == 0 ? "AFILTER_TX_BANK" : "AFILTER_RX_BANK",
                    .reset = 0x1,
                    .writable = 0xE});
  }
  return rows;
}

void AddressFilterPart::AddRows(std::vector<RegisterSpec>& rows) const {
  if (!active()) return;
  if (ambri_y_) {
    // AmbriY's block sits inside the unicast table; the table's words the
    // block does not hold stay read-write.
    const std::vector<RegisterSpec> block = BlockRows();
    rows.insert(rows.end(), block.begin(), block.end());
    // Each pass collects the free dwords up to the next one the block holds, then steps over that
    // one. At 0xA000 the run is empty because entry 0 is there; the next run, 0xA004 to 0xA010,
    // becomes one row of three words. Overlapping rows would claim an offset twice, which the
    // register file refuses.
    for (uint32_t at = kUtaBase; at < kUtaBase + kUtaBytes;) {
      uint32_t end = at;
      while (end < kUtaBase + kUtaBytes && !Overlaps(block, end)) end += 4;
      if (end > at) {
        rows.push_back({.offset = at, .name = "UTA", .writable = kAll, .count = (end - at) / 4});
      }
      at = end + 4;
    }
    rows.push_back({.offset = kFilterFeatures,
                    .name = "FILTER_FEATURES",
                    .reset = fitted_ ? kFilterFeaturesPresent : 0u});
    return;
  }
  rows.insert(rows.end(), std::begin(kWindowRows), std::end(kWindowRows));
}

void AddressFilterPart::Attach(RegisterFile& regs) {
  if (!active()) return;
  if (ambri_y_) {
    AttachStoreHooks(regs);
    return;
  }
  // The window works whole or not at all.
  if (regs.Find("INDIRECT_CMD") != kIndirectCommand ||
      regs.Find("INDIRECT_ADDR") != kIndirectAddress ||
      regs.Find("INDIRECT_RDATA") != kIndirectReadData ||
      regs.Find("INDIRECT_WDATA") != kIndirectWriteData)
    return;
  // Writing the command runs it at once, so the address, and the data for a write, must be in
  // place first.
  regs.OnWrite(kIndirectCommand, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    const uint32_t command = static_cast<uint32_t>(ev.written) & 0x3;
    const uint32_t address = static_cast<uint32_t>(ctx.Get(kIndirectAddress));
    // The last valid address is 0x3FFC. A misaligned or larger one reads as 0 or drops the write,
    // yet the command still reports done.
    const bool inside = address <= kIndirectSpace - 4 && (address & 3) == 0;
    if (command == kCommandRead) {
      ctx.Set(kIndirectReadData, inside ? indirect_->Read(address, 4) : 0);
    } else if (command == kCommandWrite) {
      if (inside) indirect_->Write(address, 4, ctx.Get(kIndirectWriteData));
    } else {
      return;
    }
    reg.value |= kIndirectDone;
  });
}

void AddressFilterPart::AttachStoreHooks(RegisterFile& regs) {
  for (uint32_t e : {kBlockControl, kRuleControl[0], kRuleAddress[0], kRulePrefix[0],
                     kRuleControl[1], kRuleAddress[1], kRulePrefix[1]}) {
    if (regs.Find(kEntryNames[e]) != table_[e]) continue;  // another part's register
    // Passes on the register's value rather than the event's written value, so the rules follow
    // what the register holds.
    regs.OnWrite(table_[e], [this, e](HookContext&, Register& reg, const WriteEvent&) {
      Stored(e, reg.index, static_cast<uint32_t>(reg.value));
    });
  }
}

void AddressFilterPart::Stored(uint32_t entry, uint32_t instance, uint32_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  if (entry == kBlockControl) {
    block_ = value;
    return;
  }
  for (uint32_t bank = 0; bank < 2; ++bank) {
    // The modulo keeps the index inside the bank whatever instance number arrives.
    Rule& rule = rules_[bank][instance % kFilterRules];
    if (entry == kRuleControl[bank]) rule.control = value;
    if (entry == kRuleAddress[bank]) rule.address = value;
    if (entry == kRulePrefix[bank]) rule.prefix = value;
  }
}

void AddressFilterPart::Reset(HookContext&) {
  // Runs before the lock is taken: the store hooks on this register file lead to Stored, which
  // locks the same non-recursive mutex.
  if (indirect_ != nullptr) indirect_->Reset();
  std::lock_guard<std::mutex> lock(mu_);
  block_ = 0;
  for (auto& bank : rules_) std::fill(std::begin(bank), std::end(bank), Rule{});
}

bool AddressFilterPart::DiscardsSent(std::span<const uint8_t> frame) const {
  // This first test spares the lock while filtering is off; DiscardsLocked repeats it because the
  // control may change before the lock is held.
  if (!Blocking()) return false;
  std::lock_guard<std::mutex> lock(mu_);
  return DiscardsLocked(0, frame);
}

bool AddressFilterPart::KeepsOffRing(std::span<const uint8_t> frame) const {
  if (!Blocking()) return false;
  std::lock_guard<std::mutex> lock(mu_);
  return DiscardsLocked(1, frame);
}

bool AddressFilterPart::Blocking() const {
  // Both bits must be set; 0x1 or 0x2 alone filters nothing.
  return active() && (block_.load(std::memory_order_acquire) & 0x3) == 0x3;
}

bool AddressFilterPart::DiscardsLocked(uint32_t bank, std::span<const uint8_t> frame) const {
  if (!Blocking()) return false;
  // Untagged IPv4: EtherType 0x0800, version 4, the addresses at 26 and 30.
  if (frame.size() < 34 || frame[12] != 0x08 || frame[13] != 0x00 || (frame[14] >> 4) != 4)
    return false;
  const uint32_t source = Be32(&frame[26]);
  const uint32_t destination = Be32(&frame[30]);
  // The first matching rule decides, so an earlier rule without the discard bit lets a frame
  // through even if a later one would discard it.
  for (const Rule& rule : rules_[bank]) {
    const uint32_t fields = rule.control & (kRuleSource | kRuleDestination);
    // A rule that selects neither address is skipped; otherwise it would match every IPv4 frame.
    if (!(rule.control & kRuleOn) || fields == 0) continue;
    const uint32_t length = std::min<uint32_t>(rule.prefix & 0x3F, 32);
    // Length 0 needs its own case because shifting a 32-bit value by 32 is undefined; its zero
    // mask matches any address. Length 24 gives 0xFFFFFF00, so 0xC0A80105 matches a rule address
    // of 0xC0A80100.
    const uint32_t mask = length == 0 ? 0 : kAll << (32 - length);
    // With both fields selected, source and destination must both lie in the rule's one prefix.
    if ((fields & kRuleSource) && ((source ^ rule.address) & mask) != 0) continue;
    if ((fields & kRuleDestination) && ((destination ^ rule.address) & mask) != 0) continue;
    return (rule.control & kRuleDiscard) != 0;
  }
  return false;
}

}  // namespace sim::ambri
