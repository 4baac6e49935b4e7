// Harro advanced rules: up to 20 16-bit words of any headers, tunnelled
// ones included. A recipe is found or built for the words, a template
// packet holding those headers takes the values, and the result is sent as
// a lookup rule whose header is the whole template. Rules of one recipe
// share firmware rules through VSI lists as the basic rules do.
#include <cstring>

#include "harro_switch_adv.h"

namespace {

// ---- Protocol types ----

struct prot_info {
  u8 id;                         // hardware protocol id
  u8 n_offs;                     // words that can be matched
  u8 offs[HARRO_ADV_MAX_WORDS];  // their byte offsets
  u8 hdr_len;                    // bytes laid over the template
};

// Lookup types index this table directly, so the rows must stay in the order of the HARRO_
// protocol types. Moving one row would make every type after it match and fill the wrong header.
// Several rows share id 0x34: three of them start at offset 8, so their words lie past the first 8
// bytes that the other 0x34 row lays over the template.
constexpr prot_info kProt[HARRO_PROTOCOL_LAST] = {
    {0x01, 7, {0, 2, 4, 6, 8, 10, 12}, 12},
    {0x04, 7, {0, 2, 4, 6, 8, 10, 12}, 12},
    {0x09, 1, {0}, 2},
    {0x20, 10, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}, 20},
    {0x21, 10, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}, 20},
    {0x28, 20, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38}, 40},
    {0x29, 20, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38}, 40},
    {0x31, 2, {0, 2}, 8},
    {0x34, 2, {0, 2}, 8},
    {0x35, 2, {0, 2}, 8},
    {0x60, 2, {0, 2}, 12},
    {0x34, 4, {8, 10, 12, 14}, 8},
    {0x34, 4, {8, 10, 12, 14}, 8},
    {0x34, 4, {8, 10, 12, 14}, 8},
    {0x40, 4, {0, 2, 4, 6}, 8},
};

// ---- Template packets ----

constexpr harro_dummy_pkt_offsets kGreTcpOffs[] = {
    {HARRO_MAC_OFOS, 0}, {HARRO_ETYPE_OL, 12}, {HARRO_IPV4_OFOS, 14}, {HARRO_NVGRE, 34},
    {HARRO_MAC_IL, 42},  {HARRO_IPV4_IL, 56},  {HARRO_TCP_IL, 76},    {HARRO_PROTOCOL_LAST, 0}};
// Each pair is a byte offset into the packet and the value stored there. Offsets that are not
// listed stay zero, because harro_dummy_pkt_bytes clears the packet first. It doesn't check the
// offsets, so each must be below the packet's length.
constexpr u8 kGreTcpBytes[][2] = {{12, 0x08}, {14, 0x45}, {17, 0x3e}, {23, 0x2f}, {34, 0x80},
                                  {36, 0x65}, {37, 0x58}, {54, 0x08}, {56, 0x45}, {59, 0x14},
                                  {65, 0x06}, {88, 0x50}, {89, 0x02}, {90, 0x20}};

constexpr harro_dummy_pkt_offsets kGreUdpOffs[] = {
    {HARRO_MAC_OFOS, 0}, {HARRO_ETYPE_OL, 12}, {HARRO_IPV4_OFOS, 14}, {HARRO_NVGRE, 34},
    {HARRO_MAC_IL, 42},  {HARRO_IPV4_IL, 56},  {HARRO_UDP_ILOS, 76},  {HARRO_PROTOCOL_LAST, 0}};
constexpr u8 kGreUdpBytes[][2] = {{12, 0x08}, {14, 0x45}, {17, 0x3e}, {23, 0x2f},
                                  {34, 0x80}, {36, 0x65}, {37, 0x58}, {54, 0x08},
                                  {56, 0x45}, {59, 0x14}, {65, 0x11}, {81, 0x08}};

// Three tunnel header types share offset 42, so a lookup of any of them finds its place in the
// same template. The HARRO_UDP_OF entry is needed even when no lookup names it:
// harro_fill_adv_packet_tun searches for it to write the port. The closing HARRO_PROTOCOL_LAST
// entry is what stops both searches of this table.
constexpr harro_dummy_pkt_offsets kUdpTunTcpOffs[] = {
    {HARRO_MAC_OFOS, 0}, {HARRO_ETYPE_OL, 12}, {HARRO_IPV4_OFOS, 14},   {HARRO_UDP_OF, 34},
    {HARRO_VXLAN, 42},   {HARRO_GENEVE, 42},   {HARRO_VXLAN_GPE, 42},   {HARRO_MAC_IL, 50},
    {HARRO_IPV4_IL, 64}, {HARRO_TCP_IL, 84},   {HARRO_PROTOCOL_LAST, 0}};
// The bytes at 36 and 37 are placeholders for the UDP tunnel types: harro_fill_adv_packet_tun
// writes the open port over them, at 34 + 2 and 34 + 3.
constexpr u8 kUdpTunTcpBytes[][2] = {{12, 0x08}, {14, 0x45}, {17, 0x5a}, {19, 0x01}, {22, 0x40},
                                     {23, 0x11}, {36, 0x12}, {37, 0xb5}, {39, 0x46}, {44, 0x65},
                                     {45, 0x58}, {62, 0x08}, {64, 0x45}, {67, 0x28}, {69, 0x01},
                                     {72, 0x40}, {73, 0x06}, {96, 0x50}, {97, 0x02}, {98, 0x20}};

constexpr harro_dummy_pkt_offsets kUdpTunUdpOffs[] = {
    {HARRO_MAC_OFOS, 0}, {HARRO_ETYPE_OL, 12}, {HARRO_IPV4_OFOS, 14},   {HARRO_UDP_OF, 34},
    {HARRO_VXLAN, 42},   {HARRO_GENEVE, 42},   {HARRO_VXLAN_GPE, 42},   {HARRO_MAC_IL, 50},
    {HARRO_IPV4_IL, 64}, {HARRO_UDP_ILOS, 84}, {HARRO_PROTOCOL_LAST, 0}};
constexpr u8 kUdpTunUdpBytes[][2] = {
    {12, 0x08}, {14, 0x45}, {17, 0x4e}, {19, 0x01}, {23, 0x11}, {36, 0x12}, {37, 0xb5}, {39, 0x3a},
    {44, 0x65}, {45, 0x58}, {62, 0x08}, {64, 0x45}, {67, 0x1c}, {69, 0x01}, {73, 0x11}, {89, 0x08}};

constexpr harro_dummy_pkt_offsets kUdpOffs[] = {{HARRO_MAC_OFOS, 0},
                                                {HARRO_ETYPE_OL, 12},
                                                {HARRO_IPV4_OFOS, 14},
                                                {HARRO_UDP_ILOS, 34},
                                                {HARRO_PROTOCOL_LAST, 0}};
constexpr u8 kUdpBytes[][2] = {{12, 0x08}, {14, 0x45}, {17, 0x1c},
                               {19, 0x01}, {23, 0x11}, {39, 0x08}};

constexpr harro_dummy_pkt_offsets kTcpOffs[] = {{HARRO_MAC_OFOS, 0},
                                                {HARRO_ETYPE_OL, 12},
                                                {HARRO_IPV4_OFOS, 14},
                                                {HARRO_TCP_IL, 34},
                                                {HARRO_PROTOCOL_LAST, 0}};
constexpr u8 kTcpBytes[][2] = {{12, 0x08}, {14, 0x45}, {17, 0x28},
                               {19, 0x01}, {23, 0x06}, {46, 0x50}};

constexpr harro_dummy_pkt_offsets kTcpIpv6Offs[] = {{HARRO_MAC_OFOS, 0},
                                                    {HARRO_ETYPE_OL, 12},
                                                    {HARRO_IPV6_OFOS, 14},
                                                    {HARRO_TCP_IL, 54},
                                                    {HARRO_PROTOCOL_LAST, 0}};
constexpr u8 kTcpIpv6Bytes[][2] = {{12, 0x86}, {13, 0xdd}, {14, 0x60},
                                   {19, 0x14}, {20, 0x06}, {66, 0x50}};

