// The agent's maps shared between the host's threads, and its owning
// pointer lists.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "osl/thread.h"

// One critical section (recursive), initialised and deleted explicitly.
class CTovCriticalSection {
 public:
  void Init() { cs_ = std::make_unique<osl::CriticalSection>(); }
  void Delete() { cs_.reset(); }
  void Enter() { cs_->Enter(); }
  void Leave() { cs_->Leave(); }

 private:
  std::unique_ptr<osl::CriticalSection> cs_;
};

// An ordered map whose every operation runs under the map's own lock;
// values are copied in and out under it.
template <typename Key, typename Value, typename Compare = std::less<Key>>
class LockedMap {
 public:
  using Entry = std::pair<const Key, Value>;

  LockedMap() { cs_.Init(); }
  ~LockedMap() { cs_.Delete(); }  // NOLINT: the agent's maps are never deleted through a base
  LockedMap(const LockedMap&) = delete;
  LockedMap& operator=(const LockedMap&) = delete;

  // Inserts the entry; a present key gets the new value.
  virtual void Set(const Entry& entry) {
    cs_.Enter();
    map_.insert_or_assign(entry.first, entry.second);
    cs_.Leave();
  }
  // Copies the key's value to *value; a missing key leaves it untouched.
  virtual bool Get(const Key& key, Value* value) {
    cs_.Enter();
    auto it = map_.find(key);
    bool found = it != map_.end();
    if (found) *value = it->second;
    cs_.Leave();
    return found;
  }
  virtual bool Erase(const Key& key) {
    cs_.Enter();
    bool erased = map_.erase(key) > 0;
    cs_.Leave();
    return erased;
  }

 protected:
  std::map<Key, Value, Compare> map_;
  CTovCriticalSection cs_;
};

// A LockedMap that owns the objects its values point to: a replaced or
// erased value's object is deleted under the lock.
template <typename Key, typename T, typename Compare = std::less<Key>>
class PointerLockMap : public LockedMap<Key, T*, Compare> {
  using Base = LockedMap<Key, T*, Compare>;

 public:
  using typename Base::Entry;

  PointerLockMap() = default;
  virtual ~PointerLockMap() { DeleteAll(); }

  void Set(const Entry& entry) override {
    this->cs_.Enter();
    auto it = this->map_.find(entry.first);
    if (it != this->map_.end()) {
      if (it->second != entry.second) delete it->second;
      this->map_.erase(it);
    }
    this->map_.insert(entry);
    this->cs_.Leave();
  }
  bool Erase(const Key& key) override {
    this->cs_.Enter();
    auto it = this->map_.find(key);
    bool found = it != this->map_.end();
    if (found) {
      delete it->second;
      this->map_.erase(it);
    }
    this->cs_.Leave();
    return found;
  }
  void DeleteAll() {
    this->cs_.Enter();
    for (auto& [key, object] : this->map_) delete object;
    this->map_.clear();
    this->cs_.Leave();
  }
};

// A list of pointers that owns its elements. No lock: one thread at a time.
template <typename T>
class CTovPointerArray;

template <typename T>
class CTovPointerArray<T*> : public std::vector<T*> {
 public:
  CTovPointerArray() = default;
  CTovPointerArray(const CTovPointerArray&) = delete;
  CTovPointerArray& operator=(const CTovPointerArray&) = delete;
  virtual ~CTovPointerArray() { DeleteAll(); }

  void Clear() {
    for (auto& element : *this) {
      delete element;
      element = nullptr;
    }
    this->clear();
  }
  void DeleteAll() {
    for (T* element : *this) delete element;
    this->clear();
  }
};
