// MAC addresses in the Fenra NVM and the shadow RAM image writes on the
// model: locations per map version and type, reads and writes by index
// (through configuration fields on a flat NVM), the PF's own LAN slot, the
// copy of the device's addresses into an image, the shared image write
// and the fields a transition to flat carries in the PFA.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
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
namespace fenra_eeprom_mac_test {

using fenraimg::ImageBuilder;
using fenraimg::ImageOptions;
using Mac = std::array<u8, 6>;

constexpr u32 kFlags = 0x10000000 | 0x20000000 | 0x40000000;
const u16 kFenraA = fenrafamily::kBoards[0].device_id;
const u16 kFenraB = fenrafamily::kBoards[2].device_id;
constexpr u16 kUpdateNvm = 0x0703;

// The MAC tables of the tests' images (words):
//   0x48 -> PF/BMC base B = 0x1000: word B + 0x18 = 0x10 (LAN at
//   B + 0x18 + 0x10 + 4i + 1), word B + 0x17 = 0x80 (BMC at
//   B + 0x17 + 0x80 + 3i + 1); 0x28 -> SAN base 0x1100 (0x1101 + 3i);
//   0x07 -> auto-generated pointers A = 0x1200: port words 0-1 at
//   0x1300 + 2i, word 2 at 0x1310 + 2i; serial at 0x1320; PF port table
//   at 0x1340 (two words per PF).
constexpr u32 kLan = 0x1000 + 0x18 + 0x10 + 1;
constexpr u32 kBmc = 0x1000 + 0x17 + 0x80 + 1;
constexpr u32 kSan = 0x1101;
constexpr u32 kPort = 0x1300, kPort2 = 0x1310, kSerial = 0x1320, kPfPorts = 0x1340;

void MacTables(ImageBuilder& b, const std::vector<u32>& pf_ports = {0, 1, 2, 3}) {
  b.Word(0x48, 0x1000).Word(0x1018, 0x10).Word(0x1017, 0x80).Word(0x28, 0x1100).Word(0x07, 0x1200);
  b.Word(0x1200 + 0x0B, kPort).Word(0x1200 + 0x0C, 0).Word(0x1200 + 0x0D, kPort2).Word(0x1200 + 0x0E, 0);
  b.Word(0x1200 + 7, kSerial).Word(0x1200 + 8, 0);
  b.Word(0x1200 + 0x16, kPfPorts).Word(0x1200 + 0x15, 0);
  for (u32 pf = 0; pf < 16; pf++) {
    const u32 port = pf < pf_ports.size() ? pf_ports[pf] : 0xFFFF;
    b.Word(kPfPorts + 2 * pf, static_cast<u16>(port)).Word(kPfPorts + 2 * pf + 1, 0);
  }
}

Mac MacOf(u8 seed) { return {0x02, 0x11, 0x22, 0x33, 0x44, seed}; }

class FenraEepromMacTest : public naltest::FamilyAdapterTest<fenrafamily::Traits> {
 protected:
  void OpenBoard(u16 device_id, const ImageBuilder& image, nlohmann::json params = nlohmann::json::object(),
                 u32 fn = 0) {
    params["device_id"] = device_id;
    StartMachine(params);
    model().shared().flash.Load(image.Build());
    ASSERT_TRUE(sim::fenra::MirrorShadowRam(model().shared().flash, model().shared().nvm));
    ASSERT_EQ(Open(kFlags, fn), NAL_SUCCESS);
    Log();
  }
  NAL_ADAPTER_STRUCTURE* adapter() { return _NalHandleToStructurePtr(handle()); }
  sim::fenra::Nvm& nvm() { return model().shared().nvm; }
  std::vector<sim::aq::LoggedCommand> Log() {
    std::vector<sim::aq::LoggedCommand> log = model().firmware().Log();
    model().firmware().ClearLog();
    return log;
  }
  void PutMac(u32 at, const Mac& m) {
    for (u32 i = 0; i < 3; i++) nvm().SetWord(at + i, static_cast<u16>(m[2 * i] | m[2 * i + 1] << 8));
  }
  Mac GetMac(u32 at, u32 third) {
    Mac m{};
    const u32 w[3] = {at, at + 1, third};
    for (u32 i = 0; i < 3; i++) {
      m[2 * i] = static_cast<u8>(nvm().Word(w[i]));
      m[2 * i + 1] = static_cast<u8>(nvm().Word(w[i]) >> 8);
    }
    return m;
  }
};

ImageOptions FenraAOptions(u32 map = 0x2011) {
  return ImageOptions{.fenra_b = false, .map_version = map, .layout_version = 0x2001};
}

// Locations of every type by map version (FenraA), and the refusals.
TEST_F(FenraEepromMacTest, LocationsPerMapVersionAndType) {
  struct Case {
    u32 map;
    u32 type, index;
    NAL_STATUS status;
    u32 first, second;
  };
  const u32 b = 0x1400;  // word 0x3B for the older maps
  const Case cases[] = {
      {0x2011, 4, 3, NAL_SUCCESS, kLan + 12, kLan + 14},
      {0x2011, 0, 15, NAL_SUCCESS, kLan + 60, kLan + 62},
      {0x2011, 2, 1, NAL_SUCCESS, kBmc + 3, kBmc + 5},
      {0x2011, 1, 2, NAL_SUCCESS, kSan + 6, kSan + 8},
      {0x2011, 3, 1, NAL_SUCCESS, kPort + 2, kPort2 + 2},
      {0x2011, 5, 0, NAL_SUCCESS, kSerial, kSerial + 2},
      {0x1090, 3, 1, NAL_SUCCESS, b + 0x45, b + 0x50},
      {0x1095, 3, 0, NAL_SUCCESS, b + 0x58, b + 0x63},
      {0x1016, 3, 0, NAL_SUCCESS, kPort, kPort2},
      {0x1016, 4, 0, NAL_SUCCESS, kLan - 8, kLan - 6},  // layout below 0x2001: P - 8
      {0x2010, 4, 0, NAL_EEPROM_BAD_IMAGE, 0, 0},
      {0x2011, 4, 16, NAL_INVALID_PARAMETER, 0, 0},
      {0x2011, 1, 16, NAL_INVALID_PARAMETER, 0, 0},
      {0x2011, 3, 4, NAL_INVALID_PARAMETER, 0, 0},
      {0x2011, 5, 1, NAL_INVALID_PARAMETER, 0, 0},
      {0x2011, 6, 0, NAL_INVALID_PARAMETER, 0, 0},
  };
  StartMachine(nlohmann::json{{"device_id", kFenraA}});
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.map << " type " << c.type << " index " << c.index);
    ImageOptions o = FenraAOptions(c.map);
    if (c.map == 0x1016) o.layout_version = 0x2000;
    ImageBuilder img(o);
    MacTables(img);
    img.Word(0x3B, static_cast<u16>(b));
    if (c.map == 0x1016) img.Word(0x1010, 0x10);  // the table word of P - 8
    std::vector<u16> words = img.ShadowRam();
    u32 first = 0, second = 0;
    EXPECT_EQ(_NalFenraGetMacAddressOffset(handle(), c.type, c.index, &first, &second, words.data(),
                                           static_cast<u32>(words.size())),
              c.status);
    if (c.status != NAL_SUCCESS) continue;
    EXPECT_EQ(first, c.first);
    if (c.type == 3) {
      EXPECT_EQ(second, c.second);
    }
  }
}

