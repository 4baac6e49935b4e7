// The Fenra model's LAN host memory cache (sim/models/fenra_lan.h): the
// object sizes and maxima, each PF's object bases and counts, the SD table
// the SD registers fill, and the lookup of an object in host memory.
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "fenra_lan_internal.h"
#include "fenra_parts.h"
#include "sim/models/fenra_limits.h"
#include "sim/models/ring_dma.h"

namespace sim::fenra {
namespace {

// Turns a function's LAN context number into a pointer into host memory. Writes to the SD command
// register copy the two data registers into a per-function table, and Resolve walks from the base
// and count registers through that table, and for paged entries through a page of descriptors in
// host memory, to the bytes. The data registers must therefore be written before the command. The
// register hooks and Resolve share the table under one mutex, and a function reset empties it.
constexpr uint32_t kTxSize = 0xC2004, kQueueMax = 0xC2008, kRxSize = 0xC200C,
                   kFcoeSize = 0xC2010, kFcoeMax = 0xC2014, kFilterSize = 0xC2018;
// Tx (kind 0) has its bases at 0xC6200 and counts at 0xC6300, Rx (kind 1) at 0xC6400 and 0xC6500;
// function fn adds 4 x fn.
constexpr uint32_t kObjectBase = 0xC6200;  // + 0x200 x kind, count at + 0x100
constexpr uint32_t kSdCommand = 0xC0000, kSdDataLow = 0xC0100, kSdDataHigh = 0xC0200,
                   kPdInvalidate = 0xC0300;
constexpr uint32_t kSdWrite = 1u << 31;
constexpr uint32_t kSdValid = 1u << 0, kSdDirect = 1u << 1;
// Must stay a power of two, since the command's index is taken with the mask kSdEntries - 1; 4096
// entries of 2 MiB span 8 GiB per function.
constexpr unsigned kSdEntries = 4096;
constexpr unsigned kPfIds = 16;
constexpr uint64_t kSdBytes = 2ull << 20, kPageBytes = 4096;

// When direct, address is the start of the backing memory; otherwise it is a page of 512
// eight-byte page descriptors.
struct Sd {
  uint64_t address = 0;
  uint32_t pages = 0;
  bool valid = false, direct = false;
};

class HmcPart : public Part, public HmcResolver {
 public:
  explicit HmcPart(FenraDevice& device) : Part(device) {
    for (auto& t : sds_) t.resize(kSdEntries);
  }
  std::string_view Name() const override { return "hmc"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    // The object sizes are powers of two: 7 stands for 128-byte Tx contexts, the 5 below for
    // 32-byte Rx ones.
    rows.push_back({.offset = kTxSize, .name = "GLHMC_LANTXOBJSZ", .reset = 7});
    rows.push_back({.offset = kQueueMax, .name = "GLHMC_LANQMAX", .reset = kMaxQueuePairs});
    rows.push_back({.offset = kRxSize, .name = "GLHMC_LANRXOBJSZ", .reset = 5});
    rows.push_back({.offset = kFcoeSize, .name = "GLHMC_FCOEDDPOBJSZ", .reset = 6});
    rows.push_back({.offset = kFcoeMax, .name = "GLHMC_FCOEMAX", .reset = 256});
    rows.push_back({.offset = kFilterSize, .name = "GLHMC_FCOEFOBJSZ", .reset = 6});
    static constexpr const char* kNames[8] = {
        "GLHMC_LANTXBASE", "GLHMC_LANTXCNT", "GLHMC_LANRXBASE",   "GLHMC_LANRXCNT",
        "GLHMC_FCOEDDPBASE", "GLHMC_FCOEDDPCNT", "GLHMC_FCOEFBASE", "GLHMC_FCOEFCNT"};
    for (uint32_t i = 0; i < 8; i++) {
      rows.push_back({.offset = kObjectBase + 0x100 * i, .name = kNames[i],
                      .writable = 0xFFFFFFFF, .count = kPfIds, .stride = 4});
    }
    rows.push_back({.offset = kSdCommand, .name = "PFHMC_SDCMD", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kSdDataLow, .name = "PFHMC_SDDATALOW", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kSdDataHigh, .name = "PFHMC_SDDATAHIGH", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kPdInvalidate, .name = "PFHMC_PDINV", .writable = 0xFFFFFFFF});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    regs.OnWrite(kSdCommand, [this, fn](HookContext& ctx, Register&, const WriteEvent& w) {
      const auto command = static_cast<uint32_t>(w.written);
      if (!(command & kSdWrite)) return;
      // The data registers are sampled at the command, so changing them later leaves the entry as
      // it is.
      const auto low = static_cast<uint32_t>(ctx.Get(kSdDataLow));
      const uint64_t high = ctx.Get(kSdDataHigh);
      std::lock_guard lock(mu_);
      Sd& sd = sds_[fn][command & (kSdEntries - 1)];
      sd.address = high << 32 | (low & 0xFFFFF000u);
      // A low word of 0x12345803 gives address bits 0x12345000, 512 pages, direct and valid.
      sd.pages = (low >> 2) & 0x3FF;
      sd.valid = (low & kSdValid) != 0;
      sd.direct = (low & kSdDirect) != 0;
    });
    // Resolve reads page descriptors from host memory at each lookup, so there is no cached copy
    // to drop and counting is enough.
    regs.OnWrite(kPdInvalidate, [this, fn](HookContext&, Register&, const WriteEvent&) {
      std::lock_guard lock(mu_);
      invalidations_[fn]++;
    });
  }

