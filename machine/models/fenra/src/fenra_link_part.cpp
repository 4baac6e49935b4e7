// The Fenra model's link and MAC part (sim/models/fenra_link.h): plain rows
// for the MAC, flow-control and loopback registers, the link status
// register computed from the PHY part's link at each read, and the lane
// registers behind their select register.
#include "sim/models/fenra_link.h"

#include <array>
#include <map>
#include <mutex>

#include "fenra_parts.h"
#include "sim/models/fenra_phy.h"

namespace sim::fenra {
namespace {

// Serves the link-facing registers: AddRows declares them, and AttachFunction hooks the two whose
// reads need more than stored bits. A status read is worked out afresh from the PHY part, so no
// link state is cached here. Lane data is a window onto a per-function map, keyed by whatever the
// select register holds, so the host must write select before it touches data. LaneRegister reads
// the same map without the registers, and a mutex guards it on both paths.
constexpr uint8_t kNoSpeed = 7;

class LinkPart : public Part {
 public:
  explicit LinkPart(FenraDevice& device) : Part(device) {
    const uint16_t id = device.device_id();
    // Once one listed id matches, the flag stays true for the rest of the loop.
    for (uint16_t c : nalids::fenra::kClause45Phy) clause45_ = clause45_ || c == id;
  }

  // LaneRegister looks the part up by this exact string, so the two must change together.
  std::string_view Name() const override { return "link"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    auto per_port = [&](uint32_t offset, const char* name, uint64_t writable,
                        uint64_t reset = 0) {
      rows.push_back({.offset = offset, .name = name, .reset = reset, .writable = writable,
                      .count = kMaxFunctions, .stride = 4});
    };
    per_port(kLinkStatusReg, "LINK_STATUS", 0);
    per_port(kPauseTxReg, "PAUSE_TX", 0xFFFFFFFF);
    per_port(kPauseRxReg, "PAUSE_RX", 0xFFFFFFFF);
    per_port(kPauseRefreshReg, "PAUSE_REFRESH", 0xFFFFFFFF);
    per_port(kMacConfigReg, "MAC_CONFIG", 0xFFFFFFFF, kMacConfigReset);
    per_port(kMacLoopbackA, "MAC_LOOPBACK_A", 0xFFFFFFFF);
    per_port(kMacLoopbackB, "MAC_LOOPBACK_B", 0xFFFFFFFF);
    per_port(kLineLoopbackA, "LINE_LOOPBACK_A", 0xFFFFFFFF);
    per_port(kLineLoopbackB, "LINE_LOOPBACK_B", 0xFFFFFFFF);
    rows.push_back({.offset = kPortLoopback0, .name = "PORT_LOOPBACK", .writable = 0x7,
                    .count = 2, .stride = 4});
    rows.push_back({.offset = kLaneSelect, .name = "LANE_SELECT", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kLaneData, .name = "LANE_DATA", .writable = 0xFFFFFFFF});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    regs.OnRead(kLinkStatusReg, [this](HookContext& ctx, Register& r) {
      // The index within the row is the port asked about, which may differ from the function whose
      // file is being read.
      r.value = StatusValue(ctx, r.index);
    });
    regs.OnRead(kLaneData, [this, fn](HookContext& ctx, Register& r) {
      std::lock_guard<std::mutex> lock(mu_);
      const auto it = lanes_[fn].find(static_cast<uint32_t>(ctx.Get(kLaneSelect)));
      // A lane register that was never written, or was cleared by a reset, reads 0.
      r.value = it == lanes_[fn].end() ? 0 : it->second;
    });
    regs.OnWrite(kLaneData, [this, fn](HookContext& ctx, Register& r, const WriteEvent&) {
      std::lock_guard<std::mutex> lock(mu_);
      lanes_[fn][static_cast<uint32_t>(ctx.Get(kLaneSelect))] = static_cast<uint32_t>(r.value);
    });
  }

  void ResetFunction(HookContext& ctx, unsigned fn) override {
    (void)ctx;
    std::lock_guard<std::mutex> lock(mu_);
    lanes_[fn].clear();
  }

  uint32_t Lane(unsigned fn, uint32_t reg) {
    std::lock_guard<std::mutex> lock(mu_);
    // at() throws std::out_of_range for a function past the array, so the unchecked index on the
    // next line is reached only with a valid one.
    const auto it = lanes_.at(fn).find(reg);
    return it == lanes_[fn].end() ? 0 : it->second;
  }

 private:
  // Bits 27-29 for a link speed in Mb/s.
  uint8_t SpeedField(uint32_t mbps) const {
    // The same code means different speeds on the two device kinds: 2 is 2500 Mb/s here but 10000
    // in the table below.
    if (device_.is_fenra_b()) {
      switch (mbps) {
        case 100: return 0;
        case 1000: return 1;
        case 2500: return 2;
        case 5000: return 3;
        case 10000: return 4;
        default: return kNoSpeed;
      }
    }
    switch (mbps) {
      case 100: return 0;
      case 1000: return 1;
      case 10000: return 2;
      case 40000: return 3;
      case 20000: return 4;
      default: return kNoSpeed;
    }
  }

  // Port p's link status as this function's file presents it. The port's
  // PHY address is in this file's PHY-address register.
  uint32_t StatusValue(HookContext& ctx, unsigned port) {
    // The row has kMaxFunctions entries whatever the board, so reads for absent ports do arrive
    // here.
    if (port >= device_.functions()) return 0;  // a port the board lacks
    uint32_t value = 0;
    PhyControl& phy = PhyOf(device_);
    const LinkStatus link = phy.Link(port);
    if (link.up) {
      // A link that is up at an unlisted speed still reports up, with all three speed bits set.
      value = kLinkStatusUp | uint32_t{SpeedField(link.speed_mbps)} << kLinkStatusSpeedShift;
    }
    if (clause45_) {
      // Each port has a five-bit address field, port 0 starting at bit 5. With 0x440 in the
      // register, port 0 gets 0x440 >> 5 & 0x1F = 2 and port 1 gets 1. The loopback bit is added
      // even when the link is down.
      const auto addr =
          static_cast<uint8_t>((ctx.Get(kMdioPhyAddress) >> ((port + 1) * 5)) & 0x1F);
      if (phy.PhyRegister(addr, 4, 0xC444) & 0x800) value |= kLinkStatusPhyLoopback;
    }
    return value;
  }

  bool clause45_ = false;  // an external clause-45 PHY (its PHY loopback shows here)
  std::mutex mu_;
  std::array<std::map<uint32_t, uint32_t>, kMaxFunctions> lanes_;
};

}  // namespace

uint32_t LaneRegister(FenraDevice& device, unsigned fn, uint32_t reg) {
  // The cast gives null both for a missing part and for one of another type.
  auto* part = dynamic_cast<LinkPart*>(device.FindPart("link"));
  if (part == nullptr) throw MachineError("fenra: the model has no link part");
  return part->Lane(fn, reg);
}

std::unique_ptr<Part> MakeLinkPart(FenraDevice& device) {
  return std::make_unique<LinkPart>(device);
}

}  // namespace sim::fenra
