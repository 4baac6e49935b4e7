// The Jorva module end to end on the simulated machine: claimed, opened,
// used through its operations and released; and its hardware code against
// the model's semaphore and resource registers.
#include <gtest/gtest.h>

#include "jorva_hw.h"
#include "jorva_i.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldevids.h"
#include "nalmodule.h"
#include "nalopen.h"
#include "open_support.h"
#include "sim/clock.h"

namespace {

using opentest::kJorvaAt;
using opentest::PackedLocation;

class JorvaTest : public opentest::JorvaMachineTest {
 protected:
  void SetUp() override {
    opentest::JorvaMachineTest::SetUp();
    StartMachine();
  }
  NAL_ADAPTER_HANDLE Open(u32 flags = 0) {
    NAL_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(NalInitializeAdapter(PackedLocation(kJorvaAt), nullptr, &handle, flags), NAL_SUCCESS);
    return handle;
  }
  sim::RegisterFile& regs() { return jorva_->registers(); }
};

TEST_F(JorvaTest, IsClaimedByModule9WithItsMacType) {
  NAL_DEVICE_LOCATION location = PackedLocation(kJorvaAt);
  u32 module = 0;
  ASSERT_TRUE(NalGetModuleNumberFromDeviceLocation(&location, &module));
  EXPECT_EQ(module, NAL_MODULE_JORVA);
  EXPECT_EQ(NalGetMacTypeFromDeviceLocation(&location), NAL_JORVA_MAC_TYPE);
  EXPECT_TRUE(NalIsModuleSignatureValid(&location));
  EXPECT_FALSE(NalIsDeviceInModuleScanFilter(&location));

  char text[64];
  u32 size = sizeof(text);
  EXPECT_EQ(NalGetBrandingStringByModule(&location, text, &size, NAL_MODULE_JORVA), NAL_SUCCESS);
  EXPECT_STREQ(text, "Jorva Network Controller");
}

TEST_F(JorvaTest, OpensUsesAndReleases) {
  NAL_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(_NalIsHandleValid(handle));
  EXPECT_EQ(NalGetMacType(handle), NAL_JORVA_MAC_TYPE);
  EXPECT_EQ(NalGetModuleNumber(handle), 9u);

  // The window is the device's BAR 2.
  u64 physical = 0;
  const uintptr_t base = NalGetRegisterBaseAddress(handle, &physical);
  EXPECT_NE(base, 0u);
  EXPECT_EQ(physical, jorva_->function().BarAddress(sim::jorva::kRegisterBar));

  // Register access reaches the model, up to the window's last dword.
  ASSERT_EQ(NalWriteMacRegister32(handle, sim::jorva::kResources, 0x00000A05), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(sim::jorva::kResources), 0x00000A05u);
  regs().Poke(sim::jorva::kOwners + 4, 0x11223344);
  u32 value = 0;
  ASSERT_EQ(NalReadMacRegister32(handle, sim::jorva::kOwners + 4, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x11223344u);
  EXPECT_EQ(NalReadMacRegister32(handle, 0xFFC, &value), NAL_SUCCESS);
  for (u32 offset : {0xFFDu, 0x1000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(NalReadMacRegister32(handle, offset, &value), NAL_INVALID_MAC_REGISTER) << offset;
    EXPECT_EQ(NalWriteMacRegister32(handle, offset, 1), NAL_INVALID_MAC_REGISTER) << offset;
  }
  EXPECT_EQ(NalResetAdapter(handle), NAL_SUCCESS);
  // Operations the module leaves empty.
  EXPECT_EQ(NalStartAdapter(handle), NAL_NOT_IMPLEMENTED);

  EXPECT_EQ(NalReleaseAdapter(handle), NAL_SUCCESS);
  EXPECT_FALSE(_NalIsHandleValid(handle));
  EXPECT_EQ(NalReleaseAdapter(handle), NAL_INVALID_ADAPTER_HANDLE);
}

TEST_F(JorvaTest, ProtectedFlashOnlyWithItsFlag) {
  NAL_ADAPTER_HANDLE plain = Open();
  u16 id = 0x1234;
  EXPECT_EQ(NalGetFlashId(plain, &id), NAL_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(id, 0);
  ASSERT_EQ(NalReleaseAdapter(plain), NAL_SUCCESS);

  NAL_ADAPTER_HANDLE handle = Open(NAL_INIT_FLAG_JORVA_PROTECTED_FLASH);
  ASSERT_EQ(NalGetFlashId(handle, &id), NAL_SUCCESS);
  EXPECT_EQ(id, NAL_JORVA_FLASH_ID);
  u32 size = 0;
  EXPECT_EQ(NalGetFlashSize(handle, &size), NAL_SUCCESS);
  EXPECT_EQ(size, NAL_JORVA_FLASH_SIZE);
  const NAL_FLASH_INFO& flash = _NalHandleToStructurePtr(handle)->FlashInfo;
  EXPECT_EQ(flash.FlashChipSize, NAL_JORVA_FLASH_SIZE);
  EXPECT_STREQ(flash.Part.Name, "Protected Flash");
  EXPECT_EQ(flash.Part.WriteStrategy, NAL_FLASH_STRATEGY_PROTECTED);
  EXPECT_EQ(flash.Part.LargeBlockSize, 0x10000u);
  EXPECT_EQ(flash.Identified, 0);
  EXPECT_EQ(NalReleaseAdapter(handle), NAL_SUCCESS);
}

TEST_F(JorvaTest, EnablesThePciDeviceWhenAsked) {
  sim::ConfigSpace& config = jorva_->function().config();
  for (u32 flags : {0u, NAL_INIT_FLAG_ENABLE_PCI_DEVICE}) {
    config.Set(0x04, 2, 0x0002);  // memory space only, no bus master
    NAL_ADAPTER_HANDLE handle = Open(flags);
    // Bus master joins memory space when asked (the device has no I/O space).
    EXPECT_EQ(config.Get(0x04, 2) & 0x7, flags ? 0x6u : 0x2u) << flags;
    EXPECT_EQ(NalReleaseAdapter(handle), NAL_SUCCESS);
  }
}

TEST_F(JorvaTest, MacTypeDecisionFromPciIds) {
  struct Case {
    u16 vendor;
    u16 device;
    NAL_MAC_TYPE mac_type;
  } cases[] = {
      {nalids::kVendorId, nalids::kJorvaDeviceId, NAL_JORVA_MAC_TYPE},
      {nalids::kVendorId, nalids::kSimTestDeviceId, 0},
      {nalids::kElvoVendorId, nalids::kJorvaDeviceId, 0},
  };
  for (const Case& c : cases) {
    NAL_PCI_IDS ids = {c.vendor, c.device, 0, 0, 0};
    PCI_DEVICE image = {};
    _NalPciDeviceFromIds(&ids, &image);
    EXPECT_EQ(_NalJorvaGetMacTypeFromPci(&image), c.mac_type) << c.vendor << ":" << c.device;
    EXPECT_EQ(_NalJorvaIsAdapterSupported(&image), c.mac_type != 0);
  }
}

// The hardware code on an opened adapter.
class JorvaHwTest : public JorvaTest {
 protected:
  void SetUp() override {
    JorvaTest::SetUp();
    handle_ = Open();
    hw_ = static_cast<struct jorva_hw*>(_NalHandleToStructurePtr(handle_)->PrivateData);
    ASSERT_NE(hw_, nullptr);
    hw_->owner_tag = 0x5A;
  }
  void TearDown() override {
    NalReleaseAdapter(handle_);
    JorvaTest::TearDown();
  }
  NAL_ADAPTER_HANDLE handle_ = nullptr;
  struct jorva_hw* hw_ = nullptr;
};

TEST_F(JorvaHwTest, AcquireSetsBitsAndOwnerTagsReleaseClearsThem) {
  const u32 mask = 1u << 0 | 1u << 5 | 1u << 30 | 1u << 31;
  ASSERT_EQ(jorva_acquire_res(hw_, mask), JORVA_SUCCESS);
  EXPECT_EQ(regs().Peek(sim::jorva::kResources), mask);
  EXPECT_EQ(regs().Peek(sim::jorva::kOwners + 0), 0x0000005Au);   // resource 0
  EXPECT_EQ(regs().Peek(sim::jorva::kOwners + 4), 0x00005A00u);   // resource 5
  EXPECT_EQ(regs().Peek(sim::jorva::kOwners + 28), 0x005A0000u);  // resource 30; 31 has no tag
  // The semaphore was given back.
  u32 semaphore = 1;
  NalReadMacRegister32(handle_, sim::jorva::kSemaphore, &semaphore);
  EXPECT_EQ(semaphore & 1, 0u);
  NalWriteMacRegister32(handle_, sim::jorva::kSemaphore, 0);

  ASSERT_EQ(jorva_release_res(hw_, 1u << 5 | 1u << 31), JORVA_SUCCESS);
  EXPECT_EQ(regs().Peek(sim::jorva::kResources), 1u << 0 | 1u << 30);
  EXPECT_EQ(regs().Peek(sim::jorva::kOwners + 4), 0u);
  EXPECT_EQ(regs().Peek(sim::jorva::kOwners + 0), 0x5Au);
}

TEST_F(JorvaHwTest, OwnedResourceIsRefusedAfterAllAttempts) {
  regs().Poke(sim::jorva::kResources, 1u << 3);
  const u64 start = sim::Clock::Get().NowNs();
  EXPECT_EQ(jorva_acquire_res(hw_, 1u << 3 | 1u << 4), JORVA_ERR_RESOURCE_OWNED);
  EXPECT_GE(sim::Clock::Get().NowNs() - start, 200ull * 5 * 1000 * 1000);
  EXPECT_EQ(regs().Peek(sim::jorva::kResources), 1u << 3);
}

TEST_F(JorvaHwTest, StuckSemaphoreIsReported) {
  regs().InjectFault(sim::jorva::kSemaphore, {.stuck_at_1 = 0x1});
  regs().Poke(sim::jorva::kResources, 1);
  EXPECT_EQ(jorva_release_res(hw_, 1), JORVA_ERR_SEMAPHORE);
  EXPECT_EQ(regs().Peek(sim::jorva::kResources), 1u) << "nothing changed without the semaphore";
  regs().ClearFaults();
  // A semaphore left taken by someone else is broken and then taken.
  u32 value = 0;
  NalReadMacRegister32(handle_, sim::jorva::kSemaphore, &value);  // takes it
  EXPECT_EQ(jorva_release_res(hw_, 1), JORVA_SUCCESS);
  EXPECT_EQ(regs().Peek(sim::jorva::kResources), 0u);
}

TEST_F(JorvaHwTest, InitAndResetRequests) {
  hw_->skip_reset = 1;
  EXPECT_EQ(jorva_init_hw(hw_, 7), JORVA_SUCCESS);
  EXPECT_EQ(hw_->owner_tag, 7);
  EXPECT_EQ(hw_->mac_type, JORVA_MAC_JORVA);
  for (u32 type : {JORVA_RESET_NONE, JORVA_RESET_CORE, JORVA_RESET_GLOBAL, JORVA_RESET_EMP}) {
    EXPECT_EQ(jorva_reset(hw_, type), JORVA_SUCCESS) << type;
  }
  EXPECT_EQ(jorva_reset(hw_, 4), JORVA_ERR_RESET_TYPE);
  hw_->device_id = 0x1111;
  hw_->mac_type = JORVA_MAC_NONE;
  EXPECT_EQ(jorva_init_hw(hw_, 7), JORVA_ERR_DEVICE_NOT_SUPPORTED);
}

}  // namespace
