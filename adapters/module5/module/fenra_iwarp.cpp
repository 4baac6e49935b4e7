// Protocol-engine bring-up and teardown (the CQP, the HMC with its PBLE
// pool, the CCQ, CEQ 0 and the AEQ) for the Fenra PE tests.
#include "fenra_iwarp.h"
#include "fenra_iwarp_glue.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "fenra_i.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"

namespace {

using namespace fenra_iwarp_glue;

// Each engine object has an initialize and a destroy function that hang it on, and take it off,
// the RDMA device structure of the adapter record; a null pointer there means the object does not
// exist. Bring-up runs the steps in dependency order: shared-code buffers, VSI enables, CQP, HMC,
// CCQ, CEQ 0, AEQ. Release walks back from the AEQ and skips what is null, so it also clears up
// after a partial bring-up. A failed initializer undoes its own allocations, and a destroy
// function frees memory only after the engine has given the object up.
constexpr NAL_STATUS kNoSpace = 0xC86A0002;
constexpr NAL_STATUS kBadHandle = 0xC86A2001;
constexpr NAL_STATUS kInitFailed = 0xC86A8001;
// Returned when the engine would not give an object up; its memory and its device pointer are then
// kept.
constexpr NAL_STATUS kDisableFailed = 0xC86A1004;
// Returned when a destroy function finds nothing to destroy, which is different from a bad handle.
constexpr NAL_STATUS kNoObject = 0xC86A1005;

// One 32-bit register per VSI: index 5 lies 20 bytes above the base. There is no range check here,
// so callers must check the index first.
u32 VsiRegister(u32 Base, u16 Vsi) { return Base + 4u * Vsi; }

// An SD update posted on the CQP and its completion taken from the CCQ
// (the CCQ exists, so the register-polled update would leave its entries
// unread in the CCQ ring).
fenriw_status UpdateSdsThroughCcq(fenriw_sc_dev* Dev, fenriw_update_sds_info* Info) {
  fenriw_status status = fenriw_update_pe_sds(Dev, Info, 0);
  // If posting failed there is no completion to wait for, and polling would look for one that
  // never comes.
  if (status != 0) return status;
  fenriw_ccq_cqe_info done{};
  return fenriw_sc_poll_for_cqp_op_done(Dev->cqp, FENRIW_CQP_OP_UPDATE_PE_SDS, &done);
}

}  // namespace

// Gives null both for a handle without a record and for a record without a device, so callers need
// only one test. The record keeps the pointer, and callers do not free it.
fenriw_sc_dev* _NalFenraGetRdmaDevice(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  return record != nullptr ? record->RdmaScDevice : nullptr;
}

BOOLEAN _NalFenraIsProtocolEngineEnabled(NAL_ADAPTER_HANDLE Handle, u8 IsPf) {
  NAL_DEBUGFUNC();
  // A virtual function cannot read the enable register.
  if (IsPf != 1) return FALSE;
  u32 value = 0;
  NalReadMacRegister32(Handle, NAL_FENRA_PE_ENABLE_REGISTER, &value);
  // Only bit 0 decides.
  return (value & 1u) != 0 ? TRUE : FALSE;
}

// Gives the device structure its two 128-byte DMA buffers for the FPM commit and query data, then
// initializes it. The structure itself must already exist in the adapter record.
NAL_STATUS _NalFenraInitializeProtocolEngineSharedCodeDevice(NAL_ADAPTER_HANDLE Handle, u8 IsPf) {
  NAL_DEBUGFUNC();
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (adapter == nullptr || dev == nullptr || hw == nullptr) return kBadHandle;

  NAL_STATUS status = NAL_SUCCESS;
  Store(dev->fpm_commit_buf, DmaAllocate(Handle, 128, 4, &dev->fpm_commit_buf_pa));
  Store(dev->fpm_query_buf, DmaAllocate(Handle, 128, 4, &dev->fpm_query_buf_pa));
  // Both allocations are attempted before either is checked; the shared cleanup at the end deals
  // with one having succeeded.
  if (dev->fpm_commit_buf == nullptr || dev->fpm_query_buf == nullptr) {
    status = kNoSpace;
  } else {
    fenriw_device_init_info info{};
    // Each buffer goes in twice, by physical address for the device and by virtual address for the
    // code.
    info.fpm_query_buf_pa = dev->fpm_query_buf_pa;
    info.fpm_commit_buf_pa = dev->fpm_commit_buf_pa;
    info.fpm_query_buf = dev->fpm_query_buf;
    info.fpm_commit_buf = dev->fpm_commit_buf;
    info.hw = dev->hw;
    Store(info.bar0, reinterpret_cast<void*>(adapter->RegisterVirtualAddress));
    info.vchnl_send = nullptr;
    info.qs_handle = 0;
    info.exception_lan_queue = 0;
    info.hmc_fn_id = hw->pf_id;
    info.is_pf = IsPf;
    info.debug_mask = 0;
    if (fenriw_device_init(dev, &info) != 0) status = kInitFailed;
  }
  // One exit handles both failed allocation and failed initialization, and leaves the buffer
  // pointers null.
  if (status != NAL_SUCCESS) _NalFenraFreeProtocolEngineSharedCodeDevice(Handle);
  return status;
}

