// The Dovra model's link-area registers and outside PHYs: the second MAC
// control register 0x42B8 (bit 11 line loopback, stored), the log of LED
// control writes for blink tests, and the shared outside-PHY parts on the
// boards that carry them: the NvrPhy (the 10GBASE-T PHY's NVR interface to
// its SPI flash, MDIO device 0x1E at the PHY's address) and the CortinaPhy
// (MDIO device 0 at kCortinaMdioAddress).
#include <algorithm>

#include "sim/models/dovra.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint32_t kMacControl2 = 0x042B8;
constexpr uint8_t kNvrDevice = 0x1E;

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

bool Port::OutsidePhyAccess(uint8_t address, uint8_t device, uint16_t reg, bool write,
                            uint16_t* value) {
  if (nvr_ && address == nvr_address_ && device == kNvrDevice && NvrRegister(reg)) {
    if (write) {
      nvr_->Write(device, reg, *value);
    } else {
      *value = nvr_->Read(device, reg);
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
