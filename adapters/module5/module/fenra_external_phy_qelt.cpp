// The Qelt PHY's diagnostics: temperature and its threshold, the traffic
// counter banks, line, PCS and PMA loopbacks, the FEC mode per lane, the
// fault summary and the KR link-training log of a SerDes lane. PHY
// registers d.r go through NalReadPhyRegister16Ex / NalWritePhyRegister16Ex
// (device, register).
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "fenra_external_phy.h"
#include "fenra_hw.h"
#include "fenra_i.h"
#include "fenra_i_aq.h"
#include "fenra_i_link.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kMaskEntry = 0x10000;
constexpr u32 kMask = 0x180;
constexpr u32 kMaskLink = 0x20;

constexpr u16 kTempEnable = 0xF006, kTempTrigger = 0xF705, kTempConfig = 0xF706,
              kTempReading = 0xF707;
constexpr int kTempBias = 75;

constexpr u32 kFecLanes = 5;
constexpr u32 kMacLoopbackConfig = 0x8C260;

NAL_STATUS Rd(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register, u16* Value) {
  return NalReadPhyRegister16Ex(Handle, Device, Register, Value);
}
NAL_STATUS Wr(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register, u16 Value) {
  return NalWritePhyRegister16Ex(Handle, Device, Register, Value);
}

// Read, change the bits, write back.
NAL_STATUS Modify(NAL_ADAPTER_HANDLE Handle, u32 Device, u32 Register, u16 Clear, u16 Set) {
  u16 Value = 0;
  NAL_STATUS Status = Rd(Handle, Device, Register, &Value);
  if (Status == NAL_SUCCESS) {
    Status = Wr(Handle, Device, Register, static_cast<u16>((Value & ~Clear) | Set));
  }
  return Status;
}

struct Banks {
  u16 Device4;
  u16 Device3;
};

Banks BanksOf(u32 Speed) {
  switch (Speed) {
    case 0x200:
    case 0x2000:
      return {0x9010, 0xA010};
    case 0x20:
      return {0xB010, 0xB010};
    case 0x80:
      return {0xA010, 0xA010};
    case 0x4000:
      return {0x8100, 0x8100};
    default:
      return {0x9010, 0xA010};
  }
}

// Device-1 registers of FEC lane l, side s.
u32 FecOffset(u8 Lane, u8 Side) {
  return 0x2000u * Lane + 0x1000u * (Side & 1);
}

}  // namespace

// The temperature reading enables the sensor and reconfigures it for the
// measurement; both registers are put back on every path, a failure
// included, so a failed reading leaves the sensor as it was.
NAL_STATUS _NalFenraQeltGetPhyTemperature(NAL_ADAPTER_HANDLE Handle, s8* Temperature) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Temperature == nullptr) return NAL_INVALID_PARAMETER;
  u16 Enable = 0;
  NAL_STATUS Status = Rd(Handle, 31, kTempEnable, &Enable);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read temperature configuration register.\n");
    return Status;
  }
  Status = Wr(Handle, 31, kTempEnable, static_cast<u16>(Enable | 0x8000));
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't write temperature configuration register.\n");
    return Status;
  }
  u16 Saved = 0;
  bool Configured = false;
  Status = Rd(Handle, 31, kTempConfig, &Saved);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read temperature configuration register.\n");
  } else {
    Status = Wr(Handle, 31, kTempConfig, static_cast<u16>((Saved | 0x8000) & ~0x4000));
    if (Status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't write temperature configuration register.\n");
    } else {
      Configured = true;
    }
  }
  if (Status == NAL_SUCCESS) {
    u16 Trigger = 0;
    Status = Rd(Handle, 31, kTempTrigger, &Trigger);
    if (Status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't read temperature configuration register.\n");
    } else {
      Status = Wr(Handle, 31, kTempTrigger, static_cast<u16>(Trigger | 0x20));
      if (Status == NAL_SUCCESS) {
        NalDelayMilliseconds(50);
        Status = Wr(Handle, 31, kTempTrigger, static_cast<u16>(Trigger & ~0x20));
      }
      if (Status != NAL_SUCCESS) {
        NalDebugPrint(kMask, "Can't write temperature configuration register, trigering failed.\n");
      }
    }
  }
  if (Status == NAL_SUCCESS) {
    u16 Reading = 0;
    Status = Rd(Handle, 31, kTempReading, &Reading);
    if (Status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't read temperature.\n");
    } else {
      *Temperature = static_cast<s8>(static_cast<u8>((Reading & 0xFF) - kTempBias));
    }
  }
  if (Configured) {
    const NAL_STATUS Restore = Wr(Handle, 31, kTempConfig, Saved);
    if (Restore != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't reconfigure PHY.\n");
      if (Status == NAL_SUCCESS) Status = Restore;
    }
  }
  if (Status != NAL_SUCCESS) (void)Wr(Handle, 31, kTempEnable, Enable);
  return Status;
}

