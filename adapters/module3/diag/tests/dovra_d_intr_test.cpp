// The Dovra interrupt tests on a simulated adapter of each model: MSI per
// cause (test 4) and MSI-X per vector (test 44) pass on a healthy board and
// fail with delivery silenced or a cause lost; the MSI-X test leaves the
// table, the capability and the masks as it found them, and both free what
// they allocated so that a second run works.
#include <array>
#include <vector>

#include "dovra_d_fixture.h"
#include "nalpci.h"

namespace dovradiag {
namespace {

constexpr u32 kTestInterrupt = 4;
constexpr u32 kTestMsix = 44;
// The module's MSI-X cause mask, which the core's MSI-X capability answer
// reports as the adapter's vector mask.
constexpr u32 kVectorMask = 0xFFFF;
constexpr u32 kVectors = 16;

// The adapter reports no MSI-X vectors.
void TakeVectorsAway(NAL_ADAPTER_HANDLE Handle) {
  _NalHandleToStructurePtr(Handle)->NalInterface.GetExtendedInterruptMask =
      [](NAL_ADAPTER_HANDLE) -> u32 { return 0; };
}

class InterruptTest : public DovraDiagTest, public testing::WithParamInterface<Model> {
 protected:
  ZARO_STATUS Run(u32 test_id) {
    ZARO_EVENT stop = 0;
    return ZaroPerformDiagnosticTest(node(), nullptr, 0, test_id, &stop, nullptr, nullptr);
  }
  NAL_DEVICE_LOCATION Location() { return _NalHandleToStructurePtr(handle())->DeviceLocation; }
  // The MSI-X capability's first dword (message control in the upper half).
  u32 MsixCapabilityDword() {
    const u32 offset = GetParam().mac == NAL_DOVRAA ? 0x60 : 0x70;
    u32 value = 0;
    NalReadPciConfig32(Location(), offset / 4, &value);
    return value;
  }
  std::vector<u32> ReadTable(u32 entries) {
    std::vector<u32> table(4 * entries);
    for (u32 i = 0; i < table.size(); ++i) NalReadMsixRegister32(handle(), i, &table[i]);
    return table;
  }
  void ExpectResourcesFreed() {
    EXPECT_EQ(node()->Interrupts.MsixVectors, nullptr);
    EXPECT_EQ(node()->Interrupts.MsixDmaPage, nullptr);
    EXPECT_EQ(node()->Interrupts.MsiDmaPage, nullptr);
    EXPECT_EQ(node()->Interrupts.MsixVectorCount, 0u);
  }
};

TEST_P(InterruptTest, HealthyBoardPassesBothTestsTwice) {
  OpenDevice(GetParam().device_id);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(Run(kTestInterrupt), NAL_SUCCESS) << "run " << run;
    ExpectResourcesFreed();
    // The interrupt test leaves the adapter stopped and MSI off in GPIE.
    EXPECT_TRUE(hw()->adapter_stopped) << "run " << run;
    EXPECT_EQ(regs().Peek(sim::dovra::kGpie) & 0x40000000, 0u) << "run " << run;
    EXPECT_EQ(Run(kTestMsix), NAL_SUCCESS) << "run " << run;
    ExpectResourcesFreed();
  }
}

TEST_P(InterruptTest, MsixTestLeavesTableCapabilityAndMasksAsFound) {
  OpenDevice(GetParam().device_id);
  u32 mask = 0, table_offset = 0, capability_offset = 0;
  u64 table_bar = 0;
  BOOLEAN present = FALSE;
  ASSERT_EQ(NalGetMsixCapability(handle(), &mask, &table_bar, &table_offset, &capability_offset,
                                 &present),
            NAL_SUCCESS);
  EXPECT_TRUE(present);
  EXPECT_EQ(mask, kVectorMask) << "the module's MSI-X cause mask";
  // A table of the system's own: addresses, data and masks of its choice.
  for (u32 v = 0; v < kVectors; ++v) {
    NalWriteMsixRegister32(handle(), 4 * v, 0xFEE00000 + 0x10 * v);
    NalWriteMsixRegister32(handle(), 4 * v + 1, v);
    NalWriteMsixRegister32(handle(), 4 * v + 2, 0x4000 + v);
    NalWriteMsixRegister32(handle(), 4 * v + 3, v & 1);
  }
  const std::vector<u32> before = ReadTable(kVectors);
  const u32 capability = MsixCapabilityDword();
  ASSERT_EQ(Run(kTestMsix), NAL_SUCCESS);
  EXPECT_EQ(ReadTable(kVectors), before);
  EXPECT_EQ(MsixCapabilityDword(), capability);
  EXPECT_EQ(MsixCapabilityDword() & 0x80000000, 0u) << "MSI-X left on";
  EXPECT_EQ(regs().Peek(sim::dovra::kGpie) & 0xC0000010, 0u);
  if (GetParam().mac != NAL_DOVRAA) {
    EXPECT_EQ(regs().Peek(sim::dovra::kEims), 0u) << "causes left unmasked";
  }
}

TEST_P(InterruptTest, SilencedDeliveryFailsBoth) {
  OpenDevice(GetParam().device_id, {{"msi_silenced", true}});
  EXPECT_EQ(Run(kTestInterrupt), ZARO_DOVRA_INTERRUPT_TEST_FAILED);
  ExpectResourcesFreed();
  EXPECT_EQ(Run(kTestMsix), ZARO_DOVRA_INTERRUPT_TEST_FAILED);
  ExpectResourcesFreed();
}

TEST_P(InterruptTest, WithoutVectorMaskTheMsixTestIsUnsupported) {
  // Without a vector mask the library finds no vectors.
  OpenDevice(GetParam().device_id);
  TakeVectorsAway(handle());
  EXPECT_EQ(Run(kTestMsix), ZARO_DOVRA_FEATURE_NOT_SUPPORTED);
  ExpectResourcesFreed();
}

TEST_P(InterruptTest, FunctionMaskedMessagesNeverCount) {
  // With the function masked every message stays pending: unmasking a
  // vector does not release it, and a held message is no message.
  OpenDevice(GetParam().device_id);
  const u32 offset = GetParam().mac == NAL_DOVRAA ? 0x60 : 0x70;
  NalWritePciConfig32(Location(), offset / 4, MsixCapabilityDword() | 0x40000000);
  EXPECT_EQ(Run(kTestMsix), ZARO_DOVRA_INTERRUPT_TEST_FAILED);
  ExpectResourcesFreed();
}

INSTANTIATE_TEST_SUITE_P(Models, InterruptTest, testing::ValuesIn(kModels), ModelName);

// A cause that never latches: the MSI test fails when it tests that cause
// (0 to 19, 30, and 31 on DovraA only); the MSI-X test when the cause is a
// vector's.
struct LostCause {
  const char* name;
  Model model;
  u32 bit;
  ZARO_STATUS interrupt, msix;
};
const LostCause kLostCauses[] = {
    {"DovraA_cause0", kModels[0], 0, ZARO_DOVRA_INTERRUPT_TEST_FAILED,
     ZARO_DOVRA_INTERRUPT_TEST_FAILED},
    {"DovraA_cause31", kModels[0], 31, ZARO_DOVRA_INTERRUPT_TEST_FAILED, NAL_SUCCESS},
    {"DovraB_cause31", kModels[1], 31, NAL_SUCCESS, NAL_SUCCESS},
    {"DovraB_cause7", kModels[1], 7, ZARO_DOVRA_INTERRUPT_TEST_FAILED,
     ZARO_DOVRA_INTERRUPT_TEST_FAILED},
    {"DovraC_cause19", kModels[2], 19, ZARO_DOVRA_INTERRUPT_TEST_FAILED, NAL_SUCCESS},
    {"DovraD_cause25", kModels[3], 25, NAL_SUCCESS, NAL_SUCCESS},
    {"DovraE_cause15", kModels[4], 15, ZARO_DOVRA_INTERRUPT_TEST_FAILED,
     ZARO_DOVRA_INTERRUPT_TEST_FAILED},
    {"DovraF_cause30", kModels[5], 30, ZARO_DOVRA_INTERRUPT_TEST_FAILED, NAL_SUCCESS},
};

class LostCauseCaseTest : public DovraDiagTest, public testing::WithParamInterface<LostCause> {};

TEST_P(LostCauseCaseTest, FailsWhereTheCauseIsTested) {
  const LostCause& c = GetParam();
  OpenDevice(c.model.device_id, {{"lost_causes", 1u << c.bit}});
  ZARO_EVENT stop = 0;
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, kTestInterrupt, &stop, nullptr, nullptr),
            c.interrupt);
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, kTestMsix, &stop, nullptr, nullptr),
            c.msix);
}

