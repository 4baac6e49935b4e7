// CRC-32 and CRC-32C. The tables are built at compile time from the
// reflected polynomials; the CRC-32 of a whole buffer folds 64 bytes per
// step with carry-less multiplies where the processor has them, and the
// CRC-32C of a buffer uses the processor's CRC32 instruction where it has
// it (three streams at a time on long buffers).
#include "zarocrc.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

struct CrcTable {
  u32 Entries[256];
};

constexpr CrcTable MakeTable(u32 Polynomial) {
  CrcTable table{};
  for (u32 i = 0; i < 256; i++) {
    u32 crc = i;
    for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ Polynomial : crc >> 1;
    table.Entries[i] = crc;
  }
  return table;
}

constexpr CrcTable kCrc32 = MakeTable(0xEDB88320);
constexpr CrcTable kCrc32c = MakeTable(0x82F63B78);

u32 TableUpdate(const u32* Table, u32 Crc, const u8* Data, u32 Length) {
  for (u32 i = 0; i < Length; i++) Crc = (Crc >> 8) ^ Table[(Crc ^ Data[i]) & 0xFF];
  return Crc;
}

#if defined(__x86_64__)

#define ZARO_CLMUL __attribute__((target("pclmul,sse4.1")))

ZARO_CLMUL inline __m128i Load128(const u8* Bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes));
}

// x times the two constants of K, both halves folded onto Next.
ZARO_CLMUL inline __m128i Fold128(__m128i X, __m128i K, __m128i Next) {
  __m128i low = _mm_clmulepi64_si128(X, K, 0x00);
  __m128i high = _mm_clmulepi64_si128(X, K, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), Next);
}

// Folding of 64 bytes at a time with the reflected CRC-32 constants
// (x^(4*128+32), x^(4*128-32), x^(128+32), x^(128-32), x^64 mod P, P and the
// Barrett constant), then the tail through the table. Length is at least 64.
ZARO_CLMUL u32 FoldUpdate(u32 Crc, const u8* Data, u32 Length) {
  alignas(16) static const u64 kK1K2[2] = {0x0154442BD4, 0x01C6E41596};
  alignas(16) static const u64 kK3K4[2] = {0x01751997D0, 0x00CCAA009E};
  alignas(16) static const u64 kK5K0[2] = {0x0163CD6124, 0x0000000000};
  alignas(16) static const u64 kPoly[2] = {0x01DB710641, 0x01F7011641};

  __m128i x1 = _mm_xor_si128(Load128(Data), _mm_cvtsi32_si128(static_cast<int>(Crc)));
  __m128i x2 = Load128(Data + 16);
  __m128i x3 = Load128(Data + 32);
  __m128i x4 = Load128(Data + 48);
  Data += 64;
  Length -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kK1K2));
  while (Length >= 64) {
    x1 = Fold128(x1, k, Load128(Data));
    x2 = Fold128(x2, k, Load128(Data + 16));
    x3 = Fold128(x3, k, Load128(Data + 32));
    x4 = Fold128(x4, k, Load128(Data + 48));
    Data += 64;
    Length -= 64;
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kK3K4));
  x1 = Fold128(x1, k, x2);
  x1 = Fold128(x1, k, x3);
  x1 = Fold128(x1, k, x4);
  while (Length >= 16) {
    x1 = Fold128(x1, k, Load128(Data));
    Data += 16;
    Length -= 16;
  }

  // 128 bits to 64, then the Barrett reduction to 32.
  __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kK5K0));
  x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, mask32), k, 0x00));
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kPoly));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), k, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), k, 0x00);
  u32 crc = static_cast<u32>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
  return TableUpdate(kCrc32.Entries, crc, Data, Length);
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#define ZARO_CRC32C_INSTRUCTION __attribute__((target("sse4.2")))

// Bytes each of the three streams takes per step.
constexpr u32 kStreamBytes = 128;

inline u64 Load64(const u8* Bytes) {
  u64 word;
  __builtin_memcpy(&word, Bytes, sizeof word);
  return word;
}

