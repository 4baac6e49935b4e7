// Flash and NVM parts that any family model can embed, and a small PCI
// adapter exposing them through registers for the tests of the generic
// flash code.
//
// ParallelFlash: a byte-wide NOR chip behind a memory window. Unlock cycles
// (AA at 0x5555, 55 at 0x2AAA, then the command at 0x5555): A0 programs the
// next byte written, 80 + AA 55 10 erases the chip, 90 enters autoselect
// (offset 0 reads the manufacturer, 1 the device), F0 leaves it. The second
// command set: 40 then a byte at its offset programs it, C0 selects
// program-verify (reads return the cell); 20 20 erases the chip, A0 at an
// offset selects erase-verify of that cell. While a program or erase runs,
// reads return the status byte whose bit 6 (DQ6) toggles on every read.
// Programs only clear bits. A page-mode chip takes the bytes of one page
// after A0 and programs them when the page is left or read.
//
// FlswEngine: the firmware-assisted flash interface over a byte memory:
// control (23:0 address, 27:24 opcode 0 read, 1 write, 2 erase 4 KB sector,
// 3 erase all; 28 accepted; 29 busy; 30 done), data (one dword per
// transfer) and byte count (below 4096) registers.
//
// NvrPhy: an outside PHY whose NVR interface (MDIO device 0x1E) issues SPI
// commands to a SpiFlash behind it: register 0x0100 (7:0 opcode, 8 busy,
// 10 keep the frame open, 14 write, 15 execute), address 0x0102/0x0103
// (advancing over consecutive data commands), data 0x0104/0x0105 and the
// lengths in 0xC450 (10:8 data, 6:4 dummy, 1:0 address bytes). Commands run
// only while the host holds the interface (0xC452 = 3). Device 1 register 0
// bit 15 is the PHY reset, which clears after a while.
//
// CortinaPhy: an outside PHY at an I2C device address or MDIO address with
// chip id 0x03E5 in register 0, an EEPROM command interface (0x5005
// command 1 read / 2 write, 0x5006 bit 0 done, 0x5007 address, 0x5008 read
// data, 0x5009 write data), reload on 0xDEAD written to 0x000D and the
// firmware version in 0x0024. Its EEPROM decodes only the address bits it
// has (sim::Eeprom), so an address beyond its size wraps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/machine.h"
#include "sim/model.h"
#include "sim/models/eeprom.h"
#include "sim/models/spiflash.h"
#include "sim/sim_machine.h"

namespace sim {

struct ParallelFlashConfig {
  uint32_t size = 0x10000;
  uint8_t manufacturer = 0xBF;
  uint8_t device = 0xB4;
  uint64_t program_ns = 20'000;
  uint64_t erase_ns = 5'000'000;
  uint32_t page_size = 0;           // > 0: A0 loads a page of bytes (written while in one page)
  bool verify_command_set = false;  // 40/C0 programming and 20 20 erase
  bool stuck_cells = false;         // programs take no effect (write failures)
};

class ParallelFlash {
 public:
  explicit ParallelFlash(const ParallelFlashConfig& config = {});
  uint8_t Read(uint32_t offset);
  void Write(uint32_t offset, uint8_t value);
  std::vector<uint8_t>& memory() { return memory_; }
  // Bytes programmed since the start, in order (offset, value).
  const std::vector<std::pair<uint32_t, uint8_t>>& programs() const { return programs_; }
  // Program commands (unlock cycle A0) taken, one per byte or per page.
  uint32_t program_commands() const { return program_commands_; }

 private:
  enum class State {
    kRead,
    kUnlock1,
    kUnlock2,
    kProgram,
    kErase1,
    kErase2,
    kErase3,
    kErase4,
    kAutoselect,
    kCommandProgram,
    kCommandVerify,
    kEraseSecond,
    kEraseVerify
  };
  bool Busy() const;
  void Program(uint32_t offset, uint8_t value);