NAL_STATUS _NalFenraQeltGetPhyTemperatureThreshold(NAL_ADAPTER_HANDLE Handle, u8* Threshold) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Threshold == nullptr) return NAL_INVALID_PARAMETER;
  u16 Reading = 0;
  const NAL_STATUS Status = Rd(Handle, 31, kTempReading, &Reading);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read threshold.\n");
    return Status;
  }
  *Threshold = static_cast<u8>((Reading >> 8) - kTempBias);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraQeltSetPhyTemperatureThreshold(NAL_ADAPTER_HANDLE Handle, s8 Threshold) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  u16 Reading = 0;
  NAL_STATUS Status = Rd(Handle, 31, kTempReading, &Reading);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read temperature configuration register.\n");
    return Status;
  }
  const auto High = static_cast<u8>(Threshold + kTempBias);
  Status = Wr(Handle, 31, kTempReading, static_cast<u16>((Reading & 0xFF) | High << 8));
  if (Status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't set threshold.\n");
  return Status;
}

NAL_STATUS _NalFenraQeltReadThermalData(NAL_ADAPTER_HANDLE Handle, NAL_THERMAL_SENSOR_DATA* Data) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Data == nullptr) return NAL_INVALID_PARAMETER;
  s8 Temperature = 0;
  NAL_STATUS Status = _NalFenraQeltGetPhyTemperature(Handle, &Temperature);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read temperature for thermal data.\n");
    return Status;
  }
  u8 Threshold = 0;
  Status = _NalFenraQeltGetPhyTemperatureThreshold(Handle, &Threshold);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read threshold for thermal data.\n");
    return Status;
  }
  Data->Sensor[0].Temperature = static_cast<u8>(Temperature);
  Data->Sensor[0].CautionThreshold = Threshold;
  return NAL_SUCCESS;
}

// ---- Counters ----

