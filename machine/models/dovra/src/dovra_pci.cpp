// The Dovra model's windows and identification registers: the
// I/O BAR, DovraA's flash BAR, the configuration-space register window of
// DovraC and later, the silicon identification, flash-presence and
// semaphore-probe registers (the interrupt registers: dovra_intr.cpp).
#include <memory>

#include "sim/models/dovra.h"

namespace sim {
namespace dovra {
namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMacA = 1, kMacB = 2, kMacC = 4, kMacD = 6;

bool IsVf(uint32_t mac) {
  return mac == 3 || mac == 5 || mac == 9 || mac == 10 || mac == 11;
}

}  // namespace

// The I/O BAR: the dword at the base names a register offset, the dword at
// base + 4 reads and writes that register of the port's register space.
uint64_t IoWindow::Read(uint64_t offset, unsigned size) {
  if (size != 4 || regs == nullptr) return 0;
  accesses++;
  if (offset == 0) return address;
  if (offset != 4 || address >= regs->size()) return 0;
  return regs->Read(address & ~3u, 4);
}

void IoWindow::Write(uint64_t offset, unsigned size, uint64_t value) {
  if (size != 4 || regs == nullptr) return;
  accesses++;
  if (offset == 0) {
    address = static_cast<uint32_t>(value);
  } else if (offset == 4 && address < regs->size()) {
    regs->Write(address & ~3u, 4, value);
  }
}

// The port as the operating system's network connection sees it: the
// factory address, receive address 0 as the current one, and the link
// LINKS reports.
MacAddress ConnectionPort::PermanentMacAddress() {
  return port.device_.FactoryAddress(port.index());
}

MacAddress ConnectionPort::CurrentMacAddress() {
  const uint32_t low = static_cast<uint32_t>(port.Peek(kRal0));
  const uint32_t high = static_cast<uint32_t>(port.Peek(kRal0 + 4));
  if (!(high & kRahValid)) return PermanentMacAddress();
  return {static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8),
          static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
          static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8)};
}

LinkStatus ConnectionPort::Link() {
  const uint32_t links = static_cast<uint32_t>(port.registers().Read(kLinks, 4));
  LinkStatus status;
  status.up = (links & kLinksUpBit) != 0;
  if (!status.up) return status;
  status.full_duplex = true;
  if (port.device_.mac_type() == kMacA) {
    status.speed_mbps = (links & kLinksA10GBit) ? 10000 : 1000;
    return status;
  }
  switch (links & 0x38000000) {
    case 0x30000000:
      status.speed_mbps = 10000;
      break;
    case 0x18000000:
      status.speed_mbps = 5000;
      break;
    case 0x38000000:
      status.speed_mbps = 2500;
      break;
    case 0x20000000:
      status.speed_mbps = 1000;
      break;
    case 0x10000000:
      status.speed_mbps = 100;
      break;
    default:
      break;
  }
  return status;
}

void Port::AddWindowRows(std::vector<RegisterSpec>& rows) const {
  const uint32_t mac = device_.mac_type_;
  const Windows& w = device_.windows_;
  rows.push_back({.offset = kEitr, .name = "EITR", .writable = kAll, .count = 24});
  if (IsVf(mac)) return;
  rows.push_back({.offset = kEitrHigh, .name = "EITR_24", .writable = kAll, .count = 104});
  rows.push_back({.offset = kEimcEx, .name = "EIMC_EX", .writable = kAll});
  // DovraC's probe register takes any value unless the board's does not.
  rows.push_back(
      {.offset = kSemaphoreProbe, .name = "PROBE_5010", .writable = w.probe_fixed ? 0 : kAll});
  if (mac == kMacB || mac == kMacC) {
    rows.push_back({.offset = kFlashPresenceBC,
                    .name = "FLASH_PRESENT",
                    .reset = w.flash_present ? device_.flash_part_->NvmSizeRegister() : 0});
  } else if (mac >= kMacD) {
    rows.push_back({.offset = kFlashPresenceD,
                    .name = "FLASH_PRESENT",
                    .reset = w.flash_present ? device_.flash_part_->NvmSizeRegister() : 0});
  }
  const uint32_t silicon = mac == kMacA ? kSiliconA : kSiliconLater;
  rows.push_back({.offset = silicon, .name = "SILICON_ID0", .reset = w.silicon_id[0]});
  rows.push_back({.offset = silicon + 4, .name = "SILICON_ID1", .reset = w.silicon_id[1]});
}

}  // namespace dovra

using dovra::IsVf;
using dovra::kMacA;
using dovra::kMacC;

void DovraDevice::ConfigureWindows(Params& params) {
  using namespace dovra;
  windows_.io_bar = !IsVf(mac_type_) && params.Bool("io_bar", true);
  windows_.flash_bar = mac_type_ == kMacA && params.Bool("flash_bar", true);
  windows_.flash_present = params.Bool("flash_present", true);
  windows_.probe_fixed = params.Bool("probe_5010_fixed", false);
  windows_.silicon_id[0] = params.U32("silicon_id0", 0);
  windows_.silicon_id[1] = params.U32("silicon_id1", 0);
  windows_.msi_silenced = params.Bool("msi_silenced", false);
  windows_.lost_causes = params.U32("lost_causes", 0);
}

void DovraDevice::AttachWindows(PciDevice& f, dovra::Port& p) {
  using namespace dovra;
  if (windows_.io_bar) {
    p.io_window_ = std::make_unique<IoWindow>();
    p.io_window_->regs = &p.registers();
    f.AttachBar(kIoBar, p.io_window_.get());
  }
  p.connection_ = std::make_unique<ConnectionPort>(p);
  f.SetNetworkPort(p.connection_.get());
  if (p.phy() != nullptr && p.phy()->cable() != nullptr) p.connection_->SetCable(&p.cable());
  if (windows_.flash_bar) f.AttachBar(kFlashBar, flash_part_->WindowTarget(p.registers()));
  if (mac_type_ < kMacC || IsVf(mac_type_)) return;
  // The register window of configuration space: the address dword (the
  // register offset; bit 31 enables the window) and the data dword, through
  // which a read or write reaches the register space as a BAR 0 access.
  ConfigSpace& cfg = f.config();
  cfg.SetWritable(kCsrWindowAddress, 4, 0xFFFFFFFF);
  cfg.SetWritable(kCsrWindowData, 4, 0xFFFFFFFF);
  RegisterFile* regs = &p.registers();
  f.OnConfigRead(kCsrWindowData, [regs](PciDevice& d, uint32_t) {
    const uint32_t address = d.ConfigGet(kCsrWindowAddress, 4);
    if (!(address & kCsrWindowEnable)) return;
    const uint32_t offset = address & ~kCsrWindowEnable & ~3u;
    if (offset >= regs->size()) return;
    d.ConfigSet(kCsrWindowData, 4, static_cast<uint32_t>(regs->Read(offset, 4)));
  });
  f.OnConfigWrite(kCsrWindowData, [regs](PciDevice& d, const PciDevice::ConfigWrite& w) {
    const uint32_t address = d.ConfigGet(kCsrWindowAddress, 4);
    if (!(address & kCsrWindowEnable) || w.byte_enables != 0xF) return;
    const uint32_t offset = address & ~kCsrWindowEnable & ~3u;
    if (offset < regs->size()) regs->Write(offset, 4, w.after);
  });
}

}  // namespace sim
