/*
 * Turns a JSON machine description into a running SimMachine, and also builds a few fixed machines
 * with no description at all. The text is parsed strictly, the memory block gives the layout the
 * machine is made with, each "pci" entry becomes a device model that the machine takes over, and
 * the firmware tables go in last, once the machine is complete. Blocks are read through Params,
 * and CheckAllUsed on a block has to follow the last read from it. Errors travel as MachineError
 * and gain context on the way out: the key, then the entry, then the source.
 */
#include "sim/description.h"

#include <algorithm>

#include <arpa/inet.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "sim/bridge.h"
#include "sim/firmware.h"
#include "sim/models/cable.h"
#include "sim/registers.h"
#include "sim/test_device.h"

namespace sim {
namespace {

constexpr int kMaxDepth = 32;
// 16 shifted left by 20 is 16,777,216 bytes. A file of exactly this size is still accepted; one
// byte more is refused.
constexpr size_t kMaxFileSize = 16u << 20;

// Parses strictly: no duplicate keys, bounded nesting.
nlohmann::json Parse(std::string_view text) {
  // One set of names for each object still open, innermost last, so the same key may appear in
  // nested or neighbouring objects but not twice in one.
  std::vector<std::set<std::string>> keys;
  std::string problem;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    // Once a problem is recorded every later event is refused, which keeps the first problem as
    // the one reported.
    if (!problem.empty()) return false;
    using E = nlohmann::json::parse_event_t;
    if (depth > kMaxDepth) {
      problem = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
    } else if (event == E::object_start) {
      keys.emplace_back();
    } else if (event == E::object_end) {
      if (!keys.empty()) keys.pop_back();
    } else if (event == E::key && !keys.empty()) {
      // On a key event the parser hands over the key itself as a JSON string, so taking a string
      // reference here is valid.
      const std::string& key = parsed.get_ref<const std::string&>();
      if (!keys.back().insert(key).second) problem = "duplicate key \"" + key + "\"";
    }
    return problem.empty();
  };
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(text.begin(), text.end(), callback);
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    // The library's messages start with a bracketed tag such as "[json.exception.parse_error.101]
    // "; only the text after it is kept, or the whole message if there is no such tag.
    size_t cut = what.find("] ");
    throw MachineError(cut == std::string::npos ? what : what.substr(cut + 2));
  }
  // A callback that returns false makes the parser drop values, not throw, so without this check a
  // document with a problem would come back with parts missing.
  if (!problem.empty()) throw MachineError(problem);
  return root;
}

// "SSSS:BB:DD.F" in hexadecimal; errors are reported on `key` of entry.
PciAddress ParseLocationText(Params& entry, const std::string& key, const std::string& s) {
  auto hex = [&s](size_t pos, size_t len, unsigned* out) {
    unsigned v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      char c = s[i];
      unsigned d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return false;
      v = v * 16 + d;
    }
    *out = v;
    return true;
  };
  unsigned seg, bus, dev, fn;
  // The length is tested first, so the fixed positions below are within the string. "0000:03:1F.2"
  // gives segment 0, bus 3, device 31 and function 2.
  if (s.size() != 12 || s[4] != ':' || s[7] != ':' || s[10] != '.' || !hex(0, 4, &seg) ||
      !hex(5, 2, &bus) || !hex(8, 2, &dev) || !hex(11, 1, &fn))
    entry.Fail(key, "expected \"SSSS:BB:DD.F\" in hexadecimal, got \"" + s.substr(0, 40) + "\"");
  // Two hexadecimal digits reach FF, but a PCI device number has only five bits. The function
  // number below has three, while its one digit reaches F.
  if (dev > 0x1F) entry.Fail(key, "the device number must be at most 1F");
  if (fn > 7) entry.Fail(key, "the function number must be at most 7");
  return PciAddress{static_cast<uint16_t>(seg), static_cast<uint8_t>(bus),
                    static_cast<uint8_t>(dev), static_cast<uint8_t>(fn)};
}

