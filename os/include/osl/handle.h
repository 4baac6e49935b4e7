// Handles of the OS-services stand-in: opaque values naming kernel objects
// (devices, threads, tokens, services). Closed with CloseHandle.
#pragma once

#include <cstdint>

namespace osl {

using Handle = uintptr_t;
inline constexpr Handle kInvalidHandle = ~static_cast<Handle>(0);
inline constexpr Handle kNullHandle = 0;

// FALSE (and kErrInvalidHandle) for a handle that is not open.
bool CloseHandle(Handle h);

}  // namespace osl
