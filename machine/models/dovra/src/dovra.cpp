/*
 * Builds a simulated two-function network adapter and answers its registers from the state of the
 * modelled hardware. The device constructor settles identity first, then the NVM contents, then
 * the ports, because a port reads its address out of the NVM while it builds its registers. A port
 * gathers register rows from its parts, creates one register file and hooks the accesses that need
 * behaviour. Link state is not stored: it is worked out on each query from the partner, PHY,
 * module, link-mode registers and time since training last restarted. State that both functions
 * share sits behind one mutex, taken after a port's register file.
 */
#include "sim/models/dovra.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "dovra_dma.h"
#include "dovra_nvm_part.h"
#include "dovra_parts.h"
#include "dovra_phy_part.h"
#include "sim/clock.h"
#include "sim/config_space.h"
#include "sim/models/dovra_nvm.h"

namespace sim {

using namespace dovra;

namespace {

// Types 3, 5 and those from 9 up are virtual functions (see IsVf), which is why the numbers jump.
// Code tests ranges such as mac_type_ >= kMacD, and that range also admits types 9 and up, so a
// test meant for physical functions has to add !IsVf.
constexpr uint32_t kMacA = 1, kMacB = 2, kMacC = 4, kMacD = 6, kMacE = 7, kMacF = 8;
constexpr uint8_t kEtsAddress = 0xF8;
constexpr uint32_t kHicWindow = 0x15800, kHicr = 0x15F00, kFwsts = 0x15F0C;
// Software sets the pending bit to hand over a command; HostCommand clears it and sets status
// valid once the reply is in the window.
constexpr uint32_t kHicrEnable = 0x1, kHicrPending = 0x2, kHicrStatusValid = 0x4;

constexpr uint32_t kCtrlGioDis = 1u << 2, kCtrlLinkReset = 1u << 3, kCtrlReset = 1u << 26;
constexpr uint32_t kStatusGio = 1u << 19;
// The link mode is compared in place, without shifting, so its values run in steps of 0x2000 from
// 0 to 0xE000.
constexpr uint32_t kAutocLmsMask = 0xE000;
constexpr uint32_t kAutocKx4 = 1u << 31, kAutocKx = 1u << 30, kAutocKr = 1u << 16;
constexpr uint32_t kAutocPma1g = 1u << 9;
// The serial field is bits 17:16. Fiber boards of DovraB reset to the SFI value, while LinkDovraB
// accepts a backplane KR link in link mode 0x6000 just when the field is 0.
constexpr uint32_t kAutoc2Sfi = 0x20000, kAutoc2SerialMask = 0x30000;
constexpr uint32_t kEsdpI2cRequest = 0x1, kEsdpI2cGrant = 0x2, kEsdpLaserOff = 0x8;
constexpr uint32_t kLinksAnComplete = 1u << 31, kLinksUp = 1u << 30, kLinksA10G = 1u << 29;
constexpr uint32_t kSecRxDisable = 0x2, kSecRxReady = 0x1;
constexpr uint32_t kTxqSelect = 0x04904, kRateLimit = 0x04984;
constexpr uint64_t kAll = 0xFFFFFFFF;

// The register-offset rows, as the hardware code's table places them.
constexpr Row kRows[4] = {
    {0x10010, 0x1001C, 0x10200, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148, 0x11088, 0x1108C, 0x1,
     0x2, 0x4, 0x8, 0, 0, 0, 0x28},
    {0x10010, 0x1001C, 0x10200, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148, 0x11088, 0x1108C, 0x1,
     0x2, 0x4, 0x8, 0, 0, 0, 0x28},
    {0x10010, 0x1001C, 0x10200, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148, 0x11508, 0x11510,
     0x4000, 0x200, 0x1000, 0x400, 0x800, 0x100, 0x2000, 0x15F5C},
    {0x15FF8, 0x15F68, 0x15F64, 0x15F6C, 0x15FEC, 0x15F70, 0x15F78, 0x15F74, 0x11508, 0x11510,
     0x4000, 0x200, 0x1000, 0x400, 0x800, 0x100, 0x2000, 0x15F5C},
};

// For code that runs outside a register access; the hooks take the time from their context
// instead.
uint64_t NowNs() {
  return Clock::Get().NowNs();
}

bool IsVf(uint32_t mac_type) {
  return mac_type == 3 || mac_type == 5 || mac_type >= 9;
}

bool IsA(uint32_t mac_type) {
  return mac_type == kMacA;
}

// What a board of a role carries by default.
struct BoardDefaults {
  // PHY and module are named with the same words the device parameters use, so a parameter left at
  // "default" is simply replaced by the board's string.
  std::string phy = "none";
  std::string module = "none";
  Medium medium = Medium::kNone;
  uint32_t autoc = 0x2000;  // 10 Gb/s without autonegotiation, XAUI
  uint32_t autoc2 = 0;
  // Bits in the partner's ability layout. They matter for a backplane medium alone; the
  // constructor gives a copper partner its own set.
  uint16_t abilities = kAbilityKx4 | kAbilityKx;  // a backplane partner's
};

// Picks the board by device ID. An ID that matches no branch keeps the struct's defaults: no PHY,
// no module and no partner medium, so the link stays down unless parameters or an internal link
// block provide one.
BoardDefaults DefaultsOf(uint16_t id) {
  namespace d = nalids::dovra;
  BoardDefaults b;
  const auto in = [id](std::initializer_list<uint16_t> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  if (in({d::kABackplane[0], d::kABackplane[1]})) {
    b.medium = Medium::kBackplane;
    // Link mode 0xC000 sends Link down its autonegotiation path, and the two ability bits are what
    // it advertises. Against the default KX4 and KX partner both are common, KX4 wins and the link
    // runs at 10 Gb/s.
    b.autoc = 0xC000 | kAutocKx4 | kAutocKx | 0x0080 | 0x0200;  // KX/KX4 with 1 Gb/s AN
  } else if (in({d::kACopper, d::kACopperT, d::kBTn})) {
    b.phy = "tn";
    b.medium = Medium::kCopper;
  } else if (in({d::kAMedia6[0], d::kAMedia6[1], d::kBCx4})) {
    b.medium = Medium::kBackplane;
    // Mode 0x2000 is fixed KX4 without negotiation, so the default partner's KX4 ability is enough
    // to bring this link up after kLinkNs.
    b.autoc = 0x2000 | 0x0100;  // 10 Gb/s CX4
  } else if (in({d::kASr[0], d::kASr[1], d::kASfpLom, d::kAFiber})) {
    // On DovraA the module is read through the NL PHY and not over I2C, so a fiber board needs
    // both entries.
    b.phy = "nl";
    b.module = "sr";
    b.medium = Medium::kFiber;
  } else if (id == d::kADa) {
    b.phy = "nl";
    b.module = "passive";
    b.medium = Medium::kFiber;
  } else if (id == d::kALr) {
    b.phy = "nl";
    b.module = "lr";
    b.medium = Medium::kFiber;
  } else if (in({d::kEKr, d::kEKrB, d::kEKx4, d::kEXfi, d::kFKr, d::kFKr1G})) {
    // The internal link block's backplane, a KR/KX4/KX partner at its far
    // end.
    b.medium = Medium::kBackplane;
    b.abilities = kAbilityKr | kAbilityKx4 | kAbilityKx;
  } else if (std::find(std::begin(d::kBBackplane), std::end(d::kBBackplane), id) !=
             std::end(d::kBBackplane)) {
    b.medium = Medium::kBackplane;
    // All three backplane kinds are advertised and the partner below offers the same three, so
    // negotiation settles on KR.
    b.autoc = 0xC000 | kAutocKx4 | kAutocKx | kAutocKr;
    b.abilities = kAbilityKr | kAbilityKx4 | kAbilityKx;
  } else if (std::find(std::begin(d::kBFiber), std::end(d::kBFiber), id) != std::end(d::kBFiber) ||
             in({d::kBEmu, d::kBMultispeed})) {
    b.module = "sr";
    b.medium = Medium::kFiber;
    // With a fiber partner, mode 0x6000 means 10 Gb/s in LinkDovraB. A 1 Gb/s partner gets no link
    // from these reset values until software selects a 1 Gb/s mode.
    b.autoc = 0x6000;
    b.autoc2 = kAutoc2Sfi;
  } else if (id == d::kBQsfp) {
    b.module = "qsfp-sr";
    b.medium = Medium::kFiber;
    b.autoc = 0x6000;
    b.autoc2 = kAutoc2Sfi;
  } else if (in({d::kBCopper, d::kCCopper[0], d::kCCopper[1], d::kCCopper[2], d::kCCopper[3],
                 d::kDCopper[0], d::kDCopper[1], d::kDBackplane})) {
    // DovraC and DovraD carry their 10GBASE-T PHY on every board (the
    // hardware code takes their media for copper and assumes that PHY).
    b.phy = "copper";
    b.medium = Medium::kCopper;
  }
  return b;
}

}  // namespace

// A virtual function shares the row of the physical type it belongs to: 5 goes with 4, 9 and 10
// with 6 and 7, and 11 with 8. Types 1, 2 and 3, and the 0 of an unknown device ID, take the first
// row, so a reference is always returned.
const Row& dovra::RowOf(uint32_t mac_type) {
  switch (mac_type) {
    case 4:
    case 5:
      return kRows[1];
    case 6:
    case 7:
    case 9:
    case 10:
      return kRows[2];
    case 8:
    case 11:
      return kRows[3];
    default:
      return kRows[0];
  }
}

// The device-wide state both functions see. Lock order: a port's register
// file, then this.
// ---- The port's register map, by part (dovra_parts.cpp lists the parts) ----

// The MAC part: control and status, pins, LEDs, the queues' and DCA
// controls, packet-buffer and flow-control storage, the receive-address,
// multicast and VLAN tables and the core statistics counters (clear on read).
constexpr RegisterSpec kMacRows[] = {
    {.offset = kCtrl,
     .name = "CTRL",
     .writable = kAll & ~(kCtrlReset | kCtrlLinkReset),
     .self_clear = kCtrlReset | kCtrlLinkReset,
     .self_clear_ns = kResetNs},
    {.offset = kStatus, .name = "STATUS"},
    {.offset = 0x00018, .name = "CTRL_EXT", .writable = kAll},
    {.offset = kEsdp, .name = "ESDP", .writable = kAll},
    {.offset = kLedCtl, .name = "LEDCTL", .writable = kAll},
    {.offset = kEicr, .name = "EICR", .clear_on_read = kAll},
    {.offset = 0x00888, .name = "EIMC", .writable = kAll},
    {.offset = 0x03000, .name = "RXCTRL", .writable = kAll},
    {.offset = 0x03020, .name = "UP2TC", .writable = kAll},
    {.offset = 0x03C00, .name = "RXPBSIZE", .reset = 0x80000, .writable = kAll},
    {.offset = 0x03C04, .name = "RXPBSIZE_1", .writable = kAll, .count = 7},
    {.offset = 0x0CC00, .name = "TXPBSIZE", .writable = kAll, .count = 8},
    {.offset = 0x04950, .name = "TXPBTHRESH", .writable = kAll, .count = 8},
    {.offset = 0x03D00, .name = "FCCFG", .writable = kAll},
    {.offset = 0x03200, .name = "FCTTV", .writable = kAll, .count = 4},
    {.offset = 0x032A0, .name = "FCRTV", .writable = kAll},
    {.offset = 0x04294, .name = "MFLCN", .writable = kAll},
    {.offset = 0x04240, .name = "HLREG0", .writable = kAll},
    {.offset = 0x042D0, .name = "MMNGC", .writable = kAll},
    {.offset = 0x04330, .name = "MACC", .writable = kAll},
    {.offset = kTxqSelect, .name = "TXQ_SELECT", .writable = kAll},
    {.offset = kRateLimit, .name = "RATE_LIMIT", .writable = kAll},
    {.offset = 0x05080, .name = "FCTRL", .writable = kAll},
    {.offset = 0x05090, .name = "MCSTCTRL", .writable = kAll},
    {.offset = 0x051B0, .name = "VT_CTL", .writable = kAll},
    {.offset = 0x05200, .name = "MTA", .writable = kAll, .count = 128},
    {.offset = 0x05400, .name = "RAR", .writable = kAll, .count = 32},
    {.offset = 0x05820, .name = "MANC", .writable = kAll},
    {.offset = 0x08200, .name = "PFVFSPOOF", .writable = kAll, .count = 8},
    {.offset = 0x08220, .name = "PFDTXGSWC", .writable = kAll},
    {.offset = kSecRxCtrl, .name = "SECRXCTRL", .writable = kAll},
    {.offset = kSecRxStat, .name = "SECRXSTAT"},
    {.offset = 0x0A000, .name = "VFTA", .writable = kAll, .count = 128},
    {.offset = 0x11050, .name = "GCR_EXT", .writable = kAll},
    // Queues: transmit and receive descriptor control, DCA controls.
    {.offset = 0x01028, .name = "RXDCTL", .writable = kAll, .count = 64, .stride = 0x40},
    {.offset = 0x0D028, .name = "RXDCTL_64", .writable = kAll, .count = 64, .stride = 0x40},
    {.offset = 0x02200, .name = "DCA_RXCTRL", .writable = kAll, .count = 16},
    {.offset = 0x0140C, .name = "DCA_RXCTRL_16", .writable = kAll, .count = 48, .stride = 0x40},
    {.offset = 0x0D00C, .name = "DCA_RXCTRL_64", .writable = kAll, .count = 64, .stride = 0x40},
    // Statistics, clear on read.
    {.offset = 0x04000, .name = "STAT_4000", .clear_on_read = kAll, .count = 3},
    {.offset = 0x04010, .name = "STAT_4010", .clear_on_read = kAll},
    {.offset = 0x03FA0, .name = "STAT_3FA0", .clear_on_read = kAll, .count = 8},
    {.offset = 0x04034, .name = "STAT_4034", .clear_on_read = kAll, .count = 2},
    {.offset = 0x04040, .name = "STAT_4040", .clear_on_read = kAll},
    {.offset = 0x03F60, .name = "STAT_3F60", .clear_on_read = kAll},
    {.offset = 0x03F68, .name = "STAT_3F68", .clear_on_read = kAll},
    {.offset = 0x03F00, .name = "STAT_3F00", .clear_on_read = kAll, .count = 8},
    {.offset = 0x03F20, .name = "STAT_3F20", .clear_on_read = kAll, .count = 8},
    {.offset = 0x0405C, .name = "STAT_405C", .clear_on_read = kAll, .count = 9},
    {.offset = 0x04080, .name = "STAT_4080", .clear_on_read = kAll},
    {.offset = 0x04088, .name = "STAT_4088", .clear_on_read = kAll, .count = 4},
    {.offset = 0x040A4, .name = "STAT_40A4", .clear_on_read = kAll, .count = 6},
    {.offset = 0x0CF90, .name = "STAT_CF90", .clear_on_read = kAll},
    {.offset = 0x040C0, .name = "STAT_40C0", .clear_on_read = kAll, .count = 2},
    {.offset = 0x040D0, .name = "STAT_40D0", .clear_on_read = kAll, .count = 10},
    {.offset = 0x01030, .name = "STAT_QPRC", .clear_on_read = kAll, .count = 16, .stride = 0x40},
    {.offset = 0x01034, .name = "STAT_QBRC", .clear_on_read = kAll, .count = 16, .stride = 0x40},
    {.offset = 0x06030, .name = "STAT_QPTC", .clear_on_read = kAll, .count = 16, .stride = 0x40},
};
// DovraA: its flow-control thresholds, VLAN pool arrays, analog window and
// packet-buffer fix-up, and its statistics layout.
constexpr RegisterSpec kMacRowsA[] = {
    {.offset = 0x03220, .name = "FCRT", .writable = kAll, .count = 32},
    {.offset = 0x0A200, .name = "VFTAVIND", .writable = kAll, .count = 512},
    {.offset = 0x07200, .name = "DCA_TXCTRL", .writable = kAll, .count = 16},
    {.offset = kAnalog, .name = "ATLAS", .writable = kAll},
    {.offset = kGcr, .name = "GCR", .writable = kAll},
    {.offset = kPbaFixup, .name = "PBA_FIXUP", .reset = 0x00240240, .writable = kAll},
    {.offset = 0x0CF60, .name = "STAT_CF60", .clear_on_read = kAll},
    {.offset = 0x0CF68, .name = "STAT_CF68", .clear_on_read = kAll},
    {.offset = 0x0CF00, .name = "STAT_CF00", .clear_on_read = kAll, .count = 8},
    {.offset = 0x0CF20, .name = "STAT_CF20", .clear_on_read = kAll, .count = 8},
    {.offset = 0x03FC0, .name = "STAT_3FC0", .clear_on_read = kAll, .count = 8},
    {.offset = 0x06034, .name = "STAT_QBTC", .clear_on_read = kAll, .count = 16, .stride = 0x40},
};
// DovraB: the core analog window and the register the revision-0 fix writes.
constexpr RegisterSpec kMacRowsB[] = {
    {.offset = kCoreAnalog, .name = "CORECTL", .writable = kAll},
    {.offset = 0x02F08, .name = "REV0_2F08", .writable = kAll},
};
// DovraB onwards: the flow-control thresholds, the second receive-address
// bank, pool, VLVF and UTA tables, and the later statistics layout.
constexpr RegisterSpec kMacRowsLater[] = {
    {.offset = 0x03220, .name = "FCRTL", .writable = kAll, .count = 8},
    {.offset = 0x03240, .name = "STAT_3240", .clear_on_read = kAll, .count = 8},
    {.offset = 0x03260, .name = "FCRTH", .writable = kAll, .count = 8},
    {.offset = 0x0A280, .name = "RAR_16", .writable = kAll, .count = 224},
    {.offset = 0x0A600, .name = "MPSAR", .writable = kAll, .count = 256},
    {.offset = 0x0F100, .name = "VLVF", .writable = kAll, .count = 64},
    {.offset = 0x0F200, .name = "VLVFB", .writable = kAll, .count = 128},
    {.offset = 0x0F400, .name = "UTA", .writable = kAll, .count = 128},
    {.offset = 0x0600C, .name = "DCA_TXCTRL", .writable = kAll, .count = 128, .stride = 0x40},
    {.offset = 0x041A4, .name = "STAT_41A4", .clear_on_read = kAll, .count = 2},
    {.offset = 0x04140, .name = "STAT_4140", .clear_on_read = kAll, .count = 8},
    {.offset = 0x04160, .name = "STAT_4160", .clear_on_read = kAll, .count = 8},
    {.offset = 0x01038, .name = "STAT_QBRC_H", .clear_on_read = kAll, .count = 16, .stride = 0x40},
    {.offset = 0x08700, .name = "STAT_QBTC", .clear_on_read = kAll, .count = 32},
    {.offset = 0x01430, .name = "STAT_QPRDC", .clear_on_read = kAll, .count = 16, .stride = 0x40},
};
// The host interface (DovraB onwards, physical functions).
constexpr RegisterSpec kHostRows[] = {
    {.offset = kHicWindow, .name = "FLEX_MNG", .writable = kAll, .count = 448},
    {.offset = kHicr, .name = "HICR", .reset = kHicrEnable, .writable = kAll},
    {.offset = kFwsts, .name = "FWSTS", .writable = kAll},
};

// ---- Port ----

Port::Port(DovraDevice& device, uint32_t index) : device_(device), index_(index) {
  // Bit 0 of 0x24 is the Brolsey loopback: clear at power-on.
  analog_[0x24] = 0x12;
  analog_[0x0B] = 0xF5;
  analog_[0x0C] = 0xA5;
  analog_[0x0D] = 0x35;
  // The cage's pages, empty until a module is seated.
  i2c_.AddDevice(0xA0).present = false;
  // Both pages are added here for good, and later code switches just their present flag.
  // SeatModule, RemoveModule and module_page dereference the bus lookup without a check and depend
  // on that.
  i2c_.AddDevice(0xA2).present = false;
  fw_phy_.present =
      device.device_id_ == nalids::dovra::kF1GT || device.device_id_ == nalids::dovra::kF1GTB;
  messages_ = std::make_unique<MessageInterrupts>(device, intr_mu_);
  // Comes last, when the bus, the firmware PHY flag and the message interrupts are set up. It also
  // reads the device's NVM, so the device must have loaded its image before it creates a port.
  BuildRegisters();
}

// Returns null when no PHY sits at the address. The pointer stays good when more PHYs are added,
// since the list holds them through unique_ptr.
Phy* Port::phy(uint8_t address) {
  for (auto& p : phys_)
    if (p->config().address == address) return p.get();
  return nullptr;
}

// Gives the PHY its view of the port through two callbacks that capture this, so the port must
// stay at its address for as long as the PHY lives. They read the port's state when called, and so
// follow later module, laser and partner changes.
Phy& Port::AddPhy(const PhyConfig& config) {
  Phy::Board board;
  // An empty result means that nothing answers: the cage is empty or the address is neither of the
  // two pages. The 8-bit offset cannot run past a 256-byte page.
  board.module_byte = [this](uint8_t address, uint8_t offset) -> std::optional<uint8_t> {
    if (!seated_) return std::nullopt;
    if (address == 0xA0) return module_.a0[offset];
    if (address == 0xA2) return module_.a2[offset];
    return std::nullopt;
  };
  board.fiber_up = [this] { return FiberUp(); };
  phys_.push_back(std::make_unique<Phy>(config, std::move(board)));
  // The NL PHY gets its link from the fiber callback, so the port's copper cable is connected to
  // the other kinds only.
  if (config.kind != PhyKind::kNl) {
    phys_.back()->SetCable(&cable_);
    if (connection_) connection_->SetCable(&cable_);
  }
  // Hands over a copper partner that was set before this PHY existed; SetPartner itself reaches
  // just the PHYs already in the list.
  if (partner_.medium == Medium::kCopper) phys_.back()->SetPartner(NowNs(), partner_.link);
  return *phys_.back();
}

// The image is kept in the port even where no I2C page is filled, because FiberUp needs the
// module's speed limit and the NL PHY callback reads its bytes.
void Port::SeatModule(const ModuleImage& image) {
  module_ = image;
  seated_ = true;
  // On DovraA the cage sits behind the NL PHY, not on the I2C bus.
  if (IsA(device_.mac_type_)) return;
  I2cBus::Device& a0 = *i2c_.device(0xA0);
  a0.bytes = image.a0;
  a0.present = true;
  I2cBus::Device& a2 = *i2c_.device(0xA2);
  a2.bytes = image.a2;
  a2.present = true;
}

// The stored image keeps its old bytes. It is the cleared seated_ flag that makes FiberUp and the
// PHY callback treat the cage as empty.
void Port::RemoveModule() {
  seated_ = false;
  i2c_.device(0xA0)->present = false;
  i2c_.device(0xA2)->present = false;
}

// The address must belong to a device already on the bus, seated or not; 0xA0 and 0xA2 qualify
// from construction.
I2cBus::Device& Port::module_page(uint8_t address) {
  return *i2c_.device(address);
}

void Port::SetPartner(const Partner& partner) {
  partner_ = partner;
  // A new partner starts training afresh: the timed link modes measure from this moment.
  autoc_restart_ns_ = NowNs();
  // With a fiber, backplane or absent partner the PHYs are shown a disconnected far end, so a
  // copper link from an earlier partner cannot linger.
  const LinkPartner none{.connected = false};
  for (auto& p : phys_)
    p->SetPartner(NowNs(), partner.medium == Medium::kCopper ? partner.link : none);
}

// Moves the training start into the past, as if the link had been training before the simulation
// began. Only the MAC's timer moves: a copper PHY was given the current time by SetPartner and
// still negotiates from now.
void Port::SetPowerOnPartner(const Partner& partner) {
  SetPartner(partner);
  autoc_restart_ns_ = NowNs() - kPowerOnTrainedNs;
}

// Keeps both self-clearing reset bits of CTRL set, so software that polls for the end of a reset
// does not see it. Passing false injects a fault with default fields in place of that request.
void Port::SetResetStuck(bool on) {
  RegisterFault fault;
  if (on) fault.never_clear = kCtrlReset | kCtrlLinkReset;
  regs_->InjectFault(kCtrl, fault);
}

// Works from the shadow of the last ESDP write. ResetMac zeroes the shadow, so the laser is on
// after a device reset.
bool Port::LaserOn() const {
  // Pin 3 disables the laser on the boards that drive it from the pins.
  return IsA(device_.mac_type_) || !(esdp_ & 0x8);
}

// Needs a module, light and a connected fiber partner no faster than the module. A 10000 Mb/s
// partner on a 1000 Mb/s module gives no link, while a 1000 Mb/s partner on a 10000 Mb/s module
// passes. Link uses this for boards without a PHY, and the NL PHY through its callback.
bool Port::FiberUp() const {
  return seated_ && LaserOn() && partner_.medium == Medium::kFiber && partner_.link.connected &&
         partner_.fiber_mbps <= module_.max_mbps;
}

// Asks the possible owners of the link in order and takes the first that applies: the never-up
// fault, the firmware PHY, the internal link block, an external PHY, and last the MAC's own fiber
// or backplane link. Moving one changes which hardware decides on boards that have several.
Port::LinkState Port::Link(HookContext& ctx) {
  if (phy_part_->link_never_up()) return LinkState{};
  // The firmware-run PHY owns the link of its boards; else the internal
  // link block, where one is programmed.
  if (fw_phy_.present) return FwPhyLink(ctx.NowNs());
  if (const std::optional<LinkState> internal = InternalLink(ctx.NowNs())) return *internal;
  LinkState st;
  const uint64_t now = ctx.NowNs();
  Phy* p = phy();
  // An external PHY decides alone, even when it reports no link; the link-mode registers are not
  // consulted after it.
  if (p != nullptr) {
    const PhyLink l = p->Resolve(now);
    st.up = l.up;
    st.mbps = l.speed_mbps;
    return st;
  }
  if (device_.mac_type_ == kMacB) return LinkDovraB(ctx);
  const LinkPartner& lp = partner_.link;
  if (partner_.medium == Medium::kFiber) {
    st.up = FiberUp();
    st.mbps = st.up ? partner_.fiber_mbps : 0;
    return st;
  }
  // Past this point only a connected backplane partner counts. A copper partner on a port without
  // a PHY therefore gives no link.
  if (partner_.medium != Medium::kBackplane || !lp.connected) return st;
  if (IsA(device_.mac_type_)) {
    const uint32_t autoc = static_cast<uint32_t>(ctx.Get(kAutoc));
    const uint32_t lms = autoc & kAutocLmsMask;
    // The two modes that negotiate. Speed comes from the abilities both sides have: KX4 and KX
    // advertised against a KX-only partner leaves KX, hence 1000 Mb/s.
    if (lms == 0x8000 || lms == 0xC000) {
      uint16_t advertised = 0;
      if (autoc & kAutocKx4) advertised |= kAbilityKx4;
      if (autoc & kAutocKx) advertised |= kAbilityKx;
      const uint16_t common = advertised & lp.abilities;
      // Completion takes a partner that negotiates, at least one common ability and kKxAnNs since
      // the last restart. The fault flag blocks it whatever the partner offers.
      st.kx_an_complete = lp.autoneg && !phy_part_->autoneg_never() && common != 0 && TrainedFor(now, kKxAnNs);
      st.up = st.kx_an_complete;
      st.mbps = st.up ? ((common & kAbilityKx4) ? 10000 : 1000) : 0;
    } else if (lms == 0x2000) {
      st.up = (lp.abilities & kAbilityKx4) && TrainedFor(now, kLinkNs);
      st.mbps = st.up ? 10000 : 0;
    } else if (lms == 0x0000 || lms == 0x4000) {
      st.up = (lp.abilities & kAbilityKx) && TrainedFor(now, kLinkNs);
      st.mbps = st.up ? 1000 : 0;
    }
    // Link modes 0x6000, 0xA000 and 0xE000 match no branch on DovraA and leave the link down.
    return st;
  }
  // The later rows: the partner's best backplane speed.
  const bool ten = (lp.abilities & (kAbilityKr | kAbilityKx4)) != 0;
  const bool one = (lp.abilities & kAbilityKx) != 0;
  // No link-mode register is looked at here, so the partner's abilities alone set the speed, with
  // KR or KX4 taken before KX.
  st.kx_an_complete = lp.autoneg && !phy_part_->autoneg_never() && (ten || one) && TrainedFor(now, kKxAnNs);
  // A partner that does not negotiate still links, after the plain training time. The
  // never-complete fault therefore holds back just the negotiating partners.
  st.up = (ten || one) && (lp.autoneg ? st.kx_an_complete : TrainedFor(now, kLinkNs));
  st.mbps = st.up ? (ten ? 10000 : 1000) : 0;
  return st;
}

// DovraB without an external PHY. Software's link mode in AUTOC and serial field in AUTOC2 must
// agree with the partner, so a wrong mode gives no link and never falls back to another speed.
Port::LinkState Port::LinkDovraB(HookContext& ctx) {
  LinkState st;
  const uint64_t now = ctx.NowNs();
  const uint32_t autoc = static_cast<uint32_t>(ctx.Get(kAutoc));
  const uint32_t lms = autoc & kAutocLmsMask;
  const LinkPartner& lp = partner_.link;
  // Used by fiber and the fixed backplane modes; the negotiating modes wait for kKxAnNs instead.
  const bool settled = TrainedFor(now, kLinkNs);
  if (partner_.medium == Medium::kFiber) {
    uint32_t mbps = 0;
    if (lms == 0x6000) {
      mbps = 10000;
    } else if ((lms == 0x0000 || lms == 0x4000) && !(autoc & kAutocPma1g)) {
      mbps = 1000;
    }
    // The partner's speed must equal the one the MAC is set to, where FiberUp accepts a slower
    // one. With the MAC at 10000 and the partner at 1000 the port stays down, and software has to
    // try the other speed, as it would with a multispeed module.
    st.up = mbps != 0 && settled && seated_ && LaserOn() && lp.connected &&
            partner_.fiber_mbps == mbps && mbps <= module_.max_mbps;
    st.mbps = st.up ? mbps : 0;
    return st;
  }
  if (partner_.medium != Medium::kBackplane || !lp.connected) return st;
  // DovraB also negotiates in mode 0xE000, which DovraA does not.
  if (lms == 0x8000 || lms == 0xC000 || lms == 0xE000) {
    uint16_t advertised = 0;
    if (autoc & kAutocKr) advertised |= kAbilityKr;
    if (autoc & kAutocKx4) advertised |= kAbilityKx4;
    if (autoc & kAutocKx) advertised |= kAbilityKx;
    const uint16_t common = advertised & lp.abilities;
    st.kx_an_complete = lp.autoneg && !phy_part_->autoneg_never() && common != 0 && TrainedFor(now, kKxAnNs);
    if (!st.kx_an_complete) return st;
    // KR wins whenever it is common, even if KR training fails. The result is then negotiation
    // complete with the link down: KX4 is not tried until software stops advertising KR in AUTOC
    // and negotiation finds KX4 as the best common ability.
    if (common & kAbilityKr) {
      st.up = !partner_.kr_fails;
      st.mbps = st.up ? 10000 : 0;
    } else {
      st.up = true;
      st.mbps = (common & kAbilityKx4) ? 10000 : 1000;
    }
    return st;
  }
  const uint32_t serial = static_cast<uint32_t>(ctx.Get(kAutoc2)) & kAutoc2SerialMask;
  if (lms == 0x2000) {
    st.up = (lp.abilities & kAbilityKx4) && settled;
    st.mbps = st.up ? 10000 : 0;
  } else if (lms == 0x6000 && serial == 0) {
    // With a nonzero serial field, such as SFI, mode 0x6000 gives no backplane link even if the
    // partner can do KR.
    st.up = (lp.abilities & kAbilityKr) && !partner_.kr_fails && settled;
    st.mbps = st.up ? 10000 : 0;
  } else if (lms == 0x0000 || lms == 0x4000) {
    st.up = (lp.abilities & kAbilityKx) && settled;
    st.mbps = st.up ? 1000 : 0;
  }
  return st;
}

// A value forced by a test replaces everything, including the negotiation bit. Otherwise that bit
// is reported even while the link is down, which is how a failed KR training shows itself.
uint32_t Port::LinksValue(HookContext& ctx) {
  if (forced_links_) return *forced_links_;
  const LinkState st = Link(ctx);
  uint32_t v = st.kx_an_complete ? kLinksAnComplete : 0;
  if (!st.up) return v;
  v |= kLinksUp;
  // DovraA has a single speed bit: set for 10 Gb/s, clear for anything else.
  if (IsA(device_.mac_type_)) return v | (st.mbps == 10000 ? kLinksA10G : 0);
  // Later types code the speed in bits 29:28, and bit 27 gives a code a second meaning: 0x30000000
  // alone is 10 Gb/s and with bit 27 it is 2.5 Gb/s; 0x10000000 alone is 100 Mb/s and with bit 27
  // it is 5 Gb/s. A running 2.5 Gb/s link thus adds up to 0x78000000.
  switch (st.mbps) {
    case 10000:
      return v | 0x30000000;
    case 5000:
      return v | 0x10000000 | 0x08000000;
    case 2500:
      return v | 0x30000000 | 0x08000000;
    case 1000:
      return v | 0x20000000;
    case 100:
      return v | 0x10000000;
    // A speed without a code here still reports the link as up, with no speed bits.
    default:
      return v;
  }
}

// Follows the NVM pointer of this port to its LAN section, skips the length word and copies the
// three address words into the first receive-address entry.
void Port::LoadReceiveAddress(HookContext& ctx) {
  std::array<uint16_t, 3> words{};
  {
    std::lock_guard lock(device_.shared_->mu);
    const Eeprom& nvm = device_.nvm_;
    const uint16_t section = nvm.Read(index_ == 0 ? 0x09 : 0x0A);
    // An absent pointer, or a section whose third address word would lie past the end of the NVM,
    // leaves the registers as they are. A blank NVM takes this way out.
    if (section == 0 || section == 0xFFFF || section + 3u >= nvm.size_in_words()) return;
    for (uint32_t i = 0; i < 3; i++) words[i] = nvm.Read(section + 1 + i);
  }
  // NVM words hold the low byte first, so they can be joined directly. The address
  // 02:7E:57:00:00:00 is stored as 0x7E02, 0x0057, 0x0000 and gives 0x00577E02 in the low
  // register.
  ctx.Set(0x5400, words[0] | static_cast<uint32_t>(words[1]) << 16);
  ctx.Set(0x5404, words[2] | 0x80000000u);
}

// Registers go back to their reset values first, then the parts run their own resets. The order
// matters because those write registers again, such as the receive address in ResetMac, and a
// later register reset would wipe that out.
void Port::DeviceReset(HookContext& ctx) {
  ctx.Reset();  // the analog block keeps its registers
  device_resets_++;
  ResetAll(parts(), ctx);
}

// The bypass controller follows the clock and data pins.
void Port::BypassPins(uint64_t now, uint32_t old_pins, uint32_t pins) {
  const bool b = device_.mac_type_ == kMacB;
  // DovraB has the controller's clock on another pin than the later boards; the data output is bit
  // 0 on both.
  const uint32_t clock = b ? 0x80 : 0x04, data = 0x01;
  const bool clock_was = old_pins & clock, clock_is = pins & clock;
  const bool data_was = old_pins & data, data_is = pins & data;
  Bypass& c = bypass_;
  // Data changing while the clock stays high frames an exchange: falling starts it, rising ends
  // it. Software must therefore change an ordinary data bit while the clock is low. A start in the
  // middle of a frame discards the bits taken so far.
  if (clock_was && clock_is && data_was && !data_is) {  // start
    c.framed = true;
    c.bits = 0;
    c.command = 0;
    c.answer = 0;
    c.data_in = false;
    return;
  }
  if (clock_was && clock_is && !data_was && data_is) {  // stop
    // A command takes effect at the stop, and just when exactly 32 bits arrived; a shorter frame
    // is dropped and not counted.
    if (c.framed && c.bits == 32) {
      c.exchanges++;
      const uint32_t page = c.command >> 30;
      // Bit 29 asks for a write. With write_fails set the exchange still counts but nothing is
      // stored.
      if ((c.command & 0x20000000) && !c.write_fails) {
        if (page == 0) {
          // Bits 3:2 of page 0 cannot be written: the mask takes them out of the command and the
          // old ones are kept.
          c.page0 = (c.command & 0x1FFFFFF3) | (c.page0 & 0xC);
        } else if (page == 1) {
          c.page1 = c.command & 0x03FFFFFF;
        } else if (page == 2) {
          c.address = (c.command >> 8) & 0xFF;
          // Selecting an address starts the delay whether or not bit 16 asks for a byte to be
          // stored, so a read needs one exchange to select the address and a later one to fetch
          // the answer.
          c.ready_ns = now + c.eeprom_ns;
          if (c.command & 0x10000) c.eeprom[c.address] = c.command & 0xFF;
        }
      }
    }
    c.framed = false;
    c.data_in = false;
    return;
  }
  if (!c.framed) return;
  // Command bits are taken on the rising clock, highest first. Clocks beyond the 32nd are ignored.
  if (!clock_was && clock_is && c.bits < 32) {  // a command bit
    c.command = c.command << 1 | (data_is ? 1 : 0);
    c.bits++;
    // Two bits are enough to know the page. The answer is fixed here, so a write in the same frame
    // returns the old contents.
    if (c.bits == 2) {
      switch (c.command & 3) {
        case 0:
          c.answer = c.page0;
          break;
        case 1:
          c.answer = c.page1;
          break;
        case 2:
          if (c.address == 1) {  // the EEPROM-address query: the event log
            // Until the delay is over the answer is 0, so a caller can tell that the EEPROM is
            // still busy.
            c.answer = now >= c.ready_ns ? uint32_t{c.log_base} | uint32_t{c.log_newest} << 20 : 0;
          } else {
            c.answer = now >= c.ready_ns ? c.address << 8 | c.eeprom[c.address] : 0;
          }
          break;
        default:
          c.answer = 0;
          break;
      }
    }
  } else if (clock_was && !clock_is && c.bits > 0) {  // present the next answer bit
    // The falling clock puts out the answer bit that lines up with the command. After two command
    // bits it is bit 30, after all 32 it is bit 0. Bit 31 goes out before the page is known and is
    // 0, because the start cleared the answer.
    c.data_in = (c.answer >> (32 - c.bits)) & 1;
  }
}

// The firmware takes the command in the window and answers over it.
void Port::HostCommand(HookContext& ctx) {
  std::vector<uint8_t> bytes;
  const uint32_t first = static_cast<uint32_t>(ctx.Get(kHicWindow));
  // Some commands have a length of their own. For the rest, byte 1 counts the bytes after the
  // 4-byte header: 0x05 there means 9 bytes are read.
  const uint32_t own = FirmwareCommandLength(first);
  const uint32_t length = own != 0 ? own : 4 + ((first >> 8) & 0xFF);
  for (uint32_t i = 0; i < length; i++) {
    const uint32_t word = static_cast<uint32_t>(ctx.Get(kHicWindow + 4 * (i / 4)));
    bytes.push_back(static_cast<uint8_t>(word >> (8 * (i % 4))));
  }
  uint8_t status = hic_.status;
  // A checksum byte of 0xFF turns the check off. Otherwise all bytes must add up to 0 modulo 256:
  // DD 00 01 needs 22, since 0xDD + 0x01 + 0x22 is 0x100. A wrong sum sets status 0, which also
  // keeps the command from the device handlers.
  if (bytes[3] != 0xFF) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    if (sum != 0) status = 0;
  }
  // A command a device part serves answers with its own reply.
  std::optional<std::vector<uint8_t>> answer;
  if (!hic_.reply && status == 1) {
    if (const DovraDevice::HostHandler* handler = device_.HostHandlerFor(bytes[0]))
      answer = (*handler)(*this, ctx, bytes);
  }
  // Recorded even when the checksum failed. The move empties bytes, so this has to stay after the
  // handler call that reads them.
  hic_.commands.push_back(std::move(bytes));
  // Three sources in order of priority: a reply the test has set, given in whole words; a
  // handler's reply, given in bytes; and a plain acknowledgement. The first two are cut off at the
  // window's 448 words.
  if (hic_.reply) {
    for (size_t i = 0; i < hic_.reply->size() && i < 448; i++)
      ctx.Set(kHicWindow + 4 * static_cast<uint32_t>(i), (*hic_.reply)[i]);
  } else if (answer) {
    for (size_t i = 0; i < answer->size() && i < 4 * 448; i += 4) {
      // Bytes are packed lowest first. When the answer does not fill its last word, the rest of
      // that word is 0.
      uint32_t word = 0;
      for (size_t b = 0; b < 4 && i + b < answer->size(); b++)
        word |= static_cast<uint32_t>((*answer)[i + b]) << (8 * b);
      ctx.Set(kHicWindow + static_cast<uint32_t>(i), word);
    }
  } else {
    // The acknowledgement repeats the command byte and puts the status in byte 2; bytes 1 and 3
    // are 0.
    ctx.Set(kHicWindow, (first & 0xFF) | static_cast<uint32_t>(status) << 16);
  }
  // Pending is cleared after the reply is in the window, so software that sees it clear can read a
  // complete answer. With status_invalid the command ends without the valid bit.
  uint64_t hicr = ctx.Get(kHicr) & ~uint64_t{kHicrPending | kHicrStatusValid};
  if (!hic_.status_invalid) hicr |= kHicrStatusValid;
  ctx.Set(kHicr, hicr);
}

// An analog window write: with bit 16 it presents the register (bits 15:8)
// in bits 7:0, without it stores bits 7:0 there.
void Port::AnalogWritten(Register& reg, uint32_t v) {
  // The cast drops bit 16 and leaves the register number from bits 15:8. Writing 0x12400 reads
  // register 0x24, which is 0x12 at power-on, and the window then holds 0x12412.
  const uint8_t index = static_cast<uint8_t>(v >> 8);
  if (v & 0x10000) {
    reg.value = (v & ~0xFFu) | analog_[index];
  } else {
    analog_[index] = static_cast<uint8_t>(v);
  }
}

// The register set depends on the MAC type: common rows, rows whose offsets come from the type's
// row table, then the rows of one generation.
void Port::AddMacRows(std::vector<RegisterSpec>& rows) const {
  const uint32_t mac = device_.mac_type_;
  const bool a = IsA(mac);
  const Row& r = device_.row();
  rows.insert(rows.end(), std::begin(kMacRows), std::end(kMacRows));
  const RegisterSpec placed[] = {
      {.offset = r.grc, .name = "GRC", .writable = kAll},
      {.offset = r.phy_ctrl, .name = "PHY_CTRL", .writable = kAll},
      {.offset = r.ciaa, .name = "CIAA", .writable = kAll},
      {.offset = r.ciad, .name = "CIAD", .writable = kAll},
      {.offset = 0x06028,
       .name = "TXDCTL",
       .writable = kAll,
       .count = a ? 32u : 128u,
       .stride = 0x40},
  };
  rows.insert(rows.end(), std::begin(placed), std::end(placed));
  if (a) {
    AddRev0QuepartRows(rows);
    rows.insert(rows.end(), std::begin(kMacRowsA), std::end(kMacRowsA));
    // DovraA stops here because the later rows would overlap its own: its 32 threshold words from
    // 0x03220 reach 0x0329C, across 0x03240 and 0x03260, which later types use for other
    // registers.
    return;
  }
  if (mac == kMacB) rows.insert(rows.end(), std::begin(kMacRowsB), std::end(kMacRowsB));
  rows.insert(rows.end(), std::begin(kMacRowsLater), std::end(kMacRowsLater));
}

void Port::HookMac(RegisterFile& f) {
  const uint32_t mac = device_.mac_type_;
  const bool a = IsA(mac);
  f.OnWrite(kCtrl, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
    // A device reset covers everything a link reset does, so the return keeps link_resets_ for
    // writes that ask for the link reset alone.
    if (ev.written & kCtrlReset) {
      DeviceReset(ctx);
      return;
    }
    if (ev.written & kCtrlLinkReset) {
      link_resets_++;
      autoc_restart_ns_ = ctx.NowNs();
    }
  });
  // Rebuilt on each read. The port number goes to bits 3:2, and bit 19 stays set until software
  // disables master requests, or for good while they are stuck. Port 1 with requests enabled reads
  // 0x80004.
  f.OnRead(kStatus, [this](HookContext& ctx, Register& reg) {
    uint32_t v = index_ << 2;
    bool stuck = false;
    {
      std::lock_guard lock(device_.shared_->mu);
      stuck = device_.shared_->master_stuck;
    }
    if (!(ctx.Get(kCtrl) & kCtrlGioDis) || stuck) v |= kStatusGio;
    if (overheated_) v |= kStatusOverheated;
    reg.value = v;
  });
  f.OnRead(kEsdp, [this](HookContext&, Register& reg) {
    uint32_t v = static_cast<uint32_t>(reg.value);
    const uint32_t mac = device_.mac_type_;
    // The module-present pin is bit 2 on DovraB and bit 0 on DovraE and DovraF. It overrides what
    // software wrote to that bit; other types have no such pin here.
    const uint32_t present = mac == kMacB ? 0x4 : (mac == kMacE || mac == kMacF) ? 0x1 : 0;
    if (present) v = seated_ ? v | present : v & ~present;
    v = FanPins(v);
    // The controller's data line, while its pin is an input.
    const uint32_t in_dir = mac == kMacB ? 0x4000 : 0x200;
    if (bypass_.present && !(v & in_dir)) {
      const uint32_t in = mac == kMacB ? 0x40 : 0x02;
      v = bypass_.data_in ? v | in : v & ~in;
    }
    if (device_.device_id_ == nalids::dovra::kBQsfp) {
      // The grant follows the request bit at once on the QSFP board, unless a fault holds it back,
      // so software that polls for the grant can be tested for its timeout.
      const bool grant = (v & kEsdpI2cRequest) && !phy_part_->i2c_grant_withheld();
      v = grant ? v | kEsdpI2cGrant : v & ~kEsdpI2cGrant;
    }
    reg.value = v;
  });
  f.OnWrite(kEsdp, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    const uint32_t v = static_cast<uint32_t>(reg.value);
    // Light again after a disable: the partner starts its autotry anew.
    if (!IsA(device_.mac_type_) && (esdp_ & kEsdpLaserOff) && !(v & kEsdpLaserOff)) {
      laser_flaps_++;
      autoc_restart_ns_ = ctx.NowNs();
    }
    // Needs the pins before and after the write to find clock and data edges, as does the laser
    // test above, so the shadow is updated last.
    if (bypass_.present) BypassPins(ctx.NowNs(), esdp_, v);
    esdp_ = v;
  });
  f.OnRead(kSecRxStat, [this](HookContext& ctx, Register& reg) {
    // The receive path reports ready only once software has disabled it, and not at all under the
    // fault. This is what code waits for before it changes receive settings.
    reg.value = (ctx.Get(kSecRxCtrl) & kSecRxDisable) && !sec_never_ready_ ? kSecRxReady : 0;
  });
  // The rate limiter is the selected queue's.
  f.OnRead(kRateLimit, [this](HookContext& ctx, Register& reg) {
    // The remainder keeps an oversized queue selection inside the table.
    reg.value = rate_limits_[ctx.Get(kTxqSelect) % rate_limits_.size()];
  });
  f.OnWrite(kRateLimit, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    rate_limits_[ctx.Get(kTxqSelect) % rate_limits_.size()] = static_cast<uint32_t>(reg.value);
  });
  if (a) {
    // The raw written value is used because bit 16 picks the direction; the hook then places a
    // register's byte in the window, so the next read returns it.
    f.OnWrite(kAnalog, [this](HookContext&, Register& reg, const WriteEvent& ev) {
      AnalogWritten(reg, static_cast<uint32_t>(ev.written));
    });
  }
  if (mac == kMacB) {
    f.OnWrite(kCoreAnalog, [this](HookContext&, Register& reg, const WriteEvent& ev) {
      // Every write is logged with its direction bit, so a test can check the sequence.
      core_analog_writes_.push_back(static_cast<uint32_t>(ev.written));
      AnalogWritten(reg, static_cast<uint32_t>(ev.written));
      BankedAnalogWritten(reg, static_cast<uint32_t>(ev.written));
    });
  }
}

