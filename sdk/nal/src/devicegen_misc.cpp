// Further operations of the generic device code: the firmware loader's dispatcher, which
// logs its outcome, and a string helper.
#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"

namespace {
constexpr NAL_DEBUG_MASK kFirmwareMask = 0x10000;
constexpr NAL_DEBUG_MASK kFirmwareErrorMask = 0x810000;
}  // namespace

NAL_STATUS NalLoadFirmware(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Buffer == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).LoadFirmware;
  const NAL_STATUS Status = Slot != nullptr ? Slot(Handle, Buffer, Size) : NAL_NOT_IMPLEMENTED;
  if (Status == NAL_SUCCESS) {
    NalDebugPrint(kFirmwareMask, "Firmware loaded successfully.");
  } else {
    NalDebugPrint(kFirmwareErrorMask, "Firmware load failed with status code %d: %s",
                  static_cast<int>(Status), NalGetStatusCodeDescription(Status));
  }
  return Status;
}

void _NalToUpperString(char* Text) {
  if (Text == nullptr) {
    return;
  }
  for (char* Next = Text; *Next != '\0'; Next++) {
    if (*Next >= 'a' && *Next <= 'z') {
      *Next = static_cast<char>(*Next - 'a' + 'A');
    }
  }
}
