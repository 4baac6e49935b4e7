// The Ambri module's paged PHY access (M88 page registers, the wex PHY's
// wake-up pages, MMD addresses, the folded page address), the mPHY of
// AmbriAC, the PHY media mode and the line loopback, against the PHY model.
#include <algorithm>
#include <utility>
#include <vector>

#include "ambr_phy.h"
#include "ambri_module_fixture.h"
#include "nalapi_feat.h"

namespace ambrimodule {
namespace {

using sim::ambri::Phy;
using sim::ambri::PhyBusModel;
using sim::ambri::PhyConfig;

// Shared by the two lock hooks below and reset by Attach, so a test can check that each successful
// acquire was matched by a release.
struct PhyLock {
  int taken = 0;
  int released = 0;
  // Any value other than AMBR_SUCCESS makes Acquire fail with that value. Set it after Attach,
  // which puts the default back.
  s32 refuse = AMBR_SUCCESS;
};
PhyLock g_lock;

// A refused acquire returns before the count, so taken holds only the successful ones and can be
// compared directly with released.
s32 Acquire(struct ambr_hw*) {
  if (g_lock.refuse != AMBR_SUCCESS) return g_lock.refuse;
  g_lock.taken++;
  return AMBR_SUCCESS;
}
void Release(struct ambr_hw*) {
  g_lock.released++;
}

// Each test chooses two things here: the config, which decides what answers on the bus, and the
// record's type and operations, which decide the path the module takes. They have to fit together,
// because nothing in Attach checks them against each other.
class PhyPageTest : public AmbriModuleTest {
 protected:
  // The opened adapter with one PHY of the config, the record's PHY type,
  // identifier and register operations set as the group code would.
  Phy& Attach(const PhyConfig& config, ambr_phy_type type,
              s32 (*read)(struct ambr_hw*, u32, u16*) = ambr_read_phy_reg_mdic,
              s32 (*write)(struct ambr_hw*, u32, u16) = ambr_write_phy_reg_mdic) {
    Phy& phy = bus_.AddPhy(config);
    model().AttachPhy(&bus_);
    attached_ = true;
    struct ambr_hw* record = hw();
    record->phy.addr = config.addresses.front();
    record->phy.id = config.id;
    record->phy.type = type;
    record->phy.media_type = ambr_media_type_copper;
    record->phy.ops.read_reg = read;
    record->phy.ops.write_reg = write;
    record->phy.ops.acquire = Acquire;
    record->phy.ops.release = Release;
    g_lock = PhyLock{};
    // Drops the cycles made so far, so the first Cycles call of a test returns only what the test
    // itself caused.
    bus_.TakeAccesses();
    return phy;
  }
  // The bus is a member of this class and is destroyed before the base fixture, so it has to be
  // detached from the device model first.
  void TearDown() override {
    if (attached_) model().AttachPhy(nullptr);
    AmbriModuleTest::TearDown();
  }
  // Takes the accesses out of the bus, so each call covers only the time since the previous one.
  std::vector<PhyBusModel::Access> Cycles() { return bus_.TakeAccesses(); }

