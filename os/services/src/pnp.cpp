// The machine's PCI functions as device-manager records, and the device
// registry generated from them.
#include "pnp.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>

#include "osl/devsetup.h"
#include "osl/hostpci.h"
#include "osl/settings.h"
#include "osl/testing.h"
#include "sim/config_space.h"
#include "sim/network.h"
#include "sim/pci.h"

namespace osl::internal {

namespace {

// The service name of a simulated network function, set whether or not a driver is bound;
// AddEnumKey writes it as the Service value.
constexpr char kNetworkService[] = "VelmLan";

// How far the host bridge moves memory ranges between the bus and the
// processor (testing::SetTranslatedResourceOffset); 0: not at all.
std::atomic<uint64_t> translated_memory_offset{0};

// Formats up to four numbers; arguments that the format does not use are ignored. The buffer
// limits the result to 95 characters, and snprintf cuts longer text instead of running past the
// end.
std::string Hex(const char* format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, a, b, c, d);
  return buf;
}

// Reads identity and resources through configuration space, as an enumerating bus driver would,
// and takes driver and connection state from the simulated port. When there is no machine the
// error text is dropped and the list stays empty.
void ScanSimulated(std::vector<PnpDevice>* out) {
  std::string error;
  sim::Machine* machine = sim::Machine::TryCurrent(&error);
  if (machine == nullptr) return;
  for (sim::PciFunction* function : machine->PciFunctions()) {
    auto* f = dynamic_cast<sim::PciDevice*>(function);
    if (f == nullptr || !f->IsPresent()) continue;
    PnpDevice d;
    const sim::PciAddress a = f->Address();
    d.segment = a.segment;
    d.bus = a.bus;
    d.device = a.device;
    d.function = a.function;
    d.vendor_id = static_cast<uint16_t>(f->ConfigGet(0x00, 2));
    d.device_id = static_cast<uint16_t>(f->ConfigGet(0x02, 2));
    d.revision = static_cast<uint8_t>(f->ConfigGet(0x08, 1));
    // The dword at 0x08 holds the revision in its low byte and the class code in the upper three:
    // 0x02000010 gives class 0x020000 and revision 0x10.
    d.class_code = f->ConfigGet(0x08, 4) >> 8;
    const bool bridge = f->header_type() == 1;
    // A type 1 (bridge) header has other registers at 0x2C and 0x2E, so a bridge keeps zero
    // subsystem ids.
    if (!bridge) {
      d.subsystem_vendor_id = static_cast<uint16_t>(f->ConfigGet(0x2C, 2));
      d.subsystem_id = static_cast<uint16_t>(f->ConfigGet(0x2E, 2));
    }
    // A type 1 header has two base address registers, a type 0 header six; in a bridge the offsets
    // after the second hold bus numbers and windows.
    for (int bar = 0; bar < (bridge ? 2 : 6); bar++) {
      const sim::BarSpec& spec = f->bar_spec(bar);
      if (spec.kind == sim::BarKind::kNone) continue;
      uint64_t base = f->BarAddress(bar);
      // A base of 0 is taken as not assigned, so the range is left out of the resource list.
      if (base == 0) continue;
      d.resources.push_back({spec.kind == sim::BarKind::kIo ? kResPort : kResMemory,
                             spec.prefetchable, base, spec.size});
    }
    // An interrupt pin of 0 means that the function uses no interrupt pin. The line number is
    // still copied, but BuildResourceList ignores it then.
    d.has_interrupt = f->ConfigGet(sim::pci::kInterruptPin, 1) != 0;
    d.interrupt = f->ConfigGet(sim::pci::kInterruptLine, 1);
    if (sim::NetworkPort* port = f->network_port()) {
      const sim::NetworkConfig& c = port->config();
      d.network = true;
      // A borrowed pointer. It also takes part in PnpDevice's equality, so a different port object
      // makes GenerateDeviceRegistry build the keys again.
      d.port = port;
      d.driver_installed = c.driver_bound;
      d.disabled = c.disabled;
      d.has_friendly_name = c.friendly_name;
      d.service = kNetworkService;
      // Without a configured GUID the identifier is derived from the PCI address, the same way as
      // in ScanHost.
      d.net_cfg_instance_id = c.guid.empty() ? sim::DefaultConnectionGuid(a) : c.guid;
      d.connection_name = c.connection_name;
    } else if (bridge) {
      // Bridges count as served by a driver, so they are running and get an AllocConfig. Functions
      // that are neither network nor bridge keep driver_installed false and have no service.
      d.driver_installed = true;
      d.service = "pci";
    }
    out->push_back(std::move(d));
  }
}

// Fills the same records from the host's own PCI list. Here disabled stays false and port stays
// null, so running() depends on the driver name alone.
void ScanHost(std::vector<PnpDevice>* out) {
  for (const HostPciFunction& f : ListHostPciFunctions()) {
    // PnpDevice holds the segment in 16 bits; a larger domain would be cut and could collide with
    // another function's location, so the function is skipped.
    if (f.domain > 0xFFFF) continue;
    PnpDevice d;
    d.segment = static_cast<uint16_t>(f.domain);
    d.bus = f.bus;
    d.device = f.device;
    d.function = f.function;
    d.vendor_id = f.vendor_id;
    d.device_id = f.device_id;
    d.subsystem_vendor_id = f.subsystem_vendor_id;
    d.subsystem_id = f.subsystem_id;
    d.revision = f.revision;
    d.class_code = f.class_code;
    for (const HostPciResource& r : f.resources)
      d.resources.push_back({r.io ? kResPort : kResMemory, r.prefetchable, r.start, r.length});
    // An irq of 0 is read as having no interrupt.
    d.has_interrupt = f.irq != 0;
    d.interrupt = f.irq;
    d.driver_installed = !f.driver.empty();
    d.service = f.driver;
    // The top byte of the class code is the base class, and 0x02 is network: 0x020000 >> 16 is 2.
    if (f.class_code >> 16 == 0x02) {
      d.network = true;
      d.net_cfg_instance_id = sim::DefaultConnectionGuid({d.segment, d.bus, d.device, d.function});
      // The first interface names the connection. With none, the name stays empty and
      // ScanPnpDevices supplies one.
      if (!f.net_interfaces.empty()) d.connection_name = f.net_interfaces.front();
    }
    out->push_back(std::move(d));
  }
}

}  // namespace

