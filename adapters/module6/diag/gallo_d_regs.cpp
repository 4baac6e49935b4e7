// The Gallo register test over the 256 queue blocks, the MSI-X interrupt
// test and the flash test.
#include <cstring>

#include "gallo_d.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalpci.h"

namespace gallo_d_regs {
namespace {

// Checks the queue registers, the MSI-X vectors and the flash pointers of the endpoint. The
// register test stops the adapter, builds a script of writes and compares for 256 queues, runs it
// and resets the adapter. The MSI-X test enables the capability and then runs the single-vector
// test twice per vector, unmasked and masked, watching a DMA word for the message. The flash test
// verifies the checksums before it compares the active pointer with the bank that is marked
// active.
struct REGISTER_ROW {
  // Index of queue 0's register, counted in 32-bit registers and not in bytes; for base 0x8000,
  // queue 3 is at 0x80C0.
  u32 Base;
  // Bits the test covers. A stuck bit outside it, such as bit 6 of a ring address low, does not
  // fail the test.
  u32 Mask;
};

// Per queue q, at Base + 0x40 q.
constexpr REGISTER_ROW kRows[] = {
    {0x8001, 0xFFFFFFFF},  // transmit ring address high
    {0x8000, 0xFFFFFF80},  // transmit ring address low
    {0x8002, 0x000FFF80},  // transmit ring length
    {0x4001, 0xFFFFFFFF},  // receive ring address high
    {0x4000, 0xFFFFFF80},  // receive ring address low
    {0x4002, 0x000FFF80},  // receive ring length
    {0x400E, 0x0000FFFF},
    {0x800D, 0x0000FFFF},
};
// Queue 255 adds 0x3FC0, so the receive rows end at 0x7FCE, below the transmit rows that start at
// 0x8000.
constexpr u32 kQueueStride = 0x40;
// The two patterns are complements, so each covered bit is tested as 1 and as 0 and a bit stuck
// either way shows.
constexpr u32 kPatterns[] = {0xAAAAAAAA, 0x55555555};

constexpr u32 kMsixTable = 0x11000;
constexpr u32 kMsixSelect = 0x12000;
constexpr u32 kMsixRaise = 0x12400;
// Same base as kMsixRaise: the first 256 of these 768 registers are the ones the single-vector
// test writes.
constexpr u32 kMsixChain = 0x12400;
constexpr u32 kMsixChainCount = 768;
constexpr u32 kRaise = 0x90000000;
constexpr u32 kMessageData = 0xDEADBEAF;
constexpr u32 kPolls = 11;

NAL_STATUS Write(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 Value) {
  return NalWriteMacRegister32(Handle, Register, Value);
}

}  // namespace
}  // namespace gallo_d_regs

using namespace gallo_d_regs;

// FailingRegister is written only when the script run fails, not when building the script does.
ZARO_STATUS _ZaroGalloTestAdapterRegisters(ADAPTER_NODE* Node, u32* FailingRegister,
                                           ZARO_EVENT* Stop) {
  (void)Stop;
  NalDebugPrint(ZARO_GALLO_DEBUG, "Entering %s.\n", __func__);
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  // The script overwrites ring addresses and lengths, so the queues must not be running on them.
  NalStopAdapter(handle);
  _ZaroFreeRegisterScript(Node);
  ZARO_STATUS status = NAL_SUCCESS;
  u32 line = 1;
  for (u32 q = 0; q < ZARO_GALLO_REGISTER_QUEUES && status == NAL_SUCCESS; ++q) {
    for (const REGISTER_ROW& row : kRows) {
      const u32 reg = row.Base + kQueueStride * q;
      for (u32 pattern : kPatterns) {
        status = _ZaroAddRegisterScriptLine(Node, ZARO_SCRIPT_WRITE, ZARO_MEMORY_CSR, reg, pattern,
                                            row.Mask, line++);
        if (status == NAL_SUCCESS) {
          status = _ZaroAddRegisterScriptLine(Node, ZARO_SCRIPT_COMPARE, ZARO_MEMORY_CSR, reg,
                                              pattern, row.Mask, line++);
        }
        if (status != NAL_SUCCESS) break;
      }
      if (status != NAL_SUCCESS) break;
    }
  }
  if (status == NAL_SUCCESS) {
    u32 fail_offset = 0;
    u32 fail_value = 0;
    u32 fail_line = 0;
    status = ZaroRunRegisterScript(Node, &fail_offset, &fail_value, &fail_line);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_GALLO_DEBUG_ERROR,
                    "%s: register 0x%x failed at line %d (read 0x%08x)\n", __func__, fail_offset,
                    fail_line, fail_value);
      if (FailingRegister != nullptr) *FailingRegister = fail_offset;
    }
  }
  _ZaroFreeRegisterScript(Node);
  // Needed on success as well, since the queue registers still hold the last test pattern.
  NalResetAdapter(handle);
  return status;
}

