// Fenra offload modes and time sync: the offload-mode bits switched on or
// off become MAC configuration, the receive offload enable, the time-sync
// enables and RSS; the IEEE 1588 clock, its latched transmit and receive
// stamps, its adjustment and its increment.
#include "fenra_i.h"
#include "fenra_i_aq.h"
#include "fenra_phy.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "naltimesync.h"

#include <cstring>

namespace {

constexpr NAL_DEBUG_MASK kMask = 0x800800;

constexpr u32 kGroupA = 0x1 | 0x4 | 0x8 | 0x2000 | 0x200000 | 0x1000000;
constexpr u32 kGroupB = 0x10 | 0x40 | 0x80 | 0x400000;
constexpr u32 kTimesyncBit = 0x10000;
constexpr u32 kRssBit = 0x1000000;
constexpr u16 kJumboFrame = 9728;

constexpr u32 kRxOffload40G = 0x1E2000;    // bit 10
constexpr u32 kRxOffloadOther = 0x1E3560;  // bit 3

constexpr u32 kTimesyncControl0 = 0x1E4200;
constexpr u32 kTimesyncControl1 = 0x85020;
constexpr u32 kTimesyncEnable = 0x80000000u;
constexpr u32 kClockLow = 0x1E4100;
constexpr u32 kClockHigh = 0x1E4120;
constexpr u32 kIncrementLow = 0x1E4040;
constexpr u32 kIncrementHigh = 0x1E4060;
constexpr u32 kAdjustment = 0x1E4280;
constexpr u32 kTxStatus = 0x1E4220;
constexpr u32 kTxLatched = 0x10;
constexpr u32 kTxStampLow = 0x1E41C0;
constexpr u32 kTxStampHigh = 0x1E41E0;
constexpr u32 kRxStatus = 0x85140;
constexpr u32 kRxStampLow = 0x850C0;   // + 32 n
constexpr u32 kRxStampHigh = 0x85040;  // + 32 n
constexpr u32 kRxLatches = 4;

u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, Offset, &value);
  return value;
}
void Write(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  (void)NalWriteMacRegister32(Handle, Offset, Value);
}

constexpr NAL_TIMESYNC_ACCESS kAccess = {Read, Write};
constexpr NAL_TIMESYNC_LATCH kTxLatch = {kTxStatus, kTxLatched, kTxStampLow, kTxStampHigh};
constexpr NAL_TIMESYNC_CLOCK kClock = {kClockLow, kClockHigh, 0, 0};

void SetBits(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Bits) {
  Write(Handle, Offset, Read(Handle, Offset) | Bits);
}
void ClearBits(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Bits) {
  Write(Handle, Offset, Read(Handle, Offset) & ~Bits);
}

// The jumbo MAC configuration of group A (CRC on) or group B (CRC off).
NAL_STATUS SetJumboMacConfig(NAL_ADAPTER_HANDLE Handle, bool Crc) {
  const fenra_status sc =
      fenra_aq_set_mac_config(_NalFenraGetHw(Handle), kJumboFrame, Crc, 0, false, nullptr);
  if (sc != FENRA_SUCCESS) {
    NalDebugPrint(kMask, "Error - failed to set mac config (SC %d)\n", sc);
    return NAL_FEATURE_NOT_SUPPORTED;
  }
  return NAL_SUCCESS;
}

// Every latched receive stamp is read (which releases it); the highest
// latch's stamp is the one answered.
NAL_STATUS ReadRxStamps(NAL_ADAPTER_HANDLE Handle, u64* Stamp) {
  NAL_STATUS status = NAL_TIMESTAMP_NOT_FOUND;
  u64 stamp = 0;
  const u32 latched = Read(Handle, kRxStatus);
  for (u32 n = 0; n < kRxLatches; n++) {
    if ((latched & (1u << n)) == 0) continue;
    const u32 low = Read(Handle, kRxStampLow + 32 * n);
    const u32 high = Read(Handle, kRxStampHigh + 32 * n);
    stamp = static_cast<u64>(high) << 32 | low;
    status = NAL_SUCCESS;
  }
  if (Stamp != nullptr) *Stamp = stamp;
  return status;
}

}  // namespace

