// The virtual function against a PF on the model: the register map, the
// reset handshake, the filter requests and the link check. The PF's side is
// the hardware code's own PF mailbox routines, run by a scripted responder.
#include "dovra_vf_fixture.h"

namespace dovratest {
namespace dovra_vf_test {
namespace {

// These flags are ORed onto a message type to form word 0 of a PF message. A reply of kind T that
// accepts is T | kAck, one that refuses is T | kNack, and kCts comes on top once the PF lets the
// VF send.
constexpr u32 kCts = DOVRA_VT_MSGTYPE_CTS;
constexpr u32 kAck = DOVRA_VT_MSGTYPE_ACK;
constexpr u32 kNack = DOVRA_VT_MSGTYPE_NACK;
const u8 kPermAddr[6] = {0x02, 0x1B, 0x21, 0x30, 0x40, 0x50};

// A PF that accepts a reset with kPermAddr and filter type 2, and answers
// every other request with its word 0 and `flags`.
std::vector<u32> ResetReply(u32 word0) {
  // Both words start at zero because the second copy fills only two bytes of b; its other two must
  // not carry stray data. On a little-endian host the reply is word0, 0x30211B02, 0x00005040 and
  // then the filter type.
  u32 a = 0, b = 0;
  std::memcpy(&a, kPermAddr, 4);
  std::memcpy(&b, kPermAddr + 4, 2);
  return {word0, a, b, 2};
}

// One expected translation: the offset as the VF uses it, the VF's index, and the offset that must
// result in the PF's window.
struct MapCase {
  u32 reg;
  u32 vf;
  u32 pf;
};

// The map is a pure function, so no machine is started. Worked rows: offset 0x1010 of VF 20 is PF
// queue 80, the 16th of the second bank, so 0xD010 + 0x40 * 16 = 0xD410. Transmit queues stay in
// one bank: 0x2010 of VF 20 is 0x6010 + 0x40 * 80 = 0x7410. The buffer of VF 3 starts at 0x13000 +
// 0x40 * 3 = 0x130C0.
TEST(DovraVfMap, EveryRowMapsToItsPfRegister) {
  const MapCase cases[] = {// Fixed registers, with VF 3.
                           {0x0000, 3, 0x030C},
                           {0x0008, 3, 0x0008},
                           {0x0010, 3, 0x42A4},
                           {0x0048, 3, 0x0048},
                           {0x02FC, 3, 0x4C0C},
                           {0x3190, 3, 0x3190},
                           {0x0100, 3, 0x0B0C},
                           {0x0104, 3, 0x0C0C},
                           {0x0108, 3, 0x0D0C},
                           {0x010C, 3, 0x0E0C},
                           {0x0110, 3, 0x0F0C},
                           {0x0114, 3, 0x4D0C},
                           {0x0140, 3, 0x4E0C},
                           {0x0300, 3, 0xEA0C},
                           {0x101C, 3, 0x10DC},
                           {0x201C, 3, 0x830C},
                           {0x1020, 3, 0x10E0},
                           {0x1024, 3, 0xD0E0},
                           {0x2020, 3, 0x8418},
                           {0x2024, 3, 0x841C},
                           {0x1034, 3, 0xD0DC},
                           {0x0000, 0, 0x0300},
                           // All sixteen message words reach the VF's buffer.
                           {0x0200, 3, 0x130C0},
                           {0x020C, 3, 0x130CC},
                           {0x0210, 3, 0x130D0},
                           {0x023C, 3, 0x130FC},
                           {0x0210, 0, 0x13010},
                           {0x023C, 63, 0x13FFC},
                           // Queues: VF queue q of VF v is PF queue q + 4v, in the second Rx
                           // bank from PF queue 64 on.
                           {0x1010, 20, 0xD410},
                           {0x2010, 20, 0x7410},
                           {0x1010, 15, 0x1F10},
                           {0x1000, 16, 0xD000},
                           {0x1000 + 0xC0, 15, 0x1000 + 0x40 * 63},
                           {0x1000, 0, 0x1000},
                           {0x1028 + 0xC0, 1, 0x1028 + 0x40 * 7},
                           {0x1014 + 0x40, 16, 0xD054},
                           {0x2028 + 0xC0, 31, 0x6028 + 0x40 * 127},
                           {0x203C, 2, 0x623C},
                           {0x200C + 0x80, 5, 0x658C},
                           // Not in the map: passed through (VF queue 4 is not the VF's).
                           {0x1010 + 0x100, 2, 0x1110},
                           {0x4000, 9, 0x4000},
                           {0x0240, 1, 0x0240}};
  // EXPECT rather than ASSERT lets the loop go on, so one run reports each wrong row. The message
  // switches the stream back to decimal for the VF index.
  for (const MapCase& c : cases)
    EXPECT_EQ(dovra_map_vf_reg_to_pf(c.reg, c.vf), c.pf)
        << std::hex << "reg 0x" << c.reg << " vf " << std::dec << c.vf;
}

// Tests that need no parameter use this fixture. Each picks its own device and VF number through
// StartPfAndVf.
class DovraVfTestCase : public DovraVfTest {};

// Checks the record as the shared init and mailbox init leave it, before a reset. No responder is
// set, so the init under test must succeed without an answer from the PF.
TEST_F(DovraVfTestCase, TheVfTableAndInit) {
  StartPfAndVf(nalids::dovra::kBFiber[0], 4);
  struct dovra_hw* h = vf();
  EXPECT_EQ(h->mac.type, dovra_mac_DovraB_vf);
  EXPECT_EQ(h->mac.ops.reset_hw, dovra_reset_hw_vf);
  EXPECT_EQ(h->mac.ops.check_link, dovra_check_mac_link_vf);
  EXPECT_EQ(h->mac.ops.set_vfta, dovra_set_vfta_vf);
  EXPECT_EQ(h->mac.ops.clear_hw_cntrs, nullptr);
  EXPECT_EQ(h->mac.ops.init_rx_addrs, nullptr);
  EXPECT_EQ(h->mac.max_tx_queues, 1u);
  EXPECT_TRUE(h->mac.emulation_mode);
  EXPECT_EQ(h->is_vf, 1);
  EXPECT_EQ(h->mbx.ops.read, dovra_read_mbx_vf);
  // The timeout stays zero until a reset is accepted, which raises it to 2000. The link check
  // treats zero as a mailbox that is not up.
  EXPECT_EQ(h->mbx.timeout, 0u);
  std::memcpy(h->mac.perm_addr, kPermAddr, 6);
  // Set by hand so that the false expected after the init shows that the init itself cleared it.
  h->adapter_stopped = true;
  EXPECT_EQ(dovra_init_hw(h), DOVRA_SUCCESS);
  EXPECT_FALSE(h->adapter_stopped);
  EXPECT_EQ(std::memcmp(h->mac.addr, kPermAddr, 6), 0);
}

TEST_F(DovraVfTestCase, AcceptedResetStopsAndClearsOnlyThisVfsRegisters) {
  StartPfAndVf(nalids::dovra::kBFiber[0], 5);
  // PF queue 20 is VF 5's queue 0, PF queue 24 another VF's, PF queue 0 the PF's.
  for (u32 q : {0u, 20u, 23u, 24u}) {
    // Nonzero seeds make the later zeros meaningful. Queues 20 and 23 are the first and last of VF
    // 5 (4 * 5 up to 4 * 5 + 3); queues 0 and 24 lie outside and must keep these same values.
    regs(0).Poke(0x1010 + 0x40 * q, 0x55);
    regs(0).Poke(0x1028 + 0x40 * q, 0x02000000);
    regs(0).Poke(0x6028 + 0x40 * q, 0x1);
  }
  // The VF reaches this register as its offset 0x0300, with a stride of four bytes per VF.
  regs(0).Poke(0xEA00 + 4 * 5, 0x77);
  // The script reads one word of the request, as only word 0 is compared below. It has to be
  // installed before the reset, which polls the mailbox for its answer.
  Answer([](const std::vector<u32>&) { return ResetReply(DOVRA_VF_RESET | kAck); }, 1);
  ASSERT_EQ(dovra_reset_hw(vf()), DOVRA_SUCCESS);
  EXPECT_EQ(std::memcmp(vf()->mac.perm_addr, kPermAddr, 6), 0);
  EXPECT_EQ(vf()->mac.mc_filter_type, 2u);
  EXPECT_EQ(vf()->mbx.timeout, 2000u);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0][0], DOVRA_VF_RESET);
  EXPECT_TRUE(vf()->adapter_stopped);

