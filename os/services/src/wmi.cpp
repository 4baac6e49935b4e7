// The management-instrumentation stand-in: per-thread initialisation, the
// "root\wmi" namespace with the network driver's stop and start classes,
// and method calls that reach the network driver.
#include "osl/wmi.h"

#include <map>
#include <mutex>
#include <variant>

#include "internal.h"
#include "osl/testing.h"

namespace osl {

namespace {

using testing::WmiStep;

// Pairs a class with its one method; stop is the direction handed to the network driver. Objects
// keep pointers into this table, which stay valid for the whole run and can be compared by
// address.
struct MethodClass {
  const wchar_t* class_name;
  const wchar_t* method;
  bool stop;
};
constexpr MethodClass kClasses[] = {
    {L"VelmLan_AdapterStop", L"WmiAdapterStop", true},
    {L"VelmLan_AdapterStart", L"WmiAdapterStart", false},
};
// The two arrays run in parallel: WmiExecMethod wants the value at index i for the parameter at
// index i, so Type must be "1" and Size "4".
constexpr const wchar_t* kInParameters[] = {L"Type", L"Version", L"Size"};
constexpr const wchar_t* kInValues[] = {L"1", L"1", L"4"};

enum class Kind { kLocator, kServices, kClass, kInDefinition, kInstance, kOutParams };

struct Object {
  Kind kind;
  // Null for locators and services. It is set when a class object is made and then handed on to
  // the in-definition, the instance and the out-parameters.
  const MethodClass* cls = nullptr;
  std::map<std::wstring, std::wstring> properties;  // in-parameter instance
};

struct WmiState {
  std::mutex mu;
  bool security_set = false;
  std::map<WmiObject, Object> objects;
  // Starts at 1 because 0 is what the calls store when they give no object.
  WmiObject next = 1;
  // Holds the result to inject for a step and how many more times to inject it.
  std::map<WmiStep, std::pair<ComResult, int>> failures;
};

WmiState& State() {
  static auto* s = new WmiState();
  return *s;
}

// Initialisation belongs to a thread, so these two need no lock and one thread's count says
// nothing about another's.
thread_local int com_count = 0;
thread_local ComThreading com_model = kComApartmentThreaded;

// Folds just the letters A to Z, without regard to locale; other characters must match exactly.
bool SameText(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x += L'a' - L'A';
    if (y >= L'A' && y <= L'Z') y += L'a' - L'A';
    if (x != y) return false;
  }
  return true;
}

// Takes each wchar_t as a whole code point, as on Linux where it has 32 bits. U+00E9 falls in the
// two-byte range and becomes C3 A9.
std::string Utf8(const std::wstring& w) {
  std::string out;
  for (wchar_t wc : w) {
    // NOLINTNEXTLINE(bugprone-signed-char-misuse): the names are ASCII (the library narrows them)
    auto c = static_cast<uint32_t>(wc);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// An injected result for the step, or kSOk.
ComResult TakeFailureLocked(WmiState& s, WmiStep step) {
  auto it = s.failures.find(step);
  if (it == s.failures.end()) return kSOk;
  ComResult r = it->second.first;
  // A count of 2 injects the result twice; the second use brings it to 0 and removes the entry, so
  // the third call works normally.
  if (--it->second.second == 0) s.failures.erase(it);
  return r;
}

// The common start of a call: initialised thread, injected failure, the
// object of the expected kind.
ComResult Begin(WmiState& s, WmiStep step, WmiObject handle, Kind kind, Object** object) {
  // The order matters: a call from an uninitialised thread or with a wrong handle returns before
  // TakeFailureLocked, so it does not use up an injected failure.
  if (com_count == 0) return kENotInitialized;
  auto it = s.objects.find(handle);
  if (it == s.objects.end() || it->second.kind != kind) return kEPointer;
  *object = &it->second;
  // The object pointer is set even when a failure is injected. It points into the map, where
  // adding entries does not move it, so callers may use it while they hold the lock and the entry
  // is not erased.
  return TakeFailureLocked(s, step);
}

WmiObject AddLocked(WmiState& s, Object object) {
  // Numbers are not reused after a release, so an old handle does not come to name a newer object.
  WmiObject handle = s.next++;
  s.objects.emplace(handle, std::move(object));
  return handle;
}

}  // namespace

ComResult ComInitialize(ComThreading model) {
  if (com_count > 0) {
    // A request for the other model is refused without being counted, so it must not be paired
    // with ComUninitialize. A repeat with the same model is counted and returns kSFalse.
    if (model != com_model) return kRpcChangedMode;
    com_count++;
    return kSFalse;
  }
  com_model = model;
  com_count = 1;
  return kSOk;
}

void ComUninitialize() {
  // Surplus calls are ignored, so the count cannot go below zero.
  if (com_count > 0) com_count--;
}

ComResult ComInitializeSecurity() {
  WmiState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (com_count == 0) return kENotInitialized;
  // Any nonzero result ends the call here, before security_set changes, so a later try can still
  // succeed.
  if (ComResult r = TakeFailureLocked(s, WmiStep::kInitializeSecurity)) return r;
  // Security is set once for the whole process, not per thread; a second call fails until
  // ResetWmi.
  if (s.security_set) return kRpcTooLate;
  s.security_set = true;
  return kSOk;
}

ComResult WmiCreateLocator(WmiObject* locator) {
  // The output is set to 0 right after this check, so later failures leave 0 there and not a stale
  // handle. The other calls that return an object do the same.
  if (locator == nullptr) return kEPointer;
  *locator = 0;
  WmiState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // There is no parent handle for Begin to look up, so the thread check is made here.
  if (com_count == 0) return kENotInitialized;
  if (ComResult r = TakeFailureLocked(s, WmiStep::kCreateLocator)) return r;
  *locator = AddLocked(s, {Kind::kLocator, nullptr, {}});
  return kSOk;
}

ComResult WmiConnectServer(WmiObject locator, const std::wstring& namespace_path,
                           WmiObject* services) {
  if (services == nullptr) return kEPointer;
  *services = 0;
  WmiState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  Object* object;
  if (ComResult r = Begin(s, WmiStep::kConnectServer, locator, Kind::kLocator, &object)) return r;
  if (!SameText(namespace_path, L"root\\wmi")) return kWbemInvalidNamespace;
  *services = AddLocked(s, {Kind::kServices, nullptr, {}});
  return kSOk;
}

ComResult WmiSetProxyBlanket(WmiObject services) {
  WmiState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  Object* object;
  // Nothing is stored: the call just checks the thread and handle and gives an injected failure
  // its chance.
  return Begin(s, WmiStep::kSetProxyBlanket, services, Kind::kServices, &object);
}

ComResult WmiGetClass(WmiObject services, const std::wstring& class_name, WmiObject* class_object) {
  if (class_object == nullptr) return kEPointer;
  *class_object = 0;
  WmiState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  Object* object;
  if (ComResult r = Begin(s, WmiStep::kGetClass, services, Kind::kServices, &object)) return r;
  for (const MethodClass& c : kClasses) {
    if (SameText(class_name, c.class_name)) {
      *class_object = AddLocked(s, {Kind::kClass, &c, {}});
      return kSOk;
    }
  }
  return kWbemNotFound;
}

ComResult WmiGetMethod(WmiObject class_object, const std::wstring& method,
                       WmiObject* in_definition) {
  if (in_definition == nullptr) return kEPointer;
  *in_definition = 0;
  WmiState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  Object* object;
  if (ComResult r = Begin(s, WmiStep::kGetMethod, class_object, Kind::kClass, &object)) return r;
  // The class object already fixes the table row, so the stop class does not offer the start
  // method.
  if (!SameText(method, object->cls->method)) return kWbemNotFound;
  *in_definition = AddLocked(s, {Kind::kInDefinition, object->cls, {}});
  return kSOk;
}

ComResult WmiSpawnInstance(WmiObject definition, WmiObject* instance) {
  if (instance == nullptr) return kEPointer;
  *instance = 0;
  WmiState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  Object* object;
  if (ComResult r = Begin(s, WmiStep::kSpawnInstance, definition, Kind::kInDefinition, &object))
    return r;
  *instance = AddLocked(s, {Kind::kInstance, object->cls, {}});
  return kSOk;
}

ComResult WmiPut(WmiObject instance, const std::wstring& name, const std::wstring& value,
                 uint32_t cim_type) {
  WmiState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  Object* object;
  if (ComResult r = Begin(s, WmiStep::kPut, instance, Kind::kInstance, &object)) return r;
  // Only names and the type are checked here. The value is stored as given, and a wrong one is not
  // noticed until WmiExecMethod.
  bool known = false;
  for (const wchar_t* p : kInParameters) known = known || SameText(name, p);
  if (!known) return kWbemNotFound;
  if (cim_type != kCimUint32) return kWbemTypeMismatch;
  object->properties[name] = value;
  return kSOk;
}

ComResult WmiExecMethod(WmiObject services, const std::wstring& object_path,
                        const std::wstring& method, WmiObject in_params, WmiObject* out_params) {
  if (out_params) *out_params = 0;
  const MethodClass* cls = nullptr;
  std::string instance_name;
  {
    WmiState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    Object* object;
    if (ComResult r = Begin(s, WmiStep::kExecMethod, services, Kind::kServices, &object)) return r;
    // <class>.InstanceName="<name>"
    const std::wstring key = L".InstanceName=\"";
    size_t at = object_path.find(key);
    // At least one character must follow the key. Without that test, a path that ends right after
    // the opening quote would pass, with that quote taken for the closing one.
    if (at == std::wstring::npos || object_path.size() < at + key.size() + 1 ||
        object_path.back() != L'"')
      return kWbemInvalidParameter;
    const std::wstring class_name = object_path.substr(0, at);
    for (const MethodClass& c : kClasses)
      if (SameText(class_name, c.class_name)) cls = &c;
    if (cls == nullptr) return kWbemNotFound;
    if (!SameText(method, cls->method)) return kWbemInvalidMethod;
    auto in = s.objects.find(in_params);
    // The instance must come from the same class as the path, so parameters spawned for stop
    // cannot be used to start.
    if (in == s.objects.end() || in->second.kind != Kind::kInstance || in->second.cls != cls)
      return kWbemInvalidParameter;
    // The bound is the length of kInParameters and kInValues and must grow with them. A parameter
    // that was never put fails just like a wrong value.
    for (size_t i = 0; i < 3; i++) {
      auto p = in->second.properties.find(kInParameters[i]);
      if (p == in->second.properties.end() || p->second != kInValues[i])
        return kWbemInvalidParameter;
    }
    // For VelmLan_AdapterStop.InstanceName="Net 1", at is 19, the key has 15 characters and the
    // path 40, so 40 - 19 - 15 - 1 leaves the 5 characters of Net 1.
    instance_name =
        Utf8(object_path.substr(at + key.size(), object_path.size() - at - key.size() - 1));
  }
  // Runs with the lock released, so a long driver call does not block other WMI calls. cls is
  // still valid because it points into the constant table.
  ComResult r = internal::NetworkDriverStopStart(instance_name, cls->stop);
  if (ComFailed(r)) return r;
  if (out_params) {
    WmiState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    *out_params = AddLocked(s, {Kind::kOutParams, cls, {}});
  }
  return kSOk;
}

void WmiRelease(WmiObject object) {
  WmiState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // An unknown handle, 0 included, is ignored. Objects made from this one stay, since they hold no
  // link back to it.
  s.objects.erase(object);
}

namespace internal {

void ResetWmi() {
  WmiState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.security_set = false;
  // next keeps counting, so a handle from before the reset is not given out again.
  s.objects.clear();
  s.failures.clear();
  com_count = 0;  // the resetting thread's
}

}  // namespace internal

namespace testing {

void FailWmiStep(WmiStep step, uint32_t result, int count) {
  // TakeFailureLocked removes an entry when its count reaches exactly 0; a count that started at 0
  // would go to -1 and keep failing.
  if (count <= 0) return;
  WmiState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // Replaces whatever was still pending for the same step.
  s.failures[step] = {result, count};
}

}  // namespace testing
}  // namespace osl
