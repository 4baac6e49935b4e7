// The multi-precision and RSA layer against OpenSSL's big numbers, and the
// layer's argument and state checks.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <random>
#include <vector>

#include "iclcrypto.h"

namespace {

typedef std::vector<u32> Words;

struct BnDeleter {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
typedef std::unique_ptr<BIGNUM, BnDeleter> Bn;

Bn ToBn(const Words& w) {
  std::vector<u8> le;
  for (u32 word : w) {
    for (int b = 0; b < 4; b++) le.push_back(static_cast<u8>(word >> (8 * b)));
  }
  return Bn(BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr));
}

Words FromBn(const BIGNUM* b, size_t words) {
  std::vector<u8> le(words * 4);
  EXPECT_EQ(BN_bn2lebinpad(b, le.data(), static_cast<int>(le.size())), static_cast<int>(le.size()));
  Words w(words);
  for (size_t i = 0; i < words; i++) {
    w[i] = u32{le[4 * i]} | u32{le[4 * i + 1]} << 8 | u32{le[4 * i + 2]} << 16 |
           u32{le[4 * i + 3]} << 24;
  }
  return w;
}

// Words that reach the corners of the arithmetic: all ones, top bit only,
// zero, one, and random words.
Words StructuredWords(std::mt19937& rng, size_t n) {
  static const u32 kSpecial[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE};
  Words w(n);
  const bool structured = rng() % 2;
  for (u32& x : w) x = structured && rng() % 3 ? kSpecial[rng() % 6] : static_cast<u32>(rng());
  return w;
}

// An RSA context of its own storage, for moduli up to `bits`.
struct RsaFixture {
  explicit RsaFixture(u32 bits)
      : words(_IclRsaWordCount(bits)),
        numbers(2 * _IclBnStorageSize(words) / 16 + 1),
        work(_IclRsaWorkspaceSize(words) / 16 + 1),
        x_area(_IclBnStorageSize(words) / 16 + 1),
        y_area(_IclBnStorageSize(words) / 16 + 1) {
    status = _IclRsaInit(ICL_RSA_MODE_PUBLIC, bits, bits / 2, 0, numbers.data(), work.data(),
                         nullptr, &context);
    _IclBnInit(words, x());
    _IclBnInit(words, y());
  }
  ICL_BIGNUM* x() { return reinterpret_cast<ICL_BIGNUM*>(x_area.data()); }
  ICL_BIGNUM* y() { return reinterpret_cast<ICL_BIGNUM*>(y_area.data()); }
  Words Result() {
    Words out(words);
    u32 sign = 0, length = words;
    EXPECT_EQ(_IclBnGetWords(&sign, &length, out.data(), y()), 0);
    EXPECT_EQ(sign, 1u);
    return out;
  }

