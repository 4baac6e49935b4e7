// Feeds arbitrary captures to the Calvane TDR analysis (the PHY's echo
// frames come from outside): each capture must be rejected with the
// diagnostic failure, leaving its record as it was, or give a verdict of no
// problem, open or short at a window index and a distance inside the
// window; eight such verdicts then average into a channel result.
//
// Input: one byte of flags (bit 0: the next 12 bytes are six settings,
// little-endian u16 each), then the capture; the capture is also analysed
// at eight different starts (every 1/8 of its length) for the averaging.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ambri_d_calvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  _ZaroAmbriCalvaneTdrResetState();
  const uint8_t flags = data[0];
  size_t at = 1;
  if ((flags & 1) && size >= at + 12) {
    u32 settings[6];
    for (u32 i = 0; i < 6; i++) settings[i] = static_cast<u32>(data[at + 2 * i] | data[at + 2 * i + 1] << 8);
    _ZaroAmbriCalvaneTdrSetThresholds(settings);
    at += 12;
  }
  const u32 length = static_cast<u32>(size - at);
  // The capture in a buffer of its own size, so any read past it is seen.
  s8* capture = static_cast<s8*>(std::malloc(length == 0 ? 1 : length));
  if (length != 0) std::memcpy(capture, data + at, length);
  ZARO_CALVANE_CAPTURE_RESULT results[8];
  std::memset(results, 0, sizeof(results));
  for (u32 i = 0; i < 8; i++) {
    const u32 start = length / 8 * i;
    ZARO_CALVANE_CAPTURE_RESULT r;
    std::memset(&r, 0xA5, sizeof(r));
    const ZARO_CALVANE_CAPTURE_RESULT before = r;
    const ZARO_STATUS st = _ZaroAmbriCalvaneTdrAnalyze(&r, length - start, capture + start);
    if (st != 0) {
      if (st != ZARO_CALVANE_DIAGNOSTIC_FAILED || std::memcmp(&r, &before, sizeof(r)) != 0) std::abort();
      results[i].Status = ZARO_CALVANE_NO_PROBLEM;
      continue;
    }
    if (r.Status != ZARO_CALVANE_NO_PROBLEM && r.Status != ZARO_CALVANE_OPEN &&
        r.Status != ZARO_CALVANE_SHORT) {
      std::abort();
    }
    if (r.Status != ZARO_CALVANE_NO_PROBLEM && (r.Index > 250 || r.Distance > 205)) std::abort();
    if (r.Status == ZARO_CALVANE_NO_PROBLEM && r.Distance != 0) std::abort();
    results[i] = r;
  }
  ZARO_CALVANE_CHANNEL_RESULT channel{12345, 99};
  _ZaroAmbriCalvaneTdrGetAverageResults(results, &channel);
  if (channel.Status == ZARO_CALVANE_UNDETERMINED) {
    if (channel.Distance != 12345) std::abort();
  } else if (channel.Distance > 205) {
    std::abort();
  }
  std::free(capture);
  return 0;
}
