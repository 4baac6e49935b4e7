// Every identifier the product chooses for itself: PCI vendor IDs and the
// device IDs of the families. Shared by the adapter library and the simulated
// machine, so the two always agree. Families add their device IDs here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nalids {

// The maker's PCI vendor ID; also the device type of the kernel-driver
// request codes.
inline constexpr uint16_t kVendorId = 0x7E57;

// The Elvo family's own PCI vendor ID.
inline constexpr uint16_t kElvoVendorId = 0x5C5C;
// Elvo (module 4): the two device IDs of its one model (under its own vendor
// ID), and the subsystem ID of its boards.
inline constexpr uint16_t kElvoDeviceIds[2] = {0xE410, 0xE411};
inline constexpr uint16_t kElvoSubsystemId = 0x0004;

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

// Dovra (module 3): 72 device IDs in blocks of 32, one block per MAC type of
// the family's hardware code (1 DovraA to 11 the DovraF virtual function):
// the n-th ID of type t is kDovraDeviceIdBase + 32 t + n, for n below
// kDovraDeviceIdCount[t]. The board roles below name IDs by their n.
inline constexpr uint16_t kDovraDeviceIdBase = 0xD000;
inline constexpr uint8_t kDovraMacTypes = 12;  // 0 (none) to 11
inline constexpr uint8_t kDovraDeviceIdCount[kDovraMacTypes] = {0, 12, 19, 2, 5, 2,
                                                                4, 8,  14, 2, 2, 2};
