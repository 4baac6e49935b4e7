#include "tovconnectiontest.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tovcolib/adaptermutex.h"
#include "tovcolib/tovapi.h"
#include "tovdiaghelper.h"

namespace {

constexpr uint32_t kNameId = 1049;

struct ServerKind {
  uint32_t kind;
  uint32_t code;
  uint32_t message_id;
};

constexpr ServerKind kServerKinds[] = {
    {kColdGateway, 0x05000000, 1054},
    {kColdDnsServer, 0x05000002, 1062},
    {kColdWinsServer, 0x05000003, 1063},
    {kColdDhcpServer, 0x05000001, 1057},
};

}  // namespace

TOVConnectionTest::~TOVConnectionTest() {
  _ColdFreeLibraries();
}

DiagTest* TOVConnectionTest::GetCharacteristics(TovRunContext context, DiagTest* record) {
  CTovTraceScope scope(L"TOVConnectionTest::GetCharacteristics");
  return Describe(context, record, 36, kTovGroupConnection, {7});
}

TOV_RESULT TOVConnectionTest::StopTest(TovRunContext /*context*/) {
  CTovTraceScope scope(L"TOVConnectionTest::StopTest");
  pDiagHelper->StopTest(strAdapterId, strTestId);
  return {0, 0xFFFFFFFF};
}

TOV_RESULT TOVConnectionTest::RunTest(TOVDiagResult* result, TovRunContext context) {
  TOV_RESULT answer = {0, 0xFFFFFFFF};
  CTovTraceScope scope(L"TOVConnectionTest::RunTest", &answer);
  auto add = [&](uint32_t code, uint32_t message_id) {
    pDiagHelper->AddCode(code, kNameId, kTovResultFailed, message_id, result);
  };
  result->SetStartTime();

  RefusalList refusals;
  pDiagHelper->ValidateTest(strAdapterId, kNameId, context, &refusals);
  if (!refusals.empty()) {
    for (const RefusalEntry& refusal : refusals) add(refusal.code, refusal.code);
    result->SetEndTime();
    return answer;
  }
  DisableAdapterMutex lock(strAdapterId);
  if (pDiagHelper->IsBoundToKTS(strAdapterId)) {
    g_TovDebug.Error(L"tovconnectiontest", 80, L"RunPingTest::Failed. Adapter is in KTS mode\n");
    add(0x35000012, 1051);
    result->SetEndTime();
    return answer;
  }
  if (!lock.acquire()) {
    add(0x35000004, 1009);
    result->SetEndTime();
    answer.ulErrCode = 0x8FFF1004;
    g_TovDebug.Print(L"Unable to acquire the mutex.");
    return answer;
  }
  if (!pDiagHelper->HasLink(strAdapterId)) {
    g_TovDebug.Error(L"tovconnectiontest", 93, L"Ping Test failed because there is no Link");
    result->SetState(kTovStateRefused);
    add(0x35000033, 1031);
    result->SetEndTime();
    return answer;
  }
  RunColdTests(result, context);
  result->SetEndTime();
  return answer;
}

