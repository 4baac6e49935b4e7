// The test rig of the Harro model's parts at register level: a machine with
// one Harro device, a bare send queue per PF and register set in the
// machine's DMA memory (each command posted, the tail moved, the written-back
// descriptor and buffer read out of the ring), and the CSR window driven by
// hand. Independent of the family's hardware code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/admin_queue.h"
#include "sim/models/harro.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace harro_rig {

using sim::aq::Descriptor;

inline constexpr sim::PciAddress kAt{0, 5, 0, 0};
inline constexpr uint32_t kEntries = 8;
inline constexpr uint16_t kBufferSize = 4096;

struct Answer {
  Descriptor desc;
  std::vector<uint8_t> buffer;
  bool answered = false;  // the head moved past the command
};

inline Descriptor Command(uint16_t opcode) {
  Descriptor d;
  d.set_flags(0x2000);
  d.set_opcode(opcode);
  return d;
}

class HarroModelTest : public testing::Test {
 protected:
  void SetUp() override { sim::Clock::Get().SetVirtual(true); }
  void TearDown() override { Stop(); }

  // A machine with the device of these parameters (device_id defaults to
  // the first HarroB/HarroC ID).
  void Start(nlohmann::json params = nlohmann::json::object()) {
    Stop();
    machine_ = std::make_unique<sim::SimMachine>();
    if (!params.contains("device_id")) params["device_id"] = nalids::harro::kHarroBC[0];
    sim::Params p(params, sim::kHarroModel);
    model_ = static_cast<sim::HarroDevice*>(
        &machine_->AddModel(std::make_unique<sim::HarroDevice>(kAt, p)));
    p.CheckAllUsed();
  }

  uint32_t Read(unsigned fn, uint32_t offset) {
    return static_cast<uint32_t>(Bar(fn).Read(offset, 4));
  }
  void Write(unsigned fn, uint32_t offset, uint32_t value) { Bar(fn).Write(offset, 4, value); }
  sim::MmioTarget& Bar(unsigned fn) {
    sim::PciAddress a = kAt;
    a.function = static_cast<uint8_t>(fn);
    return *machine_->DeviceAt(a)->bar_target(0);
  }
  sim::PciDevice& Function(unsigned fn) {
    sim::PciAddress a = kAt;
    a.function = static_cast<uint8_t>(fn);
    return *machine_->DeviceAt(a);
  }

  // Posts one command on PF fn's send queue of register set `set` (brought
  // up on first use), with `data` as its buffer (flag 0x1000 and datalen set)
  // when given, a buffer of buffer_size bytes otherwise when that is not 0.
  Answer Send(unsigned fn, Descriptor d, std::vector<uint8_t> data = {}, uint16_t buffer_size = 0,
              unsigned set = sim::harro::kSetAdmin) {
    Queue& q = QueueOf(fn, set);
    const uint32_t i = q.ntu;
    const uint16_t size = data.empty() ? buffer_size : static_cast<uint16_t>(data.size());
    if (size != 0) {
      std::memset(q.bufs[i].host, 0, kBufferSize);
      std::memcpy(q.bufs[i].host, data.data(), data.size());
      d.set_flags(static_cast<uint16_t>(d.flags() | 0x1000 | (size > 512 ? 0x0200 : 0)));
      d.set_datalen(size);
      d.Set32(24, static_cast<uint32_t>(q.bufs[i].phys >> 32));
      d.Set32(28, static_cast<uint32_t>(q.bufs[i].phys));
    }
    std::memcpy(static_cast<uint8_t*>(q.ring.host) + 32 * i, d.raw.data(), 32);
    q.ntu = (q.ntu + 1) % kEntries;
    const sim::aq::QueueLayout& l = sim::harro::kQueueLayouts[set];
    Write(fn, l.asq_tail, q.ntu);
    Answer a;
    a.answered = Read(fn, l.asq_head) == q.ntu;
    std::memcpy(a.desc.raw.data(), static_cast<const uint8_t*>(q.ring.host) + 32 * i, 32);
    const auto* p = static_cast<const uint8_t*>(q.bufs[i].host);
    a.buffer.assign(p, p + size);
    return a;
  }
  Answer Send(Descriptor d) { return Send(0, d); }

