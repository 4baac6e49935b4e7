// The Harro EEPROM, register and interrupt tests: the NVM checksum check
// under the Tools queue and flash ownership, five status and state
// registers against their expected values, and vector 0's software
// interrupt delivered as MSI.
#include <iterator>

#include "harro_d.h"
#include "harro_i.h"
#include "harro_nvm.h"
#include "harro_status.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalpci.h"

// The status text of the module's admin-queue file (harro_i_aq.h, which
// cannot be included beside harro_i.h yet: both define
// _NalHarroControlQRunningFlag).
const char* harro_status_text(harro_status Status);

namespace {

constexpr const char kInvalidHandle[] = "Adapter handle is not valid: %p, %p\n";
// The register names stand behind this text in the test's lines.
constexpr const char kPrivateName[] = "<PRIVATE-NAME>";

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  return _NalHarroReadMacRegister32(Handle, Offset, Value);
}

NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  return _NalHarroWriteMacRegister32(Handle, Offset, Value);
}

// ---- Register test rows ----

struct RegisterRow {
  u32 Address;
  bool ReadOnly;
  u32 Mask;
  u32 Expected;
  u32 Write;
};
constexpr RegisterRow kRegisterRows[] = {
    {0x000B8100, true, 0x00000001, 0x00000001, 0},         // PRTGEN_STATUS
    {0x0009DA00, true, 0x00000001, 0x00000001, 0},         // PFPCI_STATUS1
    {0x0009DEC8, true, 0x0000FFFF, nalids::kVendorId, 0},  // GLPCI_VENDORID
    {0x001E30E0, true, 0x00000001, 0x00000001, 0},         // PRTMAC_HSEC_CTL_RX_ENABLE
    {0x00088000, false, 0x0000000F, 0, 0x0000000F},        // PFGEN_STATE
};

// One writable row: the write value written, read back, the value read on
// entry put back. False (after its line) when an access fails.
bool TestWritableRow(NAL_ADAPTER_HANDLE Handle, const RegisterRow& Row, u32 Entry, bool* Passed) {
  NAL_STATUS status = WriteRegister(Handle, Row.Address, Row.Write);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Cannot write register '%s' (0x%08X): %s\n", kPrivateName,
                  Row.Address, NalGetStatusCodeDescription(status));
    return false;
  }
  u32 written = 0;
  status = ReadRegister(Handle, Row.Address, &written);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Cannot read register '%s' (0x%08X) after write: %s\n",
                  kPrivateName, Row.Address, NalGetStatusCodeDescription(status));
    return false;
  }
  status = WriteRegister(Handle, Row.Address, Entry);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR,
                  "Cannot restore value 0x%08X of register '%s' (0x%08X): %s\n", Entry,
                  kPrivateName, Row.Address, NalGetStatusCodeDescription(status));
    return false;
  }
  *Passed = (written & Row.Mask) == Row.Write;
  NalDebugPrint(ZARO_HARRO_DEBUG,
                "Result of test of register '%s' (0x%08X): %s - READ ON ENTRY: 0x%08X / EXPECTED: "
                "0x%08X / WRITE: 0x%08X / WRITTEN: 0x%08X\n",
                kPrivateName, Row.Address, *Passed ? "OK" : "FAILED", Entry, Row.Write, Row.Write,
                written);
  return true;
}

// ---- Interrupt test ----

constexpr u32 kIcr0 = 0x0016CA00;
constexpr u32 kDynCtl0 = 0x00160000;
constexpr u32 kIcr0Interrupt = 1u << 0;
constexpr u32 kIcr0Software = 1u << 31;
constexpr u32 kIcr0Expected = 0x3;  // bits 0 and 1 may stay after the read
constexpr u32 kEnable = 1, kEnableAndTrigger = 5;
constexpr u32 kMsiData = 0xBEEF;
constexpr u8 kUseMsi = 1;

u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  ReadRegister(Handle, Offset, &value);
  return value;
}

u32 ReadTarget(const void* Target) {
  u32 value = 0;
  NalKernelToUserMemcpy(&value, Target, sizeof(value));
  return value;
}

// The software interrupt with MSI aimed at the node's target buffer, the
// checks in order; MSI and the capability's three dwords put back.
ZARO_STATUS RunMsi(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_INTERRUPT_RESOURCES& r = Node->Interrupts;
  const NAL_DEVICE_LOCATION location = Node->DeviceLocation;
  u32 saved_msi = 0, saved_msix = 0;
  _ZaroSetPciMsiMode(Node, kUseMsi, 1, &saved_msi, &saved_msix);

  ZARO_MSI_TARGET target = {};
  _ZaroAimMsiAtTestPage(Node, location, kMsiData, &target);
  NalKernelMemset(r.MsiDmaPage, 0, 4);

  WriteRegister(handle, kDynCtl0, kEnable);
  NalDelayMilliseconds(10);
  WriteRegister(handle, kDynCtl0, kEnableAndTrigger);
  NalDelayMilliseconds(10);

  ZARO_STATUS status = ZARO_HARRO_INTERRUPT_TEST_FAILED;
  const u32 control = Read(handle, kDynCtl0);
  const u32 cause = control == 0 ? Read(handle, kIcr0) : 0;
  const u32 unexpected = cause & ~kIcr0Expected & ~kIcr0Software;
  if (control != 0) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR,
                  "MSI Interrupt Test: Failed. PFINT_DYN_CTL0 register should be cleared by HW.\n");
  } else if ((cause & kIcr0Interrupt) == 0) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "MSI Interrupt Test: Failed. No interrupt was fired.\n");
  } else if (unexpected != 0) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR,
                  "MSI Interrupt Test: Failed. There is interrupt which should not be fired, "
                  "interrupt flags: 0x%X.\n",
                  unexpected);
  } else if ((cause & kIcr0Software) == 0) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "MSI Interrupt Test: Failed. Unknown interrupt cause.\n");
  } else if ((Read(handle, kIcr0) & ~kIcr0Expected) != 0) {
    NalDebugPrint(
        ZARO_HARRO_DEBUG_ERROR,
        "MSI Interrupt Test: Failed. PFINT_ICR0 register should be cleared after read.\n");
  } else if ((ReadTarget(r.MsiDmaPage) & 0xFFFF) != kMsiData) {
    // The cause alone does not show that the message reached the host.
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "MSI Interrupt Test: Failed. No MSI message received.\n");
  } else {
    status = NAL_SUCCESS;
  }

  _ZaroSetPciMsiMode(Node, kUseMsi, 0, &saved_msi, &saved_msix);
  _ZaroRestoreMsiTarget(location, &target);
  return status;
}

}  // namespace

