// The Harro shadow RAM through the admin queue: the flash programming mode,
// the flash ownership and the bracket every NVM access runs in, raw flash
// reads, the valid bank, word and buffer access, the completion waits of
// updates and activations, the software checksum and the commit of the
// shadow RAM, the activation command, and the version, ETrack, part-number
// and pointer-word reads.
#include "harro_eeprom.h"
#include "harro_i.h"
#include "harro_i_aq.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "harro_controlq.h"
#include "harro_nvm.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalflash.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kSrEntryMask = 0x50000;
constexpr NAL_DEBUG_MASK kSrMask = 0x40000;
constexpr NAL_DEBUG_MASK kFlashMask = 0x80000;
constexpr NAL_DEBUG_MASK kOwnershipMask = 0x880000;
constexpr NAL_DEBUG_MASK kEventMask = 0xC0000;

constexpr u16 kOpUpdate = 0x0703;
constexpr u16 kOpWriteActivate = 0x0707;
constexpr u32 kStepUs = 50;
constexpr u32 kNoWorkUs = 100;
constexpr u32 kStepCount = 100;
constexpr u32 kVersionText = 64;
constexpr u8 kNvmModule = 14;

// The pointer words as the device lists them: 0x132 in place of the
// netlist pointer 0x46 (kept as the device reports it).
constexpr u16 kPointerWords[] = {0x04, 0x05,  0x06, 0x07, 0x08, 0x09, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                                 0x16, 0x132, 0x27, 0x28, 0x2F, 0x30, 0x31, 0x37, 0x38, 0x3A, 0x3B,
                                 0x3C, 0x3D,  0x3E, 0x40, 0x41, 0x42, 0x44, 0x48, 0x4D, 0x4E};
static_assert(std::size(kPointerWords) == 32);

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

bool ShadowRamAccess(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  return adapter != nullptr && (adapter->InitFlags & NAL_HARRO_INIT_EEPROM) != 0;
}

bool InRecoveryMode(NAL_ADAPTER_HANDLE Handle) {
  return _NalHarroIsInRecoveryMode(Handle) != FALSE;
}

const char* StatusText(harro_status Status) {
  return harro_status_text(Status);
}
const char* LastErrorText(NAL_ADAPTER_HANDLE Handle) {
  return _NalHarroGetAqLastErrorText(Handle);
}

bool BlankFlash(harro_hw* hw) {
  return hw->blank_flash_mode != 0;
}

// The admin-queue result of a failed NVM command: busy with return code 1
// gives the busy status, anything else an admin-queue failure.
NAL_STATUS OwnershipFailure(NAL_ADAPTER_HANDLE Handle) {
  return _NalHarroLastAqReturnCode(Handle) == HARRO_AQ_RC_EPERM ? NAL_RESOURCE_BUSY
                                                                : NAL_AQ_COMMAND_FAILED;
}

// One raw flash read through the admin queue (module 0, flash form).
NAL_STATUS ReadFlashBytes(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Length, void* Data) {
  bool took = false;
  NAL_STATUS status = _NalHarroEnterNvm(Handle, FALSE, &took);
  if (status != NAL_SUCCESS) return status;
  const harro_status hs =
      harro_aq_read_nvm(_NalHarroGetHw(Handle), 0, Offset, Length, Data, true, false, nullptr);
  _NalHarroLeaveNvm(Handle, took);
  return hs == HARRO_SUCCESS ? NAL_SUCCESS : NAL_FLASH_READ_FAILED;
}

