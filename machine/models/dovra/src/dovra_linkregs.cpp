// The Dovra model's link-area registers and outside PHYs: the second MAC
// control register 0x42B8 (bit 11 line loopback, stored), the log of LED
// control writes for blink tests, and the shared outside-PHY parts on the
// boards that carry them: the NvrPhy (the 10GBASE-T PHY's NVR interface to
// its SPI flash, MDIO device 0x1E at the PHY's address) and the CortinaPhy
// (MDIO device 0 at kCortinaMdioAddress).
#include <algorithm>

#include "sim/clock.h"
#include "sim/models/dovra.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint32_t kMacControl2 = 0x042B8;
constexpr uint8_t kNvrDevice = 0x1E;
constexpr uint16_t kNvrCommand = 0x0100;
constexpr uint16_t kNvrReadBusy = 0x0100;  // in the command register
constexpr uint16_t kNvrDataHigh = 0x0104;
constexpr uint16_t kNvrDataLow = 0x0105;
constexpr uint16_t kNvrConfig = 0xC450;  // bits 0-1: address bytes

// The registers of device 0x1E that belong to the NVR interface; the PHY
// keeps the others (its vendor control, alarms and firmware version).
bool NvrRegister(uint16_t reg) {
  return (reg >= 0x0100 && reg <= 0x0105) || reg == 0xC001 || reg == 0xC006 ||
         (reg >= 0xC450 && reg <= 0xC452);
}

}  // namespace

void Port::AddLinkRegRows(std::vector<RegisterSpec>& rows) const {
  const bool declared = std::any_of(rows.begin(), rows.end(), [](const RegisterSpec& r) {
    return r.offset == kMacControl2;
  });
  if (!declared) rows.push_back({.offset = kMacControl2, .name = "MACC2", .writable = 0xFFFFFFFF});
}

void Port::HookLinkRegs(RegisterFile& f) {
  f.OnWrite(kLedCtl, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    led_writes_.push_back({ctx.NowNs(), static_cast<uint32_t>(reg.value)});
  });
}

void Port::AttachOutsidePhys(bool nvr, bool cortina, uint8_t nvr_address) {
  if (nvr) {
    phy_flash_ = std::make_unique<SpiFlash>(SpiFlashConfig{.size = 0x80000, .jedec = {0x1F, 0x44, 0x01}});
    nvr_ = std::make_unique<NvrPhy>(*phy_flash_);
    nvr_address_ = nvr_address;
  }
  if (cortina) cortina_ = std::make_unique<CortinaPhy>();
}

void Port::SettleNvrRead() {
  if (!nvr_read_pending_ || Clock::Get().NowNs() < nvr_read_ready_ns_) return;
  nvr_->Set(kNvrDevice, kNvrDataLow, nvr_read_low_);
  nvr_->Set(kNvrDevice, kNvrDataHigh, nvr_read_high_);
  nvr_read_pending_ = false;
}

bool Port::OutsidePhyAccess(uint8_t address, uint8_t device, uint16_t reg, bool write,
                            uint16_t* value) {
  if (nvr_ && address == nvr_address_ && device == kNvrDevice && NvrRegister(reg)) {
    SettleNvrRead();
    if (write) {
      const size_t executed = nvr_->commands().size();
      const uint16_t low_before = nvr_->Get(kNvrDevice, kNvrDataLow);
      const uint16_t high_before = nvr_->Get(kNvrDevice, kNvrDataHigh);
      nvr_->Write(device, reg, *value);
      // A read of the flash array (address bytes configured): its data is
      // in the data registers only once the read-busy bit clears.
      const bool read = reg == kNvrCommand && (*value & 0xC000) == 0x8000;
      if (read && nvr_->commands().size() > executed && nvr_read_ns_ != 0 &&
          (nvr_->Get(kNvrDevice, kNvrConfig) & 0x3) != 0) {
        nvr_read_low_ = nvr_->Get(kNvrDevice, kNvrDataLow);
        nvr_read_high_ = nvr_->Get(kNvrDevice, kNvrDataHigh);
        nvr_->Set(kNvrDevice, kNvrDataLow, low_before);
        nvr_->Set(kNvrDevice, kNvrDataHigh, high_before);
        nvr_read_pending_ = true;
        nvr_read_ready_ns_ = Clock::Get().NowNs() + nvr_read_ns_;
      }
    } else {
      *value = nvr_->Read(device, reg);
      if (reg == kNvrCommand && nvr_read_pending_) *value |= kNvrReadBusy;
    }
    return true;
  }
  if (cortina_ && address == kCortinaMdioAddress && device == 0) {
    if (write) {
      cortina_->Write(reg, *value);
    } else {
      *value = cortina_->Read(reg);
    }
    return true;
  }
  return false;
}

}  // namespace sim