  struct alignas(16) Block {
    u8 bytes[16];
  };
  u32 words;
  std::vector<Block> numbers, work, x_area, y_area;
  ICL_RSA_CONTEXT context;
  s32 status;
};

// y = x^e mod n through the library.
s32 LibraryModExp(const Words& n, const Words& e, const Words& x, Words* y) {
  RsaFixture rsa(static_cast<u32>(n.size()) * 32);
  EXPECT_EQ(rsa.status, 0);
  EXPECT_EQ(_IclRsaSetComponent(n.data(), static_cast<s32>(n.size()), ICL_RSA_COMPONENT_MODULUS,
                                &rsa.context),
            0);
  EXPECT_EQ(_IclRsaSetComponent(e.data(), static_cast<s32>(e.size()),
                                ICL_RSA_COMPONENT_PUBLIC_EXPONENT, &rsa.context),
            0);
  EXPECT_EQ(_IclBnSetWords(1, static_cast<u32>(x.size()), x.data(), rsa.x()), 0);
  const s32 status = _IclRsaPublic(rsa.x(), rsa.y(), &rsa.context);
  if (status == 0) {
    *y = rsa.Result();
    // x was the scratch of the last step and holds 1.
    EXPECT_EQ(rsa.x()->Length, 1u);
    EXPECT_EQ(rsa.x()->Words[0], 1u);
  }
  return status;
}

TEST(RsaPublic, MatchesOpensslModExp) {
  std::mt19937 rng(11);
  BN_CTX* ctx = BN_CTX_new();
  for (int round = 0; round < 400; round++) {
    const size_t words = round < 100 ? 64 : 1 + rng() % 64;
    Words n = StructuredWords(rng, words);
    n[0] |= 1;                                                 // odd
    if (n[words - 1] == 0) n[words - 1] = 1 + rng() % 0xFFFF;  // full length
    Words x = StructuredWords(rng, words);
    Bn nb = ToBn(n), xb = ToBn(x);
    BN_mod(xb.get(), xb.get(), nb.get(), ctx);  // below the modulus
    x = FromBn(xb.get(), words);
    Words e;
    switch (round % 6) {
      case 0:
        e = {65537};
        break;
      case 1:
        e = {3};
        break;
      case 2:
        e = {1};
        break;
      case 3:
        e = {0};
        break;
      case 4:
        e = {static_cast<u32>(rng())};
        break;
      default:
        e = StructuredWords(rng, 1 + rng() % std::min<size_t>(4, words));
        break;
    }
    Bn eb = ToBn(e), expected(BN_new());
    ASSERT_EQ(BN_mod_exp(expected.get(), xb.get(), eb.get(), nb.get(), ctx), 1);
    Words y;
    ASSERT_EQ(LibraryModExp(n, e, x, &y), 0) << "round " << round;
    ASSERT_EQ(y, FromBn(expected.get(), words)) << "round " << round << ", " << words << " words";
  }
  BN_CTX_free(ctx);
}

TEST(RsaPublic, ExponentOneGivesXModNAndZeroGivesOne) {
  const Words n = {0xFFFFFFF1, 0x12345678, 0x9ABCDEF0};
  const Words x = {5, 6, 7};
  Words y;
  ASSERT_EQ(LibraryModExp(n, {1}, x, &y), 0);
  EXPECT_EQ(y, x);
  ASSERT_EQ(LibraryModExp(n, {0}, x, &y), 0);
  EXPECT_EQ(y, (Words{1, 0, 0}));
}

TEST(RsaPublic, EvenModulusHasNoMontgomeryConstant) {
  u64 inverse = 0;
  EXPECT_EQ(_IclBnInverse(0x1234, u64{1} << 32, &inverse), ICL_CRYPTO_NO_INVERSE);
  EXPECT_EQ(_IclBnInverse(0, u64{1} << 32, &inverse), ICL_CRYPTO_NO_INVERSE);
  ASSERT_EQ(_IclBnInverse(0x12345679, u64{1} << 32, &inverse), 0);
  EXPECT_EQ(static_cast<u32>(inverse * 0x12345679u), 1u);
  Words y;
  EXPECT_EQ(LibraryModExp({0x10, 0x1}, {3}, {2, 0}, &y), ICL_CRYPTO_INTERNAL_ERROR);
}

TEST(RsaPublic, DivisionMatchesOpenssl) {
  std::mt19937 rng(5);
  BN_CTX* ctx = BN_CTX_new();
  for (int round = 0; round < 3000; round++) {
    const u32 n = 1 + rng() % 20, m = 1 + rng() % 40;
    Words v = StructuredWords(rng, n), u = StructuredWords(rng, m);
    if (v[n - 1] == 0) v[n - 1] = 0x80000000 >> (rng() % 32);
    Words remainder(n), work(m + 1 + n);
    ASSERT_EQ(_IclBnDivMod(remainder.data(), u.data(), m, v.data(), n, work.data()), 0);
    Bn ub = ToBn(u), vb = ToBn(v), r(BN_new());
    BN_mod(r.get(), ub.get(), vb.get(), ctx);
    ASSERT_EQ(remainder, FromBn(r.get(), n)) << "round " << round;
  }
  // A quotient estimate that is one too large and needs the add-back step.
  Words remainder(3), work(8);
  const Words u = {0, 0, 0x80000000, 0x7FFFFFFF}, v = {1, 0, 0x80000000};
  ASSERT_EQ(_IclBnDivMod(remainder.data(), u.data(), 4, v.data(), 3, work.data()), 0);
  Bn ub = ToBn(u), vb = ToBn(v), r(BN_new());
  BN_mod(r.get(), ub.get(), vb.get(), ctx);
  EXPECT_EQ(remainder, FromBn(r.get(), 3));
  BN_CTX_free(ctx);
}

TEST(RsaInit, ChecksArgumentsInOrder) {
  alignas(16) u8 numbers[2 * _IclBnStorageSize(128)];
  alignas(16) u8 work[_IclRsaWorkspaceSize(128)];
  ICL_RSA_CONTEXT ctx;
  struct Case {
    u32 mode, bits, prime_bits;
    bool null_area, null_work2;
    s32 expected;
  };
  const Case cases[] = {
      {0, 2048, 1024, false, true, 0},
      {0, 32, 16, false, true, 0},
      {0, 4096, 2048, false, true, 0},
      {0, 4097, 2048, false, true, ICL_CRYPTO_BAD_MODULUS_SIZE},
      {0, 31, 16, false, true, ICL_CRYPTO_BAD_MODULUS_SIZE},
      {0, 2048, 1024, true, true, ICL_CRYPTO_NULL_POINTER},
      {1, 2048, 1024, false, true, ICL_CRYPTO_NULL_POINTER},  // private mode needs area 2
      {1, 2048, 1024, false, false, ICL_CRYPTO_BAD_MODE},     // not supported
      {1, 2048, 1000, false, false, ICL_CRYPTO_BAD_MODE},
      {2, 2048, 1024, false, true, ICL_CRYPTO_BAD_MODE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_IclRsaInit(c.mode, c.bits, c.prime_bits, 0, c.null_area ? nullptr : numbers, work,
                          c.null_work2 ? nullptr : work, &ctx),
              c.expected)
        << "mode " << c.mode << " bits " << c.bits;
  }
}

TEST(RsaSetComponent, ChecksAndStates) {
  RsaFixture rsa(2048);
  ASSERT_EQ(rsa.status, 0);
  Words big(65, 0x1234);
  EXPECT_EQ(_IclRsaSetComponent(big.data(), 65, ICL_RSA_COMPONENT_MODULUS, &rsa.context),
            ICL_CRYPTO_TOO_MANY_WORDS);
  big[64] = 0;  // high zero words are trimmed first
  EXPECT_EQ(_IclRsaSetComponent(big.data(), 65, ICL_RSA_COMPONENT_MODULUS, &rsa.context), 0);
  EXPECT_EQ(rsa.context.Modulus->Length, 64u);
  EXPECT_EQ(_IclRsaSetComponent(big.data(), 0, ICL_RSA_COMPONENT_MODULUS, &rsa.context),
            ICL_CRYPTO_EMPTY_COMPONENT);
  EXPECT_EQ(_IclRsaSetComponent(nullptr, 1, ICL_RSA_COMPONENT_MODULUS, &rsa.context),
            ICL_CRYPTO_NULL_POINTER);
  EXPECT_EQ(_IclRsaSetComponent(big.data(), 1, 4, &rsa.context), ICL_CRYPTO_BAD_MODE);

  // With both set, the next component starts a new key.
  const u32 e = 65537;
  ASSERT_EQ(_IclRsaSetComponent(&e, 1, ICL_RSA_COMPONENT_PUBLIC_EXPONENT, &rsa.context), 0);
  ASSERT_EQ(_IclRsaSetComponent(&e, 1, ICL_RSA_COMPONENT_PUBLIC_EXPONENT, &rsa.context), 0);
  EXPECT_EQ(rsa.context.Modulus->Length, 0u);
  EXPECT_EQ(rsa.context.Exponent->Length, 1u);

  ASSERT_EQ(_IclRsaSetComponent(&e, 1, ICL_RSA_COMPONENT_CLOSE, &rsa.context), 0);
  EXPECT_EQ(rsa.context.State, ICL_RSA_STATE_CLOSED);
  EXPECT_EQ(_IclRsaSetComponent(&e, 1, ICL_RSA_COMPONENT_MODULUS, &rsa.context),
            ICL_CRYPTO_CONTEXT_CLOSED);
  EXPECT_EQ(_IclRsaPublic(rsa.x(), rsa.y(), &rsa.context), ICL_CRYPTO_CONTEXT_CLOSED);
  EXPECT_EQ(_IclRsaPublic(nullptr, rsa.y(), &rsa.context), ICL_CRYPTO_NULL_POINTER);
}

TEST(RsaPublic, RefusesXLongerThanTheModulus) {
  RsaFixture rsa(2048);
  const Words n = {0xFFFFFFFF, 0xFFFFFFFF};  // trimmed to a 2-word modulus
  const u32 e = 3;
  ASSERT_EQ(_IclRsaSetComponent(n.data(), 2, ICL_RSA_COMPONENT_MODULUS, &rsa.context), 0);
  ASSERT_EQ(_IclRsaSetComponent(&e, 1, ICL_RSA_COMPONENT_PUBLIC_EXPONENT, &rsa.context), 0);
  const Words x = {1, 2, 3};
  ASSERT_EQ(_IclBnSetWords(1, 3, x.data(), rsa.x()), 0);
  EXPECT_EQ(_IclRsaPublic(rsa.x(), rsa.y(), &rsa.context), ICL_CRYPTO_TOO_MANY_WORDS);
}

}  // namespace