// The subsystem id comes before its vendor id, both in one eight-digit field: id 0x0001 and vendor
// 0x1234 give SUBSYS_00011234.
std::string PnpDevice::DeviceKeyName() const {
  return Hex("VEN_%04X&DEV_%04X&SUBSYS_%04X", vendor_id, device_id, subsystem_id) +
         Hex("%04X&REV_%02X", subsystem_vendor_id, revision);
}

// The location in hexadecimal: segment 0, bus 2, device 31, function 3 gives "00:02:1F.3". It
// tells apart functions that share a DeviceKeyName.
std::string PnpDevice::InstancePart() const {
  return Hex("%02X:%02X:%02X.%X", segment, bus, device, function);
}

std::string PnpDevice::InstanceId() const {
  return "PCI\\" + DeviceKeyName() + "\\" + InstancePart();
}

std::string PnpDevice::DriverKey() const {
  // class_index is -1 until ScanPnpDevices numbers an adapter with a driver. Index 3 gives the
  // class GUID followed by "\0003", the key that AddNetworkKeys fills.
  if (!network || class_index < 0) return "";
  return std::string(kNetAdapterClassGuid) + Hex("\\%04u", static_cast<unsigned>(class_index));
}

// The parts of InstanceId joined with '#' in place of backslashes, then the interface class GUID.
std::string PnpDevice::InterfacePath() const {
  return "\\\\?\\PCI#" + DeviceKeyName() + "#" + InstancePart() + "#" + kNetLanInterfaceGuid;
}

