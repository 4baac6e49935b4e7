// The Harro firmware's transmit scheduler (sim/models/harro_sched.h): an
// element tree per logical port built from its default topology, the
// element commands 0x0400-0x040F, port ETS 0x040E and the rate-limit
// profiles 0x0410-0x0415.
#include "sim/models/harro_sched.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "harro_parts.h"

namespace sim::harro {

// Scheduler trees are kept as a flat map of elements keyed by TEID, with parent and child links
// stored as TEIDs. A port's tree is built from its topology the first time its root is needed, and
// commands then add, configure, move, suspend or delete elements in it. Every counted command goes
// through one wrapper that takes the mutex, calls the handler and writes back how many entries
// were completed. Rate-limit profiles live in a separate list; elements refer to them by id, so a
// profile must exist before an element is configured with it and cannot be removed while one still
// uses it.
SchedTopology DefaultSchedTopology() {
  return {{kElemRoot, kElemTc, kElemEntryPoint, kElemGeneric, kElemGeneric, kElemGeneric,
           kElemGeneric, kElemGeneric, kElemLeaf}};
}

namespace {

constexpr uint16_t kOpDefaultTopo = 0x0400, kOpAdd = 0x0401, kOpConfigure = 0x0403,
                   kOpQuery = 0x0404, kOpMove = 0x0408, kOpSuspend = 0x0409, kOpResume = 0x040A,
                   kOpPortEts = 0x040E, kOpDelete = 0x040F, kOpAddProfiles = 0x0410,
                   kOpQueryProfiles = 0x0411, kOpNodeToRoot = 0x0413, kOpSchedRes = 0x0414,
                   kOpRemoveProfiles = 0x0415, kOpNodeAttr = 0x0416;
constexpr uint16_t kRetNotPermitted = 1, kRetNoEntry = 2, kRetBusy = 12, kRetNoMemory = 9,
                   kRetInvalid = 14, kRetNoSpace = 16;
// A branch is one group header plus nine elements: 8 + 9 * 24 = 224 bytes.
constexpr unsigned kElemSize = 24, kBranchSize = 224, kGroupHeader = 8, kProfileSize = 12;
constexpr uint8_t kValidCir = 0x2, kValidEir = 0x4, kValidShared = 0x8;
// Profiles each layer holds: CIR and EIR per layer, shared on every layer.
constexpr uint16_t kMaxCirEir[kSchedLayers] = {21, 32, 32, 32, 64, 128, 256, 512, 1024};
constexpr uint16_t kMaxShared = 21;

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(Get16(b, at)) | static_cast<uint32_t>(Get16(b, at + 2)) << 16;
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

struct Node {
  SchedElement e;
  int tc = -1;  // traffic-class nodes: the class (their branch)
  unsigned owner_fn = 0;
};

struct Profile {
  SchedProfile p;
  unsigned fn = 0;
};

class SchedPart : public Part, public SchedControl {
 public:
  using Part::Part;
  std::string_view Name() const override { return "sched"; }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpDefaultTopo, [this](aq::Command& cmd) { Run(cmd, &SchedPart::DefaultTopo); });
    engine.Handle(kOpAdd, [this](aq::Command& cmd) { Run(cmd, &SchedPart::Add); });
    engine.Handle(kOpConfigure, [this](aq::Command& cmd) { Run(cmd, &SchedPart::Configure); });
    engine.Handle(kOpQuery, [this](aq::Command& cmd) { Run(cmd, &SchedPart::Query); });
    engine.Handle(kOpMove, [this](aq::Command& cmd) { Run(cmd, &SchedPart::Move); });
    engine.Handle(kOpSuspend, [this](aq::Command& cmd) { Run(cmd, &SchedPart::Suspend); });
    // Resume shares the suspend handler, which reads the opcode to tell which way to switch.
    engine.Handle(kOpResume, [this](aq::Command& cmd) { Run(cmd, &SchedPart::Suspend); });
    engine.Handle(kOpPortEts, [this](aq::Command& cmd) { Run(cmd, &SchedPart::PortEts); });
    engine.Handle(kOpDelete, [this](aq::Command& cmd) { Run(cmd, &SchedPart::Delete); });
    engine.Handle(kOpAddProfiles, [this](aq::Command& cmd) { Run(cmd, &SchedPart::AddProfiles); });
    engine.Handle(kOpQueryProfiles,
                  [this](aq::Command& cmd) { Run(cmd, &SchedPart::QueryProfiles); });
    engine.Handle(kOpRemoveProfiles,
                  [this](aq::Command& cmd) { Run(cmd, &SchedPart::RemoveProfiles); });
    for (uint16_t op : {kOpNodeToRoot, kOpSchedRes, kOpNodeAttr}) {
      // These opcodes are accepted without going through Run, so they change no state and write no
      // count.
      engine.Handle(op, [](aq::Command&) {});
    }
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.Add("sched.short_count",
               "value = opcode: the next command of that opcode succeeds but answers one fewer "
               "than it did",
               [this](uint64_t value) {
                 std::lock_guard<std::mutex> lock(mu_);
                 short_opcode_ = static_cast<uint16_t>(value);
               });
    faults.Add("sched.topo_overcount",
               "value n (1-255): the default topology claims n branches and n elements in "
               "every branch header the buffer holds",
               [this](uint64_t value) {
                 std::lock_guard<std::mutex> lock(mu_);
                 topo_overcount_ = static_cast<uint8_t>(value);
               });
  }

