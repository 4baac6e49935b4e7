// The iWARP loopback resources of the Fenra PE tests: ARP, local MAC/IP and
// APBVT entries, protection domains, completion queues and queue pairs of
// one connection end, STag registration, posting and completion polling.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "fenra_i.h"
#include "fenra_iwarp.h"
#include "fenra_iwarp_glue.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"

namespace {

using namespace fenra_iwarp_glue;

constexpr NAL_STATUS kNoSpace = 0xC86A0002;
constexpr NAL_STATUS kNotEnabled = 0xC86A0005;
constexpr NAL_STATUS kNoCqp = 0xC86A1005;
constexpr NAL_STATUS kPdMismatch = 0xC86A1007;
constexpr NAL_STATUS kInitFailed = 0xC86A8001;

// CQP opcodes the waits name.
constexpr u8 kOpCreateQp = 0x00;
constexpr u8 kOpDestroyQp = 0x02;
constexpr u8 kOpCreateCq = 0x03;
constexpr u8 kOpDestroyCq = 0x05;
constexpr u8 kOpAllocStag = 0x09;
constexpr u8 kOpRegisterMr = 0x0A;
constexpr u8 kOpDeallocStag = 0x0D;
constexpr u8 kOpManageIpEntry = 0x0E;
constexpr u8 kOpArpEntry = 0x0F;
constexpr u8 kOpAllocIpEntry = 0x14;
constexpr u8 kOpApbvt = 0x23;

void EngineError(const char* What, fenriw_status Status) {
  NalDebugPrint(NAL_FENRA_PE_DEBUG_ENGINE, "%s returned error 0x%x \n", What,
                static_cast<u32>(Status));
}

// The device when it has a CQP (every command needs it).
fenriw_sc_dev* CommandDevice(NAL_ADAPTER_HANDLE Handle) {
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  return dev != nullptr && dev->cqp != nullptr ? dev : nullptr;
}

// Waits for the completion of the command just posted.
NAL_STATUS Wait(fenriw_sc_dev* Dev, u8 Opcode, fenriw_ccq_cqe_info* Completion = nullptr) {
  fenriw_ccq_cqe_info local{};
  const fenriw_status status =
      fenriw_sc_poll_for_cqp_op_done(Dev->cqp, Opcode, Completion != nullptr ? Completion : &local);
  if (status != 0) {
    EngineError("poll_for_cqp_op_done", status);
    return kInitFailed;
  }
  return NAL_SUCCESS;
}

// The STag a fragment or command names: the index above the 8-bit key.
u32 StagOf(u32 Index, u8 Key) { return Index << 8 | Key; }

}  // namespace

// ---- Table entries ----

NAL_STATUS _NalFenraManagePeArpTable(NAL_ADAPTER_HANDLE Handle, const u8* MacAddress, u16 Index) {
  NAL_DEBUGFUNC();
  fenriw_sc_dev* dev = CommandDevice(Handle);
  if (dev == nullptr) return kNoCqp;
  fenriw_status status = 0;
  if (MacAddress != nullptr) {
    fenriw_add_arp_cache_entry_info info{};
    std::memcpy(info.mac_addr, MacAddress, sizeof(info.mac_addr));
    info.reach_max = 0xFFFFFFFF;
    info.arp_index = Index;
    info.permanent = 1;
    status = fenriw_sc_add_arp_cache_entry(dev->cqp, &info, 0, 1);
    if (status != 0) {
      EngineError("add_arp_cache_entry", status);
      return kInitFailed;
    }
  } else {
    status = fenriw_sc_del_arp_cache_entry(dev->cqp, 0, Index, 1);
    if (status != 0) {
      EngineError("delete_arp_cache_entry", status);
      return kInitFailed;
    }
  }
  return Wait(dev, kOpArpEntry);
}

