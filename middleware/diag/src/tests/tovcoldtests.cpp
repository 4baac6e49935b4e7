// The connection test's view of the adapter through the IP stack: the
// adapter context, the IP helper and ICMP libraries, the address lists, the
// adapter checks and the pings.
#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwctype>

#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "osl/system.h"
#include "osl/time.h"
#include "tovcolib/tovregkey.h"
#include "tovconnectiontest.h"
#include "tovdiaghelper.h"
#include "tovsecure.h"

namespace {

// Registers the code's text in the message table and returns the code.
NAL_STATUS Cold(uint32_t number, const char* text) {
  // The number tells the statuses apart. Methods compare a status by calling the matching helper
  // again, as in status == IpApipa(), so two helpers must not share a number.
  return NalMakeStatusCode(3, 15, number, text);
}

NAL_STATUS InvalidAdapter() {
  return Cold(1, "Invalid Adapter Selected");
}
NAL_STATUS UnsupportedFeature() {
  return Cold(3, "Unsupported Feature");
}
NAL_STATUS BadParameter() {
  return Cold(5, "Bad Parameter");
}
NAL_STATUS ZaroAdapterNull() {
  return Cold(7, "ZARO Adapter is NULL");
}
NAL_STATUS NotTcpIpBound() {
  return Cold(9, "Adapter Not TCP/IP Bound");
}
NAL_STATUS FunctionFailure() {
  return Cold(16, "Function Failure");
}
NAL_STATUS LibraryNotLoaded() {
  return Cold(18, "Library Did Not Load");
}
NAL_STATUS IpListEmpty() {
  return Cold(19, "IPAddress Structure Empty");
}
NAL_STATUS LinkDown() {
  return Cold(24, "Link is Down");
}
NAL_STATUS IpApipa() {
  return Cold(25, "IP Address is APIPA");
}
NAL_STATUS IpInvalid() {
  return Cold(32, "IP Address is Invalid");
}

constexpr uint32_t kOidMediaConnectStatus = 0x00010114;
constexpr uint32_t kMediaConnected = 0;
constexpr uint32_t kIcmpHeaderSize = 8;
// 44 bytes are the 8-byte ICMP header, 4 bytes of tick count and 32 bytes of filler. The checksum
// covers the same 44 bytes, so sending and summing must use this one constant.
constexpr uint32_t kEchoRequestSize = 44;
constexpr uint32_t kPingBufferSize = 1024;
constexpr uint32_t kPingAttempts = 3;
constexpr uint32_t kRawTimeoutMs = 1000;
constexpr uint32_t kReadyWaitMs = 300;
constexpr uint32_t kIpv6ReplySize = 48;
constexpr uint32_t kIpv6TimeoutMs = 20;

// Compares text, so it recognises just these exact spellings. An empty string counts as usable,
// which lets callers pass "" for addresses that are not to be judged.
bool IsUnusable(const char* address) {
  return std::strcmp(address, "255.255.255.255") == 0 || std::strcmp(address, "0.0.0.0") == 0;
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in hexadecimal: the only form an
// adapter id takes, and the only one allowed into a registry path.
bool IsGuidText(const char* text) {
  static const char kShape[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  // The shape has 38 characters: two braces, 32 digits and four hyphens. Checking the length first
  // keeps the loop from reading past the end of a shorter text.
  if (std::strlen(text) != sizeof(kShape) - 1) return false;
  for (size_t i = 0; kShape[i]; i++) {
    // An X in the shape accepts a hexadecimal digit of either case, and any other character must
    // match exactly. The cast to unsigned char is needed because isxdigit is undefined for
    // negative values.
    if (kShape[i] == 'X' ? !std::isxdigit(static_cast<unsigned char>(text[i]))
                         : text[i] != kShape[i])
      return false;
  }
  return true;
}

void CopyNarrow(char* out, size_t capacity, const char* text) {
  // strncpy writes no terminator when the text fills the space, hence the explicit zero in the
  // last byte. Longer text is cut, and the capacity must be at least 1.
  std::strncpy(out, text, capacity - 1);
  out[capacity - 1] = 0;
}

ColdIpAddress MakeRecord(const char* text, uint32_t family) {
  ColdIpAddress record{};
  CopyNarrow(record.szAddress, sizeof(record.szAddress), text);
  record.ulFamily = family;
  return record;
}

std::string SocketAddressText(const osl::SocketAddress& address) {
  // The address as text (a 260-character buffer), then narrowed to 100 bytes.
  char text[260] = "";
  // A missing address, like one of another family, ends as an empty string, so callers need no
  // null check of their own.
  if (!address.lpSockaddr) return "";
  if (address.lpSockaddr->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(address.lpSockaddr)->sin6_addr, text,
              sizeof(text));
  else if (address.lpSockaddr->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(address.lpSockaddr)->sin_addr, text,
              sizeof(text));
  // Cuts the text to at most 99 characters and the terminator.
  text[99] = 0;
  return text;
}

uint32_t TickCountMs() {
  // Keeps the low 32 bits, so the value wraps after about 49.7 days. That does no harm here, as it
  // just fills four bytes of the echo request.
  return static_cast<uint32_t>(osl::GetTickCount64());
}

}  // namespace

// ---- Context and libraries ----

NAL_STATUS TOVConnectionTest::TOV_ColdInitializeAdapter(ADAPTER_NODE* node, ColdAdapter** out) {
  // Loads the libraries first and checks its arguments after that, so a call refused for a null
  // argument has already renewed the library handles. On success the caller owns the context and
  // gives it back with TOV_ColdReleaseAdapter.
  NAL_STATUS null_adapter = ZaroAdapterNull();
  // Sockets need no start-up here.
  NAL_STATUS status = _ColdLoadLibraries();
  if (status != 0) return status;
  if (!out) return null_adapter;
  *out = nullptr;
  if (!node) return null_adapter;
  auto* adapter = static_cast<ColdAdapter*>(
      NalAllocateMemory(sizeof(ColdAdapter), __FILE__, static_cast<u32>(__LINE__)));
  if (!adapter) return null_adapter;
  // The zeroed context starts with an empty address list. _ColdAddIpAddress and _ColdFreeIpList
  // follow that pointer, so it must not hold leftover memory.
  std::memset(adapter, 0, sizeof(*adapter));
  std::string id = CTovString::TovWideCharToMultiByte(strAdapterId.c_str());
  CopyNarrow(adapter->szAdapterId, sizeof(adapter->szAdapterId), id.c_str());
  *out = adapter;
  return 0;
}

// Frees the address list before the context that points to it. The libraries belong to the test
// object and stay loaded; null is accepted and does nothing.
NAL_STATUS TOVConnectionTest::TOV_ColdReleaseAdapter(ColdAdapter* adapter) {
  if (!adapter) return 0;
  _ColdFreeIpList(&adapter->pIpList);
  NalFreeMemory(adapter, __FILE__, static_cast<u32>(__LINE__));
  return 0;
}

NAL_STATUS TOVConnectionTest::_ColdLoadLibraries() {
  CTovTraceScope scope(L"TOVConnectionTest::_ColdLoadLibraries");
  // Unloading first makes a repeated call start afresh, so earlier handles are not lost and no
  // entry point of an unloaded library stays in api_.
  _ColdFreeLibraries();
  std::string system = osl::GetSystemDirectory();
  CTovString folder = CTovString::TovMultiByteToWideChar(system.c_str());
  auto library_path = [&](const wchar_t* file) {
    wchar_t path[260] = L"";
    // The folder is added only if it is known and shorter than the buffer. Otherwise the path is
    // the bare file name.
    if (!system.empty() && folder.size() < 260) {
      TovSafeCopy(TOV_FILE, __LINE__, path, folder.c_str());
      TovSafeCat(TOV_FILE, __LINE__, path, L"\\");
    }
    TovSafeCat(TOV_FILE, __LINE__, path, file);
    return std::wstring(path);
  };
  hIpHelper = osl::LoadIpLibrary(library_path(L"iphlpapi.dll"));
  if (!hIpHelper) return LibraryNotLoaded();
  // Takes the function pointer type from the slot it fills, so the cast follows the field's
  // declaration. A missing entry leaves a null slot, and the methods that depend on one test it
  // before calling.
  auto resolve = [](osl::Module module, auto* slot, const char* name) {
    *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(
        osl::GetIpLibraryProc(module, name));
  };
  resolve(hIpHelper, &api_.GetAdaptersInfo, "GetAdaptersInfo");
  resolve(hIpHelper, &api_.GetInterfaceInfo, "GetInterfaceInfo");
  resolve(hIpHelper, &api_.GetIpAddrTable, "GetIpAddrTable");
  resolve(hIpHelper, &api_.GetPerAdapterInfo, "GetPerAdapterInfo");
  resolve(hIpHelper, &api_.GetBestInterface, "GetBestInterface");
  resolve(hIpHelper, &api_.GetAdaptersAddresses, "GetAdaptersAddresses");
  resolve(hIpHelper, &api_.Icmp6CreateFile, "Icmp6CreateFile");
  resolve(hIpHelper, &api_.Icmp6SendEcho2, "Icmp6SendEcho2");
  resolve(hIpHelper, &api_.IcmpCloseHandle, "IcmpCloseHandle");
  // The second library is loaded just for the close function, and only when the first does not
  // export it.
  if (!api_.IcmpCloseHandle) {
    hIcmp = osl::LoadIpLibrary(library_path(L"icmp.dll"));
    if (!hIcmp) {
      g_TovDebug.Error(L"tovcoldtests", 1656, L"Could not load icmp.dll\n");
      return LibraryNotLoaded();
    }
    resolve(hIcmp, &api_.IcmpCloseHandle, "IcmpCloseHandle");
  }
  return 0;
}

NAL_STATUS TOVConnectionTest::_ColdFreeLibraries() {
  if (hIpHelper) osl::FreeIpLibrary(hIpHelper);
  if (hIcmp) osl::FreeIpLibrary(hIcmp);
  hIpHelper = nullptr;
  hIcmp = nullptr;
  // Clearing the table together with the handles matters, since its pointers lead into the
  // libraries just freed. The null checks in the lookups then report an unsupported feature
  // instead of calling into unloaded code.
  api_ = IpHelperApi();
  return 0;
}

// ---- IP helper lookups ----

NAL_STATUS TOVConnectionTest::_ColdGetAdapterInfo(ColdAdapter* adapter, std::vector<uint8_t>* table,
                                                  osl::IpAdapterInfo** entry) {
  // The entry returned points into *table, so the caller must keep that vector alive and unchanged
  // while using it. A caller that needs only a fact, such as ColdIsDhcpEnabled, can let both go on
  // return.
  if (!api_.GetAdaptersInfo) return UnsupportedFeature();
  *entry = nullptr;
  // The first try has room for one adapter. If that fails, size holds the length the call asked
  // for, and a second try is made with a buffer of that length; a second failure is final.
  uint32_t size = sizeof(osl::IpAdapterInfo);
  table->assign(size, 0);
  uint32_t status =
      api_.GetAdaptersInfo(reinterpret_cast<osl::IpAdapterInfo*>(table->data()), &size);
  if (status != 0) {
    table->assign(size, 0);
    status = api_.GetAdaptersInfo(reinterpret_cast<osl::IpAdapterInfo*>(table->data()), &size);
  }
  if (status != 0) return FunctionFailure();
  for (auto* info = reinterpret_cast<osl::IpAdapterInfo*>(table->data()); info; info = info->next) {
    if (std::strcmp(info->adapter_name, adapter->szAdapterId) == 0) {
      *entry = info;
      return 0;
    }
  }
  return FunctionFailure();
}

NAL_STATUS TOVConnectionTest::_ColdGetConnectionName(const char* adapter_id, std::string* name) {
  name->clear();
  // The id becomes part of a registry path, so anything but the braces-and-digits form is turned
  // away before the path is built.
  if (!IsGuidText(adapter_id)) return InvalidAdapter();
  std::wstring path =
      L"System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" +
      std::wstring(CTovString::TovMultiByteToWideChar(adapter_id)) + L"\\Connection";
  CTovRegKey key;
  CTovString value;
  if (key.Open(osl::RegRoot::kLocalMachine, path.c_str(), osl::kRegRead) &&
      key.GetValue(L"Name", value)) {
    *name = CTovString::TovWideCharToMultiByte(value.c_str()).substr(0, 255);
  }
  // A key or value that cannot be read still gives status 0, with an empty name. The caller
  // therefore has to test the name and not the status.
  return 0;
}

NAL_STATUS TOVConnectionTest::_ColdGetAdapterAddresses(ColdAdapter* adapter,
                                                       std::vector<uint8_t>* table,
                                                       osl::IpAdapterAddresses** entry) {
  // This finds the adapter by its connection name, because the entries are compared by friendly
  // name and not by id. As in _ColdGetAdapterInfo, *entry points into *table and lives only as
  // long as it does.
  if (!api_.GetAdaptersAddresses) return UnsupportedFeature();
  *entry = nullptr;
  uint32_t size = 0;
  uint32_t status = osl::kIpBufferOverflow;
  table->clear();
  // The first call passes no buffer and learns the size. The table can grow between two calls, so
  // an overflow leads to a new buffer and another try, up to five calls in all; if the fifth still
  // overflows, the result is a function failure.
  for (int call = 0; call < 5; ++call) {
    status = api_.GetAdaptersAddresses(
        osl::kIpFamilyV6, osl::kIpIncludeGateways | osl::kIpIncludeWinsInfo, nullptr,
        table->empty() ? nullptr : reinterpret_cast<osl::IpAdapterAddresses*>(table->data()),
        &size);
    if (status != osl::kIpBufferOverflow) break;
    table->assign(size, 0);
  }
  if (status != osl::kIpBufferOverflow) g_TovDebug.Print(L"GetAdaptersAddresses call successful\n");
  if (status == osl::kIpNoData) return NotTcpIpBound();
  if (status != 0) return FunctionFailure();
  auto* first = reinterpret_cast<osl::IpAdapterAddresses*>(table->data());
  std::string connection;
  _ColdGetConnectionName(adapter->szAdapterId, &connection);
  NAL_STATUS result = NotTcpIpBound();
  for (osl::IpAdapterAddresses* a = first; a; a = a->next) {
    std::string friendly =
        CTovString::TovWideCharToMultiByte(a->friendly_name ? a->friendly_name : L"")
            .substr(0, 256);
    // An unknown connection name must not match an entry without a friendly name, since both are
    // empty strings here. The loop runs on after a match, so the last matching entry is the one
    // returned.
    if (!connection.empty() && friendly == connection) {
      *entry = a;
      result = 0;
    }
  }
  // The adapter's own entry tells whether it has IPv6 (the first entry is
  // any adapter's).
  // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): a result of 0 comes with the entry
  if (result == 0 && (*entry)->ipv6_if_index == 0) {
    *entry = nullptr;
    return NotTcpIpBound();
  }
  return result;
}

NAL_STATUS TOVConnectionTest::_ColdGetAdapterInterfaceInfo(std::vector<uint8_t>* table) {
  CTovTraceScope scope(L"TOVConnectionTest::_ColdGetAdapterInterfaceInfo");
  if (!api_.GetInterfaceInfo) return UnsupportedFeature();
  uint32_t size = 0;
  // Called without a buffer first, just to learn the size. Any failure empties the table, and
  // ColdIsAdapterTcpIpBound relies on that: it looks at the table and not at the status.
  uint32_t status = api_.GetInterfaceInfo(nullptr, &size);
  if (status == osl::kIpInsufficientBuffer) {
    table->assign(size, 0);
    status = api_.GetInterfaceInfo(reinterpret_cast<osl::IpInterfaceInfo*>(table->data()), &size);
  }
  if (status != 0) {
    table->clear();
    g_TovDebug.Print(L"GetInterfaceInfo failed ERROR=%d", status);
    return FunctionFailure();
  }
  return 0;
}

NAL_STATUS TOVConnectionTest::_ColdFindCorrectAdapter(const osl::IpInterfaceInfo* table,
                                                      ColdAdapter* adapter, uint32_t* index) {
  CTovTraceScope scope(L"TOVConnectionTest::_ColdFindCorrectAdapter");
  std::string id = adapter->szAdapterId;
  for (int32_t i = 0; i < table->num_adapters; ++i) {
    // The interface name may carry a prefix before the id, so the comparison starts at the first
    // brace. A name without a brace cannot match and is skipped.
    const wchar_t* brace = std::wcschr(table->adapter[i].name, L'{');
    if (!brace) continue;
    if (CTovString::TovWideCharToMultiByte(brace) == id) {
      *index = table->adapter[i].index;
      return 0;
    }
  }
  return NotTcpIpBound();
}

// Judges the IPv4 addresses that the system's table holds for one interface index. An interface
// without a row counts as a failure, because the result starts as one and only an acceptable row
// clears it.
NAL_STATUS TOVConnectionTest::_ColdCheckIpAddrTable(ColdAdapter* adapter, uint32_t family,
                                                    uint32_t index) {
  if (!api_.GetIpAddrTable) return UnsupportedFeature();
  std::vector<uint8_t> table;
  uint32_t size = 0;
  uint32_t status = api_.GetIpAddrTable(nullptr, &size, 0);
  if (status == osl::kIpInsufficientBuffer) {
    table.assign(size, 0);
    status = api_.GetIpAddrTable(reinterpret_cast<osl::IpAddrTable*>(table.data()), &size, 0);
  }
  if (status != 0) {
    NalPrintMessage("Call to GetIpAddrTable failed.\n");
    return FunctionFailure();
  }
  const auto* rows = reinterpret_cast<const osl::IpAddrTable*>(table.data());
  NAL_STATUS result = FunctionFailure();
  for (uint32_t i = 0; i < rows->num_entries; ++i) {
    const osl::IpAddrRow& row = rows->table[i];
    if (row.index != index) continue;
    const auto* octet = reinterpret_cast<const uint8_t*>(&row.addr);
    // A 169.254 address is reported as APIPA only if DHCP is on for the adapter. A fixed address
    // in that range passes as an ordinary one. The first bad row ends the search, even after a
    // good one.
    if (octet[0] == 169 && octet[1] == 254 && ColdIsDhcpEnabled(adapter, family)) return IpApipa();
    if ((octet[0] == 0 && octet[1] == 0) || (octet[0] == 255 && octet[1] == 255))
      return FunctionFailure();
    result = 0;
  }
  return result;
}

// ---- Address lists ----

NAL_STATUS TOVConnectionTest::_ColdAddIpAddress(ColdIpAddress** list, const ColdIpAddress& record) {
  if (!list) return InvalidAdapter();
  auto* copy = static_cast<ColdIpAddress*>(
      NalAllocateMemory(sizeof(ColdIpAddress), __FILE__, static_cast<u32>(__LINE__)));
  if (!copy) return FunctionFailure();
  *copy = record;
  // The record was copied whole, its link included, so the link has to be cleared before the copy
  // becomes the new tail.
  copy->pNext = nullptr;
  // Walks the link fields themselves and not the records, so an empty list needs no special case:
  // the tail is then the caller's head pointer. New records go to the end, which keeps the
  // system's order of addresses.
  ColdIpAddress** tail = list;
  while (*tail) tail = &(*tail)->pNext;
  *tail = copy;
  return 0;
}

void TOVConnectionTest::_ColdFreeIpList(ColdIpAddress** list) {
  if (!list) return;
  for (ColdIpAddress* at = *list; at;) {
    // The link is read before its record is freed. The head is cleared afterwards, so freeing the
    // same list twice is harmless.
    ColdIpAddress* next = at->pNext;
    NalFreeMemory(at, __FILE__, static_cast<u32>(__LINE__));
    at = next;
  }
  *list = nullptr;
}

uint32_t TOVConnectionTest::_ColdCountIpList(const ColdIpAddress* head) {
  uint32_t count = 0;
  for (; head; head = head->pNext) ++count;
  return count;
}

NAL_STATUS TOVConnectionTest::_ColdGetNthIpAddress(ColdIpAddress** list, uint32_t n,
                                                   ColdIpAddress** out) {
  ColdIpAddress* at = list ? *list : nullptr;
  // n counts from 1: with n = 3 the loop takes two steps from the head. Zero, or a number beyond
  // the end, gives the empty-list status and leaves *out as it was.
  for (uint32_t i = 1; at && i < n; ++i) at = at->pNext;
  if (!at || n == 0) return IpListEmpty();
  *out = at;
  // The record is handed out even when its address is unusable, so the caller can still mark it
  // although the status is not 0.
  return IsUnusable(at->szAddress) ? IpInvalid() : 0;
}

NAL_STATUS TOVConnectionTest::ColdGetIpAddress(ColdAdapter* adapter, uint32_t kind, uint32_t family,
                                               uint32_t* count, ColdIpAddress** list) {
  CTovTraceScope scope(L"TOVConnectionTest::ColdGetIpAddress");
  if (!adapter) return InvalidAdapter();
  if (!api_.GetPerAdapterInfo) return UnsupportedFeature();
  // Without a list of the caller's own, the records go to the adapter's list. They are appended to
  // what is there; a caller that wants only new records must start with an empty list, and one
  // that passes its own list must free it, also after a failure.
  ColdIpAddress** head = list ? list : &adapter->pIpList;
  uint32_t invalid = 0;
  uint32_t taken = 0;
  // The text to be judged is separate from the text stored, because a broadcast address is judged
  // by the adapter address it comes from. Loopback and IPv6 records pass an empty text and so
  // never count as invalid.
  auto add = [&](const char* text, uint32_t address_family, const char* judged) {
    _ColdAddIpAddress(head, MakeRecord(text, address_family));
    ++taken;
    if (kind >= kColdGateway && IsUnusable(judged)) ++invalid;
  };
  NAL_STATUS status = 0;

  if (family == kColdFamilyV6) {
    NalPrintMessage("......COLD_IPV6 testing\n");
    std::vector<uint8_t> table;
    osl::IpAdapterAddresses* entry = nullptr;
    if (_ColdGetAdapterAddresses(adapter, &table, &entry) != 0 || !entry) return FunctionFailure();
    auto take_chain = [&](osl::IpAdapterAddressEntry* chain, bool any_family, bool first_only) {
      // An absent chain is a failure. Unless any family is allowed, the first entry that is not
      // IPv6 ends the walk and is not skipped over.
      if (!chain) return FunctionFailure();
      for (; chain; chain = chain->next) {
        bool v6 = chain->address.lpSockaddr && chain->address.lpSockaddr->sa_family == AF_INET6;
        if (!v6 && !any_family) break;
        std::string text = SocketAddressText(chain->address);
        add(text.c_str(), v6 ? kColdFamilyV6 : kColdFamilyV4, "");
        if (first_only) break;
      }
      return NAL_STATUS{0};
    };
    switch (kind) {
      case kColdLoopback:
        add("::01", kColdFamilyV6, "");
        break;
      case kColdOwn:
        status = take_chain(entry->first_unicast_address, false, false);
        break;
      case kColdGateway:
        status = take_chain(entry->first_gateway_address, false, false);
        break;
      case kColdDhcpServer:
        return UnsupportedFeature();
      case kColdDnsServer:
        // DNS servers are the one kind taken from either family, so an IPv6 query can yield IPv4
        // records. ColdSmartPingTest chooses the ping by each record's own family for this reason.
        status = take_chain(entry->first_dns_server_address, true, false);
        break;
      case kColdWinsServer:
        status = take_chain(entry->first_wins_server_address, false, false);
        break;
      case kColdBroadcast:
        status = take_chain(entry->first_unicast_address, false, true);
        break;
      default:
        return BadParameter();
    }
  } else {
    std::vector<uint8_t> table;
    osl::IpAdapterInfo* info = nullptr;
    if (_ColdGetAdapterInfo(adapter, &table, &info) != 0 || !info) return FunctionFailure();
    auto take_list = [&](const osl::IpAddrString* at) {
      // The first node is part of the adapter's record and so exists even for an empty list. Its
      // empty text is what tells that there is no address.
      if (!at->address[0]) return FunctionFailure();
      for (; at; at = at->next) add(at->address, kColdFamilyV4, at->address);
      return NAL_STATUS{0};
    };
    switch (kind) {
      case kColdLoopback:
        add("127.0.0.1", kColdFamilyV4, "");
        break;
      case kColdOwn:
        status = take_list(&info->ip_address_list);
        break;
      case kColdGateway:
        status = take_list(&info->gateway_list);
        break;
      case kColdDhcpServer:
        status = info->dhcp_enabled ? take_list(&info->dhcp_server) : FunctionFailure();
        break;
      case kColdDnsServer: {
        std::vector<uint8_t> per(sizeof(osl::IpPerAdapterInfo));
        uint32_t size = static_cast<uint32_t>(per.size());
        uint32_t result = api_.GetPerAdapterInfo(
            info->index, reinterpret_cast<osl::IpPerAdapterInfo*>(per.data()), &size);
        // The buffer starts with the size of the plain structure. A longer server list overflows
        // it, and the call is repeated with the size it reported.
        if (result == osl::kIpBufferOverflow) {
          per.assign(size, 0);
          result = api_.GetPerAdapterInfo(
              info->index, reinterpret_cast<osl::IpPerAdapterInfo*>(per.data()), &size);
        }
        status =
            result != 0
                ? FunctionFailure()
                : take_list(&reinterpret_cast<osl::IpPerAdapterInfo*>(per.data())->dns_server_list);
        break;
      }
      case kColdWinsServer: {
        const osl::IpAddrString& primary = info->primary_wins_server;
        const osl::IpAddrString& secondary = info->secondary_wins_server;
        auto usable = [](const osl::IpAddrString& s) {
          return s.address[0] && std::strcmp(s.address, "0.0.0.0") != 0;
        };
        if (!info->have_wins) {
          status = FunctionFailure();
          break;
        }
        if (usable(primary)) take_list(&primary);
        if (usable(secondary)) take_list(&secondary);
        if (!primary.address[0] || (!secondary.address[0] && taken == 0))
          status = FunctionFailure();
        break;
      }
      case kColdBroadcast: {
        if (!info->ip_address_list.address[0]) {
          status = FunctionFailure();
          break;
        }
        for (const osl::IpAddrString* at = &info->ip_address_list; at; at = at->next) {
          in_addr address{}, mask{};
          inet_pton(AF_INET, at->address, &address);
          inet_pton(AF_INET, at->mask, &mask);
          in_addr broadcast{(address.s_addr & mask.s_addr) | ~mask.s_addr};
          char text[INET_ADDRSTRLEN];
          inet_ntop(AF_INET, &broadcast, text, sizeof(text));
          add(text, kColdFamilyV4, at->address);
        }
        break;
      }
      default:
        return BadParameter();
    }
  }
  if (status != 0) return status;
  // Counts the whole list, with any records it held before the call. On the failure returns above,
  // *count is not written.
  if (count) *count = _ColdCountIpList(*head);
  if (taken > 0 && invalid == taken) return IpInvalid();
  return 0;
}

// ---- Adapter checks ----

TOV_RESULT TOVConnectionTest::ColdIsAdapterLinkUp(bool* up) {
  TOV_RESULT result = {0, 0xFFFFFFFF};
  CTovTraceScope scope(L"TOVConnectionTest::ColdIsAdapterLinkUp", &result);
  *up = false;
  // The starting value differs from the connected value 0, so an answer that was never filled in
  // does not pass for a link. A failed query also leaves *up false, while the error word stays 0.
  uint32_t state = 300;
  if (pDiagHelper->SendOID(strAdapterId, kOidMediaConnectStatus, sizeof(state), &state) &&
      state == kMediaConnected)
    *up = true;
  return result;
}

bool TOVConnectionTest::ColdIsAdapterTcpIpBound(ColdAdapter* adapter, uint32_t family) {
  if (!adapter) return false;
  if (family == kColdFamilyV4) {
    std::vector<uint8_t> table;
    _ColdGetAdapterInterfaceInfo(&table);
    if (table.empty()) {
      NalPrintMessage("\tInterface was NULL...");
      return false;
    }
    uint32_t index = 0;
    // Only the status is of interest here; the index found is dropped. The table must be checked
    // for being empty first, because the search reads its entry count at once.
    return _ColdFindCorrectAdapter(reinterpret_cast<const osl::IpInterfaceInfo*>(table.data()),
                                   adapter, &index) != NotTcpIpBound();
  }
  std::vector<uint8_t> table;
  osl::IpAdapterAddresses* entry = nullptr;
  NAL_STATUS status = _ColdGetAdapterAddresses(adapter, &table, &entry);
  return status != UnsupportedFeature() && status != NotTcpIpBound();
}

bool TOVConnectionTest::ColdIsDhcpEnabled(ColdAdapter* adapter, uint32_t family) {
  std::vector<uint8_t> table;
  if (family == kColdFamilyV4) {
    osl::IpAdapterInfo* info = nullptr;
    // A failed lookup reads as DHCP being off. For _ColdCheckIpAddrTable this means that a 169.254
    // address is then treated as an ordinary one.
    return _ColdGetAdapterInfo(adapter, &table, &info) == 0 && info && info->dhcp_enabled;
  }
  osl::IpAdapterAddresses* entry = nullptr;
  return _ColdGetAdapterAddresses(adapter, &table, &entry) == 0 && entry &&
         (entry->flags & osl::kIpAdapterDhcpEnabled);
}

bool TOVConnectionTest::TOV_ColdIsAdapterAddressValid(ColdAdapter* adapter, uint32_t family,
                                                      bool* flag) {
  // The return value tells whether the address is usable, and *flag tells why not: the adapter has
  // only a self-assigned address, APIPA for IPv4 or link-local for IPv6. False with a false flag
  // means another cause, such as a failed lookup.
  if (!flag) {
    BadParameter();
    return false;
  }
  *flag = false;
  if (family == kColdFamilyV4) {
    std::vector<uint8_t> table;
    if (_ColdGetAdapterInterfaceInfo(&table) != 0) return false;
    uint32_t index = 0;
    if (_ColdFindCorrectAdapter(reinterpret_cast<const osl::IpInterfaceInfo*>(table.data()),
                                adapter, &index) != 0)
      return false;
    NAL_STATUS status = _ColdCheckIpAddrTable(adapter, family, index);
    if (status == IpApipa()) *flag = true;
    return status == 0;
  }
  ColdIpAddress* own = nullptr;
  uint32_t count = 0;
  bool valid = false;
  if (ColdGetIpAddress(adapter, kColdOwn, kColdFamilyV6, &count, &own) == 0) {
    *flag = true;
    for (ColdIpAddress* at = own; at; at = at->pNext) {
      // One address outside fe80 is enough. With fe80::1 and 2001:db8::5, the first leaves the
      // flag set, the second clears it and makes the result true.
      if (strncasecmp(at->szAddress, "fe80", 4) != 0) {
        valid = true;
        *flag = false;
        break;
      }
    }
  }
  _ColdFreeIpList(&own);
  return valid;
}

// ---- Pings ----

NAL_STATUS TOVConnectionTest::ColdSmartPingTest(ColdAdapter* adapter, uint32_t kind,
                                                uint32_t family, bool stop_at_first,
                                                uint32_t* count) {
  NAL_STATUS status = FunctionFailure();
  CTovTraceScope scope(L"TOVConnectionTest::ColdSmartPingTest");
  if (!api_.GetBestInterface) status = UnsupportedFeature();
  *count = 0;
  if (!adapter) return FunctionFailure();
  // ColdGetIpAddress appends, so the records of an earlier run have to go first, or they would be
  // counted and pinged again.
  _ColdFreeIpList(&adapter->pIpList);
  bool up = false;
  // Checked before the address work, so a missing cable is reported as link down and not as an
  // empty address list.
  if (ColdIsAdapterLinkUp(&up).ulErrCode != 0 || !up) return LinkDown();
  if (family == 0) return BadParameter();
  // Settles the preference into one family before the addresses are read: IPv4 if the adapter is
  // bound to it, otherwise IPv6. ColdGetIpAddress treats anything other than the IPv6 value as
  // IPv4, so the preference value must not reach it.
  if (family == kColdFamilyPreferV4) {
    if (ColdIsAdapterTcpIpBound(adapter, kColdFamilyV4))
      family = kColdFamilyV4;
    else if (ColdIsAdapterTcpIpBound(adapter, kColdFamilyV6))
      family = kColdFamilyV6;
    else
      return NotTcpIpBound();
  }
  uint32_t n = 0;
  NAL_STATUS listed = ColdGetIpAddress(adapter, kind, family, &n, &adapter->pIpList);
  // Apart from an unsupported feature, the reasons merge into the empty-list status. A list with
  // unusable addresses only is therefore reported as empty too.
  if (listed != 0) return listed == UnsupportedFeature() ? listed : IpListEmpty();
  g_TovDebug.Print(L"Got my IP addresses");
  *count = n;
  bool any = false;
  for (uint32_t i = 1; i <= n; ++i) {
    ColdIpAddress* record = nullptr;
    status = _ColdGetNthIpAddress(&adapter->pIpList, i, &record);
    // The marks are cleared before the status is looked at, so a record that is skipped as
    // unusable still ends up as not answered.
    if (record) record->bAnswered = record->bReserved = 0;
    if (status != 0) continue;
    // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): a status of 0 comes with the record
    if (record->ulFamily == kColdFamilyV4) {
      NalPrintMessage("Run Ipv4 Ping Test\n");
      status = _ColdPingIpv4Test(adapter, record);
    } else if (record->ulFamily == kColdFamilyV6) {
      NalPrintMessage("Run Ipv6 Ping Test\n");
      status = _ColdPingIpv6Test(adapter, record, true);
    } else {
      status = IpListEmpty();
    }
    if (status == 0) {
      record->bAnswered = 1;
      any = true;
      if (stop_at_first) break;
    }
  }
  // One answer makes the whole test succeed. If nobody answered, the caller gets the status of the
  // last record tried; the single results stay readable in bAnswered on the adapter's list.
  return any ? 0 : status;
}

NAL_STATUS TOVConnectionTest::_ColdPingIpv4Test(ColdAdapter* adapter, ColdIpAddress* record) {
  return _ColdRawPing(adapter, record->szAddress);
}

// Returns a raw ICMP socket bound to the adapter's first IPv4 address, or -1. The caller closes
// it; the failure paths here close it themselves. Opening such a socket needs raw-socket rights on
// Linux, and without them the ping fails here.
int TOVConnectionTest::_ColdOpenRawSocket(ColdAdapter* adapter) {
  int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (fd < 0) return -1;
  timeval timeout{kRawTimeoutMs / 1000, (kRawTimeoutMs % 1000) * 1000};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0) {
    close(fd);
    return -1;
  }
  // This host's own echo requests reach a raw socket too (on loopback they
  // are also what is sent); they are never a reply.
  icmp_filter filter{1u << ICMP_ECHO};
  // The result is not needed for correctness: if the filter is not set, DecodeResp still rejects
  // an echo request because its type is not 0.
  setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof(filter));

