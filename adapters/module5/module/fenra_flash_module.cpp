// Fenra flash modules: read, erase and write through the firmware's NVM
// commands (the EMP image followed by its reset), the module update on top
// of them, and the same through the OS base driver in driverless mode
// (its flash readers, size discovery, state, completion wait and the
// page-by-page module write).
#include <cstring>
#include <new>

#include "fenra_flash.h"
#include "fenra_i_aq.h"
#include "fenra_nvm.h"
#include "fenra_nvm_cmd.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmodule.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kFlashMask = NAL_DEBUG_FLASH;
constexpr NAL_FLASH_MODULES kModuleEmp = 20;
constexpr NAL_FLASH_MODULES kModuleRoUpdate = 37;
constexpr NAL_FLASH_MODULES kModuleBank = 14;
constexpr u32 kBusyPauseMs = 50;
constexpr u32 kBusyBudgetMs = 8000;
// Pieces of a write renew the NVM semaphore when less than this many timer
// ticks remain.
constexpr u64 kSemaphoreMargin = 80000000;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

// The pointer byte the commands carry for a module.
NAL_STATUS PointerOf(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u8* Pointer) {
  if (Module == NAL_FLASH_MODULE_SHADOW_RAM) {
    *Pointer = 0;
    return NAL_SUCCESS;
  }
  if (Module == kModuleRoUpdate) {
    *Pointer = 1;
    return NAL_SUCCESS;
  }
  return NalGetFlashModulePointerOffset(Handle, Module, Pointer);
}

// Completion events of earlier commands still in the receive queue.
void DrainEvents(struct fenra_hw* Hw) {
  for (int i = 0; i < 64; i++) {
    fenra_arq_event_info event = {};
    u16 pending = 0;
    if (fenra_clean_arq_element(Hw, &event, &pending) != FENRA_SUCCESS) break;
  }
}

bool HoldsOwnership(NAL_ADAPTER_HANDLE Handle) {
  const NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  return adapter->FlashInfo.ReadOwnership || adapter->FlashInfo.WriteOwnership;
}

// Repeats a base-driver request while the driver answers busy.
template <typename Request>
NAL_STATUS RetryWhileBusy(Request request) {
  NAL_STATUS status = request();
  u64 waited = 0;
  while (status == NAL_FLASH_BUSY && waited < NAL_FENRA_BD_BUSY_BUDGET_US) {
    NalDelayMicroseconds(NAL_FENRA_BD_BUSY_PAUSE_US);
    waited += NAL_FENRA_BD_BUSY_PAUSE_US;
    status = request();
  }
  return status;
}

}  // namespace

// ---- Through the firmware ----

NAL_STATUS _NalFenraReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                    u32 Offset, u8* Buffer, u32 Bytes) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  if (!NalIsFlashModuleSupported(Handle, Module)) return NAL_WRONG_MODULE_FOR_DEVICE;
  if (Module == kModuleRoUpdate) {
    NalDebugPrint(kFlashMask, "Error: Read of RO Update Module from Flash not supported.\n");
    return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  NAL_STATUS status = _NalFenraAcquireToolsAq(Handle, 1);
  if (status != NAL_SUCCESS) return status;
  u32 size = 0;
  u8 pointer = 0;
  u32 waited = 0;
  status = NalGetFlashModuleSize(Handle, Module, &size);
  if (status == NAL_SUCCESS && Offset >= size) status = NAL_INVALID_PARAMETER;
  if (status == NAL_SUCCESS && Bytes > size - Offset) {
    NalDebugPrint(kFlashMask, "Error: Requested Offset+BufferSize overlaps module size.\n");
    status = NAL_INVALID_PARAMETER;
  }
  if (status == NAL_SUCCESS && Module == NAL_FLASH_MODULE_SHADOW_RAM) {
    u32 bank = 0;
    status = _NalFenraGetFlashModuleOffset(Handle, Module, &bank);
    Offset += bank;
  } else if (status == NAL_SUCCESS) {
    status = PointerOf(Handle, Module, &pointer);
  }
  if (status == NAL_SUCCESS) {
    std::memset(Buffer, 0xFF, Bytes);
    u32 done = 0;
    while (done < Bytes && status == NAL_SUCCESS) {
      const u32 at = Offset + done;
      const u32 boundary = NAL_FENRA_FLASH_SECTOR - at % NAL_FENRA_FLASH_SECTOR;
      const u32 piece = Bytes - done < boundary ? Bytes - done : boundary;
      const bool last = done + piece == Bytes;
      for (;;) {
        // A caller holding the ownership (for reading or writing) keeps it;
        // asking again would trade its hold for a read hold.
        const bool take = !HoldsOwnership(Handle);
        if (take && NalAcquireFlashOwnership(Handle, FALSE) != NAL_SUCCESS) {
          status = NAL_RESOURCE_NOT_AVAILABLE;
          break;
        }
        const fenra_status ret = fenra_aq_read_nvm(hw, pointer, at, static_cast<u16>(piece),
                                                   Buffer + done, last, nullptr);
        if (take) (void)NalReleaseFlashOwnership(Handle);
        if (ret == FENRA_ERR_NOT_READY && waited < kBusyBudgetMs) {
          NalDelayMilliseconds(kBusyPauseMs);
          waited += kBusyPauseMs;
          continue;
        }
        if (ret != FENRA_SUCCESS) status = NAL_FLASH_READ_FAILED;
        break;
      }
      done += piece;
    }
    if (waited != 0) NalDebugPrint(kFlashMask, "Device was busy for %d ms.\n", waited);
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Error: _NalFenraReadFlashModule returned %x\n", status);
  }
  (void)_NalFenraReleaseToolsAq(Handle);
  return status;
}

