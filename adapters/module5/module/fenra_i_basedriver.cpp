// The Fenra admin queue through the OS network driver (base-driver mode:
// driverless with a channel): every command goes to the driver as one byte
// block, the descriptor followed by its data, and the written-back
// descriptor (or the completion event) is read back from it. Busy answers
// of the driver are asked again. Also the bring-up that replaces the admin
// queue's own in this mode.
#include <cstring>

#include "fenra_i_aq.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kDescBytes = FENRA_AQ_DESC_SIZE;
constexpr u32 kBusyAttempts = 4000;
constexpr u32 kBusyDelayMs = 5;
constexpr u32 kMaxData = 0xFFFF - kDescBytes;  // the block length is 16 bits
constexpr NAL_DEBUG_MASK kInitMask = 0x200;

constexpr u32 kFlashStatus = 0xB6108;
constexpr u32 kFlashNormalMode = 1u << 6;
constexpr u32 kNvmGeneral = 0xB6100;
constexpr u32 kPortNumber = 0x1C0480;
constexpr u32 kInitForceBaseDriver = 0x2000;

// The OS calls answer busy while the driver works: asked again every 5 ms.
template <typename Call>
NAL_STATUS RetryWhileBusy(Call call) {
  NAL_STATUS status = NAL_FLASH_BUSY;
  for (u32 attempt = 0; attempt < kBusyAttempts; attempt++) {
    status = call();
    if (status != NAL_FLASH_BUSY) break;
    NalDelayMilliseconds(kBusyDelayMs);
  }
  return status;
}

NAL_STATUS WaitForDriver(NAL_ADAPTER_HANDLE Handle, u32 TimeoutMs, u32 PollUs) {
  const NAL_STATUS status = _NalFenraBaseDriverWaitForCompletion(Handle, TimeoutMs, PollUs);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "Error - previous operation was not completed.\n");
  }
  return status;
}

u16 DescOpcode(const u8* Block) {
  return fenra_get_le16(Block + 2);
}
u16 DescDatalen(const u8* Block) {
  return fenra_get_le16(Block + 4);
}
u16 DescRetval(const u8* Block) {
  return fenra_get_le16(Block + 6);
}

}  // namespace

NAL_STATUS _NalFenraBaseDriverExecuteAqCommand(NAL_ADAPTER_HANDLE Handle, fenra_aq_desc* Desc,
                                               void* Buffer, u16* BufferSize, u8 LongCommand) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", __func__);
  if (Desc == nullptr) return NAL_INVALID_PARAMETER;
  if (BufferSize != nullptr && *BufferSize != 0 && Buffer == nullptr) return NAL_INVALID_PARAMETER;
  const u32 length = BufferSize != nullptr ? *BufferSize : 0;
  // 32 + length must fit the block's 16-bit length.
  if (length > kMaxData) return NAL_INVALID_PARAMETER;
  Desc->datalen = static_cast<u16>(length);
  const u32 block_size = kDescBytes + length;
  u8* block = static_cast<u8*>(NalAllocateMemory(block_size, __FILE__, __LINE__));
  if (block == nullptr) {
    NalDebugPrint(NAL_DEBUG_MESSAGE,
                  "Error - Can't allocate memory for AQ descriptor buffer for communication with "
                  "Base Driver.\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  std::memcpy(block, Desc, kDescBytes);
  if (Buffer != nullptr && length != 0) std::memcpy(block + kDescBytes, Buffer, length);

  NAL_STATUS status = WaitForDriver(Handle, 4000, 20000);
  if (status != NAL_SUCCESS) {
    NalFreeMemory(block, __FILE__, __LINE__);
    return status;
  }
  u32 mode = LongCommand == 1 ? NAL_FENRA_BD_EVENT : NAL_FENRA_BD_WRITE_BACK;
  const u32 event_opcode = LongCommand == 1 ? Desc->opcode : 0;

  const NAL_STATUS sent = RetryWhileBusy([&] {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "Send AQ command 0x%04X via Base Driver, data length: 0x%d.\n",
                  Desc->opcode, length);
    NalDebugPrint(NAL_DEBUG_MESSAGE, "        params  [0,1]    0x%08X  0x%08X\n", Desc->param0,
                  Desc->param1);
    NalDebugPrint(NAL_DEBUG_MESSAGE, "        address [l,h]    0x%08X  0x%08X\n", Desc->addr_low,
                  Desc->addr_high);
    return _NalBaseDriverSendCommand(Handle, event_opcode, block, block_size);
  });
  if (sent != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "Error - Can't execute AQ command via Base Driver.\n");
    mode = NAL_FENRA_BD_WRITE_BACK;
  } else if (LongCommand == 1) {
    status = WaitForDriver(Handle, 180000, 100000);
    if (status != NAL_SUCCESS) {
      NalFreeMemory(block, __FILE__, __LINE__);
      return status;
    }
  }

  u16 answered = static_cast<u16>(block_size);
  const NAL_STATUS got = _NalFenraBaseDriverGetDescriptor(Handle, Desc->opcode, mode, block,
                                                          &answered);
  if (BufferSize != nullptr) {
    *BufferSize = static_cast<u16>(answered >= kDescBytes ? answered - kDescBytes : 0);
  }
  std::memcpy(Desc, block, kDescBytes);
  if (got == NAL_SUCCESS && answered > kDescBytes && Buffer != nullptr) {
    std::memcpy(Buffer, block + kDescBytes, answered - kDescBytes);
  }
  NalFreeMemory(block, __FILE__, __LINE__);
  return sent != NAL_SUCCESS ? sent : got;
}

