// The Fenra virtual-function personality on a PF started for traffic: VF
// open and release with and without an existing VEB, the PF queues lent
// (VF 0 on queue 1; VF 1 refused with three PF queues), the current-queue
// checks, every failure of the open cleaned up, the VF admin queue's
// registers, and the message paths (VF to PF through the VF's admin queue;
// PF to VF not implemented).
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "fenra_txrx_fixture.h"
#include "fenra_vf.h"
#include "nalprivate.h"
#include "sim/models/fenra_switch.h"

namespace fenramodule {
namespace {

constexpr u32 kVfOpenFlags = 0xFF000000;
constexpr u16 kOpAddVsi = 0x0210, kOpAddVeb = 0x0230, kOpDeleteElement = 0x0243,
              kOpAddMacVlan = 0x0250, kOpRemoveMacVlan = 0x0251;

class FenraVfTest : public FenraTxRxTest, public ::testing::WithParamInterface<TrafficBoard> {
 protected:
  void SetUp() override {
    FenraTxRxTest::SetUp();
    OpenForTraffic(GetParam().device_id);
    model().firmware().ClearLog();
  }
  void TearDown() override {
    for (NAL_VF_HANDLE* vf : open_) (void)_NalVfReleaseAdapter(vf);
    FenraTxRxTest::TearDown();
  }
  NAL_STATUS OpenVf(u32 n, NAL_VF_HANDLE** out, u32 flags = kVfOpenFlags) {
    *out = reinterpret_cast<NAL_VF_HANDLE*>(0x1);  // must be replaced or cleared
    const NAL_STATUS status = _NalVfInitializeAdapter(handle(), n, out, flags);
    if (status == NAL_SUCCESS && *out != nullptr) open_.push_back(*out);
    return status;
  }
  NAL_STATUS Release(NAL_VF_HANDLE* vf) {
    open_.erase(std::remove(open_.begin(), open_.end(), vf), open_.end());
    return _NalVfReleaseAdapter(vf);
  }
  // The firmware's commands of one opcode since the last ClearLog.
  std::vector<sim::aq::LoggedCommand> Commands(u16 opcode) {
    std::vector<sim::aq::LoggedCommand> out;
    for (const auto& c : model().firmware().Log()) {
      if (c.desc.opcode() == opcode) out.push_back(c);
    }
    return out;
  }
  void FailNext(u16 opcode) {
    model().faults().Set("aq.answer", opcode | u64{FENRA_AQ_RC_EBUSY} << 16 | u64{1} << 32);
  }
  // The last value written to each register since the last call.
  std::map<u32, u32> LastWrites() {
    std::map<u32, u32> out;
    for (const auto& r : Trace()) {
      if (r.kind == sim::AccessKind::kMmioWrite)
        out[static_cast<u32>(r.offset)] = static_cast<u32>(r.value);
    }
    return out;
  }
  bool Enabled(u32 q, BOOLEAN transmit) { return NalIsQueueEnabled(handle(), q, transmit) == TRUE; }
  std::vector<NAL_VF_HANDLE*> open_;
};

INSTANTIATE_TEST_SUITE_P(Boards, FenraVfTest, ::testing::ValuesIn(kTrafficBoards),
                         TrafficBoardName);

// VF n takes PF queue n + 1 with a VSI of its own on the PF's VEB (made by
// the first open only) and its MAC filter bound to the queue; release
// gives all of it back.
TEST_P(FenraVfTest, OpenAndReleaseLendPfQueues) {
  ASSERT_GE(record()->TxQueueCount, 4u);
  record()->VebPresent = 0;
  NAL_VF_HANDLE* vf0 = nullptr;
  NAL_VF_HANDLE* vf1 = nullptr;
  ASSERT_EQ(OpenVf(0, &vf0), NAL_SUCCESS);
  ASSERT_NE(vf0, nullptr);
  ASSERT_EQ(OpenVf(1, &vf1), NAL_SUCCESS);
  EXPECT_EQ(Commands(kOpAddVeb).size(), 1u) << "one VEB for both";
  EXPECT_EQ(record()->VebPresent, 1);
  const u16 veb = record()->VebSeid;
  EXPECT_NE(veb, 0);

  const auto vsis = Commands(kOpAddVsi);
  ASSERT_EQ(vsis.size(), 2u);
  for (u32 n = 0; n < 2; n++) {
    EXPECT_EQ(vsis[n].desc.Get16(16), veb) << "uplink: the VEB";
  }
  const auto filters = Commands(kOpAddMacVlan);
  ASSERT_EQ(filters.size(), 2u);
  for (u32 n = 0; n < 2; n++) {
    ASSERT_GE(filters[n].buffer.size(), 16u);
    EXPECT_EQ(fenra_get_le16(filters[n].buffer.data() + 8), 0xD)
        << "perfect match, any VLAN, to the queue";
    EXPECT_EQ(fenra_get_le16(filters[n].buffer.data() + 10), n + 1) << "bound to its queue";
  }

  NAL_VF_HANDLE* vfs[2] = {vf0, vf1};
  for (u32 n = 0; n < 2; n++) {
    u32 q = 0;
    ASSERT_EQ(_NalVfGetCurrentTxQueue(vfs[n], &q), NAL_SUCCESS);
    EXPECT_EQ(q, n + 1);
    ASSERT_EQ(_NalVfGetCurrentRxQueue(vfs[n], &q), NAL_SUCCESS);
    EXPECT_EQ(q, n + 1);
    EXPECT_TRUE(Enabled(n + 1, TRUE)) << n;
    EXPECT_TRUE(Enabled(n + 1, FALSE)) << n;
    const NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(vfs[n]);
    EXPECT_EQ(vf->Hw.device_id, nalids::fenra::kFenraAVf);
    EXPECT_EQ(vf->Hw.mac_type, FENRA_MAC_A_VF);
    EXPECT_EQ(vf->Hw.aq.asq.count, 100u) << "the VF admin queue, opened with flags";
  }

  model().firmware().ClearLog();
  EXPECT_EQ(Release(vf1), NAL_SUCCESS);
  EXPECT_EQ(Release(vf0), NAL_SUCCESS);
  EXPECT_EQ(Commands(kOpRemoveMacVlan).size(), 2u);
  EXPECT_EQ(Commands(kOpDeleteElement).size(), 2u) << "the VSIs go, the VEB stays";
  EXPECT_EQ(record()->VebPresent, 1);
  for (u32 q = 1; q <= 2; q++) {
    EXPECT_FALSE(Enabled(q, TRUE)) << q;
    EXPECT_FALSE(Enabled(q, FALSE)) << q;
  }

  // A VEB already there is used as it is; without open flags the VF has no
  // admin queue.
  model().firmware().ClearLog();
  ASSERT_EQ(OpenVf(0, &vf0, 0), NAL_SUCCESS);
  EXPECT_TRUE(Commands(kOpAddVeb).empty());
  EXPECT_EQ(_NalFenraGetVfInterface(vf0)->Hw.aq.asq.count, 0u);
  EXPECT_EQ(Commands(kOpAddVsi).at(0).desc.Get16(16), veb);
}

// With three PF queues VF 0 fits (queue 1, 1 + 1 below 3) and VF 1 does
// not (2 + 1); the refused open leaves nothing behind.
TEST_P(FenraVfTest, QueuesBeyondThePfAreRefused) {
  record()->TxQueueCount = 3;
  record()->RxQueueCount = 3;
  NAL_VF_HANDLE* vf = nullptr;
  ASSERT_EQ(OpenVf(0, &vf), NAL_SUCCESS);
  model().firmware().ClearLog();
  NAL_VF_HANDLE* refused = nullptr;
  EXPECT_EQ(OpenVf(1, &refused), NAL_INITIALIZATION_FAILED);
  EXPECT_EQ(refused, nullptr);
  EXPECT_TRUE(Commands(kOpAddVsi).empty());
  EXPECT_FALSE(Enabled(2, TRUE));
}

// Each failure of the open frees the VF, clears the handle and answers a
// failure; what the open had built is taken down.
TEST_P(FenraVfTest, FailedOpensCleanUp) {
  struct Case {
    const char* what;
    u16 opcode;
    bool veb;  // the PF has no VEB yet
    NAL_STATUS status;
    size_t deletes;  // VSIs deleted again
  } const cases[] = {
      {"VEB", kOpAddVeb, true, NAL_INITIALIZATION_FAILED, 0},
      {"VSI", kOpAddVsi, false, NAL_INITIALIZATION_FAILED, 0},
      {"MAC filter", kOpAddMacVlan, false, NAL_INITIALIZATION_FAILED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.veb) record()->VebPresent = 0;
    model().firmware().ClearLog();
    FailNext(c.opcode);
    function().SetTracing(true);
    (void)Trace();
    NAL_VF_HANDLE* vf = nullptr;
    EXPECT_EQ(OpenVf(0, &vf), c.status);
    const std::map<u32, u32> writes = LastWrites();
    ASSERT_TRUE(writes.count(NAL_FENRA_VF_ASQ_LEN)) << "the VF admin queue was set up";
    EXPECT_EQ(writes.at(NAL_FENRA_VF_ASQ_LEN), 0u) << "and shut again";
    EXPECT_EQ(writes.at(NAL_FENRA_VF_ARQ_LEN), 0u);
    EXPECT_EQ(vf, nullptr);
    EXPECT_EQ(Commands(kOpDeleteElement).size(), c.deletes);
    EXPECT_FALSE(Enabled(1, TRUE));
    EXPECT_FALSE(Enabled(1, FALSE));
  }
  NAL_VF_HANDLE* vf = nullptr;
  EXPECT_EQ(OpenVf(0, &vf), NAL_SUCCESS) << "and the VF opens afterwards";
}

TEST_P(FenraVfTest, CurrentQueueChecks) {
  NAL_VF_HANDLE* handle_ = nullptr;
  ASSERT_EQ(OpenVf(0, &handle_), NAL_SUCCESS);
  NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(handle_);
  struct Case {
    u32 first, count, current;
    bool valid;
  } const cases[] = {{1, 1, 1, true},  {1, 0, 1, false}, {1, 1, 0, false},
                     {1, 1, 2, false}, {4, 2, 5, true},  {4, 2, 6, false}};
  for (const Case& c : cases) {
    vf->FirstQueue = c.first;
    vf->QueueCount = c.count;
    vf->CurrentQueue = c.current;
    u32 tx = 0xFFFF, rx = 0xFFFF;
    const NAL_STATUS expected = c.valid ? NAL_SUCCESS : NAL_RESOURCE_NOT_AVAILABLE;
    EXPECT_EQ(_NalVfGetCurrentTxQueue(handle_, &tx), expected) << c.current;
    EXPECT_EQ(_NalVfGetCurrentRxQueue(handle_, &rx), expected) << c.current;
    EXPECT_EQ(tx, c.valid ? c.current : 0xFFFFu);
    EXPECT_EQ(rx, c.valid ? c.current : 0xFFFFu);
  }
  vf->FirstQueue = vf->CurrentQueue = 1;
  vf->QueueCount = 1;
}

// The VF admin queue lives in the PF's register space at + 4 x VF number:
// base and length (enable bit) on set-up, length 0 on shut-down.
TEST_P(FenraVfTest, VfAdminQueueRegisters) {
  NAL_VF_HANDLE* vf = nullptr;
  ASSERT_EQ(OpenVf(1, &vf, 0), NAL_SUCCESS);
  function().SetTracing(true);
  (void)Trace();
  ASSERT_EQ(_NalVfInitializeAdminQ(vf, 16), NAL_SUCCESS);
  const fenra_hw& hw = _NalFenraGetVfInterface(vf)->Hw;
  std::map<u32, u32> writes = LastWrites();
  const std::map<u32, u32> expected = {
      {NAL_FENRA_VF_ASQ_BAL + 4, static_cast<u32>(hw.aq.asq.desc_buf.pa)},
      {NAL_FENRA_VF_ASQ_BAH + 4, static_cast<u32>(hw.aq.asq.desc_buf.pa >> 32)},
      {NAL_FENRA_VF_ASQ_LEN + 4, 16u | 0x80000000u},
      {NAL_FENRA_VF_ARQ_BAL + 4, static_cast<u32>(hw.aq.arq.desc_buf.pa)},
      {NAL_FENRA_VF_ARQ_BAH + 4, static_cast<u32>(hw.aq.arq.desc_buf.pa >> 32)},
      {NAL_FENRA_VF_ARQ_LEN + 4, 16u | 0x80000000u}};
  EXPECT_EQ(writes, expected) << "no head or tail, nothing of VF 0's set";
  EXPECT_EQ(hw.aq.asq.head, NAL_FENRA_VF_ASQ_HEAD + 4);
  EXPECT_EQ(hw.aq.asq.tail, NAL_FENRA_VF_ASQ_TAIL + 4);
  EXPECT_EQ(hw.aq.arq.head, NAL_FENRA_VF_ARQ_HEAD + 4);
  EXPECT_EQ(hw.aq.arq.tail, NAL_FENRA_VF_ARQ_TAIL + 4);
  EXPECT_EQ(_NalVfInitializeAdminQ(vf, 16), NAL_AQ_INIT_FAILED) << "already set up";
  EXPECT_EQ(_NalVfShutdownAdminQ(vf), NAL_SUCCESS);
  writes = LastWrites();
  EXPECT_EQ(writes,
            (std::map<u32, u32>{{NAL_FENRA_VF_ASQ_LEN + 4, 0}, {NAL_FENRA_VF_ARQ_LEN + 4, 0}}));
  EXPECT_EQ(hw.aq.asq.count, 0u);
  EXPECT_EQ(hw.aq.arq.count, 0u);
}

// PF to VF is not implemented and the VF side never receives: the IOV
// mailbox exchange ends at its PF-to-VF step.
TEST_P(FenraVfTest, PfToVfMessagesAreNotImplemented) {
  NAL_VF_HANDLE* vf = nullptr;
  ASSERT_EQ(OpenVf(0, &vf), NAL_SUCCESS);
  u8 message[10] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89};
  EXPECT_EQ(_NalSendMessageFromPfToVf(handle(), 0, message, 10), NAL_NOT_IMPLEMENTED);
  u16 length = sizeof(message);
  const u64 start = NowNs();
  EXPECT_EQ(_NalReceiveMessageFromPf(vf, message, &length), NAL_NOT_IMPLEMENTED);
  EXPECT_GE(NowNs() - start, 100'000'000ull);
}

// The VF's message goes through its own admin queue; the PF takes it from
// its receive queue, the length word giving the buffer's room on entry and
// the message's length on return. A VF without an admin queue cannot send.
TEST_P(FenraVfTest, VfToPfMessageReachesThePf) {
  NAL_VF_HANDLE* vf = nullptr;
  ASSERT_EQ(OpenVf(0, &vf), NAL_SUCCESS);
  u8 message[10] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89};
  ASSERT_EQ(_NalSendMessageFromVfToPf(vf, message, sizeof(message)), NAL_SUCCESS);
  u8 received[64] = {};
  u16 length = 0;
  EXPECT_NE(_NalReceiveMessageFromVf(handle(), received, &length), NAL_SUCCESS)
      << "no room: nothing taken";
  length = sizeof(received);
  ASSERT_EQ(_NalReceiveMessageFromVf(handle(), received, &length), NAL_SUCCESS);
  EXPECT_EQ(length, sizeof(message));
  EXPECT_EQ(std::vector<u8>(received, received + 10), std::vector<u8>(message, message + 10));
  length = sizeof(received);
  const u64 start = NowNs();
  EXPECT_NE(_NalReceiveMessageFromVf(handle(), received, &length), NAL_SUCCESS) << "only one";
  EXPECT_GE(NowNs() - start, 90'000'000ull) << "ten attempts 10 ms apart";

