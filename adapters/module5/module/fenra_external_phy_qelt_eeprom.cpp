// The Qelt PHY's 64 KB EEPROM behind its byte engine: the preparation that
// takes the NVM and the PHY from the firmware (and its undoing), the byte
// engine, detection, byte and image access and erase.
#include "fenra_external_phy.h"
#include "fenra_i.h"
#include "fenra_i_link.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kMask = 0x180;
constexpr u32 kMaskEntry = 0x10000;
constexpr u32 kDev = 31;

constexpr u32 kReset = 0xF404, kEepromControl = 0xF418, kEepromStatus = 0xF428;
constexpr u32 kEngineCommand = 0xF848, kEngineAddress = 0xF849, kEngineStatus = 0xF84A,
              kEngineData = 0xF84B;
constexpr u16 kEngineRead = 0x0100;
constexpr u32 kEepromSize = 0x10000;
constexpr u32 kEnginePolls = 200;
constexpr u32 kProgressEvery = 200;

NAL_STATUS Read(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  return _NalFenraReadPhyRegister16Ex(Handle, kDev, Register, Value);
}
NAL_STATUS Write(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  return _NalFenraWritePhyRegister16Ex(Handle, kDev, Register, Value);
}

bool Prepared(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->ExternalPhyFlashOwned == TRUE;
}

// Gives back what the preparation took: the PHY interface ownership when
// it took it, and the NVM ownership.
void GiveBack(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_EXTERNAL_PHY* Phy = _NalFenraGetExternalPhy(Handle);
  if (Phy->QeltTookPhyInterface) {
    NalReleasePhyInterfaceOwnership(Handle);
    Phy->QeltTookPhyInterface = 0;
  }
  NalReleaseFlashOwnership(Handle);
}

// Prepares the access unless it is prepared already; *Here tells whether
// the caller must release it.
NAL_STATUS PrepareUnlessPrepared(NAL_ADAPTER_HANDLE Handle, bool* Here) {
  *Here = false;
  if (Prepared(Handle)) return NAL_SUCCESS;
  const NAL_STATUS Status = _NalFenraQeltPrepareEepromAccess(Handle);
  *Here = Status == NAL_SUCCESS;
  return Status;
}

}  // namespace

NAL_STATUS _NalFenraQeltPrepareEepromAccess(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  NAL_FENRA_EXTERNAL_PHY* Phy = _NalFenraGetExternalPhy(Handle);
  NAL_STATUS Status = NalAcquireFlashOwnership(Handle, TRUE);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
    return Status;
  }
  Phy->QeltTookPhyInterface = 0;
  if (!_NalHandleToStructurePtr(Handle)->PhyInterfaceOwned) {
    Status = NalAcquirePhyInterfaceOwnership(Handle);
    if (Status != NAL_SUCCESS) {
      NalReleaseFlashOwnership(Handle);
      NalDebugPrint(kMask, "ERROR: Failed to turn off FW link management.\n");
      return Status;
    }
    Phy->QeltTookPhyInterface = 1;
  }
  // The interface value found is this adapter's, restored by its release.
  u16 Control = 0;
  bool ControlChanged = false, ResetWritten = false;
  Status = Read(Handle, kEepromControl, &Control);
  if (Status == NAL_SUCCESS) {
    Phy->QeltEepromControl = Control;
    Status = Write(Handle, kEepromControl, Control | 0x1);
    ControlChanged = Status == NAL_SUCCESS;
  }
  if (Status == NAL_SUCCESS) {
    NalDelayMilliseconds(200);
    Status = Write(Handle, kReset, 0x3000);
    ResetWritten = true;
  }
  if (Status == NAL_SUCCESS) {
    NalDelayMilliseconds(50);
    Status = Write(Handle, kReset, 0x2000);
  }
  if (Status != NAL_SUCCESS) {
    // A preparation that failed half-way leaves nothing held.
    if (ResetWritten) Write(Handle, kReset, 0);
    if (ControlChanged) Write(Handle, kEepromControl, Control);
    GiveBack(Handle);
    NalDebugPrint(kMaskEntry, "Exiting: %s\n", __func__);
    return Status;
  }
  _NalHandleToStructurePtr(Handle)->ExternalPhyFlashOwned = TRUE;
  NalDebugPrint(kMaskEntry, "Exiting: %s\n", __func__);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraQeltReleaseEepromAccess(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (!Prepared(Handle)) {
    NalDebugPrint(kMask, "Warning. Resources for QELT EEPROM access are already released.\n");
    return NAL_SUCCESS;
  }
  NAL_FENRA_EXTERNAL_PHY* Phy = _NalFenraGetExternalPhy(Handle);
  NAL_STATUS Status = Write(Handle, kEepromControl, Phy->QeltEepromControl);
  if (Status == NAL_SUCCESS) {
    NalDelayMilliseconds(200);
    Status = Write(Handle, kReset, 0);
  }
  if (Status != NAL_SUCCESS) return Status;
  if (Phy->QeltTookPhyInterface) {
    Status = NalReleasePhyInterfaceOwnership(Handle);
    if (Status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "ERROR: Failed to turn on FW link management.\n");
      return Status;
    }
    Phy->QeltTookPhyInterface = 0;
  }
  Status = NalReleaseFlashOwnership(Handle);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask,
                  "ERROR: Failed to release NVM ownership (to arbitrate PHY flash access).\n");
    return Status;
  }
  _NalHandleToStructurePtr(Handle)->ExternalPhyFlashOwned = FALSE;
  NalDebugPrint(kMaskEntry, "Exiting: %s\n", __func__);
  return NAL_SUCCESS;
}