NAL_STATUS _NalFenraEraseFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS status = NAL_SUCCESS;
  u32 area = 0;
  u8 pointer = 0;
  if (Module == NAL_FLASH_MODULE_SHADOW_RAM || !NalIsFlashModuleSupported(Handle, Module)) {
    status = NAL_WRONG_MODULE_FOR_DEVICE;
  }
  if (status == NAL_SUCCESS) {
    area = 36;  // no such module: the pointer look-up below fails
    status = _NalFenraGetFpaType(Handle, Module, &area);
  }
  if (status == NAL_SUCCESS) status = NalGetFlashModulePointerOffset(Handle, area, &pointer);
  if (status == NAL_SUCCESS) {
    status = NalAcquireFlashOwnership(Handle, TRUE);
    if (status == NAL_SUCCESS) {
      DrainEvents(hw);
      if (fenra_aq_erase_nvm(hw, pointer, 0, 0xFFFF, true, nullptr) != FENRA_SUCCESS) {
        status = NAL_FLASH_WRITE_FAILED;
      } else {
        fenra_aq_desc event = {};
        status = _NalFenraWaitForAqEvent(Handle, 0x0702, 80000, &event, sizeof(event));
      }
      (void)NalReleaseFlashOwnership(Handle);
    }
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Error: _NalFenraEraseFlashModule returned %x\n", status);
    return NAL_FLASH_ERASE_FAILED;
  }
  return NAL_SUCCESS;
}

namespace {

// The EMP reset after a module-20 write: the queue comes back, a Tools AQ
// hold is restored with its count, and the adapter starts again.
NAL_STATUS RecoverFromEmpReset(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  NalDebugPrint(0x80800, "EMP Image Update: EMPR reset start\n");
  adapter->FlashInfo.ReadOwnership = FALSE;
  adapter->FlashInfo.WriteOwnership = FALSE;
  if (_NalFenraWaitForEmpReset(Handle) != NAL_SUCCESS) return NAL_ADAPTER_RESET_FAILED;
  const s32 owners = record->ToolsAqOwners;
  const bool driverless = NalIsDriverlessMode();
  const bool had_queue = record->AqOnce != 0;
  if (!driverless && NalShutdownAdminQ(Handle) != NAL_SUCCESS) return NAL_ADAPTER_RESET_FAILED;
  // The reset stopped the adapter: leave it marked stopped, so that the
  // start below brings the queues of a transmit-and-receive adapter back.
  record->Hw.adapter_stopped = 1;
  if (had_queue && !driverless &&
      NalInitializeAdminQ(Handle, record->Hw.aq.num_arq_entries) != NAL_SUCCESS) {
    return NAL_ADAPTER_RESET_FAILED;
  }
  if (owners > 0) {
    record->ToolsAqOwners = 0;
    if (_NalFenraAcquireToolsAq(Handle, 1) != NAL_SUCCESS) return NAL_ADAPTER_RESET_FAILED;
    record->ToolsAqOwners = owners;
  }
  record->CurrentTxQueue = 0;
  record->CurrentRxQueue = 0;
  (void)_NalResetTransmitBuffers(adapter);
  return NalStartAdapter(Handle);
}

}  // namespace

