// Flow profiles and RSS hash configurations. A flow is described by one or
// two packet segments (outer, and inner for tunnelled packets): the headers
// each has and the header fields that matter. From that description the
// flow layer derives the packet types it applies to and the field vector
// that extracts those fields, makes a profile of the block with them and
// gives the profile to VSIs. The RSS hash configurations of each VSI sit on
// top, in the hash block: which fields of which headers feed the hash.
#include <cstring>

#include "harro_flow.h"
#include "harro_hw.h"
#include "harro_switch.h"

namespace {

// Joins two halves into one 64-bit value, used for profile ids and field masks. The widening comes
// before the shift: Cookie(1, 2) is 0x200000001.
constexpr u64 Cookie(u32 low, u32 high) {
  return u64{high} << 32 | low;
}

// Packet-type sets, as ranges of packet types.
struct Range {
  // Both ends belong to the range, so {6, 6} is the single type 6 and {22, 24} is 22, 23 and 24.
  u16 lo, hi;
};
constexpr Range kEthOuter[] = {{1, 2},     {6, 6},     {11, 11},   {22, 24},  {26, 31},
                               {33, 38},   {40, 46},   {48, 53},   {55, 61},  {63, 68},
                               {70, 72},   {88, 90},   {92, 97},   {99, 104}, {106, 112},
                               {114, 119}, {121, 127}, {129, 134}, {136, 138}};
constexpr Range kVlanInner[] = {{58, 61}, {63, 68}, {70, 72}, {124, 127}, {129, 134}, {136, 138}};
constexpr Range kIpv4Outer[] = {{22, 24}, {26, 28}, {43, 43}, {58, 58}};
constexpr Range kIpv4Inner[] = {{29, 31},   {33, 35},   {44, 46},   {48, 50},
                                {59, 61},   {63, 65},   {95, 97},   {99, 101},
                                {110, 112}, {114, 116}, {125, 127}, {129, 131}};
constexpr Range kIpv6Outer[] = {{88, 90}, {92, 94}, {109, 109}, {124, 124}};
constexpr Range kIpv6Inner[] = {{36, 38}, {40, 42},   {51, 53},   {55, 57},   {66, 68},
                                {70, 72}, {117, 119}, {121, 123}, {132, 134}, {136, 138}};
constexpr Range kArp[] = {{11, 11}};
constexpr Range kUdp[] = {{24, 24},   {31, 31},   {38, 38},   {46, 46},  {53, 53},
                          {61, 61},   {68, 68},   {90, 90},   {97, 97},  {104, 104},
                          {112, 112}, {119, 119}, {127, 127}, {134, 134}};
constexpr Range kTcp[] = {{26, 26},   {33, 33},   {40, 40},   {48, 48},  {55, 55},
                          {63, 63},   {70, 70},   {92, 92},   {99, 99},  {106, 106},
                          {114, 114}, {121, 121}, {129, 129}, {136, 136}};
constexpr Range kSctp[] = {{27, 27},   {34, 34},   {41, 41},   {49, 49},   {56, 56},
                           {64, 64},   {71, 71},   {93, 93},   {100, 100}, {107, 107},
                           {115, 115}, {122, 122}, {130, 130}, {137, 137}};
constexpr Range kIcmpOuter[] = {{28, 28}};
constexpr Range kIcmpInner[] = {{35, 35},   {42, 42},   {50, 50},   {57, 57},   {65, 65},
                                {72, 72},   {94, 94},   {101, 101}, {108, 108}, {116, 116},
                                {123, 123}, {131, 131}, {138, 138}};
constexpr Range kBit9[] = {{43, 46},   {48, 53},   {55, 61},   {63, 68},   {70, 72},
                           {109, 112}, {114, 119}, {121, 127}, {129, 134}, {136, 136}};

// Keeps only those packet types in ptypes that also lie in one of the ranges. Calls in a row
// therefore intersect their sets, which is how SegPtypes combines the headers of a segment.
template <size_t N>
void AndSet(harro_bitmap_t* ptypes, const Range (&ranges)[N]) {
  harro_declare_bitmap(set, HARRO_XLT1_CNT) = {};
  for (const Range& r : ranges) {
    for (u16 p = r.lo; p <= r.hi; p++) harro_set_bit(p, set);
  }
  (void)harro_and_bitmap(ptypes, ptypes, set, HARRO_XLT1_CNT);
}
// Empties the set; no later AndSet can bring a type back.
void AndNone(harro_bitmap_t* ptypes) {
  harro_zero_bitmap(ptypes, HARRO_XLT1_CNT);
}

// Protocol ids of the fields' words, outer and inner segment (ICMP's
// depend on the network header).
struct FieldProt {
  u8 outer, inner;
  s8 partner;  // the field sharing the same 16-bit word, or -1
};
constexpr FieldProt kFieldProt[HARRO_FLOW_FIELD_MAX] = {
    {1, 4, -1},     {1, 4, -1},     {1, 4, -1},     {1, 4, -1},   {9, 10, -1},    {32, 33, -1},
    {40, 41, -1},   {32, 33, 8},    {32, 33, 7},    {40, 41, 10}, {40, 41, 9},    {32, 33, -1},
    {32, 33, -1},   {40, 41, -1},   {40, 41, -1},   {49, 49, -1}, {49, 49, -1},   {53, 53, -1},
    {53, 53, -1},   {96, 96, -1},   {96, 96, -1},   {49, 49, -1}, {118, 118, -1}, {118, 118, -1},
    {118, 118, -1}, {118, 118, -1}, {118, 118, -1}, {0, 0, 28},   {0, 0, 27},     {64, 64, -1},
};
// Stand for the zero ids in the ICMP rows above; XtrctField picks one by whether the segment has
// an IPv4 header.
constexpr u8 kProtIcmpIpv4 = 98, kProtIcmpOther = 100;
constexpr u8 kProtRaw = 15;

constexpr u32 kL3Hdrs = HARRO_FLOW_SEG_HDR_IPV4 | HARRO_FLOW_SEG_HDR_IPV6 | HARRO_FLOW_SEG_HDR_ARP;
constexpr u32 kL4Hdrs = HARRO_FLOW_SEG_HDR_ICMP | HARRO_FLOW_SEG_HDR_TCP | HARRO_FLOW_SEG_HDR_UDP |
                        HARRO_FLOW_SEG_HDR_SCTP;
constexpr u32 kRssL3 = HARRO_FLOW_SEG_HDR_IPV4 | HARRO_FLOW_SEG_HDR_IPV6;
constexpr u32 kRssL4 = HARRO_FLOW_SEG_HDR_TCP | HARRO_FLOW_SEG_HDR_UDP | HARRO_FLOW_SEG_HDR_SCTP;
constexpr u32 kRssHdrs = kRssL3 | kRssL4;

// Subtracting one flips the lowest set bit and those below it, so the AND drops that bit and shows
// whether others remain: 6 & 5 is 4, true; 4 & 3 is 0, false. Zero gives false as well.
bool MoreThanOne(u32 bits) {
  return (bits & (bits - 1)) != 0;
}

// The extraction parameters of one profile creation.
struct Params {
  // Lives on the stack of harro_flow_add_prof. SegPtypes fills ptypes, CreateXtrctSeq fills es
  // through Place, and both arrays then go to harro_add_prof. es_cnt counts the words used so far
  // and fvw is the most there may be.
  u8 blk;
  u16 es_cnt;
  u16 fvw;
  u8 reverse;
  harro_flow_prof* prof;
  harro_fv_word es[HARRO_FLOW_FV_MAX];
  harro_declare_bitmap(ptypes, HARRO_XLT1_CNT);
};

// Gives null for a null hw as well as for one without tables, so callers need a single test.
harro_hw_tables* Tables(harro_hw* hw) {
  return hw != nullptr ? hw->hw_tables : nullptr;
}

// Places the next extraction word; its position in the field vector.
harro_status Place(Params& params, u8 prot, u16 off, u8* pos) {
  if (params.es_cnt >= params.fvw) return HARRO_ERR_MAX_LIMIT;
  const u16 n = params.es_cnt;
  // Reversed blocks fill the vector from its end. With fvw 24 the third word has n = 2 and lands
  // at 21; without reversal it lands at 2. The position reported to the caller is this final one.
  const u16 at = params.reverse ? static_cast<u16>(params.fvw - n - 1) : n;
  params.es[at].prot_id = prot;
  params.es[at].off = off;
  params.es[at].resvrd = 0;
  params.es_cnt++;
  if (pos != nullptr) *pos = static_cast<u8>(at);
  return HARRO_SUCCESS;
}

// Turns one matched field into 16-bit extraction words and notes in the field's xtrct where they
// went: protocol id, byte offset of the first word, bit displacement in it, and its index in the
// vector. It writes to the profile's own segment copy, not to the caller's segments.
harro_status XtrctField(Params& params, u8 seg, harro_flow_seg& s, u8 fld, bool* placed) {
  const harro_flow_fld_info& info = harro_flds_info[fld];
  const FieldProt& fp = kFieldProt[fld];
  u8 prot = seg == 0 ? fp.outer : fp.inner;
  if (fld == HARRO_FLOW_FIELD_ICMP_TYPE || fld == HARRO_FLOW_FIELD_ICMP_CODE) {
    prot = (s.hdrs & HARRO_FLOW_SEG_HDR_IPV4) ? kProtIcmpIpv4 : kProtIcmpOther;
  }
  harro_flow_fld& f = s.fields[fld];
  // Rounds the bit offset down to a whole word and gives it in bytes. A field at bit 72 has 72 /
  // 16 = 4, so byte offset 8, and a displacement of 72 % 16 = 8 bits.
  u16 off = static_cast<u16>((info.off / 16) * 2);
  f.xtrct.prot_id = prot;
  f.xtrct.off = off;
  f.xtrct.disp = static_cast<u8>(info.off % 16);
  // Counts the words the field touches, rounded up. 32 bits at bit 96 need (0 + 32 + 15) / 16 = 2
  // words, at bytes 12 and 14; 8 bits at displacement 8 need (8 + 8 + 15) / 16 = 1.
  const u32 words = (f.xtrct.disp + info.size + 15u) / 16u;
  for (u32 w = 0; w < words; w++) {
    // Two 8-bit fields can share a word, so the second one reuses the index of the first and
    // spends no room in the vector. Fields 7 and 8, at bits 64 and 72, both sit in the word at
    // byte 8. Fields come in rising order, so the lower partner is the one already placed.
    if (fp.partner >= 0 && placed[fp.partner]) {
      const harro_flow_seg_xtrct& other = s.fields[fp.partner].xtrct;
      if (other.prot_id == prot && other.off == off) {
        if (w == 0) f.xtrct.idx = other.idx;
        off = static_cast<u16>(off + 2);
        continue;
      }
    }
    u8 pos = 0;
    const harro_status status = Place(params, prot, off, &pos);
    if (status != HARRO_SUCCESS) return status;
    if (w == 0) f.xtrct.idx = pos;
    off = static_cast<u16>(off + 2);
  }
  // Set only after all the words are in, so a partner never takes an index that was not assigned.
  placed[fld] = true;
  return HARRO_SUCCESS;
}

// The length of a segment's headers up to where its raw fields count from.
harro_status HeaderLength(u32 hdrs, u16* length) {
  u16 h = (hdrs & HARRO_FLOW_SEG_HDR_VLAN) ? 16 : 14;
  // The network and transport headers are counted at their fixed sizes, without options. Ethernet,
  // IPv4 and UDP together make 14 + 20 + 8 = 42.
  if (hdrs & HARRO_FLOW_SEG_HDR_IPV4) {
    h += 20;
  } else if (hdrs & HARRO_FLOW_SEG_HDR_IPV6) {
    h += 40;
  } else if (hdrs & HARRO_FLOW_SEG_HDR_ARP) {
    h += 28;
  } else if (hdrs & kL4Hdrs) {
    return HARRO_ERR_INVALID_PARAMETER;  // a transport header without a network header
  }
  if (hdrs & HARRO_FLOW_SEG_HDR_ICMP) {
    h += 8;
  } else if (hdrs & HARRO_FLOW_SEG_HDR_TCP) {
    h += 20;
  } else if (hdrs & HARRO_FLOW_SEG_HDR_UDP) {
    h += 8;
  } else if (hdrs & HARRO_FLOW_SEG_HDR_SCTP) {
    h += 12;
  }
  *length = h;
  return HARRO_SUCCESS;
}

// Raw fields are placed like the others: at most the block's words per
// field vector.
harro_status XtrctRaw(Params& params, harro_flow_seg& s) {
  if (s.raws_cnt == 0) return HARRO_SUCCESS;
  // harro_flow_add_fld_raw keeps counting after the array is full. A count above the limit thus
  // shows that fields were dropped, and the profile is refused instead of being built without
  // them.
  if (s.raws_cnt > HARRO_FLOW_SEG_RAW_FLD_MAX) return HARRO_ERR_MAX_LIMIT;
  u16 h = 0;
  harro_status status = HeaderLength(s.hdrs, &h);
  if (status != HARRO_SUCCESS) return status;
  for (u8 i = 0; i < s.raws_cnt; i++) {
    harro_flow_seg_fld_raw& raw = s.raws[i];
    // Raw offsets count from the start of the packet but can only address bytes behind the
    // segment's headers; an offset inside them is refused, which also keeps the subtraction below
    // from wrapping.
    if (raw.off < h) return HARRO_ERR_INVALID_PARAMETER;
    const u32 rel = raw.off - h;
    // Words start at even offsets from the end of the headers. With 42 bytes of headers, a 4-byte
    // field at offset 45 has rel 3, so it starts at offset 2 with a displacement of 8 bits.
    u16 off = static_cast<u16>(rel & ~1u);
    raw.info.xtrct.prot_id = kProtRaw;
    raw.info.xtrct.off = off;
    raw.info.xtrct.disp = (rel & 1) ? 8 : 0;
    // The length in bytes is kept in last. The 4-byte field with displacement 8 needs (8 + 32 +
    // 15) / 16 = 3 words, at offsets 2, 4 and 6.
    const u32 words = (raw.info.xtrct.disp + 8u * raw.info.last + 15u) / 16u;
    for (u32 w = 0; w < words; w++) {
      u8 pos = 0;
      status = Place(params, kProtRaw, off, &pos);
      if (status != HARRO_SUCCESS) return status;
      if (w == 0) raw.info.xtrct.idx = pos;
      off = static_cast<u16>(off + 2);
    }
  }
  return HARRO_SUCCESS;
}

// Fills the vector in a fixed order: the named fields of each segment first, then the raw fields
// of each segment. All of them draw on the same fvw words, and the first that does not fit ends
// the build with HARRO_ERR_MAX_LIMIT. Blocks other than 2 and the hash block end in
// HARRO_ERR_NOT_IMPLEMENTED.
harro_status CreateXtrctSeq(Params& params) {
  harro_flow_prof* prof = params.prof;
  if (params.blk == 1) {
    const harro_status status = Place(params, HARRO_PROT_INVALID, 20, nullptr);
    if (status != HARRO_SUCCESS) return status;
  }
  for (u8 i = 0; i < prof->segs_cnt; i++) {
    harro_flow_seg& s = prof->segs[i];
    // Starts anew for each segment: outer and inner fields have their own xtrct records, so a word
    // may be shared only within one segment.
    bool placed[HARRO_FLOW_FIELD_MAX] = {};
    for (u8 fld = 0; fld < 64; fld++) {
      if (!(s.match & (u64{1} << fld))) continue;
      // match has 64 bits but the field tables have fewer rows. A bit beyond them is refused here,
      // before it could index past their ends.
      if (fld >= HARRO_FLOW_FIELD_MAX) return HARRO_ERR_NOT_IMPLEMENTED;
      const harro_status status = XtrctField(params, i, s, fld, placed);
      if (status != HARRO_SUCCESS) return status;
    }
  }
  for (u8 i = 0; i < prof->segs_cnt; i++) {
    const harro_status status = XtrctRaw(params, prof->segs[i]);
    if (status != HARRO_SUCCESS) return status;
  }
  if (params.blk != 2 && params.blk != HARRO_BLK_HASH) return HARRO_ERR_NOT_IMPLEMENTED;
  return HARRO_SUCCESS;
}

// Derives the packet types a profile applies to. It starts from all types and lets each header of
// each segment narrow the set. An outer segment with IPv4 and TCP leaves only type 26, while an
// inner one leaves 33, 48, 63, 99, 114 and 129. A segment without headers narrows nothing, so in a
// two-segment RSS profile the inner sets alone choose the tunnelled types.
void SegPtypes(Params& params) {
  harro_flow_prof* prof = params.prof;
  for (u16 i = 0; i < harro_bitmap_words(HARRO_XLT1_CNT); i++) params.ptypes[i] = ~0u;
  for (u8 i = 0; i < prof->segs_cnt; i++) {
    const u32 hdrs = prof->segs[i].hdrs;
    const bool outer = i == 0;
    if (hdrs & HARRO_FLOW_SEG_HDR_ETH) {
      if (outer) {
        AndSet(params.ptypes, kEthOuter);
      } else {
        // None of the types has an Ethernet header that can be asked for in the inner segment, so
        // such a profile matches nothing.
        AndNone(params.ptypes);
      }
    }
    if ((hdrs & HARRO_FLOW_SEG_HDR_VLAN) && !outer) AndSet(params.ptypes, kVlanInner);
    if ((hdrs & HARRO_FLOW_SEG_HDR_ARP) && outer) AndSet(params.ptypes, kArp);
    if (hdrs & HARRO_FLOW_SEG_HDR_IPV4) {
      if (outer) {
        AndSet(params.ptypes, kIpv4Outer);
      } else {
        AndSet(params.ptypes, kIpv4Inner);
      }
    } else if (hdrs & HARRO_FLOW_SEG_HDR_IPV6) {
      if (outer) {
        AndSet(params.ptypes, kIpv6Outer);
      } else {
        AndSet(params.ptypes, kIpv6Inner);
      }
    }
    if (hdrs & HARRO_FLOW_SEG_HDR_ICMP) {
      if (outer) {
        AndSet(params.ptypes, kIcmpOuter);
      } else {
        AndSet(params.ptypes, kIcmpInner);
      }
    } else if (hdrs & HARRO_FLOW_SEG_HDR_UDP) {
      AndSet(params.ptypes, kUdp);
    } else if (hdrs & HARRO_FLOW_SEG_HDR_TCP) {
      AndSet(params.ptypes, kTcp);
    } else if (hdrs & HARRO_FLOW_SEG_HDR_SCTP) {
      AndSet(params.ptypes, kSctp);
    } else if ((hdrs & HARRO_FLOW_SEG_HDR_BIT9) && outer) {
      AndSet(params.ptypes, kBit9);
    }
  }
}

// Run before anything is allocated or locked. The upper limit on segs_cnt protects the copy into
// the profile's own segs array.
harro_status ValidateSegs(const harro_flow_seg* segs, u8 segs_cnt) {
  if (segs_cnt == 0) return HARRO_ERR_INVALID_PARAMETER;
  if (segs_cnt > HARRO_FLOW_SEG_MAX) return HARRO_ERR_MAX_LIMIT;
  if (segs == nullptr) return HARRO_ERR_BAD_POINTER;
  for (u8 i = 0; i < segs_cnt; i++) {
    // A segment can have one network and one transport header at most. SegPtypes and HeaderLength
    // choose with else-if chains and would otherwise take the first and ignore the rest.
    if (MoreThanOne(segs[i].hdrs & kL3Hdrs) || MoreThanOne(segs[i].hdrs & kL4Hdrs)) {
      return HARRO_ERR_INVALID_PARAMETER;
    }
  }
  return HARRO_SUCCESS;
}

// Finds a profile by its full 64-bit id. The caller must hold the block's flow-profile lock, for
// the walk and for as long as it uses the result.
harro_flow_prof* FindProfLocked(harro_hw_tables* t, u8 blk, u64 id) {
  harro_list_head* head = &t->fl_profs[blk];
  for (harro_list_head* e = head->next; e != head; e = e->next) {
    harro_flow_prof* p = HARRO_LIST_ENTRY(e, harro_flow_prof, l_entry);
    if (p->id == id) return p;
  }
  return nullptr;
}

// An entry owns its copy of the actions, so that goes first, while e can still be read.
void FreeEntry(harro_hw* hw, harro_flow_entry* e) {
  harro_free(hw, e->acts);
  harro_free(hw, e);
}

// Empties the profile's entry list under its own lock. The head is read afresh on each turn
// because the entry just handled is gone.
void RemEntries(harro_hw* hw, harro_flow_prof* prof) {
  harro_acquire_lock(&prof->entries_lock);
  while (!harro_list_empty(&prof->entries)) {
    harro_flow_entry* e = HARRO_LIST_ENTRY(prof->entries.next, harro_flow_entry, l_entry);
    harro_list_del(&e->l_entry);
    FreeEntry(hw, e);
  }
  harro_release_lock(&prof->entries_lock);
}

// Frees the memory only. The caller must first have taken the profile off its list and emptied its
// entries.
void FreeProf(harro_hw* hw, harro_flow_prof* prof) {
  harro_destroy_lock(&prof->entries_lock);
  harro_free(hw, prof->acts);
  harro_free(hw, prof);
}

// Removal under the caller's hold of the block's flow-profile lock.
harro_status RemProfLocked(harro_hw* hw, u8 blk, harro_flow_prof* prof) {
  RemEntries(hw, prof);
  // The id is split back into the two halves it was joined from. If this call fails, the profile
  // stays on the block's list, where a later removal can find it again.
  const harro_status status =
      harro_rem_prof(hw, blk, static_cast<u32>(prof->id), static_cast<u32>(prof->id >> 32));
  if (status != HARRO_SUCCESS) return status;
  harro_list_del(&prof->l_entry);
  FreeProf(hw, prof);
  return HARRO_SUCCESS;
}

// Finds the first profile with the same segment count and the same headers in each segment. The
// flags change the rest: direction counts unless it is switched off, while the match masks and the
// VSI count only when asked for. The caller holds the block's lock.
harro_flow_prof* FindProfCondsLocked(harro_hw* hw, harro_hw_tables* t, u8 blk, u32 dir,
                                     const harro_flow_seg* segs, u8 segs_cnt, u16 vsi_handle,
                                     u32 conds) {
  harro_list_head* head = &t->fl_profs[blk];
  for (harro_list_head* e = head->next; e != head; e = e->next) {
    harro_flow_prof* p = HARRO_LIST_ENTRY(e, harro_flow_prof, l_entry);
    if (!(conds & HARRO_FLOW_FIND_PROF_NOT_CHK_DIR) && p->dir != dir) continue;
    if (p->segs_cnt != segs_cnt) continue;
    // With a VSI handle that is not valid the test is skipped instead of failing, so the search
    // then covers the profiles of all VSIs.
    if ((conds & HARRO_FLOW_FIND_PROF_CHK_VSI) && harro_is_vsi_valid(hw, vsi_handle) &&
        !harro_is_bit_set(p->vsis, vsi_handle)) {
      continue;
    }
    bool equal = true;
    for (u8 i = 0; i < segs_cnt && equal; i++) {
      if (p->segs[i].hdrs != segs[i].hdrs) equal = false;
      if ((conds & HARRO_FLOW_FIND_PROF_CHK_FLDS) && p->segs[i].match != segs[i].match) {
        equal = false;
      }
    }
    if (equal) return p;
  }
  return nullptr;
}

// ---- RSS list ----

harro_status RssListAdd(harro_hw* hw, u16 vsi_handle, const harro_flow_prof* prof) {
  const harro_flow_seg& last = prof->segs[prof->segs_cnt - 1];
  harro_list_head* head = &hw->hw_tables->rss_list_head;
  for (harro_list_head* e = head->next; e != head; e = e->next) {
    harro_rss_cfg* r = HARRO_LIST_ENTRY(e, harro_rss_cfg, l_entry);
    if (r->hashed_flds == last.match && r->packet_hdr == last.hdrs) {
      harro_set_bit(vsi_handle, r->vsis);
      return HARRO_SUCCESS;
    }
  }
  auto* r = static_cast<harro_rss_cfg*>(harro_malloc(hw, sizeof(harro_rss_cfg)));
  if (r == nullptr) return HARRO_ERR_NO_MEMORY;
  // Only one bit is set here and the rest of the map is not cleared, so this counts on
  // harro_malloc returning zeroed memory.
  harro_set_bit(vsi_handle, r->vsis);
  r->hashed_flds = last.match;
  r->packet_hdr = last.hdrs;
  harro_list_add_tail(&r->l_entry, head);
  return HARRO_SUCCESS;
}

// Clears the VSI's bit and frees the entry when no VSI is left. Finding no entry is normal: when
// both forms are removed, the first call may already have freed it.
void RssListRem(harro_hw* hw, u16 vsi_handle, const harro_flow_prof* prof) {
  const harro_flow_seg& last = prof->segs[prof->segs_cnt - 1];
  harro_list_head* head = &hw->hw_tables->rss_list_head;
  for (harro_list_head* e = head->next; e != head; e = e->next) {
    harro_rss_cfg* r = HARRO_LIST_ENTRY(e, harro_rss_cfg, l_entry);
    if (r->hashed_flds != last.match || r->packet_hdr != last.hdrs) continue;
    harro_clear_bit(vsi_handle, r->vsis);
    if (!harro_is_any_bit_set(r->vsis, HARRO_MAX_VSI)) {
      harro_list_del(&r->l_entry);
      harro_free(hw, r);
    }
    return;
  }
}

// Segment n - 1 of an RSS configuration: one field per hashed-field bit.
harro_status RssSeg(harro_flow_seg* seg, u64 hashed, u32 hdrs) {
  // harro_flow_set_fld adds the header that belongs to each field, so address fields alone already
  // imply their network header. Fields whose table row has no header need it from hdrs.
  for (u8 fld = 0; fld < HARRO_FLOW_FIELD_MAX; fld++) {
    if (hashed & (u64{1} << fld)) {
      harro_flow_set_fld(seg, static_cast<harro_flow_field>(fld), HARRO_FLOW_FLD_OFF_INVAL,
                         HARRO_FLOW_FLD_OFF_INVAL, HARRO_FLOW_FLD_OFF_INVAL, false);
    }
  }
  seg->hdrs |= hdrs;
  // The check comes after the fields have added their headers. A hashed field that brings in
  // Ethernet, VLAN or ARP is therefore refused too, not just such a bit in hdrs.
  if (seg->hdrs & ~kRssHdrs) return HARRO_ERR_INVALID_PARAMETER;
  if (MoreThanOne(seg->hdrs & kRssL3) || MoreThanOne(seg->hdrs & kRssL4)) {
    return HARRO_ERR_WRONG_CONFIGURATION;
  }
  return HARRO_SUCCESS;
}

// The segments must come back zeroed: RssSeg only adds bits, and with two segments the outer one
// is used without ever being written.
harro_flow_seg* NewSegs(harro_hw* hw, u8 segs_cnt) {
  return static_cast<harro_flow_seg*>(harro_malloc(hw, segs_cnt * sizeof(harro_flow_seg)));
}

// Adds one form (one or two segments) of a configuration; under the RSS
// lock.
harro_status AddRssCfgSync(harro_hw* hw, u16 vsi_handle, u64 hashed, u32 hdrs, u8 segs_cnt) {
  if (segs_cnt == 0 || segs_cnt > HARRO_FLOW_SEG_MAX) return HARRO_ERR_INVALID_PARAMETER;
  harro_flow_seg* segs = NewSegs(hw, segs_cnt);
  if (segs == nullptr) return HARRO_ERR_NO_MEMORY;
  // The hash fields describe the last segment: the only one for plain packets, the inner one for
  // tunnelled packets.
  harro_status status = RssSeg(&segs[segs_cnt - 1], hashed, hdrs);
  if (status != HARRO_SUCCESS) {
    harro_free(hw, segs);
    return status;
  }
  harro_hw_tables* t = hw->hw_tables;
  const u8 blk = HARRO_BLK_HASH;
  harro_acquire_lock(&t->fl_profs_locks[blk]);
  // The searches go from narrow to wide: this VSI with these fields, this VSI with these headers
  // but other fields, then any VSI with these fields. Only when all three find nothing is a new
  // profile made.
  harro_flow_prof* prof =
      FindProfCondsLocked(hw, t, blk, HARRO_FLOW_RX, segs, segs_cnt, vsi_handle,
                          HARRO_FLOW_FIND_PROF_CHK_FLDS | HARRO_FLOW_FIND_PROF_CHK_VSI);
  if (prof != nullptr) goto out;  // the VSI has it already

  // The VSI has another profile for these headers: it gives it up.
  prof = FindProfCondsLocked(hw, t, blk, HARRO_FLOW_RX, segs, segs_cnt, vsi_handle,
                             HARRO_FLOW_FIND_PROF_CHK_VSI);
  if (prof != nullptr) {
    status = harro_flow_disassoc_prof(hw, blk, prof, vsi_handle);
    if (status != HARRO_SUCCESS) goto out;
    // Must come before the removal below, because it reads the fields and headers from the old
    // profile, which RemProfLocked frees.
    RssListRem(hw, vsi_handle, prof);
    // Other VSIs may still hash with the old profile, so it goes only when the last one has left
    // it.
    if (!harro_is_any_bit_set(prof->vsis, HARRO_MAX_VSI)) {
      status = RemProfLocked(hw, blk, prof);
      if (status != HARRO_SUCCESS) goto out;
    }
  }

  // Another VSI's profile with the same fields is shared.
  prof = FindProfCondsLocked(hw, t, blk, HARRO_FLOW_RX, segs, segs_cnt, vsi_handle,
                             HARRO_FLOW_FIND_PROF_CHK_FLDS);
  if (prof != nullptr) {
    status = harro_flow_assoc_prof(hw, blk, prof, vsi_handle);
    if (status == HARRO_SUCCESS) status = RssListAdd(hw, vsi_handle, prof);
    goto out;
  }

  {
    // The id is built from the configuration itself. Hashing fields 11 and 12 gives the low half
    // 0x1800. The inner braces keep these constants out of the reach of the jumps to out, since
    // C++ forbids jumping past an initialised variable in the same scope.
    const u32 id_low = static_cast<u32>(hashed);
    // The headers take the low 30 bits. The top bit tells the two-segment form from the
    // one-segment form, which would otherwise get the same id for the same fields.
    const u32 id_high = (segs[segs_cnt - 1].hdrs & 0x3FFFFFFFu) | (segs_cnt == 2 ? 0x80000000u : 0);
    // harro_flow_add_prof takes this lock itself, so it is dropped for the call and taken again
    // before the profile is given to the VSI and before the common exit releases it.
    harro_release_lock(&t->fl_profs_locks[blk]);
    status = harro_flow_add_prof(hw, blk, HARRO_FLOW_RX, id_low, id_high, segs, segs_cnt, nullptr,
                                 0, &prof);
    harro_acquire_lock(&t->fl_profs_locks[blk]);
    if (status != HARRO_SUCCESS) goto out;
    status = harro_flow_assoc_prof(hw, blk, prof, vsi_handle);
    // A new profile that could not be given to its VSI has no user, so it is taken out again; the
    // status returned is that of the failed association.
    if (status != HARRO_SUCCESS) {
      (void)RemProfLocked(hw, blk, prof);
      goto out;
    }
    status = RssListAdd(hw, vsi_handle, prof);
  }
out:
  harro_release_lock(&t->fl_profs_locks[blk]);
  harro_free(hw, segs);
  return status;
}

// Counterpart of AddRssCfgSync for one form, also run under the RSS lock. It builds the same
// segment description to find the profile, takes the VSI off it and removes the profile after its
// last VSI.
harro_status RemRssCfgSync(harro_hw* hw, u16 vsi_handle, u64 hashed, u32 hdrs, u8 segs_cnt) {
  harro_flow_seg* segs = NewSegs(hw, segs_cnt);
  if (segs == nullptr) return HARRO_ERR_NO_MEMORY;
  harro_status status = RssSeg(&segs[segs_cnt - 1], hashed, hdrs);
  if (status != HARRO_SUCCESS) {
    harro_free(hw, segs);
    return status;
  }
  harro_hw_tables* t = hw->hw_tables;
  const u8 blk = HARRO_BLK_HASH;
  harro_acquire_lock(&t->fl_profs_locks[blk]);
  harro_flow_prof* prof = FindProfCondsLocked(hw, t, blk, HARRO_FLOW_RX, segs, segs_cnt, vsi_handle,
                                              HARRO_FLOW_FIND_PROF_CHK_FLDS);
  if (prof == nullptr) {
    status = HARRO_ERR_DOES_NOT_EXIST;
  } else {
    status = harro_flow_disassoc_prof(hw, blk, prof, vsi_handle);
    if (status == HARRO_SUCCESS) {
      // As when adding, the list is updated while the profile can still be read; the line after it
      // may free the profile.
      RssListRem(hw, vsi_handle, prof);
      if (!harro_is_any_bit_set(prof->vsis, HARRO_MAX_VSI)) status = RemProfLocked(hw, blk, prof);
    }
  }
  harro_release_lock(&t->fl_profs_locks[blk]);
  harro_free(hw, segs);
  return status;
}

// Common entry test of the RSS calls. After it, hw and hw->hw_tables can be used without further
// null checks.
bool RssReady(harro_hw* hw, u16 vsi_handle) {
  return Tables(hw) != nullptr && harro_is_vsi_valid(hw, vsi_handle);
}

}  // namespace

