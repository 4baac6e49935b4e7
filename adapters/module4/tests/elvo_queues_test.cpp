// The Elvo queue pairs on the model: the control WQEs and doorbells of a
// start on each port, the teardown, each failing creation step, the id
// bounds, the control ring's wrap, and the completion waits.
#include <algorithm>
#include <cstring>
#include <vector>

#include "elvo_family.h"
#include "elvo_queues.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "sim/models/elvo_queues.h"

namespace elvomodule {
namespace elvo_queues_test {
namespace {

constexpr u32 kFullAccess = NAL_ELVO_INIT_FULL_ACCESS;

u32 BaseOf(u32 port) {
  return port == 1 ? NAL_ELVO_NIC_BASE_PORT1 : NAL_ELVO_NIC_BASE_PORT0;
}

std::vector<u32> Opcodes(const std::vector<sim::elvo::QueuePart::ControlRecord>& log, u32 port) {
  std::vector<u32> out;
  for (const auto& r : log) {
    if (r.port == port) out.push_back(r.wqe[0] & 0x3F);
  }
  return out;
}

class ElvoQueues : public naltest::FamilyAdapterTest<elvofamily::Traits> {
 protected:
  sim::elvo::QueuePart& queues() { return model().queues(); }
  sim::DmaArena& arena() { return model().machine()->dma(); }
  std::vector<u32> Doorbells(u32 function) {
    std::vector<u32> out;
    for (const sim::AccessRecord& r : Trace(function)) {
      if (r.kind == sim::AccessKind::kMmioWrite && r.offset == sim::elvo::kWorkDoorbell) {
        out.push_back(static_cast<u32>(r.value));
      }
    }
    return out;
  }
};

// A start creates, per port and in order, the control CQ, the event queue,
// the NIC CQ and the NIC QP with the WQE words of the port; release
// destroys them in the reverse order and gives every DMA block back.
TEST_F(ElvoQueues, StartAndReleaseOnBothPorts) {
  StartMachine(nlohmann::json::object());
  const size_t blocks = arena().BlocksInUse();
  for (u32 f = 0; f < 2; ++f) {
    const u32 base = BaseOf(f);
    ASSERT_EQ(Open(kFullAccess, f), NAL_SUCCESS);
    NAL_ADAPTER_HANDLE h = function_handle(f);
    model().function(f).SetTracing(true);
    ASSERT_EQ(NalStartAdapter(h), NAL_SUCCESS);
    const auto log = queues().ControlLog();
    EXPECT_EQ(Opcodes(log, f), (std::vector<u32>{3, 22, 3, 0})) << f;
    std::vector<std::array<u32, 2>> words;
    for (const auto& r : log) {
      if (r.port == f) words.push_back({r.wqe[0], r.wqe[1]});
    }
    const std::vector<std::array<u32, 2>> expected = {
        {0x200403, f << 16 | f},
        {0x4016 | f << 8, 32},
        {0x420403, f << 16 | base},
        {0x258000, base},
    };
    EXPECT_EQ(words, expected) << f;
    // The completion contexts name the identity blocks; the CQ context words
    // of the create-CQ WQEs are those addresses shifted right by one.
    for (const auto& r : log) {
      if (r.port != f || (r.wqe[0] & 0x3F) != 3) continue;
      const u64 identity = u64{r.wqe[3]} << 32 | r.wqe[2];
      EXPECT_EQ(u64{r.wqe[9]} << 32 | r.wqe[8], identity >> 1);
    }
    const std::vector<u32> doorbells = Doorbells(f);
    const u32 control = f | 0x800000 | 1u << 24;
    ASSERT_GE(doorbells.size(), 5u);
    EXPECT_EQ(std::vector<u32>(doorbells.begin(), doorbells.begin() + 4),
              std::vector<u32>(4, control));
    EXPECT_EQ(doorbells[4], base | 30u << 24) << "the receive WQEs handed over";
    EXPECT_TRUE(queues().QpExists(f));
    EXPECT_TRUE(queues().EventQueueExists(f));
    EXPECT_EQ(queues().ReceivesPosted(f), 30u);
    EXPECT_EQ(queues().CqCredits(f, base), 66u);
    EXPECT_EQ(queues().CqCredits(f, f), 32u) << "each consumed control CQE answered";
    model().function(f).SetTracing(false);

    EXPECT_EQ(NalStartAdapter(h), NAL_SUCCESS) << "a second start changes nothing";
    EXPECT_EQ(Opcodes(queues().ControlLog(), f).size(), 4u);
  }
  for (u32 f = 0; f < 2; ++f) {
    ASSERT_EQ(NalReleaseAdapter(function_handle(f)), NAL_SUCCESS);
    const std::vector<u32> ops = Opcodes(queues().ControlLog(), f);
    EXPECT_EQ(std::vector<u32>(ops.begin() + 4, ops.end()), (std::vector<u32>{2, 5, 5, 24})) << f;
    EXPECT_FALSE(queues().QpExists(f));
    EXPECT_FALSE(queues().CqExists(f, f));
    EXPECT_FALSE(queues().CqExists(f, BaseOf(f)));
    EXPECT_FALSE(queues().EventQueueExists(f));
  }
  EXPECT_EQ(arena().BlocksInUse(), blocks);
}

// A reset tears the queues down and creates them again.
TEST_F(ElvoQueues, ResetRecreatesTheQueues) {
  StartMachine(nlohmann::json::object());
  ASSERT_EQ(Open(kFullAccess, 1), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(Opcodes(queues().ControlLog(), 1), (std::vector<u32>{3, 22, 3, 0, 2, 5, 5, 24, 3, 22, 3, 0}));
  EXPECT_TRUE(queues().QpExists(1));
  EXPECT_EQ(queues().ReceivesPosted(1), 30u);
}

// Each creation step that fails returns its status, leaves the adapter not
// started, and release gives back every DMA block the start took.
TEST_F(ElvoQueues, EachFailingStepReturnsItsStatus) {
  struct Case {
    const char* fault;
    u64 value;
    NAL_STATUS status;
    std::vector<u32> opcodes;  // the control WQEs the start posted
  } cases[] = {
      {"queues.status_stuck", sim::elvo::kStatusQpReady, NAL_TIMEOUT_ERROR, {}},
      {"queues.status_stuck", sim::elvo::kStatusCqReady, NAL_TIMEOUT_ERROR, {3}},
      {"queues.cqe_missing", 1u << 22, NAL_INITIALIZATION_FAILED, {3, 22}},
      {"queues.cqe_error", 1u << 3, NAL_INITIALIZATION_FAILED, {3, 22, 3}},
      {"queues.cqe_missing", 1u << 3, NAL_INITIALIZATION_FAILED, {3, 22, 3}},
      {"queues.cqe_error", 1u << 0, NAL_INITIALIZATION_FAILED, {3, 22, 3, 0}},
      {"queues.cqe_missing", 1u << 0, NAL_INITIALIZATION_FAILED, {3, 22, 3, 0}},
  };
  StartMachine(nlohmann::json::object());
  const size_t blocks = arena().BlocksInUse();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + std::to_string(c.value));
    model().faults().Set(c.fault, c.value);
    ASSERT_EQ(Open(kFullAccess, 0), NAL_SUCCESS);
    const size_t before = queues().ControlLog().size();
    EXPECT_EQ(NalStartAdapter(handle()), c.status);
    const auto log = queues().ControlLog();
    EXPECT_EQ(Opcodes({log.begin() + static_cast<long>(before), log.end()}, 0), c.opcodes);
    const NAL_ELVO_QP_ENTRY* qp = NalElvoRecord(handle())->QpTable;
    EXPECT_TRUE(qp == nullptr || qp->SendRing == nullptr) << "the failed object's rings freed";
    model().faults().Set(c.fault, 0);
    EXPECT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
    EXPECT_EQ(arena().BlocksInUse(), blocks) << "nothing of the failed start left behind";
  }
}

// A failed NIC CQ creation gives back its ring and identity block; the
// control CQ made before it stays until release.
TEST_F(ElvoQueues, FailedCqCreationFreesItsBlocks) {
  StartMachine(nlohmann::json::object());
  model().faults().Set("queues.cqe_error", 1u << 3);
  ASSERT_EQ(Open(kFullAccess, 1), NAL_SUCCESS);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_INITIALIZATION_FAILED);
  const NAL_ELVO_CQ_ENTRY* cq = NalElvoRecord(handle())->CqTable;
  ASSERT_NE(cq, nullptr);
  EXPECT_NE(cq[0].Ring, nullptr);
  EXPECT_EQ(cq[1].Ring, nullptr);
  EXPECT_EQ(cq[1].Identity, nullptr);
}

// A control completion is taken only for the opcode waited for: a CQE of
// another opcode, lower or higher, fails the check and stays in place.
TEST_F(ElvoQueues, ControlCompletionOfAnotherOpcodeIsRefused) {
  StartMachine(nlohmann::json::object());
  ASSERT_EQ(Open(kFullAccess, 0), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  NAL_ELVO_CQ_ENTRY& cq = NalElvoRecord(handle())->CqTable[0];
  for (const u32 opcode : {0u, 5u}) {
    u32 cqe[8] = {};
    cqe[7] = 0x80000000u | 0x100 | opcode;
    std::memcpy(static_cast<u8*>(cq.Ring) + cq.CurrentIndex * NAL_ELVO_CONTROL_CQE_SIZE, cqe,
                sizeof(cqe));
    const u32 index = cq.CurrentIndex;
    EXPECT_EQ(_NalElvoCheckControlWqeCompletion(handle(), 0, NAL_ELVO_OP_CREATE_CQ, TRUE, nullptr),
              NAL_INITIALIZATION_FAILED)
        << opcode;
    EXPECT_EQ(cq.CurrentIndex, index) << opcode;
  }
  u32 cqe[8] = {};
  cqe[7] = 0x80000000u | 0x100 | NAL_ELVO_OP_CREATE_CQ;
  std::memcpy(static_cast<u8*>(cq.Ring) + cq.CurrentIndex * NAL_ELVO_CONTROL_CQE_SIZE, cqe,
              sizeof(cqe));
  EXPECT_EQ(_NalElvoCheckControlWqeCompletion(handle(), 0, NAL_ELVO_OP_CREATE_CQ, TRUE, nullptr),
            NAL_SUCCESS);
}

// Only the port's own ids name table entries: an id below the base is
// refused as the base rule says, and so is one above it.
TEST_F(ElvoQueues, OnlyThePortsOwnIds) {
  StartMachine(nlohmann::json::object());
  ASSERT_EQ(Open(kFullAccess, 0), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  const size_t before = queues().ControlLog().size();
  EXPECT_EQ(_NalElvoDestroyNicQp(handle(), 15), NAL_SUCCESS);
  EXPECT_EQ(_NalElvoDestroyNicQp(handle(), 17), NAL_SUCCESS);
  EXPECT_EQ(_NalElvoCreateNicQp(handle(), 15), NAL_INITIALIZATION_FAILED);
  EXPECT_EQ(_NalElvoCreateNicQp(handle(), 17), NAL_INITIALIZATION_FAILED);
  EXPECT_EQ(_NalElvoCreateCq(handle(), 17, 0), NAL_INITIALIZATION_FAILED);
  EXPECT_EQ(_NalElvoCheckTransmitCompletion(handle(), 17, FALSE), NAL_INITIALIZATION_FAILED);
  u32 length = 0;
  EXPECT_EQ(_NalElvoCheckReceiveCompletion(handle(), 18, &length), NAL_INITIALIZATION_FAILED);
  EXPECT_EQ(queues().ControlLog().size(), before) << "nothing posted";
  EXPECT_TRUE(queues().QpExists(0));
  struct IdCase {
    u32 id;
    u32 entry;
  } ids[] = {{0, 0}, {16, 1}, {1, 0xFFFFFFFF}, {15, 0xFFFFFFFF}, {17, 0xFFFFFFFF}, {18, 0xFFFFFFFF}};
  for (const IdCase& c : ids) EXPECT_EQ(_NalElvoGetCqIndex(handle(), c.id), c.entry) << c.id;
}

// The 33rd control WQE of one ring goes into slot 0 again and is executed.
TEST_F(ElvoQueues, ControlRingWraps) {
  StartMachine(nlohmann::json::object());
  ASSERT_EQ(Open(kFullAccess, 1), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);  // 4 WQEs
  for (u32 i = 0; i < 14; ++i) {                       // 28 more
    ASSERT_EQ(_NalElvoDestroyNicQp(handle(), 18), NAL_SUCCESS) << i;
    ASSERT_EQ(_NalElvoCreateNicQp(handle(), 18), NAL_SUCCESS) << i;
  }
  ASSERT_EQ(_NalElvoDestroyNicQp(handle(), 18), NAL_SUCCESS);  // the 33rd
  const auto log = queues().ControlLog();
  ASSERT_EQ(log.size(), 33u);
  EXPECT_EQ(log[31].slot, 31u);
  EXPECT_EQ(log[32].slot, 0u);
  EXPECT_EQ(log[32].wqe[0], 0x50002u);
  EXPECT_FALSE(queues().QpExists(1));
  EXPECT_EQ(_NalElvoCreateNicQp(handle(), 18), NAL_SUCCESS);
  EXPECT_TRUE(queues().QpExists(1));
}

}  // namespace
}  // namespace elvo_queues_test
}  // namespace elvomodule
