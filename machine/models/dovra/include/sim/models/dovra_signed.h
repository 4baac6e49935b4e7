// Signed modules of the Dovra flash (DovraD onwards): the header fields the
// firmware and the update tools compare, where the model's configured
// flash keeps each signed module, and a builder for the headers of the
// model's flash and of the combined images tests make.
//
// Header (little-endian): module size at 0x18 (u32), security revision at
// 0x28 (u32), LAD module id at 0x3C (u32), the RSA public-key block at 0x80
// (0x104 bytes), the device id at 0x284 (u16); 0x294 bytes in all. The
// option ROM (module 7) carries it in its last 0x294 bytes, the others at
// their start.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sim::dovra {

inline constexpr uint32_t kSignedHeaderBytes = 0x294;
inline constexpr uint32_t kSignedModuleSize = 0x18;
inline constexpr uint32_t kSignedSecurityRevision = 0x28;
inline constexpr uint32_t kSignedLadId = 0x3C;
inline constexpr uint32_t kSignedKey = 0x80;
inline constexpr uint32_t kSignedKeyBytes = 0x104;
inline constexpr uint32_t kSignedDeviceId = 0x284;

// The configured flash of DovraD to DovraF: the provisioning area (NVM
// words 64 and 65, in 4 KB units) and the signed modules behind their NVM
// pointer words (bit 15: 4 KB units), each of the provisioning size.
inline constexpr uint16_t kNvmModule9Pointer = 4;    // DovraD only
inline constexpr uint16_t kNvmModule7Pointer = 5;
inline constexpr uint16_t kNvmFirmwarePointer = 58;  // module 20
inline constexpr uint16_t kNvmProvisioningPointer = 64;
inline constexpr uint16_t kNvmProvisioningSize = 65;
inline constexpr uint32_t kSignedAreaBytes = 0x10000;
inline constexpr uint32_t kFlashFirmwareAt = 0x10000;
inline constexpr uint32_t kFlashOptionRomAt = 0x20000;
inline constexpr uint32_t kFlashModule9At = 0x30000;
inline constexpr uint32_t kFlashProvisioningAt = 0x40000;

struct SignedHeader {
  uint32_t module_size = kSignedAreaBytes;
  uint32_t security_revision = 1;
  uint32_t lad_id = 0;
  std::array<uint8_t, kSignedKeyBytes> key{};
  uint16_t device_id = 0;
};

// The header's offset in a module of `size` bytes.
inline uint32_t SignedHeaderAt(uint32_t module, uint32_t size) {
  return module == 7 ? size - kSignedHeaderBytes : 0;
}
// The model's key block of a device (a fixed pattern of the device id).
std::array<uint8_t, kSignedKeyBytes> ModelKeyBlock(uint16_t device_id);
// The model's header of a running module of a device.
SignedHeader ModelSignedHeader(uint32_t module, uint16_t device_id);
void WriteSignedHeader(std::span<uint8_t> at, const SignedHeader& h);
SignedHeader ReadSignedHeader(std::span<const uint8_t> at);
// A module of `size` bytes (a body pattern of `seed`) with the header in
// its place.
std::vector<uint8_t> BuildSignedModule(uint32_t module, uint32_t size, const SignedHeader& h,
                                       uint8_t seed = 0);

}  // namespace sim::dovra
