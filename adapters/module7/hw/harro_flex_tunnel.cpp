// The Harro UDP tunnels of the loaded package: the table built from its
// labels and boost TCAM entries, opening a tunnel on a port (the entry with
// the port in its key), closing (the entry as the package holds it), replay
// and the queries of the switch code.
#include <cstring>

#include "harro_flex_pipe.h"

// Each row pairs a tunnel type with the start of its package labels; the digit that follows is
// matched with hw->pf_id. The HARRO_TNL_LAST row ends the scan in harro_init_tunnel_table, so new
// rows must go above it.
const struct harro_tunnel_type_scan harro_tunnel_labels[] = {
    {HARRO_TNL_VXLAN, "TNL_VXLAN_PF"},
    {HARRO_TNL_GENEVE, "TNL_GENEVE_PF"},
    {HARRO_TNL_LAST, ""},
};

namespace {

constexpr u32 kPkgClass = HARRO_DBG_PKG;
constexpr u16 kPortKeyOffset = 15;  // key bytes 15-16 (inverse 35-36)

// The handler harro_find_boost_entry gives to the package walk. It turns an index into the address
// of that entry inside the section, or null once the index passes the last one. The section starts
// with a 16-bit entry count, low byte first, and the entries follow at HARRO_BOOST_SECTION_HDR.
void* BoostHandler(u32 sect_type, void* section, u32 size, u32 index, u32* offset) {
  (void)sect_type;
  (void)offset;
  if (section == nullptr || size < HARRO_BOOST_SECTION_HDR) return nullptr;
  const u8* data = static_cast<const u8*>(section);
  const u16 count = static_cast<u16>(data[0] | data[1] << 8);
  // Both limits are tested before index + 1 is formed below, so that sum cannot wrap.
  if (index >= count || index >= HARRO_MAX_BST_TCAMS_IN_BUF) return nullptr;
  // Only entries that lie whole inside the section are read.
  if (HARRO_BOOST_SECTION_HDR + u64{index + 1} * sizeof(harro_boost_tcam_entry) > size) {
    return nullptr;
  }
  return static_cast<u8*>(section) + HARRO_BOOST_SECTION_HDR +
         index * sizeof(harro_boost_tcam_entry);
}

// Number of slots the loops may visit, capped at the array size so that a count that is too large
// cannot lead past tbl.
u16 TableCount(const struct harro_hw* hw) {
  return hw->tnl.count < HARRO_TUNNEL_MAX_ENTRIES ? hw->tnl.count : HARRO_TUNNEL_MAX_ENTRIES;
}

// Writes the low byte first, the order in which BoostHandler reads the count: 258 becomes the
// bytes 2, 1.
void PutCount(u8* section, u16 count) {
  section[0] = static_cast<u8>(count);
  section[1] = static_cast<u8>(count >> 8);
}

// A build buffer with two sections (types 56 and 66) of `size` bytes each.
struct harro_pkg_build_buf* TwoSections(struct harro_hw* hw, u16 size, u8** first, u8** second,
                                        harro_status* status) {
  struct harro_pkg_build_buf* bld = harro_pkg_buf_alloc(hw);
  if (bld == nullptr) {
    *status = HARRO_ERR_NO_MEMORY;
    return nullptr;
  }
  *status = HARRO_ERR_MAX_LIMIT;
  // The status set above covers both a refused reservation and a section that does not fit. Each
  // failing path frees the buffer, so the caller owns one only when the result is not null.
  if (harro_pkg_buf_reserve_sections(bld, 2) != HARRO_SUCCESS) {
    harro_pkg_buf_free(hw, bld);
    return nullptr;
  }
  *first = static_cast<u8*>(harro_pkg_buf_add_section(bld, HARRO_SID_RXPARSER_BOOST_TCAM, size));
  *second =
      static_cast<u8*>(harro_pkg_buf_add_section(bld, HARRO_SID_RXPARSER_MARKER_PTYPE_BOOST, size));
  if (*first == nullptr || *second == nullptr) {
    harro_pkg_buf_free(hw, bld);
    return nullptr;
  }
  *status = HARRO_SUCCESS;
  return bld;
}

}  // namespace

