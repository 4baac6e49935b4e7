// The byte, word and dword flash routines of one access path, as the
// families' installers put them into the operations table, and the paths
// the core itself serves (the mapped window, with and without the flash
// semaphore, the serial flash behind the pins, the base driver), and the
// queries the families answer from the adapter's flash record alike.
#pragma once

#include <cstring>

#include "naladapter.h"
#include "nalcodes.h"
#include "nalflash.h"
#include "nalapi_flash.h"
#include "nalflashserial.h"

struct NAL_FLASH_ACCESS {
  decltype(NAL_ADAPTER_INTERFACE::ReadFlash8) Read8 = nullptr;
  decltype(NAL_ADAPTER_INTERFACE::ReadFlash16) Read16 = nullptr;
  decltype(NAL_ADAPTER_INTERFACE::ReadFlash32) Read32 = nullptr;
  decltype(NAL_ADAPTER_INTERFACE::WriteFlash8) Write8 = nullptr;
  decltype(NAL_ADAPTER_INTERFACE::WriteFlash16) Write16 = nullptr;
  decltype(NAL_ADAPTER_INTERFACE::WriteFlash32) Write32 = nullptr;
};

inline constexpr NAL_FLASH_ACCESS NAL_FLASH_ACCESS_WINDOW = {
    _NalMemMappedReadFlash8,  _NalMemMappedReadFlash16,  _NalMemMappedReadFlash32,
    _NalMemMappedWriteFlash8, _NalMemMappedWriteFlash16, _NalMemMappedWriteFlash32};
inline constexpr NAL_FLASH_ACCESS NAL_FLASH_ACCESS_WINDOW_SEMAPHORE = {
    _NalMemMappedReadFlash8WithSemaphore,  _NalMemMappedReadFlash16WithSemaphore,
    _NalMemMappedReadFlash32WithSemaphore, _NalMemMappedWriteFlash8WithSemaphore,
    _NalMemMappedWriteFlash16WithSemaphore, _NalMemMappedWriteFlash32WithSemaphore};
inline constexpr NAL_FLASH_ACCESS NAL_FLASH_ACCESS_SERIAL = {
    _NalSerialFlashRead8,  _NalSerialFlashRead16,  _NalSerialFlashRead32,
    _NalSerialFlashWrite8, _NalSerialFlashWrite16, _NalSerialFlashWrite32};
inline constexpr NAL_FLASH_ACCESS NAL_FLASH_ACCESS_BASE_DRIVER = {
    _NalBaseDriverReadFlash8,  _NalBaseDriverReadFlash16,  _NalBaseDriverReadFlash32,
    _NalBaseDriverWriteFlash8, _NalBaseDriverWriteFlash16, _NalBaseDriverWriteFlash32};

inline void _NalSetFlashAccess(NAL_ADAPTER_INTERFACE& Ops, const NAL_FLASH_ACCESS& Access) {
  Ops.ReadFlash8 = Access.Read8;
  Ops.ReadFlash16 = Access.Read16;
  Ops.ReadFlash32 = Access.Read32;
  Ops.WriteFlash8 = Access.Write8;
  Ops.WriteFlash16 = Access.Write16;
  Ops.WriteFlash32 = Access.Write32;
}

// The flash window's physical address the adapter keeps.
inline u64 _NalFlashWindowAddress(const NAL_FLASH_INFO& Flash) {
  return u64{Flash.PhysicalAddressHigh} << 32 | Flash.PhysicalAddressLow;
}

// The mapped window of an identified flash: its virtual address and, when
// asked, its physical one; 0xC86A200D when there is no mapped flash.
inline NAL_STATUS _NalGetMappedFlashAddress(const NAL_FLASH_INFO& Flash, u32* VirtualAddress,
                                           u64* PhysicalAddress) {
  if (Flash.FlashId == 0 || _NalFlashWindowAddress(Flash) == 0 || Flash.VirtualAddress == 0) {
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  *VirtualAddress = static_cast<u32>(Flash.VirtualAddress);
  if (PhysicalAddress != nullptr) *PhysicalAddress = _NalFlashWindowAddress(Flash);
  return NAL_SUCCESS;
}

// A copy of the adapter's flash record, with the status of its part's id.
inline NAL_STATUS _NalCopyFlashInfo(const NAL_FLASH_INFO& Flash, NAL_FLASH_INFO* Copy) {
  std::memcpy(Copy, &Flash, sizeof(NAL_FLASH_INFO));
  return NalGetFlashSizeFromId(Flash.FlashId, nullptr);
}

// The flash queries the families answer alike: the argument checked, the
// part mapped and identified by the family's Identify(), then the answer
// from the adapter's flash record (Flash).

// The mapped window's addresses (Identify's status is not the answer's).
template <typename IdentifyFn>
NAL_STATUS _NalQueryFlashAddress(const NAL_FLASH_INFO& Flash, IdentifyFn Identify,
                                 u32* VirtualAddress, u64* PhysicalAddress) {
  if (VirtualAddress == nullptr) return NAL_INVALID_PARAMETER;
  Identify();
  return _NalGetMappedFlashAddress(Flash, VirtualAddress, PhysicalAddress);
}

// A copy of the flash record (Identify's status is not the answer's).
template <typename IdentifyFn>
NAL_STATUS _NalQueryFlashInfo(const NAL_FLASH_INFO& Flash, IdentifyFn Identify,
                              NAL_FLASH_INFO* Copy) {
  if (Copy == nullptr) return NAL_INVALID_PARAMETER;
  Identify();
  return _NalCopyFlashInfo(Flash, Copy);
}

// The part's id, with the status of its size lookup (Identify's status is
// not the answer's).
template <typename IdentifyFn>
NAL_STATUS _NalQueryFlashId(const NAL_FLASH_INFO& Flash, IdentifyFn Identify, u16* FlashId) {
  if (FlashId == nullptr) return NAL_INVALID_PARAMETER;
  Identify();
  *FlashId = Flash.FlashId;
  return NalGetFlashSizeFromId(Flash.FlashId, nullptr);
}

// The flash size, the part identified on the first ask only: where
// Identify() fails the size is answered with its status and the next ask
// identifies again.
template <typename IdentifyFn>
NAL_STATUS _NalQueryFlashSize(const NAL_FLASH_INFO& Flash, u8& Identified, IdentifyFn Identify,
                              u32* Size) {
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  if (!Identified) {
    status = Identify();
    if (status == NAL_SUCCESS) {
      status = NalGetFlashSizeFromId(Flash.FlashId, nullptr);
      Identified = 1;
    }
  }
  *Size = Flash.FlashSize;
  return status;
}
