// Dovra security offloads: Macshield and the IPsec SA tables
// (dovra_i_security.cpp). The offload mode switches them on and off; open
// installs the offload defaults.
#pragma once

#include "dovra_i.h"

// Receive SA table selects of the receive index register, in place.
inline constexpr u32 NAL_DOVRA_IPSEC_RX_ADDRESS_TABLE = 2;
inline constexpr u32 NAL_DOVRA_IPSEC_RX_SPI_TABLE = 4;
inline constexpr u32 NAL_DOVRA_IPSEC_RX_KEY_TABLE = 6;
inline constexpr u32 NAL_DOVRA_IPSEC_RX_ADDRESSES = 128;
inline constexpr u32 NAL_DOVRA_IPSEC_SA_ENTRIES = 1024;

NAL_STATUS _NalDovraSetupMacshield(NAL_ADAPTER_HANDLE Handle, u8 LoadDefaults, u8 Enable);
NAL_STATUS _NalDovraSetDefaultMacshieldConfig(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetupIpSec(NAL_ADAPTER_HANDLE Handle, u8 LoadDefaults, u8 Enable);
u32 _NalDovraGetMaxIpSecSaCount(NAL_ADAPTER_HANDLE Handle);
u32 _NalDovraGetUsedIpSecSaCount(NAL_ADAPTER_HANDLE Handle);
// _NalDovraSetupOffloadDefaults (open's offload defaults) is declared in dovra_i.h.

// Entry transfers between the index registers' staging words and the
// tables; a transfer that never completes is only reported.
void NalIpSecLoadRxSaTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Table);
void NalIpSecStoreRxSaTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Table);
void NalIpSecStoreTxSaTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index);
void NalIpSecLoadTxSaTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index);
