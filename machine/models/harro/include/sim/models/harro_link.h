// The Harro firmware's ports, resources and capability lists as tests and
// machine descriptions reach them: the parameters of each block and the
// controls each part gives through HarroDevice::FindPart.
//
// Ports (part "link"). One port per PCI function; a multi-port device has
// `lports` logical ports behind its first function (the others see the
// same ports), chosen by byte 16 of a command (0x0603 and 0x0620 name no
// port: they act on the function's). A port has the PHY types it
// supports, media present or not, a module cage or not, the link
// partner's PHY types and the delay after a restart until its link is up.
// The link is up when media is present, the link is enabled and a PHY type
// of the configuration (the supported types before any 0x0601) is one the
// partner has; it resolves to the highest such type.
//   0x0600 PHY abilities: report mode (bytes 18-19 & 0x6) 0 and 2 the
//          supported types, 4 the configuration; 560-byte answer: 0 and 8
//          the type masks, 16 caps (pause bits 0-1, bit 5 auto link
//          update, bit 4 auto-negotiation), 17 low power, 18 EEE, 20 EEER,
//          34 FEC options, 35 bit 0 lenient mode, 37-39 module type, 40
//          qualified-module count
//   0x0601 configuration (24 bytes) kept; 0x0603 max frame kept (16-17)
//   0x0605 byte 18 bit 1 restart, bit 2 link enabled: the link drops and
//          comes up `link_up_delay_ms` later
//   0x0607 the 32-byte link information; bytes 18-19 bit 0 of the request
//          enables (3) or disables (2) link-status events, the answer
//          carries the state in bit 0; while enabled every restart posts a
//          0x0607 event with the new state
//   0x0613 event mask (24-25) kept; 0x0620 MAC loopback (16 bit 0) kept;
//   0x0622 PHY debug accepted
//   0x06E0 node type 6 (cage): success when the port has one, else 2
//   0x06E2/0x06E3 I2C read/write of the devices behind the port (7-bit
//          address at 26-27, register 22-23, count 24 bits 0-3, write data
//          28-31, read data into 16-31); no device: 2
//   0x06E9 LED: byte 18 1 blinking, 0 normal
//   0x06EE module EEPROM: bytes 18-19 bits 0-10 the 7-bit address, 11-12
//          page select, 15 write; 20-21 offset; 22-23 page << 8; a page is
//          256 bytes, byte 0 of page 0 the SFF-8024 identifier; no module
//          (no media): 2; past the page: 14
// Per PF (single-port devices: PF n's port n):
//   0x1E47A0 link state, read-only: bit 30 link up, bits 26-29 the speed
//          (0 10 Mb .. 10 100 Gb, the firmware speed code's bit number)
// MAC loopback (0x0620) is firmware state: a PF reset leaves it on. An
// external loopback plug (param `loopback_plug`, or SetPlug) sends a port's
// frames back to it while its link is up.
// Other parts (the transmit path) read a port through PortView: MAC
// loopback, plug, link up and the speed at the current virtual time.
// Named faults: "link.no_media" (no port has media), "link.no_autoneg" (the
// abilities' byte 16 without bit 4), "link.lse_info_fails"
// (value n: the next n 0x0607 requests that enable link-status events fail
// with return code 14; the others are answered).
//
// Small service registers (part "misc"), per PF, read-write unless said:
//   0x2300F0 side-band enable, param `sb_enable` at power-up (default
//          0xFF); below 0xFF every side-band command (0x0C00) of the
//          function is answered with return code 1; fault
//          "misc.sb_enable_stuck": writes do not take, it reads 0
//   0xB8080, 0x9DC80, 0x9DEE4 wake-up controls; 0x9DC00 filter selection
//   0x9DB80 wake-up status: bit 2 valid, bits 0-1 the causes (tests Poke
//          them); a write of ones clears bits 0-2
//
// Resources (part "resource"): 0x0008 request and 0x0009 release of 1
// (NVM), 3 (change lock) and 4 (global configuration lock). A grant holds
// the resource for `res_hold_ms` of virtual time, answered at 20; a holder
// on another function (or an outside owner, `ResourceControl`) gives 12
// with the time left at 20 (resource 4 also status 1 at 28); a global
// lock whose work is done answers status 2. Fault "resource.global_no_work".
//
// Capabilities (part "caps"): 0x000A (function) and 0x000B (device) lists
// of 32-byte elements with every id the hardware code parses; the count
// at 20; a buffer too small: 9 with the needed count at 20. Tests may
// replace a list (`CapsControl`). Fault "caps.count_overrun" (n more).
//
// MAC addresses (part "mac"): 0x0107 answers the LAN address (type 0) and
// the permanent one (type 1) of each port, count at 20, flag 0x10 (LAN
// valid) at 16; a multi-port device lists each logical port's LAN entry.
// 0x0108 sets a port's LAN address. Faults "mac.no_lan_valid" (the flag
// withheld) and "mac.count_overrun" (the count reads n more).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/params.h"

