// The Dovra module's flash access through the public operations on the
// Dovra device model: map and identify per model, the declared sizes, the
// programming modes, ownership, the pins' grant, sector and region erases,
// recovery mode, the external-PHY restart and the routine choice of
// DovraD and later.
#include <string>
#include <vector>

#include "dovra_flash.h"
#include "dovra_module_fixture.h"
#include "nalapi_flash.h"
#include "nalflash.h"
#include "nalflashserial.h"

namespace dovramodule {
namespace {

constexpr u32 kFlashOpen = NAL_DOVRA_INIT_NVM_ACCESS | NAL_DOVRA_INIT_FLASH;
constexpr u32 kFwValid = 1u << 15;
constexpr u32 kFwRecovery = 1u << 5;

class DovraFlashTest : public DovraModuleTest {
 protected:
  void Boot(nlohmann::json params, u32 fwsm = kFwValid) {
    StartMachine(params);
    model().SetFwsm(fwsm);
    ASSERT_EQ(Open(kFlashOpen), NAL_SUCCESS);
  }
  sim::dovra::FlashPart& flash() { return model().flash_part(); }
  u32 Reg(u32 offset) { return static_cast<u32>(regs().Read(offset, 4)); }
  u32 Fla() { return model().row().fla; }
  u32 Eec() { return model().row().eec; }
  u32 SoftwareSync() { return model().sw_fw_sync() & 0x1F; }
};

// ---- Map and identify ----

struct MapCase {
  const char* name;
  u16 device_id;
  u32 size;           // the chip (param flash_size)
  u32 size_in_use;    // FlashSize after open
  bool stays_mapped;  // DovraD and later unmap after identification
};
const MapCase kMapCases[] = {
    {"DovraA", nalids::dovra::kACopper, 0x10000, 0x10000, true},
    {"DovraB", nalids::dovra::kBBackplane[0], 0x100000, 0x100000, true},
    {"DovraC", nalids::dovra::kCCopper[0], 0x80000, 0x80000, true},
    {"DovraD", nalids::dovra::kDBackplane, 0x100000, 0x100000, false},
    {"DovraE", nalids::dovra::kEKr, 0x200000, 0x200000, false},
};

class DovraFlashMapTest : public DovraFlashTest, public testing::WithParamInterface<MapCase> {};

TEST_P(DovraFlashMapTest, OpenIdentifiesThePartAndReadsItsBytes) {
  const MapCase& c = GetParam();
  Boot({{"device_id", c.device_id}, {"flash_size", c.size}});
  std::vector<uint8_t>& bytes = flash().memory();
  for (u32 i = 0; i < 16; i++) bytes[c.size - 16 + i] = static_cast<uint8_t>(0xA0 + i);

  const NAL_FLASH_INFO& info = adapter()->FlashInfo;
  EXPECT_EQ(info.FlashId, 0xEF40);
  EXPECT_EQ(info.FlashChipSize, c.size);
  EXPECT_EQ(info.FlashSize, c.size_in_use);
  EXPECT_EQ(info.VirtualAddress != 0, c.stays_mapped);
  // The opcode register holds the part's chip erase and sector (block
  // before DovraC) erase opcodes.
  const u32 second =
      c.device_id == nalids::dovra::kACopper || c.device_id == nalids::dovra::kBBackplane[0] ? 0xD8
                                                                                             : 0x20;
  EXPECT_EQ(Reg(NAL_DOVRA_FLASH_OPCODE_REGISTER), 0xC700 | second);

  u32 size = 0;
  EXPECT_EQ(NalGetFlashSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, c.size_in_use);
  u16 id = 0;
  EXPECT_EQ(NalGetFlashId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0xEF40);
  NAL_FLASH_INFO copy = {};
  EXPECT_EQ(NalGetFlashInfo(handle(), &copy), NAL_SUCCESS);
  EXPECT_EQ(copy.FlashId, 0xEF40);
  u8 value = 0;
  ASSERT_EQ(NalReadFlash8(handle(), c.size - 13, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xA3);

  u32 virt = 0;
  u64 phys = 0;
  const NAL_STATUS address = NalGetFlashBaseAddress(handle(), &virt, &phys);
  if (c.stays_mapped) {
    EXPECT_EQ(address, NAL_SUCCESS);
    EXPECT_NE(virt, 0u);
    EXPECT_NE(phys, 0u);
  } else {
    EXPECT_EQ(address, NAL_FLASH_DOES_NOT_EXIST);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, DovraFlashMapTest, testing::ValuesIn(kMapCases),
                         [](const testing::TestParamInfo<MapCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(DovraFlashTest, DovraBUsesTheSizeTheRegisterDeclares) {
  // 64 KB << 3 without the whole-size bit: 512 KB less 128 KB.
  Boot({{"device_id", nalids::dovra::kBBackplane[0]},
        {"flash_size", 0x100000u},
        {"flash_nvm_size", 0x80000u},
        {"flash_nvm_full", false}});
  EXPECT_EQ(adapter()->FlashInfo.FlashChipSize, 0x100000u);
  EXPECT_EQ(adapter()->FlashInfo.FlashSize, 0x60000u);
}

TEST_F(DovraFlashTest, DovraDKeepsThePhysicalSizeWhenTheNvmDeclaresLess) {
  Boot({{"device_id", nalids::dovra::kDBackplane},
        {"flash_size", 0x200000u},
        {"flash_nvm_size", 0x80000u}});
  EXPECT_EQ(adapter()->FlashInfo.FlashSize, 0x200000u);
}

TEST_F(DovraFlashTest, WithoutTheFlashFlagThereIsNoFlash) {
  // Below DovraC the NVM flag does not bring the flash flag with it.
  StartMachine({{"device_id", nalids::dovra::kBBackplane[0]}});
  ASSERT_EQ(Open(NAL_DOVRA_INIT_NVM_ACCESS), NAL_SUCCESS);
  EXPECT_EQ(_NalDovraMapAndIdFlash(handle()), NAL_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(adapter()->FlashInfo.FlashId, 0xFFFF);
  EXPECT_EQ(adapter()->FlashInfo.FlashSize, 0u);
}

TEST_F(DovraFlashTest, ABoardWithoutFlashHasNone) {
  Boot({{"device_id", nalids::dovra::kCCopper[0]}, {"flash", "none"}});
  u32 size = 1;
  NalGetFlashSize(handle(), &size);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(adapter()->FlashInfo.VirtualAddress, 0u);
}

// ---- Firmware identification ----

TEST_F(DovraFlashTest, ProtectedDovraDAsksTheFirmwareAndGetsFafaWithoutAnId) {
  Boot({{"device_id", nalids::dovra::kDBackplane}, {"flash_protected", true}});
  const auto& commands = port().host_commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back()[0], 0x37);
  EXPECT_EQ(commands.back()[3], 0xFF);
  EXPECT_EQ(adapter()->FlashInfo.FlashId, NAL_DOVRA_FLASH_ID_PROTECTED);
}

TEST_F(DovraFlashTest, TheFirmwaresIdAndSizeAreApplied) {
  StartMachine({{"device_id", nalids::dovra::kFKr}});
  model().SetFwsm(kFwValid);
  // Reply: header with 8 data bytes, size 0x00400000 big-endian, byte 8
  // bit 7 and id 0xEF40.
  port().SetHostReply(std::vector<uint32_t>{0x00010837, 0x00004000, 0x0040EF80});
  ASSERT_EQ(Open(kFlashOpen), NAL_SUCCESS);
  EXPECT_EQ(adapter()->FlashInfo.FlashId, 0xEF40);
  EXPECT_EQ(adapter()->FlashInfo.FlashChipSize, 0x400000u);
}

// ---- Programming modes ----

struct ModeCase {
  const char* name;
  nlohmann::json params;
  u32 fwsm;
  NAL_FLASH_MODE mode;
};

class DovraFlashModeTest : public DovraFlashTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(DovraFlashModeTest, ModeFromPresenceProtectionAndFirmware) {
  const ModeCase& c = GetParam();
  nlohmann::json params = c.params;
  params["device_id"] = nalids::dovra::kDBackplane;
  Boot(params, c.fwsm);
  EXPECT_EQ(NalGetFlashProgrammingMode(handle()), c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DovraFlashModeTest,
    testing::Values(ModeCase{"Protected", {{"flash_protected", true}}, kFwValid, 0},
                    ModeCase{"Direct", nlohmann::json::object(), kFwValid, 1},
                    ModeCase{"NoFlash", {{"nvm_present", false}}, kFwValid, 2},
                    ModeCase{"DirectInvalidFirmware", nlohmann::json::object(), 0, 4}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// ---- Ownership and the pins ----

TEST_F(DovraFlashTest, OwnershipTakesAndGivesTheSemaphore) {
  Boot({{"device_id", nalids::dovra::kCCopper[0]}});
  ASSERT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(SoftwareSync() & 1, 1u);
  ASSERT_EQ(NalReleaseFlashOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(SoftwareSync() & 1, 0u);
}

TEST_F(DovraFlashTest, OwnershipRetriesTenTimesWhileTheFlashIsBusy) {
  Boot({{"device_id", nalids::dovra::kCCopper[0]}});
  flash().SetEraseBusyForever(true);
  regs().Write(Fla(), 4, NAL_DOVRA_FLA_DEVICE_ERASE);
  const u64 start = NowNs();
  EXPECT_EQ(_NalDovraAcquireFlashOwnership(handle(), TRUE), NAL_TIMEOUT_ERROR);
  EXPECT_GE(NowNs() - start, 10 * 800'000'000ull);
  EXPECT_EQ(SoftwareSync(), 0u);
}

TEST_F(DovraFlashTest, OwnershipTakenByTheFirmwareForAWhileIsWaitedFor) {
  Boot({{"device_id", nalids::dovra::kDBackplane}});
  model().HoldFirmwareSync(1u << 5, 2'000'000'000);  // the firmware's flash bit
  EXPECT_EQ(_NalDovraAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  _NalDovraReleaseFlashOwnership(handle());
}

TEST_F(DovraFlashTest, PinsNeverGrantedReportTimeoutAndGiveOwnershipBack) {
  Boot({{"device_id", nalids::dovra::kCCopper[0]}});
  flash().SetGrantWithheld(true);
  EXPECT_EQ(_NalDovraAcquireSerialFlashStatus(adapter()), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(SoftwareSync(), 0u);
  EXPECT_EQ(Reg(Fla()) & NAL_DOVRA_FLA_REQUEST, 0u);
  // The release after a failed acquire gives nothing back twice.
  model().HoldFirmwareSync(0, 0);
  ASSERT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  _NalDovraReleaseSerialFlash(adapter());
  EXPECT_EQ(SoftwareSync() & 1, 1u);
  NalReleaseFlashOwnership(handle());
}

TEST_F(DovraFlashTest, SerialAccessHoldsOwnershipAndThePinsAroundATransaction) {
  Boot({{"device_id", nalids::dovra::kCCopper[0]}});
  ASSERT_EQ(_NalDovraAcquireSerialFlashStatus(adapter()), NAL_SUCCESS);
  EXPECT_EQ(SoftwareSync() & 1, 1u);
  EXPECT_NE(Reg(Fla()) & NAL_DOVRA_FLA_GRANT, 0u);
  _NalDovraReleaseSerialFlash(adapter());
  EXPECT_EQ(SoftwareSync(), 0u);
  EXPECT_EQ(Reg(Fla()) & (NAL_DOVRA_FLA_REQUEST | NAL_DOVRA_FLA_GRANT), 0u);
}

// ---- Erase ----

TEST_F(DovraFlashTest, SectorEraseErasesOneSectorAndRestoresTheControlRegister) {
  Boot({{"device_id", nalids::dovra::kCCopper[0]}});
  std::vector<uint8_t>& bytes = flash().memory();
  std::fill(bytes.begin(), bytes.begin() + 0x3000, 0x00);
  ASSERT_EQ(NalFlashWriteEnable(handle()), NAL_SUCCESS);
  const u32 eec = Reg(Eec());
  EXPECT_EQ(eec & NAL_DOVRA_EEC_FLASH_WRITE_FIELD, NAL_DOVRA_EEC_FLASH_WRITE_ENABLE);
  ASSERT_EQ(_NalDovraEraseFlashSector(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(bytes[0x0FFF], 0x00);
  EXPECT_EQ(bytes[0x1000], 0xFF);
  EXPECT_EQ(bytes[0x1FFF], 0xFF);
  EXPECT_EQ(bytes[0x2000], 0x00);
  EXPECT_EQ(Reg(Eec()) & NAL_DOVRA_EEC_FLASH_WRITE_FIELD, NAL_DOVRA_EEC_FLASH_WRITE_ENABLE);
  EXPECT_EQ(_NalDovraEraseFlashSector(handle(), 512), NAL_INVALID_PARAMETER);
}

TEST_F(DovraFlashTest, EraseTimeoutFailsAndStillRestoresTheControlRegister) {
  Boot({{"device_id", nalids::dovra::kCCopper[0]}});
  NalFlashWriteEnable(handle());
  flash().SetEraseBusyForever(true);
  EXPECT_EQ(_NalDovraEraseFlashSector(handle(), 3), NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(Reg(Eec()) & NAL_DOVRA_EEC_FLASH_WRITE_FIELD, NAL_DOVRA_EEC_FLASH_WRITE_ENABLE);
}

TEST_F(DovraFlashTest, RegionEraseCoversTheSectorsAndLetsTheFirmwareInEveryFourth) {
  Boot({{"device_id", nalids::dovra::kCCopper[0]}});
  // 4097 bytes at 8192: sectors 2 and 3.
  ASSERT_EQ(NalEraseFlashRegion(handle(), 8192, 4097), NAL_SUCCESS);
  EXPECT_EQ(flash().erased_sectors(), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(NalEraseFlashRegion(handle(), 4100, 10), NAL_INVALID_PARAMETER);
  EXPECT_EQ(SoftwareSync(), 0u);

  // Sectors 0 to 8: ownership given back and taken again after 4 and 8.
  regs(0).Write(model().row().sw_fw_sync, 4, 0);
  const u64 start = NowNs();
  ASSERT_EQ(NalEraseFlashRegion(handle(), 0, 9 * 4096), NAL_SUCCESS);
  const std::vector<uint32_t> erased = flash().erased_sectors();
  EXPECT_EQ(std::vector<uint32_t>(erased.begin() + 2, erased.end()),
            (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_GE(NowNs() - start, 2 * 5'000'000ull);
  EXPECT_EQ(SoftwareSync(), 0u);
}

TEST_F(DovraFlashTest, RegionEraseWithoutOwnershipErasesNothing) {
  Boot({{"device_id", nalids::dovra::kCCopper[0]}});
  model().HoldFirmwareSync(1u << 5, UINT64_MAX);
  model().SetSmbiStale();
  flash().SetEraseBusyForever(true);
  regs().Write(Fla(), 4, NAL_DOVRA_FLA_DEVICE_ERASE);  // busy: no try takes the semaphore
  EXPECT_EQ(NalEraseFlashRegion(handle(), 0, 4096), NAL_TIMEOUT_ERROR);
  EXPECT_TRUE(flash().erased_sectors().empty());
}

TEST_F(DovraFlashTest, DeviceEraseOnDovraC) {
  Boot({{"device_id", nalids::dovra::kCCopper[0]}});
  std::fill(flash().memory().begin(), flash().memory().end(), 0x12);
  ASSERT_EQ(NalEraseFlashImage(handle()), NAL_SUCCESS);
  EXPECT_EQ(flash().device_erases(), 1u);
  EXPECT_EQ(flash().memory()[0x7FFFF], 0xFF);
  EXPECT_EQ(SoftwareSync(), 0u);
}

// ---- Recovery mode and the external PHY ----

TEST_F(DovraFlashTest, RecoveryModeFromTheFirmwareStatus) {
  Boot({{"device_id", nalids::dovra::kDBackplane}}, kFwValid | kFwRecovery);
  u32 state = 0;
  ASSERT_EQ(NalGetFirmwareRecoveryMode(handle(), &state), NAL_SUCCESS);
  EXPECT_EQ(state, 4u);
  model().SetFwsm(kFwValid);
  ASSERT_EQ(NalGetFirmwareRecoveryMode(handle(), &state), NAL_SUCCESS);
  EXPECT_EQ(state, 0u);
}

TEST_F(DovraFlashTest, ExternalPhyRestartPulsesTheResetLine) {
  Boot({{"device_id", nalids::dovra::kCCopper[0]}});
  const u64 start = NowNs();
  ASSERT_EQ(NalRestartExternalPhy(handle()), NAL_SUCCESS);
  EXPECT_EQ(flash().phy_reset_pulses(0), 1u);
  EXPECT_GE(NowNs() - start, 1'000'000'000ull);
}

// The image-update flag shares the synchronisation register with the
// semaphore bits; it does not make the PHY interface look owned.
TEST_F(DovraFlashTest, TheUpdateFlagIsNoPhyInterfaceOwnership) {
  Boot({{"device_id", nalids::dovra::kDBackplane}});
  regs().Write(model().row().sw_fw_sync, 4, NAL_DOVRA_SWFW_UPDATE_FLAG);
  ASSERT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  EXPECT_TRUE(data()->PhyInterfaceSemaphoreTaken);
  EXPECT_EQ(NalReleasePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  EXPECT_NE(model().sw_fw_sync() & NAL_DOVRA_SWFW_UPDATE_FLAG, 0u);
}

// ---- The routine choice of DovraD and later ----

TEST_F(DovraFlashTest, DovraDDirectModeBitBangsBytesAndInvalidFirmwareUsesTheWindow) {
  Boot({{"device_id", nalids::dovra::kDBackplane}});
  EXPECT_EQ(adapter()->NalInterface.ReadFlash8, _NalSerialFlashRead8);
  EXPECT_EQ(adapter()->NalInterface.EraseFlashImage, _NalSerialFlashEraseEntireFlash);
  CloseMachine();
  // Mode 4: open keeps the window mapped and the installer's routines; the
  // choice, when run, reads bytes through the window.
  Boot({{"device_id", nalids::dovra::kDBackplane}}, 0);
  EXPECT_NE(adapter()->FlashInfo.VirtualAddress, 0u);
  EXPECT_EQ(adapter()->NalInterface.ReadFlash8, _NalMemMappedReadFlash8WithSemaphore);
  _NalDovraDSetFlashOperations(adapter());
  EXPECT_EQ(adapter()->NalInterface.ReadFlash8, _NalMemMappedReadFlash8);
}

}  // namespace
}  // namespace dovramodule
