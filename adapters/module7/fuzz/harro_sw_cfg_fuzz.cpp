// Feeds arbitrary switch-configuration answers to the reader of their
// elements. It must end, fill no port record beyond those allocated, never
// count more ports than the records it may fill, and read nothing beyond
// the bytes it is given, whatever element count the firmware claims.
//
// Input: one byte (bit 0: multi-port mode; bits 4-7: the port count of
// the record, at most the records allocated), a u16 claimed element count,
// then the answer bytes (up to 2048).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "harro_switch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  constexpr u8 kRecords = 4;
  const bool multi = (data[0] & 1) != 0;
  const u16 claimed = static_cast<u16>(data[1] | data[2] << 8);
  const size_t len = std::min<size_t>(size - 3, HARRO_SW_CFG_MAX_BUF_LEN);
  // The answer alone on the heap, so a read past it shows.
  auto buf = std::make_unique<u8[]>(len + 1);
  std::memcpy(buf.get(), data + 3, len);
  auto ports = std::make_unique<harro_port_info[]>(kRecords);

  auto hw = std::make_unique<harro_hw>();
  std::memset(static_cast<void*>(hw.get()), 0, sizeof(harro_hw));
  hw->multi_port_mode = multi ? 1 : 0;
  hw->num_ports = static_cast<u8>(std::min<u8>(data[0] >> 4, kRecords));
  hw->port_info = ports.get();
  hw->num_port_info = kRecords;
  hw->fw_vsi_num = HARRO_DFLT_VSI_INVAL;
  for (u8 i = 0; i < kRecords; i++) ports[i].hw = hw.get();

  u16 seen = 0;
  const harro_status status =
      harro_store_sw_cfg_elems(hw.get(), buf.get(), static_cast<u16>(len), claimed, &seen);
  const u16 limit = multi ? hw->num_ports : 1;
  if (seen > limit) __builtin_trap();
  if (status != HARRO_SUCCESS && status != HARRO_ERR_WRONG_CONFIGURATION) __builtin_trap();
  if (hw->fw_vsi_num != HARRO_DFLT_VSI_INVAL && hw->fw_vsi_num > HARRO_AQC_GET_SW_CONF_RESP_NUM_M) {
    __builtin_trap();
  }
  return 0;
}