// Frees the two FPM buffers but not the device structure, which can be initialized again
// afterwards. Release calls this last, when the queues and the HMC are gone.
NAL_STATUS _NalFenraFreeProtocolEngineSharedCodeDevice(NAL_ADAPTER_HANDLE Handle) {
  NAL_DEBUGFUNC();
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  if (dev == nullptr) return kBadHandle;
  DmaFree(Handle, Address(dev->fpm_commit_buf));
  DmaFree(Handle, Address(dev->fpm_query_buf));
  // Pointers and physical addresses are cleared together, so neither can lead back to the released
  // memory.
  dev->fpm_commit_buf = nullptr;
  dev->fpm_query_buf = nullptr;
  dev->fpm_commit_buf_pa = 0;
  dev->fpm_query_buf_pa = 0;
  return NAL_SUCCESS;
}

// Sets or clears the two protocol enables of one VSI. Exactly 1 enables and any other value
// disables, so a call always settles both bits. The highest index allowed is NAL_FENRA_PE_MAX_VSI
// itself.
NAL_STATUS _NalFenraEnableProtocolEngineForVsi(NAL_ADAPTER_HANDLE Handle, u16 VsiIndex, u8 Rdma,
                                               u8 Uda) {
  NAL_DEBUGFUNC();
  if (VsiIndex > NAL_FENRA_PE_MAX_VSI) return NAL_INVALID_PARAMETER;
  const u32 reg = VsiRegister(NAL_FENRA_VSI_RDMA_REGISTER, VsiIndex);
  u32 value = 0;
  NalReadMacRegister32(Handle, reg, &value);
  // Both changes are made to the value just read, so the register's other bits are kept and it is
  // written once.
  value = Rdma == 1 ? value | NAL_FENRA_VSI_RDMA_ENABLE : value & ~NAL_FENRA_VSI_RDMA_ENABLE;
  value = Uda == 1 ? value | NAL_FENRA_VSI_UDA_ENABLE : value & ~NAL_FENRA_VSI_UDA_ENABLE;
  NalWriteMacRegister32(Handle, reg, value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraEnableVsiLoopback(NAL_ADAPTER_HANDLE Handle, u16 VsiIndex, u8 Enable,
                                      u32 /*Unused*/) {
  NAL_DEBUGFUNC();
  if (VsiIndex > NAL_FENRA_PE_MAX_VSI) return NAL_INVALID_PARAMETER;
  const u32 reg = VsiRegister(NAL_FENRA_VSI_LOOPBACK_REGISTER, VsiIndex);
  u32 value = 0;
  NalReadMacRegister32(Handle, reg, &value);
  // As with the enables above, exactly 1 switches loopback on and anything else switches it off.
  value = Enable == 1 ? value | NAL_FENRA_VSI_LOOPBACK_ENABLE
                      : value & ~NAL_FENRA_VSI_LOOPBACK_ENABLE;
  NalWriteMacRegister32(Handle, reg, value);
  return NAL_SUCCESS;
}

// ---- CQP ----

NAL_STATUS _NalFenraInitializePeControlQueuePair(NAL_ADAPTER_HANDLE Handle) {
  // Builds the control queue pair through which later steps talk to the engine, so it has to come
  // before the HMC. Four allocations are needed: the scratch array, the CQP object, the send queue
  // ring and the host context.
  NAL_DEBUGFUNC();
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  if (dev == nullptr) return kBadHandle;
  const u32 sq_size = NAL_FENRA_PE_CQP_SQ_SIZE;
  // One 64-bit scratch slot for each send queue entry.
  u64* scratch = _NalAllocateZeroed<u64>(sq_size);
  fenriw_sc_cqp* cqp = _NalAllocateZeroed<fenriw_sc_cqp>(1);
  // Stored before the null check; the failure branch below resets it.
  dev->cqp = cqp;
  void* sq = nullptr;
  void* host_ctx = nullptr;
  u64 sq_pa = 0;
  u64 host_ctx_pa = 0;
  NAL_STATUS status = NAL_SUCCESS;
  if (scratch == nullptr || cqp == nullptr) {
    status = kNoSpace;
  } else {
    // The ring takes 64-byte WQEs; the area is twice what it uses.
    sq = DmaAllocate(Handle, sq_size * 128, 128, &sq_pa);
    host_ctx = DmaAllocate(Handle, 64, 128, &host_ctx_pa);
    if (sq == nullptr || host_ctx == nullptr) status = kNoSpace;
  }
  if (status == NAL_SUCCESS) {
    fenriw_cqp_init_info info{};
    info.host_ctx_pa = host_ctx_pa;
    info.sq_pa = sq_pa;
    info.dev = dev;
    Store(info.sq, sq);
    Store(info.host_ctx, host_ctx);
    info.scratch_array = scratch;
    info.sq_size = sq_size;
    // The create call wants somewhere to put two 16-bit codes; they are not used further.
    u16 major = 0;
    u16 minor = 0;
    // Creation is attempted only if initialization returned zero, and either failure takes the
    // same way out.
    if (fenriw_sc_cqp_init(cqp, &info) != 0 || fenriw_sc_cqp_create(cqp, 0, &major, &minor) != 0) {
      status = kInitFailed;
    }
  }
  // The memory is released through the local pointers, not through the CQP's fields, so this also
  // works when the initialization never ran.
  if (status != NAL_SUCCESS) {
    _NalFreeAndClear(cqp);
    _NalFreeAndClear(scratch);
    DmaFree(Handle, sq);
    DmaFree(Handle, host_ctx);
    dev->cqp = nullptr;
  }
  return status;
}

NAL_STATUS _NalFenraDestroyPeControlQueuePair(NAL_ADAPTER_HANDLE Handle) {
  NAL_DEBUGFUNC();
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  if (dev == nullptr) return kBadHandle;
  fenriw_sc_cqp* cqp = dev->cqp;
  if (cqp == nullptr) return kNoObject;
  // The engine must give the queue up before its memory goes. On failure nothing is freed, because
  // the hardware may still be using the ring.
  if (fenriw_sc_cqp_destroy(cqp) != 0) return kDisableFailed;
  // The ring and the context are reachable only through the CQP, so they are freed before it.
  DmaFree(Handle, Address(cqp->sq_base));
  DmaFree(Handle, Address(cqp->host_ctx));
  // Taken out of the CQP first, since the structure holding this pointer is freed next.
  u64* scratch = cqp->scratch_array;
  _NalFreeAndClear(scratch);
  _NalFreeAndClear(cqp);
  dev->cqp = nullptr;
  return NAL_SUCCESS;
}

// ---- HMC ----

NAL_STATUS _NalFenraAllocateHmcForProtocolEngine(NAL_ADAPTER_HANDLE Handle) {
  // Sets up the host memory the engine keeps its objects in, then the PBLE pool on top of it. The
  // CQP must exist already. The loop body runs once and serves only to let each failed step break
  // to the common cleanup.
  NAL_DEBUGFUNC();
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  if (dev == nullptr) return kBadHandle;
  NAL_STATUS status = NAL_SUCCESS;
  do {
    fenriw_hmc_info* hmc = _NalAllocateZeroed<fenriw_hmc_info>(1);
    // Attached to the device at once, so the cleanup can find whatever has been built when a later
    // step fails.
    dev->hmc_info = hmc;
    if (hmc == nullptr) {
      status = kNoSpace;
      break;
    }
    hmc->tag = FENRIW_TAG_HMC;
    // One zeroed entry per object type; a type whose count stays zero is skipped both here and
    // when freeing.
    hmc->hmc_obj = _NalAllocateZeroed<fenriw_hmc_obj_info>(FENRIW_HMC_OBJ_COUNT);
    if (hmc->hmc_obj == nullptr) {
      status = kNoSpace;
      break;
    }
    // This has to come before the loop below, which takes each type's object count from the array.
    fenriw_status engine = fenriw_config_fpm_values(dev, NAL_FENRA_PE_QP_COUNT);
    if (engine != 0) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_ENGINE, "Init PE HMC FPM failed 0x%X\n",
                    static_cast<u32>(engine));
      status = kInitFailed;
      break;
    }
    for (u32 type = 0; type < FENRIW_HMC_OBJ_COUNT; ++type) {
      const u32 count = hmc->hmc_obj[type].cnt;
      if (count == 0) continue;
      fenriw_hmc_create_obj_info info{};
      info.hmc_info = hmc;
      info.rsrc_type = type;
      info.start_idx = 0;
      info.count = count;
      info.add_sd_cnt = 0;
      info.entry_type = FENRIW_SD_TYPE_PAGED;
      info.is_pf = 1;
      engine = fenriw_sc_create_hmc_obj(dev, &info);
      if (engine != 0) {
        NalDebugPrint(NAL_FENRA_PE_DEBUG_ENGINE,
                      "Create_hmc_object returned error 0x%x for type 0x%X, count 0x%X\n",
                      static_cast<u32>(engine), type, count);
        status = kInitFailed;
        // This leaves only the loop over the types, which is why the status is tested again right
        // after it.
        break;
      }
    }
    if (status != NAL_SUCCESS) break;
    // This goes through the CQP, one reason the control queue pair is set up first.
    engine = fenriw_sc_static_hmc_pages_allocated(dev->cqp, 0, dev->hmc_fn_id, 1, 1);
    if (engine != 0) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_ENGINE, "static_hmc_pages_allocated returned error 0x%x \n",
                    static_cast<u32>(engine));
      status = kInitFailed;
      break;
    }
    NalDebugPrint(NAL_FENRA_PE_DEBUG_ENGINE, "PBLE hmc initialization \n");
    fenriw_pble_info* pble = _NalAllocateZeroed<fenriw_pble_info>(1);
    dev->pble_info = pble;
    if (pble == nullptr) {
      status = kNoSpace;
      break;
    }
    // The size of the PBLE pool is the object count of the PBLE type.
    const u32 pble_count = hmc->hmc_obj[FENRIW_HMC_IW_PBLE].cnt;
    // One chunk record per 64 (256-byte chunks) and per 1024 (4-KB chunks)
    // PBLEs; a pool too small for one chunk still gets its (unused) array,
    // so the pool's own check refuses the count.
    fenriw_pble_type_info* pools = pble->type_info;
    // With 4096 PBLEs this allocates 64 records here and 4 for the larger chunks. With 63 both
    // divisions give zero, and each array gets a single record.
    pools[FENRIW_PBLE_POOL_256].chunk_info =
        _NalAllocateZeroed<fenriw_pble_chunk_info>(pble_count / 64 != 0 ? pble_count / 64 : 1);
    pools[FENRIW_PBLE_POOL_4K].chunk_info =
        _NalAllocateZeroed<fenriw_pble_chunk_info>(pble_count / 1024 != 0 ? pble_count / 1024 : 1);
    // The arrays are already attached to the pool, so if just one was allocated the cleanup still
    // frees it.
    if (pools[FENRIW_PBLE_POOL_256].chunk_info == nullptr ||
        pools[FENRIW_PBLE_POOL_4K].chunk_info == nullptr) {
      status = kNoSpace;
      break;
    }
    engine = fenriw_sc_pf_hmc_init_pble(dev);
    if (engine != 0) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_ENGINE, "pf_hmc_init_pble returned error 0x%x \n",
                    static_cast<u32>(engine));
      status = kInitFailed;
      break;
    }
    u32 chunk = 0;
    // A pool that cannot hand out even one 4-KB chunk fails the whole HMC setup.
    engine = fenriw_sc_pf_hmc_alloc_pble(dev, FENRIW_PBLE_POOL_4K, &chunk);
    if (engine != 0) {
      NalDebugPrint(NAL_FENRA_PE_DEBUG_ENGINE, "pf_hmc_allocate_pble returned error 0x%x \n",
                    static_cast<u32>(engine));
      status = kInitFailed;
      break;
    }
  } while (false);
  // The free function accepts a half-built HMC, so every failed step can share this call.
  if (status != NAL_SUCCESS) _NalFenraFreeHmcForProtocolEngine(Handle);
  return status;
}

