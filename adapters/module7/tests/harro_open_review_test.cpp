// Review of the open, start, stop, release and resets: the branches the
// planted faults showed untested, through the module's open on the device
// model.
#include <gtest/gtest.h>

#include <vector>

#include "harro_family.h"
#include "harro_i.h"
#include "harro_switch_adv.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"

namespace harro_open_review_test {
namespace {

namespace h = sim::harro;

constexpr u32 kTxRx = 0x80000000u;
constexpr u32 kNvm = 0x20000000u;

class HarroOpenReview : public naltest::FamilyAdapterTest<harrofamily::Traits> {
 protected:
  void Up(u16 device_id, u32 flags, nlohmann::json params = nlohmann::json::object()) {
    params["device_id"] = device_id;
    StartMachine(params);
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
  }
  harro_hw* hw() { return _NalHarroGetHw(handle()); }
  std::vector<sim::aq::LoggedCommand> TakeLog() {
    std::vector<sim::aq::LoggedCommand> log = model().firmware().Log();
    model().firmware().ClearLog();
    return log;
  }
};

// The start asks for every promiscuous mode bit (unicast, multicast,
// broadcast), and the stop's last step masks every link event but up/down.
TEST_F(HarroOpenReview, StartPromiscuousBitsAndStopEventMask) {
  Up(nalids::harro::kHarroBC[0], kTxRx);
  ASSERT_EQ(hw()->started, 1) << "the open with transmit/receive starts the adapter";
  u8 mask = 0;
  u16 vid = 0;
  ASSERT_EQ(harro_get_vsi_promisc(hw(), hw()->vsi_num, &mask, &vid), HARRO_SUCCESS);
  EXPECT_EQ(mask & 0x3F, 0x3F);
  (void)TakeLog();
  ASSERT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  bool masked = false;
  for (const sim::aq::LoggedCommand& c : TakeLog()) {
    if (c.desc.opcode() == 0x0613) masked = c.desc.Get16(24) == 0x0FFE;
  }
  EXPECT_TRUE(masked) << "set event mask 0x0FFE";
}

NAL_STATUS RefusePromiscuous(NAL_ADAPTER_HANDLE, u32) { return NAL_AQ_COMMAND_FAILED; }

// A refused promiscuous mode ends the start, except on the emulation
// platform.
TEST_F(HarroOpenReview, PromiscuousRefusalEndsTheStartExceptOnTheEmulation) {
  struct Row {
    u16 device;
    NAL_STATUS result;
  };
  for (const Row& r : {Row{nalids::harro::kHarroBC[0], NAL_AQ_COMMAND_FAILED},
                       Row{nalids::harro::kSingleId, NAL_SUCCESS}}) {
    SCOPED_TRACE(r.device);
    Up(r.device, kTxRx);
    ASSERT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
    _NalHandleToStructurePtr(handle())->NalInterface.SetPromiscuousMode = RefusePromiscuous;
    EXPECT_EQ(NalStartAdapter(handle()), r.result);
    EXPECT_EQ(hw()->started, r.result == NAL_SUCCESS ? 1 : 0);
    CloseMachine();
  }
}

NAL_LINK_SETTINGS g_reset_link = {};
NAL_STATUS CaptureResetLink(NAL_ADAPTER_HANDLE, NAL_LINK_SETTINGS* Settings, NAL_LINK_STATE*) {
  g_reset_link = *Settings;
  return NAL_SUCCESS;
}

// The release's link reset: every speed, both pauses, no loopback, and the
// three members after the loopback mode 1, 5 and 1.
TEST_F(HarroOpenReview, ReleaseResetsTheLinkWithTheDefaults) {
  Up(nalids::harro::kHarroBC[0], kTxRx);
  g_reset_link = {};
  _NalHandleToStructurePtr(handle())->NalInterface.ResetLink = CaptureResetLink;
  NAL_ADAPTER_HANDLE h = handle();
  ASSERT_EQ(NalReleaseAdapter(h), NAL_SUCCESS);
  EXPECT_EQ(g_reset_link.Size, NAL_LINK_RECORD_SIZE);
  EXPECT_EQ(g_reset_link.AutoNegEnabled, TRUE);
  EXPECT_EQ(g_reset_link.AutoNegAdvertisedSpeedDuplex, 0x8000u);
  EXPECT_EQ(g_reset_link.ForcedSpeedDuplex, 0x8000u);
  EXPECT_EQ(g_reset_link.AutoNegAdvertisedFlowControl, 3u);
  EXPECT_EQ(g_reset_link.LoopbackMode, 0u);
  EXPECT_EQ(g_reset_link.Reserved1, 1);
  EXPECT_EQ(g_reset_link.Reserved2, 5u);
  EXPECT_EQ(g_reset_link.FecMode, 1u);
}

// The firmware activation with the Tools queue in CSR ends after the
// activation: no admin queue is taken down or brought up on the way.
TEST_F(HarroOpenReview, ActivationResetOnTheCsrToolsQueueTouchesNoQueue) {
  Up(nalids::harro::kHarroBC[0], kNvm, {{"revision_register", 1}});
  ASSERT_EQ(hw()->tools_aq_in_csr, 1);
  (void)TakeLog();
  (void)NalResetAdapterEx(handle(), 9);
  for (const sim::aq::LoggedCommand& c : TakeLog()) {
    EXPECT_NE(c.desc.opcode(), 0x0003) << "no queue shut down";
    EXPECT_EQ(c.set, h::kSetCsr) << std::hex << c.desc.opcode();
  }
  EXPECT_EQ(model().registers(0).Peek(h::kQueueLayouts[h::kSetTools].asq_length), 0u)
      << "the admin queue's Tools set never brought up";
}

// The queue range of PF 7 on a board of 256 queues per PF: the receive
// words' first and last queue take eleven bits (1792 and 2047 here), and
// without a capability count the counts come from the range.
TEST_F(HarroOpenReview, QueueRangeWithElevenBitReceiveQueues) {
  StartMachine(nlohmann::json{
      {"device_id", nalids::harro::kHarroBC[0]}, {"functions", 8}, {"queues_per_pf", 256}});
  sim::PciAddress at = harrofamily::Traits::kAt;
  at.function = 7;
  NAL_ADAPTER_HANDLE pf7 = nullptr;
  ASSERT_EQ(NalInitializeAdapter(naltest::LocationOf(at), nullptr, &pf7, kNvm), NAL_SUCCESS);
  harro_hw* r = _NalHarroGetHw(pf7);
  _NalHandleToStructurePtr(pf7)->InitFlags |= kTxRx;
  r->func_caps.common_cap.num_txq = 0;
  (void)_NalHarroInitializeAdapterTxRx(pf7);
  EXPECT_EQ(r->first_txq, 1792u);
  EXPECT_EQ(r->first_rxq, 1792u);
  EXPECT_EQ(r->num_txq, 256u);
  EXPECT_EQ(r->num_rxq, 256u);
  EXPECT_EQ(NalReleaseAdapter(pf7), NAL_SUCCESS);
}

// The firmware status: 0 while the admin queue is up, 1 once it was taken
// down (brought up once is not enough).
TEST_F(HarroOpenReview, FirmwareStatusFollowsTheRunningAdminQueue) {
  Up(nalids::harro::kHarroBC[0], kTxRx);
  u32 status = 7;
  ASSERT_EQ(NalGetFirmwareStatus(handle(), &status), NAL_SUCCESS);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalGetFirmwareStatus(handle(), &status), NAL_SUCCESS);
  EXPECT_EQ(status, 1u);
}

}  // namespace
}  // namespace harro_open_review_test
