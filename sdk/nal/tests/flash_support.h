// A started library on a machine with the flash test adapter, and a bare
// adapter standing for it: its MAC registers are the adapter's BAR 0, its
// flash window BAR 1, its bit-banged flash lines the adapter's pin
// register, and its PHY slots reach the adapter's MDIO and I2C ports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "nal_test_support.h"
#include "naladapter.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "nalflashserial.h"
#include "nallibrary.h"
#include "open_support.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/flashparts.h"
#include "sim/sim_machine.h"

namespace flashtest {

inline constexpr sim::PciAddress kAdapterAt{0, 0, 6, 0};
namespace fa = sim::flashadapter;

// The test's view of the adapter, for the slot functions below.
struct Current {
  u32 registers = 0;  // mapped BAR 0
  u32 phy_address = 0;
  int acquires = 0;  // flash ownership calls that reached the module
  int releases = 0;
  int write_enables = 0;
};
inline Current g;

inline NAL_STATUS ReadMac(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  *value = NalReadRegister32(g.registers + offset);
  return NAL_SUCCESS;
}
inline NAL_STATUS WriteMac(NAL_ADAPTER_HANDLE, u32 offset, u32 value) {
  NalWriteRegister32(g.registers + offset, value);
  return NAL_SUCCESS;
}
inline NAL_STATUS WindowWriteEnable(NAL_ADAPTER_HANDLE) {
  g.write_enables++;
  NalWriteRegister32(g.registers + fa::kFlashControl, fa::kWindowWriteEnable);
  return NAL_SUCCESS;
}
inline NAL_STATUS WindowWriteDisable(NAL_ADAPTER_HANDLE) {
  NalWriteRegister32(g.registers + fa::kFlashControl, 0);
  return NAL_SUCCESS;
}
inline NAL_STATUS Acquire(NAL_ADAPTER_HANDLE, BOOLEAN) {
  g.acquires++;
  return NAL_SUCCESS;
}
inline NAL_STATUS Release(NAL_ADAPTER_HANDLE) {
  g.releases++;
  return NAL_SUCCESS;
}
// Clause-45 MDIO through the adapter's port at the current PHY address.
inline NAL_STATUS MdioRead(NAL_ADAPTER_HANDLE, u32 device, u32 reg, u16* value) {
  NalWriteRegister32(g.registers + fa::kMdioAddress, g.phy_address << 21 | device << 16 | reg);
  *value = static_cast<u16>(NalReadRegister32(g.registers + fa::kMdioData));
  return NAL_SUCCESS;
}
inline NAL_STATUS MdioWrite(NAL_ADAPTER_HANDLE, u32 device, u32 reg, u16 value) {
  NalWriteRegister32(g.registers + fa::kMdioAddress, g.phy_address << 21 | device << 16 | reg);
  NalWriteRegister32(g.registers + fa::kMdioData, value);
  return NAL_SUCCESS;
}
inline NAL_STATUS SetPhyAddress(NAL_ADAPTER_HANDLE, u32 address) {
  g.phy_address = address;
  return NAL_SUCCESS;
}
inline u32 GetPhyAddress(NAL_ADAPTER_HANDLE) {
  return g.phy_address;
}
inline NAL_STATUS I2cRead(NAL_ADAPTER_HANDLE, u16 reg, u16* value, u8 device) {
  NalWriteRegister32(g.registers + fa::kI2cAddress, static_cast<u32>(device) << 16 | reg);
  *value = static_cast<u16>(NalReadRegister32(g.registers + fa::kI2cData));
  return NalReadRegister32(g.registers + fa::kI2cFailed) == 0 ? NAL_SUCCESS : NAL_HARDWARE_FAILURE;
}
inline NAL_STATUS I2cWrite(NAL_ADAPTER_HANDLE, u16 reg, u16 value, u8 device) {
  NalWriteRegister32(g.registers + fa::kI2cAddress, static_cast<u32>(device) << 16 | reg);
  NalWriteRegister32(g.registers + fa::kI2cData, value);
  return NalReadRegister32(g.registers + fa::kI2cFailed) == 0 ? NAL_SUCCESS : NAL_HARDWARE_FAILURE;
}

class FlashMachineTest : public naltest::NalTest {
 protected:
  void Start(const sim::FlashTestAdapterConfig& config = {}) {
    auto machine = sim::BuildMinimalMachine();
    device_ = static_cast<sim::FlashTestAdapter*>(
        &machine->AddModel(std::make_unique<sim::FlashTestAdapter>(kAdapterAt, config)));
    sim::Machine::Install(std::move(machine));
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
    g = {};
    adapter_ = std::make_unique<opentest::BareAdapter>();
    g.registers = Map(0, &bar0_);
    window_ = Map(1, &bar1_);
    NAL_ADAPTER_INTERFACE& s = slots();
    s.ReadMacRegister32 = ReadMac;
    s.WriteMacRegister32 = WriteMac;
    s.ReadPhyRegister16Ex = MdioRead;
    s.WritePhyRegister16Ex = MdioWrite;
    s.SetPhyAddress = SetPhyAddress;
    s.GetPhyAddress = GetPhyAddress;
    s.ReadI2CCombined = I2cRead;
    s.WriteI2CCombined = I2cWrite;

    NAL_FLASH_INFO& info = adapter()->FlashInfo;
    info.VirtualAddress = window_;
    info.FlashSize = config.parallel ? config.parallel_flash.size : config.window_size;
    info.FlashChipSize = config.parallel ? config.parallel_flash.size : config.spi.size;
    info.FlashId = config.parallel
                       ? static_cast<u16>(config.parallel_flash.manufacturer << 8 |
                                          config.parallel_flash.device)
                       : static_cast<u16>(config.spi.jedec[0] << 8 | config.spi.jedec[1]);
    info.ControlRegister = info.DataRegister = fa::kPins;
    info.ClockMask = 0x1;
    info.ChipSelectMask = 0x2;
    info.DataOutMask = 0x4;
    info.DataInMask = 0x8;
    info.DataInShift = 3;
    info.FirmwareControlRegister = fa::kFlswControl;
    info.FirmwareDataRegister = fa::kFlswData;
    info.FirmwareCountRegister = fa::kFlswCount;
    NalWriteRegister32(g.registers + fa::kPins, 0x2);  // idle: deselected, clock low
  }

