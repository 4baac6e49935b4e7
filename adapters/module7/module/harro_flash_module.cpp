// Harro flash modules: which modules the family has, where each lies in the
// device's flash and in a combined image, module and whole-flash reads
// through the admin queue, image types, the netlist version text and the
// verification of an image against the device.
#include <cstring>

#include "harro_eeprom.h"
#include "harro_flash.h"
#include "harro_i.h"
#include "harro_nvm.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kFlashMask = NAL_DEBUG_FLASH;
constexpr u16 kControlWord = 0x00;
constexpr u32 kChunk = 4096;
constexpr u32 kBusyAttempts = 5;
constexpr u32 kReacquireDelayMs = 50;
constexpr u32 kBusyReturnCode = 12;
constexpr u32 kProgressStep = 10000;
constexpr u32 kToolsDescriptor = 0x82004;

NAL_STATUS AcquireTools(NAL_ADAPTER_HANDLE Handle) {
  return _NalHarroAcquireToolsAq(Handle);
}
void ReleaseTools(NAL_ADAPTER_HANDLE Handle) {
  (void)_NalHarroReleaseToolsAq(Handle);
}

// The module's pointer and size words (modules 7, 13, 14) and its bit in
// the NVM control word.
struct ModuleWords {
  u16 pointer;
  u16 size;
  u16 control_bit;
  const char* name;
};
bool WordsOf(NAL_FLASH_MODULES Module, ModuleWords* words) {
  switch (Module) {
    case HARRO_MODULE_OROM:
      *words = {0x44, 0x45, 1u << 3, " (OROM)"};
      return true;
    case HARRO_MODULE_NETLIST:
      *words = {0x46, 0x47, 1u << 4, " (NETLIST)"};
      return true;
    case HARRO_MODULE_NVM:
      *words = {0x42, 0x43, 1u << 5, " (NVM)"};
      return true;
    default:
      return false;
  }
}

// The word at a word offset of an image, FALSE beyond it.
bool ImageWord(const u16* Image, u32 ImageSize, u32 WordOffset, u16* Value) {
  if (u64{WordOffset} * 2 + 2 > ImageSize) return false;
  std::memcpy(Value, reinterpret_cast<const u8*>(Image) + u64{WordOffset} * 2, 2);
  return true;
}

NAL_STATUS ImageBank(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSize, u32* Bank) {
  return _NalHarroGetShadowRamValidBankOffsetFromImage(Handle, reinterpret_cast<u8*>(Image),
                                                       ImageSize, Bank);
}

// The ownership bracket around one admin-queue NVM access: the Tools queue
// is taken by the caller; ownership is taken here unless already held.
struct Ownership {
  NAL_ADAPTER_HANDLE handle;
  bool taken = false;
  NAL_STATUS Take(bool write) {
    harro_hw* hw = _NalHarroGetHw(handle);
    if (hw == nullptr || hw->flash_owned) return NAL_SUCCESS;
    const NAL_STATUS status = NalAcquireFlashOwnership(handle, write ? TRUE : FALSE);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Failed to acquire flash ownership\n");
      return status;
    }
    taken = true;
    return NAL_SUCCESS;
  }
  void Release() {
    if (!taken) return;
    (void)NalReleaseFlashOwnership(handle);
    NalDebugPrint(kFlashMask, "Releasing FLASH ownership\n");
    taken = false;
  }
};

// The return code of the last NVM read: the CSR window's descriptor when
// the Tools queue runs there (or always, for the module read), else the
// record's last admin-queue return code.
u32 LastReturnCode(NAL_ADAPTER_HANDLE Handle, bool from_register) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (from_register) {
    u32 value = 0;
    (void)NalReadMacRegister32(Handle, kToolsDescriptor, &value);
    return value >> 16;
  }
  return hw->adminq.sq_last_status;
}

