// Public entries over register scripts and register-test tables, the random
// test contents of the IPsec SA table and the five-tuple filter table, and
// the entries into the IEEE test modes.
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "zarodiag.h"
#include "zaroentries.h"
#include "zaroieee.h"

namespace {

constexpr u32 kDebugTest = 0x100000;
constexpr u32 kDebugFailure = 0x900000;
constexpr u32 kFullSaCount = 256;
constexpr u32 kTupleFilterKind = 1;

}  // namespace

// ---- Register scripts and tables ----

ZARO_STATUS ZaroLoadRegisterScript(ADAPTER_NODE* Node, char* FileName, u32* ErrorLine) {
  if (Node == nullptr || FileName == nullptr) return 1;
  NAL_FILE file = NalOpenFile(FileName, "r");
  if (file == nullptr) {
    NalDebugPrint(kDebugFailure, "Cannot open script file '%s'\n", FileName);
    return ZARO_SCRIPT_SYNTAX_ERROR;
  }
  // The new script is parsed on its own: a file with an error leaves the
  // script loaded before in place, never half of the new one.
  ZARO_REGISTER_SCRIPT_LINE* const earlier = Node->RegisterScript;
  Node->RegisterScript = nullptr;
  ZARO_STATUS status = _ZaroParseRegisterScript(Node, file, ErrorLine);
  NalCloseFile(file);
  ZARO_REGISTER_SCRIPT_LINE* const loaded = Node->RegisterScript;
  Node->RegisterScript = status == NAL_SUCCESS ? earlier : loaded;
  _ZaroFreeRegisterScript(Node);
  Node->RegisterScript = status == NAL_SUCCESS ? loaded : earlier;
  return status;
}

ZARO_STATUS ZaroRunRegisterScript(ADAPTER_NODE* Node, u32* FailOffset, u32* FailValue,
                                  u32* FailLine) {
  if (Node == nullptr) return 1;
  return _ZaroRunRegisterScript(Node, FailOffset, FailValue, FailLine);
}

ZARO_STATUS ZaroLoadAndRunRegisterScript(ADAPTER_NODE* Node, char* FileName, u32* FailOffset,
                                         u32* FailValue, u32* Line) {
  ZARO_STATUS status = ZaroLoadRegisterScript(Node, FileName, Line);
  if (status == NAL_SUCCESS) return ZaroRunRegisterScript(Node, FailOffset, FailValue, Line);
  if (Line != nullptr)
    NalDebugPrint(kDebugTest, "Parsing register script file failed line %d\n", *Line);
  return status;
}

ZARO_STATUS ZaroCheckRegisterTestTable(ADAPTER_NODE* Node, ZARO_REGISTER_TEST_ENTRY* Rows,
                                       u32 Count, ZARO_EVENT* Stop) {
  if (Node == nullptr || Rows == nullptr) return 1;
  ZARO_EVENT local_stop = 0;
  return _ZaroCheckRegisterTestTable(&Node->AdapterHandle, Rows, Count,
                                     Stop != nullptr ? Stop : &local_stop);
}

// ---- Filter and SA tables ----

