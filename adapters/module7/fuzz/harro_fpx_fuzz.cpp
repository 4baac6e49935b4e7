// Feeds arbitrary FPX package files to the package readers: the checks, the
// segment lookup and package information, the walks over buffers, sections,
// entries and labels, the tunnel table built from labels and boost entries,
// the fill of every pipeline table and the switch field-vector queries.
// Whatever passes the checks must then be read only inside the package (the
// package sits alone on the heap, so a read past it shows); whatever fails
// them changes nothing.
//
// Input: the package file as it stands; the PF id is its length's low two
// bits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "harro_flex_pipe.h"
#include "harro_hw.h"

namespace {

bool Inside(const void* p, size_t size, const std::vector<u8>& pkg) {
  const u8* b = static_cast<const u8*>(p);
  return b >= pkg.data() && b + size <= pkg.data() + pkg.size();
}

void WalkSections(harro_seg* seg, u32 type, const std::vector<u8>& pkg) {
  harro_pkg_enum_state state{};
  for (void* s = harro_pkg_find_section(seg, &state, type); s != nullptr;
       s = harro_pkg_find_section(nullptr, &state, type)) {
    if (!Inside(s, state.sect_size, pkg)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<u8> pkg(data, data + size);
  const std::vector<u8> before = pkg;
  if (harro_validate_package_buffer(pkg.data(), static_cast<u32>(pkg.size())) != HARRO_SUCCESS) {
    if (pkg != before) __builtin_trap();
    return 0;
  }
  auto hw = std::make_unique<harro_hw>();
  std::memset(static_cast<void*>(hw.get()), 0, sizeof(harro_hw));
  hw->pf_id = static_cast<u8>(size & 3);
  if (harro_init_hw_tables(hw.get()) != HARRO_SUCCESS) __builtin_trap();

  auto* hdr = reinterpret_cast<harro_pkg_hdr*>(pkg.data());
  (void)harro_init_pkg_info(hw.get(), hdr);
  auto* seg =
      reinterpret_cast<harro_seg*>(harro_find_seg_in_pkg(hw.get(), HARRO_SEG_TYPE_HARRO, hdr));
  if (seg != nullptr) {
    harro_init_tunnel_table(hw.get(), seg);
    if (hw->tnl.count > HARRO_TUNNEL_MAX_ENTRIES) __builtin_trap();
    for (u16 i = 0; i < hw->tnl.count; i++) {
      const harro_tunnel_entry& e = hw->tnl.tbl[i];
      if (e.valid && !Inside(e.boost_entry, sizeof(harro_boost_tcam_entry), pkg)) __builtin_trap();
    }
    u16 port = 0;
    (void)harro_get_open_tunnel_port(hw.get(), HARRO_TNL_ALL, &port);
    (void)harro_find_free_tunnel(hw.get(), HARRO_TNL_GENEVE, &port);
    u16 value = 0;
    (void)harro_find_label_value(seg, "TNL_VXLAN_PF0", HARRO_SID_LBL_RXPARSER_TMEM, &value);

    for (u32 b = 0; b < HARRO_BLK_COUNT; b++) {
      for (u32 kind = 0; kind < HARRO_SID_KIND_COUNT; kind++) {
        WalkSections(seg, harro_blk_section_type(b, kind), pkg);
      }
    }
    WalkSections(seg, HARRO_SID_RXPARSER_BOOST_TCAM, pkg);
    for (u32 type = HARRO_SID_LBL_FIRST; type <= HARRO_SID_LBL_LAST; type++) {
      harro_pkg_enum_state state{};
      for (char* n = harro_enum_labels(seg, type, &state, &value); n != nullptr;
           n = harro_enum_labels(nullptr, 0, &state, &value)) {
        if (!Inside(n, HARRO_PKG_LABEL_SIZE, pkg)) __builtin_trap();
      }
    }

    hw->seg = seg;
    harro_fill_all_tables(hw.get());
    harro_declare_bitmap(bm, HARRO_MAX_NUM_PROFILES);
    harro_get_sw_profiles_by_type(hw.get(), HARRO_PROF_TUN_UDP | HARRO_PROF_NON_TUN, bm);
    std::vector<u64> sets(HARRO_MAX_NUM_PROFILES);
    harro_fill_sw_prof_free_words(hw.get(), sets.data());
    harro_get_sw_profiles_by_type(hw.get(), HARRO_PROF_ALL, bm);
    const u16 ids[] = {1, 52};
    harro_list_head list;
    harro_list_init(&list);
    if (harro_find_sw_profiles_with_protos(hw.get(), ids, 2, bm, &list) == HARRO_SUCCESS) {
      for (harro_list_head* e = list.next; e != &list; e = e->next) {
        const auto* r = HARRO_LIST_ENTRY(e, harro_sw_fv_list_entry, list_entry);
        if (!Inside(r->fv_ptr, sizeof(harro_fv), pkg)) __builtin_trap();
      }
    }
    harro_free_sw_fv_list(hw.get(), &list);
    hw->seg = nullptr;
  }
  harro_free_hw_tables(hw.get());
  return 0;
}
