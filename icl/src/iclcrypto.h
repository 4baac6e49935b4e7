// The image-check library's own SHA-256 and RSA public-key arithmetic.
//
// Three layers: SHA-256 (FIPS 180-4); a small multi-precision layer on
// little-endian arrays of 32-bit words; an RSA context in public-key mode that
// exponentiates with Montgomery multiplication. Nothing here allocates: every
// context, number and work area lives in memory the caller provides, sized
// with the storage-size operations below.
#pragma once

#include "naltypes.h"

// Status values of this layer.
inline constexpr s32 ICL_CRYPTO_OK = 0;
inline constexpr s32 ICL_CRYPTO_INTERNAL_ERROR = -2;
inline constexpr s32 ICL_CRYPTO_BAD_MODE = -5;
inline constexpr s32 ICL_CRYPTO_NULL_POINTER = -8;
inline constexpr s32 ICL_CRYPTO_TOO_MANY_WORDS = -11;
inline constexpr s32 ICL_CRYPTO_NO_INVERSE = -118;
inline constexpr s32 ICL_CRYPTO_EMPTY_COMPONENT = -119;
inline constexpr s32 ICL_CRYPTO_CONTEXT_CLOSED = -120;
inline constexpr s32 ICL_CRYPTO_BAD_MODULUS_SIZE = -9999;

// ---------------------------------------------------------------------------
// SHA-256

struct ICL_SHA256_CONTEXT {
  u32 State;     // 1 once initialised
  u32 Buffered;  // bytes waiting in Block (0-63)
  u64 BitCount;  // message length in bits so far
  u8 Block[64];
  u32 Hash[8];  // H0-H7
};

// A caller's area for a SHA-256 context: the context starts at the first
// 8-byte boundary inside it.
inline constexpr u32 ICL_SHA256_AREA_SIZE = sizeof(ICL_SHA256_CONTEXT) + 8;

s32 _IclSha256Init(void* Area);
s32 _IclSha256Update(const void* Data, u32 Count, void* Area);
// Writes the big-endian digest and resets the context to its initial state.
s32 _IclSha256Final(u8 Digest[32], void* Area);

void _IclSha256Reset(ICL_SHA256_CONTEXT* Context);
// Compresses whole 64-byte blocks into Hash; the fastest implementation the
// processor offers (SHA extensions where present, else the portable code).
void _IclSha256CompressBlocks(u32 Hash[8], const u8* Data, u64 Blocks);
void _IclSha256Compress(u32 Hash[8], const u8 Block[64]);
// The two implementations behind _IclSha256CompressBlocks, for tests and
// benchmarks. The SHA-extension one may only be called when
// _IclSha256HasShaExtensions() is TRUE.
void _IclSha256CompressBlocksPortable(u32 Hash[8], const u8* Data, u64 Blocks);
void _IclSha256CompressBlocksShaExt(u32 Hash[8], const u8* Data, u64 Blocks);
BOOLEAN _IclSha256HasShaExtensions();

// ---------------------------------------------------------------------------
// Multi-precision numbers

struct ICL_BIGNUM {
  u32 Kind;      // 2 for a number
  u32 Sign;      // 1 for a non-negative value
  u32 Length;    // words in use; high zero words trimmed
  u32 Capacity;  // words available
  u32* Words;    // least significant word first
  u32* End;      // just past Capacity + 1 words
};

inline constexpr u32 ICL_KIND_NUMBER = 2;
inline constexpr u32 ICL_KIND_MONTGOMERY = 3;
inline constexpr u32 ICL_KIND_RSA = 4;

// Byte size of a number of the given capacity: ((c + 1) * 8 + 28) rounded
// up to a multiple of 16. Areas holding numbers are 16-byte aligned.
constexpr u32 _IclBnStorageSize(u32 Capacity) {
  return ((Capacity + 1) * 8 + 28 + 15) & ~15u;
}
u32 _IclBnCapacity(const ICL_BIGNUM* Number);
s32 _IclBnInit(u32 Capacity, ICL_BIGNUM* Number);
// Loads Count words, least significant first; -11 when the trimmed value has
// more words than the capacity.
s32 _IclBnSetWords(u32 Sign, u32 Count, const u32* Words, ICL_BIGNUM* Number);
s32 _IclBnSetWord(u32 Sign, u32 Word, ICL_BIGNUM* Number);
// Copies the value out. *Length holds the room of Words (in words) on entry
// and the words written on return (the rest of the room is zero-filled); -11
// when the value does not fit.
s32 _IclBnGetWords(u32* Sign, u32* Length, u32* Words, const ICL_BIGNUM* Number);

