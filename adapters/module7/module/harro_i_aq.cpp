// The Harro module's control queues: Tools-queue ownership, the admin queue
// and the numbered control queues of the public operations, the capability
// refresh, the firmware API check and the two status tables.
//
// The Tools queue is reached either through the CSR mailbox (revision 1 and
// later: one owner marks its first word) or through the admin queue's Tools
// register set (one owner's ring in the base registers). Acquisitions nest;
// only the first claims the hardware and only the release that brings the
// count back to 0 frees it.
#include <cstring>
#include <initializer_list>

#include "harro_common.h"
#include "harro_controlq.h"
#include "harro_i_aq.h"
#include "harro_i_misc.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

// These are the bits of kBlankMask and kAqMask together (0x10000 | 0x200), so the entry and exit
// traces carry both of those masks' bits.
constexpr NAL_DEBUG_MASK kEntryMask = 0x10200;
constexpr NAL_DEBUG_MASK kAqMask = 0x200;
constexpr NAL_DEBUG_MASK kBlankMask = 0x10000;
constexpr NAL_DEBUG_MASK kCsrMask = 0x800000;
constexpr NAL_DEBUG_MASK kPfContextMask = 0x40;
// ZeroInit tests these four top bits of InitFlags as a group, and one set bit is enough to allow
// queue bring-up.
constexpr u32 kZeroInitMask = 0xF0000000u;
// _NalHarroGetFirmwareVersionString gets the buffer without a length, so this size has to cover
// the longest text that routine can write.
constexpr u32 kFirmwareTextSize = 64;

harro_hw* Hw(NAL_ADAPTER_HANDLE Handle) {
  return _NalHarroGetHw(Handle);
}

// Flash programming mode 4: the flash is blank and no firmware runs.
bool BlankFlash(const harro_hw* hw) {
  return hw->blank_flash_mode != 0;
}

// True when the adapter structure is missing or none of the top four InitFlags bits is set.
// InitFlags 0x0000FFFF gives true and 0x10000000 gives false. Both initialize routines refuse to
// bring up a queue while this holds.
bool ZeroInit(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return adapter == nullptr || (adapter->InitFlags & kZeroInitMask) == 0;
}

// Accepts a null record, because _NalHarroIsAdminQRunning answers false for one.
const char* AqState(const harro_hw* hw) {
  return _NalHarroIsAdminQRunning(hw) ? "(AQ)" : "(NO AQ)";
}

// The admin record's send ring in the Tools base registers, and its length.
bool ToolsRingIsOurs(harro_hw* hw) {
  // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
  // undefined. High 0x1 and low 0x23456000 give 0x123456000.
  const u64 base = static_cast<u64>(harro_rd32(hw, NAL_HARRO_TOOLS_ASQ_BASE_HIGH)) << 32 |
                   harro_rd32(hw, NAL_HARRO_TOOLS_ASQ_BASE_LOW);
  return base == hw->adminq.sq.desc_buf.pa;
}

