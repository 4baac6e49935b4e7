// Module-cage I2C: bytes through the firmware's PHY register command or
// through a port's I2C command register (whole 16-bit word accesses), the
// SFP type, and the bit-banged combined I2C with 16-bit registers and
// checksums over a port's I2C parameters register.
#include <cstring>

#include "fenra_external_phy.h"
#include "fenra_hw.h"
#include "fenra_i.h"
#include "fenra_i_aq.h"
#include "fenra_phy.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "naldebug.h"
#include "nali2c.h"
#include "nalos.h"

namespace {

constexpr u32 kI2cParams = 0x881AC;   // + 4 x port
constexpr u32 kI2cCommand = 0x881E0;  // + 4 x port
constexpr u32 kWriteFlush = 0xB612C;
constexpr u8 kI2cPorts = 4;

// I2C parameters register bits.
constexpr u32 kBitBang = 0x100, kClockOut = 0x200, kDataOut = 0x400, kDataDisable = 0x800,
              kDataIn = 0x1000, kClockDisable = 0x2000, kClockIn = 0x4000;
// I2C command register bits.
constexpr u32 kCmdRead = 0x08000000, kCmdReady = 0x20000000, kCmdError = 0x80000000;

constexpr u8 kModuleEeprom = 0xA0;
constexpr u8 kPhySelectModule = 2;
constexpr u32 kFirmware6 = 0x60000;

constexpr u32 kMaskEntry = 0x10000;
constexpr u32 kMaskAq = 0x80;
constexpr u32 kMaskI2c = 0x180;
constexpr u32 kMaskPort = 0x40000;
constexpr u32 kMaskCombinedWrite = 0x100;

constexpr u32 kStretchPolls = 500;
constexpr u32 kAckSamples = 10;
constexpr u32 kCombinedAttempts = 3;

u32 ParamsRegister(u8 Port) {
  return kI2cParams + 4u * Port;
}
u32 CommandRegister(u8 Port) {
  return kI2cCommand + 4u * Port;
}

bool ReadReg(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  return NalReadMacRegister32(Handle, Offset, Value) == NAL_SUCCESS;
}

// Clears the bit-bang enable of a port so that its command register owns the pins.
void StopBitBang(NAL_ADAPTER_HANDLE Handle, u8 Port) {
  u32 Value = 0;
  if (ReadReg(Handle, ParamsRegister(Port), &Value)) {
    NalWriteMacRegister32(Handle, ParamsRegister(Port), Value & ~kBitBang);
  }
}

// The port the command-register path uses: the MDIO port, one further on
// the Qelt-PHY devices.
u8 CommandPort(NAL_ADAPTER_HANDLE Handle) {
  fenra_hw* Hw = _NalFenraGetHw(Handle);
  u32 Port = Hw->func_caps.mdio_port_num;
  if (_NalFenraIsQeltPhyDevice(_NalHandleToStructurePtr(Handle)->DeviceId)) Port++;
  return Port > 0xFF ? 0xFF : static_cast<u8>(Port);
}

bool FirmwarePath(NAL_ADAPTER_HANDLE Handle) {
  fenra_hw* Hw = _NalFenraGetHw(Handle);
  const u32 Version = static_cast<u32>(Hw->aq.fw_maj_ver) << 16 | Hw->aq.fw_min_ver;
  return Version >= kFirmware6 && NalGetMacType(Handle) == NAL_FENRAA;
}

NAL_STATUS FirmwareByte(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Device, u8* Value, bool Write) {
  NAL_STATUS Status = _NalFenraAcquireToolsAq(Handle, 1);
  if (Status != NAL_SUCCESS) return Status;
  fenra_hw* Hw = _NalFenraGetHw(Handle);
  fenra_status Result;
  if (Write) {
    Result = fenra_aq_set_phy_register(Hw, kPhySelectModule, Device & 7, false, false, 0, Offset,
                                       *Value, nullptr);
  } else {
    u32 Read = 0;
    Result = fenra_aq_get_phy_register(Hw, kPhySelectModule, Device & 7, false, false, 0, Offset,
                                       &Read, nullptr);
    if (Result == FENRA_SUCCESS) *Value = static_cast<u8>(Read);
  }
  if (Result != FENRA_SUCCESS) {
    NalDebugPrint(kMaskAq, Write ? "ERROR: can't write PHY register via AQ command.\n"
                                 : "ERROR: can't read PHY register via AQ command.\n");
    Status = NAL_INVALID_PHY_REGISTER;
  }
  _NalFenraReleaseToolsAq(Handle);
  return Status;
}

// One word access through the command register, under the ownership the
// caller names (flash ownership for reads, interface ownership for writes).
NAL_STATUS CommandWord(NAL_ADAPTER_HANDLE Handle, u8 Register, u8 Device, u8 Port, u16* Word,
                       bool Write) {
  if (Port >= kI2cPorts) {
    NalDebugPrint(kMaskAq, "Invalid port number\n");
    return NAL_INVALID_PARAMETER;
  }
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  bool Took = false;
  if (!Adapter->PhyInterfaceOwned) {
    const NAL_STATUS Owned =
        Write ? NalAcquirePhyInterfaceOwnership(Handle) : NalAcquirePhyFlashOwnership(Handle);
    if (Owned != NAL_SUCCESS) {
      NalDebugPrint(kMaskAq, "ERROR: Failed to acquire PHY NVM ownership\n");
      return Owned;
    }
    Took = true;
  }
  StopBitBang(Handle, Port);
  u32 Command = static_cast<u32>(Register) << 16 | ((Device >> 1) & 7u) << 24;
  Command |= Write ? *Word : kCmdRead;
  NAL_STATUS Status = NalWriteMacRegister32(Handle, CommandRegister(Port), Command);
  if (Status == NAL_SUCCESS) Status = _NalFenraWaitForI2CCommand(Handle, Port);
  if (Status == NAL_SUCCESS) {
    u32 Value = 0;
    Status = NalReadMacRegister32(Handle, CommandRegister(Port), &Value);
    if (Status == NAL_SUCCESS && (Value & kCmdError)) {
      NalDebugPrint(kMaskAq, Write ? "Can't write command to I2C (error on CMD CSR).\n"
                                   : "Can't read command to I2C (error on CMD CSR).\n");
      Status = NAL_IO_FAILURE;
    } else if (Status == NAL_SUCCESS && !Write) {
      *Word = static_cast<u16>(Value);
    }
  }
  if (Took) {
    if (Write) {
      NalReleasePhyInterfaceOwnership(Handle);
    } else {
      NalReleasePhyFlashOwnership(Handle);
    }
  }
  return Status;
}

}  // namespace

