// The Ambri model at register level: one function's BAR 0, read and written
// as the bus does, with the named faults switched through the registry.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ambri_model_fixture.h"
#include "naldevids.h"

namespace ambrimodel {
namespace ambri_registers_test {
namespace {

constexpr uint16_t kAmbriZ = nalids::AmbriDeviceId(30, 0);
constexpr uint16_t kAmbriI = nalids::AmbriDeviceId(13, 0);

constexpr uint32_t kEecdRequest = 0x40, kEecdGrant = 0x80;
constexpr uint32_t kRwStart = 0x1, kRwDone = 0x2;
constexpr uint32_t kMdicReady = 1u << 28, kMdicError = 1u << 30, kMdicRead = 1u << 27;
constexpr uint32_t kCtrlReset = 1u << 26;
constexpr uint32_t kPba = 0x1000;

class AmbriRegisters : public AmbriModelTest {
 protected:
  void SetUp() override { Build(kAmbriZ); }
};

// Power-on values and which bits a write of all ones and then all zeros
// leaves: writable bits follow the write, the others keep their value.
TEST_F(AmbriRegisters, ResetValuesAndWritableBits) {
  struct Case {
    const char* name;
    uint32_t offset;
    uint32_t reset;
    uint32_t after_ones;
    uint32_t after_zeros;
  };
  const Case cases[] = {
      // The packet-buffer split: the receive KB as written (bits 0-9), the
      // transmit part the rest of the 64 KB buffer.
      {"PBA", kPba, 16u << 16 | 48, 0x3FF, 64u << 16},
      // An idle EEWR reads done; its done bit is not written.
      {"EEWR", sim::ambri::kEewr, kRwDone, 0xFFFFFFFF & ~0u, kRwDone},
      // The software-owned half of SW_FW_SYNC only.
      {"SW_FW_SYNC", sim::ambri::kSwFwSync, 0, 0xFFFF, 0},
      {"LED_CTRL", sim::ambri::kLedCtrl, 0, 0xFFFFFFFF, 0},
      {"RX_CONFIG_WORD", sim::ambri::kRxConfigWord, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(kAmbriZ);
    EXPECT_EQ(Read(c.offset), c.reset);
    Write(c.offset, 0xFFFFFFFF);
    if (c.offset == sim::ambri::kEewr) {
      // A write with the start bit starts a word write; done comes back
      // once it is through.
      Wait(sim::ambri::kEerdNs * 2);
      EXPECT_EQ(Read(c.offset) & kRwDone, kRwDone);
      continue;
    }
    EXPECT_EQ(Read(c.offset), c.after_ones);
    Write(c.offset, 0);
    EXPECT_EQ(Read(c.offset), c.after_zeros);
  }
}

TEST_F(AmbriRegisters, TheNvmGrantFollowsTheRequestUnlessWithheld) {
  EXPECT_EQ(Read(sim::ambri::kEecd) & kEecdGrant, 0u);
  Write(sim::ambri::kEecd, Read(sim::ambri::kEecd) | kEecdRequest);
  EXPECT_EQ(Read(sim::ambri::kEecd) & kEecdGrant, kEecdGrant);
  faults().Set("nvm.grant_withheld");
  EXPECT_EQ(Read(sim::ambri::kEecd) & kEecdGrant, 0u);
  faults().Clear("nvm.grant_withheld");
  EXPECT_EQ(Read(sim::ambri::kEecd) & kEecdGrant, kEecdGrant);
  Write(sim::ambri::kEecd, Read(sim::ambri::kEecd) & ~kEecdRequest);
  EXPECT_EQ(Read(sim::ambri::kEecd) & kEecdGrant, 0u);
}

TEST_F(AmbriRegisters, EepromReadGivesTheWordWithDone) {
  const std::vector<uint16_t>& words = device_->nvm().words();
  for (uint32_t word : {0u, 2u, 0x3Fu}) {
    SCOPED_TRACE(word);
    Write(sim::ambri::kEerd, word << 2 | kRwStart);
    EXPECT_EQ(Read(sim::ambri::kEerd) & kRwDone, 0u) << "done before the read took its time";
    Wait(sim::ambri::kEerdNs * 2);
    const uint32_t v = Read(sim::ambri::kEerd);
    EXPECT_EQ(v & kRwDone, kRwDone);
    EXPECT_EQ(v >> 16, words[word]);
  }
  faults().Set("nvm.eerd_never_done");
  Write(sim::ambri::kEerd, 1u << 2 | kRwStart);
  Wait(sim::ambri::kEerdNs * 100);
  EXPECT_EQ(Read(sim::ambri::kEerd) & kRwDone, 0u);
}

TEST_F(AmbriRegisters, MdicWithoutAPhyEndsReadyWithError) {
  Write(sim::ambri::kMdic, kMdicRead | 1u << 21 | 2u << 16);
  EXPECT_EQ(Read(sim::ambri::kMdic) & kMdicReady, 0u);
  Wait(sim::ambri::kMdicCycleNs * 2);
  EXPECT_EQ(Read(sim::ambri::kMdic) & (kMdicReady | kMdicError), kMdicReady | kMdicError);
  // Ready and error are the device's: a write of them leaves them clear.
  Write(sim::ambri::kMdic, kMdicReady | kMdicError);
  EXPECT_EQ(Read(sim::ambri::kMdic) & (kMdicReady | kMdicError), 0u);
  Wait(sim::ambri::kMdicCycleNs * 2);  // that write's own cycle ends
  faults().Set("mdic.never_ready");
  Write(sim::ambri::kMdic, kMdicRead | 1u << 21);
  Wait(sim::ambri::kMdicCycleNs * 100);
  EXPECT_EQ(Read(sim::ambri::kMdic) & kMdicReady, 0u);
}

// The mailbox bits as each side sees them: the PF's cause bits are written
// with 1 to clear, the VF's event bits clear once read, and ownership is
// granted only while the other side does not hold the memory.
TEST_F(AmbriRegisters, MailboxCauseEventAndOwnershipBits) {
  const uint32_t message[] = {0x11, 0x22};
  device_->VfSend(3, message);
  device_->VfAck(5);
  EXPECT_EQ(Read(sim::ambri::kPfMbxVfCause), 1u << 3 | 0x10000u << 5);
  Write(sim::ambri::kPfMbxVfCause, 1u << 3);
  EXPECT_EQ(Read(sim::ambri::kPfMbxVfCause), 0x10000u << 5);
  EXPECT_EQ(device_->MailboxWords(3)[1], 0x22u);

  device_->VfReset(2);
  EXPECT_EQ(Read(sim::ambri::kPfVfResetEvents), 1u << 2);
  Write(sim::ambri::kPfVfResetEvents, 1u << 2);
  EXPECT_EQ(Read(sim::ambri::kPfVfResetEvents), 0u);

  device_->PfSend(message);
  device_->PfAck();
  EXPECT_EQ(Read(sim::ambri::kVfMbxCtrl) & 0xB0, 0x30u);
  EXPECT_EQ(Read(sim::ambri::kVfMbxCtrl) & 0xB0, 0u) << "event bits clear once read";

  const uint32_t pf_ctrl_1 = sim::ambri::kPfMbxCtrl + 4;
  Write(pf_ctrl_1, 0x08);
  EXPECT_EQ(Read(pf_ctrl_1), 0x08u);
  device_->VfHoldMailbox(1, true);
  Write(pf_ctrl_1, 0x08);
  EXPECT_EQ(Read(pf_ctrl_1), 0u);
  Write(sim::ambri::kVfMbxCtrl, 0x04);
  EXPECT_EQ(Read(sim::ambri::kVfMbxCtrl) & 0x04, 0x04u);
  device_->PfHoldMailbox(true);
  Write(sim::ambri::kVfMbxCtrl, 0x04);
  EXPECT_EQ(Read(sim::ambri::kVfMbxCtrl) & 0x04, 0u);
}

TEST_F(AmbriRegisters, StatisticsClearOnRead) {
  device_->registers().Poke(sim::ambri::kStatistics + 8, 7);
  EXPECT_EQ(Read(sim::ambri::kStatistics + 8), 7u);
  EXPECT_EQ(Read(sim::ambri::kStatistics + 8), 0u);
}

// CTRL bit 26 reads set while the reset runs, then clears; the reset takes
// the registers back and the auto-read then loads receive address 0 from
// the NVM.
TEST_F(AmbriRegisters, DeviceResetSelfClearsAndRestoresResetValues) {
  Write(sim::ambri::kLedCtrl, 0x1234);
  Write(sim::ambri::kRxAddrLow, 0);
  Write(sim::ambri::kCtrl, kCtrlReset);
  EXPECT_EQ(Read(sim::ambri::kCtrl) & kCtrlReset, kCtrlReset);
  Wait(sim::ambri::kResetNs + 1000);
  EXPECT_EQ(Read(sim::ambri::kCtrl) & kCtrlReset, 0u);
  EXPECT_EQ(Read(sim::ambri::kLedCtrl), 0u);
  Wait(sim::ambri::kAutoReadNs);
  const std::vector<uint16_t>& words = device_->nvm().words();
  EXPECT_EQ(Read(sim::ambri::kRxAddrLow), words[0] | static_cast<uint32_t>(words[1]) << 16);
  // Without the auto-read, receive address 0 stays as the reset left it.
  faults().Set("nvm.auto_read_never_done");
  Write(sim::ambri::kCtrl, kCtrlReset);
  Wait(sim::ambri::kResetNs + sim::ambri::kAutoReadNs * 2);
  EXPECT_EQ(Read(sim::ambri::kRxAddrLow), 0u);
}

TEST_F(AmbriRegisters, SemaphoreClaimSticksUnlessRefused) {
  Write(sim::ambri::kSwSemaphore, 0x2);
  EXPECT_EQ(Read(sim::ambri::kSwSemaphore) & 0x3, 0x2u);
  Write(sim::ambri::kSwSemaphore, 0);
  faults().Set("semaphore.claim_refused");
  Write(sim::ambri::kSwSemaphore, 0x2);
  EXPECT_EQ(Read(sim::ambri::kSwSemaphore) & 0x2, 0u);
  // Bit 0 is the other agent's, never the host's write.
  Write(sim::ambri::kSwSemaphore, 0x1);
  EXPECT_EQ(Read(sim::ambri::kSwSemaphore) & 0x1, 0u);
  device_->SetSemaphoreHeld(true);
  EXPECT_EQ(Read(sim::ambri::kSwSemaphore) & 0x1, 0x1u);
}

// Each part declares its faults under its own name; the parts a group lacks
// declare none, and an unknown name is refused.
TEST_F(AmbriRegisters, FaultsAreNamedByPart) {
  for (const char* name : {"nvm.grant_withheld", "mdic.fail_next_cycles", "dma.receive_corruption",
                           "chipset.fail_next_cycles", "qav.queue3_starved", "rxfilter.wrong_queue",
                           "timesync.clock_frozen", "vf.driver_silent"}) {
    EXPECT_TRUE(faults().Has(name)) << name;
  }
  EXPECT_THROW(faults().Set("nvm.no_such_fault"), sim::MachineError);
  Build(kAmbriI);
  EXPECT_FALSE(faults().Has("vf.driver_silent")) << "AmbriI has no virtual functions";
  EXPECT_TRUE(faults().Has("nvm.grant_withheld"));
}

TEST_F(AmbriRegisters, FailNextCyclesFailsOnlyThatMany) {
  faults().Set("mdic.fail_next_cycles", 2);
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    Write(sim::ambri::kI2cCmd, 1u << 27);  // a read of SFP byte 0
    Wait(sim::ambri::kMdicCycleNs * 2);
    const uint32_t v = Read(sim::ambri::kI2cCmd);
    EXPECT_NE(v & (1u << 29), 0u);
    EXPECT_EQ((v & (1u << 31)) != 0, cycle < 2);
  }
}

}  // namespace
}  // namespace ambri_registers_test
}  // namespace ambrimodel
