// A core-agent library for the thermal test: answers the property
// "ThermalMonitoring" as the test sets it (TestHublinkSetThermal).
#include <cstdint>

#include "tovcoreagent.h"

namespace {

class ThermalCoreAgent : public CTovCoreAgentIntf {
 public:
  TOV_RESULT answer = {0, 0xFFFFFFFF};
  bool has_record = true;
  CoreAgentProperty record{};

  TOV_RESULT GetAdapterProperty(CTovString, CTovString name, CoreAgentProperty** out) override {
    if (name == L"ThermalMonitoring" && has_record) *out = &record;
    return answer;
  }

  TOV_RESULT GetAdapterParameter(CTovString, TOV_PARAMETER*) override { return Fail(); }
  TOV_RESULT GetAdapterLocation(CTovString, CoreAgentLocation*) override { return Fail(); }
  TOV_RESULT IsBoundToKTS(CTovString, bool*) override { return Fail(); }
  TOV_RESULT GetAdapterFlag(CTovString, bool*) override { return Fail(); }
  TOV_RESULT HasLink(CTovString, bool*) override { return Fail(); }
  TOV_RESULT SendOid(CTovString, uint32_t, void*, uint32_t, uint32_t*) override { return Fail(); }
  TOV_RESULT GetPciIds(CTovString, uint16_t*, uint16_t*, uint16_t*, uint16_t*) override {
    return Fail();
  }
  TOV_RESULT GetAdapterRecord(CTovString, CoreAgentAdapterRecord*, TovRunContext) override {
    return Fail();
  }
  TOV_RESULT GetAdapterStatus(CTovString, uint32_t*, TovRunContext) override { return Fail(); }
  TOV_RESULT IsEITAdapter(CTovString, bool*) override { return Fail(); }
  TOV_RESULT IsIscsiOrFcoeEnabled(CTovString, bool*) override { return Fail(); }
  TOV_RESULT IsNparEnabled(CTovString, bool*, TovRunContext) override { return Fail(); }
  TOV_RESULT ReleaseAdapterHold(CTovString, bool) override { return Fail(); }
  TOV_RESULT EvaluateRule(CTovString, const char*, bool*) override { return Fail(); }
  bool IsCapabilityPresentEx(CTovString, uint32_t, TovRunContext) override { return false; }
  bool IsCapabilityPresent(CTovString, uint32_t) override { return false; }
  bool IsDriverBound(CTovString) override { return true; }
  bool IsIscsiBootEnabled(CTovString) override { return false; }
  bool IsFcoeBootEnabled(CTovString) override { return false; }
  bool IsAdapterReady(CTovString) override { return true; }
  bool IsAdapterEnabled(CTovString) override { return true; }

 private:
  static TOV_RESULT Fail() { return {0xFFFFFFFF, 0xFFFFFFFF}; }
};

ThermalCoreAgent g_agent;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) CTovCoreAgentIntf* GetCoreAgentPvt() {
  return &g_agent;
}

__attribute__((visibility("default"))) void TestHublinkSetThermal(uint32_t result, bool has_record,
                                                                  uint32_t value) {
  g_agent.answer = {result, 0xFFFFFFFF};
  g_agent.has_record = has_record;
  g_agent.record.ulValue = value;
}
}
