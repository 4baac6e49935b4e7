// The Ambri interrupt tests: the legacy cause check through ICS and ICR,
// MSI delivery, the three MSI-X tests with their MSI-X table handling, and
// the interrupt propagation check.
#include <cstring>
#include <initializer_list>

#include "ambri_d.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

// The tests raise a cause by writing ICS and read it back from ICR; IMS enables causes and IMC
// disables them. EICS, EICR, EIMS and EIMC play the same parts for the MSI-X vectors.
constexpr u32 kCtrlExt = 0x0018;
constexpr u32 kIcr = 0x00C0;
constexpr u32 kIcs = 0x00C8;
constexpr u32 kIms = 0x00D0;
constexpr u32 kImc = 0x00D8;
constexpr u32 kIvar = 0x00E4;
constexpr u32 kGpie = 0x1514;
constexpr u32 kEics = 0x1520;
constexpr u32 kEims = 0x1524;
constexpr u32 kEimc = 0x1528;
constexpr u32 kEiac = 0x152C;
constexpr u32 kEicr = 0x1580;
constexpr u32 kIvarMap = 0x1600;
constexpr u32 kPbacl = 0x5B68;

void Write(ADAPTER_NODE* Node, u32 Offset, u32 Value) {
  _ZaroAmbriWriteRegister(Node, Offset, Value);
}
u32 Read(ADAPTER_NODE* Node, u32 Offset) {
  return _ZaroAmbriReadRegister(Node, Offset);
}
void WriteWait(ADAPTER_NODE* Node, u32 Offset, u32 Value) {
  Write(Node, Offset, Value);
  NalDelayMicroseconds(1);
}

// The table is restored before the copy is freed, because the copy is the source of the restore.
// Saved must not be used after this call.
void FinishMsix(ADAPTER_NODE* Node, u32* Saved) {
  _ZaroAmbriSaveRestoreMsixTable(Node, Saved, FALSE);
  NalFreeMemory(Saved, __FILE__, __LINE__);
}

}  // namespace

// Marks the ICR bits that the cause check and the MSI test may trigger; the index is the bit
// number. The array parameter is really a pointer, so the caller must supply 32 bytes. A type
// without a case of its own gets the default additions.
void _ZaroAmbriGetInterruptTestBits(u32 MacType, u8 Table[32]) {
  memset(Table, 0, 32);
  auto set = [&](std::initializer_list<u32> bits) {
    for (u32 b : bits) Table[b] = TRUE;
  };
  auto range = [&](u32 from, u32 to) {
    for (u32 b = from; b <= to; ++b) Table[b] = TRUE;
  };
  set({0, 1, 2, 3, 4, 6, 7});
  switch (MacType) {
    case 0:
    case 2:
    case 4:
    case 5:
      break;
    case 1:
      range(0, 8);
      break;
    case 3:
    case 6:
      set({9, 10});
      break;
    case 30:
    case 31:
      Table[3] = FALSE;
      set({9, 15, 16, 17, 18});
      break;
    case 50:
    case 51:
    case 52:
      range(0, 7);
      set({9, 12});
      range(15, 21);
      break;
    case 61:
      range(9, 14);
      set({18, 28});
      range(20, 26);
      break;
    case 62:
      // This type starts again from an empty table, which drops bit 1 of the common set; every
      // other common bit comes back through the list and ranges below.
      memset(Table, 0, 32);
      set({0, 11, 12, 13, 14, 15, 18, 20, 28, 30});
      range(2, 9);
      range(22, 26);
      break;
    default:
      set({9, 10, 12, 15, 16});
      break;
  }
}

// The ICR value is discarded: the read is there to clear pending causes, and it follows the
// masking and a 10 ms wait so that late causes are caught too.
void _ZaroAmbriMaskAllInterrupts(NAL_ADAPTER_HANDLE Handle) {
  NalWriteMacRegister32(Handle, kImc, 0xFFFFFFFF);
  NalDelayMilliseconds(10);
  u32 value = 0;
  NalReadMacRegister32(Handle, kIcr, &value);
}

// Triggers one cause at a time with everything masked, so ICR is checked without an interrupt
// being delivered. The first bit that does not appear ends the test, and both exits leave the
// interrupts masked.
BOOLEAN _ZaroAmbriTestInterruptCauses(ADAPTER_NODE* Node) {
  u8 table[32];
  _ZaroAmbriGetInterruptTestBits(_ZaroAmbriMacType(Node), table);
  for (u32 n = 0; n < 32; ++n) {
    if (!table[n]) continue;
    const u32 mask = 1u << n;
    _ZaroAmbriMaskAllInterrupts(Node->AdapterHandle);
    NalDebugPrint(ZARO_AMBRI_DEBUG, " Pass %d, Setting ICS for bit %x\n", n, mask);
    Write(Node, kIcs, mask);
    NalDelayMilliseconds(10);
    const u32 value = Read(Node, kIcr);
    NalDebugPrint(ZARO_AMBRI_DEBUG, " Pass %d, Read ICR: %x\n", n, value);
    if ((value & mask) == 0) {
      NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                    " Failed. The ICR did not respond to the ICS trigger for bit %d\n", mask);
      _ZaroAmbriMaskAllInterrupts(Node->AdapterHandle);
      return FALSE;
    }
    NalDelayMilliseconds(10);
  }
  _ZaroAmbriMaskAllInterrupts(Node->AdapterHandle);
  return TRUE;
}

