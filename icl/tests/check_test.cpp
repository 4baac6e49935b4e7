// The three checks of a signed module: manifest fields, public key and
// signature, with the openssl command line as the independent oracle of
// every signature verdict.
#include <gtest/gtest.h>

#include <cstring>

#include "iclint.h"
#include "test_util.h"

namespace icl_test {
namespace {

// A context over a single signed module on an adapter of the given type.
class OneModule {
 public:
  OneModule(u32 mac_type, NAL_FLASH_MODULES module, std::vector<u8> bytes) : module_(module) {
    adapter_.mac_type = mac_type;
    adapter_.flash[module] = std::move(bytes);
    adapter_.signed_modules = {module};
    EXPECT_EQ(IclInitializeAdapterCtx(adapter_.handle(), TRUE, &ctx_), ICL_SUCCESS);
  }
  ~OneModule() { IclReleaseAdapterCtx(ctx_); }
  NAL_STATUS Manifest() { return IclVerifyModuleManifest(ctx_, module_); }
  NAL_STATUS Key() { return IclVerifyPublicKey(ctx_, module_); }
  NAL_STATUS Signature() { return IclVerifySignature(ctx_, module_); }
  ICL_ADAPTER_CONTEXT* ctx() { return ctx_; }

 private:
  FakeAdapter adapter_;
  NAL_FLASH_MODULES module_;
  ICL_ADAPTER_CONTEXT* ctx_ = nullptr;
};

struct KeyCase {
  u32 mac_type;
  NAL_FLASH_MODULES module;
  bool trailing;
  int key;  // built-in entry the MAC type selects
};

// Every entry of the key table, and where each module keeps its header.
const KeyCase kKeyCases[] = {
    {68, 20, false, 1},      {69, 20, false, 1},     {0x30004, 7, true, 2},  {0x30005, 9, false, 3},
    {0x30006, 1, true, 4},   {0x50001, 14, true, 5}, {0x50003, 2, true, 6},  {0x70002, 7, true, 7},
    {0x70002, 14, false, 8}, {0x70002, 16, true, 8}, {0x30004, 19, true, 2}, {0x50001, 18, true, 5},
};

TEST(IclChecks, ModulesSignedWithTheirTypesKeyPassEveryCheck) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "MAC type 0x" << c.mac_type << " module " << std::dec << c.module);
    std::vector<u8> bytes = BuildModule(Spec(6000, c.trailing, c.key, c.module));
    ASSERT_TRUE(OpensslVerifies(bytes, c.trailing, c.key));
    OneModule m(c.mac_type, c.module, bytes);
    EXPECT_EQ(m.Manifest(), ICL_SUCCESS);
    EXPECT_EQ(m.Key(), ICL_SUCCESS);
    EXPECT_EQ(m.Signature(), ICL_SUCCESS);
  }
}

TEST(IclChecks, AnotherEntrysKeyFailsOnlyThePublicKeyCheck) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "MAC type 0x" << c.mac_type << " module " << std::dec << c.module);
    const int other = c.key % 8 + 1;
    OneModule m(c.mac_type, c.module, BuildModule(Spec(6000, c.trailing, other, c.module)));
    EXPECT_EQ(m.Manifest(), ICL_SUCCESS);
    EXPECT_EQ(m.Key(), ICL_VERIFICATION_FAILED);
    EXPECT_EQ(m.Signature(), ICL_SUCCESS);  // valid, with the header's own key
  }
}

TEST(IclChecks, PublicKeyCheckComparesModulusThenExponent) {
  CaptureDebugOutput();
  std::vector<u8> bytes = BuildModule(Spec(4096, false, 1));
  bytes[384] = 3;  // exponent 65537 -> 65539
  OneModule m(68, 20, bytes);
  EXPECT_EQ(m.Key(), ICL_VERIFICATION_FAILED);
  EXPECT_NE(TakeDebugOutput().find("Public Key Exponent verification failed."), std::string::npos);
  OneModule unknown(0x10001, 20, BuildModule(Spec(4096, false, 1)));
  EXPECT_EQ(unknown.Key(), ICL_ADAPTER_NOT_SUPPORTED);
}

