// The Fenra hardware code's OS glue: memory and DMA memory through the
// adapter library, copies and fills that know which side is DMA memory,
// register access through the adapter's installed routine, the empty locks,
// the debug print and the send hook every admin-queue command leaves by.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fenra_hw.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"
#include "nalregbits.h"

// The source location the memory calls report.
namespace {
constexpr const char* kOsdepFile = "adapters/module5/fenra_osdep";
}  // namespace

// ---- Register access ----

u32 fenra_rd32(struct fenra_hw* hw, u32 reg) {
  return nalreg::slot::TracedRead(hw->back, reg);
}

void fenra_wr32(struct fenra_hw* hw, u32 reg, u32 value) {
  nalreg::slot::TracedWrite(hw->back, reg, value);
}

void fenra_msec_delay(u32 ms) {
  NalDelayMilliseconds(ms);
}

void fenra_usec_delay(u32 us) {
  NalDelayMicroseconds(us);
}

// ---- Memory ----

fenra_status fenra_allocate_dma_mem(struct fenra_hw* hw, fenra_dma_mem* mem, u32 kind, u64 size,
                                    u32 alignment) {
  (void)kind;
  if (hw == nullptr || mem == nullptr || size == 0 || hw->back == nullptr) {
    return FENRA_ERR_PARAM;
  }
  u64 physical = 0;
  void* va = NalAllocateDeviceDmaMemory(hw->back, static_cast<u32>(size), alignment, &physical,
                                        kOsdepFile, 75);
  if (va == nullptr) return FENRA_ERR_NO_MEMORY;
  mem->va = va;
  mem->pa = physical;
  mem->size = size;
  return FENRA_SUCCESS;
}

fenra_status fenra_free_dma_mem(struct fenra_hw* hw, fenra_dma_mem* mem) {
  if (hw == nullptr || mem == nullptr || hw->back == nullptr) return FENRA_ERR_PARAM;
  NalFreeDeviceDmaMemory(hw->back, mem->va, kOsdepFile, 111);
  *mem = fenra_dma_mem{};
  return FENRA_SUCCESS;
}

fenra_status fenra_allocate_virt_mem(struct fenra_hw* hw, fenra_virt_mem* mem, u32 size) {
  if (hw == nullptr || mem == nullptr || size == 0 || hw->back == nullptr) {
    return FENRA_ERR_PARAM;
  }
  void* va = NalAllocateMemory(size, kOsdepFile, 149);
  if (va == nullptr) return FENRA_ERR_NO_MEMORY;
  mem->va = va;
  mem->size = size;
  return FENRA_SUCCESS;
}

fenra_status fenra_free_virt_mem(struct fenra_hw* hw, fenra_virt_mem* mem) {
  if (hw == nullptr || mem == nullptr || hw->back == nullptr) return FENRA_ERR_PARAM;
  NalFreeMemory(mem->va, kOsdepFile, 185);
  *mem = fenra_virt_mem{};
  return FENRA_SUCCESS;
}

uintptr_t fenra_memcpy(void* dst, const void* src, u32 size, u32 direction) {
  return reinterpret_cast<uintptr_t>(_NalCopyByDirection(dst, src, size, direction));
}

uintptr_t fenra_memset(void* ptr, int value, u32 size, u32 type) {
  return reinterpret_cast<uintptr_t>(_NalFillByKind(ptr, value, size, type));
}

// ---- Locks (empty: one caller per adapter at a time) ----

void fenra_init_spinlock(fenra_spinlock* lock) {
  (void)lock;
}
void fenra_acquire_spinlock(fenra_spinlock* lock) {
  (void)lock;
}
void fenra_release_spinlock(fenra_spinlock* lock) {
  (void)lock;
}
void fenra_destroy_spinlock(fenra_spinlock* lock) {
  (void)lock;
}

// ---- Debug print ----

void fenra_debug(struct fenra_hw* hw, u32 mask, const char* format, ...) {
  (void)hw;
  (void)mask;
  char text[500];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s", text);
}

// ---- Send hook ----

fenra_status fenra_aq_send_via_base_driver(struct fenra_hw* hw, fenra_aq_desc* desc, void* buff,
                                           u16 buff_size) {
  if (_NalFenraBaseDriverExecuteAqCommand == nullptr) return FENRA_ERR_ADMIN_QUEUE_ERROR;
  const u8 long_command =
      desc->opcode == FENRA_AQC_OPC_NVM_ERASE || desc->opcode == FENRA_AQC_OPC_NVM_UPDATE ? 1 : 0;
  u16 size = buff_size;
  return _NalFenraBaseDriverExecuteAqCommand(hw->back, desc, buff, &size, long_command) == 0
             ? FENRA_SUCCESS
             : FENRA_ERR_ADMIN_QUEUE_ERROR;
}