PciAddress ParseLocation(Params& entry) {
  return ParseLocationText(entry, "location", entry.RequiredString("location"));
}

// The "firmware" block: which tables, the iBFT's settings, table faults.
FirmwareConfig ReadFirmware(Params& p) {
  // Starts from the defaults; most reads below pass the current value as the fallback, so a key
  // left out changes nothing.
  FirmwareConfig c;
  std::vector<std::string> omit = p.Strings("omit");
  c.omit.insert(omit.begin(), omit.end());
  std::vector<std::string> bad = p.Strings("bad_checksum");
  c.bad_checksum.insert(bad.begin(), bad.end());
  c.ibft_oem_id = p.String("ibft_oem_id", c.ibft_oem_id);
  std::vector<std::string> nics = p.Strings("iscsi_nics");
  // The index goes into the key, so a bad second entry is reported as "iscsi_nics[1]".
  for (size_t i = 0; i < nics.size(); ++i)
    c.iscsi_nics.push_back(ParseLocationText(p, "iscsi_nics[" + std::to_string(i) + "]", nics[i]));
  // Has tells a missing key from an explicit 0: a given 0 is stored as an override, and the
  // fallback argument never comes into play.
  if (p.Has("rsdt_length")) c.rsdt_length = p.U32("rsdt_length", 0);
  if (p.Has("pir_size")) c.pir_size = p.U16("pir_size", 0);
  c.rsdp_address = p.Number("rsdp_address", c.rsdp_address);
  c.ibft_decoy = p.Bool("ibft_decoy", c.ibft_decoy);
  p.CheckAllUsed();
  return c;
}

// Each field falls back on the layout's own default. The block is not checked for unused keys
// here, because LoadMachine still has to read "dma_faults" from it.
MachineLayout ReadLayout(Params& memory) {
  MachineLayout l;
  l.dma_arena_base = memory.Number("dma_arena_base", l.dma_arena_base);
  l.dma_arena_size = memory.Size("dma_arena_size", l.dma_arena_size);
  l.mmio_base = memory.Number("mmio_base", l.mmio_base);
  l.mmio_size = memory.Size("mmio_size", l.mmio_size);
  l.io_base = memory.Number("io_base", l.io_base);
  l.io_size = memory.Size("io_size", l.io_size);
  l.ecam_base = memory.Number("ecam_base", l.ecam_base);
  return l;
}

// Only the keys present touch the arena. A "fail_after" of 0 refuses each allocation from the
// start, while a "cap" of 0 means no cap.
void ApplyDmaFaults(Params& faults, DmaArena& dma) {
  if (faults.Has("fail_next")) dma.FailNext(faults.U32("fail_next", 0));
  if (faults.Has("fail_after")) dma.FailAfter(faults.U32("fail_after", DmaArena::kNoLimit));
  if (faults.Has("cap")) dma.SetCap(faults.Size("cap", 0));
  faults.CheckAllUsed();
}

void ApplyRegisterFault(Params& f, PciDevice& device) {
  auto bar = static_cast<int>(f.Number("bar", 0, 5));
  // The cast gives null both for a BAR without a target and for a target of another kind, so one
  // test covers both. The code below counts on Fail not returning.
  auto* regs = dynamic_cast<RegisterFile*>(device.bar_target(bar));
  if (!regs) f.Fail("bar", "BAR " + std::to_string(bar) + " has no register table");
  if (!f.Has("register")) f.Fail("register", "missing");
  uint32_t index = f.U32("index", 0);
  uint32_t offset;
  // Stays empty when the register is given as a JSON number, which sends it to the offset branch.
  std::string name = f.IsString("register") ? f.String("register", "") : "";
  // The first character decides: a string that starts with a digit is read as an offset, any other
  // non-empty string is looked up as a name together with its element index.
  if (!name.empty() && !(name[0] >= '0' && name[0] <= '9')) {
    std::optional<uint32_t> found = regs->Find(name, index);
    if (!found)
      f.Fail("register", "no register \"" + name + "\" with element " + std::to_string(index));
    offset = *found;
  } else {
    if (f.Has("index")) f.Fail("index", "only a register given by name takes an index");
    offset = f.U32("register", 0);  // an offset, as a number or a numeric string
    if (!regs->HasRegisterAt(offset)) f.Fail("register", "no register at that offset");
  }
  RegisterFault fault;
  fault.stuck_at_0 = f.Number("stuck_at_0", 0);
  fault.stuck_at_1 = f.Number("stuck_at_1", 0);
  fault.never_clear = f.Number("never_clear", 0);
  fault.fail = f.Bool("fail", false);
  f.CheckAllUsed();
  // A fault equal to the default one has no effect, so an entry that names a register but no
  // change is an error and does not pass unnoticed.
  if (fault == RegisterFault{}) f.Fail("register", "the fault changes nothing");
  try {
    regs->InjectFault(offset, fault);
  } catch (const MachineError& e) {
    // Reports the register table's refusal against the key in the description, so the user sees
    // which fault entry caused it.
    f.Fail("register", e.what());
  }
}