// Reads and writes by index on a structured NVM land where the map says;
// a port address splits over its two locations.
TEST_F(FenraEepromMacTest, ReadWriteByIndexOnTheDevice) {
  ImageBuilder img(FenraAOptions());
  MacTables(img);
  OpenBoard(kFenraA, img);
  struct Case {
    u32 type, index, first, third;
  };
  for (const Case& c : {Case{4, 2, kLan + 8, kLan + 10}, Case{2, 5, kBmc + 15, kBmc + 17},
                        Case{1, 15, kSan + 45, kSan + 47}, Case{3, 3, kPort + 6, kPort2 + 6},
                        Case{5, 0, kSerial, kSerial + 2}}) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.index);
    const Mac m = MacOf(static_cast<u8>(0x10 * c.type + c.index));
    PutMac(c.first, MacOf(0));
    ASSERT_EQ(NalWriteMacAddressByIndex(handle(), c.type, const_cast<u8*>(m.data()), c.index), NAL_SUCCESS);
    EXPECT_EQ(GetMac(c.first, c.third), m);
    Mac back{};
    ASSERT_EQ(NalReadMacAddressByIndex(handle(), c.type, back.data(), c.index), NAL_SUCCESS);
    EXPECT_EQ(back, m);
  }
  EXPECT_FALSE(adapter()->FlashInfo.ReadOwnership || adapter()->FlashInfo.WriteOwnership);
}

