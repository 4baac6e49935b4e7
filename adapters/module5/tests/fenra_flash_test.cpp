// The Fenra flash on the model: where the window sits and what is mapped,
// the part's id and size, the read families, byte writes and sectors, the
// SPI controller's argument checks, the NVM ownership and the blank-flash
// section map.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fenra_flash.h"
#include "fenra_module_fixture.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "sim/models/fenra_flash.h"

namespace {
namespace fenra_flash_test {

using fenramodule::FenraModuleTest;

constexpr u32 kNvmAndFlash = NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_FLASH;
const u16 kFenraA = nalids::FenraDeviceId(1, 0);
const u16 kFenraB = nalids::FenraDeviceId(3, 0);

class FenraFlashTest : public FenraModuleTest {
 protected:
  void StartFlash(u16 device, nlohmann::json params = nlohmann::json::object()) {
    Start(device, params);
  }
  sim::fenra::Flash& flash() { return model().shared().flash; }
  u64 Bar0() const { return adapter()->RegisterPhysicalAddress; }
  u64 FlashPhysical() const {
    return u64{adapter()->FlashInfo.PhysicalAddressHigh} << 32 |
           adapter()->FlashInfo.PhysicalAddressLow;
  }
  std::vector<u8> FlashBytes(u32 offset, u32 length) {
    std::vector<u8> out(length);
    flash().Read(offset, out.data(), length);
    return out;
  }
};

// Where the window sits and what is mapped, by board and BAR control.
TEST_F(FenraFlashTest, WindowPlacementIdAndMappedSize) {
  struct Case {
    const char* name;
    u16 device;
    u32 flash_size;
    bool exposed;
    u8 steer;
    u32 forced_code;  // non-zero: the BAR's size code before the open
    u64 window;       // offset from BAR 0; 0: not exposed
    u32 mapped;
    u32 code_after;
  } cases[] = {
      {"FenraA 4 MB", kFenraA, 0x400000, true, 0, 0, 0x400000, 0x400000, 6},
      {"FenraA 8 MB high window", kFenraA, 0x800000, true, 0, 0, 0x800000, 0x800000, 7},
      {"FenraA steered high", kFenraA, 0x400000, true, 2, 0, 0x800000, 0x400000, 6},
      // A 2 MB part behind an 8 MB window: the size code follows the part
      // and the address moves with it.
      {"FenraA 2 MB behind 8 MB", kFenraA, 0x200000, true, 0, 7, 0x400000, 0x200000, 5},
      {"FenraA protected", kFenraA, 0x400000, false, 0, 0, 0, 0, 6},
      {"FenraB 4 MB", kFenraB, 0x400000, true, 0, 0, 0x400000, 0x400000, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartFlash(c.device, {{"flash_size", c.flash_size}, {"flash_exposed", c.exposed},
                          {"flash_steer", c.steer}});
    if (c.forced_code != 0) {
      flash().set_bar_control((flash().bar_control() & ~(0x7u << 6)) | c.forced_code << 6);
    }
    ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
    EXPECT_EQ((flash().bar_control() >> 6) & 7, c.code_after);
    if (c.window == 0) {
      EXPECT_EQ(FlashPhysical(), 0u);
      EXPECT_EQ(adapter()->FlashInfo.VirtualAddress, 0u);
      u32 size = 0;
      EXPECT_EQ(NalGetFlashSize(handle(), &size), NAL_FLASH_DOES_NOT_EXIST);
      // The firmware's read-NVM command still reaches the flash.
      u16 word = 0;
      EXPECT_EQ(NalReadFlash16(handle(), 0x18 * 2, &word), NAL_SUCCESS);
      EXPECT_EQ(word, flash().Word16(0x18 * 2));
    } else {
      EXPECT_EQ(FlashPhysical(), Bar0() + c.window);
      EXPECT_NE(adapter()->FlashInfo.VirtualAddress, 0u);
      u32 size = 0;
      ASSERT_EQ(NalGetFlashSize(handle(), &size), NAL_SUCCESS);
      EXPECT_EQ(size, c.mapped);
      u16 id = 0;
      ASSERT_EQ(NalGetFlashId(handle(), &id), NAL_SUCCESS);
      EXPECT_EQ(id, NAL_FENRA_FLASH_ID_UNKNOWN);
      // The last byte of the part reads through the window.
      u8 last = 0;
      ASSERT_EQ(NalReadFlash8(handle(), c.mapped - 1, &last), NAL_SUCCESS);
      EXPECT_EQ(last, flash().Byte(c.mapped - 1));
    }
    if (c.device == kFenraA && c.exposed) {
      // FLASHID's bytes swapped back into the part's JEDEC id.
      const u16 reg = flash().IdRegister();
      EXPECT_EQ(adapter()->FlashInfo.Part.FlashId, static_cast<u16>((reg & 0xFF) << 8 | reg >> 8));
    }
    CloseMachine();
  }
}

// The three widths through the window and through the firmware agree with
// the flash, little-endian.
TEST_F(FenraFlashTest, WindowAndFirmwareReadsAgree) {
  for (const bool exposed : {true, false}) {
    SCOPED_TRACE(exposed ? "window" : "firmware");
    StartFlash(kFenraA, {{"flash_exposed", exposed}});
    ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
    for (const u32 offset : {0x0u, 0x31u, 0xFFEu, 0x30001u}) {
      const std::vector<u8> b = FlashBytes(offset, 4);
      u8 v8 = 0;
      u16 v16 = 0;
      u32 v32 = 0;
      ASSERT_EQ(NalReadFlash8(handle(), offset, &v8), NAL_SUCCESS);
      ASSERT_EQ(NalReadFlash16(handle(), offset, &v16), NAL_SUCCESS);
      ASSERT_EQ(NalReadFlash32(handle(), offset, &v32), NAL_SUCCESS);
      EXPECT_EQ(v8, b[0]);
      EXPECT_EQ(v16, b[0] | b[1] << 8);
      EXPECT_EQ(v32, u32{b[0]} | u32{b[1]} << 8 | u32{b[2]} << 16 | u32{b[3]} << 24);
    }
    // No ownership is left behind by the firmware reads.
    EXPECT_FALSE(adapter()->FlashInfo.ReadOwnership);
    EXPECT_FALSE(model().shared().nvm_lock.held);
    CloseMachine();
  }
}

// A firmware read inside a caller's ownership uses that hold and leaves it
// held (no read hold taken over it, nothing released); an admin-queue
// critical error on it is reported as such, not as a failed read.
TEST_F(FenraFlashTest, FirmwareReadsKeepTheCallersOwnership) {
  StartFlash(kFenraA, {{"flash_exposed", false}});
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  ASSERT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  u8 v8 = 0;
  ASSERT_EQ(NalReadFlash8(handle(), 0x31, &v8), NAL_SUCCESS);
  EXPECT_EQ(v8, FlashBytes(0x31, 1)[0]);
  EXPECT_TRUE(adapter()->FlashInfo.WriteOwnership);
  EXPECT_TRUE(model().shared().nvm_lock.held);
  EXPECT_EQ(model().shared().nvm_lock.access, 2) << "still the write hold";
  model().faults().Set("aq.critical_error");
  EXPECT_EQ(NalReadFlash8(handle(), 0x31, &v8), NAL_AQ_CRITICAL_ERROR);
  model().faults().Set("aq.critical_error", 0);
}

// A mapped read while the flash is busy fails without reading.
TEST_F(FenraFlashTest, MappedReadWaitsForABusyFlash) {
  StartFlash(kFenraA);
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  regs().Poke(NAL_FENRA_FLASH_CONTROL, 1u << 30 | 0x30);
  u8 v8 = 0;
  EXPECT_EQ(NalReadFlash8(handle(), 0x31, &v8), NAL_FLASH_READ_FAILED);
  regs().Poke(NAL_FENRA_FLASH_CONTROL, 0x40);
  EXPECT_EQ(NalReadFlash8(handle(), 0x31, &v8), NAL_SUCCESS);
}

// The size search over one-byte firmware reads finds the part's size.
TEST_F(FenraFlashTest, FirmwareSizeSearchFindsThePart) {
  for (const u32 size : {0x200000u, 0x400000u, 0x800000u}) {
    SCOPED_TRACE(size);
    StartFlash(kFenraA, {{"flash_size", size}, {"flash_exposed", false}});
    ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
    u32 found = 0;
    EXPECT_EQ(_NalFenraAqDiscoverFlashSize(handle(), &found), NAL_SUCCESS);
    EXPECT_EQ(found, size);
    CloseMachine();
  }
}

TEST_F(FenraFlashTest, WholeFlashReadNeedsTheWholeBuffer) {
  StartFlash(kFenraA, {{"flash_size", 0x200000u}});
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  std::vector<u8> buffer(0x200000 - 1);
  u32 size = static_cast<u32>(buffer.size());
  EXPECT_EQ(NalReadFlashImage(handle(), buffer.data(), &size, nullptr), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 0x200000u);
  buffer.resize(0x200000);
  std::vector<u32> progress;
  static std::vector<u32>* seen;
  seen = &progress;
  ASSERT_EQ(NalReadFlashImage(handle(), buffer.data(), &size, [](u32 p) { seen->push_back(p); }),
            NAL_SUCCESS);
  EXPECT_EQ(buffer, FlashBytes(0, 0x200000));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0u);
  EXPECT_LT(progress.back(), 100u);
}

// EMP byte writes store multi-byte values high byte first; a control
// register that never reports ready writes nothing.
TEST_F(FenraFlashTest, EmpByteWritesOrderAndReadiness) {
  StartFlash(kFenraA, {{"flash_blank", true}});
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraEmpWriteFlash32(handle(), 0x100, 0x11223344), NAL_SUCCESS);
  EXPECT_EQ(FlashBytes(0x100, 4), (std::vector<u8>{0x11, 0x22, 0x33, 0x44}));
  ASSERT_EQ(_NalFenraEmpWriteFlash16(handle(), 0x200, 0xA1B2), NAL_SUCCESS);
  EXPECT_EQ(FlashBytes(0x200, 2), (std::vector<u8>{0xA1, 0xB2}));
  // A write that never completes, then a register that never reports
  // ready: the second write writes nothing.
  model().faults().Set("flash.stays_busy");
  EXPECT_EQ(_NalFenraEmpWriteFlash8(handle(), 0x300, 0x00), NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(_NalFenraEmpWriteFlash8(handle(), 0x301, 0x00), NAL_RESOURCE_NOT_AVAILABLE);
  model().faults().Set("flash.stays_busy", 0);
  EXPECT_EQ(flash().Byte(0x300), 0xFF);
  EXPECT_EQ(flash().Byte(0x301), 0xFF);
  CloseMachine();
  StartFlash(kFenraA, {{"flash_blank", true}});
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  // A write the part ends with its error bit is a failed write.
  model().faults().Set("flash.write_error");
  EXPECT_EQ(_NalFenraEmpWriteFlash8(handle(), 0x301, 0x00), NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(flash().Byte(0x301), 0xFF);
  model().faults().Set("flash.write_error", 0);
  // Ready is done with neither the error nor the busy bit: a register
  // still showing either takes no byte.
  for (const u32 shown : {(1u << 31) | (1u << 27), (1u << 31) | (1u << 30)}) {
    regs().Poke(NAL_FENRA_EMP_WRITE_CONTROL, shown);
    EXPECT_EQ(_NalFenraEmpWriteFlash8(handle(), 0x302, 0x00), NAL_RESOURCE_NOT_AVAILABLE) << shown;
    EXPECT_EQ(flash().Byte(0x302), 0xFF);
  }
}

// A mapped write while the flash is busy fails before writing.
TEST_F(FenraFlashTest, MappedWriteWaitsForABusyFlash) {
  StartFlash(kFenraA);
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  regs().Poke(NAL_FENRA_FLASH_CONTROL, 1u << 30 | 0x30);
  EXPECT_EQ(_NalFenraMemMappedWriteFlash8(handle(), 0x31, 0x00), NAL_FLASH_WRITE_FAILED);
}

// Sector erase, read and write on a blank board (bit-banged reads, EMP
// byte writes); the argument checks come before anything is erased.
TEST_F(FenraFlashTest, SectorsEraseReadAndWrite) {
  // Not exposed: the writes go through the EMP registers.
  StartFlash(kFenraA, {{"flash_blank", true}, {"flash_exposed", false}});
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  std::vector<u8> pattern(4096);
  for (u32 i = 0; i < pattern.size(); i++) pattern[i] = static_cast<u8>(i * 7 + 3);
  flash().Write(3 * 4096, pattern.data(), 4096);
  const u8 neighbour = 0x42;
  flash().Write(2 * 4096 + 4095, &neighbour, 1);

  std::vector<u8> sector(4096);
  u32 size = 4095;
  EXPECT_EQ(_NalFenraReadFlashSector(handle(), 3, sector.data(), &size), NAL_FLASH_READ_FAILED);
  size = 4096;
  ASSERT_EQ(_NalFenraReadFlashSector(handle(), 3, sector.data(), &size), NAL_SUCCESS);
  EXPECT_EQ(sector, pattern);

  EXPECT_EQ(_NalFenraWriteFlashSector(handle(), 3, sector.data(), 4095), NAL_INVALID_PARAMETER);
  EXPECT_EQ(FlashBytes(3 * 4096, 4096), pattern) << "refused before the erase";

  ASSERT_EQ(_NalFenraEraseFlashSector(handle(), 3), NAL_SUCCESS);
  EXPECT_EQ(FlashBytes(3 * 4096, 4096), std::vector<u8>(4096, 0xFF));
  EXPECT_EQ(flash().Byte(2 * 4096 + 4095), 0x42) << "only the sector is erased";

  for (auto& b : sector) b = static_cast<u8>(~b);
  ASSERT_EQ(_NalFenraWriteFlashSector(handle(), 3, sector.data(), 4096), NAL_SUCCESS);
  EXPECT_EQ(FlashBytes(3 * 4096, 4096), sector);

  model().faults().Set("flash.erase_never_ends");
  EXPECT_EQ(_NalFenraEraseFlashSector(handle(), 4), NAL_FLASH_WRITE_FAILED);
}

// Bit-banged SPI reads on a blank board whose flash is not exposed, and the
// withheld grant.
TEST_F(FenraFlashTest, BitBangedReadsNeedTheGrant) {
  StartFlash(kFenraA, {{"flash_blank", true}, {"flash_exposed", false}});
  const u8 bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  flash().Write(0x1234, bytes, 4);
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  u32 v32 = 0;
  ASSERT_EQ(NalReadFlash32(handle(), 0x1234, &v32), NAL_SUCCESS);
  EXPECT_EQ(v32, 0xEFBEADDEu);
  // The access is given back after each read.
  u32 control = 0;
  ASSERT_EQ(NalReadMacRegister32(handle(), NAL_FENRA_FLASH_CONTROL, &control), NAL_SUCCESS);
  EXPECT_EQ(control & 0x10, 0u);
  model().faults().Set("flash.grant_withheld");
  u8 v8 = 0;
  EXPECT_EQ(NalReadFlash8(handle(), 0x1234, &v8), NAL_FLASH_READ_FAILED);
}

// The access request is refused outside blank mode and debug firmware.
TEST_F(FenraFlashTest, BitBangAccessOnlyInBlankOrDebugMode) {
  StartFlash(kFenraA);
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  EXPECT_EQ(_NalFenraRequestFlashAccess(handle()), NAL_RESOURCE_NOT_AVAILABLE);
  hw()->direct_register_access = 1;
  EXPECT_EQ(_NalFenraRequestFlashAccess(handle()), NAL_SUCCESS);
  EXPECT_EQ(_NalFenraReleaseFlashAccess(handle()), NAL_SUCCESS);
}

// On FenraA the flash is busy only while bits 30, 4 and 5 are all set.
TEST_F(FenraFlashTest, FenraABusyNeedsTheGrantBitsToo) {
  StartFlash(kFenraA);
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  regs().Poke(NAL_FENRA_FLASH_CONTROL, 1u << 30);
  EXPECT_FALSE(_NalFenraIsFlashBusy(handle(), 20, 10));
  regs().Poke(NAL_FENRA_FLASH_CONTROL, 1u << 30 | 0x30);
  EXPECT_TRUE(_NalFenraIsFlashBusy(handle(), 20, 10));
}

// The SPI controller's program and read refuse counts it cannot carry
// before touching a register.
TEST_F(FenraFlashTest, SpiControllerRefusesBadCounts) {
  StartFlash(kFenraB);
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  u8 data[68] = {};
  model().function(0).SetTracing(true);
  (void)model().function(0).TakeTrace();
  EXPECT_EQ(_NalTnhWriteFlash(handle(), 0, data, 68), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalTnhWriteFlash(handle(), 0, data, 6), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalTnhReadFlash(handle(), 0, data, 6), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalTnhReadFlash(handle(), 0, data, 68), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalTnhWriteFlashSector(handle(), 0, data, 4095), NAL_INVALID_PARAMETER);
  for (const sim::AccessRecord& r : model().function(0).TakeTrace()) {
    EXPECT_FALSE(r.kind == sim::AccessKind::kMmioWrite && r.offset >= NAL_TNH_SPI_START &&
                 r.offset <= NAL_TNH_SPI_READ_DATA)
        << std::hex << r.offset;
  }
}

// NVM ownership: the firmware's lock for writing, nothing in blank mode,
// and a refusal taken as success only with debug firmware.
TEST_F(FenraFlashTest, OwnershipTakesTheNvmLock) {
  StartFlash(kFenraA);
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  EXPECT_TRUE(model().shared().nvm_lock.held);
  EXPECT_EQ(model().shared().nvm_lock.access, 2u);
  ASSERT_EQ(_NalFenraReleaseFlashOwnership(handle()), NAL_SUCCESS);
  EXPECT_FALSE(model().shared().nvm_lock.held);

  // Another function holds the lock: refused, unless the firmware is a
  // debug one.
  model().shared().nvm_lock.held = true;
  model().shared().nvm_lock.owner = 3;
  model().shared().nvm_lock.access = 2;
  model().shared().nvm_lock.expires_ns = UINT64_MAX;
  EXPECT_EQ(_NalFenraAcquireFlashOwnership(handle(), FALSE), NAL_AQ_COMMAND_FAILED);
  hw()->direct_register_access = 1;
  EXPECT_EQ(_NalFenraAcquireFlashOwnership(handle(), FALSE), NAL_SUCCESS);
}

TEST_F(FenraFlashTest, OwnershipInBlankModeTouchesNothing) {
  StartFlash(kFenraA, {{"flash_blank", true}});
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  const s32 owners = record()->ToolsAqOwners;
  EXPECT_EQ(_NalFenraAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(record()->ToolsAqOwners, owners);
  EXPECT_FALSE(model().shared().nvm_lock.held);
  EXPECT_EQ(_NalFenraReleaseFlashOwnership(handle()), NAL_SUCCESS);
}

TEST_F(FenraFlashTest, BlankFlashSectionMap) {
  StartFlash(kFenraA);
  ASSERT_EQ(Open(kNvmAndFlash), NAL_SUCCESS);
  const struct {
    u32 section;
    NAL_STATUS status;
    u8 word;
  } cases[] = {{0, NAL_SUCCESS, 0x06}, {9, NAL_SUCCESS, 0x2F},  {18, NAL_SUCCESS, 0x3E},
               {31, NAL_SUCCESS, 0x4D}, {33, NAL_SUCCESS, 0x4E}, {34, NAL_INVALID_PARAMETER, 0}};
  for (const auto& c : cases) {
    u8 word = 0;
    EXPECT_EQ(_NalFenraBlankFlashGetSectionWord(handle(), c.section, &word), c.status) << c.section;
    if (c.status == NAL_SUCCESS) {
      EXPECT_EQ(word, c.word) << c.section;
    }
  }
}

}  // namespace fenra_flash_test
}  // namespace