ZARO_STATUS ZaroSetupIpSecSaTable(ADAPTER_NODE* Node, NAL_IPSEC_SA_TABLE* Table) {
  if (Node == nullptr || Table == nullptr || Table->Sa == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NAL_IPSEC_SA_TABLE held{};
  NalGetIpSecSaTable(handle, &held);
  const u32 maximum = NalGetMaxIpSecSaCount(handle);
  // The caller's array has room for the maximum.
  const u32 existing = held.SaCount < maximum ? held.SaCount : maximum;
  const u32 requested = Table->SaCount < maximum ? Table->SaCount : maximum;
  if (requested != 0) {
    for (u32 i = requested; i < existing; i++) memset(&Table->Sa[i], 0, sizeof(NAL_IPSEC_SA));
    for (u32 i = existing; i < requested; i++) {
      NAL_IPSEC_SA& sa = Table->Sa[i];
      for (u32& word : sa.Key) word = _ZaroRandom();
      sa.Salt = _ZaroRandom();
      sa.IpAddress[3] = _ZaroRandom();
      if (maximum != kFullSaCount) sa.IpAddress[3] &= 0x7F;
      sa.Spi = _ZaroRandom();
      sa.Mode = i % 3;
      sa.TcpSequence = i;
      sa.SequenceCounter = i;
      sa.Remove = 0;
      sa.Ipv6 = 0;
    }
  }
  NalSetIpSecSaTable(handle, Table);
  return NAL_SUCCESS;
}

// The requested entry count is the configuration's byte after the current
// filter index.
ZARO_STATUS ZaroSetupTupleFilterTable(ADAPTER_NODE* Node, NAL_TUPLE_FILTER_CONFIG* Config) {
  if (Node == nullptr || Config == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  const u32 maximum = NalGetMaxFilterCount(handle, kTupleFilterKind);
  NAL_TUPLE_FILTER_CONFIG current{};
  NalGetTupleFilters(handle, &current);
  u32 queues = NalGetRxQueueCount(handle);
  if (queues == 0) queues = 1;
  const u32 existing = current.Reserved1 < maximum ? current.Reserved1 : maximum;
  const u32 requested = Config->Reserved1 < maximum ? Config->Reserved1 : maximum;
  if (Config->Reserved1 != 0) {
    if (Config->Filters == nullptr) {
      const u32 size = maximum * sizeof(NAL_TUPLE_FILTER);
      Config->Filters = static_cast<NAL_TUPLE_FILTER*>(NalAllocateMemory(size, __FILE__, __LINE__));
      if (Config->Filters != nullptr) memset(Config->Filters, 0, size);
    } else {
      for (u32 i = requested; i < existing; i++)
        memset(&Config->Filters[i], 0, sizeof(NAL_TUPLE_FILTER));
      for (u32 i = existing; i < requested; i++) {
        NAL_TUPLE_FILTER& filter = Config->Filters[i];
        filter.SourceAddress = _ZaroRandom();
        filter.DestinationAddress = _ZaroRandom();
        filter.SourcePort = static_cast<u16>(_ZaroRandom());
        filter.DestinationPort = static_cast<u16>(_ZaroRandom());
        filter.Protocol = static_cast<u8>(i % 3);
        filter.Queue = static_cast<u8>(i % queues);
        filter.QueueQualifier = static_cast<u8>(i % 31);
        filter.Flags[0] = static_cast<u8>(i % 7 + 1);
        filter.Flags[1] = 1;
        filter.Flags[2] = 0;
      }
    }
  }
  NalSetTupleFilters(handle, Config, TRUE);
  return NAL_SUCCESS;
}

// ---- IEEE test modes ----

ZARO_STATUS ZaroRunIeeeTest(ADAPTER_NODE* Node, s32 Mode, ZARO_EVENT* Stop) {
  if (Node == nullptr || Stop == nullptr) return 1;
  return IeeeRunTest(Node, static_cast<u32>(Mode), Stop);
}

ZARO_STATUS ZaroRunIeeeTestUntilStopped(ADAPTER_NODE* Node, s32 Mode, u32 Argument1, u32 Argument2,
                                        ZARO_EVENT* Stop) {
  if (Node == nullptr || Stop == nullptr) return 1;
  return _IeeeRunPatternTest(Node, static_cast<u32>(Mode), Argument1, Argument2, Stop);
}

ZARO_STATUS ZaroGetIeeeTestControl(ADAPTER_NODE* Node, u8 Flags[4]) {
  if (Node == nullptr) return 1;
  return _IeeeGetSerialTestFlags(Node, Flags);
}

ZARO_STATUS ZaroSetIeeeTestControl(ADAPTER_NODE* Node, u32 Flags) {
  if (Node == nullptr) return 1;
  return _IeeeSetSerialTestFlags(Node, Flags);
}