constexpr harro_dummy_pkt_offsets kUdpIpv6Offs[] = {{HARRO_MAC_OFOS, 0},
                                                    {HARRO_ETYPE_OL, 12},
                                                    {HARRO_IPV6_OFOS, 14},
                                                    {HARRO_UDP_ILOS, 54},
                                                    {HARRO_PROTOCOL_LAST, 0}};
constexpr u8 kUdpIpv6Bytes[][2] = {{12, 0x86}, {13, 0xdd}, {14, 0x60},
                                   {19, 0x08}, {20, 0x11}, {59, 0x08}};

// The pair count is taken from the array and narrowed to u8, so a table may hold at most 255
// pairs. The offsets in the pairs are u8 too, which keeps the bytes that can be preset within the
// first 256.
#define HARRO_PKT(name, len, offs, bytes) \
  { name, len, offs, bytes, static_cast<u8>(sizeof(bytes) / sizeof(bytes[0])) }
// The length given here sizes the rule buffer and bounds the lookups: harro_fill_adv_dummy_packet
// refuses a header that would run past it. When a template changes, its length, offsets and bytes
// must change together.
constexpr harro_dummy_pkt kGreTcp = HARRO_PKT("GRE, inner TCP", 96, kGreTcpOffs, kGreTcpBytes);
constexpr harro_dummy_pkt kGreUdp = HARRO_PKT("GRE, inner UDP", 84, kGreUdpOffs, kGreUdpBytes);
constexpr harro_dummy_pkt kUdpTunTcp =
    HARRO_PKT("UDP tunnel, inner TCP", 104, kUdpTunTcpOffs, kUdpTunTcpBytes);
constexpr harro_dummy_pkt kUdpTunUdp =
    HARRO_PKT("UDP tunnel, inner UDP", 92, kUdpTunUdpOffs, kUdpTunUdpBytes);
constexpr harro_dummy_pkt kUdp = HARRO_PKT("IPv4 UDP", 44, kUdpOffs, kUdpBytes);
constexpr harro_dummy_pkt kTcp = HARRO_PKT("IPv4 TCP", 56, kTcpOffs, kTcpBytes);
constexpr harro_dummy_pkt kTcpIpv6 = HARRO_PKT("IPv6 TCP", 76, kTcpIpv6Offs, kTcpIpv6Bytes);
constexpr harro_dummy_pkt kUdpIpv6 = HARRO_PKT("IPv6 UDP", 64, kUdpIpv6Offs, kUdpIpv6Bytes);
#undef HARRO_PKT

// Null means the switch info has not been set up. The entry points that use the table test for
// this before they index it.
struct harro_sw_recipe* recipe_table(struct harro_hw* hw) {
  return hw->switch_info != nullptr ? hw->switch_info->recp_list : nullptr;
}

// The node must be the list_entry member of a rule entry. A list head has no entry around it, so
// loops must stop at the head before they convert the node.
struct harro_adv_fltr_mgmt_list_entry* adv_entry(struct harro_list_head* node) {
  return HARRO_LIST_ENTRY(node, struct harro_adv_fltr_mgmt_list_entry, list_entry);
}

// Compares whole elements, so header values count even where their mask is zero, and the order of
// the lookups counts too. The same lookups in another order are a different rule here. Both arrays
// must hold cnt elements.
bool lkup_equal(const struct harro_adv_lkup_elem* a, const struct harro_adv_lkup_elem* b, u16 cnt) {
  return std::memcmp(a, b, sizeof(*a) * cnt) == 0;
}

// The index of the highest set bit (0 for 0).
u32 highest_bit(u32 v) {
  // Shifts until nothing is left above bit 0, counting the shifts: 16 gives 4, and 10 gives 3.
  u32 i = 0;
  while (v >>= 1) i++;
  return i;
}

// The action word of an advanced rule: loop-back and LAN enable always.
bool adv_action_word(const struct harro_adv_rule_info* rinfo, u32* act) {
  u32 a = HARRO_SINGLE_ACT_LB_ENABLE | HARRO_SINGLE_ACT_LAN_ENABLE;
  switch (rinfo->fltr_act) {
    case HARRO_FWD_TO_VSI:
      // Shifting before masking cuts off any bits of the target that don't fit the field, so they
      // can't spill into other parts of the action word.
      a |= (u32{rinfo->fwd_id} << HARRO_SINGLE_ACT_VSI_ID_S) & HARRO_SINGLE_ACT_VSI_ID_M;
      a |= HARRO_SINGLE_ACT_VALID_BIT;
      break;
    case HARRO_FWD_TO_VSI_LIST:
      // The VSI field carries the list id here. The extra list bit is what tells the two meanings
      // apart, so fwd_id must already hold the list id and not a VSI number.
      a |= (u32{rinfo->fwd_id} << HARRO_SINGLE_ACT_VSI_ID_S) & HARRO_SINGLE_ACT_VSI_ID_M;
      a |= HARRO_SINGLE_ACT_VSI_LIST | HARRO_SINGLE_ACT_VALID_BIT;
      break;
    case HARRO_FWD_TO_Q:
      a |= HARRO_SINGLE_ACT_TO_Q;
      a |= (u32{rinfo->fwd_id} << HARRO_SINGLE_ACT_Q_INDEX_S) & HARRO_SINGLE_ACT_Q_INDEX_M;
      break;
    case HARRO_FWD_TO_QGRP:
      a |= HARRO_SINGLE_ACT_TO_Q;
      a |= (u32{rinfo->fwd_id} << HARRO_SINGLE_ACT_Q_INDEX_S) & HARRO_SINGLE_ACT_Q_INDEX_M;
      // The region field holds the group size as a power of two: 8 queues are stored as 3. A size
      // that is no power of two is rounded down, so 12 is stored as 3 as well, and sizes 0 and 1
      // both give 0.
      a |= (highest_bit(rinfo->qgrp_size) << HARRO_SINGLE_ACT_Q_REGION_S) &
           HARRO_SINGLE_ACT_Q_REGION_M;
      break;
    case HARRO_DROP_PACKET:
      a |= HARRO_SINGLE_ACT_DROP;
      break;
    default:
      // The output word is left untouched for an unknown action, so callers must test the result
      // before using it.
      return false;
  }
  *act = a;
  return true;
}

// Writes the low byte first whatever the host's byte order: 0x1234 becomes 0x34, 0x12. It goes
// byte by byte, so p needs no alignment.
void put16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
// The low half goes first, so 0x11223344 is stored as 0x44, 0x33, 0x22, 0x11.
void put32(u8* p, u32 v) {
  put16(p, static_cast<u16>(v));
  put16(p + 2, static_cast<u16>(v >> 16));
}

u8 first_lport(struct harro_hw* hw) {
  return hw->port_info != nullptr ? hw->port_info[0].lport : 0;
}