// One row per field, in the order of the field enum and of kFieldProt: the header the field brings
// in, its bit offset from the start of its protocol header, and its size in bits. All three orders
// must change together. Rows with header 0 do not pull in a header, so the caller has to name it.
const struct harro_flow_fld_info harro_flds_info[HARRO_FLOW_FIELD_MAX] = {
    {HARRO_FLOW_SEG_HDR_ETH, 0, 48},
    {HARRO_FLOW_SEG_HDR_ETH, 48, 48},
    {HARRO_FLOW_SEG_HDR_VLAN, 96, 16},
    {HARRO_FLOW_SEG_HDR_VLAN, 112, 16},
    {HARRO_FLOW_SEG_HDR_ETH, 96, 16},
    {HARRO_FLOW_SEG_HDR_IPV4, 8, 8},
    {HARRO_FLOW_SEG_HDR_IPV6, 0, 8},
    {0, 64, 8},
    {0, 72, 8},
    {0, 56, 8},
    {0, 48, 8},
    {HARRO_FLOW_SEG_HDR_IPV4, 96, 32},
    {HARRO_FLOW_SEG_HDR_IPV4, 128, 32},
    {HARRO_FLOW_SEG_HDR_IPV6, 64, 128},
    {HARRO_FLOW_SEG_HDR_IPV6, 192, 128},
    {HARRO_FLOW_SEG_HDR_TCP, 0, 16},
    {HARRO_FLOW_SEG_HDR_TCP, 16, 16},
    {HARRO_FLOW_SEG_HDR_UDP, 0, 16},
    {HARRO_FLOW_SEG_HDR_UDP, 16, 16},
    {HARRO_FLOW_SEG_HDR_SCTP, 0, 16},
    {HARRO_FLOW_SEG_HDR_SCTP, 16, 16},
    {HARRO_FLOW_SEG_HDR_TCP, 104, 8},
    {HARRO_FLOW_SEG_HDR_ARP, 112, 32},
    {HARRO_FLOW_SEG_HDR_ARP, 192, 32},
    {HARRO_FLOW_SEG_HDR_ARP, 64, 48},
    {HARRO_FLOW_SEG_HDR_ARP, 144, 48},
    {HARRO_FLOW_SEG_HDR_ARP, 48, 16},
    {HARRO_FLOW_SEG_HDR_ICMP, 0, 8},
    {HARRO_FLOW_SEG_HDR_ICMP, 8, 8},
    {HARRO_FLOW_SEG_HDR_BIT9, 96, 32},
};