  // Forgets PF fn's queues (after a reset took their registers); the next
  // Send brings them up again.
  void DropQueues(unsigned fn) {
    for (auto it = queues_.begin(); it != queues_.end();) {
      it = it->first.first == fn ? queues_.erase(it) : std::next(it);
    }
  }

  // The CSR window by hand: the descriptor (and buffer) written, the
  // doorbell rung; Poll reads the status until bit 1 clears or `ms` virtual
  // milliseconds passed, and returns the last status.
  void CsrRing(unsigned fn, Descriptor d, const std::vector<uint8_t>& data = {}) {
    if (!data.empty()) {
      d.set_flags(static_cast<uint16_t>(d.flags() | 0x1000));
      d.set_datalen(static_cast<uint16_t>(data.size()));
      for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t word = 0xFFFFFFFF;
        std::memcpy(&word, data.data() + i, std::min<size_t>(4, data.size() - i));
        Write(fn, sim::harro::kCsrData + static_cast<uint32_t>(i), word);
      }
    }
    for (unsigned i = 0; i < 8; i++) Write(fn, sim::harro::kCsrDesc + 4 * i, d.Get32(4 * i));
    Write(fn, sim::harro::kCsrStatus, sim::harro::kCsrPending);
  }
  uint32_t CsrPoll(unsigned fn, uint64_t ms = 20) {
    uint32_t status = Read(fn, sim::harro::kCsrStatus);
    for (uint64_t i = 0; i < ms && (status & sim::harro::kCsrPending); i++) {
      sim::Clock::Get().SleepForUs(1000);
      status = Read(fn, sim::harro::kCsrStatus);
    }
    return status;
  }
  Descriptor CsrWindow(unsigned fn, uint32_t base) {
    Descriptor d;
    for (unsigned i = 0; i < 8; i++) d.Set32(4 * i, Read(fn, base + 4 * i));
    return d;
  }

  void SleepMs(uint64_t ms) { sim::Clock::Get().SleepForUs(ms * 1000); }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::HarroDevice* model_ = nullptr;

 private:
  struct Dma {
    void* host = nullptr;
    uint64_t phys = 0;
  };
  struct Queue {
    Dma ring;
    std::vector<Dma> bufs;
    uint32_t ntu = 0;
  };

  void Stop() {
    if (machine_) {
      for (const Dma& d : blocks_) machine_->dma().Free(d.host);
    }
    blocks_.clear();
    queues_.clear();
    model_ = nullptr;
    machine_.reset();
  }
  Dma Alloc(uint32_t size) {
    Dma d;
    EXPECT_TRUE(machine_->dma().Allocate(size, 4096, &d.host, &d.phys));
    blocks_.push_back(d);
    return d;
  }
  Queue& QueueOf(unsigned fn, unsigned set) {
    auto key = std::make_pair(fn, set);
    auto it = queues_.find(key);
    if (it != queues_.end()) return it->second;
    Queue& q = queues_[key];
    q.ring = Alloc(kEntries * 32);
    for (uint32_t i = 0; i < kEntries; i++) q.bufs.push_back(Alloc(kBufferSize));
    const sim::aq::QueueLayout& l = sim::harro::kQueueLayouts[set];
    Write(fn, l.asq_base_low, static_cast<uint32_t>(q.ring.phys));
    Write(fn, l.asq_base_high, static_cast<uint32_t>(q.ring.phys >> 32));
    Write(fn, l.asq_head, 0);
    Write(fn, l.asq_tail, 0);
    Write(fn, l.asq_length, kEntries | 0x80000000u);
    return q;
  }

  std::vector<Dma> blocks_;
  std::map<std::pair<unsigned, unsigned>, Queue> queues_;
};

}  // namespace harro_rig
