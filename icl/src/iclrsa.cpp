// Multi-precision words, Montgomery arithmetic and the RSA public-key
// operation of the image-check library.
//
// Numbers are little-endian arrays of 32-bit words; products and sums are
// formed in 64 bits. Exponentiation is plain binary square-and-multiply of
// Montgomery products. All storage is the caller's.
#include <cstdint>
#include <cstring>

#include "iclcrypto.h"

namespace {

inline u32 RoundUp16(u32 n) {
  return (n + 15) & ~u32{15};
}

inline u32 TrimmedLength(const u32* words, u32 count) {
  while (count > 0 && words[count - 1] == 0) count--;
  return count;
}

template <typename T>
T* AlignedIn(void* area) {
  uintptr_t p = (reinterpret_cast<uintptr_t>(area) + 15) & ~uintptr_t{15};
  return reinterpret_cast<T*>(p);
}

void EmptyNumber(ICL_BIGNUM* number) {
  _IclWordsFill(number->Words, 0, number->Capacity + 1);
  number->Length = 0;
  number->Sign = 1;
}

// Maps the failure of an inner step to the result of _IclRsaPublic.
s32 PublicFailure(s32 status) {
  return (status == -13 || status == ICL_CRYPTO_TOO_MANY_WORDS) ? status
                                                                : ICL_CRYPTO_INTERNAL_ERROR;
}

}  // namespace

// ---------------------------------------------------------------------------
// Numbers

u32 _IclBnCapacity(const ICL_BIGNUM* Number) {
  return Number->Capacity;
}

s32 _IclBnInit(u32 Capacity, ICL_BIGNUM* Number) {
  Number->Kind = ICL_KIND_NUMBER;
  Number->Sign = 1;
  Number->Length = 0;
  Number->Capacity = Capacity;
  Number->Words = reinterpret_cast<u32*>(Number + 1);
  Number->End = Number->Words + Capacity + 1;
  _IclWordsFill(Number->Words, 0, Capacity + 1);
  return ICL_CRYPTO_OK;
}

s32 _IclBnSetWords(u32 Sign, u32 Count, const u32* Words, ICL_BIGNUM* Number) {
  const u32 length = TrimmedLength(Words, Count);
  if (length > Number->Capacity) return ICL_CRYPTO_TOO_MANY_WORDS;
  _IclWordsCopy(Number->Words, Words, length);
  _IclWordsFill(Number->Words + length, 0, Number->Capacity + 1 - length);
  Number->Length = length;
  Number->Sign = Sign;
  return ICL_CRYPTO_OK;
}

s32 _IclBnSetWord(u32 Sign, u32 Word, ICL_BIGNUM* Number) {
  return _IclBnSetWords(Sign, 1, &Word, Number);
}

s32 _IclBnGetWords(u32* Sign, u32* Length, u32* Words, const ICL_BIGNUM* Number) {
  if (Number->Length > *Length) return ICL_CRYPTO_TOO_MANY_WORDS;
  _IclWordsCopy(Words, Number->Words, Number->Length);
  _IclWordsFill(Words + Number->Length, 0, *Length - Number->Length);
  *Sign = Number->Sign;
  *Length = Number->Length;
  return ICL_CRYPTO_OK;
}

// ---------------------------------------------------------------------------
// Word arrays

void _IclWordsFill(u32* Words, u32 Value, u32 Count) {
  for (u32 i = 0; i < Count; i++) Words[i] = Value;
}

void _IclWordsCopy(u32* Destination, const u32* Source, u32 Count) {
  if (Count != 0) std::memmove(Destination, Source, Count * sizeof(u32));
}

s32 _IclWordsCompare(const u32* A, const u32* B, u32 Count) {
  for (u32 i = Count; i-- > 0;) {
    if (A[i] != B[i]) return A[i] > B[i] ? 1 : -1;
  }
  return 0;
}