  // Stop: VF 5's interrupts masked, its queue 0 flushed and disabled.
  EXPECT_EQ(regs(0).Peek(0x0E00 + 4 * 5), 7u);
  // VF 0's mask must stay zero: a mask written without the VF's index would land here.
  EXPECT_EQ(regs(0).Peek(0x0E00), 0u);
  EXPECT_EQ(regs(0).Peek(0xEA00 + 4 * 5), 0u);
  // Clear: VF 5's four queues, no other function's.
  for (u32 q = 20; q < 24; q++) {
    EXPECT_EQ(regs(0).Peek(0x1010 + 0x40 * q), 0u) << q;
    // Clearing does not mean zero throughout: this register and the last two in the loop end at
    // fixed nonzero values. Queues 21 and 22 were not seeded, so these values show that the loop
    // reaches them too.
    EXPECT_EQ(regs(0).Peek(0x1014 + 0x40 * q), 0x402u) << q;
    EXPECT_EQ(regs(0).Peek(0x1028 + 0x40 * q), 0u) << q;
    EXPECT_EQ(regs(0).Peek(0x6028 + 0x40 * q), 0u) << q;
    EXPECT_EQ(regs(0).Peek(0x600C + 0x40 * q), 0x2A00u) << q;
    EXPECT_EQ(regs(0).Peek(0x100C + 0x40 * q), 0xA200u) << q;
  }
  for (u32 q : {0u, 24u}) {
    EXPECT_EQ(regs(0).Peek(0x1010 + 0x40 * q), 0x55u) << q;
    EXPECT_EQ(regs(0).Peek(0x1028 + 0x40 * q), 0x02000000u) << q;
    EXPECT_EQ(regs(0).Peek(0x6028 + 0x40 * q), 0x1u) << q;
  }
  // WriteVfRegister32 logs each VF write under its PF offset. VF offset 0 of VF 5 lands at 0x0300
  // + 4 * 5 = 0x0314, so that offset must not turn up in the log.
  for (const auto& [offset, value] : g_vf.pf_writes) {
    EXPECT_NE(offset, 0x0300u + 4 * 5) << "emulation mode issues no function-level reset";
    (void)value;
  }
}

// A stop on its own, without the mailbox exchange or the clearing that a reset adds. It goes by
// max_rx_queues, whereas the reset test expects all four queues of the VF to be cleared.
TEST_F(DovraVfTestCase, StopDisablesTheVfsQueuesAndKeepsTheirOtherBits) {
  StartPfAndVf(nalids::dovra::kBFiber[0], 5);
  // Only bit 25 may go: 0x02000101 must become 0x00000101, which a plain write of zero would fail.
  regs(0).Poke(0x1028 + 0x40 * 20, 0x02000101);  // VF 5's receive queue 0
  regs(0).Poke(0x1028 + 0x40 * 21, 0x02000000);  // its queue 1: past max_rx_queues
  regs(0).Poke(0xEA00 + 4 * 5, 0x77);
  ASSERT_EQ(dovra_stop_adapter(vf()), DOVRA_SUCCESS);
  EXPECT_EQ(regs(0).Peek(0xEA00 + 4 * 5), 0u);
  EXPECT_TRUE(vf()->adapter_stopped);
  EXPECT_EQ(regs(0).Peek(0x1028 + 0x40 * 20), 0x00000101u);
  EXPECT_EQ(regs(0).Peek(0x1028 + 0x40 * 21), 0x02000000u);
  EXPECT_EQ(regs(0).Peek(0x6028 + 0x40 * 20), 0x04000000u);  // transmit queue 0 flushed
  EXPECT_EQ(regs(0).Peek(0x0E00 + 4 * 5), 7u);
}

// One answer of the PF and what the VF must make of it. hold_reset keeps the model from completing
// the VF's reset, and perm_addr_set tells whether the address in the reply must be taken over.
struct ResetReplyCase {
  const char* name;
  u32 word0;  // 0: no reply
  bool hold_reset;
  s32 status;
  bool perm_addr_set;
};

class DovraVfResetTest : public DovraVfTest, public testing::WithParamInterface<ResetReplyCase> {};

TEST_P(DovraVfResetTest, TheResetHandshakeReportsThePfsAnswer) {
  const ResetReplyCase& c = GetParam();
  StartPfAndVf(nalids::dovra::kCCopper[0], 12, dovra_mac_DovraC_vf);
  // The fault value is a mask with one bit per VF, so bit 12 belongs to the VF 12 started above.
  // Zero holds none.
  port(0).faults().Set("mailbox.vf_reset_held", c.hold_reset ? uint64_t{1} << 12 : 0);
  const u32 word0 = c.word0;
  Answer(
      [word0](const std::vector<u32>&) {
        // An empty reply makes the responder write nothing, so the VF polls until it gives up.
        return word0 == 0 ? std::vector<u32>{} : ResetReply(word0);
      },
      1);
  // A marker that no reply carries: 9 afterwards means the field was not touched, 2 means it came
  // from the reply.
  vf()->mac.mc_filter_type = 9;
  EXPECT_EQ(dovra_reset_hw(vf()), c.status);
  EXPECT_EQ(std::memcmp(vf()->mac.perm_addr, kPermAddr, 6) == 0, c.perm_addr_set);
  // A refused reset also returns success and still delivers the filter type; only the address is
  // left out. The filter type therefore follows the status and not perm_addr_set.
  const bool replied = c.status == DOVRA_SUCCESS;
  EXPECT_EQ(vf()->mac.mc_filter_type, replied ? 2u : 9u);
}

// The reply's word 0 is matched exactly, so an otherwise good reply with kCts added counts as
// invalid. In the last row the PF would accept, but the reset that never completes decides the
// status.
INSTANTIATE_TEST_SUITE_P(
    Replies, DovraVfResetTest,
    testing::Values(ResetReplyCase{"accepted", DOVRA_VF_RESET | kAck, false, DOVRA_SUCCESS, true},
                    ResetReplyCase{"refused", DOVRA_VF_RESET | kNack, false, DOVRA_SUCCESS, false},
                    ResetReplyCase{"not_a_reset_reply", DOVRA_VF_SET_MAC_ADDR | kAck, false,
                                   DOVRA_ERR_INVALID_MAC_ADDR, false},
                    ResetReplyCase{"with_clear_to_send", DOVRA_VF_RESET | kAck | kCts, false,
                                   DOVRA_ERR_INVALID_MAC_ADDR, false},
                    ResetReplyCase{"no_reply", 0, false, DOVRA_ERR_MBX, false},
                    ResetReplyCase{"reset_never_clears", DOVRA_VF_RESET | kAck, true,
                                   DOVRA_ERR_RESET_FAILED, false}),
    [](const testing::TestParamInfo<ResetReplyCase>& info) {
      return std::string(info.param.name);
    });

// A VF after its reset, with a PF (DovraB or DovraC) that answers requests
// by the script.
struct PfModel {
  const char* name;
  u16 pf_device_id;
  // Must be the VF type that belongs to the PF's model, since the VF's device ID is derived from
  // it.
  u32 vf_type;
};

class DovraVfRequestTest : public DovraVfTest, public testing::WithParamInterface<PfModel> {
 protected:
  // The reset comes first because it sets the mailbox timeout and takes over kPermAddr, which the
  // refusal test relies on. Its reply has no kCts, so the link test starts without clear-to-send.
  void SetUp() override {
    DovraVfTest::SetUp();
    StartPfAndVf(GetParam().pf_device_id, 6, GetParam().vf_type);
    Answer([](const std::vector<u32>&) { return ResetReply(DOVRA_VF_RESET | kAck); }, 1);
    ASSERT_EQ(dovra_reset_hw(vf()), DOVRA_SUCCESS);
    // Drops the reset request, so that the tests count and index only their own messages.
    requests_.clear();
  }
  // The PF answers with word 0 and these flags.
  void Reply(u32 flags, u16 words) {
    // The flags are captured by value because the script runs later, when the VF polls. Echoing
    // req[0] keeps the upper half as well, such as the index in an address request. The word count
    // is how much of each request is recorded, so it must cover the words a test looks at.
    Answer([flags](const std::vector<u32>& req) { return std::vector<u32>{req[0] | flags | kCts}; },
           words);
  }
};

// An address request is three words: the type, then six address bytes over words 1 and 2. The 0x99
// in the last byte shows that word 2 is sent too.
TEST_P(DovraVfRequestTest, AddressRequests) {
  u8 addr[6] = {0x02, 0, 0, 0, 0, 0x99};
  Reply(kAck, 3);
  EXPECT_EQ(dovra_set_rar_vf(vf(), 0, addr, 0, 0), DOVRA_SUCCESS);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0][0], DOVRA_VF_SET_MAC_ADDR);
  u8 sent[6];
  std::memcpy(sent, &requests_[0][1], 6);
  EXPECT_EQ(std::memcmp(sent, addr, 6), 0);

  // Refused: the address falls back to the permanent one.
  std::memset(vf()->mac.addr, 0xEE, 6);
  // The 0xEE fill above differs from both addresses, so the match below can only come from a
  // fallback copy.
  Reply(kNack, 3);
  EXPECT_EQ(dovra_set_rar_vf(vf(), 0, addr, 0, 0), DOVRA_ERR_MBX);
  EXPECT_EQ(std::memcmp(vf()->mac.addr, kPermAddr, 6), 0);

  // Secondary unicast: the index in the message information; refused means
  // no room; no address sends zeros.
  Reply(kAck, 3);
  EXPECT_EQ(dovra_set_uc_addr_vf(vf(), 3, addr), DOVRA_SUCCESS);
  EXPECT_EQ(requests_.back()[0], 3u << 16 | DOVRA_VF_SET_MACVLAN);
  Reply(kNack, 3);
  // The same refusal gives a different status here than for the main address, where it is
  // DOVRA_ERR_MBX.
  EXPECT_EQ(dovra_set_uc_addr_vf(vf(), 3, addr), DOVRA_ERR_OUT_OF_MEM);
  Reply(kAck, 3);
  EXPECT_EQ(dovra_set_uc_addr_vf(vf(), 0, nullptr), DOVRA_SUCCESS);
  EXPECT_EQ(requests_.back()[1], 0u);
  EXPECT_EQ(requests_.back()[2], 0u);
}