// The CSR mailbox's claim (steps of the acquisition once the count is 0).
NAL_STATUS ClaimCsr(NAL_ADAPTER_HANDLE Handle, harro_hw* hw, bool* counted) {
  // The checks run from enable to pending to owner, and each refusal returns before anything is
  // written, so a failed claim leaves the mailbox and the count as they were.
  if ((harro_rd32(hw, HARRO_CSR_ENABLE) & HARRO_CSR_ENABLE_BIT) == 0) {
    NalDebugPrint(kCsrMask, "CSR mechanism is not enabled \n");
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  if ((harro_rd32(hw, HARRO_CSR_STATUS) & HARRO_CSR_STATUS_PENDING) != 0) {
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  // The upper half of the first word names the owner, and 0 and 0xFFFF both mean free.
  // NAL_HARRO_TOOLS_FREE (0xFFFFFFFF) therefore reads as free, while NAL_HARRO_TOOLS_MARK reads as
  // 0xBABA and so as busy. Even this module's own mark is refused here, which is why a nested
  // acquisition has to be answered from the count before it gets this far.
  const u32 owner = harro_rd32(hw, HARRO_CSR_DESC) >> 16;
  if (owner != 0 && owner != 0xFFFF) {
    NalDebugPrint(kCsrMask, "CSR mechanism is busy\n");
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  harro_wr32(hw, HARRO_CSR_DESC, NAL_HARRO_TOOLS_MARK);
  // The claim is counted here and not by the caller because the failure path below goes through
  // _NalHarroReleaseToolsAq, which writes the free word only when the count is exactly 1. The
  // counted flag then keeps the caller from adding the same claim a second time.
  hw->tools_aq_count++;
  *counted = true;
  if (_NalHarroIsInRecoveryMode(Handle) && hw->pf_id != 0) {
    // Only PF 0 may talk to a firmware in recovery: the claim is given back
    // so that the mailbox stays free for the other tools.
    harro_wr32(hw, HARRO_CSR_DESC, NAL_HARRO_TOOLS_FREE);
    // The caller adds to the count only on success, so undoing the increment here brings it back
    // to 0.
    hw->tools_aq_count--;
    return NAL_RECOVERY_MODE_PF_CONTEXT;
  }
  // The PF context is sent only once the mark is in place, because the command itself needs the
  // mailbox. Nested acquisitions skip this step and rely on the context set by the first claim.
  if (harro_aq_set_pf_context(hw, hw->pf_id, nullptr) != HARRO_SUCCESS) {
    // The release gives the mailbox back and counts this claim down.
    (void)_NalHarroReleaseToolsAq(Handle);
    NalDebugPrint(kPfContextMask,
                  "ERROR: Failed to set PF context for TOOLS AQ for harro device\n");
    return NAL_AQ_COMMAND_FAILED;
  }
  return NAL_SUCCESS;
}

// The admin queue's Tools register set for this owner.
NAL_STATUS ClaimToolsRing(NAL_ADAPTER_HANDLE Handle, harro_hw* hw) {
  // The ring's memory and its address in adminq.sq.desc_buf.pa must exist before ownership can be
  // compared or programmed, so a stopped admin queue is brought up first, with the entry count
  // already held in the record.
  if (!_NalHarroIsAdminQRunning(hw)) {
    const NAL_STATUS status = NalInitializeAdminQ(Handle, hw->adminq.num_sq_entries);
    // This one failure is reported as an unavailable resource, the same answer a caller gets when
    // another owner holds the ring. Other failures pass through unchanged.
    if (status == NAL_TOOLS_AQ_INIT_FAILED) return NAL_RESOURCE_NOT_AVAILABLE;
    if (status != NAL_SUCCESS) return status;
  }
  const u32 length = harro_rd32(hw, NAL_HARRO_TOOLS_ASQ_LENGTH);
  // Any of bits 28-31 marks the ring as taken, and the base address then tells whose it is. With
  // our base, length 0x80000020 is enabled and returns at once, while 0x10000020 is in use but not
  // enabled and goes on to be programmed again. Length 0x00000020 counts as free and is programmed
  // too.
  if ((length & NAL_HARRO_QUEUE_IN_USE) != 0) {
    if (!ToolsRingIsOurs(hw)) return NAL_RESOURCE_NOT_AVAILABLE;  // another owner's ring
    if ((length & NAL_HARRO_QUEUE_ENABLED) != 0) return NAL_SUCCESS;
  }
  // The last release zeroes the head and tail registers, so the record's indexes must go back to 0
  // before the ring is programmed. Indexes left from an earlier ownership would make software and
  // hardware disagree about the next slot.
  hw->adminq.sq.next_to_use = 0;
  hw->adminq.sq.next_to_clean = 0;
  (void)harro_program_sq_registers(hw, &hw->adminq);
  hw->adminq.rq.next_to_use = 0;
  hw->adminq.rq.next_to_clean = 0;
  (void)harro_program_rq_registers(hw, &hw->adminq);
  // The context is sent over the ring that was just programmed, so this has to follow both
  // register steps. The early return for a ring that is already ours and enabled skips it.
  if (harro_aq_set_pf_context(hw, hw->pf_id, nullptr) != HARRO_SUCCESS) {
    NalDebugPrint(kPfContextMask,
                  "ERROR: Failed to set PF context for TOOLS AQ for harro device\n");
    return NAL_AQ_COMMAND_FAILED;
  }
  return NAL_SUCCESS;
}

// A send's hardware-code result as a NAL status, with its message.
NAL_STATUS SendResult(harro_status status, const harro_aq_desc* desc) {
  // Timeouts and firmware errors get their own NAL codes, and everything else, such as a full
  // queue, falls into the default as a failed send.
  switch (status) {
    case HARRO_SUCCESS:
      return NAL_SUCCESS;
    case HARRO_ERR_AQ_TIMEOUT:
      NalDebugPrint(kAqMask, "ERROR: Send Admin Queue timeout\n");
      return NAL_AQ_COMMAND_TIMEOUT;
    case HARRO_ERR_AQ_ERROR:
      // The firmware's own code is in the descriptor's retval. The returned status does not carry
      // it, so a caller who needs the reason must look at the descriptor.
      NalDebugPrint(kAqMask, "ERROR: Admin Queue command failed (AQ retval: 0x%X)\n", desc->retval);
      return NAL_AQ_COMMAND_FAILED;
    default:
      NalDebugPrint(kAqMask, "ERROR: Send Admin Queue command failed (HW error 0x%X)\n",
                    static_cast<u32>(status));
      return NAL_AQ_SEND_COMMAND_FAILED;
  }
}

// The command details of a send with the details flag: the descriptor's
// cookie (low word) and the two option bytes set.
void FillDetails(harro_sq_cd* cd, const harro_aq_desc* desc) {
  std::memset(cd, 0, sizeof(*cd));
  cd->words[0] = desc->cookie_low;
  // The value puts 1 into each of the two lowest bytes of the word, and the memset leaves the
  // remaining words 0.
  cd->words[1] = 0x0101;
}

// One event off a record's receive ring into the caller's outputs (each
// optional but the descriptor); the descriptor is copied whatever the
// outcome.
NAL_STATUS ReceiveEvent(harro_hw* hw, harro_ctl_q_info* cq, void* Descriptor, void* Buffer,
                        u32 BufferSize, u16* Pending) {
  // The event is received into a scratch buffer of fixed size, whatever the caller offers, so a
  // small or missing caller buffer does not limit the receive itself.
  auto* event_buf =
      static_cast<u8*>(NalAllocateMemory(NAL_HARRO_EVENT_BUFFER_SIZE, __FILE__, __LINE__));
  if (event_buf == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  harro_rq_event_info event;
  // Zeroing gives the descriptor copy below defined contents even when the receive finds nothing
  // and fills nothing in.
  std::memset(&event, 0, sizeof(event));
  event.buf_len = NAL_HARRO_EVENT_BUFFER_SIZE;
  event.msg_buf = event_buf;
  u16 pending = 0;
  const harro_status status = harro_ctrlq_receive_event(hw, cq, &event, &pending);
  NAL_STATUS result = NAL_SUCCESS;
  if (status == HARRO_ERR_AQ_NO_WORK) {
    // An empty ring has its own status so that a polling caller can tell it from a failed receive.
    result = NAL_NO_RECEIVE_PENDING;
  } else if (status != HARRO_SUCCESS) {
    result = NAL_AQ_COMMAND_FAILED;
  }
  // The caller's memory must hold a whole descriptor. Both receive routines check DescriptorSize
  // before they call this helper.
  std::memcpy(Descriptor, &event.desc, HARRO_AQ_DESC_SIZE);
  // The copy is bounded by the smaller of the two buffers: a BufferSize of 512 takes the first 512
  // bytes, and 6000 takes 4096.
  if (Buffer != nullptr && BufferSize != 0) {
    const u32 n =
        BufferSize < NAL_HARRO_EVENT_BUFFER_SIZE ? BufferSize : NAL_HARRO_EVENT_BUFFER_SIZE;
    std::memcpy(Buffer, event_buf, n);
  }
  if (Pending != nullptr) *Pending = pending;
  // Every outcome after the allocation passes through here, so a new early return above would have
  // to free the buffer itself.
  NalFreeMemory(event_buf, __FILE__, __LINE__);
  return result;
}

}  // namespace

// ---- Tools queue ----

NAL_STATUS _NalHarroAcquireToolsAq(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NalDebugPrint(kEntryMask, "Entering %s %s\n", __func__, AqState(hw));
  NAL_STATUS result = NAL_RESOURCE_NOT_AVAILABLE;
  // Set by ClaimCsr once it has raised the count itself, so that the common increment at the end
  // is skipped for that claim.
  bool counted = false;
  // Success is returned without touching the count. The release makes the same test first, so a
  // pair of calls stays balanced in this mode.
  if (BlankFlash(hw)) {
    NalDebugPrintSupport(kBlankMask, __func__, __LINE__,
                         "Blank flash mode detected - ToolsAq ownership is not required\n");
    result = NAL_SUCCESS;
  } else if (!hw->tools_aq_mode) {
    // Without Tools mode there is no ownership to take, and neither this routine nor the release
    // changes the count.
    result = NAL_SUCCESS;
  } else if (hw->tools_aq_in_csr) {
    // A held mailbox is answered from the count alone. Going through ClaimCsr again would find our
    // own mark and report the mailbox as busy.
    if (hw->tools_aq_count > 0) {
      result = NAL_SUCCESS;  // nested
    } else {
      result = ClaimCsr(Handle, hw, &counted);
    }
  } else {
    // This path has no shortcut for nesting: each acquisition checks the registers again, and a
    // nested one normally finds our enabled ring and succeeds.
    result = ClaimToolsRing(Handle, hw);
  }
  // Counts nested mailbox acquisitions and every successful ring acquisition. For the mailbox, the
  // first claim goes from 0 to 1 inside ClaimCsr and a nested one from 1 to 2 here; the releases
  // then go from 2 to 1 and, after the free word is written, from 1 to 0.
  if (result == NAL_SUCCESS && hw->tools_aq_mode && !counted && !BlankFlash(hw)) {
    hw->tools_aq_count++;
  }
  NalDebugPrint(kEntryMask, "Exiting %s with status 0x%X\n", __func__, result);
  return result;
}

// Each successful acquisition needs one matching call. Outer holders keep the hardware while inner
// ones leave, because only the last release writes to the registers.
NAL_STATUS _NalHarroReleaseToolsAq(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NalDebugPrint(kEntryMask, "Entering %s %s\n", __func__, AqState(hw));
  if (BlankFlash(hw)) {
    NalDebugPrintSupport(kBlankMask, __func__, __LINE__,
                         "Blank flash mode detected - ToolsAq ownership is not required\n");
    return NAL_SUCCESS;
  }
  if (!hw->tools_aq_mode) return NAL_SUCCESS;

  if (hw->tools_aq_in_csr) {
    // The two refusals inside this branch return with the count still at 1, so the mailbox remains
    // held and the release can be tried again.
    if (hw->tools_aq_count == 1) {
      if ((harro_rd32(hw, HARRO_CSR_ENABLE) & HARRO_CSR_ENABLE_BIT) == 0) {
        NalDebugPrint(kCsrMask, "CSR mechanism is not enabled \n");
        return NAL_RESOURCE_NOT_AVAILABLE;
      }
      if ((harro_rd32(hw, HARRO_CSR_STATUS) & HARRO_CSR_STATUS_PENDING) != 0) {
        return NAL_RESOURCE_NOT_AVAILABLE;
      }
      // The upper half of the free word is 0xFFFF, which ClaimCsr accepts as having no owner.
      harro_wr32(hw, HARRO_CSR_DESC, NAL_HARRO_TOOLS_FREE);
    }
    // The guard lets a release without a matching acquisition succeed without taking the count
    // below 0.
    if (hw->tools_aq_count >= 1) hw->tools_aq_count--;
    return NAL_SUCCESS;
  }

  if (!_NalHarroIsAdminQRunning(hw)) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 length = harro_rd32(hw, hw->adminq.sq.len);
  // Both the address and the in-use bits must match before anything is changed, so a stray release
  // cannot clear registers that another owner has programmed.
  if (!ToolsRingIsOurs(hw) || (length & NAL_HARRO_QUEUE_IN_USE) == 0) {
    return NAL_RESOURCE_NOT_AVAILABLE;  // a foreign or disabled queue
  }
  if (hw->tools_aq_count > 1) {
    hw->tools_aq_count--;
    return NAL_SUCCESS;
  }
  // The last holder leaves: the queue is free for another owner.
  hw->tools_aq_count = 0;
  // Zero lengths clear the in-use bits, which is what ClaimToolsRing reads as free. The running
  // flag is not touched, so the next acquisition skips the bring-up and programs the registers
  // from the same record again.
  for (u32 offset : {hw->adminq.rq.len, hw->adminq.rq.tail, hw->adminq.rq.head, hw->adminq.sq.len,
                     hw->adminq.sq.tail, hw->adminq.sq.head}) {
    harro_wr32(hw, offset, 0);
  }
  return NAL_SUCCESS;
}

// May be called with the Tools queue already held, because the acquisition nests. The result
// reports the acquisition or the discovery, and the release's own result is dropped.
NAL_STATUS _NalHarroRefreshCapabilities(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS status = _NalHarroAcquireToolsAq(Handle);
  if (status != NAL_SUCCESS) return status;
  if (harro_discover_caps(hw) != HARRO_SUCCESS) status = NAL_AQ_COMMAND_FAILED;
  (void)_NalHarroReleaseToolsAq(Handle);
  return status;
}

// ---- Admin queue ----

NAL_STATUS _NalHarroInitializeAdminQ(NAL_ADAPTER_HANDLE Handle, u16 Entries) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (_NalHarroIsAdminQRunning(hw)) {
    NalDebugPrint(kAqMask, "ERROR: Failed to initialize AQ - AQ is already running\n");
    return NAL_AQ_ALREADY_INITIALIZED;
  }
  if (ZeroInit(Handle)) {
    NalDebugPrint(kAqMask,
                  "ERROR: Failed to initialize AQ - adapter is in ZERO init or Driver Less mode\n");
    return NAL_AQ_INIT_FAILED;
  }
  // Both counts must be in the record before harro_init_ctrlq, which is given only the hardware
  // record and the queue type.
  hw->adminq.num_sq_entries = Entries;
  hw->adminq.num_rq_entries = Entries;
  const harro_status status = harro_init_ctrlq(hw, HARRO_CTL_Q_ADMIN);
  if (status != HARRO_SUCCESS) {
    // Clearing both length registers also clears their enable bits, so a failed bring-up does not
    // leave a ring enabled.
    harro_wr32(hw, NAL_HARRO_ASQ_LENGTH, 0);
    harro_wr32(hw, NAL_HARRO_ARQ_LENGTH, 0);
    NalDebugPrint(kAqMask, "ERROR: Failed to initialize Admin Queue (HW status: 0x%x)\n",
                  static_cast<u32>(status));
    // A firmware API mismatch keeps its own status so that the caller can tell it from other
    // bring-up failures.
    return status == HARRO_ERR_WRONG_FW_API_VER ? NAL_AQ_API_VERSION_NOT_SUPPORTED
                                                : NAL_AQ_INIT_FAILED;
  }
  NalDebugPrint(kAqMask, "Admin Queue initialized successfully\n");
  // _NalHarroIsAdminQRunning reads this flag, so it is set only after the bring-up has succeeded.
  hw->ctlq_running[0] = 1;
  // Unlike the running flag, this one is not cleared by the shutdown routines here.
  hw->adminq_brought_up = 1;
  return NAL_SUCCESS;
}

// Counts above 0xFFFF are refused because narrowing would change them silently: 0x10000 would
// become 0. The cast also selects the u16 overload; without it the function would call itself.
NAL_STATUS _NalHarroInitializeAdminQ(NAL_ADAPTER_HANDLE Handle, u32 Entries) {
  if (Entries > 0xFFFF) return NAL_INVALID_PARAMETER;
  return _NalHarroInitializeAdminQ(Handle, static_cast<u16>(Entries));
}

// Safe to repeat: a missing record or a stopped queue counts as success.
NAL_STATUS _NalHarroShutdownAdminQ(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr || !_NalHarroIsAdminQRunning(hw)) return NAL_SUCCESS;
  // In Tools mode on a nonzero revision the queue is deliberately left up. The call still reports
  // success and the running flag stays set, so success here does not prove that the queue has
  // stopped.
  if (hw->tools_aq_mode && hw->revision_id != 0) return NAL_SUCCESS;
  harro_shutdown_all_ctrlq(hw);
  hw->ctlq_running[0] = 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroSendAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor, u32 DescriptorSize,
                                  void* Buffer, u16 BufferSize, BOOLEAN Details) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  // This is the answer when the descriptor is acceptable but the queue is not running or its
  // enable bit is clear.
  NAL_STATUS result = NAL_FEATURE_NOT_ENABLED_IN_HW;
  bool acquired = false;
  bool ready = false;
  if (hw->tools_aq_mode) {
    const NAL_STATUS status = _NalHarroAcquireToolsAq(Handle);
    // Nothing is held after a failed acquisition, so this return needs no release. Once acquired
    // is set, every path must reach the release at the end.
    if (status != NAL_SUCCESS) return status;
    acquired = true;
    // Read after the acquisition because claiming the ring may be what programs and enables it.
    // The mailbox has no ring length to test, so its enable bit is used instead.
    ready = hw->tools_aq_in_csr
                ? (harro_rd32(hw, HARRO_CSR_ENABLE) & HARRO_CSR_ENABLE_BIT) != 0
                : (harro_rd32(hw, NAL_HARRO_TOOLS_ASQ_LENGTH) & NAL_HARRO_QUEUE_ENABLED) != 0;
  } else {
    ready = (harro_rd32(hw, NAL_HARRO_ASQ_LENGTH) & NAL_HARRO_QUEUE_ENABLED) != 0;
  }

  // The arguments are checked only after the acquisition, so a refusal sets the result and falls
  // through to the release instead of returning.
  if (Descriptor == nullptr || DescriptorSize != HARRO_AQ_DESC_SIZE) {
    result = 1;
  } else if (_NalHarroIsAdminQRunning(hw) && ready) {
    auto* desc = static_cast<harro_aq_desc*>(Descriptor);
    harro_sq_cd details;
    if (Details) FillDetails(&details, desc);
    harro_sq_cd* cd = Details ? &details : nullptr;
    // The mailbox goes through harro_send_command, which is given no queue record. The ring and
    // the plain admin queue share the direct send on the admin record.
    const harro_status status =
        hw->tools_aq_mode && hw->tools_aq_in_csr
            ? harro_send_command(hw, desc, Buffer, BufferSize, cd)
            : harro_ctrlq_send_command_locked(hw, &hw->adminq, desc, Buffer, BufferSize, cd);
    result = SendResult(status, desc);
  }
  // A refused descriptor size releases the queue as every other outcome.
  if (acquired) (void)_NalHarroReleaseToolsAq(Handle);
  return result;
}