NAL_STATUS _NalFenraQeltReadCounter48(NAL_ADAPTER_HANDLE Handle, u16 Register, u8 Device4,
                                      u64* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  const u32 Device = Device4 ? 4 : 3;
  u16 Words[3] = {};
  for (u32 i = 0; i < 3; i++) {
    const NAL_STATUS Status = Rd(Handle, Device, static_cast<u16>(Register + i), &Words[i]);
    if (Status != NAL_SUCCESS) return Status;
  }
  *Value = static_cast<u64>(Words[2]) << 32 | static_cast<u64>(Words[1]) << 16 | Words[0];
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraQeltGetTxRxStatistics(NAL_ADAPTER_HANDLE Handle, u8 TransmitSide,
                                          u8 ReceiveSide) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  NAL_LINK_STATE State;
  std::memset(&State, 0, sizeof(State));
  State.Size = sizeof(State);
  _NalFenraGetLinkStateFromRegisters(Handle, &State);
  const Banks B = BanksOf(State.LinkSpeedDuplex);
  NAL_STATUS Status = NAL_SUCCESS;
  for (const auto& [Device, Base] : {std::pair<u32, u16>{3, B.Device3}, {4, B.Device4}}) {
    u16 Control = 0;
    if ((Status = Rd(Handle, Device, Base, &Control)) != NAL_SUCCESS) return Status;
    if ((Control & 0x2) || !(Control & 0x1)) {
      Status = Wr(Handle, Device, Base, static_cast<u16>((Control & ~0x2) | 0x1));
      if (Status != NAL_SUCCESS) return Status;
    }
  }
  NAL_FENRA_QELT_STATISTICS& S = _NalFenraGetExternalPhy(Handle)->QeltStatistics;
  auto Accumulate = [&](u16 Register, u8 Device4, u64* Field) {
    u64 Value = 0;
    const NAL_STATUS Read = _NalFenraQeltReadCounter48(Handle, Register, Device4, &Value);
    if (Read == NAL_SUCCESS) *Field += Value;
    return Read;
  };
  auto Value4 = [&](u16 Register, u16* Field) {
    u16 Value = 0;
    const NAL_STATUS Read = Rd(Handle, 31, Register, &Value);
    if (Read == NAL_SUCCESS) *Field = static_cast<u16>(Value << 4);
    return Read;
  };
  auto Sum = [&](u16 First, u16 Second, u32* Field) {
    u16 A = 0, C = 0;
    NAL_STATUS Read = Rd(Handle, 31, First, &A);
    if (Read == NAL_SUCCESS) Read = Rd(Handle, 31, Second, &C);
    if (Read == NAL_SUCCESS) *Field = static_cast<u32>(A) + C;
    return Read;
  };
  if (TransmitSide == 1) {
    const u16 B4 = B.Device4;
    if ((Status = Accumulate(static_cast<u16>(B4 + 0x11), 1, &S.TxCounter1)) != NAL_SUCCESS ||
        (Status = Accumulate(static_cast<u16>(B4 + 0x14), 1, &S.TxCounter2)) != NAL_SUCCESS ||
        (Status = Value4(0xF60A, &S.TxValues[0])) != NAL_SUCCESS ||
        (Status = Value4(0xF603, &S.TxValues[1])) != NAL_SUCCESS ||
        (Status = Value4(0xF604, &S.TxValues[2])) != NAL_SUCCESS ||
        (Status = Value4(0xF607, &S.TxValues[3])) != NAL_SUCCESS ||
        (Status = Sum(0xF644, 0xF645, &S.TxSum)) != NAL_SUCCESS ||
        (Status = Rd(Handle, 31, 0xF646, &S.TxValue)) != NAL_SUCCESS) {
      return Status;
    }
  }
  if (ReceiveSide == 1) {
    const u16 B3 = B.Device3;
    if ((Status = Accumulate(static_cast<u16>(B3 + 0x11), 0, &S.RxCounter1)) != NAL_SUCCESS ||
        (Status = Accumulate(static_cast<u16>(B3 + 0x14), 0, &S.RxCounter2)) != NAL_SUCCESS ||
        (Status = Accumulate(static_cast<u16>(B3 + 0x17), 0, &S.RxCounter3)) != NAL_SUCCESS ||
        (Status = Value4(0xF60B, &S.RxValues[0])) != NAL_SUCCESS ||
        (Status = Value4(0xF605, &S.RxValues[1])) != NAL_SUCCESS ||
        (Status = Sum(0xF684, 0xF685, &S.RxSum)) != NAL_SUCCESS) {
      return Status;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraQeltResetStatiscs(NAL_ADAPTER_HANDLE Handle, u16 BankBase) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  u16 Control = 0;
  NAL_STATUS Status = Rd(Handle, 3, BankBase, &Control);
  if (Status == NAL_SUCCESS) Status = Wr(Handle, 3, BankBase, static_cast<u16>(Control | 0x4040));
  if (Status != NAL_SUCCESS) return Status;
  for (u32 Try = 0; Try < 20; Try++) {
    if ((Status = Rd(Handle, 3, BankBase, &Control)) != NAL_SUCCESS) return Status;
    if (!(Control & 0x40)) return NAL_SUCCESS;
  }
  return NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalFenraQeltClearStatiscs(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  NAL_STATUS Status = _NalFenraQeltResetStatiscs(Handle, 0x8100);
  if (Status == NAL_SUCCESS) Status = _NalFenraQeltResetStatiscs(Handle, 0x9010);
  if (Status != NAL_SUCCESS) return Status;
  for (u16 i = 0; i < 4 && Status == NAL_SUCCESS; i++) {
    Status = _NalFenraQeltResetStatiscs(Handle, static_cast<u16>(0xA010 + 0x200 * i));
    if (Status == NAL_SUCCESS) {
      Status = _NalFenraQeltResetStatiscs(Handle, static_cast<u16>(0xB010 + 0x200 * i));
    }
  }
  for (u16 Register : {0xF644, 0xF645, 0xF646, 0xF685, 0xF684}) {
    if ((Status = Wr(Handle, 31, Register, 0)) != NAL_SUCCESS) return Status;
  }
  NAL_FENRA_QELT_STATISTICS& S = _NalFenraGetExternalPhy(Handle)->QeltStatistics;
  S.TxCounter1 = S.RxCounter1 = S.TxCounter2 = S.RxCounter2 = S.RxCounter3 = 0;
  return NAL_SUCCESS;
}

// ---- Loopbacks ----

NAL_STATUS _NalFenraQeltSetLineLoopback(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  u16 Value = 0;
  const NAL_STATUS Status = Rd(Handle, 3, 0xF010, &Value);
  if (Status != NAL_SUCCESS) return Status;
  Value = Enable ? static_cast<u16>(Value | 0xF000) : static_cast<u16>(Value & 0x0FFF);
  return Wr(Handle, 3, 0xF010, Value);
}

NAL_STATUS _NalFenraQeltPrepareLoopback(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  fenra_hw* Hw = _NalFenraGetHw(Handle);
  const u32 PortOffset =
      (NalGetFlashProgrammingMode(Handle) == 0 && Hw->direct_register_access != 1) ? 4u * Hw->port
                                                                                   : 0;
  NAL_STATUS Status;
  if ((Status = Modify(Handle, 4, 0xF085, 0x8000, 0)) != NAL_SUCCESS) return Status;
  if ((Status = Modify(Handle, 31, 0xF003, 0x4040, 0)) != NAL_SUCCESS) return Status;
  for (const auto& [Device, Register] :
       {std::pair<u32, u16>{3, 0x2000}, {4, 0x2000}, {4, 0x2200}, {4, 0x2400}, {4, 0x2600}}) {
    if ((Status = Modify(Handle, Device, Register, 0x0800, 0)) != NAL_SUCCESS) return Status;
  }
  for (const auto& [Device, Register, Value] : {std::tuple<u32, u16, u16>{7, 0x0000, 0x0200},
                                                {7, 0x1011, 0x0100},
                                                {7, 0x0000, 0},
                                                {3, 0xF000, 0x8024},
                                                {7, 0x1000, 0x1200}}) {
    if ((Status = Wr(Handle, Device, Register, Value)) != NAL_SUCCESS) return Status;
  }
  u32 Mac = 0;
  Status = _NalFenraReadMacRegister32Safe(Handle, kMacLoopbackConfig + PortOffset, &Mac);
  if (Status != NAL_SUCCESS) return Status;
  Mac |= 1u << 1;
  Mac &= ~(7u << 16);
  Mac |= 1u << 19;
  Mac &= ~((1u << 20) | (1u << 21) | (1u << 23));
  Mac |= (1u << 29) | (1u << 31);
  return _NalWriteMacRegister32ViaAq(Handle, kMacLoopbackConfig + PortOffset, Mac);
}

namespace {

BOOLEAN SetLoopbackBits(NAL_ADAPTER_HANDLE Handle, u8 Enable, u32 Device,
                        std::initializer_list<u16> Registers, u16 Bit) {
  if (Enable) {
    if (_NalFenraSetPhyDebugMode(Handle, 1, 0) != NAL_SUCCESS ||
        _NalFenraQeltPrepareLoopback(Handle) != NAL_SUCCESS) {
      return FALSE;
    }
  }
  for (u16 Register : Registers) {
    if (Modify(Handle, Device, Register, Enable ? 0 : Bit, Enable ? Bit : 0) != NAL_SUCCESS) {
      return FALSE;
    }
  }
  if (!Enable) {
    if (_NalFenraSetPhyDebugMode(Handle, 0, 0) != NAL_SUCCESS) return FALSE;
    NAL_LINK_SETTINGS Settings;
    std::memset(&Settings, 0, sizeof(Settings));
    Settings.Size = sizeof(Settings);
    if (NalGetLinkSettings(Handle, &Settings) != NAL_SUCCESS) return FALSE;
    Settings.AutoNegEnabled = TRUE;
    Settings.LoopbackMode = 0;
    (void)NalResetLink(Handle, &Settings, nullptr);
  }
  return TRUE;
}

}  // namespace

BOOLEAN _NalFenraQeltSetPcsLoopback(NAL_ADAPTER_HANDLE Handle, u8 Enable) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  return SetLoopbackBits(
      Handle, Enable, 3,
      {0x0000, 0x1000, 0x2000, 0x2200, 0x2400, 0x2600, 0x3000, 0x3200, 0x3400, 0x3600}, 0x4000);
}

BOOLEAN _NalFenraQeltSetPmaLoopback(NAL_ADAPTER_HANDLE Handle, u8 Enable) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (!SetLoopbackBits(Handle, Enable, 1, {0x0000, 0x2000, 0x4000, 0x6000}, 0x0001)) {
    return FALSE;
  }
  if (!Enable) return TRUE;
  for (u32 Poll = 0; Poll < 200; Poll++) {
    NAL_LINK_STATE State;
    std::memset(&State, 0, sizeof(State));
    State.Size = sizeof(State);
    _NalFenraGetLinkStateFromRegisters(Handle, &State);
    if (State.LinkEstablished) return TRUE;
    NalDelayMilliseconds(200);
  }
  NalDebugPrint(kMaskLink, "Link between MAC and PHY not estabilished.\n");
  return FALSE;
}

// ---- FEC ----

NAL_STATUS _NalFenraQeltGetFecMode(NAL_ADAPTER_HANDLE Handle, u8 Lane, u8 Side, u32* Mode) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Lane >= kFecLanes || Mode == nullptr) return NAL_INVALID_PARAMETER;
  const u32 O = FecOffset(Lane, Side);
  u16 Fa = 0, Fb = 0, Fc = 0;
  NAL_STATUS Status;
  if ((Status = Rd(Handle, 1, 0xAB + O, &Fb)) != NAL_SUCCESS ||
      (Status = Rd(Handle, 1, 0xC8 + O, &Fc)) != NAL_SUCCESS ||
      (Status = Rd(Handle, 1, 0xAA + O, &Fa)) != NAL_SUCCESS) {
    return Status;
  }
  u32 Result = 0;
  if (Fc & 0x4) {
    Result |= 0x1;
    if (!(Fc & 0x2)) Result |= 0x4;
    if (Fc & 0x1) Result |= 0x2;
  }
  if ((Fb & 0x1) && (Fa & 0x1)) {
    Result |= 0x8;
    if ((Fb & 0x2) && (Fa & 0x2)) Result |= 0x10;
  }
  *Mode = Result;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraQeltSetFecMode(NAL_ADAPTER_HANDLE Handle, u8 Lane, u8 Side, u32 Mode) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Lane >= kFecLanes) return NAL_INVALID_PARAMETER;
  const u32 O = FecOffset(Lane, Side);
  const u32 Fd = 0xC100 + 0x200u * Lane + 0x1000u * (Side & 1);
  u16 Fa = 0, FdValue = 0;
  NAL_STATUS Status;
  if ((Status = Rd(Handle, 1, 0xAA + O, &Fa)) != NAL_SUCCESS ||
      (Status = Rd(Handle, 1, Fd, &FdValue)) != NAL_SUCCESS ||
      (Status = Wr(Handle, 1, Fd, static_cast<u16>(FdValue & ~0x1))) != NAL_SUCCESS) {
    return Status;
  }
  u16 Rs = 0;
  if (Mode & 0x1) {
    Rs = 4;
    if (!(Mode & 0x4)) Rs |= 2;
    if (Mode & 0x2) Rs |= 1;
  }
  u16 Br = 0;
  if ((Mode & 0x8) && (Fa & 0x1)) {
    Br = 1;
    if ((Mode & 0x10) && (Fa & 0x2)) Br |= 2;
  }
  if ((Status = Wr(Handle, 1, 0xAB + O, Br)) != NAL_SUCCESS) return Status;
  return Wr(Handle, 1, 0xC8 + O, Rs);
}

