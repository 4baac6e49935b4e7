// The Fenra admin-queue register write: the debug write command and the
// module's choice between it and the direct write.
#include "fenra_hw.h"
#include "nalapi_gen.h"
#include "nalcodes.h"

namespace {

void PutLe16(u8* Bytes, u16 Value) {
  Bytes[0] = static_cast<u8>(Value);
  Bytes[1] = static_cast<u8>(Value >> 8);
}

void PutLe32(u8* Bytes, u32 Value) {
  for (int i = 0; i < 4; i++) {
    Bytes[i] = static_cast<u8>(Value >> (8 * i));
  }
}

}  // namespace

int fenra_aq_debug_write_register(fenra_hw* Hw, u32 Register, u64 Value, void* CommandDetails) {
  (void)CommandDetails;
  if (Hw == nullptr || !_NalIsHandleValid(Hw->Adapter)) {
    return -1;
  }
  const auto Send = _NalHandleToStructurePtr(Hw->Adapter)->NalInterface.SendAdminQCmd;
  if (Send == nullptr) {
    return -1;
  }
  // Descriptor: flags, opcode, data length, return value, cookie, then
  // four parameter words; the register and the value in words 1 to 3.
  u8 Descriptor[FENRA_AQ_DESCRIPTOR_SIZE] = {};
  PutLe16(Descriptor + 2, FENRA_AQ_OPCODE_DEBUG_WRITE_REGISTER);
  PutLe32(Descriptor + 20, Register);
  PutLe32(Descriptor + 24, static_cast<u32>(Value >> 32));
  PutLe32(Descriptor + 28, static_cast<u32>(Value));
  return Send(Hw->Adapter, Descriptor, sizeof(Descriptor), nullptr, 0, 0) == NAL_SUCCESS ? 0 : 1;
}

BOOLEAN _NalFenraWriteRegisterViaAq(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value,
                                    NAL_STATUS* Status) {
  auto* Hw = static_cast<fenra_hw*>(NalGetHwStructurePtr(Handle));
  if (Hw == nullptr || NalGetFlashProgrammingMode(Handle) != NAL_FLASH_MODE_DIRECT ||
      Hw->DirectRegisterAccess == 1) {
    return FALSE;
  }
  *Status = fenra_aq_debug_write_register(Hw, Offset, Value, nullptr) == 0 ? NAL_SUCCESS
                                                                           : NAL_AQ_COMMAND_FAILED;
  return TRUE;
}