// ---- EEPROM test ----

// harro_nvm_validate_checksum gives the NVM resource back itself: the
// ownership the test took is then only marked released, so that the
// resource is released once; an ownership held before the test is taken
// again.
ZARO_STATUS _ZaroHarroTestEeprom(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = _ZaroHarroValidHandle(Node, kInvalidHandle);
  struct harro_hw* hw = handle != nullptr ? _ZaroHarroHw(Node) : nullptr;
  if (hw == nullptr) return 1;
  if (_NalHarroAcquireToolsAq(handle) != NAL_SUCCESS) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Cannot aquire Tools Q.\n");
    return ZARO_HARRO_EEPROM_TEST_FAILED;
  }
  ZARO_STATUS result = NAL_SUCCESS;
  const bool held = hw->flash_owned != 0;
  if (!held && NalAcquireFlashOwnership(handle, FALSE) != NAL_SUCCESS) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "ERROR: Failed to acquire flash ownership\n");
    result = ZARO_HARRO_FLASH_OWNERSHIP_FAILED;
  } else {
    const harro_status status = harro_nvm_validate_checksum(hw);
    if (status != 0) {
      NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Checksum validation failed. Error: %s.\n",
                    harro_status_text(status));
      result = ZARO_HARRO_EEPROM_TEST_FAILED;
    }
    if (!held) {
      NalDebugPrint(ZARO_HARRO_DEBUG, "Releasing FLASH ownership\n");
      hw->flash_owned = 0;
    } else {
      // The holder's ownership is taken again with its access, so that it
      // is still held and released once, by the holder.
      const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(handle);
      const bool write = adapter->FlashInfo.WriteOwnership != FALSE;
      if (harro_acquire_nvm(hw, write ? HARRO_RES_WRITE : HARRO_RES_READ) != 0) hw->flash_owned = 0;
    }
  }
  _NalHarroReleaseToolsAq(handle);
  return result;
}

// ---- Register test ----

ZARO_STATUS _ZaroHarroTestAdapterRegisters(ADAPTER_NODE* Node, u32* LastRegisterTested) {
  NAL_ADAPTER_HANDLE handle = _ZaroHarroValidHandle(Node, kInvalidHandle);
  if (handle == nullptr) return 1;
  if (LastRegisterTested == nullptr) {
    NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "LastRegisterTested cannot be NULL!\n");
    return 1;
  }
  ZARO_STATUS result = NAL_SUCCESS;
  for (const RegisterRow& row : kRegisterRows) {
    *LastRegisterTested = row.Address;
    u32 value = 0;
    const NAL_STATUS status = ReadRegister(handle, row.Address, &value);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_HARRO_DEBUG_ERROR, "Cannot read register '%s' (0x%08X): %s\n",
                    kPrivateName, row.Address, NalGetStatusCodeDescription(status));
      result = ZARO_HARRO_REGISTER_TEST_FAILED;
      continue;
    }
    bool passed = false;
    if (row.ReadOnly) {
      passed = (value & row.Mask) == row.Expected;
      NalDebugPrint(ZARO_HARRO_DEBUG,
                    "Result of test of register '%s' (0x%08X): %s - READ: 0x%08X - EXPECTED: "
                    "0x%08X\n",
                    kPrivateName, row.Address, passed ? "OK" : "FAILED", value, row.Expected);
    } else if (!TestWritableRow(handle, row, value, &passed)) {
      result = ZARO_HARRO_REGISTER_TEST_FAILED;
      continue;
    }
    if (!passed) result = ZARO_HARRO_REGISTER_TEST_FAILED;
  }
  if (result == NAL_SUCCESS) *LastRegisterTested = 0xFFFFFFFF;
  return result;
}

// ---- Interrupt test ----

// Besides the cause register, the test requires the MSI message itself:
// the data 0xBEEF in the target buffer.
ZARO_STATUS _ZaroHarroTestAdapterInterrupt(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = _ZaroHarroValidHandle(Node, kInvalidHandle);
  if (handle == nullptr) return 1;
  (void)Read(handle, kIcr0);
  NalDebugPrint(ZARO_HARRO_DEBUG, "Resetting Adapter to put into known state.\n");
  NalResetAdapter(handle);
  _ZaroAllocateInterruptTestResources(Node);

  ZARO_STATUS status = ZARO_HARRO_INTERRUPT_TEST_FAILED;
  if (Node->Interrupts.MsiDmaPage == nullptr) {
    NalDebugPrint(ZARO_HARRO_DEBUG, "MSI test is unsupported.\n");
  } else {
    status = RunMsi(Node);
  }
  _ZaroFreeInterruptTestResources(Node);
  NalStopAdapter(handle);
  return status;
}