// Builds the lookup rule of an advanced rule (16 + template length bytes)
// from its lookups and rule info: the element of an add (header length the
// template's), or of an update (rule index set, header length 0) that
// describes the rule as it was created.
harro_status build_adv_rule(struct harro_hw* hw, const struct harro_adv_lkup_elem* lkups,
                            u16 lkups_cnt, const struct harro_adv_rule_info* rinfo, u16 rid,
                            bool update, u8** out, u16* out_size) {
  // The template search falls back to a default for any combination, so the result is never null.
  // An unsuitable template shows up later, when a lookup's header isn't found in it.
  const struct harro_dummy_pkt* tmpl = harro_find_dummy_packet(lkups, lkups_cnt, rinfo->tun_type);
  u32 act = 0;
  // The action is checked before the buffer is allocated, so this failure has nothing to release.
  if (!adv_action_word(rinfo, &act)) return HARRO_ERR_WRONG_CONFIGURATION;
  const u16 size = harro_sw_rule_lkup_size(tmpl->len);
  // The block is expected to start out zeroed: an add doesn't write the rule index and an update
  // doesn't write the header length, and both rely on the field being 0.
  u8* s_rule = static_cast<u8*>(harro_malloc(hw, size));
  if (s_rule == nullptr) return HARRO_ERR_NO_MEMORY;
  // The source of a receive rule is the port number. Otherwise it is rinfo->src, which
  // harro_add_adv_rule sets to the hardware VSI number when flags_info has HARRO_FLTR_TX, so rx
  // and flags_info have to agree.
  if (rinfo->rx) {
    put16(s_rule + HARRO_SW_RULE_TYPE, HARRO_AQC_SW_RULES_T_LKUP_RX);
    put16(s_rule + HARRO_SW_RULE_SRC, first_lport(hw));
  } else {
    put16(s_rule + HARRO_SW_RULE_TYPE, HARRO_AQC_SW_RULES_T_LKUP_TX);
    put16(s_rule + HARRO_SW_RULE_SRC, rinfo->src);
  }
  put16(s_rule + HARRO_SW_RULE_RECIPE, rid);
  put32(s_rule + HARRO_SW_RULE_ACT, act);
  harro_status status = harro_fill_adv_dummy_packet(lkups, lkups_cnt, s_rule, tmpl);
  // The port is written after the lookups, so the open tunnel port replaces a destination port
  // that a HARRO_UDP_OF lookup may have laid down. HARRO_SW_TUN_NVGRE comes through here too, and
  // the call leaves its packet as it is.
  if (status == HARRO_SUCCESS && rinfo->tun_type != HARRO_NON_TUN &&
      rinfo->tun_type != HARRO_ALL_TUNNELS) {
    status =
        harro_fill_adv_packet_tun(hw, rinfo->tun_type, s_rule + HARRO_SW_RULE_HDR, tmpl->offsets);
  }
  if (status != HARRO_SUCCESS) {
    harro_free(hw, s_rule);
    return status;
  }
  // An update names its rule by index and keeps the header length at 0, though the buffer still
  // has the full size with the template in it.
  if (update) {
    put16(s_rule + HARRO_SW_RULE_INDEX, rinfo->fltr_rule_id);
  } else {
    put16(s_rule + HARRO_SW_RULE_HDR_LEN, tmpl->len);
  }
  *out = s_rule;
  *out_size = size;
  // The buffer now belongs to the caller, who must free it. On every failure above, out and
  // out_size keep their old values.
  return HARRO_SUCCESS;
}

// Points the firmware rule of m_entry at a new target (the rule info's
// action and target), sent as the rule was created.
harro_status update_adv_fwd(struct harro_hw* hw, u16 rid,
                            const struct harro_adv_fltr_mgmt_list_entry* m_entry,
                            const struct harro_adv_rule_info* rinfo) {
  // The match part is rebuilt from the entry's own lookups, while the action and the rule index
  // come from rinfo. Callers therefore pass a changed copy of the entry's rule info, which still
  // carries fltr_rule_id. The entry itself isn't changed here: callers record the new target after
  // this has succeeded.
  u8* s_rule = nullptr;
  u16 size = 0;
  harro_status status =
      build_adv_rule(hw, m_entry->lkups, m_entry->lkups_cnt, rinfo, rid, true, &s_rule, &size);
  if (status != HARRO_SUCCESS) return status;
  status = harro_aq_sw_rules(hw, s_rule, size, 1, harro_aqc_opc_update_sw_rules, nullptr);
  harro_free(hw, s_rule);
  return status;
}

}  // namespace

// ---- Protocol ids and templates ----

bool harro_prot_type_to_id(u32 type, u8* id) {
  if (type >= HARRO_PROTOCOL_LAST) return false;
  *id = kProt[type].id;
  return true;
}

const struct harro_dummy_pkt* harro_find_dummy_packet(const struct harro_adv_lkup_elem* lkups,
                                                      u16 lkups_cnt, u32 tun_type) {
  // Only the presence of these three types matters, not their order or number. Tunnel types are
  // decided first, and there ipv6 has no influence.
  bool udp = false, tcp = false, ipv6 = false;
  for (u16 i = 0; i < lkups_cnt; i++) {
    if (lkups[i].type == HARRO_UDP_ILOS) udp = true;
    if (lkups[i].type == HARRO_TCP_IL) tcp = true;
    if (lkups[i].type == HARRO_IPV6_OFOS) ipv6 = true;
  }
  if (tun_type == HARRO_SW_TUN_AND_NON_TUN) return &kGreUdp;
  // Without a TCP lookup a tunnel rule gets the template with inner UDP, even if no lookup names
  // UDP.
  if (tun_type == HARRO_SW_TUN_NVGRE) return tcp ? &kGreTcp : &kGreUdp;
  if (tun_type == HARRO_SW_TUN_VXLAN_GPE || tun_type == HARRO_SW_TUN_GENEVE ||
      tun_type == HARRO_SW_TUN_VXLAN || tun_type == HARRO_SW_TUN_UDP) {
    return tcp ? &kUdpTunTcp : &kUdpTunUdp;
  }
  // UDP wins when both UDP and TCP lookups are present. The UDP templates have no TCP header, so
  // harro_fill_adv_dummy_packet then refuses the TCP lookup.
  if (udp && !ipv6) return &kUdp;
  if (udp && ipv6) return &kUdpIpv6;
  if (tcp && ipv6) return &kTcpIpv6;
  // With neither UDP nor TCP among the lookups the TCP templates serve as the default, chosen by
  // whether an outer IPv6 header is asked for.
  if (!ipv6) return &kTcp;
  return &kTcpIpv6;
}

void harro_dummy_pkt_bytes(const struct harro_dummy_pkt* tmpl, u8* pkt) {
  // Clearing comes first because the table lists just the nonzero bytes. The caller must provide
  // tmpl->len bytes at pkt.
  std::memset(pkt, 0, tmpl->len);
  for (u8 i = 0; i < tmpl->n_bytes; i++) pkt[tmpl->bytes[i][0]] = tmpl->bytes[i][1];
}

// ---- Lookup words ----

u8 harro_fill_valid_words(const struct harro_adv_lkup_elem* rule,
                          struct harro_prot_lkup_ext* lkup_exts) {
  // Turns the nonzero masks of one lookup into words of lkup_exts and returns how many were added.
  // With masks in words 0 and 3 of a header whose offsets run 0, 2, 4, 6, it adds offsets 0 and 6
  // and returns 2. A return of 0 also covers a lookup without any mask, and callers treat it as an
  // error. Words added before a refusal stay in lkup_exts, so it must be dropped then.
  if (rule->type >= HARRO_PROTOCOL_LAST) return 0;
  const prot_info& prot = kProt[rule->type];
  u8 ret = 0;
  // The scan covers all the mask words, not just the header's own, so that a mask set past the end
  // is noticed and refused instead of being silently ignored.
  for (u8 j = 0; j < HARRO_ADV_MAX_WORDS; j++) {
    if (rule->m_u[j] == 0) continue;
    // A masked word beyond the header's words matches nothing of it.
    if (j >= prot.n_offs) return 0;
    const u8 word = lkup_exts->n_val_words;
    // Earlier lookups use the same array, so the limit applies to their sum. The count is read
    // again for each word because the loop itself raises it.
    if (word >= HARRO_MAX_CHAIN_WORDS) return 0;
    lkup_exts->fv_words[word].prot_id = prot.id;
    lkup_exts->fv_words[word].off = prot.offs[j];
    lkup_exts->field_mask[word] = rule->m_u[j];
    lkup_exts->n_val_words++;
    ret++;
  }
  return ret;
}

harro_status harro_add_special_words(const struct harro_adv_rule_info* rinfo,
                                     struct harro_prot_lkup_ext* lkup_exts) {
  // Rules that differ only in being tunnelled have the same header words, and this extra metadata
  // word keeps their recipes apart. Adding and removing a rule must both append it after the
  // header words, or a removal would look for a different set of words than the recipe was stored
  // with.
  if (rinfo->tun_type == HARRO_NON_TUN) return HARRO_SUCCESS;
  const u8 word = lkup_exts->n_val_words;
  if (word >= HARRO_MAX_CHAIN_WORDS) return HARRO_ERR_MAX_LIMIT;
  lkup_exts->fv_words[word].prot_id = HARRO_META_DATA_ID_HW;
  lkup_exts->fv_words[word].off = HARRO_TUN_FLAG_MDID_OFF;
  lkup_exts->field_mask[word] = HARRO_TUN_FLAG_MDID_MASK;
  lkup_exts->n_val_words++;
  return HARRO_SUCCESS;
}

