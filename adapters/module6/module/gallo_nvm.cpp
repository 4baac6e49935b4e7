// The Gallo modular NVM: the Base Configuration module at flash offset 0
// points at the other modules; banks A (26) and B (25) with one of them
// active; 16-bit additive checksums; module reads and updates, image
// validation, whole and shared image updates with the device's MAC
// addresses and module pointers preserved, and verification against an
// image.
#include <cstring>

#include "gallo_flash.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace gallo_nvm {
namespace {

constexpr u32 kDebugNvm = 0x80000;
constexpr u32 kDebugNvmError = 0x880000;

constexpr u32 kActiveBankByte = 11;
constexpr u32 kBaseChecksumArea = 126;
constexpr u32 kMacEntries = 9;
constexpr u32 kMacEntriesSecond = 4;
constexpr u32 kMacFirst = 8;
constexpr u32 kMacSecond = 92;
constexpr u32 kMacEntrySize = 8;

bool IsModule(NAL_FLASH_MODULES Module) {
  return Module >= NAL_GALLO_MODULE_BASE && Module <= NAL_GALLO_MODULE_BANK_A;
}

bool IsBank(NAL_FLASH_MODULES Module) {
  return Module == NAL_GALLO_MODULE_BANK_A || Module == NAL_GALLO_MODULE_BANK_B;
}

u32 Be24(const u8* Bytes) {
  return static_cast<u32>(Bytes[0]) << 16 | static_cast<u32>(Bytes[1]) << 8 | Bytes[2];
}

void PutBe24(u8* Bytes, u32 Value) {
  Bytes[0] = static_cast<u8>(Value >> 16);
  Bytes[1] = static_cast<u8>(Value >> 8);
  Bytes[2] = static_cast<u8>(Value);
}

u16 Le16(const u8* Bytes) {
  return static_cast<u16>(Bytes[0] | Bytes[1] << 8);
}

void PutLe16(u8* Bytes, u16 Value) {
  Bytes[0] = static_cast<u8>(Value);
  Bytes[1] = static_cast<u8>(Value >> 8);
}

u8 PointerOffset(NAL_FLASH_MODULES Module) {
  switch (Module) {
    case NAL_GALLO_MODULE_BASE: return 0;
    case NAL_GALLO_MODULE_MAC: return 13;
    case NAL_GALLO_MODULE_24: return 17;
    case NAL_GALLO_MODULE_BANK_B: return 25;
    case NAL_GALLO_MODULE_BANK_A: return 21;
    default: return 1;
  }
}

// Zeroed buffers of the module size, freed when the holder goes.
class Buffer {
 public:
  explicit Buffer(u32 Size) : size_(Size) {
    data_ = Size != 0 ? static_cast<u8*>(NalAllocateMemory(Size, __FILE__, __LINE__)) : nullptr;
    if (data_ != nullptr) std::memset(data_, 0, Size);
  }
  ~Buffer() {
    if (data_ != nullptr) NalFreeMemory(data_, __FILE__, __LINE__);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  u8* data() const { return data_; }
  u32 size() const { return size_; }

 private:
  u8* data_ = nullptr;
  u32 size_ = 0;
};

// Reads Size bytes of the device at Address.
NAL_STATUS ReadDevice(NAL_ADAPTER_HANDLE Handle, u32 Address, u8* Data, u32 Size) {
  u32 size = Size;
  return _NalGalloReadFlashData(Handle, Address, Data, &size, nullptr);
}

NAL_STATUS ReadDeviceModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, Buffer& Out) {
  u32 address = 0;
  NAL_STATUS status = _NalGalloGetFlashModuleOffset(Handle, Module, &address);
  if (status != NAL_SUCCESS) return status;
  return ReadDevice(Handle, address, Out.data(), Out.size());
}

// The checksum area: bytes 0-125 of module 22, the whole module (size on
// the device) of the others.
NAL_STATUS ChecksumAreaSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u32* Size) {
  if (Module == NAL_GALLO_MODULE_BASE) {
    *Size = kBaseChecksumArea;
    return NAL_SUCCESS;
  }
  if (!IsModule(Module)) return NAL_WRONG_MODULE_FOR_DEVICE;
  return _NalGalloGetFlashModuleSize(Handle, Module, Size);
}

// The device checksum of a module read into Data.
NAL_STATUS ChecksumOfDeviceModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                  const Buffer& Data, u16* Checksum) {
  u32 area = 0;
  NAL_STATUS status = ChecksumAreaSize(Handle, Module, &area);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Could not get checksum area size.\n");
    return status;
  }
  return _NalGalloCalculateModuleChecksum(Handle, Module, Data.data(), Data.size(), area,
                                          Checksum);
}

NAL_FLASH_MODULES ActiveBank(NAL_ADAPTER_HANDLE Handle) {
  return _NalGalloIsBankAActive(Handle) ? NAL_GALLO_MODULE_BANK_A : NAL_GALLO_MODULE_BANK_B;
}