// ---- Segments ----

void harro_flow_set_fld(struct harro_flow_seg* seg, enum harro_flow_field fld, u16 val_loc,
                        u16 mask_loc, u16 last_loc, bool range) {
  // An unknown field is ignored without a message; past the check, the shift and both table
  // lookups stay in range.
  if (seg == nullptr || fld >= HARRO_FLOW_FIELD_MAX) return;
  const u64 bit = u64{1} << fld;
  seg->match |= bit;
  if (range) seg->range |= bit;
  harro_flow_fld& f = seg->fields[fld];
  f.type = range ? HARRO_FLOW_FLD_TYPE_RANGE : HARRO_FLOW_FLD_TYPE_REG;
  f.val = val_loc;
  f.mask = mask_loc;
  f.last = last_loc;
  // Adding a field also adds the header it lives in, so the packet types chosen later fit the
  // fields extracted.
  seg->hdrs |= harro_flds_info[fld].hdr;
}

// A prefix field keeps its prefix size in place of the last value.
void harro_flow_set_fld_prefix(struct harro_flow_seg* seg, enum harro_flow_field fld, u16 val_loc,
                               u16 pref_loc, u8 pref_sz) {
  if (seg == nullptr || fld >= HARRO_FLOW_FIELD_MAX) return;
  // The plain call comes first because it sets the type to regular and fills last; the two lines
  // after it replace those with the prefix values.
  harro_flow_set_fld(seg, fld, val_loc, pref_loc, HARRO_FLOW_FLD_OFF_INVAL, false);
  seg->fields[fld].type = HARRO_FLOW_FLD_TYPE_PREFIX;
  seg->fields[fld].last = pref_sz;
}