void _ZaroAmbriSaveRestoreMsixTable(ADAPTER_NODE* Node, u32* TableCopy, BOOLEAN Save) {
  _ZaroSetupMsixTableForTest(Node, TableCopy, Save ? 1 : 0);
}

// Runs the register-level cause check first and tries MSI delivery when that passed and a DMA page
// was allocated. Without the page, the result of the cause check stands.
ZARO_STATUS _ZaroAmbriTestInterrupt(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const NAL_MAC_TYPE mac = NalGetMacType(handle);
  _ZaroAmbriMaskAllInterrupts(handle);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Resetting Adapter to put into known state.\n");
  NalResetAdapter(handle);
  if (mac >= NAL_AMBRIAD && _ZaroAmbriPciRevision(Node) == 0)
    Write(Node, kGpie, Read(Node, kGpie) & ~0x10u);

  const bool causes = _ZaroAmbriTestInterruptCauses(Node) == TRUE;
  ZARO_STATUS status = causes ? NAL_SUCCESS : ZARO_INTERRUPT_TEST_FAILED;
  if (mac == 53 || mac == 54) return status;

  _ZaroAllocateInterruptTestResources(Node);
  if (causes && Node->Interrupts.MsiDmaPage != nullptr) {
    u8 table[32];
    _ZaroAmbriGetInterruptTestBits(mac, table);
    status = _ZaroGenericTestMsiInterrupt(Node, kIcr, kIcs, kImc, kIms, table);
  }
  _ZaroFreeInterruptTestResources(Node);
  NalStopAdapter(handle);
  return status;
}

// Routes the IVAR fields to one vector at a time, then triggers causes from bit 20 upwards and
// checks both ICR and the message written to host memory. The first failure stops both loops, and
// the clean-up below them still runs.
ZARO_STATUS _ZaroAmbriLTestMsix(ADAPTER_NODE* Node) {
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Entering AmbriL MSI-X Interrupt Test\n");
  Write(Node, kCtrlExt, Read(Node, kCtrlExt) | 0x80000000);
  u32* saved = _ZaroAllocateMsixSaveArea(ZARO_AMBRI_DEBUG_ERROR);
  if (saved == nullptr) return ZARO_INTERRUPT_TEST_FAILED;

  _ZaroSetPciMsiMode(Node, 0, 1, nullptr, nullptr);
  const u32 size = _ZaroMsixTestTableSize(Node, nullptr);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "%d MSIx vectors enabled by word 0x1B in EEPROM\n", size);
  WriteWait(Node, kIms, 0);
  WriteWait(Node, kImc, 0);
  Read(Node, kIcr);
  _ZaroAmbriSaveRestoreMsixTable(Node, saved, TRUE);

  const ZARO_INTERRUPT_RESOURCES& r = Node->Interrupts;
  u32 v = 0;
  bool failed = false;
  for (; v < size && !failed; ++v) {
    const ZARO_MSIX_VECTOR_RECORD& vector = r.MsixVectors[v];
    // Each of the five 4-bit fields holds the vector number with bit 3 set on top, so vector 2
    // gives 0xAAAAA and all five fields point at that vector.
    const u32 ivar = 0x88888 | v | v << 4 | v << 8 | v << 12 | v << 16;
    Write(Node, kIvar, ivar);
    NalDebugPrint(ZARO_AMBRI_DEBUG, "Testing MSIx for vector %d. Wrote 0x%08x to IVAR\n", v, ivar);
    for (u32 b = 20; b < 20 + r.MsixVectorCount && b < 32; ++b) {
      const u32 m = 1u << b;
      _ZaroAmbriMaskAllInterrupts(Node->AdapterHandle);
      // The slot is zeroed before the trigger, so a message left from the previous bit cannot pass
      // for a new one.
      NalKernelMemset(vector.HostSlot, 0, 4);
      NalDebugPrint(ZARO_AMBRI_DEBUG, " Bit %d, Setting IMS for bit %x\n", b, m);
      // The cause is enabled before it is raised; the mask call above disabled it, and a masked
      // cause sends no message.
      Write(Node, kIms, m);
      NalDebugPrint(ZARO_AMBRI_DEBUG, " Bit %d, Setting ICS for bit %x\n", b, m);
      Write(Node, kIcs, m);
      NalDelayMilliseconds(10);
      const u32 icr = Read(Node, kIcr);
      NalDebugPrint(ZARO_AMBRI_DEBUG, " Bit %d, Read ICR: %x\n", b, icr);
      if ((icr & m) == 0) {
        NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                      " Failed. The ICR did not respond to the ICS trigger for bit %d\n", m);
        failed = true;
        break;
      }
      u32 received = 0;
      memcpy(&received, vector.HostSlot, 4);
      if (!_ZaroMsixMessageArrived(received, vector)) {
        NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                      " MSI-X Interrupt Test: Failed. Message Received/Expected %8.8X/%8.8X\n",
                      received, vector.InverseBit);
        failed = true;
        break;
      }
      NalDebugPrint(ZARO_AMBRI_DEBUG, " Bit %d, Received MSIx message buffer of 0x%08x correctly\n",
                    b, received);
      NalDebugPrint(ZARO_AMBRI_DEBUG, " Pass %d, Clearing IMC for bit %x\n", b - 20, m);
      Write(Node, kImc, m);
      NalDelayMilliseconds(10);
    }
  }

  _ZaroAmbriMaskAllInterrupts(Node->AdapterHandle);
  // MSI-X is switched off and the causes are cleared before the table is restored and its copy
  // freed, so no message is sent through a half-restored table.
  _ZaroSetPciMsiMode(Node, 0, 0, nullptr, nullptr);
  WriteWait(Node, kIms, 0);
  WriteWait(Node, kImc, 0);
  Read(Node, kIcr);
  FinishMsix(Node, saved);
  return failed ? ZARO_INTERRUPT_TEST_FAILED : NAL_SUCCESS;
}