// The plain checksum of a device module (no combination).
NAL_STATUS PlainDeviceChecksum(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u16* Sum) {
  u32 size = 0;
  NAL_STATUS status = _NalGalloGetFlashModuleSize(Handle, Module, &size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Error reading module size.\n");
    return status;
  }
  Buffer data(size);
  if (data.data() == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  status = ReadDeviceModule(Handle, Module, data);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Failed to read NVM Module %d.\n", Module);
    return status;
  }
  status = ChecksumOfDeviceModule(Handle, Module, data, Sum);
  if (status != NAL_SUCCESS) NalDebugPrint(kDebugNvm, "Failed to calculate checksum.\n");
  return status;
}

NAL_STATUS SwitchActiveBank(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Bank) {
  u32 size = 0;
  NAL_STATUS status = _NalGalloGetFlashModuleSize(Handle, NAL_GALLO_MODULE_BASE, &size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Failed to get Base Configuration Module Size.\n");
    return status;
  }
  Buffer base(size);
  if (base.data() == nullptr) {
    NalDebugPrint(kDebugNvm, "Failed to allocate memory for Base Configuration Module.\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  status = ReadDevice(Handle, 0, base.data(), base.size());
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Failed to read Base Configuration Module.\n");
    return status;
  }
  if (Bank == NAL_GALLO_MODULE_BANK_A) {
    base.data()[kActiveBankByte] &= 0xFE;
  } else {
    base.data()[kActiveBankByte] |= 0x01;
  }
  u32 address = 0;
  status = _NalGalloGetFlashModuleOffset(Handle, Bank, &address);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Failed to change active bank address.\n");
    return status;
  }
  PutBe24(base.data() + 1, address);
  u32 base_address = 0;
  status = _NalGalloGetFlashModuleOffset(Handle, NAL_GALLO_MODULE_BASE, &base_address);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Failed to get Base Configuration Module Offset.\n");
    return status;
  }
  status = _NalGalloWriteFlashRegion(Handle, base.data(), base.size(), base_address, nullptr);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Failed to write Base Configuration Module with new pointers.\n");
  }
  return status;
}

// The device's active-bank bit, module pointers and active-bank address go
// into a new module 22 (Base, a whole module).
NAL_STATUS PreserveModulePointers(NAL_ADAPTER_HANDLE Handle, u8* Base) {
  u8 bank = 0;
  NAL_STATUS status = NalReadFlash8(Handle, kActiveBankByte, &bank);
  if (status != NAL_SUCCESS) return status;
  Base[kActiveBankByte] = static_cast<u8>((Base[kActiveBankByte] & 0xFE) | (bank & 1));
  const NAL_FLASH_MODULES order[] = {NAL_GALLO_MODULE_MAC, NAL_GALLO_MODULE_24,
                                     NAL_GALLO_MODULE_BANK_A, NAL_GALLO_MODULE_BANK_B};
  for (NAL_FLASH_MODULES module : order) {
    u32 address = 0;
    status = _NalGalloGetFlashModuleOffset(Handle, module, &address);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Failed to obtain module offset for module %d\n", module);
      return status;
    }
    PutBe24(Base + PointerOffset(module), address);
  }
  u8 active[3] = {};
  status = ReadDevice(Handle, 1, active, 3);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Failed to obtain module pointer for module %d\n",
                  NAL_GALLO_MODULE_BASE);
    return status;
  }
  std::memcpy(Base + 1, active, 3);
  return NAL_SUCCESS;
}

NAL_STATUS WriteFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u8* Data,
                            u32 Size) {
  NAL_STATUS status = NAL_SUCCESS;
  do {
    if (!IsModule(Module) || Data == nullptr) {
      status = NAL_INVALID_PARAMETER;
      break;
    }
    u32 address = 0;
    status = _NalGalloGetFlashModuleOffset(Handle, Module, &address);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "ERROR: Could not get flash module offset.\n");
      break;
    }
    u32 module_size = 0;
    status = _NalGalloGetFlashModuleSize(Handle, Module, &module_size);
    if (status != NAL_SUCCESS) break;
    if (Size > module_size) {
      NalDebugPrint(kDebugNvm, "Module too big for module area.\n");
      status = NAL_FLASH_TOO_SMALL;
      break;
    }
    NalDebugPrint(kDebugNvm, "Upgrading NVM module %d\n", Module);
    status = NalWriteFlashRegion(Handle, Data, Size, address, nullptr);
  } while (false);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Error: _NalGalloWriteFlashModule returned %x\n", status);
  }
  return status;
}

