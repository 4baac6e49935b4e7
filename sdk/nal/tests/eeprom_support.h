// A test adapter whose shadow RAM is a simulated EEPROM part, bounded by the
// adapter's NVM size as the families' accessors are, and a reference CRC-8.
#pragma once

#include <set>
#include <string_view>
#include <vector>

#include "core_fixture.h"
#include "nalcodes.h"
#include "naleeprom.h"
#include "sim/models/eeprom.h"

namespace eepromtest {

// Bitwise CRC-8, polynomial 0x07, initial 0, MSB first, no final XOR.
inline u8 ReferenceCrc8(const std::vector<u8>& bytes) {
  u8 crc = 0;
  for (u8 byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; bit++) {
      crc = static_cast<u8>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
  }
  return crc;
}

inline std::vector<u8> Bytes(std::string_view text) {
  return std::vector<u8>(text.begin(), text.end());
}

// Little-endian bytes of words [first, first + count).
inline std::vector<u8> WordBytes(const std::vector<u16>& words, u32 first, u32 count) {
  std::vector<u8> bytes;
  for (u32 i = first; i < first + count; i++) {
    bytes.push_back(static_cast<u8>(words[i]));
    bytes.push_back(static_cast<u8>(words[i] >> 8));
  }
  return bytes;
}

class EepromAdapter {
 public:
  explicit EepromAdapter(u32 part_words, u16 fill = 0xFFFF) : part_(part_words, fill) {
    current_ = this;
    adapter_->EepromInfo.SizeInWords = part_words;
    adapter_.slots().ReadShadowRam16 = [](NAL_ADAPTER_HANDLE h, u32 index, u16* value) {
      EepromAdapter& self = *current_;
      if (index >= _NalHandleToStructurePtr(h)->EepromInfo.SizeInWords ||
          self.failing_reads_.count(index) != 0) {
        return NAL_EEPROM_BAD_INDEX;
      }
      *value = self.part_.Read(index);
      return NAL_SUCCESS;
    };
    adapter_.slots().WriteShadowRam16 = [](NAL_ADAPTER_HANDLE h, u32 index, u16 value) {
      EepromAdapter& self = *current_;
      if (index >= _NalHandleToStructurePtr(h)->EepromInfo.SizeInWords || self.refuse_writes_) {
        return NAL_EEPROM_WRITE_FAILED;
      }
      self.part_.Write(index, value);
      self.writes_++;
      return NAL_SUCCESS;
    };
    adapter_.slots().GetShadowRamSize = [](NAL_ADAPTER_HANDLE h, u32* size) {
      *size = _NalHandleToStructurePtr(h)->EepromInfo.SizeInWords;
      return NAL_SUCCESS;
    };
  }
  ~EepromAdapter() { current_ = nullptr; }

  NAL_ADAPTER_HANDLE handle() const { return adapter_.handle(); }
  coretest::TestAdapter& adapter() { return adapter_; }
  sim::Eeprom& part() { return part_; }
  std::vector<u16>& words() { return part_.words(); }
  void FailReadOf(u32 index) { failing_reads_.insert(index); }
  void RefuseWrites() { refuse_writes_ = true; }
  int writes() const { return writes_; }

 private:
  static inline EepromAdapter* current_ = nullptr;
  coretest::TestAdapter adapter_;
  sim::Eeprom part_;
  std::set<u32> failing_reads_;
  bool refuse_writes_ = false;
  int writes_ = 0;
};

}  // namespace eepromtest
