// The Fenra NVM through the public operations on the model: the layout and
// module map, shadow RAM reads and writes (pieces, refusals, completions,
// blank-mode registers), the checksum, the NVM configuration fields and
// the feature-configuration list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fenra_eeprom.h"
#include "fenra_family.h"
#include "fenra_image_builder.h"
#include "fenra_nvm.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "sim/models/fenra_flash.h"

namespace {
namespace fenra_eeprom_test {

using fenraimg::ImageBuilder;
using fenraimg::ImageOptions;

// These three bits are OR-ed into kFlags, the default of OpenBoard. BlankModeRegisterWrites passes
// the same set to Open by hand, so a change here reaches both ways of opening the adapter.
constexpr u32 kOwnAq = 0x10000000;
constexpr u32 kNvm = 0x20000000;
constexpr u32 kFlash = 0x40000000;
constexpr u32 kFlags = kOwnAq | kNvm | kFlash;
// Positions in the board table, not device ids: entry 0 has to stay a FenraA board and entry 2 a
// FenraB board, because the expected pointers, sizes and word lists below differ between the two.
const u16 kFenraA = fenrafamily::kBoards[0].device_id;
const u16 kFenraB = fenrafamily::kBoards[2].device_id;
constexpr u16 kUpdateNvm = 0x0703;

// A Fenra board running a built image (or the model's own one), opened
// with the admin queue, NVM and flash access.
class FenraEepromTest : public naltest::FamilyAdapterTest<fenrafamily::Traits> {
 protected:
  // Order matters: the machine is started first, the image is loaded into it, and only then is the
  // adapter opened, so that Open already runs against the image under test. With a null image the
  // model keeps its own content. The device_id entry of params is overwritten by the argument.
  void OpenBoard(u16 device_id, const ImageBuilder* image = nullptr, u32 flags = kFlags,
                 nlohmann::json params = nlohmann::json::object(), u32 fn = 0) {
    params["device_id"] = device_id;
    StartMachine(params);
    if (image != nullptr) {
      model().shared().flash.Load(image->Build());
      // The model holds flash and NVM as two objects. The tests look at words through nvm(), so
      // the image loaded into the flash has to be mirrored there before the adapter is opened.
      ASSERT_TRUE(sim::fenra::MirrorShadowRam(model().shared().flash, model().shared().nvm));
    }
    ASSERT_EQ(Open(flags, fn), NAL_SUCCESS);
    // Drops the commands that opening sent. Without this, the tests that count commands would
    // count those as well.
    Log();
  }
  NAL_ADAPTER_STRUCTURE* adapter() { return _NalHandleToStructurePtr(handle()); }
  // Gives the live record, not a copy. Tests write TransitionFlag and Hw.revision_id through it to
  // change how an already open adapter sees its NVM. It dereferences the interface pointer, so
  // call it only after a successful open.
  NAL_FENRA_ADAPTER_INTERFACE& rec() { return *_NalFenraGetAdapterInterface(handle()); }
  sim::fenra::Nvm& nvm() { return model().shared().nvm; }
  // The commands sent since the last call.
  std::vector<sim::aq::LoggedCommand> Log() {
    // The log is copied before it is cleared, so successive calls split the command stream into
    // separate stretches. A test that ignores the result uses the call just to start a new
    // stretch.
    std::vector<sim::aq::LoggedCommand> log = model().firmware().Log();
    model().firmware().ClearLog();
    return log;
  }
  // Keeps the order in which the commands were sent. BufferWritePieces depends on that when it
  // compares the n-th update with the n-th expected piece.
  static std::vector<sim::aq::LoggedCommand> Only(const std::vector<sim::aq::LoggedCommand>& log,
                                                  u16 opcode) {
    std::vector<sim::aq::LoggedCommand> out;
    for (const auto& c : log) {
      if (c.desc.opcode() == opcode) out.push_back(c);
    }
    return out;
  }
};

ImageOptions Options(bool fenra_b, bool flat = false) {
  return ImageOptions{.fenra_b = fenra_b, .flat = flat};
}

// ---- Layout ----

// Map version (plain and extended), layout version and the version text,
// from the device and from an image buffer; the refused and blank values.
TEST_F(FenraEepromTest, MapVersionLayoutAndText) {
  // The first row takes word 0x29 as the map version itself. In the second, 0xFAFA sends the
  // lookup to words 0x22 and 0x21: major 2 and minor 0x11 give 0x2011, and a layout word of 0xFFFF
  // reads as 0. The text takes the top digit and the last two: 0x6010 gives "6.10" and 0x2011
  // gives "MAP2.11".
  struct Case {
    u16 map, minor, major, layout;
    NAL_STATUS status;
    u32 map_version;
    u16 layout_version;
    const char* text;
  };
  const Case cases[] = {
      {0x1035, 0, 0, 0x2001, NAL_SUCCESS, 0x1035, 0x2001, "6.10 MAP1.35"},
      {0xFAFA, 0x0011, 0x0002, 0xFFFF, NAL_SUCCESS, 0x2011, 0, "6.10 MAP2.11"},
      {0xFFFF, 0, 0, 0x2001, NAL_FLASH_BAD_INDEX, 0, 0, nullptr},
  };
  OpenBoard(kFenraB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    std::vector<u16> words = nvm().Image();
    words[0x18] = 0x6010;
    words[0x29] = c.map;
    words[0x21] = c.minor;
    words[0x22] = c.major;
    words[0x2B] = c.layout;
    nvm().SetImage(words);
    // The same words are asked for twice, first from the device (null image) and then from the
    // buffer, and both ways must give the same status, numbers and text.
    for (u16* image : {static_cast<u16*>(nullptr), words.data()}) {
      u32 map = 0;
      u16 layout = 0;
      EXPECT_EQ(_NalFenraGetNvmMapVersion(handle(), &map, &layout, image, 0x8000), c.status);
      char text[64] = {};
      const NAL_STATUS st = image == nullptr
                                ? NalGetNvmVersionString(handle(), text)
                                : NalGetNvmVersionStringFromImage(handle(), image, 0x8000, text);
      EXPECT_EQ(st, c.status);
      if (c.status != NAL_SUCCESS) continue;
      EXPECT_EQ(map, c.map_version);
      EXPECT_EQ(layout, c.layout_version);
      EXPECT_STREQ(text, c.text);
    }
  }
  u32 map = 0;
  // The map output is required, while the layout output may be null, as the last call of this test
  // shows by getting past it to the index check.
  EXPECT_EQ(_NalFenraGetNvmMapVersion(handle(), nullptr, nullptr, nullptr, 0), NAL_INVALID_PARAMETER);
  // The buffer has 0x29 words, so its last index is 0x28 and the map word 0x29 is the first one
  // outside. The length passed to the call is in words.
  std::vector<u16> image(0x29, 0);
  EXPECT_EQ(_NalFenraGetNvmMapVersion(handle(), &map, nullptr, image.data(), 0x29), NAL_EEPROM_BAD_INDEX)
      << "an offset at the image's length";
}

// The id is spread over two words with the low half first: 0x8000ABCD puts 0xABCD in word 0x2D and
// 0x8000 in word 0x2E. Both words count in the shadow RAM checksum, so the write has to renew word
// 0x3F too, or the verification at the end fails.
TEST_F(FenraEepromTest, ETrackIdWrittenAndCommitted) {
  OpenBoard(kFenraA);
  u32 id = 0;
  ASSERT_EQ(NalReadETrackId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, (u32{nvm().Word(0x2E)} << 16) | nvm().Word(0x2D));
  ASSERT_EQ(NalWriteETrackId(handle(), 0x8000ABCD), NAL_SUCCESS);
  EXPECT_EQ(nvm().Word(0x2D), 0xABCD);
  EXPECT_EQ(nvm().Word(0x2E), 0x8000);
  ASSERT_EQ(NalReadETrackId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0x8000ABCDu);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS) << "the checksum follows";
}

TEST_F(FenraEepromTest, PointerWordListPerMacType) {
  for (const u16 device : {kFenraA, kFenraB}) {
    SCOPED_TRACE(device);
    OpenBoard(device);
    // Word 0x03 is the one word that differs between the device types. It matches the module map
    // test, where word 0x03 is the pointer of module 1 on FenraA and module 1 is not supported on
    // FenraB.
    EXPECT_EQ(_NalFenraIsShadowRamWordListed(handle(), 0x03), device == kFenraA);
    // The samples sit at the edges of the listed runs: 0x0F is in and 0x10 is out, 0x40 is in
    // while 0x3F and 0x41 are out, 0x4E is in and 0x4F is out.
    for (const u32 w : {0x04u, 0x0Fu, 0x3Cu, 0x40u, 0x46u, 0x4Eu}) {
      EXPECT_TRUE(_NalFenraIsShadowRamWordListed(handle(), w)) << w;
    }
    for (const u32 w : {0x00u, 0x02u, 0x10u, 0x3Fu, 0x41u, 0x4Fu}) {
      EXPECT_FALSE(_NalFenraIsShadowRamWordListed(handle(), w)) << w;
    }
    CloseMachine();
  }
}

// The module map: layout (FenraA structured, FenraB structured and flat),
// transition flag -> supported, pointer word, size, signed.
TEST_F(FenraEepromTest, ModuleMapByLayoutAndTransition) {
  // One expected answer per module. Support, pointer word and size are checked by separate calls
  // because they do not follow from each other: module 0 is supported and has a size, yet asking
  // for its pointer word gives NAL_INVALID_PARAMETER.
  struct Row {
    NAL_FLASH_MODULES module;
    bool supported;
    u8 pointer;  // 0: no pointer word
    u32 size;    // 0: not asked
    bool is_signed;
  };
  struct Case {
    const char* name;
    u16 device;
    bool flat, transition;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"FenraA structured", kFenraA, false, false,
       {{0, true, 0, 0x10000, false},
        {1, true, 0x03, 0x2000, true},
        {7, true, 0x05, 0x122000, true},
        {8, false, 0, 0, false},
        {10, false, 0, 0, false},
        {20, true, 0x0B, 0x122000, true},
        {14, false, 0, 0, false},
        {31, true, 0x44, 0x3000, false},
        {9, false, 0, 0, false},
        {37 - 1, false, 0, 0, false}}},
      {"FenraA transition", kFenraA, false, true,
       {{7, true, 0x44, 0x96000, true},
        {14, true, 0x42, 0x1F9000, true},
        {20, true, 0x0B, 0x122000, true},
        {29, true, 0x40, 0, false},
        {3, false, 0, 0, false}}},
      {"FenraB structured", kFenraB, false, false,
       {{1, false, 0, 0, false},
        {8, true, 0x0C, 0x138000, true},
        {7, true, 0x05, 0x138000, true},
        {16, true, 0x04, 0x2000, true},
        {20, true, 0x0B, 0x138000, true}}},
      {"FenraB flat", kFenraB, true, false,
       {{7, true, 0x44, 0x3000, true},
        {14, true, 0x42, 0x5000, true},
        {0, true, 0, 0x10000, false},
        {20, false, 0, 0, false},
        {8, false, 0, 0, false}}},
      {"FenraB flat transition", kFenraB, true, true,
       {{7, true, 0x05, 0x138000, true}, {8, true, 0x0C, 0x138000, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageOptions o = Options(c.device == kFenraB, c.flat);
    o.map_version = 0x1088;
    ImageBuilder b(o);
    // Some sizes come from the word after the pointer, in units of 0x1000 bytes. On flat FenraB,
    // module 7 has its pointer in word 0x44, so word 0x45 = 3 gives 0x3000, and module 14 has word
    // 0x42, so word 0x43 = 5 gives 0x5000. The FenraA transition rows use the same pointer words
    // but expect fixed sizes, which shows that these words are ignored there.
    b.Word(0x45, 3).Word(0x43, 5);
    OpenBoard(c.device, &b);
    // Set after the open, so the NVM content is the same as without a transition and the flag
    // alone changes the map. Module 7 on FenraA moves from pointer word 0x05 to 0x44, and on flat
    // FenraB it moves the other way.
    rec().TransitionFlag = c.transition;
    for (const Row& r : c.rows) {
      SCOPED_TRACE(r.module);
      EXPECT_EQ(NalIsFlashModuleSupported(handle(), r.module), r.supported);
      EXPECT_EQ(NalIsFlashModuleSigned(handle(), r.module), r.is_signed);
      // No row expects 0xEE, so a call that reports success without storing a pointer word is
      // caught.
      u8 word = 0xEE;
      const NAL_STATUS st = _NalFenraGetFlashModulePointerOffset(handle(), r.module, &word);
      EXPECT_EQ(st, r.pointer != 0 ? NAL_SUCCESS : NAL_INVALID_PARAMETER);
      if (r.pointer != 0) {
        EXPECT_EQ(word, r.pointer);
      }
      if (r.size != 0) {
        u32 size = 0;
        EXPECT_EQ(_NalFenraGetFlashModuleSize(handle(), r.module, &size), NAL_SUCCESS);
        EXPECT_EQ(size, r.size);
      }
    }
    CloseMachine();
  }
}

// Module 11 and module 10's pointer follow the new layout: FenraB revision
// 0 from map 0x1035, revision 1 from 0x1025.
TEST_F(FenraEepromTest, NewLayoutThresholdsByRevision) {
  // The last row shows that the threshold belongs to revisions 0 and 1 alone: revision 2 keeps the
  // old layout even with map 0x2000, which is above both limits.
  struct Case {
    u8 revision;
    u16 map;
    bool available;
  };
  OpenBoard(kFenraB);
  for (const Case& c : {Case{0, 0x1034, false}, Case{0, 0x1035, true}, Case{1, 0x1024, false},
                        Case{1, 0x1025, true}, Case{2, 0x2000, false}}) {
    SCOPED_TRACE(testing::Message() << int{c.revision} << " " << c.map);
    // Map word and revision change under an adapter that stays open, so the layout has to be
    // worked out anew on each query. A value remembered from the open would fail the later rows.
    nvm().SetWord(0x29, c.map);
    rec().Hw.revision_id = c.revision;
    EXPECT_EQ(NalIsFlashModuleSupported(handle(), 11), c.available);
    u8 word = 0;
    ASSERT_EQ(_NalFenraGetFlashModulePointerOffset(handle(), 10, &word), NAL_SUCCESS);
    EXPECT_EQ(word, c.available ? 0x53 : 0x3D);
  }
}

// Modules 29-33 and 14 take their size word from an image when it lies
// inside it; other modules give the device's size.
TEST_F(FenraEepromTest, ModuleSizeFromBuffer) {
  OpenBoard(kFenraA);
  // The buffer is 0x48 words long, but the function takes its length in bytes, hence 0x90. Each
  // size word counts 0x1000-byte units, so 2 in word 0x41 gives 0x2000 for module 29. With 0x8E
  // bytes the last whole word is 0x46, and module 30, whose size word is 0x47, is refused.
  std::vector<u16> image(0x48, 0);
  image[0x41] = 2;
  image[0x43] = 7;
  image[0x47] = 9;
  u32 size = 0;
  EXPECT_EQ(_NalFenraGetFlashModuleSizeFromBuffer(handle(), 29, reinterpret_cast<u8*>(image.data()),
                                                  0x90, &size), NAL_SUCCESS);
  EXPECT_EQ(size, 0x2000u);
  EXPECT_EQ(_NalFenraGetFlashModuleSizeFromBuffer(handle(), 14, reinterpret_cast<u8*>(image.data()),
                                                  0x90, &size), NAL_SUCCESS);
  EXPECT_EQ(size, 0x7000u);
  EXPECT_EQ(_NalFenraGetFlashModuleSizeFromBuffer(handle(), 30, reinterpret_cast<u8*>(image.data()),
                                                  0x8E, &size), NAL_INVALID_PARAMETER)
      << "size word 0x47 past the image";
  EXPECT_EQ(_NalFenraGetFlashModuleSizeFromBuffer(handle(), 20, reinterpret_cast<u8*>(image.data()),
                                                  0x90, &size), NAL_SUCCESS);
  EXPECT_EQ(size, 0x122000u);
}

// The PFA walk over a PFA buffer of exactly its length (the sanitizer
// catches a header read past it).
TEST(FenraPfaWalk, SectionsLengthsAndEnd) {
  // Word 0 is the PFA length. Each section is a type word, a length word and its data, so the next
  // one starts at index + 2 + length. In the first row, type 0 at index 1 with length 2 leads to 1
  // + 2 + 2 = 5, where type 15 is found. NAL_INVALID_PARAMETER means that the walk ended without a
  // match, NAL_EEPROM_BAD_IMAGE that a length on the way cannot be right.
  struct Case {
    const char* name;
    std::vector<u16> pfa;
    u16 type;
    NAL_STATUS status;
    u32 at;  // index of the section's type word
    u16 length;
  };
  const Case cases[] = {
      {"second section", {9, 0, 2, 1, 1, 15, 2, 7, 7, 0xFFFF}, 15, NAL_SUCCESS, 5, 2},
      {"first section", {9, 0, 2, 1, 1, 15, 2, 7, 7, 0xFFFF}, 0, NAL_SUCCESS, 1, 2},
      {"end marker", {9, 0, 2, 1, 1, 0xFFFF, 2, 7, 7, 0xFFFF}, 15, NAL_INVALID_PARAMETER, 0, 0},
      {"zero length before a match", {9, 0, 0, 15, 2, 7, 7, 0xFFFF, 0, 0}, 15,
       NAL_EEPROM_BAD_IMAGE, 0, 0},
      {"length not below the PFA", {5, 15, 5, 1, 1, 1}, 15, NAL_EEPROM_BAD_IMAGE, 0, 0},
      {"section ends at the last word", {5, 0, 2, 1, 1}, 15, NAL_INVALID_PARAMETER, 0, 0},
      {"data past the end", {5, 0, 1, 1, 15, 3}, 15, NAL_EEPROM_BAD_IMAGE, 0, 0},
      {"type 0xFFFF asked", {5, 0, 2, 1, 1, 0xFFFF}, 0xFFFF, NAL_INVALID_PARAMETER, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u16> pfa = c.pfa;
    u16* section = nullptr;
    u16 length = 0;
    // The walk needs only the buffer, so a null handle will do and no machine is started for this
    // test.
    EXPECT_EQ(_NalFenraFindPfaSection(nullptr, c.type, pfa.data(), static_cast<u16>(pfa.size()),
                                      &section, &length),
              c.status);
    if (c.status != NAL_SUCCESS) continue;
    EXPECT_EQ(section, pfa.data() + c.at);
    EXPECT_EQ(length, c.length);
  }
}

// ---- Shadow RAM access ----

TEST_F(FenraEepromTest, ReadsAtTheLimits) {
  OpenBoard(kFenraB);
  u32 size = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 0x8000u);
  EXPECT_EQ(adapter()->EepromInfo.SizeInWords, 0x8000u);
  EXPECT_EQ(adapter()->EepromInfo.Type, 2u);
  u16 value = 0;
  nvm().SetWord(size - 1, 0x1357);
  EXPECT_EQ(NalReadShadowRam16(handle(), size - 1, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x1357);
  EXPECT_EQ(NalReadShadowRam16(handle(), size, &value), NAL_INVALID_PARAMETER);
  // Four words from size - 4 end exactly on the last word, while from size - 3 the fourth would be
  // word 0x8000. In the wrapping case, 2 + 0xFFFFFFFF is 1 in 32 bits, which would look in range
  // if just the sum were compared with the size.
  std::vector<u16> buffer(4);
  EXPECT_EQ(NalReadShadowRamBuffer16(handle(), size - 4, 4, buffer.data()), NAL_SUCCESS);
  EXPECT_EQ(buffer[3], 0x1357);
  EXPECT_EQ(NalReadShadowRamBuffer16(handle(), size - 3, 4, buffer.data()), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadShadowRamBuffer16(handle(), 2, 0xFFFFFFFF, buffer.data()), NAL_INVALID_PARAMETER)
      << "a count that wraps the range check";
  EXPECT_FALSE(adapter()->FlashInfo.ReadOwnership) << "ownership given back";
}

// A 2,049-word write goes as a 2,048-word piece and a 1-word piece, each
// confirmed; an unaligned run is cut at the 4 KB sectors and never falls
// back to single words.
TEST_F(FenraEepromTest, BufferWritePieces) {
  struct Case {
    u32 offset, words;
    std::vector<std::pair<u32, u32>> pieces;  // word offset, words
  };
  // A 4 KB sector is 0x800 words. The third row starts 0x10 words into a sector: 0x7F0 words reach
  // word 0x2800, a full sector follows, and 0x1000 - 0x7F0 - 0x800 leaves 0x10 words for the last
  // piece.
  const Case cases[] = {
      {0x1000, 2049, {{0x1000, 2048}, {0x1800, 1}}},
      {0x17F0, 0x20, {{0x17F0, 0x10}, {0x1800, 0x10}}},
      {0x2010, 0x1000, {{0x2010, 0x7F0}, {0x2800, 0x800}, {0x3000, 0x10}}},
  };
  OpenBoard(kFenraB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::vector<u16> data(c.words);
    // Each word gets a value of its own, so a piece written at the wrong place or from the wrong
    // part of the buffer shows up in the comparison below.
    for (u32 i = 0; i < c.words; i++) data[i] = static_cast<u16>(0xA000 + i);
    ASSERT_EQ(NalWriteShadowRamBuffer16(handle(), c.offset, c.words, data.data()), NAL_SUCCESS);
    const auto updates = Only(Log(), kUpdateNvm);
    ASSERT_EQ(updates.size(), c.pieces.size());
    for (size_t i = 0; i < updates.size(); i++) {
      EXPECT_EQ(updates[i].desc.Get32(20), 2 * c.pieces[i].first) << i;  // byte offset
      EXPECT_EQ(updates[i].desc.Get16(18), 2 * c.pieces[i].second) << i;
    }
    for (u32 i = 0; i < c.words; i++) ASSERT_EQ(nvm().Word(c.offset + i), data[i]) << i;
  }
  // The first run ends at 0x8002, past the shadow RAM. The other two have counts that wrap in 32
  // bits: 0x10 + 0xFFFFFFF8 becomes 8 and 0x7FFC + 0xFFFFFFF8 becomes 0x7FF4, both of which look
  // in range, so they need a check of their own and return a different status.
  std::vector<u16> data(4);
  EXPECT_EQ(NalWriteShadowRamBuffer16(handle(), 0x7FFE, 4, data.data()), NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(NalWriteShadowRamBuffer16(handle(), 0x10, 0xFFFFFFF8, data.data()), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteShadowRamBuffer16(handle(), 0x7FFC, 0xFFFFFFF8, data.data()), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(Only(Log(), kUpdateNvm).empty()) << "refused runs send nothing";
}

// A piece the firmware refuses (a read-only word inside) is written word
// by word; the read-only word is skipped and the write succeeds.
TEST_F(FenraEepromTest, RefusedPieceWrittenWordByWord) {
  OpenBoard(kFenraA);
  const u16 before = nvm().Word(0x1003);
  model().faults().Set("nvm.read_only_word", 0x1003);
  std::vector<u16> data = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(NalWriteShadowRamBuffer16(handle(), 0x1000, 6, data.data()), NAL_SUCCESS);
  for (u32 i = 0; i < 6; i++) {
    EXPECT_EQ(nvm().Word(0x1000 + i), i == 3 ? before : data[i]) << i;
  }
  EXPECT_EQ(Only(Log(), kUpdateNvm).size(), 1u + 6u) << "the piece, then each word";
  // The single-word call reports the read-only word that the buffer write passes over in silence.
  // A caller that must know whether every word was stored cannot tell from the success of the
  // buffer write.
  EXPECT_EQ(NalWriteShadowRam16(handle(), 0x1003, 9), NAL_WRITE_RO_WORD_FAILED);
  EXPECT_EQ(NalWriteShadowRam16(handle(), 0x8000, 9), NAL_INVALID_PARAMETER);
  EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
}

// The completion must name the offset and length of the command.
TEST_F(FenraEepromTest, CompletionForAnotherOffsetFails) {
  OpenBoard(kFenraA);
  // The low-level write is called directly here, without the public routines that take and release
  // ownership themselves, so the test has to hold the write ownership around all three commands.
  ASSERT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  u16 word = 0x4444;
  // A new command goes out before each wait, so each wait has a completion of its own to judge.
  // The command covers one word at 0x100, that is, byte offset 0x200 and length 2. The first wait
  // names offset 0x202, the second the right offset with length 4, and only the third matches on
  // both.
  ASSERT_EQ(__fenra_write_nvm_word(&rec().Hw, 0x100, &word), FENRA_SUCCESS);
  EXPECT_EQ(_NalFenraWaitForNvmUpdateCompletion(handle(), 0, 0, 2 * 0x101, 2), NAL_AQ_COMMAND_FAILED);
  ASSERT_EQ(__fenra_write_nvm_word(&rec().Hw, 0x100, &word), FENRA_SUCCESS);
  EXPECT_EQ(_NalFenraWaitForNvmUpdateCompletion(handle(), 0, 0, 2 * 0x100, 4), NAL_AQ_COMMAND_FAILED);
  ASSERT_EQ(__fenra_write_nvm_word(&rec().Hw, 0x100, &word), FENRA_SUCCESS);
  EXPECT_EQ(_NalFenraWaitForNvmUpdateCompletion(handle(), 0, 0, 2 * 0x100, 2), NAL_SUCCESS);
  NalReleaseFlashOwnership(handle());
}

// Blank mode: words go through SRCTL/SRDATA; a done bit that never rises
// ends the write; the buffer writer stops at word 0x8000.
TEST_F(FenraEepromTest, BlankModeRegisterWrites) {
  StartMachine(nlohmann::json{{"device_id", kFenraA}});
  // The fault has to be set between starting the machine and opening the adapter, so that the
  // adapter is opened in blank mode. OpenBoard does both in one go, which is why this test does
  // not use it.
  model().faults().Set("nvm.blank");
  ASSERT_EQ(Open(kFlags), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraIsBlankNvmMode(handle()), 1u);
  EXPECT_EQ(NalGetFlashProgrammingMode(handle()), 1u);
  Log();
  ASSERT_EQ(NalWriteShadowRam16(handle(), 0x123, 0xBEEF), NAL_SUCCESS);
  EXPECT_EQ(nvm().Word(0x123), 0xBEEF);
  std::vector<u16> data = {7, 8, 9};
  // Three words from 0x7FFD end exactly at the limit, with the last one in word 0x7FFF.
  ASSERT_EQ(NalWriteShadowRamBuffer16(handle(), 0x7FFD, 3, data.data()), NAL_SUCCESS);
  EXPECT_EQ(nvm().Word(0x7FFF), 9);
  EXPECT_TRUE(Only(Log(), kUpdateNvm).empty()) << "no firmware command in blank mode";
  model().faults().Set("nvm.srctl_never_done");
  // A register write that never finishes fails the buffer write as well. It is not passed over
  // like the read-only word in RefusedPieceWrittenWordByWord.
  EXPECT_EQ(NalWriteShadowRam16(handle(), 0x124, 1), NAL_EEPROM_WRITE_FAILED);
  EXPECT_EQ(NalWriteShadowRamBuffer16(handle(), 0x10, 3, data.data()), NAL_EEPROM_WRITE_FAILED);
}

// ---- Checksum ----

TEST_F(FenraEepromTest, ChecksumRuleOnTheDevice) {
  OpenBoard(kFenraB);
  std::vector<u16> zero(0x8000, 0);
  nvm().SetImage(zero);
  u16 checksum = 0;
  ASSERT_EQ(NalCalculateShadowRamSwChecksum(handle(), &checksum), NAL_SUCCESS);
  EXPECT_EQ(checksum, 0xBABA) << "all zeros (the areas at word 0 skipped)";
  // The checksum is 0xBABA minus the sum of the counted words, in 16 bits. Words 0x2F and 0x3E
  // point to areas left out of the sum, but the pointers themselves are counted. Here 0x7DFD words
  // of 1 plus 0x1000 and 0x9000 add up to 0x11DFD, and 0xBABA - 0x11DFD is 0x9CBD in 16 bits.
  std::vector<u16> words(0x8000, 1);
  words[0x2F] = 0x1000;
  words[0x3E] = 0x9000;  // past the shadow RAM: excludes nothing
  nvm().SetImage(words);
  u16 base = 0;
  ASSERT_EQ(NalCalculateShadowRamSwChecksum(handle(), &base), NAL_SUCCESS);
  // Every word but 0x3F, the two pointers and the 512-word area is 1.
  EXPECT_EQ(base, static_cast<u16>(0xBABA - (0x8000 - 3 - 512 + 0x1000 + 0x9000)));
  // The first and last word of the excluded area and the checksum word itself: none of them may
  // move the result. Word 0x1200 below is the first one after the area, and raising it from 1 to 2
  // lowers the checksum by one.
  for (const u32 w : {0x1000u, 0x11FFu, 0x3Fu}) {
    nvm().SetWord(w, 0x7777);
    ASSERT_EQ(NalCalculateShadowRamSwChecksum(handle(), &checksum), NAL_SUCCESS);
    EXPECT_EQ(checksum, base) << w;
  }
  nvm().SetWord(0x1200, 2);
  ASSERT_EQ(NalCalculateShadowRamSwChecksum(handle(), &checksum), NAL_SUCCESS);
  EXPECT_EQ(checksum, static_cast<u16>(base - 1));
  // Word 0x3F still holds the 0x7777 from the loop above, so the stored and the calculated
  // checksum differ until the update writes the right one.
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_EEPROM_ASF_CRC_CALC_FAILED);
  Log();
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  const auto updates = Only(Log(), kUpdateNvm);
  ASSERT_EQ(updates.size(), 1u) << "the commit does not change the words: one write";
  EXPECT_EQ(updates[0].desc.Get32(20), 0x7Eu);
  EXPECT_EQ(nvm().Word(0x3F), checksum);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
}

// The update under another function's NVM hold fails at the acquire and
// sends no write.
TEST_F(FenraEepromTest, ChecksumUpdateWithTheNvmHeldElsewhere) {
  OpenBoard(kFenraA);
  // Set after OpenBoard, so the board opens normally and the refusal hits the checksum update.
  model().faults().Set("resource.denied", UINT64_MAX);
  Log();
  EXPECT_NE(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_TRUE(Only(Log(), kUpdateNvm).empty());
}

// ---- NVM ownership nesting ----

// A routine inside another's hold neither drops nor ends it; a write
// under a read hold hands the read hold back.
TEST_F(FenraEepromTest, OwnershipNesting) {
  OpenBoard(kFenraA);
  // A reference to the adapter's own state, so each check below sees the ownership flags as the
  // last call left them.
  NAL_FLASH_INFO& flash = adapter()->FlashInfo;
  ASSERT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  u16 value = 0;
  ASSERT_EQ(NalReadShadowRam16(handle(), 0x10, &value), NAL_SUCCESS);
  ASSERT_EQ(NalWriteShadowRam16(handle(), 0x10, 0x5151), NAL_SUCCESS);
  EXPECT_TRUE(flash.WriteOwnership) << "the outer write hold stays";
  NalReleaseFlashOwnership(handle());
  ASSERT_EQ(NalAcquireFlashOwnership(handle(), FALSE), NAL_SUCCESS);
  ASSERT_EQ(NalWriteShadowRam16(handle(), 0x11, 0x5252), NAL_SUCCESS);
  EXPECT_TRUE(flash.ReadOwnership) << "the outer read hold is back";
  EXPECT_FALSE(flash.WriteOwnership);
  NalReleaseFlashOwnership(handle());
  EXPECT_EQ(nvm().Word(0x11), 0x5252);
}

// ---- NVM configuration fields ----

TEST_F(FenraEepromTest, NvmConfigCommandFlags) {
  OpenBoard(kFenraB);
  struct Case {
    bool is_default;
    u32 field;
    u8 flags;
  };
  // The command flags are built from two bits: 1 when field 0 is asked for, 2 for the immediate
  // configuration. An immediate read of field 0 therefore sends 3, and a feature read of field 5
  // sends 0.
  for (const Case& c : {Case{false, 0, 1}, Case{true, 0, 3}, Case{true, 5, 2}, Case{false, 5, 0}}) {
    SCOPED_TRACE(testing::Message() << c.is_default << " " << c.field);
    u8 buffer[64] = {};
    u16 count = 0;
    const NAL_STATUS st = c.is_default
                              ? NalReadNvmImmediateConfig(handle(), c.field, buffer, sizeof(buffer), &count)
                              : NalReadNvmFeatureConfig(handle(), c.field, buffer, sizeof(buffer), &count);
    // The command's own result does not matter here and may be either of the two. The flags are
    // read from the logged command, which has been sent in both cases.
    EXPECT_TRUE(st == NAL_SUCCESS || st == NAL_AQ_COMMAND_FAILED) << std::hex << st;
    const auto reads = Only(Log(), 0x0704);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].desc.Get8(16), c.flags);
  }
  u8 record[6] = {0x3C, 0x02, 0, 0, 0x11, 0x22};
  EXPECT_EQ(NalWriteNvmImmediateConfig(handle(), record, sizeof(record), 1), NAL_SUCCESS);
  EXPECT_EQ(NalWriteNvmFeatureConfig(handle(), record, sizeof(record), 1), NAL_SUCCESS);
  const auto writes = Only(Log(), 0x0705);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].desc.Get8(16), 2);
  EXPECT_EQ(writes[1].desc.Get8(16), 0);
}

// Three kinds of device: FenraB has the access even with an empty pointer, FenraA lacks it even
// with a usable one, and for the kNvmConfig ids it depends on word 0x4D, where 0x7FFF and 0xFFFF
// both mean that there is none.
TEST_F(FenraEepromTest, NvmConfigAccessSupported) {
  struct Case {
    u16 device;
    u16 pointer;
    bool supported;
  };
  const Case cases[] = {
      {kFenraB, 0xFFFF, true},
      {kFenraA, 0x0100, false},
      {nalids::fenra::kNvmConfig[0], 0x0100, true},
      {nalids::fenra::kNvmConfig[2], 0x7FFF, false},
      {nalids::fenra::kNvmConfig[1], 0xFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.device << " " << c.pointer);
    OpenBoard(c.device);
    // All three words get a usable pointer first and then word 0x4D alone is replaced, so a row's
    // result can depend on no other pointer than that one.
    for (const u32 w : {0x49u, 0x4Du, 0x4Eu}) nvm().SetWord(w, 0x0100);
    nvm().SetWord(0x4D, c.pointer);
    EXPECT_EQ(NalIsNvmConfigSupported(handle()), c.supported);
    CloseMachine();
  }
}

// ---- Feature-configuration list ----

TEST_F(FenraEepromTest, FeatureConfigOnTheDevice) {
  OpenBoard(kFenraB);
  // With the top bit set, the rest of the pointer counts 0x800-word sectors: 3 x 0x800 = 0x1800.
  // The first word of the list is its length in words, and an entry takes two words, so 4 means
  // two entries.
  nvm().SetWord(0x49, 0x8003);  // list at word 0x1800
  nvm().SetWord(0x1800, 4);
  for (u32 i = 0; i < 4; i++) nvm().SetWord(0x1801 + i, static_cast<u16>(0x1100 * (i + 1) + i));
  u32 count = 0;
  ASSERT_EQ(_NalFenraReadFeatureConfigFromDevice(handle(), nullptr, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 2u);
  u8 entries[8] = {};
  // The count goes in as the room in entries and comes out as the number needed. Room for one is
  // refused, but the count is then 2, and the next call passes that value straight back in.
  count = 1;
  EXPECT_EQ(_NalFenraReadFeatureConfigFromDevice(handle(), entries, &count), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(_NalFenraReadFeatureConfigFromDevice(handle(), entries, &count), NAL_SUCCESS);
  // Each word is stored high byte first, whatever the byte order of the host: the second word,
  // 0x2201, becomes 0x22, 0x01.
  const u8 expect[8] = {0x11, 0x00, 0x22, 0x01, 0x33, 0x02, 0x44, 0x03};
  EXPECT_EQ(std::memcmp(entries, expect, 8), 0);
  for (const u16 none : {0x7FFF, 0xFFFF}) {
    nvm().SetWord(0x49, none);
    EXPECT_EQ(_NalFenraReadFeatureConfigFromDevice(handle(), nullptr, &count), NAL_FEATURE_NOT_ENABLED_IN_HW);
  }
}

TEST(FenraFeatureConfigImage, ReadAndWriteInsideTheImage) {
  std::vector<u16> image(0x200, 0);
  image[0x49] = 0x100;
  image[0x100] = 4;  // two entries
  image[0x101] = 0x0102;
  image[0x102] = 0x0304;
  image[0x103] = 0x0506;
  image[0x104] = 0x0708;
  u32 count = 0;
  ASSERT_EQ(_NalFenraReadFeatureConfigFromImage(nullptr, image.data(), 0x200, nullptr, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 2u);
  u8 entries[12] = {};
  ASSERT_EQ(_NalFenraReadFeatureConfigFromImage(nullptr, image.data(), 0x200, entries, &count), NAL_SUCCESS);
  EXPECT_EQ(entries[0], 0x01);
  EXPECT_EQ(entries[7], 0x08);
  // Cut by the image end: the entries that fit, then the image is bad.
  count = 2;
  // With 0x104 words the image ends at word 0x103. The first entry, in words 0x101 and 0x102,
  // fits. The second needs 0x103 and 0x104, so it is cut and the count comes back as 1.
  EXPECT_EQ(_NalFenraReadFeatureConfigFromImage(nullptr, image.data(), 0x104, entries, &count), NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(count, 1u);
  // Three entries into a list sized for two: refused, image unchanged.
  const std::vector<u16> before = image;
  u8 three[12] = {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7};
  EXPECT_EQ(_NalFenraWriteFeatureConfigToImage(nullptr, image.data(), 0x200, three, 3), NAL_INVALID_PARAMETER);
  EXPECT_EQ(image, before);
  // One entry takes two words, so the length word drops from 4 to 2. That also lowers the room for
  // later writes, which is why the length is set back to 4 before the next case.
  ASSERT_EQ(_NalFenraWriteFeatureConfigToImage(nullptr, image.data(), 0x200, three, 1), NAL_SUCCESS);
  EXPECT_EQ(image[0x100], 2);
  EXPECT_EQ(image[0x101], 0x0909);
  EXPECT_EQ(image[0x102], 0x0909);
  EXPECT_EQ(image[0x103], 0x0506) << "words past the new list stay";
  // A list past the image, a list that runs off it, no list.
  image[0x100] = 4;
  const std::vector<u16> kept = image;
  // Two entries fit the list's length of 4 but need words 0x101 to 0x104, and this image ends at
  // word 0x102. The first entry alone would fit, so the whole extent has to be checked before the
  // first word is stored.
  EXPECT_EQ(_NalFenraWriteFeatureConfigToImage(nullptr, image.data(), 0x103, three, 2), NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(image, kept) << "nothing written when the list does not fit";
  image[0x49] = 0x8001;  // word 0x800
  // The pointer 0x8001 is one sector, word 0x800, and the image has only 0x200 words. The length
  // word itself is out of reach, so the count is set to 0 instead of keeping its old value.
  EXPECT_EQ(_NalFenraReadFeatureConfigFromImage(nullptr, image.data(), 0x200, nullptr, &count), NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(count, 0u);
  image[0x49] = 0x7FFF;
  EXPECT_EQ(_NalFenraReadFeatureConfigFromImage(nullptr, image.data(), 0x200, nullptr, &count), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(_NalFenraWriteFeatureConfigToImage(nullptr, image.data(), 0x200, three, 1), NAL_FEATURE_NOT_ENABLED_IN_HW);
}

}  // namespace fenra_eeprom_test
}  // namespace