enum class IpKind { kV4, kV6, kEither };

// Checks each string and returns the list with its text and order unchanged. The first bad address
// ends the read, with its index in the key, such as "dns_servers[2]".
std::vector<std::string> ReadAddresses(Params& p, const std::string& key, IpKind kind) {
  std::vector<std::string> list = p.Strings(key);
  for (size_t i = 0; i < list.size(); ++i) {
    // Sixteen bytes hold an IPv6 address, the larger of the two forms. The parsed bytes are not
    // used; only whether parsing succeeded counts.
    unsigned char buf[16];
    bool v4 = inet_pton(AF_INET, list[i].c_str(), buf) == 1;
    bool v6 = inet_pton(AF_INET6, list[i].c_str(), buf) == 1;
    bool ok = kind == IpKind::kV4 ? v4 : kind == IpKind::kV6 ? v6 : (v4 || v6);
    if (!ok)
      p.Fail(key + "[" + std::to_string(i) + "]",
             "\"" + list[i].substr(0, 40) + "\" is not an " +
                 (kind == IpKind::kV4   ? "IPv4 address"
                  : kind == IpKind::kV6 ? "IPv6 address"
                                        : "IPv4 or IPv6 address"));
  }
  return list;
}

// The "network" block of a function: its connection as the OS knows it.
// Fields left out keep the model's values (the machine fills in a guid and a
// name when plugging).
void ReadNetworkConfig(Params& p, NetworkConfig& c) {
  if (p.Has("guid")) {
    c.guid = p.String("guid", "");
    if (!IsConnectionGuid(c.guid))
      p.Fail("guid", "expected \"{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\" in hexadecimal");
  }
  if (p.Has("connection_name")) {
    c.connection_name = p.String("connection_name", "");
    if (c.connection_name.empty() || c.connection_name.size() > 255)
      p.Fail("connection_name", "must be 1 to 255 characters");
  }
  c.driver_bound = p.Bool("driver_bound", c.driver_bound);
  c.disabled = p.Bool("disabled", c.disabled);
  // A list that is given replaces the model's list whole; it is not added to it.
  if (p.Has("ipv4_addresses")) c.ipv4_addresses = ReadAddresses(p, "ipv4_addresses", IpKind::kV4);
  if (p.Has("ipv6_addresses")) c.ipv6_addresses = ReadAddresses(p, "ipv6_addresses", IpKind::kV6);
  if (p.Has("gateways")) c.gateways = ReadAddresses(p, "gateways", IpKind::kEither);
  if (p.Has("dns_servers")) c.dns_servers = ReadAddresses(p, "dns_servers", IpKind::kEither);
  if (p.Has("wins_servers")) c.wins_servers = ReadAddresses(p, "wins_servers", IpKind::kV4);
  if (p.Has("dhcp_server")) {
    c.dhcp_server = p.String("dhcp_server", "");
    unsigned char buf[16];
    // Either family will do. An empty string parses as neither, so it is refused; to keep the
    // model's value, leave the key out.
    if (inet_pton(AF_INET, c.dhcp_server.c_str(), buf) != 1 &&
        inet_pton(AF_INET6, c.dhcp_server.c_str(), buf) != 1)
      p.Fail("dhcp_server", "not an IPv4 or IPv6 address");
  }
  p.CheckAllUsed();
}