// Takes down an HMC that may be only partly built. Engine errors are logged and do not stop it, so
// the host memory is released and the device pointer cleared in any case.
NAL_STATUS _NalFenraFreeHmcForProtocolEngine(NAL_ADAPTER_HANDLE Handle) {
  NAL_DEBUGFUNC();
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  if (dev == nullptr) return kBadHandle;
  fenriw_hmc_info* hmc = dev->hmc_info;
  // The normal answer when the HMC was never made or is already gone; both callers in the bring-up
  // and release paths carry on after it.
  if (hmc == nullptr) return NAL_INVALID_PARAMETER;
  // Null when setup stopped at its second allocation.
  if (hmc->hmc_obj != nullptr) {
    for (u32 type = 0; type < FENRIW_HMC_OBJ_COUNT; ++type) {
      // After a partial setup this also covers types that were never created, another reason an
      // error here does not end the loop.
      const u32 count = hmc->hmc_obj[type].cnt;
      if (count == 0) continue;
      fenriw_hmc_del_obj_info info{};
      info.hmc_info = hmc;
      info.rsrc_type = type;
      info.start_idx = 0;
      info.count = count;
      info.del_sd_cnt = 0;
      info.is_pf = 1;
      const fenriw_status engine = fenriw_sc_del_hmc_obj(dev, &info);
      if (engine != 0) {
        NalDebugPrint(NAL_FENRA_PE_DEBUG_ENGINE,
                      "delete_hmc_object returned error 0x%x for type 0x%X, count 0x%X\n",
                      static_cast<u32>(engine), type, count);
      }
    }
  }
  // The engine-side PBLE objects and the SD table go while the structures describing them are
  // still allocated; the host arrays follow below.
  fenriw_sc_pf_hmc_del_pble_objects(dev, hmc->hmc_fn_id);
  fenriw_free_virt_mem(dev->hw, &hmc->sd_table.addr);
  // Setup may have stopped before the PBLE pool was allocated.
  if (dev->pble_info != nullptr) {
    _NalFreeAndClear(dev->pble_info->type_info[FENRIW_PBLE_POOL_256].chunk_info);
    _NalFreeAndClear(dev->pble_info->type_info[FENRIW_PBLE_POOL_4K].chunk_info);
    _NalFreeAndClear(dev->pble_info);
  }
  _NalFreeAndClear(hmc->hmc_obj);
  _NalFreeAndClear(hmc);
  // Freeing through the local variable clears only that variable, so the device's own pointer has
  // to be reset here.
  dev->hmc_info = nullptr;
  return NAL_SUCCESS;
}

