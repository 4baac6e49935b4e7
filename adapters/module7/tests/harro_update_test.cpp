// The Harro module's package and update operations against the device
// model: FPX package write, read-back, information and self test; the
// update preparation (image sizes, the image check, the transfer markers);
// the EOM check; switch-filter conversion; module update, activation, EMP
// reset and its completion wait; image validation and the minimum security
// revisions. The operations of the module's other areas that these reach
// through public operations are small stand-ins over the model's NVM here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harro_family.h"
#include "harro_flash.h"
#include "harro_flex_pipe.h"
#include "harro_nvm.h"
#include "harro_switch.h"
#include "harro_update.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "sim/clock.h"
#include "sim/models/harro_fpx.h"
#include "sim/models/harro_fpx_builder.h"
#include "sim/models/harro_nvm.h"

namespace harro_update_test {
namespace {

using harrofamily::HarroTest;
namespace h = sim::harro;

// The default NVM image's modules: pointer word, flash offset, size.
struct ModuleAt {
  NAL_FLASH_MODULES module;
  u16 pointer;
  u32 offset;
  u32 size;
};
// Module 14 is the NVM, 7 the option ROM and 13 the netlist. They lie back to back from 0x20000 to
// 0x60000, so an image has to reach 0x60000 to hold all three.
constexpr ModuleAt kModules[] = {
    {14, 0x42, 0x20000, 0x10000}, {7, 0x44, 0x30000, 0x20000}, {13, 0x46, 0x50000, 0x10000}};
const ModuleAt* Find(NAL_FLASH_MODULES m) {
  for (const ModuleAt& at : kModules) {
    if (at.module == m) return &at;
  }
  return nullptr;
}

// Stores the low byte first and needs no alignment: 0x1000E becomes 0E 00 01 00.
void Put32(u8* p, u32 v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}

class HarroUpdate;
// The slots take plain function pointers, so the lambdas put there cannot capture the fixture and
// reach it through this pointer. It is valid from SetUp to the end of TearDown, for one fixture at
// a time.
HarroUpdate* bed = nullptr;

// Calls the update routines directly on a started model with a live admin queue. What they need
// from other areas goes through the adapter's slots, which Install fills with small functions that
// count calls, record flags and give the answers a test sets in the public fields.
class HarroUpdate : public HarroTest {
 public:
  // What the stand-ins saw and answer.
  unsigned own_takes = 0, own_gives = 0, checksums = 0;
  // Recorded before the answer is chosen, so an activation that is made to fail is listed as well.
  std::vector<u32> activations;  // the flags of each activation
  NAL_STATUS activate_answer = NAL_SUCCESS;
  std::vector<u32> validations;  // the flags of each image check
  NAL_STATUS validate_answer = NAL_SUCCESS;
  // A version below 2.1, the first one OptInByFirmwareVersion expects to support opt-in. Tests
  // that need opt-in or the early-build path replace the text before the call.
  std::string fw_text = "FW:1.7 API:1.7.0 ";
  // Answer of the GetFirmwareRecoveryMode slot alone; recovery mode shown by register 0x83048 is
  // set separately by the tests.
  u32 recovery_value = 0;

 protected:
  // The order matters: the slots need the adapter of a started machine, and they use bed as soon
  // as one is called. The log is emptied last so that a test sees only its own commands.
  void SetUp() override {
    HarroTest::SetUp();
    bed = this;
    StartMachine();
    ASSERT_TRUE(started());
    InitAdminQueue();
    Install();
    TakeLog();
  }
  void TearDown() override {
    // The package copy hangs on the hw structure, so it is freed before the base class takes the
    // machine down. hw() can be null when the start failed.
    if (hw() != nullptr) harro_free_package_copy(hw());
    HarroTest::TearDown();
    bed = nullptr;
  }

  h::Nvm& nvm() { return h::NvmOf(model()); }
  h::FpxControl& fpx() { return *dynamic_cast<h::FpxControl*>(model().FindPart("fpx")); }

  // The opcodes the firmware took since the last call.
  std::vector<uint16_t> Opcodes() {
    // Reading the log also empties it, so the opcodes have to be kept in a variable when more than
    // one check needs them.
    std::vector<uint16_t> out;
    for (const auto& c : TakeLog()) out.push_back(c.desc.opcode());
    return out;
  }
  // Takes the whole log and keeps one opcode; commands of other opcodes are dropped and a later
  // call cannot find them.
  std::vector<sim::aq::LoggedCommand> Commands(uint16_t opcode) {
    std::vector<sim::aq::LoggedCommand> out;
    for (const auto& c : TakeLog()) {
      if (c.desc.opcode() == opcode) out.push_back(c);
    }
    return out;
  }
  std::string Text() { return naltest::TakeDebugText(); }
  // Switches on every debug mask bit and throws away earlier text, so the next Text() holds only
  // what was printed after this call.
  void CaptureText() {
    NalSetDebugPrintMask(~NAL_DEBUG_MASK{0});
    naltest::TakeDebugText();
  }

