// Feeds arbitrary receive write-backs to the readers of their security and
// RSS results, on a DovraB and on a DovraA, and arbitrary packet sizes and
// counts to the blast sizing. The readers must answer a status and touch
// nothing but the flag word and the kept hash; the sizing must answer a
// status with counts that fit the rings it allows.
//
// Input: the 16-byte descriptor, then the packet size, count, queue count
// and largest allocation as little-endian words (missing bytes read 0).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dovra_fuzz_adapter.h"
#include "dovra_txrx_offload.h"
#include "nalcodes.h"

namespace {

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32, u32* value) {
  *value = 0;
  return NAL_SUCCESS;
}
NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32, u32) {
  return NAL_SUCCESS;
}

u32 WordAt(const uint8_t* data, size_t size, size_t at) {
  u32 v = 0;
  for (size_t i = 0; i < 4 && at + i < size; i++) v |= static_cast<u32>(data[at + i]) << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NAL_ADAPTER_STRUCTURE* adapter = DovraFuzzAdapter(ReadRegister, WriteRegister);
  u8 descriptor[16] = {};
  std::memcpy(descriptor, data, size < 16 ? size : 16);
  for (NAL_MAC_TYPE mac : {NAL_DOVRAB, NAL_DOVRAA}) {
    adapter->MacType = mac;
    adapter->LastReceiveHash = 0;
    u32 flags = 0;
    NAL_STATUS ipsec = _NalDovraGetRxIpSecStatus(adapter, 0, descriptor, &flags);
    if (ipsec == NAL_FEATURE_NOT_ENABLED_IN_HW) {
      _NalDovraGetRxMacshieldStatus(adapter, 0, descriptor, &flags);
    }
    const NAL_STATUS rss = _NalDovraGetRxRssStatus(adapter, 0, descriptor, &flags);
    if (rss != NAL_SUCCESS && adapter->LastReceiveHash != 0) std::abort();
    if ((flags & ~0x07877000u) != 0) std::abort();
  }
  const u32 packet = WordAt(data, size, 16), count = WordAt(data, size, 20);
  const u32 queues = WordAt(data, size, 24) % 129, allocation = WordAt(data, size, 28);
  NAL_DOVRA_BLAST_PLAN plan = {};
  if (_NalDovraPlanTxBlast(NAL_DOVRAB, queues, packet, count, allocation, &plan) == NAL_SUCCESS) {
    if (plan.SlotsPerBuffer == 0 || plan.DescriptorsPerQueue > 8192 ||
        u64{plan.DescriptorsPerQueue} * 16 > allocation ||
        u64{plan.SlotSize} * plan.SlotsPerBuffer > plan.BufferSize) {
      std::abort();
    }
  }
  return 0;
}