// On PF 1 the LAN address of either type is PF 1's: a write of type 4
// leaves PF 0's slot alone.
TEST_F(FenraEepromMacTest, LanAddressOfThisPf) {
  ImageBuilder img(FenraAOptions());
  MacTables(img);
  OpenBoard(kFenraA, img, {{"functions", 2u}}, 1);
  ASSERT_EQ(_NalFenraGetPfNumber(handle()), 1);
  PutMac(kLan, MacOf(0xA0));
  for (const u32 type : {0u, 4u}) {
    SCOPED_TRACE(type);
    const Mac m = MacOf(static_cast<u8>(0xB0 + type));
    ASSERT_EQ(NalWriteMacAddressToEeprom(handle(), type, const_cast<u8*>(m.data())), NAL_SUCCESS);
    EXPECT_EQ(GetMac(kLan + 4, kLan + 6), m);
    EXPECT_EQ(GetMac(kLan, kLan + 2), MacOf(0xA0)) << "PF 0's address untouched";
    Mac back{};
    ASSERT_EQ(NalReadMacAddressFromEeprom(handle(), type, back.data()), NAL_SUCCESS);
    EXPECT_EQ(back, m);
  }
}

// A flat FenraB NVM keeps port and serial addresses in configuration
// fields, word i of index n under ((n x 10 + 2 - i) << 8) | base.
TEST_F(FenraEepromMacTest, FlatNvmUsesConfigurationFields) {
  ImageBuilder img(ImageOptions{.fenra_b = true, .flat = true});
  OpenBoard(kFenraB, img);
  // No transition firmware runs: the progress command is refused.
  model().faults().Set("aq.answer", 0x0706 | u64{3} << 16 | u64{1000} << 32);
  const Mac m = MacOf(0x77);
  ASSERT_EQ(NalWriteMacAddressByIndex(handle(), 3, const_cast<u8*>(m.data()), 1), NAL_SUCCESS);
  u16 value = 0;
  // The addresses' records go with command flags 2 (the set of flag 2).
  ASSERT_TRUE(nvm().ConfigField(0x0C3C, &value, true));  // index 1, word 0
  EXPECT_EQ(value, 0x1102);
  ASSERT_TRUE(nvm().ConfigField(0x0A3C, &value, true));  // index 1, word 2
  EXPECT_EQ(value, 0x7744);
  nvm().SetConfigField(0x0246, 0xAABB, true);  // serial, word 0
  nvm().SetConfigField(0x0146, 0xCCDD, true);
  nvm().SetConfigField(0x0046, 0xEEFF, true);
  Mac back{};
  ASSERT_EQ(NalReadMacAddressByIndex(handle(), 5, back.data(), 0), NAL_SUCCESS);
  EXPECT_EQ(back, (Mac{0xBB, 0xAA, 0xDD, 0xCC, 0xFF, 0xEE}));
  ASSERT_EQ(NalReadMacAddressByIndex(handle(), 3, back.data(), 1), NAL_SUCCESS);
  EXPECT_EQ(back, m);
  const auto log = Log();
  size_t reads = 0, writes = 0;
  for (const auto& c : log) {
    if (c.desc.opcode() == 0x0704) reads++;
    if (c.desc.opcode() == 0x0705) writes++;
    if (c.desc.opcode() == 0x0704 || c.desc.opcode() == 0x0705) {  // the configuration set of the fields
      EXPECT_EQ(c.desc.Get8(16), 2);
    }
  }
  EXPECT_EQ(reads, 6u);
  EXPECT_EQ(writes, 3u);
}