namespace sim::harro {

inline constexpr unsigned kMaxPorts = 21;

inline constexpr uint32_t kLinkState = 0x1E47A0;
inline constexpr uint32_t kSidebandEnable = 0x2300F0;
inline constexpr uint32_t kSidebandEnabled = 0xFF;     // the least enabling value
inline constexpr uint16_t kRetSidebandDisabled = 1;    // a side-band command meanwhile
inline constexpr uint32_t kWakeUpControl = 0xB8080, kWakeUpPciControl = 0x9DC80,
                          kWakeUpFilterEnable = 0x9DEE4, kWakeUpFilterSelect = 0x9DC00,
                          kWakeUpStatus = 0x9DB80;
inline constexpr uint32_t kWakeUpStatusBits = 0x7;

struct LinkConfig {
  unsigned lports = 1;                 // logical ports a multi-port device has
  uint64_t phy_types_low = (1ull << 29) | (1ull << 51);
  uint64_t phy_types_high = 0;
  uint64_t partner_low = (1ull << 29) | (1ull << 51);
  uint64_t partner_high = 0;
  bool media = true;
  bool cage = true;
  uint32_t link_up_delay_ms = 100;
  uint8_t module_identifier = 0x11;    // SFF-8024 identifier of the modules
  uint8_t fec_options = 0x1F;
  bool lenient = true;                 // abilities byte 35 bit 0
  uint32_t res_hold_ms = 3000;         // every resource's hold time
  uint32_t caps_valid_functions = 0;   // 0: one bit per PCI function
  bool loopback_plug = false;          // an external loopback plug in every port
  uint32_t sb_enable = 0xFF;           // the side-band enable at power-up
  uint8_t abilities_caps = 0x33;       // abilities byte 16: pause both, AN, auto link update

  static LinkConfig From(Params& params);
};

// What a port shows to a test or another part, at the current virtual time.
struct PortView {
  bool link_up = false;
  uint16_t link_speed = 0;  // firmware speed code (0x0400 100 Gb/s); 0 while down
  bool plug = false;        // an external loopback plug is fitted
  bool led_blinking = false;
  bool mac_loopback = false;
  bool lse_enabled = false;
  uint16_t max_frame = 0;
  uint16_t event_mask = 0;
  std::vector<uint8_t> phy_config;  // the last 0x0601 buffer (empty: none)
  unsigned restarts = 0;
};

class LinkControl {
 public:
  virtual ~LinkControl() = default;
  virtual void SetMedia(unsigned port, bool present) = 0;
  virtual void SetCage(unsigned port, bool present) = 0;
  virtual void SetPartner(unsigned port, uint64_t low, uint64_t high) = 0;
  virtual void SetSupported(unsigned port, uint64_t low, uint64_t high) = 0;
  virtual void SetPlug(unsigned port, bool fitted) = 0;
  // An I2C device at a 7-bit address behind the port: 256 registers.
  virtual void AddI2cDevice(unsigned port, uint8_t address, std::vector<uint8_t> regs) = 0;
  virtual std::vector<uint8_t> I2cDevice(unsigned port, uint8_t address) = 0;
  // A module EEPROM page (256 bytes) at a 7-bit address.
  virtual void SetModulePage(unsigned port, uint8_t address, uint8_t page,
                             std::vector<uint8_t> bytes) = 0;
  virtual PortView Port(unsigned port) = 0;
};

class ResourceControl {
 public:
  virtual ~ResourceControl() = default;
  // An owner outside the functions holds the resource for ms from now (0
  // frees it).
  virtual void HoldForeign(uint16_t resource, uint32_t ms) = 0;
  // Function fn holds it (false: nobody or another).
  virtual bool HeldBy(uint16_t resource, unsigned fn) = 0;
  // The global configuration lock's work is done (a package was
  // downloaded): every request answers status 2 until cleared.
  virtual void SetGlobalWorkDone(bool done) = 0;
};

// One capability element as the firmware lists it.
struct CapElement {
  uint16_t id;
  uint32_t number = 0;
  uint32_t logical = 0;
  uint32_t physical = 0;
};

class CapsControl {
 public:
  virtual ~CapsControl() = default;
  // Replaces the device (true) or function list; an empty list restores
  // the model's own.
  virtual void SetList(bool device, std::vector<CapElement> list) = 0;
  virtual std::vector<CapElement> List(bool device, unsigned fn) = 0;
};

}  // namespace sim::harro
