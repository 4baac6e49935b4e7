#include "tests_support.h"

#include <cwchar>
#include <sstream>

#include "tovcolib/adaptermutex.h"

namespace {

std::mutex g_res_mu;
std::map<uint32_t, std::wstring> g_res_texts;

FakeFramework g_fake;

// The fake node: only its address matters, and the location it answers.
struct FakeNode {
  NAL_DEVICE_LOCATION location;
};
FakeNode g_node;
int g_list_token;

uint32_t IdOf(const CTovString& text) {
  return static_cast<uint32_t>(std::wcstoul(text.c_str(), nullptr, 10));
}

}  // namespace

void SetResText(uint32_t id, const std::wstring& text) {
  std::lock_guard<std::mutex> guard(g_res_mu);
  g_res_texts[id] = text;
}

void ClearResTexts() {
  std::lock_guard<std::mutex> guard(g_res_mu);
  g_res_texts.clear();
}

bool CTovString::LoadCommonResString(uint32_t id) {
  std::lock_guard<std::mutex> guard(g_res_mu);
  auto it = g_res_texts.find(id);
  assign(it != g_res_texts.end() ? it->second : std::to_wstring(id));
  return true;
}

FakeFramework& Fake() {
  return g_fake;
}

// ---- Core agent ----

TOV_RESULT FakeCoreAgent::GetAdapterParameter(CTovString, TOV_PARAMETER* parameter) {
  auto* text = dynamic_cast<TOV_PARAMETER_STR*>(parameter);
  auto it = parameters.find(parameter->strName);
  if (parameter_fails || !text || it == parameters.end()) return {0xFFFFFFFF, 0xFFFFFFFF};
  text->strValue = it->second.c_str();
  return {0, 0xFFFFFFFF};
}

TOV_RESULT FakeCoreAgent::GetAdapterLocation(CTovString, CoreAgentLocation* out) {
  if (!known) return {0xFFFFFFFF, 0xFFFFFFFF};
  *out = location;
  return {0, 0xFFFFFFFF};
}

TOV_RESULT FakeCoreAgent::IsBoundToKTS(CTovString, bool* bound) {
  *bound = kts;
  return {0, 0xFFFFFFFF};
}

TOV_RESULT FakeCoreAgent::GetAdapterFlag(CTovString, bool* flag) {
  *flag = adapter_flag;
  return {0, 0xFFFFFFFF};
}

TOV_RESULT FakeCoreAgent::HasLink(CTovString, bool* out) {
  *out = link;
  return {0, 0xFFFFFFFF};
}

TOV_RESULT FakeCoreAgent::SendOid(CTovString, uint32_t oid, void* buffer, uint32_t length,
                                  uint32_t* returned) {
  oids_sent.push_back(oid);
  auto it = oids.find(oid);
  if (it == oids.end() || length < 4) return {0xFFFFFFFF, 0xFFFFFFFF};
  std::memcpy(buffer, &it->second, 4);
  *returned = 4;
  return {0, 0xFFFFFFFF};
}

TOV_RESULT FakeCoreAgent::GetPciIds(CTovString, uint16_t*, uint16_t*, uint16_t*, uint16_t*) {
  return {0xFFFFFFFF, 0xFFFFFFFF};
}

TOV_RESULT FakeCoreAgent::GetAdapterRecord(CTovString, CoreAgentAdapterRecord* record,
                                           TovRunContext) {
  record->ulMediaType = media;
  return {0, 0xFFFFFFFF};
}

TOV_RESULT FakeCoreAgent::GetAdapterStatus(CTovString, uint32_t* out, TovRunContext) {
  *out = status;
  return {0, 0xFFFFFFFF};
}

TOV_RESULT FakeCoreAgent::GetAdapterProperty(CTovString, CTovString name, CoreAgentProperty** out) {
  if (name == L"ThermalMonitoring" && has_property) *out = &property;
  return property_result;
}

TOV_RESULT FakeCoreAgent::IsEITAdapter(CTovString, bool* out) {
  *out = eit;
  return {0, 0xFFFFFFFF};
}

TOV_RESULT FakeCoreAgent::IsIscsiOrFcoeEnabled(CTovString, bool* out) {
  *out = iscsi;
  return {0, 0xFFFFFFFF};
}

TOV_RESULT FakeCoreAgent::IsNparEnabled(CTovString, bool* out, TovRunContext) {
  *out = npar;
  return {0, 0xFFFFFFFF};
}

