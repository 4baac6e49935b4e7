// The Ambri model's EEE, time-sync, transmit-scheduler and security parts at
// register level: reset values, the bits a write reaches, the side effects
// behind them and a fault of each switched by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "ambri_model_fixture.h"
#include "naldevids.h"
#include "sim/params.h"

namespace ambrimodel {
namespace ambri_parts_test {
namespace {

constexpr uint16_t kAmbriZ = nalids::AmbriDeviceId(30, 0);
constexpr uint16_t kAmbriAA = nalids::AmbriDeviceId(31, 0);
constexpr uint16_t kAmbriAC = nalids::AmbriDeviceId(33, 0);
constexpr uint16_t kAmbriAD = nalids::AmbriDeviceId(34, 0);
constexpr uint16_t kAmbriAF = nalids::AmbriDeviceId(36, 0);

constexpr uint32_t kCtrl = 0x0000, kCtrlReset = 1u << 26;
constexpr uint32_t kEeeLpiCtrl = 0x0E30, kEeeSetup = 0x0E34, kEeeAdvertise = 0x0E38,
                   kEeeSetup2 = 0x0E3C;
constexpr uint32_t kLpiEnable = 1u << 16, kLpiState = 1u << 31;
constexpr uint32_t kSysTimeLow = 0xB600, kSysTimeHigh = 0xB604, kIncrement = 0xB608;
constexpr uint32_t kTxStampCtrl = 0xB614, kRxStampCtrl = 0xB620, kAuxCtrl = 0xB640,
                   kTimeLatch = 0xB6F8;
constexpr uint32_t kClockStop = 1u << 31;
constexpr uint32_t kQavCtrl = 0x3570, kIdleSlope = 0x3004, kQavTxBytes = 0x10014;
constexpr uint32_t kIpsRxSearch = 0xB400, kIpsRxSalt = 0xB404, kIpsRxCtrl = 0xB408,
                   kIpsRxKey = 0xB410, kIpsCtrl = 0xB430, kIpsTxIndex = 0xB450,
                   kIpsTxSalt = 0xB454, kIpsTxKey = 0xB460;

class AmbriParts : public AmbriModelTest {
 protected:
  void ResetDevice() {
    Write(kCtrl, kCtrlReset);
    Wait(sim::ambri::kResetNs * 2);
  }
};

// ---- EEE ----

// The LPI state bit is the model's, not the driver's: it reads 1 only with
// the transmit LPI enable once the port has been idle for 100 us.
TEST_F(AmbriParts, LowPowerIdleFollowsTheEnableAndIdleTime) {
  for (const uint16_t id : {kAmbriAD, kAmbriAF}) {
    SCOPED_TRACE(id);
    Build(id);
    EXPECT_EQ(Read(kEeeLpiCtrl), 0u);
    Write(kEeeLpiCtrl, kLpiState);  // read-only
    Wait(sim::ambri::kEeeIdleNs * 2);
    EXPECT_EQ(Read(kEeeLpiCtrl), 0u);
    Write(kEeeLpiCtrl, 0x00070000);
    Wait(sim::ambri::kEeeIdleNs * 2);
    EXPECT_EQ(Read(kEeeLpiCtrl), 0x00070000u | kLpiState);
    Write(kEeeLpiCtrl, 0x00060000);  // transmit LPI off: the link leaves it
    EXPECT_EQ(Read(kEeeLpiCtrl), 0x00060000u);
  }
}

// A frame sent takes the link out of low power idle; it rests again after
// 100 us without one.
TEST_F(AmbriParts, LowPowerIdleAfterAHundredMicrosecondsWithoutFrames) {
  Build(kAmbriAD);
  Write(kEeeLpiCtrl, kLpiEnable);
  device_->eee().FrameSent();
  EXPECT_EQ(Read(kEeeLpiCtrl), kLpiEnable);
  Wait(sim::ambri::kEeeIdleNs - 1'000);
  EXPECT_EQ(Read(kEeeLpiCtrl), kLpiEnable);
  Wait(1'000);
  EXPECT_EQ(Read(kEeeLpiCtrl), kLpiEnable | kLpiState);
  device_->eee().FrameSent();
  EXPECT_EQ(Read(kEeeLpiCtrl), kLpiEnable);
  faults().Set("eee.never_left");
  Wait(sim::ambri::kEeeIdleNs);
  EXPECT_EQ(Read(kEeeLpiCtrl), kLpiEnable | kLpiState);
  device_->eee().FrameSent();
  EXPECT_EQ(Read(kEeeLpiCtrl), kLpiEnable | kLpiState) << "never left once entered";
}

TEST_F(AmbriParts, LowPowerIdleNeverEnteredByName) {
  Build(kAmbriAD);
  faults().Set("eee.never_entered");
  Write(kEeeLpiCtrl, kLpiEnable);
  Wait(sim::ambri::kEeeIdleNs * 4);
  EXPECT_EQ(Read(kEeeLpiCtrl), kLpiEnable);
  faults().Clear("eee.never_entered");
  EXPECT_EQ(Read(kEeeLpiCtrl), kLpiEnable | kLpiState);
}

// A device reset keeps the EEE settings (the test enables EEE before the
// start that resets the adapter); the third setup register is AmbriAF's.
TEST_F(AmbriParts, DeviceResetKeepsTheEeeSettings) {
  struct Case {
    uint16_t id;
    bool third_register;
  };
  for (const Case c : {Case{kAmbriAD, false}, Case{kAmbriAF, true}}) {
    SCOPED_TRACE(c.id);
    Build(c.id);
    Write(kEeeLpiCtrl, kLpiEnable);
    Write(kEeeSetup, 0x12345678);
    Write(kEeeAdvertise, 0x6);
    Write(kEeeSetup2, 0xA5);
    EXPECT_EQ(Read(kEeeSetup2), c.third_register ? 0xA5u : 0u);
    ResetDevice();
    EXPECT_EQ(Read(kEeeLpiCtrl) & ~kLpiState, kLpiEnable);
    EXPECT_EQ(Read(kEeeSetup), 0x12345678u);
    EXPECT_EQ(Read(kEeeAdvertise), 0x6u);
  }
}

// ---- Time sync ----

// Before AmbriAA: every period ticks of 16 ns add the increment; reading the
// low register latches the time the high one then shows.
TEST_F(AmbriParts, SystemTimeCountsByPeriodAndIncrement) {
  Build(kAmbriZ);
  Write(kSysTimeHigh, 0);
  Write(kSysTimeLow, 0);
  Wait(16'000);
  EXPECT_EQ(Read(kSysTimeLow), 0u) << "period 0 stops the count";
  Write(kIncrement, 2u << 24 | 100);  // 100 every 32 ns
  Wait(32'000);
  EXPECT_EQ(Read(kSysTimeLow), 100'000u);
  Write(kSysTimeHigh, 7);
  Write(kSysTimeLow, 0xFFFFFB00);
  Wait(320);
  EXPECT_EQ(Read(kSysTimeLow), 0xFFFFFB00u + 1'000);
  EXPECT_EQ(Read(kSysTimeHigh), 7u) << "the high half of the time latched with the low";
  Wait(320);
  EXPECT_EQ(Read(kSysTimeLow), (0xFFFFFB00u + 2'000) & 0xFFFFFFFF);
  EXPECT_EQ(Read(kSysTimeHigh), 8u) << "the count carries into the high half";
}

// The auxiliary control's bit 31 stops the clock; writing a half sets it.
// From AmbriAA the time is seconds and nanoseconds: 1.5 s written into the
// low register carries into the seconds, and 0xB6F8 latches.
TEST_F(AmbriParts, StoppedClockHoldsWhatWasWritten) {
  Build(kAmbriAA);
  Write(kAuxCtrl, kClockStop);
  Write(kSysTimeHigh, 5);
  Write(kSysTimeLow, 1'500'000'000);
  Wait(1'000'000);
  Read(kTimeLatch);
  EXPECT_EQ(Read(kSysTimeLow), 500'000'000u);
  EXPECT_EQ(Read(kSysTimeHigh), 6u);
  Write(kAuxCtrl, 0);
  Wait(1'000);
  Read(kTimeLatch);
  EXPECT_EQ(Read(kSysTimeLow), 500'001'000u) << "nanoseconds, without a correction";
}

TEST_F(AmbriParts, FrozenClockByName) {
  Build(kAmbriAA);
  faults().Set("timesync.clock_frozen");
  Read(kTimeLatch);
  const uint32_t before = Read(kSysTimeLow);
  Wait(1'000'000);
  Read(kTimeLatch);
  EXPECT_EQ(Read(kSysTimeLow), before);
}

// Time-stamp controls: the enable is written, the valid bit is the latch's;
// the time-sync block exists only on its groups (AmbriAC has one, AmbriY
// none).
TEST_F(AmbriParts, StampControlValidBitIsReadOnly) {
  for (const uint16_t id : {kAmbriZ, kAmbriAC}) {
    SCOPED_TRACE(id);
    Build(id);
    for (const uint32_t control : {kTxStampCtrl, kRxStampCtrl}) {
      Write(control, 0x11);
      EXPECT_EQ(Read(control), 0x10u);
    }
  }
  Build(nalids::AmbriDeviceId(29, 0));
  Write(kTxStampCtrl, 0x10);
  EXPECT_EQ(Read(kTxStampCtrl), 0u);
}

// ---- Transmit scheduler ----

// The per-queue byte counters count in KB: a write sets the count (0 clears
// it); the scheduler's registers are plain read-write, and none of them
// exists before AmbriAD.
TEST_F(AmbriParts, QavRegistersAndByteCounters) {
  Build(kAmbriAD);
  for (uint32_t q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    EXPECT_EQ(Read(kQavTxBytes + 0x100 * q), 0u);
    Write(kQavTxBytes + 0x100 * q, 100'000 + q);
    EXPECT_EQ(Read(kQavTxBytes + 0x100 * q), 100'000 + q);
  }
  Write(kQavCtrl, 0x321);
  EXPECT_EQ(Read(kQavCtrl), 0x321u);
  Write(kIdleSlope + 0x40, 0x80001234);
  EXPECT_EQ(Read(kIdleSlope + 0x40), 0x80001234u);

  Build(kAmbriAC);
  Write(kQavTxBytes, 7);
  EXPECT_EQ(Read(kQavTxBytes), 0u);
  Write(kQavCtrl, 0x1);
  EXPECT_EQ(Read(kQavCtrl), 0u);
}

// ---- Host interface ----

// A command (HICR bit 1) is answered kHostCommandNs later: bit 1 clears and
// status valid (bit 2) sets, unless the handler refuses it; the fault keeps
// the command pending.
TEST_F(AmbriParts, HostInterfaceCommandHandshake) {
  constexpr uint32_t kHicr = 0x8F00, kEnable = 0x1, kCommand = 0x2, kStatusValid = 0x4;
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    Build(kAmbriZ);
    device_->SetHostCommandHandler([refuse](std::span<uint8_t> ram) {
      ram[0] = 0xA5;
      return !refuse;
    });
    EXPECT_EQ(Read(kHicr) & (kEnable | kCommand), kEnable);
    Write(kHicr, kEnable | kCommand);
    EXPECT_EQ(Read(kHicr) & (kCommand | kStatusValid), kCommand);
    Wait(sim::ambri::kHostCommandNs * 2);
    EXPECT_EQ(Read(kHicr) & (kCommand | kStatusValid), refuse ? 0u : kStatusValid);
    EXPECT_EQ(device_->registers().Read(sim::ambri::kHostIfRam, 1), 0xA5u);
    EXPECT_EQ(device_->host_commands(), 1u);
  }
  Build(kAmbriZ);
  faults().Set("host_if.command_never_done");
  Write(kHicr, kEnable | kCommand);
  Wait(sim::ambri::kHostCommandNs * 4);
  EXPECT_EQ(Read(kHicr) & (kCommand | kStatusValid), kCommand);
}

// ---- Security ----

// The transmit SA index loads that SA's salt and key into the window;
// writes of the window store into the SA selected.
TEST_F(AmbriParts, TransmitSaWindowFollowsTheIndex) {
  Build(kAmbriZ);
  Write(kIpsTxIndex, 3);
  Write(kIpsTxSalt, 0x33333333);
  Write(kIpsTxKey + 8, 0x3C3C3C3C);
  Write(kIpsTxIndex, 200);
  EXPECT_EQ(Read(kIpsTxSalt), 0u);
  EXPECT_EQ(Read(kIpsTxKey + 8), 0u);
  Write(kIpsTxSalt, 0xC8C8C8C8);
  Write(kIpsTxIndex, 3);
  EXPECT_EQ(Read(kIpsTxSalt), 0x33333333u);
  EXPECT_EQ(Read(kIpsTxKey + 8), 0x3C3C3C3Cu);
  Write(kIpsTxIndex, 0x100 | 200);  // the index is bits 0-7
  EXPECT_EQ(Read(kIpsTxSalt), 0xC8C8C8C8u);
}

// The receive table: a write command adds the staged entry (entries in use
// in bits 8-16), busy for a while after each command; a search loads an
// entry back; bit 2 of the IPsec control empties the table and reads 0.
TEST_F(AmbriParts, ReceiveSaTableCommandsAndBusy) {
  Build(kAmbriZ);
  constexpr uint32_t kWrite = 1u << 30, kBusy = 1u << 31, kSearch = 1u << 31;
  Write(kIpsRxSalt, 0x5A5A0001);
  Write(kIpsRxKey, 0x11111111);
  Write(kIpsRxCtrl, kWrite | 0x4);
  EXPECT_EQ(Read(kIpsRxCtrl), kBusy | 1u << 8 | 0x4);
  Wait(sim::ambri::kSaWriteNs * 2);
  EXPECT_EQ(Read(kIpsRxCtrl), 1u << 8 | 0x4);
  Write(kIpsRxSalt, 0x5A5A0002);
  Write(kIpsRxCtrl, kWrite);
  Wait(sim::ambri::kSaWriteNs * 2);
  EXPECT_EQ(Read(kIpsRxCtrl) >> 8 & 0x1FF, 2u);

  Write(kIpsRxSalt, 0);
  Write(kIpsRxKey, 0);
  Write(kIpsRxSearch, kSearch | 0);
  EXPECT_EQ(Read(kIpsRxSalt), 0x5A5A0001u);
  EXPECT_EQ(Read(kIpsRxKey), 0x11111111u);

  Write(kIpsCtrl, 0x4 | 0x3);
  EXPECT_EQ(Read(kIpsCtrl), 0x3u);
  EXPECT_EQ(Read(kIpsRxCtrl) >> 8 & 0x1FF, 0u);
}

TEST_F(AmbriParts, SaTableBusyForeverByName) {
  Build(kAmbriZ);
  faults().Set("security.sa_table_busy_forever");
  EXPECT_NE(Read(kIpsRxCtrl) & 1u << 31, 0u);
  Wait(1'000'000);
  EXPECT_NE(Read(kIpsRxCtrl) & 1u << 31, 0u);
  faults().Clear("security.sa_table_busy_forever");
  EXPECT_EQ(Read(kIpsRxCtrl) & 1u << 31, 0u);
}

// ---- FLOP from the NVM ----

constexpr uint16_t kAmbriK = nalids::AmbriDeviceId(15, 0);
constexpr uint32_t kFlop = 0x103C;

class FlopParts : public AmbriParts {
 protected:
  void BuildK(const nlohmann::json& params) {
    machine_ = sim::BuildMinimalMachine();
    nlohmann::json object = params;
    object["device_id"] = kAmbriK;
    sim::Params p(object, "ambri");
    device_ = static_cast<sim::AmbriDevice*>(
        &machine_->AddModel(std::make_unique<sim::AmbriDevice>(kAt, p)));
  }
};

// An AmbriK whose NVM is in flash: its factory image names the flash part,
// and FLOP holds what the NVM words say from power-on and again after every
// reset (a software write lasts until then); a blank image (word 0x12
// erased, not valid) or an EEPROM board loads nothing.
TEST_F(FlopParts, LoadsFromTheNvmAtPowerOnAndReset) {
  struct Case {
    const char* opcodes;
    uint32_t flop;  // not SST << 18 | 4 KiB << 16 | sector erase << 8 | device erase
  };
  for (const Case c : {Case{"sst", 0x00012060}, Case{"pmc", 0x0005D7C7},
                       Case{"numonyx", 0x0004DB00}}) {
    SCOPED_TRACE(c.opcodes);
    BuildK({{"nvm_flash", true}, {"nvm_image", "configured"}, {"flash_opcodes", c.opcodes}});
    std::vector<uint16_t>& w = device_->nvm().words();
    EXPECT_EQ(w[0x11] >> 8, (c.flop >> 8) & 0xFF);
    EXPECT_EQ(w[0x12], 0x7E90 | ((c.flop & (1u << 16)) ? 0x4 : 0));
    EXPECT_EQ(Read(kFlop), c.flop);
    Write(kFlop, 0);
    EXPECT_EQ(Read(kFlop), 0u);
    ResetDevice();
    EXPECT_EQ(Read(kFlop), c.flop);
    // New words count from the next reset.
    w[0x11] = static_cast<uint16_t>(0xD800 | (w[0x11] & 0xFF));
    EXPECT_EQ(Read(kFlop), c.flop);
    ResetDevice();
    EXPECT_EQ(Read(kFlop), (c.flop & ~0xFF00u) | 0xD800u);
  }
  for (const nlohmann::json& board :
       {nlohmann::json{{"nvm_flash", true}}, nlohmann::json{{"nvm_image", "configured"}}}) {
    SCOPED_TRACE(board.dump());
    BuildK(board);
    ResetDevice();
    EXPECT_EQ(Read(kFlop), 0u);
  }
}

}  // namespace
}  // namespace ambri_parts_test
}  // namespace ambrimodel
