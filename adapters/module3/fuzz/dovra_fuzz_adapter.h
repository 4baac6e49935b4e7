// A bare adapter whose register slots are the fuzz target's own, for the
// hardware code's record to read the input through.
#pragma once

#include "naladapter.h"

inline NAL_ADAPTER_STRUCTURE* DovraFuzzAdapter(NAL_STATUS (*read)(NAL_ADAPTER_HANDLE, u32, u32*),
                                               NAL_STATUS (*write)(NAL_ADAPTER_HANDLE, u32, u32)) {
  NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
  a->Signature = _NalGetAdapterSignature(a);
  a->NalInterface.ReadMacRegister32 = read;
  a->NalInterface.WriteMacRegister32 = write;
  (void)_NalAddAdapterHandle(a);
  return a;
}
