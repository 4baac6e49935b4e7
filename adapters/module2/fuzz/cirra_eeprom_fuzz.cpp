// Feeds arbitrary EEPROM contents and register answers to the Cirra
// hardware initialisation: the image read over the Microwire pins with its
// checksum and signature, the device ID that picks the optics, the MAC
// address taken from the image, the bus information and the link check.
// Each must end with a result, keep the record's enumerations in range,
// write only inside the 128 KiB register set and only receive-address
// entries 0 to 2, and leave a valid MAC address when it succeeds.
//
// Input: one byte of settings (bit 2: a current MAC address already set),
// 128 bytes of EEPROM (64 little-endian words; missing words read 0xFFFF),
// then the answers of every other register read in order as little-endian
// dwords (past them every read answers 0).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cirra_i.h"
#include "naladapter.h"
#include "nalcodes.h"
#include "naldevids.h"
#include "sim/models/eeprom.h"
#include "sim/models/serial_eeprom.h"

namespace {

struct State {
  sim::Eeprom eeprom{CIRR_EEPROM_WORDS};
  std::unique_ptr<sim::SerialEepromSlave> slave;
  u32 eec = 0;
  u64 now_ns = 0;
  const uint8_t* answers = nullptr;
  size_t answer_count = 0;
  size_t next_answer = 0;
};

State g;
struct cirr_hw g_hw = {};

sim::SerialEepromSlave::Pins PinsOf(u32 v) {
  return {(v & CIRR_EEC_SK) != 0, (v & CIRR_EEC_CS) != 0, (v & CIRR_EEC_DI) != 0};
}

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Offset > 0x1FFFC) __builtin_trap();
  g.now_ns += 1000;
  if (Offset == CIRR_EEC) {
    *Value = (g.eec & 0x37) | (g.slave->DataOut(g.now_ns) ? CIRR_EEC_DO : 0);
    return NAL_SUCCESS;
  }
  u32 v = 0;
  if (g.next_answer < g.answer_count) {
    std::memcpy(&v, g.answers + 4 * g.next_answer, 4);
    g.next_answer++;
  }
  *Value = v;
  return NAL_SUCCESS;
}

NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32 Offset, u32 Value) {
  if (Offset > 0x1FFFC) __builtin_trap();
  // Receive addresses exist for entries 0 to 2 only.
  if (Offset >= 0x198 && Offset < 0x200) __builtin_trap();
  g.now_ns += 1000;
  if (Offset == CIRR_EEC) {
    g.slave->PinsWritten(g.now_ns, PinsOf(g.eec), PinsOf(Value));
    g.eec = Value;
  }
  return NAL_SUCCESS;
}

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    (void)_NalAddAdapterHandle(a);
    a->PrivateData = &g_hw;
    a->MacType = NAL_CIRRA_MAC_TYPE;
    a->NalInterface.ReadMacRegister32 = ReadRegister;
    a->NalInterface.WriteMacRegister32 = WriteRegister;
    return a;
  }();
  return adapter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  NAL_ADAPTER_STRUCTURE* adapter = Adapter();
  const u8 settings = data[0];
  std::vector<u16>& words = g.eeprom.words();
  std::fill(words.begin(), words.end(), 0xFFFF);
  const size_t eeprom_bytes = std::min<size_t>(size - 1, 2 * CIRR_EEPROM_WORDS);
  for (size_t i = 0; i + 1 < eeprom_bytes; i += 2) {
    words[i / 2] = static_cast<u16>(data[1 + i] | data[2 + i] << 8);
  }
  g.slave = std::make_unique<sim::SerialEepromSlave>(g.eeprom, sim::SerialEepromBus::kMicrowire,
                                                     6, 0);
  g.eec = 0;
  g.answers = data + 1 + eeprom_bytes;
  g.answer_count = (size - 1 - eeprom_bytes) / 4;
  g.next_answer = 0;

  g_hw = {};
  g_hw.back = reinterpret_cast<NAL_ADAPTER_HANDLE>(adapter);
  g_hw.adapter_stopped = 1;
  g_hw.mac_type = CIRR_MAC_CIRRA;
  if (settings & 4) {
    const u8 mac[6] = {0x02, 0x7E, 0x57, 0x00, 0x16, 0x01};
    std::memcpy(g_hw.mac_addr, mac, 6);
  }
  const BOOLEAN ok = cirr_init_hw(&g_hw);
  if (g_hw.optics_type > CIRR_OPTICS_LUMARA) __builtin_trap();
  if (ok) {
    if (!mac_addr_valid(g_hw.mac_addr)) __builtin_trap();
    if (!cirr_eeprom_valid(&g_hw)) __builtin_trap();
    if (g_hw.bus_type != CIRR_BUS_TYPE_PCI && g_hw.bus_type != CIRR_BUS_TYPE_PCIX) __builtin_trap();
    if (g_hw.bus_speed < 1 || g_hw.bus_speed > 5 || g_hw.bus_width < 1 || g_hw.bus_width > 2) {
      __builtin_trap();
    }
  }
  // The MAC copy leaves the buffer alone unless the image is valid.
  u8 mac[6] = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};
  cirr_get_ee_mac_addr(&g_hw, mac);
  if (!cirr_eeprom_valid(&g_hw) && mac[0] != 0xAB) __builtin_trap();
  (void)cirr_get_eeprom_word(&g_hw, 64);
  (void)cirr_get_ee_pba(&g_hw);
  g.slave.reset();
  return 0;
}