NAL_STATUS VerifyModule(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, NAL_FLASH_MODULES Module,
                        u32* FailOffset, const char* Routine) {
  if (Module == NAL_GALLO_MODULE_ACTIVE_BANK) {
    Module = ActiveBank(Handle);
    NalDebugPrint(kDebugNvm, "%s: Warning - verification will be done on currently active module "
                  "Bank %s\n", Routine, Module == NAL_GALLO_MODULE_BANK_A ? "A" : "B");
  }
  if (!IsModule(Module)) return NAL_INVALID_PARAMETER;
  u32 device_size = 0;
  NAL_STATUS status = _NalGalloGetFlashModuleSize(Handle, Module, &device_size);
  if (status != NAL_SUCCESS) return status;
  Buffer device(device_size);
  if (device.data() == nullptr) {
    NalDebugPrint(kDebugNvm, "%s: Error 0x%X - memory allocation failed for module %d\n", Routine,
                  NAL_RESOURCE_ALLOCATION_FAILED, Module);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  u8* image_module = nullptr;
  u32 image_size = 0;
  status = _NalGalloGetModuleFromComboImage(Handle, Module, Image, Size, &image_module,
                                            &image_size);
  if (status == NAL_FLASH_REGION_EMPTY) {
    NalDebugPrint(kDebugNvm, "%s: Warning 0x%X - Module %d is empty\n", Routine, status, Module);
    return status;
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "%s: Error 0x%X - get module %d form NVM Image failed\n", Routine,
                  status, Module);
    return status;
  }
  status = ReadDeviceModule(Handle, Module, device);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "%s: Error 0x%X - read module %d failed\n", Routine, status, Module);
    return status;
  }
  const u32 checksum_offset = _NalGalloGetModuleChecksumOffset(Module);
  for (u32 i = 0; i < image_size; ++i) {
    if (Module != NAL_GALLO_MODULE_BANK_A && (i == checksum_offset || i == checksum_offset + 1)) {
      continue;
    }
    if (Module == NAL_GALLO_MODULE_BASE && ((i >= 1 && i <= 3) || i == kActiveBankByte)) continue;
    if (Module == NAL_GALLO_MODULE_MAC && ((i >= 8 && i <= 79) || (i >= 92 && i <= 123))) {
      continue;
    }
    // An image module longer than the device's differs where the device
    // module ends.
    if (i >= device.size() || image_module[i] != device.data()[i]) {
      if (FailOffset != nullptr) *FailOffset = i;
      NalDebugPrint(kDebugNvm, "%s: Error 0x%X - module %d verification failed on offset 0x%X\n",
                    Routine, NAL_FLASH_BAD_IMAGE, Module, i);
      return NAL_FLASH_BAD_IMAGE;
    }
  }
  return NAL_SUCCESS;
}

}  // namespace
}  // namespace gallo_nvm

using namespace gallo_nvm;

BOOLEAN _NalGalloIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  (void)Handle;
  return IsModule(Module) || Module == NAL_GALLO_MODULE_ACTIVE_BANK;
}

BOOLEAN _NalGalloIsBankAActive(NAL_ADAPTER_HANDLE Handle) {
  u8 byte = 0;
  NalReadFlash8(Handle, kActiveBankByte, &byte);
  return (byte & 1) == 0;
}

u32 _NalGalloGetModuleSizeOffset(NAL_FLASH_MODULES Module) {
  switch (Module) {
    case NAL_GALLO_MODULE_MAC: return 12;
    case NAL_GALLO_MODULE_24: return 16;
    case NAL_GALLO_MODULE_BANK_B: return 24;
    case NAL_GALLO_MODULE_BANK_A: return 20;
    default: return 0;
  }
}

u32 _NalGalloGetModuleChecksumOffset(NAL_FLASH_MODULES Module) {
  switch (Module) {
    case NAL_GALLO_MODULE_MAC: return 4094;
    case NAL_GALLO_MODULE_24: return 4;
    default: return 126;
  }
}

