// The driver's bookkeeping of adapters: numbered adapter entries that carry
// a registered PCI location, and in-use marks per location. Entries are
// numbered from 1 (0 means "no entry" to the library); a released number is
// handed out again.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

namespace kdrv {

class Bookkeeping {
 public:
  static constexpr uint32_t kMaxEntries = 1024;

  // A new entry's number, 0 when every entry is taken.
  uint32_t NewEntry();
  // False for an entry that was not handed out.
  bool RegisterEntry(uint32_t entry, uint32_t packed);
  bool ReleaseEntry(uint32_t entry);
  // The entry's registered location; false for an unknown entry. An entry
  // without a location gives *registered = false.
  bool EntryLocation(uint32_t entry, bool* registered, uint32_t* packed);

  // Marks a location in use (granted only when it is not in use yet) or
  // free (always granted).
  bool MarkInUse(uint32_t packed, bool in_use);
  bool IsInUse(uint32_t packed);

  // Forgets every entry and mark.
  void Clear();

 private:
  struct Entry {
    bool taken = false;
    bool registered = false;
    uint32_t packed = 0;
  };

  std::mutex mu_;
  std::vector<Entry> entries_ = std::vector<Entry>(kMaxEntries);  // entry n at n - 1
  std::set<uint32_t> in_use_;                                     // location keys
};

}  // namespace kdrv