// Puts back what a register reset does not reach: the pin shadow and the per-queue rate limits.
// Training starts over, so a MAC-side link stays down until its time has passed again. Clearing
// the shadow here is not counted as a laser flap.
void Port::ResetMac(HookContext& ctx) {
  esdp_ = 0;
  rate_limits_.fill(0);
  autoc_restart_ns_ = ctx.NowNs();
  LoadReceiveAddress(ctx);
}

void Port::AddHostRows(std::vector<RegisterSpec>& rows) {
  rows.insert(rows.end(), std::begin(kHostRows), std::end(kHostRows));
}

void Port::HookHost(RegisterFile& f) {
  // The enable bit shows the firmware's state, whatever software wrote to it.
  f.OnRead(kHicr, [this](HookContext&, Register& reg) {
    reg.value = hic_.enabled ? reg.value | kHicrEnable : reg.value & ~uint64_t{kHicrEnable};
  });
  f.OnWrite(kHicr, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
    // Status valid stays as the last completed command left it.
    if (!(ev.written & kHicrPending) || !hic_.enabled || hic_.never) return;
    // The answer comes after a delay in a context of its own. When the interface is disabled or
    // set never to answer, nothing is scheduled and the pending bit stays set.
    ctx.After(hic_.delay_ns, [this](HookContext& c) { HostCommand(c); });
  });
}