// ---- Fault summary and KR log ----

NAL_STATUS _NalFenraQeltGetFaultStatus(NAL_ADAPTER_HANDLE Handle, u64* Mask) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Mask == nullptr) return NAL_INVALID_PARAMETER;
  static constexpr struct {
    u32 Device;
    u16 Register;
  } kFaults[] = {{1, 0x0008}, {3, 0x8001}, {3, 0x8003}, {3, 0x8005}, {3, 0x9001},
                 {3, 0x9002}, {3, 0x9003}, {3, 0xA000}, {3, 0xA001}, {3, 0xA002},
                 {3, 0xA200}, {3, 0xA201}, {3, 0xA202}, {3, 0xA400}, {3, 0xA401},
                 {3, 0xA402}, {3, 0xA600}, {3, 0xA601}, {3, 0xA602}};
  u64 Result = 0;
  NAL_STATUS Status = NAL_SUCCESS;
  for (u32 i = 0; i < sizeof(kFaults) / sizeof(kFaults[0]); i++) {
    u16 Value = 0;
    Status = Rd(Handle, kFaults[i].Device, kFaults[i].Register, &Value);
    if (Status != NAL_SUCCESS) break;
    if (Value & 0x0800) Result |= 1ull << (2 * i);
    if (Value & 0x0400) Result |= 1ull << (2 * i + 1);
  }
  *Mask = Result;
  return Status;
}

