// The default machine's AmbriZ with two virtual functions end to end: the
// diagnostics library opens them as nodes and runs its virtual-function
// tests on them; once they are switched off, the physical function has its
// BAR 1 back and passes the agent's hardware tests through diaghost (the
// last test here: diaghost leaves the library's driver loaded).
#include <cstring>
#include <memory>
#include <vector>

#include "diaghost_ambri_fixture.h"
#include "nalapi.h"
#include "nallibrary.h"
#include "sim/models/ambri_vf.h"
#include "zaroapi.h"
#include "zaroapi_entries_frame.h"
#include "zaroentries.h"

namespace {

using diaghostambri::DiagHostAmbriTest;
using diaghostambri::kAmbriAt;

// The default machine's AmbriZ with two virtual functions: the diagnostics
// library opens them as nodes and runs its virtual-function tests on them;
// once they are switched off, the physical function has its BAR 1 back and
// passes the agent's hardware tests through diaghost.
class DiagHostAmbriVfTest : public DiagHostAmbriTest {
 protected:
  void InstallMachine() override {
    std::unique_ptr<sim::SimMachine> machine = sim::BuildDefaultMachine();
    z_ = machine->ModelAt<sim::AmbriDevice>(kAmbriAt);
    sim::Machine::Install(std::move(machine));
  }
  void SetUp() override {
    DiagHostAmbriTest::SetUp();
    ASSERT_NE(z_, nullptr);
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    os_open_ = true;
    NAL_DEVICE_LOCATION location = {};
    location.Pci.Location = NalMakePciLocation(0, 0, kAmbriAt.device, 0);
    ASSERT_EQ(ZaroInitializeAdapterNode(location, nullptr, 1,
                                        ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC,
                                        &pf_),
              NAL_SUCCESS);
    bar1_ = static_cast<uint32_t>(z_->function().BarAddress(1));
  }
  void TearDown() override {
    if (list_ != nullptr) ZaroFreeAdapterList(&list_);
    if (pf_.AdapterHandle != nullptr) ZaroReleaseAdapter(&pf_);
    if (os_open_) NalExitOs();
    DiagHostAmbriTest::TearDown();
  }
  // The functions opened as nodes.
  std::vector<ADAPTER_NODE*> Functions(uint32_t count) {
    EXPECT_EQ(NalEnableVirtualDevices(pf_.AdapterHandle, count, TRUE), NAL_SUCCESS);
    list_ = ZaroInitializeVirtualAdapters(&pf_, count);
    std::vector<ADAPTER_NODE*> nodes;
    for (uint32_t i = 0; i < count; i++) {
      ADAPTER_NODE* node = ZaroGetNthAdapter(list_, i);
      EXPECT_NE(node, nullptr);
      if (node == nullptr || node->AdapterHandle == nullptr) return {};
      nodes.push_back(node);
    }
    return nodes;
  }
  void SwitchOff() {
    ZaroFreeAdapterList(&list_);
    ASSERT_EQ(NalEnableVirtualDevices(pf_.AdapterHandle, 0, FALSE), NAL_SUCCESS);
    ZaroReleaseAdapter(&pf_);
    pf_.AdapterHandle = nullptr;
    NalExitOs();  // diaghost opens the library itself
    os_open_ = false;
  }

  sim::AmbriDevice* z_ = nullptr;
  ADAPTER_NODE pf_{};
  ADAPTER_LIST* list_ = nullptr;
  uint32_t bar1_ = 0;
  bool os_open_ = false;
};

TEST_F(DiagHostAmbriVfTest, AFunctionWhoseReceiveQueueNeverTurnsOnFailsItsTest) {
  z_->faults().Set("vf.receive_queue_stuck_off");
  const std::vector<ADAPTER_NODE*> vfs = Functions(2);
  ASSERT_EQ(vfs.size(), 2u);
  ZARO_EVENT stop = 0;
  EXPECT_NE(ZaroTestIovTransmitAndReceive(vfs[0], &stop), NAL_SUCCESS);
}

TEST_F(DiagHostAmbriVfTest, FunctionsPassTheirTestsAndThePfGetsItsRangeBack) {
  const std::vector<ADAPTER_NODE*> vfs = Functions(2);
  ASSERT_EQ(vfs.size(), 2u);
  ZARO_EVENT stop = 0;
  for (ADAPTER_NODE* node : vfs) {
    EXPECT_EQ(NalGetMacType(node->AdapterHandle), 63u);
    EXPECT_EQ(ZaroTestIovTransmitAndReceive(node, &stop), NAL_SUCCESS);
  }
  EXPECT_EQ(ZARO_SLOT(&pf_, ZaroFuncTestIovMailbox, vfs[1], &stop), NAL_SUCCESS);

  // A frame from function 0 reaches function 1.
  std::vector<uint8_t> frame(128, 0x5A);
  std::memcpy(frame.data(), vfs[1]->MacAddress, 6);
  frame[12] = 0x88;
  frame[13] = 0xB5;
  ASSERT_EQ(NalStartAdapter(vfs[0]->AdapterHandle), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(vfs[1]->AdapterHandle), NAL_SUCCESS);
  for (ADAPTER_NODE* node : vfs) {
    ASSERT_EQ(NalSetTransmitUnit(node->AdapterHandle, TRUE), NAL_SUCCESS);
    ASSERT_EQ(NalSetReceiveUnit(node->AdapterHandle, TRUE), NAL_SUCCESS);
  }
  ASSERT_EQ(NalTransmitDataOnQueue(vfs[0]->AdapterHandle, 0, frame.data(), 128, nullptr),
            NAL_SUCCESS);
  std::vector<uint8_t> got(16384);
  uint32_t size = static_cast<uint32_t>(got.size()), status = 0;
  ASSERT_EQ(NalReceiveDataOnQueue(vfs[1]->AdapterHandle, 0, got.data(), &size, &status),
            NAL_SUCCESS);
  got.resize(size);
  EXPECT_EQ(got, frame);

  SwitchOff();
  EXPECT_EQ(z_->function().ConfigRead32(0x14), bar1_);
  EXPECT_EQ(z_->vf()->enabled_vfs(), 0u);
  for (uint32_t test : {1u, 2u, 3u, 4u, 17u, 18u})
    EXPECT_EQ(Verdict(test), "passed") << "test " << test;
  // And a fault the hardware tests exist for still fails them.
  z_->registers().InjectFault(sim::ambri::kRctl, {.stuck_at_0 = 0x2});
  EXPECT_EQ(Verdict(17), "failed");
}

}  // namespace
