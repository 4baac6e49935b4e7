// The in-process service manager. Kernel-driver services are started by
// loading the kernel-driver stand-in from the service's file and stopped by
// unloading it. A service marked for deletion goes once it is stopped and
// its last handle is closed.
#include "osl/service.h"

#include <map>
#include <mutex>

#include "internal.h"
#include "kdrv/kdriver.h"
#include "osl/errors.h"
#include "osl/system.h"
#include "osl/testing.h"

namespace osl {

namespace {

constexpr uint32_t kServiceDisabled = 4;

struct Service {
  std::string name, display_name, binary_path;
  uint32_t type, start, error_control;
  uint32_t state = kServiceStopped;
  bool marked_for_delete = false;
  int handles = 0;
};

struct Injected {
  int count;
  uint32_t error;
};

struct Manager {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<Service>, internal::NoCaseLess> services;
  std::map<std::string, Injected, internal::NoCaseLess> failures;
};

Manager& Mgr() {
  static auto* m = new Manager();
  return *m;
}

class ManagerHandle : public internal::KernelObject {
 public:
  bool ClosedByCloseHandle() const override { return false; }
};

class ServiceHandle : public internal::KernelObject {
 public:
  explicit ServiceHandle(std::shared_ptr<Service> s) : service(std::move(s)) {}
  bool ClosedByCloseHandle() const override { return false; }
  std::shared_ptr<Service> service;
};

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

Handle NoHandle(uint32_t error) {
  SetLastError(error);
  return kNullHandle;
}

// Removes a service marked for deletion once nothing holds it. Under mu.
void RemoveIfDoneLocked(Manager& m, const std::shared_ptr<Service>& s) {
  if (!s->marked_for_delete || s->state != kServiceStopped || s->handles > 0) return;
  auto it = m.services.find(s->name);
  if (it != m.services.end() && it->second == s) m.services.erase(it);
}

Handle OpenHandleLocked(const std::shared_ptr<Service>& s) {
  ++s->handles;
  return internal::InsertHandle(std::make_shared<ServiceHandle>(s));
}

std::shared_ptr<Service> ServiceOf(Handle h) {
  auto handle = internal::LookupHandleAs<ServiceHandle>(h);
  return handle ? handle->service : nullptr;
}

}  // namespace

Handle OpenServiceManager(uint32_t access) {
  (void)access;  // no rights are checked in-process
  return internal::InsertHandle(std::make_shared<ManagerHandle>());
}

Handle CreateService(Handle manager, const std::string& name, const std::string& display_name,
                     uint32_t access, uint32_t type, uint32_t start, uint32_t error_control,
                     const std::string& binary_path) {
  (void)access;
  if (!internal::LookupHandleAs<ManagerHandle>(manager)) return NoHandle(kErrInvalidHandle);
  if (name.empty() || binary_path.empty() || type != kServiceKernelDriver)
    return NoHandle(kErrInvalidParameter);
  Manager& m = Mgr();
  std::lock_guard<std::mutex> lock(m.mu);
  auto it = m.services.find(name);
  if (it != m.services.end())
    return NoHandle(it->second->marked_for_delete ? kErrServiceMarkedForDelete : kErrServiceExists);
  auto s = std::make_shared<Service>();
  s->name = name;
  s->display_name = display_name;
  s->binary_path = binary_path;
  s->type = type;
  s->start = start;
  s->error_control = error_control;
  m.services.emplace(name, s);
  return OpenHandleLocked(s);
}

Handle OpenService(Handle manager, const std::string& name, uint32_t access) {
  (void)access;
  if (!internal::LookupHandleAs<ManagerHandle>(manager)) return NoHandle(kErrInvalidHandle);
  Manager& m = Mgr();
  std::lock_guard<std::mutex> lock(m.mu);
  auto it = m.services.find(name);
  if (it == m.services.end()) return NoHandle(kErrServiceDoesNotExist);
  return OpenHandleLocked(it->second);
}

bool StartService(Handle service) {
  auto s = ServiceOf(service);
  if (!s) return Fail(kErrInvalidHandle);
  Manager& m = Mgr();
  std::string path;
  {
    std::lock_guard<std::mutex> lock(m.mu);
    if (s->marked_for_delete) return Fail(kErrServiceMarkedForDelete);
    if (s->state != kServiceStopped) return Fail(kErrServiceAlreadyRunning);
    if (s->start == kServiceDisabled) return Fail(kErrServiceDisabled);
    auto f = m.failures.find(s->name);
    if (f != m.failures.end() && f->second.count > 0) {
      uint32_t error = f->second.error;
      if (--f->second.count == 0) m.failures.erase(f);
      return Fail(error);
    }
    s->state = kServiceStartPending;  // a second start meanwhile: already running
    path = NativePath(s->binary_path);
  }
  // The driver registers its device while loading; no lock of ours is held.
  uint32_t error = kdrv::LoadDriver(path);
  std::lock_guard<std::mutex> lock(m.mu);
  s->state = error ? kServiceStopped : kServiceRunning;
  if (error) {
    RemoveIfDoneLocked(m, s);
    return Fail(error);
  }
  return true;
}

bool ControlService(Handle service, uint32_t control, uint32_t* state_out) {
  auto s = ServiceOf(service);
  if (!s) return Fail(kErrInvalidHandle);
  if (control != kServiceControlStop) return Fail(kErrInvalidParameter);
  Manager& m = Mgr();
  {
    std::lock_guard<std::mutex> lock(m.mu);
    if (state_out) *state_out = s->state;
    if (s->state != kServiceRunning) return Fail(kErrServiceNotActive);
    s->state = kServiceStopPending;
  }
  kdrv::UnloadDriver();
  std::lock_guard<std::mutex> lock(m.mu);
  s->state = kServiceStopped;
  if (state_out) *state_out = s->state;
  RemoveIfDoneLocked(m, s);
  return true;
}

bool DeleteService(Handle service) {
  auto s = ServiceOf(service);
  if (!s) return Fail(kErrInvalidHandle);
  Manager& m = Mgr();
  std::lock_guard<std::mutex> lock(m.mu);
  if (s->marked_for_delete) return Fail(kErrServiceMarkedForDelete);
  s->marked_for_delete = true;
  RemoveIfDoneLocked(m, s);
  return true;
}

bool CloseServiceHandle(Handle h) {
  auto object = internal::LookupHandle(h);
  auto as_service = std::dynamic_pointer_cast<ServiceHandle>(object);
  if (!as_service && !std::dynamic_pointer_cast<ManagerHandle>(object))
    return Fail(kErrInvalidHandle);
  if (!internal::RemoveHandle(h)) return Fail(kErrInvalidHandle);  // closed meanwhile
  if (as_service) {
    Manager& m = Mgr();
    std::lock_guard<std::mutex> lock(m.mu);
    --as_service->service->handles;
    RemoveIfDoneLocked(m, as_service->service);
  }
  return true;
}

uint32_t QueryServiceState(const std::string& name) {
  Manager& m = Mgr();
  std::lock_guard<std::mutex> lock(m.mu);
  auto it = m.services.find(name);
  return it == m.services.end() ? 0 : it->second->state;
}

namespace testing {

void FailServiceStarts(const std::string& name, int n, uint32_t error) {
  Manager& m = Mgr();
  std::lock_guard<std::mutex> lock(m.mu);
  if (n > 0)
    m.failures[name] = {n, error};
  else
    m.failures.erase(name);
}

}  // namespace testing

namespace internal {

void ResetServices() {
  bool running = false;
  {
    Manager& m = Mgr();
    std::lock_guard<std::mutex> lock(m.mu);
    for (const auto& [name, s] : m.services) running |= s->state != kServiceStopped;
    m.services.clear();
    m.failures.clear();
  }
  if (running) kdrv::UnloadDriver();
}

}  // namespace internal
}  // namespace osl