constexpr uint16_t DovraDeviceId(unsigned mac_type, unsigned n) {
  return static_cast<uint16_t>(kDovraDeviceIdBase + 32 * mac_type + n);
}
// The MAC type of a Dovra device ID; 0 for an ID outside the family's table.
constexpr unsigned DovraMacTypeOf(uint16_t device_id) {
  if (device_id < kDovraDeviceIdBase) return 0;
  const unsigned type = (device_id - kDovraDeviceIdBase) / 32u;
  if (type == 0 || type >= kDovraMacTypes) return 0;
  return (device_id - kDovraDeviceIdBase) % 32u < kDovraDeviceIdCount[type] ? type : 0;
}
namespace dovra {
// DovraA (1): 12 boards.
inline constexpr uint16_t kABackplane[2] = {DovraDeviceId(1, 0), DovraDeviceId(1, 1)};
inline constexpr uint16_t kACopper = DovraDeviceId(1, 2);
inline constexpr uint16_t kACopperT = DovraDeviceId(1, 3);  // link confirmed through its PHY
inline constexpr uint16_t kAMedia6[2] = {DovraDeviceId(1, 4), DovraDeviceId(1, 5)};
inline constexpr uint16_t kASr[2] = {DovraDeviceId(1, 6), DovraDeviceId(1, 7)};
inline constexpr uint16_t kASfpLom = DovraDeviceId(1, 8);
inline constexpr uint16_t kADa = DovraDeviceId(1, 9);
inline constexpr uint16_t kALr = DovraDeviceId(1, 10);
inline constexpr uint16_t kAFiber = DovraDeviceId(1, 11);
// DovraB (2): 19 boards.
inline constexpr uint16_t kBBackplane[7] = {DovraDeviceId(2, 0), DovraDeviceId(2, 1),
                                            DovraDeviceId(2, 2), DovraDeviceId(2, 3),
                                            DovraDeviceId(2, 4), DovraDeviceId(2, 5),
                                            DovraDeviceId(2, 6)};
inline constexpr uint16_t kBFiber[6] = {DovraDeviceId(2, 7),  DovraDeviceId(2, 8),
                                        DovraDeviceId(2, 9),  DovraDeviceId(2, 10),
                                        DovraDeviceId(2, 11), DovraDeviceId(2, 12)};
inline constexpr uint16_t kBEmu = DovraDeviceId(2, 13);  // emulation board, fiber media
inline constexpr uint16_t kBCx4 = DovraDeviceId(2, 14);
inline constexpr uint16_t kBTn = DovraDeviceId(2, 15);  // copper, TN PHY with temperature alarm
inline constexpr uint16_t kBCopper = DovraDeviceId(2, 16);
inline constexpr uint16_t kBQsfp = DovraDeviceId(2, 17);
inline constexpr uint16_t kBMultispeed = DovraDeviceId(2, 18);
// DovraC (4): 5 boards.
inline constexpr uint16_t kCCopper[4] = {DovraDeviceId(4, 0), DovraDeviceId(4, 1),
                                         DovraDeviceId(4, 2), DovraDeviceId(4, 3)};
inline constexpr uint16_t kCEmu = DovraDeviceId(4, 4);
// DovraD (6): 4 boards.
inline constexpr uint16_t kDCopper[2] = {DovraDeviceId(6, 0), DovraDeviceId(6, 1)};
inline constexpr uint16_t kDBackplane = DovraDeviceId(6, 2);
inline constexpr uint16_t kDEmu = DovraDeviceId(6, 3);
// DovraE (7): 8 boards.
inline constexpr uint16_t kEKr = DovraDeviceId(7, 0);
inline constexpr uint16_t kEKrB = DovraDeviceId(7, 1);
inline constexpr uint16_t kEKx4 = DovraDeviceId(7, 2);
inline constexpr uint16_t kEXfi = DovraDeviceId(7, 3);
inline constexpr uint16_t kESfp = DovraDeviceId(7, 4);
inline constexpr uint16_t kE10GT = DovraDeviceId(7, 5);
inline constexpr uint16_t kE1GT = DovraDeviceId(7, 6);
inline constexpr uint16_t kEEmu = DovraDeviceId(7, 7);
// DovraF (8): 14 boards; the last two belong to no role.
inline constexpr uint16_t kFKr = DovraDeviceId(8, 0);
inline constexpr uint16_t kFKr1G = DovraDeviceId(8, 1);
inline constexpr uint16_t kFSfp = DovraDeviceId(8, 2);
inline constexpr uint16_t kFSfpPhy = DovraDeviceId(8, 3);
inline constexpr uint16_t kFSgmii = DovraDeviceId(8, 4);
inline constexpr uint16_t kFSgmiiB = DovraDeviceId(8, 5);
inline constexpr uint16_t kF10GT = DovraDeviceId(8, 6);
inline constexpr uint16_t kFFiber = DovraDeviceId(8, 7);
inline constexpr uint16_t kFFiberB = DovraDeviceId(8, 8);
inline constexpr uint16_t kF1GT = DovraDeviceId(8, 9);
inline constexpr uint16_t kF1GTB = DovraDeviceId(8, 10);
inline constexpr uint16_t kFEmu = DovraDeviceId(8, 11);
inline constexpr uint16_t kFOther[2] = {DovraDeviceId(8, 12), DovraDeviceId(8, 13)};
// The virtual functions (3, 5, 9, 10, 11): two IDs each.
inline constexpr uint16_t kVfIds[10] = {DovraDeviceId(3, 0),  DovraDeviceId(3, 1),
                                        DovraDeviceId(5, 0),  DovraDeviceId(5, 1),
                                        DovraDeviceId(9, 0),  DovraDeviceId(9, 1),
                                        DovraDeviceId(10, 0), DovraDeviceId(10, 1),
                                        DovraDeviceId(11, 0), DovraDeviceId(11, 1)};

// Device kinds the adapter module tells apart by ID. Every virtual
// function ID of the table (two per VF MAC type: ten), and the DovraB and
// DovraC VF IDs apart.
inline constexpr uint16_t kDeviceVf[10] = {kVfIds[0], kVfIds[1], kVfIds[2], kVfIds[3],
                                           kVfIds[4], kVfIds[5], kVfIds[6], kVfIds[7],
                                           kVfIds[8], kVfIds[9]};
inline constexpr uint16_t kDeviceBVf[2] = {DovraDeviceId(3, 0), DovraDeviceId(3, 1)};
inline constexpr uint16_t kDeviceCVf[2] = {DovraDeviceId(5, 0), DovraDeviceId(5, 1)};
// The bypass boards: one DovraB, one DovraC.
inline constexpr uint16_t kDeviceBypass[2] = {kBFiber[5], kCCopper[3]};
// DovraA: the 10GBASE-T board with an on-board fan; the two boards whose
// LAN port number is worked out apart.
inline constexpr uint16_t kDeviceAFan = kACopper;
inline constexpr uint16_t kDeviceAPortFixup[2] = {kAMedia6[0], kAMedia6[1]};
// DovraB: the four-port board, the SFP+ board, the XAUI board and the TN
// 10GBASE-T board.
inline constexpr uint16_t kDeviceB4Port = kBBackplane[6];
inline constexpr uint16_t kDeviceBSfp = kBFiber[0];
inline constexpr uint16_t kDeviceBXaui = kBCx4;
inline constexpr uint16_t kDeviceBTn = kBTn;
// DovraE and DovraF: the 10GBASE-T boards with the outside PHY (NVR
// interface), the SFP boards behind the outside SFP PHY.
inline constexpr uint16_t kDeviceEf10GT[2] = {kE10GT, kF10GT};
inline constexpr uint16_t kDeviceEOutsidePhy = kE10GT;
inline constexpr uint16_t kDeviceFOutsidePhy = kF10GT;
inline constexpr uint16_t kDeviceESfpCortina = kESfp;
inline constexpr uint16_t kDeviceFSfpCortina = kFSfpPhy;
// DovraF: the 10 GbE SFP+ board, the two 1 GbE (SGMII) boards, the two
// backplane boards, the two 1GBASE-T boards whose firmware-run PHY reports
// over-temperature.
inline constexpr uint16_t kDeviceFSfp = kFSfp;
inline constexpr uint16_t kDeviceF1G[2] = {kFSgmii, kFSgmiiB};
inline constexpr uint16_t kDeviceFBackplane[2] = {kFKr, kFKr1G};
inline constexpr uint16_t kDeviceF1GConn[2] = {kF1GT, kF1GTB};

// Settings of the generic code. The DovraF board whose NVM word 0x45 gives
// its instance id; the two whose link-status speed 0 means 10 Mb/s.
inline constexpr uint16_t kFInstanceIdDevice = kFSgmii;
inline constexpr uint16_t kF10MbDevices[2] = {kF1GT, kF1GTB};
// Flow-control autonegotiation: the four fiber boards that cannot take
// it, the twelve copper boards that can, the one backplane board that
// cannot.
inline constexpr uint16_t kNoFcAutonegFiber[4] = {kFSfp, kFSfpPhy, kFFiber, kFFiberB};
inline constexpr uint16_t kFcAutonegCopper[12] = {
    kACopper,    kACopperT,   kBTn,        kBCopper,    kCCopper[0], kCCopper[1],
    kCCopper[2], kCCopper[3], kDCopper[0], kDCopper[1], kE10GT,      kF10GT};
inline constexpr uint16_t kNoFcAutonegBackplane = kDBackplane;

// The maker's OUI as pluggable modules carry it (bytes 37-39 of an SFP
// EEPROM, 165-167 of a QSFP one), in the form byte0 << 24 | byte1 << 16 |
// byte2 << 8.
inline constexpr uint32_t kModuleOui = 0x7E570000;
// The IEEE test driver's stop table: the DovraE KX4 board, whose serial
// lanes sit on side-band target 2 (the KX4 block; its stop ends that
// bank's pattern).
inline constexpr uint16_t kIeeeSidebandStop = kEKx4;
}  // namespace dovra

