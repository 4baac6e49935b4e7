// The Fenra shadow-RAM commit test and the NVM autoload check on the Fenra
// model: each commit switches the active bank unless the firmware keeps
// it; a global or core reset loads the registers its autoload module
// names, and the check counts the registers left off against its limit.
#include <string>
#include <vector>

#include "fenra_d_fixture.h"
#include "naldebug.h"
#include "osl/testing.h"

namespace fenra_d_nvm_test {
namespace {

using fenradiag::Fault;
using fenradiag::FenraDiagTest;
using fenradiag::kNodeFlags;

constexpr u16 kPlain = nalids::FenraDeviceId(1, 0);
constexpr u32 kTarget = 0x26E000;  // the model's autoload target registers
constexpr u16 kGlobalModule = 0x0760, kCoreModule = 0x07D0;

u32 ActiveBank(NAL_ADAPTER_HANDLE handle) {
  u16 word = 0;
  EXPECT_EQ(NalReadFlash16(handle, 0, &word), NAL_SUCCESS);
  return (word & 0xC0) == 0x40 ? 0 : 1;
}

// ---- Shadow RAM test ----

class ShadowRamTest : public FenraDiagTest {};

TEST_F(ShadowRamTest, TwoCommitsSwitchTheBankAndBack) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  const u32 before = ActiveBank(handle());
  EXPECT_EQ(Perform(49), NAL_SUCCESS);
  EXPECT_EQ(ActiveBank(handle()), before);
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_NE(ActiveBank(handle()), before);
  // From the other bank the test passes as well.
  EXPECT_EQ(Perform(49), NAL_SUCCESS);
}

TEST_F(ShadowRamTest, ACommitThatKeepsTheBankFails) {
  OpenBoard(kPlain, nlohmann::json::object(), kNodeFlags, {"nvm.commit_keeps_bank"});
  ASSERT_NE(node(), nullptr);
  EXPECT_EQ(Perform(49), ZARO_FENRA_FLASH_TEST_FAILED);
}

// The first commit switches the bank, the second does not switch it back.
TEST_F(ShadowRamTest, ASecondCommitThatKeepsTheBankFails) {
  OpenBoard(kPlain, nlohmann::json::object(), kNodeFlags, {"nvm.commit_keeps_bank_after", 1});
  ASSERT_NE(node(), nullptr);
  const u32 before = ActiveBank(handle());
  EXPECT_EQ(_ZaroFenraTestShadowRam(node()), ZARO_FENRA_FLASH_TEST_FAILED);
  EXPECT_NE(ActiveBank(handle()), before) << "the first commit switched";
}

TEST_F(ShadowRamTest, FirmwareNotRunningFailsBeforeAnyCommit) {
  // Without the admin queue the firmware status is not 0.
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  const u32 before = ActiveBank(handle());
  ASSERT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  model().firmware().ClearLog();
  EXPECT_EQ(_ZaroFenraTestShadowRam(node()), ZARO_FENRA_FLASH_TEST_FAILED);
  EXPECT_TRUE(model().firmware().Log().empty());
  EXPECT_EQ(ActiveBank(handle()), before);
}

TEST_F(ShadowRamTest, AFirmwareNotRunningSaysSoFirst) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  ASSERT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  osl::testing::TakeDebuggerOutput();
  NalSetDebugPrintMask(0x900000);
  EXPECT_EQ(_ZaroFenraTestShadowRam(node()), ZARO_FENRA_FLASH_TEST_FAILED);
  NalSetDebugPrintMask(0);
  const std::string texts = osl::testing::TakeDebuggerOutput();
  EXPECT_NE(texts.find("Shadow RAM test failed: Flash not present or not valid!\n"),
            std::string::npos)
      << texts;
  EXPECT_EQ(texts.find("Update SW XSum failed"), std::string::npos) << texts;
}

// ---- NVM autoload ----