void harro_get_compat_fv_bitmap(struct harro_hw* hw, const struct harro_adv_rule_info* rinfo,
                                harro_bitmap_t* bm) {
  // Narrows the profiles by tunnel type before the protocols are compared. The UDP based tunnel
  // types share one mask, and an unknown type is not an error but leaves all profiles open.
  u32 type_mask;
  switch (rinfo->tun_type) {
    case HARRO_NON_TUN:
      type_mask = HARRO_PROF_NON_TUN;
      break;
    case HARRO_ALL_TUNNELS:
      type_mask = HARRO_PROF_ALL;
      break;
    case HARRO_SW_TUN_VXLAN_GPE:
    case HARRO_SW_TUN_GENEVE:
    case HARRO_SW_TUN_VXLAN:
    case HARRO_SW_TUN_UDP:
      type_mask = HARRO_PROF_TUN_UDP;
      break;
    case HARRO_SW_TUN_NVGRE:
      type_mask = HARRO_PROF_TUN_GRE;
      break;
    case HARRO_SW_TUN_AND_NON_TUN:
      type_mask = HARRO_PROF_TUN_UDP | HARRO_PROF_TUN_GRE;
      break;
    default:
      type_mask = HARRO_PROF_ALL;
      break;
  }
  harro_get_sw_profiles_by_type(hw, type_mask, bm);
}

harro_status harro_get_fv(struct harro_hw* hw, const struct harro_adv_lkup_elem* lkups,
                          u16 lkups_cnt, const harro_bitmap_t* bm,
                          struct harro_list_head* fv_list) {
  // The count is passed on as a u8 below. Without the upper limit 256 lookups would be narrowed to
  // 0.
  if (lkups_cnt == 0 || lkups_cnt > 255) return HARRO_ERR_INVALID_PARAMETER;
  u16* prot_ids = static_cast<u16*>(harro_malloc(hw, static_cast<u32>(lkups_cnt * sizeof(u16))));
  if (prot_ids == nullptr) return HARRO_ERR_NO_MEMORY;
  harro_status status = HARRO_SUCCESS;
  // One id is stored per lookup, in lookup order, and equal ids are not merged. An unknown type
  // ends the loop, and the profile search is then skipped so that half-filled ids are never used.
  for (u16 i = 0; i < lkups_cnt; i++) {
    u8 id = 0;
    if (!harro_prot_type_to_id(lkups[i].type, &id)) {
      status = HARRO_ERR_WRONG_CONFIGURATION;
      break;
    }
    prot_ids[i] = id;
  }
  if (status == HARRO_SUCCESS) {
    status =
        harro_find_sw_profiles_with_protos(hw, prot_ids, static_cast<u8>(lkups_cnt), bm, fv_list);
  }
  harro_free(hw, prot_ids);
  return status;
}

// ---- Recipe for the lookups ----

harro_status harro_add_adv_recipe(struct harro_hw* hw, const struct harro_adv_lkup_elem* lkups,
                                  u16 lkups_cnt, const struct harro_adv_rule_info* rinfo,
                                  u16* rid) {
  // Collects the header words, finds the profiles that offer them, and then either reuses a recipe
  // with the same words or creates one and maps it to those profiles. rid is meaningful only when
  // HARRO_SUCCESS is returned.
  struct harro_sw_recipe* recps = recipe_table(hw);
  if (recps == nullptr) return HARRO_ERR_BAD_POINTER;
  if (lkups_cnt == 0) return HARRO_ERR_INVALID_PARAMETER;
  // harro_fill_valid_words appends at n_val_words without setting it first, so this block has to
  // start zeroed.
  auto* lkup_exts = static_cast<struct harro_prot_lkup_ext*>(
      harro_malloc(hw, sizeof(struct harro_prot_lkup_ext)));
  if (lkup_exts == nullptr) return HARRO_ERR_NO_MEMORY;
  harro_status status = HARRO_SUCCESS;
  for (u16 i = 0; i < lkups_cnt; i++) {
    // Every lookup must contribute at least one word. One without a mask fails the whole rule,
    // even if the others are fine.
    if (lkups[i].type >= HARRO_PROTOCOL_LAST || harro_fill_valid_words(&lkups[i], lkup_exts) == 0) {
      status = HARRO_ERR_WRONG_CONFIGURATION;
      break;
    }
  }
  if (status != HARRO_SUCCESS) {
    harro_free(hw, lkup_exts);
    return status;
  }

  // A scratch recipe: the groups, buffer and bitmap hang off it while the chain is built, and it
  // is freed at the end. What lasts is the root recipe id and the words copied into the recipe
  // table.
  auto* rm = static_cast<struct harro_sw_recipe*>(harro_malloc(hw, sizeof(struct harro_sw_recipe)));
  if (rm == nullptr) {
    harro_free(hw, lkup_exts);
    return HARRO_ERR_NO_MEMORY;
  }
  // Both lists must be valid before the first step that can fail, because the cleanup at the end
  // walks them whatever happened in between.
  harro_list_init(&rm->rg_list);
  struct harro_list_head fv_list;
  harro_list_init(&fv_list);
  harro_declare_bitmap(fv_bitmap, HARRO_MAX_NUM_PROFILES);
  harro_declare_bitmap(profiles, HARRO_MAX_NUM_PROFILES);
  harro_zero_bitmap(fv_bitmap, HARRO_MAX_NUM_PROFILES);
  harro_zero_bitmap(profiles, HARRO_MAX_NUM_PROFILES);

  harro_get_compat_fv_bitmap(hw, rinfo, fv_bitmap);
  status = harro_get_fv(hw, lkups, lkups_cnt, fv_bitmap, &fv_list);
  bool match_tun = false;
  if (status == HARRO_SUCCESS) status = harro_create_recipe_group(hw, rm, lkup_exts);
  if (status == HARRO_SUCCESS) {
    // Tunnel matching is requested only for these three types and only when the words needed more
    // than one group, so it can't be decided before harro_create_recipe_group has set n_grp_count.
    match_tun = (rinfo->tun_type == HARRO_SW_TUN_VXLAN_GPE ||
                 rinfo->tun_type == HARRO_SW_TUN_GENEVE || rinfo->tun_type == HARRO_SW_TUN_VXLAN) &&
                rm->n_grp_count > 1;
    rm->priority = rinfo->priority;
    status = harro_fill_fv_words(hw, &fv_list, &rm->rg_list);
  }
  if (status == HARRO_SUCCESS) {
    for (struct harro_list_head* n = fv_list.next; n != &fv_list; n = n->next) {
      const struct harro_sw_fv_list_entry* fv =
          HARRO_LIST_ENTRY(n, struct harro_sw_fv_list_entry, list_entry);
      // Keeps the bit index inside the bitmap and skips such a profile without failing the rule.
      if (fv->profile_id >= HARRO_MAX_NUM_PROFILES) continue;
      harro_set_bit(static_cast<u16>(fv->profile_id), profiles);
      harro_debug(hw, HARRO_DBG_SW, "profile: %d\n", fv->profile_id);
    }
    // This comes after the groups were built, so the tunnel word takes part in finding the recipe
    // but was not among the words handed to harro_create_recipe_group.
    status = harro_add_special_words(rinfo, lkup_exts);
  }
  if (status == HARRO_SUCCESS) {
    *rid = harro_find_recp(hw, lkup_exts);
    // An id outside the table means no recipe has these words yet. When one is found, the whole
    // creation and mapping is skipped and rid already holds the answer.
    if (*rid >= HARRO_MAX_NUM_RECIPES) {
      rm->tun_type = rinfo->tun_type;
      status = harro_add_sw_recipe(hw, rm, match_tun, profiles);
      // Map the new chain to every profile the words came from.
      for (u16 p = 0; status == HARRO_SUCCESS && p < HARRO_MAX_NUM_PROFILES; p++) {
        if (!harro_is_bit_set(profiles, p)) continue;
        u8 bytes[8] = {};
        // The mapping command takes the complete set of recipes of a profile, so the present set
        // is read and the new ones are added to it. Writing just the new bits would drop the
        // recipes already mapped there.
        status = harro_aq_get_recipe_to_profile(hw, p, bytes, nullptr);
        if (status != HARRO_SUCCESS) break;
        harro_declare_bitmap(r_bitmap, HARRO_MAX_NUM_RECIPES);
        // The eight bytes form 64 recipe bits, lowest first: recipe 33 is bit 1 of bytes[4] and so
        // bit 1 of r_bitmap[1]. The top byte is widened to u32 before the shift because shifting
        // it as an int could reach the sign bit.
        r_bitmap[0] =
            static_cast<u32>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | u32{bytes[3]} << 24);
        r_bitmap[1] =
            static_cast<u32>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | u32{bytes[7]} << 24);
        harro_or_bitmap(r_bitmap, r_bitmap, rm->r_bitmap, HARRO_MAX_NUM_RECIPES);
        // The reverse of the unpacking above: byte 5 comes from bits 8 to 15 of r_bitmap[1].
        for (unsigned b = 0; b < 8; b++)
          bytes[b] = static_cast<u8>(r_bitmap[b / 4] >> (8 * (b % 4)));
        status = harro_acquire_change_lock(hw, HARRO_RES_WRITE);
        if (status != HARRO_SUCCESS) break;
        status = harro_aq_map_recipe_to_profile(hw, p, bytes, nullptr);
        // The lock is released before the status is looked at, so a failed mapping can't leave it
        // held.
        harro_release_change_lock(hw);
        if (status != HARRO_SUCCESS) break;
        // The software maps follow only after the firmware has accepted the change. prof_recipes
        // and recipe_profs are two views of one relation, from profile to recipes and from recipe
        // to profiles, and must be updated together.
        harro_cp_bitmap(hw->prof_recipes[p], r_bitmap, HARRO_MAX_NUM_RECIPES);
        for (u16 r = 0; r < HARRO_MAX_NUM_RECIPES; r++) {
          if (harro_is_bit_set(rm->r_bitmap, r)) harro_set_bit(p, hw->recipe_profs[r]);
        }
      }
      if (status == HARRO_SUCCESS) {
        *rid = rm->root_rid;
        // Stores the words, tunnel word included, under the root recipe. harro_rem_adv_rule
        // rebuilds the same words from the lookups when it looks for this recipe.
        recps[*rid].lkup_exts = *lkup_exts;
      }
    }
  }

  // Everything temporary goes on every path.
  while (!harro_list_empty(&rm->rg_list)) {
    // The next node is read afresh from the head each time, because the one just handled has been
    // unlinked and freed.
    struct harro_list_head* node = rm->rg_list.next;
    harro_list_del(node);
    harro_free(hw, HARRO_LIST_ENTRY(node, struct harro_recp_grp_entry, l_entry));
  }
  harro_free_sw_fv_list(hw, &fv_list);
  // The buffer is reached through rm, so it has to be freed before rm itself.
  harro_free(hw, rm->root_buf);
  harro_free(hw, rm);
  harro_free(hw, lkup_exts);
  return status;
}

