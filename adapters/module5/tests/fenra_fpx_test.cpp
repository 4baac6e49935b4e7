// FPX profiles on the simulated adapter, over small packages the tests
// build: what applying and rolling back send and in which order, the marks
// an applied command section leaves, the validation's refusals, packages
// whose tables run past their end, the information record and the list,
// and the packet-type table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenra_command_fixture.h"
#include "fenra_fpx.h"
#include "fenra_fpx_package.h"
#include "fenra_ptype.h"
#include "nal_test_support.h"

namespace fenra_fpx_test {

using fenrafpx::Command;
using fenrafpx::Get16;
using fenrafpx::Get32;
using fenrafpx::Profile;
using fenrafpx::Registers;

constexpr u32 kTrack = 0x00C0FFEE;

class FenraFpxTest : public fenracmd::CommandTest {
 protected:
  void SetUp() override {
    fenracmd::CommandTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Bring());
    NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
    naltest::TakeDebugText();
  }

  // The package of `p`, and its profile segment found in it.
  void Load(Profile& p) {
    package_ = p.Package();
    profile_ = fenra_find_segment_in_package(FENRA_FPX_PROFILE_SEGMENT, package_.data(),
                                             static_cast<u32>(package_.size()), &size_);
    ASSERT_NE(profile_, nullptr);
    ASSERT_EQ(static_cast<u8*>(profile_), package_.data() + p.segment_at);
  }
  u32 SectionType(const Profile& p, size_t index) const {
    return Get32(package_.data() + p.segment_at + p.section_at.at(index) + 4);
  }
  u32 ThisDevice() const { return u32{nalids::kVendorId} << 16 | hw_const()->device_id; }
  const fenra_hw* hw_const() const { return const_cast<FenraFpxTest*>(this)->hw(); }

  std::vector<u8> package_;
  void* profile_ = nullptr;
  u32 size_ = 0;
};

// A register block goes out whole with the track id; a command section is
// sent with its own opcode, flags and parameters, marked executed, and gets
// the answer's parameters back; sections go in table order.
TEST_F(FenraFpxTest, ApplySendsSectionsInOrderAndMarksCommands) {
  Profile p;
  p.devices = {0x12345678, ThisDevice()};
  p.dwords = {1, 2, 3};
  // A debug register read of the send queue's length register: the
  // firmware answers its value in parameter bytes 28-31.
  std::vector<u8> params(16, 0);
  fenrafpx::Put32(params, 4, 0x80200);
  fenrafpx::Put32(params, 8, 0x0BADF00D);  // the answer's words: what the host sends there
  fenrafpx::Put32(params, 12, 0x0D15EA5E);
  p.sections = {Registers(0x0800, 40, 0xA1), Command(0xFF03, 0x0001, params),
                Registers(0x0010, 8, 0), Registers(0x0800, 24, 0xB2)};
  ASSERT_NO_FATAL_FAILURE(Load(p));
  ASSERT_EQ(fenra_write_profile(hw(), profile_, size_, kTrack), FENRA_SUCCESS);

  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].desc.opcode(), 0x0270);
  EXPECT_EQ(log[0].desc.flags(), 0x3400);
  EXPECT_EQ(log[0].desc.datalen(), 56);
  EXPECT_EQ(log[0].desc.Get32(20), kTrack);
  EXPECT_EQ(log[0].buffer.at(16), 0xA1);
  EXPECT_EQ(Get32(log[0].buffer.data() + 4), 0x0800u);
  EXPECT_EQ(log[1].desc.opcode(), 0xFF03);
  EXPECT_EQ(log[1].desc.flags(), 0x2001);
  EXPECT_EQ(log[1].desc.Get32(20), 0x80200u);
  EXPECT_EQ(log[1].desc.Get32(24), 0x0BADF00Du) << "all 16 parameter bytes sent";
  EXPECT_EQ(log[1].desc.Get32(28), 0x0D15EA5Eu);
  EXPECT_EQ(log[2].desc.opcode(), 0x0270);
  EXPECT_EQ(log[2].desc.datalen(), 40);
  EXPECT_EQ(log[2].buffer.at(16), 0xB2);

  EXPECT_EQ(SectionType(p, 1), FENRA_FPX_SECTION_AQ_EXECUTED);
  EXPECT_EQ(SectionType(p, 0), FENRA_FPX_SECTION_REGISTERS);
  const u8* answered = package_.data() + p.segment_at + p.section_at[1] + 16 + 4;
  EXPECT_EQ(Get32(answered + 4), 0x80200u);
  EXPECT_EQ(Get32(answered + 12), 0x80000000u | fenrafamily::kAqEntries)
      << "the answer's parameters";

  // The executed mark makes the same buffer an applied one.
  EXPECT_EQ(fenra_write_profile(hw(), profile_, size_, kTrack), FENRA_NOT_SUPPORTED);
  ExpectNothingSent();
  EXPECT_NE(naltest::TakeDebugText().find("Not an original package"), std::string::npos);
}