TEST(IclChecks, ReplacedKeyEntryIsTheOneExpected) {
  std::vector<u8> bytes = BuildModule(Spec(4096, false, 3));
  OneModule m(68, 20, bytes);
  EXPECT_EQ(m.Key(), ICL_VERIFICATION_FAILED);
  const std::vector<u8> key3 = PublicKeyBytes(3);
  ASSERT_EQ(IclSetExpectedPublicKey(1, key3.data()), ICL_SUCCESS);
  EXPECT_EQ(m.Key(), ICL_SUCCESS);
  EXPECT_EQ(IclSetExpectedPublicKey(0, key3.data()), ICL_INVALID_PARAMETER);
  EXPECT_EQ(IclSetExpectedPublicKey(9, key3.data()), ICL_INVALID_PARAMETER);
  EXPECT_EQ(IclSetExpectedPublicKey(2, nullptr), ICL_INVALID_PARAMETER);
}

TEST(IclChecks, DefaultKeysAreTheTestKeysPublicHalves) {
  for (int entry = 1; entry <= 8; entry++) {
    const std::vector<u8> key = PublicKeyBytes(entry);
    EXPECT_EQ(0, std::memcmp(Global_IclPublicKeys[entry - 1], key.data(), 260)) << entry;
  }
}

struct ManifestCase {
  const char* name;
  void (*change)(ModuleSpec&);
  NAL_STATUS expected;
  const char* message;
};

TEST(IclChecks, ManifestFieldsAreCheckedInOrder) {
  const ManifestCase cases[] = {
      {"valid", [](ModuleSpec&) {}, ICL_SUCCESS, nullptr},
      {"module type", [](ModuleSpec& s) { s.module_type = 5; }, ICL_VERIFICATION_FAILED,
       "Invalid CSS Header module type 5"},
      {"header length", [](ModuleSpec& s) { s.header_dwords = 160; }, ICL_VERIFICATION_FAILED,
       "Invalid CSS Header length 160 DWORDS"},
      {"key size", [](ModuleSpec& s) { s.key_dwords = 63; }, ICL_VERIFICATION_FAILED,
       "Invalid CSS Header key size 63 DWORDS"},
      {"modulus size", [](ModuleSpec& s) { s.modulus_dwords = 65; }, ICL_VERIFICATION_FAILED,
       "Invalid CSS Header key modulus size 65 DWORDS"},
      {"exponent size", [](ModuleSpec& s) { s.exponent_dwords = 2; }, ICL_VERIFICATION_FAILED,
       "Invalid CSS Header key exponent size 2 DWORDS"},
      {"vendor", [](ModuleSpec& s) { s.vendor = 0x1234; }, ICL_VERIFICATION_FAILED,
       "Unexpected CSS Header vendor 0x00001234"},
      {"first check wins", [](ModuleSpec& s) { s.vendor = 0x1234, s.header_dwords = 1; },
       ICL_VERIFICATION_FAILED, "Invalid CSS Header length 1 DWORDS"},
      {"S above D", [](ModuleSpec& s) { s.module_dwords = 4096 / 4 + 1; }, ICL_VERIFICATION_FAILED,
       "is greater than max expected 0x00001000"},
      // 0x40000400 dwords are 0x100001000 bytes: in 32 bits they would wrap
      // to 0x1000, the module's size.
      {"S wraps in 32 bits", [](ModuleSpec& s) { s.module_dwords = 0x40000400; },
       ICL_VERIFICATION_FAILED, "Module size from CSS Header 0x100001000 is greater"},
      {"S below D", [](ModuleSpec& s) { s.module_dwords = 3000 / 4; }, ICL_SUCCESS, nullptr},
      {"flash code point 0 is not checked", [](ModuleSpec& s) { s.flash_code_point = 0; },
       ICL_SUCCESS, nullptr},
      {"flash code point at 644", [](ModuleSpec& s) { s.flash_code_point = 322; }, ICL_SUCCESS,
       nullptr},
      {"flash code point at S", [](ModuleSpec& s) { s.flash_code_point = 2048; }, ICL_SUCCESS,
       nullptr},
      {"flash code point in the header", [](ModuleSpec& s) { s.flash_code_point = 321; },
       ICL_VERIFICATION_FAILED, "Invalid CSS Header, flash code point outside of module"},
      {"flash code point past S", [](ModuleSpec& s) { s.flash_code_point = 2049; },
       ICL_VERIFICATION_FAILED, "flash code point outside of module"},
      {"flash code point wraps in 32 bits", [](ModuleSpec& s) { s.flash_code_point = 0x80000200; },
       ICL_VERIFICATION_FAILED, "flash code point outside of module"},
      {"firmware code point 0", [](ModuleSpec& s) { s.firmware_code_point = 0; },
       ICL_VERIFICATION_FAILED, "Invalid CSS Header, firmware code point outside of module"},
      {"firmware code point past S", [](ModuleSpec& s) { s.firmware_code_point = 2049; },
       ICL_VERIFICATION_FAILED, "firmware code point outside of module"},
      {"firmware code point at S", [](ModuleSpec& s) { s.firmware_code_point = 2048; }, ICL_SUCCESS,
       nullptr},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleSpec spec = Spec(4096, false);
    c.change(spec);
    CaptureDebugOutput();
    OneModule m(68, 20, BuildModule(spec));
    TakeDebugOutput();
    EXPECT_EQ(m.Manifest(), c.expected);
    if (c.message != nullptr) {
      EXPECT_NE(TakeDebugOutput().find(c.message), std::string::npos);
    }
  }
}

