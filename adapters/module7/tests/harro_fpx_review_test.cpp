// The FPX package, pipeline tables and tunnels, cases a reading of the code
// beside its description found untested: short headers, walks that continue
// into the next section, the label-section range, the package information's
// own checks, whole field vectors and the redirection table filled, the
// profile-id and count fields of field-vector sections, protocol ids above 255, the table set-up's release
// on a failed allocation, the clearing of reference counts, the tunnel
// table's limit and the counts of both close sections.
#include <string>

#include "harro_flow_fixture.h"

namespace harroflow {
namespace harro_fpx_review_test {
namespace {

using sim::harro::FpxBoostEntry;
using sim::harro::FpxFieldVector;
using sim::harro::FpxFvWord;
using sim::harro::FpxLabel;
using sim::harro::FpxPackageBuilder;

constexpr uint32_t kLabels = sim::harro::kFpxLabelSection;

FpxPackageBuilder Bare() {
  FpxPackageBuilder b;
  b.Metadata({1, 2, 3, 4}, "review pkg").HarroSegment({5, 6, 7, 8}, "review seg");
  return b;
}

FpxBoostEntry BoostAt(uint16_t addr) {
  FpxBoostEntry e;
  e.addr = addr;
  return e;
}

using FpxReviewTest = FlowTest;

// Headers shorter than their own counts: 10 bytes (no room for one segment
// offset) and 12 bytes naming two segments.
TEST(FpxReview, ShortHeadersAreRefused) {
  const std::vector<uint8_t> ten = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(harro_validate_package_buffer(ten.data(), static_cast<u32>(ten.size())),
            HARRO_ERR_BUFFER_TOO_SHORT);
  const std::vector<uint8_t> twelve = {1, 0, 0, 0, 2, 0, 0, 0, 12, 0, 0, 0};
  EXPECT_EQ(harro_validate_package_buffer(twelve.data(), static_cast<u32>(twelve.size())),
            HARRO_ERR_BUFFER_TOO_SHORT);
  // Ten segment offsets need 48 bytes; 44 are too short, whatever the first
  // offset names.
  std::vector<uint8_t> ten_offsets(44, 0);
  ten_offsets[0] = 1;
  ten_offsets[4] = 10;
  EXPECT_EQ(harro_validate_package_buffer(ten_offsets.data(), 44), HARRO_ERR_BUFFER_TOO_SHORT);
}

// The tunnel labels of PF 0 sit in a second label section, its boost entry
// in a second boost section: both walks go on into the next section. Label
// sections run up to type 0x80000038.
TEST_F(FpxReviewTest, WalksContinueIntoTheNextSection) {
  Start({}, false);
  FpxPackageBuilder b = Bare();
  b.Labels(kLabels, {{30, "TNL_OTHER_PF0"}})
      .Labels(kLabels, {{11, "TNL_VXLAN_PF0"}})
      .Boost({BoostAt(30)})
      .Boost({BoostAt(11)})
      .Labels(0x80000038u, {{7, "LAST_KIND"}})
      .Labels(0x80000039u, {{8, "PAST_KIND"}});
  Load(b.Build());
  ASSERT_EQ(hw()->tnl.count, 1);
  EXPECT_EQ(hw()->tnl.tbl[0].boost_addr, 11);
  EXPECT_TRUE(hw()->tnl.tbl[0].valid);
  u16 value = 0;
  EXPECT_EQ(harro_find_label_value(hw()->seg, "TNL_VXLAN_PF0", kLabels, &value), HARRO_SUCCESS);
  EXPECT_EQ(value, 11);
  EXPECT_EQ(harro_find_label_value(hw()->seg, "LAST_KIND", 0x80000038u, &value), HARRO_SUCCESS);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(harro_find_label_value(hw()->seg, "PAST_KIND", 0x80000039u, &value),
            HARRO_ERR_WRONG_CONFIGURATION);
  harro_boost_tcam_entry* e = reinterpret_cast<harro_boost_tcam_entry*>(1);
  EXPECT_EQ(harro_find_boost_entry(hw()->seg, 99, &e), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(e, nullptr) << "not found: no entry";
}

// The package information needs both segments, and a metadata segment that
// holds its fields.
TEST_F(FpxReviewTest, PackageInformationChecksItsSegments) {
  Start({}, false);
  FpxPackageBuilder meta_only;
  meta_only.Metadata({1, 2, 3, 4}, "meta only");
  std::vector<uint8_t> pkg = meta_only.Build();
  EXPECT_EQ(harro_init_pkg_info(hw(), reinterpret_cast<harro_pkg_hdr*>(pkg.data())),
            HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(std::string(hw()->pkg_name), "meta only");

  FpxPackageBuilder::Layout layout;
  pkg = sim::harro::DefaultFpxPackage().Build(&layout);
  pkg[layout.metadata + 8] = 44;  // the header alone
  pkg[layout.metadata + 9] = 0;
  std::memset(hw()->pkg_name, 0, sizeof(hw()->pkg_name));
  EXPECT_EQ(harro_copy_and_load_package(hw(), pkg.data(), static_cast<u32>(pkg.size())),
            HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(hw()->pkg_name[0], 0);
  EXPECT_EQ(hw()->seg, nullptr);
}

// The fill copies whole field vectors and the redirection table; a
// field-vector section's profiles start at its first-profile field and end
// at its count, whatever room the section has.
TEST_F(FpxReviewTest, FieldVectorSectionsAreReadWhole) {
  Start();
  u8 prot = 0;
  u16 off = 0;
  ASSERT_EQ(harro_get_fv_word(hw(), HARRO_BLK_SW, 2, 47, &prot, &off), HARRO_SUCCESS);
  EXPECT_EQ(prot, 64) << "the GRE profile's last word";

  Start({}, false);
  FpxFieldVector gre(48);
  gre[47] = {64, 0};
  FpxFieldVector plain(48, FpxFvWord{1, 0});
  // Count 1 with room for two vectors: only profile 5 (the first-profile
  // field) is read.
  std::vector<uint8_t> data = {1, 0, 5, 0};
  for (const FpxFieldVector* v : {&plain, &gre}) {
    for (const FpxFvWord& w : *v) {
      data.push_back(w.prot);
      data.push_back(static_cast<uint8_t>(w.off));
      data.push_back(static_cast<uint8_t>(w.off >> 8));
      data.push_back(0);
    }
  }
  FpxPackageBuilder b = Bare();
  b.Section(sim::harro::FpxSectionType(0, sim::harro::kFpxKindFv), data)
      .Redirection(2, 0, {9, 8, 7});
  Load(b.Build());
  harro_bitmap_t set[harro_bitmap_words(HARRO_MAX_NUM_PROFILES)] = {};
  harro_get_sw_profiles_by_type(hw(), HARRO_PROF_NON_TUN, set);
  EXPECT_TRUE(harro_is_bit_set(set, 5));
  EXPECT_FALSE(harro_is_bit_set(set, 0));
  harro_get_sw_profiles_by_type(hw(), HARRO_PROF_TUN_GRE, set);
  EXPECT_FALSE(harro_is_any_bit_set(set, HARRO_MAX_NUM_PROFILES)) << "past the count";
  EXPECT_EQ(blk(2)->prof_redir.t[0], 9);
  EXPECT_EQ(blk(2)->prof_redir.t[2], 7);
}

// A protocol id above 255 matches no word, not the word of its low byte.
TEST_F(FpxReviewTest, ProtocolIdsAbove255MatchNothing) {
  Start();
  harro_bitmap_t all[harro_bitmap_words(HARRO_MAX_NUM_PROFILES)] = {};
  harro_get_sw_profiles_by_type(hw(), HARRO_PROF_ALL, all);
  harro_list_head list;
  harro_list_init(&list);
  const u16 low = 52, high = 0x100 | 52;
  EXPECT_EQ(harro_find_sw_profiles_with_protos(hw(), &low, 1, all, &list), HARRO_SUCCESS);
  EXPECT_FALSE(harro_list_empty(&list));
  harro_free_sw_fv_list(hw(), &list);
  EXPECT_EQ(harro_find_sw_profiles_with_protos(hw(), &high, 1, all, &list),
            HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_TRUE(harro_list_empty(&list));
}

// Whichever allocation of the set-up fails, everything made is released.
TEST_F(FpxReviewTest, AFailedTableSetUpReleasesEverything) {
  Start({}, false);
  harro_free_hw_tables(hw());
  const long live = AllocControl::Live();
  harro_status status = HARRO_ERR_NO_MEMORY;
  unsigned n = 1;
  for (; n < 200 && status != HARRO_SUCCESS; n++) {
    AllocControl::FailAt(n);
    status = harro_init_hw_tables(hw());
    AllocControl::Clear();
    if (status == HARRO_SUCCESS) break;
    EXPECT_EQ(status, HARRO_ERR_NO_MEMORY) << n;
    EXPECT_EQ(hw()->hw_tables, nullptr) << n;
    EXPECT_EQ(AllocControl::Live(), live) << n;
  }
  EXPECT_EQ(status, HARRO_SUCCESS);
  EXPECT_GT(n, 10u);
}

// Clearing the tables zeroes the reference counts with the vectors.
TEST_F(FpxReviewTest, ClearingZeroesReferenceCounts) {
  Start();
  AddProf(2, 1, {7}, 32);
  const u8 prof = harro_find_prof_map(hw(), 2, 1, 0)->prof_id;
  ASSERT_EQ(blk(2)->es.ref_count[prof], 1);
  harro_clear_hw_tables(hw());
  EXPECT_EQ(blk(2)->es.ref_count[prof], 0);
  EXPECT_EQ(blk(2)->es.t[prof * blk(2)->es.fvw].prot_id, 0);
}

// Seventeen labels of this PF: the table keeps 16.
TEST_F(FpxReviewTest, TheTunnelTableKeeps16) {
  Start({}, false);
  std::vector<FpxLabel> labels;
  for (uint16_t i = 0; i < 17; i++)
    labels.push_back({static_cast<uint16_t>(40 + i), "TNL_VXLAN_PF0"});
  FpxPackageBuilder b = Bare();
  b.Labels(kLabels, labels).Boost({BoostAt(40)});
  Load(b.Build());
  EXPECT_EQ(hw()->tnl.count, HARRO_TUNNEL_MAX_ENTRIES);
  EXPECT_EQ(hw()->tnl.tbl[15].boost_addr, 55);
}

// Closing three open tunnels sends both sections with count 3.
TEST_F(FpxReviewTest, ClosingAllCountsBothSections) {
  Start({}, false);
  FpxPackageBuilder b = Bare();
  b.Labels(kLabels, {{10, "TNL_VXLAN_PF0"}, {11, "TNL_VXLAN_PF0"}, {12, "TNL_GENEVE_PF0"}})
      .Boost({BoostAt(10), BoostAt(11), BoostAt(12)});
  Load(b.Build());
  ASSERT_EQ(harro_create_tunnel(hw(), HARRO_TNL_VXLAN, 4789), HARRO_SUCCESS);
  ASSERT_EQ(harro_create_tunnel(hw(), HARRO_TNL_VXLAN, 4790), HARRO_SUCCESS);
  ASSERT_EQ(harro_create_tunnel(hw(), HARRO_TNL_GENEVE, 6081), HARRO_SUCCESS);
  fpx().ClearLog();
  ASSERT_EQ(harro_destroy_tunnel(hw(), 0, true), HARRO_SUCCESS);
  const auto sections = UpdateSections();
  ASSERT_EQ(sections.size(), 2u);
  for (const Section& s : sections) {
    ASSERT_GE(s.data.size(), 2u);
    EXPECT_EQ(s.data[0] | s.data[1] << 8, 3) << s.type;
  }
}

}  // namespace
}  // namespace harro_fpx_review_test
}  // namespace harroflow