void harro_flow_add_fld_raw(struct harro_flow_seg* seg, u16 off, u8 len, u16 val_loc,
                            u16 mask_loc) {
  if (seg == nullptr) return;
  // Fields beyond the array are not stored, but the counter below still rises.
  if (seg->raws_cnt < HARRO_FLOW_SEG_RAW_FLD_MAX) {
    harro_flow_seg_fld_raw& raw = seg->raws[seg->raws_cnt];
    raw.off = off;
    raw.info.type = HARRO_FLOW_FLD_TYPE_SIZE;
    raw.info.val = val_loc;
    raw.info.mask = mask_loc;
    raw.info.last = len;
  }
  // Stopping at 0xFF keeps the 8-bit counter from wrapping to a small value, which would hide the
  // dropped fields from XtrctRaw.
  if (seg->raws_cnt < 0xFF) seg->raws_cnt++;
}

// ---- Flow profiles ----

harro_status harro_flow_add_prof(struct harro_hw* hw, u8 blk, u32 dir, u32 id_low, u32 id_high,
                                 const struct harro_flow_seg* segs, u8 segs_cnt,
                                 const struct harro_flow_action* acts, u8 acts_cnt,
                                 struct harro_flow_prof** prof) {
  // Builds a profile in software, has it programmed and only then lists it, all under the block's
  // lock. Each failure frees what was made so far, so a profile on the list always has its
  // counterpart from harro_add_prof. The caller's pointer is written on success only.
  harro_status status = ValidateSegs(segs, segs_cnt);
  if (status != HARRO_SUCCESS) return status;
  harro_hw_tables* t = Tables(hw);
  harro_blk_info* b = harro_blk(hw, blk);
  if (t == nullptr || b == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if (acts_cnt != 0 && acts == nullptr) return HARRO_ERR_BAD_POINTER;
  harro_acquire_lock(&t->fl_profs_locks[blk]);
  auto* p = static_cast<harro_flow_prof*>(harro_malloc(hw, sizeof(harro_flow_prof)));
  if (p == nullptr) {
    harro_release_lock(&t->fl_profs_locks[blk]);
    return HARRO_ERR_NO_MEMORY;
  }
  p->id = Cookie(id_low, id_high);
  p->dir = dir;
  p->segs_cnt = segs_cnt;
  // The profile keeps its own copy, so the caller may free its segments afterwards. The extraction
  // results are written into this copy.
  std::memcpy(static_cast<void*>(p->segs), segs, segs_cnt * sizeof(harro_flow_seg));
  if (acts != nullptr && acts_cnt != 0) {
    p->acts = static_cast<harro_flow_action*>(
        harro_memdup(hw, acts, acts_cnt * sizeof(harro_flow_action), HARRO_NONDMA_TO_NONDMA));
    if (p->acts == nullptr) {
      harro_free(hw, p);
      harro_release_lock(&t->fl_profs_locks[blk]);
      return HARRO_ERR_NO_MEMORY;
    }
    p->acts_cnt = acts_cnt;
  }
  Params params{};
  params.blk = blk;
  params.prof = p;
  // The block's vector width is capped at the size of es, so Place cannot write past the array
  // even for a wider block.
  params.fvw = b->es.fvw < HARRO_FLOW_FV_MAX ? b->es.fvw : HARRO_FLOW_FV_MAX;
  params.reverse = b->reverse;
  // Positions that no field takes must read as unused. Zeros would not do, since protocol id 0
  // with offset 0 looks like an ordinary word.
  for (harro_fv_word& w : params.es) {
    w.prot_id = HARRO_PROT_INVALID;
    w.off = HARRO_FV_OFFSET_INVAL;
    w.resvrd = 0;
  }
  SegPtypes(params);
  status = CreateXtrctSeq(params);
  if (status != HARRO_SUCCESS) {
    harro_debug(hw, HARRO_DBG_FLOW, "Error processing a flow's packet segments\n");
  } else {
    status = harro_add_prof(hw, blk, id_low, id_high, params.ptypes, params.es);
    if (status != HARRO_SUCCESS)
      harro_debug(hw, HARRO_DBG_FLOW, "Error adding a HW flow profile\n");
  }
  if (status != HARRO_SUCCESS) {
    FreeProf(hw, p);
    harro_release_lock(&t->fl_profs_locks[blk]);
    return status;
  }
  harro_list_init(&p->entries);
  harro_init_lock(&p->entries_lock);
  harro_list_add_tail(&p->l_entry, &t->fl_profs[blk]);
  harro_release_lock(&t->fl_profs_locks[blk]);
  if (prof != nullptr) *prof = p;
  return HARRO_SUCCESS;
}

// Removes by id, whichever VSIs still use the profile: unlike the RSS paths, it does not look at
// the vsis map.
harro_status harro_flow_rem_prof(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high) {
  harro_hw_tables* t = Tables(hw);
  if (t == nullptr || blk >= HARRO_BLK_COUNT) return HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&t->fl_profs_locks[blk]);
  harro_flow_prof* p = FindProfLocked(t, blk, Cookie(id_low, id_high));
  const harro_status status = p == nullptr ? HARRO_ERR_DOES_NOT_EXIST : RemProfLocked(hw, blk, p);
  harro_release_lock(&t->fl_profs_locks[blk]);
  return status;
}

