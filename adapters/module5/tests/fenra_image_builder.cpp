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

ImageBuilder& ImageBuilder::FeatureList(const std::vector<std::array<uint8_t, 4>>& entries, uint32_t at,
                                        bool sector_form, uint32_t capacity) {
  const uint32_t room = std::max<uint32_t>(capacity, static_cast<uint32_t>(entries.size()));
  std::vector<uint16_t> list(1 + 2 * room, 0);
  list[0] = static_cast<uint16_t>(2 * entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    const auto& e = entries[i];
    list[1 + 2 * i] = static_cast<uint16_t>(e[0] << 8 | e[1]);
    list[2 + 2 * i] = static_cast<uint16_t>(e[2] << 8 | e[3]);
  }
  if (sector_form && at % 2048 != 0) throw std::invalid_argument("a sector-form list starts at 2048 words");
  Block(0x49, at, list);
  if (sector_form) words_[0x49] = static_cast<uint16_t>(0x8000 | at / 2048);
  return *this;
}

ImageBuilder& ImageBuilder::ImmediateFields(const std::vector<std::pair<uint16_t, uint16_t>>& fields,
                                            uint32_t at) {
  std::vector<uint16_t> m{static_cast<uint16_t>(2 * fields.size())};
  for (const auto& [id, value] : fields) {
    m.push_back(id);
    m.push_back(value);
  }
  return Block(0x4E, at, m);
}

namespace {

void PutMac(std::vector<uint16_t>& w, uint32_t at, const Mac& m) {
  for (uint32_t i = 0; i < 3; i++) w.at(at + i) = static_cast<uint16_t>(m[2 * i] | m[2 * i + 1] << 8);
}

}  // namespace

ImageBuilder& ImageBuilder::MacTables(const MacSet& macs) {
  constexpr uint32_t kAuto = 0x7000, kPf = 0x7200, kSan = 0x7300, kOldPort = 0x7400;
  if (macs.port.size() > 4) throw std::invalid_argument("at most four port addresses");
  auto& w = words_;
  const uint32_t map = options_.map_version;
  const bool fenra_a = !options_.fenra_b;
  // The auto-generated pointers block: each location a sum of two words.
  for (uint32_t i = 0; i < 0x40; i++) w[kAuto + i] = 0;
  w[0x07] = kAuto;
  w[kAuto + 0x0B] = 0x7080, w[kAuto + 0x0C] = 0x0010;  // port words 0-1: 0x7090
  w[kAuto + 0x0D] = 0x70A0, w[kAuto + 0x0E] = 0x0010;  // port word 2: 0x70B0
  w[kAuto + 0x07] = 0x70C0, w[kAuto + 0x08] = 0x0004;  // serial: 0x70C4
  w[kAuto + 0x15] = 0x0008, w[kAuto + 0x16] = 0x70D0;  // PF port table: 0x70D8
  // Port addresses: the older FenraA maps through word 0x3B, the others
  // through the block.
  const bool old_port = fenra_a && map <= 0x1090 && map != 0x1016;
  const bool mid_port = fenra_a && (map == 0x1095 || map == 0x1099 || map == 0x2003);
  uint32_t first = 0x7090, second = 0x70B0;
  if (old_port || mid_port) {
    w[0x3B] = kOldPort;
    first = kOldPort + (old_port ? 0x43 : 0x58);
    second = kOldPort + (old_port ? 0x4E : 0x63);
  }
  w[first - 1] = static_cast<uint16_t>(macs.port.size() << 5);
  for (uint32_t i = 0; i < macs.port.size(); i++) {
    const Mac& m = macs.port[i];
    w[first + 2 * i] = static_cast<uint16_t>(m[0] | m[1] << 8);
    w[first + 2 * i + 1] = static_cast<uint16_t>(m[2] | m[3] << 8);
    w[second + 2 * i] = static_cast<uint16_t>(m[4] | m[5] << 8);
  }
  if (macs.serial) PutMac(w, 0x70C4, *macs.serial);
  for (uint32_t n = 0; n < macs.pf_ports.size(); n++) {
    w[0x70D8 + 2 * n] = static_cast<uint16_t>(macs.pf_ports[n]);
    w[0x70D8 + 2 * n + 1] = static_cast<uint16_t>(macs.pf_ports[n] >> 16);
  }
  for (uint32_t k = 0; k < 4; k++) {
    const uint32_t t = 0x2F + 2 * k, base = 0x7101 + 0x40 * k;
    w[kAuto + t] = static_cast<uint16_t>(base - 1), w[kAuto + t + 1] = 1;
    if (macs.mac40[k].size() > 0x1F) throw std::invalid_argument("40Gb table too long");
    w[base - 1] = static_cast<uint16_t>(macs.mac40[k].size() << 5);
    for (uint32_t e = 0; e < macs.mac40[k].size(); e++) {
      w[base + 2 * e] = macs.mac40[k][e][0];
      w[base + 2 * e + 1] = macs.mac40[k][e][1];
    }
  }
  // PF and manageability tables: P = word 0x48 + 0x18 (LAN) or 0x17 (BMC),
  // 8 words lower on FenraA below layout 0x2001; the table at P + word[P].
  for (uint32_t i = 0; i < 0x100; i++) w[kPf + i] = 0;
  w[0x48] = kPf;
  const uint32_t shift = fenra_a && options_.layout_version < 0x2001 ? 8 : 0;
  const uint32_t p_lan = kPf + 0x18 - shift, p_bmc = kPf + 0x17 - shift;
  w[p_lan] = static_cast<uint16_t>(kPf + 0x40 - p_lan);
  w[p_bmc] = static_cast<uint16_t>(kPf + 0x80 - p_bmc);
  if (macs.lan.size() > 16 || macs.bmc.size() > 16 || macs.san.size() > 16)
    throw std::invalid_argument("at most 16 addresses a table");
  for (uint32_t i = 0; i < macs.lan.size(); i++) PutMac(w, kPf + 0x40 + 4 * i + 1, macs.lan[i]);
  for (uint32_t i = 0; i < macs.bmc.size(); i++) PutMac(w, kPf + 0x80 + 3 * i + 1, macs.bmc[i]);
  w[0x28] = kSan;
  for (uint32_t i = 0; i < 0x40; i++) w[kSan + i] = 0;
  for (uint32_t i = 0; i < macs.san.size(); i++) PutMac(w, kSan + 3 * i + 1, macs.san[i]);
  return *this;
}

