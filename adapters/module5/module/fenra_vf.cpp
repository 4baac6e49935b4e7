// The Fenra virtual-function personality: opening and releasing a VF of
// the PF, its admin queue in the PF's register space, the VF-to-PF message
// path, and the PF queues lent to it with a VSI of its own on the PF's VEB.
#include "fenra_vf.h"

#include <cstring>

#include "fenra_i.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kMask = 0x200;
constexpr u16 kVfAqBufferSize = 4096;
constexpr u32 kVfOpenAqEntries = 100;

NAL_FENRA_VF_ADAPTER* AdapterOf(NAL_VF_HANDLE* Vf) {
  return reinterpret_cast<NAL_FENRA_VF_ADAPTER*>(Vf);
}

NAL_FENRA_ADAPTER_INTERFACE* PfOf(NAL_VF_HANDLE* Vf) {
  return Vf != nullptr ? _NalFenraGetAdapterInterface(Vf->PhysicalFunction) : nullptr;
}

void WritePf(NAL_VF_HANDLE* Vf, u32 Offset, u32 Value) {
  (void)NalWriteMacRegister32(Vf->PhysicalFunction, Offset, Value);
}

// The VF's records go; the handle the caller holds is cleared.
void FreeVf(NAL_FENRA_VF_ADAPTER* Record, NAL_VF_HANDLE** Out) {
  if (Record->Handle.ModuleData != nullptr) {
    NalFreeMemory(Record->Handle.ModuleData, __FILE__, __LINE__);
  }
  NalFreeMemory(Record, __FILE__, __LINE__);
  if (Out != nullptr) *Out = nullptr;
}

}  // namespace

NAL_STATUS _NalFenra_VfInitializeAdapter(NAL_ADAPTER_HANDLE Handle, u32 VfNumber,
                                         NAL_VF_HANDLE** Vf, u32 Flags) {
  NAL_FENRA_ADAPTER_INTERFACE* pf = _NalFenraGetAdapterInterface(Handle);
  if (pf == nullptr || Vf == nullptr) return NAL_INVALID_PARAMETER;
  // The handle is handed out only once the VF is whole: every failure
  // below frees what was built and clears it.
  auto* record = static_cast<NAL_FENRA_VF_ADAPTER*>(
      NalAllocateMemory(sizeof(NAL_FENRA_VF_ADAPTER), __FILE__, __LINE__));
  if (record == nullptr) {
    NalDebugPrint(kMask, "_NalFenra_VfInitializeAdapter: Unable to allocate memory for VF adapter");
    *Vf = nullptr;
    return NAL_NOT_ENOUGH_SPACE;
  }
  std::memset(record, 0, sizeof(*record));
  record->Handle.PhysicalFunction = Handle;
  auto* vf = static_cast<NAL_FENRA_VF_INTERFACE*>(
      NalAllocateMemory(sizeof(NAL_FENRA_VF_INTERFACE), __FILE__, __LINE__));
  if (vf == nullptr) {
    NalDebugPrint(kMask,
                  "_NalFenra_VfInitializeAdapter: Unable to allocate memory for VF interface");
    FreeVf(record, Vf);
    return NAL_NOT_ENOUGH_SPACE;
  }
  std::memset(vf, 0, sizeof(*vf));
  record->Handle.ModuleData = vf;

  // The VF's hardware record reaches registers and memory through the PF's
  // adapter (the VF handle is no adapter of the library).
  fenra_hw& hw = vf->Hw;
  hw.hw_addr = pf->Hw.hw_addr;
  hw.back = Handle;
  hw.adapter_stopped = 1;
  hw.device_id = nalids::fenra::kFenraAVf;
  hw.vendor_id = pf->Hw.vendor_id;
  hw.get_link_info = 1;
  hw.debug_mask = 0xFFFFFFFF;
  hw.mac_type = FENRA_MAC_A_VF;
  hw.pf_id = pf->Hw.pf_id;
  hw.aq.arq_buf_size = kVfAqBufferSize;
  hw.aq.asq_buf_size = kVfAqBufferSize;
  hw.aq.asq_cmd_timeout = FENRA_ASQ_CMD_TIMEOUT_US;
  vf->VfNumber = VfNumber;
  NAL_VF_HANDLE* handle = &record->Handle;

  NAL_STATUS status = NAL_SUCCESS;
  if (Flags != 0 && pf->AqOnce == 1) {
    status = _NalFenraVfInitializeAdminQ(handle, kVfOpenAqEntries);
  }

  if (pf->VebPresent == 0) {
    u16 veb = 0;
    const fenra_status sc = fenra_aq_add_veb(&pf->Hw, pf->MainVsi.uplink_seid, pf->MainVsi.seid, 0,
                                             pf->Hw.pf_id != 0, &veb, false, nullptr);
    if (sc != FENRA_SUCCESS) {
      NalDebugPrint(kMask, "_NalFenra_VfInitializeAdapter: VEB enablement failed\n");
      (void)_NalFenraVfShutdownAdminQ(handle);
      FreeVf(record, Vf);
      return NAL_INITIALIZATION_FAILED;
    }
    pf->VebSeid = veb;
    pf->VebPresent = 1;
  }

  status = _NalVfAllocateTransmitResources(handle, 1, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "_NalFenraVfInitializeAdapter: Failed to allocate TX resources.\n");
    if (vf->Vsi.seid != 0) (void)_NalVfFreeTransmitResources(handle);
    (void)_NalFenraVfShutdownAdminQ(handle);
    FreeVf(record, Vf);
    return status;
  }
  status = _NalVfAllocateReceiveResources(handle, 1, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "_NalFenraVfInitializeAdapter: Failed to allocate RX resources.\n");
    (void)_NalVfFreeReceiveResources(handle);
    (void)_NalVfFreeTransmitResources(handle);
    (void)_NalFenraVfShutdownAdminQ(handle);
    FreeVf(record, Vf);
    return status;
  }
  *Vf = handle;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraVfReleaseAdapter(NAL_VF_HANDLE* Vf) {
  NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(Vf);
  if (vf == nullptr) return NAL_INVALID_PARAMETER;
  vf->Hw.adapter_stopped = 1;
  (void)_NalVfFreeTransmitResources(Vf);
  (void)_NalVfFreeReceiveResources(Vf);
  const NAL_STATUS status = _NalVfShutdownAdminQ(Vf);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Failed to shutdown admin queue for Virtual Function\n");
  }
  FreeVf(AdapterOf(Vf), nullptr);
  return status;
}