// ---- Template fill ----

harro_status harro_fill_adv_dummy_packet(const struct harro_adv_lkup_elem* lkups, u16 lkups_cnt,
                                         u8* s_rule, const struct harro_dummy_pkt* tmpl) {
  // s_rule is the start of the whole rule, and the packet begins HARRO_SW_RULE_HDR bytes into it.
  // harro_fill_adv_packet_tun, by contrast, expects a pointer to the packet itself.
  u8* pkt = s_rule + HARRO_SW_RULE_HDR;
  harro_dummy_pkt_bytes(tmpl, pkt);
  for (u16 i = 0; i < lkups_cnt; i++) {
    const u32 type = lkups[i].type;
    if (type >= HARRO_PROTOCOL_LAST) return HARRO_ERR_INVALID_PARAMETER;
    const struct harro_dummy_pkt_offsets* o = tmpl->offsets;
    while (o->type != HARRO_PROTOCOL_LAST && o->type != type) o++;
    // The search ended at the closing entry, so the chosen template doesn't hold this header.
    // Going on would use the closing entry's offset 0 and write over the start of the packet.
    if (o->type == HARRO_PROTOCOL_LAST) return HARRO_ERR_INVALID_PARAMETER;
    const u16 len = kProt[type].hdr_len;
    // Keeps the writes below inside the template, and so inside the buffer, which was sized from
    // the same length.
    if (o->offset + len > tmpl->len) return HARRO_ERR_INVALID_PARAMETER;
    for (u16 j = 0; j < len / 2; j++) {
      if (lkups[i].m_u[j] == 0) continue;
      u8 value[2], mask[2];
      // The two bytes are copied in memory order without swapping, so lookup values and masks must
      // already have the byte order they have in the packet.
      std::memcpy(value, &lkups[i].h_u[j], 2);
      std::memcpy(mask, &lkups[i].m_u[j], 2);
      u8* w = pkt + o->offset + 2 * j;
      for (unsigned b = 0; b < 2; b++) {
        // Only masked bits are replaced, the rest keep the template's value. With 0x45 in the
        // template, mask 0x0f and value 0xa6, the result is 0x40 | 0x06 = 0x46.
        w[b] = static_cast<u8>((w[b] & ~mask[b]) | (value[b] & mask[b]));
      }
    }
  }
  return HARRO_SUCCESS;
}

harro_status harro_fill_adv_packet_tun(struct harro_hw* hw, u32 tun_type, u8* pkt,
                                       const struct harro_dummy_pkt_offsets* offsets) {
  u16 port = 0;
  bool open = false;
  switch (tun_type) {
    // These three types all take the open VXLAN port; only HARRO_SW_TUN_GENEVE asks for its own.
    case HARRO_SW_TUN_VXLAN_GPE:
    case HARRO_SW_TUN_VXLAN:
    case HARRO_SW_TUN_UDP:
      open = harro_get_open_tunnel_port(hw, HARRO_TNL_VXLAN, &port);
      break;
    case HARRO_SW_TUN_GENEVE:
      open = harro_get_open_tunnel_port(hw, HARRO_TNL_GENEVE, &port);
      break;
    default:
      return HARRO_SUCCESS;  // nothing to write
  }
  // Without an open port there is no destination port to put into the template, so the rule is
  // refused.
  if (!open) return HARRO_ERR_WRONG_CONFIGURATION;
  for (const struct harro_dummy_pkt_offsets* o = offsets; o->type != HARRO_PROTOCOL_LAST; o++) {
    if (o->type != HARRO_UDP_OF) continue;
    // The destination port is the second 16-bit field of a UDP header, hence + 2, and it is stored
    // high byte first as on the wire: port 0x1234 gives 0x12, then 0x34.
    pkt[o->offset + 2] = static_cast<u8>(port >> 8);
    pkt[o->offset + 3] = static_cast<u8>(port);
    return HARRO_SUCCESS;
  }
  return HARRO_ERR_WRONG_CONFIGURATION;
}

// ---- Rule entries ----

struct harro_adv_fltr_mgmt_list_entry* harro_find_adv_rule_entry(
    struct harro_hw* hw, const struct harro_adv_lkup_elem* lkups, u16 lkups_cnt, u16 recp_id,
    const struct harro_adv_rule_info* rinfo) {
  // Walks the recipe's rule list, so callers hold its filt_rule_lock. The action and the VSI are
  // not compared: a rule with the same match but another target is found as well, and that is how
  // harro_add_adv_rule notices that a rule can be shared.
  struct harro_sw_recipe* recps = recipe_table(hw);
  if (recps == nullptr || recp_id >= HARRO_MAX_NUM_RECIPES) return nullptr;
  struct harro_list_head* head = &recps[recp_id].filt_rules;
  for (struct harro_list_head* n = head->next; n != head; n = n->next) {
    struct harro_adv_fltr_mgmt_list_entry* e = adv_entry(n);
    if (e->lkups_cnt != lkups_cnt || !lkup_equal(e->lkups, lkups, lkups_cnt)) continue;
    if (e->rule_info.flags_info == rinfo->flags_info && e->rule_info.tun_type == rinfo->tun_type) {
      return e;
    }
  }
  return nullptr;
}