uint32_t ImageBuilder::Place(const std::vector<uint8_t>& data) {
  const uint32_t at = next_;
  if (uint64_t{at} + data.size() > options_.flash_size) throw std::length_error("bytes beyond the flash");
  const uint32_t sectors = static_cast<uint32_t>((data.size() + kSector - 1) / kSector);
  next_ = at + std::max<uint32_t>(sectors, 1) * kSector;
  placed_.emplace_back(at, data);
  return at;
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
  for (const auto& [at, bytes] : placed_) std::copy(bytes.begin(), bytes.end(), flash.begin() + at);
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
  // Module 30's area: where the firmware takes the updates of modules 1-6.
  b.Module(0x46, std::vector<uint8_t>(2 * kSector, 0xFF), 0x47);
  // The feature-configuration section: two words of header, then entries
  // of (feature id, value).
  b.Pfa({{.type = 0, .data = {0x0000, 0x0000, 0x0010, 0x0001, 0x0011, 0x0002}}});
  return b;
}

void AddAdaptiveParts(ImageBuilder& b, uint8_t fill) {
  b.Module(0x4D, std::vector<uint8_t>(0x20000, fill));
  b.FeatureList({{0x00, 0x10, 0x00, 0x01}, {0x00, 0x11, 0x00, 0x02}});
  b.ImmediateFields({{0x4846, 0x0102}, {0x5246, 0x0003}});
}

std::vector<uint8_t> TransitionFirmware(uint16_t device_id) {
  return SignedModule({.module_size = kEmpModuleBytesB, .security_revision = 1,
                       .lad_module_id = kTransitionFirmwareId, .device_id = device_id},
                      kEmpModuleBytesB, true, 0x54);
}

ImageBuilder TransitionToFlatImage(const ImageOptions& options, uint16_t device_id, uint32_t module14_bytes,
                                   uint32_t module7_bytes) {
  ImageOptions o = options;
  o.fenra_b = true;
  o.flat = true;
  ImageBuilder b(o);
  b.Module(0x44, SignedModule({.module_size = module7_bytes, .security_revision = 1, .lad_module_id = 7,
                               .device_id = device_id},
                              module7_bytes, false, 0x07),
           0x45);
  b.Module(0x42, std::vector<uint8_t>(module14_bytes, 0x14), 0x43);
  b.Place(TransitionFirmware(device_id));  // right behind module 14
  return b;
}

}  // namespace fenraimg
