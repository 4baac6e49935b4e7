// The test writer of Harro FPX package files (sim/models/harro_fpx_builder.h).
#include "sim/models/harro_fpx_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sim::harro {
namespace {

// Serialises a package as little-endian bytes. The setters collect segments, tables and typed
// sections and return the builder for chaining; Build, which leaves the builder unchanged, then
// lays everything out in one vector. Section packs into the last buffer, and it shares Place with
// Build so that the fit check and the final offsets follow one rule. Offsets and sizes not known
// yet go out as zero and are patched through Set32. DefaultFpxPackage chains these calls into a
// ready package.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes that must already exist; it does not grow the vector.
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes exactly size bytes: a short name is padded with zeros, a longer one is cut, and one that
// fills the field has no terminator.
void PutName(std::vector<uint8_t>& out, const std::string& name, size_t size) {
  for (size_t i = 0; i < size; i++)
    out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

constexpr size_t Align4(size_t v) {
  return (v + 3) & ~size_t{3};
}

// Whether sections of these sizes fit one buffer, and where each goes.
bool Place(const std::vector<size_t>& sizes, std::vector<size_t>* offsets, size_t* end) {
  // The header takes 4 bytes plus 8 per section, and each section starts on a multiple of 4. Sizes
  // {5, 3} start at 20: the first section fills 20 to 24, the second goes to 28 and end is 31,
  // which is not rounded up.
  size_t at = 4 + 8 * sizes.size();
  if (offsets != nullptr) offsets->clear();
  for (size_t size : sizes) {
    at = Align4(at);
    if (offsets != nullptr) offsets->push_back(at);
    at += size;
  }
  if (end != nullptr) *end = at;
  return at <= kFpxBufSize;
}

}  // namespace

std::vector<uint8_t> FpxBoostEntry::Bytes() const {
  std::vector<uint8_t> out;
  Put16(out, addr);
  Put16(out, 0);
  out.insert(out.end(), key.begin(), key.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

FpxPackageBuilder& FpxPackageBuilder::Metadata(std::array<uint8_t, 4> version,
                                               const std::string& name) {
  meta_ = true;
  meta_ver_ = version;
  meta_name_ = name;
  return *this;
}

FpxPackageBuilder& FpxPackageBuilder::HarroSegment(std::array<uint8_t, 4> version,
                                                   const std::string& name) {
  harro_ = true;
  harro_ver_ = version;
  harro_name_ = name;
  return *this;
}

// Does not set harro_, so the entries reach the output only if HarroSegment or Section is called
// too; the same holds for NvmTable.
FpxPackageBuilder& FpxPackageBuilder::DeviceTable(std::vector<uint64_t> entries) {
  devices_ = std::move(entries);
  return *this;
}

FpxPackageBuilder& FpxPackageBuilder::NvmTable(std::vector<uint32_t> entries) {
  nvm_ = std::move(entries);
  return *this;
}

FpxPackageBuilder& FpxPackageBuilder::RawSegment(std::vector<uint8_t> bytes) {
  raw_.push_back(std::move(bytes));
  return *this;
}

// Opens a buffer even if the last one is still empty; sections added next go into it.
FpxPackageBuilder& FpxPackageBuilder::NewBuffer() {
  buffers_.emplace_back();
  return *this;
}

FpxPackageBuilder& FpxPackageBuilder::Section(uint32_t type, std::vector<uint8_t> data) {
  harro_ = true;
  if (buffers_.empty()) buffers_.emplace_back();
  // The whole buffer is measured again because a new section also adds 8 header bytes, which moves
  // the sections before it.
  std::vector<size_t> sizes;
  for (const Sect& s : buffers_.back()) sizes.push_back(s.data.size());
  sizes.push_back(data.size());
  if (!Place(sizes, nullptr, nullptr)) {
    // A section that does not fit even a buffer of its own is refused before it is added;
    // otherwise a fresh buffer is opened for it.
    if (!Place({data.size()}, nullptr, nullptr)) throw std::length_error("section too large");
    buffers_.emplace_back();
  }
  buffers_.back().push_back(Sect{type, std::move(data)});
  return *this;
}

// Each label takes 66 bytes, a 16-bit value and a 64-byte name, after a bare 16-bit count; Boost
// pads its count to 4 bytes instead.
FpxPackageBuilder& FpxPackageBuilder::Labels(uint32_t type, const std::vector<FpxLabel>& labels) {
  std::vector<uint8_t> data;
  Put16(data, static_cast<uint16_t>(labels.size()));
  for (const FpxLabel& l : labels) {
    Put16(data, l.value);
    PutName(data, l.name, 64);
  }
  return Section(type, std::move(data));
}

FpxPackageBuilder& FpxPackageBuilder::Boost(const std::vector<FpxBoostEntry>& entries) {
  std::vector<uint8_t> data;
  Put16(data, static_cast<uint16_t>(entries.size()));
  Put16(data, 0);
  for (const FpxBoostEntry& e : entries) {
    const std::vector<uint8_t> bytes = e.Bytes();
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  return Section(kFpxBoostSection, std::move(data));
}

FpxPackageBuilder& FpxPackageBuilder::Xlt1(unsigned block, uint16_t first,
                                           const std::vector<uint8_t>& groups) {
  std::vector<uint8_t> data;
  Put16(data, static_cast<uint16_t>(groups.size()));
  Put16(data, first);
  data.insert(data.end(), groups.begin(), groups.end());
  return Section(FpxSectionType(block, kFpxKindXlt1), std::move(data));
}

FpxPackageBuilder& FpxPackageBuilder::Xlt2(unsigned block, uint16_t first,
                                           const std::vector<uint16_t>& groups) {
  std::vector<uint8_t> data;
  Put16(data, static_cast<uint16_t>(groups.size()));
  Put16(data, first);
  for (uint16_t g : groups) Put16(data, g);
  return Section(FpxSectionType(block, kFpxKindXlt2), std::move(data));
}

// Has no first index in its header, unlike the Xlt tables, since each entry carries its own
// address.
FpxPackageBuilder& FpxPackageBuilder::Tcam(unsigned block,
                                           const std::vector<FpxTcamEntry>& entries) {
  std::vector<uint8_t> data;
  Put16(data, static_cast<uint16_t>(entries.size()));
  for (const FpxTcamEntry& e : entries) {
    Put16(data, e.addr);
    data.insert(data.end(), e.key.begin(), e.key.end());
    data.push_back(e.prof_id);
  }
  return Section(FpxSectionType(block, kFpxKindTcam), std::move(data));
}

FpxPackageBuilder& FpxPackageBuilder::Redirection(unsigned block, uint16_t first,
                                                  const std::vector<uint8_t>& values) {
  std::vector<uint8_t> data;
  Put16(data, static_cast<uint16_t>(values.size()));
  Put16(data, first);
  data.insert(data.end(), values.begin(), values.end());
  return Section(FpxSectionType(block, kFpxKindRedir), std::move(data));
}

FpxPackageBuilder& FpxPackageBuilder::FieldVectors(unsigned block, uint16_t first_prof,
                                                   const std::vector<FpxFieldVector>& vectors) {
  std::vector<uint8_t> data;
  Put16(data, static_cast<uint16_t>(vectors.size()));
  Put16(data, first_prof);
  for (const FpxFieldVector& v : vectors) {
    // Each vector is written at the block's full width: missing words become default ones and
    // surplus words are dropped. block must be a valid index of kFpxBlockWords.
    for (uint16_t w = 0; w < kFpxBlockWords[block]; w++) {
      const FpxFvWord word = w < v.size() ? v[w] : FpxFvWord{};
      data.push_back(word.prot);
      Put16(data, word.off);
      data.push_back(0);
    }
  }
  return Section(FpxSectionType(block, kFpxKindFv), std::move(data));
}

std::vector<uint8_t> FpxPackageBuilder::Build(Layout* layout) const {
  Layout l;
  std::vector<uint8_t> out;
  // Must count exactly the segments written below, since it sizes the offset table that seg walks
  // through in the order metadata, harro, raw.
  const uint32_t segs = (meta_ ? 1u : 0u) + (harro_ ? 1u : 0u) + static_cast<uint32_t>(raw_.size());
  out = {1, 0, 0, 0};
  Put32(out, segs);
  for (uint32_t i = 0; i < segs; i++) {
    l.seg_offset_fields.push_back(out.size());
    Put32(out, 0);
  }
  uint32_t seg = 0;
  if (meta_) {
    l.metadata = out.size();
    Set32(out, l.seg_offset_fields[seg++], static_cast<uint32_t>(out.size()));
    Put32(out, kFpxSegMetadata);
    out.insert(out.end(), {1, 0, 0, 0});
    // The size of the whole segment, its own header included: 4 + 4 + 4 + 32 + 4 + 4 + 32 = 84.
    Put32(out, 84);
    PutName(out, "metadata", 32);
    out.insert(out.end(), meta_ver_.begin(), meta_ver_.end());
    Put32(out, 0);
    PutName(out, meta_name_, 32);
  }
  if (harro_) {
    l.harro = out.size();
    Set32(out, l.seg_offset_fields[seg++], static_cast<uint32_t>(out.size()));
    Put32(out, kFpxSegHarro);
    out.insert(out.end(), harro_ver_.begin(), harro_ver_.end());
    // Remembers where the size field lies; it is filled in once the tables and buffers are
    // written.
    const size_t size_at = out.size();
    Put32(out, 0);
    PutName(out, harro_name_, 32);
    l.device_table = out.size();
    Put32(out, static_cast<uint32_t>(devices_.size()));
    for (uint64_t d : devices_) {
      // Low half first: 0x0000111100002222 goes out as 0x2222, then 0x1111.
      Put32(out, static_cast<uint32_t>(d));
      Put32(out, static_cast<uint32_t>(d >> 32));
    }
    l.nvm_table = out.size();
    Put32(out, static_cast<uint32_t>(nvm_.size()));
    for (uint32_t n : nvm_) Put32(out, n);
    l.buf_table = out.size();
    Put32(out, static_cast<uint32_t>(buffers_.size()));
    for (const std::vector<Sect>& buffer : buffers_) {
      const size_t start = out.size();
      l.buffers.push_back(start);
      // Each buffer takes kFpxBufSize bytes however little it holds, so gaps and the tail stay
      // zero.
      out.resize(start + kFpxBufSize, 0);
      std::vector<size_t> sizes, offsets;
      for (const Sect& s : buffer) sizes.push_back(s.data.size());
      size_t end = 4;
      Place(sizes, &offsets, &end);
      // Place would report 4 for the bare header, but an empty buffer is written with an end of 0.
      if (buffer.empty()) end = 0;
      std::vector<uint8_t> hdr;
      Put16(hdr, static_cast<uint16_t>(buffer.size()));
      Put16(hdr, static_cast<uint16_t>(end));
      for (size_t i = 0; i < buffer.size(); i++) {
        Put32(hdr, buffer[i].type);
        Put16(hdr, static_cast<uint16_t>(offsets[i]));
        Put16(hdr, static_cast<uint16_t>(buffer[i].data.size()));
      }
      // The header's 4 + 8 * n bytes end just where Place puts the first section, so the two
      // copies do not overlap.
      std::copy(hdr.begin(), hdr.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
      for (size_t i = 0; i < buffer.size(); i++) {
        std::copy(buffer[i].data.begin(), buffer[i].data.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(start + offsets[i]));
      }
    }
    Set32(out, size_at, static_cast<uint32_t>(out.size() - l.harro));
  }
  // Raw segments are copied unchanged, with no header or alignment added, so a caller can supply
  // any bytes.
  for (const std::vector<uint8_t>& raw : raw_) {
    Set32(out, l.seg_offset_fields[seg++], static_cast<uint32_t>(out.size()));
    out.insert(out.end(), raw.begin(), raw.end());
  }
  // Hands out the byte positions of the fields and tables, so that a caller can find and alter
  // them in the returned bytes.
  if (layout != nullptr) *layout = l;
  return out;
}

FpxPackageBuilder DefaultFpxPackage() {
  FpxPackageBuilder b;
  b.Metadata({1, 2, 3, 4}, "harro test pkg")
      .HarroSegment({5, 6, 7, 8}, "harro seg")
      .DeviceTable({0x0000111100002222ull})
      .NvmTable({0x3333});
  std::vector<FpxLabel> labels;
  std::vector<FpxBoostEntry> boost;
  for (uint16_t pf = 0; pf < 4; pf++) {
    labels.push_back({static_cast<uint16_t>(10 + pf), "TNL_VXLAN_PF" + std::to_string(pf)});
    labels.push_back({static_cast<uint16_t>(20 + pf), "TNL_GENEVE_PF" + std::to_string(pf)});
  }
  labels.push_back({30, "TNL_OTHER_PF0"});
  // Gives each label a boost entry at the address equal to its value; label 10 gets a key starting
  // 10, 11, 12.
  for (const FpxLabel& l : labels) {
    FpxBoostEntry e;
    e.addr = l.value;
    for (size_t i = 0; i < e.key.size(); i++) e.key[i] = static_cast<uint8_t>(l.value + i);
    for (size_t i = 0; i < e.rest.size(); i++) e.rest[i] = static_cast<uint8_t>(0xA0 + i);
    boost.push_back(e);
  }
  b.Boost(boost);

  // Words not set below keep the default FpxFvWord.
  FpxFieldVector plain(48);
  plain[1] = {1, 0};
  plain[2] = {1, 2};
  plain[3] = {1, 4};
  plain[4] = {9, 12};
  plain[5] = {32, 12};
  plain[6] = {32, 16};
  plain[7] = {49, 0};
  FpxFieldVector udp(48);
  udp[1] = {1, 0};
  udp[3] = {52, 12};
  udp[4] = {4, 0};
  FpxFieldVector gre(48);
  gre[1] = {1, 0};
  gre[47] = {64, 0};
  FpxFieldVector udp_off13(48);
  udp_off13[1] = {1, 0};
  udp_off13[3] = {52, 13};
  // The reverse of the others: each word is filled with {1, 0}, then words 0 and 5 are put back to
  // the default.
  FpxFieldVector two_free(48, FpxFvWord{1, 0});
  two_free[0] = {};
  two_free[5] = {};
  // Profiles are numbered from 0 in list order, so plain is 0 and two_free is 4; reordering the
  // list renumbers them.
  b.FieldVectors(0, 0, {plain, udp, gre, udp_off13, two_free});
  // Label sections are metadata-only (type bit 31): their buffer comes last
  // and is not sent.
  b.NewBuffer().Labels(kFpxLabelSection, labels);
  return b;
}

}  // namespace sim::harro