  // The serial window accessors and the window's write enable, as a family
  // with a memory-mapped serial flash installs them.
  void InstallWindowSlots() {
    NAL_ADAPTER_INTERFACE& s = slots();
    s.ReadFlash8 = _NalMemMappedReadFlash8;
    s.ReadFlash16 = _NalMemMappedReadFlash16;
    s.ReadFlash32 = _NalMemMappedReadFlash32;
    s.WriteFlash8 = _NalMemMappedWriteFlash8;
    s.WriteFlash16 = _NalMemMappedWriteFlash16;
    s.WriteFlash32 = _NalMemMappedWriteFlash32;
    s.FlashWriteEnable = WindowWriteEnable;
    s.FlashWriteDisable = WindowWriteDisable;
  }

  void InstallOwnershipSlots() {
    slots().AcquireFlashOwnership = Acquire;
    slots().ReleaseFlashOwnership = Release;
  }

  // Applies the part row of the chip's id (sizes from the chip).
  void UsePart(u16 id, u32 size) {
    NAL_FLASH_PART* part = nullptr;
    ASSERT_TRUE(_NalLookupFlashPartById(&id, &part));
    ASSERT_EQ(_NalSetFlashPartInfo(adapter(), part, size), NAL_SUCCESS);
  }

  void TearDown() override {
    if (adapter_ != nullptr) {
      NalUnmap(g.registers, static_cast<u32>(bar0_), 0, fa::kBar0Size);
      NalUnmap(window_, static_cast<u32>(bar1_), 0, length1_);
    }
    adapter_.reset();
    if (started_) NalExitOs();
    started_ = false;
    naltest::NalTest::TearDown();
  }

  NAL_ADAPTER_HANDLE handle() const { return adapter_->handle(); }
  NAL_ADAPTER_STRUCTURE* adapter() const { return adapter_->get(); }
  NAL_ADAPTER_INTERFACE& slots() const { return adapter_->slots(); }
  sim::FlashTestAdapter& device() { return *device_; }

  static std::vector<u8> Pattern(size_t size, u8 seed = 1) {
    std::vector<u8> out(size);
    for (size_t i = 0; i < size; i++) out[i] = static_cast<u8>(i * 7 + seed + (i >> 8));
    return out;
  }

 private:
  u32 Map(int bar, u64* physical) {
    *physical = device_->function().BarAddress(bar);
    u32 length = bar == 0 ? fa::kBar0Size : 0;
    if (bar == 1) {
      length = 0x1000;
      while (length < (device_->config().parallel ? device_->config().parallel_flash.size
                                                  : device_->config().window_size)) {
        length <<= 1;
      }
      length1_ = length;
    }
    u32 virtual_address = 0;
    EXPECT_EQ(NalMmap(&virtual_address, static_cast<u32>(*physical), 0, &length), NAL_SUCCESS);
    return virtual_address;
  }

  sim::FlashTestAdapter* device_ = nullptr;
  std::unique_ptr<opentest::BareAdapter> adapter_;
  bool started_ = false;
  u64 bar0_ = 0;
  u64 bar1_ = 0;
  u32 window_ = 0;
  u32 length1_ = 0;
};

}  // namespace flashtest
