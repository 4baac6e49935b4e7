#include "hublink/connections.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cwctype>
#include <tuple>

#include "osl/devsetup.h"
#include "osl/registry.h"
#include "tovcolib/tovstring.h"

namespace hublink {

namespace {

const std::string kNetworkKey =
    std::string("System\\CurrentControlSet\\Control\\Network\\") + osl::kNetAdapterClassGuid;

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// A fixed-width hexadecimal field after its tag ("VEN_" and four digits).
bool HexField(const std::string& text, const char* tag, size_t digits, uint32_t* out) {
  size_t at = text.find(tag);
  if (at == std::string::npos) return false;
  at += std::char_traits<char>::length(tag);
  if (at + digits > text.size()) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < digits; i++) {
    char c = text[at + i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

}  // namespace

std::string Connection::Location() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04X:%02X:%02X.%X", segment, bus, device, function);
  return buf;
}

bool ParseInstanceId(const std::string& instance_id, Connection* out) {
  if (instance_id.rfind("PCI\\", 0) != 0) return false;
  uint32_t vendor, device, subsystem, revision;
  if (!HexField(instance_id, "VEN_", 4, &vendor) || !HexField(instance_id, "DEV_", 4, &device) ||
      !HexField(instance_id, "SUBSYS_", 8, &subsystem) ||
      !HexField(instance_id, "REV_", 2, &revision))
    return false;
  // The instance part: "SS:BB:DD.F", hexadecimal digits only.
  const char* p = instance_id.c_str() + instance_id.rfind('\\') + 1;
  uint32_t parts[4];
  for (int i = 0; i < 4; i++) {
    const char* start = p;
    uint32_t v = 0;
    while (std::isxdigit(static_cast<unsigned char>(*p)) && p - start < 4) {
      v = v << 4 |
          static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(*p))
                                    ? *p - '0'
                                    : std::toupper(static_cast<unsigned char>(*p)) - 'A' + 10);
      p++;
    }
    if (p == start || *p != (i < 2 ? ':' : i == 2 ? '.' : '\0')) return false;
    if (*p) p++;
    parts[i] = v;
  }
  const uint32_t segment = parts[0], bus = parts[1], dev = parts[2], function = parts[3];
  if (bus > 0xFF || dev > 0x1F || function > 7) return false;
  out->instance_id = instance_id;
  out->vendor_id = static_cast<uint16_t>(vendor);
  out->device_id = static_cast<uint16_t>(device);
  out->subsystem_id = static_cast<uint16_t>(subsystem >> 16);
  out->subsystem_vendor_id = static_cast<uint16_t>(subsystem);
  out->revision = static_cast<uint8_t>(revision);
  out->segment = static_cast<uint16_t>(segment);
  out->bus = static_cast<uint8_t>(bus);
  out->device = static_cast<uint8_t>(dev);
  out->function = static_cast<uint8_t>(function);
  return true;
}

std::vector<Connection> ListConnections() {
  std::vector<Connection> out;
  osl::RegKeyHandle network = 0;
  if (osl::RegOpenKey(osl::RegRoot::kLocalMachine, kNetworkKey, osl::kRegRead, &network) != 0)
    return out;
  std::string guid;
  for (uint32_t i = 0; osl::RegEnumSubKey(network, i, &guid) == 0; i++) {
    const std::string key = kNetworkKey + "\\" + guid + "\\Connection";
    std::string name, instance_id;
    Connection c;
    if (!osl::RegReadString(osl::RegRoot::kLocalMachine, key, "PnpInstanceID", &instance_id) ||
        !ParseInstanceId(instance_id, &c))
      continue;
    osl::RegReadString(osl::RegRoot::kLocalMachine, key, "Name", &name);
    c.adapter_id = CTovString::TovMultiByteToWideChar(guid.c_str());
    c.name = CTovString::TovMultiByteToWideChar(name.c_str());
    out.push_back(std::move(c));
  }
  osl::RegCloseKey(network);
  std::sort(out.begin(), out.end(), [](const Connection& a, const Connection& b) {
    return std::tie(a.segment, a.bus, a.device, a.function) <
           std::tie(b.segment, b.bus, b.device, b.function);
  });
  return out;
}

std::optional<Connection> FindConnection(std::wstring_view adapter_id) {
  for (Connection& c : ListConnections())
    if (EqualNoCase(c.adapter_id, adapter_id)) return std::move(c);
  return std::nullopt;
}

}  // namespace hublink
