// Every loopback mode set through NalResetLink, with frames sent and
// received through the public transmit and receive operations and their
// contents compared, on each model group that has the mode.
#include <ostream>
#include <string>

#include "ambri_rings_fixture.h"

namespace ambrirings {
namespace ambri_rings_loop_modes_test {
namespace {

enum class Media { kCopper, kSerdes };

struct ModeCase {
  const char* group_name;
  ambr_mac_type group;
  u32 mode;
  Media media;
};

std::string CaseName(const ModeCase& c) {
  static const char* const kModes[] = {"None", "Mac", "Phy", "Transceiver", "External", "Mphy"};
  return std::string(c.group_name) + kModes[c.mode];
}
std::string ModeName(const testing::TestParamInfo<ModeCase>& info) {
  return CaseName(info.param);
}
void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << CaseName(c);
}

constexpr u32 kMac = NAL_AMBRI_LOOPBACK_MAC;
constexpr u32 kPhy = NAL_AMBRI_LOOPBACK_PHY;
constexpr u32 kTransceiver = NAL_AMBRI_LOOPBACK_TRANSCEIVER;
constexpr u32 kExternal = NAL_AMBRI_LOOPBACK_EXTERNAL;
constexpr u32 kMphy = NAL_AMBRI_LOOPBACK_MPHY;

const ModeCase kModeCases[] = {
    {"AmbriI", ambr_AmbriI, kMac, Media::kCopper},
    {"AmbriI", ambr_AmbriI, kPhy, Media::kCopper},
    {"AmbriI", ambr_AmbriI, kTransceiver, Media::kSerdes},
    {"AmbriI", ambr_AmbriI, kExternal, Media::kCopper},
    {"AmbriK", ambr_AmbriK, kMac, Media::kCopper},
    {"AmbriK", ambr_AmbriK, kPhy, Media::kCopper},
    {"AmbriK", ambr_AmbriK, kExternal, Media::kCopper},
    {"AmbriL", ambr_AmbriL, kMac, Media::kCopper},
    {"AmbriL", ambr_AmbriL, kPhy, Media::kCopper},
    {"AmbriL", ambr_AmbriL, kExternal, Media::kCopper},
    {"AmbriN", ambr_AmbriN, kMac, Media::kCopper},
    {"AmbriN", ambr_AmbriN, kPhy, Media::kCopper},
    {"AmbriN", ambr_AmbriN, kTransceiver, Media::kSerdes},
    {"AmbriN", ambr_AmbriN, kExternal, Media::kCopper},
    {"AmbriY", ambr_AmbriY, kMac, Media::kCopper},
    {"AmbriY", ambr_AmbriY, kPhy, Media::kCopper},
    {"AmbriY", ambr_AmbriY, kTransceiver, Media::kSerdes},
    {"AmbriY", ambr_AmbriY, kExternal, Media::kCopper},
    {"AmbriZ", ambr_AmbriZ, kMac, Media::kCopper},
    {"AmbriZ", ambr_AmbriZ, kPhy, Media::kCopper},
    {"AmbriZ", ambr_AmbriZ, kTransceiver, Media::kSerdes},
    {"AmbriZ", ambr_AmbriZ, kExternal, Media::kCopper},
    {"AmbriAA", ambr_AmbriAA, kMac, Media::kCopper},
    {"AmbriAA", ambr_AmbriAA, kPhy, Media::kCopper},
    {"AmbriAA", ambr_AmbriAA, kTransceiver, Media::kSerdes},
    {"AmbriAA", ambr_AmbriAA, kExternal, Media::kCopper},
    {"AmbriAC", ambr_AmbriAC, kMac, Media::kCopper},
    {"AmbriAC", ambr_AmbriAC, kPhy, Media::kCopper},
    {"AmbriAC", ambr_AmbriAC, kMphy, Media::kCopper},
};

class LoopbackModeTraffic : public AmbriRingsTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(LoopbackModeTraffic, FramesComeBackThroughTheMode) {
  const ModeCase& c = GetParam();
  Bring(c.group);
  if (c.media == Media::kCopper) {
    AttachCopperPhy(0x01410C50);
  } else {
    hw()->phy.media_type = ambr_media_type_internal_serdes;
  }
  const std::vector<u8> f = Frame(200, static_cast<u8>(c.group + c.mode));
  // No loopback yet: the frame leaves for the wire.
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_TRUE(Take().empty());

  NAL_LINK_SETTINGS settings = adapter()->LinkSettings;
  settings.LoopbackMode = c.mode;
  settings.ForcedSpeedDuplex =
      c.mode == kExternal ? NAL_SPEED_DUPLEX_100_FULL : NAL_SPEED_DUPLEX_1000_FULL;
  if (c.mode == kExternal) {
    model().SetLink(true, 100, true);
    dma().SetExternalPlug(true);
  }
  NAL_LINK_STATE state = {};
  state.Size = NAL_LINK_RECORD_SIZE;
  const NAL_STATUS status = NalResetLink(handle(), &settings, &state);
  EXPECT_TRUE(status == NAL_SUCCESS || status == NAL_NO_LINK) << std::hex << status;
  EXPECT_EQ(data()->LoopbackMode, c.mode);

  for (size_t size : {60u, 1514u, 333u}) {
    const std::vector<u8> g = Frame(size, static_cast<u8>(size));
    ASSERT_EQ(Send(g), NAL_SUCCESS) << size;
    EXPECT_EQ(Take(), g) << size;
  }
  EXPECT_EQ(dma().counters().wire_frames, 1u);
}

INSTANTIATE_TEST_SUITE_P(Groups, LoopbackModeTraffic, testing::ValuesIn(kModeCases), ModeName);

// The plug needs link, and taking loopback off sends frames to the wire
// again.
TEST_F(AmbriRingsTest, ExternalPlugWithoutLinkAndLoopbackOff) {
  Bring(ambr_AmbriZ);
  AttachCopperPhy(0x01410C50);
  dma().SetExternalPlug(true);
  model().SetLink(false);
  NAL_LINK_SETTINGS settings = adapter()->LinkSettings;
  settings.LoopbackMode = NAL_AMBRI_LOOPBACK_EXTERNAL;
  settings.ForcedSpeedDuplex = NAL_SPEED_DUPLEX_100_FULL;
  EXPECT_EQ(NalResetLink(handle(), &settings, nullptr), NAL_NO_LINK);
  const std::vector<u8> f = Frame(100, 1);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_TRUE(Take().empty());

  dma().SetExternalPlug(false);
  model().SetLink(true);
  settings.LoopbackMode = NAL_AMBRI_LOOPBACK_PHY;
  settings.ForcedSpeedDuplex = NAL_SPEED_DUPLEX_1000_FULL;
  NalResetLink(handle(), &settings, nullptr);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(Take(), f);

  settings.LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
  NalResetLink(handle(), &settings, nullptr);
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_NONE);
  const u64 wire = dma().counters().wire_frames;
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(dma().counters().wire_frames, wire + 1);
}

}  // namespace
}  // namespace ambri_rings_loop_modes_test
}  // namespace ambrirings