// An autoload module in the shadow RAM as the firmware reads it.
class Module {
 public:
  void Single(u32 address, u32 value) {
    Header(1, address, static_cast<u16>(value));
    words_.push_back(static_cast<u16>(value >> 16));
  }
  // count dwords from address, stride index into {4, 32, 128, 0}.
  void Block(u32 address, const std::vector<u32>& values, u32 stride_index = 0) {
    Header(2, address, static_cast<u16>(values.size() << 5 | stride_index << 3));
    for (u32 v : values) {
      words_.push_back(static_cast<u16>(v));
      words_.push_back(static_cast<u16>(v >> 16));
    }
  }
  // A record the check steps over: type 3 or 4, W as given, payload words.
  void Skipped(u32 type, u16 w, u32 payload_words) {
    Header(type, 0x12340, w);
    words_.insert(words_.end(), payload_words, 0xBEEF);
  }
  void Other() { Header(9, 0, 0); }
  // Words as given (a payload whose content matters).
  void Raw(const std::vector<u16>& words) { words_.insert(words_.end(), words.begin(), words.end()); }
  // Written at word `at`, its pointer word at `pointer`; length as given or
  // the records' own.
  void Store(sim::FenraDevice& model, u16 pointer, u16 at, int length = -1) {
    sim::fenra::Nvm& nvm = model.shared().nvm;
    nvm.SetWord(pointer, at);
    nvm.SetWord(at, static_cast<u16>(length >= 0 ? length : words_.size()));
    for (size_t i = 0; i < words_.size(); i++) nvm.SetWord(at + 1 + i, words_[i]);
  }

 private:
  void Header(u32 type, u32 address, u16 w) {
    const u32 header = address << 4 | type;
    words_.push_back(static_cast<u16>(header));
    words_.push_back(static_cast<u16>(header >> 16));
    words_.push_back(w);
  }
  std::vector<u16> words_;
};

std::vector<u32> Values(u32 count, u32 seed) {
  std::vector<u32> v;
  for (u32 i = 0; i < count; i++) v.push_back(seed + i * 0x01010101u);
  return v;
}

class AutoloadTest : public FenraDiagTest {
 protected:
  // Every target register scribbled, so that a register the reset does
  // not load reads wrong.
  void Scribble() {
    for (u32 i = 0; i < 64; i++) regs().Poke(kTarget + 4 * i, 0xDEAD0000 | i);
  }
  // The global module: 30 registers of a block, one single, records of
  // types 3 and 4 and one of another type between them.
  void StoreGlobalModule() {
    Module m;
    m.Block(kTarget, Values(30, 0x10203040));
    m.Skipped(3, 1 << 5 | 1, 2 * 1 * 32);
    m.Single(kTarget + 4 * 40, 0xCAFEF00D);
    m.Other();
    m.Skipped(4, 2 << 5 | 0, 2 * 2 * 4 + 4 * 2);
    m.Store(model(), 0x3B, kGlobalModule);
  }
};

TEST_F(AutoloadTest, GlobalResetLoadsTheModuleAndTheCheckPasses) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  StoreGlobalModule();
  Scribble();
  EXPECT_EQ(_ZaroFenraTestResetAndCheckNvmAutoLoad(node()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kTarget + 4 * 29), 0x10203040u + 29 * 0x01010101u);
  EXPECT_EQ(regs().Peek(kTarget + 4 * 40), 0xCAFEF00Du);
  // Registers no record names keep their value.
  EXPECT_EQ(regs().Peek(kTarget + 4 * 35), 0xDEAD0023u);
}

// 24 registers left off pass, 25 fail.
struct LeftOffCase {
  u64 left_off;
  ZARO_STATUS expected;
};

class AutoloadLimitTest : public AutoloadTest, public testing::WithParamInterface<LeftOffCase> {};

TEST_P(AutoloadLimitTest, ToleratesUpTo24Mismatches) {
  OpenBoard(kPlain, nlohmann::json::object(), kNodeFlags,
            {"autoload.registers_off", GetParam().left_off});
  ASSERT_NE(node(), nullptr);
  StoreGlobalModule();
  Scribble();
  EXPECT_EQ(_ZaroFenraTestResetAndCheckNvmAutoLoad(node()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Limit, AutoloadLimitTest,
                         testing::Values(LeftOffCase{24, NAL_SUCCESS},
                                         LeftOffCase{25, ZARO_FENRA_AUTOLOAD_FAILED}),
                         [](const auto& info) {
                           return "LeftOff" + std::to_string(info.param.left_off);
                         });

TEST_F(AutoloadTest, CoreResetLoadsItsOwnModule) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  Module m;
  // Every 32nd byte: stride index 1.
  m.Block(kTarget + 4 * 48, Values(2, 0x0BADCAFE), 1);
  m.Store(model(), 0x3C, kCoreModule);
  Scribble();
  ASSERT_EQ(NalResetAdapterEx(handle(), 6), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kTarget + 4 * 48), 0x0BADCAFEu);
  EXPECT_EQ(regs().Peek(kTarget + 4 * 56), 0x0BADCAFEu + 0x01010101u);
  EXPECT_EQ(_ZaroFenraVerifyNvmAutoLoad(handle(), 6), NAL_SUCCESS);
  // The global module (none stored: the pointer word reads the image's 0)
  // is not what a core reset loads; type 7 is no reset type of the check.
  EXPECT_EQ(_ZaroFenraVerifyNvmAutoLoad(handle(), 7), 1u);
}

