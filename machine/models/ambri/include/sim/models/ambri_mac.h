// The MAC's own registers of the Ambri adapter model: a part of AmbriDevice.
//
// Registers (offsets in ambri.h):
//   CTRL      bit 26 resets the device (self-clearing after kResetNs); the
//             NVM auto-read then loads receive address 0 from NVM words 0-2
//             and sets EECD bit 9 (auto-read done) kAutoReadNs later; bit 31
//             holds the PHY in reset (PhyBus::HardReset when it is released);
//             bit 24 powers the PHYs down (PhyBus::SetPowerDown; from AmbriI
//             on, below a software pin's direction);
//             bit 19 reads the fiber signal input (on AmbriA to AmbriF's
//             fiber boards the fiber partner's, ambri_pci.h)
//   STATUS    read-only: full duplex, link up, LAN id (the PCI function),
//             speed 100/1000/2500, master requests pending (bit 19 while
//             CTRL bit 2 is clear)
//   CTRL_EXT  bit 13 reloads the NVM (the auto-read again)
//   PBA (0x1000)  the packet-buffer split of a 64 KB buffer: the receive
//             KB in bits 0-9 as written, the transmit rest in bits 16-31
//   flow control, receive and transmit control, LED control, the PCS
//             registers, the multicast table, the receive addresses (32 from
//             AmbriB on, AmbriA's 16 at its older offsets) and the VLAN
//             filter table: read-write
//   FIFO_ADDR / FIFO_DATA (AmbriZ and later)  the packet buffer behind a
//             line window: bit 30 of the address loads the 16-byte line
//             into the data registers, bit 31 stores them; the packet-buffer
//             sizes RXPBS, TXPBS (and AmbriZ's THIRD_PBS)
//   HW_ID_LOW / HW_ID_HIGH (AmbriY and later)  the identification word
//             (0: none programmed)
//
// Faults: master requests stuck (STATUS bit 19 stays set).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim {
class AmbriDevice;
}

namespace sim::ambri {

class MacPart : public ModelPart {
 public:
  MacPart(AmbriDevice& device, uint16_t device_id);
  std::string_view Name() const override { return "mac"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void AddFaults(FaultRegistry& faults) override;

  bool master_requests_stuck() const { return master_stuck_; }

 private:
  AmbriDevice& device_;
  bool old_map_;      // AmbriA: older offsets
  unsigned type_;     // the MAC type
  bool chipset_;      // AmbriO to AmbriX
  bool master_stuck_ = false;
  // The packet buffer behind the FIFO line window (AmbriZ and later): the
  // 16-byte lines written so far, by line address; others read 0.
  std::map<uint32_t, std::array<uint32_t, 4>> packet_lines_;
};

}  // namespace sim::ambri
