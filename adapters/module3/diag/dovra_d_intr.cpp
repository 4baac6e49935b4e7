// The Dovra interrupt tests: MSI per interrupt cause through the library's
// generic MSI routine, and MSI-X per vector (DovraA by cause and auto-clear
// passes, DovraB and later by masked vectors and their pending bits).
#include <cstring>

#include "dovra_d.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

constexpr u32 kEicr = 0x800;
constexpr u32 kEics = 0x808;
constexpr u32 kEiac = 0x810;
constexpr u32 kEims = 0x880;
constexpr u32 kEimc = 0x888;
constexpr u32 kGpie = 0x898;
constexpr u32 kIvar = 0x900;
constexpr u32 kPbacl = 0x11068;
constexpr u32 kGpieMsi = 0x40000000;
constexpr u32 kGpieMsix = 0xC0000010;

u32 Slot(const ZARO_MSIX_VECTOR_RECORD& Vector) {
  u32 value = 0;
  memcpy(&value, Vector.HostSlot, 4);
  return value;
}

}  // namespace

void _ZaroDovraMaskAllInterrupts(NAL_ADAPTER_HANDLE Handle) {
  NalWriteMacRegister32(Handle, kEimc, 0xFFFFFFFF);
  NalDelayMilliseconds(10);
  u32 value = 0;
  NalReadMacRegister32(Handle, kEicr, &value);
}

void _ZaroDovraInitMsiCauseMask(ADAPTER_NODE* Node, u8 Causes[32]) {
  memset(Causes, 0, 32);
  for (u32 b = 0; b <= 19; ++b) Causes[b] = TRUE;
  Causes[30] = TRUE;
  if (_ZaroDovraMacType(Node) == NAL_DOVRAA) Causes[31] = TRUE;
}

void _ZaroDovraSetupMsixTableForTest(ADAPTER_NODE* Node, u32* SavedTable, BOOLEAN Save) {
  _ZaroSetupMsixTableForTest(Node, SavedTable, Save == TRUE ? 1 : 0);
}

ZARO_STATUS _ZaroDovraTestAdapterInterrupt(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  _ZaroDovraMaskAllInterrupts(handle);
  NalDebugPrint(ZARO_DOVRA_DEBUG, "Resetting Adapter to put into known state.\n");
  NalResetAdapter(handle);
  _ZaroAllocateInterruptTestResources(Node);
  Node->Interrupts.MsixCapabilityOffset = 0;

  ZARO_STATUS status = NAL_SUCCESS;
  if (Node->Interrupts.MsiDmaPage != nullptr) {
    u8 causes[32];
    _ZaroDovraInitMsiCauseMask(Node, causes);
    _ZaroDovraWriteRegister(Node, kGpie, _ZaroDovraReadRegister(Node, kGpie) | kGpieMsi);
    status = _ZaroGenericTestMsiInterrupt(Node, kEicr, kEics, kEimc, kEims, causes);
    _ZaroDovraWriteRegister(Node, kGpie, _ZaroDovraReadRegister(Node, kGpie) & ~kGpieMsi);
  } else {
    NalDebugPrint(ZARO_DOVRA_DEBUG, "MSI test is unsupported.\n");
  }
  _ZaroFreeInterruptTestResources(Node);
  NalStopAdapter(handle);
  return status;
}

ZARO_STATUS _ZaroDovraTestAdapterMsiXInterrupts(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  ZARO_STATUS status = ZARO_DOVRA_FEATURE_NOT_SUPPORTED;
  NalResetAdapter(Node->AdapterHandle);
  _ZaroAllocateInterruptTestResources(Node);
  if (Node->Interrupts.MsixVectors != nullptr && Node->Interrupts.MsixVectorCount != 0) {
    _ZaroDovraWriteRegister(Node, kGpie, _ZaroDovraReadRegister(Node, kGpie) | kGpieMsix);
    status = _ZaroDovraMacType(Node) == NAL_DOVRAA ? _ZaroDovraTestMsiXInterruptsA(Node)
                                                   : _ZaroDovraTestMsiXInterruptsB(Node);
    _ZaroDovraWriteRegister(Node, kGpie, _ZaroDovraReadRegister(Node, kGpie) & 0x3FFFFFEF);
  }
  _ZaroFreeInterruptTestResources(Node);
  return status;
}