  PhyBusModel bus_;
  bool attached_ = false;
};

using Access = PhyBusModel::Access;

// ---- M88 page registers ----

TEST_F(PhyPageTest, M88PagesThroughRegister22Or29AndRestoresThePage) {
  // The select field is the register the page number goes through: 29 for registers 29 and up in
  // these rows, 22 for the lower ones. written_page is the page after masking, for example 0x1A5 &
  // 0xFF = 0xA5 for register 22 and 0x45 & 0x3F = 0x05 for register 29.
  struct Case {
    u32 page;
    u32 reg;
    u8 select;
    u16 written_page;
  };
  const Case cases[] = {
      {3, 16, 22, 3},
      {0x1A5, 0, 22, 0xA5},  // low 8 bits
      {5, 31, 29, 5},
      {0x45, 29, 29, 0x05},  // low 6 bits
  };
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  Phy& phy = Attach(PhyConfig::M88(0x01410CC0), ambr_phy_m88);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reg);
    // The pages in force before the access: 2 in register 22, 7 in 29.
    ASSERT_EQ(NalWritePhyRegister16(handle(), 22, 2), NAL_SUCCESS);
    ASSERT_EQ(NalWritePhyRegister16(handle(), 29, 7), NAL_SUCCESS);
    Cycles();
    // The page the access has to find and put back. The two select registers start with different
    // values, so restoring from the wrong one would show.
    const u16 saved = c.select == 22 ? 2 : 7;
    ASSERT_EQ(NalWritePhyRegister16Ex(handle(), c.page, c.reg, 0x1234), NAL_SUCCESS);
    // A paged write takes four cycles in a fixed order: read the current page, select the new one,
    // write the data, restore the old page. Each entry is PHY address, register, write flag and
    // value.
    const std::vector<Access> expected = {{1, c.select, false, saved},
                                          {1, c.select, true, c.written_page},
                                          {1, static_cast<u8>(c.reg), true, 0x1234},
                                          {1, c.select, true, saved}};
    EXPECT_EQ(Cycles(), expected);
    u16 value = 0;
    ASSERT_EQ(NalReadPhyRegister16Ex(handle(), c.page, c.reg, &value), NAL_SUCCESS);
    // Two rows cannot be read back as written. Register 0 is the control register, where the
    // restart bit 0x0200 contained in 0x1234 clears itself, and register 29 is itself overwritten
    // by the page selection around the access.
    if (c.reg != 0 && c.reg != c.select) {
      EXPECT_EQ(value, 0x1234);
    }
  }
  // The data landed in page 3 while register 22 is back at 2, the page in force before the
  // accesses.
  EXPECT_EQ(phy.Get(3, 16), 0x1234);
  EXPECT_EQ(phy.page(), 2u);

  Cycles();
  u16 value = 0;
  // Register 31 is the last one a page has, so 32 is refused before the page is touched. The empty
  // cycle list proves that no selection was started and left behind.
  EXPECT_EQ(NalReadPhyRegister16Ex(handle(), 5, 32, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWritePhyRegister16Ex(handle(), 5, 32, 1), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(Cycles().empty());
}

TEST_F(PhyPageTest, M88OutsideTheListAndOtherPhysUseTheFoldedAddress) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  // The record type is m88 as in the test above and only the identifier differs, so it is the
  // identifier that decides whether the page registers are used.
  Attach(PhyConfig::M88(0x01410C50), ambr_phy_m88);
  // (3 << 5 | 16) is no clause-22 register: the MDIC path refuses it
  // without a cycle, and the page registers are not used.
  EXPECT_NE(NalWritePhyRegister16Ex(handle(), 3, 16, 0x1234), NAL_SUCCESS);
  EXPECT_TRUE(Cycles().empty());
}

TEST_F(PhyPageTest, TarnPhyReachesThePageThroughItsOwnPageSelect) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  Phy& phy = Attach(PhyConfig::Tarn(0x02A80390), ambr_phy_tarn, ambr_read_phy_reg_tarn,
                    ambr_write_phy_reg_tarn);
  // Page and register travel to the PHY operation as one number, 769 << 5 | 17 = 0x6031, and the
  // operation splits it again into page select and register.
  ASSERT_EQ(NalWritePhyRegister16Ex(handle(), 769, 17, 0x0042), NAL_SUCCESS);
  EXPECT_EQ(phy.Get(769, 17), 0x0042);
  u16 value = 0;
  ASSERT_EQ(NalReadPhyRegister16Ex(handle(), 769, 17, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x0042);
}

TEST_F(PhyPageTest, AmbriPhyFTakesTheMmdDeviceInTheHighHalf) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAF));
  Phy& phy = Attach(PhyConfig::AmbriPhyF(0x67C9DC00), ambr_phy_AmbriPhyF,
                    ambr_read_phy_reg_AmbriPhyF, ambr_write_phy_reg_AmbriPhyF);
  // Here the first argument is an MMD device and not a page, so the address is device 7 in the
  // upper 16 bits and register 0x3C in the lower 16.
  ASSERT_EQ(NalWritePhyRegister16Ex(handle(), 7, 0x3C, 0x0006), NAL_SUCCESS);
  EXPECT_EQ(phy.Mmd(7, 0x3C), 0x0006);
  // The value is placed straight into the model, at another device and register, so the read is
  // checked without relying on the write path.
  phy.SetMmd(1, 4, 0x2040);
  u16 value = 0;
  ASSERT_EQ(NalReadPhyRegister16Ex(handle(), 1, 4, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x2040);
}

