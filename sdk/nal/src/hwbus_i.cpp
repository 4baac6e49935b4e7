// The configuration-read bus scan: every bus, device and function probed
// through configuration reads.
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevice.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

constexpr u32 kMaxBuses = 256;
constexpr u32 kMaxDevices = 32;
constexpr u32 kMaxFunctions = 8;
constexpr u32 kScanAttempts = 5;
constexpr u32 kMultiFunctionBit = 0x00800000;  // header-type bit 7 in dword 3

// Present when dword 0 reads neither all ones (no device answers) nor 0 (the
// driver channel is closed: reads succeed with 0).
bool _NalIsFunctionPresent(u32 Packed) {
  u32 Id = 0xFFFFFFFF;
  _NalReadPciConfig32Os(_NalPackedOnly(Packed), 0, &Id);
  return Id != 0xFFFFFFFF && Id != 0;
}

bool _NalIsMultiFunction(u32 Packed) {
  u32 Header = 0;
  _NalReadPciConfig32Os(_NalPackedOnly(Packed), 3, &Header);
  return Header != 0xFFFFFFFF && (Header & kMultiFunctionBit) != 0;
}

// Walks every present function in bus/device/function order; Visit returns
// false to stop the walk.
template <typename Visitor>
void _NalWalkPciFunctions(Visitor Visit) {
  for (u32 Bus = 0; Bus < kMaxBuses; Bus++) {
    for (u32 Device = 0; Device < kMaxDevices; Device++) {
      u32 Packed = NalMakePciLocation(0, Bus, Device, 0);
      if (!_NalIsFunctionPresent(Packed)) continue;
      if (!Visit(Packed)) return;
      if (!_NalIsMultiFunction(Packed)) continue;
      for (u32 Function = 1; Function < kMaxFunctions; Function++) {
        Packed = NalMakePciLocation(0, Bus, Device, Function);
        if (_NalIsFunctionPresent(Packed) && !Visit(Packed)) return;
      }
    }
  }
}

u16 _NalCountPciDevices() {
  u16 Count = 0;
  _NalWalkPciFunctions([&](u32) {
    Count++;
    return true;
  });
  return Count;
}

// Writes the packed word of at most *Count records; *Count receives the
// number written.
void _NalFillPciDeviceList(NAL_DEVICE_LOCATION* Locations, u16* Count) {
  u16 Capacity = *Count;
  u16 Written = 0;
  if (Capacity != 0) {
    _NalWalkPciFunctions([&](u32 Packed) {
      Locations[Written].Pci.Location = Packed;
      Written++;
      return Written < Capacity;
    });
  }
  *Count = Written;
}

}  // namespace

// ---- Configuration-read bus scan ----

NAL_STATUS NalScanPciBus(NAL_DEVICE_LOCATION* Locations, u32* Count) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS Status = NAL_SUCCESS;
  for (u32 Attempt = 0; Attempt < kScanAttempts; Attempt++) {
    u32 Found = 0;
    if (Locations == nullptr) {
      Found = _NalCountPciDevices();
      *Count = Found;
      Status = NAL_NOT_ENOUGH_SPACE;
    } else {
      u16 Filled = static_cast<u16>(*Count > 0xFFFF ? 0xFFFF : *Count);
      _NalFillPciDeviceList(Locations, &Filled);
      Found = Filled;
      Status = NAL_SUCCESS;
    }
    if (Found != 0) break;
    NalDebugPrint(NAL_DEBUG_PCI, "Reattempting scan of PCI bus - no devices were located.\n");
  }
  return Status;
}

NAL_STATUS NalGetHighestPciFunctionNumber(NAL_DEVICE_LOCATION* Location, u32* Highest) {
  if (Location == nullptr || Highest == nullptr) return NAL_INVALID_PARAMETER;
  u32 Count = 0;
  NAL_STATUS Status = NalScanPciBus(nullptr, &Count);
  if (Status != NAL_NOT_ENOUGH_SPACE) return Status;
  auto* List = static_cast<NAL_DEVICE_LOCATION*>(
      NalAllocateMemory(Count * sizeof(NAL_DEVICE_LOCATION), __FILE__, __LINE__));
  if (List == nullptr) return NAL_NOT_ENOUGH_SPACE;
  Status = NalScanPciBus(List, &Count);
  *Highest = 0;
  u32 Wanted = Location->Pci.Location;
  for (u32 i = 0; i < Count; i++) {
    u32 Packed = List[i].Pci.Location;
    if (NalPciLocationSegment(Packed) == NalPciLocationSegment(Wanted) &&
        NalPciLocationBus(Packed) == NalPciLocationBus(Wanted) &&
        NalPciLocationDevice(Packed) == NalPciLocationDevice(Wanted) &&
        NalPciLocationFunction(Packed) > *Highest) {
      *Highest = NalPciLocationFunction(Packed);
    }
  }
  NalFreeMemory(List, __FILE__, __LINE__);
  return Status;
}
