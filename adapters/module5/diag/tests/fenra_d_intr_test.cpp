// The Fenra interrupt tests on the Fenra model: the MSI test (test 4) and
// the MSI-X test (test 44) pass on a healthy FenraA and FenraB board, twice,
// and fail with 0xC86B8002 on each interrupt fault of the model; both put
// the device's MSI and MSI-X configuration back and free what they took.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "family_fixture.h"
#include "fenra_d.h"
#include "fenra_family.h"
#include "nalpci.h"
#include "naldevids.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_interrupts.h"
#include "sim/models/fenra_platform.h"

namespace fenra_d_intr_test {
namespace {

namespace ids = nalids::fenra;

constexpr ZARO_STATUS kFailed = 0xC86B8002;
constexpr u32 kMsiCapability = sim::fenra::kMsiCapability;

struct Board {
  const char* name;
  u16 device_id;
};
constexpr Board kBoards[] = {{"FenraAQelt", ids::kDefaultBoard},
                             {"FenraB", nalids::FenraDeviceId(3, 0)}};

class FenraInterruptTest : public naltest::FamilyAdapterTest<fenrafamily::Traits>,
                           public testing::WithParamInterface<Board> {
 protected:
  void Open(const char* fault = nullptr, u64 value = 1) {
    OpenDevice(GetParam().device_id);
    if (fault != nullptr) model().faults().Set(fault, value);
  }
  u32 Config(u32 offset) {
    u32 value = 0;
    NalReadPciConfig32(node()->DeviceLocation, offset / 4, &value);
    return value;
  }
  u32 MsixControl() { return Config(node()->Interrupts.MsixCapabilityOffset) >> 16; }
  void ExpectPutBack(u32 msi_control, u32 msix_control) {
    EXPECT_EQ(Config(kMsiCapability) >> 16, msi_control);
    EXPECT_EQ(Config(kMsiCapability + 4), 0u) << "MSI address left aimed at the test page";
    EXPECT_EQ(Config(kMsiCapability + 0xC) & 0xFFFF, 0u) << "MSI data left";
    EXPECT_EQ(MsixControl(), msix_control);
    const ZARO_INTERRUPT_RESOURCES& r = node()->Interrupts;
    EXPECT_EQ(r.MsiDmaPage, nullptr);
    EXPECT_EQ(r.MsixDmaPage, nullptr);
    EXPECT_EQ(r.MsixVectors, nullptr);
  }
};

TEST_P(FenraInterruptTest, HealthyBoardPassesBothTestsTwiceAndPutsTheDeviceBack) {
  Open();
  // The capability offset is known once a test allocated its resources.
  _ZaroAllocateInterruptTestResources(node());
  const u32 msix_before = MsixControl();
  ASSERT_EQ(node()->Interrupts.MsiCapability, kMsiCapability);
  EXPECT_EQ(node()->Interrupts.MsixVectorCount, 32u);
  _ZaroFreeInterruptTestResources(node());
  const u32 msi_before = Config(kMsiCapability) >> 16;
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(_ZaroFenraTestAdapterInterrupt(node()), NAL_SUCCESS) << "run " << run;
    EXPECT_EQ(_ZaroFenraTestAdapterMsiXInterrupts(node()), NAL_SUCCESS) << "run " << run;
    ExpectPutBack(msi_before, msix_before);
  }
  // The MSI-X table entries are the device's own again (masked, no address).
  for (u32 v = 0; v < 32; ++v) {
    u32 control = 0;
    NalReadMsixRegister32(node()->AdapterHandle, 4 * v + 3, &control);
    EXPECT_EQ(control & 1, 1u) << "vector " << v;
  }
}

// Each fault and the tests it fails (the other passes).
struct Fault {
  const char* name;
  u64 value;
  bool msi_fails;
  bool msix_fails;
};
constexpr Fault kFaults[] = {
    {"interrupts.cause_never_shows", 1, true, false},
    {"interrupts.control_never_cleared", 1, true, true},
    {"interrupts.msi_silent", 1, true, false},
    {"interrupts.vector_silent", 1ull << 0, false, true},
    {"interrupts.vector_silent", 1ull << 31, false, true},
    {"interrupts.vector_wrong_data", 1ull << 7, false, true},
    {"interrupts.cause_kept_on_read", 1, true, false},
    {"interrupts.cause_bits_missing", 1u << 0, true, false},
    {"interrupts.cause_bits_missing", 1u << 31, true, false},
    {"interrupts.vector_crosstalk", 1, false, true},
};

TEST_P(FenraInterruptTest, EachInterruptFaultFailsTheTestThatWatchesIt) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(std::string(f.name) + " " + std::to_string(f.value));
    Open(f.name, f.value);
    EXPECT_EQ(_ZaroFenraTestAdapterInterrupt(node()), f.msi_fails ? kFailed : NAL_SUCCESS);
    EXPECT_EQ(_ZaroFenraTestAdapterMsiXInterrupts(node()), f.msix_fails ? kFailed : NAL_SUCCESS);
    CloseMachine();
  }
}

TEST_P(FenraInterruptTest, SmallerTableLimitsTheVectorsTested) {
  // Eight table entries: vectors 8 and up are not tried, vector 7 is.
  for (const auto& [silent, expected] : {std::pair{1ull << 8, NAL_SUCCESS}, {1ull << 7, kFailed}}) {
    OpenDevice(GetParam().device_id, {{"caps_msix_vectors", 8}});
    model().faults().Set("interrupts.vector_silent", silent);
    EXPECT_EQ(_ZaroFenraTestAdapterMsiXInterrupts(node()), expected) << silent;
    CloseMachine();
  }
}

// A table smaller than the node's 32 vectors: its last vector is tested,
// the ones past it are not.
TEST_P(FenraInterruptTest, TheTableSizeLimitsTheVectorsTested) {
  for (const auto& [silent, fails] : {std::pair{1ull << 15, true}, std::pair{1ull << 16, false}}) {
    OpenDevice(GetParam().device_id, {{"caps_msix_vectors", 16}});
    model().faults().Set("interrupts.vector_silent", silent);
    EXPECT_EQ(_ZaroFenraTestAdapterMsiXInterrupts(node()), fails ? kFailed : NAL_SUCCESS) << silent;
    CloseMachine();
  }
}

TEST_P(FenraInterruptTest, DeviceWithoutMsixVectorsIsNotSupported) {
  Open();
  _NalHandleToStructurePtr(node()->AdapterHandle)->NalInterface.GetExtendedInterruptMask =
      [](NAL_ADAPTER_HANDLE) -> u32 { return 0; };
  EXPECT_EQ(_ZaroFenraTestAdapterMsiXInterrupts(node()), 0xC86A2026u);
  EXPECT_EQ(node()->Interrupts.MsixVectors, nullptr);
}

TEST_P(FenraInterruptTest, DeviceWithoutMsiFailsTheMsiTest) {
  Open();
  _NalHandleToStructurePtr(node()->AdapterHandle)->NalInterface.GetMsiCapability =
      [](NAL_ADAPTER_HANDLE, u32* Offset, BOOLEAN* Present) -> NAL_STATUS {
    *Offset = 0;
    *Present = FALSE;
    return NAL_SUCCESS;
  };
  EXPECT_EQ(_ZaroFenraTestAdapterInterrupt(node()), kFailed);
}

INSTANTIATE_TEST_SUITE_P(Boards, FenraInterruptTest, testing::ValuesIn(kBoards),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fenra_d_intr_test
