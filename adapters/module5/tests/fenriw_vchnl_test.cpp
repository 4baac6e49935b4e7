// The RDMA virtual channel over a test transport: a VF device whose sends
// reach the PF's receive function and a PF whose answers reach the VF's.
// The PF is the FenraB adapter's RDMA device; the deferred handlers and the
// HMC-function completion are run by the tests, as the OS glue's stubs
// never run them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fenra_iwarp.h"
#include "fenra_module_fixture.h"
#include "fenriw_vchnl.h"
#include "sim/models/fenra_pe.h"

namespace fenriwvchnltest {

using fenramodule::FenraModuleTest;

constexpr u16 kFenraB = nalids::FenraDeviceId(3, 0);

struct Sent {
  u32 vf_id;
  std::vector<u8> msg;
  u16 Get16(u32 at) const { return static_cast<u16>(msg.at(at) | msg.at(at + 1) << 8); }
  u64 Get64(u32 at) const {
    u64 v = 0;
    for (u32 i = 0; i < 8; ++i) v |= static_cast<u64>(msg.at(at + i)) << (8 * i);
    return v;
  }
  s16 Ret() const { return static_cast<s16>(Get16(FENRIW_VCHNL_RESP_RET)); }
};

// The transport: what each side sent, and whether it is delivered.
struct Transport {
  fenriw_sc_dev* pf = nullptr;
  fenriw_sc_dev* vf = nullptr;
  u32 vf_id = 7;
  bool deliver = true;
  fenriw_status fail = 0;
  std::vector<Sent> to_pf, to_vf;
};
Transport* g_transport = nullptr;

fenriw_status SendFromVf(fenriw_sc_dev*, u32 vf_id, u8* msg, u16 len) {
  Transport& t = *g_transport;
  if (t.fail != 0) return t.fail;
  t.to_pf.push_back({vf_id, std::vector<u8>(msg, msg + len)});
  if (t.deliver) fenriw_vchnl_recv_pf(t.pf, t.vf_id, msg, len);
  return 0;
}

fenriw_status SendFromPf(fenriw_sc_dev*, u32 vf_id, u8* msg, u16 len) {
  Transport& t = *g_transport;
  t.to_vf.push_back({vf_id, std::vector<u8>(msg, msg + len)});
  if (t.deliver && t.vf != nullptr) fenriw_vchnl_recv_vf(t.vf, vf_id, msg, len);
  return 0;
}

class FenriwVchnlTest : public FenraModuleTest {
 protected:
  void SetUp() override {
    FenraModuleTest::SetUp();
    Start(kFenraB);
    ASSERT_EQ(Open(0), NAL_SUCCESS);
    pf_ = _NalFenraGetRdmaDevice(handle());
    ASSERT_NE(pf_, nullptr);
    pf_->vchnl_send = SendFromPf;
    vf_hw_.back = handle();
    vf_.hw = &vf_hw_;
    vf_.vchnl_send = SendFromVf;
    t_.pf = pf_;
    t_.vf = &vf_;
    g_transport = &t_;
  }
  void TearDown() override {
    for (auto*& slot : pf_->vf_dev) {
      if (slot != nullptr) {
        fenra_virt_mem mem{slot, sizeof(fenriw_vf_dev)};
        fenriw_free_virt_mem(pf_->hw, &mem);
        slot = nullptr;
      }
    }
    g_transport = nullptr;
    FenraModuleTest::TearDown();
  }
  // A request as a VF would build it (op context 0x1234).
  static std::vector<u8> Request(u16 op, u16 len, u16 version = 0) {
    std::vector<u8> msg(len < 16 ? 16 : len, 0);
    msg[0] = static_cast<u8>(op);
    msg[1] = static_cast<u8>(op >> 8);
    msg[2] = static_cast<u8>(version);
    msg[4] = static_cast<u8>(len);
    msg[5] = static_cast<u8>(len >> 8);
    msg[8] = 0x34;
    msg[9] = 0x12;
    return msg;
  }
  static std::vector<u8> Range(u16 op, u16 type, u32 start, u32 count) {
    std::vector<u8> msg = Request(op, FENRIW_VCHNL_HMC_RANGE_REQ_SIZE);
    msg[16] = static_cast<u8>(type);
    msg[17] = static_cast<u8>(type >> 8);
    for (u32 i = 0; i < 4; ++i) {
      msg[20 + i] = static_cast<u8>(start >> (8 * i));
      msg[24 + i] = static_cast<u8>(count >> (8 * i));
    }
    return msg;
  }
  fenriw_status ToPf(std::vector<u8> msg, u32 vf_id = 7, int len = -1) {
    return fenriw_vchnl_recv_pf(pf_, vf_id, msg.data(),
                                static_cast<u16>(len < 0 ? msg.size() : len));
  }
  fenriw_vf_dev* Record(u32 vf_id = 7) {
    for (fenriw_vf_dev* vf : pf_->vf_dev) {
      if (vf != nullptr && vf->vf_id == vf_id) return vf;
    }
    return nullptr;
  }
  // The VF known with HMC function `fn` (its PM-function command completed).
  fenriw_vf_dev* KnownVf(u16 fn, u32 vf_id = 7) {
    EXPECT_EQ(ToPf(Request(FENRIW_VCHNL_OP_GET_HMC_FCN, 17), vf_id), 0);
    fenriw_vf_dev* vf = Record(vf_id);
    EXPECT_NE(vf, nullptr);
    if (vf == nullptr) return nullptr;
    fenriw_ccq_cqe_info done{};
    done.op_ret_val = fn;
    fenriw_vchnl_pf_get_hmc_fcn_done(pf_, vf, &done);
    t_.to_vf.clear();
    return vf;
  }

