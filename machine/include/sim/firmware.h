// Firmware tables of the simulated machine, in low memory where system
// firmware leaves them: the ACPI RSDP (in the BIOS area), RSDT, MCFG (the
// ECAM base) and ASF!; the SMBIOS 2.8 entry point and structure table; the
// PCI IRQ routing table ($PIR); and the iSCSI boot firmware table (iBFT) with
// its NIC entries. Checksums are correct unless a fault asks otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "naldevids.h"
#include "sim/machine.h"

namespace sim {

class SimMachine;

namespace firmware {
// Where the tables are placed (physical addresses in low memory).
inline constexpr uint64_t kIbftDecoy = 0xC0000;  // another maker's iBFT (ibft_decoy)
inline constexpr uint64_t kIbft = 0xD0000;
inline constexpr uint64_t kPir = 0xE0000;  // up to 64 KiB: 4094 devices
inline constexpr uint64_t kRsdp = 0xF0000;
inline constexpr uint64_t kSmbiosEntry = 0xF0100;
inline constexpr uint64_t kRsdt = 0xF1000;
inline constexpr uint64_t kMcfg = 0xF1100;
inline constexpr uint64_t kAsf = 0xF1200;
inline constexpr uint64_t kSmbiosTable = 0xF2000;
// The BIOS area scanned for the RSDP, SMBIOS and $PIR, and the iBFT area.
inline constexpr uint64_t kBiosAreaStart = 0xE0000;
inline constexpr uint64_t kIbftAreaStart = 0xA0000;
inline constexpr uint64_t kAreaEnd = 0x100000;

// iBFT layout: the control structure and the structures it points to.
inline constexpr uint32_t kIbftControl = 0x30;
inline constexpr uint32_t kIbftInitiator = 0x48;
inline constexpr uint32_t kIbftNic[2] = {0x98, 0x138};
inline constexpr uint32_t kIbftTarget[2] = {0x100, 0x1A0};
inline constexpr uint32_t kIbftNicPciAddress = 0x60;  // in a NIC structure

// The OEM identifier of the iBFT unless the description names another.
inline constexpr const char* kDefaultIbftOemId = nalids::kIbftOemIdField;

// Table names, as faults name them.
inline constexpr const char* kTables[] = {"RSDP", "RSDT", "MCFG", "ASF!", "SMBIOS", "$PIR", "iBFT"};
}  // namespace firmware

struct FirmwareConfig {
  // Tables left out (names as firmware::kTables). MCFG is also left out
  // when the machine has no ECAM; the iBFT when it has no boot NIC.
  std::set<std::string> omit;
  std::string ibft_oem_id = firmware::kDefaultIbftOemId;  // 1 to 6 characters
  std::vector<PciAddress> iscsi_nics;                     // at most 2
  // Faults for negative tests.
  std::set<std::string> bad_checksum;       // these tables' checksums are off by one
  std::optional<uint32_t> rsdt_length;      // the RSDT's Length field as given
  std::optional<uint16_t> pir_size;         // the $PIR table-size field as given
  uint64_t rsdp_address = firmware::kRsdp;  // 16-byte aligned, in the BIOS area, clear of
                                            // the other tables
  bool ibft_decoy = false;                  // an iBFT with another OEM ID below the real one
};

// Writes the tables into the machine's low memory (clearing 0xA0000-0xFFFFF
// first), from its current PCI functions. Throws MachineError (field named)
// for a configuration it cannot lay out.
void InstallFirmwareTables(SimMachine& machine, const FirmwareConfig& config);

}  // namespace sim
