// NVM operations: the MAC address fallback over the shadow-RAM words, the
// image checksums, the PHY ID NVM behind the recovery-mode check, and the
// NVM verification with its whole-flash fallback.
#include "feat_support.h"

namespace {

using feattest::Answer;
using feattest::g;
using feattest::Ptr;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A shadow RAM of 8 words behind the word slots; a read or write of
// fail_at fails.
struct ShadowRam {
  u16 words[8] = {};
  u32 fail_at = 0xFFFF;
  int writes = 0;
};
ShadowRam g_ram;

class NvmTest : public feattest::FeatTest {
 protected:
  void SetUp() override {
    FeatTest::SetUp();
    g_ram = ShadowRam{};
    slots().ReadShadowRam16 = [](NAL_ADAPTER_HANDLE, u32 offset, u16* value) {
      if (offset == g_ram.fail_at || offset >= 8) return NAL_EEPROM_READ_FAILED;
      *value = g_ram.words[offset];
      return NAL_SUCCESS;
    };
    slots().WriteShadowRam16 = [](NAL_ADAPTER_HANDLE, u32 offset, u16 value) {
      if (offset == g_ram.fail_at || offset >= 8) return NAL_EEPROM_WRITE_FAILED;
      g_ram.words[offset] = value;
      g_ram.writes++;
      return NAL_SUCCESS;
    };
  }
};

TEST_F(NvmTest, PrimaryAddressFallsBackToTheFirstThreeWords) {
  g_ram.words[0] = 0x2211;
  g_ram.words[1] = 0x4433;
  g_ram.words[2] = 0x6655;
  u8 address[6] = {};
  EXPECT_EQ(NalReadMacAddressFromEeprom(h(), 0, address), NAL_SUCCESS);
  EXPECT_THAT(address, ElementsAre(0x11, 0x22, 0x33, 0x44, 0x55, 0x66));
  EXPECT_EQ(NalReadMacAddressFromEeprom(h(), 1, address), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(NalReadMacAddressFromEeprom(h(), 2, address), NAL_NOT_IMPLEMENTED);

  u8 written[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  EXPECT_EQ(NalWriteMacAddressToEeprom(h(), 0, written), NAL_SUCCESS);
  EXPECT_THAT(g_ram.words, ElementsAre(0xA1A0, 0xA3A2, 0xA5A4, 0, 0, 0, 0, 0));
  EXPECT_EQ(NalWriteMacAddressToEeprom(h(), 1, written), NAL_NOT_IMPLEMENTED);
}

// A failing word access is the answer, not a success with a partial address.
TEST_F(NvmTest, FallbackStopsAtTheFirstFailingWord) {
  g_ram.fail_at = 1;
  u8 address[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(NalReadMacAddressFromEeprom(h(), 0, address), NAL_EEPROM_READ_FAILED);
  EXPECT_THAT(address, ElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(NalWriteMacAddressToEeprom(h(), 0, address), NAL_EEPROM_WRITE_FAILED);
  EXPECT_EQ(g_ram.writes, 1);
}

TEST_F(NvmTest, FamilyAddressOperationsComeFirst) {
  slots().ReadMacAddressFromEeprom = [](NAL_ADAPTER_HANDLE, u32 kind, u8* a) {
    return Answer({kind, Ptr(a)});
  };
  slots().WriteMacAddressToEeprom = [](NAL_ADAPTER_HANDLE, u32 kind, u8* a) {
    return Answer({kind, Ptr(a)});
  };
  u8 address[6] = {};
  g.answer = NAL_FEATURE_NOT_SUPPORTED;
  EXPECT_EQ(NalReadMacAddressFromEeprom(h(), 0, address), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(NalWriteMacAddressToEeprom(h(), 5, address), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_THAT(g.args, ElementsAre(5, Ptr(address)));
  // A family that answers "not implemented" still gets the fallback.
  g.answer = NAL_NOT_IMPLEMENTED;
  g_ram.words[0] = 0x0102;
  EXPECT_EQ(NalReadMacAddressFromEeprom(h(), 0, address), NAL_SUCCESS);
  EXPECT_EQ(address[0], 0x02);
  EXPECT_EQ(g_ram.writes, 0);
}

TEST_F(NvmTest, AddressOperationsRefuseBadArguments) {
  u8 address[6] = {};
  EXPECT_EQ(NalReadMacAddressFromEeprom(Stale(), 0, address), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalWriteMacAddressToEeprom(Stale(), 0, address), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalReadMacAddressFromEeprom(h(), 0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteMacAddressToEeprom(h(), 0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(g_ram.writes, 0);
}

TEST_F(NvmTest, ImageChecksumsShareOneSlotWithTheUpdateFlag) {
  u16 image[4] = {};
  EXPECT_EQ(NalUpdateEepromImageChecksum(h(), image, 4), NAL_NOT_IMPLEMENTED);
  slots().UpdateEepromImageChecksum = [](NAL_ADAPTER_HANDLE, u16* i, u32 size, BOOLEAN update) {
    return Answer({Ptr(i), size, update});
  };
  EXPECT_EQ(NalUpdateEepromImageChecksum(h(), image, 4), NAL_SUCCESS);
  EXPECT_THAT(g.args, ElementsAre(Ptr(image), 4, TRUE));
  EXPECT_EQ(NalVerifyEepromImageChecksum(h(), image, 4), NAL_SUCCESS);
  EXPECT_THAT(g.args, ElementsAre(Ptr(image), 4, FALSE));
  EXPECT_EQ(NalUpdateEepromImageChecksum(Stale(), image, 4), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalVerifyEepromImageChecksum(Stale(), image, 4), NAL_INVALID_ADAPTER_HANDLE);
}

TEST_F(NvmTest, UpdatingAllChecksumsEndsWithTheSoftwareChecksum) {
  slots().UpdateShadowRamSwChecksum = [](NAL_ADAPTER_HANDLE) { return Answer({0xC5}); };
  EXPECT_EQ(NalUpdateEepromChecksums(h()), NAL_SUCCESS);  // no image-checksum slot
  EXPECT_EQ(g.calls, 1);
  slots().UpdateEepromImageChecksum = [](NAL_ADAPTER_HANDLE, u16* i, u32 size, BOOLEAN update) {
    Answer({Ptr(i), size, update});
    return NAL_EEPROM_BAD_IMAGE;
  };
  g.answer = 0x99;
  EXPECT_EQ(NalUpdateEepromChecksums(h()), 0x99u);
  EXPECT_EQ(g.calls, 3);
  EXPECT_THAT(g.args, ElementsAre(0xC5));
  EXPECT_EQ(NalUpdateEepromChecksums(Stale()), NAL_INVALID_ADAPTER_HANDLE);
}

// ---- PHY ID NVM ----

u32 g_recovery_mode = 0;
NAL_STATUS g_recovery_status = NAL_SUCCESS;

class PhyIdNvmTest : public feattest::FeatTest {
 protected:
  void SetUp() override {
    FeatTest::SetUp();
    g_recovery_mode = 0;
    g_recovery_status = NAL_SUCCESS;
    slots().GetFirmwareRecoveryMode = [](NAL_ADAPTER_HANDLE, u32* mode) {
      *mode = g_recovery_mode;
      return g_recovery_status;
    };
    slots().IsPhyIdNvmSupported = [](NAL_ADAPTER_HANDLE) -> BOOLEAN {
      Answer({});
      return TRUE;
    };
    slots().WritePhyIdNvmByte = [](NAL_ADAPTER_HANDLE, u8 o, u8 v) { return Answer({o, v}); };
    slots().ReadPhyIdNvmByte = [](NAL_ADAPTER_HANDLE, u8 o, u8* v) {
      *v = 0x5A;
      return Answer({o});
    };
    slots().WritePhyIdNvm = [](NAL_ADAPTER_HANDLE, u8* b, u32 s, void (*)(u32)) {
      return Answer({Ptr(b), s});
    };
    slots().ReadPhyIdNvm = [](NAL_ADAPTER_HANDLE, u8* b, u32 s, void (*)(u32)) {
      return Answer({Ptr(b), s});
    };
  }
  // Every PHY ID NVM operation's answer, in order.
  std::vector<NAL_STATUS> All(NAL_ADAPTER_HANDLE handle) {
    u8 value = 0;
    u8 buffer[4] = {};
    return {NalWritePhyIdNvmByte(handle, 3, 0x11), NalReadPhyIdNvmByte(handle, 3, &value),
            NalWritePhyIdNvm(handle, buffer, 4, nullptr),
            NalReadPhyIdNvm(handle, buffer, 4, nullptr)};
  }
};

TEST_F(PhyIdNvmTest, OperationsRunOutsideRecovery) {
  EXPECT_TRUE(NalIsPhyIdNvmSupported(h()));
  EXPECT_THAT(All(h()), ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(g.calls, 1 + 4 * 2);  // each operation asks for support first
  u8 value = 0;
  EXPECT_EQ(NalReadPhyIdNvmByte(h(), 9, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  EXPECT_THAT(g.args, ElementsAre(9));
}

TEST_F(PhyIdNvmTest, RecoveryModeClosesThePhyIdNvmWithoutAskingTheFamily) {
  g_recovery_mode = 1;
  EXPECT_FALSE(NalIsPhyIdNvmSupported(h()));
  const NAL_STATUS closed = NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  EXPECT_THAT(All(h()), ElementsAre(closed, closed, closed, closed));
  EXPECT_EQ(g.calls, 0);
}

TEST_F(PhyIdNvmTest, UnknownRecoveryModeOrNoSupportCloseItToo) {
  NalSetDebugPrintMask(0x80000);
  Debugger();
  g_recovery_status = NAL_AQ_COMMAND_FAILED;
  EXPECT_FALSE(NalIsPhyIdNvmSupported(h()));
  EXPECT_THAT(Debugger(), HasSubstr("Can't get reocovery mode type.\n"));
  g_recovery_status = NAL_SUCCESS;
  slots().IsPhyIdNvmSupported = nullptr;
  EXPECT_FALSE(NalIsPhyIdNvmSupported(h()));
  EXPECT_EQ(All(h())[0], NAL_FEATURE_NOT_SUPPORTED_IN_MODE);

  EXPECT_FALSE(NalIsPhyIdNvmSupported(Stale()));
  EXPECT_THAT(Debugger(),
              HasSubstr("Invalid adapter handle passed to NalIsPhyIdNvmSupported function.\n"));
  const NAL_STATUS bad = NAL_INVALID_ADAPTER_HANDLE;
  EXPECT_THAT(All(Stale()), ElementsAre(bad, bad, bad, bad));
}

TEST_F(PhyIdNvmTest, SupportedButEmptySlots) {
  slots().WritePhyIdNvmByte = nullptr;
  slots().ReadPhyIdNvmByte = nullptr;
  slots().WritePhyIdNvm = nullptr;
  slots().ReadPhyIdNvm = nullptr;
  const NAL_STATUS empty = NAL_NOT_IMPLEMENTED;
  EXPECT_THAT(All(h()), ElementsAre(empty, empty, empty, empty));
}

// ---- Verification ----

class VerifyTest : public feattest::FeatTest {
 protected:
  void SetUp() override {
    FeatTest::SetUp();
    NalSetDebugPrintMask(0xD0000);
    Debugger();
  }
  u8 image_[16] = {};
  u32 module_ = 0xEEEE;
  u32 offset_ = 0xEEEE;
};

void Progress(u32) {}

TEST_F(VerifyTest, VerifyFlashChecksTheImageAfterItsEntryLine) {
  EXPECT_EQ(NalVerifyFlash(Stale(), 0, image_, 16, &offset_, nullptr), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_THAT(Debugger(), HasSubstr("Entering NalVerifyFlash function\n"));
  EXPECT_EQ(NalVerifyFlash(h(), 0, nullptr, 16, &offset_, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalVerifyFlash(h(), 0, image_, 16, &offset_, nullptr), NAL_NOT_IMPLEMENTED);
  slots().VerifyFlash = [](NAL_ADAPTER_HANDLE, u32 start, u8* i, u32 size, u32* fail,
                           void (*progress)(u32)) {
    return Answer({start, Ptr(i), size, Ptr(fail), Ptr(reinterpret_cast<void*>(progress))});
  };
  EXPECT_EQ(NalVerifyFlash(h(), 8, image_, 16, &offset_, Progress), NAL_SUCCESS);
  EXPECT_THAT(g.args, ElementsAre(8, Ptr(image_), 16, Ptr(&offset_),
                                  Ptr(reinterpret_cast<void*>(&Progress))));
}

TEST_F(VerifyTest, VerifyNvmFallsBackToTheWholeFlash) {
  slots().VerifyFlash = [](NAL_ADAPTER_HANDLE, u32 start, u8*, u32, u32* fail, void (*)(u32)) {
    if (g.answer != NAL_SUCCESS) *fail = 5;
    return Answer({start});
  };
  EXPECT_EQ(NalVerifyNvm(h(), image_, 16, &module_, &offset_, nullptr), NAL_SUCCESS);
  EXPECT_THAT(g.args, ElementsAre(0));
  EXPECT_EQ(module_, 0xEEEEu);  // untouched on a match
  g.answer = NAL_FLASH_BAD_IMAGE;
  EXPECT_EQ(NalVerifyNvm(h(), image_, 16, &module_, &offset_, nullptr), NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(module_, NAL_VERIFY_NVM_WHOLE_FLASH_MODULE);
  EXPECT_EQ(offset_, 5u);
  EXPECT_EQ(NalVerifyNvm(h(), image_, 16, nullptr, &offset_, nullptr), NAL_FLASH_BAD_IMAGE);

  slots().VerifyFlash = nullptr;  // no compare at all
  module_ = 0xEEEE;
  EXPECT_EQ(NalVerifyNvm(h(), image_, 16, &module_, &offset_, nullptr), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(module_, 0xEEEEu);
}

TEST_F(VerifyTest, VerifyNvmPrefersTheFamilysCompare) {
  slots().VerifyNvm = [](NAL_ADAPTER_HANDLE, u8* i, u32 size, u32* m, u32* o, void (*)(u32)) {
    *m = 3;
    return Answer({Ptr(i), size, Ptr(m), Ptr(o)});
  };
  slots().VerifyFlash = [](NAL_ADAPTER_HANDLE, u32, u8*, u32, u32*, void (*)(u32)) {
    return NAL_FLASH_BAD_IMAGE;
  };
  g.answer = NAL_FLASH_BAD_IMAGE;
  EXPECT_EQ(NalVerifyNvm(h(), image_, 16, &module_, &offset_, nullptr), NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(module_, 3u);
  EXPECT_EQ(g.calls, 1);
}

TEST_F(VerifyTest, VerifyNvmRefusesBadArguments) {
  EXPECT_EQ(NalVerifyNvm(Stale(), image_, 16, &module_, &offset_, nullptr),
            NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_THAT(Debugger(), HasSubstr("Entering NalVerifyNvm function\n"));
  EXPECT_EQ(NalVerifyNvm(h(), nullptr, 16, &module_, &offset_, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_THAT(Debugger(), HasSubstr("NalVerifyNvm error: invalid input parameter.\n"));
}

// The generic module compare stands in for a family without its own; it
// refuses a missing failing-offset output before touching the flash.
TEST_F(VerifyTest, VerifyNvmModuleFallsBackToTheGenericCompare) {
  EXPECT_EQ(NalVerifyNvmModule(Stale(), image_, 16, 1, &offset_, nullptr),
            NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalVerifyNvmModule(h(), image_, 16, 1, nullptr, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_THAT(Debugger(), HasSubstr("_NalGenericVerifyNvmModule: Error: Invalid parameter\n"));
  slots().VerifyNvmModule = [](NAL_ADAPTER_HANDLE, u8* i, u32 size, NAL_FLASH_MODULES m, u32* o,
                               void (*)(u32)) {
    return Answer({Ptr(i), size, m, Ptr(o)});
  };
  g.answer = NAL_NOT_IMPLEMENTED;
  EXPECT_EQ(NalVerifyNvmModule(h(), image_, 16, 1, nullptr, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(g.calls, 1);
  EXPECT_THAT(Debugger(), HasSubstr("_NalGenericVerifyNvmModule: Error: Invalid parameter\n"));
  g.answer = NAL_FLASH_BAD_IMAGE;
  EXPECT_EQ(NalVerifyNvmModule(h(), image_, 16, 7, &offset_, nullptr), NAL_FLASH_BAD_IMAGE);
  EXPECT_THAT(g.args, ElementsAre(Ptr(image_), 16, 7, Ptr(&offset_)));
  EXPECT_EQ(Debugger(), "");
}

TEST_F(VerifyTest, EepromFlashSizeAndSecurityRevision) {
  EXPECT_EQ(NalGetEepromFlashSize(h()), 0u);
  EXPECT_THAT(Debugger(), HasSubstr("Entering NalGetEepromFlashSize function\n"));
  slots().GetEepromFlashSize = [](NAL_ADAPTER_HANDLE) { return 0x100000u; };
  EXPECT_EQ(NalGetEepromFlashSize(h()), 0x100000u);
  EXPECT_EQ(NalGetEepromFlashSize(Stale()), 0u);

  slots().UpdateMinimalSecurityRevision = [](NAL_ADAPTER_HANDLE, u32 a, u32 b) {
    return Answer({a, b});
  };
  EXPECT_EQ(NalUpdateMinimalSecurityRevision(h(), 0, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(g.calls, 0);
  EXPECT_EQ(NalUpdateMinimalSecurityRevision(h(), 0, 4), NAL_SUCCESS);
  EXPECT_THAT(g.args, ElementsAre(0, 4));
  EXPECT_EQ(NalUpdateMinimalSecurityRevision(Stale(), 1, 0), NAL_INVALID_ADAPTER_HANDLE);
  slots().UpdateMinimalSecurityRevision = nullptr;
  EXPECT_EQ(NalUpdateMinimalSecurityRevision(h(), 1, 0), NAL_NOT_IMPLEMENTED);
}

}  // namespace
