// Helpers shared by the public operations' dispatchers.
#pragma once

#include <type_traits>

#include "naladapter.h"
#include "nalcodes.h"
#include "naldebug.h"

// The answer to a refused argument: FALSE for a BOOLEAN query, NULL for an
// address, else 1.
template <typename Ret>
constexpr Ret NalRefusedResult() {
  if constexpr (std::is_same_v<Ret, BOOLEAN>) {
    return FALSE;
  } else if constexpr (std::is_pointer_v<Ret>) {
    return nullptr;
  } else {
    return static_cast<Ret>(NAL_INVALID_PARAMETER);
  }
}

// Argument checks of the rows of nalops.def; they run inside a dispatcher
// whose invalid-handle result is Invalid.
#define NAL_NO_CHECK
#define NAL_REFUSE_NULL(Pointer)                                       \
  if ((Pointer) == nullptr) {                                          \
    return NalRefusedResult<std::remove_const_t<decltype(Invalid)>>(); \
  }
#define NAL_REFUSE_NULL_AS_BAD(Pointer) \
  if ((Pointer) == nullptr) {           \
    return Invalid;                     \
  }
#define NAL_REFUSE_ZERO(Value)                                         \
  if ((Value) == 0) {                                                  \
    return NalRefusedResult<std::remove_const_t<decltype(Invalid)>>(); \
  }
#define NAL_REFUSE_MODULE(Module)                                      \
  if (!NalIsFlashModuleIdValid(Module)) {                              \
    return NalRefusedResult<std::remove_const_t<decltype(Invalid)>>(); \
  }

// The adapter of a handle already checked.
inline NAL_ADAPTER_INTERFACE& NalSlots(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->NalInterface;
}

#define NAL_HANDLE_VALID(Handle) _NalIsAdapterHandleValidHere((Handle), __FILE__, __LINE__)

// The entry trace of the outside-PHY NVM routines.
inline void _NalTraceEntry(const char* Name) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering: %s\n", Name);
}

// Runs the adapter's callback of Event after a successful operation.
void _NalRunEventCallback(NAL_ADAPTER_STRUCTURE* Adapter, u32 Event);
