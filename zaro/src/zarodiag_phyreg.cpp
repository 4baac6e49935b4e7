// PHY register walk over clause-45 registers, and the copper PHY's built-in
// cable test (time-domain reflectometry).
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zarofeatures.h"

namespace {

constexpr u32 kTdrDevice = 30;
constexpr u32 kTdrControl = 0xC470;
constexpr u16 kTdrRun = 0x10;
constexpr u32 kTdrPairStatus = 0xC800;
constexpr u16 kTdrPairFaults = 0x7777;
constexpr u32 kTdrPairA = 0xC801;  // pairs B, C, D follow two registers apart
constexpr u32 kTdrPolls = 200;

}  // namespace

ZARO_STATUS _ZaroGenericTestPhyRegisters(ADAPTER_NODE* Node, ZARO_REGISTER_TEST_ENTRY* Rows,
                                         u32 Count, ZARO_EVENT* StopFlag) {
  if (Node == nullptr || (Rows == nullptr && Count != 0)) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_STATUS result = NAL_SUCCESS;
  for (u32 i = 0; i < Count; i++) {
    if (StopFlag != nullptr && *StopFlag == ZARO_STOP_REQUESTED) break;
    ZARO_REGISTER_TEST_ENTRY& row = Rows[i];
    const u32 device = row.Offset >> 16;
    const u32 reg = row.Offset & 0xFFFF;
    const u16 mask = static_cast<u16>(row.Mask);
    if (row.WriteFirst == 1) {
      u16 saved = 0;
      if (NalReadPhyRegister16Ex(handle, device, reg, &saved) != NAL_SUCCESS) {
        row.Passed = 0;
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Can't read PHY register %x.%04x initial value.\n",
                      device, reg);
        return ZARO_REGISTER_TEST_FAILED;
      }
      row.ReadValue = saved;
      if (NalWritePhyRegister16Ex(handle, device, reg, static_cast<u16>(row.WriteValue & mask)) !=
          NAL_SUCCESS) {
        row.Passed = 0;
        NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Can't write PHY register %x.%04x.\n", device, reg);
        return ZARO_REGISTER_TEST_FAILED;
      }
      NalDelayMicroseconds(row.DelayMicroseconds);
    }
    u16 value = 0;
    if (NalReadPhyRegister16Ex(handle, device, reg, &value) != NAL_SUCCESS) {
      row.Passed = 0;
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Can't read PHY register %x.%04x.\n", device, reg);
      return ZARO_REGISTER_TEST_FAILED;
    }
    const u16 expected = static_cast<u16>(row.Expected);
    if ((value & mask) == expected) {
      row.Passed = 1;
    } else {
      row.Passed = 0;
      NalDebugPrint(
          ZARO_ENGINE_DEBUG_ERROR,
          "Offset %x.%04x not expected value. Expected/Masked = 0x%04x/0x%04x, Register = 0x%04x\n",
          device, reg, expected, value & mask, value);
      result = ZARO_REGISTER_TEST_FAILED;
    }
    if (row.WriteFirst == 1 &&
        NalWritePhyRegister16Ex(handle, device, reg, static_cast<u16>(row.ReadValue)) !=
            NAL_SUCCESS) {
      row.Passed = 0;
      NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "Can't write PHY register %x.%04x initial value.\n",
                    device, reg);
      result = ZARO_REGISTER_TEST_FAILED;
    }
  }
  return result;
}

BOOLEAN _ZaroRunCableDiagnosticsAq(ADAPTER_NODE* Node, u32 Distances[4], u8* CableGood) {
  if (Node == nullptr || Distances == nullptr || CableGood == nullptr) return FALSE;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  *CableGood = 0;
  for (u32 i = 0; i < 4; i++) Distances[i] = 0;
  NalResetAdapter(handle);
  NalDelayMilliseconds(50);
  NalWritePhyRegister16Ex(handle, kTdrDevice, kTdrControl, kTdrRun);
  NalDelayMilliseconds(10);
  bool done = false;
  for (u32 poll = 0; poll < kTdrPolls; poll++) {
    u16 control = 0;
    NalReadPhyRegister16Ex(handle, kTdrDevice, kTdrControl, &control);
    if ((control & kTdrRun) == 0) {
      done = true;
      break;
    }
    NalDelayMilliseconds(100);
  }
  if (!done) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_ERROR, "TDR function did not complete in 20 sec.\n");
    return FALSE;
  }
  // Pair A lands in Distances[3], pair D in Distances[0].
  for (u32 pair = 0; pair < 4; pair++) {
    u16 value = 0;
    NalReadPhyRegister16Ex(handle, kTdrDevice, kTdrPairA + 2 * pair, &value);
    Distances[3 - pair] = value >> 8;
  }
  const char names[4] = {'A', 'B', 'C', 'D'};
  for (u32 pair = 0; pair < 4; pair++) {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "Distance for Pair %c worst Reflection - %d meters\n",
                  names[pair], Distances[3 - pair]);
  }
  u16 status = 0;
  NalReadPhyRegister16Ex(handle, kTdrDevice, kTdrPairStatus, &status);
  if ((status & kTdrPairFaults) == 0) {
    *CableGood = 1;
  } else {
    NalDebugPrint(ZARO_ENGINE_DEBUG_TXRX, "TDR results indicate bad cable\n");
  }
  return TRUE;
}
