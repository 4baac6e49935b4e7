// Time synchronisation: the per-adapter record, the SDP period derived from
// the clock period, and the arithmetic on time values (a value times 1000 to
// the power of its exponent).
#include <limits>

#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"

namespace {

constexpr NAL_DEBUG_MASK kTimesyncMask = 0x100000;
constexpr u64 kUnitStep = 1000;

NAL_TIMESYNC_CONFIG* Record(NAL_ADAPTER_HANDLE Handle) {
  return NAL_HANDLE_VALID(Handle) ? &_NalHandleToStructurePtr(Handle)->TimesyncConfig : nullptr;
}

void ScaleUp(u64& Value, u64 Steps) {
  for (u64 i = 0; i < Steps && Value != 0; i++) {
    Value *= kUnitStep;
  }
}

}  // namespace

// ---- The dispatcher taking a time value ----

NAL_STATUS NalSetTimesyncTickPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE Period) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_PARAMETER;
  }
  const auto Slot = NalSlots(Handle).SetTimesyncTickPeriod;
  return Slot != nullptr ? Slot(Handle, Period) : NAL_NOT_IMPLEMENTED;
}

// ---- The adapter's record ----

NAL_STATUS NalSetTimesyncConfiguration(NAL_ADAPTER_HANDLE Handle, NAL_TIMESYNC_CONFIG* Config) {
  NAL_TIMESYNC_CONFIG* Stored = Record(Handle);
  if (Stored == nullptr || Config == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  *Stored = *Config;
  return NAL_SUCCESS;
}

NAL_STATUS NalGetTimesyncConfiguration(NAL_ADAPTER_HANDLE Handle, NAL_TIMESYNC_CONFIG* Config) {
  const NAL_TIMESYNC_CONFIG* Stored = Record(Handle);
  if (Stored == nullptr || Config == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  *Config = *Stored;
  return NAL_SUCCESS;
}

NAL_STATUS NalSetTimesyncMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  NAL_TIMESYNC_CONFIG* Stored = Record(Handle);
  if (Stored == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  Stored->Mode = Mode;
  return NAL_SUCCESS;
}

NAL_STATUS NalGetTimesyncMode(NAL_ADAPTER_HANDLE Handle, u32* Mode) {
  const NAL_TIMESYNC_CONFIG* Stored = Record(Handle);
  if (Stored == nullptr || Mode == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  *Mode = Stored->Mode;
  return NAL_SUCCESS;
}

NAL_STATUS NalSetTimesyncClockPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE Period) {
  NAL_TIMESYNC_CONFIG* Stored = Record(Handle);
  if (Stored == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  Stored->ClockPeriod = Period;
  return NAL_SUCCESS;
}

NAL_STATUS NalGetTimesyncClockPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE* Period) {
  const NAL_TIMESYNC_CONFIG* Stored = Record(Handle);
  if (Stored == nullptr || Period == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  *Period = Stored->ClockPeriod;
  return NAL_SUCCESS;
}

// The SDP output toggles every half period: the requested value is inverted,
// brought to the clock period's exponent, and counted in clock ticks. A
// period shorter than one tick (or a requested value of 0) switches the
// output off.
NAL_STATUS NalSetSdpPeriod(NAL_ADAPTER_HANDLE Handle, NAL_TIME_VALUE Requested, BOOLEAN Enable) {
  NAL_STATUS Status = NAL_INVALID_PARAMETER;
  u64 Delay = 0;
  NAL_TIMESYNC_CONFIG* Stored = Record(Handle);
  if (Stored != nullptr) {
    NAL_TIME_VALUE Inverted = {};
    const NAL_STATUS Inversion =
        NalInvertTimeValue(Requested.Value, Requested.Exponent, Requested.Spare, &Inverted);
    NAL_TIME_VALUE Clock = Stored->ClockPeriod;
    NalAlignTimeValueUnits(&Inverted, &Clock);
    Delay = NalConvertTimeValueUnit(Clock, Inverted) / 2;
    if (Inversion == NAL_SUCCESS && Inverted.Value >= Clock.Value) {
      Stored->SdpPeriod = Inverted;
      Stored->SdpEnable = Enable;
      Stored->SdpDelay = Delay;
      Status = NAL_SUCCESS;
    } else {
      Stored->SdpEnable = 0;
      Stored->SdpDelay = 0;
    }
  }
  NalDebugPrint(kTimesyncMask, "Sdp Delay = %d\n", static_cast<int>(Delay));
  return Status;
}

// ---- Time-value arithmetic ----

NAL_STATUS NalAlignTimeValueUnits(NAL_TIME_VALUE* A, NAL_TIME_VALUE* B) {
  if (A == nullptr || B == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_TIME_VALUE* Larger = A->Exponent > B->Exponent ? A : B;
  const NAL_TIME_VALUE* Smaller = Larger == A ? B : A;
  const u64 Steps = static_cast<u64>(static_cast<s64>(Larger->Exponent) - Smaller->Exponent);
  ScaleUp(Larger->Value, Steps);
  Larger->Exponent = Smaller->Exponent;
  return NAL_SUCCESS;
}

u64 NalConvertTimeValueUnit(NAL_TIME_VALUE Unit, NAL_TIME_VALUE Quantity) {
  u64 Value = Quantity.Value;
  s64 Exponent = Quantity.Exponent;
  if (Exponent > Unit.Exponent) {
    ScaleUp(Value, static_cast<u64>(Exponent - Unit.Exponent));
  }
  for (; Exponent < Unit.Exponent && Value != 0; Exponent++) {
    Value /= kUnitStep;
  }
  return Unit.Value != 0 ? Value / Unit.Value : 0;
}

// Result = 1 / Value, as m / Value at an exponent one above Exponent, where m
// is the first power of 1000 the value divides (as far as the exponent
// allows and m fits in 64 bits).
NAL_STATUS NalInvertTimeValue(u64 Value, s32 Exponent, u32 Spare, NAL_TIME_VALUE* Result) {
  if (Result == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  Result->Exponent = Exponent + 1;
  Result->Spare = Spare;
  if (Value == 0) {
    Result->Value = 0;
    return NAL_INVALID_PARAMETER;
  }
  u64 Multiple = kUnitStep;
  while (Result->Exponent >= 1 && Multiple % Value != 0 &&
         Multiple <= std::numeric_limits<u64>::max() / kUnitStep) {
    Multiple *= kUnitStep;
    Result->Exponent--;
  }
  Result->Value = Multiple / Value;
  return NAL_SUCCESS;
}