// A VLAN request is two words: the type with bit 16 set to add or clear to remove, then the VLAN
// number.
TEST_P(DovraVfRequestTest, VlanRequests) {
  Reply(kAck, 2);
  EXPECT_EQ(dovra_set_vfta(vf(), 100, 0, true, false), DOVRA_SUCCESS);
  EXPECT_EQ(requests_.back()[0], 1u << 16 | DOVRA_VF_SET_VLAN);
  EXPECT_EQ(requests_.back()[1], 100u);
  Reply(kNack, 2);
  // A refusal comes back as the raw kNack bit and not as one of the DOVRA_ERR_ codes, so callers
  // can only test for nonzero.
  EXPECT_EQ(dovra_set_vfta(vf(), 100, 0, false, false), static_cast<s32>(kNack));
  EXPECT_EQ(requests_.back()[0], u32{DOVRA_VF_SET_VLAN});
  // No PF answer: the mailbox failure.
  g_vf.responder = nullptr;
  // Shortens the wait from the 2000 set by the reset, since the VF now polls until the timeout
  // runs out.
  vf()->mbx.timeout = 5;
  EXPECT_EQ(dovra_set_vfta(vf(), 100, 0, true, false), DOVRA_ERR_MBX);
}

// The iterator the multicast update calls for each address: it returns the current one and moves
// the caller's position six bytes on. The caller must keep count, as the end of the list is not
// checked here.
u8* NextAddress(struct dovra_hw*, u8** position, u32* vmdq) {
  u8* addr = *position;
  *position += 6;
  *vmdq = 0;
  return addr;
}

