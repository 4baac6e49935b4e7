// The outside-PHY NVM code against the flash test adapter's PHYs: the SPI
// flash behind the NVR interface, and the EEPROM behind the PHY reached
// over I2C or MDIO; the firmware version records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "flash_support.h"
#include "nalprivate.h"

namespace {

using flashtest::FlashMachineTest;

int g_phy_owns = 0;
NAL_STATUS Own(NAL_ADAPTER_HANDLE) {
  g_phy_owns++;
  return NAL_SUCCESS;
}

// The NVR registers the library wrote, in order, the last access tried,
// and one access that fails.
struct NvrAccess {
  std::vector<std::pair<u32, u16>> writes;
  u32 last_register = 0xFFFFFFFF;
  u32 failing_register = 0xFFFFFFFF;
  bool failing_write = false;
};
NvrAccess g_nvr;

NAL_STATUS TracedRead(NAL_ADAPTER_HANDLE h, u32 device, u32 reg, u16* value) {
  g_nvr.last_register = reg;
  if (!g_nvr.failing_write && reg == g_nvr.failing_register) return NAL_HARDWARE_FAILURE;
  return flashtest::MdioRead(h, device, reg, value);
}
NAL_STATUS TracedWrite(NAL_ADAPTER_HANDLE h, u32 device, u32 reg, u16 value) {
  g_nvr.last_register = reg;
  if (g_nvr.failing_write && reg == g_nvr.failing_register) return NAL_HARDWARE_FAILURE;
  if (device == NAL_AQUANTIA_NVR_DEVICE) g_nvr.writes.emplace_back(reg, value);
  return flashtest::MdioWrite(h, device, reg, value);
}

bool Wrote(u32 reg, u16 value) {
  return std::find(g_nvr.writes.begin(), g_nvr.writes.end(), std::make_pair(reg, value)) !=
         g_nvr.writes.end();
}

int g_page_writes = 0;
NAL_STATUS ModulePageWriter(NAL_ADAPTER_HANDLE, u8*, u32, u32) {
  g_page_writes++;
  return NAL_SUCCESS;
}
NAL_STATUS ModulePageWriterNotImplemented(NAL_ADAPTER_HANDLE, u8*, u32, u32) {
  g_page_writes++;
  return NAL_NOT_IMPLEMENTED;
}

class AquantiaFlash : public FlashMachineTest {
 protected:
  void StartPhy(const sim::SpiFlashConfig& flash) {
    sim::FlashTestAdapterConfig config;
    config.phy_flash = flash;
    Start(config);
    flashtest::g.phy_address = config.nvr_phy_address;
    NAL_ADAPTER_INTERFACE& s = slots();
    s.AcquirePhyFlashOwnership = _NalAquantiaPreparePhyFlash;
    s.ReleasePhyFlashOwnership = _NalAquantiaReleasePhyFlash;
    s.DetectPhyFlash = _NalAquantiaDetectPhyFlash;
    s.ReadPhyFlash8 = _NalAquantiaReadPhyFlash8;
    s.WritePhyFlash8 = _NalAquantiaWritePhyFlash8;
    s.ReadPhyFlash16 = _NalReadPhyFlash16;
    s.ReadPhyFlash32 = _NalReadPhyFlash32;
    s.WritePhyFlash16 = _NalWritePhyFlash16;
    s.WritePhyFlash32 = _NalWritePhyFlash32;
    s.WritePhyFlashImage = _NalAquantiaWritePhyFlashImage;
    s.ErasePhyFlash = _NalAquantiaErasePhyFlash;
    s.ReadPhyRegister16Ex = TracedRead;
    s.WritePhyRegister16Ex = TracedWrite;
    g_nvr = {};
  }
  void PrivateSlot28(auto function) {
    adapter_private().Slots[NAL_PRIV_WRITE_AQUANTIA_PHY_FLASH_PAGE] =
        reinterpret_cast<NAL_ANY_FUNC>(function);
  }
  NAL_PRIVATE_INTERFACE& adapter_private() { return *adapter()->PrivateInterface; }
  std::vector<u8>& Memory() { return device().phy_flash().memory(); }
};

TEST_F(AquantiaFlash, DetectionDecodesTheJedecReply) {
  struct Case {
    u8 jedec[3];
    NAL_STATUS status;
    u32 manufacturer, device_id, size;
  };
  const Case cases[] = {
      {{0x1F, 0x45, 0x01}, NAL_SUCCESS, 0x1F, 0x4501, 0x100000},
      {{0xEF, 0x40, 0x15}, NAL_SUCCESS, 0xEF, 0x4015, 0x200000},
      {{0xC2, 0x20, 0x13}, NAL_SUCCESS, 0xC2, 0x2013, 0x80000},
      {{0xEF, 0x40, 0x14}, NAL_FLASH_DOES_NOT_EXIST, 0xEF, 0x4014, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manufacturer);
    sim::SpiFlashConfig flash;
    std::memcpy(flash.jedec, c.jedec, 3);
    StartPhy(flash);
    NAL_PHY_FLASH_INFO info = {};
    EXPECT_EQ(NalGetPhyFlashInfo(handle(), &info), c.status);
    EXPECT_EQ(info.ManufacturerId, c.manufacturer);
    EXPECT_EQ(info.DeviceId, c.device_id);
    EXPECT_EQ(info.Size, c.size);
    EXPECT_EQ(info.Detected, c.status == NAL_SUCCESS ? 1 : 0);
    // The interface went back to the PHY's firmware.
    EXPECT_EQ(adapter()->PhyFlashInfo.OwnershipHeld, 0);
    EXPECT_EQ(device().nvr_phy().Get(0x1E, 0xC452), 0);
    TearDown();
    SetUp();
  }
}

TEST_F(AquantiaFlash, WideAccessesAreBigEndian) {
  StartPhy({.jedec = {0x1F, 0x45, 0x01}});
  Memory()[0x10] = 0x12;
  Memory()[0x11] = 0x34;
  Memory()[0x12] = 0x56;
  Memory()[0x13] = 0x78;
  u16 v16 = 0;
  u32 v32 = 0;
  EXPECT_EQ(NalReadPhyFlash16(handle(), 0x10, &v16), NAL_SUCCESS);
  EXPECT_EQ(v16, 0x1234);
  EXPECT_EQ(NalReadPhyFlash32(handle(), 0x10, &v32), NAL_SUCCESS);
  EXPECT_EQ(v32, 0x12345678u);
  EXPECT_EQ(NalWritePhyFlash16(handle(), 0x20, 0xABCD), NAL_SUCCESS);
  EXPECT_EQ(Memory()[0x20], 0xAB);
  EXPECT_EQ(Memory()[0x21], 0xCD);
  EXPECT_EQ(Memory()[0x22], 0xFF);
}

TEST_F(AquantiaFlash, ByteWriteAtTheSizeWritesNothing) {
  StartPhy({.size = 0x10000, .jedec = {0x1F, 0x45, 0x01}});
  NAL_PHY_FLASH_INFO info = {};
  ASSERT_EQ(NalDetectPhyFlash(handle(), &info), NAL_SUCCESS);
  const size_t before = device().nvr_phy().commands().size();
  EXPECT_EQ(_NalAquantiaWritePhyFlash8(handle(), 0x100000, 0), 1u);
  for (size_t i = before; i < device().nvr_phy().commands().size(); i++) {
    EXPECT_NE(device().nvr_phy().commands()[i] & 0xFF, 0x02);
  }
}

TEST_F(AquantiaFlash, ImageIsWrittenInPagesPaddedWithErasedBytes) {
  StartPhy({.jedec = {0x1F, 0x45, 0x01}});
  std::fill(Memory().begin(), Memory().end(), 0x00);
  std::vector<u8> image = Pattern(0x1001, 4);
  EXPECT_EQ(NalWritePhyFlashImage(handle(), image.data(), 0x1001, 1, nullptr), NAL_SUCCESS);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), Memory().begin()));
  for (u32 i = 0x1001; i < 0x1100; i++) ASSERT_EQ(Memory()[i], 0xFF) << i;
  // 17 pages, each closed by one program command without keep-open.
  size_t closes = 0;
  for (const u16 command : device().nvr_phy().commands()) {
    if ((command & 0x04FF) == 0x0002) closes++;
  }
  EXPECT_EQ(closes, 17u);

  std::vector<u8> back(0x1001);
  EXPECT_EQ(_NalAquantiaReadPhyFlashImage(handle(), back.data(), 0x1001, nullptr), NAL_SUCCESS);
  EXPECT_EQ(back, image);
  EXPECT_EQ(NalErasePhyFlash(handle()), NAL_SUCCESS);
  EXPECT_EQ(Memory()[0], 0xFF);
}

