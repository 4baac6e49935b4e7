// A serial NOR flash chip at pin level, and the register bits that drive its
// pins in an adapter.
//
// SpiFlash: chip select (active low), clock, data in (to the chip) and data
// out (from the chip). The chip samples data in on the rising clock edge and
// changes data out on the falling edge (mode 0), so the first bit of a reply
// is on the line as soon as the last command bit has been clocked in.
// Commands: 0x9F JEDEC id (manufacturer, type, capacity code), the legacy
// ids 0x90/0xAB (three address bytes first) and 0x15, 0x03 read, 0x05 read
// status (bit 0 busy, bit 1 write-enable latch), 0x06/0x04 write enable and
// disable, 0x50 enable status write, 0x01 write status, 0x02 program (page
// wraps within its page), 0xAD/0xAF auto-address-increment programming
// (word and byte), sector and block erases by opcode, chip erase. Programs
// only clear bits (NOR). Writes, erases and status writes take effect when
// chip select rises and need the write-enable latch; while busy the chip
// answers only read status. Busy lasts a set amount of clock time.
//
// The same chip serves a memory window of its adapter: WindowProgram
// programs one byte (NOR) while the adapter allows window writes.
//
// A DataFlash part (dataflash = true) answers its own status command 0xD7
// (bit 7 ready, bit 0 power-of-two page size), programs with 0x82, erases
// the chip with C7 94 80 9A and pages or blocks by the opcodes of `erases`
// without a write-enable latch, and takes
// the one-time page-size command 3D 2A 80 A6, which applies at the next
// power cycle.
//
// SpiFlashPort: the chip's pins as bits of a control and a data register,
// with an optional request bit whose grant bit follows it; the pins move
// only while access is granted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace sim {

struct SpiFlashConfig {
  uint32_t size = 0x10000;
  uint8_t jedec[3] = {0xEF, 0x40, 0x10};
  uint16_t legacy_id_90 = 0xFFFF;
  uint16_t legacy_id_ab = 0xFFFF;
  uint16_t legacy_id_15 = 0xFFFF;
  uint32_t page_size = 256;
  // Erase opcode -> bytes erased (aligned to that size).
  std::map<uint8_t, uint32_t> erases = {
      {0x20, 0x1000}, {0xD7, 0x1000}, {0x52, 0x8000}, {0xD8, 0x10000}};
  std::vector<uint8_t> chip_erases = {0xC7, 0x60, 0x62};
  uint64_t program_ns = 10'000;
  uint64_t erase_ns = 50'000'000;
  uint64_t chip_erase_ns = 500'000'000;
  uint8_t status = 0;   // power-up status (protection bits 2 to 7)
  bool present = true;  // an absent chip leaves data out high
  bool dataflash = false;
  bool power_of_two_pages = false;  // DataFlash: the page size at power-up
};

class SpiFlash {
 public:
  explicit SpiFlash(const SpiFlashConfig& config = {});

  // Pin levels from the adapter side; edges act on a change.
  void SetPins(bool chip_select_high, bool clock_high, bool data_in);
  bool DataOut() const;

  // A whole frame: the bytes sent, then reply_bytes bytes clocked in.
  std::vector<uint8_t> Transfer(const std::vector<uint8_t>& out, size_t reply_bytes);
  // Frame pieces for an interface that keeps a frame open across commands.
  void Select();
  void SendBytes(const std::vector<uint8_t>& out);
  std::vector<uint8_t> ReceiveBytes(size_t count);
  void Deselect();

  // Programs one byte through the adapter's window (NOR: clears bits only).
  void WindowProgram(uint32_t address, uint8_t value);
  // DataFlash: applies a page-size change as a power cycle does.
  void PowerCycle();
  bool power_of_two_pages() const { return power_of_two_; }

  std::vector<uint8_t>& memory() { return memory_; }
  uint8_t status() const { return status_; }
  bool Busy() const;
  // Makes the chip read busy for this long from now (tests of timeouts).
  void HoldBusy(uint64_t ns);
  // The bytes the adapter sent, one entry per chip-select frame.
  const std::vector<std::vector<uint8_t>>& frames() const { return frames_; }
  void ClearFrames() { frames_.clear(); }

 private:
  void Begin();
  void End();
  void ByteIn(uint8_t byte);
  uint8_t ReplyByte();
  void StartBusy(uint64_t ns);
  uint32_t Address(size_t at) const;

  SpiFlashConfig config_;
  std::vector<uint8_t> memory_;
  uint8_t status_ = 0;  // bits 2 to 7 stored; busy and the latch are derived
  bool latch_ = false;
  bool status_write_enabled_ = false;
  uint64_t busy_until_ns_ = 0;
  // Auto-address-increment programming in progress.
  bool aai_ = false;
  uint32_t aai_address_ = 0;
  bool power_of_two_ = false;
  bool power_of_two_pending_ = false;

  bool cs_high_ = true;
  bool clock_high_ = false;
  bool out_ = true;
  std::vector<uint8_t> in_;  // bytes of the current frame
  uint8_t shift_in_ = 0;
  int bits_in_ = 0;
  uint8_t shift_out_ = 0xFF;
  int bits_out_ = 0;
  uint32_t replies_ = 0;  // reply bytes started in this frame
  std::vector<std::vector<uint8_t>> frames_;
};

struct SpiFlashPins {
  uint32_t control_offset = 0;
  uint32_t clock = 0x1;
  uint32_t chip_select = 0x2;
  uint32_t data_offset = 0;
  uint32_t data_out = 0x4;  // adapter -> chip
  uint32_t data_in = 0x8;   // chip -> adapter
  uint32_t request = 0;     // 0: always granted
  uint32_t grant = 0;
};

class SpiFlashPort {
 public:
  SpiFlashPort(SpiFlash& flash, const SpiFlashPins& pins);
  // The adapter's view of the two registers (other offsets read 0).
  uint32_t Read(uint32_t offset);
  void Write(uint32_t offset, uint32_t value);
  bool Handles(uint32_t offset) const {
    return offset == pins_.control_offset || offset == pins_.data_offset;
  }
  // Register writes made, for tests counting accesses.
  uint64_t writes() const { return writes_; }

 private:
  void Drive();

  SpiFlash& flash_;
  SpiFlashPins pins_;
  uint32_t control_;
  uint32_t data_ = 0;
  uint64_t writes_ = 0;
};

}  // namespace sim
