/*
 * Reads typed values out of a JSON object and reports errors with the full path of the field. The
 * getters go through Find, which notes the key in asked_, and CheckAllUsed then rejects fields
 * that were not asked for. It must therefore come after the lookups, or valid fields are refused.
 * The JSON is held by pointer, so it must outlive the Params that reads it.
 */
#include "sim/params.h"

#include <nlohmann/json.hpp>

#include "format.h"
#include "sim/machine.h"

namespace sim {
namespace {

// The value as the message shows it, shortened.
std::string Show(const nlohmann::json& v) {
  // The replace handler swaps invalid UTF-8 for a replacement character; the strict default would
  // throw from inside the error message.
  std::string s = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (s.size() > 40) s = s.substr(0, 37) + "...";
  return s;
}

const char* TypeName(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::null:
      return "null";
    // Signed, unsigned and floating-point numbers are separate types in the library and all end up
    // here.
    default:
      return "a number";
  }
}

}  // namespace

Params::Params(const nlohmann::json& object, std::string path)
    : object_(&object), path_(std::move(path)) {
  if (object.is_null()) {
    // A null value counts as an object without fields, so lookups find nothing and fallbacks
    // apply.
    object_ = nullptr;
  } else if (!object.is_object()) {
    throw MachineError(path_, std::string("expected an object, got ") + TypeName(object));
  }
}

std::string Params::PathOf(const std::string& key) const {
  // With path "devices[0]" and key "model" this gives "devices[0].model".
  return path_.empty() ? key : path_ + "." + key;
}

void Params::Fail(const std::string& key, const std::string& message) const {
  throw MachineError(PathOf(key), message);
}