  static harro_hw* Hw(NAL_ADAPTER_HANDLE h) { return _NalHarroUpdateHw(h); }
  // Fills the slots of the current adapter. A test that starts another machine has to call it
  // again. The pointer-offset and opt-in slots get the real routines; the others work on the
  // model's NVM or on this fixture's fields.
  void Install() {
    NAL_ADAPTER_INTERFACE& i = adapter()->NalInterface;
    i.AcquireFlashOwnership = [](NAL_ADAPTER_HANDLE h, BOOLEAN) -> NAL_STATUS {
      bed->own_takes++;
      // The flag in hw follows the counters, so code that looks at flash_owned sees the same state
      // as the counts.
      Hw(h)->flash_owned = 1;
      return NAL_SUCCESS;
    };
    i.ReleaseFlashOwnership = [](NAL_ADAPTER_HANDLE h) -> NAL_STATUS {
      bed->own_gives++;
      Hw(h)->flash_owned = 0;
      return NAL_SUCCESS;
    };
    i.IsFlashModuleSupported = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m) -> BOOLEAN {
      // Module 0 counts as supported and has a size below, so its refusal in
      // RefusedUpdatesCarryTheModule does not come from this slot.
      return m == 0 || Find(m) != nullptr;
    };
    i.IsFlashModuleSigned = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m) -> BOOLEAN {
      return m == 7 || m == 14;
    };
    i.GetFlashModuleSize = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m, u32* size) -> NAL_STATUS {
      if (m == 0) {
        *size = 0x10000;
        return NAL_SUCCESS;
      }
      const ModuleAt* at = Find(m);
      if (at == nullptr) return NAL_INVALID_PARAMETER;
      *size = at->size;
      return NAL_SUCCESS;
    };
    i.ReadFlashModule = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m, u32 offset, u8* buffer,
                           u32 length) -> NAL_STATUS {
      const ModuleAt* at = Find(m);
      // The sum is made in 64 bits: offset 0xFFFFFFF8 plus length 16 would wrap to 8 in 32 bits
      // and pass the range check.
      if (at == nullptr || u64{offset} + length > at->size) return NAL_FLASH_BAD_IMAGE;
      const std::vector<uint8_t> bytes = bed->nvm().FlashBytes(at->offset + offset, length);
      std::memcpy(buffer, bytes.data(), length);
      return NAL_SUCCESS;
    };
    i.GetModuleFromComboImage = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m, u8* image, u32 size,
                                   u8** start, u32* bytes) -> NAL_STATUS {
      const ModuleAt* at = Find(m);
      // The module must lie wholly inside the image; the netlist, for example, needs 0x50000 +
      // 0x10000 = 0x60000 bytes. The start handed out points into the caller's image, so changes
      // through it change the image.
      if (at == nullptr || u64{at->offset} + at->size > size) return NAL_FLASH_BAD_IMAGE;
      *start = image + at->offset;
      *bytes = at->size;
      return NAL_SUCCESS;
    };
    i.GetFlashModulePointerOffset = _NalHarroGetFlashModulePointerOffset;
    i.WriteActivate = [](NAL_ADAPTER_HANDLE h, u32 flags) -> NAL_STATUS {
      bed->activations.push_back(flags);
      // A set failure ends here, before the model is told, so what was pending stays pending.
      if (bed->activate_answer != NAL_SUCCESS) return bed->activate_answer;
      // The activation itself: the modules the flags name, or the rollback.
      u8 command = 0;
      // Turns the update flags into the activation byte: 0x1000 NVM, 0x2000 option ROM, 0x4000
      // netlist and 0x10000 rollback. The flags 0x4080 of a netlist update give 0x20; bits such as
      // 0x80 have no part in it.
      if (flags & 0x1000) command |= 0x08;
      if (flags & 0x2000) command |= 0x10;
      if (flags & 0x4000) command |= 0x20;
      if (flags & 0x10000) command |= 0x40;
      return harro_nvm_write_activate(Hw(h), command) == HARRO_SUCCESS ? NAL_SUCCESS
                                                                       : NAL_AQ_COMMAND_FAILED;
    };
    i.ReadShadowRamBuffer16 = [](NAL_ADAPTER_HANDLE, u32 offset, u32 count,
                                 u16* buffer) -> NAL_STATUS {
      // Offset and count are in 16-bit words, unlike the flash slots, which take byte offsets.
      for (u32 w = 0; w < count; w++) buffer[w] = bed->nvm().Word(offset + w);
      return NAL_SUCCESS;
    };
    i.ReadFlash16 = [](NAL_ADAPTER_HANDLE, u32 offset, u16* value) -> NAL_STATUS {
      const std::vector<uint8_t> b = bed->nvm().FlashBytes(offset, 2);
      *value = static_cast<u16>(b[0] | b[1] << 8);
      return NAL_SUCCESS;
    };
    i.ValidateImageForUpdate = [](NAL_ADAPTER_HANDLE, u32 flags, u8*, u32) -> NAL_STATUS {
      // Records the flags and gives the set answer without looking at the image. The real check is
      // tested in HarroValidate, which calls it directly.
      bed->validations.push_back(flags);
      return bed->validate_answer;
    };
    i.GetFirmwareVersionString = [](NAL_ADAPTER_HANDLE, char* text) -> NAL_STATUS {
      // strncpy pads with zeros up to 63 bytes, so the caller's buffer must hold at least that
      // many. It adds no terminator to a text of 63 characters or more; the texts used here are
      // far shorter.
      std::strncpy(text, bed->fw_text.c_str(), 63);
      return NAL_SUCCESS;
    };
    i.IsOptInSupported = _NalHarroIsOptInSupported;
    i.FindPfaSubmoduleOffset = [](NAL_ADAPTER_HANDLE, u16 type, u16*, u32,
                                  u32* offset) -> NAL_STATUS {
      u16 length = 0;
      // The image arguments are ignored: the answer is always the place in the device's shadow
      // RAM, counted in words.
      return bed->FindPfa(type, offset, &length);
    };
    i.GetPfaSubmoduleLength = [](NAL_ADAPTER_HANDLE, u16 type, u16*, u32,
                                 u16* length) -> NAL_STATUS {
      u32 offset = 0;
      return bed->FindPfa(type, &offset, length);
    };
    i.UpdateShadowRamSwChecksum = [](NAL_ADAPTER_HANDLE) -> NAL_STATUS {
      bed->checksums++;
      return NAL_SUCCESS;
    };
    i.GetFirmwareRecoveryMode = [](NAL_ADAPTER_HANDLE, u32* mode) -> NAL_STATUS {
      *mode = bed->recovery_value;
      return NAL_SUCCESS;
    };
    i.ReadPfa = [](NAL_ADAPTER_HANDLE, u16* image, u32, u16* length, u16* words) -> NAL_STATUS {
      // The device's, or an image part laid out as a shadow RAM.
      auto word = [&](u32 at) { return image != nullptr ? image[at] : bed->nvm().Word(at); };
      // The pointer word gives the word address of the area, and the first word there is its
      // length, which counts itself. With words null only the length is returned, so a caller can
      // size its buffer first.
      const u16 p = word(h::kSrPfaPointerWord);
      *length = word(p);
      if (words != nullptr) {
        for (u32 w = 0; w < *length; w++) words[w] = word(p + w);
      }
      return NAL_SUCCESS;
    };
    i.FindPfaSubmoduleInBuffer = [](NAL_ADAPTER_HANDLE, u16 type, u16* pfa, u16 words, u16** data,
                                    u16* length) -> NAL_STATUS {
      *length = 0;
      // The walk starts after the length word. Each record is a type, a length and its data, so
      // the step is 2 plus the length. A type that is not found still returns success, with length
      // 0 and data left as it was.
      for (u32 at = 1; at + 1 < words; at += 2u + pfa[at + 1]) {
        if (pfa[at] == type) {
          *data = &pfa[at + 2];
          *length = pfa[at + 1];
          break;
        }
      }
      return NAL_SUCCESS;
    };
    i.ResetAdapterEx = [](NAL_ADAPTER_HANDLE h, u32 kind) -> NAL_STATUS {
      // Reset kind 9 runs the real activation of new firmware, so a reset asked for by a combined
      // update takes place on the model. Any other kind is refused.
      return kind == 9 ? _NalHarroActivateNewFirmware(h) : NAL_INVALID_PARAMETER;
    };
  }

 public:
  // The data of a preserved-field record of the model's shadow RAM.
  NAL_STATUS FindPfa(u16 type, u32* offset, u16* length) {
    // Walks the records from the word after the area's length. A record with two data words moves
    // the position by 4. The offset returned is that of the first data word, not of the type, and
    // an unknown type ends as a bad image with the outputs untouched.
    const u16 p = nvm().Word(h::kSrPfaPointerWord);
    const u16 end = static_cast<u16>(p + nvm().Word(p));
    for (u32 at = p + 1u; at + 1 < end;) {
      const u16 n = nvm().Word(at + 1);
      if (nvm().Word(at) == type) {
        *offset = at + 2;
        *length = n;
        return NAL_SUCCESS;
      }
      at += 2u + n;
    }
    return NAL_EEPROM_BAD_IMAGE;
  }
};

// ---- FPX packages ----

