// The Qelt PHY's SBus reached through its MDIO window, the SPICO
// interrupts, the upload of the three microcode parts of a firmware module
// (SBus controller, SerDes, NIMB RAM), the PHY resets and the firmware
// versions.
#include <cstring>

#include "fenra_external_phy.h"
#include "fenra_hw.h"
#include "fenra_i.h"
#include "fenra_i_aq.h"
#include "fenra_i_link.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kMask = 0x180;
constexpr u32 kMaskEntry = 0x10000;
constexpr u32 kDev = 31;

// SBus window.
constexpr u32 kSbusCommand = 0xF441, kSbusAddress = 0xF442, kSbusExecute = 0xF443,
              kSbusWriteLow = 0xF444, kSbusWriteHigh = 0xF445, kSbusReadLow = 0xF448,
              kSbusReadHigh = 0xF449;
constexpr u16 kSbusWriteCommand = 0x21, kSbusReadCommand = 0x22;
constexpr u32 kSbusPolls = 20, kSbusPollUs = 100;
// NIMB RAM window.
constexpr u32 kNimbAddress = 0xF840, kNimbWrite = 0xF841, kNimbRead = 0xF842,
              kNimbCommand = 0xF843, kNimbControl = 0xF844, kNimbStatus = 0xF847;
constexpr u32 kNimbWords = 32768;
constexpr u32 kReset = 0xF404;

constexpr u8 kSbusController = 0xFD, kSerdesAll = 0xFF, kFirstSerdes = 1;
constexpr u16 kSbusBurstAddress = 0xFD14, kSerdesBurstAddress = 0xFF0A;
constexpr u32 kProgressEvery = 200;

// GPIO reset pins.
constexpr u32 kGpioControl = 0x88100, kGpioStatus = 0x8817C, kGpioSet = 0x88184;

NAL_STATUS Read(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  return _NalFenraReadPhyRegister16Ex(Handle, kDev, Register, Value);
}
NAL_STATUS Write(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  return _NalFenraWritePhyRegister16Ex(Handle, kDev, Register, Value);
}

// A step that prints its text when it fails.
NAL_STATUS Step(NAL_STATUS Status, const char* Text) {
  if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "%s", Text);
  return Status;
}

// Takes the PHY interface ownership unless the caller holds it already;
// *Taken tells whether this routine has to give it back.
NAL_STATUS TakePhyInterface(NAL_ADAPTER_HANDLE Handle, bool* Taken) {
  *Taken = false;
  if (_NalHandleToStructurePtr(Handle)->PhyInterfaceOwned) return NAL_SUCCESS;
  const NAL_STATUS Status = NalAcquirePhyInterfaceOwnership(Handle);
  *Taken = Status == NAL_SUCCESS;
  return Status;
}

}  // namespace

const NAL_FENRA_SPICO_INTERRUPT NAL_FENRA_SPICO_INTERRUPTS[7] = {
    {2, 0x003C0000, 0x000000FF}, NAL_FENRA_SPICO_KR_LOG,      {2, 0x00000000, 0},
    {2, 0x003F0000, 0},          {1, 0x00000000, 0},          {1, 0x00000001, 0},
    {1, 0x00000002, 0}};

// ---- SBus transactions ----

