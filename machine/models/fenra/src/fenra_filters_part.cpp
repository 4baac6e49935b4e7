// Receive-filter registers of each function that the firmware leaves to the
// host: the wake-up set-up and status, the RSS hash key and lookup table,
// the two receive-hash enables and the FCoE filter registers.
//
//   0xB8080 + 4 x PF  wake-up enable (16, read-write)
//   0x6B200 + 4 x PF  wake-up control (16, read-write)
//   0x6C800           wake-up global (read-write)
//   0x6B400 + 4 x PF  wake-up filter control (16, read-write)
//   0x6B600 + 4 x PF  wake-up status (16): bits 0-1 the reasons, bit 2 a
//                     wake-up seen; write 1 to clear (tests set it with
//                     Poke)
//
// Wake-up: a frame port fn receives with a good CRC while element fn of
// 0xB8080 has bit 0, element fn of 0x6B200 bit 5 and 0x6C800 bit 0 sets
// status bits 1 and 2 of element fn of 0x6B600 when element fn of the
// filter control selects its kind: bit 0 a magic frame (six bytes 0xFF and
// sixteen copies of one address), bit 1 a multicast, bit 3 a broadcast
// destination (the module writes 1, 2 or 11). Fault
// filters.wake_status_never_sets: no frame sets the status.
//   0x244800 + 128 n  RSS hash key (13, read-write)
//   0x240000 + 128 n  RSS lookup table, four 8-bit entries each (128)
//   0x245900, 0x245980 the receive-hash enables (read-write)
//   0x269BA4          FCoE filter setting, reset value 0x4 (read-write)
//   0x245700          FCoE frame classes, reset value 0xEE (read-write)
//   0x206000 + 4 x VSI per-VSI filter control (384, read-write)
#include <algorithm>
#include <array>
#include <atomic>

#include "fenra_lan_internal.h"
#include "fenra_parts.h"
#include "sim/models/fenra_limits.h"

namespace sim::fenra {
namespace {

constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint32_t kWakeEnable = 0xB8080, kWakeControl = 0x6B200, kWakeGlobal = 0x6C800,
                   kWakeFilter = 0x6B400, kWakeStatus = 0x6B600;
constexpr uint32_t kWakeEnableBit = 1u << 0, kWakeControlBit = 1u << 5, kWakeGlobalBit = 1u << 0;
constexpr uint32_t kSelectMagic = 1u << 0, kSelectMulticast = 1u << 1, kSelectBroadcast = 1u << 3;
constexpr uint32_t kStatusSeen = (1u << 1) | (1u << 2);
constexpr unsigned kWakeElements = 16;

// Six bytes 0xFF followed by sixteen copies of one address.
bool IsMagic(std::span<const uint8_t> f) {
  constexpr size_t kSync = 6, kCopies = 16, kAddress = 6;
  for (size_t at = 14; at + kSync + kCopies * kAddress <= f.size(); ++at) {
    if (!std::all_of(f.begin() + at, f.begin() + at + kSync, [](uint8_t b) { return b == 0xFF; }))
      continue;
    const auto first = f.begin() + at + kSync;
    bool copies = true;
    for (size_t c = 1; c < kCopies && copies; ++c)
      copies = std::equal(first, first + kAddress, first + c * kAddress);
    if (copies) return true;
  }
  return false;
}

class FiltersPart : public Part, public LanWakeUp {
 public:
  using Part::Part;
  std::string_view Name() const override { return "filters"; }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    // The wake-up set-up is mirrored so that the receive path, which runs
    // outside this file's hooks, can read it.
    const auto mirror = [](std::array<std::atomic<uint32_t>, kWakeElements>& to) {
      return [&to](HookContext&, Register& r, const WriteEvent&) {
        if (r.index < kWakeElements) to[r.index] = static_cast<uint32_t>(r.value);
      };
    };
    regs.OnWrite(kWakeEnable, mirror(wake_[fn].enable));
    regs.OnWrite(kWakeControl, mirror(wake_[fn].control));
    regs.OnWrite(kWakeFilter, mirror(wake_[fn].filter));
    regs.OnWrite(kWakeGlobal, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      wake_[fn].global = static_cast<uint32_t>(r.value);
    });
    // What the receive path saw joins the status when it is read; a write
    // of ones clears it there too.
    regs.OnRead(kWakeStatus, [this, fn](HookContext&, Register& r) {
      if (r.index < kWakeElements) r.value = r.value | wake_[fn].pending[r.index].exchange(0);
    });
    regs.OnWrite(kWakeStatus, [this, fn](HookContext&, Register& r, const WriteEvent& w) {
      if (r.index < kWakeElements)
        wake_[fn].pending[r.index].fetch_and(~static_cast<uint32_t>(w.written));
    });
  }

