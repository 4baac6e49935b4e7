// A PCI function's 4 KiB configuration space: bytes with per-byte masks that
// give each bit its bus semantics (read-only, read-write, write-1-to-clear),
// and builders for the capability lists.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

namespace pci {
// Header registers (both header types).
inline constexpr uint32_t kVendorId = 0x00;
inline constexpr uint32_t kDeviceId = 0x02;
inline constexpr uint32_t kCommand = 0x04;
inline constexpr uint32_t kStatus = 0x06;
inline constexpr uint32_t kRevision = 0x08;
inline constexpr uint32_t kClassCode = 0x09;  // 24 bits: programming interface, subclass, class
inline constexpr uint32_t kCacheLineSize = 0x0C;
inline constexpr uint32_t kLatencyTimer = 0x0D;
inline constexpr uint32_t kHeaderType = 0x0E;
inline constexpr uint32_t kBar0 = 0x10;
inline constexpr uint32_t kCapabilitiesPointer = 0x34;
inline constexpr uint32_t kInterruptLine = 0x3C;
inline constexpr uint32_t kInterruptPin = 0x3D;
// Type-0 header registers.
inline constexpr uint32_t kSubsystemVendorId = 0x2C;
inline constexpr uint32_t kSubsystemId = 0x2E;
inline constexpr uint32_t kExpansionRom = 0x30;
// Type-1 (bridge) header registers.
inline constexpr uint32_t kPrimaryBus = 0x18;
inline constexpr uint32_t kSecondaryBus = 0x19;
inline constexpr uint32_t kSubordinateBus = 0x1A;
inline constexpr uint32_t kIoBase = 0x1C;
inline constexpr uint32_t kSecondaryStatus = 0x1E;
inline constexpr uint32_t kMemoryBase = 0x20;
inline constexpr uint32_t kPrefetchBase = 0x24;
inline constexpr uint32_t kPrefetchLimit = 0x26;
inline constexpr uint32_t kPrefetchBaseUpper = 0x28;
inline constexpr uint32_t kPrefetchLimitUpper = 0x2C;
inline constexpr uint32_t kIoBaseUpper = 0x30;
inline constexpr uint32_t kBridgeControl = 0x3E;

inline constexpr uint16_t kCommandIo = 0x0001;
inline constexpr uint16_t kCommandMemory = 0x0002;
inline constexpr uint16_t kCommandBusMaster = 0x0004;
inline constexpr uint16_t kStatusCapabilities = 0x0010;
inline constexpr uint8_t kHeaderMultiFunction = 0x80;

inline constexpr uint8_t kCapPowerManagement = 0x01;
inline constexpr uint8_t kCapVpd = 0x03;
inline constexpr uint8_t kCapMsi = 0x05;
inline constexpr uint8_t kCapPciX = 0x07;
inline constexpr uint8_t kCapPciExpress = 0x10;
inline constexpr uint8_t kCapMsiX = 0x11;
inline constexpr uint16_t kExtCapSerialNumber = 0x0003;
inline constexpr uint16_t kExtCapSriov = 0x0010;

// PCI Express capability registers (offsets in the capability) and the slot
// bits.
inline constexpr uint32_t kExpCapabilities = 0x02;
inline constexpr uint32_t kExpDeviceControl = 0x08;
inline constexpr uint32_t kExpLinkStatus = 0x12;
inline constexpr uint32_t kExpSlotCapabilities = 0x14;
inline constexpr uint32_t kExpSlotControl = 0x18;
inline constexpr uint32_t kExpSlotStatus = 0x1A;
inline constexpr uint16_t kExpSlotImplemented = 0x0100;  // in the capabilities register
inline constexpr uint32_t kSlotCapAttentionButton = 1u << 0;
inline constexpr uint32_t kSlotCapPowerController = 1u << 1;
inline constexpr uint32_t kSlotCapAttentionIndicator = 1u << 3;
inline constexpr uint32_t kSlotCapPowerIndicator = 1u << 4;
inline constexpr uint32_t kSlotCapHotPlugSurprise = 1u << 5;
inline constexpr uint32_t kSlotCapHotPlugCapable = 1u << 6;
inline constexpr uint32_t kSlotCapNoCommandCompleted = 1u << 18;
inline constexpr uint16_t kSlotCtlHotPlugInterrupt = 1u << 5;
inline constexpr uint16_t kSlotCtlAttentionIndicator = 3u << 6;
inline constexpr uint16_t kSlotCtlPowerIndicator = 3u << 8;
inline constexpr uint16_t kSlotCtlPowerOff = 1u << 10;
inline constexpr uint16_t kSlotStaCommandCompleted = 1u << 4;
inline constexpr uint16_t kSlotStaPresenceDetect = 1u << 6;
inline constexpr uint16_t kSlotStaDataLinkChanged = 1u << 8;
inline constexpr uint16_t kLinkStaDataLinkActive = 1u << 13;

inline constexpr uint32_t kStandardCapStart = 0x40;
inline constexpr uint32_t kExtendedCapStart = 0x100;
inline constexpr uint32_t kConfigSize = 4096;
}  // namespace pci

class ConfigSpace {
 public:
  ConfigSpace() = default;

  // Device-side access: raw bytes, no bus semantics. Little-endian; width 1,
  // 2 or 4 (Set/Get), any span inside the space.
  uint32_t Get(uint32_t offset, unsigned width) const;
  void Set(uint32_t offset, unsigned width, uint32_t value);
  uint8_t Get8(uint32_t offset) const { return static_cast<uint8_t>(Get(offset, 1)); }
  uint16_t Get16(uint32_t offset) const { return static_cast<uint16_t>(Get(offset, 2)); }
  uint32_t Get32(uint32_t offset) const { return Get(offset, 4); }

