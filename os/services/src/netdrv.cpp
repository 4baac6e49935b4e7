// The network driver of the simulated ports: its devices, their OID answers
// (from the port's state), stop and start, and its testing hooks.
#include "osl/netdrv.h"

#include <cstring>
#include <map>
#include <mutex>

#include "internal.h"
#include "osl/device.h"
#include "osl/errors.h"
#include "osl/testing.h"
#include "osl/wmi.h"
#include "pnp.h"
#include "sim/network.h"

namespace osl {

namespace {

using internal::PnpDevice;
using testing::OidRoute;

// A rule for failing queries: it applies when guid, oid and route each match or are wild. Rules
// are tried in the order they were added.
struct Failure {
  std::string guid;  // folded; empty: every port
  uint32_t oid;      // 0: every OID
  OidRoute route;
  uint32_t error;
  int count;  // -1: forever
};

// What the driver remembers of one port: its stop state and counters, and fixed 32-bit answers by
// OID that take the place of the live ones.
struct PortState {
  testing::NetworkDriverState driver;
  std::map<uint32_t, uint32_t> answers;
};

// mu guards both containers. Helpers whose names end in Locked expect the caller to hold it; it is
// not recursive, so they must not take it again.
struct DriverState {
  std::mutex mu;
  std::map<std::string, PortState> ports;  // by folded guid
  std::vector<Failure> failures;
};

// Created on first use and never deleted, so it is still there for code that runs during static
// destruction.
DriverState& Driver() {
  static auto* d = new DriverState();
  return *d;
}

// The private control device's name (without "\\.\").
std::string ControlDeviceName(const std::string& guid) {
  std::string inner = guid;
  // Braces come off only as a pair: "{AB-1}" gives "VELMLANCTL_AB-1", and an id without them is
  // used whole.
  if (inner.size() > 2 && inner.front() == '{' && inner.back() == '}')
    inner = inner.substr(1, inner.size() - 2);
  return "VELMLANCTL_" + inner;
}

// The served port with this connection id, as the machine has it now.
bool FindServedPort(const std::string& guid, PnpDevice* out) {
  for (PnpDevice& d : internal::ScanPnpDevices()) {
    // Devices without a simulated port are passed over, so host interfaces have no OID answers
    // here.
    if (d.port != nullptr && d.running() && internal::EqualNoCase(d.net_cfg_instance_id, guid)) {
      *out = std::move(d);
      return true;
    }
  }
  return false;
}

// An injected failure for the query; 0 when none.
uint32_t TakeFailureLocked(DriverState& s, const std::string& guid, uint32_t oid, OidRoute route) {
  // Rules store the folded id, so the query's id must be folded for the comparison.
  const std::string folded = internal::FoldCase(guid);
  for (auto it = s.failures.begin(); it != s.failures.end(); ++it) {
    if ((!it->guid.empty() && it->guid != folded) || (it->oid != 0 && it->oid != oid) ||
        (it->route != OidRoute::kAny && it->route != route))
      continue;
    uint32_t error = it->error;
    // A count of 2 fails two queries: the first leaves 1, the second reaches 0 and removes the
    // rule. -1 is not above 0 and so never runs down. The error was copied first because erase
    // destroys the record.
    if (it->count > 0 && --it->count == 0) s.failures.erase(it);
    return error;
  }
  return 0;
}

// Counts requests rather than changes: stopping a port that is already stopped still adds 1 to
// stops.
void StopStartLocked(DriverState& s, const std::string& guid, bool stop) {
  testing::NetworkDriverState& st = s.ports[internal::FoldCase(guid)].driver;
  st.stopped = stop;
  (stop ? st.stops : st.starts)++;
}

// Returns false so that a caller can set the error and leave in one statement.
bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// Answers one OID into out; false with LastError.
bool Answer(const std::string& guid, uint32_t oid, OidRoute route, void* out, uint32_t out_size,
            uint32_t* returned) {
  // The port is looked up before the lock is taken, so the device scan does not run under mu.
  PnpDevice d;
  if (!FindServedPort(guid, &d)) return Fail(kErrDeviceNotConnected);
  DriverState& s = Driver();
  std::lock_guard<std::mutex> lock(s.mu);
  // Comes before the stop and start handling, so a request that is made to fail leaves the
  // driver's state unchanged.
  if (uint32_t error = TakeFailureLocked(s, guid, oid, route)) return Fail(error);
  PortState& port = s.ports[internal::FoldCase(guid)];
  auto put = [&](const void* data, uint32_t size) {
    // Checks the room before copying, so a short buffer gets no partial data and *returned keeps
    // the 0 the Control methods set.
    if (out == nullptr || out_size < size) return Fail(kErrInsufficientBuffer);
    std::memcpy(out, data, size);
    *returned = size;
    return true;
  };
  auto put32 = [&](uint32_t v) { return put(&v, sizeof v); };
  if (oid == kOidVendorStop || oid == kOidVendorStart) {
    if (route != OidRoute::kVendorRequest) return Fail(kErrNotSupported);  // not a query
    StopStartLocked(s, guid, oid == kOidVendorStop);
    return put32(0);
  }
  // The port's own fixed answer goes first, then one set for all ports, and the live state last.
  if (auto it = port.answers.find(oid); it != port.answers.end()) return put32(it->second);
  if (auto every = s.ports.find(""); every != s.ports.end()) {
    if (auto it = every->second.answers.find(oid); it != every->second.answers.end())
      return put32(it->second);
  }
  const sim::LinkStatus link = d.port->Link();
  // A stopped driver reports no link even while the simulated link is up, which makes status,
  // speed, cable length and speed flags read as down.
  const bool up = link.up && !port.driver.stopped;
  // A copper port answers the cable OIDs from its cable; a port without one
  // keeps the answers of a healthy short cable.
  sim::CableReport cable{.length_metres = 3};
  d.port->ReportCable(&cable);
  switch (oid) {
    case kOidGenMediaConnectStatus:
      return put32(up ? 0 : 1);
    case kOidGenLinkSpeed:
      // The unit is 100 bit/s: 1000 Mbit/s becomes 1000 * 10000 = 10,000,000.
      return put32(up ? link.speed_mbps * 10000 : 0);
    case kOid8023PermanentAddress: {
      sim::MacAddress mac = d.port->PermanentMacAddress();
      return put(mac.data(), static_cast<uint32_t>(mac.size()));
    }
    case kOid8023CurrentAddress: {
      sim::MacAddress mac = d.port->CurrentMacAddress();
      return put(mac.data(), static_cast<uint32_t>(mac.size()));
    }
    case kOidVendorControlDevice: {
      std::string name = ControlDeviceName(d.net_cfg_instance_id);
      // The count includes the terminator, so the caller receives a complete C string.
      return put(name.c_str(), static_cast<uint32_t>(name.size() + 1));
    }
    case kOidVendorCableTest:
      return put32(cable.fast_test_code);
    case kOidVendorCableLength:
      return put32(up ? cable.length_metres : 0);  // metres
    case kOidVendorPolarity:
      return put32(cable.polarity_reversed ? 1 : 0);
    case kOidVendorPairSwapA:
      return put32(cable.pairs_ab_good ? 1 : 0);
    case kOidVendorPairSwapB:
      return put32(cable.pairs_cd_good ? 1 : 0);
    case kOidVendorPartner:
      return put32(1);
    case kOidVendorSpeedFlags:
      return put32(up ? kSpeedFlagAtCapability | kSpeedFlagLinkEstablished : 0);
    default:
      return Fail(kErrNotSupported);
  }
}

// The connection's device (by its id or its LAN interface): OID queries.
class ConnectionDevice : public DeviceObject {
 public:
  // Holds the id and not the port, so each query finds the port as it is then. Once the port is
  // gone or no longer running, an open device answers kErrDeviceNotConnected.
  explicit ConnectionDevice(std::string guid) : guid_(std::move(guid)) {}
  bool Control(uint32_t code, void* in, uint32_t in_size, void* out, uint32_t out_size,
               uint32_t* returned) override {
    *returned = 0;
    if (code != kIoctlQueryGlobalStats) return Fail(kErrInvalidParameter);
    if (in == nullptr || in_size < sizeof(uint32_t)) return Fail(kErrInvalidParameter);
    uint32_t oid;
    // Copied out because the caller's buffer need not be aligned for a uint32_t.
    std::memcpy(&oid, in, sizeof oid);
    return Answer(guid_, oid, OidRoute::kGlobalStats, out, out_size, returned);
  }

