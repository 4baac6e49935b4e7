// The flash test adapter: BAR 0 holds the flash control register, the
// bit-banged pins of the SPI chip, the firmware-assisted flash registers,
// and an MDIO and an I2C port to the outside PHYs; BAR 1 is the flash
// window onto the SPI chip (or onto the parallel chip).
#include <algorithm>

#include "naldevids.h"
#include "sim/models/flashparts.h"

namespace sim {

namespace fa = flashadapter;

namespace {

// A BAR decodes a power of two, so window sizes are rounded up, with a floor of 4 KB: 0x18000
// gives 0x20000, and 0x200 gives 0x1000. The loop ends because the callers pass sizes that fit in
// 32 bits.
uint64_t PowerOfTwoAtLeast(uint64_t n) {
  uint64_t size = 0x1000;
  while (size < n) size <<= 1;
  return size;
}

}  // namespace

class FlashTestAdapter::Registers : public MmioTarget {
 public:
  explicit Registers(FlashTestAdapter& owner) : a_(owner) {}

  // Reads can change state: the data registers advance a transfer or reach a PHY, so a repeated
  // read need not return the same value. The private helpers run with the mutex held and must not
  // lock it again.
  uint64_t Read(uint64_t offset, unsigned) override {
    std::lock_guard<std::mutex> lock(a_.mutex_);
    switch (offset) {
      case fa::kFlashControl:
        return a_.flash_control_;
      case fa::kPins:
        return a_.port_->Read(fa::kPins);
      case fa::kFlswControl:
        return a_.flsw_->ReadControl();
      case fa::kFlswData:
        return a_.flsw_->ReadData();
      case fa::kFlswCount:
        return a_.flsw_->count();
      case fa::kMdioAddress:
        return a_.mdio_address_;
      case fa::kMdioData:
        return MdioRead();
      case fa::kI2cAddress:
        return a_.i2c_address_;
      case fa::kI2cData:
        return I2cRead();
      case fa::kI2cFailed:
        return a_.i2c_failed_;
      default:
        return 0;
    }
  }

  // The mutex is shared with the window, because both BARs reach the same SPI memory. The I2C
  // failure flag has no case here, so writes to it are dropped.
  void Write(uint64_t offset, unsigned, uint64_t value) override {
    std::lock_guard<std::mutex> lock(a_.mutex_);
    const uint32_t v = static_cast<uint32_t>(value);
    switch (offset) {
      case fa::kFlashControl:
        a_.flash_control_ = v;
        break;
      case fa::kPins:
        a_.port_->Write(fa::kPins, v);
        break;
      case fa::kFlswControl:
        a_.flsw_->WriteControl(v);
        break;
      case fa::kFlswData:
        a_.flsw_->WriteData(v);
        break;
      case fa::kFlswCount:
        a_.flsw_->WriteCount(v);
        break;
      case fa::kMdioAddress:
        a_.mdio_address_ = v;
        break;
      case fa::kMdioData:
        MdioWrite(static_cast<uint16_t>(v));
        break;
      case fa::kI2cAddress:
        a_.i2c_address_ = v;
        break;
      case fa::kI2cData:
        I2cWrite(static_cast<uint16_t>(v));
        break;
      default:
        break;
    }
  }

 private:
  // The address register stays latched between data accesses. With 0x003E0100 these three give PHY
  // 1, device 0x1E, register 0x0100.
  uint32_t Phy() const { return (a_.mdio_address_ >> 21) & 0x1F; }
  uint32_t Device() const { return (a_.mdio_address_ >> 16) & 0x1F; }
  uint32_t Reg() const { return a_.mdio_address_ & 0xFFFF; }

  uint16_t MdioRead() {
    if (Phy() == a_.config_.nvr_phy_address) return a_.nvr_phy_->Read(Device(), Reg());
    // This PHY answers on MDIO device 0 only; its other device numbers read 0xFFFF like an absent
    // PHY.
    if (Phy() == a_.config_.cortina_mdio_address && Device() == 0) return a_.cortina_->Read(Reg());
    return 0xFFFF;  // nobody answers
  }
  void MdioWrite(uint16_t value) {
    if (Phy() == a_.config_.nvr_phy_address) a_.nvr_phy_->Write(Device(), Reg(), value);
    if (Phy() == a_.config_.cortina_mdio_address && Device() == 0) a_.cortina_->Write(Reg(), value);
  }
  // Each I2C data access refreshes the failure flag here, so it describes the last data access;
  // writing the address register alone leaves it unchanged. With the default configuration
  // 0x00BE0024 selects register 0x0024 and clears the flag.
  bool CortinaAddressed() {
    a_.i2c_failed_ = ((a_.i2c_address_ >> 16) & 0xFF) == a_.config_.cortina_i2c_address ? 0 : 1;
    return a_.i2c_failed_ == 0;
  }
  uint16_t I2cRead() {
    return CortinaAddressed() ? a_.cortina_->Read(a_.i2c_address_ & 0xFFFF) : 0xFFFF;
  }
  void I2cWrite(uint16_t value) {
    if (CortinaAddressed()) a_.cortina_->Write(a_.i2c_address_ & 0xFFFF, value);
  }