// The device's addresses copied into an image: LAN, BMC, SAN and serial
// slots, and the port slots through the image's PF port map.
TEST_F(FenraEepromMacTest, DeviceAddressesIntoAnImage) {
  ImageBuilder dev(FenraAOptions());
  MacTables(dev, {0, 0, 1, 1});  // PFs 0, 1 on port 0; 2, 3 on port 1
  OpenBoard(kFenraA, dev);
  for (u32 i = 0; i < 16; i++) {
    PutMac(kLan + 4 * i, MacOf(static_cast<u8>(i)));
    PutMac(kBmc + 3 * i, MacOf(static_cast<u8>(0x20 + i)));
    PutMac(kSan + 3 * i, MacOf(static_cast<u8>(0x40 + i)));
  }
  PutMac(kSerial, MacOf(0x60));
  // Port 0's address equals PF 2's LAN address: PF 0 (its first PF) gives
  // the image's port address instead.
  const Mac port1 = MacOf(0x71);
  for (u32 p = 0; p < 4; p++) {
    const Mac m = p == 0 ? MacOf(2) : (p == 1 ? port1 : MacOf(static_cast<u8>(0x70 + p)));
    for (u32 i = 0; i < 2; i++) nvm().SetWord(kPort + 2 * p + i, static_cast<u16>(m[2 * i] | m[2 * i + 1] << 8));
    nvm().SetWord(kPort2 + 2 * p, static_cast<u16>(m[4] | m[5] << 8));
  }
  // The image maps PF 0 to port 1 and PF 2 to port 0.
  ImageBuilder target(FenraAOptions());
  MacTables(target, {1, 1, 0, 0});
  std::vector<u16> image = target.ShadowRam();
  ASSERT_EQ(_NalFenraWriteMacAddressToImage(handle(), image.data(), static_cast<u32>(image.size())), NAL_SUCCESS);
  auto at = [&](u32 w, u32 third) {
    Mac m{};
    const u32 words[3] = {w, w + 1, third};
    for (u32 i = 0; i < 3; i++) {
      m[2 * i] = static_cast<u8>(image[words[i]]);
      m[2 * i + 1] = static_cast<u8>(image[words[i]] >> 8);
    }
    return m;
  };
  EXPECT_EQ(at(kLan + 4 * 7, kLan + 4 * 7 + 2), MacOf(7));
  EXPECT_EQ(at(kBmc + 3 * 15, kBmc + 3 * 15 + 2), MacOf(0x2F));
  EXPECT_EQ(at(kSan, kSan + 2), MacOf(0x40));
  EXPECT_EQ(at(kSerial, kSerial + 2), MacOf(0x60));
  EXPECT_EQ(at(kPort + 2, kPort2 + 2), MacOf(0)) << "device port 0 -> image port 1, PF 0's LAN";
  EXPECT_EQ(at(kPort, kPort2), port1) << "device port 1 -> image port 0";
  EXPECT_EQ(at(kPort + 4, kPort2 + 4), MacOf(0x72)) << "unmapped ports fill the free slots";
  EXPECT_EQ(at(kPort + 6, kPort2 + 6), MacOf(0x73));
  // A port slot past the image end: refused.
  std::vector<u16> shorter(image.begin(), image.begin() + kPort2);
  EXPECT_EQ(_NalFenraWritePortMacAddress(handle(), const_cast<u8*>(port1.data()), 0, shorter.data(),
                                         static_cast<u32>(shorter.size())),
            NAL_SHADOW_RAM_POINTERS_CORRUPTED);
}