TEST_F(HarroUpdate, FpxWriteMapsTheFirmwareAnswers) {
  std::vector<uint8_t> pkg = h::DefaultFpxPackage().Build();
  const u32 size = static_cast<u32>(pkg.size());
  // A security refusal (return code 24-28 in the admin queue) is a
  // security error, not a failed load.
  model().faults().Set("fpx.security", 26);
  // 26 lies inside the range 24 to 28 that stands for a security refusal.
  EXPECT_EQ(_NalHarroWriteFpxPackage(handle(), pkg.data(), size), NAL_FPX_SECURITY_ERROR);
  // Drops a package copy still held in hw, so the next attempt starts without one.
  harro_free_package_copy(hw());
  // Another refusal is a failed load.
  model().faults().Set("fpx.bad_buffer", 1);
  EXPECT_EQ(_NalHarroWriteFpxPackage(handle(), pkg.data(), size), NAL_FPX_NOT_LOADED);
  // This fault has to go before the next write, which is expected to load the package.
  model().faults().Clear("fpx.bad_buffer");
  EXPECT_EQ(_NalHarroWriteFpxPackage(handle(), pkg.data(), size), NAL_SUCCESS);
  EXPECT_TRUE(fpx().Downloaded());
  // Loaded already: a warning.
  EXPECT_EQ(_NalHarroWriteFpxPackage(handle(), pkg.data(), size), NAL_FPX_ALREADY_LOADED);
  // Each write, refused or not, has to give back its use of the Tools queue; a count left above
  // zero would show a path that returned early.
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

TEST_F(HarroUpdate, FpxSelfTestReportsTheFirstDifferingByte) {
  std::vector<uint8_t> pkg = h::DefaultFpxPackage().Build();
  // The second build serves only to learn where the buffers lie in the package.
  h::FpxPackageBuilder::Layout at;
  (void)h::DefaultFpxPackage().Build(&at);
  CaptureText();
  // The read-back of the first buffer comes back with one byte changed.
  const size_t changed = at.buffers.at(0) + 40;
  model().faults().Set("fpx.upload_corrupt", 41);
  EXPECT_EQ(_NalHarroTestFpxPackage(handle(), pkg.data(), static_cast<u32>(pkg.size())),
            NAL_FPX_READ_FAILED);
  // The index in the message counts from the start of the package, so the buffer's own offset is
  // part of it.
  EXPECT_NE(Text().find("failed on " + std::to_string(changed) + " byte"), std::string::npos);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

TEST_F(HarroUpdate, FpxSelfTestPassesOnAHealthyDevice) {
  std::vector<uint8_t> pkg = h::DefaultFpxPackage().Build();
  EXPECT_EQ(_NalHarroTestFpxPackage(handle(), pkg.data(), static_cast<u32>(pkg.size())),
            NAL_SUCCESS);
}

TEST_F(HarroUpdate, FpxReadBackReleasesOnlyAGrantedLock) {
  std::vector<uint8_t> pkg = h::DefaultFpxPackage().Build();
  ASSERT_EQ(_NalHarroWriteFpxPackage(handle(), pkg.data(), static_cast<u32>(pkg.size())),
            NAL_SUCCESS);
  // The download asks for the lock too, so its commands are taken out before the read-back is
  // looked at.
  TakeLog();
  // After the download the lock request answers "no work": nothing granted,
  // nothing to release.
  std::vector<uint8_t> copy = pkg;
  ASSERT_EQ(_NalHarroReadFpxPackageSelected(handle(), copy.data(), static_cast<u32>(copy.size())),
            NAL_SUCCESS);
  const std::vector<uint16_t> ops = Opcodes();
  // 0x0008 asks for the lock, 0x0009 gives it back and 0x0C41 uploads a buffer. A release without
  // a grant would give back a lock this function does not hold.
  EXPECT_NE(std::find(ops.begin(), ops.end(), 0x0008), ops.end());
  EXPECT_EQ(std::find(ops.begin(), ops.end(), 0x0009), ops.end());
  EXPECT_NE(std::find(ops.begin(), ops.end(), 0x0C41), ops.end());
}

TEST_F(HarroUpdate, FpxReadBackRefusesAPackageWhoseFirstBufferIsNotReadBack) {
  h::FpxPackageBuilder b = h::DefaultFpxPackage();
  // Metadata, a segment and labels, but no buffer with ordinary configuration sections, so the
  // read-back has nothing to begin with and calls the package bad.
  std::vector<uint8_t> pkg = h::FpxPackageBuilder()
                                 .Metadata({1, 2, 3, 4}, "meta")
                                 .HarroSegment({5, 6, 7, 8}, "seg")
                                 .Labels(h::kFpxLabelSection, {{1, "L"}})
                                 .Build();
  EXPECT_EQ(_NalHarroReadFpxPackageSelected(handle(), pkg.data(), static_cast<u32>(pkg.size())),
            NAL_FPX_BAD_PACKAGE);
  // Refused before the global configuration lock was asked for.
  for (uint16_t op : Opcodes()) EXPECT_NE(op, 0x0008);
}

TEST_F(HarroUpdate, FpxInfoFromBufferBounds) {
  const std::vector<uint8_t> good = h::DefaultFpxPackage().Build();
  NAL_FPX_PACKAGE_INFO info = {};
  std::vector<uint8_t> pkg = good;
  ASSERT_EQ(_NalHarroGetFpxPackageInfoFromBuffer(handle(), pkg.data(), static_cast<u32>(pkg.size()),
                                                 &info),
            NAL_SUCCESS);
  EXPECT_EQ(info.Version[0], 1);
  EXPECT_EQ(info.Version[3], 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.Name), 14), "harro test pkg");

  // Hostile headers: each ends with its status and reads nothing outside.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    NAL_STATUS status;
  };
  // Twelve bytes are the least that is accepted: four of version, four of segment count and one
  // four-byte offset. Only the count is wrong here.
  std::vector<uint8_t> zero_count(12, 0);
  zero_count[0] = 1;
  // The count at byte 4 asks for 4 + 4 + 2 * 4 = 16 bytes where the buffer has 12.
  std::vector<uint8_t> table_short(12, 0);
  table_short[0] = 1;
  table_short[4] = 2;  // two offsets need 16 bytes
  // A metadata segment of 44 bytes at the buffer's end: its header fits,
  // the version and name it is read for do not.
  std::vector<uint8_t> short_meta(12 + 44, 0);
  // Byte 8 holds the offset of the first segment, 12, right behind the table. In the segment the
  // type comes first and the size is at its byte 8, which is byte 20 of the package.
  short_meta[0] = 1;
  short_meta[4] = 1;
  short_meta[8] = 12;
  short_meta[12] = 1;   // metadata
  short_meta[20] = 44;  // its size
  // A segment whose size runs past the buffer.
  std::vector<uint8_t> long_seg = short_meta;
  // 12 + 200 = 212 lies past the 56 bytes there are; the header alone would still fit.
  long_seg[20] = 200;
  const Case cases[] = {
      {"eleven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 11),
       NAL_INVALID_PARAMETER},
      {"no segments", zero_count, NAL_FPX_BAD_PACKAGE},
      {"offset table outside", table_short, NAL_INVALID_PARAMETER},
      {"short metadata segment", short_meta, NAL_INVALID_PARAMETER},
      {"segment past the end", long_seg, NAL_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An exact-size heap copy, so the sanitizer sees any read past it.
    std::vector<uint8_t> bytes = c.bytes;
    std::unique_ptr<u8[]> exact(new u8[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    EXPECT_EQ(_NalHarroGetFpxPackageInfoFromBuffer(handle(), exact.get(),
                                                   static_cast<u32>(bytes.size()), &info),
              c.status);
  }
}

TEST_F(HarroUpdate, FpxActivePackageInfo) {
  fpx().SetPackageList({{{3, 1, 4, 1}, "active one", true, true, false, false}}, 1);
  NAL_FPX_PACKAGE_INFO info = {};
  ASSERT_EQ(_NalHarroGetFpxPackageInfo(handle(), &info), NAL_SUCCESS);
  EXPECT_EQ(info.Version[0], 3);
  EXPECT_EQ(info.Version[2], 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.Name)), "active one");
}

// ---- Update preparation ----

struct Components {
  // Each component has its own fill byte, so the first byte of a logged command buffer tells which
  // component was sent.
  std::vector<uint8_t> data[3] = {std::vector<uint8_t>(16, 0xC0), std::vector<uint8_t>(16, 0xC1),
                                  std::vector<uint8_t>(16, 0xC2)};
  std::vector<uint8_t> package = std::vector<uint8_t>(32, 0xDA);
  NAL_PREPARE_UPDATE_INFO info = {};
  // All three components get a buffer and a length, but only the listed ones get Pass, so a
  // component sent without Pass would be noticed. The pointers in info lead into this object's own
  // vectors: it must outlive the call and must not be copied.
  explicit Components(std::initializer_list<int> pass) {
    for (int i = 0; i < 3; i++) {
      info.Component[i].Buffer = data[i].data();
      info.Component[i].Length = static_cast<u16>(data[i].size());
    }
    for (int i : pass) info.Component[i].Pass = 1;
    info.PackageData = package.data();
    info.PackageDataLength = static_cast<u16>(package.size());
  }
};

