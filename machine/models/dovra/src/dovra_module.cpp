/*
 * Builds the identification bytes of pluggable modules. Each maker hands a few compliance, cable
 * and vendor codes to one of two helpers, one per byte layout, and patches single bytes afterwards
 * where its kind needs more. ByName maps a text name to a maker, so a module can be picked by
 * string at run time.
 */
#include "sim/models/dovra_module.h"

namespace sim::dovra {

namespace {

constexpr uint8_t kIdentifierSfp = 0x03, kIdentifierQsfpPlus = 0x0D;

// The vendor OUI sits in the upper 24 bits of `oui` and the low byte is dropped: 0x11223300 puts
// 0x11, 0x22, 0x33 in bytes 37 to 39.
ModuleImage Sfp(uint8_t comp_10g, uint8_t comp_1g, uint8_t cable, uint32_t oui, uint32_t mbps) {
  ModuleImage m;
  m.a0[0] = kIdentifierSfp;
  m.a0[3] = comp_10g;
  m.a0[6] = comp_1g;
  m.a0[8] = cable;
  m.a0[37] = static_cast<uint8_t>(oui >> 24);
  m.a0[38] = static_cast<uint8_t>(oui >> 16);
  m.a0[39] = static_cast<uint8_t>(oui >> 8);
  m.max_mbps = mbps;
  return m;
}

// Apart from the identifier, the codes go to offsets above 127 here, and max_mbps keeps the type's
// default.
ModuleImage Qsfp(uint8_t comp_10g, uint8_t comp_1g, uint32_t oui) {
  ModuleImage m;
  m.a0[0] = kIdentifierQsfpPlus;
  m.a0[131] = comp_10g;
  m.a0[134] = comp_1g;
  m.a0[165] = static_cast<uint8_t>(oui >> 24);
  m.a0[166] = static_cast<uint8_t>(oui >> 16);
  m.a0[167] = static_cast<uint8_t>(oui >> 8);
  return m;
}

}  // namespace

ModuleImage ModuleImage::PassiveCable(uint32_t oui) {
  return Sfp(0, 0, 0x04, oui, 10000);
}
ModuleImage ModuleImage::ActiveCable(uint32_t oui, bool limiting) {
  ModuleImage m = Sfp(0, 0, 0x08, oui, 10000);
  m.a0[60] = limiting ? 0x04 : 0;
  return m;
}
ModuleImage ModuleImage::Sr(uint32_t oui) {
  return Sfp(0x10, 0, 0, oui, 10000);
}
ModuleImage ModuleImage::Lr(uint32_t oui) {
  return Sfp(0x20, 0, 0, oui, 10000);
}
ModuleImage ModuleImage::Er(uint32_t oui) {
  return Sfp(0x80, 0, 0, oui, 10000);
}
ModuleImage ModuleImage::Base1000T(uint32_t oui) {
  return Sfp(0, 0x08, 0, oui, 1000);
}
ModuleImage ModuleImage::Sx(uint32_t oui) {
  return Sfp(0, 0x01, 0, oui, 1000);
}
ModuleImage ModuleImage::Lx(uint32_t oui) {
  return Sfp(0, 0x02, 0, oui, 1000);
}
ModuleImage ModuleImage::MultispeedSrSx(uint32_t oui) {
  return Sfp(0x10, 0x01, 0, oui, 10000);
}
ModuleImage ModuleImage::MultispeedLrLx(uint32_t oui) {
  return Sfp(0x20, 0x02, 0, oui, 10000);
}
// An SR image with only the identifier changed, so nothing but byte 0 tells it from a real SR
// module.
ModuleImage ModuleImage::NotSfp() {
  ModuleImage m = Sr();
  m.a0[0] = 0x06;
  return m;
}
ModuleImage ModuleImage::QsfpPassiveCable() {
  return Qsfp(0x08, 0, kOuiOther);
}
// The legacy form carries no compliance code at all; a reader has to recognise it by the three
// bytes patched in below.
ModuleImage ModuleImage::QsfpActiveCable(bool legacy) {
  ModuleImage m = Qsfp(legacy ? 0 : 0x01, 0, kOuiOther);
  if (legacy) {
    m.a0[130] = 0x23;  // not separable
    m.a0[146] = 3;     // metres of cable
    m.a0[147] = 0x00;  // transmitter technology bits 7:4 clear
  }
  return m;
}
ModuleImage ModuleImage::QsfpSr(uint32_t oui) {
  return Qsfp(0x10, 0, oui);
}
ModuleImage ModuleImage::QsfpLr(uint32_t oui) {
  return Qsfp(0x20, 0, oui);
}

// Compares the whole name, case included. An unknown name returns false and leaves *image
// untouched. The two QSFP cable kinds ignore `oui`.
bool ModuleImage::ByName(const std::string& name, uint32_t oui, ModuleImage* image) {
  struct Kind {
    const char* name;
    ModuleImage (*make)(uint32_t oui);
  };
  static constexpr Kind kKinds[] = {
      {"passive", [](uint32_t o) { return PassiveCable(o); }},
      {"active", [](uint32_t o) { return ActiveCable(o); }},
      {"sr", Sr},
      {"lr", Lr},
      {"er", Er},
      {"1000base-t", Base1000T},
      {"sx", Sx},
      {"lx", Lx},
      {"sr-sx", MultispeedSrSx},
      {"lr-lx", MultispeedLrLx},
      {"qsfp-passive", [](uint32_t) { return QsfpPassiveCable(); }},
      {"qsfp-active", [](uint32_t) { return QsfpActiveCable(); }},
      {"qsfp-sr", QsfpSr},
      {"qsfp-lr", QsfpLr},
  };
  for (const Kind& kind : kKinds) {
    if (name == kind.name) {
      *image = kind.make(oui);
      return true;
    }
  }
  return false;
}

}  // namespace sim::dovra
