// The Ambri register tests: write/read pattern tables for the MACs before
// AmbriY, reset values after a device reset for AmbriY and later, and the
// PHY's auto-negotiation advertisement register.
#include "ambri_d.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr ZARO_MEMORY_TEST_ENTRY kChipsetTable[] = {
    {0x2820, 0x0000FFFF, 0xFFFFFFFF, 1},  {0x2800, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {0x2804, 0xFFFFFFFF, 0xFFFFFFFF, 1},  {0x2808, 0x000FFF80, 0x000FFFFF, 1},
    {0x2810, 0x0000FFFF, 0x0000FFFF, 1},  {0x2818, 0x0000FFFF, 0x0000FFFF, 1},
    {0x5200, 0xFFFFFFFF, 0xFFFFFFFF, 32}, {0x2168, 0x0000FFF8, 0x0000FFF8, 1},
    {0x2160, 0x8000FFF8, 0x8000FFF8, 1},  {0x0170, 0x0000FFFF, 0x0000FFFF, 1},
    {0x0410, 0x3FFFFFFF, 0x3FFFFFFF, 1},  {0x3800, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {0x3804, 0xFFFFFFFF, 0xFFFFFFFF, 1},  {0x3808, 0x000FFF80, 0x000FFFFF, 1},
    {0x3810, 0x0000FFFF, 0x0000FFFF, 1},  {0x3818, 0x0000FFFF, 0x0000FFFF, 1},
    {0x3820, 0x0000FFFF, 0x0000FFFF, 1},
};

constexpr ZARO_MEMORY_TEST_ENTRY kFirstGenerationTable[] = {
    {0x0038, 0x0000FFFF, 0xFFFFFFFF, 1}, {0x2800, 0xFFFFF000, 0xFFFFFFFF, 1},
    {0x2900, 0xFFFFF000, 0xFFFFFFFF, 1}, {0x2804, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {0x2904, 0xFFFFFFFF, 0xFFFFF000, 1}, {0x2808, 0x000FFF80, 0x000FFFFF, 1},
    {0x2908, 0x000FFF80, 0x000FFFFF, 1}, {0x2810, 0x0000FFFF, 0x0000FFFF, 1},
    {0x2910, 0x0000FFFF, 0x0000FFFF, 1}, {0x2818, 0x0000FFFF, 0x0000FFFF, 1},
    {0x2918, 0x0000FFFF, 0x0000FFFF, 1}, {0x5200, 0xFFFFFFFF, 0xFFFFFFFF, 128},
    {0x2168, 0x0000FFF8, 0x00000FFF, 1}, {0x2160, 0x8000FFF8, 0x8000FFF8, 1},
    {0x0170, 0x0000FFFF, 0x0000FFFF, 1}, {0x0178, 0xC000FFFF, 0xC000FFFF, 1},
    {0x0408, 0xFFFFFFC0, 0x0FFFFFFF, 1}, {0x040C, 0xFFFFFFFF, 0x0FFFFFFF, 1},
    {0x0410, 0x3FFFFFFF, 0x3FFFFFFF, 1}, {0x3800, 0xFFFFF000, 0x0FFFFFFF, 1},
    {0x3804, 0xFFFFFFFF, 0x0FFFFFFF, 1}, {0x3808, 0x000FFF80, 0x000FFFFF, 1},
    {0x3810, 0x0000FFFF, 0x0000FFFF, 1}, {0x3818, 0x0000FFFF, 0x0000FFFF, 1},
    {0x3820, 0x0000FFFF, 0x0000FFFF, 1},
};

constexpr ZARO_MEMORY_TEST_ENTRY kCommonTable[] = {
    {0x0038, 0x0000FFFF, 0xFFFFFFFF, 1}, {0x2820, 0x0000FFFF, 0xFFFFFFFF, 1},
    {0x2800, 0xFFFFFFF0, 0xFFFFFFFF, 1}, {0x2804, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {0x2808, 0x000FFF80, 0x000FFFFF, 1}, {0x2810, 0x0000FFFF, 0x0000FFFF, 1},
    {0x2818, 0x0000FFFF, 0x0000FFFF, 1}, {0x5200, 0xFFFFFFFF, 0xFFFFFFFF, 128},
    {0x2168, 0x0000FFF8, 0x0000FFF8, 1}, {0x2160, 0x8000FFF8, 0x8000FFF8, 1},
    {0x0170, 0x0000FFFF, 0x0000FFFF, 1}, {0x0178, 0xC000FFFF, 0xC000FFFF, 1},
    {0x0410, 0x3FFFFFFF, 0x3FFFFFFF, 1}, {0x3800, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {0x3804, 0xFFFFFFFF, 0xFFFFFFFF, 1}, {0x3808, 0x000FFF80, 0x000FFFFF, 1},
    {0x3810, 0x0000FFFF, 0x0000FFFF, 1}, {0x3818, 0x0000FFFF, 0x0000FFFF, 1},
    {0x3820, 0x0000FFFF, 0x0000FFFF, 1},
};

struct ResetRow {
  u32 Offset;
  u32 Mask;
  u32 Expected;
  u8 Passed;
};

constexpr ResetRow kResetRows[ZARO_AMBRI_RESET_ROWS] = {
    {0x0000, 0xE403F706, 0x00000200, 0}, {0x0018, 0xE923B03F, 0x00000000, 0},
    {0x0010, 0xFFFF80F0, 0x00000010, 0}, {0x0014, 0x00000001, 0x00000000, 0},
    {0x001C, 0xFFFFFFB0, 0x00000000, 0}, {0x0028, 0xFFFFFFFF, 0x00C28001, 0},
    {0x002C, 0xFFFFFFFF, 0x00000100, 0}, {0x0030, 0xFFFFFFFF, 0x00008808, 0},
    {0x0038, 0xFFFFFFFF, 0x81008100, 0}, {0x0170, 0xFFFFFFFF, 0x00000000, 0},
    {0x0178, 0x7FFF0000, 0x00000000, 0}, {0x103C, 0xFFFF0000, 0x00000000, 0},
    {0x5800, 0xFFFFFFFF, 0x00000000, 1}, {0x5B00, 0xFFFFFFFF, 0x00041804, 1},
    {0x4200, 0xFFFFFFFF, 0x00000008, 1}, {0x0100, 0xFFFFFFFF, 0x00400000, 1},
    {0x0400, 0xFFFFFFFF, 0xA40400F8, 1}, {0x5CB0, 0xFFFFFFFF, 0x00000000, 1},
    {0x5820, 0xFFFFFFFF, 0x62004003, 1},
};

// The extended-control compare mask of MAC types 65 and up: the base row's
// mask with bits 19:16 checked as 1100 instead of 0011.
constexpr u32 kExtendedControlMaskAB = 0xE92CB03F;

}  // namespace

void _ZaroAmbriBuildResetValueRows(ADAPTER_NODE* Node,
                                   ZARO_REGISTER_TEST_ENTRY Rows[ZARO_AMBRI_RESET_ROWS]) {
  const NAL_MAC_TYPE mac = _ZaroAmbriMacType(Node);
  for (u32 i = 0; i < ZARO_AMBRI_RESET_ROWS; ++i) {
    Rows[i] = {};
    Rows[i].Offset = kResetRows[i].Offset;
    Rows[i].Mask = kResetRows[i].Mask;
    Rows[i].Expected = kResetRows[i].Expected;
    Rows[i].Passed = kResetRows[i].Passed;
  }
  if (mac == NAL_AMBRIAB || mac == NAL_AMBRIAC) Rows[2].Expected = 0x00080010;
  if (mac == NAL_AMBRIAC) Rows[4].Passed = Rows[11].Passed = 1;
  if (mac >= NAL_AMBRIAB) Rows[1].Mask = kExtendedControlMaskAB;
  if (mac >= NAL_AMBRIAD) {
    Rows[2].Passed = Rows[11].Passed = 1;
    Rows[3].Mask = Rows[3].Expected = 0x3;
    Rows[4].Mask = Rows[4].Expected = 0;
    NAL_FLASH_INFO flash = {};
    NalGetFlashInfo(Node->AdapterHandle, &flash);
    const bool no_flash = mac == NAL_AMBRIAD && flash.FlashId == 0xFFFF;
    if (mac == NAL_AMBRIAE || no_flash) {
      Rows[3] = Rows[2];
      const u32 value = _ZaroAmbriReadRegister(Node, 0x5B78);
      const u16 device = _ZaroAmbriPciDeviceId(Node);
      if ((no_flash && (value & 0x80) != 0 && device == nalids::kAmbriNoFlashDeviceIds[0]) ||
          device == nalids::kAmbriNoFlashDeviceIds[1])
        Rows[12].Passed = Rows[13].Passed = Rows[14].Passed = 0;
    }
  }
  if (mac == NAL_AMBRIAF) {
    Rows[0].Mask = 0xFFFFFF7F;
    Rows[0].Expected = 0x081C0641;
    Rows[2].Expected = 0x04082B40;
    Rows[14].Passed = 1;
    Rows[15].Passed = Rows[16].Passed = Rows[17].Passed = 0;
    Rows[12].Mask = 0xFFFFFFFB;
    Rows[12].Expected = 0;
  }
}

ZARO_STATUS _ZaroAmbriTestRegisters(ADAPTER_NODE* Node, u32* FailingOffset, ZARO_EVENT* Stop) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const NAL_MAC_TYPE mac = NalGetMacType(handle);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Entering Gigabit Ambri register test\n");
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Stopping the adapter\n");
  NalStopAdapter(handle);

  ZARO_STATUS status = NAL_SUCCESS;
  if (mac == 53 || mac == 54) {
    // No table for these MACs: the register space must at least answer.
    // Three reads of 0 or all ones mean it does not, and that fails.
    bool answered = false;
    for (u32 i = 0; i < 3 && !answered; ++i) {
      const u32 value = _ZaroAmbriReadRegister(Node, 0x0000);
      answered = value != 0 && value != 0xFFFFFFFF;
      if (!answered) NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "CTRL Reg read: 0x%08x\n", value);
    }
    if (!answered) status = ZARO_REGISTER_TEST_FAILED;
    if (FailingOffset != nullptr) *FailingOffset = answered ? 0xFFFFFFFF : 0x0000;
  } else {
    const ZARO_MEMORY_TEST_ENTRY* table = kCommonTable;
    u32 rows = sizeof(kCommonTable) / sizeof(kCommonTable[0]);
    u32 fail_mask = ZARO_AMBRI_DEBUG_ERROR;
    if (NalAmbriIsChipsetMac(mac)) {
      table = kChipsetTable;
      rows = sizeof(kChipsetTable) / sizeof(kChipsetTable[0]);
      fail_mask = ZARO_AMBRI_DEBUG;
    } else if (mac < NAL_AMBRIB) {
      table = kFirstGenerationTable;
      rows = sizeof(kFirstGenerationTable) / sizeof(kFirstGenerationTable[0]);
    }
    u32 errors = 0;
    u32 failing = 0xFFFFFFFF;
    for (u32 i = 0; i < rows; ++i) {
      NalDebugPrint(ZARO_AMBRI_DEBUG, "Testing register %08x\n", table[i].StartOffset);
      errors += _ZaroMemoryPatternTest(&Node->AdapterHandle, table[i].StartOffset,
                                       table[i].ReadMask, table[i].WriteMask, table[i].Count, Stop);
      if (errors != 0) {
        failing = table[i].StartOffset;
        NalDebugPrint(fail_mask, "MAC register test failed with %d errors\n", errors);
        NalDebugPrint(fail_mask, "Last register tested CSR offset %08x\n", failing);
        break;
      }
      if (Stop != nullptr && *Stop == ZARO_STOP_REQUESTED) break;
    }
    if (FailingOffset != nullptr) *FailingOffset = failing;
    status = errors == 0 ? NAL_SUCCESS : ZARO_REGISTER_TEST_FAILED;
  }

  NalDebugPrint(ZARO_AMBRI_DEBUG, "Resetting the adapter to clear bad values in registers\n");
  NalResetAdapter(handle);
  NalStopAdapter(handle);
  if (status == NAL_SUCCESS && mac >= NAL_AMBRIC && NalGetMediaType(handle) == 0)
    status = _ZaroAmbriTestPhyRegisters(Node);
  return status;
}

ZARO_STATUS _ZaroAmbriYTestRegisters(ADAPTER_NODE* Node, u32*, ZARO_EVENT* Stop) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_REGISTER_TEST_ENTRY rows[ZARO_AMBRI_RESET_ROWS];
  _ZaroAmbriBuildResetValueRows(Node, rows);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Entering Gigabit AmbriY register test rows = %d\n",
                ZARO_AMBRI_RESET_ROWS);

  u32 depth = 0;
  NalPushDebugPrintMask(ZARO_AMBRI_DEBUG, 0x6, &depth, TRUE);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Issuing a ctrl.reset to reset the register set\n");
  _ZaroAmbriWriteRegister(Node, 0x0000, _ZaroAmbriReadRegister(Node, 0x0000) | 0x04000000);
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Checking register set after reset for expected values\n");
  NalDelayMilliseconds(100);

  ZARO_STATUS status =
      _ZaroCheckRegisterTestTable(&Node->AdapterHandle, rows, ZARO_AMBRI_RESET_ROWS, Stop);
  if (status == NAL_SUCCESS) {
    NalResetAdapter(handle);
    NalStopAdapter(handle);
    if (NalGetMediaType(handle) == 0) status = _ZaroAmbriTestPhyRegisters(Node);
  }
  NalPopDebugPrintMask(ZARO_AMBRI_DEBUG, depth);
  return status;
}

