// Flow profiles and RSS hash configurations against the device model: the
// one- and two-segment hash profiles of a configuration, sharing between
// VSIs, the hash-type groups, segment checks, the extraction sequence
// (reverse placement, shared words, raw fields and their bound), flow
// entries, and the per-VSI removal and replay.
#include "harro_flow_fixture.h"

namespace harroflow {
namespace harro_flow_test {
namespace {

constexpr u8 kHash = HARRO_BLK_HASH;
// The shift is done in 64 bits, so bit numbers from 32 to 63 also work; a plain int shift would
// overflow from bit 31 up.
constexpr u64 Bit(unsigned b) {
  return u64{1} << b;
}
constexpr u64 kV4Addrs = Bit(HARRO_FLOW_FIELD_IPV4_SA) | Bit(HARRO_FLOW_FIELD_IPV4_DA);
constexpr u64 kUdpPorts = Bit(HARRO_FLOW_FIELD_UDP_SRC) | Bit(HARRO_FLOW_FIELD_UDP_DST);

// The helpers keep two kinds of VSI number apart: the library calls in these tests take the
// handles 1 and 2, while GroupOf and the device model's Xlt2 take the numbers in vsi1_ and vsi2_.
// A test must call Begin first, because both members stay 0 until then.
class FlowLayerTest : public FlowTest {
 protected:
  // The log is cleared last, so what a test later reads from it does not include the setup's own
  // updates. The allocation test calls this again for every round.
  void Begin() {
    Start();
    vsi1_ = AddVsi(1);
    vsi2_ = AddVsi(2);
    fpx().ClearLog();
  }
  // Returns the VSI number taken from the pool, which need not equal the handle. A failed add is
  // only recorded as a test failure; the caller still gets whatever ctx.vsi_num holds.
  u16 AddVsi(u16 handle) {
    harro_vsi_ctx ctx{};
    ctx.alloc_from_pool = 1;
    EXPECT_EQ(harro_add_vsi(hw(), handle, &ctx, nullptr), HARRO_SUCCESS);
    return ctx.vsi_num;
  }
  // The library takes the field mask as two 32-bit halves. Both the IPv4 address bits and the UDP
  // port bits used here must reach it in the right half, so the split is done in one place.
  harro_status AddRss(u16 h, u64 fields, u32 hdrs) {
    return harro_add_rss_cfg(hw(), h, static_cast<u32>(fields), static_cast<u32>(fields >> 32),
                             hdrs);
  }
  harro_status RemRss(u16 h, u64 fields, u32 hdrs) {
    return harro_rem_rss_cfg(hw(), h, static_cast<u32>(fields), static_cast<u32>(fields >> 32),
                             hdrs);
  }
  // Walks the circular list until it comes back to the head, which is a bare link and not a
  // profile. The pointers still belong to the list: once a profile is removed its pointer is dead,
  // so tests call this again after a removal instead of reusing an old result.
  std::vector<harro_flow_prof*> Profs(u8 b) {
    std::vector<harro_flow_prof*> out;
    harro_list_head* head = &hw()->hw_tables->fl_profs[b];
    for (harro_list_head* e = head->next; e != head; e = e->next) {
      out.push_back(HARRO_LIST_ENTRY(e, harro_flow_prof, l_entry));
    }
    return out;
  }
  // Same walk as Profs, over the single RSS list that all VSIs share; the records come out in list
  // order.
  std::vector<harro_rss_cfg*> RssList() {
    std::vector<harro_rss_cfg*> out;
    harro_list_head* head = &hw()->hw_tables->rss_list_head;
    for (harro_list_head* e = head->next; e != head; e = e->next) {
      out.push_back(HARRO_LIST_ENTRY(e, harro_rss_cfg, l_entry));
    }
    return out;
  }
  // The field vector of a flow profile's hardware profile.
  harro_fv_word* HwFv(u8 b, u64 id) {
    // Starts at 0 so that a failed look-up, which only records a test failure, still leaves a
    // defined index for the return below.
    u8 prof = 0;
    EXPECT_EQ(
        harro_flow_get_hw_prof(hw(), b, static_cast<u32>(id), static_cast<u32>(id >> 32), &prof),
        HARRO_SUCCESS);
    // The table is one flat array with fvw words per profile. With 24 words per vector, profile 3
    // would start at word 72.
    return blk(b)->es.t + prof * blk(b)->es.fvw;
  }
  // Adds a one-segment receive profile without actions, the upper half of its id being 0. The
  // local pointer stands in when the caller does not want the profile, so the library always gets
  // somewhere to store it.
  harro_status AddProf2(u8 b, u32 id, const harro_flow_seg& seg, harro_flow_prof** out = nullptr) {
    harro_flow_prof* p = nullptr;
    return harro_flow_add_prof(hw(), b, HARRO_FLOW_RX, id, 0, &seg, 1, nullptr, 0,
                               out != nullptr ? out : &p);
  }
  // Builds a segment whose fields carry no value, mask or range offsets, which is enough for
  // extraction. The headers are ORed in after the fields, so header bits already in the segment
  // are kept.
  static harro_flow_seg Seg(std::initializer_list<harro_flow_field> fields, u32 hdrs = 0) {
    harro_flow_seg s{};
    for (harro_flow_field f : fields) {
      harro_flow_set_fld(&s, f, HARRO_FLOW_FLD_OFF_INVAL, HARRO_FLOW_FLD_OFF_INVAL,
                         HARRO_FLOW_FLD_OFF_INVAL, false);
    }
    s.hdrs |= hdrs;
    return s;
  }
  u16 vsi1_ = 0, vsi2_ = 0;
};

// IPv4 addresses over IPv4 make two hash profiles for the VSI (one segment
// and the tunnelled two), their words placed from the last one down; a
// second VSI shares both; removing the configuration from the first keeps
// them, from the second too removes them and gives back their resources.
TEST_F(FlowLayerTest, AHashConfigurationMakesTwoSharedProfiles) {
  Begin();
  ASSERT_EQ(AddRss(1, kV4Addrs, HARRO_FLOW_SEG_HDR_IPV4), HARRO_SUCCESS);
  std::vector<harro_flow_prof*> profs = Profs(kHash);
  ASSERT_EQ(profs.size(), 2u);
  // A hash profile's id has the hashed fields in its low half and the header set in its high half.
  // The top bit of the high half tells the two-segment profile from the one-segment one, so both
  // can exist for the same fields and headers.
  EXPECT_EQ(profs[0]->id, u64{0x00000004} << 32 | kV4Addrs);
  EXPECT_EQ(profs[1]->id, u64{0x80000004} << 32 | kV4Addrs);
  EXPECT_EQ(profs[0]->segs_cnt, 1);
  EXPECT_EQ(profs[1]->segs_cnt, 2);
  // Source address at bits 96-127 (words 12, 14), destination at 128-159.
  const harro_fv_word* fv = HwFv(kHash, profs[0]->id);
  // Placement runs backwards from the end of the vector, so the first word extracted is at w - 1,
  // the second at w - 2 and so on.
  const u16 w = blk(kHash)->es.fvw;
  EXPECT_EQ(fv[w - 1].prot_id, 32);
  EXPECT_EQ(fv[w - 1].off, 12);
  EXPECT_EQ(fv[w - 2].off, 14);
  EXPECT_EQ(fv[w - 3].off, 16);
  EXPECT_EQ(fv[w - 4].off, 18);
  // Two 32-bit addresses take four 16-bit words, w - 1 to w - 4; the next position down must still
  // be unused.
  EXPECT_EQ(fv[w - 5].prot_id, HARRO_PROT_INVALID);
  // A field's idx names its first word. The source address takes w - 1 and w - 2, so the
  // destination starts at w - 3.
  EXPECT_EQ(profs[0]->segs[0].fields[HARRO_FLOW_FIELD_IPV4_DA].xtrct.idx, w - 3);
  EXPECT_EQ(HwFv(kHash, profs[1]->id)[w - 1].prot_id, 33) << "the inner segment's protocol";
  // The outer IPv4 packet types fall in 8 groups, the inner ones in more
  // than 32.
  EXPECT_EQ(harro_find_prof_map(hw(), kHash, kV4Addrs, 0x4)->ptg_cnt, 8);
  // The record's group list ends at 32 entries. The add still succeeds and the count stops there,
  // although the inner packet types touch more groups.
  EXPECT_EQ(harro_find_prof_map(hw(), kHash, kV4Addrs, 0x80000004)->ptg_cnt, 32);
  EXPECT_EQ(harro_get_rss_cfg(hw(), 1, HARRO_FLOW_SEG_HDR_IPV4), kV4Addrs);
  EXPECT_NE(fpx().Xlt2(kHash, vsi1_), 0);
  // Reads the word back from the device model, not from the driver's table, which shows that the
  // vector was really written out. The id is passed as its two halves, 4 being the high one.
  EXPECT_EQ(fpx().FvWord(kHash, harro_find_prof_map(hw(), kHash, kV4Addrs, 4)->prof_id, w - 1),
            (std::array<uint16_t, 2>{32, 12}));

  ASSERT_EQ(AddRss(2, kV4Addrs, HARRO_FLOW_SEG_HDR_IPV4), HARRO_SUCCESS);
  ASSERT_EQ(Profs(kHash).size(), 2u);
  // The pointers fetched before the second add are still good, since nothing has been removed in
  // between.
  EXPECT_TRUE(harro_is_bit_set(profs[0]->vsis, 2));
  // Both VSIs now hold the same set of profiles, so they end up in one group instead of each using
  // its own.
  EXPECT_EQ(GroupOf(kHash, vsi2_), GroupOf(kHash, vsi1_));
  // One record serves both VSIs, because its fields and headers are the same for each.
  ASSERT_EQ(RssList().size(), 1u);
  ASSERT_EQ(AddRss(2, kV4Addrs, HARRO_FLOW_SEG_HDR_IPV4), HARRO_SUCCESS) << "again: no change";
  ASSERT_EQ(Profs(kHash).size(), 2u);

  ASSERT_EQ(RemRss(1, kV4Addrs, HARRO_FLOW_SEG_HDR_IPV4), HARRO_SUCCESS);
  ASSERT_EQ(Profs(kHash).size(), 2u);
  EXPECT_FALSE(harro_is_bit_set(profs[0]->vsis, 1));
  EXPECT_EQ(harro_get_rss_cfg(hw(), 1, HARRO_FLOW_SEG_HDR_IPV4), 0u);
  EXPECT_EQ(harro_get_rss_cfg(hw(), 2, HARRO_FLOW_SEG_HDR_IPV4), kV4Addrs);
  EXPECT_EQ(GroupOf(kHash, vsi1_), 0);
  // The profiles still exist for VSI 2, so this succeeds without effect. The check after it makes
  // sure that VSI 2 did not lose its configuration to a removal asked for by VSI 1.
  ASSERT_EQ(RemRss(1, kV4Addrs, HARRO_FLOW_SEG_HDR_IPV4), HARRO_SUCCESS) << "nothing to take";
  EXPECT_EQ(harro_get_rss_cfg(hw(), 2, HARRO_FLOW_SEG_HDR_IPV4), kV4Addrs);
  // Unlike the repeated removal above, these fields never had a profile at all, and that is
  // reported as an error.
  EXPECT_EQ(RemRss(1, kV4Addrs | kUdpPorts, HARRO_FLOW_SEG_HDR_IPV4), HARRO_ERR_DOES_NOT_EXIST);

  // This is the last user, so the profiles are freed here and the pointers in profs must not be
  // followed any more; the checks below fetch fresh lists or search by id.
  ASSERT_EQ(RemRss(2, kV4Addrs, HARRO_FLOW_SEG_HDR_IPV4), HARRO_SUCCESS);
  EXPECT_TRUE(Profs(kHash).empty());
  EXPECT_TRUE(RssList().empty());
  EXPECT_EQ(harro_find_prof_map(hw(), kHash, kV4Addrs, 4), nullptr);
  EXPECT_TRUE(sw().PoolInUse(ProfIdType(kHash)).empty());
  EXPECT_TRUE(sw().PoolInUse(TcamType(kHash)).empty());
}

// Other fields for the same headers replace the VSI's configuration; the
// old profiles go when no VSI is left on them.
TEST_F(FlowLayerTest, NewFieldsForTheSameHeadersReplaceTheOld) {
  Begin();
  ASSERT_EQ(AddRss(1, kV4Addrs, HARRO_FLOW_SEG_HDR_IPV4), HARRO_SUCCESS);
  ASSERT_EQ(AddRss(1, Bit(HARRO_FLOW_FIELD_IPV4_SA), HARRO_FLOW_SEG_HDR_IPV4), HARRO_SUCCESS);
  const std::vector<harro_flow_prof*> profs = Profs(kHash);
  ASSERT_EQ(profs.size(), 2u);
  // The low half of the id is the field mask, so this shows that the profile left in the list is
  // the new one.
  EXPECT_EQ(static_cast<u32>(profs[0]->id), Bit(HARRO_FLOW_FIELD_IPV4_SA));
  EXPECT_EQ(harro_get_rss_cfg(hw(), 1, HARRO_FLOW_SEG_HDR_IPV4), Bit(HARRO_FLOW_FIELD_IPV4_SA));
  // The old record lost its only VSI and went away; otherwise there would be two.
  ASSERT_EQ(RssList().size(), 1u);
}

// Bit 31 (IPv4 with UDP) brings the IPv4-address group: two
// configurations, in the table's order.
TEST_F(FlowLayerTest, HashTypesBecomeConfigurationsInOrder) {
  Begin();
  ASSERT_EQ(harro_add_hash_type_cfg(hw(), 1, 1u << 31, 0), HARRO_SUCCESS);
  const std::vector<harro_rss_cfg*> list = RssList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->hashed_flds, kV4Addrs);
  EXPECT_EQ(list[0]->packet_hdr, HARRO_FLOW_SEG_HDR_IPV4);
  EXPECT_EQ(list[1]->hashed_flds, kV4Addrs | kUdpPorts);
  EXPECT_EQ(list[1]->packet_hdr, HARRO_FLOW_SEG_HDR_IPV4 | HARRO_FLOW_SEG_HDR_UDP);
  // Each of the two configurations makes a one-segment and a two-segment profile.
  EXPECT_EQ(Profs(kHash).size(), 4u);
  // IPv6 with TCP (bit 42): the IPv6 addresses, then with the TCP ports.
  ASSERT_EQ(harro_add_hash_type_cfg(hw(), 2, 0, 1u << (42 - 32)), HARRO_SUCCESS);
  EXPECT_NE(harro_get_rss_cfg(hw(), 2, HARRO_FLOW_SEG_HDR_IPV6), 0u);
  EXPECT_NE(harro_get_rss_cfg(hw(), 2, HARRO_FLOW_SEG_HDR_IPV6 | HARRO_FLOW_SEG_HDR_TCP), 0u);