s32 _IclBnCompare(const u32* A, u32 LengthA, const u32* B, u32 LengthB) {
  LengthA = TrimmedLength(A, LengthA);
  LengthB = TrimmedLength(B, LengthB);
  if (LengthA != LengthB) return LengthA > LengthB ? 1 : -1;
  return _IclWordsCompare(A, B, LengthA);
}

u32 _IclWordsAdd(u32* Result, const u32* A, const u32* B, u32 Count) {
  u64 carry = 0;
  for (u32 i = 0; i < Count; i++) {
    carry += u64{A[i]} + B[i];
    Result[i] = static_cast<u32>(carry);
    carry >>= 32;
  }
  return static_cast<u32>(carry);
}

u32 _IclWordsSubtract(u32* Result, const u32* A, const u32* B, u32 Count) {
  u64 borrow = 0;
  for (u32 i = 0; i < Count; i++) {
    u64 d = u64{A[i]} - B[i] - borrow;
    Result[i] = static_cast<u32>(d);
    borrow = d >> 63;
  }
  return static_cast<u32>(borrow);
}

u32 _IclWordsMulSubtract(u32* A, const u32* B, u32 Multiplier, u32 Count) {
  u64 carry = 0;  // what still has to come off the next word
  for (u32 i = 0; i < Count; i++) {
    u64 p = u64{Multiplier} * B[i] + carry;
    u32 low = static_cast<u32>(p);
    carry = (p >> 32) + (A[i] < low ? 1 : 0);
    A[i] -= low;
  }
  return static_cast<u32>(carry);
}

// Products are formed column by column: the 64-bit products of a column are
// summed as their low and high halves in two 64-bit sums, which cannot
// overflow for up to 2^31 terms, so no carry chain runs through a column.
// Column k of a result is then the low word of (carry + low sum), and the
// carry into column k + 1 is the rest plus the high sum. The second operand
// of a column is read from a reversed copy, so that both run forward.
static inline void _IclWordsDotAccumulate(const u32* A, const u32* B, u32 Count, u64* Low,
                                          u64* High) {
  u64 low = 0, high = 0;
  for (u32 i = 0; i < Count; i++) {
    const u64 p = u64{A[i]} * B[i];
    low += static_cast<u32>(p);
    high += p >> 32;
  }
  *Low += low;
  *High += high;
}

void _IclWordsReverse(u32* Reversed, const u32* Words, u32 Count) {
  for (u32 i = 0; i < Count; i++) Reversed[i] = Words[Count - 1 - i];
}

void _IclWordsMultiply(u32* Result, const u32* A, const u32* BReversed, u32 Length) {
  const u32 n = Length;
  u64 carry = 0;
  for (u32 k = 0; k + 1 < 2 * n; k++) {
    const u32 first = k < n ? 0 : k - n + 1;
    const u32 last = k < n ? k : n - 1;
    // B[k - i] is BReversed[n - 1 - k + i].
    u64 low = 0, high = 0;
    _IclWordsDotAccumulate(A + first, BReversed + (n - 1 - k + first), last - first + 1, &low,
                           &high);
    const u64 sum = carry + low;
    Result[k] = static_cast<u32>(sum);
    carry = (sum >> 32) + high;
  }
  Result[2 * n - 1] = static_cast<u32>(carry);
}

void _IclWordsSquare(u32* Result, const u32* A, const u32* AReversed, u32 Length) {
  const u32 n = Length;
  u64 carry = 0;
  for (u32 k = 0; k + 1 < 2 * n; k++) {
    const u32 first = k < n ? 0 : k - n + 1;
    const u32 end = (k + 1) / 2;  // i < k - i
    u64 low = 0, high = 0;
    // Each product a[i] * a[k - i] with i < k - i counts twice.
    if (end > first) {
      _IclWordsDotAccumulate(A + first, AReversed + (n - 1 - k + first), end - first, &low, &high);
      low *= 2;
      high *= 2;
    }
    if (k % 2 == 0) {
      const u64 p = u64{A[k / 2]} * A[k / 2];
      low += static_cast<u32>(p);
      high += p >> 32;
    }
    const u64 sum = carry + low;
    Result[k] = static_cast<u32>(sum);
    carry = (sum >> 32) + high;
  }
  Result[2 * n - 1] = static_cast<u32>(carry);
}