NAL_STATUS _NalFenraWriteFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                     u8 Preservation, u8* Buffer, u32* Bytes) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr || Bytes == nullptr) return NAL_INVALID_PARAMETER;
  if (!NalIsFlashModuleSupported(Handle, Module)) return NAL_WRONG_MODULE_FOR_DEVICE;
  u32 size = 0;
  if (NalGetFlashModuleSize(Handle, Module, &size) != NAL_SUCCESS) return NAL_FLASH_DOES_NOT_EXIST;
  if (*Bytes > size) return NAL_FLASH_BAD_IMAGE;
  u8 pointer = 0;
  if (PointerOf(Handle, Module, &pointer) != NAL_SUCCESS) return NAL_RESOURCE_NOT_AVAILABLE;
  // Module 0 has no provisioning area: refused before any command.
  u32 area = 0;
  u8 area_pointer = 0;
  if (Module == NAL_FLASH_MODULE_SHADOW_RAM) return NAL_RESOURCE_NOT_AVAILABLE;
  area = 36;
  if (_NalFenraGetFpaType(Handle, Module, &area) != NAL_SUCCESS ||
      NalGetFlashModulePointerOffset(Handle, area, &area_pointer) != NAL_SUCCESS) {
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  if (NalAcquireFlashOwnership(Handle, TRUE) != NAL_SUCCESS) return NAL_RESOURCE_ALLOCATION_FAILED;

  NAL_STATUS status = NAL_SUCCESS;
  bool held = true;
  const u32 total = *Bytes;
  for (u32 offset = 0; offset < total && status == NAL_SUCCESS;) {
    const u32 piece = total - offset < NAL_FENRA_FLASH_SECTOR ? total - offset : NAL_FENRA_FLASH_SECTOR;
    const bool last = offset + piece == total;
    const u64 now = fenra_rd32(hw, FENRA_GLVFGEN_TIMER);
    const u64 lapse = hw->nvm.hw_semaphore_timeout;
    if (lapse < now || lapse - now < kSemaphoreMargin) {
      (void)NalReleaseFlashOwnership(Handle);
      if (NalAcquireFlashOwnership(Handle, TRUE) != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask, "Can't reacquire NVM semaphore for NVM update.\n");
        held = false;
        status = NAL_FLASH_WRITE_FAILED;
        break;
      }
    }
    u32 waited = 0;
    fenra_status ret;
    for (;;) {
      DrainEvents(hw);
      ret = fenra_aq_update_nvm(hw, pointer, offset, static_cast<u16>(piece), Buffer + offset,
                                last, Preservation, nullptr);
      if (ret != FENRA_ERR_NOT_READY || waited >= kBusyBudgetMs) break;
      NalDelayMilliseconds(kBusyPauseMs);
      waited += kBusyPauseMs;
    }
    if (waited != 0) {
      NalDebugPrint(kFlashMask, "Device was busy for %d ms while updating module.\n", waited);
    }
    if (ret == FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR) {
      status = NAL_AQ_CRITICAL_ERROR;
    } else if (ret != FENRA_SUCCESS) {
      status = NAL_FLASH_WRITE_FAILED;
    } else if (_NalFenraWaitForNvmUpdateCompletion(Handle, Module, area_pointer, offset,
                                                   static_cast<u16>(piece)) != NAL_SUCCESS) {
      status = NAL_TIMEOUT_ERROR;
    }
    offset += piece;
  }
  if (Module == kModuleEmp) NalDebugPrint(0x80800, "EMP Image Update: EMPR reset start\n");
  if (held) (void)NalReleaseFlashOwnership(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Error: _NalFenraWriteFlashModule returned %x\n", status);
  } else if (Module == kModuleEmp) {
    status = RecoverFromEmpReset(Handle);
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x880000, "Function %s returned error 0x%X - %s\n", __func__, status,
                  NalGetStatusCodeDescription(status));
  }
  return status;
}

NAL_STATUS _NalFenraUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u32 Offset, u8* Buffer, u32 Size) {
  return _NalFenraUpdateFlashModuleEx(Handle, Module, 2, Offset, Buffer, Size);
}

