// The Dovra module's flash access through the public operations on the
// Dovra device model: map and identify per model, the declared sizes, the
// programming modes, ownership, the pins' grant, sector and region erases,
// recovery mode, the external-PHY restart and the routine choice of
// DovraD and later.
#include <string>
#include <vector>

#include "dovra_flash.h"
#include "dovra_module_fixture.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalflash.h"
#include "nalflashserial.h"

namespace dovramodule {
namespace dovra_module_flash_test {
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

  // Identified once: later queries send the chip nothing.
  flash().spi()->ClearFrames();
  EXPECT_EQ(NalGetFlashId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(NalGetFlashSize(handle(), &size), NAL_SUCCESS);
  EXPECT_TRUE(flash().spi()->frames().empty());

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

// The window stays at the size declared: DovraA's from the NVM (64 KB with
// a bad checksum), DovraD's with invalid firmware from the size register
// less 256 KB unless whole (and no less than that).
TEST_F(DovraFlashTest, TheWindowOfTheDeclaredSize) {
  StartMachine({{"device_id", nalids::dovra::kACopper}, {"flash_size", 0x20000u}});
  model().SetFwsm(kFwValid);
  model().WithNvm([](sim::Eeprom& nvm) {
    nvm.Write(nvm.Read(6) + 7u, 0x0100);  // 128 KB
    nvm.Write(0x3F, static_cast<u16>(nvm.Read(0x3F) ^ 0x8000));
  });
  ASSERT_EQ(Open(kFlashOpen), NAL_SUCCESS);
  EXPECT_EQ(adapter()->FlashInfo.FlashSize, 0x10000u);
  CloseMachine();
  struct Case {
    u32 declared;
    u32 size;
  } cases[] = {{0x100000, 0xC0000}, {0x40000, 0x40000}};
  for (const Case& c : cases) {
    Boot({{"device_id", nalids::dovra::kDBackplane},
          {"flash_size", 0x100000u},
          {"flash_nvm_size", c.declared},
          {"flash_nvm_full", false}},
         0);
    EXPECT_EQ(adapter()->FlashInfo.FlashSize, c.size) << c.declared;
    CloseMachine();
  }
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
  EXPECT_EQ(_NalDovraMapAndIdFlash(handle()), NAL_FLASH_DOES_NOT_EXIST);
  // The size query answers the missing part's status, with size 0.
  u32 size = 1;
  EXPECT_EQ(NalGetFlashSize(handle(), &size), NAL_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(adapter()->FlashInfo.VirtualAddress, 0u);
}

// The size the NVM declares: word (word 6) + 7 before DovraC (with a valid
// checksum), word 0 from DovraC on, less the reserved part when the
// whole-size bit is clear.
struct DeclaredCase {
  const char* name;
  u16 device_id;
  u16 word0_field;   // bits 10:8 of word 0 (DovraC on)
  u16 general_word;  // word (word 6) + 7
  bool break_checksum;
  bool register_full;  // DovraD: bit 2 of 0x11048
  u32 size;
};
const DeclaredCase kDeclaredCases[] = {
    {"DovraA", nalids::dovra::kACopper, 0, 0x0300, false, true, 0x80000},
    {"DovraABadChecksum", nalids::dovra::kACopper, 0, 0x0300, true, true, 0x10000},
    {"DovraBPart", nalids::dovra::kBBackplane[0], 0, 0x0300, false, true, 0x60000},
    {"DovraBWhole", nalids::dovra::kBBackplane[0], 0, 0x2300, false, true, 0x80000},
    {"DovraCPart", nalids::dovra::kCCopper[0], 2, 0x0000, false, true, 0x20000},
    {"DovraCWhole", nalids::dovra::kCCopper[0], 2, 0x2000, false, true, 0x40000},
    {"DovraDWhole", nalids::dovra::kDBackplane, 4, 0, false, true, 0x100000},
    {"DovraDPart", nalids::dovra::kDBackplane, 4, 0, false, false, 0xC0000},
};

class DovraFlashDeclaredTest : public DovraFlashTest,
                               public testing::WithParamInterface<DeclaredCase> {};

TEST_P(DovraFlashDeclaredTest, EepromFlashSize) {
  const DeclaredCase& c = GetParam();
  Boot({{"device_id", c.device_id}, {"flash_nvm_full", c.register_full}});
  model().WithNvm([&](sim::Eeprom& nvm) {
    nvm.Write(6, 0x0100);
    nvm.Write(0x107, c.general_word);
    nvm.Write(0, static_cast<uint16_t>((nvm.Read(0) & ~0x0700u) | c.word0_field << 8));
  });
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  if (c.break_checksum) {
    model().WithNvm([](sim::Eeprom& nvm) { nvm.Write(0x3F, nvm.Read(0x3F) ^ 1); });
  }
  EXPECT_EQ(NalGetEepromFlashSize(handle()), c.size);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraFlashDeclaredTest, testing::ValuesIn(kDeclaredCases),
                         [](const testing::TestParamInfo<DeclaredCase>& info) {
                           return std::string(info.param.name);
                         });

// The window programs the chip only while writes are enabled.
TEST_F(DovraFlashTest, WindowWritesFollowTheWriteEnableField) {
  Boot({{"device_id", nalids::dovra::kBBackplane[0]}});
  ASSERT_EQ(NalFlashWriteDisable(handle()), NAL_SUCCESS);
  NalWriteFlash8(handle(), 0x100, 0x5A);
  EXPECT_EQ(flash().memory()[0x100], 0xFF);
  ASSERT_EQ(NalFlashWriteEnable(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalWriteFlash8(handle(), 0x100, 0x5A), NAL_SUCCESS);
  EXPECT_EQ(flash().memory()[0x100], 0x5A);
}

// ---- Firmware identification ----

TEST_F(DovraFlashTest, ProtectedDovraDAsksTheFirmwareAndGetsFafaWithoutAnId) {
  Boot({{"device_id", nalids::dovra::kDBackplane}, {"flash_protected", true}});
  const auto& commands = port().host_commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back()[0], 0x37);
  EXPECT_EQ(commands.back()[3], 0xFF);
  EXPECT_EQ(adapter()->FlashInfo.FlashId, NAL_DOVRA_FLASH_ID_PROTECTED);
  // Protected: the firmware's flash; write enable does nothing, no bit-banging.
  const u32 eec = Reg(Eec());
  EXPECT_EQ(NalFlashWriteEnable(handle()), NAL_SUCCESS);
  EXPECT_EQ(Reg(Eec()) & NAL_DOVRA_EEC_FLASH_WRITE_FIELD, eec & NAL_DOVRA_EEC_FLASH_WRITE_FIELD);
  EXPECT_NE(adapter()->NalInterface.ReadFlash8, _NalSerialFlashRead8);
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
  model().faults().Set("flash.erase_busy_forever");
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
  model().faults().Set("flash.grant_withheld");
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

TEST_F(DovraFlashTest, PinsAreNotAskedForWithoutOwnership) {
  Boot({{"device_id", nalids::dovra::kCCopper[0]}});
  model().HoldFirmwareSync(1u << 5, UINT64_MAX);
  model().SetSmbiStale();
  model().faults().Set("flash.erase_busy_forever");
  regs().Write(Fla(), 4, NAL_DOVRA_FLA_DEVICE_ERASE);
  EXPECT_EQ(_NalDovraAcquireSerialFlashStatus(adapter()), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(Reg(Fla()) & (NAL_DOVRA_FLA_REQUEST | NAL_DOVRA_FLA_GRANT), 0u);
}

TEST_F(DovraFlashTest, SerialAccessHoldsOwnershipAndThePinsAroundATransaction) {
  Boot({{"device_id", nalids::dovra::kCCopper[0]}});
  // The chip left selected: the acquire deselects it before a transaction.
  regs().Write(Fla(), 4, 0);
  ASSERT_EQ(_NalDovraAcquireSerialFlashStatus(adapter()), NAL_SUCCESS);
  EXPECT_EQ(SoftwareSync() & 1, 1u);
  EXPECT_NE(Reg(Fla()) & NAL_DOVRA_FLA_GRANT, 0u);
  EXPECT_NE(Reg(Fla()) & 0x2, 0u) << "chip select high";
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
  function(0).SetTracing(true);
  ASSERT_EQ(_NalDovraEraseFlashSector(handle(), 1), NAL_SUCCESS);
  // The window's writes are off while the erase runs.
  u32 field = eec & NAL_DOVRA_EEC_FLASH_WRITE_FIELD;
  bool erase_seen = false;
  for (const sim::AccessRecord& a : function(0).TakeTrace()) {
    if (a.kind != sim::AccessKind::kMmioWrite) continue;
    if (a.offset == Eec()) field = static_cast<u32>(a.value) & NAL_DOVRA_EEC_FLASH_WRITE_FIELD;
    if (a.offset == Fla() && (a.value & NAL_DOVRA_FLA_SECTOR_ERASE)) {
      erase_seen = true;
      EXPECT_EQ(field, 0u);
    }
  }
  EXPECT_TRUE(erase_seen);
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
  model().faults().Set("flash.erase_busy_forever");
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
  function(0).SetTracing(true);
  ASSERT_EQ(NalEraseFlashRegion(handle(), 0, 9 * 4096), NAL_SUCCESS);
  u32 releases = 0;
  bool held = false;
  for (const sim::AccessRecord& a : function(0).TakeTrace()) {
    if (a.kind != sim::AccessKind::kMmioWrite || a.offset != model().row().sw_fw_sync) continue;
    const bool now = (a.value & 1) != 0;
    if (held && !now) releases++;
    held = now;
  }
  EXPECT_EQ(releases, 3u) << "after sectors 4 and 8, and at the end";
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
  model().faults().Set("flash.erase_busy_forever");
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

// ---- The firmware version text ----

TEST_F(DovraFlashTest, FirmwareRevisionFromTheFirmwareModule) {
  // Mode 4 keeps the window; the routine choice installs the module slots.
  Boot({{"device_id", nalids::dovra::kDBackplane}}, 0);
  _NalDovraDSetFlashOperations(adapter());
  model().WithNvm([](sim::Eeprom& nvm) { nvm.Write(58, 0x8010); });  // module 20 at 0x10000
  flash().memory()[0x10290] = 0x07;
  flash().memory()[0x10291] = 0x03;
  char text[64] = {};
  ASSERT_EQ(NalGetFirmwareVersionString(handle(), text), NAL_SUCCESS);
  EXPECT_STREQ(text, "REV:3.7");
  model().WithNvm([](sim::Eeprom& nvm) { nvm.Write(58, 0xFFFF); });
  EXPECT_EQ(NalGetFirmwareVersionString(handle(), text), NAL_SHADOW_RAM_POINTERS_CORRUPTED);
}

TEST_F(DovraFlashTest, FirmwareRevisionWithoutFlash) {
  Boot({{"device_id", nalids::dovra::kDBackplane}, {"nvm_present", false}});
  char text[64] = {};
  EXPECT_EQ(NalGetFirmwareVersionString(handle(), text), NAL_FLASH_DOES_NOT_EXIST);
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
  port().phy()->Set(30, 0xC474, 0x0003);
  port().phy()->Set(30, 0xC442, 0x0010);
  ASSERT_EQ(NalRestartExternalPhy(handle()), NAL_SUCCESS);
  EXPECT_EQ(flash().phy_reset_pulses(0), 1u);
  EXPECT_EQ(port().phy()->Get(30, 0xC474), 0x0002) << "out of reset";
  EXPECT_EQ(port().phy()->Get(30, 0xC442), 0x0011) << "started";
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
  CloseMachine();
  // DovraF reaches its flash through the firmware in every mode.
  Boot({{"device_id", nalids::dovra::kFKr}});
  EXPECT_EQ(adapter()->NalInterface.ReadFlash8, _NalDovraHostIfReadFlash8);
}

}  // namespace
}  // namespace dovra_module_flash_test
}  // namespace dovramodule
