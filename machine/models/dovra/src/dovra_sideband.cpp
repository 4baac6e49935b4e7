// DovraE and DovraF: the side-band fabric's internal register spaces and
// each port's indirect pair onto them (dovra_sideband.h), and the firmware
// commands of the embedded MACs: the internal-PHY request 0x0B (DovraF),
// the PHY token 0x0A (DovraF) and receive disable 0xDE.
#include <limits>
#include <mutex>
#include <vector>

#include "sim/models/dovra.h"

namespace sim {

using namespace dovra;

namespace {

// Keeps one device-wide store of 32-bit side-band registers, keyed by target and address, and lets
// two routes reach it: the internal-PHY command, which uses target 0, and a port's control and
// data register pair. ConfigureEmbedded creates the store and registers the command handlers, so
// it has to run before other code here uses embedded_. The pair has no timer: a control write
// records an access, and a later read of either register finishes it once its busy time is over.
// SidebandGet and SidebandSet touch the store under its mutex but run the hooks outside it.
constexpr uint32_t kMacF = 8;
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
  // The address sits from bit 3 up: address 5 gives 0x2 | 0x28 = 0x2A.
  if (id == d::kF10GT) return 0x2 | phy_address << 3;
  return 0;
}

}  // namespace

// State shared by the device's ports, with mu guarding the fields below it. The mutex is not
// recursive, so code that holds it must not call SidebandGet, SidebandSet or the token accessors.
struct DovraDevice::Embedded {
  std::mutex mu;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> regs;  // (target, address)
  std::vector<SidebandWriteHook> write_hooks;
  std::vector<SidebandReadHook> read_hooks;
  int token_owner = -1;
  uint8_t token_answer = kOk;
  // Gets still to be answered with token_answer: 0 leaves the answer to the ownership rule, and
  // the largest uint32_t never runs down.
  uint32_t token_answer_count = 0;
  uint32_t token_requests = 0;
};

// Uses device_id_ for the register default and mac_type_ to decide which commands exist, so both
// must be set by now.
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
                   // Address and data come high byte first: bytes 0x12, 0x34 give address 0x1234.
                   const uint32_t address = static_cast<uint32_t>(c[6]) << 8 | c[7];
                   if (c[5] == 1) {
                     const uint32_t value = static_cast<uint32_t>(c[10]) << 24 |
                                            static_cast<uint32_t>(c[11]) << 16 |
                                            static_cast<uint32_t>(c[12]) << 8 | c[13];
                     SidebandSet(0, address, value);
                     return std::nullopt;
                   }
                   // A c[5] other than 1 counts as a read.
                   const uint32_t value = SidebandGet(0, address);
                   std::vector<uint8_t> reply(16, 0);
                   reply[0] = kCmdInternalPhy;
                   reply[1] = 0x0A;
                   reply[2] = kOk;
                   // The value also goes back high byte first: 0x11223344 fills bytes 4 to 7 with
                   // 0x11, 0x22, 0x33, 0x44.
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
                     // A scripted answer is given before ownership is looked at and leaves the
                     // owner as it was, even when the answer is kOk.
                     if (e.token_answer_count > 0) {
                       answer = e.token_answer;
                       if (e.token_answer_count != std::numeric_limits<uint32_t>::max())
                         e.token_answer_count--;
                     } else if (e.token_owner != -1 && e.token_owner != who) {
                       answer = 0x80;  // the other port holds it
                     } else {
                       // Reached when the token is free or this port already holds it, so a
                       // repeated get by the holder succeeds.
                       e.token_owner = who;
                     }
                   } else if (e.token_owner == who) {  // give back
                     // Only the holder's release frees the token; a release from the other port is
                     // still answered kOk but changes nothing.
                     e.token_owner = -1;
                   }
                   return std::vector<uint8_t>{kCmdPhyToken, 0, answer, 0};
                 });
}

// Null means no handler is registered for the command.
const DovraDevice::HostHandler* DovraDevice::HostHandlerFor(uint8_t command) const {
  const auto it = host_handlers_.find(command);
  return it == host_handlers_.end() ? nullptr : &it->second;
}

void DovraDevice::SetHostHandler(uint8_t command, HostHandler handler) {
  host_handlers_[command] = std::move(handler);
}