  FlashTestAdapter& a_;
};

class FlashTestAdapter::Window : public MmioTarget {
 public:
  explicit Window(FlashTestAdapter& owner) : a_(owner) {}

  // Bytes are fetched in ascending order, the lowest offset into bits 7:0. On the parallel chip
  // each byte is a bus read of its own, so a 4-byte read of a busy chip flips DQ6 four times and
  // leaves it where it was: polling for the toggle needs byte reads.
  uint64_t Read(uint64_t offset, unsigned size) override {
    std::lock_guard<std::mutex> lock(a_.mutex_);
    uint64_t value = 0;
    for (unsigned i = 0; i < size; i++) {
      value |= static_cast<uint64_t>(ReadByte(static_cast<uint32_t>(offset + i))) << (8 * i);
    }
    return value;
  }

  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    std::lock_guard<std::mutex> lock(a_.mutex_);
    for (unsigned i = 0; i < size; i++) {
      WriteByte(static_cast<uint32_t>(offset + i), static_cast<uint8_t>(value >> (8 * i)));
    }
  }

 private:
  uint8_t ReadByte(uint32_t at) {
    if (a_.config_.parallel) return a_.parallel_->Read(at);
    // The BAR may be larger than the window because of the rounding; the excess reads as erased
    // flash. Inside the window, offsets past the chip's end wrap.
    if (at >= a_.config_.window_size) return 0xFF;
    return a_.spi_->memory()[at % a_.spi_->memory().size()];
  }
  void WriteByte(uint32_t at, uint8_t value) {
    if (a_.config_.parallel) {
      a_.parallel_->Write(at, value);
    } else if (at < a_.config_.window_size) {
      if ((a_.flash_control_ & fa::kWindowWriteEnable) != 0) {
        a_.spi_->WindowProgram(at, value);
      } else {
        // Counted per byte, so one refused 4-byte write adds four. The parallel chip is not gated
        // by the enable bit, and writes past the window are dropped uncounted.
        a_.refused_window_writes_++;
      }
    }
  }

  FlashTestAdapter& a_;
};

FlashTestAdapter::FlashTestAdapter(const PciAddress& at, const FlashTestAdapterConfig& config)
    : config_(config),
      spi_(std::make_unique<SpiFlash>(config.spi)),
      parallel_(std::make_unique<ParallelFlash>(config.parallel_flash)),
      phy_flash_(std::make_unique<SpiFlash>(config.phy_flash)),
      cortina_(std::make_unique<CortinaPhy>(config.cortina)) {
  SpiFlashPins pins;
  // One register carries both the control and the data pins.
  pins.control_offset = pins.data_offset = fa::kPins;
  port_ = std::make_unique<SpiFlashPort>(*spi_, pins);
  // The engine keeps a reference to the SPI chip's memory, so it works on that chip even when the
  // window shows the parallel one. The chips are declared before their users and therefore outlive
  // them on destruction.
  flsw_ = std::make_unique<FlswEngine>(spi_->memory());
  nvr_phy_ = std::make_unique<NvrPhy>(*phy_flash_);
  registers_ = std::make_unique<Registers>(*this);
  window_ = std::make_unique<Window>(*this);

  Type0Header h;
  h.vendor_id = nalids::kVendorId;
  h.device_id = nalids::kSimTestDeviceId;
  h.class_code = 0x020000;
  h.bars[0] = {BarKind::kMemory32, fa::kBar0Size};
  const uint64_t window = config.parallel ? config.parallel_flash.size : config.window_size;
  h.bars[1] = {BarKind::kMemory32, PowerOfTwoAtLeast(window)};
  PciDevice& f = AddFunction(at);
  f.BuildType0(h);
  f.AttachBar(0, registers_.get());
  f.AttachBar(1, window_.get());
}

// Defined here because the unique_ptr members need Registers and Window to be complete types.
FlashTestAdapter::~FlashTestAdapter() = default;

namespace {

ModelRegistrar kRegistrar(kFlashTestAdapterModel, [](ModelContext& ctx) {
  FlashTestAdapterConfig config;
  // The chip size is read first because window_size takes it for its other arguments. The parallel
  // chip keeps its default size.
  config.spi.size = static_cast<uint32_t>(ctx.params.Size("flash_size", 0x10000, 0x1000000));
  config.window_size =
      static_cast<uint32_t>(ctx.params.Size("window_size", config.spi.size, config.spi.size));
  config.parallel = ctx.params.Bool("parallel", false);
  return std::make_unique<FlashTestAdapter>(ctx.address, config);
});

}  // namespace

}  // namespace sim
