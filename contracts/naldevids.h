// Every identifier the product chooses for itself: PCI vendor IDs and the
// device IDs of the families. Shared by the adapter library and the simulated
// machine, so the two always agree. Families add their device IDs here.
#pragma once

#include <cstdint>

namespace nalids {

// The maker's PCI vendor ID; also the device type of the kernel-driver
// request codes.
inline constexpr uint16_t kVendorId = 0x7E57;

// The Elvo family's own PCI vendor ID.
inline constexpr uint16_t kElvoVendorId = 0x5C5C;

// A plain test device of the simulated machine (no family claims it).
inline constexpr uint16_t kSimTestDeviceId = 0x0001;
// The PCI-to-PCI bridge (root port) of the simulated machine.
inline constexpr uint16_t kSimBridgeDeviceId = 0x0002;

// Jorva (module 9): its one model, and the subsystem ID of its OEM adapter.
inline constexpr uint16_t kJorvaDeviceId = 0x15FE;
inline constexpr uint16_t kJorvaOemSubsystemId = 0x0A01;

// Ambri (module 0): 207 device IDs in blocks of 16, one block per MAC type
// of the family's hardware code (1 to 38): the n-th ID of type t is
// kAmbriDeviceIdBase + 16 t + n, for n below kAmbriDeviceIdCount[t].
inline constexpr uint16_t kAmbriDeviceIdBase = 0xA000;
inline constexpr uint8_t kAmbriMacTypes = 39;  // 0 (none) to 38
inline constexpr uint8_t kAmbriDeviceIdCount[kAmbriMacTypes] = {
    0,  1, 2, 4, 5, 2,  3,  3, 7, 3, 4, 2,  1, 12, 4,  3, 3, 1, 4, 8,
    12, 6, 6, 2, 8, 11, 12, 6, 4, 7, 9, 13, 8, 4,  11, 3, 9, 2, 2};
constexpr uint16_t AmbriDeviceId(unsigned mac_type, unsigned n) {
  return static_cast<uint16_t>(kAmbriDeviceIdBase + 16 * mac_type + n);
}
// The MAC type an Ambri device ID belongs to (0 below the family's block).
constexpr unsigned AmbriMacTypeOf(uint16_t device_id) {
  return device_id < kAmbriDeviceIdBase ? 0u : (device_id - kAmbriDeviceIdBase) / 16u;
}
// The AmbriAC (33) backplane devices: 1 Gb/s and 2.5 Gb/s.
inline constexpr uint16_t kAmbriBackplane1000DeviceId = AmbriDeviceId(33, 1);
inline constexpr uint16_t kAmbriBackplane2500DeviceId = AmbriDeviceId(33, 2);
// The single-queue variants of the AmbriI (13) and AmbriAA (31) models.
inline constexpr uint16_t kAmbriSingleQueueDeviceIds[4] = {
    AmbriDeviceId(13, 10), AmbriDeviceId(13, 11), AmbriDeviceId(31, 11), AmbriDeviceId(31, 12)};
// The AmbriAA (31) device on a backplane connection, whose external
// loopback negotiates 1000 full; the chipset FPGA boards (AmbriO, 19) that
// keep their PHY loopback, and whose external-loopback stand-in runs at
// 100 Mb/s.
inline constexpr uint16_t kAmbriAABackplaneDeviceId = AmbriDeviceId(31, 4);
inline constexpr uint16_t kAmbriFpgaPhyLoopbackDeviceId = AmbriDeviceId(19, 7);
inline constexpr uint16_t kAmbriFpga100MbDeviceId = AmbriDeviceId(19, 6);
// The devices the family's diagnostic test set treats apart: the AmbriK
// board with the management engine (RVX), an AmbriD board that lists
// external loopback and TDR whatever its media, the AmbriAD and AmbriAE
// boards whose register test reads the firmware rows when they have no flash
// part, the AmbriY board whose address filters are always there, and the
// AmbriO board that waits between address-filter transmissions.
inline constexpr uint16_t kAmbriRvxDeviceId = AmbriDeviceId(15, 2);
inline constexpr uint16_t kAmbriExternalLoopbackDeviceId = AmbriDeviceId(4, 1);
inline constexpr uint16_t kAmbriNoFlashDeviceIds[2] = {AmbriDeviceId(34, 2), AmbriDeviceId(35, 2)};
inline constexpr uint16_t kAmbriFilterExceptionDeviceId = AmbriDeviceId(29, 3);
inline constexpr uint16_t kAmbriSlowFilterDeviceId = AmbriDeviceId(19, 1);
// The two chipset boards (AmbriO, 19) whose first NVM size query detects
// the NVM without mapping the platform flash first.
inline constexpr uint16_t kAmbriUnmappedNvmDeviceIds[2] = {AmbriDeviceId(19, 4),
                                                           AmbriDeviceId(19, 5)};
// The AmbriAD (34) and AmbriAF (36) boards whose flash takes whole images
// only: no module operations, and the shared image is written whole.
inline constexpr uint16_t kAmbriWholeImageFlashDeviceIds[2] = {AmbriDeviceId(34, 9),
                                                               AmbriDeviceId(36, 7)};
// The AmbriQ (21) validation board whose Macshield set-up also clears
// bit 12 of the extended control and sets receive address 0 to
// 00:01:02:03:04:05.
inline constexpr uint16_t kAmbriMacshieldBoardDeviceId = AmbriDeviceId(21, 5);
// The chipset's LPC bridges (maker's vendor ID) that carry the platform
// flash's configuration: fifteen single IDs and a block of 32 from the first.
inline constexpr uint16_t kAmbriChipsetBridgeIds[15] = {0xB100, 0xB101, 0xB102, 0xB103, 0xB104,
                                                        0xB105, 0xB106, 0xB107, 0xB108, 0xB109,
                                                        0xB10A, 0xB10B, 0xB10C, 0xB10D, 0xB10E};
inline constexpr uint16_t kAmbriChipsetBridgeBlock = 0xB120;

// The adapter whose branding text the library replaces when its NVM asks
// for it: a Jorva OEM variant of another system maker.
inline constexpr uint16_t kBrandingOverrideDeviceId = kJorvaDeviceId;
inline constexpr uint16_t kBrandingOverrideSubsystemVendorId = 0x7E58;
inline constexpr uint16_t kBrandingOverrideSubsystemId = 0x0B01;

// Companion PCI functions of the maker's chipsets and adapters that no
// module claims; the library's fallback branding table names them.
inline constexpr uint16_t kCompanionDeviceIds[5] = {0x7E20, 0x7E21, 0x7E22, 0x7E23, 0x7E24};

// The five device IDs of NalIsDeviceIdInFixedSet (a setting of the maker's
// device list; no library part asks it). Jorva's and four reserved IDs.
inline constexpr uint16_t kFixedSetDeviceIds[5] = {0x15FE, 0x7E01, 0x7E02, 0x7E03, 0x7E04};

// The maker's five-character OEM identifier that the library looks for at
// the start of the iSCSI boot firmware table's 6-character OEM ID field.
inline constexpr char kIbftOemId[] = "VELMA";
// The OEM ID field the maker's firmware writes (the simulated machine's).
inline constexpr char kIbftOemIdField[] = "VELMAR";

// Product lines the suite's rules library tells apart by subsystem ID:
// the maker's Tolmead and Carnbrook lines (any subsystem vendor), and the
// Brenlow OEM's own Tolmead and Merrow copper adapters.
inline constexpr uint16_t kBrenlowSubsystemVendorId = 0x7E59;
inline constexpr uint16_t kTolmeadSubsystemId = 0x0C01;
inline constexpr uint16_t kCarnbrookSubsystemId = 0x0C02;
inline constexpr uint16_t kMerrowCopperSubsystemId = 0x0C03;

}  // namespace nalids