// Sizes above 0xFFFF are refused before narrowing, since 0x10000 would turn into a length of 0.
// The casts also steer the call to the u16 overload.
NAL_STATUS _NalHarroSendAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor, u32 DescriptorSize,
                                  void* Buffer, u32 BufferSize, u8 Details) {
  if (BufferSize > 0xFFFF) return NAL_INVALID_PARAMETER;
  return _NalHarroSendAdminQCmd(Handle, Descriptor, DescriptorSize, Buffer,
                                static_cast<u16>(BufferSize), static_cast<BOOLEAN>(Details));
}

NAL_STATUS _NalHarroCleanAdminQ(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  (void)harro_clean_sq(hw, &hw->adminq);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroReceiveAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor,
                                     u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                     u16* Pending) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  // Events are read from the admin receive ring only, so mailbox mode is refused along with a
  // missing or wrongly sized descriptor.
  if ((hw->tools_aq_mode && hw->tools_aq_in_csr) || Descriptor == nullptr ||
      DescriptorSize != HARRO_AQ_DESC_SIZE) {
    return 1;
  }
  return ReceiveEvent(hw, &hw->adminq, Descriptor, Buffer, BufferSize, Pending);
}

// The count is passed through a local because the two forms differ in width. It starts at 0 and is
// stored for every status, so a refused receive reports 0 pending events.
NAL_STATUS _NalHarroReceiveAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor,
                                     u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                     u32* Pending) {
  u16 pending = 0;
  const NAL_STATUS status = _NalHarroReceiveAdminQCmd(Handle, Descriptor, DescriptorSize, Buffer,
                                                      BufferSize, Pending ? &pending : nullptr);
  if (Pending != nullptr) *Pending = pending;
  return status;
}