// The default time-sync configuration: zero-filled but for its third
// 32-bit field (1600) and its fifth (1).
NAL_STATUS _NalFenraSetDefaultTimesyncConfiguration(NAL_ADAPTER_HANDLE Handle) {
  NAL_TIMESYNC_CONFIG config{};
  u32 fields[sizeof(config) / sizeof(u32)] = {};
  fields[2] = 1600;
  fields[4] = 1;
  static_assert(sizeof(fields) <= sizeof(config));
  std::memcpy(&config, fields, sizeof(fields));
  return NalSetTimesyncConfiguration(Handle, &config);
}

NAL_STATUS _NalFenraSetupTimesyncOffload(NAL_ADAPTER_HANDLE Handle, u8 LoadDefault, u8 Enable) {
  if (LoadDefault == 1) (void)_NalFenraSetDefaultTimesyncConfiguration(Handle);
  if (Enable) {
    SetBits(Handle, kTimesyncControl0, kTimesyncEnable);
    SetBits(Handle, kTimesyncControl1, kTimesyncEnable);
  } else {
    ClearBits(Handle, kTimesyncControl0, kTimesyncEnable);
    ClearBits(Handle, kTimesyncControl1, kTimesyncEnable);
    // Stamps still latched are read out.
    (void)NalCheckTimesyncTxTimestamp(Handle);
    (void)NalCheckTimesyncRxTimestamp(Handle);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraSetOffloadMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  NalDebugPrint(0x10000, "Entering %s\n", __func__);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const u32 current = NalGetOffloadMode(Handle);
  const u32 on = Mode & ~current;
  const u32 off = current & ~Mode;
  NAL_STATUS status = NAL_SUCCESS;
  if (on != 0) {
    if (on & kGroupA) {
      status = SetJumboMacConfig(Handle, true);
      if (status != NAL_SUCCESS) return status;
      if (record->Port40G == 1) {
        SetBits(Handle, kRxOffload40G, 0x400);
      } else {
        SetBits(Handle, kRxOffloadOther, 0x8);
      }
      NalDelayMilliseconds(100);
    }
    if (on & kGroupB) {
      status = SetJumboMacConfig(Handle, false);
      if (status != NAL_SUCCESS) return status;
      NalDelayMilliseconds(100);
    }
    if (on & kTimesyncBit) {
      status = _NalFenraSetupTimesyncOffload(Handle, 0, TRUE);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kMask, "%s fail on _NalFenraSetupTimesyncOffload \n", __func__);
        return status;
      }
    }
    if (on & kRssBit) {
      status = _NalFenraSetupRss(Handle, TRUE);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kMask, "%s fail on _NalFenraSetupRss \n", __func__);
        return status;
      }
    }
  }
  if (off != 0) {
    if (off & kTimesyncBit) {
      status = _NalFenraSetupTimesyncOffload(Handle, 0, FALSE);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kMask, "%s fail on _NalFenraSetupTimesyncOffload \n", __func__);
        return status;
      }
    }
    if (off & kRssBit) {
      status = _NalFenraSetupRss(Handle, FALSE);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kMask, "%s fail on _NalFenraSetupRss \n", __func__);
        return status;
      }
    }
  }
  return status;
}

