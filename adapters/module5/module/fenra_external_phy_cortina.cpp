// The Cortina PHY's configuration EEPROM over the combined I2C (the I2C
// port that carries the PHY, the image read and write around the core's
// byte routines, the reset by reloading the EEPROM) and the Marrowdale
// PHY's firmware version.
#include "fenra_external_phy.h"
#include "fenra_hw.h"
#include "fenra_i.h"
#include "fenra_i_link.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kMask = 0x180;
constexpr u32 kMaskEntry = 0x10000;
constexpr u32 kMaskCortina = 0x200;
constexpr u32 kMdioSelect = 0x881C0;  // + 4 x port
constexpr u32 kImageMax = 0xFFFF;     // the byte index is 16 bits wide
constexpr u32 kTries = 100;
constexpr u32 kProgramming = 0x11, kProgrammed = 0x14;
constexpr u16 kProgrammedMark = 0xD232;

}  // namespace

NAL_STATUS _NalFenraCortinaDetectI2CPhyEeprom(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* Record = _NalFenraGetAdapterInterface(Handle);
  NAL_STATUS Status = NAL_SUCCESS;
  bool Taken = false;
  if (Adapter->PhyEepromInfo.Detected == 1) {
    NalDebugPrint(kMaskCortina,
                  "Cortina PHY already detected at port 0x%X. Skipping detection - using "
                  "previous values.\n",
                  Record->I2cPort);
  } else {
    // The PHY interface ownership is given back only when taken here.
    if (!Adapter->PhyInterfaceOwned) {
      Status = NalAcquirePhyInterfaceOwnership(Handle);
      Taken = Status == NAL_SUCCESS;
    }
  }
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMaskCortina, "Can't acquire PHY interface during Cortina PHY discovery\n");
  } else if (Adapter->PhyEepromInfo.Detected != 1) {
    NalDelayMilliseconds(100);
    const bool Downward = _NalFenraGetHw(Handle)->port >= 2;
    u32 Tried = 0;
    bool Any = false;
    for (u32 i = 0; i < 4; i++) {
      const u32 Port = Downward ? 3 - i : i;
      u32 Select = 0;
      if (NalReadMacRegister32(Handle, kMdioSelect + 4 * Port, &Select) != NAL_SUCCESS ||
          (Select & 0x1) == 0) {
        continue;
      }
      Record->I2cPort = static_cast<u8>(Port);
      Tried = Port;
      Any = true;
      Status = _NalCortinaDetectI2CPhyEeprom(Handle);
      if (Status == NAL_SUCCESS) {
        NalDebugPrint(kMaskCortina, "Detected Cortina PHY at port 0x%X\n", Port);
        break;
      }
    }
    if (Any && Status != NAL_SUCCESS) {
      NalDebugPrint(kMaskCortina, "Can't detected Cortina PHY at port 0x%X\n", Tried);
    }
  }
  if (Taken) NalReleasePhyInterfaceOwnership(Handle);
  NalDebugPrint(kMaskEntry, "Leaving: %s with status 0x%X\n", __func__, Status);
  return Status;
}

NAL_STATUS _NalFenraCortinaReadPhyEepromImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                              void (*Progress)(u32 Percent)) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Buffer == nullptr || Size == 0 || Size > kImageMax) return NAL_INVALID_PARAMETER;
  NAL_STATUS Status = NalAcquirePhyFlashOwnership(Handle);
  if (Status == NAL_SUCCESS) {
    // The EEPROM answers once the PHY has loaded it.
    Status = NAL_TIMEOUT_ERROR;
    for (u32 Try = 0; Try < kTries; Try++) {
      if (_NalCortinaReadPhyEeprom8Unlocked(Handle, 0, &Buffer[0]) == NAL_SUCCESS) {
        Status = NAL_SUCCESS;
        break;
      }
      NalDelayMilliseconds(100);
    }
  }
  for (u32 i = 0; i < Size && Status == NAL_SUCCESS; i++) {
    Status = _NalCortinaReadPhyEeprom8Unlocked(Handle, static_cast<u16>(i), &Buffer[i]);
    if (Status == NAL_SUCCESS && Progress != nullptr && (i & 0xFF) == 0) {
      Progress(static_cast<u32>(static_cast<u64>(i) * 100 / Size) & 0xFF);
    }
  }
  NalReleasePhyFlashOwnership(Handle);
  return Status;
}