  void ResetFunction(HookContext&, unsigned fn) override {
    Wake& w = wake_[fn];
    for (unsigned i = 0; i < kWakeElements; ++i) {
      w.enable[i] = 0;
      w.control[i] = 0;
      w.filter[i] = 0;
      w.pending[i] = 0;
    }
    w.global = 0;
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("filters.wake_status_never_sets", "no received frame sets the wake-up status",
                   [this](bool on) { never_sets_ = on; });
  }

  void FrameReceived(unsigned fn, std::span<const uint8_t> f) override {
    if (fn >= kMaxFunctions || fn >= kWakeElements || f.size() < 14 || never_sets_) return;
    Wake& w = wake_[fn];
    if (!(w.enable[fn] & kWakeEnableBit) || !(w.control[fn] & kWakeControlBit) ||
        !(w.global & kWakeGlobalBit)) {
      return;
    }
    const uint32_t select = w.filter[fn];
    const bool broadcast = std::all_of(f.begin(), f.begin() + 6, [](uint8_t b) { return b == 0xFF; });
    const bool multicast = !broadcast && (f[0] & 1) != 0;
    if (((select & kSelectBroadcast) && broadcast) || ((select & kSelectMulticast) && multicast) ||
        ((select & kSelectMagic) && IsMagic(f))) {
      w.pending[fn] |= kStatusSeen;
    }
  }

 private:
  struct Wake {
    std::array<std::atomic<uint32_t>, kWakeElements> enable{}, control{}, filter{}, pending{};
    std::atomic<uint32_t> global{0};
  };
  std::array<Wake, kMaxFunctions> wake_{};
  std::atomic<bool> never_sets_{false};

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    const auto rw = [&rows](uint32_t offset, const char* name, uint32_t count, uint32_t stride,
                            uint64_t reset = 0) {
      rows.push_back({.offset = offset, .name = name, .reset = reset, .writable = kAll,
                      .count = count, .stride = stride});
    };
    rw(0xB8080, "PFPM_APM", 16, 4);
    rw(0x6B200, "PFPM_WUC", 16, 4);
    rw(0x6C800, "GLPM_WUMC", 1, 4);
    rw(0x6B400, "PFPM_WUFC", 16, 4);
    rows.push_back({.offset = 0x6B600, .name = "PFPM_WUS", .w1c = kAll, .count = 16, .stride = 4});
    rw(0x244800, "PFQF_HKEY", 13, 128);
    rw(0x240000, "PFQF_HLUT", 128, 128);
    rw(0x245900, "PFQF_HENA_0", 1, 4);
    rw(0x245980, "PFQF_HENA_1", 1, 4);
    rw(0x269BA4, "GLFCOE_SETTING", 1, 4, 0x4);
    rw(0x245700, "GLFCOE_CLASSES", 1, 4, 0xEE);
    rw(0x206000, "VSIQF_CTL", 384, 4);
  }
};

}  // namespace

std::unique_ptr<Part> MakeFiltersPart(FenraDevice& device) {
  return std::make_unique<FiltersPart>(device);
}

}  // namespace sim::fenra