  ColdIpAddress* own = nullptr;
  uint32_t count = 0;
  ColdGetIpAddress(adapter, kColdOwn, kColdFamilyV4, &count, &own);
  bool bound = false;
  if (own) {
    NalPrintMessage("Src Ip Address: %s\n", own->szAddress);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    // Binding makes the requests carry this adapter's address as their source, so a ping without a
    // usable own address is given up instead of leaving under another one.
    bound = inet_pton(AF_INET, own->szAddress, &source.sin_addr) == 1 &&
            bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) == 0;
  }
  _ColdFreeIpList(&own);
  if (!bound) {
    close(fd);
    return -1;
  }
  NalPrintMessage("Binding was successful\n");
  return fd;
}

bool TOVConnectionTest::_ColdWaitForRead(int socket, uint32_t milliseconds) {
  // An fd_set has room for descriptors below FD_SETSIZE only. A larger one would make FD_SET write
  // outside the set.
  if (socket < 0 || socket >= FD_SETSIZE) return false;
  fd_set read_set;
  // The whole wait goes into the microseconds field, which must stay below one million, so
  // milliseconds must be under 1000. The 300 used here becomes 300000.
  timeval timeout{0, static_cast<suseconds_t>(milliseconds) * 1000};
  // A wait on the network, whose time-out is real time: not an idle wait,
  // so the clock keeps real time meanwhile. A signal (Ctrl-C, which the
  // host passes on as a stop request) does not end it: the wait goes on
  // for the time left, which Linux leaves in the time-out.
  int ready;
  do {
    // select overwrites the set with its answer, so the set is built anew before each repeat.
    FD_ZERO(&read_set);
    FD_SET(socket, &read_set);
    ready = select(socket + 1, &read_set, nullptr, nullptr, &timeout);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    g_TovDebug.Print(L"socket select failed - %d", errno);
    return false;
  }
  return ready > 0 && FD_ISSET(socket, &read_set);
}