// Without a command section nothing marks the buffer: it can be sent again.
TEST_F(FenraFpxTest, RegisterBlocksAloneApplyAgain) {
  Profile p;
  p.sections = {Registers(0x0800, 8, 1)};
  ASSERT_NO_FATAL_FAILURE(Load(p));
  ASSERT_EQ(fenra_write_profile(hw(), profile_, size_, kTrack), FENRA_SUCCESS);
  ASSERT_EQ(fenra_write_profile(hw(), profile_, size_, kTrack), FENRA_SUCCESS);
  EXPECT_EQ(TakeLog().size(), 2u);
}

// A roll-back sends its roll-back blocks from last to first.
TEST_F(FenraFpxTest, RollbackSendsBlocksInReverse) {
  Profile p;
  p.sections = {Registers(0x1800, 8, 1), Registers(0x0010, 4, 0), Registers(0x1800, 12, 2),
                Registers(0x0020, 4, 0), Registers(0x1800, 16, 3)};
  ASSERT_NO_FATAL_FAILURE(Load(p));
  ASSERT_EQ(fenra_rollback_profile(hw(), profile_, size_, kTrack), FENRA_SUCCESS);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 3u);
  const u8 order[] = {3, 2, 1};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(log[i].desc.opcode(), 0x0270);
    EXPECT_EQ(log[i].buffer.at(16), order[i]) << i;
    EXPECT_EQ(Get32(log[i].buffer.data() + 4), 0x1800u);
  }
}

// The device table admits this adapter wherever it stands in it.
TEST_F(FenraFpxTest, DeviceTableAdmitsThisAdapter) {
  const u32 other = u32{nalids::kVendorId} << 16 | 0x1234;
  const std::vector<u32> tables[] = {
      {}, {ThisDevice()}, {ThisDevice(), other}, {other, ThisDevice()}, {other, other, ThisDevice()}};
  for (const std::vector<u32>& devices : tables) {
    SCOPED_TRACE(testing::Message() << devices.size() << " devices");
    Profile p;
    p.devices = devices;
    p.sections = {Registers(0x0800, 8, 1)};
    ASSERT_NO_FATAL_FAILURE(Load(p));
    EXPECT_EQ(fenra_validate_profile(hw(), profile_, size_, kTrack, false), FENRA_SUCCESS);
  }
}

