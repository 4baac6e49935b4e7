// A JSON object of a machine description read through typed getters. Every
// error names the field by its path (pci[0].params.device_id). Getters record
// the keys they were asked for, so that CheckAllUsed can refuse any other key:
// a misspelt parameter is an error, never silently ignored.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace sim {

class Params {
 public:
  // No object: every getter answers its fallback.
  Params() = default;
  // object must outlive the Params. Throws MachineError unless it is an
  // object (or null, taken as empty).
  Params(const nlohmann::json& object, std::string path);

  bool Has(const std::string& key);

  // An unsigned integer: a JSON integer, or a string in decimal or with 0x.
  uint64_t Number(const std::string& key, uint64_t fallback, uint64_t max = UINT64_MAX);
  uint8_t U8(const std::string& key, uint8_t fallback) {
    return static_cast<uint8_t>(Number(key, fallback, UINT8_MAX));
  }
  uint16_t U16(const std::string& key, uint16_t fallback) {
    return static_cast<uint16_t>(Number(key, fallback, UINT16_MAX));
  }
  uint32_t U32(const std::string& key, uint32_t fallback) {
    return static_cast<uint32_t>(Number(key, fallback, UINT32_MAX));
  }
  // A byte count: as Number, strings may end in K, M or G (binary multiples).
  uint64_t Size(const std::string& key, uint64_t fallback, uint64_t max = UINT64_MAX);
  bool Bool(const std::string& key, bool fallback);
  std::string String(const std::string& key, const std::string& fallback);
  std::string RequiredString(const std::string& key);
  // An array of strings (empty when absent).
  std::vector<std::string> Strings(const std::string& key);

  // Nested values, for the description loader.
  bool IsString(const std::string& key);
  Params Object(const std::string& key);
  size_t ArraySize(const std::string& key);  // 0 when absent
  Params Element(const std::string& key, size_t index);

  // Throws MachineError for the first key no getter asked for.
  void CheckAllUsed() const;
  [[noreturn]] void Fail(const std::string& key, const std::string& message) const;
  std::string PathOf(const std::string& key) const;
  const std::string& path() const { return path_; }

 private:
  const nlohmann::json* Find(const std::string& key);
  uint64_t ParseNumber(const std::string& key, const nlohmann::json& v, uint64_t max,
                       bool allow_suffix) const;

  const nlohmann::json* object_ = nullptr;
  std::string path_;
  std::set<std::string> asked_;
};

}  // namespace sim