std::vector<PnpDevice> ScanPnpDevices() {
  std::vector<PnpDevice> devices;
  // A value other than "host" selects the simulated machine.
  if (Setting("MACHINE", "sim") == "host")
    ScanHost(&devices);
  else
    ScanSimulated(&devices);
  // Network functions: driver keys in scan order, descriptions, and friendly
  // names made unique as the device manager does ("... #2").
  int next_index = 0;
  std::map<std::string, int> seen;
  for (PnpDevice& d : devices) {
    if (!d.network) continue;
    // Only adapters with a driver use up a number, so one without a driver leaves no gap in the
    // class keys. A disabled adapter keeps its number.
    if (d.driver_installed) d.class_index = next_index++;
    d.driver_desc = Hex("Velmar Network Adapter %04X", d.device_id);
    // Counts adapters without a friendly name too: if the second of three equal adapters has none,
    // the third is still "#3".
    int n = ++seen[d.driver_desc];
    if (d.has_friendly_name) {
      d.friendly_name = n == 1 ? d.driver_desc : d.driver_desc + " #" + std::to_string(n);
    }
    // For an adapter with a driver, next_index has already moved on, so names start at 1: class
    // index 0 becomes "Ethernet 1".
    if (d.connection_name.empty()) d.connection_name = "Ethernet " + std::to_string(next_index);
  }
  return devices;
}