  struct Case {
    u32 low, high;
    u16 vsi;
    harro_status status;
  };
  // Type bits are numbered through both halves, so bit 37 is bit 5 of the high word and bit 47 is
  // bit 15. An empty mask or an unknown VSI is a bad parameter; a mask that is not empty but
  // yields no configuration gets the other status.
  const Case cases[] = {
      {0, 0, 1, HARRO_ERR_INVALID_PARAMETER},
      {1u << 31, 0, 9, HARRO_ERR_INVALID_PARAMETER},    // no such VSI
      {1u << 28, 0, 1, HARRO_ERR_WRONG_CONFIGURATION},  // below 29
      {0, 1u << (37 - 32), 1, HARRO_ERR_WRONG_CONFIGURATION},
      {0, 1u << (47 - 32), 1, HARRO_ERR_WRONG_CONFIGURATION},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(harro_add_hash_type_cfg(hw(), c.vsi, c.low, c.high), c.status) << c.low << c.high;
  }
}

// Each refused call must leave no profile behind, which the last check confirms for the hash
// block.
TEST_F(FlowLayerTest, SegmentsAreChecked) {
  Begin();
  const harro_flow_seg tcp_udp = Seg({}, HARRO_FLOW_SEG_HDR_TCP | HARRO_FLOW_SEG_HDR_UDP);
  // The pair here is IPv4 with ARP, two headers that cannot both be the network header of one
  // segment.
  const harro_flow_seg v4_v6 = Seg({}, HARRO_FLOW_SEG_HDR_IPV4 | HARRO_FLOW_SEG_HDR_ARP);
  harro_flow_prof* p = nullptr;
  EXPECT_EQ(AddProf2(kHash, 1, tcp_udp), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(AddProf2(kHash, 1, v4_v6), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_flow_add_prof(hw(), kHash, 0, 1, 0, &tcp_udp, 0, nullptr, 0, &p),
            HARRO_ERR_INVALID_PARAMETER);
  // Two segments are the most a profile takes, so a count of 3 is refused even though the array is
  // long enough. The same array then serves with a count of 1, where the missing actions are what
  // is wrong.
  const harro_flow_seg three[3] = {};
  EXPECT_EQ(harro_flow_add_prof(hw(), kHash, 0, 1, 0, three, 3, nullptr, 0, &p),
            HARRO_ERR_MAX_LIMIT);
  EXPECT_EQ(harro_flow_add_prof(hw(), kHash, 0, 1, 0, nullptr, 1, nullptr, 0, &p),
            HARRO_ERR_BAD_POINTER);
  EXPECT_EQ(harro_flow_add_prof(hw(), kHash, 0, 1, 0, three, 1, nullptr, 2, &p),
            HARRO_ERR_BAD_POINTER)
      << "an action count without actions";
  // The RSS functions: conflicting transport headers, headers they do not
  // hash, no fields.
  EXPECT_EQ(AddRss(1, kV4Addrs, HARRO_FLOW_SEG_HDR_TCP | HARRO_FLOW_SEG_HDR_UDP),
            HARRO_ERR_WRONG_CONFIGURATION);
  // IPv4 address fields cannot be hashed over an IPv6 header; the mismatch counts as a wrong
  // configuration, not as a bad parameter.
  EXPECT_EQ(AddRss(1, kV4Addrs, HARRO_FLOW_SEG_HDR_IPV6), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(AddRss(1, Bit(HARRO_FLOW_FIELD_ETH_DA), 0), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(AddRss(1, 0, HARRO_FLOW_SEG_HDR_IPV4), HARRO_ERR_INVALID_PARAMETER);
  // Fields and headers are good here; only the handle 7 is wrong, as no VSI was added under it.
  EXPECT_EQ(AddRss(7, kV4Addrs, HARRO_FLOW_SEG_HDR_IPV4), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(RemRss(1, kV4Addrs, HARRO_FLOW_SEG_HDR_TCP | HARRO_FLOW_SEG_HDR_UDP),
            HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_TRUE(Profs(kHash).empty());
}

// Extraction: words from the last position down in the reverse blocks; the
// TTL and protocol of IPv4 share one word; raw fields count from the end of
// the headers and are bounded by the words per vector like the others.
TEST_F(FlowLayerTest, TheExtractionSequence) {
  Begin();
  const u16 w = blk(2)->es.fvw;
  harro_flow_prof* p = nullptr;
  ASSERT_EQ(AddProf2(2, 1, Seg({HARRO_FLOW_FIELD_IPV4_TOS}, HARRO_FLOW_SEG_HDR_IPV4), &p),
            HARRO_SUCCESS);
  EXPECT_EQ(HwFv(2, 1)[w - 1].prot_id, 32);
  EXPECT_EQ(HwFv(2, 1)[w - 1].off, 0);
  // The TOS is the second byte of the IPv4 header. Words start at even offsets, so it is found in
  // the word at 0, displaced by 8 bits.
  EXPECT_EQ(p->segs[0].fields[HARRO_FLOW_FIELD_IPV4_TOS].xtrct.disp, 8);

  ASSERT_EQ(AddProf2(2, 2,
                     Seg({HARRO_FLOW_FIELD_IPV4_TTL, HARRO_FLOW_FIELD_IPV4_PROT},
                         HARRO_FLOW_SEG_HDR_IPV4),
                     &p),
            HARRO_SUCCESS);
  // TTL is byte 8 of the IPv4 header and the protocol is byte 9, so one 16-bit word at offset 8
  // holds both.
  EXPECT_EQ(HwFv(2, 2)[w - 1].off, 8);
  EXPECT_EQ(HwFv(2, 2)[w - 2].prot_id, HARRO_PROT_INVALID) << "one word for both";
  // The second field must point at the word already placed for the first. An index of its own
  // would refer to a position that holds nothing.
  EXPECT_EQ(p->segs[0].fields[HARRO_FLOW_FIELD_IPV4_PROT].xtrct.idx, w - 1);

  // ICMP over IPv6: protocol 100.
  ASSERT_EQ(AddProf2(2, 3,
                     Seg({HARRO_FLOW_FIELD_ICMP_TYPE, HARRO_FLOW_FIELD_ICMP_CODE},
                         HARRO_FLOW_SEG_HDR_IPV6)),
            HARRO_SUCCESS);
  EXPECT_EQ(HwFv(2, 3)[w - 1].prot_id, 100);
  // Type and code are the first two bytes of the ICMP header and share a word, just as TTL and
  // protocol do.
  EXPECT_EQ(HwFv(2, 3)[w - 2].prot_id, HARRO_PROT_INVALID);

  // A raw field 3 bytes into the UDP payload over IPv4 (headers 14 + 20 + 8
  // bytes): offset 2, displacement 8, two words for 2 bytes.
  harro_flow_seg raw = Seg({}, HARRO_FLOW_SEG_HDR_IPV4 | HARRO_FLOW_SEG_HDR_UDP);
  // The offset given counts from the start of the packet: 45 - 42 headers leaves byte 3, which
  // rounds down to the word at 2 with 8 bits of displacement. Those 8 bits plus 16 bits of data
  // make 24, more than one word, so the word at 4 is needed too.
  harro_flow_add_fld_raw(&raw, 42 + 3, 2, 0, 2);
  ASSERT_EQ(AddProf2(2, 4, raw, &p), HARRO_SUCCESS);
  EXPECT_EQ(HwFv(2, 4)[w - 1].prot_id, 15);
  EXPECT_EQ(HwFv(2, 4)[w - 1].off, 2);
  EXPECT_EQ(HwFv(2, 4)[w - 2].off, 4);
  EXPECT_EQ(HwFv(2, 4)[w - 3].prot_id, HARRO_PROT_INVALID);
  EXPECT_EQ(p->segs[0].raws[0].info.xtrct.disp, 8);

  struct Case {
    const char* name;
    harro_flow_seg seg;
    u8 blk;
    harro_status status;
  };
  harro_flow_seg too_many =
      Seg({HARRO_FLOW_FIELD_IPV6_SA, HARRO_FLOW_FIELD_IPV6_DA, HARRO_FLOW_FIELD_ETH_DA,
           HARRO_FLOW_FIELD_ETH_SA, HARRO_FLOW_FIELD_ETH_TYPE, HARRO_FLOW_FIELD_TCP_SRC,
           HARRO_FLOW_FIELD_TCP_DST});  // 8 + 8 + 3 + 3 + 1 + 2 = 25 words
  // Ethernet and IPv4 headers take 14 + 20 = 34 bytes, so the first raw field starts right behind
  // them. The address gives 2 words, the raws 20 and 3: one more than the 24 that fit.
  harro_flow_seg raw_past = Seg({HARRO_FLOW_FIELD_IPV4_SA}, HARRO_FLOW_SEG_HDR_IPV4);
  harro_flow_add_fld_raw(&raw_past, 34, 40, 0, 0);  // 20 words + 2
  harro_flow_add_fld_raw(&raw_past, 80, 6, 0, 0);   // 3 more: 25
  // The same segment with a second raw field of 4 bytes: 2 + 20 + 2 = 24 words. Together with the
  // case above it pins the bound from both sides.
  harro_flow_seg raw_fits = Seg({HARRO_FLOW_FIELD_IPV4_SA}, HARRO_FLOW_SEG_HDR_IPV4);
  harro_flow_add_fld_raw(&raw_fits, 34, 40, 0, 0);
  harro_flow_add_fld_raw(&raw_fits, 80, 4, 0, 0);  // 24 words
  // Byte 33 is the last byte of the 34 bytes of headers, so the offset behind them would be
  // negative.
  harro_flow_seg raw_low = Seg({}, HARRO_FLOW_SEG_HDR_IPV4);
  harro_flow_add_fld_raw(&raw_low, 33, 1, 0, 0);
  // Without a network header the length of the headers before the raw data cannot be worked out.
  harro_flow_seg raw_no_l3 = Seg({}, HARRO_FLOW_SEG_HDR_TCP);
  harro_flow_add_fld_raw(&raw_no_l3, 60, 1, 0, 0);
  // A segment takes two raw fields, as the filling case shows; the third is one too many.
  harro_flow_seg raw_three = Seg({}, HARRO_FLOW_SEG_HDR_IPV4);
  for (int i = 0; i < 3; i++) harro_flow_add_fld_raw(&raw_three, 40, 1, 0, 0);
  // The match bit is set by hand, without harro_flow_set_fld, to bring the extraction a field
  // number it does not handle.
  harro_flow_seg bad_field = Seg({});
  bad_field.match = Bit(30);
  const Case cases[] = {
      {"25 words", too_many, kHash, HARRO_ERR_MAX_LIMIT},
      {"raw past the vector", raw_past, kHash, HARRO_ERR_MAX_LIMIT},
      {"raw filling the vector", raw_fits, kHash, HARRO_SUCCESS},
      {"raw inside the headers", raw_low, kHash, HARRO_ERR_INVALID_PARAMETER},
      {"transport without network", raw_no_l3, kHash, HARRO_ERR_INVALID_PARAMETER},
      {"three raws", raw_three, kHash, HARRO_ERR_MAX_LIMIT},
      {"field 30", bad_field, kHash, HARRO_ERR_NOT_IMPLEMENTED},
      {"block 1", Seg({HARRO_FLOW_FIELD_IPV4_SA}), 1, HARRO_ERR_NOT_IMPLEMENTED},
      {"block 0", Seg({HARRO_FLOW_FIELD_IPV4_SA}), 0, HARRO_ERR_NOT_IMPLEMENTED},
  };
  // Every case gets an id of its own, so none of them can collide with an earlier profile and be
  // refused for the wrong reason.
  u32 id = 100;
  for (const Case& c : cases) {
    const size_t before = Profs(c.blk).size();
    EXPECT_EQ(AddProf2(c.blk, id++, c.seg), c.status) << c.name;
    EXPECT_EQ(Profs(c.blk).size(), before + (c.status == HARRO_SUCCESS ? 1 : 0)) << c.name;
  }
  // The refused adds for blocks 0 and 1 must not keep a hardware profile id either; a missing list
  // entry alone would not show such a leak.
  EXPECT_TRUE(sw().PoolInUse(ProfIdType(0)).empty());
  EXPECT_TRUE(sw().PoolInUse(ProfIdType(1)).empty());
}

// The plain search wants the same direction, headers and fields. The conditional one compares less
// or more according to its flags, and the cases below switch one condition at a time.
TEST_F(FlowLayerTest, ProfilesAreFoundByTheirSegments) {
  Begin();
  const harro_flow_seg seg = Seg({HARRO_FLOW_FIELD_IPV4_SA}, HARRO_FLOW_SEG_HDR_IPV4);
  harro_flow_prof* p = nullptr;
  ASSERT_EQ(harro_flow_add_prof(hw(), 2, 1, 0x55, 0, &seg, 1, nullptr, 0, &p), HARRO_SUCCESS);
  EXPECT_EQ(harro_flow_find_prof(hw(), 2, 1, &seg, 1), 0x55u);
  EXPECT_EQ(harro_flow_find_prof(hw(), 2, 2, &seg, 1), HARRO_FLOW_PROF_ID_INVAL) << "direction";
  EXPECT_EQ(harro_flow_find_prof_conds(hw(), 2, 2, &seg, 1, 0, HARRO_FLOW_FIND_PROF_NOT_CHK_DIR),
            p);
  const harro_flow_seg other = Seg({HARRO_FLOW_FIELD_IPV4_DA}, HARRO_FLOW_SEG_HDR_IPV4);
  EXPECT_EQ(harro_flow_find_prof(hw(), 2, 1, &other, 1), HARRO_FLOW_PROF_ID_INVAL);
  // With no condition flags the differing field is ignored; equal headers and the same direction
  // are enough for a match.
  EXPECT_EQ(harro_flow_find_prof_conds(hw(), 2, 1, &other, 1, 0, 0), p) << "headers only";
  EXPECT_EQ(harro_flow_find_prof_conds(hw(), 2, 1, &seg, 1, 1, HARRO_FLOW_FIND_PROF_CHK_VSI),
            nullptr)
      << "VSI 1 does not have it";
  // The same search that failed just before must now succeed, since the association is the only
  // thing that changed.
  ASSERT_EQ(harro_flow_assoc_prof(hw(), 2, p, 1), HARRO_SUCCESS);
  EXPECT_EQ(harro_flow_find_prof_conds(hw(), 2, 1, &seg, 1, 1, HARRO_FLOW_FIND_PROF_CHK_VSI), p);
  ASSERT_EQ(harro_flow_disassoc_prof(hw(), 2, p, 1), HARRO_SUCCESS);
  EXPECT_EQ(GroupOf(2, vsi1_), 0);
  EXPECT_EQ(harro_flow_rem_prof(hw(), 2, 0x55, 0), HARRO_SUCCESS);
  EXPECT_EQ(harro_flow_rem_prof(hw(), 2, 0x55, 0), HARRO_ERR_DOES_NOT_EXIST);
  // A VSI moved to a group by handle.
  const u16 g = harro_vsig_alloc(hw(), 2);
  // The call takes the handle, while GroupOf below looks up the VSI by its hardware number. Block
  // 5 and the unknown handle 9 are refused further down.
  EXPECT_EQ(harro_flow_assoc_vsig_vsi(hw(), 2, 1, g), HARRO_SUCCESS);
  EXPECT_EQ(GroupOf(2, vsi1_), g);
  EXPECT_EQ(harro_flow_assoc_vsig_vsi(hw(), 5, 1, g), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_flow_assoc_vsig_vsi(hw(), 2, 9, g), HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(FlowLayerTest, EntriesAttachToTheirProfile) {
  Begin();
  const harro_flow_seg seg = Seg({HARRO_FLOW_FIELD_IPV4_SA}, HARRO_FLOW_SEG_HDR_IPV4);
  const harro_flow_action acts[2] = {{1, 2}, {3, 4}};
  harro_flow_prof* p = nullptr;
  ASSERT_EQ(harro_flow_add_prof(hw(), kHash, 0, 0x66, 0, &seg, 1, acts, 2, &p), HARRO_SUCCESS);
  ASSERT_EQ(p->acts_cnt, 2);
  EXPECT_EQ(p->acts[1].data, 4u);
  u64 h = 0;
  u8 data[4] = {};
  // An action count without actions is a bad parameter here, whereas adding a profile reports the
  // same mistake as a bad pointer.
  EXPECT_EQ(harro_flow_add_entry(hw(), kHash, 0x66, 1, 1, 0, nullptr, nullptr, 1, &h),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_flow_add_entry(hw(), kHash, 0x66, 1, 1, 0, nullptr, nullptr, 0, nullptr),
            HARRO_ERR_BAD_POINTER);
  EXPECT_EQ(harro_flow_add_entry(hw(), 2, 0x66, 1, 1, 0, nullptr, nullptr, 0, &h),
            HARRO_ERR_BAD_POINTER)
      << "no data outside the hash block";
  // Handle 9 has no VSI and id 0x67 has no profile; the two are told apart by their status.
  EXPECT_EQ(harro_flow_add_entry(hw(), kHash, 0x66, 1, 9, 0, nullptr, nullptr, 0, &h),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_flow_add_entry(hw(), kHash, 0x67, 1, 1, 0, nullptr, nullptr, 0, &h),
            HARRO_ERR_DOES_NOT_EXIST);
  ASSERT_EQ(harro_flow_add_entry(hw(), kHash, 0x66, 0xE1, 1, 5, data, acts, 1, &h), HARRO_SUCCESS);
  EXPECT_TRUE(harro_is_bit_set(p->vsis, 1)) << "the entry's VSI has the profile";
  EXPECT_EQ(harro_flow_find_entry(hw(), kHash, 0xE1), h);
  EXPECT_EQ(harro_flow_find_entry(hw(), kHash, 0xE2), 0u);
  // After the removal the id is no longer found, and the old handle must be recognised as gone
  // rather than followed a second time.
  EXPECT_EQ(harro_flow_rem_entry(hw(), h), HARRO_SUCCESS);
  EXPECT_EQ(harro_flow_find_entry(hw(), kHash, 0xE1), 0u);
  EXPECT_EQ(harro_flow_rem_entry(hw(), h), HARRO_ERR_DOES_NOT_EXIST) << "a stale handle";
  // A profile removed with its entries; the table release frees the rest.
  ASSERT_EQ(harro_flow_add_entry(hw(), kHash, 0x66, 0xE3, 2, 5, data, nullptr, 0, &h),
            HARRO_SUCCESS);
  // Both VSIs are taken off the profile before it is removed. Entry 0xE3 is left in place on
  // purpose, so that the profile's removal has to dispose of it.
  ASSERT_EQ(harro_flow_disassoc_prof(hw(), kHash, p, 1), HARRO_SUCCESS);
  ASSERT_EQ(harro_flow_disassoc_prof(hw(), kHash, p, 2), HARRO_SUCCESS);
  ASSERT_EQ(harro_flow_rem_prof(hw(), kHash, 0x66, 0), HARRO_SUCCESS);
  EXPECT_EQ(harro_flow_find_entry(hw(), kHash, 0xE3), 0u);
}

// A VSI's hash profiles are taken away and its records kept; the replay
// gives them back; clearing the VSI from the list ends them.
TEST_F(FlowLayerTest, AVsisConfigurationsAreRemovedAndReplayed) {
  Begin();
  ASSERT_EQ(AddRss(1, kV4Addrs, HARRO_FLOW_SEG_HDR_IPV4), HARRO_SUCCESS);
  // Only the UDP header is named here, yet the configuration is later found under IPv4 with UDP:
  // the address fields bring in their own header.
  ASSERT_EQ(AddRss(1, kV4Addrs | kUdpPorts, HARRO_FLOW_SEG_HDR_UDP), HARRO_SUCCESS);
  ASSERT_EQ(Profs(kHash).size(), 4u);
  ASSERT_EQ(harro_rem_vsi_rss_cfg(hw(), 1), HARRO_SUCCESS);
  EXPECT_TRUE(Profs(kHash).empty());
  // The records must still carry VSI 1 at this point, because the replay has nothing else from
  // which to rebuild the four profiles.
  EXPECT_EQ(RssList().size(), 2u);
  EXPECT_EQ(GroupOf(kHash, vsi1_), 0);
  ASSERT_EQ(harro_replay_rss_cfg(hw(), 1), HARRO_SUCCESS);
  EXPECT_EQ(Profs(kHash).size(), 4u);
  EXPECT_NE(GroupOf(kHash, vsi1_), 0);
  EXPECT_EQ(harro_get_rss_cfg(hw(), 1, HARRO_FLOW_SEG_HDR_IPV4 | HARRO_FLOW_SEG_HDR_UDP),
            kV4Addrs | kUdpPorts);
  // VSI 1 was the only user of both records, so taking it out empties the list.
  harro_rem_vsi_rss_list(hw(), 1);
  EXPECT_TRUE(RssList().empty());
  EXPECT_EQ(harro_replay_rss_cfg(hw(), 9), HARRO_ERR_INVALID_PARAMETER);
}

// A new profile that its first VSI cannot get is removed again.
TEST_F(FlowLayerTest, AProfileNoVsiCouldGetIsRemoved) {
  Begin();
  // Takes every group number from 1 up, leaving only group 0. The profiles can then be created,
  // but no group is left to give them to the VSI, so the add fails late, after resources were
  // taken.
  for (u16 i = 1; i < HARRO_MAX_VSIGS; i++) (void)harro_vsig_alloc_val(hw(), kHash, i);
  EXPECT_EQ(AddRss(1, kV4Addrs, HARRO_FLOW_SEG_HDR_IPV4), HARRO_ERR_HW_TABLE);
  EXPECT_TRUE(Profs(kHash).empty());
  EXPECT_TRUE(RssList().empty());
  // Profile ids and TCAM entries taken before the failure must be back in their pools.
  EXPECT_TRUE(sw().PoolInUse(ProfIdType(kHash)).empty());
  EXPECT_TRUE(sw().PoolInUse(TcamType(kHash)).empty());
}

// Whichever allocation of a configuration's add fails, nothing stays
// allocated outside the tables: clearing the tables gives back every block
// (a failed look-up's temporary record does not fail the call).
TEST_F(FlowLayerTest, AFailedAllocationAnywhereLeavesNothingBehind) {
  // Each round refuses one allocation, first the 1st, then the 2nd and so on, until the add
  // finishes without reaching the refused one. The limit of 600 keeps the loop finite if that
  // never happens.
  unsigned n = 1, failures = 0;
  for (bool reached = true; reached && n < 600; n++) {
    Begin();
    // The baseline is taken after the setup, so the blocks held by the tables and the two VSIs are
    // not counted as leaks.
    const long live = AllocControl::Live();
    AllocControl::FailAt(n);
    const harro_status status = AddRss(1, kV4Addrs, HARRO_FLOW_SEG_HDR_IPV4);
    // Still pending means the add made fewer than n allocations. This has to be read before Clear,
    // and Clear has to run before anything else allocates, or the refusal would hit a later call.
    reached = !AllocControl::Pending();
    AllocControl::Clear();
    if (!reached) {
      EXPECT_EQ(status, HARRO_SUCCESS);
      break;
    }
    // A round may succeed in spite of its refused allocation, so only real failures are counted;
    // the leak check below applies either way.
    if (status != HARRO_SUCCESS) failures++;
    // Blocks still reachable from the tables and the RSS list are freed here, so a count above the
    // baseline means a block that nothing points to any more.
    harro_clear_hw_tables(hw());
    harro_free_rss_cfgs(hw());
    EXPECT_EQ(AllocControl::Live(), live) << n;
  }
  // Guards against a loop that ends early and proves nothing: a good number of the refusals must
  // really have made the add fail.
  EXPECT_GT(failures, 10u);
  EXPECT_LT(n, 600u) << "the add ran out of allocations to refuse";
}

}  // namespace
}  // namespace harro_flow_test
}  // namespace harroflow
