// The test bed of the pipeline profiles, groups and flows: a Harro PF with
// its admin queue and pipeline tables, a package loaded through the
// firmware (the test package's tunnels and switch profiles, and XLT1
// tables that put packet type p of blocks 1-3 in group p for p below 256),
// the firmware's tables and resource pools, and an allocator that can be
// told to refuse (harro_flow_alloc.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "harro_common.h"
#include "harro_family.h"
#include "harro_flex_pipe.h"
#include "harro_flow.h"
#include "harro_switch.h"
#include "sim/models/harro_fpx.h"
#include "sim/models/harro_fpx_builder.h"
#include "sim/models/harro_switch.h"

namespace harroflow {

// The test program's allocator: the allocation counted `n` from now (1 the
// next) fails; Live() counts the blocks not yet freed.
struct AllocControl {
  static void FailAt(unsigned n);
  static void Clear();
  static bool Pending();  // the chosen allocation has not come yet
  static long Live();
};

// The profile-id and TCAM resource types of a block.
inline u16 ProfIdType(u8 blk) {
  return static_cast<u16>(0x48 + 8 * blk);
}
inline u16 TcamType(u8 blk) {
  return static_cast<u16>(0x49 + 8 * blk);
}

// The group of packet type p in the test package's XLT1 of blocks 1-3.
inline u8 PtgOf(u16 ptype) {
  return ptype < 256 ? static_cast<u8>(ptype) : 0;
}

inline sim::harro::FpxPackageBuilder FlowPackage() {
  sim::harro::FpxPackageBuilder b = sim::harro::DefaultFpxPackage();
  std::vector<uint8_t> groups(1024, 0);
  for (unsigned p = 0; p < 1024; p++) groups[p] = PtgOf(static_cast<u16>(p));
  for (unsigned blk = 1; blk <= 3; blk++) b.NewBuffer().Xlt1(blk, 0, groups);
  return b;
}

class FlowTest : public harrofamily::HarroTest {
 protected:
  // The machine up with the tables and, when given, the package loaded.
  void Start(const nlohmann::json& params = {}, bool load = true) {
    Release();
    StartMachine(params);
    ASSERT_TRUE(started());
    InitAdminQueue();
    ASSERT_EQ(harro_init_hw_tables(hw()), HARRO_SUCCESS);
    if (load) Load(FlowPackage().Build());
    fpx().ClearLog();
    (void)TakeLog();
  }
  void Load(const std::vector<uint8_t>& pkg) {
    ASSERT_EQ(harro_copy_and_load_package(hw(), pkg.data(), static_cast<u32>(pkg.size())),
              HARRO_SUCCESS);
  }
  void TearDown() override {
    AllocControl::Clear();
    Release();
    HarroTest::TearDown();
  }
  // Gives back what the record holds.
  void Release() {
    if (!started() || hw() == nullptr) return;
    harro_free_hw_tables(hw());
    harro_free_package_copy(hw());
    harro_clear_all_vsi_ctx(hw());
  }

  sim::harro::FpxControl& fpx() {
    return *dynamic_cast<sim::harro::FpxControl*>(model().FindPart("fpx"));
  }
  sim::harro::SwitchControl& sw() {
    return *dynamic_cast<sim::harro::SwitchControl*>(model().FindPart("switch"));
  }
  harro_blk_info* blk(u8 b) { return harro_blk(hw(), b); }

  // The sections of the update buffers the firmware took, in order: type and
  // data.
  struct Section {
    u32 type;
    std::vector<uint8_t> data;
  };
  std::vector<Section> UpdateSections() {
    std::vector<Section> out;
    for (const std::vector<uint8_t>& buf : fpx().Updates()) {
      if (buf.size() < 4) continue;
      const u16 count = static_cast<u16>(buf[0] | buf[1] << 8);
      for (u16 i = 0; i < count && 4u + 8u * (i + 1u) <= buf.size(); i++) {
        const uint8_t* e = buf.data() + 4 + 8 * i;
        Section s;
        std::memcpy(&s.type, e, 4);
        const u16 off = static_cast<u16>(e[4] | e[5] << 8);
        const u16 size = static_cast<u16>(e[6] | e[7] << 8);
        if (off + size <= buf.size()) s.data.assign(buf.begin() + off, buf.begin() + off + size);
        out.push_back(s);
      }
    }
    return out;
  }
  std::vector<u32> UpdateTypes() {
    std::vector<u32> types;
    for (const Section& s : UpdateSections()) types.push_back(s.type);
    return types;
  }

  // A field vector of the block with its first word set to (prot, off).
  std::vector<harro_fv_word> Fv(u8 b, u8 prot, u16 off) {
    std::vector<harro_fv_word> fv(blk(b)->es.fvw,
                                  harro_fv_word{HARRO_PROT_INVALID, HARRO_FV_OFFSET_INVAL, 0});
    fv[0].prot_id = prot;
    fv[0].off = off;
    return fv;
  }
  // A packet-type set of the listed packet types.
  static std::vector<harro_bitmap_t> Ptypes(std::initializer_list<u16> ptypes) {
    std::vector<harro_bitmap_t> set(harro_bitmap_words(HARRO_XLT1_CNT), 0);
    for (u16 p : ptypes) harro_set_bit(p, set.data());
    return set;
  }
  // Adds profile `id` of the block over the packet types with a field
  // vector made distinct by `prot`.
  void AddProf(u8 b, u32 id, std::initializer_list<u16> ptypes, u8 prot) {
    const std::vector<harro_bitmap_t> set = Ptypes(ptypes);
    const std::vector<harro_fv_word> fv = Fv(b, prot, 0);
    ASSERT_EQ(harro_add_prof(hw(), b, id, 0, set.data(), fv.data()), HARRO_SUCCESS);
  }
  u16 GroupOf(u8 b, u16 vsi) {
    u16 vsig = 0xFFFF;
    EXPECT_EQ(harro_vsig_find_vsi(hw(), b, vsi, &vsig), HARRO_SUCCESS);
    return vsig;
  }
  // The profile ids of a group's list, in order.
  std::vector<u32> ProfsOf(u8 b, u16 vsig) {
    std::vector<u32> ids;
    harro_list_head* head = &blk(b)->xlt2.vsig_tbl[vsig & HARRO_VSIG_IDX_M].prop_lst;
    if (head->next == nullptr) return ids;
    for (harro_list_head* e = head->next; e != head; e = e->next) {
      ids.push_back(static_cast<u32>(HARRO_LIST_ENTRY(e, harro_vsig_prof, list)->profile_cookie));
    }
    return ids;
  }
  harro_vsig_prof* ProfRecord(u8 b, u16 vsig, u32 id) {
    harro_list_head* head = &blk(b)->xlt2.vsig_tbl[vsig & HARRO_VSIG_IDX_M].prop_lst;
    for (harro_list_head* e = head->next; e != head; e = e->next) {
      harro_vsig_prof* p = HARRO_LIST_ENTRY(e, harro_vsig_prof, list);
      if (p->profile_cookie == id) return p;
    }
    return nullptr;
  }
};

}  // namespace harroflow
