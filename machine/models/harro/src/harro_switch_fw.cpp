// The Harro firmware's embedded switch: numbered resource pools, the switch
// configuration, the resource inventory, VSIs, destination rules,
// thresholds and the switch-rule table (sim/models/harro_switch.h is the
// behaviour).
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "harro_parts.h"
#include "sim/models/harro_switch.h"

namespace sim::harro {
namespace {

// Answers the admin queue's switch commands from tables held in memory and lets other parts read
// copies of them. AddCommands binds each opcode to a handler, which takes the mutex, decodes the
// descriptor and buffer, and either sets a return code or changes the tables and writes the answer
// back. The id pools link the tables: VSI lists and large actions can be filled only under ids
// allocated first, and freeing such an id drops its record. Allocation, free and rule commands
// check all their elements before changing anything, so a refused command leaves the tables alone.
constexpr uint16_t kOpGetSwCfg = 0x0200, kOpGetResAlloc = 0x0204, kOpAllocRes = 0x0208,
                   kOpFreeRes = 0x0209, kOpGetResDescs = 0x020A, kOpAddVsi = 0x0210,
                   kOpUpdateVsi = 0x0211, kOpGetVsi = 0x0212, kOpFreeVsi = 0x0213,
                   kOpDestRule = 0x0260, kOpDeleteDestRule = 0x0261, kOpSetThresholds = 0x0280,
                   kOpGetThresholds = 0x0281, kOpAddRules = 0x02A0, kOpUpdateRules = 0x02A1,
                   kOpRemoveRules = 0x02A2;
constexpr uint16_t kRetNoEntry = 2, kRetNoMemory = 9, kRetExists = 13, kRetInvalid = 14,
                   kRetNoSpace = 16;
// Set in a command's VSI word when the low bits name a VSI. Without it AddVsi picks a number
// itself, while update, get and free refuse the command.
constexpr uint16_t kVsiValid = 0x8000;
// Bounds the lookup rules only. Check enforces it before Lookup searches for a free index, so
// added rules get indexes 0 to 4095.
constexpr unsigned kMaxRules = 4096;
// Ids run from 0 to 63, which is why the destination rule commands mask an id with 63.
constexpr unsigned kDestRules = 64;

// There is no bounds check here, so callers must first make sure that at + 1 lies inside the
// buffer. The bytes 0x34, 0x12 give 0x1234.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(Le16(b, at)) | static_cast<uint32_t>(Le16(b, at + 2)) << 16;
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// One id space: [first, first + size).
struct Pool {
  uint16_t first = 0;
  uint16_t size = 0;
  // Kept in order, so PoolInUse lists ids ascending and GetResDescs can resume from any id with
  // lower_bound.
  std::set<uint16_t> used;
};

// The space a resource type draws from: types sharing ids share one.
unsigned SpaceOf(uint16_t type) {
  // An id allocated as type 3 therefore also counts as used for type 4, and types 10, 11 and 12
  // draw down one pool together.
  if (type == 4) return 3;
  if (type == 11 || type == 12) return 10;
  return type;
}

// A size of 0 marks a space that does not exist, and KnownType relies on that. Pools need not
// start at 0: space 5 covers ids 12 to 63.
Pool MakePool(unsigned space) {
  switch (space) {
    case 0: return {0, 16, {}};
    case 1: return {0, 1024, {}};
    case 3: return {0, 1024, {}};
    case 5: return {12, 52, {}};
    case 7: return {1, 7, {}};
    case 10: return {0, 1024, {}};
    default:
      // The low three bits choose the size: 0x48 & 7 is 0 and gives 256 ids, 0x49 & 7 is 1 and
      // gives 1024.
      if (space >= 0x48 && space <= 0x69) {
        // Profile ids at the block's base, TCAM entries one above.
        return {0, static_cast<uint16_t>((space & 7) == 1 ? 1024 : 256), {}};
      }
      return {0, 0, {}};
  }
}

bool KnownType(uint16_t type) {
  const unsigned space = SpaceOf(type);
  // Asks a temporary pool rather than PoolOf, so a command with an unknown type leaves no empty
  // entry in pools_.
  return MakePool(space).size != 0;
}

struct LargeActionRecord {
  std::vector<uint32_t> acts;
};

class SwitchPart : public Part, public SwitchControl {
 public:
  explicit SwitchPart(HarroDevice& device) : Part(device) {
    // Gives function n the VSI numbered n from the start, the numbering DefaultVsi reports. The
    // second bound keeps the index inside vsis_.
    for (unsigned fn = 0; fn < device.functions() && fn < kSwitchVsis; fn++) {
      SwitchVsi v;
      v.number = static_cast<uint16_t>(fn);
      v.function = fn;
      vsis_[fn] = v;
    }
  }
  std::string_view Name() const override { return "switch"; }