// Every package cut short, down to its first byte, is refused whole, and
// nothing past the bytes given is read: each cut is a buffer of exactly
// that size.
TEST_F(FenraFpxTest, EveryCutOfAPackageIsRefused) {
  const std::vector<fenrafpx::Section> layouts[] = {
      // A command section with data last, and a register block last.
      {Registers(0x0800, 8, 1), Command(0x0001, 0, {}, std::vector<u8>(10, 7))},
      {Command(0x0001, 0, {}), Registers(0x0800, 24, 2)},
  };
  for (const auto& sections : layouts) {
    Profile p;
    p.devices = {ThisDevice()};
    p.dwords = {5};
    p.sections = sections;
    const std::vector<u8> package = p.Package();
    const std::vector<u8> segment(package.begin() + p.segment_at, package.end());
    for (size_t cut = 1; cut < segment.size(); cut++) {
      SCOPED_TRACE(testing::Message() << "profile cut to " << cut << " bytes");
      std::vector<u8> exact(segment.begin(), segment.begin() + cut);
      ASSERT_EQ(fenra_validate_profile(hw(), exact.data(), static_cast<u32>(cut), kTrack, false),
                FENRA_ERR_PARAM);
    }
    for (size_t cut = 1; cut < package.size(); cut++) {
      SCOPED_TRACE(testing::Message() << "package cut to " << cut << " bytes");
      std::vector<u8> exact(package.begin(), package.begin() + cut);
      void* found = fenra_find_segment_in_package(FENRA_FPX_PROFILE_SEGMENT, exact.data(),
                                                  static_cast<u32>(cut), nullptr);
      EXPECT_EQ(found != nullptr, cut >= p.segment_at + 4);
    }
  }
  ExpectNothingSent();
}

// A section table cut inside its last offset is refused even when the
// sections before that offset lie inside the bytes given (here the first
// one sits in the dword list).
TEST_F(FenraFpxTest, SectionTableCutInsideAnOffset) {
  Profile p;
  p.dwords = {0x00100001, 0x0020, 16, 0};  // a 16-byte header of an unhandled type
  p.sections = {Registers(0x0800, 8, 1), Registers(0x0800, 8, 2)};
  std::vector<u8> segment = p.Segment();
  const u32 table = 84 + 4 + 16 + 4;
  fenrafpx::Put32(segment, table, 88);
  ASSERT_EQ(fenra_validate_profile(hw(), segment.data(), static_cast<u32>(segment.size()), kTrack,
                                   false),
            FENRA_SUCCESS);
  std::vector<u8> exact(segment.begin(), segment.begin() + table + 7);
  EXPECT_EQ(fenra_validate_profile(hw(), exact.data(), static_cast<u32>(exact.size()), kTrack,
                                   false),
            FENRA_ERR_PARAM);
}

// A refused command section keeps the parameters it had, whatever the
// refusal carries back.
TEST_F(FenraFpxTest, RefusedCommandKeepsItsParameters) {
  std::vector<u8> params(16);
  for (size_t i = 0; i < params.size(); i++) params[i] = static_cast<u8>(0x30 + i);
  fenrafpx::Section command = Command(0x0270, 0, params);
  const std::vector<u8> before = command.data;
  model().faults().Set("fpx.write_error", 0x44 | (u64{6} << 32));
  EXPECT_EQ(fenra_fpx_exec_aq_section(hw(), command.data.data(),
                                      static_cast<u32>(command.data.size())),
            FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(command.data, before);
}

// A refused roll-back block ends the walk.
TEST_F(FenraFpxTest, FailedRollbackBlockEndsTheWalk) {
  Profile p;
  p.sections = {Registers(0x1800, 8, 1), Registers(0x1800, 8, 2)};
  ASSERT_NO_FATAL_FAILURE(Load(p));
  model().faults().Set("fpx.write_error", 0x10 | (u64{3} << 32));
  EXPECT_EQ(fenra_rollback_profile(hw(), profile_, size_, kTrack), FENRA_ERR_ADMIN_QUEUE_ERROR);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].buffer.at(16), 2);
  EXPECT_NE(naltest::TakeDebugText().find("Failed to write profile: section 1, offset 16, info 3"),
            std::string::npos);
}

