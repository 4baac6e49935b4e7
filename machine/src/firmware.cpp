#include "sim/firmware.h"

#include <cstring>
#include <map>

#include "format.h"
#include "sim/network.h"
#include "sim/sim_machine.h"

namespace sim {
namespace {

using namespace firmware;

// A table being laid out: little-endian fields at fixed offsets.
class Table {
 public:
  explicit Table(size_t size) : bytes_(size, 0) {}
  void U8(size_t at, uint8_t v) { bytes_.at(at) = v; }
  void U16(size_t at, uint16_t v) { Le(at, v, 2); }
  void U32(size_t at, uint32_t v) { Le(at, v, 4); }
  void U64(size_t at, uint64_t v) { Le(at, v, 8); }
  void Text(size_t at, std::string_view s) {
    if (at + s.size() > bytes_.size()) bytes_.resize(at + s.size());
    std::memcpy(bytes_.data() + at, s.data(), s.size());
  }
  // Sets the byte at `at` so that bytes [from, to) sum to 0 (mod 256), or
  // to 1 when the fault asks for a bad checksum.
  void Checksum(size_t at, size_t from, size_t to, bool bad) {
    bytes_.at(at) = 0;
    uint8_t sum = 0;
    for (size_t i = from; i < to; ++i) sum = static_cast<uint8_t>(sum + bytes_.at(i));
    bytes_[at] = static_cast<uint8_t>(-sum + (bad ? 1 : 0));
  }
  size_t size() const { return bytes_.size(); }
  void Resize(size_t n) { bytes_.resize(n); }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  void Le(size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
  }
  std::vector<uint8_t> bytes_;
};

// The 36-byte ACPI table header; the checksum is set by Finish.
void AcpiHeader(Table& t, std::string_view signature, uint8_t revision) {
  t.Text(0, signature);
  t.U32(4, static_cast<uint32_t>(t.size()));
  t.U8(8, revision);
  t.Text(10, "SIMACH");
  t.Text(16, "SIMMACH ");
  t.U32(24, 1);
  t.Text(28, "SIMM");
  t.U32(32, 1);
}

// Writes a table, refusing one that would overlap a table placed before.
class Placer {
 public:
  explicit Placer(SimMachine& m) : m_(m) {}
  void Place(uint64_t phys, const Table& t, const char* field = "") {
    for (const auto& [at, len] : placed_)
      if (phys < at + len && at < phys + t.size())
        throw MachineError(*field ? field : "firmware",
                           "the table at " + Hex(phys) + " overlaps the one at " + Hex(at));
    if (phys + t.size() > kAreaEnd || !m_.memory().Write(phys, t.data(), t.size()))
      throw MachineError(*field ? field : "firmware",
                         "the table at " + Hex(phys) + " does not fit below 1 MiB");
    placed_.emplace_back(phys, t.size());
  }

