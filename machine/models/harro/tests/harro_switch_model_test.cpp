// The Harro model's switch part at register level: resource pools, the
// switch configuration and its faults, VSIs, destination rules, thresholds
// and the switch-rule table.
#include <gtest/gtest.h>

#include <vector>

#include "harro_rig.h"
#include "sim/models/harro_switch.h"

namespace {

using harro_rig::Answer;
using harro_rig::Command;
using harro_rig::Descriptor;

// Packs 16-bit words low byte first, the layout of the command buffers: {1, 0x1234} becomes 01 00
// 34 12.
std::vector<uint8_t> Le16s(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> out;
  for (uint16_t w : words) {
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
  }
  return out;
}
// The position is a byte offset, not a word index. The at() calls throw when an answer is too
// short, so the test fails instead of reading past the buffer.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
void Append32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The fixture sends switch commands with Res and Rules and looks at the outcome twice: in the
// answer's descriptor and buffer, and in the switch part's own state through sw().
class HarroSwitchModel : public harro_rig::HarroModelTest {
 protected:
  // The part is looked up on each call, so the reference belongs to the model of the latest Start.
  // A model must have been started first.
  sim::harro::SwitchControl& sw() {
    return *dynamic_cast<sim::harro::SwitchControl*>(model_->FindPart("switch"));
  }
  // One allocate (or free) element of `count` ids.
  Answer Res(uint16_t opcode, uint16_t type, uint16_t count, std::vector<uint16_t> ids = {},
             unsigned fn = 0) {
    Descriptor d = Command(opcode);
    // Byte 16 of the descriptor holds the number of elements, here one; the element's own count
    // says how many ids it covers.
    d.Set16(16, 1);
    std::vector<uint8_t> buf = Le16s({type, count});
    // The list is filled up with zeros to `count` ids, which makes the buffer 4 + 2 * count bytes
    // long. When allocating, the answer puts the new ids into these places, from byte 4 on.
    ids.resize(count, 0);
    for (uint16_t id : ids) {
      const std::vector<uint8_t> w = Le16s({id});
      buf.insert(buf.end(), w.begin(), w.end());
    }
    return Send(fn, d, buf);
  }
  // Returns the id found behind the type and count words. The check is an EXPECT because an ASSERT
  // can't be used in a function that returns a value, so a refused allocation still returns
  // whatever stands at byte 4.
  uint16_t AllocOne(uint16_t type) {
    const Answer a = Res(0x0208, type, 1);
    EXPECT_EQ(a.desc.retval(), 0);
    return Le16(a.buffer, 4);
  }
  // A lookup element (32 bytes) of a transmit rule forwarding to a VSI.
  static std::vector<uint8_t> Lookup(uint16_t recipe, uint32_t act, uint16_t index = 0,
                                     uint16_t hdr_len = 16) {
    // The element's layout: the recipe at byte 4, the action at 8, the rule index at 12, the
    // header length at 14 and the header from 16 on.
    std::vector<uint8_t> e = Le16s({1, 0, recipe, 7});
    Append32(e, act);
    const std::vector<uint8_t> tail = Le16s({index, hdr_len});
    e.insert(e.end(), tail.begin(), tail.end());
    // The first 16 bytes are set by now, so this fills the 16 header bytes with 0xAB. They are
    // there even when hdr_len is 0, which tells the model to leave the stored header alone.
    e.resize(32, 0xAB);
    return e;
  }
  // `count` is what the descriptor claims and is not derived from the buffer, so each caller must
  // keep the two in step.
  Answer Rules(uint16_t opcode, const std::vector<uint8_t>& buf, uint16_t count) {
    Descriptor d = Command(opcode);
    d.Set16(16, count);
    return Send(0, d, buf);
  }
};

TEST_F(HarroSwitchModel, PoolsHandOutLowestFirstAndRunDry) {
  Start({{"functions", 2}});
  struct Case {
    uint16_t type;
    uint16_t first;
  };
  // Recipes start above the predefined ones; switch ids at 1; the others at 0.
  for (const Case& c : {Case{0x85, 12}, Case{0x87, 1}, Case{1, 0}, Case{0x49 | 0x1000, 0}}) {
    SCOPED_TRACE(c.type);
    // Asking for two ids in one element shows both the pool's first id and that the next one
    // follows it.
    const Answer a = Res(0x0208, c.type, 2);
    ASSERT_EQ(a.desc.retval(), 0);
    EXPECT_EQ(Le16(a.buffer, 4), c.first);
    EXPECT_EQ(Le16(a.buffer, 6), c.first + 1);
  }
  // VSI lists of both kinds and the three large-action sizes share ids.
  EXPECT_EQ(AllocOne(3), 0);
  // Type 4 gets 1 because type 3 has just taken 0 from the same pool; types 10 and 12 below behave
  // alike.
  EXPECT_EQ(AllocOne(4), 1);
  EXPECT_EQ(AllocOne(10), 0);
  EXPECT_EQ(AllocOne(12), 1);
  // The pools are the device's: the second PF sees the first's ids taken.
  EXPECT_EQ(Le16(Res(0x0208, 0x85, 1, {}, 1).buffer, 4), 14);

  // Freeing gives the id back; an id never allocated is refused.
  EXPECT_EQ(Res(0x0209, 0x85, 1, {12}).desc.retval(), 0);
  // The first call has already returned id 12, so the second finds it not allocated.
  EXPECT_EQ(Res(0x0209, 0x85, 1, {12}).desc.retval(), 2);
  // Type 0x85 draws on pool 5. The first PF took 12 and 13, the second 14, and 12 has been given
  // back.
  EXPECT_EQ(sw().PoolInUse(5), (std::vector<uint16_t>{13, 14}));

  // A dry pool allocates nothing; too many at once neither.
  model_->faults().Set("switch.pool_dry", 0x100 | 5);
  // Id 12 is free again at this point, so only the fault explains the refusal.
  EXPECT_EQ(Res(0x0208, 0x85, 1).desc.retval(), 16);
  model_->faults().Clear("switch.pool_dry");
  EXPECT_EQ(Res(0x0208, 7, 7).desc.retval(), 16) << "five switch ids are left";
  // The refused request for seven took none of the five remaining ids: the two from the loop are
  // still the only ones in use.
  EXPECT_EQ(sw().PoolInUse(7).size(), 2u);
  EXPECT_EQ(Res(0x0208, 0x33, 1).desc.retval(), 14) << "an unknown type";
}

TEST_F(HarroSwitchModel, SwitchConfigurationAndItsFaults) {
  Start({{"functions", 2}});
  // Word 18 carries the point to continue from, both in the command and in the answer, where 0
  // means that nothing is left. Word 20 of the answer is the number of elements.
  const auto cfg = [&](unsigned fn, uint16_t cont) {
    Descriptor d = Command(0x0200);
    d.Set16(18, cont);
    return Send(fn, d, {}, 2048);
  };
  Answer a = cfg(1, 0);
  ASSERT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(a.desc.Get16(18), 0);
  // An ASSERT, because the lines below read both elements.
  ASSERT_EQ(a.desc.Get16(20), 2);
  EXPECT_EQ(Le16(a.buffer, 0), 1) << "physical port 1";
  EXPECT_EQ(Le16(a.buffer, 4), 1) << "PF 1";
  // Elements are 6 bytes long, so the second starts at byte 6. Its top two bits are the kind, 2
  // for a VSI and 0 for a port, and the number sits below: VSI 1 reads 0x8001.
  EXPECT_EQ(Le16(a.buffer, 6), 1 | 2u << 14) << "VSI 1, the PF's default";
  EXPECT_EQ(sw().DefaultVsi(1), 1);

  // With this fault each answer holds one element. The first call returns 1 to continue from, and
  // passing that back fetches the VSI element and ends the list.
  model_->faults().Set("switch.cfg_split");
  a = cfg(0, 0);
  EXPECT_EQ(a.desc.Get16(18), 1);
  EXPECT_EQ(a.desc.Get16(20), 1);
  a = cfg(0, 1);
  EXPECT_EQ(a.desc.Get16(18), 0);
  ASSERT_EQ(a.desc.Get16(20), 1);
  EXPECT_EQ(Le16(a.buffer, 0) >> 14, 2);
  model_->faults().Clear("switch.cfg_split");

  model_->faults().Set("switch.cfg_two_ports");
  model_->faults().Set("switch.cfg_no_vsi");
  a = cfg(0, 0);
  ASSERT_EQ(a.desc.Get16(20), 2);
  EXPECT_EQ(Le16(a.buffer, 0) >> 14, 0);
  // Both elements are of kind 0, so the second port has taken the place of the VSI.
  EXPECT_EQ(Le16(a.buffer, 6) >> 14, 0);

  Descriptor small = Command(0x0200);
  // Six bytes hold one element, but the reply has two.
  EXPECT_EQ(Send(0, small, {}, 6).desc.retval(), 9);
}

TEST_F(HarroSwitchModel, VsisByPoolOrNumberWithTheKeepFlag) {
  Start();
  // `word` is 0 to take a VSI from the pool, or bit 15 plus a number to ask for that VSI. The
  // properties are filled with `mark`, so later reads can tell whose they are.
  const auto add = [&](uint16_t word, uint8_t mark) {
    Descriptor d = Command(0x0210);
    d.Set16(16, word);
    d.Set16(22, 0x55);
    return Send(0, d, std::vector<uint8_t>(128, mark));
  };
  Answer a = add(0, 0x11);  // from the pool: VSI 0 is the PF's default
  ASSERT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(a.desc.Get16(16), 1);
  EXPECT_EQ(a.desc.Get16(20), 2);
  // Words 20 and 22 count the VSIs in use and those free: 2 and 766 make 768 in all, which is why
  // 767 is the highest number used here.
  EXPECT_EQ(a.desc.Get16(22), 766);
  EXPECT_EQ(add(0x8000 | 767, 0x22).desc.Get16(16), 767);
  // The number is in use by now, so asking for it again is refused.
  EXPECT_EQ(add(0x8000 | 767, 0x22).desc.retval(), 13);
  EXPECT_EQ(sw().Vsi(767)->flags, 0x55);

  Descriptor get = Command(0x0212);
  get.Set16(16, 0x8000 | 767);
  a = Send(0, get, {}, 128);
  EXPECT_EQ(a.buffer, std::vector<uint8_t>(128, 0x22));

  Descriptor upd = Command(0x0211);
  upd.Set16(16, 0x8000 | 767);
  EXPECT_EQ(Send(0, upd, std::vector<uint8_t>(128, 0x33)).desc.retval(), 0);
  EXPECT_EQ(sw().Vsi(767)->props[5], 0x33);
  upd.Set16(16, 767);  // without bit 15 no VSI is named
  EXPECT_EQ(Send(0, upd, std::vector<uint8_t>(128, 0x33)).desc.retval(), 2);

  Descriptor fr = Command(0x0213);
  fr.Set16(16, 0x8000 | 767);
  // Bit 0 of word 18 is the keep flag: the VSI goes away but its number stays reserved.
  fr.Set16(18, 1);
  a = Send(0, fr);
  EXPECT_EQ(a.desc.Get16(20), 3) << "a kept number stays allocated";
  EXPECT_TRUE(sw().Vsi(767)->kept);
  // A kept number no longer answers a query, although it still counts as allocated.
  EXPECT_EQ(Send(0, get, {}, 128).desc.retval(), 2);
  EXPECT_EQ(add(0x8000 | 767, 0x44).desc.retval(), 0) << "named again, it is reused";
  fr.Set16(18, 0);
  // Freed without the flag, the number leaves the count as well, so the default VSI and the one
  // from the pool remain.
  EXPECT_EQ(Send(0, fr).desc.Get16(20), 2);
  EXPECT_FALSE(sw().Vsi(767).has_value());
}

TEST_F(HarroSwitchModel, RuleTableTakesCommandsWhole) {
  Start();
  // The list and large-action ids must be allocated before the rule table accepts elements that
  // use them; the first bad case below shows the refusal.
  const uint16_t list = AllocOne(3);
  const uint16_t la = AllocOne(11);

  // Two rules at once get consecutive indexes.
  std::vector<uint8_t> two = Lookup(1, 5u << 4 | 0x20000);
  // The target VSI sits in the action from bit 4 up: 6 gives 0x20060.
  const std::vector<uint8_t> second = Lookup(1, 6u << 4 | 0x20000);
  two.insert(two.end(), second.begin(), second.end());
  Answer a = Rules(0x02A0, two, 2);
  ASSERT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(Le16(a.buffer, 12), 0);
  // Elements are 32 bytes, and the index is written back at byte 12 of each, so the second one's
  // is at 32 + 12 = 44.
  EXPECT_EQ(Le16(a.buffer, 44), 1);
  ASSERT_TRUE(sw().Rule(1).has_value());
  EXPECT_EQ(sw().Rule(1)->header, std::vector<uint8_t>(16, 0xAB));
  EXPECT_EQ(sw().Targets(1), (std::vector<uint16_t>{6}));

  // A VSI list and the rule moved onto it, in one update.
  std::vector<uint8_t> upd = Le16s({3, 0, list, 2, 5, 9});
  // With 0x4000 set, the field from bit 4 names a VSI list instead of a VSI. Index 1 selects the
  // existing rule, and the list element comes first in the same buffer.
  const std::vector<uint8_t> rule = Lookup(1, 0x4000 | list << 4 | 0x20000, 1, 0);
  upd.insert(upd.end(), rule.begin(), rule.end());
  ASSERT_EQ(Rules(0x02A1, upd, 2).desc.retval(), 0);
  EXPECT_EQ(sw().Targets(1), (std::vector<uint16_t>{5, 9}));
  EXPECT_EQ(sw().Rule(1)->header, std::vector<uint8_t>(16, 0xAB)) << "no header: kept";

  // A large action with the rule pointing at it.
  std::vector<uint8_t> lg = Le16s({2, 0, la, 2});
  // Inside a large action the VSI sits from bit 3 up, not bit 4: VSI 3 gives 0x10018.
  Append32(lg, 0x10000 | 3u << 3);
  Append32(lg, 7);
  // The rule's action has 2 in its low bits and the large action's id from bit 4 up; index 0 makes
  // it replace the first rule's action.
  const std::vector<uint8_t> ptr = Lookup(1, 2 | la << 4, 0, 0);
  lg.insert(lg.end(), ptr.begin(), ptr.end());
  ASSERT_EQ(Rules(0x02A1, lg, 2).desc.retval(), 0);
  EXPECT_EQ(sw().LargeAction(la), (std::vector<uint32_t>{0x10000 | 3u << 3, 7}));
  EXPECT_EQ(sw().Targets(0), (std::vector<uint16_t>{3})) << "forwarding through the action";

  // A command with one bad element changes nothing.
  struct Bad {
    const char* name;
    std::vector<uint8_t> buf;
    uint16_t opcode;
    uint16_t count;
    uint16_t retval;
  };
  // The leading list element is valid by itself and would change the list. The rule index 99
  // behind it doesn't exist, so the list must come through unchanged.
  std::vector<uint8_t> good_then_unknown = Le16s({4, 0, list, 1, 5});
  const std::vector<uint8_t> unknown_rule = Lookup(1, 0, 99, 0);
  good_then_unknown.insert(good_then_unknown.end(), unknown_rule.begin(), unknown_rule.end());
  const Bad bads[] = {
      {"list not allocated", Le16s({3, 0, 77, 1, 5}), 0x02A1, 1, 2},
      {"past the buffer", Le16s({3, 0, list, 40, 5}), 0x02A1, 1, 14},
      {"unknown rule after a good list", good_then_unknown, 0x02A1, 2, 2},
      {"remove twice",
       [&] {
         // Two removal entries of 16 bytes, with the index at bytes 12 and 28, both naming rule 1.
         // The rule must survive because the command is refused as a whole.
         std::vector<uint8_t> b(32, 0);
         b[12] = 1;
         b[28] = 1;
         return b;
       }(),
       0x02A2, 2, 2},
  };
  // The cases share one model, and after each the list and both rules must be as before, so a
  // change that slipped through shows at the case that caused it.
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(Rules(b.opcode, b.buf, b.count).desc.retval(), b.retval);
    EXPECT_EQ(sw().VsiList(list)->vsis, (std::vector<uint16_t>{5, 9}));
    EXPECT_EQ(sw().Rules().size(), 2u);
  }