TEST(IclChecks, FirmwareCodePointCountsInBytesForOneModuleOfOneType) {
  // 3000 is inside a 4096-byte module as bytes, outside as 16-bit words.
  ModuleSpec spec = Spec(4096, false, 6);
  spec.firmware_code_point = 3000;
  const std::vector<u8> bytes = BuildModule(spec);
  EXPECT_EQ(OneModule(0x50003, 20, bytes).Manifest(), ICL_SUCCESS);
  EXPECT_EQ(OneModule(0x50001, 20, bytes).Manifest(), ICL_VERIFICATION_FAILED);
  EXPECT_EQ(OneModule(0x50003, 21, bytes).Manifest(), ICL_VERIFICATION_FAILED);
}

// A signature case: how the module is spoiled, and which lines say so.
struct SignatureCase {
  const char* name;
  void (*spoil)(std::vector<u8>& module, bool trailing);
  const char* message;
  const char* also = nullptr;  // a second line the checks that go on print
};

void SignBlock(std::vector<u8>& module, bool trailing, void (*edit)(std::vector<u8>&)) {
  std::vector<u8> em = EncodedMessage(SignedMessage(module, trailing));
  edit(em);
  SignRawBlock(module, trailing, em, 1);
}

TEST(IclChecks, SignatureVerdictsAgreeWithOpenssl) {
  const SignatureCase cases[] = {
      {"valid", [](std::vector<u8>&, bool) {}, nullptr},
      {"valid through a raw signature",
       [](std::vector<u8>& m, bool t) { SignBlock(m, t, [](std::vector<u8>&) {}); }, nullptr},
      // The encoded message is 00 01, FF at 2 to 203, 00 at 204, the
      // DigestInfo at 205 to 223 and the hash at 224 to 255.
      {"padding byte not FF",
       [](std::vector<u8>& m, bool t) {
         SignBlock(m, t, [](std::vector<u8>& em) { em[100] = 0xFE; });
       },
       "Decrypted signature padding incorrect"},
      {"first padding byte not FF",
       [](std::vector<u8>& m, bool t) {
         SignBlock(m, t, [](std::vector<u8>& em) { em[2] = 0xFE; });
       },
       "Decrypted signature padding incorrect"},
      {"last padding byte not FF",
       [](std::vector<u8>& m, bool t) {
         SignBlock(m, t, [](std::vector<u8>& em) { em[203] = 0x7F; });
       },
       "Decrypted signature padding incorrect"},
      // A bad padding does not stop the checks after it.
      {"bad padding and a wrong hash",
       [](std::vector<u8>& m, bool t) {
         SignBlock(m, t, [](std::vector<u8>& em) { em[150] = 0, em[240] ^= 0x10; });
       },
       "Decrypted signature padding incorrect",
       "Decrypted signature Hash does not match valid data"},
      {"leading byte not 0",
       [](std::vector<u8>& m, bool t) { SignBlock(m, t, [](std::vector<u8>& em) { em[0] = 1; }); },
       "Decrypted signature id incorrect"},
      {"block type 2",
       [](std::vector<u8>& m, bool t) { SignBlock(m, t, [](std::vector<u8>& em) { em[1] = 2; }); },
       "Decrypted signature id incorrect"},
      {"block type 0",
       [](std::vector<u8>& m, bool t) { SignBlock(m, t, [](std::vector<u8>& em) { em[1] = 0; }); },
       "Decrypted signature id incorrect"},
      {"no separator",
       [](std::vector<u8>& m, bool t) {
         SignBlock(m, t, [](std::vector<u8>& em) { em[204] = 1; });
       },
       "Decrypted signature id incorrect"},
      {"separator FF, padding one byte longer",
       [](std::vector<u8>& m, bool t) {
         SignBlock(m, t, [](std::vector<u8>& em) { em[204] = 0xFF; });
       },
       "Decrypted signature id incorrect"},
      {"other DigestInfo",
       [](std::vector<u8>& m, bool t) {
         SignBlock(m, t, [](std::vector<u8>& em) { em[205 + 14] = 0x02; });  // SHA-384's OID
       },
       "Decrypted signature Hash id incorrect"},
      {"wrong hash",
       [](std::vector<u8>& m, bool t) {
         SignBlock(m, t, [](std::vector<u8>& em) { em[255] ^= 1; });
       },
       "Decrypted signature Hash does not match valid data"},
      {"body changed after signing", [](std::vector<u8>& m, bool t) { m[t ? 10 : 1000] ^= 0x40; },
       "Decrypted signature Hash does not match valid data"},
      {"signed part of the header changed",
       [](std::vector<u8>& m, bool t) { m[HeaderOffset(static_cast<u32>(m.size()), t) + 60] ^= 1; },
       "Decrypted signature Hash does not match valid data"},
      // Fails as "not below the modulus" or in the decrypted block.
      {"signed with another key", [](std::vector<u8>& m, bool t) { Resign(m, t, 2); }, ""},
      {"signature equal to the modulus",
       [](std::vector<u8>& m, bool t) {
         u8* h = m.data() + HeaderOffset(static_cast<u32>(m.size()), t);
         std::memcpy(h + 388, h + 128, 256);
       },
       "Signature is not below the key modulus"},
  };
  for (bool trailing : {false, true}) {
    for (const SignatureCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (trailing ? ", trailing" : ", leading"));
      std::vector<u8> bytes = BuildModule(Spec(5000, trailing, 1, 3));
      c.spoil(bytes, trailing);
      const bool openssl = OpensslVerifies(bytes, trailing, 1);
      CaptureDebugOutput();
      OneModule m(68, trailing ? 7 : 20, bytes);
      const NAL_STATUS status = m.Signature();
      EXPECT_EQ(status == ICL_SUCCESS, openssl) << std::hex << status;
      EXPECT_EQ(status, c.message ? ICL_VERIFICATION_FAILED : ICL_SUCCESS);
      const std::string out = TakeDebugOutput();
      if (c.message) {
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
      }
      if (c.also) {
        EXPECT_NE(out.find(c.also), std::string::npos) << out;
      }
    }
  }
}

