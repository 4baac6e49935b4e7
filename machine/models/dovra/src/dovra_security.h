// The security engines' registers and tables of the Dovra model (DovraB
// onwards, physical functions): Macshield's transmit and receive settings,
// stored; the IPsec transmit SA table (1024) and the receive address (128),
// SPI (1024) and key (1024) tables behind the two index registers, whose
// read and write commands move one entry between a table and its staging
// registers 2 us after they are written (the staging registers as they are
// then), clearing the command bit.
//
// The engines' transforms on frames are the stand-ins of
// sim/models/frame_security.h. Transmit: a frame marked for IPsec (data
// word 3 bit 10) while 0x8900 bit 0 is on is sealed under transmit SA
// context word 1 bits 9:0; a frame marked for Macshield (data word 2 bit
// 18) while the transmit mode (0x8A04 bits 1:0) is not 0 is wrapped under
// the transmit key 0x8A1C, with the SCI of 0x8A08/0x8A0C when bit 5 is
// set, encrypted from mode 2 on, with the port's own packet number.
// Receive: with the receive validation mode (0x8F04 bits 3:2) not 0, a
// Macshield frame is checked against the key 0x8F20 and the SCI of
// 0x8F08/0x8F0C; with 0x8E00 bit 0 on, an IPv4 AH or ESP frame is checked
// under the key entry of the first SPI entry whose SPI and address entry
// (an IPv4 address in its last word) name the frame's SPI and destination,
// both as they lie in the frame (software writes them byte-swapped), and
// whose key entry is valid with the frame's protocol (mode bit 2 ESP; bit 3
// decrypts). The advanced write-back reports word 2 bit 17 (checked), 27
// (integrity value wrong) and 28 (Macshield: another sender's SCI), and
// word 0 bits 12 (AH) and 13 (ESP).
//
// Device reset empties the tables and the receive settings; the fault
// security.ipsec_wrong_key checks received IPsec frames under a key with
// one bit flipped.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "sim/models/dovra.h"
#include "sim/models/model_part.h"

namespace sim::dovra {

class Security final : public ModelPart {
 public:
  // The port whose frames the transforms act on (they are installed as its
  // ring engine's transmit and receive security).
  explicit Security(Port& port) : port_(port) {}

  std::string_view Name() const override { return "security"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  IpsecTables tables() const;
  void SetTables(const IpsecTables& tables);

 private:
  // One receive-table command: the entry it names between its table and
  // the staging registers.
  void RxTransfer(HookContext& ctx, uint32_t command);
  void HookTransforms(RegisterFile& regs);

  Port& port_;
  mutable std::mutex mu_;  // leaf: the tables are read by tests and the frame path
  IpsecTables tables_;
  // The receive settings as last written (the receive side runs without
  // the register file's lock).
  struct Receive {
    bool ipsec_on = false;
    uint32_t ms_mode = 0;
    std::array<uint32_t, 4> ms_key{};
    uint32_t ms_sci_low = 0, ms_sci_high = 0;
  } rx_;
  uint32_t packet_number_ = 0;  // of the last Macshield frame sent
  bool wrong_key_ = false;      // the fault: receive keys read with a bit flipped
};

}  // namespace sim::dovra
