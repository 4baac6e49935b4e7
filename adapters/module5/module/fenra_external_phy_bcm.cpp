// The Bcm PHY: its reset, and the firmware upload (a loader written into
// the PHY's memory, the image streamed through the burst data window, the
// processor started and checked).
#include "fenra_external_phy.h"
#include "fenra_i.h"
#include "fenra_i_link.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kMask = 0x180;
constexpr u32 kMaskEntry = 0x10000;
constexpr u16 kResetDone = 0x2040;
constexpr u32 kResetPolls = 2000;
constexpr u32 kProgressEvery = 256;

constexpr NAL_FENRA_PHY_SCRIPT_ENTRY Word(u32 Index, u32 Address, u32 Data) {
  constexpr u32 kRegisters[5] = {0xA819, 0xA81A, 0xA81B, 0xA81C, 0xA817};
  const u16 Values[5] = {static_cast<u16>(Address), static_cast<u16>(Address >> 16),
                         static_cast<u16>(Data), static_cast<u16>(Data >> 16), 0x9};
  return {1, kRegisters[Index], Values[Index]};
}

// One memory word as five script entries.
#define NAL_FENRA_BCM_WORD(Address, Data)                                               \
  Word(0, Address, Data), Word(1, Address, Data), Word(2, Address, Data),              \
      Word(3, Address, Data), Word(4, Address, Data)

// The loader: processor set-up, ten memory words, burst mode from address 0.
constexpr NAL_FENRA_PHY_SCRIPT_ENTRY kLoader[] = {
    {30, 0x418C, 0x0000},
    {30, 0x4188, 0x48F0},
    {30, 0x4186, 0x8000},
    {30, 0x4181, 0x017C},
    {30, 0x4181, 0x0040},
    NAL_FENRA_BCM_WORD(0xC3000000, 0x00000010),
    NAL_FENRA_BCM_WORD(0xFFFF0000, 0xE59F1018),
    NAL_FENRA_BCM_WORD(0xFFFF0004, 0xEE091F11),
    NAL_FENRA_BCM_WORD(0xFFFF0008, 0xE3A00000),
    NAL_FENRA_BCM_WORD(0xFFFF000C, 0xE3A01806),
    NAL_FENRA_BCM_WORD(0xFFFF0010, 0xE8A00002),
    NAL_FENRA_BCM_WORD(0xFFFF0014, 0xE1500001),
    NAL_FENRA_BCM_WORD(0xFFFF0018, 0x3AFFFFFC),
    NAL_FENRA_BCM_WORD(0xFFFF001C, 0xEAFFFFFE),
    NAL_FENRA_BCM_WORD(0xFFFF0020, 0x00040021),
    {30, 0x4181, 0x0000},
    {1, 0xA81A, 0x0000},
    {1, 0xA819, 0x0000},
    {1, 0xA817, 0x0038},
};
static_assert(sizeof(kLoader) / sizeof(kLoader[0]) == 59);

// The start: burst mode off, the start word cleared, the processor reset.
constexpr NAL_FENRA_PHY_SCRIPT_ENTRY kStart[] = {
    {1, 0xA817, 0x0000}, NAL_FENRA_BCM_WORD(0xC3000000, 0x00000000),
    {30, 0x8004, 0x5555}, {1, 0xA003, 0x0000}, {1, 0x0000, 0x8000},
};
static_assert(sizeof(kStart) / sizeof(kStart[0]) == 9);

#undef NAL_FENRA_BCM_WORD

// Polls device.register until it reads the reset-done value.
NAL_STATUS WaitResetDone(NAL_ADAPTER_HANDLE Handle, u32 Device) {
  for (u32 Poll = 0; Poll < kResetPolls; Poll++) {
    u16 Value = 0;
    const NAL_STATUS Status = _NalFenraReadPhyRegister16Ex(Handle, Device, 0x0000, &Value);
    if (Status != NAL_SUCCESS) return Status;
    if (Value == kResetDone) return NAL_SUCCESS;
    NalDelayMilliseconds(1);
  }
  return NAL_TIMEOUT_ERROR;
}

// Takes the PHY interface ownership unless the caller holds it already.
NAL_STATUS TakePhyInterface(NAL_ADAPTER_HANDLE Handle, bool* Taken) {
  *Taken = false;
  if (_NalHandleToStructurePtr(Handle)->PhyInterfaceOwned) return NAL_SUCCESS;
  const NAL_STATUS Status = NalAcquirePhyInterfaceOwnership(Handle);
  *Taken = Status == NAL_SUCCESS;
  if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't disable link management.\n");
  return Status;
}

}  // namespace

