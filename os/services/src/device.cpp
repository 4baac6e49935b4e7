// The device table: names registered by loaded drivers, opened as handles
// that route device-control calls to the driver's device object.
//
// A registration is an entry shared with the handles opened on it. Calls
// into the device are counted on the entry while they run; unregistering
// clears the entry's device and waits for the count to drop to 0, so a
// driver may destroy its device object as soon as UnregisterDevice returns,
// and handles left open then fail cleanly. (The count costs a register
// access less than a reader lock would.)
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "internal.h"
#include "osl/device.h"
#include "osl/errors.h"
#include "sim/clock.h"

namespace osl {

namespace {

struct DeviceEntry {
  std::atomic<DeviceObject*> device{nullptr};  // null once unregistered
  std::atomic<uint32_t> calls{0};              // calls in progress
  std::shared_ptr<DeviceObject> owned;         // a network driver's device, held by its handles
};

// One call into an entry's device, counted while it runs. The count is
// raised before the device is read and the device cleared before the count
// is read (all sequentially consistent), so a call that found the device is
// always seen by Retire; the last call to leave a cleared entry wakes it.
class DeviceCall {
 public:
  explicit DeviceCall(DeviceEntry& entry) : entry_(entry) {
    entry_.calls.fetch_add(1, std::memory_order_seq_cst);
    device_ = entry_.device.load(std::memory_order_seq_cst);
  }
  ~DeviceCall() {
    if (entry_.calls.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
        entry_.device.load(std::memory_order_seq_cst) == nullptr) {
      entry_.calls.notify_all();
    }
  }
  DeviceCall(const DeviceCall&) = delete;
  DeviceCall& operator=(const DeviceCall&) = delete;
  DeviceObject* device() const { return device_; }

 private:
  DeviceEntry& entry_;
  DeviceObject* device_;
};

struct DeviceTable {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<DeviceEntry>, internal::NoCaseLess> devices;
};

DeviceTable& Table() {
  static auto* t = new DeviceTable();
  return *t;
}

// Waits for the calls in progress on the device; a call may sit in a long
// clock wait of the driver, so this wait lets virtual time move meanwhile.
void Retire(const std::shared_ptr<DeviceEntry>& entry) {
  entry->device.store(nullptr, std::memory_order_seq_cst);
  if (entry->calls.load(std::memory_order_seq_cst) == 0) return;
  sim::IdleScope idle;
  for (uint32_t n; (n = entry->calls.load(std::memory_order_seq_cst)) != 0;) {
    entry->calls.wait(n, std::memory_order_seq_cst);
  }
}

class DeviceHandle : public internal::KernelObject {
 public:
  explicit DeviceHandle(std::shared_ptr<DeviceEntry> entry) : entry_(std::move(entry)) {}
  void Close() override {
    DeviceCall call(*entry_);
    if (call.device()) call.device()->Closed();
  }
  const std::shared_ptr<DeviceEntry>& entry() const { return entry_; }

 private:
  std::shared_ptr<DeviceEntry> entry_;
};

// The device entry a thread reached last, kept while no handle has left the
// table since: a driver's requests come in long runs on one handle, and each
// is spared the table lookup. Only entries of registered drivers are kept (a
// network driver's device lives only as long as its handles).
struct LastDevice {
  Handle handle = kInvalidHandle;
  uint64_t removals = 0;
  std::shared_ptr<DeviceEntry> entry;
};
// The thread's record, made at its first call and freed at its exit. The
// thread-local itself is a plain pointer: a thread-local with a destructor
// is reached through an initialization guard that costs a call into the
// dynamic loader on every access. Initial-exec: the platform library is
// loaded with the program, so the pointer sits in static TLS.
constinit thread_local LastDevice* t_last_device __attribute__((tls_model("initial-exec"))) =
    nullptr;

constinit thread_local bool t_last_device_released __attribute__((tls_model("initial-exec"))) =
    false;

// Null once the thread's record is gone at its exit: later calls go uncached.
LastDevice* TakeLastDevice() {
  if (t_last_device_released) return nullptr;
  struct Release {
    ~Release() {
      delete t_last_device;
      t_last_device = nullptr;
      t_last_device_released = true;
    }
  };
  static thread_local Release release;
  (void)release;
  t_last_device = new LastDevice();
  return t_last_device;
}

}  // namespace

void RegisterDevice(const std::string& name, DeviceObject* device) {
  auto entry = std::make_shared<DeviceEntry>();
  entry->device.store(device, std::memory_order_release);
  std::shared_ptr<DeviceEntry> replaced;
  {
    DeviceTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mu);
    auto& slot = t.devices[name];
    replaced = std::exchange(slot, entry);
  }
  if (replaced) Retire(replaced);
}

void UnregisterDevice(const std::string& name) {
  std::shared_ptr<DeviceEntry> entry;
  {
    DeviceTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.devices.find(name);
    if (it == t.devices.end()) return;
    entry = std::move(it->second);
    t.devices.erase(it);
  }
  Retire(entry);
}

Handle OpenDevice(const std::string& name, uint32_t access, uint32_t share) {
  (void)access;  // device control needs no read or write access
  (void)share;
  std::shared_ptr<DeviceEntry> entry;
  {
    DeviceTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.devices.find(name);
    if (it != t.devices.end()) entry = it->second;
  }
  if (!entry) {
    // The network driver's devices are found by name when opened.
    if (auto device = internal::OpenNetworkDevice(name)) {
      entry = std::make_shared<DeviceEntry>();
      entry->device.store(device.get(), std::memory_order_release);
      entry->owned = std::move(device);
    }
  }
  if (entry) {
    DeviceCall call(*entry);
    if (call.device()) {
      call.device()->Opened();
      return internal::InsertHandle(std::make_shared<DeviceHandle>(entry));
    }
  }
  SetLastError(kErrFileNotFound);
  return kInvalidHandle;
}

bool DeviceControl(Handle device, uint32_t code, void* in, uint32_t in_size, void* out,
                   uint32_t out_size, uint32_t* returned) {
  LastDevice* last = t_last_device != nullptr ? t_last_device : TakeLastDevice();
  const uint64_t removals = internal::HandleRemovals();
  std::shared_ptr<DeviceEntry> found;  // holds the entry for this call when not kept
  DeviceEntry* entry = last != nullptr ? last->entry.get() : nullptr;
  if (entry == nullptr || last->handle != device || last->removals != removals) {
    auto handle = internal::LookupHandleAs<DeviceHandle>(device);
    if (!handle) {
      SetLastError(kErrInvalidHandle);
      return false;
    }
    found = handle->entry();
    entry = found.get();
    if (last != nullptr) *last = entry->owned ? LastDevice{} : LastDevice{device, removals, found};
  }
  DeviceCall call(*entry);
  DeviceObject* object = call.device();
  if (!object) {
    SetLastError(kErrDeviceNotConnected);
    return false;
  }
  uint32_t dummy = 0;
  return object->Control(code, in, in_size, out, out_size, returned ? returned : &dummy);
}

namespace internal {

void ResetDevices() {
  std::map<std::string, std::shared_ptr<DeviceEntry>, NoCaseLess> devices;
  {
    DeviceTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mu);
    devices.swap(t.devices);
  }
  for (auto& [name, entry] : devices) Retire(entry);
}

}  // namespace internal
}  // namespace osl