// Reads [Offset, Offset + Length) in chunks that end on 4 KB boundaries,
// retrying a busy answer with the NVM resource given back for 50 ms.
// Module 0 with Flash reads the raw flash.
NAL_STATUS ReadChunks(NAL_ADAPTER_HANDLE Handle, Ownership& own, u16 ModuleId, u32 Offset,
                      u8* Buffer, u32 Length, bool Flash, bool busy_from_register,
                      void (*Progress)(u32 Percent), u32 Total) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  u32 done = 0;
  u32 failures = 0;
  while (done < Length) {
    const u32 at = Offset + done;
    u32 chunk = kChunk - at % kChunk;
    if (chunk > Length - done) chunk = Length - done;
    if (Flash && Progress != nullptr && at % kProgressStep == 0) {
      Progress(static_cast<u32>(u64{at} * 100 / Total));
    }
    const bool last = Flash || done + chunk == Length;
    const harro_status s = harro_aq_read_nvm(hw, ModuleId, at, static_cast<u16>(chunk),
                                             Buffer + done, last, !Flash, nullptr);
    if (s == HARRO_SUCCESS) {
      done += chunk;
      failures = 0;
      continue;
    }
    NalDebugPrint(kFlashMask, "ERROR: Read module failed\n");
    if (++failures >= kBusyAttempts) {
      NalDebugPrint(kFlashMask, "ERROR: AQ 0x0701 failed\n");
      return NAL_AQ_COMMAND_FAILED;
    }
    const u32 code = LastReturnCode(Handle, busy_from_register);
    if (code != kBusyReturnCode) {
      if (Flash) NalDebugPrint(kFlashMask, "ERROR: Read flash failed (0x%X)\n", code);
      return NAL_AQ_COMMAND_FAILED;
    }
    NalDebugPrint(kFlashMask, "Reacquire NVM semaphore\n");
    own.Release();
    NalDelayMilliseconds(kReacquireDelayMs);
    const NAL_STATUS status = own.Take(false);
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

}  // namespace

// ---- Module queries ----

BOOLEAN _NalHarroIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  switch (Module) {
    case HARRO_MODULE_SHADOW_RAM:
    case HARRO_MODULE_NETLIST:
    case HARRO_MODULE_NVM:
      return TRUE;
    case HARRO_MODULE_OROM: {
      harro_hw* hw = _NalHarroGetHw(Handle);
      return hw != nullptr && hw->multi_port_mode ? FALSE : TRUE;
    }
    default:
      return FALSE;
  }
}

BOOLEAN _NalHarroIsFlashModuleSigned(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  return _NalHarroIsFlashModuleSupported(Handle, Module) &&
                 (Module == HARRO_MODULE_OROM || Module == HARRO_MODULE_NVM)
             ? TRUE
             : FALSE;
}

NAL_STATUS _NalHarroGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                                u8* WordOffset) {
  (void)Handle;
  ModuleWords words;
  if (WordOffset == nullptr || !WordsOf(Module, &words)) return NAL_INVALID_PARAMETER;
  *WordOffset = static_cast<u8>(words.pointer);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                       u32* Size) {
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  if (Module == HARRO_MODULE_SHADOW_RAM) {
    *Size = HARRO_SHADOW_RAM_MODULE_SIZE;
    return NAL_SUCCESS;
  }
  ModuleWords words;
  if (!WordsOf(Module, &words)) return NAL_INVALID_PARAMETER;
  u16 value = 0;
  const NAL_STATUS status = NalReadShadowRam16(Handle, words.size, &value);
  if (status != NAL_SUCCESS) return status;
  *Size = u32{value} * 4096;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_FLASH_MODULES Module, u16* Image,
                                                 u32 ImageSize, u32* Size) {
  if (Size == nullptr || Image == nullptr) return NAL_INVALID_PARAMETER;
  if (Module == HARRO_MODULE_SHADOW_RAM) {
    *Size = HARRO_SHADOW_RAM_MODULE_SIZE;
    return NAL_SUCCESS;
  }
  ModuleWords words;
  if (!WordsOf(Module, &words)) return NAL_INVALID_PARAMETER;
  u32 bank = 0;
  const NAL_STATUS status = ImageBank(Handle, Image, ImageSize, &bank);
  if (status != NAL_SUCCESS) return status;
  u16 value = 0;
  if (!ImageWord(Image, ImageSize, bank / 2 + words.size, &value)) return NAL_FLASH_BAD_IMAGE;
  *Size = u32{value} * 4096;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_FLASH_MODULES Module, u8* Image, u32 ImageSize,
                                                 u32* Size) {
  return _NalHarroGetFlashModuleSizeFromBuffer(Handle, Module, reinterpret_cast<u16*>(Image),
                                               ImageSize, Size);
}