// ---- Control queues by NAL type ----

u32 _NalHarroGetHwControlQueueType(u32 QueueType) {
  // Indexed by NAL type minus 1: type 1 gives HARRO_CTL_Q_ADMIN, 3 gives HARRO_CTL_Q_ADMIN_REGULAR
  // and 8 gives HARRO_CTL_Q_TYPE9. A type added here also needs a flag from
  // _NalHarroControlQRunningFlag, since initialize and shutdown write through that pointer without
  // testing it.
  static constexpr u32 kHwTypes[NAL_HARRO_CONTROLQ_TYPES] = {
      HARRO_CTL_Q_ADMIN, HARRO_CTL_Q_MAILBOX, HARRO_CTL_Q_ADMIN_REGULAR, HARRO_CTL_Q_SB_ALT,
      HARRO_CTL_Q_TYPE6, HARRO_CTL_Q_TYPE7,   HARRO_CTL_Q_TYPE8,         HARRO_CTL_Q_TYPE9};
  // Type 0 must be caught here, because the unsigned subtraction below would wrap to a huge index.
  // Type 9 is refused by the upper bound.
  if (QueueType < 1 || QueueType > NAL_HARRO_CONTROLQ_TYPES) return 0;
  return kHwTypes[QueueType - 1];
}

struct harro_ctl_q_info* _NalHarroGetControlQueueInfo(NAL_ADAPTER_HANDLE Handle, u32 QueueType) {
  const u32 hw_type = _NalHarroGetHwControlQueueType(QueueType);
  // Hardware type 0 means no such queue and ends the lookup before harro_get_ctl_q is asked.
  return hw_type == 0 ? nullptr : harro_get_ctl_q(Hw(Handle), hw_type);
}

