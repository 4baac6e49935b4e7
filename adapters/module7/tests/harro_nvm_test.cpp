// Harro NVM access against the device model: the NVM geometry and blank
// flash, shadow-RAM runs split at sector boundaries, the access checks, the
// software checksum over large and small shadow RAMs, the firmware's
// checksum and the other NVM commands as the firmware receives them, the
// update tools' register pass-through, and the port-configuration nibbles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harro_family.h"
#include "harro_nvm.h"
#include "sim/models/harro_nvm.h"

namespace harro_nvm_test {
namespace {

using harrofamily::HarroTest;
namespace h = sim::harro;

constexpr u16 kOpRequestResource = 0x0008, kOpReleaseResource = 0x0009;

class HarroNvm : public HarroTest {
 protected:
  // The machine with the NVM of this image, the admin queue up and the NVM
  // geometry read.
  void Start(const h::NvmImage& image = {}, nlohmann::json params = nlohmann::json::object()) {
    params["nvm_size_code"] = image.size_code;
    StartMachine(params);
    ASSERT_TRUE(started());
    nvm().Configure(image, nvm().flash_bytes());
    InitAdminQueue();
    ASSERT_EQ(harro_init_nvm(hw()), HARRO_SUCCESS);
    TakeLog();
  }
  h::Nvm& nvm() { return h::NvmOf(model()); }

  // The NVM commands (0x07xx) of the log, without the ownership requests.
  std::vector<sim::aq::LoggedCommand> NvmCommands() {
    std::vector<sim::aq::LoggedCommand> out;
    for (const auto& c : TakeLog()) {
      if (c.desc.opcode() != kOpRequestResource && c.desc.opcode() != kOpReleaseResource) out.push_back(c);
    }
    return out;
  }
  std::vector<u16> Opcodes() {
    std::vector<u16> out;
    for (const auto& c : TakeLog()) out.push_back(c.desc.opcode());
    return out;
  }
};

// ---- Geometry ----

// The shadow-RAM size follows 0xB6100 bits 5-7; a blank flash (0xB6108 bit
// 6 clear) gives -53 and blank mode, in which ownership is taken without
// asking the firmware.
TEST_F(HarroNvm, InitReadsTheGeometryAndRefusesABlankFlash) {
  for (unsigned code = 0; code <= 6; code++) {
    SCOPED_TRACE(code);
    StartMachine({{"nvm_size_code", code}});
    ASSERT_EQ(harro_init_nvm(hw()), HARRO_SUCCESS);
    EXPECT_EQ(hw()->nvm.sr_words, 512u << code);
    EXPECT_EQ(hw()->nvm.blank_nvm_mode, 0);
  }
  StartMachine();
  model().faults().Set("nvm.blank", 1);
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  naltest::TakeDebugText();
  EXPECT_EQ(harro_init_nvm(hw()), HARRO_ERR_NVM_BLANK_MODE);
  EXPECT_NE(naltest::TakeDebugText().find("NVM init error: unsupported blank mode.\n"), std::string::npos);
  EXPECT_EQ(hw()->nvm.blank_nvm_mode, 1);
  InitAdminQueue();
  TakeLog();
  EXPECT_EQ(harro_acquire_nvm(hw(), HARRO_RES_WRITE), HARRO_SUCCESS);
  harro_release_nvm(hw());
  EXPECT_TRUE(TakeLog().empty()) << "no ownership in blank mode";
}

// ---- Shadow-RAM runs ----

// 10 words at 2040 go as 8 words at 2040 (not last) and 2 at 2048 (last),
// both from the shadow RAM, under one ownership.
TEST_F(HarroNvm, RunsSplitAtTheSectorBoundary) {
  Start();
  std::vector<u16> expected;
  for (u32 i = 2040; i < 2050; i++) expected.push_back(nvm().Word(i));
  std::vector<u16> words(10);
  u16 count = 10;
  ASSERT_EQ(harro_nvm_read_buf(hw(), 2040, &count, words.data()), HARRO_SUCCESS);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(words, expected);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].desc.opcode(), kOpRequestResource);
  EXPECT_EQ(log[0].desc.Get16(16), 1) << "the NVM";
  EXPECT_EQ(log[0].desc.Get16(18), 1) << "for reading";
  EXPECT_EQ(log[0].desc.Get32(20), 360000u) << "the NVM time-out";
  EXPECT_EQ(log[3].desc.opcode(), kOpReleaseResource);
  EXPECT_EQ(log[3].desc.Get16(16), 1);
  struct Run {
    u32 byte_offset;
    u16 bytes;
    u8 flags;
  };
  const Run runs[] = {{4080, 16, 0x00}, {4096, 4, 0x01}};
  for (int i = 0; i < 2; i++) {
    const sim::aq::Descriptor& d = log[1 + i].desc;
    EXPECT_EQ(d.opcode(), 0x0701);
    EXPECT_EQ(u32{d.Get16(16)} | u32{d.Get8(18)} << 16, runs[i].byte_offset);
    EXPECT_EQ(d.Get8(19), runs[i].flags) << "last flag only on the second, never flash-only";
    EXPECT_EQ(d.Get16(20), 0) << "module 0";
    EXPECT_EQ(d.Get16(22), runs[i].bytes);
  }
}