NAL_STATUS _NalFenraQeltGetKrTrainingLogs(NAL_ADAPTER_HANDLE Handle, u8 Lane, u16* Log) {
  NalDebugPrint(kMaskEntry, "Entering: %s\n", __func__);
  if (Log == nullptr) return NAL_SUCCESS;
  // Query data of each log word, in the order the queries run.
  struct Query {
    u8 Word;
    u16 Data;
  };
  Query Queries[39] = {};
  u32 Count = 0;
  static constexpr u8 kLow[8] = {0x08, 0x09, 0x0C, 0x0D, 0x0A, 0x0B, 0x0E, 0x0F};
  static constexpr u8 kFirstWord[8] = {27, 30, 36, 33, 13, 16, 22, 19};
  for (u16 i = 0; i < 3; i++) {
    for (u32 k = 0; k < 8; k++) {
      Queries[Count++] = {static_cast<u8>(kFirstWord[k] + i),
                          static_cast<u16>(0xD000 + 0x100 * i + kLow[k])};
    }
  }
  for (u16 i = 0; i < 8; i++)
    Queries[Count++] = {static_cast<u8>(2 + i), static_cast<u16>(0xD300 + i)};
  for (const Query& Q : {Query{26, 0xD004}, Query{25, 0xD005}, Query{11, 0xD006}, Query{1, 0xD003},
                         Query{10, 0xD002}}) {
    Queries[Count++] = Q;
  }
  for (u32 i = 0; i < Count; i++) {
    u16 Reply = Log[Queries[i].Word];
    (void)_NalFenraQeltSpicoInterrupt(Handle, static_cast<u8>(Lane + 1), NAL_FENRA_SPICO_KR_LOG,
                                      Queries[i].Data, &Reply);
    Log[Queries[i].Word] = Reply;
  }
  return NAL_SUCCESS;
}
