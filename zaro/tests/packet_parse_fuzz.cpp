// Received frames of any content through the parsers: every read stays in
// the 16 KB receive buffer the frame sits in. Seeds: one frame of each kind
// the parsers tell apart, in zaro/fuzz/corpus (made by make_wire_seeds.py).
#include <cstdint>
#include <cstring>
#include <memory>

#include "zaropacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  auto buffer = std::make_unique<uint8_t[]>(ZARO_PACKET_BUFFER_SIZE);
  memset(buffer.get(), 0, ZARO_PACKET_BUFFER_SIZE);
  size_t length = Size < ZARO_PACKET_BUFFER_SIZE ? Size : ZARO_PACKET_BUFFER_SIZE;
  memcpy(buffer.get(), Data, length);
  const uint8_t* frame = buffer.get();
  uint64_t signature = 0;
  _ZaroGetPacketHeaderSignature(frame, static_cast<u32>(length), &signature);
  u32 code = 0;
  _ZaroClassifyL2Header(frame, &code);
  _ZaroGetPtpHeaderOffset(frame, &code);
  _ZaroGetL2HeaderLength(frame);
  _ZaroGetIpVersion(frame, 0);
  _ZaroGetIpVersion(frame, 1);
  u32 type = 0;
  _ZaroGetIpv4PayloadOffset(frame, &type, &signature);
  _ZaroGetIpv6PayloadOffset(frame, &type, &signature);
  // The chunk walk and the RPC message from any transport offset the first
  // byte names.
  const u32 l4 = length != 0 ? frame[0] : 0;
  _ZaroGetSctpPayloadOffset(frame, static_cast<u32>(length), l4);
  u32 transport = length > 1 && (frame[1] & 1) != 0 ? ZARO_HEADER_TCP : ZARO_HEADER_UDP;
  u32 rpc = 0;
  _ZaroGetRpcPayloadOffset(frame, static_cast<u16>(l4), &transport, &rpc);
  return 0;
}