namespace {

// One recovery pass of the Tools AQ after a critical error: wait for the
// firmware reset, take the queue again (or check that no one else has),
// prove the firmware answers and send the command once more. Sets *done
// when the pass ends the recovery with *status.
fenra_status RecoverToolsAq(struct fenra_hw* hw, fenra_aq_desc* desc, void* buff, u16 buff_size,
                            fenra_asq_cmd_details* details, bool* done) {
  *done = false;
  fenra_msec_delay(500);
  if (_NalFenraWaitForEmpReset != nullptr) (void)_NalFenraWaitForEmpReset(hw->back);

  u8* acquired = nullptr;
  s32* owners = nullptr;
  const bool module_fields = _NalFenraGetToolsAqFields != nullptr &&
                             _NalFenraGetToolsAqFields(hw->back, &acquired, &owners) &&
                             acquired != nullptr && owners != nullptr;
  if (module_fields && *acquired == 1) {
    const s32 saved_owners = *owners;
    if (_NalFenraReleaseToolsAq != nullptr) (void)_NalFenraReleaseToolsAq(hw->back);
    const u8 set_pf_context = desc->opcode == FENRA_AQC_OPC_SET_PF_CONTEXT ? 0 : 1;
    const NAL_STATUS acquire = _NalFenraAcquireToolsAq != nullptr
                                   ? _NalFenraAcquireToolsAq(hw->back, set_pf_context)
                                   : NAL_NOT_IMPLEMENTED;
    // The pair leaves the interrupted command's holders as they were. When
    // the queue could not be taken again nobody holds it: their releases
    // then find another ring and change nothing, and the next holder's
    // release clears the registers.
    *owners = acquire == NAL_SUCCESS ? saved_owners : 0;
    if (acquire != NAL_SUCCESS) {
      *done = true;
      return FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR;
    }
  } else {
    if ((fenra_rd32(hw, FENRA_TOOLS_AQ_REGS.asq_len) & 0xF0000000u) != 0) {
      const u32 low = fenra_rd32(hw, FENRA_TOOLS_AQ_REGS.asq_bal);
      const u32 high = fenra_rd32(hw, FENRA_TOOLS_AQ_REGS.asq_bah);
      const u64 ring = hw->aq.asq.desc_buf.pa;
      if (low != static_cast<u32>(ring) || high != static_cast<u32>(ring >> 32)) {
        *done = true;  // another owner has the queue
        return FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR;
      }
    }
    fenra_resume_aq(hw);
  }

  fenra_aq_desc version;
  fenra_fill_default_direct_cmd_desc(&version, FENRA_AQC_OPC_GET_VERSION);
  const fenra_status alive = fenra_asq_send_command(hw, &version, nullptr, 0, nullptr);
  if (alive != FENRA_SUCCESS) return alive;

  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(hw->back);
  if (desc->opcode == FENRA_AQC_OPC_REQUEST_RESOURCE) {
    (void)NalReleaseFlashOwnership(hw->back);
  } else if (adapter != nullptr &&
             (adapter->FlashInfo.ReadOwnership == 1 || adapter->FlashInfo.WriteOwnership == 1)) {
    const BOOLEAN write = adapter->FlashInfo.WriteOwnership;
    (void)NalReleaseFlashOwnership(hw->back);
    (void)NalAcquireFlashOwnership(hw->back, write);
  }
  return fenra_asq_send_command(hw, desc, buff, buff_size, details);
}

}  // namespace

fenra_status fenra_aq_send_command(struct fenra_hw* hw, fenra_aq_desc* desc, void* buff,
                                   u16 buff_size, fenra_asq_cmd_details* details) {
  if (NalIsDriverlessMode()) return fenra_aq_send_via_base_driver(hw, desc, buff, buff_size);
  if (hw->aq.tools_aq != 1) return fenra_asq_send_command(hw, desc, buff, buff_size, details);

  fenra_status status = fenra_asq_send_command(hw, desc, buff, buff_size, details);
  for (u32 pass = 0;
       status == FENRA_ERR_ADMIN_QUEUE_CRITICAL_ERROR && pass < FENRA_TOOLS_AQ_RECOVERY_PASSES;
       pass++) {
    bool done = false;
    status = RecoverToolsAq(hw, desc, buff, buff_size, details, &done);
    if (done) break;
  }
  return status;
}