TEST_P(DovraVfRequestTest, MulticastListsSendAtMostThirtyHashesInOneSixteenWordMessage) {
  std::vector<u8> list(40 * 6);
  for (u32 i = 0; i < 40; i++) {
    u8* a = &list[6 * i];
    a[0] = 0x01;
    // The cast drops the upper bits, which byte 5 supplies again. For i = 17 byte 4 is 0x10 and
    // byte 5 is 0x11, so the hash is 0x1 | 0x110 = 0x111.
    a[4] = static_cast<u8>(i << 4);  // filter type 0: hash = byte4 >> 4 | byte5 << 4
    a[5] = static_cast<u8>(i);
  }
  // Records the full sixteen words and sends no reply; the update must succeed without one.
  Answer([](const std::vector<u32>&) { return std::vector<u32>{}; }, 16);
  vf()->mac.mc_filter_type = 0;
  EXPECT_EQ(dovra_update_mc_addr_list_vf(vf(), list.data(), 40, NextAddress, false), DOVRA_SUCCESS);
  ASSERT_EQ(requests_.size(), 1u);
  const std::vector<u32>& req = requests_[0];
  EXPECT_EQ(req[0], 30u << 16 | DOVRA_VF_SET_MULTICAST);
  u16 hashes[30];
  // Thirty hashes of two bytes are 60 bytes, which exactly fills words 1 to 15. This is where the
  // limit of thirty comes from.
  std::memcpy(hashes, &req[1], sizeof(hashes));
  for (u32 i = 0; i < 30; i++) EXPECT_EQ(hashes[i], (i & 0xF) | i << 4) << i;
  // Words 4 to 15 reached the PF's buffer, not PF registers 0x210 on.
  EXPECT_EQ(PfBuffer(15), req[15]);
  // Word 15 holds hashes 28 and 29, 0x1CC and 0x1DD. Without this check the comparison above would
  // also pass on two zeros.
  EXPECT_NE(req[15], 0u);

  // An empty list still sends a message, with count zero. The zeros checked below show that no
  // hashes of the previous message are left in it.
  EXPECT_EQ(dovra_update_mc_addr_list_vf(vf(), list.data(), 0, NextAddress, false), DOVRA_SUCCESS);
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[1][0], u32{DOVRA_VF_SET_MULTICAST});
  for (u32 i = 1; i < 16; i++) EXPECT_EQ(requests_[1][i], 0u) << i;
}