NAL_STATUS _NalGalloGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle,
                                                NAL_FLASH_MODULES Module, u8* Offset) {
  (void)Handle;
  if (Offset == nullptr) return NAL_INVALID_PARAMETER;
  *Offset = PointerOffset(Module);
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                         u32* Offset) {
  if (Offset == nullptr) return NAL_INVALID_PARAMETER;
  if (Module == NAL_GALLO_MODULE_BASE) {
    *Offset = 0;
    return NAL_SUCCESS;
  }
  if (!IsModule(Module)) {
    NalDebugPrint(kDebugNvm, "Error: Unknown module %d\n", Module);
    return NAL_INVALID_PARAMETER;
  }
  u8 bytes[3] = {};
  for (u32 i = 0; i < 3; ++i) {
    const NAL_STATUS status = NalReadFlash8(Handle, PointerOffset(Module) + i, &bytes[i]);
    if (status != NAL_SUCCESS) return status;
  }
  const u32 address = Be24(bytes);
  if (address == 0 || address == 0xFFFFFF) {
    NalDebugPrint(kDebugNvm, "Pointer for module %d is empty\n", Module);
    return NAL_FLASH_REGION_EMPTY;
  }
  *Offset = address;
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                       u32* Size) {
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  if (Module == NAL_GALLO_MODULE_BASE) {
    *Size = NAL_GALLO_BASE_MODULE_SIZE;
    return NAL_SUCCESS;
  }
  if (!IsModule(Module)) return NAL_INVALID_PARAMETER;
  u8 units = 0;
  const NAL_STATUS status = NalReadFlash8(Handle, _NalGalloGetModuleSizeOffset(Module), &units);
  if (status != NAL_SUCCESS) return status;
  if (units == 0 || units == 0xFF) {
    NalDebugPrint(kDebugNvm, "Module %d size corrupted!\n", Module);
    return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Size = static_cast<u32>(units) * NAL_GALLO_FLASH_SECTOR;
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_FLASH_MODULES Module, u8* Image,
                                                 u32 ImageSize, u32* Size) {
  (void)Handle;
  if (Size == nullptr || Image == nullptr) return NAL_INVALID_PARAMETER;
  if (Module == NAL_GALLO_MODULE_BASE) {
    *Size = NAL_GALLO_BASE_MODULE_SIZE;
    return NAL_SUCCESS;
  }
  if (!IsModule(Module)) return NAL_INVALID_PARAMETER;
  const u32 offset = _NalGalloGetModuleSizeOffset(Module);
  if (offset >= NAL_GALLO_BASE_MODULE_SIZE) {
    NalDebugPrint(kDebugNvm,
                  "Module size offset is higher than Base Configuration module size!\n");
    return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  // The size byte must lie inside the image's module 22.
  if (ImageSize < NAL_GALLO_BASE_MODULE_SIZE) return NAL_RESOURCE_NOT_AVAILABLE;
  const u8 units = Image[offset];
  if (units == 0 || units == 0xFF) {
    NalDebugPrint(kDebugNvm, "Module size value in Base Configuration module is corrupted!\n");
    return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Size = static_cast<u32>(units) * NAL_GALLO_FLASH_SECTOR;
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                            u8* Image, u32 ImageSize, u8** ModuleStart,
                                            u32* ModuleSize) {
  if (Image == nullptr || ModuleStart == nullptr || ModuleSize == nullptr || !IsModule(Module)) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_STATUS status = NAL_SUCCESS;
  do {
    if (ImageSize < NAL_GALLO_BASE_MODULE_SIZE) {
      NalDebugPrint(kDebugNvm, "Given image is too small!\n");
      status = NAL_FLASH_BAD_IMAGE;
      break;
    }
    u32 size = 0;
    status = _NalGalloGetFlashModuleSizeFromBuffer(Handle, Module, Image, ImageSize, &size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Failed to get module %d from buffer!\n", Module);
      break;
    }
    if (Module == NAL_GALLO_MODULE_BASE) {
      *ModuleStart = Image;
      *ModuleSize = size;
      break;
    }
    const u32 pointer = PointerOffset(Module);
    if (pointer + 2 >= ImageSize) {
      NalDebugPrint(kDebugNvm, "Error detected in image - pointer point out of image size!\n");
      status = NAL_FLASH_BAD_IMAGE;
      break;
    }
    const u32 address = Be24(Image + pointer);
    if (address == 0 || address == 0xFFFFFF) {
      *ModuleSize = 0;
      NalDebugPrint(kDebugNvm, "Pointer for module %d is empty\n", Module);
      status = NAL_FLASH_REGION_EMPTY;
      break;
    }
    if (static_cast<u64>(address) + size > ImageSize) {
      if (Module == NAL_GALLO_MODULE_BANK_B && address < ImageSize) {
        size = ImageSize - address;
      } else {
        *ModuleSize = 0;
        NalDebugPrint(kDebugNvm, "Corrupted image detected! ModuleOffset + ModuleSize exceeds "
                      "buffer size\n");
        status = NAL_FLASH_BAD_IMAGE;
        break;
      }
    }
    *ModuleStart = Image + address;
    *ModuleSize = size;
  } while (false);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Error: _NalGalloGetModuleFromComboImage returned %x\n", status);
  }
  return status;
}

NAL_STATUS _NalGalloReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                    u32 Offset, u8* Buffer, u32 Size) {
  NAL_STATUS status = NAL_SUCCESS;
  do {
    u32 module_size = 0;
    if (!IsModule(Module) || Buffer == nullptr ||
        _NalGalloGetFlashModuleSize(Handle, Module, &module_size) != NAL_SUCCESS ||
        Offset >= module_size) {
      status = NAL_INVALID_PARAMETER;
      break;
    }
    std::memset(Buffer, 0xFF, Size);
    if (static_cast<u64>(Offset) + Size > module_size) {
      Size = module_size - Offset;
      NalDebugPrint(kDebugNvm, "Warning: Requested Offset+BufferSize overlaps module size.\n"
                    "Read size reduced to %d\n", Size);
    }
    u32 address = 0;
    status = _NalGalloGetFlashModuleOffset(Handle, Module, &address);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Failed to obtain module offset for module %d\n", Module);
      break;
    }
    NalDebugPrint(kDebugNvm, "Requested to read Module=%d of size=0x%X from offset=0x%X\n", Module,
                  Size, Offset);
    u32 flash_size = 0;
    if (NalGetFlashSize(Handle, &flash_size) != NAL_SUCCESS ||
        static_cast<u64>(address) + Offset + Size > flash_size) {
      NalDebugPrint(kDebugNvm, "Error: Requested read region overlaps flash size!\n");
      status = NAL_INVALID_PARAMETER;
      break;
    }
    status = ReadDevice(Handle, address + Offset, Buffer, Size);
  } while (false);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Error: _NalGalloReadFlashModule returned %x\n", status);
  }
  return status;
}

