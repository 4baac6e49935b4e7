// The suite's core-agent library: answers the agent's questions about an
// adapter id from the machine (the OS's connection and device keys, the
// network driver's OIDs) and from the suite's own per-adapter settings in
// the registry (the core agent's store of what the OS does not tell:
// teaming, NPAR, boot modes, sensors, parameter values, capabilities).
//
// Store: SOFTWARE\VELMAR\Network_Services\TOV2\Agents\Hublink\Adapters\<id>
//   DWORD values "MediaType", "Npar", "Eit", "Teamed", "IscsiFcoe",
//   "IscsiBoot", "FcoeBoot", "Ready", "ManagementFlag", "Ulp",
//   "ThermalMonitoring", "Capability<N>" (0 or 1, over the defaults), and a
//   subkey "Parameters" of text values (over the default parameters).
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "hublink/connections.h"
#include "naldevids.h"
#include "osl/device.h"
#include "osl/devsetup.h"
#include "osl/errors.h"
#include "osl/handle.h"
#include "osl/netdrv.h"
#include "osl/registry.h"
#include "tovcoreagent.h"

namespace hublink {

namespace {

constexpr TOV_RESULT kOk = {0, 0xFFFFFFFF};
constexpr TOV_RESULT kNoAdapter = {0xFFFFFFFF, 0xFFFFFFFF};

const std::string kStoreKey = "SOFTWARE\\VELMAR\\Network_Services\\TOV2\\Agents\\Hublink\\Adapters";

// Capabilities of the maker's adapters unless the store says otherwise:
// the speeds (32 10 Mb/s, 33 100 Mb/s, 34 1 Gb/s, 35 faster) the adapter's
// family runs, with the online and offline cable checks.
constexpr uint32_t kCapability10 = 32;
constexpr uint32_t kCapability100 = 33;
constexpr std::array<uint32_t, 5> kDefaultCapabilities = {
    kCapability10, kCapability100, kCapabilityOnlineCable, kCapabilityDiagnostics,
    kCapabilityOfflineCable};

struct DefaultParameter {
  const char* name;
  const char* value;
};
// Auto-negotiation of every speed (bits 0x01-0x08, 0x20: 1000 full).
constexpr DefaultParameter kDefaultParameters[] = {
    {"SpeedDuplex", "0"},
    {"*SpeedDuplex", "0"},
    {"AutoNegAdvertised", "47"},
};

std::string Utf8(const CTovString& text) {
  return CTovString::TovWideCharToMultiByte(text.c_str());
}

// The maker's adapters, not the simulated machine's own test functions.
bool IsMakersAdapter(const Connection& c) {
  if (c.vendor_id != nalids::kVendorId && c.vendor_id != nalids::kElvoVendorId) return false;
  return !(c.vendor_id == nalids::kVendorId &&
           (c.device_id == nalids::kSimTestDeviceId || c.device_id == nalids::kSimBridgeDeviceId));
}

// The fastest speed class of an adapter, from its family's device IDs: the
// Bexo boards run 10/100, the Ambri and Jorva boards 1 Gb/s, the others
// (Dovra, Fenra, Cirra, Elvo) 10 Gb/s.
enum class SpeedClass { kFast, kGigabit, kFaster };
SpeedClass SpeedClassOf(const Connection& c) {
  if (c.vendor_id == nalids::kVendorId) {
    const uint16_t id = c.device_id;
    const uint16_t bexo_end = nalids::BexoDeviceId(nalids::kBexoGenerations, 0);
    if (id >= nalids::kBexoDeviceIdBase && id < bexo_end) return SpeedClass::kFast;
    const unsigned ambri = nalids::AmbriMacTypeOf(id);
    if (id == nalids::kJorvaDeviceId || (ambri != 0 && ambri < nalids::kAmbriMacTypes))
      return SpeedClass::kGigabit;
  }
  return SpeedClass::kFaster;
}

bool DefaultCapability(const Connection& c, uint32_t capability) {
  if (!IsMakersAdapter(c)) return false;
  for (uint32_t cap : kDefaultCapabilities)
    if (cap == capability) return true;
  const SpeedClass speed = SpeedClassOf(c);
  if (capability == kCapabilityOnlineSpeed) return speed == SpeedClass::kGigabit;
  if (capability == kCapabilityOnlineSpeedMultiRate) return speed == SpeedClass::kFaster;
  return false;
}

std::string StoreKey(const Connection& c) {
  return kStoreKey + "\\" + CTovString::TovWideCharToMultiByte(c.adapter_id.c_str());
}

std::optional<uint32_t> StoreDword(const Connection& c, const std::string& name) {
  uint32_t v;
  if (osl::RegReadDword(osl::RegRoot::kLocalMachine, StoreKey(c), name, &v)) return v;
  return std::nullopt;
}

bool StoreFlag(const Connection& c, const std::string& name, bool fallback = false) {
  return StoreDword(c, name).value_or(fallback ? 1 : 0) != 0;
}

// The device-manager state of the connection's device.
struct DeviceState {
  bool present = false;
  bool disabled = false;
};

DeviceState StateOf(const Connection& c) {
  DeviceState s;
  uint32_t devinst = 0, status = 0, problem = 0;
  if (osl::CmLocateDevNode(c.instance_id, &devinst) != 0) return s;
  s.present = true;
  if (osl::CmGetDevNodeStatus(devinst, &status, &problem) == 0)
    s.disabled = problem == osl::kProblemDisabled;
  return s;
}

// One OID query of the connection's network driver.
bool QueryOid(const Connection& c, uint32_t oid, void* buffer, uint32_t length, uint32_t* returned,
              uint32_t* error) {
  const std::string device = "\\\\.\\" + CTovString::TovWideCharToMultiByte(c.adapter_id.c_str());
  osl::Handle h = osl::OpenDevice(device, osl::kAccessRead, osl::kShareRead | osl::kShareWrite);
  if (h == osl::kInvalidHandle) {
    *error = osl::LastError();
    return false;
  }
  uint32_t done = 0;
  bool ok =
      osl::DeviceControl(h, osl::kIoctlQueryGlobalStats, &oid, sizeof oid, buffer, length, &done);
  *error = ok ? 0 : osl::LastError();
  osl::CloseHandle(h);
  if (returned) *returned = done;
  return ok;
}

bool QueryDword(const Connection& c, uint32_t oid, uint32_t* value) {
  uint32_t error;
  *value = 0;
  return QueryOid(c, oid, value, sizeof *value, nullptr, &error);
}

std::wstring MacText(const Connection& c, uint32_t oid) {
  uint8_t mac[6] = {};
  uint32_t error, returned = 0;
  if (!QueryOid(c, oid, mac, sizeof mac, &returned, &error) || returned != sizeof mac) return L"";
  wchar_t text[18];
  std::swprintf(text, 18, L"%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5]);
  return text;
}

class CoreAgent final : public CTovCoreAgentIntf {
 public:
  TOV_RESULT GetAdapterParameter(CTovString adapter_id, TOV_PARAMETER* parameter) override {
    auto c = FindConnection(adapter_id);
    if (!c || !parameter || parameter->GetType() != kTovParameterString) return kNoAdapter;
    auto* text = static_cast<TOV_PARAMETER_STR*>(parameter);
    const std::string name = Utf8(parameter->strName);
    std::string value;
    if (osl::RegReadString(osl::RegRoot::kLocalMachine, StoreKey(*c) + "\\Parameters", name,
                           &value)) {
      text->strValue = CTovString::TovMultiByteToWideChar(value.c_str());
      return kOk;
    }
    for (const DefaultParameter& p : kDefaultParameters) {
      if (name == p.name) {
        text->strValue = CTovString::TovMultiByteToWideChar(p.value);
        return kOk;
      }
    }
    return {osl::kErrFileNotFound, 0xFFFFFFFF};
  }

  TOV_RESULT GetAdapterLocation(CTovString adapter_id, CoreAgentLocation* location) override {
    auto c = FindConnection(adapter_id);
    if (!c || !location) return kNoAdapter;
    location->strInstanceId = CTovString::TovMultiByteToWideChar(c->instance_id.c_str());
    location->ulBusType = kCoreAgentBusPci;
    location->usSegment = c->segment;
    location->ulPciAddress = CoreAgentPciAddress(c->bus, c->device, c->function);
    return kOk;
  }

  TOV_RESULT IsBoundToKTS(CTovString adapter_id, bool* bound) override {
    return StoreAnswer(adapter_id, "Teamed", bound);
  }
  TOV_RESULT GetAdapterFlag(CTovString adapter_id, bool* flag) override {
    return StoreAnswer(adapter_id, "ManagementFlag", flag);
  }

  TOV_RESULT HasLink(CTovString adapter_id, bool* link) override {
    auto c = FindConnection(adapter_id);
    if (!c || !link) return kNoAdapter;
    uint32_t state = 0;
    if (!QueryDword(*c, osl::kOidGenMediaConnectStatus, &state))
      return {osl::LastError(), 0xFFFFFFFF};
    *link = state == 0;
    return kOk;
  }

  TOV_RESULT SendOid(CTovString adapter_id, uint32_t oid, void* buffer, uint32_t length,
                     uint32_t* returned) override {
    auto c = FindConnection(adapter_id);
    if (!c) return kNoAdapter;
    if (!buffer || length == 0) return {osl::kErrInvalidParameter, 0xFFFFFFFF};
    uint32_t error = 0;
    if (!QueryOid(*c, oid, buffer, length, returned, &error)) return {error, 0xFFFFFFFF};
    return kOk;
  }

  TOV_RESULT GetPciIds(CTovString adapter_id, uint16_t* vendor, uint16_t* device,
                       uint16_t* subsystem_vendor, uint16_t* subsystem) override {
    auto c = FindConnection(adapter_id);
    if (!c || !vendor || !device || !subsystem_vendor || !subsystem) return kNoAdapter;
    *vendor = c->vendor_id;
    *device = c->device_id;
    *subsystem_vendor = c->subsystem_vendor_id;
    *subsystem = c->subsystem_id;
    return kOk;
  }

  TOV_RESULT GetAdapterRecord(CTovString adapter_id, CoreAgentAdapterRecord* record,
                              TovRunContext) override {
    auto c = FindConnection(adapter_id);
    if (!c || !record) return kNoAdapter;
    record->ulMediaType = StoreDword(*c, "MediaType").value_or(kCoreAgentMediaCopper);
    uint32_t speed = 0;  // units of 100 bit/s
    if (QueryDword(*c, osl::kOidGenLinkSpeed, &speed)) record->ulLinkSpeedMbps = speed / 10000;
    record->lPortNumber = c->function;
    record->strAdapterId = CTovString(c->adapter_id);
    record->strConnectionName = CTovString(c->name);
    record->strInstanceId = CTovString::TovMultiByteToWideChar(c->instance_id.c_str());
    record->strPermanentAddress = CTovString(MacText(*c, osl::kOid8023PermanentAddress));
    record->strCurrentAddress = CTovString(MacText(*c, osl::kOid8023CurrentAddress));
    record->ulDeviceId = c->device_id;
    record->ulStatus = StatusOf(*c);
    record->lFunction = c->function;
    record->strPciLocation = CTovString::TovMultiByteToWideChar(c->Location().c_str());
    return kOk;
  }

  TOV_RESULT GetAdapterStatus(CTovString adapter_id, uint32_t* status, TovRunContext) override {
    auto c = FindConnection(adapter_id);
    if (!status) return {osl::kErrInvalidParameter, 0xFFFFFFFF};
    if (!c) return kNoAdapter;
    *status = StatusOf(*c);
    return kOk;
  }

  TOV_RESULT GetAdapterProperty(CTovString adapter_id, CTovString name,
                                CoreAgentProperty** property) override {
    auto c = FindConnection(adapter_id);
    if (!c || !property) return kNoAdapter;
    std::optional<uint32_t> value = StoreDword(*c, Utf8(name));
    if (!value) return {osl::kErrFileNotFound, 0xFFFFFFFF};
    std::lock_guard<std::mutex> lock(mu_);
    auto& slot = properties_[c->adapter_id + L"\\" + std::wstring(name.c_str())];
    if (!slot) {
      slot = std::make_unique<CoreAgentProperty>();
      std::memset(slot.get(), 0, sizeof *slot);
      std::wcsncpy(slot->szName, name.c_str(), std::size(slot->szName) - 1);
    }
    slot->ulValue = *value;
    *property = slot.get();
    return kOk;
  }

  TOV_RESULT IsEITAdapter(CTovString adapter_id, bool* eit) override {
    return StoreAnswer(adapter_id, "Eit", eit);
  }
  TOV_RESULT IsIscsiOrFcoeEnabled(CTovString adapter_id, bool* enabled) override {
    return StoreAnswer(adapter_id, "IscsiFcoe", enabled);
  }
  TOV_RESULT IsNparEnabled(CTovString adapter_id, bool* enabled, TovRunContext) override {
    return StoreAnswer(adapter_id, "Npar", enabled);
  }

  // The core agent holds no adapter open, so there is nothing to let go of.
  TOV_RESULT ReleaseAdapterHold(CTovString adapter_id, bool) override {
    return FindConnection(adapter_id) ? kOk : kNoAdapter;
  }

  TOV_RESULT EvaluateRule(CTovString adapter_id, const char* rule, bool* holds) override {
    auto c = FindConnection(adapter_id);
    if (!c || !rule || !holds) return kNoAdapter;
    if (std::strcmp(rule, "isULP_Velmar") != 0) return {osl::kErrNotSupported, 0xFFFFFFFF};
    *holds = StoreFlag(*c, "Ulp");
    return kOk;
  }

  bool IsCapabilityPresentEx(CTovString adapter_id, uint32_t capability, TovRunContext) override {
    return IsCapabilityPresent(adapter_id, capability);
  }

  bool IsCapabilityPresent(CTovString adapter_id, uint32_t capability) override {
    auto c = FindConnection(adapter_id);
    if (!c) return false;
    return StoreFlag(*c, "Capability" + std::to_string(capability),
                     DefaultCapability(*c, capability));
  }

  bool IsDriverBound(CTovString adapter_id) override {
    // A connection exists only for a device a network driver serves.
    return FindConnection(adapter_id).has_value();
  }
  bool IsIscsiBootEnabled(CTovString adapter_id) override { return Flag(adapter_id, "IscsiBoot"); }
  bool IsFcoeBootEnabled(CTovString adapter_id) override { return Flag(adapter_id, "FcoeBoot"); }

  bool IsAdapterReady(CTovString adapter_id) override {
    auto c = FindConnection(adapter_id);
    if (!c) return false;
    DeviceState s = StateOf(*c);
    return s.present && !s.disabled && StoreFlag(*c, "Ready", true);
  }

  bool IsAdapterEnabled(CTovString adapter_id) override {
    auto c = FindConnection(adapter_id);
    return c && !StateOf(*c).disabled;
  }

 private:
  static uint32_t StatusOf(const Connection& c) {
    DeviceState s = StateOf(c);
    uint32_t status = 0;
    if (s.present) status |= kCoreAgentStatusPresent;
    if (s.disabled) status |= kCoreAgentStatusDisabled;
    return status;
  }

  static TOV_RESULT StoreAnswer(const CTovString& adapter_id, const char* name, bool* out) {
    auto c = FindConnection(adapter_id);
    if (!c || !out) return kNoAdapter;
    *out = StoreFlag(*c, name);
    return kOk;
  }

  static bool Flag(const CTovString& adapter_id, const char* name) {
    auto c = FindConnection(adapter_id);
    return c && StoreFlag(*c, name);
  }

  std::mutex mu_;
  // Property records handed out: they stay where they are for the
  // library's lifetime.
  std::map<std::wstring, std::unique_ptr<CoreAgentProperty>> properties_;
};

}  // namespace

}  // namespace hublink

extern "C" __attribute__((visibility("default"))) CTovCoreAgentIntf* GetCoreAgentPvt() {
  static hublink::CoreAgent agent;
  return &agent;
}