// Takes the lock for the search only. The pointer outlives it, so the caller has to make sure that
// nobody removes the profile while it is in use.
struct harro_flow_prof* harro_flow_find_prof_conds(struct harro_hw* hw, u8 blk, u32 dir,
                                                   const struct harro_flow_seg* segs, u8 segs_cnt,
                                                   u16 vsi_handle, u32 conds) {
  harro_hw_tables* t = Tables(hw);
  if (t == nullptr || blk >= HARRO_BLK_COUNT || segs == nullptr) return nullptr;
  harro_acquire_lock(&t->fl_profs_locks[blk]);
  harro_flow_prof* p = FindProfCondsLocked(hw, t, blk, dir, segs, segs_cnt, vsi_handle, conds);
  harro_release_lock(&t->fl_profs_locks[blk]);
  return p;
}

u64 harro_flow_find_prof(struct harro_hw* hw, u8 blk, u32 dir, const struct harro_flow_seg* segs,
                         u8 segs_cnt) {
  // HARRO_MAX_VSI is only a filler: without HARRO_FLOW_FIND_PROF_CHK_VSI the handle is not looked
  // at.
  harro_flow_prof* p = harro_flow_find_prof_conds(hw, blk, dir, segs, segs_cnt, HARRO_MAX_VSI,
                                                  HARRO_FLOW_FIND_PROF_CHK_FLDS);
  return p != nullptr ? p->id : HARRO_FLOW_PROF_ID_INVAL;
}

