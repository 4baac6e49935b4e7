// Values the library keeps in the adapter structure for the diagnostics
// library and the modules: the IPsec SA table (the adapter owns its array),
// the caller's context word, the feature parameter, the transmit-buffer
// pool, the packet-buffer keep flag and the adapter mode word.
#include <cstring>

#include "device_ops_i.h"
#include "nalapi.h"

NAL_STATUS NalSetIpSecSaTable(NAL_ADAPTER_HANDLE Handle, NAL_IPSEC_SA_TABLE* Table) {
  const u32 Count = NalGetMaxIpSecSaCount(Handle);
  if (!NAL_HANDLE_VALID(Handle) || Table == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_IPSEC_SA_TABLE& Stored = _NalHandleToStructurePtr(Handle)->IpSecSaTable;
  NAL_IPSEC_SA* Sa = Stored.Sa;
  if (Sa == nullptr) {
    // At least one record, so that a family without SA slots still gets an
    // array to hang the table on.
    const u32 Records = Count != 0 ? Count : 1;
    Sa = static_cast<NAL_IPSEC_SA*>(
        NalAllocateMemory(Records * sizeof(NAL_IPSEC_SA), __FILE__, __LINE__));
    if (Sa == nullptr) {
      return NAL_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(Sa, 0, Records * sizeof(NAL_IPSEC_SA));
  }
  NAL_IPSEC_SA* const CallerSa = Table->Sa;
  Stored = *Table;
  Stored.Sa = Sa;
  if (CallerSa != nullptr) {
    std::memcpy(Sa, CallerSa, Count * sizeof(NAL_IPSEC_SA));
  }
  return NAL_SUCCESS;
}

NAL_STATUS NalGetIpSecSaTable(NAL_ADAPTER_HANDLE Handle, NAL_IPSEC_SA_TABLE* Table) {
  const u32 Count = NalGetMaxIpSecSaCount(Handle);
  if (!NAL_HANDLE_VALID(Handle) || Table == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  const NAL_IPSEC_SA_TABLE& Stored = _NalHandleToStructurePtr(Handle)->IpSecSaTable;
  NAL_IPSEC_SA* const CallerSa = Table->Sa;
  *Table = Stored;
  if (CallerSa != nullptr && Stored.Sa != nullptr) {
    std::memcpy(CallerSa, Stored.Sa, Count * sizeof(NAL_IPSEC_SA));
  }
  Table->Sa = CallerSa;
  return NAL_SUCCESS;
}

void NalSetAdapterContext(NAL_ADAPTER_HANDLE Handle, void* Context) {
  if (NAL_HANDLE_VALID(Handle)) {
    _NalHandleToStructurePtr(Handle)->AdapterContext = Context;
  }
}

void* NalGetAdapterContext(NAL_ADAPTER_HANDLE Handle) {
  return NAL_HANDLE_VALID(Handle) ? _NalHandleToStructurePtr(Handle)->AdapterContext : nullptr;
}

NAL_STATUS NalSetFeatureParameter(NAL_ADAPTER_HANDLE Handle, u32* Parameter) {
  if (!NAL_HANDLE_VALID(Handle) || Parameter == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  _NalHandleToStructurePtr(Handle)->FeatureParameter = *Parameter;
  return NAL_SUCCESS;
}

NAL_STATUS NalGetFeatureParameter(NAL_ADAPTER_HANDLE Handle, u32* Parameter) {
  if (!NAL_HANDLE_VALID(Handle) || Parameter == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  *Parameter = _NalHandleToStructurePtr(Handle)->FeatureParameter;
  return NAL_SUCCESS;
}

NAL_TRANSMIT_BUFFER_POOL* NalGetTransmitBufferPool(NAL_ADAPTER_HANDLE Handle) {
  return NAL_HANDLE_VALID(Handle) ? &_NalHandleToStructurePtr(Handle)->TransmitBufferPool : nullptr;
}

NAL_TRANSMIT_BUFFER_ENTRY* NalGetTransmitBufferEntry(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  NAL_TRANSMIT_BUFFER_POOL* Pool = NalGetTransmitBufferPool(Handle);
  if (Pool == nullptr || Pool->Entries == nullptr || Index >= Pool->Count) {
    return nullptr;
  }
  return &Pool->Entries[Index];
}

// Called by module code on the structure it holds: the structure itself is
// checked, not the handle table.
void NalSetKeepPacketBufferAllocation(NAL_ADAPTER_HANDLE Handle, u8 Keep) {
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  if (_NalIsAdapterStructureValid(Adapter, __FILE__, __LINE__)) {
    Adapter->KeepPacketBufferAllocation = Keep;
  }
}

NAL_STATUS NalGetAdapterMode(NAL_ADAPTER_HANDLE Handle, u32* Mode) {
  const NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  if (!_NalIsAdapterStructureValid(Adapter, __FILE__, __LINE__)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Mode == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  *Mode = Adapter->AdapterMode;
  return NAL_SUCCESS;
}

// Only the modes 0, 1 and 3 exist.
NAL_STATUS NalSetAdapterMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  NAL_ADAPTER_STRUCTURE* Adapter = _NalHandleToStructurePtr(Handle);
  if (!_NalIsAdapterStructureValid(Adapter, __FILE__, __LINE__)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Mode != 0 && Mode != 1 && Mode != 3) {
    return NAL_INVALID_PARAMETER;
  }
  Adapter->AdapterMode = Mode;
  return NAL_SUCCESS;
}
