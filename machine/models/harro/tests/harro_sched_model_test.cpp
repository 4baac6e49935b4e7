// The Harro model's transmit scheduler at register level, through a bare
// send queue (harro_rig.h): the default topology and port ETS answers,
// element adds, deletes and configures with the firmware's refusals, the
// rate-limit profiles, and the rebuild after a PF reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "harro_rig.h"
#include "sim/models/harro_sched.h"

namespace harro_sched_model_test {
namespace {

using harro_rig::Answer;
using harro_rig::Command;
using harro_rig::Descriptor;
namespace fw = sim::harro;

// Neither helper checks bounds: four bytes from `at` must lie inside the buffer.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The helpers that send a command use PF 0's admin queue and return the answer unchecked, so that
// a test can expect a refusal as well as a success.
class HarroSchedModel : public harro_rig::HarroModelTest {
 protected:
  fw::SchedControl& sched() { return *dynamic_cast<fw::SchedControl*>(model_->FindPart("sched")); }
  // The default size is one whole rig buffer; a smaller one lets a test ask with too little room.
  Answer Topology(uint8_t port = 0, uint16_t size = 4096) {
    Descriptor d = Command(0x0400);
    d.Set8(16, port);
    return Send(0, d, {}, size);
  }
  // One group of `n` generic elements under `parent`.
  Answer Add(uint32_t parent, uint16_t n) {
    // The group is an 8-byte header (parent at 0, count at 4) and 24-byte elements with their type
    // at byte 8. For n = 3 that is 80 bytes, with types at 16, 40 and 64. The count field is one
    // byte, so n must stay below 256. The new ids are read from the answer, at byte 4 of each
    // element.
    std::vector<uint8_t> buf(8 + 24 * n);
    PutLe32(buf, 0, parent);
    buf[4] = static_cast<uint8_t>(n);
    for (uint16_t i = 0; i < n; i++) buf[8 + 24 * i + 8] = fw::kElemGeneric;
    Descriptor d = Command(0x0401);
    d.set_flags(static_cast<uint16_t>(d.flags() | 0x0400));
    d.Set16(16, 1);
    return Send(0, d, buf);
  }
  // The same 8-byte header as in an add, but followed by bare 4-byte ids, which makes 12 bytes for
  // one element.
  Answer Delete(uint32_t parent, uint32_t teid) {
    std::vector<uint8_t> buf(12);
    PutLe32(buf, 0, parent);
    buf[4] = 1;
    PutLe32(buf, 8, teid);
    Descriptor d = Command(0x040F);
    d.Set16(16, 1);
    return Send(0, d, buf);
  }
  // One profile element (level, type, id).
  Answer Profile(uint16_t opcode, uint8_t level, uint8_t type, uint16_t id = 0) {
    // An add leaves the id 0 and finds the assigned one in bytes 2-3 of the answer; a removal
    // passes that id back in.
    std::vector<uint8_t> buf(12);
    buf[0] = level;
    buf[1] = type;
    buf[2] = static_cast<uint8_t>(id);
    buf[3] = static_cast<uint8_t>(id >> 8);
    Descriptor d = Command(opcode);
    d.Set16(16, 1);
    return Send(0, d, buf);
  }
  // The bits of `valid` choose which ids count: 0x2 for cir, 0x4 for eir, 0x8 for srl. Only the
  // low byte of cir and eir is written, so those ids must stay below 256.
  Answer Configure(uint32_t teid, uint8_t valid, uint16_t cir, uint16_t eir, uint16_t srl) {
    std::vector<uint8_t> buf(24);
    PutLe32(buf, 4, teid);
    buf[9] = valid;
    buf[12] = static_cast<uint8_t>(cir);
    buf[16] = static_cast<uint8_t>(eir);
    buf[20] = static_cast<uint8_t>(srl);
    buf[21] = static_cast<uint8_t>(srl >> 8);
    Descriptor d = Command(0x0403);
    d.Set16(16, 1);
    return Send(0, d, buf);
  }
};

TEST_F(HarroSchedModel, DefaultTopologyAndPortEts) {
  Start();
  const Answer a = Topology();
  ASSERT_EQ(a.desc.retval(), 0);
  ASSERT_EQ(a.desc.Get8(17), 1) << "one branch";
  EXPECT_EQ(a.buffer[4], 9);
  const uint8_t types[9] = {1, 2, 4, 3, 3, 3, 3, 3, 5};
  // The root's parent is 0, and each later element must name the one before it, so the nine
  // elements form a single chain.
  uint32_t parent = 0;
  for (int j = 0; j < 9; j++) {
    SCOPED_TRACE(j);
    EXPECT_EQ(a.buffer[8 + 24 * j + 8], types[j]);
    EXPECT_EQ(Le32(a.buffer, 8 + 24 * j), parent);
    parent = Le32(a.buffer, 8 + 24 * j + 4);
  }
  // One branch takes 8 + 9 * 24 = 224 bytes.
  EXPECT_EQ(Topology(0, 200).desc.retval(), 9) << "a buffer below one branch";
  // Hostile counts: the claimed branches and every whole branch's header.
  model_->faults().Set("sched.topo_overcount", 200);
  const Answer over = Topology();
  ASSERT_EQ(over.desc.retval(), 0);
  EXPECT_EQ(over.desc.Get8(17), 200);
  // 4096 / 224 gives 18 whole branches, so 18 headers fit in the buffer although 200 are claimed.
  for (int b = 0; b < 18; b++) EXPECT_EQ(over.buffer[224 * b + 4], 200) << b;
  EXPECT_EQ(over.buffer[8 + 8], a.buffer[8 + 8]) << "the elements stay";
  model_->faults().Clear("sched.topo_overcount");
  EXPECT_EQ(Topology().desc.Get8(17), 1);

  const uint32_t root = sched().Root(0);
  Descriptor d = Command(0x040E);
  d.Set32(16, root);
  Answer ets = Send(0, d, {}, 64);
  ASSERT_EQ(ets.desc.retval(), 0);
  EXPECT_EQ(Le32(ets.buffer, 0), root);
  EXPECT_EQ(ets.buffer[4], 0x01);
  EXPECT_EQ(Le32(ets.buffer, 32), root + 1) << "class 0's node";
  for (int tc = 1; tc < 8; tc++) EXPECT_EQ(Le32(ets.buffer, 32 + 4 * tc), 0xFFFFFFFFu) << tc;
  // The eight class slots of 4 bytes start at byte 32 and end at 64, so a 32-byte buffer has no
  // room for them.
  EXPECT_EQ(Send(0, d, {}, 32).desc.retval(), 9);
  d.Set32(16, root + 1);
  EXPECT_EQ(Send(0, d, {}, 64).desc.retval(), 2) << "not a root";
}

TEST_F(HarroSchedModel, AddsDeletesAndTheirRefusals) {
  Start();
  const uint32_t root = sched().Root(0);
  // The default branch has consecutive ids: root, class, entry point, five generic nodes and the
  // leaf at root + 8. The offsets in these tests rely on that.
  const uint32_t tc = root + 1;
  const uint32_t entry = root + 2;
  // The entry point already has its default child, so this add brings it to four. Five more would
  // make nine, over the limit of eight.
  Answer a = Add(entry, 3);
  ASSERT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(a.desc.Get16(18), 1) << "one group";
  const uint32_t first = Le32(a.buffer, 8 + 4);
  EXPECT_EQ(Le32(a.buffer, 8), entry) << "the parent written back";
  EXPECT_EQ(sched().Element(first)->layer, 3u);
  EXPECT_EQ(Add(entry, 5).desc.retval(), 16) << "3 + 5 > 8 children";
  EXPECT_EQ(sched().Element(entry)->children.size(), 4u) << "nothing of the refused group";
  EXPECT_EQ(Add(0x77777, 1).desc.retval(), 2);
  const uint32_t leaf = root + 8;
  EXPECT_EQ(Add(leaf, 1).desc.retval(), 16) << "under a leaf";

  // The parent named here is the right one, so the refusal comes from the children alone. The next
  // delete names an existing leaf under the wrong parent and gets 2 instead.
  EXPECT_EQ(Delete(tc, entry).desc.retval(), 12) << "a node with children";
  EXPECT_EQ(Delete(entry, leaf).desc.retval(), 2) << "not its child";
  Answer del = Delete(entry, first);
  EXPECT_EQ(del.desc.retval(), 0);
  EXPECT_EQ(del.desc.Get16(18), 1);
  EXPECT_FALSE(sched().Element(first).has_value());

  // The fault's value is the opcode whose answer is to be short. It acts on one command, so the
  // second add below reports its true count.
  model_->faults().Set("sched.short_count", 0x0401);
  Answer short_add = Add(entry, 1);
  EXPECT_EQ(short_add.desc.retval(), 0);
  EXPECT_EQ(short_add.desc.Get16(18), 0) << "added, but answered one fewer";
  EXPECT_EQ(Add(entry, 1).desc.Get16(18), 1) << "once";
}

TEST_F(HarroSchedModel, ProfilesAndTheElementsThatUseThem) {
  Start();
  const uint32_t node = sched().Root(0) + 3;  // layer 3
  // Profile levels run one above the element layers, so a node on layer 3 takes profiles of level
  // 4.
  Answer p = Profile(0x0410, 4, 0);
  ASSERT_EQ(p.desc.retval(), 0);
  const uint16_t id = static_cast<uint16_t>(p.buffer[2] | p.buffer[3] << 8);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(Profile(0x0410, 4, 0).buffer[2], 2) << "ids per level and type";
  EXPECT_EQ(Profile(0x0410, 10, 0).desc.retval(), 14) << "no level 10";

  EXPECT_EQ(Configure(node, 0x2, 9, 0, 0).desc.retval(), 1) << "an unknown profile";
  EXPECT_EQ(Configure(node, 0x2, id, 0, 0).desc.retval(), 0);
  EXPECT_EQ(sched().Element(node)->cir_id, id);
  EXPECT_EQ(Profile(0x0415, 4, 0, id).desc.retval(), 12) << "still used";
  Answer shared = Profile(0x0410, 4, 2);
  const uint16_t srl = shared.buffer[2];
  Answer eir = Profile(0x0410, 4, 1);
  // 0xC marks both the excess-rate and the shared profile as valid; the shared one alone is
  // accepted next.
  EXPECT_EQ(Configure(node, 0xC, 0, eir.buffer[2], srl).desc.retval(), 1)
      << "a shared profile beside an excess-rate one";
  EXPECT_EQ(Configure(node, 0x8, 0, 0, srl).desc.retval(), 0);
  // With no valid bits the node uses no profile, which the removal below needs: it was refused
  // with 12 while the node still held the id.
  EXPECT_EQ(Configure(node, 0x0, 0, 0, 0).desc.retval(), 0);
  Answer rm = Profile(0x0415, 4, 0, id);
  EXPECT_EQ(rm.desc.retval(), 0);
  EXPECT_EQ(rm.desc.Get16(18), 1);
  EXPECT_EQ(Profile(0x0415, 4, 0, id).desc.retval(), 2);
  // The shared profiles of a layer run out at 21.
  for (int i = 1; i < 21; i++) ASSERT_EQ(Profile(0x0410, 4, 2).desc.retval(), 0) << i;
  EXPECT_EQ(Profile(0x0410, 4, 2).desc.retval(), 16);
}

TEST_F(HarroSchedModel, APfResetRebuildsThePortsTopology) {
  Start();
  const uint32_t before = sched().Root(0);
  // A new default takes effect at the rebuild.
  sched().SetDefaultTopology(0, {{fw::kElemRoot, fw::kElemTc, fw::kElemEntryPoint}});
  // Removes the leaf from under the last generic node. Eight of nine elements remaining shows that
  // the new default has not touched the live tree.
  ASSERT_EQ(Delete(before + 7, before + 8).desc.retval(), 0);
  EXPECT_EQ(sched().Elements(0).size(), 8u);
  Write(0, sim::harro::kPfReset, 1);
  SleepMs(5);
  // The reset took the queue's registers, so the rig must forget its ring before Topology sends
  // again.
  DropQueues(0);
  // The rebuild hands out new ids, so any id saved before the reset is stale and the root has to
  // be asked for again.
  const uint32_t after = sched().Root(0);
  EXPECT_NE(after, before);
  EXPECT_EQ(sched().Elements(0).size(), 3u) << "the new default topology";
  const Answer a = Topology();
  EXPECT_EQ(a.buffer[4], 3);
  EXPECT_EQ(a.buffer[8 + 2 * 24 + 8], fw::kElemEntryPoint);
}

}  // namespace
}  // namespace harro_sched_model_test
