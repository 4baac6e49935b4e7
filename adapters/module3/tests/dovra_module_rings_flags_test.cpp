// The receive flag word the module builds from a completed descriptor, as
// a table of write-backs placed in the ring, for both layouts.
#include "dovra_module_rings_fixture.h"

namespace dovrarings {
namespace dovra_module_rings_flags_test {
namespace {

struct WriteBack {
  const char* name;
  u32 type;
  u32 word0, word2, word3;  // legacy: word 2 bytes 0-1 length, word 3 status | errors << 8 | tag << 16
  u32 flags;                // the expected word (DovraB)
  u32 flags_a;              // the same on DovraA
};

constexpr u32 kLen = 60;
constexpr WriteBack kWriteBacks[] = {
    {"LegacyNoEndOfPacket", kLegacy, 0, kLen, 0x01, 0, 0},
    {"LegacyEndOfPacket", kLegacy, 0, kLen, 0x03, 0x1, 0x1},
    {"LegacyError0", kLegacy, 0, kLen, 0x0103, 0x3, 0x3},
    {"LegacyError1", kLegacy, 0, kLen, 0x0203, 0x101, 0x101},
    {"LegacyError2Unmapped", kLegacy, 0, kLen, 0x0403, 0x1, 0x1},
    {"LegacyError3", kLegacy, 0, kLen, 0x0803, 0x201, 0x201},
    {"LegacyError4", kLegacy, 0, kLen, 0x1003, 0x401, 0x401},
    {"LegacyError5", kLegacy, 0, kLen, 0x2003, 0x801, 0x801},
    {"LegacyError6", kLegacy, 0, kLen, 0x4003, 0x21, 0x21},
    {"LegacyError7", kLegacy, 0, kLen, 0x8003, 0x41, 0x41},
    {"LegacyErrorsWithoutEndOfPacket", kLegacy, 0, kLen, 0xFF01, 0, 0},
    {"LegacyVlanTag", kLegacy, 0, kLen, 0x0ABC000B, 0x0ABC0001, 0x0ABC0001},
    {"LegacyTagWithoutVlanStatus", kLegacy, 0, kLen, 0x0ABC0003, 0x1, 0x1},
    // The packet checksum is no security result of the advanced layout.
    {"LegacyChecksumIsNoFlag", kLegacy, 0, 0xFFFF0000 | kLen, 0x03, 0x1, 0x1},
    {"AdvancedNoEndOfPacket", kAdvanced, 0, 0x01, kLen, 0, 0},
    {"AdvancedEndOfPacket", kAdvanced, 0, 0x03, kLen, 0x1, 0x1},
    {"AdvancedAllErrors", kAdvanced, 0, 0xFF000003, kLen, 0xF63, 0xF63},
    {"AdvancedError3", kAdvanced, 0, 0x08000003, kLen, 0x201, 0x201},
    {"AdvancedTagIsNoFlag", kAdvanced, 0, 0x0B, 0x0ABC0000 | kLen, 0x1, 0x1},
    {"AdvancedFilterField", kAdvanced, 0x8050, 0x03, kLen, 0x500001, 0x1},
    {"AdvancedFieldWithoutBit15", kAdvanced, 0x0050, 0x03, kLen, 0x1, 0x1},
    // A security write-back (extended status bit 17): IPsec when the packet
    // type has its bits 12-13, else Macshield; DovraA reports neither.
    {"AdvancedIpsecResult", kAdvanced, 0x1000, 0x20003, kLen, 0x10001, 0x1},
    {"AdvancedMacshieldResult", kAdvanced, 0, 0x20003, kLen, 0x1001, 0x1},
};

class DovraRingsFlagsTest : public DovraRingsTest,
                            public testing::WithParamInterface<std::tuple<WriteBack, bool>> {};

TEST_P(DovraRingsFlagsTest, FlagWordOfACompletedDescriptor) {
  const auto& [wb, dovra_a] = GetParam();
  Bring(dovra_a ? nalids::dovra::kACopper : nalids::dovra::kBBackplane[0], kLegacy, wb.type);
  u32* slot = static_cast<u32*>(RxQueue().RingVirtualAddress);
  if (wb.type == kLegacy) {
    slot[2] = wb.word2;
    slot[3] = wb.word3;
  } else {
    slot[0] = wb.word0;
    slot[1] = 0x12345678;
    slot[2] = wb.word2;
    slot[3] = wb.word3;
  }
  u32 flags = 0xDEADBEEF;
  u8 descriptor[16] = {};
  const std::vector<u8> frame = Take(&flags, descriptor);
  EXPECT_EQ(frame.size(), kLen);
  EXPECT_EQ(flags, dovra_a ? wb.flags_a : wb.flags);
  // The caller gets the descriptor as written back; the slot is re-armed.
  u32 words[4];
  std::memcpy(words, descriptor, sizeof(words));
  EXPECT_EQ(words[2], wb.word2);
  EXPECT_EQ(static_cast<u32*>(RxQueue().Shadow)[2], wb.word2);
  EXPECT_EQ(slot[2], wb.type == kLegacy ? 0u : static_cast<u32>(RxQueue().BufferPhysicalAddresses[0]));
  EXPECT_EQ(RxQueue().NextToClean, 1u);
  EXPECT_EQ(Read(NalDovraRxQueueRegister(0, NAL_DOVRA_RDT)), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    WriteBacks, DovraRingsFlagsTest,
    testing::Combine(testing::ValuesIn(kWriteBacks), testing::Bool()),
    [](const testing::TestParamInfo<DovraRingsFlagsTest::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "OnA" : "");
    });

// The copy is bounded by the caller's room, the frame and the receive
// buffer, whatever length the write-back claims.
TEST_F(DovraRingsTest, ReceiveCopyIsBoundedByRoomFrameAndBuffer) {
  Bring(nalids::dovra::kBBackplane[0], kLegacy, kAdvanced);
  u32* ring = static_cast<u32*>(RxQueue().RingVirtualAddress);
  struct Case {
    u32 length, room, expected;
  };
  const Case cases[] = {{100, 60, 60}, {100, 200, 100}, {0xFFFF, 0x10000, 16384}};
  for (u32 i = 0; i < 3; i++) {
    ring[4 * i + 2] = 0x3;
    ring[4 * i + 3] = cases[i].length;
  }
  for (const Case& c : cases) {
    std::vector<u8> buffer(c.room);
    u32 size = c.room;
    ASSERT_EQ(NalReceiveData(handle(), buffer.data(), &size, nullptr), NAL_SUCCESS);
    EXPECT_EQ(size, c.expected) << c.length << " " << c.room;
  }
}

}  // namespace
}  // namespace dovra_module_rings_flags_test
}  // namespace dovrarings
