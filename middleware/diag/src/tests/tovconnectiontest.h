// The connection test: checks that the adapter is linked and bound to TCP/IP
// with a usable address, then pings its gateways, DNS, WINS and DHCP servers
// (IPv4, or IPv6 without an IPv4 binding) until one answers. The only test
// that can be stopped while it runs.
#pragma once

#include <cstdint>
#include <vector>

#include "nalcodes.h"
#include "osl/icmp.h"
#include "osl/iphelper.h"
#include "tovdiagtest.h"

typedef struct _ADAPTER_NODE ADAPTER_NODE;

// One address to ping; records form a list.
struct ColdIpAddress {
  char szAddress[100];
  uint32_t ulFamily;  // kColdFamilyV4, kColdFamilyV6
  uint8_t bAnswered;  // the last ping of it was answered
  uint8_t bReserved;
  ColdIpAddress* pNext;
};

// The adapter as the IP stack sees it, for one run.
struct ColdAdapter {
  ColdIpAddress* pIpList;
  char szAdapterId[4096];
};

inline constexpr uint32_t kColdFamilyV4 = 1;
inline constexpr uint32_t kColdFamilyV6 = 2;
inline constexpr uint32_t kColdFamilyPreferV4 = 3;

// Address kinds.
enum ColdAddressKind : uint32_t {
  kColdLoopback = 0,
  kColdOwn = 1,
  kColdGateway = 2,
  kColdDhcpServer = 3,
  kColdDnsServer = 4,
  kColdWinsServer = 5,
  kColdBroadcast = 6,
};

// Status codes (component 15).
inline constexpr NAL_STATUS COLD_INVALID_ADAPTER = 0xC86F0001;
inline constexpr NAL_STATUS COLD_UNSUPPORTED_FEATURE = 0xC86F0003;
inline constexpr NAL_STATUS COLD_BAD_PARAMETER = 0xC86F0005;
inline constexpr NAL_STATUS COLD_ZARO_ADAPTER_NULL = 0xC86F0007;
inline constexpr NAL_STATUS COLD_NOT_TCPIP_BOUND = 0xC86F0009;
inline constexpr NAL_STATUS COLD_FUNCTION_FAILURE = 0xC86F0010;
inline constexpr NAL_STATUS COLD_WSA_STARTUP_FAILED = 0xC86F0011;
inline constexpr NAL_STATUS COLD_LIBRARY_NOT_LOADED = 0xC86F0012;
inline constexpr NAL_STATUS COLD_IP_LIST_EMPTY = 0xC86F0013;
inline constexpr NAL_STATUS COLD_LINK_DOWN = 0xC86F0018;
inline constexpr NAL_STATUS COLD_IP_APIPA = 0xC86F0019;
inline constexpr NAL_STATUS COLD_IP_INVALID = 0xC86F0020;

class TOVConnectionTest : public TOVDiagTest {
 public:
  using TOVDiagTest::TOVDiagTest;
  ~TOVConnectionTest() override;

  TOV_RESULT RunTest(TOVDiagResult* result, TovRunContext context) override;
  DiagTest* GetCharacteristics(TovRunContext context, DiagTest* record) override;
  TOV_RESULT StopTest(TovRunContext context) override;

  bool RunColdTests(TOVDiagResult* result, TovRunContext context);
  void SmartPingTest(ColdAdapter* adapter, TOVDiagResult* result, uint32_t kind, bool* answered);
  void PingGateway(ColdAdapter* adapter, TOVDiagResult* result, bool* answered);
  void PingNameServer(ColdAdapter* adapter, TOVDiagResult* result, bool* answered);
  void PingWins(ColdAdapter* adapter, TOVDiagResult* result, bool* answered);
  void PingDHCPServer(ColdAdapter* adapter, TOVDiagResult* result, bool* answered);
  void DetermineTestResult(TOVDiagResult* result, uint32_t count, uint32_t kind,
                           const std::vector<ColdIpAddress>& list, bool* answered);

  // The adapter context and libraries.
  NAL_STATUS TOV_ColdInitializeAdapter(ADAPTER_NODE* node, ColdAdapter** out);
  NAL_STATUS TOV_ColdReleaseAdapter(ColdAdapter* adapter);
  NAL_STATUS _ColdLoadLibraries();
  NAL_STATUS _ColdFreeLibraries();

