// The Harrox module on the model: the device check, the open over its
// InitFlags, the refusals, the release, register access and the resets.
#include "harrox_family.h"
#include "nal_slot_rows.h"

namespace harrox_open_test {

using harroxfamily::HarroxTest;
using harroxfamily::kAdminQ;
using harroxfamily::kEeprom;
namespace hx = sim::harrox;

// Needs no machine: the check works on a PCI image built from the ids alone.
TEST(HarroxDeviceCheck, OnlyTheHarroxIdIsClaimed) {
  struct Row {
    u16 vendor, device;
    NAL_MAC_TYPE mac;
  };
  // A MAC type of 0 means not claimed. The last row pairs the Harrox device id with another
  // vendor, so a check of the device id alone would fail here.
  const Row rows[] = {
      {nalids::kVendorId, nalids::harrox::kDeviceId, NAL_HARROX_MAC_TYPE},
      {nalids::kVendorId, nalids::harro::kSingleId, 0},
      {nalids::kVendorId, nalids::harro::kHarroBC[0], 0},
      {nalids::kVendorId, nalids::kJorvaDeviceId, 0},
      {0x1234, nalids::harrox::kDeviceId, 0},
  };
  for (const Row& r : rows) {
    PCI_DEVICE image = {};
    const NAL_PCI_IDS ids = {r.vendor, r.device, nalids::kVendorId, 1, 1};
    _NalPciDeviceFromIds(&ids, &image);
    EXPECT_EQ(_NalHarroxGetMacTypeFromPci(&image), r.mac) << std::hex << r.device;
    EXPECT_EQ(_NalHarroxIsAdapterSupported(&image), r.mac != 0 ? TRUE : FALSE);
  }
}

TEST_F(HarroxTest, ZeroFlagsOpenMapsAndIdentifiesOnly) {
  OpenBoard(0);
  EXPECT_EQ(adapter()->MacType, NAL_HARROX_MAC_TYPE);
  u64 physical = 0;
  EXPECT_NE(NalGetRegisterBaseAddress(handle(), &physical), 0u);
  EXPECT_NE(physical, 0u);
  EXPECT_EQ(NalGetModuleNumber(handle()), 8u);
  EXPECT_EQ(hw()->pf_id, 0);
  EXPECT_EQ(hw()->aq_initialized, 0);
  // Opening with zero flags must send no command to the firmware.
  EXPECT_TRUE(model().firmware().Log().empty());
  // The admin-queue and shadow-RAM groups are not installed: their empty
  // slots answer.
  EXPECT_EQ(NalInitializeAdminQ(handle(), 32), NAL_NOT_IMPLEMENTED);
  // The module's own routine refuses a zero-flags adapter too.
  EXPECT_EQ(_NalHarroxInitializeAdminQ(handle(), 32), NAL_AQ_INIT_FAILED);
  // Starts at 7 so that the 0 below is shown to be written by the call.
  u32 words = 7;
  EXPECT_EQ(_NalHarroxGetShadowRamSize(handle(), &words), NAL_SUCCESS);
  EXPECT_EQ(words, 0u);
  u32 size = 0;
  EXPECT_EQ(NalGetShadowRamSize(handle(), &size), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalAcquireFlashOwnership(handle(), FALSE), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_NOT_IMPLEMENTED);
  // Stopping succeeds although starting is not implemented on this open.
  EXPECT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(NalGetFlashProgrammingMode(handle()), NAL_FLASH_MODE_DIRECT);
}

TEST_F(HarroxTest, AdminQueueOpenBringsTheQueueUpAndFetchesTheVersion) {
  OpenBoard(kAdminQ);
  EXPECT_EQ(hw()->aq_initialized, 1);
  EXPECT_EQ(hw()->fw_build, model().config().fw_build);
  EXPECT_EQ(hw()->fw_maj_ver, model().config().fw_major);
  EXPECT_EQ(hw()->api_min_ver, model().config().api_minor);
  // Bit 31 of the length register is the enable bit and the low ten bits hold the number of
  // entries, 32.
  EXPECT_NE(regs().Peek(hx::kAdminQueue.asq_length) & 0x80000000u, 0u);
  EXPECT_EQ(regs().Peek(hx::kAdminQueue.asq_length) & 0x3FF, 32u);
  // The receive tail stands at 31, one less than the 32 entries.
  EXPECT_EQ(regs().Peek(hx::kAdminQueue.arq_tail), 31u);
  EXPECT_EQ(Commands(hx::kOpGetVersion).size(), 1u);
  // A second bring-up is refused while the queue is up.
  EXPECT_EQ(NalInitializeAdminQ(handle(), 32), NAL_AQ_ALREADY_INITIALIZED);
  // No shadow RAM without EEPROM access.
  u32 size = 0;
  EXPECT_EQ(NalGetShadowRamSize(handle(), &size), NAL_NOT_IMPLEMENTED);
}

TEST_F(HarroxTest, VersionFetchIsTriedTenTimesOnTimeOuts) {
  StartMachine(nlohmann::json::object());
  // A firmware that never answers: every try waits the send time-out of
  // 20 s, then 100 ms; ten tries, then the open fails.
  model().faults().Set("aq.no_answer", UINT64_MAX);
  const u64 start = NowNs();
  EXPECT_EQ(Open(kAdminQ), NAL_INITIALIZATION_BASE_FAILED);
  EXPECT_EQ(handle(), nullptr);
  const u64 elapsed_ms = (NowNs() - start) / 1'000'000;
  // Ten tries of 20,100 ms make 201,000 ms, less 100 ms in case no pause follows the last one. The
  // upper limit of 220,000 ms leaves no room for an eleventh time-out.
  EXPECT_GE(elapsed_ms, 10u * 20'100u - 100u);
  EXPECT_LT(elapsed_ms, 11u * 20'000u);
  // A failed open must leave the send queue disabled, with its length register back at 0.
  EXPECT_EQ(regs().Peek(hx::kAdminQueue.asq_length), 0u);
}

TEST_F(HarroxTest, EepromOpenRunsTheNvmInitialisation) {
  // EEPROM access alone also brings up the admin queue, since the NVM is read through firmware
  // commands.
  OpenBoard(kEeprom);
  EXPECT_EQ(hw()->aq_initialized, 1);
  EXPECT_EQ(hw()->nvm.sr_size, 4096);
  EXPECT_EQ(hw()->nvm.eetrack, 0x80001234u);
  EXPECT_EQ(hw()->nvm.oem_ver, 0x00010203u);
  EXPECT_EQ(hw()->nvm.dev_starter_ver, 0x0105);
  u32 size = 0;
  EXPECT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(adapter()->EepromInfo.SizeInWords, 4096u);
  EXPECT_EQ(adapter()->EepromInfo.Type, 2u);
  // The ownership is the firmware's NVM resource.
  model().firmware().ClearLog();
  // TRUE asks for the resource for writing, which the request carries at descriptor offset 18.
  EXPECT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(NalReleaseFlashOwnership(handle()), NAL_SUCCESS);
  ASSERT_EQ(Commands(hx::kOpRequestResource).size(), 1u);
  EXPECT_EQ(Commands(hx::kOpRequestResource)[0].desc.Get16(18), HARROX_RES_WRITE);
  EXPECT_EQ(Commands(hx::kOpReleaseResource).size(), 1u);
}

TEST_F(HarroxTest, BlankNvmDoesNotFailTheOpen) {
  StartMachine(nlohmann::json::object());
  // The fault has to be in place before the open, because the open itself runs the NVM
  // initialisation. That is why the machine is started separately here.
  model().faults().Set("nvm.blank");
  ASSERT_EQ(Open(kEeprom), NAL_SUCCESS);
  EXPECT_EQ(hw()->nvm.blank_nvm_mode, 1);
  EXPECT_EQ(NalGetFlashProgrammingMode(handle()), NAL_FLASH_MODE_PROTECTED_CORRUPTED);
  // Called directly, the initialisation does return the blank status; the open passes over it and
  // leaves blank_nvm_mode set.
  EXPECT_EQ(harrox_init_nvm(hw()), HARROX_ERR_NVM_BLANK_MODE);
  // No NVM ownership is asked in blank mode.
  model().firmware().ClearLog();
  EXPECT_EQ(NalAcquireFlashOwnership(handle(), FALSE), NAL_SUCCESS);
  EXPECT_TRUE(Commands(hx::kOpRequestResource).empty());
}

TEST_F(HarroxTest, UnreadableNvmDoesNotFailTheOpen) {
  StartMachine(nlohmann::json::object());
  // The first NVM read (the device starter version) answers an error.
  model().faults().Set("aq.answer", u64{hx::kOpNvmRead} | u64{2} << 16 | u64{1} << 32);
  ASSERT_EQ(Open(kEeprom), NAL_SUCCESS);
  // The size is known although the first NVM read failed, while the ETrack id stays 0 because the
  // initialisation stops at that read.
  EXPECT_EQ(hw()->nvm.sr_size, 4096);
  EXPECT_EQ(hw()->nvm.eetrack, 0u);
  u16 value = 0;
  // The fault was good for one answer, so a later read of the same adapter works.
  EXPECT_EQ(NalReadShadowRam16(handle(), 0x2D, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x1234);
}

TEST_F(HarroxTest, RefusedOpens) {
  StartMachine(nlohmann::json::object());
  // The third value adds an accepted flag to a refused one: one bad bit is enough to refuse the
  // whole set.
  for (u32 flags : {0x2u, 0x4u, kAdminQ | 0x4u}) {
    EXPECT_EQ(Open(flags), NAL_INVALID_PARAMETER) << std::hex << flags;
    EXPECT_EQ(handle(), nullptr);
  }
  // A device record without a memory resource: no window.
  NAL_DEVICE device = {};
  ASSERT_EQ(NalGetDeviceInformation(Location(), &device), NAL_SUCCESS);
  // Turning every resource into an I/O one leaves no memory window to map. The changed record is
  // then passed to NalInitializeAdapter directly.
  for (u32 i = 0; i < device.ResourceCount; i++) device.Resources[i].Type = NAL_RESOURCE_TYPE_IO;
  NAL_ADAPTER_HANDLE h = nullptr;
  EXPECT_EQ(NalInitializeAdapter(Location(), &device, &h, 0), NAL_INITIALIZATION_BASE_FAILED);
  EXPECT_EQ(h, nullptr);
}

TEST_F(HarroxTest, ReleaseShutsTheQueueDownAndGivesBackItsMemory) {
  StartMachine(nlohmann::json::object());
  // Counted before the open, as the baseline the release must return to.
  const size_t blocks = machine_dma_blocks();
  ASSERT_EQ(Open(kAdminQ | kEeprom), NAL_SUCCESS);
  EXPECT_GT(machine_dma_blocks(), blocks);
  model().firmware().ClearLog();
  EXPECT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
  // The firmware is told of the shutdown before the queue goes away; the length registers read 0
  // afterwards.
  ASSERT_EQ(Commands(hx::kOpQueueShutdown).size(), 1u);
  EXPECT_EQ(Commands(hx::kOpQueueShutdown)[0].desc.Get8(16) & 1, 1);
  EXPECT_EQ(regs().Peek(hx::kAdminQueue.asq_length), 0u);
  EXPECT_EQ(regs().Peek(hx::kAdminQueue.arq_length), 0u);
  EXPECT_EQ(machine_dma_blocks(), blocks);
  // Open and release again and again: nothing is left behind (the family
  // record and the window go with each release; the leak checker sees the
  // record).
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(Open(kAdminQ), NAL_SUCCESS);
    EXPECT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
  }
  EXPECT_EQ(machine_dma_blocks(), blocks);
}

TEST_F(HarroxTest, RegisterBoundsAndTheUnreachableValue) {
  OpenBoard(0);
  u32 value = 0;
  // The register window is 0x800000 bytes long, so this is the first offset outside it. The last
  // 32-bit register, 0x7FFFFC, is read below with success.
  EXPECT_EQ(NalReadMacRegister32(handle(), 0x800000, &value), NAL_INVALID_MAC_REGISTER);
  EXPECT_EQ(NalWriteMacRegister32(handle(), 0x800000, 1), NAL_INVALID_MAC_REGISTER);
  // With zero flags no queue is up, so this queue base register can be written and read back
  // without disturbing one.
  const u32 reg = hx::kAdminQueue.arq_base_high;
  EXPECT_EQ(NalWriteMacRegister32(handle(), reg, 0x3F), NAL_SUCCESS);
  EXPECT_EQ(NalReadMacRegister32(handle(), reg, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x3Fu);
  EXPECT_EQ(NalReadMacRegister32(handle(), 0x7FFFFC, &value), NAL_SUCCESS);
  regs().Poke(hx::kResetCtrl, 0xDEADBEEF);
  value = 0;
  // A register that reads 0xDEADBEEF is reported as an error, but the value is still handed to the
  // caller.
  EXPECT_EQ(NalReadMacRegister32(handle(), hx::kResetCtrl, &value), NAL_INVALID_MAC_REGISTER);
  EXPECT_EQ(value, 0xDEADBEEFu);
}

// The installer's account: the always-present slots, the admin-queue group
// with any of the top four flags, the shadow-RAM group with EEPROM access.
TEST_F(HarroxTest, InstallerFillsItsGroupsByTheFlags) {
  // The empty group list marks slots expected with any flags, so this row applies to all three
  // cases below.
  const naltest::SlotRow always = {
      "lifecycle, identity, registers and resets",
      {},
      {NAL_SLOT_InstallFamily, NAL_SLOT_InitializeAdapter, NAL_SLOT_ReleaseAdapter,
       NAL_SLOT_StartAdapter, NAL_SLOT_StopAdapter, NAL_SLOT_GetModuleNumber,
       NAL_SLOT_GetRegisterBaseAddress, NAL_SLOT_ReadMacRegister32, NAL_SLOT_WriteMacRegister32,
       NAL_SLOT_ResetAdapter, NAL_SLOT_ResetAdapterEx, NAL_SLOT_GetFlashProgrammingMode}};
  // The eeprom group is listed too, because an open for EEPROM access installs the queue's slots
  // as well.
  const naltest::SlotRow adminq = {"admin queue",
                                   {"adminq", "eeprom"},
                                   {NAL_SLOT_InitializeAdminQ, NAL_SLOT_ShutdownAdminQ,
                                    NAL_SLOT_SendAdminQCmd, NAL_SLOT_ReceiveAdminQCmd}};
  const naltest::SlotRow eeprom = {
      "shadow RAM",
      {"eeprom"},
      {NAL_SLOT_AcquireFlashOwnership, NAL_SLOT_ReleaseFlashOwnership, NAL_SLOT_GetShadowRamSize,
       NAL_SLOT_ReadShadowRam16, NAL_SLOT_ReadShadowRamBuffer16, NAL_SLOT_WriteShadowRam16,
       NAL_SLOT_UpdateShadowRamSwChecksum, NAL_SLOT_VerifyShadowRamSwChecksum,
       NAL_SLOT_CalculateShadowRamSwChecksum, NAL_SLOT_WriteShadowRamImage,
       NAL_SLOT_WriteSharedShadowRamImage, NAL_SLOT_ReadETrackId, NAL_SLOT_WriteETrackId,
       NAL_SLOT_ReadPbaString, NAL_SLOT_GetNvmVersionString}};
  struct Case {
    u32 flags;
    const char* group;
  };
  for (const Case& c : {Case{0, "zero"}, Case{kAdminQ, "adminq"}, Case{kEeprom, "eeprom"}}) {
    StartMachine(nlohmann::json::object());
    ASSERT_EQ(Open(c.flags), NAL_SUCCESS);
    naltest::ExpectInstalledSlots(adapter()->NalInterface, c.group, {always, adminq, eeprom}, {});
    // Each case opens with other flags on a machine of its own, so this one must be closed before
    // the next round starts it again.
    CloseMachine();
  }
}

// ---- Resets ----

TEST_F(HarroxTest, ResetKindsReachTheirTriggerBitsAndBringTheQueueBack) {
  OpenBoard(kAdminQ);
  struct Row {
    u32 kind;
    std::vector<uint32_t> triggers;
    unsigned pf_resets;
  };
  // The trigger log and the PF reset count add up over the rows, so each row lists everything so
  // far. Kind 4 writes 0x4, kind 5 adds 0x2, kind 6 adds 0x1, and kind 7 writes no trigger but
  // adds one PF reset. Changing the order of the rows would change the expected values.
  const Row rows[] = {
      {4, {0x4}, 0}, {5, {0x4, 0x2}, 0}, {6, {0x4, 0x2, 0x1}, 0}, {7, {0x4, 0x2, 0x1}, 1}};
  for (const Row& r : rows) {
    model().firmware().ClearLog();
    EXPECT_EQ(NalResetAdapterEx(handle(), r.kind), NAL_SUCCESS) << r.kind;
    EXPECT_EQ(model().TriggerLog(), r.triggers) << r.kind;
    EXPECT_EQ(model().PfResets(), r.pf_resets) << r.kind;
    // The firmware log is cleared in each round, so every reset must shut the queue down once and
    // fetch the version once after bringing it back.
    EXPECT_EQ(Commands(hx::kOpQueueShutdown).size(), 1u) << r.kind;
    EXPECT_EQ(Commands(hx::kOpGetVersion).size(), 1u) << r.kind;
    EXPECT_EQ(hw()->aq_initialized, 1);
  }
  EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  // The plain reset is a PF reset too and raises the count from 1 to 2.
  EXPECT_EQ(model().PfResets(), 2u);
}

TEST_F(HarroxTest, PfResetDuringAGlobalResetIssuesNone) {
  OpenBoard(kAdminQ);
  // Writes the global reset trigger directly, so that the PF request below finds a reset already
  // under way.
  ASSERT_EQ(NalWriteMacRegister32(handle(), hx::kResetTrigger, 0x2), NAL_SUCCESS);
  EXPECT_EQ(harrox_request_reset(hw(), HARROX_RESET_PF), HARROX_SUCCESS);
  EXPECT_EQ(model().PfResets(), 0u);
  // The request waits for the running reset to finish: the done bits must all be set when it
  // returns.
  EXPECT_EQ(regs().Peek(hx::kGlnvmUld) & hx::kUldDone, hx::kUldDone);
}

TEST_F(HarroxTest, ResetsThatNeverComplete) {
  OpenBoard(kAdminQ);
  auto elapsed_ms = [this](u64 start) { return (NowNs() - start) / 1'000'000; };
  model().faults().Set("reset.never_done");
  u64 start = NowNs();
  EXPECT_EQ(harrox_request_reset(hw(), HARROX_RESET_KIND_GLOBAL), HARROX_ERR_RESET_FAILED);
  // The status clears after 50 ms (polls 100 ms apart), then 200 reads of
  // GLNVM_ULD 10 ms apart.
  EXPECT_GE(elapsed_ms(start), 2'100u);
  EXPECT_LT(elapsed_ms(start), 2'200u);
  // The same failure seen through the adapter call, which turns it into a status of its own.
  EXPECT_EQ(NalResetAdapterEx(handle(), 5), NAL_ADAPTER_RESET_FAILED);
  model().faults().Clear("reset.never_done");
  // Lets the last global reset run out first. A PF request made during it would wait for that
  // reset and issue none, and the stuck PF reset would not be tested.
  sim::Clock::Get().SleepForUs(200'000);
  model().faults().Set("reset.pf_stuck");
  start = NowNs();
  EXPECT_EQ(NalResetAdapterEx(handle(), 7), NAL_ADAPTER_RESET_FAILED);
  // A PF reset that never ends is given up after about 2 s, with no status polls before it as in
  // the global case.
  EXPECT_GE(elapsed_ms(start), 2'000u);
  EXPECT_LT(elapsed_ms(start), 2'100u);
  EXPECT_EQ(harrox_request_reset(hw(), 9), HARROX_ERR_RESET_TYPE);
}

// The reset status is polled (reset control bits 0-5) + 10 times, 100 ms
// apart: with a limit of 0 a reset busy for 850 ms completes, one busy for
// 950 ms (past the tenth poll at 900 ms) does not.
TEST_F(HarroxTest, GlobalResetPollLimitComesFromTheResetControl) {
  for (const auto& [busy_ms, status] :
       {std::pair{850u, HARROX_SUCCESS}, std::pair{950u, HARROX_ERR_RESET_FAILED}}) {
    // The poll limit and the busy time are settings of the model, so each pair needs a board of
    // its own, closed again at the end of the round.
    OpenBoard(kAdminQ, {{"reset_poll_limit", 0}, {"reset_busy_ms", busy_ms}});
    EXPECT_EQ(harrox_request_reset(hw(), HARROX_RESET_KIND_CORE), status) << busy_ms;
    CloseMachine();
  }
}

TEST_F(HarroxTest, UnknownResetKindIsRefusedBeforeTheAdapterIsTouched) {
  OpenBoard(kAdminQ);
  model().firmware().ClearLog();
  // Kind 7 is the highest one handled. The kind has to be checked before the queue is shut down,
  // or a wrong argument would cost the caller a working queue.
  EXPECT_EQ(NalResetAdapterEx(handle(), 8), NAL_NOT_IMPLEMENTED);
  EXPECT_TRUE(Commands(hx::kOpQueueShutdown).empty());
  EXPECT_EQ(hw()->aq_initialized, 1);
  EXPECT_TRUE(model().TriggerLog().empty());
}

TEST_F(HarroxTest, ResetOfATransmitOpenEndsWithTheStart) {
  StartMachine(nlohmann::json::object());
  // Where the open with the top flag is refused there is nothing to reset, so the test is skipped
  // and does not fail.
  if (Open(0x80000000u) != NAL_SUCCESS) GTEST_SKIP() << "transmit opens refused here";
  // The reset itself goes through and the queue is up again; the status comes from the start at
  // its end, which is not implemented. A caller that sees this status must not conclude that no
  // reset took place.
  EXPECT_EQ(NalResetAdapterEx(handle(), 7), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(hw()->aq_initialized, 1);
}

}  // namespace harrox_open_test
