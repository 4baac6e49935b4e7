// The protocol-engine bring-up and the iWARP loopback resources of the
// Fenra module: the engine's CQP, HMC, CCQ, CEQ 0 and AEQ for the PE tests,
// and per connection end the ARP, local MAC/IP and APBVT entries, a
// protection domain, a completion queue and a queue pair, with the STag
// registration, posting and completion polling the iWARP loopback test uses.
#pragma once

#include "fenriw.h"
#include "fenriw_hmc.h"
#include "fenriw_user.h"
#include "naltypes.h"

// ---- Registers and limits ----

inline constexpr u32 NAL_FENRA_PE_ENABLE_REGISTER = 0x000B81A0;  // bit 0: engine enabled
inline constexpr u32 NAL_FENRA_VSI_RDMA_REGISTER = 0x0020D800;   // + 4 x VSI
inline constexpr u32 NAL_FENRA_VSI_LOOPBACK_REGISTER = 0x00209800;  // + 4 x VSI
inline constexpr u32 NAL_FENRA_VSI_RDMA_ENABLE = 0x2;
inline constexpr u32 NAL_FENRA_VSI_UDA_ENABLE = 0x2C;
inline constexpr u32 NAL_FENRA_VSI_LOOPBACK_ENABLE = 0x00100000;
inline constexpr u16 NAL_FENRA_PE_MAX_VSI = 383;
inline constexpr u32 NAL_FENRA_PE_CEQ_MAX_ELEMENTS = 0x1FFFF;
inline constexpr u32 NAL_FENRA_PE_AEQ_MAX_ELEMENTS = 0x7FFFF;
inline constexpr u32 NAL_FENRA_PE_CQP_SQ_SIZE = 4;
inline constexpr u32 NAL_FENRA_PE_CCQ_SIZE = 4;
inline constexpr u32 NAL_FENRA_PE_QP_COUNT = 128;  // queue pairs the HMC is sized for
inline constexpr u32 NAL_FENRA_IWARP_CQ_SIZE = 32;
inline constexpr u32 NAL_FENRA_IWARP_SQ_SIZE = 32;
inline constexpr u32 NAL_FENRA_IWARP_RQ_SIZE = 32;
inline constexpr u32 NAL_FENRA_IWARP_AUX_BYTES = 348;
inline constexpr u8 NAL_FENRA_IWARP_IP_TABLE_SIZE = 64;

// Debug categories of this unit.
inline constexpr u32 NAL_FENRA_PE_DEBUG_ENGINE = 0x2000000;
inline constexpr u32 NAL_FENRA_PE_DEBUG_STEP = 0x2000200;

// Actions of _NalFenraManagePeIpTable.
inline constexpr u32 NAL_FENRA_IP_TABLE_ALLOCATE = 0;
inline constexpr u32 NAL_FENRA_IP_TABLE_ALLOCATE_AND_ADD = 1;
inline constexpr u32 NAL_FENRA_IP_TABLE_DELETE = 2;

// ---- Records ----

// One end of a connection as the caller describes it.
typedef struct _NAL_FENRA_IWARP_QP_PARAMETERS {
  u8* LocalMacAddress;  // 6 bytes
  u16 ArpTableIndex;
  u32 LocalIpv4Address;  // as a number: 192.168.1.1 is 0xC0A80101
  u32 PeerIpv4Address;
  u16 LocalTcpPort;
  u16 PeerTcpPort;
  u16 ProtectionDomainId;
  u32 QueuePairId;
  u32 CompletionQueueId;
  fenriw_tcp_offload_info* TcpInfo;      // NULL: the defaults
  fenriw_iwarp_offload_info* IwarpInfo;  // NULL: the defaults
} NAL_FENRA_IWARP_QP_PARAMETERS;

// One end's resources (zeroed by the caller). Each recorded field marks its
// step as done, so the free undoes only what was made.
typedef struct _NAL_FENRA_IWARP_RESOURCES {
  u8 MacAddress[6];
  u32 LocalIpv4Address;
  u32 PeerIpv4Address;
  u16 LocalTcpPort;
  u16 PeerTcpPort;
  u16 ArpTableIndex;
  u8 IpTableIndex;
  u8 ArpEntryAdded;  // the ARP step's own mark (index 0 is a valid index)
  fenriw_sc_pd Pd;
  fenriw_sc_qp Qp;
  fenriw_sc_cq Cq;
} NAL_FENRA_IWARP_RESOURCES;

// A registered buffer.
typedef struct _NAL_FENRA_STEERING_TAG {
  void* BufferAddress;
  u64 PhysicalAddress;
  u32 Length;
  fenriw_sc_pd* Pd;
  u32 StagIndex;
  u16 AccessRights;
  u32 Reserved;
} NAL_FENRA_STEERING_TAG;

// ---- The engine's device record ----

// The RDMA device of the adapter (the module allocates it at open).
fenriw_sc_dev* _NalFenraGetRdmaDevice(NAL_ADAPTER_HANDLE Handle);

// ---- Bring-up and teardown ----

