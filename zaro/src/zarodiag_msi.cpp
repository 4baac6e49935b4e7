// The generic MSI interrupt test and the helpers that steer MSI and MSI-X
// messages into the test's DMA pages.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalpci.h"
#include "zarodiag.h"
#include "zarofeatures.h"

namespace {

constexpr u32 kMsiEnable = 1u << 16;   // Message Control bit 0 in the header dword
constexpr u32 kMsixEnable = 1u << 31;  // Message Control bit 15
constexpr u32 kWriteAttempts = 5;
constexpr u16 kMsiMessage = 0xBEEF;

// Write sites of the Message Control dword, named in the retry line.
constexpr u32 kSiteMsixOff = 1;
constexpr u32 kSiteMsiOn = 2;
constexpr u32 kSiteMsiOff = 3;
constexpr u32 kSiteMsixOn = 4;
constexpr u32 kSiteMsixRestore = 5;
constexpr u32 kSiteMsiRestore = 6;

NAL_DEVICE_LOCATION Location(ADAPTER_NODE* Node) {
  return _NalHandleToStructurePtr(Node->AdapterHandle)->DeviceLocation;
}

// Writes the dword and reads it back, up to five times; a write that does
// not stick is only reported.
void VerifiedWrite(NAL_DEVICE_LOCATION Where, u32 Dword, u32 Value, u32 Site) {
  for (u32 attempt = 1; attempt <= kWriteAttempts; attempt++) {
    NalWritePciConfig32(Where, Dword, Value);
    u32 read = 0;
    NalReadPciConfig32(Where, Dword, &read);
    if (read == Value) return;
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX,
                  " MsgControl word didnt write line %d attempt %d, trying again\n", Site, attempt);
    NalDelayMilliseconds(10);
  }
}

// Saves the capability header into *Saved, sets or clears Bit, writes it.
void SwitchCapability(NAL_DEVICE_LOCATION Where, u32 Offset, u32 Bit, bool On, u32* Saved, u32 Site,
                      const char* Line) {
  u32 header = 0;
  NalReadPciConfig32(Where, Offset / 4, &header);
  if (Saved != nullptr) *Saved = header;
  header = On ? header | Bit : header & ~Bit;
  VerifiedWrite(Where, Offset / 4, header, Site);
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "%s", Line);
}

}  // namespace

ZARO_STATUS _ZaroSetPciMsiMode(ADAPTER_NODE* Node, u8 UseMsi, u8 Enable, u32* SavedMsi,
                               u32* SavedMsix) {
  if (Node == nullptr || !_NalIsHandleValid(Node->AdapterHandle)) return 1;
  const NAL_DEVICE_LOCATION where = Location(Node);
  const u32 msi = Node->Interrupts.MsiCapability;
  const u32 msix = Node->Interrupts.MsixCapabilityOffset;
  if (Enable == 1 && UseMsi == 1) {
    if (msix != 0)
      SwitchCapability(where, msix, kMsixEnable, false, SavedMsix, kSiteMsixOff,
                       " Disabled MSIx in PCI Express\n");
    if (msi != 0)
      SwitchCapability(where, msi, kMsiEnable, true, SavedMsi, kSiteMsiOn,
                       " Enabled MSI in PCI Express\n");
  } else if (Enable == 1) {
    if (msi != 0)
      SwitchCapability(where, msi, kMsiEnable, false, SavedMsi, kSiteMsiOff,
                       " Disabled MSI in PCI Express\n");
    if (msix != 0)
      SwitchCapability(where, msix, kMsixEnable, true, SavedMsix, kSiteMsixOn,
                       " Enabled MSIx in PCI Express\n");
  } else {
    if (msix != 0 && SavedMsix != nullptr) {
      VerifiedWrite(where, msix / 4, *SavedMsix, kSiteMsixRestore);
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, " Restored original MSIx in PCI Express\n");
    }
    if (msi != 0 && SavedMsi != nullptr) {
      VerifiedWrite(where, msi / 4, *SavedMsi, kSiteMsiRestore);
      NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, " Restored original MSI in PCI Express\n");
    }
  }
  return NAL_SUCCESS;
}

void _ZaroAimMsiAtTestPage(ADAPTER_NODE* Node, NAL_DEVICE_LOCATION Location, u32 Data,
                           ZARO_MSI_TARGET* Target) {
  Target->Index = Node->Interrupts.MsiCapability / 4;
  const u64 page = Node->Interrupts.MsiDmaPagePhysical;
  const u32 programmed[3] = {static_cast<u32>(page), static_cast<u32>(page >> 32), Data};
  for (u32 i = 0; i < 3; i++) {
    NalReadPciConfig32(Location, Target->Index + 1 + i, &Target->Saved[i]);
    NalWritePciConfig32(Location, Target->Index + 1 + i, programmed[i]);
  }
}

void _ZaroRestoreMsiTarget(NAL_DEVICE_LOCATION Location, const ZARO_MSI_TARGET* Target) {
  for (u32 i = 0; i < 3; i++) NalWritePciConfig32(Location, Target->Index + 1 + i, Target->Saved[i]);
}

