// A started library with a bare adapter whose flash registers drive a
// simulated SPI flash chip through its pins.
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
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/spiflash.h"

namespace serialtest {

// One register for both roles: clock 0x1, chip select 0x2, data out 0x4,
// data in 0x8, with software access requested by 0x10 and granted by 0x20.
inline sim::SpiFlashPins SharedRegisterPins() {
  sim::SpiFlashPins pins;
  pins.control_offset = pins.data_offset = 0x1C;
  pins.clock = 0x1;
  pins.chip_select = 0x2;
  pins.data_out = 0x4;
  pins.data_in = 0x8;
  pins.request = 0x10;
  pins.grant = 0x20;
  return pins;
}

// Separate control (clock 0x40, chip select 0x80) and data registers (data
// out 0x80000, data in 0x40000), always granted.
inline sim::SpiFlashPins SplitRegisterPins() {
  sim::SpiFlashPins pins;
  pins.control_offset = 0x18;
  pins.clock = 0x40;
  pins.chip_select = 0x80;
  pins.data_offset = 0x00;
  pins.data_out = 0x80000;
  pins.data_in = 0x40000;
  return pins;
}

inline u8 ShiftOf(u32 mask) {
  u8 shift = 0;
  while (mask > 1) {
    mask >>= 1;
    shift++;
  }
  return shift;
}

inline sim::SpiFlashPort* g_port = nullptr;
inline int g_before = 0;
inline int g_after = 0;

// Hooks of the shared-register layout: request the pins, wait for the grant.
inline void RequestPins(void* adapter) {
  g_before++;
  u32 value = 0;
  NalReadMacRegister32(adapter, 0x1C, &value);
  NalWriteMacRegister32(adapter, 0x1C, value | 0x10);
  for (int i = 0; i < 100; i++) {
    NalReadMacRegister32(adapter, 0x1C, &value);
    if ((value & 0x20) != 0) return;
    NalDelayMicroseconds(1);
  }
}

inline void ReleasePins(void* adapter) {
  g_after++;
  u32 value = 0;
  NalReadMacRegister32(adapter, 0x1C, &value);
  NalWriteMacRegister32(adapter, 0x1C, value & ~0x10u);
}

class SerialFlashTest : public naltest::NalTest {
 protected:
  void Start(const sim::SpiFlashConfig& config = {},
             const sim::SpiFlashPins& pins = SharedRegisterPins()) {
    sim::Machine::Install(sim::BuildMinimalMachine());
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
    flash_ = std::make_unique<sim::SpiFlash>(config);
    port_ = std::make_unique<sim::SpiFlashPort>(*flash_, pins);
    g_port = port_.get();
    g_before = g_after = 0;
    adapter_ = std::make_unique<opentest::BareAdapter>();
    adapter_->slots().ReadMacRegister32 = [](NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
      *value = g_port->Read(offset);
      return NAL_SUCCESS;
    };
    adapter_->slots().WriteMacRegister32 = [](NAL_ADAPTER_HANDLE, u32 offset, u32 value) {
      g_port->Write(offset, value);
      return NAL_SUCCESS;
    };
    NAL_FLASH_INFO& info = adapter()->FlashInfo;
    info.ControlRegister = pins.control_offset;
    info.ClockMask = pins.clock;
    info.ChipSelectMask = pins.chip_select;
    info.DataRegister = pins.data_offset;
    info.DataOutMask = pins.data_out;
    info.DataInMask = pins.data_in;
    info.DataInShift = ShiftOf(pins.data_in);
    if (pins.request != 0) {
      info.BeforeAccess = RequestPins;
      info.AfterAccess = ReleasePins;
    }
    // Idle lines: deselected, clock low.
    NalWriteMacRegister32(handle(), pins.control_offset, pins.chip_select);
  }

  // Applies a row of the part table as identification would (no unprotect).
  void UsePart(u16 id, u32 size) {
    NAL_FLASH_PART* part = nullptr;
    ASSERT_TRUE(_NalLookupFlashPartById(&id, &part));
    adapter()->FlashInfo.Part = *part;
    adapter()->FlashInfo.Part.FlashSize = size;
    adapter()->FlashInfo.FlashId = id;
    adapter()->FlashInfo.FlashChipSize = size;
    adapter()->FlashInfo.Identified = 1;
  }

  void TearDown() override {
    adapter_.reset();
    if (started_) NalExitOs();
    g_port = nullptr;
    naltest::NalTest::TearDown();
  }

  // The frames that began with opcode.
  std::vector<std::vector<uint8_t>> FramesOf(uint8_t opcode) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& frame : flash_->frames()) {
      if (!frame.empty() && frame[0] == opcode) out.push_back(frame);
    }
    return out;
  }
  // The non-empty frames, first bytes only (commands and addresses).
  std::vector<std::vector<uint8_t>> Commands(size_t bytes) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& frame : flash_->frames()) {
      if (frame.empty()) continue;
      out.emplace_back(frame.begin(), frame.begin() + std::min(bytes, frame.size()));
    }
    return out;
  }

  NAL_ADAPTER_HANDLE handle() const { return adapter_->handle(); }
  NAL_ADAPTER_STRUCTURE* adapter() const { return adapter_->get(); }

  std::unique_ptr<sim::SpiFlash> flash_;
  std::unique_ptr<sim::SpiFlashPort> port_;
  std::unique_ptr<opentest::BareAdapter> adapter_;
  bool started_ = false;
};

}  // namespace serialtest