 private:
  std::string guid_;
};

// The driver's private control device of a port: the vendor request.
class ControlDevice : public DeviceObject {
 public:
  explicit ControlDevice(std::string guid) : guid_(std::move(guid)) {}
  bool Control(uint32_t code, void* in, uint32_t in_size, void* out, uint32_t out_size,
               uint32_t* returned) override {
    *returned = 0;
    if (code != kIoctlVendorRequest) return Fail(kErrInvalidParameter);
    if (in == nullptr || out == nullptr || in_size < sizeof(VendorOidRequest) ||
        out_size < sizeof(VendorOidRequest))
      return Fail(kErrInvalidParameter);
    // Works on a local copy, so in and out may be the same buffer.
    VendorOidRequest request;
    std::memcpy(&request, in, sizeof request);
    uint32_t answer = 0, got = 0;
    // The answer has room for 32 bits, so a longer one, such as the control device's name, fails
    // with kErrInsufficientBuffer. On failure Answer has set LastError and out is not written.
    if (!Answer(guid_, request.oid, OidRoute::kVendorRequest, &answer, sizeof answer, &got))
      return false;
    request.answer = answer;
    std::memcpy(out, &request, sizeof request);
    *returned = sizeof request;
    return true;
  }

 private:
  std::string guid_;
};

}  // namespace

namespace internal {

std::shared_ptr<DeviceObject> OpenNetworkDevice(const std::string& name) {
  const std::string folded = FoldCase(name);
  // Names outside these three forms are turned away before the device scan.
  if (folded.rfind("\\\\.\\{", 0) != 0 && folded.rfind("\\\\?\\pci#", 0) != 0 &&
      folded.rfind("\\\\.\\velmlanctl_", 0) != 0)
    return nullptr;
  for (const PnpDevice& d : ScanPnpDevices()) {
    if (d.port == nullptr || !d.running()) continue;
    const std::string& guid = d.net_cfg_instance_id;
    // The connection can be opened by its id, by its interface path, or by that path followed by
    // the id, in any letter case.
    if (EqualNoCase(name, "\\\\.\\" + guid) || EqualNoCase(name, d.InterfacePath()) ||
        EqualNoCase(name, d.InterfacePath() + "\\" + guid))
      return std::make_shared<ConnectionDevice>(guid);
    if (EqualNoCase(name, "\\\\.\\" + ControlDeviceName(guid)))
      return std::make_shared<ControlDevice>(guid);
  }
  return nullptr;
}

uint32_t NetworkDriverStopStart(const std::string& instance_name, bool stop) {
  for (const PnpDevice& d : ScanPnpDevices()) {
    // The driver's instance is named after the friendly name, else the
    // driver description.
    const std::string& name = d.friendly_name.empty() ? d.driver_desc : d.friendly_name;
    // The first running port with that name is taken, so a second one with the same name is not
    // reached.
    if (d.port == nullptr || !d.running() || !EqualNoCase(name, instance_name)) continue;
    DriverState& s = Driver();
    std::lock_guard<std::mutex> lock(s.mu);
    StopStartLocked(s, d.net_cfg_instance_id, stop);
    return kSOk;
  }
  return kWbemNotFound;
}

void ResetNetworkDriver() {
  DriverState& s = Driver();
  std::lock_guard<std::mutex> lock(s.mu);
  // Dropping the records clears the stop flags, the counters and the fixed answers together.
  s.ports.clear();
  s.failures.clear();
}

}  // namespace internal

namespace testing {

void FailNetworkOid(const std::string& guid, uint32_t oid, OidRoute route, uint32_t error,
                    int count) {
  // A stored 0 would never run down in TakeFailureLocked and would act like -1, so it is turned
  // away here.
  if (count == 0) return;
  DriverState& s = Driver();
  std::lock_guard<std::mutex> lock(s.mu);
  s.failures.push_back({internal::FoldCase(guid), oid, route, error, count});
}

void SetNetworkOidAnswer(const std::string& guid, uint32_t oid, uint32_t answer) {
  DriverState& s = Driver();
  std::lock_guard<std::mutex> lock(s.mu);
  // A later call for the same OID replaces the earlier answer.
  s.ports[internal::FoldCase(guid)].answers[oid] = answer;
}

NetworkDriverState GetNetworkDriverState(const std::string& guid) {
  DriverState& s = Driver();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.ports.find(internal::FoldCase(guid));
  // An unknown port reads as the default state, and find() avoids creating an entry for it. The
  // result is a copy, so it can be used after the lock is released.
  return it == s.ports.end() ? NetworkDriverState{} : it->second.driver;
}

}  // namespace testing
}  // namespace osl
