// A small writer of Harro FPX package files for tests and fuzz seeds: the
// package header, a metadata segment, and a harro segment with its device
// table, NVM table and buffer table. Sections are appended to the current
// 4096-byte buffer (a section that does not fit starts the next one);
// NewBuffer starts one explicitly. A download sends the buffers up to the
// first that begins with a metadata-only section (type bit 31, as label
// sections are), so those go in the last buffers. Typed helpers write the label, boost
// TCAM and pipeline-table sections in the package layout:
//   label section     u16 count, labels of 66 bytes (u16 value, char[64])
//   boost TCAM (56)   u16 count, u16 0, entries of 88 bytes
//   XLT1 (base + 2)   u16 count, u16 first, count bytes
//   XLT2 (base + 3)   u16 count, u16 first, count u16
//   TCAM (base + 4)   u16 count, entries of 13 bytes
//   redirection (+5)  u16 count, u16 first, count bytes
//   field vectors (+6) u16 count, u16 first profile, count x words x 4 bytes
// with the block bases 10, 20, 30, 40, 80 and words per vector 48, 32, 24,
// 24, 24.
//
// Build() lays out: header (version 1.0.0.0, segment count, offsets), the
// metadata segment (when set), the harro segment (when set), then any raw
// segments; Layout gives the offsets so a test can make a package hostile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::harro {

inline constexpr uint32_t kFpxBufSize = 4096;
inline constexpr uint32_t kFpxSegHdrSize = 44;
inline constexpr uint32_t kFpxSegMetadata = 1;
inline constexpr uint32_t kFpxSegHarro = 16;
inline constexpr uint32_t kFpxLabelSection = 0x80000018u;  // the tunnel labels
inline constexpr uint32_t kFpxBoostSection = 56;
inline constexpr uint32_t kFpxBoostMarkerSection = 66;
inline constexpr uint32_t kFpxBoostEntrySize = 88;
inline constexpr uint32_t kFpxBlockBase[5] = {10, 20, 30, 40, 80};
inline constexpr uint16_t kFpxBlockWords[5] = {48, 32, 24, 24, 24};
inline constexpr uint32_t kFpxKindXlt1 = 2, kFpxKindXlt2 = 3, kFpxKindTcam = 4, kFpxKindRedir = 5,
                          kFpxKindFv = 6;

constexpr uint32_t FpxSectionType(unsigned block, uint32_t kind) {
  return kFpxBlockBase[block] + kind;
}

// One field-vector word: protocol id, offset; a free word is {255, 0x1FF}.
struct FpxFvWord {
  uint8_t prot = 255;
  uint16_t off = 0x1FF;
};
using FpxFieldVector = std::vector<FpxFvWord>;  // shorter ones are padded free

// A boost TCAM entry: its address, a key of 20 key then 20 inverse bytes,
// and the 44 bytes carried unchanged.
struct FpxBoostEntry {
  uint16_t addr = 0;
  std::array<uint8_t, 40> key{};
  std::array<uint8_t, 44> rest{};
  std::vector<uint8_t> Bytes() const;  // the 88 bytes
};

struct FpxTcamEntry {
  uint16_t addr = 0;
  std::array<uint8_t, 10> key{};
  uint8_t prof_id = 0;
};

struct FpxLabel {
  uint16_t value = 0;
  std::string name;
};

class FpxPackageBuilder {
 public:
  // Where Build() put things (byte offsets from the package start).
  struct Layout {
    size_t metadata = 0;                    // the metadata segment (0 when absent)
    size_t harro = 0;                       // the harro segment (0 when absent)
    size_t device_table = 0;                // its u32 device-table count
    size_t nvm_table = 0;                   // its u32 NVM-table count
    size_t buf_table = 0;                   // its u32 buffer count
    std::vector<size_t> buffers;            // each buffer's start
    std::vector<size_t> seg_offset_fields;  // each header offset field's position
  };

  FpxPackageBuilder& Metadata(std::array<uint8_t, 4> version, const std::string& name);
  FpxPackageBuilder& HarroSegment(std::array<uint8_t, 4> version, const std::string& name);
  FpxPackageBuilder& DeviceTable(std::vector<uint64_t> entries);
  FpxPackageBuilder& NvmTable(std::vector<uint32_t> entries);
  // A whole extra segment (its header's size field as given: raw bytes).
  FpxPackageBuilder& RawSegment(std::vector<uint8_t> bytes);

  // Starts the next buffer of the harro segment.
  FpxPackageBuilder& NewBuffer();
  // A section of any type with its data as it stands.
  FpxPackageBuilder& Section(uint32_t type, std::vector<uint8_t> data);
  FpxPackageBuilder& Labels(uint32_t type, const std::vector<FpxLabel>& labels);
  FpxPackageBuilder& Boost(const std::vector<FpxBoostEntry>& entries);
  FpxPackageBuilder& Xlt1(unsigned block, uint16_t first, const std::vector<uint8_t>& groups);
  FpxPackageBuilder& Xlt2(unsigned block, uint16_t first, const std::vector<uint16_t>& groups);
  FpxPackageBuilder& Tcam(unsigned block, const std::vector<FpxTcamEntry>& entries);
  FpxPackageBuilder& Redirection(unsigned block, uint16_t first,
                                 const std::vector<uint8_t>& values);
  FpxPackageBuilder& FieldVectors(unsigned block, uint16_t first_prof,
                                  const std::vector<FpxFieldVector>& vectors);

  std::vector<uint8_t> Build(Layout* layout = nullptr) const;

 private:
  struct Sect {
    uint32_t type;
    std::vector<uint8_t> data;
  };
  std::vector<std::vector<Sect>> buffers_;
  bool meta_ = false, harro_ = false;
  std::array<uint8_t, 4> meta_ver_{}, harro_ver_{};
  std::string meta_name_, harro_name_;
  std::vector<uint64_t> devices_;
  std::vector<uint32_t> nvm_;
  std::vector<std::vector<uint8_t>> raw_;
};

// The fixture most tests start from: metadata "harro test pkg" 1.2.3.4,
// harro segment "harro seg" 5.6.7.8; buffer 0 with the boost TCAM entries
// of the label addresses below (key byte i = address + i, the carried
// bytes 0xA0 + i) and the switch block's field vectors below; buffer 1
// (metadata-only, so not downloaded) with the tunnel labels TNL_VXLAN_PF<n>
// at address 10 + n and TNL_GENEVE_PF<n> at 20 + n for PFs 0-3, plus
// TNL_OTHER_PF0 at 30 that no tunnel prefix matches.
// Switch profiles (block 0, 48 words): 0 plain (MAC 1@0, 1@2, 1@4,
// ethertype 9@12, IPv4 32@12, 32@16, TCP 49@0, free words elsewhere);
// 1 UDP tunnel (52 at offset 12 at word 3, inner MAC 4@0); 2 GRE (64 at
// word 47 only special); 3 with 52 at offset 13 (plain); words 0 and 5 of
// profile 4 free, the rest of profile 4 protocol 1.
FpxPackageBuilder DefaultFpxPackage();

}  // namespace sim::harro