  ParallelFlashConfig config_;
  std::vector<uint8_t> memory_;
  std::vector<std::pair<uint32_t, uint8_t>> programs_;
  State state_ = State::kRead;
  bool autoselect_ = false;
  uint64_t busy_until_ns_ = 0;
  uint8_t toggle_ = 0;
  uint32_t program_commands_ = 0;
  int64_t page_ = -1;  // the page being loaded
};

class FlswEngine {
 public:
  FlswEngine(std::vector<uint8_t>& memory, uint64_t transfer_ns = 2'000,
             uint64_t erase_ns = 1'000'000);
  uint32_t ReadControl();
  void WriteControl(uint32_t value);
  uint32_t ReadData();
  void WriteData(uint32_t value);
  void WriteCount(uint32_t value) { count_ = value; }
  uint32_t count() const { return count_; }
  // The next command is rejected (bit 28 stays clear).
  void RejectNext() { reject_next_ = true; }
  // Commands accepted so far (the control value written).
  const std::vector<uint32_t>& commands() const { return commands_; }
  // Virtual time of each accepted command.
  const std::vector<uint64_t>& command_times() const { return command_times_; }

 private:
  bool Busy() const;
  void StartBusy(uint64_t ns);

  std::vector<uint8_t>& memory_;
  uint64_t transfer_ns_;
  uint64_t erase_ns_;
  uint32_t control_ = 0;
  uint32_t count_ = 0;
  uint32_t address_ = 0;
  uint32_t remaining_ = 0;  // bytes of the command still to move
  uint32_t opcode_ = 0;
  bool accepted_ = false;
  bool reject_next_ = false;
  uint64_t busy_until_ns_ = 0;
  std::vector<uint32_t> commands_;
  std::vector<uint64_t> command_times_;
};

class NvrPhy {
 public:
  explicit NvrPhy(SpiFlash& flash, uint16_t firmware_id = 0x0305);
  uint16_t Read(uint32_t device, uint32_t reg);
  void Write(uint32_t device, uint32_t reg, uint16_t value);
  // The NVR reads busy (bit 8) for this long from now.
  void HoldNvrBusy(uint64_t ns);
  uint16_t Get(uint32_t device, uint32_t reg) const;
  void Set(uint32_t device, uint32_t reg, uint16_t value);
  // Commands executed (the value written to 0x0100).
  const std::vector<uint16_t>& commands() const { return commands_; }

 private:
  void Execute(uint16_t command);

  SpiFlash& flash_;
  std::map<uint32_t, uint16_t> registers_;  // device << 16 | register
  uint64_t nvr_busy_until_ns_ = 0;
  uint64_t reset_until_ns_ = 0;
  bool frame_open_ = false;
  uint32_t address_ = 0;
  std::vector<uint16_t> commands_;
};

struct CortinaPhyConfig {
  uint32_t eeprom_bytes = 0x2000;  // a power of two, at least 2
  uint16_t firmware_version = 0x1234;
  uint64_t command_ns = 50'000;
};

class CortinaPhy {
 public:
  explicit CortinaPhy(const CortinaPhyConfig& config = {});
  uint16_t Read(uint32_t reg);
  void Write(uint32_t reg, uint16_t value);
  uint8_t EepromByte(uint32_t address) const;
  void SetEepromByte(uint32_t address, uint8_t value);
  uint32_t eeprom_bytes() const { return eeprom_.size_in_words() * 2; }
  // The done bit never sets (a dead EEPROM).
  void SetStuck(bool stuck) { stuck_ = stuck; }
  // Writes fail from this EEPROM address on (the done bit never sets).
  void FailWritesAt(uint32_t address) { fail_at_ = address; }
  // Byte addresses written, in order.
  const std::vector<uint32_t>& writes() const { return writes_; }
  uint32_t reloads() const { return reloads_; }
  uint16_t reg(uint32_t r) const;
  // A reset of the chip: the stored registers are lost, the EEPROM stays.
  void ClearRegisters() {
    registers_.clear();
    command_failed_ = false;
  }