NAL_STATUS _NalHarroGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                         u32* Offset) {
  if (Offset == nullptr || !_NalHarroIsFlashModuleSupported(Handle, Module)) {
    return NAL_INVALID_PARAMETER;
  }
  if (Module == HARRO_MODULE_SHADOW_RAM) {
    const NAL_STATUS status = _NalHarroGetShadowRamValidBankOffset(Handle, Offset);
    if (status != NAL_SUCCESS)
      NalDebugPrint(kFlashMask, "ERROR: Failed to get Shadow Ram offset.\n");
    return status;
  }
  ModuleWords words;
  (void)WordsOf(Module, &words);
  u16 pointer = 0, control = 0;
  NAL_STATUS status = NalReadShadowRam16(Handle, words.pointer, &pointer);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to read module (%d) pointer\n", Module);
    return status;
  }
  status = NalReadShadowRam16(Handle, kControlWord, &control);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to read NVM Control Word.\n");
    return status;
  }
  u32 size = 0;
  status = _NalHarroGetFlashModuleSize(Handle, Module, &size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to read Module size.\n");
    return status;
  }
  *Offset = NalHarroPointerToByteOffset(pointer) + ((control & words.control_bit) ? size : 0);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetFlashModuleOffsetFromImage(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                  u32 ImageSize, NAL_FLASH_MODULES Module,
                                                  u32* Offset) {
  if (Image == nullptr || Offset == nullptr) return NAL_INVALID_PARAMETER;
  u32 bank = 0;
  NAL_STATUS status = ImageBank(Handle, Image, ImageSize, &bank);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to get Shadow Ram offset from image.\n");
    return status;
  }
  if (Module == HARRO_MODULE_SHADOW_RAM) {
    *Offset = bank;
    return NAL_SUCCESS;
  }
  ModuleWords words;
  if (!WordsOf(Module, &words)) return NAL_INVALID_PARAMETER;
  u16 pointer = 0, control = 0;
  if (!ImageWord(Image, ImageSize, bank / 2 + words.pointer, &pointer) ||
      !ImageWord(Image, ImageSize, bank / 2 + kControlWord, &control)) {
    return NAL_FLASH_BAD_IMAGE;
  }
  u32 offset = NalHarroPointerToByteOffset(pointer);
  NalDebugPrint(kFlashMask, "Module 0x%X%s offset in image: 0x%X\n", Module, words.name, offset);
  u32 size = 0;
  status = _NalHarroGetFlashModuleSizeFromBuffer(Handle, Module, Image, ImageSize, &size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to read Module size from image.\n");
    return status;
  }
  if (control & words.control_bit) offset += size;
  *Offset = offset;
  return NAL_SUCCESS;
}

