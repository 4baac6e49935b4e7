// The port's identity in the NVM: LAN port, MAC addresses of each kind,
// ETrack ID and the version texts.
#include <array>
#include <cstring>

#include "ambri_nvmimage_fixture.h"

namespace ambrimodule {
namespace {

using Mac = std::array<u8, 6>;

struct PortCase {
  const char* name;
  ambr_mac_type type;
  bool swap;
  u32 port;
};

class AmbriLanPortTest : public AmbriNvmImageTest, public testing::WithParamInterface<PortCase> {};

TEST_P(AmbriLanPortTest, FunctionZeroReportsItsPortAndTheSwapBitExchangesZeroAndOne) {
  const PortCase c = GetParam();
  OpenWithWords(c.type, {{0x21, static_cast<u16>(c.swap ? 0x1000 : 0x0000)}});
  EXPECT_EQ(NalGetLanPortNumber(handle()), c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Models, AmbriLanPortTest,
    testing::Values(PortCase{"AmbriI", ambr_AmbriI, false, 0},
                    PortCase{"AmbriISwapped", ambr_AmbriI, true, 1},
                    PortCase{"AmbriZSwapped", ambr_AmbriZ, true, 1},
                    // The swap bit means nothing outside MAC 20 and 61 to 63.
                    PortCase{"AmbriNSwapBitIgnored", ambr_AmbriN, true, 0},
                    PortCase{"AmbriAASwapBitIgnored", ambr_AmbriAA, true, 0}),
    [](const testing::TestParamInfo<PortCase>& info) { return info.param.name; });

TEST_F(AmbriNvmImageTest, PortOneReadsAndStoresItsAddressWithTheLastBitFlippedOnACopy) {
  // Port 1 (function 0 with the swap bit) of an AmbriI whose NVM holds
  // 00:11:22:33:44:54.
  OpenWithWords(ambr_AmbriI, {{0, 0x1100}, {1, 0x3322}, {2, 0x5444}, {0x21, 0x1000}});
  Mac read{};
  ASSERT_EQ(NalReadMacAddressFromEeprom(handle(), 0, read.data()), NAL_SUCCESS);
  EXPECT_EQ(read, (Mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));

  Mac given{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  for (int pass = 0; pass < 2; pass++) {
    ASSERT_EQ(NalWriteMacAddressToEeprom(handle(), 0, given.data()), NAL_SUCCESS);
    EXPECT_EQ(given, (Mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55})) << "the caller's copy stays";
    EXPECT_EQ(Word(2), 0x5444) << "pass " << pass;
  }
  // Port 0 stores and reads the address unchanged.
  nvm()[0x21] = 0;
  ASSERT_EQ(NalWriteMacAddressToEeprom(handle(), 0, given.data()), NAL_SUCCESS);
  EXPECT_EQ(Word(2), 0x5544);
  ASSERT_EQ(NalReadMacAddressFromEeprom(handle(), 0, read.data()), NAL_SUCCESS);
  EXPECT_EQ(read, given);
}

TEST_F(AmbriNvmImageTest, AlternateAddressLivesAtThePortsBaseWord) {
  OpenWithWords(ambr_AmbriI, {{0x42, 0x2202}, {0x43, 0x4433}, {0x44, 0x6655},
                              {0x52, 0x2212}, {0x53, 0x4433}, {0x54, 0x6655}});
  Mac read{};
  ASSERT_EQ(NalReadMacAddressFromEeprom(handle(), 2, read.data()), NAL_SUCCESS);
  EXPECT_EQ(read, (Mac{0x02, 0x22, 0x33, 0x44, 0x55, 0x66}));
  nvm()[0x21] = 0x1000;  // port 1: its own base, no bit flipped
  ASSERT_EQ(NalReadMacAddressFromEeprom(handle(), 2, read.data()), NAL_SUCCESS);
  EXPECT_EQ(read, (Mac{0x12, 0x22, 0x33, 0x44, 0x55, 0x66}));
  Mac next{0x12, 0x01, 0x02, 0x03, 0x04, 0x05};
  ASSERT_EQ(NalWriteMacAddressToEeprom(handle(), 2, next.data()), NAL_SUCCESS);
  EXPECT_EQ(Word(0x52), 0x0112);
  EXPECT_EQ(Word(0x54), 0x0504);
  // Kinds the model does not have.
  EXPECT_EQ(NalReadMacAddressFromEeprom(handle(), 3, read.data()), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteMacAddressToEeprom(handle(), 6, next.data()), NAL_FEATURE_NOT_SUPPORTED);
}

// The models whose alternate address sits at a fixed word.
TEST_F(AmbriNvmImageTest, AlternateAddressOfAmbriGAndAmbriKAtTheirFixedWords) {
  const std::pair<ambr_mac_type, u32> bases[] = {{ambr_AmbriG, 0x9B}, {ambr_AmbriK, 0x80}};
  for (const auto& [type, base] : bases) {
    SCOPED_TRACE(type);
    OpenWithWords(type, {{base, 0x2202}, {base + 1, 0x4433}, {base + 2, 0x6655}},
                  {{"nvm", "spi"}, {"nvm_words", 256u}});
    Mac read{};
    ASSERT_EQ(NalReadMacAddressFromEeprom(handle(), 2, read.data()), NAL_SUCCESS);
    EXPECT_EQ(read, (Mac{0x02, 0x22, 0x33, 0x44, 0x55, 0x66}));
    CloseMachine();
  }
}

TEST_F(AmbriNvmImageTest, ModelWithoutAlternateAddressRefusesKindTwo) {
  OpenWithWords(ambr_AmbriY, {});
  Mac read{};
  EXPECT_EQ(NalReadMacAddressFromEeprom(handle(), 2, read.data()), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteMacAddressToEeprom(handle(), 2, read.data()), NAL_FEATURE_NOT_SUPPORTED);
}

TEST_F(AmbriNvmImageTest, PointedBlockIsReadOnlyWhenWord37PointsSomewhere) {
  OpenWithWords(ambr_AmbriAB, {{0x37, 0x0180}, {0x180, 0x2202}, {0x181, 0x4433}, {0x182, 0x6655}});
  Mac read{};
  ASSERT_EQ(NalReadMacAddressFromEeprom(handle(), 6, read.data()), NAL_SUCCESS);
  EXPECT_EQ(read, (Mac{0x02, 0x22, 0x33, 0x44, 0x55, 0x66}));
  for (u16 none : {u16{0}, u16{0xFFFF}}) {
    nvm()[0x37] = none;
    EXPECT_EQ(NalReadMacAddressFromEeprom(handle(), 6, read.data()), NAL_FEATURE_NOT_SUPPORTED)
        << none;
  }
}

TEST_F(AmbriNvmImageTest, ServerModelWritesTheLanBlockAndThePointedBlock) {
  OpenWithWords(ambr_AmbriAB, {{0x37, 0x0180}});
  Mac address{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  ASSERT_EQ(NalWriteMacAddressToEeprom(handle(), 0, address.data()), NAL_SUCCESS);
  EXPECT_EQ(Word(0), 0xAA02);
  EXPECT_EQ(Word(2), 0xEEDD);
  EXPECT_EQ(Word(0x180), 0xAA02);
  EXPECT_EQ(Word(0x182), 0xEEDD);
  Mac read{};
  ASSERT_EQ(NalReadMacAddressFromEeprom(handle(), 0, read.data()), NAL_SUCCESS);
  EXPECT_EQ(read, address);
  EXPECT_EQ(NalWriteMacAddressToEeprom(handle(), 6, address.data()), NAL_FEATURE_NOT_SUPPORTED);
}

TEST_F(AmbriNvmImageTest, ETrackIdGoesToWords42And43AndReadsBack) {
  OpenWithWords(ambr_AmbriAB, {});
  ASSERT_EQ(NalWriteETrackId(handle(), 0x80012345), NAL_SUCCESS);
  EXPECT_EQ(Word(0x42), 0x2345);
  EXPECT_EQ(Word(0x43), 0x8001);
  u32 id = 0;
  ASSERT_EQ(NalReadETrackId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0x80012345u);
}

struct VersionCase {
  const char* name;
  ambr_mac_type type;
  u16 flags, image0, image1, version;
  NAL_STATUS status;
  const char* text;
};

class AmbriVersionTextTest : public AmbriNvmImageTest,
                             public testing::WithParamInterface<VersionCase> {};

TEST_P(AmbriVersionTextTest, TextFollowsTheModelsVersionWords) {
  const VersionCase c = GetParam();
  OpenWithWords(c.type, {{0x03, c.flags}, {0x08, c.image0}, {0x09, c.image1}, {0x05, c.version}});
  char text[64] = "unchanged";
  EXPECT_EQ(NalGetNvmVersionString(handle(), text), c.status);
  EXPECT_STREQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Models, AmbriVersionTextTest,
    testing::Values(
        VersionCase{"AmbriABHex", ambr_AmbriAB, 0, 0, 0, 0x1234, NAL_SUCCESS, "1.34"},
        VersionCase{"AmbriYDecimal", ambr_AmbriY, 0, 0, 0, 0x1234, NAL_SUCCESS, "1.35"},
        VersionCase{"AmbriIImageWords", ambr_AmbriI, 0x0000, 0x1A2B, 0x3C4D, 0x1234, NAL_SUCCESS,
                    "1a2b3c4d"},
        VersionCase{"AmbriIDotted", ambr_AmbriI, 0x0800, 0x2345, 0x0000, 0x1234, NAL_SUCCESS,
                    "2.52.5"},
        VersionCase{"AmbriINoImageWords", ambr_AmbriI, 0x0800, 0xFFFF, 0xFFFF, 0x1234, NAL_SUCCESS,
                    "1.35"},
        VersionCase{"AmbriABNoVersion", ambr_AmbriAB, 0, 0, 0, 0xFFFF, NAL_NOT_IMPLEMENTED,
                    "unchanged"},
        VersionCase{"AmbriINoVersion", ambr_AmbriI, 0x0800, 0xFFFF, 0xFFFF, 0xFFFF,
                    NAL_NOT_IMPLEMENTED, "unchanged"}),
    [](const testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// The iNVM version of a board without flash: major as two digits, minor and
// image type; a version the iNVM does not hold passes the failure on.
TEST_F(AmbriNvmImageTest, InvmVersionTextFormatsTheRecordOrPassesTheFailureOn) {
  OpenWithWords(ambr_AmbriAD, {}, {{"nvm_flash", false}});
  std::vector<u32> dwords(64, 0);
  dwords[61] = 0x25u << 3;  // major 2, minor 5, image type 0
  model().server().SetInvm(model().registers(), dwords);
  char text[64] = "unchanged";
  ASSERT_EQ(NalGetInvmVersionString(handle(), text), NAL_SUCCESS);
  EXPECT_STREQ(text, "02.5-0");

  // Every dword a version record of the wrong field layout: none found.
  dwords.assign(64, 1u << 3 | 1u << 13 | 1u << 23);
  model().server().SetInvm(model().registers(), dwords);
  std::strcpy(text, "unchanged");
  EXPECT_EQ(NalGetInvmVersionString(handle(), text),
            static_cast<NAL_STATUS>(AMBR_ERR_INVM_VALUE_NOT_FOUND));
  EXPECT_STREQ(text, "unchanged");
}

}  // namespace
}  // namespace ambrimodule