// A run whose later piece fails reports the words read before it: 10 words
// at 2040 of a 2048-word shadow RAM read 8, the 2 at 2048 are refused.
TEST_F(HarroNvm, AFailedPieceReportsTheWordsRead) {
  h::NvmImage image;
  image.size_code = 2;
  Start(image);
  std::vector<u16> words(10, 0xEEEE);
  u16 count = 10;
  EXPECT_EQ(harro_read_sr_buf_aq(hw(), 2040, &count, words.data()), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(words[7], nvm().Word(2047));
  EXPECT_EQ(words[8], 0xEEEE);
  count = 0;
  EXPECT_EQ(harro_read_sr_buf_aq(hw(), 0, &count, words.data()), HARRO_SUCCESS) << "nothing asked";
  EXPECT_EQ(NvmCommands().size(), 1u);
}

// The version words the module fills, taken apart.
TEST_F(HarroNvm, VersionsComeFromTheRecord) {
  StartMachine();
  hw()->nvm.oem_ver = 0x12345678;
  hw()->nvm.nvm_ver = 0xA0B1;
  u8 major = 0, patch = 0, hi = 0, lo = 0;
  u16 build = 0;
  ASSERT_EQ(harro_read_nvm_versions(hw(), &major, &build, &patch, &hi, &lo), HARRO_SUCCESS);
  EXPECT_EQ(major, 0x12);
  EXPECT_EQ(build, 0x3456);
  EXPECT_EQ(patch, 0x78);
  EXPECT_EQ(hi, 0xA);
  EXPECT_EQ(lo, 0xB1);
}

// The access checks refuse before any command.
TEST_F(HarroNvm, AccessChecksRefuseBeforeAnyCommand) {
  Start();
  struct Case {
    u32 offset;
    u16 words;
    const char* message;
  };
  const u32 size = hw()->nvm.sr_words;
  const Case cases[] = {
      {size - 1, 2, "NVM error: offset beyond SR lmt.\n"},
      {0, 2049, "NVM error: tried to access 2049 words, limit is 2048.\n"},
      {1, 2048, "NVM error: cannot spread over two sectors.\n"},
      {2047, 2, "NVM error: cannot spread over two sectors.\n"},
  };
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    naltest::TakeDebugText();
    std::vector<u16> buffer(c.words);
    EXPECT_EQ(harro_read_sr_aq(hw(), c.offset, c.words, buffer.data(), true), HARRO_ERR_INVALID_PARAMETER);
    EXPECT_EQ(harro_write_sr_aq(hw(), c.offset, c.words, buffer.data(), true), HARRO_ERR_INVALID_PARAMETER);
    EXPECT_NE(naltest::TakeDebugText().find(c.message), std::string::npos);
  }
  EXPECT_EQ(harro_check_sr_access(hw(), 0, 2048), HARRO_SUCCESS);
  EXPECT_EQ(harro_check_sr_access(hw(), size - 2048, 2048), HARRO_SUCCESS);
  EXPECT_TRUE(TakeLog().empty());
}