// The CRC32 instruction is the table step of the CRC-32C table: the same
// register, neither end complemented.
ZARO_CRC32C_INSTRUCTION u32 InstructionStream(u32 Crc, const u8* Data, u32 Length) {
  u64 crc = Crc;
  for (; Length >= 8; Data += 8, Length -= 8) crc = _mm_crc32_u64(crc, Load64(Data));
  u32 crc32 = static_cast<u32>(crc);
  for (; Length > 0; Data++, Length--) crc32 = _mm_crc32_u8(crc32, *Data);
  return crc32;
}

// The register after a run of zero bytes, one table per register byte (the
// step is linear in the register, so the bytes' results add up).
struct ZeroRunShift {
  u32 Entries[4][256];
  u32 operator()(u32 Crc) const {
    return Entries[0][Crc & 0xFF] ^ Entries[1][(Crc >> 8) & 0xFF] ^ Entries[2][(Crc >> 16) & 0xFF] ^
           Entries[3][Crc >> 24];
  }
};

struct StreamShifts {
  ZeroRunShift One;  // past one stream's bytes
  ZeroRunShift Two;  // past two streams' bytes
};

StreamShifts MakeStreamShifts() {
  static const u8 zeros[2 * kStreamBytes] = {};
  StreamShifts shifts{};
  for (u32 byte = 0; byte < 4; byte++) {
    for (u32 value = 0; value < 256; value++) {
      shifts.One.Entries[byte][value] = InstructionStream(value << (8 * byte), zeros, kStreamBytes);
      shifts.Two.Entries[byte][value] =
          InstructionStream(value << (8 * byte), zeros, 2 * kStreamBytes);
    }
  }
  return shifts;
}

// Three independent streams over consecutive blocks hide the instruction's
// latency; the CRC of the three blocks together is the first stream's
// register moved past the other two blocks, plus the second's moved past
// the third, plus the third's.
ZARO_CRC32C_INSTRUCTION u32 InstructionUpdate(u32 Crc, const u8* Data, u32 Length) {
  if (Length >= 3 * kStreamBytes) {
    static const StreamShifts shifts = MakeStreamShifts();
    do {
      u64 first = Crc;
      u64 second = 0;
      u64 third = 0;
      for (u32 i = 0; i < kStreamBytes; i += 8) {
        first = _mm_crc32_u64(first, Load64(Data + i));
        second = _mm_crc32_u64(second, Load64(Data + kStreamBytes + i));
        third = _mm_crc32_u64(third, Load64(Data + 2 * kStreamBytes + i));
      }
      Crc = shifts.Two(static_cast<u32>(first)) ^ shifts.One(static_cast<u32>(second)) ^
            static_cast<u32>(third);
      Data += 3 * kStreamBytes;
      Length -= 3 * kStreamBytes;
    } while (Length >= 3 * kStreamBytes);
  }
  return InstructionStream(Crc, Data, Length);
}

bool HasCrc32Instruction() {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}

#endif

}  // namespace

const u32 (&ZaroCrc32Table)[256] = kCrc32.Entries;
const u32 (&ZaroCrc32cTable)[256] = kCrc32c.Entries;

u32 _ZaroCrc32Update(const u32* Table, u32 Crc, const u8* Data, u32 Length, u32 /*Reserved*/) {
  if (Table == nullptr || Data == nullptr) return Crc;
  return TableUpdate(Table, Crc, Data, Length);
}

u32 _ZaroCalculateCrc32(const u8* Data, u32 Length) {
  if (Data == nullptr) return 0;
#if defined(__x86_64__)
  if (Length >= 64 && HasCarrylessMultiply()) return ~FoldUpdate(0xFFFFFFFF, Data, Length);
#endif
  return ~TableUpdate(kCrc32.Entries, 0xFFFFFFFF, Data, Length);
}

u32 _ZaroCalculateCrc32c(const u8* Data, u16 Length) {
  if (Data == nullptr) return 0;
#if defined(__x86_64__)
  if (HasCrc32Instruction()) return __builtin_bswap32(~InstructionUpdate(0xFFFFFFFF, Data, Length));
#endif
  return __builtin_bswap32(~TableUpdate(kCrc32c.Entries, 0xFFFFFFFF, Data, Length));
}