 private:
  CortinaPhyConfig config_;
  Eeprom eeprom_;
  std::map<uint32_t, uint16_t> registers_;
  uint64_t done_at_ns_ = 0;
  bool stuck_ = false;
  uint32_t fail_at_ = 0xFFFFFFFF;
  bool command_failed_ = false;
  std::vector<uint32_t> writes_;
  uint32_t reloads_ = 0;
};

// ---- The test adapter ----

inline constexpr char kFlashTestAdapterModel[] = "flash-test-adapter";

namespace flashadapter {

// BAR 0 registers.
inline constexpr uint32_t kFlashControl = 0x0010;  // bit 0: window writes allowed
inline constexpr uint32_t kWindowWriteEnable = 0x1;
inline constexpr uint32_t kPins = 0x001C;  // clock 0x1, select 0x2, out 0x4, in 0x8
inline constexpr uint32_t kFlswControl = 0x0100;
inline constexpr uint32_t kFlswData = 0x0104;
inline constexpr uint32_t kFlswCount = 0x0108;
inline constexpr uint32_t kMdioAddress = 0x0200;  // phy << 21 | device << 16 | register
inline constexpr uint32_t kMdioData = 0x0204;
inline constexpr uint32_t kI2cAddress = 0x0300;  // device address << 16 | register
inline constexpr uint32_t kI2cData = 0x0304;
inline constexpr uint32_t kI2cFailed = 0x0308;  // 1 after an access no device answered
inline constexpr uint32_t kBar0Size = 0x1000;

}  // namespace flashadapter

struct FlashTestAdapterConfig {
  SpiFlashConfig spi;
  bool parallel = false;  // the window shows the parallel chip, not the SPI one
  ParallelFlashConfig parallel_flash;
  uint32_t window_size = 0x10000;  // bytes of the SPI chip the window shows
  SpiFlashConfig phy_flash = {.size = 0x10000, .jedec = {0x1F, 0x45, 0x01}};
  uint8_t nvr_phy_address = 1;
  CortinaPhyConfig cortina;
  uint8_t cortina_i2c_address = 0xBE;
  uint8_t cortina_mdio_address = 5;
};

class FlashTestAdapter : public DeviceModel {
 public:
  FlashTestAdapter(const PciAddress& at, const FlashTestAdapterConfig& config = {});
  ~FlashTestAdapter() override;

  SpiFlash& spi() { return *spi_; }
  ParallelFlash& parallel() { return *parallel_; }
  FlswEngine& flsw() { return *flsw_; }
  SpiFlash& phy_flash() { return *phy_flash_; }
  NvrPhy& nvr_phy() { return *nvr_phy_; }
  CortinaPhy& cortina() { return *cortina_; }
  const FlashTestAdapterConfig& config() const { return config_; }
  // Window writes seen while window writes were not allowed.
  uint32_t refused_window_writes() const { return refused_window_writes_; }

 private:
  class Registers;
  class Window;
  friend class Registers;
  friend class Window;

  FlashTestAdapterConfig config_;
  std::mutex mutex_;  // one access at a time across both BARs
  std::unique_ptr<SpiFlash> spi_;
  std::unique_ptr<SpiFlashPort> port_;
  std::unique_ptr<ParallelFlash> parallel_;
  std::unique_ptr<FlswEngine> flsw_;
  std::unique_ptr<SpiFlash> phy_flash_;
  std::unique_ptr<NvrPhy> nvr_phy_;
  std::unique_ptr<CortinaPhy> cortina_;
  std::unique_ptr<Registers> registers_;
  std::unique_ptr<Window> window_;
  uint32_t flash_control_ = 0;
  uint32_t mdio_address_ = 0;
  uint32_t i2c_address_ = 0;
  uint32_t i2c_failed_ = 0;
  uint32_t refused_window_writes_ = 0;
};

}  // namespace sim