bool TOVConnectionTest::RunColdTests(TOVDiagResult* result, TovRunContext context) {
  bool passed = false;
  CTovTraceScope scope(L"TOVConnectionTest::RunColdTests", &passed);
  auto add = [&](uint32_t code, uint32_t message_id) {
    pDiagHelper->AddCode(code, kNameId, kTovResultFailed, message_id, result);
  };
  bool go = true;
  bool stopped = false;
  bool answered = false;
  bool apipa4 = false;
  bool link_local6 = false;

  ADAPTER_LIST* list = nullptr;
  ADAPTER_NODE* node = nullptr;
  if (!pDiagHelper->GetStnbayNodes(strAdapterId, true, &list, &node)) {
    add(0x35000004, 1009);
    result->SetEndTime();
    if (node) TOV_ZaroReleaseAdapter(node);
    if (list) TOV_ZaroFreeAdapterList(&list);
    return passed;
  }

  ColdAdapter* adapter = nullptr;
  _ColdLoadLibraries();
  bool initialized = TOV_ColdInitializeAdapter(node, &adapter) == 0;
  if (!initialized) {
    g_TovDebug.Print(L"TOVConnectionTest::RunColdTests - TOV_ColdInitializeAdapter failed");
    add(0x3500001B, 1025);
    go = false;
  } else {
    g_TovDebug.Print(L"TOVConnectionTest::RunColdTests - TOV_ColdInitializeAdapter handle %d",
                     static_cast<int>(reinterpret_cast<uintptr_t>(adapter)));
    bool up = false;
    if (ColdIsAdapterLinkUp(&up).ulErrCode == 0)
      g_TovDebug.Print(L"TOVConnectionTest::RunColdTests - Successful in getting Link state");

    bool bound4 = ColdIsAdapterTcpIpBound(adapter, kColdFamilyV4);
    bool bound6 = ColdIsAdapterTcpIpBound(adapter, kColdFamilyV6);
    if (!bound4 && !bound6) {
      result->SetState(kTovStateDone);
      result->SetEndTime();
      add(0x35000005, 1064);
      go = false;
    } else {
      g_TovDebug.Print(L"TOVConnectionTest::RunColdTests - Successful  TCP/IP bound IPv4 or IPv6");
    }
    if (go) {
      bool dhcp4 = bound4 && ColdIsDhcpEnabled(adapter, kColdFamilyV4);
      bool dhcp6 = bound6 && ColdIsDhcpEnabled(adapter, kColdFamilyV6);
      bool valid4 = bound4 && TOV_ColdIsAdapterAddressValid(adapter, kColdFamilyV4, &apipa4);
      bool valid6 = bound6 && TOV_ColdIsAdapterAddressValid(adapter, kColdFamilyV6, &link_local6);
      if (dhcp4 && dhcp6) {
        if (!valid4 && !valid6) {
          result->SetState(kTovStateDone);
          add(0x35000009, 1068);
          go = false;
        }
      } else if (!valid4 && !valid6 && !apipa4 && !link_local6) {
        result->SetState(kTovStateDone);
        result->SetEndTime();
        add(0x35000007, 1066);
        g_TovDebug.Print(
            L"TOVConnectionTest::RunColdTests - Successful TOV_ColdIsAdapterAddressValid and "
            L"Invalid address");
        go = false;
      }
      g_TovDebug.Print(L"TOVConnectionTest::RunColdTests - Successful  IP Address DHCP IPv4");
    }
    stopped = pDiagHelper->IsTestStopped(strAdapterId, strTestId, 0, context, result);
    if (go && !stopped) {
      // Server kinds in turn until one answers; the stop flag is read
      // after each.
      auto next = [&](const wchar_t* trace,
                      void (TOVConnectionTest::*ping)(ColdAdapter*, TOVDiagResult*, bool*)) {
        if (stopped || answered) return;
        g_TovDebug.Print(trace);
        (this->*ping)(adapter, result, &answered);
        stopped =
            stopped || pDiagHelper->IsTestStopped(strAdapterId, strTestId, 0, context, result);
      };
      next(L"TOVConnectionTest::RunColdTests - Ping Gateway", &TOVConnectionTest::PingGateway);
      next(L"TOVConnectionTest::RunColdTests - Ping DNS", &TOVConnectionTest::PingNameServer);
      next(L"TOVConnectionTest::RunColdTests - Ping Wins", &TOVConnectionTest::PingWins);
      next(L"TOVConnectionTest::RunColdTests - Ping DHCP", &TOVConnectionTest::PingDHCPServer);
    }
  }
  if (initialized && !stopped && !answered) {
    g_TovDebug.Print(L"TOVConnectionTest::RunColdTests - TOV_ColdInitializeAdapter failed");
    if (apipa4 || link_local6)
      add(0x05000048, 1111);
    else
      add(0x05000046, 1107);
  }
  if (adapter) TOV_ColdReleaseAdapter(adapter);
  TOV_ZaroFreeAdapterList(&list);
  _ColdFreeLibraries();
  passed = go && !stopped;
  return passed;
}