TEST(IclChecks, SignedSizeBoundsTheMessage) {
  struct Case {
    bool trailing;
    u32 dwords;
    NAL_STATUS expected;
  };
  const Case cases[] = {
      {false, 0, ICL_VERIFICATION_FAILED},
      {false, 160, ICL_VERIFICATION_FAILED},
      {false, 161, ICL_SUCCESS},
      {false, 8192 / 4 + 1, ICL_VERIFICATION_FAILED},
      {false, 0x40000800, ICL_VERIFICATION_FAILED},  // wraps to D in 32 bits
      {true, 164, ICL_VERIFICATION_FAILED},
      {true, 165, ICL_SUCCESS},
      {true, 6000 / 4, ICL_SUCCESS},
      {true, 8192 / 4, ICL_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dwords << " dwords" << (c.trailing ? ", trailing" : ""));
    ModuleSpec spec = Spec(8192, c.trailing);
    spec.module_dwords = c.dwords;
    spec.firmware_code_point = 322;
    const u64 s = u64{c.dwords} * 4;
    std::vector<u8> bytes;
    if (s <= 8192 && s >= (c.trailing ? 660u : 644u)) {
      bytes = BuildModule(spec);
      EXPECT_EQ(OpensslVerifies(bytes, c.trailing, 1), c.expected == ICL_SUCCESS);
    } else {  // no message to sign: any signature
      spec.module_dwords = 8192 / 4;
      bytes = BuildModule(spec);
      WriteLe32(bytes.data() + HeaderOffset(8192, c.trailing) + 24, c.dwords);
    }
    OneModule m(68, c.trailing ? 7 : 20, bytes);
    EXPECT_EQ(m.Signature(), c.expected);
  }
}

