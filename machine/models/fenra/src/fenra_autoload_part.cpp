// The NVM autoload: a global reset (GLGEN_RTRIG 2) loads the registers the
// autoload module of shadow RAM word 0x3B names, a core reset (1) those of
// word 0x3C, on every function.
//
// Module (shadow RAM words): word P (the pointer word's value, 0 or 0xFFFF:
// none) the length L, records from P + 1 up to P + L. A record: a 32-bit
// header (low word first; type in bits 0-3, the register address in bits
// 4-31, i.e. header >> 4), a data word W, then by type:
//   1  one word; the register gets W | word << 16
//   2  W >> 5 dwords (low word first): dword k to address + k x stride,
//      stride = {4, 32, 128, 0}[(W >> 3) & 3]
//   3  2 x (W >> 5) x size[W & 7] words, not loaded
//   4  as 3 and 4 x (W >> 5) words more, not loaded
//   other types: no payload
// A type 3 or 4 record whose size index (W & 7) is 4 or more ends the
// module. Only offsets the function's file holds are loaded.
//
// Rows: AUTOLOAD_TARGET 0x26E000 + 4i (64 read-write registers, reset 0),
// registers for modules to name.
//
// Fault autoload.registers_off: value n; the last n registers a module
// names are not loaded (they keep what they held).
#include <atomic>
#include <utility>
#include <vector>

#include "fenra_parts.h"

namespace sim::fenra {
namespace {

constexpr uint32_t kTarget = 0x26E000;
constexpr uint32_t kTargetCount = 64;
constexpr uint16_t kGlobalPointer = 0x3B;
constexpr uint16_t kCorePointer = 0x3C;
constexpr uint32_t kSizes[4] = {4, 32, 128, 0};

std::atomic<uint64_t>& LeftOff(FenraDevice& device) { return device.shared().autoload_left_off; }

// The loads the module of pointer word `pointer` names, in order.
std::vector<std::pair<uint32_t, uint32_t>> ModuleLoads(const Nvm& nvm, uint16_t pointer_word) {
  std::vector<std::pair<uint32_t, uint32_t>> loads;
  const uint32_t p = nvm.Word(pointer_word);
  if (p == 0 || p == 0xFFFF) return loads;
  const uint32_t end = p + nvm.Word(p);
  uint32_t at = p + 1;
  const auto dword = [&nvm](uint32_t w) { return nvm.Word(w) | uint32_t{nvm.Word(w + 1)} << 16; };
  while (at < end) {
    const uint32_t header = dword(at);
    const uint32_t w = nvm.Word(at + 2);
    uint32_t address = header >> 4;
    at += 3;
    switch (header & 0xF) {
      case 1:
        loads.emplace_back(address, w | uint32_t{nvm.Word(at)} << 16);
        at += 1;
        break;
      case 2:
        for (uint32_t k = 0; k < (w >> 5); k++, at += 2) {
          loads.emplace_back(address, dword(at));
          address += kSizes[(w >> 3) & 3];
        }
        break;
      case 3:
      case 4:
        if ((w & 7) >= 4) return loads;
        at += 2 * (w >> 5) * kSizes[w & 7];
        if ((header & 0xF) == 4) at += 4 * (w >> 5);
        break;
      default:
        break;
    }
  }
  return loads;
}

class AutoloadPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "autoload"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kTarget, .name = "AUTOLOAD_TARGET", .writable = 0xFFFFFFFF,
                    .count = kTargetCount, .stride = 4});
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.Add("autoload.registers_off",
               "the last <value> registers an autoload module names are not loaded",
               [this](uint64_t n) { LeftOff(device_) = n; });
  }
};

}  // namespace

void RunNvmAutoload(FenraDevice& device, HookContext& ctx, unsigned fn, bool global) {
  auto loads = ModuleLoads(device.shared().nvm, global ? kGlobalPointer : kCorePointer);
  const uint64_t off = LeftOff(device).load();
  loads.resize(off >= loads.size() ? 0 : loads.size() - off);
  for (unsigned f = 0; f < device.functions(); f++) {
    RegisterFile& regs = device.registers(f);
    for (const auto& [address, value] : loads) {
      if ((address & 3) != 0 || !regs.HasRegisterAt(address)) continue;
      if (f == fn) {
        ctx.Set(address, value);
      } else {
        regs.Poke(address, value);
      }
    }
  }
}

std::unique_ptr<Part> MakeAutoloadPart(FenraDevice& device) {
  return std::make_unique<AutoloadPart>(device);
}

}  // namespace sim::fenra
