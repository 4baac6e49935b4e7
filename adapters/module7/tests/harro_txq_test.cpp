// Harro queue contexts and LAN transmit-queue commands: the packer against
// images built bit by bit from the context layouts, the context register
// arrays on the device model, and the buffer geometry of the transmit-queue
// commands.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "harro_common.h"
#include "harro_family.h"
#include "sim/models/harro_common_fw.h"
#include "sim/models/harro_sched.h"

namespace harro_txq_test {
namespace {

using harrofamily::HarroTest;
namespace hm = sim::harro;

// Bit and PutBits number bits from the lowest bit of byte 0, so bit 89 is bit 1 of byte 11, and
// they share no code with the packer they check. The packer tests need no device: they fill a
// record, pack it through a field table and compare the image. The fixture tests call Start first,
// and those that send commands then call InitAdminQueue. Register tests read the result back from
// the model, while command tests drain the log, make a call and inspect the logged descriptor, or
// check that a refused call logged nothing.
bool Bit(const u8* image, u32 n) {
  return (image[n / 8] >> (n % 8)) & 1;
}

// Sets `width` bits of `value` from bit `lsb`, one bit at a time.
void PutBits(u8* image, u32 lsb, u32 width, u64 value) {
  // Bits are only ever set here, never cleared, so the image must start out zeroed. The limit of
  // 64 keeps the shift of `value` within its width.
  for (u32 i = 0; i < width && i < 64; i++) {
    const u32 n = lsb + i;
    if ((value >> i) & 1) image[n / 8] |= static_cast<u8>(1u << (n % 8));
  }
}

// The field runs from bit 1 of byte 11 to bit 5 of byte 12, so it shares both bytes with
// neighbours. A zero background shows stray bits being set, and an all-ones background shows
// neighbours being cleared.
TEST(HarroPacker, ThirteenBitFieldAtBit89LeavesItsNeighbours) {
  struct Rec {
    u16 v;
  };
  const harro_ctx_ele table[] = {HARRO_CTX_STORE(Rec, v, 13, 89), {0, 0, 0, 0}};
  for (u8 fill : {u8{0x00}, u8{0xFF}}) {
    SCOPED_TRACE(fill);
    std::array<u8, 16> image;
    image.fill(fill);
    // The value is the inverse of the background, so each field bit has to change. 0xFFFF also has
    // three bits more than the field holds, and these must not reach bits 102 to 104.
    const Rec rec = {static_cast<u16>(fill == 0 ? 0xFFFF : 0x0000)};
    ASSERT_EQ(harro_set_ctx(reinterpret_cast<const u8*>(&rec), image.data(), table), HARRO_SUCCESS);
    for (u32 n = 80; n < 112; n++) {
      const bool in_field = n >= 89 && n <= 101;
      EXPECT_EQ(Bit(image.data(), n), in_field ? fill == 0 : fill != 0) << "bit " << n;
    }
  }
}

// The receive context's layout as listed for the module: {bits, lsb}.
struct Layout {
  u32 width, lsb;
};
// The order must match `values` in the test below, because the two are paired by index. The gaps,
// such as bits 21 to 31 or bit 118, belong to no field and must stay zero in the packed image.
constexpr Layout kRxLayout[] = {{13, 0},  {8, 13},  {57, 32}, {13, 89},  {7, 102},
                                {5, 109}, {2, 114}, {1, 116}, {1, 117},  {1, 119},
                                {4, 120}, {2, 124}, {1, 127}, {14, 174}, {1, 193},
                                {1, 194}, {1, 195}, {1, 196}, {3, 198},  {1, 201}};

TEST(HarroPacker, ReceiveContextAgainstAHandMadeImage) {
  harro_rlan_ctx rx = {};
  rx.head = 0x1FFF;
  rx.f13 = 0xA5;
  // This value uses all 57 bits: from bit 32 it fills bytes 4 to 10 and ends in bit 0 of byte 11.
  // The ring length starts in the next bit of that same byte.
  rx.base = 0x01FEDCBA98765432ull;
  rx.qlen = 0x1234;
  rx.dbuf = 0x7F;
  rx.f109 = 0x15;
  rx.f114 = 2;
  rx.dsize = 1;
  rx.f117 = 1;
  rx.f119 = 1;
  rx.f120 = 0xA;
  rx.f124 = 1;
  rx.f127 = 1;
  rx.rxmax = 0x2600;
  rx.f193 = 1;
  rx.f195 = 1;
  rx.f198 = 5;
  rx.f201 = 1;
  const u64 values[] = {rx.head,  rx.f13,  rx.base, rx.qlen, rx.dbuf, rx.f109, rx.f114,
                        rx.dsize, rx.f117, rx.f119, rx.f120, rx.f124, rx.f127, rx.rxmax,
                        rx.f193,  rx.f194, rx.f195, rx.f196, rx.f198, rx.f201};
  std::array<u8, 32> expected{};
  for (size_t i = 0; i < std::size(kRxLayout); i++) {
    PutBits(expected.data(), kRxLayout[i].lsb, kRxLayout[i].width, values[i]);
  }
  std::array<u8, 32> image{};
  ASSERT_EQ(harro_set_ctx(reinterpret_cast<const u8*>(&rx), image.data(), harro_rlan_ctx_info),
            HARRO_SUCCESS);
  EXPECT_EQ(image, expected);
  // Values wider than their fields are cut to the field.
  rx.qlen = 0xFFFF;
  // The fields on either side of the ring length are zeroed, so a set bit at 88 or 102 could only
  // have spilled out of it.
  rx.dbuf = 0;
  rx.f13 = 0;
  rx.base = 0;
  image.fill(0);
  ASSERT_EQ(harro_set_ctx(reinterpret_cast<const u8*>(&rx), image.data(), harro_rlan_ctx_info),
            HARRO_SUCCESS);
  for (u32 n = 89; n <= 101; n++) EXPECT_TRUE(Bit(image.data(), n)) << n;
  EXPECT_FALSE(Bit(image.data(), 102)) << "the ring length does not reach the next field";
  EXPECT_FALSE(Bit(image.data(), 88));
  // And the unpacker gives the record back.
  harro_rlan_ctx back = {};
  // The input is the image built by PutBits, not the packer's output, so a mistake shared by
  // packer and unpacker cannot cancel itself out.
  ASSERT_EQ(harro_get_ctx(expected.data(), reinterpret_cast<u8*>(&back), harro_rlan_ctx_info),
            HARRO_SUCCESS);
  EXPECT_EQ(back.base, 0x01FEDCBA98765432ull);
  EXPECT_EQ(back.rxmax, 0x2600u);
  EXPECT_EQ(back.f198, 5);
}

TEST(HarroPacker, FieldsThatDoNotFitStayInsideTheContext) {
  // The transmit LAN context's last entry (122 bits from a byte at 171):
  // bits 171-175 of byte 21, nothing past the 22 bytes.
  harro_tlan_ctx tx = {};
  tx.f171 = 0xFF;
  std::array<u8, 24> image{};
  // These two bytes lie past the context and act as guards. 0xAA mixes ones and zeros, so a stray
  // write of either kind is likely to show.
  image[22] = 0xAA;
  image[23] = 0xAA;
  ASSERT_EQ(harro_set_ctx(reinterpret_cast<const u8*>(&tx), image.data(), harro_tlan_ctx_info),
            HARRO_SUCCESS);
  EXPECT_EQ(image[21], 0xF8);
  EXPECT_EQ(image[22], 0xAA);
  EXPECT_EQ(image[23], 0xAA);
  // The completion context's eight bits at 161 reach bit 168.
  harro_cq_ctx cq = {};
  // Starting at bit 1 of byte 20, an eight-bit field needs nine bits counted from the byte's
  // start, so its top bit lands in bit 0 of byte 21.
  cq.f161 = 0xFF;
  std::array<u8, 88> cimage{};
  ASSERT_EQ(harro_set_ctx(reinterpret_cast<const u8*>(&cq), cimage.data(), harro_cq_ctx_info),
            HARRO_SUCCESS);
  for (u32 n = 158; n < 172; n++) EXPECT_EQ(Bit(cimage.data(), n), n >= 161 && n <= 168) << n;
  // A field of another size is refused; the fields before it are packed.
  struct Odd {
    u8 a;
    u8 b[3];
  };
  // The second member is three bytes long, which matches no integer size.
  const harro_ctx_ele odd[] = {
      HARRO_CTX_STORE(Odd, a, 8, 0), HARRO_CTX_STORE(Odd, b, 24, 8), {0, 0, 0, 0}};
  const Odd o = {0x5A, {1, 2, 3}};
  std::array<u8, 8> oimage{};
  // Packing is not all or nothing: after an error the image keeps the fields that came before the
  // refused entry, here byte 0.
  EXPECT_EQ(harro_set_ctx(reinterpret_cast<const u8*>(&o), oimage.data(), odd),
            HARRO_ERR_INVALID_SIZE);
  EXPECT_EQ(oimage[0], 0x5A);
  EXPECT_EQ(oimage[1], 0);
}

class HarroQueueContext : public HarroTest {
 protected:
  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not
  // the test that called it.
  void Start() {
    StartMachine();
    ASSERT_TRUE(started());
  }
  hm::CommonControl& common() {
    return *dynamic_cast<hm::CommonControl*>(model().FindPart("common"));
  }
  // A scheduler node with room for a leaf (a parent of the last layer).
  uint32_t LeafParent() {
    auto& sched = *dynamic_cast<hm::SchedControl*>(model().FindPart("sched"));
    (void)sched.Root(0);  // the port's tree is built at first use
    for (const hm::SchedElement& e : sched.Elements(0)) {
      // Layers count from 0, so with N layers the last is N-1 and this picks one at N-2. It asks
      // for room for two more children, since the add-queue test sends two different queues under
      // the same parent.
      if (e.layer + 2 == hm::kSchedLayers && e.children.size() + 2 <= hm::kSchedMaxChildren) {
        return e.teid;
      }
    }
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and 0 is returned.
    ADD_FAILURE() << "no leaf parent";
    return 0;
  }
};

// Each context is spread over several register arrays, one per 32-bit word, with one slot per
// queue. The tests use the highest index accepted and then the one after it, which must be
// refused.
TEST_F(HarroQueueContext, ContextRegisterArrays) {
  Start();
  harro_rlan_ctx rx = {};
  rx.qlen = 512;
  rx.base = 0x1000;
  ASSERT_EQ(harro_write_rxq_ctx(hw(), &rx, 2047), HARRO_SUCCESS);
  EXPECT_EQ(rx.f201, 1) << "the writer sets the last field";
  std::array<u8, 32> image{};
  // The record is packed after the write because the writer changes it: packed earlier, the image
  // would lack the last field and the word comparison would fail.
  ASSERT_EQ(harro_set_ctx(reinterpret_cast<const u8*>(&rx), image.data(), harro_rlan_ctx_info),
            HARRO_SUCCESS);
  for (u32 i = 0; i < 8; i++) {
    // Words are assembled with the lowest byte first. The top byte is made unsigned before its
    // shift, because a byte of 0x80 or more shifted by 24 does not fit a signed int.
    const u32 word = image[4 * i] | image[4 * i + 1] << 8 | image[4 * i + 2] << 16 |
                     static_cast<u32>(image[4 * i + 3]) << 24;
    // The stride of 0x2000 is 2048 queues of 4 bytes. Queue 2047 sits at offset 0x1FFC, the last
    // slot of each array, so word 1 is at 0x3FFC and an off-by-one index would land in the next
    // array.
    EXPECT_EQ(regs().Peek(hm::kRxqCtx + i * 0x2000 + 4 * 2047), word) << i;
  }
  // The trace is emptied here so that the check below sees just the refused calls.
  model().function(0).SetTracing(true);
  (void)Trace();
  EXPECT_EQ(harro_write_rxq_ctx(hw(), &rx, 2048), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_clear_rxq_ctx(hw(), 2048), HARRO_ERR_INVALID_PARAMETER);
  // Index 0 is in range, so the null pointer alone causes these refusals.
  EXPECT_EQ(harro_write_rxq_ctx(hw(), nullptr, 0), HARRO_ERR_BAD_POINTER);
  EXPECT_EQ(harro_copy_rxq_ctx_to_hw(hw(), nullptr, 0), HARRO_ERR_BAD_POINTER);
  EXPECT_EQ(harro_write_cq_ctx(hw(), nullptr, 0), HARRO_ERR_BAD_POINTER);
  EXPECT_TRUE(Trace().empty()) << "refused writes touch no register";
  ASSERT_EQ(harro_clear_rxq_ctx(hw(), 2047), HARRO_SUCCESS);
  for (u32 i = 0; i < 8; i++) EXPECT_EQ(regs().Peek(hm::kRxqCtx + i * 0x2000 + 4 * 2047), 0u);

  // The completion context's 64-byte block fills words 6-21.
  harro_cq_ctx cq = {};
  // Each byte holds its position plus one, so a swapped or shifted byte is visible. Word 6 takes
  // bytes 1 to 4 and reads 0x04030201; word 21 takes 61 to 64 and reads 0x403F3E3D.
  for (u32 i = 0; i < 64; i++) cq.block[i] = static_cast<u8>(i + 1);
  cq.base = 0x3;
  ASSERT_EQ(harro_write_cq_ctx(hw(), &cq, 511), HARRO_SUCCESS);
  EXPECT_EQ(regs().Peek(hm::kCqCtx + 4 * 511), 3u);
  EXPECT_EQ(regs().Peek(hm::kCqCtx + 6 * 0x800 + 4 * 511), 0x04030201u);
  EXPECT_EQ(regs().Peek(hm::kCqCtx + 21 * 0x800 + 4 * 511), 0x403F3E3Du);
  EXPECT_EQ(harro_write_cq_ctx(hw(), &cq, 512), HARRO_ERR_INVALID_PARAMETER);
  // Word 21 is the last of the context, so finding it zero shows that the clear reaches past the
  // fields and through the block.
  ASSERT_EQ(harro_clear_cq_ctx(hw(), 511), HARRO_SUCCESS);
  EXPECT_EQ(regs().Peek(hm::kCqCtx + 21 * 0x800 + 4 * 511), 0u);

  harro_txdb_ctx db = {};
  db.f144 = 0x1FFF;
  ASSERT_EQ(harro_write_txdb_ctx(hw(), &db, 255), HARRO_SUCCESS);
  // Bit 144 is bit 16 of word 4, since 4 * 32 + 16 = 144. Here the stride is 0x400, or 256
  // contexts of 4 bytes.
  EXPECT_EQ(regs().Peek(hm::kTxdbCtx + 4 * 0x400 + 4 * 255), 0x1FFFu << 16);
  EXPECT_EQ(harro_write_txdb_ctx(hw(), &db, 256), HARRO_ERR_INVALID_PARAMETER);
  ASSERT_EQ(harro_clear_txdb_ctx(hw(), 255), HARRO_SUCCESS);
  EXPECT_EQ(regs().Peek(hm::kTxdbCtx + 4 * 0x400 + 4 * 255), 0u);
}

TEST_F(HarroQueueContext, AddQueueBufferGeometry) {
  Start();
  InitAdminQueue();
  // A group header takes 8 bytes and each queue entry 48, so one group with one queue is exactly
  // 56 bytes.
  std::vector<u8> buf(8 + 48);
  auto* grp = reinterpret_cast<harro_aqc_add_tx_qgrp*>(buf.data());
  grp->parent_teid = LeafParent();
  grp->num_txqs = 1;
  grp->txqs[0].txq_id = 33;
  harro_tlan_ctx tx = {};
  tx.base = 0x12345;
  tx.f168 = 5;
  ASSERT_EQ(
      harro_set_ctx(reinterpret_cast<const u8*>(&tx), grp->txqs[0].txq_ctx, harro_tlan_ctx_info),
      HARRO_SUCCESS);
  (void)TakeLog();
  // Each of these calls differs from the accepted one below in a single argument: the pointer, the
  // group count, a buffer one byte short, and a count of two where one group is present.
  EXPECT_EQ(harro_aq_add_lan_txq(hw(), 1, nullptr, 56, nullptr), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_aq_add_lan_txq(hw(), 128, grp, 56, nullptr), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_aq_add_lan_txq(hw(), 1, grp, 55, nullptr), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_aq_add_lan_txq(hw(), 2, grp, 56, nullptr), HARRO_ERR_INVALID_PARAMETER)
      << "a second group header past the buffer";
  EXPECT_TRUE(TakeLog().empty());
  ASSERT_EQ(harro_aq_add_lan_txq(hw(), 1, grp, 56, nullptr), HARRO_SUCCESS);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), 0x0C30);
  EXPECT_EQ(log[0].desc.Get8(16), 1);
  EXPECT_NE(log[0].desc.flags() & HARRO_AQ_FLAG_RD, 0);
  const auto queues = common().TxQueues();
  ASSERT_EQ(queues.count(33), 1u);
  EXPECT_EQ(queues.at(33).teid, grp->txqs[0].q_teid) << "the TEID comes back in the buffer";
  EXPECT_TRUE(
      std::equal(queues.at(33).context.begin(), queues.at(33).context.end(), grp->txqs[0].txq_ctx));
  // "Already exists" from the firmware comes back as -100 with code 13.
  model().faults().Set("common.txq_exists", 1);
  // Queue 34 has not been added before, so the error comes from the fault set above and not from a
  // real duplicate.
  grp->txqs[0].txq_id = 34;
  EXPECT_EQ(harro_aq_add_lan_txq(hw(), 1, grp, 56, nullptr), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(hw()->adminq.sq_last_status, HARRO_AQ_RC_EEXIST);
}

TEST_F(HarroQueueContext, DisableQueueBufferGeometry) {
  Start();
  InitAdminQueue();
  struct Case {
    const char* name;
    std::vector<u8> groups;  // headers with their counts; ids zero
    u8 num_groups;
    harro_status status;
  };
  // A group is a 6-byte header with the count in byte 4, then 2 bytes per queue id. An even count
  // gets 2 bytes of padding to reach a multiple of 4: one queue takes 8 bytes, two take 10 + 2 =
  // 12, and three take 12 with no padding.
  auto group = [](u8 n) {
    std::vector<u8> g(6 + 2 * n + (n % 2 == 0 ? 2 : 0));
    g[4] = n;
    return g;
  };
  std::vector<u8> two = group(2), three = group(3), one = group(1);
  ASSERT_EQ(two.size(), 12u);
  ASSERT_EQ(three.size(), 12u);
  std::vector<u8> both = one;
  both.insert(both.end(), two.begin(), two.end());
  // Both ids still fit in these 10 bytes and only the padding is cut off, yet the size must be
  // refused.
  std::vector<u8> short_two(two.begin(), two.end() - 2);
  const Case cases[] = {
      {"two queues in 12 bytes", two, 1, HARRO_SUCCESS},
      {"three queues in 12 bytes", three, 1, HARRO_SUCCESS},
      {"two queues in 10 bytes", short_two, 1, HARRO_ERR_INVALID_PARAMETER},
      {"groups of 1 and 2 queues", both, 2, HARRO_SUCCESS},
      {"two groups counted, one there", two, 2, HARRO_ERR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The command takes a writable buffer, so each case works on its own copy.
    std::vector<u8> buf = c.groups;
    (void)TakeLog();
    EXPECT_EQ(harro_aq_dis_lan_txq(hw(), c.num_groups, buf.data(), static_cast<u16>(buf.size()),
                                   HARRO_NO_RESET, 0, nullptr),
              c.status);
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), c.status == HARRO_SUCCESS ? 1u : 0u);
    if (log.empty()) continue;
    EXPECT_EQ(log[0].desc.Get8(16), 0x08);
    EXPECT_EQ(log[0].desc.Get8(17), c.num_groups);
    EXPECT_EQ(log[0].desc.Get16(18), 0x1400);
  }
  // No groups and no reset leaves the command nothing to do. The same empty call is accepted
  // further down once a VM reset is asked for.
  EXPECT_EQ(harro_aq_dis_lan_txq(hw(), 0, nullptr, 0, HARRO_NO_RESET, 0, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_aq_dis_lan_txq(hw(), 128, two.data(), 12, HARRO_NO_RESET, 0, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  (void)TakeLog();
  // A VM reset without a buffer carries the VM number.
  ASSERT_EQ(harro_aq_dis_lan_txq(hw(), 0, nullptr, 0, HARRO_VM_RESET, 0x7FF, nullptr),
            HARRO_SUCCESS);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.Get8(16), 0x09);
  EXPECT_EQ(log[0].desc.Get16(18), 0x1400 | 0x3FF);
  // No buffer goes with this command, so the descriptor must not announce one.
  EXPECT_EQ(log[0].desc.flags() & HARRO_AQ_FLAG_BUF, 0);
}

TEST_F(HarroQueueContext, MoveReconfigureChecks) {
  Start();
  InitAdminQueue();
  u8 buf[16] = {};
  u32 blocked = 0;
  u8 moved = 0;
  // The timeout of 51 is one above the largest accepted value, which the successful call below
  // uses.
  EXPECT_EQ(harro_aq_move_recfg_txq(hw(), 1, true, false, false, false, 51, nullptr, buf, 16,
                                    &moved, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  // A null pointer is refused here with only the second flag set, though the successful call also
  // passes null, with all four flags set.
  EXPECT_EQ(harro_aq_move_recfg_txq(hw(), 1, false, true, false, false, 5, nullptr, buf, 16, &moved,
                                    nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  // With neither of the first two flags set there is no operation to perform. The pointer is valid
  // this time, so it cannot be the cause.
  EXPECT_EQ(harro_aq_move_recfg_txq(hw(), 1, false, false, false, false, 5, &blocked, buf, 16,
                                    &moved, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  (void)TakeLog();
  ASSERT_EQ(harro_aq_move_recfg_txq(hw(), 3, true, true, true, true, 50, nullptr, buf, 16, &moved,
                                    nullptr),
            HARRO_SUCCESS);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.Get8(16), 0x0F);
  EXPECT_EQ(log[0].desc.Get8(17), 3);
  // The timeout is stored shifted left by two bits: 50 * 4 = 200.
  EXPECT_EQ(log[0].desc.Get8(19), 200);
  EXPECT_EQ(moved, 3);
}

// The port info is a bare local with only `hw` filled in, and the admin queue is not initialised,
// so each refusal has to come from the argument checks alone.
TEST_F(HarroQueueContext, EnableRefusesBeforeTheLock) {
  Start();
  harro_port_info pi = {};
  pi.hw = hw();
  // 8 + 2 * 48 = 104 bytes, the exact size for two queues, so the buffer size gives no reason to
  // refuse the calls that pass 104.
  std::vector<u8> buf(8 + 2 * 48);
  auto* grp = reinterpret_cast<harro_aqc_add_tx_qgrp*>(buf.data());
  grp->num_txqs = 2;
  EXPECT_EQ(harro_ena_vsi_txq(&pi, 0, 0, 0, 1, grp, 104, nullptr), HARRO_ERR_WRONG_CONFIGURATION)
      << "port not ready";
  // Repeating the same call with the port ready changes the error, which shows that the port state
  // is checked before the queue count.
  pi.port_state = HARRO_SCHED_PORT_STATE_READY;
  EXPECT_EQ(harro_ena_vsi_txq(&pi, 0, 0, 0, 1, grp, 104, nullptr), HARRO_ERR_MAX_LIMIT);
  grp->num_txqs = 1;
  // Now the group holds one queue, but two groups are asked for, and that exceeds the limit as
  // well.
  EXPECT_EQ(harro_ena_vsi_txq(&pi, 0, 0, 0, 2, grp, 56, nullptr), HARRO_ERR_MAX_LIMIT);
  EXPECT_EQ(harro_dis_vsi_txq(&pi, 0, 0, 0, nullptr, nullptr, nullptr, HARRO_NO_RESET, 0, nullptr),
            HARRO_ERR_WRONG_CONFIGURATION)
      << "no queues and no reset";
}

}  // namespace
}  // namespace harro_txq_test
