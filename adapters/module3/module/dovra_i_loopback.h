// The Dovra module's loopback modes. They have no slot of their own: the
// mode travels in NAL_LINK_SETTINGS.LoopbackMode, the link reset applies it
// with _NalDovraSetLoopbackMode and the link state reports it with
// _NalDovraGetLoopbackMode. The active mode is always read from the
// hardware, never kept.
#pragma once

#include "dovra_i.h"

inline constexpr u32 NAL_DOVRA_LOOPBACK_NONE = 0;
inline constexpr u32 NAL_DOVRA_LOOPBACK_MAC = 1;
inline constexpr u32 NAL_DOVRA_LOOPBACK_PHY = 2;
inline constexpr u32 NAL_DOVRA_LOOPBACK_TRANSCEIVER = 3;
inline constexpr u32 NAL_DOVRA_LOOPBACK_EXTERNAL = 4;

// Polls of side-band 0x5054 bit 31 (the DovraF SFP+ transceiver set-up):
// this many reads, 10 us apart, before it gives up with 0xC86A0004.
inline constexpr u32 NAL_DOVRA_SB_RESTART_POLLS = 1000;

NAL_STATUS _NalDovraSetLoopbackMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
NAL_STATUS _NalDovraGetLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);
NAL_STATUS _NalDovraRevertLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);
NAL_STATUS _NalDovraApplyLoopbackMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);

NAL_STATUS _NalDovraSetMacLoopback(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraClearMacLoopback(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetPhyLoopback(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraClearPhyLoopback(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetTransceiverLoopback(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraClearTransceiverLoopback(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetExternalLoopback(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraClearExternalLoopback(NAL_ADAPTER_HANDLE Handle);

// DovraA: the Brolsey power bits that go with MAC loopback.
void _NalDovraBrolseySetMacLoopbackPower(NAL_ADAPTER_HANDLE Handle);
void _NalDovraBrolseyClearMacLoopbackPower(NAL_ADAPTER_HANDLE Handle);