// Validation: the invalid track id, a device table without this adapter,
// and sections of the other kind of package; nothing is sent.
TEST_F(FenraFpxTest, ValidationRefusals) {
  struct Case {
    const char* name;
    std::vector<u32> devices;
    std::vector<u32> types;
    u32 track;
    bool rollback;
    fenra_status status;
    const char* message;
  };
  const u32 other = u32{nalids::kVendorId} << 16 | 0x1234;
  const u32 foreign_vendor = 0x1AF4u << 16 | hw()->device_id;
  const Case cases[] = {
      {"InvalidTrack", {}, {0x0800}, 0xFFFFFFFF, false, FENRA_NOT_SUPPORTED, "Invalid track_id"},
      {"OtherDevice",
       {other},
       {0x0800},
       kTrack,
       false,
       FENRA_ERR_DEVICE_NOT_SUPPORTED,
       "Device doesn't support FPX"},
      {"OtherVendor",
       {foreign_vendor},
       {0x0800},
       kTrack,
       false,
       FENRA_ERR_DEVICE_NOT_SUPPORTED,
       "Device doesn't support FPX"},
      {"OriginalWithRollbackBlock",
       {},
       {0x0800, 0x1800},
       kTrack,
       false,
       FENRA_NOT_SUPPORTED,
       "Not an original package"},
      {"RollbackWithOriginalBlock",
       {},
       {0x1800, 0x0800},
       kTrack,
       true,
       FENRA_NOT_SUPPORTED,
       "Not a roll-back package"},
      {"RollbackWithCommand",
       {},
       {0x1800, 0x0801},
       kTrack,
       true,
       FENRA_NOT_SUPPORTED,
       "Not a roll-back package"},
      {"RollbackWithExecutedCommand",
       {},
       {0x1801},
       kTrack,
       true,
       FENRA_NOT_SUPPORTED,
       "Not a roll-back package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile p;
    p.devices = c.devices;
    for (u32 type : c.types) {
      p.sections.push_back((type & 0xFF) == 0x01 ? Command(0x0001, 0, {}, {}, type)
                                                 : Registers(type, 8, 0));
    }
    ASSERT_NO_FATAL_FAILURE(Load(p));
    naltest::TakeDebugText();
    const fenra_status status = c.rollback ? fenra_rollback_profile(hw(), profile_, size_, c.track)
                                           : fenra_write_profile(hw(), profile_, size_, c.track);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(naltest::TakeDebugText().find(c.message), std::string::npos);
    ExpectNothingSent();
  }
}

// The first failing section ends the apply: what went before stays sent,
// nothing after it goes out; the firmware's error offset and information
// are reported.
TEST_F(FenraFpxTest, FailedSectionEndsTheApply) {
  Profile p;
  p.sections = {Command(0x0002, 0, {}), Registers(0x0800, 8, 1), Registers(0x0800, 8, 2)};
  ASSERT_NO_FATAL_FAILURE(Load(p));
  model().faults().Set("fpx.write_error", 0x40 | (u64{9} << 32));
  EXPECT_EQ(fenra_write_profile(hw(), profile_, size_, kTrack), FENRA_ERR_ADMIN_QUEUE_ERROR);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].desc.opcode(), 0x0270);
  EXPECT_EQ(log[1].buffer.at(16), 1);
  EXPECT_EQ(SectionType(p, 0), FENRA_FPX_SECTION_AQ_EXECUTED) << "what went before stays applied";
  EXPECT_NE(naltest::TakeDebugText().find("Failed to write profile: section 1, offset 64, info 9"),
            std::string::npos);

  // A refused command section ends it too, unmarked.
  Profile r;
  r.sections = {Command(0x0B01, 0, {}), Registers(0x0800, 8, 1)};
  ASSERT_NO_FATAL_FAILURE(Load(r));
  AnswerNext(0x0B01, 2);
  naltest::TakeDebugText();
  EXPECT_EQ(fenra_write_profile(hw(), profile_, size_, kTrack), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(TakeLog().size(), 1u);
  EXPECT_EQ(SectionType(r, 0), FENRA_FPX_SECTION_AQ);
  const std::string text = naltest::TakeDebugText();
  EXPECT_NE(text.find("unable to exec FPX AQ opcode 2817, error -53"), std::string::npos);
  EXPECT_NE(text.find("Failed to execute aq: section 0, opcode 2817"), std::string::npos);
}