u32 _IclLeadingZeros(u32 Word) {
  return Word == 0 ? 32 : static_cast<u32>(__builtin_clz(Word));
}

s32 _IclBnDivMod(u32* Remainder, const u32* Dividend, u32 DividendLength, const u32* Divisor,
                 u32 DivisorLength, u32* Work) {
  const u32 n = DivisorLength;
  if (n == 0 || Divisor[n - 1] == 0) return ICL_CRYPTO_INTERNAL_ERROR;
  const u32 m = DividendLength;
  if (m < n) {
    _IclWordsCopy(Remainder, Dividend, m);
    _IclWordsFill(Remainder + m, 0, n - m);
    return ICL_CRYPTO_OK;
  }
  if (n == 1) {
    u64 r = 0;
    for (u32 i = m; i-- > 0;) r = ((r << 32) | Dividend[i]) % Divisor[0];
    Remainder[0] = static_cast<u32>(r);
    return ICL_CRYPTO_OK;
  }

  // Normalise so that the divisor's top bit is set; then every quotient
  // estimate from the top two words is at most two too large.
  const u32 s = _IclLeadingZeros(Divisor[n - 1]);
  u32* vn = Work;      // n words
  u32* un = Work + n;  // m + 1 words
  auto shl = [s](u32 hi, u32 lo) { return s == 0 ? hi : (hi << s) | (lo >> (32 - s)); };
  for (u32 i = n - 1; i > 0; i--) vn[i] = shl(Divisor[i], Divisor[i - 1]);
  vn[0] = Divisor[0] << s;
  un[m] = s == 0 ? 0 : Dividend[m - 1] >> (32 - s);
  for (u32 i = m - 1; i > 0; i--) un[i] = shl(Dividend[i], Dividend[i - 1]);
  un[0] = Dividend[0] << s;

  const u64 base = u64{1} << 32;
  for (u32 j = m - n + 1; j-- > 0;) {
    const u64 top = (u64{un[j + n]} << 32) | un[j + n - 1];
    u64 qhat = top / vn[n - 1];
    u64 rhat = top % vn[n - 1];
    while (qhat >= base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
      qhat--;
      rhat += vn[n - 1];
      if (rhat >= base) break;
    }
    const u32 borrow = _IclWordsMulSubtract(un + j, vn, static_cast<u32>(qhat), n);
    const bool negative = un[j + n] < borrow;
    un[j + n] -= borrow;
    if (negative) un[j + n] += _IclWordsAdd(un + j, un + j, vn, n);  // one too many
  }

  // The remainder is in the low n words, shifted back.
  for (u32 i = 0; i < n; i++) {
    Remainder[i] = s == 0 ? un[i] : (un[i] >> s) | (un[i + 1] << (32 - s));
  }
  return ICL_CRYPTO_OK;
}

s32 _IclBnInverse(u64 A, u64 Modulus, u64* Inverse) {
  if (Modulus == 0) return ICL_CRYPTO_NO_INVERSE;
  s64 old_r = static_cast<s64>(A % Modulus), r = static_cast<s64>(Modulus);
  s64 old_s = 1, s = 0;
  while (r != 0) {
    const s64 q = old_r / r;
    const s64 next_r = old_r - q * r;
    old_r = r;
    r = next_r;
    const s64 next_s = old_s - q * s;
    old_s = s;
    s = next_s;
  }
  if (old_r != 1) return ICL_CRYPTO_NO_INVERSE;
  if (old_s < 0) old_s += static_cast<s64>(Modulus);
  *Inverse = static_cast<u64>(old_s);
  return ICL_CRYPTO_OK;
}

// ---------------------------------------------------------------------------
// Montgomery arithmetic