// The order is fixed by what each step uses: parts give the rows, the test masks edit them, the
// register file is built from the result, and only then can hooks be attached to it.
void Port::BuildRegisters() {
  BuildParts();
  std::vector<RegisterSpec> rows = CollectRows(parts());
  ApplyRegisterTestMasks(rows);
  regs_ = std::make_unique<RegisterFile>(device_.register_size_, rows);
  AttachAll(parts(), *regs_);
  // Every frame the ring DMA sends or receives, on its queue.
  if (stats_) {
    // The callback goes to the ring DMA and counts and timestamps both directions. It is installed
    // just where the port has a statistics part.
    SetFrameCounter([this](bool transmit, uint32_t queue, std::span<const uint8_t> frame) {
      const auto bytes = static_cast<uint32_t>(frame.size());
      if (transmit) {
        CountTx(queue, bytes);
        StampTx(frame);
      } else {
        CountRx(queue, bytes);
        StampRx(frame);
      }
    });
  }
  InstallLoopbackRoute();
  HookContext ctx(*regs_);
  // No reset runs at power-on, so the address that ResetMac would load is loaded here.
  LoadReceiveAddress(ctx);
  if (dma_) dma_->Reset(ctx);
}

// ---- Device ----

DovraDevice::DovraDevice(const PciAddress& at, Params& params)
    : nvm_(1), shared_(std::make_unique<Shared>()) {
  Type0Header h;
  h.vendor_id = nalids::kVendorId;
  h.device_id = nalids::dovra::kACopper;
  h.revision = 1;
  h.class_code = 0x020000;
  h.subsystem_vendor_id = nalids::kVendorId;
  h.subsystem_id = 0x0001;
  // Parameters may replace the identity set above. The MAC type, register size, flash and board
  // defaults below all follow from the resulting device ID, so nothing may derive from it earlier.
  ApplyIdentityParams(params, h);
  device_id_ = h.device_id;
  revision_ = h.revision;
  mac_type_ = nalids::DovraMacTypeOf(device_id_);
  row_ = &RowOf(mac_type_);
  register_size_ = mac_type_ >= kMacD ? 256 * 1024 : 128 * 1024;
  flash_part_ = std::make_unique<FlashPart>(mac_type_, register_size_, params);
  // Types from DovraC on keep the NVM in banks of the flash, so LoadNvm must also write the image
  // there: 16 KB a bank from DovraD on, 4 KB on DovraC.
  if (mac_type_ >= kMacC && !IsVf(mac_type_) && flash_part_->present()) {
    shared_->flash_part = flash_part_.get();
    shared_->bank_bytes = mac_type_ >= kMacD ? 16384 : 4096;
  }
  h.bars[kRegisterBar] = {BarKind::kMemory64, flash_part_->register_bar_size()};
  h.bars[kMsixBar] = {BarKind::kMemory32, kMsixBarSize};
  ConfigureWindows(params);
  if (windows_.io_bar) h.bars[kIoBar] = {BarKind::kIo, kIoBarSize};
  if (windows_.flash_bar) h.bars[kFlashBar] = {BarKind::kMemory32, flash_part_->window_bar_size()};

  const uint32_t functions = static_cast<uint32_t>(params.Number("functions", 2, 2));
  // The parameter's upper limit is 2, so 0 is the one value left to reject.
  if (functions == 0) params.Fail("functions", "1 or 2");
  h.multi_function = functions > 1;

  const uint32_t words = static_cast<uint32_t>(params.Number("nvm_words", 512, 32768));
  // A power of two has a single bit set, so it shares no bit with itself minus one: 512 & 511 is
  // 0, while 768 & 767 is 512 and is refused.
  if (words < 256 || (words & (words - 1)) != 0)
    params.Fail("nvm_words", "a power of two from 256 to 32768");
  const uint32_t page_words = static_cast<uint32_t>(params.Number("nvm_page_words", 32, 128));
  if (page_words < 8 || (page_words & (page_words - 1)) != 0)
    params.Fail("nvm_page_words", "a power of two from 8 to 128");
  // Replaces the one-word NVM of the initialiser list, before the serial slave is created on it
  // and the image is sized from it.
  nvm_ = Eeprom(words);
  // Parts of up to 256 words take 8 address bits (the ninth in the command).
  shared_->address_bits = words <= 256 ? 8 : 16;
  shared_->spi = std::make_unique<SerialEepromSlave>(
      nvm_, SerialEepromBus::kSpi, shared_->address_bits, kNvmWriteNs, 2 * page_words);
  shared_->present_bit = params.Bool("nvm_present", true);
  // Drops the top address bit, as a part half the size would. With 512 words the mask is 0xFF, so
  // word 0x100 reads as word 0.
  if (params.Bool("nvm_alias_fault", false)) shared_->eerd_address_mask = (words >> 1) - 1;
  nvm_fw_section_ = params.Bool("nvm_fw_section", false);

  // Bus and device number make the address unique for each adapter, and the last byte is left at 0
  // for the port number. Bus 3, device 0 gives 02:7E:57:03:00:00 for port 0.
  mac_address_ = 0x027E57000000ull | static_cast<uint64_t>(at.bus) << 16 |
                 static_cast<uint64_t>(at.device) << 8;
  const std::string text = params.String("mac_address", "");
  if (!text.empty()) {
    unsigned b[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) !=
        6) {
      params.Fail("mac_address", "expected six hexadecimal bytes separated by ':'");
    }
    mac_address_ = 0;
    for (unsigned byte : b) mac_address_ = mac_address_ << 8 | (byte & 0xFF);
  }
  device_caps_ = params.U16("device_caps", 0);
  lesm_ = params.Bool("lesm", false);
  signed_modules_ = params.Bool("signed_modules", false);
  feature_sections_ = params.Bool("feature_sections", false);
  fw_version_ = params.U16("fw_version", 0);
  ConfigureNvmTests(params);
  const std::string image = params.String("nvm_image", "configured");
  // The configured image is built first and TestImage may then change it for the named test.
  // ConfiguredImage reads the address, capability and firmware settings, so those parameters have
  // to be parsed above this line. The name "blank" skips the load.
  if (std::vector<uint16_t> words = ConfiguredImage(); TestImage(image, words)) {
    LoadNvm(words);
  } else if (image != "blank") {
    params.Fail("nvm_image",
                "expected \"configured\", \"blank\", \"bad-checksum\" or \"unconfigured\"");
  }

  const BoardDefaults board = DefaultsOf(device_id_);
  shared_->autoc_reset = board.autoc;
  shared_->autoc2_reset = board.autoc2;
  std::string phy = params.String("phy", "default");
  if (phy == "default") phy = board.phy;
  std::string module = params.String("module", "default");
  if (module == "default") module = board.module;
  const std::string partner = params.String("partner", "default");
  Medium medium = board.medium;
  if (partner == "none") {
    medium = Medium::kNone;
  } else if (partner == "copper") {
    medium = Medium::kCopper;
  } else if (partner == "backplane") {
    medium = Medium::kBackplane;
  } else if (partner == "fiber") {
    medium = Medium::kFiber;
  } else if (partner != "default") {
    params.Fail("partner",
                "expected \"default\", \"none\", \"copper\", \"backplane\" or \"fiber\"");
  }
  const uint8_t phy_address = static_cast<uint8_t>(params.Number("phy_address", 0, 31));
  const uint32_t phy_id = params.U32("phy_id", 0x01540221);
  std::optional<PhyConfig> phy_config;
  if (phy == "tn") {
    phy_config = PhyConfig::Tn(phy_address);
  } else if (phy == "nl") {
    phy_config = PhyConfig::Nl(phy_address);
  } else if (phy == "copper") {
    phy_config = PhyConfig::Copper(phy_id, phy_address);
  } else if (phy == "unknown") {
    phy_config = PhyConfig::Unknown(false, phy_address);
  } else if (phy == "unknown-copper") {
    phy_config = PhyConfig::Unknown(true, phy_address);
  } else if (phy == "ext-t") {
    // Reads phy_id again because this PHY has a default identifier of its own; a value given in
    // the parameters wins either way.
    phy_config = PhyConfig::ExtT(params.U32("phy_id", 0x01540240), phy_address);
  } else if (phy == "clause22") {
    phy_config = PhyConfig::Clause22(params.U32("phy_id", 0x01410DD0), phy_address);
  } else if (phy != "none") {
    params.Fail("phy",
                "expected \"default\", \"none\", \"tn\", \"nl\", \"copper\", \"unknown\", "
                "\"unknown-copper\", \"ext-t\" or \"clause22\"");
  }
  ModuleImage module_image;
  const bool seat = module != "none";
  // A wrong module name fails once here, before any port exists. The same image is then seated in
  // every port.
  if (seat && !ModuleImage::ByName(module, kOuiOther, &module_image))
    params.Fail("module", "a module name of dovra_module.h or \"none\"");

  if (mac_type_ == kMacE || mac_type_ == kMacF) {
    ConfigureEmbedded(params);
    InstallInternalLink();
    InstallLinkModeRestart();
  }
  if (mac_type_ >= kMacD && !IsVf(mac_type_)) ConfigureFirmware();
  if (mac_type_ >= kMacD && !IsVf(mac_type_)) ConfigureFirmwareFlash();
  if (mac_type_ >= kMacD && !IsVf(mac_type_)) ConfigureFwAuth(params);

  const unsigned default_vectors = mac_type_ == kMacA ? 19 : 64;
  const unsigned vectors =
      static_cast<unsigned>(params.Number("msix_vectors", default_vectors, 2048));
  const bool ets = params.Bool("ets", false);
  const bool bypass = params.Bool("bypass", false);
  // Here and below, boards known to carry an extra part get it by default from their device ID,
  // and a parameter can add it to another board or take it away.
  const bool retimer = params.Bool("retimer", device_id_ == nalids::dovra::kESfp);
  const bool nvr_phy = params.Bool(
      "nvr_phy", device_id_ == nalids::dovra::kE10GT || device_id_ == nalids::dovra::kF10GT);
  const bool cortina = params.Bool("cortina", device_id_ == nalids::dovra::kFSfpPhy);
  const uint8_t width = static_cast<uint8_t>(params.Number("pcie_link_width", 8, 32));
  const uint8_t speed = static_cast<uint8_t>(params.Number("pcie_link_speed", 2, 15));
  const uint16_t total_vfs = static_cast<uint16_t>(params.Number("total_vfs", 64, 64));
  pf_driver_ = params.Bool("pf_driver", false);
  pf_driver_no_ack_ = params.Bool("pf_driver_no_ack", false);
  switch_drops_ = params.Bool("switch_drops", false);
  // The serial link's received signal level, in whole decibels.
  const std::optional<double> signal_db =
      params.Has("signal_db") ? std::optional<double>(params.Number("signal_db", 20, 60))
                              : std::nullopt;

  for (uint32_t i = 0; i < functions; i++) {
    ports_.push_back(std::make_unique<Port>(*this, i));
    ports_.back()->bypass_.present = bypass;
    // One sensor serves the whole adapter, so the second port's bus has none.
    if (ets && i == 0) {
      // The external thermal sensor on port 0's module bus.
      I2cBus::Device& sensor = ports_.back()->i2c().AddDevice(kEtsAddress);
      sensor.bytes[0x00] = 40;
      sensor.bytes[0x01] = 41;
      sensor.bytes[0x23] = 42;
      sensor.bytes[0x2A] = 43;
    }
    Port& p = *ports_.back();
    if (phy_config) {
      Phy& added = p.AddPhy(*phy_config);
      if (mac_type_ >= kMacC && phy == "copper") {
        added.Set(0x1E, 0xC820, 45 << 8);
        added.Set(0x1E, 0xC421, 100 << 8);
        added.Set(0x1E, 0xC423, 110 << 8);
      }
    }
    if (seat) p.SeatModule(module_image);
    if (signal_db) p.SetSerialSignalDb(signal_db);
    if (retimer) p.AttachRetimer();
    p.AttachOutsidePhys(nvr_phy, cortina, phy_address);
    Partner far;
    far.medium = medium;
    if (medium == Medium::kCopper) {
      far.link.abilities = kAbility10GFull | kAbility1000Full | kAbility100Full;
    } else if (medium == Medium::kBackplane) {
      far.link.abilities = board.abilities;
    }
    // Must follow the PHYs, the module and the retimer: the partner is handed to the PHYs that
    // exist at this point.
    p.SetPowerOnPartner(far);

    PciAddress fa = at;
    fa.function = static_cast<uint8_t>(at.function + i);
    PciDevice& f = AddFunction(fa);
    Type0Header fh = h;
    // The multi-function flag goes into function 0 alone, where enumeration looks to decide
    // whether to probe the others.
    fh.multi_function = i == 0 && functions > 1;
    f.BuildType0(fh);
    ConfigSpace& cfg = f.config();
    AddPowerManagementCapability(cfg, 0x40);
    AddMsiCapability(cfg, 1, kMsiCapability);
    const uint32_t msix_cap =
        AddMsiXCapability(cfg, vectors, kMsixBar, 0, 0x2000, mac_type_ == kMacA ? 0x60 : 0x70);
    AddPciExpressCapability(
        cfg, {.max_payload_supported = 2, .link_speed = speed, .link_width = width}, kPcieCap);
    cfg.SetWritable(kDeviceControl2, 2, 0x001F);
    if (mac_type_ >= kMacB && !IsVf(mac_type_)) AddVfCapability(cfg, total_vfs);
    f.AttachBar(kRegisterBar, flash_part_->RegisterBarTarget(p.registers()));
    p.AttachInterrupts(f, msix_cap, vectors);
    AttachWindows(f, p);
  }
  AddFaults();
}

