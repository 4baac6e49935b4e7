// The module's operations of the chipset-integrated models through the
// library's open: K1, the FIFO access switch, the jumbo-frame workaround,
// the tool's software flag as the PHY lock, the platform flash through the
// public flash operations and the controller's software-sequencing cycles.
#include <gmock/gmock.h>

#include <memory>
#include <ostream>
#include <vector>

#include "ambr_AmbriO.h"
#include "ambri_i.h"
#include "ambri_module_fixture.h"
#include "nalapi_flash.h"
#include "sim/models/ambri_chipset.h"
#include "sim/models/ambri_phy.h"

namespace ambrimodule {
namespace {

using sim::ambri::PhyConfig;

class ChipsetModuleTest : public AmbriModuleTest {
 protected:
  // The group's board with a dn PHY (a tarn_3 on AmbriO to AmbriQ), opened.
  void OpenGroup(ambr_mac_type type, nlohmann::json params = nlohmann::json::object(),
                 u32 flags = NAL_AMBRI_INIT_FLASH | NAL_AMBRI_INIT_NVM_ACCESS) {
    params["device_id"] = DeviceIdOf(type);
    StartMachine(params);
    buses_.push_back(std::make_unique<sim::ambri::PhyBusModel>());
    buses_.back()->AddPhy(type <= ambr_AmbriQ ? PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3)
                                              : PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false));
    model().AttachPhy(buses_.back().get());
    // The flash identified and the NVM reachable, as the flash tools open.
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
  }
  void TearDown() override {
    CloseMachine();
    model().AttachPhy(nullptr);
    AmbriModuleTest::TearDown();
  }
  sim::ambri::ChipsetPart& chipset() { return model().chipset(); }
  u32 Reg(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  u32 Window32(u32 offset) { return ambr_read_flash_reg32(handle(), hw()->flash_address, offset); }

  // Every board's PHY bus, kept until the test ends.
  std::vector<std::unique_ptr<sim::ambri::PhyBusModel>> buses_;
};

TEST_F(ChipsetModuleTest, TheToolsSoftwareFlagIsThePhyLock) {
  OpenGroup(ambr_AmbriT);
  EXPECT_EQ(hw()->phy.ops.acquire, ambr_acquire_swflag_AmbriO_bq);
  EXPECT_EQ(hw()->phy.ops.release, ambr_release_swflag_AmbriO_bq);
  // A flag firmware holds does not keep the tool from the PHY.
  chipset().SetSoftwareFlagHeld(true);
  EXPECT_EQ(hw()->phy.ops.acquire(hw()), AMBR_SUCCESS);
  hw()->phy.ops.release(hw());
}

TEST_F(ChipsetModuleTest, K1IsSwitchedInTheInterconnect) {
  OpenGroup(ambr_AmbriS);
  ASSERT_EQ(NalEnableK1(handle(), TRUE), NAL_SUCCESS);
  EXPECT_NE(chipset().tresk(AMBR_TRESK_K1_CONFIG) & AMBR_TRESK_K1_ENABLE, 0);
  ASSERT_EQ(NalEnableK1(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(chipset().tresk(AMBR_TRESK_K1_CONFIG) & AMBR_TRESK_K1_ENABLE, 0);
  // The flag is given back after the change.
  EXPECT_EQ(Reg(AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_SWFLAG, 0u);
  // A change that fails (here the PHY lock) answers the bad-handle status.
  hw()->phy.ops.acquire = [](struct ambr_hw*) -> s32 { return AMBR_ERR_PHY; };
  EXPECT_EQ(NalEnableK1(handle(), TRUE), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(chipset().tresk(AMBR_TRESK_K1_CONFIG) & AMBR_TRESK_K1_ENABLE, 0);
}

// The interconnect keeps K1 across the device reset: the module's reset
// switches it off on AmbriR and AmbriS (NAL MAC types 53 and 54) and leaves
// it on elsewhere.
TEST_F(ChipsetModuleTest, TheResetSwitchesK1Off) {
  for (const ambr_mac_type type : {ambr_AmbriR, ambr_AmbriS, ambr_AmbriT}) {
    SCOPED_TRACE(type);
    OpenGroup(type);
    chipset().tresk(AMBR_TRESK_K1_CONFIG) |= AMBR_TRESK_K1_ENABLE;
    ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
    EXPECT_EQ((chipset().tresk(AMBR_TRESK_K1_CONFIG) & AMBR_TRESK_K1_ENABLE) != 0,
              type == ambr_AmbriT);
    CloseMachine();
    model().AttachPhy(nullptr);
  }
}

// The reset ends with the jumbo-frame workaround on where it exists.
TEST_F(ChipsetModuleTest, TheResetEndsWithTheJumboWorkaroundOn) {
  // NAL MAC types 54, 55, 57 and 58 (AmbriS, AmbriT, AmbriU, AmbriV).
  for (const ambr_mac_type type : {ambr_AmbriR, ambr_AmbriS, ambr_AmbriT, ambr_AmbriW}) {
    SCOPED_TRACE(type);
    OpenGroup(type);
    ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
    EXPECT_EQ((Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_JUMBO) != 0,
              type == ambr_AmbriS || type == ambr_AmbriT);
    CloseMachine();
    model().AttachPhy(nullptr);
  }
}

TEST_F(ChipsetModuleTest, FifoAccessSwitchesThePacketBufferEcc) {
  OpenGroup(ambr_AmbriU);
  ASSERT_EQ(NalConfigureFifoAccess(handle(), TRUE), NAL_SUCCESS);
  EXPECT_NE(Reg(AMBR_PBECCSTS) & 0x00010000, 0u);
  ASSERT_EQ(NalConfigureFifoAccess(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Reg(AMBR_PBECCSTS) & 0x00010000, 0u);
}

TEST_F(ChipsetModuleTest, JumboWorkaroundLoadsTheBroadcastEntryAndMarksEntriesValid) {
  OpenGroup(ambr_AmbriT);
  const u32 n = NalGetReceiveAddressCount(handle());
  ASSERT_LT(n, 16u);
  ASSERT_EQ(NalSetJumboFramesWorkaround(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Reg(AMBR_RAL(n)), 0xFFFFFFFFu);
  EXPECT_EQ(Reg(AMBR_RAH(n)) & 0xFFFF, 0xFFFFu);
  for (u32 k = 0; k <= n; k++) EXPECT_NE(Reg(AMBR_RAH(k)) & AMBR_RAH_AV, 0u) << k;
  EXPECT_NE(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_JUMBO, 0u);
  EXPECT_EQ(Reg(AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_SWFLAG, 0u);
  ASSERT_EQ(NalSetJumboFramesWorkaround(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_JUMBO, 0u);
}

TEST_F(ChipsetModuleTest, JumboWorkaroundIsRefusedWhenTheFlagCannotBeTaken) {
  OpenGroup(ambr_AmbriS);
  chipset().SetSoftwareFlagHeld(true);
  EXPECT_NE(NalSetJumboFramesWorkaround(handle(), TRUE), NAL_SUCCESS);
}

// The start's fix of AmbriU and AmbriV, before the rings are set up.
TEST_F(ChipsetModuleTest, StartAppliesTheWorkaroundOfAmbriUAndAmbriV) {
  for (const ambr_mac_type type : {ambr_AmbriT, ambr_AmbriU, ambr_AmbriV}) {
    SCOPED_TRACE(type);
    OpenGroup(type, nlohmann::json::object(), NAL_AMBRI_INIT_TXRX);
    regs().Poke(0x5BBC, 0);
    regs().Poke(AMBR_TXQ_ARB0, 0x10000000);
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    const bool applied = type != ambr_AmbriT;
    EXPECT_EQ((Reg(0x5BBC) & 0x2000) != 0, applied);
    // Bit 28 cleared, bit 29 set (the ring set-up keeps both on the others).
    EXPECT_EQ(Reg(AMBR_TXQ_ARB0) & (applied ? 0x30000000 : 0x20000000), applied ? 0x20000000u : 0u);
    CloseMachine();
    model().AttachPhy(nullptr);
  }
}

// ---- Platform flash through the public operations ----

TEST_F(ChipsetModuleTest, FlashOperationsReachTheNvmRegion) {
  for (const ambr_mac_type type : {ambr_AmbriR, ambr_AmbriU, ambr_AmbriV}) {
    SCOPED_TRACE(type);
    OpenGroup(type);
    chipset().SetBankWord(1, 0x10, 0xFFFF);
    const u32 bank1 = chipset().bank_bytes();
    ASSERT_EQ(NalWriteFlash16(handle(), bank1 + 0x20, 0x1234), NAL_SUCCESS);
    EXPECT_EQ(chipset().BankWord(1, 0x10), 0x1234);
    u16 word = 0;
    ASSERT_EQ(NalReadFlash16(handle(), bank1 + 0x20, &word), NAL_SUCCESS);
    EXPECT_EQ(word, 0x1234);
    ASSERT_EQ(NalWriteFlash32(handle(), bank1 + 0x40, 0x89ABCDEF), NAL_SUCCESS);
    u32 dword = 0;
    ASSERT_EQ(NalReadFlash32(handle(), bank1 + 0x40, &dword), NAL_SUCCESS);
    EXPECT_EQ(dword, 0x89ABCDEFu);
    // Erasing the spare bank leaves the valid one alone.
    ASSERT_EQ(NalEraseFlashRegion(handle(), bank1, bank1), NAL_SUCCESS);
    EXPECT_EQ(chipset().BankWord(1, 0x10), 0xFFFF);
    EXPECT_EQ(chipset().ValidBank(), 0);
    CloseMachine();
    model().AttachPhy(nullptr);
  }
}

// A region is erased from the sector holding its first byte to the one
// holding its last: one that starts inside a sector reaches one sector
// further than its rounded-down start plus its size.
TEST_F(ChipsetModuleTest, RegionEraseCoversEverySectorOfTheRegion) {
  OpenGroup(ambr_AmbriR, {{"nvm_region_size", 0x10000u}});  // two 32 KB banks
  const u32 bank1 = chipset().bank_bytes();
  ASSERT_EQ(bank1, 0x8000u);
  const u32 bytes[] = {0x0000, 0x0800, 0x1400, 0x17FE, 0x1FFE, 0x2000};
  for (u32 b : bytes) chipset().SetBankWord(1, b / 2, 0x1234);
  ASSERT_EQ(NalEraseFlashRegion(handle(), bank1 + 0x800, 0x1000), NAL_SUCCESS);
  for (u32 b : bytes) {
    EXPECT_EQ(chipset().BankWord(1, b / 2), b < 0x2000 ? 0xFFFF : 0x1234) << std::hex << b;
  }
  EXPECT_EQ(chipset().ValidBank(), 0);
  EXPECT_EQ(NalEraseFlashRegion(handle(), bank1, 0), NAL_INVALID_PARAMETER);
  // A region whose last sector would lie past the NVM region is refused.
  const u32 size = adapter()->FlashInfo.FlashSize;
  ASSERT_EQ(size, 0x10000u);
  chipset().SetBankWord(1, (bank1 - 2) / 2, 0x1234);
  EXPECT_EQ(NalEraseFlashRegion(handle(), size - 0x800, 0x1000), NAL_INVALID_PARAMETER);
  EXPECT_EQ(chipset().BankWord(1, (bank1 - 2) / 2), 0x1234);
}

// ---- Software sequencing ----

TEST_F(ChipsetModuleTest, ReadIdOfAnSstPartWithEqualBytesBecomesEfbf) {
  OpenGroup(ambr_AmbriR, {{"platform_flash_jedec", 0xBFBF00u}, {"platform_flash_device", 0xBFu}});
  ASSERT_NE(hw()->flash_address, nullptr);
  const u32 menu[2] = {0x04030201u, 0x00009005u};
  ASSERT_EQ(_NalAmbriWriteFlashOpcodeMenu(handle(), menu), NAL_SUCCESS);
  ASSERT_EQ(_NalAmbriWriteFlashOpcodeTypes(handle(), 0xFA6F), NAL_SUCCESS);
  u16 id = 0;
  ASSERT_EQ(_NalAmbriReadFlashIdViaController(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0xEFBF);
}

TEST_F(ChipsetModuleTest, RegionEraseStepsByFourKilobytesFromTheOffset) {
  OpenGroup(ambr_AmbriR, {{"platform_flash_size", 0x100000u}});
  const u32 menu[2] = {0x04030201u, 0xD8209F05u};
  ASSERT_EQ(_NalAmbriWriteFlashOpcodeMenu(handle(), menu), NAL_SUCCESS);
  ASSERT_EQ(_NalAmbriWriteFlashOpcodeTypes(handle(), 0xFA6F), NAL_SUCCESS);
  ambr_write_flash_reg16(handle(), hw()->flash_address, 0x94, 0x5006);
  struct Case {
    u32 size;
    size_t erases;
  };
  for (const Case& c : {Case{4096 + 1, 2}, Case{4096, 1}}) {
    SCOPED_TRACE(c.size);
    chipset().TakeCycles();
    ASSERT_EQ(_NalAmbriEraseFlashRegionByCycle(handle(), 0x20000 + 2048, c.size), NAL_SUCCESS);
    size_t erases = 0;
    for (const auto& cycle : chipset().TakeCycles()) erases += cycle.kind == (0x100 | 0x20);
    EXPECT_EQ(erases, c.erases);
  }
}

TEST_F(ChipsetModuleTest, SoftwareCycleErrorsAndTimeoutsHaveTheirStatuses) {
  OpenGroup(ambr_AmbriR);
  const u32 menu[2] = {0x04030201u, 0xD8209F05u};
  ASSERT_EQ(_NalAmbriWriteFlashOpcodeMenu(handle(), menu), NAL_SUCCESS);
  model().faults().Set("chipset.fail_next_cycles", 1);
  u8 byte = 0;
  EXPECT_EQ(_NalAmbriReadFlashByteByCycle(handle(), 0x100, &byte), NAL_HARDWARE_FAILURE);
  EXPECT_EQ(_NalAmbriReadFlashByteByCycle(handle(), 0x100, &byte), NAL_SUCCESS);
  // A cycle that never completes runs out of its polls.
  model().faults().Set("chipset.cycle_never_completes");
  EXPECT_EQ(_NalAmbriReadFlashByteByCycle(handle(), 0x100, &byte), NAL_TIMEOUT_ERROR);
}

// ---- Identification by read-ID opcodes and the cycle recipes ----

// The software cycles since the last look, as the chip saw them: the
// opcode, its address and data bytes, and the prefix opcode sent before it.
struct SwCycle {
  u32 opcode, address, bytes, prefix;
  bool operator==(const SwCycle&) const = default;
};
std::ostream& operator<<(std::ostream& os, const SwCycle& c) {
  return os << std::hex << "{0x" << c.opcode << " at 0x" << c.address << ", " << c.bytes
            << " bytes, prefix 0x" << c.prefix << "}";
}
std::vector<SwCycle> SwCycles(sim::ambri::ChipsetPart& chipset) {
  std::vector<SwCycle> out;
  for (const auto& c : chipset.TakeCycles()) {
    if (c.kind & 0x100) out.push_back({c.kind & 0xFF, c.address, c.bytes, c.prefix});
    EXPECT_FALSE(c.error) << std::hex << c.kind << " at " << c.address;
  }
  return out;
}

TEST_F(ChipsetModuleTest, FlashIsIdentifiedByTheFirstReadIdOpcodeGivingAFlashId) {
  struct Case {
    const char* name;
    u32 jedec, device;  // the chip's identification bytes
    NAL_STATUS status;
    std::vector<u32> opcodes;  // the read-ID opcodes tried, in order
    u16 part_id;
    u32 part_size;
    u32 menu_high;  // 0x9C: read status, read ID, sector and block erase
    u16 prefixes;
  };
  const Case cases[] = {
      // 0x90 answers the SST part of the table: its row, size and opcodes.
      {"sst", 0xBF2541, 0x41, NAL_SUCCESS, {0x90}, 0xBF41, 0x200000, 0xD8209005, 0x5006},
      // The first answers are empty; 0x15's unknown id is still a flash:
      // the generic part with the 64 KB default.
      {"unknown", 0x004014, 0x00, NAL_SUCCESS, {0x90, 0xAB, 0x15}, 0xFDFD, 0x10000, 0xD8201505,
       0x0006},
      {"none", 0x000000, 0x00, NAL_FLASH_BAD_IMAGE, {0x90, 0xAB, 0x15, 0x9F}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenGroup(ambr_AmbriR, {{"platform_flash_size", 0x200000u},
                            {"platform_flash_jedec", c.jedec},
                            {"platform_flash_device", c.device}});
    chipset().TakeCycles();
    ASSERT_EQ(_NalAmbriIdFlashByOpcodes(handle()), c.status);
    std::vector<u32> tried;
    for (const SwCycle& cycle : SwCycles(chipset())) {
      EXPECT_EQ(cycle.bytes, 3u);
      tried.push_back(cycle.opcode);
    }
    EXPECT_EQ(tried, c.opcodes);
    if (c.status == NAL_SUCCESS) {
      const NAL_FLASH_INFO& flash = adapter()->FlashInfo;
      EXPECT_EQ(flash.Part.FlashId, c.part_id);
      EXPECT_EQ(flash.Part.FlashSize, c.part_size);
      EXPECT_EQ(Window32(0x98), 0x04030201u);
      EXPECT_EQ(Window32(0x9C), c.menu_high);
      EXPECT_EQ(ambr_read_flash_reg16(handle(), hw()->flash_address, 0x94), c.prefixes);
      EXPECT_EQ(ambr_read_flash_reg16(handle(), hw()->flash_address, 0x96), 0xFA6F)
          << "opcode types";
    }
    CloseMachine();
    model().AttachPhy(nullptr);
  }
}

TEST_F(ChipsetModuleTest, SoftwareCycleRecipesReachTheChip) {
  // An SST part: prefix 0 is write enable (0x06), prefix 1 enable-write-status (0x50).
  OpenGroup(ambr_AmbriR, {{"platform_flash_size", 0x200000u},
                          {"platform_flash_jedec", 0xBF2541u},
                          {"platform_flash_device", 0x41u}});
  ASSERT_EQ(_NalAmbriIdFlashByOpcodes(handle()), NAL_SUCCESS);
  std::vector<u8>& chip = chipset().flash();
  chip[0x130100] = 0x5A;
  chipset().TakeCycles();
  using Cycles = std::vector<SwCycle>;

  // The cycle's address is the offset's low 24 bits.
  u8 byte = 0;
  ASSERT_EQ(_NalAmbriReadFlashByteByCycle(handle(), 0x1130100, &byte), NAL_SUCCESS);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(SwCycles(chipset()), (Cycles{{0x03, 0x130100, 1, 0}}));
  // A program goes after the write-enable prefix (the chip refuses it without).
  ASSERT_EQ(_NalAmbriWriteFlashByteByCycle(handle(), 0x30101, 0x3C), NAL_SUCCESS);
  EXPECT_EQ(chip[0x30101], 0x3C);
  EXPECT_EQ(SwCycles(chipset()), (Cycles{{0x02, 0x30101, 1, 0x06}}));
  u16 id = 0;
  ASSERT_EQ(_NalAmbriReadFlashIdViaController(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0xBF41);
  EXPECT_EQ(SwCycles(chipset()), (Cycles{{0x90, 0, 3, 0}}));
  ASSERT_EQ(_NalAmbriFlashWriteDisableByCycle(handle()), NAL_SUCCESS);
  EXPECT_EQ(SwCycles(chipset()), (Cycles{{0x04, 0, 1, 0}})) << "no data, count cleared";
  // The SST part's write enable writes the status (the cycle status byte's
  // bits 0x32: none) behind the enable-write-status prefix, once a cycle
  // has ended.
  ASSERT_EQ(_NalAmbriFlashWriteEnableByCycle(handle()), NAL_SUCCESS);
  EXPECT_EQ(SwCycles(chipset()), (Cycles{{0x01, 0, 1, 0x50}}));
  ASSERT_EQ(_NalAmbriWaitFlashCycleIdle(handle()), NAL_SUCCESS);
  EXPECT_EQ(Window32(0x90) & 0xFF, 0u) << "done and error cleared";
  ASSERT_EQ(_NalAmbriUnprotectSstFlash(handle()), NAL_SUCCESS);
  EXPECT_TRUE(SwCycles(chipset()).empty()) << "no cycle had ended";
  // Other makers' parts need no write enable.
  for (const u16 other : {0xEF40, 0x9D7D}) {
    adapter()->FlashInfo.Part.FlashId = other;
    ASSERT_EQ(_NalAmbriReadFlashByteByCycle(handle(), 0x30100, &byte), NAL_SUCCESS);
    chipset().TakeCycles();
    ASSERT_EQ(_NalAmbriFlashWriteEnableByCycle(handle()), NAL_SUCCESS);
    EXPECT_TRUE(SwCycles(chipset()).empty()) << std::hex << other;
  }

  // The whole part by blocks, each after its write enable, the controller
  // left idle.
  adapter()->FlashInfo.Part.FlashSize = 0x40000;
  adapter()->FlashInfo.Part.LargeBlockSize = 0x10000;
  for (u32 block = 0; block < 4; block++) chip[block * 0x10000 + 0x8000] = 0;
  ASSERT_EQ(_NalAmbriEraseFlashByCycle(handle()), NAL_SUCCESS);
  EXPECT_EQ(SwCycles(chipset()), (Cycles{{0xD8, 0x00000, 1, 0x06},
                                         {0xD8, 0x10000, 1, 0x06},
                                         {0xD8, 0x20000, 1, 0x06},
                                         {0xD8, 0x30000, 1, 0x06}}));
  for (u32 block = 0; block < 4; block++) EXPECT_EQ(chip[block * 0x10000 + 0x8000], 0xFF);
  EXPECT_EQ(Window32(0x90) & 0x0C, 0u);
  adapter()->FlashInfo.Part.LargeBlockSize = 0;
  EXPECT_EQ(_NalAmbriEraseFlashByCycle(handle()), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(SwCycles(chipset()).empty());
  // A region by 4 KB sectors from its own offset, after the status write
  // (a cycle has ended); nothing to erase is a failure.
  ASSERT_EQ(_NalAmbriReadFlashByteByCycle(handle(), 0x30100, &byte), NAL_SUCCESS);
  chipset().TakeCycles();
  chip[0x30800] = chip[0x31900] = chip[0x32000] = 0;
  ASSERT_EQ(_NalAmbriEraseFlashRegionByCycle(handle(), 0x30800, 0x1100), NAL_SUCCESS);
  EXPECT_EQ(SwCycles(chipset()),
            (Cycles{{0x01, 0, 1, 0x50}, {0x20, 0x30800, 1, 0x06}, {0x20, 0x31800, 1, 0x06}}));
  EXPECT_EQ(chip[0x30800], 0xFF);
  EXPECT_EQ(chip[0x31900], 0xFF);
  EXPECT_EQ(chip[0x32000], 0);
  EXPECT_EQ(_NalAmbriEraseFlashRegionByCycle(handle(), 0x30000, 0), NAL_INVALID_ADAPTER_HANDLE);
  for (const SwCycle& cycle : SwCycles(chipset())) EXPECT_NE(cycle.opcode, 0x20u);
}

TEST_F(ChipsetModuleTest, WaitForAnIdleControllerIsBounded) {
  OpenGroup(ambr_AmbriR);
  model().faults().Set("chipset.cycle_in_progress_forever");
  const u64 start = sim::Clock::Get().NowNs();
  EXPECT_EQ(_NalAmbriWaitFlashCycleIdle(handle()), NAL_TIMEOUT_ERROR);
  EXPECT_GE(sim::Clock::Get().NowNs() - start, 5'000'000ull) << "5000 polls of 1 us";
  // A status that shows an error needs no wait: it is cleared at once.
  model().faults().Clear("chipset.cycle_in_progress_forever");
  model().faults().Set("chipset.fail_next_cycles", 1);
  EXPECT_EQ(_NalAmbriRunFlashCycle(handle(), 5000), NAL_HARDWARE_FAILURE);
  model().faults().Set("chipset.cycle_in_progress_forever");
  EXPECT_EQ(_NalAmbriWaitFlashCycleIdle(handle()), NAL_SUCCESS);
  EXPECT_EQ(Window32(0x90) & 0x0C, 0u);
}

TEST_F(ChipsetModuleTest, DescriptorSizesTheFlash) {
  for (const bool descriptor_valid : {true, false}) {
    SCOPED_TRACE(descriptor_valid);
    OpenGroup(ambr_AmbriR, {{"platform_flash_size", 0x200000u}});
    std::vector<u8>& chip = chipset().flash();
    const u8 header[] = {0x5A, 0xA5, 0xF0, 0x0F, 0x03, 0x00};
    std::copy(std::begin(header), std::end(header), chip.begin());
    chip[0x30] = 0x0D;  // the first component: 0x80000 << (0x0D & 7)
    if (!descriptor_valid) {
      // Only software sequencing reaches the chip: its read at index 2.
      ASSERT_EQ(_NalAmbriIdFlashByOpcodes(handle()), NAL_SUCCESS);
      chipset().SetDescriptorValid(false);
    }
    ASSERT_EQ(_NalAmbriSizeFlashFromDescriptor(handle()), NAL_SUCCESS);
    const NAL_FLASH_INFO& flash = adapter()->FlashInfo;
    EXPECT_EQ(flash.FlashSize, 0x1000000u);
    EXPECT_EQ(flash.FlashChipSize, 0x1000000u);
    EXPECT_EQ(flash.Part.FlashSize, 0x1000000u);
    const NAL_ADAPTER_INTERFACE& ops = adapter()->NalInterface;
    EXPECT_EQ(ops.ReadFlash8 == _NalAmbriReadFlashByteByCycle, !descriptor_valid);
    EXPECT_EQ(ops.WriteFlash8 == _NalAmbriWriteFlashByteByCycle, !descriptor_valid);
    EXPECT_EQ(ops.EraseFlashImage == _NalAmbriEraseFlashByCycle, !descriptor_valid);
    EXPECT_EQ(ops.EraseFlashRegion == _NalAmbriEraseFlashRegionByCycle, !descriptor_valid);
    EXPECT_EQ(ops.FlashWriteEnable == _NalAmbriFlashWriteEnableByCycle, !descriptor_valid);
    EXPECT_EQ(ops.FlashWriteDisable == _NalAmbriFlashWriteDisableByCycle, !descriptor_valid);
    // Without the signature nothing is sized.
    chip[3] = 0x0E;
    adapter()->FlashInfo.FlashSize = 0x1234;
    EXPECT_EQ(_NalAmbriSizeFlashFromDescriptor(handle()), NAL_FLASH_BAD_IMAGE);
    EXPECT_EQ(adapter()->FlashInfo.FlashSize, 0x1234u);
    CloseMachine();
    model().AttachPhy(nullptr);
  }
}

TEST_F(ChipsetModuleTest, FlashAccessorFailuresHaveTheirStatuses) {
  OpenGroup(ambr_AmbriR);
  const u32 bank1 = chipset().bank_bytes();
  u8 byte = 0;
  u16 word = 0;
  u32 dword = 0;
  EXPECT_EQ(_NalAmbriReadFlash8AmbriO(handle(), bank1, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalAmbriReadFlash32AmbriO(nullptr, bank1, &dword), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalAmbriWriteFlash16AmbriO(nullptr, bank1, 0), NAL_INVALID_PARAMETER);
  // Every attempt of a cycle fails: the public statuses of reads and writes.
  model().faults().Set("chipset.fail_next_cycles", 1000);
  EXPECT_EQ(NalReadFlash8(handle(), bank1, &byte), NAL_FLASH_READ_FAILED);
  EXPECT_EQ(NalReadFlash16(handle(), bank1, &word), NAL_FLASH_READ_FAILED);
  EXPECT_EQ(NalWriteFlash8(handle(), bank1, 0), NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(NalWriteFlash16(handle(), bank1, 0), NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(NalEraseFlashImage(handle()), NAL_FLASH_WRITE_FAILED);
  model().faults().Clear("chipset.fail_next_cycles");
  // A dword whose first half cannot be read or written fails, though its
  // second half goes through (11 attempts a cycle).
  chipset().SetBankWord(1, 0, 0x1111);
  chipset().SetBankWord(1, 1, 0x2222);
  model().faults().Set("chipset.fail_next_reads", 11);
  EXPECT_EQ(NalReadFlash32(handle(), bank1, &dword), NAL_FLASH_READ_FAILED);
  model().faults().Set("chipset.fail_next_writes", 11);
  EXPECT_EQ(NalWriteFlash32(handle(), bank1 + 4, 0), NAL_FLASH_WRITE_FAILED);
  model().faults().Clear("chipset.fail_next_cycles");
  ASSERT_EQ(NalReadFlash32(handle(), bank1, &dword), NAL_SUCCESS);
  EXPECT_EQ(dword, 0x22221111u);
  ASSERT_EQ(NalReadFlash8(handle(), bank1 + 1, &byte), NAL_SUCCESS);
  EXPECT_EQ(byte, 0x11);
  // The whole image: both banks, each erase's failure reported.
  const u32 base = chipset().region_base();
  chipset().SetProtectedRange(base + bank1, base + 2 * bank1);
  EXPECT_EQ(NalEraseFlashImage(handle()), NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(NalEraseFlashRegion(handle(), bank1, 0x1000), NAL_FLASH_WRITE_FAILED);
  chipset().SetProtectedRange(base, base + bank1);
  EXPECT_EQ(NalEraseFlashImage(handle()), NAL_FLASH_WRITE_FAILED);
  chipset().SetProtectedRange(0, 0);
  ASSERT_EQ(NalEraseFlashImage(handle()), NAL_SUCCESS);
  EXPECT_EQ(chipset().BankWord(0, 0x13), 0xFFFF);
  EXPECT_EQ(chipset().BankWord(1, 0), 0xFFFF);
}

}  // namespace
}  // namespace ambrimodule
