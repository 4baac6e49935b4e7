// DovraE and DovraF: the side-band fabric to the internal register spaces
// (each port's indirect control/data pair), NW_MNG_IF_SEL and fuse group 0,
// and the firmware commands of the embedded MACs: the internal-PHY request
// 0x0B (DovraF), the PHY token 0x0A (DovraF) and receive disable 0xDE.
//
// The pair: writing control 0x11144 (bits 31:28 the target, 15:0 the
// register) starts an access that reads busy (bit 31) for kSbBusyNs; a
// write to data 0x11148 before it completes makes it a write of that value,
// else it reads the register into data. Control then reads the register in
// bits 15:0 and, under SetSidebandError, the response status in bits 19:18
// and the error code in 27:20 (the access then changes nothing).
#include <limits>
#include <mutex>
#include <vector>

#include "sim/models/dovra.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint32_t kMacE = 7, kMacF = 8;
constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kBusy = 1u << 31;
constexpr uint32_t kRxCtrl = 0x03000, kRxEnable = 0x1;
constexpr uint8_t kCmdPhyToken = 0x0A, kCmdInternalPhy = 0x0B, kCmdDisableRx = 0xDE;
constexpr uint8_t kOk = 1;

// What the firmware leaves in NW_MNG_IF_SEL for a board role: the KR
// boards' and the SFP boards' values, the external PHY's address on DovraF's
// 10GBASE-T board.
uint32_t DefaultNwMngIfSel(uint16_t id, uint32_t phy_address) {
  namespace d = nalids::dovra;
  if (id == d::kFKr || id == d::kFKr1G) return 0x500;
  if (id == d::kFSfp) return 0x20000001;
  if (id == d::kFSfpPhy) return 0x290020FB;
  if (id == d::kF10GT) return 0x2 | phy_address << 3;
  return 0;
}

}  // namespace

struct DovraDevice::Embedded {
  std::mutex mu;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> regs;  // (target, address)
  std::vector<SidebandWriteHook> write_hooks;
  std::vector<SidebandReadHook> read_hooks;
  int token_owner = -1;
  uint8_t token_answer = kOk;
  uint32_t token_answer_count = 0;
  uint32_t token_requests = 0;
};