// ---- The byte engine ----

NAL_STATUS _NalFenraQeltWaitForEepromOperationCompletion(NAL_ADAPTER_HANDLE Handle, u8* Byte) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  NalDelayMicroseconds(100);
  NAL_STATUS Result = NAL_TIMEOUT_ERROR;
  u8 Last = 0;
  for (u32 Poll = 0; Poll < kEnginePolls; Poll++) {
    u16 Value = 0;
    const NAL_STATUS Status = Read(Handle, kEngineStatus, &Value);
    if (Status != NAL_SUCCESS) return Status;
    Last = static_cast<u8>(Value);
    const u32 State = (Value >> 8) & 0x7;
    if (State != 2) {
      NalDebugPrint(kMask, "Operation completed with status code %d.\n", State);
      Result = State <= 1 ? NAL_SUCCESS : NAL_TIMEOUT_ERROR;
      break;
    }
    NalDelayMicroseconds(200);
  }
  if (Byte != nullptr) *Byte = Last;
  return Result;
}

NAL_STATUS _NalFenraQeltWritePhyEepromByte(NAL_ADAPTER_HANDLE Handle, u16 Address, u8 Value) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  NAL_STATUS Status = Write(Handle, kEngineAddress, Address);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't write address to I2C interface.\n");
  }
  u16 Word = 0;
  if (Status == NAL_SUCCESS) {
    Status = Read(Handle, kEngineData, &Word);
    if (Status == NAL_SUCCESS) Status = Write(Handle, kEngineData, (Word & 0xFF00) | Value);
    if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't write data to I2C interface.\n");
  }
  if (Status == NAL_SUCCESS) {
    Status = Read(Handle, kEngineCommand, &Word);
    if (Status == NAL_SUCCESS) Status = Write(Handle, kEngineCommand, Word & ~kEngineRead);
    if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't execute I2C command.\n");
  }
  if (Status == NAL_SUCCESS) {
    u8 Written = 0;
    Status = _NalFenraQeltWaitForEepromOperationCompletion(Handle, &Written);
    if (Status == NAL_SUCCESS && Written != Value) {
      NalDebugPrint(kMask,
                    "Write should be successful at address 0x%04X but values wanted (0x%X) and "
                    "written (0x%X) differs.\n",
                    Address, Value, Written);
    }
  }
  NalDebugPrint(kMask, Status == NAL_SUCCESS ? "Successful write to address 0x%04X.\n"
                                             : "Write fgailed at address 0x%04X.\n",
                Address);
  return Status;
}

NAL_STATUS _NalFenraQeltReadPhyEepromByte(NAL_ADAPTER_HANDLE Handle, u16 Address, u8* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS Status = Write(Handle, kEngineAddress, Address);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't write address to I2C interface.\n");
  } else {
    u16 Word = 0;
    (void)Read(Handle, kEngineCommand, &Word);
    (void)Write(Handle, kEngineCommand, Word | kEngineRead);
    Status = _NalFenraQeltWaitForEepromOperationCompletion(Handle, Value);
  }
  NalDebugPrint(kMask, Status == NAL_SUCCESS ? "Successful read reom address 0x%04X.\n"
                                             : "Read fgailed at address 0x%04X.\n",
                Address);
  return Status;
}

// ---- Byte access and detection ----

NAL_STATUS _NalFenraQeltReadPhyEeprom8(NAL_ADAPTER_HANDLE Handle, u32 Address, u8* Value) {
  if (Address >= kEepromSize || Value == nullptr) return NAL_INVALID_PARAMETER;
  bool Here = false;
  NAL_STATUS Status = PrepareUnlessPrepared(Handle, &Here);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't prepare EEPROM access.\n");
    return Status;
  }
  Status = _NalFenraQeltReadPhyEepromByte(Handle, static_cast<u16>(Address), Value);
  if (Here) _NalFenraQeltReleaseEepromAccess(Handle);
  return Status;
}

NAL_STATUS _NalFenraQeltWritePhyEeprom8(NAL_ADAPTER_HANDLE Handle, u32 Address, u8 Value) {
  if (Address >= kEepromSize) return NAL_INVALID_PARAMETER;
  bool Here = false;
  NAL_STATUS Status = PrepareUnlessPrepared(Handle, &Here);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't disable link manageability.\n");
    return Status;
  }
  Status = _NalFenraQeltWritePhyEepromByte(Handle, static_cast<u16>(Address), Value);
  if (Here) _NalFenraQeltReleaseEepromAccess(Handle);
  return Status;
}