  // Removal takes 16 bytes per rule; freeing the list id drops the list.
  std::vector<uint8_t> rm(16, 0);
  rm[12] = 1;
  ASSERT_EQ(Rules(0x02A2, rm, 1).desc.retval(), 0);
  EXPECT_FALSE(sw().Rule(1).has_value());
  EXPECT_EQ(Res(0x0209, 3, 1, {list}).desc.retval(), 0);
  EXPECT_FALSE(sw().VsiList(list).has_value());
}

TEST_F(HarroSwitchModel, DestinationRulesThresholdsAndInventory) {
  Start();
  Descriptor d = Command(0x0260);
  d.Set16(18, 1);
  d.Set16(20, 2);
  d.Set16(22, 7);
  // Bit 15 on a VSI word adds it to the rule; the same word without the bit, as in the next
  // command, takes it out.
  Answer a = Send(0, d, Le16s({0x8000 | 5, 0x8000 | 6}));
  ASSERT_EQ(a.desc.retval(), 0);
  const uint16_t id = a.desc.Get16(16);
  // With 0x80 set, the word names an existing rule instead of asking for a new one. The count
  // drops to 1 to match the shorter buffer.
  d.Set16(16, 0x80 | id);
  d.Set16(20, 1);
  ASSERT_EQ(Send(0, d, Le16s({5})).desc.retval(), 0);
  EXPECT_EQ(sw().DestRule(id)->vsis, (std::vector<uint16_t>{6}));
  Descriptor del = Command(0x0261);
  del.Set16(16, 0x80 | id);
  EXPECT_EQ(Send(0, del).desc.retval(), 0);
  EXPECT_EQ(Send(0, del).desc.retval(), 2);

  Descriptor set = Command(0x0280);
  set.Set32(16, 0xFFFFFFFF);
  set.Set32(20, 0x12345);
  set.Set32(24, 0xA5A5A5A5);
  Send(0, set);
  a = Send(0, Command(0x0281));
  // Only the low 19 bits of the first threshold word are kept, so all ones read back as 0x7FFFF.
  // The third word comes back whole.
  EXPECT_EQ(a.desc.Get32(16), 0x7FFFFu);
  EXPECT_EQ(a.desc.Get32(20), 0x12345u);
  EXPECT_EQ(a.desc.Get32(24), 0xA5A5A5A5u);

  // Two ids of type 1 are taken, so the inventory shows 2 in use and the id listing below needs
  // two answers.
  AllocOne(1);
  AllocOne(1);
  a = Send(0, Command(0x0204), {}, 1280);
  ASSERT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(a.desc.Get16(16), 6);
  EXPECT_EQ(Le16(a.buffer, 8), 1) << "the counters' entry";
  // The number in use stands 4 bytes behind the entry's type.
  EXPECT_EQ(Le16(a.buffer, 12), 2);

  Descriptor descs = Command(0x020A);
  descs.Set8(16, 1);
  // Two bytes have room for one id while two are allocated, so the answer stops after id 0 and
  // says where to go on.
  a = Send(0, descs, {}, 2);
  EXPECT_EQ(a.desc.Get16(20), 1);
  EXPECT_EQ(a.desc.Get16(18), 1) << "continue from id 1";
  descs.Set16(18, 1);
  a = Send(0, descs, {}, 2);
  EXPECT_EQ(Le16(a.buffer, 0), 1);
  // Zero ends the listing, as with the switch configuration.
  EXPECT_EQ(a.desc.Get16(18), 0);
}

}  // namespace
