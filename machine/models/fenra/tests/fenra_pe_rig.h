// A host-side rig for the Fenra protocol-engine tests: a machine with one
// Fenra adapter, DMA blocks, and a small CQP client that writes 64-byte
// commands (header qword 3 last, valid bit of the pass) and rings the
// doorbell, all through BAR 0 and simulated memory. The layouts are the
// hardware's: tests spell every field out.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_pe.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_pe_rig {

namespace fw = sim::fenra;
using Wqe = std::array<uint64_t, 8>;

inline const uint16_t kFenraA = nalids::FenraDeviceId(1, 0);
inline const uint16_t kFenraB = nalids::FenraDeviceId(3, 0);

inline constexpr uint64_t Op(uint64_t opcode) { return opcode << 32; }

struct Dma {
  uint8_t* host = nullptr;
  uint64_t phys = 0;
  uint64_t Q(unsigned n) const {
    uint64_t v;
    std::memcpy(&v, host + 8 * n, 8);
    return v;
  }
  void SetQ(unsigned n, uint64_t v) const { std::memcpy(host + 8 * n, &v, 8); }
};

class PeRig {
 public:
  explicit PeRig(uint16_t device_id = kFenraB, nlohmann::json extra = nlohmann::json::object()) {
    sim::Clock::Get().SetVirtual(true);
    machine_ = std::make_unique<sim::SimMachine>();
    extra["device_id"] = device_id;
    sim::Params params(extra, "fenra");
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, params)));
  }
  ~PeRig() {
    for (const Dma& d : blocks_) machine_->dma().Free(d.host);
  }

  sim::FenraDevice& model() { return *model_; }
  fw::PeControl& pe() { return fw::PeOf(*model_); }
  sim::MmioTarget& Bar() { return *machine_->DeviceAt(kAt)->bar_target(0); }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(Bar().Read(offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { Bar().Write(offset, 4, value); }
  static void Wait(uint64_t ns) { sim::Clock::Get().SleepForNs(ns); }

  Dma Alloc(uint32_t size, uint32_t align = 4096) {
    Dma d;
    void* host = nullptr;
    EXPECT_TRUE(machine_->dma().Allocate(size, align, &host, &d.phys));
    d.host = static_cast<uint8_t*>(host);
    if (d.host != nullptr) std::memset(d.host, 0, size);
    blocks_.push_back(d);
    return d;
  }

  // The CQP: a ring of `size` WQEs (encoded as log2(size) - 1 in the host
  // context), the completion context in qword 3; true once the status
  // register reads nonzero (100 us of virtual time later).
  bool StartCqp(uint32_t size = 4, uint64_t completion = 0x1122334455667788ull) {
    cqp_size_ = size;
    ring_ = Alloc(64 * size, 128);
    host_ = Alloc(64, 128);
    unsigned log = 0;
    while ((1u << log) < size) log++;
    host_.SetQ(0, uint64_t{log - 1} << 8);
    host_.SetQ(1, ring_.phys);
    host_.SetQ(3, completion);
    head_ = 0;
    polarity_ = false;
    Write(fw::kCqpContextHigh, static_cast<uint32_t>(host_.phys >> 32));
    Write(fw::kCqpContextLow, static_cast<uint32_t>(host_.phys));
    for (int i = 0; i < 20 && Read(fw::kCqpStatus) == 0; i++) Wait(10'000);
    return Read(fw::kCqpStatus) != 0;
  }
  bool StopCqp() {
    Write(fw::kCqpContextHigh, 0);
    Write(fw::kCqpContextLow, 0);
    for (int i = 0; i < 20 && Read(fw::kCqpStatus) != 0; i++) Wait(10'000);
    return Read(fw::kCqpStatus) == 0;
  }

  // Writes the command at the software head (the valid bit of its pass in
  // qword 3, written last) and, with `ring`, rings the doorbell. Returns
  // the WQE index.
  uint32_t Post(Wqe q, bool ring = true) {
    const uint32_t index = head_;
    if (index == 0) polarity_ = !polarity_;
    head_ = (head_ + 1) % cqp_size_;
    q[3] = (q[3] & ~(uint64_t{1} << 63)) | uint64_t{polarity_ ? 1u : 0u} << 63;
    Dma wqe{ring_.host + 64 * index, ring_.phys + 64 * index};
    for (unsigned n : {0u, 1u, 2u, 4u, 5u, 6u, 7u}) wqe.SetQ(n, q[n]);
    wqe.SetQ(3, q[3]);
    if (ring) Write(fw::kCqpDoorbell, head_);
    return index;
  }
  uint32_t Tail() { return Read(fw::kCqpTail); }

  // The CCQ (CQ id 0) of `size` entries of 32 or 64 bytes.
  void CreateCcq(uint32_t size = 4, bool cqe64 = true) {
    ccq_size_ = size;
    ccq64_ = cqe64;
    ccq_ = Alloc(size * (cqe64 ? 64 : 32), 128);
    ccq_shadow_ = Alloc(64, 128);
    Post({size, 0xCC0000, 0, Op(0x03) | uint64_t{cqe64 ? 1u : 0u} << 61, ccq_.phys,
          ccq_shadow_.phys, 0, 0});
    ccq_head_ = 0;
    ccq_polarity_ = true;
  }
  // The next CCQ entry if its valid bit matches the pass (else false).
  bool NextCcq(std::array<uint64_t, 4>* entry) {
    Dma e{ccq_.host + (ccq64_ ? 64 : 32) * ccq_head_, 0};
    if (((e.Q(3) >> 63) != 0) != ccq_polarity_) return false;
    for (unsigned n = 0; n < 4; n++) (*entry)[n] = e.Q(n);
    ccq_head_ = (ccq_head_ + 1) % ccq_size_;
    if (ccq_head_ == 0) ccq_polarity_ = !ccq_polarity_;
    return true;
  }
  // Posts a command and takes its CCQ entry.
  std::array<uint64_t, 4> Run(const Wqe& q) {
    Post(q);
    std::array<uint64_t, 4> e{};
    EXPECT_TRUE(NextCcq(&e)) << "no CCQ entry for opcode " << ((q[3] >> 32) & 0x3F);
    return e;
  }
  static bool Failed(const std::array<uint64_t, 4>& e) { return (e[3] >> 55) & 1; }

  const Dma& cqp_ring() const { return ring_; }
  const Dma& ccq() const { return ccq_; }

  static constexpr sim::PciAddress kAt{0, 5, 0, 0};

 private:
  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;
  std::vector<Dma> blocks_;
  Dma ring_, host_, ccq_, ccq_shadow_;
  uint32_t cqp_size_ = 4, head_ = 0;
  bool polarity_ = false;
  uint32_t ccq_size_ = 4, ccq_head_ = 0;
  bool ccq64_ = true, ccq_polarity_ = true;
};

}  // namespace fenra_pe_rig
