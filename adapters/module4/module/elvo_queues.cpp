// Elvo control queue pair, completion event queue, completion queues and
// the NIC queue pair: their creation and destruction through control WQEs
// and the three ways of waiting for completions.
#include <cstring>

#include "elvo_i.h"
#include "elvo_queues.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"

namespace {

constexpr u32 kControlContextSize = 16;
constexpr u32 kRingBytes = NAL_ELVO_RING_ENTRIES * NAL_ELVO_WQE_SIZE;  // 2048
constexpr u32 kEventRingBytes = NAL_ELVO_EVENT_ENTRIES * NAL_ELVO_EVENT_SIZE;  // 256
constexpr u32 kIdentitySize = 32;
constexpr u32 kEventRecordSize = 16;
constexpr u32 kQpContextSize = 24;
constexpr u32 kValid = 0x80000000u;
constexpr u32 kStatusPolls = 10;
constexpr u32 kStatusPollMs = 10;
constexpr u32 kTransmitAttempts = 10000;
constexpr u32 kReceiveAttempts = 500;
constexpr u32 kNoIndex = 0xFFFFFFFFu;

NAL_ELVO_ADAPTER* Elvo(NAL_ADAPTER_HANDLE Handle) {
  return NalElvoRecord(Handle);
}

u32 Port(NAL_ADAPTER_HANDLE Handle) {
  return Elvo(Handle)->Port;
}

void* AllocateDma(NAL_ADAPTER_HANDLE Handle, u32 Size, u64* Physical) {
  void* block =
      NalAllocateDeviceDmaMemory(Handle, Size, NAL_ELVO_DMA_ALIGNMENT, Physical, __FILE__, __LINE__);
  if (block != nullptr) NalKernelMemset(block, 0, Size);
  return block;
}

void FreeDma(NAL_ADAPTER_HANDLE Handle, void*& Block, u64& Physical) {
  if (Block != nullptr) NalFreeDeviceDmaMemory(Handle, Block, __FILE__, __LINE__);
  Block = nullptr;
  Physical = 0;
}

u32 Lo(u64 v) {
  return static_cast<u32>(v);
}
u32 Hi(u64 v) {
  return static_cast<u32>(v >> 32);
}
u64 AddressOf(const void* p) {
  return static_cast<u64>(reinterpret_cast<uintptr_t>(p));
}

u32 ReadWord(const void* Base, u32 ByteOffset) {
  u32 v = 0;
  NalKernelToUserMemcpy(&v, static_cast<const u8*>(Base) + ByteOffset, 4);
  return v;
}
void WriteWords(void* Base, u32 ByteOffset, const void* Words, u32 Bytes) {
  NalUserToKernelMemcpy(static_cast<u8*>(Base) + ByteOffset, Words, Bytes);
}

// Polls the port's control status register for Bit.
bool WaitForStatus(NAL_ADAPTER_HANDLE Handle, u32 Bit) {
  const u32 reg = NalElvoCqpStatus(Port(Handle));
  for (u32 i = 0; i < kStatusPolls; i++) {
    u32 v = 0;
    NalReadIndexedRegister32(Handle, reg, &v);
    if (v & Bit) return true;
    if (i + 1 < kStatusPolls) NalDelayMilliseconds(kStatusPollMs);
  }
  return false;
}

// Copies the WQE into the next control ring slot and rings the control
// doorbell. False when there is no control ring.
bool PostControlWqe(NAL_ADAPTER_HANDLE Handle, const u32 (&Wqe)[16]) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  if (elvo->ControlWqeRing == nullptr) return false;
  WriteWords(elvo->ControlWqeRing, elvo->ControlWqeIndex * NAL_ELVO_WQE_SIZE, Wqe,
             NAL_ELVO_WQE_SIZE);
  elvo->ControlWqeIndex = (elvo->ControlWqeIndex + 1) % NAL_ELVO_RING_ENTRIES;
  NalWriteMacRegister32(Handle, NAL_ELVO_WORK_DOORBELL, elvo->Port | 0x800000u | 1u << 24);
  return true;
}