// Gallo (module 6): the switch-class endpoints under the maker's vendor ID,
// three physical functions and their virtual function.
namespace gallo {
inline constexpr uint16_t kPfDeviceIds[3] = {0x6600, 0x6601, 0x6602};
inline constexpr uint16_t kVfDeviceId = 0x6610;
}  // namespace gallo

// Bexo (module 1): 41 device IDs under the maker's vendor ID in blocks of 16,
// one block per generation of the module's device table (0 to 7; no
// generation 1): the n-th ID of generation g is kBexoDeviceIdBase + 16 g + n,
// for n below kBexoDeviceIdCount[g].
inline constexpr uint16_t kBexoDeviceIdBase = 0xB000;
inline constexpr uint8_t kBexoGenerations = 8;
inline constexpr uint8_t kBexoDeviceIdCount[kBexoGenerations] = {5, 0, 2, 5, 6, 8, 8, 7};
constexpr uint16_t BexoDeviceId(unsigned generation, unsigned n) {
  return static_cast<uint16_t>(kBexoDeviceIdBase + 16 * generation + n);
}
namespace bexo {
// The PHY identifiers (register 2 << 16 | register 3) of the MAC-type
// override: three of group A (MAC type 0x1000E), of which the first two are
// the alternate PHY pair, then the one of 0x1000F and the one of 0x10010.
inline constexpr uint32_t kGroupAPhyIds[3] = {0x0E57B010, 0x0E57B011, 0x0E57B012};
inline constexpr uint32_t kAlternatePhyIds[2] = {kGroupAPhyIds[0], kGroupAPhyIds[1]};
inline constexpr uint32_t kCablePhyIdF = 0x0E57B020;   // MAC type 0x1000F
inline constexpr uint32_t kCablePhyId10 = 0x0E57B030;  // MAC type 0x10010
// A PHY that selects no override (the default machine's board).
inline constexpr uint32_t kPlainPhyId = 0x0E57B001;
// The fiber adapter: one OEM subsystem (vendor and subsystem ID).
inline constexpr uint16_t kFiberSubsystemVendorId = 0x7E5A;
inline constexpr uint16_t kFiberSubsystemId = 0x0F01;
// The mini-PCI adapters' 16 subsystem IDs (any subsystem vendor).
inline constexpr uint16_t kMiniPciSubsystemFirst = 0x0B10;
inline constexpr uint16_t kMiniPciSubsystemCount = 16;
// The mini-PCI LOM predicate: the first device at revisions 15 and 16 unless
// its subsystem is one of the two excluded ones, and the second device.
inline constexpr uint16_t kMiniPciLomDeviceIds[2] = {BexoDeviceId(3, 0), BexoDeviceId(4, 0)};
inline constexpr uint16_t kMiniPciLomExcludedSubsystemIds[2] = {0x0B20, 0x0B21};
// The default machine's board: a generation-0 copper adapter (revision 8).
inline constexpr uint16_t kDefaultBoard = BexoDeviceId(0, 0);
inline constexpr uint8_t kDefaultRevision = 8;
}  // namespace bexo

