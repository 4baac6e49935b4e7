// The MSI-X test pieces the families' test sets share: the table save area,
// the announced table size and the masked-vector test.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalpci.h"
#include "zarofamily.h"
#include "zarofeatures.h"

u32* _ZaroAllocateMsixSaveArea(u32 ErrorLevel) {
  auto* area = static_cast<u32*>(NalAllocateMemory(ZARO_MSIX_SAVE_AREA_SIZE, __FILE__, __LINE__));
  if (area == nullptr) {
    NalDebugPrint(ErrorLevel, "Could not allocate memory to save current MSI-X table\n");
    return nullptr;
  }
  memset(area, 0, ZARO_MSIX_SAVE_AREA_SIZE);
  return area;
}

u32 _ZaroMsixTestTableSize(ADAPTER_NODE* Node, u32* MessageControl) {
  u32 dword = 0;
  NalReadPciConfig32(Node->DeviceLocation, Node->Interrupts.MsixCapabilityOffset / 4, &dword);
  if (MessageControl != nullptr) *MessageControl = dword;
  u32 size = ((dword >> 16) & 0x7FF) + 1;
  if (size > Node->Interrupts.MsixVectorCount) size = Node->Interrupts.MsixVectorCount;
  return size;
}

ZARO_STATUS _ZaroRunMsixMaskedVectorTest(ADAPTER_NODE* Node, const ZARO_MSIX_MASKED_TEST& Test) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  auto write = [&](u32 Offset, u32 Value) { NalWriteMacRegister32(handle, Offset, Value); };
  auto read = [&](u32 Offset) {
    u32 value = 0;
    NalReadMacRegister32(handle, Offset, &value);
    return value;
  };
  auto write_wait = [&](u32 Offset, u32 Value) {
    write(Offset, Value);
    NalDelayMicroseconds(1);
  };
  auto read_wait = [&](u32 Offset) {
    const u32 value = read(Offset);
    NalDelayMicroseconds(1);
    return value;
  };

  const auto& regs = Test.Registers;
  NalDebugPrint(Test.Debug, "%s", Test.Lines[0]);
  u32* saved = _ZaroAllocateMsixSaveArea(Test.DebugError);
  if (saved == nullptr) return ZARO_INTERRUPT_TEST_FAILED;
  // The Message Control words as found, put back at the end: MSI-X off.
  u32 saved_msi = 0;
  u32 saved_msix = 0;
  _ZaroSetPciMsiMode(Node, 0, 1, &saved_msi, &saved_msix);
  const u32 size = _ZaroMsixTestTableSize(Node, nullptr);
  NalDebugPrint(Test.Debug, "%d MSIx vectors enabled by PCI-E 0x72 (EEPROM word 0x16)\n", size);
  for (u32 reg : {regs.MaskSet, regs.MaskClear, regs.AutoClear}) write_wait(reg, 0);
  read_wait(regs.Cause);
  write(regs.InterruptEnable, 0xC0000010);
  _ZaroSetupMsixTableForTest(Node, saved, 1);

  const ZARO_INTERRUPT_RESOURCES& r = Node->Interrupts;
  u32 mask = 0;
  for (u32 v = 0; v < size; ++v) {
    mask |= r.MsixVectors[v].Bit;
    NalKernelMemset(r.MsixVectors[v].HostSlot, 0, 4);
  }
  write(regs.MaskSet, mask);
  NalDebugPrint(Test.Debug, "Starting MSIx auto-clear test\n");
  for (u32 v = 0; v < size; ++v) NalKernelMemset(r.MsixVectors[v].HostSlot, 0x55, 4);
  write(regs.AutoClear, mask);

  u32 passed = 0;
  for (u32 v = 0; v < size; ++v) {
    const ZARO_MSIX_VECTOR_RECORD& vector = r.MsixVectors[v];
    const u32 control = 4 * v + 3;
    NalDebugPrint(Test.Debug, " Setting bit 0=1 in MSIx Vector control for DWORD %d\n", control);
    NalWriteMsixRegister32(handle, control, 1);
    u32 read_back = 0;
    NalReadMsixRegister32(handle, control, &read_back);
    NalDebugPrint(Test.Debug, " Reading vector control DWORD %d = 0x%08x\n", control, read_back);
    NalDebugPrint(Test.Debug, " Triggering interrupt vector by writing 0x%08x to EICS (0x%08x)\n",
                  vector.Bit, regs.CauseSet);
    write(regs.CauseSet, vector.Bit);
    NalDelayMicroseconds(500);
    NalDebugPrint(Test.Debug, Test.Lines[1], read(regs.PendingBits));
    NalDebugPrint(Test.Debug, " Setting bit 0=0 in MSIx Vector control for DWORD %d\n", control);
    NalWriteMsixRegister32(handle, control, 0);
    // Only what the slot holds after the unmask counts.
    NalDelayMilliseconds(10);
    u32 received = 0;
    memcpy(&received, vector.HostSlot, 4);
    if (_ZaroMsixMessageArrived(received, vector)) {
      NalDebugPrint(Test.Debug,
                    " MSI-X Interrupt Test: OK. Message Received/Expected %8.8X/%8.8X\n", received,
                    vector.InverseBit);
      ++passed;
      continue;
    }
    NalDebugPrint(Test.DebugError,
                  " MSI-X Interrupt Test: Failed. Message Received/Expected %8.8X/%8.8X\n",
                  received, vector.InverseBit);
    u32 first = 0;
    NalReadPciConfig32(Node->DeviceLocation, r.MsixCapabilityOffset / 4, &first);
    NalDebugPrint(Test.DebugError, " MSI-X PCI-E message control word 0x%08x\n", first);
    for (u32 k = 0; k < 4; ++k) {
      u32 word = 0;
      NalReadMsixRegister32(handle, 4 * v + k, &word);
      NalDebugPrint(Test.DebugError, " MSIx Table[%d] DWORD%d = 0x%08x\n", v, k, word);
    }
    NalDebugPrint(Test.DebugError, Test.Lines[2], read(regs.PendingBits));
    break;
  }

  const u32 cause = read(regs.Cause) & 0xFFFF;
  ZARO_STATUS status = NAL_SUCCESS;
  if (cause != 0 || passed != size) {
    NalDebugPrint(Test.DebugError, "MSI-X Interrupt Test:  Failed Auto-Clear test.");
    NalDebugPrint(Test.DebugError,
                  "Vectors test %d out of %d. InterruptRegister = 0x%08x (should be 0).", passed,
                  size, cause);
    status = ZARO_INTERRUPT_TEST_FAILED;
  }
  Test.MaskAll(handle);
  _ZaroSetPciMsiMode(Node, 0, 0, &saved_msi, &saved_msix);
  write_wait(Test.Cleanup.MaskSet, 0);
  write_wait(Test.Cleanup.MaskClear, 0);
  read_wait(Test.Cleanup.Cause);
  _ZaroSetupMsixTableForTest(Node, saved, 0);
  NalFreeMemory(saved, __FILE__, __LINE__);
  return status;
}