// Defined here, where the types behind the unique_ptr members are complete, as their deletion
// needs.
DovraDevice::~DovraDevice() = default;

// Replaces the whole NVM. A short image is padded with 0xFFFF like erased cells and a long one is
// cut. The flash copy and the active bank get the same words, so the working copy and what a
// commit left behind start out equal.
void DovraDevice::LoadNvm(std::span<const uint16_t> words) {
  std::lock_guard lock(shared_->mu);
  std::vector<uint16_t>& w = nvm_.words();
  std::fill(w.begin(), w.end(), 0xFFFF);
  std::copy_n(words.begin(), std::min(words.size(), w.size()), w.begin());
  shared_->flash = w;
  if (shared_->flash_part != nullptr) {
    const uint32_t bytes = shared_->bank_bytes;
    shared_->flash_part->StoreBank(shared_->bank ? bytes : 0, bytes, w);
  }
}

// The port number is added to the 48-bit value before it is split, so a carry passes into the next
// byte. The highest byte comes first.
std::array<uint8_t, 6> DovraDevice::FactoryAddress(uint32_t port) const {
  std::array<uint8_t, 6> a{};
  const uint64_t mac = mac_address_ + port;
  for (int i = 0; i < 6; i++) a[i] = static_cast<uint8_t>(mac >> (40 - 8 * i));
  return a;
}

