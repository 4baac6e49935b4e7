// The tests' Fenra image builder (fenra_image_builder.h).
#include "fenra_image_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fenraimg {
namespace {

constexpr uint32_t kChecksumWord = 0x3F, kVpdWord = 0x2F, kAltWord = 0x3E, kAreaWords = 512;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

uint16_t Checksum(const std::vector<uint16_t>& words) {
  const uint32_t vpd = words.size() > kVpdWord ? words[kVpdWord] : 0;
  const uint32_t alt = words.size() > kAltWord ? words[kAltWord] : 0;
  uint16_t sum = 0;
  for (uint32_t i = 0; i < words.size(); i++) {
    if (i == kChecksumWord) continue;
    if (i >= vpd && i < vpd + kAreaWords) continue;
    if (i >= alt && i < alt + kAreaWords) continue;
    sum = static_cast<uint16_t>(sum + words[i]);
  }
  return static_cast<uint16_t>(0xBABA - sum);
}

std::vector<uint8_t> SignatureHeader(const SignedHeader& h) {
  std::vector<uint8_t> b(kSignatureHeaderBytes, 0);
  Put32(b, 24, h.module_size);
  Put32(b, 40, h.security_revision);
  Put32(b, 60, h.lad_module_id);
  std::fill(b.begin() + 128, b.begin() + 128 + 260, h.key_fill);
  b[644] = static_cast<uint8_t>(h.device_id);
  b[645] = static_cast<uint8_t>(h.device_id >> 8);
  return b;
}

std::vector<uint8_t> SignedModule(const SignedHeader& header, uint32_t size, bool header_first,
                                  uint8_t fill) {
  if (size < kSignatureHeaderBytes) throw std::invalid_argument("signed module below its header");
  std::vector<uint8_t> m(size, fill);
  const std::vector<uint8_t> h = SignatureHeader(header);
  std::copy(h.begin(), h.end(), m.begin() + (header_first ? 0 : size - kSignatureHeaderBytes));
  return m;
}

ImageBuilder::ImageBuilder(const ImageOptions& options) : options_(options), words_(kBankWords) {
  // A recognisable pattern in the words without a meaning.
  for (uint32_t i = 0x60; i < kBankWords; i++) words_[i] = static_cast<uint16_t>(i * 0x2F1D + 0x55);
  for (uint32_t i = 0x01; i < 0x60; i++) words_[i] = 0xFFFF;
  words_[0] = static_cast<uint16_t>(0x0040 | (options.fenra_b && options.flat ? 0x1000 : 0));
  words_[0x10] = options.transition ? 0x8000 : 0x0000;
  words_[0x18] = options.nvm_version;
  if (options.map_version > 0xFFFF) {
    words_[0x29] = 0xFAFA;
    words_[0x21] = static_cast<uint16_t>(options.map_version & 0xFF);
    words_[0x22] = static_cast<uint16_t>(options.map_version >> 12);
  } else {
    words_[0x29] = static_cast<uint16_t>(options.map_version);
  }
  words_[0x2B] = options.layout_version;
  words_[0x2D] = static_cast<uint16_t>(options.etrack);
  words_[0x2E] = static_cast<uint16_t>(options.etrack >> 16);
}

ImageBuilder& ImageBuilder::Word(uint32_t word, uint16_t value) {
  words_.at(word) = value;
  return *this;
}

ImageBuilder& ImageBuilder::Module(uint8_t pointer_word, const std::vector<uint8_t>& data, uint8_t size_word) {
  const uint32_t at = next_;
  if (uint64_t{at} + data.size() > options_.flash_size) throw std::length_error("module beyond the flash");
  const uint32_t sectors = static_cast<uint32_t>((data.size() + kSector - 1) / kSector);
  next_ = at + std::max<uint32_t>(sectors, 1) * kSector;
  words_.at(pointer_word) = static_cast<uint16_t>(0x8000 | (at / kSector));
  if (size_word != 0) words_.at(size_word) = static_cast<uint16_t>(sectors);
  modules_[pointer_word] = {at, data};
  return *this;
}

ImageBuilder& ImageBuilder::Block(uint8_t pointer_word, uint32_t at, const std::vector<uint16_t>& words) {
  if (uint64_t{at} + words.size() > kBankWords) throw std::length_error("block beyond the shadow RAM");
  words_.at(pointer_word) = static_cast<uint16_t>(at);
  std::copy(words.begin(), words.end(), words_.begin() + at);
  return *this;
}

ImageBuilder& ImageBuilder::Pfa(const std::vector<PfaSection>& sections, uint32_t at) {
  std::vector<uint16_t> pfa{0};
  for (const PfaSection& s : sections) {
    pfa.push_back(s.type);
    pfa.push_back(static_cast<uint16_t>(s.data.size()));
    pfa.insert(pfa.end(), s.data.begin(), s.data.end());
  }
  pfa.push_back(0xFFFF);
  pfa[0] = static_cast<uint16_t>(pfa.size());
  Block(0x40, at, pfa);
  words_[0x41] = static_cast<uint16_t>((pfa.size() * 2 + kSector - 1) / kSector);
  return *this;
}

std::vector<uint16_t> ImageBuilder::ShadowRam() const {
  std::vector<uint16_t> w = words_;
  w[kChecksumWord] = Checksum(w);
  return w;
}

std::vector<uint8_t> ImageBuilder::Build() const {
  std::vector<uint8_t> flash(options_.flash_size, 0xFF);
  if (options_.valid_bank == 0 || options_.valid_bank == 1) {
    const std::vector<uint16_t> w = ShadowRam();
    const uint32_t base = options_.valid_bank == 0 ? 0 : kBankBytes;
    for (uint32_t i = 0; i < kBankWords; i++) {
      flash[base + 2 * i] = static_cast<uint8_t>(w[i]);
      flash[base + 2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
    }
  }
  for (const auto& [word, module] : modules_) {
    std::copy(module.second.begin(), module.second.end(), flash.begin() + module.first);
  }
  return flash;
}

uint32_t ImageBuilder::ModuleOffset(uint8_t pointer_word) const {
  const auto it = modules_.find(pointer_word);
  return it == modules_.end() ? 0 : it->second.first;
}

ImageBuilder StructuredImage(const ImageOptions& options, uint16_t device_id) {
  ImageOptions o = options;
  o.flat = false;
  ImageBuilder b(o);
  const uint32_t size = o.fenra_b ? 0x138000 : 0x122000;
  // Module 20, the EMP image: the header at its start.
  b.Module(0x0B, SignedModule({.module_size = size, .security_revision = 1, .lad_module_id = 20,
                               .device_id = device_id},
                              size, true, 0x20));
  // Module 7: the header at its end.
  b.Module(0x05, SignedModule({.module_size = size, .security_revision = 1, .lad_module_id = 7,
                               .device_id = device_id},
                              size, false, 0x07));
  // The feature-configuration section: two words of header, then entries
  // of (feature id, value).
  b.Pfa({{.type = 0, .data = {0x0000, 0x0000, 0x0010, 0x0001, 0x0011, 0x0002}}});
  return b;
}

}  // namespace fenraimg
