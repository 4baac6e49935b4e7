// Feeds arbitrary bypass-controller answers to the event-log clear: the
// status word of the log query (any base and newest slot) and the EEPROM
// bytes of the log. The clear must end with one of its statuses, read at
// most 43 entries, write only EEPROM-write commands, one per entry it
// collected, and write nothing after a failed read.
//
// Input: one byte whose low bits name the EEPROM read that fails (0: none),
// four bytes of the status word (little-endian), then the EEPROM bytes,
// cycled.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dovra_fuzz_adapter.h"
#include "dovra_i.h"
#include "dovra_i_stats.h"
#include "nalcodes.h"

namespace {

u32 g_status = 0;
std::vector<u8> g_bytes;
size_t g_next_byte = 0;
u32 g_fail_read = 0;
u32 g_reads = 0;
u32 g_writes = 0;
bool g_read_failed = false;

s32 Exchange(struct dovra_hw*, u32 cmd, u32* status) {
  if (cmd == 0xA0000100 || cmd == 0x80000100) {
    *status = g_status;
    return DOVRA_SUCCESS;
  }
  if ((cmd & 0xFFFF0000) != 0xA0010000 || g_read_failed) __builtin_trap();
  g_writes++;
  *status = 0;
  return DOVRA_SUCCESS;
}

s32 ReadByte(struct dovra_hw*, u32, u8* value) {
  if (++g_reads == g_fail_read) {
    g_read_failed = true;
    return DOVRA_ERR_INVALID_ARGUMENT;
  }
  *value = g_bytes.empty() ? 0 : g_bytes[g_next_byte++ % g_bytes.size()];
  return DOVRA_SUCCESS;
}

NAL_STATUS NoRegister(NAL_ADAPTER_HANDLE, u32, u32* value) {
  *value = 0;
  return NAL_SUCCESS;
}
NAL_STATUS NoWrite(NAL_ADAPTER_HANDLE, u32, u32) { return NAL_SUCCESS; }

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = DovraFuzzAdapter(NoRegister, NoWrite);
    static NAL_DOVRA_PRIVATE_DATA data = {};
    data.Hw.back = a;
    data.Hw.mac.ops.bypass_rw = Exchange;
    data.Hw.mac.ops.bypass_rd_eep = ReadByte;
    a->PrivateData = &data;
    return a;
  }();
  return adapter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  g_fail_read = data[0] & 0x3F;
  std::memcpy(&g_status, data + 1, 4);
  g_bytes.assign(data + 5, data + size);
  g_next_byte = 0;
  g_reads = g_writes = 0;
  g_read_failed = false;
  const NAL_STATUS status = _NalDovraClearBypassLog(Adapter());
  if (status != NAL_SUCCESS && status != NAL_EEPROM_READ_FAILED) __builtin_trap();
  if (g_reads > 43 * 5 + 5 || g_writes > 43) __builtin_trap();
  if (status == NAL_EEPROM_READ_FAILED && g_writes != 0) __builtin_trap();
  return 0;
}