// Fenra (module 5): 40 device IDs in blocks of 32, one block per MAC type
// of the family's hardware code (1 FenraA, 2 its virtual function, 3 FenraB,
// 4 its virtual function): the n-th ID of type t is kFenraDeviceIdBase +
// 32 t + n, for n below kFenraDeviceIdCount[t]. The sets below name IDs by
// their n; the module's device groups are drawn from the same table.
inline constexpr uint16_t kFenraDeviceIdBase = 0xF000;
inline constexpr uint8_t kFenraMacTypes = 5;  // 0 (none) to 4
inline constexpr uint8_t kFenraDeviceIdCount[kFenraMacTypes] = {0, 23, 4, 9, 4};
constexpr uint16_t FenraDeviceId(unsigned mac_type, unsigned n) {
  return static_cast<uint16_t>(kFenraDeviceIdBase + 32 * mac_type + n);
}
// The MAC type of a Fenra device ID; 0 for an ID outside the family's table.
constexpr unsigned FenraMacTypeOf(uint16_t device_id) {
  if (device_id < kFenraDeviceIdBase) return 0;
  const unsigned type = (device_id - kFenraDeviceIdBase) / 32u;
  if (type == 0 || type >= kFenraMacTypes) return 0;
  return (device_id - kFenraDeviceIdBase) % 32u < kFenraDeviceIdCount[type] ? type : 0;
}
namespace fenra {
// The emulation platform: one ID of each MAC type.
inline constexpr uint16_t kEmulation[4] = {FenraDeviceId(1, 22), FenraDeviceId(2, 3),
                                           FenraDeviceId(3, 8), FenraDeviceId(4, 3)};
// The admin queue's long send time-out: one FenraA ID and the FenraB and
// FenraB-VF emulation IDs.
inline constexpr uint16_t kLongTimeout[3] = {FenraDeviceId(1, 21), FenraDeviceId(3, 8),
                                             FenraDeviceId(4, 3)};
// External PHY reached by clause-22 MDIO (one FenraB ID) and by clause-45
// MDIO (six FenraA IDs and one FenraB ID).
inline constexpr uint16_t kClause22Phy = FenraDeviceId(3, 1);
inline constexpr uint16_t kClause45Phy[7] = {FenraDeviceId(1, 1), FenraDeviceId(1, 2),
                                             FenraDeviceId(1, 3), FenraDeviceId(1, 4),
                                             FenraDeviceId(1, 5), FenraDeviceId(1, 6),
                                             FenraDeviceId(3, 2)};
// The copper-PHY pair (both also clause-45 devices).
inline constexpr uint16_t kCopperPhyPair[2] = {FenraDeviceId(1, 5), FenraDeviceId(1, 6)};
// The adapter module's device groups. Outside PHYs on MDIO are clause-45
// devices: Bcm (1, 2), Qelt (3, 4), Aquantia with its link LED over MDIO
// (the copper-PHY pair 5, 6) on FenraA, Aquantia on FenraB 2; the Cortina
// PHY (FenraB 3, over I2C) and FenraB 4 share their flash with the NVM.
// No device is in two groups whose rows answer differently.
inline constexpr uint16_t kBcmPhy[2] = {FenraDeviceId(1, 1), FenraDeviceId(1, 2)};
// The Bcm-PHY device whose MAC loopback takes firmware loopback type 1.
inline constexpr uint16_t kBcmMacLoopbackType1 = kBcmPhy[1];
inline constexpr uint16_t kQeltPhy[2] = {FenraDeviceId(1, 3), FenraDeviceId(1, 4)};
inline constexpr uint16_t kLedOverMdio[2] = {FenraDeviceId(1, 5), FenraDeviceId(1, 6)};
inline constexpr uint16_t kFenraBAquantiaPhy = FenraDeviceId(3, 2);
inline constexpr uint16_t kAquantiaPhy[3] = {FenraDeviceId(1, 5), FenraDeviceId(1, 6),
                                             kFenraBAquantiaPhy};
inline constexpr uint16_t kMarrowdalePhy[2] = {FenraDeviceId(1, 6), kFenraBAquantiaPhy};
inline constexpr uint16_t kCortinaPhy = FenraDeviceId(3, 3);
inline constexpr uint16_t kPhyFlashOwnership[2] = {kCortinaPhy, FenraDeviceId(3, 4)};
// Flex10 multi-function boards (FenraA).
inline constexpr uint16_t kFlex10[2] = {FenraDeviceId(1, 7), FenraDeviceId(1, 8)};
// The virtual-function devices the module names.
inline constexpr uint16_t kFenraAVf = FenraDeviceId(2, 0);
inline constexpr uint16_t kFenraBVf = FenraDeviceId(4, 0);
// The double-update device: an image's EMP pre-update applies only to the
// firmware of this FenraA ID.
inline constexpr uint16_t kDoubleUpdate = FenraDeviceId(1, 9);
// NVM layout groups (FenraA): the four devices that carry flash module 9
// (the outside-PHY firmware module of the Bcm-PHY and Qelt-PHY devices),
// the two of them that also carry module 33 and the larger module 9, and
// the three devices whose NVM configuration fields the tools may reach.
inline constexpr uint16_t kModule9[4] = {kBcmPhy[0], kBcmPhy[1], kQeltPhy[0], kQeltPhy[1]};
inline constexpr uint16_t kModule33[2] = {kBcmPhy[0], kBcmPhy[1]};
inline constexpr uint16_t kNvmConfig[3] = {FenraDeviceId(1, 14), FenraDeviceId(1, 15),
                                           FenraDeviceId(1, 16)};
// The OEM whose FenraA adapters keep the image's OEM technology word in an
// NVM update (subsystem vendor ID).
inline constexpr uint16_t kOemTechnologyKeptSubsystemVendor = 0x7E5B;
// The default machine's board: a FenraA with the Qelt PHY.
inline constexpr uint16_t kDefaultBoard = kQeltPhy[0];
// The test set's device groups. PHY loopback: the Qelt-PHY devices, the
// FenraA Marrowdale-PHY device and two further FenraA devices; PCS PHY
// loopback: the Qelt-PHY devices and the same two; no external loopback:
// one FenraA Aquantia-PHY device and the Cortina-PHY device; the long wait
// for link (120 s): the second Qelt-PHY device.
inline constexpr uint16_t kFenraAMarrowdalePhy = kMarrowdalePhy[0];
inline constexpr uint16_t kPhyLoopback[5] = {kQeltPhy[0], kQeltPhy[1], kFenraAMarrowdalePhy,
                                             FenraDeviceId(1, 17), FenraDeviceId(1, 18)};
inline constexpr uint16_t kPcsLoopback[4] = {kQeltPhy[0], kQeltPhy[1], FenraDeviceId(1, 17),
                                             FenraDeviceId(1, 18)};
inline constexpr uint16_t kNoExternalLoopback[2] = {kAquantiaPhy[0], kCortinaPhy};
inline constexpr uint16_t kLongLinkWait = kQeltPhy[1];
// The OEM whose adapters get no wake-up filter test (subsystem vendor ID).
inline constexpr uint16_t kWakeUpExcludedSubsystemVendor = 0x7E5C;
// The IEEE test driver's stop table: the four consecutive FenraB boards
// (NAL MAC type 0x50003, whose set-up looks for the Inphi PHY) that carry
// the Inphi PHY on I2C; their stop releases it.
inline constexpr uint16_t kIeeeInphiStop[4] = {FenraDeviceId(3, 4), FenraDeviceId(3, 5),
                                               FenraDeviceId(3, 6), FenraDeviceId(3, 7)};
}  // namespace fenra