 private:
  SimMachine& m_;
  std::vector<std::pair<uint64_t, uint64_t>> placed_;
};

uint16_t PciAddress16(const PciAddress& a) {
  return static_cast<uint16_t>(a.bus << 8 | a.device << 3 | a.function);
}

Table Ibft(SimMachine& m, const FirmwareConfig& c, std::string_view oem_id, bool bad) {
  Table t(0x1D6);
  t.Text(0, "iBFT");
  t.U8(8, 1);  // revision
  t.Text(10, oem_id.substr(0, 6));
  t.Text(16, "SIMMACH ");
  // Control structure: id 1, version 1, length 18, then the offsets.
  t.U8(kIbftControl, 1);
  t.U8(kIbftControl + 1, 1);
  t.U16(kIbftControl + 2, 18);
  t.U16(kIbftControl + 8, kIbftInitiator);
  // Initiator: id 2, length 74, valid and boot selected; its name follows
  // the structures.
  const std::string initiator = "iqn.2026-01.machine.sim:initiator";
  t.U8(kIbftInitiator, 2);
  t.U8(kIbftInitiator + 1, 1);
  t.U16(kIbftInitiator + 2, 74);
  t.U8(kIbftInitiator + 5, 0x03);
  size_t strings = 0x1D8;
  t.U16(kIbftInitiator + 70, static_cast<uint16_t>(initiator.size()));
  t.U16(kIbftInitiator + 72, static_cast<uint16_t>(strings));
  t.Text(strings, initiator);
  strings += initiator.size() + 1;
  t.Resize(strings);
  for (size_t i = 0; i < c.iscsi_nics.size(); ++i) {
    const PciAddress& a = c.iscsi_nics[i];
    // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.Assign): 2 NICs at most (checked first)
    uint32_t nic = kIbftNic[i], target = kIbftTarget[i];
    t.U16(kIbftControl + 10 + 4 * i, static_cast<uint16_t>(nic));
    t.U16(kIbftControl + 12 + 4 * i, static_cast<uint16_t>(target));
    // NIC: id 3, length 102; IP addresses left unassigned (DHCP origin).
    t.U8(nic, 3);
    t.U8(nic + 1, 1);
    t.U16(nic + 2, 102);
    t.U8(nic + 4, static_cast<uint8_t>(i));
    t.U8(nic + 5, i == 0 ? 0x03 : 0x01);
    t.U8(nic + 23, 3);  // origin: DHCP
    PciDevice* d = m.DeviceAt(a);
    if (NetworkPort* p = d ? d->network_port() : nullptr) {
      MacAddress mac = p->PermanentMacAddress();
      for (int b = 0; b < 6; ++b) t.U8(nic + 90 + b, mac[b]);
    }
    t.U16(nic + kIbftNicPciAddress, PciAddress16(a));
    // Target: id 4, length 54, port 3260, bound to this NIC.
    t.U8(target, 4);
    t.U8(target + 1, 1);
    t.U16(target + 2, 54);
    t.U8(target + 4, static_cast<uint8_t>(i));
    t.U8(target + 5, 0x01);
    t.U16(target + 22, 3260);
    t.U8(target + 33, static_cast<uint8_t>(i));
  }
  t.U32(4, static_cast<uint32_t>(t.size()));
  t.Checksum(9, 0, t.size(), bad);
  return t;
}

}  // namespace

void InstallFirmwareTables(SimMachine& m, const FirmwareConfig& c) {
  auto fail = [](const char* field, const std::string& what) { throw MachineError(field, what); };
  for (const std::set<std::string>* names : {&c.omit, &c.bad_checksum})
    for (const std::string& n : *names) {
      bool known = false;
      for (const char* k : kTables) known = known || n == k;
      if (!known) fail(names == &c.omit ? "omit" : "bad_checksum", "no table \"" + n + "\"");
    }
  if (c.ibft_oem_id.empty() || c.ibft_oem_id.size() > 6)
    fail("ibft_oem_id", "must be 1 to 6 characters");
  if (c.iscsi_nics.size() > 2) fail("iscsi_nics", "the iBFT has room for 2 NICs");
  for (const PciAddress& a : c.iscsi_nics)
    if (!m.DeviceAt(a)) fail("iscsi_nics", "no function at " + FormatPciAddress(a));
  if (c.rsdp_address % 16 || c.rsdp_address < kBiosAreaStart || c.rsdp_address > kAreaEnd - 20)
    fail("rsdp_address", "must be 16-byte aligned in 0xE0000-0xFFFE0");
  auto on = [&c](const char* name) { return !c.omit.count(name); };
  auto bad = [&c](const char* name) { return c.bad_checksum.count(name) > 0; };

  std::memset(m.low_memory() + kIbftAreaStart, 0, kAreaEnd - kIbftAreaStart);
  Placer placer(m);

  // ACPI: RSDP -> RSDT -> MCFG, ASF!.
  std::vector<uint32_t> entries;
  if (on("MCFG") && m.layout().ecam_base) {
    Table t(60);
    AcpiHeader(t, "MCFG", 1);
    t.U64(44, m.layout().ecam_base);
    t.U16(52, 0);    // segment
    t.U8(54, 0);     // first bus
    t.U8(55, 0xFF);  // last bus
    t.Checksum(9, 0, t.size(), bad("MCFG"));
    placer.Place(kMcfg, t);
    entries.push_back(kMcfg);
  }
  if (on("ASF!")) {
    Table t(52);
    AcpiHeader(t, "ASF!", 0x20);
    // One ASF_INFO record, the last: watchdog and poll limits, no features.
    t.U8(36, 0x80);
    t.U16(38, 16);
    t.U8(40, 0xFF);  // minimum watchdog reset value
    t.U8(41, 0xFF);  // minimum poll wait
    t.U16(42, 0);    // system id
    t.U32(44, 0);    // IANA manufacturer id
    t.Checksum(9, 0, t.size(), bad("ASF!"));
    placer.Place(kAsf, t);
    entries.push_back(kAsf);
  }
  if (on("RSDT")) {
    Table t(36 + 4 * entries.size());
    AcpiHeader(t, "RSDT", 1);
    for (size_t i = 0; i < entries.size(); ++i) t.U32(36 + 4 * i, entries[i]);
    if (c.rsdt_length) t.U32(4, *c.rsdt_length);
    t.Checksum(9, 0, t.size(), bad("RSDT"));
    placer.Place(kRsdt, t);
  }
  // SMBIOS 2.8: BIOS information, system information, end of table.
  if (on("SMBIOS")) {
    Table s(0);
    uint16_t count = 0, largest = 0;
    auto structure = [&](uint8_t type, uint8_t length, auto fill,
                         std::initializer_list<std::string_view> strings) {
      size_t at = s.size();
      s.Resize(at + length);
      s.U8(at, type);
      s.U8(at + 1, length);
      s.U16(at + 2, count);  // handle
      fill(at);
      size_t text = s.size();
      for (std::string_view str : strings) {
        s.Text(text, str);
        text += str.size() + 1;
        s.Resize(text);
      }
      s.Resize(text + (strings.size() ? 1 : 2));
      largest = std::max<uint16_t>(largest, static_cast<uint16_t>(s.size() - at));
      ++count;
    };
    structure(0, 0x18,
              [&](size_t at) {
                s.U8(at + 4, 1);            // vendor
                s.U8(at + 5, 2);            // version
                s.U16(at + 6, 0xE800);      // start segment
                s.U8(at + 8, 3);            // release date
                s.U8(at + 9, 0x0F);         // ROM size: 1 MiB
                s.U64(at + 10, 1ull << 7);  // PCI supported
                s.U8(at + 0x14, 1);         // release 1.0
              },
              {"Simulated Firmware", "1.0", "01/01/2026"});
    structure(1, 0x1B,
              [&](size_t at) {
                s.U8(at + 4, 1);     // manufacturer
                s.U8(at + 5, 2);     // product
                s.U8(at + 6, 3);     // version
                s.U8(at + 7, 4);     // serial number
                s.U8(at + 0x18, 6);  // wake-up type: power switch
              },
              {"Simulated Machine", "Diagnostics Test Bed", "1", "SIM-0001"});
    structure(127, 4, [](size_t) {}, {});
    placer.Place(kSmbiosTable, s);

    Table e(31);
    e.Text(0, "_SM_");
    e.U8(5, 0x1F);
    e.U8(6, 2);
    e.U8(7, 8);
    e.U16(8, largest);
    e.Text(0x10, "_DMI_");
    e.U16(0x16, static_cast<uint16_t>(s.size()));
    e.U32(0x18, static_cast<uint32_t>(kSmbiosTable));
    e.U16(0x1C, count);
    e.U8(0x1E, 0x28);
    e.Checksum(0x15, 0x10, 31, false);
    e.Checksum(4, 0, 31, bad("SMBIOS"));
    placer.Place(kSmbiosEntry, e);
  }

  // $PIR: one slot entry per device, INTA-INTD routed to links 1-4 rotated
  // by device number, IRQs 9-11 possible.
  if (on("$PIR")) {
    std::map<std::pair<uint8_t, uint8_t>, bool> devices;
    for (PciFunction* f : m.PciFunctions()) {
      PciAddress a = f->Address();
      if (a.segment == 0) devices[{a.bus, a.device}] = true;
    }
    Table t(32 + 16 * devices.size());
    t.Text(0, "$PIR");
    t.U16(4, 0x0100);
    t.U16(6, c.pir_size ? *c.pir_size : static_cast<uint16_t>(t.size()));
    t.U16(10, 0);  // no exclusive IRQs
    size_t at = 32;
    for (const auto& [key, unused] : devices) {
      t.U8(at, key.first);
      t.U8(at + 1, static_cast<uint8_t>(key.second << 3));
      for (int pin = 0; pin < 4; ++pin) {
        t.U8(at + 2 + 3 * pin, static_cast<uint8_t>(1 + (key.second + pin) % 4));
        t.U16(at + 3 + 3 * pin, 0x0E00);
      }
      at += 16;
    }
    t.Checksum(31, 0, t.size(), bad("$PIR"));
    placer.Place(kPir, t);
  }

  // iBFT (and, below it, another maker's).
  if (on("iBFT") && !c.iscsi_nics.empty()) {
    if (c.ibft_decoy) placer.Place(kIbftDecoy, Ibft(m, c, "OTHERS", false));
    placer.Place(kIbft, Ibft(m, c, c.ibft_oem_id, bad("iBFT")));
  }

  // Last: the RSDP may be placed anywhere in the BIOS area clear of the rest.
  if (on("RSDP")) {
    Table t(20);
    t.Text(0, "RSD PTR ");
    t.Text(9, "SIMACH");
    t.U8(15, 0);  // ACPI 1.0
    t.U32(16, on("RSDT") ? static_cast<uint32_t>(kRsdt) : 0);
    t.Checksum(8, 0, 20, bad("RSDP"));
    placer.Place(c.rsdp_address, t, "rsdp_address");
  }
}

}  // namespace sim