NAL_STATUS _NalFenraUpdateFlashModuleEx(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                        u32 Preservation, u32 Offset, u8* Buffer, u32 Size) {
  NAL_DEBUGFUNC();
  if (_NalFenraGetHw(Handle) == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Module == NAL_FLASH_MODULE_SHADOW_RAM) return NAL_INVALID_PARAMETER;
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  if (!NalIsFlashModuleSupported(Handle, Module)) return NAL_WRONG_MODULE_FOR_DEVICE;
  if (Module == kModuleRoUpdate && Offset != 0) {
    NalDebugPrint(kFlashMask, "%s: Error - Partial update of RO Update Module not supported\n",
                  __func__);
    return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  if (_NalFenraAcquireToolsAq(Handle, 1) != NAL_SUCCESS) return NAL_RESOURCE_NOT_AVAILABLE;
  NAL_STATUS status = NAL_SUCCESS;
  u8* whole = nullptr;
  u8* data = Buffer;
  u32 bytes = Size;
  u32 size = 0;
  if (NalGetFlashModuleSize(Handle, Module, &size) != NAL_SUCCESS) status = NAL_FLASH_DOES_NOT_EXIST;
  if (status == NAL_SUCCESS && (Offset >= size || Size > size - Offset)) {
    NalDebugPrint(kFlashMask, "%s: Error - Requested Offset+BufferSize overlaps module size 0x%X\n",
                  __func__, size);
    status = NAL_FLASH_BAD_IMAGE;
  }
  if (status == NAL_SUCCESS && Offset != 0) {
    whole = new (std::nothrow) u8[size];
    if (whole == nullptr) {
      status = NAL_RESOURCE_ALLOCATION_FAILED;
    } else {
      std::memset(whole, 0xFF, size);
      if (_NalFenraReadFlashModule(Handle, Module, 0, whole, size) != NAL_SUCCESS) {
        status = NAL_FLASH_READ_FAILED;
      } else {
        std::memcpy(whole + Offset, Buffer, Size);
        data = whole;
        bytes = size;
      }
    }
  }
  if (status == NAL_SUCCESS && _NalFenraEraseFlashModule(Handle, Module) != NAL_SUCCESS) {
    status = NAL_FLASH_ERASE_FAILED;
  }
  if (status == NAL_SUCCESS) {
    const NAL_STATUS written =
        _NalFenraWriteFlashModule(Handle, Module, static_cast<u8>(Preservation), data, &bytes);
    // The EMP reset's own failure is kept; a write failure reads as one.
    if (written != NAL_SUCCESS) {
      status = written == NAL_ADAPTER_RESET_FAILED ? written : NAL_FLASH_WRITE_FAILED;
    }
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x880000, "%s: Error 0x%X - %s. NVM Module (%d) update failed.\n", __func__,
                  status, NalGetStatusCodeDescription(status), Module);
  }
  (void)_NalFenraReleaseToolsAq(Handle);
  delete[] whole;
  return status;
}

// ---- The provisioning areas ----

NAL_STATUS _NalFenraGetFpaType(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u32* FpaType) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (FpaType == nullptr || !NalIsFlashModuleSupported(Handle, Module)) {
    return NAL_INVALID_PARAMETER;
  }
  switch (Module) {
    case 1: case 2: case 3: case 5: case 6: case 10: case 11:
    case 16: case 17: case 18: case 19: case 37:
      *FpaType = 30;
      break;
    case 7: {
      u8 flat = 0;
      const NAL_STATUS status = _NalFenraIsNvmFlat(Handle, &flat, nullptr, 0);
      if (status != NAL_SUCCESS) return status;
      *FpaType = (flat != 0) != (record->TransitionFlag != 0) ? 7 : 29;
      break;
    }
    case 8: case 20:
      *FpaType = 29;
      break;
    case 9:
      // Module 33 exists exactly on the module-33 devices.
      *FpaType = NalIsFlashModuleSupported(Handle, 33) ? 33 : 31;
      break;
    case 12:
      *FpaType = 31;
      break;
    case 14:
      *FpaType = 14;
      break;
    default:
      break;  // 0 and 29-33: no area, the output stays
  }
  return NAL_SUCCESS;
}

// ---- Through the base driver ----

NAL_STATUS _NalFenraBaseDriverGetFlashState(NAL_ADAPTER_HANDLE Handle) {
  u8 state = 0;
  const NAL_STATUS status =
      RetryWhileBusy([&] { return _NalBaseDriverReadFlashEx(Handle, 7, 15, 0, &state, 1); });
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Reading driver status failed with error 0x%X.\n", status);
    return NAL_IO_FAILURE;
  }
  switch (state) {
    case 0:
      return NAL_SUCCESS;
    case 1:
      return NAL_FLASH_READ_ACTIVE;
    case 2:
      return NAL_FLASH_WRITE_ACTIVE;
    case 3:
    case 4:
      return NAL_FLASH_BUSY;
    case 5:
      NalDebugPrint(kFlashMask, "Read/write flash via Base Driver error reported by driver.\n");
      return NAL_FLASH_AUTHENTICATION_FAILED;
    default:
      NalDebugPrint(kFlashMask, "Unexpected status returned from driver.\n");
      return NAL_IOCTL_FAILED;
  }
}