void TOVConnectionTest::PingGateway(ColdAdapter* adapter, TOVDiagResult* result, bool* answered) {
  CTovTraceScope scope(L"TOVConnectionTest::PingGateway");
  SmartPingTest(adapter, result, kColdGateway, answered);
}

void TOVConnectionTest::PingNameServer(ColdAdapter* adapter, TOVDiagResult* result,
                                       bool* answered) {
  CTovTraceScope scope(L"TOVConnectionTest::PingNameServer");
  SmartPingTest(adapter, result, kColdDnsServer, answered);
}

void TOVConnectionTest::PingWins(ColdAdapter* adapter, TOVDiagResult* result, bool* answered) {
  CTovTraceScope scope(L"TOVConnectionTest::PingWins");
  SmartPingTest(adapter, result, kColdWinsServer, answered);
}

void TOVConnectionTest::PingDHCPServer(ColdAdapter* adapter, TOVDiagResult* result,
                                       bool* answered) {
  CTovTraceScope scope(L"TOVConnectionTest::PingDHCPServer");
  SmartPingTest(adapter, result, kColdDhcpServer, answered);
}

void TOVConnectionTest::SmartPingTest(ColdAdapter* adapter, TOVDiagResult* result, uint32_t kind,
                                      bool* answered) {
  CTovTraceScope scope(L"TOVConnectionTest::SmartPingTest");
  uint32_t count = 0;
  NAL_STATUS status = ColdSmartPingTest(adapter, kind, kColdFamilyPreferV4, true, &count);
  if (status == 0) {
    std::vector<ColdIpAddress> list;
    if (count > 0) {
      ColdIpAddress* record = nullptr;
      for (uint32_t n = 1; _ColdGetNthIpAddress(&adapter->pIpList, n, &record) == 0 && record; ++n)
        list.push_back(*record);
      g_TovDebug.Print(L"The size of the vector is - %d, uiNumberInList - %d",
                       static_cast<int>(list.size()), count);
    }
    if (kind != 0) DetermineTestResult(result, count, kind, list, answered);
  }
  g_TovDebug.Print(L"TOVConnectionTest::SmartPingTest - cold status is %u", status);
}

void TOVConnectionTest::DetermineTestResult(TOVDiagResult* result, uint32_t count, uint32_t kind,
                                            const std::vector<ColdIpAddress>& list,
                                            bool* answered) {
  CTovTraceScope scope(L"TOVConnectionTest::DetermineTestResult");
  g_TovDebug.Print(L"TOVConnectionTest::DetermineTestResult - uiNumberInList - %d", count);
  for (const ColdIpAddress& record : list) {
    wchar_t text[260] = L"";
    if (record.ulFamily == kColdFamilyV4) {
      in_addr a{};
      inet_pton(AF_INET, record.szAddress, &a);
      g_TovDebug.Print(L"TOVConnectionTest::DetermineTestResult - %d", a.s_addr);
      const auto* octet = reinterpret_cast<const uint8_t*>(&a.s_addr);
      std::swprintf(text, 40, L"%d.%d.%d.%d", octet[0], octet[1], octet[2], octet[3]);
    } else {
      char narrow[101] = {};
      std::memcpy(narrow, record.szAddress, std::min<size_t>(sizeof(record.szAddress), 100));
      CTovString wide = CTovString::TovMultiByteToWideChar(narrow);
      std::wcsncpy(text, wide.c_str(), 259);
    }
    if (!record.bAnswered) continue;
    g_TovDebug.Print(L"TOVConnectionTest::DetermineTestResult - IPAdress pingable");
    *answered = true;
    for (const ServerKind& server : kServerKinds) {
      if (server.kind == kind)
        pDiagHelper->AddCode(server.code, kNameId, kTovResultPassed, server.message_id, result, -1,
                             text);
    }
  }
}
