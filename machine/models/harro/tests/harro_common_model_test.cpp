// The Harro model's sideband, alternate-structure, RSS, counter, context,
// LAN transmit-queue and LLDP commands at register level (harro_rig.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "harro_rig.h"
#include "sim/models/harro_common_fw.h"
#include "sim/models/harro_sched.h"

namespace harro_common_model_test {
namespace {

using harro_rig::Answer;
using harro_rig::Command;
using harro_rig::Descriptor;
namespace hm = sim::harro;

// Each test drives the model through the rig's descriptors and register accesses, then compares
// the answers with the state its parts report directly, so a command that answers correctly but
// stores nothing still fails.
class HarroCommonModel : public harro_rig::HarroModelTest {
 protected:
  // The cast result is dereferenced unchecked, so the model must have a CommonControl part under
  // this name.
  hm::CommonControl& common() {
    return *dynamic_cast<hm::CommonControl*>(model_->FindPart("common"));
  }
  // Sends one sideband message: a 12-byte header with the address split into a 16-bit low part and
  // a 32-bit high part, both little-endian. Only opcode 1 appends data, giving 16 bytes; for other
  // opcodes the data argument is ignored.
  Answer Sideband(uint8_t dest, uint8_t opcode, uint16_t low, uint32_t high, uint32_t data,
                  uint8_t enables = 0x0F) {
    std::vector<uint8_t> m = {dest,
                              0,
                              opcode,
                              0x40,
                              enables,
                              0,
                              static_cast<uint8_t>(low),
                              static_cast<uint8_t>(low >> 8)};
    for (unsigned i = 0; i < 4; i++) m.push_back(static_cast<uint8_t>(high >> (8 * i)));
    if (opcode == 1) {
      for (unsigned i = 0; i < 4; i++) m.push_back(static_cast<uint8_t>(data >> (8 * i)));
    }
    Descriptor d;
    d.set_flags(0x0400);
    d.set_opcode(hm::kOpSideband);
    d.Set16(16, static_cast<uint16_t>(m.size()));
    return Send(0, d, m, 0, hm::kSetSideband);
  }
  // A scheduler node with room for a leaf (a parent of the last layer).
  uint32_t LeafParent() {
    auto& sched = *dynamic_cast<hm::SchedControl*>(model_->FindPart("sched"));
    (void)sched.Root(0);  // the port's tree is built at first use
    // Layers count from 0, so a parent of the last layer sits at kSchedLayers - 2. The child check
    // keeps two places free because the transmit-queue test adds two leaves under the one node
    // returned here.
    for (const hm::SchedElement& e : sched.Elements(0)) {
      if (e.layer + 2 == hm::kSchedLayers && e.children.size() + 2 <= hm::kSchedMaxChildren) {
        return e.teid;
      }
    }
    // The ASSERT macros cannot be used in a function that returns a value, so the failure is
    // recorded and the test carries on with teid 0.
    ADD_FAILURE() << "no leaf parent";
    return 0;
  }
  // The top byte is widened before its shift because a uint8_t promotes to int, and 0x80 or more
  // shifted by 24 would not fit in one. The caller must make sure that four bytes exist at the
  // offset.
  static uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  }
};

TEST_F(HarroCommonModel, SidebandSpacesWithByteEnables) {
  Start();
  ASSERT_EQ(Sideband(0x02, 1, 0x1234, 0x5, 0xAABBCCDD).desc.retval(), 0);
  // The high part lies above the 16-bit low part: 0x5 << 16 | 0x1234 is 0x51234.
  EXPECT_EQ(common().SidebandValue(0x02, 0x51234), 0xAABBCCDDu);
  // Only bytes 0 and 2 of the next write take.
  ASSERT_EQ(Sideband(0x02, 1, 0x1234, 0x5, 0x11223344, 0x05).desc.retval(), 0);
  // Enables 0x05 sets bits 0 and 2, so DD becomes 44 and BB becomes 22, while AA and CC stay from
  // the first write.
  EXPECT_EQ(common().SidebandValue(0x02, 0x51234), 0xAA22CC44u);
  Answer r = Sideband(0x02, 0, 0x1234, 0x5, 0);
  ASSERT_EQ(r.desc.retval(), 0);
  ASSERT_EQ(r.buffer.size(), 12u);
  EXPECT_EQ(Le32(r.buffer, 4), 0xAA22CC44u);
  EXPECT_EQ(Sideband(0x07, 0, 0, 0, 0).desc.retval(), 2);  // no such destination
}

TEST_F(HarroCommonModel, AlternateStructure) {
  Start();
  Descriptor w = Command(hm::kOpAltWrite);
  w.Set32(16, 5);
  w.Set32(20, 0x11);
  // One command carries two address and data pairs, at 16/20 and 24/28. With address 0xFFFFFFFF
  // the second pair is left out and the command still succeeds.
  w.Set32(24, 0xFFFFFFFF);
  w.Set32(28, 0x22);
  ASSERT_EQ(Send(w).desc.retval(), 0);
  EXPECT_EQ(common().AltValue(5), 0x11u);
  w.Set32(24, 2047);
  ASSERT_EQ(Send(w).desc.retval(), 0);
  EXPECT_EQ(common().AltValue(2047), 0x22u);
  Descriptor r = Command(hm::kOpAltRead);
  // The pairs are asked for in the opposite order to the write, which shows that each value
  // follows its address and not its place in the descriptor.
  r.Set32(16, 2047);
  r.Set32(24, 5);
  Answer a = Send(r);
  EXPECT_EQ(a.desc.Get32(20), 0x22u);
  EXPECT_EQ(a.desc.Get32(28), 0x11u);
  // Index 2047 was accepted above, so 2048 is the first one out of range.
  r.Set32(16, 2048);
  EXPECT_EQ(Send(r).desc.retval(), 14);
  common().SetAltResetNeeded(true);
  EXPECT_EQ(Send(Command(hm::kOpAltFinish)).desc.Get8(16), 0x02);
  ASSERT_EQ(Send(Command(hm::kOpAltReset)).desc.retval(), 0);
  EXPECT_EQ(common().AltValue(5), 0u);
}

TEST_F(HarroCommonModel, RssTablesBySizeCode) {
  Start();
  struct Case {
    uint16_t flags;
    uint16_t size;
    uint16_t retval;
  };
  // The low two flag bits pick the table and the next two its size code. 0x0005 is table 1 with
  // code 1, which needs 512 bytes, and 0x0009 is table 1 with code 2, which needs 2048. A length
  // that does not match the code is refused, as with 0x0001 and 512.
  const Case cases[] = {
      {0x0000, 64, 0},   {0x0000, 256, 14},  {0x0001, 128, 0},  {0x0005, 512, 0},
      {0x0009, 2048, 0}, {0x000A, 2048, 14}, {0x0001, 512, 14}, {0x0003, 128, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Descriptor d = Command(hm::kOpRssSetLut);
    d.Set16(16, 0x8000 | 7);
    d.Set16(18, c.flags);
    EXPECT_EQ(Send(0, d, std::vector<uint8_t>(c.size, 3)).desc.retval(), c.retval);
  }
  // The 2048 bytes come from the 0x0009 case; the refused cases after it must leave that table as
  // it was.
  EXPECT_EQ(common().RssLut(1, 0).size(), 2048u);
  Descriptor k = Command(hm::kOpRssSetKey);
  k.Set16(16, 0x8000 | 0x3FF);
  std::vector<uint8_t> key(52);
  for (unsigned i = 0; i < key.size(); i++) key[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(Send(0, k, key).desc.retval(), 0);
  Descriptor g = Command(hm::kOpRssGetKey);
  g.Set16(16, 0x8000 | 0x3FF);
  EXPECT_EQ(Send(0, g, {}, 52).buffer, key);
  g.Set16(16, 0x3FF);  // no valid bit
  EXPECT_EQ(Send(0, g, {}, 52).desc.retval(), 14);
}

TEST_F(HarroCommonModel, CountersAndContextArrays) {
  Start({{"dcbx_status", 7}});
  sim::RegisterFile& regs = model_->registers(0);
  // Poke sets the value on the model's side, so there is something for the host's write to fail to
  // change.
  regs.Poke(hm::kStat40, 0x12345678);
  Write(0, hm::kStat40, 0);  // read-only to the host
  EXPECT_EQ(Read(0, hm::kStat40), 0x12345678u);
  Write(0, hm::kVsiRxErrors + 4 * 767, 0x00020001);
  EXPECT_EQ(Read(0, hm::kVsiRxErrors + 4 * 767), 0x00020001u);
  // The stride of 0x2000 bytes holds 2048 words, so word 2047 is the last one of block 7. The next
  // two arrays are probed the same way: 0x800 bytes hold 512 words and 0x400 hold 256.
  Write(0, hm::kRxqCtx + 7 * 0x2000 + 4 * 2047, 0xCAFE);
  EXPECT_EQ(Read(0, hm::kRxqCtx + 7 * 0x2000 + 4 * 2047), 0xCAFEu);
  Write(0, hm::kCqCtx + 21 * 0x800 + 4 * 511, 0xBEEF);
  EXPECT_EQ(Read(0, hm::kCqCtx + 21 * 0x800 + 4 * 511), 0xBEEFu);
  Write(0, hm::kTxdbCtx + 4 * 0x400 + 4 * 255, 0xF00D);
  EXPECT_EQ(Read(0, hm::kTxdbCtx + 4 * 0x400 + 4 * 255), 0xF00Du);
  EXPECT_EQ(Read(0, hm::kDcbxStatus) & 7, 7u);
}

TEST_F(HarroCommonModel, TransmitQueuesKeepTheirContext) {
  Start();
  // An 8-byte group header, with the parent teid in bytes 0 to 3 and the queue count in byte 4,
  // then 48 bytes per queue: the id first and the 22-byte context from byte 8.
  std::vector<uint8_t> buf(8 + 2 * 48);
  const uint32_t parent = LeafParent();
  for (unsigned i = 0; i < 4; i++) buf[i] = static_cast<uint8_t>(parent >> (8 * i));
  buf[4] = 2;
  for (unsigned q = 0; q < 2; q++) {
    uint8_t* e = buf.data() + 8 + 48 * q;
    e[0] = static_cast<uint8_t>(10 + q);
    for (unsigned i = 0; i < 22; i++) e[8 + i] = static_cast<uint8_t>(q * 0x20 + i);
  }
  Descriptor d = Command(hm::kOpAddTxq);
  d.Set8(16, 1);
  Answer a = Send(0, d, buf);
  ASSERT_EQ(a.desc.retval(), 0);
  // This is a copy, so it still gives the teid of queue 10 after that queue has been disabled
  // below.
  std::map<uint16_t, hm::TxQueue> qs = common().TxQueues();
  ASSERT_EQ(qs.size(), 2u);
  EXPECT_EQ(qs[11].context[21], 0x20 + 21);
  EXPECT_EQ(qs[11].parent_teid, parent);
  // The answer fills in each queue's leaf teid at byte 4 of its entry; for the second queue that
  // is 8 + 48 + 4 = 60.
  EXPECT_EQ(Le32(a.buffer, 8 + 48 + 4), qs[11].teid);
  auto& sched = *dynamic_cast<hm::SchedControl*>(model_->FindPart("sched"));
  ASSERT_TRUE(sched.Element(qs[11].teid).has_value()) << "a leaf of the scheduler";
  EXPECT_EQ(sched.Element(qs[11].teid)->parent, parent);
  // A parent that does not exist is refused, nothing added.
  std::vector<uint8_t> orphan = buf;
  orphan[0] = 0xEE;
  orphan[1] = 0xEE;
  // Fresh ids make sure that the refusal comes from the parent (2) and not from ids already in use
  // (13).
  orphan[8] = 50;
  orphan[8 + 48] = 51;
  EXPECT_EQ(Send(0, d, orphan).desc.retval(), 2);
  EXPECT_EQ(common().TxQueues().size(), 2u);
  EXPECT_EQ(Send(0, d, buf).desc.retval(), 13);  // the ids are taken
  // Disable queue 10: one group of one queue (8 bytes).
  Descriptor x = Command(hm::kOpDisTxq);
  x.Set8(17, 1);
  const uint32_t leaf10 = qs[10].teid;
  EXPECT_EQ(Send(0, x, {buf[0], buf[1], buf[2], buf[3], 1, 0, 10, 0}).desc.retval(), 0);
  EXPECT_EQ(common().TxQueues().count(10), 0u);
  EXPECT_FALSE(sched.Element(leaf10).has_value()) << "its leaf goes with it";
  EXPECT_EQ(common().TxQueues().count(11), 1u);
  // The fault refuses one command although ids 20 and 21 are free. The same buffer then succeeds,
  // so the refused attempt must not have added either queue.
  model_->faults().Set("common.txq_exists", 1);
  buf[8] = 20;
  buf[8 + 48] = 21;
  EXPECT_EQ(Send(0, d, buf).desc.retval(), 13);
  EXPECT_EQ(Send(0, d, buf).desc.retval(), 0);
}

TEST_F(HarroCommonModel, LldpMibsAndCeeSummary) {
  Start();
  Descriptor g = Command(hm::kOpLldpGetMib);
  Answer local = Send(0, g, {}, 1500);
  ASSERT_EQ(local.desc.retval(), 0);
  const std::vector<uint8_t> frame = common().LocalMib();
  EXPECT_EQ(local.desc.Get16(18), frame.size());
  // The reply buffer may be longer than the MIB, so only the frame's own length is compared.
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), local.buffer.begin()));
  g.Set8(16, 1);
  EXPECT_EQ(Send(0, g, {}, 1500).desc.retval(), 2);                     // no remote MIB
  EXPECT_EQ(Send(0, Command(hm::kOpCeeCfg), {}, 32).desc.retval(), 2);  // IEEE mode
  std::array<uint8_t, 32> cee{};
  cee[0] = 4;
  common().SetCeeSummary(cee);
  EXPECT_EQ(Send(0, Command(hm::kOpCeeCfg), {}, 32).buffer[0], 4);
  // A set MIB replaces the TLVs after the Ethernet header.
  Descriptor s = Command(hm::kOpLldpSetMib);
  s.set_flags(0x2400);
  s.Set16(18, 4);
  ASSERT_EQ(Send(0, s, {0xFE, 0x02, 0xAA, 0xBB}).desc.retval(), 0);
  const std::vector<uint8_t> now = common().LocalMib();
  // The 14 header bytes kept from the old frame plus the 4 new TLV bytes.
  ASSERT_EQ(now.size(), 18u);
  EXPECT_EQ(now[14], 0xFE);
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 14, now.begin()));
}

}  // namespace
}  // namespace harro_common_model_test