NAL_STATUS _NalFenraGetBaseDriverStatus(NAL_ADAPTER_HANDLE Handle, u8* Block, u32* Size) {
  if (Block == nullptr || Size == nullptr || *Size < 16) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status =
      RetryWhileBusy([&] { return _NalBaseDriverReadFlashEx(Handle, 8, 14, 0, Block, 16); });
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Reading driver status failed with error 0x%X.\n", status);
    return NAL_IO_FAILURE;
  }
  if (*Size > 16) *Size = 16;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBaseDriverWaitForCompletion(NAL_ADAPTER_HANDLE Handle, u32 TimeoutMs,
                                                u32 PollIntervalUs) {
  const u64 limit = u64{TimeoutMs} * 1000;
  if (PollIntervalUs == 0 || TimeoutMs == 0 || PollIntervalUs > limit) return NAL_SUCCESS;
  u64 elapsed = 0;
  NAL_STATUS status;
  for (;;) {
    status = _NalFenraBaseDriverGetFlashState(Handle);
    NalDebugPrint(kFlashMask, "Returned status from driver 0x%X.\n", status);
    if (status != NAL_FLASH_BUSY) break;
    NalDelayMicroseconds(PollIntervalUs);
    elapsed += PollIntervalUs;
    if (elapsed >= limit) return NAL_TIMEOUT_ERROR;
  }
  if (status == NAL_FLASH_READ_ACTIVE || status == NAL_FLASH_WRITE_ACTIVE) return NAL_SUCCESS;
  return status;
}

NAL_STATUS _NalFenraBaseDriverResetFlashWrite(NAL_ADAPTER_HANDLE Handle, u8 Module) {
  u8 pointer = 0;
  const NAL_STATUS status = PointerOf(Handle, Module, &pointer);
  if (status != NAL_SUCCESS) return status;
  u8 zero = 0;
  return RetryWhileBusy(
      [&] { return _NalBaseDriverWriteFlash(Handle, 2, 0, pointer, 0, &zero, 1); });
}

NAL_STATUS _NalFenraBaseDriverReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u32 size = 0;
  const NAL_STATUS status = NalGetFlashSize(Handle, &size);
  if (status != NAL_SUCCESS) return status;
  if (Offset >= size) return NAL_FLASH_BAD_INDEX;
  return RetryWhileBusy([&] { return _NalBaseDriverReadFlash(Handle, 0, Offset, Value, 1); });
}

NAL_STATUS _NalFenraBaseDriverReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u32 size = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &size);
  if (status != NAL_SUCCESS) return status;
  if (size < 2 || Offset > size - 2) return NAL_FLASH_BAD_INDEX;
  u8 bytes[2] = {};
  if (Offset / NAL_FENRA_FLASH_SECTOR != (Offset + 1) / NAL_FENRA_FLASH_SECTOR) {
    status = RetryWhileBusy([&] { return _NalBaseDriverReadFlash(Handle, 0, Offset, bytes, 1); });
    if (status == NAL_SUCCESS) {
      status = RetryWhileBusy(
          [&] { return _NalBaseDriverReadFlash(Handle, 0, Offset + 1, bytes + 1, 1); });
    }
  } else {
    status = RetryWhileBusy([&] { return _NalBaseDriverReadFlash(Handle, 0, Offset, bytes, 2); });
  }
  if (status == NAL_SUCCESS) *Value = static_cast<u16>(bytes[0] | bytes[1] << 8);
  return status;
}

NAL_STATUS _NalFenraBaseDriverReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u32 size = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &size);
  if (status != NAL_SUCCESS) return status;
  if (size < 4 || Offset > size - 4) return NAL_FLASH_BAD_INDEX;
  u8 bytes[4] = {};
  status = RetryWhileBusy([&] { return _NalBaseDriverReadFlash(Handle, 0, Offset, bytes, 4); });
  if (status == NAL_SUCCESS) {
    *Value = u32{bytes[0]} | u32{bytes[1]} << 8 | u32{bytes[2]} << 16 | u32{bytes[3]} << 24;
  }
  return status;
}