// Creates the model, then lays the entry's faults, network settings, cables and tracing over it.
// The caller has already read "location" from the same entry and gets sole ownership of the
// result, not yet part of a machine.
std::unique_ptr<DeviceModel> BuildModel(Params& entry, const PciAddress& address) {
  std::string model_name = entry.RequiredString("model");
  Params params = entry.Object("params");
  ModelContext context{address, params};
  std::unique_ptr<DeviceModel> model;
  try {
    model = CreateModel(model_name, context);
  } catch (const MachineError& e) {
    // An error that carries a field goes on unchanged; one without is pinned to the "model" key.
    if (!e.field().empty()) throw;  // names its parameter already
    entry.Fail("model", "\"" + model_name + "\": " + e.what());
  }
  // Has to wait until the factory has run, since the model reads its parameters from this block
  // while it is created.
  params.CheckAllUsed();

  // The function at the entry's own address receives the settings below; if none of the model's
  // functions has that address, function 0 does.
  PciDevice* device = &model->function(0);
  for (PciDevice* f : model->Functions())
    if (f->Address() == address) device = f;
  for (size_t i = 0, n = entry.ArraySize("faults"); i < n; ++i) {
    Params fault = entry.Element("faults", i);
    ApplyRegisterFault(fault, *device);
  }
  for (size_t i = 0, n = entry.ArraySize("model_faults"); i < n; ++i) {
    Params fault = entry.Element("model_faults", i);
    std::string name = fault.RequiredString("name");
    // Defaults to 1, so an entry with just a name switches an on/off fault on.
    uint64_t value = fault.Number("value", 1);
    fault.CheckAllUsed();
    try {
      model->faults().Set(name, value);
    } catch (const MachineError& e) {
      fault.Fail("name", e.what());
    }
  }
  if (entry.Has("network")) {
    Params network = entry.Object("network");
    NetworkPort* port = device->network_port();
    if (!port)
      entry.Fail("network", "the function at " + FormatPciAddress(device->Address()) +
                                " carries no network port");
    ReadNetworkConfig(network, port->config());
  }
  // The connections of the model's functions after this one, in order.
  const std::vector<PciDevice*> functions = model->Functions();
  // Position of the chosen function, from which the "more_" lists count. With the entry at
  // function 1 of four, first is 1, so element 0 goes to function 2, element 1 to function 3, and
  // a third element is an error.
  const size_t first = static_cast<size_t>(
      std::find(functions.begin(), functions.end(), device) - functions.begin());
  for (size_t i = 0, n = entry.ArraySize("more_networks"); i < n; ++i) {
    Params network = entry.Element("more_networks", i);
    NetworkPort* port =
        first + 1 + i < functions.size() ? functions[first + 1 + i]->network_port() : nullptr;
    if (!port) {
      entry.Fail("more_networks",
                 "the model has no function " + std::to_string(first + 1 + i) + " with a network port");
    }
    ReadNetworkConfig(network, port->config());
  }
  // The copper cables of the function and the functions after it.
  auto read_cable = [&](Params& block, PciDevice* f, const std::string& key) {
    // Serves both "cable" and "more_cables"; the key only decides where an error is reported. A
    // port whose cable is null counts as having no copper.
    NetworkPort* port = f ? f->network_port() : nullptr;
    if (port == nullptr || port->cable() == nullptr) {
      entry.Fail(key, "the function at " + (f ? FormatPciAddress(f->Address()) : std::string("?")) +
                          " has no copper port");
    }
    port->cable()->Set(ReadCableSpec(block));
  };
  if (entry.Has("cable")) {
    Params block = entry.Object("cable");
    read_cable(block, device, "cable");
  }
  for (size_t i = 0, n = entry.ArraySize("more_cables"); i < n; ++i) {
    Params block = entry.Element("more_cables", i);
    PciDevice* f = first + 1 + i < functions.size() ? functions[first + 1 + i] : nullptr;
    // Tested before the shared helper so that an index past the last function gets a message with
    // its number.
    if (f == nullptr)
      entry.Fail("more_cables", "the model has no function " + std::to_string(first + 1 + i));
    read_cable(block, f, "more_cables");
  }
  if (entry.Bool("capability_loop", false)) {
    try {
      MakeCapabilityLoop(device->config());
    } catch (const MachineError& e) {
      entry.Fail("capability_loop", e.what());
    }
  }
  // Tracing covers all functions of the model, while the register faults above reach the chosen
  // one alone.
  if (entry.Bool("trace", false))
    for (PciDevice* f : model->Functions()) f->SetTracing(true);
  entry.CheckAllUsed();
  return model;
}

}  // namespace

