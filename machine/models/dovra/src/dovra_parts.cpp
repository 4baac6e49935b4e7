// The parts of a Dovra port's register map per MAC type, and the model's
// named faults.
//
// A port's map is the rows of its parts in this order; the register file
// refuses two rows on one offset. Faults of a port's parts are
// "<part>.<fault>" in the port's registry and in the device's (the second
// port's there as "port1.<part>.<fault>"); the device-wide ones (the NVM and
// semaphores both ports see, the flash, the firmware, the retimer) are in
// the device's registry only.
//
// What is a fault and what stays a method: a fault is the device misbehaving
// (a bit that never clears, a grant never given, a frame lost or damaged, a
// command never answered), switched by name here. The world the device sits
// in stays a method of the port or the device: partners, cables, plugs and
// modules (SetPartner, SetLoopbackPlug, SeatModule), the firmware's and
// other agents' answers and holds (SetHostReply, SetHostReplyStatus,
// SetPhyTokenAnswer, HoldSmbi, SetSmbiStale, HoldFirmwareSync,
// StartForeignCommit, SetFwsm, SetFunctionActive), temperatures
// (SetOverheated), the time a healthy device takes (Set...Ns) and state a
// test loads (SetIpsecTables, SetFirmwareResetCount, SetRetimerRegister).
// The PHY chips' own faults stay methods of dovra::Phy (dovra_phy.h: a port
// may carry several PHYs, each at its address).
#include "dovra_parts.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dovra_dma.h"
#include "dovra_nvm_part.h"
#include "dovra_phy_part.h"
#include "dovra_rsc.h"
#include "dovra_security.h"
#include "dovra_sriov.h"
#include "dovra_stats.h"
#include "dovra_timesync.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint32_t kMacA = 1, kMacB = 2, kMacD = 6, kMacE = 7, kMacF = 8;

bool IsVf(uint32_t mac_type) {
  return mac_type == 3 || mac_type == 5 || mac_type >= 9;
}

}  // namespace

Port::~Port() = default;

std::vector<ModelPart*> Port::parts() const {
  std::vector<ModelPart*> out;
  out.reserve(parts_.size());
  for (const auto& p : parts_) out.push_back(p.get());
  return out;
}