// A type without a flag counts as not running, so callers may pass an unchecked QueueType.
BOOLEAN _NalHarroIsControlQRunning(NAL_ADAPTER_HANDLE Handle, u32 QueueType) {
  const u8* flag = _NalHarroControlQRunningFlag(Hw(Handle), QueueType);
  return flag != nullptr && *flag != 0 ? TRUE : FALSE;
}

NAL_STATUS _NalHarroInitializeControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType, u16 Entries) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (_NalHarroIsControlQRunning(Handle, QueueType)) {
    NalDebugPrint(kAqMask, "ERROR: Failed to initialize ControlQ - Queue is already running\n");
    return NAL_AQ_ALREADY_INITIALIZED;
  }
  if (ZeroInit(Handle)) {
    NalDebugPrint(kAqMask,
                  "ERROR: Failed to initialize ControlQ - adapter is in ZERO init or "
                  "Driver Less mode\n");
    return NAL_AQ_INIT_FAILED;
  }
  // The record is looked up before anything is written, so an unknown type leaves the hardware
  // untouched.
  harro_ctl_q_info* cq = _NalHarroGetControlQueueInfo(Handle, QueueType);
  if (cq == nullptr) {
    NalDebugPrint(kAqMask, "ERROR: Invalid Control Queue selected! \n");
    return NAL_AQ_INIT_FAILED;
  }
  cq->num_sq_entries = Entries;
  cq->num_rq_entries = Entries;
  const harro_status status = harro_init_ctrlq(hw, _NalHarroGetHwControlQueueType(QueueType));
  if (status != HARRO_SUCCESS) {
    // A length offset of 0 means the record has no register assigned. Without the test, the
    // clearing write would land on register 0.
    if (cq->sq.len != 0) harro_wr32(hw, cq->sq.len, 0);
    if (cq->rq.len != 0) harro_wr32(hw, cq->rq.len, 0);
    NalDebugPrint(kAqMask, "ERROR: Failed to initialize Control Queue (HW status: %s (%s))\n",
                  harro_status_text(status), _NalHarroGetAqLastErrorText(Handle));
    return status == HARRO_ERR_WRONG_FW_API_VER ? NAL_AQ_API_VERSION_NOT_SUPPORTED
                                                : NAL_AQ_INIT_FAILED;
  }
  NalDebugPrint(kAqMask, "Admin Queue %d initialized successfully\n", QueueType);
  hw->adminq_brought_up = 1;
  *_NalHarroControlQRunningFlag(hw, QueueType) = 1;
  return NAL_SUCCESS;
}

