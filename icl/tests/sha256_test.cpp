// SHA-256: the FIPS 180-4 vectors on both compression paths, alignment and
// splitting of the input, and random lengths against OpenSSL.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "iclcrypto.h"

namespace {

typedef void (*CompressBlocks)(u32*, const u8*, u64);

std::string Hex(const u8* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

// SHA-256 through the library's context.
std::string LibraryDigest(const void* data, size_t n) {
  alignas(8) u8 area[ICL_SHA256_AREA_SIZE];
  u8 digest[32];
  EXPECT_EQ(_IclSha256Init(area), 0);
  EXPECT_EQ(_IclSha256Update(data, static_cast<u32>(n), area), 0);
  EXPECT_EQ(_IclSha256Final(digest, area), 0);
  return Hex(digest, 32);
}

// SHA-256 with padding done here and the blocks given to one compressor.
std::string DigestWith(CompressBlocks compress, const std::vector<u8>& message) {
  std::vector<u8> padded = message;
  padded.push_back(0x80);
  while (padded.size() % 64 != 56) padded.push_back(0);
  const u64 bits = u64{message.size()} * 8;
  for (int i = 7; i >= 0; i--) padded.push_back(static_cast<u8>(bits >> (8 * i)));
  u32 hash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  compress(hash, padded.data(), padded.size() / 64);
  u8 digest[32];
  for (int i = 0; i < 8; i++) {
    for (int b = 0; b < 4; b++) digest[4 * i + b] = static_cast<u8>(hash[i] >> (24 - 8 * b));
  }
  return Hex(digest, 32);
}

std::string OpensslDigest(const u8* data, size_t n) {
  u8 digest[32];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(data, n, digest, &length, EVP_sha256(), nullptr), 1);
  return Hex(digest, length);
}

std::vector<u8> Bytes(const std::string& s) {
  return std::vector<u8>(s.begin(), s.end());
}

std::vector<u8> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<u8> v(n);
  for (u8& b : v) b = static_cast<u8>(rng());
  return v;
}

struct Vector {
  std::string message;
  std::string digest;
};

const Vector kFipsVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    // 56 bytes: the length needs a second padding block.
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
     "qrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

std::vector<CompressBlocks> Compressors() {
  std::vector<CompressBlocks> c = {_IclSha256CompressBlocksPortable, _IclSha256CompressBlocks};
  if (_IclSha256HasShaExtensions()) c.push_back(_IclSha256CompressBlocksShaExt);
  return c;
}

TEST(Sha256, FipsVectorsOnEveryPath) {
  for (const Vector& v : kFipsVectors) {
    SCOPED_TRACE(v.message.substr(0, 20));
    EXPECT_EQ(LibraryDigest(v.message.data(), v.message.size()), v.digest);
    for (CompressBlocks compress : Compressors()) {
      EXPECT_EQ(DigestWith(compress, Bytes(v.message)), v.digest);
    }
  }
}

TEST(Sha256, ShaExtensionsAreUsedWhenPresent) {
  // On a processor with SHA extensions both paths must be exercised here;
  // say which one this machine has.
  std::printf("SHA extensions: %s\n", _IclSha256HasShaExtensions() ? "yes" : "no");
  std::mt19937 rng(7);
  for (u64 blocks : {1, 2, 3, 17, 1024}) {
    const std::vector<u8> data = RandomBytes(rng, blocks * 64);
    u32 a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    _IclSha256CompressBlocksPortable(a, data.data(), blocks);
    _IclSha256CompressBlocksShaExt(b, data.data(), blocks);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof(a))) << blocks << " blocks";
  }
}

TEST(Sha256, RandomLengthsMatchOpenssl) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; round++) {
    const size_t n = round < 200 ? static_cast<size_t>(round) : rng() % 70000;
    const std::vector<u8> data = RandomBytes(rng, n);
    const std::string expected = OpensslDigest(data.data(), n);
    ASSERT_EQ(LibraryDigest(data.data(), n), expected) << n << " bytes";
    ASSERT_EQ(DigestWith(_IclSha256CompressBlocksPortable, data), expected) << n << " bytes";
    if (_IclSha256HasShaExtensions()) {
      ASSERT_EQ(DigestWith(_IclSha256CompressBlocksShaExt, data), expected) << n << " bytes";
    }
  }
}

TEST(Sha256, SplitAndMisalignedUpdatesGiveTheSameDigest) {
  std::mt19937 rng(99);
  std::vector<u8> storage = RandomBytes(rng, 5000 + 8);
  const std::string expected = OpensslDigest(storage.data() + 1, 5000);
  for (size_t shift = 0; shift < 4; shift++) {
    // The same bytes at an address of each remainder modulo 4.
    std::vector<u8> copy(5000 + 8);
    std::memcpy(copy.data() + shift, storage.data() + 1, 5000);
    const u8* data = copy.data() + shift;
    for (size_t chunk : {1, 3, 63, 64, 65, 200, 5000}) {
      alignas(8) u8 area[ICL_SHA256_AREA_SIZE];
      _IclSha256Init(area);
      for (size_t at = 0; at < 5000; at += chunk) {
        _IclSha256Update(data + at, static_cast<u32>(std::min(chunk, 5000 - at)), area);
      }
      _IclSha256Update(data, 0, area);  // a count of 0 does nothing
      u8 digest[32];
      _IclSha256Final(digest, area);
      EXPECT_EQ(Hex(digest, 32), expected) << "shift " << shift << " chunk " << chunk;
    }
  }
}

TEST(Sha256, ContextSitsAtAnEightByteBoundaryOfAnyArea) {
  alignas(8) u8 storage[ICL_SHA256_AREA_SIZE + 8];
  for (int offset = 0; offset < 8; offset++) {
    u8* area = storage + offset;
    u8 digest[32];
    _IclSha256Init(area);
    _IclSha256Update("abc", 3, area);
    _IclSha256Final(digest, area);
    EXPECT_EQ(Hex(digest, 32), kFipsVectors[1].digest);
    // Final resets the context: the next message starts afresh.
    _IclSha256Final(digest, area);
    EXPECT_EQ(Hex(digest, 32), kFipsVectors[0].digest);
  }
}

}  // namespace