TEST_F(HarroUpdate, PrepareUpdateImageSizes) {
  // One allocation, a byte above the largest accepted size, serves all the cases; only the size
  // argument changes. Both limits, 0x7FF000 and 0x1000000, are themselves accepted.
  std::vector<uint8_t> image(0x1000001, 0xFF);
  const struct {
    u32 size;
    NAL_STATUS status;
  } cases[] = {{0x7FF000 - 1, NAL_FLASH_BAD_IMAGE},
               {0x7FF000, NAL_SUCCESS},
               {0x1000000, NAL_SUCCESS},
               {0x1000001, NAL_FLASH_BAD_IMAGE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Cleared for each case, as the count below has to belong to this call alone.
    validations.clear();
    Components parts({0});
    u8 response = 0, code = 0;
    EXPECT_EQ(
        _NalHarroPrepareUpdate(handle(), &parts.info, image.data(), &response, &code, c.size, 1, 0),
        c.status);
    // The image check runs (flags 0xFF) only on an image of the right size.
    EXPECT_EQ(validations.size(), c.status == NAL_SUCCESS ? 1u : 0u);
    if (!validations.empty()) {
      EXPECT_EQ(validations[0], 0xFFu);
    }
    // Whatever the result, flash ownership has to be given back as often as it was taken.
    EXPECT_EQ(own_takes, own_gives);
  }
}

TEST_F(HarroUpdate, PrepareUpdateEndsAtAFailedImageCheck) {
  std::vector<uint8_t> image(0x800000, 0xFF);
  validate_answer = NAL_LOWER_SECURITY_REVISION;
  Components parts({0});
  u8 response = 0, code = 0;
  CaptureText();
  // The new-commands flag is given, so the absence of 0x070A and 0x070B below follows from the
  // failed check and not from the flags.
  EXPECT_EQ(_NalHarroPrepareUpdate(handle(), &parts.info, image.data(), &response, &code, 0x800000,
                                   1, HARRO_UPD_NEW_COMMANDS | HARRO_UPD_NO_OROM),
            NAL_LOWER_SECURITY_REVISION);
  ASSERT_EQ(validations.size(), 1u);
  // The full set 0xFF loses bit 0x40, which selects the option ROM, because of HARRO_UPD_NO_OROM.
  EXPECT_EQ(validations[0], 0xBFu);  // the option ROM left out
  EXPECT_NE(Text().find("not continued"), std::string::npos);
  for (uint16_t op : Opcodes()) {
    EXPECT_NE(op, 0x070A);
    EXPECT_NE(op, 0x070B);
  }
  EXPECT_EQ(own_takes, 1u);
  EXPECT_EQ(own_gives, 1u);
}

TEST_F(HarroUpdate, PrepareUpdateWithoutTheNewCommandsFlagSendsNothing) {
  // Two components are ready to go, so the flag left out of the call is the one thing that keeps
  // them from being sent.
  Components parts({0, 1});
  u8 response = 0, code = 0;
  EXPECT_EQ(_NalHarroPrepareUpdate(handle(), &parts.info, nullptr, &response, &code, 0, 0, 0),
            NAL_SUCCESS);
  const std::vector<uint16_t> ops = Opcodes();
  // The rollback check asked for the capabilities; nothing else was sent.
  EXPECT_NE(std::find(ops.begin(), ops.end(), 0x000B), ops.end());
  // 0x070A carries the package data and 0x070B a component table.
  EXPECT_EQ(std::find(ops.begin(), ops.end(), 0x070A), ops.end());
  EXPECT_EQ(std::find(ops.begin(), ops.end(), 0x070B), ops.end());
}

TEST_F(HarroUpdate, PrepareUpdateTransferMarkers) {
  // The marker is 1 for the first component, 2 for one in between and 4 for the last. A single
  // component is first and last at once and gets 1 + 4 = 5.
  const struct {
    const char* what;
    std::initializer_list<int> pass;
    u32 flags;
    std::vector<u8> markers;
    std::vector<u8> first_bytes;  // of each component handed over
  } cases[] = {
      {"one", {1}, 0, {5}, {0xC1}},
      {"two", {0, 2}, 0, {1, 4}, {0xC0, 0xC2}},
      {"three", {0, 1, 2}, 0, {1, 2, 4}, {0xC0, 0xC1, 0xC2}},
      // Components the flags leave out do not count.
      {"three, component 1 left out", {0, 1, 2}, HARRO_UPD_NO_COMPONENT1, {1, 4}, {0xC0, 0xC2}},
      {"two, component 0 left out", {0, 1}, HARRO_UPD_NO_OROM, {5}, {0xC1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Components parts(c.pass);
    u8 response = 0, code = 0;
    // Drops the commands of the case before, as the markers are gathered from the whole log.
    TakeLog();
    EXPECT_EQ(_NalHarroPrepareUpdate(handle(), &parts.info, nullptr, &response, &code, 0, 0,
                                     HARRO_UPD_NEW_COMMANDS | c.flags),
              NAL_SUCCESS);
    std::vector<u8> markers, first;
    bool package_first = false;
    for (const auto& cmd : TakeLog()) {
      // Becomes true only when the package data is sent and no component table came before it, so
      // it also fails when the package command never appears.
      if (cmd.desc.opcode() == 0x070A) package_first = markers.empty();
      if (cmd.desc.opcode() != 0x070B) continue;
      // Byte 19 of the descriptor holds the transfer marker.
      markers.push_back(cmd.desc.Get8(19));
      first.push_back(cmd.buffer.empty() ? 0 : cmd.buffer[0]);
    }
    EXPECT_TRUE(package_first);
    EXPECT_EQ(markers, c.markers);
    EXPECT_EQ(first, c.first_bytes);
  }
}

TEST_F(HarroUpdate, PrepareUpdateCommandFailures) {
  for (const uint16_t opcode : {uint16_t{0x070A}, uint16_t{0x070B}}) {
    SCOPED_TRACE(opcode);
    Components parts({0, 1});
    u8 response = 0, code = 0;
    // Answers just one command of this opcode with code 5. A second try would succeed, so the
    // failure returned below also shows that the command is not repeated.
    model().firmware().AnswerWith(opcode, 5, 1);
    EXPECT_EQ(_NalHarroPrepareUpdate(handle(), &parts.info, nullptr, &response, &code, 0, 0,
                                     HARRO_UPD_NEW_COMMANDS),
              NAL_AQ_COMMAND_FAILED);
    // The first failure ends it: one component table at most.
    EXPECT_LE(Commands(0x070B).size(), 1u);
    EXPECT_EQ(own_takes, own_gives);
  }
}

TEST_F(HarroUpdate, FpxActivePackageInfoFailure) {
  model().firmware().AnswerWith(0x0C43, 5, 1);
  NAL_FPX_PACKAGE_INFO info = {};
  EXPECT_EQ(_NalHarroGetFpxPackageInfo(handle(), &info), NAL_DEVICE_INFORMATION_FAILED);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

TEST_F(HarroUpdate, PrepareUpdateRefusesEmptyComponentsAndNone) {
  u8 response = 0, code = 0;
  // No component has Pass, so there is nothing to hand over although all three have buffers.
  Components none({});
  EXPECT_EQ(_NalHarroPrepareUpdate(handle(), &none.info, nullptr, &response, &code, 0, 0,
                                   HARRO_UPD_NEW_COMMANDS),
            NAL_INVALID_PARAMETER);
  Components empty({1});
  // A component that is to be sent but has no bytes is refused in the same way.
  empty.info.Component[1].Length = 0;
  EXPECT_EQ(_NalHarroPrepareUpdate(handle(), &empty.info, nullptr, &response, &code, 0, 0,
                                   HARRO_UPD_NEW_COMMANDS),
            NAL_INVALID_PARAMETER);
  // Both refusals come before the package data, so the firmware never sees a transfer begin.
  for (uint16_t op : Opcodes()) EXPECT_NE(op, 0x070A);
}

// ---- EOM ----

TEST_F(HarroUpdate, EomMarkerWithAndWithoutBit15) {
  // Both pointer forms lead to 0x100 * 4096 + 4. Each is tried with the marker and with another
  // word, so neither result can come from the pointer alone.
  const struct {
    u16 pointer;
    u16 word;
    BOOLEAN done;
  } cases[] = {{0x0100, HARRO_EOM_MARKER, TRUE},
               {0x8100, HARRO_EOM_MARKER, TRUE},
               {0x0100, 0xFFFF, FALSE},
               {0x8100, 0x0000, FALSE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer);
    nvm().SetWord(HARRO_SR_FACTORY_SETTINGS_PTR, c.pointer);
    const u8 word[2] = {static_cast<u8>(c.word), static_cast<u8>(c.word >> 8)};
    nvm().WriteFlash(0x100 * 4096 + 4, word);
    // 2 is neither TRUE nor FALSE, so an output that was not written fails in every case.
    BOOLEAN done = 2;
    EXPECT_EQ(_NalHarroIsEomDone(handle(), &done), NAL_SUCCESS);
    EXPECT_EQ(done, c.done);
  }
}

// ---- Switch filters ----

TEST_F(HarroUpdate, SwitchFilterConversion) {
  // Result 1 means refused. For action 0 the last destination is 0x3FF, while action 2 still takes
  // 0x400; action 3 takes 0x7FF, action 1 refuses 0x800 and action 4 takes 0xFFFF. Kind 4, action
  // 5 and a source above 16 bits are refused whatever the rest says.
  const struct {
    u32 kind, action, source, destination;
    u32 result;
  } cases[] = {
      {0, 0, 5, 0x3FF, 0}, {0, 0, 5, 0x400, 1}, {0, 2, 5, 0x400, 0},
      {1, 3, 5, 0x7FF, 0}, {2, 1, 5, 0x800, 1}, {3, 4, 5, 0xFFFF, 0},
      {4, 0, 5, 1, 1},     {0, 5, 5, 1, 1},     {0, 0, 0x10000, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << "/" << c.action << "/" << c.destination);
    NAL_SWITCH_FILTER f = {};
    f.Kind = c.kind;
    f.Action = c.action;
    f.Source = c.source;
    f.Destination = c.destination;
    f.RuleFlag = 1;
    const u8 mac[6] = {2, 0, 0, 0, 0, 9};
    std::memcpy(f.Match, mac, 6);
    harro_fltr_info rule = {};
    // A mark from before the call: it has to survive a refused filter and be cleared to 0 by an
    // accepted one.
    rule.fltr_rule_id = 0x77;
    EXPECT_EQ(_NalHarroConvertSwitchFilter(&f, &rule), c.result);
    if (c.result != 0) {
      EXPECT_EQ(rule.fltr_rule_id, 0x77);  // an invalid filter leaves the rule
      continue;
    }
    // The rule comes from the adapter's VSI, so the switch code takes it.
    EXPECT_EQ(rule.src_id, HARRO_SRC_ID_VSI);
    EXPECT_EQ(rule.vsi_handle, HARRO_MODULE_VSI_HANDLE);
    EXPECT_EQ(rule.src, 5);
    EXPECT_EQ(rule.flag, 1);
    EXPECT_EQ(rule.fltr_rule_id, 0);
    const u32 lookup[] = {HARRO_SW_LKUP_MAC, HARRO_SW_LKUP_MAC_VLAN, HARRO_SW_LKUP_VLAN,
                          HARRO_SW_LKUP_ETHERTYPE_MAC};
    EXPECT_EQ(rule.lkup_type, lookup[c.kind]);
    // The destination is a queue id only for the actions below 4, so action 4 is left out of this
    // comparison.
    if (c.action < 4) {
      EXPECT_EQ(rule.fwd_id.q_id, c.destination);
    }
  }
}

TEST_F(HarroUpdate, OneInvalidFilterLeavesTheDeviceUnchanged) {
  NAL_SWITCH_FILTER f[2] = {};
  f[0].Kind = 0;
  f[0].Match[0] = 2;
  f[1].Kind = 0;
  // One above the last destination of action 0. The first filter is valid, so an empty log shows
  // that all filters are converted before the first one is sent.
  f[1].Destination = 0x400;
  EXPECT_EQ(_NalHarroAddSwitchFilters(handle(), f, 2), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(Opcodes().empty());
}

// ---- Module update ----

// The module writes through the CSR Tools queue, where completions are not
// waited for.
class HarroModuleUpdate : public HarroUpdate {
 protected:
  void SetUp() override {
    HarroUpdate::SetUp();
    Csr();
  }
  // Kept apart from SetUp because a newly started machine has a fresh hw, where a test must choose
  // the CSR Tools queue again.
  void Csr() {
    hw()->tools_aq_mode = 1;
    hw()->tools_aq_in_csr = 1;
    hw()->revision_id = 1;
  }
  std::vector<uint8_t> ModuleBytes(NAL_FLASH_MODULES m) {
    const ModuleAt* at = Find(m);
    // Reads the module at its fixed place, which shows the active content; an update that is only
    // written does not appear here.
    return nvm().FlashBytes(at->offset, at->size);
  }
};

TEST_F(HarroModuleUpdate, NetlistUpdateWritesWithCommandValue2AndActivatesTheNetlist) {
  // One and a half pages, so the update takes two writes and the second is shorter.
  std::vector<uint8_t> data(0x1800);
  // Seven is odd, so the bytes repeat only after 256 and data shifted within a page would be
  // noticed.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(_NalHarroUpdateFlashModule(handle(), 13, 0, data.data(), static_cast<u32>(data.size())),
            NAL_SUCCESS);
  std::vector<uint8_t> now = ModuleBytes(13);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), now.begin()));
  const auto log = TakeLog();
  std::vector<u8> flags;
  for (const auto& c : log) {
    // Byte 19 holds the command flags of a page write: the command value in bits 1 and 2, and bit
    // 0 on the last page.
    if (c.desc.opcode() == 0x0703) flags.push_back(c.desc.Get8(19));
  }
  // Two pages, command value 2, the last one marked.
  EXPECT_EQ(flags, (std::vector<u8>{0x02, 0x03}));
  ASSERT_EQ(activations.size(), 1u);
  // 0x4000 activates the netlist; the 0x80 beside it names no module.
  EXPECT_EQ(activations[0], 0x4080u);
  EXPECT_EQ(own_takes, own_gives);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

TEST_F(HarroModuleUpdate, ProtectedModeHoldsTheUpdateBitForThePageWrites) {
  // Only in protected mode is the update bit expected, so the slot is made to report that mode.
  adapter()->NalInterface.GetFlashProgrammingMode = [](NAL_ADAPTER_HANDLE) -> NAL_FLASH_MODE {
    return NAL_FLASH_MODE_PROTECTED;
  };
  // Cleared before tracing starts, so the trace holds just the writes made by the update.
  ASSERT_EQ(NalWriteMacRegister32(handle(), HARRO_GLNVM_ULT, 0), NAL_SUCCESS);
  model().function(0).SetTracing(true);
  (void)Trace();
  std::vector<uint8_t> data(0x1000, 0x22);
  u32 size = static_cast<u32>(data.size());
  ASSERT_EQ(_NalHarroWriteFlashModule(handle(), 14, data.data(), &size, 0x80), NAL_SUCCESS);
  std::vector<u64> writes;
  for (const sim::AccessRecord& r : Trace()) {
    // The trace holds other register accesses as well; only writes to this register are compared,
    // in their order.
    if (r.kind == sim::AccessKind::kMmioWrite && r.offset == HARRO_GLNVM_ULT) {
      writes.push_back(r.value);
    }
  }
  // Set around the page writes, cleared after.
  EXPECT_EQ(writes, (std::vector<u64>{1, 0}));
  model().function(0).SetTracing(false);
}

TEST_F(HarroModuleUpdate, OffsetUpdateMergesTheNewBytes) {
  const std::vector<uint8_t> before = ModuleBytes(14);
  std::vector<uint8_t> data(0x100, 0x5A);
  // 0x100 bytes are given, yet the module of 0x10000 bytes is written whole, 0x10000 / 0x1000 = 16
  // pages, with the old content around the new bytes.
  ASSERT_EQ(_NalHarroUpdateFlashModuleEx(handle(), 14, 0x1000, data.data(),
                                         static_cast<u32>(data.size()), 0x80),
            NAL_SUCCESS);
  // Sixteen pages of the whole module, none activated: the module still
  // reads as before until its activation.
  EXPECT_EQ(Commands(0x0703).size(), 16u);
  EXPECT_TRUE(activations.empty());
  EXPECT_EQ(ModuleBytes(14), before);
  ASSERT_EQ(NalWriteActivate(handle(), HARRO_UPD_ACTIVATE_NVM), NAL_SUCCESS);
  std::vector<uint8_t> expect = before;
  // Only bytes 0x1000 to 0x10FF may differ from the old content.
  std::copy(data.begin(), data.end(), expect.begin() + 0x1000);
  EXPECT_EQ(ModuleBytes(14), expect);
}

TEST_F(HarroModuleUpdate, PendingUpdateUntilActivationAndTheRollback) {
  std::vector<uint8_t> data(0x1000, 0x11);
  // Written, not activated: the NVM module's update is pending.
  ASSERT_EQ(_NalHarroUpdateFlashModuleEx(handle(), 14, 0, data.data(), 0x1000, 0x80), NAL_SUCCESS);
  ASSERT_EQ(_NalHarroUpdateFlashModuleEx(handle(), 13, 0, data.data(), 0x1000, 0x80), NAL_SUCCESS);
  // The u32 form adds its bits to what the caller passes in, so bit 0 has to come back with them.
  u32 pending = 0x1;  // the caller's bits stay
  EXPECT_EQ(_NalHarroIsPendingUpdate(handle(), &pending), NAL_SUCCESS);
  EXPECT_EQ(pending, 0x1u | HARRO_PENDING_NVM | HARRO_PENDING_NETLIST);
  // Without the rollback flag nothing is activated.
  EXPECT_EQ(_NalHarroCheckAndPerformRollback(handle(), 0), NAL_SUCCESS);
  EXPECT_TRUE(activations.empty());
  // With it: one activation with the rollback bit, and nothing pending after.
  EXPECT_EQ(_NalHarroCheckAndPerformRollback(handle(), HARRO_UPD_ROLLBACK), NAL_SUCCESS);
  EXPECT_EQ(activations, (std::vector<u32>{HARRO_UPD_ROLLBACK_BIT}));
  // The pointer type picks the other overload, which answers only whether anything is pending.
  // TRUE beforehand shows that FALSE was really written.
  BOOLEAN any = TRUE;
  EXPECT_EQ(_NalHarroIsPendingUpdate(handle(), &any), NAL_SUCCESS);
  EXPECT_EQ(any, FALSE);
  // In recovery mode a rollback is not attempted.
  ASSERT_EQ(_NalHarroUpdateFlashModuleEx(handle(), 14, 0, data.data(), 0x1000, 0x80), NAL_SUCCESS);
  // An update was left pending just before, so the empty list below is due to recovery mode and
  // not to having nothing to roll back.
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0x83048, 11u << 16), NAL_SUCCESS);  // recovery mode
  activations.clear();
  EXPECT_EQ(_NalHarroCheckAndPerformRollback(handle(), HARRO_UPD_ROLLBACK), NAL_SUCCESS);
  EXPECT_TRUE(activations.empty());
}