// ---- CCQ ----

NAL_STATUS _NalFenraInitializePeControlCompletionQueue(NAL_ADAPTER_HANDLE Handle) {
  // Creates the queue that receives the CQP's completions. It needs a ring and a 64-byte shadow
  // area, both in DMA memory, besides the queue object itself.
  NAL_DEBUGFUNC();
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  if (dev == nullptr) return kBadHandle;
  fenriw_sc_cq* ccq = _NalAllocateZeroed<fenriw_sc_cq>(1);
  dev->ccq = ccq;
  if (ccq == nullptr) return kNoSpace;
  u64 ring_pa = 0;
  u64 shadow_pa = 0;
  // 64 bytes per entry, which has to agree with the entry format chosen further down.
  void* ring = DmaAllocate(Handle, NAL_FENRA_PE_CCQ_SIZE * 64, 128, &ring_pa);
  void* shadow = DmaAllocate(Handle, 64, 128, &shadow_pa);
  NAL_STATUS status = NAL_SUCCESS;
  if (ring == nullptr || shadow == nullptr) {
    status = kNoSpace;
  } else {
    fenriw_ccq_init_info info{};
    info.cq_pa = ring_pa;
    info.shadow_area_pa = shadow_pa;
    info.dev = dev;
    Store(info.cq_base, ring);
    Store(info.shadow_area, shadow);
    info.num_elem = NAL_FENRA_PE_CCQ_SIZE;
    // Ties the queue to CEQ 0, which bring-up creates in its next step.
    info.ceq_id = 0;
    info.shadow_read_threshold = 0;
    info.avoid_mem_cflct = 1;  // 64-byte entries
    info.virtual_map = 0;
    info.pbl_chunk_size = 1;
    if (fenriw_sc_ccq_init(ccq, &info) != 0 || fenriw_sc_ccq_create(ccq, 0, 1, 1) != 0) {
      status = kInitFailed;
    }
  }
  // Cleanup again uses the local pointers, as the queue object may never have been filled in.
  if (status != NAL_SUCCESS) {
    _NalFreeAndClear(ccq);
    dev->ccq = nullptr;
    DmaFree(Handle, ring);
    DmaFree(Handle, shadow);
  }
  return status;
}