// ---- The VF admin queue ----

NAL_STATUS _NalFenraVfInitializeAdminQ(NAL_VF_HANDLE* Vf, u32 Entries) {
  NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(Vf);
  if (vf == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS result = NAL_AQ_INIT_FAILED;
  fenra_adminq_info& aq = vf->Hw.aq;
  if (vf->AqSetUp == 1) {
    if (aq.num_asq_entries != Entries) result = _NalFenraVfShutdownAdminQ(Vf);
    return result;
  }
  aq.num_arq_entries = static_cast<u16>(Entries);
  aq.num_asq_entries = static_cast<u16>(Entries);
  if (aq.num_arq_entries == 0 || aq.num_asq_entries == 0 || aq.arq_buf_size == 0 ||
      aq.asq_buf_size == 0) {
    return NAL_AQ_INIT_FAILED;
  }
  const u32 n = 4 * vf->VfNumber;
  aq.asq.head = NAL_FENRA_VF_ASQ_HEAD + n;
  aq.asq.tail = NAL_FENRA_VF_ASQ_TAIL + n;
  aq.arq.head = NAL_FENRA_VF_ARQ_HEAD + n;
  aq.arq.tail = NAL_FENRA_VF_ARQ_TAIL + n;
  (void)_NalFenraVfInitializeAsq(Vf);
  (void)_NalFenraVfInitializeArq(Vf);
  vf->AqSetUp = 1;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraVfInitializeAsq(NAL_VF_HANDLE* Vf) {
  NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(Vf);
  if (vf == nullptr) return NAL_INITIALIZATION_FAILED;
  fenra_hw* hw = &vf->Hw;
  fenra_adminq_ring& asq = hw->aq.asq;
  if (asq.count != 0 || hw->aq.num_asq_entries == 0 || hw->aq.asq_buf_size == 0) {
    return NAL_INITIALIZATION_FAILED;
  }
  asq.next_to_use = 0;
  asq.next_to_clean = 0;
  if (fenra_alloc_adminq_asq_ring(hw) != FENRA_SUCCESS) return NAL_INITIALIZATION_FAILED;
  if (fenra_alloc_asq_bufs(hw) != FENRA_SUCCESS) {
    fenra_free_adminq_asq(hw);
    return NAL_INITIALIZATION_FAILED;
  }
  asq.count = hw->aq.num_asq_entries;
  const u32 n = 4 * vf->VfNumber;
  WritePf(Vf, NAL_FENRA_VF_ASQ_BAH + n, static_cast<u32>(asq.desc_buf.pa >> 32));
  WritePf(Vf, NAL_FENRA_VF_ASQ_BAL + n, static_cast<u32>(asq.desc_buf.pa));
  WritePf(Vf, NAL_FENRA_VF_ASQ_LEN + n, hw->aq.num_asq_entries | FENRA_AQ_LEN_ENABLE);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraVfInitializeArq(NAL_VF_HANDLE* Vf) {
  NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(Vf);
  if (vf == nullptr) return NAL_INITIALIZATION_FAILED;
  fenra_hw* hw = &vf->Hw;
  fenra_adminq_ring& arq = hw->aq.arq;
  if (arq.count != 0 || hw->aq.num_arq_entries == 0 || hw->aq.arq_buf_size == 0) {
    return NAL_INITIALIZATION_FAILED;
  }
  arq.next_to_use = 0;
  arq.next_to_clean = 0;
  if (fenra_alloc_adminq_arq_ring(hw) != FENRA_SUCCESS) return NAL_INITIALIZATION_FAILED;
  if (fenra_alloc_arq_bufs(hw) != FENRA_SUCCESS) {
    fenra_free_adminq_arq(hw);
    return NAL_INITIALIZATION_FAILED;
  }
  arq.count = hw->aq.num_arq_entries;
  const u32 n = 4 * vf->VfNumber;
  WritePf(Vf, NAL_FENRA_VF_ARQ_BAH + n, static_cast<u32>(arq.desc_buf.pa >> 32));
  WritePf(Vf, NAL_FENRA_VF_ARQ_BAL + n, static_cast<u32>(arq.desc_buf.pa));
  WritePf(Vf, NAL_FENRA_VF_ARQ_LEN + n, hw->aq.num_arq_entries | FENRA_AQ_LEN_ENABLE);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraVfShutdownAdminQ(NAL_VF_HANDLE* Vf) {
  NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(Vf);
  if (vf == nullptr) return NAL_INVALID_PARAMETER;
  fenra_hw* hw = &vf->Hw;
  const u32 n = 4 * vf->VfNumber;
  if (hw->aq.asq.count != 0) {
    WritePf(Vf, NAL_FENRA_VF_ASQ_LEN + n, 0);
    hw->aq.asq.count = 0;
    fenra_free_asq_bufs(hw);
    fenra_free_adminq_asq(hw);
  }
  if (hw->aq.arq.count != 0) {
    WritePf(Vf, NAL_FENRA_VF_ARQ_LEN + n, 0);
    hw->aq.arq.count = 0;
    fenra_free_arq_bufs(hw);
    fenra_free_adminq_arq(hw);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraVfNotImplemented(NAL_VF_HANDLE*) {
  return NAL_NOT_IMPLEMENTED;
}

// ---- Messages ----

// The message goes as the buffer of an admin command on the VF's own send
// queue; the firmware posts it on the PF's receive queue.
NAL_STATUS _NalFenraSendMessageFromVfToPf(NAL_VF_HANDLE* Vf, u8* Message, u16 Length) {
  NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(Vf);
  if (vf == nullptr || (Message == nullptr && Length != 0)) return NAL_INVALID_PARAMETER;
  fenra_aq_desc desc = {};
  fenra_fill_default_direct_cmd_desc(&desc, NAL_FENRA_AQC_OPC_SEND_MSG_TO_PF);
  desc.cookie_high = NAL_FENRA_VF_MESSAGE_KIND;
  if (Length != 0) {
    desc.flags = static_cast<u16>(desc.flags | FENRA_AQ_FLAG_BUF | FENRA_AQ_FLAG_RD);
    if (Length > FENRA_AQ_LARGE_BUF) desc.flags = static_cast<u16>(desc.flags | FENRA_AQ_FLAG_LB);
    desc.datalen = Length;
  }
  const fenra_status sc =
      fenra_asq_send_command(&vf->Hw, &desc, Length != 0 ? Message : nullptr, Length, nullptr);
  if (sc == FENRA_SUCCESS) return NAL_SUCCESS;
  if (sc == FENRA_ERR_ADMIN_QUEUE_TIMEOUT) return NAL_AQ_COMMAND_TIMEOUT;
  NalDebugPrint(kMask, "Failed to send Admin Queue command from VF to PF\n");
  return NAL_AQ_COMMAND_FAILED;
}

// The PF takes receive-queue events until one is a VF's message. The
// length word holds the buffer's capacity on entry and the message's
// length on success.
NAL_STATUS _NalFenraReceiveMessageFromVf(NAL_ADAPTER_HANDLE Handle, u8* Message, u16* Length) {
  if (Length == nullptr) return NAL_INVALID_PARAMETER;
  const u32 capacity = Message != nullptr ? *Length : 0;
  NAL_STATUS status = NAL_INVALID_PARAMETER;
  for (u32 attempt = 0; attempt < NAL_FENRA_VF_MESSAGE_POLLS; attempt++) {
    if (attempt != 0) NalDelayMilliseconds(NAL_FENRA_VF_MESSAGE_POLL_MS);
    fenra_aq_desc desc = {};
    status = NalReceiveAdminQCmd(Handle, &desc, sizeof(desc), Message, capacity, nullptr);
    if (status == NAL_SUCCESS && fenra_desc_get32(&desc, 8) == NAL_FENRA_VF_MESSAGE_KIND) {
      *Length = desc.datalen;
      return NAL_SUCCESS;
    }
  }
  return status;
}

// The VF side has no receive: its admin-queue receive answers "not
// implemented", after the same ten attempts.
NAL_STATUS _NalFenraReceiveMessageFromPf(NAL_VF_HANDLE* Vf, u8* Message, u16* Length) {
  (void)Vf;
  (void)Message;
  (void)Length;
  for (u32 attempt = 0; attempt < NAL_FENRA_VF_MESSAGE_POLLS; attempt++) {
    NalDelayMilliseconds(NAL_FENRA_VF_MESSAGE_POLL_MS);
  }
  return NAL_NOT_IMPLEMENTED;
}

// ---- Queues ----

namespace {

NAL_STATUS CurrentQueue(NAL_VF_HANDLE* Vf, u32* Queue, const char* Text) {
  NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(Vf);
  if (vf == nullptr || Queue == nullptr) return NAL_INVALID_PARAMETER;
  if (vf->QueueCount != 0 && vf->FirstQueue <= vf->CurrentQueue &&
      vf->CurrentQueue < vf->FirstQueue + vf->QueueCount) {
    *Queue = vf->CurrentQueue;
    return NAL_SUCCESS;
  }
  NalDebugPrint(kMask, "%s", Text);
  return NAL_RESOURCE_NOT_AVAILABLE;
}

// The k queue pairs of VF n start at PF queue k x n + 1 and must lie below
// the PF's queue count.
NAL_STATUS AllocateQueues(NAL_VF_HANDLE* Vf, u32 Pairs, u32 Argument, bool Transmit) {
  NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(Vf);
  NAL_FENRA_ADAPTER_INTERFACE* pf = PfOf(Vf);
  if (vf == nullptr || pf == nullptr) return NAL_INVALID_PARAMETER;
  vf->QueueCount = Pairs;
  vf->FirstQueue = Pairs * vf->VfNumber + 1;
  vf->CurrentQueue = vf->FirstQueue;
  const u32 limit = Transmit ? pf->TxQueueCount : pf->RxQueueCount;
  if (u64{vf->FirstQueue} + Pairs >= limit) {
    NalDebugPrint(kMask, Transmit
                             ? "_NalFenraVfAllocateTransmitResources: invalid number of LQPs to "
                               "allocate\n"
                             : "_NalFenraVfAllocateReceiveResources: invalid number of LQPs to "
                               "allocate\n");
    return NAL_INITIALIZATION_FAILED;
  }
  NAL_STATUS status = NAL_INITIALIZATION_FAILED;
  for (u32 q = vf->FirstQueue; q < vf->FirstQueue + Pairs; q++) {
    status = Transmit ? _NalVfAllocateTransmitResourcesPerQueue(Vf, Pairs, Argument, q)
                      : _NalVfAllocateReceiveResourcesPerQueue(Vf, Pairs, Argument, q);
  }
  return status;
}

// A lent PF queue needs its ring and context before it is enabled: other
// queues than 0 get them when they are first made current, so the PF's
// current queue visits it and comes back.
void PrepareQueue(NAL_VF_HANDLE* Vf, u32 Queue, bool Transmit) {
  NAL_FENRA_ADAPTER_INTERFACE* pf = PfOf(Vf);
  if (pf == nullptr) return;
  if (Transmit) {
    const u32 current = pf->CurrentTxQueue;
    (void)NalSetCurrentTxQueue(Vf->PhysicalFunction, Queue);
    (void)NalSetCurrentTxQueue(Vf->PhysicalFunction, current);
  } else {
    const u32 current = pf->CurrentRxQueue;
    (void)NalSetCurrentRxQueue(Vf->PhysicalFunction, Queue);
    (void)NalSetCurrentRxQueue(Vf->PhysicalFunction, current);
  }
}

}  // namespace

NAL_STATUS _NalFenraVfGetCurrentTxQueue(NAL_VF_HANDLE* Vf, u32* Queue) {
  return CurrentQueue(Vf, Queue, "_NalFenraVfGetCurrentTxQueue: current queue invalid. ");
}

NAL_STATUS _NalFenraVfGetCurrentRxQueue(NAL_VF_HANDLE* Vf, u32* Queue) {
  return CurrentQueue(Vf, Queue, "_NalFenraVfGetCurrentRxQueue: current queue invalid. ");
}

NAL_STATUS _NalFenraVfEnableQueue(NAL_VF_HANDLE* Vf, u32 Queue, BOOLEAN Transmit) {
  if (Vf == nullptr) return NAL_INVALID_PARAMETER;
  return _NalEnableQueue(Vf->PhysicalFunction, Queue, Transmit);
}

NAL_STATUS _NalFenraVfDisableQueue(NAL_VF_HANDLE* Vf, u32 Queue, BOOLEAN Transmit) {
  if (Vf == nullptr) return NAL_INVALID_PARAMETER;
  return _NalDisableQueue(Vf->PhysicalFunction, Queue, Transmit);
}

NAL_STATUS _NalFenraVfAllocateTransmitResources(NAL_VF_HANDLE* Vf, u32 Pairs, u32 Argument) {
  return AllocateQueues(Vf, Pairs, Argument, true);
}

NAL_STATUS _NalFenraVfAllocateReceiveResources(NAL_VF_HANDLE* Vf, u32 Pairs, u32 Argument) {
  return AllocateQueues(Vf, Pairs, Argument, false);
}

// The queue's VSI on the PF's VEB, the VF's MAC filter bound to the queue,
// and the queue enabled.
NAL_STATUS _NalFenraVfAllocateTransmitResourcesPerQueue(NAL_VF_HANDLE* Vf, u32, u32, u32 Queue) {
  NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(Vf);
  NAL_FENRA_ADAPTER_INTERFACE* pf = PfOf(Vf);
  if (vf == nullptr || pf == nullptr) return NAL_INVALID_PARAMETER;
  fenra_vsi_context& vsi = vf->Vsi;
  vsi = fenra_vsi_context{};
  vsi.pf_num = vf->Hw.pf_id;
  vsi.vf_num = static_cast<u8>(vf->VfNumber);
  vsi.uplink_seid = pf->VebSeid;
  vsi.flags = 0;
  vsi.connection_type = 1;
  if (fenra_aq_add_vsi(&pf->Hw, &vsi, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kMask, "_NalFenraVfAllocateTransmitResourcesPerQueue: VSI enablement failed\n");
    vsi = fenra_vsi_context{};
    return NAL_INITIALIZATION_FAILED;
  }
  NAL_STATUS result = NAL_SUCCESS;
  fenra_aqc_macvlan_element element = {};
  NalMemoryCopy(element.mac_addr, AdapterOf(Vf)->MacAddress, sizeof(element.mac_addr));
  element.vlan_tag = 0;
  // Bound to the lent queue: without the to-queue flag the firmware takes
  // no queue number from the element, and the VF's frames land on the
  // VSI's first queue instead of its own.
  element.flags =
      FENRA_AQC_MACVLAN_PERFECT_MATCH | FENRA_AQC_MACVLAN_IGNORE_VLAN | FENRA_AQC_MACVLAN_TO_QUEUE;
  element.queue_number = static_cast<u16>(Queue);
  if (fenra_aq_add_macvlan(&pf->Hw, vsi.seid, &element, 1, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kMask,
                  "_NalFenraVfAllocateTransmitResourcesPerQueue: failed to add MAC/VLAN pair\n");
    result = NAL_INITIALIZATION_FAILED;
  }
  PrepareQueue(Vf, Queue, true);
  if (_NalVfEnableQueue(Vf, Queue, TRUE) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "_NalFenraVfAllocateTransmitResourcesPerQueue: failed to enable queue");
    result = NAL_INITIALIZATION_FAILED;
  }
  return result;
}

NAL_STATUS _NalFenraVfAllocateReceiveResourcesPerQueue(NAL_VF_HANDLE* Vf, u32, u32, u32 Queue) {
  PrepareQueue(Vf, Queue, false);
  return _NalVfEnableQueue(Vf, Queue, FALSE);
}

NAL_STATUS _NalFenraVfFreeTransmitResources(NAL_VF_HANDLE* Vf) {
  NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(Vf);
  NAL_FENRA_ADAPTER_INTERFACE* pf = PfOf(Vf);
  if (vf == nullptr || pf == nullptr) return NAL_INVALID_PARAMETER;
  if (u64{vf->CurrentQueue} + vf->QueueCount >= pf->TxQueueCount) {
    NalDebugPrint(kMask, "_NalFenraVfFreeTransmitResources: invalid number of LQPs to free\n");
    return NAL_INITIALIZATION_FAILED;
  }
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 q = vf->FirstQueue; q < vf->FirstQueue + vf->QueueCount; q++) {
    status = _NalVfFreeTransmitResourcesPerQueue(Vf, q);
  }
  return status;
}

NAL_STATUS _NalFenraVfFreeTransmitResourcesPerQueue(NAL_VF_HANDLE* Vf, u32 Queue) {
  NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(Vf);
  NAL_FENRA_ADAPTER_INTERFACE* pf = PfOf(Vf);
  if (vf == nullptr || pf == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_STATUS disabled = _NalVfDisableQueue(Vf, Queue, TRUE);
  if (disabled != NAL_SUCCESS) {
    NalDebugPrint(kMask, "_NalFenraVfFreeTransmitResourcesPerQueue: Failed to disable queue %u\n",
                  Queue);
    return disabled;
  }
  NAL_STATUS result = NAL_SUCCESS;
  fenra_aqc_macvlan_element element = {};
  NalMemoryCopy(element.mac_addr, AdapterOf(Vf)->MacAddress, sizeof(element.mac_addr));
  element.vlan_tag = 0;
  element.flags = FENRA_AQC_MACVLAN_PERFECT_MATCH;
  if (fenra_aq_remove_macvlan(&pf->Hw, vf->Vsi.seid, &element, 1, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kMask,
                  "_NalFenraVfFreeTransmitResourcesPerQueue: failed to remove MAC/VLAN filter.\n");
    result = NAL_INITIALIZATION_FAILED;
  }
  if (fenra_aq_delete_element(&pf->Hw, vf->Vsi.seid, nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kMask, "_NalFenraVfFreeTransmitResourcesPerQueue: failed to delete VSI.\n");
    return NAL_INITIALIZATION_FAILED;
  }
  vf->Vsi = fenra_vsi_context{};
  return result;
}

NAL_STATUS _NalFenraVfFreeReceiveResources(NAL_VF_HANDLE* Vf) {
  NAL_FENRA_VF_INTERFACE* vf = _NalFenraGetVfInterface(Vf);
  NAL_FENRA_ADAPTER_INTERFACE* pf = PfOf(Vf);
  if (vf == nullptr || pf == nullptr) return NAL_INVALID_PARAMETER;
  if (u64{vf->CurrentQueue} + vf->QueueCount >= pf->RxQueueCount) {
    return NAL_INITIALIZATION_FAILED;
  }
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 q = vf->FirstQueue; q < vf->FirstQueue + vf->QueueCount; q++) {
    status = _NalVfFreeReceiveResourcesPerQueue(Vf, q);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "_NalFenraVfFreeReceiveResources: Failed to free RX Queue #%u\n", q);
    }
  }
  return status;
}

NAL_STATUS _NalFenraVfFreeReceiveResourcesPerQueue(NAL_VF_HANDLE* Vf, u32 Queue) {
  return _NalVfDisableQueue(Vf, Queue, FALSE);
}