TEST_F(HarroModuleUpdate, RefusedUpdatesCarryTheModule) {
  std::vector<uint8_t> data(16, 0);
  // The status is 0xC86A2F00 plus the module number, so 14 gives 0x0E at the end. In the last case
  // 0xFFF8 + 16 = 0x10008 runs past the module's 0x10000 bytes.
  const struct {
    NAL_FLASH_MODULES module;
    u32 offset;
    u32 size;
    NAL_STATUS status;
  } cases[] = {
      {0, 0, 16, 0xC86A2F00},
      {5, 0, 16, 0xC86A2F05},
      {14, 0x10000, 16, 0xC86A2F0E},  // offset at the module's end
      {14, 0xFFF8, 16, 0xC86A2F0E},   // runs past it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    EXPECT_EQ(_NalHarroUpdateFlashModuleEx(handle(), c.module, c.offset, data.data(), c.size, 0x80),
              c.status);
  }
  // 0x0703 writes a page; a refusal has to come before the first one.
  for (uint16_t op : Opcodes()) EXPECT_NE(op, 0x0703);
}

TEST_F(HarroModuleUpdate, PageFailuresRetryThreeTimesInAll) {
  // Exactly four failures are prepared: the first try and three more. A fifth try would succeed
  // and turn the result into success, so the failure returned shows where the retries end.
  model().firmware().AnswerWith(0x0703, 5, 4);
  std::vector<uint8_t> data(0x2000, 1);
  u32 size = static_cast<u32>(data.size());
  EXPECT_EQ(_NalHarroWriteFlashModule(handle(), 14, data.data(), &size, 0x80),
            NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(Commands(0x0703).size(), 4u);
  EXPECT_EQ(own_takes, own_gives);
}

TEST_F(HarroModuleUpdate, CombinedImageWithTheEarlyBuildWorkaround) {
  // The workaround applies only to this whole text, not to every 1.7 firmware.
  fw_text = "FW:1.7 API:1.3 DBG";
  // The image's NVM module carries a shadow RAM from byte 704: the device's
  // first 0x400 words, whose submodule 0x10F the device has since changed.
  std::vector<uint8_t> image(0x800000, 0xFF);
  // Copies the words low byte first behind the NVM module's start at 0x20000. This happens before
  // the device's submodule is changed, so the image keeps the old values.
  for (u32 w = 0; w < 0x400; w++) {
    const u16 v = nvm().Word(w);
    image[0x20000 + 704 + 2 * w] = static_cast<uint8_t>(v);
    image[0x20000 + 704 + 2 * w + 1] = static_cast<uint8_t>(v >> 8);
  }
  u32 offset = 0;
  u16 length = 0;
  ASSERT_EQ(FindPfa(0x10F, &offset, &length), NAL_SUCCESS);
  // Two words are overwritten next, so the submodule must be exactly that long.
  ASSERT_EQ(length, 2);
  // From here the device differs from the image; only the workaround can bring these two words
  // into the data that is written.
  nvm().SetWord(offset, 0xD00D);
  nvm().SetWord(offset + 1, 0xBEEF);
  EXPECT_EQ(_NalHarroWriteSharedFlashImageEx(handle(), image.data(), static_cast<u32>(image.size()),
                                             HARRO_UPD_CHECK_EARLY_BUILD | HARRO_UPD_NO_EMP_RESET,
                                             nullptr),
            NAL_POWER_CYCLE_NEEDED);
  // The device's submodule went into the image, and the image to the module.
  const std::vector<uint8_t> written = ModuleBytes(14);
  // 0xD00D is stored as 0D D0 and 0xBEEF as EF BE, so the byte at 2 * offset + 3 is the high byte
  // of the second word.
  EXPECT_EQ(written[704 + 2 * offset], 0x0D);
  EXPECT_EQ(written[704 + 2 * offset + 1], 0xD0);
  EXPECT_EQ(written[704 + 2 * offset + 3], 0xBE);
  // Written without preserved fields (command value 0), checksum updated,
  // all three modules activated.
  for (const auto& c : Commands(0x0703)) {
    // The word at byte 20 names the target, here the NVM module's pointer word 0x42. Writes to the
    // other modules are not held to command value 0.
    if (c.desc.Get16(20) == 0x42) {
      EXPECT_EQ(c.desc.Get8(19) & 0x06, 0);
    }
  }
  EXPECT_EQ(checksums, 1u);
  ASSERT_EQ(activations.size(), 1u);
  // 0x7000 are the three module bits and 0x200 is set beside them. Bit 0x100, the early-build
  // request, must not be passed on to the activation.
  EXPECT_EQ(activations[0] & 0x7300u, 0x7200u);
  EXPECT_EQ(activations[0] & HARRO_UPD_CHECK_EARLY_BUILD, 0u);
}

TEST_F(HarroModuleUpdate, CombinedImageReportsTheResetTheFirmwareAsked) {
  StartMachine({{"nvm_update_perst", true}});
  // The setup made by the fixture belongs to the machine before, so queue, slots and CSR choice
  // are made again for this one.
  InitAdminQueue();
  Install();
  Csr();
  std::vector<uint8_t> image = nvm().FlashBytes(0, 0x800000);
  std::vector<u32> progress;
  // The progress callback is a plain function pointer and its lambda cannot capture, so it finds
  // the list through a static pointer set anew in each run.
  static std::vector<u32>* seen = nullptr;
  seen = &progress;
  EXPECT_EQ(_NalHarroWriteSharedFlashImageEx(handle(), image.data(), static_cast<u32>(image.size()),
                                             HARRO_UPD_NO_OROM,
                                             [](u32 percent) { seen->push_back(percent); }),
            NAL_REBOOT_NEEDED);
  // The option ROM left out (no progress call, not activated); the EMP reset ran.
  EXPECT_EQ(progress, (std::vector<u32>{66, 100}));
  ASSERT_EQ(activations.size(), 1u);
  // 0x5000 is the NVM (0x1000) and the netlist (0x4000); the option ROM's 0x2000 is not set.
  EXPECT_EQ(activations[0] & 0x7000u, 0x5000u);
  EXPECT_EQ(h::NvmActivityOf(model()).empr_updates, 1u);
  // In recovery mode the option ROM is left out and not activated.
  activations.clear();
  progress.clear();
  // The flags of the next call do not leave the option ROM out, so its absence there comes from
  // recovery mode alone.
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0x83048, 11u << 16), NAL_SUCCESS);
  EXPECT_EQ(_NalHarroWriteSharedFlashImageEx(handle(), image.data(),
                                             static_cast<u32>(image.size()), HARRO_UPD_NO_EMP_RESET,
                                             [](u32 percent) { seen->push_back(percent); }),
            NAL_REBOOT_NEEDED);
  EXPECT_EQ(progress, (std::vector<u32>{66, 100}));
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0] & 0x7000u, 0x5000u);
  // Taken back so that the last case depends only on the mode the slot reports.
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0x83048, 0), NAL_SUCCESS);
  // Recovery mode 5: written, not activated.
  activations.clear();
  // Nothing is activated in this mode, so the update reports plain success and asks for no reset.
  recovery_value = 5;
  EXPECT_EQ(_NalHarroWriteSharedFlashImageEx(handle(), image.data(), static_cast<u32>(image.size()),
                                             0, nullptr),
            NAL_SUCCESS);
  EXPECT_TRUE(activations.empty());
}

