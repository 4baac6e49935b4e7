// Signed test modules for the image-check tests, made with the openssl
// command line and the test keys of icl/testdata, from the module layout
// alone (nothing here uses the library's own hashing or RSA code).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "naltypes.h"

namespace icl_test {

// A directory of its own under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

std::vector<u8> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<u8>& bytes);

// testdata/keyN.pem, N = 1..8.
std::string KeyPath(int key);
// Key N's public half as the library holds keys: the modulus least
// significant byte first, then the exponent (4 bytes, little-endian).
std::vector<u8> PublicKeyBytes(int key);

inline constexpr u32 kHeaderSize = 644;
inline constexpr u32 kTrailerOffset = 660;

struct ModuleSpec {
  u32 size = 4096;        // D, the module's bytes
  bool trailing = false;  // the header at D - 660 rather than at 0
  int key = 1;            // signs, and its public half goes into the header
  u32 module_type = 6;
  u32 header_dwords = 161;
  u32 vendor = 0x7E57;
  u32 key_dwords = 64;
  u32 modulus_dwords = 64;
  u32 exponent_dwords = 1;
  std::optional<u32> module_dwords;  // default D / 4
  u32 firmware_code_point = 0x200;
  u32 flash_code_point = 0;
  u32 seed = 1;  // varies the body bytes
};

inline ModuleSpec Spec(u32 size, bool trailing, int key = 1, u32 seed = 1) {
  ModuleSpec spec;
  spec.size = size;
  spec.trailing = trailing;
  spec.key = key;
  spec.seed = seed;
  return spec;
}

// Offset of the header in a module of D bytes.
inline u32 HeaderOffset(u32 size, bool trailing) {
  return trailing ? size - kTrailerOffset : 0;
}

// A module laid out and signed (PKCS#1 v1.5, SHA-256) as the library expects.
std::vector<u8> BuildModule(const ModuleSpec& spec);

// The signed message of a module: header bytes 0-127, then the body (for a
// trailing header: the 16 bytes before S, then bytes 0 to S - 660).
std::vector<u8> SignedMessage(const std::vector<u8>& module, bool trailing);

// The PKCS#1 v1.5 encoded message (256 bytes, big-endian) of a message:
// 00 01 FF..FF 00 DigestInfo SHA-256(message).
std::vector<u8> EncodedMessage(const std::vector<u8>& message);

// Replaces the module's signature with the raw RSA signature (no padding)
// of the 256-byte block (big-endian, below the modulus), made with key N.
void SignRawBlock(std::vector<u8>& module, bool trailing, const std::vector<u8>& block, int key);

// Signs the module's signed message again with key N, after a test changed
// the module.
void Resign(std::vector<u8>& module, bool trailing, int key);

// openssl dgst -sha256 -verify over the module's signed message and
// signature, with key N's public half.
bool OpensslVerifies(const std::vector<u8>& module, bool trailing, int key);

void WriteLe32(u8* p, u32 value);

}  // namespace icl_test