// The same narrowing guard as the admin form: 0xFFFF entries pass and 0x10000 is refused.
NAL_STATUS _NalHarroInitializeControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType, u32 Entries) {
  if (Entries > 0xFFFF) return NAL_INVALID_PARAMETER;
  return _NalHarroInitializeControlQ(Handle, QueueType, static_cast<u16>(Entries));
}

NAL_STATUS _NalHarroShutdownControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  // Stopping a queue that is not running is an error here, while _NalHarroShutdownAdminQ treats it
  // as success.
  if (!_NalHarroIsControlQRunning(Handle, QueueType)) return NAL_AQ_INIT_FAILED;
  harro_shutdown_ctrlq(hw, _NalHarroGetHwControlQueueType(QueueType));
  *_NalHarroControlQRunningFlag(hw, QueueType) = 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroSendControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                                    u32 DescriptorSize, void* Buffer, u16 BufferSize,
                                    BOOLEAN Details) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  harro_ctl_q_info* cq = _NalHarroGetControlQueueInfo(Handle, QueueType);
  if (cq == nullptr) return NAL_FEATURE_NOT_ENABLED_IN_HW;
  // With no length register the value stays 0, which then fails the enable test below, so register
  // 0 is never read by mistake.
  const u32 length = cq->sq.len != 0 ? harro_rd32(hw, cq->sq.len) : 0;
  if (Descriptor == nullptr || DescriptorSize != HARRO_AQ_DESC_SIZE) return 1;
  // Both views must agree: the flag records what this module started, and the length register
  // shows whether the hardware still has the ring enabled. A ring disabled behind the module's
  // back is caught by the second test.
  if (!_NalHarroIsControlQRunning(Handle, QueueType) || (length & cq->sq.len_ena_mask) == 0) {
    return NAL_CQ_NOT_INITIALIZED;
  }
  auto* desc = static_cast<harro_aq_desc*>(Descriptor);
  harro_sq_cd details;
  if (Details) FillDetails(&details, desc);
  // The send goes straight to the chosen record without taking Tools ownership, unlike the admin
  // send.
  const harro_status status = harro_ctrlq_send_command_locked(hw, cq, desc, Buffer, BufferSize,
                                                              Details ? &details : nullptr);
  return SendResult(status, desc);
}

