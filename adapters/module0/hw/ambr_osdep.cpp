// The Ambri hardware code's access to the machine besides the MAC
// registers: the flash register window, MAC registers through the I/O-port
// window, raw I/O ports and the function's own PCI configuration space; and
// the register map of the oldest model.
#include "ambr_hw.h"
#include "nalcodes.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

// The registers AmbriA keeps at other offsets (later map, AmbriA map).
struct Moved {
  u32 later;
  u32 ambri_a;
};
constexpr Moved kAmbriAMap[] = {
    {0x2160, 0x0168}, {0x2168, 0x0160}, {0x2410, 0x8000}, {0x2418, 0x8008}, {0x2800, 0x0110},
    {0x2804, 0x0114}, {0x2808, 0x0118}, {0x2810, 0x0120}, {0x2818, 0x0128}, {0x2820, 0x0108},
    {0x2900, 0x0138}, {0x2904, 0x013C}, {0x2908, 0x0140}, {0x2910, 0x0148}, {0x2918, 0x0150},
    {0x3410, 0x8010}, {0x3418, 0x8018}, {0x3800, 0x0420}, {0x3804, 0x0424}, {0x3808, 0x0428},
    {0x3810, 0x0430}, {0x3818, 0x0438}, {0x3820, 0x0440}, {0x5200, 0x0200}, {0x5400, 0x0040},
    {0x5600, 0x0600},
};

// Bit 27 of the init flags: PCI configuration writes are allowed.
constexpr u32 kInitFlagPciConfigWrites = 1u << 27;
constexpr u32 kPciCommandRegister = 0x04;
constexpr u16 kPciCommandMwi = 0x0010;
constexpr u32 kLastConfigWordOffset = 0x100;

NAL_ADAPTER_STRUCTURE* Adapter(struct ambr_hw* hw) {
  return _NalHandleToStructurePtr(hw->back);
}

u32 Address(u8* base, u32 offset) {
  return static_cast<u32>(reinterpret_cast<uintptr_t>(base) + offset);
}

void WriteCommandWord(struct ambr_hw* hw, u16 value) {
  NAL_ADAPTER_STRUCTURE* adapter = Adapter(hw);
  if (!(adapter->InitFlags & kInitFlagPciConfigWrites)) return;
  NalWritePciConfig16(adapter->DeviceLocation, kPciCommandRegister, value);
}

}  // namespace

u32 ambr_translate_register_AmbriA(u32 reg) {
  for (const Moved& m : kAmbriAMap) {
    if (m.later == reg) return m.ambri_a;
  }
  return reg;
}

u32 ambr_read_flash_reg32(NAL_ADAPTER_HANDLE, u8* base, u32 offset) {
  return NalReadRegister32(Address(base, offset));
}

void ambr_write_flash_reg32(NAL_ADAPTER_HANDLE, u8* base, u32 offset, u32 value) {
  NalWriteRegister32(Address(base, offset), value);
}

u16 ambr_read_flash_reg16(NAL_ADAPTER_HANDLE, u8* base, u32 offset) {
  return NalReadRegister16(Address(base, offset));
}

void ambr_write_flash_reg16(NAL_ADAPTER_HANDLE, u8* base, u32 offset, u16 value) {
  NalWriteRegister16(Address(base, offset), value);
}

u8 ambr_read_flash_reg8(NAL_ADAPTER_HANDLE, u8* base, u32 offset) {
  return NalReadRegister8(Address(base, offset));
}

void ambr_write_flash_reg8(NAL_ADAPTER_HANDLE, u8* base, u32 offset, u8 value) {
  NalWriteRegister8(Address(base, offset), value);
}

// A refused access (no I/O window, a bad offset) reads 0 and loses the
// write. An access the window took on a platform without port I/O reached
// nothing: it goes to the same register through the memory window, so a
// device reset written this way is not lost while reported done.
u32 ambr_read_mac_reg_port_io(NAL_ADAPTER_HANDLE handle, u32 reg) {
  u32 value = 0;
  if (_NalAmbriReadMacRegister32PortIo(handle, reg, &value) != NAL_SUCCESS) return 0;
  return NalIsPortIoAvailable() ? value : NalReadMacRegister32Value(handle, reg);
}

void ambr_write_mac_reg_port_io(NAL_ADAPTER_HANDLE handle, u32 reg, u32 value) {
  if (_NalAmbriWriteMacRegister32PortIo(handle, reg, value) != NAL_SUCCESS) return;
  if (!NalIsPortIoAvailable()) NalWriteMacRegister32(handle, reg, value);
}

u32 ambr_read_io_port(struct ambr_hw*, u32 port) {
  return NalReadPort32(port);
}

void ambr_write_io_port(struct ambr_hw*, u32 port, u32 value) {
  NalWritePort32(port, value);
}

void ambr_set_pci_mwi(struct ambr_hw* hw) {
  WriteCommandWord(hw, hw->bus.pci_cmd_word | kPciCommandMwi);
}

void ambr_clear_pci_mwi(struct ambr_hw* hw) {
  WriteCommandWord(hw, hw->bus.pci_cmd_word & ~kPciCommandMwi);
}

void ambr_read_pci_config_word(struct ambr_hw* hw, u32 offset, u16* value) {
  if (offset > kLastConfigWordOffset) return;
  const bool low = offset % 4 == 0;
  u32 dword = 0;
  if (NalReadPciConfig32Masked(Adapter(hw)->DeviceLocation, offset / 4, low ? 0x3 : 0xC, &dword) !=
      NAL_SUCCESS) {
    dword = 0;
  }
  *value = static_cast<u16>(low ? dword : dword >> 16);
}

void ambr_write_pci_config_word(struct ambr_hw* hw, u16 offset, u16* value) {
  NalWritePciConfig16(Adapter(hw)->DeviceLocation, offset, *value);
}

s32 ambr_read_pcie_capability(struct ambr_hw*, u32, u16*) {
  return 1;
}