// Clears hw->tnl first, so earlier tunnels are forgotten and a null segment leaves an empty table.
// One pass over the labels fills the slots, a second links each slot to its TCAM entry. Those
// links point into the package section, which must therefore outlive the table.
void harro_init_tunnel_table(struct harro_hw* hw, struct harro_seg* seg) {
  if (hw == nullptr) return;
  std::memset(&hw->tnl, 0, sizeof(hw->tnl));
  if (seg == nullptr) return;
  struct harro_pkg_enum_state state;
  std::memset(&state, 0, sizeof(state));
  u16 value = 0;
  char* label = harro_enum_labels(seg, HARRO_SID_LBL_RXPARSER_TMEM, &state, &value);
  while (label != nullptr && hw->tnl.count < HARRO_TUNNEL_MAX_ENTRIES) {
    for (const struct harro_tunnel_type_scan* row = harro_tunnel_labels;
         row->type != HARRO_TNL_LAST; row++) {
      const size_t len = std::strlen(row->label_prefix);
      // The digit after the prefix lies inside the 64-byte name.
      if (len >= HARRO_PKG_LABEL_SIZE || std::strncmp(label, row->label_prefix, len) != 0) {
        continue;
      }
      // Only one character is compared: in "TNL_VXLAN_PF3" the prefix has 12 characters and
      // label[12] - '0' is 3, so only the function with pf_id 3 takes the label.
      if (label[len] - '0' != hw->pf_id) continue;
      struct harro_tunnel_entry* e = &hw->tnl.tbl[hw->tnl.count++];
      e->type = row->type;
      e->boost_addr = value;
      break;
    }
    label = harro_enum_labels(nullptr, 0, &state, &value);
  }
  for (u16 i = 0; i < hw->tnl.count; i++) {
    struct harro_tunnel_entry* e = &hw->tnl.tbl[i];
    // A label whose address has no TCAM entry keeps its slot with valid at 0, and
    // harro_find_free_tunnel then passes over it.
    if (harro_find_boost_entry(seg, e->boost_addr, &e->boost_entry) == HARRO_SUCCESS) {
      e->valid = 1;
    }
  }
}