NAL_STATUS _NalFenraAllocatePeIpTableEntry(NAL_ADAPTER_HANDLE Handle, u8* Index) {
  NAL_DEBUGFUNC();
  if (Index == nullptr) return NAL_INVALID_PARAMETER;
  fenriw_sc_dev* dev = CommandDevice(Handle);
  if (dev == nullptr) return kNoCqp;
  const fenriw_status status = fenriw_sc_alloc_local_mac_ipaddr_entry(dev->cqp, 0, 1);
  if (status != 0) {
    EngineError("alloc_local_mac_ipaddr_entry", status);
    return kInitFailed;
  }
  fenriw_ccq_cqe_info completion{};
  const NAL_STATUS waited = Wait(dev, kOpAllocIpEntry, &completion);
  if (waited != NAL_SUCCESS) return waited;
  *Index = static_cast<u8>(completion.op_ret_val);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraManagePeIpTable(NAL_ADAPTER_HANDLE Handle, const u8* MacAddress, u32 Ipv4,
                                    u64 Ipv6High, u64 Ipv6Low, u32 Action, u8* Index) {
  NAL_DEBUGFUNC();
  if (Index == nullptr) return NAL_INVALID_PARAMETER;
  fenriw_sc_dev* dev = CommandDevice(Handle);
  if (dev == nullptr) return kNoCqp;
  fenriw_status status = 0;
  switch (Action) {
    case NAL_FENRA_IP_TABLE_ALLOCATE:
      return _NalFenraAllocatePeIpTableEntry(Handle, Index);
    case NAL_FENRA_IP_TABLE_ALLOCATE_AND_ADD: {
      const bool has_address = Ipv4 != 0 || (Ipv6High != 0 && Ipv6Low != 0);
      if (MacAddress == nullptr || !has_address) return NAL_INVALID_PARAMETER;
      const NAL_STATUS allocated = _NalFenraAllocatePeIpTableEntry(Handle, Index);
      if (allocated != NAL_SUCCESS) return allocated;
      fenriw_local_mac_ipaddr_entry_info info{};
      std::memcpy(info.mac_addr, MacAddress, sizeof(info.mac_addr));
      info.entry_idx = *Index;
      status = fenriw_sc_add_local_mac_ipaddr_entry(dev->cqp, &info, 0, 1);
      if (status != 0) {
        EngineError("add_local_mac_ipaddr_entry", status);
        return kInitFailed;
      }
      break;
    }
    case NAL_FENRA_IP_TABLE_DELETE:
      if (*Index >= NAL_FENRA_IWARP_IP_TABLE_SIZE) return NAL_INVALID_PARAMETER;
      status = fenriw_sc_del_local_mac_ipaddr_entry(dev->cqp, 0, *Index, 0, 1);
      if (status != 0) {
        EngineError("delete_local_ipaddr_entry", status);
        return kInitFailed;
      }
      break;
    default:
      return NAL_INVALID_PARAMETER;
  }
  return Wait(dev, kOpManageIpEntry);
}

NAL_STATUS _NalFenraCreateProtectionDomain(NAL_ADAPTER_HANDLE Handle, u16 PdId, fenriw_sc_pd* Pd) {
  NAL_DEBUGFUNC();
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  if (dev == nullptr || Pd == nullptr) return NAL_INVALID_PARAMETER;
  const fenriw_status status = fenriw_sc_pd_init(dev, Pd, PdId);
  if (status != 0) {
    EngineError("iwarp_pd_init", status);
    return kInitFailed;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraManageAcceleratedPortBitVectorTable(NAL_ADAPTER_HANDLE Handle, u16 Port,
                                                        u8 Add) {
  NAL_DEBUGFUNC();
  fenriw_sc_dev* dev = CommandDevice(Handle);
  if (dev == nullptr) return kNoCqp;
  fenriw_apbvt_info info{};
  info.port = Port;
  info.add = Add;
  const fenriw_status status = fenriw_sc_manage_apbvt_entry(dev->cqp, &info, 0, 1);
  if (status != 0) {
    EngineError("manage_apbvt_entry", status);
    return kInitFailed;
  }
  return Wait(dev, kOpApbvt);
}

NAL_STATUS _NalFenraManagePeQuadHashEntry(NAL_ADAPTER_HANDLE /*Handle*/, u32 /*Type*/,
                                          u32 /*QpId*/, u32 /*Vlan*/, u32 /*LocalIpv4*/,
                                          u32 /*PeerIpv4*/, u16 /*LocalPort*/, u16 /*PeerPort*/,
                                          u8 /*Add*/) {
  NAL_DEBUGFUNC();
  // The loopback finds its peer by the queue pairs' contexts: nothing to program.
  return NAL_SUCCESS;
}

// ---- Completion queues and queue pairs ----

NAL_STATUS _NalFenraInitializePeCompletionQueue(NAL_ADAPTER_HANDLE Handle, u32 CqId,
                                                fenriw_sc_cq* Cq) {
  NAL_DEBUGFUNC();
  if (Cq == nullptr) return NAL_INVALID_PARAMETER;
  fenriw_sc_dev* dev = CommandDevice(Handle);
  if (dev == nullptr) return kNoCqp;
  u64 shadow_pa = 0;
  u64 ring_pa = 0;
  void* shadow = DmaAllocate(Handle, 64, 128, &shadow_pa);
  void* ring = DmaAllocate(Handle, NAL_FENRA_IWARP_CQ_SIZE * 64, 128, &ring_pa);
  NAL_STATUS status = NAL_SUCCESS;
  if (shadow == nullptr || ring == nullptr) {
    status = kNoSpace;
  } else {
    fenriw_cq_init_info info{};
    info.dev = dev;
    info.cq_base_pa = ring_pa;
    info.shadow_area_pa = shadow_pa;
    info.pbl_chunk_size = 1;
    Store(info.cq_uk_init_info.cq_base, ring);
    Store(info.cq_uk_init_info.shadow_area, shadow);
    info.cq_uk_init_info.cq_size = NAL_FENRA_IWARP_CQ_SIZE;
    info.cq_uk_init_info.cq_id = CqId;
    info.cq_uk_init_info.avoid_mem_cflct = 0;  // 32-byte entries: the ring is twice what they use
    fenriw_status engine = fenriw_sc_cq_init(Cq, &info);
    if (engine != 0) {
      EngineError("iwarp_cq_init", engine);
      status = kInitFailed;
    } else if ((engine = fenriw_sc_cq_create(Cq, 0, 1, 1)) != 0) {
      EngineError("iwarp_cq_create", engine);
      status = kInitFailed;
    } else {
      status = Wait(dev, kOpCreateCq);
    }
  }
  if (status != NAL_SUCCESS) {
    DmaFree(Handle, shadow);
    DmaFree(Handle, ring);
    // The record must not name freed rings: "the CQ exists" reads its ring.
    std::memset(Cq, 0, sizeof(*Cq));
  }
  return status;
}

NAL_STATUS _NalFenraDestroyPeCompletionQueue(NAL_ADAPTER_HANDLE Handle, fenriw_sc_cq* Cq) {
  NAL_DEBUGFUNC();
  if (Cq == nullptr) return NAL_INVALID_PARAMETER;
  fenriw_sc_dev* dev = CommandDevice(Handle);
  if (dev == nullptr) return kNoCqp;
  const fenriw_status engine = fenriw_sc_cq_destroy(Cq, 0, 1);
  if (engine != 0) {
    EngineError("iwarp_cq_destroy", engine);
    return kInitFailed;
  }
  const NAL_STATUS status = Wait(dev, kOpDestroyCq);
  if (status != NAL_SUCCESS) return status;
  DmaFree(Handle, Address(Cq->cq_uk.cq_base));
  DmaFree(Handle, Address(Cq->cq_uk.shadow_area));
  std::memset(Cq, 0, sizeof(*Cq));
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraInitializePeQueuePair(NAL_ADAPTER_HANDLE Handle, fenriw_sc_pd* Pd,
                                          fenriw_qp_host_ctx_info* Context, u32 QpId,
                                          fenriw_sc_qp* Qp) {
  NAL_DEBUGFUNC();
  if (Pd == nullptr || Context == nullptr || Qp == nullptr) return NAL_INVALID_PARAMETER;
  fenriw_sc_dev* dev = CommandDevice(Handle);
  if (dev == nullptr) return kNoCqp;
  const u32 sq_size = NAL_FENRA_IWARP_SQ_SIZE;
  const u32 rq_size = NAL_FENRA_IWARP_RQ_SIZE;
  u64 shadow_pa = 0;
  u64 aux_pa = 0;
  u64 ctx_pa = 0;
  u64 sq_pa = 0;
  u64 rq_pa = 0;
  void* shadow = DmaAllocate(Handle, 64, 128, &shadow_pa);
  void* aux = DmaAllocate(Handle, NAL_FENRA_IWARP_AUX_BYTES, 128, &aux_pa);
  void* ctx = DmaAllocate(Handle, FENRIW_QP_CTX_SIZE, 128, &ctx_pa);
  void* sq = DmaAllocate(Handle, sq_size * 128, 128, &sq_pa);
  void* rq = DmaAllocate(Handle, rq_size * 128, 128, &rq_pa);
  u64* sq_wrid = _NalAllocateZeroed<u64>(sq_size);
  u64* rq_wrid = _NalAllocateZeroed<u64>(rq_size);
  NAL_STATUS status = NAL_SUCCESS;
  if (shadow == nullptr || aux == nullptr || ctx == nullptr || sq == nullptr || rq == nullptr ||
      sq_wrid == nullptr || rq_wrid == nullptr) {
    status = kNoSpace;
  } else {
    fenriw_qp_init_info info{};
    Store(info.qp_uk_init_info.sq, sq);
    Store(info.qp_uk_init_info.rq, rq);
    Store(info.qp_uk_init_info.shadow_area, shadow);
    info.qp_uk_init_info.sq_wrtrk_array = sq_wrid;
    info.qp_uk_init_info.rq_wrid_array = rq_wrid;
    info.qp_uk_init_info.qp_id = QpId;
    info.qp_uk_init_info.sq_size = sq_size;
    info.qp_uk_init_info.rq_size = rq_size;
    info.qp_uk_init_info.max_sq_frag_cnt = 4;
    info.qp_uk_init_info.max_rq_frag_cnt = 4;
    info.pd = Pd;
    // The record keeps the host context's and the auxiliary area's
    // addresses (DMA memory lies below 4 GB, so they fit its u32 fields).
    Store(info.carried1, ctx);
    Store(info.carried2, aux);
    info.sq_pa = sq_pa;
    info.rq_pa = rq_pa;
    info.host_ctx_pa = ctx_pa;
    info.q2_pa = aux_pa;
    info.shadow_area_pa = shadow_pa;
    fenriw_status engine = fenriw_sc_qp_init(Qp, &info);
    if (engine == 0) engine = fenriw_sc_qp_setctx(Qp, static_cast<u64*>(ctx), Context);
    if (engine == 0) {
      u8 create[6] = {};
      create[3] = 1;  // create flag 3
      engine = fenriw_sc_qp_create(Qp, create, 0, 1);
    }
    status = engine == 0 ? Wait(dev, kOpCreateQp) : kInitFailed;
  }
  if (status != NAL_SUCCESS) {
    DmaFree(Handle, shadow);
    DmaFree(Handle, aux);
    DmaFree(Handle, ctx);
    DmaFree(Handle, sq);
    DmaFree(Handle, rq);
    _NalFreeAndClear(sq_wrid);
    _NalFreeAndClear(rq_wrid);
    std::memset(Qp, 0, sizeof(*Qp));
  }
  return status;
}

NAL_STATUS _NalFenraDestroyPeQueuePair(NAL_ADAPTER_HANDLE Handle, fenriw_sc_qp* Qp) {
  NAL_DEBUGFUNC();
  if (Qp == nullptr) return NAL_INVALID_PARAMETER;
  fenriw_sc_dev* dev = CommandDevice(Handle);
  if (dev == nullptr) return kNoCqp;
  const fenriw_status engine = fenriw_sc_qp_destroy(Qp, 0, 0, 0, 1);
  if (engine != 0) {
    EngineError("iwarp_qp_destroy", engine);
    return kInitFailed;
  }
  const NAL_STATUS status = Wait(dev, kOpDestroyQp);
  if (status != NAL_SUCCESS) return status;
  DmaFree(Handle, Address(Qp->qp_uk.shadow_area));
  DmaFree(Handle, Address(Qp->carried2));
  DmaFree(Handle, Address(Qp->carried1));
  DmaFree(Handle, Address(Qp->qp_uk.sq_base));
  DmaFree(Handle, Address(Qp->qp_uk.rq_base));
  _NalFreeAndClear(Qp->qp_uk.sq_wrtrk_array);
  _NalFreeAndClear(Qp->qp_uk.rq_wrid_array);
  std::memset(Qp, 0, sizeof(*Qp));
  return NAL_SUCCESS;
}

// ---- Offload records ----

void _NalFenraSetDefaultTcpOffloadInfo(fenriw_tcp_offload_info* Tcp) {
  NAL_DEBUGFUNC();
  if (Tcp == nullptr) return;
  std::memset(Tcp, 0, sizeof(*Tcp));
  Tcp->byte[0] = 1;
  Tcp->byte[1] = 1;
  Tcp->byte[5] = 1;
  Tcp->byte[7] = 255;
  Tcp->value1 = 1482;
  Tcp->word[3] = 1482;
  Tcp->word[5] = 1482;
  Tcp->word[9] = 50;
  Tcp->word[11] = 1482;
  Tcp->word[14] = 1482;
  Tcp->byte15 = 50;
}

void _NalFenraSetDefaultIwarpOffloadInfo(fenriw_iwarp_offload_info* Iwarp) {
  NAL_DEBUGFUNC();
  if (Iwarp == nullptr) return;
  std::memset(Iwarp, 0, sizeof(*Iwarp));
  Iwarp->field6 = 4;
  Iwarp->field8 = 1;
  Iwarp->field9 = 1;
  Iwarp->field10 = 1;
  Iwarp->field11 = 1;
  Iwarp->field12 = 1;
  Iwarp->field13 = 1;
  Iwarp->field14 = 1;
  Iwarp->field15 = 1;
  Iwarp->field18 = 1;
}

// ---- One connection end ----

NAL_STATUS _NalFenraInitializeIwarpResources(NAL_ADAPTER_HANDLE Handle,
                                             const NAL_FENRA_IWARP_QP_PARAMETERS* Parameters,
                                             NAL_FENRA_IWARP_RESOURCES* Resources) {
  NAL_DEBUGFUNC();
  if (Parameters == nullptr || Resources == nullptr || Parameters->LocalMacAddress == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  fenriw_qp_host_ctx_info* context = _NalAllocateZeroed<fenriw_qp_host_ctx_info>(1);
  fenriw_tcp_offload_info* tcp = Parameters->TcpInfo;
  fenriw_iwarp_offload_info* iwarp = Parameters->IwarpInfo;
  fenriw_tcp_offload_info* own_tcp = nullptr;
  fenriw_iwarp_offload_info* own_iwarp = nullptr;
  if (tcp == nullptr) {
    own_tcp = _NalAllocateZeroed<fenriw_tcp_offload_info>(1);
    _NalFenraSetDefaultTcpOffloadInfo(own_tcp);
    tcp = own_tcp;
  }
  if (iwarp == nullptr) {
    own_iwarp = _NalAllocateZeroed<fenriw_iwarp_offload_info>(1);
    _NalFenraSetDefaultIwarpOffloadInfo(own_iwarp);
    iwarp = own_iwarp;
  }
  NAL_STATUS status = NAL_SUCCESS;
  do {
    if (context == nullptr || tcp == nullptr || iwarp == nullptr) {
      status = kNoSpace;
      break;
    }
    status = _NalFenraManagePeArpTable(Handle, Parameters->LocalMacAddress,
                                       Parameters->ArpTableIndex);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to initialize ARP Table entry\n");
      break;
    }
    Resources->ArpTableIndex = Parameters->ArpTableIndex;
    Resources->ArpEntryAdded = 1;
    std::memcpy(Resources->MacAddress, Parameters->LocalMacAddress, sizeof(Resources->MacAddress));

    status = _NalFenraManagePeIpTable(Handle, Parameters->LocalMacAddress,
                                      Parameters->LocalIpv4Address, 0, 0,
                                      NAL_FENRA_IP_TABLE_ALLOCATE_AND_ADD,
                                      &Resources->IpTableIndex);
    if (status != NAL_SUCCESS) {
      Resources->IpTableIndex = 0;
      NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to initialize IP Table entry\n");
      break;
    }
    Resources->LocalIpv4Address = Parameters->LocalIpv4Address;

    status = _NalFenraManageAcceleratedPortBitVectorTable(Handle, Parameters->LocalTcpPort, 1);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to initialize APBVT entry\n");
      break;
    }
    Resources->LocalTcpPort = Parameters->LocalTcpPort;

    status = _NalFenraCreateProtectionDomain(Handle, Parameters->ProtectionDomainId,
                                             &Resources->Pd);
    if (status != NAL_SUCCESS) {
      std::memset(&Resources->Pd, 0, sizeof(Resources->Pd));
      NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to initialize Protection Domain\n");
      break;
    }

    status = _NalFenraInitializePeCompletionQueue(Handle, Parameters->CompletionQueueId,
                                                  &Resources->Cq);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to initialize Completion Queue\n");
      break;
    }

    // The connection's peer comes from the parameters: the resources record
    // takes the peer only once the queue pair exists (its free's guard).
    tcp->port1 = Resources->LocalTcpPort;
    tcp->port2 = Parameters->PeerTcpPort;
    tcp->addr1[3] = Parameters->PeerIpv4Address;
    tcp->value3 = Resources->ArpTableIndex;
    tcp->byte12 = 0;
    tcp->word[2] = 0;
    tcp->word[4] = 0;
    tcp->word[7] = 0;
    tcp->word[12] = 0;
    tcp->word[13] = 0;
    tcp->word[6] = tcp->word[2];
    iwarp->field3 = Resources->Pd.pd_id;

    // Each completion names the queue pair record it belongs to.
    context->qp_compl_ctx = reinterpret_cast<uintptr_t>(&Resources->Qp);
    context->tcp_info = tcp;
    context->iwarp_info = iwarp;
    context->send_cq_num = Resources->Cq.cq_uk.cq_id;
    context->rcv_cq_num = Resources->Cq.cq_uk.cq_id;
    context->ctx_value = 0;
    context->ctx_flag = 0;
    context->tcp_info_valid = 1;
    context->iwarp_info_valid = 1;
    status = _NalFenraInitializePeQueuePair(Handle, &Resources->Pd, context,
                                            Parameters->QueuePairId, &Resources->Qp);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to initialize Queue Pair\n");
      break;
    }

    status = _NalFenraManagePeQuadHashEntry(Handle, 1, Resources->Qp.qp_uk.qp_id, 0,
                                            Parameters->LocalIpv4Address,
                                            Parameters->PeerIpv4Address, Parameters->LocalTcpPort,
                                            Parameters->PeerTcpPort, 1);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to initialize Quad Hash entry\n");
      break;
    }
    Resources->PeerIpv4Address = Parameters->PeerIpv4Address;
    Resources->PeerTcpPort = Parameters->PeerTcpPort;
  } while (false);
  _NalFreeAndClear(context);
  _NalFreeAndClear(own_tcp);
  _NalFreeAndClear(own_iwarp);
  return status;
}