// ---- Wake-up pages ----

TEST_F(PhyPageTest, WakeUpPagesOpenUnderTheLockAndRestorePage769) {
  StartAndOpen(DeviceIdOf(ambr_AmbriO));
  Phy& phy = Attach(PhyConfig::Wex(0x01540050), ambr_phy_wex, ambr_read_phy_reg_wex,
                    ambr_write_phy_reg_wex);
  // Register 17 of page 769 opens and closes access to the wake-up pages. A known value in it lets
  // the test see that each access puts back what it found.
  phy.Set(769, 17, 0x0031);
  ASSERT_EQ(NalWritePhyRegister16Ex(handle(), 800, 0x0A, 0xBEEF), NAL_SUCCESS);
  // Pages 800 and 801 use the same register number but separate storage. The different values
  // would expose an access that mixed the two up.
  ASSERT_EQ(NalWritePhyRegister16Ex(handle(), 801, 0x0A, 0x1111), NAL_SUCCESS);
  EXPECT_EQ(phy.Wakeup(0x0A), 0xBEEF);
  EXPECT_EQ(phy.Wakeup(0x0A, true), 0x1111);
  EXPECT_EQ(phy.Get(769, 17), 0x0031);
  EXPECT_EQ(phy.page(), 769u);

  phy.SetWakeup(0x2C, 0x5A5A);
  u16 value = 0;
  ASSERT_EQ(NalReadPhyRegister16Ex(handle(), 800, 0x2C, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x5A5A);
  EXPECT_EQ(phy.Get(769, 17), 0x0031);
  // Two writes and one read, each taking and releasing the lock once for its whole sequence.
  EXPECT_EQ(g_lock.taken, 3);
  EXPECT_EQ(g_lock.released, 3);
  EXPECT_EQ(hw()->phy.addr, 1u);
}

TEST_F(PhyPageTest, WakeUpAccessWithoutTheLockTouchesNothing) {
  StartAndOpen(DeviceIdOf(ambr_AmbriO));
  Attach(PhyConfig::Wex(0x01540050), ambr_phy_wex, ambr_read_phy_reg_wex, ambr_write_phy_reg_wex);
  // This has to follow Attach, which resets g_lock and would let the acquire succeed.
  g_lock.refuse = AMBR_ERR_PHY;
  u16 value = 0;
  EXPECT_NE(NalReadPhyRegister16Ex(handle(), 800, 1, &value), NAL_SUCCESS);
  EXPECT_TRUE(Cycles().empty());
  // A lock that was not obtained must not be released, since another owner may hold it.
  EXPECT_EQ(g_lock.released, 0);
}

TEST_F(PhyPageTest, FailedWakeUpStepSkipsTheRestAndReleasesThePhy) {
  StartAndOpen(DeviceIdOf(ambr_AmbriO));
  Phy& phy = Attach(PhyConfig::Wex(0x01540050), ambr_phy_wex, ambr_read_phy_reg_wex,
                    ambr_write_phy_reg_wex);
  // The failure comes after access has been opened through page 769, so the test reaches the
  // middle of the sequence and not its first step.
  bus_.FailRegister(1, 18, true);  // the data register never answers
  phy.Set(769, 17, 0x0031);
  EXPECT_NE(NalWritePhyRegister16Ex(handle(), 800, 3, 0x7777), NAL_SUCCESS);
  EXPECT_EQ(phy.Wakeup(3), 0);
  EXPECT_EQ(g_lock.released, 1);
  // The page-769 restore belongs to the skipped steps: access stays open.
  EXPECT_EQ(phy.Get(769, 17), 0x0005);
}

// ---- mPHY ----

// A shadow RAM of the test's words (0xFFFF elsewhere) behind the adapter's
// shadow-RAM slot.
std::vector<std::pair<u32, u16>> g_nvm;
// Stands in for the adapter's read slot and always succeeds, so a word absent from g_nvm reads as
// 0xFFFF and not as an error. With duplicate offsets the last entry wins.
NAL_STATUS FakeShadowRam(NAL_ADAPTER_HANDLE, u32 Offset, u16* Value) {
  *Value = 0xFFFF;
  for (const auto& [offset, value] : g_nvm) {
    if (offset == Offset) *Value = value;
  }
  return NAL_SUCCESS;
}

// One data write paired with the address in force at that moment. The defaulted comparison lets
// whole vectors be compared, which checks the order as well.
struct MphyWrite {
  u32 control;  // register 0x24 with the address
  u32 data;
  bool operator==(const MphyWrite&) const = default;
};

class MphyTest : public AmbriModuleTest {
 protected:
  void SetUp() override {
    AmbriModuleTest::SetUp();
    StartAndOpen(DeviceIdOf(ambr_AmbriAC));
    // Tracing is switched on after the adapter has been opened, so the register writes of the
    // opening do not mix with those a test looks at.
    model().function().SetTracing(true);
  }
  // The mPHY data writes since the last call, each with the last write of
  // register 0x24 before it, and the other writes of register 0x24.
  std::vector<MphyWrite> MphyWrites(std::vector<u32>* controls = nullptr) {
    std::vector<MphyWrite> out;
    u32 control = 0;
    for (const sim::AccessRecord& r : Writes()) {
      if (r.offset == AMBR_MPHY_ADDR_CTRL) {
        control = static_cast<u32>(r.value);
        // The raw value is stored before the masking below, so controls still shows the bits that
        // the pairs leave out, such as 0x50000000.
        if (controls != nullptr) controls->push_back(control);
        control &= AMBR_MPHY_ADDRESS_MASK | AMBR_MPHY_ADDRESS_FNC_OVERRIDE;
      }
      if (r.offset == AMBR_MPHY_DATA) out.push_back({control, static_cast<u32>(r.value)});
    }
    return out;
  }
};

constexpr u32 kOverride = AMBR_MPHY_ADDRESS_FNC_OVERRIDE;

TEST_F(MphyTest, MphyRegisterReachesTheWindowOfRegister0x24) {
  // The flag in the upper half of 0x40000015 does not reach the register: only address 0x0015
  // does, and the TRUE argument adds the override bit.
  EXPECT_EQ(NalWriteMphyRegister(handle(), 0x40000015, 0xABCD, TRUE), NAL_SUCCESS);
  EXPECT_EQ(MphyWrites(), (std::vector<MphyWrite>{{0x0015 | kOverride, 0xABCD}}));
  u32 value = 1;
  EXPECT_EQ(NalReadMphyRegister(handle(), 0x15, &value), NAL_SUCCESS);
}

// Uses the plain fixture because MphyTest opens an AmbriAC, the model that does have these
// functions.
TEST_F(AmbriModuleTest, MphySlotsAreEmptyOutsideAmbriAc) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  u32 value = 0;
  EXPECT_EQ(NalReadMphyRegister(handle(), 0x15, &value), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalWriteMphyRegister(handle(), 0x15, 0, FALSE), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalApplyMphyNvmSettings(handle()), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalApplyMphyGbeSettings(handle()), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalSetMphyGbeMode(handle()), NAL_NOT_IMPLEMENTED);
  // So the mPHY loopback is refused there.
  NAL_LINK_SETTINGS settings = adapter()->LinkSettings;
  settings.LoopbackMode = NAL_AMBRI_LOOPBACK_MPHY;
  EXPECT_FALSE(_NalAmbriSetLoopbackMode(adapter(), &settings));
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_NONE);
}