  NAL_VF_HANDLE* quiet = nullptr;
  ASSERT_EQ(OpenVf(1, &quiet, 0), NAL_SUCCESS);
  EXPECT_EQ(_NalSendMessageFromVfToPf(quiet, message, sizeof(message)), NAL_AQ_COMMAND_FAILED);
}

// Events on the PF's receive queue that are no VF's message are passed
// over: the PF takes the message that follows them.
TEST_P(FenraVfTest, OtherEventsAheadOfAVfMessageArePassedOver) {
  NAL_VF_HANDLE* vf = nullptr;
  ASSERT_EQ(OpenVf(0, &vf), NAL_SUCCESS);
  sim::aq::Event link;
  link.desc.set_opcode(0x0607);
  link.message.assign(16, 0xEE);
  model().firmware().PostEvent(0, sim::fenra::kPfSet, link);
  u8 message[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  ASSERT_EQ(_NalSendMessageFromVfToPf(vf, message, sizeof(message)), NAL_SUCCESS);
  u8 received[64] = {};
  u16 length = sizeof(received);
  ASSERT_EQ(_NalReceiveMessageFromVf(handle(), received, &length), NAL_SUCCESS);
  EXPECT_EQ(length, sizeof(message));
  EXPECT_EQ(std::vector<u8>(received, received + 10), std::vector<u8>(message, message + 10));
}

// A frame sent on one VF's queue reaches the other VF's queue through the
// PF's MAC loopback, by the receiving VF's MAC filter.
TEST_P(FenraVfTest, FramesGoFromOneVfToAnother) {
  NAL_VF_HANDLE* from = nullptr;
  NAL_VF_HANDLE* to = nullptr;
  ASSERT_EQ(OpenVf(0, &from), NAL_SUCCESS);
  ASSERT_EQ(OpenVf(1, &to), NAL_SUCCESS);
  // The receiving VF's address, then its transmit resources again so that
  // its filter carries it.
  const u8 mac[6] = {0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF};
  std::memcpy(reinterpret_cast<NAL_FENRA_VF_ADAPTER*>(to)->MacAddress, mac, 6);
  ASSERT_EQ(_NalVfFreeTransmitResources(to), NAL_SUCCESS);
  ASSERT_EQ(_NalVfAllocateTransmitResources(to, 1, 0), NAL_SUCCESS);
  u32 tx = 0, rx = 0;
  ASSERT_EQ(_NalVfGetCurrentTxQueue(from, &tx), NAL_SUCCESS);
  ASSERT_EQ(_NalVfGetCurrentRxQueue(to, &rx), NAL_SUCCESS);
  ASSERT_NE(tx, rx);
  std::vector<u8> frame = Frame(64, 7);
  std::memcpy(frame.data(), mac, 6);
  std::memcpy(frame.data() + 6, mac, 6);
  ASSERT_EQ(Send(frame, nullptr, tx), NAL_SUCCESS);
  const Received r = Receive(rx);
  ASSERT_EQ(r.status, NAL_SUCCESS);
  EXPECT_EQ(r.data, frame);
  EXPECT_NE(Receive(0).status, NAL_SUCCESS) << "not on the PF's own queue";
}

// What the firmware is told of a VF's queue: the VEB between the main
// VSI's uplink and the main VSI, a VSI of connection type 1 for VF n, the
// filter removed as a perfect match with VLAN 0, the VSI context cleared
// once its VSI is gone; and a free whose queues would reach beyond the
// PF's is refused and leaves the queue as it is.
TEST_P(FenraVfTest, VebVsiAndFilterCommandsOfAVfQueue) {
  record()->VebPresent = 0;
  NAL_VF_HANDLE* vf = nullptr;
  ASSERT_EQ(OpenVf(1, &vf), NAL_SUCCESS);
  const auto vebs = Commands(kOpAddVeb);
  ASSERT_EQ(vebs.size(), 1u);
  EXPECT_EQ(vebs[0].desc.Get16(16), record()->MainVsi.uplink_seid) << "uplink";
  EXPECT_EQ(vebs[0].desc.Get16(18), record()->MainVsi.seid) << "downlink: the main VSI";
  const auto vsis = Commands(kOpAddVsi);
  ASSERT_EQ(vsis.size(), 1u);
  const sim::fenra::VsiRecord added = sim::fenra::SwitchOf(model()).Vsi(
      _NalFenraGetVfInterface(vf)->Vsi.seid);
  EXPECT_EQ(added.connection_type, 1);
  EXPECT_EQ(added.vf, 1);

  const u32 tx_count = record()->TxQueueCount;
  record()->TxQueueCount = 3;  // queue 2 + 1 pair reaches 3
  EXPECT_EQ(_NalVfFreeTransmitResources(vf), NAL_INITIALIZATION_FAILED);
  EXPECT_TRUE(Enabled(2, TRUE));
  record()->TxQueueCount = tx_count;
  const u32 rx_count = record()->RxQueueCount;
  record()->RxQueueCount = 3;
  EXPECT_EQ(_NalVfFreeReceiveResources(vf), NAL_INITIALIZATION_FAILED);
  EXPECT_TRUE(Enabled(2, FALSE));
  record()->RxQueueCount = rx_count;

  model().firmware().ClearLog();
  ASSERT_EQ(_NalVfFreeTransmitResources(vf), NAL_SUCCESS);
  const auto removes = Commands(kOpRemoveMacVlan);
  ASSERT_EQ(removes.size(), 1u);
  ASSERT_GE(removes[0].buffer.size(), 16u);
  EXPECT_EQ(fenra_get_le16(removes[0].buffer.data() + 6), 0) << "VLAN 0";
  EXPECT_EQ(fenra_get_le16(removes[0].buffer.data() + 8), 1) << "perfect match";
  EXPECT_EQ(_NalFenraGetVfInterface(vf)->Vsi.seid, 0) << "the VSI context cleared";
}

// An open whose receive queues do not fit fails and takes down the
// transmit side it had built.
TEST_P(FenraVfTest, ReceiveSideRefusedFailsTheOpen) {
  record()->RxQueueCount = 2;  // queue 1 + 1 pair reaches 2
  model().firmware().ClearLog();
  NAL_VF_HANDLE* vf = nullptr;
  EXPECT_EQ(OpenVf(0, &vf), NAL_INITIALIZATION_FAILED);
  EXPECT_EQ(vf, nullptr);
  EXPECT_EQ(Commands(kOpDeleteElement).size(), 1u) << "the transmit queue's VSI";
  EXPECT_FALSE(Enabled(1, TRUE));
}

}  // namespace
}  // namespace fenramodule
