// Feeds arbitrary firmware replies to the flash reached through the
// firmware: chunked data reads and writes, the region erase and the single
// value reads. Each must end with one of its statuses, take no byte from
// beyond the reply window, and a failed read must leave the caller's value
// alone.
//
// Input: the window the firmware leaves, as little-endian words (the rest
// reads 0); every command of a call sees the same reply.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dovra_flash_write.h"
#include "dovra_fuzz_firmware.h"
#include "nalcodes.h"

namespace {

constexpr u32 kFlashBytes = 0x10000;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

NAL_STATUS FlashSize(NAL_ADAPTER_HANDLE, u32* Size) {
  *Size = kFlashBytes;
  return NAL_SUCCESS;
}
NAL_STATUS FlashInfo(NAL_ADAPTER_HANDLE, NAL_FLASH_INFO* Info) {
  *Info = {};
  Info->FlashSize = kFlashBytes;
  return NAL_SUCCESS;
}
NAL_STATUS Acquire(NAL_ADAPTER_HANDLE, BOOLEAN) {
  return NAL_SUCCESS;
}
NAL_STATUS Release(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

// The stand-in adapter with a module record whose hardware record reaches
// the fuzzed window.
NAL_ADAPTER_HANDLE Adapter() {
  static NAL_DOVRA_PRIVATE_DATA data{};
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    data.Hw = dovrafuzz::Record();
    NAL_ADAPTER_STRUCTURE* a = static_cast<NAL_ADAPTER_STRUCTURE*>(data.Hw.back);
    a->PrivateData = &data;
    a->MacType = NAL_DOVRAF;
    a->NalInterface.GetFlashSize = FlashSize;
    a->NalInterface.GetFlashInfo = FlashInfo;
    a->NalInterface.AcquireFlashOwnership = Acquire;
    a->NalInterface.ReleaseFlashOwnership = Release;
    a->NalInterface.EraseFlashRegion = _NalDovraHostIfEraseFlashRegion;
    return a;
  }();
  return adapter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dovrafuzz::LoadWindow(data, size);
  NAL_ADAPTER_HANDLE handle = Adapter();

  static u8 buffer[2052];
  std::memset(buffer, 0xA5, sizeof buffer);
  const NAL_STATUS read = _NalDovraHostIfReadFlashData(handle, 0x100, 2048, buffer, nullptr);
  Check(read == NAL_SUCCESS || read == NAL_FLASH_READ_FAILED);
  Check(buffer[2048] == 0xA5);  // nothing past the caller's length

  u8 v8 = 0x5A;
  const NAL_STATUS read8 = _NalDovraHostIfReadFlash8(handle, kFlashBytes - 1, &v8);
  Check(read8 == NAL_SUCCESS || read8 == NAL_FLASH_READ_FAILED);
  if (read8 != NAL_SUCCESS) Check(v8 == 0x5A);
  u16 v16 = 0x5A5A;
  const NAL_STATUS read16 = _NalDovraHostIfReadFlash16(handle, 0x1003, &v16);
  Check(read16 == NAL_SUCCESS || read16 == NAL_FLASH_READ_FAILED);
  if (read16 != NAL_SUCCESS) Check(v16 == 0x5A5A);

  const NAL_STATUS write = _NalDovraHostIfWriteFlashRegion(handle, buffer, 1500, 0x2000, nullptr);
  Check(write == NAL_SUCCESS || write == NAL_FLASH_WRITE_FAILED);
  const NAL_STATUS erase = _NalDovraHostIfEraseFlashRegion(handle, 0x1800, 0x5000);
  Check(erase == NAL_SUCCESS || erase == NAL_FLASH_WRITE_FAILED);
  return 0;
}
