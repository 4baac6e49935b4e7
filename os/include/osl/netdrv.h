// The network driver of the simulated adapters: its devices, the OID queries
// it answers and its private request.
//
// Each network port of the simulated machine that a driver serves (its
// NetworkConfig: driver_bound and not disabled) is reachable by
//   "\\.\<NetCfgInstanceId>"                      the connection's device
//   "\\?\PCI#<device>#<instance>#{ad498944-...}"  its LAN interface (with or
//                                                 without "\<NetCfgInstanceId>")
// and by the driver's private control device, whose name (without "\\.\")
// is the answer of kOidVendorControlDevice. Names compare case-insensitively.
//
// Requests:
//   kIoctlQueryGlobalStats  in: the u32 OID; out: its answer (at least the
//                           answer's size, else kErrInsufficientBuffer). On the
//                           connection and interface devices. The vendor stop
//                           and start OIDs are not queries: kErrNotSupported.
//   kIoctlVendorRequest     in and out: a VendorOidRequest (16 bytes). On the
//                           private control device; every 32-bit OID.
// Unknown OIDs fail with kErrNotSupported. The answers come from the port
// (osl/testing.h can override them and inject failures).
#pragma once

#include <cstdint>

namespace osl {

inline constexpr uint32_t kIoctlQueryGlobalStats = 0x00170002;
inline constexpr uint32_t kIoctlVendorRequest = 0x00172800;

// Standard OIDs.
inline constexpr uint32_t kOidGenLinkSpeed = 0x00010107;           // u32, units of 100 bit/s
inline constexpr uint32_t kOidGenMediaConnectStatus = 0x00010114;  // u32, 0 connected, 1 not
inline constexpr uint32_t kOid8023PermanentAddress = 0x01010101;   // 6 bytes
inline constexpr uint32_t kOid8023CurrentAddress = 0x01010102;     // 6 bytes

// Vendor OIDs (u32 answers unless noted).
inline constexpr uint32_t kOidVendorControlDevice = 0xFF0201A9;  // text: the control device's name
inline constexpr uint32_t kOidVendorStart = 0xFF0201F5;          // restarts the driver on the port
inline constexpr uint32_t kOidVendorStop = 0xFF0201F6;           // the driver lets the port go
// The cable OIDs answer from the port's copper cable (a port without one:
// a healthy 3 m cable).
// 10/100 cable test of pairs A and B: 0 good, 1 open (or nothing at the far
// end), 2 shorted, 3 impedance mismatch, 4 pairs swapped, 5 too long
// (over 100 m).
inline constexpr uint32_t kOidVendorCableTest = 0xFF0202E0;
inline constexpr uint32_t kOidVendorCableLength = 0xFF0202A5;  // metres; 0 without link
inline constexpr uint32_t kOidVendorPolarity = 0xFF0202A1;   // nonzero: a pair's polarity corrected
inline constexpr uint32_t kOidVendorPairSwapA = 0xFF0202A2;  // pairs A and B: nonzero good
inline constexpr uint32_t kOidVendorPairSwapB = 0xFF0202A3;  // pairs C and D: nonzero good
inline constexpr uint32_t kOidVendorPartner = 0xFF020299;
inline constexpr uint32_t kOidVendorSpeedFlags = 0xFF0202B0;

// Speed-flag bits the driver sets: link up at the best speed both ends can do.
inline constexpr uint32_t kSpeedFlagAtCapability = 0x4;
inline constexpr uint32_t kSpeedFlagLinkEstablished = 0x8;

struct VendorOidRequest {
  uint32_t oid;
  uint32_t reserved0;
  uint32_t reserved1;
  uint32_t answer;  // filled by the driver
};
static_assert(sizeof(VendorOidRequest) == 16);

}  // namespace osl