TOV_RESULT FakeCoreAgent::ReleaseAdapterHold(CTovString, bool) {
  return {0, 0xFFFFFFFF};
}

TOV_RESULT FakeCoreAgent::EvaluateRule(CTovString, const char* rule, bool* holds) {
  *holds = std::string(rule) == "isULP_Velmar" && ulp;
  return {0, 0xFFFFFFFF};
}

bool FakeCoreAgent::IsCapabilityPresentEx(CTovString, uint32_t capability, TovRunContext) {
  return capabilities.count(capability) > 0;
}

bool FakeCoreAgent::IsCapabilityPresent(CTovString, uint32_t capability) {
  return capabilities.count(capability) > 0;
}

bool FakeCoreAgent::IsAdapterReady(CTovString) {
  ++ready_calls;
  if (not_ready_from && ready_calls >= not_ready_from) return false;
  return ready_calls > ready_after;
}

// ---- The framework's TOV_ functions over the fake node ----

ZARO_STATUS TOV_ZaroGenerateAdapterList(ZARO_SCAN_FILTER, u8, ADAPTER_LIST** list) {
  if (g_fake.list_fails) return 0xC86B7016;
  ++g_fake.lists_made;
  *list = reinterpret_cast<ADAPTER_LIST*>(&g_list_token);
  return 0;
}

u32 TOV_ZaroGetNumberOfAdaptersInList(ADAPTER_LIST*) {
  return 1;
}

ADAPTER_NODE* TOV_ZaroGetNthAdapter(ADAPTER_LIST*, u32 index) {
  return index == 0 ? reinterpret_cast<ADAPTER_NODE*>(&g_node) : nullptr;
}

NAL_DEVICE_LOCATION* TOV_ZaroGetDeviceLocationStruct(ADAPTER_NODE* node) {
  auto* fake = reinterpret_cast<FakeNode*>(node);
  std::memset(&fake->location, 0, sizeof(fake->location));
  std::memcpy(&fake->location, &g_fake.node_location, 4);
  return &fake->location;
}

NAL_STATUS TOV_NalGetDeviceInformation(NAL_DEVICE_LOCATION, NAL_DEVICE*) {
  return 0;
}

ZARO_STATUS TOV_ZaroInitializeAdapterNode(NAL_DEVICE_LOCATION, void*, u8, u32, ADAPTER_NODE*) {
  return g_fake.node_fails ? 0xC86A201F : 0;
}

ZARO_STATUS TOV_ZaroReleaseAdapter(ADAPTER_NODE*) {
  ++g_fake.nodes_released;
  return 0;
}

void TOV_ZaroFreeAdapterList(ADAPTER_LIST** list) {
  if (list && *list) ++g_fake.lists_freed;
  if (list) *list = nullptr;
}

NAL_ADAPTER_HANDLE TOV_ZaroGetAdapterHandle(ADAPTER_NODE*) {
  return g_fake.null_handle ? nullptr : reinterpret_cast<NAL_ADAPTER_HANDLE>(&g_node);
}

NAL_STATUS TOV_NalSetResetDelay(NAL_ADAPTER_HANDLE, u32 milliseconds) {
  g_fake.reset_delays.push_back(milliseconds);
  return 0;
}

BOOLEAN TOV_NalCheckIfPhyResetIsBlocked(NAL_ADAPTER_HANDLE) {
  return g_fake.phy_blocked;
}

ZARO_STATUS TOV_ZaroPerformDiagnosticTest(ADAPTER_NODE*, void (*)(void*), u32, u32 test_id,
                                          ZARO_EVENT*, void*, char*) {
  g_fake.tests_run.push_back(test_id);
  return g_fake.test_status;
}

NAL_STATUS TOV_NalResetAdapter(NAL_ADAPTER_HANDLE) {
  ++g_fake.adapter_resets;
  return 0;
}

NAL_STATUS TOV_NalGetLinkState(NAL_ADAPTER_HANDLE, NAL_LINK_STATE* state) {
  if (g_fake.link_state_status == 0) state->LinkEstablished = TRUE;
  return g_fake.link_state_status;
}

NAL_STATUS TOV_NalGetLinkSettings(NAL_ADAPTER_HANDLE, NAL_LINK_SETTINGS* settings) {
  if (g_fake.link_settings_status == 0) *settings = g_fake.settings;
  return g_fake.link_settings_status;
}

