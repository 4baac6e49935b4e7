// The engine's host-memory cache on the FenraB protocol engine: the FPM
// query and commit buffers and the sizing of object counts, the function-id
// rule, PE SD updates of 3, 4, 11 and 12 entries, HMC objects backed and
// released (geometry, shared direct SDs, PD descriptors and their
// invalidation, undo after failed allocations, pages above 4 GB), the PBLE
// pool's layouts and growth, and the statistics block and register tuning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fenriw_fixture.h"
#include "fenriw_hmc.h"
#include "fenriw_vf.h"
#include "sim/dma.h"
#include "sim/sim_machine.h"

namespace {
namespace fenriw_hmc_test {

using fenriwtest::Dma;
using fenriwtest::FenriwTest;
using sim::fenra::PeFpmAnswer;
using sim::fenra::PeFunction;

// Drives the HMC and PBLE functions against the simulated engine and, after a call, compares the
// driver's own records with what the engine took. Most tests bring up the device and CQP with Up,
// lay out an SD table and objects by hand, and then create, fail and delete ranges in it. Both
// sides are needed, because an SD can be valid in the driver's table and still be missing in the
// engine. Arena byte counts show whether backing pages were given back. The 2 MB constant is the
// span of one SD, which is 512 pages of 4 KB.
constexpr u64 k2M = 0x200000;

// Owns the HMC record and its object table, so a test can read results straight from objs_. The SD
// table is a separate block that exists only after Table or a successful sizing.
class FenriwHmcTest : public FenriwTest {
 protected:
  // Bring comes first because it creates hw_ and dev_, which the helpers below pass to the driver.
  // The record is zeroed by hand, so the tag is unset and no SD table is present until a test asks
  // for one.
  void SetUp() override {
    FenriwTest::SetUp();
    Bring("FenraB");
    hmc_ = std::make_unique<fenriw_hmc_info>();
    std::memset(static_cast<void*>(hmc_.get()), 0, sizeof(fenriw_hmc_info));
    hmc_->hmc_obj = objs_;
    std::memset(objs_, 0, sizeof(objs_));
  }
  // Gives back the SD table while hw_ still refers to an open adapter; the base teardown closes
  // it. Only the table itself is freed here, not the pages its valid SDs point to, so a test that
  // creates objects has to delete them.
  void TearDown() override {
    if (hmc_ && hmc_->sd_table.addr.va != nullptr) {
      (void)fenriw_free_virt_mem(hw_.get(), &hmc_->sd_table.addr);
    }
    FenriwTest::TearDown();
  }
  // The CQP up with the device's HMC record.
  void Up() {
    // A fatal assertion in a void helper returns only from that helper. The wrapper stops Up as
    // well, so a test does not go on with a CQP that never came up.
    ASSERT_NO_FATAL_FAILURE(UpCqp());
    // Set after UpCqp, because the device record is initialised in there.
    dev_->hmc_info = hmc_.get();
  }
  // An SD table of `sds` entries and object `type` at `base` with `count` objects of `size`.
  void Table(u32 sds) {
    // Sets by hand what fenriw_config_fpm_values sets up itself in the sizing tests, so object
    // tests can use a table of a few SDs with chosen bounds.
    hmc_->tag = FENRIW_TAG_HMC;
    hmc_->sd_table.sd_cnt = sds;
    ASSERT_EQ(fenriw_allocate_virt_mem(hw_.get(), &hmc_->sd_table.addr,
                                       static_cast<u32>(sizeof(fenriw_hmc_sd_entry) * sds)),
              FENRIW_OK);
    // Zeroed entries are not valid, which is how the create path tells a new SD from one already
    // in use.
    std::memset(hmc_->sd_table.addr.va, 0, sizeof(fenriw_hmc_sd_entry) * sds);
    hmc_->sd_table.sd_entry = static_cast<fenriw_hmc_sd_entry*>(hmc_->sd_table.addr.va);
  }
  // The base is a byte offset in the function's HMC space, and object i lies at base + i * size.
  // Dividing that by 2 MB gives the SD, and the 4 KB page within it gives the PD: with base 4096 *
  // 510 and size 4096, object 2 is page 512, so SD 1, PD 0.
  void Object(u32 type, u64 base, u32 count, u64 size) {
    objs_[type].base = base;
    objs_[type].cnt = count;
    objs_[type].max_cnt = count;
    objs_[type].size = size;
  }
  // Creates backing for objects start to start + count - 1 as the PF. `added` receives the number
  // of SDs that were new, not the number touched, and it is filled in after a failure too.
  fenriw_status Create(u32 type, u32 start, u32 count, u32 entry_type, u32* added = nullptr) {
    fenriw_hmc_create_obj_info info{};
    info.hmc_info = hmc_.get();
    info.rsrc_type = type;
    info.start_idx = start;
    info.count = count;
    info.entry_type = entry_type;
    info.is_pf = 1;
    const fenriw_status ret = fenriw_sc_create_hmc_obj(dev_.get(), &info);
    if (added != nullptr) *added = info.add_sd_cnt;
    return ret;
  }
  // The reverse of Create. `deleted` counts the SDs really released, so it stays 0 while another
  // range still holds a reference.
  fenriw_status Delete(u32 type, u32 start, u32 count, u32* deleted = nullptr) {
    fenriw_hmc_del_obj_info info{};
    info.hmc_info = hmc_.get();
    info.rsrc_type = type;
    info.start_idx = start;
    info.count = count;
    info.is_pf = 1;
    const fenriw_status ret = fenriw_sc_del_hmc_obj(dev_.get(), &info);
    if (deleted != nullptr) *deleted = info.del_sd_cnt;
    return ret;
  }
  fenriw_hmc_sd_entry& Sd(u32 j) { return hmc_->sd_table.sd_entry[j]; }
  // The engine's copy of SD j of HMC function 0.
  sim::fenra::PeSd EngineSd(u32 j) {
    sim::fenra::PeSd sd;
    Look([&](const PeFunction& f) {
      // An index beyond the engine's table leaves the default record instead of reading past the
      // end.
      if (j < f.sds[0].size()) sd = f.sds[0][j];
    });
    return sd;
  }
  // Keeps the order in which the engine took the commands, so tests can check both how many
  // updates a create needed and how the entries were split between them.
  std::vector<sim::fenra::PeCommand> SdUpdates() {
    std::vector<sim::fenra::PeCommand> out;
    for (const auto& c : Commands()) {
      if (c.opcode() == FENRIW_CQP_OP_UPDATE_PE_SDS) out.push_back(c);
    }
    return out;
  }
  // Compared before and after a create and delete pair; a difference means a DMA block was kept or
  // freed too much.
  u64 ArenaInUse() { return model().machine()->dma().BytesInUse(); }
  // A fresh machine (with `layout`) and records.
  void Restart(const sim::MachineLayout& layout = {}) {
    // The pool's objects go first, since releasing them needs the CQP and the SD table that the
    // next steps take away. The sd_entry test skips this when no table was ever made.
    if (dev_ && dev_->pble_info != nullptr && hmc_->sd_table.sd_entry != nullptr) {
      (void)fenriw_sc_pf_hmc_del_pble_objects(dev_.get(), 0);
    }
    // With the pointer cleared, a later teardown cannot release the same pool a second time.
    if (dev_) dev_->pble_info = nullptr;
    if (hmc_->sd_table.addr.va != nullptr) (void)fenriw_free_virt_mem(hw_.get(), &hmc_->sd_table.addr);
    // The CQP and DMA blocks are returned through the old adapter, so this has to come before
    // CloseMachine.
    FreeAll();
    CloseMachine();
    // The layout takes effect when a machine starts, so it is set before Bring.
    SetMachineLayout(layout);
    Bring("FenraB");
    // Also wipes the address of the table freed above; otherwise TearDown would free it again. The
    // wipe clears hmc_obj too, which is why it is set once more below.
    std::memset(static_cast<void*>(hmc_.get()), 0, sizeof(fenriw_hmc_info));
    std::memset(objs_, 0, sizeof(objs_));
    hmc_->hmc_obj = objs_;
  }