  // The handlers capture this, so the part has to outlive any command the engine runs. Allocate
  // and free share one handler, as do the three rule opcodes, because their parsing is the same
  // and only the last step differs.
  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpGetSwCfg, [this](aq::Command& cmd) { GetSwCfg(cmd); });
    engine.Handle(kOpGetResAlloc, [this](aq::Command& cmd) { GetResAlloc(cmd); });
    engine.Handle(kOpAllocRes, [this](aq::Command& cmd) { AllocFree(cmd, true); });
    engine.Handle(kOpFreeRes, [this](aq::Command& cmd) { AllocFree(cmd, false); });
    engine.Handle(kOpGetResDescs, [this](aq::Command& cmd) { GetResDescs(cmd); });
    engine.Handle(kOpAddVsi, [this](aq::Command& cmd) { AddVsi(cmd); });
    engine.Handle(kOpUpdateVsi, [this](aq::Command& cmd) { UpdateVsi(cmd); });
    engine.Handle(kOpGetVsi, [this](aq::Command& cmd) { GetVsi(cmd); });
    engine.Handle(kOpFreeVsi, [this](aq::Command& cmd) { FreeVsi(cmd); });
    engine.Handle(kOpDestRule, [this](aq::Command& cmd) { DestRuleCmd(cmd); });
    engine.Handle(kOpDeleteDestRule, [this](aq::Command& cmd) { DeleteDestRule(cmd); });
    engine.Handle(kOpSetThresholds, [this](aq::Command& cmd) { SetThresholds(cmd); });
    engine.Handle(kOpGetThresholds, [this](aq::Command& cmd) { GetThresholds(cmd); });
    engine.Handle(kOpAddRules, [this](aq::Command& cmd) { Rules(cmd, kOpAddRules); });
    engine.Handle(kOpUpdateRules, [this](aq::Command& cmd) { Rules(cmd, kOpUpdateRules); });
    engine.Handle(kOpRemoveRules, [this](aq::Command& cmd) { Rules(cmd, kOpRemoveRules); });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("switch.cfg_split",
                   "the switch configuration comes in two answers (port, then VSI)",
                   [this](bool on) { Set(cfg_split_, on); });
    faults.AddFlag("switch.cfg_two_ports", "the switch configuration reports a second port",
                   [this](bool on) { Set(cfg_two_ports_, on); });
    faults.AddFlag("switch.cfg_no_vsi", "the switch configuration reports no VSI",
                   [this](bool on) { Set(cfg_no_vsi_, on); });
    faults.Add("switch.pool_dry", "value 0x100 | type: that resource pool has nothing free",
               [this](uint64_t v) {
                 // Zero clears every dry pool. The 0x100 bit exists so that type 0 can be named at
                 // all: 0x100 dries type 0, 0x103 dries type 3.
                 if (v == 0) {
                   std::lock_guard<std::mutex> lock(mu_);
                   dry_.clear();
                   return;
                 }
                 // SetPoolDry locks mu_ itself, so it must be called without the lock, which the
                 // branch above holds only for its own scope.
                 SetPoolDry(static_cast<uint16_t>(v & 0xFF), true);
               });
  }

  // ---- SwitchControl ----