// Packs the list byte by byte, without padding: a 20-byte header, then 16 bytes per descriptor.
// One memory range and an interrupt make 20 + 2 * 16 = 52 bytes.
std::vector<uint8_t> BuildResourceList(const PnpDevice& d) {
  std::vector<uint8_t> out;
  // Writes the low bytes of v in little-endian order, whatever the host's byte order: put(0x1234,
  // 2) appends 34 12.
  auto put = [&out](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Must equal the number of descriptors appended below, because a reader finds the end of the
  // list by it.
  const uint32_t count = static_cast<uint32_t>(d.resources.size()) + (d.has_interrupt ? 1 : 0);
  put(1, 4);  // one full descriptor
  put(kResListInterfacePci, 4);
  put(d.bus, 4);
  put(1, 2);  // version
  put(1, 2);  // revision
  put(count, 4);
  for (const PnpResource& r : d.resources) {
    out.push_back(r.type);
    out.push_back(kResShareDeviceExclusive);
    put(r.type == kResPort ? kResFlagIo
        : r.prefetchable   ? kResFlagPrefetchable
                           : kResFlagReadWrite,
        2);
    put(r.start, 8);
    put(r.length, 4);
  }
  if (d.has_interrupt) {
    out.push_back(kResInterrupt);
    out.push_back(kResShareShared);
    put(kResFlagLevel, 2);
    put(d.interrupt, 4);  // level
    put(d.interrupt, 4);  // vector
    put(1, 4);            // affinity: processor 0
  }
  return out;
}

// ---- The generated registry ----

namespace {

// The order matters: GenerateDeviceRegistry and AddNetworkKeys address these subtrees by position,
// 0 to 4. No path lies inside another, so replacing one subtree leaves the others intact. The
// vector is not destroyed at exit, so late callers can still use it.
const std::vector<std::vector<std::string>>& LiveKeys() {
  static const auto* keys = new std::vector<std::vector<std::string>>{
      {"System", "CurrentControlSet", "Enum", "PCI"},
      {"Hardware", "Resourcemap", "PnP Manager"},
      {"System", "CurrentControlSet", "Control", "Class", kNetAdapterClassGuid},
      {"System", "CurrentControlSet", "Control", "Network", kNetAdapterClassGuid},
      {"System", "CurrentControlSet", "Control", "DeviceClasses", kNetLanInterfaceGuid},
  };
  return *keys;
}

// Returns the existing subkey or creates one. Two functions with the same DeviceKeyName thus share
// that key and differ in the instance below it. The generated mark keeps a new node out of the
// saved text (AppendKey).
RegKeyNode* Add(RegKeyNode* parent, const std::string& name) {
  auto& slot = parent->subkeys[name];
  if (!slot) {
    slot = std::make_unique<RegKeyNode>();
    slot->name = name;
    slot->generated = true;
  }
  return slot.get();
}

// Appends without looking for an equal name, so a caller must set a name once per key. That holds
// because the subtrees are emptied before they are filled.
void Set(RegKeyNode* key, const std::string& name, RegValue value) {
  key->values.emplace_back(name, std::move(value));
}

RegValue ResourceListValue(const PnpDevice& d) {
  return {kRegResourceList, BuildResourceList(d)};
}

// The function's resources as the processor sees them: memory ranges moved
// by the host bridge's offset; ports and the interrupt as on the bus.
PnpDevice Translated(const PnpDevice& d) {
  // Works on a copy, because the raw list is built from the same device.
  PnpDevice t = d;
  const uint64_t offset = translated_memory_offset.load();
  for (PnpResource& r : t.resources)
    if (r.type == kResMemory) r.start += offset;
  return t;
}

// Decimal numbers, unlike InstancePart; the segment is named only when it is not 0.
std::string LocationText(const PnpDevice& d) {
  char buf[96];
  if (d.segment != 0)
    std::snprintf(buf, sizeof buf, "PCI segment %u, bus %u, device %u, function %u", d.segment,
                  d.bus, d.device, d.function);
  else
    std::snprintf(buf, sizeof buf, "PCI bus %u, device %u, function %u", d.bus, d.device,
                  d.function);
  return buf;
}

std::string DeviceDescription(const PnpDevice& d) {
  if (d.network) return d.driver_desc;
  // Drops the programming interface byte: 0x060400 >> 8 is 0x0604, base class bridge, subclass
  // PCI-to-PCI.
  if (d.class_code >> 8 == 0x0604) return "PCI-to-PCI Bridge";
  return "PCI Device";
}

// Writes the device key, which exists for functions without a driver too. The optional values
// depend on what ScanPnpDevices has filled in, so this must run on finished records.
void AddEnumKey(RegKeyNode* pci, const PnpDevice& d) {
  const std::string ven_dev = Hex("PCI\\VEN_%04X&DEV_%04X", d.vendor_id, d.device_id);
  const std::string ven = Hex("PCI\\VEN_%04X", d.vendor_id);
  const std::string cc6 = Hex("CC_%06X", d.class_code);
  const std::string cc4 = Hex("CC_%04X", d.class_code >> 8);
  const std::string subsys = Hex("&SUBSYS_%04X%04X", d.subsystem_id, d.subsystem_vendor_id);
  const std::string rev = Hex("&REV_%02X", d.revision);
  RegKeyNode* key = Add(Add(pci, d.DeviceKeyName()), d.InstancePart());
  Set(key, "DeviceDesc", RegStringValue(DeviceDescription(d)));
  Set(key, "LocationInformation", RegStringValue(LocationText(d)));
  // Identifiers go from the most to the least specific, as driver matching expects. Class 0x020000
  // gives CC_020000 and then CC_0200.
  Set(key, "HardwareID",
      RegMultiStringValue(
          {ven_dev + subsys + rev, ven_dev + subsys, ven_dev + "&" + cc6, ven_dev + "&" + cc4}));
  Set(key, "CompatibleIDs",
      RegMultiStringValue({ven_dev + rev, ven_dev, ven + "&" + cc6, ven + "&" + cc4, ven,
                           "PCI\\" + cc6, "PCI\\" + cc4}));
  Set(key, "ConfigFlags", RegDwordValue(d.disabled ? 1 : 0));  // 1: disabled
  if (!d.service.empty()) Set(key, "Service", RegStringValue(d.service));
  if (d.network) Set(key, "ClassGUID", RegStringValue(kNetAdapterClassGuid));
  if (!d.DriverKey().empty()) Set(key, "Driver", RegStringValue(d.DriverKey()));
  // AllocConfig is what a running function holds; a disabled or driverless one has no Control key.
  // BootConfig is written in either case, from the same list.
  if (d.running()) Set(Add(key, "Control"), "AllocConfig", ResourceListValue(d));
  Set(Add(key, "LogConf"), "BootConfig", ResourceListValue(d));
}

void AddNetworkKeys(const std::vector<RegKeyNode*>& live, const PnpDevice& d) {
  if (d.DriverKey().empty()) return;
  // The same four-digit number as in DriverKey, so the Driver value of the device key leads here.
  RegKeyNode* cls = Add(live[2], Hex("%04u", static_cast<unsigned>(d.class_index)));
  Set(cls, "DriverDesc", RegStringValue(d.driver_desc));
  Set(cls, "NetCfgInstanceId", RegStringValue(d.net_cfg_instance_id));
  Set(cls, "MatchingDeviceId",
      RegStringValue(FoldCase(Hex("pci\\ven_%04x&dev_%04x", d.vendor_id, d.device_id))));
  RegKeyNode* connection = Add(Add(live[3], d.net_cfg_instance_id), "Connection");
  Set(connection, "Name", RegStringValue(d.connection_name));
  Set(connection, "PnpInstanceID", RegStringValue(d.InstanceId()));
  // A key name cannot contain a backslash, so the "\\?\" of the interface path is written "##?#".
  // The SymbolicLink value below has the path in its real form.
  RegKeyNode* iface = Add(live[4], "##?#PCI#" + d.DeviceKeyName() + "#" + d.InstancePart() + "#" +
                                       kNetLanInterfaceGuid);
  Set(iface, "DeviceInstance", RegStringValue(d.InstanceId()));
  Set(Add(iface, "#" + d.net_cfg_instance_id), "SymbolicLink",
      RegStringValue(d.InterfacePath() + "\\" + d.net_cfg_instance_id));
}

// Compares as many parts as both lists have, ignoring case, so a match means that one path is
// equal to or above the other. An empty list matches everything.
bool PrefixMatch(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++)
    if (!EqualNoCase(a[i], b[i])) return false;
  return true;
}

}  // namespace

