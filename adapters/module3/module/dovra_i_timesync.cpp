// The Dovra IEEE 1588 clock and its time stamps, wake-up filters, custom
// tags and extended VLAN, interrupt throttling, the VXLAN port, and the
// check of register access through the PCI I/O configuration window.
#include "dovra_i_timesync.h"

#include "dovra_i.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalregbits.h"
#include "naltimesync.h"

namespace {

constexpr u32 kTxStampControl = 0x8C00;
constexpr u32 kTxStampLow = 0x8C04;
constexpr u32 kTxStampHigh = 0x8C08;
constexpr u32 kRxStampControl = 0x5188;
constexpr u32 kRxStampLow = 0x51E8;
constexpr u32 kRxStampHigh = 0x51A4;
constexpr u32 kRxSequenceId = 0x51A8;
constexpr u32 kClockLow = 0x8C0C;
constexpr u32 kClockHigh = 0x8C10;
constexpr u32 kIncrement = 0x8C14;
constexpr u32 kAdjustLow = 0x8C18;
constexpr u32 kAdjustHigh = 0x8C1C;
constexpr u32 kClockControl = 0x8C20;
constexpr u32 kEtherTypeFilter0 = 0x5128;
constexpr u32 kPtpFilterMode = 0x5120;

constexpr u32 kStampValid = 0x1;
constexpr u32 kStampEnable = 0x10;
constexpr u32 kClockHold = 0x80000000;
constexpr u32 kSubtract = 0x80000000;
constexpr u32 kPeriodOne = 0x1000000;
constexpr u32 kIncrementMask = 0xFFFFFF;
constexpr u32 kPtpFilter = 0xC00088F7;
constexpr u32 kPtpFilterAllMessages = 0x100;
constexpr u64 kLargestDirectAdjustment = 0x8000000;

constexpr u32 kWakeUpFilterControl = 0x5808;
constexpr u32 kWakeUpStatus = 0x5810;

constexpr u32 kTagKind1 = 0x10000000;
constexpr u32 kTagKind2 = 0x20000000;
constexpr u32 kTagKind3 = 0x40000000;
constexpr u32 kTagEnable = 0x80000000;
constexpr u32 kTagOff = 0x7FFFFFFF;
constexpr u32 kDmaTxControl = 0x4A80;
constexpr u32 kDmaTxExtendedVlan = 1u << 3;
constexpr u32 kCtrlExt = 0x18;
constexpr u32 kCtrlExtExtendedVlan = 1u << 26;

constexpr u32 kVxlanPort = 0x507C;

constexpr u32 kEerd = 0x10014;
constexpr u32 kEerdStart = 0x1;
constexpr u32 kEerdDone = 0x2;
constexpr NAL_DEBUG_MASK kCsrDebug = 0x200;

using nalreg::Read;
using nalreg::Write;
NAL_MAC_TYPE MacOf(NAL_ADAPTER_HANDLE Handle) { return _NalHandleToStructurePtr(Handle)->MacType; }
bool DovraDOrLater(NAL_ADAPTER_HANDLE Handle) { return MacOf(Handle) >= NAL_DOVRAD; }

u64 Magnitude(s64 Value) {
  return Value < 0 ? 0 - static_cast<u64>(Value) : static_cast<u64>(Value);
}

// The checked public routines reach the time-sync registers.
constexpr NAL_TIMESYNC_ACCESS kAccess = {Read, Write};
constexpr NAL_TIMESYNC_CLOCK kClock = {kClockLow, kClockHigh, kClockControl, kClockHold};
constexpr NAL_TIMESYNC_LATCH kTxLatch = {kTxStampControl, kStampValid, kTxStampLow, kTxStampHigh};
constexpr NAL_TIMESYNC_LATCH kRxLatch = {kRxStampControl, kStampValid, kRxStampLow, kRxStampHigh};

// The custom-tag values' pseudo-random source: numbers 0 to 32767.
u32 RandomState = 1;
u32 Random() {
  RandomState = RandomState * 1103515245u + 12345u;
  return (RandomState >> 16) & 0x7FFF;
}

}  // namespace

// ---- Time sync ----

NAL_STATUS _NalDovraSetDefaultTimesyncConfig(NAL_ADAPTER_HANDLE Handle) {
  NAL_TIMESYNC_CONFIG config = {};
  config.ClockPeriod.Value = 1;
  config.ClockPeriod.Exponent = DovraDOrLater(Handle) ? 2 : 0;
  return NalSetTimesyncConfiguration(Handle, &config);
}