void harro_free_adv_rule_entry(struct harro_hw* hw, struct harro_adv_fltr_mgmt_list_entry* entry) {
  // Null is accepted so that the failure path of harro_add_adv_rule can call this without knowing
  // which allocation failed. The entry must already be off its list, and its VSI list dealt with,
  // since neither is handled here.
  if (entry == nullptr) return;
  harro_free(hw, entry->lkups);
  harro_free(hw, entry);
}

// ---- VSI lists of advanced rules ----

harro_status harro_adv_add_update_vsi_list(struct harro_hw* hw, u16 recp_id,
                                           struct harro_adv_fltr_mgmt_list_entry* m_entry,
                                           struct harro_adv_rule_info* cur_fltr,
                                           const struct harro_adv_rule_info* new_fltr) {
  // Lets one more VSI share an existing rule. The caller passes the rule info inside m_entry as
  // cur_fltr, so writing to cur_fltr updates the entry.
  const u32 cur = cur_fltr->fltr_act, nxt = new_fltr->fltr_act;
  // A rule that goes to a queue or queue group, or that drops, has no VSI target to widen into a
  // list, so a second rule with the same match is refused.
  if (cur == HARRO_FWD_TO_Q || cur == HARRO_FWD_TO_QGRP || cur == HARRO_DROP_PACKET) {
    return HARRO_ERR_NOT_IMPLEMENTED;
  }
  if ((nxt == HARRO_FWD_TO_Q || nxt == HARRO_FWD_TO_QGRP) &&
      (cur == HARRO_FWD_TO_VSI || cur == HARRO_FWD_TO_VSI_LIST)) {
    return HARRO_ERR_NOT_IMPLEMENTED;
  }

  // The rule still forwards to one VSI. With handle 3 in place and 5 added, a list of 3 and 5 is
  // created, the firmware rule is pointed at it, and vsi_count goes from 1 to 2.
  if (m_entry->vsi_count < 2 && m_entry->vsi_list_info == nullptr) {
    // Both are hardware VSI numbers at this point, since harro_add_adv_rule fills fwd_id from the
    // handle. Equal values mean the same rule was added twice.
    if (cur_fltr->fwd_id == new_fltr->fwd_id) return HARRO_ERR_ALREADY_EXISTS;
    const u16 vsi_handle_arr[2] = {cur_fltr->vsi_handle, new_fltr->vsi_handle};
    u16 vsi_list_id = 0;
    harro_status status =
        harro_create_vsi_list_rule(hw, vsi_handle_arr, 2, &vsi_list_id, HARRO_SW_LKUP_ADV_VSI_LIST);
    if (status != HARRO_SUCCESS) return status;
    // Works on a copy, so if the firmware refuses the update the entry still describes the rule as
    // it is.
    struct harro_adv_rule_info to_list = *cur_fltr;
    to_list.fltr_act = HARRO_FWD_TO_VSI_LIST;
    to_list.fwd_id = vsi_list_id;
    status = update_adv_fwd(hw, recp_id, m_entry, &to_list);
    if (status != HARRO_SUCCESS) return status;
    cur_fltr->fltr_act = HARRO_FWD_TO_VSI_LIST;
    cur_fltr->fwd_id = vsi_list_id;
    m_entry->vsi_list_info = harro_add_vsi_list_map(hw, vsi_handle_arr, 2, vsi_list_id);
    if (m_entry->vsi_list_info == nullptr) return HARRO_ERR_NO_MEMORY;
  } else {
    const u16 vsi_handle = new_fltr->vsi_handle;
    if (m_entry->vsi_list_info == nullptr) return HARRO_ERR_WRONG_CONFIGURATION;
    // A VSI already in the list counts as success, and vsi_count stays as it is. Counting it twice
    // would keep the list from ever shrinking back to one VSI.
    if (harro_is_bit_set(m_entry->vsi_list_info->vsi_map, vsi_handle)) return HARRO_SUCCESS;
    // The false argument adds the VSI to the list; harro_adv_rem_update_vsi_list passes true to
    // take one out.
    const harro_status status =
        harro_update_vsi_list_rule(hw, &vsi_handle, 1, m_entry->vsi_list_info->vsi_list_id, false,
                                   harro_aqc_opc_update_sw_rules, HARRO_SW_LKUP_ADV_VSI_LIST);
    if (status != HARRO_SUCCESS) return status;
    harro_set_bit(vsi_handle, m_entry->vsi_list_info->vsi_map);
  }
  m_entry->vsi_count++;
  return HARRO_SUCCESS;
}

harro_status harro_adv_rem_update_vsi_list(struct harro_hw* hw, u16 recp_id, u16 vsi_handle,
                                           struct harro_adv_fltr_mgmt_list_entry* fm_list) {
  // Takes one VSI out of a shared rule and, when a single one is left, turns the rule back into a
  // plain forward to it and gives up the list.
  if (fm_list->rule_info.fltr_act != HARRO_FWD_TO_VSI_LIST || fm_list->vsi_count == 0 ||
      fm_list->vsi_list_info == nullptr) {
    return HARRO_ERR_INVALID_PARAMETER;
  }
  struct harro_vsi_list_map_info* vsi_list_info = fm_list->vsi_list_info;
  if (!harro_is_bit_set(vsi_list_info->vsi_map, vsi_handle)) return HARRO_ERR_DOES_NOT_EXIST;
  const u16 vsi_list_id = vsi_list_info->vsi_list_id;
  harro_status status =
      harro_update_vsi_list_rule(hw, &vsi_handle, 1, vsi_list_id, true,
                                 harro_aqc_opc_update_sw_rules, HARRO_SW_LKUP_ADV_VSI_LIST);
  if (status != HARRO_SUCCESS) return status;
  // The count and the bitmap must change together, and only after the firmware has let the VSI go:
  // the count decides the next step and the bitmap tells which VSI remains.
  fm_list->vsi_count--;
  harro_clear_bit(vsi_handle, vsi_list_info->vsi_map);

  // With two or more left the list is still needed. With none left there is no VSI to fall back
  // to, and harro_rem_adv_rule then removes the rule itself.
  if (fm_list->vsi_count != 1) return HARRO_SUCCESS;
  // Just one bit is left in the map, so the first one is the remaining VSI. With 3 and 5 in the
  // list and 5 removed, this gives 3.
  const u16 rem_vsi_handle = harro_find_first_bit(vsi_list_info->vsi_map, HARRO_MAX_VSI);
  if (!harro_is_vsi_valid(hw, rem_vsi_handle)) return HARRO_ERR_OUT_OF_RANGE;
  status = harro_update_vsi_list_rule(hw, &rem_vsi_handle, 1, vsi_list_id, true,
                                      harro_aqc_opc_update_sw_rules, HARRO_SW_LKUP_ADV_VSI_LIST);
  if (status != HARRO_SUCCESS) return status;

  // The copy keeps fltr_rule_id, flags and source, so the update reaches the same firmware rule
  // with only its target changed.
  struct harro_adv_rule_info to_vsi = fm_list->rule_info;
  to_vsi.fltr_act = HARRO_FWD_TO_VSI;
  // fwd_id takes the hardware VSI number, while vsi_handle takes the software handle. The two must
  // not be mixed up, although both are u16.
  to_vsi.fwd_id = harro_get_hw_vsi_num(hw, rem_vsi_handle);
  to_vsi.vsi_handle = rem_vsi_handle;
  status = update_adv_fwd(hw, recp_id, fm_list, &to_vsi);
  if (status != HARRO_SUCCESS) {
    harro_debug(hw, HARRO_DBG_SW,
                "Failed to update pkt fwd rule to FWD_TO_VSI on HW VSI %d, error %d\n",
                to_vsi.fwd_id, status);
    return status;
  }
  fm_list->rule_info.fltr_act = HARRO_FWD_TO_VSI;
  fm_list->rule_info.fwd_id = to_vsi.fwd_id;
  fm_list->rule_info.vsi_handle = rem_vsi_handle;

  // The list goes only now that the rule no longer points at it, so the firmware rule never refers
  // to a removed list.
  status = harro_remove_vsi_list_rule(hw, vsi_list_id, HARRO_SW_LKUP_ADV_VSI_LIST);
  if (status != HARRO_SUCCESS) {
    harro_debug(hw, HARRO_DBG_SW, "Failed to remove VSI list %d, error %d\n", vsi_list_id, status);
    return status;
  }
  harro_list_del(&vsi_list_info->list_entry);
  harro_free(hw, vsi_list_info);
  // Together with a vsi_count of 1, the null pointer makes the next harro_adv_add_update_vsi_list
  // call build a new list instead of reaching for the freed one.
  fm_list->vsi_list_info = nullptr;
  return HARRO_SUCCESS;
}

