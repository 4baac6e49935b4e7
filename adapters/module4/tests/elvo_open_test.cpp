// The Elvo module's open: the device check and MAC type, the open and
// release of both ports through the library's real open, the window bounds
// and the index/data pair each port and the MDIO register use.
#include <cstring>

#include "elvo_family.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "nalmodule.h"
#include "nalpci.h"

namespace elvomodule {
namespace elvo_open_test {
namespace {

using elvofamily::IndexedAccess;

PCI_DEVICE Header(u16 vendor, u16 device) {
  PCI_DEVICE image = {};
  u8* bytes = reinterpret_cast<u8*>(&image);
  std::memcpy(bytes + NAL_PCI_VENDOR_ID_OFFSET, &vendor, 2);
  std::memcpy(bytes + NAL_PCI_DEVICE_ID_OFFSET, &device, 2);
  return image;
}

TEST(ElvoMacType, OnlyTheFamilyVendorAndItsTwoDeviceIds) {
  struct Case {
    const char* what;
    u16 vendor;
    u16 device;
    NAL_MAC_TYPE mac;
  } cases[] = {
      {"first device ID", nalids::kElvoVendorId, nalids::kElvoDeviceIds[0], NAL_ELVO_MAC_TYPE},
      {"second device ID", nalids::kElvoVendorId, nalids::kElvoDeviceIds[1], NAL_ELVO_MAC_TYPE},
      {"a third device ID", nalids::kElvoVendorId,
       static_cast<u16>(nalids::kElvoDeviceIds[1] + 1), 0},
      {"the maker's vendor ID", nalids::kVendorId, nalids::kElvoDeviceIds[0], 0},
  };
  for (const Case& c : cases) {
    const NAL_PCI_IDS ids = {c.vendor, c.device, 0, 0, 0};
    EXPECT_EQ(_NalElvoGetMacTypeFromIds(&ids), c.mac) << c.what;
    PCI_DEVICE header = Header(c.vendor, c.device);
    EXPECT_EQ(_NalElvoIsAdapterSupported(&header), c.mac != 0 ? TRUE : FALSE) << c.what;
  }
  EXPECT_EQ(_NalElvoIsAdapterSupported(nullptr), FALSE);
  EXPECT_EQ(_NalElvoGetMacTypeFromIds(nullptr), 0u);
}

class ElvoOpen : public naltest::FamilyAdapterTest<elvofamily::Traits> {};

// Both ports are claimed by module 4 and open and close through the
// library's real open; each record knows its port.
TEST_F(ElvoOpen, BothPortsOpenAndRelease) {
  StartMachine(nlohmann::json::object());
  for (u32 f = 0; f < 2; ++f) {
    ASSERT_EQ(Open(0, f), NAL_SUCCESS) << f;
    NAL_ADAPTER_HANDLE h = function_handle(f);
    EXPECT_EQ(_NalHandleToStructurePtr(h)->MacType, NAL_ELVO_MAC_TYPE);
    EXPECT_EQ(NalGetModuleNumber(h), 4u);
    EXPECT_EQ(NalElvoRecord(h)->Port, f);
    EXPECT_EQ(NalElvoRecord(h)->DeviceId, nalids::kElvoDeviceIds[0]);
    EXPECT_EQ(NalElvoRecord(h)->VendorId, nalids::kElvoVendorId);
    u64 physical = 0;
    EXPECT_NE(NalGetRegisterBaseAddress(h, &physical), 0u);
    EXPECT_EQ(physical, model().function(f).BarAddress(0));
  }
  for (u32 f = 0; f < 2; ++f) EXPECT_EQ(NalReleaseAdapter(function_handle(f)), NAL_SUCCESS);
}

TEST_F(ElvoOpen, WindowAccessStaysInsideTheWindow) {
  StartMachine(nlohmann::json::object());
  ASSERT_EQ(Open(0, 1), NAL_SUCCESS);
  u32 value = 0;
  NalWriteMacRegister32(handle(), 4092, 0x12345678);
  EXPECT_EQ(NalReadMacRegister32(handle(), 4092, &value), NAL_SUCCESS) << "the last window word";
  for (u32 offset : {4093u, 4095u, 4096u, 0xFFFFFFFCu}) {
    EXPECT_EQ(NalReadMacRegister32(handle(), offset, &value), NAL_INVALID_MAC_REGISTER) << offset;
    EXPECT_EQ(NalWriteMacRegister32(handle(), offset, 1), NAL_INVALID_MAC_REGISTER) << offset;
  }
  EXPECT_EQ(NalReadMacRegister32(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
  NalWriteMacRegister32(handle(), NAL_ELVO_RESET_CONTROL, 0x2D);
  EXPECT_EQ(model().registers().Peek(sim::elvo::WindowAt(1, sim::elvo::kResetControl)), 0x2Du)
      << "port 1's own window";
}

// Port 1 reaches every index through its pair (0x58/0x5C) but the MDIO
// register through pair 0; port 0 uses pair 0 throughout.
TEST_F(ElvoOpen, EachPortUsesItsPairAndMdioUsesPairZero) {
  StartMachine(nlohmann::json::object());
  for (u32 f = 0; f < 2; ++f) {
    ASSERT_EQ(Open(0, f), NAL_SUCCESS);
    NAL_ADAPTER_HANDLE h = function_handle(f);
    model().function(f).SetTracing(true);
    Trace(f);
    EXPECT_EQ(NalWriteIndexedRegister32(h, NAL_ELVO_RX_ADDRESS_LOW, 0xA0 + f), NAL_SUCCESS);
    u32 value = 0;
    EXPECT_EQ(NalReadIndexedRegister32(h, NAL_ELVO_RX_ADDRESS_LOW, &value), NAL_SUCCESS);
    EXPECT_EQ(value, 0xA0 + f);
    NalWriteIndexedRegister32(h, NAL_ELVO_MDIO, 0x20000);
    const std::vector<IndexedAccess> expected = {
        {f, NAL_ELVO_RX_ADDRESS_LOW, true, 0xA0 + f},
        {f, NAL_ELVO_RX_ADDRESS_LOW, false, 0xA0 + f},
        {0, NAL_ELVO_MDIO, true, 0x20000},
    };
    EXPECT_EQ(elvofamily::IndexedAccesses(Trace(f)), expected) << "port " << f;
    model().function(f).SetTracing(false);
  }
  EXPECT_EQ(NalReadIndexedRegister32(function_handle(0), 0, nullptr), NAL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace elvo_open_test
}  // namespace elvomodule
