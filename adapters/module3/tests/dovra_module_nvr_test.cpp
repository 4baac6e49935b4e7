// The outside PHY's flash image read against the PHY's NVR
// interface: an array read keeps the read-busy bit set after the command
// bit has cleared, and its data is in the data registers only then; a
// command the NVR did not take keeps the command bit set.
#include <vector>

#include "dovra_i_link.h"
#include "dovra_module_fixture.h"

namespace dovramodule {
namespace {

namespace ids = nalids::dovra;

class DovraNvrTest : public DovraModuleTest {
 protected:
  void SetUp() override {
    DovraModuleTest::SetUp();
    StartAndOpen(nlohmann::json{{"device_id", ids::kE10GT}, {"phy", "ext-t"}});
    ASSERT_NE(port().nvr_phy(), nullptr);
    std::vector<uint8_t>& flash = port().phy_flash()->memory();
    for (size_t i = 0; i < 4096; i++) flash[i] = static_cast<uint8_t>(i * 13 + (i >> 8) + 1);
  }
  std::vector<u8> Expected(u32 size) {
    const std::vector<uint8_t>& flash = port().phy_flash()->memory();
    return std::vector<u8>(flash.begin(), flash.begin() + size);
  }
};

// However long the read's data takes to arrive within the poll bound, the
// image read waits for both busy bits and gets every group's own bytes; a
// read that never ends times out with nothing taken for data.
TEST_F(DovraNvrTest, ImageReadWaitsForTheReadBusyBitOfEveryGroup) {
  struct Case {
    u64 read_ns;
    NAL_STATUS status;
  };
  const Case cases[] = {
      {0, NAL_SUCCESS},
      {50'000, NAL_SUCCESS},       // several polls per group
      {5'000'000, NAL_SUCCESS},    // hundreds of polls per group
      {1'000'000'000, NAL_TIMEOUT_ERROR},  // beyond 3,000 polls 10 us apart
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read_ns);
    port().SetNvrReadNs(c.read_ns);
    const u32 size = c.read_ns > 1'000'000 ? 8 : 258;
    std::vector<u8> buffer(size + 2, 0xEE);
    EXPECT_EQ(_NalDovraReadAquantiaPhyFlashImage(handle(), buffer.data(), size, nullptr),
              c.status);
    if (c.status == NAL_SUCCESS) {
      EXPECT_EQ(std::vector<u8>(buffer.begin(), buffer.begin() + size), Expected(size));
    } else {
      EXPECT_EQ(buffer, std::vector<u8>(size + 2, 0xEE));
    }
    EXPECT_EQ(buffer[size], 0xEE);
    EXPECT_EQ(buffer[size + 1], 0xEE);
  }
}

// A read command written while the NVR is busy is not taken: its command
// bit stays set once the busy time is over, and the read times out rather
// than take the data registers' old words for the group. The NVR turns
// busy at the first progress report, after the first group.
sim::NvrPhy* g_nvr = nullptr;
void BusyAfterTheFirstGroup(u32) {
  if (g_nvr != nullptr) g_nvr->HoldNvrBusy(1'000'000);
  g_nvr = nullptr;
}

TEST_F(DovraNvrTest, AReadCommandTheNvrDidNotTakeTimesOut) {
  g_nvr = port().nvr_phy();
  std::vector<u8> buffer(8, 0xEE);
  EXPECT_EQ(_NalDovraReadAquantiaPhyFlashImage(handle(), buffer.data(), 8, BusyAfterTheFirstGroup),
            NAL_TIMEOUT_ERROR);
  const std::vector<u8> first = Expected(4);
  EXPECT_EQ(std::vector<u8>(buffer.begin(), buffer.begin() + 4), first);
  EXPECT_EQ(std::vector<u8>(buffer.begin() + 4, buffer.end()), std::vector<u8>(4, 0xEE));
}

}  // namespace
}  // namespace dovramodule