NAL_STATUS _NalFenraDestroyPeControlCompletionQueuePair(NAL_ADAPTER_HANDLE Handle) {
  NAL_DEBUGFUNC();
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  if (dev == nullptr) return kBadHandle;
  fenriw_sc_cq* ccq = dev->ccq;
  if (ccq == nullptr) return kNoObject;
  // While the engine refuses, the ring, the shadow area and the object all stay, and the destroy
  // can be tried again.
  if (fenriw_sc_ccq_destroy(ccq, 0, 1) != 0) return kDisableFailed;
  // Both addresses are read from the queue object, which is therefore freed last.
  DmaFree(Handle, Address(ccq->cq_uk.cq_base));
  DmaFree(Handle, Address(ccq->cq_uk.shadow_area));
  _NalFreeAndClear(ccq);
  dev->ccq = nullptr;
  return NAL_SUCCESS;
}

// ---- CEQ 0 and the AEQ ----

NAL_STATUS _NalFenraInitializePeControlCompletionEventQueue(NAL_ADAPTER_HANDLE Handle, u32 Count) {
  NAL_DEBUGFUNC();
  // Zero is refused as well as too many, so the ring allocated below is never empty.
  if (Count == 0 || Count > NAL_FENRA_PE_CEQ_MAX_ELEMENTS) return NAL_INVALID_PARAMETER;
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  if (dev == nullptr) return kBadHandle;
  fenriw_sc_ceq* ceq = _NalAllocateZeroed<fenriw_sc_ceq>(1);
  // Only slot 0 of the array is used here, matching the queue number 0 passed below.
  dev->ceq[0] = ceq;
  if (ceq == nullptr) return kNoSpace;
  u64 ring_pa = 0;
  // 64 bytes per element, so the single element that bring-up asks for takes 64 bytes.
  void* ring = DmaAllocate(Handle, Count * 64, 255, &ring_pa);
  NAL_STATUS status = NAL_SUCCESS;
  if (ring == nullptr) {
    status = kNoSpace;
  } else {
    fenriw_ceq_init_info info{};
    info.ceqe_pa = ring_pa;
    info.dev = dev;
    Store(info.ceqe_base, ring);
    info.elem_cnt = Count;
    info.ceq_id = 0;
    if (fenriw_sc_ceq_init(ceq, &info) != 0 || fenriw_sc_cceq_create(ceq, 0) != 0) {
      status = kInitFailed;
    }
  }
  // Removes the object, the slot's pointer and the ring, so a failed call leaves nothing for
  // release to find.
  if (status != NAL_SUCCESS) {
    _NalFreeAndClear(ceq);
    dev->ceq[0] = nullptr;
    DmaFree(Handle, ring);
  }
  return status;
}

