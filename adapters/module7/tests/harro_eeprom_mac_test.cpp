// The Harro module's preserved fields against the device model: the PFA
// search and list, MAC kinds by index limit, the PCIe serial address's
// byte order, the adapter's own address through the admin queue, the copy
// of the device's addresses into an image, the whole-image write in chunks
// with its read-only fallback, and the immediate fields.
#include "harro_eeprom_bed.h"
#include "harro_i_misc.h"

namespace harro_eeprom_mac_test {
namespace {

using harroeeprom::DataWordOf;
using harroeeprom::HarroEeprom;
using harroeeprom::Image;
using harroeeprom::MacRecords;
using harroeeprom::Record;
namespace h = sim::harro;

constexpr u16 kOpUpdate = 0x0703;

// ---- PFA in a buffer ----

TEST_F(HarroEeprom, PfaSearchInABufferStaysInside) {
  Start();
  // PFA: length word, {0x10F, 2, a, b}, {0x110, 1, c}, {0x11E, 5, d} whose
  // data runs past the end.
  u16 pfa[] = {10, 0x10F, 2, 0xA, 0xB, 0x110, 1, 0xC, 0x11E, 5, 0xD};
  struct Case {
    u16 type;
    NAL_STATUS status;
    u32 offset;
  };
  for (const Case c :
       {Case{0x10F, NAL_SUCCESS, 3}, Case{0x110, NAL_SUCCESS, 7},
        Case{0x11E, NAL_EEPROM_BAD_IMAGE, 0}, Case{0x133, NAL_EEPROM_BAD_IMAGE, 0}}) {
    SCOPED_TRACE(c.type);
    u32 offset = 0xFFFF;
    EXPECT_EQ(NalFindPfaSubmoduleOffsetInBuffer(handle(), c.type, pfa, 11, &offset), c.status);
    EXPECT_EQ(offset, c.offset);
  }
  u16* data = nullptr;
  u16 length = 0;
  ASSERT_EQ(NalFindPfaSubmoduleInBuffer(handle(), 0x110, pfa, 11, &data, &length), NAL_SUCCESS);
  EXPECT_EQ(data, &pfa[7]);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(_NalHarroFindPfaSubmoduleInBuffer(handle(), 0xFFFF, pfa, 11, &data, &length),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalHarroFindPfaSubmoduleInBuffer(handle(), 0x10F, nullptr, 11, &data, &length),
            NAL_INVALID_PARAMETER);
  u16 offset16 = 7;
  EXPECT_EQ(_NalHarroFindPfaSubmoduleOffsetInBuffer(handle(), 0x10F, pfa, 0, &offset16),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(offset16, 0);

  // An image with that PFA: the search refuses the overrunning record, the
  // list counts it (its length word lies inside).
  std::vector<u16> image(0x100, 0);
  image[NAL_HARRO_SR_PFA_POINTER] = 0x80;
  std::copy(std::begin(pfa), std::end(pfa), image.begin() + 0x80);
  u32 count = 0;
  u32 types[8] = {};
  ASSERT_EQ(NalGetPfaSubmoduleList(handle(), image.data(), 0x100, &count, types), NAL_SUCCESS);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(types[2], 0x11Eu);
  u32 absolute = 0;
  EXPECT_EQ(NalFindPfaSubmoduleOffset(handle(), 0x11E, image.data(), 0x100, &absolute),
            NAL_EEPROM_BAD_IMAGE);
  ASSERT_EQ(NalFindPfaSubmoduleOffset(handle(), 0x110, image.data(), 0x100, &absolute),
            NAL_SUCCESS);
  EXPECT_EQ(absolute, 0x80u + 7);
  u16 sublength = 0;
  ASSERT_EQ(NalGetPfaSubmoduleLength(handle(), 0x10F, image.data(), 0x100, &sublength),
            NAL_SUCCESS);
  EXPECT_EQ(sublength, 2);
  u16 words = 0;
  ASSERT_EQ(NalReadPfa(handle(), image.data(), 0x100, &words, nullptr), NAL_SUCCESS);
  EXPECT_EQ(words, 10);
  std::vector<u16> whole(words);
  ASSERT_EQ(NalReadPfa(handle(), image.data(), 0x100, &words, whole.data()), NAL_SUCCESS);
  EXPECT_EQ(whole, std::vector<u16>(std::begin(pfa), std::begin(pfa) + 10));
  for (u16 pointer : {u16{0}, u16{0x7FFF}, u16{0xFFFF}}) {
    image[NAL_HARRO_SR_PFA_POINTER] = pointer;
    EXPECT_EQ(NalReadPfa(handle(), image.data(), 0x100, &words, nullptr), NAL_EEPROM_BAD_IMAGE);
  }
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

// The device's PFA: found through the shadow-RAM buffer read.
TEST_F(HarroEeprom, PfaOfTheDevice) {
  Start();
  const h::NvmImage image = Image();
  u32 offset = 0;
  ASSERT_EQ(NalFindPfaSubmoduleOffset(handle(), NAL_HARRO_PFA_HLP_MAC, nullptr, 0, &offset),
            NAL_SUCCESS);
  EXPECT_EQ(offset, DataWordOf(image, NAL_HARRO_PFA_HLP_MAC));
  u32 count = 0;
  ASSERT_EQ(NalGetPfaSubmoduleList(handle(), nullptr, 0, &count, nullptr), NAL_SUCCESS);
  EXPECT_EQ(count, image.pfa_records.size());
  EXPECT_EQ(hw()->flash_owned, 0);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

// ---- MAC addresses ----

// Kinds x index limits: the offset each accepted index names in the
// device's PFA, and the refusals.
TEST_F(HarroEeprom, MacKindsAndIndexLimits) {
  Start();
  const h::NvmImage image = Image();
  struct Case {
    u32 type, index;
    bool legacy;
    NAL_STATUS status;
    u16 submodule;
    u32 entry;
  };
  const Case cases[] = {
      {0, 20, false, NAL_SUCCESS, 0x10F, 4},          {0, 21, false, NAL_INVALID_PARAMETER, 0, 0},
      {3, 0, false, NAL_SUCCESS, 0x10F, 4},           {4, 7, false, NAL_SUCCESS, 0x10F, 4},
      {2, 31, false, NAL_SUCCESS, 0x110, 3},          {7, 32, false, NAL_INVALID_PARAMETER, 0, 0},
      {9, 59, false, NAL_SUCCESS, 0x11E, 3},          {9, 60, false, NAL_INVALID_PARAMETER, 0, 0},
      {5, 0, false, NAL_SUCCESS, 0x133, 4},           {5, 1, false, NAL_INVALID_PARAMETER, 0, 0},
      {1, 0, false, NAL_FEATURE_NOT_SUPPORTED, 0, 0}, {1, 7, true, NAL_SUCCESS, 0x28, 3},
      {8, 7, false, NAL_FEATURE_NOT_SUPPORTED, 0, 0}, {8, 7, true, NAL_SUCCESS, 0x39, 3},
      {8, 8, true, NAL_INVALID_PARAMETER, 0, 0},      {6, 0, false, NAL_INVALID_PARAMETER, 0, 0},
      {10, 0, false, NAL_INVALID_PARAMETER, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " index " << c.index);
    hw()->legacy_fw = c.legacy;
    u32 offset = 0, third = 0;
    EXPECT_EQ(_NalHarroGetMacAddressOffset(handle(), c.type, c.index, &offset, &third, nullptr, 0),
              c.status);
    if (c.status == NAL_SUCCESS) {
      EXPECT_EQ(offset, DataWordOf(image, c.submodule) + c.entry * c.index);
      EXPECT_EQ(third, offset + 2);
    }
  }
  EXPECT_EQ(hw()->flash_owned, 0);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

// With the legacy-firmware flag the PCIe serial address sits where the
// block of word 0x07 says: the sum of its words 5 and 6.
TEST_F(HarroEeprom, LegacySerialAddressBlock) {
  struct Case {
    u16 pointer, low, high;
    NAL_STATUS status;
  };
  const Case cases[] = {
      {0x0900, 0x0A00, 0x0010, NAL_SUCCESS},
      {0x0900, 0xFFF0, 0x0A20, NAL_SUCCESS},  // the sum wraps at 16 bits: 0x0A10
      {0xFFFF, 0, 0, NAL_EEPROM_BAD_IMAGE},
      {0x0000, 0, 0, NAL_EEPROM_BAD_IMAGE},
      {0x0900, 0x1000, 0x0001, NAL_EEPROM_BAD_IMAGE},  // beyond the 4,096 words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    h::NvmImage image = Image();
    image.words[NAL_HARRO_SR_PCIE_SERIAL_POINTER] = c.pointer;
    image.words[0x905] = c.low;
    image.words[0x906] = c.high;
    Start(image);
    hw()->legacy_fw = 1;
    u32 offset = 0;
    EXPECT_EQ(_NalHarroGetMacAddressOffset(handle(), 5, 0, &offset, nullptr, nullptr, 0), c.status);
    if (c.status == NAL_SUCCESS) {
      EXPECT_EQ(offset, static_cast<u16>(c.low + c.high));
    }
  }
}

// The adapter-level operations pick the index by kind: the PF number for
// 0 and 4 (reads) and 0 (writes), the first port's logical number for 3,
// else 0.
TEST_F(HarroEeprom, AdapterLevelIndexByKind) {
  Start();
  const h::NvmImage image = Image();
  hw()->pf_id = 3;
  GivePortRecords(1);
  hw()->port_info[0].lport = 5;
  struct Case {
    u32 type;
    u32 read_index, write_index;
  };
  for (const Case c : {Case{0, 3, 3}, Case{4, 3, 0}, Case{3, 5, 5}, Case{2, 0, 0}, Case{9, 0, 0}}) {
    SCOPED_TRACE(c.type);
    u8 got[6] = {}, want[6] = {};
    ASSERT_EQ(NalReadMacAddressFromEeprom(handle(), c.type, got), NAL_SUCCESS);
    ASSERT_EQ(NalReadMacAddressByIndex(handle(), c.type, want, c.read_index), NAL_SUCCESS);
    EXPECT_EQ(std::vector<u8>(got, got + 6), std::vector<u8>(want, want + 6));
    u8 mac[6] = {0x02, 0x10, 0x20, 0x30, 0x40, static_cast<u8>(c.type)};
    ASSERT_EQ(NalWriteMacAddressToEeprom(handle(), c.type, mac), NAL_SUCCESS);
    ASSERT_EQ(NalReadMacAddressByIndex(handle(), c.type, got, c.write_index), NAL_SUCCESS);
    EXPECT_EQ(std::vector<u8>(got, got + 6), std::vector<u8>(mac, mac + 6));
  }
  u16 word = 0;
  EXPECT_EQ(_NalHarroGetMacAddressWordOffset(handle(), 3, &word), NAL_SUCCESS);
  EXPECT_EQ(word, 0x3C);
  EXPECT_EQ(_NalHarroGetMacAddressWordOffset(handle(), 5, &word), NAL_SUCCESS);
  EXPECT_EQ(word, 0x3D);
  EXPECT_EQ(_NalHarroGetMacAddressWordOffset(handle(), 0, &word), NAL_INVALID_PARAMETER);
  u32 port = 0;
  EXPECT_EQ(_NalHarroGetPfPortNumber(handle(), 6, &port, nullptr, 0), NAL_SUCCESS);
  EXPECT_EQ(port, 6u);
}

// Type 6 is the PF's alternate address in the AltRAM, not an NVM word.
TEST_F(HarroEeprom, AltRamAddressKind) {
  Start();
  adapter()->NalInterface.GetAltRamSize = _NalHarroGetAltRamSize;
  ASSERT_EQ(_NalHarroWriteAltRam32(handle(), 0, 0x33221100), NAL_SUCCESS);
  ASSERT_EQ(_NalHarroWriteAltRam32(handle(), 1, 0x80005544), NAL_SUCCESS);
  TakeLog();
  u8 mac[6] = {};
  ASSERT_EQ(NalReadMacAddressByIndex(handle(), 6, mac, 0), NAL_SUCCESS);
  EXPECT_EQ(std::vector<u8>(mac, mac + 6), (std::vector<u8>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(Count(0x0701), 0u) << "no NVM read";
  EXPECT_EQ(hw()->flash_owned, 0);
}

// A LAN submodule of 8 words holds two entries of 4.
TEST_F(HarroEeprom, MacIndexMustLieInsideTheSubmodule) {
  std::vector<h::PfaRecord> records = MacRecords();
  records[0] = Record(NAL_HARRO_PFA_LAN_MAC, 8, 0x1000);
  Start(Image(records));
  u32 offset = 0;
  EXPECT_EQ(_NalHarroGetMacAddressOffset(handle(), 0, 1, &offset, nullptr, nullptr, 0),
            NAL_SUCCESS);
  EXPECT_EQ(_NalHarroGetMacAddressOffset(handle(), 0, 2, &offset, nullptr, nullptr, 0),
            NAL_EEPROM_BAD_IMAGE);
  records.erase(records.begin() + 1);  // no MNG submodule
  Start(Image(records));
  EXPECT_EQ(_NalHarroGetMacAddressOffset(handle(), 2, 0, &offset, nullptr, nullptr, 0),
            NAL_EEPROM_BAD_IMAGE);
}

// The PCIe serial address is stored reversed and read back in order; a LAN
// address goes in as little-endian words; the checksum is left alone.
TEST_F(HarroEeprom, MacWritesAndTheSerialByteOrder) {
  Start();
  const h::NvmImage image = Image();
  u8 serial[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(NalWriteMacAddressByIndex(handle(), 5, serial, 0), NAL_SUCCESS);
  const u32 at = DataWordOf(image, NAL_HARRO_PFA_PCIE_SERIAL_MAC);
  EXPECT_EQ(nvm().Word(at), 0x4455);
  EXPECT_EQ(nvm().Word(at + 1), 0x2233);
  EXPECT_EQ(nvm().Word(at + 2), 0x0011);
  EXPECT_EQ(nvm().Word(at + 3), 0x4003) << "the entry's fourth word untouched";
  u8 back[6] = {};
  ASSERT_EQ(NalReadMacAddressByIndex(handle(), 5, back, 0), NAL_SUCCESS);
  EXPECT_EQ(std::vector<u8>(back, back + 6), std::vector<u8>(serial, serial + 6));

  u8 lan[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  const u16 checksum = nvm().Word(h::kSrChecksumWord);
  hw()->pf_id = 3;
  ASSERT_EQ(NalWriteMacAddressToEeprom(handle(), 0, lan), NAL_SUCCESS);
  const u32 lan_at = DataWordOf(image, NAL_HARRO_PFA_LAN_MAC) + 4 * 3;
  EXPECT_EQ(nvm().Word(lan_at), 0xAA02);
  EXPECT_EQ(nvm().Word(lan_at + 2), 0xEEDD);
  EXPECT_EQ(nvm().Word(h::kSrChecksumWord), checksum);
  ASSERT_EQ(NalReadAdapterMacAddress(handle(), back), NAL_SUCCESS);
  EXPECT_EQ(std::vector<u8>(back, back + 6), std::vector<u8>(lan, lan + 6));

  ArmAnswer(kOpUpdate, 5, 1);
  EXPECT_EQ(NalWriteMacAddressByIndex(handle(), 9, lan, 0), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(hw()->flash_owned, 0);
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

// The admin-queue read of the adapter's address: one port record, and a
// multi-port device whose answer needs room for 21 entries.
TEST_F(HarroEeprom, AdapterMacAddressThroughTheAdminQueue) {
  for (const harrofamily::Board& board : harrofamily::kBoards) {
    if (board.functions != 1 || board.emulation) continue;
    SCOPED_TRACE(board.name);
    Start(Image(), {{"device_id", board.device_id}});
    hw()->multi_port_mode = board.multi_port;
    GivePortRecords(board.multi_port ? HARRO_MAX_PORTS_MULTI : 1);
    u8 mac[6] = {};
    ASSERT_EQ(_NalHarroReadAdapterMacAddressAq(handle(), mac), NAL_SUCCESS);
    EXPECT_EQ(std::vector<u8>(mac, mac + 6), (std::vector<u8>{0x02, 0x7E, 0x57, 0x70, 0x00, 0x00}));

    // The device gets the address asked for, and the caller's buffer is
    // left as it was.
    u8 set[6] = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05};
    ASSERT_EQ(_NalHarroSetAdapterMacAddressAq(handle(), 0, set), NAL_SUCCESS);
    EXPECT_EQ(std::vector<u8>(set, set + 6), (std::vector<u8>{0x02, 0x01, 0x02, 0x03, 0x04, 0x05}));
    ASSERT_EQ(_NalHarroReadAdapterMacAddressAq(handle(), mac), NAL_SUCCESS);
    EXPECT_EQ(std::vector<u8>(mac, mac + 6), (std::vector<u8>{0x02, 0x01, 0x02, 0x03, 0x04, 0x05}));
    ArmAnswer(0x0107, 5, 1);
    EXPECT_EQ(_NalHarroReadAdapterMacAddressAq(handle(), mac), NAL_HARDWARE_FAILURE);
    ArmAnswer(0x0108, 5, 1);
    EXPECT_EQ(_NalHarroSetAdapterMacAddressAq(handle(), 0, set), NAL_HARDWARE_FAILURE);
    EXPECT_EQ(hw()->tools_aq_count, 0u);
  }
}

// ---- The device's addresses into an image ----

TEST_F(HarroEeprom, DeviceAddressesAreCopiedIntoTheImage) {
  Start();
  const h::NvmImage device = Image();
  std::vector<u16> image = device.Words();
  // The image carries other addresses than the device.
  for (u32 i = 0; i < 0x200; i++) image[0x100 + i] ^= 0x5555;
  image[0x100] = device.Words()[0x100];  // the PFA length
  for (size_t r = 0, at = 0x101; r < device.pfa_records.size(); r++) {
    image[at] = device.pfa_records[r].type;
    image[at + 1] = static_cast<u16>(device.pfa_records[r].value.size());
    at += 2 + device.pfa_records[r].value.size();
  }
  ASSERT_EQ(_NalHarroWriteMacAddressToImage(handle(), image.data(), static_cast<u32>(image.size())),
            NAL_SUCCESS);
  const std::vector<u16> sr = nvm().ShadowRam();
  auto same = [&](u16 type, u32 entry, u32 index) {
    const u32 at = DataWordOf(device, type) + entry * index;
    return image[at] == sr[at] && image[at + 1] == sr[at + 1] && image[at + 2] == sr[at + 2];
  };
  EXPECT_TRUE(same(NAL_HARRO_PFA_PCIE_SERIAL_MAC, 4, 0));
  EXPECT_TRUE(same(NAL_HARRO_PFA_LAN_MAC, 4, 7));
  EXPECT_FALSE(same(NAL_HARRO_PFA_LAN_MAC, 4, 8)) << "LAN entries 0-7 only";
  EXPECT_TRUE(same(NAL_HARRO_PFA_MNG_MAC, 3, 31));
  EXPECT_TRUE(same(NAL_HARRO_PFA_HLP_MAC, 3, 19));
  EXPECT_FALSE(same(NAL_HARRO_PFA_HLP_MAC, 3, 20));

  // No MNG submodule: the HLP addresses are still copied. No HLP submodule:
  // the copy fails.
  for (const bool hlp : {true, false}) {
    SCOPED_TRACE(hlp);
    std::vector<h::PfaRecord> records = MacRecords();
    records.erase(records.begin() + (hlp ? 1 : 2));
    const h::NvmImage other = Image(records);
    std::vector<u16> words = other.Words();
    const u32 at = DataWordOf(other, NAL_HARRO_PFA_HLP_MAC);
    const NAL_STATUS status =
        _NalHarroWriteMacAddressToImage(handle(), words.data(), static_cast<u32>(words.size()));
    if (hlp) {
      EXPECT_EQ(status, NAL_SUCCESS);
      EXPECT_EQ(words[at], sr[DataWordOf(device, NAL_HARRO_PFA_HLP_MAC)]);
    } else {
      EXPECT_EQ(status, NAL_EEPROM_BAD_IMAGE);
    }
  }
  EXPECT_EQ(hw()->tools_aq_count, 0u);
}

// ---- The whole-image write ----

// 3,000 words go in chunks of 2,048 and 952; an image longer than the
// shadow RAM is cut to its size; the checksum is brought up to date.
TEST_F(HarroEeprom, ImageWriteInChunks) {
  struct Case {
    u32 words;
    std::vector<u16> lengths;
  };
  for (const Case& c : {Case{3000, {4096, 1904}}, Case{5000, {4096, 4096}}}) {
    SCOPED_TRACE(c.words);
    Start();
    std::vector<u16> image = Image().Words();
    image.resize(c.words, 0x7777);
    for (u32 i = 0x400; i < std::min<u32>(c.words, 4096); i++) image[i] = static_cast<u16>(i);
    ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), c.words, TRUE, nullptr), NAL_SUCCESS);
    std::vector<u16> lengths;
    for (const auto& cmd : TakeLog()) {
      if (cmd.desc.opcode() == kOpUpdate && cmd.desc.Get16(22) > 2)
        lengths.push_back(cmd.desc.Get16(22));
    }
    EXPECT_EQ(lengths, c.lengths);
    const std::vector<u16> sr = nvm().ShadowRam();
    EXPECT_EQ(sr[0x500], 0x500);
    EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
    EXPECT_EQ(nvm().PendingShadowRamWords(), 0u) << "committed";
    EXPECT_EQ(hw()->flash_owned, 0);
    EXPECT_EQ(hw()->tools_aq_count, 0u);
  }
}

// A chunk refused for a read-only word is written word by word, the
// read-only word left and counted as success; words equal in the previous
// image are skipped.
TEST_F(HarroEeprom, ImageWriteFallsBackWordByWord) {
  Start();
  std::vector<u16> image = Image().Words();
  image.resize(2048);
  std::vector<u16> previous = image;
  const u16 read_only = nvm().Word(0x600);
  model().faults().Set("nvm.read_only_word", 0x600);
  for (u32 i = 0x5F0; i < 0x610; i++) image[i] = static_cast<u16>(0xC000 + i);
  TakeLog();
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), 2048, TRUE, previous.data()),
            NAL_SUCCESS);
  unsigned single = 0;
  for (const auto& cmd : TakeLog())
    single += cmd.desc.opcode() == kOpUpdate && cmd.desc.Get16(22) == 2;
  EXPECT_EQ(single, 0x20u) << "the changed words (the read-only one tried), nothing else";
  EXPECT_EQ(nvm().Word(0x5F0), 0xC5F0);
  EXPECT_EQ(nvm().Word(0x60F), 0xC60F);
  EXPECT_EQ(nvm().Word(0x600), read_only);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(hw()->flash_owned, 0);
  EXPECT_EQ(hw()->tools_aq_count, 0u);

  // A failure that is not a read-only word stops the write; the checksum is
  // still updated.
  model().faults().Set("nvm.read_only_word", 0);
  ArmAnswer(kOpUpdate, 5, 2);
  image[0x10] ^= 1;
  EXPECT_EQ(NalWriteShadowRamImage(handle(), image.data(), 2048, TRUE, nullptr),
            NAL_EEPROM_WRITE_FAILED);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
}

// Without shadow-RAM access nothing is written (and nothing leaks); with
// the MAC flag clear the device's addresses go in first.
TEST_F(HarroEeprom, ImageWriteAccessAndTheDeviceAddresses) {
  Start();
  std::vector<u16> image = Image().Words();
  adapter()->InitFlags = 0;
  EXPECT_EQ(NalWriteShadowRamImage(handle(), image.data(), 1024, TRUE, nullptr),
            NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_TRUE(TakeLog().empty());
  adapter()->InitFlags = NAL_HARRO_INIT_EEPROM;

  const u32 lan = DataWordOf(Image(), NAL_HARRO_PFA_LAN_MAC);
  const u16 device = nvm().Word(lan);
  image[lan] = 0x9999;
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), static_cast<u32>(image.size()), FALSE,
                                   nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(nvm().Word(lan), device) << "the device's address kept";
  image[lan] = 0x9999;
  ASSERT_EQ(
      NalWriteShadowRamImage(handle(), image.data(), static_cast<u32>(image.size()), TRUE, nullptr),
      NAL_SUCCESS);
  EXPECT_EQ(nvm().Word(lan), 0x9999) << "the image's address";
}

// ---- Immediate fields ----

TEST_F(HarroEeprom, ImmediateFieldWrite) {
  struct Case {
    u16 pointer;
    u32 base;
  };
  for (const Case c : {Case{0x0700, 0x700}, Case{0x8001, 0x800}}) {
    SCOPED_TRACE(c.pointer);
    h::NvmImage image = Image();
    image.words[NAL_HARRO_SR_IMMEDIATE_FIELDS_POINTER] = c.pointer;
    // Length 5: {0x11, 0xA1}, {0x22, 0x33}, then an id 0x44 whose value
    // word would lie past the length.
    const u16 module[] = {5, 0x11, 0xA1, 0x22, 0x33, 0x44, 0x4444};
    for (u32 i = 0; i < std::size(module); i++) image.words[c.base + i] = module[i];
    Start(image);
    ASSERT_EQ(_NalHarroWriteImmediateField(handle(), 0x22, 0xBEEF, nullptr, 0), NAL_SUCCESS);
    EXPECT_EQ(nvm().Word(c.base + 4), 0xBEEF);
    EXPECT_EQ(nvm().Word(c.base + 2), 0xA1);
    EXPECT_EQ(_NalHarroWriteImmediateField(handle(), 0x33, 1, nullptr, 0),
              NAL_FEATURE_NOT_SUPPORTED_IN_MODE)
        << "an id only as a value";
    EXPECT_EQ(_NalHarroWriteImmediateField(handle(), 0x44, 1, nullptr, 0),
              NAL_FEATURE_NOT_SUPPORTED_IN_MODE)
        << "the pair past the length";
    EXPECT_EQ(nvm().Word(c.base + 6), 0x4444);

    std::vector<u16> words = image.Words();
    ASSERT_EQ(_NalHarroWriteImmediateField(handle(), 0x11, 0x1234, words.data(),
                                           static_cast<u32>(words.size())),
              NAL_SUCCESS);
    EXPECT_EQ(words[c.base + 2], 0x1234);
  }
  std::vector<u16> words(0x100, 0);
  words[NAL_HARRO_SR_IMMEDIATE_FIELDS_POINTER] = 0x7FFF;
  EXPECT_EQ(_NalHarroWriteImmediateField(handle(), 0x11, 1, words.data(), 0x100),
            NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
}

}  // namespace
}  // namespace harro_eeprom_mac_test