const nlohmann::json* Params::Find(const std::string& key) {
  // Noted even when the field is absent, so that CheckAllUsed can list it among the expected
  // names.
  asked_.insert(key);
  if (!object_) return nullptr;
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

bool Params::Has(const std::string& key) {
  return Find(key) != nullptr;
}

// Takes a whole JSON number or a string in decimal or 0x hexadecimal, with a K, M or G suffix if
// allowed: "64K" gives 64 * 1024 = 65536. Fail throws, so a rejected value never reaches the code
// after it.
uint64_t Params::ParseNumber(const std::string& key, const nlohmann::json& v, uint64_t max,
                             bool allow_suffix) const {
  uint64_t n = 0;
  // Must be tested first: the library's is_number_integer also holds for unsigned values, and
  // those above INT64_MAX would not survive the signed branch.
  if (v.is_number_unsigned()) {
    n = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    // A signed JSON integer (as C++ code builds one from an int) that is
    // not negative is as good as an unsigned one.
    if (v.get<int64_t>() < 0) Fail(key, "expected a number of at least 0, got " + Show(v));
    n = static_cast<uint64_t>(v.get<int64_t>());
  } else if (v.is_number_float()) {
    // Decided by the JSON type and not the value, so 1.0 and 1e3 are refused too.
    Fail(key, "expected a whole number, got " + Show(v));
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    size_t pos = 0, end = s.size();
    uint64_t unit = 1;
    if (allow_suffix && end > 0) {
      switch (s[end - 1]) {
        case 'K':
        case 'k':
          unit = 1ull << 10;
          --end;
          break;
        case 'M':
        case 'm':
          unit = 1ull << 20;
          --end;
          break;
        case 'G':
        case 'g':
          unit = 1ull << 30;
          --end;
          break;
        default:
          break;
      }
    }
    unsigned base = 10;
    // Asks for at least one character after the prefix; a bare "0x" is read as decimal and fails
    // at the x.
    if (end - pos > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      base = 16;
      pos = 2;
    }
    // Catches the empty string and a suffix with no digits before it, such as "K".
    if (pos == end) Fail(key, "expected a number, got " + Show(v));
    for (; pos < end; ++pos) {
      char c = s[pos];
      unsigned d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        Fail(key, "expected a number, got " + Show(v));
      // Tested before multiplying, since n * base + d could wrap unnoticed. In decimal,
      // 1844674407370955161 may still take a final 5, which gives exactly UINT64_MAX, but not a 6.
      if (n > (UINT64_MAX - d) / base) Fail(key, Show(v) + " is too large");
      n = n * base + d;
    }
    if (n > UINT64_MAX / unit) Fail(key, Show(v) + " is too large");
    n *= unit;
  } else {
    Fail(key, std::string("expected a number, got ") + TypeName(v));
  }
  // The limit applies after the suffix: with a max of 0x10000, "64K" passes and "65K" does not.
  if (n > max) Fail(key, Show(v) + " is too large (at most " + Hex(max) + ")");
  return n;
}

uint64_t Params::Number(const std::string& key, uint64_t fallback, uint64_t max) {
  const nlohmann::json* v = Find(key);
  return v ? ParseNumber(key, *v, max, false) : fallback;
}

uint64_t Params::Size(const std::string& key, uint64_t fallback, uint64_t max) {
  const nlohmann::json* v = Find(key);
  return v ? ParseNumber(key, *v, max, true) : fallback;
}

bool Params::Bool(const std::string& key, bool fallback) {
  const nlohmann::json* v = Find(key);
  if (!v) return fallback;
  // A field set to null is present, so it fails here and does not get the fallback.
  if (!v->is_boolean()) Fail(key, std::string("expected true or false, got ") + TypeName(*v));
  return v->get<bool>();
}

std::string Params::String(const std::string& key, const std::string& fallback) {
  const nlohmann::json* v = Find(key);
  if (!v) return fallback;
  if (!v->is_string()) Fail(key, std::string("expected a string, got ") + TypeName(*v));
  return v->get<std::string>();
}

std::string Params::RequiredString(const std::string& key) {
  // Only absence is an error here; an empty string is accepted.
  if (!Has(key)) Fail(key, "missing");
  return String(key, "");
}

std::vector<std::string> Params::Strings(const std::string& key) {
  const nlohmann::json* v = Find(key);
  std::vector<std::string> out;
  if (!v) return out;
  if (!v->is_array()) Fail(key, std::string("expected an array of strings, got ") + TypeName(*v));
  for (size_t i = 0; i < v->size(); ++i) {
    const nlohmann::json& e = (*v)[i];
    if (!e.is_string())
      Fail(key + "[" + std::to_string(i) + "]",
           std::string("expected a string, got ") + TypeName(e));
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Also marks the key as asked, so testing the type alone is enough for CheckAllUsed to accept the
// field.
bool Params::IsString(const std::string& key) {
  const nlohmann::json* v = Find(key);
  return v && v->is_string();
}

Params Params::Object(const std::string& key) {
  const nlohmann::json* v = Find(key);
  if (!v) return Params();
  // The child starts with its own empty set of asked keys, so CheckAllUsed on the parent does not
  // look inside it; the child needs its own call.
  return Params(*v, PathOf(key));
}

size_t Params::ArraySize(const std::string& key) {
  const nlohmann::json* v = Find(key);
  if (!v) return 0;
  if (!v->is_array()) Fail(key, std::string("expected an array, got ") + TypeName(*v));
  return v->size();
}

Params Params::Element(const std::string& key, size_t index) {
  const nlohmann::json* v = Find(key);
  // An index past the end is an error and not an empty result, so callers take the bound from
  // ArraySize.
  if (!v || !v->is_array() || index >= v->size()) Fail(key, "no element " + std::to_string(index));
  return Params((*v)[index], PathOf(key) + "[" + std::to_string(index) + "]");
}

void Params::CheckAllUsed() const {
  if (!object_) return;
  for (auto it = object_->begin(); it != object_->end(); ++it) {
    if (asked_.count(it.key())) continue;
    std::string known;
    for (const std::string& k : asked_) known += (known.empty() ? "" : ", ") + k;
    // Fail throws, so only the first unknown field is reported, along with the keys asked for up
    // to now.
    Fail(it.key(), "unknown field" + (known.empty() ? std::string(" (none expected)")
                                                    : " (expected: " + known + ")"));
  }
}

}  // namespace sim
