#include "sim/models/dovra_module.h"

namespace sim::dovra {

namespace {

constexpr uint8_t kIdentifierSfp = 0x03, kIdentifierQsfpPlus = 0x0D;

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
ModuleImage ModuleImage::NotSfp() {
  ModuleImage m = Sr();
  m.a0[0] = 0x06;
  return m;
}
ModuleImage ModuleImage::QsfpPassiveCable() {
  return Qsfp(0x08, 0, kOuiOther);
}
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

bool ModuleImage::ByName(const std::string& name, uint32_t oui, ModuleImage* image) {
  if (name == "passive") *image = PassiveCable(oui);
  else if (name == "active") *image = ActiveCable(oui);
  else if (name == "sr") *image = Sr(oui);
  else if (name == "lr") *image = Lr(oui);
  else if (name == "er") *image = Er(oui);
  else if (name == "1000base-t") *image = Base1000T(oui);
  else if (name == "sx") *image = Sx(oui);
  else if (name == "lx") *image = Lx(oui);
  else if (name == "sr-sx") *image = MultispeedSrSx(oui);
  else if (name == "lr-lx") *image = MultispeedLrLx(oui);
  else if (name == "qsfp-passive") *image = QsfpPassiveCable();
  else if (name == "qsfp-active") *image = QsfpActiveCable();
  else if (name == "qsfp-sr") *image = QsfpSr(oui);
  else if (name == "qsfp-lr") *image = QsfpLr(oui);
  else return false;
  return true;
}

}  // namespace sim::dovra