TEST_F(AquantiaFlash, EraseEndsWithWriteDisableOnEveryPath) {
  struct Case {
    const char* name;
    bool dataflash;
    bool power_of_two;
    bool nvr_busy;
    NAL_STATUS status;
  };
  const Case cases[] = {
      {"serial flash", false, true, false, NAL_SUCCESS},
      {"serial flash, NVR busy", false, true, true, NAL_TIMEOUT_ERROR},
      {"DataFlash", true, true, false, NAL_SUCCESS},
      {"DataFlash, page size to change", true, false, false, NAL_FLASH_WRITE_FAILED},
      {"DataFlash, NVR busy", true, true, true, NAL_TIMEOUT_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SpiFlashConfig flash;
    if (c.dataflash) {
      flash = {
          .jedec = {0x1F, 0x24, 0x00}, .dataflash = true, .power_of_two_pages = c.power_of_two};
    } else {
      flash = {.jedec = {0x1F, 0x45, 0x01}};
    }
    StartPhy(flash);
    NAL_PHY_FLASH_INFO info = {};
    ASSERT_EQ(NalDetectPhyFlash(handle(), &info), NAL_SUCCESS);
    Memory()[0x40] = 0x5A;
    if (c.nvr_busy) device().nvr_phy().HoldNvrBusy(3'000'000'000);
    g_nvr.writes.clear();
    EXPECT_EQ(NalErasePhyFlash(handle()), c.status);
    EXPECT_EQ(Memory()[0x40], c.status == NAL_SUCCESS ? 0xFF : 0x5A);
    EXPECT_TRUE(Wrote(0x0100, 0xC004));
    EXPECT_EQ(adapter()->PhyFlashInfo.OwnershipHeld, 0);
    TearDown();
    SetUp();
  }
}

TEST_F(AquantiaFlash, OwnershipFailuresNameTheRegister) {
  struct Case {
    NAL_STATUS (*routine)(NAL_ADAPTER_HANDLE);
    u32 reg;
    bool write;
    const char* message;
  };
  const Case cases[] = {
      {_NalAquantiaAcquirePhyFlash, 0xC452, true, "Can't write PHY provisioning 3 register.\n"},
      {_NalAquantiaAcquirePhyFlash, 0x0100, false, "Can't read PHY NVR control register.\n"},
      {_NalAquantiaAcquirePhyFlash, 0x0100, true, "Can't write PHY NVR control register.\n"},
      {_NalAquantiaAcquirePhyFlash, 0xC001, true, "Can't write PHY global control 2 register.\n"},
      {_NalAquantiaAcquirePhyFlash, 0xC006, false,
       "Can't read PHY NVR global reset control register.\n"},
      {_NalAquantiaAcquirePhyFlash, 0x0000, false, "Can't read PHY standard control register.\n"},
      {_NalAquantiaAcquirePhyFlash, 0xC451, true, "Can't write PHY NVR provisioning 2 register.\n"},
      {_NalAquantiaReleasePhyFlash, 0xC001, false, "Can't read PHY global control 2 register.\n"},
      {_NalAquantiaReleasePhyFlash, 0x0100, true, "Can't write PHY NVR control register.\n"},
      {_NalAquantiaReleasePhyFlash, 0xC452, true, "Can't write PHY provisioning 3 register.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    StartPhy({.jedec = {0x1F, 0x45, 0x01}});
    g_nvr.failing_register = c.reg;
    g_nvr.failing_write = c.write;
    NalSetDebugPrintMask(0x80000);
    naltest::TakeDebugText();
    EXPECT_EQ(c.routine(handle()), NAL_HARDWARE_FAILURE);
    // The failed access ends the routine.
    EXPECT_EQ(naltest::TakeDebugText(), c.message);
    EXPECT_EQ(g_nvr.last_register, c.reg);
    NalSetDebugPrintMask(0);
    TearDown();
    SetUp();
  }
}

TEST_F(AquantiaFlash, RoutinesTraceTheirEntry) {
  StartPhy({.jedec = {0x1F, 0x45, 0x01}});
  NalSetDebugPrintMask(NAL_DEBUG_FUNCTION_ENTRY);
  naltest::TakeDebugText();
  NAL_PHY_FLASH_INFO info = {};
  u8 v8 = 0;
  u16 v16 = 0;
  u32 v32 = 0;
  std::vector<u8> image = Pattern(0x180);
  ASSERT_EQ(NalDetectPhyFlash(handle(), &info), NAL_SUCCESS);
  EXPECT_EQ(NalWritePhyFlash32(handle(), 0x10, 0x12345678), NAL_SUCCESS);
  EXPECT_EQ(NalReadPhyFlash32(handle(), 0x10, &v32), NAL_SUCCESS);
  EXPECT_EQ(NalReadPhyFlash8(handle(), 0x10, &v8), NAL_SUCCESS);
  EXPECT_EQ(NalWritePhyFlashImage(handle(), image.data(), 0x180, 1, nullptr), NAL_SUCCESS);
  EXPECT_EQ(_NalAquantiaReadPhyFlashImage(handle(), image.data(), 0x180, nullptr), NAL_SUCCESS);
  EXPECT_EQ(NalErasePhyFlash(handle()), NAL_SUCCESS);
  EXPECT_EQ(_NalAquantiaGetExternalPhyFirmwareVersion(handle(), &v16), NAL_SUCCESS);
  const std::string traced = naltest::TakeDebugText();
  for (const char* name : {"_NalAquantiaPreparePhyFlash",
                           "_NalAquantiaReleasePhyFlash",
                           "_NalAquantiaAcquirePhyFlash",
                           "_NalAquantiaWaitForNvr",
                           "_NalAquantiaIsPhyNvrBusy",
                           "_NalAquantiaDetectPhyFlash",
                           "_NalAquantiaChangePhyNvrConfig",
                           "_NalAquantiaSetPhyFlashOffset",
                           "_NalAquantiaGetPhyFlashControl",
                           "_NalAquantiaIsPhyFlashBusy",
                           "_NalAquantiaEnablePhyFlashWrite",
                           "_NalAquantiaWritePhyFlash8",
                           "_NalAquantiaReadPhyFlash8",
                           "_NalWritePhyFlash16",
                           "_NalWritePhyFlash32",
                           "_NalReadPhyFlash16",
                           "_NalReadPhyFlash32",
                           "_NalAquantiaWritePhyFlashImage",
                           "_NalAquantiaReadPhyFlashImage",
                           "_NalAquantiaErasePhyFlash",
                           "_NalAquantiaErasePhyFlashWithoutPreparing",
                           "_NalAquantiaGetExternalPhyFirmwareVersion"}) {
    EXPECT_NE(traced.find(std::string("Entering: ") + name + "\n"), std::string::npos) << name;
  }
  // The page program, the DataFlash page-size setting and the reset trace
  // nothing of their own.
  EXPECT_EQ(traced.find("Entering: _NalAquantiaWritePhyFlashPage"), std::string::npos);
  EXPECT_EQ(_NalAquantiaSetDataFlashPowerOfTwoPage(handle()), NAL_SUCCESS);
  EXPECT_EQ(_NalAquantiaResetPhy(handle()), NAL_SUCCESS);
  EXPECT_EQ(naltest::TakeDebugText(), "Entering: _NalAquantiaChangePhyNvrConfig\n");
  NalSetDebugPrintMask(0);
}

TEST_F(AquantiaFlash, PageWriteFallsBackToTheGenericWriter) {
  struct Case {
    const char* name;
    NAL_STATUS (*module)(NAL_ADAPTER_HANDLE, u8*, u32, u32);
    bool generic_writes;
  };
  const Case cases[] = {
      {"no module writer", nullptr, true},
      {"module answers not implemented", ModulePageWriterNotImplemented, true},
      {"module writes the page", ModulePageWriter, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPhy({.jedec = {0x1F, 0x45, 0x01}});
    NAL_PHY_FLASH_INFO info = {};
    ASSERT_EQ(NalDetectPhyFlash(handle(), &info), NAL_SUCCESS);
    PrivateSlot28(c.module);
    g_page_writes = 0;
    std::vector<u8> image = Pattern(0x300, 9);
    ASSERT_EQ(NalAcquirePhyFlashOwnership(handle()), NAL_SUCCESS);
    ASSERT_EQ(_NalAquantiaEnablePhyFlashWrite(handle(), TRUE), NAL_SUCCESS);
    ASSERT_EQ(_NalAquantiaChangePhyNvrConfig(handle(), 4, 0, 3), NAL_SUCCESS);
    ASSERT_EQ(_NalAquantiaSetPhyFlashOffset(handle(), 0x100), NAL_SUCCESS);
    EXPECT_EQ(_NalWriteAquantiaPhyFlashPage(handle(), image.data(), 0x300, 0x100), NAL_SUCCESS);
    EXPECT_EQ(NalReleasePhyFlashOwnership(handle()), NAL_SUCCESS);
    EXPECT_EQ(g_page_writes, c.module != nullptr ? 1 : 0);
    EXPECT_EQ(std::equal(image.begin() + 0x100, image.begin() + 0x200, Memory().begin() + 0x100),
              c.generic_writes);
    TearDown();
    SetUp();
  }
}

TEST_F(AquantiaFlash, DataFlashPageSizeIsReprogrammedOnceAndNeedsAPowerCycle) {
  StartPhy({.jedec = {0x1F, 0x24, 0x00}, .dataflash = true});
  NAL_PHY_FLASH_INFO info = {};
  ASSERT_EQ(NalDetectPhyFlash(handle(), &info), NAL_SUCCESS);
  EXPECT_EQ(info.DeviceId, NAL_PHY_DATAFLASH_DEVICE_ID);
  EXPECT_EQ(info.Size, 0x80000u);
  EXPECT_EQ(NalAcquirePhyFlashOwnership(handle()), NAL_FLASH_WRITE_FAILED);
  EXPECT_FALSE(device().phy_flash().power_of_two_pages());
  device().phy_flash().PowerCycle();
  EXPECT_TRUE(device().phy_flash().power_of_two_pages());
  EXPECT_EQ(NalAcquirePhyFlashOwnership(handle()), NAL_SUCCESS);
  // Program and erase without a write-enable latch.
  EXPECT_EQ(NalWritePhyFlash8(handle(), 0x40, 0x5A), NAL_SUCCESS);
  EXPECT_EQ(Memory()[0x40], 0x5A);
  EXPECT_EQ(NalReleasePhyFlashOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(NalErasePhyFlash(handle()), NAL_SUCCESS);
  EXPECT_EQ(Memory()[0x40], 0xFF);
}

TEST_F(AquantiaFlash, BusyInterfaceTimesOut) {
  StartPhy({.jedec = {0x1F, 0x45, 0x01}});
  // The busy window must outlast the bounded poll: time moves only by the
  // poll's own waits, however long the reads take.
  sim::WaitsOnlyScope waits_only;
  device().nvr_phy().HoldNvrBusy(3'000'000'000);
  EXPECT_EQ(NalAcquirePhyFlashOwnership(handle()), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(adapter()->PhyFlashInfo.OwnershipHeld, 0);
}

TEST_F(AquantiaFlash, CommandThatNeverCompletesIsBounded) {
  StartPhy({.jedec = {0x1F, 0x45, 0x01}});
  // Ownership recorded, but the firmware still holds the interface: the
  // command's execute bit never clears.
  adapter()->PhyFlashInfo.OwnershipHeld = 1;
  u8 value = 0;
  const u64 before = sim::Clock::Get().NowNs();
  EXPECT_EQ(_NalAquantiaReadPhyFlash8(handle(), 0, &value), NAL_TIMEOUT_ERROR);
  EXPECT_GE(sim::Clock::Get().NowNs() - before, 30'000'000u);
}

TEST_F(AquantiaFlash, FirmwareVersionsAndReset) {
  StartPhy({.jedec = {0x1F, 0x45, 0x01}});
  u16 version = 0;
  EXPECT_EQ(_NalAquantiaGetExternalPhyFirmwareVersion(handle(), &version), NAL_SUCCESS);
  EXPECT_EQ(version, 0x0305);
  device().nvr_phy().Set(0x1E, 0xC885, 0x0012);
  device().nvr_phy().Set(0x1E, 0xC88F, 0x0007);
  char text[32] = {};
  EXPECT_EQ(_NalMarrowdaleGetPhyFirmwareVersionString(handle(), 0, text, sizeof(text)),
            NAL_SUCCESS);
  EXPECT_STREQ(text, "3.5.1.2.7");
  u32 fields[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(_NalMarrowdaleGetPhyFirmwareVersionEx(handle(), 1, fields), 1u);
  EXPECT_EQ(fields[0], 1u);

  // The soft reset: the PHY reports its reset under way for 300 ms.
  device().nvr_phy().Set(0x1E, 0xC452, 0x0002);
  NalSetDebugPrintMask(0x80000);
  naltest::TakeDebugText();
  EXPECT_EQ(_NalAquantiaResetPhy(handle()), NAL_SUCCESS);
  EXPECT_EQ(naltest::TakeDebugText(),
            "GlobalControlRegister check: PHY reset is done after 300 ms.\n");
  EXPECT_NE(device().nvr_phy().Get(0x1E, 0xC001) & 0x8000, 0);
  EXPECT_EQ(device().nvr_phy().Get(0x1E, 0xC452), 0);
  NalSetDebugPrintMask(0);
}

// ---- Cortina EEPROM ----

class CortinaEeprom : public FlashMachineTest {
 protected:
  void StartCortina(u8 i2c_address = 0xBE, bool mdio = false) {
    sim::FlashTestAdapterConfig config;
    config.cortina_i2c_address = i2c_address;
    Start(config);
    g_phy_owns = 0;
    NAL_ADAPTER_INTERFACE& s = slots();
    s.ReadPhyRegister16 = mdio ? _NalCortinaReadPhyRegister16Mdio : _NalCortinaReadPhyRegister16I2c;
    s.WritePhyRegister16 =
        mdio ? _NalCortinaWritePhyRegister16Mdio : _NalCortinaWritePhyRegister16I2c;
    s.DetectPhyEeprom = mdio ? _NalCortinaDetectMdioPhyEeprom : _NalCortinaDetectI2CPhyEeprom;
    s.AcquirePhyFlashOwnership = Own;
    s.ReleasePhyFlashOwnership = Own;
    s.ReadPhyEeprom8 = _NalCortinaReadPhyEeprom8;
    s.WritePhyEeprom8 = _NalCortinaWritePhyEeprom8;
    s.ReadPhyEepromImage = _NalCortinaReadPhyEepromImage;
    s.WritePhyEepromImage = _NalCortinaWritePhyEepromImage;
    s.ErasePhyEeprom = _NalCortinaErasePhyEeprom;
  }
  sim::CortinaPhy& phy() { return device().cortina(); }
};

TEST_F(CortinaEeprom, I2cDetectionTriesTheUsualAddressFirst) {
  for (const u8 address : {0xBE, 0x20}) {
    SCOPED_TRACE(address);
    StartCortina(address);
    NAL_PHY_EEPROM_INFO info = {};
    EXPECT_EQ(NalDetectPhyEeprom(handle(), &info), NAL_SUCCESS);
    EXPECT_EQ(info.Size, 0xFFFFu);
    EXPECT_EQ(info.PhyAddress, address);
    EXPECT_EQ(_NalCortinaGetPhyAddress(handle()), address);
    TearDown();
    SetUp();
  }
  StartCortina(0x41);  // an odd address is never tried
  NAL_PHY_EEPROM_INFO info = {};
  EXPECT_EQ(NalDetectPhyEeprom(handle(), &info), NAL_HARDWARE_FAILURE);
}

TEST_F(CortinaEeprom, MdioDetectionScansTheAddresses) {
  StartCortina(0xBE, true);
  NAL_PHY_EEPROM_INFO info = {};
  EXPECT_EQ(NalDetectPhyEeprom(handle(), &info), NAL_SUCCESS);
  EXPECT_EQ(info.PhyAddress, device().config().cortina_mdio_address);
  phy().SetEepromByte(0x10, 0x77);
  u8 value = 0;
  EXPECT_EQ(NalReadPhyEeprom8(handle(), 0x10, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x77);
}

TEST_F(CortinaEeprom, DeadEepromTimesOut) {
  StartCortina();
  phy().SetStuck(true);
  u8 value = 0;
  EXPECT_EQ(NalReadPhyEeprom8(handle(), 0, &value), NAL_EEPROM_READ_FAILED);
  EXPECT_EQ(NalWritePhyEeprom8(handle(), 0, 1), NAL_EEPROM_WRITE_FAILED);
}

TEST_F(CortinaEeprom, ImageWriteLeavesByteZeroForLastAndReloads) {
  StartCortina();
  std::vector<u8> image = Pattern(0x400, 2);
  image[0] = 0x5A;
  EXPECT_EQ(NalWritePhyEepromImage(handle(), image.data(), 0x400, 0, nullptr), NAL_SUCCESS);
  for (u32 i = 0; i < 0x400; i++) ASSERT_EQ(phy().EepromByte(i), image[i]) << i;
  ASSERT_FALSE(phy().writes().empty());
  EXPECT_EQ(phy().writes().front(), 0u);
  EXPECT_EQ(phy().writes().back(), 0u);
  EXPECT_EQ(phy().reloads(), 1u);
  EXPECT_EQ(phy().reg(0x0011), 0);
  EXPECT_EQ(phy().reg(0x0014), 0xD232);
  std::vector<u8> back(0x400);
  EXPECT_EQ(_NalCortinaReadPhyEepromImage(handle(), back.data(), 0x400, nullptr), NAL_SUCCESS);
  EXPECT_EQ(back, image);
}

TEST_F(CortinaEeprom, FailedImageWriteKeepsTheImageInvalid) {
  StartCortina();
  phy().FailWritesAt(0x100);
  std::vector<u8> image(0x400, 0x33);
  EXPECT_EQ(NalWritePhyEepromImage(handle(), image.data(), 0x400, 0, nullptr),
            NAL_EEPROM_WRITE_FAILED);
  EXPECT_EQ(phy().EepromByte(0), 0);
  EXPECT_EQ(phy().EepromByte(0xFF), 0x33);
  EXPECT_EQ(phy().reloads(), 0u);
}

TEST_F(CortinaEeprom, AddressesBeyondSixteenBitsAreRefused) {
  StartCortina();
  std::vector<u8> image(0x10001);
  EXPECT_EQ(_NalCortinaWritePhyEepromImage(handle(), image.data(), 0x10001, 0, nullptr), 1u);
  EXPECT_EQ(_NalCortinaReadPhyEepromImage(handle(), image.data(), 0x10001, nullptr), 1u);
  EXPECT_EQ(_NalCortinaWritePhyEeprom8(handle(), 0x10000, 0), 1u);
  EXPECT_TRUE(phy().writes().empty());
  // The part itself decodes only its own address bits.
  NAL_PHY_EEPROM_INFO info = {};
  ASSERT_EQ(NalDetectPhyEeprom(handle(), &info), NAL_SUCCESS);
  phy().SetEepromByte(5, 0x42);
  u8 value = 0;
  EXPECT_EQ(_NalCortinaReadPhyEeprom8(handle(), phy().eeprom_bytes() + 5, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x42);
}

TEST_F(CortinaEeprom, FirmwareVersionRecordAndString) {
  StartCortina(0xBE, true);
  u32 fields[5] = {7, 7, 7, 0x80000007, 0x80000007};
  EXPECT_EQ(_NalCortinaGetPhyFirmwareVersionEx(handle(), 1, fields), 1u);
  EXPECT_EQ(fields[0], 7u);
  EXPECT_EQ(_NalCortinaGetPhyFirmwareVersionEx(handle(), 0, fields), NAL_SUCCESS);
  EXPECT_EQ(fields[0], 0x80000001u);
  EXPECT_EQ(fields[1], 0x80000002u);
  EXPECT_EQ(fields[2], 0x80000034u);
  EXPECT_EQ(fields[3], 7u);
  char text[16] = {};
  EXPECT_EQ(_NalCortinaGetPhyFirmwareVersionString(handle(), 0, text, sizeof(text)), NAL_SUCCESS);
  EXPECT_STREQ(text, "1.2.34");
}

}  // namespace