NAL_STATUS _NalGalloCalculateModuleChecksum(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                            const u8* Buffer, u32 BufferSize, u32 AreaSize,
                                            u16* Checksum) {
  (void)Handle;
  if (Buffer == nullptr || Checksum == nullptr) return NAL_INVALID_PARAMETER;
  if (!IsModule(Module)) return NAL_WRONG_MODULE_FOR_DEVICE;
  if (AreaSize > BufferSize) {
    NalDebugPrint(kDebugNvm, "Buffer too small.\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  const bool own_word = !IsBank(Module);
  const u32 word = _NalGalloGetModuleChecksumOffset(Module);
  u16 sum = NAL_GALLO_CHECKSUM_BASE;
  for (u32 i = 0; i < AreaSize; ++i) {
    if (own_word && (i == word || i == word + 1)) continue;
    sum = static_cast<u16>(sum + Buffer[i]);
  }
  *Checksum = sum;
  return NAL_SUCCESS;
}

// Module 22 carries its own sum combined with the active bank's; a bank's
// combined sum is the word module 22 would carry with that bank active.
NAL_STATUS _NalGalloGetModuleChecksum(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u16* Checksum) {
  if (Checksum == nullptr) return NAL_INVALID_PARAMETER;
  u16 sum = 0;
  NAL_STATUS status = PlainDeviceChecksum(Handle, Module, &sum);
  if (status != NAL_SUCCESS) return status;
  u16 other = NAL_GALLO_CHECKSUM_BASE;
  if (Module == NAL_GALLO_MODULE_BASE) {
    status = PlainDeviceChecksum(Handle, ActiveBank(Handle), &other);
  } else if (IsBank(Module)) {
    status = PlainDeviceChecksum(Handle, NAL_GALLO_MODULE_BASE, &other);
  }
  if (status != NAL_SUCCESS) return status;
  *Checksum = static_cast<u16>(sum + other - NAL_GALLO_CHECKSUM_BASE);
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloUpdateFlashModuleChecksum(NAL_ADAPTER_HANDLE Handle,
                                              NAL_FLASH_MODULES Module) {
  if (!IsModule(Module)) return NAL_INVALID_PARAMETER;
  u16 checksum = 0;
  NAL_STATUS status = _NalGalloGetModuleChecksum(Handle, Module, &checksum);
  if (status != NAL_SUCCESS) return status;
  // The module whose first sector carries the word.
  const NAL_FLASH_MODULES carrier = IsBank(Module) ? NAL_GALLO_MODULE_BASE : Module;
  Buffer data(NAL_GALLO_BASE_MODULE_SIZE);
  if (data.data() == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  u32 address = 0;
  status = _NalGalloGetFlashModuleOffset(Handle, carrier, &address);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Failed to get flash module %d offset.\n", carrier);
    return status;
  }
  status = ReadDevice(Handle, address, data.data(), data.size());
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Failed to read NVM Module %d.\n", carrier);
    return status;
  }
  const u32 word = _NalGalloGetModuleChecksumOffset(carrier);
  if (word + 2 > data.size()) return NAL_FLASH_BAD_IMAGE;
  PutLe16(data.data() + word, checksum);
  status = _NalGalloWriteFlashRegion(Handle, data.data(), data.size(), address, nullptr);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Failed to write module %d checksum.\n", Module);
  }
  return status;
}

NAL_STATUS _NalGalloUpdateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  for (NAL_FLASH_MODULES module = NAL_GALLO_MODULE_BASE; module <= NAL_GALLO_MODULE_24; ++module) {
    const NAL_STATUS status = _NalGalloUpdateFlashModuleChecksum(Handle, module);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Error updating module %d checksum.\n", module);
      return status;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  for (NAL_FLASH_MODULES module = NAL_GALLO_MODULE_BASE; module <= NAL_GALLO_MODULE_24; ++module) {
    u16 computed = 0;
    NAL_STATUS status = _NalGalloGetModuleChecksum(Handle, module, &computed);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Error getting module %d checksum.\n", module);
      return status;
    }
    u32 address = 0;
    status = _NalGalloGetFlashModuleOffset(Handle, module, &address);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Error getting module %d offset.\n", module);
      return status;
    }
    u16 stored = 0;
    status = NalReadFlash16(Handle, address + _NalGalloGetModuleChecksumOffset(module), &stored);
    if (status != NAL_SUCCESS) return status;
    if (stored != computed) {
      NalDebugPrint(kDebugNvm, "Checksum verification for module %d failed.\n", module);
      return NAL_FLASH_BAD_IMAGE;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloValidateImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  if (Size <= kActiveBankByte || (Image[kActiveBankByte] & 1) != 0) {
    NalDebugPrint(kDebugNvm, "Error: Images with active bank B are not supported\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  const NAL_FLASH_MODULES checked[] = {NAL_GALLO_MODULE_BASE, NAL_GALLO_MODULE_24};
  for (NAL_FLASH_MODULES module : checked) {
    u8* start = nullptr;
    u32 length = 0;
    NAL_STATUS status = _NalGalloGetModuleFromComboImage(Handle, module, Image, Size, &start,
                                                         &length);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Error: Problem getting module %x from file\n", module);
      return status;
    }
    const u32 area = module == NAL_GALLO_MODULE_BASE ? kBaseChecksumArea : length;
    u16 sum = 0;
    status = _NalGalloCalculateModuleChecksum(Handle, module, start, length, area, &sum);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Failed to calculate checksum.\n");
      return status;
    }
    if (module == NAL_GALLO_MODULE_BASE) {
      u8* bank = nullptr;
      u32 bank_length = 0;
      status = _NalGalloGetModuleFromComboImage(Handle, NAL_GALLO_MODULE_BANK_A, Image, Size,
                                                &bank, &bank_length);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kDebugNvm, "Error: Problem getting module %x from file\n",
                      NAL_GALLO_MODULE_BANK_A);
        return status;
      }
      u16 bank_sum = 0;
      status = _NalGalloCalculateModuleChecksum(Handle, NAL_GALLO_MODULE_BANK_A, bank,
                                                bank_length, bank_length, &bank_sum);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kDebugNvm, "Failed to calculate checksum.\n");
        return status;
      }
      sum = static_cast<u16>(sum + bank_sum - NAL_GALLO_CHECKSUM_BASE);
    }
    const u32 word = _NalGalloGetModuleChecksumOffset(module);
    if (word + 2 > length || Le16(start + word) != sum) {
      NalDebugPrint(kDebugNvm, "Module %x checksum verification in NVM file failed.\n", module);
      return NAL_FLASH_BAD_IMAGE;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloValidateImageForUpdate(NAL_ADAPTER_HANDLE Handle, u32 Flags, u8* Image,
                                           u32 Size) {
  (void)Flags;
  return _NalGalloValidateImage(Handle, Image, Size);
}

// The device's MAC entries of module 23 go into the image, whose module 23
// checksum is then recomputed. The whole of the image's module 23 must lie
// inside the image.
NAL_STATUS _NalGalloPreserveMacAddresses(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size) {
  const u32 pointer = PointerOffset(NAL_GALLO_MODULE_MAC);
  if (Image == nullptr || Size < pointer + 3) {
    NalDebugPrint(kDebugNvm, "Module pointer points outside Buffer size boundry.\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  const u32 base = Be24(Image + pointer);
  if (base == 0 || base == 0xFFFFFF) {
    NalDebugPrint(kDebugNvm, "Pointer for module %d is empty\n", NAL_GALLO_MODULE_MAC);
    return NAL_FLASH_REGION_EMPTY;
  }
  u32 module_size = 0;
  NAL_STATUS status = _NalGalloGetFlashModuleSize(Handle, NAL_GALLO_MODULE_MAC, &module_size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Error reading module size.\n");
    return status;
  }
  const u32 checksum_word = _NalGalloGetModuleChecksumOffset(NAL_GALLO_MODULE_MAC);
  if (module_size < checksum_word + 2 || static_cast<u64>(base) + module_size > Size) {
    NalDebugPrint(kDebugNvm, "Module pointer points outside Buffer size boundry.\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  // All entries are read before the image changes: a failed read leaves
  // the image as it was.
  u32 offsets[kMacEntries + kMacEntriesSecond];
  for (u32 n = 0; n < kMacEntries; ++n) offsets[n] = kMacFirst + kMacEntrySize * n;
  for (u32 n = 0; n < kMacEntriesSecond; ++n) {
    offsets[kMacEntries + n] = kMacSecond + kMacEntrySize * n;
  }
  u32 words[2 * (kMacEntries + kMacEntriesSecond)];
  for (u32 e = 0; e < kMacEntries + kMacEntriesSecond; ++e) {
    for (u32 half = 0; half < 2; ++half) {
      status = NalReadFlash32(Handle, base + offsets[e] + 4 * half, &words[2 * e + half]);
      if (status != NAL_SUCCESS) return status;
    }
  }
  for (u32 e = 0; e < kMacEntries + kMacEntriesSecond; ++e) {
    for (u32 half = 0; half < 2; ++half) {
      for (u32 b = 0; b < 4; ++b) {
        Image[base + offsets[e] + 4 * half + b] = static_cast<u8>(words[2 * e + half] >> (8 * b));
      }
    }
  }
  u16 sum = 0;
  status = _NalGalloCalculateModuleChecksum(Handle, NAL_GALLO_MODULE_MAC, Image + base,
                                            module_size, module_size, &sum);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Failed to calculate module checksum.\n");
    return status;
  }
  PutLe16(Image + base + checksum_word, sum);
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u32 Offset, u8* Data, u32 Size) {
  NAL_STATUS status = NAL_SUCCESS;
  do {
    if (!IsModule(Module) || Data == nullptr) {
      NalDebugPrint(kDebugNvm, "Error: Not supported module: %d.\n", Module);
      status = NAL_INVALID_PARAMETER;
      break;
    }
    if (IsBank(Module) && ActiveBank(Handle) == Module) {
      NalDebugPrint(kDebugNvm, "Error: Trying to overwrite active bank.\n");
      status = NAL_FLASH_WRITE_FAILED;
      break;
    }
    u32 module_size = 0;
    status = _NalGalloGetFlashModuleSize(Handle, Module, &module_size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Error reading module size.\n");
      break;
    }
    if (Offset >= module_size || Size > module_size - Offset) {
      NalDebugPrint(kDebugNvm, "Error: Requested Offset+BufferSize overlaps module size.\n");
      status = NAL_FLASH_BAD_IMAGE;
      break;
    }
    // Module 22 is always merged into a whole copy: its preserved fields
    // are written into the copy, never into the caller's buffer.
    const bool merge = Offset != 0 || Module == NAL_GALLO_MODULE_BASE;
    Buffer merged(merge ? module_size : 0);
    u8* to_write = Data;
    u32 write_size = Size;
    if (merge) {
      if (merged.data() == nullptr) {
        status = NAL_RESOURCE_ALLOCATION_FAILED;
        break;
      }
      status = ReadDeviceModule(Handle, Module, merged);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kDebugNvm, "Error reading module %d.\n", Module);
        break;
      }
      std::memcpy(merged.data() + Offset, Data, Size);
      to_write = merged.data();
      write_size = module_size;
    }
    if (Module == NAL_GALLO_MODULE_BASE) {
      status = PreserveModulePointers(Handle, to_write);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kDebugNvm, "Could not preserve modules pointers.\n");
        break;
      }
    }
    status = WriteFlashModule(Handle, Module, to_write, write_size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Error writing module %d.\n", Module);
      break;
    }
    if (IsBank(Module)) {
      status = SwitchActiveBank(Handle, Module);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kDebugNvm, "Error switching active module to %d.\n", Module);
        break;
      }
    }
    status = _NalGalloUpdateFlashModuleChecksum(Handle, Module);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Error updating module %d checksum.\n", Module);
    }
  } while (false);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugNvm, "Error: _NalGalloUpdateFlashModule returned %x\n", status);
  }
  return status;
}

