// The Dovra device model on its own, at the register level: the
// configuration space per MAC type, the device-wide NVM grant and
// semaphores both functions see, the device reset, the MDIO frames and the
// link against the partner.
#include "dovra_fixture.h"
#include "sim/models/dovra_nvm.h"

namespace dovra_model_test {
namespace {

using dovratest::DovraTest;

class DovraModelTest : public DovraTest {
 protected:
  u32 Read(u32 offset, u32 port = 0) { return static_cast<u32>(regs(port).Read(offset, 4)); }
  void Write(u32 offset, u32 value, u32 port = 0) { regs(port).Write(offset, 4, value); }
};

TEST_F(DovraModelTest, ConfigurationSpaceFollowsTheMacType) {
  struct Case {
    u16 device_id;
    u32 bar_size;
    u32 msix_control;
    u32 vectors;
  } cases[] = {
      {nalids::dovra::kACopper, 128 * 1024, 0x62, 19},
      {nalids::dovra::kBFiber[0], 128 * 1024, 0x72, 64},
      {nalids::dovra::kCCopper[0], 128 * 1024, 0x72, 64},
      {nalids::dovra::kEKr, 256 * 1024, 0x72, 64},
      {nalids::dovra::kFKr, 256 * 1024, 0x72, 64},
  };
  for (const Case& c : cases) {
    StartMachine(nlohmann::json{
        {"device_id", c.device_id}, {"pcie_link_width", 4u}, {"pcie_link_speed", 2u}});
    sim::ConfigSpace& cfg = function(0).config();
    EXPECT_EQ(cfg.Get16(0x00), nalids::kVendorId);
    EXPECT_EQ(cfg.Get16(0x02), c.device_id);
    EXPECT_EQ(model().register_size(), c.bar_size);
    EXPECT_EQ(cfg.Get8(c.msix_control - 2), 0x11) << "MSI-X capability";
    EXPECT_EQ((cfg.Get16(c.msix_control) & 0x7FF) + 1u, c.vectors);
    EXPECT_EQ(cfg.Get8(0xA0), 0x10) << "PCI Express capability";
    EXPECT_EQ(cfg.Get16(0xB2), 0x0042) << "x4 at 5 GT/s";
    // Device control 2's completion-timeout range is read-write.
    function(0).ConfigWrite32(0xC8, 0x5, 0x3);
    EXPECT_EQ(cfg.Get16(0xC8) & 0xF, 0x5);
    EXPECT_EQ(model().ports(), 2u);
    EXPECT_TRUE(cfg.Get8(0x0E) & 0x80) << "multi-function";
    StopMachine();
  }
}

TEST_F(DovraModelTest, ResetRestoresRegistersAndLoadsTheFactoryAddressOfEachPort) {
  StartMachine();
  for (u32 p = 0; p < 2; p++) {
    Write(0x00200, 0x12345678, p);
    Write(0x05400, 0, p);
    Write(0x00000, 1u << 26, p);
    NalDelayMicroseconds(10);
    EXPECT_EQ(Read(0x00000, p) & (1u << 26), 0u);
    EXPECT_EQ(Read(0x00200, p), 0u);
    const auto mac = model().FactoryAddress(p);
    EXPECT_EQ(Read(0x05400, p),
              static_cast<u32>(mac[0] | mac[1] << 8 | mac[2] << 16 | mac[3] << 24));
    EXPECT_EQ(Read(0x05404, p), 0x80000000u | mac[4] | mac[5] << 8);
    EXPECT_EQ((Read(0x00008, p) >> 2) & 3, p) << "STATUS names the function";
  }
  port(1).faults().Set("mac.reset_stuck");
  Write(0x00000, 1u << 3, 1);
  NalDelayMicroseconds(100);
  EXPECT_TRUE(Read(0x00000, 1) & (1u << 3));
}

TEST_F(DovraModelTest, TheNvmGrantGoesToOnePortAtATime) {
  StartMachine();
  Write(0x10010, 0x40 | 0x2, 0);
  EXPECT_TRUE(Read(0x10010, 0) & 0x80);
  Write(0x10010, 0x40 | 0x2, 1);
  EXPECT_FALSE(Read(0x10010, 1) & 0x80) << "port 0 holds it";
  Write(0x10010, 0x2, 0);
  EXPECT_TRUE(Read(0x10010, 1) & 0x80) << "given to the waiting port";
  EXPECT_EQ(model().nvm_grant_owner(), 1);
  // Presence and size fields: 512 words, 16 address bits.
  const u32 eec = Read(0x10010, 1);
  EXPECT_TRUE(eec & 0x100);
  EXPECT_EQ((eec >> 11) & 0xF, 3u);
  EXPECT_TRUE(eec & 0x400);
}

TEST_F(DovraModelTest, SemaphoresAreSharedByThePorts) {
  StartMachine();
  EXPECT_EQ(Read(0x10140, 0) & 1, 0u) << "found clear, and taken by the read";
  EXPECT_EQ(Read(0x10140, 1) & 1, 1u);
  Write(0x10140, 0x3, 0);
  EXPECT_EQ(Read(0x10140, 1) & 3, 3u);
  model().faults().Set("semaphores.swesmbi_refused");
  Write(0x10140, 0x3, 1);
  EXPECT_EQ(Read(0x10140, 0) & 2, 0u);

  Write(0x10160, 0x2, 0);
  EXPECT_EQ(Read(0x10160, 1), 0x2u);
  model().HoldFirmwareSync(0x1u << 5, 10'000'000);
  EXPECT_EQ(Read(0x10160, 0), 0x22u);
  NalDelayMilliseconds(11);
  EXPECT_EQ(Read(0x10160, 1), 0x2u) << "released after its time";
}

TEST_F(DovraModelTest, MdioFramesReachThePhyAtItsAddress) {
  StartMachine(nlohmann::json{{"device_id", nalids::dovra::kACopper}, {"phy_address", 5u}});
  const auto frame = [&](u32 op, u32 dev, u32 addr, u32 reg) {
    Write(0x0425C, reg | dev << 16 | addr << 21 | op << 26 | 1u << 30);
    NalDelayMicroseconds(50);
    EXPECT_EQ(Read(0x0425C) & (1u << 30), 0u);
  };
  frame(0, 1, 5, 2);
  frame(3, 1, 5, 2);
  EXPECT_EQ(Read(0x04260) >> 16, 0x00A1u) << "TN identifier high";
  frame(0, 1, 4, 2);
  frame(3, 1, 4, 2);
  EXPECT_EQ(Read(0x04260) >> 16, 0xFFFFu) << "nothing at address 4";
  port().faults().Set("phy.mdi_never_completes");
  Write(0x0425C, 2 | 1u << 16 | 5u << 21 | 1u << 30);
  NalDelayMilliseconds(1);
  EXPECT_TRUE(Read(0x0425C) & (1u << 30));
}

TEST_F(DovraModelTest, ConfiguredImageHoldsSectionsAndAValidChecksum) {
  StartMachine();
  const std::vector<u16>& w = model().nvm().words();
  EXPECT_EQ(w[0x09], sim::dovra::kNvmLanSection[0]);
  EXPECT_EQ(w[0x2B], sim::dovra::kNvmInitList);
  u16 sum = 0;
  for (u32 i = 0; i <= 0x3F; i++) sum = static_cast<u16>(sum + w[i]);
  for (u32 p = 3; p <= 0x0E; p++) {
    if (w[p] == 0 || w[p] == 0xFFFF) continue;
    for (u32 j = 1; j <= w[w[p]]; j++) sum = static_cast<u16>(sum + w[w[p] + j]);
  }
  EXPECT_EQ(sum, 0xBABA);
}

}  // namespace
}  // namespace dovra_model_test
