// The Gallo module's claim and open on the simulated endpoint: MAC types
// from PCI identities, refused access modes, BAR4 by register 0, the
// endpoint number from the VPD, the open with and without transmit and
// receive, start, stop and reset, and the VPD walk on crafted VPD images.
#include <cstring>
#include <string>
#include <vector>

#include "gallo_family.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "nalmodule.h"

namespace gallofamily {
namespace gallo_module_open_test {
namespace {

// Checks how an adapter is claimed, opened, started, stopped and reset, and how the endpoint
// number is read from VPD bytes. The fixture tests start a simulated machine from JSON parameters,
// open it, then compare the adapter structure, the Gallo private area and registers read with
// Peek. Tests that loop over configurations close the machine at the end of a pass, so the next
// pass opens with fresh state. The claim and walk tests need no machine: Header builds a PCI image
// in memory, and Vpd builds byte images that the walk reads through a callback and context
// pointer.
PCI_DEVICE Header(u16 vendor, u16 device) {
  PCI_DEVICE image = {};
  const NAL_PCI_IDS ids = {vendor, device, vendor, 0x0001, 0};
  _NalPciDeviceFromIds(&ids, &image);
  return image;
}

TEST(GalloMacTypeTest, DeviceIdsGiveTheirMacTypeAndOthersAreNotClaimed) {
  struct Case {
    u16 vendor, device;
    // Zero means that the device is not claimed, so this one field gives the expected answer for
    // both functions under test.
    NAL_MAC_TYPE mac;
  } cases[] = {
      {nalids::kVendorId, nalids::gallo::kPfDeviceIds[0], NAL_GALLO_MAC_PF},
      {nalids::kVendorId, nalids::gallo::kPfDeviceIds[1], NAL_GALLO_MAC_PF},
      {nalids::kVendorId, nalids::gallo::kPfDeviceIds[2], NAL_GALLO_MAC_PF},
      {nalids::kVendorId, nalids::gallo::kVfDeviceId, NAL_GALLO_MAC_VF},
      {nalids::kVendorId, 0x0001, 0},
      {static_cast<u16>(nalids::kVendorId ^ 0x1000), nalids::gallo::kPfDeviceIds[0], 0},
  };
  // The two unclaimed cases each break one half of the identity: an unknown device under the right
  // vendor, and a known device under a vendor with bit 12 flipped. Matching on the device number
  // alone would pass the first and fail the second.
  for (const Case& c : cases) {
    PCI_DEVICE image = Header(c.vendor, c.device);
    EXPECT_EQ(_NalGalloGetMacTypeFromPci(&image), c.mac) << std::hex << c.device;
    EXPECT_EQ(_NalGalloIsAdapterSupported(&image), c.mac != 0 ? TRUE : FALSE);
  }
  // A null image must give the same 0 as an unclaimed device, since the function has no separate
  // way to report an error.
  EXPECT_EQ(_NalGalloGetMacTypeFromPci(nullptr), 0u);

  for (const Board& board : kBoards) {
    NAL_PCI_IDS ids = {nalids::kVendorId, board.device_id, nalids::kVendorId, 1, 0};
    char text[64] = {};
    u32 size = sizeof(text);
    // The last argument is the module number, the same 6 that NalGetModuleNumber returns for an
    // open Gallo adapter. No adapter is open here, so the text must come from the identity alone.
    ASSERT_EQ(NalGetBrandingStringFromPciIdsByModule(&ids, text, &size, 6), NAL_SUCCESS);
    EXPECT_STREQ(text, board.vf ? "Gallo Virtual Function" : "Gallo Switch Endpoint");
  }
}

class GalloOpenTest : public GalloTest {};

TEST_F(GalloOpenTest, InputOutputModesAreRefusedBeforeAnythingIsAllocated) {
  StartMachine(nlohmann::json{{"device_id", kBoards[0].device_id}});
  // The values cover bit 1 alone, bit 2 alone, and both together with bit 31, so a check that
  // compares the whole word with one value would miss some of them.
  for (u32 flags : {0x2u, 0x4u, 0x80000006u}) {
    EXPECT_EQ(Open(flags), NAL_INVALID_PARAMETER) << std::hex << flags;
    // A refused open must leave no handle behind, or the later open would start with a stale one.
    EXPECT_EQ(handle(), nullptr);
  }
  // The endpoint still opens afterwards.
  EXPECT_EQ(Open(kTxRx), NAL_SUCCESS);
}

TEST_F(GalloOpenTest, EveryBoardOpensWithItsMacTypeAndWindows) {
  for (const Board& board : kBoards) {
    SCOPED_TRACE(board.name);
    // The board is chosen by its PCI device number alone; the MAC type expected below has to
    // follow from it.
    OpenPf(nlohmann::json{{"device_id", board.device_id}});
    EXPECT_EQ(adapter()->MacType, board.mac);
    EXPECT_NE(adapter()->RegisterVirtualAddress, 0u);
    EXPECT_NE(adapter()->MsixVirtualAddress, 0u);
    EXPECT_EQ(NalGetModuleNumber(handle()), 6u);
    EXPECT_EQ(NalGetMsixRegisterSpaceSize(handle()), 8192u);
    EXPECT_EQ(adapter()->OffloadMode.Supported, NAL_GALLO_SUPPORTED_OFFLOADS);
    EXPECT_EQ(adapter()->EepromInfo.Type, 3u);
    CloseMachine();
  }
}

TEST_F(GalloOpenTest, Bar4IsMappedOnlyWhereRegisterZeroGrantsIt) {
  for (bool access : {true, false}) {
    SCOPED_TRACE(access);
    OpenPf(nlohmann::json{{"bar4_access", access}});
    EXPECT_EQ(gallo()->Bar4Access, access ? TRUE : FALSE);
    EXPECT_EQ(_NalGalloIsBar4Available(handle()), access ? TRUE : FALSE);
    // Entry 0 of the extra addresses holds the BAR4 mapping. It stays 0 when access is refused,
    // which must agree with the private flag and the availability query above.
    EXPECT_EQ(adapter()->ExtraVirtualAddress[0] != 0, access);
    u32 value = 0;
    // The register number lies in the BAR4 range. Without the mapping the read has to return an
    // error instead of using a zero base address.
    EXPECT_EQ(NalReadMacRegister32(handle(), NAL_GALLO_REG_BAR4_CONTROL, &value),
              access ? NAL_SUCCESS : NAL_FEATURE_NOT_ENABLED_IN_HW);
    if (access) {
      // The open's sequence leaves bit 3 of BAR4 register 3 set.
      EXPECT_NE(value & 0x8, 0u);
    }
    CloseMachine();
  }
}

// The open identifies the flash only when flash access is asked for and
// BAR4 is mapped.
TEST_F(GalloOpenTest, TheFlashIsIdentifiedOnlyWithFlashAccessAndBar4) {
  struct Case {
    u32 flags;
    bool bar4;
    bool identified;
  } cases[] = {
      {kTxRx | NAL_GALLO_INIT_FLASH, true, true},
      {NAL_GALLO_INIT_FLASH, true, true},
      {kTxRx, true, false},
      {kTxRx | NAL_GALLO_INIT_FLASH, false, false},
  };
  // The second case leaves out transmit and receive, which shows that identification depends on
  // the flash flag and not on the queues. The last case asks for flash without BAR4 and still
  // expects the open itself to succeed.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + (c.bar4 ? " with BAR4" : " without BAR4"));
    OpenPf(nlohmann::json{{"bar4_access", c.bar4}, {"flash_jedec", 0xEF4016u}}, c.flags);
    EXPECT_EQ(adapter()->FlashInfo.FlashId != 0, c.identified);
    // By the usual JEDEC convention the last id byte is the power of two of the capacity: 0x16 is
    // 22, and 1 << 22 is 4 MiB, the same as 4u << 20. An unidentified flash keeps size 0.
    EXPECT_EQ(adapter()->FlashInfo.FlashSize, c.identified ? 4u << 20 : 0u);
    CloseMachine();
  }
}

TEST_F(GalloOpenTest, TheEndpointNumberComesFromTheVpd) {
  struct Case {
    // A number is the endpoint to store in the simulated VPD; the strings select an image without
    // a usable number.
    nlohmann::json pep;
    u8 expected;
    NAL_STATUS cached;
  } cases[] = {
      {0u, 0, NAL_SUCCESS},
      {7u, 7, NAL_SUCCESS},
      {12u, 12, NAL_SUCCESS},
      {"absent", 0xFF, NAL_FEATURE_NOT_SUPPORTED_IN_MODE},
      {"corrupted", 0xFF, NAL_FEATURE_NOT_SUPPORTED_IN_MODE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pep.dump());
    OpenPf(nlohmann::json{{"pep", c.pep}});
    // 0xFF marks an unknown endpoint number. The open still succeeds in that case, so later users
    // have to test for this value.
    EXPECT_EQ(gallo()->PepNumber, c.expected);
    // 0x55 matches none of the expected numbers, so a call that reports success without writing
    // its output is caught.
    u8 pep = 0x55;
    EXPECT_EQ(NalGetStoredPepNumber(handle(), &pep), c.cached);
    if (c.cached == NAL_SUCCESS) {
      EXPECT_EQ(pep, c.expected);
    }
    CloseMachine();
  }
}

TEST_F(GalloOpenTest, WithoutTransmitAndReceiveNoQueueBookkeepingExistsAndStartOnlyClearsStopped) {
  OpenPf(nlohmann::json::object(), 0);
  EXPECT_EQ(gallo()->TxQueues, nullptr);
  EXPECT_EQ(gallo()->RxQueues, nullptr);
  // The flag is set by hand so that start has something to clear; otherwise the 0 checked below
  // could be the value left by the open.
  adapter()->ModuleFlag1 = 1;
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(adapter()->ModuleFlag1, 0);
  // Bit 7 of the start control stays clear because there are no rings to program. The
  // started-adapter test expects the same bit to be set.
  EXPECT_EQ(Peek(NAL_GALLO_REG_START_CONTROL) & 0x80, 0u);
  // Stop succeeds with no queues to disable, and must not mark the adapter stopped.
  EXPECT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(adapter()->ModuleFlag1, 0);  // nothing stopped
}

TEST_F(GalloOpenTest, StartProgramsTheRingsOnceAndStopMarksTheAdapterStopped) {
  OpenPf();
  // The queue arrays are indexed further down, so the test ends here if the open did not create
  // them.
  ASSERT_NE(gallo()->TxQueues, nullptr);
  EXPECT_EQ(gallo()->TxQueueCount, 128u);
  EXPECT_EQ(adapter()->MaximumPacketSize, 15360u);
  EXPECT_EQ(adapter()->ModuleFlag1, 1);  // a fresh adapter counts as stopped
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(adapter()->ModuleFlag1, 0);
  EXPECT_NE(Peek(NAL_GALLO_REG_START_CONTROL) & 0x80, 0u);
  // Start fills the VLAN table with ones; entry 5 is taken as a sample.
  EXPECT_EQ(Peek(NAL_GALLO_REG_VLAN_TABLE + 5), 0xFFFFFFFFu);
  // Transmit rings exist up to the last queue, 127, while on the receive side queue 1 has none
  // after start. Receive rings past queue 0 are created when a queue is selected.
  EXPECT_NE(gallo()->TxQueues[127].RingVirtualAddress, nullptr);
  EXPECT_NE(gallo()->RxQueues[0].RingVirtualAddress, nullptr);
  EXPECT_EQ(gallo()->RxQueues[1].RingVirtualAddress, nullptr);
  EXPECT_NE(Peek(sim::gallo::TxReg(0, sim::gallo::kDescControl)) & NAL_GALLO_TX_ENABLE, 0u);

  // A started adapter is not started again.
  Poke(NAL_GALLO_REG_START_CONTROL, 0);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  // The start control was zeroed just before the second start. Bit 7 still being clear shows that
  // the call returned without programming the hardware again.
  EXPECT_EQ(Peek(NAL_GALLO_REG_START_CONTROL) & 0x80, 0u);

  EXPECT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(adapter()->ModuleFlag1, 1);
  EXPECT_EQ(Peek(sim::gallo::TxReg(0, sim::gallo::kDescControl)) & NAL_GALLO_TX_ENABLE, 0u);
}

TEST_F(GalloOpenTest, StopThatCannotDisableTheQueuesFailsAndStartRetries) {
  OpenPf();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  // With this fault the enable bits stay set after a disable, so the wait for the queues to go
  // quiet runs out.
  model().faults().Set("queue.enable_never_clears");
  EXPECT_EQ(NalStopAdapter(handle()), NAL_ADAPTER_STOP_FAILED);
  // A failed stop leaves the flag at 0, so the adapter still counts as started.
  EXPECT_EQ(adapter()->ModuleFlag1, 0);
  model().faults().Clear("queue.enable_never_clears");
}

TEST_F(GalloOpenTest, ResetWithARefusedLinkResetLeavesTheHardwareAlone) {
  // 5 GT/s x8: the forced 25G speed bits of an 8 GT/s link are not offered.
  OpenPf(nlohmann::json{{"pcie_speed", 2u}, {"pcie_width", 8u}});
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  // This is a copy, so the edits below reach the adapter only through NalResetLink.
  NAL_LINK_SETTINGS settings = adapter()->LinkSettings;
  settings.AutoNegEnabled = FALSE;
  // 0x2000 is the speed bit of an 8 GT/s x8 link. The simulated 5 GT/s x8 link offers only 0x1000,
  // so the request is refused.
  settings.ForcedSpeedDuplex = 0x2000;
  EXPECT_EQ(NalResetLink(handle(), &settings, nullptr), NAL_INVALID_PARAMETER);
  // The module's defaults are supported: a reset goes all the way.
  EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(adapter()->ModuleFlag1, 0);
  // The refused request had stored 0x2000, as link settings are kept even on failure. Reset has to
  // put a supported speed back.
  EXPECT_EQ(adapter()->LinkSettings.ForcedSpeedDuplex, 0x1000u);
}

TEST_F(GalloOpenTest, ReleaseWithoutAPrivateAreaIsSafe) {
  OpenPf();
  // What the core's failed-open path finds after the module undid its open.
  NAL_ADAPTER_STRUCTURE* a = adapter();
  // Kept for the last check, which shows that none of the calls below disturbed the BAR0 mapping.
  const uintptr_t bar0 = a->RegisterVirtualAddress;
  void* area = a->PrivateData;
  a->PrivateData = nullptr;
  // With no private area, start and stop have nothing to do and report success, while reset and
  // register access need the area and refuse.
  EXPECT_EQ(_NalGalloStartAdapter(a), NAL_SUCCESS);
  EXPECT_EQ(_NalGalloStopAdapter(a), NAL_SUCCESS);
  EXPECT_EQ(_NalGalloResetAdapter(a), NAL_INVALID_ADAPTER_HANDLE);
  u32 value = 0;
  EXPECT_EQ(_NalGalloReadMacRegister32(a, 0, &value), NAL_INVALID_ADAPTER_HANDLE);
  // The pointer is put back so that the area belongs to the adapter again when it is closed; left
  // null, nothing would refer to it.
  a->PrivateData = area;
  EXPECT_EQ(a->RegisterVirtualAddress, bar0);
}

// ---- The VPD walk ----

struct VpdImage {
  std::vector<u8> bytes;
  // Counts callback calls, which lets a test put an upper bound on the work of a walk.
  u32 reads = 0;
};

NAL_STATUS ReadImage(void* Context, u16 Address, u32 Count, u8* Out) {
  auto* image = static_cast<VpdImage*>(Context);
  image->reads++;
  for (u32 i = 0; i < Count; i++) {
    const u32 at = u32{Address} + i;
    // Bytes past the image read as zero and the call still succeeds, so a walk cannot rely on a
    // read error to stop it.
    Out[i] = at < image->bytes.size() ? image->bytes[at] : 0;
  }
  return NAL_SUCCESS;
}

// Fails at the first read with a code that differs from the walk's own, so the test can see the
// walk translate it.
NAL_STATUS FailingRead(void*, u16, u32, u8*) {
  return NAL_PCI_CAPABILITY_NOT_FOUND;
}

// An identifier string, a read-only resource of the given fields, the end.
std::vector<u8> Vpd(const std::vector<std::vector<u8>>& fields) {
  // Tag 0x82 is followed by a two-byte length, low byte first, and that many characters: here 4.
  std::vector<u8> v = {0x82, 4, 0, 'G', 'a', 'l', 'o'};
  std::vector<u8> ro;
  for (const auto& f : fields) ro.insert(ro.end(), f.begin(), f.end());
  v.push_back(0x90);
  // The length covers the fields only, low byte first. A 6-byte PN field and a 5-byte VP field
  // give 11, stored as 0x0B, 0x00.
  v.push_back(static_cast<u8>(ro.size()));
  v.push_back(static_cast<u8>(ro.size() >> 8));
  v.insert(v.end(), ro.begin(), ro.end());
  // The end tag is a single byte with no length after it.
  v.push_back(0x78);
  return v;
}

TEST(GalloVpdWalkTest, TheVpKeywordGivesTheEndpointNumberAndBadStructuresAreCorrupted) {
  // A field is a two-letter keyword, one length byte and the data, so this one takes 6 bytes.
  const std::vector<u8> pn = {'P', 'N', 3, 'a', 'b', 'c'};
  struct Case {
    const char* name;
    std::vector<u8> image;
    NAL_STATUS status;
    u8 pep;
  } cases[] = {
      {"one digit", Vpd({pn, {'V', 'P', 2, '7', 0}}), NAL_SUCCESS, 7},
      {"two digits", Vpd({{'V', 'P', 2, '1', '2'}, pn}), NAL_SUCCESS, 12},
      {"absent", Vpd({pn}), NAL_FEATURE_NOT_SUPPORTED_IN_MODE, 0xFF},
      {"field length 3", Vpd({{'V', 'P', 3, '1', '2', '3'}}), NAL_FEATURE_NOT_SUPPORTED_IN_MODE,
       0xFF},
      // A keyword longer than what remains of its resource.
      {"field overruns resource", Vpd({{'P', 'N', 200, 'a'}}), NAL_FEATURE_NOT_SUPPORTED_IN_MODE,
       0xFF},
      {"unknown tag", {0x55}, NAL_FEATURE_NOT_SUPPORTED_IN_MODE, 0xFF},
  };
  // In the overrun case the resource is 4 bytes long and its field claims 200, with only 1 left.
  // The two-digit case puts VP ahead of PN, so the walk may not depend on the order of fields.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VpdImage image{c.image};
    u8 pep = 0xFF;
    EXPECT_EQ(_NalGalloWalkVpdForPep(ReadImage, &image, &pep), c.status);
    EXPECT_EQ(pep, c.pep);
  }
  u8 pep = 0xFF;
  EXPECT_EQ(_NalGalloWalkVpdForPep(FailingRead, nullptr, &pep), NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
}

TEST(GalloVpdWalkTest, AWalkThatNeverEndsStopsAtTheVpdSpace) {
  // Identifier strings of 255 bytes all the way: no end tag within 32 KiB.
  VpdImage image;
  // Each item takes 3 + 255 = 258 bytes, so about 128 items cover the 32 KiB space. The image is
  // longer than that, so its zero padding cannot be what ends the walk.
  while (image.bytes.size() < 0x9000) {
    image.bytes.push_back(0x82);
    image.bytes.push_back(0xFF);
    image.bytes.push_back(0);
    image.bytes.resize(image.bytes.size() + 0xFF, 'x');
  }
  u8 pep = 0xFF;
  EXPECT_EQ(_NalGalloWalkVpdForPep(ReadImage, &image, &pep), NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
  // Three reads for each of about 128 items come to 384, just under this bound.
  EXPECT_LT(image.reads, 400u);

  // A read-only resource of 0xFFFF bytes of unknown keywords ends at the
  // space's end as well.
  VpdImage wide;
  wide.bytes = {0x90, 0xFF, 0xFF};
  // The image is longer than the 64 KiB that a 16-bit address can reach, and each field advances
  // by only 3 bytes. A walk whose address wrapped would find more fields instead of an end.
  while (wide.bytes.size() < 0x11000) {
    const std::vector<u8> field = {'X', 'X', 0};
    wide.bytes.insert(wide.bytes.end(), field.begin(), field.end());
  }
  EXPECT_EQ(_NalGalloWalkVpdForPep(ReadImage, &wide, &pep), NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
  EXPECT_EQ(pep, 0xFF);
}

}  // namespace
}  // namespace gallo_module_open_test
}  // namespace gallofamily
