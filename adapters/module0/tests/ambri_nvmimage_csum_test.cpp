// Where each model keeps its section and module checksums: verified and
// updated on an image and on the device's NVM, one row per layout.
#include <functional>

#include "ambri_nvmimage_fixture.h"

namespace ambrimodule {
namespace {

using Image = std::vector<u16>;

// A module of Length words at At, named by PointerWord; its first word
// holds the length (the checksum byte goes to its high byte), or with a
// checksum word the length and then the checksum.
void PlaceModule(Image& w, u32 PointerWord, u16 At, u16 Length) {
  w.at(PointerWord) = At;
  w.at(At) = Length;
  for (u16 i = 1; i < Length; i++) w.at(At + i) = static_cast<u16>(0x1111 * i + At);
}

struct LayoutCase {
  const char* name;
  ambr_mac_type type;
  u32 words;                     // the model's NVM size
  std::function<void(Image&)> layout;
  u32 corrupt;                   // a word a checksum covers
  NAL_STATUS mismatch;
};

class AmbriSectionChecksumTest : public AmbriNvmImageTest,
                                 public testing::WithParamInterface<LayoutCase> {
 protected:
  Image Layout(const LayoutCase& c) {
    Image w(c.words, 0x0000);
    w[0x21] = 0;
    c.layout(w);
    return w;
  }
};

TEST_P(AmbriSectionChecksumTest, UpdateMakesTheImageVerifyAndOneChangedWordFailsIt) {
  const LayoutCase c = GetParam();
  OpenWithWords(c.type, {}, {{"nvm", "spi"}, {"nvm_words", c.words}});
  Image image = Layout(c);
  ASSERT_EQ(NalUpdateEepromImageChecksum(handle(), image.data(), c.words), NAL_SUCCESS);
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), image.data(), c.words), NAL_SUCCESS);
  Image broken = image;
  broken.at(c.corrupt) ^= 0x0100;
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), broken.data(), c.words), c.mismatch);
  // The image's words are all it reads: a short image is refused.
  EXPECT_NE(NalVerifyEepromImageChecksum(handle(), image.data(), c.corrupt), NAL_SUCCESS);

  // The same on the device's NVM.
  nvm() = image;
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
  nvm().at(c.corrupt) ^= 0x0100;
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), c.mismatch);
  ASSERT_EQ(NalUpdateEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AmbriSectionChecksumTest,
    testing::Values(
        LayoutCase{"AmbriG", ambr_AmbriG, 512,
                   [](Image& w) { w[0xF8] = 0x8001; },  // the second layout's section: 0x180
                   0x90, NAL_EEPROM_ASF1_CRC_FAILED},
        LayoutCase{"AmbriGSecondLayout", ambr_AmbriG, 512, [](Image& w) { w[0xF8] = 0x8001; },
                   0x120, 0xC86A202C},
        LayoutCase{"AmbriIModeLarge", ambr_AmbriI, 512,
                   [](Image& w) {
                     w[0x13] = 0x0200;
                     PlaceModule(w, 0xFA, 0x110, 4);
                     PlaceModule(w, 0xFB, 0x118, 4);
                     PlaceModule(w, 0xFC, 0x120, 4);
                     PlaceModule(w, 0xFD, 0x128, 4);
                   },
                   0x12A, NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED},
        LayoutCase{"AmbriISection", ambr_AmbriI, 512, [](Image& w) { w[0x13] = 0x0100; }, 0x70,
                   NAL_EEPROM_ASF1_CRC_FAILED},
        LayoutCase{"AmbriNSizedSection", ambr_AmbriN, 512,
                   [](Image& w) {
                     w[0x44] = 70;  // checksum word 0xF7 + 6, section from byte 140
                     PlaceModule(w, 0x45, 0x110, 4);
                   },
                   0x50, NAL_EEPROM_ASF1_CRC_FAILED},
        LayoutCase{"AmbriZModeLarge", ambr_AmbriZ, 512,
                   [](Image& w) {
                     w[0x54] = 0x0200;
                     PlaceModule(w, 0x56, 0xC0, 4);
                     PlaceModule(w, 0x58, 0xC8, 4);
                     PlaceModule(w, 0x59, 0xD0, 4);
                     PlaceModule(w, 0x5B, 0xD8, 4);
                   },
                   0xD9, NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED},
        LayoutCase{"AmbriAAModuleWords", ambr_AmbriAA, 512,
                   [](Image& w) {
                     w[0x54] = 0x0200;
                     PlaceModule(w, 0x57, 0x180, 4);
                     PlaceModule(w, 0x11, 0x188, 4);
                     PlaceModule(w, 0x91, 0x190, 4);
                     PlaceModule(w, 0xD1, 0x198, 4);
                     PlaceModule(w, 0x111, 0x1A0, 4);
                   },
                   0x193, NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED},
        // The pointer table: the optional modules (p + 7, p + 15) missing
        // do not count.
        LayoutCase{"AmbriABPointerTable", ambr_AmbriAB, 512,
                   [](Image& w) {
                     const u16 p = 0x1C0;
                     w[0x51] = p;
                     PlaceModule(w, p + 3, 0x1D0, 4);
                     w[p + 7] = 0xFFFF;
                     PlaceModule(w, p + 11, 0x1E0, 4);
                     w[p + 12] = 0xFFFF;
                     w[p + 15] = 0xFFFF;
                   },
                   0x1E2, NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST_F(AmbriNvmImageTest, PointerTableCollectsFailuresAndCountsAMissingRequiredModule) {
  OpenWithWords(ambr_AmbriAB, {});
  Image w(512, 0);
  const u16 p = 0x1C0;
  w[0x51] = p;
  PlaceModule(w, p + 3, 0x1D0, 4);
  w[p + 7] = 0xFFFF;
  w[p + 11] = 0xFFFF;  // required: its 0xC86A2029 counts
  w[p + 12] = 0xFFFF;
  PlaceModule(w, p + 15, 0x1E0, 4);
  ASSERT_EQ(NalUpdateEepromImageChecksum(handle(), w.data(), 512), NAL_EEPROM_READ_FAILED);
  // Every other check still ran: the module word at p + 15 was stored.
  EXPECT_NE(w[0x1E1], 0);
  // A table pointer of 0xFFFF checks nothing.
  w[0x51] = 0xFFFF;
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), w.data(), 512), NAL_SUCCESS);
}

