// Packet files of any content: the hex reader fills at most the bytes asked
// for and writes nothing behind what it returns, and the preloaded transmit
// test builds every frame it loads within a packet buffer.
//
// Input: byte 0 picks the frame size of the test (low 3 bits) and its frame
// format (the rest); the other bytes are the file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_adapter.h"
#include "osl/testing.h"
#include "zaroengine.h"

namespace {

using zarofuzz::Fail;

constexpr u32 kPacketFilePattern = 3;
constexpr u8 kCanary = 0xC5;
// Frame sizes of the test (whole-buffer frames are read above: here a file
// without ';' would be read again from its start for every frame).
constexpr u32 kSizes[8] = {0, 14, 60, 64, 200, 600, 1514, 2048};
// Byte counts asked of the reader; a count above the buffer is cut to it.
constexpr u32 kCounts[] = {1, 13, 60, 1514, ZARO_PACKET_BUFFER_SIZE + 9, 2};

std::vector<std::vector<u8>> g_loaded;

NAL_STATUS LoadPacket(NAL_ADAPTER_HANDLE, u8* Buffer, u32 Size) {
  if (Size > ZARO_PACKET_BUFFER_SIZE) Fail("a frame longer than a packet buffer");
  if (g_loaded.size() >= 16) return NAL_RESOURCE_NOT_AVAILABLE;
  g_loaded.emplace_back(Buffer, Buffer + Size);
  return NAL_SUCCESS;
}

ZARO_STATUS FamilyWaitForLink(ADAPTER_NODE*, ZARO_EVENT*, u32, u8) {
  return 1;
}

zarofuzz::FuzzAdapter& Adapter() {
  static zarofuzz::FuzzAdapter* adapter = [] {
    auto* a = new zarofuzz::FuzzAdapter();
    a->slots().LoadPacket = LoadPacket;
    a->node()->FamilyTests.ZaroFuncWaitForLink = FamilyWaitForLink;
    return a;
  }();
  return *adapter;
}

const std::string& FilePath() {
  static const std::string path =
      osl::testing::ScratchDirectory("zaro_packet_file_fuzz") + "/packets.txt";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const u8 choice = data[0];
  const uint8_t* text = data + 1;
  const size_t length = size - 1;

  // The reader, frame after frame (the file is read again from its start
  // when it ends), into a buffer whose bytes behind the answer are checked.
  if (length != 0) {
    FILE* file = fmemopen(const_cast<uint8_t*>(text), length, "r");
    if (file == nullptr) Fail("fmemopen");
    ZARO_PACKET_FILE packets = {file, 1};
    std::vector<u8> buffer(ZARO_PACKET_BUFFER_SIZE + 64);
    for (u32 round = 0; round < 3; round++) {
      const u32 count = kCounts[(choice + round) % (sizeof(kCounts) / sizeof(kCounts[0]))];
      memset(buffer.data(), kCanary, buffer.size());
      const u16 read = _ZaroReadHexBytes(&packets, buffer.data(), count);
      if (read > count || read > ZARO_PACKET_BUFFER_SIZE) Fail("more bytes than asked for");
      for (size_t i = read; i < buffer.size(); i++)
        if (buffer[i] != kCanary) Fail("a byte written behind the frame read");
    }
    std::fclose(file);
  }

  // The preloaded transmit test over the file.
  FILE* file = std::fopen(FilePath().c_str(), "wb");
  if (file == nullptr) Fail("cannot write the packet file");
  if (length != 0 && std::fwrite(text, 1, length, file) != length) Fail("short write");
  std::fclose(file);
  zarofuzz::FuzzAdapter& adapter = Adapter();
  ZARO_TXRX_PARAMETERS params;
  memset(&params, 0, sizeof(params));
  params.PacketFormat = ZaroMakePacketFormat((choice >> 3) % 56, kPacketFilePattern);
  params.PacketSize = kSizes[choice & 7];
  params.PacketsToSend = 4;
  params.CustomProtocolInfo.UseDefaultHeaderValues = 1;
  g_loaded.clear();
  ZARO_EVENT stop = 0;
  _ZaroGenericTestCustomBlast(adapter.node(), &params, nullptr, nullptr,
                              const_cast<char*>(FilePath().c_str()), &stop);
  if (params.PacketSize != kSizes[choice & 7]) Fail("the test's frame size was not restored");
  return 0;
}