// Builds the whole machine or throws a MachineError that begins with source; a partly built
// machine is freed on the way out.
std::unique_ptr<SimMachine> LoadMachine(std::string_view json_text, const std::string& source) {
  try {
    nlohmann::json doc = Parse(json_text);
    if (!doc.is_object()) throw MachineError("the description must be a JSON object");
    Params root(doc, "");
    Params memory = root.Object("memory");
    MachineLayout layout = ReadLayout(memory);
    std::unique_ptr<SimMachine> machine;
    try {
      machine = std::make_unique<SimMachine>(layout);
    } catch (const MachineError& e) {
      // A layout error that names a field is reported against that key of the memory block; one
      // without a field passes through as it is.
      if (e.field().empty()) throw;
      memory.Fail(e.field(), e.detail());
    }
    Params dma_faults = memory.Object("dma_faults");
    // Done before the first model is built, so the limits already hold for whatever the models
    // allocate.
    ApplyDmaFaults(dma_faults, machine->dma());
    memory.CheckAllUsed();

    for (size_t i = 0, n = root.ArraySize("pci"); i < n; ++i) {
      Params entry = root.Element("pci", i);
      PciAddress address = ParseLocation(entry);
      std::unique_ptr<DeviceModel> model = BuildModel(entry, address);
      try {
        machine->AddModel(std::move(model));
      } catch (const MachineError& e) {
        // Puts the entry's path in front, so a model the machine refuses can be traced to its
        // place in the "pci" list.
        throw MachineError(entry.path() + ": " + e.what());
      }
    }
    Params firmware = root.Object("firmware");
    FirmwareConfig tables = ReadFirmware(firmware);
    try {
      // Comes after the last AddModel, as in the builders below, so the tables are made for the
      // full set of devices.
      InstallFirmwareTables(*machine, tables);
    } catch (const MachineError& e) {
      if (e.field().empty()) throw;
      firmware.Fail(e.field(), e.detail());
    }
    root.CheckAllUsed();
    return machine;
  } catch (const MachineError& e) {
    throw MachineError(source + ": " + e.what());
  }
}

std::unique_ptr<SimMachine> LoadMachineFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw MachineError(path + ": cannot open the machine description: " + std::strerror(errno));
  // A directory opens as a stream that reads nothing, a device may never
  // end: only a regular file is a description, and it is read to its bound.
  std::error_code ec;
  // The error_code overload returns false instead of throwing when the path cannot be examined, so
  // that case ends in the same message.
  if (!std::filesystem::is_regular_file(path, ec))
    throw MachineError(path + ": the machine description is not a regular file");
  std::string s;
  char chunk[64 * 1024];
  // The last, partial chunk sets the fail state but still has a count, so the loop goes by gcount
  // and not by the stream. The size is tested before each read, so the string passes the limit by
  // at most one chunk.
  while (s.size() <= kMaxFileSize && in.read(chunk, sizeof chunk).gcount() > 0)
    s.append(chunk, static_cast<size_t>(in.gcount()));
  // Reaching the end sets the eof and fail bits but not the bad bit, so only a real read error
  // stops here.
  if (in.bad()) throw MachineError(path + ": cannot read the machine description");
  if (s.size() > kMaxFileSize) throw MachineError(path + ": the description is larger than 16 MiB");
  return LoadMachine(s, path);
}