TEST_F(HarroUpdate, CombinedImageThroughTheAdminQueueTakesTheResetFromTheCompletion) {
  for (const bool perst : {false, true}) {
    SCOPED_TRACE(perst);
    // Csr() is not called here, so the writes go through the admin queue. Whether a reboot or a
    // power cycle is needed then comes from the answer to the writes, and both are tried.
    StartMachine({{"nvm_update_perst", perst}});
    InitAdminQueue();
    Install();
    std::vector<uint8_t> image = nvm().FlashBytes(0, 0x800000);
    // A byte that differs from the device, so the check after the update proves that the image was
    // written.
    image[0x20000 + 0x10] ^= 0xFF;
    EXPECT_EQ(
        _NalHarroWriteSharedFlashImageEx(handle(), image.data(), static_cast<u32>(image.size()),
                                         HARRO_UPD_NO_EMP_RESET, nullptr),
        perst ? NAL_REBOOT_NEEDED : NAL_POWER_CYCLE_NEEDED);
    EXPECT_EQ(nvm().FlashBytes(0x20000 + 0x10, 1)[0], image[0x20000 + 0x10]);
    // HARRO_UPD_NO_EMP_RESET holds the reset back, so the model must have counted none.
    EXPECT_EQ(h::NvmActivityOf(model()).empr_updates, 0u);
  }
}

