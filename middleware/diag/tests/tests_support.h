// Test doubles for the test classes: a core agent whose answers a test
// sets, the framework's TOV_ functions over a fake adapter node, and the
// common-resources texts (every id's text is its decimal number unless a
// test gives another). The doubles are defined in the test program, so they
// take the place of the framework library's definitions.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "test_registry.h"
#include "tovcolib/adaptermutex.h"
#include "tovcolib/tovapi.h"
#include "tovcoreagent.h"
#include "tovdiaghelper.h"
#include "tovdiagresult.h"
#include "tovdiagtest.h"

inline constexpr wchar_t kAdapterId[] = L"{5E7C0000-0000-0000-0400-000000000000}";

// Texts of common-resources ids other than their number.
void SetResText(uint32_t id, const std::wstring& text);
void ClearResTexts();

class FakeCoreAgent : public CTovCoreAgentIntf {
 public:
  virtual ~FakeCoreAgent() = default;

  bool known = true;  // the adapter id is known
  CoreAgentLocation location{L"", 5, 0, CoreAgentPciAddress(0, 4, 0)};
  uint32_t status = kCoreAgentStatusPresent;
  uint32_t media = kCoreAgentMediaCopper;
  std::set<uint32_t> capabilities;
  bool link = true;
  bool kts = false;
  bool adapter_flag = false;
  bool npar = false;
  bool eit = false;
  bool iscsi = false;
  bool ulp = false;
  bool driver_bound = true;
  bool enabled = true;
  int ready_after = 0;  // IsAdapterReady answers true from this call on (0: always)
  int ready_calls = 0;
  int not_ready_from = 0;  // IsAdapterReady answers false from this call on (0: never)
  std::map<std::wstring, std::wstring> parameters;
  bool parameter_fails = false;
  // OID answers; an OID that is not here fails.
  std::map<uint32_t, uint32_t> oids;
  std::vector<uint32_t> oids_sent;
  TOV_RESULT property_result = {0, 0xFFFFFFFF};
  bool has_property = true;
  CoreAgentProperty property{};

  TOV_RESULT GetAdapterParameter(CTovString, TOV_PARAMETER* parameter) override;
  TOV_RESULT GetAdapterLocation(CTovString, CoreAgentLocation* out) override;
  TOV_RESULT IsBoundToKTS(CTovString, bool* bound) override;
  TOV_RESULT GetAdapterFlag(CTovString, bool* flag) override;
  TOV_RESULT HasLink(CTovString, bool* out) override;
  TOV_RESULT SendOid(CTovString, uint32_t oid, void* buffer, uint32_t length,
                     uint32_t* returned) override;
  TOV_RESULT GetPciIds(CTovString, uint16_t*, uint16_t*, uint16_t*, uint16_t*) override;
  TOV_RESULT GetAdapterRecord(CTovString, CoreAgentAdapterRecord* record, TovRunContext) override;
  TOV_RESULT GetAdapterStatus(CTovString, uint32_t* out, TovRunContext) override;
  TOV_RESULT GetAdapterProperty(CTovString, CTovString name, CoreAgentProperty** out) override;
  TOV_RESULT IsEITAdapter(CTovString, bool* out) override;
  TOV_RESULT IsIscsiOrFcoeEnabled(CTovString, bool* out) override;
  TOV_RESULT IsNparEnabled(CTovString, bool* out, TovRunContext) override;
  TOV_RESULT ReleaseAdapterHold(CTovString, bool) override;
  TOV_RESULT EvaluateRule(CTovString, const char* rule, bool* holds) override;
  bool IsCapabilityPresentEx(CTovString, uint32_t capability, TovRunContext) override;
  bool IsCapabilityPresent(CTovString, uint32_t capability) override;
  bool IsDriverBound(CTovString) override { return driver_bound; }
  bool IsIscsiBootEnabled(CTovString) override { return false; }
  bool IsFcoeBootEnabled(CTovString) override { return false; }
  bool IsAdapterReady(CTovString) override;
  bool IsAdapterEnabled(CTovString) override { return enabled; }
};

// The framework's adapter node and what its operations answer and saw.
struct FakeFramework {
  bool list_fails = false;
  bool node_fails = false;
  bool null_handle = false;
  uint32_t node_location = 0x00000400;  // bus 0, device 4, function 0, segment 0
  bool phy_blocked = false;
  NAL_STATUS link_state_status = 0;
  NAL_STATUS link_settings_status = 0;
  NAL_LINK_SETTINGS settings{};
  NAL_STATUS reset_link_status = 0;
  ZARO_STATUS test_status = 0;
  ZARO_STATUS cable_status = 0;
  u32 quality = 9;
  u32 details[11] = {};
  NAL_MAC_TYPE mac_type = 68;
  NAL_STATUS icl_init_status = 0;
  std::set<uint32_t> signed_modules;
  std::map<uint32_t, int> failing_check;  // module -> 1 manifest, 2 key, 3 signature
  NAL_STATUS key_failure = 0xC86D0008;

  // What was called.
  std::vector<u32> tests_run;
  std::vector<u32> reset_delays;
  int adapter_resets = 0;
  int link_resets = 0;
  NAL_LINK_SETTINGS reset_with{};
  int lists_made = 0;
  int lists_freed = 0;
  int nodes_released = 0;
  std::vector<uint32_t> verified;
  int icl_released = 0;
};

FakeFramework& Fake();

// Each test: its own registry and temp folder (adapter locks), the trace
// log in that folder, a helper wired to a fake core agent, and one result.
class TestClassTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<TOVDiagTest> Make(const wchar_t* test_id);
  TOV_RESULT Run(const wchar_t* test_id);

  // (code, name id, result id, message id) of each code entry, with the
  // ids read back from their texts.
  using Entry = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;
  std::vector<Entry> Entries() const;
  std::string Log() const;
  // Holds the adapter's lock from another process-wide holder.
  std::unique_ptr<DisableAdapterMutex> HoldAdapterLock();

  CTovString adapter_id = kAdapterId;
  std::unique_ptr<TestRegistry> reg;
  FakeCoreAgent core;
  DiagStopFlagMap stop_flags;
  TOVDiagHelper helper;
  TOVDiagResult result;
};