void TOVConnectionTest::_ColdFillEchoRequest(uint8_t* buffer, uint32_t length) {
  // The header and the tick count need 12 bytes. A shorter length is ignored, which also keeps
  // length - 12 below from wrapping to a huge number.
  if (length < kIcmpHeaderSize + 4) return;
  buffer[0] = 8;  // echo request
  buffer[1] = 0;
  std::memset(buffer + 2, 0, 2);
  // The low 16 bits of the process id mark the request as this process's own; DecodeResp compares
  // the reply with the same value. Bytes 8 to 11 are left alone here, since _ColdRawPing puts the
  // tick count there before each send.
  uint16_t identifier = static_cast<uint16_t>(getpid());
  std::memcpy(buffer + 4, &identifier, 2);
  std::memset(buffer + 6, 0, 2);
  std::memset(buffer + 12, 'E', length - 12);
}

// Computes the Internet checksum. The checksum field must be 0 while it is summed. The words are
// read as they lie in memory and the result is stored the same way, so host byte order does not
// matter.
uint16_t TOVConnectionTest::_ColdChecksum(const uint8_t* buffer, uint32_t length) {
  uint32_t sum = 0;
  uint32_t i = 0;
  for (; i + 1 < length; i += 2) {
    uint16_t word;
    std::memcpy(&word, buffer + i, 2);
    sum += word;
  }
  if (i < length) sum += buffer[i];
  // Folds the carries back in, and a fold can itself carry, hence the second step. A sum of
  // 0x1FFFF becomes 0x10000, then 0x10001; the low half is 0x0001 and the result 0xFFFE.
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum);
}