NAL_STATUS _NalGalloWriteFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Flags,
                                      NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  if ((Flags & 2) == 0) {
    status = _NalGalloPreserveMacAddresses(Handle, Image, Size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvmError, "Preserve MAC addresses failed!");
      return status;
    }
  }
  // A failed erase is the update's failure: programming over the old
  // contents cannot give the image.
  status = NalEraseFlashImage(Handle);
  if (status != NAL_SUCCESS) return status;
  status = NalWriteFlashRegionEx(Handle, Image, Size, 0, Flags & 1, Progress);
  if (status == NAL_SUCCESS) status = _NalGalloUpdateShadowRamSwChecksum(Handle);
  return status;
}

NAL_STATUS _NalGalloWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress) {
  return _NalGalloWriteFlashImageEx(Handle, Image, Size, 0, Progress);
}

NAL_STATUS _NalGalloWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                            u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  if (Progress != nullptr) Progress(0);
  NAL_STATUS status = NAL_SUCCESS;
  if ((Flags & 0x20) == 0) {
    status = NalValidateImageForUpdate(Handle, 0, Image, Size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Error: NVM image file verification failed\n");
      return status;
    }
  }
  for (NAL_FLASH_MODULES module = NAL_GALLO_MODULE_BASE;
       status == NAL_SUCCESS && module <= NAL_GALLO_MODULE_BANK_A; ++module) {
    if ((Flags & 0x10) != 0 && module == NAL_GALLO_MODULE_24) {
      NalDebugPrint(kDebugNvm, "Skipping update of module %x\n", module);
      continue;
    }
    if (IsBank(module) && ActiveBank(Handle) == module) continue;
    if (module == NAL_GALLO_MODULE_MAC && (Flags & 2) == 0) {
      status = _NalGalloPreserveMacAddresses(Handle, Image, Size);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kDebugNvm, "Error: Problem preserving mac addresses\n");
        break;
      }
    }
    u8* start = nullptr;
    u32 length = 0;
    status = _NalGalloGetModuleFromComboImage(Handle, module, Image, Size, &start, &length);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Error: Problem getting module %x from file\n", module);
      break;
    }
    status = NalUpdateFlashModule(Handle, module, start, length);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugNvm, "Error: Problem updating module %x\n", module);
      break;
    }
    if (Progress != nullptr) Progress((module - 21) * 100 / 5);
  }
  if (status == NAL_SUCCESS) {
    if (Progress != nullptr) Progress(100);
  } else {
    NalDebugPrint(kDebugNvm, "Error: _NalGalloWriteSharedFlashImageEx returned %x\n", status);
  }
  return status;
}