// NAL_SUCCESS means the message arrived. With Unmasked FALSE the caller therefore expects
// ZARO_GALLO_INTERRUPT_TEST_FAILED as the good outcome.
ZARO_STATUS _ZaroGalloTestAdapterMsiXSingleInterrupt(ADAPTER_NODE* Node, u32 Vector,
                                                     BOOLEAN Unmasked) {
  if (Node == nullptr || Node->AdapterHandle == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  u64 physical = 0;
  // The device writes this word behind the compiler's back; volatile makes each poll read memory
  // again.
  auto* word = static_cast<volatile u32*>(
      NalAllocateDeviceDmaMemory(handle, 4, 4, &physical, __FILE__, __LINE__));
  if (word == nullptr || physical == 0) {
    NalDebugPrint(ZARO_GALLO_DEBUG_ERROR,
                  "%s: Could not allocate DMA memory to save current MSIx vector\n", __func__);
    if (word != nullptr) NalFreeDeviceDmaMemory(handle, const_cast<u32*>(word), __FILE__, __LINE__);
    return ZARO_GALLO_INTERRUPT_TEST_FAILED;
  }
  Write(handle, kMsixSelect, Vector | 0x400);
  *word = 0;
  // A table entry is four registers: address low, address high, data and control. Vector 18 starts
  // at 0x11048.
  const u32 entry = kMsixTable + 4 * Vector;
  Write(handle, entry, static_cast<u32>(physical));
  Write(handle, entry + 1, static_cast<u32>(physical >> 32));
  Write(handle, entry + 2, kMessageData);
  // Bit 0 of the control register is the mask. It is written last, so the entry is not unmasked
  // before its new address and data are in place.
  Write(handle, entry + 3, Unmasked ? 0 : 1);
  u32 flush = 0;
  // The value is not used: reading back pushes the posted writes to the device before the
  // interrupt is raised.
  NalReadMacRegister32(handle, 0, &flush);
  Write(handle, kMsixRaise + Vector, kRaise);
  ZARO_STATUS status = ZARO_GALLO_INTERRUPT_TEST_FAILED;
  // Eleven looks 10 microseconds apart give a message about 0.1 ms; a masked vector that holds
  // takes the full wait.
  for (u32 poll = 0; poll < kPolls; ++poll) {
    if (*word == kMessageData) {
      status = NAL_SUCCESS;
      break;
    }
    NalDelayMicroseconds(10);
  }
  // The entry is cleared and masked before its target memory goes: a late
  // message must not land in freed memory.
  Write(handle, entry, 0);
  Write(handle, entry + 1, 0);
  Write(handle, entry + 3, 1);
  NalFreeDeviceDmaMemory(handle, const_cast<u32*>(word), __FILE__, __LINE__);
  return status;
}

ZARO_STATUS _ZaroGalloTestMsiXInterrupts(ADAPTER_NODE* Node) {
  if (Node == nullptr || Node->AdapterHandle == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  for (u32 q = 0; q < ZARO_GALLO_REGISTER_QUEUES; ++q) {
    Write(handle, 0x8008 + kQueueStride * q, 0x300);
    Write(handle, 0x4008 + kQueueStride * q, 0x300);
  }
  Write(handle, 7, 0x55555555);
  Write(handle, kMsixSelect, 0x400);

  u32 vector_mask = 0;
  u64 table_bar = 0;
  u32 table_offset = 0;
  u32 capability = 0;
  BOOLEAN present = FALSE;
  if (NalGetMsixCapability(handle, &vector_mask, &table_bar, &table_offset, &capability,
                           &present) != NAL_SUCCESS ||
      present != TRUE) {
    NalDebugPrint(ZARO_GALLO_DEBUG_ERROR, "%s: Could not find MSIx capability\n", __func__);
    return ZARO_GALLO_INTERRUPT_TEST_FAILED;
  }
  // Config space is addressed in 32-bit words here, hence the division by 4. Bit 31 of the
  // capability's first word is MSI-X Enable and bit 30, the mask for the whole function, is
  // written as 0, so only the per-vector masks decide.
  if (NalWritePciConfig32(Node->DeviceLocation, capability / 4, 0x80000000) != NAL_SUCCESS) {
    NalDebugPrint(ZARO_GALLO_DEBUG_ERROR, "%s: Failed to write to PCI config space\n", __func__);
    return ZARO_GALLO_INTERRUPT_TEST_FAILED;
  }
  for (u32 i = 0; i < kMsixChainCount; ++i) Write(handle, kMsixChain + i, kRaise);

  // The unmasked pass comes first because the masked one leaves its message pending in the device.
  for (u32 vector = 0; vector < ZARO_GALLO_MSIX_VECTORS; ++vector) {
    ZARO_STATUS status = _ZaroGalloTestAdapterMsiXSingleInterrupt(Node, vector, TRUE);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_GALLO_DEBUG_ERROR,
                    "%s: MSIx Interrupt Test (vector enabled): Failed. (Vector: %d)\n", __func__,
                    vector);
      return status;
    }
    status = _ZaroGalloTestAdapterMsiXSingleInterrupt(Node, vector, FALSE);
    // Only "no message" is accepted here; success would mean that the message got through the
    // mask.
    if (status != ZARO_GALLO_INTERRUPT_TEST_FAILED) {
      NalDebugPrint(ZARO_GALLO_DEBUG_ERROR,
                    "%s: MSIx Interrupt Test (vector blocked): Failed. (Vector: %d)\n", __func__,
                    vector);
      return ZARO_GALLO_INTERRUPT_TEST_FAILED;
    }
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroGalloTestFlash(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  if (NalVerifyShadowRamSwChecksum(handle) != NAL_SUCCESS) {
    NalDebugPrint(ZARO_GALLO_DEBUG, "Flash test failed because checksums were incorrect\n");
    return ZARO_GALLO_FLASH_TEST_FAILED;
  }
  u8 bank = 0;
  u32 active = 0;
  u32 bank_a = 0;
  u32 bank_b = 0;
  NalReadFlash8(handle, 11, &bank);
  NalReadFlash32(handle, 1, &active);
  NalReadFlash32(handle, 21, &bank_a);
  NalReadFlash32(handle, 25, &bank_b);
  // Each read returns four bytes but an address has three, so the top byte is dropped. Bytes 00 00
  // 08 FF read as 0xFF080000 and become 0x080000.
  active &= 0xFFFFFF;
  bank_a &= 0xFFFFFF;
  bank_b &= 0xFFFFFF;
  const bool bank_b_active = (bank & 1) != 0;
  // Bit 0 of byte 11 names the active bank, 0 for A and 1 for B. The active pointer has to match
  // that bank's address; the other bank's is not compared.
  if ((!bank_b_active && active != bank_a) || (bank_b_active && active != bank_b)) {
    NalDebugPrint(ZARO_GALLO_DEBUG, "Flash test failed because pointers were incorrect\n");
    return ZARO_GALLO_FLASH_TEST_FAILED;
  }
  return NAL_SUCCESS;
}
