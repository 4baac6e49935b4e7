// The Dovra model's parts at the register level, through the BARs of a
// machine with one Dovra adapter and nothing else: the placed registers of
// each MAC type, the bus semantics the hardware code relies on (reset
// values, writable bits, bits a read takes or a write clears, bits that
// clear themselves) and each part's faults switched by name.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/dovra.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace dovra_parts_test {
namespace {

namespace ids = nalids::dovra;

// The adapter's place on the bus. Bar changes the function number in a copy of it to reach a
// second function.
constexpr sim::PciAddress kAt{0, 3, 0, 0};

// Registers as the hardware code names them.
constexpr uint32_t kCtrl = 0x00000, kStatus = 0x00008, kEicr = 0x00800;
constexpr uint32_t kCtrlLinkReset = 1u << 3, kCtrlDeviceReset = 1u << 26;
constexpr uint32_t kMdiCommand = 0x0425C, kMdiData = 0x04260, kMdiBusy = 1u << 30;
constexpr uint32_t kEerd = 0x10014, kEerdStart = 0x1, kEerdDone = 0x2;
constexpr uint32_t kEecRequest = 0x40, kEecGrant = 0x80, kEecPresent = 0x100;
constexpr uint32_t kSmbi = 0x1, kSwesmbi = 0x2, kRegsmp = 1u << 31;
constexpr uint32_t kHicr = 0x15F00, kHicEnable = 0x1, kHicPending = 0x2, kHicStatusValid = 0x4;
constexpr uint32_t kHicWindow = 0x15800;
constexpr uint32_t kPfMailbox = 0x4B00, kPfLock = 0x08, kPfBuffer = 0x13000;
constexpr uint32_t kVfEvents = 0x710;
constexpr uint32_t kSsortControl = 0x0EE00, kSsortInitDone = 1u << 3, kSsortStats = 0x0EE4C;
constexpr uint32_t kSbControl = 0x11144, kSbBusy = 1u << 31;
constexpr uint32_t kMddTxEvents = 0x8130;

// The registers the MAC type's offset row places.
struct Placed {
  uint32_t eec, swsm, sw_fw_sync;
};
// The two sets of offsets for the same three registers. A test picks one by MAC type, and the
// other serves to show that nothing answers there.
constexpr Placed kRowAToE{0x10010, 0x10140, 0x10160};
constexpr Placed kRowF{0x15FF8, 0x15F70, 0x15F78};

// Builds a machine around one adapter and reaches its registers through BAR 0, as a driver would.
// The model pointer beside it gives the tests the device's side: faults, counters and pokes.
class DovraParts : public testing::Test {
 protected:
  // Waits then pass on the simulated clock, so the tests can name exact times.
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }

  // Replaces the machine of an earlier call, so a loop can start one model after another. The
  // machine owns the device; model_ only points to it and is stale after the next Start, as are
  // references taken from faults() or model().
  void Start(uint16_t device_id, uint32_t functions = 1) {
    machine_ = std::make_unique<sim::SimMachine>();
    nlohmann::json object = {{"device_id", device_id}, {"functions", functions}};
    sim::Params params(object, "dovra");
    model_ = static_cast<sim::DovraDevice*>(
        &machine_->AddModel(std::make_unique<sim::DovraDevice>(kAt, params)));
  }
  uint32_t Read(uint32_t offset, uint32_t function = 0) {
    return static_cast<uint32_t>(Bar(function).Read(offset, 4));
  }
  void Write(uint32_t offset, uint32_t value, uint32_t function = 0) {
    Bar(function).Write(offset, 4, value);
  }
  // The function must exist on the started adapter: the device pointer is followed without a
  // check.
  sim::MmioTarget& Bar(uint32_t function) {
    sim::PciAddress at = kAt;
    at.function = static_cast<uint8_t>(function);
    return *machine_->DeviceAt(at)->bar_target(0);
  }
  void Wait(uint64_t ns) { sim::Clock::Get().SleepForNs(ns); }
  const sim::FaultRegistry& faults() { return model_->faults(); }
  sim::DovraDevice& model() { return *model_; }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::DovraDevice* model_ = nullptr;
};

// ---- NVM and semaphores ----

TEST_F(DovraParts, OffsetRowPlacesTheNvmAndSemaphoreRegisters) {
  // Each case names the row where the registers must answer and the one where reads must give 0.
  const struct {
    uint16_t device_id;
    Placed at, other;
  } cases[] = {
      {ids::kACopper, kRowAToE, kRowF},    {ids::kBBackplane[0], kRowAToE, kRowF},
      {ids::kCCopper[0], kRowAToE, kRowF}, {ids::kDCopper[0], kRowAToE, kRowF},
      {ids::kEKr, kRowAToE, kRowF},        {ids::kFKr, kRowF, kRowAToE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.device_id);
    Start(c.device_id);
    EXPECT_NE(Read(c.at.eec) & kEecPresent, 0u);
    EXPECT_EQ(Read(c.other.eec), 0u) << "no register at the other row's offset";
    // This read also takes the semaphore, so a second look at the same bit would find it set.
    EXPECT_EQ(Read(c.at.swsm) & kSmbi, 0u) << "the first read finds SMBI clear";
    EXPECT_EQ(Read(c.other.swsm), 0u);
  }
}