NAL_STATUS _NalFenraBaseDriverReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                              u32 Offset, u8* Buffer, u32 Size) {
  u8 pointer = 0;
  NAL_STATUS status = Module == NAL_FLASH_MODULE_SHADOW_RAM
                          ? NAL_SUCCESS
                          : NalGetFlashModulePointerOffset(Handle, Module, &pointer);
  if (status != NAL_SUCCESS) return status;
  u32 module_size = 0;
  status = NalGetFlashModuleSize(Handle, Module, &module_size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Error: Can not retrieve module size.\n");
    return status;
  }
  if (Offset >= module_size || Buffer == nullptr) return NAL_INVALID_PARAMETER;
  if (Size > module_size - Offset) {
    NalDebugPrint(kFlashMask, "Error: Requested Offset+BufferSize overlaps module size.\n");
    return NAL_INVALID_PARAMETER;
  }
  std::memset(Buffer, 0xFF, Size);
  u32 done = 0;
  while (done < Size) {
    const u32 at = Offset + done;
    const u32 room = NAL_FENRA_FLASH_SECTOR - at % NAL_FENRA_FLASH_SECTOR;
    const u32 piece = Size - done < room ? Size - done : room;
    status = RetryWhileBusy(
        [&] { return _NalBaseDriverReadFlash(Handle, pointer, at, Buffer + done, piece); });
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Error: Can not read Flash Module %d, page %d (offset: %d).\n",
                    Module, at / NAL_FENRA_FLASH_SECTOR, at);
      return status;
    }
    done += piece;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBaseDriverReadFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                             void (*Progress)(u32 Percent)) {
  if (Buffer == nullptr || Size == nullptr) return NAL_INVALID_PARAMETER;
  u32 flash = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &flash);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Error: Can not retrieve flash size.\n");
    return status;
  }
  if (flash > *Size) {
    NalDebugPrint(kFlashMask, "Error: Buffer is too small.\n");
    *Size = flash;
    return NAL_NOT_ENOUGH_SPACE;
  }
  *Size = flash;
  const u32 pages = (flash + NAL_FENRA_FLASH_SECTOR - 1) / NAL_FENRA_FLASH_SECTOR;
  for (u32 p = 0; p < pages; p++) {
    const u32 at = p * NAL_FENRA_FLASH_SECTOR;
    const u32 piece = flash - at < NAL_FENRA_FLASH_SECTOR ? flash - at : NAL_FENRA_FLASH_SECTOR;
    status = RetryWhileBusy([&] { return _NalBaseDriverReadFlash(Handle, 0, at, Buffer + at, piece); });
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Error: Can not read Flash page %d (offset: %d).\n", p, at);
      return status;
    }
    if (Progress != nullptr) Progress(p * 100 / pages);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBaseDriverGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  if (adapter->FlashInfo.FlashSize != 0) {
    NalDebugPrint(kFlashMask, "Flash size read from structure.\n");
    *Size = adapter->FlashInfo.FlashSize;
    return NAL_SUCCESS;
  }
  for (u32 size = 0x800000; size >= 0x200000; size >>= 1) {
    u8 value = 0;
    const NAL_STATUS status =
        RetryWhileBusy([&] { return _NalBaseDriverReadFlash(Handle, 0, size - 1, &value, 1); });
    if (status == NAL_SUCCESS) {
      adapter->FlashInfo.FlashSize = size;
      NalDebugPrint(kFlashMask, "Read flash size is %d.\n", size);
      *Size = size;
      return NAL_SUCCESS;
    }
  }
  *Size = 0;
  NalDebugPrint(kFlashMask, "Error. Flash doesn't exist.\n");
  return NAL_FLASH_DOES_NOT_EXIST;
}

NAL_STATUS _NalTnhBaseDriverDiscoverFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  NAL_DEBUGFUNC();
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  u32 position = 0;
  u32 step = 0x400000;
  NAL_STATUS last = NAL_SUCCESS;
  while (step >= NAL_FENRA_FLASH_SECTOR) {
    position = last == NAL_SUCCESS ? position + step : position - step;
    u8 value = 0;
    last = RetryWhileBusy([&] { return _NalBaseDriverReadFlash(Handle, 0, position, &value, 1); });
    step >>= 1;
  }
  if (last == NAL_SUCCESS) {
    *Size = position + NAL_FENRA_FLASH_SECTOR;
  } else if (position == NAL_FENRA_FLASH_SECTOR) {
    *Size = 0;
  } else {
    *Size = position;
  }
  return last;
}

NAL_STATUS _NalTnhBaseDriverGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (adapter == nullptr || record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  if (_NalFenraIsDebugFirmware(Handle) == 1 && record->TnhFlashSizeFlag == 0) {
    NAL_FLASH_INFO& info = adapter->FlashInfo;
    status = _NalTnhBaseDriverDiscoverFlashSize(Handle, &info.FlashChipSize);
    if (status == NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Flash size updated to: 0x%X (debug mode ON).\n",
                    info.FlashChipSize);
      record->TnhFlashSizeFlag = 1;
      const u64 physical = u64{info.PhysicalAddressHigh} << 32 | info.PhysicalAddressLow;
      _NalUnmapWindow(info.VirtualAddress, physical, info.FlashSize);
      info.FlashSize = info.FlashChipSize;
      info.VirtualAddress = _NalMapWindow(physical, info.FlashSize);
      NalDebugPrint(kFlashMask, "%s: Flash was re-mapped.\n", __func__);
    }
  }
  *Size = adapter->FlashInfo.FlashSize;
  return status;
}