NAL_STATUS TOVConnectionTest::DecodeResp(const uint8_t* buffer, uint32_t length, uint32_t sender,
                                         uint32_t expected, uint16_t sequence) {
  // A raw IPv4 socket delivers the IP header too, and its low four bits give the length in 32-bit
  // words. A first byte of 0x45 means 5 * 4 = 20 bytes, so the packet needs at least 28 to be
  // decoded.
  uint32_t header = (buffer[0] & 0x0F) * 4u;
  in_addr from{sender};
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &from, text, sizeof(text));
  if (length < header + kIcmpHeaderSize) {
    NalPrintMessage("Too few bytes from %s", text);
    return FunctionFailure();
  }
  const uint8_t* icmp = buffer + header;
  NalPrintMessage("DecodeResp IcmpHdr->Type = %d", icmp[0]);
  // Type 3 is "destination unreachable" and type 0 the echo reply. Both other outcomes are
  // failures, the second with a message.
  if (icmp[0] == 3) return FunctionFailure();
  if (icmp[0] != 0) {
    NalPrintMessage("DecodeResp non-echo type %d recvd\n", icmp[0]);
    return FunctionFailure();
  }
  uint16_t identifier, reply_sequence;
  std::memcpy(&identifier, icmp + 4, 2);
  std::memcpy(&reply_sequence, icmp + 6, 2);
  // A raw socket sees ICMP traffic meant for other programs as well. The identifier, the sequence
  // number and the sender must all fit; a late reply to an earlier attempt fails on the sequence
  // number.
  if (identifier != static_cast<uint16_t>(getpid()) || reply_sequence != sequence ||
      sender != expected) {
    NalPrintMessage("DecodeResp - someone else's packet");
    return FunctionFailure();
  }
  return 0;
}

