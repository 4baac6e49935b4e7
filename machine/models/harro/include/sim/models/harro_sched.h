// The Harro firmware's transmit scheduler (part "sched", src/harro_sched_fw.cpp):
// one element tree per logical port, built at power-up and after a reset of
// the port's PF (or of the device) from the port's default topology, and
// rate-limit profiles shared by the ports.
//
// Elements: 24-byte records (parent TEID, node TEID, type, valid sections,
// generic byte, flags, CIR profile and weight, EIR profile and weight,
// shared profile id). TEIDs are unique on the device. A node holds at most
// kMaxChildren children; the tree has kLayers layers (root port on 0).
//
// Commands (descriptor bytes 16-17 the count, answer count at 18-19):
//   0x0400  default topology of the logical port at byte 16: one branch per
//           traffic-class node (224 bytes: parent TEID, element count at 4,
//           the elements of the first-child path from the root); byte 17
//           the branch count.
//   0x0401  add: groups {parent, n, n elements}; a group is added whole or
//           not at all (return code 16 for a full parent or a parent on the
//           last layer, 2 for a parent that does not exist); the node TEIDs
//           and the parent TEID are written back into the elements.
//   0x0403  configure: valid sections, generic byte and the profile fields
//           are taken; the type and flags stay the firmware's. A profile id
//           that no profile of the element's level and type has, or a
//           shared profile together with a non-default EIR profile, is
//           refused (return code 1).
//   0x0404  query: each element with its node TEID filled (2: unknown TEID).
//   0x0408  move: groups {source, destination, n, TEIDs}; the destination
//           must be on the source's layer and have room (16).
//   0x0409/0x040A  suspend/resume TEIDs; the count processed comes back.
//   0x040E  port ETS: bytes 16-19 the root TEID answered; buffer bytes 0-3
//           the root TEID, byte 4 the classes with a node, bytes 32-63 each
//           class's node TEID (0xFFFFFFFF without one).
//   0x040F  delete: groups {parent, n, TEIDs} of childless children (12 for
//           a node with children).
//   0x0410  add rate-limit profiles: ids assigned per level and type from 1
//           (16 when the layer's table has no room for that type); 0x0411
//           query fills them by id; 0x0415 removes them (12 while an element
//           refers to the profile, 2 for an unknown one).
//   0x0413, 0x0414, 0x0416 are accepted.
//
// Named faults:
//   sched.short_count  value = opcode: the next command of that opcode
//                      succeeds but answers one fewer than it did
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim::harro {

inline constexpr unsigned kSchedLayers = 9;
inline constexpr unsigned kSchedMaxChildren = 8;
inline constexpr unsigned kSchedMaxPorts = 21;
inline constexpr uint32_t kSchedNoTeid = 0xFFFFFFFFu;

// Element types.
inline constexpr uint8_t kElemRoot = 1, kElemTc = 2, kElemGeneric = 3, kElemEntryPoint = 4,
                         kElemLeaf = 5;

struct SchedElement {
  uint32_t parent = 0;
  uint32_t teid = 0;
  uint8_t type = 0;
  uint8_t valid = 0;
  uint8_t generic = 0;
  uint8_t flags = 0;
  uint16_t cir_id = 0, cir_weight = 0, eir_id = 0, eir_weight = 0;
  uint16_t srl_id = 0;
  unsigned layer = 0;
  unsigned port = 0;
  bool suspended = false;
  std::vector<uint32_t> children;
};

struct SchedProfile {
  uint8_t level = 0;
  uint8_t type = 0;
  uint16_t id = 0;
  uint16_t max_burst = 0, multiplier = 0, wake_up = 0, encoding = 0;
};

// A default topology: for each branch (traffic-class node), the element
// type of each layer from the root down. The root port and the
// traffic-class node are layers 0 and 1 of every branch; the branches share
// the root.
using SchedTopology = std::vector<std::vector<uint8_t>>;

// The built-in default: one traffic class; root port, traffic class, the
// entry point on layer 2, generic nodes on layers 3-7 and a default leaf.
SchedTopology DefaultSchedTopology();

class SchedControl {
 public:
  virtual ~SchedControl() = default;
  // The default topology of a logical port, taking effect at the port's
  // next rebuild (ResetPort, or a reset of its PF).
  virtual void SetDefaultTopology(unsigned port, SchedTopology topology) = 0;
  // Drops the port's elements and builds its default topology again.
  virtual void ResetPort(unsigned port) = 0;

  // For the transmit-queue commands: a leaf under `parent` with the 16
  // bytes of element data (type forced to leaf); the firmware return code
  // (0 with *teid set). RemoveLeaf deletes a leaf by TEID.
  virtual uint16_t AddLeaf(uint32_t parent, const std::array<uint8_t, 16>& data,
                           uint32_t* teid) = 0;
  virtual uint16_t RemoveLeaf(uint32_t teid) = 0;

  // Views.
  virtual uint32_t Root(unsigned port) = 0;
  virtual std::optional<SchedElement> Element(uint32_t teid) = 0;
  virtual std::vector<SchedElement> Elements(unsigned port) = 0;
  virtual std::vector<SchedProfile> Profiles() = 0;
};

}  // namespace sim::harro