TEST(IclChecks, HeaderKeyWithExponentOneOnlyFailsThePublicKeyCheck) {
  // With exponent 1, a "signature" equal to the encoded message verifies:
  // the signature check alone authenticates nothing.
  std::vector<u8> bytes = BuildModule(Spec(4096, false));
  u8* header = bytes.data();
  WriteLe32(header + 384, 1);
  const std::vector<u8> em = EncodedMessage(SignedMessage(bytes, false));
  for (int i = 0; i < 256; i++) header[388 + i] = em[255 - i];
  OneModule m(68, 20, bytes);
  EXPECT_EQ(m.Signature(), ICL_SUCCESS);
  EXPECT_EQ(m.Key(), ICL_VERIFICATION_FAILED);
}

TEST(IclChecks, DigestMismatchPrintsBothHashesInStoredOrder) {
  std::vector<u8> bytes = BuildModule(Spec(4096, false));
  bytes[2000] ^= 1;
  const std::vector<u8> em_good =
      EncodedMessage(SignedMessage(BuildModule(Spec(4096, false)), false));
  const std::vector<u8> em_now = EncodedMessage(SignedMessage(bytes, false));
  auto stored = [](const std::vector<u8>& em) {  // the digest reversed, as hex
    std::string s;
    char hex[3];
    for (int i = 255; i >= 224; i--) {
      std::snprintf(hex, sizeof(hex), "%02X", em[i]);
      s += hex;
    }
    return s;
  };
  CaptureDebugOutput();
  OneModule m(68, 20, bytes);
  EXPECT_EQ(m.Signature(), ICL_VERIFICATION_FAILED);
  const std::string out = TakeDebugOutput();
  EXPECT_NE(out.find("Calculated Hash : " + stored(em_now)), std::string::npos) << out;
  EXPECT_NE(out.find("Signature  Hash : " + stored(em_good)), std::string::npos) << out;
}

TEST(IclChecks, LomOromPointerWarning) {
  struct Case {
    u32 mac_type;
    NAL_FLASH_MODULES module;
    u16 word10, pointer;
    bool warns;
  };
  const Case cases[] = {
      {0x30004, 7, 0x0800, 0x1234, true},  {0x70002, 7, 0x0FFF, 0x0001, true},
      {0x30004, 7, 0x0800, 0x7FFF, false}, {0x30004, 7, 0x0800, 0x0000, false},
      {0x30004, 7, 0x0000, 0x1234, false}, {0x30004, 20, 0x0800, 0x1234, false},
      {0x30006, 7, 0x0800, 0x1234, false}, {68, 7, 0x0800, 0x1234, false},
  };
  for (const Case& c : cases) {
    FakeAdapter adapter;
    adapter.mac_type = c.mac_type;
    adapter.shadow_ram[0x10] = c.word10;
    adapter.pointer_offsets[7] = 0x05;
    adapter.shadow_ram[0x05] = c.pointer;
    ICL_ADAPTER_CONTEXT ctx = {};
    ctx.AdapterHandle = adapter.handle();
    ::testing::internal::CaptureStdout();
    _IclCheckLomOromPointer(&ctx, c.module);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out == "Probably incorrect NVM - LomBit is set and Pointer to OROM is VALID!\n",
              c.warns)
        << std::hex << c.mac_type << " " << c.module << " " << c.word10 << " " << c.pointer;
  }
}

}  // namespace
}  // namespace icl_test