TEST_F(DovraParts, SoftwareSemaphoresAreTakenByTheReadThatFindsThemClear) {
  for (uint16_t id : {ids::kACopper, ids::kCCopper[0], ids::kFKr}) {
    SCOPED_TRACE(testing::Message() << std::hex << id);
    Start(id);
    // MAC type 8 is the one with the moved offsets; the other ids here use the common row.
    const Placed& at = nalids::DovraMacTypeOf(id) == 8 ? kRowF : kRowAToE;
    // Two separate reads are needed: the first returns the bit clear and sets it behind itself,
    // the second sees it set.
    EXPECT_EQ(Read(at.swsm) & kSmbi, 0u);
    EXPECT_EQ(Read(at.swsm) & kSmbi, kSmbi) << "taken by the first read";
    // The value read back has SMBI set, so the write keeps that semaphore while it asks for
    // SWESMBI.
    Write(at.swsm, Read(at.swsm) | kSwesmbi);
    EXPECT_EQ(Read(at.swsm) & kSwesmbi, kSwesmbi);
    Write(at.swsm, 0);
    // The read that proves both bits free takes SMBI again as its side effect.
    EXPECT_EQ(Read(at.swsm) & (kSmbi | kSwesmbi), 0u) << "a write of 0 gives both back";
    if (nalids::DovraMacTypeOf(id) >= 4) {
      // DovraC on: the register semaphore in SW_FW_SYNC bit 31, likewise.
      EXPECT_EQ(Read(at.sw_fw_sync) & kRegsmp, 0u);
      EXPECT_EQ(Read(at.sw_fw_sync) & kRegsmp, kRegsmp);
      // Ownership ends by writing the bit as 0; the read after it finds the semaphore free and
      // takes it once more.
      Write(at.sw_fw_sync, 0);
      EXPECT_EQ(Read(at.sw_fw_sync) & kRegsmp, 0u);
    }
    // Software bits 4:0 of SW_FW_SYNC keep what software writes.
    Write(at.sw_fw_sync, 0x1F);
    // The mask leaves out bit 31, which reads take on the later MAC types and which is not the
    // subject here.
    EXPECT_EQ(Read(at.sw_fw_sync) & 0x3FF, 0x1Fu);
    Write(at.sw_fw_sync, 0);

    faults().Set("semaphores.swesmbi_refused");
    Write(at.swsm, kSwesmbi);
    // Software learns of a refusal by reading the bit back, so the fault shows as a write that
    // leaves no trace.
    EXPECT_EQ(Read(at.swsm) & kSwesmbi, 0u) << "refused: SWESMBI does not stick";
  }
}

TEST_F(DovraParts, TheNvmGrantGoesToOneFunctionAtATime) {
  // Two functions share one NVM, which is what makes the grant a matter of arbitration.
  Start(ids::kACopper, 2);
  const uint32_t eec = kRowAToE.eec;
  Write(eec, Read(eec) | kEecRequest, 0);
  EXPECT_EQ(Read(eec, 0) & kEecGrant, kEecGrant);
  // The request bit of function 1 stays set while it is refused. It is not written again below, so
  // the later grant comes from this standing request.
  Write(eec, Read(eec, 1) | kEecRequest, 1);
  EXPECT_EQ(Read(eec, 1) & kEecGrant, 0u) << "held by function 0";
  Write(eec, Read(eec, 0) & ~kEecRequest, 0);
  EXPECT_EQ(Read(eec, 1) & kEecGrant, kEecGrant) << "given once function 0 lets go";
  // Function 1 lets go here, so that the refusal checked next is the fault's doing and not a grant
  // still held.
  Write(eec, Read(eec, 1) & ~kEecRequest, 1);

  faults().Set("nvm.grant_withheld");
  Write(eec, Read(eec) | kEecRequest);
  EXPECT_EQ(Read(eec) & kEecGrant, 0u);
  faults().Clear("nvm.grant_withheld");
  // The request made under the fault is still standing, and lifting the fault is enough to have it
  // granted.
  EXPECT_EQ(Read(eec) & kEecGrant, kEecGrant);
}

TEST_F(DovraParts, TheEepromReadRegisterReturnsTheNvmWord) {
  Start(ids::kBBackplane[0]);
  // The image is filled with 0xFFFF, so a read of the wrong word does not pass for either of the
  // two marked ones. Index 0x1FF is the last of the 512.
  std::vector<uint16_t> words(512, 0xFFFF);
  words[3] = 0x1234;
  words[0x1FF] = 0xBEEF;
  model().LoadNvm(words);
  for (uint32_t word : {3u, 0x1FFu}) {
    // The word address starts at bit 2 and the start bit is bit 0. For word 3 the write is 0xD and
    // the finished register reads 0x1234000E: data above, address 3 in the middle, done set and
    // start cleared.
    Write(kEerd, word << 2 | kEerdStart);
    const uint32_t done = Read(kEerd);
    EXPECT_EQ(done & (kEerdDone | kEerdStart), kEerdDone);
    EXPECT_EQ(done >> 16, words[word]);
    EXPECT_EQ(done >> 2 & 0x3FFF, word) << "the address stays";
  }

  faults().Set("nvm.eerd_never_done");
  Write(kEerd, 3u << 2 | kEerdStart);
  // 10 ms of simulated time, so that the missing done bit cannot be put down to a read made too
  // early.
  Wait(10'000'000);
  EXPECT_EQ(Read(kEerd) & kEerdDone, 0u);
}

// ---- MAC ----

TEST_F(DovraParts, ControlResetBitsClearThemselvesUnlessStuck) {
  // Two functions, so that a fault can be set on one and its absence seen on the other.
  Start(ids::kBBackplane[0], 2);
  EXPECT_EQ(Read(kStatus, 0) >> 2 & 3, 0u) << "STATUS bits 3:2 name the function";
  EXPECT_EQ(Read(kStatus, 1) >> 2 & 3, 1u);
  {
    // Without this scope time could move between the write and the read, and the bit might clear
    // before it is seen set.
    sim::WaitsOnlyScope waits;
    Write(kCtrl, kCtrlLinkReset);
    EXPECT_EQ(Read(kCtrl) & kCtrlLinkReset, kCtrlLinkReset);
    Wait(1'000'000);
    EXPECT_EQ(Read(kCtrl) & kCtrlLinkReset, 0u);
  }
  // The second function's fault leaves the first alone.
  faults().Set("port1.mac.reset_stuck");
  // Both functions get the same reset, so the difference seen after the wait comes from the fault
  // alone.
  Write(kCtrl, kCtrlDeviceReset, 0);
  Write(kCtrl, kCtrlDeviceReset, 1);
  Wait(1'000'000);
  EXPECT_EQ(Read(kCtrl, 0) & kCtrlDeviceReset, 0u);
  EXPECT_EQ(Read(kCtrl, 1) & kCtrlDeviceReset, kCtrlDeviceReset);
  // The port's own registry knows the fault without the port1 prefix that the device's registry
  // puts before it.
  EXPECT_TRUE(model().port(1).faults().Has("mac.reset_stuck"));
}

TEST_F(DovraParts, InterruptCausesClearOnRead) {
  Start(ids::kBBackplane[0]);
  // Poke raises the causes from the device's side; the bus reads that follow show them once and
  // then find them gone.
  model().registers().Poke(kEicr, 0x3);
  EXPECT_EQ(Read(kEicr) & 0x3, 0x3u);
  EXPECT_EQ(Read(kEicr) & 0x3, 0u);
}

// ---- PHY ----

