// The process-wide handle table, the calling thread's last error and the
// name comparisons shared by the stand-in's modules.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "internal.h"
#include "osl/errors.h"

namespace osl {

namespace {

thread_local uint32_t t_last_error = kErrSuccess;

// Folds only ASCII letters, whatever the locale; bytes of 0x80 and up compare as they are.
unsigned char Fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The mutex guards objects and next; removals is atomic so that it can be read without the lock.
struct HandleTable {
  std::mutex mu;
  std::map<Handle, std::shared_ptr<internal::KernelObject>> objects;
  Handle next = 4;                    // multiples of 4, as handles of the OS are
  std::atomic<uint64_t> removals{0};  // raised after each removal (internal.h)
};

HandleTable& Table() {
  static auto* table = new HandleTable();  // never destroyed: threads may close late
  return *table;
}

}  // namespace

uint32_t LastError() {
  return t_last_error;
}
void SetLastError(uint32_t error) {
  t_last_error = error;
}

bool CloseHandle(Handle h) {
  std::shared_ptr<internal::KernelObject> object;
  {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.objects.find(h);
    // An object that does not allow CloseHandle stays in the table, and the caller sees the same
    // kErrInvalidHandle as for an unknown handle.
    if (it != t.objects.end() && it->second->ClosedByCloseHandle()) {
      object = std::move(it->second);
      t.objects.erase(it);
      t.removals.fetch_add(1, std::memory_order_release);
    }
  }
  if (!object) {
    SetLastError(kErrInvalidHandle);
    return false;
  }
  // Called after the lock is released, so Close may use the table itself without a deadlock.
  object->Close();
  return true;
}

namespace internal {

Handle InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  // Handles run 4, 8, 12 and are not reused, even after ResetHandles, so a stale one does not find
  // a newer object.
  Handle h = t.next;
  t.next += 4;
  t.objects.emplace(h, std::move(object));
  return h;
}

// The shared pointer keeps the object alive for the caller even if another thread closes the
// handle meanwhile.
std::shared_ptr<KernelObject> LookupHandle(Handle h) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.objects.find(h);
  return it == t.objects.end() ? nullptr : it->second;
}

// Unlike CloseHandle, it takes out any kind of object, does not call Close and leaves LastError
// alone.
std::shared_ptr<KernelObject> RemoveHandle(Handle h) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.objects.find(h);
  if (it == t.objects.end()) return nullptr;
  auto object = std::move(it->second);
  t.objects.erase(it);
  t.removals.fetch_add(1, std::memory_order_release);
  return object;
}

// Lets a caller notice removals without taking the lock; the acquire pairs with the release of
// each increment.
uint64_t HandleRemovals() {
  return Table().removals.load(std::memory_order_acquire);
}

void ResetHandles() {
  // Declared before the lock, so it is destroyed after the unlock, and destructors run by dropping
  // the last references may use the table.
  std::map<Handle, std::shared_ptr<KernelObject>> dropped;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  dropped.swap(t.objects);
  t.removals.fetch_add(1, std::memory_order_release);
}

std::string FoldCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return Fold(c); });
  return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  // The size test must come first: std::equal reads as many bytes of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](unsigned char x, unsigned char y) { return Fold(x) == Fold(y); });
}

// Agrees with EqualNoCase: "ABC" and "abc" are one key in an ordered container, and a prefix sorts
// before the longer name.
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](unsigned char x, unsigned char y) { return Fold(x) < Fold(y); });
}

}  // namespace internal
}  // namespace osl