// ---- Adding a rule ----

harro_status harro_add_adv_rule(struct harro_hw* hw, const struct harro_adv_lkup_elem* lkups,
                                u16 lkups_cnt, struct harro_adv_rule_info* rinfo,
                                struct harro_rule_query_data* added_entry) {
  struct harro_sw_recipe* recps = recipe_table(hw);
  if (recps == nullptr || rinfo == nullptr) return HARRO_ERR_BAD_POINTER;
  // Done once, on the first rule added, and before any recipe is built.
  if (!hw->switch_info->prof_res_bm_init) {
    hw->switch_info->prof_res_bm_init = 1;
    harro_init_sw_prof_free_words(hw);
  }
  if (lkups_cnt == 0) return HARRO_ERR_INVALID_PARAMETER;
  if (lkups == nullptr) return HARRO_ERR_BAD_POINTER;
  // Counts masked words over all the lookups together, so the limit is on the rule and not on each
  // header. Two lookups with 12 masked words each make 24 and are refused when the limit is 20.
  u32 word_cnt = 0;
  for (u16 i = 0; i < lkups_cnt; i++) {
    for (u8 j = 0; j < HARRO_ADV_MAX_WORDS; j++) {
      if (lkups[i].m_u[j] != 0) word_cnt++;
    }
  }
  if (word_cnt == 0 || word_cnt > HARRO_ADV_MAX_WORDS) return HARRO_ERR_INVALID_PARAMETER;

  // HARRO_FWD_TO_VSI_LIST is not accepted from callers. Lists come into being inside, when a
  // second VSI adds the same match.
  if (rinfo->fltr_act != HARRO_FWD_TO_VSI && rinfo->fltr_act != HARRO_FWD_TO_Q &&
      rinfo->fltr_act != HARRO_FWD_TO_QGRP && rinfo->fltr_act != HARRO_DROP_PACKET) {
    return HARRO_ERR_WRONG_CONFIGURATION;
  }
  if (!harro_is_vsi_valid(hw, rinfo->vsi_handle)) return HARRO_ERR_INVALID_PARAMETER;
  const u16 hw_vsi_id = harro_get_hw_vsi_num(hw, rinfo->vsi_handle);
  // The caller's rinfo is changed here: fwd_id and src are filled from the VSI handle, so their
  // previous values don't matter in these cases. A caller that wants its rule info kept has to
  // pass a copy.
  if (rinfo->fltr_act == HARRO_FWD_TO_VSI) rinfo->fwd_id = hw_vsi_id;
  if (rinfo->flags_info & HARRO_FLTR_TX) rinfo->src = hw_vsi_id;

  u16 rid = 0;
  harro_status status = harro_add_adv_recipe(hw, lkups, lkups_cnt, rinfo, &rid);
  if (status != HARRO_SUCCESS) return status;

  struct harro_lock* lock = &recps[rid].filt_rule_lock;
  harro_acquire_lock(lock);
  struct harro_adv_fltr_mgmt_list_entry* m_entry =
      harro_find_adv_rule_entry(hw, lkups, lkups_cnt, rid, rinfo);
  // The match is already in the firmware, so no rule is sent. The VSI joins the existing one,
  // under the lock because the entry changes.
  if (m_entry != nullptr) {
    status = harro_adv_add_update_vsi_list(hw, rid, m_entry, &m_entry->rule_info, rinfo);
    harro_release_lock(lock);
    if (status == HARRO_SUCCESS && added_entry != nullptr) {
      added_entry->rid = rid;
      // The id is that of the shared rule, so several VSIs can hold the same rid and rule_id and
      // differ only in vsi_handle. A removal by id needs all three.
      added_entry->rule_id = m_entry->rule_info.fltr_rule_id;
      added_entry->vsi_handle = rinfo->vsi_handle;
    }
    return status;
  }
  harro_release_lock(lock);

  u8* s_rule = nullptr;
  u16 rule_buf_sz = 0;
  status = build_adv_rule(hw, lkups, lkups_cnt, rinfo, rid, false, &s_rule, &rule_buf_sz);
  if (status != HARRO_SUCCESS) return status;
  status = harro_aq_sw_rules(hw, s_rule, rule_buf_sz, 1, harro_aqc_opc_add_sw_rules, nullptr);
  if (status != HARRO_SUCCESS) {
    harro_free(hw, s_rule);
    return status;
  }
  // The firmware returns the index of the new rule in the buffer that was sent, low byte first, so
  // it must be read before the buffer is freed.
  const u16 rule_id =
      static_cast<u16>(s_rule[HARRO_SW_RULE_INDEX] | s_rule[HARRO_SW_RULE_INDEX + 1] << 8);
  harro_free(hw, s_rule);

  auto* adv_fltr = static_cast<struct harro_adv_fltr_mgmt_list_entry*>(
      harro_malloc(hw, sizeof(struct harro_adv_fltr_mgmt_list_entry)));
  if (adv_fltr != nullptr) {
    // The entry gets its own copy of the lookups, because the caller's array may not outlive this
    // call. harro_free_adv_rule_entry frees the copy.
    adv_fltr->lkups = static_cast<struct harro_adv_lkup_elem*>(harro_memdup(
        hw, lkups, static_cast<u32>(lkups_cnt * sizeof(*lkups)), HARRO_NONDMA_TO_NONDMA));
  }
  if (adv_fltr == nullptr || adv_fltr->lkups == nullptr) {
    harro_free_adv_rule_entry(hw, adv_fltr);
    return HARRO_ERR_NO_MEMORY;
  }
  adv_fltr->lkups_cnt = lkups_cnt;
  adv_fltr->rule_info = *rinfo;
  // Updates and removals name the rule by this index, and it isn't in the caller's rinfo.
  adv_fltr->rule_info.fltr_rule_id = rule_id;
  // Only a rule that forwards to a VSI can be shared, so only there does the count start at 1. It
  // is what harro_adv_add_update_vsi_list and harro_rem_adv_rule base their decisions on.
  if (rinfo->fltr_act == HARRO_FWD_TO_VSI) adv_fltr->vsi_count = 1;
  harro_acquire_lock(lock);
  // Removal by id and by VSI skip recipes without this flag, so it is set together with the first
  // entry.
  recps[rid].adv_rule = true;
  harro_list_add_head(&adv_fltr->list_entry, &recps[rid].filt_rules);
  harro_release_lock(lock);
  if (added_entry != nullptr) {
    added_entry->rid = rid;
    added_entry->rule_id = rule_id;
    added_entry->vsi_handle = rinfo->vsi_handle;
  }
  return HARRO_SUCCESS;
}

// ---- Removing rules ----