TEST_P(DovraVfRequestTest, TheLinkComesUpOnceThePfSendsClearToSend) {
  port(0).ForceLinks(0x40000000 | 0x30000000);
  u32 speed = 0;
  bool up = true;
  vf()->mac.get_link_status = true;  // the link state must be read again
  // The reset reply carries no clear-to-send: the link is still down.
  EXPECT_EQ(dovra_check_link(vf(), &speed, &up, false), DOVRA_SUCCESS);
  EXPECT_FALSE(up);
  u32 cts = kCts | kAck;
  // Sent straight from the PF rather than by the responder, which speaks only when a request is
  // waiting. The 6 is the VF number chosen in SetUp.
  ASSERT_EQ(dovra_write_mbx(pf(), &cts, 1, 6), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_check_link(vf(), &speed, &up, false), DOVRA_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, DOVRA_LINK_SPEED_10GB_FULL);
}

INSTANTIATE_TEST_SUITE_P(
    Models, DovraVfRequestTest,
    testing::Values(PfModel{"DovraB", nalids::dovra::kBFiber[0], dovra_mac_DovraB_vf},
                    PfModel{"DovraC", nalids::dovra::kCCopper[0], dovra_mac_DovraC_vf}),
    [](const testing::TestParamInfo<PfModel>& info) { return std::string(info.param.name); });

