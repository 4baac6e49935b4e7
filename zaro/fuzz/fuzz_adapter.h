// An adapter for the diagnostics library's fuzz targets: a zeroed adapter
// structure entered in the handle table, whose slots a target fills, and a
// node on it prepared for frame building. The library is started on the
// simulated machine, so delays are clock waits and cost no real time.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "naladapter.h"
#include "nalapi.h"
#include "nallibrary.h"
#include "zarodiag.h"
#include "zaropacket.h"

namespace zarofuzz {

inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline constexpr u8 kNodeMac[6] = {0x02, 0x7E, 0x57, 0x00, 0x00, 0x21};

class FuzzAdapter {
 public:
  FuzzAdapter() : adapter_(_NalAllocateAdapterStructure()), handle_(adapter_) {
    if (NalInitializeOs() != NAL_SUCCESS) Fail("the library does not start");
    adapter_->Signature = _NalGetAdapterSignature(adapter_);
    _NalSetDefaultLinkSettings(&adapter_->LinkSettings);
    adapter_->MaximumPacketSize = ZARO_PACKET_BUFFER_SIZE;
    if (!_NalAddAdapterHandle(handle_)) Fail("no handle");
    memset(&node_, 0, sizeof(node_));
    node_.AdapterHandle = handle_;
    memcpy(node_.MacAddress, kNodeMac, 6);
    _ZaroInitializeRandomDataTable(&node_, 1);
    if (_ZaroAllocatePacketHeaders(&node_) != 0) Fail("no packet headers");
  }
  FuzzAdapter(const FuzzAdapter&) = delete;
  FuzzAdapter& operator=(const FuzzAdapter&) = delete;

  NAL_ADAPTER_INTERFACE& slots() { return adapter_->NalInterface; }
  NAL_ADAPTER_STRUCTURE* adapter() { return adapter_; }
  ADAPTER_NODE* node() { return &node_; }

 private:
  NAL_ADAPTER_STRUCTURE* adapter_;
  NAL_ADAPTER_HANDLE handle_;
  ADAPTER_NODE node_;
};

}  // namespace zarofuzz