INSTANTIATE_TEST_SUITE_P(Cases, LostCauseCaseTest, testing::ValuesIn(kLostCauses),
                         [](const testing::TestParamInfo<LostCause>& info) {
                           return std::string(info.param.name);
                         });

// An auto-clear that leaves the causes set fails both variants (their
// cause register must read clear after the auto-clear pass); one that
// clears every sent cause, also with auto-clear off, fails DovraA's cause
// pass (the cause must show after its message), not DovraB's.
TEST_F(DovraDiagTest, AutoClearFaults) {
  using Fault = sim::dovra::Port::AutoClearFault;
  struct Case {
    const char* name;
    u16 device_id;
    Fault fault;
    ZARO_STATUS status;
  };
  const Case cases[] = {
      {"DovraANever", nalids::dovra::kACopper, Fault::kNever, ZARO_DOVRA_INTERRUPT_TEST_FAILED},
      {"DovraBNever", nalids::dovra::kBBackplane[0], Fault::kNever,
       ZARO_DOVRA_INTERRUPT_TEST_FAILED},
      {"DovraAAlways", nalids::dovra::kACopper, Fault::kAlways, ZARO_DOVRA_INTERRUPT_TEST_FAILED},
      {"DovraBAlways", nalids::dovra::kBBackplane[0], Fault::kAlways, NAL_SUCCESS},
  };
  for (const Case& c : cases) {
    OpenDevice(c.device_id);
    port().faults().Set("interrupts.auto_clear", static_cast<uint64_t>(c.fault));
    ZARO_EVENT stop = 0;
    EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, kTestMsix, &stop, nullptr, nullptr),
              c.status)
        << c.name;
    CloseNode();
  }
}

