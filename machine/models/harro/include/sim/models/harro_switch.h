// The Harro firmware's embedded switch (part "switch", src/harro_switch_fw.cpp).
// Its state is the device's, shared by the PFs.
//
// Numbered resources (0x0208 allocate, 0x0209 free; descriptor bytes 16-17
// the number of elements; each element u16 type word, u16 count, then count
// u16 ids). The type is bits 0-6 of the word (bit 7 and bit 13 ask for a
// shared resource, bit 12 marks a TCAM entry; both are accepted). Ids are
// handed out lowest first from these pools:
//   0 VEB counters 0-15; 1 counters 0-1023; 3 and 4 VSI lists (one space,
//   ids 0-1023); 5 recipes 12-63 (0-11 are the predefined ones); 7 switch
//   ids 1-7; 10, 11 and 12 large actions (one space, 0-1023); 0x48-0x69
//   the five blocks' profile ids (types 0x48, 0x50, 0x58, 0x60, 0x68:
//   0-255) and TCAM entries (0x49, 0x51, ...: 0-1023); every other type of
//   that range 0-255.
// A pool with too few free ids answers 16 (no space) and allocates
// nothing; freeing an id that is not allocated answers 2.
//
// Switch configuration (0x0200): byte 18 the continuation in and out, byte
// 20 the elements answered (6 bytes each: number | type << 14, switch id,
// PF number). One physical-port element for the asking PF (logical port =
// the PF's index, switch id 0) and a VSI element with the PF's default VSI
// (VSI number = the PF's index, allocated at power-up). 9 when the buffer
// cannot hold the elements.
//
// Resource inventory: 0x0204 answers one 8-byte entry per pool (u16 type,
// u16 size, u16 allocated, u16 0), the count at 16-17, 9 for a buffer
// below the entries; 0x020A lists the allocated ids of the type at byte 16
// (bits 0-6) from the id at 18-19 on, as many as the buffer holds, the
// number at 20-21 and at 18-19 the id to continue from (0 when done).
//
// VSIs (0x0210-0x0213; numbers 0-767 named with bit 15 set): add takes the
// number at 16 or, without bit 15, the lowest free one (16 when none is
// left, 13 for a number in use), stores the 128-byte property block and the
// flags at 22; update stores the block; get writes it back; free (18: keep
// the number allocated) drops the VSI. Answers: 16 the number (add, get),
// 20 the VSIs allocated, 22 those still free. 2 for a VSI that does not
// exist. A kept number stays allocated until an add names it again.
//
// Destination rules (0x0260/0x0261, ids 0-63), thresholds (0x0280/0x0281,
// two 19-bit values and a mask) are kept as sent.
//
// Switch rules (0x02A0 add, 0x02A1 update, 0x02A2 remove; bytes 16-17 the
// element count). Elements follow each other in the buffer:
//   lookup (type 0 receive, 1 transmit): recipe 4, source 6, action word 8,
//     rule index 12, header length 14, header from 16. Add gives the
//     rule its index (written back at 12); update replaces the recipe,
//     source and action (and the header when its length is not 0);
//     removal takes 16 bytes and drops the rule. Its size: 16 + header
//     length, or 32 (16 in a removal) when the length is 0.
//   large action (2): index 4 (an allocated large action), count 6, words.
//   VSI list set/clear (3/4) and prune list set/clear (5/6): list id 4 (an
//     allocated VSI list), count 6, hardware VSI numbers.
// A command is checked whole before any of it takes effect: an element
// past the buffer, an unknown type or index answers 14, an unknown rule,
// list or large action 2; nothing changes then.
//
// Named faults:
//   switch.cfg_split      the configuration comes in two answers (the
//                         port first, continuation 1, then the VSI)
//   switch.cfg_two_ports  a second physical port is reported
//   switch.cfg_no_vsi     no VSI element is reported
//   switch.pool_dry       value 0x100 | type: that pool has nothing free
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim::harro {

inline constexpr unsigned kSwitchVsis = 768;

struct SwitchRule {
  uint16_t index = 0;
  uint16_t type = 0;  // 0 receive, 1 transmit
  uint16_t recipe = 0;
  uint16_t src = 0;
  uint32_t act = 0;
  std::vector<uint8_t> header;
  unsigned function = 0;  // the PF that added it
};

struct SwitchVsiList {
  uint16_t id = 0;
  bool prune = false;  // set by prune-list elements
  std::vector<uint16_t> vsis;  // ascending
};

struct SwitchVsi {
  uint16_t number = 0;
  uint16_t flags = 0;
  std::array<uint8_t, 128> props{};
  unsigned function = 0;
  bool kept = false;  // freed with the keep flag
};

struct SwitchDestRule {
  uint16_t id = 0;
  uint16_t type = 0;
  uint16_t dest_vsi = 0;
  std::vector<uint16_t> vsis;  // ascending
};

class SwitchControl {
 public:
  virtual ~SwitchControl() = default;
  // A pool of that resource type has nothing free (false: as it is).
  virtual void SetPoolDry(uint16_t type, bool dry) = 0;
  // The allocated ids of a resource type's pool, ascending.
  virtual std::vector<uint16_t> PoolInUse(uint16_t type) = 0;

  // The rule table, by rule index.
  virtual std::vector<SwitchRule> Rules() = 0;
  virtual std::optional<SwitchRule> Rule(uint16_t index) = 0;
  // The hardware VSIs a rule forwards to: its VSI, or its list's VSIs;
  // none for the other actions or an unknown rule.
  virtual std::vector<uint16_t> Targets(uint16_t index) = 0;
  virtual std::optional<SwitchVsiList> VsiList(uint16_t id) = 0;
  virtual std::optional<std::vector<uint32_t>> LargeAction(uint16_t index) = 0;

  virtual std::optional<SwitchVsi> Vsi(uint16_t number) = 0;
  virtual std::optional<SwitchDestRule> DestRule(uint16_t id) = 0;
  // The PF's default VSI number (the configuration's VSI element).
  virtual uint16_t DefaultVsi(unsigned fn) = 0;
};

}  // namespace sim::harro
