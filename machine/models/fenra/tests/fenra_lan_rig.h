// A host-side rig for the Fenra model's LAN tests: a machine with one Fenra
// adapter, the LAN HMC backed by direct or paged SDs in DMA memory, queue
// contexts packed by the test at their bit positions, rings and buffers,
// the enable handshake, and a small admin-queue client for the switch
// commands. Everything goes through the BAR and simulated memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/machine.h"
#include "sim/models/admin_queue.h"
#include "sim/models/fenra.h"
#include "sim/pci.h"
#include "sim/sim_machine.h"

namespace fenra_lan_rig {

inline const uint16_t kFenraA = nalids::FenraDeviceId(1, 0);
inline const uint16_t kFenraB = nalids::FenraDeviceId(3, 0);

// Register offsets the tests use (as the hardware documents them).
inline constexpr uint32_t kTxEnable = 0x100000, kRxEnable = 0x120000, kTxHead = 0xE4000,
                          kTxTail = 0x108000, kRxTail = 0x128000;

// Sets `width` bits at bit `low` of a packed context to value.
inline void SetBits(uint8_t* c, unsigned low, unsigned width, uint64_t value) {
  for (unsigned i = 0; i < width; i++) {
    const unsigned bit = low + i;
    const auto mask = static_cast<uint8_t>(1u << (bit % 8));
    if (i < 64 && ((value >> i) & 1)) {
      c[bit / 8] |= mask;
    } else {
      c[bit / 8] &= static_cast<uint8_t>(~mask);
    }
  }
}

struct Dma {
  uint8_t* host = nullptr;
  uint64_t phys = 0;
};

struct TxQueueSpec {
  uint32_t count = 32;
  bool head_wb = false;
  bool timesync = false;
  uint32_t head = 0;
};
struct RxQueueSpec {
  uint32_t count = 32;      // descriptors
  uint32_t buffer = 2048;   // bytes, a multiple of 128
  bool desc32 = false;
  bool strip_crc = true;
  uint32_t max_frame = 9728;
};

class LanRig {
 public:
  explicit LanRig(uint16_t device_id, unsigned functions = 1,
                  nlohmann::json extra = nlohmann::json::object()) {
    sim::Clock::Get().SetVirtual(true);
    machine_ = std::make_unique<sim::SimMachine>();
    extra["device_id"] = device_id;
    extra["functions"] = functions;
    sim::Params params(extra, "fenra");
    model_ = static_cast<sim::FenraDevice*>(
        &machine_->AddModel(std::make_unique<sim::FenraDevice>(kAt, params)));
  }
  ~LanRig() {
    for (const Dma& d : blocks_) machine_->dma().Free(d.host);
  }

  sim::FenraDevice& model() { return *model_; }
  sim::SimMachine& machine() { return *machine_; }

  uint32_t Read(uint32_t offset, unsigned fn = 0) {
    return static_cast<uint32_t>(Bar(fn).Read(offset, 4));
  }
  void Write(uint32_t offset, uint32_t value, unsigned fn = 0) { Bar(fn).Write(offset, 4, value); }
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

  // The HMC for `queues` Tx and Rx contexts (128 and 32 bytes, Rx after Tx
  // at a 512-byte boundary), backed by one direct SD or by one paged SD
  // whose page descriptors point at 4 KB pages.
  void SetUpHmc(uint32_t queues, bool paged = false, unsigned fn = 0) {
    const uint32_t tx_bytes = queues * 128;
    const uint32_t rx_base = (tx_bytes + 511) / 512;  // in 512-byte units
    const uint32_t total = rx_base * 512 + queues * 32;
    Write(0xC6200 + 4 * fn, 0, fn);
    Write(0xC6300 + 4 * fn, queues, fn);
    Write(0xC6400 + 4 * fn, rx_base, fn);
    Write(0xC6500 + 4 * fn, queues, fn);
    uint64_t sd_address = 0;
    uint32_t low_bits = 0x800 | 1;
    if (!paged) {
      hmc_ = Alloc((total + 4095) / 4096 * 4096);
      sd_address = hmc_.phys;
      low_bits |= 2;
    } else {
      const Dma pd_page = Alloc(4096);
      pd_page_ = pd_page;
      const uint32_t pages = (total + 4095) / 4096;
      pages_.clear();
      for (uint32_t i = 0; i < pages; i++) {
        pages_.push_back(Alloc(4096));
        const uint64_t entry = pages_.back().phys | 1;
        std::memcpy(pd_page.host + 8 * i, &entry, 8);
      }
      sd_address = pd_page.phys;
    }
    Write(0xC0200, static_cast<uint32_t>(sd_address >> 32), fn);
    Write(0xC0100, static_cast<uint32_t>(sd_address) | low_bits, fn);
    Write(0xC0000, 0x80000000u | 0, fn);
    rx_base_ = rx_base * 512;
    paged_ = paged;
  }