TEST_F(MphyTest, BusyMphyFailsTheAccess) {
  // The busy bit reads as set however often it is polled, so the wait for the mPHY runs out. Reads
  // and writes report separate errors, and no data write may follow.
  regs().InjectFault(AMBR_MPHY_ADDR_CTRL, {.stuck_at_1 = AMBR_MPHY_BUSY});
  u32 value = 0;
  EXPECT_EQ(NalReadMphyRegister(handle(), 0x15, &value), NAL_MPHY_READ_FAILED);
  EXPECT_EQ(NalWriteMphyRegister(handle(), 0x15, 1, FALSE), NAL_MPHY_WRITE_FAILED);
  EXPECT_EQ(NalSetMphyGbeMode(handle()), NAL_MPHY_WRITE_FAILED);
  EXPECT_TRUE(MphyWrites().empty());
}

TEST_F(MphyTest, NvmSectionAppliesEachAddressWithTheDataEntryRightAfterIt) {
  adapter()->NalInterface.ReadShadowRam16 = FakeShadowRam;
  constexpr u32 kSection = 0x100;
  // Each entry is three words: kind, low half, high half. Kind 9 carries an address and kind 900
  // the data for it, so {9, 0x0015, 0x4000} and {900, 0x1A20, 0x1306} give address 0x40000015 and
  // data 0x13061A20.
  const u16 entries[][3] = {
      {9, 0x0015, 0x4000},   {900, 0x1A20, 0x1306},  // applied, line flag
      {9, 0xC002, 0x0000},   {5, 0x0000, 0x0000},    // another kind: nothing for it
      {900, 0x0001, 0x0002},                         // data without an address
      {9, 0x0000, 0x5000},   {900, 0x0770, 0x0060},  // the gigabit address
      {9, 0xC003, 0x0000},   {900, 0xBEEF, 0x0000},  // bits 14-15: no line flag
      {900, 0x1111, 0x2222},                         // past the section's length
  };
  // Word 0x27 points to the section, whose first word is its length in words. 27 words cover nine
  // entries of three, so the tenth lies outside. The entries themselves start two words after the
  // section's beginning.
  g_nvm = {{0x27, kSection}, {kSection, 27}};
  u32 word = kSection + 2;
  for (const auto& e : entries) {
    for (u16 v : e) g_nvm.emplace_back(word++, v);
  }
  std::vector<u32> controls;
  ASSERT_EQ(NalApplyMphyNvmSettings(handle()), NAL_SUCCESS);
  EXPECT_EQ(MphyWrites(&controls), (std::vector<MphyWrite>{{0x0015 | kOverride, 0x13061A20},
                                                           {0x0000 | kOverride, 0x00600770},
                                                           {0x0003, 0x0000BEEF}}));
  EXPECT_NE(std::find(controls.begin(), controls.end(), 0x50000000u), controls.end());

  // Both pointer values mean that there is no section, which counts as success with nothing
  // written.
  for (u16 pointer : {0x0000, 0xFFFF}) {
    g_nvm = {{0x27, pointer}};
    ASSERT_EQ(NalApplyMphyNvmSettings(handle()), NAL_SUCCESS);
    EXPECT_TRUE(Writes().empty()) << pointer;
  }
}