NAL_STATUS TOV_NalResetLink(NAL_ADAPTER_HANDLE, NAL_LINK_SETTINGS* settings, NAL_LINK_STATE*) {
  ++g_fake.link_resets;
  g_fake.reset_with = *settings;
  return g_fake.reset_link_status;
}

ZARO_STATUS TOV_ZaroGetCableQuality(ADAPTER_NODE*, u32* quality, ZARO_CABLE_DETAILS* details) {
  if (g_fake.cable_status != 0) return g_fake.cable_status;
  *quality = g_fake.quality;
  std::memcpy(details, g_fake.details, sizeof(g_fake.details));
  return 0;
}

NAL_MAC_TYPE TOV_NalGetMacType(NAL_ADAPTER_HANDLE) {
  return g_fake.mac_type;
}

namespace {
ICL_ADAPTER_CONTEXT g_icl_context;
}

NAL_STATUS TOV_IclInitializeAdapterCtx(NAL_ADAPTER_HANDLE, BOOLEAN, ICL_ADAPTER_CONTEXT** context) {
  if (g_fake.icl_init_status != 0) return g_fake.icl_init_status;
  *context = &g_icl_context;
  return 0;
}

NAL_STATUS TOV_IclReleaseAdapterCtx(ICL_ADAPTER_CONTEXT*) {
  ++g_fake.icl_released;
  return 0;
}

BOOLEAN TOV_NalIsFlashModuleSigned(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES module) {
  return g_fake.signed_modules.count(module) > 0;
}

BOOLEAN TOV_NalIsFlashModuleSupported(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES module) {
  return g_fake.signed_modules.count(module) > 0;
}

namespace {
NAL_STATUS Check(NAL_FLASH_MODULES module, int which, NAL_STATUS failure) {
  if (which == 1) g_fake.verified.push_back(module);
  auto it = g_fake.failing_check.find(module);
  return it != g_fake.failing_check.end() && it->second == which ? failure : 0;
}
}  // namespace

NAL_STATUS TOV_IclVerifyModuleManifest(ICL_ADAPTER_CONTEXT*, NAL_FLASH_MODULES module) {
  return Check(module, 1, 0xC86D0008);
}

NAL_STATUS TOV_IclVerifyPublicKey(ICL_ADAPTER_CONTEXT*, NAL_FLASH_MODULES module) {
  return Check(module, 2, g_fake.key_failure);
}

NAL_STATUS TOV_IclVerifySignature(ICL_ADAPTER_CONTEXT*, NAL_FLASH_MODULES module) {
  return Check(module, 3, 0xC86D0008);
}

// ---- Fixture ----

void TestClassTest::SetUp() {
  reg = std::make_unique<TestRegistry>();
  reg->Load(std::string(kTov2) + "\"InstalledDir\"=\"" + reg->Root().string() + "\"\n");
  uint32_t tag_max = 64, name_max = 260;
  g_TovDebug.Configure(L"RaruVEVuvir::", tag_max, L".\\RaruVEVuvir.txt", name_max, 1, 0, 0);
  g_fake = FakeFramework();
  ClearResTexts();
  helper.pCoreAgent = &core;
  helper.pStopFlags = &stop_flags;
}

void TestClassTest::TearDown() {
  reg.reset();
}

std::unique_ptr<TOVDiagTest> TestClassTest::Make(const wchar_t* test_id) {
  return TOVDiagTestFactory().GetDiagTest(adapter_id, test_id, &helper);
}

TOV_RESULT TestClassTest::Run(const wchar_t* test_id) {
  std::unique_ptr<TOVDiagTest> test = Make(test_id);
  if (!test) {
    ADD_FAILURE() << "no test for " << CTovString::TovWideCharToMultiByte(test_id);
    return {0xDEAD, 0xDEAD};
  }
  return test->RunTest(&result, nullptr);
}

std::vector<TestClassTest::Entry> TestClassTest::Entries() const {
  std::vector<Entry> out;
  for (const TOVDiagResult* child : result.children)
    out.emplace_back(child->ulCode, IdOf(child->strName), IdOf(child->strResult),
                     IdOf(child->strMessage));
  return out;
}

std::string TestClassTest::Log() const {
  std::ifstream in(reg->Root() / "RaruVEVuvir.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::unique_ptr<DisableAdapterMutex> TestClassTest::HoldAdapterLock() {
  auto lock = std::make_unique<DisableAdapterMutex>(adapter_id);
  EXPECT_TRUE(lock->acquire());
  return lock;
}
