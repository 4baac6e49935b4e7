// The Fenra model's switch part: what its firmware answers to the switch,
// VSI and filter commands, and the receive-control register commands.
// Tests reach its state through SwitchOf.
//
// Each function starts with three elements: its MAC port (type 1, seid
// 2 + fn), its PF (type 2, seid 16 + fn, uplink its main VSI) and its main
// VSI (type 19, seid 512 + fn, VSI number fn, uplink the MAC port). Added
// VSIs take seids from 516 on, VEBs (type 17) from 288, port virtualizers
// from 160. A command naming a seid the function does not own is answered
// with return code 2.
//
// Commands (descriptor offsets):
//   0x0200 switch configuration from the start seid at 16: a 16-byte header
//          (u16 reported, u16 total) and 16-byte elements (0 type, 2 seid,
//          4 uplink, 6 downlink, 11 connection type, 14 function) as many
//          as fit; 16 the next seid (0 when all were reported); a buffer
//          without room for one element is refused (16) with the start
//          element's seid at 16
//   0x0201/0x0202 statistics index (20) allocated / released
//   0x0203 port parameters, 0x0205 switch configuration: kept
//   0x0204 resource allocation: four 16-byte entries (as many as fit), 16
//          their count
//   0x0206/0x0207 receive-control read/write of the function's register
//          at 20 (value at 28), as a direct access does; return code 14
//          outside the register window or unaligned
//   0x0210/0x0211/0x0212 add, update, get VSI: the 128-byte properties
//          kept; out 16 seid, 18 VSI number, 20 VSIs allocated, 22 free
//   0x0220 add PV, 0x0230 add VEB (24 its seid), 0x0232 VEB parameters,
//          0x0243 delete element
//   0x0250/0x0251 MAC/VLAN add/remove (16 count, 18 seid | 0x8000): per
//          element result byte 12: 0 done, 0xFF refused (a duplicate add,
//          a remove of an unknown filter); 0x0252/0x0253 VLAN (8-byte
//          elements, result byte 4)
//   0x0254 promiscuous flags of the VSI at 20: flags (16) under the valid
//          mask (18); with a VLAN (22 bit 15) per VLAN
//   0x0255/0x0256/0x0259 tags, 0x0257/0x0258 E-tags: used and free
//   0x025A/0x025B control-packet filters: 16, 18, 20, 22 the four
//          counters (with MAC used, without used, with free, without free)
//   0x025C/0x025D cloud filters kept per VSI; 0x025F replace: answered
//   0x0260/0x0261 mirror rules: 18 the rule id, 20 used, 22 free
// Faults: switch.mirror_no_space answers every mirror-rule command with
// return code 16, its counters still filled; switch.reported_overrun (value
// n) makes the switch configuration's reported count read n more than the
// elements its answer holds.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "sim/models/fenra.h"

namespace sim::fenra {

struct MacVlanFilter {
  std::array<uint8_t, 6> mac{};
  uint16_t vlan = 0;
  uint16_t flags = 0;
  uint16_t queue = 0;  // bytes 10-11 of the element
  bool operator==(const MacVlanFilter&) const = default;
};

struct VsiRecord {
  uint16_t seid = 0, uplink = 0, number = 0;
  uint8_t connection_type = 0, vf = 0;
  uint16_t flags = 0;
  unsigned function = 0;
  std::array<uint8_t, 128> properties{};
  uint16_t promiscuous = 0;
  std::map<uint16_t, uint16_t> vlan_promiscuous;  // VLAN -> flags
  std::vector<MacVlanFilter> macvlan;
  std::vector<uint16_t> vlans;
  std::vector<std::vector<uint8_t>> cloud_filters;
};

struct SwitchRecord {
  uint16_t port_flags = 0, bad_frame_vsi = 0;
  uint16_t switch_flags = 0, switch_valid = 0;
  uint8_t switch_mode = 0;
  std::array<uint16_t, 3> switch_tags{};
  unsigned control_filters_with_mac = 0, control_filters = 0;
  unsigned tags = 0, etags = 0, mirror_rules = 0;
};

class SwitchControl {
 public:
  virtual ~SwitchControl() = default;
  // The VSI of that seid (a default record when there is none).
  virtual VsiRecord Vsi(uint16_t seid) = 0;
  virtual bool HasElement(uint16_t seid) = 0;
  virtual SwitchRecord Record(unsigned fn) = 0;
  // Every VSI, in seid order.
  virtual std::vector<VsiRecord> Vsis() = 0;
  // The type of the element of that seid (0 when there is none).
  virtual uint8_t ElementType(uint16_t seid) = 0;
  // Moves on whenever a command may have changed the switch's state.
  virtual uint64_t Generation() = 0;
};

SwitchControl& SwitchOf(FenraDevice& device);

}  // namespace sim::fenra