harro_status harro_flow_assoc_vsig_vsi(struct harro_hw* hw, u8 blk, u16 vsi_handle, u16 vsig) {
  harro_hw_tables* t = Tables(hw);
  if (t == nullptr || blk >= HARRO_BLK_COUNT || !harro_is_vsi_valid(hw, vsi_handle)) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  harro_acquire_lock(&t->fl_profs_locks[blk]);
  // Callers name VSIs by handle, while the block's functions take the hardware number, so the
  // handle is translated on the way. The same holds for adding and removing a profile below.
  const harro_status status =
      harro_move_vsi_update(hw, blk, harro_get_hw_vsi_num(hw, vsi_handle), vsig);
  harro_release_lock(&t->fl_profs_locks[blk]);
  return status;
}

harro_status harro_flow_get_hw_prof(struct harro_hw* hw, u8 blk, u32 id_low, u32 id_high,
                                    u8* hw_prof) {
  if (hw_prof == nullptr) return HARRO_ERR_BAD_POINTER;
  // Looks the id up in the block's profile map instead of the flow-profile list; the output is
  // left untouched when there is no entry.
  harro_prof_map* map = harro_find_prof_map(hw, blk, id_low, id_high);
  if (map == nullptr) return HARRO_ERR_DOES_NOT_EXIST;
  *hw_prof = map->prof_id;
  return HARRO_SUCCESS;
}

