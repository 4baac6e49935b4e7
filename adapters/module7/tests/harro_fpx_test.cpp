// Harro FPX package code against the device model: the package checks
// (including hostile counts and sizes), the walks over buffers, sections and
// labels, the download and its failures, the package list, the load with
// its retained copy, build buffers, the pipeline tables and their fill, the
// switch field-vector queries, the key encoding, and the tunnels.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harro_family.h"
#include "harro_flex_pipe.h"
#include "harro_switch.h"
#include "sim/models/harro_fpx.h"
#include "sim/models/harro_fpx_builder.h"
#include "sim/models/harro_link.h"

namespace harro_fpx_test {
namespace {

using harrofamily::HarroTest;
namespace h = sim::harro;

// Stores v low byte first, which is how the package fields edited here are laid out. For v =
// 0x1000 the four bytes become 00 10 00 00. The vector is not grown, so at + 3 must already lie
// inside it.
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The 16-bit counterpart of Set32, also low byte first, used for the counts, offsets and sizes in
// a buffer header. It needs at + 1 to lie inside the vector.
void Set16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Reads back what Set16 writes. The high byte is promoted to int before the shift, so it is not
// lost, and the cast brings the result back to 16 bits.
uint16_t Get16(const uint8_t* b) {
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

// One section of a buffer, with its own copy of the bytes, so it stays usable after the log it was
// read from is cleared.
struct Section {
  uint32_t type;
  std::vector<uint8_t> data;
};
// The sections of a sent buffer.
std::vector<Section> SectionsOf(const std::vector<uint8_t>& buf) {
  // The layout read here is a count at 0, the data end at 2, then 8-byte entries from 4. An entry
  // holds the type in two halves, then offset and size, with the offset counted from the start of
  // the buffer. The buffer must be well formed, since its fields are used as they stand.
  std::vector<Section> out;
  const uint16_t count = Get16(buf.data());
  for (uint16_t i = 0; i < count; i++) {
    const uint8_t* e = buf.data() + 4 + 8 * i;
    // The high half is widened to an unsigned 32-bit value before the shift. A plain 16-bit value
    // would be promoted to signed int, and types such as 0x80000010 would shift into its sign bit.
    const uint32_t type = Get16(e) | uint32_t{Get16(e + 2)} << 16;
    const uint16_t off = Get16(e + 4), size = Get16(e + 6);
    out.push_back({type, std::vector<uint8_t>(buf.begin() + off, buf.begin() + off + size)});
  }
  return out;
}

// Fixture that joins a started machine, its admin queue and the pipeline tables. Tests switch on
// model faults, call the driver, then compare three views: the commands sent, what the model
// recorded, and the state left in hw().
class HarroFpx : public HarroTest {
 protected:
  // The order matters: the admin queue needs a started machine, and the tables must exist before a
  // load can fill them. The final TakeLog drops the commands of the set-up, so a test sees just
  // its own. A failed ASSERT leaves this method but not the test that called it.
  void Start(nlohmann::json params = nlohmann::json::object()) {
    StartMachine(params);
    ASSERT_TRUE(started());
    InitAdminQueue();
    ASSERT_EQ(harro_init_hw_tables(hw()), HARRO_SUCCESS);
    TakeLog();
  }
  // Releases the package copy and tables of the functions that exist, whether or not the test did
  // so already. started() is tested first, because model() and hw(fn) are used only on a started
  // machine.
  void TearDown() override {
    for (unsigned fn = 0; fn < h::kMaxFunctions; fn++) {
      if (started() && fn < model().functions() && hw(fn) != nullptr) {
        harro_free_package_copy(hw(fn));
        harro_free_hw_tables(hw(fn));
      }
    }
    // Comes last, because the loop above still needs the machine and its hw structures.
    HarroTest::TearDown();
  }
  h::FpxControl& fpx() { return *dynamic_cast<h::FpxControl*>(model().FindPart("fpx")); }
  h::ResourceControl& resources() {
    return *dynamic_cast<h::ResourceControl*>(model().FindPart("resource"));
  }
  // The package bytes need to live only for the duration of the call, since a successful load
  // works on its own copy. Tests can therefore pass a temporary straight from Build().
  harro_status Load(const std::vector<uint8_t>& pkg, unsigned fn = 0) {
    return harro_copy_and_load_package(hw(fn), pkg.data(), static_cast<u32>(pkg.size()));
  }
  std::vector<uint16_t> Opcodes() {
    std::vector<uint16_t> out;
    for (const auto& c : TakeLog()) out.push_back(c.desc.opcode());
    return out;
  }
  // Taking the text also empties it, so a second call returns just what was printed in between.
  // Tests use this to tie a message to one step.
  std::string Text() { return naltest::TakeDebugText(); }
  // Turns message printing on and throws away what was printed before, so that the next Text()
  // starts from this point.
  void CaptureText() {
    NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
    naltest::TakeDebugText();
  }
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- Checks ----

// The checks in order, with the bounds a hostile package must not pass: a
// segment size below its header, offset + size past 32 bits, and the harro
// segment's table counts that reach beyond the segment.
TEST(HarroFpxValidate, TableOfPackages) {
  // Build() records the byte offsets of the package's parts here. The edits below use them to hit
  // one field without repeating the layout.
  h::FpxPackageBuilder::Layout at;
  const std::vector<uint8_t> good = h::DefaultFpxPackage().Build(&at);
  const size_t seg = at.harro;
  // One row: an edit that spoils a copy of the good package, and the status the check must give
  // for it. The first row edits nothing and proves that the starting point passes.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    harro_status want;
  };
  // Several rows choose counts whose byte size is a multiple of 2^32. For example, 0x40000000
  // segment offsets of 4 bytes, or 0x00100000 buffers of 4096 bytes, come to 0 in 32-bit
  // arithmetic and would seem to fit. The segment header row leaves 43 bytes, one fewer than the
  // 44-byte header.
  const Case cases[] = {
      {"the fixture", [](std::vector<uint8_t>&) {}, HARRO_SUCCESS},
      {"11 bytes", [](std::vector<uint8_t>& b) { b.resize(11); }, HARRO_ERR_BUFFER_TOO_SHORT},
      {"12 bytes, no segment",
       [](std::vector<uint8_t>& b) { b = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; },
       HARRO_ERR_WRONG_CONFIGURATION},
      {"12 bytes, one segment",
       [](std::vector<uint8_t>& b) { b = {1, 0, 0, 0, 1, 0, 0, 0, 12, 0, 0, 0}; },
       HARRO_ERR_BUFFER_TOO_SHORT},
      {"format 2", [](std::vector<uint8_t>& b) { b[0] = 2; }, HARRO_ERR_WRONG_CONFIGURATION},
      {"format byte 3", [](std::vector<uint8_t>& b) { b[3] = 1; }, HARRO_ERR_WRONG_CONFIGURATION},
      {"format byte 1", [](std::vector<uint8_t>& b) { b[1] = 1; }, HARRO_ERR_WRONG_CONFIGURATION},
      {"format byte 2", [](std::vector<uint8_t>& b) { b[2] = 1; }, HARRO_ERR_WRONG_CONFIGURATION},
      {"offsets past the end",
       [](std::vector<uint8_t>& b) { Set32(b, 4, (static_cast<uint32_t>(b.size()) / 4)); },
       HARRO_ERR_BUFFER_TOO_SHORT},
      {"segment count wraps 32 bits", [](std::vector<uint8_t>& b) { Set32(b, 4, 0x40000000u); },
       HARRO_ERR_BUFFER_TOO_SHORT},
      {"segment header past the end",
       [](std::vector<uint8_t>& b) { Set32(b, 8, static_cast<uint32_t>(b.size() - 43)); },
       HARRO_ERR_BUFFER_TOO_SHORT},
      {"segment size past the end",
       [seg](std::vector<uint8_t>& b) {
         // Puts the segment's end one byte past the package: seg + (size - seg + 1) = size + 1.
         // This is the smallest size that must be refused.
         Set32(b, seg + 8, static_cast<uint32_t>(b.size() - seg + 1));
       },
       HARRO_ERR_BUFFER_TOO_SHORT},
      {"offset + size wraps 32 bits",
       [seg](std::vector<uint8_t>& b) {
         // Makes offset + size exactly 2^32, which is 0 in 32 bits. A bound check that added the
         // two as 32-bit values would take the segment for one that ends at 0 and accept it.
         Set32(b, seg + 8, static_cast<uint32_t>(0x100000000ull - seg));
       },
       HARRO_ERR_BUFFER_TOO_SHORT},
      {"segment size below its header", [seg](std::vector<uint8_t>& b) { Set32(b, seg + 8, 43); },
       HARRO_ERR_WRONG_CONFIGURATION},
      {"device table past the segment",
       [at](std::vector<uint8_t>& b) { Set32(b, at.device_table, 0x1000); },
       HARRO_ERR_BUFFER_TOO_SHORT},
      {"device count wrapping 32 bits",
       [at](std::vector<uint8_t>& b) { Set32(b, at.device_table, 0x20000000u); },
       HARRO_ERR_BUFFER_TOO_SHORT},
      {"NVM table past the segment",
       [at](std::vector<uint8_t>& b) { Set32(b, at.nvm_table, 0x40000000u); },
       HARRO_ERR_BUFFER_TOO_SHORT},
      {"buffer count past the segment",
       [at](std::vector<uint8_t>& b) { Set32(b, at.buf_table, 3); }, HARRO_ERR_BUFFER_TOO_SHORT},
      {"buffer count wrapping 32 bits",
       [at](std::vector<uint8_t>& b) { Set32(b, at.buf_table, 0x00100000u); },
       HARRO_ERR_BUFFER_TOO_SHORT},
      {"segment shorter than its buffer table",
       [seg](std::vector<uint8_t>& b) { Set32(b, seg + 8, 60); }, HARRO_ERR_BUFFER_TOO_SHORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy for each row, so that one edit cannot hide or cause the result of the next.
    std::vector<uint8_t> pkg = good;
    c.edit(pkg);
    EXPECT_EQ(harro_validate_package_buffer(pkg.data(), static_cast<u32>(pkg.size())), c.want);
  }
  // A segment that is not a harro segment is not looked into.
  std::vector<uint8_t> other(44, 0);
  // Type 7 at offset 0 and size 44 at offset 8. The size has to cover the header, because 43 is
  // refused whatever the type, as a row above shows.
  Set32(other, 0, 7);
  Set32(other, 8, 44);
  const std::vector<uint8_t> pkg = h::FpxPackageBuilder().RawSegment(other).Build();
  EXPECT_EQ(harro_validate_package_buffer(pkg.data(), static_cast<u32>(pkg.size())), HARRO_SUCCESS);
}

// ---- Walks ----

// Sections of one type across buffers; an unusable buffer or a section entry
// out of its buffer's bounds ends the walk; labels are read only inside
// their section.
TEST(HarroFpxWalk, SectionsLabelsAndBounds) {
  // Type 100 occurs once in each of three buffers, and type 101 stands beside it in the first. The
  // walk must pass over the other type and carry on across the buffer borders.
  h::FpxPackageBuilder b;
  b.Metadata({1, 0, 0, 0}, "m").HarroSegment({1, 0, 0, 0}, "s");
  b.Section(100, {1, 2, 3})
      .Section(101, {9})
      .NewBuffer()
      .Section(100, {4, 5})
      .NewBuffer()
      .Section(100, {6});
  h::FpxPackageBuilder::Layout at;
  std::vector<uint8_t> pkg = b.Build(&at);
  // Collects the type 100 sections as the driver's walk returns them, so that the same walk can be
  // run on the good package and on each spoiled copy.
  auto walk = [](std::vector<uint8_t>& p, size_t harro) {
    auto* seg = reinterpret_cast<harro_seg*>(p.data() + harro);
    // The state must start zeroed. It carries the position between calls and holds the size of the
    // section just found.
    harro_pkg_enum_state state{};
    std::vector<std::vector<uint8_t>> out;
    // The first call names the segment and the later ones pass null, which means go on from the
    // state. Passing the segment again would not be a continuation.
    for (void* s = harro_pkg_find_section(seg, &state, 100); s != nullptr;
         s = harro_pkg_find_section(nullptr, &state, 100)) {
      // The returned pointer leads into the package, and its length is known only from
      // state.sect_size, which the next call changes. The bytes are therefore copied at once.
      out.emplace_back(static_cast<uint8_t*>(s), static_cast<uint8_t*>(s) + state.sect_size);
    }
    return out;
  };
  EXPECT_EQ(walk(pkg, at.harro), (std::vector<std::vector<uint8_t>>{{1, 2, 3}, {4, 5}, {6}}));

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    // How many sections the walk returns before it ends. With the second buffer spoiled this is 1,
    // because the intact third buffer is not reached either.
    size_t sections;
  };
  // The edits address a buffer header: count at +0, data end at +2, and the first entry's offset
  // at +8 and size at +10. The values lie just outside the accepted range, such as 11 where the
  // first section can start no earlier than 12.
  const Case cases[] = {
      {"second buffer without sections",
       [&](std::vector<uint8_t>& p) { Set16(p, at.buffers[1], 0); }, 1},
      {"second buffer with 512 sections",
       [&](std::vector<uint8_t>& p) { Set16(p, at.buffers[1], 512); }, 1},
      {"second buffer data end 11",
       [&](std::vector<uint8_t>& p) { Set16(p, at.buffers[1] + 2, 11); }, 1},
      {"section offset 11", [&](std::vector<uint8_t>& p) { Set16(p, at.buffers[1] + 8, 11); }, 1},
      {"section size 0", [&](std::vector<uint8_t>& p) { Set16(p, at.buffers[1] + 10, 0); }, 1},
      {"section past its buffer",
       [&](std::vector<uint8_t>& p) {
         // Offset 16 and size 4081 are each plausible alone, but end at 4097, one byte beyond the
         // 4096-byte buffer. The check has to look at the sum.
         Set16(p, at.buffers[1] + 8, 16);
         Set16(p, at.buffers[1] + 10, 4081);
       },
       1},
      {"first section size 4085",
       [&](std::vector<uint8_t>& p) { Set16(p, at.buffers[0] + 10, 4085); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> p = pkg;
    c.edit(p);
    EXPECT_EQ(walk(p, at.harro).size(), c.sections);
  }

  // A label count beyond the section: only the labels it holds are read.
  h::FpxPackageBuilder lb;
  lb.Metadata({1, 0, 0, 0}, "m").Labels(0x80000010u, {{7, "ONE"}, {8, "TWO"}});
  // This build overwrites the layout that the lambdas in cases captured by reference, so those
  // edits must not be run after this point.
  std::vector<uint8_t> lp = lb.Build(&at);
  // The first section entry starts at +4 of the buffer with its 4-byte type, so the section's
  // offset is at +8. Adding it to the buffer's start gives the place of the label count within the
  // package.
  const size_t label_section = at.buffers[0] + Get16(lp.data() + at.buffers[0] + 8);
  Set16(lp, label_section, 62);
  auto* seg = reinterpret_cast<harro_seg*>(lp.data() + at.harro);
  harro_pkg_enum_state state{};
  std::vector<std::string> names;
  u16 value = 0;
  // The label walk follows the same scheme as the section walk. After the first call both the
  // segment and the type are left out, because the state remembers them.
  for (char* n = harro_enum_labels(seg, 0x80000010u, &state, &value); n != nullptr;
       n = harro_enum_labels(nullptr, 0, &state, &value)) {
    // The length is capped at 64, so a name without a terminator could not make the test read on
    // through the package.
    names.emplace_back(n, strnlen(n, 64));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ONE", "TWO"}));
  // Types outside the label range give nothing.
  harro_pkg_enum_state s2{};
  // 0x80000039 is one past the last label type and 0x8000000F one before the first, so the two
  // lines pin both ends of the range.
  EXPECT_EQ(harro_enum_labels(seg, 0x80000039u, &s2, &value), nullptr);
  EXPECT_EQ(harro_enum_labels(seg, 0x8000000Fu, &s2, &value), nullptr);
  u16 found = 0;
  EXPECT_EQ(harro_find_label_value(seg, "TWO", 0x80000010u, &found), HARRO_SUCCESS);
  EXPECT_EQ(found, 8);
  // Names must match in full: "TW" is a prefix of "TWO" and is still not found.
  EXPECT_EQ(harro_find_label_value(seg, "TW", 0x80000010u, &found), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(harro_find_label_value(nullptr, "TWO", 0x80000010u, &found),
            HARRO_ERR_INVALID_PARAMETER);
}

// ---- Download ----

h::FpxPackageBuilder ThreeBuffers(uint32_t first_type, uint32_t third_type) {
  // Three buffers with one single-byte section each. The types of the first and third can be
  // chosen, so a test can turn either into a metadata-only buffer with 0x80000001, while the
  // middle one stays ordinary.
  h::FpxPackageBuilder b;
  b.Metadata({1, 2, 3, 4}, "pkg").HarroSegment({5, 6, 7, 8}, "seg");
  b.Section(first_type, {1}).NewBuffer().Section(200, {2}).NewBuffer().Section(third_type, {3});
  return b;
}

TEST_F(HarroFpx, DownloadSendsBuffersUpToTheFirstMetadataOnly) {
  Start();
  struct Case {
    const char* name;
    uint32_t first, third;
    // The last flag of each buffer sent, in order, so its length is also the number of buffers. In
    // the second case the flag sits on buffer two, because the third is not sent.
    std::vector<bool> last_flags;
  };
  // A third type of 0 is a marker of this table and not a section type. It asks for a buffer whose
  // section count is zeroed after the build.
  const Case cases[] = {
      {"all three", 200, 200, {false, false, true}},
      {"third metadata-only", 200, 0x80000001u, {false, true}},
      {"first metadata-only", 0x80000001u, 200, {}},
      {"third empty", 200, 0, {false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a device that holds no package and an empty log, as a download after a
    // completed one can end with no work.
    fpx().ForgetDownload();
    fpx().ClearLog();
    h::FpxPackageBuilder::Layout at;
    std::vector<uint8_t> pkg =
        ThreeBuffers(c.first, c.third == 0 ? 0x80000001u : c.third).Build(&at);
    // An empty buffer whose stale first entry reads metadata-only does not
    // end the download.
    if (c.third == 0) Set16(pkg, at.buffers[2], 0);
    // 77 is a value the download does not produce here. Finding it afterwards shows that the
    // status was not written, which is expected when no buffer is sent.
    hw()->pkg_download_status = 77;
    // The segment is looked up in the test's own buffer and passed straight to the download,
    // leaving out the load with its checks and its copy. pkg must therefore outlive the call.
    auto* seg = reinterpret_cast<harro_seg*>(harro_find_seg_in_pkg(
        hw(), HARRO_SEG_TYPE_HARRO, reinterpret_cast<harro_pkg_hdr*>(pkg.data())));
    ASSERT_NE(seg, nullptr);
    // The empty third buffer is sent like the others and refused by the device, so the driver
    // reports an admin queue error and does not skip it.
    EXPECT_EQ(harro_download_pkg(hw(), seg), c.third == 0 ? HARRO_ERR_AQ_ERROR : HARRO_SUCCESS);
    EXPECT_EQ(fpx().DownloadLastFlags(), c.last_flags);
    // Three outcomes: 77 untouched when nothing was sent, 5 when the empty buffer was refused, and
    // 0 after a complete download.
    EXPECT_EQ(hw()->pkg_download_status, c.last_flags.empty() ? 77u : c.third == 0 ? 5u : 0u);
    if (!c.last_flags.empty()) {
      // Downloads send the whole 4096-byte buffer even though it holds one byte of section data.
      // Updates differ: they are cut at the data end.
      EXPECT_EQ(fpx().Downloads()[0].size(), 4096u);
      EXPECT_FALSE(resources().HeldBy(HARRO_GLOBAL_CFG_LOCK_RES_ID, 0)) << "lock released";
    }
  }
}

// The stages share one device and run from the latest failure to the earliest: a buffer refused
// midway, the first buffer refused, the lock refused, and finally the lock granted with no work.
// The log is cleared between them so that the counts belong to one stage.
TEST_F(HarroFpx, DownloadFailures) {
  Start();
  const std::vector<uint8_t> pkg = ThreeBuffers(200, 200).Build();
  CaptureText();
  // A refused second buffer: its error offset and info logged, the rest not
  // sent, the lock released, nothing loaded.
  model().faults().Set("fpx.bad_buffer", 2);
  EXPECT_EQ(Load(pkg), HARRO_ERR_AQ_ERROR);
  std::string text = Text();
  EXPECT_TRUE(Contains(text, "Pkg download failed: err -100 off 18 inf 224\n")) << text;
  EXPECT_TRUE(Contains(text, "package load failed, -100\n"));
  // Two of the three buffers were sent: the good first one and the refused second. The third must
  // not follow a failure.
  EXPECT_EQ(fpx().Downloads().size(), 2u);
  EXPECT_EQ(hw()->pkg_download_status, 5u);
  EXPECT_FALSE(resources().HeldBy(HARRO_GLOBAL_CFG_LOCK_RES_ID, 0));
  // A failed load leaves neither a segment pointer nor a copy. One without the other would either
  // dangle or hold memory for nothing.
  EXPECT_EQ(hw()->seg, nullptr);
  EXPECT_EQ(hw()->pkg_copy, nullptr);
  model().faults().Clear("fpx.bad_buffer");

  // A security refusal keeps the firmware's return code.
  fpx().ClearLog();
  // The value given to the fault is the firmware's return code. It reaches pkg_download_status
  // unchanged as 26, while the caller sees just the general admin queue error.
  model().faults().Set("fpx.security", 26);
  EXPECT_EQ(Load(pkg), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(hw()->pkg_download_status, 26u);
  EXPECT_EQ(fpx().Downloads().size(), 1u);

  // A refused lock: the firmware's return code is the download status,
  // nothing is sent.
  fpx().ClearLog();
  // Set again so that the 10 below is known to come from the refused lock and not from an earlier
  // stage.
  hw()->pkg_download_status = 77;
  model().faults().Set("resource.global_refused", 10);
  EXPECT_EQ(Load(pkg), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(hw()->pkg_download_status, 10u);
  EXPECT_TRUE(fpx().Downloads().empty());
  EXPECT_EQ(hw()->seg, nullptr);
  model().faults().Clear("resource.global_refused");

  // No work: status 13, both lines, seg null, no table filled.
  Text();
  model().faults().Set("resource.global_no_work", 1);
  EXPECT_EQ(Load(h::DefaultFpxPackage().Build()), HARRO_ERR_AQ_NO_WORK);
  text = Text();
  const size_t first = text.find("package previously loaded - no work.\n");
  const size_t second = text.find("package load failed, -103\n");
  // Both positions must be real before they are compared, since npos is the largest size_t and
  // would make the order check meaningless.
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_EQ(hw()->pkg_download_status, 13u);
  EXPECT_EQ(hw()->seg, nullptr);
  EXPECT_EQ(hw()->pkg_copy, nullptr);
  EXPECT_EQ(hw()->tnl.count, 0) << "tunnel entries of a failed load are cleared";
  // Entry 1 is word 1 of profile 0 in block 0, which the default package does fill. A zero here
  // therefore shows that the fill did not run.
  EXPECT_EQ(harro_blk(hw(), 0)->es.t[1].prot_id, 0) << "no table filled";
}

// Once one PF downloaded, the other finds no work.
TEST_F(HarroFpx, SecondFunctionFindsNoWork) {
  Start({{"functions", 2}});
  OpenFunction(1);
  InitAdminQueue(1);
  // Start() prepares function 0 alone, so the second function needs its own admin queue and its
  // own tables before it can load.
  ASSERT_EQ(harro_init_hw_tables(hw(1)), HARRO_SUCCESS);
  const std::vector<uint8_t> pkg = h::DefaultFpxPackage().Build();
  ASSERT_EQ(Load(pkg, 0), HARRO_SUCCESS);
  EXPECT_EQ(Load(pkg, 1), HARRO_ERR_AQ_NO_WORK);
  // The download status belongs to each function: PF 0 succeeded, and PF 1 records 13 for the same
  // package.
  EXPECT_EQ(hw(1)->pkg_download_status, 13u);
  EXPECT_EQ(fpx().DownloadLastFlags(), std::vector<bool>{true}) << "only PF 0's buffer";
}

// ---- Load, package information ----

TEST_F(HarroFpx, LoadKeepsTheCopyAndFillsEverything) {
  Start();
  // The four booleans appear in the log as the letters A, M, B and N, in that order. The first
  // entry has just the third set and prints B. The second has all but the third and prints AMN.
  // The final 2 is the count the device reports.
  fpx().SetPackageList({{{9, 9, 9, 9}, "other", false, false, true, false},
                        {{1, 2, 3, 4}, "active one", true, true, false, true}},
                       2);
  CaptureText();
  std::vector<uint8_t> pkg = h::DefaultFpxPackage().Build();
  ASSERT_EQ(Load(pkg), HARRO_SUCCESS);
  const std::string text = Text();
  EXPECT_TRUE(Contains(text, "Pkg: 1.2.3.4, harro test pkg\n")) << text;
  EXPECT_TRUE(Contains(text, "Harro Pkg: 5.6.7.8, harro seg\n"));
  EXPECT_TRUE(Contains(text, "Pkg[0]: 9.9.9.9,other,B\n"));
  EXPECT_TRUE(Contains(text, "Pkg[1]: 1.2.3.4,active one,AMN\n"));
  EXPECT_EQ(std::string(hw()->active_pkg_name), "active one");
  EXPECT_EQ(hw()->active_pkg_version[3], 4);
  EXPECT_EQ(hw()->active_pkg_in_nvm, 1);
  EXPECT_EQ(std::string(hw()->pkg_name), "harro test pkg");
  EXPECT_EQ(std::string(hw()->harro_seg_name), "harro seg");
  EXPECT_EQ(hw()->harro_seg_version[0], 5);
  ASSERT_NE(hw()->pkg_copy, nullptr);
  EXPECT_EQ(hw()->pkg_size, pkg.size());
  // hw()->seg is a pointer into pkg_copy and not a separate allocation, so releasing the copy has
  // to clear it too.
  const auto* seg = reinterpret_cast<const u8*>(hw()->seg);
  EXPECT_TRUE(seg > hw()->pkg_copy && seg < hw()->pkg_copy + hw()->pkg_size)
      << "seg inside the copy";
  EXPECT_EQ(regs().Peek(HARRO_PKG_REG_A), 0xFFFFFFFFu);
  EXPECT_EQ(regs().Peek(HARRO_PKG_REG_B), 0x0000FFFFu);
  // The caller's buffer may go: the walks read the copy.
  std::fill(pkg.begin(), pkg.end(), 0);
  u8 prot = 0;
  u16 off = 0;
  // Arguments are block 0, profile 1 and word 3. The caller's bytes were zeroed just before, so
  // the 52 and 12 must come from memory the driver keeps.
  ASSERT_EQ(harro_get_fv_word(hw(), 0, 1, 3, &prot, &off), HARRO_SUCCESS);
  EXPECT_EQ(prot, 52);
  EXPECT_EQ(off, 12);
  EXPECT_EQ(fpx().FvWord(0, 1, 3), (std::array<uint16_t, 2>{52, 12})) << "the firmware took it";
  // The section read back in place from the firmware.
  void* data = nullptr;
  // 4 + 48 * 4 = 196 bytes: a 4-byte header with the count and the first profile, then 48 words of
  // 4 bytes. The data pointer leads into the build buffer itself.
  harro_pkg_build_buf* bld = harro_pkg_buf_alloc_single_section(hw(), 16, 4 + 48 * 4, &data);
  ASSERT_NE(bld, nullptr);
  auto* fv = static_cast<u8*>(data);
  fv[0] = 1;  // one vector
  fv[2] = 1;  // of profile 1
  ASSERT_EQ(harro_aq_upload_section(hw(), reinterpret_cast<harro_buf_hdr*>(harro_pkg_buf_data(bld)),
                                    HARRO_PKG_BUF_SIZE, nullptr),
            HARRO_SUCCESS);
  // Word 3 starts at 4 + 3 * 4 = 16, with the protocol id there and the offset in the byte after
  // it. The reply landed in the same buffer, so these reads must come before the buffer is freed.
  EXPECT_EQ(fv[4 + 3 * 4], 52);
  EXPECT_EQ(fv[4 + 3 * 4 + 1], 12);
  harro_pkg_buf_free(hw(), bld);
  EXPECT_EQ(hw()->tnl.count, 2);
  // Releasing the copy also resets what was derived from it. The tunnel entries go as well,
  // because their boost_entry pointers refer to the package.
  harro_free_package_copy(hw());
  EXPECT_EQ(hw()->pkg_copy, nullptr);
  EXPECT_EQ(hw()->pkg_size, 0u);
  EXPECT_EQ(hw()->seg, nullptr);
  EXPECT_EQ(hw()->tnl.count, 0);
}

TEST_F(HarroFpx, PackageInformationErrors) {
  Start();
  CaptureText();
  const std::vector<uint8_t> no_meta =
      h::FpxPackageBuilder().HarroSegment({1, 0, 0, 0}, "s").Section(200, {1}).Build();
  // Expects a check of the package's contents to stop the load: the buffer is well formed but has
  // no metadata segment. The package below lacks the harro segment instead.
  EXPECT_EQ(Load(no_meta), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_TRUE(Contains(Text(), "Did not find metadata segment in driver package\n"));
  const std::vector<uint8_t> no_harro = h::FpxPackageBuilder().Metadata({1, 0, 0, 0}, "m").Build();
  EXPECT_EQ(Load(no_harro), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_TRUE(Contains(Text(), "Did not find harro segment in driver package\n"));
  std::vector<uint8_t> bad = h::DefaultFpxPackage().Build();
  bad[0] = 2;
  EXPECT_EQ(Load(bad), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_TRUE(Contains(Text(), "failed to verify pkg (err: -12)\n"));
  // Hostile packages are refused before anything is read, sent or kept.
  h::FpxPackageBuilder::Layout at;
  const std::vector<uint8_t> good = h::DefaultFpxPackage().Build(&at);
  // Each round puts the largest 32-bit count into one of the three tables of the harro segment, so
  // that each bound is tested with the other two intact.
  for (size_t field : {at.device_table, at.nvm_table, at.buf_table}) {
    std::vector<uint8_t> hostile = good;
    Set32(hostile, field, 0xFFFFFFFFu);
    // Empties the command log, so the check after the load shows that this refused package caused
    // no admin command whatsoever.
    TakeLog();
    EXPECT_EQ(Load(hostile), HARRO_ERR_BUFFER_TOO_SHORT);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(hw()->seg, nullptr);
    EXPECT_EQ(hw()->pkg_copy, nullptr);
    EXPECT_EQ(hw()->tnl.count, 0);
    EXPECT_TRUE(Contains(Text(), "failed to verify pkg (err: -52)\n"));
  }
  EXPECT_EQ(harro_copy_and_load_package(hw(), nullptr, 10), HARRO_ERR_INVALID_PARAMETER);
  // bad is a real pointer, so the zero length alone must cause the refusal, ahead of the format
  // check that would give another status.
  EXPECT_EQ(harro_copy_and_load_package(hw(), bad.data(), 0), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(fpx().Downloads().empty());
  // A list that claims more than four entries reads four.
  fpx().SetPackageList(
      {{{1, 0, 0, 0}, "a"}, {{2, 0, 0, 0}, "b"}, {{3, 0, 0, 0}, "c"}, {{4, 0, 0, 0}, "d"}}, 9);
  EXPECT_EQ(harro_get_pkg_info(hw()), HARRO_SUCCESS);
  const std::string text = Text();
  // An entry without flags still prints the comma before them, so its line ends in ",". The
  // claimed count of 9 must be cut to the four entries the reply holds.
  EXPECT_TRUE(Contains(text, "Pkg[3]: 4.0.0.0,d,\n")) << text;
  EXPECT_FALSE(Contains(text, "Pkg[4]"));
}

// Several buffers: one command each with its data end, the last flag on the
// last; a refused one stops the rest and is logged.
TEST_F(HarroFpx, UpdateSendsEachBufferOnce) {
  Start();
  // harro_update_pkg takes a pointer and a count, so the buffers must lie next to each other. Each
  // is built separately and then copied into its slot.
  std::vector<harro_buf> bufs(3);
  for (u16 i = 0; i < 3; i++) {
    harro_pkg_build_buf* bld = harro_pkg_buf_alloc(hw());
    ASSERT_EQ(harro_pkg_buf_reserve_sections(bld, 1), HARRO_SUCCESS);
    // The sections have 5, 6 and 7 bytes. Each starts at 12, after the 4-byte header and one
    // 8-byte entry, so the data ends are 17, 18 and 19. The different sizes let the check below
    // tell the commands apart.
    auto* x = static_cast<u8*>(harro_pkg_buf_add_section(bld, 12, static_cast<u16>(5 + i)));
    x[0] = 1;  // one XLT1 entry at packet type i
    x[2] = static_cast<u8>(i);
    x[4] = static_cast<u8>(40 + i);
    // Copies the whole buffer out, which is what allows the builder to be freed on the next line.
    bufs[i] = *harro_pkg_buf_data(bld);
    harro_pkg_buf_free(hw(), bld);
  }
  ASSERT_EQ(harro_update_pkg(hw(), bufs.data(), 3), HARRO_SUCCESS);
  std::vector<std::pair<uint16_t, uint8_t>> sent;
  for (const auto& c : TakeLog()) {
    // Pairs the length sent with byte 16 of the descriptor, which holds the last flag. Other
    // commands, such as those for the lock, are passed over.
    if (c.desc.opcode() == 0x0C42) sent.emplace_back(c.desc.datalen(), c.desc.Get8(16));
  }
  EXPECT_EQ(sent, (std::vector<std::pair<uint16_t, uint8_t>>{{17, 0}, {18, 0}, {19, 1}}));
  // The third buffer wrote 40 + 2 = 42 at packet type 2, so the contents arrived as well as the
  // lengths.
  EXPECT_EQ(fpx().Xlt1(0, 2), 42);
  CaptureText();
  model().faults().Set("fpx.update_fail", 1);
  fpx().ClearLog();
  EXPECT_EQ(harro_update_pkg(hw(), bufs.data(), 3), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(fpx().Updates().size(), 1u);
  EXPECT_TRUE(Contains(Text(), "Update pkg failed: err -100 off 32 inf 225\n"));
  // The change lock must be given back on the failure path too, or the next update would find it
  // held.
  EXPECT_FALSE(resources().HeldBy(HARRO_CHANGE_LOCK_RES_ID, 0));
}

// ---- Build buffers ----

TEST(HarroFpxBuild, SectionsReservedAndPlaced) {
  // A zeroed hw is enough here, since these calls build in memory and need neither a machine nor a
  // queue.
  harro_hw hw{};
  harro_pkg_build_buf* bld = harro_pkg_buf_alloc(&hw);
  ASSERT_NE(bld, nullptr);
  // 4096 less the 4-byte header. Each section entry reserved later takes another 8 bytes.
  EXPECT_EQ(harro_pkg_buf_free_space(bld), 4092);
  ASSERT_EQ(harro_pkg_buf_reserve_sections(bld, 2), HARRO_SUCCESS);
  auto* a = static_cast<u8*>(harro_pkg_buf_add_section(bld, 7, 5));
  auto* b = static_cast<u8*>(harro_pkg_buf_add_section(bld, 8, 3));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  u8* base = harro_pkg_buf_data(bld)->buf;
  // With two entries reserved, data starts at 4 + 2 * 8 = 20. The first section ends at 25 and the
  // second begins at 28, because starts are rounded up to a multiple of 4.
  EXPECT_EQ(a - base, 20);
  EXPECT_EQ(b - base, 28);
  EXPECT_EQ(harro_pkg_buf_add_section(bld, 9, 1), nullptr) << "no reserved entry left";
  EXPECT_EQ(harro_pkg_buf_active_sections(bld), 2);
  // The data end is 28 + 3 = 31 and is not rounded up itself. Rounding happens when the next
  // section is placed.
  EXPECT_EQ(harro_pkg_buf_free_space(bld), 4096 - 31);
  // Once a section is placed the entry table can no longer grow, since more entries would need the
  // room where the data already lies.
  EXPECT_EQ(harro_pkg_buf_reserve_sections(bld, 1), HARRO_ERR_WRONG_CONFIGURATION);
  // Both reserved entries are in use, so there is none left to give back.
  EXPECT_EQ(harro_pkg_buf_unreserve_sections(bld, 1), HARRO_ERR_WRONG_CONFIGURATION);
  harro_pkg_buf_free(&hw, bld);

  bld = harro_pkg_buf_alloc(&hw);
  // One more than the 511 entries a buffer may have. The refusal leaves the builder usable, as the
  // next line shows.
  EXPECT_EQ(harro_pkg_buf_reserve_sections(bld, 512), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(harro_pkg_buf_reserve_sections(bld, 3), HARRO_SUCCESS);
  // Giving back more than the three reserved is refused and changes nothing. Giving back two then
  // leaves one entry, so the free space is 4096 - 4 - 8 = 4084.
  EXPECT_EQ(harro_pkg_buf_unreserve_sections(bld, 4), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(harro_pkg_buf_unreserve_sections(bld, 2), HARRO_SUCCESS);
  EXPECT_EQ(harro_pkg_buf_free_space(bld), 4084);
  // Type 0 and size 0 are refused, as is 4085, one byte too many. None of these uses up the
  // reserved entry, so the exact fit of 4084 still succeeds.
  EXPECT_EQ(harro_pkg_buf_add_section(bld, 0, 4), nullptr);
  EXPECT_EQ(harro_pkg_buf_add_section(bld, 1, 0), nullptr);
  EXPECT_EQ(harro_pkg_buf_add_section(bld, 1, 4085), nullptr);
  EXPECT_NE(harro_pkg_buf_add_section(bld, 1, 4084), nullptr);
  harro_pkg_buf_free(&hw, bld);
  EXPECT_EQ(harro_pkg_buf_free_space(nullptr), 0);
  EXPECT_EQ(harro_pkg_buf_reserve_sections(nullptr, 1), HARRO_ERR_INVALID_PARAMETER);

  void* data = nullptr;
  // One section can have at most 4084 bytes, so 4096 fails. The caller gets null for both the
  // buffer and the data pointer and has nothing to free.
  bld = harro_pkg_buf_alloc_single_section(&hw, 5, 4096, &data);
  EXPECT_EQ(bld, nullptr);
  EXPECT_EQ(data, nullptr);
  bld = harro_pkg_buf_alloc_single_section(&hw, 5, 10, &data);
  ASSERT_NE(bld, nullptr);
  EXPECT_EQ(static_cast<u8*>(data) - harro_pkg_buf_data(bld)->buf, 12);
  harro_pkg_buf_free(&hw, bld);
}

// ---- Tables ----

TEST_F(HarroFpx, FillCutsAtTheTableEndAndAtTheSection) {
  Start();
  // Two sections of 600 bytes for a table of 1024: the second is cut after 424 bytes. Its values
  // have bit 7 set, so the point where it starts can be recognised.
  std::vector<uint8_t> a(600), b(600);
  for (size_t i = 0; i < 600; i++) {
    a[i] = static_cast<uint8_t>(i);
    b[i] = static_cast<uint8_t>(0x80 | i);
  }
  h::FpxPackageBuilder pb = h::DefaultFpxPackage();
  // Both sections carry offset 0, yet the second lands behind the first. The fill puts sections of
  // one type one after another and does not go by the offset field.
  pb.NewBuffer().Xlt1(1, 0, a).NewBuffer().Xlt1(1, 0, b);
  // A TCAM section whose count claims more than it holds, before other
  // bytes of its buffer.
  pb.NewBuffer()
      .Tcam(2, {{5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3}})
      .Section(999, std::vector<uint8_t>(64, 0xEE));
  h::FpxPackageBuilder::Layout at;
  std::vector<uint8_t> pkg = pb.Build(&at);
  const size_t tcam_buf = at.buffers.back();
  // The one-entry section now claims 300. The section with the 0xEE bytes follows it, so reading
  // by the count alone would leave those bytes in entry 1.
  Set16(pkg, tcam_buf + Get16(pkg.data() + tcam_buf + 8), 300);
  // Filling before a package: the message, the table unchanged.
  CaptureText();
  // A known byte in the table shows that a fill without a segment returns before it touches
  // anything.
  harro_blk(hw(), 1)->xlt1.t[0] = 0x55;
  harro_fill_table(hw(), 1, 22);
  EXPECT_TRUE(Contains(Text(), "hw->seg is NULL, tables are not filled\n"));
  EXPECT_EQ(harro_blk(hw(), 1)->xlt1.t[0], 0x55);

  ASSERT_EQ(Load(pkg), HARRO_SUCCESS);
  const u8* t = harro_blk(hw(), 1)->xlt1.t;
  EXPECT_EQ(t[0], 0);
  // Byte 599 is the last of the first section: 599 mod 256 = 87. Entry 600 is then the first byte
  // of the second.
  EXPECT_EQ(t[599], static_cast<u8>(599));
  EXPECT_EQ(t[600], 0x80);
  // Index 1023 is byte 1023 - 600 = 423 of the second section, the last that fits the table.
  EXPECT_EQ(t[1023], static_cast<u8>(0x80 | 423));
  const harro_prof_tcam_entry* tcam = harro_blk(hw(), 2)->prof.t;
  EXPECT_EQ(tcam[0].addr, 5);
  EXPECT_EQ(tcam[0].prof_id, 3);
  EXPECT_EQ(tcam[1].addr, 0) << "only what the section holds";

  // Clearing empties every table and keeps the arrays.
  harro_clear_hw_tables(hw());
  EXPECT_EQ(harro_blk(hw(), 1)->xlt1.t[599], 0);
  // Words are stored profile after profile, so word 3 of profile 1 in a block of 48 words has
  // index 1 * 48 + 3.
  EXPECT_EQ(harro_blk(hw(), 0)->es.t[1 * 48 + 3].prot_id, 0);
  // The heads of the property lists must be usable as empty lists after a clear, not merely have
  // lost their entries.
  EXPECT_TRUE(harro_list_empty(&harro_blk(hw(), 0)->xlt2.vsig_tbl[5].prop_lst));
}

TEST_F(HarroFpx, TablesSizesAndFieldVectorWords) {
  Start();
  struct Size {
    u32 block;
    u16 tcam, fvs, words;
    u8 reverse;
  };
  // The expected numbers of TCAM entries, field vectors and words per vector for each of the five
  // blocks, with the reverse flag last. Blocks differ in these, while both XLT sizes are the same
  // for all five.
  for (const Size& s :
       {Size{0, 512, 256, 48, 0}, Size{1, 512, 128, 32, 0}, Size{2, 512, 128, 24, 1},
        Size{3, 512, 128, 24, 1}, Size{4, 64, 32, 24, 0}}) {
    SCOPED_TRACE(s.block);
    const harro_blk_info* blk = harro_blk(hw(), s.block);
    ASSERT_NE(blk, nullptr);
    EXPECT_EQ(blk->prof.count, s.tcam);
    EXPECT_EQ(blk->es.count, s.fvs);
    EXPECT_EQ(blk->es.fvw, s.words);
    EXPECT_EQ(blk->reverse, s.reverse);
    EXPECT_EQ(blk->xlt1.count, 1024);
    EXPECT_EQ(blk->xlt2.count, 768);
    EXPECT_EQ(blk->xlt1.sid, harro_blk_section_type(s.block, HARRO_SID_KIND_XLT1));
    EXPECT_EQ(blk->es.sid, harro_blk_sizes[s.block].sid_base + 6);
    u8 prot = 0;
    u16 off = 0;
    // The last profile and last word are accepted, and one past either is refused. Each index has
    // its own bound, so a word number that is too large cannot reach into the next profile.
    EXPECT_EQ(harro_get_fv_word(hw(), s.block, s.fvs - 1, s.words - 1, &prot, &off), HARRO_SUCCESS);
    EXPECT_EQ(harro_get_fv_word(hw(), s.block, s.fvs, 0, &prot, &off), HARRO_ERR_INVALID_PARAMETER);
    EXPECT_EQ(harro_get_fv_word(hw(), s.block, 0, s.words, &prot, &off),
              HARRO_ERR_INVALID_PARAMETER);
  }
  EXPECT_EQ(harro_blk(hw(), 5), nullptr);
  EXPECT_EQ(harro_blk_section_type(0, 2), 12u);
  // A section type is the block's base plus the kind: 80 + 6 here and 10 + 2 above. The unknown
  // block 5 gives 0, which is no usable type, since the build buffer refuses it.
  EXPECT_EQ(harro_blk_section_type(4, 6), 86u);
  EXPECT_EQ(harro_blk_section_type(5, 2), 0u);
  // A second set-up keeps what is there; release leaves nothing.
  EXPECT_EQ(harro_init_hw_tables(hw()), HARRO_SUCCESS);
  harro_free_hw_tables(hw());
  EXPECT_EQ(hw()->hw_tables, nullptr);
  // A second release must do nothing. The fixture relies on it, as TearDown releases again after
  // tests that already did.
  harro_free_hw_tables(hw());
}

TEST_F(HarroFpx, SwitchProfilesByTypeFreeWordsAndProtocols) {
  Start();
  harro_declare_bitmap(bm, HARRO_MAX_NUM_PROFILES);
  harro_get_sw_profiles_by_type(hw(), HARRO_PROF_ALL, bm);
  for (u16 i = 0; i < HARRO_MAX_NUM_PROFILES; i++)
    ASSERT_TRUE(harro_is_bit_set(bm, i)) << "no package";
  // Without a package no profile can be classed by type, so the set is empty, whereas the request
  // for all profiles needs no package. The set was full before, so the call must also clear old
  // bits.
  harro_get_sw_profiles_by_type(hw(), HARRO_PROF_NON_TUN, bm);
  EXPECT_FALSE(harro_is_any_bit_set(bm, HARRO_MAX_NUM_PROFILES));
  ASSERT_EQ(Load(h::DefaultFpxPackage().Build()), HARRO_SUCCESS);
  // Turns the set for a type mask into a list of profile numbers. It writes into the shared bm, so
  // later steps that need a candidate set have to fill it again.
  auto set_of = [&](u32 mask) {
    harro_get_sw_profiles_by_type(hw(), mask, bm);
    std::vector<u16> out;
    for (u16 i = 0; i < HARRO_MAX_NUM_PROFILES; i++) {
      if (harro_is_bit_set(bm, i)) out.push_back(i);
    }
    return out;
  };
  EXPECT_EQ(set_of(HARRO_PROF_NON_TUN), (std::vector<u16>{0, 3, 4})) << "52 at offset 13 is plain";
  EXPECT_EQ(set_of(HARRO_PROF_TUN_UDP), (std::vector<u16>{1}));
  EXPECT_EQ(set_of(HARRO_PROF_TUN_GRE), (std::vector<u16>{2})) << "64 at word 47";
  // Type bits can be combined, and the result is the union of the two single queries above.
  EXPECT_EQ(set_of(HARRO_PROF_TUN_UDP | HARRO_PROF_TUN_GRE), (std::vector<u16>{1, 2}));

  // Starting from all ones shows which sets are written: those of profiles in the package are
  // replaced, and the rest keep their ones.
  std::vector<u64> sets(HARRO_MAX_NUM_PROFILES, ~u64{0});
  harro_fill_sw_prof_free_words(hw(), sets.data());
  EXPECT_EQ(sets[4], u64{1} << 5) << "word 0 free but never marked";
  // Bits 0 to 47 stand for the 48 words. Taking away the low eight leaves bits 8 to 47: words 1 to
  // 7 are in use, and word 0 is not reported.
  EXPECT_EQ(sets[0], ((u64{1} << 48) - 1) & ~u64{0xFF}) << "words 1-7 extract, 0 never marked";
  EXPECT_EQ(sets[5], ~u64{0}) << "a profile the package lacks is left";
  // The switch record's sets, as two words each.
  auto sw = std::make_unique<harro_switch_info>();
  sw->prof_res_bm[4][0] = 0xFFFFFFFFu;
  sw->prof_res_bm[4][1] = 0xFFFFFFFFu;
  // Lent to hw for a single call. It is set back to null two lines on, because sw is destroyed
  // when the test body ends, before TearDown uses hw again.
  hw()->switch_info = sw.get();
  harro_init_sw_prof_free_words(hw());
  hw()->switch_info = nullptr;
  EXPECT_EQ(sw->prof_res_bm[4][0], 1u << 5);
  EXPECT_EQ(sw->prof_res_bm[4][1], 0u);
  // The second 32-bit word starts at field word 32, so words 32 to 47 are its low 16 bits, 0xFFFF.
  EXPECT_EQ(sw->prof_res_bm[1][1], 0xFFFFu) << "words 32-47 of profile 1 free";

  // Refills bm with every profile, because it serves as the candidate set of the searches below.
  harro_get_sw_profiles_by_type(hw(), HARRO_PROF_ALL, bm);
  struct Case {
    std::vector<u16> ids;
    harro_status want;
    std::vector<u32> profiles;
  };
  // A profile matches when it holds all the ids. The offset does not count: 52 selects profile 3
  // as well as profile 1, although profile 3 is not a UDP tunnel. One id found nowhere, such as
  // 300, fails the whole search.
  const Case cases[] = {
      {{1, 52}, HARRO_SUCCESS, {1, 3}},
      {{1, 9, 49}, HARRO_SUCCESS, {0}},
      {{64}, HARRO_SUCCESS, {2}},
      {{1, 300}, HARRO_ERR_WRONG_CONFIGURATION, {}},
      {{77}, HARRO_ERR_WRONG_CONFIGURATION, {}},
  };
  for (const Case& c : cases) {
    harro_list_head list;
    harro_list_init(&list);
    EXPECT_EQ(harro_find_sw_profiles_with_protos(hw(), c.ids.data(), static_cast<u8>(c.ids.size()),
                                                 bm, &list),
              c.want);
    std::vector<u32> got;
    // The list is circular and its head is not a record, so the loop ends when it comes back to
    // the head. HARRO_LIST_ENTRY leads from the embedded link to the record around it.
    for (harro_list_head* e = list.next; e != &list; e = e->next) {
      auto* r = HARRO_LIST_ENTRY(e, harro_sw_fv_list_entry, list_entry);
      got.push_back(r->profile_id);
      EXPECT_EQ(r->fv_ptr->ew[1].prot_id, 1);
    }
    EXPECT_EQ(got, c.profiles);
    // The records were allocated by the search and belong to the caller. After a failed search the
    // list is empty and the call has nothing to free.
    harro_free_sw_fv_list(hw(), &list);
  }
  harro_list_head list;
  harro_list_init(&list);
  const u16 id = 1;
  EXPECT_EQ(harro_find_sw_profiles_with_protos(hw(), &id, 0, bm, &list),
            HARRO_ERR_INVALID_PARAMETER);
  // Removes the two profiles that matched {1, 52} before, so the same search must now fail.
  harro_clear_bit(1, bm);
  harro_clear_bit(3, bm);
  const u16 udp[] = {1, 52};
  EXPECT_EQ(harro_find_sw_profiles_with_protos(hw(), udp, 2, bm, &list),
            HARRO_ERR_WRONG_CONFIGURATION)
      << "only candidates count";
  harro_free_package_copy(hw());
  // With the package gone the status is invalid parameter, not the wrong configuration of a search
  // that found nothing. Callers can tell the two apart.
  EXPECT_EQ(harro_find_sw_profiles_with_protos(hw(), udp, 2, bm, &list),
            HARRO_ERR_INVALID_PARAMETER);
}

// A field-vector section whose count claims more vectors than it holds:
// only the vectors inside it are profiles.
TEST_F(HarroFpx, FieldVectorsBoundedBySection) {
  Start();
  h::FpxFieldVector gre(48);
  gre[47] = {64, 0};
  h::FpxPackageBuilder b;
  b.Metadata({1, 0, 0, 0}, "m").HarroSegment({1, 0, 0, 0}, "s").FieldVectors(0, 0, {gre});
  // 48 words that would make a valid UDP tunnel profile, placed in the section behind the field
  // vectors. If the count of 2 were believed, they would show up as profile 1.
  std::vector<uint8_t> udp_words;
  for (int w = 0; w < 48; w++) udp_words.insert(udp_words.end(), {52, 12, 0, 0});
  b.Section(999, udp_words);
  h::FpxPackageBuilder::Layout at;
  std::vector<uint8_t> pkg = b.Build(&at);
  // Raises the count from 1 to 2 without adding any data. The section's size stays right, and it
  // is the size that must win.
  Set16(pkg, at.buffers[0] + Get16(pkg.data() + at.buffers[0] + 8), 2);
  ASSERT_EQ(Load(pkg), HARRO_SUCCESS);
  harro_declare_bitmap(bm, HARRO_MAX_NUM_PROFILES);
  harro_get_sw_profiles_by_type(hw(), HARRO_PROF_TUN_UDP, bm);
  EXPECT_FALSE(harro_is_any_bit_set(bm, HARRO_MAX_NUM_PROFILES));
  harro_get_sw_profiles_by_type(hw(), HARRO_PROF_TUN_GRE, bm);
  EXPECT_TRUE(harro_is_bit_set(bm, 0));
  u8 prot = 0;
  u16 off = 0;
  ASSERT_EQ(harro_get_fv_word(hw(), 0, 1, 0, &prot, &off), HARRO_SUCCESS);
  EXPECT_EQ(prot, 0) << "the fill took one vector";
}

// The key encoding: each bit from its value, valid, don't-care and
// never-match masks.
TEST(HarroFpxKey, Encodings) {
  struct Case {
    // key0 and inv0 are what the two output bytes hold before the call, so a row can show which
    // bits are left alone.
    u8 val, valid, dc, nm, key0, inv0;
    harro_status want;
    u8 key, inv;
  };
  // A 0 bit gives key 1 and inverse 0, and a 1 bit the reverse: 0xA5 becomes 0x5A and 0xA5.
  // Don't-care sets both bits and never-match clears both. Bits outside valid keep their old
  // value, so 0xC0 turns into 0xCF. In the last row one bit is both don't-care and never-match,
  // which is refused with the outputs unchanged.
  const Case cases[] = {
      {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, HARRO_SUCCESS, 0xFF, 0x00},
      {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, HARRO_SUCCESS, 0x00, 0xFF},
      {0xA5, 0xFF, 0x00, 0x00, 0x00, 0x00, HARRO_SUCCESS, 0x5A, 0xA5},
      {0x00, 0xFF, 0x0F, 0x00, 0x00, 0x00, HARRO_SUCCESS, 0xFF, 0x0F},
      {0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00, HARRO_SUCCESS, 0x00, 0x7F},
      {0x00, 0x0F, 0x00, 0x00, 0xC0, 0x30, HARRO_SUCCESS, 0xCF, 0x30},
      {0x00, 0xFF, 0x01, 0x01, 0x12, 0x34, HARRO_ERR_WRONG_CONFIGURATION, 0x12, 0x34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.val} << " " << int{c.valid});
    u8 key = c.key0, inv = c.inv0;
    EXPECT_EQ(harro_gen_key_byte(c.val, c.valid, c.dc, c.nm, &key, &inv), c.want);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(inv, c.inv);
  }
  u8 key[10] = {};
  const u8 val[2] = {0x12, 0x34};
  // The key is two halves of equal size, so an odd size such as 9 is refused.
  EXPECT_EQ(harro_set_key(key, 9, val, nullptr, nullptr, nullptr, 0, 1),
            HARRO_ERR_WRONG_CONFIGURATION);
  // Each half has 5 bytes, so offset 4 with length 2 would run from the key half into the inverse
  // half.
  EXPECT_EQ(harro_set_key(key, 10, val, nullptr, nullptr, nullptr, 4, 2),
            HARRO_ERR_WRONG_CONFIGURATION);
  const u8 two_bits[2] = {0x01, 0x01};
  // The two never-match bits lie in different bytes, so the refusal has to come from counting over
  // the whole mask and not from a single byte.
  EXPECT_EQ(harro_set_key(key, 10, val, nullptr, nullptr, two_bits, 0, 2),
            HARRO_ERR_WRONG_CONFIGURATION);
  // A null valid mask means that all bits count. Offset 3 applies to both halves, so the bytes go
  // to 3 and 4 and, 5 further on, to 8 and 9.
  ASSERT_EQ(harro_set_key(key, 10, val, nullptr, nullptr, nullptr, 3, 2), HARRO_SUCCESS);
  EXPECT_EQ(key[3], static_cast<u8>(~0x12));
  EXPECT_EQ(key[4], static_cast<u8>(~0x34));
  EXPECT_EQ(key[8], 0x12);
  EXPECT_EQ(key[9], 0x34);
  // Bytes before the offset, and those at the start of the inverse half, must stay as they were.
  EXPECT_EQ(key[0], 0);
  EXPECT_EQ(key[5], 0);
}

// ---- Tunnels ----

class HarroFpxTunnel : public HarroFpx {
 protected:
  // pf_id has to be set before the load, because the load picks the tunnel labels by this number.
  // Both logs are then cleared, so that later checks see just the tunnel commands.
  void StartLoaded(u8 pf, const std::vector<uint8_t>& pkg) {
    Start();
    hw()->pf_id = pf;
    ASSERT_EQ(Load(pkg), HARRO_SUCCESS);
    fpx().ClearLog();
    TakeLog();
  }
  // The boost entries of the last update, per section type.
  std::vector<Section> LastUpdate() {
    // Returns an empty list when no update was sent, so tests check the size before they index the
    // result.
    const auto updates = fpx().Updates();
    return updates.empty() ? std::vector<Section>{} : SectionsOf(updates.back());
  }
};

TEST_F(HarroFpxTunnel, LabelsPerFunction) {
  for (u8 pf = 0; pf < 4; pf++) {
    SCOPED_TRACE(int{pf});
    // Each round starts over with another PF number and the same package. The default package has
    // one VXLAN label at 10 + pf and one GENEVE label at 20 + pf.
    StartLoaded(pf, h::DefaultFpxPackage().Build());
    ASSERT_EQ(hw()->tnl.count, 2);
    EXPECT_EQ(hw()->tnl.tbl[0].type, HARRO_TNL_VXLAN);
    EXPECT_EQ(hw()->tnl.tbl[0].boost_addr, 10 + pf);
    EXPECT_EQ(hw()->tnl.tbl[1].type, HARRO_TNL_GENEVE);
    EXPECT_EQ(hw()->tnl.tbl[1].boost_addr, 20 + pf);
    EXPECT_EQ(hw()->tnl.tbl[0].valid, 1);
    EXPECT_EQ(hw()->tnl.tbl[0].boost_entry->addr, 10 + pf);
    // Releases what this round allocated before the next round starts a new machine.
    harro_free_package_copy(hw());
    harro_free_hw_tables(hw());
  }
  // A label without boost entry is not valid; one whose next character is
  // no digit of this PF is not taken.
  h::FpxPackageBuilder b;
  b.Metadata({1, 0, 0, 0}, "m").HarroSegment({1, 0, 0, 0}, "s");
  b.Labels(
      h::kFpxLabelSection,
      {{40, "TNL_VXLAN_PF1"}, {41, "TNL_VXLAN_PFX"}, {42, "TNL_VXLAN_PF"}, {43, "TNL_GENEVE_PF0"}});
  h::FpxBoostEntry e;
  e.addr = 43;
  b.Boost({e});
  StartLoaded(0, b.Build());
  // For PF 0 just the label at 43 remains. PF1 belongs to another function, X is no digit, and the
  // third name ends before any digit.
  ASSERT_EQ(hw()->tnl.count, 1);
  EXPECT_EQ(hw()->tnl.tbl[0].boost_addr, 43);
  EXPECT_EQ(harro_create_tunnel(hw(), HARRO_TNL_VXLAN, 4789), HARRO_ERR_OUT_OF_RANGE);
  hw()->pf_id = 1;
  // Rebuilds the table from the loaded segment for the new PF number. The count is 1 again and not
  // 2, so the earlier entry is replaced and not added to.
  harro_init_tunnel_table(hw(), hw()->seg);
  ASSERT_EQ(hw()->tnl.count, 1);
  EXPECT_EQ(hw()->tnl.tbl[0].valid, 0) << "no boost entry at 40";
  // The VXLAN entry at 40 exists but has no boost entry, so there is nothing to send and it does
  // not count as free.
  EXPECT_EQ(harro_create_tunnel(hw(), HARRO_TNL_VXLAN, 4789), HARRO_ERR_OUT_OF_RANGE);
}

TEST_F(HarroFpxTunnel, OpenWritesThePortIntoTheKeyAndQueriesFollow) {
  StartLoaded(0, h::DefaultFpxPackage().Build());
  ASSERT_EQ(harro_create_tunnel(hw(), HARRO_TNL_VXLAN, 4789), HARRO_SUCCESS);
  // One update of its data end (4 + 2 entries + two sections of 92), the
  // last flag set, under the change lock.
  EXPECT_EQ(fpx().Updates().back().size(), 204u);
  std::vector<uint16_t> ops;
  for (const auto& c : TakeLog()) {
    ops.push_back(c.desc.opcode());
    if (c.desc.opcode() == 0x0C42) {
      EXPECT_EQ(c.desc.Get8(16), 1);
      EXPECT_NE(c.desc.flags() & HARRO_AQ_FLAG_RD, 0);
    }
    if (c.desc.opcode() == 0x0008) {
      EXPECT_EQ(c.desc.Get16(16), HARRO_CHANGE_LOCK_RES_ID);
    }
  }
  // The change lock is requested, one update is sent, and the lock is released. Both sections
  // travel in the same command.
  EXPECT_EQ(ops, (std::vector<uint16_t>{0x0008, 0x0C42, 0x0009}));
  const std::vector<Section> s = LastUpdate();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].type, 56u);
  EXPECT_EQ(s[1].type, 66u);
  ASSERT_EQ(s[0].data.size(), 92u);
  // The same entries go into two section types, so the two tables of the device agree on which
  // ports are open.
  EXPECT_EQ(s[0].data, s[1].data);
  EXPECT_EQ(Get16(s[0].data.data()), 1);
  // Skips the section's count header. An entry is 88 bytes: the address at 0, the key at 4, with
  // its inverse half 20 bytes in, and the carried bytes at 44.
  const u8* entry = s[0].data.data() + 4;
  EXPECT_EQ(Get16(entry), 10);
  // Key bytes 15-16 and inverse 35-36 carry 4789 (0x12B5), low byte first.
  EXPECT_EQ(entry[4 + 15], static_cast<u8>(~0xB5));
  EXPECT_EQ(entry[4 + 16], static_cast<u8>(~0x12));
  EXPECT_EQ(entry[4 + 35], 0xB5);
  EXPECT_EQ(entry[4 + 36], 0x12);
  EXPECT_EQ(entry[4 + 14], 10 + 14) << "the other key bytes as the package holds them";
  EXPECT_EQ(entry[4 + 40], 0xA0) << "the carried bytes";
  EXPECT_EQ(fpx().Boost(66, 10), std::vector<uint8_t>(entry, entry + 88));
  // The port goes into the copy that is sent and not into the package's entry. Closing depends on
  // this, since it sends the package's entry to undo the port.
  EXPECT_EQ(hw()->tnl.tbl[0].boost_entry->key.key[15], 10 + 15) << "the package copy unchanged";

  u16 port = 0;
  EXPECT_FALSE(harro_get_open_tunnel_port(hw(), HARRO_TNL_GENEVE, &port));
  EXPECT_TRUE(harro_get_open_tunnel_port(hw(), HARRO_TNL_ALL, &port));
  EXPECT_EQ(port, 4789);
  u32 type = 9;
  EXPECT_TRUE(harro_tunnel_type_by_port(hw(), 4789, &type));
  EXPECT_EQ(type, HARRO_TNL_VXLAN);
  EXPECT_FALSE(harro_tunnel_type_by_port(hw(), 4790, &type));
  // A port may be open once across all types. This is checked before a free entry is looked for: a
  // GENEVE entry is still free here.
  EXPECT_EQ(harro_create_tunnel(hw(), HARRO_TNL_GENEVE, 4789), HARRO_ERR_ALREADY_EXISTS);
  EXPECT_EQ(harro_create_tunnel(hw(), HARRO_TNL_VXLAN, 4790), HARRO_ERR_OUT_OF_RANGE)
      << "no free VXLAN";
  // A refused update leaves the tunnel closed.
  model().faults().Set("fpx.update_fail", 1);
  // The entry is taken into use only after the device accepted the update. The same call with the
  // same port therefore succeeds below.
  EXPECT_EQ(harro_create_tunnel(hw(), HARRO_TNL_GENEVE, 6081), HARRO_ERR_AQ_ERROR);
  EXPECT_FALSE(harro_tunnel_port_in_use(hw(), 6081, nullptr));
  EXPECT_FALSE(resources().HeldBy(HARRO_CHANGE_LOCK_RES_ID, 0));
  EXPECT_EQ(harro_create_tunnel(hw(), HARRO_TNL_GENEVE, 6081), HARRO_SUCCESS);
  u16 index = 0;
  EXPECT_TRUE(harro_tunnel_port_in_use(hw(), 6081, &index));
  EXPECT_EQ(index, 1);
}

h::FpxPackageBuilder FourVxlan() {
  h::FpxPackageBuilder b;
  b.Metadata({1, 0, 0, 0}, "m").HarroSegment({1, 0, 0, 0}, "s");
  std::vector<h::FpxLabel> labels;
  std::vector<h::FpxBoostEntry> boost;
  for (uint16_t i = 0; i < 4; i++) {
    labels.push_back({static_cast<uint16_t>(50 + i), "TNL_VXLAN_PF0"});
    h::FpxBoostEntry e;
    e.addr = static_cast<uint16_t>(50 + i);
    // Fills each key with the entry's index, so a sent key shows which package entry it came from.
    e.key.fill(static_cast<uint8_t>(i));
    boost.push_back(e);
  }
  b.Labels(h::kFpxLabelSection, labels).Boost(boost);
  return b;
}

TEST_F(HarroFpxTunnel, CloseSendsThePackageEntriesOfTheChosenTunnels) {
  StartLoaded(0, FourVxlan().Build());
  ASSERT_EQ(hw()->tnl.count, 4);
  // Free entries are taken from the front, so ports 100, 200 and 300 take entries 0, 1 and 2, with
  // addresses 50, 51 and 52.
  for (u16 port : {100, 200, 300})
    ASSERT_EQ(harro_create_tunnel(hw(), HARRO_TNL_VXLAN, port), HARRO_SUCCESS);
  EXPECT_EQ(harro_destroy_tunnel(hw(), 400, false), HARRO_ERR_INVALID_PARAMETER);
  ASSERT_EQ(harro_destroy_tunnel(hw(), 300, false), HARRO_SUCCESS);
  std::vector<Section> s = LastUpdate();
  ASSERT_EQ(s.size(), 2u);
  ASSERT_EQ(s[0].data.size(), 92u);
  EXPECT_EQ(Get16(s[0].data.data()), 1);
  EXPECT_EQ(Get16(s[0].data.data() + 4), 52) << "table entry 2, in slot 0";
  // Offset 4 for the section header, 4 for the entry's address field, then key byte 15, where the
  // port was written on opening. It holds the 2 of the package again.
  EXPECT_EQ(s[0].data[4 + 4 + 15], 2) << "the key as the package holds it";
  EXPECT_FALSE(harro_tunnel_port_in_use(hw(), 300, nullptr));
  EXPECT_EQ(hw()->tnl.tbl[2].port, 0);

  // A refused close leaves the tunnels open.
  model().faults().Set("fpx.update_fail", 1);
  EXPECT_EQ(harro_destroy_tunnel(hw(), 0, true), HARRO_ERR_AQ_ERROR);
  EXPECT_TRUE(harro_tunnel_port_in_use(hw(), 100, nullptr));
  // The marks that choose tunnels for a close are removed after a failure. A mark left behind
  // could draw the tunnel into a later close of another port.
  EXPECT_EQ(hw()->tnl.tbl[0].marked, 0);

  ASSERT_EQ(harro_create_tunnel(hw(), HARRO_TNL_VXLAN, 300), HARRO_SUCCESS);
  ASSERT_EQ(harro_destroy_tunnel(hw(), 0, true), HARRO_SUCCESS);
  s = LastUpdate();
  // Three entries of 88 bytes behind the 4-byte header. Entry 3 was never opened and is not sent.
  ASSERT_EQ(s[1].data.size(), 4u + 3 * 88);
  EXPECT_EQ(Get16(s[1].data.data()), 3);
  EXPECT_EQ(Get16(s[1].data.data() + 4), 50);
  // Closed entries are packed into slots in table order, so slot 1 starts at 4 + 88 and holds
  // address 51.
  EXPECT_EQ(Get16(s[1].data.data() + 4 + 88), 51);
  EXPECT_EQ(Get16(s[1].data.data() + 4 + 176), 52);
  for (u16 i = 0; i < 4; i++) EXPECT_EQ(hw()->tnl.tbl[i].in_use, 0);
}

TEST_F(HarroFpxTunnel, ReplayStopsAtTheFirstClosedEntry) {
  StartLoaded(0, FourVxlan().Build());
  for (u16 port : {100, 200, 300})
    ASSERT_EQ(harro_create_tunnel(hw(), HARRO_TNL_VXLAN, port), HARRO_SUCCESS);
  // Leaves a gap at entry 1 between two open tunnels, which is where the replay has to stop.
  ASSERT_EQ(harro_destroy_tunnel(hw(), 200, false), HARRO_SUCCESS);
  fpx().ClearLog();
  ASSERT_EQ(harro_replay_tunnels(hw()), HARRO_SUCCESS);
  const auto updates = fpx().Updates();
  ASSERT_EQ(updates.size(), 2u) << "entry 0 closed and opened, entry 2 not reached";
  // The second update is the opening. Its address 50 belongs to entry 0, so the tunnel returns to
  // the same entry.
  EXPECT_EQ(Get16(SectionsOf(updates[1])[0].data.data() + 4), 50);
  EXPECT_TRUE(harro_tunnel_port_in_use(hw(), 100, nullptr));
  EXPECT_TRUE(harro_tunnel_port_in_use(hw(), 300, nullptr));
  EXPECT_EQ(hw()->tnl.tbl[0].port, 100);
  // A failure is logged and returned.
  CaptureText();
  model().faults().Set("fpx.update_fail", 1);
  EXPECT_EQ(harro_replay_tunnels(hw()), HARRO_ERR_AQ_ERROR);
  // The status is printed as an unsigned number: 0xffffff9c is -100, and port 0x64 is 100. The
  // failure comes from the close, the first half of a replay.
  EXPECT_TRUE(Contains(Text(), "ERR: 0xffffff9c - destroy tunnel port 0x64\n"));
  // Nothing open: nothing sent.
  ASSERT_EQ(harro_destroy_tunnel(hw(), 0, true), HARRO_SUCCESS);
  fpx().ClearLog();
  EXPECT_EQ(harro_replay_tunnels(hw()), HARRO_SUCCESS);
  EXPECT_TRUE(fpx().Updates().empty());
}

// At most 47 entries of a section, and only those that lie inside it.
TEST_F(HarroFpxTunnel, BoostEntriesBoundedBySection) {
  h::FpxPackageBuilder b;
  b.Metadata({1, 0, 0, 0}, "m").HarroSegment({1, 0, 0, 0}, "s");
  // 46 entries take 4 + 46 * 88 = 4052 bytes and start at 12 in their own buffer, so they end at
  // 4064. A 47th would go beyond the buffer, but its address field still lies within it.
  std::vector<h::FpxBoostEntry> boost(46);
  for (uint16_t i = 0; i < 46; i++) boost[i].addr = static_cast<uint16_t>(100 + i);
  b.Labels(h::kFpxLabelSection, {{145, "TNL_VXLAN_PF0"}, {146, "TNL_GENEVE_PF0"}})
      .NewBuffer()
      .Boost(boost);
  h::FpxPackageBuilder::Layout at;
  std::vector<uint8_t> pkg = b.Build(&at);
  // The count claims 47: the 47th entry would cross the section's end.
  const size_t boost_section = at.buffers[1] + Get16(pkg.data() + at.buffers[1] + 8);
  Set16(pkg, boost_section, 47);
  // Put address 146 right behind the section, where a 47th entry would be.
  Set16(pkg, boost_section + 4 + 46 * 88, 146);
  StartLoaded(0, pkg);
  ASSERT_EQ(hw()->tnl.count, 2);
  // Address 145 is 100 + 45, the last entry that is really there. The bound must not cut it off.
  EXPECT_EQ(hw()->tnl.tbl[0].valid, 1) << "entry 45 lies inside";
  EXPECT_EQ(hw()->tnl.tbl[1].valid, 0) << "nothing read beyond the section";
  harro_boost_tcam_entry* e = nullptr;
  // A direct search agrees with the table: the address written behind the section is not found,
  // and the entry pointer stays null.
  EXPECT_EQ(harro_find_boost_entry(hw()->seg, 146, &e), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(harro_find_boost_entry(nullptr, 146, &e), HARRO_ERR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace harro_fpx_test