std::array<uint8_t, 6> DovraDevice::SanAddress(uint32_t port) const {
  std::array<uint8_t, 6> a = FactoryAddress(port);
  a[0] = 0x06;  // a second locally administered address
  return a;
}

std::vector<uint16_t> DovraDevice::ConfiguredImage() const {
  NvmImageOptions options;
  options.words = nvm_.size_in_words();
  options.mac[0] = FactoryAddress(0);
  options.mac[1] = FactoryAddress(1);
  options.san[0] = SanAddress(0);
  options.san[1] = SanAddress(1);
  options.device_caps = device_caps_;
  // The LESM flag and the firmware version live in the firmware block, so asking for either one
  // creates it.
  options.firmware = lesm_ || fw_version_ != 0;
  options.lesm = lesm_;
  options.fw_version = fw_version_;
  options.dovrad_checksum = mac_type_ >= kMacD;
  options.spi = mac_type_ < kMacC;
  if (nvm_fw_section_) {
    options.fw_section = mac_type_ < kMacD    ? FwSection::kModules
                         : mac_type_ == kMacD ? FwSection::kSubSections8
                                              : FwSection::kSubSections9;
  }
  options.free_signed_words = signed_modules_ && mac_type_ >= kMacD;
  std::vector<uint16_t> image = BuildConfiguredNvm(options);
  if (mac_type_ == kMacF && feature_sections_) AddFeatureSections(image);
  return image;
}