NAL_STATUS TOVConnectionTest::_ColdRawPing(ColdAdapter* adapter, const char* address) {
  int fd = _ColdOpenRawSocket(adapter);
  if (fd < 0) return FunctionFailure();
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  inet_pton(AF_INET, address, &destination.sin_addr);
  std::vector<uint8_t> send(kPingBufferSize, 0);
  std::vector<uint8_t> receive(kPingBufferSize, 0);
  _ColdFillEchoRequest(send.data(), kEchoRequestSize);
  NAL_STATUS status = FunctionFailure();
  uint16_t sequence = 0;
  // Every attempt counts, a receive time-out after "readable" included, so
  // a ping always ends.
  for (uint32_t attempt = 0; attempt < kPingAttempts && status != 0; ++attempt) {
    uint16_t sent_sequence = sequence++;
    uint32_t tick = TickCountMs();
    // The request is reused, so the checksum of the last attempt must be cleared before the new
    // one is computed. Sequence and tick have to be in place by then, because the sum covers them.
    std::memset(send.data() + 2, 0, 2);
    std::memcpy(send.data() + 6, &sent_sequence, 2);
    std::memcpy(send.data() + 8, &tick, 4);
    uint16_t checksum = _ColdChecksum(send.data(), kEchoRequestSize);
    std::memcpy(send.data() + 2, &checksum, 2);

    while (_ColdWaitForRead(fd, kReadyWaitMs)) recv(fd, receive.data(), kPingBufferSize, 0);
    if (sendto(fd, send.data(), kEchoRequestSize, 0, reinterpret_cast<sockaddr*>(&destination),
               sizeof(destination)) < 0) {
      status = FunctionFailure();
      break;
    }
    // No reply within 300 ms uses up this attempt. The status is still a failure at this point, so
    // the loop goes on to the next one, if any is left.
    if (!_ColdWaitForRead(fd, kReadyWaitMs)) continue;
    NalPrintMessage("Wait for reads\n");
    std::fill(receive.begin(), receive.end(), 0);
    sockaddr_in from{};
    socklen_t from_size = sizeof(from);
    ssize_t n = recvfrom(fd, receive.data(), kPingBufferSize, 0,
                         reinterpret_cast<sockaddr*>(&from), &from_size);
    if (n < 0) {
      int error = errno;
      NalPrintMessage("Network Error %d", error);
      // A receive time-out costs only this attempt, while any other receive error ends the ping.
      if (error == EAGAIN || error == EWOULDBLOCK) {
        NalPrintMessage("recvfrom time out\n");
        continue;
      }
      NalPrintMessage("sendto failed: %d\n", error);
      status = FunctionFailure();
      break;
    }
    // A packet that does not fit leaves a failure status, which lets the loop send again; a
    // fitting reply gives 0 and ends it. Only one packet is examined per attempt.
    status = DecodeResp(receive.data(), static_cast<uint32_t>(n), from.sin_addr.s_addr,
                        destination.sin_addr.s_addr, sent_sequence);
  }
  close(fd);
  return status;
}