  void ResetFunction(HookContext&, unsigned fn) override {
    std::lock_guard lock(mu_);
    for (Sd& sd : sds_[fn]) sd = Sd{};
  }

  uint8_t* Resolve(HookContext& ctx, unsigned fn, unsigned kind, uint32_t index, uint32_t bytes,
                   std::string* error) override {
    const char* what = kind == kHmcTx ? "Tx" : "Rx";
    const auto fail = [&](const std::string& why) -> uint8_t* {
      *error = std::string("HMC: ") + what + " context " + std::to_string(index) + " of PF " +
               std::to_string(fn) + ": " + why;
      return nullptr;
    };
    const uint32_t base_reg = kObjectBase + 0x200 * kind + 4 * fn;
    // Bases count 512-byte units: a base of 8192 is 4 MiB, and Tx context 3 of 128 bytes then lies
    // at 4 MiB + 384, in SD 2.
    const uint64_t base = ctx.Get(base_reg) * 512;
    const uint64_t count = ctx.Get(base_reg + 0x100);
    const uint64_t size = uint64_t{1} << (ctx.Get(kind == kHmcTx ? kTxSize : kRxSize) & 0x1F);
    if (index >= count) return fail("beyond the object count " + std::to_string(count));
    if (bytes > size) return fail("larger than the object size");
    const uint64_t offset = base + size * index;
    const uint64_t sd_index = offset / kSdBytes;
    if (sd_index >= kSdEntries) return fail("beyond the SD table");
    // Copied so that the lock is not held while the walk goes on to host memory.
    Sd sd;
    {
      std::lock_guard lock(mu_);
      sd = sds_[fn][sd_index];
    }
    if (!sd.valid) return fail("SD " + std::to_string(sd_index) + " is not valid");
    SimMachine* m = device_.machine();
    if (m == nullptr) return fail("no machine");
    uint64_t phys = 0;
    if (sd.direct) {
      const uint64_t in_sd = offset % kSdBytes;
      // A page count of 0 means the full 512, that is 2 MiB.
      const uint64_t pages = sd.pages == 0 ? 512 : sd.pages;
      if (in_sd + bytes > pages * kPageBytes) return fail("beyond the direct SD's pages");
      phys = sd.address + in_sd;
    } else {
      // Offset 4 MiB + 0x3080 is page 1027, so slot 3, whose descriptor is 24 bytes into the page;
      // 0x80 is then added to the page it names.
      const uint64_t slot = (offset / kPageBytes) % 512;
      auto* pd = static_cast<uint8_t*>(m->HostOf(sd.address + 8 * slot, 8));
      if (pd == nullptr) return fail("the PD page is outside memory");
      uint64_t entry;
      {
        ring::DeviceMemoryScope dma;
        entry = ring::Load64(pd);
      }
      if (!(entry & 1)) return fail("page descriptor " + std::to_string(slot) + " is not valid");
      phys = (entry & ~uint64_t{0xFFF}) + offset % kPageBytes;
    }
    auto* host = static_cast<uint8_t*>(m->HostOf(phys, bytes));
    if (host == nullptr) return fail("its memory is outside the machine");
    return host;
  }

 uint64_t PdInvalidations(unsigned fn) override {
    std::lock_guard lock(mu_);
    return invalidations_.at(fn);
  }

 private:
  std::mutex mu_;
  std::array<std::vector<Sd>, kMaxFunctions> sds_;
  std::array<uint64_t, kMaxFunctions> invalidations_{};
};

}  // namespace

std::unique_ptr<Part> MakeHmcPart(FenraDevice& device) {
  return std::make_unique<HmcPart>(device);
}

HmcResolver& HmcOf(FenraDevice& device) {
  auto* part = dynamic_cast<HmcPart*>(device.FindPart("hmc"));
  if (part == nullptr) throw MachineError("fenra: the model has no HMC part");
  return *part;
}

}  // namespace sim::fenra