void DovraDevice::SetEerdDelayNs(uint64_t ns) {
  std::lock_guard lock(shared_->mu);
  shared_->eerd_delay_ns = ns;
}
void DovraDevice::HoldSmbi(uint64_t for_ns) {
  std::lock_guard lock(shared_->mu);
  const uint64_t now = NowNs();
  // A duration too long to add to the clock is taken as the end time itself, so the maximum value
  // holds the semaphore for good and does not wrap into the past.
  shared_->smbi_held_until_ns =
      for_ns > std::numeric_limits<uint64_t>::max() - now ? for_ns : now + for_ns;
}
void DovraDevice::SetSmbiStale() {
  std::lock_guard lock(shared_->mu);
  // Has no end time, unlike HoldSmbi: the bit stays until something clears it, like one left by a
  // driver that stopped.
  shared_->swsm |= kSmbi;
}
void DovraDevice::HoldFirmwareSync(uint32_t firmware_bits, uint64_t for_ns) {
  std::lock_guard lock(shared_->mu);
  const uint64_t now = NowNs();
  // Drops bits whose time is over before new ones are added; otherwise the new deadline would keep
  // the old ones held as well.
  shared_->Expire(now);
  shared_->sync |= firmware_bits;
  if (for_ns != std::numeric_limits<uint64_t>::max()) {
    shared_->fw_timed_bits |= firmware_bits;
    // There is one release time for all timed bits, so a second timed hold also moves the release
    // of bits still held by the first. The maximum duration skips this and holds its bits without
    // a deadline.
    shared_->fw_release_ns = now + for_ns;
  }
}
uint32_t DovraDevice::sw_fw_sync() {
  std::lock_guard lock(shared_->mu);
  shared_->Expire(NowNs());
  return shared_->sync;
}
uint32_t DovraDevice::swsm() {
  std::lock_guard lock(shared_->mu);
  return shared_->swsm;
}
void DovraDevice::SetFwsm(uint32_t value) {
  std::lock_guard lock(shared_->mu);
  shared_->fwsm = value;
}
void DovraDevice::SetFunctionActive(uint32_t value) {
  std::lock_guard lock(shared_->mu);
  shared_->factps = value;
}
void DovraDevice::SetMasterRequestsStuck(bool on) {
  {
    std::lock_guard lock(shared_->mu);
    shared_->master_stuck = on;
  }
  // Requests that never drain leave transactions pending as well.
  for (PciDevice* f : Functions()) {
    // Bit 5 of the PCI Express device status is Transactions Pending, which reset code polls along
    // with the master status. The configuration writes are made after the shared lock is released.
    const uint32_t status = f->ConfigGet(kDeviceStatus, 2);
    f->ConfigSet(kDeviceStatus, 2, on ? status | 0x20 : status & ~0x20u);
  }
}
uint32_t DovraDevice::nvm_write_cycles() {
  std::lock_guard lock(shared_->mu);
  return shared_->spi->write_cycles();
}
void DovraDevice::SetFlashCommitNs(uint64_t ns) {
  std::lock_guard lock(shared_->mu);
  shared_->commit_ns = ns;
}
void DovraDevice::SetFlashCommitNeverDone(bool on) {
  std::lock_guard lock(shared_->mu);
  shared_->commit_never = on;
}
void DovraDevice::SetFlashCommitsThatEnd(uint32_t count) {
  std::lock_guard lock(shared_->mu);
  // UINT32_MAX: every commit ends again.
  shared_->commits_that_end =
      count == std::numeric_limits<uint32_t>::max() ? count : shared_->commits + count;
}
// Starts a commit without checking for a running one, as another agent would. StartFlashCommit
// then refuses until it is over.
void DovraDevice::StartForeignCommit() {
  std::lock_guard lock(shared_->mu);
  shared_->commit_running = true;
  shared_->commit_done_ns = NowNs() + shared_->commit_ns;
}
void DovraDevice::WithNvm(const std::function<void(Eeprom&)>& f) {
  // The lock is held while the callback runs, so the callback must not call the device methods
  // here that take it.
  std::lock_guard lock(shared_->mu);
  f(nvm_);
}
bool DovraDevice::StartFlashCommit(bool by_firmware) {
  std::lock_guard lock(shared_->mu);
  const uint64_t now = NowNs();
  // Also finishes an earlier commit whose time has passed. False tells the caller that one is
  // still running and that nothing was started.
  if (!shared_->CommitDone(now, nvm_)) return false;
  shared_->commit_running = true;
  // A commit made by the firmware is due at once and completes at the next check; one made by
  // software takes the configured time.
  shared_->commit_done_ns = now + (by_firmware ? 0 : shared_->commit_ns);
  return true;
}
uint32_t DovraDevice::flash_commits() {
  std::lock_guard lock(shared_->mu);
  // Completion is noticed only when someone looks, so a commit that is due has to be settled
  // before the counter is read. The flash getter does the same.
  shared_->CommitDone(NowNs(), nvm_);
  return shared_->commits;
}
std::vector<uint16_t> DovraDevice::flash() {
  std::lock_guard lock(shared_->mu);
  shared_->CommitDone(NowNs(), nvm_);
  return shared_->flash;
}
int DovraDevice::nvm_grant_owner() {
  std::lock_guard lock(shared_->mu);
  return shared_->grant_owner;
}

// Adds an adapter with the device ID as its single parameter, so everything else takes its
// default. The cast holds because the model handed over is the one created here.
DovraDevice& AddDovra(SimMachine& machine, const PciAddress& at, uint16_t device_id) {
  nlohmann::json object = {{"device_id", device_id}};
  Params params(object, "dovra");
  return static_cast<DovraDevice&>(machine.AddModel(std::make_unique<DovraDevice>(at, params)));
}

namespace {
// A description names a board of the family: an ID outside its table would
// give an adapter no module claims (tests build such a model directly).
ModelRegistrar kRegistrar(kDovraModel, [](ModelContext& ctx) {
  auto device = std::make_unique<DovraDevice>(ctx.address, ctx.params);
  // The constructor accepts an unknown ID, for which the type is 0, so a machine description is
  // checked here, after construction.
  if (device->mac_type() == 0)
    ctx.params.Fail("device_id", "not a Dovra device ID (see docs/machine.md)");
  return device;
});
}  // namespace

}  // namespace sim
