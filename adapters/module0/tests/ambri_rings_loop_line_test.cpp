// The PHY's line loopback set through NalSetLineLoopback: frames arriving
// from the wire go back out to the wire and are not received, the port's
// own frames still leave for the wire, and with the loopback off frames
// from the wire are received again.
#include <vector>

#include "ambri_rings_fixture.h"

namespace ambrirings {
namespace ambri_rings_loop_line_test {
namespace {

class LineLoopbackTest : public AmbriRingsTest {
 protected:
  void SetUp() override {
    AmbriRingsTest::SetUp();
    // AmbriK with an M88 PHY keeps its line-loopback bit in page 0
    // register 20.
    Bring(ambr_AmbriK);
    AttachCopperPhy(0x01410C50);
    dma().SetWireTap([this](std::span<const u8> f) { wire_.emplace_back(f.begin(), f.end()); });
  }
  std::vector<std::vector<u8>> wire_;
};

TEST_F(LineLoopbackTest, FramesFromTheWireGoBackToTheWire) {
  const std::vector<u8> before = Frame(120, 1);
  EXPECT_TRUE(dma().Receive(before));
  EXPECT_EQ(Take(), before);
  EXPECT_TRUE(wire_.empty());

  ASSERT_EQ(NalSetLineLoopback(handle(), TRUE), NAL_SUCCESS);
  for (size_t size : {60u, 1514u, 333u}) {
    const std::vector<u8> f = Frame(size, static_cast<u8>(size));
    EXPECT_FALSE(dma().Receive(f)) << size;
    ASSERT_FALSE(wire_.empty()) << size;
    EXPECT_EQ(wire_.back(), f) << size;
    EXPECT_TRUE(Take().empty()) << size;
  }
  EXPECT_EQ(wire_.size(), 3u);

  // The port's own frames are not looped: they leave for the wire.
  const std::vector<u8> own = Frame(200, 7);
  ASSERT_EQ(Send(own), NAL_SUCCESS);
  ASSERT_EQ(wire_.size(), 4u);
  EXPECT_EQ(wire_.back(), own);
  EXPECT_TRUE(Take().empty());

  ASSERT_EQ(NalSetLineLoopback(handle(), FALSE), NAL_SUCCESS);
  const std::vector<u8> after = Frame(90, 3);
  EXPECT_TRUE(dma().Receive(after));
  EXPECT_EQ(Take(), after);
  EXPECT_EQ(wire_.size(), 4u);
}

}  // namespace
}  // namespace ambri_rings_loop_line_test
}  // namespace ambrirings