NAL_STATUS _NalGalloVerifyNvmModule(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                    NAL_FLASH_MODULES Module, u32* FailOffset,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress) {
  (void)Progress;
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  return VerifyModule(Handle, Image, Size, Module, FailOffset, __func__);
}

NAL_STATUS _NalGalloVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32* FailModule,
                              u32* FailOffset, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  for (NAL_FLASH_MODULES module = NAL_GALLO_MODULE_BASE; module <= NAL_GALLO_MODULE_BANK_A;
       ++module) {
    if (module == NAL_GALLO_MODULE_BANK_A && !_NalGalloIsBankAActive(Handle)) {
      NalDebugPrint(kDebugNvm, "%s: Bank B cannot be active on properly configured device\n",
                    __func__);
      return NAL_FLASH_BAD_IMAGE;
    }
    if (module == NAL_GALLO_MODULE_BANK_B) continue;
    const NAL_STATUS status = VerifyModule(Handle, Image, Size, module, FailOffset, __func__);
    if (status != NAL_SUCCESS) {
      if (FailModule != nullptr) *FailModule = module;
      NalDebugPrint(kDebugNvm, "%s: Error 0x%X - module %d verification failed\n", __func__,
                    status, module);
      return status;
    }
    if (Progress != nullptr) Progress((module - 21) * 100 / 5);
  }
  return NAL_SUCCESS;
}

