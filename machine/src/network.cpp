/*
 * Holds the state of a simple network port and converts MAC addresses and connection GUIDs to or
 * from text. SimpleNetworkPort guards its current address and link with mu_, since both can be
 * changed while others read them. The default identities are computed from the PCI address alone,
 * so a device at the same place gets the same ones each time.
 */
#include "sim/network.h"

#include <cstdio>

#include "sim/models/cable.h"

namespace sim {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool NetworkPort::ReportCable(CableReport* out) const {
  if (cable_ == nullptr) return false;
  out->length_metres = cable_->LengthMetres();
  out->polarity_reversed = cable_->AnyPolarityReversed();
  out->pairs_ab_good = cable_->PairCheckGood(0);
  out->pairs_cd_good = cable_->PairCheckGood(1);
  out->fast_test_code = cable_->FastTestCode();
  return true;
}

SimpleNetworkPort::SimpleNetworkPort(const MacAddress& permanent, const LinkStatus& link)
    : permanent_(permanent), current_(permanent), link_(link) {}

MacAddress SimpleNetworkPort::PermanentMacAddress() {
  // Needs no lock, as nothing here writes permanent_ after construction.
  return permanent_;
}

MacAddress SimpleNetworkPort::CurrentMacAddress() {
  std::lock_guard<std::mutex> lock(mu_);
  return current_;
}

LinkStatus SimpleNetworkPort::Link() {
  std::lock_guard<std::mutex> lock(mu_);
  return link_;
}

void SimpleNetworkPort::SetCurrentMacAddress(const MacAddress& mac) {
  std::lock_guard<std::mutex> lock(mu_);
  current_ = mac;
}

void SimpleNetworkPort::SetLink(const LinkStatus& link) {
  std::lock_guard<std::mutex> lock(mu_);
  link_ = link;
}

// Takes six pairs of hex digits with the same separator throughout, which makes 6 * 2 + 5 = 17
// characters. out is written only on success.
bool ParseMacAddress(std::string_view text, MacAddress* out) {
  if (text.size() != 17) return false;
  char separator = text[2];
  if (separator != ':' && separator != '-') return false;
  MacAddress mac{};
  for (size_t i = 0; i < 6; ++i) {
    size_t at = i * 3;
    int hi = HexDigit(text[at]), lo = HexDigit(text[at + 1]);
    // The last pair has no separator after it; without the i < 5 test this would read text[17],
    // past the end.
    if (hi < 0 || lo < 0 || (i < 5 && text[at + 2] != separator)) return false;
    mac[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  *out = mac;
  return true;
}

std::string FormatMacAddress(const MacAddress& m) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4],
                m[5]);
  return buf;
}

std::string DefaultConnectionGuid(const PciAddress& a) {
  char buf[40];
  // Bus 2, device 3, function 1 in segment 0 gives {5E7C0000-0000-0002-0301-000000000000}.
  std::snprintf(buf, sizeof buf, "{5E7C0000-%04X-00%02X-%02X%02X-000000000000}", a.segment, a.bus,
                a.device, a.function);
  return buf;
}

MacAddress DefaultMacAddress(const PciAddress& a) {
  // The first byte, 0x02, marks a locally administered unicast address. The last packs device and
  // function: device 3, function 1 gives 3 << 3 | 1 = 0x19. Only the low byte of the segment is
  // kept.
  return {0x02,  0x7E,
          0x57,  static_cast<uint8_t>(a.segment),
          a.bus, static_cast<uint8_t>(a.device << 3 | a.function)};
}

bool IsConnectionGuid(std::string_view t) {
  if (t.size() != 38 || t.front() != '{' || t.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    // Groups of 8, 4, 4, 4 and 12 digits after the opening brace put the dashes at these
    // positions.
    bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? t[i] != '-' : HexDigit(t[i]) < 0) return false;
  }
  return true;
}

}  // namespace sim