// The event loop of both completion waits: Match says whether an event
// ends the wait and with which status.
template <typename Match>
NAL_STATUS WaitForEvent(NAL_ADAPTER_HANDLE Handle, u16 Opcode, Match match) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  u8 message[HARRO_CTL_Q_BUF_SIZE];
  u32 elapsed = 0;
  NAL_STATUS result = NAL_AQ_COMMAND_FAILED;
  // Every step counts against the limit, also while events keep arriving,
  // so a firmware that floods the queue cannot hold the wait forever.
  while (elapsed < NAL_HARRO_NVM_COMPLETION_LIMIT) {
    NalDelayMicroseconds(kStepUs);
    elapsed += kStepCount;
    harro_rq_event_info event = {};
    event.buf_len = sizeof(message);
    event.msg_buf = message;
    u16 pending = 0;
    const harro_status hs = harro_ctrlq_receive_event(hw, &hw->adminq, &event, &pending);
    if (hs == HARRO_SUCCESS) {
      if (event.desc.opcode == Opcode) {
        NAL_STATUS status = NAL_SUCCESS;
        if (match(event.desc, &status)) {
          result = status;
          break;
        }
      }
    } else if (hs == HARRO_ERR_AQ_NO_WORK) {
      NalDelayMicroseconds(kNoWorkUs);
      elapsed += kStepCount;
    } else {
      NalDebugPrint(kEventMask, "ERROR: SC error %d on CQ (CQ retval: 0x%X) \n", hs,
                    hw->adminq.rq_last_status);
    }
  }
  if (result != NAL_SUCCESS) {
    NalDebugPrint(kOwnershipMask, "ERROR: Failed to confirm CQ NVM cmd 0x%X - %s\n", result,
                  NalGetStatusCodeDescription(result));
  }
  return result;
}

}  // namespace

// ---- The bracket ----

NAL_STATUS _NalHarroTakeToolsQueue(NAL_ADAPTER_HANDLE Handle) {
  return _NalHarroAcquireToolsAq(Handle);
}

void _NalHarroGiveToolsQueue(NAL_ADAPTER_HANDLE Handle) {
  (void)_NalHarroReleaseToolsAq(Handle);
}

u32 _NalHarroLastAqReturnCode(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return 0;
  const u32 code =
      hw->tools_aq_mode && hw->tools_aq_in_csr ? hw->csr_last_status : hw->adminq.sq_last_status;
  return code & 0xFF;
}

NAL_STATUS _NalHarroEnterNvm(NAL_ADAPTER_HANDLE Handle, BOOLEAN Write, bool* TookOwnership) {
  *TookOwnership = false;
  NAL_STATUS status = _NalHarroTakeToolsQueue(Handle);
  if (status != NAL_SUCCESS) return status;
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw != nullptr && !hw->flash_owned) {
    status = NalAcquireFlashOwnership(Handle, Write);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Failed to acquire flash ownership\n");
      _NalHarroGiveToolsQueue(Handle);
      return status;
    }
    *TookOwnership = true;
  }
  return NAL_SUCCESS;
}

void _NalHarroLeaveNvm(NAL_ADAPTER_HANDLE Handle, bool TookOwnership) {
  if (TookOwnership) {
    NalReleaseFlashOwnership(Handle);
    NalDebugPrint(kFlashMask, "Releasing FLASH ownership\n");
  }
  _NalHarroGiveToolsQueue(Handle);
}

// ---- Mode and ownership ----

NAL_FLASH_MODE _NalHarroGetFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_FLASH_MODE_DIRECT;
  if (hw->blank_flash_mode) return NAL_FLASH_MODE_PROTECTED_CORRUPTED;
  if (hw->debug_fw_mode) return NAL_FLASH_MODE_PROTECTED;
  return NAL_FLASH_MODE_DIRECT;
}

