#include "module_builder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace icl_test {
namespace {

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("command failed: " + command);
  }
}

u32 ReadLe32(const u8* p) {
  return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
}

std::vector<u8> HexToBytes(const std::string& hex) {
  std::vector<u8> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The signature as openssl writes it (big-endian) into the header (least
// significant byte first).
void StoreSignature(std::vector<u8>& module, bool trailing, const std::vector<u8>& signature) {
  if (signature.size() != 256) throw std::runtime_error("signature is not 256 bytes");
  u8* header = module.data() + HeaderOffset(static_cast<u32>(module.size()), trailing);
  for (int i = 0; i < 256; i++) header[388 + i] = signature[255 - i];
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/icl_test_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<u8> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<u8>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteLe32(u8* p, u32 value) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(value >> (8 * i));
}

std::string KeyPath(int key) {
  return std::string(ICL_TESTDATA_DIR) + "/key" + std::to_string(key) + ".pem";
}

std::vector<u8> PublicKeyBytes(int key) {
  static std::map<int, std::vector<u8>> cache;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  TempDir dir;
  Run("openssl rsa -in " + KeyPath(key) + " -noout -modulus -out " + dir.Path("modulus"));
  std::vector<u8> text = ReadFile(dir.Path("modulus"));
  std::string line(text.begin(), text.end());
  const std::string prefix = "Modulus=";
  if (line.rfind(prefix, 0) != 0) throw std::runtime_error("unexpected modulus output");
  std::string hex = line.substr(prefix.size());
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  std::vector<u8> modulus = HexToBytes(hex);
  if (modulus.size() != 256) throw std::runtime_error("modulus is not 2048 bits");
  std::vector<u8> bytes(modulus.rbegin(), modulus.rend());
  bytes.insert(bytes.end(), {0x01, 0x00, 0x01, 0x00});  // 65537
  return cache[key] = bytes;
}

std::vector<u8> SignedMessage(const std::vector<u8>& module, bool trailing) {
  const u32 d = static_cast<u32>(module.size());
  const u8* header = module.data() + HeaderOffset(d, trailing);
  // A header may claim any size: sign what of it lies inside the module.
  const u64 claimed = u64{ReadLe32(header + 24)} * 4;
  const u32 smallest = trailing ? kTrailerOffset : kHeaderSize;
  const u32 s = claimed > d || claimed < smallest ? d : static_cast<u32>(claimed);
  std::vector<u8> message(header, header + 128);
  if (trailing) {
    message.insert(message.end(), module.begin() + (s - 16), module.begin() + s);
    message.insert(message.end(), module.begin(), module.begin() + (s - kTrailerOffset));
  } else {
    message.insert(message.end(), module.begin() + kHeaderSize, module.begin() + s);
  }
  return message;
}

void Resign(std::vector<u8>& module, bool trailing, int key) {
  TempDir dir;
  WriteFile(dir.Path("message"), SignedMessage(module, trailing));
  Run("openssl dgst -sha256 -sign " + KeyPath(key) + " -out " + dir.Path("signature") + " " +
      dir.Path("message"));
  StoreSignature(module, trailing, ReadFile(dir.Path("signature")));
}

std::vector<u8> BuildModule(const ModuleSpec& spec) {
  std::vector<u8> module(spec.size);
  u32 x = spec.seed * 2654435761u + 12345;
  for (u8& b : module) {
    x = x * 1103515245u + 12345;
    b = static_cast<u8>(x >> 16);
  }
  u8* header = module.data() + HeaderOffset(spec.size, spec.trailing);
  std::fill(header, header + kHeaderSize, 0);
  WriteLe32(header + 0, spec.module_type);
  WriteLe32(header + 4, spec.header_dwords);
  WriteLe32(header + 16, spec.vendor);
  WriteLe32(header + 24, spec.module_dwords.value_or(spec.size / 4));
  WriteLe32(header + 28, spec.key_dwords);
  WriteLe32(header + 32, spec.modulus_dwords);
  WriteLe32(header + 36, spec.exponent_dwords);
  WriteLe32(header + 48, spec.firmware_code_point);
  WriteLe32(header + 52, spec.flash_code_point);
  const std::vector<u8> key = PublicKeyBytes(spec.key);
  std::copy(key.begin(), key.end(), header + 128);
  Resign(module, spec.trailing, spec.key);
  return module;
}

std::vector<u8> EncodedMessage(const std::vector<u8>& message) {
  TempDir dir;
  WriteFile(dir.Path("message"), message);
  Run("openssl dgst -sha256 -binary -out " + dir.Path("digest") + " " + dir.Path("message"));
  const std::vector<u8> digest = ReadFile(dir.Path("digest"));
  static const u8 kDigestInfo[19] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  std::vector<u8> em = {0x00, 0x01};
  em.insert(em.end(), 202, 0xFF);
  em.push_back(0x00);
  em.insert(em.end(), kDigestInfo, kDigestInfo + 19);
  em.insert(em.end(), digest.begin(), digest.end());
  return em;
}

void SignRawBlock(std::vector<u8>& module, bool trailing, const std::vector<u8>& block, int key) {
  TempDir dir;
  WriteFile(dir.Path("block"), block);
  // The raw private-key operation (block^d mod n): OpenSSL 3 offers it as
  // an unpadded decryption.
  Run("openssl pkeyutl -decrypt -inkey " + KeyPath(key) + " -pkeyopt rsa_padding_mode:none -in " +
      dir.Path("block") + " -out " + dir.Path("signature"));
  StoreSignature(module, trailing, ReadFile(dir.Path("signature")));
}

bool OpensslVerifies(const std::vector<u8>& module, bool trailing, int key) {
  TempDir dir;
  WriteFile(dir.Path("message"), SignedMessage(module, trailing));
  const u8* header = module.data() + HeaderOffset(static_cast<u32>(module.size()), trailing);
  std::vector<u8> signature(256);
  for (int i = 0; i < 256; i++) signature[i] = header[388 + 255 - i];
  WriteFile(dir.Path("signature"), signature);
  Run("openssl rsa -in " + KeyPath(key) + " -pubout -out " + dir.Path("public.pem"));
  const std::string verify = "openssl dgst -sha256 -verify " + dir.Path("public.pem") +
                             " -signature " + dir.Path("signature") + " " + dir.Path("message") +
                             " >/dev/null 2>&1";
  return std::system(verify.c_str()) == 0;
}

}  // namespace icl_test