  fenriw_sc_dev* pf_ = nullptr;
  fenriw_sc_dev vf_{};
  fenriw_hw vf_hw_{};
  Transport t_;
};

// Version: any op version is answered with channel version 0, and the VF
// takes the 4 data bytes.
TEST_F(FenriwVchnlTest, AnswersTheChannelVersion) {
  for (u16 version : {0, 5}) {
    t_.to_vf.clear();
    EXPECT_EQ(ToPf(Request(FENRIW_VCHNL_OP_GET_VER, 17, version)), 0);
    ASSERT_EQ(t_.to_vf.size(), 1u) << version;
    EXPECT_EQ(t_.to_vf[0].msg.size(), 20u);
    EXPECT_EQ(t_.to_vf[0].Get64(0), 0x1234u) << "context echoed";
    EXPECT_EQ(t_.to_vf[0].Ret(), 0);
  }
  u32 got = 0xFFFFFFFF;
  EXPECT_EQ(fenriw_vchnl_vf_get_ver(&vf_, &got), 0);
  EXPECT_EQ(got, FENRIW_VCHNL_CHNL_VER);
  ASSERT_FALSE(t_.to_pf.empty());
  EXPECT_EQ(t_.to_pf.back().msg.size(), 17u);
  EXPECT_EQ(t_.to_pf.back().vf_id, 0u) << "the VF always sends to 0";
  EXPECT_EQ(Record(), nullptr) << "a version request makes no record";
}

// The HMC function: the first request makes the VF's record and waits for
// the PM-function command; its completion answers; a known VF is answered
// from its record; a 33rd VF gets -9; a failed completion frees the record.
TEST_F(FenriwVchnlTest, HandsOutHmcFunctions) {
  EXPECT_EQ(ToPf(Request(FENRIW_VCHNL_OP_GET_HMC_FCN, 17)), 0);
  fenriw_vf_dev* vf = Record();
  ASSERT_NE(vf, nullptr);
  EXPECT_EQ(vf->msg_count, 1u);
  EXPECT_EQ(vf->hmc_info.hmc_obj, vf->hmc_obj);
  EXPECT_TRUE(t_.to_vf.empty()) << "no answer before the command completes";
  fenriw_ccq_cqe_info done{};
  done.op_ret_val = 17;
  fenriw_vchnl_pf_get_hmc_fcn_done(pf_, vf, &done);
  ASSERT_EQ(t_.to_vf.size(), 1u);
  EXPECT_EQ(t_.to_vf[0].msg.size(), 18u);
  EXPECT_EQ(t_.to_vf[0].Get16(16), 17);
  EXPECT_EQ(vf->msg_count, 0u);

  // The VF asking again is answered from the record, with no command.
  u16 fn = 0;
  EXPECT_EQ(fenriw_vchnl_vf_get_hmc_fcn(&vf_, &fn), 0);
  EXPECT_EQ(fn, 17);

  // 31 more VFs fill the slots; the 33rd is refused.
  for (u32 id = 100; id < 131; ++id) ToPf(Request(FENRIW_VCHNL_OP_GET_HMC_FCN, 17), id);
  t_.to_vf.clear();
  EXPECT_EQ(ToPf(Request(FENRIW_VCHNL_OP_GET_HMC_FCN, 17), 200), 0);
  ASSERT_EQ(t_.to_vf.size(), 1u);
  EXPECT_EQ(t_.to_vf[0].Ret(), FENRIW_ERR_NO_MEMORY);
  EXPECT_EQ(Record(200), nullptr);

  // A failed PM-function command: the slot is cleared and the VF told -29.
  fenriw_vf_dev* failing = Record(100);
  ASSERT_NE(failing, nullptr);
  const u16 slot = failing->vf_idx;
  fenriw_ccq_cqe_info error{};
  error.error = 1;
  error.maj_err_code = 0x8001;
  t_.to_vf.clear();
  fenriw_vchnl_pf_get_hmc_fcn_done(pf_, failing, &error);
  EXPECT_EQ(pf_->vf_dev[slot], nullptr);
  ASSERT_EQ(t_.to_vf.size(), 1u);
  EXPECT_EQ(t_.to_vf[0].Ret(), FENRIW_ERR_CQP_COMPL_ERROR);
  EXPECT_EQ(t_.to_vf[0].vf_id, 100u);
}

// Add and delete ranges run as deferred work: no answer at receipt, one
// answer with the HMC operation's status when the work runs; a request
// while one is in progress is not answered; without a record nothing
// happens; a type beyond the HMC's objects is refused, not indexed.
TEST_F(FenriwVchnlTest, DefersHmcRangeRequests) {
  EXPECT_EQ(ToPf(Range(FENRIW_VCHNL_OP_ADD_HMC_OBJ_RANGE, 0, 0, 1), 9), 0);
  EXPECT_TRUE(t_.to_vf.empty()) << "no record: dropped";
  EXPECT_EQ(Record(9), nullptr);

  fenriw_vf_dev* vf = KnownVf(16);
  ASSERT_NE(vf, nullptr);
  // The delete before the HMC exists answers 0.
  EXPECT_EQ(ToPf(Range(FENRIW_VCHNL_OP_DEL_HMC_OBJ_RANGE, 1, 0, 1)), 0);
  EXPECT_TRUE(t_.to_vf.empty());
  EXPECT_EQ(vf->msg_count, 1u);
  // In progress: a statistics request is not answered.
  EXPECT_EQ(ToPf(Request(FENRIW_VCHNL_OP_GET_STATS, FENRIW_VCHNL_STATS_MSG_SIZE)), 0);
  EXPECT_TRUE(t_.to_vf.empty());
  fenriw_vchnl_pf_del_hmc_objs_work(vf);
  ASSERT_EQ(t_.to_vf.size(), 1u);
  EXPECT_EQ(t_.to_vf[0].msg.size(), 17u);
  EXPECT_EQ(t_.to_vf[0].Ret(), 0);
  EXPECT_EQ(vf->msg_count, 0u);

  // The first add sets up the VF's HMC; without the PF's engine that
  // fails, and the answer carries the failure.
  t_.to_vf.clear();
  EXPECT_EQ(ToPf(Range(FENRIW_VCHNL_OP_ADD_HMC_OBJ_RANGE, 0, 0, 4)), 0);
  fenriw_vchnl_pf_add_hmc_objs_work(vf);
  ASSERT_EQ(t_.to_vf.size(), 1u);
  EXPECT_NE(t_.to_vf[0].Ret(), 0);
  EXPECT_EQ(vf->pf_hmc_initialized, 0);
  EXPECT_EQ(vf->hmc_obj[0].cnt, 0u) << "nothing recorded on failure";
  EXPECT_EQ(vf->msg_count, 0u);

  // A type that names no object is refused, not used as an index.
  vf->pf_hmc_initialized = 1;
  for (u16 op : {FENRIW_VCHNL_OP_ADD_HMC_OBJ_RANGE, FENRIW_VCHNL_OP_DEL_HMC_OBJ_RANGE}) {
    for (u16 type : {u16{15}, u16{0xFFFF}}) {
      t_.to_vf.clear();
      EXPECT_EQ(ToPf(Range(op, type, 0, 1)), 0);
      if (op == FENRIW_VCHNL_OP_ADD_HMC_OBJ_RANGE) {
        fenriw_vchnl_pf_add_hmc_objs_work(vf);
      } else {
        fenriw_vchnl_pf_del_hmc_objs_work(vf);
      }
      ASSERT_EQ(t_.to_vf.size(), 1u) << type;
      EXPECT_EQ(t_.to_vf[0].Ret(), FENRIW_ERR_BAD_PTR) << type;
      EXPECT_EQ(vf->msg_count, 0u);
    }
  }
}

// Statistics: the answer is 296 bytes with the VF's 35 counters, and the VF
// takes its data only into a 280-byte buffer.
TEST_F(FenriwVchnlTest, AnswersStatistics) {
  ASSERT_NE(KnownVf(16), nullptr);
  u64 stats[FENRIW_STAT_COUNT];
  std::memset(stats, 0xEE, sizeof(stats));
  EXPECT_EQ(fenriw_vchnl_vf_get_pe_stats(&vf_, stats), 0);
  ASSERT_EQ(t_.to_vf.size(), 1u);
  EXPECT_EQ(t_.to_vf[0].msg.size(), 296u);
  EXPECT_EQ(t_.to_pf.back().msg.size(), 296u);
  EXPECT_NE(stats[0], 0xEEEEEEEEEEEEEEEEull) << "the counters copied";

  // The same answer for a request expecting 4 bytes: only the code is taken.
  fenriw_vchnl_req req{};
  u32 small = 0xABCD;
  req.dev = &vf_;
  req.vchnl_msg = vf_.vf_msg_buf;
  req.parm = reinterpret_cast<u8*>(&small);
  req.parm_len = 4;
  req.ret_code = 99;
  vf_.vchnl_req = &req;
  std::vector<u8> answer = t_.to_vf[0].msg;
  for (u32 i = 0; i < 8; ++i) answer[i] = static_cast<u8>(reinterpret_cast<uintptr_t>(&req) >> (8 * i));
  EXPECT_EQ(fenriw_vchnl_recv_vf(&vf_, 0, answer.data(), static_cast<u16>(answer.size())), 0);
  EXPECT_EQ(req.ret_code, 0);
  EXPECT_EQ(small, 0xABCDu);
  // An answer naming another request is dropped.
  req.ret_code = 99;
  answer[0] ^= 0x40;
  EXPECT_EQ(fenriw_vchnl_recv_vf(&vf_, 0, answer.data(), static_cast<u16>(answer.size())), 0);
  EXPECT_EQ(req.ret_code, 99);
  vf_.vchnl_req = nullptr;
}

// An invalid op code is answered -46 and the VF may ask again.
TEST_F(FenriwVchnlTest, RefusesAnInvalidOpCode) {
  fenriw_vf_dev* vf = KnownVf(16);
  ASSERT_NE(vf, nullptr);
  EXPECT_EQ(ToPf(Request(7, 17)), 0);
  ASSERT_EQ(t_.to_vf.size(), 1u);
  EXPECT_EQ(t_.to_vf[0].msg.size(), 17u);
  EXPECT_EQ(t_.to_vf[0].Ret(), FENRIW_ERR_VCHNL_INVALID_OP);
  EXPECT_EQ(vf->msg_count, 0u);
  u16 fn = 0;
  EXPECT_EQ(fenriw_vchnl_vf_get_hmc_fcn(&vf_, &fn), 0);
  EXPECT_EQ(fn, 16);
}

// Malformed requests change nothing and get no answer; an overlong one is
// kept only as far as the record's copy holds.
TEST_F(FenriwVchnlTest, ChecksMessageLengths) {
  fenriw_vf_dev* vf = KnownVf(16);
  ASSERT_NE(vf, nullptr);
  struct Case {
    const char* name;
    std::vector<u8> msg;
    int len;
  };
  std::vector<u8> claims_more = Request(FENRIW_VCHNL_OP_GET_HMC_FCN, 64);
  claims_more.resize(17);
  const Case cases[] = {
      {"shorter than the header", Request(FENRIW_VCHNL_OP_GET_VER, 17), 15},
      {"a range without its data", Range(FENRIW_VCHNL_OP_ADD_HMC_OBJ_RANGE, 0, 0, 1), 20},
      {"a header longer than the message", claims_more, 17},
      {"empty", Request(FENRIW_VCHNL_OP_GET_VER, 17), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(ToPf(c.msg, 7, c.len), 0);
    EXPECT_TRUE(t_.to_vf.empty());
    EXPECT_EQ(vf->msg_count, 0u);
  }
  std::vector<u8> huge = Request(FENRIW_VCHNL_OP_ADD_HMC_OBJ_RANGE, 1000);
  std::fill(huge.begin() + FENRIW_VCHNL_HMC_RANGE_REQ_SIZE, huge.end(), 0xA5);
  EXPECT_EQ(ToPf(huge), 0);
  EXPECT_EQ(vf->vf_msg_buffer[FENRIW_VCHNL_MAX_MSG_SIZE - 1], 0xA5);
  fenriw_vchnl_pf_add_hmc_objs_work(vf);  // answers, resets the count
  EXPECT_EQ(vf->msg_count, 0u);

  // No send function: a PF receive returns -48, a VF request fails the same
  // without calling through a null pointer.
  pf_->vchnl_send = nullptr;
  EXPECT_EQ(ToPf(Request(FENRIW_VCHNL_OP_GET_VER, 17)), FENRIW_ERR_VCHNL_NO_SEND);
  vf_.vchnl_send = nullptr;
  u32 version = 0;
  EXPECT_EQ(fenriw_vchnl_vf_get_ver(&vf_, &version), FENRIW_ERR_VCHNL_NO_SEND);
  EXPECT_EQ(fenriw_vchnl_recv_pf(nullptr, 0, nullptr, 0), FENRIW_ERR_OS);
}

// A failed send is the request's result.
TEST_F(FenriwVchnlTest, ReportsAFailedSend) {
  t_.fail = -5;
  u16 fn = 0;
  EXPECT_EQ(fenriw_vchnl_vf_get_hmc_fcn(&vf_, &fn), -5);
  EXPECT_EQ(fenriw_vchnl_vf_add_hmc_objs(&vf_, 0, 0, 1), -5);
  EXPECT_EQ(fenriw_vchnl_vf_del_hmc_obj(&vf_, 0, 0, 1), -5);
  EXPECT_EQ(vf_.vchnl_req, nullptr) << "no request left outstanding";
}

// The VF PBLE backing-page command as the engine receives it.
TEST_F(FenriwVchnlTest, BuildsTheVfPbleBackingPageCommand) {
  ASSERT_EQ(_NalFenraInitializeProtocolEngine(handle(), 0, 1), NAL_SUCCESS);
  fenriw_vf_pble_bp_info info{};
  info.sd_idx = 0xABC;
  info.first_pd_index = 0x1FF;
  info.pd_entry_cnt = 0x3FF;
  info.inv_pd_ent = 1;
  info.pd_pl_pba = 0x123456789ABCDEF7ull;
  ASSERT_EQ(fenriw_sc_manage_vf_pble_bp(pf_->cqp, &info, 0, 1), 0);
  fenriw_ccq_cqe_info done{};
  EXPECT_EQ(fenriw_sc_poll_for_cqp_op_done(pf_->cqp, FENRIW_CQP_OP_MANAGE_VF_PBLE_BP, &done), 0);
  sim::fenra::PeFunction f;
  sim::fenra::PeOf(model()).Inspect(0, [&](const sim::fenra::PeFunction& e) { f = e; });
  ASSERT_FALSE(f.vf_pble_bp.empty());
  const auto& q = f.vf_pble_bp.back();
  EXPECT_EQ(q[2], 0x3FFull | 0x1FFull << 16 | 0xABCull << 32);
  EXPECT_EQ(q[4], 0x123456789ABCDEF0ull);
  EXPECT_EQ((q[3] >> 32) & 0x3F, 0x10u);
  EXPECT_EQ((q[3] >> 62) & 1, 1u);
  EXPECT_EQ(_NalFenraReleaseProtocolEngine(handle()), NAL_SUCCESS);
}

}  // namespace fenriwvchnltest