// True for a path above a subtree too: {"System"} matches, and so does the root itself with no
// parts.
bool TouchesGeneratedKeys(RegRoot root, const std::vector<std::string>& parts) {
  if (root != RegRoot::kLocalMachine) return false;
  for (const auto& live : LiveKeys())
    if (PrefixMatch(parts, live)) return true;
  return false;
}

bool InGeneratedKeys(RegRoot root, const std::vector<std::string>& parts) {
  if (root != RegRoot::kLocalMachine) return false;
  for (const auto& live : LiveKeys())
    if (parts.size() >= live.size() && PrefixMatch(parts, live)) return true;
  return false;
}

namespace {
// What the generated keys are a function of.
struct GeneratedFrom {
  std::vector<PnpDevice> devices;
  uint64_t translated_offset = 0;
  bool operator==(const GeneratedFrom&) const = default;
};
}  // namespace

void GenerateDeviceRegistry(RegTree* tree) {
  // The keys are a function of the scan alone, and nothing else may change
  // them (their writes, deletions and creations are refused; a cleared tree
  // forgets what it was generated from): the same scan leaves them as they
  // are, without building them again.
  auto from = std::make_shared<GeneratedFrom>();
  from->devices = ScanPnpDevices();
  from->translated_offset = translated_memory_offset.load();
  if (const auto* last = static_cast<const GeneratedFrom*>(tree->generated_from.get());
      last != nullptr && *last == *from) {
    return;
  }
  tree->generated_from = from;
  std::vector<RegKeyNode*> live;
  for (const auto& path : LiveKeys()) {
    // Walks to the parent of the subtree and creates missing keys as scaffold. AppendKey writes no
    // section for those while they have no values or notes.
    RegKeyNode* node = &tree->Root(RegRoot::kLocalMachine);
    for (size_t i = 0; i + 1 < path.size(); i++) {
      auto& slot = node->subkeys[path[i]];
      if (!slot) {
        slot = std::make_unique<RegKeyNode>();
        slot->name = path[i];
        slot->scaffold = true;
      }
      node = slot.get();
    }
    // Drops the old subtree with everything below it, so departed devices vanish. Pointers into it
    // are invalid from here on.
    node->subkeys.erase(path.back());
    live.push_back(Add(node, path.back()));
  }
  RegKeyNode* pnp_manager = Add(live[1], "PnpManager");
  int n = 0;
  for (const PnpDevice& d : from->devices) {
    AddEnumKey(live[0], d);
    if (d.running()) {
      // Numbers count running functions in scan order, so the first is "\Device\NTPNP_PCI0000" and
      // others leave no gap.
      std::string name = Hex("\\Device\\NTPNP_PCI%04u", static_cast<unsigned>(n++));
      Set(pnp_manager, name + ".Raw", ResourceListValue(d));
      Set(pnp_manager, name + ".Translated", ResourceListValue(Translated(d)));
    }
    AddNetworkKeys(live, d);
  }
}

void ResetPnp() {
  translated_memory_offset = 0;
}

}  // namespace osl::internal

namespace osl::testing {

// Takes effect at the next GenerateDeviceRegistry, which sees the changed offset and rebuilds the
// keys even if the devices are the same.
void SetTranslatedResourceOffset(uint64_t offset) {
  internal::translated_memory_offset = offset;
}

}  // namespace osl::testing