// ---- Activation, EMP reset, pending update ----

TEST_F(HarroUpdate, EmpResetCompletesOrTimesOutOnTheVirtualClock) {
  CaptureText();
  const uint64_t start = sim::Clock::Get().NowNs();
  EXPECT_EQ(_NalHarroActivateNewFirmware(handle()), NAL_SUCCESS);
  const uint64_t took = sim::Clock::Get().NowNs() - start;
  // One poll of 0.5 s and 5 s to settle make 5.5 s, all of it on the model's clock, so the test
  // does not really wait.
  EXPECT_GE(took, 5'500'000'000u);  // one poll, then the settle time
  EXPECT_NE(Text().find("Reset completed"), std::string::npos);
  EXPECT_EQ(Commands(0x0709).size(), 1u);

  // Keeps the busy bits set for good once a reset is requested, so the wait can end only by its
  // limit.
  model().faults().Set("reset.busy_stuck", 1);
  // A reset request the busy bits stay set after.
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0xB8190, 4), NAL_SUCCESS);
  const uint64_t again = sim::Clock::Get().NowNs();
  EXPECT_EQ(_NalHarroWaitForResetCompletion(handle()), NAL_ADAPTER_RESET_FAILED);
  // 61 polls of 500 ms (more than 30 s), then the settle time.
  const uint64_t waited = sim::Clock::Get().NowNs() - again;
  // 61 * 0.5 s + 5 s = 35.5 s. One more poll would reach 36.0 s, which the upper bound excludes.
  EXPECT_GE(waited, 35'500'000'000u);
  EXPECT_LT(waited, 36'000'000'000u);
  EXPECT_EQ(own_takes, own_gives);
}

TEST_F(HarroUpdate, RollbackActivatesWithTheRollbackBitOnlyWhenAsked) {
  // No update pending: nothing to roll back.
  EXPECT_EQ(_NalHarroCheckAndPerformRollback(handle(), HARRO_UPD_ROLLBACK), NAL_SUCCESS);
  EXPECT_TRUE(activations.empty());
  u32 pending = 0;
  EXPECT_EQ(_NalHarroIsPendingUpdate(handle(), &pending), NAL_SUCCESS);
  EXPECT_EQ(pending, 0u);
  // Preset to the opposite of what is expected, so the function has to write its answer even when
  // nothing is pending.
  BOOLEAN any = TRUE;
  EXPECT_EQ(_NalHarroIsPendingUpdate(handle(), &any), NAL_SUCCESS);
  EXPECT_EQ(any, FALSE);
}

TEST_F(HarroUpdate, PxeModeAndFirmwareLog) {
  EXPECT_EQ(_NalHarroSetPxeMode(handle(), 1), NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
  EXPECT_EQ(_NalHarroSetPxeMode(handle(), 0), NAL_SUCCESS);
  u32 pxe = 0;
  ASSERT_EQ(NalReadMacRegister32(handle(), HARRO_PXE_MODE, &pxe), NAL_SUCCESS);
  // After mode 0 the register reads 1, so the register does not hold the argument as it was
  // passed.
  EXPECT_EQ(pxe, 1u);
  EXPECT_EQ(_NalHarroSetPxeMode(nullptr, 0), NAL_INVALID_PARAMETER);
  char log[64] = {};
  // One byte less than the array is offered, so the last zero stays and the text can be read as a
  // string.
  EXPECT_EQ(_NalHarroGetFwLog(handle(), static_cast<u16>(sizeof(log) - 1), log), NAL_SUCCESS);
  EXPECT_NE(std::string(log).find("firmware log"), std::string::npos);
}

TEST_F(HarroUpdate, SaveFactorySettings) {
  EXPECT_EQ(_NalHarroSaveFactorySettings(handle()), NAL_SUCCESS);
  EXPECT_EQ(h::NvmActivityOf(model()).factory_saves, 1u);
  model().firmware().AnswerWith(0x0708, 5, 1);
  // A refused save has its own status, not the NAL_AQ_COMMAND_FAILED that a failed page write
  // gives.
  EXPECT_EQ(_NalHarroSaveFactorySettings(handle()), NAL_AQ_SEND_COMMAND_FAILED);
  EXPECT_EQ(own_takes, own_gives);
}

// ---- Validation and security revision ----

class HarroValidate : public HarroUpdate {
 protected:
  // Order matters: Configure lays out the flash anew, so the modules are signed after it. The
  // image is copied last, so it equals the device until a test changes one of the two.
  void SetUp() override {
    HarroUpdate::SetUp();
    // Submodule 0x130 with five words: flags, NVM minimum, option-ROM minimum.
    h::NvmImage image;
    for (h::PfaRecord& r : image.pfa_records) {
      if (r.type == 0x130) r.value = {0, 0, 0, 0, 0};
    }
    nvm().Configure(image);
    SignModule(14, 0, 5);
    // The NVM header stands at the module's start, but the option ROM's fills its last 660 bytes.
    SignModule(7, 0x20000 - 660, 3);
    device_image = nvm().FlashBytes(0, 0x800000);
  }
  // A signed header at `header` of the device's module.
  void SignModule(NAL_FLASH_MODULES m, u32 header, u32 revision) {
    // Writes each field the validation compares: the size at 24, the revision at 40, a
    // module-specific value at 60, the 260-byte key from 128 and the device id at 644, stored low
    // byte first as 0x1234. Values that depend on the module show when two headers are mixed up.
    const ModuleAt* at = Find(m);
    std::vector<uint8_t> h(660, 0);
    Put32(&h[24], at->size);
    Put32(&h[40], revision);
    Put32(&h[60], 0x1000 + m);
    for (int i = 0; i < 260; i++) h[128 + i] = static_cast<uint8_t>(i ^ m);
    h[644] = 0x34;
    h[645] = 0x12;
    nvm().WriteFlash(at->offset + header, h);
  }
  // Changes the image only; the device keeps the revision from SetUp, 5 for the NVM and 3 for the
  // option ROM. The header is sought where SignModule was told to put it.
  void SetImageRevision(NAL_FLASH_MODULES m, u32 revision) {
    const ModuleAt* at = Find(m);
    const u32 header = m == 7 ? at->size - 660 : 0;
    Put32(&device_image[at->offset + header + 40], revision);
  }
  // Writes the device's submodule and leaves the image alone. Word 0 holds the flags, words 1 and
  // 2 the NVM minimum and words 3 and 4 the option ROM's, each with its low word first.
  void SetMinimum(u16 flags, u32 nvm_min, u32 orom_min) {
    u32 offset = 0;
    u16 length = 0;
    ASSERT_EQ(FindPfa(0x130, &offset, &length), NAL_SUCCESS);
    const u16 w[5] = {flags, static_cast<u16>(nvm_min), static_cast<u16>(nvm_min >> 16),
                      static_cast<u16>(orom_min), static_cast<u16>(orom_min >> 16)};
    for (int i = 0; i < 5; i++) nvm().SetWord(offset + i, w[i]);
  }
  // The size passed is that of the whole image, so a field is out of range only where a test makes
  // it so.
  NAL_STATUS Validate(u8 flags) {
    return _NalHarroValidateImageForUpdate(handle(), flags, device_image.data(),
                                           static_cast<u32>(device_image.size()));
  }
  std::vector<uint8_t> device_image;
};

TEST_F(HarroValidate, OptInByFirmwareVersion) {
  // Opt-in starts at 2.1. Version 3.0 has a lower minor number and still counts, so the minor
  // number matters only within major version 2.
  const struct {
    const char* text;
    BOOLEAN opt_in;
  } cases[] = {{"FW:1.9 API:1.7.0 ", FALSE},
               {"FW:2.0 API:1.7.0 ", FALSE},
               {"FW:2.1 API:1.7.0 ", TRUE},
               {"FW:3.0 API:1.7.0 DBG", TRUE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fw_text = c.text;
    EXPECT_EQ(_NalHarroIsOptInSupported(handle()), c.opt_in);
  }
}

TEST_F(HarroValidate, SecurityRevisionOfTheSelectedModules) {
  // Without 0x40 only the NVM module is checked: a lower option-ROM
  // revision passes; with it, it fails.
  SetImageRevision(7, 2);
  EXPECT_EQ(Validate(0x01), NAL_SUCCESS);
  EXPECT_EQ(Validate(0x41), NAL_LOWER_SECURITY_REVISION);
  // An equal revision is accepted; only one below the device's is refused.
  SetImageRevision(7, 3);
  EXPECT_EQ(Validate(0x41), NAL_SUCCESS);
  // The NVM module is compared even without 0x40: 4 is below the device's 5.
  SetImageRevision(14, 4);
  EXPECT_EQ(Validate(0x01), NAL_LOWER_SECURITY_REVISION);
  EXPECT_EQ(own_takes, own_gives);
}

TEST_F(HarroValidate, StoredMinimumIsTheReferenceWhenValid) {
  // A version with opt-in support, so that the stored minimum is taken into account.
  fw_text = "FW:2.1 API:1.7.0 ";
  SetMinimum(1, 7, 0);
  SetImageRevision(14, 7);  // above the device's 5, equal to the minimum
  EXPECT_EQ(Validate(0x01), NAL_SUCCESS);
  // 6 is above the device's 5 but below the stored 7, so the refusal shows which of the two is the
  // reference.
  SetImageRevision(14, 6);
  EXPECT_EQ(Validate(0x01), NAL_LOWER_SECURITY_REVISION);
  // Not marked valid: the device's header revision is the reference.
  SetMinimum(0, 7, 0);
  // The same image with revision 6 now passes, being compared with 5.
  EXPECT_EQ(Validate(0x01), NAL_SUCCESS);
}

TEST_F(HarroValidate, FieldMismatchesAndFieldsOutsideTheImage) {
  // Each flag selects one field: 0x04 the value at 60, 0x08 the size, 0x10 the device id and 0x20
  // the key. Its last byte, 259, is the one changed, so a comparison that stops early would be
  // noticed.
  const struct {
    u8 flag;
    u32 offset;
  } fields[] = {{0x04, 60}, {0x08, 24}, {0x10, 644}, {0x20, 128 + 259}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.flag);
    EXPECT_EQ(Validate(f.flag), NAL_SUCCESS);
    // Flipping one bit and flipping it back leaves the image whole for the next field; 0x20000 is
    // where the NVM module starts.
    device_image[0x20000 + f.offset] ^= 1;
    EXPECT_EQ(Validate(f.flag), NAL_FLASH_BAD_IMAGE);
    device_image[0x20000 + f.offset] ^= 1;
  }
  // The key's end past a short image: refused, nothing read past it.
  std::unique_ptr<u8[]> cut(new u8[0x20000 + 200]);
  std::memcpy(cut.get(), device_image.data(), 0x20000 + 200);
  harro_hw* r = hw();
  (void)r;
  // The usual slot would refuse so short an image by itself. This one hands the module out
  // unchecked, so the refusal has to come from the validation's own range check.
  adapter()->NalInterface.GetModuleFromComboImage = [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m,
                                                       u8* image, u32, u8** start,
                                                       u32* bytes) -> NAL_STATUS {
    const ModuleAt* at = Find(m);
    *start = image + at->offset;
    *bytes = at->size;
    return NAL_SUCCESS;
  };
  EXPECT_EQ(
      _NalHarroValidateImageForUpdate(handle(), static_cast<u8>(0x20), cut.get(), 0x20000 + 200),
      NAL_FLASH_BAD_IMAGE);
}

TEST_F(HarroValidate, OptionRomSmallerThanItsHeaderIsRefused) {
  // A 600-byte option ROM would put its header before the module.
  adapter()->NalInterface.GetModuleFromComboImage =
      [](NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES m, u8* image, u32, u8** start,
         u32* bytes) -> NAL_STATUS {
    const ModuleAt* at = Find(m);
    *start = image + at->offset;
    *bytes = m == 7 ? 600 : at->size;
    return NAL_SUCCESS;
  };
  // The size of the option ROM matters only once 0x40 selects it.
  EXPECT_EQ(Validate(0x01), NAL_SUCCESS);  // the option ROM not asked for
  EXPECT_EQ(Validate(0x41), NAL_FLASH_BAD_IMAGE);
}

TEST_F(HarroValidate, RecoveryModeRefusesALowerRevision) {
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0x83048, 11u << 16), NAL_SUCCESS);  // recovery mode
  SetImageRevision(14, 4);
  EXPECT_EQ(Validate(0x01), NAL_LOWER_SECURITY_REVISION);
  SetImageRevision(14, 5);
  // Started only now, so the text belongs to the accepted call. With all mask bits on, a message
  // that is absent was not printed rather than filtered out.
  CaptureText();
  EXPECT_EQ(Validate(0x01), NAL_SUCCESS);
  // Compared without the capability refresh of the normal path.
  EXPECT_EQ(Text().find("sec_rev check"), std::string::npos);
}

