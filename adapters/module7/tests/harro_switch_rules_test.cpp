// Harro switch rule formats and filter rule management against the device
// model: filter descriptions encoded into elements, large actions, VSI-list
// elements, and rules shared by VSIs through VSI lists that grow and shrink.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "harro_switch_bed.h"
#include "nal_test_support.h"
#include "nalos.h"

namespace harro_switch_rules_test {
namespace {

using harro_switch_bed::SwitchTest;

using Bytes = std::vector<uint8_t>;

// Rule elements are little endian: the bytes 05 00 38 00 read as 0x380005. The packet header
// inside an element is in network order instead and is compared byte by byte.
u32 Le32(const u8* b) {
  return static_cast<u32>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
}
u16 Le16(const u8* b) {
  return static_cast<u16>(b[0] | b[1] << 8);
}

// The lowest bit of the first byte is clear here and set in the address below; the driver's choice
// of LAN enable, and whether a second VSI may share the filter, depend on it.
constexpr std::array<u8, 6> kUnicast = {0x00, 0x1B, 0x21, 0x01, 0x02, 0x03};
constexpr std::array<u8, 6> kMulticast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};

// Describes a MAC filter that forwards to a VSI, transmit unless told otherwise. The VSI handle
// and the hardware target stay 0, so a caller sets the one it needs: For gives the handle for list
// calls, fwd7 the hardware number for plain encoding.
harro_fltr_info Mac(const std::array<u8, 6>& mac, u16 flag = HARRO_FLTR_TX) {
  harro_fltr_info f = {};
  f.lkup_type = HARRO_SW_LKUP_MAC;
  f.fltr_act = HARRO_FWD_TO_VSI;
  f.flag = flag;
  f.src_id = HARRO_SRC_ID_VSI;
  std::memcpy(f.l_data.mac.mac_addr, mac.data(), 6);
  return f;
}

// The header of an element: the template with its patches.
Bytes Header(const std::array<u8, 6>* dst, int ethertype = -1, int tci = -1) {
  // Two addresses beginning with 0x02, then 0x8100 as the type and an empty tag. The arguments
  // default to -1 rather than 0 so that an ethertype or tag of 0 could still be asked for.
  Bytes h = {0x02, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0x81, 0x00, 0x00, 0x00};
  if (dst != nullptr) std::memcpy(h.data(), dst->data(), 6);
  if (ethertype >= 0) {
    // Replaces the 0x8100 at bytes 12 and 13, high byte first: 0x888E is written as 0x88 0x8E.
    h[12] = static_cast<u8>(ethertype >> 8);
    h[13] = static_cast<u8>(ethertype);
  }
  if (tci >= 0) {
    // The tag goes in high byte first as well: VLAN 300 becomes 0x01 0x2C.
    h[14] = static_cast<u8>(tci >> 8);
    h[15] = static_cast<u8>(tci);
  }
  return h;
}

// ---- Rule formats ----

TEST_F(SwitchTest, FilterDescriptionsBecomeElements) {
  // Encodes each description without sending it and compares the 32 bytes field by field. The
  // expected values are written out as numbers, so a change in the encoding cannot change the
  // expectation with it.
  Start();
  struct Case {
    const char* name;
    harro_fltr_info f;
    bool veb;
    u16 type;
    u32 act;
    Bytes header;
  };
  // The VSI number starts at bit 4, so VSI 7 is 0x70; with the valid and loopback bits the first
  // case expects 0x20074.
  const u32 kVsi7 = 7u << 4, kValid = 0x20000, kLb = 0x4, kLan = 0x8;
  auto vlan = [](u16 id, u32 act, u16 target) {
    harro_fltr_info f = {};
    f.lkup_type = HARRO_SW_LKUP_VLAN;
    f.fltr_act = act;
    f.flag = HARRO_FLTR_TX;
    f.l_data.vlan.vlan_id = id;
    // One member serves both kinds of target: the case that forwards to a VSI passes its VSI
    // number here too, so it relies on the members of fwd_id sharing their storage.
    f.fwd_id.vsi_list_id = target;
    return f;
  };
  // Takes the description by value, so each case changes its own copy and leaves the common
  // helpers as they were.
  auto with = [](harro_fltr_info f, auto change) {
    change(f);
    return f;
  };
  auto fwd7 = [](harro_fltr_info& f) { f.fwd_id.hw_vsi_id = 7; };
  // For transmit MAC rules, loopback is set in both modes and LAN enable is left out in just one
  // case, unicast on a VEB. Receive rules carry neither bit, apart from the default VSI of a
  // logical port, which has LAN enable.
  const Case cases[] = {
      // lb_en / lan_en over VEB and not, receive and transmit, unicast and multicast.
      {"tx unicast VEB", with(Mac(kUnicast), fwd7), true, 1, kVsi7 | kValid | kLb,
       Header(&kUnicast)},
      {"tx multicast VEB", with(Mac(kMulticast), fwd7), true, 1, kVsi7 | kValid | kLb | kLan,
       Header(&kMulticast)},
      {"tx unicast non-VEB", with(Mac(kUnicast), fwd7), false, 1, kVsi7 | kValid | kLb | kLan,
       Header(&kUnicast)},
      {"tx multicast non-VEB", with(Mac(kMulticast), fwd7), false, 1, kVsi7 | kValid | kLb | kLan,
       Header(&kMulticast)},
      {"rx unicast VEB", with(Mac(kUnicast, HARRO_FLTR_RX), fwd7), true, 0, kVsi7 | kValid,
       Header(&kUnicast)},
      {"rx multicast VEB", with(Mac(kMulticast, HARRO_FLTR_RX), fwd7), true, 0, kVsi7 | kValid,
       Header(&kMulticast)},
      {"rx unicast non-VEB", with(Mac(kUnicast, HARRO_FLTR_RX), fwd7), false, 0, kVsi7 | kValid,
       Header(&kUnicast)},
      {"rx multicast non-VEB", with(Mac(kMulticast, HARRO_FLTR_RX), fwd7), false, 0, kVsi7 | kValid,
       Header(&kMulticast)},
      {"rx default VSI per logical port",
       with(Mac(kUnicast, HARRO_FLTR_RX),
            [](harro_fltr_info& f) {
              f.lkup_type = HARRO_SW_LKUP_DFLT_VSI_LPORT;
              f.fwd_id.hw_vsi_id = 7;
            }),
       true, 0, kVsi7 | kValid | kLan, Header(nullptr)},
      // VLAN prune rules: no valid bit, no loopback, the prune bits; the tag
      // only below 4096.
      {"VLAN 4095 to a list", vlan(4095, HARRO_FWD_TO_VSI_LIST, 9), true, 1,
       0x4000 | 9u << 4 | kLan | 0x18002, Header(nullptr, -1, 0x0FFF)},
      {"VLAN 4096", vlan(4096, HARRO_FWD_TO_VSI_LIST, 9), true, 1,
       0x4000 | 9u << 4 | kLan | 0x18002, Header(nullptr)},
      {"VLAN drop", vlan(5, HARRO_DROP_PACKET, 0), true, 1, 0x60000, Header(nullptr, -1, 5)},
      {"MAC and VLAN",
       with(Mac(kUnicast),
            [](harro_fltr_info& f) {
              // A MAC and VLAN rule treats its address as a MAC rule does, so this unicast one
              // gets no LAN enable on a VEB.
              f.lkup_type = HARRO_SW_LKUP_MAC_VLAN;
              f.l_data.mac_vlan.vlan_id = 10;
              f.fwd_id.hw_vsi_id = 7;
            }),
       true, 1, kVsi7 | kValid | kLb, Header(&kUnicast, -1, 10)},
      {"promiscuous VLAN",
       with(Mac(kMulticast, HARRO_FLTR_RX),
            [](harro_fltr_info& f) {
              // The id 300 is above 255, so both tag bytes take part and a swap of the two would
              // show.
              f.lkup_type = HARRO_SW_LKUP_PROMISC_VLAN;
              f.l_data.mac_vlan.vlan_id = 300;
              f.fwd_id.hw_vsi_id = 7;
            }),
       true, 0, kVsi7 | kValid, Header(&kMulticast, -1, 300)},
      {"ethertype",
       with(Mac(kUnicast),
            [](harro_fltr_info& f) {
              // Drops what Mac filled in. The action is then 0, which is forwarding to a VSI, so
              // VSI 7 is still the target.
              f = {};
              f.lkup_type = HARRO_SW_LKUP_ETHERTYPE;
              f.flag = HARRO_FLTR_TX;
              f.l_data.ethertype_mac.ethertype = 0x888E;
              f.fwd_id.hw_vsi_id = 7;
            }),
       true, 1, kVsi7 | kValid | kLb | kLan, Header(nullptr, 0x888E)},
      {"ethertype and MAC",
       with(Mac(kUnicast),
            [](harro_fltr_info& f) {
              f = {};
              f.lkup_type = HARRO_SW_LKUP_ETHERTYPE_MAC;
              f.flag = HARRO_FLTR_RX;
              f.l_data.ethertype_mac.ethertype = 0x0806;
              // Lands in the destination address of the header, while the ethertype goes into
              // bytes 12 and 13 of the same header.
              std::memcpy(f.l_data.ethertype_mac.mac_addr, kUnicast.data(), 6);
              f.fwd_id.hw_vsi_id = 7;
            }),
       true, 0, kVsi7 | kValid, Header(&kUnicast, 0x0806)},
      {"queue",
       with(Mac(kUnicast, HARRO_FLTR_RX),
            [](harro_fltr_info& f) {
              // A queue action has 1 in its low bits and the queue from bit 4 up, so queue 0x7FF
              // gives 0x7FF1. The valid bit of the VSI action is not set.
              f.fltr_act = HARRO_FWD_TO_Q;
              f.fwd_id.q_id = 0x7FF;
            }),
       true, 0, 1 | 0x7FFu << 4, Header(&kUnicast)},
      {"queue group of 8",
       with(Mac(kUnicast, HARRO_FLTR_RX),
            [](harro_fltr_info& f) {
              f.fltr_act = HARRO_FWD_TO_QGRP;
              f.fwd_id.q_id = 40;
              // The group size is stored as its power of two: 8 becomes 3 at bit 15, so the action
              // is 1 + 0x280 + 0x18000 = 0x18281.
              f.qgrp_size = 8;
            }),
       true, 0, 1 | 40u << 4 | 3u << 15, Header(&kUnicast)},
      {"queue group of 0",
       with(Mac(kUnicast, HARRO_FLTR_RX),
            [](harro_fltr_info& f) {
              // A size of 0 has no power of two; it is encoded as 0 and the action names queue 40
              // alone.
              f.fltr_act = HARRO_FWD_TO_QGRP;
              f.fwd_id.q_id = 40;
            }),
       true, 0, 1 | 40u << 4, Header(&kUnicast)},
      {"VLAN to a VSI", vlan(7, HARRO_FWD_TO_VSI, 7), false, 1, kVsi7 | kLan | 0x18002,
       Header(nullptr, -1, 7)},
      {"tx promiscuous VEB",
       with(Mac(kUnicast),
            [](harro_fltr_info& f) {
              // A promiscuous rule gets LAN enable on a VEB although its address is unicast,
              // unlike the plain MAC rule in the first case.
              f.lkup_type = HARRO_SW_LKUP_PROMISC;
              f.fwd_id.hw_vsi_id = 7;
            }),
       true, 1, kVsi7 | kValid | kLb | kLan, Header(&kUnicast)},
      {"tx multicast MAC and VLAN VEB",
       with(Mac(kMulticast),
            [](harro_fltr_info& f) {
              f.lkup_type = HARRO_SW_LKUP_MAC_VLAN;
              f.l_data.mac_vlan.vlan_id = 4095;
              f.fwd_id.hw_vsi_id = 7;
            }),
       true, 1, kVsi7 | kValid | kLb | kLan, Header(&kMulticast, -1, 0x0FFF)},
      {"transmit drop: no loopback",
       with(Mac(kUnicast), [](harro_fltr_info& f) { f.fltr_act = HARRO_DROP_PACKET; }), false, 1,
       0x60000, Header(&kUnicast)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be set before the encoding, which reads the mode from the hardware record to choose the
    // LAN enable bit.
    hw()->evb_veb = c.veb ? 1 : 0;
    harro_fltr_info f = c.f;
    f.src = 0x123;
    // A rule id that must not show up in the element: when a rule is added the index field stays
    // 0.
    f.fltr_rule_id = 55;
    // Sixteen bytes of fixed fields followed by the sixteen bytes of packet header.
    u8 e[32] = {};
    harro_fill_lookup_rule(hw(), &f, e, harro_aqc_opc_add_sw_rules);
    EXPECT_EQ(Le16(e + 0), c.type);
    EXPECT_EQ(Le16(e + 4), c.f.lkup_type) << "the recipe";
    EXPECT_EQ(Le16(e + 6), 0x123);
    EXPECT_EQ(Le32(e + 8), c.act) << std::hex << Le32(e + 8);
    EXPECT_EQ(Le16(e + 12), 0) << "the firmware gives the index";
    EXPECT_EQ(Le16(e + 14), 16);
    EXPECT_EQ(Bytes(e + 16, e + 32), c.header);
  }
}

TEST_F(SwitchTest, RemovalUpdateAndUnknownAction) {
  Start();
  harro_fltr_info f = Mac(kMulticast);
  f.fltr_rule_id = 0x1234;
  u8 e[32];
  // Filled with a pattern rather than zeros, so the fields that a removal sets to 0 and the bytes
  // it leaves alone can be told apart.
  std::memset(e, 0xEE, sizeof(e));
  harro_fill_lookup_rule(hw(), &f, e, harro_aqc_opc_remove_sw_rules);
  EXPECT_EQ(Le16(e + 0), 0);
  EXPECT_EQ(Le32(e + 8), 0u);
  // For a removal the index is the field that says which rule is meant; the action and the header
  // length are 0.
  EXPECT_EQ(Le16(e + 12), 0x1234);
  EXPECT_EQ(Le16(e + 14), 0);
  EXPECT_EQ(e[16], 0xEE) << "a removal has no header";

  // Cleared this time, because an update leaves the header length as it finds it and the check
  // below expects 0.
  std::memset(e, 0, sizeof(e));
  harro_fill_lookup_rule(hw(), &f, e, harro_aqc_opc_update_sw_rules);
  EXPECT_EQ(Le16(e + 12), 0x1234);
  EXPECT_EQ(Le16(e + 14), 0) << "an update leaves the header length";

  // An action outside 0-4 leaves the template and nothing else.
  std::memset(e, 0, sizeof(e));
  f.fltr_act = 5;
  harro_fill_lookup_rule(hw(), &f, e, harro_aqc_opc_add_sw_rules);
  EXPECT_EQ(Bytes(e, e + 16), Bytes(16, 0));
  EXPECT_EQ(Bytes(e + 16, e + 32), Header(nullptr));

  // 0x02A3 is none of the add, update and remove commands, so it is refused and the log stays
  // empty.
  EXPECT_EQ(harro_aq_sw_rules(hw(), e, 16, 1, 0x02A3, nullptr), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty());
}

// Follows a VSI list from its creation through the removal of one VSI to the refusals, checking
// the bytes sent as well as the list the model ends up with.
TEST_F(SwitchTest, VsiListElements) {
  Start();
  const u16 a = AddVsi(2), b = AddVsi(3);
  (void)TakeLog();
  u16 list = 0;
  const u16 handles[] = {2, 3};
  ASSERT_EQ(harro_create_vsi_list_rule(hw(), handles, 2, &list, HARRO_SW_LKUP_VLAN), HARRO_SUCCESS);
  std::vector<sim::aq::LoggedCommand> log = TakeLog();
  // Two commands: the first takes a list id from the firmware, the second fills that list.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].desc.opcode(), 0x02A0);
  EXPECT_EQ(log[1].desc.flags() & 0x0400, 0x0400);
  EXPECT_EQ(log[1].desc.Get16(16), 1);
  // Read in pairs: kind 5 for setting a prune list, an unused field, the list id, the count 2,
  // then the two hardware numbers. The casts to one byte hold as long as the id and the numbers
  // stay below 256.
  EXPECT_EQ(log[1].buffer, (Bytes{5, 0, 0, 0, static_cast<u8>(list), 0, 2, 0, static_cast<u8>(a), 0,
                                  static_cast<u8>(b), 0}));
  EXPECT_TRUE(sw().VsiList(list)->prune);
  // The count of 1 makes it use the first handle alone, so VSI a leaves the list and b stays.
  ASSERT_EQ(harro_update_vsi_list_rule(hw(), handles, 1, list, true, 0x02A1, HARRO_SW_LKUP_VLAN),
            HARRO_SUCCESS);
  EXPECT_EQ(TakeLog()[0].buffer[0], 6) << "prune list clear";
  EXPECT_EQ(sw().VsiList(list)->vsis, (std::vector<uint16_t>{b}));

  struct Bad {
    const char* name;
    u16 count;
    u32 lkup;
    u16 handle;
  };
  // Each entry has one thing wrong, so the refusal can be put down to that; the empty log
  // afterwards shows that the check comes before any command.
  for (const Bad& bad :
       {Bad{"no VSI", 0, HARRO_SW_LKUP_MAC, 2}, Bad{"default lookup", 1, HARRO_SW_LKUP_DFLT, 2},
        Bad{"handle without VSI", 1, HARRO_SW_LKUP_MAC, 9}}) {
    SCOPED_TRACE(bad.name);
    EXPECT_EQ(
        harro_update_vsi_list_rule(hw(), &bad.handle, bad.count, list, false, 0x02A1, bad.lkup),
        HARRO_ERR_INVALID_PARAMETER);
  }
  EXPECT_TRUE(TakeLog().empty());

  // A list the firmware would not fill is not kept.
  const std::vector<uint16_t> before = sw().PoolInUse(3);
  // Refuses the fill, which comes after the list id has been taken. The pool must look as it did
  // before, so the driver has to give that id back.
  model().faults().Set("aq.answer", 0x02A0 | uint64_t{16} << 16 | uint64_t{1} << 32);
  EXPECT_EQ(harro_create_vsi_list_rule(hw(), handles, 2, &list, HARRO_SW_LKUP_MAC),
            HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(sw().PoolInUse(3), before);
}

// ---- Filter management ----

class FilterTest : public SwitchTest {
 protected:
  // Owns the caller entries of one list.
  struct List {
    harro_list_head head;
    std::vector<std::unique_ptr<harro_fltr_list_entry>> entries;
    // The head links to itself when empty, so the list is bound to this object's address.
    List() { harro_list_init(&head); }
    // A copy would have a head that still points at the entries of the first list, while those
    // entries point back to the old head.
    List(const List&) = delete;
    harro_fltr_list_entry& Add(const harro_fltr_info& f) {
      // Each entry is allocated on its own because the list links point into it: the vector may
      // move its pointers as it grows, but the entries stay where they are.
      entries.push_back(std::make_unique<harro_fltr_list_entry>());
      harro_fltr_list_entry& e = *entries.back();
      e = {};
      e.fltr_info = f;
      harro_list_add_tail(&e.list_entry, &head);
      return e;
    }
  };
  // Changes and returns its own copy, so one description can be used for several VSIs.
  static harro_fltr_info For(harro_fltr_info f, u16 handle) {
    f.vsi_handle = handle;
    return f;
  }
  // Adds a single transmit filter through a list that is gone when the call returns. The entries
  // that Find gives later are therefore the driver's own and not these.
  harro_status AddMac(const std::array<u8, 6>& mac, u16 handle) {
    List l;
    l.Add(For(Mac(mac), handle));
    return harro_add_mac_rules(hw(), &l.head);
  }
  harro_status RemoveMac(const std::array<u8, 6>& mac, u16 handle) {
    List l;
    l.Add(For(Mac(mac, HARRO_FLTR_TX), handle));
    return harro_remove_mac_rules(hw(), &l.head);
  }
  harro_status Vlan(u16 id, u16 handle, bool add) {
    harro_fltr_info f = {};
    f.lkup_type = HARRO_SW_LKUP_VLAN;
    f.fltr_act = HARRO_FWD_TO_VSI;
    f.src_id = HARRO_SRC_ID_VSI;
    f.flag = HARRO_FLTR_TX;
    f.l_data.vlan.vlan_id = id;
    List l;
    l.Add(For(f, handle));
    // Both directions use the same description, since a removal has to match what was added.
    return add ? harro_add_vlan_rules(hw(), &l.head) : harro_remove_vlan_rules(hw(), &l.head);
  }
  // Counts the driver's entries for one lookup. The model's sw().Rules() counts the firmware's
  // rules, and the tests compare the two to see that neither is left over.
  size_t Rules(u8 lkup) {
    size_t n = 0;
    harro_list_head* head = harro_rule_list(hw(), lkup);
    for (harro_list_head* p = head->next; p != head; p = p->next) n++;
    return n;
  }
  // Gives the driver's live entry or null. Tests that hold on to the pointer see later changes to
  // the rule, and must drop it once the rule is removed.
  harro_fltr_mgmt_list_entry* Find(const harro_fltr_info& f) {
    return harro_find_rule(hw(), static_cast<u8>(f.lkup_type), &f);
  }
  // Counts the driver's records of VSI lists, as opposed to the list ids in use in the firmware,
  // which PoolInUse shows.
  size_t SoftwareLists() {
    size_t n = 0;
    harro_list_head* head = &hw()->switch_info->vsi_list_map_head;
    for (harro_list_head* p = head->next; p != head; p = p->next) n++;
    return n;
  }
};

TEST_F(FilterTest, UnicastTwiceIsRefusedBeforeAnyCommand) {
  Start();
  AddVsi(1);
  AddVsi(2);
  ASSERT_EQ(AddMac(kUnicast, 1), HARRO_SUCCESS);
  (void)TakeLog();
  // Without sharing, a unicast address belongs to one VSI, so the second VSI is turned away even
  // though it is a different one.
  EXPECT_EQ(AddMac(kUnicast, 2), HARRO_ERR_ALREADY_EXISTS);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(Rules(HARRO_SW_LKUP_MAC), 1u);

  // With sharing on, the same address grows into a VSI list.
  hw()->umac_shared = 1;
  ASSERT_EQ(AddMac(kUnicast, 2), HARRO_SUCCESS);
  const harro_fltr_mgmt_list_entry* m = Find(Mac(kUnicast));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->vsi_count, 2);
  EXPECT_EQ(m->fltr_info.fltr_act, HARRO_FWD_TO_VSI_LIST);
}

// Takes one rule from one VSI to two and back, then to none. The entry and the firmware's rule id
// stay the same until the last removal; the target is what changes.
TEST_F(FilterTest, MulticastGrowsIntoAListAndShrinksBack) {
  Start();
  const u16 a = AddVsi(1), b = AddVsi(2);
  ASSERT_EQ(AddMac(kMulticast, 1), HARRO_SUCCESS);
  harro_fltr_mgmt_list_entry* m = Find(Mac(kMulticast));
  ASSERT_NE(m, nullptr);
  const u16 rule = m->fltr_info.fltr_rule_id;
  EXPECT_EQ(sw().Targets(rule), (std::vector<uint16_t>{a}));
  EXPECT_EQ(sw().Rule(rule)->src, a) << "a transmit rule's source is its VSI";
  // While the rule forwards straight to a VSI, adding that same VSI again is an error. Once there
  // is a list, repeating a member succeeds, as checked further down.
  EXPECT_EQ(AddMac(kMulticast, 1), HARRO_ERR_ALREADY_EXISTS);
  (void)TakeLog();

  ASSERT_EQ(AddMac(kMulticast, 2), HARRO_SUCCESS);
  // The order matters: an id is taken with 0x0208, the list is filled with 0x02A0, and 0x02A1
  // points the rule at it last. Traffic is not sent to a list that is still empty.
  EXPECT_EQ(Opcodes(), (std::vector<u16>{0x0208, 0x02A0, 0x02A1})) << "list, set, rule update";
  ASSERT_EQ(m->vsi_count, 2);
  ASSERT_NE(m->vsi_list_info, nullptr);
  const u16 list = m->fltr_info.fwd_id.vsi_list_id;
  EXPECT_EQ(m->vsi_list_info->vsi_list_id, list);
  EXPECT_EQ(m->fltr_info.fltr_rule_id, rule) << "the same firmware rule";
  EXPECT_EQ(sw().Targets(rule), (std::vector<uint16_t>{a, b}));
  // Adding one already in the list is done without a command.
  EXPECT_EQ(AddMac(kMulticast, 2), HARRO_SUCCESS);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(m->vsi_count, 2);

  // With one VSI left the list is not needed any more: the rule forwards to A directly, and the
  // list goes from the driver's records and from the firmware.
  ASSERT_EQ(RemoveMac(kMulticast, 2), HARRO_SUCCESS);
  EXPECT_EQ(m->fltr_info.fltr_act, HARRO_FWD_TO_VSI);
  EXPECT_EQ(m->fltr_info.fwd_id.hw_vsi_id, a);
  EXPECT_EQ(m->fltr_info.vsi_handle, 1);
  EXPECT_EQ(m->vsi_list_info, nullptr);
  EXPECT_EQ(SoftwareLists(), 0u);
  EXPECT_EQ(sw().Targets(rule), (std::vector<uint16_t>{a}));
  EXPECT_TRUE(sw().PoolInUse(3).empty()) << "the list id went back";

  // B no longer has the filter: its removal must not take A's.
  EXPECT_EQ(RemoveMac(kMulticast, 2), HARRO_ERR_DOES_NOT_EXIST);
  EXPECT_TRUE(sw().Rule(rule).has_value());

  // The last VSI takes the rule with it, and the pointer m must not be used from here on.
  ASSERT_EQ(RemoveMac(kMulticast, 1), HARRO_SUCCESS);
  EXPECT_EQ(Rules(HARRO_SW_LKUP_MAC), 0u);
  EXPECT_TRUE(sw().Rules().empty());
  EXPECT_EQ(RemoveMac(kMulticast, 1), HARRO_ERR_DOES_NOT_EXIST);
}

TEST_F(FilterTest, BulkUnicastIsSentIn128s) {
  Start();
  const u16 vsi = AddVsi(4);
  (void)TakeLog();
  List l;
  for (u16 i = 0; i < 130; i++) {
    // The last byte counts from 0 to 129 and makes the addresses differ; the byte before it stays
    // 0 for this many entries.
    std::array<u8, 6> mac = {0x02, 0x10, 0, 0, static_cast<u8>(i >> 8), static_cast<u8>(i)};
    // Asks for receive on purpose, to show below that the call turns the direction to transmit.
    l.Add(For(Mac(mac, HARRO_FLTR_RX), 4));
  }
  ASSERT_EQ(harro_add_mac_rules(hw(), &l.head), HARRO_SUCCESS);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  // 128 elements of 32 bytes make 4096, so the 130 filters need a second command for the remaining
  // two, which is 64 bytes long.
  EXPECT_EQ(log[0].desc.Get16(16), 128);
  EXPECT_EQ(log[0].buffer.size(), 4096u);
  EXPECT_EQ(log[1].desc.Get16(16), 2);
  EXPECT_EQ(log[1].buffer.size(), 64u);
  EXPECT_EQ(Rules(HARRO_SW_LKUP_MAC), 130u);
  EXPECT_EQ(sw().Rules().size(), 130u);
  // Each entry has its firmware rule; the direction was forced to transmit.
  for (const auto& e : l.entries) {
    EXPECT_EQ(e->fltr_info.flag, HARRO_FLTR_TX);
    ASSERT_TRUE(sw().Rule(e->fltr_info.fltr_rule_id).has_value());
    // The last address byte is the one that differs, so this proves that each rule id was handed
    // to the entry it belongs to, across both commands.
    EXPECT_EQ(sw().Rule(e->fltr_info.fltr_rule_id)->header[5], e->fltr_info.l_data.mac.mac_addr[5]);
    EXPECT_EQ(sw().Targets(e->fltr_info.fltr_rule_id), (std::vector<uint16_t>{vsi}));
  }
  // Removal of a unicast filter needs the exact rule.
  EXPECT_EQ(RemoveMac(kUnicast, 4), HARRO_ERR_DOES_NOT_EXIST);
}

// Puts one bad entry behind a valid one. The call works through the list in order: the first
// entry's rule is made and kept, the second gets its own error status, and the call returns that
// error.
TEST_F(FilterTest, EntriesAreCheckedInOrder) {
  Start();
  AddVsi(1);
  struct Bad {
    const char* name;
    harro_fltr_info f;
  };
  const std::array<u8, 6> zero = {};
  harro_fltr_info wrong_src = For(Mac(kMulticast), 1);
  wrong_src.src_id = HARRO_SRC_ID_LPORT;
  harro_fltr_info wrong_lkup = For(Mac(kMulticast), 1);
  wrong_lkup.lkup_type = HARRO_SW_LKUP_VLAN;
  for (const Bad& bad :
       {Bad{"all-zero address", For(Mac(zero), 1)}, Bad{"no VSI", For(Mac(kMulticast), 5)},
        Bad{"source kind", wrong_src}, Bad{"lookup", wrong_lkup}}) {
    SCOPED_TRACE(bad.name);
    List l;
    harro_fltr_info ok = For(Mac(kMulticast), 1);
    // The machine is not restarted between rounds, so each needs a new address. With one rule
    // added in each round the last byte runs 10, 11, 12, 13.
    ok.l_data.mac.mac_addr[5] = static_cast<u8>(Rules(HARRO_SW_LKUP_MAC) + 10);
    harro_fltr_list_entry& first = l.Add(ok);
    harro_fltr_list_entry& second = l.Add(bad.f);
    EXPECT_EQ(harro_add_mac_rules(hw(), &l.head), HARRO_ERR_INVALID_PARAMETER);
    EXPECT_EQ(first.status, HARRO_SUCCESS) << "the entry before stays done";
    EXPECT_EQ(second.status, HARRO_ERR_INVALID_PARAMETER);
  }
  // One rule from each of the four rounds, so none of the bad entries was added.
  EXPECT_EQ(Rules(HARRO_SW_LKUP_MAC), 4u);
  EXPECT_EQ(harro_add_mac_rules(hw(), nullptr), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_add_vlan_rules(nullptr, nullptr), HARRO_ERR_INVALID_PARAMETER);

  // The other list operations take only their lookups.
  List l;
  // A MAC description handed to the VLAN, MAC-VLAN and ethertype calls, each of which refuses a
  // lookup type that is not its own.
  l.Add(For(Mac(kMulticast), 1));
  EXPECT_EQ(harro_add_vlan_rules(hw(), &l.head), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_add_mac_vlan_rules(hw(), &l.head), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_add_eth_rules(hw(), &l.head), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_remove_eth_rules(hw(), &l.head), HARRO_ERR_INVALID_PARAMETER);
}

// Prune lists are shared by reference count: the VLANs that have just the same single VSI use one
// list. The test lets a second VSI join, shares the list again, and removes rules one by one to
// see that a list is freed with its last user.
TEST_F(FilterTest, VlanPruneListsShared) {
  Start();
  const u16 a = AddVsi(1), b = AddVsi(2);
  ASSERT_EQ(Vlan(10, 1, true), HARRO_SUCCESS);
  ASSERT_EQ(Vlan(20, 1, true), HARRO_SUCCESS);
  harro_fltr_info f10 = {}, f20 = {};
  f10.lkup_type = f20.lkup_type = HARRO_SW_LKUP_VLAN;
  // The search takes the direction into account, so the descriptions must say transmit as the
  // added rules do.
  f10.flag = f20.flag = HARRO_FLTR_TX;
  f10.l_data.vlan.vlan_id = 10;
  f20.l_data.vlan.vlan_id = 20;
  harro_fltr_mgmt_list_entry* r10 = Find(f10);
  harro_fltr_mgmt_list_entry* r20 = Find(f20);
  ASSERT_NE(r10, nullptr);
  ASSERT_NE(r20, nullptr);
  ASSERT_EQ(r10->vsi_list_info, r20->vsi_list_info) << "one prune list for both VLANs";
  EXPECT_EQ(r10->vsi_list_info->ref_cnt, 2);
  EXPECT_EQ(sw().PoolInUse(4).size(), 1u);
  EXPECT_EQ(sw().Targets(r20->fltr_info.fltr_rule_id), (std::vector<uint16_t>{a}));
  EXPECT_EQ(Vlan(10, 1, true), HARRO_ERR_ALREADY_EXISTS);

  // B joins VLAN 20: the shared list stays A's, VLAN 20 gets a list of two.
  ASSERT_EQ(Vlan(20, 2, true), HARRO_SUCCESS);
  // B cannot simply be added to the shared list, as that would let it into VLAN 10 as well; VLAN
  // 20 moves to a new list instead.
  EXPECT_NE(r20->vsi_list_info, r10->vsi_list_info);
  EXPECT_EQ(r10->vsi_list_info->ref_cnt, 1);
  EXPECT_EQ(r20->vsi_count, 2);
  EXPECT_EQ(sw().Targets(r20->fltr_info.fltr_rule_id), (std::vector<uint16_t>{a, b}));
  EXPECT_EQ(sw().Targets(r10->fltr_info.fltr_rule_id), (std::vector<uint16_t>{a}));

  // A shared list again (VLAN 30 reuses A's one-VSI list) and VLAN 10 goes
  // whole, leaving the list to VLAN 30.
  ASSERT_EQ(Vlan(30, 1, true), HARRO_SUCCESS);
  // Stays usable after VLAN 10 is removed, because VLAN 30 still holds a reference to the list.
  const harro_vsi_list_map_info* shared = r10->vsi_list_info;
  EXPECT_EQ(shared->ref_cnt, 2);
  // Saved before the removal, which frees the entry that r10 points to.
  const u16 rule10 = r10->fltr_info.fltr_rule_id;
  ASSERT_EQ(Vlan(10, 1, false), HARRO_SUCCESS);
  EXPECT_FALSE(sw().Rule(rule10).has_value());
  EXPECT_EQ(shared->ref_cnt, 1);
  EXPECT_TRUE(sw().VsiList(shared->vsi_list_id).has_value());

  // The last VSI of a VLAN rule takes the rule and its list with it.
  ASSERT_EQ(Vlan(20, 2, false), HARRO_SUCCESS);
  EXPECT_EQ(r20->vsi_count, 1);
  EXPECT_NE(r20->vsi_list_info, nullptr) << "a VLAN rule keeps its list for one VSI";
  // Read now, because r20 is gone after the next removal.
  const u16 list20 = r20->fltr_info.fwd_id.vsi_list_id;
  ASSERT_EQ(Vlan(20, 1, false), HARRO_SUCCESS);
  EXPECT_FALSE(sw().VsiList(list20).has_value());
  // VLAN 30 is the one left.
  EXPECT_EQ(Rules(HARRO_SW_LKUP_VLAN), 1u);
  // VLAN ids have 12 bits, so 4095 is the highest and 4096 is refused.
  EXPECT_EQ(Vlan(4096, 1, true), HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(FilterTest, EthertypeRulesAndQueueTargets) {
  Start();
  AddVsi(1);
  AddVsi(2);
  harro_fltr_info eth = {};
  eth.lkup_type = HARRO_SW_LKUP_ETHERTYPE;
  eth.fltr_act = HARRO_FWD_TO_VSI;
  eth.flag = HARRO_FLTR_RX;
  eth.l_data.ethertype_mac.ethertype = 0x88CC;
  List l;
  l.Add(For(eth, 1));
  // The same ethertype twice in one call: the second entry joins the rule that the first one made,
  // which gives one rule with two VSIs.
  l.Add(For(eth, 2));
  ASSERT_EQ(harro_add_eth_rules(hw(), &l.head), HARRO_SUCCESS);
  harro_fltr_mgmt_list_entry* m = Find(eth);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->vsi_count, 2);
  EXPECT_EQ(sw().Rule(m->fltr_info.fltr_rule_id)->src, hw()->port_info[0].lport)
      << "a receive rule's source is the port";

  // A queue target cannot join a VSI rule, nor a VSI a queue rule.
  harro_fltr_info q = For(eth, 1);
  q.fltr_act = HARRO_FWD_TO_Q;
  EXPECT_EQ(harro_add_vsi_to_rule(hw(), m, &q), HARRO_ERR_NOT_IMPLEMENTED);
  // Changed by hand in the driver's entry to stand for a queue rule. It has to be set back before
  // the removal below, which goes by this field to find the VSIs in the list.
  m->fltr_info.fltr_act = HARRO_FWD_TO_QGRP;
  EXPECT_EQ(harro_add_vsi_to_rule(hw(), m, &eth), HARRO_ERR_NOT_IMPLEMENTED);
  m->fltr_info.fltr_act = HARRO_FWD_TO_VSI_LIST;

  // The same list serves for the removal, so both VSIs leave in one call, and the rule and its
  // list must be gone at the end.
  ASSERT_EQ(harro_remove_eth_rules(hw(), &l.head), HARRO_SUCCESS);
  EXPECT_EQ(Rules(HARRO_SW_LKUP_ETHERTYPE), 0u);
  EXPECT_TRUE(sw().Rules().empty());
  EXPECT_TRUE(sw().PoolInUse(3).empty());
}

// Refuses the create, the update and the removal in turn. Each fault answers a single command: the
// same add succeeds right after it was refused, without the fault being reset.
TEST_F(FilterTest, FailedFirmwareStepsLeaveTheCopiesAlone) {
  Start();
  const u16 a = AddVsi(1);
  AddVsi(2);
  // A refused create keeps no rule entry.
  model().faults().Set("aq.answer", 0x02A0 | uint64_t{16} << 16 | uint64_t{1} << 32);
  EXPECT_EQ(AddMac(kMulticast, 1), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(Rules(HARRO_SW_LKUP_MAC), 0u);

  // A refused rule update leaves the rule on its VSI and frees the new list.
  ASSERT_EQ(AddMac(kMulticast, 1), HARRO_SUCCESS);
  harro_fltr_mgmt_list_entry* m = Find(Mac(kMulticast));
  // By the time the update is refused, the new list has been taken and filled. The driver must
  // undo both steps and leave the rule on VSI 1.
  model().faults().Set("aq.answer", 0x02A1 | uint64_t{16} << 16 | uint64_t{1} << 32);
  EXPECT_EQ(AddMac(kMulticast, 2), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(m->vsi_count, 1);
  EXPECT_EQ(m->fltr_info.fltr_act, HARRO_FWD_TO_VSI);
  EXPECT_EQ(SoftwareLists(), 0u);
  EXPECT_TRUE(sw().PoolInUse(3).empty());
  // The firmware's side agrees: the rule still forwards to A alone.
  EXPECT_EQ(sw().Targets(m->fltr_info.fltr_rule_id), (std::vector<uint16_t>{a}));

  // A refused removal keeps the rule.
  model().faults().Set("aq.answer", 0x02A2 | uint64_t{16} << 16 | uint64_t{1} << 32);
  // The driver drops its entry only after the firmware has agreed, so that it does not lose track
  // of a rule that is still active.
  EXPECT_EQ(RemoveMac(kMulticast, 1), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(Rules(HARRO_SW_LKUP_MAC), 1u);
}

// Collecting copies a VSI's rules into a list of the caller, and that list then drives the
// removal. The rule shared with VSI 1 must survive it.
TEST_F(FilterTest, CollectAndRemoveAVsisRules) {
  Start();
  AddVsi(1);
  AddVsi(2);
  ASSERT_EQ(AddMac(kMulticast, 1), HARRO_SUCCESS);
  ASSERT_EQ(AddMac(kMulticast, 2), HARRO_SUCCESS);
  ASSERT_EQ(AddMac(kUnicast, 2), HARRO_SUCCESS);
  harro_list_head mine;
  harro_list_init(&mine);
  harro_list_head* macs = harro_rule_list(hw(), HARRO_SW_LKUP_MAC);
  EXPECT_EQ(harro_collect_vsi_rules(hw(), 9, macs, &mine), HARRO_ERR_INVALID_PARAMETER);
  ASSERT_EQ(harro_collect_vsi_rules(hw(), 2, macs, &mine), HARRO_SUCCESS);
  size_t n = 0;
  for (harro_list_head* p = mine.next; p != &mine; p = p->next) {
    auto* e = HARRO_LIST_ENTRY(p, harro_fltr_list_entry, list_entry);
    // The multicast rule itself forwards to a list, but its copy is written as a plain rule of VSI
    // 2, which is the form the removal takes.
    EXPECT_EQ(e->fltr_info.fltr_act, HARRO_FWD_TO_VSI);
    EXPECT_EQ(e->fltr_info.vsi_handle, 2);
    n++;
  }
  EXPECT_EQ(n, 2u);
  ASSERT_EQ(harro_remove_rule_list(hw(), HARRO_SW_LKUP_MAC, &mine), HARRO_SUCCESS);
  // The copies belong to the caller and are still there after the removal. Each is unlinked before
  // it is freed, since the loop reads the next one from the head.
  while (!harro_list_empty(&mine)) {
    harro_list_head* p = mine.next;
    harro_list_del(p);
    harro_free(hw(), HARRO_LIST_ENTRY(p, harro_fltr_list_entry, list_entry));
  }
  harro_fltr_mgmt_list_entry* m = Find(Mac(kMulticast));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->fltr_info.vsi_handle, 1) << "the shared rule forwards to the other VSI";
  EXPECT_EQ(Rules(HARRO_SW_LKUP_MAC), 1u);
  // Asked of the entry after it has shrunk to one VSI, so this checks the answer for a rule
  // without a list.
  EXPECT_FALSE(harro_rule_uses_vsi(m, 2));
  EXPECT_TRUE(harro_rule_uses_vsi(m, 1));
}

// Brings the driver's records into states that normal calls do not leave behind, and checks that
// they are refused. What is changed by hand is put back after each step, because the next steps
// and the teardown use the same records.
TEST_F(FilterTest, BookkeepingGuards) {
  Start();
  AddVsi(1);
  AddVsi(2);
  ASSERT_EQ(AddMac(kMulticast, 1), HARRO_SUCCESS);
  harro_fltr_mgmt_list_entry* m = Find(Mac(kMulticast));
  ASSERT_NE(m, nullptr);
  // A rule on one VSI has no list to take a VSI from.
  EXPECT_EQ(harro_remove_vsi_from_rule(hw(), 1, m), HARRO_ERR_INVALID_PARAMETER);
  ASSERT_EQ(AddMac(kMulticast, 2), HARRO_SUCCESS);
  // Handle 3 is not in the list, so there is nothing to take out and the list stays as it is.
  EXPECT_EQ(harro_remove_vsi_from_rule(hw(), 3, m), HARRO_ERR_DOES_NOT_EXIST);
  (void)TakeLog();

  // Records that lost their list: refused, nothing sent.
  harro_vsi_list_map_info* list = m->vsi_list_info;
  // The entry still claims two VSIs and a list target but has no list record now. Adding and
  // removing must both notice this before sending a command.
  m->vsi_list_info = nullptr;
  harro_fltr_info third = For(Mac(kMulticast), 2);
  EXPECT_EQ(harro_add_vsi_to_rule(hw(), m, &third), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(RemoveMac(kMulticast, 1), HARRO_ERR_DOES_NOT_EXIST);
  EXPECT_TRUE(TakeLog().empty());
  m->vsi_list_info = list;

  // The remaining VSI of a list must still exist (VSI 2 is gone from the
  // list by then).
  harro_vsi_ctx* kept = hw()->vsi_ctx[1];
  hw()->vsi_ctx[1] = nullptr;
  EXPECT_EQ(harro_remove_vsi_from_rule(hw(), 2, m), HARRO_ERR_OUT_OF_RANGE);
  hw()->vsi_ctx[1] = kept;

  // The list search of an advanced recipe looks at every rule.
  harro_sw_recipe& recp = hw()->switch_info->recp_list[20];
  recp.adv_rule = 1;
  // Lives on the stack and is linked in by hand, so it must be unlinked before the test ends: the
  // teardown would otherwise walk into an entry that is gone.
  harro_adv_fltr_mgmt_list_entry adv = {};
  adv.vsi_list_info = list;
  // Three VSIs, and the list is still found: for an advanced recipe the search does not ask for a
  // rule with one VSI, as it does for a basic one below.
  adv.vsi_count = 3;
  harro_list_add_head(&adv.list_entry, &recp.filt_rules);
  u16 id = 0xFFFF;
  EXPECT_EQ(harro_find_vsi_list_of_vsi(hw(), 20, 1, &id), list);
  EXPECT_EQ(id, list->vsi_list_id);
  // VSI 5 is not in the list, so the search ends without a result.
  EXPECT_EQ(harro_find_vsi_list_of_vsi(hw(), 20, 5, &id), nullptr);
  // The count alone decides here. The list is the same in both checks, and it is found once the
  // count says 1.
  m->vsi_count = 2;
  EXPECT_EQ(harro_find_vsi_list_of_vsi(hw(), HARRO_SW_LKUP_MAC, 1, &id), nullptr)
      << "a basic rule of two VSIs is not a one-VSI list";
  m->vsi_count = 1;
  EXPECT_EQ(harro_find_vsi_list_of_vsi(hw(), HARRO_SW_LKUP_MAC, 1, &id), list);
  harro_list_del(&adv.list_entry);
}

TEST_F(FilterTest, VlanRuleRefusals) {
  Start();
  AddVsi(1);
  AddVsi(2);
  harro_fltr_info f = {};
  f.lkup_type = HARRO_SW_LKUP_VLAN;
  f.fltr_act = HARRO_FWD_TO_VSI;
  f.src_id = HARRO_SRC_ID_LPORT;
  f.l_data.vlan.vlan_id = 3;
  List l;
  l.Add(For(f, 1));
  EXPECT_EQ(harro_add_vlan_rules(hw(), &l.head), HARRO_ERR_INVALID_PARAMETER) << "source kind";
  EXPECT_EQ(Vlan(3, 7, true), HARRO_ERR_INVALID_PARAMETER) << "no VSI";

  // A shared list of a rule with two VSIs is not reused.
  ASSERT_EQ(Vlan(3, 1, true), HARRO_SUCCESS);
  ASSERT_EQ(Vlan(4, 1, true), HARRO_SUCCESS);
  // The first use left the direction unset; Find needs transmit to match the rule that Vlan added.
  f.flag = HARRO_FLTR_TX;
  harro_fltr_mgmt_list_entry* r3 = Find(f);
  ASSERT_NE(r3, nullptr);
  ASSERT_EQ(r3->vsi_list_info->ref_cnt, 2);
  // Set by hand: a rule of two VSIs whose list is also used by another VLAN. Adding a VSI to such
  // a list would change the other VLAN too, so the driver reports a wrong configuration.
  r3->vsi_count = 2;
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  naltest::TakeDebugText();
  EXPECT_EQ(Vlan(3, 2, true), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_NE(naltest::TakeDebugText().find("Invalid configuration"), std::string::npos);
  NalSetDebugPrintMask(0);
  // Puts back the true count, so that the record is consistent again for the teardown.
  r3->vsi_count = 1;
}

// Attaches a marker to one rule and a counter to another, checks the bytes and the large actions
// in the model, then lets the marked rule grow to two VSIs to see that its large action follows.
TEST_F(FilterTest, MarkerAndCounterLargeActions) {
  Start();
  const u16 vsi = AddVsi(1);
  AddVsi(2);
  ASSERT_EQ(AddMac(kUnicast, 1), HARRO_SUCCESS);
  harro_fltr_mgmt_list_entry* m = Find(Mac(kUnicast));
  ASSERT_NE(m, nullptr);
  u16 marker_la = 0, counter_la = 0, counter = 0;
  // The number asked for is the count of actions: three for a marker, two for a counter, matching
  // the lengths checked below.
  ASSERT_EQ(harro_alloc_large_action(hw(), 3, &marker_la), HARRO_SUCCESS);
  ASSERT_EQ(harro_alloc_large_action(hw(), 2, &counter_la), HARRO_SUCCESS);
  ASSERT_EQ(harro_alloc_counter(hw(), &counter), HARRO_SUCCESS);
  // The highest value of the field, in place of the index that was given out: 0x7F << 3 is 0x3F8,
  // so each bit of the field is tested.
  counter = 0x7F;  // the counter field takes 7 bits
  (void)TakeLog();
  ASSERT_EQ(harro_add_marker_action(hw(), m, 0x1234, marker_la), HARRO_SUCCESS);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), 0x02A1);
  // Two elements in one command, the large action and the rule that is pointed at it.
  EXPECT_EQ(log[0].desc.Get16(16), 2);
  EXPECT_EQ(log[0].buffer.size(), 52u);
  // The first action forwards to the VSI, with its number from bit 3 up. The last holds the
  // marker: 0x1234 << 3 is 0x91A0, which gives 0x3891A5.
  EXPECT_EQ(sw().LargeAction(marker_la),
            (std::vector<uint32_t>{0x10000 | u32{vsi} << 3, 13, 0x380005 | 0x1234u << 3}));
  EXPECT_EQ(sw().Rule(m->fltr_info.fltr_rule_id)->act, 2 | u32{marker_la} << 4);
  EXPECT_EQ(m->lg_act_idx, marker_la);
  EXPECT_EQ(m->sw_marker_id, 0x1234);

  // The counter goes on another rule (a rule carries one large action).
  ASSERT_EQ(AddMac(kMulticast, 1), HARRO_SUCCESS);
  harro_fltr_mgmt_list_entry* m2 = Find(Mac(kMulticast));
  (void)TakeLog();
  ASSERT_EQ(harro_add_counter_action(hw(), m2, counter, counter_la), HARRO_SUCCESS);
  // Four bytes shorter than the marker's command, as it has one action less.
  EXPECT_EQ(TakeLog()[0].buffer.size(), 48u);
  EXPECT_EQ(sw().LargeAction(counter_la),
            (std::vector<uint32_t>{0x10000 | u32{vsi} << 3, 7 + 0x3F8u}));
  EXPECT_EQ(m2->counter_index, 0x7F);
  EXPECT_EQ(m2->lg_act_idx, counter_la);

  // A marked rule that grows into a list carries the list bit in its marker.
  hw()->umac_shared = 1;
  ASSERT_EQ(AddMac(kUnicast, 2), HARRO_SUCCESS);
  const std::vector<uint32_t> acts = *sw().LargeAction(marker_la);
  // The forwarding now lives in the large action and not in the rule, so this is where the target
  // must change: 0x2000 marks it as a list, and the list id takes the place of the VSI number.
  EXPECT_EQ(acts[0], 0x10000 | 0x2000 | u32{m->fltr_info.fwd_id.vsi_list_id} << 3);
  EXPECT_EQ(m->vsi_count, 2);
  // The 2 is the hardware number of the second VSI, whose AddVsi result was not kept above.
  EXPECT_EQ(sw().Targets(m->fltr_info.fltr_rule_id), (std::vector<uint16_t>{vsi, 2}))
      << "through the marker's large action";

  harro_fltr_info vlan = m->fltr_info;
  vlan.lkup_type = HARRO_SW_LKUP_VLAN;
  // A copy with another lookup type, so the driver's real entry is not touched. Markers and
  // counters are refused for a VLAN rule.
  harro_fltr_mgmt_list_entry other = *m;
  other.fltr_info = vlan;
  EXPECT_EQ(harro_add_marker_action(hw(), &other, 1, marker_la), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_add_counter_action(hw(), &other, 1, counter_la), HARRO_ERR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace harro_switch_rules_test
