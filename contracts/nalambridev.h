// Device values of the Ambri family that the product and the simulated
// machine share (the IDs themselves are in naldevids.h).
#pragma once

#include <cstdint>

namespace nalids {

// The value AmbriAD's OTP programming control (0x12324) must hold while
// the OTP is programmed; the device refuses programming without it.
inline constexpr uint32_t kAmbriOtpUnlockValue = 0x7E570A5Du;

}  // namespace nalids