  // Bus semantics of the bits of [offset, offset + width): bits in writable
  // take the written value; bits in w1c clear when written with 1; the rest
  // are read-only. A bit may not be both.
  void SetWritable(uint32_t offset, unsigned width, uint32_t mask);
  void SetW1c(uint32_t offset, unsigned width, uint32_t mask);
  uint32_t Writable32(uint32_t offset) const;
  uint32_t W1c32(uint32_t offset) const;

  // Bus access to an aligned dword; lane n is written when bit n of
  // byte_enables is set.
  uint32_t Read32(uint32_t offset) const;
  void Write32(uint32_t offset, uint32_t value, uint8_t byte_enables);

  // Appends a capability of `length` bytes (header included) to the standard
  // list (0x40-0xFF, dword-aligned) or to the extended list (from 0x100), at
  // `at` or at the next free place when `at` is 0, and returns its offset.
  // The header bytes are filled and linked; the body is zero and read-only
  // until the caller sets values and masks. Throws MachineError when it does
  // not fit or overlaps.
  uint32_t AddCapability(uint8_t id, uint32_t length, uint32_t at = 0);
  uint32_t AddExtendedCapability(uint16_t id, uint8_t version, uint32_t length, uint32_t at = 0);

 private:
  friend void MakeCapabilityLoop(ConfigSpace& config);
  bool Claim(uint32_t at, uint32_t length);

  std::array<uint8_t, pci::kConfigSize> data_{};
  std::array<uint8_t, pci::kConfigSize> writable_{};
  std::array<uint8_t, pci::kConfigSize> w1c_{};
  std::array<bool, pci::kConfigSize> claimed_{};  // bytes taken by capabilities
  uint32_t last_cap_ = 0, next_cap_ = pci::kStandardCapStart;
  uint32_t last_ext_ = 0, next_ext_ = pci::kExtendedCapStart;
};

// Power management capability (version 3): power state and PME enable
// read-write, PME status write-1-to-clear. Returns its offset.
uint32_t AddPowerManagementCapability(ConfigSpace& config, uint32_t at = 0);

// PCI Express capability (version 2) of an endpoint-like function: device
// control and link control read-write, device status write-1-to-clear, the
// capability, link capability and link status registers as given.
struct PcieCapability {
  uint8_t port_type = 0;              // 0 endpoint, 1 legacy endpoint, 9 integrated endpoint
  uint8_t max_payload_supported = 2;  // 128 << n bytes
  uint8_t max_payload = 0;            // initial device control setting, 128 << n bytes
  uint8_t max_read_request = 2;       // 128 << n bytes
  uint8_t link_speed = 2;             // 1: 2.5 GT/s, 2: 5 GT/s, 3: 8 GT/s ...
  uint8_t link_width = 1;             // lanes
  // Ports (4 root port, 6 downstream port): a slot when slot_capabilities is
  // not 0 (bits as pci::kSlotCap*, physical slot number in bits 19-31), with
  // a card in it when card_present. Slot control is read-write, the slot
  // status change bits write-1-to-clear; the behaviour (power, indicators,
  // command completion) comes from the bridge model's hooks.
  uint32_t slot_capabilities = 0;
  bool card_present = true;
};
uint32_t AddPciExpressCapability(ConfigSpace& config, const PcieCapability& cap, uint32_t at = 0);

// Device serial number extended capability (read-only).
uint32_t AddSerialNumberCapability(ConfigSpace& config, uint64_t serial, uint32_t at = 0);

// PCI-X capability of a 64-bit, 133 MHz device: command read-write, status
// with the bus, device and function numbers given.
uint32_t AddPciXCapability(ConfigSpace& config, uint8_t bus, uint8_t device, uint8_t function,
                           uint32_t at = 0);

// MSI with 64-bit addresses and per-vector masking for `vectors` (1 to 32, a
// power of two) messages: enable and multiple-message enable, address, data
// and mask read-write, pending read-only.
uint32_t AddMsiCapability(ConfigSpace& config, unsigned vectors, uint32_t at = 0);

// MSI-X with `vectors` (1 to 2048) table entries, the table and the pending
// bits in BAR `bar` at the offsets given: enable and function mask read-write.
uint32_t AddMsiXCapability(ConfigSpace& config, unsigned vectors, uint8_t bar,
                           uint32_t table_offset, uint32_t pba_offset, uint32_t at = 0);

// SR-IOV extended capability (the standard layout: initial and total VFs at
// 0x0C/0x0E, NumVFs 0x10, offset and stride 0x14/0x16, VF device ID 0x1A,
// page sizes 0x1C/0x20, VF BARs from 0x24): `total_vfs` virtual functions of
// `vf_device_id` at `first_offset` and `stride` routing IDs; control (VF
// enable, VF memory space), NumVFs, the system page size and the VF BARs'
// addresses read-write. No virtual functions appear by themselves: a model
// that has them decodes their windows (sim/models/ambri_vf.h).
struct SriovCapability {
  uint16_t total_vfs = 8;
  uint16_t first_offset = 0x80;
  uint16_t stride = 2;
  uint16_t vf_device_id = 0;
};
uint32_t AddSriovCapability(ConfigSpace& config, const SriovCapability& cap, uint32_t at = 0);

// Fault for negative tests: the last capability of the standard list points
// back to the first, so the list never ends.
void MakeCapabilityLoop(ConfigSpace& config);

}  // namespace sim