  void FunctionReset(unsigned fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    // With several ports, a reset of any one function clears all trees and profiles. Custom
    // topologies and next_teid_ survive, so rebuilt trees keep the configured shape but get new
    // TEIDs.
    if (fn == kAllFunctions || device_.multi_port()) {
      ports_.clear();
      elements_.clear();
      profiles_.clear();
      return;
    }
    // In this branch the function number also serves as the logical port number.
    DropPort(fn);
    std::erase_if(profiles_, [fn](const Profile& p) { return p.fn == fn; });
  }

  // ---- SchedControl ----

  void SetDefaultTopology(unsigned port, SchedTopology topology) override {
    std::lock_guard<std::mutex> lock(mu_);
    // A tree that is already built keeps its shape; the new topology applies once the port is
    // dropped and its root is asked for again.
    topologies_[port] = std::move(topology);
  }
  void ResetPort(unsigned port) override {
    std::lock_guard<std::mutex> lock(mu_);
    DropPort(port);
  }
  // From byte 1 on, data follows the element layout of PutElement starting at its type byte, so
  // data[1] matches element byte 9. Byte 0 is not read, because the type is forced to leaf. On
  // failure *teid is left untouched.
  uint16_t AddLeaf(uint32_t parent, const std::array<uint8_t, 16>& data, uint32_t* teid) override {
    std::lock_guard<std::mutex> lock(mu_);
    Node* p = Find(parent);
    if (p == nullptr) return kRetNoEntry;
    if (p->e.layer + 1 >= kSchedLayers || p->e.children.size() >= kSchedMaxChildren) {
      return kRetNoSpace;
    }
    SchedElement e;
    e.type = kElemLeaf;
    e.valid = data[1];
    e.generic = data[2];
    e.flags = data[3];
    e.cir_id = static_cast<uint16_t>(data[4] | data[5] << 8);
    e.cir_weight = static_cast<uint16_t>(data[6] | data[7] << 8);
    e.eir_id = static_cast<uint16_t>(data[8] | data[9] << 8);
    e.eir_weight = static_cast<uint16_t>(data[10] | data[11] << 8);
    e.srl_id = static_cast<uint16_t>(data[12] | data[13] << 8);
    const uint32_t id = Create(*p, e);
    if (teid != nullptr) *teid = id;
    return 0;
  }
  uint16_t RemoveLeaf(uint32_t teid) override {
    std::lock_guard<std::mutex> lock(mu_);
    Node* e = Find(teid);
    if (e == nullptr || e->e.type != kElemLeaf) return kRetNoEntry;
    Remove(teid);
    return 0;
  }
  // Asking for the root builds the port's tree if it does not exist yet, so this is not a pure
  // lookup.
  uint32_t Root(unsigned port) override {
    std::lock_guard<std::mutex> lock(mu_);
    return port < kSchedMaxPorts ? PortRoot(port) : kSchedNoTeid;
  }
  std::optional<SchedElement> Element(uint32_t teid) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto* e = Find(teid);
    if (e == nullptr) return std::nullopt;
    return e->e;
  }
  // The result is in ascending TEID order, which is creation order, not tree order. A port whose
  // tree has not been built gives an empty list.
  std::vector<SchedElement> Elements(unsigned port) override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<SchedElement> out;
    for (auto& [id, e] : elements_) {
      if (e.e.port == port) out.push_back(e.e);
    }
    return out;
  }
  std::vector<SchedProfile> Profiles() override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<SchedProfile> out;
    for (const Profile& p : profiles_) out.push_back(p.p);
    return out;
  }

 private:
  using Handler = void (SchedPart::*)(aq::Command&, uint16_t&);

  // One command under the lock: the handler answers its count, which the
  // short-count fault may lower.
  void Run(aq::Command& cmd, Handler handler) {
    std::lock_guard<std::mutex> lock(mu_);
    uint16_t count = 0;
    (this->*handler)(cmd, count);
    // The fault is used up by the first matching command even if its count is already 0. The tree
    // changes made by the handler stay; only the reported count drops.
    if (short_opcode_ != 0 && short_opcode_ == cmd.desc.opcode()) {
      short_opcode_ = 0;
      if (count > 0) count--;
    }
    // These two commands use the descriptor differently. Port ETS carries its root TEID in bytes
    // 16-19, so a count at byte 18 would overwrite its upper half, and the default topology
    // reports its branch count in byte 17.
    if (cmd.desc.opcode() != kOpDefaultTopo && cmd.desc.opcode() != kOpPortEts) {
      cmd.desc.Set16(18, count);
    }
  }

  Node* Find(uint32_t teid) {
    auto it = elements_.find(teid);
    return it == elements_.end() ? nullptr : &it->second;
  }

  // Identity, position, child list and suspend state are set here, whatever the caller put in e;
  // only the type and the configuration fields carry over. The parent reference stays valid across
  // the insertion because std::map does not move its nodes. Callers check the layer and child
  // limits first, since nothing is checked here.
  uint32_t Create(Node& parent, SchedElement e) {
    const uint32_t id = next_teid_++;
    e.teid = id;
    e.parent = parent.e.teid;
    e.layer = parent.e.layer + 1;
    e.port = parent.e.port;
    e.children.clear();
    e.suspended = false;
    parent.e.children.push_back(id);
    Node el;
    el.e = e;
    el.owner_fn = parent.owner_fn;
    elements_[id] = el;
    return id;
  }

  // Removes an element and its subtree.
  void Remove(uint32_t teid) {
    Node* e = Find(teid);
    if (e == nullptr) return;
    // The list is copied because each recursive call erases its own TEID from this element's
    // children, which would invalidate a loop over the original.
    const std::vector<uint32_t> children = e->e.children;
    for (uint32_t c : children) Remove(c);
    // A root has no parent entry to unlink, so layer 0 is left out.
    if (Node* p = Find(e->e.parent); p != nullptr && e->e.layer != 0) {
      std::erase(p->e.children, teid);
    }
    elements_.erase(teid);
  }

  // The next use of the port builds a new tree with new TEIDs, so TEIDs from the dropped tree no
  // longer resolve.
  void DropPort(unsigned port) {
    auto it = ports_.find(port);
    if (it == ports_.end()) return;
    Remove(it->second);
    ports_.erase(it);
  }

  // The port's root, built from its default topology at first use.
  uint32_t PortRoot(unsigned port) {
    auto it = ports_.find(port);
    if (it != ports_.end()) return it->second;
    auto topo = topologies_.find(port);
    const SchedTopology topology =
        topo != topologies_.end() ? topo->second : DefaultSchedTopology();
    const uint32_t root_id = next_teid_++;
    Node root;
    root.e.teid = root_id;
    root.e.type = kElemRoot;
    root.e.port = port;
    root.owner_fn = port;
    elements_[root_id] = root;
    // The root is registered before any branch is added; Create needs it in elements_ to link the
    // first layer.
    ports_[port] = root_id;
    for (size_t b = 0; b < topology.size(); b++) {
      uint32_t parent = root_id;
      // Index 0 of every branch stands for the shared root, so building starts at 1. Each new
      // element becomes the parent of the next, making a branch a single chain.
      for (size_t layer = 1; layer < topology[b].size() && layer < kSchedLayers; layer++) {
        SchedElement e;
        e.type = topology[b][layer];
        Node* p = Find(parent);
        // A full parent ends this branch, and the loop goes on with the next one.
        if (p->e.children.size() >= kSchedMaxChildren) break;
        parent = Create(*p, e);
        // Only the first element below the root carries a class, equal to its branch index: branch
        // 2 becomes class 2. PortEts relies on this mark.
        if (layer == 1) elements_[parent].tc = static_cast<int>(b);
      }
    }
    return root_id;
  }

  static void PutElement(std::vector<uint8_t>& b, size_t at, const SchedElement& e) {
    Put32(b, at, e.parent);
    Put32(b, at + 4, e.teid);
    b[at + 8] = e.type;
    b[at + 9] = e.valid;
    b[at + 10] = e.generic;
    b[at + 11] = e.flags;
    Put16(b, at + 12, e.cir_id);
    Put16(b, at + 14, e.cir_weight);
    Put16(b, at + 16, e.eir_id);
    Put16(b, at + 18, e.eir_weight);
    Put16(b, at + 20, e.srl_id);
    Put16(b, at + 22, 0);
  }

  // Ids are unique only within one level and type, so all three values are needed to identify a
  // profile.
  bool HasProfile(unsigned level, uint8_t type, uint16_t id) const {
    return std::any_of(profiles_.begin(), profiles_.end(), [&](const Profile& p) {
      return p.p.level == level && p.p.type == type && p.p.id == id;
    });
  }

  // ---- Commands ----

  void DefaultTopo(aq::Command& cmd, uint16_t&) {
    const unsigned port = cmd.desc.Get8(16);
    if (port >= kSchedMaxPorts) {
      cmd.desc.set_retval(kRetNoEntry);
      return;
    }
    // PortRoot has just created or found the entry, so the index operator does not insert an empty
    // node here.
    Node& root = elements_[PortRoot(port)];
    const std::vector<uint32_t> tcs = root.e.children;
    // The required size grows with the root's current children: eight branches need 8 * 224 = 1792
    // bytes. Nothing is written to the buffer when it is too small.
    if (cmd.buffer.size() < tcs.size() * kBranchSize) {
      cmd.desc.set_retval(kRetNoMemory);
      return;
    }
    std::fill(cmd.buffer.begin(), cmd.buffer.end(), 0);
    for (size_t b = 0; b < tcs.size(); b++) {
      const size_t at = b * kBranchSize;
      std::vector<const SchedElement*> path{&root.e};
      // Only the first child is followed at each layer, so further siblings do not appear in the
      // answer. Zero can mark the end because TEID numbering starts at 0x100. The path already
      // contains the root, which is therefore repeated at the head of every branch.
      for (uint32_t id = tcs[b]; id != 0 && path.size() < kSchedLayers;) {
        const Node* e = Find(id);
        path.push_back(&e->e);
        id = e->e.children.empty() ? 0 : e->e.children.front();
      }
      Put32(cmd.buffer, at, root.e.parent);
      Put16(cmd.buffer, at + 4, static_cast<uint16_t>(path.size()));
      for (size_t j = 0; j < path.size(); j++) {
        PutElement(cmd.buffer, at + kGroupHeader + j * kElemSize, *path[j]);
      }
    }
    cmd.desc.Set8(17, static_cast<uint8_t>(tcs.size()));
    if (topo_overcount_ != 0) {
      // This loop runs over the buffer, not over the real branches, so headers past the last
      // branch also get the false count.
      for (size_t at = 0; at + kBranchSize <= cmd.buffer.size(); at += kBranchSize) {
        Put16(cmd.buffer, at + 4, topo_overcount_);
      }
      cmd.desc.Set8(17, topo_overcount_);
    }
  }

  // The buffer holds consecutive groups: a header with the parent TEID at byte 0 and the element
  // count at byte 4, then that many elements. A group of two takes 8 + 2 * 24 = 56 bytes. An error
  // stops at the failing group, while earlier groups stay added and counted.
  void Add(aq::Command& cmd, uint16_t& count) {
    const uint16_t groups = cmd.desc.Get16(16);
    size_t at = 0;
    for (uint16_t g = 0; g < groups; g++) {
      if (at + kGroupHeader > cmd.buffer.size()) return cmd.desc.set_retval(kRetInvalid);
      const uint32_t parent_id = Get32(cmd.buffer, at);
      const uint16_t n = Get16(cmd.buffer, at + 4);
      if (at + kGroupHeader + size_t{n} * kElemSize > cmd.buffer.size()) {
        return cmd.desc.set_retval(kRetInvalid);
      }
      Node* parent = Find(parent_id);
      if (parent == nullptr) return cmd.desc.set_retval(kRetNoEntry);
      // Room for the whole group is checked before anything is created, so a group is added
      // completely or not at all.
      if (parent->e.type == kElemLeaf || parent->e.layer + 1 >= kSchedLayers ||
          parent->e.children.size() + n > kSchedMaxChildren) {
        return cmd.desc.set_retval(kRetNoSpace);
      }
      for (uint16_t i = 0; i < n; i++) {
        const size_t e_at = at + kGroupHeader + i * kElemSize;
        SchedElement e;
        e.type = cmd.buffer[e_at + 8];
        e.valid = cmd.buffer[e_at + 9];
        e.generic = cmd.buffer[e_at + 10];
        e.flags = cmd.buffer[e_at + 11];
        e.cir_id = Get16(cmd.buffer, e_at + 12);
        e.cir_weight = Get16(cmd.buffer, e_at + 14);
        e.eir_id = Get16(cmd.buffer, e_at + 16);
        e.eir_weight = Get16(cmd.buffer, e_at + 18);
        e.srl_id = Get16(cmd.buffer, e_at + 20);
        const uint32_t id = Create(*Find(parent_id), e);
        // The new TEID is returned in place, in the same slot as the request, which is how the
        // caller learns it.
        Put32(cmd.buffer, e_at, parent_id);
        Put32(cmd.buffer, e_at + 4, id);
      }
      at += kGroupHeader + size_t{n} * kElemSize;
      count++;
    }
  }

  void Configure(aq::Command& cmd, uint16_t& count) {
    const uint16_t n = cmd.desc.Get16(16);
    for (uint16_t i = 0; i < n; i++) {
      const size_t at = size_t{i} * kElemSize;
      if (at + kElemSize > cmd.buffer.size()) return cmd.desc.set_retval(kRetInvalid);
      // The element is identified by the TEID at byte 4 alone; the parent field in the request is
      // not compared.
      Node* e = Find(Get32(cmd.buffer, at + 4));
      if (e == nullptr) return cmd.desc.set_retval(kRetNoEntry);
      const uint8_t valid = cmd.buffer[at + 9];
      const uint16_t cir = Get16(cmd.buffer, at + 12), eir = Get16(cmd.buffer, at + 16),
                     srl = Get16(cmd.buffer, at + 20);
      // Profile levels count from 1 and layers from 0, so an element on layer 2 needs profiles of
      // level 3.
      const unsigned level = e->e.layer + 1;
      // A CIR or EIR id of 0 needs no profile, but a shared id is always looked up. Shared and a
      // non-zero EIR exclude each other: valid 0x0C with EIR id 5 is refused even if both profiles
      // exist. All tests come before the first assignment, so a refused element keeps its old
      // settings.
      const bool bad = ((valid & kValidCir) && cir != 0 && !HasProfile(level, 0, cir)) ||
                       ((valid & kValidEir) && eir != 0 && !HasProfile(level, 1, eir)) ||
                       ((valid & kValidShared) && !HasProfile(level, 2, srl)) ||
                       ((valid & kValidShared) && (valid & kValidEir) && eir != 0);
      if (bad) return cmd.desc.set_retval(kRetNotPermitted);
      // The mask is replaced, not merged, so leaving a bit out also ends that profile reference as
      // far as Referenced is concerned. Type and flags keep their old values.
      e->e.valid = valid;
      e->e.generic = cmd.buffer[at + 10];
      e->e.cir_id = cir;
      e->e.cir_weight = Get16(cmd.buffer, at + 14);
      e->e.eir_id = eir;
      e->e.eir_weight = Get16(cmd.buffer, at + 18);
      e->e.srl_id = srl;
      count++;
    }
  }

  void Query(aq::Command& cmd, uint16_t& count) {
    const uint16_t n = cmd.desc.Get16(16);
    for (uint16_t i = 0; i < n; i++) {
      const size_t at = size_t{i} * kElemSize;
      if (at + kElemSize > cmd.buffer.size()) return cmd.desc.set_retval(kRetInvalid);
      const Node* e = Find(Get32(cmd.buffer, at + 4));
      if (e == nullptr) return cmd.desc.set_retval(kRetNoEntry);
      // The request's own slot is overwritten with the full element, including its current parent.
      PutElement(cmd.buffer, at, e->e);
      count++;
    }
  }

  // Each group has a 12-byte header with source, destination and count, followed by 4-byte TEIDs,
  // so three moves take 12 + 3 * 4 = 24 bytes. If an entry fails, those before it in the group
  // stay moved although the group is not counted.
  void Move(aq::Command& cmd, uint16_t& count) {
    const uint16_t groups = cmd.desc.Get16(16);
    size_t at = 0;
    for (uint16_t g = 0; g < groups; g++) {
      if (at + 12 > cmd.buffer.size()) return cmd.desc.set_retval(kRetInvalid);
      const uint32_t src = Get32(cmd.buffer, at), dst = Get32(cmd.buffer, at + 4);
      const uint16_t n = Get16(cmd.buffer, at + 8);
      if (at + 12 + size_t{n} * 4 > cmd.buffer.size()) return cmd.desc.set_retval(kRetInvalid);
      Node* from = Find(src);
      Node* to = Find(dst);
      if (from == nullptr || to == nullptr) return cmd.desc.set_retval(kRetNoEntry);
      // Both parents must be on the same layer. This keeps the stored layer of the moved element
      // and of its whole subtree correct without rewriting it.
      if (from->e.layer != to->e.layer || to->e.type == kElemLeaf) {
        return cmd.desc.set_retval(kRetNotPermitted);
      }
      for (uint16_t i = 0; i < n; i++) {
        const uint32_t id = Get32(cmd.buffer, at + 12 + size_t{i} * 4);
        Node* e = Find(id);
        if (e == nullptr || e->e.parent != src) return cmd.desc.set_retval(kRetNoEntry);
        // A move onto the same parent only checks that the child belongs there. Going further
        // would change the child order, or fail when the parent is full.
        if (src == dst) continue;
        if (to->e.children.size() >= kSchedMaxChildren) return cmd.desc.set_retval(kRetNoSpace);
        // The two child lists and the element's parent field describe the same link and must
        // change together, since Remove unlinks through the parent field.
        std::erase(from->e.children, id);
        to->e.children.push_back(id);
        e->e.parent = dst;
      }
      at += 12 + size_t{n} * 4;
      count++;
    }
  }

  // The buffer is a plain list of 4-byte TEIDs. Only the named elements are marked; their subtrees
  // are not touched.
  void Suspend(aq::Command& cmd, uint16_t& count) {
    const bool suspend = cmd.desc.opcode() == kOpSuspend;
    const uint16_t n = cmd.desc.Get16(16);
    for (uint16_t i = 0; i < n; i++) {
      if (size_t{i} * 4 + 4 > cmd.buffer.size()) return cmd.desc.set_retval(kRetInvalid);
      Node* e = Find(Get32(cmd.buffer, size_t{i} * 4));
      if (e == nullptr) return cmd.desc.set_retval(kRetNoEntry);
      e->e.suspended = suspend;
      count++;
    }
  }

  void PortEts(aq::Command& cmd, uint16_t&) {
    const uint32_t root_id = cmd.desc.Get32(16);
    // The tree is not built here, so the root TEID must belong to one that already exists.
    Node* root = Find(root_id);
    if (root == nullptr || root->e.type != kElemRoot) return cmd.desc.set_retval(kRetNoEntry);
    if (cmd.buffer.size() < 64) return cmd.desc.set_retval(kRetNoMemory);
    std::fill(cmd.buffer.begin(), cmd.buffer.end(), 0);
    Put32(cmd.buffer, 0, root_id);
    uint8_t classes = 0;
    // Every class slot starts as absent, so a class without an element is told apart from one with
    // a TEID.
    for (unsigned tc = 0; tc < 8; tc++) Put32(cmd.buffer, 32 + tc * 4, kSchedNoTeid);
    for (uint32_t id : root->e.children) {
      const Node* e = Find(id);
      // Elements added by command directly below the root have class -1 and are left out.
      if (e->tc < 0 || e->tc >= 8) continue;
      Put32(cmd.buffer, 32 + static_cast<size_t>(e->tc) * 4, id);
      // The byte is a bitmap of present classes: classes 0 and 2 give 0x05.
      classes = static_cast<uint8_t>(classes | 1u << e->tc);
    }
    cmd.buffer[4] = classes;
  }

  // A group is an 8-byte header with parent and count, then 4-byte TEIDs, so three deletions take
  // 20 bytes. Entries run in order, so a later group can delete a parent emptied by an earlier
  // one. Deletions before a failing entry stay in effect even though its group is not counted.
  void Delete(aq::Command& cmd, uint16_t& count) {
    const uint16_t groups = cmd.desc.Get16(16);
    size_t at = 0;
    for (uint16_t g = 0; g < groups; g++) {
      if (at + kGroupHeader > cmd.buffer.size()) return cmd.desc.set_retval(kRetInvalid);
      const uint32_t parent = Get32(cmd.buffer, at);
      const uint16_t n = Get16(cmd.buffer, at + 4);
      if (at + kGroupHeader + size_t{n} * 4 > cmd.buffer.size()) {
        return cmd.desc.set_retval(kRetInvalid);
      }
      for (uint16_t i = 0; i < n; i++) {
        const uint32_t id = Get32(cmd.buffer, at + kGroupHeader + size_t{i} * 4);
        const Node* e = Find(id);
        // The parent must match the group header, and layer 0 is refused so that a root goes away
        // only through DropPort or a full reset.
        if (e == nullptr || e->e.parent != parent || e->e.layer == 0) {
          return cmd.desc.set_retval(kRetNoEntry);
        }
        // Unlike Remove, the command does not take a subtree along; children must be deleted
        // first.
        if (!e->e.children.empty()) return cmd.desc.set_retval(kRetBusy);
        Remove(id);
      }
      at += kGroupHeader + size_t{n} * 4;
      count++;
    }
  }

  void AddProfiles(aq::Command& cmd, uint16_t& count) {
    const uint16_t n = cmd.desc.Get16(16);
    for (uint16_t i = 0; i < n; i++) {
      const size_t at = size_t{i} * kProfileSize;
      if (at + kProfileSize > cmd.buffer.size()) return cmd.desc.set_retval(kRetInvalid);
      const uint8_t level = cmd.buffer[at], type = cmd.buffer[at + 1];
      if (level == 0 || level > kSchedLayers || type > 2) {
        return cmd.desc.set_retval(kRetInvalid);
      }
      const size_t used = std::count_if(profiles_.begin(), profiles_.end(), [&](const Profile& p) {
        return p.p.level == level && p.p.type == type;
      });
      // The limit applies to each level and type separately. Level 1 reads entry 0 and allows 21
      // CIR profiles and another 21 EIR profiles.
      const uint16_t max = type == 2 ? kMaxShared : kMaxCirEir[level - 1];
      if (used >= max) return cmd.desc.set_retval(kRetNoSpace);
      // The lowest free id is taken, so with 1 and 3 in use the new profile gets 2. Id 0 is never
      // given out, which lets Configure treat it as no profile.
      uint16_t id = 1;
      while (HasProfile(level, type, id)) id++;
      Profile p;
      p.fn = cmd.function;
      p.p.level = level;
      p.p.type = type;
      p.p.id = id;
      p.p.max_burst = Get16(cmd.buffer, at + 4);
      p.p.multiplier = Get16(cmd.buffer, at + 6);
      p.p.wake_up = Get16(cmd.buffer, at + 8);
      p.p.encoding = Get16(cmd.buffer, at + 10);
      profiles_.push_back(p);
      Put16(cmd.buffer, at + 2, id);
      count++;
    }
  }

  // Bytes 0-3 of each entry are the key and stay as sent; the parameters are filled in from byte 4
  // on.
  void QueryProfiles(aq::Command& cmd, uint16_t& count) {
    const uint16_t n = cmd.desc.Get16(16);
    for (uint16_t i = 0; i < n; i++) {
      const size_t at = size_t{i} * kProfileSize;
      if (at + kProfileSize > cmd.buffer.size()) return cmd.desc.set_retval(kRetInvalid);
      const uint8_t level = cmd.buffer[at], type = cmd.buffer[at + 1];
      const uint16_t id = Get16(cmd.buffer, at + 2);
      auto it = std::find_if(profiles_.begin(), profiles_.end(), [&](const Profile& p) {
        return p.p.level == level && p.p.type == type && p.p.id == id;
      });
      if (it == profiles_.end()) return cmd.desc.set_retval(kRetNoEntry);
      Put16(cmd.buffer, at + 4, it->p.max_burst);
      Put16(cmd.buffer, at + 6, it->p.multiplier);
      Put16(cmd.buffer, at + 8, it->p.wake_up);
      Put16(cmd.buffer, at + 10, it->p.encoding);
      count++;
    }
  }

  // Elements of all ports are searched, since profiles are shared between them. A stored id counts
  // only while its valid bit is set, so a leftover id does not keep a profile alive.
  bool Referenced(uint8_t level, uint8_t type, uint16_t id) const {
    for (const auto& [teid, el] : elements_) {
      const SchedElement& e = el.e;
      if (e.layer + 1 != level) continue;
      if (type == 0 && (e.valid & kValidCir) && e.cir_id == id) return true;
      if (type == 1 && (e.valid & kValidEir) && e.eir_id == id) return true;
      if (type == 2 && (e.valid & kValidShared) && e.srl_id == id) return true;
    }
    return false;
  }

  // Entries are handled one by one, and those removed before a failure stay removed.
  void RemoveProfiles(aq::Command& cmd, uint16_t& count) {
    const uint16_t n = cmd.desc.Get16(16);
    for (uint16_t i = 0; i < n; i++) {
      const size_t at = size_t{i} * kProfileSize;
      if (at + kProfileSize > cmd.buffer.size()) return cmd.desc.set_retval(kRetInvalid);
      const uint8_t level = cmd.buffer[at], type = cmd.buffer[at + 1];
      const uint16_t id = Get16(cmd.buffer, at + 2);
      auto it = std::find_if(profiles_.begin(), profiles_.end(), [&](const Profile& p) {
        return p.p.level == level && p.p.type == type && p.p.id == id;
      });
      if (it == profiles_.end()) return cmd.desc.set_retval(kRetNoEntry);
      if (Referenced(level, type, id)) return cmd.desc.set_retval(kRetBusy);
      profiles_.erase(it);
      count++;
    }
  }

  // Guards all the state below. The mutex is not recursive, so private helpers expect it to be
  // held already and must not call the public control methods, which lock it themselves.
  std::mutex mu_;
  std::map<unsigned, SchedTopology> topologies_;
  std::map<unsigned, uint32_t> ports_;  // logical port -> root TEID
  // Handlers keep Node pointers while inserting or erasing other elements, which std::map permits;
  // a container that moves its entries would break them.
  std::map<uint32_t, Node> elements_;
  std::vector<Profile> profiles_;
  // Only ever counts up, even across resets, so an old TEID does not come to name a new element.
  uint32_t next_teid_ = 0x100;
  uint16_t short_opcode_ = 0;
  uint8_t topo_overcount_ = 0;  // non-zero: the counts the default topology claims
};

}  // namespace

std::unique_ptr<Part> MakeSchedPart(HarroDevice& device) {
  return std::make_unique<SchedPart>(device);
}

}  // namespace sim::harro
