// The registers and links of the Ambri PCI and PCI-X model groups, AmbriA
// to AmbriH (MAC types 1 to 12), that the common Ambri model does not hold:
// a part of AmbriDevice, active only for those device IDs.
//
// Behaviour:
//   I/O BAR   (AmbriB to AmbriH, BAR 2, 32 ports) the register window: a
//             32-bit write at the base names a register offset, the port at
//             base + 4 reads and writes that register of the register file
//             (offsets from 0x20000 on read 0 and ignore writes)
//   0x0004    (MAC types 6 and 8) a write with bit 26 resets the device as
//             CTRL bit 26 does; it reads back what was written
//   EECD      AmbriD to AmbriF: bit 9 a Microwire part of 256 words (no
//             auto-read-done bit on these groups); AmbriG/AmbriH: bit 13 an
//             SPI part, bit 10 a large part (256 Microwire words, or 16 SPI
//             address bits)
//   0x3828    (AmbriB to AmbriH) read-write
//   MNG_CTRL  AmbriD to AmbriF: bit 13 outlives the device reset (the
//             reset routine clears it itself)
//   AmbriA's older offsets: both receive rings (0x0108-0x0150), the flow-
//             control thresholds (0x0160, 0x0168) and the transmit ring
//             with its interrupt delay (0x0420-0x0440) hold only their
//             implemented bits (ring bases 4 KB aligned); the multicast
//             and VLAN tables also answer at the later map's offsets
//             (0x5200 and 0x5600, 128 entries each), which reach the same
//             entries (a test writing an array from its translated base
//             and one writing it entry by entry see one table)
//   VLAN_FILTER  AmbriC's erratum: a write to an odd entry also lands on the
//             even entry before it
//   fiber and SerDes boards (AmbriA; the AmbriB and AmbriC fiber IDs; the
//             AmbriE and AmbriF fiber and SerDes IDs): the far end of the
//             link (SetFiberPartner, parameter fiber_partner) sends
//             configuration ordered sets and autonegotiates, only sends idle
//             (no /C/), or is absent (no signal). CTRL bit 19 is the signal
//             input: on AmbriB and AmbriC it reads 0 while there is signal,
//             elsewhere 1. RX_CONFIG_WORD reads bit 30 (synchronised) with
//             signal and bit 29 (/C/) while the partner autonegotiates. The
//             link is up with signal when CTRL bit 6 forces it (full duplex
//             as CTRL bit 0 says), or when TX_CONFIG_WORD bit 31 enables
//             autonegotiation, the partner autonegotiates and kFiberAnNs
//             have passed since the word was written or the partner
//             appeared (full duplex); STATUS reports it at 1000 Mb/s
//   management pins (AmbriB)  CTRL bits 20 (MDIO) and 21 (MDC) with their
//             direction bits 24 and 25 drive a clause-22 frame decoder on
//             the PHY bus: at least 32 preamble ones, start 01, opcode (10
//             read, 01 write), PHY and register address, all sampled on
//             MDC's rising edge; a write's turnaround 10 and 16 data bits
//             reach the PHY at the last bit; on a read the PHY answers at
//             the header's last bit and, from the next rising edge on,
//             drives MDIO with the turnaround 0 and then the 16 data bits,
//             most significant first, each after its rising edge; the line
//             is released at the edge after. MDIO while the MAC does not
//             drive it reads the PHY's bit, else 1 (nothing answering reads
//             all ones)
//   PHY reset line (AmbriB)  CTRL_EXT bit 4 low with direction bit 8 set
//             holds the PHY in reset: it answers nothing (MDIC and the pins);
//             releasing the line resets the PHY (PhyBus::HardReset)
//   transmit FIFO (AmbriG and AmbriH)  head, tail, saved head and saved tail
//             (0x3410, 0x3418, 0x3420, 0x3428) in 8-byte units: each frame
//             sent moves all four by its footprint ((length + 0x1F) rounded
//             down to 16 bytes), wrapping inside the transmit part of the
//             packet buffer (from PBA's receive KB to 64 KB); a write takes
//             effect only while TX_CTRL bit 1 (transmit enable) is clear;
//             SetTxFifoBusy makes the tail read ahead of the head
//   LED       the fiber LED on CTRL bits 18 (level) and 22 (output):
//             LedLit() tells it as the group drives it
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/machine.h"
#include "sim/params.h"
#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

class PhyBus;

inline constexpr uint32_t kIoBar = 2;
inline constexpr uint32_t kIoBarSize = 32;
inline constexpr uint32_t kCtrlDup = 0x0004;
inline constexpr uint32_t kTxFifoHead = 0x3410;
inline constexpr uint32_t kTxFifoTail = 0x3418;
inline constexpr uint32_t kTxFifoSavedHead = 0x3420;
inline constexpr uint32_t kTxFifoSavedTail = 0x3428;
inline constexpr uint64_t kFiberAnNs = 5'000'000;

