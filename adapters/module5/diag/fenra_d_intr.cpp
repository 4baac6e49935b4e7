// The Fenra interrupt tests: a software interrupt on vector 0 delivered as
// MSI (test 4, the cause register and the message), and one on every MSI-X
// vector delivered to its own slot (test 44).
#include <cstring>

#include "fenra_d.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

// Raises interrupts by software and checks them from two sides: the control and cause registers,
// and the word of host memory that the message should write. Both entry points reset the adapter
// first, then use buffers held in Node->Interrupts, which they allocate and free themselves. In
// either mode the capability is switched on, the slot zeroed, the vector triggered and the result
// read after a pause. The PCI state saved at the switch-on is handed back whether or not the
// checks passed.
constexpr u32 kIcr0 = 0x38780;
constexpr u32 kDynCtl0 = 0x38480;
constexpr u32 kDynCtlN = 0x34800;
constexpr u32 kIcr0Enable = 0x38800;
constexpr u32 kIcr0EnableLow = 0x38400;
constexpr u32 kIcr0Interrupt = 1u << 0;
constexpr u32 kIcr0Software = 1u << 31;
constexpr u32 kEnable = 1;
constexpr u32 kEnableAndTrigger = 5;
constexpr u32 kMsiData = 0xBEEF;

constexpr u8 kUseMsi = 1, kUseMsix = 0;

u32 Read(ADAPTER_NODE* Node, u32 Offset) { return _ZaroNodeReadRegister(Node, Offset); }
void Write(ADAPTER_NODE* Node, u32 Offset, u32 Value) { _ZaroNodeWriteRegister(Node, Offset, Value); }

// The slot is kernel memory, so it is copied out with the NAL call instead of being dereferenced.
u32 ReadSlot(const void* Slot) {
  u32 value = 0;
  NalKernelToUserMemcpy(&value, Slot, sizeof(value));
  return value;
}

// The MSI part of the test once the page is there: the capability's
// address and data aimed at the page, vector 0 triggered, the control,
// the causes and the message checked; the capability put back.
ZARO_STATUS RunMsi(ADAPTER_NODE* Node) {
  ZARO_INTERRUPT_RESOURCES& r = Node->Interrupts;
  const NAL_DEVICE_LOCATION location = Node->DeviceLocation;
  u32 saved_msi = 0, saved_msix = 0;
  _ZaroSetPciMsiMode(Node, kUseMsi, 1, &saved_msi, &saved_msix);

  ZARO_MSI_TARGET target = {};
  _ZaroAimMsiAtTestPage(Node, location, kMsiData, &target);
  // Zeroed before the trigger, so that kMsiData found here later cannot be left over from an
  // earlier run.
  NalKernelMemset(r.MsiDmaPage, 0, 4);

  Write(Node, kDynCtl0, kEnable);
  Write(Node, kIcr0Enable, 0);
  Write(Node, kIcr0EnableLow, 0);
  NalDelayMilliseconds(10);
  Write(Node, kDynCtl0, kEnableAndTrigger);
  NalDelayMilliseconds(10);

  ZARO_STATUS status = ZARO_FENRA_INTERRUPT_TEST_FAILED;
  // The order of the reads matters: the first read of the cause register is expected to clear it,
  // and the second shows whether it did. A cause of 0x80000001 followed by 0 passes; merging the
  // two reads would lose the check.
  const u32 control = Read(Node, kDynCtl0);
  const u32 cause = Read(Node, kIcr0);
  const u32 after = Read(Node, kIcr0);
  // The whole register has to be 0 here, while the MSI-X test looks at the enable bit alone.
  if (control != 0) {
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                  "MSI Interrupt Test: Failed. PFINT_DYN_CTL0 register should be cleared by HW.\n");
  } else if ((cause & kIcr0Interrupt) == 0) {
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "MSI Interrupt Test: Failed. No interrupt was fired.\n");
  } else if ((cause & kIcr0Software) == 0) {
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "MSI Interrupt Test: Failed. Unknown interrupt cause.\n");
  } else if (after != 0) {
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                  "MSI Interrupt Test: Failed. PFINT_ICR0 register should be cleared after read.\n");
  } else if ((ReadSlot(r.MsiDmaPage) & 0xFFFF) != kMsiData) {
    // The cause alone does not show that the message reached the host.
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "MSI Interrupt Test: Failed. No MSI message received.\n");
  } else {
    status = NAL_SUCCESS;
  }

  _ZaroSetPciMsiMode(Node, kUseMsi, 0, &saved_msi, &saved_msix);
  _ZaroRestoreMsiTarget(location, &target);
  return status;
}

}  // namespace

// Vector 0 has a register of its own; the others lie 4 bytes apart from kDynCtlN, so vector 1
// gives 0x34800 and vector 3 gives 0x34808. Testing for 0 first also keeps Vector - 1 from
// wrapping.
u32 _ZaroFenraVectorControlRegister(u32 Vector) {
  return Vector == 0 ? kDynCtl0 : kDynCtlN + 4 * (Vector - 1);
}

ZARO_STATUS _ZaroFenraTestAdapterInterrupt(ADAPTER_NODE* Node) {
  if (Node == nullptr) return ZARO_FENRA_INVALID_PARAMETER;
  NalDebugPrint(ZARO_FENRA_DEBUG_ENTRY, "Entering %s\n", "_ZaroFenraTestAdapterInterrupt");
  (void)Read(Node, kIcr0);
  NalDebugPrint(ZARO_FENRA_DEBUG, "Resetting Adapter to put into known state.\n");
  NalResetAdapter(Node->AdapterHandle);

  // Stays the result when there is no MSI page: the missing page counts as a failed test, not as
  // an unsupported feature.
  ZARO_STATUS status = ZARO_FENRA_INTERRUPT_TEST_FAILED;
  _ZaroAllocateInterruptTestResources(Node);
  if (Node->Interrupts.MsiDmaPage == nullptr) {
    NalDebugPrint(ZARO_FENRA_DEBUG, "MSI test is unsupported.\n");
  } else {
    status = RunMsi(Node);
  }
  _ZaroFreeInterruptTestResources(Node);
  NalStopAdapter(Node->AdapterHandle);
  return status;
}

