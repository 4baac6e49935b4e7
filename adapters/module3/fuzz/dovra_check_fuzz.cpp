// A received frame through the Dovra family's per-frame verdicts: the SCTP
// check (descriptor words, the node's stacked header and offload mode, the
// frame) and the FCoE CRC compare (received size, CRC position). The frame
// lies in a buffer of exactly the length received, so a read past it is
// caught.
//
// Input: byte 0 picks the verdict (bit 0) and the MAC type (bits 7:1);
// byte 1 the offload mode's SCTP and stacked-header bits and the test pass;
// bytes 2-3 the stacked header's length (little-endian); bytes 4-19 four
// little-endian words (SCTP: packet type, status, length word, expected
// CRC; FCoE: received size, CRC position, expected CRC, unused); then the
// frame's bytes (zero behind them up to the length received).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dovra_d.h"
#include "fuzz_adapter.h"

namespace {

constexpr size_t kHeader = 20;
// MAC types: below DovraB, DovraB to DovraF, a virtual function.
constexpr NAL_MAC_TYPE kMacTypes[] = {NAL_DOVRAA, NAL_DOVRAB, NAL_DOVRAC, NAL_DOVRAD,
                                      NAL_DOVRAE, NAL_DOVRAF, NAL_DOVRA_VF};

u32 Word(const uint8_t* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

// The frame in a buffer of `received` bytes (at most the library's buffer).
std::vector<u8> Frame(const uint8_t* data, size_t size, u32 received) {
  std::vector<u8> frame(std::min<u32>(received, ZARO_PACKET_BUFFER_SIZE), 0);
  if (!frame.empty()) std::memcpy(frame.data(), data, std::min(size, frame.size()));
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zarofuzz::FuzzAdapter adapter;
  if (size < kHeader) return 0;
  ADAPTER_NODE* node = adapter.node();
  const u32 w[4] = {Word(data + 4), Word(data + 8), Word(data + 12), Word(data + 16)};
  const uint8_t* bytes = data + kHeader;
  const size_t length = size - kHeader;
  if ((data[0] & 1) == 0) {
    adapter.adapter()->MacType = kMacTypes[(data[0] >> 1) % std::size(kMacTypes)];
    u32 mode = 0;
    if (data[1] & 1) mode |= 0x200000;
    if (data[1] & 2) mode |= ZARO_OFFSET_CTSL2;
    if (data[1] & 4) mode |= ZARO_OFFSET_SIA;
    adapter.adapter()->OffloadMode.Current = mode;
    _ZaroClearPacketHeaders(node);
    ZARO_PACKET_HEADER* tag =
        _ZaroAddPacketHeader(node, (data[1] & 8) ? ZARO_HEADER_SIA : ZARO_HEADER_CTSL2);
    if (tag != nullptr) tag->Length = static_cast<u32>(data[2] | data[3] << 8);
    std::vector<u8> frame = Frame(bytes, length, w[2] & 0xFFFF);
    const ZARO_STATUS status = _ZaroDovraCheckSctpCrc(node, w[0], 0, w[1], w[2], w[3],
                                                      frame.empty() ? nullptr : frame.data(),
                                                      (data[1] >> 4) & 1);
    if (status != NAL_SUCCESS && status != ZARO_DOVRA_PACKET_FAILED_VALIDATION)
      zarofuzz::Fail("SCTP check status");
  } else {
    std::vector<u8> frame = Frame(bytes, length, w[0]);
    const ZARO_STATUS status = _ZaroDovraCompareFcoeCrc(
        frame.empty() ? nullptr : frame.data(), static_cast<u32>(frame.size()), w[1], w[2]);
    if (status != NAL_SUCCESS && status != ZARO_DOVRA_PACKET_FAILED_VALIDATION)
      zarofuzz::Fail("FCoE compare status");
  }
  return 0;
}
