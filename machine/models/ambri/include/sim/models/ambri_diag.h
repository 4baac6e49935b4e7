// The registers of the Ambri model that the family's diagnostic tests
// exercise beyond what the MAC, ring and server parts hold: a part of
// AmbriDevice. It declares the registers no other part of the group holds
// and sets the test masks and reset values of those the other parts declare.
//
// Behaviour:
//   register-test registers  every register of the pattern tables keeps
//             exactly the bits the tables check (0x0038 VET, 0x2820 RDTR,
//             0x0408/0x040C of the first generation, the 0x2800/0x3800
//             registers of the first rings), with the reset
//             values of the reset-value table: FCAL 0x00C28001, FCAH 0x100,
//             FCT 0x8808, VET 0x81008100, and CTRL bit 9 on the server
//             groups, EECD bits 5:4 = 01 (flash writes disabled) on AmbriY
//             to AmbriAC and bit 19 on AmbriAB and AmbriAC, EERD bits 1:0 on AmbriAD and later, and the CTRL,
//             RCTL and TCTL values of AmbriAF; CTRL bit 26 (the device
//             reset) brings them back
//   thermal sensor (0x8100-0x811C, AmbriAB and later)  the temperature is
//             what 0x8100 holds (bits 8:0, bit 8 negative; set by the test)
//             unless the override (0x811C bit 31) supplies bits 8:0, which
//             0x8100 then reads; each threshold register
//             holds the alarm temperature in bits 7:0 and the hysteresis in
//             bits 23:16: an alarm sets above the threshold and clears below
//             threshold - hysteresis; 0x8110 bit 30 low, bit 1 middle,
//             bit 0 high alarm, and with each alarm its threshold's
//             crossing bit (29 low, 21 middle, 13 high), whatever the
//             threshold's enable bit 24
//   packet buffer (below AmbriZ)  64 KiB behind a direct window at 0x10000:
//             its first 4 KiB read-write registers (PACKET_BUFFER, so
//             faults reach them), the rest plain memory where no other
//             register is; AmbriY shows 4 KiB of it at a time (FIFO_WINDOW),
//             the page chosen by FIFO_PAGE (0x3400)
//   management engine (the RVX board, nalids::kAmbriRvxDeviceId)  0x0034
//             bit 27 reads 1 (the engine is there); FWSM starts in firmware
//             mode 011 (bits 3:1, running); RVX_SELF_TEST (0x5B6C) holds what
//             was written, and while its bits 15:0 are 0 it reads the
//             self-test result 0x119 in them once the firmware has finished
//             a self-test command (0x42) through the host interface
//   shadow-RAM commit (AmbriAD to AmbriAF)  FLASH_CONTROL (0x12010,
//             read-only) bit 6 reads 1 when the board has its flash (the
//             server part's EECD bit 19); a flash update (EECD bit 23)
//             that the server part accepts keeps bit 22 (commit busy) set
//             for kFlashUpdateNs, then copies the shadow RAM (the NVM
//             words, at most one 4 KiB sector) into the inactive flash
//             sector and makes it the active one: bit 25 (the active
//             sector) flips, and the flash from byte (bit 25) << 12 holds
//             the shadow RAM. The active sector survives resets
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kThermalReading = 0x8100;
inline constexpr uint32_t kThermalLow = 0x8104;
inline constexpr uint32_t kThermalMiddle = 0x8108;
inline constexpr uint32_t kThermalHigh = 0x810C;
inline constexpr uint32_t kThermalAlarms = 0x8110;
inline constexpr uint32_t kThermalOverride = 0x811C;
inline constexpr uint32_t kFifoPage = 0x3400;
inline constexpr uint32_t kFifoWindow = 0x10000;
inline constexpr uint32_t kFifoPageBytes = 4096;
inline constexpr uint32_t kPacketBufferBytes = 64 * 1024;
inline constexpr uint32_t kRvxPresent = 0x0034;
inline constexpr uint32_t kRvxPresentBit = 1u << 27;
inline constexpr uint32_t kFirmwareState = 0x5B54;
inline constexpr uint32_t kFirmwareModeRunning = 0x3 << 1;
inline constexpr uint32_t kRvxSelfTest = 0x5B6C;
inline constexpr uint32_t kRvxSelfTestPassed = 0x119;
inline constexpr uint8_t kRvxSelfTestCommand = 0x42;
inline constexpr uint32_t kHostIfCommand = 0x8800;  // the host-interface RAM's first byte
inline constexpr uint32_t kHostIfControl = 0x8F00;
inline constexpr uint32_t kFlashControl = 0x12010;
inline constexpr uint32_t kFlashControlPresent = 1u << 6;
inline constexpr uint32_t kFlashControlBusy = 1u << 22;
inline constexpr uint32_t kFlashControlSector = 1u << 25;
inline constexpr uint32_t kFlashSectorBytes = 0x1000;

class DiagPart : public ModelPart {
 public:
  std::string_view Name() const override { return "diag"; }
  explicit DiagPart(uint16_t device_id);

  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  // The bits this part adds to an EECD read.
  uint32_t EecdBits() const;
  // FLASH_CONTROL's value; server_bits are those the server part adds to
  // an EECD read.
  uint32_t FlashControl(HookContext& ctx, uint32_t server_bits) const;
  // An EECD write, with the server part's EECD bits as they were before it.
  void EecdWritten(HookContext& ctx, uint32_t written, uint32_t server_bits);
  // Where a shadow-RAM commit copies the shadow RAM to: the byte offset of
  // the flash sector it fills.
  void SetShadowRamCommit(std::function<void(uint32_t)> copy) { commit_copy_ = std::move(copy); }
  // A device reset: the alarms clear.
  void Reset(HookContext& ctx) override;

 private:
  int CurrentTemperature(HookContext& ctx) const;
  void UpdateAlarms(HookContext& ctx);

  unsigned type_;                        // the hardware-code MAC type of the device
  bool rvx_;                             // the board with the management engine
  bool alarm_[3] = {};                   // low, middle, high
  std::vector<uint32_t> packet_buffer_;  // AmbriY's paged packet buffer
  std::function<void(uint32_t)> commit_copy_;
  bool active_sector_ = false;  // EECD bit 25 (AmbriAD to AmbriAF)
  uint64_t commit_busy_until_ns_ = 0;
};

}  // namespace sim::ambri
