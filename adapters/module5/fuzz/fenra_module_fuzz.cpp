// Feeds arbitrary answers to the module's readers of firmware and driver
// answers: the walk of a switch-configuration answer into the module record
// (whatever count it reports), and the base driver's write-back blocks read
// by the pass-through (whatever opcode and data length they carry). Both
// must end without reading or writing past their buffers.
//
// Input: byte 0 chooses the reader (bit 0: the base driver) and, for the
// base driver, bits 1-7 the data length the caller's buffer holds (x 8);
// the rest is the answer (the switch answer zero-padded to its 512 bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fenra_i_aq.h"
#include "nalcodes.h"
#include "nalos.h"

namespace {
std::vector<u8> g_answer;
}  // namespace

// The OS driver's side: the answer block, as much as is asked and it holds.
NAL_STATUS _NalBaseDriverSendCommand(NAL_ADAPTER_HANDLE, u32, u8*, u32) {
  return NAL_SUCCESS;
}
NAL_STATUS _NalBaseDriverReceiveDescriptor(NAL_ADAPTER_HANDLE, u32, u8* Block, u32 Length) {
  std::memset(Block, 0, Length);
  if (!g_answer.empty()) {
    std::memcpy(Block, g_answer.data(), Length < g_answer.size() ? Length : g_answer.size());
  }
  return NAL_SUCCESS;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if ((data[0] & 1) == 0) {
    auto answer = std::make_unique<u8[]>(NAL_FENRA_SWITCH_BUFFER);
    std::memset(answer.get(), 0, NAL_FENRA_SWITCH_BUFFER);
    std::memcpy(answer.get(), data + 1,
                size - 1 < NAL_FENRA_SWITCH_BUFFER ? size - 1 : NAL_FENRA_SWITCH_BUFFER);
    // A record without queues: the VSI reads fail at once.
    auto record = std::make_unique<NAL_FENRA_ADAPTER_INTERFACE>();
    std::memset(record.get(), 0, sizeof(NAL_FENRA_ADAPTER_INTERFACE));
    (void)_NalFenraParseSwitchConfiguration(record.get(), answer.get());
    if (record->SwitchConfiguration != nullptr) {
      const u16 held = fenra_get_le16(static_cast<u8*>(record->SwitchConfiguration));
      if (held > (NAL_FENRA_SWITCH_BUFFER - NAL_FENRA_SWITCH_HEADER) / NAL_FENRA_SWITCH_ELEMENT) {
        __builtin_trap();
      }
      NalFreeMemory(record->SwitchConfiguration, __FILE__, __LINE__);
    }
    return 0;
  }
  g_answer.assign(data + 1, data + size);
  const u16 capacity = static_cast<u16>((data[0] >> 1) * 8);
  fenra_aq_desc desc;
  fenra_fill_default_direct_cmd_desc(&desc, g_answer.size() >= 4
                                                ? fenra_get_le16(g_answer.data() + 2)
                                                : FENRA_AQC_OPC_GET_VERSION);
  // The caller's buffer alone on the heap, so a write past it shows.
  auto buffer = std::make_unique<u8[]>(capacity + 1u);
  u16 length = capacity;
  (void)_NalFenraBaseDriverExecuteAqCommand(nullptr, &desc, capacity != 0 ? buffer.get() : nullptr,
                                            &length, data[0] >> 7);
  return 0;
}