harro_status harro_rem_adv_rule(struct harro_hw* hw, const struct harro_adv_lkup_elem* lkups,
                                u16 lkups_cnt, const struct harro_adv_rule_info* rinfo) {
  struct harro_sw_recipe* recps = recipe_table(hw);
  if (recps == nullptr || lkups == nullptr || rinfo == nullptr) return HARRO_ERR_BAD_POINTER;
  struct harro_prot_lkup_ext lkup_exts;
  // The structure is on the stack, and harro_fill_valid_words starts appending at n_val_words, so
  // it must be zero.
  std::memset(&lkup_exts, 0, sizeof(lkup_exts));
  for (u16 i = 0; i < lkups_cnt; i++) {
    if (lkups[i].type >= HARRO_PROTOCOL_LAST ||
        harro_fill_valid_words(&lkups[i], &lkup_exts) == 0) {
      return HARRO_ERR_WRONG_CONFIGURATION;
    }
  }
  // The words have to be collected just as harro_add_adv_recipe does, header words first and the
  // tunnel word last, to arrive at the recipe that holds the rule.
  harro_status status = harro_add_special_words(rinfo, &lkup_exts);
  if (status != HARRO_SUCCESS) return status;
  const u16 rid = harro_find_recp(hw, &lkup_exts);
  if (rid >= HARRO_MAX_NUM_RECIPES) return HARRO_ERR_INVALID_PARAMETER;

  struct harro_lock* lock = &recps[rid].filt_rule_lock;
  harro_acquire_lock(lock);
  struct harro_adv_fltr_mgmt_list_entry* list_elem =
      harro_find_adv_rule_entry(hw, lkups, lkups_cnt, rid, rinfo);
  harro_release_lock(lock);
  // A rule that isn't there counts as removed, so repeating a removal does no harm. A recipe that
  // isn't there is an error, though.
  if (list_elem == nullptr) return HARRO_SUCCESS;

  bool remove_rule = false;
  // A rule without a list has a single owner, so it goes as a whole. The VSI in rinfo isn't
  // compared here.
  if (list_elem->rule_info.fltr_act != HARRO_FWD_TO_VSI_LIST) {
    remove_rule = true;
  } else if (list_elem->vsi_count > 1) {
    // The rule keeps its list (its reference count stays): only the VSI
    // leaves it.
    harro_acquire_lock(lock);
    // If two VSIs were left, this call also turns the rule back into a plain forward to the other
    // one. The entry and its firmware rule stay either way.
    status = harro_adv_rem_update_vsi_list(hw, rid, rinfo->vsi_handle, list_elem);
    harro_release_lock(lock);
    return status;
  } else {
    harro_acquire_lock(lock);
    status = harro_adv_rem_update_vsi_list(hw, rid, rinfo->vsi_handle, list_elem);
    harro_release_lock(lock);
    if (status != HARRO_SUCCESS) return status;
    remove_rule = list_elem->vsi_count == 0;
  }
  if (!remove_rule) return HARRO_SUCCESS;

  // A removal needs only the rule's index, so the element carries no packet header and fits on the
  // stack.
  u8 s_rule[HARRO_SW_RULE_RX_TX_NO_HDR_SIZE] = {};
  put16(s_rule + HARRO_SW_RULE_INDEX, list_elem->rule_info.fltr_rule_id);
  status = harro_aq_sw_rules(hw, s_rule, sizeof(s_rule), 1, harro_aqc_opc_remove_sw_rules, nullptr);
  // The entry is kept when the firmware refuses, so the rule stays known and can be removed later.
  if (status != HARRO_SUCCESS) return status;
  harro_acquire_lock(lock);
  harro_list_del(&list_elem->list_entry);
  harro_free_adv_rule_entry(hw, list_elem);
  harro_release_lock(lock);
  return HARRO_SUCCESS;
}

harro_status harro_rem_adv_rule_by_id(struct harro_hw* hw,
                                      const struct harro_rule_query_data* remove_entry) {
  struct harro_sw_recipe* recps = recipe_table(hw);
  if (recps == nullptr || remove_entry == nullptr) return HARRO_ERR_BAD_POINTER;
  if (remove_entry->rid >= HARRO_MAX_NUM_RECIPES) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_sw_recipe* r = &recps[remove_entry->rid];
  // Recipes without advanced rules are refused, because their filt_rules entries must not be read
  // as advanced entries.
  if (!r->recp_created || !r->adv_rule) return HARRO_ERR_INVALID_PARAMETER;
  for (struct harro_list_head* n = r->filt_rules.next; n != &r->filt_rules; n = n->next) {
    struct harro_adv_fltr_mgmt_list_entry* e = adv_entry(n);
    if (e->rule_info.fltr_rule_id != remove_entry->rule_id) continue;
    // A copy, because the VSI that leaves may differ from the one stored in a shared rule, and the
    // entry must not be changed for that.
    struct harro_adv_rule_info rinfo = e->rule_info;
    rinfo.vsi_handle = remove_entry->vsi_handle;
    // Returns at once, since the entry may have been freed by this call and the loop could not
    // step on from it. The lookups passed in belong to that same entry, so harro_rem_adv_rule must
    // not read them after freeing it.
    return harro_rem_adv_rule(hw, e->lkups, e->lkups_cnt, &rinfo);
  }
  return HARRO_ERR_INVALID_PARAMETER;
}

harro_status harro_rem_adv_rule_for_vsi(struct harro_hw* hw, u16 vsi_handle) {
  struct harro_sw_recipe* recps = recipe_table(hw);
  if (recps == nullptr) return HARRO_ERR_BAD_POINTER;
  for (u16 rid = 0; rid < HARRO_MAX_NUM_RECIPES; rid++) {
    struct harro_sw_recipe* r = &recps[rid];
    if (!r->recp_created || !r->adv_rule) continue;
    struct harro_list_head* head = &r->filt_rules;
    // The next node is fetched before the body runs, because removing the rule can free the node
    // that n points to.
    for (struct harro_list_head *n = head->next, *next = n->next; n != head;
         n = next, next = n->next) {
      struct harro_adv_fltr_mgmt_list_entry* e = adv_entry(n);
      // The rules that forward to this VSI, alone or in their list.
      const bool uses =
          (e->rule_info.fltr_act == HARRO_FWD_TO_VSI_LIST && e->vsi_list_info != nullptr &&
           harro_is_bit_set(e->vsi_list_info->vsi_map, vsi_handle)) ||
          (e->rule_info.fltr_act != HARRO_FWD_TO_VSI_LIST && e->rule_info.vsi_handle == vsi_handle);
      if (!uses) continue;
      const struct harro_rule_query_data entry = {rid, e->rule_info.fltr_rule_id, vsi_handle};
      const harro_status status = harro_rem_adv_rule_by_id(hw, &entry);
      // Stops at the first failure, so rules already removed stay removed and later ones are left
      // in place.
      if (status != HARRO_SUCCESS) return status;
    }
  }
  return HARRO_SUCCESS;
}

harro_status harro_replay_vsi_adv_rule(struct harro_hw* hw, u16 vsi_handle,
                                       struct harro_list_head* list_head) {
  for (struct harro_list_head* n = list_head->next; n != list_head; n = n->next) {
    struct harro_adv_fltr_mgmt_list_entry* e = adv_entry(n);
    // harro_add_adv_rule writes fwd_id and src into its argument. The copy keeps the saved entry
    // unchanged for the replay of other VSIs.
    struct harro_adv_rule_info rinfo = e->rule_info;
    if (rinfo.fltr_act == HARRO_FWD_TO_VSI_LIST) {
      // A rule shared through a list comes back VSI by VSI.
      if (e->vsi_list_info == nullptr || !harro_is_bit_set(e->vsi_list_info->vsi_map, vsi_handle)) {
        continue;
      }
      // Turned back into a plain forward because harro_add_adv_rule refuses list actions. The old
      // list id in fwd_id doesn't matter, as it is overwritten from the handle. For a list of 3
      // and 5, replaying 3 adds a plain rule, and replaying 5 finds it and builds a new list.
      rinfo.fltr_act = HARRO_FWD_TO_VSI;
      rinfo.vsi_handle = vsi_handle;
    } else if (rinfo.vsi_handle != vsi_handle) {
      continue;
    }
    const harro_status status = harro_add_adv_rule(hw, e->lkups, e->lkups_cnt, &rinfo, nullptr);
    if (status != HARRO_SUCCESS) return status;
  }
  return HARRO_SUCCESS;
}
