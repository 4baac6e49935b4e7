// The Harrox shadow-RAM operations of the adapter library: word, buffer and
// image access, the software checksum, the ETrack id, the part number and
// the NVM version text, each under the flash ownership (the firmware's NVM
// resource).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "harrox_common.h"
#include "harrox_controlq.h"
#include "harrox_hw.h"
#include "harrox_i.h"
#include "harrox_nvm.h"
#include "harrox_osdep.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kNvmMask = 0x80000;
constexpr u32 kConfirmStepMs = 2;
constexpr u32 kConfirmNoEventMs = 100;
constexpr u32 kConfirmLimitMs = 80000;
constexpr u32 kVersionText = 64;
constexpr u16 kPointerWords[] = {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                                 0x0E, 0x0F, 0x16, 0x17, 0x27, 0x28, 0x2F, 0x30, 0x31, 0x37,
                                 0x38, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x40, 0x41, 0x42, 0x44,
                                 0x46, 0x48, 0x49, 0x4B, 0x4D, 0x4E, 0x50};
static_assert(sizeof(kPointerWords) / sizeof(kPointerWords[0]) == 37);

bool EepromAccess(NAL_ADAPTER_HANDLE Handle) {
  return (_NalHandleToStructurePtr(Handle)->InitFlags & NAL_HARROX_INIT_EEPROM) != 0;
}

// Runs work under the flash ownership (read or write) and gives it back;
// the ownership's failure, else the work's status.
template <typename Work>
NAL_STATUS UnderOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN Write, Work work) {
  const NAL_STATUS status = NalAcquireFlashOwnership(Handle, Write);
  if (status != NAL_SUCCESS) return status;
  const NAL_STATUS result = work(_NalHarroxGetHw(Handle));
  NalReleaseFlashOwnership(Handle);
  return result;
}

}  // namespace

void _NalHarroxInstallEepromOperations(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  ops.AcquireFlashOwnership = _NalHarroxAcquireFlashOwnership;
  ops.ReleaseFlashOwnership = _NalHarroxReleaseFlashOwnership;
  ops.GetShadowRamSize = _NalHarroxGetShadowRamSize;
  ops.ReadShadowRam16 = _NalHarroxReadShadowRam16;
  ops.ReadShadowRamBuffer16 = _NalHarroxReadShadowRamBuffer16;
  ops.WriteShadowRam16 = _NalHarroxWriteShadowRam16;
  ops.UpdateShadowRamSwChecksum = _NalHarroxUpdateShadowRamSwChecksum;
  ops.VerifyShadowRamSwChecksum = _NalHarroxVerifyShadowRamSwChecksum;
  ops.CalculateShadowRamSwChecksum = _NalHarroxCalculateShadowRamSwChecksum;
  ops.WriteShadowRamImage = _NalHarroxWriteShadowRamImage;
  ops.WriteSharedShadowRamImage = _NalHarroxWriteSharedShadowRamImage;
  ops.ReadETrackId = _NalHarroxReadETrackId;
  ops.WriteETrackId = _NalHarroxWriteETrackId;
  ops.ReadPbaString = _NalHarroxReadPartNumberString;
  ops.GetNvmVersionString = _NalHarroxGetNvmVersionString;
}

// ---- Ownership ----

NAL_STATUS _NalHarroxAcquireFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN WriteAccess) {
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const harrox_status status =
      harrox_acquire_nvm(hw, WriteAccess ? HARROX_RES_WRITE : HARROX_RES_READ);
  return status == HARROX_SUCCESS ? NAL_SUCCESS : NAL_AQ_COMMAND_FAILED;
}

NAL_STATUS _NalHarroxReleaseFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  harrox_release_nvm(hw);
  return NAL_SUCCESS;
}

// ---- Size, words and buffers ----