  void SetPoolDry(uint16_t type, bool dry) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (dry) {
      // The space is marked, not the type, so drying type 4 dries type 3 too. Ids already in use
      // stay in use and can still be freed, since only the allocation check reads dry_.
      dry_.insert(SpaceOf(type & 0x7F));
    } else {
      dry_.erase(SpaceOf(type & 0x7F));
    }
  }
  std::vector<uint16_t> PoolInUse(uint16_t type) override {
    std::lock_guard<std::mutex> lock(mu_);
    // PoolOf may insert the pool on first use, so even this query changes pools_ and needs the
    // lock.
    Pool& p = PoolOf(type & 0x7F);
    return {p.used.begin(), p.used.end()};
  }
  std::vector<SwitchRule> Rules() override {
    std::lock_guard<std::mutex> lock(mu_);
    // Returns copies in ascending index order, so the caller can walk them without the lock while
    // commands go on changing the table.
    std::vector<SwitchRule> out;
    for (const auto& [index, rule] : rules_) out.push_back(rule);
    return out;
  }
  std::optional<SwitchRule> Rule(uint16_t index) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = rules_.find(index);
    if (it == rules_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<uint16_t> Targets(uint16_t index) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = rules_.find(index);
    if (it == rules_.end()) return {};
    // Decodes the rule's action word. 0x30 has bit 14 clear and yields VSI 3 from bits 4 to 13;
    // 0x4050 has bit 14 set and yields the members of VSI list 5.
    const uint32_t act = it->second.act;
    // Queue, drop and pointer actions carry no VSI.
    if ((act & 0x3) != 0 || (act & 0x60000) == 0x60000) return {};
    const uint16_t id = static_cast<uint16_t>((act >> 4) & 0x3FF);
    if ((act & 0x4000) == 0) return {id};
    auto list = lists_.find(id);
    // Freeing a list does not touch the rules that point to it, so an id without a record simply
    // means no targets.
    if (list == lists_.end()) return {};
    return {list->second.vsis.begin(), list->second.vsis.end()};
  }
  std::optional<SwitchVsiList> VsiList(uint16_t id) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = lists_.find(id);
    // A list exists here only once a rule command has named it. An id that is merely allocated
    // still gives nullopt.
    if (it == lists_.end()) return std::nullopt;
    SwitchVsiList out;
    out.id = id;
    out.prune = it->second.prune;
    out.vsis.assign(it->second.vsis.begin(), it->second.vsis.end());
    return out;
  }
  std::optional<std::vector<uint32_t>> LargeAction(uint16_t index) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = large_actions_.find(index);
    if (it == large_actions_.end()) return std::nullopt;
    return it->second.acts;
  }
  std::optional<SwitchVsi> Vsi(uint16_t number) override {
    std::lock_guard<std::mutex> lock(mu_);
    // The range check must come before the array access. An empty slot also gives nullopt, while a
    // VSI freed with the keep bit is still returned.
    if (number >= kSwitchVsis) return std::nullopt;
    return vsis_[number];
  }
  std::optional<SwitchDestRule> DestRule(uint16_t id) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = dest_rules_.find(id);
    if (it == dest_rules_.end()) return std::nullopt;
    SwitchDestRule out;
    out.id = id;
    out.type = it->second.type;
    out.dest_vsi = it->second.dest_vsi;
    out.vsis.assign(it->second.vsis.begin(), it->second.vsis.end());
    return out;
  }
  uint16_t DefaultVsi(unsigned fn) override { return static_cast<uint16_t>(fn); }

 private:
  struct ListRecord {
    // Follows the latest list element applied to this id: types 5 and 6 set it, types 3 and 4
    // clear it.
    bool prune = false;
    std::set<uint16_t> vsis;
  };
  struct DestRecord {
    uint16_t type = 0;
    uint16_t dest_vsi = 0;
    std::set<uint16_t> vsis;
  };

  void Set(bool& flag, bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    flag = on;
  }

  // Creates a space's pool on first use. The caller holds mu_. The reference stays good across
  // later calls because inserting into a std::map does not move its other entries.
  Pool& PoolOf(uint16_t type) {
    const unsigned space = SpaceOf(type);
    auto it = pools_.find(space);
    if (it == pools_.end()) it = pools_.emplace(space, MakePool(space)).first;
    return it->second;
  }
  bool Allocated(uint16_t type, uint16_t id) {
    const Pool& p = PoolOf(type);
    return p.used.count(id) != 0;
  }

  // ---- Switch configuration ----

  void GetSwCfg(aq::Command& cmd) {
    // The flags are copied out together under the lock, so one answer cannot mix settings from
    // before and after a fault change.
    bool split, two_ports, no_vsi;
    {
      std::lock_guard<std::mutex> lock(mu_);
      split = cfg_split_;
      two_ports = cfg_two_ports_;
      no_vsi = cfg_no_vsi_;
    }
    struct Elem {
      uint16_t word0, swid, func;
    };
    const uint16_t fn = static_cast<uint16_t>(cmd.function);
    std::vector<Elem> ports{{static_cast<uint16_t>(fn & 0x3FF), 0, fn}};
    if (two_ports) ports.push_back({static_cast<uint16_t>((fn + 1) & 0x3FF), 0, fn});
    std::vector<Elem> vsis;
    // The top two bits of word0 tell the element kinds apart: ports carry 0 there, VSIs carry 2.
    // For function 1 the port word is 0x0001 and the VSI word 0x8001.
    if (!no_vsi) vsis.push_back({static_cast<uint16_t>(fn | 2u << 14), 0, fn});
    std::vector<Elem> answer;
    uint16_t next = 0;
    // The continuation word matters only in split mode. A first call with 0 gets the ports and
    // next = 1; passing a nonzero word back gets the VSIs and next = 0, which ends the sequence.
    const uint16_t cont = cmd.desc.Get16(18);
    if (split && cont == 0) {
      answer = ports;
      next = 1;
    } else if (split) {
      answer = vsis;
    } else {
      answer = ports;
      answer.insert(answer.end(), vsis.begin(), vsis.end());
    }
    // Each element takes 6 bytes, so a port and a VSI need 12. An empty answer fits any buffer and
    // succeeds with a count of 0.
    if (cmd.buffer.size() < answer.size() * 6) {
      cmd.desc.set_retval(kRetNoMemory);
      return;
    }
    for (size_t i = 0; i < answer.size(); i++) {
      Put16(cmd.buffer, i * 6, answer[i].word0);
      Put16(cmd.buffer, i * 6 + 2, answer[i].swid);
      Put16(cmd.buffer, i * 6 + 4, answer[i].func);
    }
    cmd.desc.Set16(18, next);
    cmd.desc.Set16(20, static_cast<uint16_t>(answer.size()));
  }

  // ---- Resources ----

  void AllocFree(aq::Command& cmd, bool alloc) {
    // The buffer holds this many variable-length elements: a type word, a count word, then one
    // 16-bit id slot per count. Allocation fills the slots and free reads them.
    const uint16_t n = cmd.desc.Get16(16);
    std::lock_guard<std::mutex> lock(mu_);
    // Check every element first, then apply.
    struct Step {
      uint16_t type;
      size_t at;
      uint16_t count;
    };
    std::vector<Step> steps;
    size_t at = 0;
    // Demand is summed per space, not per element. Asking for 600 ids of type 3 and 600 of type 4
    // in one command must fail against their shared 1024, although each request alone would fit.
    std::map<unsigned, unsigned> wanted;
    for (uint16_t e = 0; e < n; e++) {
      // The four header bytes are checked before they are read, and the id slots below once the
      // count is known. A count of 3 needs 10 bytes from at.
      if (at + 4 > cmd.buffer.size()) return Fail(cmd, kRetInvalid);
      const uint16_t type = Le16(cmd.buffer, at) & 0x7F;
      const uint16_t count = Le16(cmd.buffer, at + 2);
      if (!KnownType(type)) return Fail(cmd, kRetInvalid);
      if (at + 4 + 2u * count > cmd.buffer.size()) return Fail(cmd, kRetInvalid);
      steps.push_back({type, at, count});
      if (alloc) {
        wanted[SpaceOf(type)] += count;
      } else {
        for (uint16_t i = 0; i < count; i++) {
          // Looks up every id before any is released, so one unknown id refuses the whole free
          // command.
          if (!Allocated(type, Le16(cmd.buffer, at + 4 + 2u * i))) return Fail(cmd, kRetNoEntry);
        }
      }
      at += 4 + 2u * count;
    }
    if (alloc) {
      for (const auto& [space, count] : wanted) {
        const Pool& p = PoolOf(static_cast<uint16_t>(space));
        // The subtraction cannot go below zero, because ids enter used only from inside the pool.
        // A dry space has 0 free, yet a request for 0 ids still passes.
        const size_t free = dry_.count(space) ? 0 : p.size - p.used.size();
        if (count > free) return Fail(cmd, kRetNoSpace);
      }
    }
    for (const Step& s : steps) {
      Pool& p = PoolOf(s.type);
      for (uint16_t i = 0; i < s.count; i++) {
        const size_t slot = s.at + 4 + 2u * i;
        if (alloc) {
          // Takes the lowest free id at or above the pool's start: with 12 and 13 used in space 5
          // the next is 14. The search stays inside the pool because the free count was checked
          // above.
          uint16_t id = p.first;
          while (p.used.count(id) != 0) id++;
          p.used.insert(id);
          Put16(cmd.buffer, slot, id);
        } else {
          const uint16_t id = Le16(cmd.buffer, slot);
          p.used.erase(id);
          // Must go with the erase, or the next owner of the id would inherit the old list members
          // or actions.
          Released(s.type, id);
        }
      }
    }
  }

  // What goes with a freed id.
  void Released(uint16_t type, uint16_t id) {
    const unsigned space = SpaceOf(type);
    if (space == 3) lists_.erase(id);
    if (space == 10) large_actions_.erase(id);
  }

  void GetResAlloc(aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    static constexpr uint16_t kListed[] = {0, 1, 3, 5, 7, 10};
    const size_t count = std::size(kListed);
    // Each entry is four words: type, pool size, ids in use and 0. The six listed types need 48
    // bytes.
    if (cmd.buffer.size() < count * 8) return Fail(cmd, kRetNoMemory);
    for (size_t i = 0; i < count; i++) {
      const Pool& p = PoolOf(kListed[i]);
      Put16(cmd.buffer, i * 8, kListed[i]);
      Put16(cmd.buffer, i * 8 + 2, p.size);
      Put16(cmd.buffer, i * 8 + 4, static_cast<uint16_t>(p.used.size()));
      Put16(cmd.buffer, i * 8 + 6, 0);
    }
    cmd.desc.Set16(16, static_cast<uint16_t>(count));
  }

  void GetResDescs(aq::Command& cmd) {
    const uint16_t type = cmd.desc.Get8(16) & 0x7F;
    const uint16_t from = cmd.desc.Get16(18);
    std::lock_guard<std::mutex> lock(mu_);
    if (!KnownType(type)) return Fail(cmd, kRetInvalid);
    const Pool& p = PoolOf(type);
    const size_t room = cmd.buffer.size() / 2;
    size_t n = 0;
    uint16_t next = 0;
    // Pages through the used ids. With ids 1, 2 and 5 and a 4-byte buffer, the first call returns
    // 1 and 2 with next = 5; a call starting from 5 returns 5 with next = 0.
    for (auto it = p.used.lower_bound(from); it != p.used.end(); ++it) {
      if (n == room) {
        next = *it;
        break;
      }
      Put16(cmd.buffer, 2 * n, *it);
      n++;
    }
    cmd.desc.Set16(18, next);
    cmd.desc.Set16(20, static_cast<uint16_t>(n));
  }

  // ---- VSIs ----

  void Counts(aq::Command& cmd) {
    uint16_t allocated = 0;
    // A kept VSI still fills its slot, so it counts as allocated and not as free.
    for (const auto& v : vsis_) allocated = static_cast<uint16_t>(allocated + (v ? 1 : 0));
    cmd.desc.Set16(20, allocated);
    cmd.desc.Set16(22, static_cast<uint16_t>(kSwitchVsis - allocated));
  }

  void CopyProps(const aq::Command& cmd, SwitchVsi& v) {
    // Clearing first means a buffer shorter than the properties leaves zeros in the rest, not
    // values from the previous update.
    v.props.fill(0);
    std::copy_n(cmd.buffer.begin(), std::min(cmd.buffer.size(), v.props.size()),
                v.props.begin());
  }

  // The VSI a command names (bit 15 set), or -1.
  int Named(const aq::Command& cmd) {
    // The number is the low 10 bits: 0x8005 names VSI 5, while 0x0005 names none. The range check
    // lets callers index vsis_ once they have ruled out -1.
    const uint16_t word = cmd.desc.Get16(16);
    if ((word & kVsiValid) == 0) return -1;
    const uint16_t number = word & 0x3FF;
    return number < kSwitchVsis ? number : -1;
  }

  void AddVsi(aq::Command& cmd) {
    const uint16_t word = cmd.desc.Get16(16);
    std::lock_guard<std::mutex> lock(mu_);
    int number;
    if ((word & kVsiValid) != 0) {
      number = word & 0x3FF;
      if (number >= static_cast<int>(kSwitchVsis)) return Fail(cmd, kRetInvalid);
      // A number whose VSI was freed with the keep bit may be added again. One still in service
      // may not.
      if (vsis_[number] && !vsis_[number]->kept) return Fail(cmd, kRetExists);
    } else {
      number = -1;
      // Picks the lowest empty slot. Kept VSIs are passed over, so their numbers come back only
      // when a command asks for them by number.
      for (unsigned i = 0; i < kSwitchVsis; i++) {
        if (!vsis_[i]) {
          number = static_cast<int>(i);
          break;
        }
      }
      if (number < 0) return Fail(cmd, kRetNoSpace);
    }
    // Starts from a fresh value, so nothing of a kept VSI under the same number carries over.
    SwitchVsi v;
    v.number = static_cast<uint16_t>(number);
    v.flags = cmd.desc.Get16(22);
    v.function = cmd.function;
    CopyProps(cmd, v);
    vsis_[number] = v;
    cmd.desc.Set16(16, static_cast<uint16_t>(number));
    Counts(cmd);
  }

  void UpdateVsi(aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    const int number = Named(cmd);
    if (number < 0 || !vsis_[number] || vsis_[number]->kept) return Fail(cmd, kRetNoEntry);
    // Replaces the whole property block; the VSI's flags and owning function stay as AddVsi set
    // them.
    CopyProps(cmd, *vsis_[number]);
    Counts(cmd);
  }

  void GetVsi(aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    const int number = Named(cmd);
    if (number < 0 || !vsis_[number] || vsis_[number]->kept) return Fail(cmd, kRetNoEntry);
    const auto& props = vsis_[number]->props;
    std::copy_n(props.begin(), std::min(cmd.buffer.size(), props.size()), cmd.buffer.begin());
    cmd.desc.Set16(16, static_cast<uint16_t>(number));
    Counts(cmd);
  }

  void FreeVsi(aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    const int number = Named(cmd);
    if (number < 0 || !vsis_[number] || vsis_[number]->kept) return Fail(cmd, kRetNoEntry);
    // Bit 0 keeps the slot reserved. Update, get and a second free then report no entry, and the
    // number returns to service only through AddVsi.
    if ((cmd.desc.Get16(18) & 1) != 0) {
      vsis_[number]->kept = true;
    } else {
      vsis_[number].reset();
    }
    Counts(cmd);
  }

  // ---- Destination rules and thresholds ----

  void DestRuleCmd(aq::Command& cmd) {
    const uint16_t id_word = cmd.desc.Get16(16);
    const uint16_t type = cmd.desc.Get16(18) & 7;
    const uint16_t n = cmd.desc.Get16(20);
    const uint16_t dest = cmd.desc.Get16(22);
    if (cmd.buffer.size() < 2u * n) return Fail(cmd, kRetInvalid);
    std::lock_guard<std::mutex> lock(mu_);
    uint16_t id;
    // Bit 7 says the word names an existing rule: 0x85 changes rule 5. Without it the lowest free
    // id is used and returned in the descriptor.
    if ((id_word & 0x80) != 0) {
      id = id_word & 63;
      if (dest_rules_.count(id) == 0) return Fail(cmd, kRetNoEntry);
    } else {
      id = 0;
      while (id < kDestRules && dest_rules_.count(id) != 0) id++;
      if (id == kDestRules) return Fail(cmd, kRetNoSpace);
    }
    DestRecord& r = dest_rules_[id];
    r.type = type;
    r.dest_vsi = dest;
    for (uint16_t i = 0; i < n; i++) {
      const uint16_t e = Le16(cmd.buffer, 2u * i);
      // Each entry edits the member set, and members not listed stay. 0x8003 adds VSI 3, 0x0003
      // removes it.
      if ((e & 0x8000) != 0) {
        r.vsis.insert(e & 0x7FF);
      } else {
        r.vsis.erase(e & 0x7FF);
      }
    }
    cmd.desc.Set16(16, id);
  }

  void DeleteDestRule(aq::Command& cmd) {
    const uint16_t id = cmd.desc.Get16(16) & 63;
    std::lock_guard<std::mutex> lock(mu_);
    auto it = dest_rules_.find(id);
    if (it == dest_rules_.end()) return Fail(cmd, kRetNoEntry);
    // A value of 1 empties the rule but keeps its id taken; any other value frees the id as well.
    if (cmd.desc.Get16(20) == 1) {
      it->second.vsis.clear();
    } else {
      dest_rules_.erase(it);
    }
  }

  void SetThresholds(aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    // The first two values keep 19 bits, so a read returns 0 for 0x80000. The third is stored
    // whole.
    thresholds_ = {cmd.desc.Get32(16) & 0x7FFFF, cmd.desc.Get32(20) & 0x7FFFF,
                   cmd.desc.Get32(24)};
  }

  void GetThresholds(aq::Command& cmd) {
    std::lock_guard<std::mutex> lock(mu_);
    cmd.desc.Set32(16, thresholds_[0]);
    cmd.desc.Set32(20, thresholds_[1]);
    cmd.desc.Set32(24, thresholds_[2]);
  }

  // ---- Switch rules ----

  struct Element {
    size_t at;
    size_t size;
    uint16_t type;
  };

  // Walks the elements; false (with the return code) for a malformed
  // command or one naming what does not exist.
  bool Check(const aq::Command& cmd, uint16_t opc, std::vector<Element>& out, uint16_t* ret) {
    const std::vector<uint8_t>& b = cmd.buffer;
    const uint16_t n = cmd.desc.Get16(16);
    size_t at = 0;
    // Nothing is erased while checking, so rules_ alone would accept the same index twice in one
    // remove command. This set refuses the second.
    std::set<uint16_t> removed;
    for (uint16_t e = 0; e < n; e++) {
      *ret = kRetInvalid;
      if (at + 8 > b.size()) return false;
      const uint16_t type = Le16(b, at);
      size_t size;
      if (type <= 1) {
        if (at + 16 > b.size()) return false;
        // Lookup elements have 16 fixed bytes, then the header. A header length of 6 makes the
        // element 22 bytes long.
        const uint16_t hdr_len = Le16(b, at + 14);
        if (hdr_len != 0) {
          size = 16u + hdr_len;
        } else if (opc == kOpRemoveRules) {
          size = 16;
        } else {
          // Without a header length the element is taken as 32 bytes, or whatever is left: 24
          // bytes remaining give a size of 24. The next element is looked for at that point.
          size = std::min<size_t>(32, b.size() - at);
        }
        if (at + size > b.size()) return false;
        if (opc != kOpAddRules) {
          const uint16_t index = Le16(b, at + 12);
          *ret = kRetNoEntry;
          if (rules_.count(index) == 0 || removed.count(index) != 0) return false;
          if (opc == kOpRemoveRules) removed.insert(index);
        }
      } else if (type == 2) {
        const uint16_t count = Le16(b, at + 6);
        // Four bytes per action after the 8-byte head: 3 actions make 20 bytes. The id must
        // already be allocated from the space that types 10 to 12 share.
        size = 8u + 4u * count;
        if (opc == kOpRemoveRules || at + size > b.size()) return false;
        *ret = kRetNoEntry;
        if (!Allocated(10, Le16(b, at + 4))) return false;
      } else if (type <= 6) {
        const uint16_t count = Le16(b, at + 6);
        size = 8u + 2u * count;
        if (opc == kOpRemoveRules || at + size > b.size()) return false;
        // Refuses VSI numbers beyond the table, so lists never hold a number the switch cannot
        // have.
        for (uint16_t i = 0; i < count; i++) {
          if ((Le16(b, at + 8 + 2u * i) & 0x3FF) >= kSwitchVsis) return false;
        }
        *ret = kRetNoEntry;
        if (!Allocated(3, Le16(b, at + 4))) return false;
      } else {
        return false;
      }
      out.push_back({at, size, type});
      at += size;
    }
    // List and action elements add nothing to rules_, so only lookups count against the limit.
    if (opc == kOpAddRules) {
      size_t lookups = 0;
      for (const Element& e : out) lookups += e.type <= 1 ? 1 : 0;
      *ret = kRetNoSpace;
      if (rules_.size() + lookups > kMaxRules) return false;
    }
    *ret = 0;
    return true;
  }

  void Rules(aq::Command& cmd, uint16_t opc) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Element> elements;
    uint16_t ret = 0;
    // Past this point nothing can fail. Check has proved every size, id and index, so the loop
    // reads the buffer without further tests.
    if (!Check(cmd, opc, elements, &ret)) return Fail(cmd, ret);
    std::vector<uint8_t>& b = cmd.buffer;
    for (const Element& e : elements) {
      Put16(b, e.at + 2, 0);  // status
      if (e.type <= 1) {
        Lookup(cmd, opc, e);
      } else if (e.type == 2) {
        LargeActionRecord& la = large_actions_[Le16(b, e.at + 4)];
        la.acts.clear();
        for (uint16_t i = 0; i < Le16(b, e.at + 6); i++) la.acts.push_back(Le32(b, e.at + 8 + 4u * i));
      } else {
        ListRecord& list = lists_[Le16(b, e.at + 4)];
        // Types 3 and 5 add members, 4 and 6 remove them, and 5 and 6 mark the list as pruning.
        // Type 5 with VSI 7 adds it, and type 6 with VSI 7 takes it out again.
        list.prune = e.type >= 5;
        const bool set = e.type == 3 || e.type == 5;
        for (uint16_t i = 0; i < Le16(b, e.at + 6); i++) {
          const uint16_t vsi = Le16(b, e.at + 8 + 2u * i) & 0x3FF;
          if (set) {
            list.vsis.insert(vsi);
          } else {
            list.vsis.erase(vsi);
          }
        }
      }
    }
  }

  void Lookup(aq::Command& cmd, uint16_t opc, const Element& e) {
    std::vector<uint8_t>& b = cmd.buffer;
    if (opc == kOpRemoveRules) {
      rules_.erase(Le16(b, e.at + 12));
      return;
    }
    uint16_t index;
    if (opc == kOpAddRules) {
      index = 0;
      while (rules_.count(index) != 0) index++;
      // The chosen index goes back into the element, which is how the sender learns what to name
      // in a later update or remove.
      Put16(b, e.at + 12, index);
    } else {
      index = Le16(b, e.at + 12);
    }
    SwitchRule& r = rules_[index];
    r.index = index;
    r.type = e.type;
    r.recipe = Le16(b, e.at + 4);
    r.src = Le16(b, e.at + 6);
    r.act = Le32(b, e.at + 8);
    r.function = cmd.function;
    const uint16_t hdr_len = Le16(b, e.at + 14);
    // An update without a header length keeps the stored header, because its element size is only
    // assumed. An add has nothing to keep and takes all bytes after the first 16.
    if (opc == kOpAddRules || hdr_len != 0) {
      r.header.assign(b.begin() + static_cast<long>(e.at + 16),
                      b.begin() + static_cast<long>(e.at + e.size));
    }
  }

  static void Fail(aq::Command& cmd, uint16_t ret) { cmd.desc.set_retval(ret); }

  // Not recursive, so private helpers expect it to be held already. The transmit and receive part
  // calls Vsi while holding its own mutex, so code holding this one must not call into that part.
  std::mutex mu_;
  std::map<unsigned, Pool> pools_;
  std::set<unsigned> dry_;
  std::array<std::optional<SwitchVsi>, kSwitchVsis> vsis_{};
  std::map<uint16_t, SwitchRule> rules_;
  std::map<uint16_t, ListRecord> lists_;
  std::map<uint16_t, LargeActionRecord> large_actions_;
  std::map<uint16_t, DestRecord> dest_rules_;
  std::array<uint32_t, 3> thresholds_{};
  bool cfg_split_ = false, cfg_two_ports_ = false, cfg_no_vsi_ = false;
};

}  // namespace

std::unique_ptr<Part> MakeSwitchPart(HarroDevice& device) {
  return std::make_unique<SwitchPart>(device);
}

}  // namespace sim::harro