TEST_F(DovraParts, AnMdiFrameEndsUnlessTheBusHangs) {
  Start(ids::kBBackplane[0]);
  // A clause-45 read frame to an address without a PHY.
  const uint32_t frame = kMdiBusy | 3u << 26 | 31u << 21 | 1u << 16;
  // The busy bit is part of the written command: it starts the frame, and the device clears it
  // when the frame ends.
  Write(kMdiCommand, frame);
  Wait(1'000'000);
  EXPECT_EQ(Read(kMdiCommand) & kMdiBusy, 0u);
  // Read data comes back in the upper 16 bits. All ones is what an MDIO bus gives when no PHY
  // drives it.
  EXPECT_EQ(Read(kMdiData) >> 16, 0xFFFFu) << "nothing answers";

  faults().Set("phy.mdi_never_completes");
  Write(kMdiCommand, frame);
  Wait(1'000'000);
  // The same frame that ended above now keeps its busy bit, which is what a driver's timeout has
  // to catch.
  EXPECT_EQ(Read(kMdiCommand) & kMdiBusy, kMdiBusy);
}

TEST_F(DovraParts, ADeviceResetForgetsThePhyRegisterAddress) {
  Start(ids::kBTn);
  // Runs one clause-45 frame to port 0, device 1, and waits for its end. An address frame names
  // the register and a read frame then fetches it, so each read needs the address set before. The
  // return value means something after a read; the address calls ignore it.
  auto frame = [this](uint32_t op, uint32_t reg) {
    Write(kMdiCommand, kMdiBusy | op << 26 | 0u << 21 | 1u << 16 | reg);
    Wait(1'000'000);
    return Read(kMdiData) >> 16;
  };
  constexpr uint32_t kAddress = 0, kRead = 3;
  // Registers 0 and 2 are read first, so the result after the reset can be told apart by its
  // value.
  frame(kAddress, 0);
  const uint32_t control = frame(kRead, 0);
  frame(kAddress, 2);
  const uint32_t id_high = frame(kRead, 0);
  ASSERT_NE(id_high, control) << "two registers to tell apart";
  // The address is left at 2 on purpose: if the reset did not forget it, the last read would give
  // id_high.
  frame(kAddress, 2);
  Write(kCtrl, kCtrlDeviceReset);
  Wait(1'000'000);
  EXPECT_EQ(frame(kRead, 0), control) << "a read after the reset names register 0 again";
}

// ---- Time sync ----

constexpr uint32_t kTsClockLow = 0x8C0C, kTsClockHigh = 0x8C10, kTsIncrement = 0x8C14;
constexpr uint32_t kTsAdjustLow = 0x8C18, kTsAdjustHigh = 0x8C1C, kTsClockControl = 0x8C20;
constexpr uint32_t kTsHold = 1u << 31;