// Tests delivery in two passes. The first checks that a trigger sets exactly its own EICR bit and
// delivers its message; the second turns on auto-clear and checks that the bits are gone
// afterwards.
ZARO_STATUS _ZaroAmbriYTestMsix(ADAPTER_NODE* Node) {
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Entering AmbriY MSI-X Interrupt Test\n");
  u32* saved = _ZaroAllocateMsixSaveArea(ZARO_AMBRI_DEBUG_ERROR);
  if (saved == nullptr) return ZARO_INTERRUPT_TEST_FAILED;
  _ZaroSetPciMsiMode(Node, 0, 1, nullptr, nullptr);
  for (u32 reg : {kEicr, kEims, kEimc, kEiac, kIcr, kIms, kImc}) WriteWait(Node, reg, 0);
  _ZaroAmbriSaveRestoreMsixTable(Node, saved, TRUE);

  const ZARO_INTERRUPT_RESOURCES& r = Node->Interrupts;
  const u32 count = r.MsixVectorCount;
  u32 mask = 0;
  for (u32 v = 0; v < count; ++v) {
    Write(Node, kIvarMap + 4 * v, r.MsixVectors[v].Bit);
    mask |= r.MsixVectors[v].Bit;
  }
  auto clear_slots = [&] {
    for (u32 v = 0; v < count; ++v) NalKernelMemset(r.MsixVectors[v].HostSlot, 0, 4);
  };
  clear_slots();
  Write(Node, kEims, mask);

  auto trigger = [&](u32 v) {
    const u32 bit = r.MsixVectors[v].Bit;
    // The vector that owns bit 31 is not raised through EICS: its trigger goes through the legacy
    // registers, with cause 0x04000000 enabled in IMS and then set in ICS.
    if (bit == 0x80000000) {
      WriteWait(Node, kIms, 0x04000000);
      Write(Node, kIcs, 0x04000000);
    } else {
      Write(Node, kEics, bit);
    }
    NalDebugPrint(ZARO_AMBRI_DEBUG, " MSI-X Interrupt Test: Pass %d, Setting EICS for bit %x\n", v,
                  bit);
    NalDelayMicroseconds(50);
  };
  auto check = [&](u32 v) {
    u32 received = 0;
    memcpy(&received, r.MsixVectors[v].HostSlot, 4);
    if (_ZaroMsixMessageArrived(received, r.MsixVectors[v])) return true;
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  " MSI-X Interrupt Test: Failed. Message Received/Expected %8.8X/%8.8X\n",
                  received, r.MsixVectors[v].InverseBit);
    return false;
  };

  bool passed = true;
  for (u32 v = 0; v < count && passed; ++v) {
    trigger(v);
    const u32 eicr = Read(Node, kEicr);
    NalDebugPrint(ZARO_AMBRI_DEBUG, " MSI-X Interrupt Test: Pass %d, Read EICR: %x\n", v, eicr);
    // Equality is required here, so a stray second bit fails the vector even when its message
    // arrived: 0x3 does not pass for bit 0x1.
    passed = eicr == r.MsixVectors[v].Bit && check(v);
  }
  if (passed) {
    // Auto-clear: every vector but the last, whose cause must stay apart.
    clear_slots();
    Write(Node, kEiac, mask);
    u32 v = 0;
    // Written as v + 1 < count so that an empty table cannot wrap. Three vectors trigger 0 and 1
    // and leave v at 2, the value the final check expects; an early break leaves it lower.
    for (; v + 1 < count; ++v) {
      trigger(v);
      if (!check(v)) break;
    }
    const u32 eicr = Read(Node, kEicr) & 0x7FFFFFFF;
    passed = eicr == 0 && count > 0 && v == count - 1;
  }

  _ZaroSetPciMsiMode(Node, 0, 0, nullptr, nullptr);
  for (u32 reg : {kEicr, kEims, kEimc, kEiac, kIcr, kIms, kImc}) WriteWait(Node, reg, 0);
  for (u32 v = 0; v < count; ++v) Write(Node, kIvarMap + 4 * v, 0);
  FinishMsix(Node, saved);
  return passed ? NAL_SUCCESS : ZARO_INTERRUPT_TEST_FAILED;
}

