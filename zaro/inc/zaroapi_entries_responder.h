// The entries over the responder protocol, the multi-adapter, multi-queue
// and time-to-link engines. Their source, zaro/src/zaroapi_responder.cpp, is
// part of the library when the library's sources define those engines.
#pragma once

#include "zaroentries.h"

ZARO_STATUS _ZaroRunNetworkTest(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                u32 PacketCount, u8 RetryOnMissingPacket, ZARO_EVENT* Stop);
// Test id 12: a lock-step exchange with a responder found on the wire,
// three tries.
ZARO_STATUS ZaroTestNetwork(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
// The network test at every speed the adapter advertises (PacketCount 0:
// the per-speed defaults), checking the speed the link reached.
ZARO_STATUS ZaroTestMultispeed(ADAPTER_NODE* Node, u32 PacketCount, u8 RetryOnMissingPacket,
                               ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestTimeToLink(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                               ZARO_EVENT* Stop);

ZARO_STATUS ZaroFindResponder(ADAPTER_NODE* Node, u8* ResponderAddress,
                              NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT* Stop);
ZARO_STATUS ZaroSendCommandPacket(ADAPTER_NODE* Node, u8* Destination, u32 Code, u8* Data,
                                  u32 DataLength);
ZARO_STATUS ZaroTestDualAdapterSenderResponder(ADAPTER_NODE* Sender, ADAPTER_NODE* Responder,
                                               ZARO_TXRX_PARAMETERS* Params,
                                               NAL_LINK_SETTINGS* LinkSettings, u16 DataLength,
                                               u8* Data, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestPeerSenderResponder(ADAPTER_NODE* Node, NAL_DEVICE_LOCATION* PeerLocation,
                                        ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestCountedTransmit(ADAPTER_NODE* Node, u32 Speed, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestCountedReceive(ADAPTER_NODE* Node, u32 Speed, u64 Packets, ZARO_EVENT* Stop,
                                   void* Results);

ZARO_STATUS ZaroTestMultiAdapterTransmitAndReceive(ZARO_TXRX_PARAMETERS* Params,
                                                   NAL_LINK_SETTINGS* LinkSettings, u16 DataLength,
                                                   u8* Data, ZARO_EVENT* Stop);
ZARO_STATUS ZaroTestMultipleAdapterExternalLoopback(ZARO_TXRX_PARAMETERS Params, u32 Argument,
                                                    ZARO_EVENT* Stop);
ZARO_STATUS ZaroMultiQueueReceive(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                  ZARO_EVENT* Stop);