  std::unique_ptr<fenriw_hmc_info> hmc_;
  fenriw_hmc_obj_info objs_[FENRIW_HMC_OBJ_COUNT];
};

// ---- FPM buffers ----

TEST_F(FenriwHmcTest, QueryBufferFieldsAndRefusedSizeLogs) {
  // In an object's qword the upper half is the size as a power of two and the low bits are the
  // largest count. Qwords 1, 2 and 5 describe objects 0, 1 and 4, while 6, 8, 10 and 14 describe
  // the object of their own number. Counts of all ones show how many bits the parser keeps.
  u64 buf[16] = {};
  buf[0] = u64{40} << 32 | 3;                      // max SDs 40, first SD 3
  buf[1] = u64{8} << 32 | 0xFFFFFFFF;              // object 0: 19 bits
  buf[2] = u64{7} << 32 | 0xFFFFFFFF;              // object 1: 18 bits
  buf[5] = u64{63} << 32 | 0x1234;                 // object 4, the largest size log
  buf[6] = u64{6} << 32 | 77;                      // object 6
  buf[8] = u64{5} << 32 | 10;                      // object 8 and the XF block size
  buf[10] = u64{9} << 32 | 11;                     // object 10 and the Q1 block size
  buf[14] = u64{3} << 32 | 0x100000;               // object 14
  buf[15] = u64{0x1234} << 32 | u64{0xA} << 16 | 0x3F;
  fenriw_hmc_fpm_misc misc{};
  ASSERT_EQ(fenriw_sc_parse_fpm_query_buf(buf, hmc_.get(), &misc), FENRIW_OK);
  EXPECT_EQ(hmc_->first_sd_index, 3);
  EXPECT_EQ(misc.max_sds, 40u);
  // The table is indexed from SD 0, so it also covers the SDs before the function's first one: 3 +
  // 40 = 43.
  EXPECT_EQ(hmc_->sd_table.sd_cnt, 43u);
  EXPECT_EQ(objs_[0].max_cnt, 0x7FFFFu);
  // The size log 8 gives 1 << 8 = 256 bytes.
  EXPECT_EQ(objs_[0].size, 256u);
  EXPECT_EQ(objs_[1].max_cnt, 0x3FFFFu);
  EXPECT_EQ(objs_[4].max_cnt, 0x1234u);
  // The largest log that still names a size; the shift has to be done in 64 bits.
  EXPECT_EQ(objs_[4].size, 1ull << 63);
  EXPECT_EQ(objs_[6].max_cnt, 77u);
  EXPECT_EQ(objs_[6].size, 64u);
  EXPECT_EQ(objs_[14].max_cnt, 0x100000u);
  // For objects 8 and 10 the upper half is also taken as a plain block size, not as a power of
  // two: 5 and 9 come back unchanged.
  EXPECT_EQ(misc.xf_block_size, 5u);
  EXPECT_EQ(misc.q1_block_size, 9u);
  // The last qword packs three values: 0x3F in the low bits, 0xA from bit 16 and 0x1234 from bit
  // 32.
  EXPECT_EQ(misc.max_ceqs, 0x3Fu);
  EXPECT_EQ(misc.ht_multiplier, 0xAu);
  EXPECT_EQ(misc.timer_bucket, 0x1234u);
  // A size log of 64 or more names no size: the answer is refused whole.
  for (u32 q : {1u, 5u, 9u, 14u}) {
    u64 bad[16];
    std::memcpy(bad, buf, sizeof(bad));
    // Keeps the count and changes only the size log. The four passes use 64, 68, 72 and 77, each
    // in a different qword.
    bad[q] = (bad[q] & 0xFFFFFFFFull) | u64{63 + q} << 32;  // 64 for object 0
    // Would give a first SD of 99. The check below still finds 3, so the parser must look at the
    // size logs before it stores anything, the first qword included.
    bad[0] = 99;
    fenriw_hmc_obj_info before[FENRIW_HMC_OBJ_COUNT];
    std::memcpy(before, objs_, sizeof(before));
    EXPECT_EQ(fenriw_sc_parse_fpm_query_buf(bad, hmc_.get(), &misc), FENRIW_ERR_INVALID_SIZE) << q;
    // With the bad log in qword 14 the earlier objects are well formed, yet they must not be
    // stored either.
    EXPECT_EQ(std::memcmp(before, objs_, sizeof(before)), 0) << q;
    EXPECT_EQ(hmc_->first_sd_index, 3) << q;
  }
}

// In the commit answer the upper half is the base in units of 512 bytes and the low half is the
// count. Here qword 1 belongs to object 1, unlike in the query buffer, where it belongs to object
// 0.
TEST_F(FenriwHmcTest, CommitBufferGivesBasesAndReplacesOnlyNonzeroCounts) {
  u64 buf[16] = {};
  // A different count for each object, so a kept count can be told from one written to the wrong
  // place.
  for (u32 i = 0; i < FENRIW_HMC_OBJ_COUNT; i++) objs_[i].cnt = 100 + i;
  buf[0] = u64{0} << 32;
  buf[1] = u64{4} << 32 | 0;
  buf[2] = u64{0x10} << 32 | 55;
  buf[14] = u64{0xFFFFFFFF} << 32 | 7;
  ASSERT_EQ(fenriw_sc_parse_fpm_commit_buf(buf, objs_), FENRIW_OK);
  // 4 units of 512 bytes are 2048; for object 2, 0x10 units are 0x2000.
  EXPECT_EQ(objs_[1].base, 2048u);
  EXPECT_EQ(objs_[1].cnt, 101u) << "a returned count of 0 keeps the asked one";
  EXPECT_EQ(objs_[2].base, 0x2000u);
  EXPECT_EQ(objs_[2].cnt, 55u);
  // The product is 0x1FFFFFFFE00, which a 32-bit multiplication would cut off.
  EXPECT_EQ(objs_[14].base, 0xFFFFFFFFull * 512) << "the base in 64 bits";
  EXPECT_EQ(objs_[14].cnt, 7u);
}

// ---- FPM through the engine ----

TEST_F(FenriwHmcTest, SizingForQueuePairsConvergesAndCommits) {
  ASSERT_NO_FATAL_FAILURE(Up());
  // Sizes the objects for 128 queue pairs: it queries the engine's limits, lowers the counts until
  // they fit, commits them and allocates the SD table.
  ASSERT_EQ(fenriw_config_fpm_values(dev_.get(), 128), FENRIW_OK);
  EXPECT_EQ(hmc_->tag, FENRIW_TAG_HMC);
  EXPECT_EQ(dev_->hmc_fpm_misc.tag, FENRIW_TAG_HMC);
  EXPECT_EQ(objs_[0].cnt, 128u);
  EXPECT_EQ(objs_[1].cnt, 256u) << "two per queue pair";
  EXPECT_EQ(objs_[7].cnt, 256u);
  EXPECT_EQ(objs_[9].cnt, 32u * 128);
  // Object 5 has no part in the engine's answer; the driver gives it one fixed block of 8192
  // bytes. The comparison with the engine below leaves it out for that reason.
  EXPECT_EQ(objs_[5].cnt, 1u);
  EXPECT_EQ(objs_[5].max_cnt, 1u);
  EXPECT_EQ(objs_[5].size, 8192u);
  EXPECT_EQ(objs_[8].size, 4u);
  EXPECT_EQ(objs_[10].size, 4u);
  EXPECT_EQ(objs_[14].size, 8u);
  // PoolLayouts shows the other side of this rule: a pool of 1000 PBLEs is refused.
  EXPECT_EQ(objs_[14].cnt % 1024, 0u) << "a PBLE count the pool can split";
  const PeFpmAnswer answer = pe().FpmAnswer();
  u64 total = 0;
  for (const auto& o : objs_) total += u64{o.cnt} * o.size;
  // The fit test adds 11 SDs to the whole segments the objects fill, while the table gets just one
  // extra entry for the started segment.
  EXPECT_LE(total / k2M + 11, answer.max_sds);
  EXPECT_EQ(hmc_->sd_table.sd_cnt, total / k2M + 1);
  ASSERT_NE(hmc_->sd_table.sd_entry, nullptr);
  Look([&](const PeFunction& f) {
    // An ASSERT in the lambda leaves only the lambda, which still keeps the loop from reading
    // values that were never committed.
    ASSERT_TRUE(f.fpm[0].committed);
    for (u32 i = 0; i < FENRIW_HMC_OBJ_COUNT; i++) {
      if (i == 5) continue;
      EXPECT_EQ(f.fpm[0].count[i], objs_[i].cnt) << i;
      EXPECT_EQ(f.fpm[0].base[i], objs_[i].base) << i;
    }
  });
  const auto cmds = Commands();
  // Guards the size() - 2 below, which would wrap around for a shorter list.
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds[cmds.size() - 2].opcode(), FENRIW_CQP_OP_QUERY_FPM_VALUES);
  EXPECT_EQ(cmds.back().opcode(), FENRIW_CQP_OP_COMMIT_FPM_VALUES);
  // The physical address of the commit buffer that InitDevice handed to the device.
  EXPECT_EQ(cmds.back().q[4], commit_.pa());
  EXPECT_EQ(cmds.back().q[2], 0u) << "HMC function 0";
}

TEST_F(FenriwHmcTest, CommitAnswersReplaceCountsAndMoveThePbleBase) {
  ASSERT_NO_FATAL_FAILURE(Up());
  // Makes the engine answer 77 for object 3 whatever count was asked for; the driver has to take
  // over the answer.
  pe().SetCommitCount(3, 77);
  ASSERT_EQ(fenriw_config_fpm_values(dev_.get(), 128), FENRIW_OK);
  EXPECT_EQ(objs_[3].cnt, 77u);
  const u64 base = objs_[14].base;
  pe().SetCommitCount(3, 0);
  pe().SetPbleBaseOffset(1);
  // Commits again without a new sizing, so the counts sent are those the first call left. An
  // offset of one unit moves the PBLE base by 512 bytes.
  ASSERT_EQ(fenriw_sc_configure_iw_fpm(dev_.get(), 0), FENRIW_OK);
  EXPECT_EQ(objs_[14].base, base + 512);
  EXPECT_EQ(objs_[3].cnt, 77u) << "the count asked for is kept";
}

// A firmware with fewer SDs: the PBLE count shrinks in steps of 1000 per
// queue pair until the sizing fits, and the largest fitting count is kept.
TEST_F(FenriwHmcTest, SizingShrinksThePbleCountInItsSteps) {
  ASSERT_NO_FATAL_FAILURE(Up());
  PeFpmAnswer answer = pe().FpmAnswer();
  // With 11 SDs added, a limit of 12 leaves less than 4 MB for objects. The starting 0x80000 PBLEs
  // of 8 bytes fill 4 MB alone, which gives 2 + 11 = 13, so at least one shrink is certain.
  answer.max_sds = 12;
  pe().SetFpmAnswer(answer);
  ASSERT_EQ(fenriw_config_fpm_values(dev_.get(), 128), FENRIW_OK);
  const u32 p = objs_[14].cnt;
  EXPECT_LT(p, 0x80000u) << "at least one shrink";
  // One step is 128 * 1000 PBLEs, or 125 * 1024, so each shrink also keeps the count a multiple of
  // 1024.
  EXPECT_EQ((0x80000u - p) % 128000u, 0u) << p;
  u64 total = 0;
  for (const auto& o : objs_) total += u64{o.cnt} * o.size;
  EXPECT_LE(total / k2M + 11, 12u);
  // Adding one step back must break the limit; a sizing that shrank too far would pass the check
  // above but fail here.
  EXPECT_GT((total + 128000u * objs_[14].size) / k2M + 11, 12u) << "one step less does not fit";
}

TEST_F(FenriwHmcTest, SizingEndsWhenTheFloorsNeedMoreSdsThanAllowed) {
  ASSERT_NO_FATAL_FAILURE(Up());
  PeFpmAnswer answer = pe().FpmAnswer();
  answer.max_sds = 10;  // below the 11 SDs every sizing adds
  pe().SetFpmAnswer(answer);
  // No count can satisfy the limit, so the loop has to stop with an error instead of shrinking for
  // ever, and it must neither commit nor allocate a table.
  EXPECT_EQ(fenriw_config_fpm_values(dev_.get(), 128), FENRIW_ERR_NO_MEMORY);
  Look([&](const PeFunction& f) { EXPECT_FALSE(f.fpm[0].committed); });
  EXPECT_EQ(hmc_->sd_table.sd_entry, nullptr);
  // Block sizes of 0 would divide by zero: refused.
  answer = pe().FpmAnswer();
  // Enough SDs for the sizing, so the zero block size is the only reason left to fail.
  answer.max_sds = 4096;
  answer.log_size[8] = 0;
  pe().SetFpmAnswer(answer);
  EXPECT_EQ(fenriw_config_fpm_values(dev_.get(), 128), FENRIW_ERR_INVALID_SIZE);
}

// The ids tested put VFs at 16 to 46, with 15 and 47 just outside on either side. An id in that
// range still needs a VF record behind it, and the two failures have different status codes.
TEST_F(FenriwHmcTest, FunctionIdRule) {
  ASSERT_NO_FATAL_FAILURE(Up());
  struct Case {
    u8 id;
    fenriw_status init, configure;
  };
  const Case cases[] = {
      {15, FENRIW_ERR_INVALID_HMCFN_ID, FENRIW_ERR_INVALID_HMCFN_ID},
      {47, FENRIW_ERR_INVALID_HMCFN_ID, FENRIW_ERR_INVALID_HMCFN_ID},
      {255, FENRIW_ERR_INVALID_HMCFN_ID, FENRIW_ERR_INVALID_HMCFN_ID},
      {16, FENRIW_ERR_BAD_PTR, FENRIW_ERR_BAD_PTR},  // a VF id without a VF record
      {46, FENRIW_ERR_BAD_PTR, FENRIW_ERR_BAD_PTR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fenriw_sc_init_iw_hmc(dev_.get(), c.id), c.init) << int(c.id);
    EXPECT_EQ(fenriw_sc_configure_iw_fpm(dev_.get(), c.id), c.configure) << int(c.id);
  }
  // The id is checked before the VF record is looked up; otherwise these would report a bad
  // pointer.
  EXPECT_EQ(fenriw_pf_init_vfhmc(dev_.get(), 15, nullptr), FENRIW_ERR_INVALID_HMCFN_ID);
  EXPECT_EQ(fenriw_pf_init_vfhmc(dev_.get(), 48, nullptr), FENRIW_ERR_INVALID_HMCFN_ID);
  EXPECT_EQ(fenriw_sc_configure_iw_fpm(dev_.get(), 0), FENRIW_ERR_BAD_PTR) << "not initialised";
  // A VF known to the PF: its HMC from its own query buffer, counts given.
  auto vf = std::make_unique<fenriw_vf_dev>();
  std::memset(static_cast<void*>(vf.get()), 0, sizeof(fenriw_vf_dev));
  // The function id, the VF index and the slot used below are all different (20, 2 and 5), so a
  // lookup by the wrong one of them cannot succeed by chance.
  vf->pmf_index = 20;
  vf->vf_idx = 2;
  vf->hmc_info.hmc_obj = vf->hmc_obj;
  dev_->vf_dev[5] = vf.get();
  EXPECT_EQ(fenriw_sc_init_iw_hmc(dev_.get(), 20), FENRIW_ERR_BAD_PTR) << "no query buffer supplied";
  Dma q = Alloc(128, 128);
  q.q()[0] = u64{8} << 32;  // max SDs 8
  q.q()[1] = u64{6} << 32 | 64;  // object 0: 64 of 64 bytes
  // The query buffer is chosen by vf_idx, not by the slot in vf_dev or by the function id.
  dev_->vf_fpm_query_buf[2] = q.mem;
  u32 counts[FENRIW_HMC_OBJ_COUNT] = {};
  counts[0] = 9;
  // The counts come from the caller here instead of from a sizing: object 0 keeps its limit of 64
  // but is given 9.
  ASSERT_EQ(fenriw_pf_init_vfhmc(dev_.get(), 20, counts), FENRIW_OK);
  EXPECT_EQ(vf->hmc_info.tag, FENRIW_TAG_HMC);
  EXPECT_EQ(vf->hmc_info.hmc_fn_id, 20);
  EXPECT_EQ(vf->hmc_obj[0].cnt, 9u);
  EXPECT_EQ(vf->hmc_obj[0].max_cnt, 64u);
  EXPECT_EQ(vf->hmc_info.sd_table.sd_cnt, 8u);
  EXPECT_NE(vf->hmc_info.sd_table.sd_entry, nullptr);
  EXPECT_EQ(fenriw_vf_hmc_info_from_fn_id(dev_.get(), 20), &vf->hmc_info);
  (void)fenriw_free_virt_mem(hw_.get(), &vf->hmc_info.sd_table.addr);
  // The VF record dies with this test, while dev_ lives on into the teardown, so the pointer must
  // not stay behind.
  dev_->vf_dev[5] = nullptr;
}

// ---- SD updates ----

TEST_F(FenriwHmcTest, SdUpdatesInlineAndInTheBuffer) {
  ASSERT_NO_FATAL_FAILURE(Up());
  // The pages must stay allocated while the engine's SDs point at them; the fixture frees them at
  // teardown.
  Dma pages = Alloc(12 * 4096, 4096);
  // Three entries just fill the WQE, four need the buffer for the first time, and eleven fill it:
  // 3 inline and 8 outside.
  for (u32 n : {3u, 4u, 11u}) {
    fenriw_update_sds_info info{};
    info.cnt = n;
    info.hmc_fn_id = 0;
    for (u32 i = 0; i < n; i++) {
      // The indices start at 300, 400 and 1100, so no pass can find an SD left valid by an earlier
      // one. Alternating types show that each entry keeps its own.
      fenriw_set_sd_entry(pages.pa() + i * 4096, 100 * n + i, i % 2 ? FENRIW_SD_TYPE_PAGED : FENRIW_SD_TYPE_DIRECT,
                          &info.entry[i]);
    }
    ASSERT_EQ(fenriw_update_sds_noccq(dev_.get(), &info), FENRIW_OK) << n;
    const auto cmd = LastCommand();
    EXPECT_EQ(cmd.opcode(), FENRIW_CQP_OP_UPDATE_PE_SDS);
    EXPECT_EQ(cmd.q[3] & 0xF, n - 3) << "entries in the buffer";
    EXPECT_EQ(cmd.q[0], info.entry[0].cmd);
    EXPECT_EQ(cmd.q[1], info.entry[0].data);
    // The entries sit as command and data pairs: the first in qwords 0 and 1, the second from
    // qword 4 on, the third ending in qword 7. Qword 4 carries bit 63 on top of its command.
    EXPECT_EQ(cmd.q[4], u64{info.entry[1].cmd} | 1ull << 63);
    EXPECT_EQ(cmd.q[7], info.entry[2].data);
    // The low 6 bits hold the function id and are masked off here. What is left is the buffer
    // address, or 0 when everything fits inline.
    EXPECT_EQ(cmd.q[2] & ~0x3Full, n > 3 ? cqp_->sdbuf.pa : 0u);
    for (u32 i = 0; i < n; i++) {
      // Reading the engine's copy proves that it fetched the buffered entries as well, which the
      // command words alone do not show.
      const auto sd = EngineSd(100 * n + i);
      EXPECT_TRUE(sd.valid) << n << " " << i;
      EXPECT_EQ(sd.address, pages.pa() + i * 4096) << n << " " << i;
      EXPECT_EQ(sd.direct, i % 2 == 0) << n << " " << i;
    }
  }
  fenriw_update_sds_info info{};
  info.cnt = 12;  // the buffer holds 8 beyond the inline 3
  const size_t before = Commands().size();
  EXPECT_EQ(fenriw_update_sds_noccq(dev_.get(), &info), FENRIW_ERR_INVALID_SIZE);
  EXPECT_EQ(Commands().size(), before);
  // The size has to be refused before a WQE is taken; a slot taken but never posted would move
  // head past tail.
  EXPECT_EQ(cqp_->sq_ring.head, cqp_->sq_ring.tail) << "no WQE left taken";
  // Clearing.
  fenriw_update_sds_entry clr{};
  fenriw_clr_sd_entry(7, FENRIW_SD_TYPE_DIRECT, &clr);
  // The command word holds the SD index with bits 15 and 31 set. In the data, bit 0 marks a valid
  // entry and bit 1 a direct one, so clearing a direct SD gives 0x802 and setting a paged one
  // gives the address plus 0x801.
  EXPECT_EQ(clr.cmd, 7u | 1u << 15 | 1u << 31);
  EXPECT_EQ(clr.data, 0x802u);
  fenriw_set_sd_entry(0x1234000, 7, FENRIW_SD_TYPE_PAGED, &clr);
  EXPECT_EQ(clr.data, 0x1234801u);
  // Beyond three entries qword 2 carries the buffer address and the
  // function id together.
  info = fenriw_update_sds_info{};
  info.cnt = 4;
  info.hmc_fn_id = 0x25;
  // Read before the call, because building the WQE advances head. The slot is then checked in the
  // ring itself, where one WQE takes 8 qwords.
  const u32 at = cqp_->sq_ring.head;
  ASSERT_EQ(fenriw_sc_update_pe_sds_wqe(cqp_.get(), &info, 0), FENRIW_OK);
  EXPECT_EQ(cqp_->sq_base[8 * at + 2], cqp_->sdbuf.pa | 0x25);
}

// Once the CCQ exists, SD updates are posted and completed in the CCQ.
TEST_F(FenriwHmcTest, SdUpdateCompletesInTheCcq) {
  ASSERT_NO_FATAL_FAILURE(UpCcq());
  Dma page = Alloc(4096, 4096);
  fenriw_update_sds_info info{};
  info.cnt = 1;
  fenriw_set_sd_entry(page.pa(), 9, FENRIW_SD_TYPE_PAGED, &info.entry[0]);
  ASSERT_EQ(fenriw_update_pe_sds(dev_.get(), &info, 0x5A5A), FENRIW_OK);
  fenriw_ccq_cqe_info done{};
  // The update only posts the command. The completion is collected here, and the scratch value
  // links it to its request.
  ASSERT_EQ(Wait(FENRIW_CQP_OP_UPDATE_PE_SDS, &done), FENRIW_OK);
  EXPECT_EQ(done.scratch, 0x5A5Au);
  EXPECT_TRUE(EngineSd(9).valid);
  EXPECT_FALSE(EngineSd(9).direct);
}

TEST_F(FenriwHmcTest, ManagementCommandsAsTheEngineTookThem) {
  ASSERT_NO_FATAL_FAILURE(Up());
  // 127 fills the 7-bit index field and is refused.
  EXPECT_EQ(fenriw_sc_manage_hmc_pm_func_table(cqp_.get(), 0, 127, 0, 1), FENRIW_ERR_INVALID_HMCFN_INDEX);
  ASSERT_EQ(fenriw_sc_manage_hmc_pm_func_table(cqp_.get(), 0, 3, 0, 1), FENRIW_OK);
  EXPECT_EQ(LastCommand().q[3] & 0x7F, 3u);
  EXPECT_EQ(LastCommand().q[3] >> 62 & 1, 0u);
  ASSERT_EQ(fenriw_sc_manage_hmc_pm_func_table(cqp_.get(), 0, 3, 1, 1), FENRIW_OK);
  // Reads bits 61 and 62 together, so the result 2 also shows that bit 61 stays clear.
  EXPECT_EQ(LastCommand().q[3] >> 61 & 3, 2u) << "the free flag is bit 62";
  // Allocates function 3 again after the free, so that the engine's set holds it in the check
  // below.
  ASSERT_EQ(fenriw_sc_manage_hmc_pm_func_table(cqp_.get(), 0, 3, 0, 1), FENRIW_OK);
  ASSERT_EQ(fenriw_sc_set_hmc_resource_profile(cqp_.get(), 0, 5, 0x27, 1, 1), FENRIW_OK);
  // The VF count starts at bit 32 and the profile is in the low bits. 0x27 is 39, which does not
  // fit in 5 bits.
  EXPECT_EQ(LastCommand().q[2], u64{0x27} << 32 | 5) << "6 bits of VF count";
  ASSERT_EQ(fenriw_sc_static_hmc_pages_allocated(cqp_.get(), 0, 5, 1, 1), FENRIW_OK);
  EXPECT_EQ(LastCommand().q[2], 5u);
  // An id the engine refuses: the register wait reports the error.
  EXPECT_EQ(fenriw_sc_static_hmc_pages_allocated(cqp_.get(), 0, 0x3F, 1, 1), FENRIW_ERR_CQP_COMPL_ERROR);
  // The engine did take this command and then failed it, so it counts as taken but leaves nothing
  // in static_pages.
  EXPECT_EQ(LastCommand().q[2], 0x3Fu);
  Look([&](const PeFunction& f) {
    EXPECT_EQ(f.resource_profile, 5u);
    EXPECT_EQ(f.resource_vfs, 0x27u);
    EXPECT_EQ(f.pm_functions.count(3), 1u);
    EXPECT_EQ(f.static_pages.count(5), 1u);
    EXPECT_EQ(f.static_pages.count(0x3F), 0u);
  });
  // The refused command left the CQP in error: later commands are not posted.
  const size_t taken = Commands().size();
  EXPECT_EQ(fenriw_sc_static_hmc_pages_allocated(cqp_.get(), 0, 1, 1, 1), FENRIW_ERR_CQP_COMPL_ERROR);
  EXPECT_EQ(fenriw_sc_set_hmc_resource_profile(cqp_.get(), 0, 1, 0, 1, 1), FENRIW_ERR_CQP_COMPL_ERROR);
  fenra_dma_mem buf{query_.q(), query_.pa(), 128};
  EXPECT_EQ(fenriw_sc_query_fpm_values(cqp_.get(), 0, 0, &buf, 1, FENRIW_CQP_WAIT_POLL_REGS),
            FENRIW_ERR_CQP_COMPL_ERROR);
  // The three calls fail with the same status as the refused command, but the engine's unchanged
  // count shows that they stopped in the driver.
  EXPECT_EQ(Commands().size(), taken);
}

// ---- HMC objects ----

TEST_F(FenriwHmcTest, RangeChecks) {
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_NO_FATAL_FAILURE(Table(4));
  Object(1, 0, 100, 4096);
  // 1024 objects of 4 KB are 4 MB from the start of SD 3.
  Object(2, 3 * k2M, 1024, 4096);  // SDs 3 to 4: beyond a 4-entry table
  struct Case {
    u32 type, start, count;
    fenriw_status status;
  };
  // Starting at 100 is past the last object, while 99 with a count of 2 starts inside and ends one
  // too far; the two have separate codes. For object 2, index 600 lies 600 / 512 = 1 segment after
  // SD 3, so even a single object needs SD 4.
  const Case cases[] = {
      {1, 100, 1, FENRIW_ERR_INVALID_HMC_OBJ_INDEX},
      {1, 99, 2, FENRIW_ERR_INVALID_HMC_OBJ_COUNT},
      {1, 0, 0xFFFFFFFF, FENRIW_ERR_INVALID_HMC_OBJ_COUNT},
      {2, 0, 1024, FENRIW_ERR_INVALID_SD_INDEX},
      {2, 600, 1, FENRIW_ERR_INVALID_SD_INDEX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Create(c.type, c.start, c.count, FENRIW_SD_TYPE_DIRECT), c.status) << c.type << " " << c.start;
    EXPECT_EQ(Delete(c.type, c.start, c.count), c.status) << c.type << " " << c.start;
  }
  // A refused range must leave neither a reference nor a command behind.
  EXPECT_EQ(hmc_->sd_table.use_cnt, 0u);
  EXPECT_TRUE(SdUpdates().empty());
  EXPECT_EQ(fenriw_add_sd_table_entry(dev_->hw, hmc_.get(), 4, FENRIW_SD_TYPE_DIRECT, k2M),
            FENRIW_ERR_INVALID_SD_INDEX) << "one past the table";
}

TEST_F(FenriwHmcTest, DirectRangeEndingOnASegmentBoundary) {
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_NO_FATAL_FAILURE(Table(4));
  Object(1, 0, 512, 4096);  // exactly 2 MB
  const u64 arena = ArenaInUse();
  u32 added = 0;
  // The end of the range is exclusive: the last byte is 0x1FFFFF, still in SD 0. Taking the end
  // 0x200000 as a part of the range would touch SD 1 as well.
  ASSERT_EQ(Create(1, 0, 512, FENRIW_SD_TYPE_DIRECT, &added), FENRIW_OK);
  EXPECT_EQ(added, 1u) << "SD 1 is not touched";
  EXPECT_TRUE(Sd(0).valid);
  EXPECT_FALSE(Sd(1).valid);
  // A direct SD counts ranges, not objects: 512 objects created in one call make one reference.
  EXPECT_EQ(Sd(0).u.bp.ref_cnt, 1u);
  EXPECT_TRUE(EngineSd(0).valid);
  EXPECT_TRUE(EngineSd(0).direct);
  EXPECT_EQ(EngineSd(0).address, Sd(0).u.bp.addr.pa);
  EXPECT_FALSE(EngineSd(1).valid);
  u32 deleted = 0;
  ASSERT_EQ(Delete(1, 0, 512, &deleted), FENRIW_OK);
  EXPECT_EQ(deleted, 1u);
  EXPECT_FALSE(Sd(0).valid);
  EXPECT_FALSE(EngineSd(0).valid);
  EXPECT_EQ(hmc_->sd_table.use_cnt, 0u);
  EXPECT_EQ(ArenaInUse(), arena) << "the backing page is given back";
}

TEST_F(FenriwHmcTest, TwoRangesShareADirectSegment) {
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_NO_FATAL_FAILURE(Table(4));
  Object(1, 0, 100, 4096);
  // Objects 0 to 9 and 50 to 59 both lie in SD 0, so the second create finds the segment there and
  // only adds a reference.
  ASSERT_EQ(Create(1, 0, 10, FENRIW_SD_TYPE_DIRECT), FENRIW_OK);
  u32 added = 0;
  ASSERT_EQ(Create(1, 50, 10, FENRIW_SD_TYPE_DIRECT, &added), FENRIW_OK);
  EXPECT_EQ(added, 0u);
  EXPECT_EQ(Sd(0).u.bp.ref_cnt, 2u);
  EXPECT_EQ(SdUpdates().size(), 1u) << "programmed once";
  // Starts at 9 so that the 0 expected below must have been written by the delete.
  u32 deleted = 9;
  EXPECT_EQ(Delete(1, 0, 10, &deleted), FENRIW_OK);
  EXPECT_EQ(deleted, 0u) << "still used by the second range";
  EXPECT_TRUE(Sd(0).valid);
  EXPECT_TRUE(EngineSd(0).valid);
  ASSERT_EQ(Delete(1, 50, 10, &deleted), FENRIW_OK);
  EXPECT_EQ(deleted, 1u);
  EXPECT_FALSE(EngineSd(0).valid);
}

TEST_F(FenriwHmcTest, NewSegmentsAroundAnUsedOneAreAllProgrammedAndCleared) {
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_NO_FATAL_FAILURE(Table(4));
  Object(1, k2M, 512, 4096);  // SD 1
  Object(2, 0, 1536, 4096);   // SDs 0 to 2
  ASSERT_EQ(Create(1, 0, 512, FENRIW_SD_TYPE_DIRECT), FENRIW_OK);
  u32 added = 0;
  // SDs 0 and 2 are new and SD 1 is not. Programming the first two SDs of the range, because two
  // were added, would miss SD 2; the new ones have to be collected one by one.
  ASSERT_EQ(Create(2, 0, 1536, FENRIW_SD_TYPE_DIRECT, &added), FENRIW_OK);
  EXPECT_EQ(added, 2u);
  for (u32 j = 0; j < 3; j++) EXPECT_TRUE(EngineSd(j).valid) << j;
  u32 deleted = 0;
  ASSERT_EQ(Delete(2, 0, 1536, &deleted), FENRIW_OK);
  EXPECT_EQ(deleted, 2u);
  EXPECT_FALSE(EngineSd(0).valid);
  EXPECT_TRUE(EngineSd(1).valid) << "the first range still uses SD 1";
  EXPECT_FALSE(EngineSd(2).valid) << "no SD left pointing at a freed page";
}

TEST_F(FenriwHmcTest, PagedSegmentsGetDescriptorsExceptForPbles) {
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_NO_FATAL_FAILURE(Table(4));
  Object(1, 4096 * 510, 4, 4096);  // PDs 510, 511 of SD 0 and 512, 513 of SD 1
  const u64 invalidations = pe().PdInvalidations(0);
  const u64 arena = ArenaInUse();
  // Tracing is switched on and the earlier records are dropped, so only the register writes of
  // this create are seen.
  model().function(0).SetTracing(true);
  (void)Trace();
  ASSERT_EQ(Create(1, 0, 4, FENRIW_SD_TYPE_PAGED), FENRIW_OK);
  // One invalidation for each PD added, so the engine does not go on using a cached descriptor.
  EXPECT_EQ(pe().PdInvalidations(0), invalidations + 4);
  std::vector<u32> pdinv;
  for (const auto& r : Trace()) {
    if (r.kind == sim::AccessKind::kMmioWrite && r.offset == FENRIW_PFHMC_PDINV) pdinv.push_back(static_cast<u32>(r.value));
  }
  // Each value has the SD index in the low bits, bit 15 set, and the PD's index within its SD from
  // bit 16. Page 512 becomes SD 1, PD 0, which is 0x8001.
  EXPECT_EQ(pdinv, (std::vector<u32>{0x8000 | 510u << 16, 0x8000 | 511u << 16, 0x8001, 0x8001 | 1u << 16}));
  for (u32 j = 0; j < 2; j++) {
    ASSERT_TRUE(Sd(j).valid);
    EXPECT_EQ(Sd(j).entry_type, FENRIW_SD_TYPE_PAGED);
    // A paged SD counts its PDs, here two on each side of the boundary.
    EXPECT_EQ(Sd(j).u.pd_table.ref_cnt, 2u);
    EXPECT_FALSE(EngineSd(j).direct);
    EXPECT_EQ(EngineSd(j).address, Sd(j).u.pd_table.pd_page_addr.pa);
  }
  const u64* pd0 = static_cast<const u64*>(Sd(0).u.pd_table.pd_page_addr.va);
  // The descriptor in memory is the page's physical address with bit 0 set as the valid mark; its
  // neighbour, which was not created, stays 0.
  EXPECT_EQ(pd0[510], Sd(0).u.pd_table.pd_entry[510].bp.addr.pa | 1);
  EXPECT_EQ(pd0[509], 0u);
  ASSERT_EQ(Delete(1, 0, 4), FENRIW_OK);
  // Removing a PD invalidates it again, which makes 4 more.
  EXPECT_EQ(pe().PdInvalidations(0), invalidations + 8);
  EXPECT_EQ(ArenaInUse(), arena);
  EXPECT_FALSE(EngineSd(0).valid);
  // The PBLE object: SDs, no PDs (the pool adds them).
  Object(FENRIW_HMC_IW_PBLE, 0, 1024, 8);
  ASSERT_EQ(Create(FENRIW_HMC_IW_PBLE, 0, 1024, FENRIW_SD_TYPE_PAGED), FENRIW_OK);
  EXPECT_TRUE(Sd(0).valid);
  EXPECT_EQ(Sd(0).u.pd_table.ref_cnt, 0u);
  EXPECT_EQ(pe().PdInvalidations(0), invalidations + 8);
  ASSERT_EQ(Delete(FENRIW_HMC_IW_PBLE, 0, 1024), FENRIW_OK);
  EXPECT_EQ(ArenaInUse(), arena) << "the PD entry array and page go too";
}

TEST_F(FenriwHmcTest, TwelveSegmentsInTwoCommands) {
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_NO_FATAL_FAILURE(Table(16));
  // PBLE objects over 12 paged SDs: their PD pages only.
  constexpr u32 kCount = 12 * (k2M / 8);
  Object(FENRIW_HMC_IW_PBLE, 0, kCount, 8);
  ASSERT_EQ(Create(FENRIW_HMC_IW_PBLE, 0, kCount, FENRIW_SD_TYPE_PAGED), FENRIW_OK);
  const auto updates = SdUpdates();
  // One command holds at most 11 entries, so the twelfth SD goes into a second one, where it fits
  // inline.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].q[3] & 0xF, 8u) << "11 entries: 8 in the buffer";
  EXPECT_EQ(updates[1].q[3] & 0xF, 0u);
  EXPECT_EQ(updates[1].q[0], 11u | 1u << 15 | 1u << 31);
  for (u32 j = 0; j < 12; j++) EXPECT_TRUE(EngineSd(j).valid) << j;
  ASSERT_EQ(Delete(FENRIW_HMC_IW_PBLE, 0, kCount), FENRIW_OK);
  // The delete splits the clears in the same way, two more commands.
  EXPECT_EQ(SdUpdates().size(), 4u);
  for (u32 j = 0; j < 12; j++) EXPECT_FALSE(EngineSd(j).valid) << j;
}

TEST_F(FenriwHmcTest, FailedPdAddUndoesOnlyItsSegment) {
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_NO_FATAL_FAILURE(Table(4));
  Object(1, 4096 * 510, 1, 4096);  // PD 510
  Object(2, 4096 * 510, 4, 4096);  // PDs 510 to 513 over SDs 0 and 1
  ASSERT_EQ(Create(1, 0, 1, FENRIW_SD_TYPE_PAGED), FENRIW_OK);
  ASSERT_EQ(Sd(0).u.pd_table.pd_entry[510].bp.ref_cnt, 1u);
  // SD 0 exists: PD 510 takes a reference, PD 511's page fails.
  model().machine()->dma().FailNext(1);
  // The failure stays within SD 0: what this call added there is undone and the range goes on with
  // SD 1, so the create as a whole returns FENRIW_OK.
  ASSERT_EQ(Create(2, 0, 4, FENRIW_SD_TYPE_PAGED), FENRIW_OK);
  EXPECT_EQ(Sd(0).u.pd_table.pd_entry[510].bp.ref_cnt, 1u) << "its reference taken back";
  EXPECT_FALSE(Sd(0).u.pd_table.pd_entry[511].valid);
  EXPECT_TRUE(Sd(0).u.pd_table.pd_entry[510].valid);
  ASSERT_TRUE(Sd(1).valid);
  EXPECT_EQ(Sd(1).u.pd_table.ref_cnt, 2u) << "the second SD's PDs stay";
  EXPECT_TRUE(EngineSd(1).valid);
  ASSERT_EQ(Delete(2, 0, 4), FENRIW_OK);
  ASSERT_EQ(Delete(1, 0, 1), FENRIW_OK);
  // Both SDs are released in the end, so the undo left no reference too many.
  EXPECT_EQ(hmc_->sd_table.use_cnt, 0u);
}

TEST_F(FenriwHmcTest, FailedSegmentAddUndoesTheSegmentsThisCreateMade) {
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_NO_FATAL_FAILURE(Table(4));
  Object(1, k2M, 512, 4096);   // SD 1
  Object(2, 0, 1536, 4096);    // SDs 0 to 2
  ASSERT_EQ(Create(1, 0, 512, FENRIW_SD_TYPE_DIRECT), FENRIW_OK);
  // Measured after the first create, so SD 1's page is part of the figure and only the failed
  // create can change it.
  const u64 arena = ArenaInUse();
  const size_t updates = SdUpdates().size();
  // SD 0's page is taken, SD 1 exists, SD 2's page fails.
  model().machine()->dma().FailAfter(1);
  EXPECT_EQ(Create(2, 0, 1536, FENRIW_SD_TYPE_DIRECT), FENRIW_ERR_NO_MEMORY);
  model().machine()->dma().ClearFaults();
  EXPECT_FALSE(Sd(0).valid);
  EXPECT_TRUE(Sd(1).valid);
  EXPECT_EQ(Sd(1).u.bp.ref_cnt, 1u) << "the reference of the failed create is given back";
  EXPECT_FALSE(Sd(2).valid);
  EXPECT_EQ(hmc_->sd_table.use_cnt, 1u);
  EXPECT_EQ(ArenaInUse(), arena) << "SD 0's page is given back";
  // The engine is updated only once the SDs of a range are all backed, so an undo before that
  // point has no commands to take back.
  EXPECT_EQ(SdUpdates().size(), updates) << "the engine was not told";
  ASSERT_EQ(Delete(1, 0, 512), FENRIW_OK);
  EXPECT_FALSE(EngineSd(1).valid);
}

TEST_F(FenriwHmcTest, PageAboveFourGigabytesUsesTheWholeDescriptor) {
  sim::MachineLayout layout;
  layout.dma_arena_base = 0x340000000ull;
  // The arena base can only be chosen when a machine starts. 0x340000000 is 13 GB, so an address
  // cut to 32 bits would not match.
  Restart(layout);
  ASSERT_NO_FATAL_FAILURE(Up());
  ASSERT_NO_FATAL_FAILURE(Table(2));
  Object(1, 0, 1, 4096);
  ASSERT_EQ(Create(1, 0, 1, FENRIW_SD_TYPE_PAGED), FENRIW_OK);
  const fenriw_hmc_pd_entry& pd = Sd(0).u.pd_table.pd_entry[0];
  ASSERT_GE(pd.bp.addr.pa, layout.dma_arena_base);
  const u64* page = static_cast<const u64*>(Sd(0).u.pd_table.pd_page_addr.va);
  // Compared as one 64-bit word, so the upper half of the address has to be stored as well.
  EXPECT_EQ(page[0], pd.bp.addr.pa | 1);
  EXPECT_GE(EngineSd(0).address, layout.dma_arena_base);
  ASSERT_EQ(Delete(1, 0, 1), FENRIW_OK);
  EXPECT_EQ(page[0], 0u) << "all 8 bytes cleared";
}

// ---- PBLE pool ----

class FenriwPbleTest : public FenriwHmcTest {
 protected:
  // Prepares an empty pool over `count` PBLEs of 8 bytes but leaves the init call to the test,
  // which may expect it to fail.
  void Pool(u64 base, u32 count, u32 sds = 8) {
    ASSERT_NO_FATAL_FAILURE(Up());
    ASSERT_NO_FATAL_FAILURE(Table(sds));
    Object(FENRIW_HMC_IW_PBLE, base, count, 8);
    std::memset(&pble_, 0, sizeof(pble_));
    dev_->pble_info = &pble_;
    // Each pool gets about half of the PBLEs, in chunks of 32 or 512, so count / 64 and count /
    // 1024 entries are enough. Both arrays get their size before the pool takes pointers into
    // them, since a later resize could move them.
    chunks0_.assign(count / 64 + 1, fenriw_pble_chunk_info{});
    chunks1_.assign(count / 1024 + 1, fenriw_pble_chunk_info{});
    pble_.type_info[0].chunk_info = chunks0_.data();
    pble_.type_info[1].chunk_info = chunks1_.data();
  }
  void TearDown() override {
    // Releasing the pool needs the CQP and the SD table, so it runs before the parent teardown
    // frees them.
    if (dev_ && dev_->pble_info != nullptr) (void)fenriw_sc_pf_hmc_del_pble_objects(dev_.get(), 0);
    FenriwHmcTest::TearDown();
  }
  fenriw_pble_info pble_{};
  std::vector<fenriw_pble_chunk_info> chunks0_, chunks1_;
};

TEST_F(FenriwPbleTest, PoolLayouts) {
  struct Case {
    u64 base;
    u32 count;
    fenriw_status status;
    u32 first1, max1, first0, max0;
  };
  // Half of 0x80000 is 0x40000 PBLEs: 512 chunks of 512 or 8192 chunks of 32. The first pool
  // starts on a 4 KB boundary, so from base 4104 it skips 4088 bytes, or 511 PBLEs. Then only
  // (0x40000 - 511) / 512 = 511 whole chunks fit, and the second pool follows at 511 * 512 + 511.
  const Case cases[] = {
      {0, 0x80000, FENRIW_OK, 0, 512, 0x40000, 8192},
      {k2M, 2048, FENRIW_OK, 0, 2, 1024, 32},
      {4096 + 8, 0x80000, FENRIW_OK, 511, 511, 511 * 512 + 511, 8192},
      {4096 + 2048, 0x80000, FENRIW_OK, 256, 511, 511 * 512 + 256, 8192},
      {0, 1000, FENRIW_ERR_INVALID_SIZE, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Each layout needs a fresh machine, because Pool brings up the CQP and allocates a table
    // again.
    Restart();
    ASSERT_NO_FATAL_FAILURE(Pool(c.base, c.count));
    ASSERT_EQ(fenriw_sc_pf_hmc_init_pble(dev_.get()), c.status) << c.count;
    if (c.status != FENRIW_OK) continue;
    EXPECT_EQ(pble_.tag, FENRIW_TAG_PBLE);
    const auto& t1 = pble_.type_info[1];
    const auto& t0 = pble_.type_info[0];
    EXPECT_EQ(t1.first_fpm_idx, c.first1) << c.base;
    EXPECT_EQ(t1.max_chunk_cnt, c.max1) << c.base;
    EXPECT_EQ(t1.chunk_size, 512u);
    EXPECT_EQ(t0.first_fpm_idx, c.first0) << c.base;
    EXPECT_EQ(t0.max_chunk_cnt, c.max0) << c.base;
    EXPECT_EQ(t0.chunk_size, 32u);
    // No chunk has memory behind it after init; the backing comes with the first allocation.
    EXPECT_EQ(t1.last_added_chunk, FENRIW_PBLE_NONE);
    EXPECT_EQ(t0.last_added_chunk, FENRIW_PBLE_NONE);
  }
  dev_->dev_uk.tag = 0;
  EXPECT_EQ(fenriw_sc_pf_hmc_init_pble(dev_.get()), FENRIW_ERR_BAD_PTR);
}

TEST_F(FenriwPbleTest, FirstFourKilobyteChunkMakesOneDirectSegment) {
  ASSERT_NO_FATAL_FAILURE(Pool(k2M, 0x80000));
  ASSERT_EQ(fenriw_sc_pf_hmc_init_pble(dev_.get()), FENRIW_OK);
  u32 chunk = 99;
  ASSERT_EQ(fenriw_sc_pf_hmc_alloc_pble(dev_.get(), FENRIW_PBLE_POOL_4K, &chunk), FENRIW_OK);
  EXPECT_EQ(chunk, 0u);
  const auto& t1 = pble_.type_info[1];
  // A 2 MB page holds 512 chunks of 4 KB, so the following allocations need no new memory until
  // they run out. The base of 2 MB puts them in SD 1.
  EXPECT_EQ(t1.last_added_chunk, 511u) << "512 chunks registered at once";
  ASSERT_TRUE(Sd(1).valid);
  EXPECT_EQ(Sd(1).entry_type, FENRIW_SD_TYPE_DIRECT);
  EXPECT_TRUE(EngineSd(1).direct);
  EXPECT_EQ(EngineSd(1).address, Sd(1).u.bp.addr.pa);
  u64 va = 0;
  u32 fpm = 0;
  ASSERT_EQ(fenriw_sc_pf_hmc_pble_get_va(dev_.get(), 1, 3, &va), FENRIW_OK);
  EXPECT_EQ(va, reinterpret_cast<uintptr_t>(Sd(1).u.bp.addr.va) + 3 * 4096);
  ASSERT_EQ(fenriw_sc_pf_hmc_pble_get_first_fpm_idx(dev_.get(), 1, 3, &fpm), FENRIW_OK);
  // Indices count PBLEs from the start of the object: chunk 3 begins at 3 * 512.
  EXPECT_EQ(fpm, 3u * 512);
  const size_t updates = SdUpdates().size();
  ASSERT_EQ(fenriw_sc_pf_hmc_alloc_pble(dev_.get(), FENRIW_PBLE_POOL_4K, &chunk), FENRIW_OK);
  EXPECT_EQ(chunk, 1u);
  EXPECT_EQ(SdUpdates().size(), updates) << "chunk 1 is backed already";
  // 512 is the number of chunks and therefore the first index out of range; the three functions
  // check the same limit.
  EXPECT_EQ(fenriw_sc_pfvf_hmc_free_pble(dev_.get(), 1, 512), FENRIW_ERR_INVALID_PBLE_INDEX);
  EXPECT_EQ(fenriw_sc_pf_hmc_pble_get_va(dev_.get(), 1, 512, &va), FENRIW_ERR_INVALID_PBLE_INDEX);
  EXPECT_EQ(fenriw_sc_pf_hmc_pble_get_first_fpm_idx(dev_.get(), 1, 512, &fpm), FENRIW_ERR_INVALID_PBLE_INDEX);
  ASSERT_EQ(fenriw_sc_pfvf_hmc_free_pble(dev_.get(), 1, 0), FENRIW_OK);
  ASSERT_EQ(fenriw_sc_pf_hmc_alloc_pble(dev_.get(), FENRIW_PBLE_POOL_4K, &chunk), FENRIW_OK);
  // The search takes the lowest free chunk: 0 comes back before 2 is used for the first time.
  EXPECT_EQ(chunk, 0u) << "a freed chunk is taken again";
}

TEST_F(FenriwPbleTest, SmallChunksInAPagedSegmentAndTheTeardown) {
  // The pool-0 chunks start inside SD 0 (not at a PD boundary): paged.
  ASSERT_NO_FATAL_FAILURE(Pool(0, 2048));
  ASSERT_EQ(fenriw_sc_pf_hmc_init_pble(dev_.get()), FENRIW_OK);
  const u64 arena = ArenaInUse();
  const auto& t0 = pble_.type_info[0];
  // 1024 PBLEs of 8 bytes are 8192 bytes.
  ASSERT_EQ(t0.first_fpm_idx, 1024u);  // byte 8192: PD 2 of SD 0
  u32 chunk = 0;
  ASSERT_EQ(fenriw_sc_pf_hmc_alloc_pble(dev_.get(), FENRIW_PBLE_POOL_256, &chunk), FENRIW_OK);
  EXPECT_EQ(chunk, 0u);
  ASSERT_TRUE(Sd(0).valid);
  EXPECT_EQ(Sd(0).entry_type, FENRIW_SD_TYPE_PAGED);
  EXPECT_TRUE(Sd(0).u.pd_table.pd_entry[2].valid);
  // A chunk of 32 PBLEs is 256 bytes, and 4096 / 256 = 16. Only the page that was added is
  // registered, not the rest of the segment.
  EXPECT_EQ(t0.last_added_chunk, 15u) << "16 chunks of 256 bytes in the 4-KB page";
  EXPECT_FALSE(EngineSd(0).direct);
  EXPECT_TRUE(EngineSd(0).valid);
  ASSERT_EQ(fenriw_sc_pf_hmc_del_pble_objects(dev_.get(), 0), FENRIW_OK);
  EXPECT_FALSE(Sd(0).valid);
  EXPECT_FALSE(EngineSd(0).valid) << "the paged SD is cleared before its PD page goes";
  EXPECT_EQ(ArenaInUse(), arena);
  // The pool is gone already; with the pointer left set, TearDown would release it again.
  dev_->pble_info = nullptr;
}

TEST_F(FenriwPbleTest, AllocationFailuresLeaveTheChunkFree) {
  ASSERT_NO_FATAL_FAILURE(Pool(k2M, 0x80000));
  ASSERT_EQ(fenriw_sc_pf_hmc_init_pble(dev_.get()), FENRIW_OK);
  // Direct fails, the paged fallback's page too.
  model().machine()->dma().FailNext(2);
  u32 chunk = 0;
  EXPECT_EQ(fenriw_sc_pf_hmc_alloc_pble(dev_.get(), FENRIW_PBLE_POOL_4K, &chunk), FENRIW_ERR_NO_MEMORY);
  // The chunk must not stay marked after the failure, or no later allocation could get it.
  EXPECT_FALSE(chunks1_[0].in_use);
  EXPECT_FALSE(Sd(1).valid);
  // Direct fails alone: the fallback is a paged SD with one PD.
  model().machine()->dma().FailNext(1);
  ASSERT_EQ(fenriw_sc_pf_hmc_alloc_pble(dev_.get(), FENRIW_PBLE_POOL_4K, &chunk), FENRIW_OK);
  EXPECT_EQ(Sd(1).entry_type, FENRIW_SD_TYPE_PAGED);
  // The fallback backs a single 4 KB page, which holds one chunk, so the last one is 0 and not 511
  // as with a direct segment.
  EXPECT_EQ(pble_.type_info[1].last_added_chunk, 0u);
  pble_.type_info[1].chunk_info = nullptr;
  EXPECT_EQ(fenriw_sc_pf_hmc_alloc_pble(dev_.get(), FENRIW_PBLE_POOL_4K, &chunk), FENRIW_ERR_BAD_PTR);
  // Put back for the next check and for the teardown, which still works with this pool.
  pble_.type_info[1].chunk_info = chunks1_.data();
  for (auto& c : chunks1_) c.in_use = 1;
  EXPECT_EQ(fenriw_sc_pf_hmc_alloc_pble(dev_.get(), FENRIW_PBLE_POOL_4K, &chunk),
            FENRIW_ERR_NO_PBLCHUNKS_AVAILABLE);
}

// The VF variants (no caller here) refuse tables nothing allocated.
TEST_F(FenriwPbleTest, VirtualFunctionVariantsNeverWriteThroughMissingTables) {
  ASSERT_NO_FATAL_FAILURE(Pool(k2M, 0x80000));
  ASSERT_EQ(fenriw_sc_pf_hmc_init_pble(dev_.get()), FENRIW_OK);
  Dma page = Alloc(4096, 4096);
  u32 index = 0;
  // A paged add needs the PD table of SD 1, which no one has made yet.
  EXPECT_EQ(fenriw_vf_hmc_add_bp(dev_.get(), &page.mem, FENRIW_SD_TYPE_PAGED, 1, &index), FENRIW_ERR_BAD_PTR);
  EXPECT_EQ(fenriw_vf_hmc_add_bp(dev_.get(), nullptr, FENRIW_SD_TYPE_PAGED, 1, &index), FENRIW_ERR_BAD_PTR);
  EXPECT_FALSE(Sd(1).valid);
  // For a paged SD the index counts PDs: 512 * 3 + 7 is PD 7 of SD 3. For a direct one, as in the
  // calls below, it is the SD index itself.
  EXPECT_EQ(fenriw_pf_configure_vf_bp_for_pbles(dev_.get(), 0, FENRIW_SD_TYPE_PAGED, 512 * 3 + 7, page.pa()),
            FENRIW_ERR_BAD_PTR);
  EXPECT_FALSE(Sd(3).valid);
  EXPECT_EQ(fenriw_pf_configure_vf_bp_for_pbles(dev_.get(), 15, FENRIW_SD_TYPE_DIRECT, 3, page.pa()),
            FENRIW_ERR_INVALID_HMCFN_ID);
  // Id 20 is in the VF range but has no record. This function reports that as an invalid id,
  // whereas fenriw_sc_init_iw_hmc reports a bad pointer.
  EXPECT_EQ(fenriw_pf_configure_vf_bp_for_pbles(dev_.get(), 20, FENRIW_SD_TYPE_DIRECT, 3, page.pa()),
            FENRIW_ERR_INVALID_HMCFN_ID) << "no such VF";
  EXPECT_EQ(fenriw_pf_unconfigure_vf_pble_bp(dev_.get(), 47), FENRIW_ERR_INVALID_HMCFN_ID);
  // A direct backing page handed in registers the pool's chunks over it.
  Dma big = Alloc(k2M, 4096);
  // The pool starts at 2 MB, so its first backing page belongs to SD 1.
  ASSERT_EQ(fenriw_vf_hmc_add_bp(dev_.get(), &big.mem, FENRIW_SD_TYPE_DIRECT, 1, &index), FENRIW_OK);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(pble_.type_info[1].last_added_chunk, 511u);
  u32 fpm = 0, chunk = 9;
  u64 va = 0;
  ASSERT_EQ(fenriw_vf_hmc_alloc_pble(dev_.get(), 1, &fpm, &va, &chunk), FENRIW_OK);
  EXPECT_EQ(chunk, 0u);
  // Chunk 0 starts at the first byte of the page handed in.
  EXPECT_EQ(va, reinterpret_cast<uintptr_t>(big.mem.va));
  EXPECT_EQ(fenriw_vf_hmc_add_bp(dev_.get(), &big.mem, FENRIW_SD_TYPE_DIRECT, 1, &index),
            FENRIW_ERR_NO_PBLCHUNKS_AVAILABLE) << "the pool is backed to its end";
  // The SD is the caller's page: not the pool's to free.
  Sd(1).valid = 0;
  // The page is also in the fixture's block list and is freed from there. Marking the SD invalid
  // and clearing its address keeps the pool's teardown from freeing it as well.
  Sd(1).u.bp.addr = fenra_dma_mem{};
}

// ---- Statistics and tuning ----

TEST_F(FenriwHmcTest, StatisticsTotalsSurviveResetsAndUseTheFunctionsOffsets) {
  ASSERT_EQ(InitDevice(), FENRIW_OK);
  hw_->hw_addr = RegisterBase();
  fenriw_dev_pestat stats{};
  stats.tag = FENRIW_TAG_DEVICE;
  // Set before the init, which takes the present readings as the starting point: 500 then is why
  // 600 later counts as 100.
  regs().Poke(0x10600, 500);
  regs().Poke(0x10C00, 0x1FFFFFFF0ull);  // 64-bit counter 3
  (void)fenriw_hw_stats_init(&stats, 0, hw_.get(), 1);
  struct Step {
    u32 raw;
    u64 total;
  };
  u64 value = 0;
  // An equal reading adds nothing. A smaller one means that the counter was reset, so the whole
  // new value is added: 600 to 100 adds 100, for a total of 200, and 150 then adds 50.
  for (const Step s : {Step{600, 100}, Step{600, 100}, Step{100, 200}, Step{150, 250}}) {
    regs().Poke(0x10600, s.raw);
    fenriw_hw_stat_read_32(&stats, 0, &value);
    EXPECT_EQ(value, s.total) << s.raw;
  }
  // The counter passes a 32-bit boundary: 0x200000010 - 0x1FFFFFFF0 = 0x20. Reading only the low
  // half would look like a reset.
  regs().Poke(0x10C00, 0x200000010ull);
  fenriw_hw_stat_read_64(&stats, 3, &value);
  EXPECT_EQ(value, 0x20u) << "the 64-bit reading from both halves";
  // The counter without a register stays 0, whatever register 0 holds.
  fenriw_hw_stat_read_64(&stats, 15, &value);
  EXPECT_EQ(value, 0u);
  u64 all[FENRIW_STAT_COUNT] = {};
  fenriw_hw_stat_read_all(&stats, all);
  // Register 0x10600 still holds 150, so reading again leaves the total at 250.
  EXPECT_EQ(all[0], 250u);
  // The nine 32-bit counters come first, so 64-bit counter n is at index 9 + n.
  EXPECT_EQ(all[9 + 3], 0x20u);
  // A VF block of function 3.
  fenriw_dev_pestat vf{};
  (void)fenriw_hw_stats_init(&vf, 3, hw_.get(), 0);
  // A VF's registers lie in arrays indexed by the function: 4 bytes each for 32-bit counters, 3 *
  // 4 = 12, and 8 bytes each for 64-bit ones, 3 * 8 = 24.
  EXPECT_EQ(vf.stat_offset[0], 0x18600u + 12);
  EXPECT_EQ(vf.stat_offset[8], 0x1B300u + 12);
  EXPECT_EQ(vf.stat_offset[9], 0x18200u + 24);
  EXPECT_EQ(vf.stat_offset[9 + 25], 0x1CA00u + 24);
  // Offset 0 marks a counter without a register, so the function's offset must not be added here.
  EXPECT_EQ(vf.stat_offset[9 + 15], 0u);
  EXPECT_EQ(stats.stat_offset[9 + 16], 0x13000u);
}

TEST_F(FenriwHmcTest, RegisterTuning) {
  ASSERT_EQ(InitDevice(), FENRIW_OK);
  struct Reg {
    u32 offset, before, after;
  };
  // The starting values have bits set outside the tuned fields, so a plain write instead of a read
  // and modify would show. 0x12345678 becomes 0x12300800: the low 20 bits are replaced and the
  // upper 12 are kept.
  const Reg regs_table[] = {
      {0x1E4640, 0x10, 0x18},         {0x1E2400, 0xFFFFFFFF, 0xFFFFF00B},
      {0x1E4580, 0xABCD0000, 0xABCDFFFF}, {0x1E4600, 0x1234FFFF, 0x12347FFF},
      {0xAC580, 0xFFFFFFFF, 0xFFF00800}, {0xAC480, 0, 0x800}, {0xAC830, 0x12345678, 0x12300800},
      {0xAC6A0, 0xFFFFFFFF, 0xFFF00200}, {0xAC5A0, 0, 0x200}, {0xAC834, 0x00F00001, 0x00F00200},
      {0x1C0980, 0x12345600, 0x123456FF},
  };
  // The registers are all loaded before the single tuning call, so a write to a wrong register in
  // the table also shows up below.
  for (const Reg& r : regs_table) regs().Poke(r.offset, r.before);
  fenriw_tune_pe_registers(dev_.get());
  for (const Reg& r : regs_table) EXPECT_EQ(regs().Peek(r.offset), r.after) << std::hex << r.offset;
}

}  // namespace fenriw_hmc_test
}  // namespace