  // The host address of byte `offset` of the cache.
  uint8_t* CacheAt(uint32_t offset) {
    if (!paged_) return hmc_.host + offset;
    return pages_.at(offset / 4096).host + offset % 4096;
  }
  uint8_t* TxContext(uint32_t q) { return CacheAt(128 * q); }
  // Clears the valid bit of page descriptor i (paged cache).
  void InvalidatePage(uint32_t i) { pd_page_.host[8 * i] &= 0xFE; }
  // The head the device wrote back for transmit queue q.
  uint32_t HeadWriteBack(uint32_t q) {
    uint32_t v;
    std::memcpy(&v, tx_.at(q).head_wb.host, 4);
    return v;
  }
  uint8_t* RxContext(uint32_t q) { return CacheAt(rx_base_ + 32 * q); }

  struct TxRing {
    Dma ring, head_wb;
    uint32_t count = 0;
    uint32_t next = 0;
  };
  struct RxRing {
    Dma ring;
    std::vector<Dma> buffers;
    uint32_t count = 0, buffer = 0;
    bool desc32 = false;
    uint32_t next = 0;
  };

  TxRing& SetUpTx(uint32_t q, const TxQueueSpec& spec = {}, unsigned fn = 0) {
    TxRing& t = tx_[q];
    t.count = spec.count;
    t.ring = Alloc(spec.count * 16, 128);
    t.head_wb = Alloc(64, 64);
    t.next = spec.head;
    uint8_t* c = TxContext(q);
    std::memset(c, 0, 128);
    SetBits(c, 0, 13, spec.head);
    SetBits(c, 30, 1, 1);
    SetBits(c, 32, 57, t.ring.phys / 128);
    SetBits(c, 90, 1, spec.timesync ? 1 : 0);
    SetBits(c, 160, 1, spec.head_wb ? 1 : 0);
    SetBits(c, 161, 13, spec.count);
    SetBits(c, 192, 64, spec.head_wb ? t.head_wb.phys : 0);
    SetBits(c, 980, 10, 1);
    Write(kTxHead + 4 * q, 0, fn);
    Write(kTxTail + 4 * q, spec.head, fn);
    return t;
  }

  RxRing& SetUpRx(uint32_t q, const RxQueueSpec& spec = {}, unsigned fn = 0) {
    RxRing& r = rx_[q];
    r.count = spec.count;
    r.buffer = spec.buffer;
    r.desc32 = spec.desc32;
    const uint32_t size = spec.desc32 ? 32 : 16;
    r.ring = Alloc(spec.count * size, 128);
    r.buffers.clear();
    for (uint32_t i = 0; i < spec.count; i++) {
      r.buffers.push_back(Alloc(spec.buffer, 128));
      std::memcpy(r.ring.host + size * i, &r.buffers.back().phys, 8);
    }
    uint8_t* c = RxContext(q);
    std::memset(c, 0, 32);
    SetBits(c, 32, 57, r.ring.phys / 128);
    SetBits(c, 89, 13, spec.count);
    SetBits(c, 102, 7, spec.buffer / 128);
    SetBits(c, 116, 1, spec.desc32 ? 1 : 0);
    SetBits(c, 117, 1, spec.strip_crc ? 1 : 0);
    SetBits(c, 174, 14, spec.max_frame);
    Write(kRxTail + 4 * q, 0, fn);
    Write(kRxTail + 4 * q, spec.count - 1, fn);
    r.next = 0;
    return r;
  }

  // The request bit set (or cleared), then the handshake's time; the
  // status bit as it reads afterwards.
  bool Enable(uint32_t reg, uint32_t q, bool on = true, unsigned fn = 0) {
    Write(reg + 4 * q, on ? 1 : 0, fn);
    Wait(1'000'000);
    return (Read(reg + 4 * q, fn) & 4) != 0;
  }