ZARO_STATUS _ZaroDovraTestMsiXInterruptsA(ADAPTER_NODE* Node) {
  NalDebugPrint(ZARO_DOVRA_DEBUG, "Entering 10 Gigabit MSI-X Interrupt Test\n");
  u32* saved = _ZaroAllocateMsixSaveArea(ZARO_DOVRA_DEBUG_ERROR);
  if (saved == nullptr) return ZARO_DOVRA_INTERRUPT_TEST_FAILED;
  u32 saved_msi = 0;
  u32 saved_msix = 0;
  _ZaroSetPciMsiMode(Node, 0, 1, &saved_msi, &saved_msix);
  for (u32 reg : {kEicr, kEims, kEimc, kEiac}) {
    _ZaroDovraWriteRegister(Node, reg, 0);
    NalDelayMicroseconds(1);
  }

  const ZARO_INTERRUPT_RESOURCES& r = Node->Interrupts;
  const u32 count = r.MsixVectorCount;
  _ZaroDovraSetupMsixTableForTest(Node, saved, TRUE);
  u32 mask = 0;
  for (u32 v = 0; v < count; ++v) mask |= r.MsixVectors[v].Bit;
  auto clear_slots = [&] {
    for (u32 v = 0; v < count; ++v) NalKernelMemset(r.MsixVectors[v].HostSlot, 0, 4);
  };
  clear_slots();
  _ZaroDovraWriteRegister(Node, kEims, mask);

  // Cause pass: every vector is tried.
  bool passed = true;
  for (u32 v = 0; v < count; ++v) {
    const ZARO_MSIX_VECTOR_RECORD& vector = r.MsixVectors[v];
    NalDebugPrint(ZARO_DOVRA_DEBUG, "Entry %d VirtAddr = 0x%08x, PHYS = 0x%08x\n", v,
                  static_cast<u32>(reinterpret_cast<uintptr_t>(vector.HostSlot)),
                  static_cast<u32>(vector.BusAddress));
    NalDebugPrint(ZARO_DOVRA_DEBUG, " MSI-X Interrupt Test: Pass %d, Setting EICS for bit %x\n", v,
                  vector.Bit);
    _ZaroDovraWriteRegister(Node, kEics, vector.Bit);
    NalDelayMicroseconds(50);
    const u32 eicr = _ZaroDovraReadRegister(Node, kEicr);
    NalDebugPrint(ZARO_DOVRA_DEBUG, " MSI-X Interrupt Test: Pass %d, Read EICR: 0x%x = 0x%x\n", v,
                  kEicr, eicr);
    if ((eicr & vector.Bit) == 0) {
      NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                    " MSI-X Interrupt Test: Failed. EICR is %8.8X but Expected %8.8X\n", eicr,
                    vector.Bit);
      passed = false;
      continue;
    }
    const u32 received = Slot(vector);
    if (_ZaroMsixMessageArrived(received, vector)) {
      NalDebugPrint(ZARO_DOVRA_DEBUG,
                    " MSI-X Interrupt Test: OK. Message Received/Expected %8.8X/%8.8X\n", received,
                    vector.InverseBit);
    } else {
      NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                    " MSI-X Interrupt Test: Failed. Message Received/Expected %8.8X/%8.8X\n",
                    received, vector.InverseBit);
      passed = false;
    }
  }

  ZARO_STATUS status = ZARO_DOVRA_INTERRUPT_TEST_FAILED;
  if (passed) {
    // Auto-clear pass: a sent message clears its cause.
    NalDebugPrint(ZARO_DOVRA_DEBUG, "Starting auto-clear test\n");
    clear_slots();
    _ZaroDovraWriteRegister(Node, kEiac, mask);
    u32 v = 0;
    for (; v < count; ++v) {
      _ZaroDovraWriteRegister(Node, kEics, r.MsixVectors[v].Bit);
      NalDelayMicroseconds(50);
      if (!_ZaroMsixMessageArrived(Slot(r.MsixVectors[v]), r.MsixVectors[v])) break;
    }
    const u32 eicr = _ZaroDovraReadRegister(Node, kEicr) & 0xFFFF;
    if (eicr == 0 && v == count)
      status = NAL_SUCCESS;
    else
      NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "MSI-X Interrupt Test:  Failed Auto-Clear test.");
  }

  NalSetInterrupts(Node->AdapterHandle, FALSE);
  NalDelayMicroseconds(1000);
  _ZaroSetPciMsiMode(Node, 0, 0, &saved_msi, &saved_msix);
  for (u32 i = 0; i < count; ++i) _ZaroDovraWriteRegister(Node, kIvar + 4 * i, 0);
  _ZaroDovraSetupMsixTableForTest(Node, saved, FALSE);
  NalFreeMemory(saved, __FILE__, __LINE__);
  return status;
}

ZARO_STATUS _ZaroDovraTestMsiXInterruptsB(ADAPTER_NODE* Node) {
  const ZARO_MSIX_MASKED_TEST test = {{kEicr, kEics, kEims, kEimc, kEiac, kGpie, kPbacl},
                                      {kEims, kEimc, kEicr},
                                      {"Entering 10 Gigabit MSI-X Interrupt Test\n",
                                       " Reading PBACL = 0x%08x\n", " PBACL = 0x%08x\n"},
                                      ZARO_DOVRA_DEBUG,
                                      ZARO_DOVRA_DEBUG_ERROR,
                                      _ZaroDovraMaskAllInterrupts};
  return _ZaroRunMsixMaskedVectorTest(Node, test);
}