TEST_F(HarroValidate, RaisingTheMinimumSecurityRevision) {
  CaptureText();
  // The modules are given as a mask with one bit per module number: bit 13 is the netlist, for
  // which no minimum is kept, and bit 14 the NVM.
  EXPECT_EQ(_NalHarroUpdateMinimalSecurityRevision(handle(), 1u << 13, 0), NAL_INVALID_PARAMETER);
  EXPECT_NE(Text().find("Modules passed to function as an argument are not supported \n"),
            std::string::npos);
  // An empty mask is refused as well, not taken as nothing to do.
  EXPECT_EQ(_NalHarroUpdateMinimalSecurityRevision(handle(), 0, 0), NAL_INVALID_PARAMETER);
  TakeLog();
  // The device's revision equals the stored minimum: still written, valid.
  SetMinimum(0, 5, 0);
  EXPECT_EQ(_NalHarroUpdateMinimalSecurityRevision(handle(), 1u << 14, 0), NAL_SUCCESS);
  const auto writes = Commands(0x0703);
  ASSERT_EQ(writes.size(), 1u);
  // The target field holds the submodule's type here, where a module write has a pointer word such
  // as 0x42.
  EXPECT_EQ(writes[0].desc.Get16(20), 0x130);
  EXPECT_EQ(writes[0].desc.Get8(19) & 0x41, 0x40);  // special, not last
  // Six bytes are the flag word and the 32-bit NVM minimum. Bit 0 of the flags marks that minimum
  // valid, and its low byte is the device's revision 5.
  ASSERT_GE(writes[0].buffer.size(), 6u);
  EXPECT_EQ(writes[0].buffer[0] & 1, 1);
  EXPECT_EQ(writes[0].buffer[2], 5);
  // The submodule is part of the shadow RAM, so a change to it needs the software checksum updated
  // once.
  EXPECT_EQ(checksums, 1u);
  // The submodule, addressed by its type, now holds the raised minimum.
  u32 offset = 0;
  u16 length = 0;
  ASSERT_EQ(FindPfa(0x130, &offset, &length), NAL_SUCCESS);
  EXPECT_EQ(nvm().Word(offset), 1);
  EXPECT_EQ(nvm().Word(offset + 1), 5);
  EXPECT_EQ(nvm().Word(offset + 2), 0);
  // A stored minimum above the device's: nothing to raise.
  SetMinimum(1, 9, 0);
  EXPECT_EQ(_NalHarroUpdateMinimalSecurityRevision(handle(), 1u << 14, 0),
            NAL_MIN_SEC_REV_NOT_UPDATED);
  // Holds for the whole test: the refused calls have to leave the ownership balanced just as the
  // successful one does.
  EXPECT_EQ(own_takes, own_gives);
}

}  // namespace
}  // namespace harro_update_test
