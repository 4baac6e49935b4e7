// Dovra receive classifiers and PF-side VF services (dovra_i_filters.cpp)
// and the receive-address, VLAN, pool and promiscuous operations
// (dovra_i_rxaddr.cpp). The offload mode switches the classifiers on and
// off.
#pragma once

#include "dovra_i.h"
#include "dovra_ssort.h"
#include "nalapi.h"
#include "nalregbits.h"

// Register access of the security, filter and receive-side files.
namespace dovra_rx {
using nalreg::Read;
using nalreg::Write;
inline void Update(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Set, u32 Clear) {
  Write(Handle, Offset, (Read(Handle, Offset) & ~Clear) | Set);
}
inline NAL_MAC_TYPE MacType(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType;
}
}  // namespace dovra_rx

NAL_STATUS _NalDovraSetupTupleFilters(NAL_ADAPTER_HANDLE Handle, u8 Enable);
NAL_STATUS _NalDovraSetDefaultTupleFilters(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetupStreamsortFilters(NAL_ADAPTER_HANDLE Handle, u8 Enable);
void _NalDovraRemoveStreamsortFilter(NAL_ADAPTER_HANDLE Handle, struct dovra_ssort_input* Input,
                                     u16 SoftIndex, u8 Perfect);
NAL_STATUS _NalDovraGetRssHwSpecs(NAL_ADAPTER_HANDLE Handle, u32* QueueCount, u32* TableSize);
NAL_STATUS _NalDovraSetupRss(NAL_ADAPTER_HANDLE Handle, u8 Enable);
NAL_STATUS _NalDovraFillRssRedirectionTable(NAL_ADAPTER_HANDLE Handle);
u32 _NalDovraGetRssRedirectionTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index);
NAL_STATUS _NalDovraConfigureBcn(NAL_ADAPTER_HANDLE Handle, u8 Queue, u8 Filter, u16 EtherType,
                                 BOOLEAN Enable);
NAL_STATUS _NalDovraSetupBcnFilter(NAL_ADAPTER_HANDLE Handle, u8 Enable);
u32 _NalDovraGetMaxFilterCount(NAL_ADAPTER_HANDLE Handle, u32 Kind);
BOOLEAN _NalDovraIsReceiveAddressPresent(NAL_ADAPTER_HANDLE Handle, u8* Address, u32 Queue);
NAL_STATUS NalDovraEnableRxFcoeFiltering(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalDovraSetFcoeLegacyMode(NAL_ADAPTER_HANDLE Handle, BOOLEAN Legacy);
NAL_STATUS _NalDovraSendMailboxMessage(NAL_ADAPTER_HANDLE Handle, NAL_MAILBOX_MESSAGE* Message);
NAL_STATUS _NalDovraReceiveMailboxMessage(NAL_ADAPTER_HANDLE Handle,
                                          NAL_MAILBOX_MESSAGE* Message);
u32 _NalDovraGetNumOfSupportedVfs(NAL_ADAPTER_HANDLE Handle);

// ---- Receive addresses, VLAN filtering, pools (dovra_i_rxaddr.cpp) ----

NAL_STATUS _NalDovraSetReceiveAddress(NAL_ADAPTER_HANDLE Handle, u8* Address, u32 Entry);
NAL_STATUS _NalDovraGetReceiveAddress(NAL_ADAPTER_HANDLE Handle, u32 Entry, u8* Address,
                                      u64* Pools, BOOLEAN* Valid);
NAL_STATUS _NalDovraEnableVlanFiltering(NAL_ADAPTER_HANDLE Handle, BOOLEAN On);
BOOLEAN _NalDovraIsVlanIdEnabled(NAL_ADAPTER_HANDLE Handle, u32 VlanId);
NAL_STATUS _NalDovraSetQuepartMode(NAL_ADAPTER_HANDLE Handle, BOOLEAN On);
NAL_STATUS _NalDovraGetQuepartCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Pools,
                                           u32* QueuesPerPool, BOOLEAN* ByDivision);
NAL_STATUS _NalDovraSetPromiscuousMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);
NAL_STATUS _NalDovraSetStoreBadPacket(NAL_ADAPTER_HANDLE Handle, BOOLEAN On);
NAL_STATUS _NalDovraDovraAClearQueueControlFlags(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraClearQueueControlFlags(NAL_ADAPTER_HANDLE Handle);