NAL_STATUS _NalHarroAcquireFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN WriteAccess) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (Handle == nullptr || !_NalIsAdapterStructureValid(adapter, __func__, __LINE__) ||
      _NalHarroGetHw(Handle) == nullptr) {
    NalDebugPrintSupport(kOwnershipMask, __func__, __LINE__, "Adapter handle is not correct: %p\n",
                         static_cast<void*>(Handle));
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw->flash_owned) {
    NalDebugPrint(kFlashMask, "Flash ownership already taken - skipping\n");
    return NAL_SUCCESS;
  }
  if (BlankFlash(hw)) {
    NalDebugPrint(kFlashMask, "Blank flash mode detected - flash ownership is not required\n");
    return NAL_SUCCESS;
  }
  NAL_STATUS status = _NalHarroTakeToolsQueue(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrintSupport(kOwnershipMask, __func__, __LINE__, "Acquiring Tools Q failed.");
    return status;
  }
  const harro_status hs = harro_acquire_nvm(hw, WriteAccess ? HARRO_RES_WRITE : HARRO_RES_READ);
  if (hs != HARRO_SUCCESS) {
    NalDebugPrintSupport(kOwnershipMask, __func__, __LINE__,
                         "harro_acquire_nvm failed - HARRO STATUS: '%s', last SQ status: '%s'\n",
                         StatusText(hs), LastErrorText(Handle));
    status = OwnershipFailure(Handle);
  } else {
    NalDebugPrint(kFlashMask, "FLASH ownership succesfully acquired (%s) \n",
                  WriteAccess ? "Write" : "Read");
    hw->flash_owned = 1;
  }
  _NalHarroGiveToolsQueue(Handle);
  return status;
}

NAL_STATUS _NalHarroReleaseFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (Handle == nullptr || !_NalIsAdapterStructureValid(adapter, __func__, __LINE__) ||
      _NalHarroGetHw(Handle) == nullptr) {
    NalDebugPrintSupport(kOwnershipMask, __func__, __LINE__, "Adapter handle is not correct: %p\n",
                         static_cast<void*>(Handle));
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (!hw->flash_owned) {
    NalDebugPrint(kFlashMask, "Flash ownership not taken - skipping\n");
    return NAL_SUCCESS;
  }
  if (BlankFlash(hw)) {
    NalDebugPrint(kFlashMask, "Blank flash mode detected - flash ownership is not required\n");
    return NAL_SUCCESS;
  }
  const NAL_STATUS status = _NalHarroTakeToolsQueue(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrintSupport(kOwnershipMask, __func__, __LINE__, "Acquiring Tools Q failed.");
    return status;
  }
  harro_release_nvm(hw);
  hw->flash_owned = 0;
  NalDebugPrint(kFlashMask, "FLASH ownership released\n");
  _NalHarroGiveToolsQueue(Handle);
  return NAL_SUCCESS;
}

// ---- Raw flash reads ----

NAL_STATUS _NalHarroReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  return ReadFlashBytes(Handle, Offset, 1, Value);
}

NAL_STATUS _NalHarroReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u8 bytes[2] = {};
  const NAL_STATUS status = ReadFlashBytes(Handle, Offset, 2, bytes);
  if (status == NAL_SUCCESS) *Value = static_cast<u16>(bytes[0] | bytes[1] << 8);
  return status;
}

NAL_STATUS _NalHarroReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u8 b[4] = {};
  const NAL_STATUS status = ReadFlashBytes(Handle, Offset, 4, b);
  if (status == NAL_SUCCESS)
    *Value = u32{b[0]} | u32{b[1]} << 8 | u32{b[2]} << 16 | u32{b[3]} << 24;
  return status;
}

// ---- Banks and NVM words ----

