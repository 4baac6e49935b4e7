// The public operations in the common shape, one per NAL_OP row of
// nalops.def: handle check, argument checks, then the slot, or the row's
// empty-slot result when the family left the slot empty.
#include <type_traits>

#include "device_ops_i.h"
#include "nalapi.h"

#define NAL_OP(Index, Member, Ret, Bad, Empty, Check, Params, Args)          \
  Ret Nal##Member(NAL_ADAPTER_HANDLE Handle NAL_OP_PARAMS Params) {          \
    Ret const Invalid = static_cast<Ret>(Bad);                               \
    if (!_NalIsAdapterHandleValidHere(Handle, __FILE__, __LINE__)) {             \
      return Invalid;                                                        \
    }                                                                        \
    Check;                                                                   \
    const auto Slot = _NalHandleToStructurePtr(Handle)->NalInterface.Member; \
    if (Slot == nullptr) {                                                   \
      return static_cast<Ret>(Empty);                                        \
    }                                                                        \
    return Slot(Handle NAL_OP_PARAMS Args);                                  \
  }
#include "nalops.def"
