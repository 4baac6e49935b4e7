// Register access shared by several families: the MSI and MSI-X capability
// and table, MAC registers through a window in PCI configuration space, and
// small register-value helpers.
#include <cstring>
#include <vector>

#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalpciexp.h"

namespace {

constexpr u8 kMsixCapabilityId = 0x11;
constexpr u8 kMsiCapabilityId = 0x05;
constexpr u32 kConfigSpaceDwords = 1024;

// The device's whole configuration space, zero where it could not be read.
std::vector<u32> ReadConfigSpace(NAL_ADAPTER_STRUCTURE* Adapter) {
  std::vector<u32> Space(kConfigSpaceDwords, 0);
  NalReadPciExConfigSpace(Adapter->DeviceLocation, Space.data(), kConfigSpaceDwords);
  return Space;
}

u32 DwordAt(const std::vector<u32>& Space, u32 ByteOffset) {
  return ByteOffset / 4 < Space.size() ? Space[ByteOffset / 4] : 0;
}

}  // namespace

// ---- MSI-X table ----

NAL_STATUS _NalGenericReadMsixRegister32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value) {
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  if (Adapter->MsixVirtualAddress == 0) {
    return NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  *Value = NalReadRegister32(static_cast<u32>(Adapter->MsixVirtualAddress + 4 * Index));
  return NAL_SUCCESS;
}

NAL_STATUS _NalGenericWriteMsixRegister32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value) {
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  if (Adapter->MsixVirtualAddress == 0) {
    return NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  NalWriteRegister32(static_cast<u32>(Adapter->MsixVirtualAddress + 4 * Index), Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalGenericGetMsixCapability(NAL_ADAPTER_HANDLE Handle, u32* VectorMask,
                                        u64* TableBarAddress, u32* TableOffset,
                                        u32* CapabilityOffset, BOOLEAN* Present) {
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  *Present = FALSE;
  *VectorMask = 0;
  std::vector<u32> Space = ReadConfigSpace(Adapter);
  u32 Offset = 0;
  const u8* Capability =
      NalFindPciCapability(reinterpret_cast<u8*>(Space.data()), kMsixCapabilityId, &Offset);
  *CapabilityOffset = Offset;
  if (Capability == nullptr) {
    *TableBarAddress = 0;
    *TableOffset = 0;
    return NAL_SUCCESS;
  }
  const u32 TableRegister = DwordAt(Space, Offset + 4);
  const u32 Bir = TableRegister & 0x3;
  const u32 Bar = DwordAt(Space, 0x10 + 4 * Bir);
  u64 Address = Bar;
  if ((Bar & 0x6) != 0) {  // a 64-bit BAR: the next dword is the upper half
    Address |= static_cast<u64>(DwordAt(Space, 0x14 + 4 * Bir)) << 32;
  }
  *TableBarAddress = Address;
  *TableOffset = TableRegister & ~0x3u;
  *Present = TRUE;
  *VectorMask = NalGetExtendedInterruptMask(Handle);
  return NAL_SUCCESS;
}

NAL_STATUS _NalGenericGetMsiCapability(NAL_ADAPTER_HANDLE Handle, u32* CapabilityOffset,
                                       BOOLEAN* Present) {
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  std::vector<u32> Space = ReadConfigSpace(Adapter);
  u32 Offset = 0;
  const u8* Capability =
      NalFindPciCapability(reinterpret_cast<u8*>(Space.data()), kMsiCapabilityId, &Offset);
  *Present = Capability != nullptr ? TRUE : FALSE;
  *CapabilityOffset = Offset;
  return NAL_SUCCESS;
}

// ---- MAC registers through configuration space ----

namespace {

// One register access through the window: address phase, data phase,
// enable cleared again, all under the window's lock.
template <typename DataPhase>
NAL_STATUS CsrAccess(NAL_ADAPTER_HANDLE Handle, u32 Offset, DataPhase Data,
                     const char* ClearFailedFormat) {
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  NAL_CSR_CONFIG_WINDOW& Window = Adapter->CsrConfigWindow;
  NalAcquireSpinLock(&Window.Lock);
  if (Window.AddressRegister == 0 || Window.DataRegister == 0 || Window.EnableMask == 0) {
    NalDebugPrint(0x2, "Improper PCI I/O registers configuration\n");
    NalReleaseSpinLock(&Window.Lock);
    return NAL_INVALID_PARAMETER;
  }
  NAL_STATUS Status = NalWritePciExConfigDword(Adapter->DeviceLocation, Window.AddressRegister,
                                               Offset | Window.EnableMask);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(0x2, "Setting address for the CSR register #%08X failed (#%08X)\n", Offset,
                  Status);
    NalReleaseSpinLock(&Window.Lock);
    return Status;
  }
  Status = Data(Adapter->DeviceLocation, Window.DataRegister);
  if (Status != NAL_SUCCESS) {
    NalReleaseSpinLock(&Window.Lock);
    return Status;
  }
  Status = NalWritePciExConfigDword(Adapter->DeviceLocation, Window.AddressRegister,
                                    Offset & ~Window.EnableMask);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(0x2, ClearFailedFormat, Status);
  }
  NalReleaseSpinLock(&Window.Lock);
  return Status;
}

}  // namespace

NAL_STATUS _NalReadCsrThroughConfigSpace(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  return CsrAccess(
      Handle, Offset,
      [=](NAL_DEVICE_LOCATION Location, u32 DataRegister) {
        const NAL_STATUS Status = NalReadPciExConfigDword(Location, DataRegister, Value);
        if (Status != NAL_SUCCESS) {
          NalDebugPrint(0x2, "Reading the CSR register #%08X value failed (#%08X)\n", Offset,
                        Status);
        }
        return Status;
      },
      "Clearing PCI I/O enable flag failed (#%08X)\n");
}

NAL_STATUS _NalWriteCsrThroughConfigSpace(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  return CsrAccess(
      Handle, Offset,
      [=](NAL_DEVICE_LOCATION Location, u32 DataRegister) {
        const NAL_STATUS Status = NalWritePciExConfigDword(Location, DataRegister, Value);
        if (Status != NAL_SUCCESS) {
          NalDebugPrint(0x2, "Setting new value for the CSR register #%08X failed (#%08X)\n",
                        Offset, Status);
        }
        return Status;
      },
      "Clearing PCI I/O enable flag flaied (#%08X)\n");
}

// ---- Register-value helpers ----

u32 NalReadMacRegister32Value(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 Value = 0;
  if (NalReadMacRegister32(Handle, Offset, &Value) != NAL_SUCCESS) {
    return 0;
  }
  return Value;
}

u64 NalReadMacRegister64(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  const u64 High = NalReadMacRegister32Value(Handle, Offset + 4);
  const u64 Low = NalReadMacRegister32Value(Handle, Offset);
  return (High << 32) + Low;
}

u16 _NalReadPciExWord(NAL_ADAPTER_HANDLE Handle, u32 ByteOffset) {
  u8 Bytes[2] = {0, 0};
  if (NalReadPciExConfigBytes(_NalHandleToStructurePtr(Handle)->DeviceLocation, ByteOffset, 2,
                              Bytes) != NAL_SUCCESS) {
    return 0;
  }
  return static_cast<u16>(Bytes[1] << 8 | Bytes[0]);
}

void _NalWritePciExWord(NAL_ADAPTER_HANDLE Handle, u32 ByteOffset, u16 Value) {
  NalWritePciExConfigWord(_NalHandleToStructurePtr(Handle)->DeviceLocation, ByteOffset, Value);
}