NAL_STATUS TOVConnectionTest::_ColdPingIpv6Test(ColdAdapter* adapter, ColdIpAddress* record,
                                                bool use_own_source) {
  CTovTraceScope scope(L"TOVConnectionTest::_ColdPingIpv6Test");
  g_TovDebug.Print(L"In Ping IPv6 test *****");
  if (!api_.Icmp6CreateFile || !api_.Icmp6SendEcho2) return UnsupportedFeature();
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  // Accepts numeric addresses only, so no name lookup can delay or alter the test.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* source = nullptr;
  addrinfo* target = nullptr;
  // The text must match what ColdGetIpAddress stores for loopback. A loopback target is pinged
  // from the unspecified address, since the adapter's own address is not its natural source.
  bool own_source = use_own_source && std::strcmp(record->szAddress, "::01") != 0;
  if (own_source) {
    ColdIpAddress* own = nullptr;
    uint32_t count = 0;
    ColdGetIpAddress(adapter, kColdOwn, kColdFamilyV6, &count, &own);
    int resolved = own ? getaddrinfo(own->szAddress, nullptr, &hints, &source) : EAI_NONAME;
    _ColdFreeIpList(&own);
    if (resolved != 0) return FunctionFailure();
  }
  if (getaddrinfo(record->szAddress, nullptr, &hints, &target) != 0) {
    if (source) freeaddrinfo(source);
    return FunctionFailure();
  }
  osl::IcmpHandle handle = api_.Icmp6CreateFile();
  NAL_STATUS status = FunctionFailure();
  if (handle != osl::kInvalidIcmpHandle) {
    static const char kData[] = "Data Buffer";
    osl::IpOptionInformation options{255, 0, 0, 0, nullptr};
    std::vector<uint8_t> reply(kIpv6ReplySize, 0);
    sockaddr_in6 unspecified{};
    unspecified.sin6_family = AF_INET6;
    // from and to point into the getaddrinfo results, so these are freed only after the last echo
    // call.
    const auto* from =
        own_source ? reinterpret_cast<const sockaddr_in6*>(source->ai_addr) : &unspecified;
    const auto* to = reinterpret_cast<const sockaddr_in6*>(target->ai_addr);
    for (uint32_t call = 0; call < kPingAttempts && status != 0; ++call) {
      u64 t0 = NalGetTimeStamp();
      uint32_t replies =
          api_.Icmp6SendEcho2(handle, nullptr, nullptr, nullptr, from, to, kData, sizeof(kData),
                              &options, reply.data(), kIpv6ReplySize, kIpv6TimeoutMs);
      u64 t1 = NalGetTimeStamp();
      u64 per_us = NalGetTimeStampsPerMicrosecond();
      // The guard avoids a division by zero when the stamp rate is unknown. With 1000 stamps per
      // microsecond, a difference of 5000000 is 5000 microseconds, so 5 ms; the value is only
      // logged.
      int ms = per_us ? static_cast<int>((t1 - t0) / per_us / 1000) : 0;
      if (own_source)
        g_TovDebug.Print(L"time for the echo call %d in millisec in ping through", ms);
      else
        g_TovDebug.Print(L"time for the echo call %d in millisec in not ping through\n", ms);
      // Any reply counts as success and stops the loop. Otherwise there are three calls of 20 ms
      // each before the failure status is returned.
      if (replies > 0) status = 0;
    }
    if (api_.IcmpCloseHandle) api_.IcmpCloseHandle(handle);
  }
  if (source) freeaddrinfo(source);
  freeaddrinfo(target);
  return status;
}