// Gives a profile to a VSI. The vsis map, indexed by handle, records who has it, and the bit is
// set only after the hardware call has succeeded. The calls in this file are made with the block's
// lock held.
harro_status harro_flow_assoc_prof(struct harro_hw* hw, u8 blk, struct harro_flow_prof* prof,
                                   u16 vsi_handle) {
  if (prof == nullptr || !harro_is_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  // Asking twice is harmless: the second call succeeds without touching the hardware.
  // harro_flow_add_entry depends on this, as it associates the VSI again for each entry.
  if (harro_is_bit_set(prof->vsis, vsi_handle)) return HARRO_SUCCESS;
  const harro_status status =
      harro_add_prof_id_flow(hw, blk, harro_get_hw_vsi_num(hw, vsi_handle),
                             static_cast<u32>(prof->id), static_cast<u32>(prof->id >> 32));
  if (status != HARRO_SUCCESS) {
    harro_debug(hw, HARRO_DBG_FLOW, "HW profile add failed, %d\n", status);
    return status;
  }
  harro_set_bit(vsi_handle, prof->vsis);
  return HARRO_SUCCESS;
}

// Mirror of harro_flow_assoc_prof. A VSI that does not have the profile counts as success, and a
// failed hardware call leaves the bit set, so the map still shows the VSI as a user.
harro_status harro_flow_disassoc_prof(struct harro_hw* hw, u8 blk, struct harro_flow_prof* prof,
                                      u16 vsi_handle) {
  if (prof == nullptr || !harro_is_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  if (!harro_is_bit_set(prof->vsis, vsi_handle)) return HARRO_SUCCESS;
  const harro_status status =
      harro_rem_prof_id_flow(hw, blk, harro_get_hw_vsi_num(hw, vsi_handle),
                             static_cast<u32>(prof->id), static_cast<u32>(prof->id >> 32));
  if (status != HARRO_SUCCESS) {
    harro_debug(hw, HARRO_DBG_FLOW, "HW profile remove failed, %d\n", status);
    return status;
  }
  harro_clear_bit(vsi_handle, prof->vsis);
  return HARRO_SUCCESS;
}

// Frees the software state of a block without calling harro_rem_prof, so nothing is taken out of
// the hardware tables here. Entries go before their profile, since their list head lies inside it.
void harro_free_flow_profs(struct harro_hw* hw, u8 blk) {
  harro_hw_tables* t = Tables(hw);
  // A null next pointer marks a list that was never set up; neither the list nor its lock is
  // touched then.
  if (t == nullptr || blk >= HARRO_BLK_COUNT || t->fl_profs[blk].next == nullptr) return;
  harro_acquire_lock(&t->fl_profs_locks[blk]);
  while (!harro_list_empty(&t->fl_profs[blk])) {
    harro_flow_prof* p = HARRO_LIST_ENTRY(t->fl_profs[blk].next, harro_flow_prof, l_entry);
    RemEntries(hw, p);
    harro_list_del(&p->l_entry);
    FreeProf(hw, p);
  }
  harro_release_lock(&t->fl_profs_locks[blk]);
}

// ---- Flow entries ----

harro_status harro_flow_add_entry(struct harro_hw* hw, u8 blk, u64 prof_id, u64 entry_id,
                                  u16 vsi_handle, u32 prio, void* data,
                                  const struct harro_flow_action* acts, u8 acts_cnt, u64* entry_h) {
  if (acts_cnt != 0 && acts == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if (entry_h == nullptr) return HARRO_ERR_BAD_POINTER;
  // Entries of the hash block need no match data; for other blocks it is required.
  if (data == nullptr && blk != HARRO_BLK_HASH) return HARRO_ERR_BAD_POINTER;
  if (!harro_is_vsi_valid(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  harro_hw_tables* t = Tables(hw);
  if (t == nullptr || blk >= HARRO_BLK_COUNT) return HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&t->fl_profs_locks[blk]);
  harro_flow_prof* prof = FindProfLocked(t, blk, prof_id);
  if (prof == nullptr) {
    harro_release_lock(&t->fl_profs_locks[blk]);
    return HARRO_ERR_DOES_NOT_EXIST;
  }
  auto* e = static_cast<harro_flow_entry*>(harro_malloc(hw, sizeof(harro_flow_entry)));
  harro_status status = e == nullptr ? HARRO_ERR_NO_MEMORY : HARRO_SUCCESS;
  if (status == HARRO_SUCCESS && acts_cnt != 0) {
    // The entry keeps its own copy of the actions.
    e->acts = static_cast<harro_flow_action*>(
        harro_memdup(hw, acts, acts_cnt * sizeof(harro_flow_action), HARRO_NONDMA_TO_NONDMA));
    if (e->acts == nullptr) status = HARRO_ERR_NO_MEMORY;
    e->acts_cnt = acts_cnt;
  }
  // Adding an entry also gives the profile to the entry's VSI. This happens under the block's
  // lock, together with the search that found the profile.
  if (status == HARRO_SUCCESS) status = harro_flow_assoc_prof(hw, blk, prof, vsi_handle);
  harro_release_lock(&t->fl_profs_locks[blk]);
  if (status != HARRO_SUCCESS) {
    if (e != nullptr) FreeEntry(hw, e);
    return status;
  }
  e->id = entry_id;
  e->prof = prof;
  e->priority = prio;
  e->vsi_handle = vsi_handle;
  if (blk != 2 && blk != HARRO_BLK_HASH) {
    FreeEntry(hw, e);
    return HARRO_ERR_NOT_IMPLEMENTED;
  }
  // Only the profile's own list changes here, so its entry lock is enough. The handle returned is
  // the address of the entry, which stays valid until the entry is removed or its profile goes.
  harro_acquire_lock(&prof->entries_lock);
  harro_list_add_tail(&e->l_entry, &prof->entries);
  harro_release_lock(&prof->entries_lock);
  *entry_h = reinterpret_cast<u64>(e);
  return HARRO_SUCCESS;
}

// A handle is checked against the entries the profiles hold before it is
// used.
harro_status harro_flow_rem_entry(struct harro_hw* hw, u64 entry_h) {
  harro_hw_tables* t = Tables(hw);
  if (t == nullptr || entry_h == 0) return HARRO_ERR_INVALID_PARAMETER;
  for (u8 blk = 0; blk < HARRO_BLK_COUNT; blk++) {
    harro_list_head* head = &t->fl_profs[blk];
    if (head->next == nullptr) continue;
    for (harro_list_head* pe = head->next; pe != head; pe = pe->next) {
      harro_flow_prof* prof = HARRO_LIST_ENTRY(pe, harro_flow_prof, l_entry);
      for (harro_list_head* ee = prof->entries.next; ee != &prof->entries; ee = ee->next) {
        harro_flow_entry* e = HARRO_LIST_ENTRY(ee, harro_flow_entry, l_entry);
        // The handle is compared as a plain number and never followed, so a stale or made-up value
        // ends in HARRO_ERR_DOES_NOT_EXIST.
        if (reinterpret_cast<u64>(e) != entry_h) continue;
        harro_acquire_lock(&prof->entries_lock);
        harro_list_del(&e->l_entry);
        harro_release_lock(&prof->entries_lock);
        FreeEntry(hw, e);
        return HARRO_SUCCESS;
      }
    }
  }
  return HARRO_ERR_DOES_NOT_EXIST;
}

// Translates the caller's entry id into the handle that harro_flow_rem_entry takes, or 0 if there
// is none. With duplicate ids the first in list order wins.
u64 harro_flow_find_entry(struct harro_hw* hw, u8 blk, u64 entry_id) {
  harro_hw_tables* t = Tables(hw);
  if (t == nullptr || blk >= HARRO_BLK_COUNT || t->fl_profs[blk].next == nullptr) return 0;
  u64 found = 0;
  harro_acquire_lock(&t->fl_profs_locks[blk]);
  harro_list_head* head = &t->fl_profs[blk];
  for (harro_list_head* pe = head->next; pe != head && found == 0; pe = pe->next) {
    harro_flow_prof* prof = HARRO_LIST_ENTRY(pe, harro_flow_prof, l_entry);
    // The entry lock is taken inside the block's profile lock. Code that needs both has to keep
    // this order to avoid a deadlock.
    harro_acquire_lock(&prof->entries_lock);
    for (harro_list_head* ee = prof->entries.next; ee != &prof->entries; ee = ee->next) {
      harro_flow_entry* e = HARRO_LIST_ENTRY(ee, harro_flow_entry, l_entry);
      if (e->id == entry_id) {
        found = reinterpret_cast<u64>(e);
        break;
      }
    }
    harro_release_lock(&prof->entries_lock);
  }
  harro_release_lock(&t->fl_profs_locks[blk]);
  return found;
}

// ---- RSS hash configurations ----

harro_status harro_add_rss_cfg(struct harro_hw* hw, u16 vsi_handle, u32 hashed_flds_low,
                               u32 hashed_flds_high, u32 addl_hdrs) {
  const u64 hashed = Cookie(hashed_flds_low, hashed_flds_high);
  if (hashed == 0 || !RssReady(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&hw->hw_tables->rss_locks);
  // Each configuration exists twice, for plain packets and for tunnelled ones hashed on their
  // inner headers. The RSS lock is held over both, and the second form is tried only after the
  // first has succeeded.
  harro_status status = AddRssCfgSync(hw, vsi_handle, hashed, addl_hdrs, 1);
  if (status == HARRO_SUCCESS) status = AddRssCfgSync(hw, vsi_handle, hashed, addl_hdrs, 2);
  harro_release_lock(&hw->hw_tables->rss_locks);
  return status;
}

harro_status harro_rem_rss_cfg(struct harro_hw* hw, u16 vsi_handle, u32 hashed_flds_low,
                               u32 hashed_flds_high, u32 addl_hdrs) {
  const u64 hashed = Cookie(hashed_flds_low, hashed_flds_high);
  if (hashed == 0 || !RssReady(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  harro_acquire_lock(&hw->hw_tables->rss_locks);
  // Takes the two forms away in the order in which they were added. A form that has no profile
  // gives HARRO_ERR_DOES_NOT_EXIST and ends the removal there.
  harro_status status = RemRssCfgSync(hw, vsi_handle, hashed, addl_hdrs, 1);
  if (status == HARRO_SUCCESS) status = RemRssCfgSync(hw, vsi_handle, hashed, addl_hdrs, 2);
  harro_release_lock(&hw->hw_tables->rss_locks);
  return status;
}

u64 harro_get_rss_cfg(struct harro_hw* hw, u16 vsi_handle, u32 hdrs) {
  if (hdrs == 0 || !RssReady(hw, vsi_handle)) return 0;
  u64 hashed = 0;
  harro_acquire_lock(&hw->hw_tables->rss_locks);
  harro_list_head* head = &hw->hw_tables->rss_list_head;
  for (harro_list_head* e = head->next; e != head; e = e->next) {
    harro_rss_cfg* r = HARRO_LIST_ENTRY(e, harro_rss_cfg, l_entry);
    // The headers must match exactly, including those the fields brought in: a configuration on
    // IPv4 addresses and TCP ports is found with both header bits, not with IPv4 alone. The first
    // match is returned, and 0 means none.
    if (harro_is_bit_set(r->vsis, vsi_handle) && r->packet_hdr == hdrs) {
      hashed = r->hashed_flds;
      break;
    }
  }
  harro_release_lock(&hw->hw_tables->rss_locks);
  return hashed;
}

namespace {

// Maps a group of hash-type bits to the one field set that serves them all.
struct HashGroup {
  u64 bits;
  u64 fields;
};
constexpr u64 Bit(unsigned b) {
  return u64{1} << b;
}
constexpr u64 kV4Addrs = Bit(HARRO_FLOW_FIELD_IPV4_SA) | Bit(HARRO_FLOW_FIELD_IPV4_DA);
constexpr u64 kV6Addrs = Bit(HARRO_FLOW_FIELD_IPV6_SA) | Bit(HARRO_FLOW_FIELD_IPV6_DA);
constexpr u64 kTcpPorts = Bit(HARRO_FLOW_FIELD_TCP_SRC) | Bit(HARRO_FLOW_FIELD_TCP_DST);
constexpr u64 kUdpPorts = Bit(HARRO_FLOW_FIELD_UDP_SRC) | Bit(HARRO_FLOW_FIELD_UDP_DST);
constexpr u64 kSctpPorts = Bit(HARRO_FLOW_FIELD_SCTP_SRC) | Bit(HARRO_FLOW_FIELD_SCTP_DST);
// The order counts: each family has its address-only row first, followed by the rows that add TCP,
// UDP and SCTP ports. The headers are not listed because harro_flow_set_fld derives them from the
// fields.
constexpr HashGroup kHashGroups[] = {
    {Bit(35) | Bit(36), kV4Addrs},
    {Bit(32) | Bit(33), kV4Addrs | kTcpPorts},
    {Bit(29) | Bit(30) | Bit(31), kV4Addrs | kUdpPorts},
    {Bit(34), kV4Addrs | kSctpPorts},
    {Bit(45) | Bit(46), kV6Addrs},
    {Bit(42) | Bit(43), kV6Addrs | kTcpPorts},
    {Bit(39) | Bit(40) | Bit(41), kV6Addrs | kUdpPorts},
    {Bit(44), kV6Addrs | kSctpPorts},
};
constexpr u64 kHashV4 = 0xFFull << 29;  // bits 29-36
constexpr u64 kHashV6 = 0xFFull << 39;  // bits 39-46

}  // namespace

harro_status harro_add_hash_type_cfg(struct harro_hw* hw, u16 vsi_handle, u32 mask_low,
                                     u32 mask_high) {
  u64 mask = Cookie(mask_low, mask_high);
  if (mask == 0 || !RssReady(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  // Bits 37 and 38 lie between the two families and are refused like those below 29 or above 46.
  // The whole call fails before anything is configured.
  if (mask & ~(kHashV4 | kHashV6)) return HARRO_ERR_WRONG_CONFIGURATION;
  // Any type of a family also switches on its address-only hash. Bit 33 alone thus yields two
  // configurations: IPv4 addresses, and IPv4 addresses with TCP ports.
  if (mask & kHashV4) mask |= Bit(35) | Bit(36);
  if (mask & kHashV6) mask |= Bit(45) | Bit(46);
  // IPv4 groups first, in the table's order, then IPv6.
  for (const HashGroup& g : kHashGroups) {
    // One bit of a group is enough, and several still give one configuration: bits 29, 30 and 31
    // together add the UDP one once.
    if (!(mask & g.bits)) continue;
    mask &= ~g.bits;
    const harro_status status = harro_add_rss_cfg(hw, vsi_handle, static_cast<u32>(g.fields),
                                                  static_cast<u32>(g.fields >> 32), 0);
    if (status != HARRO_SUCCESS) return status;
  }
  return HARRO_SUCCESS;
}

// Takes the VSI off its hash profiles but leaves the RSS list alone, so harro_replay_rss_cfg can
// build them again. harro_rem_vsi_rss_list is the call that forgets the configurations.
harro_status harro_rem_vsi_rss_cfg(struct harro_hw* hw, u16 vsi_handle) {
  if (!RssReady(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  harro_hw_tables* t = hw->hw_tables;
  const u8 blk = HARRO_BLK_HASH;
  harro_status status = HARRO_SUCCESS;
  harro_acquire_lock(&t->fl_profs_locks[blk]);
  harro_list_head* head = &t->fl_profs[blk];
  for (harro_list_head* e = head->next; e != head && status == HARRO_SUCCESS;) {
    harro_flow_prof* p = HARRO_LIST_ENTRY(e, harro_flow_prof, l_entry);
    // Moves on before the work, because RemProfLocked may free p and its list link with it. The
    // first error ends the walk through the loop condition.
    e = e->next;
    if (!harro_is_bit_set(p->vsis, vsi_handle)) continue;
    status = harro_flow_disassoc_prof(hw, blk, p, vsi_handle);
    if (status == HARRO_SUCCESS && !harro_is_any_bit_set(p->vsis, HARRO_MAX_VSI)) {
      status = RemProfLocked(hw, blk, p);
    }
  }
  harro_release_lock(&t->fl_profs_locks[blk]);
  return status;
}

// Drops the VSI from each remembered configuration and frees those without users. The profiles in
// the hash block are not touched, so this changes what a later replay restores, not the current
// hashing.
void harro_rem_vsi_rss_list(struct harro_hw* hw, u16 vsi_handle) {
  if (!RssReady(hw, vsi_handle)) return;
  harro_acquire_lock(&hw->hw_tables->rss_locks);
  harro_list_head* head = &hw->hw_tables->rss_list_head;
  for (harro_list_head* e = head->next; e != head;) {
    harro_rss_cfg* r = HARRO_LIST_ENTRY(e, harro_rss_cfg, l_entry);
    e = e->next;
    harro_clear_bit(vsi_handle, r->vsis);
    if (!harro_is_any_bit_set(r->vsis, HARRO_MAX_VSI)) {
      harro_list_del(&r->l_entry);
      harro_free(hw, r);
    }
  }
  harro_release_lock(&hw->hw_tables->rss_locks);
}

// Builds the VSI's hash profiles again from the RSS list. If the VSI still has a profile with the
// same fields, AddRssCfgSync returns at once. Otherwise RssListAdd finds the existing entry, so
// the list does not grow during the walk.
harro_status harro_replay_rss_cfg(struct harro_hw* hw, u16 vsi_handle) {
  if (!RssReady(hw, vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  harro_status status = HARRO_SUCCESS;
  harro_acquire_lock(&hw->hw_tables->rss_locks);
  harro_list_head* head = &hw->hw_tables->rss_list_head;
  // The list does not store the segment count, so it is walked once for each form: first all plain
  // ones, then all tunnelled ones.
  for (u8 segs_cnt = 1; segs_cnt <= HARRO_FLOW_SEG_MAX && status == HARRO_SUCCESS; segs_cnt++) {
    for (harro_list_head* e = head->next; e != head && status == HARRO_SUCCESS;) {
      harro_rss_cfg* r = HARRO_LIST_ENTRY(e, harro_rss_cfg, l_entry);
      // The next link is read early because AddRssCfgSync may change the list when a profile is
      // replaced.
      e = e->next;
      if (!harro_is_bit_set(r->vsis, vsi_handle)) continue;
      status = AddRssCfgSync(hw, vsi_handle, r->hashed_flds, r->packet_hdr, segs_cnt);
    }
  }
  harro_release_lock(&hw->hw_tables->rss_locks);
  return status;
}

// Frees the whole list, whichever VSIs still appear in it. A list that was never set up is
// skipped, and the profiles themselves are left to harro_free_flow_profs.
void harro_free_rss_cfgs(struct harro_hw* hw) {
  harro_hw_tables* t = Tables(hw);
  if (t == nullptr || t->rss_list_head.next == nullptr) return;
  harro_acquire_lock(&t->rss_locks);
  while (!harro_list_empty(&t->rss_list_head)) {
    harro_list_head* e = t->rss_list_head.next;
    harro_list_del(e);
    harro_free(hw, HARRO_LIST_ENTRY(e, harro_rss_cfg, l_entry));
  }
  harro_release_lock(&t->rss_locks);
}
