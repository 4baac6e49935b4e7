// The SR-IOV test (38) on simulated DovraB and DovraC boards through the
// dispatcher: two virtual functions enabled and opened, their traffic, the
// family's PF-to-VF mailbox check read on the VF's side, and the frame from
// one VF to the other through the internal switch; the mailbox faults fail
// it with "Expected packet was not received".
#include "dovra_d_fixture.h"

namespace dovradiag {
namespace {

namespace ids = nalids::dovra;
using sim::dovra::Port;

constexpr u32 kMbvficr = 0x710;
constexpr u32 kVf0Ack = 0x10000;  // VF 0 acknowledged a message
constexpr u32 kSriovControl = 0x168;
constexpr u32 kNumVfs = 0x170;

struct Board {
  const char* name;
  u16 device_id;
};

class IovTest : public DovraDiagTest, public testing::WithParamInterface<Board> {
 protected:
  void Open() { OpenDevice(GetParam().device_id, {}, kTxRx); }
  ZARO_STATUS Iov() {
    ZARO_EVENT stop = 0;
    char message[256] = {};
    return ZaroPerformDiagnosticTest(node(), nullptr, 0, 38, &stop, nullptr, message);
  }
  u32 Config(u32 offset) { return model().function(0).ConfigRead32(offset); }
  // The adapters open in the handle table.
  static u32 OpenHandles() {
    u32 open = 0;
    for (NAL_ADAPTER_HANDLE h : Global_AdapterHandleTable) open += h != nullptr ? 1 : 0;
    return open;
  }
  // The test switches its functions off again.
  void ExpectVfsOff() {
    EXPECT_EQ(Config(kSriovControl) & 1, 0u) << "VF enable";
    EXPECT_EQ(Config(kNumVfs) & 0xFFFF, 0u) << "NumVFs";
  }
};

TEST_P(IovTest, PassesOnAHealthyBoardWithTheMessageReadOnTheVfSide) {
  Open();
  ASSERT_NE(slots().ZaroFuncTestIov, nullptr);
  ASSERT_EQ(slots().ZaroFuncTestIovMailbox, _ZaroDovraTestIovMailbox);
  const u64 sent = port().dma_counters().tx_frames;
  const u32 handles = OpenHandles();
  EXPECT_EQ(Iov(), NAL_SUCCESS);
  // The VF nodes and the parents they opened are released again.
  EXPECT_EQ(OpenHandles(), handles);
  // The VF took the message and acknowledged it to the PF (a read on the
  // PF's own side would acknowledge towards the VF instead).
  EXPECT_NE(regs().Peek(kMbvficr) & kVf0Ack, 0u);
  // Each VF's traffic and the frame between them went through the port.
  EXPECT_GT(port().dma_counters().tx_frames, sent);
  ExpectVfsOff();
}

TEST_P(IovTest, MailboxFaultsFailTheTest) {
  const Port::MailboxFault faults[] = {Port::MailboxFault::kWrongWord,
                                       Port::MailboxFault::kLockRefused};
  for (Port::MailboxFault fault : faults) {
    Open();
    port().faults().Set("mailbox.fault", static_cast<uint64_t>(fault));
    EXPECT_EQ(Iov(), ZARO_DOVRA_PACKET_NOT_RECEIVED) << static_cast<int>(fault);
    ExpectVfsOff();
    CloseNode();
  }
}

// An internal switch that loses the frame between the two VFs fails the
// test at its last stage with the empty ring's status of the last of its
// 500 receive attempts.
TEST_P(IovTest, AnInternalSwitchThatLosesTheVfFrameFailsTheTest) {
  Open();
  port().faults().Set("sriov.switch_drops");
  EXPECT_EQ(Iov(), NAL_RESOURCE_NOT_AVAILABLE);
  ExpectVfsOff();
}

// A board whose SR-IOV capability offers one VF cannot run the test.
TEST_P(IovTest, OneVirtualFunctionIsNotEnough) {
  OpenDevice(GetParam().device_id, nlohmann::json::parse(R"({"total_vfs": 1})"), kTxRx);
  EXPECT_EQ(Iov(), ZARO_FEATURE_NOT_SUPPORTED);
}

const Board kBoards[] = {{"DovraB", ids::kBBackplane[0]}, {"DovraC", ids::kCCopper[0]}};
INSTANTIATE_TEST_SUITE_P(Boards, IovTest, testing::ValuesIn(kBoards),
                         [](const testing::TestParamInfo<Board>& info) { return info.param.name; });

// The SCTP verdict on a virtual function's node fails whatever the frame:
// a VF has no SCTP offload of its own.
TEST_P(IovTest, SctpCheckOnAVirtualFunctionFails) {
  Open();
  ASSERT_EQ(NalEnableVirtualDevices(handle(), 2, TRUE), NAL_SUCCESS);
  ADAPTER_LIST* list = ZaroInitializeVirtualAdapters(node(), 2);
  ASSERT_NE(list, nullptr);
  ADAPTER_NODE* vf = ZaroGetNthAdapter(list, 0);
  ASSERT_NE(vf, nullptr);
  EXPECT_GE(NalGetMacType(vf->AdapterHandle), NAL_DOVRA_VF);
  u8 frame[96] = {};
  EXPECT_EQ(_ZaroDovraCheckSctpCrc(vf, 0x410, 0, 0x23, 96, 0, frame, 0),
            ZARO_DOVRA_PACKET_FAILED_VALIDATION);
  // The same words pass on the physical function.
  EXPECT_EQ(_ZaroDovraCheckSctpCrc(node(), 0x410, 0, 0x23, 96, 0, frame, 0), NAL_SUCCESS);
  ZaroReleaseAdapter(vf);
  ZaroFreeAdapterList(&list);
  NalEnableVirtualDevices(handle(), 2, FALSE);
}

// The check alone, without a VF node: nothing is read, the check fails.
class IovMailboxTest : public DovraDiagTest {};

TEST_F(IovMailboxTest, NoVfNodeReceivesNothing) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  EXPECT_EQ(_ZaroDovraTestIovMailbox(node(), nullptr, nullptr), ZARO_DOVRA_PACKET_NOT_RECEIVED);
  EXPECT_EQ(_ZaroDovraTestIovMailbox(nullptr, nullptr, nullptr), 1u);
}

}  // namespace
}  // namespace dovradiag
