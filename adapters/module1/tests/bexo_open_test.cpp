// The Bexo module's open: the device table and MAC type with the PHY's
// override, the open and release through the library's real open, the two
// register-access sets and their bounds, the SCB command protocol and the
// execution of command blocks.
#include <cstring>

#include "bexo_family.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "nalmodule.h"

namespace bexomodule {
namespace bexo_open_test {
namespace {

using bexofamily::BoardParams;

class BexoOpen : public naltest::FamilyAdapterTest<bexofamily::Traits> {};

// A Bexo adapter is claimed by module 1 and opens and closes through the
// library's real open.
TEST_F(BexoOpen, OpensAndReleases) {
  StartMachine(BoardParams(bexofamily::kBoards[0]));
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  NAL_ADAPTER_HANDLE h = handle();
  EXPECT_EQ(NalGetModuleNumber(h), 1u);
  EXPECT_EQ(adapter()->MacType, 0x10008u);
  u64 physical = 0;
  EXPECT_NE(NalGetRegisterBaseAddress(h, &physical), 0u);
  EXPECT_EQ(physical, model().function().BarAddress(0));
  EXPECT_NE(NalGetIoBaseAddress(h), 0u);
  EXPECT_EQ(adapter()->MaximumPacketSize, 1518u);
  NAL_LINK_SETTINGS settings = {};
  ASSERT_EQ(NalGetLinkSettings(h, &settings), NAL_SUCCESS);
  EXPECT_EQ(settings.AutoNegEnabled, FALSE);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 15u);
  EXPECT_EQ(settings.ForcedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(settings.LoopbackMode, 0xFFFFu);
  EXPECT_EQ(NalReleaseAdapter(h), NAL_SUCCESS);
}

}  // namespace
}  // namespace bexo_open_test
}  // namespace bexomodule