s32 _IclMontInit(u32 MaxWords, void* Area, ICL_MONT_WORKSPACE** Workspace) {
  if (Area == nullptr || Workspace == nullptr) return ICL_CRYPTO_NULL_POINTER;
  ICL_MONT_WORKSPACE* ws = AlignedIn<ICL_MONT_WORKSPACE>(Area);
  u32* words =
      reinterpret_cast<u32*>(reinterpret_cast<u8*>(ws) + RoundUp16(sizeof(ICL_MONT_WORKSPACE)));
  ws->Kind = ICL_KIND_MONTGOMERY;
  ws->WordCount = 0;
  ws->MaxWords = MaxWords;
  ws->NPrime = 0;
  ws->Modulus = words;
  ws->ModulusReversed = ws->Modulus + MaxWords;
  ws->OperandReversed = ws->ModulusReversed + MaxWords;
  ws->Scratch = ws->OperandReversed + MaxWords;
  ws->Work = ws->Scratch + 2 * MaxWords + 2;
  _IclWordsFill(words, 0, _IclMontWorkspaceWords(MaxWords));
  *Workspace = ws;
  return ICL_CRYPTO_OK;
}

s32 _IclMontSetModulus(ICL_MONT_WORKSPACE* Workspace, const ICL_BIGNUM* Modulus) {
  const u32 n = TrimmedLength(Modulus->Words, Modulus->Length);
  if (n == 0) return ICL_CRYPTO_INTERNAL_ERROR;
  if (n > Workspace->MaxWords) return ICL_CRYPTO_TOO_MANY_WORDS;
  // n' = -n^-1 mod 2^32, from the inverse of the low word modulo 2^32.
  u64 inverse;
  s32 status = _IclBnInverse(Modulus->Words[0], u64{1} << 32, &inverse);
  if (status != ICL_CRYPTO_OK) return status;
  Workspace->NPrime = static_cast<u32>(0 - inverse);
  Workspace->WordCount = n;
  _IclWordsCopy(Workspace->Modulus, Modulus->Words, n);
  _IclWordsReverse(Workspace->ModulusReversed, Modulus->Words, n);
  return ICL_CRYPTO_OK;
}

void _IclMontReduce(ICL_MONT_WORKSPACE* Workspace, u32* Out) {
  const u32 n = Workspace->WordCount;
  const u32* mod = Workspace->Modulus;
  const u32* mod_reversed = Workspace->ModulusReversed;
  u32* t = Workspace->Scratch;
  // Word by word: m[i] = t[i] * n' mod 2^32 makes word i zero when m[i] *
  // modulus is added i words up. Done column by column, t + m * modulus: in
  // column k < n the m[j] of the lower columns are known and m[k] follows
  // from the column's low word; columns n to 2n - 1 form the upper half. The
  // m[i] are kept in the division work area, which is free here.
  u32* m = Workspace->Work;
  u64 carry = 0;
  for (u32 k = 0; k < n; k++) {
    // modulus[k - j] is mod_reversed[n - 1 - k + j].
    u64 low = t[k], high = 0;
    _IclWordsDotAccumulate(m, mod_reversed + (n - 1 - k), k, &low, &high);
    const u32 mk = static_cast<u32>(carry + low) * Workspace->NPrime;
    m[k] = mk;
    const u64 p = u64{mk} * mod[0];
    low += static_cast<u32>(p);
    high += p >> 32;
    carry = ((carry + low) >> 32) + high;  // the column's low word is now 0
  }
  // The low half of t is spent: the upper half is formed there.
  u32* upper = t;
  for (u32 k = n; k < 2 * n; k++) {
    u64 low = t[k], high = 0;
    const u32 first = k - n + 1;
    _IclWordsDotAccumulate(m + first, mod_reversed, n - first, &low, &high);
    const u64 sum = carry + low;
    upper[k - n] = static_cast<u32>(sum);
    carry = (sum >> 32) + high;
  }
  // The result is below 2n; take the modulus off once when needed.
  if (carry != 0 || _IclWordsCompare(upper, mod, n) >= 0) {
    _IclWordsSubtract(Out, upper, mod, n);
  } else {
    _IclWordsCopy(Out, upper, n);
  }
}