  // Adapter checks.
  TOV_RESULT ColdIsAdapterLinkUp(bool* up);
  bool ColdIsAdapterTcpIpBound(ColdAdapter* adapter, uint32_t family);
  bool ColdIsDhcpEnabled(ColdAdapter* adapter, uint32_t family);
  bool TOV_ColdIsAdapterAddressValid(ColdAdapter* adapter, uint32_t family, bool* flag);

  // Address lists. A null list means the context's own.
  NAL_STATUS ColdGetIpAddress(ColdAdapter* adapter, uint32_t kind, uint32_t family, uint32_t* count,
                              ColdIpAddress** list);
  static NAL_STATUS _ColdGetNthIpAddress(ColdIpAddress** list, uint32_t n, ColdIpAddress** out);
  static NAL_STATUS _ColdAddIpAddress(ColdIpAddress** list, const ColdIpAddress& record);
  static void _ColdFreeIpList(ColdIpAddress** list);
  static uint32_t _ColdCountIpList(const ColdIpAddress* head);

  // Pings.
  NAL_STATUS ColdSmartPingTest(ColdAdapter* adapter, uint32_t kind, uint32_t family,
                               bool stop_at_first, uint32_t* count);
  NAL_STATUS _ColdPingIpv4Test(ColdAdapter* adapter, ColdIpAddress* record);
  NAL_STATUS _ColdPingIpv6Test(ColdAdapter* adapter, ColdIpAddress* record, bool use_own_source);
  NAL_STATUS _ColdRawPing(ColdAdapter* adapter, const char* address);
  int _ColdOpenRawSocket(ColdAdapter* adapter);
  static bool _ColdWaitForRead(int socket, uint32_t milliseconds);
  static void _ColdFillEchoRequest(uint8_t* buffer, uint32_t length);
  static uint16_t _ColdChecksum(const uint8_t* buffer, uint32_t length);
  // Accepts an echo reply to this process's request `sequence` from
  // `expected` (network byte order); 0 when it is one.
  static NAL_STATUS DecodeResp(const uint8_t* buffer, uint32_t length, uint32_t sender,
                               uint32_t expected, uint16_t sequence);

  // IP helper lookups.
  NAL_STATUS _ColdGetAdapterInfo(ColdAdapter* adapter, std::vector<uint8_t>* table,
                                 osl::IpAdapterInfo** entry);
  NAL_STATUS _ColdGetAdapterAddresses(ColdAdapter* adapter, std::vector<uint8_t>* table,
                                      osl::IpAdapterAddresses** entry);
  static NAL_STATUS _ColdGetConnectionName(const char* adapter_id, std::string* name);
  NAL_STATUS _ColdGetAdapterInterfaceInfo(std::vector<uint8_t>* table);
  NAL_STATUS _ColdFindCorrectAdapter(const osl::IpInterfaceInfo* table, ColdAdapter* adapter,
                                     uint32_t* index);
  NAL_STATUS _ColdCheckIpAddrTable(ColdAdapter* adapter, uint32_t family, uint32_t index);

 private:
  // The entry points of the two libraries, resolved by _ColdLoadLibraries.
  struct IpHelperApi {
    decltype(&osl::GetAdaptersInfo) GetAdaptersInfo = nullptr;
    decltype(&osl::GetInterfaceInfo) GetInterfaceInfo = nullptr;
    decltype(&osl::GetIpAddrTable) GetIpAddrTable = nullptr;
    decltype(&osl::GetPerAdapterInfo) GetPerAdapterInfo = nullptr;
    decltype(&osl::GetBestInterface) GetBestInterface = nullptr;
    decltype(&osl::GetAdaptersAddresses) GetAdaptersAddresses = nullptr;
    decltype(&osl::Icmp6CreateFile) Icmp6CreateFile = nullptr;
    decltype(&osl::Icmp6SendEcho2) Icmp6SendEcho2 = nullptr;
    decltype(&osl::IcmpCloseHandle) IcmpCloseHandle = nullptr;
  };

  osl::Module hIpHelper = nullptr;
  osl::Module hIcmp = nullptr;
  IpHelperApi api_;
};
