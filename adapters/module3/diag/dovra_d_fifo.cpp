// The Dovra packet-buffer (FIFO) tests: the generic pattern test followed by
// the memory shorts and ECC tests, and the fan-failure and overheating
// alarms.
#include "dovra_d.h"
#include "dovra_models.h"
#include "nalapi_feat.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kEccCheckRx = 0x3F70;
constexpr u32 kEccCheckTx = 0xCF70;
constexpr u32 kEsdp = 0x20;
constexpr u32 kEsdpFanFailed = 1u << 1;
constexpr u32 kEsdpFanCheck = 1u << 9;

void SetEccCheck(NAL_ADAPTER_HANDLE Handle, u32 Value) {
  NalWriteMacRegister32(Handle, kEccCheckRx, Value);
  NalWriteMacRegister32(Handle, kEccCheckTx, Value);
}

// Reads dword d after the check registers settled; false (with the message)
// when it does not read `expected`.
bool ReadsAs(NAL_ADAPTER_HANDLE Handle, u32 Dword, u32 Expected) {
  NalDelayMicroseconds(2);
  u32 value = ~Expected;
  NalReadFifo32(Handle, Dword, &value);
  if (value == Expected) return true;
  NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                " Error (ECC on): Expected %u but read 0x%08X from DWORD offset %d in FIFO\n",
                Expected, value, Dword);
  return false;
}

// Dword d's ECC check: 1 written with the check off reads 0 with it on and 1
// again with it off.
ZARO_STATUS CheckEccDword(NAL_ADAPTER_HANDLE Handle, u32 Dword) {
  SetEccCheck(Handle, 0);
  NalWriteFifo32(Handle, Dword, 1);
  SetEccCheck(Handle, 1);
  if (!ReadsAs(Handle, Dword, 0)) return ZARO_DOVRA_FIFO_TEST_FAILED;
  SetEccCheck(Handle, 0);
  return ReadsAs(Handle, Dword, 1) ? NAL_SUCCESS : ZARO_DOVRA_FIFO_TEST_FAILED;
}

}  // namespace

ZARO_STATUS _ZaroDovraTestFifo(ADAPTER_NODE* Node, ZARO_EVENT* Stop) {
  ZARO_STATUS status = _ZaroGenericFifoTest(&Node->AdapterHandle, Stop);
  if (status == NAL_SUCCESS) status = _ZaroDovraTestFifoShorts(Node, nullptr);
  if (status == NAL_SUCCESS) status = _ZaroDovraTestFifoEcc(Node, nullptr);
  return status;
}

ZARO_STATUS _ZaroDovraTestFifoShorts(ADAPTER_NODE* Node, u8*) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_DOVRA_DEBUG,
                "Starting memory shorts test. Writing 0x1, 0x10, 0x100 etc to each memory DWORD "
                "and reading it back.\n");
  const u32 dwords = NalGetFifoSize(handle) / 4;
  ZARO_STATUS status = NAL_SUCCESS;
  for (u32 d = 0; d < dwords; d++) {
    for (u32 k = 0; k < 8; k++) {
      const u32 pattern = 1u << (4 * k);
      NalWriteFifo32(handle, d, pattern);
      u32 value = ~pattern;
      NalReadFifo32(handle, d, &value);
      if (value != pattern) {
        NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                      " Error: Expected 0x%08x but read 0x%08X from DWORD offset %d in FIFO\n",
                      pattern, value, d);
        status = ZARO_DOVRA_FIFO_TEST_FAILED;
        break;
      }
    }
  }
  NalDebugPrint(ZARO_DOVRA_DEBUG, "Completed memory shorts test\n");
  return status;
}

// The check registers are cleared on every path: left set, every later
// FIFO read would give 0.
ZARO_STATUS _ZaroDovraTestFifoEcc(ADAPTER_NODE* Node, u8*) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 dwords = NalGetFifoSize(handle) / 4;
  NalResetAdapter(handle);
  if (_ZaroDovraMacType(Node) < NAL_DOVRAB) return NAL_SUCCESS;
  NalDebugPrint(ZARO_DOVRA_DEBUG, "Starting ECC test.\n");
  ZARO_STATUS status = NAL_SUCCESS;
  for (u32 d = 0; d < dwords && status == NAL_SUCCESS; d += 8) status = CheckEccDword(handle, d);
  SetEccCheck(handle, 0);
  return status;
}

ZARO_STATUS _ZaroDovraTestFanFailureAlarm(ADAPTER_NODE* Node) {
  if (_ZaroDovraDeviceId(Node) != DOVRA_DEVICE_A_FAN || _ZaroDovraPhyType(Node) != dovra_phy_tn)
    return ZARO_DOVRA_NOT_IMPLEMENTED;
  u32 pins = _ZaroDovraReadRegister(Node, kEsdp);
  if (pins & kEsdpFanCheck) {
    _ZaroDovraWriteRegister(Node, kEsdp, pins & ~kEsdpFanCheck);
    pins = _ZaroDovraReadRegister(Node, kEsdp);
  }
  return (pins & kEsdpFanFailed) ? ZARO_DOVRA_FAN_FAILED : NAL_SUCCESS;
}

ZARO_STATUS _ZaroDovraTestOverheatingAlarm(ADAPTER_NODE* Node) {
  const u32 phy = _ZaroDovraPhyType(Node);
  const u16 device = _ZaroDovraDeviceId(Node);
  if (phy == dovra_phy_tn) {
    if (device == DOVRA_DEVICE_A_FAN) return ZaroTestFanFailureAlarm(Node);
    if (device == DOVRA_DEVICE_B_TN) {
      struct dovra_hw* hw = _ZaroDovraHw(Node);
      return hw != nullptr && dovra_tn_check_overtemp(hw) != DOVRA_SUCCESS ? ZARO_DOVRA_OVERHEATED
                                                                            : NAL_SUCCESS;
    }
    return ZARO_DOVRA_NOT_IMPLEMENTED;
  }
  if (phy == dovra_phy_aq || phy == dovra_phy_fw) {
    BOOLEAN overheated = FALSE;
    if (NalCheckOverheating(Node->AdapterHandle, &overheated) == NAL_SUCCESS)
      return overheated == TRUE ? ZARO_DOVRA_OVERHEATED : NAL_SUCCESS;
  }
  return ZARO_DOVRA_NOT_IMPLEMENTED;
}
