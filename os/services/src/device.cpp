// The device table: names registered by loaded drivers, opened as handles
// that route device-control calls to the driver's device object.
//
// A registration is an entry shared with the handles opened on it. Calls
// into the device are marked while they run; unregistering clears the
// entry's device and waits until no call is marked on it, so a driver may
// destroy its device object as soon as UnregisterDevice returns, and
// handles left open then fail cleanly.
//
// A thread marks its calls in a record of its own (a slot per nested call):
// a plain store, then the device is read. The unregistering thread clears
// the device, then has every thread of the process pass a full memory
// barrier (membarrier), then reads the marks. So a call either is marked
// in time for the unregistering thread to see it, or reads the cleared
// device; and the call path has no locked instruction. Without membarrier
// (or past the nesting the record holds), calls are counted on the entry
// instead, sequentially consistent on both sides.
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "internal.h"
#include "osl/device.h"
#include "osl/errors.h"
#include "sim/clock.h"

namespace osl {

namespace {

struct DeviceEntry {
  std::atomic<DeviceObject*> device{nullptr};  // null once unregistered
  std::atomic<uint32_t> calls{0};              // counted calls in progress
  std::shared_ptr<DeviceObject> owned;         // a network driver's device, held by its handles
};

// A thread's marks: the entries of its calls in progress, outermost first.
// Records are never freed: a thread's record goes back to the pool at its
// exit (every slot clear) and a later thread takes it.
struct CallMarks {
  static constexpr uint32_t kDepth = 8;
  std::atomic<DeviceEntry*> slots[kDepth] = {};
  uint32_t depth = 0;  // the owner's alone
};

struct MarkRegistry {
  std::mutex mu;
  std::vector<CallMarks*> all;
  std::vector<CallMarks*> pool;
};

MarkRegistry& Marks() {
  static auto* r = new MarkRegistry();
  return *r;
}

CallMarks* TakeMarks() {
  MarkRegistry& r = Marks();
  std::lock_guard<std::mutex> lock(r.mu);
  if (!r.pool.empty()) {
    CallMarks* m = r.pool.back();
    r.pool.pop_back();
    return m;
  }
  r.all.push_back(new CallMarks());
  return r.all.back();
}

void GiveBackMarks(CallMarks* m) {
  MarkRegistry& r = Marks();
  std::lock_guard<std::mutex> lock(r.mu);
  r.pool.push_back(m);
}

// Whether the process may use the barrier on every thread (registered once).
bool Fenced() {
  static const bool fenced =
      syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  return fenced;
}

// One call into an entry's device, marked while it runs: in the thread's
// record when it has one with a free slot, else counted on the entry.
class DeviceCall {
 public:
  DeviceCall(DeviceEntry& entry, CallMarks* marks) : entry_(entry) {
    if (marks != nullptr && marks->depth < CallMarks::kDepth) {
      marks_ = marks;
      slot_ = &marks->slots[marks->depth++];
      slot_->store(&entry, std::memory_order_relaxed);
      // Keeps the compiler from reading the device before the mark; the
      // processor's order is the unregistering thread's barrier's work.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      device_ = entry_.device.load(std::memory_order_acquire);
      return;
    }
    entry_.calls.fetch_add(1, std::memory_order_seq_cst);
    device_ = entry_.device.load(std::memory_order_seq_cst);
  }
  explicit DeviceCall(DeviceEntry& entry) : DeviceCall(entry, nullptr) {}
  ~DeviceCall() {
    if (slot_ != nullptr) {
      slot_->store(nullptr, std::memory_order_release);
      --marks_->depth;
      return;
    }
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
  CallMarks* marks_ = nullptr;
  std::atomic<DeviceEntry*>* slot_ = nullptr;
  DeviceObject* device_ = nullptr;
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
  if (Fenced()) {
    syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
    std::vector<CallMarks*> all;
    {
      MarkRegistry& r = Marks();
      std::lock_guard<std::mutex> lock(r.mu);
      all = r.all;
    }
    for (CallMarks* m : all) {
      for (std::atomic<DeviceEntry*>& slot : m->slots) {
        if (slot.load(std::memory_order_acquire) != entry.get()) continue;
        sim::IdleScope idle;
        while (slot.load(std::memory_order_acquire) == entry.get()) {
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
      }
    }
  }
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
  CallMarks* marks = nullptr;  // the thread's; null without the barrier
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
      if (t_last_device->marks != nullptr) GiveBackMarks(t_last_device->marks);
      delete t_last_device;
      t_last_device = nullptr;
      t_last_device_released = true;
    }
  };
  static thread_local Release release;
  (void)release;
  t_last_device = new LastDevice();
  if (Fenced()) t_last_device->marks = TakeMarks();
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
    if (last != nullptr) {  // the thread's marks stay with its record
      const bool keep = !entry->owned;
      last->handle = keep ? device : kInvalidHandle;
      last->removals = keep ? removals : 0;
      last->entry = keep ? found : nullptr;
    }
  }
  DeviceCall call(*entry, last != nullptr ? last->marks : nullptr);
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