TEST_F(AmbriNvmImageTest, ModelsWithoutChecksumsReadNothing) {
  for (ambr_mac_type type : {ambr_AmbriL, ambr_AmbriA}) {
    OpenWithWords(type, {});
    model().function().SetTracing(true);
    model().function().TakeTrace();
    Image garbage(8, 0x1234);
    EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
    EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), garbage.data(), 8), NAL_SUCCESS);
    EXPECT_TRUE(model().function().TakeTrace().empty());
    CloseMachine();
  }
}

TEST_F(AmbriNvmImageTest, SectionLengthBeyondTheNvmIsRefused) {
  OpenWithWords(ambr_AmbriN, {{0x13, 0x0000}, {0x44, 0x4000}});
  EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), NAL_EEPROM_BAD_INDEX);
}

TEST_F(AmbriNvmImageTest, LayoutTypeByModel) {
  const struct {
    ambr_mac_type type;
    u32 layout;
  } cases[] = {{ambr_AmbriD, 1}, {ambr_AmbriL, 1}, {ambr_AmbriG, 2}, {ambr_AmbriZ, 2},
               {ambr_AmbriAA, 0}, {ambr_AmbriA, 0}};
  for (const auto& c : cases) {
    OpenWithWords(c.type, {});
    EXPECT_EQ(NalGetEepromImageChecksumKind(handle(), nullptr, 0), c.layout) << c.type;
    CloseMachine();
  }
}

}  // namespace
}  // namespace ambrimodule

namespace ambrimodule {
namespace {

TEST(AmbriConfiguredImageTest, ConfiguredAmbriZImageCarriesAValidSection) {
  // As the default machine's adapter.
  class Bed : public AmbriModuleTest {
   public:
    void TestBody() override {}
    void Run() {
      StartMachine(nlohmann::json{
          {"device_id", DeviceIdOf(ambr_AmbriZ)}, {"nvm_image", "configured"}, {"nvm_words", 512u}});
      ASSERT_EQ(Open(NAL_AMBRI_INIT_NVM_ACCESS), NAL_SUCCESS);
      EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
      model().nvm().words()[0x90] ^= 1;
      EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), NAL_EEPROM_ASF1_CRC_FAILED);
      CloseMachine();
    }
  } bed;
  bed.Run();
}

}  // namespace
}  // namespace ambrimodule