  // A data descriptor for a frame copied into a fresh buffer: cmd bits
  // (second quadword, bits 64 and up, without the size) given.
  void PutData(uint32_t q, std::span<const uint8_t> frame, uint64_t cmd, bool ring = true,
               unsigned fn = 0) {
    TxRing& t = tx_[q];
    const Dma b = Alloc(static_cast<uint32_t>(std::max<size_t>(frame.size(), 1)), 64);
    std::memcpy(b.host, frame.data(), frame.size());
    const uint64_t q1 = cmd | uint64_t{frame.size() & 0x3FFF} << 34;
    Put(q, b.phys, q1);
    if (ring) Write(kTxTail + 4 * q, t.next, fn);
  }
  // Any descriptor at the next slot (no tail move).
  void Put(uint32_t q, uint64_t q0, uint64_t q1) {
    TxRing& t = tx_[q];
    std::memcpy(t.ring.host + 16 * t.next, &q0, 8);
    std::memcpy(t.ring.host + 16 * t.next + 8, &q1, 8);
    t.next = (t.next + 1) % t.count;
  }
  void Ring(uint32_t q, unsigned fn = 0) { Write(kTxTail + 4 * q, tx_[q].next, fn); }
  uint64_t TxWord(uint32_t q, uint32_t i, unsigned word) {
    uint64_t v;
    std::memcpy(&v, tx_[q].ring.host + 16 * i + 8 * word, 8);
    return v;
  }

  // The written-back descriptor at index i (2 or 4 quadwords).
  std::vector<uint64_t> RxWords(uint32_t q, uint32_t i) {
    RxRing& r = rx_[q];
    const uint32_t size = r.desc32 ? 32 : 16;
    std::vector<uint64_t> w(size / 8);
    std::memcpy(w.data(), r.ring.host + size * i, size);
    return w;
  }
  std::vector<uint8_t> RxData(uint32_t q, uint32_t i, uint32_t n) {
    const uint8_t* p = rx_[q].buffers.at(i).host;
    return {p, p + n};
  }
  // The next received frame: its descriptor's words, the data (empty when
  // the next descriptor is not done); the descriptor is handed back.
  struct Received {
    bool done = false;
    std::vector<uint64_t> words;
    std::vector<uint8_t> data;
  };
  Received Take(uint32_t q, unsigned fn = 0) {
    RxRing& r = rx_[q];
    Received out;
    const uint32_t size = r.desc32 ? 32 : 16;
    for (;;) {
      const std::vector<uint64_t> w = RxWords(q, r.next);
      if (!(w[1] & 1)) return out;
      out.done = true;
      out.words = w;
      const auto n = static_cast<uint32_t>((w[1] >> 38) & 0x3FFF);
      const std::vector<uint8_t> part = RxData(q, r.next, n);
      out.data.insert(out.data.end(), part.begin(), part.end());
      // Hand it back with its buffer.
      std::memset(r.ring.host + size * r.next, 0, size);
      std::memcpy(r.ring.host + size * r.next, &r.buffers[r.next].phys, 8);
      Write(kRxTail + 4 * q, r.next, fn);
      r.next = (r.next + 1) % r.count;
      if (w[1] & 2) return out;
    }
  }

  // One admin command on the PF set of function fn, answered at once.
  sim::aq::Descriptor Command(sim::aq::Descriptor d, std::vector<uint8_t>* buffer = nullptr,
                              unsigned fn = 0) {
    if (!aq_ready_) {
      asq_ = Alloc(32 * kAqEntries);
      arq_ = Alloc(32 * kAqEntries);
      aq_buffer_ = Alloc(4096);
      Write(0x80000, static_cast<uint32_t>(asq_.phys), fn);
      Write(0x80100, static_cast<uint32_t>(asq_.phys >> 32), fn);
      Write(0x80200, kAqEntries | 0x80000000u, fn);
      Write(0x80300, 0, fn);
      Write(0x80400, 0, fn);
      aq_ready_ = true;
    }
    if (buffer != nullptr) {
      std::memcpy(aq_buffer_.host, buffer->data(), buffer->size());
      d.set_flags(static_cast<uint16_t>(d.flags() | 0x1000 | (buffer->size() > 512 ? 0x200 : 0)));
      d.set_datalen(static_cast<uint16_t>(buffer->size()));
      d.Set32(24, static_cast<uint32_t>(aq_buffer_.phys >> 32));
      d.Set32(28, static_cast<uint32_t>(aq_buffer_.phys));
    }
    std::memcpy(asq_.host + 32 * aq_next_, d.raw.data(), 32);
    const uint32_t at = aq_next_;
    aq_next_ = (aq_next_ + 1) % kAqEntries;
    Write(0x80400, aq_next_, fn);
    sim::aq::Descriptor out;
    std::memcpy(out.raw.data(), asq_.host + 32 * at, 32);
    if (buffer != nullptr) std::memcpy(buffer->data(), aq_buffer_.host, buffer->size());
    return out;
  }