void DovraDevice::ConfigureEmbedded(Params& params) {
  embedded_ = std::make_shared<Embedded>();
  const uint32_t phy_address = static_cast<uint32_t>(params.Number("phy_address", 0, 31));
  nw_mng_if_sel_ = params.U32("nw_mng_if_sel", DefaultNwMngIfSel(device_id_, phy_address));
  fuses0_ = params.U32("fuses0", 0);

  SetHostHandler(kCmdDisableRx, [](Port&, HookContext& ctx, const std::vector<uint8_t>&) {
    ctx.Set(kRxCtrl, ctx.Get(kRxCtrl) & ~uint64_t{kRxEnable});
    return std::optional<std::vector<uint8_t>>();
  });
  if (mac_type_ != kMacF) return;

  SetHostHandler(kCmdInternalPhy,
                 [this](Port&, HookContext&,
                        const std::vector<uint8_t>& c) -> std::optional<std::vector<uint8_t>> {
                   if (c.size() < 14)
                     return std::vector<uint8_t>{c[0], 0, 0, 0};  // malformed: refused
                   const uint32_t address = static_cast<uint32_t>(c[6]) << 8 | c[7];
                   if (c[5] == 1) {
                     const uint32_t value = static_cast<uint32_t>(c[10]) << 24 |
                                            static_cast<uint32_t>(c[11]) << 16 |
                                            static_cast<uint32_t>(c[12]) << 8 | c[13];
                     SidebandSet(0, address, value);
                     return std::nullopt;
                   }
                   const uint32_t value = SidebandGet(0, address);
                   std::vector<uint8_t> reply(16, 0);
                   reply[0] = kCmdInternalPhy;
                   reply[1] = 0x0A;
                   reply[2] = kOk;
                   for (uint32_t i = 0; i < 4; i++)
                     reply[4 + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
                   return reply;
                 });

  SetHostHandler(kCmdPhyToken,
                 [this](Port& port, HookContext&,
                        const std::vector<uint8_t>& c) -> std::optional<std::vector<uint8_t>> {
                   Embedded& e = *embedded_;
                   std::lock_guard lock(e.mu);
                   const int who = static_cast<int>(port.index());
                   uint8_t answer = kOk;
                   if (c.size() < 6) {
                     answer = 0;
                   } else if (c[5] == 0) {  // get
                     e.token_requests++;
                     if (e.token_answer_count > 0) {
                       answer = e.token_answer;
                       if (e.token_answer_count != std::numeric_limits<uint32_t>::max())
                         e.token_answer_count--;
                     } else if (e.token_owner != -1 && e.token_owner != who) {
                       answer = 0x80;  // the other port holds it
                     } else {
                       e.token_owner = who;
                     }
                   } else if (e.token_owner == who) {  // give back
                     e.token_owner = -1;
                   }
                   return std::vector<uint8_t>{kCmdPhyToken, 0, answer, 0};
                 });
}

const DovraDevice::HostHandler* DovraDevice::HostHandlerFor(uint8_t command) const {
  const auto it = host_handlers_.find(command);
  return it == host_handlers_.end() ? nullptr : &it->second;
}

void DovraDevice::SetHostHandler(uint8_t command, HostHandler handler) {
  host_handlers_[command] = std::move(handler);
}

uint32_t DovraDevice::SidebandGet(uint32_t target, uint32_t address) {
  uint32_t value = 0;
  std::vector<SidebandReadHook> hooks;
  {
    std::lock_guard lock(embedded_->mu);
    const auto it = embedded_->regs.find({target, address});
    if (it != embedded_->regs.end()) value = it->second;
    hooks = embedded_->read_hooks;
  }
  for (const SidebandReadHook& hook : hooks) {
    if (std::optional<uint32_t> answer = hook(target, address, value)) value = *answer;
  }
  return value;
}

void DovraDevice::SidebandSet(uint32_t target, uint32_t address, uint32_t value) {
  std::vector<SidebandWriteHook> hooks;
  {
    std::lock_guard lock(embedded_->mu);
    embedded_->regs[{target, address}] = value;
    hooks = embedded_->write_hooks;
  }
  for (const SidebandWriteHook& hook : hooks) hook(target, address, value);
}

void DovraDevice::OnSidebandWrite(SidebandWriteHook hook) {
  std::lock_guard lock(embedded_->mu);
  embedded_->write_hooks.push_back(std::move(hook));
}

void DovraDevice::OnSidebandRead(SidebandReadHook hook) {
  std::lock_guard lock(embedded_->mu);
  embedded_->read_hooks.push_back(std::move(hook));
}

void DovraDevice::SetPhyTokenAnswer(uint8_t answer, uint32_t count) {
  std::lock_guard lock(embedded_->mu);
  embedded_->token_answer = answer;
  embedded_->token_answer_count = count;
}

int DovraDevice::phy_token_owner() {
  std::lock_guard lock(embedded_->mu);
  return embedded_->token_owner;
}

uint32_t DovraDevice::phy_token_requests() {
  std::lock_guard lock(embedded_->mu);
  return embedded_->token_requests;
}

// ---- The port's indirect pair ----

void Port::AddSidebandRows(std::vector<RegisterSpec>& rows) {
  rows.push_back({.offset = kSbCtrl, .name = "SB_IOSF_INDIRECT_CTRL", .writable = kAll});
  rows.push_back({.offset = kSbData, .name = "SB_IOSF_INDIRECT_DATA", .writable = kAll});
  rows.push_back({.offset = kFuses0, .name = "FUSES0_GROUP0", .reset = device_.fuses0_});
  rows.push_back({.offset = kNwMngIfSel, .name = "NW_MNG_IF_SEL", .reset = device_.nw_mng_if_sel_});
}

// The access in flight completes once its time has passed.
void Port::SidebandComplete(HookContext& ctx) {
  if (!sb_.pending || sb_.busy_forever || ctx.NowNs() < sb_.done_ns) return;
  sb_.pending = false;
  sb_.accesses++;
  if (sb_.error_status != 0) return;
  if (sb_.data_written) {
    device_.SidebandSet(sb_.target, sb_.address, static_cast<uint32_t>(ctx.Get(kSbData)));
  } else {
    ctx.Set(kSbData, device_.SidebandGet(sb_.target, sb_.address));
  }
}

void Port::HookSideband(RegisterFile& f) {
  f.OnWrite(kSbCtrl, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    const uint32_t v = static_cast<uint32_t>(reg.value);
    sb_.pending = true;
    sb_.data_written = false;
    sb_.target = v >> 28;
    sb_.address = v & 0xFFFF;
    sb_.done_ns = ctx.NowNs() + sb_.busy_ns;
  });
  f.OnRead(kSbCtrl, [this](HookContext& ctx, Register& reg) {
    SidebandComplete(ctx);
    uint32_t v = sb_.address;
    if (sb_.pending) {
      v |= kBusy;
    } else if (sb_.error_status != 0) {
      v |= static_cast<uint32_t>(sb_.error_status) << 18 | static_cast<uint32_t>(sb_.error_code)
                                                               << 20;
    }
    reg.value = v;
  });
  f.OnWrite(kSbData, [this](HookContext&, Register&, const WriteEvent&) {
    if (sb_.pending) sb_.data_written = true;
  });
  f.OnRead(kSbData, [this](HookContext& ctx, Register& reg) {
    SidebandComplete(ctx);
    reg.value = ctx.Get(kSbData);
  });
}

}  // namespace sim