// A DovraB whose capability announces fewer table entries than the node's
// vectors tests only the announced ones (the others have no entry and could
// never deliver).
TEST_F(DovraDiagTest, ShortTableTestsOnlyTheAnnouncedVectors) {
  OpenDevice(nalids::dovra::kBBackplane[0], {{"msix_vectors", 8u}});
  ZARO_EVENT stop = 0;
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, kTestMsix, &stop, nullptr, nullptr),
            NAL_SUCCESS);
  // DovraA's variant tries every vector of the node: on a short table it fails.
  CloseNode();
  OpenDevice(nalids::dovra::kACopper, {{"msix_vectors", 8u}});
  EXPECT_EQ(ZaroPerformDiagnosticTest(node(), nullptr, 0, kTestMsix, &stop, nullptr, nullptr),
            ZARO_DOVRA_INTERRUPT_TEST_FAILED);
}

// The model's interrupt registers on their own: causes, masks, MSI and
// MSI-X delivery into guest memory, held messages and auto-clear.
class InterruptModelTest : public DovraDiagTest {
 protected:
  static constexpr u32 kEicr = 0x800, kEics = 0x808, kEiac = 0x810, kEims = 0x880, kEimc = 0x888,
                       kGpie = 0x898, kIvar = 0x900, kPbacl = 0x11068;
  void Open(u16 device_id, nlohmann::json params = nlohmann::json::object()) {
    OpenDevice(device_id, std::move(params));
    page_ = static_cast<u32*>(
        NalAllocateDeviceDmaMemory(handle(), 4096, 4096, &physical_, __FILE__, __LINE__));
    ASSERT_NE(page_, nullptr);
    msix_cap_ = _NalHandleToStructurePtr(handle())->MacType == NAL_DOVRAA ? 0x60 : 0x70;
  }
  void TearDown() override {
    if (page_ != nullptr) NalFreeDeviceDmaMemory(handle(), page_, __FILE__, __LINE__);
    page_ = nullptr;
    DovraDiagTest::TearDown();
  }
  u32 Read(u32 offset) { return NalReadMacRegister32Value(handle(), offset); }
  void Write(u32 offset, u32 value) { NalWriteMacRegister32(handle(), offset, value); }
  NAL_DEVICE_LOCATION Where() { return _NalHandleToStructurePtr(handle())->DeviceLocation; }
  void Config(u32 offset, u32 set, u32 clear = 0) {
    u32 value = 0;
    NalReadPciConfig32(Where(), offset / 4, &value);
    NalWritePciConfig32(Where(), offset / 4, (value & ~clear) | set);
  }
  // MSI on, aimed at slot 0 of the page with data 0xBEEF.
  void EnableMsi() {
    const u32 cap = sim::dovra::kMsiCapability;
    NalWritePciConfig32(Where(), cap / 4 + 1, static_cast<u32>(physical_));
    NalWritePciConfig32(Where(), cap / 4 + 2, static_cast<u32>(physical_ >> 32));
    NalWritePciConfig32(Where(), cap / 4 + 3, 0xBEEF);
    Config(cap, 1u << 16);
  }
  // MSI-X on, entry v aimed at slot v with data 0x100 + v and unmasked.
  void EnableMsix(u32 entries) {
    for (u32 v = 0; v < entries; ++v) {
      NalWriteMsixRegister32(handle(), 4 * v, static_cast<u32>(physical_ + 4 * v));
      NalWriteMsixRegister32(handle(), 4 * v + 1, static_cast<u32>((physical_ + 4 * v) >> 32));
      NalWriteMsixRegister32(handle(), 4 * v + 2, 0x100 + v);
      NalWriteMsixRegister32(handle(), 4 * v + 3, 0);
    }
    Config(msix_cap_, 1u << 31);
  }
  u32 Slot(u32 v) {
    const u32 value = page_[v];
    page_[v] = 0;
    return value;
  }
  u32* page_ = nullptr;
  u64 physical_ = 0;
  u32 msix_cap_ = 0;
};