void _IclMontMul(ICL_MONT_WORKSPACE* Workspace, const u32* A, const u32* B, u32* Out) {
  const u32 n = Workspace->WordCount;
  _IclWordsReverse(Workspace->OperandReversed, B, n);
  if (A == B) {
    _IclWordsSquare(Workspace->Scratch, A, Workspace->OperandReversed, n);
  } else {
    _IclWordsMultiply(Workspace->Scratch, A, Workspace->OperandReversed, n);
  }
  _IclMontReduce(Workspace, Out);
}

s32 _IclMontToForm(ICL_MONT_WORKSPACE* Workspace, const u32* X, u32 XLength, u32* Out) {
  const u32 n = Workspace->WordCount;
  if (XLength > n) return ICL_CRYPTO_TOO_MANY_WORDS;
  // x * R is x shifted up by n words; reduce it modulo n.
  u32* shifted = Workspace->Scratch;
  _IclWordsFill(shifted, 0, n);
  _IclWordsCopy(shifted + n, X, XLength);
  return _IclBnDivMod(Out, shifted, n + XLength, Workspace->Modulus, n, Workspace->Work);
}

void _IclMontFromForm(ICL_MONT_WORKSPACE* Workspace, const u32* A, u32* One, u32* Out) {
  const u32 n = Workspace->WordCount;
  _IclWordsFill(One, 0, n);
  One[0] = 1;
  _IclMontMul(Workspace, A, One, Out);
}

s32 _IclMontExp(ICL_MONT_WORKSPACE* Workspace, const u32* Base, const ICL_BIGNUM* Exponent,
                u32* Out) {
  const u32 length = TrimmedLength(Exponent->Words, Exponent->Length);
  if (length == 0) {
    const u32 one = 1;
    return _IclMontToForm(Workspace, &one, 1, Out);  // R mod n
  }
  const u32 n = Workspace->WordCount;
  const u32 top_word = length - 1;
  const s32 top_bit = 31 - static_cast<s32>(_IclLeadingZeros(Exponent->Words[top_word]));
  _IclWordsCopy(Out, Base, n);
  for (u32 w = top_word + 1; w-- > 0;) {
    const u32 word = Exponent->Words[w];
    for (s32 bit = (w == top_word ? top_bit - 1 : 31); bit >= 0; bit--) {
      _IclMontMul(Workspace, Out, Out, Out);
      if ((word >> bit) & 1) _IclMontMul(Workspace, Out, Base, Out);
    }
  }
  return ICL_CRYPTO_OK;
}

// ---------------------------------------------------------------------------
// RSA context

s32 _IclRsaInit(u32 Mode, u32 ModulusBits, u32 PrimeBits, u32 Reserved, void* NumberArea,
                void* WorkArea, void* WorkArea2, ICL_RSA_CONTEXT* Context) {
  (void)Reserved;
  if (NumberArea == nullptr || WorkArea == nullptr || Context == nullptr ||
      (Mode == ICL_RSA_MODE_PRIVATE && WorkArea2 == nullptr)) {
    return ICL_CRYPTO_NULL_POINTER;
  }
  if (Mode != ICL_RSA_MODE_PUBLIC && Mode != ICL_RSA_MODE_PRIVATE) return ICL_CRYPTO_BAD_MODE;
  if (ModulusBits < 32 || ModulusBits > 4096) return ICL_CRYPTO_BAD_MODULUS_SIZE;
  if (Mode == ICL_RSA_MODE_PRIVATE && (PrimeBits < ModulusBits / 2 || PrimeBits >= ModulusBits)) {
    return ICL_CRYPTO_BAD_MODE;
  }
  std::memset(Context, 0, sizeof(*Context));
  Context->Kind = ICL_KIND_RSA;
  Context->Mode = Mode;
  Context->ModulusBits = ModulusBits;
  Context->State = ICL_RSA_STATE_OPEN;
  if (Mode == ICL_RSA_MODE_PRIVATE) return ICL_CRYPTO_BAD_MODE;  // not supported

  const u32 n = _IclRsaWordCount(ModulusBits);
  if (n > 512) return ICL_CRYPTO_BAD_MODULUS_SIZE;  // exponent capacity
  u8* numbers = static_cast<u8*>(NumberArea);
  Context->Modulus = reinterpret_cast<ICL_BIGNUM*>(numbers);
  Context->Exponent = reinterpret_cast<ICL_BIGNUM*>(numbers + _IclBnStorageSize(n));
  _IclBnInit(n, Context->Modulus);
  _IclBnInit(n, Context->Exponent);
  return _IclMontInit(n, WorkArea, &Context->Montgomery);
}