NAL_STATUS _NalFenraBaseDriverGetDescriptor(NAL_ADAPTER_HANDLE Handle, u16 Opcode,
                                            u32 ReceiveMode, u8* Block, u16* BlockSize) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", __func__);
  if (Block == nullptr || BlockSize == nullptr || *BlockSize < kDescBytes) {
    return NAL_INVALID_PARAMETER;
  }
  const u32 query = ReceiveMode == NAL_FENRA_BD_EVENT ? Opcode : 0;
  NAL_STATUS status = RetryWhileBusy(
      [&] { return _NalBaseDriverReceiveDescriptor(Handle, query, Block, kDescBytes); });
  if (status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_MESSAGE, "Error - Can't read write-back AQ descriptor via Base Driver.\n");
    return status;
  }
  if (DescOpcode(Block) != Opcode) {
    NalDebugPrint(NAL_DEBUG_MESSAGE,
                  "Error - received opcode with descriptor doesn't mach sent AQ command opcode.\n");
    return NAL_AQ_COMMAND_FAILED;
  }
  const u32 data = DescDatalen(Block);
  if (data == 0) {
    *BlockSize = static_cast<u16>(kDescBytes);
    return NAL_SUCCESS;
  }
  const u32 needed = kDescBytes + data;
  if (*BlockSize < needed) {
    *BlockSize = static_cast<u16>(needed > 0xFFFF ? 0xFFFF : needed);
    return NAL_NOT_ENOUGH_SPACE;
  }
  NalDebugPrint(NAL_DEBUG_MESSAGE,
                "Get AQ command 0x%04X writeback or event descriptor via Base Driver, data "
                "length: 0x%d.\n",
                Opcode, data);
  status = RetryWhileBusy([&] { return _NalBaseDriverReceiveDescriptor(Handle, query, Block, needed); });
  if (status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_MESSAGE,
                  "Error - Can't read write-back AQ descriptor with data via Base Driver.\n");
    return status;
  }
  *BlockSize = static_cast<u16>(needed);
  return DescRetval(Block) != 0 ? NAL_AQ_COMMAND_FAILED : NAL_SUCCESS;
}

NAL_STATUS _NalFenraInitializeBaseDriverMode(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_ADAPTER_HANDLE handle = Adapter;
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(handle);
  if (Adapter == nullptr || record == nullptr) return NAL_INITIALIZATION_BASE_FAILED;
  fenra_hw* hw = &record->Hw;

  if (fenra_aq_get_firmware_version(hw, &hw->aq.fw_maj_ver, &hw->aq.fw_min_ver, &hw->aq.fw_build,
                                    &hw->aq.api_maj_ver, &hw->aq.api_min_ver,
                                    nullptr) != FENRA_SUCCESS) {
    NalDebugPrint(kInitMask, "Failed to fetch firmware version in base driver mode\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  fenra_set_hw_flags(hw);

  if (Adapter->BaseDriverPresent || (Adapter->InitFlags & kInitForceBaseDriver) != 0) {
    u64 value = 0;
    if (fenra_aq_debug_read_register(hw, kFlashStatus, &value, nullptr) != FENRA_SUCCESS) {
      NalDebugPrint(kInitMask, "Failed to read flash satus in base driver mode with secure boot\n");
      return NAL_INITIALIZATION_BASE_FAILED;
    }
    hw->nvm.blank_nvm_mode = (value & kFlashNormalMode) != 0 ? 0 : 1;
    if (fenra_aq_debug_read_register(hw, kNvmGeneral, &value, nullptr) != FENRA_SUCCESS) {
      NalDebugPrint(kInitMask,
                    "Failed to read shadow RAM size in base driver mode with secure boot\n");
      return NAL_INITIALIZATION_BASE_FAILED;
    }
    hw->nvm.sr_size = static_cast<u16>(512u << ((value >> 5) & 0x7));
    hw->nvm.timeout = 18000;
    hw->direct_register_access = 0;  // the debug-firmware flag
    hw->pf_id = static_cast<u8>(hw->bus_func & 0xF);
    if (fenra_aq_debug_read_register(hw, kPortNumber + 4u * hw->pf_id, &value, nullptr) !=
        FENRA_SUCCESS) {
      NalDebugPrint(kInitMask, "Failed to read port number in base driver mode with secure boot\n");
      return NAL_INITIALIZATION_BASE_FAILED;
    }
    hw->port = static_cast<u8>(value & 0x3);
  }
  if (_NalFenraDiscoverCapabilities(handle, 1) != NAL_SUCCESS) {
    NalDebugPrint(kInitMask, "Device Capability discovery in base driver mode failed\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  if (_NalFenraDiscoverCapabilities(handle, 0) != NAL_SUCCESS) {
    NalDebugPrint(kInitMask, "PF Capability discovery in base driver mode failed\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  return NAL_SUCCESS;
}