// The far end of a fiber or SerDes link of the PCI and PCI-X groups.
enum class FiberPartner { kAutonegotiating, kIdle, kAbsent };

class PciPart : public ModelPart {
 public:
  std::string_view Name() const override { return "pci"; }
  void AddFaults(FaultRegistry& faults) override;
  PciPart(uint16_t device_id, Params& params);

  bool active() const { return type_ >= 1 && type_ <= 12; }
  // A fiber or SerDes board: its link is the fiber partner's.
  bool fiber() const { return fiber_; }
  bool has_io_bar() const { return type_ >= 2 && type_ <= 12; }
  // AmbriD to AmbriF: MNG_CTRL bit 13 is kept by the device reset.
  bool keeps_mng_bit13() const { return type_ >= 4 && type_ <= 8; }

  void AddRows(std::vector<RegisterSpec>& rows) const override;
  // What a device reset does (the CTRL bit 26 path of the model); given
  // before Attach.
  void SetDeviceReset(std::function<void(HookContext&, uint32_t)> reset) {
    device_reset_ = std::move(reset);
  }
  void Attach(RegisterFile& regs) override;
  // The I/O window over the register file.
  MmioTarget* io_window() { return &io_window_; }
  void AttachIoWindow(RegisterFile* regs) { io_window_.regs = regs; }

  // CTRL: a read's value as the pins present it, a write's effect on the
  // pins (bus: the PHY bus, null without one), a device reset.
  uint32_t CtrlRead(uint32_t value) const;
  void CtrlWritten(uint32_t old_value, uint32_t value, PhyBus* bus);
  void CtrlExtWritten(uint32_t value, PhyBus* bus);
  void Reset(HookContext& ctx) override;
  // The PHY answers nothing (AmbriB's reset line holds it).
  bool phy_held() const { return phy_held_; }
  // The EECD bits this part adds; what_it_replaces: the common model's bits
  // this part takes over on these groups.
  uint32_t EecdBits(uint32_t nvm_words, bool spi, uint32_t address_bits) const;
  uint32_t eecd_taken_over() const;

  struct FiberLink {
    bool up = false;
    bool full_duplex = false;
  };
  FiberLink Link() const;
  // A frame left on the wire (the DMA engine's send hook).
  void FrameSent(std::span<const uint8_t> frame);
  // The VLAN-filter erratum of AmbriC.
  bool vlan_erratum() const { return type_ == 3; }

  // Test controls (between accesses).
  void SetFiberPartner(FiberPartner partner);
  bool LedLit(uint32_t ctrl) const;
  uint32_t io_accesses() const { return io_window_.accesses.load(); }

 private:
  // Faults (named in AddFaults).
  void SetTxFifoBusy(bool busy) { fifo_busy_ = busy; }

  std::function<void(HookContext&, uint32_t)> device_reset_;
  // The I/O BAR: address and data ports.
  struct IoWindow : MmioTarget {
    RegisterFile* regs = nullptr;
    std::atomic<uint32_t> address{0};
    std::atomic<uint32_t> accesses{0};
    uint64_t Read(uint64_t offset, unsigned size) override;
    void Write(uint64_t offset, unsigned size, uint64_t value) override;
  };

  // The clause-22 frame decoder on AmbriB's pins.
  struct MdioDecoder {
    enum class State { kPreamble, kStart, kHeader, kRead, kWrite };
    State state = State::kPreamble;
    uint32_t ones = 0;
    uint32_t bits = 0;
    uint32_t shift = 0;
    uint8_t phy = 0;
    uint8_t reg = 0;
    uint16_t data = 0;
    bool answering = false;  // the PHY answered the read
    uint32_t edge = 0;       // rising edges of the read's answer
    bool driving = false;    // the PHY drives MDIO
    bool level = true;       // what the PHY drives
    void Rise(bool mdio, PhyBus* bus);
  };

  uint32_t FifoPointer(uint32_t index, uint32_t pba) const;

  unsigned type_ = 0;
  bool fiber_ = false;
  IoWindow io_window_;
  MdioDecoder mdio_;
  bool phy_held_ = false;
  std::atomic<FiberPartner> partner_{FiberPartner::kAutonegotiating};
  std::atomic<uint32_t> ctrl_{0};
  std::atomic<uint32_t> txcw_{0};
  std::atomic<uint64_t> an_start_ns_{0};
  // The transmit FIFO pointers: the value last written and the frames'
  // footprint (8-byte units) sent since then.
  uint32_t fifo_written_[4] = {};
  uint64_t fifo_sent_at_write_[4] = {};
  std::atomic<uint64_t> fifo_sent_{0};
  std::atomic<bool> fifo_busy_{false};
};

}  // namespace sim::ambri
