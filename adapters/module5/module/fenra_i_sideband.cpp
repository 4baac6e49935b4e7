// Fenra side-band access (FenraB): registers of other on-chip blocks over
// the internal fabric, through the command/status and data registers.
#include "fenra_i.h"

#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kBusy = 0x80000000;
constexpr u32 kErrorBits = 0x000C0000;  // bits 18-19
constexpr u32 kPolls = 1000;
constexpr u32 kPollDelayUs = 10;
constexpr u32 kMaxTarget = 7;
constexpr u32 kMaxOffset = 0xFFFF;

u32 CommandWord(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target) {
  const u32 parity = NalGetLanPortNumber(Handle) % 2;
  return Offset | parity << 16 | Target << 28;
}

}  // namespace

NAL_STATUS _NalFenraWaitForSbQuell(NAL_ADAPTER_HANDLE Handle, u32* LastCommand) {
  u32 word = kBusy;
  for (u32 poll = 0; poll < kPolls; poll++) {
    (void)NalReadMacRegister32(Handle, NAL_FENRA_SIDEBAND_COMMAND_REGISTER, &word);
    if (!(word & kBusy)) break;
    NalDelayMicroseconds(kPollDelayUs);
  }
  if (LastCommand != nullptr) *LastCommand = word;
  if (word & kBusy) {
    NalDebugPrint(0x80, "ERROR: timeout on SB QUELL\n");
    return NAL_QUELL_ACCESS_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraReadSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                        u32* Value) {
  if (Target > kMaxTarget || Offset > kMaxOffset || Value == nullptr) return NAL_INVALID_PARAMETER;
  const u32 command = CommandWord(Handle, Offset, Target);
  NAL_STATUS status = _NalFenraWaitForSbQuell(Handle, nullptr);
  if (status != NAL_SUCCESS) return status;
  (void)NalWriteMacRegister32(Handle, NAL_FENRA_SIDEBAND_COMMAND_REGISTER, command);
  u32 last = 0;
  status = _NalFenraWaitForSbQuell(Handle, &last);
  if (last & kErrorBits) {
    NalDebugPrint(0x80, "ERROR: register read through SB QUELL failed");
    return NAL_QUELL_ACCESS_FAILED;
  }
  (void)NalReadMacRegister32(Handle, NAL_FENRA_SIDEBAND_DATA_REGISTER, Value);
  return status;
}

NAL_STATUS _NalFenraWriteSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                         u32 Value) {
  if (Target > kMaxTarget || Offset > kMaxOffset) return NAL_INVALID_PARAMETER;
  const u32 command = CommandWord(Handle, Offset, Target);
  NAL_STATUS status = _NalFenraWaitForSbQuell(Handle, nullptr);
  if (status != NAL_SUCCESS) return status;
  (void)NalWriteMacRegister32(Handle, NAL_FENRA_SIDEBAND_COMMAND_REGISTER, command);
  (void)NalWriteMacRegister32(Handle, NAL_FENRA_SIDEBAND_DATA_REGISTER, Value);
  u32 last = 0;
  status = _NalFenraWaitForSbQuell(Handle, &last);
  if (last & kErrorBits) {
    NalDebugPrint(0x80, "ERROR: register write through SB QUELL failed");
    return NAL_QUELL_ACCESS_FAILED;
  }
  return status;
}

NAL_FENRA_INSTALLER(_NalFenraInstallSidebandOperations) {
  (void)Adapter;
  if (State.MacType == NAL_FENRAB) {
    Ops.ReadSbQuellRegister = _NalFenraReadSbQuellRegister;
    Ops.WriteSbQuellRegister = _NalFenraWriteSbQuellRegister;
  }
}
