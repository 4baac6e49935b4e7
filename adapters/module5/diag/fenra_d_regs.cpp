// The Fenra EEPROM test and the register test: the pattern test through
// the mapped BAR, the same through the firmware's debug register commands,
// and the outside PHY's registers.
#include <cstring>
#include <iterator>

#include "fenra_d.h"
#include "fenra_diag.h"
#include "fenra_i_aq.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"

namespace {

constexpr u32 kRegisterDebug = 0x100000;
constexpr u32 kPhyDebug = 0x110000;

// The AQ stage walks the second row of the hardware code's table.
constexpr u32 kAqRow = 1;
constexpr u32 kAqPatterns[] = {0x5A5A5A5A, 0xA5A5A5A5, 0x00000000, 0xFFFFFFFF};

constexpr u32 kPhyRows = 20;

struct PhyRow {
  u16 Device, Register, Expected, Mask, WriteValue;
  u8 WriteFirst;
};

constexpr PhyRow kQeltRows[] = {{1, 0x0002, 0x002B, 0xFFFF, 0, 0}};
constexpr PhyRow kAquantiaRows[] = {
    {1, 0x0009, 0x000A, 0x001F, 0xAAAA, 1},  {1, 0x0009, 0x0015, 0x001F, 0x5555, 1},
    {4, 0xD401, 0x2AAA, 0x2FFF, 0xAAAA, 1},  {4, 0xD401, 0x0555, 0x2FFF, 0x5555, 1},
    {30, 0x0103, 0xAAAA, 0xFFFF, 0xAAAA, 1}, {30, 0x0103, 0x5555, 0xFFFF, 0x5555, 1},
    {30, 0x0105, 0xAAAA, 0xFFFF, 0xAAAA, 1}, {30, 0x0105, 0x5555, 0xFFFF, 0x5555, 1},
};

// One register of the AQ stage: each pattern written and read back
// through the firmware.
ZARO_STATUS PatternTestViaAq(struct fenra_hw* hw, u32 Address, u32 Mask) {
  for (u32 pattern : kAqPatterns) {
    const u32 value = pattern & Mask;
    if (fenra_aq_debug_write_register(hw, Address, value, nullptr) != FENRA_SUCCESS)
      return ZARO_FENRA_REGISTER_TEST_FAILED;
    u64 read = 0;
    if (fenra_aq_debug_read_register(hw, Address, &read, nullptr) != FENRA_SUCCESS ||
        (static_cast<u32>(read) & Mask) != value)
      return ZARO_FENRA_REGISTER_TEST_FAILED;
  }
  return NAL_SUCCESS;
}

}  // namespace

// ---- EEPROM test ----

ZARO_STATUS _ZaroFenraTestEeprom(ADAPTER_NODE* Node) {
  NalDebugPrint(ZARO_FENRA_DEBUG_ENTRY, "Entering %s\n", "_ZaroFenraTestEeprom");
  struct fenra_hw* hw = _ZaroFenraHw(Node);
  if (hw == nullptr) return ZARO_FENRA_EEPROM_TEST_FAILED;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalStopAdapter(handle);
  if (_NalFenraAcquireToolsAq(handle, 1) != NAL_SUCCESS) return ZARO_FENRA_EEPROM_TEST_FAILED;
  ZARO_STATUS result = ZARO_FENRA_EEPROM_TEST_FAILED;
  if (NalAcquireFlashOwnership(handle, FALSE) == NAL_SUCCESS) {
    if (fenra_diag_eeprom_test(hw) == FENRA_SUCCESS) result = NAL_SUCCESS;
    NalReleaseFlashOwnership(handle);
  }
  _NalFenraReleaseToolsAq(handle);
  return result;
}

// ---- Register test ----

ZARO_STATUS _ZaroFenraTestRegisters(ADAPTER_NODE* Node, u32* Result, ZARO_EVENT* Stop) {
  NalDebugPrint(kRegisterDebug, "Entering fenra register test\n");
  NAL_FENRA_ADAPTER_INTERFACE* record = _ZaroFenraInterface(Node);
  if (record == nullptr) return ZARO_FENRA_REGISTER_TEST_FAILED;
  NalDebugPrint(kRegisterDebug, "Stopping the adapter\n");
  NalStopAdapter(Node->AdapterHandle);

  if (fenra_diag_reg_test(&record->Hw) != FENRA_SUCCESS) {
    NalDebugPrint(ZARO_FENRA_DEBUG_FAIL, "Registers test via mapped BAR failed.\n");
    return ZARO_FENRA_REGISTER_TEST_FAILED;
  }
  if (record->AqRunning == 1) {
    const ZARO_STATUS status = _ZaroFenraTestRegistersViaAq(Node);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(ZARO_FENRA_DEBUG_FAIL, "Registers test via AQ failed.\n");
      return status;
    }
  }
  const ZARO_STATUS status = _ZaroFenraTestPhyRegisters(Node, Stop);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(ZARO_FENRA_DEBUG_FAIL, "PHY registers test failed.\n");
    return status;
  }
  if (Result != nullptr) *Result = 0xFFFFFFFF;
  return NAL_SUCCESS;
}