ZARO_STATUS _ZaroFenraTestAdapterMsiXInterrupts(ADAPTER_NODE* Node) {
  if (Node == nullptr) return ZARO_FENRA_INVALID_PARAMETER;
  NalDebugPrint(ZARO_FENRA_DEBUG_ENTRY, "Entering %s\n", "_ZaroFenraTestAdapterMsiXInterrupts");
  NalDebugPrint(ZARO_FENRA_DEBUG, "Resetting Adapter to put into known state.\n");
  NalResetAdapter(Node->AdapterHandle);

  u32* saved_table = static_cast<u32*>(NalAllocateMemory(ZARO_MSIX_SAVE_AREA_SIZE, __FILE__, __LINE__));
  if (saved_table == nullptr) {
    NalDebugPrint(ZARO_FENRA_DEBUG, "Could not allocate memory to save current MSI-X table\n");
    return ZARO_FENRA_INTERRUPT_TEST_FAILED;
  }
  memset(saved_table, 0, ZARO_MSIX_SAVE_AREA_SIZE);

  ZARO_STATUS status = ZARO_FENRA_FEATURE_NOT_SUPPORTED;
  _ZaroAllocateInterruptTestResources(Node);
  ZARO_INTERRUPT_RESOURCES& r = Node->Interrupts;
  if (r.MsixVectors == nullptr || r.MsixVectorCount == 0) {
    NalDebugPrint(ZARO_FENRA_DEBUG, "No MSIx vectors defined in PCIe config space\n");
  } else {
    u32 saved_msi = 0, saved_msix = 0;
    _ZaroSetPciMsiMode(Node, kUseMsix, 1, &saved_msi, &saved_msix);
    u32 control = 0;
    NalReadPciConfig32(Node->DeviceLocation, r.MsixCapabilityOffset / 4, &control);
    // The upper half of the capability's first dword is the message control word, whose low 11
    // bits hold the table size minus one: 0x7F there means 128 entries.
    const u32 table_size = ((control >> 16) & 0x7FF) + 1;
    // The save area holds 128 entries: no more vectors are set up.
    u32 tested = r.MsixVectorCount < table_size ? r.MsixVectorCount : table_size;
    // An MSI-X table entry takes 16 bytes, hence the division. With 200 vectors and a table of 256
    // the count is first 200 and then 128. It cannot be 0, because the vector count was checked
    // and table_size is at least 1.
    if (tested > ZARO_MSIX_SAVE_AREA_SIZE / 16) tested = ZARO_MSIX_SAVE_AREA_SIZE / 16;
    NalDebugPrint(ZARO_FENRA_DEBUG, "%d MSIx vectors enabled by PCI-E 0x72 (EEPROM word 0x16)\n",
                  tested);

    _ZaroSetupMsixTableForTest(Node, saved_table, 1);
    Write(Node, kIcr0Enable, 0);
    Write(Node, kIcr0EnableLow, 0);
    for (u32 v = 0; v + 1 < table_size; ++v) Write(Node, _ZaroFenraVectorControlRegister(v), 0);
    NalDelayMilliseconds(10);
    // Cleared after the pause, so a message still under way when the controls were written is less
    // likely to trip the first check below.
    for (u32 v = 0; v < tested; ++v) NalKernelMemset(r.MsixVectors[v].HostSlot, 0, 4);

    bool passed = true;
    for (u32 v = 0; v < tested; ++v) {
      const ZARO_MSIX_VECTOR_RECORD& vector = r.MsixVectors[v];
      const u32 reg = _ZaroFenraVectorControlRegister(v);
      // Looking at the slot before its own trigger also catches a message from an earlier vector
      // that landed in the wrong slot. This failure moves on to the next vector, while the two
      // below end the loop.
      if (ReadSlot(vector.HostSlot) != 0) {
        NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                      " MSI-X Interrupt Test: Failed. Message received while interrupts disabled\n");
        passed = false;
        continue;
      }
      NalKernelMemset(vector.HostSlot, 0, 4);
      Write(Node, reg, kEnableAndTrigger);
      NalDelayMilliseconds(10);
      if ((Read(Node, reg) & kEnable) != 0) {
        NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                      " MSI-X Interrupt Test: Failed. Interrupt %d not received.\n", v);
        passed = false;
        break;
      }
      // The table set-up gives each vector its inverse vector bit as data.
      const u32 received = ReadSlot(vector.HostSlot);
      if (received != vector.InverseBit) {
        NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                      " MSI-X Interrupt Test: Failed. Message Received/Expected %4.4X/%4.4X\n",
                      received, vector.InverseBit);
        passed = false;
        break;
      }
    }
    status = passed ? NAL_SUCCESS : ZARO_FENRA_INTERRUPT_TEST_FAILED;

    // Undone in the reverse order of the set-up: the table first, then the mode. The call needs
    // the same saved_table that the set-up was given.
    _ZaroSetupMsixTableForTest(Node, saved_table, 0);
    _ZaroSetPciMsiMode(Node, kUseMsix, 0, &saved_msi, &saved_msix);
  }
  NalFreeMemory(saved_table, __FILE__, __LINE__);
  _ZaroFreeInterruptTestResources(Node);
  return status;
}