void Port::BuildParts() {
  const uint32_t mac = device_.mac_type_;
  const bool vf = IsVf(mac);
  const bool a = mac == kMacA;
  auto part = [this](std::string_view name) -> Part& {
    auto p = std::make_unique<Part>(name);
    Part& out = *p;
    parts_.push_back(std::move(p));
    return out;
  };
  // A part with its own class.
  auto add = [this]<typename P>(std::unique_ptr<P> p) -> P* {
    P* out = p.get();
    parts_.push_back(std::move(p));
    return out;
  };

  // Control, status, pins, LEDs, queue controls, the core tables and
  // counters, the security receive pair, DovraA's and DovraB's analog
  // windows (dovra.cpp).
  part("mac")
      .rows([this](auto& rows) { AddMacRows(rows); })
      .attach([this](RegisterFile& f) { HookMac(f); })
      .reset([this](HookContext& ctx) { ResetMac(ctx); })
      .faults([this](FaultRegistry& r) {
        r.AddFlag("mac.reset_stuck", "CTRL's reset bits never clear",
                  [this](bool on) { SetResetStuck(on); });
        r.AddFlag("mac.security_never_ready", "SECRXSTAT's ready bit never sets",
                  [this](bool on) { sec_never_ready_ = on; });
        r.AddFlag("mac.fan_failed", "the fan board's failure pin (ESDP bit 1) set",
                  [this](bool on) { fan_failed_ = on; });
      });
  // NVM and semaphores over the device-wide state (its faults are the
  // device's).
  add(std::make_unique<NvmPart>(device_, index_));
  // The PHY bus, the link registers and the module cage's I2C bus.
  phy_part_ = add(std::make_unique<PhyPart>(*this));
  if (!vf && !a) {
    part("hostif")
        .rows(&Port::AddHostRows)
        .attach([this](RegisterFile& f) { HookHost(f); })
        .faults([this](FaultRegistry& r) {
          r.AddFlag("hostif.disabled", "the host interface's enable bit reads 0",
                    [this](bool on) { hic_.enabled = !on; });
          r.AddFlag("hostif.never_completes", "the firmware never takes a command",
                    [this](bool on) { hic_.never = on; });
          r.AddFlag("hostif.status_invalid", "a completed command's status is not valid",
                    [this](bool on) { hic_.status_invalid = on; });
        });
  }
  if (mac >= kMacD && !vf) {
    part("dmac").rows([this](auto& rows) { AddDmacRows(rows); }).attach([this](RegisterFile& f) {
      HookDmac(f);
    });
    part("fwauth").rows(&Port::AddFwAuthRows).attach([this](RegisterFile& f) {
      if (device_.fw_auth_) HookFwAuth(f);
    });
  }
  if (!vf) {
    part("offload")
        .rows([mac, a](auto& rows) {
          if (!a) AddOffloadRows(rows, mac < kMacD);
        })
        .attach([this](RegisterFile& f) {
          HookOffload();
          HookReceiveOffloads(f);
        })
        .reset([this](HookContext& ctx) { SyncReceiveOffloads(ctx); })
        .faults([this](FaultRegistry& r) {
          r.AddFlag("offload.fcoe_crc_reversed", "the FC CRC is stored most significant byte first",
                    [this](bool on) { fcoe_crc_reversed_ = on; });
          r.Add("offload.nfs_type", "the NFS bit never set (1) or set on every frame (2)",
                [this](uint64_t v) { nfs_fault_ = static_cast<NfsTypeFault>(v); });
          r.AddFlag("offload.ipcs_missing", "the IP checksum status bit is never set",
                    [this](bool on) { ipcs_missing_ = on; });
          r.AddFlag("offload.sctp_error_inverted", "the SCTP CRC error bit is inverted",
                    [this](bool on) { sctp_error_inverted_ = on; });
          r.AddFlag("offload.cm_tag_missing", "no congestion-management tag is inserted",
                    [this](bool on) { cm_tag_missing_ = on; });
          r.AddFlag("offload.tunnel_checksum_unfilled",
                    "a tunnelled frame's checksums are left as they were sent",
                    [this](bool on) { tunnel_checksum_unfilled_ = on; });
        });
  }
  if (mac == kMacE || mac == kMacF) {
    sb_ = add(std::make_unique<SidebandPair>(device_, device_.fuses0_, device_.nw_mng_if_sel_));
  }
  // The ring DMA engine.
  if (!vf) dma_ = add(std::make_unique<RingDma>(*this, device_));
  part("pci").rows([this](auto& rows) { AddWindowRows(rows); });
  part("interrupts")
      .rows([this](auto& rows) { AddInterruptRows(rows); })
      .attach([this](RegisterFile& f) { HookInterrupts(f); })
      .reset([this](HookContext&) { ResetInterrupts(); })
      .faults([this](FaultRegistry& r) {
        r.AddFlag("interrupts.silenced", "no MSI or MSI-X message is ever written",
                  [this](bool on) { SetInterruptDeliverySilenced(on); });
        r.Add("interrupts.lost_causes", "the cause bits of <value> never latch",
              [this](uint64_t v) { SetLostCauses(static_cast<uint32_t>(v)); });
        r.Add("interrupts.auto_clear", "a sent message clears no cause (1) or every cause (2)",
              [this](uint64_t v) { SetAutoClearFault(static_cast<AutoClearFault>(v)); });
      });
  if (!vf) {
    // Statistics, packet buffer, descriptor caches and the FIFO test items;
    // time sync.
    stats_ = add(std::make_unique<Statistics>(mac));
    timesync_ = add(std::make_unique<Timesync>(mac));
  }
  part("linkregs")
      .rows([this](auto& rows) { AddLinkRegRows(rows); })
      .attach([this](RegisterFile& f) { HookLinkRegs(f); });
  if (!vf && !a) {
    ssort_ = add(std::make_unique<Streamsort>());
    rsc_ = add(std::make_unique<ReceiveCoalescing>(
        [this](std::vector<CoalescedFrame>& frames) { dma_->DeliverCoalesced(frames); }));
    sec_ = add(std::make_unique<Security>(*this));
  }
  if (!vf) part("filters").rows([this](auto& rows) { AddFilterRows(rows); });
  part("flash")
      .rows([this](auto& rows) { device_.flash_part_->AddRows(rows, device_.row()); })
      .attach([this](RegisterFile& f) { device_.flash_part_->Attach(f, device_.row(), index_); });
  if (!vf && !a) {
    const Sriov::Settings sriov{.dovra_d_on = mac >= kMacD,
                                .pf_driver = device_.pf_driver_,
                                .pf_driver_no_ack = device_.pf_driver_no_ack_,
                                .switch_drops = device_.switch_drops_};
    sriov_ = add(std::make_unique<Sriov>(
        *this, device_, index_, sriov,
        [this](uint32_t queue, uint32_t value) { dma_->MirrorSrrctl(queue, value); }));
    mbx_ = add(std::make_unique<Mailbox>(mac == kMacB, [this](HookContext& ctx, uint32_t vf) {
      return sriov_->PfDriverAnswers(ctx, vf);
    }));
  }
  for (auto& p : parts_) p->AddFaults(faults_);
  cable_.AddFaults(faults_);
}