NAL_STATUS _NalHarroGetShadowRamValidBankOffset(NAL_ADAPTER_HANDLE Handle, u32* Offset) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Offset == nullptr) {
    NalDebugPrint(kSrMask, "ERROR: Invalid parameter\n");
    return NAL_INVALID_PARAMETER;
  }
  u16 bank0 = 0, bank1 = 0;
  NAL_STATUS status = NalReadFlash16(Handle, 0, &bank0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Flash read failed\n");
    return status;
  }
  status = NalReadFlash16(Handle, NAL_HARRO_BANK_BYTES, &bank1);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: flash read failed\n");
    return status;
  }
  const bool valid0 = NalHarroIsBankValid(bank0), valid1 = NalHarroIsBankValid(bank1);
  if (valid0 == valid1) {
    NalDebugPrint(kFlashMask, "ERROR: both banks marked %s\n", valid0 ? "valid" : "not valid");
    return NAL_FLASH_BAD_INDEX;
  }
  *Offset = valid0 ? 0 : NAL_HARRO_BANK_BYTES;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetShadowRamValidBankOffsetFromImage(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                                         u32 ImageBytes, u32* Offset) {
  (void)Handle;
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Image == nullptr || ImageBytes <= NAL_HARRO_BANK_BYTES || Offset == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const bool valid0 = NalHarroIsBankValid(Image[0]);
  const bool valid1 = NalHarroIsBankValid(Image[NAL_HARRO_BANK_BYTES]);
  if (valid0 == valid1) {
    NalDebugPrint(kFlashMask, "ERROR: both banks marked %s\n", valid0 ? "valid" : "not valid");
    return NAL_FLASH_BAD_INDEX;
  }
  *Offset = valid0 ? 0 : NAL_HARRO_BANK_BYTES;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroReadNvmWord(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value, u16* Image,
                                u32 ImageWords) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Image != nullptr) {
    if (Offset >= ImageWords) return NAL_EEPROM_BAD_INDEX;
    *Value = Image[Offset];
    return NAL_SUCCESS;
  }
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (!BlankFlash(hw)) return NalReadShadowRam16(Handle, Offset, Value);
  u32 bank = 0;
  const NAL_STATUS status = _NalHarroGetShadowRamValidBankOffset(Handle, &bank);
  if (status != NAL_SUCCESS) return status;
  return NalReadFlash16(Handle, bank + 2 * Offset, Value);
}

// ---- Completion waits ----

NAL_STATUS _NalHarroWaitForNvmUpdateCompletion(NAL_ADAPTER_HANDLE Handle, u8 ModuleId, u32 Offset,
                                               u16 Length, u32* ResetType) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (hw->tools_aq_mode && hw->tools_aq_in_csr) return NAL_SUCCESS;
  u8 nvm_pointer = 0;
  const bool nvm_module =
      NalGetFlashModulePointerOffset(Handle, kNvmModule, &nvm_pointer) == NAL_SUCCESS &&
      nvm_pointer == ModuleId;
  return WaitForEvent(Handle, kOpUpdate, [&](const harro_aq_desc& d, NAL_STATUS* status) {
    const u32 offset = u32{harro_desc_get16(&d, 16)} | u32{harro_desc_get8(&d, 18)} << 16;
    if (harro_desc_get16(&d, 20) != ModuleId || harro_desc_get16(&d, 22) != Length ||
        offset != (Offset & 0xFFFFFF)) {
      return false;
    }
    if (d.retval != 0) {
      *status = NAL_AQ_COMMAND_FAILED;
      return true;
    }
    if (nvm_module) *ResetType = harro_desc_get8(&d, 19) & 1u;
    return true;
  });
}

NAL_STATUS _NalHarroWaitForEventCompletion(NAL_ADAPTER_HANDLE Handle, u16 Opcode) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (hw->tools_aq_mode && hw->tools_aq_in_csr) {
    NalDebugPrint(kFlashMask, "Tools Q is in CSR, there's no need to wait for completion.\n");
    return NAL_SUCCESS;
  }
  const NAL_STATUS status =
      WaitForEvent(Handle, Opcode, [](const harro_aq_desc&, NAL_STATUS*) { return true; });
  if (status == NAL_SUCCESS) NalDebugPrint(kFlashMask, "Write activate completed.\n");
  return status;
}

// ---- Shadow RAM ----

