// The management engine (RVX) tests: the NULL command and the built-in
// self-test through the host interface, the status triple that explains a
// failure, and the firmware interface test.
#include "ambri_d.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

// Judges whether the management engine is present and answering, through register reads and host
// interface commands. The test goes from cheap to costly: support gate, presence bit, NULL
// command, then the self-test with its result compared. The status routine runs that test first
// and turns its outcome into a state (0 not implemented, 1 passed, 2 failed), a code and a
// firmware field. After a failure it probes registers step by step, and the first check that fails
// picks the code. The routines block in millisecond delays, so a full diagnosis can take several
// seconds.
constexpr u32 kFwsm2 = 0x0034;  // bit 27: the adapter carries the engine
constexpr u32 kManageControl = 0x5820;
constexpr u32 kFirmwareStatus = 0x5B54;
constexpr u32 kSelfTestResult = 0x5B6C;
constexpr u32 kHostInterfaceControl = 0x8F00;
constexpr u32 kFirmwareClock = 0x8F14;
constexpr u8 kNullCommand = 0x00;
constexpr u8 kSelfTestCommand = 0x42;
constexpr u32 kExpectedSelfTest = 0x119;

bool HasEngine(ADAPTER_NODE* Node) {
  return (_ZaroAmbriReadRegister(Node, kFwsm2) & 0x08000000) != 0;
}

}  // namespace

BOOLEAN _ZaroAmbriIsRvxDevice(u16 DeviceId) {
  return DeviceId == nalids::kAmbriRvxDeviceId ? TRUE : FALSE;
}

// Extracts bits 24:19, so a register value of 0x00A80000 gives 0x15. Neither pointer is checked
// here; the caller must do it.
ZARO_STATUS _ZaroAmbriGetRvxFirmwareField(ADAPTER_NODE* Node, u32* Field) {
  *Field = (_ZaroAmbriReadRegister(Node, kFirmwareStatus) >> 19) & 0x3F;
  return NAL_SUCCESS;
}

