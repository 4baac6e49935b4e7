// Named model faults. A device model lists the faults its parts can play
// (a grant withheld, a counter stuck, a queue starved) under stable names;
// tests and machine descriptions switch them by name, as they inject
// register faults by offset.
//
// A fault takes a value: 0 switches it off, any other value switches it on
// (faults that need a number, a queue or a count of cycles, take it there).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class FaultRegistry {
 public:
  using Setter = std::function<void(uint64_t value)>;

  // name: "part.fault" (lower case, dots and underscores); what: one line
  // for the listing. Throws MachineError for a name already taken.
  void Add(std::string name, std::string what, Setter set);
  // A fault that is on or off.
  void AddFlag(std::string name, std::string what, std::function<void(bool on)> set);

  // Throws MachineError naming the fault for an unknown name (listing the
  // known ones).
  void Set(std::string_view name, uint64_t value = 1) const;
  void Clear(std::string_view name) const { Set(name, 0); }
  bool Has(std::string_view name) const;
  // Names in order, with their one-line descriptions.
  std::vector<std::pair<std::string, std::string>> List() const;

 private:
  struct Entry {
    std::string what;
    Setter set;
  };
  std::map<std::string, Entry, std::less<>> faults_;
};

}  // namespace sim
