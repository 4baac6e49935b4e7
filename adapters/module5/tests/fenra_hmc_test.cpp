// The Fenra LAN host memory cache on a FenraA and a FenraB board: sizes
// from the object registers (at the 2 MB boundary, too many queues),
// direct and paged segments as the device is told of them, the direct
// model's paged fallback, object addresses, create and delete undoing each
// other, SD and PD reference counts, a caller's page surviving its PD, a
// cache built again over an earlier one, and the context packing tables
// field by field.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fenra_hmc.h"
#include "fenra_i_aq.h"
#include "fenra_module_fixture.h"
#include "fenra_txrx_fixture.h"
#include "kdrv/testing.h"
#include "naldrvproto.h"

namespace fenramodule {
namespace {

constexpr u64 k2M = 0x200000;

struct Board {
  const char* name;
  u16 device_id;
};
const Board kBoards[] = {{"FenraA", nalids::FenraDeviceId(1, 0)},
                         {"FenraB", nalids::FenraDeviceId(3, 0)}};

class FenraHmcTest : public FenraModuleTest, public ::testing::WithParamInterface<Board> {
 protected:
  void SetUp() override {
    FenraModuleTest::SetUp();
    Start(GetParam().device_id);
    ASSERT_EQ(Open(0), NAL_SUCCESS);
    // The object sizes and maxima of the device (log2 sizes 128, 32, 64, 64).
    SetObjects(7, 5, 6, 6, 0x4000, 0x100, 0x100);
  }
  void TearDown() override {
    if (hw() != nullptr && fenra_lan_hmc_is_set_up(hw())) (void)fenra_shutdown_lan_hmc(hw());
    kdrv::testing::Reset();
    FenraModuleTest::TearDown();
  }
  void SetObjects(u32 tx_log, u32 rx_log, u32 fcoe_log, u32 filter_log, u32 qmax, u32 fcoe_max,
                  u32 filter_max) {
    regs().Poke(FENRA_GLHMC_LANTXOBJSZ, tx_log);
    regs().Poke(FENRA_GLHMC_LANRXOBJSZ, rx_log);
    regs().Poke(FENRA_GLHMC_FCOEDDPOBJSZ, fcoe_log);
    regs().Poke(FENRA_GLHMC_FCOEFOBJSZ, filter_log);
    regs().Poke(FENRA_GLHMC_LANQMAX, qmax);
    regs().Poke(FENRA_GLHMC_FCOEMAX, fcoe_max);
    regs().Poke(FENRA_GLHMC_FCOEFMAX, filter_max);
  }
  fenra_hmc_info& info() { return hw()->hmc; }
  const fenra_hmc_obj_info& obj(u32 kind) { return info().hmc_obj[kind]; }
  // The next DMA allocations of this process fail.
  static void FailDmaAllocations(int n) {
    kdrv::testing::FailNextRequests(naldrv::kOsRequest, naldrv::kOsAllocateDmaProcess, n);
  }
  // The values written to `reg` since the last trace.
  std::vector<u32> Writes(const std::vector<sim::AccessRecord>& trace, u32 reg) {
    std::vector<u32> values;
    for (const sim::AccessRecord& r : trace) {
      if (r.kind == sim::AccessKind::kMmioWrite && r.offset == reg) {
        values.push_back(static_cast<u32>(r.value));
      }
    }
    return values;
  }
};

INSTANTIATE_TEST_SUITE_P(Boards, FenraHmcTest, ::testing::ValuesIn(kBoards),
                         [](const auto& info) { return std::string(info.param.name); });

// The cache ends where the last object ends at the device's sizes, in
// whole 2 MB segments; every object lies inside the segments.
TEST_P(FenraHmcTest, SizesFollowTheObjectRegisters) {
  struct Case {
    u32 tx_log, tx, rx, fcoe, filters;
    u64 full;
    u32 sds;
  } const cases[] = {
      {7, 16384, 0, 0, 0, k2M, 1},                // exactly 2 MB: one segment
      {7, 16384, 16, 0, 0, k2M + 512, 2},         // one byte more: two
      {7, 1, 1, 0, 0, 1024, 1},                   // Rx starts at the next 512
      {7, 4, 4, 2, 2, 512 + 512 + 512 + 512, 1},  // every kind aligned
      {8, 8192, 1, 0, 0, k2M + 512, 2},           // 256-byte Tx contexts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tx << " Tx of 2^" << c.tx_log << ", " << c.rx << " Rx");
    regs().Poke(FENRA_GLHMC_LANTXOBJSZ, c.tx_log);
    ASSERT_EQ(fenra_init_lan_hmc(hw(), c.tx, c.rx, c.fcoe, c.filters), FENRA_SUCCESS);
    EXPECT_EQ(obj(FENRA_HMC_LAN_FULL).size, c.full);
    EXPECT_EQ(info().sd_table.sd_cnt, c.sds);
    EXPECT_EQ(obj(FENRA_HMC_LAN_TX).size, u64{1} << c.tx_log);
    EXPECT_EQ(obj(FENRA_HMC_LAN_RX).base, fenra_align_512(c.tx * (u64{1} << c.tx_log)));
    for (u32 kind = FENRA_HMC_LAN_TX; kind < FENRA_HMC_LAN_MAX; kind++) {
      EXPECT_LE(obj(kind).base + obj(kind).size * obj(kind).cnt, c.sds * k2M) << kind;
      EXPECT_EQ(obj(kind).base % 512, 0u) << kind;
    }
    EXPECT_EQ(obj(FENRA_HMC_LAN_FULL).cnt, c.tx + c.rx + c.fcoe + c.filters);
    ASSERT_EQ(fenra_shutdown_lan_hmc(hw()), FENRA_SUCCESS);
    EXPECT_FALSE(fenra_lan_hmc_is_set_up(hw()));
  }
}

// The cache size of the fixed object sizes (128, 32, 64 and 64 bytes), each
// kind's end rounded up to 512 bytes.
TEST(FenraHmcSizes, TheFixedSizeCalculationRoundsEachKind) {
  struct Case {
    u32 tx, rx, fcoe, filters;
    u64 bytes;
  } const cases[] = {
      {0, 0, 0, 0, 0},
      {1, 1, 1, 1, 2048},         // 128 -> 512, + 32 -> 1024, + 64 -> 1536, + 64 -> 2048
      {4, 16, 0, 0, 1024},        // 512 + 512
      {4, 17, 0, 0, 1536},        // 512 + 544
      {4096, 4096, 0, 0, 655360}, // 512 KB + 128 KB
      {0, 0, 8, 8, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tx << " " << c.rx << " " << c.fcoe << " " << c.filters);
    EXPECT_EQ(fenra_calculate_l2fpm_size(c.tx, c.rx, c.fcoe, c.filters), c.bytes);
  }
}

// More objects than a maximum allows: -50, and nothing stays allocated
// (the leak checker sees an object table left behind on any path).
TEST_P(FenraHmcTest, TooManyObjectsOfAnyKindAreRefused) {
  SetObjects(7, 5, 6, 6, 64, 8, 8);
  struct Case {
    const char* what;
    u32 tx, rx, fcoe, filters;
  } const cases[] = {{"Tx", 65, 1, 0, 0},
                     {"Rx", 1, 65, 0, 0},
                     {"FCoE contexts", 1, 1, 9, 0},
                     {"FCoE filters", 1, 1, 0, 9}};
  for (const Case& c : cases) {
    EXPECT_EQ(fenra_init_lan_hmc(hw(), c.tx, c.rx, c.fcoe, c.filters),
              FENRA_ERR_INVALID_HMC_OBJ_COUNT)
        << c.what;
    EXPECT_EQ(info().hmc_obj, nullptr) << c.what;
    EXPECT_EQ(info().sd_table.sd_entry, nullptr) << c.what;
  }
  EXPECT_EQ(fenra_init_lan_hmc(hw(), 64, 64, 8, 8), FENRA_SUCCESS) << "the maxima themselves fit";
}

// Sizes the device gives that no cache can hold are refused, not wrapped
// into a small cache whose objects overlap.
TEST_P(FenraHmcTest, UnplaceableSizesAreRefused) {
  struct Case {
    u32 tx_log;
    u32 tx;
  } const cases[] = {{63, 2}, {64, 1}, {40, 0x4000}, {33, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tx_log);
    regs().Poke(FENRA_GLHMC_LANTXOBJSZ, c.tx_log);
    EXPECT_EQ(fenra_init_lan_hmc(hw(), c.tx, 1, 0, 0), FENRA_ERR_INVALID_SIZE);
    EXPECT_FALSE(fenra_lan_hmc_is_set_up(hw()));
  }
  regs().Poke(FENRA_GLHMC_LANTXOBJSZ, 32);  // 4 GB contexts: two fit in 8 GB
  EXPECT_EQ(fenra_init_lan_hmc(hw(), 1, 1, 0, 0), FENRA_SUCCESS);
  EXPECT_EQ(info().sd_table.sd_cnt, 2049u);
}

// Direct: one backing page per segment, written high, low (address, 512
// pages, direct, valid), command; then every object kind's base (512-byte
// units) and count at the PF's registers.
TEST_P(FenraHmcTest, DirectConfigurationTellsTheDevice) {
  ASSERT_EQ(fenra_init_lan_hmc(hw(), 16384, 64, 0, 0), FENRA_SUCCESS);
  function().SetTracing(true);
  ASSERT_EQ(fenra_configure_lan_hmc(hw(), FENRA_HMC_MODEL_DIRECT_ONLY), FENRA_SUCCESS);
  const auto trace = Trace();
  std::vector<u32> lows, highs, cmds;
  for (u32 sd = 0; sd < 2; sd++) {
    const fenra_hmc_sd_entry& e = info().sd_table.sd_entry[sd];
    ASSERT_EQ(e.entry_type, FENRA_SD_TYPE_DIRECT);
    ASSERT_TRUE(e.valid);
    ASSERT_NE(e.bp.addr.va, nullptr);
    EXPECT_EQ(e.bp.addr.pa % 4096, 0u);
    lows.push_back(static_cast<u32>(e.bp.addr.pa) | 0x803);
    highs.push_back(static_cast<u32>(e.bp.addr.pa >> 32));
    cmds.push_back(0x80000000u | sd);
  }
  EXPECT_EQ(Writes(trace, FENRA_PFHMC_SDDATALOW), lows);
  EXPECT_EQ(Writes(trace, FENRA_PFHMC_SDDATAHIGH), highs);
  EXPECT_EQ(Writes(trace, FENRA_PFHMC_SDCMD), cmds);
  const u32 f = hw()->pf_id;
  EXPECT_EQ(Writes(trace, FENRA_GLHMC_LANTXBASE + 4 * f), std::vector<u32>{0});
  EXPECT_EQ(Writes(trace, FENRA_GLHMC_LANTXCNT + 4 * f), std::vector<u32>{16384});
  EXPECT_EQ(Writes(trace, FENRA_GLHMC_LANRXBASE + 4 * f),
            std::vector<u32>{static_cast<u32>(k2M / 512)});
  EXPECT_EQ(Writes(trace, FENRA_GLHMC_LANRXCNT + 4 * f), std::vector<u32>{64});
  EXPECT_EQ(Writes(trace, FENRA_GLHMC_FCOEDDPCNT + 4 * f), std::vector<u32>{0});
  EXPECT_EQ(Writes(trace, FENRA_GLHMC_FCOEFCNT + 4 * f), std::vector<u32>{0});
}

// Paged: a PD page per segment whose 8-byte entries name each 4 KB page
// with bit 0 set; the segment is written without the direct bit.
TEST_P(FenraHmcTest, PagedConfigurationFillsThePdPage) {
  ASSERT_EQ(fenra_init_lan_hmc(hw(), 64, 64, 0, 0), FENRA_SUCCESS);  // 8 KB + 2 KB: 3 pages
  function().SetTracing(true);
  ASSERT_EQ(fenra_configure_lan_hmc(hw(), FENRA_HMC_MODEL_PAGED_ONLY), FENRA_SUCCESS);
  const fenra_hmc_sd_entry& e = info().sd_table.sd_entry[0];
  ASSERT_EQ(e.entry_type, FENRA_SD_TYPE_PAGED);
  EXPECT_EQ(e.pd_table.ref_cnt, 3u);
  const u8* page = static_cast<const u8*>(e.pd_table.pd_page_addr.va);
  for (u32 i = 0; i < 4; i++) {
    u64 entry = 0;
    std::memcpy(&entry, page + 8 * i, 8);
    if (i < 3) {
      ASSERT_TRUE(e.pd_table.pd_entry[i].valid) << i;
      EXPECT_EQ(entry, e.pd_table.pd_entry[i].bp.addr.pa | 1) << i;
    } else {
      EXPECT_EQ(entry, 0u) << "no page past the cache";
    }
  }
  EXPECT_EQ(Writes(Trace(), FENRA_PFHMC_SDDATALOW),
            std::vector<u32>{static_cast<u32>(e.pd_table.pd_page_addr.pa) | 0x801});
}

// Direct preferred falls back to paged when the direct page cannot be had;
// direct only reports the failure and keeps nothing.
TEST_P(FenraHmcTest, DirectPreferredFallsBackToPaged) {
  ASSERT_EQ(fenra_init_lan_hmc(hw(), 64, 64, 0, 0), FENRA_SUCCESS);
  FailDmaAllocations(1);
  ASSERT_EQ(fenra_configure_lan_hmc(hw(), FENRA_HMC_MODEL_DIRECT_PREFERRED), FENRA_SUCCESS);
  EXPECT_EQ(info().sd_table.sd_entry[0].entry_type, FENRA_SD_TYPE_PAGED);
  EXPECT_TRUE(info().sd_table.sd_entry[0].valid);
  ASSERT_EQ(fenra_shutdown_lan_hmc(hw()), FENRA_SUCCESS);

  ASSERT_EQ(fenra_init_lan_hmc(hw(), 64, 64, 0, 0), FENRA_SUCCESS);
  FailDmaAllocations(1);
  EXPECT_EQ(fenra_configure_lan_hmc(hw(), FENRA_HMC_MODEL_DIRECT_ONLY), FENRA_ERR_NO_MEMORY);
  EXPECT_FALSE(info().sd_table.sd_entry[0].valid);
  EXPECT_EQ(info().sd_table.ref_cnt, 0u);
  EXPECT_EQ(fenra_configure_lan_hmc(hw(), 3), FENRA_ERR_INVALID_SD_TYPE) << "unknown model";
}

// A paged create that runs out of pages half-way gives back every page it
// took, and the segment with them.
TEST_P(FenraHmcTest, FailedPagedCreateUndoesItself) {
  ASSERT_EQ(fenra_init_lan_hmc(hw(), 64, 64, 0, 0), FENRA_SUCCESS);
  const size_t blocks = kdrv::testing::DmaBlockCount();
  fenra_hmc_lan_create_obj_info request = {&info(), FENRA_HMC_LAN_FULL,  0,
                                           1,       FENRA_SD_TYPE_PAGED, 0};
  ASSERT_EQ(fenra_add_sd_table_entry(hw(), &info(), 0, FENRA_SD_TYPE_PAGED, 0), FENRA_SUCCESS);
  ASSERT_EQ(fenra_add_pd_table_entry(hw(), &info(), 0, nullptr), FENRA_SUCCESS);
  FailDmaAllocations(1);
  EXPECT_EQ(fenra_create_lan_hmc_object(hw(), &request), FENRA_ERR_NO_MEMORY);
  // The create added references to PD 0 and the segment of its own; the
  // ones taken here remain.
  EXPECT_TRUE(info().sd_table.sd_entry[0].pd_table.pd_entry[0].valid);
  EXPECT_EQ(info().sd_table.sd_entry[0].pd_table.pd_entry[0].bp.ref_cnt, 1u);
  EXPECT_FALSE(info().sd_table.sd_entry[0].pd_table.pd_entry[1].valid);
  EXPECT_EQ(fenra_remove_pd_bp(hw(), &info(), 0), FENRA_SUCCESS);
  EXPECT_EQ(fenra_remove_pd_page(hw(), &info(), 0), FENRA_SUCCESS);
  EXPECT_EQ(kdrv::testing::DmaBlockCount(), blocks);
}

// A direct create whose second segment cannot be backed gives back its
// reference on the first.
TEST_P(FenraHmcTest, FailedDirectCreateUndoesItself) {
  ASSERT_EQ(fenra_init_lan_hmc(hw(), 16384, 64, 0, 0), FENRA_SUCCESS);  // two segments
  const size_t blocks = kdrv::testing::DmaBlockCount();
  ASSERT_EQ(fenra_add_sd_table_entry(hw(), &info(), 0, FENRA_SD_TYPE_DIRECT, k2M), FENRA_SUCCESS);
  fenra_hmc_lan_create_obj_info request = {&info(), FENRA_HMC_LAN_FULL, 0, 1,
                                           FENRA_SD_TYPE_DIRECT, 0};
  FailDmaAllocations(1);
  EXPECT_EQ(fenra_create_lan_hmc_object(hw(), &request), FENRA_ERR_NO_MEMORY);
  EXPECT_EQ(info().sd_table.sd_entry[0].bp.ref_cnt, 1u) << "only the reference taken here";
  EXPECT_FALSE(info().sd_table.sd_entry[1].valid);
  EXPECT_EQ(info().sd_table.sd_entry[1].bp.addr.va, nullptr);
  EXPECT_EQ(fenra_remove_bp(hw(), &info(), 0), FENRA_SUCCESS);
  EXPECT_EQ(kdrv::testing::DmaBlockCount(), blocks);
}

// Object addresses: direct segments are one page, paged ones a page per
// 4 KB; an index at the count, a segment never backed and one beyond the
// table are refused.
TEST_P(FenraHmcTest, ObjectAddresses) {
  for (const u32 model : {FENRA_HMC_MODEL_DIRECT_ONLY, FENRA_HMC_MODEL_PAGED_ONLY}) {
    SCOPED_TRACE(model);
    ASSERT_EQ(fenra_init_lan_hmc(hw(), 16384, 64, 0, 0), FENRA_SUCCESS);
    u8* va = nullptr;
    EXPECT_EQ(fenra_hmc_get_object_va(hw(), &va, FENRA_HMC_LAN_TX, 0), FENRA_ERR_INVALID_SD_INDEX)
        << "not backed yet";
    ASSERT_EQ(fenra_configure_lan_hmc(hw(), model), FENRA_SUCCESS);
    struct Case {
      u32 kind, index;
      u64 offset;
    } const cases[] = {{FENRA_HMC_LAN_TX, 0, 0},
                       {FENRA_HMC_LAN_TX, 33, 33 * 128},
                       {FENRA_HMC_LAN_TX, 16383, k2M - 128},
                       {FENRA_HMC_LAN_RX, 0, k2M},
                       {FENRA_HMC_LAN_RX, 63, k2M + 63 * 32}};
    for (const Case& c : cases) {
      ASSERT_EQ(fenra_hmc_get_object_va(hw(), &va, c.kind, c.index), FENRA_SUCCESS) << c.index;
      const fenra_hmc_sd_entry& e = info().sd_table.sd_entry[c.offset / k2M];
      const u8* expected =
          model == FENRA_HMC_MODEL_DIRECT_ONLY
              ? static_cast<u8*>(e.bp.addr.va) + c.offset % k2M
              : static_cast<u8*>(e.pd_table.pd_entry[(c.offset / 4096) % 512].bp.addr.va) +
                    c.offset % 4096;
      EXPECT_EQ(va, expected) << c.kind << " " << c.index;
    }
    EXPECT_EQ(fenra_hmc_get_object_va(hw(), &va, FENRA_HMC_LAN_TX, 16384),
              FENRA_ERR_INVALID_HMC_OBJ_INDEX);
    EXPECT_EQ(fenra_hmc_get_object_va(hw(), &va, FENRA_HMC_LAN_RX, 64),
              FENRA_ERR_INVALID_HMC_OBJ_INDEX);
    EXPECT_EQ(fenra_hmc_get_object_va(hw(), nullptr, FENRA_HMC_LAN_RX, 0), FENRA_ERR_BAD_PTR);
    // An object the table would place beyond the segments.
    info().hmc_obj[FENRA_HMC_LAN_RX].base = 2 * k2M;
    EXPECT_EQ(fenra_hmc_get_object_va(hw(), &va, FENRA_HMC_LAN_RX, 0), FENRA_ERR_INVALID_SD_INDEX);
    info().hmc_obj[FENRA_HMC_LAN_RX].base = k2M;
    ASSERT_EQ(fenra_shutdown_lan_hmc(hw()), FENRA_SUCCESS);
  }
}

// Create and delete undo each other: every page goes, the device is told
// (segments invalid, each page descriptor invalidated), and the cache can
// be built again.
TEST_P(FenraHmcTest, CreateAndDeleteUndoEachOther) {
  for (const u32 model : {FENRA_HMC_MODEL_DIRECT_ONLY, FENRA_HMC_MODEL_PAGED_ONLY}) {
    SCOPED_TRACE(model);
    const size_t blocks = kdrv::testing::DmaBlockCount();
    ASSERT_EQ(fenra_init_lan_hmc(hw(), 16384, 1024, 0, 0), FENRA_SUCCESS);
    ASSERT_EQ(fenra_configure_lan_hmc(hw(), model), FENRA_SUCCESS);
    EXPECT_EQ(info().sd_table.ref_cnt, 2u);
    EXPECT_GT(kdrv::testing::DmaBlockCount(), blocks);
    function().SetTracing(true);
    (void)Trace();
    const u32 type =
        model == FENRA_HMC_MODEL_DIRECT_ONLY ? FENRA_SD_TYPE_DIRECT : FENRA_SD_TYPE_PAGED;
    fenra_hmc_lan_delete_obj_info request = {&info(), FENRA_HMC_LAN_FULL,          0, 1,
                                             type,    obj(FENRA_HMC_LAN_FULL).size};
    ASSERT_EQ(fenra_delete_lan_hmc_object(hw(), &request), FENRA_SUCCESS);
    const auto trace = Trace();
    EXPECT_EQ(kdrv::testing::DmaBlockCount(), blocks);
    EXPECT_EQ(info().sd_table.ref_cnt, 0u);
    const u32 low = model == FENRA_HMC_MODEL_DIRECT_ONLY ? 0x802 : 0x800;
    EXPECT_EQ(Writes(trace, FENRA_PFHMC_SDDATALOW), (std::vector<u32>{low, low}));
    EXPECT_EQ(Writes(trace, FENRA_PFHMC_SDCMD), (std::vector<u32>{0x80000000u, 0x80000001u}));
    const std::vector<u32> invalidations = Writes(trace, FENRA_PFHMC_PDINV);
    if (model == FENRA_HMC_MODEL_PAGED_ONLY) {
      // 512 pages of segment 0 and the 8 of segment 1 (32 KB of Rx).
      ASSERT_EQ(invalidations.size(), 520u);
      EXPECT_NE(std::find(invalidations.begin(), invalidations.end(), 519u << 16 | 1),
                invalidations.end());
      EXPECT_NE(std::find(invalidations.begin(), invalidations.end(), 511u << 16),
                invalidations.end());
    } else {
      EXPECT_TRUE(invalidations.empty());
    }
    for (u32 sd = 0; sd < 2; sd++) {
      EXPECT_FALSE(info().sd_table.sd_entry[sd].valid) << sd;
    }
    ASSERT_EQ(fenra_create_lan_hmc_object(hw(), &request), FENRA_SUCCESS) << "built again";
    ASSERT_EQ(fenra_shutdown_lan_hmc(hw()), FENRA_SUCCESS);
    EXPECT_EQ(kdrv::testing::DmaBlockCount(), blocks);
  }
}

TEST_P(FenraHmcTest, RequestChecks) {
  ASSERT_EQ(fenra_init_lan_hmc(hw(), 8, 8, 0, 0), FENRA_SUCCESS);
  fenra_hmc_lan_create_obj_info r = {&info(), FENRA_HMC_LAN_TX, 8, 1, FENRA_SD_TYPE_DIRECT, 0};
  EXPECT_EQ(fenra_create_lan_hmc_object(hw(), nullptr), FENRA_ERR_BAD_PTR);
  EXPECT_EQ(fenra_create_lan_hmc_object(hw(), &r), FENRA_ERR_INVALID_HMC_OBJ_INDEX);
  EXPECT_EQ(fenra_delete_lan_hmc_object(hw(), &r), FENRA_ERR_INVALID_HMC_OBJ_INDEX);
  r.start_idx = 4;
  r.count = 5;
  EXPECT_EQ(fenra_create_lan_hmc_object(hw(), &r), FENRA_ERR_INVALID_HMC_OBJ_COUNT);
  EXPECT_EQ(fenra_delete_lan_hmc_object(hw(), &r), FENRA_ERR_INVALID_HMC_OBJ_COUNT);
  r.hmc_info = nullptr;
  EXPECT_EQ(fenra_create_lan_hmc_object(hw(), &r), FENRA_ERR_BAD_PTR);
  fenra_hmc_info stranger = info();
  stranger.signature = 0;
  r.hmc_info = &stranger;
  EXPECT_EQ(fenra_create_lan_hmc_object(hw(), &r), FENRA_ERR_BAD_PTR);
  EXPECT_EQ(fenra_delete_lan_hmc_object(hw(), &r), FENRA_ERR_BAD_PTR);
  // An object the table would place beyond the segments.
  r.hmc_info = &info();
  r.start_idx = 0;
  r.count = 1;
  info().hmc_obj[FENRA_HMC_LAN_TX].base = k2M;
  EXPECT_EQ(fenra_create_lan_hmc_object(hw(), &r), FENRA_ERR_INVALID_SD_INDEX);
  info().hmc_obj[FENRA_HMC_LAN_TX].base = 0;
}

// Reference counts: a direct segment added twice holds one page and two
// references; a PD of a direct segment and PD indexes past the table are
// refused; a caller's page survives its PD.
TEST_P(FenraHmcTest, SegmentAndPageReferenceCounts) {
  ASSERT_EQ(fenra_init_lan_hmc(hw(), 16384, 64, 0, 0), FENRA_SUCCESS);  // two segments
  fenra_hmc_info* h = &info();
  ASSERT_EQ(fenra_add_sd_table_entry(hw(), h, 0, FENRA_SD_TYPE_DIRECT, 8192), FENRA_SUCCESS);
  void* page = h->sd_table.sd_entry[0].bp.addr.va;
  ASSERT_EQ(fenra_add_sd_table_entry(hw(), h, 0, FENRA_SD_TYPE_DIRECT, 8192), FENRA_SUCCESS);
  EXPECT_EQ(h->sd_table.sd_entry[0].bp.addr.va, page) << "allocated once";
  EXPECT_EQ(h->sd_table.sd_entry[0].bp.ref_cnt, 2u);
  EXPECT_EQ(h->sd_table.ref_cnt, 1u);
  EXPECT_EQ(fenra_add_sd_table_entry(hw(), h, 2, FENRA_SD_TYPE_DIRECT, 0),
            FENRA_ERR_INVALID_SD_INDEX);
  EXPECT_EQ(fenra_remove_pd_bp(hw(), h, 3), FENRA_ERR_INVALID_SD_TYPE);
  EXPECT_EQ(fenra_add_pd_table_entry(hw(), h, 2 * 512, nullptr), FENRA_ERR_INVALID_PD_INDEX);
  EXPECT_EQ(fenra_remove_pd_bp(hw(), h, 2 * 512), FENRA_ERR_INVALID_PD_INDEX);
  EXPECT_EQ(fenra_remove_bp(hw(), h, 0), FENRA_ERR_NOT_READY);
  EXPECT_EQ(h->sd_table.sd_entry[0].bp.addr.va, page) << "still referenced";
  EXPECT_EQ(fenra_remove_bp(hw(), h, 0), FENRA_SUCCESS);
  EXPECT_EQ(h->sd_table.sd_entry[0].bp.addr.va, nullptr);
  EXPECT_EQ(h->sd_table.ref_cnt, 0u);
  EXPECT_EQ(fenra_remove_sd_bp_new(hw(), h, 0, FALSE), FENRA_NOT_SUPPORTED);
  EXPECT_EQ(fenra_remove_pd_page_new(hw(), h, 0, FALSE), FENRA_NOT_SUPPORTED);

  // Segment 1 paged, with a page of the caller's at PD 512.
  ASSERT_EQ(fenra_add_sd_table_entry(hw(), h, 1, FENRA_SD_TYPE_PAGED, 0), FENRA_SUCCESS);
  fenra_dma_mem mine = {};
  ASSERT_EQ(fenra_allocate_dma_mem(hw(), &mine, 6, 4096, 4096), FENRA_SUCCESS);
  std::memset(mine.va, 0x5A, 4096);
  ASSERT_EQ(fenra_add_pd_table_entry(hw(), h, 512, &mine), FENRA_SUCCESS);
  ASSERT_EQ(fenra_add_pd_table_entry(hw(), h, 512, &mine), FENRA_SUCCESS);
  fenra_hmc_pd_table& table = h->sd_table.sd_entry[1].pd_table;
  EXPECT_EQ(table.ref_cnt, 1u) << "one valid PD";
  EXPECT_EQ(table.pd_entry[0].bp.ref_cnt, 2u);
  EXPECT_EQ(fenra_remove_pd_page(hw(), h, 1), FENRA_ERR_NOT_READY) << "a PD is still valid";
  function().SetTracing(true);
  EXPECT_EQ(fenra_remove_pd_bp(hw(), h, 512), FENRA_SUCCESS);
  EXPECT_TRUE(table.pd_entry[0].valid) << "one reference left";
  sim::DmaArena& arena = model().machine()->dma();
  const size_t blocks = arena.BlocksInUse();
  EXPECT_EQ(fenra_remove_pd_bp(hw(), h, 512), FENRA_SUCCESS);
  EXPECT_FALSE(table.pd_entry[0].valid);
  EXPECT_EQ(arena.BlocksInUse(), blocks) << "the caller's page is not freed";
  EXPECT_EQ(Writes(Trace(), FENRA_PFHMC_PDINV), std::vector<u32>{512u << 16 | 1});
  u64 slot = 1;
  std::memcpy(&slot, table.pd_page_addr.va, 8);
  EXPECT_EQ(slot, 0u);
  EXPECT_EQ(static_cast<u8*>(mine.va)[4095], 0x5A) << "the caller's page is left alone";
  EXPECT_EQ(fenra_free_dma_mem(hw(), &mine), FENRA_SUCCESS);

  // The segment's last PD gone, the segment takes another one: its PD
  // table is still there to hold it.
  ASSERT_NE(table.pd_entry, nullptr);
  ASSERT_EQ(fenra_add_pd_table_entry(hw(), h, 513, nullptr), FENRA_SUCCESS);
  EXPECT_TRUE(table.pd_entry[1].valid);
  EXPECT_EQ(fenra_remove_pd_bp(hw(), h, 513), FENRA_SUCCESS);
  EXPECT_EQ(fenra_remove_pd_page(hw(), h, 1), FENRA_SUCCESS);
  EXPECT_EQ(table.pd_entry, nullptr);
}

// A cache left by an earlier start is shut down when it is built again:
// its pages go, and the SD table fits the new counts.
TEST_P(FenraHmcTest, InitOverAnEarlierCacheStartsAfresh) {
  const size_t blocks = kdrv::testing::DmaBlockCount();
  ASSERT_EQ(fenra_init_lan_hmc(hw(), 8, 8, 0, 0), FENRA_SUCCESS);
  ASSERT_EQ(fenra_configure_lan_hmc(hw(), FENRA_HMC_MODEL_DIRECT_ONLY), FENRA_SUCCESS);
  ASSERT_EQ(fenra_init_lan_hmc(hw(), 16384, 64, 0, 0), FENRA_SUCCESS);
  EXPECT_EQ(kdrv::testing::DmaBlockCount(), blocks) << "the earlier pages went";
  EXPECT_EQ(info().sd_table.sd_cnt, 2u);
  ASSERT_EQ(fenra_configure_lan_hmc(hw(), FENRA_HMC_MODEL_DIRECT_ONLY), FENRA_SUCCESS);
  u8* va = nullptr;
  EXPECT_EQ(fenra_hmc_get_object_va(hw(), &va, FENRA_HMC_LAN_RX, 63), FENRA_SUCCESS);
}

// Queue contexts at their object's address: set, read back, cleared over
// the object's whole size.
TEST_P(FenraHmcTest, QueueContextsAtTheirObjects) {
  ASSERT_EQ(fenra_init_lan_hmc(hw(), 4, 4, 0, 0), FENRA_SUCCESS);
  ASSERT_EQ(fenra_configure_lan_hmc(hw(), FENRA_HMC_MODEL_DIRECT_PREFERRED), FENRA_SUCCESS);
  fenra_hmc_obj_txq tx = {};
  tx.base = 0x123456789ull;
  tx.qlen = 512;
  tx.head_wb_ena = 1;
  tx.head_wb_addr = 0xFEDCBA9876543210ull;
  tx.rdylist = 0x3FF;
  ASSERT_EQ(fenra_clear_lan_tx_queue_context(hw(), 2), FENRA_SUCCESS);
  ASSERT_EQ(fenra_set_lan_tx_queue_context(hw(), 2, &tx), FENRA_SUCCESS);
  u8* context = nullptr;
  ASSERT_EQ(fenra_hmc_get_object_va(hw(), &context, FENRA_HMC_LAN_TX, 2), FENRA_SUCCESS);
  u64 word = 0;
  std::memcpy(&word, context + 24, 8);
  EXPECT_EQ(word, tx.head_wb_addr) << "bits 192-255";
  fenra_hmc_obj_txq back = {};
  ASSERT_EQ(fenra_get_lan_tx_queue_context(hw(), 2, &back), FENRA_SUCCESS);
  EXPECT_EQ(back.base, tx.base);
  EXPECT_EQ(back.qlen, tx.qlen);
  EXPECT_EQ(back.head_wb_addr, tx.head_wb_addr);
  EXPECT_EQ(back.rdylist, tx.rdylist);
  ASSERT_EQ(fenra_clear_lan_tx_queue_context(hw(), 2), FENRA_SUCCESS);
  for (u32 i = 0; i < 128; i++) ASSERT_EQ(context[i], 0) << i;

  fenra_hmc_obj_rxq rx = {};
  rx.base = 0x1FFFFFFFFFFFFFFull;
  rx.qlen = 256;
  rx.dbuff = 2048 / 128;
  rx.dsize = 1;
  rx.crcstrip = 1;
  rx.rxmax = 5 * 2048 & 0x3FFF;
  std::memset(context, 0xEE, 128);  // Tx queue 2 must not be touched
  ASSERT_EQ(fenra_set_lan_rx_queue_context(hw(), 3, &rx), FENRA_SUCCESS);
  fenra_hmc_obj_rxq rback = {};
  ASSERT_EQ(fenra_get_lan_rx_queue_context(hw(), 3, &rback), FENRA_SUCCESS);
  EXPECT_EQ(rback.base, rx.base);
  EXPECT_EQ(rback.dbuff, rx.dbuff);
  EXPECT_EQ(rback.rxmax, rx.rxmax);
  EXPECT_EQ(rback.dsize, 1);
  EXPECT_EQ(context[127], 0xEE);
  EXPECT_EQ(fenra_set_lan_rx_queue_context(hw(), 4, &rx), FENRA_ERR_INVALID_HMC_OBJ_INDEX);
  EXPECT_EQ(fenra_get_lan_tx_queue_context(hw(), 4, &back), FENRA_ERR_INVALID_HMC_OBJ_INDEX);
}

// ---- Packing, field by field (no adapter) ----

struct Table {
  const char* name;
  const fenra_ctx_ele* fields;
  u32 count;
  u32 record_size;
  u32 context_bits;
};
const Table kTables[] = {
    {"tx", fenra_hmc_txq_ce_info, 57, sizeof(fenra_hmc_obj_txq), 1024},
    {"rx", fenra_hmc_rxq_ce_info, 24, sizeof(fenra_hmc_obj_rxq), 256},
};

bool Bit(const std::vector<u8>& bytes, u32 bit) {
  return (bytes[bit / 8] >> (bit % 8)) & 1;
}

u64 FieldOf(const std::vector<u8>& record, const fenra_ctx_ele& e) {
  u64 value = 0;
  std::memcpy(&value, record.data() + e.offset, e.size_of);
  return value;
}

// The positions the hardware reads, independent of the tables: a few
// fields of each context at their documented bit and width.
TEST(FenraHmcPacking, TablesHoldTheDocumentedPositions) {
  struct Expect {
    const fenra_ctx_ele* table;
    u32 index, width, lsb, size_of;
  } const expects[] = {
      {fenra_hmc_txq_ce_info, 0, 13, 0, 2},    {fenra_hmc_txq_ce_info, 2, 57, 32, 8},
      {fenra_hmc_txq_ce_info, 4, 1, 90, 1},    {fenra_hmc_txq_ce_info, 9, 1, 160, 1},
      {fenra_hmc_txq_ce_info, 10, 13, 161, 2}, {fenra_hmc_txq_ce_info, 14, 64, 192, 8},
      {fenra_hmc_txq_ce_info, 16, 10, 980, 2}, {fenra_hmc_txq_ce_info, 56, 52, 928, 8},
      {fenra_hmc_rxq_ce_info, 2, 57, 32, 8},   {fenra_hmc_rxq_ce_info, 3, 13, 89, 2},
      {fenra_hmc_rxq_ce_info, 4, 7, 102, 2},   {fenra_hmc_rxq_ce_info, 7, 1, 116, 1},
      {fenra_hmc_rxq_ce_info, 8, 1, 117, 1},   {fenra_hmc_rxq_ce_info, 14, 14, 174, 4},
      {fenra_hmc_rxq_ce_info, 23, 4, 128, 1},
  };
  for (const Expect& x : expects) {
    const fenra_ctx_ele& e = x.table[x.index];
    EXPECT_EQ(e.width, x.width) << x.index;
    EXPECT_EQ(e.lsb, x.lsb) << x.index;
    EXPECT_EQ(e.size_of, x.size_of) << x.index;
  }
}

// One field all ones in a zero context sets exactly its bits; zero in an
// all-ones context clears exactly them; unpacking gives the field masked
// to its width. Fields do not overlap and fit their record fields.
TEST(FenraHmcPacking, EveryFieldAtItsBitsWithNeighboursKept) {
  for (const Table& t : kTables) {
    std::vector<int> owner(t.context_bits, -1);
    for (u32 f = 0; f < t.count; f++) {
      const fenra_ctx_ele& e = t.fields[f];
      SCOPED_TRACE(testing::Message() << t.name << " field " << f + 1 << " at bit " << e.lsb);
      ASSERT_LE(e.width, 8u * e.size_of);
      ASSERT_LE(e.offset + e.size_of, t.record_size);
      ASSERT_LE(e.lsb + e.width, t.context_bits);
      for (u32 b = e.lsb; b < e.lsb + e.width; b++) {
        ASSERT_EQ(owner[b], -1) << "bit " << b << " overlaps field " << owner[b] + 1;
        owner[b] = static_cast<int>(f);
      }

      std::vector<u8> record(t.record_size, 0);
      std::memset(record.data() + e.offset, 0xFF, e.size_of);
      std::vector<u8> context(t.context_bits / 8, 0);
      fenra_set_hmc_context(context.data(), &e, 1, record.data());
      for (u32 b = 0; b < t.context_bits; b++) {
        ASSERT_EQ(Bit(context, b), b >= e.lsb && b < e.lsb + e.width) << "bit " << b;
      }
      std::vector<u8> ones(t.context_bits / 8, 0xFF);
      std::vector<u8> zero(t.record_size, 0);
      fenra_set_hmc_context(ones.data(), &e, 1, zero.data());
      for (u32 b = 0; b < t.context_bits; b++) {
        ASSERT_EQ(Bit(ones, b), !(b >= e.lsb && b < e.lsb + e.width)) << "bit " << b;
      }
      std::vector<u8> full(t.context_bits / 8, 0xFF);
      std::vector<u8> out(t.record_size, 0);
      fenra_get_hmc_context(full.data(), &e, 1, out.data());
      const u64 mask = e.width >= 64 ? ~u64{0} : (u64{1} << e.width) - 1;
      EXPECT_EQ(FieldOf(out, e), mask);
    }
  }
}

// A whole record round-trips with every field masked to its width.
TEST(FenraHmcPacking, RecordRoundTrip) {
  for (const Table& t : kTables) {
    SCOPED_TRACE(t.name);
    std::vector<u8> record(t.record_size);
    for (u32 i = 0; i < t.record_size; i++) record[i] = static_cast<u8>(0x9D * i + 0x31);
    std::vector<u8> context(t.context_bits / 8, 0);
    fenra_set_hmc_context(context.data(), t.fields, t.count, record.data());
    std::vector<u8> back(t.record_size, 0);
    fenra_get_hmc_context(context.data(), t.fields, t.count, back.data());
    for (u32 f = 0; f < t.count; f++) {
      const fenra_ctx_ele& e = t.fields[f];
      const u64 mask = e.width >= 64 ? ~u64{0} : (u64{1} << e.width) - 1;
      EXPECT_EQ(FieldOf(back, e), FieldOf(record, e) & mask) << "field " << f + 1;
    }
  }
}

// ---- The cache under traffic ----

class FenraHmcTrafficTest : public FenraTxRxTest,
                            public ::testing::WithParamInterface<TrafficBoard> {};

INSTANTIATE_TEST_SUITE_P(Boards, FenraHmcTrafficTest, ::testing::ValuesIn(kTrafficBoards),
                         TrafficBoardName);

// The queues' contexts in a paged cache, as the device reads them through
// the PD page: the cache is built again paged, the queues set up again, and
// frames still loop.
TEST_P(FenraHmcTrafficTest, FramesLoopOverAPagedCache) {
  OpenForTraffic(GetParam().device_id);
  ASSERT_EQ(Send(Frame(128, 3)), NAL_SUCCESS);
  ASSERT_EQ(Receive().status, NAL_SUCCESS);
  ASSERT_EQ(_NalFenraDisableQueue(handle(), 0, TRUE), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraDisableQueue(handle(), 0, FALSE), NAL_SUCCESS);
  ASSERT_EQ(fenra_shutdown_lan_hmc(hw()), FENRA_SUCCESS);
  ASSERT_EQ(fenra_init_lan_hmc(hw(), record()->TxQueueCount, record()->RxQueueCount, 0, 0),
            FENRA_SUCCESS);
  ASSERT_EQ(fenra_configure_lan_hmc(hw(), FENRA_HMC_MODEL_PAGED_ONLY), FENRA_SUCCESS);
  ASSERT_EQ(hw()->hmc.sd_table.sd_entry[0].entry_type, FENRA_SD_TYPE_PAGED);
  ASSERT_EQ(_NalFenraConfigureQueues(handle()), NAL_SUCCESS);
  for (u8 seed = 0; seed < 3; seed++) {
    const std::vector<u8> frame = Frame(256, seed);
    ASSERT_EQ(Send(frame), NAL_SUCCESS) << int(seed);
    const Received r = Receive();
    ASSERT_EQ(r.status, NAL_SUCCESS) << int(seed);
    EXPECT_EQ(r.data, frame);
  }
}

// A page of the cache copied out for the caller: a direct segment's
// backing page, a paged segment's 4 KB page, a page descriptor not in use,
// the bounds of both indexes (the record's segment count written first),
// a buffer that is not larger than the page, and no cache at all.
TEST_P(FenraHmcTest, ReadHmcPageCopiesDirectAndPagedPages) {
  std::vector<u8> buffer(k2M + 16, 0xEE);
  NAL_FENRA_HMC_PAGE page{};
  page.Buffer = buffer.data();
  page.BufferSize = static_cast<u32>(buffer.size());
  EXPECT_EQ(_NalFenraReadHmcPage(handle(), 0, 0, &page), NAL_HMC_NOT_INITIALIZED);
  EXPECT_EQ(_NalFenraReadHmcPage(handle(), 0, 0, nullptr), NAL_INVALID_PARAMETER);
  NAL_FENRA_HMC_PAGE no_buffer{};
  EXPECT_EQ(_NalFenraReadHmcPage(handle(), 0, 0, &no_buffer), NAL_INVALID_PARAMETER);

  for (const u32 model : {FENRA_HMC_MODEL_DIRECT_ONLY, FENRA_HMC_MODEL_PAGED_ONLY}) {
    SCOPED_TRACE(model);
    const bool direct = model == FENRA_HMC_MODEL_DIRECT_ONLY;
    ASSERT_EQ(fenra_init_lan_hmc(hw(), 64, 64, 0, 0), FENRA_SUCCESS);  // one segment, 3 pages
    ASSERT_EQ(fenra_configure_lan_hmc(hw(), model), FENRA_SUCCESS);
    fenra_hmc_sd_entry& e = info().sd_table.sd_entry[0];
    u8* backing = static_cast<u8*>(direct ? e.bp.addr.va : e.pd_table.pd_entry[1].bp.addr.va);
    const u64 size = direct ? e.bp.addr.size : 4096;  // direct: the cache's own size
    for (u64 i = 0; i < size; i++) backing[i] = static_cast<u8>(i * 7 + 3);

    page = {};
    page.Buffer = buffer.data();
    page.BufferSize = static_cast<u32>(buffer.size());
    ASSERT_EQ(_NalFenraReadHmcPage(handle(), 0, direct ? 0 : 1, &page), NAL_SUCCESS);
    EXPECT_EQ(page.PageKind, direct ? NAL_FENRA_HMC_PAGE_DIRECT : NAL_FENRA_HMC_PAGE_PAGED);
    EXPECT_EQ(page.Present, 1u);
    EXPECT_EQ(page.PageSize, size);
    EXPECT_EQ(page.SdCount, 1u);
    EXPECT_EQ(page.SdIndex, 0u);
    EXPECT_EQ(page.DescriptorByte,
              static_cast<u8>(direct ? e.bp.entry_type : e.pd_table.pd_entry[1].bp.entry_type));
    EXPECT_EQ(std::memcmp(buffer.data(), backing, size), 0);
    EXPECT_EQ(buffer[size], 0u) << "the rest of the buffer is cleared";

    // A buffer of exactly the page's size is too small; nothing is copied.
    page.BufferSize = static_cast<u32>(size);
    EXPECT_EQ(_NalFenraReadHmcPage(handle(), 0, direct ? 0 : 1, &page), NAL_NOT_ENOUGH_SPACE);
    EXPECT_EQ(page.Present, 1u);
    EXPECT_EQ(buffer[0], 0u);
    page.BufferSize = static_cast<u32>(buffer.size());

    // Bounds: the segment count, 512 page descriptors a segment.
    page.SdCount = 0;
    EXPECT_EQ(_NalFenraReadHmcPage(handle(), 1, 0, &page), NAL_HMC_PAGE_NOT_VALID);
    EXPECT_EQ(page.SdCount, 1u);
    EXPECT_EQ(_NalFenraReadHmcPage(handle(), 0, 512, &page), NAL_HMC_PAGE_NOT_VALID);
    if (!direct) {
      // A page descriptor past the cache's pages: no page, no copy.
      buffer[0] = 0xEE;
      EXPECT_EQ(_NalFenraReadHmcPage(handle(), 0, 3, &page), NAL_SUCCESS);
      EXPECT_EQ(page.PageKind, NAL_FENRA_HMC_PAGE_NONE);
      EXPECT_EQ(page.Present, 0u);
      EXPECT_EQ(page.PdIndex, 3u);
      EXPECT_EQ(buffer[0], 0u);
      // A paged segment without its descriptor table.
      fenra_hmc_pd_entry* pds = e.pd_table.pd_entry;
      e.pd_table.pd_entry = nullptr;
      EXPECT_EQ(_NalFenraReadHmcPage(handle(), 0, 0, &page), NAL_HMC_PAGE_NOT_ALLOCATED);
      e.pd_table.pd_entry = pds;
    } else {
      // An invalid direct segment, and a segment type no table has.
      e.valid = 0;
      EXPECT_EQ(_NalFenraReadHmcPage(handle(), 0, 0, &page), NAL_SUCCESS);
      EXPECT_EQ(page.PageKind, NAL_FENRA_HMC_PAGE_NONE);
      EXPECT_EQ(page.Present, 0u);
      e.valid = 1;
      e.entry_type = 3;
      EXPECT_EQ(_NalFenraReadHmcPage(handle(), 0, 0, &page), NAL_NOT_IMPLEMENTED);
      e.entry_type = FENRA_SD_TYPE_DIRECT;
    }
    ASSERT_EQ(fenra_shutdown_lan_hmc(hw()), FENRA_SUCCESS);
  }
}

}  // namespace
}  // namespace fenramodule