NAL_STATUS _NalHarroxGetShadowRamSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInWords) {
  if (SizeInWords == nullptr) return NAL_INVALID_PARAMETER;
  if (!EepromAccess(Handle)) {
    NalDebugPrint(kNvmMask,
                  "ERROR: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the "
                  "proper init level.\n");
    *SizeInWords = 0;
    return NAL_SUCCESS;
  }
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  *SizeInWords = hw->nvm.sr_size;
  NAL_EEPROM_INFO& info = _NalHandleToStructurePtr(Handle)->EepromInfo;
  info.SizeInWords = hw->nvm.sr_size;
  info.Type = 2;
  info.Flags |= 0x3;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroxReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Offset >= hw->nvm.sr_size) {
    NalDebugPrint(kNvmMask, "ERROR: Offset is beyond Shadow RAM limit.\n");
    return NAL_INVALID_PARAMETER;
  }
  return UnderOwnership(Handle, FALSE, [&](struct harrox_hw* owned) {
    if (harrox_read_sr_word_locked(owned, static_cast<u16>(Offset), Value) == HARROX_SUCCESS) {
      return NAL_SUCCESS;
    }
    NalDebugPrint(kNvmMask, "ERROR: Failed to read the Shadow RAM word 0x%x\n", Offset);
    return NAL_EEPROM_READ_FAILED;
  });
}

NAL_STATUS _NalHarroxReadShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                           u16* Buffer) {
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  if (Buffer == nullptr || Count == 0 || Offset >= hw->nvm.sr_size ||
      Count > hw->nvm.sr_size - Offset) {
    return NAL_INVALID_PARAMETER;
  }
  return UnderOwnership(Handle, FALSE, [&](struct harrox_hw* owned) {
    u16 words = static_cast<u16>(Count);
    return harrox_read_sr_buf(owned, static_cast<u16>(Offset), &words, Buffer) == HARROX_SUCCESS
               ? NAL_SUCCESS
               : NAL_EEPROM_READ_FAILED;
  });
}

NAL_STATUS _NalHarroxConfirmNvmCommand(NAL_ADAPTER_HANDLE Handle, u8 Module, u32 Offset,
                                       u16 Length) {
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  u32 waited = 0;
  for (;;) {
    NalDelayMilliseconds(kConfirmStepMs);
    waited += kConfirmStepMs;
    struct harrox_rq_event_info event = {};
    u16 pending = 0;
    const harrox_status status = harrox_ctrlq_receive_event(hw, &hw->aq, &event, &pending);
    if (status == HARROX_SUCCESS && event.desc.opcode == HARROX_AQC_NVM_UPDATE &&
        harrox_desc_params(&event.desc)[1] == Module &&
        harrox_param_get32(&event.desc, 4) == Offset &&
        harrox_param_get16(&event.desc, 2) == Length) {
      return NAL_SUCCESS;
    }
    if (status == HARROX_ERR_AQ_NO_WORK) {
      NalDelayMilliseconds(kConfirmNoEventMs);
      waited += kConfirmNoEventMs;
    } else if (status != HARROX_SUCCESS) {
      NalDebugPrint(kNvmMask, "ERROR: SC error %d on CQ (CQ retval: 0x%X) \n", status,
                    hw->aq.rq_last_status);
    }
    if (pending == 0 && waited >= kConfirmLimitMs) break;
  }
  NalDebugPrint(kNvmMask, "ERROR: Failed to confirm CQ NVM cmd 0x%X - %s\n", HARROX_AQC_NVM_UPDATE,
                "no completion event");
  return NAL_AQ_COMMAND_FAILED;
}