// The initialiser is positional: registers, messages, debug levels and the masking routine must
// stay in the order of the structure's fields, since swapping two offsets would still compile.
ZARO_STATUS _ZaroAmbriZTestMsix(ADAPTER_NODE* Node) {
  const ZARO_MSIX_MASKED_TEST test = {
      {kEicr, kEics, kEims, kEimc, kEiac, kGpie, kPbacl},
      {kIms, kImc, kIcr},
      {"Entering AmbriZ MSI-X Interrupt Test\n", " Reading PBACL (0x5b68) = 0x%08x\n",
       " PBACL (0x5b68) = 0x%08x\n"},
      ZARO_AMBRI_DEBUG,
      ZARO_AMBRI_DEBUG_ERROR,
      _ZaroAmbriMaskAllInterrupts};
  return _ZaroRunMsixMaskedVectorTest(Node, test);
}

// Allocates the resources, runs the family test and frees them again on one path. An adapter
// without vector records skips the test and reports success.
ZARO_STATUS _ZaroAmbriTestMsix(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  NalResetAdapter(Node->AdapterHandle);
  _ZaroAllocateInterruptTestResources(Node);
  ZARO_STATUS status = NAL_SUCCESS;
  if (Node->Interrupts.MsixVectors != nullptr && Node->Interrupts.MsixVectorCount != 0)
    status = _ZaroAmbriRunMsixTest(Node);
  _ZaroFreeInterruptTestResources(Node);
  NalStopAdapter(Node->AdapterHandle);
  return status;
}

// AmbriL and AmbriY are matched exactly before the open range from AmbriZ on; a type outside these
// gets ZARO_AMBRI_NO_MSIX_TEST.
ZARO_STATUS _ZaroAmbriRunMsixTest(ADAPTER_NODE* Node) {
  const NAL_MAC_TYPE mac = _ZaroAmbriMacType(Node);
  if (mac == NAL_AMBRIL) return _ZaroAmbriLTestMsix(Node);
  if (mac == NAL_AMBRIY) return _ZaroAmbriYTestMsix(Node);
  if (mac >= NAL_AMBRIZ) return _ZaroAmbriZTestMsix(Node);
  return ZARO_AMBRI_NO_MSIX_TEST;
}

// Raises cause 0 once and asks the NAL whether an interrupt occurred; the ICR values are not
// judged. After a successful NalInitializeInterrupts the function runs straight through to the
// matching uninitialise call.
BOOLEAN _ZaroAmbriTestInterruptPropagation(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Initializing Interrupts\n");
  if (NalInitializeInterrupts(handle) != NAL_SUCCESS) return FALSE;
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Beginning Interrupt Propogation Test\n");
  Write(Node, kImc, 0xFFFFFFFF);
  Read(Node, kIcr);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Setting 1 Interrupt\n");
  Write(Node, kIms, 1);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Causing 1 interrupt\n");
  Write(Node, kIcs, 1);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Delaying, then checking interrupt.\n");
  NalDelayMilliseconds(10);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Reading ICR one more time.\n");
  Read(Node, kIcr);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Masking off all interrupts on the adapter\n");
  _ZaroAmbriMaskAllInterrupts(handle);
  const BOOLEAN seen = NalHasInterruptOccurred(handle) == TRUE ? TRUE : FALSE;
  NalDebugPrint(ZARO_AMBRI_DEBUG, seen ? "Interrupt HAS been propagated to the system\n"
                                       : "Interrupt has not been propagated to the system\n");
  NalUninitializeInterrupts(handle);
  return seen;
}