// With 24 registers left off (the limit), every other record must be
// checked exactly: a single's high word, a strided block's addresses and the
// words a type 4 record carries beyond its entries each add a mismatch when
// they are read wrong.
TEST_F(AutoloadTest, EveryRecordIsCheckedWhereTheResetLoadedIt) {
  OpenBoard(kPlain, nlohmann::json::object(), kNodeFlags, {"autoload.registers_off", 24});
  ASSERT_NE(node(), nullptr);
  Module m;
  m.Single(kTarget + 4 * 40, 0xCAFEF00D);
  // A type 4 record whose last 4 x 2 words would read as a single record to
  // register 60 (and one of another type) were they not skipped.
  m.Skipped(4, 2 << 5 | 0, 2 * 2 * 4);
  const u32 header = (kTarget + 4 * 60) << 4 | 1;
  m.Raw({static_cast<u16>(header), static_cast<u16>(header >> 16), 0x1111, 0x2222, 9, 0, 0, 0});
  m.Block(kTarget + 4 * 48, Values(2, 0x0BADCAFE), 1);
  m.Block(kTarget, Values(30, 0x10203040));
  m.Store(model(), 0x3B, kGlobalModule);
  Scribble();
  EXPECT_EQ(_ZaroFenraTestResetAndCheckNvmAutoLoad(node()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kTarget + 4 * 56), 0x0BADCAFEu + 0x01010101u);
}

// After a core reset the core module is checked, not the global one (which
// the core reset does not load).
TEST_F(AutoloadTest, ACoreResetIsCheckedAgainstTheCoreModule) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  Module global;
  for (u32 i = 0; i < 25; i++) global.Single(kTarget + 4 * i, 0x5A000000 | i);
  global.Store(model(), 0x3B, kGlobalModule);
  Module core;
  core.Block(kTarget + 4 * 48, Values(2, 0x0BADCAFE), 1);
  core.Store(model(), 0x3C, kCoreModule);
  Scribble();
  ASSERT_EQ(NalResetAdapterEx(handle(), 6), NAL_SUCCESS);
  EXPECT_EQ(_ZaroFenraVerifyNvmAutoLoad(handle(), 6), NAL_SUCCESS);
  EXPECT_EQ(_ZaroFenraVerifyNvmAutoLoad(handle(), 5), ZARO_FENRA_AUTOLOAD_FAILED);
}

TEST_F(AutoloadTest, ShortModulesCheckNothing) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  for (int length : {0, 1}) {
    Module m;
    m.Single(0x00000004, 0x12345678);  // a register that does not read this
    m.Store(model(), 0x3B, kGlobalModule, length);
    EXPECT_EQ(_ZaroFenraVerifyNvmAutoLoadModule(handle(), 0x3B), NAL_SUCCESS) << length;
  }
}

// A type 3 or 4 record whose size index is past the size table: a
// malformed module, whatever follows it.
TEST_F(AutoloadTest, SizeIndexOutsideTheTableIsMalformed) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  for (u32 type : {3u, 4u}) {
    Module m;
    m.Skipped(type, 1 << 5 | 5, 0);
    m.Store(model(), 0x3B, kGlobalModule);
    EXPECT_EQ(_ZaroFenraVerifyNvmAutoLoadModule(handle(), 0x3B), ZARO_FENRA_AUTOLOAD_FAILED)
        << type;
  }
}

}  // namespace
}  // namespace fenra_d_nvm_test