NAL_STATUS _NalHarroSendControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                                    u32 DescriptorSize, void* Buffer, u32 BufferSize, u8 Details) {
  if (BufferSize > 0xFFFF) return NAL_INVALID_PARAMETER;
  return _NalHarroSendControlQCmd(Handle, QueueType, Descriptor, DescriptorSize, Buffer,
                                  static_cast<u16>(BufferSize), static_cast<BOOLEAN>(Details));
}

NAL_STATUS _NalHarroCleanControlQ(NAL_ADAPTER_HANDLE Handle, u32 QueueType) {
  harro_ctl_q_info* cq = _NalHarroGetControlQueueInfo(Handle, QueueType);
  if (cq == nullptr) return 1;
  (void)harro_clean_sq(Hw(Handle), cq);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroReceiveControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                                       u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                       u16* Pending) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  // As with the admin receive, there are no events to fetch while the mailbox is in use, whatever
  // the queue type.
  if (hw->tools_aq_mode && hw->tools_aq_in_csr) return 1;
  harro_ctl_q_info* cq = _NalHarroGetControlQueueInfo(Handle, QueueType);
  if (cq == nullptr) return NAL_SUCCESS;
  if (Descriptor == nullptr || DescriptorSize != HARRO_AQ_DESC_SIZE) return 1;
  // Only the software flag is checked here, while the send also tests the enable bit in the length
  // register.
  if (!_NalHarroIsControlQRunning(Handle, QueueType)) return NAL_CQ_NOT_INITIALIZED;
  return ReceiveEvent(hw, cq, Descriptor, Buffer, BufferSize, Pending);
}

NAL_STATUS _NalHarroReceiveControlQCmd(NAL_ADAPTER_HANDLE Handle, u32 QueueType, void* Descriptor,
                                       u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                       u32* Pending) {
  // Starts at 0 so that a status returned before any event is read still stores a defined count.
  u16 pending = 0;
  const NAL_STATUS status =
      _NalHarroReceiveControlQCmd(Handle, QueueType, Descriptor, DescriptorSize, Buffer, BufferSize,
                                  Pending ? &pending : nullptr);
  if (Pending != nullptr) *Pending = pending;
  return status;
}

BOOLEAN _NalHarroIsControlQSupported(NAL_ADAPTER_HANDLE Handle, u32 QueueType) {
  if (Hw(Handle) == nullptr) return FALSE;
  // Narrower than the type table: types 1 to 8 can be mapped to hardware types, but only 1 and 5
  // are reported as supported.
  return QueueType == 1 || QueueType == 5 ? TRUE : FALSE;
}

// ---- Firmware API ----

