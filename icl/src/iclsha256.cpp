// SHA-256 (FIPS 180-4), with the processor's SHA extensions where it has
// them and portable code everywhere else.
#include <cstdint>
#include <cstring>

#include "iclcrypto.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define ICL_SHA_X86 1
#endif

namespace {

const u32 kInitialHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

alignas(16) const u32 kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline u32 RotateRight(u32 x, int n) {
  return (x >> n) | (x << (32 - n));
}

inline u32 LoadBigEndian32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

inline void StoreBigEndian32(u8* p, u32 v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

inline ICL_SHA256_CONTEXT* ContextInArea(void* area) {
  uintptr_t p = (reinterpret_cast<uintptr_t>(area) + 7) & ~uintptr_t{7};
  return reinterpret_cast<ICL_SHA256_CONTEXT*>(p);
}

typedef void (*CompressBlocksFunction)(u32*, const u8*, u64);

CompressBlocksFunction ChooseCompressBlocks() {
  return _IclSha256HasShaExtensions() ? _IclSha256CompressBlocksShaExt
                                      : _IclSha256CompressBlocksPortable;
}

}  // namespace

// One round of the compression function on the working variables a..h
// (passed as an array rotated by the caller's round index).
static inline void _IclSha256Round(u32* v, u32 k, u32 w) {
  u32 a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
  u32 s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
  u32 ch = (e & f) ^ (~e & g);
  u32 t1 = h + s1 + ch + k + w;
  u32 s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
  u32 maj = (a & b) ^ (a & c) ^ (b & c);
  v[7] = g;
  v[6] = f;
  v[5] = e;
  v[4] = d + t1;
  v[3] = c;
  v[2] = b;
  v[1] = a;
  v[0] = t1 + s0 + maj;
}

void _IclSha256Compress(u32 Hash[8], const u8 Block[64]) {
  // The message schedule in a rolling window of 16 words.
  u32 w[16];
  for (int i = 0; i < 16; i++) w[i] = LoadBigEndian32(Block + 4 * i);
  u32 v[8];
  std::memcpy(v, Hash, sizeof(v));
  for (int i = 0; i < 64; i++) {
    u32 wi;
    if (i < 16) {
      wi = w[i];
    } else {
      u32 w15 = w[(i - 15) & 15], w2 = w[(i - 2) & 15];
      u32 s0 = RotateRight(w15, 7) ^ RotateRight(w15, 18) ^ (w15 >> 3);
      u32 s1 = RotateRight(w2, 17) ^ RotateRight(w2, 19) ^ (w2 >> 10);
      wi = w[i & 15] + s0 + w[(i - 7) & 15] + s1;
      w[i & 15] = wi;
    }
    _IclSha256Round(v, kRoundConstants[i], wi);
  }
  for (int i = 0; i < 8; i++) Hash[i] += v[i];
}

void _IclSha256CompressBlocksPortable(u32 Hash[8], const u8* Data, u64 Blocks) {
  for (u64 i = 0; i < Blocks; i++) _IclSha256Compress(Hash, Data + 64 * i);
}

#ifdef ICL_SHA_X86

BOOLEAN _IclSha256HasShaExtensions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return FALSE;
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return FALSE;
  const bool sha = b & (1u << 29);
  return ssse3 && sse41 && sha;
}

// The SHA-NI form: the state is kept as the two lanes ABEF and CDGH, each
// sha256rnds2 does two rounds, sha256msg1/msg2 extend the schedule.
__attribute__((target("sha,sse4.1,ssse3"))) void _IclSha256CompressBlocksShaExt(u32 Hash[8],
                                                                                const u8* Data,
                                                                                u64 Blocks) {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&Hash[0]));     // DCBA
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&Hash[4]));  // HGFE
  tmp = _mm_shuffle_epi32(tmp, 0xB1);                                            // CDAB
  state1 = _mm_shuffle_epi32(state1, 0x1B);                                      // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);                              // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);                                   // CDGH

  for (u64 n = 0; n < Blocks; n++, Data += 64) {
    const __m128i saved0 = state0, saved1 = state1;
    __m128i w[4];
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++) {
      __m128i& wi = w[i & 3];
      if (i < 4) {
        wi = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * i)),
                              byte_swap);
      } else {
        // W[i] = msg2(msg1(W[i-4], W[i-3]) + W[i-2..i-1] shifted one word, W[i-1]).
        __m128i t = _mm_sha256msg1_epu32(wi, w[(i - 3) & 3]);
        t = _mm_add_epi32(t, _mm_alignr_epi8(w[(i - 1) & 3], w[(i - 2) & 3], 4));
        wi = _mm_sha256msg2_epu32(t, w[(i - 1) & 3]);
      }
      __m128i k = _mm_add_epi32(
          wi, _mm_load_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * i])));
      state1 = _mm_sha256rnds2_epu32(state1, state0, k);
      state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(k, 0x0E));
    }
    state0 = _mm_add_epi32(state0, saved0);
    state1 = _mm_add_epi32(state1, saved1);
  }

  tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&Hash[0]), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&Hash[4]), state1);
}