void _IclWordsFill(u32* Words, u32 Value, u32 Count);
void _IclWordsCopy(u32* Destination, const u32* Source, u32 Count);
// -1, 0 or 1 comparing two arrays of Count words from the top word down.
s32 _IclWordsCompare(const u32* A, const u32* B, u32 Count);
// As _IclWordsCompare for arrays of any lengths (high zero words ignored).
s32 _IclBnCompare(const u32* A, u32 LengthA, const u32* B, u32 LengthB);
u32 _IclWordsAdd(u32* Result, const u32* A, const u32* B, u32 Count);
u32 _IclWordsSubtract(u32* Result, const u32* A, const u32* B, u32 Count);
// A -= Multiplier * B over Count words; returns the borrow out of the top.
u32 _IclWordsMulSubtract(u32* A, const u32* B, u32 Multiplier, u32 Count);
// Reversed[i] = Words[Count - 1 - i].
void _IclWordsReverse(u32* Reversed, const u32* Words, u32 Count);
// Schoolbook products, Result (2 * Length words) = A * B or A * A, formed
// column by column. The second operand is also given reversed (most
// significant word first). Result must not overlap the operands.
void _IclWordsMultiply(u32* Result, const u32* A, const u32* BReversed, u32 Length);
void _IclWordsSquare(u32* Result, const u32* A, const u32* AReversed, u32 Length);
u32 _IclLeadingZeros(u32 Word);
// Remainder = Dividend mod Divisor (Remainder has DivisorLength words).
// Work must hold DividendLength + 1 + DivisorLength words. The divisor's top
// word must be non-zero.
s32 _IclBnDivMod(u32* Remainder, const u32* Dividend, u32 DividendLength, const u32* Divisor,
                 u32 DivisorLength, u32* Work);
// *Inverse = A^-1 mod Modulus (extended Euclid); -118 when none exists.
s32 _IclBnInverse(u64 A, u64 Modulus, u64* Inverse);

// ---------------------------------------------------------------------------
// Montgomery arithmetic modulo an odd n of N words, R = 2^(32N)

struct ICL_MONT_WORKSPACE {
  u32 Kind;              // 3
  u32 WordCount;         // N: words of the modulus
  u32 MaxWords;          // words the workspace was laid out for
  u32 NPrime;            // -n^-1 mod 2^32
  u32* Modulus;          // N words
  u32* ModulusReversed;  // N words, most significant first
  u32* OperandReversed;  // N words: the second factor of a product, reversed
  u32* Scratch;          // 2N + 2 words: the products
  u32* Work;             // 3N + 2 words: the divisions, or the reduction's multipliers
};

constexpr u32 _IclMontWorkspaceWords(u32 MaxWords) {
  return 8 * MaxWords + 4;
}
// Bytes of a Montgomery workspace for moduli of up to MaxWords words.
constexpr u32 _IclRsaWorkspaceSize(u32 MaxWords) {
  return ((sizeof(ICL_MONT_WORKSPACE) + 15) & ~15u) +
         ((_IclMontWorkspaceWords(MaxWords) * 4 + 15) & ~15u) + 16;
}
s32 _IclMontInit(u32 MaxWords, void* Area, ICL_MONT_WORKSPACE** Workspace);
s32 _IclMontSetModulus(ICL_MONT_WORKSPACE* Workspace, const ICL_BIGNUM* Modulus);
// Out = X * R mod n; X has at most N words.
s32 _IclMontToForm(ICL_MONT_WORKSPACE* Workspace, const u32* X, u32 XLength, u32* Out);
// Out = A * 1 * R^-1 mod n.
void _IclMontFromForm(ICL_MONT_WORKSPACE* Workspace, const u32* A, u32* One, u32* Out);
// Out = A * B * R^-1 mod n; Out may be A or B.
void _IclMontMul(ICL_MONT_WORKSPACE* Workspace, const u32* A, const u32* B, u32* Out);
// Out = T * R^-1 mod n, T being the 2N words of Scratch (which it spends).
void _IclMontReduce(ICL_MONT_WORKSPACE* Workspace, u32* Out);
// Out = Base^Exponent in Montgomery form (Base in Montgomery form).
s32 _IclMontExp(ICL_MONT_WORKSPACE* Workspace, const u32* Base, const ICL_BIGNUM* Exponent,
                u32* Out);

// ---------------------------------------------------------------------------
// RSA

inline constexpr u32 ICL_RSA_MODE_PUBLIC = 0;
inline constexpr u32 ICL_RSA_MODE_PRIVATE = 1;
inline constexpr u32 ICL_RSA_COMPONENT_CLOSE = 2;
inline constexpr u32 ICL_RSA_COMPONENT_MODULUS = 3;
inline constexpr u32 ICL_RSA_COMPONENT_PUBLIC_EXPONENT = 6;
inline constexpr u32 ICL_RSA_STATE_OPEN = 0;
inline constexpr u32 ICL_RSA_STATE_CLOSED = 2;

struct ICL_RSA_CONTEXT {
  u32 Kind;  // 4
  u32 ModulusBits;
  ICL_BIGNUM* Modulus;
  ICL_BIGNUM* Exponent;
  ICL_MONT_WORKSPACE* Montgomery;
  u32 Mode;
  u32 State;
};

// Words of a modulus of that many bits.
inline constexpr u32 _IclRsaWordCount(u32 Bits) {
  return (Bits + 31) / 32;
}

// Areas: NumberArea holds 2 * _IclBnStorageSize(n) bytes (the modulus and
// the exponent), WorkArea _IclRsaWorkspaceSize(n) bytes (the Montgomery
// workspace), n = _IclRsaWordCount(ModulusBits); both 16-byte aligned. The
// second work area is only for the private mode.
s32 _IclRsaInit(u32 Mode, u32 ModulusBits, u32 PrimeBits, u32 Reserved, void* NumberArea,
                void* WorkArea, void* WorkArea2, ICL_RSA_CONTEXT* Context);
s32 _IclRsaSetComponent(const u32* Words, s32 Count, u32 Component, ICL_RSA_CONTEXT* Context);
// Y = X^e mod n. X is used as scratch and ends holding 1.
s32 _IclRsaPublic(ICL_BIGNUM* X, ICL_BIGNUM* Y, ICL_RSA_CONTEXT* Context);