// A command section with data carries it as a host-to-firmware buffer,
// its own flags added.
TEST_F(FenraFpxTest, CommandSectionWithData) {
  Profile p;
  std::vector<u8> data(600);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<u8>(i);
  std::vector<u8> params(16, 0x5A);
  p.sections = {Command(0x0A08, 0x0008, params, data)};
  ASSERT_NO_FATAL_FAILURE(Load(p));
  ASSERT_EQ(fenra_write_profile(hw(), profile_, size_, kTrack), FENRA_SUCCESS);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.flags(), 0x2000 | 0x1000 | 0x0400 | 0x0200 | 0x0008);
  EXPECT_EQ(log[0].desc.datalen(), 600);
  EXPECT_EQ(log[0].desc.Get32(16), 0x5A5A5A5Au);
  EXPECT_EQ(log[0].buffer, data);
}

// Offsets, counts and sizes come from the file: a package whose tables or
// sections run past its end is refused before anything is sent.
TEST_F(FenraFpxTest, PackagesRunningPastTheirEndAreRefused) {
  struct Case {
    const char* name;
    std::function<void(std::vector<u8>& segment, const Profile& p)> damage;
  };
  const Case cases[] = {
      {"DeviceCount",
       [](std::vector<u8>& s, const Profile&) { fenrafpx::Put32(s, 80, 0x20000000); }},
      {"DwordCount",
       [](std::vector<u8>& s, const Profile&) { fenrafpx::Put32(s, 84, 0x40000000); }},
      {"SectionCount", [](std::vector<u8>& s, const Profile&) { fenrafpx::Put32(s, 88, 1000); }},
      {"SectionOffset",
       [](std::vector<u8>& s, const Profile&) {
         fenrafpx::Put32(s, 92, static_cast<u32>(s.size() - 8));
       }},
      {"BlockSize", [](std::vector<u8>& s,
                       const Profile& p) { fenrafpx::Put32(s, p.section_at[1] + 12, 0x1000); }},
      {"BlockOverSixteenBits",
       [](std::vector<u8>& s, const Profile& p) {
         s.resize(s.size() + 0x10000);
         fenrafpx::Put32(s, p.section_at[1] + 12, 0xFFF8);
       }},
      {"CommandDataLength",
       [](std::vector<u8>& s, const Profile& p) {
         fenrafpx::Put16(s, p.section_at[0] + 16 + 20, 200);
       }},
      // Six bytes past the end: the command's data starts 38 bytes into
      // its section, and the rest of the profile from there holds 24.
      {"CommandDataJustPastTheEnd",
       [](std::vector<u8>& s, const Profile& p) {
         fenrafpx::Put16(s, p.section_at[0] + 16 + 20, 30);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile p;
    p.sections = {Command(0x0001, 0, {}), Registers(0x0800, 8, 1)};
    std::vector<u8> segment = p.Segment();
    c.damage(segment, p);
    // Exactly the segment's bytes, so that a read past them is a fault.
    std::vector<u8> exact(segment);
    EXPECT_EQ(fenra_write_profile(hw(), exact.data(), static_cast<u32>(exact.size()), kTrack),
              FENRA_ERR_PARAM);
    EXPECT_EQ(
        fenra_validate_profile(hw(), exact.data(), static_cast<u32>(exact.size()), kTrack, false),
        FENRA_ERR_PARAM);
    EXPECT_EQ(fenra_find_section_in_profile(0x9999, exact.data(), static_cast<u32>(exact.size())),
              nullptr);
    ExpectNothingSent();
    EXPECT_EQ(Get32(exact.data() + p.section_at[0] + 4), FENRA_FPX_SECTION_AQ) << "nothing marked";
  }

  // A command section handed over directly: its data must hold the
  // command and the data length it names.
  fenrafpx::Section command = Command(0x0001, 0, {}, std::vector<u8>(10, 7));
  std::vector<u8> exact(command.data);
  EXPECT_EQ(fenra_fpx_exec_aq_section(hw(), exact.data(), static_cast<u32>(exact.size() - 1)),
            FENRA_ERR_PARAM);
  std::vector<u8> too_short(exact.begin(), exact.begin() + 21);
  EXPECT_EQ(fenra_fpx_exec_aq_section(hw(), too_short.data(), 21), FENRA_ERR_PARAM);
  ExpectNothingSent();
  EXPECT_EQ(fenra_fpx_exec_aq_section(hw(), exact.data(), static_cast<u32>(exact.size())),
            FENRA_SUCCESS);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.flags(), 0x3400) << "a short buffer to the firmware";
  EXPECT_EQ(log[0].desc.datalen(), 10);
  EXPECT_EQ(log[0].buffer, std::vector<u8>(10, 7));
}

// The segment look-up skips other segments and offsets past the package;
// the section look-up answers only for a profile segment.
TEST_F(FenraFpxTest, SegmentAndSectionLookUp) {
  Profile p;
  p.other_segments = 2;
  p.sections = {Registers(0x0800, 8, 1), Registers(0x1800, 8, 2)};
  ASSERT_NO_FATAL_FAILURE(Load(p));
  EXPECT_EQ(size_, package_.size() - p.segment_at);
  EXPECT_EQ(fenra_find_section_in_profile(0x1800, profile_, size_),
            static_cast<u8*>(profile_) + p.section_at[1]);
  EXPECT_EQ(fenra_find_section_in_profile(0x0801, profile_, size_), nullptr);
  void* other = fenra_find_segment_in_package(0x110, package_.data(),
                                              static_cast<u32>(package_.size()), nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(fenra_find_section_in_profile(0x0800, other, 8), nullptr) << "not a profile segment";
  std::vector<u8> retyped(static_cast<u8*>(profile_), static_cast<u8*>(profile_) + size_);
  fenrafpx::Put32(retyped, 0, 0x12);
  EXPECT_EQ(fenra_find_section_in_profile(0x0800, retyped.data(), size_), nullptr)
      << "a segment of another type with the same layout";

  std::vector<u8> bad = package_;
  fenrafpx::Put32(bad, 8, 0xFFFFFFF0);  // the first segment's offset
  EXPECT_EQ(fenra_find_segment_in_package(0x110, bad.data(), static_cast<u32>(bad.size()), nullptr),
            nullptr);
  EXPECT_NE(fenra_find_segment_in_package(0x11, bad.data(), static_cast<u32>(bad.size()), nullptr),
            nullptr);
  fenrafpx::Put32(bad, 4, 0x10000000);  // the segment count
  EXPECT_EQ(fenra_find_segment_in_package(0x11, bad.data(), static_cast<u32>(bad.size()), nullptr),
            nullptr);
}

// The information record enters the profile in the firmware's list.
TEST_F(FenraFpxTest, InformationRecordAndList) {
  Profile p;
  p.version = 0x0A0B0C0D;
  p.name = "edge ports";
  ASSERT_NO_FATAL_FAILURE(Load(p));
  std::vector<u8> record(64, 0xCC);
  ASSERT_EQ(fenra_add_pinfo_to_list(hw(), profile_, size_, record.data(), kTrack), FENRA_SUCCESS);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), 0x0270);
  EXPECT_EQ(log[0].desc.datalen(), 64);
  EXPECT_EQ(log[0].desc.Get32(20), kTrack);
  EXPECT_EQ(log[0].buffer, record);
  EXPECT_EQ(Get16(record.data()), 1);
  EXPECT_EQ(Get16(record.data() + 2), 64);
  EXPECT_EQ(Get32(record.data() + 4), 0x10u);
  EXPECT_EQ(Get32(record.data() + 8), 16u);
  EXPECT_EQ(Get32(record.data() + 12), 48u);
  EXPECT_EQ(Get32(record.data() + 16), kTrack);
  EXPECT_EQ(Get32(record.data() + 20), 0x0A0B0C0Du);
  EXPECT_EQ(record[24], 1);
  EXPECT_EQ(record[25], 0xCC) << "the bytes after the operation are the caller's";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record.data() + 32)), "edge ports");

  std::vector<u8> list(256, 0xEE);
  ASSERT_EQ(fenra_aq_get_fpx_list(hw(), list.data(), 256, 0x01, nullptr), FENRA_SUCCESS);
  const auto sent = TakeLog();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].desc.opcode(), 0x0271);
  EXPECT_EQ(sent[0].desc.flags(), 0x3000);
  EXPECT_EQ(sent[0].desc.Get8(16), 0x01);
  EXPECT_EQ(Get32(list.data()), 1u);
  EXPECT_EQ(Get32(list.data() + 4), kTrack);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(list.data() + 4 + 16)), "edge ports");
}