// A word write lands in the shadow RAM without the last flag; a buffer write
// stages its words little-endian; a read-only word is refused by the
// firmware (return code 1).
TEST_F(HarroNvm, WritesReachTheShadowRam) {
  Start();
  const u16 word = 0x1234;
  ASSERT_EQ(__harro_write_sr_word(hw(), 0x600, &word), HARRO_SUCCESS);
  const u16 buf[3] = {0xA1B2, 0xC3D4, 0xE5F6};
  ASSERT_EQ(__harro_write_sr_buf(hw(), 0x700, 3, buf), HARRO_SUCCESS);
  EXPECT_EQ(nvm().Word(0x600), 0x1234);
  EXPECT_EQ(nvm().Word(0x701), 0xC3D4);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& c : log) {
    EXPECT_EQ(c.desc.opcode(), 0x0703);
    EXPECT_EQ(c.desc.Get8(19), 0) << "no last flag";
    EXPECT_NE(c.desc.flags() & HARRO_AQ_FLAG_RD, 0);
  }
  EXPECT_EQ(log[1].buffer, (std::vector<uint8_t>{0xB2, 0xA1, 0xD4, 0xC3, 0xF6, 0xE5}));

  model().faults().Set("nvm.read_only_word", 0x601);
  const u16 two[2] = {1, 2};
  EXPECT_EQ(__harro_write_sr_buf(hw(), 0x600, 2, two), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(hw()->adminq.sq_last_status, HARRO_AQ_RC_EPERM);
  EXPECT_EQ(nvm().Word(0x600), 0x1234) << "nothing written";
}

// ---- Software checksum ----

// The checksum is 0xBABA minus the sum of every word but 0x3F and the two
// 512-word areas; it is computed for a 2048-word and a 32768-word shadow RAM
// and for the small ones (512 and 1024 words), read only to their end.
// Words in the skipped places do not move it; a word elsewhere does.
TEST_F(HarroNvm, SoftwareChecksumSkipsTheAreasForEverySize) {
  struct Case {
    unsigned code;
    u16 vpd, alt;
  };
  const Case cases[] = {{6, 0x0400, 0x0800}, {2, 0x0200, 0x0600}, {1, 0x0380, 0xFFFF}, {0, 0x0180, 0x01F0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    h::NvmImage image;
    image.size_code = c.code;
    image.vpd_pointer = c.vpd;
    image.pcie_alt_pointer = c.alt;
    image.fix_checksum = false;
    image.words[h::kSrChecksumWord] = 0x5555;
    Start(image);
    const std::vector<uint16_t> w = nvm().ShadowRam();
    uint16_t sum = 0;
    for (u32 i = 0; i < w.size(); i++) {
      if (i == 0x3F || (i >= c.vpd && i < c.vpd + 512u) || (i >= c.alt && i < c.alt + 512u)) continue;
      sum = static_cast<uint16_t>(sum + w[i]);
    }
    u16 checksum = 0;
    ASSERT_EQ(harro_calc_sr_checksum(hw(), &checksum), HARRO_SUCCESS);
    EXPECT_EQ(checksum, static_cast<uint16_t>(0xBABA - sum));

    u16 moved = 0;
    for (u32 word : {0x3Fu, u32{c.vpd}, u32{c.vpd} + 100}) {
      if (word >= w.size()) continue;
      nvm().SetWord(word, static_cast<uint16_t>(w[word] + 7));
      ASSERT_EQ(harro_calc_sr_checksum(hw(), &moved), HARRO_SUCCESS);
      EXPECT_EQ(moved, checksum) << "word " << word << " is skipped";
    }
    nvm().SetWord(0x41, static_cast<uint16_t>(w[0x41] + 7));
    ASSERT_EQ(harro_calc_sr_checksum(hw(), &moved), HARRO_SUCCESS);
    EXPECT_EQ(moved, static_cast<uint16_t>(checksum - 7));
  }
}

// Update stores the checksum (last flag set) so that the firmware's own
// verify agrees; validate then passes, and fails with -51 once a counted
// word changes, returning the computed checksum either way.
TEST_F(HarroNvm, UpdateAndValidateAgreeWithTheFirmware) {
  h::NvmImage image;
  image.fix_checksum = false;
  image.words[h::kSrChecksumWord] = 0;
  Start(image);
  u16 checksum = 0;
  EXPECT_EQ(harro_validate_sr_checksum(hw(), &checksum), HARRO_ERR_NVM_CHECKSUM);
  ASSERT_EQ(harro_acquire_nvm(hw(), HARRO_RES_WRITE), HARRO_SUCCESS);
  ASSERT_EQ(harro_update_sr_checksum(hw()), HARRO_SUCCESS);
  harro_release_nvm(hw());
  const auto writes = NvmCommands();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().desc.opcode(), 0x0703);
  EXPECT_EQ(writes.back().desc.Get8(19) & 0x01, 0x01) << "the checksum write is the last";
  EXPECT_EQ(nvm().Word(h::kSrChecksumWord), checksum);
  EXPECT_EQ(nvm().Word(h::kSrChecksumWord), h::ShadowRamChecksum(nvm().ShadowRam()));
  EXPECT_EQ(harro_aq_nvm_checksum(hw(), false, nullptr), HARRO_SUCCESS);

  u16 again = 0;
  EXPECT_EQ(harro_validate_sr_checksum(hw(), &again), HARRO_SUCCESS);
  EXPECT_EQ(again, checksum);
  nvm().SetWord(0x41, static_cast<uint16_t>(nvm().Word(0x41) ^ 1));
  EXPECT_EQ(harro_validate_sr_checksum(hw(), nullptr), HARRO_ERR_NVM_CHECKSUM);
}

