// Ambri IEEE 1588 support: the adapter's free-running system time, its
// increment and adjustment, the transmit and receive time stamps of PTP
// frames, the target time that drives the time-sync pin, and enabling
// time stamping as an offload mode.
#include <atomic>

#include "ambri_i.h"
#include "ambri_txrx.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalregbits.h"
#include "naltimesync.h"

namespace {

constexpr NAL_DEBUG_MASK kTimesyncDebug = 0x100000;

constexpr u32 kSystemTimeLow = 0xB600;
constexpr u32 kSystemTimeHigh = 0xB604;
constexpr u32 kIncrement = 0xB608;
constexpr u32 kAdjustLow = 0xB60C;
constexpr u32 kAdjustHigh = 0xB610;
constexpr u32 kTxControl = 0xB614;
constexpr u32 kTxStampLow = 0xB618;
constexpr u32 kTxStampHigh = 0xB61C;
constexpr u32 kRxControl = 0xB620;  // TSYNCRXCTL
constexpr u32 kRxStampLow = 0xB624;
constexpr u32 kRxStampHigh = 0xB628;
constexpr u32 kRxSequence = 0xB630;  // bits 16-31
constexpr u32 kRxConfig = 0xB634;
constexpr u32 kAuxControl = 0xB640;
constexpr u32 kTargetLow = 0xB644;
constexpr u32 kTargetHigh = 0xB648;
constexpr u32 kTimeLatch = 0xB6F8;
constexpr u32 kPinControl = 0x003C;
constexpr u32 kEtherTypeFilter0 = 0x5CB0;
constexpr u32 kPtpFilterMode = 0x5F50;
constexpr u32 kDeviceControl = 0x0000;

constexpr u32 kStampValid = 0x1;
constexpr u32 kStampEnable = 0x10;
constexpr u32 kAuxTargetEnable = 0x1;
constexpr u32 kAuxClockStopped = 0x80000000;
constexpr u32 kPinOutput = 0x100;
constexpr u32 kSdp0Level = 1u << 18;
constexpr u32 kPeriodOne = 0x01000000;
constexpr u32 kIncrementMask = 0x00FFFFFF;
constexpr u32 kSignBit = 0x80000000;
constexpr u32 kPtpFilter = 0xC40088F7;
constexpr u32 kPtpRxConfigAll = 0x000088F7;
constexpr u32 kPtpRxConfigEvents = 0x010088F7;
constexpr u32 kAdjustDirect = 0x3FFFFFFF;
constexpr u64 kLargestDirectAdjustment = 999'999'900;
constexpr u64 kNsPerSecond = 1'000'000'000;
constexpr u32 kToleratedMissingTxLimit = 100;
constexpr u32 kMediaTypeTolerated = 3;

// Consecutive verifications that found no transmit time stamp where that is
// tolerated (all adapters together).
std::atomic<u32> ToleratedMissingTx{0};

NAL_MAC_TYPE MacOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType;
}

bool HasTimesync(NAL_MAC_TYPE Mac) {
  return Mac == NAL_AMBRIL || Mac == 52 || Mac == NAL_AMBRIZ || Mac >= NAL_AMBRIAA;
}

using nalreg::slot::Read;
using nalreg::slot::Write;

u64 Magnitude(s64 Value) {
  return Value < 0 ? 0 - static_cast<u64>(Value) : static_cast<u64>(Value);
}

// The adapter's slots reach the time-sync registers (the handle is known good).
constexpr NAL_TIMESYNC_ACCESS kAccess = {Read, Write};
constexpr NAL_TIMESYNC_CLOCK kClock = {kSystemTimeLow, kSystemTimeHigh, kAuxControl,
                                       kAuxClockStopped};
constexpr NAL_TIMESYNC_LATCH kTxLatch = {kTxControl, kStampValid, kTxStampLow, kTxStampHigh};
constexpr NAL_TIMESYNC_LATCH kRxLatch = {kRxControl, kStampValid, kRxStampLow, kRxStampHigh};

NAL_TIMESYNC_CONFIG Config(NAL_ADAPTER_HANDLE Handle) {
  NAL_TIMESYNC_CONFIG config = {};
  NalGetTimesyncConfiguration(Handle, &config);
  return config;
}

}  // namespace