NAL_STATUS _NalFenraCortinaWritePhyEepromImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                               u8 Flag, void (*Progress)(u32 Percent)) {
  (void)Flag;
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Image == nullptr || Size == 0 || Size > kImageMax) return NAL_INVALID_PARAMETER;
  NAL_STATUS Status = NalAcquirePhyFlashOwnership(Handle);
  if (Status == NAL_SUCCESS) {
    Status = NAL_TIMEOUT_ERROR;
    for (u32 Try = 0; Try < kTries; Try++) {
      if (NalWritePhyRegister16(Handle, kProgramming, 1) == NAL_SUCCESS) {
        Status = NAL_SUCCESS;
        break;
      }
      NalDelayMilliseconds(100);
    }
    if (Status == NAL_SUCCESS) {
      // Byte 0 stays 0 until every other byte is in: an image cut short
      // is not taken as valid.
      (void)_NalCortinaWritePhyEeprom8Unlocked(Handle, 0, 0);
      for (u32 i = 1; i < Size && Status == NAL_SUCCESS; i++) {
        Status = _NalCortinaWritePhyEeprom8Unlocked(Handle, static_cast<u16>(i), Image[i]);
        if (Status == NAL_SUCCESS && Progress != nullptr && (i & 0xFF) == 0) {
          Progress(static_cast<u32>(static_cast<u64>(i) * 100 / Size) & 0xFF);
        }
      }
      if (Status == NAL_SUCCESS) Status = _NalCortinaWritePhyEeprom8Unlocked(Handle, 0, Image[0]);
      if (Progress != nullptr) Progress(100);
      const NAL_STATUS Done = NalWritePhyRegister16(Handle, kProgramming, 0);
      const NAL_STATUS Mark = NalWritePhyRegister16(Handle, kProgrammed, kProgrammedMark);
      if (Status == NAL_SUCCESS) Status = Done != NAL_SUCCESS ? Done : Mark;
    }
    if (Status == NAL_SUCCESS) Status = _NalCortinaReloadPhyEeprom(Handle);
  }
  NalReleasePhyFlashOwnership(Handle);
  return Status;
}

NAL_STATUS _NalFenraCortinaResetPhy(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  const bool Held = _NalHandleToStructurePtr(Handle)->PhyInterfaceOwned;
  NAL_STATUS Status = NalAcquirePhyInterfaceOwnership(Handle);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't disable link management.\n");
  } else {
    Status = _NalCortinaReloadPhyEeprom(Handle);
    if (!Held) NalReleasePhyInterfaceOwnership(Handle);
  }
  if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't Reset PHY.\n");
  return Status;
}

// ---- Marrowdale ----

NAL_STATUS _NalFenraMarrowdaleGetPhyFirmwareVersionEx(NAL_ADAPTER_HANDLE Handle, u32 Which,
                                                      u32* Fields) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Which != 0 || Fields == nullptr) return NAL_INVALID_PARAMETER;
  u16 Main = 0, Minor = 0, Build = 0;
  NAL_STATUS Status = _NalFenraReadPhyRegisterSafe16Ex(Handle, 30, 0x0020, &Main);
  if (Status == NAL_SUCCESS) Status = _NalFenraReadPhyRegisterSafe16Ex(Handle, 30, 0xC885, &Minor);
  if (Status == NAL_SUCCESS) Status = _NalFenraReadPhyRegisterSafe16Ex(Handle, 30, 0xC88F, &Build);
  if (Status != NAL_SUCCESS) return Status;
  const u32 Values[NAL_PHY_FIRMWARE_VERSION_FIELDS] = {
      static_cast<u32>(Main >> 8) & 0xFF, Main & 0xFFu, (Minor >> 4) & 0xFu, Minor & 0xFu,
      Build & 0xFFu};
  for (u32 i = 0; i < NAL_PHY_FIRMWARE_VERSION_FIELDS; i++) {
    Fields[i] = Values[i] | NAL_PHY_FIRMWARE_VERSION_VALID;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraMarrowdaleGetPhyFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, u32 Which,
                                                          char* Buffer, u32 Size) {
  u32 Fields[NAL_PHY_FIRMWARE_VERSION_FIELDS] = {};
  if (Buffer == nullptr || Size == 0) return NAL_SUCCESS;
  if (_NalFenraMarrowdaleGetPhyFirmwareVersionEx(Handle, Which, Fields) != NAL_SUCCESS) {
    return NAL_SUCCESS;
  }
  for (u32& Field : Fields) Field &= ~NAL_PHY_FIRMWARE_VERSION_VALID;
  NalPrintStringFormatted(Buffer, Size, "%X.%X.%X.%X.%X", Fields[0], Fields[1], Fields[2],
                          Fields[3], Fields[4]);
  return NAL_SUCCESS;
}
