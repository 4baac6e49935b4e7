/*
 * Keeps a table of named faults, each with a description and a setter that puts a value into
 * effect. Faults are declared first, then switched by name; declaring one does not call its
 * setter.
 */
#include "sim/faults.h"

#include <cctype>

#include "sim/machine.h"

namespace sim {

namespace {

bool ValidName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  for (char c : name)
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
          c == '.' || c == '_'))
      return false;
  return true;
}

}  // namespace

void FaultRegistry::Add(std::string name, std::string what, Setter set) {
  if (!ValidName(name)) throw MachineError("fault name \"" + name + "\" is not lower case with dots");
  if (!set) throw MachineError("fault \"" + name + "\" has no setter");
  // Without this test emplace would silently keep the first entry and drop the second.
  if (faults_.count(name)) throw MachineError("fault \"" + name + "\" is declared twice");
  faults_.emplace(std::move(name), Entry{std::move(what), std::move(set)});
}

void FaultRegistry::AddFlag(std::string name, std::string what, std::function<void(bool on)> set) {
  // Tested here because the lambda below is never empty, so Add could not notice a missing setter.
  if (!set) throw MachineError("fault \"" + name + "\" has no setter");
  Add(std::move(name), std::move(what), [set = std::move(set)](uint64_t value) { set(value != 0); });
}

void FaultRegistry::Set(std::string_view name, uint64_t value) const {
  auto it = faults_.find(name);
  if (it == faults_.end()) {
    // Lists the declared names in the error, so a misspelt one is easy to correct.
    std::string known;
    for (const auto& [n, e] : faults_) known += (known.empty() ? "" : ", ") + n;
    throw MachineError("unknown fault \"" + std::string(name) + "\" (known: " +
                       (known.empty() ? "none" : known) + ")");
  }
  it->second.set(value);
}

bool FaultRegistry::Has(std::string_view name) const { return faults_.find(name) != faults_.end(); }

std::vector<std::pair<std::string, std::string>> FaultRegistry::List() const {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(faults_.size());
  for (const auto& [n, e] : faults_) out.emplace_back(n, e.what);
  return out;
}

}  // namespace sim
