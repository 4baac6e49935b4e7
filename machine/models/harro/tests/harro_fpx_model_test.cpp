// The Harro model's FPX package commands at register level, through a bare
// send queue per PF (harro_rig.h): downloads only under the global lock and
// the "no work" that follows, tables taken from downloads and updates and
// read back by upload, refused buffers with their error words, the package
// list and the package registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "harro_rig.h"
#include "sim/models/harro_fpx.h"
#include "sim/models/harro_fpx_builder.h"
#include "sim/models/harro_link.h"

namespace harro_fpx_model_test {
namespace {

using harro_rig::Answer;
using harro_rig::Command;
using harro_rig::Descriptor;
namespace h = sim::harro;

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// One 4096-byte buffer holding these sections, placed as the builder does.
std::vector<uint8_t> Buffer(h::FpxPackageBuilder& b) {
  // Build reports where each buffer starts in the package. Only the first is copied, so the
  // sections given must fit in one buffer.
  h::FpxPackageBuilder::Layout at;
  const std::vector<uint8_t> pkg = b.Build(&at);
  return std::vector<uint8_t>(pkg.begin() + static_cast<std::ptrdiff_t>(at.buffers[0]),
                              pkg.begin() + static_cast<std::ptrdiff_t>(at.buffers[0] + 4096));
}

class HarroFpxModel : public harro_rig::HarroModelTest {
 protected:
  // Opcode 0x0008 asks for the resource and 0x0009 gives it back. Resource 4 is the global lock
  // and 3 the change lock. In the answer, the word at 28 is 0 when the global lock is granted and
  // 2 when there is no work left.
  Answer Lock(unsigned fn, uint16_t res, uint16_t opcode = 0x0008) {
    Descriptor d = Command(opcode);
    d.Set16(16, res);
    d.Set16(18, 2);
    d.Set32(20, 1000);
    return Send(fn, d);
  }
  // A non-zero size cuts the copy that is sent to that many bytes, and zero sends the buffer
  // whole.
  Answer Buf(unsigned fn, uint16_t opcode, const std::vector<uint8_t>& buf, bool last = true,
             uint16_t size = 0) {
    Descriptor d = Command(opcode);
    d.set_flags(static_cast<uint16_t>(d.flags() | 0x0400));
    d.Set8(16, last ? 1 : 0);
    std::vector<uint8_t> data = buf;
    if (size != 0) data.resize(size);
    return Send(fn, d, data);
  }
  h::FpxControl& fpx() { return *dynamic_cast<h::FpxControl*>(model_->FindPart("fpx")); }
};

TEST_F(HarroFpxModel, DownloadUnderTheGlobalLockThenNoWork) {
  Start({{"functions", 2}});
  h::FpxPackageBuilder b;
  b.FieldVectors(0, 7, {{{52, 12}, {1, 0}}}).Xlt1(2, 100, {5, 6});
  const std::vector<uint8_t> buf = Buffer(b);
  EXPECT_EQ(Buf(0, 0x0C40, buf).desc.retval(), 1) << "not without the lock";
  EXPECT_FALSE(fpx().Downloaded());
  ASSERT_EQ(Lock(0, 4).desc.Get16(28), 0);
  Answer a = Buf(0, 0x0C40, buf);
  EXPECT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(a.buffer, buf) << "the buffer comes back as sent";
  EXPECT_TRUE(fpx().Downloaded());
  EXPECT_EQ(fpx().FvWord(0, 7, 0), (std::array<uint16_t, 2>{52, 12}));
  // Word 2 was not given to the builder, which supplied only words 0 and 1, so it reads as the
  // filler pair.
  EXPECT_EQ(fpx().FvWord(0, 7, 2), (std::array<uint16_t, 2>{255, 0x1FF}));
  EXPECT_EQ(fpx().Xlt1(2, 101), 6);
  Lock(0, 4, 0x0009);
  EXPECT_EQ(Lock(1, 4).desc.Get16(28), 2) << "the other PF finds no work";
  EXPECT_EQ(Lock(0, 4).desc.Get16(28), 2);
  // Once the download is forgotten there is work again, and the lock is granted instead of
  // answering 2.
  fpx().ForgetDownload();
  EXPECT_EQ(Lock(1, 4).desc.Get16(28), 0);
}

TEST_F(HarroFpxModel, RefusedBuffersCarryTheirErrorWords) {
  Start();
  h::FpxPackageBuilder b;
  b.Section(300, {1, 2, 3});
  const std::vector<uint8_t> buf = Buffer(b);
  ASSERT_EQ(Lock(0, 4).desc.Get16(28), 0);
  // The value 2 picks the second buffer: the first is accepted and the next fails, with its error
  // words written over the start of the returned buffer.
  model_->faults().Set("fpx.bad_buffer", 2);
  EXPECT_EQ(Buf(0, 0x0C40, buf, false).desc.retval(), 0);
  Answer a = Buf(0, 0x0C40, buf, false);
  EXPECT_EQ(a.desc.retval(), 5);
  EXPECT_EQ(Get32(a.buffer, 0), 0x12u);
  EXPECT_EQ(Get32(a.buffer, 4), 0xE0u);
  model_->faults().Set("fpx.security", 27);
  EXPECT_EQ(Buf(0, 0x0C40, buf).desc.retval(), 27);
  EXPECT_EQ(Buf(0, 0x0C40, buf).desc.retval(), 0) << "once";
  // A section table that does not fit.
  std::vector<uint8_t> bad = buf;
  bad[10] = 0xFF;
  bad[11] = 0x0F;  // the first section 4095 bytes long
  Lock(0, 3);
  a = Buf(0, 0x0C42, bad);
  EXPECT_EQ(a.desc.retval(), 5);
  EXPECT_EQ(Get32(a.buffer, 0), 4u);
}

TEST_F(HarroFpxModel, UpdatesApplyAndUploadReadsBack) {
  Start();
  h::FpxPackageBuilder b;
  h::FpxBoostEntry e;
  e.addr = 33;
  e.key[3] = 0x44;
  b.Xlt2(1, 10, {0x2005}).Tcam(3, {{77, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 9}}).Boost({e});
  const std::vector<uint8_t> buf = Buffer(b);
  EXPECT_EQ(Buf(0, 0x0C42, buf).desc.retval(), 1) << "not without the change lock";
  ASSERT_EQ(Lock(0, 3).desc.retval(), 0);
  // Bytes 2 and 3 of the buffer say where its data ends. The update is sent at just that length,
  // and the size recorded below must match it.
  const uint16_t data_end = static_cast<uint16_t>(buf[2] | buf[3] << 8);
  EXPECT_EQ(Buf(0, 0x0C42, buf, true, data_end).desc.retval(), 0);
  EXPECT_EQ(fpx().Xlt2(1, 10), 0x2005);
  const std::vector<uint8_t> tcam = fpx().Tcam(3, 77);
  // The ten key bytes and the final 9 leave two bytes for the index 77, which makes 13.
  ASSERT_EQ(tcam.size(), 13u);
  EXPECT_EQ(tcam[12], 9);
  EXPECT_EQ(fpx().Boost(56, 33), e.Bytes());
  // The entry must land in one boost table only, so the same address in the other stays empty.
  EXPECT_TRUE(fpx().Boost(66, 33).empty());
  ASSERT_EQ(fpx().Updates().size(), 1u);
  EXPECT_EQ(fpx().Updates()[0].size(), data_end);

  // Upload: the same sections with their counts and indexes, zeroed data.
  h::FpxPackageBuilder q;
  q.Xlt2(1, 10, {0});
  Answer a = Buf(0, 0x0C41, Buffer(q));
  EXPECT_EQ(a.desc.retval(), 0);
  const uint16_t off = static_cast<uint16_t>(a.buffer[8] | a.buffer[9] << 8);
  // The section's count and index take two bytes each, so the first value read back is at offset
  // 4, where the request held zero.
  EXPECT_EQ(a.buffer[off + 4] | a.buffer[off + 5] << 8, 0x2005);
  h::FpxPackageBuilder qt;
  qt.Tcam(3, {{77, {}, 0}});
  a = Buf(0, 0x0C41, Buffer(qt));
  const uint16_t toff = static_cast<uint16_t>(a.buffer[8] | a.buffer[9] << 8);
  // Skips the two-byte count and lands on byte 12 of the entry, its last.
  EXPECT_EQ(a.buffer[toff + 2 + 12], 9);

  model_->faults().Set("fpx.update_fail", 1);
  EXPECT_EQ(Buf(0, 0x0C42, buf).desc.retval(), 5);
  EXPECT_EQ(Buf(0, 0x0C42, buf).desc.retval(), 0);
}

TEST_F(HarroFpxModel, PackageListAndRegisters) {
  Start();
  fpx().SetPackageList({{{1, 2, 3, 4}, "one", true, false, false, true}}, 1);
  Descriptor d = Command(0x0C43);
  // The reply has a 4-byte count and then 40-byte entries: 4 of version, 32 of name and 4 flags.
  // 164 bytes therefore hold four entries. The 100-byte buffer below is refused even though the
  // single entry listed needs only 44.
  Answer a = Send(0, d, {}, 164);
  EXPECT_EQ(a.desc.retval(), 0);
  EXPECT_EQ(Get32(a.buffer, 0), 1u);
  EXPECT_EQ(a.buffer[4 + 3], 4);
  // Building the string this way relies on a zero byte ending the name inside its field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a.buffer[8])), "one");
  EXPECT_EQ(a.buffer[4 + 36], 1);
  EXPECT_EQ(a.buffer[4 + 37], 0);
  EXPECT_EQ(a.buffer[4 + 39], 1);
  EXPECT_EQ(Send(0, Command(0x0C43), {}, 100).desc.retval(), 9);
  Write(0, h::kFpxRegA, 0xFFFFFFFF);
  Write(0, h::kFpxRegB, 0xFFFF);
  EXPECT_EQ(Read(0, h::kFpxRegA), 0xFFFFFFFFu);
  EXPECT_EQ(Read(0, h::kFpxRegB), 0xFFFFu);
}

}  // namespace
}  // namespace harro_fpx_model_test