NAL_STATUS _NalFenraBcmWriteRegisterScript(NAL_ADAPTER_HANDLE Handle,
                                           const NAL_FENRA_PHY_SCRIPT_ENTRY* Entries, u32 Count) {
  if (Entries == nullptr && Count != 0) return NAL_INVALID_PARAMETER;
  for (u32 i = 0; i < Count; i++) {
    const NAL_STATUS Status = _NalFenraWritePhyRegister16Ex(Handle, Entries[i].Device,
                                                            Entries[i].Register, Entries[i].Value);
    if (Status != NAL_SUCCESS) return Status;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBcmResetPhy(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  bool Taken = false;
  NAL_STATUS Status = TakePhyInterface(Handle, &Taken);
  if (Status == NAL_SUCCESS) {
    Status = _NalFenraWritePhyRegister16Ex(Handle, 30, 0x4191, 1);
    if (Status == NAL_SUCCESS) {
      NalDelayMilliseconds(1);
      Status = _NalFenraWritePhyRegister16Ex(Handle, 1, 0x0000, 0x8000);
    }
    if (Status == NAL_SUCCESS) Status = _NalFenraWritePhyRegister16Ex(Handle, 3, 0x0000, 0x8000);
    if (Status == NAL_SUCCESS) Status = WaitResetDone(Handle, 1);
    if (Status == NAL_SUCCESS) Status = WaitResetDone(Handle, 3);
  }
  if (Taken) NalReleasePhyInterfaceOwnership(Handle);
  if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't Reset PHY.\n");
  return Status;
}

NAL_STATUS _NalFenraBcmCheckImage(const u8* Image, u32 Size) {
  if (Image == nullptr || Size == 0) return NAL_INVALID_PARAMETER;
  if (Size % 4 != 0) return NAL_FLASH_BAD_IMAGE;
  return NAL_SUCCESS;
}

u32 _NalFenraBcmImageWord(const u8* Image, u32 Offset) {
  return static_cast<u32>(Image[Offset]) | static_cast<u32>(Image[Offset + 1]) << 8 |
         static_cast<u32>(Image[Offset + 2]) << 16 | static_cast<u32>(Image[Offset + 3]) << 24;
}

NAL_STATUS _NalFenraBcmUploadFirmware(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                      NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  NAL_STATUS Status = _NalFenraBcmCheckImage(Image, Size);
  if (Status != NAL_SUCCESS) return Status;
  Status =
      _NalFenraBcmWriteRegisterScript(Handle, kLoader, sizeof(kLoader) / sizeof(kLoader[0]));
  for (u32 i = 0; i < Size && Status == NAL_SUCCESS; i += 4) {
    const u32 Value = _NalFenraBcmImageWord(Image, i);
    Status = _NalFenraWritePhyRegister16Ex(Handle, 1, 0xA81C, static_cast<u16>(Value >> 16));
    if (Status == NAL_SUCCESS) {
      Status = _NalFenraWritePhyRegister16Ex(Handle, 1, 0xA81B, static_cast<u16>(Value & 0xFFFF));
    }
    if (Status == NAL_SUCCESS && Progress != nullptr && i % kProgressEvery == 0) {
      Progress(static_cast<u32>(static_cast<u64>(i) * 100 / Size) & 0xFF);
    }
  }
  if (Status == NAL_SUCCESS) {
    Status = _NalFenraBcmWriteRegisterScript(Handle, kStart, sizeof(kStart) / sizeof(kStart[0]));
  }
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Could not upload PHY firmaware image.\n");
    return Status;
  }
  Status = WaitResetDone(Handle, 1);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "PHY processor not running after firmware upload\n");
    return Status;
  }
  u16 Firmware = 0;
  if (_NalFenraReadPhyRegister16Ex(Handle, 30, 0x400D, &Firmware) != NAL_SUCCESS ||
      (Firmware & 0xC000) != 0x4000) {
    NalDebugPrint(kMask, "PHY firmware uploaded with CRC error\n");
    return NAL_FIRMWARE_CHECKSUM_CALC_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBcmUploadFirmwareModule(NAL_ADAPTER_HANDLE Handle, u32 Module, u16* Image,
                                            u32 ImageSize, u32* Result) {
  (void)Result;
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  bool Taken = false;
  NAL_STATUS Status = TakePhyInterface(Handle, &Taken);
  if (Status != NAL_SUCCESS) return Status;
  Status = Module == 0
               ? _NalFenraBcmUploadFirmware(Handle, reinterpret_cast<u8*>(Image), ImageSize, nullptr)
               : NAL_INVALID_PARAMETER;
  if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't upload PHY FW module.\n");
  if (Taken) NalReleasePhyInterfaceOwnership(Handle);
  return Status;
}