NAL_STATUS _NalHarroGetShadowRamSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInWords) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (SizeInWords == nullptr) return NAL_INVALID_PARAMETER;
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr || !ShadowRamAccess(Handle)) {
    NalDebugPrint(kSrMask,
                  "ERROR: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the "
                  "proper init level.\n");
    *SizeInWords = 0;
    return NAL_SUCCESS;
  }
  *SizeInWords = hw->nvm.sr_words;
  NAL_EEPROM_INFO& info = AdapterOf(Handle)->EepromInfo;
  info.SizeInWords = hw->nvm.sr_words;
  info.Type = 2;
  // Its two flags (type determined, present), as the other families keep them.
  info.Flags |= 0x3;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  NalDebugPrint(kSrEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr || Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Offset >= hw->nvm.sr_words) {
    NalDebugPrint(kSrMask, "ERROR: Offset is beyond Shadow RAM limit.\n");
    return NAL_INVALID_PARAMETER;
  }
  bool took = false;
  NAL_STATUS status = _NalHarroEnterNvm(Handle, FALSE, &took);
  if (status != NAL_SUCCESS) return status;
  if (harro_read_sr_word(hw, static_cast<u16>(Offset), Value) != HARRO_SUCCESS) {
    NalDebugPrint(kSrMask, "ERROR: Failed to read the Shadow RAM word 0x%x\n", Offset);
    status = NAL_EEPROM_READ_FAILED;
  }
  _NalHarroLeaveNvm(Handle, took);
  return status;
}

NAL_STATUS _NalHarroReadShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                          u16* Buffer) {
  NalDebugPrint(kSrEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr || !_NalIsAdapterStructureValid(AdapterOf(Handle), __func__, __LINE__)) {
    return NAL_INVALID_PARAMETER;
  }
  u32 size = 0;
  (void)NalGetShadowRamSize(Handle, &size);
  if (Buffer == nullptr || Count == 0 || Offset >= size || Count > size ||
      u64{Offset} + Count - 1 >= size) {
    return NAL_INVALID_PARAMETER;
  }
  bool took = false;
  NAL_STATUS status = _NalHarroEnterNvm(Handle, FALSE, &took);
  if (status != NAL_SUCCESS) return status;
  u16 words = static_cast<u16>(Count);
  const harro_status hs = harro_read_sr_buf_aq(hw, static_cast<u16>(Offset), &words, Buffer);
  if (hs == HARRO_ERR_NOT_SUPPORTED) {
    status = NAL_NOT_IMPLEMENTED;
  } else if (hs != HARRO_SUCCESS) {
    status = NAL_EEPROM_READ_FAILED;
  }
  _NalHarroLeaveNvm(Handle, took);
  return status;
}

NAL_STATUS _NalHarroWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  NalDebugPrint(kSrEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_PARAMETER;
  // The bound first: a refused offset leaves the Tools queue untouched.
  if (Offset >= hw->nvm.sr_words) {
    NalDebugPrint(kSrMask, "ERROR: Incorect word offset \n");
    return NAL_INVALID_PARAMETER;
  }
  NalDebugPrint(kSrMask, "Working in the normal NVM programming mode\n");
  bool took = false;
  NAL_STATUS status = _NalHarroEnterNvm(Handle, TRUE, &took);
  if (status != NAL_SUCCESS) return status;
  if (__harro_write_sr_word(hw, Offset, &Value) == HARRO_SUCCESS) {
    status = _NalHarroWaitForNvmUpdateCompletion(Handle, 0, 2 * Offset, 2, nullptr);
  } else if (_NalHarroLastAqReturnCode(Handle) == HARRO_AQ_RC_EPERM) {
    NalDebugPrint(kSrMask, "ERROR: Failed to write the Shadow RAM RO word 0x%x\n", Offset);
    status = NAL_WRITE_RO_WORD_FAILED;
  } else {
    NalDebugPrint(kSrMask, "ERROR: Failed to write the Shadow RAM word 0x%x\n", Offset);
    status = NAL_EEPROM_WRITE_FAILED;
  }
  _NalHarroLeaveNvm(Handle, took);
  return status;
}

// ---- Checksum and commit ----