NAL_STATUS _NalFenraQeltDetectEeprom(NAL_ADAPTER_HANDLE Handle) {
  u16 Value = 0;
  NAL_STATUS Status = Read(Handle, kEepromStatus, &Value);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read EEPROM status.\n");
    return Status;
  }
  bool Present = (Value & 0x2) != 0;
  if (!Present) {
    u8 Byte = 0;
    Status = _NalFenraQeltReadPhyEeprom8(Handle, 0, &Byte);
    Present = Status == NAL_SUCCESS;
  }
  if (Present) {
    NalDebugPrint(kMask, "QELT EEPROM detected..\n");
    NAL_PHY_EEPROM_INFO& Info = _NalHandleToStructurePtr(Handle)->PhyEepromInfo;
    Info.Size = kEepromSize;
    Info.Detected = 1;
  }
  return Status;
}

// ---- Images and erase ----
//
// Each prepares the access unless its caller has prepared it, and then
// releases only what it prepared.

NAL_STATUS _NalFenraQeltWritePhyEepromImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                            u8 Flag, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  (void)Flag;
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Image == nullptr || Size > kEepromSize) return NAL_INVALID_PARAMETER;
  bool Here = false;
  NAL_STATUS Status = PrepareUnlessPrepared(Handle, &Here);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't disable link manageability.\n");
    return Status;
  }
  for (u32 i = 0; i < Size; i++) {
    Status = _NalFenraQeltWritePhyEepromByte(Handle, static_cast<u16>(i), Image[i]);
    if (Status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't write byte to QELTs EEPROM.\n");
      break;
    }
    if (Progress != nullptr && i % kProgressEvery == 0) {
      Progress(static_cast<u32>(static_cast<u64>(i) * 100 / Size) & 0xFF);
    }
  }
  if (Here) _NalFenraQeltReleaseEepromAccess(Handle);
  return Status;
}

NAL_STATUS _NalFenraQeltReadPhyEepromImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                           NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Buffer == nullptr || Size < kEepromSize) return NAL_INVALID_PARAMETER;
  bool Here = false;
  NAL_STATUS Status = PrepareUnlessPrepared(Handle, &Here);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't disable link manageability.\n");
    return Status;
  }
  Status = _NalFenraQeltWaitForEepromOperationCompletion(Handle, nullptr);
  if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Timeout in waiting for QELTs I2C interface.\n");
  for (u32 i = 0; i < Size && Status == NAL_SUCCESS; i++) {
    Status = _NalFenraQeltReadPhyEepromByte(Handle, static_cast<u16>(i), &Buffer[i]);
    if (Status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't read byte from QELTs EEPROM.\n");
      break;
    }
    if (Progress != nullptr && i % kProgressEvery == 0) {
      Progress(static_cast<u32>(static_cast<u64>(i) * 100 / Size) & 0xFF);
    }
  }
  if (Here) _NalFenraQeltReleaseEepromAccess(Handle);
  return Status;
}

NAL_STATUS _NalFenraQeltErasePhyEeprom(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  bool Here = false;
  NAL_STATUS Status = PrepareUnlessPrepared(Handle, &Here);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't disable link manageability.\n");
    return Status;
  }
  for (u32 i = 0; i < kEepromSize; i++) {
    Status = _NalFenraQeltWritePhyEepromByte(Handle, static_cast<u16>(i), 0);
    if (Status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't erase byte in QELTs EEPROM.\n");
      break;
    }
  }
  if (Here) _NalFenraQeltReleaseEepromAccess(Handle);
  return Status;
}

// The EEPROM master's access parameters: C the device select (two bytes),
// B the byte address (its bit 16 selects the upper half), A the transfer
// timing (two bytes).
NAL_STATUS _NalFenraQeltSetEepromAccessParameters(NAL_ADAPTER_HANDLE Handle, u32 A, u32 B, u32 C) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  NAL_STATUS Status = Write(Handle, 0xF860, static_cast<u16>(C >> 8));
  if (Status == NAL_SUCCESS) Status = Write(Handle, 0xF861, static_cast<u16>(C & 0xFF));
  if (Status == NAL_SUCCESS && B >= 0x10000) {
    Status = Write(Handle, 0xF866, 1);
    if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't write data to NIMB RAM.\n");
  }
  if (Status == NAL_SUCCESS) Status = Write(Handle, 0xF862, static_cast<u16>((B >> 8) & 0xFF));
  if (Status == NAL_SUCCESS) Status = Write(Handle, 0xF863, static_cast<u16>(B & 0xFF));
  if (Status == NAL_SUCCESS) Status = Write(Handle, 0xF864, static_cast<u16>((A & 0xFFFF) >> 8));
  if (Status == NAL_SUCCESS) Status = Write(Handle, 0xF865, static_cast<u16>(A & 0xFF));
  return Status;
}