NAL_STATUS _NalDovraSetTimesyncClockPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE Period) {
  NAL_TIME_VALUE base = {16, 2, 0};
  NalAlignTimeValueUnits(&base, &Period);
  if (Period.Value == 0 || Period.Value > base.Value) {
    NalSetTimesyncClockPeriod(Handle, base);
    Write(Handle, kIncrement, kPeriodOne | 1);
  } else {
    Write(Handle, kIncrement, static_cast<u32>(base.Value / Period.Value) | kPeriodOne);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetupTimesync(NAL_ADAPTER_HANDLE Handle, u8 LoadDefaults, u8 Enable) {
  if (MacOf(Handle) == NAL_DOVRAA) return NAL_FEATURE_NOT_SUPPORTED;
  if (LoadDefaults) _NalDovraSetDefaultTimesyncConfig(Handle);
  if (Enable) {
    NAL_TIMESYNC_CONFIG config = {};
    NalGetTimesyncConfiguration(Handle, &config);
    Write(Handle, kTxStampControl, kStampEnable);
    Write(Handle, kRxStampControl, kStampEnable);
    _NalDovraSetTimesyncClockPeriod(Handle, config.ClockPeriod);
    if (DovraDOrLater(Handle)) Write(Handle, kClockControl, Read(Handle, kClockControl) & ~kClockHold);
    Write(Handle, kEtherTypeFilter0, kPtpFilter);
    Write(Handle, kPtpFilterMode, config.Mode == 0 ? kPtpFilterAllMessages : 0);
    // Drop whatever stamp is latched.
    Read(Handle, kRxStampHigh);
    Read(Handle, kTxStampHigh);
    Read(Handle, kTxStampControl);
    Read(Handle, kRxStampControl);
    Read(Handle, kRxStampControl);
  } else {
    Write(Handle, kTxStampControl, Read(Handle, kTxStampControl) & ~kStampEnable);
    Write(Handle, kRxStampControl, Read(Handle, kRxStampControl) & ~kStampEnable);
    Read(Handle, kRxStampHigh);
    Read(Handle, kTxStampHigh);
    if (DovraDOrLater(Handle)) Write(Handle, kClockControl, Read(Handle, kClockControl) | kClockHold);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetTimesyncClock(NAL_ADAPTER_HANDLE Handle, u64* Time) {
  NalReadTimesyncClock(Handle, kAccess, kClock, Time);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetTimesyncClock(NAL_ADAPTER_HANDLE Handle, u64 Time) {
  NalWriteTimesyncClock(Handle, kAccess, kClock, Time);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetTimesyncTxTimestamp(NAL_ADAPTER_HANDLE Handle, u64* Time) {
  return NalReadTimesyncLatch(Handle, kAccess, kTxLatch, Time);
}
NAL_STATUS _NalDovraGetTimesyncRxTimestamp(NAL_ADAPTER_HANDLE Handle, u64* Time) {
  return NalReadTimesyncLatch(Handle, kAccess, kRxLatch, Time);
}
NAL_STATUS _NalDovraCheckTimesyncTxTimestamp(NAL_ADAPTER_HANDLE Handle) {
  return NalReadTimesyncLatch(Handle, kAccess, kTxLatch, nullptr);
}
NAL_STATUS _NalDovraCheckTimesyncRxTimestamp(NAL_ADAPTER_HANDLE Handle) {
  return NalReadTimesyncLatch(Handle, kAccess, kRxLatch, nullptr);
}

NAL_STATUS _NalDovraGetTimesyncRxSequenceId(NAL_ADAPTER_HANDLE Handle, u16* Id) {
  if (Id == nullptr) return NAL_INVALID_PARAMETER;
  *Id = static_cast<u16>(Read(Handle, kRxSequenceId) >> 16);
  return NAL_SUCCESS;
}

// The slot's adjustment is a signed count carried in a u64. The change
// |adjustment| x increment / period is taken in 128 bits, so neither the
// product nor |INT64_MIN| wraps, and clamped to the increment field.
NAL_STATUS _NalDovraSetTimesyncIncrement(NAL_ADAPTER_HANDLE Handle, u64 Period, u64 Adjustment) {
  if (Period == 0) return NAL_INVALID_PARAMETER;
  const s64 adjustment = static_cast<s64>(Adjustment);
  const unsigned __int128 current = Read(Handle, kIncrement) & kIncrementMask;
  const unsigned __int128 delta = current * Magnitude(adjustment) / Period;
  unsigned __int128 value;
  if (adjustment > 0) {
    value = current + delta;
    if (value > kIncrementMask) value = kIncrementMask;
  } else {
    value = delta >= current ? 1 : current - delta;
    if (value < 1) value = 1;
  }
  return NalWriteMacRegister32(Handle, kIncrement, static_cast<u32>(value) | kPeriodOne);
}

NAL_STATUS _NalDovraAdjustTimesyncClock(NAL_ADAPTER_HANDLE Handle, s64 Delta) {
  const u64 magnitude = Magnitude(Delta);
  const u32 sign = Delta < 0 ? kSubtract : 0;
  if (!DovraDOrLater(Handle)) {
    Write(Handle, kAdjustLow, static_cast<u32>(magnitude));
    Write(Handle, kAdjustHigh, (static_cast<u32>(magnitude >> 32) & ~kSubtract) | sign);
    return NAL_SUCCESS;
  }
  if (magnitude < kLargestDirectAdjustment) {
    if (magnitude != 0) Write(Handle, kAdjustLow, static_cast<u32>(magnitude) | sign);
    return NAL_SUCCESS;
  }
  u64 clock = 0;
  _NalDovraGetTimesyncClock(Handle, &clock);
  return _NalDovraSetTimesyncClock(Handle, clock + static_cast<u64>(Delta));
}

// The slot's form: the delta's low word and its signed high word.
NAL_STATUS _NalDovraAdjustTimesyncClockSlot(NAL_ADAPTER_HANDLE Handle, u32 Low, s32 High) {
  const u64 raw = static_cast<u64>(static_cast<u32>(High)) << 32 | Low;
  return _NalDovraAdjustTimesyncClock(Handle, static_cast<s64>(raw));
}

NAL_STATUS _NalDovraVerifyTimesyncTimestamps(NAL_ADAPTER_HANDLE Handle) {
  const u32 rx = Read(Handle, kRxStampControl);
  if (!(rx & kStampValid)) {
    NalDebugPrint(kCsrDebug, "Valid Bit not set for Rx: %08X\n", rx);
    return NAL_REGISTER_CHECK_FAILED;
  }
  const u32 tx = Read(Handle, kTxStampControl);
  if (!(tx & kStampValid)) {
    NalDebugPrint(kCsrDebug, "Valid Bit not set for Tx: %08X\n", tx);
    return NAL_REGISTER_CHECK_FAILED;
  }
  const u32 rx_high = Read(Handle, kRxStampHigh);
  const u32 rx_low = Read(Handle, kRxStampLow);
  if (rx_high == 0 && rx_low == 0) {
    NalDebugPrint(kCsrDebug, "Timestamp is 0 for Rx: %08X'%08X\n", rx_high, rx_low);
    return NAL_REGISTER_CHECK_FAILED;
  }
  const u32 tx_high = Read(Handle, kTxStampHigh);
  const u32 tx_low = Read(Handle, kTxStampLow);
  if (tx_high == 0 && tx_low == 0) {
    NalDebugPrint(kCsrDebug, "Timestamp is 0 for Tx: %08X'%08X\n", tx_high, tx_low);
    return NAL_REGISTER_CHECK_FAILED;
  }
  return NAL_SUCCESS;
}

// ---- Wake-up ----

NAL_STATUS _NalDovraSetWakeUpFilters(NAL_ADAPTER_HANDLE Handle, u32 Filters) {
  return NalWriteMacRegister32(Handle, kWakeUpFilterControl, Filters);
}
NAL_STATUS _NalDovraClearWakeUpStatus(NAL_ADAPTER_HANDLE Handle) {
  return NalWriteMacRegister32(Handle, kWakeUpStatus, 0xFFFFFFFF);
}
NAL_STATUS _NalDovraGetWakeUpStatus(NAL_ADAPTER_HANDLE Handle, u32* Status) {
  if (Status == nullptr) return NAL_INVALID_PARAMETER;
  return NalReadMacRegister32(Handle, kWakeUpStatus, Status);
}

// ---- Custom tags and extended VLAN ----

void _NalDovraSeedCustomTags(u32 Seed) { RandomState = Seed; }

NAL_STATUS _NalDovraSetupCustomTags(NAL_ADAPTER_HANDLE Handle, u32 OffloadMode, u8 Enable) {
  Write(Handle, 0x5B84, kTagOff);
  Write(Handle, 0x5B8C, kTagOff);
  Write(Handle, 0x5B04, kTagOff);
  if (!Enable) return NAL_SUCCESS;
  if (OffloadMode & kTagKind1) {
    Write(Handle, 0x5B80, (Random() % 30 + 2) << 18);
    Write(Handle, 0x5B84, 0x80008909);
  } else if (OffloadMode & kTagKind2) {
    Write(Handle, 0x5B88, 1);
    Write(Handle, 0x5B8C, 0x80003263 | ((Random() % 15) + 1) << 19);
  } else if (OffloadMode & kTagKind3) {
    const u32 r1 = Random(), r2 = Random(), r3 = Random();
    Write(Handle, 0x5B00, (r2 & 1) << 16 | (r1 % 28 + 2) << 18 | (r3 & 1) << 17);
    Write(Handle, 0x5B04, kTagEnable);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetCustomTagConfiguration(NAL_ADAPTER_HANDLE Handle, u32 Kind, u32* First,
                                              u32* Second, u32* A, u32* B, u32* C) {
  u32 first = 0, second = 0;
  auto put = [](u32* Out, u32 Value) {
    if (Out != nullptr) *Out = Value;
  };
  switch (Kind) {
    case kTagKind1:
      first = Read(Handle, 0x5B80);
      second = Read(Handle, 0x5B84);
      put(A, 18);
      break;
    case kTagKind2:
      first = Read(Handle, 0x5B88);
      second = Read(Handle, 0x5B8C);
      put(A, 19);
      break;
    case kTagKind3:
      first = Read(Handle, 0x5B00);
      second = Read(Handle, 0x5B04);
      put(A, 18);
      put(B, 16);
      put(C, 17);
      break;
    default:
      break;
  }
  put(First, first);
  put(Second, second);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetCustomTagConfiguration(NAL_ADAPTER_HANDLE Handle, u32 First, u32 Second) {
  if (Read(Handle, 0x5B00) != First) Write(Handle, 0x5B00, First);
  if (Read(Handle, 0x5B04) != Second) Write(Handle, 0x5B04, Second);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraEnableExtendedVlan(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  const u32 dma = Read(Handle, kDmaTxControl);
  const u32 ext = Read(Handle, kCtrlExt);
  const bool both_set = (dma & kDmaTxExtendedVlan) && (ext & kCtrlExtExtendedVlan);
  const bool both_clear = !(dma & kDmaTxExtendedVlan) && !(ext & kCtrlExtExtendedVlan);
  if (Enable && !both_set) {
    Write(Handle, kDmaTxControl, dma | kDmaTxExtendedVlan);
    Write(Handle, kCtrlExt, ext | kCtrlExtExtendedVlan);
  } else if (!Enable && !both_clear) {
    Write(Handle, kDmaTxControl, dma & ~kDmaTxExtendedVlan);
    Write(Handle, kCtrlExt, ext & ~kCtrlExtExtendedVlan);
  }
  return NAL_SUCCESS;
}

// ---- Interrupt throttling and the VXLAN port ----

NAL_STATUS _NalDovraSetInterruptThrottling(NAL_ADAPTER_HANDLE Handle, u32 Vector, u32 Interval) {
  if (MacOf(Handle) == NAL_DOVRAC && _NalDovraGetHw(Handle)->mac.emulation_mode) {
    Interval *= 3;
    if (Interval > 511) Interval = 511;
  }
  const u32 offset = Vector < 24 ? 0x820 + 4 * Vector : 0x12300 + 4 * (Vector - 24);
  Write(Handle, offset, (Interval * 8) & ~0xF007u);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraConfigureVxlanUdpPort(NAL_ADAPTER_HANDLE Handle, u16 Port) {
  return NalWriteMacRegister32(Handle, kVxlanPort, Port & 0xFFFFu);
}

// ---- Register access through the PCI I/O configuration window ----

NAL_STATUS _NalDovraConfigurePciIoCsrWindow(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter->MacType <= NAL_DOVRAB) return NAL_RESOURCE_NOT_AVAILABLE;
  NalDebugPrint(kCsrDebug,
                "Configure registers for Access to the CSR via PCI I/O Configuration Space\n");
  NAL_CSR_CONFIG_WINDOW& window = adapter->CsrConfigWindow;
  window.AddressRegister = 38;
  window.DataRegister = 39;
  window.EnableMask = 0x80000000;
  NalInitializeSpinLock(&window.Lock);
  return NAL_SUCCESS;
}

namespace {

// One write of the EEPROM read register and the read-back the check makes.
bool CsrStep(NAL_ADAPTER_HANDLE Handle, u32 Value, const char* WriteError, const char* ReadError,
             u32* Read) {
  NalDebugPrint(kCsrDebug, "Set #%08x in #%08x CSR reg\n", Value, kEerd);
  NAL_STATUS status = _NalWriteCsrThroughConfigSpace(Handle, kEerd, Value);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kCsrDebug, WriteError, status);
    return false;
  }
  u32& read = *Read;
  read = 0;
  status = _NalReadCsrThroughConfigSpace(Handle, kEerd, &read);
  NalDebugPrint(kCsrDebug, "CSR via PCI I/O: PCIe Gen Config #%08X\n", read);
  if (status != NAL_SUCCESS || !(read & kEerdDone) || (read & kEerdStart)) {
    NalDebugPrint(kCsrDebug, ReadError, status != NAL_SUCCESS ? status : read);
    return false;
  }
  return true;
}

}  // namespace

BOOLEAN _NalDovraIsPciIoCsrAccessAllowed(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kCsrDebug,
                "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
  if (_NalDovraConfigurePciIoCsrWindow(Handle) != NAL_SUCCESS) {
    NalDebugPrint(kCsrDebug, "Access to CSR vis I/O PCI is not supported for this device\n");
    return FALSE;
  }
  u32 value = 0;
  if (!CsrStep(Handle, 0x19, "CSR via PCI I/O: PCIe Gen Config WR error #%08x\n",
               "CSR via PCI I/O: PCIe Gen Config RD error #%08x\n", &value))
    return FALSE;
  value = ((value >> 16) + 2) * 4 | 1;
  if (!CsrStep(Handle, value, "CSR via PCI I/O: PCIe Config Word 2 WR error #%08x\n",
               "CSR via PCI I/O: PCIe Config Word 2 RD error (#%08x)\n", &value))
    return FALSE;
  return TRUE;
}

// ---- The installer's part: time sync and the other services ----

// The PCI I/O window check is installed with the access mode it checks.
NAL_DOVRA_INSTALLER(_NalDovraInstallTimesyncOperations) {
  (void)InitFlags;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  Ops.SetInterruptThrottling = _NalDovraSetInterruptThrottling;
  Ops.ConfigureVxlanUdpPortHandle = mac >= NAL_DOVRAD ? _NalDovraConfigureVxlanUdpPort : nullptr;
  const bool b = mac >= NAL_DOVRAB;
  Ops.VerifyTimesyncTimestamps = b ? _NalDovraVerifyTimesyncTimestamps : nullptr;
  Ops.GetTimesyncClock = b ? _NalDovraGetTimesyncClock : nullptr;
  Ops.GetTimesyncTxTimestamp = b ? _NalDovraGetTimesyncTxTimestamp : nullptr;
  Ops.GetTimesyncRxTimestamp = b ? _NalDovraGetTimesyncRxTimestamp : nullptr;
  Ops.CheckTimesyncTxTimestamp = b ? _NalDovraCheckTimesyncTxTimestamp : nullptr;
  Ops.CheckTimesyncRxTimestamp = b ? _NalDovraCheckTimesyncRxTimestamp : nullptr;
  Ops.GetTimesyncRxSequenceId = b ? _NalDovraGetTimesyncRxSequenceId : nullptr;
  Ops.SetTimesyncIncrement = b ? _NalDovraSetTimesyncIncrement : nullptr;
  Ops.AdjustTimesyncClock = b ? _NalDovraAdjustTimesyncClockSlot : nullptr;
  Ops.SetWakeUpFilters = b ? _NalDovraSetWakeUpFilters : nullptr;
  Ops.ClearWakeUpStatus = b ? _NalDovraClearWakeUpStatus : nullptr;
  Ops.GetWakeUpStatus = b ? _NalDovraGetWakeUpStatus : nullptr;
  Ops.GetCustomTagConfiguration = b ? _NalDovraGetCustomTagConfiguration : nullptr;
  Ops.EnableExtendedVlan = b ? _NalDovraEnableExtendedVlan : nullptr;
  Ops.SetCustomTagConfiguration = b ? _NalDovraSetCustomTagConfiguration : nullptr;
}