// One state of link register, PF buffer and mailbox timeout, with the expected result. A timeout
// of zero stands for a mailbox that is not up.
struct LinkCase {
  const char* name;
  u32 vf_type;
  u32 links;
  u32 pf_word;  // word 0 of the PF's buffer
  u32 timeout;
  bool up;
  u32 speed;
  s32 status;
};

class DovraVfLinkTest : public DovraVfTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(DovraVfLinkTest, TheLinkNeedsTheLinkBitAndThePfsClearToSend) {
  const LinkCase& c = GetParam();
  StartPfAndVf(nalids::dovra::kBFiber[0], 8, c.vf_type);
  port(0).ForceLinks(c.links);
  SetPfBuffer(0, 8, c.pf_word);
  // No reset is run here, so the timeout it would have set is put in by hand.
  vf()->mbx.timeout = c.timeout;
  vf()->mac.get_link_status = true;
  u32 speed = 0xFFFF;
  bool up = false;
  EXPECT_EQ(dovra_check_link(vf(), &speed, &up, false), c.status);
  EXPECT_EQ(up, c.up);
  // The speed is compared only with the link bit set, so the zero in the link_bit_clear rows is
  // not an expectation. It is compared even when the link is reported down for lack of
  // clear-to-send.
  if (c.links & 0x40000000) {
    EXPECT_EQ(speed, c.speed);
  }
  if (c.up) {
    // Up stays up without another read until a reset is seen.
    SetPfBuffer(0, 8, 0);
    EXPECT_EQ(dovra_check_link(vf(), &speed, &up, false), DOVRA_SUCCESS);
    EXPECT_TRUE(up);
    // This is VF 8's own register at 0x320, written from the PF side. The reset makes the next
    // check read again, and it now finds the zeroed word 0 without clear-to-send: down, but no
    // error.
    dovra_write_reg(pf(), 0x300 + 4 * 8, 1u << 26);  // a reset of the VF
    EXPECT_EQ(dovra_check_link(vf(), &speed, &up, false), DOVRA_SUCCESS);
    EXPECT_FALSE(up);
  }
}

