// The adapter handle table, the adapter structure's validity checks and its
// allocation.
#include <cstdlib>
#include <cstring>
#include <deque>

#include "naladapter.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevice.h"

NAL_ADAPTER_HANDLE Global_AdapterHandleTable[NAL_MAX_ADAPTER_HANDLES];

// Entries are read and written whole (atomically, without a lock): the
// handle check of one thread may run while another opens or releases an
// adapter.
static inline NAL_ADAPTER_HANDLE LoadEntry(const NAL_ADAPTER_HANDLE* Entry) {
  return __atomic_load_n(Entry, __ATOMIC_ACQUIRE);
}
static inline void StoreEntry(NAL_ADAPTER_HANDLE* Entry, NAL_ADAPTER_HANDLE Handle) {
  __atomic_store_n(Entry, Handle, __ATOMIC_RELEASE);
}

void _NalClearAdapterHandleTable() {
  std::memset(Global_AdapterHandleTable, 0, sizeof(Global_AdapterHandleTable));
}

// The entry where the last handle check found its handle: checks come in long
// runs on one adapter, and this entry is compared first (also in place, by
// _NalIsAdapterHandleValidHere).
u32 Global_LastHandleEntry = 0;

BOOLEAN _NalIsAdapterHandleValid(NAL_ADAPTER_HANDLE Handle, const char* File, u32 Line) {
  (void)File;
  (void)Line;
  if (Handle == nullptr) {
    return FALSE;
  }
  const u32 Last = __atomic_load_n(&Global_LastHandleEntry, __ATOMIC_RELAXED);
  if (LoadEntry(&Global_AdapterHandleTable[Last]) == Handle) {
    return TRUE;
  }
  // Eight entries are compared per step, with one branch per step: this
  // check runs before every register access.
  static_assert(NAL_MAX_ADAPTER_HANDLES % 8 == 0);
  const NAL_ADAPTER_HANDLE* Entry = Global_AdapterHandleTable;
  for (u32 i = 0; i < NAL_MAX_ADAPTER_HANDLES; i += 8, Entry += 8) {
    unsigned Hit = 0;
    for (u32 j = 0; j < 8; j++) Hit |= static_cast<unsigned>(LoadEntry(Entry + j) == Handle) << j;
    if (Hit != 0) {
      __atomic_store_n(&Global_LastHandleEntry, i + __builtin_ctz(Hit), __ATOMIC_RELAXED);
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN _NalAddAdapterHandle(NAL_ADAPTER_HANDLE Handle) {
  for (u32 i = 0; i < NAL_MAX_ADAPTER_HANDLES; i++) {
    NAL_ADAPTER_HANDLE Free = nullptr;
    if (__atomic_compare_exchange_n(&Global_AdapterHandleTable[i], &Free, Handle, false,
                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      return TRUE;
    }
  }
  return FALSE;
}

void _NalRemoveAdapterHandle(NAL_ADAPTER_HANDLE Handle) {
  if (Handle == nullptr) {
    return;
  }
  for (u32 i = 0; i < NAL_MAX_ADAPTER_HANDLES; i++) {
    if (LoadEntry(&Global_AdapterHandleTable[i]) == Handle) {
      StoreEntry(&Global_AdapterHandleTable[i], nullptr);
    }
  }
}

u64 _NalGetAdapterSignature(const NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) {
    return 0;
  }
  // The whole address: on a 64-bit build its upper half is kept, so the
  // signature still names exactly this structure.
  return static_cast<u64>(reinterpret_cast<uintptr_t>(Adapter)) | NAL_ADAPTER_SIGNATURE_BITS;
}

BOOLEAN _NalIsAdapterStructureValid(const NAL_ADAPTER_STRUCTURE* Adapter, const char* Caller,
                                    u32 Line) {
  if (Adapter == nullptr) {
    return FALSE;
  }
  const u64 Expected = _NalGetAdapterSignature(Adapter);
  if (static_cast<u32>(Adapter->Signature) == static_cast<u32>(Expected) &&
      static_cast<u32>(Adapter->Signature >> 32) == static_cast<u32>(Expected >> 32)) {
    return TRUE;
  }
  NalDebugPrint(0x800000, "%s:%d ERROR - Adapter handle is not valid\n", Caller,
                static_cast<int>(Line));
  return FALSE;
}

void _NalClearAdapterInterface(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter != nullptr) {
    std::memset(&Adapter->NalInterface, 0, sizeof(Adapter->NalInterface));
  }
}

void _NalSetDefaultLinkSettings(NAL_LINK_SETTINGS* Settings) {
  std::memset(Settings, 0, sizeof(*Settings));
  Settings->Size = NAL_LINK_RECORD_SIZE;
  Settings->AutoNegEnabled = FALSE;
  Settings->AutoNegAdvertisedSpeedDuplex = NAL_LINK_VALUE_NONE;
  Settings->AutoNegAdvertisedFlowControl = 0;
  Settings->ForcedSpeedDuplex = NAL_LINK_VALUE_NONE;
  Settings->LoopbackMode = NAL_LINK_VALUE_NONE;
}

// ---- Allocation ----
//
// A handle is the structure's address. Were a released structure's memory
// handed straight back to the heap, the next open could get the same
// address and a handle kept from before the release would name the new
// adapter. Released structures therefore wait in a queue of this length
// (poisoned, signature 0) before their memory is reused.

namespace {

constexpr size_t kReleasedHeld = 4 * NAL_MAX_ADAPTER_HANDLES;

std::deque<NAL_ADAPTER_STRUCTURE*>& ReleasedBlocks() {
  static auto* Blocks = new std::deque<NAL_ADAPTER_STRUCTURE*>();
  return *Blocks;
}

}  // namespace

NAL_ADAPTER_STRUCTURE* _NalAllocateAdapterStructure() {
  return static_cast<NAL_ADAPTER_STRUCTURE*>(std::calloc(1, sizeof(NAL_ADAPTER_STRUCTURE)));
}

void _NalFreeAdapterStructure(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) {
    return;
  }
  std::memset(Adapter, 0, sizeof(*Adapter));
  auto& Released = ReleasedBlocks();
  Released.push_back(Adapter);
  if (Released.size() > kReleasedHeld) {
    std::free(Released.front());
    Released.pop_front();
  }
}
