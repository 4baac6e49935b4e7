// The Fenra module's open and close: the MAC type from configuration
// headers, the claim of every board, the record the open fills, the
// refusals, and the release.
#include <cstring>

#include "fenra_module_fixture.h"
#include "nalapi_feat.h"
#include "nalmodule.h"
#include "nalopen.h"

namespace fenramodule {
namespace {

PCI_DEVICE Header(u16 vendor, u16 device) {
  PCI_DEVICE image = {};
  u8* bytes = reinterpret_cast<u8*>(&image);
  std::memcpy(bytes + NAL_PCI_VENDOR_ID_OFFSET, &vendor, 2);
  std::memcpy(bytes + NAL_PCI_DEVICE_ID_OFFSET, &device, 2);
  bytes[NAL_PCI_REVISION_ID_OFFSET] = 2;
  return image;
}

TEST(FenraMacType, FromConfigurationHeaders) {
  struct Case {
    const char* name;
    u16 vendor;
    u16 device;
    NAL_MAC_TYPE mac;
  } cases[] = {
      {"FenraA", nalids::kVendorId, nalids::FenraDeviceId(1, 0), NAL_FENRAA},
      {"FenraA last", nalids::kVendorId, nalids::FenraDeviceId(1, 22), NAL_FENRAA},
      {"FenraB", nalids::kVendorId, nalids::FenraDeviceId(3, 8), NAL_FENRAB},
      {"FenraA VF", nalids::kVendorId, nalids::fenra::kFenraAVf, NAL_FENRA_VF},
      {"FenraB VF", nalids::kVendorId, nalids::fenra::kFenraBVf, NAL_FENRA_VF},
      {"beyond FenraB's block", nalids::kVendorId, nalids::FenraDeviceId(3, 9), NAL_FENRA_MAC_NONE},
      {"a foreign vendor", 0x1234, nalids::FenraDeviceId(1, 0), NAL_FENRA_MAC_NONE},
  };
  for (const Case& c : cases) {
    PCI_DEVICE image = Header(c.vendor, c.device);
    EXPECT_EQ(_NalFenraGetMacTypeFromPci(&image), c.mac) << c.name;
    EXPECT_EQ(_NalFenraIsAdapterSupported(&image), c.mac != NAL_FENRA_MAC_NONE) << c.name;
  }
  EXPECT_EQ(_NalFenraGetMacTypeFromPci(nullptr), NAL_FENRA_MAC_NONE);
}

class FenraOpenTest : public FenraModuleTest,
                      public testing::WithParamInterface<fenrafamily::Board> {};

// Every board is claimed by module 5 and opens with the record as the
// hardware code expects it; the release gives everything back.
TEST_P(FenraOpenTest, OpensAndReleases) {
  const fenrafamily::Board& board = GetParam();
  StartMachine(nlohmann::json{{"device_id", board.device_id}, {"functions", board.functions}});
  u32 module = 0;
  NAL_DEVICE_LOCATION location = Location();
  ASSERT_TRUE(NalGetModuleNumberFromDeviceLocation(&location, &module));
  EXPECT_EQ(module, NAL_MODULE_FENRA);

  ASSERT_EQ(Open(0), NAL_SUCCESS);
  EXPECT_EQ(NalGetMacType(handle()), board.mac == FENRA_MAC_A ? NAL_FENRAA : NAL_FENRAB);
  const fenra_hw* r = hw();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<const void*>(r), adapter()->PrivateData);
  EXPECT_EQ(r->back, handle());
  EXPECT_EQ(r->hw_addr, reinterpret_cast<u8*>(adapter()->RegisterVirtualAddress));
  EXPECT_NE(adapter()->RegisterVirtualAddress, 0u);
  EXPECT_EQ(r->adapter_stopped, 1);
  EXPECT_EQ(r->device_id, board.device_id);
  EXPECT_EQ(r->mac_type, board.mac);
  EXPECT_EQ(r->aq.num_asq_entries, 32);
  EXPECT_EQ(r->aq.arq_buf_size, 4096);
  EXPECT_EQ(r->aq.tools_aq, 0);
  EXPECT_EQ(adapter()->SideBandAccessSupported, board.mac == FENRA_MAC_B);
  // The table is the module's: reads go to the model.
  u32 port = 0xFFFF;
  EXPECT_EQ(NalReadMacRegister32(handle(), 0x1C0480, &port), NAL_SUCCESS);
  EXPECT_EQ(port & 3, 0u);

  EXPECT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
  EXPECT_FALSE(_NalIsHandleValid(handle()));
}

INSTANTIATE_TEST_SUITE_P(Boards, FenraOpenTest, testing::ValuesIn(fenrafamily::kBoards),
                         fenrafamily::BoardName);

// The second function of a four-port board opens beside the first with
// its own port number.
TEST_F(FenraModuleTest, TwoFunctionsOpenSideBySide) {
  Start(nalids::FenraDeviceId(3, 0), nlohmann::json{{"functions", 4u}});
  ASSERT_EQ(Open(0, 0), NAL_SUCCESS);
  ASSERT_EQ(Open(0, 1), NAL_SUCCESS);
  EXPECT_EQ(_NalFenraGetHw(function_handle(0))->port, 0);
  EXPECT_EQ(_NalFenraGetHw(function_handle(1))->port, 1);
  EXPECT_NE(function_handle(0), function_handle(1));
}

// The release after the record is gone (the core's clean-up after an open
// that undid itself) finds nothing to do, in every access mode.
TEST_F(FenraModuleTest, ReleaseWithoutARecord) {
  for (u32 flags : {0u, NAL_FENRA_INIT_CSR_PCI_IO}) {
    Start(nalids::FenraDeviceId(1, 0));
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
    EXPECT_EQ(_NalFenraReleaseAdapter(handle()), NAL_SUCCESS);
    EXPECT_EQ(adapter()->PrivateData, nullptr);
    EXPECT_EQ(adapter()->RegisterVirtualAddress, 0u);
    EXPECT_EQ(adapter()->CsrConfigWindow.EnableMask, 0u);
    EXPECT_EQ(_NalFenraReleaseAdapter(handle()), NAL_SUCCESS);
    EXPECT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
    CloseMachine();
  }
}

TEST_F(FenraModuleTest, NoOpenFlagAnswersOneAndTakesNothing) {
  Start(nalids::FenraDeviceId(1, 0));
  EXPECT_EQ(Open(NAL_FENRA_INIT_NO_OPEN), NAL_INVALID_PARAMETER);
  EXPECT_EQ(handle(), nullptr);
}

}  // namespace
}  // namespace fenramodule