TEST_F(InterruptModelTest, CausesLatchReadClearAndWriteOneClear) {
  Open(nalids::dovra::kBBackplane[0], {{"lost_causes", 0x100u}});
  Read(kEicr);
  Write(kEics, 0x105);
  EXPECT_EQ(Read(kEicr) & 0xFFFF, 0x5u) << "cause 8 is lost";
  EXPECT_EQ(Read(kEicr) & 0xFFFF, 0u);
  Write(kEics, 0x3);
  Write(kEicr, 0x1);
  EXPECT_EQ(Read(kEicr) & 0xFFFF, 0x2u);
  Write(kEims, 0x30);
  Write(kEims, 0x01);
  EXPECT_EQ(Read(kEims), 0x31u);
  Write(kEimc, 0x10);
  EXPECT_EQ(Read(kEims), 0x21u);
}

TEST_F(InterruptModelTest, MsiIsSentOnceForAnUnmaskedCauseUntilTheCausesAreRead) {
  Open(nalids::dovra::kACopper);
  EnableMsi();
  Read(kEicr);
  Write(kEics, 0x2);
  EXPECT_EQ(Slot(0), 0u) << "masked cause";
  Write(kEims, 0x2);
  EXPECT_EQ(Slot(0), 0xBEEFu) << "a latched cause unmasked";
  Write(kEics, 0x2);
  EXPECT_EQ(Slot(0), 0u) << "the cause is still latched";
  Read(kEicr);
  Write(kEics, 0x2);
  EXPECT_EQ(Slot(0), 0xBEEFu);
  Read(kEicr);
  Config(sim::dovra::kMsiCapability, 0, 1u << 16);
  Write(kEics, 0x2);
  EXPECT_EQ(Slot(0), 0u) << "MSI off";
  Read(kEicr);
  port().faults().Set("interrupts.silenced");
  Config(sim::dovra::kMsiCapability, 1u << 16);
  Write(kEics, 0x2);
  EXPECT_EQ(Slot(0), 0u) << "delivery silenced";
}