// A module whose end lies beyond the image is refused as well as one whose
// start does, so that nothing reads past a truncated file.
NAL_STATUS _NalHarroGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                            u16* Image, u32 ImageSize, u8** ModuleStart,
                                            u32* ModuleSize) {
  if (!_NalHarroIsFlashModuleSupported(Handle, Module) || Image == nullptr ||
      ModuleStart == nullptr || ModuleSize == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  u32 size = 0, offset = 0;
  if (_NalHarroGetFlashModuleSizeFromBuffer(Handle, Module, Image, ImageSize, &size) !=
      NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to read Module size from image.\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  if (_NalHarroGetFlashModuleOffsetFromImage(Handle, Image, ImageSize, Module, &offset) !=
      NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to read Module offset from image.\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  if (offset > ImageSize || u64{offset} + size > ImageSize) {
    NalDebugPrint(kFlashMask, "ERROR: Module offset = %x exceeds buf size = %x\n", offset,
                  ImageSize);
    return NAL_INVALID_PARAMETER;
  }
  *ModuleStart = reinterpret_cast<u8*>(Image) + offset;
  *ModuleSize = size;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                            u8* Image, u32 ImageSize, u8** ModuleStart,
                                            u32* ModuleSize) {
  return _NalHarroGetModuleFromComboImage(Handle, Module, reinterpret_cast<u16*>(Image), ImageSize,
                                          ModuleStart, ModuleSize);
}

// ---- Reads ----

NAL_STATUS _NalHarroReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u32 Offset,
                                    u8* Buffer, u32 Length) {
  if (!_NalHarroIsFlashModuleSupported(Handle, Module) || Buffer == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_STATUS status = AcquireTools(Handle);
  if (status != NAL_SUCCESS) return status;
  Ownership own{Handle};
  u32 size = 0;
  u16 module_id = 0;
  status = NalGetFlashModuleSize(Handle, Module, &size);
  if (status == NAL_SUCCESS && Offset >= size) status = NAL_INVALID_PARAMETER;
  if (status == NAL_SUCCESS && Length > size - Offset) {
    NalDebugPrint(kFlashMask, "ERROR: Requested Offset+BufferSize overlaps module size.\n");
    status = NAL_INVALID_PARAMETER;
  }
  if (status == NAL_SUCCESS && Module == HARRO_MODULE_SHADOW_RAM) {
    u32 bank = 0;
    status = NalGetFlashModuleOffset(Handle, Module, &bank);
    Offset += bank;
  } else if (status == NAL_SUCCESS) {
    u8 pointer = 0;
    status = _NalHarroGetFlashModulePointerOffset(Handle, Module, &pointer);
    module_id = pointer;
  }
  if (status == NAL_SUCCESS) {
    std::memset(Buffer, 0xFF, Length);
    status = own.Take(false);
    if (status != NAL_SUCCESS) status = NAL_RESOURCE_NOT_AVAILABLE;
  }
  if (status == NAL_SUCCESS) {
    status = ReadChunks(Handle, own, module_id, Offset, Buffer, Length, false, true, nullptr, 0);
    if (status != NAL_SUCCESS)
      NalDebugPrint(kFlashMask, "ERROR: NVM Module read failed (0x%X)\n", status);
  }
  own.Release();
  ReleaseTools(Handle);
  return status;
}

NAL_STATUS _NalHarroReadFlashImageByPages(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                          void (*Progress)(u32 Percent)) {
  if (Buffer == nullptr || Size == nullptr) return NAL_INVALID_PARAMETER;
  u32 flash = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &flash);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to getting Flash Size\n");
    return status;
  }
  if (*Size < flash) {
    *Size = flash;
    return NAL_NOT_ENOUGH_SPACE;
  }
  status = AcquireTools(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to acquire Tools Queue\n");
    return status;
  }
  Ownership own{Handle};
  status = own.Take(false);
  if (status == NAL_SUCCESS) {
    harro_hw* hw = _NalHarroGetHw(Handle);
    const bool from_register = hw->tools_aq_mode && hw->tools_aq_in_csr;
    status = ReadChunks(Handle, own, 0, 0, Buffer, flash, true, from_register, Progress, flash);
  }
  own.Release();
  ReleaseTools(Handle);
  return status;
}

NAL_STATUS _NalHarroReadFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                   void (*Progress)(u32 Percent)) {
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  u32 flash = 0;
  const NAL_STATUS size_status = NalGetFlashSize(Handle, &flash);
  if (Buffer == nullptr || size_status != NAL_SUCCESS || *Size < flash) {
    *Size = flash;
    return NAL_NOT_ENOUGH_SPACE;
  }
  for (u32 at = 0; at + 4 <= flash; at += 4) {
    if (Progress != nullptr && at % kProgressStep == 0)
      Progress(static_cast<u32>(u64{at} * 100 / flash));
    u32 value = 0;
    const NAL_STATUS status = NalReadFlash32(Handle, at, &value);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Read flash failed (0x%X)\n", status);
      return status;
    }
    std::memcpy(Buffer + at, &value, 4);
  }
  return NAL_SUCCESS;
}

// ---- Image types and the netlist text ----