NAL_STATUS _NalFenraBaseDriverAcquireFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN Write) {
  (void)Handle;
  (void)Write;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBaseDriverReleaseFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBaseDriverUpdateFlashModule(NAL_ADAPTER_HANDLE Handle,
                                                NAL_FLASH_MODULES Module, u32 Offset, u8* Buffer,
                                                u32 Size) {
  return _NalFenraBaseDriverUpdateFlashModuleEx(Handle, Module, 2, Offset, Buffer, Size);
}

NAL_STATUS _NalFenraBaseDriverUpdateFlashModuleEx(NAL_ADAPTER_HANDLE Handle,
                                                  NAL_FLASH_MODULES Module, u32 Preservation,
                                                  u32 Offset, u8* Buffer, u32 Size) {
  NAL_DEBUGFUNC();
  NAL_STATUS status = _NalFenraBaseDriverWaitForCompletion(Handle, 4000, 20000);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask,
                  "Waiting for driver readiness failed, probably driver is not supporting "
                  "extended communication.\n");
  }
  if (status == NAL_SUCCESS && Module != NAL_FLASH_MODULE_SHADOW_RAM) {
    NalDebugPrint(kFlashMask, "Erasing FPA for module 0x%X.\n", Module);
    if (_NalFenraBaseDriverEraseFpa(Handle, Module) != NAL_SUCCESS) status = NAL_FLASH_ERASE_FAILED;
  }
  if (status == NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Writing module 0x%X.\n", Module);
    const NAL_STATUS written =
        _NalFenraBaseDriverWriteFlashModule(Handle, Module, Preservation, Offset, Buffer, Size);
    if (written != NAL_SUCCESS) status = NAL_FLASH_WRITE_FAILED;
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x880000, "%s: Error 0x%X - %s. NVM Module (%d) update failed.\n", __func__,
                  status, NalGetStatusCodeDescription(status), Module);
  }
  return status;
}

