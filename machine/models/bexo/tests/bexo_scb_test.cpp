// The Bexo model's system control block at register level: the command
// byte, the software interrupt, PORT self-test and resets, and the command
// unit walking a CB list with suspend, resume and end of list.
#include <vector>

#include "bexo_model.h"

namespace bexomodel {
namespace bexo_scb_test {
namespace {

using namespace sim::bexo;

class BexoScb : public BexoModelTest {
 protected:
  // A CB in a block of its own: command word and link.
  Block Cb(uint16_t command, uint32_t link = 0) {
    Block b = Dma(2048);
    std::memcpy(b.host + 2, &command, 2);
    std::memcpy(b.host + 4, &link, 4);
    return b;
  }
  static uint16_t Status(const Block& cb) {
    uint16_t s = 0;
    std::memcpy(&s, cb.host, 2);
    return s;
  }
  static void SetCommand(const Block& cb, uint16_t command) { std::memcpy(cb.host + 2, &command, 2); }
  void Command(uint8_t command, uint32_t pointer) {
    Write(kScbPointer, 4, pointer);
    Write8(kScbCommand, command);
  }
  uint8_t CuStatus() { return Read8(kScbStatus) & kCuMask; }
};

TEST_F(BexoScb, IdentityAndBars) {
  sim::PciDevice& fn = device_->function();
  EXPECT_EQ(fn.ConfigRead32(0) & 0xFFFF, nalids::kVendorId);
  EXPECT_EQ(fn.ConfigRead32(0) >> 16, nalids::bexo::kDefaultBoard);
  EXPECT_EQ(fn.ConfigRead32(8) & 0xFF, nalids::bexo::kDefaultRevision);
  EXPECT_EQ(fn.bar_spec(0).kind, sim::BarKind::kMemory32);
  EXPECT_EQ(fn.bar_spec(1).kind, sim::BarKind::kIo);
  EXPECT_EQ(fn.bar_spec(1).size, kIoBarSize);
  // The expansion ROM BAR takes an address and its enable bit.
  fn.ConfigWrite32(0x30, 0xFEDC0001);
  EXPECT_EQ(fn.ConfigRead32(0x30), 0xFEDC0001u);
}

TEST_F(BexoScb, CommandByteIsTakenUnlessFaulted) {
  Write8(kScbCommand, kCuLoadBase);
  EXPECT_EQ(Read8(kScbCommand), 0);
  device_->faults().Set("scb.command_never_taken");
  Write8(kScbCommand, kCuLoadBase);
  EXPECT_EQ(Read8(kScbCommand), kCuLoadBase);
}

TEST_F(BexoScb, SoftwareInterruptShowsWhateverTheMask) {
  for (uint8_t control : {uint8_t{kIntSoftware}, uint8_t{kIntSoftware | kIntMask}}) {
    Write8(kScbAck, 0xFF);
    EXPECT_EQ(Read8(kScbAck), 0) << "acknowledged";
    Write8(kScbIntControl, control);
    EXPECT_EQ(Read8(kScbAck) & kAckSoftware, kAckSoftware) << int{control};
  }
  device_->faults().Set("scb.software_interrupt_silent");
  Write8(kScbAck, 0xFF);
  Write8(kScbIntControl, kIntSoftware | kIntMask);
  EXPECT_EQ(Read8(kScbAck), 0);
}

TEST_F(BexoScb, SelfTestWritesSignatureAndResult) {
  struct Case {
    const char* fault;
    bool signature;
    uint32_t result;
  } cases[] = {
      {nullptr, true, 0},
      {"port.self_test_fails", true, kSelfTestFailure},
      {"port.zero_signature", false, 0},
  };
  for (const Case& c : cases) {
    Build();
    if (c.fault != nullptr) device_->faults().Set(c.fault);
    Block area = Dma(16);
    const uint32_t before[2] = {0, 0xFFFFFFFF};
    std::memcpy(area.host, before, 8);
    Write(kPort, 4, static_cast<uint32_t>(area.phys) | kPortSelfTest);
    uint32_t after[2] = {};
    std::memcpy(after, area.host, 8);
    EXPECT_EQ(after[0] != 0, c.signature) << (c.fault ? c.fault : "healthy");
    EXPECT_EQ(after[1], c.result) << (c.fault ? c.fault : "healthy");
  }
}

TEST_F(BexoScb, SoftwareResetRestoresTheWindow) {
  Write8(kScbIntControl, kIntMask);
  Write(kScbPointer, 4, 0x1234);
  Write8(kGeneralControl, 0x0C);
  Write(kPort, 4, kPortSoftwareReset);
  EXPECT_EQ(Read8(kScbIntControl), 0) << "interrupts unmasked after reset";
  EXPECT_EQ(Read(kScbPointer, 4), 0u);
  EXPECT_EQ(Read8(kGeneralControl), 0);
  EXPECT_EQ(Read8(kGeneralStatus) & 0x40, 0x40);
}

TEST_F(BexoScb, SecurityTypeInGeneralStatus) {
  Build({{"security_type", 5u}});
  EXPECT_EQ(Read8(kGeneralStatus), 0x40 | 5 << 3);
}

// Start runs the list to its S bit and suspends; resume goes on behind the
// CB it suspended on; EL makes the unit idle. Each executed CB gets C and OK.
TEST_F(BexoScb, CommandUnitFollowsLinksSuspendsResumesAndEnds) {
  Block third = Cb(kCbNop | kCbEndOfList);
  Block second = Cb(kCbIaSetup | kCbSuspend, static_cast<uint32_t>(third.phys));
  const uint8_t mac[6] = {2, 0x7E, 0x57, 1, 2, 3};
  std::memcpy(second.host + 8, mac, 6);
  Block first = Cb(kCbNop, static_cast<uint32_t>(second.phys));
  Command(kCuStart, static_cast<uint32_t>(first.phys));
  EXPECT_EQ(CuStatus(), kCuSuspended);
  EXPECT_EQ(Status(first), kCbComplete | kCbOk);
  EXPECT_EQ(Status(second), kCbComplete | kCbOk);
  EXPECT_EQ(Status(third), 0) << "not reached behind S";
  EXPECT_EQ(device_->scb().station_address(), (sim::MacAddress{2, 0x7E, 0x57, 1, 2, 3}));
  EXPECT_NE(Read8(kScbAck) & kAckCna, 0) << "left the active state";

  // Resume reads the S bit again: still set, the unit stays where it is.
  Write8(kScbCommand, kCuResume);
  EXPECT_EQ(Status(third), 0);
  EXPECT_EQ(CuStatus(), kCuSuspended);
  const uint16_t command = static_cast<uint16_t>(kCbIaSetup);
  std::memcpy(second.host + 2, &command, 2);
  Write8(kScbCommand, kCuResume);
  EXPECT_EQ(Status(third), kCbComplete | kCbOk);
  EXPECT_EQ(CuStatus(), kCuIdle);
  EXPECT_EQ(device_->scb().cbs_executed(), 3u);
  Write8(kScbCommand, kCuResume);
  EXPECT_EQ(device_->scb().cbs_executed(), 3u) << "resume does nothing while idle";
}

TEST_F(BexoScb, ConfigureAndTransmit) {
  Block transmit = Cb(kCbTransmit | kCbEndOfList);
  std::vector<uint8_t> frame(60);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
  const uint32_t tbd = 0xFFFFFFFF;
  const uint16_t count = static_cast<uint16_t>(frame.size() | 0x8000);
  std::memcpy(transmit.host + 8, &tbd, 4);
  std::memcpy(transmit.host + 12, &count, 2);
  std::memcpy(transmit.host + 16, frame.data(), frame.size());
  Block configure = Cb(kCbConfigure, static_cast<uint32_t>(transmit.phys));
  for (uint8_t i = 0; i < 32; ++i) configure.host[8 + i] = static_cast<uint8_t>(0xA0 + i);
  Command(kCuStart, static_cast<uint32_t>(configure.phys));
  EXPECT_EQ(device_->scb().config_map()[10], 0xAA);
  const auto sent = device_->TakeSentFrames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], frame);
  EXPECT_EQ(CuStatus(), kCuIdle);
}

// A list that loops without S or EL, or a link outside memory, stops the
// unit instead of hanging the machine.
TEST_F(BexoScb, RunawayListsEnd) {
  Block loop = Cb(kCbNop);
  const uint32_t self = static_cast<uint32_t>(loop.phys);
  std::memcpy(loop.host + 4, &self, 4);
  Command(kCuStart, self);
  EXPECT_EQ(CuStatus(), kCuIdle);
  EXPECT_EQ(device_->scb().cbs_executed(), kMaxCbsPerRun);
  Command(kCuStart, 0xFFFFFFF0);
  EXPECT_EQ(CuStatus(), kCuIdle);
}

TEST_F(BexoScb, SelectiveResetIdlesTheUnits) {
  Block cb = Cb(kCbNop | kCbSuspend);
  Command(kCuStart, static_cast<uint32_t>(cb.phys));
  ASSERT_EQ(CuStatus(), kCuSuspended);
  Write(kPort, 4, kPortSelectiveReset);
  EXPECT_EQ(CuStatus(), kCuIdle);
}

}  // namespace
}  // namespace bexo_scb_test
}  // namespace bexomodel