// Harro (module 7): 27 device IDs under the maker's vendor ID in four
// groups, by the MAC type of the family's hardware code: the single-ID
// device (MAC type 1, also the emulation platform), the HarroA adapters in
// two runs of three (MAC type 2), the HarroB/HarroC devices (MAC type 3)
// and the multi-port HarroB/HarroC devices (MAC type 3 with the multi-port
// flag).
namespace harro {
inline constexpr uint16_t kSingleId = 0x9700;
inline constexpr uint16_t kHarroA[6] = {0x9710, 0x9711, 0x9712, 0x9718, 0x9719, 0x971A};
inline constexpr uint16_t kHarroBC[14] = {0x9720, 0x9721, 0x9722, 0x9723, 0x9724,
                                          0x9725, 0x9726, 0x9727, 0x9728, 0x9729,
                                          0x972A, 0x972B, 0x972C, 0x972D};
inline constexpr uint16_t kMultiPort[6] = {0x9730, 0x9731, 0x9732, 0x9733, 0x9734, 0x9735};
// The device IDs of the emulation platform.
inline constexpr uint16_t kEmulation[1] = {kSingleId};

template <size_t N>
constexpr bool InGroup(const uint16_t (&group)[N], uint16_t device_id) {
  for (uint16_t id : group) {
    if (id == device_id) return true;
  }
  return false;
}
// The MAC type of a Harro device ID (1, 2 or 3); 0 for an ID outside the
// family's table.
constexpr unsigned MacTypeOf(uint16_t device_id) {
  if (device_id == kSingleId) return 1;
  if (InGroup(kHarroA, device_id)) return 2;
  if (InGroup(kHarroBC, device_id) || InGroup(kMultiPort, device_id)) return 3;
  return 0;
}
constexpr bool IsMultiPort(uint16_t device_id) { return InGroup(kMultiPort, device_id); }
constexpr bool IsEmulation(uint16_t device_id) { return InGroup(kEmulation, device_id); }
}  // namespace harro

// Harrox (module 8): the Harro variant with a single model, one device ID
// under the maker's vendor ID.
namespace harrox {
inline constexpr uint16_t kDeviceId = 0x9740;
}  // namespace harrox

// Cirra (module 2): the four device IDs of the first 10-gigabit family
// under the maker's vendor ID, in ascending order (their order names them:
// the first carries LumarA optics, the third an XPAK module told apart by
// its vendor letters, the fourth G6104 optics, the second no optics the
// family identifies), and the maker's five capital letters that an XPAK
// module of its own carries in its vendor registers.
namespace cirra {
inline constexpr uint16_t kDeviceIds[4] = {0xC210, 0xC211, 0xC212, 0xC213};
inline constexpr char kOpticsVendor[6] = "VELCO";
}  // namespace cirra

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