NAL_STATUS _NalFenraReadI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8* Value) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  return _NalFenraReadI2CByte(Handle, Offset, kModuleEeprom, Value);
}

NAL_STATUS _NalFenraWriteI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Value) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  return _NalFenraWriteI2CByte(Handle, Offset, kModuleEeprom, Value);
}

NAL_STATUS _NalFenraReadI2CByte(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Device, u8* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (FirmwarePath(Handle)) return FirmwareByte(Handle, Offset, Device, Value, false);
  return _NalFenraReadI2CByteByMdioPort(Handle, Offset, Device, CommandPort(Handle), Value);
}

// The command register writes whole words: a byte goes out with the byte
// after it, read first and sent unchanged. The last byte (0xFF) has no byte
// after it on the device, so it is written as the high byte of the word at
// 0xFE instead.
NAL_STATUS _NalFenraWriteI2CByte(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Device, u8 Value) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (FirmwarePath(Handle)) return FirmwareByte(Handle, Offset, Device, &Value, true);
  const u8 Port = CommandPort(Handle);
  if (Port >= kI2cPorts) {
    NalDebugPrint(kMaskAq, "Invalid port number\n");
    return NAL_INVALID_PARAMETER;
  }
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  bool Took = false;
  if (!Adapter->PhyInterfaceOwned) {
    const NAL_STATUS Owned = NalAcquirePhyInterfaceOwnership(Handle);
    if (Owned != NAL_SUCCESS) {
      NalDebugPrint(kMaskAq, "ERROR: Failed to acquire PHY NVM ownership\n");
      return Owned;
    }
    StopBitBang(Handle, Port);
    Took = true;
  }
  const bool Last = Offset == 0xFF;
  const u8 Start = Last ? 0xFE : Offset;
  u8 Neighbour = 0;
  NAL_STATUS Status =
      NalReadI2CByte(Handle, Last ? Start : static_cast<u8>(Offset + 1), Device, &Neighbour);
  u32 Command = 0;
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMaskI2c, "Can't read next byte from eeprom.\n");
  } else {
    Status = NalReadMacRegister32(Handle, CommandRegister(Port), &Command);
    if (Status != NAL_SUCCESS) NalDebugPrint(kMaskI2c, "Can't read from I2C register.\n");
  }
  if (Status == NAL_SUCCESS) {
    const u16 Word =
        Last ? static_cast<u16>(Value << 8 | Neighbour) : static_cast<u16>(Neighbour << 8 | Value);
    Command &= ~(0x07FFFFFFu | kCmdRead);
    Command |= ((Device >> 1) & 7u) << 24 | static_cast<u32>(Start) << 16 | Word;
    Status = NalWriteMacRegister32(Handle, CommandRegister(Port), Command);
    if (Status != NAL_SUCCESS) {
      NalDebugPrint(kMaskI2c, "Can't write data to I2C eeprom at address %d.\n", Offset);
    } else {
      Status = _NalFenraWaitForI2CCommand(Handle, Port);
    }
  }
  if (Took) NalReleasePhyInterfaceOwnership(Handle);
  return Status;
}