// ---- Firmware checksum ----

TEST_F(HarroNvm, FirmwareChecksumVerifiesAndRecalculates) {
  Start();
  EXPECT_EQ(harro_aq_nvm_checksum(hw(), false, nullptr), HARRO_SUCCESS);
  nvm().SetWord(0x41, static_cast<uint16_t>(nvm().Word(0x41) + 1));
  EXPECT_EQ(harro_aq_nvm_checksum(hw(), false, nullptr), HARRO_ERR_NVM_CHECKSUM);
  EXPECT_EQ(harro_aq_nvm_checksum(hw(), true, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(harro_aq_nvm_checksum(hw(), false, nullptr), HARRO_SUCCESS);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2].desc.Get8(16), 2) << "recalculate";
  EXPECT_EQ(log[3].desc.Get8(16), 1) << "verify";

  // harro_nvm_validate_checksum gives back the ownership its caller took,
  // whatever the answer.
  for (bool good : {true, false}) {
    if (!good) nvm().SetWord(0x41, static_cast<uint16_t>(nvm().Word(0x41) + 1));
    ASSERT_EQ(harro_acquire_nvm(hw(), HARRO_RES_READ), HARRO_SUCCESS);
    EXPECT_EQ(harro_nvm_validate_checksum(hw()), good ? HARRO_SUCCESS : HARRO_ERR_NVM_CHECKSUM);
    EXPECT_EQ(Opcodes(), (std::vector<u16>{kOpRequestResource, 0x0706, kOpReleaseResource}));
  }
}

// ---- The other NVM commands, as the firmware receives them ----