NAL_STATUS _NalHarroCalculateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Checksum == nullptr) return NAL_INVALID_PARAMETER;
  bool took = false;
  NAL_STATUS status = _NalHarroEnterNvm(Handle, FALSE, &took);
  if (status != NAL_SUCCESS) return status;
  if (harro_calc_sr_checksum(_NalHarroGetHw(Handle), Checksum) != HARRO_SUCCESS) {
    status = NAL_EEPROM_ASF_CRC_CALC_FAILED;
  }
  _NalHarroLeaveNvm(Handle, took);
  return status;
}

NAL_STATUS _NalHarroVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  bool took = false;
  NAL_STATUS status = _NalHarroEnterNvm(Handle, FALSE, &took);
  if (status != NAL_SUCCESS) return status;
  harro_hw* hw = _NalHarroGetHw(Handle);
  const harro_status hs = harro_nvm_validate_checksum(hw);
  // The command gives the NVM resource back itself. Ours is then only
  // unrecorded (the leave's release reaches the device no more); a caller's
  // is taken again with its access, so that it is released once, by the
  // caller.
  if (!BlankFlash(hw)) {
    if (took) {
      hw->flash_owned = 0;
    } else {
      const bool write = AdapterOf(Handle)->FlashInfo.WriteOwnership != FALSE;
      if (harro_acquire_nvm(hw, write ? HARRO_RES_WRITE : HARRO_RES_READ) != HARRO_SUCCESS) {
        hw->flash_owned = 0;
      }
    }
  }
  if (hs == HARRO_ERR_NVM_CHECKSUM) {
    status = NAL_FIRMWARE_CHECKSUM_FAILED;
  } else if (hs != HARRO_SUCCESS) {
    status = NAL_AQ_COMMAND_FAILED;
  }
  _NalHarroLeaveNvm(Handle, took);
  return status;
}

NAL_STATUS _NalHarroUpdateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  bool took = false;
  NAL_STATUS status = _NalHarroEnterNvm(Handle, TRUE, &took);
  if (status != NAL_SUCCESS) return status;
  const harro_status hs = harro_aq_nvm_checksum(_NalHarroGetHw(Handle), true, nullptr);
  if (hs == HARRO_ERR_NVM_CHECKSUM) {
    NalDebugPrint(kSrMask, "ERROR: Failed to update checksum\n");
    status = NAL_FIRMWARE_CHECKSUM_FAILED;
  } else if (hs != HARRO_SUCCESS) {
    NalDebugPrint(kSrMask, "ERROR: AdminQ command failed\n");
    status = NAL_AQ_COMMAND_FAILED;
  } else {
    status = _NalHarroDumpShadowRam(Handle);
    if (status != NAL_SUCCESS)
      NalDebugPrint(kSrMask, "ERROR: Failed to commit SR content fo flash\n");
  }
  _NalHarroLeaveNvm(Handle, took);
  return status;
}

NAL_STATUS _NalHarroDumpShadowRam(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  bool took = false;
  if (!hw->flash_owned) {
    const NAL_STATUS owned = NalAcquireFlashOwnership(Handle, TRUE);
    if (owned != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Failed to acquire flash ownership\n");
      return owned;
    }
    took = true;
  }
  NAL_STATUS status = _NalHarroWriteActivate(Handle, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kSrMask, "AQ 0x707 failed, trying to read and write Shadow RAM word\n");
    u32 offset = 0;
    u16 value = 0;
    status = NalFindPfaSubmoduleOffset(Handle, NAL_HARRO_PFA_LAN_MAC, nullptr, 0, &offset);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kSrMask, "ERROR 0x%X: Cannot get TLV offset\n", status);
    } else {
      status = NalReadShadowRam16(Handle, offset, &value);
    }
    if (status == NAL_SUCCESS) {
      // A last-command write makes the firmware commit the shadow RAM.
      u8 le[2] = {static_cast<u8>(value), static_cast<u8>(value >> 8)};
      const harro_status hs =
          harro_aq_update_nvm(hw, 0, 2 * offset, 2, le, true, false, 0, nullptr);
      if (hs != HARRO_SUCCESS) {
        NalDebugPrint(kSrMask, "Admin Queue command failed: %s (%s)\n", StatusText(hs),
                      LastErrorText(Handle));
        status = NAL_AQ_COMMAND_FAILED;
      }
    }
  }
  if (took) {
    NalReleaseFlashOwnership(Handle);
    NalDebugPrint(kFlashMask, "Releasing FLASH ownership\n");
  }
  return status;
}