NAL_STATUS _NalFenraDestroyPeControlCompletionEventQueue(NAL_ADAPTER_HANDLE Handle) {
  NAL_DEBUGFUNC();
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  if (dev == nullptr) return kBadHandle;
  fenriw_sc_ceq* ceq = dev->ceq[0];
  if (ceq == nullptr) return kNoObject;
  // Destroying takes two steps, the request and then its completion. Memory is freed only when
  // both have succeeded.
  if (fenriw_sc_ceq_destroy(ceq, 0, 1) != 0 || fenriw_sc_cceq_destroy_done(ceq) != 0) {
    return kDisableFailed;
  }
  DmaFree(Handle, Address(ceq->ceqe_base));
  _NalFreeAndClear(ceq);
  dev->ceq[0] = nullptr;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraInitializePeAsynchronousEventQueue(NAL_ADAPTER_HANDLE Handle, u32 Count) {
  // Builds the queue for asynchronous events, the last object of the bring-up.
  NAL_DEBUGFUNC();
  if (Count == 0 || Count > NAL_FENRA_PE_AEQ_MAX_ELEMENTS) return NAL_INVALID_PARAMETER;
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  if (dev == nullptr) return kBadHandle;
  fenriw_sc_aeq* aeq = _NalAllocateZeroed<fenriw_sc_aeq>(1);
  dev->aeq = aeq;
  if (aeq == nullptr) return kNoSpace;
  u64 ring_pa = 0;
  // 128 bytes per element, twice what the CEQ takes.
  void* ring = DmaAllocate(Handle, Count * 128, 255, &ring_pa);
  NAL_STATUS status = NAL_SUCCESS;
  if (ring == nullptr) {
    status = kNoSpace;
  } else {
    fenriw_aeq_init_info info{};
    info.aeq_elem_pa = ring_pa;
    info.dev = dev;
    Store(info.aeqe_base, ring);
    info.elem_cnt = Count;
    // Three steps in fixed order: prepare the object, request its creation, confirm it. The first
    // one that fails skips the rest.
    if (fenriw_sc_aeq_init(aeq, &info) != 0 || fenriw_sc_aeq_create(aeq, 0, 1) != 0 ||
        fenriw_sc_aeq_create_done(aeq) != 0) {
      status = kInitFailed;
    }
  }
  if (status != NAL_SUCCESS) {
    _NalFreeAndClear(aeq);
    dev->aeq = nullptr;
    DmaFree(Handle, ring);
  }
  return status;
}

NAL_STATUS _NalFenraDestroyPeAsynchronousEventQueue(NAL_ADAPTER_HANDLE Handle) {
  NAL_DEBUGFUNC();
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  if (dev == nullptr) return kBadHandle;
  fenriw_sc_aeq* aeq = dev->aeq;
  if (aeq == nullptr) return kNoObject;
  // As with the CEQ, the ring is kept until the request and its completion have both succeeded.
  if (fenriw_sc_aeq_destroy(aeq, 0, 1) != 0 || fenriw_sc_aeq_destroy_done(aeq) != 0) {
    return kDisableFailed;
  }
  DmaFree(Handle, Address(aeq->aeqe_base));
  _NalFreeAndClear(aeq);
  dev->aeq = nullptr;
  return NAL_SUCCESS;
}

// ---- Whole bring-up and teardown ----

NAL_STATUS _NalFenraInitializeProtocolEngine(NAL_ADAPTER_HANDLE Handle, u16 VsiIndex, u8 IsPf) {
  // Runs the steps as one chain of conditions: each is tried only if all before it returned zero,
  // and the first failure fixes the status and the message. After a failure the caller still has
  // to call release for the objects made earlier.
  NAL_DEBUGFUNC();
  if (Handle == nullptr || _NalFenraGetRdmaDevice(Handle) == nullptr) return kBadHandle;
  NAL_STATUS status = NAL_SUCCESS;
  const char* failure = nullptr;
  // Checked before any register is touched. This is the one failure that sets no message.
  if (VsiIndex > NAL_FENRA_PE_MAX_VSI) {
    status = NAL_INVALID_PARAMETER;
  } else if (!_NalFenraIsProtocolEngineEnabled(Handle, IsPf)) {
    status = kInitFailed;
    failure = "Failed to initialize PE: Protocol Engine is disabled\n";
  } else if ((status = _NalFenraInitializeProtocolEngineSharedCodeDevice(Handle, IsPf)) != 0) {
    failure = "Failed to initialize PE: Protocol Engine is disabled\n";
  } else if ((status = _NalFenraEnableProtocolEngineForVsi(Handle, VsiIndex, 1, 1)) != 0) {
    failure = "Failed to initialize PE: Can't enable RDMA and UDA for corresponding VSI\n";
  } else if ((status = _NalFenraEnableVsiLoopback(Handle, VsiIndex, 1, 1)) != 0) {
    failure = "Failed to initialize PE: Can't enable VSI loopback\n";
  } else if ((status = _NalFenraInitializePeControlQueuePair(Handle)) != 0) {
    failure = "Failed to initialize PE: Failed to initialize CQP\n";
  } else if ((status = _NalFenraAllocateHmcForProtocolEngine(Handle)) != 0) {
    failure = "Failed to initialize PE: Failed to setup HMC for Protocol Engine\n";
  } else if ((status = _NalFenraInitializePeControlCompletionQueue(Handle)) != 0) {
    failure = "Failed to initialize PE: Failed to initialize CCQ/CQ0\n";
  } else if ((status = _NalFenraInitializePeControlCompletionEventQueue(Handle, 1)) != 0) {
    failure = "Failed to initialize PE: Failed to initialize CCEQ/CEQ0\n";
  } else if ((status = _NalFenraInitializePeAsynchronousEventQueue(Handle, 1)) != 0) {
    failure = "Failed to initialize PE: Failed to initialize AEQ\n";
  }
  if (status == NAL_SUCCESS) {
    NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Protocol Engine initialization completed successfully\n");
    return NAL_SUCCESS;
  }
  if (failure != nullptr) NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "%s", failure);
  // The HMC goes at once; the objects made before it stay for the release.
  // While the CCQ exists the CQP's SD hook is the stub, so freeing the HMC
  // would leave the engine's SDs pointing at freed pages: clear them with
  // SD updates whose completions are taken from the CCQ.
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  fenriw_sc_cqp* cqp = dev->cqp;
  // The detour is needed only when all three exist: a CQP whose hook can be swapped, a CCQ to take
  // completions from, and an HMC to free.
  const bool stubbed = cqp != nullptr && dev->ccq != nullptr && dev->hmc_info != nullptr;
  fenriw_process_sds_fn hook = stubbed ? cqp->process_cqp_sds : nullptr;
  if (stubbed) cqp->process_cqp_sds = UpdateSdsThroughCcq;
  // The result is ignored: the HMC may never have been made, or its own setup may have freed it
  // already, and the caller should see the original error.
  _NalFenraFreeHmcForProtocolEngine(Handle);
  // The hook is put back because the CQP outlives this function and is used again by release.
  if (stubbed) cqp->process_cqp_sds = hook;
  return status;
}