TEST_F(DovraParts, TheTimeSyncClockAdvancesByTheIncrementEveryPeriodUnlessHeld) {
  Start(ids::kBBackplane[0]);
  sim::WaitsOnlyScope waits;  // time moves only by the waits
  Write(kTsClockLow, 0);
  Write(kTsClockHigh, 0);
  // 5 every 2 x 16 ns.
  Write(kTsIncrement, 2u << 24 | 5);
  // 3,200 ns hold 100 periods of 32 ns, and 100 times 5 is the 500 expected below.
  Wait(3'200);
  EXPECT_EQ(Read(kTsClockLow), 500u);
  EXPECT_EQ(Read(kTsClockHigh), 0u);
  // The low half's read latches the high half: a carry between the two
  // reads does not tear the value.
  Write(kTsClockLow, 0xFFFFFFF0);
  // This read latches the high half as 0, and the check after the wait depends on it.
  EXPECT_EQ(Read(kTsClockLow), 0xFFFFFFF0u);
  Wait(3'200);
  EXPECT_EQ(Read(kTsClockHigh), 0u) << "the high half as the low read saw it";
  // 0xFFFFFFF0 + 500 passes 32 bits: the low half keeps 500 - 16 = 484 and the carry makes the
  // high half 1. This read also refreshes the latch for the next line.
  EXPECT_EQ(Read(kTsClockLow), 500u - 0x10);
  EXPECT_EQ(Read(kTsClockHigh), 1u);

  // The hold takes effect at the value reached so far: the clock stops there and does not return
  // to an earlier one.
  Write(kTsClockControl, kTsHold);
  const uint32_t held = Read(kTsClockLow);
  Wait(3'200);
  EXPECT_EQ(Read(kTsClockLow), held) << "held";
  // The hold ends and the increment goes to 0 with no wait between them, so no time passes in
  // which the clock could run and the held value still applies.
  Write(kTsClockControl, 0);
  Write(kTsIncrement, 0);
  Wait(3'200);
  EXPECT_EQ(Read(kTsClockLow), held) << "period 0";
}

TEST_F(DovraParts, TheTimeSyncAdjustmentAddsOrSubtractsByModel) {
  struct Case {
    uint16_t id;
    bool low_word_adjusts;  // DovraD on: a write of the low word alone
  };
  // Two models from each side of the change, so that both ways of adjusting are covered.
  for (const Case c : {Case{ids::kACopper, false}, Case{ids::kBBackplane[0], false},
                       Case{ids::kDBackplane, true}, Case{ids::kFSfp, true}}) {
    SCOPED_TRACE(c.id);
    Start(c.id);
    Write(kTsClockLow, 1000);
    Write(kTsClockHigh, 0);  // the clock stands: no increment
    if (c.low_word_adjusts) {
      Write(kTsAdjustLow, 300);
      EXPECT_EQ(Read(kTsClockLow), 1300u);
      // 1300 - 500 = 800: bit 31 gives the direction and is not part of the amount.
      Write(kTsAdjustLow, kTsHold | 500);
      EXPECT_EQ(Read(kTsClockLow), 800u) << "bit 31 subtracts";
    } else {
      // The low word is kept for later: the 300 takes part once the high word is written.
      Write(kTsAdjustLow, 300);
      EXPECT_EQ(Read(kTsClockLow), 1000u) << "the low word alone does not adjust";
      Write(kTsAdjustHigh, 1);
      // The low half has to be read first, since the high half shows what that read latched. The
      // sum is 1000 + 300 + 0x100000000.
      EXPECT_EQ(Read(kTsClockLow), 1300u);
      EXPECT_EQ(Read(kTsClockHigh), 1u);
      Write(kTsAdjustLow, 500);
      // Takes away 0x100000000 + 500, which brings 0x100000000 + 1300 down to 800 with an empty
      // high half.
      Write(kTsAdjustHigh, kTsHold | 1);
      EXPECT_EQ(Read(kTsClockLow), 800u) << "bit 31 subtracts";
      EXPECT_EQ(Read(kTsClockHigh), 0u);
    }
  }
}

TEST_F(DovraParts, APtpFrameLatchesOneStampUntilTheHighHalfIsRead) {
  constexpr uint32_t kTxControl = 0x8C00, kTxLow = 0x8C04, kTxHigh = 0x8C08;
  constexpr uint32_t kRxControl = 0x5188, kRxHigh = 0x51A4, kRxSequence = 0x51A8;
  constexpr uint32_t kValid = 0x1, kEnable = 0x10;
  Start(ids::kBBackplane[0]);
  sim::WaitsOnlyScope waits;  // time moves only by the waits
  Write(kTsIncrement, 1u << 24 | 1);  // 1 every 16 ns
  // 64 bytes leave room for the 14-byte Ethernet header and the sequence id, which ends at byte
  // 46.
  std::vector<uint8_t> ptp(64, 0);
  ptp[12] = 0x88;
  ptp[13] = 0xF7;
  ptp[14 + 30] = 0x12;  // sequence id
  ptp[14 + 31] = 0x34;
  // Differs from the PTP frame in its EtherType alone, so the type must be what decides.
  std::vector<uint8_t> other = ptp;
  other[13] = 0x00;

  model().port().StampTx(ptp);
  // The read takes the reported frame and drops it, as stamping is off. Enabling it afterwards
  // therefore does not bring up an old stamp.
  EXPECT_EQ(Read(kTxControl) & kValid, 0u) << "stamping off";
  Write(kTxControl, kEnable);
  Write(kRxControl, kEnable);
  model().port().StampTx(other);
  EXPECT_EQ(Read(kTxControl) & kValid, 0u) << "not PTP";

  Wait(1'600);
  // Time stands still between here and the two frames, so this is the exact stamp they must carry:
  // 1,600 ns at 1 per 16 ns, or 100.
  const uint64_t at = model().port().timesync_clock();
  model().port().StampTx(ptp);
  model().port().StampRx(ptp);
  // This access takes both reported frames, the sent and the received one, into their registers.
  EXPECT_EQ(Read(kTxControl) & kValid, kValid);
  Wait(1'600);
  model().port().StampTx(ptp);  // a stamp is latched: not taken
  // The read takes the second frame while the first stamp is held, which discards it. The low half
  // below still shows the earlier moment.
  EXPECT_EQ(Read(kTxControl) & kValid, kValid);
  EXPECT_EQ(Read(kTxLow), at);
  EXPECT_EQ(Read(kRxControl) & kValid, kValid);
  EXPECT_EQ(Read(kRxSequence) >> 16, 0x1234u);
  // The value is 0 because the clock is still far below 32 bits. The order matters: after this
  // read the transmit stamp is free to be replaced.
  EXPECT_EQ(Read(kTxHigh), 0u);
  EXPECT_EQ(Read(kTxControl) & kValid, 0u) << "the high half's read releases the latch";
  EXPECT_EQ(Read(kRxControl) & kValid, kValid) << "each side has its own latch";
  // Read for its side effect of releasing the receive latch; the value is not of interest.
  Read(kRxHigh);
  EXPECT_EQ(Read(kRxControl) & kValid, 0u);
}

// ---- Statistics ----

TEST_F(DovraParts, ReportedFramesReachTheCountersAtTheirReadAndCarryIntoTheHighWord) {
  constexpr uint32_t kGprc = 0x4074, kGptc = 0x4080, kGorcLow = 0x4088, kGorcHigh = 0x408C;
  constexpr uint32_t kCrcErrors = 0x4000, kQprc = 0x1030;
  Start(ids::kBBackplane[0]);
  sim::dovra::Port& port = model().port();
  // Chosen to overflow with the next frame: 0xFFFFFFF0 + 0x20 = 0x100000010, so the low word reads
  // 0x10 and the high word 1.
  port.CountRx(3, 0xFFFFFFF0);
  port.CountRx(19, 0x20);
  // A sent frame that belongs to no queue still has to reach the port's total.
  port.CountTx(sim::dovra::Port::kNoQueue, 60);
  port.InjectCrcErrors(2);
  EXPECT_EQ(Read(kGprc), 2u);
  EXPECT_EQ(Read(kGorcLow), 0x10u);
  EXPECT_EQ(Read(kGorcHigh), 1u) << "the octets carry into the high word";
  EXPECT_EQ(Read(kQprc + 0x40 * 3), 2u) << "queue 19 counts on queue 3 (mod 16)";
  EXPECT_EQ(Read(kGptc), 1u);
  EXPECT_EQ(Read(kCrcErrors), 2u);
  // The first read of this counter, above, took its two frames with it.
  EXPECT_EQ(Read(kGprc), 0u) << "clear on read";
}

TEST_F(DovraParts, ThePacketBufferWindowStoresAndLoadsLinesUnderTheFifoTestItems) {
  constexpr uint32_t kRxAddress = 0x3600, kRxData = 0x3610, kEccCheckRx = 0x3F70;
  constexpr uint32_t kStore = 1u << 31, kLoad = 1u << 30;
  Start(ids::kBBackplane[0]);  // a 32-byte receive window
  const uint32_t row = 0x40;
  // The window holds one line of eight dwords. Data is written to it first, and the address
  // register's command then moves the whole line into the buffer.
  for (uint32_t i = 0; i < 8; i++) Write(kRxData + 4 * i, 0xA0 + i);
  Write(kRxAddress, kStore | row);
  // Wiping the window makes sure that the values read back come from the buffer and are not left
  // over from the store.
  for (uint32_t i = 0; i < 8; i++) Write(kRxData + 4 * i, 0);
  Write(kRxAddress, kLoad | row);
  for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(Read(kRxData + 4 * i), 0xA0 + i) << i;
  // The row is a byte address while the model's array counts dwords: 0x40 / 4 + 2 = 18, the third
  // dword of the line.
  EXPECT_EQ(model().port().packet_buffer(false).at(row / 4 + 2), 0xA2u);

  // A stuck dword reads its value; 0 heals them all.
  faults().Set("stats.fifo_dword_stuck", sim::dovra::StuckDword(row / 4 + 1, 0x5555));
  // A fresh load is needed, as the window still holds the line fetched before the fault was set.
  Write(kRxAddress, kLoad | row);
  EXPECT_EQ(Read(kRxData + 4), 0x5555u);
  // The next dword is unharmed: the fault hits a single position and not the line.
  EXPECT_EQ(Read(kRxData + 8), 0xA2u);
  faults().Set("stats.fifo_dword_stuck", 0);
  Write(kRxAddress, kLoad | row);
  // The dword's own value is back after the load, so the stuck reading did not replace what was
  // stored.
  EXPECT_EQ(Read(kRxData + 4), 0xA1u);

  // While the ECC check is set a load shows zeros.
  Write(kEccCheckRx, 1);
  // The row still holds its data; a load that ignored the check would show 0xA0 in the first
  // dword.
  Write(kRxAddress, kLoad | row);
  EXPECT_EQ(Read(kRxData), 0u);
}

// ---- Host interface ----

TEST_F(DovraParts, TheFirmwareTakesAHostCommandAndReportsItsStatus) {
  Start(ids::kBBackplane[0]);
  EXPECT_EQ(Read(kHicr) & kHicEnable, kHicEnable);
  // A command of one header dword without data (checksum byte 0xFF).
  Write(kHicWindow, 0xFF000001);
  // The header must be in the window before this write, as the pending bit hands the command to
  // the firmware. Or-ing it in keeps the enable bit.
  Write(kHicr, Read(kHicr) | kHicPending);
  Wait(100'000'000);
  // Both bits are compared together: pending must be gone and the status valid, so a command that
  // merely vanished would fail.
  EXPECT_EQ(Read(kHicr) & (kHicPending | kHicStatusValid), kHicStatusValid);

  faults().Set("hostif.never_completes");
  Write(kHicr, Read(kHicr) | kHicPending);
  Wait(100'000'000);
  // Only pending is checked, since an earlier command has already completed on this machine.
  EXPECT_EQ(Read(kHicr) & kHicPending, kHicPending);

  faults().Set("hostif.disabled");
  EXPECT_EQ(Read(kHicr) & kHicEnable, 0u);
}

// ---- Mailbox ----

TEST_F(DovraParts, ThePfMailboxLockAndBufferOfEachVf) {
  Start(ids::kBBackplane[0]);
  // The first and the last of the 64 VFs, to catch an array placed too short or with the wrong
  // stride.
  for (uint32_t vf : {0u, 63u}) {
    SCOPED_TRACE(vf);
    Write(kPfMailbox + 4 * vf, kPfLock);
    EXPECT_EQ(Read(kPfMailbox + 4 * vf) & kPfLock, kPfLock);
    // Each VF has 64 bytes, or 16 dwords, so 0 and 15 are the ends. The last dword of VF 63 lies
    // at 0x13FFC.
    for (uint32_t i : {0u, 15u}) {
      Write(kPfBuffer + 64 * vf + 4 * i, 0xA5000000 | vf << 8 | i);
      EXPECT_EQ(Read(kPfBuffer + 64 * vf + 4 * i), 0xA5000000 | vf << 8 | i);
    }
  }
  // The events: write 1 to clear.
  model().registers().Poke(kVfEvents, 0x00030003);
  // One of the two bits in each half is written as 1 and clears; the other was written as 0 and
  // stays, which leaves 0x00020002.
  Write(kVfEvents, 0x00010001);
  EXPECT_EQ(Read(kVfEvents), 0x00020002u);

  // VF 1 starts without a lock, so the missing bit below is due to the refusal.
  Write(kPfMailbox + 4, 0);
  faults().Set("mailbox.fault", static_cast<uint64_t>(sim::dovra::Port::MailboxFault::kLockRefused));
  Write(kPfMailbox + 4, kPfLock);
  EXPECT_EQ(Read(kPfMailbox + 4) & kPfLock, 0u);
}

TEST_F(DovraParts, AMailboxLockIsGrantedOnlyWhileTheOtherSideDoesNotHoldIt) {
  Start(ids::kBBackplane[0]);
  constexpr uint32_t kVfMailbox = 0x4C00, kVfLock = 0x04;
  const uint32_t vf = 5;
  // The VF side takes the lock first; the two sides have separate registers and lock bits for one
  // shared buffer.
  Write(kVfMailbox + 4 * vf, kVfLock);
  ASSERT_EQ(Read(kVfMailbox + 4 * vf) & kVfLock, kVfLock);
  Write(kPfMailbox + 4 * vf, kPfLock);
  EXPECT_EQ(Read(kPfMailbox + 4 * vf) & kPfLock, 0u) << "the VF holds the buffer";
  // Each side lets go by writing 0 to its own register. The PF's refused request is then written
  // again before the grant is checked.
  Write(kVfMailbox + 4 * vf, 0);
  Write(kPfMailbox + 4 * vf, kPfLock);
  EXPECT_EQ(Read(kPfMailbox + 4 * vf) & kPfLock, kPfLock);
  // The same rule with the roles exchanged: the PF now holds the lock and the VF has to wait.
  Write(kVfMailbox + 4 * vf, kVfLock);
  EXPECT_EQ(Read(kVfMailbox + 4 * vf) & kVfLock, 0u) << "the PF holds the buffer";
}

// ---- Streamsort ----

TEST_F(DovraParts, StreamsortSetsInitDoneAndClearsStatisticsOnRead) {
  Start(ids::kBBackplane[0]);
  // Bit 3 is 0 in the written value, so finding it set after the wait shows that the device set
  // it.
  Write(kSsortControl, 0x4A000000);
  Wait(10'000'000);
  EXPECT_EQ(Read(kSsortControl) & kSsortInitDone, kSsortInitDone);
  model().registers().Poke(kSsortStats, 7);
  EXPECT_EQ(Read(kSsortStats), 7u);
  EXPECT_EQ(Read(kSsortStats), 0u);

  faults().Set("streamsort.init_never");
  // This write puts bit 3 back to 0, which stops the earlier success from hiding the fault.
  Write(kSsortControl, 0x4A000000);
  Wait(10'000'000);
  EXPECT_EQ(Read(kSsortControl) & kSsortInitDone, 0u);
}

// ---- Security ----

TEST_F(DovraParts, AnIpsecTableCommandMovesItsEntryLaterAndAResetEmptiesTheTables) {
  Start(ids::kBBackplane[0]);
  constexpr uint32_t kRxIndex = 0x08E00, kRxSpi = 0x08E14, kRxAddressIndex = 0x08E18;
  constexpr uint32_t kRead = 1u << 30, kWrite = 1u << 31, kSpiTable = 2u << 1;
  // The entry number starts at bit 3 and the table choice at bit 1, so the write command for SPI
  // entry 7 is 0x8000003C.
  const uint32_t entry = 7u << 3;
  // These registers are a staging area: nothing reaches the table until a command is written to
  // the index register.
  Write(kRxSpi, 0x12345678);
  Write(kRxAddressIndex, 3);
  {
    sim::WaitsOnlyScope waits;
    Write(kRxIndex, kWrite | kSpiTable | entry);
    EXPECT_EQ(Read(kRxIndex) & kWrite, kWrite) << "the command runs for a while";
    // The entry is still empty while the command runs, so the move happens at its end and not at
    // the register write.
    EXPECT_EQ(model().port().ipsec_tables().spi[7].spi, 0u);
    Wait(1'000'000);
  }
  EXPECT_EQ(Read(kRxIndex) & (kRead | kWrite), 0u);
  EXPECT_EQ(model().port().ipsec_tables().spi[7].spi, 0x12345678u);
  EXPECT_EQ(model().port().ipsec_tables().spi[7].address_index, 3u);

  // A read command loads the staging registers from the entry.
  Write(kRxSpi, 0);
  // With the staging registers wiped, the values found after the read command must come from the
  // table.
  Write(kRxAddressIndex, 0);
  Write(kRxIndex, kRead | kSpiTable | entry);
  Wait(1'000'000);
  EXPECT_EQ(Read(kRxSpi), 0x12345678u);
  EXPECT_EQ(Read(kRxAddressIndex), 3u);

  Write(kCtrl, kCtrlDeviceReset);
  Wait(1'000'000);
  // The reset has to empty the table itself and not just the registers that stage its entries.
  EXPECT_EQ(model().port().ipsec_tables().spi[7].spi, 0u);
  EXPECT_TRUE(model().port().faults().Has("security.ipsec_wrong_key"));
}

// ---- SR-IOV ----

TEST_F(DovraParts, PoolCountersAreSetByWritesAndClearedByAResetAndSrrctlHasItsAlias) {
  Start(ids::kBBackplane[0]);
  constexpr uint32_t kRxPackets = 0x101C, kTxOctets = 0x8400, kSrrctl = 0x02100;
  // Receive counters are 64 bytes apart and transmit octets 8, so these writes go to 0x115C and
  // 0x85F8.
  Write(kRxPackets + 64 * 5, 0x11);
  Write(kTxOctets + 8 * 63, 0x22);
  EXPECT_EQ(Read(kRxPackets + 64 * 5), 0x11u);
  EXPECT_EQ(Read(kTxOctets + 8 * 63), 0x22u);
  // SRRCTL of queue 3 through its place in the queue's block, both ways.
  Write(0x1014 + 0x40 * 3, 0x02000004);
  // Both offsets, 0x10D4 and 0x210C, reach one register. A write through either must show at the
  // other, hence the second pass in the opposite direction.
  EXPECT_EQ(Read(kSrrctl + 4 * 3), 0x02000004u);
  Write(kSrrctl + 4 * 3, 0x00000002);
  EXPECT_EQ(Read(0x1014 + 0x40 * 3), 0x00000002u);

  Write(kCtrl, kCtrlDeviceReset);
  Wait(1'000'000);
  // The counters were written by software above, and the reset clears those values like counted
  // ones.
  EXPECT_EQ(Read(kRxPackets + 64 * 5), 0u);
  EXPECT_EQ(Read(kTxOctets + 8 * 63), 0u);
  for (const char* fault : {"sriov.pf_reply_without_ack", "sriov.switch_drops"})
    EXPECT_TRUE(model().port().faults().Has(fault)) << fault;
}

// ---- Side band ----

TEST_F(DovraParts, ASidebandAccessEndsWithItsStatus) {
  // Both models must answer at the same side band offset, although their NVM and semaphore offsets
  // differ.
  for (uint16_t id : {ids::kEKr, ids::kFKr}) {
    SCOPED_TRACE(testing::Message() << std::hex << id);
    Start(id);
    Write(kSbControl, 0x00004000);
    Wait(1'000'000);
    uint32_t v = Read(kSbControl);
    EXPECT_EQ(v & kSbBusy, 0u);
    // Bits 19:18 hold the outcome of the access, and 0 is success.
    EXPECT_EQ(v >> 18 & 3, 0u);

    faults().Set("sideband.error", sim::dovra::SidebandError(1, 0x42));
    // The access is started again, because the fault changes the result of a new command.
    Write(kSbControl, 0x00004000);
    Wait(1'000'000);
    v = Read(kSbControl);
    EXPECT_EQ(v & kSbBusy, 0u);
    EXPECT_EQ(v >> 18 & 3, 1u);
    // Bits 27:20 carry the second argument of SidebandError, and bits 19:18 above the first.
    EXPECT_EQ(v >> 20 & 0xFF, 0x42u);

    // The error is lifted first, so the stuck busy bit is tested on its own.
    faults().Clear("sideband.error");
    faults().Set("sideband.busy_forever");
    Write(kSbControl, 0x00004000);
    Wait(1'000'000);
    EXPECT_EQ(Read(kSbControl) & kSbBusy, kSbBusy);
  }
}

// ---- Malicious-driver detection ----

TEST_F(DovraParts, MddEventsClearWhereOnesAreWritten) {
  Start(ids::kDCopper[0]);
  model().registers().Poke(kMddTxEvents, 0xF0F0);
  Write(kMddTxEvents, 0x00F0);
  // 0xF0F0 with the bits of 0x00F0 cleared leaves 0xF000: causes that were not acknowledged
  // survive.
  EXPECT_EQ(Read(kMddTxEvents), 0xF000u);
}

// ---- Ring DMA ----

// Queue 0's transmit and receive rings, programmed for MAC loopback, with
// one broadcast frame in a transmit buffer and a receive buffer per
// descriptor. DovraA of revision 0 keeps its descriptors complemented: the
// helpers write and read them in their normal form.
class DovraRings : public DovraParts {
 protected:
  static constexpr uint32_t kTdbal = 0x6000, kTdbah = 0x6004, kTdlen = 0x6008, kTdh = 0x6010,
                            kTdt = 0x6018, kTxdctl = 0x6028, kTdwbal = 0x6038, kTdwbah = 0x603C;
  static constexpr uint32_t kRdbal = 0x1000, kRdbah = 0x1004, kRdlen = 0x1008, kRdh = 0x1010,
                            kRdt = 0x1018, kRxdctl = 0x1028;
  static constexpr uint32_t kRxctrl = 0x3000, kFctrl = 0x5080, kHlreg0 = 0x4240,
                            kDmaTxCtl = 0x4A80;
  static constexpr uint32_t kQueueEnable = 1u << 25, kBroadcastAccept = 1u << 10,
                            kMacLoopback = 1u << 15;
  // Eight descriptors of 16 bytes make a ring of 128 bytes. 60 bytes is the shortest Ethernet
  // frame without its checksum.
  static constexpr uint32_t kSlots = 8, kFrameBytes = 60, kBufferBytes = 2048;
  static constexpr uint8_t kDone = 0x01, kEop = 0x02;

  // Like Start, but with a revision and with rings in DMA memory. The memory belongs to the
  // machine, so a further call has to allocate and program it all again.
  void StartRings(uint16_t device_id, uint32_t revision) {
    machine_ = std::make_unique<sim::SimMachine>();
    nlohmann::json object = {{"device_id", device_id}, {"functions", 1u}, {"revision", revision}};
    sim::Params params(object, "dovra");
    model_ = static_cast<sim::DovraDevice*>(
        &machine_->AddModel(std::make_unique<sim::DovraDevice>(kAt, params)));
    // MAC type 1 at revision 0 is the one combination that stores descriptors complemented; Get
    // and Put consult this flag.
    inverted_ = nalids::DovraMacTypeOf(device_id) == 1 && revision == 0;
    tx_ring_ = Allocate(16 * kSlots, &tx_phys_);
    rx_ring_ = Allocate(16 * kSlots, &rx_phys_);
    buffer_ = Allocate(kFrameBytes, &buffer_phys_);
    head_word_ = Allocate(4, &head_phys_);
    for (uint32_t i = 0; i < kSlots; i++) {
      rx_buffers_[i] = Allocate(kBufferBytes, &rx_buffer_phys_[i]);
      uint8_t d[16] = {};
      // The first 8 bytes of a receive descriptor hold the buffer's address and the rest stays 0.
      // Slot i keeps buffer i, which lets a test find the data by slot.
      std::memcpy(d, &rx_buffer_phys_[i], 8);
      Put(rx_ring_, i, d);
    }
    // A counting pattern, so that a shifted or shortened copy shows in the comparison.
    for (uint32_t i = 0; i < kFrameBytes; i++) frame_[i] = static_cast<uint8_t>(i);
    std::memset(frame_, 0xFF, 6);  // broadcast
    frame_[12] = 0x88, frame_[13] = 0xB5;  // a local EtherType: no offload marks
    std::memcpy(buffer_, frame_, kFrameBytes);
    Program(true);
  }
  // The rings' registers (again after a device reset); rx_enable: RXCTRL's.
  void Program(bool rx_enable) {
    Write(kRdbal, static_cast<uint32_t>(rx_phys_));
    Write(kRdbah, static_cast<uint32_t>(rx_phys_ >> 32));
    // The length registers take bytes, not descriptors.
    Write(kRdlen, 16 * kSlots);
    // The tail has to differ from the head, which starts at 0, for the device to see free
    // descriptors.
    Write(kRdt, kSlots - 1);
    Write(kRxdctl, kQueueEnable);
    Write(kFctrl, kBroadcastAccept);
    Write(kRxctrl, rx_enable ? 1 : 0);
    Write(kTdbal, static_cast<uint32_t>(tx_phys_));
    Write(kTdbah, static_cast<uint32_t>(tx_phys_ >> 32));
    Write(kTdlen, 16 * kSlots);
    Write(kTxdctl, kQueueEnable);
    // Bit 0 turns the head write-back on. The address is aligned to 128 bytes, so the bit is free
    // for this.
    Write(kTdwbal, static_cast<uint32_t>(head_phys_) | 1);
    Write(kTdwbah, static_cast<uint32_t>(head_phys_ >> 32));
    Write(kDmaTxCtl, 1);
    Write(kHlreg0, kMacLoopback);
  }
  // Puts the frame in transmit slot `slot` (legacy, end of packet, report
  // status) and moves the tail past it.
  void Send(uint32_t slot) {
    uint8_t d[16] = {};
    std::memcpy(d, &buffer_phys_, 8);
    // The last dword but one holds the length with the command bits above it: 0x0900003C for 60
    // bytes, end of packet and report status.
    const uint32_t w2 = kFrameBytes | 1u << 24 | 1u << 27;
    std::memcpy(d + 8, &w2, 4);
    Put(tx_ring_, slot, d);
    // The tail write hands the descriptor over, so it comes after the descriptor is complete in
    // memory. After slot 7 it wraps to 0.
    Write(kTdt, (slot + 1) % kSlots);
  }
  // Returns a copy in normal form, so the tests can check the same bytes on all models.
  std::array<uint8_t, 16> Get(const uint8_t* ring, uint32_t slot) const {
    std::array<uint8_t, 16> d;
    std::memcpy(d.data(), ring + 16 * slot, 16);
    if (inverted_)
      for (uint8_t& b : d) b = static_cast<uint8_t>(~b);
    return d;
  }
  void Put(uint8_t* ring, uint32_t slot, const uint8_t* d) const {
    for (int i = 0; i < 16; i++) ring[16 * slot + i] = inverted_ ? static_cast<uint8_t>(~d[i]) : d[i];
  }
  // Gives memory that both sides can reach: the host pointer is returned and the device's address
  // goes into phys.
  uint8_t* Allocate(uint32_t bytes, uint64_t* phys) {
    void* host = nullptr;
    EXPECT_TRUE(machine_->AllocateDma(bytes, 128, &host, phys));
    return static_cast<uint8_t*>(host);
  }

  bool inverted_ = false;
  uint8_t* tx_ring_ = nullptr;
  uint8_t* rx_ring_ = nullptr;
  uint8_t* buffer_ = nullptr;
  uint8_t* head_word_ = nullptr;
  uint8_t* rx_buffers_[kSlots] = {};
  uint64_t tx_phys_ = 0, rx_phys_ = 0, buffer_phys_ = 0, head_phys_ = 0;
  uint64_t rx_buffer_phys_[kSlots] = {};
  uint8_t frame_[kFrameBytes] = {};
};

TEST_F(DovraRings, AFrameSentWithMacLoopbackLandsInTheReceiveRing) {
  const struct {
    uint16_t device_id;
    uint32_t revision;
  } cases[] = {{ids::kACopper, 1},      {ids::kACopper, 0}, {ids::kBBackplane[0], 1},
               {ids::kCCopper[0], 1},   {ids::kDCopper[0], 1}, {ids::kFKr, 1}};
  // A fresh machine each time puts heads, counters and buffers back to zero, so slot 0 and a count
  // of 1 hold for each case.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.device_id << " revision " << c.revision);
    StartRings(c.device_id, c.revision);
    Send(0);
    EXPECT_EQ(Read(kTdh), 1u) << "the head moves to the tail";
    EXPECT_TRUE(Get(tx_ring_, 0)[12] & kDone) << "report status sets done";
    if (!inverted_) {
      EXPECT_EQ(head_word_[0], uint8_t{1}) << "the head written back";
    }
    EXPECT_EQ(Read(kRdh), 1u);
    const auto wb = Get(rx_ring_, 0);
    // The length is little-endian in bytes 8 and 9 of the written-back descriptor, which replaces
    // the buffer address put there before.
    EXPECT_EQ(wb[8] | wb[9] << 8, static_cast<int>(kFrameBytes));
    // One frame fits one buffer, so the same descriptor is both done and the end of the packet:
    // 0x01 | 0x02.
    EXPECT_EQ(wb[12], uint8_t{kDone | kEop});
    EXPECT_EQ(wb[13], uint8_t{0}) << "no errors";
    EXPECT_EQ(std::memcmp(rx_buffers_[0], frame_, kFrameBytes), 0);
    EXPECT_EQ(Read(kEicr) & 0x3, 0x3u) << "the received (bit 0) and sent (bit 1) causes";
    const auto counters = model().port().dma_counters();
    EXPECT_EQ(counters.tx_frames, 1u);
    EXPECT_EQ(counters.rx_frames, 1u);
  }
}

TEST_F(DovraRings, TheRingFaultsActOnTheFramePath) {
  const struct {
    const char* fault;
    uint64_t value;
    bool received;
    bool last_byte_inverted;
    uint64_t missed;
  } cases[] = {
      {"dma.drop_sent", 1, false, false, 0},
      {"dma.periodic_loss", sim::dovra::FrameLoss(1, 1), false, false, 0},
      {"dma.receive_corruption", 1, true, true, 0},
      // Queue 1, where the frame goes, is not enabled.
      {"dma.queue_steering_shift", sim::dovra::QueueShift(1), false, false, 1},
      {"dma.queue_steering_shift", sim::dovra::QueueShift(-1), true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    StartRings(ids::kBBackplane[0], 1);
    // Set after StartRings, which builds a new device with its own fault registry.
    faults().Set(c.fault, c.value);
    Send(0);
    // These faults act beyond the transmit ring, so the sender sees a normal completion even when
    // the frame is lost.
    EXPECT_EQ(Read(kTdh), 1u) << "sent either way";
    EXPECT_EQ(Read(kRdh), c.received ? 1u : 0u);
    if (c.received) {
      // The corruption inverts the last byte, 59 of the pattern, so a received 0xC4 stands for
      // 0x3B.
      EXPECT_EQ(rx_buffers_[0][kFrameBytes - 1],
                c.last_byte_inverted ? static_cast<uint8_t>(~frame_[kFrameBytes - 1])
                                     : frame_[kFrameBytes - 1]);
    }
    // A frame steered to a queue that is not enabled counts as missed, while the two deliberate
    // losses leave this counter at 0.
    EXPECT_EQ(model().port().dma_counters().rx_missed, c.missed);
    // One loss only: the next frame arrives.
    if (std::string(c.fault) == "dma.drop_sent" || std::string(c.fault) == "dma.periodic_loss") {
      Send(1);
      EXPECT_EQ(Read(kRdh), 1u) << "the next frame arrives";
    }
  }
}

TEST_F(DovraRings, ADeviceResetPutsTheReceiveSideBackToItsResetState) {
  StartRings(ids::kBBackplane[0], 1);
  Write(kCtrl, kCtrlDeviceReset);
  Wait(1'000'000);
  // Everything but the receive enable programmed again: the engine's copy
  // of RXCTRL follows the reset, so the frame is refused.
  Program(false);
  Send(0);
  // The transmit side works again after the reset, which leaves the receive enable as the reason
  // that nothing arrives.
  EXPECT_EQ(Read(kTdh), 1u);
  EXPECT_EQ(Read(kRdh), 0u);
  // The refused frame is counted as filtered, so it did reach the receive side and was turned away
  // there.
  EXPECT_EQ(model().port().dma_counters().rx_filtered, 1u);
  // Nothing but this bit changes before the next frame, which then goes into the first receive
  // slot.
  Write(kRxctrl, 1);
  Send(1);
  EXPECT_EQ(Read(kRdh), 1u);
}

// ---- The registry ----

TEST_F(DovraParts, FaultsAreNamedPerPartAndPerFunction) {
  Start(ids::kFKr, 2);
  for (const char* name :
       {"mac.reset_stuck", "port1.mac.reset_stuck", "nvm.grant_withheld", "dma.drop_sent",
        "sideband.error", "port1.sideband.error", "hostif.never_completes"})
    EXPECT_TRUE(faults().Has(name)) << name;
  EXPECT_FALSE(faults().Has("port1.nvm.grant_withheld")) << "the NVM is the device's";
  // A misspelt name must fail loudly, or a test would run without the fault it meant to set.
  EXPECT_THROW(faults().Set("mac.no_such_fault"), sim::MachineError);

  // A virtual function has no rings nor host interface of its own.
  Start(ids::kVfIds[0]);
  // Parts that a virtual function lacks do not register their faults, so the registry shows which
  // parts were built.
  EXPECT_FALSE(faults().Has("dma.drop_sent"));
  EXPECT_FALSE(faults().Has("hostif.never_completes"));
  EXPECT_TRUE(faults().Has("mac.reset_stuck"));
}

}  // namespace
}  // namespace dovra_parts_test
