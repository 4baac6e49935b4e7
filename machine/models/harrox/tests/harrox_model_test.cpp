// Register-level tests of the Harrox model: a bare send and receive queue
// in the machine's DMA memory driven by hand, independent of the family's
// hardware code.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/models/admin_queue.h"
#include "sim/models/harrox.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace harrox_model_test {

using sim::aq::Descriptor;
namespace hx = sim::harrox;

// Drives the model as a driver would, through BAR 0 writes and descriptors in DMA memory, and
// checks its answers. Start builds the machine, allocates both rings with their buffers and calls
// BringUp, which programs the queue registers. Send then places one command in the send ring,
// moves the tail and reads the answer from the same slot, while events are read from the receive
// ring. Time is virtual, so a test moves resets and resource holds forward by sleeping.
constexpr sim::PciAddress kAt{0, 5, 0, 0};
constexpr uint32_t kEntries = 8;
constexpr uint32_t kBuffer = 4096;

// One DMA block under both its addresses: the test uses host, and the device is given phys.
struct Dma {
  void* host = nullptr;
  uint64_t phys = 0;
};

// Start must come first in each test, because the helpers need the machine and the rings. It runs
// once per test, as it appends to the buffer lists; BringUp may run again on the same memory.
class HarroxModelTest : public testing::Test {
 protected:
  // With virtual time the sleeps below advance the clock without real waiting, so exact
  // millisecond limits can be tested.
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }
  void TearDown() override {
    // A test that never called Start has no machine and nothing to free.
    if (machine_) {
      for (const Dma& d : blocks_) machine_->dma().Free(d.host);
    }
  }

  void Start(nlohmann::json params = nlohmann::json::object()) {
    machine_ = std::make_unique<sim::SimMachine>();
    sim::Params p(params, sim::kHarroxModel);
    model_ = static_cast<sim::HarroxDevice*>(
        &machine_->AddModel(std::make_unique<sim::HarroxDevice>(kAt, p)));
    // Fails on a parameter the model did not consume, so a misspelt name in a test does not pass
    // unnoticed.
    p.CheckAllUsed();
    ring_ = Alloc(kEntries * 32);
    for (uint32_t i = 0; i < kEntries; i++) bufs_.push_back(Alloc(kBuffer));
    rring_ = Alloc(kEntries * 32);
    for (uint32_t i = 0; i < kEntries; i++) rbufs_.push_back(Alloc(kBuffer));
    BringUp();
  }
  // Programs both queues from slot 0. It is also needed after a reset, which clears the queue
  // registers but leaves the rings in DMA memory.
  void BringUp() {
    const auto& l = hx::kAdminQueue;
    Write(l.asq_base_low, static_cast<uint32_t>(ring_.phys));
    Write(l.asq_base_high, static_cast<uint32_t>(ring_.phys >> 32));
    Write(l.asq_head, 0);
    Write(l.asq_tail, 0);
    // Bit 31 enables the queue, so the length is written after the base, head and tail.
    Write(l.asq_length, kEntries | 0x80000000u);
    // Has to match the tail just written as 0, or Send would fill a slot the device does not look
    // at.
    ntu_ = 0;
    for (uint32_t i = 0; i < kEntries; i++) {
      Descriptor d;
      // 0x1000 is the flag Send also sets on a descriptor that carries a buffer.
      d.set_flags(0x1000 | 0x0200);
      d.set_datalen(kBuffer);
      // The high half of the address goes at byte 24 and the low half at byte 28.
      d.Set32(24, static_cast<uint32_t>(rbufs_[i].phys >> 32));
      d.Set32(28, static_cast<uint32_t>(rbufs_[i].phys));
      std::memcpy(static_cast<uint8_t*>(rring_.host) + 32 * i, d.raw.data(), 32);
    }
    Write(l.arq_base_low, static_cast<uint32_t>(rring_.phys));
    Write(l.arq_base_high, static_cast<uint32_t>(rring_.phys >> 32));
    Write(l.arq_head, 0);
    Write(l.arq_length, kEntries | 0x80000000u);
    // Hands the device slots 0 to 6. A tail equal to the head means an empty ring, so one of the
    // eight slots stays unused.
    Write(l.arq_tail, kEntries - 1);
  }

  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(Bar().Read(offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { Bar().Write(offset, 4, value); }
  sim::MmioTarget& Bar() { return *machine_->DeviceAt(kAt)->bar_target(0); }

  // One command with an optional buffer; the answer (descriptor, buffer).
  Descriptor Send(Descriptor d, std::vector<uint8_t>* data = nullptr) {
    const uint32_t i = ntu_;
    if (data != nullptr) {
      // The data must fit the slot's 4096-byte buffer; no check is made here.
      std::memcpy(bufs_[i].host, data->data(), data->size());
      d.set_flags(static_cast<uint16_t>(d.flags() | 0x1000));
      d.set_datalen(static_cast<uint16_t>(data->size()));
      d.Set32(24, static_cast<uint32_t>(bufs_[i].phys >> 32));
      d.Set32(28, static_cast<uint32_t>(bufs_[i].phys));
    }
    std::memcpy(static_cast<uint8_t*>(ring_.host) + 32 * i, d.raw.data(), 32);
    ntu_ = (ntu_ + 1) % kEntries;
    // The tail write starts the command, so the descriptor and its buffer must be in place before
    // it.
    Write(hx::kAdminQueue.asq_tail, ntu_);
    // The head equals the new tail once the command is consumed. It is read right after the write,
    // so the model has to answer without any clock time passing.
    answered_ = Read(hx::kAdminQueue.asq_head) == ntu_;
    Descriptor a;
    // The answer overwrites the command in its own slot, hence the old index i and not ntu_.
    std::memcpy(a.raw.data(), static_cast<uint8_t*>(ring_.host) + 32 * i, 32);
    if (data != nullptr) std::memcpy(data->data(), bufs_[i].host, data->size());
    return a;
  }
  // Offset and length are in bytes, so callers pass twice the word index: word 0x2D is offset
  // 0x5A.
  static Descriptor Nvm(uint16_t opcode, uint8_t flags, uint16_t bytes, uint32_t offset) {
    Descriptor d;
    d.set_opcode(opcode);
    d.Set8(16, flags);
    d.Set8(17, 0);
    d.Set16(18, bytes);
    d.Set32(20, offset);
    return d;
  }
  // The receive ring's slot `i` as the firmware wrote it.
  Descriptor Event(uint32_t i) {
    Descriptor d;
    std::memcpy(d.raw.data(), static_cast<uint8_t*>(rring_.host) + 32 * i, 32);
    return d;
  }
  void SleepMs(uint64_t ms) { sim::Clock::Get().SleepForUs(ms * 1000); }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::HarroxDevice* model_ = nullptr;
  bool answered_ = false;

 private:
  Dma Alloc(uint32_t size) {
    Dma d;
    // The alignment of 4096 applies to rings and buffers alike.
    EXPECT_TRUE(machine_->dma().Allocate(size, 4096, &d.host, &d.phys));
    std::memset(d.host, 0, size);
    blocks_.push_back(d);
    return d;
  }
  std::vector<Dma> blocks_;
  Dma ring_, rring_;
  std::vector<Dma> bufs_, rbufs_;
  uint32_t ntu_ = 0;
};

TEST_F(HarroxModelTest, IdentityWindowAndVersion) {
  Start();
  sim::PciDevice& f = *machine_->DeviceAt(kAt);
  // The first configuration dword holds the device id in its high half and the vendor id in its
  // low half.
  EXPECT_EQ(f.config().Read32(0), uint32_t{nalids::harrox::kDeviceId} << 16 | nalids::kVendorId);
  EXPECT_EQ(Read(hx::kPfId) & 7, 0u);
  EXPECT_EQ(Read(hx::kResetCtrl) & 0x3F, 10u);
  EXPECT_EQ(Read(hx::kGlnvmUld) & hx::kUldDone, hx::kUldDone);
  // The default size code 3 stands for 512 << 3 = 4096 words.
  EXPECT_EQ((Read(hx::kGlnvmGens) >> 5) & 7, 3u);
  EXPECT_NE(Read(hx::kGlnvmFla) & hx::kFlaValid, 0u);

  Descriptor v;
  v.set_opcode(hx::kOpGetVersion);
  const Descriptor a = Send(v);
  // Without an answer the slot still holds the command, and the checks below would mean nothing.
  ASSERT_TRUE(answered_);
  EXPECT_EQ(a.retval(), 0);
  EXPECT_EQ(a.Get32(20), model_->config().fw_build);
  EXPECT_EQ(a.Get8(25), model_->config().fw_major);
  EXPECT_EQ(a.Get8(29), model_->config().api_major);

  Descriptor unknown;
  unknown.set_opcode(0x0ABC);
  EXPECT_EQ(Send(unknown).retval(), hx::kRetUnknownOpcode);
}

TEST_F(HarroxModelTest, FactoryImageFollowsTheChecksumRule) {
  Start();
  EXPECT_EQ(model_->ShadowRamWords(), 4096u);
  EXPECT_EQ(model_->Word(0x15), 0xFAFA);
  const uint16_t block = model_->Word(0x16);
  EXPECT_EQ(model_->Word(block), 6);  // five words of text and itself
  EXPECT_EQ(model_->Word(block + 1), ('H' << 8) | 'X');
  EXPECT_EQ(model_->Word(0x3F), model_->ExpectedChecksum());
  // Sum outside the skipped areas, the checksum word included, is 0xBABA.
  uint16_t sum = 0;
  // The loop sums the words independently of the model's own routine and finds the skipped areas
  // through the pointer words, as the model does.
  const uint32_t vpd = model_->Word(0x2F), alt = model_->Word(0x3E);
  for (uint32_t i = 0; i < model_->ShadowRamWords(); i++) {
    if ((i >= vpd && i < vpd + 512) || (i >= alt && i < alt + 512)) continue;
    sum = static_cast<uint16_t>(sum + model_->Word(i));
  }
  EXPECT_EQ(sum, 0xBABA);
}

TEST_F(HarroxModelTest, NvmReadUpdateAndItsCompletionEvent) {
  Start();
  std::vector<uint8_t> data(8);
  // Eight bytes from word 0x2D cover words 0x2D to 0x30; the first two are checked.
  Descriptor a = Send(Nvm(hx::kOpNvmRead, 1, 8, 2 * 0x2D), &data);
  EXPECT_EQ(a.retval(), 0);
  // Words travel low byte first, so 0x1234 arrives as 0x34, 0x12.
  EXPECT_EQ(data[0] | data[1] << 8, 0x1234);
  EXPECT_EQ(data[2] | data[3] << 8, 0x8000);

  std::vector<uint8_t> value = {0x78, 0x56};
  a = Send(Nvm(hx::kOpNvmUpdate, 0, 2, 2 * 0x100), &value);
  EXPECT_EQ(a.retval(), 0);
  EXPECT_EQ(model_->Word(0x100), 0x5678);
  // The read before posted no event, so the update's completion is the first and sits in slot 0.
  EXPECT_EQ(Read(hx::kAdminQueue.arq_head), 1u);
  const Descriptor ev = Event(0);
  EXPECT_EQ(ev.opcode(), hx::kOpNvmUpdate);
  EXPECT_EQ(ev.Get8(17), 0);
  EXPECT_EQ(ev.Get16(18), 2);
  EXPECT_EQ(ev.Get32(20), 2u * 0x100);

  // A read-only word refuses the whole update; the range outside the shadow
  // RAM and another module are refused too.
  std::vector<uint8_t> two(4, 0);
  // The range covers words 0x17 and 0x18, and only 0x18 is read-only. Word 0x17 must keep its
  // value although it comes first.
  EXPECT_EQ(Send(Nvm(hx::kOpNvmUpdate, 0, 4, 2 * 0x17), &two).retval(), hx::kRetEperm);
  EXPECT_EQ(model_->Word(0x17), hx::kBootConfig);
  // Word 4095 is the last one, so the second word of this read falls outside.
  EXPECT_EQ(Send(Nvm(hx::kOpNvmRead, 1, 4, 2 * 4095), &two).retval(), hx::kRetNoEntry);
  Descriptor other = Nvm(hx::kOpNvmRead, 1, 2, 0);
  other.Set8(17, 5);
  EXPECT_EQ(Send(other, &value).retval(), hx::kRetNoEntry);

  model_->faults().Set("nvm.no_completion");
  Send(Nvm(hx::kOpNvmUpdate, 0, 2, 2 * 0x101), &value);
  // The head stays at 1, so the second update added no event.
  EXPECT_EQ(Read(hx::kAdminQueue.arq_head), 1u);
  model_->faults().Set("nvm.pba_flag_invalid");
  std::vector<uint8_t> flag(2);
  Send(Nvm(hx::kOpNvmRead, 1, 2, 2 * 0x15), &flag);
  EXPECT_EQ(flag[0] | flag[1] << 8, 0x0BAD);

  // The second read from now fails and reads nothing; the ones around it
  // are answered.
  model_->faults().Set("nvm.read_fails", 2);
  // The 0xEE filler shows whether a refused read wrote to the buffer.
  std::vector<uint8_t> word(2, 0xEE);
  EXPECT_EQ(Send(Nvm(hx::kOpNvmRead, 0, 2, 2 * 0x2D), &word).retval(), 0);
  word.assign(2, 0xEE);
  EXPECT_EQ(Send(Nvm(hx::kOpNvmRead, 0, 2, 2 * 0x2D), &word).retval(), hx::kRetNoEntry);
  EXPECT_EQ(word, (std::vector<uint8_t>{0xEE, 0xEE}));
  EXPECT_EQ(Send(Nvm(hx::kOpNvmRead, 1, 2, 2 * 0x2D), &word).retval(), 0);
  EXPECT_EQ(word[0] | word[1] << 8, 0x1234);
}

TEST_F(HarroxModelTest, ChecksumVerifyAndRecalculate) {
  Start();
  Descriptor verify;
  verify.set_opcode(hx::kOpNvmChecksum);
  verify.Set8(16, 1);
  EXPECT_EQ(Send(verify).Get16(18), 0xBABA);
  // Changing one covered word without touching the checksum word makes the verification fail.
  model_->SetWord(0x50, static_cast<uint16_t>(model_->Word(0x50) + 1));
  EXPECT_NE(Send(verify).Get16(18), 0xBABA);
  // A word in the VPD area does not count.
  model_->SetWord(0x50, static_cast<uint16_t>(model_->Word(0x50) - 1));
  // The covered word is restored first, so the verification now depends only on the skipped area.
  model_->SetWord(0x210, 0x1111);
  EXPECT_EQ(Send(verify).Get16(18), 0xBABA);
  // Breaks the sum again, which gives the recalculation something to repair.
  model_->SetWord(0x60, 0);
  Descriptor recalc = verify;
  recalc.Set8(16, 2);
  EXPECT_EQ(Send(recalc).Get16(18), 0xBABA);
  EXPECT_EQ(model_->Word(0x3F), model_->ExpectedChecksum());
}

TEST_F(HarroxModelTest, NvmResourceBusyAndAlreadyExists) {
  Start({{"res_hold_ms", 500}});
  Descriptor req;
  req.set_opcode(hx::kOpRequestResource);
  req.Set16(16, 1);
  req.Set16(18, 1);
  Descriptor a = Send(req);
  EXPECT_EQ(a.retval(), 0);
  // A granted request reports the hold time in milliseconds at byte 20.
  EXPECT_EQ(a.Get32(20), 500u);

  model_->faults().Set("resource.held_elsewhere", 300);
  a = Send(req);
  EXPECT_EQ(a.retval(), hx::kRetBusy);
  EXPECT_EQ(a.Get32(20), 300u);
  SleepMs(200);
  a = Send(req);
  EXPECT_EQ(a.retval(), hx::kRetBusy);
  // 200 of the 300 ms have passed, so 100 remain; after another 100 the request is granted.
  EXPECT_EQ(a.Get32(20), 100u);
  SleepMs(100);
  EXPECT_EQ(Send(req).retval(), 0);

  model_->faults().Set("resource.already_exists");
  EXPECT_EQ(Send(req).retval(), hx::kRetExists);
  model_->faults().Clear("resource.already_exists");
  // Resource 7 is unknown to the model, which knows only the NVM as resource 1.
  req.Set16(16, 7);
  EXPECT_EQ(Send(req).retval(), hx::kRetNoEntry);
}

TEST_F(HarroxModelTest, ResetsRunOnTheClockAndDropTheQueues) {
  Start();
  Write(hx::kResetTrigger, 0x2);
  // The trigger reads back as 0 at once, while the status bits show the reset running.
  EXPECT_EQ(Read(hx::kResetTrigger), 0u);
  EXPECT_EQ(Read(hx::kResetStatus) & 3, 3u);
  EXPECT_EQ(Read(hx::kGlnvmUld) & hx::kUldDone, 0u);
  EXPECT_EQ(Read(hx::kAdminQueue.asq_length), 0u);
  EXPECT_EQ(Read(hx::kAdminQueue.arq_base_low), 0u);
  // The status bits clear by 50 ms, well before the firmware reports done.
  SleepMs(50);
  EXPECT_EQ(Read(hx::kResetStatus) & 3, 0u);
  EXPECT_EQ(Read(hx::kGlnvmUld) & hx::kUldDone, 0u);
  // 50 + 69 = 119 ms is still too early; the next millisecond reaches 120 and sets the done bits.
  SleepMs(69);
  EXPECT_EQ(Read(hx::kGlnvmUld) & hx::kUldDone, 0u);
  SleepMs(1);
  EXPECT_EQ(Read(hx::kGlnvmUld) & hx::kUldDone, hx::kUldDone);
  EXPECT_EQ(model_->TriggerLog(), std::vector<uint32_t>{0x2});

  // The firmware's state stays: the NVM keeps a written word.
  BringUp();
  std::vector<uint8_t> value = {0x22, 0x11};
  Send(Nvm(hx::kOpNvmUpdate, 0, 2, 2 * 0x300), &value);
  // The function-level reset bit clears itself within 2 ms. It drops the queues as well, but word
  // 0x300 survives.
  Write(hx::kPfCtrl, 1);
  EXPECT_EQ(Read(hx::kPfCtrl) & 1, 1u);
  EXPECT_EQ(Read(hx::kAdminQueue.asq_length), 0u);
  SleepMs(2);
  EXPECT_EQ(Read(hx::kPfCtrl) & 1, 0u);
  EXPECT_EQ(model_->PfResets(), 1u);
  EXPECT_EQ(model_->Word(0x300), 0x1122);

  model_->faults().Set("reset.never_done");
  model_->faults().Set("reset.pf_stuck");
  Write(hx::kResetTrigger, 0x4);
  // 500 ms is far beyond the usual 120, so done bits that are still clear come from the fault.
  SleepMs(500);
  EXPECT_EQ(Read(hx::kGlnvmUld) & hx::kUldDone, 0u);
  Write(hx::kPfCtrl, 1);
  SleepMs(10);
  EXPECT_EQ(Read(hx::kPfCtrl) & 1, 1u);
}

TEST_F(HarroxModelTest, SizeCodeAndBlankNvm) {
  Start({{"nvm_size_code", 0}});
  EXPECT_EQ(model_->ShadowRamWords(), 512u);
  EXPECT_EQ((Read(hx::kGlnvmGens) >> 5) & 7, 0u);
  // The checksum rule holds at the smallest size too, where image words past index 511 are
  // dropped.
  EXPECT_EQ(model_->Word(0x3F), model_->ExpectedChecksum());
  model_->faults().Set("nvm.blank");
  EXPECT_EQ(Read(hx::kGlnvmFla) & hx::kFlaValid, 0u);
}

}  // namespace harrox_model_test