// Rows of the packet-type table against the layout the receive path
// decodes (outer IP version, fragments, tunnel, inner protocol, payload).
TEST(FenraPtypeTable, Rows) {
  constexpr u32 K = FENRA_PTYPE_KNOWN, IP = FENRA_PTYPE_OUTER_IP, V6 = FENRA_PTYPE_OUTER_IPV6;
  auto payload = [](u32 l) { return l << 22; };
  auto inner = [](u32 p) { return p << 18; };
  auto tunnel = [](u32 t, u32 end) { return t << 12 | end << 15; };
  struct Row {
    u32 type;
    u32 fields;  // without the type byte
  };
  const Row rows[] = {
      {0, 0},
      {1, K | payload(1)},
      {2, K | inner(5) | payload(1)},
      {4, 0},
      {9, 0},
      {11, K | payload(0)},
      {12, K | payload(2)},
      {21, K | payload(2)},
      {22, K | IP | FENRA_PTYPE_OUTER_FRAG | payload(2)},
      {23, K | IP | payload(2)},
      {24, K | IP | inner(1) | payload(3)},
      {25, 0},
      {28, K | IP | inner(4) | payload(3)},
      {29, K | IP | tunnel(1, 1) | FENRA_PTYPE_TUNNEL_END_FRAG | payload(2)},
      {32, 0},
      {38, K | IP | tunnel(1, 2) | inner(1) | payload(3)},
      {40, K | IP | tunnel(1, 2) | inner(2) | payload(3)},
      {43, K | IP | tunnel(2, 0) | payload(2)},
      {44, K | IP | tunnel(2, 1) | FENRA_PTYPE_TUNNEL_END_FRAG | payload(2)},
      {57, K | IP | tunnel(2, 2) | inner(4) | payload(3)},
      {58, K | IP | tunnel(3, 0) | payload(2)},
      {73, K | IP | tunnel(4, 0) | payload(2)},
      {87, K | IP | tunnel(4, 2) | inner(4) | payload(3)},
      {88, K | IP | V6 | FENRA_PTYPE_OUTER_FRAG | payload(2)},
      {90, K | IP | V6 | inner(1) | payload(3)},
      {91, 0},
      {153, K | IP | V6 | tunnel(4, 2) | inner(4) | payload(3)},
      {154, 0},
      {255, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(fenra_ptype_table.rows[r.type], r.type | r.fields) << "packet type " << r.type;
  }
  u32 known = 0;
  for (u32 n = 0; n < FENRA_PTYPE_TABLE_SIZE; n++) {
    if (fenra_ptype_table.rows[n] & K) known++;
  }
  // 17 link-layer rows and 2 x 57 IP rows (two ranges of 66 rows, one
  // unknown row in each of their nine blocks).
  EXPECT_EQ(known, 17u + 2 * 57);
}

TEST(FenraPtypeTable, SelfCheckFindsNoMismatch) {
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  naltest::TakeDebugText();
  fenra_internally_validate_ptype_table();
  const std::string text = naltest::TakeDebugText();
  EXPECT_NE(text.find("Table size:  0x100"), std::string::npos);
  EXPECT_EQ(text.find("contains ptype"), std::string::npos);
}

}  // namespace fenra_fpx_test