NAL_STATUS _NalFenraInitializeProtocolEngine(NAL_ADAPTER_HANDLE Handle, u16 VsiIndex, u8 IsPf);
NAL_STATUS _NalFenraReleaseProtocolEngine(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalFenraIsProtocolEngineEnabled(NAL_ADAPTER_HANDLE Handle, u8 IsPf);
NAL_STATUS _NalFenraInitializeProtocolEngineSharedCodeDevice(NAL_ADAPTER_HANDLE Handle, u8 IsPf);
NAL_STATUS _NalFenraFreeProtocolEngineSharedCodeDevice(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraEnableProtocolEngineForVsi(NAL_ADAPTER_HANDLE Handle, u16 VsiIndex, u8 Rdma,
                                               u8 Uda);
NAL_STATUS _NalFenraEnableVsiLoopback(NAL_ADAPTER_HANDLE Handle, u16 VsiIndex, u8 Enable,
                                      u32 Unused);
NAL_STATUS _NalFenraInitializePeControlQueuePair(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraDestroyPeControlQueuePair(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraAllocateHmcForProtocolEngine(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraFreeHmcForProtocolEngine(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraInitializePeControlCompletionQueue(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraDestroyPeControlCompletionQueuePair(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraInitializePeControlCompletionEventQueue(NAL_ADAPTER_HANDLE Handle, u32 Count);
NAL_STATUS _NalFenraDestroyPeControlCompletionEventQueue(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraInitializePeAsynchronousEventQueue(NAL_ADAPTER_HANDLE Handle, u32 Count);
NAL_STATUS _NalFenraDestroyPeAsynchronousEventQueue(NAL_ADAPTER_HANDLE Handle);

// ---- Loopback resources ----

NAL_STATUS _NalFenraManagePeArpTable(NAL_ADAPTER_HANDLE Handle, const u8* MacAddress, u16 Index);
NAL_STATUS _NalFenraAllocatePeIpTableEntry(NAL_ADAPTER_HANDLE Handle, u8* Index);
NAL_STATUS _NalFenraManagePeIpTable(NAL_ADAPTER_HANDLE Handle, const u8* MacAddress, u32 Ipv4,
                                    u64 Ipv6High, u64 Ipv6Low, u32 Action, u8* Index);
NAL_STATUS _NalFenraCreateProtectionDomain(NAL_ADAPTER_HANDLE Handle, u16 PdId, fenriw_sc_pd* Pd);
NAL_STATUS _NalFenraManageAcceleratedPortBitVectorTable(NAL_ADAPTER_HANDLE Handle, u16 Port,
                                                        u8 Add);
NAL_STATUS _NalFenraInitializePeCompletionQueue(NAL_ADAPTER_HANDLE Handle, u32 CqId,
                                                fenriw_sc_cq* Cq);
NAL_STATUS _NalFenraDestroyPeCompletionQueue(NAL_ADAPTER_HANDLE Handle, fenriw_sc_cq* Cq);
NAL_STATUS _NalFenraInitializePeQueuePair(NAL_ADAPTER_HANDLE Handle, fenriw_sc_pd* Pd,
                                          fenriw_qp_host_ctx_info* Context, u32 QpId,
                                          fenriw_sc_qp* Qp);
NAL_STATUS _NalFenraDestroyPeQueuePair(NAL_ADAPTER_HANDLE Handle, fenriw_sc_qp* Qp);
NAL_STATUS _NalFenraManagePeQuadHashEntry(NAL_ADAPTER_HANDLE Handle, u32 Type, u32 QpId, u32 Vlan,
                                          u32 LocalIpv4, u32 PeerIpv4, u16 LocalPort,
                                          u16 PeerPort, u8 Add);
void _NalFenraSetDefaultTcpOffloadInfo(fenriw_tcp_offload_info* Tcp);
void _NalFenraSetDefaultIwarpOffloadInfo(fenriw_iwarp_offload_info* Iwarp);
NAL_STATUS _NalFenraInitializeIwarpResources(NAL_ADAPTER_HANDLE Handle,
                                             const NAL_FENRA_IWARP_QP_PARAMETERS* Parameters,
                                             NAL_FENRA_IWARP_RESOURCES* Resources);
NAL_STATUS _NalFenraFreeIwarpResources(NAL_ADAPTER_HANDLE Handle,
                                       NAL_FENRA_IWARP_RESOURCES* Resources);
NAL_STATUS _NalFenraRegisterPeSteeringTag(NAL_ADAPTER_HANDLE Handle, fenriw_sc_pd* Pd,
                                          u32 StagIndex, u32 Length, u16 AccessRights,
                                          NAL_FENRA_STEERING_TAG* Stag);
NAL_STATUS _NalFenraFreePeSteeringTag(NAL_ADAPTER_HANDLE Handle, NAL_FENRA_STEERING_TAG* Stag);
NAL_STATUS _NalFenraPostWorkRequestToIwarpSendQueue(NAL_FENRA_STEERING_TAG* Stag,
                                                    NAL_FENRA_IWARP_RESOURCES* Resources,
                                                    u32 IdLow, u32 IdHigh);
NAL_STATUS _NalFenraPostWorkRequestToIwarpReceiveQueue(NAL_FENRA_STEERING_TAG* Stag,
                                                       NAL_FENRA_IWARP_RESOURCES* Resources,
                                                       u32 IdLow, u32 IdHigh);
NAL_STATUS _NalFenraGetWorkQueueCompletion(NAL_FENRA_IWARP_RESOURCES* Resources,
                                           fenriw_cq_poll_info* Completion);