  // Switch commands on the main VSI (seid 512 + fn).
  // Port parameters (0x0203): flag 0x4 puts the port in double-VLAN mode.
  void PortFlags(uint16_t flags, unsigned fn = 0) {
    sim::aq::Descriptor d;
    d.set_opcode(0x0203);
    d.Set16(16, flags);
    EXPECT_EQ(Command(d, nullptr, fn).retval(), 0);
  }
  void Promiscuous(uint16_t flags, unsigned fn = 0) {
    sim::aq::Descriptor d;
    d.set_opcode(0x0254);
    d.Set16(16, flags);
    d.Set16(18, 0x7);
    d.Set16(20, static_cast<uint16_t>(512 + fn));
    EXPECT_EQ(Command(d, nullptr, fn).retval(), 0);
  }
  void AddMacFilter(const std::array<uint8_t, 6>& mac, uint16_t vlan, uint16_t flags,
                    uint16_t queue = 0, uint16_t seid = 0, unsigned fn = 0) {
    std::vector<uint8_t> e(16, 0);
    std::memcpy(e.data(), mac.data(), 6);
    e[6] = static_cast<uint8_t>(vlan);
    e[7] = static_cast<uint8_t>(vlan >> 8);
    e[8] = static_cast<uint8_t>(flags);
    e[9] = static_cast<uint8_t>(flags >> 8);
    e[10] = static_cast<uint8_t>(queue);
    e[11] = static_cast<uint8_t>(queue >> 8);
    sim::aq::Descriptor d;
    d.set_opcode(0x0250);
    d.Set16(16, 1);
    d.Set16(18, static_cast<uint16_t>((seid != 0 ? seid : 512 + fn) | 0x8000));
    EXPECT_EQ(Command(d, &e, fn).retval(), 0);
    EXPECT_EQ(e[12], 0);
  }
  // Reads the VSI's properties, lets edit change them, writes them back.
  void EditVsi(const std::function<void(std::vector<uint8_t>&)>& edit, uint16_t seid = 0,
               unsigned fn = 0) {
    std::vector<uint8_t> props(128, 0);
    sim::aq::Descriptor get;
    get.set_opcode(0x0212);
    get.Set16(16, static_cast<uint16_t>(seid != 0 ? seid : 512 + fn));
    EXPECT_EQ(Command(get, &props, fn).retval(), 0);
    edit(props);
    sim::aq::Descriptor update;
    update.set_opcode(0x0211);
    update.Set16(16, static_cast<uint16_t>(seid != 0 ? seid : 512 + fn));
    EXPECT_EQ(Command(update, &props, fn).retval(), 0);
  }

 private:
  static constexpr sim::PciAddress kAt{0, 5, 0, 0};
  static constexpr uint32_t kAqEntries = 16;
  sim::MmioTarget& Bar(unsigned fn) {
    sim::PciAddress a = kAt;
    a.function = static_cast<uint8_t>(fn);
    return *machine_->DeviceAt(a)->bar_target(0);
  }

  std::unique_ptr<sim::SimMachine> machine_;
  sim::FenraDevice* model_ = nullptr;
  std::vector<Dma> blocks_;
  Dma hmc_, pd_page_;
  std::vector<Dma> pages_;
  bool paged_ = false;
  uint32_t rx_base_ = 0;
  std::map<uint32_t, TxRing> tx_;
  std::map<uint32_t, RxRing> rx_;
  bool aq_ready_ = false;
  Dma asq_, arq_, aq_buffer_;
  uint32_t aq_next_ = 0;
};

// A frame of `size` bytes (without FCS) to dst from src with EtherType
// `type` and a counting payload.
inline std::vector<uint8_t> MakeFrame(const std::array<uint8_t, 6>& dst, size_t size = 64,
                                      uint16_t type = 0x88B5, uint8_t seed = 0) {
  std::vector<uint8_t> f(size, 0);
  std::memcpy(f.data(), dst.data(), 6);
  const uint8_t src[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(f.data() + 6, src, 6);
  f[12] = static_cast<uint8_t>(type >> 8);
  f[13] = static_cast<uint8_t>(type);
  for (size_t i = 14; i < size; i++) f[i] = static_cast<uint8_t>(seed + i);
  return f;
}

}  // namespace fenra_lan_rig