// Destroys in the reverse of the creation order. It stops at the first queue the engine will not
// give up; since destroyed objects leave null pointers, a second call picks up at the one that
// failed.
NAL_STATUS _NalFenraReleaseProtocolEngine(NAL_ADAPTER_HANDLE Handle) {
  NAL_DEBUGFUNC();
  fenriw_sc_dev* dev = _NalFenraGetRdmaDevice(Handle);
  if (dev == nullptr) return kBadHandle;
  NAL_STATUS status = NAL_SUCCESS;
  if (dev->aeq != nullptr && (status = _NalFenraDestroyPeAsynchronousEventQueue(Handle)) != 0) {
    NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to deinitialize PE: Failed to destroy AEQ\n");
    return status;
  }
  if (dev->ceq[0] != nullptr &&
      (status = _NalFenraDestroyPeControlCompletionEventQueue(Handle)) != 0) {
    NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to deinitialize PE: Failed to destroy CCEQ\n");
    return status;
  }
  // The CCQ goes before the HMC here, whereas after a failed bring-up the HMC is freed while the
  // CCQ may still exist.
  if (dev->ccq != nullptr &&
      (status = _NalFenraDestroyPeControlCompletionQueuePair(Handle)) != 0) {
    NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to deinitialize PE: Failed to destroy CCQ\n");
    return status;
  }
  // Only logged, because after a failed bring-up the HMC is already gone and this reports an error
  // although nothing is left to free.
  if (_NalFenraFreeHmcForProtocolEngine(Handle) != NAL_SUCCESS) {
    NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to free HMC structure\n");
  }
  // The CQP outlasts the other queues and the HMC, since taking those down may still need it.
  if (dev->cqp != nullptr && (status = _NalFenraDestroyPeControlQueuePair(Handle)) != 0) {
    NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to deinitialize PE: Failed to destroy CQP\n");
    return status;
  }
  // The FPM buffers go last, once no engine object is left; the device structure itself stays with
  // the adapter record.
  if ((status = _NalFenraFreeProtocolEngineSharedCodeDevice(Handle)) != 0) {
    NalDebugPrint(NAL_FENRA_PE_DEBUG_STEP, "Failed to destroy Shared Code device structure\n");
    return status;
  }
  return NAL_SUCCESS;
}