ZARO_STATUS _ZaroAmbriTestPhyRegisters(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_AMBRI_DEBUG, "Testing PHY registers\n");
  if (NalGetMacType(handle) == NAL_AMBRIO) {
    NalResetAdapter(handle);
    NalStopAdapter(handle);
    NalDelayMilliseconds(500);
  }
  ZARO_STATUS status = NAL_SUCCESS;
  u16 restore = 0;
  for (u32 attempt = 0; attempt < 3; ++attempt) {
    const u32 phy = _ZaroAmbriPhyType(Node);
    if (phy == ambr_phy_tarn || phy == ambr_phy_tarn_2 || phy == ambr_phy_tarn_3 ||
        phy == ambr_phy_wex) {
      NalDebugPrint(ZARO_AMBRI_DEBUG, "Soft reset the PHY\n");
      _ZaroAmbriWritePhy(Node, 0, _ZaroAmbriReadPhy(Node, 0) | 0x8000);
      restore = 0x0DE1;
    } else {
      NalDebugPrint(ZARO_AMBRI_DEBUG, "Perform full adapter RESET to reset PHY\n");
      NalResetAdapter(handle);
      NalStopAdapter(handle);
      restore = 0x01E0;
    }
    NalDelayMilliseconds(1000);
    _ZaroAmbriInitPhyParams(Node);

    u16 value = _ZaroAmbriReadPhy(Node, 4);
    if ((value & 0x1E0) != 0x1E0) {
      status = ZARO_AMBRI_PHY_TEST_FAILED;
      NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                    "PHY Reset Test FAILED - PHY reg %d read 0x%04x after reset\n", 4, value);
      continue;
    }
    _ZaroAmbriWritePhy(Node, 4, 0x0C61);
    value = _ZaroAmbriReadPhy(Node, 4);
    if (value == 0x0C61) {
      _ZaroAmbriWritePhy(Node, 4, restore);
      return NAL_SUCCESS;
    }
    status = ZARO_AMBRI_PHY_WRITE_READ_FAILED;
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR,
                  "PHY Read/Write Test FAILED - PHY reg %d wrote 0x%04x but read 0x%04x\n", 4,
                  0x0C61, value);
  }
  return status;
}