// The shared image write: pieces at the admin queue, the checksum commit
// at the end; refused pieces fall back to the words that differ from the
// reference; a failed write is not committed.
TEST_F(FenraEepromMacTest, SharedImageWrite) {
  ImageBuilder dev(FenraAOptions());
  MacTables(dev);
  OpenBoard(kFenraA, dev);
  std::vector<u16> image = nvm().Image();
  image.resize(0x9000, 0x9999);  // longer than the shadow RAM
  for (u32 i = 0x2000; i < 0x2100; i++) image[i] = static_cast<u16>(i);
  ASSERT_EQ(NalWriteSharedShadowRamImage(handle(), image.data(), 0x9000, TRUE, TRUE, nullptr), NAL_SUCCESS);
  EXPECT_EQ(nvm().Word(0x20FF), 0x20FF);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
  size_t pieces = 0;
  bool committed = false;
  for (const auto& c : Log()) {
    if (c.desc.opcode() != kUpdateNvm) continue;
    if (c.desc.Get8(16) & 1) committed = true;
    else pieces++;
  }
  EXPECT_EQ(pieces, 16u) << "0x8000 words in 2048-word pieces; an image past the shadow RAM is cut";
  EXPECT_TRUE(committed);
  // Every piece refused and a read-only word: the words equal to the
  // reference are skipped, the others written one by one.
  model().faults().Set("nvm.read_only_word", 0x3000);
  std::vector<u16> reference = nvm().Image();
  std::vector<u16> next = reference;
  next[0x3001] = 0x5A5A;
  next[0x3000] = 0x1111;
  ASSERT_EQ(NalWriteSharedShadowRamImage(handle(), next.data(), 0x8000, TRUE, TRUE, reference.data()), NAL_SUCCESS);
  EXPECT_EQ(nvm().Word(0x3001), 0x5A5A);
  EXPECT_EQ(nvm().Word(0x3000), reference[0x3000]) << "read-only word skipped";
  size_t words = 0;
  for (const auto& c : Log()) {
    if (c.desc.opcode() == kUpdateNvm && c.desc.Get16(18) == 2 && !(c.desc.Get8(16) & 1)) words++;
  }
  EXPECT_EQ(words, 2u) << "only the two changed words of the refused piece";
  // A write that fails part-way is not committed.
  model().faults().Set("nvm.read_only_word", UINT64_MAX);
  model().faults().Set("resource.denied", UINT64_MAX);
  EXPECT_NE(NalWriteSharedShadowRamImage(handle(), next.data(), 0x8000, TRUE, TRUE, nullptr), NAL_SUCCESS);
  for (const auto& c : Log()) {
    EXPECT_FALSE(c.desc.opcode() == kUpdateNvm && (c.desc.Get8(16) & 1)) << "no commit after a failure";
  }
}