// ---- Activation ----

u8 _NalHarroActivationCommandByte(u32 Flags) {
  u8 byte = 0;
  if ((Flags & NAL_HARRO_ACTIVATE_NO_SR_DUMP) != 0) {
    byte = 0;
  } else if ((Flags & NAL_HARRO_ACTIVATE_KEEP_CURRENT) != 0) {
    byte = 0x02;
  } else if ((Flags & NAL_HARRO_ACTIVATE_FACTORY) != 0) {
    byte = 0x04;
  } else {
    byte = 0x06;
  }
  if ((Flags & NAL_HARRO_ACTIVATE_NVM) != 0) byte |= 0x08;
  if ((Flags & NAL_HARRO_ACTIVATE_OROM) != 0) byte |= 0x10;
  if ((Flags & NAL_HARRO_ACTIVATE_NETLIST) != 0) byte |= 0x20;
  if ((Flags & NAL_HARRO_ACTIVATE_ROLLBACK) != 0) byte |= 0x40;
  return byte;
}

NAL_STATUS _NalHarroWriteActivate(NAL_ADAPTER_HANDLE Handle, u32 Flags) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if ((Flags & NAL_HARRO_ACTIVATE_SKIP) != 0) {
    NalDebugPrint(kFlashMask, "Activation intentionally skipped");
    return NAL_SUCCESS;
  }
  bool took = false;
  NAL_STATUS status = _NalHarroEnterNvm(Handle, TRUE, &took);
  if (status != NAL_SUCCESS) return status;
  const harro_status hs =
      harro_nvm_write_activate(_NalHarroGetHw(Handle), _NalHarroActivationCommandByte(Flags));
  if (hs != HARRO_SUCCESS) {
    NalDebugPrint(kFlashMask, "Admin Queue command failed: %s (%s)\n", StatusText(hs),
                  LastErrorText(Handle));
    const u32 code = _NalHarroLastAqReturnCode(Handle);
    status = code == HARRO_AQ_RC_ENOTTY || code == HARRO_AQ_RC_ENOSYS ? NAL_NOT_IMPLEMENTED
                                                                      : NAL_AQ_COMMAND_FAILED;
  } else {
    status = _NalHarroWaitForEventCompletion(Handle, kOpWriteActivate);
  }
  _NalHarroLeaveNvm(Handle, took);
  if (status == NAL_NOT_IMPLEMENTED) {
    NalDebugPrint(kFlashMask, "Write and activate function not supported\n");
    if (Flags != 0) status = NAL_SUCCESS;
  }
  if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "ERROR: Activation failed\n");
  return status;
}

// ---- Informational reads ----

NAL_STATUS _NalHarroGetNvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  const NAL_STATUS status = _NalHarroTakeToolsQueue(Handle);
  if (status != NAL_SUCCESS) return status;
  const NAL_STATUS result = _NalHarroGetNvmVersionStringFromImage(Handle, nullptr, 0, Buffer);
  _NalHarroGiveToolsQueue(Handle);
  return result;
}