NAL_STATUS _NalHarroxWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  if (Offset >= hw->nvm.sr_size) {
    NalDebugPrint(kNvmMask, "ERROR: Incorect word offset \n");
    return NAL_INVALID_PARAMETER;
  }
  return UnderOwnership(Handle, TRUE, [&](struct harrox_hw* owned) {
    if (__harrox_write_sr_word(owned, Offset, &Value) == HARROX_SUCCESS) {
      return _NalHarroxConfirmNvmCommand(Handle, HARROX_SR_MODULE, 2 * Offset, 2);
    }
    if (owned->aq.sq_last_status == HARROX_AQ_RC_EPERM) {
      NalDebugPrint(kNvmMask, "ERROR: Failed to write the Shadow RAM RO word 0x%x\n", Offset);
      return NAL_WRITE_RO_WORD_FAILED;
    }
    NalDebugPrint(kNvmMask, "ERROR: Failed to write the Shadow RAM word 0x%x\n", Offset);
    return NAL_EEPROM_WRITE_FAILED;
  });
}

// ---- Checksum ----

NAL_STATUS _NalHarroxUpdateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  return UnderOwnership(Handle, TRUE, [&](struct harrox_hw* owned) {
    if (harrox_update_sr_checksum(owned) == HARROX_SUCCESS) {
      return _NalHarroxConfirmNvmCommand(Handle, HARROX_SR_MODULE, 2 * HARROX_SR_SW_CHECKSUM, 2);
    }
    NalDebugPrint(kNvmMask, "ERROR: Failed to update checksum\n");
    return NAL_EEPROM_WRITE_FAILED;
  });
}

NAL_STATUS _NalHarroxCalculateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum) {
  if (Checksum == nullptr) return NAL_INVALID_PARAMETER;
  return UnderOwnership(Handle, FALSE, [&](struct harrox_hw* owned) {
    return harrox_calc_sr_checksum(owned, Checksum) == HARROX_SUCCESS
               ? NAL_SUCCESS
               : NAL_EEPROM_ASF_CRC_CALC_FAILED;
  });
}

NAL_STATUS _NalHarroxVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  return UnderOwnership(Handle, FALSE, [](struct harrox_hw* owned) {
    return harrox_validate_sr_checksum(owned, nullptr) == HARROX_SUCCESS
               ? NAL_SUCCESS
               : NAL_EEPROM_ASF_CRC_CALC_FAILED;
  });
}

// ---- Images ----

NAL_STATUS _NalHarroxWriteShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 SizeInWords,
                                         BOOLEAN WriteMacAddress, u16*) {
  return _NalHarroxWriteSharedShadowRamImage(Handle, Image, SizeInWords, WriteMacAddress, FALSE,
                                             nullptr);
}

NAL_STATUS _NalHarroxWriteSharedShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                               u32 SizeInWords, BOOLEAN, BOOLEAN,
                                               u16* SharedImage) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  u16* buffer = static_cast<u16*>(
      NalAllocateMemory(HARROX_SR_SECTOR_WORDS * sizeof(u16), __FILE__, __LINE__));
  if (buffer == nullptr) return NAL_NOT_ENOUGH_SPACE;
  if (!EepromAccess(Handle)) {
    // The text is printed as it stands: it carries no conversion.
    NalDebugPrint(kNvmMask, "%s",
                  "ERROR: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the "
                  "proper init level.\n");
    NalFreeMemory(buffer, __FILE__, __LINE__);
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  u32 size = 0;
  NAL_STATUS status = NalGetShadowRamSize(Handle, &size);
  if (status != NAL_SUCCESS) {
    NalFreeMemory(buffer, __FILE__, __LINE__);
    return status;
  }
  const u32 count = std::min(SizeInWords, size);
  NAL_STATUS failure = NAL_SUCCESS;
  for (u32 first = 0; first < count && failure == NAL_SUCCESS; first += HARROX_SR_SECTOR_WORDS) {
    const u32 words = std::min(HARROX_SR_SECTOR_WORDS, count - first);
    std::memcpy(buffer, Image + first, words * sizeof(u16));
    if (NalAcquireFlashOwnership(Handle, TRUE) != NAL_SUCCESS) {
      failure = NAL_FLASH_WRITE_FAILED;
      break;
    }
    const u32 offset = 2 * first;
    const u16 length = static_cast<u16>(2 * words);
    if (harrox_aq_update_nvm(hw, HARROX_SR_MODULE, offset, length, buffer, false, nullptr) ==
        HARROX_SUCCESS) {
      failure = _NalHarroxConfirmNvmCommand(Handle, HARROX_SR_MODULE, offset, length);
      NalReleaseFlashOwnership(Handle);
      continue;
    }
    // The firmware refused the chunk (a read-only word in it, say): word by
    // word, read-only words left as they are.
    NalReleaseFlashOwnership(Handle);
    for (u32 i = first; i < first + words; i++) {
      if (SharedImage != nullptr && SharedImage[i] == Image[i]) continue;
      const NAL_STATUS word = NalWriteShadowRam16(Handle, i, Image[i]);
      if (word != NAL_SUCCESS && word != NAL_WRITE_RO_WORD_FAILED) {
        failure = word;
        break;
      }
    }
  }
  NalFreeMemory(buffer, __FILE__, __LINE__);
  const NAL_STATUS checksum = NalUpdateShadowRamSwChecksum(Handle);
  return failure != NAL_SUCCESS ? failure : checksum;
}

