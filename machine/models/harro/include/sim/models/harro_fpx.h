// The Harro firmware's FPX package commands (part "fpx"):
//   0x0C40 download: one 4096-byte package buffer per command (flag 0x0400),
//          byte 16 bit 0 the last buffer. Taken only from the PF that holds
//          the global configuration lock (resource 4), else return code 1.
//          Each buffer's sections are applied to the firmware's tables (as
//          0x0C42 does); the last buffer completes the download, after which
//          every PF's request of resource 4 answers status 2 (no work).
//   0x0C41 upload a section: the buffer's first section is filled in place
//          with the table's current contents (XLT1, XLT2, field vectors by
//          the section's first index, TCAM and boost entries by address).
//   0x0C42 update: a build buffer (size its data end) applied to the tables;
//          sections of the XLT1, XLT2, profile TCAM and field-vector kinds of
//          the five blocks (bases 10, 20, 30, 40, 80) and the boost TCAM
//          (types 56 and 66, u16 count, u16 0, 88-byte entries by address).
//          Taken only from the holder of the change lock (resource 3).
//   0x0C43 the package list: u32 count, up to four 40-byte entries (version,
//          name, in NVM, active, active at boot, modified).
// A sent buffer whose section table does not fit the buffer answers return
// code 5 with the error offset and info in its first 8 bytes.
// Registers 0x20F0FC and 0x20F108 (per PF) keep what is written.
//
// Faults:
//   fpx.bad_buffer  value n: the n-th buffer of a download (1 the first) is
//                   refused: return code 5, error offset 0x10 + n and error
//                   info 0xE0 at the buffer's bytes 0-7
//   fpx.security    value rc (24-28): the next download buffer answers rc
//   fpx.update_fail value n: the next n updates answer return code 5
//   fpx.upload_corrupt value n: the next section upload returns its byte
//                   n - 1 inverted (a read-back that differs)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::harro {

inline constexpr uint32_t kFpxRegA = 0x20F0FC;
inline constexpr uint32_t kFpxRegB = 0x20F108;

struct FpxPkgInfo {
  std::array<uint8_t, 4> version{};
  std::string name;
  bool in_nvm = false, active = false, active_at_boot = false, modified = false;
};

// Tests reach the part through HarroDevice::FindPart("fpx").
class FpxControl {
 public:
  virtual ~FpxControl() = default;
  // The list 0x0C43 answers (at most four entries are sent; count as given).
  virtual void SetPackageList(const std::vector<FpxPkgInfo>& list, uint32_t count) = 0;
  // Every download buffer taken, in order, with its last flag.
  virtual std::vector<std::vector<uint8_t>> Downloads() = 0;
  virtual std::vector<bool> DownloadLastFlags() = 0;
  virtual bool Downloaded() = 0;  // a last buffer was taken
  // Every update buffer taken (its data-end bytes), in order.
  virtual std::vector<std::vector<uint8_t>> Updates() = 0;
  virtual void ClearLog() = 0;
  // The firmware's tables of block b: XLT1 group of a packet type, XLT2
  // group of a VSI, the 13-byte TCAM entry at an address, word w of a
  // profile's field vector as {protocol, offset}.
  virtual uint8_t Xlt1(unsigned block, uint16_t ptype) = 0;
  virtual uint16_t Xlt2(unsigned block, uint16_t vsi) = 0;
  virtual std::vector<uint8_t> Tcam(unsigned block, uint16_t addr) = 0;  // empty: none
  virtual std::array<uint16_t, 2> FvWord(unsigned block, uint16_t prof, uint16_t word) = 0;
  // The boost TCAM entry last written at an address by section type 56 or
  // 66 (88 bytes; empty when none).
  virtual std::vector<uint8_t> Boost(uint32_t type, uint16_t addr) = 0;
  // Forgets the download (as a new firmware would): resource 4 no longer
  // answers "no work".
  virtual void ForgetDownload() = 0;
};

}  // namespace sim::harro