constexpr u32 kB = dovra_mac_DovraB_vf, kF = dovra_mac_DovraF_vf;
constexpr u32 kUp = 0x40000000;

// The same link bits can mean different speeds: 0x38000000 is 10G on kB but 2.5G on kF, and no
// speed bits are unknown on kB but 10M on kF. Missing clear-to-send with kAck is merely link down,
// while kNack or a zero timeout returns -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DovraVfLinkTest,
    testing::Values(
        LinkCase{"b_10g", kB, kUp | 0x30000000, kCts, 2000, true, DOVRA_LINK_SPEED_10GB_FULL, 0},
        LinkCase{"b_nonstd_is_10g", kB, kUp | 0x38000000, kCts, 2000, true,
                 DOVRA_LINK_SPEED_10GB_FULL, 0},
        LinkCase{"f_nonstd_is_2_5g", kF, kUp | 0x38000000, kCts, 2000, true,
                 DOVRA_LINK_SPEED_2_5GB_FULL, 0},
        LinkCase{"b_1g", kB, kUp | 0x20000000, kCts, 2000, true, DOVRA_LINK_SPEED_1GB_FULL, 0},
        LinkCase{"b_100m", kB, kUp | 0x10000000, kCts, 2000, true, DOVRA_LINK_SPEED_100_FULL, 0},
        LinkCase{"b_unknown", kB, kUp, kCts, 2000, true, DOVRA_LINK_SPEED_UNKNOWN, 0},
        LinkCase{"f_10m", kF, kUp, kCts, 2000, true, DOVRA_LINK_SPEED_10_FULL, 0},
        LinkCase{"link_bit_clear", kB, 0x30000000, kCts, 2000, false, 0, 0},
        LinkCase{"f_link_bit_clear", kF, 0x30000000, kCts, 2000, false, 0, 0},
        LinkCase{"no_clear_to_send", kB, kUp | 0x30000000, kAck, 2000, false,
                 DOVRA_LINK_SPEED_10GB_FULL, 0},
        LinkCase{"withdrawn", kB, kUp | 0x30000000, kNack, 2000, false, DOVRA_LINK_SPEED_10GB_FULL,
                 -1},
        LinkCase{"mailbox_not_up", kB, kUp | 0x30000000, kCts, 0, false, DOVRA_LINK_SPEED_10GB_FULL,
                 -1}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST_F(DovraVfTestCase, ADovraBVfsLinkBitMustHoldOverFiveMoreReads) {
  StartPfAndVf(nalids::dovra::kBFiber[0], 8, kB);
  SetPfBuffer(0, 8, kCts);
  vf()->mbx.timeout = 2000;
  vf()->mac.get_link_status = true;
  // Set for three reads, then gone: the link is down.
  g_vf.links_script = {kUp | 0x30000000, kUp | 0x30000000, kUp | 0x30000000, 0x30000000};
  u32 speed = 0;
  bool up = true;
  EXPECT_EQ(dovra_check_link(vf(), &speed, &up, false), DOVRA_SUCCESS);
  EXPECT_FALSE(up);
  // Held over the six reads: up.
  g_vf.links_script.assign(6, kUp | 0x30000000);
  // A seventh value with the link bit clear: a check that read more than six times would run into
  // it and report the link down.
  g_vf.links_script.push_back(0x30000000);
  EXPECT_EQ(dovra_check_link(vf(), &speed, &up, false), DOVRA_SUCCESS);
  EXPECT_TRUE(up);
}

TEST_F(DovraVfTestCase, AMailboxThatIsNotUpHasTheLinkReadAgain) {
  StartPfAndVf(nalids::dovra::kBFiber[0], 8);
  port(0).ForceLinks(kUp | 0x30000000);
  SetPfBuffer(0, 8, kCts);
  vf()->mbx.timeout = 0;
  // With this flag false a check would normally keep the link up without reading. The zero timeout
  // overrides that, so the result is -1 and down although link bit and clear-to-send are both
  // there.
  vf()->mac.get_link_status = false;  // up at the last check
  u32 speed = 0;
  bool up = true;
  EXPECT_EQ(dovra_check_link(vf(), &speed, &up, false), -1);
  EXPECT_FALSE(up);
}

TEST_F(DovraVfTestCase, ABusyMailboxIsNoLinkError) {
  StartPfAndVf(nalids::dovra::kBFiber[0], 8);
  port(0).ForceLinks(kUp | 0x30000000);
  SetPfBuffer(0, 8, kCts);
  vf()->mbx.timeout = 2000;
  vf()->mac.get_link_status = true;
  // While the PF holds the buffer the VF cannot take its lock, so it cannot read the clear-to-send
  // stored above. That must give link down with success, unlike a withdrawn clear-to-send, which
  // returns -1.
  dovra_write_reg(pf(), DOVRA_PFMAILBOX + 4 * 8, DOVRA_PFMAILBOX_PFU);  // the PF holds it
  u32 speed = 0;
  bool up = true;
  EXPECT_EQ(dovra_check_link(vf(), &speed, &up, false), DOVRA_SUCCESS);
  EXPECT_FALSE(up);
}

}  // namespace
}  // namespace dovra_vf_test
}  // namespace dovratest