// A transition to flat writes the image's PFA, with the device's fields,
// at shadow RAM word 0x6800 whatever the device's PFA pointer; the PXE
// and ZUK words go to their immediate fields on request.
TEST_F(FenraEepromMacTest, TransitionToFlatPfa) {
  ImageBuilder dev(FenraAOptions());
  MacTables(dev);
  dev.Word(0x49, 0x1500).Word(0x1500, 2).Word(0x1501, 0x0010).Word(0x1502, 0x0BBB);
  dev.Word(0x40, 0x1600).Word(0x32, 0x0345).Word(0x33, 0x0007);
  OpenBoard(kFenraA, dev);
  PutMac(kSerial, MacOf(0x60));
  for (u32 p = 0; p < 4; p++) PutMac(kPort + 2 * p, MacOf(static_cast<u8>(0x70 + p)));
  // The image: PFA at 0x100 with the feature section, immediate fields for
  // the serial and port words and the PXE/ZUK ids, the three MAC tables.
  std::vector<u16> immediate = {0};
  for (u32 i = 0; i < 3; i++) immediate.insert(immediate.end(), {NalFenraMacFieldId(0x46, 0, i), 0});
  for (u32 n = 0; n < 4; n++) {
    for (u32 i = 0; i < 3; i++) immediate.insert(immediate.end(), {NalFenraMacFieldId(0x3C, n, i), 0});
  }
  immediate[0] = static_cast<u16>(immediate.size());  // M: the pairs below it
  ImageBuilder target(ImageOptions{.fenra_b = true, .flat = true});
  std::vector<u16> feature = {0, 0, 0x0010, 0x0001, 0x0011, 0x0002};
  target.Pfa({{.type = 0, .data = feature},
              {.type = 1, .data = immediate},
              {.type = 15, .data = std::vector<u16>(64, 0)},
              {.type = 16, .data = std::vector<u16>(48, 0)},
              {.type = 17, .data = std::vector<u16>(48, 0)}},
             0x100);
  std::vector<u16> image = target.ShadowRam();
  // The device tables' header words (their lengths) must match the PFA.
  nvm().SetWord(kLan - 1, 64);
  nvm().SetWord(kBmc - 1, 48);
  nvm().SetWord(kSan - 1, 48);
  for (u32 i = 0; i < 64; i++) nvm().SetWord(kLan + i, static_cast<u16>(0x4000 + i));
  ASSERT_EQ(_NalFenraPreserveFieldsInTransitionToFlat(handle(), 0, image.data(), static_cast<u32>(image.size())),
            NAL_SUCCESS);
  const u32 pfa_words = image[0x100];
  for (u32 i = 0; i < pfa_words; i++) ASSERT_EQ(nvm().Word(0x6800 + i), image[0x100 + i]) << i;
  EXPECT_EQ(nvm().Word(0x1600), dev.ShadowRam()[0x1600]) << "the device's own PFA word untouched";
  // Feature 0x0010 took the device's value; the PF table the device's words.
  EXPECT_EQ(image[0x100 + 1 + 2 + 2 + 1], 0x0BBB);
  EXPECT_EQ(image[0x100 + 1 + 2 + 2 + 3], 0x0002);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);

  // PXE and ZUK into the PFA's immediate fields (from the current image).
  ImageBuilder flat(ImageOptions{.fenra_b = true, .flat = true});
  flat.Pfa({{.type = 1, .data = {6, NAL_FENRA_FIELD_PXE_VERSION, 0, NAL_FENRA_FIELD_ZUK_CAPABILITIES, 0, 0xFFFF}}},
           0x200);
  std::vector<u16> next = flat.ShadowRam();
  std::vector<u16> current = dev.ShadowRam();
  EXPECT_EQ(_NalFenraKeepConfigInTransitionToFlat(handle(), next.data(), static_cast<u32>(next.size()),
                                                  current.data(), 0),
            NAL_SUCCESS);
  EXPECT_EQ(next[0x200 + 5], 0) << "nothing without flag 0x40";
  ASSERT_EQ(_NalFenraKeepConfigInTransitionToFlat(handle(), next.data(), static_cast<u32>(next.size()),
                                                  current.data(), 0x40),
            NAL_SUCCESS);
  EXPECT_EQ(next[0x200 + 5], 0x0345);
  EXPECT_EQ(next[0x200 + 7], 0x0007);
  // A PFA pointer or length outside the image: refused.
  next[0x40] = 0x7FF0;
  EXPECT_EQ(_NalFenraKeepConfigInTransitionToFlat(handle(), next.data(), 0x7FF8, current.data(), 0x40),
            NAL_EEPROM_BAD_IMAGE);
}

}  // namespace fenra_eeprom_mac_test
}  // namespace