TEST_F(InterruptModelTest, MsixHoldsMaskedVectorsAndAutoClearsOnSend) {
  Open(nalids::dovra::kCCopper[0]);
  EnableMsix(4);
  Write(kGpie, 0xC0000010);
  Write(kEims, 0xF);
  Read(kEicr);
  Write(kEics, 0x4);
  EXPECT_EQ(Slot(2), 0x102u);
  EXPECT_EQ(Read(kEicr) & 0xF, 0x4u) << "no auto-clear";
  // Masked in its entry: held, shown pending, sent on unmask.
  Write(kEiac, 0x8);
  NalWriteMsixRegister32(handle(), 4 * 3 + 3, 1);
  Write(kEics, 0x8);
  EXPECT_EQ(Slot(3), 0u);
  EXPECT_EQ(Read(kPbacl), 0x8u);
  u32 pba = 0;
  NalReadMsixRegister32(handle(), 0x2000 / 4, &pba);
  EXPECT_EQ(pba, 0x8u);
  NalWriteMsixRegister32(handle(), 4 * 3 + 3, 0);
  EXPECT_EQ(Slot(3), 0x103u);
  EXPECT_EQ(Read(kPbacl), 0u);
  EXPECT_EQ(Read(kEicr) & 0xF, 0u) << "auto-cleared when sent";
  // MSI-X takes the messages: no MSI beside it.
  EnableMsi();
  Config(msix_cap_, 1u << 31);
  Write(kEics, 0x1);
  EXPECT_EQ(Slot(0), 0x100u);
}

TEST_F(InterruptModelTest, DovraAAllocationPlacesCausesWithoutPerCauseVectors) {
  Open(nalids::dovra::kACopper);
  EnableMsix(8);
  Write(kEims, 0xFFFF);
  Read(kEicr);
  Write(kIvar, 0x85u << 8);  // cause 1 to vector 5; cause 0 not allocated
  Write(kEics, 0x3);
  EXPECT_EQ(Slot(5), 0x105u);
  EXPECT_EQ(Slot(0), 0u);
  EXPECT_EQ(Slot(1), 0u);
  Read(kEicr);
  Write(kGpie, 0x10);
  Write(kEics, 0x2);
  EXPECT_EQ(Slot(1), 0x101u) << "per-cause vectors";
}

TEST_F(InterruptModelTest, TableHoldsTheAnnouncedEntries) {
  Open(nalids::dovra::kBBackplane[0], {{"msix_vectors", 8u}});
  u32 dword = 0;
  NalReadPciConfig32(Where(), msix_cap_ / 4, &dword);
  EXPECT_EQ(((dword >> 16) & 0x7FF) + 1, 8u);
  NalWriteMsixRegister32(handle(), 4 * 7 + 2, 0x1234);
  NalWriteMsixRegister32(handle(), 4 * 8 + 2, 0x1234);
  u32 data = 0;
  NalReadMsixRegister32(handle(), 4 * 7 + 2, &data);
  EXPECT_EQ(data, 0x1234u);
  NalReadMsixRegister32(handle(), 4 * 8 + 2, &data);
  EXPECT_EQ(data, 0u) << "no entry 8";
  u32 control = 0;
  NalReadMsixRegister32(handle(), 4 * 0 + 3, &control);
  EXPECT_EQ(control, 1u) << "entries start masked";
}

}  // namespace
}  // namespace dovradiag