NAL_STATUS _NalHarroFwApiVerdict(u8 Major, u8 Minor) {
  // A major version above the supported 1 wins over any minor check, so 2.0 gives the major
  // result.
  if (Major > NAL_HARRO_SUPPORTED_API_MAJOR) {
    NalPrintMessage(
        "The application for the device stopped because the NVM image is newer than the "
        "expected.\nYou must install the most recent version of the network software.\n");
    return NAL_FW_MAJOR_API_NEWER;
  }
  // For major 1, minors 3 to 7 pass without a message: 1.5 is accepted, 1.8 is too new and 1.2 too
  // old. The limits are literals, so changing NAL_HARRO_SUPPORTED_API_MINOR does not move them.
  if (Major == 1 && Minor >= 8) {
    NalPrintMessage(
        "The application for the device detected a newer version of the NVM image than "
        "expected.\nPlease install the most recent version of the network software.\n");
    return NAL_FW_MINOR_API_NEWER;
  }
  if (Major == 1 && Minor <= 2) {
    NalPrintMessage(
        "The application for the device detected an older version of the NVM image than "
        "expected.\nPlease update the NVM image.\n");
    return NAL_FW_MINOR_API_OLDER;
  }
  // Major 0 also ends here, since both minor checks apply to major 1 only.
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroCheckFwApiSupport(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kBlankMask, "Entering %s.\n", __func__);
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  // The text itself is never used; the buffer exists only because the version query needs
  // somewhere to write.
  auto* text = static_cast<char*>(NalAllocateMemory(kFirmwareTextSize, __FILE__, __LINE__));
  if (text == nullptr) {
    NalDebugPrint(kBlankMask, "Could not allocate memory for the buffer.");
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  // The version text's query refreshes the record's API version.
  NAL_STATUS status = _NalHarroGetFirmwareVersionString(Handle, text);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kBlankMask, "Could not get FW version.");
  } else {
    NalPrintMessage("Detected AQ API version: %d.%d, SW supported version: %d.%d.\n",
                    hw->api_maj_ver, hw->api_min_ver, NAL_HARRO_SUPPORTED_API_MAJOR,
                    NAL_HARRO_SUPPORTED_API_MINOR);
    // The verdict becomes the result of the whole check, so a version warning reaches the caller
    // as a status other than success.
    status = _NalHarroFwApiVerdict(hw->api_maj_ver, hw->api_min_ver);
  }
  NalFreeMemory(text, __FILE__, __LINE__);
  return status;
}

// ---- Texts ----

const char* harro_status_text(harro_status Status) {
  // Values in the gaps between the groups, such as -20 or -54, reach the default. The results are
  // string literals, so callers must not free or modify them.
  switch (Status) {
    case 0:
      return "Success";
    case -1:
      return "Invalid Parameter";
    case -2:
      return "Not implemented";
    case -3:
      return "Not ready";
    case -4:
      return "Not supported";
    case -5:
      return "Bad pointer";
    case -6:
      return "Invalid size";
    case -7:
      return "Timeout";
    case -8:
      return "Device not supported";
    case -9:
      return "Reset failed";
    case -10:
      return "Wrong FW API ver";
    case -11:
      return "No memory";
    case -12:
      return "Wrong configuration";
    case -13:
      return "Out of range";
    case -14:
      return "Already exists";
    case -15:
      return "Does not exist";
    case -16:
      return "In use";
    case -17:
      return "Max limit";
    case -18:
      return "Reset ongoing";
    case -19:
      return "HW Table error";
    case -50:
      return "NVM Error";
    case -51:
      return "NVM Checksum error";
    case -52:
      return "Buffer is too short";
    case -53:
      return "NVM Blank mode";
    case -100:
      return "Admin Queue error";
    case -101:
      return "Admin Queue timeout";
    case -102:
      return "Admin Queue is full";
    case -103:
      return "Admin Queue no work";
    case -104:
      return "Admin Queue is empty";
    default:
      return "Unknown Status returned";
  }
}

const char* harro_aq_error_text(u32 Code) {
  // The position in the table is the firmware's return code, so entries must keep their order and
  // new ones go at the end. Code 0 is the first text, 12 is "Device or resource busy" and 29 is
  // the last.
  static constexpr const char* kTexts[] = {
      "Success",
      "Operation not permitted",
      "No such element",
      "Bad opcode",
      "Operation Interrupted",
      "I/O error",
      "No such resource",
      "Arg too long",
      "Try again",
      "Out of memory",
      "Permission Denied",
      "Bad Address",
      "Device or resource busy",
      "object already exists",
      "Invalid argument",
      "Not a typewriter",
      "No space left or allocation failure",
      "Function not implemented",
      "Parameter out of range",
      "Cmd flushed due to prev cmd error",
      "Descriptor contains a bad pointer",
      "Op not allowed in current dev mode",
      "File too big",
      "SB-QUELL completion unsuccessful",
      "Missing security manifest",
      "Bad RSA signature",
      "SVN number prohibits this package",
      "Manifest hash mismatch",
      "Buffer hash mismatches manifest",
      "BMC Update in progress",
  };
  // The bound follows the table's length, so code 30 and above give the unknown text instead of
  // reading past the end.
  return Code < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[Code] : "Unknown HARRO AQ error";
}

// Reads the last send status kept in the admin queue's record, not in that of a numbered control
// queue.
const char* _NalHarroGetAqLastErrorText(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = Hw(Handle);
  // Without a hardware record the code is taken as 0, so the text is "Success"; it does not show
  // that a command ran.
  return harro_aq_error_text(hw != nullptr ? hw->adminq.sq_last_status : 0);
}