// One test device and default firmware tables on the caller's layout. Errors come out without a
// source prefix.
std::unique_ptr<SimMachine> BuildMinimalMachine(const MachineLayout& layout) {
  auto machine = std::make_unique<SimMachine>(layout);
  machine->AddModel(std::make_unique<TestDevice>());
  InstallFirmwareTables(*machine, {});
  return machine;
}

namespace {

// The default machine's family adapters whose models are linked, with their
// IP configuration when `network` is set.
void AddFamilyAdapters(SimMachine& machine, bool network) {
  const std::vector<std::string> linked = ModelNames();
  for (const DefaultFamilyAdapter& adapter : kDefaultFamilyAdapters) {
    // A model that is not linked in is skipped without an error, so the machine's contents depend
    // on the build.
    if (std::find(linked.begin(), linked.end(), adapter.model) == linked.end()) continue;
    const nlohmann::json object = nlohmann::json::parse(adapter.params);
    Params params(object, adapter.model);
    ModelContext context{adapter.address, params};
    std::unique_ptr<DeviceModel> model = CreateModel(adapter.model, context);
    params.CheckAllUsed();
    const std::vector<PciDevice*> functions = model->Functions();
    for (size_t f = 0; network && f < functions.size() && f < adapter.functions; ++f) {
      NetworkPort* port = functions[f]->network_port();
      // Function 0 has its own text and function f takes element f - 1 of the further ones; the
      // bound on adapter.functions keeps that index in range. A null text leaves the model's
      // settings alone.
      const char* text = f == 0 ? adapter.network : adapter.more_networks[f - 1];
      if (port == nullptr || text == nullptr) continue;
      const nlohmann::json block = nlohmann::json::parse(text);
      Params config(block, std::string(adapter.model) + ".network");
      ReadNetworkConfig(config, port->config());
    }
    // Applied even when network is false, and only to function 0. Unlike the network texts, a
    // cable without a copper port to take it is an error.
    if (adapter.cable != nullptr) {
      NetworkPort* port = functions.empty() ? nullptr : functions[0]->network_port();
      if (port == nullptr || port->cable() == nullptr)
        throw MachineError(std::string(adapter.model) + ".cable", "no copper port");
      const nlohmann::json block = nlohmann::json::parse(adapter.cable);
      Params config(block, std::string(adapter.model) + ".cable");
      port->cable()->Set(ReadCableSpec(config));
    }
    machine.AddModel(std::move(model));
  }
}

}  // namespace

std::unique_ptr<SimMachine> BuildDefaultMachine() {
  auto machine = std::make_unique<SimMachine>();
  AddFamilyAdapters(*machine, true);
  InstallFirmwareTables(*machine, {});
  return machine;
}

// Sets up a single-function device, a two-function one, and a bridge with a device in its slot,
// then the linked adapters without their IP settings. The slot device is the one named to the
// firmware as an iSCSI adapter.
std::unique_ptr<SimMachine> BuildTestBenchMachine() {
  auto machine = std::make_unique<SimMachine>();
  machine->AddModel(std::make_unique<TestDevice>());
  TestDeviceConfig dual;
  dual.functions = 2;
  machine->AddModel(std::make_unique<TestDevice>(kBenchDualAddress, dual));
  BridgeConfig port;
  // Equal secondary and subordinate numbers give the bridge a range of exactly one bus.
  port.header.secondary_bus = port.header.subordinate_bus = kBenchSlotBus;
  machine->AddModel(std::make_unique<PciBridge>(kBenchRootPort, port));
  machine->AddModel(std::make_unique<TestDevice>(kBenchSlotDevice));
  AddFamilyAdapters(*machine, false);
  FirmwareConfig tables;
  tables.iscsi_nics = {kBenchSlotDevice};
  InstallFirmwareTables(*machine, tables);
  return machine;
}

}  // namespace sim
