// IPsec defaults and the current SA of the adapter's SA table, the default feature parameter,
// the adapter's transmit context and MAC addresses derived from a base address.
#include <cstring>

#include "device_ops_i.h"
#include "nalapi.h"
#include "nalos.h"

namespace {

// The test association the IPsec offload tests send with by default. It protects nothing:
// the frames go out and come back on the adapter under test. Its key is a setting
// (DIAG_IPSEC_TEST_KEY, 32 hex digits) with this default.
constexpr u32 kDefaultTestSaKey[4] = {0x3C1A5F27, 0x91D04E8B, 0x6AB2C713, 0xE58F09D4};
constexpr char kTestSaKeySetting[] = "DIAG_IPSEC_TEST_KEY";
// The Macshield tests' default key of both directions, the setting
// DIAG_MACSHIELD_TEST_KEY with this default.
constexpr u32 kDefaultMacshieldKey[4] = {0x6B2E41D9, 0x0F73C85A, 0xD41967BE, 0x29A5F031};
constexpr char kMacshieldKeySetting[] = "DIAG_MACSHIELD_TEST_KEY";

// A test key: the setting when it holds exactly 32 hex digits, else the default.
void TestKey(const char* Setting, const u32 Default[4], u32 Key[4]) {
  std::memcpy(Key, Default, 4 * sizeof(u32));
  char Text[40] = {};
  if (NalGetEnvironmentVariable(Setting, Text, sizeof(Text)) == nullptr) {
    return;
  }
  u32 Parsed[4] = {};
  for (u32 i = 0; i < 32; i++) {
    const char c = Text[i];
    const int Digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (Digit < 0) {
      return;
    }
    Parsed[i / 8] = Parsed[i / 8] << 4 | static_cast<u32>(Digit);
  }
  if (Text[32] == '\0') {
    std::memcpy(Key, Parsed, sizeof(Parsed));
  }
}
constexpr u32 kTestSaSalt = 0x5A17C0DE;
constexpr u32 kTestSaDestination = 0xFFFFFFFF;
constexpr u32 kTestSaSpi = 1;

constexpr u32 kDefaultFeatureParameter = 560;

// The adapter's selected SA, or NULL when the handle is bad, there is no array or the index
// lies outside it.
NAL_IPSEC_SA* SelectedSa(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return nullptr;
  }
  NAL_IPSEC_SA_TABLE& Table = _NalHandleToStructurePtr(Handle)->IpSecSaTable;
  if (Table.Sa == nullptr || Index >= NalGetMaxIpSecSaCount(Handle)) {
    return nullptr;
  }
  return &Table.Sa[Index];
}

}  // namespace

NAL_STATUS _NalSetDefaultIpSecSaTable(NAL_ADAPTER_HANDLE Handle) {
  const u32 Count = NalGetMaxIpSecSaCount(Handle);
  const u64 Bytes = u64{Count} * sizeof(NAL_IPSEC_SA);
  if (Count == 0 || Bytes > 0xFFFFFFFF) {
    return NAL_SUCCESS;
  }
  auto* Sa =
      static_cast<NAL_IPSEC_SA*>(NalAllocateMemory(static_cast<u32>(Bytes), __FILE__, __LINE__));
  if (Sa == nullptr) {
    return NAL_SUCCESS;
  }
  std::memset(Sa, 0, static_cast<size_t>(Bytes));
  TestKey(kTestSaKeySetting, kDefaultTestSaKey, Sa[0].Key);
  Sa[0].Salt = kTestSaSalt;
  Sa[0].IpAddress[3] = kTestSaDestination;
  Sa[0].Spi = kTestSaSpi;

  NAL_IPSEC_SA_TABLE Table = {};
  Table.Sa = Sa;
  Table.SaCount = 1;
  Table.CurrentSa = 0;
  Table.TransmitEnable = 1;
  Table.ReceiveEnable = 1;
  const NAL_STATUS Status = NalSetIpSecSaTable(Handle, &Table);
  NalFreeMemory(Sa, __FILE__, __LINE__);
  return Status;
}

void _NalGetMacshieldTestKey(u32 Key[4]) {
  TestKey(kMacshieldKeySetting, kDefaultMacshieldKey, Key);
}

NAL_STATUS _NalSetDefaultFeatureParameter(NAL_ADAPTER_HANDLE Handle) {
  u32 Parameter = kDefaultFeatureParameter;
  return NalSetFeatureParameter(Handle, &Parameter);
}

u8 NalGetCurrentIpSecSa(NAL_ADAPTER_HANDLE Handle, NAL_IPSEC_SA* Sa) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return 0;
  }
  const u8 Index = _NalHandleToStructurePtr(Handle)->IpSecSaTable.CurrentSa;
  if (Sa != nullptr) {
    const NAL_IPSEC_SA* Current = SelectedSa(Handle, Index);
    *Sa = Current != nullptr ? *Current : NAL_IPSEC_SA{};
  }
  return Index;
}

NAL_STATUS NalSetCurrentIpSecSa(NAL_ADAPTER_HANDLE Handle, u8 Index, NAL_IPSEC_SA* Sa) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Sa == nullptr) {
    return NAL_SUCCESS;
  }
  const NAL_IPSEC_SA* Selected = SelectedSa(Handle, Index);
  if (Selected == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  _NalHandleToStructurePtr(Handle)->IpSecSaTable.CurrentSa = Index;
  *Sa = *Selected;
  return NAL_SUCCESS;
}

NAL_STATUS NalGetTransmitContext(NAL_ADAPTER_HANDLE Handle, NAL_TRANSMIT_CONTEXT* Context) {
  if (!NAL_HANDLE_VALID(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Context == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  *Context = _NalHandleToStructurePtr(Handle)->TransmitContext;
  return NAL_SUCCESS;
}

NAL_STATUS NalDeriveMacAddress(const u8* Base, u32 Index, u8* Derived) {
  if (Base == nullptr || Derived == nullptr || Index >= 255) {
    return NAL_INVALID_PARAMETER;
  }
  std::memmove(Derived, Base, 6);
  Derived[2] = static_cast<u8>(Base[2] + Index);
  return NAL_SUCCESS;
}