NAL_STATUS _NalAmbriSetDefaultTimesyncConfig(NAL_ADAPTER_HANDLE Handle) {
  NAL_TIMESYNC_CONFIG config = {};
  config.ClockPeriod.Value = 1;
  config.ClockPeriod.Exponent = MacOf(Handle) >= NAL_AMBRIAA ? 2 : 0;
  return NalSetTimesyncConfiguration(Handle, &config);
}

NAL_STATUS _NalAmbriSetTimesyncClockPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE Period) {
  NAL_TIME_VALUE reference = {16, 2, 0};
  NalAlignTimeValueUnits(&reference, &Period);
  if (Period.Value != 0 && reference.Value >= Period.Value) {
    Write(Handle, kIncrement, static_cast<u32>(reference.Value / Period.Value) | kPeriodOne);
  } else {
    NalSetTimesyncClockPeriod(Handle, reference);
    Write(Handle, kIncrement, kPeriodOne | 1);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriAASetTimesyncClockPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE Period) {
  NAL_TIME_VALUE reference = {1, 2, 0};
  NalAlignTimeValueUnits(&reference, &Period);
  if (reference.Value != Period.Value) NalSetTimesyncClockPeriod(Handle, reference);
  Write(Handle, kIncrement, 0);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetTimesyncIncrement(NAL_ADAPTER_HANDLE Handle, u64 Base, u64 Adjustment) {
  if (Base == 0) return NAL_SUCCESS;
  const s64 adjustment = static_cast<s64>(Adjustment);
  const u64 increment = Read(Handle, kIncrement) & kIncrementMask;
  const u64 change = Magnitude(adjustment) * increment / Base;
  const u64 sum = adjustment > 0 ? increment + change : increment - change;
  s32 value = static_cast<s32>(static_cast<u32>(sum));
  if (value < 1) value = 1;
  if (value > static_cast<s32>(kIncrementMask)) value = static_cast<s32>(kIncrementMask);
  Write(Handle, kIncrement, static_cast<u32>(value) | kPeriodOne);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriAASetTimesyncIncrement(NAL_ADAPTER_HANDLE Handle, u64 Base, u64 Adjustment) {
  if (Base == 0) return 1;
  const u32 raw = Read(Handle, kIncrement);
  const s32 current =
      (raw & kSignBit) ? -static_cast<s32>(raw & ~kSignBit) : static_cast<s32>(raw & ~kSignBit);
  // The correction in 2^-32 ns per 8 ns tick; the product is taken in 128
  // bits so a large adjustment does not wrap before the division.
  const __int128 scaled = static_cast<__int128>(static_cast<s64>(Adjustment)) * 8 *
                          (static_cast<__int128>(1) << 32) / static_cast<__int128>(Base);
  const s32 next = static_cast<s32>(static_cast<u32>(current) + static_cast<u32>(scaled));
  const u32 magnitude = next < 0 ? 0u - static_cast<u32>(next) : static_cast<u32>(next);
  return NalWriteMacRegister32(Handle, kIncrement, magnitude | (next < 0 ? kSignBit : 0));
}

NAL_STATUS _NalAmbriResetTimesyncTarget(NAL_ADAPTER_HANDLE Handle, BOOLEAN PinOutput) {
  Write(Handle, kPinControl, PinOutput ? kPinOutput : 0);
  Write(Handle, kTargetLow, 0);
  Write(Handle, kTargetHigh, 0);
  Write(Handle, kAuxControl, Read(Handle, kAuxControl) & ~kAuxClockStopped);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriEnableTimesync(NAL_ADAPTER_HANDLE Handle, BOOLEAN SetDefaults, BOOLEAN Enable) {
  const NAL_MAC_TYPE mac = MacOf(Handle);
  if (!HasTimesync(mac)) return NAL_FEATURE_NOT_SUPPORTED;
  if (SetDefaults) _NalAmbriSetDefaultTimesyncConfig(Handle);
  if (!Enable) {
    Write(Handle, kTxControl, Read(Handle, kTxControl) & ~kStampEnable);
    Write(Handle, kRxControl, Read(Handle, kRxControl) & ~kStampEnable);
    Read(Handle, kRxStampHigh);
    Read(Handle, kTxStampHigh);
    return NAL_SUCCESS;
  }
  Write(Handle, kTxControl, kStampEnable);
  Write(Handle, kRxControl, kStampEnable);
  const NAL_TIMESYNC_CONFIG config = Config(Handle);
  if (mac >= NAL_AMBRIAA) {
    _NalAmbriAASetTimesyncClockPeriod(Handle, config.ClockPeriod);
    _NalAmbriResetTimesyncTarget(Handle, config.SdpEnable);
  } else {
    _NalAmbriSetTimesyncClockPeriod(Handle, config.ClockPeriod);
    if (mac == NAL_AMBRIZ) _NalAmbriResetTimesyncTarget(Handle, config.SdpEnable);
  }
  if (mac == NAL_AMBRIZ || mac >= NAL_AMBRIAA) {
    Write(Handle, kEtherTypeFilter0, kPtpFilter);
    Write(Handle, kPtpFilterMode, config.Mode != 0 ? 0 : 0x100);
  } else {
    const u32 rx_config = config.Mode != 0 ? kPtpRxConfigAll : kPtpRxConfigEvents;
    Write(Handle, kRxConfig, rx_config);
    if (mac == NAL_AMBRIL) Write(Handle, kRxConfig, rx_config);
  }
  // Release whatever the latches hold.
  for (u32 offset : {kRxStampHigh, kTxStampHigh, kRxSequence, kTxControl, kRxControl, kRxControl}) {
    Read(Handle, offset);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetTimesyncClock(NAL_ADAPTER_HANDLE Handle, u64* Time) {
  if (MacOf(Handle) >= NAL_AMBRIAA) Read(Handle, kTimeLatch);
  NalReadTimesyncClock(Handle, kAccess, kClock, Time);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetTimesyncClock(NAL_ADAPTER_HANDLE Handle, u64 Time) {
  NalWriteTimesyncClock(Handle, kAccess, kClock, Time);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriGetTimesyncTxTimestamp(NAL_ADAPTER_HANDLE Handle, u64* Time) {
  return NalReadTimesyncLatch(Handle, kAccess, kTxLatch, Time);
}

NAL_STATUS _NalAmbriGetTimesyncRxTimestamp(NAL_ADAPTER_HANDLE Handle, u64* Time) {
  return NalReadTimesyncLatch(Handle, kAccess, kRxLatch, Time);
}

NAL_STATUS _NalAmbriCheckTimesyncTxTimestamp(NAL_ADAPTER_HANDLE Handle) {
  return NalReadTimesyncLatch(Handle, kAccess, kTxLatch, nullptr);
}

NAL_STATUS _NalAmbriCheckTimesyncRxTimestamp(NAL_ADAPTER_HANDLE Handle) {
  return NalReadTimesyncLatch(Handle, kAccess, kRxLatch, nullptr);
}

NAL_STATUS _NalAmbriGetTimesyncRxSequenceId(NAL_ADAPTER_HANDLE Handle, u16* SequenceId) {
  const u16 id = static_cast<u16>(Read(Handle, kRxSequence) >> 16);
  if (SequenceId != nullptr) *SequenceId = id;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriAdjustTimesyncClock(NAL_ADAPTER_HANDLE Handle, u32 OffsetLow, s32 OffsetHigh) {
  const s64 offset =
      static_cast<s64>(static_cast<u64>(static_cast<u32>(OffsetHigh)) << 32 | OffsetLow);
  const u64 magnitude = Magnitude(offset);
  Write(Handle, kAdjustLow, static_cast<u32>(magnitude));
  const u32 high = static_cast<u32>(magnitude >> 32) & ~kSignBit;
  Write(Handle, kAdjustHigh, high | (offset < 0 ? kSignBit : 0));
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriADAdjustTimesyncClock(NAL_ADAPTER_HANDLE Handle, u32 OffsetLow,
                                          s32 OffsetHigh) {
  const s64 offset =
      static_cast<s64>(static_cast<u64>(static_cast<u32>(OffsetHigh)) << 32 | OffsetLow);
  const u64 magnitude = Magnitude(offset);
  if (magnitude > kLargestDirectAdjustment) {
    // The clock holds seconds (high) and nanoseconds within the second (low):
    // the offset is added to the time they stand for, not to the raw value.
    u64 time = 0;
    _NalAmbriGetTimesyncClock(Handle, &time);
    const s64 ns = static_cast<s64>((time >> 32) * kNsPerSecond + (time & 0xFFFFFFFF)) + offset;
    const u64 adjusted = ns < 0 ? 0 : static_cast<u64>(ns);
    return _NalAmbriSetTimesyncClock(Handle,
                                     (adjusted / kNsPerSecond) << 32 | adjusted % kNsPerSecond);
  }
  const u32 value = (static_cast<u32>(magnitude) & kAdjustDirect) | (offset < 0 ? kSignBit : 0);
  if (value != 0) Write(Handle, kAdjustLow, value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriSetTimesyncTargetTime(NAL_ADAPTER_HANDLE Handle) {
  const u64 delay = Config(Handle).SdpDelay;
  if (delay == 0) return 1;
  const u32 aux = Read(Handle, kAuxControl);
  u64 now = 0;
  _NalAmbriGetTimesyncClock(Handle, &now);
  if (aux & kAuxTargetEnable) {
    const u64 target = static_cast<u64>(Read(Handle, kTargetHigh)) << 32 | Read(Handle, kTargetLow);
    NalDebugPrint(kTimesyncDebug, "SystemTime   %08X'%08X\n", static_cast<u32>(now >> 32),
                  static_cast<u32>(now));
    NalDebugPrint(kTimesyncDebug, "TargetTime   %08X'%08X\n", static_cast<u32>(target >> 32),
                  static_cast<u32>(target));
    if (now <= target && target - now <= delay) return NAL_SUCCESS;
  }
  NalDebugPrint(kTimesyncDebug, "Reset\n");
  const u64 next = (now / delay + 1) * delay;
  const bool odd = (next / delay) % 2 != 0;
  const bool level = (Read(Handle, kDeviceControl) & kSdp0Level) != 0;
  // Programmed only when the pin's level matches the parity of the next
  // half period; otherwise the next call tries again.
  if (odd == level) {
    Write(Handle, kTargetLow, static_cast<u32>(next));
    Write(Handle, kTargetHigh, static_cast<u32>(next >> 32));
    Write(Handle, kAuxControl, Read(Handle, kAuxControl) | kAuxTargetEnable);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriVerifyTimesyncTimestamps(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS result = NAL_SUCCESS;
  bool tolerated = false;
  const u32 rx_control = Read(Handle, kRxControl);
  if (!(rx_control & kStampValid)) {
    NalDebugPrint(kTimesyncDebug, "Valid Bit not set for Rx 0x%X\n", rx_control);
    result = NAL_REGISTER_CHECK_FAILED;
  }
  NalDebugPrint(kTimesyncDebug, "TSYNCRXCTL set to Rx 0x%X\n", rx_control);
  const u32 tx_control = Read(Handle, kTxControl);
  if (!(tx_control & kStampValid)) {
    NalDebugPrint(kTimesyncDebug, "Valid Bit not set for Tx %d\n", tx_control);
    if (MacOf(Handle) == NAL_AMBRIZ && NalGetMediaType(Handle) == kMediaTypeTolerated) {
      tolerated = true;
    } else {
      result = NAL_REGISTER_CHECK_FAILED;
    }
  }
  const u32 rx_high = Read(Handle, kRxStampHigh);
  const u32 rx_low = Read(Handle, kRxStampLow);
  if (rx_high == 0 && rx_low == 0) {
    NalDebugPrint(kTimesyncDebug, "Timestamp is 0 for Rx %d %d\n", rx_high, rx_low);
    result = NAL_REGISTER_CHECK_FAILED;
  }
  const u32 tx_high = Read(Handle, kTxStampHigh);
  const u32 tx_low = Read(Handle, kTxStampLow);
  if (tx_high == 0 && tx_low == 0) {
    NalDebugPrint(kTimesyncDebug, "Timestamp is 0 for Tx %d %d\n", tx_high, tx_low);
    if (!tolerated) result = NAL_REGISTER_CHECK_FAILED;
  }
  if (!tolerated) {
    ToleratedMissingTx.store(0);
  } else if (ToleratedMissingTx.fetch_add(1) + 1 >= kToleratedMissingTxLimit) {
    result = NAL_REGISTER_CHECK_FAILED;
  }
  return result;
}