NAL_STATUS _NalHarroGetFlashImageType(u8* Image, u32 Size, u32* Type) {
  static constexpr u8 kSignature[4] = {0x5A, 0xA5, 0xF0, 0x0F};
  static constexpr u8 kType4[16] = {0xF0, 0x18, 0x87, 0x8C, 0xCB, 0x7D, 0x49, 0x43,
                                    0x98, 0x00, 0xA0, 0x2F, 0x05, 0x9A, 0xCA, 0x02};
  static constexpr u8 kZeros[16] = {};
  if (Image == nullptr || Type == nullptr || Size < 20) return NAL_INVALID_PARAMETER;
  const bool signature = std::memcmp(Image + 16, kSignature, 4) == 0;
  if (signature && std::memcmp(Image, kZeros, 16) == 0) {
    *Type = 1;
  } else if (std::memcmp(Image, kType4, 16) == 0) {
    *Type = 4;
  } else if (signature) {
    *Type = 3;
  } else {
    *Type = 2;
  }
  return NAL_SUCCESS;
}

// The reader needs words up to b + 47 with b = 2 * w[3] + 6: a module of
// 2b + 96 bytes, and 8 bytes for w[3] itself.
NAL_STATUS _NalHarroFormatNetlistVersion(const u8* Module, u32 ModuleSize, char* Buffer) {
  if (Module == nullptr || Buffer == nullptr) return NAL_INVALID_PARAMETER;
  auto word = [Module](u32 index) {
    return static_cast<u32>(Module[2 * index] | Module[2 * index + 1] << 8);
  };
  if (ModuleSize < 8) return NAL_FLASH_BAD_INDEX;
  const u32 b = 2 * word(3) + 6;
  if (u64{ModuleSize} < 2 * u64{b} + 96) return NAL_FLASH_BAD_INDEX;
  auto dword = [&word](u32 low) { return word(low) | word(low + 1) << 16; };
  NalPrintStringFormatted(Buffer, 64, "%X.%X.%X-%X.%X.%X.%X", dword(b + 2), dword(b + 4),
                          word(b + 7), word(b + 6), dword(b + 8), word(b + 47), dword(b + 24));
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetNetlistVersionString(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSize,
                                            char* Buffer) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr || Buffer == nullptr) return NAL_INVALID_PARAMETER;
  if (hw->legacy_fw) return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  if (Image != nullptr) {
    u8* module = nullptr;
    u32 size = 0;
    const NAL_STATUS status = _NalHarroGetModuleFromComboImage(Handle, HARRO_MODULE_NETLIST, Image,
                                                               ImageSize, &module, &size);
    if (status != NAL_SUCCESS) return status;
    return _NalHarroFormatNetlistVersion(module, size, Buffer);
  }
  u32 size = 0;
  NAL_STATUS status = NalGetFlashModuleSize(Handle, HARRO_MODULE_NETLIST, &size);
  if (status != NAL_SUCCESS) return status;
  u8* module = size != 0 ? static_cast<u8*>(NalAllocateMemory(size, __FILE__, __LINE__)) : nullptr;
  if (module == nullptr) return NAL_NOT_ENOUGH_SPACE;
  status = _NalHarroReadFlashModule(Handle, HARRO_MODULE_NETLIST, 0, module, size);
  if (status == NAL_SUCCESS) status = _NalHarroFormatNetlistVersion(module, size, Buffer);
  NalFreeMemory(module, __FILE__, __LINE__);
  return status;
}

// ---- Verification ----

NAL_STATUS _NalHarroVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize, u32* FailModule,
                              u32* FailOffset, void (*Progress)(u32 Percent)) {
  NAL_STATUS status = AcquireTools(Handle);
  if (status != NAL_SUCCESS) return status;
  NAL_FLASH_MODULES modules[26];
  u32 count = 0;
  for (NAL_FLASH_MODULES m = 1; m <= 26; m++) {
    if (_NalHarroIsFlashModuleSupported(Handle, m)) modules[count++] = m;
  }
  for (u32 i = 0; i < count; i++) {
    status = _NalGenericVerifyNvmModule(Handle, Image, ImageSize, modules[i], FailOffset, nullptr);
    if (status != NAL_SUCCESS) {
      if (FailModule != nullptr) *FailModule = modules[i];
      NalDebugPrint(kFlashMask, "ERROR: module %d verification failed 0x%X\n", modules[i], status);
      break;
    }
    if (Progress != nullptr) Progress((i + 1) * 100 / count);
  }
  ReleaseTools(Handle);
  return status;
}