TEST_F(MphyTest, MphyLoopbackForcesTheMacAndSetsTheGigabitMode) {
  adapter()->NalInterface.ReadShadowRam16 = FakeShadowRam;
  // Without a section in the shadow RAM, the mPHY writes seen below can only come from the
  // loopback script itself.
  g_nvm = {{0x27, 0xFFFF}};
  NAL_LINK_SETTINGS settings = adapter()->LinkSettings;
  settings.LoopbackMode = NAL_AMBRI_LOOPBACK_MPHY;
  regs().Poke(AMBR_PCS_LCTL, 0x00010000);
  ASSERT_TRUE(_NalAmbriSetLoopbackMode(adapter(), &settings));
  std::vector<u32> controls;
  EXPECT_EQ(
      MphyWrites(&controls),
      (std::vector<MphyWrite>{{0x0015, 0x13061A20}, {0x0024, 0x1E00001C}, {0x0004, 0x00600770}}));
  EXPECT_EQ(std::count(controls.begin(), controls.end(), 0x50000000u), 2);
  // Of the masked bits only 0x0100 has to be clear, which leaves 0x0200, gigabit, in the speed
  // field 0x0300.
  EXPECT_EQ(regs().Peek(AMBR_CTRL) & 0x1B41, 0x1A41u);
  // The seeded bit 0x10000 has to be gone and, of the low six bits, exactly 0x39 set.
  EXPECT_EQ(regs().Peek(AMBR_PCS_LCTL) & 0x1003F, 0x39u);
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_MPHY);

  // The mode recorded by the successful call above must not survive a failed one, or the adapter
  // would claim a loopback that is not set up.
  regs().InjectFault(AMBR_MPHY_ADDR_CTRL, {.stuck_at_1 = AMBR_MPHY_BUSY});
  EXPECT_FALSE(_NalAmbriSetLoopbackMode(adapter(), &settings));
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_NONE);
}