NAL_STATUS _NalHarroGetNvmVersionStringFromImage(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                 u32 ImageSize, char* Buffer) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  u16 version = 0, map = 0;
  NAL_STATUS status = NAL_SUCCESS;
  if (Image != nullptr || !InRecoveryMode(Handle)) {
    status = _NalHarroReadNvmWord(Handle, NAL_HARRO_SR_NVM_VERSION, &version, Image, ImageSize);
    if (status == NAL_SUCCESS) {
      status = _NalHarroReadNvmWord(Handle, NAL_HARRO_SR_MAP_VERSION, &map, Image, ImageSize);
    }
  } else {
    u32 bank = 0;
    status = _NalHarroGetShadowRamValidBankOffset(Handle, &bank);
    if (status != NAL_SUCCESS) return status;
    status = _NalHarroReadFlash16(Handle, bank + 2 * NAL_HARRO_SR_NVM_VERSION, &version);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Read of NVM version from FLASH failed.\n");
      return status;
    }
    status = _NalHarroReadFlash16(Handle, bank + 2 * NAL_HARRO_SR_MAP_VERSION, &map);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Read of NVM Map version from FLASH failed.\n");
      return status;
    }
  }
  if (status != NAL_SUCCESS) return status;
  NalPrintStringFormatted(Buffer, kVersionText, "%.1x.%02x MAP%.1x.%02x", (version >> 12) & 0xF,
                          version & 0xFF, (map >> 12) & 0xF, map & 0xFF);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* ETrackId) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (ETrackId == nullptr) return NAL_INVALID_PARAMETER;
  u16 low = 0, high = 0;
  NAL_STATUS status = NAL_SUCCESS;
  if (InRecoveryMode(Handle)) {
    u32 bank = 0;
    status = _NalHarroGetShadowRamValidBankOffset(Handle, &bank);
    if (status != NAL_SUCCESS) return status;
    status = _NalHarroReadFlash16(Handle, bank + 2 * NAL_HARRO_SR_ETRACK_LOW, &low);
    if (status == NAL_SUCCESS) {
      status = _NalHarroReadFlash16(Handle, bank + 2 * NAL_HARRO_SR_ETRACK_HIGH, &high);
    }
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "ERROR: Read of ETrack from FLASH failed.\n");
      return status;
    }
  } else {
    status = NalReadShadowRam16(Handle, NAL_HARRO_SR_ETRACK_LOW, &low);
    if (status == NAL_SUCCESS) status = NalReadShadowRam16(Handle, NAL_HARRO_SR_ETRACK_HIGH, &high);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kSrMask, "ERROR: Read of ETrack from EEPROM failed.\n");
      return status;
    }
  }
  *ETrackId = u32{high} << 16 | low;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 ETrackId) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  NAL_STATUS status =
      NalWriteShadowRam16(Handle, NAL_HARRO_SR_ETRACK_LOW, static_cast<u16>(ETrackId));
  if (status == NAL_SUCCESS) {
    status =
        NalWriteShadowRam16(Handle, NAL_HARRO_SR_ETRACK_HIGH, static_cast<u16>(ETrackId >> 16));
  }
  if (status == NAL_SUCCESS) status = NalUpdateShadowRamSwChecksum(Handle);
  return status;
}

NAL_STATUS _NalHarroReadPartNumberString(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* BufferSize) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Buffer == nullptr || BufferSize == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = _NalHarroTakeToolsQueue(Handle);
  if (status != NAL_SUCCESS) return status;
  if (harro_read_pba_string(_NalHarroGetHw(Handle), Buffer, *BufferSize) != HARRO_SUCCESS) {
    NalDebugPrint(kSrMask, "ERROR: Failed to read Part Number string.\n");
    status = NAL_EEPROM_READ_FAILED;
  }
  _NalHarroGiveToolsQueue(Handle);
  return status;
}

BOOLEAN _NalHarroIsShadowRamPointerWord(NAL_ADAPTER_HANDLE Handle, u32 Word) {
  (void)Handle;
  return std::find(std::begin(kPointerWords), std::end(kPointerWords), Word) !=
                 std::end(kPointerWords)
             ? TRUE
             : FALSE;
}