NAL_STATUS _NalFenraFreeIwarpResources(NAL_ADAPTER_HANDLE Handle,
                                       NAL_FENRA_IWARP_RESOURCES* Resources) {
  NAL_DEBUGFUNC();
  if (Resources == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  NAL_FENRA_IWARP_RESOURCES* res = Resources;
  if (res->PeerIpv4Address != 0) {
    status = _NalFenraManagePeQuadHashEntry(Handle, 1, res->Qp.qp_uk.qp_id, 0,
                                            res->LocalIpv4Address, res->PeerIpv4Address,
                                            res->LocalTcpPort, res->PeerTcpPort, 0);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to free Quad Hash entry\n");
      return status;
    }
    res->PeerIpv4Address = 0;
    res->PeerTcpPort = 0;
  }
  if (res->Qp.qp_uk.sq_base != nullptr) {
    status = _NalFenraDestroyPeQueuePair(Handle, &res->Qp);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to free Queue Pair\n");
      return status;
    }
  }
  if (res->Cq.cq_uk.cq_base != nullptr) {
    status = _NalFenraDestroyPeCompletionQueue(Handle, &res->Cq);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to free Completion Queue\n");
      return status;
    }
  }
  if (res->LocalTcpPort != 0) {
    status = _NalFenraManageAcceleratedPortBitVectorTable(Handle, res->LocalTcpPort, 0);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to delete APBVT entry\n");
      return status;
    }
    res->LocalTcpPort = 0;
  }
  if (res->LocalIpv4Address != 0) {
    status = _NalFenraManagePeIpTable(Handle, nullptr, 0, 0, 0, NAL_FENRA_IP_TABLE_DELETE,
                                      &res->IpTableIndex);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to delete IP Table entry\n");
      return status;
    }
    res->LocalIpv4Address = 0;
    res->IpTableIndex = 0;
  }
  // Only an entry this end added: a zeroed or freed record deletes nothing.
  if (res->ArpEntryAdded != 0) {
    status = _NalFenraManagePeArpTable(Handle, nullptr, res->ArpTableIndex);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to delete ARP Table entry\n");
      return status;
    }
    std::memset(res->MacAddress, 0, sizeof(res->MacAddress));
    res->ArpTableIndex = 0;
    res->ArpEntryAdded = 0;
  }
  return NAL_SUCCESS;
}

