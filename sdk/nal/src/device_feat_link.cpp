// Link modes and the software side of the PHY-interface semaphore. Link
// modes are codes registered with a display name in one process-wide table;
// an adapter whose module cannot tell its mode gets one derived from its
// media type, and a requested mode is checked against the adapter's list
// before the module is asked to switch.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "device_ops_i.h"
#include "nalapi.h"

namespace {

struct LinkModeRow {
  bool Used;
  NAL_LINK_MODE Code;
  char Name[NAL_LINK_MODE_NAME_SIZE];
};

// Rows are filled in order and never cleared, so a name handed out stays
// valid for the life of the process.
std::mutex Global_LinkModeLock;
LinkModeRow Global_LinkModeTable[NAL_LINK_MODE_TABLE_ROWS];

// The media types whose link mode the core derives itself.
constexpr u32 kMediaCopper = 0;
constexpr u32 kMediaFiber = 1;
constexpr u32 kMediaSerdes = 3;

}  // namespace

NAL_LINK_MODE NalMakeLinkModeCode(NAL_LINK_MODE Code, const char* Name) {
  std::lock_guard<std::mutex> Lock(Global_LinkModeLock);
  LinkModeRow* Free = nullptr;
  for (LinkModeRow& Row : Global_LinkModeTable) {
    if (Row.Used && Row.Code == Code) {
      return Code;
    }
    if (!Row.Used && Free == nullptr) {
      Free = &Row;
    }
  }
  if (Free != nullptr) {
    Free->Code = Code;
    NalStringCopySafe(Free->Name, sizeof(Free->Name), Name != nullptr ? Name : "",
                      sizeof(Free->Name) - 1);
    Free->Used = true;
  }
  return Code;
}

const char* NalGetLinkModeName(NAL_LINK_MODE Code) {
  std::lock_guard<std::mutex> Lock(Global_LinkModeLock);
  for (const LinkModeRow& Row : Global_LinkModeTable) {
    if (Row.Used && Row.Code == Code) {
      return Row.Name;
    }
  }
  return nullptr;
}

NAL_LINK_MODE NalGetLinkMode(NAL_ADAPTER_HANDLE Handle) {
  NAL_LINK_MODE Mode = NalMakeLinkModeCode(NAL_LINK_MODE_UNKNOWN, "Unknown");
  if (!NAL_HANDLE_VALID(Handle)) {
    return Mode;
  }
  const auto Slot = NalSlots(Handle).GetLinkMode;
  Mode = Slot != nullptr ? Slot(Handle) : NAL_LINK_MODE_UNKNOWN;
  if (Mode == NAL_LINK_MODE_UNKNOWN) {
    switch (NalGetMediaType(Handle)) {
      case kMediaCopper:
        Mode = NalMakeLinkModeCode(NAL_LINK_MODE_COPPER, "Copper");
        break;
      case kMediaFiber:
        Mode = NalMakeLinkModeCode(NAL_LINK_MODE_FIBER, "Fiber");
        break;
      case kMediaSerdes:
        Mode = NalMakeLinkModeCode(NAL_LINK_MODE_SERDES, "SerDes");
        break;
      default:
        break;
    }
  }
  return Mode;
}

NAL_STATUS NalGetSupportedLinkMode(NAL_ADAPTER_HANDLE Handle, u32* Modes, u32* Count) {
  if (Count == nullptr) {
    return NAL_NOT_ENOUGH_SPACE;
  }
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const u32 Capacity = *Count;
  *Count = 0;
  const auto Slot = NalSlots(Handle).GetSupportedLinkMode;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  u32 List[NAL_LINK_MODE_TABLE_ROWS] = {};
  const NAL_STATUS Status = Slot(Handle, List, Count);
  // The list holds 128 codes; a larger count could not be copied from it.
  *Count = std::min(*Count, NAL_LINK_MODE_TABLE_ROWS);
  if (*Count == Capacity && Modes != nullptr) {
    std::memcpy(Modes, List, *Count * sizeof(u32));
    return Status;
  }
  return NAL_NOT_ENOUGH_SPACE;
}

// A mode the adapter does not list is refused: nothing is changed and the
// caller learns that the mode is not available.
NAL_STATUS NalSetLinkMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_MODE Mode) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (NalGetLinkMode(Handle) == Mode) {
    return NAL_SUCCESS;
  }
  u32 Count = 0;
  NalGetSupportedLinkMode(Handle, nullptr, &Count);
  auto* List = static_cast<u32*>(
      NalAllocateMemory(std::max<u32>(Count, 1) * sizeof(u32), __FILE__, __LINE__));
  if (List == nullptr) {
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  NAL_STATUS Status = NalGetSupportedLinkMode(Handle, List, &Count);
  if (Status == NAL_SUCCESS) {
    if (std::find(List, List + Count, Mode) == List + Count) {
      Status = NAL_FEATURE_NOT_SUPPORTED;
    } else {
      const auto Slot = NalSlots(Handle).SetLinkMode;
      Status = Slot != nullptr ? Slot(Handle, Mode) : NAL_NOT_IMPLEMENTED;
    }
  }
  NalFreeMemory(List, __FILE__, __LINE__);
  return Status;
}

// ---- PHY interface ownership ----
//
// Not counted: one release undoes any number of acquires.

NAL_STATUS NalAcquirePhyInterfaceOwnership(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  if (Adapter->PhyInterfaceOwned) {
    return NAL_SUCCESS;
  }
  const auto Slot = Adapter->NalInterface.AcquirePhyInterfaceOwnership;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  const NAL_STATUS Status = Slot(Handle);
  if (Status == NAL_SUCCESS) {
    Adapter->PhyInterfaceOwned = TRUE;
  }
  return Status;
}

NAL_STATUS NalReleasePhyInterfaceOwnership(NAL_ADAPTER_HANDLE Handle) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  if (!Adapter->PhyInterfaceOwned) {
    return NAL_SUCCESS;
  }
  const auto Slot = Adapter->NalInterface.ReleasePhyInterfaceOwnership;
  if (Slot == nullptr) {
    return NAL_NOT_IMPLEMENTED;
  }
  const NAL_STATUS Status = Slot(Handle);
  if (Status == NAL_SUCCESS) {
    Adapter->PhyInterfaceOwned = FALSE;
  }
  return Status;
}
