// The Dovra register test on a simulated adapter of each model: a healthy
// model passes, a stuck register bit fails with the register named, and the
// MAC is reset after the test.
#include "dovra_d_fixture.h"

namespace dovradiag {
namespace {

class RegisterTest : public DovraDiagTest, public testing::WithParamInterface<Model> {
 protected:
  ZARO_STATUS Run(u32* offset) {
    ZARO_EVENT stop = 0;
    return slots().ZaroFuncTestAdapterRegisters(node(), offset, &stop);
  }
};

TEST_P(RegisterTest, HealthyModelPassesBetweenTwoMacResets) {
  OpenDevice(GetParam().device_id);
  ASSERT_NE(slots().ZaroFuncTestAdapterRegisters, nullptr);
  const u32 resets = port().device_resets() + port().link_resets();
  u32 offset = 0x12345678;
  EXPECT_EQ(Run(&offset), NAL_SUCCESS);
  EXPECT_EQ(offset, 0u);
  EXPECT_GE(port().device_resets() + port().link_resets(), resets + 2);
}

TEST_P(RegisterTest, TestThroughTheLibraryEntry) {
  OpenDevice(GetParam().device_id);
  ZARO_EVENT stop = 0;
  u32 offset = 0;
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, 3, &stop, &offset, nullptr),
            NAL_SUCCESS);
  regs().InjectFault(0x3204, {.stuck_at_0 = 0x2});
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, 3, &stop, &offset, nullptr),
            ZARO_DOVRA_REGISTER_TEST_FAILED);
}

INSTANTIATE_TEST_SUITE_P(Models, RegisterTest, testing::ValuesIn(kModels), ModelName);

// A stuck bit of a register the model's table tests, and whether the test
// catches it (bits outside a row's writable or compared bits do not fail).
struct StuckCase {
  const char* name;
  u16 device_id;
  u32 offset;
  sim::RegisterFault fault;
  bool fails;
};

const StuckCase kStuckCases[] = {
    // DovraA's LED control keeps 0xCFCFCFEF: bit 1 is tested, bit 4 is not.
    {"ALedBit1", nalids::dovra::kACopper, 0x200, {.stuck_at_0 = 0x2}, true},
    {"ALedBit4", nalids::dovra::kACopper, 0x200, {.stuck_at_0 = 0x10}, false},
    {"A5008", nalids::dovra::kACopper, 0x5008, {.stuck_at_0 = 0x10000}, true},
    {"ATxBaseLow31", nalids::dovra::kACopper, 0x6000 + 64 * 31, {.stuck_at_0 = 0x80}, true},
    {"ARxBaseHigh63", nalids::dovra::kACopper, 0x1004 + 64 * 63, {.stuck_at_1 = 0x1}, true},
    {"ATxPbSize", nalids::dovra::kACopper, 0xCC00 + 4 * 7, {.stuck_at_0 = 0x800}, true},
    {"A3D04", nalids::dovra::kACopper, 0x3D04, {.stuck_at_0 = 0x4}, true},
    {"A4298", nalids::dovra::kACopper, 0x4298, {.stuck_at_1 = 0x1}, true},
    {"A11010", nalids::dovra::kACopper, 0x11010, {.stuck_at_0 = 0x2}, true},
    {"BEiac", nalids::dovra::kBBackplane[0], 0x810, {.stuck_at_1 = 0x1}, true},
    // DovraB compares the transmit packet-buffer size without bits 6:0.
    {"BTxPbSizeLowBits", nalids::dovra::kBBackplane[0], 0xCC00, {.stuck_at_1 = 0x7F}, false},
    {"BTxPbSize", nalids::dovra::kBBackplane[0], 0xCC00, {.stuck_at_0 = 0x400}, true},
    {"BRxPbSizeLowBit", nalids::dovra::kBBackplane[0], 0x3C00 + 4 * 3, {.stuck_at_1 = 0x1}, true},
    {"BTxBaseLow31", nalids::dovra::kBBackplane[0], 0x6000 + 64 * 31, {.stuck_at_0 = 0x80}, true},
    {"BRxBaseHigh63", nalids::dovra::kBBackplane[0], 0x1004 + 64 * 63, {.stuck_at_1 = 0x1}, true},
    {"B4298", nalids::dovra::kBBackplane[0], 0x4298, {.stuck_at_0 = 0x1}, true},
    {"B11010", nalids::dovra::kBBackplane[0], 0x11010, {.stuck_at_0 = 0x80}, true},
    {"CEiac", nalids::dovra::kCCopper[0], 0x810, {.stuck_at_0 = 0x1}, true},
    {"CRxBaseLow0", nalids::dovra::kCCopper[0], 0x1000, {.stuck_at_0 = 0x80}, true},
    {"CTxPbSizeLowBits", nalids::dovra::kCCopper[0], 0xCC00 + 4 * 7, {.stuck_at_1 = 0x7F}, false},
    {"CRxPbSize", nalids::dovra::kCCopper[0], 0x3C00 + 4 * 7, {.stuck_at_1 = 0x1}, true},
    {"C4330", nalids::dovra::kCCopper[0], 0x4330, {.stuck_at_1 = 0x80000000}, true},
    {"CF630", nalids::dovra::kCCopper[0], 0xF630, {.stuck_at_0 = 0x1}, true},
    {"CTxBaseLow127", nalids::dovra::kCCopper[0], 0x6000 + 64 * 127, {.stuck_at_0 = 0x100}, true},
    {"CRxUpperBaseLow", nalids::dovra::kCCopper[0], 0xD000 + 64 * 63, {.stuck_at_0 = 0x80}, true},
    {"C11010", nalids::dovra::kCCopper[0], 0x11010, {.stuck_at_1 = 0x4}, true},
    {"DRxUpperBaseHigh", nalids::dovra::kDBackplane, 0xD004, {.stuck_at_0 = 0x8}, true},
    {"FPauseTimer", nalids::dovra::kFKr, 0x320C, {.stuck_at_1 = 0x40}, true},
};

class StuckBitTest : public DovraDiagTest, public testing::WithParamInterface<StuckCase> {};

TEST_P(StuckBitTest, FailsOnTheStuckRegisterOnly) {
  const StuckCase& c = GetParam();
  OpenDevice(c.device_id);
  regs().InjectFault(c.offset, c.fault);
  ZARO_EVENT stop = 0;
  u32 offset = 0x12345678;
  const ZARO_STATUS status = slots().ZaroFuncTestAdapterRegisters(node(), &offset, &stop);
  if (c.fails) {
    EXPECT_EQ(status, ZARO_DOVRA_REGISTER_TEST_FAILED);
    EXPECT_EQ(offset, c.offset);
  } else {
    EXPECT_EQ(status, NAL_SUCCESS);
    EXPECT_EQ(offset, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StuckBitTest, testing::ValuesIn(kStuckCases),
                         [](const testing::TestParamInfo<StuckCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dovradiag