// ---- Registered memory ----

NAL_STATUS _NalFenraRegisterPeSteeringTag(NAL_ADAPTER_HANDLE Handle, fenriw_sc_pd* Pd,
                                          u32 StagIndex, u32 Length, u16 AccessRights,
                                          NAL_FENRA_STEERING_TAG* Stag) {
  NAL_DEBUGFUNC();
  if (Pd == nullptr || Stag == nullptr || Length == 0) return NAL_INVALID_PARAMETER;
  fenriw_sc_dev* dev = CommandDevice(Handle);
  if (dev == nullptr) return kNoCqp;
  fenriw_allocate_stag_info alloc{};
  alloc.total_len = Length;
  alloc.chunk_size = 0;
  alloc.stag_idx = StagIndex;
  alloc.flag46 = 0;
  alloc.pd_id = Pd->pd_id;
  alloc.access_rights = 0;
  alloc.flag53 = 1;
  alloc.flag60 = 0;
  alloc.hmc_fcn_index = 0;
  alloc.flag61 = 1;
  fenriw_status engine = fenriw_sc_alloc_stag(dev, &alloc, 0, 1);
  if (engine != 0) {
    EngineError("alloc_stag", engine);
    return kInitFailed;
  }
  NAL_STATUS status = Wait(dev, kOpAllocStag);
  if (status != NAL_SUCCESS) return status;

  u64 buffer_pa = 0;
  void* buffer = DmaAllocate(Handle, Length, 0, &buffer_pa);
  if (buffer == nullptr) {
    status = kNoSpace;
  } else {
    fenriw_reg_ns_stag_info reg{};
    reg.reg_addr_pa = buffer_pa;
    reg.va = 0;  // zero-based
    Store(reg.va32, buffer);
    reg.total_len = Length;
    reg.flag46 = 4096;  // only its bit 0 reaches the header
    reg.chunk_size = 0;
    reg.first_pm_pbl_index = 0;
    reg.addr_type = 0;
    reg.stag_idx = StagIndex;
    reg.access_rights = AccessRights;
    reg.pd_id = Pd->pd_id;
    reg.stag_key = 0;
    reg.flag60 = 0;
    reg.hmc_fcn_index = 0;
    reg.flag61 = 1;
    engine = fenriw_sc_mr_reg_non_shared(dev, &reg, 0, 1);
    if (engine != 0) {
      EngineError("mr_reg_non_shared", engine);
      status = kInitFailed;
    } else {
      status = Wait(dev, kOpRegisterMr);
    }
  }
  if (status != NAL_SUCCESS) {
    DmaFree(Handle, buffer);
    // The STag was allocated in the engine: give it back.
    fenriw_dealloc_stag_info dealloc{};
    dealloc.stag_idx = StagIndex;
    dealloc.pd_id = Pd->pd_id;
    dealloc.mr = 0;
    if (fenriw_sc_dealloc_stag(dev, &dealloc, 0, 1) == 0) Wait(dev, kOpDeallocStag);
    return status;
  }
  Stag->BufferAddress = buffer;
  Stag->PhysicalAddress = buffer_pa;
  Stag->Length = Length;
  Stag->Pd = Pd;
  Stag->StagIndex = StagIndex;
  Stag->AccessRights = AccessRights;
  Stag->Reserved = 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraFreePeSteeringTag(NAL_ADAPTER_HANDLE Handle, NAL_FENRA_STEERING_TAG* Stag) {
  NAL_DEBUGFUNC();
  if (Stag == nullptr) return NAL_INVALID_PARAMETER;
  fenriw_sc_dev* dev = CommandDevice(Handle);
  if (dev == nullptr) return kNoCqp;
  fenriw_dealloc_stag_info info{};
  info.stag_idx = Stag->StagIndex;
  info.pd_id = Stag->Pd != nullptr ? Stag->Pd->pd_id : 0;
  info.mr = 0;
  const fenriw_status engine = fenriw_sc_dealloc_stag(dev, &info, 0, 1);
  if (engine != 0) {
    EngineError("dealloc_stag", engine);
  } else {
    Wait(dev, kOpDeallocStag);
  }
  DmaFree(Handle, Stag->BufferAddress);
  std::memset(Stag, 0, sizeof(*Stag));
  return NAL_SUCCESS;
}

// ---- Posting and polling ----

namespace {

// The checks both posts share.
NAL_STATUS CheckPost(const NAL_FENRA_STEERING_TAG* Stag, const NAL_FENRA_IWARP_RESOURCES* Res) {
  if (Stag == nullptr || Res == nullptr) return NAL_INVALID_PARAMETER;
  if (Res->Qp.qp_uk.sq_base == nullptr || Res->Cq.cq_uk.cq_base == nullptr || Stag->Pd == nullptr) {
    return kNotEnabled;
  }
  if (Res->Pd.pd_id != Stag->Pd->pd_id) return kPdMismatch;
  return NAL_SUCCESS;
}

// The one fragment of a post: the whole registered buffer (the caller
// frees it).
fenriw_sge* WholeBufferSge(const NAL_FENRA_STEERING_TAG* Stag) {
  fenriw_sge* sge = _NalAllocateZeroed<fenriw_sge>(1);
  if (sge == nullptr) return nullptr;
  sge->tag_off = 0;
  sge->len = Stag->Length;
  sge->stag = StagOf(Stag->StagIndex, 0);
  return sge;
}

}  // namespace

NAL_STATUS _NalFenraPostWorkRequestToIwarpSendQueue(NAL_FENRA_STEERING_TAG* Stag,
                                                    NAL_FENRA_IWARP_RESOURCES* Resources,
                                                    u32 IdLow, u32 IdHigh) {
  NAL_DEBUGFUNC();
  NAL_STATUS status = CheckPost(Stag, Resources);
  if (status != NAL_SUCCESS) return status;
  fenriw_sge* sge = WholeBufferSge(Stag);
  if (sge == nullptr) return kNoSpace;
  fenriw_post_sq_info info{};
  info.wr_id = static_cast<u64>(IdHigh) << 32 | IdLow;
  info.op_type = FENRIWQP_OP_RDMA_SEND;
  info.signaled = 1;
  info.read_fence = 0;
  info.local_fence = 0;
  info.op.send.sg_list = sge;
  info.op.send.num_sges = 1;
  if (fenriw_send(&Resources->Qp.qp_uk, &info, 0, 1) != 0) status = kInitFailed;
  _NalFreeAndClear(sge);
  return status;
}

NAL_STATUS _NalFenraPostWorkRequestToIwarpReceiveQueue(NAL_FENRA_STEERING_TAG* Stag,
                                                       NAL_FENRA_IWARP_RESOURCES* Resources,
                                                       u32 IdLow, u32 IdHigh) {
  NAL_DEBUGFUNC();
  NAL_STATUS status = CheckPost(Stag, Resources);
  if (status != NAL_SUCCESS) return status;
  fenriw_sge* sge = WholeBufferSge(Stag);
  if (sge == nullptr) return kNoSpace;
  fenriw_post_rq_info info{};
  info.wr_id = static_cast<u64>(IdHigh) << 32 | IdLow;
  info.sg_list = sge;
  info.num_sges = 1;
  if (fenriw_post_receive(&Resources->Qp.qp_uk, &info) != 0) status = kInitFailed;
  _NalFreeAndClear(sge);
  return status;
}

NAL_STATUS _NalFenraGetWorkQueueCompletion(NAL_FENRA_IWARP_RESOURCES* Resources,
                                           fenriw_cq_poll_info* Completion) {
  NAL_DEBUGFUNC();
  if (Resources == nullptr || Completion == nullptr) return NAL_INVALID_PARAMETER;
  if (Resources->Cq.cq_uk.cq_base == nullptr) return kNotEnabled;
  const fenriw_status engine = fenriw_cq_poll_completion(&Resources->Cq.cq_uk, Completion, 1);
  if (engine != 0) {
    EngineError("iw_cq_poll_completion", engine);
    return kInitFailed;
  }
  return NAL_SUCCESS;
}