s32 _IclRsaSetComponent(const u32* Words, s32 Count, u32 Component, ICL_RSA_CONTEXT* Context) {
  if (Words == nullptr || Context == nullptr) return ICL_CRYPTO_NULL_POINTER;
  if (Count < 1) return ICL_CRYPTO_EMPTY_COMPONENT;
  if (Context->State == ICL_RSA_STATE_CLOSED) return ICL_CRYPTO_CONTEXT_CLOSED;
  if (Context->State != ICL_RSA_STATE_OPEN ||
      (Component != ICL_RSA_COMPONENT_CLOSE && Component != ICL_RSA_COMPONENT_MODULUS &&
       Component != ICL_RSA_COMPONENT_PUBLIC_EXPONENT)) {
    return ICL_CRYPTO_BAD_MODE;
  }
  // A complete key is replaced whole: the next component starts a new one.
  if (Context->Modulus->Length != 0 && Context->Exponent->Length != 0) {
    EmptyNumber(Context->Modulus);
    EmptyNumber(Context->Exponent);
  }
  switch (Component) {
    case ICL_RSA_COMPONENT_MODULUS:
      return _IclBnSetWords(1, static_cast<u32>(Count), Words, Context->Modulus);
    case ICL_RSA_COMPONENT_PUBLIC_EXPONENT:
      return _IclBnSetWords(1, static_cast<u32>(Count), Words, Context->Exponent);
    default:
      EmptyNumber(Context->Modulus);
      EmptyNumber(Context->Exponent);
      Context->State = ICL_RSA_STATE_CLOSED;
      return ICL_CRYPTO_OK;
  }
}

s32 _IclRsaPublic(ICL_BIGNUM* X, ICL_BIGNUM* Y, ICL_RSA_CONTEXT* Context) {
  if (X == nullptr || Y == nullptr || Context == nullptr) return ICL_CRYPTO_NULL_POINTER;
  if (Context->State == ICL_RSA_STATE_CLOSED) return ICL_CRYPTO_CONTEXT_CLOSED;
  if (Context->State != ICL_RSA_STATE_OPEN || Context->Mode != ICL_RSA_MODE_PUBLIC) {
    return ICL_CRYPTO_BAD_MODE;
  }
  ICL_MONT_WORKSPACE* ws = Context->Montgomery;
  s32 status = _IclMontSetModulus(ws, Context->Modulus);
  if (status != ICL_CRYPTO_OK) return PublicFailure(status);
  const u32 n = ws->WordCount;
  if (X->Capacity < n || Y->Capacity < n) return ICL_CRYPTO_TOO_MANY_WORDS;

  // x into Montgomery form, in place; then y = (xR)^e R^-(e-1) = x^e R.
  status = _IclMontToForm(ws, X->Words, X->Length, X->Words);
  if (status != ICL_CRYPTO_OK) return PublicFailure(status);
  status = _IclMontExp(ws, X->Words, Context->Exponent, Y->Words);
  if (status != ICL_CRYPTO_OK) return PublicFailure(status);
  _IclMontFromForm(ws, Y->Words, X->Words, Y->Words);

  X->Length = 1;
  X->Sign = 1;
  _IclWordsFill(Y->Words + n, 0, Y->Capacity + 1 - n);
  Y->Length = TrimmedLength(Y->Words, n);
  Y->Sign = 1;
  return ICL_CRYPTO_OK;
}
