// Machine descriptions: a JSON file that says what the simulated machine
// holds, and the built-in default machine. See docs/machine.md for the format.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sim/sim_machine.h"

namespace sim {

// Builds the machine a description gives. Everything is checked before the
// machine is handed out: on any error, MachineError with a message
// "<source>: <field path>: <what is wrong>" and no machine.
std::unique_ptr<SimMachine> LoadMachine(std::string_view json_text,
                                        const std::string& source = "machine description");
std::unique_ptr<SimMachine> LoadMachineFile(const std::string& path);

// The built-in machine, the one a user meets first: the default layout, the
// ECAM and the firmware tables, and one adapter of each family whose device
// model is linked into the process (kDefaultFamilyAdapters; a family's model
// registers by name), each a network connection bound to TCP/IP on the
// loopback network.
std::unique_ptr<SimMachine> BuildDefaultMachine();

// The machine most tests of the stack run on: the default layout, the ECAM
// and the firmware tables, and
//   0000:00:02.0     a test device (testdev::kDefaultAddress)
//   0000:00:19.0/.1  a two-function test device
//   0000:00:1C.0     a PCI Express root port (bus 10) with a hot-plug slot,
//                    number 1: power controller, power and attention
//                    indicators, a card present
//   0000:10:00.0     a test device in that slot, the iBFT's boot NIC
// and the default machine's family adapters with their model parameters but
// no IP configuration.
std::unique_ptr<SimMachine> BuildTestBenchMachine();

// The default layout (or the one given: a DMA arena above 4 GiB), the ECAM
// and the firmware tables, and only the test device at 0000:00:02.0: for
// tests that place and count every other function themselves.
std::unique_ptr<SimMachine> BuildMinimalMachine(const MachineLayout& layout = {});

inline constexpr PciAddress kBenchDualAddress{0, 0, 0x19, 0};
inline constexpr PciAddress kBenchRootPort{0, 0, 0x1C, 0};
inline constexpr uint8_t kBenchSlotBus = 0x10;
inline constexpr PciAddress kBenchSlotDevice{0, kBenchSlotBus, 0, 0};

// The family adapters of the default machine: location, model name, the
// model's parameters and the connection's IP configuration (JSON objects, as
// a description's "params" and "network" blocks). The Ambri board carries a
// copper PHY whose link partner is connected and a configured NVM image, as
// a board out of the factory does; the Dovra board is a healthy one-port
// backplane board. Each connection has its own address, a
// gateway and a DNS server on 127.0.0.0/8, so the connection test's echoes
// are answered by this host's loopback interface.
struct DefaultFamilyAdapter {
  PciAddress address;
  const char* model;
  const char* params = "{}";
  const char* network = "{}";  // function 0's connection
  // Functions of the adapter, at address and the functions after it, each
  // a connection: function n > 0 with more_networks[n - 1].
  uint8_t functions = 1;
  const char* more_networks[3] = {};
  // Function 0's copper cable (a description's "cable" block); null: the
  // model's own.
  const char* cable = nullptr;
};
inline constexpr DefaultFamilyAdapter kDefaultFamilyAdapters[] = {
    {{0, 0, 0x04, 0},
     "jorva",
     "{}",
     R"({"ipv4_addresses": ["127.0.4.10"], "gateways": ["127.0.4.1"],
         "dns_servers": ["127.0.4.53"]})"},
    {{0, 0, 0x06, 0},
     "ambri",
     R"({"phy": "m88", "phy_id": "0x01410DC0", "nvm_image": "configured", "nvm_words": 512})",
     R"({"ipv4_addresses": ["127.0.6.10"], "gateways": ["127.0.6.1"],
         "dns_servers": ["127.0.6.53"]})"},
    // A DovraB backplane board (nalids::dovra::kBBackplane[0]), one port,
    // its backplane partner connected, a configured NVM image and PHY
    // resets not blocked: it offers the six hardware tests (1-4, 17, 18).
    {{0, 0, 0x08, 0},
     "dovra",
     R"({"device_id": "0xD040", "functions": 1, "nvm_image": "configured"})",
     R"({"ipv4_addresses": ["127.0.8.10"], "gateways": ["127.0.8.1"],
         "dns_servers": ["127.0.8.53"]})"},
    // An AmbriAD board whose flash holds its signed firmware (the NVM
    // integrity test runs there); a copper board of the paged m88 cable
    // test, a healthy 30 m cable to its link partner.
    {{0, 0, 0x0A, 0},
     "ambri",
     R"({"device_id": "0xA220", "phy": "m88", "phy_id": "0x01410DC0", "nvm_image": "configured",
         "flash_size": "256K", "flash_protected": true, "flash_image": "signed"})",
     R"({"ipv4_addresses": ["127.0.10.10"], "gateways": ["127.0.10.1"],
         "dns_servers": ["127.0.10.53"]})",
     1,
     {},
     R"({"length": 30})"},
    // A FenraA board with the Qelt PHY (nalids::fenra::kDefaultBoard), one
    // port, its factory NVM image (the port tables with its address).
    {{0, 0, 0x0C, 0},
     "fenra",
     R"({"device_id": "0xF023", "functions": 1, "factory_nvm": true})",
     R"({"ipv4_addresses": ["127.0.12.10"], "gateways": ["127.0.12.1"],
         "dns_servers": ["127.0.12.53"]})"},
    // A Bexo copper board (nalids::bexo::kDefaultBoard, revision 8, so the
    // register test runs its self-test), its orla PHY
    // (nalids::bexo::kCablePhyIdF) overriding the MAC type to the one the
    // cable routines serve, a 100 Mb/s link partner at the end of a healthy
    // 30 m cable, its factory EEPROM image.
    {{0, 0, 0x14, 0},
     "bexo",
     R"({"device_id": "0xB000", "revision": 8, "phy_id": "0x0E57B020", "phy_override": true})",
     R"({"ipv4_addresses": ["127.0.20.10"], "gateways": ["127.0.20.1"],
         "dns_servers": ["127.0.20.53"]})",
     1,
     {},
     R"({"length": 30})"},
    // An Elvo board (nalids::kElvoDeviceIds[0]), both ports, an external
    // 10-gigabit PHY of type 4 on each, its factory EEPROM image and a link
    // partner per port: the EEPROM and PHY loopback tests are listed.
    {{0, 0, 0x18, 0},
     "elvo",
     R"({"device_id": "0xE410", "phy_type": 4})",
     R"({"ipv4_addresses": ["127.0.24.10"], "gateways": ["127.0.24.1"],
         "dns_servers": ["127.0.24.53"]})",
     2,
     {R"({"ipv4_addresses": ["127.0.24.11"], "gateways": ["127.0.24.1"],
          "dns_servers": ["127.0.24.53"]})"}},
    // A Cirra board (nalids::cirra::kDeviceIds[0], LumarA optics), its
    // factory EEPROM image, a 128 KiB parallel flash, the I/O window and a
    // 10-gigabit link partner.
    {{0, 0, 0x16, 0},
     "cirra",
     R"({"device_id": "0xC210"})",
     R"({"ipv4_addresses": ["127.0.22.10"], "gateways": ["127.0.22.1"],
         "dns_servers": ["127.0.22.53"]})"},
    // A Gallo switch endpoint, a PF (nalids::gallo::kPfDeviceIds[0]) with
    // BAR4 access, endpoint number 0, its SPI flash holding the modular NVM
    // image, the simulated switch manager behind its mailbox.
    {{0, 0, 0x12, 0},
     "gallo",
     R"({"device_id": "0x6600"})",
     R"({"ipv4_addresses": ["127.0.18.10"], "gateways": ["127.0.18.1"],
         "dns_servers": ["127.0.18.53"]})"},
    // A DovraB SFP+ board (nalids::dovra::kDeviceBSfp), one port, a
    // short-reach optical module and its link partner, a configured NVM
    // image: its serial link is graded by the received signal level (the
    // cable tests' serial-link path).
    {{0, 0, 0x1A, 0},
     "dovra",
     R"({"device_id": "0xD047", "functions": 1, "nvm_image": "configured", "module": "sr",
         "signal_db": 22})",
     R"({"ipv4_addresses": ["127.0.26.10"], "gateways": ["127.0.26.1"],
         "dns_servers": ["127.0.26.53"]})"},
    // A Harrox board (nalids::harrox::kDeviceId), its factory NVM image: the
    // module has no test set, so the agent offers it no hardware test.
    {{0, 0, 0x10, 0},
     "harrox",
     "{}",
     R"({"ipv4_addresses": ["127.0.16.10"], "gateways": ["127.0.16.1"],
         "dns_servers": ["127.0.16.53"]})"},
    // A Harro board of the HarroB/HarroC group (nalids::harro::kHarroBC[0],
    // NAL MAC type 0x70001, not the emulation ID), one port, its factory NVM
    // image (valid checksum) and a 100 Gb/s port with a link partner, a
    // current firmware (1.20: the module EEPROM is read by its own command):
    // the agent offers the hardware tests 1, 3, 4 and 17.
    {{0, 0, 0x0E, 0},
     "harro",
     R"({"device_id": "0x9720", "functions": 1, "fw_minor": 20})",
     R"({"ipv4_addresses": ["127.0.14.10"], "gateways": ["127.0.14.1"],
         "dns_servers": ["127.0.14.53"]})"},
};

// The PCI functions of the default family adapters.
constexpr size_t DefaultFamilyFunctionCount() {
  size_t n = 0;
  for (const DefaultFamilyAdapter& adapter : kDefaultFamilyAdapters) n += adapter.functions;
  return n;
}

}  // namespace sim