NAL_STATUS _NalFenraGetTimesyncClock(NAL_ADAPTER_HANDLE Handle, u64* Clock) {
  NalReadTimesyncClock(Handle, kAccess, kClock, Clock);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetTimesyncTxTimestamp(NAL_ADAPTER_HANDLE Handle, u64* Stamp) {
  return NalReadTimesyncLatch(Handle, kAccess, kTxLatch, Stamp);
}

NAL_STATUS _NalFenraCheckTimesyncTxTimestamp(NAL_ADAPTER_HANDLE Handle) {
  return NalReadTimesyncLatch(Handle, kAccess, kTxLatch, nullptr);
}

NAL_STATUS _NalFenraGetTimesyncRxTimestamp(NAL_ADAPTER_HANDLE Handle, u64* Stamp) {
  return ReadRxStamps(Handle, Stamp);
}

NAL_STATUS _NalFenraCheckTimesyncRxTimestamp(NAL_ADAPTER_HANDLE Handle) {
  return ReadRxStamps(Handle, nullptr);
}

// Small offsets go to the adjustment register (magnitude, sign bit 31);
// from 2^31 on the clock itself is rewritten. The magnitude is taken
// unsigned, so the most negative offset has one too. The signed 64-bit
// offset comes in two halves.
NAL_STATUS _NalFenraAdjustTimesyncClock(NAL_ADAPTER_HANDLE Handle, u32 OffsetLow, s32 OffsetHigh) {
  const s64 Offset =
      static_cast<s64>(static_cast<u64>(static_cast<u32>(OffsetHigh)) << 32 | OffsetLow);
  const u64 magnitude = Offset < 0 ? u64{0} - static_cast<u64>(Offset) : static_cast<u64>(Offset);
  if (magnitude >= 0x80000000ull) {
    u64 clock = 0;
    (void)NalGetTimesyncClock(Handle, &clock);
    clock += static_cast<u64>(Offset);
    Write(Handle, kClockLow, static_cast<u32>(clock));
    Write(Handle, kClockHigh, static_cast<u32>(clock >> 32));
    return NAL_SUCCESS;
  }
  u32 adjustment = static_cast<u32>(magnitude & 0x7FFFFFFF);
  if (adjustment == 0) return NAL_SUCCESS;
  if (Offset < 0) adjustment |= 0x80000000u;
  Write(Handle, kAdjustment, adjustment);
  return NAL_SUCCESS;
}

// Adds Value / Divisor to the increment, at most 1.5 clock periods (a sum
// past 64 bits counts as past the limit).
NAL_STATUS _NalFenraSetTimesyncIncrement(NAL_ADAPTER_HANDLE Handle, u64 Divisor, u64 Value) {
  if (Divisor == 0) return NAL_SUCCESS;
  const u32 low = Read(Handle, kIncrementLow);
  const u32 high = Read(Handle, kIncrementHigh);
  const u64 current = static_cast<u64>(high & 0x3F) << 32 | low;
  const u64 step = Value / Divisor;
  const u64 period = _NalHandleToStructurePtr(Handle)->TimesyncConfig.ClockPeriod.Value;
  const u64 limit = period + period / 2;
  u64 increment = current + step;
  if (increment < current || increment > limit) increment = limit;
  Write(Handle, kIncrementLow, static_cast<u32>(increment));
  Write(Handle, kIncrementHigh, static_cast<u32>(increment >> 32));
  return NAL_SUCCESS;
}

// The increment for a clock period within half a period of the configured
// one, at its unit or a coarser one: request x 2^33 / 1000, computed
// without losing the product's high bits.
NAL_STATUS _NalFenraApplyTimesyncClockPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE Period) {
  const NAL_TIME_VALUE configured = _NalHandleToStructurePtr(Handle)->TimesyncConfig.ClockPeriod;
  NAL_TIME_VALUE copy = configured;
  NAL_TIME_VALUE request = Period;
  (void)NalAlignTimeValueUnits(&request, &copy);
  if (request.Exponent != configured.Exponent) return 1;
  const u64 p = configured.Value;
  if (request.Value < p - p / 2 || request.Value > p + p / 2) return 1;
  const u64 q = request.Value / 1000;
  const u64 r = request.Value % 1000;
  const u64 increment = (q << 33) + (r << 33) / 1000;
  Write(Handle, kIncrementLow, static_cast<u32>(increment));
  Write(Handle, kIncrementHigh, static_cast<u32>(increment >> 32));
  return NAL_SUCCESS;
}