void SetContext(u32 (&Wqe)[16], u32 Word, u64 Value) {
  Wqe[Word] = Lo(Value);
  Wqe[Word + 1] = Hi(Value);
}

NAL_ELVO_CQ_ENTRY* CqOf(NAL_ADAPTER_HANDLE Handle, u32 CqId) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  const u32 entry = _NalElvoGetCqIndex(Handle, CqId);
  if (elvo->CqTable == nullptr || entry == kNoIndex) return nullptr;
  return &elvo->CqTable[entry];
}

u64 IdentityAddress(NAL_ELVO_CQ_ENTRY* Cq) {
  return Cq != nullptr ? AddressOf(Cq->Identity) : 0;
}

void FreeCqRing(NAL_ADAPTER_HANDLE Handle, NAL_ELVO_CQ_ENTRY& Cq) {
  FreeDma(Handle, Cq.Ring, Cq.RingPhysical);
}

void FreeCqIdentity(NAL_ADAPTER_HANDLE Handle, NAL_ELVO_CQ_ENTRY& Cq) {
  FreeDma(Handle, Cq.Identity, Cq.IdentityPhysical);
}

void FreeQpRings(NAL_ADAPTER_HANDLE Handle, NAL_ELVO_QP_ENTRY& Qp) {
  FreeDma(Handle, Qp.SendRing, Qp.SendRingPhysical);
  FreeDma(Handle, Qp.ReceiveRing, Qp.ReceiveRingPhysical);
  FreeDma(Handle, Qp.Context, Qp.ContextPhysical);
}

// Reads the event entry at the queue's index. True when it was valid; its
// value (valid bit cleared) goes to *Value.
bool PeekEvent(NAL_ELVO_EQ_ENTRY* Eq, u64* Value) {
  if (Eq == nullptr || Eq->Ring == nullptr) return false;
  const u32 at = Eq->CurrentIndex * NAL_ELVO_EVENT_SIZE;
  const u32 low = ReadWord(Eq->Ring, at);
  const u32 high = ReadWord(Eq->Ring, at + 4);
  if (!(high & kValid)) return false;
  *Value = static_cast<u64>(high & ~kValid) << 32 | low;
  return true;
}

// Writes the entry back with its valid bit cleared and moves the index on.
void ConsumeEvent(NAL_ELVO_EQ_ENTRY* Eq, u64 Value) {
  const u32 words[2] = {Lo(Value), Hi(Value)};
  WriteWords(Eq->Ring, Eq->CurrentIndex * NAL_ELVO_EVENT_SIZE, words, sizeof(words));
  Eq->CurrentIndex = (Eq->CurrentIndex + 1) % Eq->EntryCount;
}

void ClearNicCqe(NAL_ELVO_CQ_ENTRY* Cq, u32 Position) {
  const u8 zero[NAL_ELVO_NIC_CQE_SIZE] = {};
  WriteWords(Cq->Ring, Position * NAL_ELVO_NIC_CQE_SIZE, zero, sizeof(zero));
}

}  // namespace

u32 _NalElvoNicBase(NAL_ADAPTER_HANDLE Handle) {
  return Port(Handle) == 1 ? NAL_ELVO_NIC_BASE_PORT1 : NAL_ELVO_NIC_BASE_PORT0;
}

u32 _NalElvoGetCqIndex(NAL_ADAPTER_HANDLE Handle, u32 CqId) {
  // Only the port's own two CQs have table entries.
  if (CqId == Port(Handle)) return 0;
  if (CqId == _NalElvoNicBase(Handle)) return 1;
  return kNoIndex;
}

u64 _NalElvoCqContext(const NAL_ELVO_CQ_ENTRY* Cq) {
  return AddressOf(Cq->Identity) >> 1;
}

