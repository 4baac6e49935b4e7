// The Bexo module's open: the device table and MAC type with the PHY's
// override, the open and release through the library's real open, the two
// register-access sets and their bounds, the SCB command protocol, the
// execution of command blocks, start, stop, reset and the hardware reset.
#include <cstring>
#include <vector>

#include "bexo_family.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "nalmodule.h"

namespace bexomodule {
namespace bexo_open_test {
namespace {

using bexofamily::BoardParams;
using bexofamily::kBoards;

constexpr u32 kFull = NAL_BEXO_INIT_TXRX | NAL_BEXO_INIT_EEPROM;

PCI_DEVICE Header(u16 vendor, u16 device, u8 revision) {
  PCI_DEVICE image = {};
  u8* bytes = reinterpret_cast<u8*>(&image);
  std::memcpy(bytes + NAL_PCI_VENDOR_ID_OFFSET, &vendor, 2);
  std::memcpy(bytes + NAL_PCI_DEVICE_ID_OFFSET, &device, 2);
  bytes[NAL_PCI_REVISION_ID_OFFSET] = revision;
  return image;
}

TEST(BexoDeviceTable, FortyOneRowsOfTheMakerInGenerations) {
  u32 per_generation[8] = {};
  for (const NAL_BEXO_DEVICE_ROW& row : Global_BexoDeviceTable) {
    EXPECT_EQ(row.VendorId, nalids::kVendorId);
    ASSERT_LT(row.Generation, 8u);
    ++per_generation[row.Generation];
    NAL_BEXO_DEVICE_ROW found = {};
    EXPECT_TRUE(_NalBexoLookupDevice(row.DeviceId, &found));
    EXPECT_EQ(found.Generation, row.Generation);
  }
  const u32 expected[8] = {5, 0, 2, 5, 6, 8, 8, 7};
  for (u32 g = 0; g < 8; ++g) EXPECT_EQ(per_generation[g], expected[g]) << g;
  EXPECT_FALSE(_NalBexoLookupDevice(nalids::BexoDeviceId(1, 0), nullptr));
  EXPECT_TRUE(_NalBexoLookupDevice(nalids::BexoDeviceId(7, 6), nullptr));
}

TEST(BexoMacType, FromTheTableAndTheRevision) {
  struct Case {
    const char* what;
    u16 vendor;
    u16 device;
    u8 revision;
    NAL_MAC_TYPE mac;
  } cases[] = {
      {"generation 0 takes the revision", nalids::kVendorId, nalids::BexoDeviceId(0, 2), 8,
       0x10008},
      {"generation 0 revision 5", nalids::kVendorId, nalids::BexoDeviceId(0, 4), 5, 0x10005},
      {"generation 2", nalids::kVendorId, nalids::BexoDeviceId(2, 1), 8, 0x10011},
      {"generation 7", nalids::kVendorId, nalids::BexoDeviceId(7, 0), 1, 0x10011},
      {"not in the table", nalids::kVendorId, nalids::BexoDeviceId(0, 5), 8, 0},
      {"another vendor", nalids::kElvoVendorId, nalids::BexoDeviceId(0, 0), 8, 0},
  };
  for (const Case& c : cases) {
    PCI_DEVICE header = Header(c.vendor, c.device, c.revision);
    EXPECT_EQ(_NalBexoGetMacTypeFromPci(&header), c.mac) << c.what;
    EXPECT_EQ(_NalBexoIsAdapterSupported(&header), c.mac != 0 ? TRUE : FALSE) << c.what;
  }
  EXPECT_EQ(_NalBexoIsAdapterSupported(nullptr), FALSE);
}

class BexoOpen : public naltest::FamilyAdapterTest<bexofamily::Traits> {
 protected:
  void OpenBoard(const nlohmann::json& params, u32 flags = kFull) {
    StartMachine(params);
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
  }
  NAL_BEXO_ADAPTER* record() { return NalBexoRecord(handle()); }
  u8 Csr8(u32 offset) { return static_cast<u8>(regs().Peek(offset)); }
  // MMIO and port accesses of the window, in order.
  std::vector<sim::AccessRecord> WindowAccesses() {
    std::vector<sim::AccessRecord> out;
    model().function().SetTracing(true);
    for (const sim::AccessRecord& r : model().function().TakeTrace()) {
      if (r.kind == sim::AccessKind::kMmioRead || r.kind == sim::AccessKind::kMmioWrite) {
        out.push_back(r);
      }
    }
    return out;
  }
};

// The PHY's override of the MAC type, read once the registers work.
TEST_F(BexoOpen, MacTypeWithThePhyOverride) {
  struct Case {
    const char* what;
    u32 phy_id;
    bool flag;
    NAL_MAC_TYPE mac;
  } cases[] = {
      {"no flag", nalids::bexo::kGroupAPhyIds[2], false, 0x10008},
      {"group A", nalids::bexo::kGroupAPhyIds[2], true, 0x1000E},
      {"alternate pair", nalids::bexo::kAlternatePhyIds[1], true, 0x1000E},
      {"cable F", nalids::bexo::kCablePhyIdF, true, 0x1000F},
      {"cable 10", nalids::bexo::kCablePhyId10, true, 0x10010},
      {"another PHY", nalids::bexo::kPlainPhyId, true, 0x10008},
  };
  for (const Case& c : cases) {
    nlohmann::json params = BoardParams(kBoards[0]);
    params["phy_id"] = c.phy_id;
    params["phy_override"] = c.flag;
    OpenBoard(params, 0);
    EXPECT_EQ(adapter()->MacType, c.mac) << c.what;
    CloseMachine();
  }
}

TEST_F(BexoOpen, OpensAndReleases) {
  OpenBoard(BoardParams(kBoards[0]), 0);
  NAL_ADAPTER_HANDLE h = handle();
  EXPECT_EQ(NalGetModuleNumber(h), 1u);
  EXPECT_EQ(adapter()->MacType, 0x10008u);
  u64 physical = 0;
  EXPECT_NE(NalGetRegisterBaseAddress(h, &physical), 0u);
  EXPECT_EQ(physical, model().function().BarAddress(0));
  EXPECT_EQ(NalGetIoBaseAddress(h), model().function().BarAddress(1));
  EXPECT_EQ(adapter()->MaximumPacketSize, 1518u);
  NAL_LINK_SETTINGS settings = {};
  ASSERT_EQ(NalGetLinkSettings(h, &settings), NAL_SUCCESS);
  EXPECT_EQ(settings.AutoNegEnabled, FALSE);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 15u);
  EXPECT_EQ(settings.ForcedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(settings.LoopbackMode, 0xFFFFu);
  EXPECT_EQ(record()->EepromSize, 0u) << "not sized without the EEPROM flag";
  char text[64] = {};
  EXPECT_EQ(NalGetFirmwareVersionString(h, text), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalReleaseAdapter(h), NAL_SUCCESS);
}

TEST_F(BexoOpen, InitFlagsSizeTheEepromAndAllocate) {
  OpenBoard(BoardParams(kBoards[0]), NAL_BEXO_INIT_FLASH);
  EXPECT_EQ(record()->EepromSize, 64u) << "the flash flag sizes the EEPROM too";
  EXPECT_EQ(record()->CbRing, nullptr);
  CloseMachine();
  OpenBoard(BoardParams(kBoards[2]), kFull);
  EXPECT_EQ(record()->EepromSize, 256u);
  ASSERT_NE(record()->CbRing, nullptr);
  ASSERT_NE(record()->RfdRing, nullptr);
  EXPECT_NE(record()->StatisticsArea, nullptr);
  NAL_LINK_SETTINGS settings = {};
  ASSERT_EQ(NalGetLinkSettings(handle(), &settings), NAL_SUCCESS);
  EXPECT_EQ(settings.AutoNegEnabled, TRUE) << "transmit and receive open with auto-negotiation";
}

// Each access must lie inside the 32-byte window in both sets: a byte at 31
// is there, a word at 31 and a dword at 29 are not.
TEST_F(BexoOpen, RegisterBoundsInBothSets) {
  OpenBoard(BoardParams(kBoards[0]), 0);
  struct Case {
    u32 offset;
    u32 width;
    bool ok;
  } cases[] = {{28, 4, true}, {29, 4, false}, {31, 4, false}, {30, 2, true},
               {31, 2, false}, {31, 1, true},  {32, 1, false}};
  for (u32 access : {0u, 1u}) {
    ASSERT_EQ(NalSetRegisterAccessMethod(handle(), access, 0), NAL_SUCCESS);
    for (const Case& c : cases) {
      u32 v32 = 0;
      u16 v16 = 0;
      u8 v8 = 0;
      const NAL_STATUS expected = c.ok ? NAL_SUCCESS : NAL_INVALID_MAC_REGISTER;
      NAL_STATUS read = 0;
      NAL_STATUS write = 0;
      switch (c.width) {
        case 4:
          read = NalReadMacRegister32(handle(), c.offset, &v32);
          write = NalWriteMacRegister32(handle(), c.offset, 0);
          break;
        case 2:
          read = NalReadMacRegister16(handle(), c.offset, &v16);
          write = NalWriteMacRegister16(handle(), c.offset, 0);
          break;
        default:
          read = NalReadMacRegister8(handle(), c.offset, &v8);
          write = NalWriteMacRegister8(handle(), c.offset, 0);
      }
      EXPECT_EQ(read, expected) << access << " " << c.offset << "/" << c.width;
      EXPECT_EQ(write, expected) << access << " " << c.offset << "/" << c.width;
    }
  }
}

// Access method 1 installs the I/O-port set, 0 the memory set again. This
// platform offers no port I/O: the port set reaches nothing (reads give 0)
// and keeps its bounds; the memory set reaches the registers again.
TEST_F(BexoOpen, RegisterAccessMethodSwitchesTheSet) {
  OpenBoard(BoardParams(kBoards[0]), 0);
  WindowAccesses();
  ASSERT_EQ(NalSetRegisterAccessMethod(handle(), 1, 0), NAL_SUCCESS);
  EXPECT_EQ(NalWriteMacRegister8(handle(), NAL_BEXO_GENERAL_CONTROL, 0x30), NAL_SUCCESS);
  u8 value = 0xEE;
  EXPECT_EQ(NalReadMacRegister8(handle(), NAL_BEXO_GENERAL_STATUS, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(WindowAccesses().empty());
  EXPECT_EQ(Csr8(NAL_BEXO_GENERAL_CONTROL), 0);
  ASSERT_EQ(NalSetRegisterAccessMethod(handle(), 0, 0), NAL_SUCCESS);
  EXPECT_EQ(NalWriteMacRegister8(handle(), NAL_BEXO_GENERAL_CONTROL, 0x30), NAL_SUCCESS);
  EXPECT_EQ(Csr8(NAL_BEXO_GENERAL_CONTROL), 0x30);
  std::vector<sim::AccessRecord> mmio = WindowAccesses();
  ASSERT_EQ(mmio.size(), 1u);
  EXPECT_EQ(mmio[0].bar, 0);
  EXPECT_EQ(NalSetRegisterAccessMethod(nullptr, 1, 0), NAL_INVALID_ADAPTER_HANDLE);
}

// A command byte that never clears: 100 polls 5 us apart, then a time-out,
// and neither the pointer nor the command is written.
TEST_F(BexoOpen, ScbCommandThatIsNeverTaken) {
  OpenBoard(BoardParams(kBoards[0]), 0);
  EXPECT_EQ(_NalBexoIssueScbCommand(handle(), NAL_BEXO_CU_LOAD_BASE, 0x1000), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(NAL_BEXO_SCB_POINTER), 0x1000u);
  model().faults().Set("scb.command_never_taken");
  regs().Poke(NAL_BEXO_SCB_COMMAND, NAL_BEXO_RU_LOAD_BASE);
  WindowAccesses();
  const u64 before = NowNs();
  EXPECT_EQ(_NalBexoIssueScbCommand(handle(), NAL_BEXO_CU_START, 0x2000), NAL_TIMEOUT_ERROR);
  EXPECT_GE(NowNs() - before, 100u * 5000u);
  for (const sim::AccessRecord& r : WindowAccesses()) {
    EXPECT_EQ(r.kind, sim::AccessKind::kMmioRead) << "nothing written";
  }
  EXPECT_EQ(regs().Peek(NAL_BEXO_SCB_POINTER), 0x1000u);
  // A pointer of 0 is never written: the command goes with the register as
  // it stands.
  model().faults().Clear("scb.command_never_taken");
  regs().Poke(NAL_BEXO_SCB_COMMAND, 0);
  EXPECT_EQ(_NalBexoIssueScbCommand(handle(), 0x00, 0), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(NAL_BEXO_SCB_POINTER), 0x1000u);
}

// Start sends the first CB, the station address and the configuration map;
// the command unit is left suspended behind them.
TEST_F(BexoOpen, StartSendsAddressAndMapOnceAndStopEndsTheList) {
  OpenBoard(BoardParams(kBoards[0]));
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_TRUE(record()->AdapterStarted);
  EXPECT_TRUE(record()->CommandUnitRunning);
  EXPECT_EQ(model().scb().cbs_executed(), 3u) << "NOP, address, configure";
  EXPECT_EQ(model().scb().station_address(), model().config().mac);
  const std::array<uint8_t, 32> map = model().scb().config_map();
  EXPECT_EQ(std::memcmp(map.data(), record()->ConfigMap, 32), 0);
  EXPECT_EQ(Csr8(NAL_BEXO_SCB_STATUS) & NAL_BEXO_CU_STATUS_MASK, sim::bexo::kCuSuspended);
  EXPECT_EQ(record()->PauseTime, 0x4000);

  WindowAccesses();
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_TRUE(WindowAccesses().empty()) << "a second start sends nothing";
  EXPECT_EQ(model().scb().cbs_executed(), 3u);

  ASSERT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  EXPECT_FALSE(record()->AdapterStarted);
  EXPECT_FALSE(record()->CommandUnitRunning);
  EXPECT_EQ(Csr8(NAL_BEXO_SCB_STATUS) & NAL_BEXO_CU_STATUS_MASK, sim::bexo::kCuIdle)
      << "the end-of-list CB makes the unit idle";
  EXPECT_EQ(Csr8(NAL_BEXO_SCB_INT_CONTROL) & NAL_BEXO_INT_MASK, NAL_BEXO_INT_MASK);
}

// Free CBs: a non-transmit CB needs two, a transmit CB three; the ring's
// steady state after start keeps n - 2 free.
TEST_F(BexoOpen, CbExecutionNeedsFreeCbs) {
  struct Case {
    u32 ring;
    NAL_STATUS start;
    NAL_STATUS configure;
    NAL_STATUS transmit;
  } cases[] = {
      {3, NAL_RESOURCE_NOT_AVAILABLE, NAL_RESOURCE_NOT_AVAILABLE, NAL_RESOURCE_NOT_AVAILABLE},
      {4, NAL_SUCCESS, NAL_SUCCESS, NAL_RESOURCE_NOT_AVAILABLE},
      {5, NAL_SUCCESS, NAL_SUCCESS, NAL_SUCCESS},
  };
  const std::vector<u8> frame(64, 0x5A);
  for (const Case& c : cases) {
    OpenBoard(BoardParams(kBoards[0]));
    ASSERT_EQ(NalAllocateTransmitResources(handle(), c.ring, 0), NAL_SUCCESS);
    EXPECT_EQ(NalStartAdapter(handle()), c.start) << c.ring;
    u8 map[32] = {};
    u32 size = sizeof(map);
    ASSERT_EQ(NalGetConfigurationByteMap(handle(), map, &size), NAL_SUCCESS);
    EXPECT_EQ(NalSetConfigurationByteMap(handle(), map, &size), c.configure) << c.ring;
    EXPECT_EQ(_NalBexoExecuteCb(handle(), frame.data(), static_cast<u32>(frame.size()),
                                _NalBexoFillTransmitCb),
              c.transmit)
        << c.ring;
    EXPECT_EQ(model().TakeSentFrames().size(), c.transmit == NAL_SUCCESS ? 1u : 0u) << c.ring;
    CloseMachine();
  }
}

// A frame the CB cannot hold whole is refused before anything is queued.
TEST_F(BexoOpen, OversizedFrameIsRefusedNotCut) {
  OpenBoard(BoardParams(kBoards[0]));
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  model().TakeSentFrames();
  NAL_BEXO_CB_ELEMENT* to_send = record()->CbToSend;
  const u32 executed = model().scb().cbs_executed();
  std::vector<u8> frame(1519, 0xA5);
  EXPECT_EQ(_NalBexoExecuteCb(handle(), frame.data(), 1519, _NalBexoFillTransmitCb),
            NAL_PACKET_TOO_LARGE);
  EXPECT_EQ(record()->CbToSend, to_send);
  EXPECT_EQ(model().scb().cbs_executed(), executed);
  EXPECT_TRUE(model().TakeSentFrames().empty());
  EXPECT_EQ(_NalBexoExecuteCb(handle(), frame.data(), 1518, _NalBexoFillTransmitCb), NAL_SUCCESS);
  const auto sent = model().TakeSentFrames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 1518u);
}

TEST_F(BexoOpen, CbExecutionNeedsTheCommandUnit) {
  OpenBoard(BoardParams(kBoards[0]));
  EXPECT_EQ(_NalBexoExecuteCb(handle(), nullptr, 0, _NalBexoFillConfigureCb),
            NAL_ADAPTER_START_REQUIRED);
  EXPECT_EQ(model().scb().cbs_executed(), 0u);
}

// Reset reports the first step that failed instead of success.
TEST_F(BexoOpen, ResetReportsAFailingStep) {
  OpenBoard(BoardParams(kBoards[0]));
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_TRUE(record()->AdapterStarted);
  EXPECT_NE(record()->StatisticsArea, nullptr);
  EXPECT_EQ(Csr8(NAL_BEXO_SCB_INT_CONTROL) & NAL_BEXO_INT_MASK, NAL_BEXO_INT_MASK);
  model().faults().Set("scb.command_never_taken");
  EXPECT_EQ(NalResetAdapter(handle()), NAL_TIMEOUT_ERROR);
}

// Without a statistics area (one that could not be had) no dump is issued:
// the device would write into memory the module no longer owns.
TEST_F(BexoOpen, NoDumpWithoutAStatisticsArea) {
  OpenBoard(BoardParams(kBoards[0]));
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  auto dumps = [this] {
    u32 n = 0;
    for (const sim::AccessRecord& r : WindowAccesses()) {
      if (r.kind == sim::AccessKind::kMmioWrite && r.offset == NAL_BEXO_SCB_COMMAND &&
          r.value == NAL_BEXO_CU_DUMP_RESET) {
        ++n;
      }
    }
    return n;
  };
  dumps();
  EXPECT_EQ(NalUpdatePacketCounters(handle(), TRUE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(dumps(), 1u);
  _NalBexoFreeStatisticsMemory(handle());
  EXPECT_EQ(NalUpdatePacketCounters(handle(), TRUE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(NalClearAdapterStatistics(handle()), NAL_SUCCESS);
  EXPECT_EQ(dumps(), 0u);
}

// The hardware reset: the alternate PHY's pulse of general control bit 3,
// the PHY reset, selective then software reset, and the MDI/MDI-X set-up
// from revision 15 by EEPROM word 3 bit 7.
TEST_F(BexoOpen, HardwareReset) {
  struct Case {
    const char* what;
    nlohmann::json params;
    bool pulse;
    bool mdix_set;
    bool mdix_cleared;
  } cases[] = {
      {"plain PHY, revision 8", BoardParams(kBoards[0]), false, false, false},
      {"alternate PHY", BoardParams(kBoards[2]), true, false, false},
      {"revision 15, automatic MDI-X", {{"revision", 15u}}, false, true, false},
      {"revision 15, fixed MDI", {{"revision", 15u}, {"eeprom_features", 0u}}, false, false, true},
  };
  for (const Case& c : cases) {
    OpenBoard(c.params.is_null() ? nlohmann::json::object() : c.params, NAL_BEXO_INIT_EEPROM);
    model().phy().Poke(0, 0x0000);
    WindowAccesses();
    _NalBexoResetHardware(handle());
    bool set = false;
    bool cleared_after = false;
    u32 port_writes = 0;
    std::vector<u16> r28_writes;
    for (const sim::AccessRecord& r : WindowAccesses()) {
      if (r.kind != sim::AccessKind::kMmioWrite) continue;
      if (r.offset == NAL_BEXO_GENERAL_CONTROL && (r.value & 0x08)) set = true;
      if (r.offset == NAL_BEXO_GENERAL_CONTROL && set && !(r.value & 0x08)) cleared_after = true;
      if (r.offset == NAL_BEXO_PORT) {
        EXPECT_EQ(r.value, port_writes == 0 ? 2u : 0u) << c.what;
        ++port_writes;
      }
      if (r.offset == NAL_BEXO_MDI_CONTROL && (r.value & NAL_BEXO_MDI_WRITE) &&
          ((r.value >> 16) & 0x1F) == 28) {
        r28_writes.push_back(static_cast<u16>(r.value));
      }
    }
    EXPECT_EQ(set && cleared_after, c.pulse) << c.what;
    EXPECT_EQ(port_writes, 2u) << c.what;
    EXPECT_EQ(model().phy().Peek(0), 0x3100) << c.what << ": the PHY was reset";
    if (c.mdix_set || c.mdix_cleared) {
      ASSERT_EQ(r28_writes.size(), 1u) << c.what;
      EXPECT_EQ(r28_writes[0] & 0x80, c.mdix_set ? 0x80 : 0) << c.what;
    } else {
      EXPECT_TRUE(r28_writes.empty()) << c.what << ": below revision 15 register 28 stays";
    }
    EXPECT_TRUE(record()->HardwareResetDone);
    EXPECT_EQ(Csr8(NAL_BEXO_SCB_INT_CONTROL) & NAL_BEXO_INT_MASK, NAL_BEXO_INT_MASK);
    CloseMachine();
  }
}

TEST_F(BexoOpen, InterruptsAndGeneralControl) {
  OpenBoard(BoardParams(kBoards[0]), 0);
  EXPECT_EQ(NalSetInterrupts(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Csr8(NAL_BEXO_SCB_INT_CONTROL) & NAL_BEXO_INT_MASK, 0);
  EXPECT_EQ(NalSetInterrupts(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Csr8(NAL_BEXO_SCB_INT_CONTROL) & NAL_BEXO_INT_MASK, NAL_BEXO_INT_MASK);
  EXPECT_EQ(_NalBexoSetGeneralControlBit2(handle()), NAL_SUCCESS);
  EXPECT_EQ(Csr8(NAL_BEXO_GENERAL_CONTROL), 0x04);
  EXPECT_EQ(_NalBexoClearGeneralControlBit2(handle()), NAL_SUCCESS);
  EXPECT_EQ(Csr8(NAL_BEXO_GENERAL_CONTROL), 0x00);
  EXPECT_EQ(_NalBexoWaitGeneralStatus(handle()), NAL_SUCCESS);
}

TEST_F(BexoOpen, ReleaseResetsThePhyAndRestoresTheExpansionRom) {
  OpenBoard(BoardParams(kBoards[0]));
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  model().phy().Poke(0, 0x0000);
  record()->ExpansionRomChanged = TRUE;
  record()->SavedExpansionRom = 0xFEDC0001;
  EXPECT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(model().phy().Peek(0), 0x3100) << "PHY reset";
  EXPECT_EQ(model().function().ConfigRead32(0x30), 0xFEDC0000u);
}

}  // namespace
}  // namespace bexo_open_test
}  // namespace bexomodule