NAL_STATUS _NalFenraReadI2CWordByMdioPort(NAL_ADAPTER_HANDLE Handle, u8 Register, u8 Device,
                                          u8 Port, u16* Word) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Word == nullptr) return NAL_INVALID_PARAMETER;
  return CommandWord(Handle, Register, Device, Port, Word, false);
}

NAL_STATUS _NalFenraWriteI2CWordByMdioPort(NAL_ADAPTER_HANDLE Handle, u8 Register, u8 Device,
                                           u8 Port, u16 Word) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  return CommandWord(Handle, Register, Device, Port, &Word, true);
}

NAL_STATUS _NalFenraReadI2CByteByMdioPort(NAL_ADAPTER_HANDLE Handle, u8 Register, u8 Device,
                                          u8 Port, u8* Value) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u16 Word = 0;
  const NAL_STATUS Status = _NalFenraReadI2CWordByMdioPort(Handle, Register, Device, Port, &Word);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMaskPort, "ERROR: Unable to read data.\n");
    return Status;
  }
  *Value = static_cast<u8>(Word);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraWriteI2CByteByMdioPort(NAL_ADAPTER_HANDLE Handle, u8 Register, u8 Device,
                                           u8 Port, u8 Value) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  const u8 Even = Register & 0xFE;
  u16 Word = 0;
  NAL_STATUS Status = _NalFenraReadI2CWordByMdioPort(Handle, Even, Device, Port, &Word);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMaskPort, "ERROR: Unable to read data.\n");
    return Status;
  }
  Word = (Register & 1) ? static_cast<u16>((Word & 0x00FF) | Value << 8)
                        : static_cast<u16>((Word & 0xFF00) | Value);
  Status = _NalFenraWriteI2CWordByMdioPort(Handle, Even, Device, Port, Word);
  if (Status != NAL_SUCCESS) NalDebugPrint(kMaskPort, "ERROR: Unable to write data.\n");
  return Status;
}

