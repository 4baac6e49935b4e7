// A Fenra model on its own machine for the NVM and flash tests: the
// function 0 BAR, a bare send queue with one buffer per entry and a
// receive queue for the firmware's events.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/admin_queue.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_flash.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_flash_rig {

using sim::aq::Descriptor;
namespace fw = sim::fenra;

constexpr sim::PciAddress kAt{0, 5, 0, 0};
const uint16_t kFenraA = nalids::FenraDeviceId(1, 0);
const uint16_t kFenraB = nalids::FenraDeviceId(3, 0);
constexpr uint32_t kEntries = 8;
constexpr uint16_t kBufferSize = 4096;
constexpr uint16_t kEventBufferSize = 512;

// A test calls Start, then InitQueue if it needs commands, then usually HoldNvmForWrite before
// changing the NVM. Start may be called again for a different board, but the queues must then be
// set up again too.
class FenraFlashModel : public testing::Test {
 protected:
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }
  void TearDown() override { Stop(); }
  // The blocks belong to the current machine's DMA memory, so they are freed before machine_ is
  // replaced. The indices return to 0 to match the new rings; without a machine the list is empty
  // and nothing is touched.
  void Stop() {
    for (void* p : blocks_) machine_->dma().Free(p);
    blocks_.clear();
    bufs_.clear();
    events_.clear();
    ntu_ = ntc_ = 0;
  }

  void Start(nlohmann::json params = nlohmann::json::object()) {
    if (machine_) Stop();
    machine_ = std::make_unique<sim::SimMachine>();
    if (!params.contains("device_id")) params["device_id"] = kFenraA;
    sim::Params p(params, "fenra");
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, p)));
    // Comes after the device is built, since its constructor is what reads the parameters.
    p.CheckAllUsed();
  }
  sim::MmioTarget& Bar() { return *machine_->DeviceAt(kAt)->bar_target(0); }
  uint32_t Read(uint64_t offset, unsigned size = 4) {
    return static_cast<uint32_t>(Bar().Read(offset, size));
  }
  void Write(uint32_t offset, uint32_t value) { Bar().Write(offset, 4, value); }
  fw::Flash& flash() { return model_->shared().flash; }

  // A bare send queue of function 0 with one buffer per entry.
  void InitQueue() {
    ring_ = Alloc(kEntries * 32, &ring_phys_);
    for (uint32_t i = 0; i < kEntries; i++) {
      uint64_t phys = 0;
      bufs_.push_back({Alloc(kBufferSize, &phys), phys});
    }
    Write(fw::kPfQueues.asq_base_low, static_cast<uint32_t>(ring_phys_));
    Write(fw::kPfQueues.asq_base_high, static_cast<uint32_t>(ring_phys_ >> 32));
    // Bit 31 enables the queue, so the length is written after the base address: 8 entries give
    // 0x80000008.
    Write(fw::kPfQueues.asq_length, kEntries | 0x80000000u);
    arq_ = Alloc(kEntries * 32, &arq_phys_);
    for (uint32_t i = 0; i < kEntries; i++) {
      uint64_t phys = 0;
      events_.push_back({Alloc(kEventBufferSize, &phys), phys});
      // Each descriptor needs its buffer in events_ first, and all of them are posted before the
      // queue is enabled below.
      Repost(i);
    }
    Write(fw::kPfQueues.arq_base_low, static_cast<uint32_t>(arq_phys_));
    Write(fw::kPfQueues.arq_base_high, static_cast<uint32_t>(arq_phys_ >> 32));
    Write(fw::kPfQueues.arq_length, kEntries | 0x80000000u);
    // The tail stops one short of the ring size, because a tail equal to the head would mean an
    // empty ring.
    Write(fw::kPfQueues.arq_tail, kEntries - 1);
  }
  // The next event of the receive queue, its buffer posted again.
  std::optional<Descriptor> TakeEvent() {
    // Head equal to ntc_ means no new event; the mask keeps only the index bits.
    if ((Read(fw::kPfQueues.arq_head) & 0x3FF) == ntc_) return std::nullopt;
    Descriptor d;
    // Copied out first, because Repost overwrites these same 32 bytes.
    std::memcpy(d.raw.data(), static_cast<const uint8_t*>(arq_) + 32 * ntc_, 32);
    Repost(ntc_);
    Write(fw::kPfQueues.arq_tail, ntc_);
    ntc_ = (ntc_ + 1) % kEntries;
    return d;
  }
  // Places one command, rings the tail and returns the descriptor as the model wrote it back.
  // InitQueue must have run, and data must fit the 4096-byte buffer, as nothing here checks its
  // size.
  Descriptor Send(Descriptor d, const std::vector<uint8_t>& data = {}) {
    const uint32_t i = ntu_;
    if (!data.empty()) {
      std::memcpy(bufs_[i].first, data.data(), data.size());
      // 0x0200 is added only for large buffers: 512 bytes leave it off, 513 set it.
      d.set_flags(static_cast<uint16_t>(d.flags() | 0x1000 | 0x0400 | (data.size() > 512 ? 0x0200 : 0)));
      d.set_datalen(static_cast<uint16_t>(data.size()));
      d.Set32(24, static_cast<uint32_t>(bufs_[i].second >> 32));
      d.Set32(28, static_cast<uint32_t>(bufs_[i].second));
    }
    std::memcpy(static_cast<uint8_t*>(ring_) + 32 * i, d.raw.data(), 32);
    ntu_ = (ntu_ + 1) % kEntries;
    // The answer is read right after this write with no wait, so the model has to finish the
    // command within it.
    Write(fw::kPfQueues.asq_tail, ntu_);
    Descriptor out;
    std::memcpy(out.raw.data(), static_cast<const uint8_t*>(ring_) + 32 * i, 32);
    const auto* p = static_cast<const uint8_t*>(bufs_[i].first);
    // The reply is as long as the data sent, so a read command passes a dummy vector of the length
    // it wants back.
    reply_.assign(p, p + data.size());
    return out;
  }
  static Descriptor Command(uint16_t opcode) {
    Descriptor d;
    d.set_flags(0x2000);
    d.set_opcode(opcode);
    return d;
  }
  void HoldNvmForWrite() {
    Descriptor d = Command(0x0008);
    d.Set16(16, 1);
    d.Set16(18, 2);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(Send(d).retval(), 0);
  }
  // An update-NVM command of the shadow RAM: words at word offset `word`.
  Descriptor UpdateShadowRam(uint32_t word, const std::vector<uint16_t>& words, bool last) {
    Descriptor d = Command(0x0703);
    d.Set8(16, last ? 0x01 : 0x00);
    d.Set8(17, 0);
    d.Set16(18, static_cast<uint16_t>(2 * words.size()));
    // The command counts in bytes: word 0x900 becomes offset 0x1200. Words go out low byte first,
    // 0x1234 as 0x34, 0x12.
    d.Set32(20, 2 * word);
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
      bytes.push_back(static_cast<uint8_t>(w));
      bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return Send(d, bytes);
  }

  // An NVM command (read 0x0701, erase 0x0702, update 0x0703) of a module
  // pointer; the buffer read back lands in reply_.
  Descriptor Nvm(uint16_t opcode, uint8_t module, uint32_t offset, std::vector<uint8_t> data) {
    Descriptor d = Command(opcode);
    d.Set8(17, module);
    d.Set16(18, static_cast<uint16_t>(data.size()));
    d.Set32(20, offset);
    // An erase takes no buffer; data only supplied the length above, and reply_ comes back empty.
    if (opcode == 0x0702) return Send(d);
    return Send(d, data);
  }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;
  std::vector<uint8_t> reply_;

 private:
  // Page-aligned DMA memory, recorded in blocks_ so that Stop frees it; callers must not free it
  // themselves.
  void* Alloc(uint32_t size, uint64_t* phys) {
    void* host = nullptr;
    EXPECT_TRUE(machine_->dma().Allocate(size, 4096, &host, phys));
    blocks_.push_back(host);
    return host;
  }
  // Builds the whole descriptor anew, because an event delivered into the entry has replaced its
  // flags, length and buffer address.
  void Repost(uint32_t i) {
    Descriptor posted;
    posted.set_flags(0x1000);
    posted.set_datalen(kEventBufferSize);
    posted.Set32(24, static_cast<uint32_t>(events_[i].second >> 32));
    posted.Set32(28, static_cast<uint32_t>(events_[i].second));
    std::memcpy(static_cast<uint8_t*>(arq_) + 32 * i, posted.raw.data(), 32);
  }
  void* ring_ = nullptr;
  uint64_t ring_phys_ = 0;
  void* arq_ = nullptr;
  uint64_t arq_phys_ = 0;
  std::vector<std::pair<void*, uint64_t>> events_;
  uint32_t ntc_ = 0;
  std::vector<std::pair<void*, uint64_t>> bufs_;
  // Next send entry to fill; it wraps from 7 to 0 and picks the matching buffer in bufs_.
  uint32_t ntu_ = 0;
  std::vector<void*> blocks_;
};

}  // namespace fenra_flash_rig
