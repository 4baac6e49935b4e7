// A host-side rig for the Gallo model's register-level tests: a minimal
// machine with one Gallo endpoint, its BARs reached as the bus reaches them,
// DMA memory for rings and buffers, and a small switch-manager mailbox
// client that speaks the PF's side of the window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/clock.h"
#include "sim/description.h"
#include "sim/models/gallo.h"
#include "sim/pci.h"

namespace gallo_rig {

using sim::gallo::Off;
inline constexpr sim::PciAddress kAt{0, 0, 0x12, 0};

struct Dma {
  uint8_t* host = nullptr;
  uint64_t phys = 0;
};

class Rig {
 public:
  explicit Rig(const sim::gallo::Config& config = {}) {
    sim::Clock::Get().SetVirtual(true);
    machine_ = sim::BuildMinimalMachine();
    device_ = &sim::AddGallo(*machine_, kAt, config);
  }
  sim::GalloDevice& device() { return *device_; }
  sim::SimMachine& machine() { return *machine_; }
  sim::PciDevice& pf() { return *device_->pf(); }

  uint32_t Read(uint32_t reg) { return Bar(0)->Read(Off(reg), 4) & 0xFFFFFFFF; }
  void Write(uint32_t reg, uint32_t value) { Bar(0)->Write(Off(reg), 4, value); }
  uint32_t ReadGlobal(uint32_t reg) { return Bar(4)->Read(Off(reg), 4) & 0xFFFFFFFF; }
  void WriteGlobal(uint32_t reg, uint32_t value) { Bar(4)->Write(Off(reg), 4, value); }
  sim::MmioTarget* Bar(int bar) { return pf().bar_target(bar); }
  // VF n's BAR0.
  uint32_t VfRead(uint32_t n, uint32_t reg) {
    return device_->vf(n)->bar_target(0)->Read(Off(reg), 4) & 0xFFFFFFFF;
  }
  void VfWrite(uint32_t n, uint32_t reg, uint32_t value) {
    device_->vf(n)->bar_target(0)->Write(Off(reg), 4, value);
  }

  Dma Allocate(uint32_t size, uint32_t alignment = 4096) {
    Dma d;
    void* host = nullptr;
    EXPECT_TRUE(machine_->AllocateDma(size, alignment, &host, &d.phys));
    d.host = static_cast<uint8_t*>(host);
    std::memset(d.host, 0, size);
    return d;
  }
  static void Sleep(uint64_t us) { sim::Clock::Get().SleepForUs(us); }

 private:
  std::unique_ptr<sim::SimMachine> machine_;
  sim::GalloDevice* device_ = nullptr;
};

// The PF's side of the switch-manager window, as plain as the protocol
// allows: headers with tail, version and head, messages written after the
// tail, the switch manager's words read from its half.
class SmClient {
 public:
  explicit SmClient(Rig& rig) : rig_(rig) {}
  // Header written, request raised; the answer header read back.
  uint32_t Exchange(uint32_t version, uint32_t error = 0) {
    const uint32_t header = tail_ | version << 12 | head_ << 16 | error << 28;
    rig_.Write(sim::gallo::kSmPfHalf, header);
    rig_.Write(sim::gallo::kSmControl, 0x18 | sim::gallo::kMbxRequest);
    return rig_.Read(sim::gallo::kSmPeerHalf);
  }
  // The version-0/1 handshake; true when the switch manager runs.
  bool Connect() {
    tail_ = head_ = 1;
    const uint32_t first = Exchange(0);
    if ((first >> 12 & 0xF) != 0) return false;
    const uint32_t second = Exchange(1);
    return (second >> 12 & 0xF) == 1;
  }
  void Put(const std::vector<uint32_t>& message) {
    for (uint32_t w : message) {
      rig_.Write(sim::gallo::kSmPfHalf + tail_, w);
      tail_ = tail_ % 511 + 1;
    }
  }
  // Every whole message the switch manager has written since the last call.
  std::vector<std::vector<uint32_t>> Take() {
    const uint32_t header = rig_.Read(sim::gallo::kSmPeerHalf);
    const uint32_t their_tail = header & 0xFFF;
    while (head_ != their_tail) {
      words_.push_back(rig_.Read(sim::gallo::kSmPeerHalf + head_));
      head_ = head_ % 511 + 1;
    }
    std::vector<std::vector<uint32_t>> out;
    while (!words_.empty()) {
      const size_t n = 1 + ((words_[0] >> 20) + 3) / 4;
      if (words_.size() < n) break;
      out.emplace_back(words_.begin(), words_.begin() + static_cast<long>(n));
      words_.erase(words_.begin(), words_.begin() + static_cast<long>(n));
    }
    return out;
  }
  // A message with attributes given as (id, data words, byte length).
  static std::vector<uint32_t> Message(uint16_t id,
                                       const std::vector<std::vector<uint32_t>>& attributes = {}) {
    std::vector<uint32_t> m{0};
    for (const auto& a : attributes) m.insert(m.end(), a.begin(), a.end());
    m[0] = id | 0x10000u | static_cast<uint32_t>((m.size() - 1) * 4) << 20;
    return m;
  }
  static std::vector<uint32_t> Value(uint16_t id, uint32_t v) { return {id | 4u << 20, v}; }
  uint32_t tail() const { return tail_; }
  uint32_t head() const { return head_; }

 private:
  Rig& rig_;
  uint32_t tail_ = 1, head_ = 1;
  std::vector<uint32_t> words_;
};

}  // namespace gallo_rig