// ---- PHY media mode ----

// Mode 2 reads page 1 register 5, which the model does not page.
TEST_F(PhyPageTest, PhyMediaModeReadsTheFibreBitOfPageOne) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAC));
  Phy& phy = Attach(PhyConfig::M88(0x01410DD0), ambr_phy_m88);
  struct Case {
    u16 mode;
    u8 reg;
    u16 value;
    ambr_media_type media;
  };
  // The two values are complements, so bit 0x0400 alone can decide the result: set gives fibre,
  // and clear gives copper even with all the other bits set.
  const Case cases[] = {
      {3, 17, 0x0400, ambr_media_type_fiber},
      {3, 17, 0xFBFF, ambr_media_type_copper},
  };
  for (const Case& c : cases) {
    phy.Set(1, c.reg, c.value);
    EXPECT_EQ(_NalAmbriSetPhyMediaMode(handle(), c.mode), NAL_SUCCESS);
    EXPECT_EQ(hw()->phy.media_type, c.media) << c.mode << " " << c.value;
  }
  EXPECT_EQ(_NalAmbriSetPhyMediaMode(handle(), 4), NAL_INVALID_PARAMETER);
}

// ---- Line loopback ----

// The line-loopback bit at (page, reg): set, refused while another
// loopback mode is active, cleared whatever the mode.
void CheckLineLoopback(NAL_ADAPTER_HANDLE handle, Phy& phy, u32 page, u8 reg) {
  NAL_AMBRI_PRIVATE_DATA* data = _NalAmbriGetPrivateData(handle);
  phy.Set(page, reg, 0x0101);
  ASSERT_EQ(NalSetLineLoopback(handle, TRUE), NAL_SUCCESS);
  EXPECT_EQ(phy.Get(page, reg), 0x4101);
  data->LoopbackMode = NAL_AMBRI_LOOPBACK_MAC;
  phy.Set(page, reg, 0x0101);
  EXPECT_EQ(NalSetLineLoopback(handle, TRUE), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(phy.Get(page, reg), 0x0101);
  // The bit is set by hand because the module has just refused to. The MAC mode is still recorded,
  // so this also shows that clearing does not depend on the mode.
  phy.Set(page, reg, 0x4101);
  ASSERT_EQ(NalSetLineLoopback(handle, FALSE), NAL_SUCCESS);
  EXPECT_EQ(phy.Get(page, reg), 0x0101);
}

TEST_F(PhyPageTest, LineLoopbackOfTheWexPhyIsPage2Register21) {
  StartAndOpen(DeviceIdOf(ambr_AmbriO));
  Phy& phy = Attach(PhyConfig::Wex(0x01540050), ambr_phy_wex, ambr_read_phy_reg_wex,
                    ambr_write_phy_reg_wex);
  CheckLineLoopback(handle(), phy, 2, 21);
}

TEST_F(PhyPageTest, LineLoopbackOfAmbriKIsRegister20) {
  StartAndOpen(DeviceIdOf(ambr_AmbriK));
  Phy& phy = Attach(PhyConfig::M88(0x01410CC0), ambr_phy_m88);
  CheckLineLoopback(handle(), phy, 0, 20);
}

TEST_F(PhyPageTest, LineLoopbackRefusesOtherMediaAndPhys) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  Attach(PhyConfig::M88(0x01410CC0), ambr_phy_m88);
  EXPECT_EQ(NalSetLineLoopback(handle(), TRUE), NAL_NOT_IMPLEMENTED);  // m88 outside AmbriK
  // The type now has a line loopback, as the AmbriO test shows, so this case is about the SerDes
  // medium. It has to be refused without a PHY cycle.
  hw()->phy.type = ambr_phy_wex;
  hw()->phy.media_type = ambr_media_type_internal_serdes;
  Cycles();
  EXPECT_EQ(NalSetLineLoopback(handle(), TRUE), NAL_NOT_IMPLEMENTED);
  EXPECT_TRUE(Cycles().empty());
}

}  // namespace
}  // namespace ambrimodule