// Result is written only when a non-zero value appears, so callers preset it to 0. After
// NAL_SUCCESS, a 0 still there means that no value came in time.
ZARO_STATUS _ZaroAmbriRunRvxSelfTest(ADAPTER_NODE* Node, u32* Result) {
  // Clearing the low half before the command keeps an earlier run's result from being taken for
  // this one; the high half is written back as read.
  _ZaroAmbriWriteRegister(Node, kSelfTestResult,
                          _ZaroAmbriReadRegister(Node, kSelfTestResult) & 0xFFFF0000);
  const NAL_STATUS status = _ZaroAmbriHostInterfaceCommand(Node, kSelfTestCommand);
  NalDebugPrint(ZARO_AMBRI_DEBUG,
                "_ZaroAmbriRunRvxSelfTest: _NalAmbriHostInterfaceCommand returned 0x%08x - %s\n",
                status, NalGetStatusCodeDescription(status));
  if (status != NAL_SUCCESS) return status;
  // Polls up to 40 times at 100 ms, about 4 seconds in all, and sleeps before the first read.
  for (u32 i = 0; i < 40; ++i) {
    NalDelayMilliseconds(100);
    const u32 value = _ZaroAmbriReadRegister(Node, kSelfTestResult) & 0xFFFF;
    if (value != 0) {
      *Result = value;
      NalDebugPrint(ZARO_AMBRI_DEBUG, "_ZaroAmbriRunRvxSelfTest: Result from self test 0x%04x\n",
                    value);
      return NAL_SUCCESS;
    }
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroAmbriTestRvx(ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  if (ZaroIsTestSupported(Node, 16) != TRUE) return NAL_NOT_IMPLEMENTED;
  if (!HasEngine(Node)) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "RVX configured on a non-RVX skew!\n");
    return ZARO_AMBRI_RVX_NOT_PRESENT;
  }
  const NAL_STATUS null_status = _ZaroAmbriHostInterfaceCommand(Node, kNullCommand);
  if (null_status != NAL_SUCCESS) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "Host Interface NULL command failed code %x - %s\n",
                  null_status, NalGetStatusCodeDescription(null_status));
    return ZARO_AMBRI_RVX_NULL_COMMAND_FAILED;
  }
  u32 result = 0;
  const ZARO_STATUS status = _ZaroAmbriRunRvxSelfTest(Node, &result);
  if (status != NAL_SUCCESS) return status;
  // A result of 0, left when the poll ran out, also ends here as a wrong self-test.
  if (result != kExpectedSelfTest) {
    NalDebugPrint(ZARO_AMBRI_DEBUG_ERROR, "RVX BIST returned 0x%x\n", result);
    return ZARO_AMBRI_RVX_SELF_TEST_WRONG;
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroAmbriGetRvxStatus(ADAPTER_NODE* Node, u32* State, u32* Code, u32* FirmwareField) {
  if (Node == nullptr || State == nullptr || Code == nullptr || FirmwareField == nullptr) return 1;
  *FirmwareField = 0;
  const ZARO_STATUS test = _ZaroAmbriTestRvx(Node);

  if (test == NAL_NOT_IMPLEMENTED) {
    *State = 0;
    *Code = ZARO_RVX_ADAPTER_NOT_RVX;
    if (_ZaroAmbriIsRvxDevice(_ZaroAmbriPciDeviceId(Node)) == TRUE) {
      *Code = ZARO_RVX_WRONG_NVM_TYPE;
      NalDebugPrint(
          ZARO_AMBRI_DEBUG,
          "_ZaroAmbriGetRvxStatus: Rvx Not Implemented - Setting Code = ZARO_RVX_WRONG_NVM_TYPE\n");
      // The RVX board with its NVM in flash has the engine turned off in
      // the NVM: reported as disabled.
      if (_ZaroAmbriIsNvmInFlash(Node) == TRUE) {
        *Code = ZARO_RVX_DISABLED;
        NalDebugPrint(ZARO_AMBRI_DEBUG,
                      "_ZaroAmbriGetRvxStatus: Rvx Not Implemented - NVM is not flash - Setting "
                      "Code = ZARO_RVX_DISABLED\n");
      }
    }
    return NAL_NOT_IMPLEMENTED;
  }

  u32 result = 0;
  if (test == NAL_SUCCESS) {
    *State = 1;
    *Code = 0;
    _ZaroAmbriGetRvxFirmwareField(Node, FirmwareField);
    // The test above has already run the self-test once; this second run supplies the value
    // reported as the code.
    const ZARO_STATUS status = _ZaroAmbriRunRvxSelfTest(Node, &result);
    if (status == NAL_SUCCESS) {
      *Code = result;
      NalDebugPrint(ZARO_AMBRI_DEBUG, "_ZaroAmbriGetRvxStatus: RVX Pass - Setting BIST result\n");
    } else {
      const u32 manage = _ZaroAmbriReadRegister(Node, kManageControl);
      // Bits 15 and 17 must both be set, then bits 7:2 all set. For example 0x28000 passes the
      // first check and gives the filter error, while 0x280FC leaves the code at 0.
      if ((manage & 0x8000) == 0 || (manage & 0x20000) == 0) {
        *Code = ZARO_RVX_LAN_CONNECTIVITY_ERROR;
        NalDebugPrint(
            ZARO_AMBRI_DEBUG,
            "_ZaroAmbriGetRvxStatus: RVX Pass - Setting ZARO_RVX_LAN_CONNECTIVITY_ERROR\n");
      } else if ((manage & 0xFC) != 0xFC) {
        *Code = ZARO_RVX_PACKET_TYPE_FILTERS_ERROR;
        NalDebugPrint(
            ZARO_AMBRI_DEBUG,
            "_ZaroAmbriGetRvxStatus: RVX Pass - Setting ZARO_RVX_PACKET_TYPE_FILTERS_ERROR\n");
      }
    }
    return status;
  }

  *State = 2;
  *Code = 0;
  _ZaroAmbriGetRvxFirmwareField(Node, FirmwareField);
  if (!HasEngine(Node)) {
    *Code = ZARO_RVX_ADAPTER_NOT_RVX;
    NalDebugPrint(ZARO_AMBRI_DEBUG,
                  "_ZaroAmbriGetRvxStatus: RVX Fail - Setting ZARO_RVX_ADAPTER_NOT_RVX\n");
    // Success here means that the triple is filled in; the failure itself is told by State 2 and
    // the code.
    return NAL_SUCCESS;
  }
  const u32 reference = _ZaroAmbriReadRegister(Node, kFirmwareStatus);
  // Bits 3:1 must read 011 and bit 0 is ignored: 0x7 passes, 0xE does not.
  if ((reference & 0xE) != 6) {
    *Code = ZARO_RVX_DISABLED;
    NalDebugPrint(ZARO_AMBRI_DEBUG,
                  "_ZaroAmbriGetRvxStatus: RVX Fail - Setting ZARO_RVX_DISABLED\n");
    return NAL_SUCCESS;
  }
  // Compares bits 18:16 with the first reading five times over 2 seconds. A step from 0x10006 to
  // 0x20006 differs by 0x30000 and is reported; changes in other bits are masked out.
  for (u32 i = 0; i < 5; ++i) {
    NalDelayMilliseconds(400);
    if (((_ZaroAmbriReadRegister(Node, kFirmwareStatus) ^ reference) & 0x70000) != 0) {
      *Code = ZARO_RVX_FW_RESET_LOOP;
      NalDebugPrint(ZARO_AMBRI_DEBUG,
                    "_ZaroAmbriGetRvxStatus: RVX Fail - Setting ZARO_RVX_FW_RESET_LOOP\n");
      return NAL_SUCCESS;
    }
  }
  const u32 clock = _ZaroAmbriReadRegister(Node, kFirmwareClock);
  NalDelayMilliseconds(1000);
  // Only equality counts as stopped, so a counter that wrapped during the second still passes.
  if (_ZaroAmbriReadRegister(Node, kFirmwareClock) == clock) {
    *Code = ZARO_RVX_FW_CLOCK_ERROR;
    NalDebugPrint(ZARO_AMBRI_DEBUG,
                  "_ZaroAmbriGetRvxStatus: RVX Fail - Setting ZARO_RVX_FW_CLOCK_ERROR\n");
    return NAL_SUCCESS;
  }
  // State stays 2 whatever this run returns, because the earlier test failed. If the command
  // fails, its status is returned and the code stays 0.
  const ZARO_STATUS status = _ZaroAmbriRunRvxSelfTest(Node, &result);
  if (status != NAL_SUCCESS) return status;
  *Code = result;
  NalDebugPrint(ZARO_AMBRI_DEBUG, "_ZaroAmbriGetRvxStatus: RVX Fail - Setting BIST result\n");
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroAmbriTestFirmwareInterface(ADAPTER_NODE* Node) {
  if (Node == nullptr) return NAL_NOT_IMPLEMENTED;
  // With bit 0 clear no command is sent and the test passes.
  if ((_ZaroAmbriReadRegister(Node, kHostInterfaceControl) & 1) == 0) return NAL_SUCCESS;
  return _ZaroAmbriHostInterfaceCommand(Node, kNullCommand);
}
