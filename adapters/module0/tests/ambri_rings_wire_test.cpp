// Two Ambri adapters joined by a simulated cable: what one sends the other
// receives, each through its own rings.
#include "ambri_rings_fixture.h"

namespace ambrirings {
namespace ambri_rings_wire_test {
namespace {

constexpr sim::PciAddress kFirst{0, 0, 6, 0};
constexpr sim::PciAddress kSecond{0, 0, 7, 0};

class Wire : public naltest::NalTest {
 protected:
  void SetUp() override {
    naltest::NalTest::SetUp();
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
    a_ = &sim::AddAmbri(*machine, kFirst, DeviceIdOf(ambr_AmbriZ));
    b_ = &sim::AddAmbri(*machine, kSecond, DeviceIdOf(ambr_AmbriZ));
    sim::Machine::Install(std::move(machine));
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
    sim::ambri::AmbriDma::Connect(&a_->dma(), &b_->dma());
    Open(kFirst, &first_);
    Open(kSecond, &second_);
  }
  void TearDown() override {
    for (NAL_ADAPTER_HANDLE h : {first_, second_}) {
      if (h != nullptr) NalReleaseAdapter(h);
    }
    if (started_) NalExitOs();
    naltest::NalTest::TearDown();
  }
  static void Open(const sim::PciAddress& at, NAL_ADAPTER_HANDLE* handle) {
    ASSERT_EQ(NalInitializeAdapter(ambrimodule::LocationOf(at), nullptr, handle, 0), NAL_SUCCESS);
    NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(*handle);
    ASSERT_EQ(NalAllocateTransmitResources(*handle, 0xFFFFFFFF, 0), NAL_SUCCESS);
    ASSERT_EQ(NalAllocateReceiveResources(*handle, 0xFFFFFFFF, 0), NAL_SUCCESS);
    _NalAmbriSetupTransmitAndReceiveStructures(adapter);
    _NalAmbriSetupTransmitControl(adapter);
    _NalAmbriSetupReceiveControl(adapter, 0);
    ASSERT_EQ(NalSetTransmitUnit(*handle, TRUE), NAL_SUCCESS);
    ASSERT_EQ(NalSetReceiveUnit(*handle, TRUE), NAL_SUCCESS);
  }
  static std::vector<u8> Take(NAL_ADAPTER_HANDLE handle) {
    std::vector<u8> buffer(2048);
    u32 size = static_cast<u32>(buffer.size());
    if (NalReceiveData(handle, buffer.data(), &size, nullptr) != NAL_SUCCESS) return {};
    buffer.resize(size);
    return buffer;
  }

  sim::AmbriDevice* a_ = nullptr;
  sim::AmbriDevice* b_ = nullptr;
  NAL_ADAPTER_HANDLE first_ = nullptr;
  NAL_ADAPTER_HANDLE second_ = nullptr;
  bool started_ = false;
};

TEST_F(Wire, FramesCrossTheCable) {
  std::vector<u8> f = AmbriRingsTest::Frame(300, 5);
  ASSERT_EQ(NalTransmitData(first_, f.data(), 300, nullptr), NAL_SUCCESS);
  EXPECT_TRUE(Take(first_).empty());
  EXPECT_EQ(Take(second_), f);
  std::vector<u8> g = AmbriRingsTest::Frame(64, 9);
  ASSERT_EQ(NalTransmitData(second_, g.data(), 64, nullptr), NAL_SUCCESS);
  EXPECT_EQ(Take(first_), g);

  b_->SetLink(false);  // the sender's link decides
  ASSERT_EQ(NalTransmitData(second_, g.data(), 64, nullptr), NAL_SUCCESS);
  EXPECT_TRUE(Take(first_).empty());

  sim::ambri::AmbriDma::Connect(&a_->dma(), nullptr);
  ASSERT_EQ(NalTransmitData(first_, f.data(), 300, nullptr), NAL_SUCCESS);
  EXPECT_TRUE(Take(second_).empty());
  EXPECT_EQ(a_->dma().counters().wire_frames, 2u);
}

}  // namespace
}  // namespace ambri_rings_wire_test
}  // namespace ambrirings