TEST_F(HarroNvm, CommandsCarryTheirParameters) {
  Start();
  // Read: flash-only for module 0 unless the shadow RAM is asked for.
  u8 bytes[4] = {};
  ASSERT_EQ(harro_aq_read_nvm(hw(), 0, 0x10000, 4, bytes, true, false, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(harro_aq_read_nvm(hw(), 0x44, 0x123456, 4, bytes, false, false, nullptr), HARRO_ERR_AQ_ERROR)
      << "past module 0x44";
  EXPECT_EQ(harro_aq_read_nvm(hw(), 0, 0x1000000, 4, bytes, true, true, nullptr), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_aq_update_nvm(hw(), 0, 0x1000000, 4, bytes, true, false, 0, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  auto log = TakeLog();
  ASSERT_EQ(log.size(), 2u) << "offsets above 24 bits never leave";
  EXPECT_EQ(log[0].desc.Get8(19), 0x81);
  EXPECT_EQ(log[0].desc.Get8(18), 0x01);
  EXPECT_EQ(log[1].desc.Get8(19), 0x00) << "no flash-only bit for another module";
  EXPECT_EQ(log[1].desc.Get16(16), 0x3456);
  EXPECT_EQ(log[1].desc.Get8(18), 0x12);
  EXPECT_EQ(log[1].desc.Get16(20), 0x44);

  // Update: the extra flags with bit 0 and bit 6 as asked.
  u8 data[4] = {1, 2, 3, 4};
  ASSERT_EQ(harro_aq_update_nvm(hw(), 0x42, 0x10, 4, data, true, true, 0x20, nullptr), HARRO_SUCCESS);
  log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.Get8(19), 0x61);
  // The bytes wait in the module's inactive copy for its activation.
  EXPECT_TRUE(nvm().HasInactiveCopy(0x42));
  nvm().ActivateModule(0x42);
  EXPECT_EQ(nvm().FlashBytes(0x20010, 4), (std::vector<uint8_t>{1, 2, 3, 4}));

  // Erase: the module's length word, then 0x0702 with it from offset 0.
  ASSERT_EQ(harro_aq_erase_nvm(hw(), 0x42, nullptr), HARRO_SUCCESS);
  log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].desc.opcode(), 0x0701);
  EXPECT_EQ(log[0].desc.Get16(16), 2 * 0x42 + 2);
  EXPECT_EQ(log[0].desc.Get8(19), 0x01);
  EXPECT_EQ(log[1].desc.opcode(), 0x0702);
  EXPECT_EQ(log[1].desc.Get16(20), 0x42);
  EXPECT_EQ(log[1].desc.Get16(22), nvm().Word(0x43));
  EXPECT_EQ(log[1].desc.Get16(16), 0);
  nvm().ActivateModule(0x42);
  EXPECT_EQ(nvm().FlashBytes(0x20010, 4), std::vector<uint8_t>(4, 0xFF));

  // Configuration fields: written, then read back with the count.
  u16 fields[4] = {0x0101, 0x00AA, 0x0102, 0x00BB};
  ASSERT_EQ(harro_aq_write_nvm_cfg(hw(), 0, fields, sizeof(fields), 2, nullptr), HARRO_SUCCESS);
  u16 element[2] = {};
  u16 count = 0;
  ASSERT_EQ(harro_aq_read_nvm_cfg(hw(), 0, 0x0102, element, sizeof(element), &count, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(element[1], 0x00BB);
  count = 7;
  EXPECT_EQ(harro_aq_read_nvm_cfg(hw(), 0, 0x0999, element, sizeof(element), &count, nullptr), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(count, 7) << "no count from a failed read";
  log = TakeLog();
  EXPECT_NE(log[0].desc.flags() & HARRO_AQ_FLAG_RD, 0);
  EXPECT_EQ(log[0].desc.Get16(18), 2);
  EXPECT_EQ(log[1].desc.Get16(20), 0x0102);

  // Activation, factory settings, EMP update, package data, component table.
  ASSERT_EQ(harro_nvm_write_activate(hw(), 0x0C), HARRO_SUCCESS);
  ASSERT_EQ(harro_nvm_save_factory_settings(hw()), HARRO_SUCCESS);
  ASSERT_EQ(harro_aq_nvm_update_empr(hw()), HARRO_SUCCESS);
  u8 package[6] = {9, 8, 7, 6, 5, 4};
  ASSERT_EQ(harro_nvm_set_package_data(hw(), false, package, sizeof(package), nullptr), HARRO_SUCCESS);
  EXPECT_EQ(h::NvmActivityOf(model()).package_data, std::vector<uint8_t>(package, package + 6));
  ASSERT_EQ(harro_nvm_set_package_data(hw(), true, package, sizeof(package), nullptr), HARRO_SUCCESS);
  EXPECT_EQ(harro_nvm_set_package_data(hw(), false, nullptr, 4, nullptr), HARRO_ERR_INVALID_PARAMETER);
  u8 response = 0xEE, code = 0xEE;
  ASSERT_EQ(harro_nvm_pass_component_table(hw(), package, sizeof(package), 5, &response, &code, nullptr),
            HARRO_SUCCESS);
  EXPECT_EQ(response, 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(harro_nvm_pass_component_table(hw(), package, 6, 5, nullptr, &code, nullptr), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_nvm_pass_component_table(hw(), nullptr, 6, 5, &response, &code, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  char text[64] = {};
  ASSERT_EQ(harro_aq_get_fw_log(hw(), sizeof(text) - 1, text, nullptr), HARRO_SUCCESS);
  EXPECT_NE(std::string(text).find("log"), std::string::npos);
  const h::NvmActivity a = h::NvmActivityOf(model());
  EXPECT_EQ(a.activations, 1u);
  EXPECT_EQ(a.activate_flags, 0x0C);
  EXPECT_EQ(a.factory_saves, 1u);
  EXPECT_EQ(a.empr_updates, 1u);
  EXPECT_EQ(a.package_deletes, 1u);
  EXPECT_TRUE(a.package_data.empty());
  EXPECT_EQ(a.component_tables, 1u);
  EXPECT_EQ(a.transfer_flag, 5);
  log = TakeLog();
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0].desc.Get8(19), 0x0C);
  EXPECT_NE(log[3].desc.flags() & HARRO_AQ_FLAG_RD, 0);
  EXPECT_EQ(log[4].desc.Get8(19), 0x01) << "delete";
  EXPECT_TRUE(log[4].buffer.empty()) << "a delete sends no data";
  EXPECT_EQ(log[5].desc.Get8(19), 5);
  EXPECT_EQ(log[6].desc.opcode(), 0xFF11);
}

// An update over the admin queue is answered and its completion event posted
// on the receive queue.
TEST_F(HarroNvm, UpdateOverTheAdminQueuePostsItsCompletion) {
  Start();
  const u16 word = 0xBEEF;
  ASSERT_EQ(__harro_write_sr_word(hw(), 0x600, &word), HARRO_SUCCESS);
  harro_rq_event_info event = {};
  u8 message[64] = {};
  event.buf_len = sizeof(message);
  event.msg_buf = message;
  u16 pending = 0;
  ASSERT_EQ(harro_ctrlq_receive_event(hw(), &hw()->adminq, &event, &pending), HARRO_SUCCESS);
  EXPECT_EQ(event.desc.opcode, 0x0703);
  EXPECT_EQ(harro_desc_get16(&event.desc, 16), 0x0C00);
  EXPECT_EQ(harro_desc_get16(&event.desc, 22), 2);
}

// ---- Register pass-through ----

struct PassCase {
  const char* name;
  u32 command;
  u32 config;  // the device id goes into bits 16-31 unless `foreign`
  bool foreign;
  u32 offset;
  u32 size;
  harro_status expected;
};

TEST_F(HarroNvm, PassThroughFollowsItsAllowList) {
  Start();
  const u32 id = u32{hw()->device_id} << 16;
  const PassCase cases[] = {
      {"read 0x75750", 11, 0x100, false, 0x75750, 4, HARRO_SUCCESS},
      {"read the last window word", 11, 0x100, false, 0x81000 + 4 * 1023, 4, HARRO_SUCCESS},
      {"read before the window", 11, 0x100, false, 0x81000 - 4, 4, HARRO_ERR_OUT_OF_RANGE},
      {"read the word after the window: the first descriptor word", 11, 0x100, false, 0x81000 + 4 * 1024, 4,
       HARRO_SUCCESS},
      {"read the last descriptor word", 11, 0x100, false, 0x8203C, 4, HARRO_SUCCESS},
      {"read the CSR status", 11, 0x100, false, 0x82040, 4, HARRO_SUCCESS},
      {"read past the CSR enable", 11, 0x100, false, 0x82048, 4, HARRO_ERR_OUT_OF_RANGE},
      {"read inside a window word", 11, 0x100, false, 0x81002, 4, HARRO_ERR_OUT_OF_RANGE},
      {"read an unlisted register", 11, 0x100, false, 0xB8190, 4, HARRO_ERR_OUT_OF_RANGE},
      {"write the reset status", 12, 0x100, false, 0xB8188, 4, HARRO_ERR_OUT_OF_RANGE},
      {"write the CSR enable", 12, 0x100, false, 0x82044, 4, HARRO_ERR_OUT_OF_RANGE},
      {"module not 0", 11, 0x101, false, 0x75750, 4, HARRO_ERR_INVALID_PARAMETER},
      {"flags not 1", 11, 0x200, false, 0x75750, 4, HARRO_ERR_INVALID_PARAMETER},
      {"size not 4", 11, 0x100, false, 0x75750, 8, HARRO_ERR_INVALID_PARAMETER},
      {"reserved bits", 11, 0x1100, false, 0x75750, 4, HARRO_ERR_INVALID_PARAMETER},
      {"foreign device id", 11, 0x100, true, 0x75750, 4, HARRO_ERR_INVALID_PARAMETER},
      {"unknown command", 13, 0x100, false, 0x75750, 4, HARRO_ERR_INVALID_PARAMETER},
      {"features too small", 11, 0xF0E, false, 0, 12, HARRO_ERR_NO_MEMORY},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 device = c.foreign ? (id ^ 0x00010000u) : id;
    harro_nvm_access_cmd cmd = {c.command, device | c.config, c.offset, c.size};
    u8 data[16] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(harro_handle_nvm_access(hw(), &cmd, data), c.expected);
  }

  // A write reaches the register; a read gives its value.
  regs().Poke(0x75750, 0);
  harro_nvm_access_cmd cmd = {12, id | 0x100, 0x75750, 4};
  u8 data[4] = {0x78, 0x56, 0x34, 0x12};
  ASSERT_EQ(harro_handle_nvm_access(hw(), &cmd, data), HARRO_SUCCESS);
  EXPECT_EQ(regs().Peek(0x75750), 0x12345678u);
  cmd = {11, id | 0x100, 0xB6100, 4};
  std::memset(data, 0xEE, sizeof(data));
  ASSERT_EQ(harro_handle_nvm_access(hw(), &cmd, data), HARRO_SUCCESS);
  u32 value = 0;
  std::memcpy(&value, data, 4);
  EXPECT_EQ(value, harro_rd32(hw(), 0xB6100));
  EXPECT_EQ((value >> 5) & 7, 6u);

  // The features record: zeroed to the data size, version 0.5, size 16,
  // register access.
  cmd = {11, id | 0xF0E, 0, 20};
  u8 features[20];
  std::memset(features, 0xEE, sizeof(features));
  ASSERT_EQ(harro_handle_nvm_access(hw(), &cmd, features), HARRO_SUCCESS);
  const u8 expected[20] = {0, 5, 16, 0, 2};
  EXPECT_EQ(std::memcmp(features, expected, sizeof(expected)), 0);
}

// ---- Port configuration nibbles ----

TEST_F(HarroNvm, PortConfigurationNibblesFollowTheLogicalPort) {
  h::NvmImage image;
  image.port_config = 0x0000A5C3;
  Start(image);
  harro_port_info port = {};
  hw()->port_info = &port;
  for (u8 lport : {0, 1, 3}) {
    SCOPED_TRACE(lport);
    port.lport = lport;
    const u32 expected = (0xA5C3u >> (4 * lport)) & 0xF;
    u32 nibble = 0xFF;
    ASSERT_EQ(harro_read_port_cfg_nibble(hw(), &nibble), HARRO_SUCCESS);
    EXPECT_EQ(nibble, expected);
    nibble = 0xFF;
    ASSERT_EQ(harro_read_port_cfg_nibble_sr(hw(), &nibble), HARRO_SUCCESS);
    EXPECT_EQ(nibble, expected);
  }
  hw()->port_info = nullptr;
}

}  // namespace
}  // namespace harro_nvm_test