void DovraDevice::AddFaults() {
  FaultRegistry& r = mutable_faults();
  NvmPart::AddDeviceFaults(*this, r);
  r.AddFlag("pci.master_requests_stuck", "master requests stay pending after a master disable",
            [this](bool on) { SetMasterRequestsStuck(on); });
  r.AddFlag("flash.commit_never_done", "a shadow-RAM commit never ends",
            [this](bool on) { SetFlashCommitNeverDone(on); });
  r.Add("flash.commits_end_only", "only the next <value> commits end (0: every one)",
        [this](uint64_t n) {
          SetFlashCommitsThatEnd(n == 0 ? std::numeric_limits<uint32_t>::max()
                                        : static_cast<uint32_t>(n));
        });
  r.AddFlag("flash.grant_withheld", "the flash access grant is never given",
            [this](bool on) { flash_part_->SetGrantWithheld(on); });
  r.AddFlag("flash.erase_busy_forever", "a flash erase never finishes",
            [this](bool on) { flash_part_->SetEraseBusyForever(on); });
  r.AddFlag("flash.protection_lost", "the firmware no longer owns the flash it should protect",
            [this](bool on) { flash_part_->SetProtectionLost(on); });
  if (fw_flash_) {
    r.Add("fwflash.fault", "the firmware's flash commands fail (FwFlashFaultValue(fault, after))",
          [this](uint64_t v) {
            SetFwFlashFault(static_cast<FwFlashFault>(v & 0xFF), static_cast<uint32_t>(v >> 8));
          });
  }
  if (fw_auth_) {
    r.AddFlag("fwauth.counter_stuck", "FWRESETCNT does not advance",
              [this](bool on) { SetFirmwareCounterStuck(on); });
  }
  if (link_mode_restart_) {
    r.AddFlag("sideband.link_restart_never_clears", "the link mode's restart bit stays set",
              [this](bool on) { SetLinkModeRestartNeverClears(on); });
  }
  if (retimer_) {
    r.AddFlag("retimer.never_ready", "the retimer's 0x0181 never reads 1",
              [this](bool on) { SetRetimerNeverReady(on); });
    r.AddFlag("retimer.eeprom_not_loaded", "the retimer's EEPROM-loaded bit stays clear",
              [this](bool on) { SetRetimerEepromNotLoaded(on); });
    r.AddFlag("retimer.port_expander_absent", "the port expander acknowledges nothing",
              [this](bool on) { SetPortExpanderAbsent(on); });
  }
  for (auto& port : ports_) {
    const std::string prefix =
        port->index() == 0 ? "" : "port" + std::to_string(port->index()) + ".";
    for (const auto& [name, what] : port->faults().List()) {
      dovra::Port* p = port.get();
      r.Add(prefix + name, what, [p, name = name](uint64_t v) { p->faults().Set(name, v); });
    }
  }
}

}  // namespace sim
