// The package and update operations through the real open and installer:
// each public operation reaches the family's routine over its slot and the
// other areas' routines, on the device model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "harro_family.h"
#include "harro_i.h"
#include "harro_update.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "sim/models/harro_nvm.h"

namespace harro_update_open_test {
namespace {

namespace h = sim::harro;

// Runs the public Nal operations on an adapter opened for real, so the slots and neighbouring
// routines are the module's own. Each test starts from a freshly opened device; the results are
// read back through the API or straight from the model's flash and NVM activity record.
class HarroUpdateOpen : public naltest::FamilyAdapterTest<harrofamily::Traits> {
 protected:
  // The machine must be up before Open. The firmware log is cleared last, so the commands of the
  // open itself do not count in a test.
  void SetUp() override {
    FamilyAdapterTest::SetUp();
    StartMachine(nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}});
    ASSERT_TRUE(started());
    ASSERT_EQ(Open(NAL_HARRO_INIT_EEPROM | NAL_HARRO_INIT_FLASH), NAL_SUCCESS);
    model().firmware().ClearLog();
  }
  h::Nvm& nvm() { return h::NvmOf(model()); }
};

TEST_F(HarroUpdateOpen, EomCheckThroughTheSlots) {
  // Bit 15 is set on purpose. The pointer counts 4 KB units without it, so 0x8100 leads to 0x100 *
  // 4096 + 4 = 0x100004, where the marker is written below.
  nvm().SetWord(HARRO_SR_FACTORY_SETTINGS_PTR, 0x8100);
  const u8 marker[2] = {static_cast<u8>(HARRO_EOM_MARKER), static_cast<u8>(HARRO_EOM_MARKER >> 8)};
  nvm().WriteFlash(0x100 * 4096 + 4, marker);
  BOOLEAN done = FALSE;
  ASSERT_EQ(NalIsEomDone(handle(), &done), NAL_SUCCESS);
  EXPECT_EQ(done, TRUE);
}

TEST_F(HarroUpdateOpen, NetlistUpdateActivatesTheNetlistOnly) {
  // 0x1000 bytes are one 4 KB page, less than the whole netlist module (13).
  std::vector<u8> data(0x1000, 0x3C);
  ASSERT_EQ(NalUpdateFlashModule(handle(), 13, data.data(), static_cast<u32>(data.size())),
            NAL_SUCCESS);
  const h::NvmActivity activity = h::NvmActivityOf(model());
  EXPECT_EQ(activity.activations, 1u);
  // 0x22 is the netlist's bit 5 (0x20) with command value 2; an NVM or option-ROM bit here would
  // activate a module that was not written.
  EXPECT_EQ(activity.activate_flags, 0x22);
  u32 at = 0, bytes = 0;
  // The netlist is found through its pointer word 0x46, so the check holds no flash offset of its
  // own.
  ASSERT_TRUE(nvm().ModuleRange(0x46, &at, &bytes));
  EXPECT_EQ(nvm().FlashBytes(at, 4), (std::vector<uint8_t>{0x3C, 0x3C, 0x3C, 0x3C}));
  // Activated: nothing pending.
  BOOLEAN pending = TRUE;
  EXPECT_EQ(NalIsPendingUpdate(handle(), &pending), NAL_SUCCESS);
  EXPECT_EQ(pending, FALSE);
}

// Without its activation flag an update waits in the module's inactive
// copy: the module still reads as it was and the update is pending; the
// activation shows it, and a rolled-back update never shows.
TEST_F(HarroUpdateOpen, UpdateShowsOnlyAfterItsActivation) {
  // 0x80 carries none of the module activation bits, so the update is written and left pending.
  constexpr u32 kNoActivation = 0x80;
  const auto read = [&] {
    std::vector<u8> out(16);
    EXPECT_EQ(NalReadFlashModule(handle(), 13, 0, out.data(), static_cast<u32>(out.size())),
              NAL_SUCCESS);
    return out;
  };
  const auto pending = [&] {
    BOOLEAN any = FALSE;
    EXPECT_EQ(NalIsPendingUpdate(handle(), &any), NAL_SUCCESS);
    return any == TRUE;
  };
  const std::vector<u8> before = read();
  std::vector<u8> data(0x1000, 0x5E);
  ASSERT_EQ(NalUpdateFlashModuleEx(handle(), 13, data.data(), static_cast<u32>(data.size()),
                                   kNoActivation),
            NAL_SUCCESS);
  EXPECT_EQ(read(), before);
  EXPECT_TRUE(pending());

  ASSERT_EQ(NalWriteActivate(handle(), HARRO_UPD_ACTIVATE_NETLIST), NAL_SUCCESS);
  EXPECT_EQ(read(), std::vector<u8>(16, 0x5E));
  EXPECT_FALSE(pending());

  // A third pattern, different from the active 0x5E, so the read at the end tells which update the
  // device kept.
  std::fill(data.begin(), data.end(), 0xA7);
  ASSERT_EQ(NalUpdateFlashModuleEx(handle(), 13, data.data(), static_cast<u32>(data.size()),
                                   kNoActivation),
            NAL_SUCCESS);
  ASSERT_EQ(NalWriteActivate(handle(), HARRO_UPD_ROLLBACK_BIT), NAL_SUCCESS);
  EXPECT_FALSE(pending());
  // Activating once more after the rollback would bring 0xA7 to light if the rollback had cleared
  // only the pending state and not the update.
  ASSERT_EQ(NalWriteActivate(handle(), HARRO_UPD_ACTIVATE_NETLIST), NAL_SUCCESS);
  EXPECT_EQ(read(), std::vector<u8>(16, 0x5E)) << "the rolled-back update is gone";
}

