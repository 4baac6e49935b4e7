// The Fenra model's parts the test set's firmware and PHY checks rely on, at
// the register level: the firmware's admin-queue loopback command and its
// event, the MAC's backpressure check, the Aquantia PHY's cable diagnostic,
// the Qelt temperature alarm's faults and the factory NVM tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/models/admin_queue.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_backpressure.h"
#include "sim/models/fenra_cable.h"
#include "sim/models/fenra_extphy.h"
#include "sim/models/fenra_nvm.h"
#include "sim/models/fenra_phy.h"
#include "sim/sim_machine.h"

namespace fenra_diag_model_test {
namespace {

using sim::aq::Descriptor;

constexpr sim::PciAddress kAt{0, 5, 0, 0};
constexpr uint32_t kEntries = 8;
constexpr uint16_t kOpLoopback = 0x0803;
const uint16_t kQelt = nalids::fenra::kQeltPhy[0];
const uint16_t kAquantia = nalids::fenra::kAquantiaPhy[0];
constexpr uint8_t kPhy = 8;  // port 0's PHY address

// Start builds the machine, StartQueues then sets up the admin queues, and Send and Events use
// them. Tests that work on the PHY or the NVM need Start alone.
class FenraDiagModel : public testing::Test {
 protected:
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }
  // The DMA blocks go back to the machine that gave them, while it still exists. A test that calls
  // Start twice must therefore not have called StartQueues before the second call.
  void TearDown() override {
    for (void* b : blocks_) machine_->dma().Free(b);
  }
  // Replaces the machine and the model, so faults and references obtained from an earlier Start
  // are gone afterwards.
  void Start(uint16_t device_id, nlohmann::json extra = nlohmann::json::object()) {
    machine_ = std::make_unique<sim::SimMachine>();
    extra["device_id"] = device_id;
    sim::Params params(extra, "fenra");
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, params)));
    params.CheckAllUsed();
  }
  sim::MmioTarget& Bar() { return *machine_->DeviceAt(kAt)->bar_target(0); }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(Bar().Read(offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { Bar().Write(offset, 4, value); }
  void Fault(const char* name, uint64_t value = 1) { model_->faults().Set(name, value); }

  // Both rings of the PF set, the receive ring's entries posted.
  void StartQueues() {
    const sim::aq::QueueLayout& l = sim::fenra::kPfQueues;
    asq_ = Alloc(kEntries * 32, &asq_phys_);
    arq_ = Alloc(kEntries * 32, &arq_phys_);
    for (uint32_t i = 0; i < kEntries; i++) {
      uint64_t phys = 0;
      Alloc(4096, &phys);
      Descriptor d;
      d.set_flags(0x1000);
      d.set_datalen(4096);
      // The buffer's address is stored high half first, at byte 24, with the low half at byte 28.
      d.Set32(24, static_cast<uint32_t>(phys >> 32));
      d.Set32(28, static_cast<uint32_t>(phys));
      std::memcpy(arq_ + 32 * i, d.raw.data(), 32);
    }
    Write(l.asq_base_low, static_cast<uint32_t>(asq_phys_));
    Write(l.asq_base_high, static_cast<uint32_t>(asq_phys_ >> 32));
    Write(l.asq_length, kEntries | 0x80000000u);
    Write(l.arq_base_low, static_cast<uint32_t>(arq_phys_));
    Write(l.arq_base_high, static_cast<uint32_t>(arq_phys_ >> 32));
    Write(l.arq_length, kEntries | 0x80000000u);
    // Entries are numbered 0 to 7, so the tail names the last entry and not the count.
    Write(l.arq_tail, kEntries - 1);
  }
  // Puts the command in the next slot, moves the tail and reads the same slot back at once. There
  // is no polling, so it relies on the command being served before the tail write returns.
  Descriptor Send(const Descriptor& d) {
    const uint32_t i = ntu_;
    std::memcpy(asq_ + 32 * i, d.raw.data(), 32);
    ntu_ = (ntu_ + 1) % kEntries;
    Write(sim::fenra::kPfQueues.asq_tail, ntu_);
    Descriptor out;
    std::memcpy(out.raw.data(), asq_ + 32 * i, 32);
    return out;
  }
  // The events the receive ring holds from its first entry.
  std::vector<Descriptor> Events() {
    // Reads from entry 0 up to the head and consumes nothing, so a second call returns the earlier
    // events again. It holds for up to seven events, because the head wraps to 0 at the eighth.
    std::vector<Descriptor> out;
    const uint32_t head = Read(sim::fenra::kPfQueues.arq_head) & 0x3FF;
    for (uint32_t i = 0; i < head; i++) {
      Descriptor d;
      std::memcpy(d.raw.data(), arq_ + 32 * i, 32);
      out.push_back(d);
    }
    return out;
  }
  static Descriptor Loopback(uint32_t cookie) {
    Descriptor d;
    d.set_flags(0x2000);
    d.set_opcode(kOpLoopback);
    d.Set32(12, cookie);
    d.Set32(16, 0xA5A5);
    return d;
  }
  sim::fenra::PhyControl& phy() { return sim::fenra::PhyOf(*model_); }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;

 private:
  // Returns zeroed, page-aligned DMA memory and its physical address, and records the block for
  // TearDown to free.
  uint8_t* Alloc(uint32_t size, uint64_t* phys) {
    void* host = nullptr;
    EXPECT_TRUE(machine_->dma().Allocate(size, 4096, &host, phys));
    blocks_.push_back(host);
    std::memset(host, 0, size);
    return static_cast<uint8_t*>(host);
  }
  std::vector<void*> blocks_;
  uint8_t* asq_ = nullptr;
  uint8_t* arq_ = nullptr;
  uint64_t asq_phys_ = 0, arq_phys_ = 0;
  uint32_t ntu_ = 0;
};

// ---- Admin-queue loopback ----

TEST_F(FenraDiagModel, TheLoopbackCommandIsAnsweredByAnEventWithItsCookie) {
  Start(kQelt);
  StartQueues();
  EXPECT_EQ(Send(Loopback(7)).retval(), 0);
  EXPECT_EQ(Send(Loopback(8)).retval(), 0);
  const std::vector<Descriptor> events = Events();
  ASSERT_EQ(events.size(), 2u);
  for (uint32_t i = 0; i < 2; i++) {
    EXPECT_EQ(events[i].opcode(), kOpLoopback);
    EXPECT_EQ(events[i].retval(), 0);
    EXPECT_EQ(events[i].Get32(8), 0u);
    // Cookies 7 and 8 must come back in the order sent, so entry i holds 7 + i.
    EXPECT_EQ(events[i].Get32(12), 7 + i);
    EXPECT_EQ(events[i].param0(), 0xA5A5u);
  }
}

TEST_F(FenraDiagModel, LoopbackFaultsChangeTheEvent) {
  Start(kQelt);
  StartQueues();
  Fault("aqloop.wrong_cookie");
  Send(Loopback(1));
  // A fault stays set until it is written back to 0; left on, it would alter the second event's
  // cookie as well.
  Fault("aqloop.wrong_cookie", 0);
  Fault("aqloop.retval", 5);
  Send(Loopback(2));
  Fault("aqloop.retval", 0);
  Fault("aqloop.silent");
  EXPECT_EQ(Send(Loopback(3)).retval(), 0) << "the command itself is answered";
  const std::vector<Descriptor> events = Events();
  // Three commands leave two events, since the silent one posts none. Both carry cookie 2 for
  // different reasons: the first was sent as 1 and altered by the fault, the second was sent as 2
  // and differs in its return code, 5.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Get32(12), 2u);
  EXPECT_EQ(events[0].retval(), 0);
  EXPECT_EQ(events[1].Get32(12), 2u);
  EXPECT_EQ(events[1].retval(), 5);
}

// ---- Backpressure ----

TEST_F(FenraDiagModel, TheBackpressureControlArmsOnlyTheFunctionsBit) {
  Start(kQelt);
  using sim::fenra::kBackpressureControl;
  using sim::fenra::kBackpressureSignal;
  Write(kBackpressureControl, 0x1004);
  EXPECT_EQ(Read(kBackpressureControl), 0u) << "written bits do not read back";
  // The signal's check bits share the GPIO status register with the reset
  // pins' levels.
  constexpr uint32_t kCheckBits = 0x1004;
  EXPECT_EQ(Read(kBackpressureSignal) & kCheckBits, 0u);
  // 0xFFFF covers both check bits, 2 and 12, so a register that took the write would show them in
  // the next read.
  Write(kBackpressureSignal, 0xFFFF);
  EXPECT_EQ(Read(kBackpressureSignal) & kCheckBits, 0u) << "the signal is read-only";
}

// ---- Cable diagnostic ----

TEST_F(FenraDiagModel, TheCableDiagnosticRunsInVirtualTimeAndReportsPairs) {
  Start(kAquantia);
  sim::fenra::CableDiagControl* diag = sim::fenra::FindCableDiag(*model_);
  ASSERT_NE(diag, nullptr);
  diag->cable().SetLength(80);
  // Pairs count from 0 here, so pairs A and C are faulty, while B and D stay good and should
  // report the cable's full length.
  diag->cable().SetPair(0, {sim::PairFault::kShort, 11});
  diag->cable().SetPair(2, {sim::PairFault::kOpen, 25});
  EXPECT_EQ(diag->runs(), 0u);
  EXPECT_EQ(diag->Read(30, 0xC800, 0xBEEF), std::nullopt) << "no results before a run";
  // Writing bit 4 starts a run, and the same bit then reads as busy until the run ends.
  diag->Written(30, 0xC470, 0x0010);
  EXPECT_EQ(*diag->Read(30, 0xC470, 0x0010) & 0x10, 0x10) << "busy";
  EXPECT_EQ(diag->Read(30, 0xC800, 0), std::nullopt) << "no results while it runs";
  sim::Clock::Get().SleepForMs(300);
  // The caller still passes 0x0010 in, so the cleared bit shows that the diagnostic itself
  // replaces it once the run is done.
  EXPECT_EQ(*diag->Read(30, 0xC470, 0x0010) & 0x10, 0);
  // Nibble k for pair 3 - k: pair A short (4) in bits 15:12, pair C open (7)
  // in bits 7:4; good pairs read 0.
  EXPECT_EQ(*diag->Read(30, 0xC800, 0), 0x4070);
  // Pair n's length is in the high byte of register 0xC801 + 2n: 11 for pair A reads as 0x0B00.
  EXPECT_EQ(*diag->Read(30, 0xC801, 0), 11 << 8);
  EXPECT_EQ(*diag->Read(30, 0xC803, 0), 80 << 8) << "a good pair reads the length";
  EXPECT_EQ(*diag->Read(30, 0xC805, 0), 25 << 8);
  EXPECT_EQ(diag->runs(), 1u);

  // The fault counts pairs from 1, unlike SetPair. Pair B's nibble is bits 11:8, so 0x4070 becomes
  // 0x4170 while the faults on A and C remain.
  Fault("cablediag.failing_pair", 2);  // pair B
  diag->Written(30, 0xC470, 0x0010);
  sim::Clock::Get().SleepForMs(300);
  EXPECT_EQ(*diag->Read(30, 0xC800, 0), 0x4170);
  Fault("cablediag.never_completes");
  diag->Written(30, 0xC470, 0x0010);
  // Far longer than the 300 ms in which the earlier runs finished, so a busy bit now means a run
  // that does not end.
  sim::Clock::Get().SleepForMs(5000);
  // The value passed in is 0 this time, so the busy bit can come from the diagnostic alone.
  EXPECT_EQ(*diag->Read(30, 0xC470, 0) & 0x10, 0x10);
}

TEST_F(FenraDiagModel, OnlyTheAquantiaBoardsCarryTheDiagnostic) {
  Start(kQelt);
  // A board without the diagnostic gives a null pointer, which callers have to check before use.
  EXPECT_EQ(sim::fenra::FindCableDiag(*model_), nullptr);
}

// ---- Qelt temperature alarm ----

// The alarm (31.0xF705 bit 6, cleared by a read) with the threshold
// lowered below the temperature, read twice, and restored.
TEST_F(FenraDiagModel, TheAlarmFaults) {
  // What bit 6 should be on three reads in turn: after the threshold drops, again straight after
  // that read, and after the threshold is raised.
  struct Case {
    const char* fault;
    bool set, after_read, after_restore;
  };
  for (const Case& c : {Case{nullptr, true, false, false},
                        Case{"extphy.alarm_never_set", false, false, false},
                        Case{"extphy.alarm_kept_on_read", true, true, true},
                        Case{"extphy.alarm_kept_after_restore", true, false, true}}) {
    SCOPED_TRACE(c.fault != nullptr ? c.fault : "healthy");
    // A new machine for each case keeps one case's fault and alarm state out of the next.
    Start(kQelt, {{"qelt_temperature", 40}});
    if (c.fault != nullptr) Fault(c.fault);
    auto& own = sim::fenra::ExternalPhyOf(*model_);
    // The callback answers 0, so a set bit cannot have come from it. Each call counts as a
    // register read and so clears a healthy alarm.
    const auto read = [&] {
      return (*own.Read(kPhy, 31, 0xF705, [](uint8_t, uint16_t) { return uint16_t{0}; }) &
              0x40) != 0;
    };
    // The threshold is held in the high byte as degrees plus 75: 20 becomes 95, or 0x5F00. That is
    // below the 40 set at Start, so the alarm is raised.
    own.Write(kPhy, 31, 0xF707, static_cast<uint16_t>((20 + 75) << 8));
    EXPECT_EQ(read(), c.set);
    // The temperature is still above the threshold here, yet a healthy alarm reads clear: a read
    // does not raise it again.
    EXPECT_EQ(read(), c.after_read);
    // 100 degrees becomes 175, or 0xAF00, well above 40. The last fault shows at this point, with
    // an alarm that had cleared reading as set again.
    own.Write(kPhy, 31, 0xF707, static_cast<uint16_t>((100 + 75) << 8));
    EXPECT_EQ(read(), c.after_restore);
  }
}

// ---- Factory NVM tables ----

TEST_F(FenraDiagModel, TheFactoryImageHoldsThePortTablesAndAValidChecksum) {
  Start(kQelt, {{"factory_nvm", true}, {"functions", 2}});
  sim::fenra::Nvm& nvm = model_->shared().nvm;
  EXPECT_EQ(nvm.Word(0x29), sim::fenra::kNvmFactoryMap);
  const uint16_t a = nvm.Word(0x07);
  // The table's position is the sum of two words in the block that word 0x07 points to. It has two
  // words per PF, the first being the port number.
  const uint32_t pf_ports = uint32_t{nvm.Word(a + 0x15)} + nvm.Word(a + 0x16);
  for (unsigned pf = 0; pf < 2; pf++) {
    EXPECT_EQ(nvm.Word(pf_ports + 2 * pf), pf);
    const sim::MacAddress mac = model_->port(pf).PermanentMacAddress();
    // The word at 0x7218 is an offset from its own position. One leading word is skipped and each
    // PF takes four, so PF 1's address starts five words past the table's start.
    const uint32_t lan = 0x7200 + 0x18 + nvm.Word(0x7200 + 0x18) + 4 * pf + 1;
    for (unsigned i = 0; i < 3; i++) {
      // Each word holds two address bytes, the earlier one in the low half: bytes 0x02, 0x11 are
      // stored as 0x1102.
      EXPECT_EQ(nvm.Word(lan + i), mac[2 * i] | mac[2 * i + 1] << 8) << "PF " << pf;
    }
  }
  std::vector<uint16_t> words = nvm.Image();
  EXPECT_EQ(words[sim::fenra::kNvmChecksumWord], sim::fenra::NvmChecksum(words));
}

}  // namespace
}  // namespace fenra_diag_model_test
