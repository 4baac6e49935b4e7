#include "bookkeeping.h"

#include "backend.h"

namespace kdrv {

uint32_t Bookkeeping::NewEntry() {
  std::lock_guard<std::mutex> lock(mu_);
  for (uint32_t i = 0; i < kMaxEntries; ++i) {
    if (!entries_[i].taken) {
      entries_[i] = Entry{true, false, 0};
      return i + 1;
    }
  }
  return 0;
}

bool Bookkeeping::RegisterEntry(uint32_t entry, uint32_t packed) {
  std::lock_guard<std::mutex> lock(mu_);
  if (entry == 0 || entry > kMaxEntries || !entries_[entry - 1].taken) return false;
  entries_[entry - 1].registered = true;
  entries_[entry - 1].packed = packed;
  return true;
}

bool Bookkeeping::ReleaseEntry(uint32_t entry) {
  std::lock_guard<std::mutex> lock(mu_);
  if (entry == 0 || entry > kMaxEntries || !entries_[entry - 1].taken) return false;
  entries_[entry - 1] = Entry{};
  return true;
}

bool Bookkeeping::EntryLocation(uint32_t entry, bool* registered, uint32_t* packed) {
  std::lock_guard<std::mutex> lock(mu_);
  if (entry == 0 || entry > kMaxEntries || !entries_[entry - 1].taken) return false;
  *registered = entries_[entry - 1].registered;
  *packed = entries_[entry - 1].packed;
  return true;
}

bool Bookkeeping::MarkInUse(uint32_t packed, bool in_use) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!in_use) {
    in_use_.erase(LocationKey(packed));
    return true;
  }
  return in_use_.insert(LocationKey(packed)).second;
}

bool Bookkeeping::IsInUse(uint32_t packed) {
  std::lock_guard<std::mutex> lock(mu_);
  return in_use_.count(LocationKey(packed)) != 0;
}

void Bookkeeping::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.assign(kMaxEntries, Entry{});
  in_use_.clear();
}

}  // namespace kdrv