// A combined update asked to roll back first drops the update pending
// before it, and only that one: every module it writes itself shows after
// its activation.
TEST_F(HarroUpdateOpen, CombinedUpdateRollsBackOnlyWhatWasPendingBefore) {
  std::vector<u8> stale(0x1000, 0xA7);
  ASSERT_EQ(NalUpdateFlashModuleEx(handle(), 13, stale.data(), static_cast<u32>(stale.size()),
                                   0x80),
            NAL_SUCCESS);
  // The device's own flash serves as a well-formed combined image; only one byte in each checked
  // module is changed.
  std::vector<u8> image = nvm().FlashBytes(0, nvm().flash_bytes());
  const u32 size = static_cast<u32>(image.size());
  for (const NAL_FLASH_MODULES m : {NAL_FLASH_MODULES{13}, NAL_FLASH_MODULES{14}}) {
    u8* start = nullptr;
    u32 bytes = 0;
    ASSERT_EQ(NalGetModuleFromComboImage(handle(), m, image.data(), size, &start, &bytes),
              NAL_SUCCESS);
    ASSERT_GT(bytes, 0x800u);
    // The value names its module, 0x3D for module 13 and 0x3E for 14, so data written to the wrong
    // module would show too.
    start[0x7F0] = static_cast<u8>(0x30 + m);
  }
  const NAL_STATUS status = NalWriteSharedFlashImageEx(
      handle(), image.data(), size, HARRO_UPD_ROLLBACK | HARRO_UPD_NO_EMP_RESET, nullptr);
  EXPECT_TRUE(status == NAL_SUCCESS || status == NAL_POWER_CYCLE_NEEDED ||
              status == NAL_REBOOT_NEEDED)
      << std::hex << status;
  for (const NAL_FLASH_MODULES m : {NAL_FLASH_MODULES{13}, NAL_FLASH_MODULES{14}}) {
    u8 byte = 0;
    ASSERT_EQ(NalReadFlashModule(handle(), m, 0x7F0, &byte, 1), NAL_SUCCESS);
    // A rollback sent between the module writes would drop a module just written, and its old byte
    // would be read here.
    EXPECT_EQ(byte, 0x30 + m) << "module " << m;
  }
}

TEST_F(HarroUpdateOpen, ModuleZeroIsRefusedWithTheModuleCode) {
  std::vector<u8> data(16, 0);
  // The low byte of the status is the module number, here 0.
  EXPECT_EQ(NalUpdateFlashModuleEx(handle(), 0, data.data(), 16, 0), 0xC86A2F00u);
}

TEST_F(HarroUpdateOpen, ImageOfTheDeviceValidatesAndALowerRevisionDoesNot) {
  std::vector<u8> image = nvm().FlashBytes(0, nvm().flash_bytes());
  const u32 size = static_cast<u32>(image.size());
  // Every field of both signed modules.
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x7D, image.data(), size), NAL_SUCCESS);
  u32 at = 0, bytes = 0;
  ASSERT_TRUE(nvm().ModuleRange(0x44, &at, &bytes));
  image[at + bytes - 660 + 40] = 0;  // the option ROM's revision below the device's
  // 0x3D is 0x7D without 0x40, the bit that selects the option ROM, so its lowered revision goes
  // unseen.
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x3D, image.data(), size), NAL_SUCCESS);
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x7D, image.data(), size),
            NAL_LOWER_SECURITY_REVISION);
  image[at + bytes - 660 + 644] ^= 1;  // and its device id
  // 0x50 asks for the option ROM (0x40) and the device id (0x10) but not for the revision (0x01),
  // so the answer is a bad image and not a lower revision.
  EXPECT_EQ(NalValidateImageForUpdate(handle(), 0x50, image.data(), size), NAL_FLASH_BAD_IMAGE);
}

TEST_F(HarroUpdateOpen, PrepareUpdateHandsTheComponentsOver) {
  std::vector<u8> comp(8, 0xC5), package(8, 0xDA);
  NAL_PREPARE_UPDATE_INFO info = {};
  info.Component[2].Buffer = comp.data();
  info.Component[2].Length = 8;
  info.Component[2].Pass = 1;
  info.PackageData = package.data();
  info.PackageDataLength = 8;
  // Preset to a non-zero value, so the zeros expected below must have been written by the call.
  u8 response = 0xEE, code = 0xEE;
  ASSERT_EQ(
      NalPrepareUpdate(handle(), &info, nullptr, &response, &code, 0, 0, HARRO_UPD_NEW_COMMANDS),
      NAL_SUCCESS);
  const h::NvmActivity activity = h::NvmActivityOf(model());
  EXPECT_EQ(activity.package_data, package);
  EXPECT_EQ(activity.component_tables, 1u);
  // 5 is first (1) and last (4) together, since component 2 is the only one handed over.
  EXPECT_EQ(activity.transfer_flag, 5);
  EXPECT_EQ(response, 0);
  EXPECT_EQ(code, 0);
  char log[64] = {};
  EXPECT_EQ(NalGetFwLog(handle(), reinterpret_cast<u8*>(log), sizeof(log) - 1), NAL_SUCCESS);
  EXPECT_NE(std::string(log).find("firmware log"), std::string::npos);
}

}  // namespace
}  // namespace harro_update_open_test