ZARO_STATUS _ZaroGenericTestMsiInterrupt(ADAPTER_NODE* Node, u32 IcrOffset, u32 IcsOffset,
                                         u32 ImcOffset, u32 ImsOffset, u8 CauseEnabled[32]) {
  ZARO_STATUS result = ZARO_INTERRUPT_TEST_FAILED;
  NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Entering Generic PCI-E MSI Interrupt Test\n");
  if (Node == nullptr || CauseEnabled == nullptr || !_NalIsHandleValid(Node->AdapterHandle))
    return result;
  // Without a capability or a page there is nowhere to aim the message.
  if (Node->Interrupts.MsiCapability == 0 || Node->Interrupts.MsiDmaPage == nullptr) return result;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const NAL_DEVICE_LOCATION where = Location(Node);
  u32 saved_msi = 0;
  u32 saved_msix = 0;
  _ZaroSetPciMsiMode(Node, 1, 1, &saved_msi, &saved_msix);
  ZARO_MSI_TARGET target = {};
  _ZaroAimMsiAtTestPage(Node, where, kMsiMessage, &target);
  bool failed = false;
  for (u32 bit = 0; bit < 32 && !failed; bit++) {
    if (CauseEnabled[bit] == 0) continue;
    const u32 mask = 1u << bit;
    NalKernelMemset(Node->Interrupts.MsiDmaPage, 0, 2);
    NalWriteMacRegister32(handle, ImcOffset, 0xFFFFFFFF);
    NalDelayMilliseconds(10);
    u32 cause = 0;
    NalReadMacRegister32(handle, IcrOffset, &cause);
    NalWriteMacRegister32(handle, ImsOffset, mask);
    NalDelayMicroseconds(1);
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, " MSI Interrupt Test: Pass %d, Setting ICS for bit %x\n",
                  bit, mask);
    NalWriteMacRegister32(handle, IcsOffset, mask);
    NalDelayMilliseconds(10);
    cause = 0;
    NalReadMacRegister32(handle, IcrOffset, &cause);
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, " MSI Interrupt Test: Pass %d, Read ICR: %x\n", bit,
                  cause);
    if ((cause & mask) == 0) {
      NalDebugPrint(
          ZARO_ENGINE_DEBUG_ERROR,
          " MSI Interrupt Test: Failed. The ICR did not respond to the ICS trigger for bit %d\n",
          mask);
      failed = true;
      break;
    }
    u8 bytes[2] = {};
    NalKernelToUserMemcpy(bytes, Node->Interrupts.MsiDmaPage, 2);
    const u16 message = static_cast<u16>(bytes[0] | bytes[1] << 8);
    if (message != kMsiMessage) {
      NalWriteMacRegister32(handle, ImcOffset, mask);
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR,
                    " MSI Interrupt Test: Failed. Message Received/Expected %4.4X/%4.4X\n", message,
                    kMsiMessage);
      failed = true;
      break;
    }
    NalWriteMacRegister32(handle, ImcOffset, mask);
    NalDelayMilliseconds(10);
  }
  if (!failed) result = NAL_SUCCESS;
  _ZaroSetPciMsiMode(Node, 1, 0, &saved_msi, &saved_msix);
  _ZaroRestoreMsiTarget(where, &target);
  return result;
}

void _ZaroSetupMsixTableForTest(ADAPTER_NODE* Node, u32* SavedTable, u8 Setup) {
  if (Node == nullptr || SavedTable == nullptr) return;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 vectors = Node->Interrupts.MsixVectorCount;
  ZARO_MSIX_VECTOR_RECORD* records = Node->Interrupts.MsixVectors;
  auto write = [&](u32 Index, u32 Value) {
    NalWriteMsixRegister32(handle, Index, Value);
    NalDelayMicroseconds(1);
  };
  if (Setup == 1) {
    if (records == nullptr) return;
    for (u32 v = 0; v < vectors; v++) {
      for (u32 w = 0; w < 4; w++) {
        NalReadMsixRegister32(handle, 4 * v + w, &SavedTable[4 * v + w]);
        NalDelayMicroseconds(1);
      }
    }
    for (u32 v = 0; v < vectors; v++) {
      write(4 * v, static_cast<u32>(records[v].BusAddress));
      write(4 * v + 1, static_cast<u32>(records[v].BusAddress >> 32));
      write(4 * v + 2, records[v].InverseBit);
      write(4 * v + 3, 0);
    }
    for (u32 v = 0; v < vectors; v++) {
      if (records[v].HostSlot != nullptr) NalKernelMemset(records[v].HostSlot, 0, 4);
    }
    return;
  }
  for (u32 v = 0; v < vectors; v++) {
    write(4 * v + 3, SavedTable[4 * v + 3]);
    write(4 * v, SavedTable[4 * v]);
    write(4 * v + 1, SavedTable[4 * v + 1]);
    write(4 * v + 2, SavedTable[4 * v + 2]);
  }
}
