// The protocol-engine bring-up and the iWARP loopback resources against the
// FenraB model's protocol engine: the engine comes up and goes down leaving
// nothing behind, ARP entries are added and removed, and two local queue
// pairs move registered buffers through the engine's loopback.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "fenra_iwarp.h"
#include "fenra_module_fixture.h"
#include "fenriw_user.h"
#include "nalapi.h"
#include "sim/dma.h"
#include "sim/models/fenra_pe.h"

namespace fenraiwarptest {

using fenramodule::FenraModuleTest;
using sim::fenra::PeFunction;

constexpr u16 kFenraB = nalids::FenraDeviceId(3, 0);
constexpr u16 kFenraA = nalids::FenraDeviceId(1, 0);
constexpr NAL_STATUS kNoSpace = 0xC86A0002;
constexpr NAL_STATUS kNotEnabled = 0xC86A0005;
constexpr NAL_STATUS kPdMismatch = 0xC86A1007;
constexpr NAL_STATUS kNoCqp = 0xC86A1005;
constexpr NAL_STATUS kInitFailed = 0xC86A8001;

constexpr u8 kMac[6] = {0x00, 0x1B, 0x21, 0x10, 0x20, 0x30};

class FenraIwarpTest : public FenraModuleTest {
 protected:
  // The board opened (InitFlags 0: the engine needs no admin queue).
  void StartOn(u16 device, nlohmann::json params = nlohmann::json::object()) {
    Start(device, params);
    ASSERT_EQ(Open(0), NAL_SUCCESS);
  }
  void StartB(nlohmann::json params = nlohmann::json::object()) { StartOn(kFenraB, params); }
  fenriw_sc_dev* dev() { return _NalFenraGetRdmaDevice(handle()); }
  sim::DmaArena& dma() { return model().machine()->dma(); }
  sim::fenra::PeControl& pe() { return sim::fenra::PeOf(model()); }
  PeFunction Engine() {
    PeFunction copy;
    pe().Inspect(0, [&](const PeFunction& f) { copy = f; });
    return copy;
  }
  size_t Commands() { return Engine().commands.size(); }
  // No CQP, queue, object or valid SD left in the engine.
  void ExpectEngineEmpty(const char* where) {
    const PeFunction f = Engine();
    EXPECT_FALSE(f.cqp_up) << where;
    EXPECT_FALSE(f.ccq.has_value()) << where;
    EXPECT_TRUE(f.ceqs.empty()) << where;
    EXPECT_FALSE(f.aeq.has_value()) << where;
    EXPECT_TRUE(f.cqs.empty()) << where;
    EXPECT_TRUE(f.qps.empty()) << where;
    for (const auto& table : f.sds) {
      for (const auto& sd : table) EXPECT_FALSE(sd.valid) << where;
    }
  }
  void ExpectRecordsCleared(const char* where) {
    ASSERT_NE(dev(), nullptr);
    EXPECT_EQ(dev()->cqp, nullptr) << where;
    EXPECT_EQ(dev()->ccq, nullptr) << where;
    EXPECT_EQ(dev()->ceq[0], nullptr) << where;
    EXPECT_EQ(dev()->aeq, nullptr) << where;
    EXPECT_EQ(dev()->hmc_info, nullptr) << where;
    EXPECT_EQ(dev()->pble_info, nullptr) << where;
    EXPECT_EQ(dev()->fpm_query_buf, nullptr) << where;
    EXPECT_EQ(dev()->fpm_commit_buf, nullptr) << where;
  }
  u32 Reg(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
};

// The whole bring-up and release, with the PE basic test's ARP entry in
// between: every object exists while the engine is up, and afterwards the
// engine holds none and the DMA arena is back to where it was.
TEST_F(FenraIwarpTest, BringsTheEngineUpAndLeavesNothingBehind) {
  StartB();
  const size_t blocks = dma().BlocksInUse();
  ASSERT_EQ(_NalFenraInitializeProtocolEngine(handle(), 0, 1), NAL_SUCCESS);
  {
    const PeFunction f = Engine();
    EXPECT_TRUE(f.cqp_up);
    EXPECT_TRUE(f.ccq.has_value());
    EXPECT_EQ(f.ceqs.count(0), 1u);
    EXPECT_TRUE(f.aeq.has_value());
    EXPECT_TRUE(f.fpm[dev()->hmc_fn_id].committed);
    EXPECT_EQ(f.static_pages.count(dev()->hmc_fn_id), 1u);
  }
  EXPECT_EQ(Reg(sim::fenra::kVsiPeEnable) & 0x2E, 0x2Eu) << "RDMA and UDA of VSI 0";
  ASSERT_TRUE(Engine().ccq.has_value());
  EXPECT_TRUE(Engine().ccq->cqe64) << "the CCQ takes 64-byte entries";
  // Only a PF reads the enable register; a VF is never enabled.
  EXPECT_TRUE(_NalFenraIsProtocolEngineEnabled(handle(), 1));
  EXPECT_FALSE(_NalFenraIsProtocolEngineEnabled(handle(), 0));
  EXPECT_NE(Reg(sim::fenra::kVsiLoopback) & sim::fenra::kVsiLoopbackBit, 0u);

  ASSERT_EQ(_NalFenraManagePeArpTable(handle(), kMac, 0), NAL_SUCCESS);
  {
    const PeFunction f = Engine();
    ASSERT_TRUE(f.arp[0].valid);
    EXPECT_EQ(f.arp[0].reach_max, 0xFFFFFFFFu);
    EXPECT_TRUE(f.arp[0].permanent);
  }
  ASSERT_EQ(_NalFenraManagePeArpTable(handle(), nullptr, 0), NAL_SUCCESS);
  EXPECT_FALSE(Engine().arp[0].valid);

  ASSERT_EQ(_NalFenraReleaseProtocolEngine(handle()), NAL_SUCCESS);
  ExpectEngineEmpty("after release");
  ExpectRecordsCleared("after release");
  EXPECT_EQ(dma().BlocksInUse(), blocks);
  // The VSI's bits stay as the bring-up set them.
  EXPECT_NE(Reg(sim::fenra::kVsiLoopback) & sim::fenra::kVsiLoopbackBit, 0u);
  // And it comes up again.
  ASSERT_EQ(_NalFenraInitializeProtocolEngine(handle(), 383, 1), NAL_SUCCESS);
  EXPECT_NE(Reg(sim::fenra::kVsiLoopback + 4 * 383) & sim::fenra::kVsiLoopbackBit, 0u);
  ASSERT_EQ(_NalFenraReleaseProtocolEngine(handle()), NAL_SUCCESS);
  EXPECT_EQ(dma().BlocksInUse(), blocks);
}

// Bring-ups that must fail at their first steps, each leaving nothing.
struct RefusedCase {
  const char* name;
  u16 device;
  const char* params;
  u16 vsi;
  u8 is_pf;
  NAL_STATUS expected;
};
const RefusedCase kRefused[] = {
    {"Vsi384", kFenraB, "{}", 384, 1, NAL_INVALID_PARAMETER},
    {"VirtualFunction", kFenraB, "{}", 0, 0, kInitFailed},
    {"EngineSwitchedOff", kFenraB, R"({"pe_enabled": false})", 0, 1, kInitFailed},
    {"FenraA", kFenraA, "{}", 0, 1, kInitFailed},
};

class FenraIwarpRefusedTest : public FenraIwarpTest,
                              public testing::WithParamInterface<RefusedCase> {};

TEST_P(FenraIwarpRefusedTest, RefusesAnEngineItCannotUse) {
  const RefusedCase& c = GetParam();
  StartOn(c.device, nlohmann::json::parse(c.params));
  const size_t blocks = dma().BlocksInUse();
  const u32 vsi_before = Reg(sim::fenra::kVsiPeEnable);
  EXPECT_EQ(_NalFenraInitializeProtocolEngine(handle(), c.vsi, c.is_pf), c.expected);
  EXPECT_EQ(Reg(sim::fenra::kVsiPeEnable), vsi_before) << "no VSI touched";
  EXPECT_EQ(dma().BlocksInUse(), blocks);
  ExpectRecordsCleared("after the failure");
  // A release after it frees nothing and succeeds.
  EXPECT_EQ(_NalFenraReleaseProtocolEngine(handle()), NAL_SUCCESS);
  EXPECT_EQ(dma().BlocksInUse(), blocks);
  EXPECT_EQ(_NalFenraInitializeProtocolEngine(nullptr, 0, 1), 0xC86A2001u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FenraIwarpRefusedTest, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                           return std::string(info.param.name);
                         });

// Element counts of the two event queues are refused before anything is
// allocated; the VSI steps refuse index 384 on their own.
TEST_F(FenraIwarpTest, RefusesBadCountsAndIndexes) {
  StartB();
  const size_t blocks = dma().BlocksInUse();
  EXPECT_EQ(_NalFenraInitializePeControlCompletionEventQueue(handle(), 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraInitializePeControlCompletionEventQueue(handle(), 0x20000),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraInitializePeAsynchronousEventQueue(handle(), 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraInitializePeAsynchronousEventQueue(handle(), 0x80000), NAL_INVALID_PARAMETER);
  {
    // The largest count passes the check; its 64 MB ring cannot be had
    // beside a 16 MB block.
    void* block = nullptr;
    u64 phys = 0;
    ASSERT_TRUE(dma().Allocate(16u << 20, 4096, &block, &phys));
    EXPECT_EQ(_NalFenraInitializePeAsynchronousEventQueue(handle(), 0x7FFFF), kNoSpace);
    dma().Free(block);
  }
  EXPECT_EQ(_NalFenraEnableProtocolEngineForVsi(handle(), 384, 1, 1), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraEnableVsiLoopback(handle(), 384, 1, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(dma().BlocksInUse(), blocks);
  EXPECT_EQ(dev()->ceq[0], nullptr);
  EXPECT_EQ(dev()->aeq, nullptr);
  // Switching a VSI's bits off again clears exactly them.
  regs().Poke(sim::fenra::kVsiPeEnable + 4 * 7, 0xFFFFFFFF);
  EXPECT_EQ(_NalFenraEnableProtocolEngineForVsi(handle(), 7, 0, 0), NAL_SUCCESS);
  EXPECT_EQ(Reg(sim::fenra::kVsiPeEnable + 4 * 7), 0xFFFFFFFFu & ~0x2Eu);
  EXPECT_EQ(_NalFenraFreeHmcForProtocolEngine(handle()), NAL_INVALID_PARAMETER) << "no HMC";
}

// Every DMA allocation of the bring-up failed in turn: the bring-up fails,
// the release after it succeeds, and nothing is left in the engine or the
// arena. The loop ends at the first count that lets the bring-up through.
TEST_F(FenraIwarpTest, EachDmaFailureLeavesNothingBehind) {
  StartB();
  const size_t blocks = dma().BlocksInUse();
  u32 succeed = 0;
  for (;; ++succeed) {
    ASSERT_LT(succeed, 200u);
    dma().FailAfter(succeed);
    const NAL_STATUS status = _NalFenraInitializeProtocolEngine(handle(), 0, 1);
    dma().ClearFaults();
    if (status == NAL_SUCCESS) break;
    SCOPED_TRACE(succeed);
    EXPECT_TRUE(status == kNoSpace || status == kInitFailed) << std::hex << status;
    EXPECT_EQ(dev()->hmc_info, nullptr) << "the HMC goes with the failure";
    ASSERT_EQ(_NalFenraReleaseProtocolEngine(handle()), NAL_SUCCESS);
    ExpectEngineEmpty("after the release");
    ExpectRecordsCleared("after the release");
    ASSERT_EQ(dma().BlocksInUse(), blocks);
  }
  EXPECT_GT(succeed, 8u) << "every step allocates";
  ASSERT_EQ(_NalFenraReleaseProtocolEngine(handle()), NAL_SUCCESS);
  EXPECT_EQ(dma().BlocksInUse(), blocks);
}

// A bring-up that fails once the CCQ exists frees the HMC; the engine must
// not keep SDs that point at its freed pages.
TEST_F(FenraIwarpTest, AFailureAfterTheCcqClearsTheEngineSds) {
  StartB();
  const size_t blocks = dma().BlocksInUse();
  // Count the blocks the steps up to the CCQ hold, then fail the next one
  // (the CEQ 0 ring).
  ASSERT_EQ(_NalFenraInitializeProtocolEngineSharedCodeDevice(handle(), 1), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraInitializePeControlQueuePair(handle()), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraAllocateHmcForProtocolEngine(handle()), NAL_SUCCESS);
  bool some_valid = false;
  const PeFunction up = Engine();
  for (const auto& sd : up.sds[dev()->hmc_fn_id]) some_valid |= sd.valid;
  EXPECT_TRUE(some_valid) << "the HMC programmed SDs";
  ASSERT_EQ(_NalFenraInitializePeControlCompletionQueue(handle()), NAL_SUCCESS);
  const u32 held = static_cast<u32>(dma().BlocksInUse() - blocks);
  ASSERT_EQ(_NalFenraReleaseProtocolEngine(handle()), NAL_SUCCESS);
  ASSERT_EQ(dma().BlocksInUse(), blocks);

  dma().FailAfter(held);
  EXPECT_EQ(_NalFenraInitializeProtocolEngine(handle(), 0, 1), kNoSpace);
  dma().ClearFaults();
  {
    const PeFunction f = Engine();
    EXPECT_TRUE(f.ccq.has_value()) << "failed at CEQ 0, after the CCQ";
    EXPECT_TRUE(f.ceqs.empty());
    for (const auto& sd : f.sds[dev()->hmc_fn_id]) EXPECT_FALSE(sd.valid);
  }
  ASSERT_EQ(_NalFenraReleaseProtocolEngine(handle()), NAL_SUCCESS);
  ExpectEngineEmpty("after the release");
  EXPECT_EQ(dma().BlocksInUse(), blocks);
}

// The DMA service honours an alignment that is not a power of two as the
// next power of two (the event-queue rings ask for 255).
TEST_F(FenraIwarpTest, DmaAlignmentRoundsUpToAPowerOfTwo) {
  StartB();
  for (u32 alignment : {255u, 129u, 3u}) {
    u64 pa = 0;
    void* va = NalAllocateDeviceDmaMemory(handle(), 64, alignment, &pa, __FILE__, __LINE__);
    ASSERT_NE(va, nullptr) << alignment;
    u32 rounded = 1;
    while (rounded < alignment) rounded <<= 1;
    EXPECT_EQ(pa % rounded, 0u) << alignment;
    NalFreeDeviceDmaMemory(handle(), va, __FILE__, __LINE__);
  }
}

// ---- Loopback resources ----

class FenraIwarpLoopbackTest : public FenraIwarpTest {
 protected:
  // The board opened once per test, the engine brought up on it.
  void BringUp() {
    if (!opened_) {
      StartB();
      opened_ = true;
      blocks_ = dma().BlocksInUse();
    }
    ASSERT_EQ(_NalFenraInitializeProtocolEngine(handle(), 0, 1), NAL_SUCCESS);
  }
  NAL_FENRA_IWARP_QP_PARAMETERS End(u16 arp, u32 local, u32 peer, u32 id) {
    NAL_FENRA_IWARP_QP_PARAMETERS p{};
    p.LocalMacAddress = const_cast<u8*>(kMac);
    p.ArpTableIndex = arp;
    p.LocalIpv4Address = local;
    p.PeerIpv4Address = peer;
    p.LocalTcpPort = 1234;
    p.PeerTcpPort = 1234;
    p.ProtectionDomainId = 0;
    p.QueuePairId = id;
    p.CompletionQueueId = id;
    return p;
  }
  void BuildBothEnds() {
    a_ = {};
    b_ = {};
    const auto pa = End(1, 0xC0A80101, 0xC0A80102, 1);
    const auto pb = End(2, 0xC0A80102, 0xC0A80101, 2);
    ASSERT_EQ(_NalFenraInitializeIwarpResources(handle(), &pa, &a_), NAL_SUCCESS);
    ASSERT_EQ(_NalFenraInitializeIwarpResources(handle(), &pb, &b_), NAL_SUCCESS);
  }
  void TearDownAll() {
    EXPECT_EQ(_NalFenraFreeIwarpResources(handle(), &b_), NAL_SUCCESS);
    EXPECT_EQ(_NalFenraFreeIwarpResources(handle(), &a_), NAL_SUCCESS);
    EXPECT_EQ(_NalFenraReleaseProtocolEngine(handle()), NAL_SUCCESS);
    ExpectEngineEmpty("after the release");
    EXPECT_EQ(dma().BlocksInUse(), blocks_);
  }
  bool opened_ = false;
  size_t blocks_ = 0;
  NAL_FENRA_IWARP_RESOURCES a_{};
  NAL_FENRA_IWARP_RESOURCES b_{};
};

// Two ends built: the engine holds their entries and queue pairs with
// mirrored peers; freed (twice) they are gone.
TEST_F(FenraIwarpLoopbackTest, BuildsAndFreesBothEnds) {
  BringUp();
  BuildBothEnds();
  {
    const PeFunction f = Engine();
    ASSERT_EQ(f.qps.count(1), 1u);
    ASSERT_EQ(f.qps.count(2), 1u);
    EXPECT_EQ(f.qps.at(1).peer_ip, 0xC0A80102u) << "the peer from the parameters";
    EXPECT_EQ(f.qps.at(2).peer_ip, 0xC0A80101u);
    EXPECT_EQ(f.qps.at(1).peer_port, 1234u);
    EXPECT_EQ(f.qps.at(1).completion_context, reinterpret_cast<uintptr_t>(&a_.Qp));
    EXPECT_EQ(f.qps.at(2).completion_context, reinterpret_cast<uintptr_t>(&b_.Qp));
    EXPECT_TRUE(f.arp[1].valid);
    EXPECT_TRUE(f.arp[2].valid);
    EXPECT_EQ(f.apbvt.count(1234), 1u);
    EXPECT_EQ(f.cqs.count(1) + f.cqs.count(2), 2u);
  }
  EXPECT_EQ(a_.PeerIpv4Address, 0xC0A80102u);
  EXPECT_EQ(a_.PeerTcpPort, 1234);
  ASSERT_EQ(_NalFenraFreeIwarpResources(handle(), &b_), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraFreeIwarpResources(handle(), &a_), NAL_SUCCESS);
  {
    const PeFunction f = Engine();
    EXPECT_TRUE(f.qps.empty());
    EXPECT_TRUE(f.cqs.empty());
    EXPECT_FALSE(f.arp[1].valid);
    EXPECT_FALSE(f.arp[2].valid);
    EXPECT_TRUE(f.apbvt.empty());
  }
  // A second free, and a free of a record never built, send nothing: the
  // ARP step is guarded by its own mark (a zeroed record added no entry 0).
  const size_t commands = Commands();
  NAL_FENRA_IWARP_RESOURCES zeroed{};
  EXPECT_EQ(_NalFenraFreeIwarpResources(handle(), &a_), NAL_SUCCESS);
  EXPECT_EQ(_NalFenraFreeIwarpResources(handle(), &zeroed), NAL_SUCCESS);
  EXPECT_EQ(Commands(), commands);
  EXPECT_EQ(_NalFenraFreeIwarpResources(handle(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraReleaseProtocolEngine(handle()), NAL_SUCCESS);
  ExpectEngineEmpty("after the release");
  EXPECT_EQ(dma().BlocksInUse(), blocks_);
}

// Five registered buffers sent from queue pair 1 into queue pair 2's
// receive buffers: receives posted, sends posted, then both queues'
// completions collected. With distinct STags the bytes arrive; with every
// buffer registered as index 1 (as the test set does) each STag names the
// last registration, and the completions still come.
TEST_F(FenraIwarpLoopbackTest, MovesRegisteredBuffersThroughTheLoopback) {
  for (bool distinct : {true, false}) {
    SCOPED_TRACE(distinct ? "distinct STags" : "every STag index 1");
    BringUp();
    BuildBothEnds();
    constexpr u32 kBytes = 1024;
    std::array<NAL_FENRA_STEERING_TAG, 5> send{};
    std::array<NAL_FENRA_STEERING_TAG, 5> recv{};
    for (u32 i = 0; i < 5; ++i) {
      ASSERT_EQ(_NalFenraRegisterPeSteeringTag(handle(), &a_.Pd, distinct ? 1 + i : 1, kBytes, 0,
                                               &send[i]),
                NAL_SUCCESS);
      auto* bytes = static_cast<u8*>(send[i].BufferAddress);
      for (u32 j = 0; j < kBytes; ++j) bytes[j] = static_cast<u8>(i * 31 + j * 7 + 1);
    }
    for (u32 i = 0; i < 5; ++i) {
      ASSERT_EQ(_NalFenraRegisterPeSteeringTag(handle(), &a_.Pd, distinct ? 11 + i : 1, kBytes, 0,
                                               &recv[i]),
                NAL_SUCCESS);
    }
    for (u32 i = 0; i < 5; ++i) {
      ASSERT_EQ(_NalFenraPostWorkRequestToIwarpReceiveQueue(&recv[i], &b_, i, 0x100 + i),
                NAL_SUCCESS);
    }
    for (u32 i = 0; i < 5; ++i) {
      ASSERT_EQ(_NalFenraPostWorkRequestToIwarpSendQueue(&send[i], &a_, i, 0x200 + i), NAL_SUCCESS);
    }
    for (u32 i = 0; i < 5; ++i) {
      fenriw_cq_poll_info sq{};
      ASSERT_EQ(_NalFenraGetWorkQueueCompletion(&a_, &sq), NAL_SUCCESS) << i;
      EXPECT_EQ(sq.wr_id, u64{0x200 + i} << 32 | i) << "both halves of the id";
      EXPECT_EQ(sq.qp_handle, &a_.Qp);
      EXPECT_EQ(sq.error, 0);
      fenriw_cq_poll_info rq{};
      ASSERT_EQ(_NalFenraGetWorkQueueCompletion(&b_, &rq), NAL_SUCCESS) << i;
      EXPECT_EQ(rq.wr_id, u64{0x100 + i} << 32 | i);
      EXPECT_EQ(rq.qp_handle, &b_.Qp);
      EXPECT_EQ(rq.bytes_xfered, kBytes);
      EXPECT_EQ(rq.op_type, FENRIWQP_OP_RECEIVE);
      EXPECT_EQ(rq.error, 0);
      if (distinct) {
        EXPECT_EQ(std::memcmp(recv[i].BufferAddress, send[i].BufferAddress, kBytes), 0) << i;
      }
    }
    fenriw_cq_poll_info none{};
    EXPECT_EQ(_NalFenraGetWorkQueueCompletion(&a_, &none), kInitFailed) << "nothing more";
    for (auto& s : send) EXPECT_EQ(_NalFenraFreePeSteeringTag(handle(), &s), NAL_SUCCESS);
    for (auto& s : recv) EXPECT_EQ(_NalFenraFreePeSteeringTag(handle(), &s), NAL_SUCCESS);
    EXPECT_TRUE(Engine().stags.empty() || !distinct);
    TearDownAll();
  }
}

// A fragment names its region by index and key: a send whose key is not
// the region's completes with an STag error and moves nothing.
TEST_F(FenraIwarpLoopbackTest, ASendWithAnotherKeyFails) {
  BringUp();
  BuildBothEnds();
  NAL_FENRA_STEERING_TAG send{};
  NAL_FENRA_STEERING_TAG recv{};
  ASSERT_EQ(_NalFenraRegisterPeSteeringTag(handle(), &a_.Pd, 1, 256, 0, &send), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraRegisterPeSteeringTag(handle(), &a_.Pd, 2, 256, 0, &recv), NAL_SUCCESS);
  std::memset(send.BufferAddress, 0x5A, 256);
  pe().Edit(0, [](PeFunction& f) { f.stags.at(1).key = 5; });
  ASSERT_EQ(_NalFenraPostWorkRequestToIwarpReceiveQueue(&recv, &b_, 0, 0), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraPostWorkRequestToIwarpSendQueue(&send, &a_, 0, 0), NAL_SUCCESS);
  fenriw_cq_poll_info sq{};
  ASSERT_EQ(_NalFenraGetWorkQueueCompletion(&a_, &sq), NAL_SUCCESS);
  EXPECT_EQ(sq.error, 1);
  EXPECT_EQ(sq.minor_err, sim::fenra::kPeWqeMinorStag);
  EXPECT_EQ(static_cast<const u8*>(recv.BufferAddress)[0], 0) << "nothing moved";
  EXPECT_EQ(Engine().qps.at(2).receives, 0u);
  pe().Edit(0, [](PeFunction& f) { f.stags.at(1).key = 0; });
  EXPECT_EQ(_NalFenraFreePeSteeringTag(handle(), &send), NAL_SUCCESS);
  EXPECT_EQ(_NalFenraFreePeSteeringTag(handle(), &recv), NAL_SUCCESS);
  TearDownAll();
}

// Posts and polls check their records before anything is built.
TEST_F(FenraIwarpLoopbackTest, PostsCheckTheirRecordsFirst) {
  BringUp();
  BuildBothEnds();
  NAL_FENRA_STEERING_TAG stag{};
  ASSERT_EQ(_NalFenraRegisterPeSteeringTag(handle(), &a_.Pd, 3, 256, 0, &stag), NAL_SUCCESS);
  fenriw_sc_pd foreign = a_.Pd;
  foreign.pd_id = 5;
  NAL_FENRA_STEERING_TAG foreign_stag = stag;
  foreign_stag.Pd = &foreign;
  NAL_FENRA_STEERING_TAG no_pd = stag;
  no_pd.Pd = nullptr;
  NAL_FENRA_IWARP_RESOURCES empty{};
  struct Case {
    const char* name;
    NAL_FENRA_STEERING_TAG* stag;
    NAL_FENRA_IWARP_RESOURCES* res;
    NAL_STATUS expected;
  };
  const Case cases[] = {
      {"foreign protection domain", &foreign_stag, &a_, kPdMismatch},
      {"STag without protection domain", &no_pd, &a_, kNotEnabled},
      {"end without queue pair", &stag, &empty, kNotEnabled},
      {"no STag", nullptr, &a_, NAL_INVALID_PARAMETER},
      {"no end", &stag, nullptr, NAL_INVALID_PARAMETER},
  };
  const size_t commands = Commands();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_NalFenraPostWorkRequestToIwarpSendQueue(c.stag, c.res, 0, 0), c.expected);
    EXPECT_EQ(_NalFenraPostWorkRequestToIwarpReceiveQueue(c.stag, c.res, 0, 0), c.expected);
  }
  EXPECT_EQ(Commands(), commands);
  PeFunction f = Engine();
  EXPECT_EQ(f.qps.at(1).sends + f.qps.at(2).receives, 0u) << "nothing posted";
  fenriw_cq_poll_info info{};
  EXPECT_EQ(_NalFenraGetWorkQueueCompletion(&empty, &info), kNotEnabled);
  EXPECT_EQ(_NalFenraGetWorkQueueCompletion(&a_, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraFreePeSteeringTag(handle(), &stag), NAL_SUCCESS);
  // A poll on an end whose CQ was destroyed.
  ASSERT_EQ(_NalFenraFreeIwarpResources(handle(), &b_), NAL_SUCCESS);
  EXPECT_EQ(_NalFenraGetWorkQueueCompletion(&b_, &info), kNotEnabled);
  TearDownAll();
}

// The local MAC/IP table: the allocated index is the engine's, the add
// carries the MAC; bad actions, indexes and addresses are refused without
// a command.
TEST_F(FenraIwarpLoopbackTest, ManagesTheLocalAddressTable) {
  BringUp();
  u8 index = 0xFF;
  ASSERT_EQ(_NalFenraManagePeIpTable(handle(), kMac, 0xC0A80101, 0, 0, 1, &index), NAL_SUCCESS);
  ASSERT_LT(index, 64);
  EXPECT_TRUE(Engine().local_mac_used[index]);
  u8 second = 0xFF;
  ASSERT_EQ(_NalFenraManagePeIpTable(handle(), nullptr, 0, 0, 0, 0, &second), NAL_SUCCESS);
  EXPECT_NE(second, index) << "a new entry";

  struct Case {
    const char* name;
    const u8* mac;
    u32 ipv4;
    u64 high, low;
    u32 action;
    u8 index;
  };
  const Case refused[] = {
      {"delete index 64", nullptr, 0, 0, 0, 2, 64},
      {"add without MAC", nullptr, 0xC0A80101, 0, 0, 1, 0},
      {"add without any address", kMac, 0, 0, 0, 1, 0},
      {"add with half an IPv6 address", kMac, 0, 1, 0, 1, 0},
      {"unknown action", kMac, 0xC0A80101, 0, 0, 3, 0},
  };
  const size_t commands = Commands();
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    u8 i = c.index;
    EXPECT_EQ(_NalFenraManagePeIpTable(handle(), c.mac, c.ipv4, c.high, c.low, c.action, &i),
              NAL_INVALID_PARAMETER);
  }
  EXPECT_EQ(_NalFenraManagePeIpTable(handle(), kMac, 1, 0, 0, 1, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Commands(), commands);
  // A full IPv6 address is enough; index 63 is sent.
  u8 v6 = 0;
  EXPECT_EQ(_NalFenraManagePeIpTable(handle(), kMac, 0, 1, 1, 1, &v6), NAL_SUCCESS);
  u8 last = 63;
  _NalFenraManagePeIpTable(handle(), nullptr, 0, 0, 0, 2, &last);
  EXPECT_EQ(Commands(), commands + 3) << "the allocate and add, then the delete of 63";
  for (u8 i : {index, second, v6}) {
    EXPECT_EQ(_NalFenraManagePeIpTable(handle(), nullptr, 0, 0, 0, 2, &i), NAL_SUCCESS);
  }
  EXPECT_EQ(_NalFenraReleaseProtocolEngine(handle()), NAL_SUCCESS);
  EXPECT_EQ(dma().BlocksInUse(), blocks_);
}

// Without a CQP every command refuses at once.
TEST_F(FenraIwarpLoopbackTest, CommandsNeedTheCqp) {
  StartB();
  u8 index = 0;
  fenriw_sc_cq cq{};
  NAL_FENRA_STEERING_TAG stag{};
  fenriw_sc_pd pd{};
  EXPECT_EQ(_NalFenraManagePeArpTable(handle(), kMac, 1), kNoCqp);
  EXPECT_EQ(_NalFenraAllocatePeIpTableEntry(handle(), &index), kNoCqp);
  EXPECT_EQ(_NalFenraManageAcceleratedPortBitVectorTable(handle(), 1234, 1), kNoCqp);
  EXPECT_EQ(_NalFenraInitializePeCompletionQueue(handle(), 1, &cq), kNoCqp);
  EXPECT_EQ(_NalFenraRegisterPeSteeringTag(handle(), &pd, 1, 64, 0, &stag), kNoCqp);
  NAL_FENRA_IWARP_RESOURCES res{};
  const auto p = End(1, 0xC0A80101, 0xC0A80102, 1);
  EXPECT_EQ(_NalFenraInitializeIwarpResources(handle(), &p, &res), kNoCqp);
  EXPECT_EQ(res.ArpEntryAdded, 0);
}

// A registration whose buffer cannot be allocated gives its STag back.
TEST_F(FenraIwarpLoopbackTest, AFailedRegistrationFreesItsStag) {
  BringUp();
  BuildBothEnds();
  NAL_FENRA_STEERING_TAG stag{};
  dma().FailNext(1);
  EXPECT_EQ(_NalFenraRegisterPeSteeringTag(handle(), &a_.Pd, 9, 512, 0, &stag), kNoSpace);
  dma().ClearFaults();
  EXPECT_EQ(Engine().stags.count(9), 0u) << "deallocated again";
  EXPECT_EQ(stag.BufferAddress, nullptr);
  TearDownAll();
}

}  // namespace fenraiwarptest