// A register not yet written reads as 0. Hooks run in registration order, each seeing the value
// the previous one left: with 5 stored and a first hook answering 7, the second is passed 7. The
// answers are not stored.
uint32_t DovraDevice::SidebandGet(uint32_t target, uint32_t address) {
  uint32_t value = 0;
  std::vector<SidebandReadHook> hooks;
  {
    std::lock_guard lock(embedded_->mu);
    const auto it = embedded_->regs.find({target, address});
    if (it != embedded_->regs.end()) value = it->second;
    // Copied so that the hooks run without the lock; a hook may then access the side-band or add
    // another hook without deadlocking.
    hooks = embedded_->read_hooks;
  }
  for (const SidebandReadHook& hook : hooks) {
    if (std::optional<uint32_t> answer = hook(target, address, value)) value = *answer;
  }
  return value;
}

// Stores before calling the hooks, so a hook that reads the register back finds the new value
// already there.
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

// A count of 2 scripts the next two gets; 0 ends the scripting. The owner is not changed.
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

}  // namespace sim

namespace sim::dovra {

void SidebandPair::AddRows(std::vector<RegisterSpec>& rows) const {
  const RegisterSpec table[] = {
      {.offset = kSbCtrl, .name = "SB_IOSF_INDIRECT_CTRL", .writable = kAll},
      {.offset = kSbData, .name = "SB_IOSF_INDIRECT_DATA", .writable = kAll},
      {.offset = kFuses0, .name = "FUSES0_GROUP0", .reset = fuses0_},
      {.offset = kNwMngIfSel, .name = "NW_MNG_IF_SEL", .reset = nw_mng_if_sel_},
  };
  rows.insert(rows.end(), std::begin(table), std::end(table));
}

void SidebandPair::AddFaults(FaultRegistry& faults) {
  faults.Add("sideband.error",
             "every access completes with an error (SidebandError(status, code))",
             [this](uint64_t v) {
               // Bits 1:0 are the status and bits 15:8 the code: 0x1203 gives status 3, code 0x12.
               // Status 0 turns the fault off whatever the code.
               error_status_ = v & 3;
               error_code_ = static_cast<uint8_t>(v >> 8);
             });
  faults.AddFlag("sideband.busy_forever", "the pair's busy bit never clears",
                 [this](bool on) { busy_forever_ = on; });
}

// Finishes the recorded access at most once, since pending_ is cleared first. A failed access is
// still counted but leaves both the store and the data register alone.
void SidebandPair::Complete(HookContext& ctx) {
  if (!pending_ || busy_forever_ || ctx.NowNs() < done_ns_) return;
  pending_ = false;
  accesses_++;
  if (error_status_ != 0) return;
  // The direction is known only now: a data write made while the access was pending turns it into
  // a side-band write; otherwise it is a read.
  if (data_written_) {
    device_.SidebandSet(target_, address_, static_cast<uint32_t>(ctx.Get(kSbData)));
  } else {
    ctx.Set(kSbData, device_.SidebandGet(target_, address_));
  }
}

void SidebandPair::Attach(RegisterFile& f) {
  f.OnWrite(kSbCtrl, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    const uint32_t v = static_cast<uint32_t>(reg.value);
    // A control write during a pending access replaces it and restarts the busy time; the replaced
    // access is neither carried out nor counted.
    pending_ = true;
    data_written_ = false;
    // For example, 0x10008A00 selects target 1, address 0x8A00.
    target_ = v >> 28;
    address_ = v & 0xFFFF;
    done_ns_ = ctx.NowNs() + busy_ns_;
  });
  f.OnRead(kSbCtrl, [this](HookContext& ctx, Register& reg) {
    Complete(ctx);
    uint32_t v = address_;
    if (pending_) {
      v |= kBusy;
    } else if (error_status_ != 0) {
      // Status 2 with code 0x12 at address 0x8A00 reads as 0x01288A00. The bits follow the fault's
      // present setting, not a record of the access.
      v |= static_cast<uint32_t>(error_status_) << 18 | static_cast<uint32_t>(error_code_) << 20;
    }
    reg.value = v;
  });
  f.OnWrite(kSbData, [this](HookContext&, Register&, const WriteEvent&) {
    if (pending_) data_written_ = true;
  });
  f.OnRead(kSbData, [this](HookContext& ctx, Register& reg) {
    Complete(ctx);
    reg.value = ctx.Get(kSbData);
  });
}

void Port::SetSidebandBusyNs(uint64_t ns) {
  if (sb_) sb_->SetBusyNs(ns);
}

uint32_t Port::sideband_accesses() const {
  return sb_ ? sb_->accesses() : 0;
}

}  // namespace sim::dovra
