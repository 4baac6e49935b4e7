// CRC-32 and CRC-32C throughput on 64-byte and 1514-byte frames, side by
// side with zlib's crc32, and the cost of building a frame with its CRC.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "naldebug.h"
#include "nalos.h"
#include "zarocrc.h"
#include "zarodiag.h"
#include "zaropacket.h"

namespace {

std::vector<uint8_t> RandomFrame(size_t Size) {
  std::mt19937 random(1);
  std::vector<uint8_t> frame(Size);
  for (auto& byte : frame) byte = static_cast<uint8_t>(random());
  return frame;
}

void SetBytes(benchmark::State& State) {
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * State.range(0));
}

void BM_ZaroCrc32(benchmark::State& State) {
  auto frame = RandomFrame(State.range(0));
  for (auto _ : State) {
    benchmark::DoNotOptimize(_ZaroCalculateCrc32(frame.data(), static_cast<u32>(frame.size())));
  }
  SetBytes(State);
}

void BM_ZaroCrc32Table(benchmark::State& State) {
  auto frame = RandomFrame(State.range(0));
  for (auto _ : State) {
    benchmark::DoNotOptimize(~_ZaroCrc32Update(ZaroCrc32Table, 0xFFFFFFFF, frame.data(),
                                               static_cast<u32>(frame.size())));
  }
  SetBytes(State);
}

void BM_ZaroCrc32c(benchmark::State& State) {
  auto frame = RandomFrame(State.range(0));
  for (auto _ : State) {
    benchmark::DoNotOptimize(_ZaroCalculateCrc32c(frame.data(), static_cast<u16>(frame.size())));
  }
  SetBytes(State);
}

void BM_ZlibCrc32(benchmark::State& State) {
  auto frame = RandomFrame(State.range(0));
  for (auto _ : State) {
    benchmark::DoNotOptimize(crc32(0L, frame.data(), static_cast<uInt>(frame.size())));
  }
  SetBytes(State);
}

// A diagnostic frame with its data CRC, or a TCP/IPv4 frame with its
// checksums and an appended frame check sequence.
void BM_BuildFrameWithCrc(benchmark::State& State) {
  NalSetDebugPrintMask(0);  // the build's progress lines are not part of its cost
  auto node = std::make_unique<ADAPTER_NODE>();
  memset(node.get(), 0, sizeof(ADAPTER_NODE));
  _ZaroSetRandomSeed(1);
  _ZaroInitializeRandomDataTable(node.get(), 1);
  _ZaroAllocatePacketHeaders(node.get());
  ZARO_TXRX_PARAMETERS params = {};
  params.CustomProtocolInfo.UseDefaultHeaderValues = 1;
  params.PacketSize = static_cast<u32>(State.range(0));
  bool stacked = State.range(1) != 0;
  params.PacketFormat = ZaroMakePacketFormat(stacked ? 6 : ZARO_FORMAT_DIAGNOSTIC, 0);
  params.CalculatePacketDataCrc = 1;
  std::vector<uint8_t> buffer(ZARO_PACKET_BUFFER_SIZE);
  for (auto _ : State) {
    u16 size = _ZaroBuildTestPacket(node.get(), &params, nullptr, 0, nullptr, buffer.data());
    if (stacked) benchmark::DoNotOptimize(_ZaroCalculateCrc32(buffer.data(), size));
    benchmark::DoNotOptimize(buffer.data());
  }
  State.SetItemsProcessed(State.iterations());
  NalFreeMemory(node->PacketHeaders, __FILE__, __LINE__);
}

}  // namespace

BENCHMARK(BM_ZaroCrc32)->Arg(64)->Arg(1514);
BENCHMARK(BM_ZaroCrc32Table)->Arg(64)->Arg(1514);
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(1514);
BENCHMARK(BM_ZaroCrc32c)->Arg(64)->Arg(1514);
BENCHMARK(BM_BuildFrameWithCrc)->Args({64, 0})->Args({1514, 0})->Args({64, 1})->Args({1514, 1});

BENCHMARK_MAIN();