#else

BOOLEAN _IclSha256HasShaExtensions() {
  return FALSE;
}

void _IclSha256CompressBlocksShaExt(u32 Hash[8], const u8* Data, u64 Blocks) {
  _IclSha256CompressBlocksPortable(Hash, Data, Blocks);
}

#endif

void _IclSha256CompressBlocks(u32 Hash[8], const u8* Data, u64 Blocks) {
  // Chosen once; both implementations give identical results.
  static const CompressBlocksFunction compress = ChooseCompressBlocks();
  compress(Hash, Data, Blocks);
}

void _IclSha256Reset(ICL_SHA256_CONTEXT* Context) {
  Context->State = 1;
  Context->Buffered = 0;
  Context->BitCount = 0;
  std::memset(Context->Block, 0, sizeof(Context->Block));
  std::memcpy(Context->Hash, kInitialHash, sizeof(kInitialHash));
}

s32 _IclSha256Init(void* Area) {
  _IclSha256Reset(ContextInArea(Area));
  return ICL_CRYPTO_OK;
}

s32 _IclSha256Update(const void* Data, u32 Count, void* Area) {
  ICL_SHA256_CONTEXT* ctx = ContextInArea(Area);
  if (Count == 0) return ICL_CRYPTO_OK;
  const u8* p = static_cast<const u8*>(Data);
  ctx->BitCount += u64{Count} * 8;

  if (ctx->Buffered != 0) {
    u32 take = 64 - ctx->Buffered;
    if (take > Count) take = Count;
    std::memcpy(ctx->Block + ctx->Buffered, p, take);
    ctx->Buffered += take;
    p += take;
    Count -= take;
    if (ctx->Buffered < 64) return ICL_CRYPTO_OK;
    _IclSha256CompressBlocks(ctx->Hash, ctx->Block, 1);
    ctx->Buffered = 0;
  }

  const u32 blocks = Count / 64;
  if (reinterpret_cast<uintptr_t>(p) % 4 == 0) {
    _IclSha256CompressBlocks(ctx->Hash, p, blocks);
  } else {
    for (u32 i = 0; i < blocks; i++) {
      std::memcpy(ctx->Block, p + 64 * i, 64);
      _IclSha256CompressBlocks(ctx->Hash, ctx->Block, 1);
    }
  }
  p += 64 * blocks;
  Count -= 64 * blocks;

  std::memcpy(ctx->Block, p, Count);
  ctx->Buffered = Count;
  return ICL_CRYPTO_OK;
}

s32 _IclSha256Final(u8 Digest[32], void* Area) {
  ICL_SHA256_CONTEXT* ctx = ContextInArea(Area);
  u32 n = ctx->Buffered;
  ctx->Block[n++] = 0x80;
  if (n > 56) {
    std::memset(ctx->Block + n, 0, 64 - n);
    _IclSha256CompressBlocks(ctx->Hash, ctx->Block, 1);
    n = 0;
  }
  std::memset(ctx->Block + n, 0, 56 - n);
  StoreBigEndian32(ctx->Block + 56, static_cast<u32>(ctx->BitCount >> 32));
  StoreBigEndian32(ctx->Block + 60, static_cast<u32>(ctx->BitCount));
  _IclSha256CompressBlocks(ctx->Hash, ctx->Block, 1);
  for (int i = 0; i < 8; i++) StoreBigEndian32(Digest + 4 * i, ctx->Hash[i]);
  _IclSha256Reset(ctx);
  return ICL_CRYPTO_OK;
}