// ---- Identification words ----

NAL_STATUS _NalHarroxReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* ETrackId) {
  if (ETrackId == nullptr) return NAL_INVALID_PARAMETER;
  u16 lo = 0, hi = 0;
  NAL_STATUS status = NalReadShadowRam16(Handle, HARROX_SR_ETRACK_LO, &lo);
  if (status == NAL_SUCCESS) status = NalReadShadowRam16(Handle, HARROX_SR_ETRACK_HI, &hi);
  if (status == NAL_SUCCESS) *ETrackId = static_cast<u32>(hi) << 16 | lo;
  return status;
}

NAL_STATUS _NalHarroxWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 ETrackId) {
  NAL_STATUS status = NalWriteShadowRam16(Handle, HARROX_SR_ETRACK_LO, static_cast<u16>(ETrackId));
  if (status == NAL_SUCCESS) {
    status = NalWriteShadowRam16(Handle, HARROX_SR_ETRACK_HI, static_cast<u16>(ETrackId >> 16));
  }
  if (status == NAL_SUCCESS) status = NalUpdateShadowRamSwChecksum(Handle);
  return status;
}

NAL_STATUS _NalHarroxReadPartNumberString(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size) {
  if (Buffer == nullptr || Size == nullptr) return NAL_INVALID_PARAMETER;
  return UnderOwnership(Handle, FALSE, [&](struct harrox_hw* owned) {
    if (harrox_read_pba_string(owned, reinterpret_cast<char*>(Buffer), *Size) == HARROX_SUCCESS) {
      return NAL_SUCCESS;
    }
    NalDebugPrint(kNvmMask, "ERROR: Failed to read Part Number string.\n");
    return NAL_EEPROM_READ_FAILED;
  });
}

NAL_STATUS _NalHarroxGetNvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer) {
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  u16 a = 0, b = 0;
  NAL_STATUS status = NalReadShadowRam16(Handle, HARROX_SR_NVM_VER_HI, &a);
  if (status == NAL_SUCCESS) status = NalReadShadowRam16(Handle, HARROX_SR_NVM_VER_LO, &b);
  if (status != NAL_SUCCESS) return status;
  NalPrintStringFormatted(Buffer, kVersionText, "%.1x.%02x MAP%.1x.%02x", a >> 12, a & 0xFF,
                          (b & 0xF000) >> 12, b & 0xFF);
  return NAL_SUCCESS;
}

BOOLEAN _NalHarroxIsShadowRamPointerWord(NAL_ADAPTER_HANDLE, u32 Word) {
  return std::find(std::begin(kPointerWords), std::end(kPointerWords), Word) !=
                 std::end(kPointerWords)
             ? TRUE
             : FALSE;
}
