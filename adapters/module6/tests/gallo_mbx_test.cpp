// The Gallo mailboxes: the CRC and index arithmetic, a VF and the PF side of
// its mailbox talking through the shared mailbox memory (connect, messages
// both ways, self-test, header errors and resynchronisation, disconnect),
// and the switch-manager mailbox against a switch-manager peer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gallo_bench.h"
#include "gallo_hw.h"

namespace gallo_mbx_test {

using gallo_bench::Bench;

TEST(GalloMbxPure, CrcOfTheReferenceWord) {
  const u32 word = 0x64636261;
  EXPECT_EQ(gallo_crc_16b(&word, 0xFFFF, 1), 0xE06A);
  // The FIFO CRC over words that wrap at the buffer end equals the CRC of
  // the same words in a row.
  u32 buffer[8] = {};
  gallo_mbx_fifo fifo{};
  gallo_fifo_init(&fifo, buffer, 8);
  const u32 row[3] = {0x11, 0x22, 0x33};
  buffer[6] = row[0];
  buffer[7] = row[1];
  buffer[0] = row[2];
  EXPECT_EQ(gallo_fifo_crc(&fifo, 6, 3, 0xFFFF), gallo_crc_16b(row, 0xFFFF, 3));
}

TEST(GalloMbxPure, IndexArithmeticSkipsTheUnusedValues) {
  gallo_mbx_info mbx{};
  mbx.mbmem_len = 8;
  struct Case {
    u16 tail;
    u16 n;
    u16 add;
    u16 sub;
  };
  const Case cases[] = {
      {14, 1, 1, 13}, {1, 1, 2, 14}, {1, 0, 1, 1}, {7, 7, 14, 14}, {13, 3, 2, 10}, {2, 5, 7, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    mbx.tail = c.tail;
    mbx.head = c.tail;
    EXPECT_EQ(gallo_mbx_tail_add(&mbx, c.n), c.add);
    EXPECT_EQ(gallo_mbx_tail_sub(&mbx, c.n), c.sub);
    EXPECT_EQ(gallo_mbx_head_add(&mbx, c.n), c.add);
    EXPECT_EQ(gallo_mbx_head_sub(&mbx, c.n), c.sub);
    EXPECT_EQ(gallo_mbx_index_len(&mbx, c.tail, c.add), c.n);
  }
  EXPECT_EQ(gallo_mbx_index_len(&mbx, 14, 1), 1);
  // Both laps map onto the data words 1 to 7.
  for (u16 i = 1; i <= 7; ++i) {
    EXPECT_EQ(gallo_mbx_window_word(&mbx, i), i);
    EXPECT_EQ(gallo_mbx_window_word(&mbx, static_cast<u16>(i + 7)), i);
  }
}

TEST(GalloMbxPure, FifoEnqueueRefusesWhatDoesNotFit) {
  u32 buffer[8] = {};
  gallo_mbx_fifo fifo{};
  gallo_fifo_init(&fifo, buffer, 8);
  u32 msg[16] = {};
  gallo_tlv_msg_init(msg, 1);
  msg[0] |= 32u << 20;  // 9 words
  EXPECT_EQ(gallo_fifo_enqueue(&fifo, msg), GALLO_MBX_ERR_SIZE);
  msg[0] = GALLO_TLV_FLAGS_MSG | 1 | 16u << 20;  // 5 words
  EXPECT_EQ(gallo_fifo_enqueue(&fifo, msg), GALLO_SUCCESS);
  EXPECT_EQ(gallo_fifo_enqueue(&fifo, msg), GALLO_MBX_ERR_NO_SPACE);
  EXPECT_EQ(gallo_fifo_used(&fifo), 5);
  EXPECT_EQ(gallo_fifo_head_len(&fifo), 5);
  EXPECT_EQ(gallo_fifo_head_drop(&fifo), 5);
  EXPECT_TRUE(gallo_fifo_empty(&fifo));
  // The next one wraps at the buffer end and is copied in whole.
  msg[1] = 0xA1;
  msg[4] = 0xA4;
  EXPECT_EQ(gallo_fifo_enqueue(&fifo, msg), GALLO_SUCCESS);
  EXPECT_EQ(buffer[6], 0xA1u);
  EXPECT_EQ(buffer[1], 0xA4u);
}

// A PF and one VF (VF 3) whose mailbox is set up on both sides.
class GalloPfVfMbx : public Bench {
 protected:
  void SetUp() override {
    pf = NewPf();
    vf_hw = NewVf(3, 200, 4);
    std::memset(&vf, 0, sizeof(vf));
    vf.vf_idx = 3;
    ASSERT_EQ(gallo_pfvf_mbx_init(pf.get(), &vf.mbx, gallo_iov_msg_data_pf, 3), GALLO_SUCCESS);
    ASSERT_EQ(vf.mbx.mbmem_reg, 0x18030u);
    ASSERT_EQ(vf.mbx.mbx_reg, 0x18803u);
  }

  gallo_mbx_info* pf_mbx() { return &vf.mbx; }
  gallo_mbx_info* vf_mbx() { return &vf_hw->mbx; }

  // Alternating passes of the two sides.
  void Pump(int rounds = 8) {
    for (int i = 0; i < rounds; ++i) {
      vf_mbx()->ops.process(vf_hw.get(), vf_mbx());
      pf_mbx()->ops.process(pf.get(), pf_mbx());
    }
  }

  void Connect() {
    if (vf_mbx()->state == GALLO_STATE_CLOSED) {
      ASSERT_EQ(vf_mbx()->ops.connect(vf_hw.get(), vf_mbx()), GALLO_SUCCESS);
    }
    if (pf_mbx()->state == GALLO_STATE_CLOSED) {
      ASSERT_EQ(pf_mbx()->ops.connect(pf.get(), pf_mbx()), GALLO_SUCCESS);
    }
    Pump();
    ASSERT_EQ(vf_mbx()->state, GALLO_STATE_OPEN);
    ASSERT_EQ(pf_mbx()->state, GALLO_STATE_OPEN);
  }

  std::unique_ptr<gallo_hw> pf;
  std::unique_ptr<gallo_hw> vf_hw;
  gallo_vf_info vf;
};

TEST_F(GalloPfVfMbx, ConnectsAndCarriesSelfTestsBothWays) {
  Connect();
  EXPECT_EQ(vf_mbx()->max_size, 127);
  for (u32 mask : {0x2u, 0xFFEu, 0xFFEu | (0xFFEu << 12), 0x40u << 12}) {
    SCOPED_TRACE(mask);
    u32 msg[256] = {};
    gallo_tlv_msg_test_create(msg, mask);
    // From the VF: the PF checks and answers, the VF stores the result.
    vf_mbx()->test_result = 99;
    ASSERT_EQ(vf_mbx()->ops.enqueue_tx(vf_hw.get(), vf_mbx(), msg), GALLO_SUCCESS);
    Pump(30);
    EXPECT_EQ(vf_mbx()->test_result, 0);
    // From the PF.
    pf_mbx()->test_result = 99;
    ASSERT_EQ(pf_mbx()->ops.enqueue_tx(pf.get(), pf_mbx(), msg), GALLO_SUCCESS);
    Pump(30);
    EXPECT_EQ(pf_mbx()->test_result, 0);
  }
  EXPECT_TRUE(vf_mbx()->ops.tx_complete(vf_mbx()));
  EXPECT_TRUE(pf_mbx()->ops.tx_complete(pf_mbx()));
  EXPECT_EQ(vf_mbx()->stats.rx_parse_err, 0u);
  EXPECT_EQ(pf_mbx()->stats.rx_parse_err, 0u);
  EXPECT_GE(pf_mbx()->stats.rx_messages, 4u);
  EXPECT_EQ(vf_mbx()->stats.tx_messages, vf_mbx()->stats.rx_messages);
}

TEST_F(GalloPfVfMbx, AReplyQueuedDuringDeliveryDoesNotEchoThePeersHeader) {
  Connect();
  // The PF answers the self-test from inside its pass: its header word must
  // only ever carry headers of its own.
  space.trace = true;
  space.writes.clear();
  u32 msg[64] = {};
  gallo_tlv_msg_test_create(msg, 0x3Eu);
  vf_mbx()->test_result = 99;
  ASSERT_EQ(vf_mbx()->ops.enqueue_tx(vf_hw.get(), vf_mbx(), msg), GALLO_SUCCESS);
  Pump(20);
  EXPECT_EQ(vf_mbx()->test_result, 0);
  const u32 pf_word = pf_mbx()->mbmem_reg;
  const u32 vf_word = pf_mbx()->mbmem_reg ^ 8;
  std::vector<u32> vf_headers;
  for (const auto& w : space.writes) {
    if (w.first == vf_word) vf_headers.push_back(w.second);
  }
  for (const auto& w : space.writes) {
    if (w.first != pf_word) continue;
    for (u32 h : vf_headers) EXPECT_NE(w.second, h);
  }
}

TEST_F(GalloPfVfMbx, ManyMessagesQueueAndArriveInOrder) {
  Connect();
  // A self-test with a wrong value: its answer carries -9; one with a right
  // value: 0. Queue several of each back to back and check the last.
  for (int i = 0; i < 6; ++i) {
    u32 msg[256] = {};
    gallo_tlv_msg_test_create(msg, 0xFFEu);
    ASSERT_EQ(vf_mbx()->ops.enqueue_tx(vf_hw.get(), vf_mbx(), msg), GALLO_SUCCESS);
  }
  u32 bad[64] = {};
  gallo_tlv_msg_test_create(bad, 1u << 5);
  bad[2] ^= 1;
  ASSERT_EQ(vf_mbx()->ops.enqueue_tx(vf_hw.get(), vf_mbx(), bad), GALLO_SUCCESS);
  Pump(200);
  EXPECT_EQ(vf_mbx()->test_result, GALLO_ERR_INVALID_VALUE);
  EXPECT_EQ(pf_mbx()->stats.rx_messages, 7u);
  EXPECT_TRUE(vf_mbx()->ops.tx_complete(vf_mbx()));
}

TEST_F(GalloPfVfMbx, TransmitWhileClosedQueuesNothing) {
  u32 msg[4] = {};
  gallo_tlv_msg_init(msg, 1);
  EXPECT_EQ(vf_mbx()->ops.enqueue_tx(vf_hw.get(), vf_mbx(), msg), GALLO_MBX_ERR_NO_MBX);
  EXPECT_TRUE(gallo_fifo_empty(&vf_mbx()->tx));
}

TEST_F(GalloPfVfMbx, AFullFifoFailsTheTransmitAndSpendsTheBudget) {
  Connect();
  // The PF side stops answering: the VF's FIFO fills up.
  pf_mbx()->state = GALLO_STATE_CLOSED;
  u32 msg[128] = {};
  gallo_tlv_msg_test_create(msg, 0xFFEu);
  const u32 words = gallo_tlv_msg_dwords(msg[0]);
  gallo_status err = GALLO_SUCCESS;
  u32 queued = 0;
  while (err == GALLO_SUCCESS && queued < 1000) {
    err = vf_mbx()->ops.enqueue_tx(vf_hw.get(), vf_mbx(), msg);
    if (err == GALLO_SUCCESS) ++queued;
  }
  EXPECT_EQ(err, GALLO_MBX_ERR_NO_SPACE);
  EXPECT_EQ(queued, (GALLO_MBX_TX_SIZE) / words);
  EXPECT_EQ(vf_mbx()->timeout, 0u);
  EXPECT_EQ(vf_mbx()->stats.tx_busy, 1u);
  // The host state now reports a requested reset.
  bool ready = true;
  EXPECT_EQ(gallo_get_host_state_generic(vf_hw.get(), &ready), GALLO_ERR_RESET_REQUESTED);
  EXPECT_FALSE(ready);
}

struct HeaderCase {
  const char* name;
  u32 header;
  gallo_status expected;
};

// A header from the VF's side, built from the PF side's indices.
struct PfVfHeaderCase {
  const char* name;
  u32 (*make)(const gallo_mbx_info& pf);
  gallo_status expected;
};

u32 Data(u32 tail, u32 head) { return tail << 4 | head << 8 | GALLO_MBX_HDR_DATA; }

TEST_F(GalloPfVfMbx, HeaderErrorsAreAnsweredAndTheLinkResynchronises) {
  Connect();
  const PfVfHeaderCase cases[] = {
      {"reserved bits", [](const gallo_mbx_info& m) { return Data(m.head, m.tail) | 0x1000; },
       GALLO_MBX_ERR_RSVD0},
      {"type 9", [](const gallo_mbx_info& m) { return Data(m.head, m.tail) + 1; }, GALLO_MBX_ERR_TYPE},
      {"connect size 126", [](const gallo_mbx_info&) { return 126u << 16 | 1u << 8 | 12; },
       GALLO_MBX_ERR_SIZE},
      {"connect size 3", [](const gallo_mbx_info&) { return 3u << 16 | 1u << 8 | 12; },
       GALLO_MBX_ERR_SIZE},
      {"head 0", [](const gallo_mbx_info& m) { return Data(m.head, 0); }, GALLO_MBX_ERR_TAIL},
      {"acknowledges more than was sent",
       [](const gallo_mbx_info& m) {
         gallo_mbx_info copy = m;
         copy.tail = m.tail;
         return Data(m.head, gallo_mbx_tail_add(&copy, 2));
       },
       GALLO_MBX_ERR_TAIL},
      {"tail 15", [](const gallo_mbx_info& m) { return Data(15, m.tail); }, GALLO_MBX_ERR_HEAD},
      {"tail a window ahead",
       [](const gallo_mbx_info& m) {
         gallo_mbx_info copy = m;
         return Data(gallo_mbx_head_add(&copy, 8), m.tail);
       },
       GALLO_MBX_ERR_HEAD},
      {"connect with a tail", [](const gallo_mbx_info&) { return 127u << 16 | 1u << 8 | 2u << 4 | 12; },
       GALLO_MBX_ERR_HEAD},
      {"bad CRC", [](const gallo_mbx_info& m) { return Data(m.head, m.tail) | 0xBEEF0000u; },
       GALLO_MBX_ERR_CRC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The VF's half as the PF reads it.
    space.regs[pf_mbx()->mbmem_reg ^ 8] = c.make(*pf_mbx());
    EXPECT_EQ(pf_mbx()->ops.process(pf.get(), pf_mbx()), c.expected);
    const u32 answer = space.regs[pf_mbx()->mbmem_reg];
    EXPECT_EQ(answer & 0xF, GALLO_MBX_HDR_ERROR);
    EXPECT_EQ(answer >> 16, static_cast<u32>(c.expected) & 0xFFFF);
    // The VF reads the error, both sides start over and connect again.
    Connect();
    u32 msg[64] = {};
    gallo_tlv_msg_test_create(msg, 0x3Eu);
    vf_mbx()->test_result = 99;
    ASSERT_EQ(vf_mbx()->ops.enqueue_tx(vf_hw.get(), vf_mbx(), msg), GALLO_SUCCESS);
    Pump(20);
    EXPECT_EQ(vf_mbx()->test_result, 0);
  }
}

// A message the PF side's Rx FIFO holds across its buffer end (the FIFO
// counters run free) is handed over whole: ending exactly at the end, with
// its last word or all but its header wrapped, or at the start.
TEST_F(GalloPfVfMbx, AMessageThatWrapsAtTheRxBufferEndArrivesWhole) {
  Connect();
  u32 msg[16] = {};
  gallo_tlv_msg_test_create(msg, 1u << 5 | 1u << 6);  // a u32 and a u64
  const u16 words = static_cast<u16>(gallo_tlv_msg_dwords(msg[0]));
  ASSERT_LE(words, 7) << "one window: the message arrives in one pass";
  const u16 size = pf_mbx()->rx.size;
  for (u16 start : {static_cast<u16>(size - words), static_cast<u16>(size - words + 1),
                    static_cast<u16>(size - 1), u16{0}}) {
    SCOPED_TRACE(start);
    vf_mbx()->test_result = 99;
    ASSERT_EQ(vf_mbx()->ops.enqueue_tx(vf_hw.get(), vf_mbx(), msg), GALLO_SUCCESS);
    pf_mbx()->rx.head = start;
    pf_mbx()->rx.tail = start;
    EXPECT_EQ(pf_mbx()->ops.process(pf.get(), pf_mbx()), GALLO_SUCCESS);
    Pump(20);
    EXPECT_EQ(vf_mbx()->test_result, 0) << "the PF checked every value of the message";
    EXPECT_EQ(pf_mbx()->stats.rx_parse_err, 0u);
  }
}

// The peer may acknowledge every word in flight but not one more.
TEST_F(GalloPfVfMbx, AnAcknowledgementOfOneWordMoreThanInFlightIsATailError) {
  Connect();
  u32 msg[16] = {};
  gallo_tlv_msg_test_create(msg, 1u << 5 | 1u << 6);
  ASSERT_EQ(pf_mbx()->ops.enqueue_tx(pf.get(), pf_mbx(), msg), GALLO_SUCCESS);
  const u16 in_flight = pf_mbx()->tail_len;
  ASSERT_GT(in_flight, 0);
  const u32 peer = pf_mbx()->mbmem_reg ^ 8;
  // The VF's data header: nothing new from it, its head H.
  auto header = [&](u16 unacknowledged) {
    return Data(pf_mbx()->head, gallo_mbx_tail_sub(pf_mbx(), unacknowledged));
  };
  space.regs[peer] = header(static_cast<u16>(in_flight + 1));
  EXPECT_EQ(pf_mbx()->ops.process(pf.get(), pf_mbx()), GALLO_MBX_ERR_TAIL);
  // Nothing acknowledged passes the index checks (and fails on the CRC this
  // header does not carry).
  space.regs[peer] = header(in_flight);
  EXPECT_EQ(pf_mbx()->ops.process(pf.get(), pf_mbx()), GALLO_MBX_ERR_CRC);
}

// The disconnect of a VF whose PF side never answers polls every 19 us for
// 500 us: 27 passes (a budget that could not go below 0 would never end),
// and one pass when a failed transmit has spent the time-out.
gallo_status (*g_real_process)(gallo_hw*, gallo_mbx_info*) = nullptr;
u32 g_passes = 0;
gallo_status CountedPass(gallo_hw* hw, gallo_mbx_info* mbx) {
  if (++g_passes >= 1000) mbx->state = GALLO_STATE_CLOSED;  // a runaway loop ends here
  return g_real_process(hw, mbx);
}

TEST_F(GalloPfVfMbx, DisconnectPollsWithinItsBudget) {
  for (u32 timeout : {GALLO_MBX_TIMEOUT, 0u}) {
    SCOPED_TRACE(timeout);
    Connect();
    pf_mbx()->state = GALLO_STATE_CLOSED;  // the PF side stops answering
    vf_mbx()->timeout = timeout;
    g_real_process = vf_mbx()->ops.process;
    vf_mbx()->ops.process = CountedPass;
    g_passes = 0;
    vf_mbx()->ops.disconnect(vf_hw.get(), vf_mbx());
    vf_mbx()->ops.process = g_real_process;
    EXPECT_EQ(g_passes, timeout != 0 ? 27u : 1u);
    EXPECT_EQ(vf_mbx()->state, GALLO_STATE_CLOSED);
  }
}

TEST_F(GalloPfVfMbx, ConnectSizeOf127IsAccepted) {
  ASSERT_EQ(pf_mbx()->ops.connect(pf.get(), pf_mbx()), GALLO_SUCCESS);
  // The VF's connect header as it would send it.
  space.regs[pf_mbx()->mbmem_reg ^ 8] = 127u << 16 | 1u << 8 | GALLO_MBX_HDR_CONNECT;
  EXPECT_EQ(pf_mbx()->ops.process(pf.get(), pf_mbx()), GALLO_SUCCESS);
  EXPECT_EQ(pf_mbx()->state, GALLO_STATE_OPEN);
  EXPECT_EQ(pf_mbx()->max_size, 127);
}

TEST_F(GalloPfVfMbx, DisconnectWithAPartMessageIsAHeadError) {
  Connect();
  pf_mbx()->pushed = 2;
  space.regs[pf_mbx()->mbmem_reg ^ 8] =
      static_cast<u32>(pf_mbx()->head) << 4 | static_cast<u32>(pf_mbx()->tail) << 8 |
      GALLO_MBX_HDR_DISCONNECT;
  EXPECT_EQ(pf_mbx()->ops.process(pf.get(), pf_mbx()), GALLO_MBX_ERR_HEAD);
}

TEST_F(GalloPfVfMbx, ADisconnectNamingAnotherTailIsAHeadError) {
  Connect();
  gallo_mbx_info copy = *pf_mbx();
  const u32 wrong = gallo_mbx_head_add(&copy, 1);
  ASSERT_NE(wrong, pf_mbx()->head);
  space.regs[pf_mbx()->mbmem_reg ^ 8] = wrong << 4 |
                                        static_cast<u32>(pf_mbx()->tail) << 8 |
                                        GALLO_MBX_HDR_DISCONNECT;
  EXPECT_EQ(pf_mbx()->ops.process(pf.get(), pf_mbx()), GALLO_MBX_ERR_HEAD);
}

// The VF's passes, each followed by one of the PF side, so that a VF
// polling inside its disconnect loop meets a PF that keeps polling.
gallo_hw* g_pf = nullptr;
gallo_mbx_info* g_pf_mbx = nullptr;
gallo_status (*g_vf_process)(gallo_hw*, gallo_mbx_info*) = nullptr;
gallo_status BothSides(gallo_hw* hw, gallo_mbx_info* mbx) {
  const gallo_status status = g_vf_process(hw, mbx);
  g_pf_mbx->ops.process(g_pf, g_pf_mbx);
  return status;
}

TEST_F(GalloPfVfMbx, DisconnectEndsOnBothSides) {
  Connect();
  g_pf = pf.get();
  g_pf_mbx = pf_mbx();
  g_vf_process = vf_mbx()->ops.process;
  vf_mbx()->ops.process = BothSides;
  vf_mbx()->ops.disconnect(vf_hw.get(), vf_mbx());
  EXPECT_EQ(vf_mbx()->state, GALLO_STATE_CLOSED);
  EXPECT_EQ(space.regs[gallo_reg::kMbxMem + 16 * 3 + 8], 0u);  // the VF's header word
  // The PF saw the disconnect and went back to connecting.
  EXPECT_EQ(pf_mbx()->state, GALLO_STATE_CONNECT);
  vf_mbx()->ops.process = g_vf_process;
  Connect();
  // A PF side that never answers: the budget runs out and the VF closes.
  pf_mbx()->state = GALLO_STATE_CLOSED;
  vf_mbx()->state = GALLO_STATE_CLOSED;
  Connect();
  ASSERT_EQ(vf_mbx()->timeout, GALLO_MBX_TIMEOUT);
  pf_mbx()->ops.disconnect(pf.get(), pf_mbx());
  EXPECT_EQ(pf_mbx()->state, GALLO_STATE_CLOSED);
  pf_mbx()->state = GALLO_STATE_CLOSED;
  vf_mbx()->state = GALLO_STATE_CLOSED;
  Connect();
  // With the budget spent by a failed transmit: one pass, then closed.
  vf_mbx()->timeout = 0;
  vf_mbx()->ops.disconnect(vf_hw.get(), vf_mbx());
  EXPECT_EQ(vf_mbx()->state, GALLO_STATE_CLOSED);
}

TEST_F(GalloPfVfMbx, AMessageLongerThanThePeerAcceptsIsRefusedBySize) {
  Connect();
  // A header announcing a message of 200 words arrives in a data window.
  u32 words[8] = {GALLO_TLV_FLAGS_MSG | 1 | 796u << 20, 1, 2, 3};
  // Write it as the VF's transmit window of four words.
  auto* m = vf_mbx();
  for (u16 i = 0; i < 4; ++i) {
    const u16 index = gallo_mbx_tail_add(m, i);
    space.regs[gallo_reg::kMbxMem + 16 * 3 + 8 + gallo_mbx_window_word(m, index)] = words[i];
  }
  const u16 tail = gallo_mbx_tail_add(m, 4);
  const u32 hdr = static_cast<u32>(tail) << 4 | static_cast<u32>(m->head) << 8 | GALLO_MBX_HDR_DATA;
  space.regs[gallo_reg::kMbxMem + 16 * 3 + 8] = hdr;
  EXPECT_EQ(pf_mbx()->ops.process(pf.get(), pf_mbx()), GALLO_MBX_ERR_SIZE);
  EXPECT_EQ(pf_mbx()->stats.rx_messages, 0u);
}

// ---- Switch-manager mailbox ----

// The switch manager's side, scripted header by header: it writes its
// header (tail, version, head) and its data into its half at 0x18400 and
// reads the PF's at 0x18600.
class GalloSmMbx : public Bench {
 protected:
  void SetUp() override { pf = NewPf(); }

  static u32 SmHeader(u32 tail, u32 version, u32 head) { return tail | version << 12 | head << 16; }
  u32 PfHeader() { return space.regs[gallo_reg::kSmMbxMem]; }
  gallo_status Pass(u32 header) {
    space.regs[gallo_reg::kSmMbxPeer] = header;
    return pf->mbx.ops.process(pf.get(), &pf->mbx);
  }

  // Version-0 then version-1 handshake.
  void Open() {
    if (pf->mbx.state == GALLO_STATE_CLOSED) {
      ASSERT_EQ(pf->mbx.ops.connect(pf.get(), &pf->mbx), GALLO_SUCCESS);
    }
    EXPECT_EQ((PfHeader() >> 12) & 0xF, 0u);  // connecting
    ASSERT_EQ(Pass(SmHeader(1, 0, 1)), GALLO_SUCCESS);
    EXPECT_EQ(pf->mbx.remote, 1);
    EXPECT_EQ((PfHeader() >> 12) & 0xF, 1u);
    ASSERT_EQ(Pass(SmHeader(1, 1, 1)), GALLO_SUCCESS);
    ASSERT_EQ(pf->mbx.state, GALLO_STATE_OPEN);
  }

  std::unique_ptr<gallo_hw> pf;
};

TEST_F(GalloSmMbx, ConnectsAndGetsTheLportMap) {
  Open();
  ASSERT_EQ(gallo_request_lport_map_pf(pf.get()), GALLO_SUCCESS);
  // The request sits in word 1 of the PF's half; its header announces it.
  EXPECT_EQ(space.regs[gallo_reg::kSmMbxMem + 1], GALLO_TLV_FLAGS_MSG | GALLO_PF_MSG_ID_LPORT_MAP);
  EXPECT_EQ(PfHeader() & 0xFFF, 2u);
  EXPECT_NE(space.regs[gallo_reg::kSmMbxCtrl] & GALLO_MBX_REQ, 0u);
  // The manager takes it and answers with mask 0xFF00 and glort 0x7000.
  space.regs[gallo_reg::kSmMbxPeer + 1] = GALLO_TLV_FLAGS_MSG | GALLO_PF_MSG_ID_LPORT_MAP | 8u << 20;
  space.regs[gallo_reg::kSmMbxPeer + 2] = GALLO_PF_ATTR_ID_LPORT_MAP | 4u << 20;
  space.regs[gallo_reg::kSmMbxPeer + 3] = 0xFF007000;
  ASSERT_EQ(Pass(SmHeader(4, 1, 2)), GALLO_SUCCESS);
  EXPECT_EQ(pf->dglort_map, 0xFF007000u);
  EXPECT_EQ((PfHeader() >> 16) & 0xFFF, 4u);  // the PF read up to the manager's tail
  EXPECT_EQ(pf->mbx.stats.tx_messages, 1u);
  EXPECT_EQ(pf->mbx.stats.rx_messages, 1u);

  // A forwarding rule goes out next, after the acknowledged request.
  const u8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(gallo_update_uc_addr_pf(pf.get(), 0x7001, mac, 5, true, 0), GALLO_SUCCESS);
  EXPECT_EQ(space.regs[gallo_reg::kSmMbxMem + 2], GALLO_TLV_FLAGS_MSG | 2u | 16u << 20);
  EXPECT_EQ(space.regs[gallo_reg::kSmMbxMem + 4], 0x22334455u);
  EXPECT_EQ(PfHeader() & 0xFFF, 7u);
  // The manager's error reply fills the error record.
  space.regs[gallo_reg::kSmMbxPeer + 4] = GALLO_TLV_FLAGS_MSG | 2u | 32u << 20;
  space.regs[gallo_reg::kSmMbxPeer + 5] = 0 | 28u << 20;
  space.regs[gallo_reg::kSmMbxPeer + 6] = static_cast<u32>(-12);
  for (u32 i = 7; i < 13; ++i) space.regs[gallo_reg::kSmMbxPeer + i] = i;
  ASSERT_EQ(Pass(SmHeader(13, 1, 7)), GALLO_SUCCESS);
  EXPECT_EQ(pf->sm_error.status, -12);
  EXPECT_EQ(pf->sm_error.entry[2].b, 12u);
  EXPECT_EQ(pf->mbx.stats.rx_parse_err, 0u);
}

TEST_F(GalloSmMbx, VersionZeroWhileOpenResets) {
  Open();
  EXPECT_EQ(Pass(SmHeader(1, 0, 1)), GALLO_ERR_RESET_REQUESTED);
  EXPECT_EQ(pf->mbx.state, GALLO_STATE_CONNECT);
}

TEST_F(GalloSmMbx, HeaderErrorsResetWithTheErrorFlag) {
  const HeaderCase cases[] = {
      {"version 2", SmHeader(1, 2, 1), GALLO_MBX_ERR_SM_VERSION},
      {"head 0", SmHeader(1, 1, 0), GALLO_MBX_ERR_TAIL},
      {"tail 0", SmHeader(0, 1, 1), GALLO_MBX_ERR_HEAD},
      {"tail 600", SmHeader(600, 1, 1), GALLO_MBX_ERR_HEAD},
      {"head past what was sent", SmHeader(1, 1, 5), GALLO_MBX_ERR_TAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    EXPECT_EQ(Pass(c.header), c.expected);
    EXPECT_EQ(PfHeader() >> 28, 1u);
    EXPECT_EQ(pf->mbx.state, GALLO_STATE_CONNECT);
    // The manager's reset request is answered with a clean connect header.
    EXPECT_EQ(Pass(SmHeader(1, 0, 1) | 1u << 28), GALLO_SUCCESS);
    EXPECT_EQ(PfHeader() >> 28, 0u);
  }
}

// The manager may leave every word in flight unacknowledged, but an
// acknowledgement one word short of that window resets the connection.
TEST_F(GalloSmMbx, AHeadOneWordBeforeTheWindowResets) {
  Open();
  ASSERT_EQ(gallo_request_lport_map_pf(pf.get()), GALLO_SUCCESS);
  ASSERT_EQ(Pass(SmHeader(1, 1, 2)), GALLO_SUCCESS);  // the request acknowledged
  u32 msg[16] = {};
  gallo_tlv_msg_test_create(msg, 1u << 5 | 1u << 6);
  ASSERT_EQ(pf->mbx.ops.enqueue_tx(pf.get(), &pf->mbx, msg), GALLO_SUCCESS);
  const u16 window_start = static_cast<u16>(pf->mbx.tail - pf->mbx.tail_len);
  ASSERT_EQ(window_start, 2u);
  ASSERT_EQ(Pass(SmHeader(1, 1, window_start)), GALLO_SUCCESS);
  EXPECT_EQ(pf->mbx.state, GALLO_STATE_OPEN);
  EXPECT_EQ(Pass(SmHeader(1, 1, window_start - 1u)), GALLO_MBX_ERR_TAIL);
  EXPECT_EQ(PfHeader() >> 28, 1u);
  EXPECT_EQ(pf->mbx.state, GALLO_STATE_CONNECT);
}

TEST_F(GalloSmMbx, PlatformFlagAnswersTheLportMapItself) {
  // No switch manager: the PF acknowledges its own words and places the
  // lport-map answer.
  space.regs[gallo_reg::kPlatform] = 1;
  auto alone = NewPf();
  ASSERT_EQ(alone->platform, 1);
  ASSERT_EQ(alone->mbx.ops.connect(alone.get(), &alone->mbx), GALLO_SUCCESS);
  for (int i = 0; i < 6; ++i) alone->mbx.ops.process(alone.get(), &alone->mbx);
  ASSERT_EQ(alone->mbx.state, GALLO_STATE_OPEN);
  ASSERT_EQ(gallo_request_lport_map_pf(alone.get()), GALLO_SUCCESS);
  for (int i = 0; i < 6; ++i) alone->mbx.ops.process(alone.get(), &alone->mbx);
  EXPECT_EQ(alone->dglort_map, 0xFF007000u);
}

}  // namespace gallo_mbx_test