harro_status harro_find_label_value(struct harro_seg* seg, const char* name, u32 type, u16* value) {
  if (seg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if (name == nullptr || value == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  const size_t len = strnlen(name, HARRO_PKG_LABEL_SIZE + 1);
  if (len > HARRO_PKG_LABEL_SIZE) return HARRO_ERR_WRONG_CONFIGURATION;
  struct harro_pkg_enum_state state;
  std::memset(&state, 0, sizeof(state));
  u16 v = 0;
  char* label = harro_enum_labels(seg, type, &state, &v);
  while (label != nullptr) {
    // The whole name must match, not just its start: after len equal bytes the label has to end,
    // either by a zero byte or by filling all 64 bytes. "TNL_VXLAN_PF1" thus does not match
    // "TNL_VXLAN_PF10".
    if (std::memcmp(label, name, len) == 0 && (len == HARRO_PKG_LABEL_SIZE || label[len] == '\0')) {
      *value = v;
      return HARRO_SUCCESS;
    }
    label = harro_enum_labels(nullptr, 0, &state, &v);
  }
  return HARRO_ERR_WRONG_CONFIGURATION;
}

// Walks the boost entries until one carries addr; the first match wins. The output is optional and
// is nulled before anything else, so a failed search never leaves an old pointer behind.
harro_status harro_find_boost_entry(struct harro_seg* seg, u16 addr,
                                    struct harro_boost_tcam_entry** entry) {
  if (entry != nullptr) *entry = nullptr;
  if (seg == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  struct harro_pkg_enum_state state;
  std::memset(&state, 0, sizeof(state));
  auto* e = static_cast<struct harro_boost_tcam_entry*>(
      harro_pkg_enum_entries(seg, &state, HARRO_SID_RXPARSER_BOOST_TCAM, nullptr, BoostHandler));
  while (e != nullptr) {
    if (e->addr == addr) {
      if (entry != nullptr) *entry = e;
      return HARRO_SUCCESS;
    }
    e = static_cast<struct harro_boost_tcam_entry*>(
        harro_pkg_enum_entries(nullptr, &state, HARRO_SID_RXPARSER_BOOST_TCAM, nullptr, nullptr));
  }
  return HARRO_ERR_WRONG_CONFIGURATION;
}

// ---- Queries ----

bool harro_get_open_tunnel_port(struct harro_hw* hw, u32 type, u16* port) {
  if (hw == nullptr) return false;
  for (u16 i = 0; i < TableCount(hw); i++) {
    const struct harro_tunnel_entry& e = hw->tnl.tbl[i];
    if (e.valid && e.in_use && (type == HARRO_TNL_ALL || e.type == type)) {
      if (port != nullptr) *port = e.port;
      return true;
    }
  }
  return false;
}

// Looks at the port alone, whatever the tunnel type. harro_create_tunnel uses this as its
// duplicate check, so one port cannot be opened for two types.
bool harro_tunnel_port_in_use(struct harro_hw* hw, u16 port, u16* index) {
  if (hw == nullptr) return false;
  for (u16 i = 0; i < TableCount(hw); i++) {
    if (hw->tnl.tbl[i].in_use && hw->tnl.tbl[i].port == port) {
      if (index != nullptr) *index = i;
      return true;
    }
  }
  return false;
}

bool harro_tunnel_type_by_port(struct harro_hw* hw, u16 port, u32* type) {
  u16 index = 0;
  if (!harro_tunnel_port_in_use(hw, port, &index)) return false;
  if (type != nullptr) *type = hw->tnl.tbl[index].type;
  return true;
}

// Returns the first slot in table order that has a TCAM entry, is closed and is of this very type;
// HARRO_TNL_ALL has no special meaning here.
bool harro_find_free_tunnel(struct harro_hw* hw, u32 type, u16* index) {
  if (hw == nullptr) return false;
  for (u16 i = 0; i < TableCount(hw); i++) {
    const struct harro_tunnel_entry& e = hw->tnl.tbl[i];
    if (e.valid && !e.in_use && e.type == type) {
      if (index != nullptr) *index = i;
      return true;
    }
  }
  return false;
}

// ---- Open, close, replay ----

harro_status harro_create_tunnel(struct harro_hw* hw, u32 type, u16 port) {
  if (hw == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  if (harro_tunnel_port_in_use(hw, port, nullptr)) return HARRO_ERR_ALREADY_EXISTS;
  u16 index = 0;
  if (!harro_find_free_tunnel(hw, type, &index)) return HARRO_ERR_OUT_OF_RANGE;
  struct harro_tunnel_entry* tunnel = &hw->tnl.tbl[index];
  const u16 size = HARRO_BOOST_SECTION_HDR + sizeof(harro_boost_tcam_entry);
  u8* sect56 = nullptr;
  u8* sect66 = nullptr;
  harro_status status = HARRO_SUCCESS;
  struct harro_pkg_build_buf* bld = TwoSections(hw, size, &sect56, &sect66, &status);
  if (bld == nullptr) return status;

  PutCount(sect56, 1);
  PutCount(sect66, 1);
  auto* entry = reinterpret_cast<struct harro_boost_tcam_entry*>(sect56 + HARRO_BOOST_SECTION_HDR);
  // Works on a copy of the package's entry. The original must stay as it is, because
  // harro_destroy_tunnel writes it back to close the tunnel.
  std::memcpy(entry, tunnel->boost_entry, sizeof(*entry));
  // The key takes the port low byte first: 4789 is 0x12B5 and gives the bytes B5, 12.
  const u8 value[2] = {static_cast<u8>(port), static_cast<u8>(port >> 8)};
  status = harro_set_key(reinterpret_cast<u8*>(&entry->key), HARRO_BOOST_TCAM_KEY_SIZE, value,
                         nullptr, nullptr, nullptr, kPortKeyOffset, sizeof(value));
  if (status == HARRO_SUCCESS) {
    std::memcpy(sect66 + HARRO_BOOST_SECTION_HDR, entry, sizeof(*entry));
    status = harro_update_pkg(hw, harro_pkg_buf_data(bld), 1);
    if (status == HARRO_SUCCESS) {
      // The slot is marked open only once the update has succeeded, so a failed one leaves it free
      // for another try.
      tunnel->port = port;
      tunnel->in_use = 1;
    }
  }
  harro_pkg_buf_free(hw, bld);
  return status;
}

// Closes the tunnel on one port, or each open one when all is set, in which case port is ignored.
// A first pass counts the matches because the section size must be known before the buffer is
// built; no match is an error.
harro_status harro_destroy_tunnel(struct harro_hw* hw, u16 port, bool all) {
  if (hw == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  u16 count = 0;
  for (u16 i = 0; i < TableCount(hw); i++) {
    const struct harro_tunnel_entry& e = hw->tnl.tbl[i];
    if (e.valid && e.in_use && (all || e.port == port)) count++;
  }
  if (count == 0) return HARRO_ERR_INVALID_PARAMETER;
  const u16 size =
      static_cast<u16>(HARRO_BOOST_SECTION_HDR + sizeof(harro_boost_tcam_entry) * count);
  u8* sect56 = nullptr;
  u8* sect66 = nullptr;
  harro_status status = HARRO_SUCCESS;
  struct harro_pkg_build_buf* bld = TwoSections(hw, size, &sect56, &sect66, &status);
  if (bld == nullptr) return status;

  u16 put = 0;
  // The same test as in the counting pass picks the entries, and put < count keeps the copies
  // inside the sections sized above. The marked flag remembers which slots to close after the
  // update.
  for (u16 i = 0; i < TableCount(hw) && put < count; i++) {
    struct harro_tunnel_entry* e = &hw->tnl.tbl[i];
    if (!(e->valid && e->in_use && (all || e->port == port))) continue;
    const u32 at = HARRO_BOOST_SECTION_HDR + u32{put} * sizeof(harro_boost_tcam_entry);
    std::memcpy(sect56 + at, e->boost_entry, sizeof(harro_boost_tcam_entry));
    std::memcpy(sect66 + at, e->boost_entry, sizeof(harro_boost_tcam_entry));
    e->marked = 1;
    put++;
  }
  PutCount(sect56, put);
  PutCount(sect66, put);
  status = harro_update_pkg(hw, harro_pkg_buf_data(bld), 1);
  for (u16 i = 0; i < TableCount(hw); i++) {
    struct harro_tunnel_entry* e = &hw->tnl.tbl[i];
    if (!e->marked) continue;
    // A failed close leaves the tunnels open.
    if (status == HARRO_SUCCESS) {
      e->port = 0;
      e->in_use = 0;
    }
    e->marked = 0;
  }
  harro_pkg_buf_free(hw, bld);
  return status;
}

harro_status harro_replay_tunnels(struct harro_hw* hw) {
  harro_debug(hw, HARRO_DBG_TRACE, "%s\n", __func__);
  if (hw == nullptr) return HARRO_ERR_INVALID_PARAMETER;
  harro_status status = HARRO_SUCCESS;
  for (u16 i = 0; i < TableCount(hw) && hw->tnl.tbl[i].in_use; i++) {
    // Port and type are copied first because closing sets the slot's port to 0. The slots before i
    // are open at this point, so harro_create_tunnel finds slot i again as the first free one of
    // its type.
    const u16 port = hw->tnl.tbl[i].port;
    const u32 type = hw->tnl.tbl[i].type;
    status = harro_destroy_tunnel(hw, port, false);
    if (status != HARRO_SUCCESS) {
      harro_debug(hw, kPkgClass, "ERR: 0x%x - destroy tunnel port 0x%x\n",
                  static_cast<unsigned>(status), port);
      return status;
    }
    status = harro_create_tunnel(hw, type, port);
    if (status != HARRO_SUCCESS) {
      harro_debug(hw, kPkgClass, "ERR: 0x%x - create tunnel port 0x%x\n",
                  static_cast<unsigned>(status), port);
      return status;
    }
  }
  return status;
}