NAL_STATUS _NalFenraWaitForI2CCommand(NAL_ADAPTER_HANDLE Handle, u8 Port) {
  if (Port >= kI2cPorts) return NAL_INVALID_PARAMETER;
  for (u32 Poll = 0; Poll < 100; Poll++) {
    u32 Value = 0;
    const NAL_STATUS Status = NalReadMacRegister32(Handle, CommandRegister(Port), &Value);
    if (Status != NAL_SUCCESS) {
      NalDebugPrint(kMaskI2c, "Can't read data from I2C register.\n");
      return Status;
    }
    if (Value & kCmdReady) return NAL_SUCCESS;
    NalDelayMicroseconds(100);
  }
  return NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalFenraWaitForI2CCommandOnLanPort(NAL_ADAPTER_HANDLE Handle) {
  const u32 Port = NalGetLanPortNumber(Handle);
  if (Port >= kI2cPorts) return NAL_INVALID_PARAMETER;
  u32 Value = 0;
  for (u32 Poll = 0; Poll < 1000; Poll++) {
    if (NalReadMacRegister32(Handle, CommandRegister(static_cast<u8>(Port)), &Value) ==
            NAL_SUCCESS &&
        (Value & kCmdReady)) {
      return (Value & kCmdError) ? NAL_IO_FAILURE : NAL_SUCCESS;
    }
    NalDelayMicroseconds(10);
  }
  return NAL_IO_FAILURE;
}

u32 _NalFenraGetSfpType(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (_NalFenraAcquireToolsAq(Handle, 1) != NAL_SUCCESS) return 2;
  fenra_link_status Link;
  std::memset(&Link, 0, sizeof(Link));
  (void)fenra_aq_get_link_info(_NalFenraGetHw(Handle), true, &Link, nullptr);
  _NalFenraReleaseToolsAq(Handle);
  switch (Link.phy_type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 12:
    case 13:
    case 20:
    case 21:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 33:
    case 34:
    case 35:
      return 1;
    case 10:
    case 11:
    case 17:
    case 18:
    case 19:
    case 22:
    case 23:
    case 24:
    case 32:
    case 36:
    case 48:
    case 49:
      return 0;
    default:
      break;
  }
  u8 Identifier = 0;
  if (NalReadI2CEeprom8(Handle, 0, &Identifier) == NAL_SUCCESS &&
      (Identifier == 0x03 || Identifier == 0x0C || Identifier == 0x0D)) {
    return 3;
  }
  return 2;
}

// ---- Bit-banged combined I2C ----

namespace {

struct Bus {
  NAL_ADAPTER_HANDLE Handle;
  u32 Register;  // the I2C parameters register of the port

  u32 Read() const {
    u32 Value = 0;
    NalReadMacRegister32(Handle, Register, &Value);
    return Value;
  }
  void Write(u32 Image) const {
    NalWriteMacRegister32(Handle, Register, Image);
    u32 Flush = 0;
    NalReadMacRegister32(Handle, kWriteFlush, &Flush);
  }
};

Bus BusOf(NAL_ADAPTER_HANDLE Handle) {
  return {Handle, ParamsRegister(_NalFenraGetAdapterInterface(Handle)->I2cPort & 3)};
}

void RaiseClock(const Bus& B, u32* Image) {
  *Image |= kClockDisable;
  B.Write(*Image);
  for (u32 Poll = 0; Poll < kStretchPolls; Poll++) {
    *Image |= kClockOut;
    B.Write(*Image);
    NalDelayMicroseconds(1);
    *Image = B.Read();
    if (*Image & kClockIn) break;
  }
}

void LowerClock(const Bus& B, u32* Image) {
  *Image &= ~(kClockOut | kClockDisable);
  B.Write(*Image);
  NalDelayMicroseconds(1);
}

// The data line as the image (read just before) shows it, after releasing it.
bool GetData(const Bus& B, u32* Image) {
  const bool Level = (*Image & kDataIn) != 0;
  *Image |= kDataDisable;
  B.Write(*Image);
  NalDelayMicroseconds(1);
  return Level;
}

NAL_STATUS SetData(const Bus& B, u32* Image, u8 Bit) {
  if (Bit) {
    *Image |= kDataOut;
  } else {
    *Image &= ~kDataOut;
  }
  *Image &= ~kDataDisable;
  B.Write(*Image);
  NalDelayMicroseconds(3);
  if (!Bit) return NAL_SUCCESS;
  *Image |= kDataDisable;
  B.Write(*Image);
  *Image = B.Read();
  if (!GetData(B, Image)) {
    NalDebugPrint(kMaskAq, "ERROR: I2C data was not set to %X\n", Bit);
    return NAL_IO_FAILURE;
  }
  return NAL_SUCCESS;
}

void Start(const Bus& B) {
  u32 Image = B.Read() | kBitBang;
  (void)SetData(B, &Image, 1);
  RaiseClock(B, &Image);
  NalDelayMicroseconds(5);
  (void)SetData(B, &Image, 0);
  NalDelayMicroseconds(4);
  LowerClock(B, &Image);
  NalDelayMicroseconds(5);
}

void Stop(const Bus& B) {
  u32 Image = B.Read();
  (void)SetData(B, &Image, 0);
  RaiseClock(B, &Image);
  NalDelayMicroseconds(4);
  (void)SetData(B, &Image, 1);
  NalDelayMicroseconds(5);
  Image &= ~kBitBang;
  Image |= kDataDisable | kClockDisable;
  B.Write(Image);
}

void BusClear(const Bus& B) {
  Start(B);
  u32 Image = B.Read();
  (void)SetData(B, &Image, 1);
  for (u32 Pulse = 0; Pulse < 9; Pulse++) {
    RaiseClock(B, &Image);
    NalDelayMicroseconds(4);
    LowerClock(B, &Image);
    NalDelayMicroseconds(5);
  }
  Start(B);
  Stop(B);
}

NAL_STATUS ClockOutBit(const Bus& B, u8 Bit) {
  u32 Image = B.Read();
  if (SetData(B, &Image, Bit) != NAL_SUCCESS) {
    NalDebugPrint(kMaskAq, "ERROR: I2C data was not set to %X\n", Bit);
    return NAL_IO_FAILURE;
  }
  RaiseClock(B, &Image);
  NalDelayMicroseconds(4);
  LowerClock(B, &Image);
  NalDelayMicroseconds(5);
  return NAL_SUCCESS;
}

u8 ClockInBit(const Bus& B) {
  u32 Image = B.Read() | kDataOut | kDataDisable;
  B.Write(Image);
  RaiseClock(B, &Image);
  NalDelayMicroseconds(4);
  Image = B.Read();
  const u8 Bit = GetData(B, &Image) ? 1 : 0;
  LowerClock(B, &Image);
  NalDelayMicroseconds(5);
  return Bit;
}

void ReleaseData(const Bus& B) {
  B.Write(B.Read() | kDataOut | kDataDisable);
}

NAL_STATUS ClockOutByte(const Bus& B, u8 Byte) {
  NAL_STATUS Status = NAL_SUCCESS;
  for (int Bit = 7; Bit >= 0 && Status == NAL_SUCCESS; Bit--) {
    Status = ClockOutBit(B, static_cast<u8>((Byte >> Bit) & 1));
  }
  ReleaseData(B);
  return Status;
}

u8 ClockInByte(const Bus& B) {
  u8 Byte = 0;
  for (int Bit = 7; Bit >= 0; Bit--) Byte = static_cast<u8>(Byte | ClockInBit(B) << Bit);
  return Byte;
}

NAL_STATUS GetAck(const Bus& B) {
  ReleaseData(B);
  u32 Image = B.Read();
  RaiseClock(B, &Image);
  NalDelayMicroseconds(4);
  bool Sample = true;
  for (u32 Try = 0; Try < kAckSamples && Sample; Try++) {
    Image = B.Read();
    Sample = GetData(B, &Image);
    NalDelayMicroseconds(1);
  }
  NAL_STATUS Status = NAL_SUCCESS;
  if (Sample) {
    NalDebugPrint(kMaskI2c, "ERROR: I2C ACK was not received.\n");
    Status = NAL_IO_FAILURE;
  }
  LowerClock(B, &Image);
  NalDelayMicroseconds(5);
  return Status;
}

NAL_STATUS ClockOutByteAck(const Bus& B, u8 Byte) {
  const NAL_STATUS Status = ClockOutByte(B, Byte);
  return Status == NAL_SUCCESS ? GetAck(B) : Status;
}

NAL_STATUS ClockInByteAck(const Bus& B, u8* Byte) {
  *Byte = ClockInByte(B);
  return ClockOutBit(B, 0);
}

// The locked forms hold the PHY interface ownership around the unlocked one.
template <typename Call>
NAL_STATUS Locked(NAL_ADAPTER_HANDLE Handle, Call Unlocked) {
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  bool Took = false;
  if (!Adapter->PhyInterfaceOwned) {
    const NAL_STATUS Owned = NalAcquirePhyInterfaceOwnership(Handle);
    if (Owned != NAL_SUCCESS) {
      NalDebugPrint(kMaskAq, "ERROR: Failed to acquire PHY NVM ownership\n");
      return Owned;
    }
    Took = true;
  }
  const NAL_STATUS Status = Unlocked();
  if (Took) NalReleasePhyInterfaceOwnership(Handle);
  return Status;
}

}  // namespace

u8 _NalFenraI2CChecksumAdd(u8 A, u8 B) {
  const u16 Sum = static_cast<u16>(A + B);
  return static_cast<u8>((Sum & 0xFF) + (Sum >> 8));
}

NAL_STATUS _NalFenraReadI2CCombinedUnlocked(NAL_ADAPTER_HANDLE Handle, u16 Offset, u16* Value,
                                            u8 Device) {
  NalDebugPrint(kMaskEntry, "Entering: %s.\n", __func__);
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  NalDebugPrint(kMaskAq, "I2C read: device 0x%X, offset: 0x%X.\n", Device, Offset);
  const Bus B = BusOf(Handle);
  const u8 High = static_cast<u8>(((Offset >> 8) & 0x7F) << 1 | 1);
  const u8 Low = static_cast<u8>(Offset);
  const u8 Checksum = static_cast<u8>(~_NalFenraI2CChecksumAdd(High, Low));
  NAL_STATUS Status = NAL_IO_FAILURE;
  for (u32 Attempt = 0; Attempt < kCombinedAttempts; Attempt++) {
    if (Attempt != 0) BusClear(B);
    Start(B);
    if ((Status = ClockOutByteAck(B, Device)) != NAL_SUCCESS) {
      NalDebugPrint(kMaskAq, "ERROR I2C read: clock out device address failed\n");
      continue;
    }
    if ((Status = ClockOutByteAck(B, High)) != NAL_SUCCESS) {
      NalDebugPrint(kMaskAq, "ERROR I2C read: clock out offset high failed\n");
      continue;
    }
    if ((Status = ClockOutByteAck(B, Low)) != NAL_SUCCESS) {
      NalDebugPrint(kMaskAq, "ERROR I2C read: clock out offset low failed\n");
      continue;
    }
    if ((Status = ClockOutByteAck(B, Checksum)) != NAL_SUCCESS) {
      NalDebugPrint(kMaskAq, "ERROR I2C read: clock out XSUM failed\n");
      continue;
    }
    Start(B);
    if ((Status = ClockOutByteAck(B, Device | 1)) != NAL_SUCCESS) {
      NalDebugPrint(kMaskAq, "ERROR I2C read: clock out device address on re-start failed\n");
      continue;
    }
    u8 DataHigh = 0, DataLow = 0;
    if ((Status = ClockInByteAck(B, &DataHigh)) != NAL_SUCCESS) {
      NalDebugPrint(kMaskAq, "ERROR I2C read: clock in data high failed\n");
      continue;
    }
    if ((Status = ClockInByteAck(B, &DataLow)) != NAL_SUCCESS) {
      NalDebugPrint(kMaskAq, "ERROR I2C read: clock in data low failed\n");
      continue;
    }
    const u8 Reply = ClockInByte(B);
    if ((Status = ClockOutBit(B, 1)) != NAL_SUCCESS) {
      NalDebugPrint(kMaskAq, "ERROR I2C read: clock out NAC failed\n");
      continue;
    }
    Stop(B);
    *Value = static_cast<u16>(DataHigh << 8 | DataLow);
    if (*Value == 0xBADA && Reply == 0xBD) {
      NalDebugPrint(kMaskAq, "ERROR I2C read: invalid XSUM\n");
      Status = NAL_IO_FAILURE;
      continue;
    }
    NalDebugPrint(kMaskAq, "I2C read: success - 0x%X (atempt %d)\n", *Value, Attempt);
    return NAL_SUCCESS;
  }
  return Status;
}

NAL_STATUS _NalFenraWriteI2CCombinedUnlocked(NAL_ADAPTER_HANDLE Handle, u16 Offset, u16 Value,
                                             u8 Device) {
  NalDebugPrint(kMaskEntry, "Entering: %s.\n", __func__);
  NalDebugPrint(kMaskCombinedWrite, "I2C write: device 0x%X, offset: 0x%X, value 0x%X.\n", Device,
                Offset, Value);
  const Bus B = BusOf(Handle);
  const u8 High = static_cast<u8>(((Offset >> 8) & 0x7F) << 1);
  const u8 Low = static_cast<u8>(Offset);
  const u8 ValueHigh = static_cast<u8>(Value >> 8), ValueLow = static_cast<u8>(Value);
  const u8 Checksum = static_cast<u8>(~_NalFenraI2CChecksumAdd(
      _NalFenraI2CChecksumAdd(_NalFenraI2CChecksumAdd(High, Low), ValueHigh), ValueLow));
  const struct {
    u8 Byte;
    const char* Failure;
  } Request[] = {
      {Device, "ERROR I2C write: clock out device address failed\n"},
      {High, "ERROR I2C write: clock out offset high failed\n"},
      {Low, "ERROR I2C write: clock out offset low failed\n"},
      {ValueHigh, "ERROR I2C write: clock out data high failed\n"},
      {ValueLow, "ERROR I2C write: clock out data low failed\n"},
      {Checksum, "ERROR I2C write: clock out XSUM failed\n"},
  };
  NAL_STATUS Status = NAL_IO_FAILURE;
  for (u32 Attempt = 0; Attempt < kCombinedAttempts; Attempt++) {
    if (Attempt != 0) BusClear(B);
    Start(B);
    bool Sent = true;
    for (const auto& Step : Request) {
      if ((Status = ClockOutByteAck(B, Step.Byte)) != NAL_SUCCESS) {
        NalDebugPrint(kMaskCombinedWrite, "%s", Step.Failure);
        Sent = false;
        break;
      }
    }
    if (!Sent) continue;
    Start(B);
    if ((Status = ClockOutByteAck(B, Device | 1)) != NAL_SUCCESS) {
      NalDebugPrint(kMaskCombinedWrite,
                    "ERROR I2C write: clock out device address on re-start failed\n");
      continue;
    }
    const u8 Reply = ClockInByte(B);
    if ((Status = ClockOutBit(B, 1)) != NAL_SUCCESS) {
      NalDebugPrint(kMaskCombinedWrite, "ERROR I2C write: clock out NACK failed\n");
      continue;
    }
    Stop(B);
    if (Reply != 0xFF) {
      NalDebugPrint(kMaskCombinedWrite, "ERROR I2C write: invalid XSUM\n");
      Status = NAL_IO_FAILURE;
      continue;
    }
    NalDebugPrint(kMaskCombinedWrite, "I2C write: success (atempt %d)\n", Attempt);
    return NAL_SUCCESS;
  }
  return Status;
}

NAL_STATUS _NalFenraReadI2CCombined(NAL_ADAPTER_HANDLE Handle, u16 Offset, u16* Value, u8 Device) {
  NalDebugPrint(kMaskEntry, "Entering: %s.\n", __func__);
  return Locked(Handle,
                [&] { return _NalFenraReadI2CCombinedUnlocked(Handle, Offset, Value, Device); });
}

NAL_STATUS _NalFenraWriteI2CCombined(NAL_ADAPTER_HANDLE Handle, u16 Offset, u16 Value, u8 Device) {
  NalDebugPrint(kMaskEntry, "Entering: %s.\n", __func__);
  return Locked(Handle,
                [&] { return _NalFenraWriteI2CCombinedUnlocked(Handle, Offset, Value, Device); });
}

// ---- Installer rows ----

NAL_FENRA_INSTALLER(_NalFenraInstallI2cOperations) {
  (void)Adapter;
  (void)State;
  Ops.ReadI2CByte = _NalFenraReadI2CByte;
  Ops.WriteI2CByte = _NalFenraWriteI2CByte;
  Ops.ReadI2CEeprom8 = _NalFenraReadI2CEeprom8;
  Ops.WriteI2CEeprom8 = _NalFenraWriteI2CEeprom8;
  Ops.ReadI2CByteByMdioPort = _NalFenraReadI2CByteByMdioPort;
  Ops.GetSfpType = _NalFenraGetSfpType;
  Ops.ReadI2CCombined = _NalFenraReadI2CCombined;
  Ops.WriteI2CCombined = _NalFenraWriteI2CCombined;
}