NAL_STATUS _NalFenraQeltSbusExecute(NAL_ADAPTER_HANDLE Handle) {
  u16 Value = 0;
  // A transaction still running does not stop the start.
  for (u32 Poll = 0; Poll < kSbusPolls; Poll++) {
    const NAL_STATUS Status = Read(Handle, kSbusExecute, &Value);
    if (Status != NAL_SUCCESS) return Status;
    if ((Value & 0x3) == 0) break;
    NalDelayMicroseconds(kSbusPollUs);
  }
  NAL_STATUS Status = Write(Handle, kSbusExecute, 1);
  if (Status != NAL_SUCCESS) return Status;
  for (u32 Poll = 0; Poll < kSbusPolls; Poll++) {
    Status = Read(Handle, kSbusExecute, &Value);
    if (Status != NAL_SUCCESS) return Status;
    if ((Value & 0x3) == 0) {
      NalDebugPrint(kMask, "Command executed correctly.\n");
      return NAL_SUCCESS;
    }
    NalDelayMicroseconds(kSbusPollUs);
  }
  return NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalFenraQeltSbusWriteData(NAL_ADAPTER_HANDLE Handle, u32 Data) {
  NAL_STATUS Status = Step(Write(Handle, kSbusWriteHigh, static_cast<u16>(Data >> 16)),
                           "Can't write high data word.\n");
  if (Status != NAL_SUCCESS) return Status;
  Status = Step(Write(Handle, kSbusWriteLow, static_cast<u16>(Data & 0xFFFF)),
                "Can't write low data word.\n");
  if (Status != NAL_SUCCESS) return Status;
  return Step(_NalFenraQeltSbusExecute(Handle), "Can't execute SBus command.\n");
}

NAL_STATUS _NalFenraQeltSbusReadData(NAL_ADAPTER_HANDLE Handle, u32* Data) {
  if (Data == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS Status = Step(_NalFenraQeltSbusExecute(Handle), "Can't execute SBus command.\n");
  if (Status != NAL_SUCCESS) return Status;
  u16 High = 0, Low = 0;
  Status = Step(Read(Handle, kSbusReadHigh, &High), "Can't read high data word.\n");
  if (Status != NAL_SUCCESS) return Status;
  Status = Step(Read(Handle, kSbusReadLow, &Low), "Can't read low data word.\n");
  if (Status != NAL_SUCCESS) return Status;
  *Data = static_cast<u32>(High) << 16 | Low;
  return NAL_SUCCESS;
}

namespace {

NAL_STATUS SetSbusAddress(NAL_ADAPTER_HANDLE Handle, u16 Command, u8 SbusAddress, u8 Register) {
  NAL_STATUS Status = Step(Write(Handle, kSbusCommand, Command), "Can't set SBus command.\n");
  if (Status != NAL_SUCCESS) return Status;
  return Step(Write(Handle, kSbusAddress, static_cast<u16>(SbusAddress << 8 | Register)),
              "Can't set SBus address.\n");
}

}  // namespace

NAL_STATUS _NalFenraQeltSbusWrite(NAL_ADAPTER_HANDLE Handle, u8 SbusAddress, u8 Register,
                                  u32 Data) {
  const NAL_STATUS Status = SetSbusAddress(Handle, kSbusWriteCommand, SbusAddress, Register);
  if (Status != NAL_SUCCESS) return Status;
  return Step(_NalFenraQeltSbusWriteData(Handle, Data), "Can't write data through SBus.\n");
}

NAL_STATUS _NalFenraQeltSbusRead(NAL_ADAPTER_HANDLE Handle, u8 SbusAddress, u8 Register,
                                 u32* Data) {
  const NAL_STATUS Status = SetSbusAddress(Handle, kSbusReadCommand, SbusAddress, Register);
  if (Status != NAL_SUCCESS) return Status;
  return Step(_NalFenraQeltSbusReadData(Handle, Data), "Can't read data via SBus.\n");
}

// ---- SPICO interrupts ----

NAL_STATUS _NalFenraQeltSpicoInterrupt(NAL_ADAPTER_HANDLE Handle, u8 SbusAddress,
                                       NAL_FENRA_SPICO_INTERRUPT Descriptor, u16 Data,
                                       u16* Reply) {
  u8 ReplyRegister = 0, CommandRegister = 0, Shift = 0;
  u16 BusyMask = 0;
  if (Descriptor.Kind == 1) {
    ReplyRegister = 8;
    CommandRegister = 2;
    BusyMask = 0x8000;
    Shift = 16;
  } else if (Descriptor.Kind == 2) {
    ReplyRegister = 4;
    CommandRegister = 3;
    BusyMask = 0x0001;
    Shift = 0;
  } else {
    return NAL_INVALID_PARAMETER;
  }
  NAL_STATUS Status =
      Step(_NalFenraQeltSbusWrite(Handle, SbusAddress, CommandRegister,
                                  Descriptor.Command | static_cast<u32>(Data) << Shift),
           "Can't set selected interrupt.\n");
  if (Status != NAL_SUCCESS) return Status;
  if (Descriptor.Kind == 1) {
    Status = Step(_NalFenraQeltSbusWrite(Handle, kSbusController, 7, 1),
                  "Can't select interrupt for SBus module.\n");
    if (Status != NAL_SUCCESS) return Status;
  }
  u16 Answer = 0;
  Status = NAL_TIMEOUT_ERROR;
  for (u32 Poll = 0; Poll < kSbusPolls; Poll++) {
    u32 Value = 0;
    const NAL_STATUS Read = _NalFenraQeltSbusRead(Handle, SbusAddress, ReplyRegister, &Value);
    if (Read != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't read data via SBus interface.\n");
      Status = Read;
      break;
    }
    const u16 StatusHalf = static_cast<u16>(Descriptor.Kind == 1 ? Value : Value >> 16);
    Answer = static_cast<u16>(Descriptor.Kind == 1 ? Value >> 16 : Value);
    if ((StatusHalf & BusyMask) == 0) {
      Status = NAL_SUCCESS;
      break;
    }
    NalDelayMicroseconds(kSbusPollUs);
  }
  if (Status != NAL_SUCCESS) return Status;
  if (Reply != nullptr) *Reply = Answer;
  if ((Answer & Descriptor.Check) != Descriptor.Check >> 16) return NAL_IO_FAILURE;
  return NAL_SUCCESS;
}

// ---- Upload of the SBus controller and SerDes microcode ----

NAL_STATUS _NalFenraQeltPrepareSbusUpload(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS Status = Step(_NalFenraQeltSbusWrite(Handle, kSbusController, 1, 0xC0),
                           "Can't disable SPICO for SBus.\n");
  if (Status == NAL_SUCCESS) {
    Status = Step(_NalFenraQeltSbusWrite(Handle, kSbusController, 1, 0x240),
                  "Can't enable IMEM for SBus.\n");
  }
  if (Status == NAL_SUCCESS) {
    Status = Step(_NalFenraQeltSbusWrite(Handle, kSbusController, 3, 0x80000000u),
                  "Can't set burst upload for SBus.\n");
  }
  return Status;
}

NAL_STATUS _NalFenraQeltPrepareSerdesUpload(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS Status = Step(_NalFenraQeltSbusWrite(Handle, kSerdesAll, 7, 0x11),
                           "Can't disable SPICO for SerDes.\n");
  if (Status == NAL_SUCCESS) {
    Status = Step(_NalFenraQeltSbusWrite(Handle, kSerdesAll, 7, 0x10),
                  "Can't clear SPICO reset for SerDes.\n");
  }
  if (Status == NAL_SUCCESS) {
    Status = Step(_NalFenraQeltSbusWrite(Handle, kSerdesAll, 0, 0x40000000u),
                  "Can't set burst IMEM upload for SerDes.\n");
  }
  return Status;
}

NAL_STATUS _NalFenraQeltFinishSbusUpload(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS Status = Step(_NalFenraQeltSbusWrite(Handle, kSbusController, 1, 0x40),
                           "Can't clear IMEM for SBus.\n");
  if (Status == NAL_SUCCESS) {
    Status = Step(_NalFenraQeltSbusWrite(Handle, kSbusController, 0x16, 0xC0000),
                  "Can't turn on ECC for SBus.\n");
  }
  if (Status == NAL_SUCCESS) {
    Status = Step(_NalFenraQeltSbusWrite(Handle, kSbusController, 1, 0x140),
                  "Can't enable SPICO for SBus.\n");
  }
  if (Status != NAL_SUCCESS) return Status;
  u16 Reply = 0;
  Status = Step(_NalFenraQeltSpicoInterrupt(Handle, kSbusController, NAL_FENRA_SPICO_INTERRUPTS[6],
                                            0, &Reply),
                "Can't read data delivered by interrupt for SBus.\n");
  if (Status != NAL_SUCCESS) return Status;
  if (Reply != 1) {
    NalDebugPrint(kMask, "CRC check failed for SBus.\n");
    return NAL_FIRMWARE_CHECKSUM_CALC_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraQeltFinishSerdesUpload(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS Status =
      Step(_NalFenraQeltSbusWrite(Handle, kSerdesAll, 0, 0), "Can't clear IMEM for SerDes.\n");
  if (Status == NAL_SUCCESS) {
    Status = Step(_NalFenraQeltSbusWrite(Handle, kSerdesAll, 0x0B, 0xC0000),
                  "Can't turn on ECC for SerDes.\n");
  }
  if (Status == NAL_SUCCESS) {
    Status = Step(_NalFenraQeltSbusWrite(Handle, kSerdesAll, 7, 2),
                  "Can't enable SPICO for SerDes.\n");
  }
  if (Status == NAL_SUCCESS) {
    Status = Step(_NalFenraQeltSbusWrite(Handle, kSerdesAll, 8, 0),
                  "Can't enable core interrupt for SerDes.\n");
  }
  if (Status != NAL_SUCCESS) return Status;
  // The interrupt's check (the reply's low byte is 0) is the CRC check.
  u16 Reply = 0;
  return Step(_NalFenraQeltSpicoInterrupt(Handle, kFirstSerdes, NAL_FENRA_SPICO_INTERRUPTS[0], 0,
                                          &Reply),
              "Can't read data deilvered by interrupt for SerDes.\n");
}

NAL_STATUS _NalFenraQeltUploadFirmwareIndirect(NAL_ADAPTER_HANDLE Handle, u32 Part, u32* Data,
                                               u32 Length, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (Part != 1 && Part != 2) return NAL_INVALID_PARAMETER;
  const u32 Units = Length / 2;
  if (Data == nullptr && Units != 0) return NAL_INVALID_PARAMETER;
  NAL_STATUS Status = Part == 1 ? _NalFenraQeltPrepareSbusUpload(Handle)
                                : _NalFenraQeltPrepareSerdesUpload(Handle);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't configure indirect FW upload for module.\n");
    return Status;
  }
  Status = Step(Write(Handle, kSbusCommand, kSbusWriteCommand), "Can't set write operation.\n");
  if (Status != NAL_SUCCESS) return Status;
  Status = Step(Write(Handle, kSbusAddress, Part == 1 ? kSbusBurstAddress : kSerdesBurstAddress),
                "Can't set device address for write.\n");
  if (Status != NAL_SUCCESS) return Status;
  // The units are pairs of 16-bit words, the first the low half; the
  // buffer need not be aligned for 32-bit reads.
  const auto* Bytes = reinterpret_cast<const u8*>(Data);
  for (u32 i = 0; i < Units; i++) {
    u32 Unit = 0;
    std::memcpy(&Unit, Bytes + 4ull * i, sizeof(Unit));
    Status = Step(_NalFenraQeltSbusWriteData(Handle, Unit), "Can't burst write data.\n");
    if (Status != NAL_SUCCESS) return Status;
    if (Progress != nullptr && i % kProgressEvery == 0) {
      Progress(static_cast<u32>(static_cast<u64>(i) * 100 / Units) & 0xFF);
    }
  }
  Status = Part == 1 ? _NalFenraQeltFinishSbusUpload(Handle)
                     : _NalFenraQeltFinishSerdesUpload(Handle);
  if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't restore previous configuration.\n");
  return Status;
}

// ---- NIMB RAM ----

NAL_STATUS _NalFenraQeltNimbRamCommand(NAL_ADAPTER_HANDLE Handle, u16 Command) {
  NAL_STATUS Status = Write(Handle, kNimbCommand, Command);
  for (u32 Poll = 0; Poll < kSbusPolls; Poll++) {
    u16 Value = 0;
    Status = Read(Handle, kNimbCommand, &Value);
    if (Status == NAL_SUCCESS && (Value & 0x2) == 0) break;
    NalDelayMicroseconds(kSbusPollUs);
  }
  return Status;
}

namespace {

NAL_STATUS SetAutoIncrement(NAL_ADAPTER_HANDLE Handle, u16 Bit) {
  u16 Control = 0;
  NAL_STATUS Status = Read(Handle, kNimbControl, &Control);
  if (Status == NAL_SUCCESS) Status = Write(Handle, kNimbControl, Control | Bit);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't set auto incrementation.\n");
    return Status;
  }
  return Step(Write(Handle, kNimbAddress, 0), "Can't set starting address in PHY NIMB RAM.\n");
}

}  // namespace

NAL_STATUS _NalFenraQeltUploadNimbFirmware(NAL_ADAPTER_HANDLE Handle, u16* Data, u32 Length,
                                           u8 Reset, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (Data == nullptr || Length == 0) return NAL_INVALID_PARAMETER;
  if (Length > kNimbWords) return NAL_FLASH_BAD_IMAGE;
  NAL_STATUS Status = NAL_SUCCESS;
  if (Reset == 1) {
    Status = Step(_NalFenraQeltResetPhyEx(Handle, 5), "Can't reset QELT.\n");
    if (Status != NAL_SUCCESS) return Status;
  }
  Status = SetAutoIncrement(Handle, 0x2);
  for (u32 i = 0; i < Length && Status == NAL_SUCCESS; i++) {
    Status = Write(Handle, kNimbWrite, Data[i]);
    if (Status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't write data to NIMB RAM, address %#X.\n", i);
      break;
    }
    Status = _NalFenraQeltNimbRamCommand(Handle, 2);
    if (Progress != nullptr && i % kProgressEvery == 0) {
      Progress(static_cast<u32>(static_cast<u64>(i) * 100 / Length) & 0xFF);
    }
  }
  // The PHY leaves the reset it was held in for the load also when the
  // load failed.
  if (Reset == 1) {
    const NAL_STATUS Released = Write(Handle, kReset, 0);
    if (Status == NAL_SUCCESS) Status = Released;
  }
  if (Status != NAL_SUCCESS) return Status;
  NalDelayMilliseconds(100);
  u16 Value = 0;
  return Read(Handle, kNimbStatus, &Value);
}

NAL_STATUS _NalFenraQeltDownloadNimbFirmware(NAL_ADAPTER_HANDLE Handle, u16* Buffer, u32* Length) {
  if (Buffer == nullptr || Length == nullptr) return NAL_INVALID_PARAMETER;
  *Length = kNimbWords;
  NAL_STATUS Status = SetAutoIncrement(Handle, 0x1);
  for (u32 i = 0; i < kNimbWords && Status == NAL_SUCCESS; i++) {
    Status = _NalFenraQeltNimbRamCommand(Handle, 1);
    if (Status == NAL_SUCCESS) Status = Read(Handle, kNimbRead, &Buffer[i]);
  }
  return Status;
}

// ---- The firmware module ----

NAL_STATUS _NalFenraQeltGetUcodeModuleFromBuffer(NAL_ADAPTER_HANDLE Handle, u32 Part, u16* Image,
                                                 u32 Size, u16** Data, u32* Length) {
  (void)Handle;
  if (Part < 1 || Part > 3 || Image == nullptr || Data == nullptr || Length == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  // Word n locates part n's section at n + word[n]; the section's first
  // word is its length with the header (3 words for parts 1 and 2, 2 for
  // part 3). All of it lies inside the image.
  const u64 Words = Size / 2;
  if (Part >= Words) return NAL_FLASH_BAD_IMAGE;
  const u64 Start = Part + static_cast<u64>(Image[Part]);
  if (Start >= Words) return NAL_FLASH_BAD_IMAGE;
  const u32 Header = Part == 3 ? 2 : 3;
  const u64 Section = Image[Start];
  if (Section < Header || Start + Section > Words) return NAL_FLASH_BAD_IMAGE;
  *Data = Image + Start + Header;
  *Length = static_cast<u32>(Section - Header);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraQeltUploadFirmwareModuleEx(NAL_ADAPTER_HANDLE Handle, u32 Part, u16* Buffer,
                                               u32 Size, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  u32 ModuleSize = 0;
  NAL_STATUS Status = NalGetFlashModuleSize(Handle, 9, &ModuleSize);
  if (Status != NAL_SUCCESS) return Status;
  u16* Data = Buffer;
  u32 Length = Size / 2;
  if (Size >= ModuleSize) {
    // A whole firmware module: the part's section in it.
    Status = _NalFenraQeltGetUcodeModuleFromBuffer(Handle, Part, Buffer, Size, &Data, &Length);
    if (Status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't get uCode from buffer.\n");
      return Status;
    }
  }
  bool Taken = false;
  Status = TakePhyInterface(Handle, &Taken);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't disable link management.\n");
    return Status;
  }
  if (Part == 1 || Part == 2) {
    Status = _NalFenraQeltUploadFirmwareIndirect(Handle, Part, reinterpret_cast<u32*>(Data), Length,
                                                 Progress);
  } else if (Part == 3) {
    Status = _NalFenraQeltUploadNimbFirmware(Handle, Data, Length, 1, Progress);
  } else {
    Status = NAL_INVALID_PARAMETER;
  }
  if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't upload PHY FW module.\n");
  if (Taken) NalReleasePhyInterfaceOwnership(Handle);
  return Status;
}

NAL_STATUS _NalFenraQeltUploadFirmwareModule(NAL_ADAPTER_HANDLE Handle, u32 Module, u16* Image,
                                             u32 ImageSize, u32* Result) {
  (void)Result;
  return _NalFenraQeltUploadFirmwareModuleEx(Handle, Module, Image, ImageSize, nullptr);
}

// ---- Resets ----

NAL_STATUS _NalFenraQeltResetPhyEx(NAL_ADAPTER_HANDLE Handle, u16 Mask) {
  u16 Value = 0;
  if (Mask & 0x1) Value |= 0x4000;
  if (Mask & 0x2) Value |= 0x8000;
  if (Mask & 0x4) Value |= 0x2000;
  if (Value != 0) return Write(Handle, kReset, Value);
  if (Mask & 0x8) return _NalFenraQeltResetPhyByGpio(Handle);
  return NAL_INVALID_PARAMETER;
}

NAL_STATUS _NalFenraQeltResetPhyByGpio(NAL_ADAPTER_HANDLE Handle) {
  const u32 Pin = _NalFenraGetHw(Handle)->func_caps.mdio_port_num > 1 ? 17 : 16;
  u32 Control = 0;
  NAL_STATUS Status = NalReadMacRegister32(Handle, kGpioControl + 4 * Pin, &Control);
  if (Status != NAL_SUCCESS) return Status;
  // The pin must be a plain output.
  if ((Control & 0x380) != 0 || (Control & 0x10) == 0) return NAL_ADAPTER_RESET_FAILED;
  // Two toggles: the pin goes to the other level and back.
  for (u32 Toggle = 0; Toggle < 2; Toggle++) {
    u32 Levels = 0;
    Status = NalReadMacRegister32(Handle, kGpioStatus, &Levels);
    if (Status != NAL_SUCCESS) return Status;
    const u32 Command = Pin | ((Levels >> Pin) & 1 ? 0x40 : 0x60);
    Status = NalWriteMacRegister32(Handle, kGpioSet, Command);
    if (Status != NAL_SUCCESS) return Status;
    NalDelayMilliseconds(100);
  }
  return NAL_SUCCESS;
}

// ---- Firmware versions ----

NAL_STATUS _NalFenraQeltGetSbusFirmwareVersion(NAL_ADAPTER_HANDLE Handle, u16* Revision,
                                               u16* Build) {
  NAL_STATUS Status = Step(_NalFenraQeltSpicoInterrupt(Handle, kSbusController,
                                                       NAL_FENRA_SPICO_INTERRUPTS[4], 0, Revision),
                           "Can't read SBus FW version.\n");
  if (Status != NAL_SUCCESS) return Status;
  return Step(_NalFenraQeltSpicoInterrupt(Handle, kSbusController, NAL_FENRA_SPICO_INTERRUPTS[5], 0,
                                          Build),
              "Can't read SBus build version.\n");
}

NAL_STATUS _NalFenraQeltGetSerdesFirmwareVersion(NAL_ADAPTER_HANDLE Handle, u16* Revision,
                                                 u16* Build) {
  NAL_STATUS Status = Step(_NalFenraQeltSpicoInterrupt(Handle, kFirstSerdes,
                                                       NAL_FENRA_SPICO_INTERRUPTS[2], 0, Revision),
                           "Can't read SerDes FW version.\n");
  if (Status != NAL_SUCCESS) return Status;
  return Step(_NalFenraQeltSpicoInterrupt(Handle, kFirstSerdes, NAL_FENRA_SPICO_INTERRUPTS[3], 0,
                                          Build),
              "Can't read SerDes build version.\n");
}

NAL_STATUS _NalFenraQeltGetFirmwareVersionEx(NAL_ADAPTER_HANDLE Handle, u32 Which, u32* Fields) {
  if (Fields == nullptr) return NAL_INVALID_PARAMETER;
  u16 Revision = 0, Build = 0;
  NAL_STATUS Status;
  if (Which == 1) {
    Status = _NalFenraQeltGetSbusFirmwareVersion(Handle, &Revision, &Build);
  } else if (Which == 2) {
    Status = _NalFenraQeltGetSerdesFirmwareVersion(Handle, &Revision, &Build);
  } else if (Which == 3) {
    Status = Read(Handle, 0x0000, &Revision);
  } else {
    return NAL_INVALID_PARAMETER;
  }
  if (Status != NAL_SUCCESS) return Status;
  for (u32 i = 0; i < NAL_PHY_FIRMWARE_VERSION_FIELDS; i++) {
    Fields[i] &= ~NAL_PHY_FIRMWARE_VERSION_VALID;
  }
  Fields[0] = Revision | NAL_PHY_FIRMWARE_VERSION_VALID;
  if (Which != 3) Fields[2] = Build | NAL_PHY_FIRMWARE_VERSION_VALID;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraQeltGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, u32 Which,
                                                 char* Buffer, u32 Size) {
  u32 Fields[NAL_PHY_FIRMWARE_VERSION_FIELDS] = {};
  if (Buffer == nullptr || Size == 0) return NAL_SUCCESS;
  if (_NalFenraQeltGetFirmwareVersionEx(Handle, Which, Fields) != NAL_SUCCESS) return NAL_SUCCESS;
  const u32 Revision = Fields[0] & ~NAL_PHY_FIRMWARE_VERSION_VALID;
  if (Fields[2] & NAL_PHY_FIRMWARE_VERSION_VALID) {
    NalPrintStringFormatted(Buffer, Size, "%-4.4X.%-4.4X", Revision,
                            Fields[2] & ~NAL_PHY_FIRMWARE_VERSION_VALID);
  } else {
    NalPrintStringFormatted(Buffer, Size, "%-4.4X", Revision);
  }
  return NAL_SUCCESS;
}
