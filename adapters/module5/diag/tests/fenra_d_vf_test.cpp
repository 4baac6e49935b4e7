// The Fenra test set's virtual-function tests on the Fenra model: the IOV
// mailbox's VF-to-PF half and its PF-to-VF half (which the module does not
// carry), and the VF-to-VF test's checks; every VF opened is released.
#include <gtest/gtest.h>

#include "fenra_d_fd3_fixture.h"
#include "nalapi.h"
#include "nalprivate.h"

#include <cstring>
#include <string>
#include <utility>

namespace fenradiag3 {
namespace {

constexpr ZARO_STATUS kIovFailed = 0xC86B8031;
constexpr ZARO_STATUS kNotReceived = 0xC86B7014;
constexpr u16 kOpAddVsi = 0x0210, kOpDeleteElement = 0x0243;
constexpr u16 kOpVfMessage = 0x0801;

class FenraVfDiagTest : public FenraDiagTest {
 protected:
  void OpenStarted(u16 device = kQelt) {
    Open(device, {}, {}, kTxRx);
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    model().firmware().ClearLog();
  }
  // VSIs added less those deleted since the last call: the VFs still open.
  int OpenVsis() {
    int open = 0;
    for (u16 op : Opcodes()) {
      if (op == kOpAddVsi) open++;
      if (op == kOpDeleteElement) open--;
    }
    return open;
  }
};

TEST_F(FenraVfDiagTest, TheMailboxEndsAtThePfToVfStepAndReleasesVf0) {
  OpenStarted();
  std::string texts;
  EXPECT_EQ(Printing(0x100000, &texts, [&] { return _ZaroFenraTestIovMailbox(node(), 0); }),
            kIovFailed);
  // The message reached the PF and was right; the PF-to-VF half is not there.
  EXPECT_EQ(texts.find("Incorrect message received from VF"), std::string::npos) << texts;
  EXPECT_NE(texts.find("_ZaroFenraTestIovMailbox: failed to send message from PF to VF"),
            std::string::npos)
      << texts;
  EXPECT_EQ(OpenVsis(), 0) << "VF 0 released";
}

TEST_F(FenraVfDiagTest, AMessageThePfNeverGetsFailsAndReleasesVf0) {
  OpenStarted();
  Fault("aq.answer", kOpVfMessage | u64{12} << 16 | u64{UINT32_MAX} << 32);
  std::string texts;
  EXPECT_EQ(Printing(0x100000, &texts, [&] { return _ZaroFenraTestIovMailbox(node(), 0); }),
            kIovFailed);
  EXPECT_NE(texts.find("_ZaroFenraTestIovMailbox: failed to send message from VF to PF"),
            std::string::npos)
      << texts;
  EXPECT_EQ(OpenVsis(), 0);
}

TEST_F(FenraVfDiagTest, AVfThatCannotOpenFailsTheMailbox) {
  OpenStarted();
  Fault("aq.answer", kOpAddVsi | u64{12} << 16 | u64{UINT32_MAX} << 32);
  std::string texts;
  EXPECT_EQ(Printing(0x100000, &texts, [&] { return _ZaroFenraTestIovMailbox(node(), 0); }),
            kIovFailed);
  EXPECT_NE(texts.find("_ZaroFenraTestIovMailbox: failed to initialize virtual adapter"),
            std::string::npos)
      << texts;
}

// The frames leave VF 1 through the PF's loopback; on a PF opened for the
// test set the PF's own VSI takes them, so none reaches VF 2: the test says
// so and releases both VFs.
TEST_F(FenraVfDiagTest, VfToVfWithoutFramesAtVf2ReleasesBothVfs) {
  OpenStarted();
  std::string texts;
  EXPECT_EQ(Printing(0x900000, &texts,
                     [&] { return _ZaroFenraTestVfToVfCommunication(node(), nullptr); }),
            kNotReceived);
  EXPECT_NE(texts.find("_ZaroFenraTestVfToVfCommunication: No packet received \n"),
            std::string::npos)
      << texts;
  EXPECT_EQ(OpenVsis(), 0) << "both VFs released";
}

TEST_F(FenraVfDiagTest, VfToVfWhoseFirstVfCannotOpenEndsThere) {
  OpenStarted();
  Fault("aq.answer", kOpAddVsi | u64{12} << 16 | u64{1} << 32);
  std::string texts;
  EXPECT_EQ(Printing(0x100000, &texts,
                     [&] { return _ZaroFenraTestVfToVfCommunication(node(), nullptr); }),
            kIovFailed);
  EXPECT_NE(texts.find("failed to initialize virtual adapter #1"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("virtual adapter #2"), std::string::npos) << texts;
}

// The PF-to-VF half the module does not carry, given by a mailbox of the
// test: the PF hands back what VF 0 sent (cut to `reply` bytes) and the VF
// reads what the PF sent to VF 0.
struct Mailbox {
  u8 held[16] = {};
  u16 length = 0;
  u16 reply = 10;
  u32 sent_to = 99;
  bool delivers = true;  // the VF's receive writes the message
};
Mailbox g_mailbox;

NAL_STATUS PfReceive(NAL_ADAPTER_HANDLE, u8* Message, u16* Length) {
  std::memcpy(Message, g_mailbox.held, g_mailbox.length);
  *Length = g_mailbox.reply;
  return NAL_SUCCESS;
}
NAL_STATUS VfSend(NAL_VF_HANDLE*, u8* Message, u16 Length) {
  std::memcpy(g_mailbox.held, Message, Length);
  g_mailbox.length = Length;
  return NAL_SUCCESS;
}
NAL_STATUS PfSend(NAL_ADAPTER_HANDLE, u32 Vf, u8* Message, u16 Length) {
  g_mailbox.sent_to = Vf;
  std::memcpy(g_mailbox.held, Message, Length);
  g_mailbox.length = Length;
  return NAL_SUCCESS;
}
NAL_STATUS VfReceive(NAL_VF_HANDLE*, u8* Message, u16* Length) {
  // Only a message for VF 0 reaches it.
  if (g_mailbox.delivers && g_mailbox.sent_to == 0) std::memcpy(Message, g_mailbox.held, g_mailbox.length);
  *Length = 10;
  return NAL_SUCCESS;
}

TEST_F(FenraVfDiagTest, TheWholeExchangeOverAWorkingMailboxAndItsWrongReplies) {
  // A reply of 9 bytes, and a VF receive that writes nothing (the buffer
  // must not still hold the first half's message).
  for (const auto& [reply, delivers] : {std::pair{u16{10}, true}, {u16{9}, true}, {u16{10}, false}}) {
    SCOPED_TRACE(std::to_string(reply) + (delivers ? "" : " nothing delivered"));
    OpenStarted();
    g_mailbox = {};
    g_mailbox.reply = reply;
    g_mailbox.delivers = delivers;
    NAL_ADAPTER_STRUCTURE* a = _NalHandleToStructurePtr(handle());
    _NalSetPrivateSlot(a, NAL_PRIV_SEND_MESSAGE_FROM_VF_TO_PF, VfSend);
    _NalSetPrivateSlot(a, NAL_PRIV_RECEIVE_MESSAGE_FROM_VF, PfReceive);
    _NalSetPrivateSlot(a, NAL_PRIV_SEND_MESSAGE_FROM_PF_TO_VF, PfSend);
    _NalSetPrivateSlot(a, NAL_PRIV_RECEIVE_MESSAGE_FROM_PF, VfReceive);
    const bool good = reply == 10 && delivers;
    EXPECT_EQ(_ZaroFenraTestIovMailbox(node(), 0), good ? 0u : kIovFailed);
    if (good) {
      EXPECT_EQ(g_mailbox.sent_to, 0u);
    }
    EXPECT_EQ(OpenVsis(), 0) << "VF 0 released";
    CloseMachine();
  }
}

NAL_STATUS SameQueue(NAL_VF_HANDLE*, u32* Queue) {
  *Queue = 3;
  return NAL_SUCCESS;
}

TEST_F(FenraVfDiagTest, VfsOnTheSameQueueFailBeforeAnyFrameIsSent) {
  OpenStarted();
  NAL_ADAPTER_STRUCTURE* a = _NalHandleToStructurePtr(handle());
  _NalSetPrivateSlot(a, NAL_PRIV_VF_GET_CURRENT_TX_QUEUE, SameQueue);
  _NalSetPrivateSlot(a, NAL_PRIV_VF_GET_CURRENT_RX_QUEUE, SameQueue);
  std::string texts;
  EXPECT_EQ(Printing(0x100000, &texts,
                     [&] { return _ZaroFenraTestVfToVfCommunication(node(), nullptr); }),
            kIovFailed);
  EXPECT_NE(texts.find("Transmit and receive queues belong to the same QP!"), std::string::npos)
      << texts;
  EXPECT_EQ(texts.find("No packet received"), std::string::npos) << texts;
  EXPECT_EQ(OpenVsis(), 0) << "both VFs released";
}

}  // namespace
}  // namespace fenradiag3
