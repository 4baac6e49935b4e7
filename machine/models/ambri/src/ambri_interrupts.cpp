// The DMA engine's interrupts: causes, MSI and MSI-X (ambri_interrupts.h).
#include "sim/models/ambri_interrupts.h"

#include "ambri_dma_internal.h"
#include "naldevids.h"
#include "sim/config_space.h"
#include "sim/models/ambri.h"
#include "sim/models/ambri_dma.h"
#include "sim/pci.h"

namespace sim::ambri {

using namespace dma_internal;

uint32_t MsixTableSize(uint16_t device_id) {
  const unsigned type = (device_id - 0xA000u) / 16u;  // the hardware-code MAC type
  constexpr unsigned kAmbriL = 16, kAmbriM = 17, kAmbriY = 29, kAmbriAC = 33, kLast = 38;
  if (type == kAmbriL || type == kAmbriM) return 5;
  if (type >= kAmbriY && type <= kAmbriAC) return 10;
  return type > kAmbriAC && type <= kLast ? 5 : 0;
}

uint32_t CauseSetBits(uint16_t device_id) {
  const unsigned type = (device_id - 0xA000u) / 16u;  // the hardware-code MAC type
  constexpr unsigned kAmbriA = 1, kAmbriB = 2, kAmbriC = 3, kAmbriK = 15, kAmbriM = 17,
                     kAmbriO = 19, kAmbriQ = 21, kAmbriY = 29, kAmbriZ = 30, kLast = 38;
  auto bits = [](std::initializer_list<std::pair<unsigned, unsigned>> ranges) {
    uint32_t v = 0;
    for (const auto& [from, to] : ranges)
      for (unsigned b = from; b <= to; ++b) v |= 1u << b;
    return v;
  };
  if (device_id < 0xA000u || type < kAmbriA || type > kLast) return 0xFFFFFFFF;
  const uint32_t base = bits({{0, 4}, {6, 7}});
  if (type == kAmbriA) return bits({{0, 8}});
  if (type == kAmbriB || type == kAmbriC) return base | bits({{9, 10}});
  if (type >= kAmbriK && type <= kAmbriM) {
    const uint32_t v = bits({{0, 2}, {4, 4}, {6, 7}, {9, 9}, {15, 18}});
    return type == kAmbriK ? v : v | bits({{20, 24}});
  }
  if (type >= kAmbriO && type <= kAmbriQ) return bits({{0, 7}, {9, 9}, {12, 12}, {15, 21}});
  if (type == kAmbriY) return base | bits({{9, 14}, {18, 18}, {20, 26}, {28, 28}});
  if (type == kAmbriZ)
    return bits({{0, 0}, {2, 9}, {11, 15}, {18, 18}, {20, 20}, {22, 26}, {28, 28}, {30, 30}});
  return base | bits({{9, 10}, {12, 12}, {15, 16}});
}

void AmbriDma::AttachMsix(RegisterFile& r) {
  // The extended interrupt registers, kept here beside the causes.
  auto mirror = [this, &r](uint32_t offset, const char* name, uint32_t* word) {
    if (r.Find(name) != offset) return false;
    r.OnWrite(offset, [this, word](HookContext&, Register& x, const WriteEvent&) {
      std::lock_guard<std::mutex> lock(mu_);
      word[x.index] = static_cast<uint32_t>(x.value);
    });
    return true;
  };
  mirror(kIvar, "IVAR", &ivar_);
  mirror(kGpie, "GPIE", &gpie_);
  mirror(kEiac, "EIAC", &eiac_);
  mirror(kMsixBm, "MSIXBM", msixbm_);
  if (r.Find("EICS") == kEics) {
    r.OnWrite(kEics, [this](HookContext&, Register& x, const WriteEvent& ev) {
      x.value = 0;
      std::lock_guard<std::mutex> lock(mu_);
      RaiseExtendedLocked(static_cast<uint32_t>(ev.written));
    });
  }
  if (r.Find("EIMS") == kEims) {
    r.OnRead(kEims, [this](HookContext&, Register& x) {
      std::lock_guard<std::mutex> lock(mu_);
      x.value = eims_;
    });
    r.OnWrite(kEims, [this](HookContext&, Register&, const WriteEvent& ev) {
      std::lock_guard<std::mutex> lock(mu_);
      const uint32_t unmasked = static_cast<uint32_t>(ev.written) & ~eims_;
      eims_ |= static_cast<uint32_t>(ev.written);
      if (eicr_ & unmasked) RaiseExtendedLocked(eicr_ & unmasked);
    });
  }
  if (r.Find("EIMC") == kEimc) {
    r.OnWrite(kEimc, [this](HookContext&, Register& x, const WriteEvent& ev) {
      x.value = 0;
      std::lock_guard<std::mutex> lock(mu_);
      eims_ &= ~static_cast<uint32_t>(ev.written);
    });
  }
  if (r.Find("EICR") == kEicr) {
    r.OnRead(kEicr, [this](HookContext&, Register& x) {
      std::lock_guard<std::mutex> lock(mu_);
      x.value = eicr_;
      eicr_ = 0;
    });
    r.OnWrite(kEicr, [this](HookContext&, Register& x, const WriteEvent& ev) {
      x.value = 0;
      std::lock_guard<std::mutex> lock(mu_);
      eicr_ &= ~static_cast<uint32_t>(ev.written);
    });
  }
  if (r.Find("PBACL") == kPbacl) {
    r.OnRead(kPbacl, [this](HookContext&, Register& x) {
      std::lock_guard<std::mutex> lock(mu_);
      x.value = messages_.PendingLocked();
    });
  }

  has_dmac_ = r.Find("DMAC_COUNT") == kDmacCount && r.Find("DMACR") == kDmacr;
  if (has_dmac_) {
    r.OnRead(kDmacCount, [this](HookContext&, Register& x) { x.value = dmac_frames_.exchange(0); });
  }

  // The table in its own BAR, when the model declares one. Sending a
  // vector's message auto-clears its causes named in EIAC.
  const uint32_t vectors = MsixTableSize(static_cast<uint16_t>(function_->config().Get16(0x02)));
  if (vectors == 0 || function_->bar_spec(kMsixBar).kind == BarKind::kNone) return;
  const uint32_t capability =
      AddMsiXCapability(function_->config(), vectors, kMsixBar, 0, kMsixPbaOffset);
  messages_.AttachMsix(*function_, kMsixBar, kMsixBarSize, capability, vectors, kMsixPbaOffset);
  messages_.on_send = [this](uint32_t, uint32_t causes) { eicr_ &= ~(causes & eiac_); };
}

// ---- Interrupts ----

void AmbriDma::RaiseLocked(uint32_t causes) {
  const bool pending = (icr_ & ims_) != 0;
  icr_ |= causes;
  if (!pending && (icr_ & ims_) != 0) messages_.SendMsiLocked();
  const uint32_t unmasked = causes & ims_;
  if (unmasked == 0 || !messages_.MsixEnabledLocked()) return;
  if (layout_ == DescriptorLayout::kAdvanced) {
    RaiseExtendedLocked(1u << 31);  // the other causes
    return;
  }
  for (uint32_t b = 20; b < 25; ++b) {
    const uint32_t field = ivar_ >> (4 * (b - 20)) & 0xF;
    if ((unmasked >> b & 1) && (field & 0x8)) messages_.RaiseVectorLocked(field & 0x7, 0);
  }
}

void AmbriDma::RaiseExtendedLocked(uint32_t causes) {
  eicr_ |= causes;
  const uint32_t unmasked = causes & eims_;
  if (unmasked == 0 || !messages_.MsixEnabledLocked()) return;
  for (uint32_t b = 0; b < 32; ++b) {
    const uint32_t bit = 1u << b;
    if (!(unmasked & bit)) continue;
    if (gpie_ & 0x10) {
      messages_.RaiseVectorLocked(b, bit);
      continue;
    }
    for (uint32_t v = 0; v < messages_.vectors(); ++v)
      if (msixbm_[v] & bit) messages_.RaiseVectorLocked(v, bit);
  }
}

}  // namespace sim::ambri