NAL_STATUS _NalElvoArmCq(NAL_ADAPTER_HANDLE Handle, u32 CqId, u32 Count) {
  NalWriteMacRegister32(Handle, NAL_ELVO_CQ_DOORBELL,
                        (CqId & 0x7FFF) | Count << 16 | 0x20000000u);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoAllocateQueueTables(NAL_ADAPTER_HANDLE Handle, u32) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  elvo->EventQueueTable = _NalAllocateZeroed<NAL_ELVO_EQ_ENTRY>(1);
  if (elvo->EventQueueTable != nullptr) {
    elvo->EventQueueTable->Ring = AllocateDma(Handle, kEventRingBytes, &elvo->EventQueueTable->RingPhysical);
    elvo->EventQueueTable->EntryCount = NAL_ELVO_EVENT_ENTRIES;
  }
  elvo->CqTable = _NalAllocateZeroed<NAL_ELVO_CQ_ENTRY>(2);
  elvo->QpTable = _NalAllocateZeroed<NAL_ELVO_QP_ENTRY>(1);
  if (elvo->EventQueueTable == nullptr || elvo->EventQueueTable->Ring == nullptr || elvo->CqTable == nullptr ||
      elvo->QpTable == nullptr) {
    if (elvo->EventQueueTable != nullptr) FreeDma(Handle, elvo->EventQueueTable->Ring, elvo->EventQueueTable->RingPhysical);
    _NalFreeAndClear(elvo->EventQueueTable);
    _NalFreeAndClear(elvo->CqTable);
    _NalFreeAndClear(elvo->QpTable);
    return NAL_INITIALIZATION_FAILED;
  }
  NAL_STATUS status = _NalElvoAllocateTransmitResources(Handle, 0xFFFFFFFF, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x800, "NalElvoStartAdapter failed to allocate TX resources\n");
    return status;
  }
  status = _NalElvoAllocateReceiveResources(Handle, 0xFFFFFFFF, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x800, "NalElvoStartAdapter failed to allocate RX resources\n");
    return status;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoResetQueueState(NAL_ADAPTER_HANDLE Handle) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  if (NAL_ELVO_EQ_ENTRY* eq = elvo->EventQueueTable) {
    if (eq->Ring != nullptr) NalKernelMemset(eq->Ring, 0, kEventRingBytes);
    eq->CurrentIndex = 0;
    // The record is forgotten; a block still held is given back first.
    FreeDma(Handle, eq->Record, eq->RecordPhysical);
  }
  if (elvo->CqTable != nullptr) {
    for (u32 i = 0; i < 2; i++) {
      NAL_ELVO_CQ_ENTRY& cq = elvo->CqTable[i];
      // A ring that no teardown freed is given back rather than lost; an
      // identity block that was not destroyed is kept for reuse.
      FreeCqRing(Handle, cq);
      void* identity = cq.Identity;
      const u64 identity_phys = cq.IdentityPhysical;
      std::memset(&cq, 0, sizeof(cq));
      cq.Identity = identity;
      cq.IdentityPhysical = identity_phys;
    }
  }
  if (NAL_ELVO_QP_ENTRY* qp = elvo->QpTable) {
    qp->OutstandingSends = 0;
    qp->SendCleanIndex = 0;
    FreeQpRings(Handle, *qp);
    qp->SendRingSize = 0;
    qp->SendNextIndex = 0;
    qp->SendCq = nullptr;
    qp->ReceiveRingSize = 0;
    qp->ReceiveNextIndex = 0;
    qp->ReceiveCq = nullptr;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoCreateControlQp(NAL_ADAPTER_HANDLE Handle, u32 PortNumber) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  // Blocks a failed start left behind are reused.
  if (elvo->ControlQpContext == nullptr) {
    elvo->ControlQpContext = AllocateDma(Handle, kControlContextSize, &elvo->ControlQpContextPhysical);
  }
  if (elvo->ControlWqeRing == nullptr) {
    elvo->ControlWqeRing = AllocateDma(Handle, kRingBytes, &elvo->ControlWqeRingPhysical);
  }
  if (elvo->ControlQpContext == nullptr || elvo->ControlWqeRing == nullptr) {
    FreeDma(Handle, elvo->ControlQpContext, elvo->ControlQpContextPhysical);
    FreeDma(Handle, elvo->ControlWqeRing, elvo->ControlWqeRingPhysical);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  NalKernelMemset(elvo->ControlWqeRing, 0, kRingBytes);
  elvo->ControlWqeIndex = 0;
  const u32 context[4] = {0x400, 0, Lo(elvo->ControlWqeRingPhysical),
                          Hi(elvo->ControlWqeRingPhysical)};
  WriteWords(elvo->ControlQpContext, 0, context, sizeof(context));
  NalWriteIndexedRegister32(Handle, PortNumber * 8 + 4, Hi(elvo->ControlQpContextPhysical));
  NalWriteIndexedRegister32(Handle, PortNumber * 8, Lo(elvo->ControlQpContextPhysical));
  if (!WaitForStatus(Handle, NAL_ELVO_CQP_STATUS_QP_READY)) {
    FreeDma(Handle, elvo->ControlQpContext, elvo->ControlQpContextPhysical);
    FreeDma(Handle, elvo->ControlWqeRing, elvo->ControlWqeRingPhysical);
    elvo->ControlWqeIndex = 0;
    return NAL_TIMEOUT_ERROR;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoCreateCq(NAL_ADAPTER_HANDLE Handle, u32 CqId, u32 EventQueueId) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  const u32 entry = _NalElvoGetCqIndex(Handle, CqId);
  if (elvo->CqTable == nullptr || elvo->EventQueueTable == nullptr || entry == kNoIndex) {
    return NAL_INITIALIZATION_FAILED;
  }
  NAL_ELVO_CQ_ENTRY& cq = elvo->CqTable[entry];
  const u32 count = entry == 0 ? NAL_ELVO_CONTROL_CQ_ENTRIES : NAL_ELVO_NIC_CQ_ENTRIES;
  const u32 bytes =
      count * (entry == 0 ? NAL_ELVO_CONTROL_CQE_SIZE : NAL_ELVO_NIC_CQE_SIZE);
  if (cq.Ring == nullptr) cq.Ring = AllocateDma(Handle, bytes, &cq.RingPhysical);
  if (cq.Identity == nullptr) cq.Identity = AllocateDma(Handle, kIdentitySize, &cq.IdentityPhysical);
  if (cq.Ring == nullptr || cq.Identity == nullptr) {
    FreeCqRing(Handle, cq);
    FreeCqIdentity(Handle, cq);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  NalKernelMemset(cq.Ring, 0, bytes);
  cq.EntryCount = count;
  cq.CurrentIndex = 0;
  cq.EventQueue = elvo->EventQueueTable;
  cq.CqId = CqId;

  u8 identity[kIdentitySize] = {};
  const u16 idword = static_cast<u16>(1 | CqId << 8);
  const u16 count16 = static_cast<u16>(count);
  const u64 context = _NalElvoCqContext(&cq);
  std::memcpy(identity + 4, &idword, 2);
  std::memcpy(identity + 8, &count16, 2);
  std::memcpy(identity + 16, &cq.RingPhysical, 8);
  std::memcpy(identity + 24, &context, 8);
  WriteWords(cq.Identity, 0, identity, sizeof(identity));

  u32 wqe[16] = {};
  wqe[0] = NAL_ELVO_OP_CREATE_CQ | 0x400 | count << 16;
  wqe[1] = EventQueueId << 16 | CqId;
  SetContext(wqe, 2, AddressOf(cq.Identity));
  SetContext(wqe, 6, cq.RingPhysical);
  SetContext(wqe, 8, context);
  NAL_STATUS status = NAL_INITIALIZATION_FAILED;
  if (PostControlWqe(Handle, wqe)) {
    if (entry == 0) {
      status = WaitForStatus(Handle, NAL_ELVO_CQP_STATUS_CQ_READY) ? NAL_SUCCESS : NAL_TIMEOUT_ERROR;
    } else {
      u64 echoed = 0;
      status = _NalElvoCheckControlWqeCompletion(Handle, elvo->Port, NAL_ELVO_OP_CREATE_CQ, FALSE,
                                                 &echoed);
    }
  }
  if (status != NAL_SUCCESS) {
    FreeCqRing(Handle, cq);
    FreeCqIdentity(Handle, cq);
  }
  return status;
}

NAL_STATUS _NalElvoCreateEventQueue(NAL_ADAPTER_HANDLE Handle, u32 PortNumber) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  NAL_ELVO_EQ_ENTRY* eq = elvo->EventQueueTable;
  if (eq == nullptr || eq->Ring == nullptr) return NAL_INITIALIZATION_FAILED;
  if (eq->Record == nullptr) eq->Record = AllocateDma(Handle, kEventRecordSize, &eq->RecordPhysical);
  if (eq->Record == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  const u32 record[4] = {0x80000000u | NAL_ELVO_EVENT_ENTRIES, 0, Lo(eq->RingPhysical),
                         Hi(eq->RingPhysical)};
  WriteWords(eq->Record, 0, record, sizeof(record));

  u32 wqe[16] = {};
  wqe[0] = NAL_ELVO_OP_CREATE_EQ | 0x4000 | PortNumber << 8;
  wqe[1] = NAL_ELVO_EVENT_ENTRIES;
  SetContext(wqe, 2, IdentityAddress(CqOf(Handle, PortNumber)));
  SetContext(wqe, 6, eq->RingPhysical);
  NAL_STATUS status = NAL_INITIALIZATION_FAILED;
  if (PostControlWqe(Handle, wqe)) {
    // The ready bit is waited for, but the completion decides.
    WaitForStatus(Handle, NAL_ELVO_CQP_STATUS_EQ_READY);
    u64 echoed = 0;
    status = _NalElvoCheckControlWqeCompletion(Handle, PortNumber, NAL_ELVO_OP_CREATE_EQ, TRUE,
                                               &echoed);
  }
  if (status != NAL_SUCCESS) FreeDma(Handle, eq->Record, eq->RecordPhysical);
  return status;
}

NAL_STATUS _NalElvoCreateNicQp(NAL_ADAPTER_HANDLE Handle, u32 QpId) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  if (QpId != _NalElvoNicBase(Handle)) {
    NalDebugPrint(0x900000, "Bad QP id %d\n", QpId);
    return NAL_INITIALIZATION_FAILED;
  }
  if (elvo->QpTable == nullptr || elvo->CqTable == nullptr) return NAL_INITIALIZATION_FAILED;
  NAL_ELVO_QP_ENTRY& qp = elvo->QpTable[0];
  if (qp.SendRing == nullptr) qp.SendRing = AllocateDma(Handle, kRingBytes, &qp.SendRingPhysical);
  if (qp.ReceiveRing == nullptr) {
    qp.ReceiveRing = AllocateDma(Handle, kRingBytes, &qp.ReceiveRingPhysical);
  }
  if (qp.Context == nullptr) qp.Context = AllocateDma(Handle, kQpContextSize, &qp.ContextPhysical);
  if (qp.SendRing == nullptr || qp.ReceiveRing == nullptr || qp.Context == nullptr) {
    FreeQpRings(Handle, qp);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  NalKernelMemset(qp.SendRing, 0, kRingBytes);
  NalKernelMemset(qp.ReceiveRing, 0, kRingBytes);
  qp.SendRingSize = NAL_ELVO_RING_ENTRIES;
  qp.ReceiveRingSize = NAL_ELVO_RING_ENTRIES;
  qp.SendNextIndex = 0;
  qp.ReceiveNextIndex = 0;
  qp.SendCq = &elvo->CqTable[1];
  qp.ReceiveCq = &elvo->CqTable[1];
  qp.QpId = QpId;
  qp.PciFunction = elvo->Port;
  const u32 context[6] = {0x400 | 0x100 | static_cast<u32>(elvo->Port) << 12, 0,
                          Lo(qp.SendRingPhysical),    Hi(qp.SendRingPhysical),
                          Lo(qp.ReceiveRingPhysical), Hi(qp.ReceiveRingPhysical)};
  WriteWords(qp.Context, 0, context, sizeof(context));

  u32 wqe[16] = {};
  wqe[0] = 0x258000;
  wqe[1] = QpId;
  SetContext(wqe, 2, AddressOf(elvo->CqTable[1].Identity));
  SetContext(wqe, 6, qp.ContextPhysical);
  NAL_STATUS status = NAL_INITIALIZATION_FAILED;
  if (PostControlWqe(Handle, wqe)) {
    u64 echoed = 0;
    status = _NalElvoCheckControlWqeCompletion(Handle, elvo->Port, NAL_ELVO_OP_CREATE_NIC_QP,
                                               FALSE, &echoed);
  }
  if (status != NAL_SUCCESS) FreeQpRings(Handle, qp);
  return status;
}

NAL_STATUS _NalElvoDestroyNicQp(NAL_ADAPTER_HANDLE Handle, u32 QpId) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  if (QpId != _NalElvoNicBase(Handle)) {
    NalDebugPrint(0x900000, "Bad QP id %d\n", QpId);
    return NAL_SUCCESS;
  }
  if (elvo->CqTable == nullptr || elvo->QpTable == nullptr) return NAL_SUCCESS;
  NAL_ELVO_QP_ENTRY& qp = elvo->QpTable[0];
  NAL_STATUS status = NAL_SUCCESS;
  // A queue pair whose creation never got its rings has nothing to destroy.
  if (qp.SendRing != nullptr) {
    u32 wqe[16] = {};
    wqe[0] = 0x50002;
    wqe[1] = QpId;
    SetContext(wqe, 2, IdentityAddress(&elvo->CqTable[0]));
    SetContext(wqe, 6, qp.ContextPhysical);
    status = NAL_INITIALIZATION_FAILED;
    if (PostControlWqe(Handle, wqe)) {
      u64 echoed = 0;
      status = _NalElvoCheckControlWqeCompletion(Handle, elvo->Port, NAL_ELVO_OP_DESTROY_NIC_QP,
                                                 FALSE, &echoed);
    }
    if (status != NAL_SUCCESS) {
      NalDebugPrint(0x800, "Completion for Destroy QP WQE errored out\n");
    }
  }
  FreeQpRings(Handle, qp);
  return status;
}

NAL_STATUS _NalElvoDestroyCq(NAL_ADAPTER_HANDLE Handle, u32 CqId, u32 EventQueueId) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  const u32 entry = _NalElvoGetCqIndex(Handle, CqId);
  if (elvo->CqTable == nullptr || entry == kNoIndex) return NAL_SUCCESS;
  NAL_ELVO_CQ_ENTRY& cq = elvo->CqTable[entry];
  NAL_STATUS status = NAL_SUCCESS;
  if (cq.Ring != nullptr) {
    u32 wqe[16] = {};
    wqe[0] = NAL_ELVO_OP_DESTROY_CQ | 0x400 | 0x200000;
    wqe[1] = EventQueueId << 16 | CqId;
    SetContext(wqe, 2, AddressOf(cq.Identity));
    SetContext(wqe, 6, cq.RingPhysical);
    SetContext(wqe, 8, _NalElvoCqContext(&cq));
    const bool posted = PostControlWqe(Handle, wqe);
    if (entry != 0) {
      u64 echoed = 0;
      status = posted ? _NalElvoCheckControlWqeCompletion(Handle, elvo->Port,
                                                          NAL_ELVO_OP_DESTROY_CQ, FALSE, &echoed)
                      : NAL_INITIALIZATION_FAILED;
    }
  }
  FreeCqRing(Handle, cq);
  FreeCqIdentity(Handle, cq);
  return status;
}

NAL_STATUS _NalElvoDestroyEventQueue(NAL_ADAPTER_HANDLE Handle, u32 PortNumber) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  NAL_ELVO_EQ_ENTRY* eq = elvo->EventQueueTable;
  if (eq == nullptr || eq->Record == nullptr) return NAL_SUCCESS;
  u32 wqe[16] = {};
  wqe[0] = NAL_ELVO_OP_DESTROY_EQ | PortNumber << 8;
  wqe[1] = NAL_ELVO_EVENT_ENTRIES;
  SetContext(wqe, 2, IdentityAddress(CqOf(Handle, PortNumber)));
  SetContext(wqe, 6, eq->RingPhysical);
  PostControlWqe(Handle, wqe);
  NalDelayMilliseconds(10);
  FreeDma(Handle, eq->Record, eq->RecordPhysical);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoDestroyQueues(NAL_ADAPTER_HANDLE Handle) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  const u32 base = _NalElvoNicBase(Handle);
  _NalElvoDestroyNicQp(Handle, base);
  _NalElvoDestroyCq(Handle, base, elvo->Port);
  _NalElvoDestroyCq(Handle, elvo->Port, elvo->Port);
  _NalElvoDestroyEventQueue(Handle, elvo->Port);
  FreeDma(Handle, elvo->ControlWqeRing, elvo->ControlWqeRingPhysical);
  elvo->ControlWqeIndex = 0;
  FreeDma(Handle, elvo->ControlQpContext, elvo->ControlQpContextPhysical);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoFreeResources(NAL_ADAPTER_HANDLE Handle) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  _NalElvoFreeTransmitResources(Handle);
  _NalElvoFreeReceiveResources(Handle);
  // Whatever a failed start or a skipped teardown left is given back too.
  if (elvo->QpTable != nullptr) {
    FreeQpRings(Handle, elvo->QpTable[0]);
    _NalFreeAndClear(elvo->QpTable[0].BufferMap);
  }
  if (elvo->CqTable != nullptr) {
    for (u32 i = 0; i < 2; i++) {
      FreeCqRing(Handle, elvo->CqTable[i]);
      FreeCqIdentity(Handle, elvo->CqTable[i]);
    }
  }
  if (elvo->EventQueueTable != nullptr) {
    FreeDma(Handle, elvo->EventQueueTable->Ring, elvo->EventQueueTable->RingPhysical);
    FreeDma(Handle, elvo->EventQueueTable->Record, elvo->EventQueueTable->RecordPhysical);
  }
  FreeDma(Handle, elvo->ControlWqeRing, elvo->ControlWqeRingPhysical);
  FreeDma(Handle, elvo->ControlQpContext, elvo->ControlQpContextPhysical);
  elvo->ControlWqeIndex = 0;
  _NalFreeAndClear(elvo->EventQueueTable);
  _NalFreeAndClear(elvo->CqTable);
  _NalFreeAndClear(elvo->QpTable);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoCheckControlWqeCompletion(NAL_ADAPTER_HANDLE Handle, u32 CqId, u32 Opcode,
                                             BOOLEAN SkipEvent, u64* CompletionContext) {
  NalDelayMilliseconds(1);
  NAL_ELVO_CQ_ENTRY* cq = CqOf(Handle, CqId);
  if (cq == nullptr || cq->Ring == nullptr) return NAL_INITIALIZATION_FAILED;
  if (!SkipEvent) {
    u64 event = 0;
    if (!PeekEvent(cq->EventQueue, &event)) return NAL_INITIALIZATION_FAILED;
    if (event != _NalElvoCqContext(cq)) return NAL_INITIALIZATION_FAILED;
    ConsumeEvent(cq->EventQueue, event);
  }
  u32 cqe[8];
  NalKernelToUserMemcpy(cqe, static_cast<u8*>(cq->Ring) + cq->CurrentIndex * NAL_ELVO_CONTROL_CQE_SIZE,
                        sizeof(cqe));
  if (!(cqe[7] & kValid) || cqe[6] != 0 || !(cqe[7] & 0x100) || (cqe[7] & 0x3F) != Opcode) {
    return NAL_INITIALIZATION_FAILED;
  }
  cq->CurrentIndex = (cq->CurrentIndex + 1) % cq->EntryCount;
  NalDebugPrint(0x100000, "QP ID in check completion for Control WQE %d\n", cqe[5]);
  NalDebugPrint(0x100000,
                "Completion context in the CQE for Create Completion NIC QP  HIGH %x  LOW %x\n",
                cqe[3], cqe[2]);
  if (CompletionContext != nullptr) *CompletionContext = static_cast<u64>(cqe[3]) << 32 | cqe[2];
  _NalElvoArmCq(Handle, CqId, 1);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoCheckTransmitCompletion(NAL_ADAPTER_HANDLE Handle, u32 CqId,
                                           BOOLEAN CheckEvent) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  // Only the NIC CQ has a queue pair behind it.
  if (_NalElvoGetCqIndex(Handle, CqId) != 1 || elvo->QpTable == nullptr) {
    return NAL_INITIALIZATION_FAILED;
  }
  NAL_ELVO_CQ_ENTRY* cq = CqOf(Handle, CqId);
  NAL_ELVO_QP_ENTRY& qp = elvo->QpTable[0];
  u32 found = kNoIndex;
  u32 attempt = 0;
  if (cq->Ring != nullptr) {
    for (attempt = 0; attempt < kTransmitAttempts && found == kNoIndex; attempt++) {
      NalDelayMicroseconds(10);
      if (CheckEvent) {
        u64 event = 0;
        if (!PeekEvent(cq->EventQueue, &event)) continue;
        if (event != _NalElvoCqContext(cq)) break;  // another CQ's event: give up at once
        ConsumeEvent(cq->EventQueue, event);
      }
      for (u32 i = 0; i < cq->EntryCount; i++) {
        const u32 w3 = ReadWord(cq->Ring, i * NAL_ELVO_NIC_CQE_SIZE + 12);
        if ((w3 & kValid) && ((w3 >> 16) & 0xFF) == 0 && (w3 & 0x1000000)) {
          found = i;
          break;
        }
      }
    }
  }
  // The oldest send's buffer goes back whether or not its completion came.
  if (qp.BufferMap != nullptr && qp.SendCleanIndex < qp.BufferMapCount) {
    _NalReleaseTransmitBuffer(_NalHandleToStructurePtr(Handle), &qp.BufferMap[qp.SendCleanIndex],
                              0);
  }
  if (qp.OutstandingSends > 0) {
    qp.OutstandingSends--;
    if (qp.SendRingSize != 0) qp.SendCleanIndex = (qp.SendCleanIndex + 1) % qp.SendRingSize;
  }
  if (found == kNoIndex) {
    NalDebugPrint(0x100000,
                  "Failed to recieve CQE after Attempt %d in check for NIC completion WQE \n",
                  attempt);
    return NAL_INITIALIZATION_FAILED;
  }
  ClearNicCqe(cq, found);
  cq->CurrentIndex = found;
  _NalElvoArmCq(Handle, CqId, 1);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoCheckReceiveCompletion(NAL_ADAPTER_HANDLE Handle, u32 CqId, u32* Length) {
  NAL_ELVO_CQ_ENTRY* cq = CqOf(Handle, CqId);
  if (cq == nullptr || cq->Ring == nullptr || _NalElvoGetCqIndex(Handle, CqId) != 1) {
    return NAL_INITIALIZATION_FAILED;
  }
  for (u32 attempt = 0; attempt < kReceiveAttempts; attempt++) {
    u64 event = 0;
    if (PeekEvent(cq->EventQueue, &event)) ConsumeEvent(cq->EventQueue, event);
    for (u32 i = 0; i < cq->EntryCount; i++) {
      const u32 w3 = ReadWord(cq->Ring, i * NAL_ELVO_NIC_CQE_SIZE + 12);
      if (!(w3 & kValid) || ((w3 >> 16) & 0xFF) != 0) continue;
      if (w3 & 0x1000000) {
        NalDebugPrint(0x8, "Transmit CQE found\n");
        continue;
      }
      NalDebugPrint(0x20, "receive CQE found\n");
      if (Length != nullptr) *Length = w3 & 0xFFFF;
      ClearNicCqe(cq, i);
      _NalElvoArmCq(Handle, CqId, 1);
      return NAL_SUCCESS;
    }
    NalDelayMicroseconds(10);
  }
  return NAL_INITIALIZATION_FAILED;
}

NAL_STATUS _NalElvoDrainCompletionEvents(NAL_ADAPTER_HANDLE Handle, u32) {
  NAL_ELVO_EQ_ENTRY* eq = Elvo(Handle)->EventQueueTable;
  if (eq == nullptr || eq->Ring == nullptr) return NAL_SUCCESS;
  // Each pass clears one entry, so a ring's worth ends any backlog.
  for (u32 i = 0; i < eq->EntryCount; i++) {
    NalDelayMilliseconds(1);
    u64 event = 0;
    if (!PeekEvent(eq, &event)) break;
    ConsumeEvent(eq, event);
  }
  return NAL_SUCCESS;
}