// The registers the firmware writes are address + 4 x PF number; those are
// the ones saved first and restored afterwards, so that no PF is left with
// a test pattern in them.
ZARO_STATUS _ZaroFenraTestRegistersViaAq(ADAPTER_NODE* Node) {
  NalDebugPrint(kRegisterDebug, "Entering fenra register test via AQ command\n");
  struct fenra_hw* hw = _ZaroFenraHw(Node);
  if (hw == nullptr) return ZARO_FENRA_REGISTER_TEST_FAILED;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(kRegisterDebug, "Stopping the adapter\n");
  NalStopAdapter(handle);
  if (_NalFenraAcquireToolsAq(handle, 1) != NAL_SUCCESS) return ZARO_FENRA_REGISTER_TEST_FAILED;

  const fenra_diag_reg_test_info& row = fenra_reg_list[kAqRow];
  ZARO_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < row.elements && status == NAL_SUCCESS; ++i) {
    const u32 address = row.offset + i * row.stride + 4u * hw->pf_id;
    u32 saved = 0;
    NalReadMacRegister32(handle, address, &saved);
    status = PatternTestViaAq(hw, address, row.mask);
    NalWriteMacRegister32(handle, address, saved);
  }
  _NalFenraReleaseToolsAq(handle);
  return status;
}

// ---- PHY register test ----

void _ZaroFenraSetPhyRegisterTestEntry(u16 Device, u16 Register, u16 Expected, u16 Mask,
                                       u16 WriteValue, u8 WriteFirst,
                                       ZARO_REGISTER_TEST_ENTRY* Entry) {
  if (Entry == nullptr) return;
  Entry->Offset = static_cast<u32>(Device) << 16 | Register;
  Entry->Expected = Expected;
  Entry->Mask = Mask;
  Entry->WriteValue = WriteValue;
  Entry->WriteFirst = WriteFirst;
}

// The PHY interface is taken from the firmware's link management for the
// test and given back only when the test took it: a caller that already
// holds it (through the PHY flash ownership) keeps it.
ZARO_STATUS _ZaroFenraTestPhyRegisters(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  const u16 device = _ZaroFenraDeviceId(Node);
  const bool qelt = _ZaroFenraIsQeltPhyDevice(device);
  if (!qelt && !_ZaroFenraIsAquantiaPhyDevice(device)) return NAL_SUCCESS;
  NalDebugPrint(kPhyDebug, "Entering %s\n", "_ZaroFenraTestPhyRegisters");
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;

  ZARO_REGISTER_TEST_ENTRY rows[kPhyRows];
  std::memset(rows, 0, sizeof(rows));
  u32 count = 0;
  auto fill = [&](const PhyRow* table, u32 n) {
    for (u32 i = 0; i < n && count < kPhyRows; ++i, ++count) {
      const PhyRow& r = table[i];
      _ZaroFenraSetPhyRegisterTestEntry(r.Device, r.Register, r.Expected, r.Mask, r.WriteValue,
                                        r.WriteFirst, &rows[count]);
    }
  };
  if (qelt)
    fill(kQeltRows, std::size(kQeltRows));
  else
    fill(kAquantiaRows, std::size(kAquantiaRows));

  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(handle);
  const bool held = adapter != nullptr && adapter->ExternalPhyFlashOwned == TRUE;
  if (!held && NalAcquirePhyInterfaceOwnership(handle) != NAL_SUCCESS) {
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                  "Can't disable link manageability for PHY registers test.\n");
    return ZARO_FENRA_REGISTER_TEST_FAILED;
  }
  const ZARO_STATUS status = _ZaroGenericTestPhyRegisters(Node, rows, count, Stop);
  if (status != NAL_SUCCESS) NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "PHY registers test failed.\n");
  if (!held) NalReleasePhyInterfaceOwnership(handle);
  return status;
}