NAL_STATUS _NalFenraBaseDriverEraseFpa(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  NAL_STATUS status = NAL_SUCCESS;
  u32 size = 0;
  u32 area = 36;
  u8 pointer = 0;
  if (!NalIsFlashModuleSupported(Handle, Module)) {
    NalDebugPrint(kFlashMask, "Error: Flash Module %d is not supported by this device.\n", Module);
    status = NAL_WRONG_MODULE_FOR_DEVICE;
  }
  if (status == NAL_SUCCESS && NalGetFlashModuleSize(Handle, Module, &size) != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Error: Can not retrieve module size.\n");
    status = NAL_FLASH_DOES_NOT_EXIST;
  }
  if (status == NAL_SUCCESS && _NalFenraGetFpaType(Handle, Module, &area) != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Error: Can not retrieve FPA type for specified module.\n");
    status = NAL_FLASH_ERASE_FAILED;
  }
  if (status == NAL_SUCCESS &&
      (area >= NAL_FLASH_MODULE_COUNT ||
       NalGetFlashModulePointerOffset(Handle, area, &pointer) != NAL_SUCCESS)) {
    NalDebugPrint(kFlashMask, "Error: Can not retrieve module pointer for specified FPA.\n");
    status = NAL_FLASH_ERASE_FAILED;
  }
  if (status == NAL_SUCCESS) {
    const u32 pages = size >> 12;
    status = RetryWhileBusy([&] { return _NalBaseDriverEraseFlashModule(Handle, pointer, pages); });
  }
  if (status == NAL_SUCCESS) {
    status = _NalFenraBaseDriverWaitForCompletion(Handle, 180000, 100000);
    if (status != NAL_SUCCESS) NalDebugPrint(kFlashMask, "Error: Timeout waiting for erase completion.\n");
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Error: Can not erase FPA.\n");
    return NAL_FLASH_ERASE_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBaseDriverWriteFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                               u32 Preservation, u32 Offset, u8* Buffer, u32 Size) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Module == NAL_FLASH_MODULE_SHADOW_RAM || Buffer == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  if (!NalIsFlashModuleSupported(Handle, Module)) {
    NalDebugPrint(kFlashMask, "Error: Flash Module %d is not supported by this device.\n", Module);
    status = NAL_WRONG_MODULE_FOR_DEVICE;
  } else if (Module == kModuleRoUpdate && Offset != 0) {
    NalDebugPrint(kFlashMask, "Error: Partial write of RO Update Module to Flash not supported.\n");
    status = NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  u32 size = 0;
  if (status == NAL_SUCCESS && NalGetFlashModuleSize(Handle, Module, &size) != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Error: Can not retrieve module size.\n");
    status = NAL_FLASH_DOES_NOT_EXIST;
  }
  if (status == NAL_SUCCESS && Size != size) {
    NalDebugPrint(kFlashMask,
                  "Error: Data buffer wrong size or buffer doesn't exist, buffer address %X buffer "
                  "size: %X, module size %X.\n",
                  static_cast<u32>(reinterpret_cast<uintptr_t>(Buffer)), Size, size);
    status = NAL_FLASH_BAD_IMAGE;
  }
  u8 pointer = 0;
  if (status == NAL_SUCCESS && PointerOf(Handle, Module, &pointer) != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "Error: Can not get module pointer.\n");
    status = NAL_RESOURCE_NOT_AVAILABLE;
  }
  const u32 code = Preservation == 1 || Preservation == 2 ? Preservation : 0;
  const u32 pages = size / NAL_FENRA_FLASH_SECTOR;
  for (u32 p = 0; status == NAL_SUCCESS && p < pages; p++) {
    const u32 phase = p + 1 == pages ? 2 : (p == 0 ? 0 : 1);
    const u32 at = p * NAL_FENRA_FLASH_SECTOR;
    NalDebugPrint(kFlashMask, "Write offset: 0x%X, data size %d.\n", at, NAL_FENRA_FLASH_SECTOR);
    status = RetryWhileBusy([&] {
      return _NalBaseDriverWriteFlash(Handle, phase, code, pointer, at, Buffer + at,
                                      NAL_FENRA_FLASH_SECTOR);
    });
    if (status != NAL_SUCCESS) {
      status = NAL_FLASH_WRITE_FAILED;
      (void)_NalFenraBaseDriverResetFlashWrite(Handle, static_cast<u8>(Module));
      NalDebugPrint(kFlashMask, "Error: Can not write Flash %d, offset: %d.\n", Module, at);
      break;
    }
    if (phase == 2) {
      if (Module == kModuleEmp) {
        if (_NalFenraWaitForEmpReset(Handle) == NAL_SUCCESS) {
          NalDebugPrint(kFlashMask, "EMP reset is finished.\n");
        } else {
          NalDelayMilliseconds(5000);
        }
      }
      NalDebugPrint(kFlashMask, "Waiting for update module 0x%X completion.\n", Module);
      status = _NalFenraBaseDriverWaitForCompletion(Handle, 180000, 100000);
      if (status == NAL_TIMEOUT_ERROR) {
        NalDebugPrint(kFlashMask, "Error: Waiting for completion timeout.\n");
      } else if (status != NAL_SUCCESS) {
        NalDebugPrint(kFlashMask,
                      "Error: Can't finish waiting for completion - error 0x%X occus.\n", status);
        status = NAL_FLASH_WRITE_FAILED;
      }
      if (Module == kModuleEmp) {
        if (status != NAL_SUCCESS) status = NAL_ADAPTER_RESET_FAILED;
        struct fenra_hw* hw = &record->Hw;
        if (fenra_aq_get_firmware_version(hw, &hw->aq.fw_maj_ver, &hw->aq.fw_min_ver,
                                          &hw->aq.fw_build, &hw->aq.api_maj_ver,
                                          &hw->aq.api_min_ver, nullptr) != FENRA_SUCCESS) {
          NalDebugPrint(kFlashMask, "Failed to fetch firmware version in base driver mode\n");
        }
        fenra_set_hw_flags(hw);
      }
      break;
    }
    status = _NalFenraBaseDriverWaitForCompletion(Handle, 4000, 20000);
    if (status != NAL_SUCCESS) status = NAL_FLASH_WRITE_FAILED;
  }
  if (status == NAL_SUCCESS && Module == kModuleBank) {
    record->UpdateResultState = 0;
    u8 block[32] = {};
    u16 block_size = sizeof(block);
    status = _NalFenraBaseDriverGetDescriptor(Handle, 0x0703, NAL_FENRA_BD_EVENT, block, &block_size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kFlashMask, "Can't read required reset level.\n");
    } else if (block[16] == 0) {
      record->UpdateResultState = 1;
    } else if (block[16] == 1) {
      record->UpdateResultState = 2;
    }
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x880000, "Function %s returned error 0x%X - %s\n", __func__, status,
                  NalGetStatusCodeDescription(status));
  }
  return status;
}