// ---- The slots ----

void _NalGalloInstallFlashOperations(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops) {
  (void)Adapter;
  Ops.AcquireFlashOwnership = _NalGalloAcquireFlashOwnership;
  Ops.ReleaseFlashOwnership = _NalGalloReleaseFlashOwnership;
  Ops.FlashWriteEnable = _NalGalloFlashWriteEnable;
  Ops.FlashWriteDisable = _NalGalloFlashWriteDisable;
  Ops.ReadFlash32 = _NalGalloReadFlash32;
  Ops.ReadFlash16 = _NalGalloReadFlash16;
  Ops.ReadFlash8 = _NalGalloReadFlash8;
  Ops.WriteFlash32 = _NalGalloWriteFlash32;
  Ops.WriteFlash16 = _NalGalloWriteFlash16;
  Ops.WriteFlash8 = _NalGalloWriteFlash8;
  Ops.ReadFlashImage = _NalGalloReadFlashImage;
  Ops.EraseFlashImage = _NalGalloEraseFlashImage;
  Ops.EraseFlashRegion = _NalGalloEraseFlashRegion;
  Ops.WriteFlashRegion = _NalGalloWriteFlashRegion;
  Ops.WriteFlashRegionEx = _NalGalloWriteFlashRegionEx;
  Ops.SerialFlashWriteStatusRegister = NalAnyFunc(_NalGalloWriteStatusRegister);
  Ops.ReadETrackId = _NalGalloReadETrackId;
  Ops.WriteETrackId = _NalGalloWriteETrackId;
  Ops.GetNvmVersionString = _NalGalloGetNvmVersionString;

  Ops.IsFlashModuleSupported = _NalGalloIsFlashModuleSupported;
  Ops.GetFlashModuleSize = _NalGalloGetFlashModuleSize;
  Ops.GetFlashModuleSizeFromBuffer = _NalGalloGetFlashModuleSizeFromBuffer;
  Ops.GetModuleFromComboImage = _NalGalloGetModuleFromComboImage;
  Ops.GetFlashModulePointerOffset = _NalGalloGetFlashModulePointerOffset;
  Ops.GetFlashModuleOffset = _NalGalloGetFlashModuleOffset;
  Ops.ReadFlashModule = _NalGalloReadFlashModule;
  Ops.UpdateFlashModule = _NalGalloUpdateFlashModule;
  Ops.UpdateFlashModuleChecksum = _NalGalloUpdateFlashModuleChecksum;
  Ops.UpdateShadowRamSwChecksum = _NalGalloUpdateShadowRamSwChecksum;
  Ops.VerifyShadowRamSwChecksum = _NalGalloVerifyShadowRamSwChecksum;
  Ops.ValidateImageForUpdate = _NalGalloValidateImageForUpdate;
  Ops.VerifyNvm = _NalGalloVerifyNvm;
  Ops.VerifyNvmModule = _NalGalloVerifyNvmModule;
  Ops.WriteFlashImage = _NalGalloWriteFlashImage;
  Ops.WriteFlashImageEx = _NalGalloWriteFlashImageEx;
  Ops.WriteSharedFlashImageEx = _NalGalloWriteSharedFlashImageEx;
}
