// The image-check library's SHA-256 and RSA-2048 signature verification
// beside OpenSSL's, in one run:
//   Sha256/Icl, Sha256/IclPortable, Sha256/OpenSSL: 64 KiB buffers (bytes/s);
//   RsaVerify/Icl, RsaVerify/OpenSSL: PKCS#1 v1.5 SHA-256 verification of a
//   short message with a 2048-bit key of exponent 65537 (verifications/s).
// Each pair works on the same data, and the results are compared first.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "iclcrypto.h"
#include "iclint.h"

namespace {

constexpr size_t kShaBuffer = 64 * 1024;

const std::vector<u8>& ShaData() {
  static const std::vector<u8> data = [] {
    std::vector<u8> v(kShaBuffer);
    std::mt19937 rng(1);
    for (u8& b : v) b = static_cast<u8>(rng());
    return v;
  }();
  return data;
}

void IclSha256(const u8* data, size_t n, u8 digest[32]) {
  alignas(8) u8 area[ICL_SHA256_AREA_SIZE];
  _IclSha256Init(area);
  _IclSha256Update(data, static_cast<u32>(n), area);
  _IclSha256Final(digest, area);
}

void Fail(const char* what) {
  std::fprintf(stderr, "icl_bench: %s\n", what);
  std::exit(1);
}

// One key, one message, its signature, and the CSS header that carries the
// key and signature in the library's byte order.
struct RsaSetup {
  EVP_PKEY* key = nullptr;
  std::vector<u8> message = std::vector<u8>(64, 0x5A);
  std::vector<u8> signature;
  u8 header[ICL_CSS_HEADER_SIZE] = {};

  RsaSetup() {
    key = EVP_RSA_gen(2048);
    if (key == nullptr) Fail("cannot make a key");
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t length = 0;
    if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(md, nullptr, &length, message.data(), message.size()) != 1) {
      Fail("cannot sign");
    }
    signature.resize(length);
    if (EVP_DigestSign(md, signature.data(), &length, message.data(), message.size()) != 1) {
      Fail("cannot sign");
    }
    EVP_MD_CTX_free(md);
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
    BN_bn2lebinpad(n, header + ICL_CSS_MODULUS, 256);
    BN_bn2lebinpad(e, header + ICL_CSS_EXPONENT, 4);
    BN_free(n);
    BN_free(e);
    for (int i = 0; i < 256; i++) header[ICL_CSS_SIGNATURE + i] = signature[255 - i];
  }
};

const RsaSetup& Rsa() {
  static const RsaSetup setup;
  return setup;
}

bool OpensslVerify(const RsaSetup& rsa) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  const bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, rsa.key) == 1 &&
                  EVP_DigestVerify(md, rsa.signature.data(), rsa.signature.size(),
                                   rsa.message.data(), rsa.message.size()) == 1;
  EVP_MD_CTX_free(md);
  return ok;
}

void Sha256Icl(benchmark::State& state) {
  const std::vector<u8>& data = ShaData();
  u8 ours[32], theirs[32];
  IclSha256(data.data(), data.size(), ours);
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), theirs, &length, EVP_sha256(), nullptr);
  if (std::memcmp(ours, theirs, 32) != 0) Fail("SHA-256 digests differ");
  for (auto _ : state) {
    IclSha256(data.data(), data.size(), ours);
    benchmark::DoNotOptimize(ours);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetLabel(_IclSha256HasShaExtensions() ? "SHA extensions" : "portable");
}

void Sha256IclPortable(benchmark::State& state) {
  const std::vector<u8>& data = ShaData();
  for (auto _ : state) {
    u32 hash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    _IclSha256CompressBlocksPortable(hash, data.data(), data.size() / 64);
    benchmark::DoNotOptimize(hash);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void Sha256Openssl(benchmark::State& state) {
  const std::vector<u8>& data = ShaData();
  u8 digest[32];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void RsaVerifyIcl(benchmark::State& state) {
  const RsaSetup& rsa = Rsa();
  if (_IclVerifyRsaSignature(rsa.header, rsa.message.data(), 64) != ICL_SUCCESS ||
      !OpensslVerify(rsa)) {
    Fail("the signature does not verify");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(_IclVerifyRsaSignature(rsa.header, rsa.message.data(), 64));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void RsaVerifyOpenssl(benchmark::State& state) {
  const RsaSetup& rsa = Rsa();
  for (auto _ : state) benchmark::DoNotOptimize(OpensslVerify(rsa));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(Sha256Icl)->Name("Sha256/Icl");
BENCHMARK(Sha256IclPortable)->Name("Sha256/IclPortable");
BENCHMARK(Sha256Openssl)->Name("Sha256/OpenSSL");
BENCHMARK(RsaVerifyIcl)->Name("RsaVerify/Icl");
BENCHMARK(RsaVerifyOpenssl)->Name("RsaVerify/OpenSSL");

}  // namespace

BENCHMARK_MAIN();
